/*
 * Runs the general script commands (flags, settings, vibration, dialogs, the save screen, click
 * waits and movies) and checks in which frame the script goes on, what they store and what they
 * log. Commands that wait keep their child task in the root thread's work. The tests take hold of
 * that task or of the interrupt root, replace its procedures with idle ones, write the player's
 * answer and stop it, after which the script must resume. Two more suites test the text helpers
 * behind the message boxes on their own.
 */
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasks/Movie.h"
#include "lib/user/MovieRender.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "tests/game/AdvPart/AdvCommandTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using advcommandtest::AdvCommandTest;

// Helpers that reach the dialog or interrupt task a command has opened and keep it from acting by
// itself.
class GenericCommandsTest : public AdvCommandTest {
protected:
    // The dialog the running command waits on, held still: the test answers for the player.
    CZuiWork_Dialog* HeldDialog() {
        // The thread's work has this type only while a command waits on a dialog. If it has not,
        // the test is marked as failed and null is returned for the caller to assert on.
        auto* wait = RootThread()->GetWorkAs<CZuiWork_Dialog>();
        if (wait == nullptr || wait->dialogTask == nullptr) {
            ADD_FAILURE() << "no dialog";
            return nullptr;
        }
        // With an idle move procedure and no drawing the dialog cannot take input or close, so it
        // ends only when the test stops it.
        wait->dialogTask->SetMoveProc(IdleTaskProc, nullptr);
        wait->dialogTask->SetDrawProc(nullptr, nullptr);
        return wait;
    }
    CTWork_MessageDialogVx* MessageWork() {
        // A missing dialog has already been reported there, so null is simply passed on.
        CZuiWork_Dialog* wait = HeldDialog();
        CTWork_MessageDialogVx* box = nullptr;
        if (wait != nullptr) {
            EXPECT_EQ(GetTaskWork(wait->dialogTask, &box), S_OK);
        }
        return box;
    }
    // The interrupt root that now runs over the game, held still: the test closes it.
    template <typename Work> Work* Interrupt(CTaskInfo** task) {
        *task = controller.GetRootTask();
        Work* work = nullptr;
        // While an interrupt runs, the controller's root is another task than the one the fixture
        // started with. If it is still the same, nothing was opened.
        if (*task == baseRoot || FAILED(GetTaskWork(*task, &work))) {
            ADD_FAILURE() << "no interrupt";
            return nullptr;
        }
        (*task)->SetMoveProc(IdleTaskProc, nullptr);
        (*task)->SetDrawProc(IdleTaskProc, nullptr);
        return work;
    }
};

// One table for the commands without a dialog. Each row starts its own script, counts the frames
// to the next command, looks for a log text if one is given and then checks the stored state.
TEST_F(GenericCommandsTest, CommandsThatEndAtOnceOrWait) {
    struct Case {
        const char* lines;
        int frames; // until the next command runs; -1: never
        // Text the log must contain; null if the row expects no particular report.
        const char16_t* report;
        // May be empty, for commands where only the frame count matters.
        std::function<void()> check;
    };
    // The flag rows stand at the edges of the ranges: scene 19 is the last one accepted, and song
    // flag 31 is the top bit, 0x80000000, while 32 is an error. Number 33 of the general flags
    // lands in the extra word as bit 1 (33 - 32), which gives the value 2, and header flag 35 sets
    // bit 3, the value 8.
    const Case cases[] = {
        {"scene_flag 19", 0, nullptr, [] { EXPECT_EQ(g_GlobalSaveRecord.sceneFlags, 1u << 19); }},
        {"scene_flag 20", 0, u"シーン番号が不正です。",
         [] { EXPECT_EQ(g_GlobalSaveRecord.sceneFlags, 0u); }},
        {"global_flag_b 0", 0, u"０以下の値は指定できません。",
         [] { EXPECT_EQ(g_GlobalSaveRecord.songFlags, 0u); }},
        {"global_flag_b -1", 0, u"０以下の値は指定できません。",
         [] { EXPECT_EQ(g_GlobalSaveRecord.songFlags, 0u); }},
        {"global_flag_b 31", 0, nullptr,
         [] { EXPECT_EQ(g_GlobalSaveRecord.songFlags, 0x80000000u); }},
        {"global_flag_b 32", 0, u"error", [] { EXPECT_EQ(g_GlobalSaveRecord.songFlags, 0u); }},
        {"global_flag 33", 0, nullptr, [] { EXPECT_EQ(g_GlobalSaveRecord.extraFlags, 2u); }},
        {"global_flag3 2\n get_global_flag3 $gOut, 2", 0, nullptr,
         [this] { EXPECT_EQ(*Global(2), 1); }},
        {"session_value 7\n get_session_value $gOut", 0, nullptr,
         [this] { EXPECT_EQ(*Global(2), 3); }},
        {"save_header_flag 35", 0, nullptr, [] { EXPECT_EQ(g_SessionHeader.flagBits & 8u, 8u); }},
        {"tray_button 4, 0", 0, u"0 ～ 3 の範囲",
         [this] {
             // Button 4 is outside 0 to 3, so the mask must equal that of newly made save data.
             const CAdvSaveData fresh;
             EXPECT_EQ(adventure->saveData.trayButtonMask, fresh.trayButtonMask);
         }},
        {"tray_button 1, 0", 0, nullptr,
         [this] { EXPECT_FALSE(adventure->saveData.IsTrayButtonEnabled(1)); }},
        {"get_setting 2", 0, u"設定番号が不正です。: val=2", [this] { EXPECT_EQ(Rv(), 0); }},
        {"get_setting 1", 0, nullptr, [this] { EXPECT_EQ(Rv(), 1); }},
        {"is_child_adventure", 0, nullptr, [this] { EXPECT_EQ(Rv(), 0); }},
        {"allow_dungeon_save", 0, nullptr,
         [this] { EXPECT_EQ(adventure->saveData.dungeonSaveAllowed, 1); }},
        {"scene_param_value 42", 0, nullptr,
         [this] { EXPECT_EQ(RootThread()->GetRecord()->GetScriptValue(), 42u); }},
        {"pad_vibration 1, 10, 500", 0, nullptr,
         [this] {
             // The type selects both the vibration slot and the motor in it. Speed 10, the top of
             // its range, gives this strength, and the duration is taken over as it is.
             EXPECT_EQ(adventure->padVibration[1].GetStrength(1), 59577);
             EXPECT_EQ(adventure->padVibration[1].GetDuration(1), 500);
             EXPECT_TRUE(g_PadVibManager.Contains(&adventure->padVibration[1]));
         }},
        {"pad_vibration 2, 11, 500", 0, u"速度は 0 ～ 10",
         [this] {
             // Both arguments are out of range, so neither motor may have been given a strength.
             EXPECT_EQ(adventure->padVibration[0].GetStrength(0), 0);
             EXPECT_EQ(adventure->padVibration[1].GetStrength(1), 0);
         }},
        {"return_from_child", 0, nullptr, nullptr},
        {"refresh_scene 0", 2, nullptr, nullptr},
        {"vibrate 0, 5, 4, 4\n refresh_scene 0", 2, nullptr,
         [this] {
             EXPECT_EQ(adventure->vibrateTask, nullptr); // the endless vibration ended with it
             EXPECT_EQ(adventure->saveData.vibrateActive, 0);
         }},
        {"end_adventure", -1, nullptr,
         [this] {
             // The adventure ends through its end state; then the ADV part ends.
             g_FrameElapsedMs = 16;
             // The end needs frame time to pass, so each frame counts as 16 ms here, for at most
             // 120 frames or 1.92 seconds. Afterwards the time is set back to 0, as the other rows
             // expect.
             for (int i = 0; i < 120 && part->GetWork() != nullptr; ++i) {
                 Frame();
             }
             g_FrameElapsedMs = 0;
             EXPECT_EQ(part->GetWork(), nullptr);
         }},
        {"halt_script", -1, nullptr, [this] { EXPECT_TRUE(adventure->scriptHalted); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The checks compare whole flag words, so a bit left over from the row before would make
        // them fail.
        ResetGlobalSave();
        g_SessionHeader.flagBits = 0;
        testsupport::CCapturedLog log;
        // Declares gOut as global 2, which the getter rows read back through Global(2).
        ASSERT_NO_FATAL_FAILURE(Begin(std::string(".var gOut 2\n ") + c.lines));
        EXPECT_EQ(FramesToNext(3), c.frames);
        if (c.report != nullptr) {
            EXPECT_TRUE(log.Contains(c.report));
        }
        if (c.check) {
            c.check();
        }
    }
    // The second report of the vibration command names the type.
    testsupport::CCapturedLog log;
    // A row holds a single report, so the same faulty command runs once more to check the message
    // about its other argument.
    ASSERT_NO_FATAL_FAILURE(Begin("pad_vibration 2, 11, 500"));
    EXPECT_TRUE(log.Contains(u"振動タイプの値は 0 ～ 1 の範囲"));
}

// With the global names cleared there is no variable to take the answer. That is logged, and the
// next command still runs in the same frame.
TEST_F(GenericCommandsTest, WithoutRvTheAnswersAreLoggedAndTheScriptGoesOn) {
    g_GlobalVariableNames.Clear();
    for (const char* line : {"get_setting 0", "is_child_adventure"}) {
        SCOPED_TRACE(line);
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(Begin(line));
        EXPECT_EQ(FramesToNext(), 0);
        EXPECT_TRUE(log.Contains(u"error : no variable \"rv\""));
    }
}

TEST_F(GenericCommandsTest, TheSaveScreenOpensTheFrameAfterTheCommand) {
    ASSERT_NO_FATAL_FAILURE(Begin("open_save_screen"));
    // The command only asks for the screen. It becomes the controller's root with the next frame.
    EXPECT_EQ(controller.GetPendingInterruptTask(), nullptr);
    ASSERT_TRUE(Frame());
    CTaskInfo* screen = nullptr;
    auto* inter = Interrupt<CTWork_SaveDataWindowInter>(&screen);
    ASSERT_NE(inter, nullptr);
    EXPECT_EQ(inter->m_pRequest->flags, 0x10000002u);
    EXPECT_EQ(inter->m_pRequest->mode, SAVEWIN_MODE_SAVE);
    EXPECT_EQ(FramesToNext(3), -1); // the game waits under the screen
    // Stopping only marks the end: the first frame takes the screen away, the second runs the
    // script, which makes the 2 below.
    StopTask(screen);
    // The frame after the screen has gone, the script goes on at once.
    EXPECT_EQ(FramesToNext(), 2);
}

// The save data is set to start a new game before the question appears, and stays so while the
// save screen is open, so that the save made there begins anew. After either answer it must be
// back at resuming.
TEST_F(GenericCommandsTest, TheClearDataSaveOpensTheScreenOnlyAfterYesAndThenForgetsTheNewGame) {
    struct Case {
        DWORD answer;
        bool opens;
    };
    // Answer 1 is yes and opens the save screen, 2 is no and goes straight on with the script.
    for (const Case c : {Case{1, true}, Case{2, false}}) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(Begin("save_clear_data"));
        EXPECT_EQ(adventure->saveData.startKind, AdvStartNewGame);
        EXPECT_EQ(std::u16string(RootThread()->GetRecord()->GetSaveTitle()), u"クリアデータ");
        CTaskInfo* query = nullptr;
        auto* ask = Interrupt<CTaskWork_QueryDialogInter>(&query);
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->m_Message, u"クリアデータをセーブしますか？");
        EXPECT_EQ(ask->m_Style, 0x10000010u);
        *ask->m_pResult = c.answer;
        // The answer has to be written before the query stops, since the script reads it after the
        // query has gone.
        StopTask(query);
        ASSERT_TRUE(Frame()); // the query goes
        ASSERT_TRUE(Frame()); // the answer is read
        if (c.opens) {
            CTaskInfo* screen = nullptr;
            auto* inter = Interrupt<CTWork_SaveDataWindowInter>(&screen);
            ASSERT_NE(inter, nullptr);
            EXPECT_EQ(inter->m_pRequest->flags, 0x10000042u);
            // The saves of that screen start a new game.
            EXPECT_EQ(adventure->saveData.startKind, AdvStartNewGame);
            StopTask(screen);
            EXPECT_EQ(FramesToNext(), 2);
        } else {
            // After no, the game's own root is active again and no further interrupt has been
            // opened.
            EXPECT_EQ(controller.GetRootTask(), baseRoot);
            EXPECT_EQ(FramesToNext(), 1);
        }
        // Every later save, a quick save among them, resumes where it was made.
        EXPECT_EQ(adventure->saveData.startKind, AdvStartResume);
    }
}

TEST_F(GenericCommandsTest, QueriesPutTheFirstButtonIntoRv) {
    struct Case {
        DWORD answer;
        INT32 rv;
    };
    // Only the first button gives 1. The second button and an answer of 0, where no button was
    // chosen, both give 0.
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.answer);
        ASSERT_NO_FATAL_FAILURE(Begin("query_yes_no \"Go?\", 0, 0"));
        CZuiWork_Dialog* wait = HeldDialog();
        ASSERT_NE(wait, nullptr);
        CTWork_QueryDialogVx* query = nullptr;
        ASSERT_EQ(GetTaskWork(wait->dialogTask, &query), S_OK);
        EXPECT_EQ(query->m_Message, u"Go?");
        // No caption texts: the dialog's own "はい" and "いいえ".
        EXPECT_FALSE(query->m_HasCaption[0]);
        EXPECT_FALSE(query->m_HasCaption[1]);
        EXPECT_EQ(query->m_Style, 0x10000010u);
        EXPECT_EQ(query->m_Kind, CONFIRM_ALWAYS);
        // The dialog hangs below the scenario task, not above the whole game as the interrupts do.
        EXPECT_EQ(wait->dialogTask->GetParent(), adventure->scenarioTask);
        EXPECT_EQ(FramesToNext(2), -1); // still asking
        *query->m_pResult = c.answer;
        StopTask(wait->dialogTask);
        EXPECT_EQ(FramesToNext(), 2);
        EXPECT_EQ(Rv(), c.rv);
    }
    // The confirmation query shows nothing while its kind is switched off, and answers no.
    g_SystemInf.SetConfirmationEnabled(15, false);
    ASSERT_NO_FATAL_FAILURE(Begin("query_confirm \"Sure?\", \"Yes\", \"No\""));
    // Still the value from before the command, and one that no answer gives: the result is not
    // written in the frame of the command itself.
    EXPECT_EQ(Rv(), -7);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Rv(), 0); // in the next frame
    EXPECT_EQ(FramesToNext(), 1);
    EXPECT_EQ(Rv(), 0);
}

// A text that cannot be formatted does not stop the script: the box still opens, empty, and the
// reason is logged. Each row then waits until its box is stopped.
TEST_F(GenericCommandsTest, MessageBoxesShowTheUnescapedAndFormattedText) {
    struct Case {
        const char* line;
        const char16_t* message;
        DWORD selector;
        const char16_t* log;
    };
    // Passes 38 numbers with a count of 0xFFFFFFFF to a format that uses two. The error is logged,
    // yet the box shows 1/2, so the count must not be trusted when the arguments are read.
    std::string many = "message_box_format[value=0xFFFFFFFF] 1, \"%d/%d\"";
    for (int i = 1; i <= 38; ++i) {
        many += ", " + std::to_string(i);
    }
    // The first row passes two levels of escapes: the script's string literal halves the
    // backslashes, then the command replaces what is left. So four backslashes end as one, the n
    // becomes a line break, the q a quotation mark, and the x vanishes. In the third row the
    // selector 9 is out of range and falls back to 0.
    const Case cases[] = {
        {R"(message_box "a\\\\b\\nc\\qd\\xe")", u"a\\b\nc\"de", 0, nullptr},
        {R"(message_box_format[value=1] 2, "%d and %s", 7, "text")", u"7 and text", 2, nullptr},
        {R"(message_box_format[value=1] 9, "%d", 7)", u"7", 0, u"第１引数の値が不正です。"},
        {R"(message_box_format[value=0] 0, "x%n")", u"", 0, u"書式"},
        {R"(message_box_format[value=1] 0, "%s", 7)", u"", 0, u"型が一致しません"},
        {R"(message_box_format[value=1] 0, "%d %d", 7)", u"", 0, u"引数が足りません"},
        {R"(message_box_format 0)", u"", 0, u"引数が足りません"},
        {many.c_str(), u"1/2", 1, u"error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        testsupport::CCapturedLog log;
        ASSERT_NO_FATAL_FAILURE(Begin(c.line));
        CTWork_MessageDialogVx* box = MessageWork();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->m_Message, c.message);
        EXPECT_EQ(box->m_Selector, c.selector);
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Contains(c.log));
        }
        EXPECT_EQ(FramesToNext(2), -1);
        StopTask(RootThread()->GetWorkAs<CZuiWork_Dialog>()->dialogTask);
        EXPECT_EQ(FramesToNext(), 2);
    }
}

// With flag 0 the command ends auto and skip mode and wants a new input; with flag 1 the modes, or
// fast forward being held, are enough to pass.
TEST_F(GenericCommandsTest, TheClickWaitPassesOnAClickOrTheModes) {
    using namespace scenarioaction;
    struct Case {
        const char* name;
        int flag;
        BYTE autoMode;
        BYTE skipMode;
        // Held is the state of the keys, pressed only what went down in this frame. The two
        // fast-forward rows for flag 0 differ in nothing else.
        UINT64 held;
        UINT64 pressed;
        bool passes;
    };
    const Case cases[] = {
        {"flag 0 ends auto mode and waits", 0, 1, 0, 0, 0, false},
        {"flag 0 ends skip mode and waits", 0, 0, 1, 0, 0, false},
        {"flag 0: fast forward held from before", 0, 0, 0, kFastForward, 0, false},
        {"flag 0: fast forward pressed", 0, 0, 0, kFastForward, kFastForward, true},
        {"a click", 0, 0, 0, kLeftClick, kLeftClick, true},
        {"flag 1 with auto mode", 1, 1, 0, 0, 0, true},
        {"flag 1 with skip mode", 1, 0, 1, 0, 0, true},
        {"flag 1: fast forward held", 1, 0, 0, kFastForward, 0, true},
        {"nothing", 1, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the script starts, because the command looks at the modes as soon as it runs.
        g_AutoMode = c.autoMode;
        g_SkipMode = c.skipMode;
        ASSERT_NO_FATAL_FAILURE(Begin("wait_click " + std::to_string(c.flag)));
        EXPECT_NE(RootThread()->GetWorkAs<CZuiWork_Button>(), nullptr);
        if (c.flag == 0) {
            EXPECT_EQ(g_AutoMode, 0);
            EXPECT_EQ(g_SkipMode, 0);
        }
        scenariotest::SetFrameInput(c.held, c.pressed);
        // Auto mode is the only row that depends on time, so it needs a running frame clock and a
        // much larger limit: 400 frames of 16 ms are 6.4 seconds. The exact frame is left open;
        // more than 2 shows that it did wait.
        if (c.flag == 1 && c.autoMode != 0) {
            // Auto mode passes once the tray's auto wait has run out: frames of 16 ms.
            g_FrameElapsedMs = 16;
            const int frames = FramesToNext(400);
            g_FrameElapsedMs = 0;
            EXPECT_GT(frames, 2);
        } else {
            EXPECT_EQ(FramesToNext(3), c.passes ? 2 : -1);
        }
        // Input and modes are global and would otherwise let the next row pass.
        scenariotest::SetFrameInput(0, 0);
        g_AutoMode = 0;
        g_SkipMode = 0;
    }
}

// The command waits for the end of the movie task and for nothing else, whether or not the movie
// can be skipped.
TEST_F(GenericCommandsTest, AMovieHoldsTheScriptUntilItsTaskEnds) {
    ASSERT_EQ(LoadDsmvDll(nullptr), S_OK);
    // Releases the library when the test is left, also when one of the ASSERT lines returns early.
    struct Unload {
        ~Unload() { FreeDsmvDll(); }
    } unload;
    for (const int skippable : {0, 1}) {
        SCOPED_TRACE(skippable);
        ASSERT_NO_FATAL_FAILURE(Begin("play_movie 7, " + std::to_string(skippable)));
        auto* wait = RootThread()->GetWorkAs<CZuiWork_Movie>();
        ASSERT_NE(wait, nullptr);
        ASSERT_NE(wait->movieTask, nullptr);
        CTWork_Movie2* movie = nullptr;
        ASSERT_EQ(GetTaskWork(wait->movieTask, &movie), S_OK);
        EXPECT_EQ(movie->m_Number, 7u);
        EXPECT_EQ(movie->m_Skippable, skippable);
        EXPECT_EQ(wait->movieTask->GetParent(), adventure->scenarioTask);
        // The movie task plays (held still here) until it ends by itself.
        wait->movieTask->SetMoveProc(IdleTaskProc, nullptr);
        wait->movieTask->SetDrawProc(IdleTaskProc, nullptr);
        // The click reaches the script, but the movie task is held idle and does not react. The
        // script must not take the click as the end of the movie; skipping is up to the movie
        // task.
        scenariotest::SetFrameInput(scenarioaction::kLeftClick, scenarioaction::kLeftClick);
        EXPECT_EQ(FramesToNext(2), -1);
        scenariotest::SetFrameInput(0, 0);
        StopTask(wait->movieTask);
        EXPECT_EQ(FramesToNext(), 2);
    }
}

// The capacity counts the terminator: abcdef in 4 gives abc and E_FAIL, while abc fits exactly. An
// x escape and a lone backslash at the end are dropped without an error.
TEST(UnescapeScriptTextTest, EscapesAndLimits) {
    struct Case {
        const char16_t* source;
        size_t capacity;
        const char16_t* result;
        HRESULT hr;
    };
    const Case cases[] = {
        {u"a\\\\b", 16, u"a\\b", S_OK},   {u"1\\n2", 16, u"1\n2", S_OK},
        {u"\\qq\\q", 16, u"\"q\"", S_OK}, {u"x\\xy", 16, u"xy", S_OK},
        {u"end\\", 16, u"end", S_OK},     {u"", 16, u"", S_OK},
        {u"abcdef", 4, u"abc", E_FAIL},   {u"abc", 4, u"abc", S_OK},
        {u"abc", 0, u"", E_INVALIDARG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.source));
        // Zeroed so that the row with capacity 0, where nothing can be written, still compares as
        // an empty string.
        WCHAR buffer[16] = {};
        // Created only for the rows that must fail, so an error in one of the others is not
        // covered by it. It lasts until the end of the row.
        std::optional<testsupport::CExpectedErrors> refused;
        if (FAILED(c.hr))
            refused.emplace();
        EXPECT_EQ(UnescapeScriptText(buffer, c.capacity, c.source), c.hr);
        EXPECT_EQ(std::u16string(buffer), c.result);
    }
    WCHAR same[4] = u"ab";
    {
        testsupport::CExpectedErrors refused;
        // Source and target may not be the same buffer. Null for either one is refused too.
        EXPECT_EQ(UnescapeScriptText(same, 4, same), E_INVALIDARG);
        EXPECT_EQ(UnescapeScriptText(nullptr, 4, u"a"), E_INVALIDARG);
        EXPECT_EQ(UnescapeScriptText(same, 4, nullptr), E_INVALIDARG);
    }
}

// Formats come from scripts, so each conversion is checked against the kind of its argument before
// it is used. A mismatch, a missing argument or an unsupported conversion refuses the whole text.
TEST(FormatScriptMessageTest, ConversionsMustMatchTheirArguments) {
    // An argument carries a flag for number or text, then the number, then the text; only the
    // member that fits the flag counts.
    const SScriptFormatArg seven{true, 7, nullptr};
    const SScriptFormatArg text{false, 0, u"テキスト"};
    const SScriptFormatArg minus{true, -2, nullptr};
    struct Case {
        const char16_t* format;
        std::vector<SScriptFormatArg> args;
        const char16_t* result;
        HRESULT hr;
    };
    // Some results worked out: %u shows -2 as 4294967294, that is 2 to the 32nd minus 2; %-4s adds
    // nothing to a text of four characters; %5.2s cuts it to two and puts three spaces in front.
    // Among the refused are %n, a width taken from an argument, the size variants of %s and a
    // single percent sign at the end.
    const Case cases[] = {
        {u"%d:%s", {seven, text}, u"7:テキスト", S_OK},
        {u"%03d|%-4s|%x|%u|%c%%",
         {seven, text, seven, minus, {true, 0x41, nullptr}},
         u"007|テキスト|7|4294967294|A%",
         S_OK},
        {u"%ls %5.2s", {text, text}, u"テキスト    テキ", S_OK},
        {u"%n", {seven}, u"", E_INVALIDARG},
        {u"%*d", {seven, seven}, u"", E_INVALIDARG},
        {u"%s", {seven}, u"", E_INVALIDARG},
        {u"%d", {text}, u"", E_INVALIDARG},
        {u"%d %d", {seven}, u"", E_INVALIDARG},
        {u"%S", {text}, u"", E_INVALIDARG},
        {u"%hs", {text}, u"", E_INVALIDARG},
        {u"%f %p", {seven, seven}, u"", E_INVALIDARG},
        {u"100%", {}, u"", E_INVALIDARG},
        {u"plain", {}, u"plain", S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.format));
        // Left uninitialised on purpose of the check: a refused format must still write an empty
        // string, or the comparison below would read whatever is there.
        WCHAR out[64];
        std::optional<testsupport::CExpectedErrors> refused;
        if (FAILED(c.hr))
            refused.emplace();
        EXPECT_EQ(FormatScriptMessage(out, 64, c.format, c.args.data(),
                                      static_cast<DWORD>(c.args.size())),
                  c.hr);
        EXPECT_EQ(std::u16string(out), c.result);
    }
    // The output stays inside its buffer.
    WCHAR small[6];
    // Four characters, the exclamation mark and the terminator fill the six places exactly, so
    // nothing is cut.
    EXPECT_EQ(FormatScriptMessage(small, 6, u"%s!", &text, 1), S_OK);
    EXPECT_EQ(std::u16string(small), u"テキスト!");
    {
        testsupport::CExpectedErrors cut;
        // One place less loses the exclamation mark. Cutting gives S_FALSE, which still counts as
        // success, and the result stays terminated.
        EXPECT_EQ(FormatScriptMessage(small, 5, u"%s!", &text, 1), S_FALSE);
    }
    EXPECT_EQ(std::u16string(small), u"テキスト");
    WCHAR tiny[4];
    // Two digits and the terminator fit into four places. The temporary vector lives until the
    // call has returned.
    EXPECT_EQ(FormatScriptMessage(tiny, 4, u"%d%d", std::vector{seven, seven}.data(), 2), S_OK);
    {
        testsupport::CExpectedErrors cut;
        // Here the cut falls inside an argument: three of its four characters remain, followed by
        // the terminator.
        EXPECT_EQ(FormatScriptMessage(tiny, 4, u"%s", &text, 1), S_FALSE);
    }
    EXPECT_EQ(std::u16string(tiny), u"テキス");
}

} // namespace
