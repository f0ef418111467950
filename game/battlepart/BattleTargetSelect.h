// The target selection of a party member's turn: twelve buttons over the battle positions,
// pointed at with the mouse or the direction keys, decided with a click or the decide key. The
// focus chooses the actor's skill by the relation to the target and the decided character goes
// to the place the opener gives.
#pragma once

#include "game/battlepart/BtlButton.h"

class CBattleChar;
class CSkillData;

class CBtlButtonSelect {
public:
    static constexpr INT32 kCount = 12;
    static constexpr INT32 kCapacity = 24;
    enum : INT32 { Up, Down, Left, Right };

    // The target positions' set by default; other sets give their size and neighbour table.
    CBtlButtonSelect();
    CBtlButtonSelect(INT32 count, const INT16 (*neighbours)[4]);

    void SetButton(INT32 i, const SBattleSprite& rect);
    // The four records of button i, each moved by the offset.
    HRESULT SetButton(INT32 i, INT32 offsetX, INT32 offsetY, const SBattleSprite& normal,
                      const SBattleSprite& hover, const SBattleSprite& pressed,
                      const SBattleSprite& disabled);
    INT32 GetCount() const { return m_Count; }
    void DisableButton(INT32 i);
    void SetNeighbours(const INT16 (*table)[4]);
    // Keys, then the mouse; true when a button was decided.
    bool Update();
    INT32 GetFocus() const;
    INT32 GetDecided() const;
    CBtlButton& GetButton(INT32 i) { return m_Buttons[i]; }
    bool IsMouseMode() const { return m_MouseMode; }

private:
    void UpdateKeys();
    void UpdateMouse();

    INT32 m_Count = kCount;
    INT32 m_Captured = -1;
    CBtlButton m_Buttons[kCapacity];
    bool m_MouseMode = false;
    bool m_KeyMoved = false;
    INT32 m_KeyIndex = -1;
    INT16 m_Neighbours[kCapacity + 1][4] = {};
};

// The positions' neighbours: the first row without a focus, then buttons 0 to 11.
extern const INT16 kTargetNeighbours[CBtlButtonSelect::kCount + 1][4];

class CWork_BattleTargetSelect : public CWork_Battle {
public:
    CWork_BattleTargetSelect();
    ~CWork_BattleTargetSelect() override = default;

    void SetupButtons(CBattleChar** result);
    // The selection logic of one frame; true when a character was decided.
    HRESULT Update(CTaskInfo* task, bool* decided);

    CBtlButtonSelect m_Buttons;
    INT32 m_PrevFocus = -1;
    CBattleChar* m_pChars[CBtlButtonSelect::kCount] = {};
    CBattleChar** m_pResult = nullptr;
    CTweenValue m_Fade;
    CTweenValue m_Blink;
};

HRESULT StartTargetSelect(CTaskInfo* parent, CTaskInfo** slotRef, CBattleChar** result);
CTaskResult BattleTargetSelect_Move(CTaskInfo* task);
CTaskResult BattleTargetSelect_Draw(CTaskInfo* task);
// The skill the actor uses on the target: attack on the other side, support on the own side,
// special on itself.
CSkillData* GetSkillForTarget(const CBattleChar* actor, const CBattleChar* target);
