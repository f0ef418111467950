// The battle's small screen tasks: the information window, the screen planes that fade the whole
// screen, the escape button and the formation-change check. The buttons only report a request;
// the battle phases read it.
#pragma once

#include "game/battlepart/BattleTask.h"
#include "game/battlepart/TextLabel.h"

class CWork_BattleInfomation : public CWork_Battle {
public:
    static constexpr DWORD kTextChars = 2048;
    struct SSlot {
        CTextLabel label;
        WCHAR text[kTextChars] = {};
        CFixedTween alpha, x, y;
    };
    CWork_BattleInfomation();
    ~CWork_BattleInfomation() override = default;
    // Front becomes the back text and the back text slides in.
    void Switch();

    CFixedTween m_PanelAlpha;
    CFixedTween m_Hold;
    SSlot m_Slots[2];
    SSlot* m_pFront = &m_Slots[0];
    SSlot* m_pBack = &m_Slots[1];
};

enum : INT32 { PlaneOff = 0, PlaneHeld = 1, PlaneFading = 2 };
enum : INT32 { PlaneCover = 0, PlaneUncover = 1 };
constexpr DWORD kPlaneBlack = 0xFF000000u;
constexpr DWORD kPlaneWhite = 0xFFFFFFFFu;

class CWork_BattlePlaneFilter : public CWork_Battle {
public:
    CWork_BattlePlaneFilter() = default;
    ~CWork_BattlePlaneFilter() override = default;
    INT32 m_State = PlaneOff;
    INT32 m_Direction = PlaneUncover;
    DWORD m_Colour = kPlaneBlack;
    BYTE m_StartAlpha = 0;
    BYTE m_EndAlpha = 0;
    CFixedTween m_Alpha;
    DWORD m_Elapsed = 0;
};

class CWork_BattleEscapeButton : public CWork_Battle {
public:
    CWork_BattleEscapeButton();
    ~CWork_BattleEscapeButton() override = default;
    CTweenValue m_GlowAlpha;
    CTweenValue m_GlowGrowth;
    CTweenValue m_ButtonAlpha;
    bool m_Hover = false;
    bool m_Pressed = false;
};

class CWork_BattleFormationChange : public CWork_Battle {
public:
    CWork_BattleFormationChange();
    ~CWork_BattleFormationChange() override = default;
    CPingPongTween m_PulseA;
    CPingPongTween m_PulseB;
    bool m_Hover = false;
    bool m_Requested = false;
    bool m_Direction = true;
    INT32 m_ShownIndex = -1;
    CTweenValue m_Flash;
};

// force switches at once even while the last text is still held.
HRESULT StartBattleInfomation(CTaskInfo* parent, CTaskInfo** slotRef, const WCHAR* text,
                              DWORD mvPrio, DWORD drPrio, bool force);
// The battle's own window in slot 52.
HRESULT ShowBattleText(CTaskInfo* battle, const WCHAR* text, bool force = false);

HRESULT StartPlaneFilter(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio);
HRESULT FadePlane(CTaskInfo* task, DWORD ms, INT32 direction, DWORD colour, BYTE alpha);
HRESULT SetPlane(CTaskInfo* task, INT32 direction, DWORD colour, BYTE alpha);
INT32 GetPlaneDirection(const CTaskInfo* task);
bool IsPlaneSteady(const CTaskInfo* task);
bool FinishPlane(CTaskInfo* task);
// Cover fades from the current alpha to alpha, uncover from alpha back to 0.
HRESULT CoverPlane(DWORD slot, DWORD ms, BYTE alpha, DWORD colour = kPlaneBlack);
HRESULT UncoverPlane(DWORD slot, DWORD ms, BYTE alpha, DWORD colour = kPlaneBlack);
// Covers and uncovers at once: a short flash.
HRESULT FlashPlane(DWORD slot, DWORD ms, DWORD colour);
// The uppermost covered steady plane of 54, 44, 2 fades away; the ones after it go at once.
HRESULT UncoverUppermostPlane(DWORD ms, DWORD colour);

HRESULT StartEscapeButton(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT ShowEscapeButton(CTaskInfo* task);
HRESULT HideEscapeButton(CTaskInfo* task);
bool IsEscapePressed(const CTaskInfo* task);

HRESULT StartFormationChange(CTaskInfo* parent, CTaskInfo** slotRef);
HRESULT SetFormationIndex(CTaskInfo* task, INT32 index);
bool GetFormationChange(const CTaskInfo* task, bool* direction);
bool GetFormationDirection(const CTaskInfo* task);

// The task procedures, by name so that tests can tell where a task stands.
CTaskResult BattlePlane_Fading(CTaskInfo* task);
CTaskResult BattleEscape_Active(CTaskInfo* task);
CTaskResult BattleEscape_Passive(CTaskInfo* task);
CTaskResult BattleInfo_Normal(CTaskInfo* task);
CTaskResult BattleInfo_Waiting(CTaskInfo* task);
CTaskResult BattleFormation_Move(CTaskInfo* task);

// Slots of the screen tasks.
enum : DWORD {
    BattleSlotPlaneLow = 2,
    BattleSlotPlaneMid = 44,
    BattleSlotPlaneTop = 54,
    BattleSlotFormation = 49,
    BattleSlotEscape = 50,
    BattleSlotInfomation = 52,
};
