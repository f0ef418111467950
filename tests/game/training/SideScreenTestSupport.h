// The training and heroine screens under the flow screens' fixture: their pictures from wndkit,
// sound banks of tones whose length tells the entry, the field
// map's day pictures, the heroines' affection variables, a parent task collecting child results,
// and frames with the mouse.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "tests/game/FlowScreenTestSupport.h"
#include "tests/game/GameTestSupport.h"
#include "tools/pavanepack/PavanePack.h"
#include "tools/rpgpack/TrainingPack.h"
#include "tools/wndkit/WndKit.h"

namespace sidetest {

constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kRightClick = 0x2;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;
constexpr DWORD kMenu = 0x200;
constexpr DWORD kFastForward = 0x1000;

inline std::vector<TaskChildResult>* g_ChildResults = nullptr;

inline INT32 ParentProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message == TASKMSG_CHILD_RESULT && g_ChildResults != nullptr) {
        const auto* result = reinterpret_cast<const TaskChildResult*>(param);
        g_ChildResults->push_back(*result);
        return 0;
    }
    return DefaultTaskMessageProc(task, message, param);
}

// A bank whose entry n is a tone of base + 20 n ms.
inline std::string ToneBank(DWORD entries, DWORD base = 100) {
    std::vector<std::vector<BYTE>> streams;
    for (DWORD n = 0; n < entries; ++n) {
        pavanepack::SStreamSpec spec;
        std::string error;
        std::vector<BYTE> stream;
        EXPECT_TRUE(pavanepack::ParseStreamText(
            "tone 440 8000 " + std::to_string(base + 20 * n) + "\n", &spec, &error))
            << error;
        EXPECT_TRUE(pavanepack::BuildStream(spec, &stream, &error)) << error;
        streams.push_back(std::move(stream));
    }
    const std::vector<BYTE> bank = pavanepack::BuildBank(streams);
    return std::string(bank.begin(), bank.end());
}

class SideScreenTest : public flowtest::FlowScreenTest {
protected:
    void SetUp() override {
        flowtest::FlowScreenTest::SetUp();
        const std::filesystem::path data = m_Folder.Path() / "Data";
        std::filesystem::create_directories(data / "fm");
        // Built once a run: painting and packing take a while.
        static std::vector<std::pair<std::string, std::string>> files;
        if (files.empty()) {
            std::string error;
            for (const char* name :
                 {"TrainingCharSelect.kav", "TrainingPanal.kav", "TrainingAmelune.kav",
                  "TrainingZui.kav", "TrainingPelisa.kav", "TrainingOssane.kav",
                  "CharArrangement.kav", "HeroineSelect.kav", "HeroineSelectBG.kav"}) {
                files.emplace_back(std::string("gd/") + name, std::string());
                ASSERT_TRUE(wndkit::BuildSideScreenKav(name, &files.back().second, &error))
                    << error;
            }
            files.emplace_back("fm/MapTitle.kav", std::string());
            ASSERT_TRUE(wndkit::BuildFieldMapKav("MapTitle.kav", &files.back().second, &error))
                << error;
            files.emplace_back("gd/TrainingSelectVoice0000.bin", ToneBank(32));
            files.emplace_back("gd/TrainingSE0000.bin", ToneBank(7));
            // Long enough that the closing lines outlast the 31 frames of the end.
            files.emplace_back("gd/TrainingVoice0000.bin", ToneBank(24, 1200));
            files.emplace_back("gd/HeroineSelectVoice.bin", ToneBank(24));
        }
        for (const auto& [name, bytes] : files) {
            ASSERT_TRUE(
                mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((data / name).string()), bytes));
        }
        for (const WCHAR* name : {u"nLove_CH002", u"nLove_CH003", u"nLove_CH004", u"nLove_CH005"}) {
            services.variables[name] = 0;
        }
        g_ChildResults = &childResults;
        parent = CreateTask(SRCLOC, &m_ParentSlot, u"Parent");
        parent->SetMoveProc(IdleTaskProc, nullptr);
        parent->SetWorkReleaseProc(IdleTaskProc); // no work to release
        parent->SetMessageProc(ParentProc);
        ASSERT_TRUE(AddTask(nullptr, parent, 0));
    }
    void TearDown() override {
        g_StdPartyInfo.Reset();
        for (CCharData* character : m_Loaded) {
            UnloadCharacter(character);
        }
        g_ChildResults = nullptr;
        flowtest::FlowScreenTest::TearDown();
    }

    // One frame with the mouse at (x, y) (-1 leaves it): the actions held, pressed and released.
    bool Step(DWORD pressed = 0, INT32 x = -1, INT32 y = -1, DWORD ms = flowtest::kFrameMs,
              DWORD held = 0, DWORD released = 0) {
        m_Clock.Advance(ms);
        g_FrameElapsedMs = ms;
        g_Input.Update(false, false, ms, false, false);
        g_Input.MergeActions(held | pressed, 0, pressed, 0, pressed, 0, released, 0);
        if (x >= 0) {
            g_Input.SetMousePos(static_cast<LPARAM>((static_cast<DWORD>(x) & 0xFFFF) |
                                                    ((static_cast<DWORD>(y) & 0xFFFF) << 16)));
        }
        g_Worker.WaitUntilIdle();
        const bool ran = controller.Run();
        g_Worker.WaitUntilIdle();
        g_Input.EndFrame();
        mirabu::audio::StepNullDevice(ms * 441 / 10);
        return ran;
    }
    // A left click at (x, y): the button goes down in one frame and up in the next.
    bool ClickAt(INT32 x, INT32 y) {
        return Step(kLeftClick, x, y) && Step(0, x, y, flowtest::kFrameMs, 0, kLeftClick);
    }

    // A character of the demo tables, owned by the test.
    CCharData* Load(const WCHAR* name) {
        CCharData* character = nullptr;
        EXPECT_EQ(S_OK, LoadCharacter(name, &character));
        if (character != nullptr) {
            m_Loaded.push_back(character);
        }
        return character;
    }

    gametest::CFakeGameServices services;
    std::vector<TaskChildResult> childResults;
    CTaskInfo* parent = nullptr;
    CTaskInfo* m_ParentSlot = nullptr;
    std::vector<CCharData*> m_Loaded;
};

} // namespace sidetest
