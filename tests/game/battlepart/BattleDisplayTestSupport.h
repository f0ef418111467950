// The battle displays' tests: the stage fixture with the battle's user-interface pictures
// loaded (the demo's painted atlases) and the draws of a display task recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/textcontrol/FontTable.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattleUiLayout.h"
#include "lib/app/ThreadWorker.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/battlepart/BattleStageTestSupport.h"
#include "tools/wndkit/WndKit.h"

namespace battletest {

// One recorded quad: its source texel rectangle's top-left (1024-texel pictures) and its screen
// extents.
struct SDrawnQuad {
    // Texels recovered from the quad's smallest texture coordinates, so they compare directly with
    // the left and top of a source RECT.
    LONG left, top;
    // Smallest and largest vertex positions, which makes them independent of the order in which
    // the quad's vertices are sent.
    float x0, y0, x1, y1;
    // Taken from the first vertex alone; a quad shaded differently at its corners shows only that
    // one.
    D3DCOLOR colour;
};

// SetUp writes the container, starts the worker and polls until the pictures are in, so a test
// body can open a display at once. A test then steps its task with Frames, records one draw with
// Drawn, and looks quads up by their source rectangle with Count or Find.
class CBattleDisplayTest : public CBattleStageTest {
protected:
    // "btg.kav" with the demo's painted atlases, painted and packed once per program.
    static const std::string& UiContainer() {
        // The lambda returns a string, so it can only use EXPECT: gtest's ASSERT macros need a
        // void function. A step that fails therefore still leaves its bytes cached, and later
        // tests get the same ones.
        static const std::string bytes = [] {
            kavpack::SContainer c;
            for (DWORD i = 0; i < 5; ++i) {
                // In picture index order: the same i selects the art to paint and the name it is
                // tagged with, so the two must be reordered together.
                static const char* const kNames[5] = {"Btl_Base.png", "BTL_Interface.png",
                                                      "BTL_Result.png", "black_out.png",
                                                      "black_outR.png"};
                kavpack::SPicture p;
                std::string error;
                // Indices below PictureCount get a painted 1024 by 1024 atlas; the rest get a 16
                // by 16 placeholder, enough for the container to hold all five names.
                if (i < battleui::PictureCount) {
                    std::vector<std::uint32_t> argb;
                    EXPECT_TRUE(wndkit::PaintBattleUiArt(i, &argb, &error)) << error;
                    EXPECT_TRUE(wndkit::EncodeArgbPngSized(argb, 1024, 1024, &p.stream, &error));
                } else {
                    imgsynth::SPngSpec spec;
                    spec.width = spec.height = 16;
                    spec.colourType = 6;
                    p.stream = imgsynth::MakePng(spec);
                }
                p.tags = {kNames[i]};
                c.pictures.push_back(p);
            }
            std::string out, error;
            EXPECT_TRUE(kavpack::BuildContainerForName(c, u"btg.kav", {}, &out, &error)) << error;
            return out;
        }();
        return bytes;
    }

    void SetUp() override {
        CBattleStageTest::SetUp();
        // The displays' labels lay out with face 0.
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        WriteFile("btg/btg.kav", UiContainer());
        // The pictures are loaded by worker jobs, so the worker has to run before LoadUiTextures
        // queues them and the container has to be on disk by then.
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        ASSERT_EQ(LoadUiTextures(), S_OK);
        HRESULT polled = S_OK;
        bool loaded = false;
        // An idle worker alone does not end the wait, the poll has to report the pictures loaded.
        // The limit of 100 rounds turns a load that never completes into a failed assertion
        // instead of a hang.
        for (int i = 0; i < 100 && !loaded; ++i) {
            g_Worker.WaitUntilIdle();
            loaded = AreUiTexturesLoaded(&polled);
        }
        ASSERT_TRUE(loaded) << std::hex << polled;
        ASSERT_EQ(ResolveUiTextures(), S_OK);
        ASSERT_NE(GetUiTexture(battleui::PictureResult), nullptr);
    }
    // gtest calls this even after a failed assertion in SetUp, so each step may meet a partly
    // built fixture. The hold is dropped first because a test may have left fast forward on.
    void TearDown() override {
        HoldFastForward(false);
        ReleaseUiTextures();
        g_Worker.Stop();
        g_FontTable.RemoveAll();
        CBattleStageTest::TearDown();
    }

    CTaskInfo* Root() { return m_Tasks->controller.GetRootTask(); }
    // The same pointer is used for all n frames, so the task has to outlive them; step one frame
    // at a time where it may end.
    static void Frames(CTaskInfo* task, int n, DWORD ms) {
        for (int i = 0; i < n; ++i) {
            STaskSystem::Frame(task, ms);
        }
    }

    // The quads the task's draw proc sends, without drawing them.
    static std::vector<SDrawnQuad> Drawn(CTaskInfo* task) {
        mirabu::CD3DRecorder rec;
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        mirabu::AttachRecorder(device, &rec, false);
        const CTaskResult result = task->GetDrawProc()(task);
        // The recorder is a local, so it is detached before anything else can make the device call
        // into it after this function returns.
        mirabu::AttachRecorder(device, nullptr);
        EXPECT_EQ(result, CTaskResult::Continue);
        std::vector<SDrawnQuad> out;
        for (const mirabu::SD3DCall* draw : rec.Find(mirabu::ED3DCall::Draw)) {
            const auto v = draw->Vertices();
            // Fewer than four vertices cannot be a quad; such draws are left out of the result.
            if (v.size() < 4) {
                continue;
            }
            float u = v[0].tex[0][0], t = v[0].tex[0][1];
            float x0 = v[0].x, y0 = v[0].y, x1 = v[0].x, y1 = v[0].y;
            for (const auto& p : v) {
                u = std::min(u, p.tex[0][0]);
                t = std::min(t, p.tex[0][1]);
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            // Coordinates are expected half a texel inside the source edge: u = 200.5 / 1024 gives
            // 200.5 - 0.5 = 200. The 1024 is the atlas size, so quads from a picture of another
            // size get meaningless texels.
            out.push_back({static_cast<LONG>(std::lround(u * 1024 - 0.5f)),
                           static_cast<LONG>(std::lround(t * 1024 - 0.5f)), x0, y0, x1, y1,
                           v[0].diffuse});
        }
        return out;
    }
    // Only the top-left corner is compared, so two sources that share a corner but differ in size
    // are counted together.
    static size_t Count(const std::vector<SDrawnQuad>& drawn, const RECT& source) {
        return static_cast<size_t>(std::count_if(drawn.begin(), drawn.end(), [&](const auto& d) {
            return d.left == source.left && d.top == source.top;
        }));
    }
    // Gives the first match in draw order, or null. The pointer goes into the caller's vector, so
    // keep the result of Drawn in a variable rather than passing it as a temporary.
    static const SDrawnQuad* Find(const std::vector<SDrawnQuad>& drawn, const RECT& source) {
        for (const SDrawnQuad& d : drawn) {
            if (d.left == source.left && d.top == source.top) {
                return &d;
            }
        }
        return nullptr;
    }
};

} // namespace battletest
