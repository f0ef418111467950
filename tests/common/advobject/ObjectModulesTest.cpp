// The key-frame motion, colour filter, null and preset modules on objects of a live manager.
#include "AdvObjectTestSupport.h"
#include "common/advobject/AdvObjectModules.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/directgraphics/GsCopy.h"
#include "common/savecontrol/SystemInf.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

// Steps key-frame motion, colour filter, null and preset modules on objects of a live manager, and
// compares the object's values after chosen amounts of time. Keys builds an array of keys and
// Motion hands it to AddKeyFrameMotion, after which Update on the object drives the module. For
// saved state, Reload loads the bytes into a second manager on its own controller, so the copy
// shares no objects with the source. A test that calls Reload calls DropReload once it is done
// with the copy.
class ObjectModulesTest : public AdvObjectFixture {
protected:
    void TearDown() override {
        // One test switches an effect kind off in this global. Without the reset the setting would
        // carry over into later tests and make their motions jump to the end.
        g_SystemInf = CSystemInf();
        AdvObjectFixture::TearDown();
    }
    CObject* Make(DWORD id = 11) {
        CObject* object = manager.CreateObject(id, 0, 0, u"o");
        EXPECT_NE(object, nullptr);
        return object;
    }
    // Two or more keys of one channel; key 0 takes the object's values.
    static std::vector<SKeyFrameMotionKey> Keys(int channel, std::vector<DWORD> times, BYTE kind) {
        // Value-initialised, so whatever a test does not set keeps its default. Only the one given
        // channel gets an interpolation kind; a test using a second channel must set that kind
        // itself.
        std::vector<SKeyFrameMotionKey> keys(times.size());
        for (size_t i = 0; i < times.size(); ++i) {
            keys[i].time = times[i];
            keys[i].kind[channel] = kind;
        }
        return keys;
    }
    // The saved state loaded into a fresh live manager on a controller of its own.
    void Reload(const std::vector<BYTE>& bytes) {
        // A failed ASSERT here returns only from this helper and the calling test runs on, so
        // callers still check the pointers they look up in the copy. LoadState alone is called,
        // without RestoreAllObjects.
        ASSERT_TRUE(otherController.Init(&router, &g_Graphics));
        GiveFrameInput(&otherController);
        otherController.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        ASSERT_EQ(other.Init(800, 600, &otherController, &g_Graphics, 10), S_OK);
        ASSERT_EQ(other.LoadState(&bytes), S_OK);
    }
    void DropReload() {
        // The manager goes first, while the controller that runs its objects' tasks still exists.
        other.Release();
        otherController.ReleaseAll();
    }
    // Declared before the manager so that it is destroyed after it; members are destroyed in
    // reverse order.
    CTaskController otherController;
    CManager other;

    // The motion given slot 1 is found under key 11, as slot 4 is found under key 14 in the save
    // test, so the key is ten above the slot. It has nothing to do with the object id 11. The key
    // vector dies when this returns, so later updates depend on the module having its own copy.
    // The result is null if no such module is found.
    CModule_Animation_KeyFrameMotion* Motion(CObject* object, DWORD option,
                                             std::vector<SKeyFrameMotionKey> keys) {
        EXPECT_EQ(AddKeyFrameMotion(&manager, object, 1, option, WORD(keys.size()), keys.data()),
                  S_OK);
        return dynamic_cast<CModule_Animation_KeyFrameMotion*>(object->FindModule(11));
    }
};

TEST_F(ObjectModulesTest, RelativeMoveEndsOnItsLastKey) {
    CObject* object = Make();
    object->SetPosition(300, 200);
    auto keys = Keys(KFMCH_POSITION, {0, 100, 200}, KFM_LINEAR);
    // With KFM_RELATIVE these are offsets from the object's position, so the path runs from (300,
    // 200) through (350, 200) to (400, 250).
    keys[1].x = 50;
    keys[2].x = 100;
    keys[2].y = 50;
    Motion(object, KFM_POSITION | KFM_RELATIVE, keys);
    // Halfway through the first segment: 300 + 50 / 2 = 325.
    ASSERT_EQ(object->Update(50), S_OK);
    EXPECT_EQ(object->GetPosition().x, 325);
    // Now at 150 ms, halfway through the second segment: x = 300 + 75 and y = 200 + 25. The last
    // key is not reached, so the module is still attached.
    ASSERT_EQ(object->Update(100), S_OK);
    EXPECT_EQ(object->GetPosition().x, 375);
    EXPECT_EQ(object->GetPosition().y, 225);
    EXPECT_NE(object->FindModule(11), nullptr);
    ASSERT_EQ(object->Update(50), S_OK);
    EXPECT_EQ(object->GetPosition().x, 400);
    EXPECT_EQ(object->GetPosition().y, 250);
    EXPECT_EQ(object->FindModule(11), nullptr); // finished and removed
}

TEST_F(ObjectModulesTest, ChannelsClampWrapAndSwitch) {
    CObject* object = Make();
    auto opacity = Keys(KFMCH_OPACITY, {0, 100}, KFM_LINEAR);
    // Above the range of alpha on purpose: the last key is reached exactly, and the 300 must be
    // stored as 255.
    opacity[1].opacity = 300;
    Motion(object, KFM_OPACITY, opacity);
    object->Update(100);
    EXPECT_EQ(object->GetAlpha(), 255);

    auto rotation = Keys(KFMCH_ROTATION, {0, 100}, KFM_LINEAR);
    // Ten full turns and 100 degrees: 3700 - 10 * 360 = 100.
    rotation[1].rotation = 3700.0f;
    Motion(object, KFM_ROTATION, rotation);
    object->Update(100);
    EXPECT_FLOAT_EQ(object->GetRotation(), 100.0f);

    // Nearest: the start key's value for the first half, the end key's from the half on.
    auto nearest = Keys(KFMCH_POSITION, {0, 100}, KFM_NEAREST);
    nearest[0].x = 10;
    nearest[1].x = 90;
    auto scale = Keys(KFMCH_SCALE, {0, 100}, KFM_NEAREST);
    for (size_t i = 0; i < 2; ++i) {
        nearest[i].scaleX = nearest[i].scaleY = i == 0 ? 50.0f : 150.0f;
        // Keys filled in the kind for the position channel only, so the scale channel is set here
        // for both keys to switch the same way.
        nearest[i].kind[KFMCH_SCALE] = KFM_NEAREST;
    }
    Motion(object, KFM_POSITION | KFM_SCALE, nearest);
    // 49 of 100 ms is still the first half. The next update adds 1 ms and lands exactly on the
    // half, which already belongs to the end key.
    object->Update(49);
    EXPECT_EQ(object->GetPosition().x, 10);
    EXPECT_FLOAT_EQ(object->GetScale().x, 50.0f);
    object->Update(1);
    EXPECT_EQ(object->GetPosition().x, 90);
    EXPECT_FLOAT_EQ(object->GetScale().x, 150.0f);
}

TEST_F(ObjectModulesTest, EffectAnimationOffEndsOnlyMotionsThatEnd) {
    g_SystemInf.SetEffectKindEnabled(2, false);
    CObject* object = Make();
    auto keys = Keys(KFMCH_POSITION, {0, 1000}, KFM_LINEAR);
    keys[1].x = 640;
    // The option lacks 2, so this motion has an end to jump to. By time alone x would be about 10
    // after 16 of 1000 ms, not 640.
    Motion(object, KFM_POSITION, keys);
    object->Update(16);
    EXPECT_EQ(object->GetPosition().x, 640);
    EXPECT_EQ(object->FindModule(11), nullptr);

    // A position that neither key holds, so an unchanged 5 shows that the motion with 2 in its
    // option wrote nothing, while it stays attached.
    object->SetPosition(5, 5);
    Motion(object, KFM_POSITION | 2, keys);
    object->Update(16);
    EXPECT_EQ(object->GetPosition().x, 5);
    EXPECT_NE(object->FindModule(11), nullptr);
}

TEST_F(ObjectModulesTest, VariantFollowsTheSegmentStartKey) {
    CObject* object = Make();
    auto keys = Keys(KFMCH_POSITION, {0, 100, 200}, KFM_HOLD);
    keys[0].variant = 1;
    keys[1].variant = 2;
    keys[2].variant = 3;
    Motion(object, KFM_VARIANT, keys);
    // The updates add up to 50, 110 and 210 ms: inside the first segment, inside the second, and
    // past the last key, whose own variant then applies.
    object->Update(50);
    EXPECT_EQ(object->GetState().imageVariant, 1u);
    object->Update(60);
    EXPECT_EQ(object->GetState().imageVariant, 2u);
    object->Update(100);
    EXPECT_EQ(object->GetState().imageVariant, 3u);
}

TEST_F(ObjectModulesTest, SavedMotionResumesFromItsCapturedStart) {
    CObject* object = Make();
    object->SetPosition(300, 200);
    auto keys = Keys(KFMCH_POSITION, {0, 100}, KFM_LINEAR);
    // Key 0 takes its start from the object, so (300, 200) must travel in the saved state; the
    // object has already left it when the state is taken.
    keys[0].flags = KFMKEY_TAKE_OBJECT;
    keys[1].x = 100;
    keys[1].y = 50;
    CModule_Animation_KeyFrameMotion* motion = Motion(object, KFM_POSITION | KFM_RELATIVE, keys);
    ASSERT_NE(motion, nullptr);
    EXPECT_EQ(motion->GetSaveSize(), 88u);
    object->Update(40);
    const std::vector<BYTE> saved = State();

    Reload(saved);
    CObject* copy = other.FindObject(11);
    ASSERT_NE(copy, nullptr);
    auto* restored = dynamic_cast<CModule_Animation_KeyFrameMotion*>(copy->FindModule(11));
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->Start(), S_OK); // the saved object moved on: the start stays captured
    // Moved away so that a motion working from the current position would end near (39, 19)
    // instead of the captured start plus its offset.
    copy->SetPosition(0, 0);
    // Time counts from zero again after the reload, so this is 40 ms, not 80. 40 * 65536 / 100 is
    // cut to 26214, which gives 39.99 and 19.99, and these are cut to 39 and 19.
    ASSERT_EQ(copy->Update(40), S_OK);
    // 40 of 100 ms as a 16.16 fraction is a hair under 0.4.
    EXPECT_EQ(copy->GetPosition().x, 339);
    EXPECT_EQ(copy->GetPosition().y, 219);
    DropReload();
}

TEST_F(ObjectModulesTest, ProgramModulesSurviveASave) {
    UseImageBuffer();
    CObject* object = Make(12);
    ASSERT_EQ(CreateBackgroundObject(&manager, 3, 0, 0, kBackgroundModeColor, 0x00123456), S_OK);
    ASSERT_NE(manager.FindObject(3), nullptr);
    auto* original = dynamic_cast<CModule_Filter_Color*>(manager.FindObject(3)->FindModule(0));
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->m_Colour, 0x00123456u);
    // Modules made this way are found under the slot number itself, unlike key-frame motions.
    ASSERT_NE(CreateModuleInSlot(&manager, object, 2, kModuleTypeNull, 0), nullptr);
    auto* preset =
        static_cast<CModule_Preset*>(CreateModuleInSlot(&manager, object, 3, kModuleTypePreset, 0));
    ASSERT_NE(preset, nullptr);
    // No preset 9 is added in this test; the id has to survive the save on its own.
    preset->m_PresetId = 9;
    auto keys = Keys(KFMCH_SCALE, {0, 100, 300}, KFM_SPLINE);
    keys[2].scaleX = keys[2].scaleY = 150.0f;
    keys[1].tcb[KFMCH_SCALE][0] = 0.5f;
    ASSERT_EQ(AddKeyFrameMotion(&manager, object, 4, KFM_SCALE | 1, WORD(keys.size()), keys.data()),
              S_OK);
    Reload(State());
    CObject* plane = other.FindObject(3);
    CObject* copy = other.FindObject(12);
    ASSERT_TRUE(plane != nullptr && copy != nullptr);
    auto* filter = dynamic_cast<CModule_Filter_Color*>(plane->FindModule(0));
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->m_Colour, 0x00123456u);
    EXPECT_EQ(filter->m_Opacity, 255);
    ASSERT_NE(copy->FindModule(2), nullptr);
    auto* presetCopy = dynamic_cast<CModule_Preset*>(copy->FindModule(3));
    ASSERT_NE(presetCopy, nullptr);
    EXPECT_EQ(presetCopy->m_PresetId, 9u);
    auto* motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(copy->FindModule(14));
    ASSERT_NE(motion, nullptr);
    // The test passed only KFM_SCALE and 1 and ran no update, yet the loaded option also holds
    // KFM_STARTED.
    EXPECT_EQ(motion->GetParams().option, KFM_SCALE | 1 | KFM_STARTED);
    ASSERT_EQ(motion->GetParams().keyCount, 3);
    EXPECT_FLOAT_EQ(motion->GetParams().keys[1].tcb[KFMCH_SCALE][0], 0.5f);
    EXPECT_FLOAT_EQ(motion->GetParams().keys[2].scaleX, 150.0f);
    // Key 0 went in with time 0 and reads back as 1000, so its time is not carried through as
    // given.
    EXPECT_EQ(motion->GetParams().keys[0].time, 1000u);
    DropReload();
}

TEST_F(ObjectModulesTest, KeyFrameMotionRefusesBadRecords) {
    CModule_Animation_KeyFrameMotion motion;
    SKeyFrameMotionParams params{};
    testsupport::CExpectedErrors refused;
    EXPECT_FALSE(motion.SetParameters(&params, 40));
    std::vector<SKeyFrameMotionKey> keys(2);
    params.keys = keys.data();
    // The key pointer and the size are now right, leaving the count of 0 as the reason for
    // refusal. No parameters were ever accepted, so Start fails too.
    params.keyCount = 0;
    EXPECT_FALSE(motion.SetParameters(&params, sizeof(params)));
    EXPECT_EQ(motion.Start(), MakeHr(0x80040203u));
    // A damaged key count is refused before anything is allocated for it.
    const BYTE record[] = {0x40, 0x10, 0, 0, 0x30, 0x75};
    // The count is 0x7530, low byte first, which is 30000. It passes the limit, and the load fails
    // because no key bytes follow.
    const BYTE* cursor = record;
    DWORD remaining = sizeof(record);
    EXPECT_EQ(motion.Load(&cursor, &remaining, nullptr), E_FAIL);
    const BYTE tooMany[] = {0x40, 0x10, 0, 0, 0x31, 0x75};
    // One more, 30001, gives a different error although the keys are missing here as well: the
    // count is judged before the remaining length.
    cursor = tooMany;
    remaining = sizeof(tooMany);
    EXPECT_EQ(motion.Load(&cursor, &remaining, nullptr), E_INVALIDARG);
}

TEST_F(ObjectModulesTest, ColourFilterNullAndPresetModules) {
    CModule_Filter_Color filter;
    WCHAR text[128];
    const BYTE state[7] = {255, 0, 0, 0, 0, 0xFF, 0};
    const BYTE* cursor = state;
    DWORD remaining = 7;
    ASSERT_EQ(filter.Load(&cursor, &remaining, nullptr), S_OK);
    ASSERT_TRUE(filter.GetDescription(text, 128));
    // The leading 255 reads back as the opacity and the later 0xFF as blue.
    EXPECT_EQ(std::u16string(text),
              std::u16string(u"Opacity=255, Blend=") + GetBlendModeName(0) + u", R=0, G=0, B=255");
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(filter.Apply(nullptr, nullptr, nullptr, nullptr));
    }

    // The null module saves no payload.
    CObject* object = Make(12);
    ASSERT_NE(CreateModuleInSlot(&manager, object, 5, kModuleTypeNull, 0), nullptr);
    Reload(State());
    ASSERT_NE(other.FindObject(12), nullptr);
    ASSERT_NE(other.FindObject(12)->FindModule(5), nullptr);
    // The type must come back even though there is nothing else to read for this module.
    EXPECT_EQ(other.FindObject(12)->FindModule(5)->GetType(), kModuleTypeNull);
    DropReload();

    // A preset that is not there yet; the step after it arrives marks the owner changed.
    auto* preset =
        static_cast<CModule_Preset*>(CreateModuleInSlot(&manager, object, 6, kModuleTypePreset, 0));
    ASSERT_NE(preset, nullptr);
    preset->m_PresetId = 7;
    // Starting succeeds although preset 7 does not exist; until it does, the module reports that
    // it has no pixels.
    ASSERT_EQ(preset->Start(), S_OK);
    ASSERT_TRUE(preset->GetDescription(text, 128));
    EXPECT_EQ(std::u16string(text), u"Preset=7(not found)");
    EXPECT_EQ(preset->GetAttributes(), MODULEATTR_NO_PIXELS);
    object->UpdateDirtyRects();
    object->Update(0);
    // Settles the object first, so that if it turns dirty below, the preset's step is the cause.
    // Step is then called directly, since an object update could set these bits itself.
    object->ClearStateBits(OBJSTATE_PICTURE_CHANGED | OBJSTATE_APPLIED);
    preset->Step(0);
    EXPECT_FALSE(object->IsImageDirty());
    auto* set = new CPresetModuleSet(7);
    ASSERT_EQ(manager.AddPreset(set), S_OK);
    // Gives the preset an attribute that the referring module must report as its own at the end,
    // in place of MODULEATTR_NO_PIXELS.
    Attach(set, 1, 0)->attributes = MODULEATTR_ANIMATION;
    preset->Step(0);
    EXPECT_FALSE(object->IsImageDirty()); // the new preset's picture has not changed yet
    set->AddDirtyRect(nullptr);
    preset->Step(0);
    EXPECT_TRUE(object->IsImageDirty());
    EXPECT_TRUE(preset->GetDirtyRect(nullptr) == MODULEDIRTY_WHOLE);
    EXPECT_EQ(preset->GetAttributes(), MODULEATTR_ANIMATION);
}

} // namespace
} // namespace advtest
