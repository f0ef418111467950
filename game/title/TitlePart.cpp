/*
 * Runs the title as two tasks: the part on the task it is started with, and the screen it starts
 * as a child. The screen's Update calls one handler of a state table each time: it loads the
 * background and the picture, creates the buttons, starts the music, fades in and then rests until
 * a button is chosen. New game, exit or a slot to load sets a result and state 10, which fades out
 * and reports to the part by message. The part turns the result into the next start proc, and its
 * End passes that on.
 */
#include "game/title/TitlePart.h"

#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasks/QuitQueryDialog.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/tasks/WaitScreen.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/QueryDialog.h"
#include "game/logo/FlowPart.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kTitleFile[] = u"TitleTrial.kav";
constexpr UINT64 kFastForward = 0x1000;
constexpr DWORD kFadeMs = 1000;
constexpr DWORD kQuickBgmFadeMs = 100;
constexpr DWORD kFramePieceWidth = 256;
constexpr DWORD kFramePieceHeight = 58;
// A frame piece is larger than its button: 256 x 58 against 214 x 47. The offsets spread the
// surplus, 17 left and 25 right, 8 above and 3 below, so the button at 287, 412 gets its pieces at
// 270, 404.
constexpr INT32 kFrameOffsetX = -17;
constexpr INT32 kFrameOffsetY = -8;

struct SButtonLayout {
    INT32 x, y, width, height;
    RECT label;
    RECT pressedLabel;
};

// The index is also the item id that OnButtonAction switches on: 0 new game, 1 load, 2 exit. The
// labels are as large as the frame pieces, so they are drawn at the same offset.
constexpr SButtonLayout kButtons[TITLE_BUTTON_COUNT] = {
    {287, 412, 214, 47, {1, 661, 257, 719}, {1, 661, 257, 719}},
    {287, 471, 214, 47, {258, 661, 514, 719}, {258, 661, 514, 719}},
    {287, 539, 214, 47, {258, 720, 514, 778}, {258, 720, 514, 778}},
};

constexpr RECT PieceAt(INT32 x, INT32 y) {
    return RECT{x, y, x + static_cast<INT32>(kFramePieceWidth),
                y + static_cast<INT32>(kFramePieceHeight)};
}
constexpr RECT kFrameNormal = PieceAt(1, 602);
constexpr RECT kFrameFocused = PieceAt(258, 602);
// The same piece as the normal frame: laid over the focused one with a changing alpha, it blends
// the button between both looks.
constexpr RECT kGlow = PieceAt(1, 602);
constexpr RECT kRim = PieceAt(515, 602);

CTaskWorkAlloc<CTWork_TitlePart> s_TitlePartAlloc;

bool QuickTransitions() {
    return !g_SystemInf.IsInterfaceAnimation() || (g_Input.GetHeldActions() & kFastForward) != 0;
}

using StateHandler = HRESULT (*)(CTWork_TitleTrial* w, DWORD ms);

// For states that only a message or a button can end: 7 waits for a button, 13 for the load
// screen, and 0 is the rest after the report.
HRESULT StateIdle(CTWork_TitleTrial*, DWORD) {
    return S_OK;
}

HRESULT StateLoadBackground(CTWork_TitleTrial* w, DWORD) {
    const HRESULT hr = w->background.Load();
    if (FAILED(hr)) {
        return hr;
    }
    w->state = 2;
    return S_OK;
}

// Stays in state 2 and returns S_OK while the background is loading; the picture is read only
// after that, in a single call.
HRESULT StateLoadPicture(CTWork_TitleTrial* w, DWORD) {
    HRESULT hr = w->background.PollLoad();
    if (hr == 1) {
        return S_OK;
    }
    if (FAILED(hr)) {
        return hr;
    }
    w->background.SetShown(true);
    CArchiveReader file;
    hr = OpenDataFile(&file, kArchive, kTitleFile, nullptr);
    if (SUCCEEDED(hr)) {
        hr = w->pictures.LoadFromFile(&file, kTitleFile, nullptr, nullptr);
    }
    file.Close();
    // The title needs exactly one picture, as only entry 0 becomes the texture; an empty or a
    // larger set counts as invalid data.
    if (SUCCEEDED(hr) && w->pictures.GetCount() != 1) {
        LogPrintf(SRCLOC, LogLevelError, u"error : %u pictures", w->pictures.GetCount());
        hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&w->texture, w->pictures.GetAt(0), 1, false,
                                                 kTitleFile, true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    w->state = 3;
    return S_OK;
}

HRESULT StateItems(CTWork_TitleTrial* w, DWORD) {
    const HRESULT hr = w->CreateItems();
    if (FAILED(hr)) {
        return hr;
    }
    // No button reacts until StateFadeIn enables the root, so a press can't change the state while
    // the title is still being brought up.
    w->rootItem->Enable(false);
    w->state = 4;
    return S_OK;
}

HRESULT StateMusic(CTWork_TitleTrial* w, DWORD) {
    ControlBgm(1, TITLE_BGM, true, 0, 255);
    HideWaitScreen(false);
    w->state = 5;
    return S_OK;
}

HRESULT StateShow(CTWork_TitleTrial* w, DWORD) {
    if (IsWaitScreenShown()) {
        return S_OK;
    }
    // Without a fade nothing new is put into the slot, and StateFadeIn finds no fade to wait for.
    if (!QuickTransitions()) {
        const HRESULT hr =
            StartFade(&w->fadeTask, w->task, kFadeMs, 0, 1, 0, 0, w->task->DrPrio() + 100);
        if (FAILED(hr)) {
            return hr;
        }
    }
    w->task->Show();
    w->state = 6;
    return S_OK;
}

// Skips a running fade on a skip input; true once no fade runs.
bool FadeDone(CTWork_TitleTrial* w) {
    if (IsSkipInputActive()) {
        StopTaskAndClearSlot(w->fadeTask);
    }
    return !IsFadeRunning(w->fadeTask);
}

HRESULT StateFadeIn(CTWork_TitleTrial* w, DWORD) {
    if (!FadeDone(w)) {
        return S_OK;
    }
    w->rootItem->Enable(true);
    w->state = 7;
    return S_OK;
}

HRESULT StateOpenLoad(CTWork_TitleTrial* w, DWORD);

// Load: a suspended game that verifies is offered first; otherwise the load screen opens.
HRESULT StateLoad(CTWork_TitleTrial* w, DWORD ms) {
    // Without a suspended game that verifies, this call goes straight on to the load screen, so
    // states 9 and 12 are passed over.
    if (!LocalSaveSlotIsFile(TITLE_SUSPEND_SLOT) ||
        FAILED(VerifyLocalSaveSlot(TITLE_SUSPEND_SLOT))) {
        return StateOpenLoad(w, ms);
    }
    SQueryRecord record;
    record.message = TITLE_RESUME_QUERY;
    record.captions[0] = u"はい";
    record.captions[1] = u"いいえ";
    // After a decision by keys the style carries a default of 1; after one by mouse that field
    // stays 0.
    record.style = QUERY_STYLE_CANCEL | (w->byMouse != 0 ? 0 : 1u << QUERY_STYLE_DEFAULT_SHIFT);
    // Cleared first, so a dialog that closes without an answer counts as neither 1 nor 2 and
    // StateResumeAnswer returns to the buttons.
    w->queryAnswer = 0;
    const HRESULT hr = StartQueryDialogVx(&w->queryTask, w->task, 0, w->task->DrPrio() + 1,
                                          &w->queryAnswer, &w->byMouse, record);
    if (FAILED(hr)) {
        return hr;
    }
    w->state = 9;
    return S_OK;
}

// The buttons are live again, the Load button focused after a decision by keys.
void BackToButtons(CTWork_TitleTrial* w) {
    w->rootItem->Enable(true);
    if (w->byMouse == 0) {
        // TITLE_RESULT_LOAD doubles as the index of the Load button, so result codes and button
        // order must agree here.
        w->buttons[TITLE_RESULT_LOAD].item->SetFocus(false);
    } else {
        // The pointer may have moved while the buttons were off, so the button under it has to be
        // found afresh.
        GsUIF::g_UIControl.RequestHitTest();
    }
    w->state = 7;
}

HRESULT StateResumeAnswer(CTWork_TitleTrial* w, DWORD) {
    if (w->queryTask != nullptr && w->queryTask->IsActive()) {
        return S_OK;
    }
    w->queryTask = nullptr;
    switch (w->queryAnswer) {
        case 1: // resumed through the restart a slot chosen on the load screen takes
            w->loadSlot = TITLE_SUSPEND_SLOT;
            w->result = TITLE_RESULT_LOAD;
            w->state = 10;
            break;
        case 2:
            w->state = 12;
            break;
        default:
            BackToButtons(w);
            break;
    }
    return S_OK;
}

HRESULT StateOpenLoad(CTWork_TitleTrial* w, DWORD) {
    SkipFrameTime();
    const HRESULT hr =
        StartSystemCommonFunction(&w->functionTask, w->task, SystemFunctionLoad, 1, 0,
                                  w->task->DrPrio() + 1, &w->byMouse, &GsUIF::g_UIControl);
    if (FAILED(hr)) {
        return hr;
    }
    w->state = 13;
    return S_OK;
}

HRESULT StateLeave(CTWork_TitleTrial* w, DWORD) {
    // Read once, so that music and picture leave alike: both over 1000 ms, or 100 ms for the music
    // and no fade for the picture.
    const bool quick = QuickTransitions();
    ControlBgm(0, TITLE_BGM, false, quick ? kQuickBgmFadeMs : kFadeMs, 0);
    if (!quick) {
        const HRESULT hr =
            StartFade(&w->fadeTask, w->task, kFadeMs, 0, 0, 0, 0, w->task->DrPrio() + 100);
        if (FAILED(hr)) {
            return hr;
        }
    }
    w->state = 11;
    return S_OK;
}

HRESULT StateReport(CTWork_TitleTrial* w, DWORD) {
    if (!FadeDone(w)) {
        return S_OK;
    }
    w->task->Hide();
    w->task->Stop();
    // Lives on this stack frame, so the parent has to read it while the message is being sent, as
    // CTWork_TitlePart::OnMessage does. The value carries a slot only for a load, otherwise 0.
    TaskChildResult report{w->task, w->result, w->result == TITLE_RESULT_LOAD ? w->loadSlot : 0};
    w->task->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&report));
    w->state = 0;
    return S_OK;
}

// 8 and 9 ask about a suspended game, 12 opens the load screen and 13 waits for it.
constexpr DWORD kStateCount = 14;
// The state number is the index. A new state needs its entry in the right place and kStateCount
// raised; a missing entry would be a null pointer that Update calls.
constexpr StateHandler kStates[kStateCount] = {
    StateIdle,   StateLoadBackground, StateLoadPicture,  StateItems, StateMusic,
    StateShow,   StateFadeIn,         StateIdle,         StateLoad,  StateResumeAnswer,
    StateLeave,  StateReport,         StateOpenLoad,     StateIdle};

// Serves both device procs: it only confirms that the task still carries its work, and frees or
// rebuilds nothing.
bool CheckWork(CTaskInfo* task) {
    CTWork_TitleTrial* work = nullptr;
    return SUCCEEDED(GetTaskWork(task, &work));
}

} // namespace

// ---- part

CTWork_TitlePart::~CTWork_TitlePart() {
    StopTaskAndClearSlot(child);
}

CTaskResult StartTitlePart(CTaskInfo* task) {
    SetTaskSystemMode(2);
    if (RefuseAttachedWork(task)) {
        return CTaskResult::Error;
    }
    if (GsUIF::CItem* root = GsUIF::g_UIControl.GetRootItem(); root != nullptr) {
        root->Enable(true);
    }
    auto* work = static_cast<CTWork_TitlePart*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_TitlePartAlloc, &typeid(CTWork_TitlePart)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    // Set before the child exists, so that no result of the screen can arrive without a receiver.
    task->SetMessageProc(CTWork_TitlePart::OnMessage);
    const HRESULT hr = StartTitleScreen(&work->child, task, 100, 1000);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    task->SetMoveProc(CTWork_TitlePart::Wait, nullptr);
    return CTaskResult::Continue;
}

// Turns the screen's result into the next start proc and the slot to restore. It returns 0 in
// every case; the effect lies in nextStart and in the switch to End.
INT32 CTWork_TitlePart::OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT) {
        return 0;
    }
    CTWork_TitlePart* work = nullptr;
    const auto* result = reinterpret_cast<const TaskChildResult*>(param);
    // A result from a task other than the current child is ignored.
    if (result == nullptr || TaskWorkCast(&work, task->GetWork()) != S_OK ||
        result->child != work->child) {
        return 0;
    }
    switch (result->code) {
        case TITLE_RESULT_NEW_GAME:
            // New game and load take the same restart; the slot tells them apart. Loading slot 3
            // leaves 3 here, a new game 0.
            g_RestoreSlot = 0;
            work->nextStart = Initial_ResetGameProc;
            break;
        case TITLE_RESULT_LOAD:
            g_RestoreSlot = result->value;
            work->nextStart = Initial_ResetGameProc;
            break;
        case TITLE_RESULT_EXIT:
            work->nextStart = TaskProc_Deactivate;
            break;
        default:
            return 0;
    }
    task->SetMoveProc(End, nullptr);
    return 0;
}

CTaskResult CTWork_TitlePart::Wait(CTaskInfo* task) {
    CTWork_TitlePart* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // Also ends the part when the screen stops without a result; nextStart then keeps what it
    // held.
    if (work->child != nullptr && work->child->IsActive()) {
        return CTaskResult::Continue;
    }
    task->SetMoveProc(End, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_TitlePart::End(CTaskInfo* task) {
    CTWork_TitlePart* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return EndFlowPart(task, work->nextStart);
}

// ---- screen

HRESULT StartTitleScreen(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                         DWORD drawPriority) {
    return StartFlowScreen<CTWork_TitleTrial>(slot, parent, movePriority, drawPriority);
}

CTWork_TitleTrial::~CTWork_TitleTrial() {
    // The load screen and the query were given addresses of members such as byMouse, so they have
    // to go before the work does.
    KillTask(fadeTask);
    KillTask(functionTask);
    KillTask(queryTask);
    if (texture != nullptr) {
        g_Graphics.DeleteVTexture(texture);
        texture = nullptr;
    }
    if (rootItem != nullptr) {
        GsUIF::g_UIControl.DestroyItem(rootItem);
        rootItem = nullptr;
    }
}

HRESULT CTWork_TitleTrial::Setup(CTaskInfo* owner) {
    task = owner;
    task->SetMoveProc(TitleScreen_Move, nullptr);
    task->SetDrawProc(TitleScreen_Draw, nullptr);
    task->SetMessageProc(TitleScreen_Message);
    task->SetDeviceLostProc(CheckWork);
    task->SetDeviceResetProc(CheckWork);
    byMouse = 0;
    state = 1;
    return S_OK;
}

HRESULT CTWork_TitleTrial::Update(DWORD ms) {
    // A state outside the table falls back to 0, which rests, instead of reading past the end.
    const HRESULT hr = kStates[state < kStateCount ? state : 0](this, ms);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    blink.Update(ms);
    background.Animate(ms);
    return S_OK;
}

HRESULT CTWork_TitleTrial::CreateItems() {
    // Old items are destroyed and the button entries cleared, so a repeated call starts without
    // stale item pointers.
    if (rootItem != nullptr) {
        GsUIF::g_UIControl.DestroyItem(rootItem);
        rootItem = nullptr;
    }
    for (SButton& button : buttons) {
        button = SButton{};
    }
    const auto self = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = GsUIF::CreatePlainItem(&rootItem, &GsUIF::g_UIControl, nullptr, TITLE_ROOT_ITEM_ID,
                                        self, self, TitleScreen_ItemProc, self, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    for (DWORD i = 0; i < TITLE_BUTTON_COUNT; ++i) {
        const SButtonLayout& layout = kButtons[i];
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(i);
        desc.flags = 5;
        desc.x = layout.x;
        desc.y = layout.y;
        desc.width = layout.width;
        desc.height = layout.height;
        desc.navUp = desc.navDown = desc.navLeft = desc.navRight = GsUIF::NAV_STAY;
        // Lets TitleScreen_ItemProc get from a notification to this entry's look; the work must
        // therefore stay at its address while the items exist.
        desc.user1 = reinterpret_cast<UINT_PTR>(&buttons[i]);
        desc.user2 = self;
        hr = GsUIF::g_UIControl.CreateItem(&buttons[i].item, rootItem, GsUIF::FORMCLASS_BUTTON,
                                           &desc, 0);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        buttons[i].item->SetInputLevel(GsUIF::g_UIControl.GetInputLevel(false));
    }
    for (DWORD i = 0; i < TITLE_BUTTON_COUNT; ++i) {
        // Adding the count first avoids wrapping below zero: for button 0 of three, (0 + 3 - 1) %
        // 3 = 2, so the focus runs round from the top button to the bottom one.
        const DWORD previous = (i + TITLE_BUTTON_COUNT - 1) % TITLE_BUTTON_COUNT;
        const DWORD next = (i + 1) % TITLE_BUTTON_COUNT;
        buttons[i].item->SetNavigationUp(previous);
        buttons[i].item->SetNavigationLeft(previous);
        buttons[i].item->SetNavigationDown(next);
        buttons[i].item->SetNavigationRight(next);
    }
    return S_OK;
}

void CTWork_TitleTrial::OnButtonAction(GsUIF::CItem* item) {
    PlayStaticSe(1);
    // Locks the buttons at once, so a second press during the fade or the question can't replace
    // the decision.
    rootItem->Enable(false);
    switch (item->GetId()) {
        case 0:
            result = TITLE_RESULT_NEW_GAME;
            state = 10;
            break;
        case 1:
            // Not 10 yet: a load can still be cancelled, so the music and the picture stay.
            state = 8;
            break;
        case 2:
            result = TITLE_RESULT_EXIT;
            state = 10;
            g_QuitRequested = true;
            break;
        default:
            break;
    }
}

void CTWork_TitleTrial::OnChildResult(const TaskChildResult* report, INT32* answer) {
    *answer = 0;
    // The check for a null child matters while functionTask is null: a report without a child
    // would otherwise match it.
    if (report == nullptr || report->child == nullptr || report->child != functionTask) {
        return;
    }
    switch (report->code) {
        case SystemFunctionDone:
            BackToButtons(this);
            break;
        case SystemFunctionLoadSlot:
            loadSlot = report->value;
            result = TITLE_RESULT_LOAD;
            state = 10;
            break;
        default:
            break;
    }
}

HRESULT CTWork_TitleTrial::Render() {
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    HRESULT hr = background.Draw();
    if (FAILED(hr)) {
        return hr;
    }
    // Set again, because drawing the background may leave other states and another viewport
    // behind.
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const RECT title{1, 1, 801, 601};
    hr = DrawTexture(&g_Graphics, nullptr, 0, 0, texture, &title, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                     0xFFFFFF, 255, 0);
    for (DWORD i = 0; i < TITLE_BUTTON_COUNT && SUCCEEDED(hr); ++i) {
        const SButton& button = buttons[i];
        if (button.item == nullptr) {
            continue;
        }
        const INT32 x = button.item->GetAbsX();
        const INT32 y = button.item->GetAbsY();
        // Once a draw has failed, the later pieces are skipped and hr keeps the first error, which
        // also ends the loop.
        const auto piece = [&](const RECT& source, INT32 px, INT32 py, WORD alpha) {
            if (SUCCEEDED(hr)) {
                hr = DrawTexture(&g_Graphics, nullptr, px, py, texture, &source, 0.0f, 0.0f, 1.0f,
                                 1.0f, 0.0f, 0xFFFFFF, alpha, 0);
            }
        };
        piece(button.look == 0 ? kFrameNormal : kFrameFocused, x + kFrameOffsetX, y + kFrameOffsetY,
              255);
        if (button.look != 0) {
            // Frame, glow, rim and label are drawn from back to front; the label comes last so
            // that the glow can't cover it.
            piece(kGlow, x + kFrameOffsetX, y + kFrameOffsetY, blink.GetAlpha());
            piece(kRim, x + kFrameOffsetX, y + kFrameOffsetY, 255);
        }
        const SButtonLayout& layout = kButtons[i];
        piece(button.look == 2 ? layout.pressedLabel : layout.label, x + kFrameOffsetX,
              y + kFrameOffsetY, 255);
    }
    return hr;
}

CTaskResult TitleScreen_Move(CTaskInfo* task) {
    return FlowScreenMove<CTWork_TitleTrial>(task);
}

CTaskResult TitleScreen_Draw(CTaskInfo* task) {
    return FlowScreenDraw<CTWork_TitleTrial, &CTWork_TitleTrial::Render>(task);
}

INT32 TitleScreen_Message(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    CTWork_TitleTrial* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return 0;
    }
    INT32 answer = 0;
    if (message == TASKMSG_CHILD_RESULT) {
        work->OnChildResult(reinterpret_cast<const TaskChildResult*>(param), &answer);
    }
    return 0;
}

// Sits on the root item and receives what happens to the buttons: userData leads to the work, the
// sender's user1 to its button entry. The look is 0 at rest, 1 focused and 2 pressed, and Render
// picks the pieces by it.
DWORD TitleScreen_ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr) {
        return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
    auto* work = reinterpret_cast<CTWork_TitleTrial*>(userData);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    auto* button = reinterpret_cast<CTWork_TitleTrial::SButton*>(
        notify->item != nullptr ? notify->item->GetDesc().user1 : 0);
    if (work == nullptr || button == nullptr) {
        return 0;
    }
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            button->look = 1;
            PlayStaticSe(0);
            work->blink.SetPhase(0.5f);
            break;
        case GsUIF::NOTIFY_PRESS:
            button->look = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->look = 0;
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // Back to focused rather than to rest, so the chosen button stays lit while the screen
            // leaves.
            button->look = 1;
            // Remembered for later: it decides on the query's default answer and on how
            // BackToButtons restores the focus.
            work->byMouse = notify->code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            work->OnButtonAction(notify->item);
            break;
        default:
            break;
    }
    return 0;
}
