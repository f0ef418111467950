// One fighter of the battle: its own copy of the character, its battle flags, its place in the
// turn order, the skill it uses and the machine of its own battle script.
#pragma once

#include "game/battlepart/BattleScript.h"
#include "game/datachar/charinfo/CCharData.h"
#include "platform/base/WinError.h"

// A node of an intrusive doubly linked list.
template <class T> class TMMLinker {
public:
    T* GetPrev() const { return m_pPrev; }
    T* GetNext() const { return m_pNext; }
    // Links node behind this one.
    HRESULT InsertAfter(T* node);
    void UnlinkNode();

protected:
    T* m_pPrev = nullptr;
    T* m_pNext = nullptr;
};

// Battle flags.
enum : DWORD {
    BattleCharSetUp = 0x1,
    BattleCharActed = 0x2,
    BattleCharSubCoordinates = 0x4,
    BattleCharGrantTaken = 0x200,
    BattleCharChainGranted = 0x400,
    BattleCharReactionGranted = 0x800,
    BattleCharActsKnockedOut = 0x4000,
};

class CBattleChar : public TMMLinker<CBattleChar> {
public:
    CBattleChar() = default;
    ~CBattleChar() { Reset(); }
    CBattleChar(const CBattleChar&) = delete;
    CBattleChar& operator=(const CBattleChar&) = delete;

    void Reset();
    HRESULT Init();
    // Copies the character; the copy keeps the source's side and position.
    HRESULT Setup(CCharData* source, DWORD flags);

    bool IsSetUp() const { return (m_Flags & BattleCharSetUp) != 0; }
    DWORD GetFlags() const { return m_Flags; }
    void SetFlags(DWORD flags) { m_Flags = flags; }
    void AddFlags(DWORD flags) { m_Flags |= flags; }
    void ClearFlags(DWORD flags) { m_Flags &= ~flags; }
    INT32 GetTurnIndex() const { return m_TurnIndex; }
    void SetTurnIndex(INT32 index) { m_TurnIndex = index; }
    CCharData* GetChar() { return &m_Char; }
    const CCharData* GetChar() const { return &m_Char; }
    // The character the copy was made from.
    CCharData* GetSource() const { return m_pSource; }
    INT32 GetSide() const { return m_Char.GetSide(); }
    INT32 GetPosition() const { return m_Char.GetPosition(); }
    void SetPosition(INT32 position) { m_Char.SetPosition(position); }
    INT32 GetHp() const { return m_Char.GetHp(); }
    CSkillData* GetCurrentSkill() const { return m_pCurrentSkill; }
    void SetCurrentSkill(CSkillData* skill) { m_pCurrentSkill = skill; }
    INT32 GetActionKind() const { return m_ActionKind; }
    void SetActionKind(INT32 kind) { m_ActionKind = kind; }
    CBattleScript* GetScript() { return &m_Script; }
    // The character motion task's slot (-1: none) and priorities.
    INT32 GetMotionSlot() const { return m_MotionSlot; }
    void SetMotionSlot(INT32 slot, DWORD mvPrio, DWORD drPrio) {
        m_MotionSlot = slot;
        m_MotionMvPrio = mvPrio;
        m_MotionDrPrio = drPrio;
    }
    DWORD GetMotionMvPrio() const { return m_MotionMvPrio; }
    DWORD GetMotionDrPrio() const { return m_MotionDrPrio; }

private:
    DWORD m_Flags = 0;
    INT32 m_TurnIndex = -1;
    CCharData m_Char;
    CCharData* m_pSource = nullptr;
    CSkillData* m_pCurrentSkill = nullptr;
    INT32 m_ActionKind = 0;
    INT32 m_MotionSlot = -1;
    DWORD m_MotionMvPrio = 0;
    DWORD m_MotionDrPrio = 0;
    CBattleScript m_Script;
};
