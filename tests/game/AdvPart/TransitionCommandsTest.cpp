// The transition and fade-out commands of the adventure on the real transition and fade tasks,
// frame by frame: which effect each number starts with which parameters, the wait, and the
// fade-outs that clear the scene and leave a background of their colour.
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectModules.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/effectcontrol/transition/Trans_Dissolve.h"
#include "common/effectcontrol/transition/Trans_Mosaic.h"
#include "common/effectcontrol/transition/Trans_RollFlip.h"
#include "common/effectcontrol/transition/Trans_Scroll.h"
#include "common/effectcontrol/transition/Trans_Slide.h"
#include "common/effectcontrol/transition/Trans_Wipe.h"
#include "common/effectcontrol/transition/Trans_Zoom.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "tests/game/AdvPart/SceneEffectTestSupport.h"
#include "tests/support/StrictRun.h"

namespace effectcmdtest {
namespace {

using transtest::LogLines;
using transtest::WorkOf;
using namespace AdvObject;

// The tests share one rhythm: Run hands over a script, Step plays one frame, and StepUntilNext
// plays on until the command after the script is reached. NewAdventure separates the cases inside
// one test.
class TransitionCommandsTest : public SceneEffectTest {};

TEST_F(TransitionCommandsTest, StartChecksAndEffects) {
    LogLines log;
    struct STransCase {
        const char* script;
        const std::type_info* kind; // null: nothing started
        DWORD drawPriority;
        DWORD duration;
        bool skipping = false;
        bool effectsOff = false;
    };
    // The arguments are layer, priority offset, effect, edge width and time. Layer 0 draws from
    // 0x06000000 and layer 2 from 0x04000000, with the offset added: 0x10 gives 0x06000010. Layer
    // 7 falls back to layer 0, and effect 39, one past the last, to the cross-fade. Times of 40000
    // and -1 both become 30000 ms.
    const STransCase cases[] = {
        {"transition 7, 0x10, 39, 0, 500", &typeid(CTWork_Trans_CrossFade), 0x06000010, 500},
        {"transition 0, 0, 0, 0, 40000", &typeid(CTWork_Trans_CrossFade), 0x06000000, 30000},
        {"transition 0, 0, 0, 0, -1", &typeid(CTWork_Trans_CrossFade), 0x06000000, 30000},
        {"transition 2, 0, 14, 300, 800", &typeid(CTWork_Trans_Wipe), 0x04000000, 800},
        {"transition 0, 0, 0, 0, 500", nullptr, 0, 0, true},
        {"transition 0, 0, 0, 0, 500", nullptr, 0, 0, false, true},
    };
    for (const STransCase& c : cases) {
        SCOPED_TRACE(c.script);
        NewAdventure();
        g_SkipMode = c.skipping ? 1 : 0;
        g_SystemInf.SetScreenEffectFlags(c.effectsOff ? 0 : 1);
        Run(c.script);
        Step();
        EXPECT_EQ(Next(), kNotReached);
        CTaskInfo* task = Adv().transitionTask;
        // Fatal on a mismatch, so the checks below have a task whenever the row names a kind. Rows
        // without a kind match neither branch.
        ASSERT_EQ(task != nullptr, c.kind != nullptr);
        if (task != nullptr) {
            EXPECT_EQ(typeid(*task->GetWork()), *c.kind);
            EXPECT_EQ(task->DrPrio(), c.drawPriority);
        }
        if (c.kind == &typeid(CTWork_Trans_CrossFade)) {
            EXPECT_EQ(WorkOf<CTWork_Trans_CrossFade>(task)->m_Duration, c.duration);
        } else if (c.kind == &typeid(CTWork_Trans_Wipe)) {
            auto* wipe = WorkOf<CTWork_Trans_Wipe>(task);
            EXPECT_FLOAT_EQ(wipe->m_Angle, DegreesToRadians(90.0f));
            // Pins the number itself: effect 14 is (14 - 12) * 45 = 90 degrees. The check above
            // uses DegreesToRadians and would not show an error in it.
            EXPECT_FLOAT_EQ(wipe->m_Angle, 1.5707964f);
            EXPECT_FLOAT_EQ(wipe->m_EdgeWidth, 300.0f);
            EXPECT_EQ(wipe->m_Duration, c.duration);
        }
        // Starting a transition does not hold the scenario for its duration; the next command
        // comes at 2 whether or not an effect was started.
        EXPECT_EQ(StepUntilNext(), 2);
        g_SkipMode = 0;
    }
    // The log spans all rows, so a count of one means that only the first row, with layer 7 and
    // effect 39, was reported.
    EXPECT_EQ(log.Count(u"レイヤー番号が不正です。"), 1u);
    EXPECT_EQ(log.Count(u"効果番号が不正です。"), 1u);
}

TEST_F(TransitionCommandsTest, EveryEffectNumberStartsItsKind) {
    struct SKind {
        DWORD first;
        DWORD last;
        const std::type_info* kind;
    };
    // Both ends of a range are included, and together the ranges cover 0 to 38 without a gap.
    const SKind kinds[] = {
        {0, 0, &typeid(CTWork_Trans_CrossFade)}, {1, 1, &typeid(CTWork_Trans_Dissolve)},
        {2, 5, &typeid(CTWork_Trans_RollFlip)},  {6, 9, &typeid(CTWork_Trans_Zoom)},
        {10, 17, &typeid(CTWork_Trans_Wipe)},    {18, 33, &typeid(CTWork_Trans_Slide)},
        {34, 37, &typeid(CTWork_Trans_Scroll)},  {38, 38, &typeid(CTWork_Trans_Mosaic)},
    };
    for (const SKind& k : kinds) {
        for (DWORD effect = k.first; effect <= k.last; ++effect) {
            SCOPED_TRACE(effect);
            NewAdventure();
            Run("transition 0, 0, " + std::to_string(effect) + ", 0, 1000");
            Step();
            CTaskInfo* task = Adv().transitionTask;
            ASSERT_NE(task, nullptr);
            // typeid on the work compares its exact class, so a class merely derived from the
            // expected one would fail.
            EXPECT_EQ(typeid(*task->GetWork()), *k.kind);
            if (k.kind == &typeid(CTWork_Trans_Zoom)) {
                // Effects 6 to 8 magnify to 50; only 9 uses the small factor.
                EXPECT_FLOAT_EQ(WorkOf<CTWork_Trans_Zoom>(task)->m_Magnitude,
                                effect == 9 ? 2.2f : 50.0f);
            } else if (k.kind == &typeid(CTWork_Trans_Wipe)) {
                // Eight directions in steps of 45 degrees: effect 10 gives -90, 12 gives 0 and 17
                // gives 225.
                const float degrees = (static_cast<float>(effect) - 12.0f) * 45.0f;
                EXPECT_FLOAT_EQ(WorkOf<CTWork_Trans_Wipe>(task)->m_Angle,
                                DegreesToRadians(degrees));
            } else if (k.kind == &typeid(CTWork_Trans_Scroll)) {
                EXPECT_EQ(WorkOf<CTWork_Trans_Scroll>(task)->m_Direction, effect - 34);
            }
        }
    }
}

TEST_F(TransitionCommandsTest, WaitEndsWithTheTransitionOrASkipInput) {
    // 160 ms: the transition ends some ten frames on; the next command runs a frame after.
    Run("transition 0, 0, 0, 0, 160\ntransition_wait");
    EXPECT_EQ(StepUntilNext(), 15);
    EXPECT_EQ(Adv().transitionTask, nullptr);

    // With no transition running the wait ends by itself and does not block the scenario.
    NewAdventure();
    Run("transition_wait");
    EXPECT_EQ(StepUntilNext(), 2);

    NewAdventure();
    Run("transition 0, 0, 0, 0, 5000\ntransition_wait");
    Step();
    Step();
    Step();
    // The transition would need over 300 frames, so reaching the next command at 5 can only come
    // from the click. The click also ends the transition itself, not just the wait.
    m_Pressed = scenarioaction::kLeftClick;
    EXPECT_EQ(StepUntilNext(), 5);
    EXPECT_EQ(Adv().transitionTask, nullptr);
}

TEST_F(TransitionCommandsTest, FadeOutsClearTheSceneAndLeaveTheirColour) {
    struct SFadeCase {
        const char* script;
        bool fades;
        DWORD colour;
        DWORD blend;
        int next;
        bool padsStopped;
        bool skipping = false;
    };
    // With frames of 16 ms, the expected next is the fade's frames rounded up, plus one: 1000 ms
    // is 62.5, so 63 + 1 = 64; 500 ms gives 32 + 1 = 33; 800 ms gives 50 + 1 = 51. Without a fade
    // it is 2. The bytes of 0x102030 all differ, so a swap of red and blue would show. The colour
    // fades leave the pad's vibration running.
    const SFadeCase cases[] = {
        {"fade_out 1000, 0", true, 0x000000, 0, 64, true},
        {"fade_out 0, 0", false, 0x000000, 0, 2, true},
        {"fade_out 1000, 1", true, 0xFFFFFF, 2, 64, true},
        {"fade_out_white 500, 1", true, 0xFFFFFF, 1, 33, true},
        // The script's 0x00RRGGBB light blue, in the order the fade and the plane read it.
        {"fade_out_color 800, 0x8080FF", true, RGB(0x80, 0x80, 0xFF), 0, 51, false},
        {"fade_out_color 800, 0x102030", true, RGB(0x10, 0x20, 0x30), 0, 51, false},
        {"fade_out_white 500, 0", false, 0xFFFFFF, 0, 2, true, true},
    };
    for (const SFadeCase& c : cases) {
        SCOPED_TRACE(c.script);
        NewAdventure();
        // Object 3, the pad's vibration and the scripted vibrate exist only so that the checks
        // below can see what the fade-out removes.
        ASSERT_EQ(CreateBackgroundObject(&g_AdvObjectManager, 3, 1, 0, kBackgroundModeColor, 0x10),
                  S_OK);
        ASSERT_EQ(Adv().SetPadVibration(0, 0, 0xFFFFFFFF, 30000), S_OK);
        g_SkipMode = c.skipping ? 1 : 0;
        Run(std::string("vibrate 0, 20, 8, 0\n") + c.script);
        // One frame runs both commands, since vibrate does not hold the scenario; the fade is
        // there right after it.
        Step();
        CTaskInfo* fade = Adv().fadeTask;
        ASSERT_EQ(fade != nullptr, c.fades);
        if (fade != nullptr) {
            auto* work = WorkOf<CTWrok_Fade>(fade);
            EXPECT_EQ(work->m_Colour, c.colour);
            EXPECT_EQ(work->m_BlendMode, c.blend);
            // The fade starts fully transparent, over the scene that is still there.
            EXPECT_EQ(work->m_StartOpacity, 0);
            EXPECT_EQ(fade->DrPrio(), 0x06000000u);
        }
        // Read after the first frame, so the pad stops when the fade-out starts and not when it
        // ends.
        EXPECT_EQ(Adv().padVibration[0].GetStrength(0), c.padsStopped ? 0 : 30000);
        // A fade-out holds the scenario until it is over, with no wait command after it.
        EXPECT_EQ(StepUntilNext(), c.next);
        // Only background 1 in the fade's colour is left; the effects are gone.
        EXPECT_EQ(g_AdvObjectManager.FindObject(3), nullptr);
        CObject* background = g_AdvObjectManager.FindObject(1);
        ASSERT_NE(background, nullptr);
        EXPECT_EQ(background->GetName(), u"bg-1");
        // The colour sits in the background's filter module; the cast gives null if another kind
        // of module is in that slot.
        auto* filter =
            dynamic_cast<CModule_Filter_Color*>(background->FindModule(kColorFilterSlot));
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(filter->m_Colour, c.colour);
        EXPECT_EQ(Adv().fadeTask, nullptr);
        EXPECT_EQ(Adv().vibrateTask, nullptr);
        EXPECT_EQ(Adv().saveData.vibrateActive, 0);
        g_SkipMode = 0;
        // Background 1 is still in the global manager and must not reach the next row, which
        // expects its own.
        g_AdvObjectManager.DeleteAllObjects();
    }
}

TEST_F(TransitionCommandsTest, UnimplementedCommandsStopTheScenario) {
    for (const char* script :
         {"fade_unimplemented_127", "fade_unimplemented_129", "fade_unimplemented_131"}) {
        SCOPED_TRACE(script);
        NewAdventure();
        // Lives for one pass, so each command has to be met by its own expected error.
        testsupport::CExpectedErrors stops;
        Run(script);
        Step();
        EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(E_NOTIMPL));
        // The exit code is global: left in place, it would let the next command pass on this one's
        // E_NOTIMPL.
        ClearExitError();
    }
}

} // namespace
} // namespace effectcmdtest
