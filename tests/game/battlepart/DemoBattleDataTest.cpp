#include <gtest/gtest.h>

#include <string>

#include "common/Folders.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleTask.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "lib/app/File.h"
#include "platform/base/Text.h"

namespace {

class DemoBattleDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
        ASSERT_EQ(m_Locals.Create(16, &g_LocalVariableNames), S_OK);
        m_SavedLocals = g_ScenarioVariables;
        g_ScenarioVariables = &m_Locals;
    }
    void TearDown() override {
        g_ScenarioVariables = m_SavedLocals;
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    }

    CScenarioVariable m_Locals;

private:
    CScenarioVariable* m_SavedLocals = nullptr;
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

} // namespace

// The common script's opening event picks the background row of the record's own scene.
TEST_F(DemoBattleDataTest, TheCommonScriptSetsTheBackground) {
    BattleParam param;
    ASSERT_EQ(param.SetBackground(-1, u"fb01_01.vgs", nullptr), S_OK);
    CWork_Battle work;
    ASSERT_EQ(work.SetParam(&param), S_OK);
    CBattleCtrl ctrl;
    ASSERT_EQ(ctrl.InitScript(&work, nullptr), S_OK);
    EXPECT_EQ(std::u16string(ctrl.GetScriptName()), u"BtlCom");
    CTaskInfo task;
    EXPECT_EQ(ctrl.RunScriptLabel(&task, &work, u"EM_Start_BG"), S_OK);
    EXPECT_EQ(param.background.index, 0);
    EXPECT_EQ(std::u16string(param.background.name1), u"fb01_01.vgs");
    // An event the script does not have is skipped.
    EXPECT_EQ(ctrl.RunScriptLabel(&task, &work, u"EM_Nothing"), S_OK);
    ResetBattleState(&work);
    EXPECT_EQ(GetBattleParam(), nullptr);
}

TEST_F(DemoBattleDataTest, EveryCharacterScriptHasItsMotionLabels) {
    for (const char16_t* name :
         {u"Rein", u"Mira", u"Sora", u"Kai", u"Noa", u"Slime", u"Goblin", u"Wolf"}) {
        CBattleScript script;
        ASSERT_EQ(
            script.InitWithScenarioVariables(BattleScriptCommandTable, kBattleScriptCommandCount),
            S_OK);
        for (const char16_t* label :
             {u"WaitVXO", u"CommandWaitVXO", u"DefenceSkillVXO", u"DamageVXO", u"DeadVXO",
              u"CutinVXO", u"ConnectVXO", u"RestertVXO"}) {
            EXPECT_EQ(script.JumpToLabel(label, name, false), S_OK)
                << mirabu::Utf16ToUtf8(name) << " " << mirabu::Utf16ToUtf8(label);
            EXPECT_EQ(script.Run(nullptr, nullptr), S_OK);
        }
    }
}

TEST_F(DemoBattleDataTest, TheUserInterfacePicturesAreInTheirContainer) {
    for (const WCHAR* name : {u"Btl_Base.png", u"BTL_Interface.png", u"BTL_Result.png",
                              u"black_out.png", u"black_outR.png"}) {
        CArchiveReader file;
        ASSERT_EQ(OpenDataFile(&file, u"btg.arc", u"btg.kav", nullptr), S_OK);
        DWORD index = 0;
        ASSERT_EQ(
            FindKavPictureIndex(&index, file.GetHandle(), u"btg.kav", name, false, nullptr, 0),
            S_OK)
            << mirabu::Utf16ToUtf8(name);
    }
}
