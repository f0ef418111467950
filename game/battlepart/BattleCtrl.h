// The controller of the running battle: the twelve battle characters by side and slot, the
// turn order, the current actor and target, the common battle script, the damage calculator,
// the chain counters and the formations the party can switch to.
#pragma once

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleScript.h"
#include "game/battlepart/DamageFunc.h"
#include "game/battlepart/TextLabel.h"

class BattleParam;
class CTestVXOPlay;
class CWork_Battle;

// Controller flags.
enum : DWORD {
    BattleCtrlWideLayout = 0x800,
    BattleCtrlHitApplied = 0x10000,
    BattleCtrlChainRunning = 0x40000,
    BattleCtrlChainView = 0x80000,
};

// Holds the characters, script, damage calculator and formation labels by value, so pointers to
// them last as long as the controller does. The actor, target and saved pointers are plain
// addresses that the setters store unchecked, and each starts as null, so callers test them before
// use.
class CBattleCtrl {
public:
    static constexpr DWORD kSideCount = 2;
    static constexpr DWORD kSlotCount = 6;
    // Has to stay kSideCount * kSlotCount, here 2 * 6 = 12, because the characters lie in flat
    // arrays while the turn order is a table of side by slot.
    static constexpr DWORD kCharCount = 12;
    static constexpr DWORD kEffectPlayerCount = 32;
    static constexpr DWORD kFormationCount = 6;
    static constexpr DWORD kScriptNameChars = 256;
    static constexpr DWORD kTextChars = 255;

    CBattleCtrl() = default;
    ~CBattleCtrl();
    // A copy would duplicate the raw pointers below, leaving two controllers that refer to the
    // same objects.
    CBattleCtrl(const CBattleCtrl&) = delete;
    CBattleCtrl& operator=(const CBattleCtrl&) = delete;

    HRESULT Init();
    void Reset();
    HRESULT InitScript(CWork_Battle* work, const WCHAR* name);
    // 0 finished, 1 still running, negative on failure.
    HRESULT RunScriptLabel(CTaskInfo* task, CWork_Battle* work, const WCHAR* label);
    HRESULT SetupChar(CWork_Battle* work, DWORD side, DWORD slot, CCharData* character,
                      DWORD flags);
    CBattleChar* GetChar(DWORD side, DWORD slot);
    // The same without a report for a bad number.
    CBattleChar* GetCharQuiet(INT32 side, DWORD slot);
    CBattleChar* GetCharStorage(DWORD side, DWORD slot);
    bool HasFighters(DWORD side) const;
    CBattleChar* GetActor() const { return m_pActor; }
    void SetActor(CBattleChar* actor) { m_pActor = actor; }
    CBattleChar* GetNextActor() const;
    CBattleChar* GetShownNextActor() const;
    bool AdvanceActor();
    void BuildTurnOrder(bool unlinkOnly);
    HRESULT CalcDamage(CBattleChar* target, CBattleChar* attacker, CSkillData* skill);
    HRESULT SetupParty(BattleParam* param);
    INT32 SelectNextFormation(bool peek);
    INT32 SelectPrevFormation(bool peek);
    CTextLabel* GetSelectedFormationLabel();
    HRESULT ChangeFormation(BattleParam* param, DWORD formation);
    HRESULT SetFormationLabel(DWORD formation, const WCHAR* name);

    DWORD GetFlags() const { return m_Flags; }
    // Replaces the whole word. To change one flag, combine it with GetFlags first, or the other
    // flags are lost.
    void SetFlags(DWORD flags) { m_Flags = flags; }
    INT32 GetActingSide() const { return m_ActingSide; }
    void SetActingSide(INT32 side) { m_ActingSide = side; }
    CBattleChar* GetTarget() const { return m_pTarget; }
    // An action inserted before the normal next actor saves that actor here.
    CBattleChar* GetSavedActor() const { return m_pSavedActor; }
    void SetSavedActor(CBattleChar* actor) { m_pSavedActor = actor; }
    CBattleChar* GetInterruptActor() const { return m_pInterruptActor; }
    void SetInterruptActor(CBattleChar* actor) { m_pInterruptActor = actor; }
    CBattleChar* GetSavedTarget() const { return m_pSavedTarget; }
    void SetSavedTarget(CBattleChar* target) { m_pSavedTarget = target; }
    INT32 GetChainCount() const { return m_ChainCount; }
    void SetChainCount(INT32 n) { m_ChainCount = n; }
    INT32 GetChainDamage() const { return m_ChainDamage; }
    void SetChainDamage(INT32 n) { m_ChainDamage = n; }
    void SetTarget(CBattleChar* target) { m_pTarget = target; }
    // Where the target selection writes its choice.
    CBattleChar** GetTargetRef() { return &m_pTarget; }
    CBattleScript* GetScript() { return &m_Script; }
    const WCHAR* GetScriptName() const { return m_ScriptName; }
    CDamageFunc* GetDamageFunc() { return &m_Damage; }
    // Both numbers are unsigned, so a side of -1 arrives as 4294967295, fails the range test and
    // gives null. A valid place that has not been filled gives null as well.
    CBattleChar* GetOrder(DWORD side, DWORD i) const {
        return side < kSideCount && i < kSlotCount ? m_pOrder[side][i] : nullptr;
    }
    INT32 GetFormationCount() const { return m_FormationCount; }
    INT32 GetSelectedFormation() const { return m_SelectedFormation; }
    // Tests the flag alone and does not look at m_FormationCount. A negative number turns into a
    // large unsigned one and is rejected.
    bool IsFormationSelectable(DWORD i) const {
        return i < kFormationCount && m_FormationFlags[i] != 0;
    }
    // Null means either a number of 32 or more or an empty entry; the caller cannot tell which.
    CTestVXOPlay* GetEffectPlayer(DWORD i) const {
        return i < kEffectPlayerCount ? m_pEffectPlayers[i] : nullptr;
    }

private:
    void ClearFormationList();
    INT32 StepFormation(INT32 direction, bool peek);

    DWORD m_Flags = 0;
    WCHAR m_ScriptName[kScriptNameChars] = {};
    CBattleScript m_Script;
    CTestVXOPlay* m_pEffectPlayers[kEffectPlayerCount] = {};
    WCHAR m_Text1[kTextChars] = {};
    WCHAR m_Text2[kTextChars] = {};
    CBattleChar* m_pActor = nullptr;
    CBattleChar* m_pSavedActor = nullptr;
    CBattleChar* m_pInterruptActor = nullptr;
    // Sides are 0 and 1, so -1 stands for no side and must not be used as an index.
    INT32 m_ActingSide = -1;
    INT32 m_SecondSide = -1;
    CBattleChar m_Chars[kCharCount];
    // Starts as nulls although m_Chars already contains twelve constructed objects, so a null here
    // does not mean that the storage is absent.
    CBattleChar* m_pSlots[kCharCount] = {};
    CBattleChar* m_pOrder[kSideCount][kSlotCount] = {};
    // Changes through SetTarget and also directly through the address from GetTargetRef, so a
    // check added to SetTarget would not see every change.
    CBattleChar* m_pTarget = nullptr;
    CBattleChar* m_pSavedTarget = nullptr;
    CDamageFunc m_Damage;
    INT32 m_ChainCount = 0;
    INT32 m_ChainDamage = 0;
    INT32 m_FormationCount = 0;
    INT32 m_SelectedFormation = 0;
    // Shares its index with m_FormationLabels: entry i of both describes the same formation.
    DWORD m_FormationFlags[kFormationCount] = {};
    CTextLabel m_FormationLabels[kFormationCount];
};

// Code that uses this object shares one actor, target and chain state, so a value set in one place
// is seen in the others until it is overwritten.
extern CBattleCtrl g_BattleCtrl;
