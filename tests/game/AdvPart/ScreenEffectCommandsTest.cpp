// The screen-effect commands of the adventure on the real effect tasks, frame by frame: what each
// command hands its effect, which runs are kept in the save record, and the frame in which the
// next command runs; the VXO effects on a fake player; the smoothing checks; and a save whose
// endless effects start again in a fresh adventure.
#include <functional>

#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Flash.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Surprise.h"
#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/effectcontrol/screeneffect/VxoEffect.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "platform/base/Text.h"
#include "tests/game/AdvPart/SceneEffectTestSupport.h"
#include "tests/game/GameSaveSupport.h"
#include "tests/support/StrictRun.h"

namespace effectcmdtest {
namespace {

using AdvPart::CTWork_Adventure;
using transtest::LogLines;
using transtest::WorkOf;

// The expected values below combine a group in the top byte with the script's priority in the
// lower 24 bits: priority 0x20 in this group is 0x06000020.
constexpr DWORD kFilterGroup = 0x06000000;

struct SCase {
    const char* script;
    int next;                                  // frame in which the next command runs
    std::function<void(CTWork_Adventure&)> at; // after frame 1
    // Sets g_SkipMode before the script starts, so the command under test already meets it.
    bool skipping = false;
    // Held down from before the script starts until the case ends.
    UINT64 held = 0;
};

// Runs a table of one-command scripts, each in a fresh adventure, so that neither a task nor a
// save record of one case reaches the next.
class ScreenEffectCommandsTest : public SceneEffectTest {
protected:
    void RunCases(const std::vector<SCase>& cases) {
        for (const SCase& c : cases) {
            SCOPED_TRACE(c.script);
            NewAdventure();
            g_SkipMode = c.skipping ? 1 : 0;
            m_Held = c.held;
            Run(c.script);
            // This is frame 1. A command that doesn't wait has let the marker run by now, and
            // StepUntilNext then returns 1 without another step.
            Step();
            if (c.at) {
                c.at(Adv());
            }
            // The limit is well above the longest case, which needs 512 frames.
            EXPECT_EQ(StepUntilNext(1000), c.next);
            EXPECT_EQ(g_ExitErrorCode, 0u);
            // Both inputs are put back here, as NewAdventure resets the forced skip but not these.
            g_SkipMode = 0;
            m_Held = 0;
        }
    }
};

TEST_F(ScreenEffectCommandsTest, EffectsGetTheirRecordsAndTimedOnesAreWaitedFor) {
    LogLines log;
    const std::vector<SCase> cases = {
        {"vibrate 500, 20, 8, 0", 44,
         [](CTWork_Adventure& a) {
             auto* work = WorkOf<CTaskWork_VibrateB>(a.vibrateTask);
             ASSERT_NE(work, nullptr);
             const VibrateParams& v = work->m_Motion.Params();
             // Amplitudes, decays and speed are fixed-point numbers with 16 fraction bits: the
             // script's 8 is stored as 8 * 65536.
             EXPECT_EQ(v.amplitudeX, 8u << 16);
             EXPECT_EQ(v.amplitudeY, 0u);
             for (DWORD fall : {v.decayX, v.decayY, v.scaleXDecay, v.scaleYDecay, v.angleDecay}) {
                 EXPECT_EQ(fall, 50u << 16);
             }
             EXPECT_EQ(v.speed, 20u << 16);
             // 500 ms is a minimum, not the whole length: at 16 ms a frame it has passed after 32
             // frames, while the next command comes in frame 44.
             EXPECT_EQ(v.minTime, 500u);
             EXPECT_EQ(a.vibrateTask->DrPrio(), kFilterGroup);
             EXPECT_EQ(a.vibrateTask->MvPrio(), 10u);
             // A vibration with an end is not entered in the save record; the next vibrate case,
             // with time 0, is.
             EXPECT_EQ(a.saveData.vibrateActive, 0);
         }},
        {"vibrate 1000, 20, 8, 0", 1,
         [](CTWork_Adventure& a) { EXPECT_EQ(a.vibrateTask, nullptr); }, true},
        {"vibrate_ex 2, 0x10, 0, 200, 4, 4, 50, 0, 450", 1,
         [](CTWork_Adventure& a) {
             EXPECT_EQ(a.saveData.vibrateActive, 1);
             // Layer 2 gives group 0x04 and the priority 0x10 goes into the low bits.
             EXPECT_EQ(a.saveData.vibrateValue, 0x04000010u);
             // The script's 50 is a percentage: half of 65536 is 32768. Its 450 is an eighth of
             // 3600, and 8192 is an eighth of 65536.
             EXPECT_EQ(a.saveData.vibrateState.scaleXAmplitude, 32768u);
             EXPECT_EQ(a.saveData.vibrateState.angleAmplitude, 8192u);
             EXPECT_EQ(a.saveData.vibrateState.decayX, 50u << 16);
         }},
        {"flash 0xFFFFFF", 9,
         [](CTWork_Adventure& a) {
             auto* work = WorkOf<CTaskWork_Flash>(a.flashTask);
             ASSERT_NE(work, nullptr);
             EXPECT_EQ(work->m_Colour, 0xFFFFFFu);
             EXPECT_EQ(work->m_MaxAlpha, 128u);
             EXPECT_EQ(work->m_BlendMode, 1u);
             EXPECT_EQ(work->m_SegmentDurations[0], 100u);
         }},
        {"flash 0xFFFFFF", 2, [](CTWork_Adventure& a) { EXPECT_EQ(a.flashTask, nullptr); }, false,
         0x1000},
        // 255 flashes, not 300, of two frames each.
        {"flash_ex 4, 0, 0, 20, 0, 300, 1, 400, 0xFF", 512,
         [](CTWork_Adventure& a) {
             auto* work = WorkOf<CTaskWork_Flash>(a.flashTask);
             ASSERT_NE(work, nullptr);
             // A flash of 20 ms needs two frames of 16 ms, so 255 flashes fill 510 frames and the
             // next command follows in frame 512. The opacity of 400 is capped at 255 as well.
             EXPECT_EQ(work->m_CycleCount, 255u);
             EXPECT_EQ(work->m_MaxAlpha, 255u);
             EXPECT_EQ(a.flashTask->DrPrio(), 0xFE000000u);
         }},
        {"surprise 100, 12", 10,
         [](CTWork_Adventure& a) {
             // Preset 12 is out of range, yet the effect runs: the bad value is logged and usable
             // settings take its place.
             auto* work = WorkOf<CTaskWork_Surprise>(a.surpriseTask);
             ASSERT_NE(work, nullptr);
             EXPECT_FLOAT_EQ(work->m_ScaleStepX, 0.02f);
             EXPECT_EQ(work->m_CopyCountPlusOne, 4u);
         }},
        {"shake 4, 4, 100, 2, 1, 0", 22,
         [](CTWork_Adventure& a) {
             auto* work = WorkOf<CTaskWork_Shake>(a.shakeTask);
             ASSERT_NE(work, nullptr);
             // The script asks for 2 and the task gets 5 swings, which fits 2 * 2 + 1.
             EXPECT_EQ(work->m_Swings, 5u);
             EXPECT_EQ(a.saveData.shakeActive, 0);
         }},
        {"shake 4, 4, 100, 2, 0, 0", 2,
         [](CTWork_Adventure& a) { EXPECT_EQ(a.shakeTask, nullptr); }, true},
        {"shake_ex 9, 0x20, 3, 2, 80, -1, 0, 1", 1,
         [](CTWork_Adventure& a) {
             EXPECT_EQ(a.saveData.shakeActive, 1);
             // Layer 9 ends up in the same group as the plain commands.
             EXPECT_EQ(a.saveData.shakeValue, kFilterGroup | 0x20);
             // A count of -1 is stored as 0 swings, the mark of an endless shake, and so the run
             // is kept in the record.
             EXPECT_EQ(a.saveData.shakeState.swings, 0u);
             EXPECT_EQ(a.saveData.shakeState.waveType, 1u);
             EXPECT_EQ(a.saveData.shakeState.decay, 1);
         }},
        {"focus_line 0, 13, 100, 200, 0xFF, 0, 1", 1,
         [](CTWork_Adventure& a) {
             ASSERT_NE(a.focusLineTask, nullptr);
             EXPECT_EQ(a.saveData.focusLineActive, 1);
             const FocusLineParam& f = a.saveData.focusLineState;
             EXPECT_EQ(f.flags, 0u);
             EXPECT_EQ(f.linesPerSpawn, 2u);
             EXPECT_EQ(f.focusX, 100);
             EXPECT_EQ(f.colour, 0xFFu);
         }},
        {"focus_line_ex 0, 0, 0, 400, 300, 2, 3, 200, 30, 60, 4, 10, 0x180, 0xFF, 0x80, 1", 1,
         [](CTWork_Adventure& a) {
             const FocusLineParam& f = a.saveData.focusLineState;
             // Lengths are given in percent: 30 becomes 0.3 and 60 becomes 0.6.
             EXPECT_FLOAT_EQ(f.shortestLength, 0.3f);
             EXPECT_FLOAT_EQ(f.longestLength, 0.6f);
             EXPECT_EQ(f.flags, 3u);
             // The script passes both 0x180 and 0x80, and both fields hold 0x80: 0x180 is cut to
             // its low byte, not capped at 255 as in flash_ex.
             EXPECT_EQ(f.opacity, 0x80u);
             EXPECT_EQ(f.blurStrength, 0x80u);
         }},
        {"focus_line 300, 1, 400, 300, 0, 1, 1", 34,
         [](CTWork_Adventure& a) {
             ASSERT_NE(a.focusLineTask, nullptr);
             // The task is running, but with its 300 ms limit it is not recorded for a restart.
             EXPECT_EQ(a.saveData.focusLineActive, 0);
         }},
    };
    RunCases(cases);
    // One log covers the whole table, so each message must come from exactly one case; a new case
    // with a bad preset changes these counts.
    EXPECT_EQ(log.Count(u"プリセット値が範囲外です。0 ～8 の値で指定してください。\nvalue=12"), 1u);
    EXPECT_EQ(log.Count(u"プリセット番号が不正です。"), 1u);
}

TEST_F(ScreenEffectCommandsTest, StopCommandsClearTheRecordAndWait) {
    // The vibration dies away over its ending phase before the next command.
    Run("vibrate 0, 20, 8, 0\nyield\nvibrate_stop");
    // Time 0 makes the vibration endless and not waited for. The yield ends frame 1, so the record
    // can be seen here before vibrate_stop runs in frame 2.
    Step();
    EXPECT_EQ(Adv().saveData.vibrateActive, 1);
    const int stopped = StepUntilNext();
    // Without a wait the marker would run in frame 2 itself.
    EXPECT_GT(stopped, 2);
    EXPECT_EQ(Adv().saveData.vibrateActive, 0);
    // The stored parameters are wiped along with the active flag.
    EXPECT_EQ(Adv().saveData.vibrateState.speed, 0u);
    EXPECT_EQ(Adv().vibrateTask, nullptr);

    // A limit of 0 leaves the shake endless: only skipping ends the wait.
    NewAdventure();
    Run("shake 4, 4, 100, -1, 0, 0\nshake_stop 0");
    EXPECT_EQ(StepUntilNext(30), kNotReached);
    // The record is cleared as soon as the stop command runs, although the shake's task is still
    // there: a save made during the wait would not bring the shake back.
    EXPECT_EQ(Adv().saveData.shakeActive, 0);
    ASSERT_NE(Adv().shakeTask, nullptr);
    g_SkipMode = 1;
    // The limit is a frame number, not a number of further frames: counting goes on from 30, so at
    // most ten more are run. Skipping is seen in frame 31 and the marker follows in 32.
    EXPECT_EQ(StepUntilNext(40), 32);
    EXPECT_EQ(Adv().shakeTask, nullptr);
    g_SkipMode = 0;

    // A skip click stops a timed effect and turns the forced skip on.
    NewAdventure();
    Run("focus_line 5000, 0, 400, 300, 0, 0, 0");
    Step();
    Step();
    // Two frames have passed, so the click arrives in frame 3 and the next command runs in frame
    // 4. Left alone, 5000 ms would take more than 300 frames.
    m_Pressed = scenarioaction::kLeftClick;
    EXPECT_EQ(StepUntilNext(), 4);
    EXPECT_TRUE(GetForcedSkip());
}

TEST_F(ScreenEffectCommandsTest, UnimplementedCommandStopsTheScenario) {
    // Declared before the script runs, since the error is an intended part of this test.
    testsupport::CExpectedErrors stops;
    Run("effect_unimplemented_114");
    Step();
    EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_NOTIMPL));
    EXPECT_EQ(Next(), kNotReached);
    // The exit code is global and StepUntilNext stops stepping while it is set, so a code left
    // here would spoil the tests that follow.
    ClearExitError();
}

// ---- VXO effects

std::vector<std::string>& PlayerCalls() {
    // The players are made by the factory inside the effect and are out of the tests' reach, so
    // they all write to this one list. It has to be cleared before each run that is compared.
    static std::vector<std::string> calls;
    return calls;
}

// Notes the calls to Start and SetLoop and reports its end after a set number of updates; its
// other calls have no effect. That makes the length of an effect a number of frames that the tests
// can choose.
class CRecordingPlayer final : public IVxoPlayer {
public:
    explicit CRecordingPlayer(int finishAfter) : m_FinishAfter(finishAfter) {}
    void InitShared(bool) override {}
    void ReleaseTextures() override {}
    void ReleaseObjects() override {}
    void Unload() override {}
    void Restart(bool) override {}
    void SetPackNames(const WCHAR*, const WCHAR*) override {}
    HRESULT Start(const WCHAR* file, const WCHAR* motion, const WCHAR*, const WCHAR*) override {
        PlayerCalls().push_back(mirabu::Utf16ToUtf8(file) + " " + mirabu::Utf16ToUtf8(motion));
        return S_OK;
    }
    void SetScale(float, float, float) override {}
    void SetObjectSelection(DWORD, DWORD) override {}
    void SetLoop(bool on) override { PlayerCalls().push_back(on ? "loop" : "once"); }
    void SetHold() override {}
    void LoadTexturesNow() override {}
    bool Update(DWORD, bool, bool) override {
        // True means finished. With 5, the first five updates return false and the sixth true; a
        // negative number never finishes. SetLoop has no influence on this.
        return m_FinishAfter >= 0 && ++m_Updates > m_FinishAfter;
    }
    void Draw() override {}
    SVxoViewport* GetViewport() override { return &m_Viewport; }
    void SetRootAlpha(float) override {}
    void SetRootViewport(INT32, INT32, INT32, INT32, float, float) override {}

private:
    int m_FinishAfter;
    int m_Updates = 0;
    SVxoViewport m_Viewport{0, 0, 0, 800, 600, 0.0f, 1.0f};
};

class CNullCamera final : public IVxoCamera {
public:
    void Reset(DWORD) override {}
    void Update() override {}
    void InterpolateStep() override {}
    void ShakeStep() override {}
};

class CRecordingFactory final : public IVxoPlayerFactory {
public:
    // The number is copied into the player when it is made, so a test must change finishAfter
    // before the script starts the effect.
    IVxoPlayer* CreatePlayer() override { return new CRecordingPlayer(finishAfter); }
    IVxoCamera* GetSharedCamera() override { return &camera; }
    int finishAfter = 5;
    CNullCamera camera;
};

class VxoEffectCommandsTest : public ScreenEffectCommandsTest {
protected:
    void SetUp() override {
        ScreenEffectCommandsTest::SetUp();
        PlayerCalls().clear();
        // The call returns the factory in use until now, which TearDown puts back.
        m_Previous = SetVxoPlayerFactory(&m_Factory);
    }
    void TearDown() override {
        // The adventure and the tasks go while the fake factory is still set, because the effects
        // may hold its camera, a member of this fixture. The base class resets the adventure
        // again, which does nothing on an empty pointer.
        m_Adventure.reset();
        controller.ReleaseAll();
        SetVxoPlayerFactory(m_Previous);
        ScreenEffectCommandsTest::TearDown();
    }
    CRecordingFactory m_Factory;
    IVxoPlayerFactory* m_Previous = nullptr;
};

TEST_F(VxoEffectCommandsTest, StartsWaitsAndNames) {
    LogLines log;
    // 261 characters is one more than the usual MAX_PATH of 260.
    const std::string longName(261, 'x');
    struct SVxoCase {
        std::string script;
        int next;
        std::vector<std::string> calls;
        bool running; // an effect is in the slot after the run
        bool skipping = false;
    };
    // A name without a colon plays the motion 出力, and the file name gets the ending .vxo. Empty
    // call lists mean that no player was started at all.
    const std::vector<SVxoCase> cases = {
        {"vxo_effect \"file:motion\", 1, 0", 1, {"file.vxo motion", "loop"}, true},
        {"vxo_effect \"burst\", 0, 0", 1, {"burst.vxo 出力", "once"}, true},
        // The long name is refused; the running effect stays.
        {"vxo_effect \"a\", 1, 0\nvxo_effect \"" + longName + "\", 1, 0",
         2,
         {"a.vxo 出力", "loop"},
         true},
        // Skipping with the wait flag: the running one is killed and none starts.
        {"vxo_effect \"a\", 1, 0\nvxo_effect \"b\", 0, 1", 2, {"a.vxo 出力", "loop"}, false, true},
        // A non-skippable wait ends with the effect (five updates, then a frame to go on).
        {"vxo_effect_ex \"c\", 0, 1, 0, 0, 0, 0, 0, 400, 300", 7, {"c.vxo 出力", "once"}, false},
        {"vxo_effect_ex \"c\", 0, 1, 1, 0, 0, 0, 0, 400, 300", 2, {}, false, true},
        {"vxo_effect \"d\", 0, 0\nvxo_effect_wait 1", 7, {"d.vxo 出力", "once"}, false},
        // One check in the next frame, and the command after it a frame later.
        {"vxo_effect_wait 1", 3, {}, false},
        // Nothing would end a non-skippable wait on a looping effect: it ends at once.
        {"vxo_effect \"e\", 1, 0\nvxo_effect_wait 0", 3, {"e.vxo 出力", "loop"}, false},
        {"vxo_effect \"f\", 1, 0\nvxo_effect_stop", 1, {"f.vxo 出力", "loop"}, false},
    };
    for (const SVxoCase& c : cases) {
        // Cut to 60 characters, or the script with the long name would flood the failure message.
        SCOPED_TRACE(c.script.substr(0, 60));
        NewAdventure();
        PlayerCalls().clear();
        // Skipping alone doesn't keep an effect from starting: in the fourth case "a" starts
        // without the wait flag, and "b", with it, does not.
        g_SkipMode = c.skipping ? 1 : 0;
        Run(c.script);
        EXPECT_EQ(StepUntilNext(), c.next);
        EXPECT_EQ(PlayerCalls(), c.calls);
        EXPECT_EQ(Adv().vxoAnimationTask != nullptr, c.running);
        g_SkipMode = 0;
    }
    // Counted over the whole table: the long name is the one thing that may be reported.
    EXPECT_EQ(log.Count(u"エフェクト名が長すぎます。"), 1u);
    EXPECT_EQ(log.Count(u"warning"), 1u);
}

TEST_F(VxoEffectCommandsTest, ASkipInputEndsOnlyASkippableWait) {
    // Twenty updates instead of five leave time for a click in the middle of the effect.
    m_Factory.finishAfter = 20;
    // A click at the start would skip the effect altogether: it comes once it plays.
    Run("vxo_effect_ex \"c\", 0, 1, 0, 0, 0, 0, 0, 400, 300");
    Step();
    m_Pressed = scenarioaction::kLeftClick;
    // The click stays pressed from frame 2 on and changes nothing: 20 updates end in frame 22,
    // just as 5 end in frame 7 in the table above.
    EXPECT_EQ(StepUntilNext(), 22);

    NewAdventure();
    // The fixture's input outlives the adventure, and a click left over would skip the second
    // effect at its start.
    m_Pressed = 0;
    Run("vxo_effect \"d\", 0, 0\nvxo_effect_wait 1");
    Step();
    Step();
    m_Pressed = scenarioaction::kLeftClick;
    // The click of frame 3 ends the wait and the next command runs in frame 4, far ahead of the
    // natural end. The effect is removed with it.
    EXPECT_EQ(StepUntilNext(), 4);
    EXPECT_TRUE(GetForcedSkip());
    EXPECT_EQ(Adv().vxoAnimationTask, nullptr);
}

TEST(VxoEffectNameTest, SplitsAtTheFirstColon) {
    struct SName {
        const char* name;
        const char16_t* file;
        const char16_t* motion;
    };
    // Later colons belong to the motion, and either part may be empty without an error. The
    // default motion of the table above is thus filled in by the command, not by the split.
    for (const SName& n : {SName{"file:motion", u"file", u"motion"}, SName{"file", u"file", u""},
                           SName{"a:b:c", u"a", u"b:c"}, SName{":m", u"", u"m"}}) {
        std::u16string file, motion;
        ASSERT_EQ(SplitVxoEffectName(n.name, &file, &motion), S_OK) << n.name;
        EXPECT_EQ(file, n.file);
        EXPECT_EQ(motion, n.motion);
    }
}

// ---- smoothing

TEST_F(ScreenEffectCommandsTest, SmoothingChecks) {
    struct SSmoothCase {
        const char* script;
        int next;
        // Whether a smoothing is there after the run; the task and the record's active flag must
        // agree on it.
        bool started;
        // Passes, distance and alpha. Zero passes means that the case doesn't check the record's
        // parameters.
        SmoothParams params;
        DWORD value;
        std::vector<const char16_t*> reports;
    };
    // A time above 30000 is reported but doesn't refuse the command: the smoothing with 40000
    // still starts. A bad layer, priority, step count or radius does keep it from starting.
    const char16_t* kTime = u"時間指定が不正です。時間は 30000 msec 以内で指定してください。";
    const std::vector<SSmoothCase> cases = {
        {"smooth 6, 0, 0", 1, false, {}, 0, {u"レイヤー指定が不正です。"}},
        {"smooth 0, 0x1000000, 0", 1, false, {}, 0, {u"優先度指定が不正です。"}},
        {"smooth 2, 5, 40000", 1, true, {5, 1, 255}, 0x04000005, {kTime}},
        {"smooth_ex 0, 0, 0, 0, 120, 255",
         1,
         false,
         {},
         0,
         {u"ステップ数が不正です。", u"半径が不正です。"}},
        {"smooth_ex 4, 1, 0, 10, 100, 128", 1, true, {10, 100, 128}, 0xFE000001, {}},
        {"smooth_check 0, 50, 0", 1, false, {}, 0, {}},
        {"smooth_check 100, 50, 0", 2, false, {}, 0, {}},
        {"smooth_check 40000, 120, 0", 1, false, {}, 0, {kTime, u"半径が不正です。"}},
        {"smooth 0, 0, 0\nsmooth_stop 40000", 1, false, {5, 1, 255}, kFilterGroup, {kTime}},
    };
    for (const SSmoothCase& c : cases) {
        SCOPED_TRACE(c.script);
        // A new log for each case, so that the count of 1 below applies to this script alone.
        LogLines log;
        NewAdventure();
        Run(c.script);
        EXPECT_EQ(StepUntilNext(), c.next);
        EXPECT_EQ(Adv().smoothTask != nullptr, c.started);
        EXPECT_EQ(Adv().saveData.smoothActive != 0, c.started);
        // The smooth_stop case is checked here too although nothing runs: stopping clears the
        // active flag but leaves the parameters and the priority in the record.
        if (c.params.passes != 0) {
            EXPECT_EQ(Adv().saveData.smoothState.passes, c.params.passes);
            EXPECT_EQ(Adv().saveData.smoothState.distance, c.params.distance);
            EXPECT_EQ(Adv().saveData.smoothState.alpha, c.params.alpha);
            EXPECT_EQ(Adv().saveData.smoothValue, c.value);
        }
        for (const char16_t* report : c.reports) {
            EXPECT_EQ(log.Count(report), 1u) << mirabu::Utf16ToUtf8(report);
        }
    }
}

// ---- a resumed save

TEST_F(ScreenEffectCommandsTest, EndlessEffectsStartAgainFromTheSaveRecord) {
    // Each command has a time or count of 0 and is therefore endless. None of them waits, so all
    // four start in frame 1 and the marker runs there too.
    Run("vibrate 0, 30, 6, 2\nshake_ex 1, 7, 5, 3, 90, 0, 0, 1\nfocus_line 0, 4, 100, 120, 0xFF00, "
        "1, 1\nsmooth_ex 2, 3, 0, 4, 2, 200");
    EXPECT_EQ(StepUntilNext(), 1);
    gamesave::CRecordFiles files;
    HRESULT written = E_FAIL;
    const std::string bytes =
        files.Write([&](IRWFile* file) { return Adv().saveData.Write(file); }, &written);
    ASSERT_EQ(written, S_OK);
    // Copies, because the record they come from is destroyed with the adventure below.
    const VibrateParams vibrate = Adv().saveData.vibrateState;
    const ShakeParams shake = Adv().saveData.shakeState;
    const FocusLineParam focus = Adv().saveData.focusLineState;

    // A fresh run: the old adventure and its tasks are gone.
    m_Adventure.reset();
    // A frame without an adventure, in which what is left of the old tasks can end; Step itself
    // doesn't touch the adventure.
    Step();
    NewAdventure();
    ASSERT_EQ(files.Read(bytes, [&](IRFile* file) { return Adv().saveData.Read(file); }), S_OK);
    // No script is started in this adventure, so the tasks checked below can come from nothing but
    // the record just read.
    Adv().RestartSavedEffects();

    auto* v = WorkOf<CTaskWork_VibrateB>(Adv().vibrateTask);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->m_Motion.Params().amplitudeX, vibrate.amplitudeX);
    // The 2 of the script's last argument, in fixed point, after the way through the file.
    EXPECT_EQ(v->m_Motion.Params().amplitudeY, 2u << 16);
    EXPECT_EQ(v->m_Motion.Params().speed, vibrate.speed);
    EXPECT_EQ(v->m_Motion.Params().decayX, vibrate.decayX);
    EXPECT_EQ(Adv().vibrateTask->DrPrio(), kFilterGroup);
    auto* s = WorkOf<CTaskWork_Shake>(Adv().shakeTask);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->m_AmplitudeX, shake.amplitudeX);
    EXPECT_EQ(s->m_AmplitudeX, 5);
    EXPECT_EQ(s->m_Swings, 0u);
    // Layer 1 has group 0, so the draw priority is the script's 7 alone.
    EXPECT_EQ(Adv().shakeTask->DrPrio(), 7u);
    auto* f = WorkOf<CTWork_FocusLine>(Adv().focusLineTask);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->m_Line.m_LinesPerSpawn, focus.linesPerSpawn);
    EXPECT_EQ(f->m_Line.m_Flags, 3u);
    auto* m = WorkOf<CTaskWork_Smooth>(Adv().smoothTask);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->m_Smooth.GetPasses(), 4u);
    EXPECT_EQ(m->m_Distance, 2u);
    EXPECT_EQ(m->m_Alpha, 200u);
    // Layer 2 and priority 3, put together again from the saved value.
    EXPECT_EQ(Adv().smoothTask->DrPrio(), 0x04000003u);

    // Ten frames on, every endless effect still runs.
    for (int i = 0; i < 10; ++i) {
        Step();
    }
    for (CTaskInfo* task :
         {Adv().vibrateTask, Adv().shakeTask, Adv().focusLineTask, Adv().smoothTask}) {
        EXPECT_TRUE(IsTaskActive(task));
    }
}

} // namespace
} // namespace effectcmdtest
