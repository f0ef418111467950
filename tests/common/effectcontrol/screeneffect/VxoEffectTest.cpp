// The VXO animation effect on a fake player: the calls of the start in their order, the motion
// and viewport it asks for, the frame time it feeds, the held last frame after a motion ends,
// looping, and the release of the player with the task.
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"

#include <string>
#include <vector>

#include "common/effectcontrol/screeneffect/VxoEffect.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

using namespace transtest;

namespace {

// What the fakes were asked, in order.
std::vector<std::string>& Calls() {
    // The list is shared by the player and camera fakes, so their calls appear in one common
    // order. It outlives each test, which is why the fixture clears it.
    static std::vector<std::string> calls;
    return calls;
}

// Formats in UTF-16, as the player's names are, and stores UTF-8 so that tests can compare with
// plain string literals.
void Record(const WCHAR* format, ...) {
    va_list args;
    va_start(args, format);
    Calls().push_back(mirabu::Utf16ToUtf8(mirabu::VFormatToString(format, args)));
    va_end(args);
}

class CFakePlayer final : public IVxoPlayer {
public:
    explicit CFakePlayer(int finishAfter) : m_FinishAfter(finishAfter) {}
    // Recording the destructor lets a test see that the effect deletes the player, and that it
    // does so after the release calls.
    ~CFakePlayer() override { Record(u"~Player"); }

    void InitShared(bool keep) override { Record(u"InitShared %d", keep ? 1 : 0); }
    void ReleaseTextures() override { Record(u"ReleaseTextures"); }
    void ReleaseObjects() override { Record(u"ReleaseObjects"); }
    void Unload() override { Record(u"Unload"); }
    void Restart(bool first) override { Record(u"Restart %d", first ? 1 : 0); }
    void SetPackNames(const WCHAR* archive, const WCHAR* pack) override {
        Record(u"SetPackNames %s %s", archive, pack);
    }
    HRESULT Start(const WCHAR* file, const WCHAR* motion, const WCHAR* a, const WCHAR* b) override {
        // The last two names are recorded only as present or not. The failure returned next must
        // not stop the start: the calls that follow it are expected all the same.
        Record(u"Start %s %s %d %d", file, motion, a != nullptr ? 1 : 0, b != nullptr ? 1 : 0);
        return E_FAIL; // ignored
    }
    void SetScale(float x, float y, float z) override { Record(u"SetScale %g %g %g", x, y, z); }
    void SetObjectSelection(DWORD a, DWORD b) override {
        Record(u"SetObjectSelection %u %u", a, b);
    }
    void SetLoop(bool on) override { Record(u"SetLoop %d", on ? 1 : 0); }
    void SetHold() override { Record(u"SetHold"); }
    void LoadTexturesNow() override { Record(u"LoadTexturesNow"); }
    bool Update(DWORD ms, bool silent, bool skip) override {
        Record(u"Update %u %d %d", ms, silent ? 1 : 0, skip ? 1 : 0);
        // With m_FinishAfter at 3 the first three updates return false and the fourth and later
        // ones true. A negative value ends the condition early, and the updates are not even
        // counted.
        return m_FinishAfter >= 0 && ++m_Updates > m_FinishAfter;
    }
    void Draw() override { Record(u"Draw"); }
    // Hands out the player's own structure, so the effect can write to it directly and a test can
    // read the result afterwards.
    SVxoViewport* GetViewport() override { return &m_Viewport; }
    void SetRootAlpha(float alpha) override { Record(u"SetRootAlpha %g", alpha); }
    void SetRootViewport(INT32 x, INT32 y, INT32 w, INT32 h, float minZ, float maxZ) override {
        Record(u"SetRootViewport %d %d %d %d %g %g", x, y, w, h, minZ, maxZ);
    }

private:
    int m_FinishAfter; // updates before the motion has finished; -1 never
    int m_Updates = 0;
    // Begins as the full 800 x 600 picture with depth 0 to 1, the values expected in
    // SetRootViewport when no viewport is given.
    SVxoViewport m_Viewport{0, 0, 0, 800, 600, 0.0f, 1.0f};
};

class CFakeCamera final : public IVxoCamera {
public:
    void Reset(DWORD flag) override { Record(u"Camera.Reset %u", flag); }
    void Update() override { Record(u"Camera.Update"); }
    void InterpolateStep() override { Record(u"Camera.InterpolateStep"); }
    void ShakeStep() override { Record(u"Camera.ShakeStep"); }
};

class CFakeFactory final : public IVxoPlayerFactory {
public:
    // The new player belongs to the effect, which deletes it. finishAfter is read here, so a test
    // must set it before the start.
    IVxoPlayer* CreatePlayer() override { return new CFakePlayer(finishAfter); }
    // The camera stays a member of the factory; the effect uses it but must not delete it.
    IVxoCamera* GetSharedCamera() override { return &camera; }
    int finishAfter = -1;
    CFakeCamera camera;
};

class VxoEffectTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        Calls().clear();
        // Keeps the factory that was set before so that TearDown can put it back.
        previous = SetVxoPlayerFactory(&factory);
    }
    void TearDown() override {
        // The tasks go first, while the factory and its camera still exist, since a running effect
        // uses both. Only then is the global factory pointer moved away from this fixture's
        // member.
        controller.ReleaseAll();
        SetVxoPlayerFactory(previous);
        EffectTest::TearDown();
    }
    // Started under the root in a fresh slot; the calls of the start are forgotten.
    CTaskInfo*& Start(const VxoAnimationParam& param) {
        // The reference is passed on to the test, which can then see the slot become null when the
        // task ends.
        CTaskInfo*& slot = NewSlot();
        EXPECT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), S_OK);
        Calls().clear();
        return slot;
    }

    CFakeFactory factory;
    IVxoPlayerFactory* previous = nullptr;
};

TEST_F(VxoEffectTest, TheStartSetsThePlayerUpInOrder) {
    VxoAnimationParam param;
    param.fileName = u"name";
    param.motionName = u"登場";
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), S_OK);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->MvPrio(), 5u);
    EXPECT_EQ(slot->DrPrio(), kEffectDrPrio);
    // Other tests rely on these positions: Start is at index 4, and the viewport part begins at
    // index 10. The start already makes one update of 0 ms, which counts towards finishAfter, and
    // the file name gets its extension added.
    EXPECT_EQ(Calls(), (std::vector<std::string>{
                           "InitShared 0", "Camera.Reset 1", "Restart 1", "SetPackNames ef.arc ef",
                           "Start name.vxo 登場 0 0", "SetScale 1 1 1", "SetObjectSelection 1 1",
                           "SetRootAlpha 1", "SetLoop 0", "LoadTexturesNow",
                           "SetRootViewport 0 0 800 600 0 1", "SetHold", "Update 0 0 0"}));
    auto* work = WorkOf<CTWork_VxoAnimation>(slot);
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_Playing, 1);
    EXPECT_EQ(work->m_pTask, slot);

    // Each frame: the frame time, then one step of the shared camera; the draw pass draws.
    Frames(2, 16);
    Calls().clear();
    Frame(33);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"Update 33 0 0", "Camera.Update", "Camera.InterpolateStep",
                                        "Camera.ShakeStep", "Draw"}));
}

TEST_F(VxoEffectTest, WithoutAMotionNameTheOutputMotionPlays) {
    // Null and an empty string must act alike. The cast gives both list elements the same type,
    // which the loop needs to deduce one.
    for (const WCHAR* motion : {static_cast<const WCHAR*>(nullptr), u""}) {
        VxoAnimationParam param;
        param.fileName = u"fx";
        param.motionName = motion;
        CTaskInfo*& slot = NewSlot();
        // Cleared on each pass, because index 4 must count from this start and not from the
        // previous one.
        Calls().clear();
        ASSERT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), S_OK);
        EXPECT_EQ(Calls()[4], "Start fx.vxo 出力 0 0");
    }
}

// The 800 x 600 animation scaled into a given viewport.
TEST_F(VxoEffectTest, AGivenViewportScalesTheAnimationIntoIt) {
    VxoAnimationParam param;
    param.fileName = u"fx";
    param.viewportGiven = 1;
    param.viewportX = 100;
    param.viewportY = 50;
    param.viewportWidth = 400;
    param.viewportHeight = 300;
    CTaskInfo*& slot = NewSlot();
    Calls().clear();
    ASSERT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), S_OK);
    // The first ten calls are the ordinary start. What follows sets the scale a second time,
    // replacing the earlier 1 1 1.
    const std::vector<std::string> tail(Calls().begin() + 10, Calls().end());
    // The scale is the animation size divided by the viewport size: 800 / 400 and 600 / 300 both
    // give 2, while z stays 1.
    EXPECT_EQ(tail,
              (std::vector<std::string>{"SetScale 2 2 1", "SetRootViewport 100 50 400 300 0 1",
                                        "SetHold", "Update 0 0 0"}));
    const SVxoViewport* viewport = WorkOf<CTWork_VxoAnimation>(slot)->m_pPlayer->GetViewport();
    // The fake's SetRootViewport only records its arguments, so this mark must have been written
    // by the effect itself through GetViewport.
    EXPECT_EQ(viewport->set, 1);
}

// A finished motion leaves the effect on screen with its last frame until the owner stops it,
// even with the end flag given; only then is the player released.
TEST_F(VxoEffectTest, AFinishedMotionHoldsItsLastFrameUntilTheOwnerStopsIt) {
    factory.finishAfter = 3; // the start's update and two frames
    VxoAnimationParam param;
    param.fileName = u"fx";
    param.endFlag = 1;
    CTaskInfo*& slot = Start(param);
    // One update from the start and two from these frames make three, and none of them reports the
    // end. The next frame makes the fourth, which does.
    Frames(3, 16); // the first frame does not move a new task
    EXPECT_TRUE(IsVxoAnimationPlaying(slot));
    EXPECT_FALSE(QueryVxoAnimationFlag(slot));
    Frame(16);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(IsVxoAnimationPlaying(slot));
    EXPECT_FALSE(QueryVxoAnimationFlag(slot));
    Calls().clear();
    // The task stays active and is drawn in each of the five frames although the motion is over.
    Frames(5, 16);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsActive());
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "Draw"), 5);

    CTaskInfo* task = slot;
    StopTaskAndClearSlot(task);
    // Cleared after the stop, so the calls expected below are those made in the next frame:
    // stopping only marks the task, and the player is released when the frame deals with it.
    Calls().clear();
    Frame(16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Calls(),
              (std::vector<std::string>{"ReleaseTextures", "ReleaseObjects", "Unload", "~Player"}));
}

TEST_F(VxoEffectTest, ALoopingMotionKeepsPlaying) {
    // The start's update uses up the one unfinished result, so each update made by a frame reports
    // a finished motion. With loop set, the effect must still count as playing.
    factory.finishAfter = 1;
    VxoAnimationParam param;
    param.fileName = u"fx";
    param.loop = 1;
    CTaskInfo*& slot = Start(param);
    Frames(10, 16);
    EXPECT_TRUE(IsVxoAnimationPlaying(slot));
}

TEST_F(VxoEffectTest, RefusedStartsAndQueries) {
    CTaskInfo*& slot = NewSlot();
    // Stays in force to the end of the test, since several of the following calls are refused.
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, nullptr), E_INVALIDARG);
    // No file name has been set yet, which is refused as an invalid argument just like missing
    // parameters.
    VxoAnimationParam param;
    EXPECT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), E_INVALIDARG);
    // Without the player's library nothing can play.
    param.fileName = u"fx";
    // TearDown sets the earlier factory again, so the null does not reach other tests.
    SetVxoPlayerFactory(nullptr);
    EXPECT_EQ(StartVxoAnimation(&slot, nullptr, 5, kEffectDrPrio, &param), E_FAIL);
    EXPECT_EQ(slot, nullptr);
    // A refused start must leave the slot empty and must not have touched player or camera.
    EXPECT_TRUE(Calls().empty());

    EXPECT_FALSE(IsVxoAnimationPlaying(nullptr));
    EXPECT_FALSE(QueryVxoAnimationFlag(nullptr));
    // A task that carries some other kind of work must be answered with false, so the queries have
    // to check the work's type before reading it as an animation.
    CTaskInfo foreign;
    foreign.SetFlags(TASKFLAG_MOVE);
    CForeignWork work;
    foreign.SetWork(&work);
    EXPECT_FALSE(IsVxoAnimationPlaying(&foreign));
    EXPECT_FALSE(QueryVxoAnimationFlag(&foreign));
    // The work is declared after the task and so destroyed before it. Detaching it keeps the task
    // from holding a pointer to a dead object.
    foreign.SetWork(nullptr);
}

} // namespace
