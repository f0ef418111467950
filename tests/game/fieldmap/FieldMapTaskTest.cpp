/*
 * Drives the field map task frame by frame against a folder of generated data files and checks its
 * markers, states, saved texts and the results it posts to its parent. SetUp builds the files,
 * registers the save data and creates a parent task whose message procedure copies child results
 * into the fixture's list. A test adds events first and opens the map afterwards, because the
 * markers are judged right after the start. It then sends keys or pointer positions and reads the
 * work's state and the result list. The last test calls the text and picture functions directly,
 * without a map.
 */
#include "game/fieldmap/FieldMapTask.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/ErrorReport.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/fieldmap/DgShortCut/DgShortCut.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Random.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/rpgpack/FieldMapPack.h"
#include "tools/wndkit/WndKit.h"
#include "tests/support/StrictRun.h"

namespace {

using dialogtest::Key;
constexpr DWORD kMenu = 0x200;
constexpr DWORD kSave = 0x100000;
// This log line stands for "an auto save was tried". Saving fails in this fixture, so the message
// appears exactly when the map attempts it.
constexpr char16_t kAutoSaveFailed[] = u"オートセーブできませんでした。";

// Eleven places; "shore" is an alias of "beach".
constexpr const char* kMap = R"(
Place "beach" { Position 40 100; }
Place "cave" { Position 40 200; }
Place "hill" { Position 40 300; }
Place "lake" { Position 320 100; }
Place "hidden" { Position 320 200; }
Place "empty" { Position 320 300; }
Place "再探索" { Position 500 400; }
Place "f1" { Position 600 100; }
Place "f2" { Position 600 200; }
Place "f3" { Position 600 300; }
Place "f4" { Position 600 400; }
Alias "shore" { Place "beach"; }
)";

// An owned copy of one child result, readable after the message has been handled. The three
// strings stay empty unless the code is FieldMapRequestContinue.
struct SResult {
    DWORD code;
    DWORD value;
    std::u16string heading, file, label;
};

// The message procedure is a plain function without access to the fixture, so SetUp points this at
// the running test's list. It must be set while the parent can still receive a result.
std::vector<SResult>* s_Results = nullptr;

// Keeps results in order of arrival and passes other messages to the default procedure, so the
// parent otherwise behaves like a normal task.
INT32 ParentProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT) {
        return DefaultTaskMessageProc(task, message, param);
    }
    const auto* r = reinterpret_cast<const TaskChildTextResult*>(param);
    SResult copy{r->code, r->value, u"", u"", u""};
    // The text fields are read for this code alone; with other codes just the code and value are
    // taken.
    if (r->code == FieldMapRequestContinue) {
        copy.heading = r->text;
        copy.file = r->reply;
        copy.label = r->extra;
    }
    s_Results->push_back(copy);
    return 0;
}

// The label goes into both the heading and the scenario label, so a test can recognise an event by
// either. Fields not set here stay zero, and events share id 1 unless a test passes another.
FieldMapEventRecord Event(const char16_t* place, const char16_t* label, DWORD id = 1) {
    FieldMapEventRecord e{};
    e.id = id;
    CopyFieldMapText(e.place, place);
    CopyFieldMapText(e.heading, label);
    CopyFieldMapText(e.scenarioFile, u"main2");
    CopyFieldMapText(e.scenarioLabel, label);
    return e;
}

// A menu that is over as soon as it is opened: it starts no task and writes the preset code and
// value straight into the caller's result. Tests change those two fields between openings to play
// different endings.
class FakeMenu final : public IGameMenu {
public:
    HRESULT Open(CTaskInfo**, CTaskInfo*, GameMenuOpenParam* param) override {
        ++opened;
        functions = param->functions;
        param->result->code = code;
        param->result->value = value;
        return S_OK;
    }
    int opened = 0;
    DWORD functions = 0;
    DWORD code = GAMEMENU_CLOSED;
    UINT_PTR value = 0;
};

class FieldMapTaskTest : public dialogtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Set before the parent task exists, so its message procedure never meets a null list.
        s_Results = &results;
        for (const char* name : {"fm", "gd"}) {
            std::filesystem::create_directories(folder / name);
        }
        std::string guide, guideError;
        ASSERT_TRUE(wndkit::BuildControlGuidePng(&guide, &guideError)) << guideError;
        // The guide picture has to be on disk before the load that follows.
        Put("gd", "ControlGuide.png", guide);
        ASSERT_EQ(g_UserControlGuide.Load(), S_OK);
        for (const char* name : {"MapCommon.kav", "MapBg.kav", "MapTitle.kav"}) {
            Put("fm", name, Kav(name));
        }
        for (const char* name : {"DgShortCut.kav", "DgShortCutDiff.kav"}) {
            Put("gd", name, Kav(name));
        }
        std::string bytes, error;
        ASSERT_TRUE(rpgpack::BuildFieldMap(kMap, "testmap", false, &bytes, &error)) << error;
        Put("fm", "testmap.dtax", bytes);
        // TearDown does not release the global variables, so a later test in the same process
        // finds them and must not create them again.
        if (g_GlobalVariables.GetValues() == nullptr) {
            ASSERT_EQ(CreateGlobalScenarioVariables(64), S_OK);
        }
        g_LocalVariableNames.Clear();
        ASSERT_EQ(g_LocalVariableNames.Add(u"nChapter", 1), S_OK);
        ASSERT_EQ(g_LocalVariableNames.Add(u"nMapRoute", 2), S_OK);
        ASSERT_EQ(g_LocalVariableNames.Add(u"nDungeonPlace", 3), S_OK);
        ASSERT_EQ(RegisterLocalSaveData(&g_LiveSaveData), S_OK);
        Data().Reset();
        // The map name goes in before the definition is loaded: the load takes no name and uses
        // the one in the save data.
        ASSERT_EQ(S_OK, Data().SetMapName(u"testmap"));
        ASSERT_EQ(S_OK, LoadFieldMapDefinition(&g_FieldMapDefData));
        m_Parent = CreateTask(SRCLOC, &NewSlot(), u"Parent");
        m_Parent->SetMoveProc(IdleTaskProc, nullptr);
        m_Parent->SetWorkReleaseProc(DetachTaskWorkProc);
        m_Parent->SetMessageProc(ParentProc);
        ASSERT_TRUE(AddTask(nullptr, m_Parent, 0));
    }
    void TearDown() override {
        // A test's FakeMenu is a local that has already been destroyed here, so the pointer to it
        // is dropped before anything else runs.
        SetGameMenu(nullptr);
        Data().Reset();
        g_FieldMapDefData.Reset();
        ReleaseLocalSaveData();
        g_LocalVariableNames.Clear();
        s_Results = nullptr;
        g_UserControlGuide.Release();
        DialogTest::TearDown();
    }
    static std::string Kav(const char* name) {
        std::string kav, error;
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(wndkit::BuildFieldMapKav(name, &kav, &error)) << error;
        return kav;
    }
    void Put(const char* arc, const char* name, const std::string& bytes) {
        // The temporary stream closes at the end of the statement, so the file is complete when
        // the next load reads it. Binary mode keeps the bytes unchanged.
        std::ofstream(folder / arc / name, std::ios::binary) << bytes;
    }
    static CFieldMapSaveData& Data() { return *GetCurrentFieldMapSaveData(); }
    static void SetVariable(const char16_t* name, INT32 value) {
        // A name without a variable is passed over quietly, so a misspelt name shows only in a
        // later expectation.
        if (INT32* v = GetScenarioVariablePtr(name)) {
            *v = value;
        }
    }
    // A failed ASSERT in a helper leaves the helper, not the test that called it.
    void Add(const FieldMapEventRecord& e) { ASSERT_EQ(S_OK, Data().AddEvent(&e)); }
    void AddFallback(const FieldMapEventRecord& e) { ASSERT_EQ(S_OK, Data().AddFallbackEvent(&e)); }

    // Starts the map and runs it until the player may choose.
    void Open(DWORD options = FIELDMAP_OPTION_NO_SAVE) {
        ASSERT_EQ(S_OK, StartFieldMap(&m_Map, m_Parent, &m_Flag, options));
        // The thumbnail has to be ready before the map is shown. The wait ends after 60 frames, so
        // a stuck load fails the check below instead of hanging the run.
        for (int i = 0; i < 60 && !IsFieldMapThumbnailReady(m_Map); ++i) {
            Idle(1);
        }
        ASSERT_TRUE(IsFieldMapThumbnailReady(m_Map));
        ASSERT_EQ(S_OK, ShowFieldMap(m_Map, TRUE));
        Idle(2);
        // State 14 is where the map waits for the player's choice; the other tests use the same
        // number to see that it has come back.
        ASSERT_EQ(14u, Work()->GetState());
    }
    CTWrok_FieldMap* Work() {
        CTWrok_FieldMap* work = nullptr;
        // On failure this records the error and still returns null, while callers use the result
        // without a check.
        EXPECT_EQ(S_OK, GetFieldMapWork(m_Map, &work));
        return work;
    }
    std::vector<DWORD> Codes() const {
        std::vector<DWORD> codes;
        for (const SResult& r : results) {
            codes.push_back(r.code);
        }
        return codes;
    }
    // Frames until the map has stopped (at most limit); a stopped map may leave the tree.
    void RunToEnd(int limit = 80) {
        // The null test comes first because Work() needs a map to ask. Reaching the limit is not
        // reported here, so callers check the outcome themselves.
        for (int i = 0; i < limit && m_Map != nullptr && Work()->GetState() != 0; ++i) {
            Idle(1);
        }
    }
    void CheckGolden(const char* name) {
        const std::vector<std::uint32_t> frame = BackBuffer();
        const std::filesystem::path out = OutputFolder("fieldmap") / (std::string(name) + ".png");
        // The picture is written before the comparison, so a mismatch leaves the actual frame in
        // the output folder.
        ASSERT_TRUE(WritePicture(out, frame));
        goldentest::ExpectGolden(frame, out,
                                 std::filesystem::path(MIRABU_SOURCE_DIR) / "tests/game/fieldmap",
                                 name, 4, 0.005);
    }

    std::vector<SResult> results;
    CTaskInfo* m_Parent = nullptr;
    CTaskInfo* m_Map = nullptr;
    BYTE m_Flag = 0;
};

// Places are numbered in the order of kMap: beach 0, cave 1, hill 2, lake 3, hidden 4. The events
// cover too many on one place, an alias, an own event with a fallback, a fallback alone, a place
// switched off and an unknown place.
TEST_F(FieldMapTaskTest, MarkersOnlyForShownPlacesWithEvents) {
    for (int i = 0; i < 10; ++i) {
        Add(Event(u"cave", u"c"));
    }
    Add(Event(u"shore", u"via alias"));
    AddFallback(Event(u"beach", u"beach fallback"));
    Add(Event(u"hill", u"own"));
    AddFallback(Event(u"hill", u"hill fallback"));
    AddFallback(Event(u"lake", u"lake fallback"));
    Add(Event(u"hidden", u"never"));
    Add(Event(u"nowhere", u"lost"));
    ASSERT_EQ(S_OK, Data().SetPlaceShown(u"hidden", 0));
    // Capturing starts before Open because the unknown place is reported while the map starts.
    testsupport::CCapturedLog log;
    Open();
    CTWrok_FieldMap* work = Work();
    EXPECT_TRUE(log.Contains(u"イベント \"lost\" で指定されている場所 \"nowhere\" はマップ "
                             u"\"testmap\" に存在していません。"));
    // At most nine events a place.
    EXPECT_EQ(9u, work->GetPlaceEvents(1).size());
    // An alias event does not hide the place's fallback; an own event does.
    ASSERT_EQ(2u, work->GetPlaceEvents(0).size());
    EXPECT_EQ(std::u16string(u"beach fallback"), work->GetPlaceEvents(0)[1]->event->heading);
    ASSERT_EQ(1u, work->GetPlaceEvents(2).size());
    EXPECT_EQ(std::u16string(u"own"), work->GetPlaceEvents(2)[0]->event->heading);
    EXPECT_EQ(1u, work->GetPlaceEvents(3).size());
    const bool markers[] = {true,  true,  true,  true,  false, false,
                            false, false, false, false, false};
    // Places 0 to 3 have events and are shown. Hidden has an event but is switched off, and the
    // places after it have none, so they get no marker.
    for (DWORD i = 0; i < std::size(markers); ++i) {
        EXPECT_EQ(markers[i], work->GetMarker(i).item != nullptr) << i;
    }
    // Up and down wrap around the markers in place order.
    EXPECT_EQ(3u, work->GetMarker(0).item->GetDesc().navUp);
    EXPECT_EQ(0u, work->GetMarker(3).item->GetDesc().navDown);
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapTaskTest, MoreThanTwentyShownEventsStartWithTwenty) {
    const char16_t* places[] = {u"beach", u"cave", u"hill", u"lake"};
    // 25 events over four places give beach seven and the others six each. That stays below the
    // limit of nine a place, so the total of twenty is what cuts the list.
    for (int i = 0; i < 25; ++i) {
        Add(Event(places[i % 4], u"e"));
    }
    {
        // Each event past the twentieth is logged.
        testsupport::CExpectedErrors pastTwenty;
        Open();
    }
    EXPECT_EQ(20u, Work()->GetShownEvents().size());
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapTaskTest, FocusEntersAtTheFirstOrLastMarker) {
    // Only places 1 and 3 get markers, so entry from either end has to skip places without one.
    Add(Event(u"cave", u"a"));
    Add(Event(u"lake", u"b"));
    Open();
    CTWrok_FieldMap* work = Work();
    EXPECT_EQ(work->GetMarker(1).item, work->FindEntryMarker(false));
    EXPECT_EQ(work->GetMarker(3).item, work->FindEntryMarker(true));
    // Keys: the first marker took the focus on entering the choice.
    EXPECT_EQ(work->GetMarker(1).item, router.GetFocusItem());
    EXPECT_EQ(std::u16string(u"行動内容を選択してください。"), work->GetHelpText());
    // A disabled marker cannot be entered: the search from the end passes marker 3 and arrives at
    // marker 1.
    work->GetMarker(3).item->Enable(false);
    EXPECT_EQ(work->GetMarker(1).item, work->FindEntryMarker(true));
}

// The save needs both conditions: the options must allow it and the place's own switch must be on.
// Whether or not it happens, and even when it fails, the event still goes back to the parent.
TEST_F(FieldMapTaskTest, AChoiceAutoSavesThenHandsTheFirstEventBack) {
    const struct {
        DWORD options;
        bool autoSaveSwitch;
        bool saves;
    } cases[] = {
        {0, true, true},
        {0, false, false},
        {FIELDMAP_OPTION_NO_SAVE, true, false},
    };
    for (const auto& c : cases) {
        // The trace number separates the cases: the first gives 1 and the second 0, as their
        // options are zero, and the third adds twice the option value.
        SCOPED_TRACE(c.options * 2 + c.autoSaveSwitch);
        // The three cases share one fixture, so results and events of the previous case are
        // removed first.
        results.clear();
        Data().ClearEvents();
        Add(Event(u"lake", u"first"));
        Add(Event(u"lake", u"second"));
        ASSERT_EQ(S_OK, Data().SetPlaceAutoSave(u"lake", c.autoSaveSwitch ? 1 : 0));
        Open(c.options);
        // Created after Open, so just messages from the key presses and the choice are counted.
        testsupport::CCapturedLog log;
        // The save key does nothing while saving is forbidden.
        if ((c.options & FIELDMAP_OPTION_NO_SAVE) != 0) {
            Step(Key(kSave));
            EXPECT_EQ(14u, Work()->GetState());
        }
        Step(Key(dialogtest::kDecide));
        RunToEnd();
        EXPECT_EQ(c.saves, log.Contains(kAutoSaveFailed));
        ASSERT_EQ(1u, results.size());
        EXPECT_EQ(FieldMapRequestContinue, results[0].code);
        EXPECT_EQ(std::u16string(u"first"), results[0].heading);
        EXPECT_EQ(std::u16string(u"main2"), results[0].file);
        EXPECT_EQ(std::u16string(u"first"), results[0].label);
        // Both events stood on the chosen place, but one was handed back. The save data is emptied
        // all the same, so "second" is not kept for a later map.
        EXPECT_EQ(0u, Data().GetEventCount());
        // The stopped map leaves the tree.
        Idle(1);
        EXPECT_TRUE(m_Map == nullptr || !m_Map->IsActive());
        if (m_Map != nullptr) {
            // A map still in the tree is killed here and given a frame to go, so the next case
            // starts without it.
            KillTask(m_Map);
            Idle(1);
        }
    }
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapTaskTest, TheGameMenuReportsAroundItself) {
    FakeMenu menu;
    SetGameMenu(&menu);
    Add(Event(u"lake", u"x"));
    Open(0);
    // Frames: the key, pacing, the menu, its end, back to choosing.
    Step(Key(kMenu));
    Idle(4);
    EXPECT_EQ(1, menu.opened);
    EXPECT_EQ(0x103u, menu.functions);
    // Codes 4 and 5 enclose the menu's run. A menu that merely closes adds no further result, and
    // the map returns to state 14.
    EXPECT_EQ((std::vector<DWORD>{4, 5}), Codes());
    EXPECT_EQ(14u, Work()->GetState());

    results.clear();
    menu.code = GAMEMENU_LOAD_SLOT;
    menu.value = 7;
    Step(Key(dialogtest::kRightClick));
    Idle(4);
    // A chosen slot adds code 1 after the pair, with the slot number 7 as its value. The map then
    // stops in state 0 instead of returning to the choice.
    EXPECT_EQ((std::vector<DWORD>{4, 5, 1}), Codes());
    EXPECT_EQ(7u, results.back().value);
    EXPECT_EQ(0u, Work()->GetState());
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapTaskTest, TheReexplorePlaceOpensTheShortCut) {
    Add(Event(u"再探索", u"dungeon"));
    SetVariable(u"nChapter", 3);
    SetVariable(u"nMapRoute", 5);
    Open();
    // The route variable holds 5, which is normalized to 1, the same value NormalizeFieldMapRoute
    // gives in the last test.
    EXPECT_EQ(1, Work()->GetRoute());
    Step(Key(dialogtest::kDecide));
    Idle(30); // the screen slides in
    // State 28 holds while the short cut screen takes the input.
    EXPECT_EQ(28u, Work()->GetState());
    Step({0, 0, 0, 400, 300});
    EXPECT_EQ(std::u16string(u"ジャングルから再探索を始めます。"), Work()->GetHelpText());
    // Cancel: back to choosing; the place's marker takes the keyboard focus again and shows
    // its help.
    Step(Key(dialogtest::kCancel));
    Idle(30);
    EXPECT_EQ(14u, Work()->GetState());
    EXPECT_EQ(Work()->GetMarker(6).item, router.GetFocusItem());
    EXPECT_EQ(std::u16string(u"１行動使用して、攻略済みのダンジョンを再探索します。"),
              Work()->GetHelpText());
    EXPECT_TRUE(results.empty());
    // The third place: dungeon place 3 goes to "nDungeonPlace" and the event goes back.
    Step(Key(dialogtest::kDecide));
    Idle(30);
    Step({0, 0, 0, 620, 305});
    Step(Key(dialogtest::kDecide));
    RunToEnd(120);
    // The default of -1 differs from the dungeon place, so a missing variable cannot pass as 3.
    EXPECT_EQ(3, GetScenarioVariableValue(u"nDungeonPlace", -1));
    ASSERT_EQ(1u, results.size());
    EXPECT_EQ(std::u16string(u"dungeon"), results[0].label);
    EXPECT_FALSE(HasExitError());
}

TEST_F(FieldMapTaskTest, AMapShowsItsMarkersAndDateLine) {
    Add(Event(u"beach", u"a"));
    Add(Event(u"lake", u"b"));
    // The time of day is left as Reset set it. With day 12 and mode 1 the title must read "12日目
    // 昼", built from the same pieces as the date lines in the last test.
    Data().day = 12;
    Data().dateMode = 1;
    CopyFieldMapText(Data().dateLineName, u"Aoi");
    mirabu::CrtSrand(1); // the frame picture is chosen at random
    Open();
    EXPECT_EQ(std::u16string(u"Aoi 12日目 昼"),
              GetLivePrivateData()->sceneParams.GetMainRecord()->GetSaveTitle());
    Idle(1);
    CheckGolden("field_map");
}

// The demo's map: its scene loads its textures as worker jobs before the map shows.
TEST_F(FieldMapTaskTest, TheDemoMapLoadsItsSceneAndBackground) {
    // Links the built archive into the test's data folder, since SetUp generates "testmap" alone.
    // The test therefore depends on the build's Data folder.
    std::filesystem::create_symlink(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "fm.arc",
                                    folder / "fm.arc");
    // Drops "testmap" from SetUp; the new name takes effect when the definition is loaded again.
    Data().Reset();
    ASSERT_EQ(S_OK, Data().SetMapName(u"field"));
    ASSERT_EQ(S_OK, LoadFieldMapDefinition(&g_FieldMapDefData));
    ASSERT_EQ(std::u16string(u"field.vgs"), g_FieldMapDefData.GetSceneFile());
    Add(Event(u"海岸", u"story"));
    // The bloom's work textures, which the game makes at its start.
    ASSERT_EQ(S_OK, g_BloomTexture1.CreateTexture());
    ASSERT_EQ(S_OK, g_BloomTexture2.CreateTexture());
    // The worker must run before the map starts, as the scene hands its textures over as jobs.
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    ASSERT_EQ(S_OK, StartFieldMap(&m_Map, m_Parent, &m_Flag, FIELDMAP_OPTION_NO_SAVE));
    for (int i = 0; i < 3 && Work()->GetState() == 1; ++i) {
        Idle(1);
    }
    ASSERT_EQ(2u, Work()->GetState());
    CVGSKVTextureList* textures = Work()->GetScene()->GetTextureList();
    for (const char16_t* name : {u"rock.png", u"ghost.png"}) {
        CVGSKVTexture* texture = textures->Find(name);
        ASSERT_NE(nullptr, texture);
        // Frames here can pass faster than the worker finishes, so the jobs are awaited directly
        // instead of by counting frames. An invalid id means there is no job to wait for.
        if (texture->GetJobId() != THREADJOB_INVALID_ID) {
            EXPECT_EQ(S_OK, WaitThreadJob(texture->GetJobId()));
        }
    }
    for (int i = 0; i < 60 && !IsFieldMapThumbnailReady(m_Map); ++i) {
        Idle(1);
    }
    // Stopped before the next ASSERT, which would otherwise leave the test with the thread still
    // running.
    g_Worker.Stop();
    ASSERT_TRUE(IsFieldMapThumbnailReady(m_Map));
    EXPECT_TRUE(Work()->IsSceneReady());
    EXPECT_NE(nullptr, Work()->GetMarker(2).item);
    EXPECT_EQ(nullptr, Work()->GetMarker(0).item);
    Idle(1);
    EXPECT_FALSE(HasExitError());
    // The map goes before the bloom textures are released, with one frame for the kill to take
    // effect.
    KillTask(m_Map);
    Idle(1);
    g_BloomTexture1.ReleaseTexture();
    g_BloomTexture2.ReleaseTexture();
}

TEST(FieldMapTextTest, DateLinesTitlesAndHelp) {
    const struct {
        DWORD mode;
        INT32 day, time;
        const char16_t* text;
    } lines[] = {
        {1, 3, 0, u"Aoi 3日目 昼"},
        {1, 3, 1, u"Aoi 3日目 夕方"},
        {2, 3, 1, u"Aoi 残り3宇宙日 午後"},
        {3, 4, 0, u"Aoi 残り4日 昼"},
        {0, 3, 1, u"Aoi"},
        {7, 3, 1, u"Aoi"},
        {1, 3, 2, u"Aoi 3日目 "},
    };
    // Modes 0 and 7 give the name alone. Time 2 has no word in mode 1, but the space before it
    // stays, so the text ends in a blank.
    for (const auto& l : lines) {
        WCHAR buffer[36];
        FormatFieldMapDateLine(buffer, 36, l.mode, l.day, l.time, u"Aoi");
        EXPECT_EQ(std::u16string(l.text), buffer);
    }
    const struct {
        INT32 chapter, route;
        DWORD picture;
    } titles[] = {{0, 3, 0}, {5, 2, 5}, {6, 0, 6}, {6, -1, 9}, {7, 5, 11}, {15, 3, 13}, {8, 2, 0}};
    // The route is normalized first: chapter 6 with route -1 counts as route 3 and gives picture
    // 9, while route 0 gives 6. Chapters 0 and 8 give picture 0.
    for (const auto& t : titles) {
        EXPECT_EQ(t.picture, GetFieldMapTitlePicture(t.chapter, t.route))
            << t.chapter << " " << t.route;
    }
    // Values outside the range go to different ends: -1 becomes 3 and 5 becomes 1.
    EXPECT_EQ(3, NormalizeFieldMapRoute(-1));
    EXPECT_EQ(1, NormalizeFieldMapRoute(5));
    EXPECT_EQ(std::u16string(u"集めた素材を使用して武器を作成します。"),
              GetFieldMapPlaceHelp(u"武器製造"));
    EXPECT_EQ(std::u16string(u"行動内容を選択してください。"), GetFieldMapPlaceHelp(u"beach"));
}

} // namespace
