#include <gtest/gtest.h>

#include "tests/game/battlepart/BattleDisplayTestSupport.h"

namespace {

class BattleWorkHelpersTest : public battletest::CBattleDisplayTest {};

// The battle's frame time: the frame's milliseconds, eight times as many under fast forward.
TEST_F(BattleWorkHelpersTest, TheBattleFrameTimeRunsFasterUnderFastForward) {
    struct SCase {
        DWORD ms;
        bool fast;
        DWORD want;
    };
    for (const SCase& c : {SCase{33, false, 33}, SCase{33, true, 264}, SCase{0, true, 0}}) {
        battletest::HoldFastForward(c.fast);
        g_FrameElapsedMs = c.ms;
        EXPECT_EQ(GetBattleElapsed(), c.want) << c.ms << " " << c.fast;
    }
}

// Linear or point filtering on stages 0 and 1, minification and magnification alike.
TEST_F(BattleWorkHelpersTest, TheTextureFilterSetsBothStages) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    for (const bool linear : {true, false}) {
        mirabu::CD3DRecorder rec;
        mirabu::AttachRecorder(device, &rec, false);
        SetTextureFilter(linear);
        mirabu::AttachRecorder(device, nullptr);
        const auto calls = rec.Find(mirabu::ED3DCall::SetSamplerState);
        ASSERT_EQ(calls.size(), 4u) << linear;
        for (const mirabu::SD3DCall* call : calls) {
            EXPECT_LT(call->index, 2u);
            EXPECT_TRUE(call->type == D3DSAMP_MINFILTER || call->type == D3DSAMP_MAGFILTER);
            EXPECT_EQ(call->value, linear ? DWORD{D3DTEXF_LINEAR} : DWORD{D3DTEXF_POINT});
        }
    }
}

// A message opens in the battle's dialog slot; without a work or task nothing opens.
TEST_F(BattleWorkHelpersTest, DialogsOpenInTheDialogSlot) {
    EXPECT_EQ(OpenDialog(nullptr, Root(), u"x", 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(OpenDialog(&m_Work, nullptr, u"x", 0, nullptr), E_INVALIDARG);
    EXPECT_TRUE(IsDialogClosed());
    ASSERT_EQ(OpenDialog(&m_Work, Root(), u"逃げられない！", 0, nullptr), S_OK);
    EXPECT_NE(GetBattleSlotTask(BattleSlotDialog), nullptr);
    EXPECT_FALSE(IsDialogClosed());
}

} // namespace
