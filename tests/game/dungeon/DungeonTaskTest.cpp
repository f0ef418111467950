// The dungeon task under a fake adventure parent on the demo dungeon (compiled by rpgpack from
// demo/DG/rpg): its set-up on fresh and resumed entries, the party it records, leaving with the
// menu's last value, and suspend and resume.
#include "tests/game/dungeon/DungeonTaskFixture.h"

namespace {

using namespace dungeontasktest;

TEST_F(CDungeonTaskTest, AFreshEntryStartsAtThePlacesTopFloor) {
    // A formation of three: slots 3 and 4 drop whatever they held.
    CCharData members[3];
    CCharData stale;
    CFormation* formation = g_StdPartyInfo.GetFormation(g_StdPartyInfo.GetCurrentFormationIndex());
    for (DWORD i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, formation->SetMember(i, i, &members[i]));
    }
    g_DungeonParty[3] = g_DungeonParty[4] = &stale;

    testsupport::CCapturedLog log;
    ASSERT_EQ(S_OK, Start());
    EXPECT_TRUE(log.Contains(u"dungeon Init End."));
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(&members[i], g_DungeonParty[i]);
    }
    EXPECT_EQ(nullptr, g_DungeonParty[3]);
    EXPECT_EQ(nullptr, g_DungeonParty[4]);

    CTWork_Dungeon* work = Work();
    EXPECT_EQ(0, Live().state.floor);
    EXPECT_EQ(0, GetScenarioVariableValue(u"nDungeonFloor", -1));
    // The arrival ladder 始0 of the first floor.
    EXPECT_EQ(2, work->m_X);
    EXPECT_EQ(2, work->m_Y);
    EXPECT_EQ(kDungeonMovePriority, m_Dungeon->MvPrio());
    EXPECT_EQ(kDungeonDrawPriority, m_Dungeon->DrPrio());
    EXPECT_EQ(m_Adventure, m_Dungeon->GetParent());
    // The floor's gathering slots take the kinds of the list's rows (rows count from 1).
    EXPECT_EQ(0u, Live().state.floors[0].gatherSlots[0].kind);
    EXPECT_EQ(1u, Live().state.floors[0].gatherSlots[1].kind);
    EXPECT_GE(Live().state.nextEncounterCount, 3);
    EXPECT_LE(Live().state.nextEncounterCount, 5);
    EXPECT_EQ(255, work->m_Maze.GetSeen(3, 2));
    EXPECT_EQ(3u, Live().state.floors[0].seenCount);

    // Added this frame, then the scenes load (the loader settled between frames).
    EXPECT_EQ(2, FramesUntilLoaded());
    EXPECT_EQ(0, Live().state.inDungeon);
    m_Dungeon->SetMoveProc(DungeonTaskProc, nullptr);
    Frame(); // walking
    EXPECT_EQ(1, Live().state.inDungeon);
}

TEST_F(CDungeonTaskTest, AResumedEntryKeepsItsFloorAndCell) {
    Live().state.inDungeon = 1;
    Live().state.floor = 1;
    Live().state.x = 5;
    Live().state.y = 4;
    Live().state.direction = DungeonFacingEast;
    Live().state.nextEncounterCount = 77;
    Live().state.floors[1].removedObjects[0] = 1;
    ASSERT_EQ(S_OK, Start());
    CTWork_Dungeon* work = Work();
    EXPECT_EQ(5, work->m_X);
    EXPECT_EQ(4, work->m_Y);
    EXPECT_EQ(DungeonFacingEast, work->m_Direction);
    EXPECT_EQ(77, Live().state.nextEncounterCount);
    EXPECT_EQ(1, GetScenarioVariableValue(u"nDungeonFloor", -1));
    EXPECT_EQ(u"D1F2", std::u16string(work->m_pFloorDataRecord->mapName));
    EXPECT_EQ(&Live().state.floors[1], work->m_pFloor);
    EXPECT_EQ(kDungeonStepMs, work->m_StepTimer);
    // Facing east: the cell in front, (6, 4), is a wall; the one behind, (4, 4), is floor.
    EXPECT_EQ(1, work->m_SideWalls[0]);
    EXPECT_EQ(0, work->m_SideWalls[2]);
}

TEST_F(CDungeonTaskTest, AFloorChangeKeepsTheEncounterState) {
    ASSERT_EQ(S_OK, Start());
    CTWork_Dungeon* work = Work();
    Live().state.nextEncounterCount = 9;
    Live().state.floors[1].removedObjects[0] = 1;
    SetVariable(u"nDungeonLadderUpDown", 0);
    SetVariable(u"nDungeonLadderIndex", 0);
    SetVariable(u"nDungeonFloor", 1);
    ASSERT_EQ(S_OK, work->LoadFloor(-1));
    EXPECT_EQ(1, Live().state.floor);
    EXPECT_EQ(u"D1F2", std::u16string(work->m_pFloorDataRecord->mapName));
    EXPECT_EQ(&Live().state.floors[1], work->m_pFloor);
    // The party arrives on 上0 of the second floor; the first floor's gathering stays.
    EXPECT_EQ(2, work->m_X);
    EXPECT_EQ(2, work->m_Y);
    EXPECT_EQ(9, Live().state.nextEncounterCount);
    EXPECT_EQ(1u, Live().state.floors[0].gatherSlots[1].kind);
    EXPECT_EQ(0u, Live().state.floors[1].gatherSlots[1].kind);
    EXPECT_LT(0u, Live().state.floors[1].seenCount);

    testsupport::CCapturedLog log;
    EXPECT_EQ(E_FAIL, work->LoadFloor(2));
    EXPECT_TRUE(log.Contains(u"フロアが範囲外です Floor = 2 MAX = 2"));
    EXPECT_EQ(1, Live().state.floor);
}

TEST_F(CDungeonTaskTest, LeavingSendsTheMenusLastValue) {
    ASSERT_EQ(S_OK, Start());
    Frame();
    Work()->m_MenuResult.value = 42;
    Live().state.scriptRunning = 1;
    EXPECT_EQ(0, EndDungeon(m_Dungeon));
    EXPECT_EQ(0, Live().state.inDungeon);
    EXPECT_FALSE(m_Dungeon->HasFlag(TASKFLAG_DRAW));
    Frame(); // the delay
    EXPECT_TRUE(Results().empty());
    Frame();
    ASSERT_EQ(1u, Results().size());
    EXPECT_EQ(DungeonResultEnd, Results()[0].code);
    EXPECT_EQ(42u, Results()[0].value);
    EXPECT_EQ(nullptr, m_Dungeon); // stopped, and released with its work
    EXPECT_EQ(0, Live().state.scriptRunning);
}

TEST_F(CDungeonTaskTest, SuspendAndResume) {
    ASSERT_EQ(S_OK, Start());
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_FAIL, Work()->Resume());
    EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
    EXPECT_EQ(0, SuspendDungeon(m_Dungeon));
    EXPECT_EQ(IdleTaskProc, m_Dungeon->GetMoveProc());
    EXPECT_FALSE(m_Dungeon->HasFlag(TASKFLAG_DRAW));
    EXPECT_EQ(0, ResumeDungeon(m_Dungeon));
    EXPECT_EQ(DungeonTaskProc, m_Dungeon->GetMoveProc());
    EXPECT_TRUE(m_Dungeon->HasFlag(TASKFLAG_DRAW));
}

TEST_F(CDungeonTaskTest, APlaceWithoutAFloorIsRefused) {
    SetVariable(u"nDungeonPlace", 9);
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_FAIL, Start());
    EXPECT_TRUE(log.Contains(u"テーブルか敵が範囲外です Table = 9 MAX = 2"));
    EXPECT_TRUE(log.Contains(u"フロアが範囲外です Floor = 2 MAX = 2"));
    EXPECT_FALSE(log.Contains(u"dungeon Init End."));
    // The task stays in the slot for the caller, which ends the game.
    ASSERT_NE(nullptr, m_Dungeon);
    EXPECT_EQ(nullptr, m_Dungeon->GetParent());
    DeleteTask(m_Dungeon, __FILE__, __LINE__);
}

} // namespace
