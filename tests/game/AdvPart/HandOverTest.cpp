/*
 * Tests how the adventure script hands control to a dungeon, field map, battle, training or select
 * screen, or theater, and how it gets control back. Except for the theater, the side screens are
 * replaced by CFakeParts, whose Start methods put a small task in the adventure's slot; that task
 * waits, may write an answer and stops. A test usually runs a short script with Begin, steps
 * frames until the adventure's move procedure is the expected one, then stops the child or sends
 * it a request and checks what was restored. $gStep records how far a script got: 9 marks lines a
 * jump should pass over, and 2, which no script here sets itself, is expected once the script is
 * through.
 */
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "game/AdvPart/AdvHandOverParts.h"
#include "game/datachar/TableLayouts.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

// A stand-in part: its task runs for a number of frames (or until it is ended), then quits and
// may write an answer first.
class CFakePartWork : public ITaskWork {
public:
    int framesLeft = -1; // -1: until ended
    // Copied to whichever target is set when the task finishes. Both targets may stay null, in
    // which case the task ends without an answer.
    INT32 result = 0;
    INT32* resultTarget = nullptr;
    DWORD* choiceTarget = nullptr;
};

// Has static lifetime so that the address passed to AttachTaskWork stays valid however long a fake
// task lives.
CTaskWorkAlloc<CFakePartWork> s_FakeAlloc;

// Counts frames down and answers on the call that finds zero. With framesLeft = 2 the first two
// calls continue (2 to 1, 1 to 0) and the third writes the answer and stops, which is why the
// tests expect at least 3 frames for such a part.
CTaskResult FakePartMove(CTaskInfo* task) {
    CFakePartWork* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Error;
    }
    // The negative test comes first, so a count of -1 is not decremented and the task waits until
    // someone else stops it. On the finishing call the decrement leaves -1, so another call would
    // only wait and not write the answer again.
    if (work->framesLeft < 0 || work->framesLeft-- > 0) {
        return CTaskResult::Continue;
    }
    if (work->resultTarget != nullptr) {
        *work->resultTarget = work->result;
    }
    if (work->choiceTarget != nullptr) {
        *work->choiceTarget = static_cast<DWORD>(work->result);
    }
    // Stop ends the task; the return value does not, so Continue is returned here too.
    task->Stop();
    return CTaskResult::Continue;
}

// Creates the task in the caller's slot, gives it its work and move procedure, and only then adds
// it under the parent. The work is returned so that the caller can set the result and its target
// afterwards; that is in time because a count of 2 does not finish before the third move.
CFakePartWork* StartFakePart(CTaskInfo** slot, CTaskInfo* parent, int frames) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"fake");
    auto* work = static_cast<CFakePartWork*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_FakeAlloc, &typeid(CFakePartWork)));
    work->framesLeft = frames;
    task->SetMoveProc(FakePartMove, nullptr);
    AddTask(parent, task, 0);
    return work;
}

// Sends the adventure a child result from a sub-part's task; the adventure's answer.
INT32 SendRequest(CTaskInfo* child, DWORD code, DWORD value = 0) {
    // Lives on this stack frame, so the receiver may use the record only during the call. The
    // answer comes back as the return value, which lets tests check the adventure's state right
    // after a request without running a frame.
    TaskChildResult result{child, code, value};
    return child->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                      reinterpret_cast<TaskMsgParam>(&result));
}

// Implements the hand-over interface with fake tasks and counters. Dungeon and field map run until
// stopped, as the tests send them requests; battles, training and select screens finish on their
// own on the third move. One object serves a whole test, so counters and flags carry over from one
// Begin to the next unless the test resets them.
class CFakeParts : public CAdvHandOverParts {
public:
    HRESULT StartDungeon(CTaskInfo* parent, CTaskInfo*, CTaskInfo** slot, WORD) override {
        ++dungeonStarts;
        StartFakePart(slot, parent, -1);
        return S_OK;
    }
    // Ends the task through Stop, the same way the tests end it by hand, so both routes leave the
    // dungeon's slot to the task system.
    INT32 EndDungeon(CTaskInfo* dungeon) override {
        dungeon->Stop();
        return 0;
    }
    INT32 ReleaseDungeonScene(CTaskInfo*) override { return 0; }
    INT32 RestoreDungeonScene(CTaskInfo*) override { return 0; }

    // The name picks the outcome: "Nobody" is an unknown party (null), "Empty" is a known party
    // without enemies, and other names give a normal group. The two lists have the same contents;
    // SetupEnemies tells them apart by address.
    const SEnemyAppList* FindEnemyGroup(const WCHAR* name) override {
        const std::u16string text(name);
        return text == u"Nobody" ? nullptr : text == u"Empty" ? &empty : &group;
    }
    // S_FALSE is a success code, so a caller testing only for failure would go on to fight. The
    // "Empty" battle case relies on the two values being told apart.
    HRESULT SetupEnemies(BattleParam*, const SEnemyAppList* which) override {
        return which == &empty ? S_FALSE : S_OK;
    }
    void ReleaseEnemies(BattleParam*) override { ++released; }
    HRESULT StartBattle(CTaskInfo* parent, CTaskInfo** slot, BattleParam* param) override {
        ++battles;
        music = param->music;
        type = param->type;
        CFakePartWork* work = StartFakePart(slot, parent, 2);
        work->result = battleResult;
        // The result is written into the caller's BattleParam when the task finishes, not here, so
        // that param must outlive the task.
        work->resultTarget = &param->result;
        return S_OK;
    }

    HRESULT StartFieldMap(CTaskInfo** slot, CTaskInfo* parent, BYTE*, DWORD) override {
        StartFakePart(slot, parent, -1);
        return S_OK;
    }
    // Stays false until a test sets the flag, which holds the adventure in FieldMapStarting for as
    // long as the test wants.
    bool IsFieldMapThumbnailReady(CTaskInfo*) override { return thumbnailReady; }
    HRESULT ShowFieldMap(CTaskInfo*, bool show) override {
        // Only calls that show the map are counted; hiding it leaves the count alone.
        shown += show ? 1 : 0;
        return S_OK;
    }

    HRESULT StartTrainingScene(CTaskInfo* parent, CTaskInfo** slot, DWORD, GsUIF::CControl*, DWORD,
                               INT32 partner) override {
        trainingPartner = partner;
        StartFakePart(slot, parent, 2);
        return S_OK;
    }
    HRESULT StartTrainingCharSelect(CTaskInfo* parent, CTaskInfo** slot, DWORD, GsUIF::CControl*,
                                    DWORD, DWORD* result) override {
        return StartSelect(parent, slot, result);
    }
    HRESULT StartHeroineSelect(CTaskInfo* parent, CTaskInfo** slot, GsUIF::CControl*, DWORD,
                               DWORD* result) override {
        return StartSelect(parent, slot, result);
    }
    // Shared by both select screens and not part of the interface. The answer 7 goes through
    // choiceTarget because these screens report a DWORD where a battle reports an INT32.
    HRESULT StartSelect(CTaskInfo* parent, CTaskInfo** slot, DWORD* result) {
        CFakePartWork* work = StartFakePart(slot, parent, 2);
        work->result = 7;
        work->choiceTarget = result;
        return S_OK;
    }

    SEnemyAppList group{};
    SEnemyAppList empty{};
    int dungeonStarts = 0;
    int battles = 0;
    int released = 0;
    INT32 battleResult = 0;
    INT32 music = 0;
    INT32 type = -1;
    bool thumbnailReady = false;
    int shown = 0;
    INT32 trainingPartner = 0;
};

// Installs the fakes around each test and adds helpers that identify the adventure's state by its
// current move procedure.
class HandOverTest : public advcommandtest::AdvCommandTest {
protected:
    void SetUp() override {
        AdvCommandTest::SetUp();
        // The previous parts are kept so that TearDown can put them back; parts is a member of
        // this fixture and must not stay installed after it is gone.
        m_Previous = SetAdvHandOverParts(&parts);
    }
    void TearDown() override {
        // The base class is torn down first, while the fakes are still installed, so hand-over
        // calls made during that teardown still reach them.
        AdvCommandTest::TearDown();
        SetAdvHandOverParts(m_Previous);
    }
    TaskProc State() const { return adventure->adventureTask->GetMoveProc(); }
    // Frames until the adventure is in the state (at most limit).
    void FramesUntil(TaskProc state, int limit = 10) {
        for (int i = 0; i < limit && State() != state; ++i) {
            ASSERT_TRUE(Frame());
        }
        ASSERT_EQ(State(), state);
    }

    CFakeParts parts;
    CAdvHandOverParts* m_Previous = nullptr;
};

TEST_F(HandOverTest, TheDungeonReturnsToTheLabelAndDropsItsCalls) {
    testsupport::CCapturedLog log;
    Begin("    set $gStep, 3\n    yield");
    // No dungeon is running yet: the request answers S_FALSE, logs an error and leaves
    // dungeonActive at 0.
    EXPECT_EQ(S_FALSE, adventure->RequestDungeonReturn());
    EXPECT_TRUE(log.Contains(u"error"));
    EXPECT_EQ(0, adventure->saveData.dungeonActive);

    // Covers both meanings of dungeonCallDepth. With 3 saved, the five calls on the record are cut
    // back to three; with 0 nothing is dropped and the depth stays 5.
    for (DWORD saved : {DWORD(3), DWORD(0)}) {
        Begin("    enter_dungeon \"back\"\n    set $gStep, 9\nback:");
        EXPECT_EQ(1, adventure->saveData.dungeonActive);
        ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitDungeon));
        ASSERT_NE(nullptr, adventure->dungeonTask);
        EXPECT_EQ(nullptr, adventure->systemTrayTask);
        // Calls made in the dungeon's scripts.
        CLocalSceneParam* main = adventure->sceneParam->GetMainRecord();
        while (main->GetCallDepth() < 5) {
            SCallFrame frame;
            mirabu::WStrCopy(frame.returnLabel, kSceneNameChars, u"r");
            ASSERT_EQ(S_OK, main->PushCallFrame(&frame));
        }
        adventure->saveData.dungeonCallDepth = saved;
        // Stopping the task directly plays a dungeon that ends by itself. The adventure has to
        // notice on the next frame, go on at "back" and rebuild the tray and message window.
        adventure->dungeonTask->Stop();
        EXPECT_EQ(1, FramesToNext());
        EXPECT_EQ(saved == 0 ? 5u : saved, main->GetCallDepth());
        EXPECT_EQ(0, adventure->saveData.dungeonActive);
        EXPECT_NE(nullptr, adventure->systemTrayTask);
        EXPECT_NE(nullptr, adventure->messageWindowTask[0]);
        EXPECT_EQ(AdvPart::CTWork_Adventure::Running, State());
    }
}

TEST_F(HandOverTest, ReentryAndLeavingThroughTheCommands) {
    Begin("    enter_dungeon \"after\"\n    set $gStep, 9\ninside:\n    set $gStep, 4\n"
          "    reenter_dungeon\n    set $gStep, 9\nleave:\n    set $gStep, 5\n"
          "    leave_dungeon\n    set $gStep, 9\nafter:");
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitDungeon));
    EXPECT_EQ(1, parts.dungeonStarts);
    // The dungeon's scripts run on the scenario while it shows.
    auto runAt = [&](const WCHAR* label) {
        CScenarioThread* root = RootThread();
        ASSERT_EQ(S_OK, ScenarioJumpFileLabel(root, root->GetRecord(), nullptr, label));
        ASSERT_EQ(S_OK, ScenarioRefetch(root));
    };
    // The script text jumps over "inside" after entering, so the thread has to be put there by
    // hand to reach reenter_dungeon.
    runAt(u"inside");
    for (int i = 0; i < 8 && parts.dungeonStarts < 2; ++i) {
        ASSERT_TRUE(Frame());
    }
    EXPECT_EQ(2, parts.dungeonStarts);
    // Still 4 because a re-entry does not go on to the next script line: the old dungeon is
    // replaced by a second start and the adventure stays in the dungeon.
    EXPECT_EQ(4, Step());
    EXPECT_EQ(1, adventure->saveData.dungeonActive);
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitDungeon));
    runAt(u"leave");
    EXPECT_LE(FramesToNext(), 4);
    // Leaving lands on "after", the label given to the first enter_dungeon, so the re-entry in
    // between has not lost it. No third dungeon is started.
    EXPECT_EQ(2, Step());
    EXPECT_EQ(2, parts.dungeonStarts);
    EXPECT_EQ(0, adventure->saveData.dungeonActive);
    // Leaving without a dungeon ends the command at once.
    testsupport::CCapturedLog log;
    Begin("    leave_dungeon\n    reenter_dungeon");
    EXPECT_EQ(0, FramesToNext());
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(HandOverTest, EnteringARunningDungeonIsReported) {
    testsupport::CCapturedLog log;
    Begin("    set $gStep, 3\n    yield\n    enter_dungeon \"x\"");
    // Fills the dungeon slot while the script is held at its yield, so enter_dungeon then finds it
    // occupied. It must report this and let the script go on, without marking a dungeon active in
    // the save data.
    StartFakePart(&adventure->dungeonTask, adventure->adventureTask, -1);
    EXPECT_EQ(2, FramesToNext());
    EXPECT_TRUE(log.Contains(u"ダンジョンは既に起動しています。"));
    EXPECT_EQ(0, adventure->saveData.dungeonActive);
}

TEST_F(HandOverTest, TheDungeonsRequests) {
    Begin("    enter_dungeon \"back\"\nback:");
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitDungeon));
    CTaskInfo* dungeon = adventure->dungeonTask;
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestBlockAutoAdvance));
    EXPECT_TRUE(adventure->autoAdvanceBlocked);
    // Set directly, so that the query has something to report: it answers 1 while halted and 0
    // once the resume request has cleared the flag.
    adventure->scriptHalted = true;
    EXPECT_EQ(1, SendRequest(dungeon, DungeonRequestIsHalted));
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestResume));
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestIsHalted));
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestCreateWindows));
    EXPECT_NE(nullptr, adventure->messageWindowTask[0]);
    EXPECT_NE(nullptr, adventure->waitIconTask);
    EXPECT_NE(nullptr, adventure->systemTrayTask);
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestClearText));
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestKillWindows));
    EXPECT_EQ(nullptr, adventure->messageWindowTask[0]);
    EXPECT_EQ(nullptr, adventure->waitIconTask);
    EXPECT_EQ(nullptr, adventure->systemTrayTask);
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestReleaseTextures));
    EXPECT_TRUE(adventure->texturesReleased);
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestRestoreTextures));
    EXPECT_FALSE(adventure->texturesReleased);
    // The fake's scene methods only return 0, so the change in texturesReleased comes from the
    // adventure's own handling. Each release is paired with a restore, which leaves the flag false
    // for the next pair.
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestReleaseScene));
    EXPECT_TRUE(adventure->texturesReleased);
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestRestoreScene));
    EXPECT_FALSE(adventure->texturesReleased);
    EXPECT_EQ(0, SendRequest(dungeon, 13));
    // From here on the requests replace the adventure's move procedure. No frame runs in between,
    // so each new state can be read before it acts: the load waits to be applied, the return goes
    // back to WaitDungeon, and the end comes last.
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestLoadSlot, 4));
    EXPECT_EQ(4u, adventure->saveWindowRequest.slot);
    EXPECT_EQ(AdvPart::CTWork_Adventure::ApplySaveScreenResult, State());
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestReturn));
    EXPECT_EQ(AdvPart::CTWork_Adventure::WaitDungeon, State());
    EXPECT_EQ(0, SendRequest(dungeon, DungeonRequestEnd));
    EXPECT_EQ(AdvPart::CTWork_Adventure::EndAdventure, State());
}

TEST_F(HandOverTest, TheFieldMapAndItsRequests) {
    testsupport::CCapturedLog log;
    Begin("    set $gStep, 3\n    yield");
    // With no field map running, setting a continuation fails.
    EXPECT_EQ(MakeHr(0x8000000Au), adventure->SetFieldMapContinuation(nullptr, u"x"));

    Begin("    enter_field_map\n    return_to_field_map \"picked\"\n    set $gStep, 9\npicked:");
    EXPECT_EQ(1, adventure->saveData.fieldMapActive);
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::FieldMapStarting));
    // The script waits for the field map's thumbnail.
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(0, parts.shown);
    parts.thumbnailReady = true;
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitFieldMap));
    // Reaching WaitFieldMap is not enough; one more frame is run before the map is expected to
    // have been shown once.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(1, parts.shown);
    CTaskInfo* map = adventure->fieldMapTask;
    ASSERT_NE(nullptr, map);

    EXPECT_EQ(0, SendRequest(map, FieldMapRequestReleaseTextures));
    EXPECT_TRUE(adventure->texturesReleased);
    EXPECT_EQ(0, SendRequest(map, FieldMapRequestRestoreTextures));
    EXPECT_FALSE(adventure->texturesReleased);
    EXPECT_EQ(0, SendRequest(map, 6));
    // The place picked: the title (cut to 36) and the label the script goes on at.
    const std::u16string title = u"0123456789012345678901234567890123456789";
    // Uses the same message as SendRequest but a longer record, which adds the text, reply and
    // extra strings to child, code and value.
    TaskChildTextResult pick;
    pick.child = map;
    pick.code = FieldMapRequestContinue;
    pick.value = 0;
    pick.text = title.c_str();
    pick.reply = u"";
    pick.extra = u"picked";
    EXPECT_EQ(
        0, map->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&pick)));
    // Room for the 36 characters kept from the 40-character title plus the terminator. The kept
    // part ends in "012345".
    WCHAR stored[40] = {};
    adventure->sceneParam->GetSaveTitle(stored);
    EXPECT_EQ(title.substr(0, 36), std::u16string(stored));
    // Picking a place only stores where to go on. The script stays paused until the map's task has
    // stopped, which the next lines bring about.
    EXPECT_TRUE(adventure->scenarioTask->HasFlag(TASKFLAG_PAUSE));
    map->Stop();
    EXPECT_EQ(1, FramesToNext());
    EXPECT_EQ(0, adventure->saveData.fieldMapActive);
    EXPECT_NE(nullptr, adventure->messageWindowTask[0]);

    Begin("    enter_field_map");
    parts.thumbnailReady = true;
    ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitFieldMap));
    EXPECT_EQ(0, SendRequest(adventure->fieldMapTask, FieldMapRequestLoadSlot, 3));
    EXPECT_EQ(AdvPart::CTWork_Adventure::ApplySaveScreenResult, State());
    EXPECT_EQ(0, SendRequest(adventure->fieldMapTask, FieldMapRequestEnd));
    EXPECT_EQ(AdvPart::CTWork_Adventure::EndAdventure, State());
}

// Runs one battle line per case and checks the value left in rv, the number of battles started and
// the music passed to them. Only the "BOSS Wolf" row expects music 14; the other rows that fight
// expect 13.
TEST_F(HandOverTest, BattlesAnswerThroughRv) {
    struct SCase {
        const char* line;
        // What the fake battle writes as its result. The "Empty" row sets 2 but expects rv 0,
        // which shows that the answer does not come from a battle there.
        INT32 battleResult;
        INT32 rv;
        int battles;
        INT32 music;
        const char16_t* report;
    };
    const SCase kCases[] = {
        {"battle \"Wolves\", \"fb01_01\", 0, 1, 0, 0", 0, 0, 1, 13, nullptr},
        {"battle \"Wolves\", \"fb01_01\", 1, 0, 0, 0", 1, 1, 1, 13, nullptr},
        {"battle_ex \"Wolves\", \"fb01_01\", 2, 0, 0, 1, 5", 2, 2, 1, 13, nullptr},
        {"battle \"BOSS Wolf\", \"fb01_01\", 0, 0, 0, 0", 0, 0, 1, 14, nullptr},
        {"battle \"Wolves\", \"fb01_01\", 5, 0, 0, 0", 1, 1, 1, 13, u"モード指定 5 は不正です。"},
        {"battle \"Empty\", \"fb01_01\", 0, 0, 0, 0", 2, 0, 0, 0, u"戦闘をスルーします。"},
    };
    for (const SCase& c : kCases) {
        testsupport::CCapturedLog log;
        // Reset for each case, since parts is shared by the whole table; "Empty" expects both to
        // be still 0 afterwards.
        parts.battles = 0;
        parts.music = 0;
        parts.battleResult = c.battleResult;
        Begin(std::string("    ") + c.line);
        for (int i = 0; i < 12 && Step() != 2; ++i) {
            ASSERT_TRUE(Frame());
        }
        EXPECT_EQ(2, Step()) << c.line;
        EXPECT_EQ(c.rv, Rv()) << c.line;
        EXPECT_EQ(c.battles, parts.battles) << c.line;
        EXPECT_EQ(c.music, parts.music) << c.line;
        if (c.report != nullptr) {
            EXPECT_TRUE(log.Contains(c.report)) << c.line;
        }
        // However the battle went, fought or skipped, the hand-over must be finished and the
        // message window back.
        EXPECT_FALSE(adventure->handOverPending) << c.line;
        EXPECT_NE(nullptr, adventure->messageWindowTask[0]) << c.line;
    }
    // A type out of range fights as type 0.
    parts.battleResult = 0;
    {
        testsupport::CExpectedErrors outOfRange;
        Begin("    battle \"Wolves\", \"fb01_01\", 5, 0, 0, 0");
        // Read straight after Begin, before a further frame: the 5 from the script has already
        // been replaced by 0 when the parameters are filled in.
        EXPECT_EQ(0, adventure->battleParam.type);
    }
    // A party that is not there: reported, and the script goes on in the same frame.
    testsupport::CCapturedLog log;
    Begin("    battle \"Nobody\", \"fb01_01\", 0, 0, 0, 0");
    EXPECT_EQ(0, FramesToNext());
    EXPECT_EQ(-7, Rv());
    EXPECT_TRUE(log.Contains(u"敵パーティ \"Nobody\" は存在していません。"));
}

TEST_F(HandOverTest, TrainingAndSelectScreens) {
    Begin("    training 0");
    // Partner 0 is refused without waiting a frame, and rv gets -7, the same value as for a battle
    // against an unknown party.
    EXPECT_EQ(0, FramesToNext());
    EXPECT_EQ(-7, Rv());

    Begin("    training 2");
    EXPECT_EQ(2, parts.trainingPartner);
    EXPECT_GE(FramesToNext(), 3); // while the scene runs
    EXPECT_EQ(0, Rv());

    // Kind 0 keeps the message window, wait icon and tray while its screen shows; kind 1 removes
    // them. Both must have them again afterwards and return the 7 that StartSelect provides.
    for (int kind : {0, 1}) {
        Begin("    select_screen " + std::to_string(kind));
        ASSERT_NE(nullptr, adventure->selectScreenTask);
        // The heroine select takes the windows away while it shows.
        EXPECT_EQ(kind == 0, adventure->messageWindowTask[0] != nullptr) << kind;
        EXPECT_EQ(kind == 0, adventure->waitIconTask != nullptr) << kind;
        EXPECT_EQ(kind == 0, adventure->systemTrayTask != nullptr) << kind;
        EXPECT_GE(FramesToNext(), 3) << kind;
        EXPECT_EQ(7, Rv()) << kind;
        EXPECT_NE(nullptr, adventure->messageWindowTask[0]) << kind;
        EXPECT_NE(nullptr, adventure->waitIconTask) << kind;
        EXPECT_NE(nullptr, adventure->systemTrayTask) << kind;
    }
    // The select screen's own requests.
    Begin("    select_screen 0");
    EXPECT_EQ(0, SendRequest(adventure->selectScreenTask, SelectScreenRequestLoadSlot, 2));
    EXPECT_EQ(AdvPart::CTWork_Adventure::ApplySaveScreenResult, State());
}

// Both commands are doubled so that opening an open theater and closing a closed one are covered
// too. Neither repeat may hold up the script, and the slot must be null at the end.
TEST_F(HandOverTest, TheTheaterOpensAndCloses) {
    Begin("    theater_open\n    theater_open\n    set $gStep, 3\n    yield\n    theater_close\n"
          "    theater_close");
    for (int i = 0; i < 4 && Step() != 3; ++i) {
        ASSERT_TRUE(Frame());
    }
    ASSERT_EQ(3, Step());
    ASSERT_NE(nullptr, adventure->theaterTask);
    EXPECT_TRUE(IsTaskActive(adventure->theaterTask));
    EXPECT_GE(FramesToNext(), 1);
    EXPECT_EQ(2, Step());
    EXPECT_EQ(nullptr, adventure->theaterTask);
}

// The field map and heroine select take the scene away while they show; it comes back when they
// hand back, also after a save made meanwhile (the field map's auto-save before its hand-back).
// The training screens leave it where it is.
TEST_F(HandOverTest, TheSceneComesBackAfterTheSideScreens) {
    // Looks object 1, created by bg_color, up anew on each call, because the object is removed and
    // created again while the pointer would go stale.
    const auto background = [] { return AdvObject::g_AdvObjectManager.FindObject(1); };
    const char* const screens[] = {"enter_field_map\n    return_to_field_map \"picked\"\n"
                                   "    set $gStep, 9\npicked:",
                                   "training 2", "select_screen 0", "select_screen 1"};
    for (const char* screen : screens) {
        SCOPED_TRACE(screen);
        parts.thumbnailReady = true;
        Begin(std::string("    bg_color 1, 1, 0, 0xFF\n    yield\n    ") + screen);
        ASSERT_NE(nullptr, background());
        ASSERT_TRUE(Frame()); // the screen starts
        // The branch follows the adventure's state instead of the script text: an active field map
        // first, then a select screen without a message window, which is the heroine select.
        // "training 2" and "select_screen 0" match neither and go straight to the final checks.
        if (adventure->saveData.fieldMapActive != 0) {
            ASSERT_NO_FATAL_FAILURE(FramesUntil(AdvPart::CTWork_Adventure::WaitFieldMap));
            EXPECT_EQ(nullptr, background());
            // Prepares a save while the background is gone. The save must succeed and must not
            // replace the remembered scene with the empty one, or the last check would find no
            // background.
            EXPECT_EQ(S_OK, adventure->adventureTask->SendMessage(TASKMSG_PREPARE_SAVE, 0));
            CTaskInfo* map = adventure->fieldMapTask;
            ASSERT_NE(nullptr, map);
            TaskChildTextResult pick;
            pick.child = map;
            pick.code = FieldMapRequestContinue;
            pick.value = 0;
            pick.text = u"";
            pick.reply = u"";
            pick.extra = u"picked";
            EXPECT_EQ(0, map->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                                  reinterpret_cast<TaskMsgParam>(&pick)));
            // Stopped only after the pick has been answered, so the label "picked" is already
            // stored when the adventure takes over again.
            map->Stop();
        } else if (adventure->selectScreenTask != nullptr &&
                   adventure->messageWindowTask[0] == nullptr) {
            EXPECT_EQ(nullptr, background()); // heroine select
            EXPECT_EQ(S_OK, adventure->adventureTask->SendMessage(TASKMSG_PREPARE_SAVE, 0));
        }
        ASSERT_GE(FramesToNext(), 1);
        EXPECT_EQ(AdvPart::CTWork_Adventure::Running, State());
        EXPECT_NE(nullptr, background());
    }
}

} // namespace
