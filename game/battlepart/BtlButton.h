// One button of the battle's button sets: a state word and four sprite records (normal, hover,
// pressed, disabled). An update turns the pointer and the click or decide action into hover,
// press and click.
#pragma once

#include "game/battlepart/BattleTask.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CInput;

// State bits. Refusing, disabled and hidden belong to the owning set.
constexpr DWORD kBtlButtonHover = 0x1;
constexpr DWORD kBtlButtonPressed = 0x2;
constexpr DWORD kBtlButtonRefusing = 0x4;
constexpr DWORD kBtlButtonDisabled = 0x8;
constexpr DWORD kBtlButtonHidden = 0x10;
constexpr DWORD kBtlButtonClicked = 0x80000000u;
// The bits an update keeps.
constexpr DWORD kBtlButtonOwnerBits = kBtlButtonRefusing | kBtlButtonDisabled | kBtlButtonHidden;

// Left click or decide.
constexpr DWORD kBtlButtonActionMask = 0x81;

class CBtlButton {
public:
    CBtlButton();

    DWORD GetState() const { return m_State; }
    void SetState(DWORD state) { m_State = state; }

    void SetOffset(INT32 x, INT32 y) {
        m_OffsetX = x;
        m_OffsetY = y;
    }
    // Copy the record (null: the construction values) and move it by the offset.
    void SetNormal(const SBattleSprite* record) { Place(&m_Normal, record); }
    void SetHover(const SBattleSprite* record) { Place(&m_Hover, record); }
    void SetPressed(const SBattleSprite* record) { Place(&m_Pressed, record); }
    void SetDisabled(const SBattleSprite* record) { Place(&m_Disabled, record); }

    // The record to draw; null while hidden.
    const SBattleSprite* GetCurrentRecord() const;

    // The pointer comes from input, the actions from the program's input state. silent keeps
    // the hover sound quiet (the pointer was over the button already). out receives the state
    // unless the button is disabled or hidden.
    HRESULT Update(const CInput* input, bool silent, DWORD* out);

private:
    void Place(SBattleSprite* slot, const SBattleSprite* record) const;

    DWORD m_State = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    SBattleSprite m_Normal;
    SBattleSprite m_Hover;
    SBattleSprite m_Pressed;
    SBattleSprite m_Disabled;
};
