/*
 * Steps per-character effects by hand and checks the offsets and scales they yield after each
 * update. Two tests drive units taken straight from their factories: SetParams comes first, then
 * CreateUnit, then Update calls whose result ApplyTransform puts into a transform. The last test
 * goes through a text field instead, which hands units to its characters and moves them on as it
 * draws and updates.
 */
#include "common/textcontrol/TextFieldCharEffect.h"

#include <gtest/gtest.h>

#include "platform/base/Random.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

CTextFieldCharaEffectUnit_Vibration* AsVibration(CTextFieldCharaEffectUnit* unit) {
    return static_cast<CTextFieldCharaEffectUnit_Vibration*>(unit);
}

// Targets come from the C generator: (rand() mod 3) - 1 for amplitude 1, nothing for 0.
TEST(CharEffect, VibrationGlidesBetweenRandomTargets) {
    // Both generators get the same seed before CreateUnit, which already draws the first target.
    // An additional draw in the unit would put expected out of step.
    mirabu::CrtSrand(12345);
    mirabu::CCrtRandom expected(12345);
    CTextFieldCharaEffect_Vibration factory;
    ASSERT_EQ(factory.SetParams(1, 0, 30), S_OK);
    auto unit = factory.CreateUnit();
    auto* v = AsVibration(unit.get());
    EXPECT_EQ(v->GetPreviousTargetX(), 0);
    EXPECT_EQ(v->GetNextTargetX(), expected.Next() % 3 - 1);
    bool sawDistanceTwo = false;
    for (int period = 0; period < 40; ++period) {
        // A period glides from the previous target to the next one.
        const INT32 from = v->GetPreviousTargetX();
        const INT32 to = v->GetNextTargetX();
        ASSERT_EQ(v->Update(10), S_OK);
        EXPECT_EQ(v->GetOffsetX(), from + static_cast<INT32>(static_cast<float>(to - from) / 3));
        ASSERT_EQ(v->Update(10), S_OK);
        EXPECT_EQ(v->GetOffsetX(),
                  from + static_cast<INT32>(static_cast<float>(to - from) * (20.0f / 30.0f)));
        if (to - from == 2 || from - to == 2) {
            // A distance of 2 gives 0, then 1.
            EXPECT_EQ(v->GetOffsetX() - from, to > from ? 1 : -1);
            sawDistanceTwo = true;
        }
        // The third update draws a new target: the offset is the old next target.
        ASSERT_EQ(v->Update(10), S_OK);
        EXPECT_EQ(v->GetOffsetX(), to);
        EXPECT_EQ(v->GetPreviousTargetX(), to);
        EXPECT_EQ(v->GetNextTargetX(), expected.Next() % 3 - 1);
        EXPECT_EQ(v->GetOffsetY(), 0); // the still axis draws nothing
        STextCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
        ASSERT_EQ(v->ApplyTransform(&t), S_OK);
        EXPECT_EQ(t.dx, to);
        EXPECT_EQ(t.dy, 0);
    }
    EXPECT_TRUE(sawDistanceTwo);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(v->ApplyTransform(nullptr), E_INVALIDARG);
    }

    // Stop: the character glides to rest by the end of the period after the running one.
    ASSERT_EQ(v->Stop(), S_OK);
    // Six updates of 10 cover two periods of 30: the running one and the one that glides to rest.
    // The nine that follow span three more periods, in which a newly drawn target could show.
    for (int i = 0; i < 6; ++i) {
        v->Update(10);
    }
    for (int i = 0; i < 9; ++i) {
        v->Update(10);
        EXPECT_EQ(v->GetOffsetX(), 0);
    }
}

TEST(CharEffect, PumpStartsWithTheFirstDraw) {
    CTextFieldCharaEffect_Pump factory;
    ASSERT_EQ(factory.SetParams(2.0f, 2.0f, 100), S_OK);
    auto unit = factory.CreateUnit();
    auto* pump = static_cast<CTextFieldCharaEffectUnit_Pump*>(unit.get());
    // The first update shows the full scale of 2.0 although 50 is passed in. Time counts from
    // there: the second gives 2 - 1 * 50 / 100 = 1.5 and the third 1.0.
    pump->Update(50);
    EXPECT_EQ(pump->GetScaleX(), 2.0f);
    STextCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
    ASSERT_EQ(pump->ApplyTransform(&t), S_OK);
    EXPECT_EQ(t.scaleX, 2.0f);
    pump->Update(50);
    EXPECT_EQ(pump->GetScaleX(), 1.5f);
    ASSERT_EQ(pump->Stop(), S_OK); // lets it finish its course
    pump->Update(50);
    EXPECT_EQ(pump->GetScaleY(), 1.0f);
    // After Stop a further update must hold 1.0 and not begin another pulse.
    pump->Update(50);
    EXPECT_EQ(pump->GetScaleX(), 1.0f);

    // The plain unit changes nothing.
    CTextFieldCharaEffect plain;
    auto still = plain.CreateUnit();
    t = {0, 0, 1.0f, 1.0f, 0.0f};
    EXPECT_EQ(still->Update(10), S_OK);
    EXPECT_EQ(still->ApplyTransform(&t), S_OK);
    EXPECT_EQ(t.dx, 0);
    EXPECT_EQ(t.scaleX, 1.0f);
}

class FieldEffect : public fieldtest::FieldFixture {};

TEST_F(FieldEffect, TheFieldOwnsTheUnitsOfItsCharacters) {
    ASSERT_EQ(Append(u"AB"), S_OK);
    auto pump = std::make_unique<CTextFieldCharaEffect_Pump>();
    pump->SetParams(3.0f, 3.0f, 100);
    ASSERT_EQ(field.SetCharEffect(std::move(pump)), S_OK);
    ASSERT_EQ(Append(u"C"), S_OK);
    EXPECT_NE(Char(0).effect, nullptr);
    EXPECT_EQ(Char(2).effect, nullptr); // appended later
    Bind();
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    // The draw counts as the first step of the pump. The update of 50 is then half of 100, giving
    // 3 - 2 * 0.5 = 2.0; without the draw the scale would still be 3.0.
    ASSERT_EQ(field.Draw(255), S_OK);
    gfx.EndScene();
    ASSERT_EQ(field.UpdateCharEffects(50), S_OK);
    EXPECT_EQ(static_cast<CTextFieldCharaEffectUnit_Pump*>(Char(0).effect.get())->GetScaleX(),
              2.0f);
    ASSERT_EQ(field.StopCharEffects(), S_OK);
    ASSERT_EQ(field.SetCharEffect(nullptr), S_OK);
    EXPECT_EQ(Char(0).effect, nullptr);
}

} // namespace
