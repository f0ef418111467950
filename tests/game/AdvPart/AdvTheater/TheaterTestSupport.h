// The theater on a data folder made at test time: a stage VXO file of one plane in the pack
// "atcp" and theater scripts assembled into "atsg", a player run frame by frame at 16 ms.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"
#include "game/AdvPart/AdvTheater/AdvTheaterScriptHandlers.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/tasksystem/TaskTestSupport.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/game/HeadlessGameDevice.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/vxobuild/VxoBuild.h"

namespace theatertest {

constexpr DWORD kFrameMs = 16;

// One plane on layer 0; the motion ends after `seconds`.
inline std::string StageVxo(float seconds) {
    vxobuild::SMotion motion;
    motion.name = u"main";
    motion.length = seconds;
    motion.commands = {vxobuild::ObjectCommand(0, 0.0f, 0.0f, 1, 16, 16, 0)};
    const std::vector<BYTE> bytes = vxobuild::Build({motion}, {});
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

using tasktest::LogCapture;

// The program's device on the headless backend while it lives: a background load and a draw set
// its states.
using gametest::CHeadlessDevice;

class TheaterTest : public CDataFolderTest {
protected:
    void SetUp() override {
        CDataFolderTest::SetUp();
        WriteFile("atcp/stage.vxo", StageVxo(0.5f));
        WriteFile("atcp/long.vxo", StageVxo(10.0f));
        CTestVXOPlay::SetPackNames(kTheaterArchive, u"atcp");
        g_FrameElapsedMs = kFrameMs;
        player = std::make_unique<CAdvTheaterPlayer>();
        ASSERT_EQ(player->Initialize(), S_OK);
    }
    void TearDown() override {
        player.reset();
        CTestVXOPlay::ReleaseAllShared();
        g_FrameElapsedMs = 0;
        CDataFolderTest::TearDown();
    }

    // Assembles a theater script into "atsg/<name>.bin".
    void WriteScript(const std::string& name, const std::string& body) {
        std::string binary, errors;
        ASSERT_TRUE(
            tavoasm::Assemble(body, name, &binary, &errors, {}, tavoasm::ECommandSet::Theater))
            << errors;
        WriteFile("atsg/" + name + ".bin", binary);
    }
    // Writes and starts the script "t".
    void Run(const std::string& body) {
        WriteScript("t", body);
        ASSERT_EQ(player->Start(u"t"), S_OK);
    }
    HRESULT Frame() { return player->Update(kFrameMs); }
    // Frames until pred holds; its frame (from 1), or -1 within limit.
    template <typename Pred> int FrameWhen(Pred pred, int limit = 200) {
        for (int f = 1; f <= limit; ++f) {
            EXPECT_EQ(Frame(), S_OK);
            if (pred()) {
                return f;
            }
        }
        return -1;
    }
    // A stage object made directly, loaded and shown.
    CAdvTheaterVxo* MakeObject(DWORD id, bool loop = false, const WCHAR* file = u"stage.vxo") {
        EXPECT_EQ(player->CreateVxo(id, file, u"main", u"", false, loop, false), S_OK);
        CAdvTheaterVxo* object = player->FindVxo(id);
        EXPECT_NE(object, nullptr);
        return object;
    }
    CAdvTheaterVxo* Object(DWORD id) { return player->FindVxo(id); }
    bool Visible(DWORD id) {
        CAdvTheaterVxo* object = Object(id);
        return object != nullptr && object->visible;
    }

    std::unique_ptr<CAdvTheaterPlayer> player;
};

} // namespace theatertest
