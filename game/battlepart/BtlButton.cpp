/*
 * Chooses which of four sprite records a button shows and turns pointer and action input into
 * hover, press and click bits. Update hit-tests the record that GetCurrentRecord picks for the
 * state left by the previous update, then rebuilds the state word. The next update of an enabled,
 * visible button drops the clicked bit again, so a caller has to read it in between.
 */
#include "game/battlepart/BtlButton.h"

#include "common/soundcontrol/SoundControl.h"
#include "game/battlepart/BattleReport.h"
#include "lib/app/InputPlus.h"

namespace {

// White, opaque, one pixel.
constexpr SBattleSprite kBlankRecord = {0, 0, 1, 1, {0, 0, 1, 1}, 0xFFFFFFFFu, 0xFF};

// System sounds: hover, click, refusal.
constexpr DWORD kSeHover = 0;
constexpr DWORD kSeClick = 1;
constexpr DWORD kSeRefuse = 5;

// The right and bottom edges are exclusive: x 10 with width 5 covers 10 to 14, and a pointer at 9
// wraps to 0xFFFFFFFF and fails.
bool Contains(const SBattleSprite& record, INT32 x, INT32 y) {
    // Unsigned, so that a point left of or above the record is outside as well.
    return static_cast<UINT32>(x) - static_cast<UINT32>(record.x) <
               static_cast<UINT32>(record.width) &&
           static_cast<UINT32>(y) - static_cast<UINT32>(record.y) <
               static_cast<UINT32>(record.height);
}

} // namespace

CBtlButton::CBtlButton()
    : m_Normal(kBlankRecord), m_Hover(kBlankRecord), m_Pressed(kBlankRecord),
      m_Disabled(kBlankRecord) {}

void CBtlButton::Place(SBattleSprite* slot, const SBattleSprite* record) const {
    *slot = record != nullptr ? *record : kBlankRecord;
    // The offset is added once, at copy time, so SetOffset has to come before the record setters;
    // a later offset doesn't move stored records.
    slot->x += m_OffsetX;
    slot->y += m_OffsetY;
}

const SBattleSprite* CBtlButton::GetCurrentRecord() const {
    if ((m_State & kBtlButtonHidden) != 0) {
        return nullptr;
    }
    if ((m_State & kBtlButtonDisabled) != 0) {
        return &m_Disabled;
    }
    // Update sets pressed together with hover, so pressed has to be tested first or its record
    // would never show.
    if ((m_State & kBtlButtonPressed) != 0) {
        return &m_Pressed;
    }
    if ((m_State & kBtlButtonHover) != 0) {
        return &m_Hover;
    }
    return &m_Normal;
}

HRESULT CBtlButton::Update(const CInput* input, bool silent, DWORD* out) {
    if (input == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, u"CBtlButton", u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if ((m_State & (kBtlButtonDisabled | kBtlButtonHidden)) != 0) {
        return S_OK;
    }
    const SBattleSprite* record = GetCurrentRecord();
    if (record == nullptr) {
        return S_OK;
    }
    // A click needs the pressed bit of the previous update, so the old state is saved before the
    // next line clears it.
    const DWORD before = m_State;
    m_State &= kBtlButtonOwnerBits;
    if (Contains(*record, input->GetMouseX(), input->GetMouseY())) {
        if (g_Input.IsActionDown(kBtlButtonActionMask, 0)) {
            m_State |= kBtlButtonHover | kBtlButtonPressed;
        } else if (g_Input.TestBitSet3(kBtlButtonActionMask, 0) &&
                   (before & kBtlButtonPressed) != 0) {
            // A refusing button takes the press but ends in hover alone, so its owner never sees a
            // click.
            if ((m_State & kBtlButtonRefusing) != 0) {
                PlayStaticSe(kSeRefuse);
                m_State |= kBtlButtonHover;
            } else {
                PlayStaticSe(kSeClick);
                m_State |= kBtlButtonHover | kBtlButtonPressed | kBtlButtonClicked;
            }
        } else {
            m_State |= kBtlButtonHover;
            if (!silent) {
                PlayStaticSe(kSeHover);
            }
        }
    }
    if (out != nullptr) {
        *out = m_State;
    }
    return S_OK;
}
