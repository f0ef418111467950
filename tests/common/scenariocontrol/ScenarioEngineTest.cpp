/*
 * Checks that starting the scenario engine turns a variable definition file into the global store
 * and the two name lists, and that a refused file leaves them empty. The tests write the file into
 * the fixture's data folder, call InitScenarioSystem and then look at the process-wide stores.
 * Those stores outlive a test, so TearDown clears the engine before the base fixture cleans up.
 * Tests that point a global at a local object put the old pointer back before that object dies.
 */
#include "common/scenariocontrol/ScenarioEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/varwriter/VarWriter.h"

using testsupport::CCapturedLog;

namespace {

constexpr char16_t kGlobalMessage[] = u"グローバルシナリオ変数の個数が規定値を超えています。";
constexpr char16_t kLocalMessage[] = u"ローカルシナリオ変数の個数が規定値を超えています。";

class ScenarioEngineTest : public CDataFolderTest {
protected:
    void TearDown() override {
        ClearScenarioEngine();
        CDataFolderTest::TearDown();
    }

    // Builds the binary definition file in memory and stores it under the name the engine loads,
    // replacing an earlier one. If the build fails, the test fails and no file is written.
    void WriteDefinitions(const std::vector<varwriter::SVarDef>& defs) {
        std::string bytes;
        ASSERT_TRUE(varwriter::BuildVarFile(defs, &bytes));
        WriteFile("zui/Kanuwel.var", bytes);
    }

    // count globals g0.. from index 0 and count locals l0.. from 0x8000.
    static std::vector<varwriter::SVarDef> Counted(DWORD globals, DWORD locals) {
        std::vector<varwriter::SVarDef> defs;
        // Locals go in first, so the list handed to the writer is not in index order although the
        // loaded definitions must be.
        for (DWORD i = 0; i < locals; ++i) {
            defs.push_back({"l" + std::to_string(i), 0x8000 + i});
        }
        for (DWORD i = 0; i < globals; ++i) {
            defs.push_back({"g" + std::to_string(i), i});
        }
        return defs;
    }

    // Looks at the definition array, the global store and both name lists, so a start that was
    // undone in part is noticed.
    static void ExpectNothingRegistered() {
        // Starts at 1 so that the 0 expected below proves the call wrote the count even though it
        // returned null.
        DWORD count = 1;
        EXPECT_EQ(GetScenarioVariableDefinitions(&count), nullptr);
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(g_GlobalVariables.GetCount(), 0u);
        EXPECT_TRUE(g_GlobalVariableNames.GetNames().empty());
        EXPECT_TRUE(g_LocalVariableNames.GetNames().empty());
    }

    CCapturedLog m_Log;
};

TEST_F(ScenarioEngineTest, RegistersTheLargestDefinitionSetByIndexWord) {
    WriteDefinitions(Counted(50, 500));
    ASSERT_EQ(InitScenarioSystem(), S_OK);

    DWORD count = 0;
    const SZuiVariableEntry* defs = GetScenarioVariableDefinitions(&count);
    ASSERT_NE(defs, nullptr);
    ASSERT_EQ(count, 550u);
    // Neighbours may be equal, because several names can share one index word.
    for (DWORD i = 1; i < count; ++i) {
        ASSERT_LE(defs[i - 1].indexWord, defs[i].indexWord) << i;
    }
    EXPECT_EQ(defs[0].indexWord, 0u);
    // The 50 globals fill positions 0 to 49, so the first local, index word 0x8000, must be at
    // position 50.
    EXPECT_EQ(defs[50].indexWord, 0x8000u);

    EXPECT_EQ(g_GlobalVariables.GetCount(), kMaxGlobalScenarioVariables);
    EXPECT_EQ(g_GlobalVariableNames.GetNames().size(), 50u);
    EXPECT_EQ(g_LocalVariableNames.GetNames().size(), 500u);
    EXPECT_EQ(g_GlobalVariableNames.Find(u"g49"), 49);
    // The list holds the index without the 0x8000 bit: l499 has index word 0x81F3 and is found as
    // 499.
    EXPECT_EQ(g_LocalVariableNames.Find(u"l499"), 499);
    EXPECT_EQ(FindGlobalScenarioVariable(u"g49"), g_GlobalVariables.GetPtr(49));

    ClearScenarioEngine();
    ExpectNothingRegistered();
}

TEST_F(ScenarioEngineTest, RefusesTooManyVariablesWithItsMessage) {
    const struct {
        DWORD globals;
        DWORD locals;
        const char16_t* message;
        const char16_t* notLogged;
    } cases[] = {
        // The file holds at most 550 definitions, so both counts cannot be over at once.
        {51, 0, kGlobalMessage, kLocalMessage},
        {51, 499, kGlobalMessage, kLocalMessage},
        {49, 501, kLocalMessage, kGlobalMessage},
        {0, 501, kLocalMessage, kGlobalMessage},
    };
    for (const auto& c : cases) {
        // Drops the messages of the previous case, which would otherwise satisfy or spoil the
        // checks on this one.
        m_Log.Clear();
        WriteDefinitions(Counted(c.globals, c.locals));
        EXPECT_EQ(InitScenarioSystem(), E_FAIL) << c.globals << " " << c.locals;
        EXPECT_TRUE(m_Log.Contains(c.message)) << c.globals << " " << c.locals;
        EXPECT_FALSE(m_Log.Contains(c.notLogged)) << c.globals << " " << c.locals;
        ExpectNothingRegistered();
    }
}

TEST_F(ScenarioEngineTest, SharedIndexesLandInTheirStores) {
    WriteDefinitions(
        {{"global3", 3}, {"local3", 0x8003}, {"a", 7}, {"b", 7}, {"la", 0x8001}, {"lb", 0x8001}});
    ASSERT_EQ(InitScenarioSystem(), S_OK);
    // The same number in both stores.
    EXPECT_EQ(g_GlobalVariableNames.Find(u"global3"), 3);
    EXPECT_EQ(g_LocalVariableNames.Find(u"local3"), 3);
    EXPECT_EQ(g_GlobalVariableNames.GetNames().count(u"local3"), 0u);
    EXPECT_EQ(g_LocalVariableNames.GetNames().count(u"global3"), 0u);
    // Two names on one index word name one cell.
    INT32* a = FindGlobalScenarioVariable(u"a");
    ASSERT_NE(a, nullptr);
    // Both names have index word 7, so the pointers must be equal and the 12 written through one
    // is read through the other.
    EXPECT_EQ(a, FindGlobalScenarioVariable(u"b"));
    *a = 12;
    EXPECT_EQ(*FindGlobalScenarioVariable(u"b"), 12);
    EXPECT_EQ(g_LocalVariableNames.Find(u"la"), g_LocalVariableNames.Find(u"lb"));
}

TEST_F(ScenarioEngineTest, ANameIsLookedUpLocalFirstAndAGlobalOneIsNoLocalMiss) {
    WriteDefinitions({{"g", 0}, {"l", 0x8000}});
    ASSERT_EQ(InitScenarioSystem(), S_OK);
    CScenarioVariable locals;
    ASSERT_EQ(locals.Create(4, &g_LocalVariableNames), S_OK);
    // The current local store is a global pointer. It is aimed at the store on this stack for the
    // lookups and must be restored before that store goes out of scope.
    CScenarioVariable* saved = g_ScenarioVariables;
    g_ScenarioVariables = &locals;
    testsupport::CCapturedLog log;
    EXPECT_EQ(GetScenarioVariablePtr(u"l"), locals.GetPtr(0));
    EXPECT_EQ(GetScenarioVariablePtr(u"g"), g_GlobalVariables.GetPtr(0));
    // The lookup of g misses the local list before it hits the global one, and that miss must not
    // be logged.
    EXPECT_TRUE(log.Lines().empty());
    // A name of neither list is reported.
    EXPECT_EQ(GetScenarioVariablePtr(u"none"), nullptr);
    EXPECT_TRUE(log.Contains(u"none"));
    g_ScenarioVariables = saved;
}

TEST_F(ScenarioEngineTest, AFailedStartLeavesNothingRegistered) {
    // A name still held by the local list makes its registration fail half way.
    WriteDefinitions({{"g", 0}, {"taken", 0x8000}, {"later", 0x8001}});
    ASSERT_EQ(g_LocalVariableNames.Add(u"taken", 9), S_OK);
    EXPECT_EQ(InitScenarioSystem(), E_FAIL);
    // This covers the name added by hand too: the failed start empties the local list rather than
    // just taking back its own entries.
    ExpectNothingRegistered();

    // No definition file at all.
    std::filesystem::remove(m_Root / "zui" / "Kanuwel.var");
    EXPECT_TRUE(FAILED(InitScenarioSystem()));
    ExpectNothingRegistered();
}

TEST_F(ScenarioEngineTest, TextInfoRecordOfAThread) {
    CLocalSceneParam param;
    EXPECT_EQ(GetScenarioTextInfo(&param), nullptr); // no record array yet
    CAdvTextInfoPack pack;
    CAdvTextInfoPack* const saved = g_ScenarioTextInfo;
    g_ScenarioTextInfo = &pack;
    EXPECT_EQ(GetScenarioTextInfo(&param), &pack);
    EXPECT_EQ(GetScenarioTextInfo(nullptr), nullptr);

    pack.m_ColorKey = 5;
    m_Log.Clear();
    // One record is installed, so index 1 is out of range: the call logs an error and leaves the
    // colour key at 5.
    ClearScenarioTextInfo(1);
    EXPECT_TRUE(m_Log.Contains(u"error"));
    EXPECT_EQ(pack.m_ColorKey, 5);
    // Both 0 and -1 reset this record. The key is set to 5 again each time so that the -1 seen
    // afterwards comes from the call under test.
    for (const INT32 index : {0, -1}) {
        pack.m_ColorKey = 5;
        ClearScenarioTextInfo(index);
        EXPECT_EQ(pack.m_ColorKey, -1) << index;
    }
    g_ScenarioTextInfo = saved;
}

} // namespace
