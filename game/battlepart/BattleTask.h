// The battle task: its start from a battle parameter record, the table of task slots every
// battle task lives in, the work every battle task work derives from, the shared procs and
// helpers of the battle subtasks, and the end of a battle task.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/battlepart/QuadRender.h"
#include "game/battlepart/TweenValue.h"

class BattleParam;
class CBattleChar;
class CInputPlus;
class CVTexture;
struct SQueryRecord;

constexpr DWORD kBattleSlotCount = 56;
enum : DWORD {
    BattleSlotBattle = 0,
    BattleSlotBackground = 1,
    BattleSlotMotionFirst = 5,
    BattleSlotMotionLast = 16,
    BattleSlotCharDrawing = 17,
    BattleSlotDialog = 55,
};
constexpr DWORD kBattleMvPrio = 5000;
constexpr DWORD kBattleDrPrio = 5010;
constexpr DWORD kBattleScriptLabelChars = 256;

class CWork_Battle : public ITaskWork {
public:
    CWork_Battle() = default;
    ~CWork_Battle() override = default;

    // Hands the record to the work: the battle state is reset and the record kept.
    HRESULT SetParam(BattleParam* param);
    void SetScriptEvent(const WCHAR* label, DWORD flag, TaskProc continuation);

    DWORD m_Flags = 0; // bit 0: drawn when the device was lost
    CQuadRender m_Quad;
    DWORD m_ScriptEventFlag = 0;
    WCHAR m_ScriptEventLabel[kBattleScriptLabelChars] = {};
    TaskProc m_Continuation = nullptr;
    DWORD m_DialogAnswer = 2;
    CFixedTween m_WaitTimer;
};

// The record of the running battle (null outside a battle).
BattleParam* GetBattleParam();

HRESULT StartBattle(CTaskInfo* parent, CTaskInfo** slotRef, BattleParam* param);
DWORD IsBattleTaskRunning(const CTaskInfo* task);
bool IsAllBattleSubtasksEnded();
CTaskInfo** GetBattleSlotRef(DWORD n);
CTaskInfo* GetBattleSlotTask(DWORD n);
// The first empty motion slot as 0..11, or -1.
INT32 FindFreeMotionSlot();
HRESULT AssignMotionSlot(CBattleChar* battleChar);

// The last proc of the battle task and of every battle subtask.
CTaskResult BattlePhase_End(CTaskInfo* task);
// Makes BattlePhase_End the next move proc of the task (a null task is ignored).
void CloseBattleInfomation(CTaskInfo* task);
// The first phase of the battle task.
CTaskResult BattlePhase_Setup(CTaskInfo* task);
CTaskResult BattleWorkReleaseProc(CTaskInfo* task);
INT32 BattleMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param);
bool BattleDeviceLostProc(CTaskInfo* task);
bool BattleDeviceResetProc(CTaskInfo* task);
// Resets the battle state of a work (user-interface textures, controller, record).
void ResetBattleState(CWork_Battle* work);

INT32 SendResultToParent(CTaskInfo* task, DWORD code, DWORD value);
HRESULT BeginDraw(CWork_Battle* work);
HRESULT EndDraw(CWork_Battle* work);
// Linear or point filtering on texture stages 0 and 1, when the device supports both filters.
void SetTextureFilter(bool linear);
// The frame's milliseconds, times 8 while fast forward is held.
DWORD GetBattleElapsed();
bool IsSkipInput(const CInputPlus* input, bool heldOnly);
bool IsDialogClosed();
HRESULT OpenDialog(CWork_Battle* work, CTaskInfo* task, const WCHAR* message, DWORD kind,
                   const SQueryRecord* query);

struct SBattleSprite {
    INT32 x, y, width, height;
    RECT source;
    DWORD colour;
    BYTE alpha;
};
struct SBattleSpriteEx {
    CVTexture* texture;
    INT32 x, y;
    RECT source;
    INT32 angle;
    float scaleX, scaleY;
    DWORD colour;
    BYTE alpha;
};
HRESULT DrawSprites(CWork_Battle* work, CVTexture* texture, INT32 n, const SBattleSprite* list,
                    INT32 dx, INT32 dy);
HRESULT DrawSpritesCentred(CWork_Battle* work, CVTexture* texture, INT32 n,
                           const SBattleSprite* list, INT32 dx, INT32 dy);
HRESULT DrawSpritesTransformed(CWork_Battle* work, INT32 n, const SBattleSpriteEx* list);

// The battle's user-interface pictures in "btg.kav" of "btg.arc".
constexpr DWORD kBattleUiTextureCount = 5;
CVTexture* GetUiTexture(DWORD n);
class CVGSKVTextureList;
CVGSKVTextureList* GetUiTextureList();
HRESULT LoadUiTextures(const WCHAR* archive = u"btg.arc", const WCHAR* container = u"btg.kav");
// A failed load job is returned in hr.
bool AreUiTexturesLoaded(HRESULT* hr = nullptr);
HRESULT ResolveUiTextures();
void ReleaseUiTextures();
