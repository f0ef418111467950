/*
 * Runs the life of the battle task and keeps what its subtasks share: the slot table, the current
 * BattleParam, the interface textures and the drawing helpers. StartBattle creates the task and
 * sets the param, BattlePhase_Setup prepares characters, textures and script and passes on to
 * BattlePhase_Planes, and BattleWorkReleaseProc resets the shared state at the end. The interface
 * textures go through LoadUiTextures, AreUiTexturesLoaded and ResolveUiTextures in that order
 * before GetUiTexture has anything to give. Subtasks draw between BeginDraw and EndDraw.
 */
#include "game/battlepart/BattleTask.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattlePhase.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/InputPlus.h"

namespace {

constexpr const WCHAR* kTitle = u"CWork_Battle";
constexpr UINT64 kDecideAction = 0x80;

// A null entry means that the slot is free. Subtasks are created with the address of their entry,
// and ending one clears it again.
CTaskInfo* g_BattleSlots[kBattleSlotCount] = {};
// Borrowed from the caller of StartBattle: it is reset and dropped here but not deleted.
BattleParam* g_pBattleParam = nullptr;
CTaskWorkAlloc<CWork_Battle> s_BattleWorkAlloc;

// The position in this list is the number GetUiTexture takes, and g_UiTextures follows the same
// order.
const WCHAR* const kUiTextureNames[kBattleUiTextureCount] = {
    u"Btl_Base.png", u"BTL_Interface.png", u"BTL_Result.png", u"black_out.png", u"black_outR.png"};
CVGSKVTextureList g_UiTextureList;
CVTexture* g_UiTextures[kBattleUiTextureCount] = {};

// Sets up each character the param names and skips empty places. The first failure ends the loop,
// and the party is set up only after all characters succeeded.
HRESULT SetupChars(CWork_Battle* work) {
    if (g_pBattleParam == nullptr) {
        return E_FAIL;
    }
    g_BattleCtrl.SetFlags(g_BattleCtrl.GetFlags() & ~DWORD{BattleCtrlWideLayout});
    for (DWORD side = 0; side < BattleParam::kSideCount; ++side) {
        for (DWORD slot = 0; slot < BattleParam::kSlotCount; ++slot) {
            CCharData* character = g_pBattleParam->GetChar(side, slot);
            if (character == nullptr) {
                continue;
            }
            const HRESULT hr = g_BattleCtrl.SetupChar(work, side, slot, character, 65535);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return g_BattleCtrl.SetupParty(g_pBattleParam);
}

} // namespace

BattleParam* GetBattleParam() {
    return g_pBattleParam;
}

// Clears the shared state of a battle. The param is reset and its background scenes released while
// the pointer is still held. A null work is allowed and skips only the fields of the work.
void ResetBattleState(CWork_Battle* work) {
    ReleaseUiTextures();
    g_BattleCtrl.Reset();
    if (g_pBattleParam != nullptr) {
        g_pBattleParam->Reset();
        g_pBattleParam->bg.ReleaseScenes();
    }
    g_pBattleParam = nullptr;
    if (work != nullptr) {
        work->m_ScriptEventLabel[0] = 0;
        work->m_Continuation = nullptr;
    }
}

// The old battle state is dropped even when the new param is null. A param that is already current
// goes through its own Reset before it is set again.
HRESULT CWork_Battle::SetParam(BattleParam* param) {
    ResetBattleState(this);
    if (param == nullptr) {
        return E_INVALIDARG;
    }
    g_pBattleParam = param;
    return S_OK;
}

void CWork_Battle::SetScriptEvent(const WCHAR* label, DWORD flag, TaskProc continuation) {
    m_ScriptEventFlag = flag;
    std::fill(std::begin(m_ScriptEventLabel), std::end(m_ScriptEventLabel), WCHAR{0});
    // The buffer is zeroed first and the copy stops one character short of the limit, so a long
    // label is cut and still ends in zero. A null label leaves it empty.
    for (DWORD i = 0; label != nullptr && i + 1 < kBattleScriptLabelChars && label[i] != 0; ++i) {
        m_ScriptEventLabel[i] = label[i];
    }
    m_Continuation = continuation;
}

// Starts a battle in the slot. If a task is already there, only its param is replaced; the move
// proc is not set back to the setup phase.
HRESULT StartBattle(CTaskInfo* parent, CTaskInfo** slotRef, BattleParam* param) {
    if (parent == nullptr || param == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef == nullptr) {
        CTaskInfo* task = CreateTask(SRCLOC, slotRef, u"");
        ITaskWork* created = task != nullptr
                                 ? AttachTaskWork(task, BattleWorkReleaseProc, &s_BattleWorkAlloc,
                                                  &typeid(CWork_Battle))
                                 : nullptr;
        if (created == nullptr) {
            if (task != nullptr) {
                DeleteTask(task, __FILE__, __LINE__);
            }
            BattleReport(SRCLOC, LogLevelError, E_FAIL, kTitle, u"NewTask Don't Created.");
            return E_FAIL;
        }
        task->SetFlags(task->GetFlags() | TASKFLAG_STOP_ON_QUERY);
        // The task is entered in the battle's table besides the caller's slotRef, so
        // BattleWorkReleaseProc has to clear this entry as well.
        g_BattleSlots[BattleSlotBattle] = task;
        task->SetMessageProc(BattleMessageProc);
        task->SetDeviceLostProc(BattleDeviceLostProc);
        task->SetDeviceResetProc(BattleDeviceResetProc);
        task->MvPrio() = kBattleMvPrio;
        task->SetMoveProc(BattlePhase_Setup, nullptr);
        task->Hide();
        task->DrPrio() = kBattleDrPrio;
        task->SetDrawProc(IdleTaskProc, nullptr);
        AddTask(parent, task, 0);
    }
    CWork_Battle* work = nullptr;
    // Also checks a task that was in the slot before: work of another type must not be given the
    // param.
    HRESULT hr = GetTaskWork(*slotRef, &work);
    if (SUCCEEDED(hr)) {
        hr = work->SetParam(param);
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    return S_OK;
}

// Answers the flag bit itself, not 1, so test it only against zero.
DWORD IsBattleTaskRunning(const CTaskInfo* task) {
    return task != nullptr ? (task->GetFlags() & TASKFLAG_MOVE) : 0;
}

// The first entry is left out of the check; the remaining ones must be empty.
bool IsAllBattleSubtasksEnded() {
    return std::all_of(g_BattleSlots + 1, g_BattleSlots + kBattleSlotCount,
                       [](const CTaskInfo* t) { return t == nullptr; });
}

CTaskInfo** GetBattleSlotRef(DWORD n) {
    return n < kBattleSlotCount ? &g_BattleSlots[n] : nullptr;
}

CTaskInfo* GetBattleSlotTask(DWORD n) {
    return n < kBattleSlotCount ? g_BattleSlots[n] : nullptr;
}

// The answer counts from BattleSlotMotionFirst and is not an index into the whole table; -1 when
// every motion slot is taken.
INT32 FindFreeMotionSlot() {
    for (DWORD n = BattleSlotMotionFirst; n <= BattleSlotMotionLast; ++n) {
        if (g_BattleSlots[n] == nullptr) {
            return static_cast<INT32>(n - BattleSlotMotionFirst);
        }
    }
    return -1;
}

// Gives the character the first free motion slot. Nothing is reserved here, so the same slot is
// found again until a task fills it. With no free slot the character is left as it was and the
// answer is still S_OK.
HRESULT AssignMotionSlot(CBattleChar* battleChar) {
    if (battleChar == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Error.");
        return E_INVALIDARG;
    }
    const INT32 k = FindFreeMotionSlot();
    if (k >= 0) {
        // k = 2 gives 5008 and 5018, so each motion slot has its own pair of numbers.
        battleChar->SetMotionSlot(static_cast<INT32>(BattleSlotMotionFirst) + k,
                                  5006 + static_cast<DWORD>(k), 5016 + static_cast<DWORD>(k));
    }
    return S_OK;
}

// Does not end the task at once: the end phase runs as its next move.
void CloseBattleInfomation(CTaskInfo* task) {
    if (task != nullptr) {
        task->SetMoveProc(BattlePhase_End, nullptr);
    }
}

// Common last phase of a subtask. The messages about hiding go out while the work still exists,
// and the task's own release proc stays in place until ReleaseWork has run.
CTaskResult BattlePhase_End(CTaskInfo* task) {
    HideBattleSubtask(task);
    task->ReleaseWork();
    task->SetWorkReleaseProc(DeleteTaskWorkProc);
    return CTaskResult::Continue;
}

// Ends the battle task. The reset comes before the delete because it still writes to the work.
CTaskResult BattleWorkReleaseProc(CTaskInfo* task) {
    if (ITaskWork* work = task->GetWork(); work != nullptr) {
        ResetBattleState(dynamic_cast<CWork_Battle*>(work));
        delete work;
        task->SetWork(nullptr);
    }
    // Compared first, so that another battle task entered in the meantime is not removed from the
    // table.
    if (g_BattleSlots[BattleSlotBattle] == task) {
        g_BattleSlots[BattleSlotBattle] = nullptr;
    }
    StopTaskAndClearSlot(task);
    return CTaskResult::Continue;
}

// Prepares everything before the first visible phase. Any failing step is reported and ends in
// Error; on success the next phase is set and Repeat is returned.
CTaskResult BattlePhase_Setup(CTaskInfo* task) {
    CWork_Battle* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr) && g_pBattleParam == nullptr) {
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        hr = g_BattleCtrl.Init();
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return CTaskResult::Error;
    }
    // Must be settled before SetupChars, which hands the param to SetupParty.
    if (g_pBattleParam->party == nullptr) {
        g_pBattleParam->party = &g_StdPartyInfo;
    }
    g_pBattleParam->BeginBattle();
    work->m_Quad.Begin(g_Graphics.GetDevice());
    hr = SetupChars(work);
    if (SUCCEEDED(hr)) {
        // Only starts the loading as jobs; the textures cannot be drawn until they are polled and
        // resolved.
        hr = LoadUiTextures();
    }
    // Both conditions carry the result, so the first failing preload ends the two loops and is
    // reported below.
    for (DWORD side = 0; side < 2 && SUCCEEDED(hr); ++side) {
        for (DWORD slot = 0; slot < 4 && SUCCEEDED(hr); ++slot) {
            CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(side), slot);
            if (c != nullptr && c->IsSetUp()) {
                hr = c->PreloadSlots(true);
            }
        }
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"CWork_Battle::Setup Error.");
        return CTaskResult::Error;
    }
    hr = g_BattleCtrl.InitScript(work, u"BtlCom");
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return CTaskResult::Error;
    }
    task->SetMoveProc(BattlePhase_Planes, nullptr);
    return CTaskResult::Repeat;
}

// Takes the results that children send through SendResultToParent. The param is the address of a
// TaskChildResult on the sender's stack, so it must not be kept after the call.
INT32 BattleMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT || param == 0 || task == nullptr) {
        return 0;
    }
    // The background's result needs nothing; the character drawing reports the hit moment.
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    // The null test matters: an empty character drawing slot is null too and would match a result
    // without a child.
    if (result->child != nullptr && result->child == g_BattleSlots[BattleSlotCharDrawing] &&
        result->code == 1) {
        ApplyActionResults(task, false);
    }
    return 0;
}

// Hides a drawn task and notes that in bit 1 of m_Flags. A second loss before the reset finds the
// draw flag off and leaves the note as it is.
bool BattleDeviceLostProc(CTaskInfo* task) {
    CWork_Battle* work = dynamic_cast<CWork_Battle*>(task->GetWork());
    if (work != nullptr && task->HasFlag(TASKFLAG_DRAW)) {
        work->m_Flags |= 1;
        HideBattleSubtask(task);
    }
    return true;
}

// Shows only tasks that the lost proc hid, so one that was hidden before stays hidden. The note is
// then cleared for the next loss.
bool BattleDeviceResetProc(CTaskInfo* task) {
    CWork_Battle* work = dynamic_cast<CWork_Battle*>(task->GetWork());
    if (work != nullptr && (work->m_Flags & 1) != 0) {
        ShowBattleSubtask(task);
        work->m_Flags &= ~DWORD{1};
    }
    return true;
}

// The result lives on this stack, which is enough because the parent's answer is returned from the
// same call.
INT32 SendResultToParent(CTaskInfo* task, DWORD code, DWORD value) {
    if (task == nullptr) {
        return 0;
    }
    TaskChildResult result{task, code, value};
    return task->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
}

// Opens the scene and ties the work's quad to the current device. After a success the caller has
// to finish with EndDraw.
HRESULT BeginDraw(CWork_Battle* work) {
    g_Graphics.RestoreDefaultStates();
    HRESULT hr = g_Graphics.BeginScene();
    if (FAILED(hr)) {
        return hr;
    }
    work->m_Quad.Begin(g_Graphics.GetDevice());
    return 0;
}

HRESULT EndDraw(CWork_Battle* /*work*/) {
    const HRESULT hr = g_Graphics.EndScene();
    return FAILED(hr) ? hr : 0;
}

// Sets the filter for texture stages 0 and 1, for shrinking and enlarging alike.
void SetTextureFilter(bool linear) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device == nullptr) {
        return;
    }
    const DWORD caps = g_Graphics.GetCaps().TextureFilterCaps;
    const DWORD needed = linear ? D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR
                                : D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT;
    // Both capabilities are needed; if either is missing the filter stays as it was.
    if ((caps & needed) != needed) {
        return;
    }
    const DWORD filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    for (DWORD stage = 0; stage < 2; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
    }
}

// Fast-forward multiplies the time by eight: a frame of 16 ms counts as 128. The 64-bit action is
// passed as its low and high halves.
DWORD GetBattleElapsed() {
    const bool fast = g_Input.IsActionDown(static_cast<DWORD>(kActionFastForward),
                                           static_cast<DWORD>(kActionFastForward >> 32));
    return fast ? g_FrameElapsedMs * 8 : g_FrameElapsedMs;
}

// Holding fast-forward skips in either mode; heldOnly leaves out the decide action and the clicks.
bool IsSkipInput(const CInputPlus* input, bool heldOnly) {
    if (input == nullptr) {
        return false;
    }
    const bool held = input->IsActionDown(static_cast<DWORD>(kActionFastForward),
                                          static_cast<DWORD>(kActionFastForward >> 32));
    if (heldOnly) {
        return held;
    }
    const UINT64 pressed = kDecideAction | INPUT_ACTION_CLICKS;
    return held ||
           input->IsActionInSet1(static_cast<DWORD>(pressed), static_cast<DWORD>(pressed >> 32));
}

bool IsDialogClosed() {
    const CTaskInfo* dialog = g_BattleSlots[BattleSlotDialog];
    return dialog == nullptr || !dialog->IsActive();
}

// Opens a message dialog without a query record and a question with one. Both use the same slot,
// which IsDialogClosed watches.
HRESULT OpenDialog(CWork_Battle* work, CTaskInfo* task, const WCHAR* message, DWORD kind,
                   const SQueryRecord* query) {
    if (work == nullptr || task == nullptr) {
        return E_INVALIDARG;
    }
    HRESULT hr = S_OK;
    if (query == nullptr) {
        hr = StartMessageDialogVx(&g_BattleSlots[BattleSlotDialog], task, 5063, 5073, nullptr,
                                  message, kind, 0, 0);
    } else {
        hr = StartQueryDialogVx(&g_BattleSlots[BattleSlotDialog], task, 5073, 5073,
                                &work->m_DialogAnswer, nullptr, *query);
    }
    // 1 is a success code, so FAILED does not catch it; the answer is filled in here and the code
    // still reaches the caller.
    if (hr == 1) {
        work->m_DialogAnswer = 1;
    }
    return hr;
}

namespace {

HRESULT DrawOne(CWork_Battle* work, CVTexture* texture, const SBattleSprite& s, INT32 x, INT32 y) {
    // The sprite's alpha replaces the top byte of its colour: alpha 128 with 0xFFFFFF gives
    // 0x80FFFFFF.
    work->m_Quad.SetColourARGB(static_cast<DWORD>(s.alpha) << 24 | (s.colour & 0xFFFFFFu));
    const RECT destination = {x, y, x + s.width, y + s.height};
    return work->m_Quad.DrawRect(destination, texture, s.source, 1, 1, 0);
}

} // namespace

// An empty list counts as success. The first failure is logged and ends the loop, with the earlier
// sprites already drawn.
HRESULT DrawSprites(CWork_Battle* work, CVTexture* texture, INT32 n, const SBattleSprite* list,
                    INT32 dx, INT32 dy) {
    if (work == nullptr || n < 1 || list == nullptr) {
        return S_OK;
    }
    for (INT32 i = 0; i < n; ++i) {
        const HRESULT hr = DrawOne(work, texture, list[i], list[i].x + dx, list[i].y + dy);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Takes x and y as the middle of the sprite. The halves are whole numbers: x = 100 with width 33
// starts at 84.
HRESULT DrawSpritesCentred(CWork_Battle* work, CVTexture* texture, INT32 n,
                           const SBattleSprite* list, INT32 dx, INT32 dy) {
    if (work == nullptr || n < 1 || list == nullptr) {
        return S_OK;
    }
    for (INT32 i = 0; i < n; ++i) {
        const SBattleSprite& s = list[i];
        const HRESULT hr =
            DrawOne(work, texture, s, s.x - s.width / 2 + dx, s.y - s.height / 2 + dy);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Each sprite brings its own texture, scale and angle, so one call can mix textures. Any alpha
// inside the colour is ignored in favour of the alpha field.
HRESULT DrawSpritesTransformed(CWork_Battle* work, INT32 n, const SBattleSpriteEx* list) {
    if (work == nullptr || n < 1 || list == nullptr) {
        return S_OK;
    }
    for (INT32 i = 0; i < n; ++i) {
        const SBattleSpriteEx& s = list[i];
        work->m_Quad.SetColourARGB(static_cast<DWORD>(s.alpha) << 24 | (s.colour & 0xFFFFFFu));
        const HRESULT hr = work->m_Quad.DrawQuadCentred(s.x, s.y, s.texture, s.source, s.scaleX,
                                                        s.scaleY, s.angle);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

CVGSKVTextureList* GetUiTextureList() {
    return &g_UiTextureList;
}

CVTexture* GetUiTexture(DWORD n) {
    return n < kBattleUiTextureCount ? g_UiTextures[n] : nullptr;
}

// Empties the list before it is built again. g_UiTextures is not filled here but in
// ResolveUiTextures.
HRESULT LoadUiTextures(const WCHAR* archive, const WCHAR* container) {
    g_UiTextureList.Clear();
    g_UiTextureList.SetNames(archive, container);
    HRESULT hr = g_UiTextureList.Create(kBattleUiTextureCount, kUiTextureNames, nullptr);
    if (SUCCEEDED(hr)) {
        hr = g_UiTextureList.LoadAllAsJobs(archive, container);
    }
    return hr;
}

// The answer tells whether loading is done and hr how it went, so a caller should look at both; hr
// may be null.
bool AreUiTexturesLoaded(HRESULT* hr) {
    HRESULT polled = S_OK;
    const bool loaded = g_UiTextureList.PollAll(&polled) != 0;
    if (hr != nullptr) {
        *hr = polled;
    }
    return loaded;
}

// Fills the table even when RealizeAll fails. A texture that is not found becomes null, and for
// that reason BattleTargetSelect_Draw tests what GetUiTexture returns.
HRESULT ResolveUiTextures() {
    const HRESULT hr = g_UiTextureList.RealizeAll();
    for (DWORD i = 0; i < kBattleUiTextureCount; ++i) {
        CVGSKVTexture* texture = g_UiTextureList.Find(kUiTextureNames[i]);
        g_UiTextures[i] = texture != nullptr ? texture->GetVideoTexture() : nullptr;
    }
    return hr;
}

void ReleaseUiTextures() {
    g_UiTextureList.Clear();
    // The pointers come from the list's textures, so they are cleared together with it.
    std::fill(std::begin(g_UiTextures), std::end(g_UiTextures), nullptr);
}
