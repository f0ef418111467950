#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleTask.h"
#include "lib/app/ThreadWorker.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

class BattleLoadingTest : public battletest::CBattleTest {};

// A picture whose load job fails would never count as loaded: the wait ends in Error with the
// failure as the exit error instead of waiting for ever.
TEST_F(BattleLoadingTest, AFailedPictureJobEndsTheLoadingWaitInError) {
    kavpack::SContainer c;
    for (const char* name : {"Btl_Base.png", "BTL_Interface.png", "BTL_Result.png", "black_out.png",
                             "black_outR.png"}) {
        imgsynth::SPngSpec spec;
        spec.width = spec.height = 16;
        spec.colourType = 6;
        kavpack::SPicture p;
        p.stream = imgsynth::MakePng(spec);
        if (std::string(name) == "black_out.png") {
            p.stream.resize(p.stream.size() / 2);
        }
        p.tags = {name};
        c.pictures.push_back(p);
    }
    std::string bytes, error;
    ASSERT_TRUE(kavpack::BuildContainerForName(c, u"btg.kav", {}, &bytes, &error)) << error;
    WriteFile("btg/btg.kav", bytes);
    testsupport::CExpectedErrors damaged; // the half picture fails its job
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    ASSERT_EQ(LoadUiTextures(), S_OK);
    g_Worker.WaitUntilIdle();
    g_ExitErrorKind = 0;
    g_ExitErrorCode = 0;
    CTaskInfo task;
    EXPECT_EQ(BattlePhase_Loading(&task), CTaskResult::Error);
    EXPECT_TRUE(HasExitError());
    EXPECT_NE(g_ExitErrorCode, 0u);
    g_ExitErrorKind = 0;
    g_ExitErrorCode = 0;
    ReleaseUiTextures();
    g_Worker.Stop();
}

} // namespace
