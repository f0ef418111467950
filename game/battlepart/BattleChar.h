// One fighter of the battle: its own copy of the character, its battle flags, its place in the
// turn order, the skill it uses, the machine of its own battle script, its battle picture and
// the fourteen motion slots its script fills.
#pragma once

#include "game/battlepart/BattleScript.h"
#include "game/battlepart/BattleVXO.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "platform/base/WinError.h"

class CVGSCamera;
class CWork_Battle;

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
    BattleCharFinishing = 0x1000,
    BattleCharFollowUp = 0x2000,
    BattleCharActsKnockedOut = 0x4000,
    BattleCharDown = 0x8000,
    // Chain state of a chained target: opened by a starter, after a class-2 or a class-3 link.
    BattleCharChainOpened = 0x10000,
    BattleCharChainAfter2 = 0x40000,
    BattleCharChainAfter3 = 0x80000,
    BattleCharChainBits = 0xF0000,
};

// Motion slots the battle chooses by number.
enum : INT32 {
    BattleMotionWait = 0,
    BattleMotionCommandWait = 1,
    BattleMotionApproach = 2,
    BattleMotionStepBack = 3,
    BattleMotionDamage = 4,
    BattleMotionDead = 5,
    BattleMotionCutin = 7,
    BattleMotionSlotCount = 14,
};

// A motion label of the character's script and the slot it fills.
struct SBattleMotionLabel {
    const WCHAR* label;
    INT32 slot;
    bool rootSwitch, cameraFlag, fixedOnScreen;
};
extern const SBattleMotionLabel kBattleMotionLabels[8];

class CBattleChar : public TMMLinker<CBattleChar> {
public:
    CBattleChar() = default;
    ~CBattleChar() { Reset(); }
    CBattleChar(const CBattleChar&) = delete;
    CBattleChar& operator=(const CBattleChar&) = delete;

    void Reset();
    HRESULT Init();
    // Copies the character (the copy keeps the source's side and position), loads its battle
    // picture and fills the labelled motion slots from its script.
    HRESULT Setup(CCharData* source, DWORD flags);

    // Motions.
    HRESULT SetMotion(INT32 slot, bool restart);
    HRESULT SetOverlayMotion(INT32 slot, bool restart, bool keepPosition);
    // 1 without a current slot.
    HRESULT Update(DWORD ms);
    HRESULT LeaveHoldStep();
    HRESULT StartCurrent(bool updateNow);
    HRESULT StartOverlay(bool updateNow);
    HRESULT DetachPlayers(bool overlayOnly);
    int IsSettled(bool overlay) const;
    int IsHeld(bool overlay) const;
    HRESULT SetHidden(bool on);
    bool IsHidden() const { return m_Hidden != 0; }

    // The slot the script commands fill.
    void SetScriptSlot(INT32 n);
    void ResetSlot(INT32 n);
    HRESULT AddScriptStep(SBattleVXODesc* mainDesc, const SBattleVXODesc* subDesc);
    void SetScriptSlotPreloadDepth(DWORD n);
    HRESULT PreloadSlots(bool all);
    // which: a slot, or -2 for all. 1 when ready.
    int PollSlotLoads(HRESULT* hr, INT32 which);
    HRESULT RunScriptLabel(CTaskInfo* battleTask, CWork_Battle* work, const WCHAR* label);

    // Position and look.
    HRESULT SetPosition(INT32 x, INT32 y, INT32 z, CVGSCamera* camera);
    HRESULT SetOverlayPosition(INT32 x, INT32 y, INT32 z, CVGSCamera* camera);
    HRESULT GetPosition(float* x, float* y, float* z) const;
    HRESULT UpdateScreenPosition(CVGSCamera* camera);
    float GetScreenX() const { return m_ScreenX; }
    float GetScreenY() const { return m_ScreenY; }
    void GetRootScreenPosition(INT32* x, INT32* y) const;
    void GetMarkerScreenPosition(INT32* x, INT32* y) const;
    void SetAlpha(float a);
    void SetYaw(float deg);
    void SetPitch(float deg);
    void SetRoll(float deg);
    void SetScaleX(float f);
    void SetScaleY(float f);
    int SetCutinViewport(bool overlay);

    CBattleVXOCash* GetCurrentSlot() { return SlotAt(m_CurrentSlot); }
    CBattleVXOCash* GetOverlaySlot() { return SlotAt(m_OverlaySlot); }
    CBattleVXOCash* GetScriptSlot() { return SlotAt(m_ScriptSlot); }
    CBattleVXOCash* GetSlot(INT32 n) { return SlotAt(n); }
    INT32 GetCurrentSlotIndex() const { return m_CurrentSlot; }
    INT32 GetOverlaySlotIndex() const { return m_OverlaySlot; }
    INT32 GetScriptSlotIndex() const { return m_ScriptSlot; }
    CVGSKVTexture* GetPicture() { return &m_Picture; }

    // Rolls the next step of the current skill's chain: the usable skill it names, or null.
    CSkillData* RollChainSkill();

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
    // Also selects the skill's chain-attack list.
    void SetCurrentSkill(CSkillData* skill);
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
    CBattleVXOCash* SlotAt(INT32 n) {
        return n >= 0 && n < BattleMotionSlotCount ? &m_Slots[n] : nullptr;
    }
    const CBattleVXOCash* SlotAt(INT32 n) const {
        return n >= 0 && n < BattleMotionSlotCount ? &m_Slots[n] : nullptr;
    }
    INT32 CharacterId() const;
    bool UsesVariant() const;
    HRESULT SetupMotions();
    void ForCurrentAndOverlay(void (*f)(CBattleVXOCash*, float), float value);
    // Yaw, pitch and roll 0 on the current and overlay slots, and the scale the character uses.
    void ResetOldSlots();
    void ResetOldScale();
    // From its hold step (or its start) again.
    HRESULT RestartSlot(CBattleVXOCash* slot);
    HRESULT PlaceSlot(CBattleVXOCash* slot, INT32 x, INT32 y, INT32 z, CVGSCamera* camera);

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
    CVGSKVTexture m_Picture;
    float m_ScreenX = 0, m_ScreenY = 0;
    DWORD m_Hidden = 0;
    INT32 m_CurrentSlot = -1, m_OverlaySlot = -1, m_ScriptSlot = -1;
    CBattleVXOCash m_Slots[BattleMotionSlotCount];
};
