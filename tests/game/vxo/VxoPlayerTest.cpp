// The player on the shared object pool: steps and the motion's end, loop, hold and hide,
// object selection, events while skipping, and commands outside the tables.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "game/vxo/VxoPlay.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/support/StrictRun.h"
#include "tools/vxobuild/VxoBuild.h"

namespace {

using vxobuild::Command;
using vxobuild::ObjectCommand;

// Builds the command that shows or hides a layer's object; word 1 carries the choice.
VxoCommandRecord Show(INT32 layer, float t0, float t1, bool on) {
    VxoCommandRecord c = Command(layer, t0, 57, t1);
    c.p[1] = on ? 1 : 0;
    return c;
}

// Builds an object command of kind 1, which these tests use as a plain colour plane. With the
// default times of 0 it is created on step 0, and blend goes into word 44.
VxoCommandRecord Plane(INT32 layer, INT32 w, INT32 h, DWORD flags = 0, DWORD blend = 0,
                       float t0 = 0.0f, float t1 = 0.0f) {
    VxoCommandRecord c = ObjectCommand(layer, t0, t1, 1, w, h, flags);
    c.p[44] = blend;
    return c;
}

// Plays motions built in the test through the real path: file, reader, player. At the end the
// player lets go of its motion first, then the shared pool is emptied, and the data folder goes
// last.
class VxoPlayerTest : public CDataFolderTest {
protected:
    void SetUp() override {
        CDataFolderTest::SetUp();
        CTestVXOPlay::SetPackNames(u"ef.arc", u"ef");
    }
    void TearDown() override {
        m_player.Unload();
        CTestVXOPlay::ReleaseAllShared();
        CDataFolderTest::TearDown();
    }

    // Writes a single motion to ef/test.vxo and starts it; length is in seconds. A test may call
    // it repeatedly, as each call overwrites the file and starts the same player again. A failed
    // ASSERT leaves only this helper, so the calling test runs on.
    void Play(std::vector<VxoCommandRecord> commands, float length = 1.0f) {
        vxobuild::SMotion motion;
        motion.name = u"main";
        motion.length = length;
        motion.commands = std::move(commands);
        const std::vector<BYTE> bytes = vxobuild::Build({motion}, {});
        WriteFile("ef/test.vxo",
                  std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        m_player.InitShared(false);
        ASSERT_EQ(m_player.Start(u"test.vxo", u"main", nullptr, nullptr), S_OK);
    }
    // Each call runs exactly one step: an elapsed value of -1 forces one.
    bool StepOnce() { return m_player.Update(static_cast<DWORD>(-1), false, false); }

    CTestVXOPlay m_player;
};

// At 30 frames a second, 2 s are 60 frames. The move covers 90 units in 90 frames, one per step,
// so x equals the step number and shows which step ran last.
TEST_F(VxoPlayerTest, TwoSecondsEndOnStepSixty) {
    VxoCommandRecord move = Command(0, 0.0f, 3, 3.0f); // x from 0 to 90 over frames 0..90
    move.SetF(8, 90.0f);
    Play({Plane(0, 10, 10), move}, 2.0f);
    int steps = 0;
    // The limit of 100 stops the loop if the motion fails to end.
    while (!StepOnce() && steps < 100)
        ++steps;
    EXPECT_EQ(steps, 60); // steps 0..59 run commands, step 60 ends the motion
    // The last move ran on step 59: x 59 around the canvas centre (2D: x - 400).
    EXPECT_FLOAT_EQ(m_player.GetLayerObject(0)->m_matrix.m_position.x, 59.0f - 400.0f);
}

// A length of 0.2 s is 6 frames: the first call runs step 0, the loop runs steps 1 to 6, and step
// 6 is the end. Hold counts only when set after Start.
TEST_F(VxoPlayerTest, TheEndLoopsHoldsOrHides) {
    struct Case {
        bool loop, hold, holdBeforeStart;
        bool shownAtEnd, finished;
    } cases[] = {
        {false, false, false, false, true},
        {false, true, false, true, true},
        {false, false, true, false, true}, // Start releases the objects and clears hold
        {true, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loop << c.hold << c.holdBeforeStart);
        if (c.holdBeforeStart)
            m_player.SetHold();
        Play({Plane(0, 100, 50), Show(0, 0.0f, 0.0f, true)}, 0.2f);
        m_player.SetLoop(c.loop);
        if (c.hold)
            m_player.SetHold();
        StepOnce();
        // The pointer is used again after the end, since a finished motion hides its object and
        // does not take it away.
        CTest3DObject* object = m_player.GetLayerObject(0);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->m_shown);
        bool finished = false;
        for (int i = 0; i < 6; ++i)
            finished = StepOnce();
        EXPECT_EQ(finished, c.finished);
        if (c.loop) {
            // The loop flag belongs to the update that wrapped round, so it is checked before
            // another step runs.
            EXPECT_TRUE(m_player.IsLoopedThisUpdate());
            StepOnce(); // step 0 again: the show command shows it once more
            EXPECT_TRUE(object->m_shown);
        } else {
            EXPECT_EQ(object->m_shown, c.shownAtEnd);
        }
    }
}

// Layer 1 is due at 0.5 s, frame 15, far beyond the two steps run here.
TEST_F(VxoPlayerTest, ObjectsMadeBeforeTimeZeroAreThereOnStepZero) {
    // A timed creation and a show that both end before time 0 still run on step 0; a creation
    // due later does not.
    Play({Plane(0, 10, 10, 0x8, 0, -1.0f, -0.5f), Show(0, -1.0f, -0.5f, true),
          Plane(1, 10, 10, 0x8, 0, 0.5f, 0.6f)});
    StepOnce();
    const CTest3DObject* early = m_player.GetLayerObject(0);
    ASSERT_NE(early, nullptr);
    EXPECT_TRUE(early->m_shown);
    EXPECT_EQ(m_player.GetLayerObject(1), nullptr);
    // Later steps leave them alone: the commands' own frames are long past.
    StepOnce();
    EXPECT_TRUE(m_player.GetLayerObject(0)->m_shown);
}

TEST_F(VxoPlayerTest, ColourPlanesSpanTheirSizeAndFlatOnesAre2D) {
    Play({Plane(0, 100, 50), Plane(1, 100, 50, 0, 0x4)});
    StepOnce();
    const struct {
        // The flat plane spans half its size to each side, 100 x 50 giving 50 and 25, with y
        // running downwards. With blend 0x4 the corners lie at the full 100 and 50, y runs the
        // other way and the object is not 2D.
        INT32 layer;
        float x0, y0, x1, y1;
        bool is2D;
    } cases[] = {{0, -50, 25, 50, -25, true}, {1, -100, -50, 100, 50, false}};
    for (const auto& c : cases) {
        const CTest3DObject* o = m_player.GetLayerObject(c.layer);
        ASSERT_NE(o, nullptr);
        const SVxoVertex* v = o->m_quad.m_template;
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v[0].x, c.x0);
        EXPECT_EQ(v[0].y, c.y0);
        EXPECT_EQ(v[3].x, c.x1);
        EXPECT_EQ(v[3].y, c.y1);
        EXPECT_EQ(o->m_is2D, c.is2D) << c.layer;
        EXPECT_EQ(o->m_drawType, 2u);
    }
}

// An object counts as linked when it has a parent. In these cases mode 0 links only the unflagged
// object. Mode 1 also links 0x20; bits 1 adds 0x200, and bits 6 adds 0x100 and 0x400.
TEST_F(VxoPlayerTest, ObjectSelectionDecidesWhatIsLinked) {
    const DWORD flags[] = {0, 0x20, 0x100, 0x200, 0x400};
    struct Case {
        DWORD mode, bits;
        bool linked[5];
    } cases[] = {
        {0, 0, {true, false, false, false, false}}, // the battle's: never the flagged ones
        {1, 1, {true, true, false, true, false}},   // the screen effects'
        {1, 6, {true, true, true, false, true}},
    };
    for (const Case& c : cases) {
        std::vector<VxoCommandRecord> commands;
        for (INT32 i = 0; i < 5; ++i)
            commands.push_back(Plane(i, 10, 10, flags[i]));
        Play(commands);
        // The choice has to be made before step 0, which creates the objects and links them.
        m_player.SetBranch(c.mode, c.bits);
        StepOnce();
        for (INT32 i = 0; i < 5; ++i) {
            const CTest3DObject* o = m_player.GetLayerObject(i);
            // An object left out by the selection still exists; it just hangs under nothing.
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->Parent() != nullptr, c.linked[i]) << c.mode << " " << flags[i];
        }
    }
}

// The events fall on frames 15 and 30 of 60. One update after SkipToMark runs all the steps up to
// the stop mark or the end, and the event from frame 15 must still be visible afterwards.
TEST_F(VxoPlayerTest, SkippingGathersTheEventsOfEverySkippedStep) {
    // Event bit 1 at 0.5 s, event A at 1.0 s; the second motion has a stop mark at 1.0 s.
    for (const bool stopMark : {false, true}) {
        SCOPED_TRACE(stopMark);
        Play({Plane(0, 10, 10, 0x4000, 0, 0.5f, 0.5f),
              Plane(1, 10, 10, stopMark ? 0x100000u : 0x40000u, 0, 1.0f, 1.0f)},
             2.0f);
        StepOnce();
        EXPECT_FALSE(m_player.IsEventBit1());
        m_player.SkipToMark();
        // Elapsed time 0 shows that the skip, and not the clock, drives these steps.
        const bool finished = m_player.Update(0, false, false);
        EXPECT_TRUE(m_player.IsEventBit1());
        EXPECT_EQ(m_player.IsEventA(), !stopMark);
        EXPECT_EQ(m_player.IsMarkReached(), stopMark);
        EXPECT_EQ(finished, !stopMark);
        EXPECT_EQ(m_player.TakeSkipEnded(), !stopMark);
        // Taking the flag clears it, so the end of a skip is reported once.
        EXPECT_FALSE(m_player.TakeSkipEnded());
        if (stopMark) {
            EXPECT_EQ(m_player.GetStepCounter(), 31u); // stopped right after step 30
        }
        // The next update clears them.
        StepOnce();
        EXPECT_FALSE(m_player.IsEventBit1());
    }
}

// The turn lasts 30 frames and the loop runs steps 0 to 15, ending halfway. Going up through 360
// gives 350 + 10 = 360, while plain blending would give (350 + 10) / 2 = 180.
TEST_F(VxoPlayerTest, BaseRotationTurnsTheShortWay) {
    VxoCommandRecord turn = Command(0, 0.0f, 10, 1.0f);
    turn.SetF(1, 350.0f);
    turn.SetF(9, 10.0f);
    Play({Plane(0, 10, 10), turn});
    for (int i = 0; i <= 15; ++i)
        StepOnce();
    const CTest3DObject* o = m_player.GetLayerObject(0);
    ASSERT_NE(o, nullptr);
    // Halfway from 350 to 10 is 0 (360), not 180.
    EXPECT_NEAR(std::fmod(o->m_matrix.m_baseRotation.y, 360.0f), 0.0f, 1e-3f);
}

TEST_F(VxoPlayerTest, RoundShadowSizeFollowsTheWidth) {
    const struct {
        INT32 width, size;
    } cases[] = {{192, 128}, {193, 256}, {200, 256}, {768, 512}, {769, 1024}, {65536, -1}};
    std::vector<VxoCommandRecord> commands;
    for (INT32 i = 0; i < 6; ++i)
        commands.push_back(Plane(i, 10, 10));
    Play(commands);
    StepOnce();
    for (INT32 i = 0; i < 6; ++i) {
        CTest3DObject* o = m_player.GetLayerObject(i);
        ASSERT_NE(o, nullptr);
        std::optional<testsupport::CExpectedErrors> tooWide;
        if (cases[i].size < 0)
            tooWide.emplace();
        m_player.AttachShadow(o, cases[i].width, cases[i].width);
        // The object keeps only an index into the pool; after a refusal the lookup must give null.
        const CTest3DObject* shadow = GetVxoPoolObject(o->m_shadowIndex);
        if (cases[i].size < 0) {
            EXPECT_EQ(shadow, nullptr);
            continue;
        }
        ASSERT_NE(shadow, nullptr) << cases[i].width;
        EXPECT_EQ(shadow->m_width, cases[i].size) << cases[i].width;
        EXPECT_TRUE(shadow->m_firstPass);
        EXPECT_FALSE(shadow->m_visible);
    }
}

TEST_F(VxoPlayerTest, CommandsOutsideTheTablesTouchNothing) {
    VxoCommandRecord noHandler[] = {Command(0, 0.0f, 0, 1.0f), Command(0, 0.0f, 27, 1.0f),
                                    Command(0, 0.0f, 63, 1.0f)};
    VxoCommandRecord camera = ObjectCommand(1, 0, 0, 4, 0, 0, 0); // numbered past the 20
    camera.p[10] = 25;
    // The curve lasts 400 frames, so it exceeds the limit of 299.
    VxoCommandRecord longCurve = Command(0, 0.0f, 4, 400.0f / 30.0f); // cut to 299 frames
    longCurve.SetF(8, 400.0f);
    {
        // The errors cover both loading and stepping, as the reader reports unknown ids before the
        // player sees any command.
        testsupport::CExpectedErrors refused;
        // The order matters: the show for layer -2 follows a valid plane on layer 0, so a failed
        // lookup that kept the last object would show that plane. The eye command on layer 1
        // follows a refused camera and finds none to change.
        Play({Plane(-2, 10, 10), Plane(200000, 10, 10), Plane(0, 10, 10), Show(-2, 0, 1, true),
              noHandler[0], noHandler[1], noHandler[2], Command(-1, 0.0f, 3, 1.0f), camera,
              Command(1, 0.0f, 13, 1.0f), longCurve});
        StepOnce();
        StepOnce();
    }
    EXPECT_EQ(m_player.GetCameraCount(), 0);
    EXPECT_EQ(m_player.GetLayerObject(-2), nullptr);
    EXPECT_EQ(m_player.GetLayerObject(200000), nullptr);
    ASSERT_NE(m_player.GetLayerObject(0), nullptr);
    EXPECT_FALSE(m_player.GetLayerObject(0)->m_shown); // not the previous command's object
}

// Mirroring is set after Start and before the first step. The flip sits in the x scale of the
// parent, so it reaches whatever is linked below without changing the objects' own commands.
TEST_F(VxoPlayerTest, MirroringFlipsTheLevelRoot) {
    Play({Plane(0, 10, 10)});
    m_player.SetMirror(true);
    StepOnce();
    const CTest3DObject* o = m_player.GetLayerObject(0);
    ASSERT_NE(o, nullptr);
    const CTest3DObject* levelRoot = o->Parent();
    ASSERT_NE(levelRoot, nullptr);
    EXPECT_EQ(levelRoot->m_matrix.m_scale.x, -1.0f);
    EXPECT_EQ(levelRoot->m_matrix.m_scale.y, 1.0f);
}

} // namespace
