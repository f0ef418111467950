/*
 * Shows queued results one after another in a bar that slides up, opens, holds its text, closes
 * and slides down again. The entry on the screen is the front of two global lists, which are
 * pushed and popped together; entries posted meanwhile wait behind it. Update advances the state
 * and the bar's position and width, and Draw paints from them. When a slide-out ends with the
 * lists empty the task stops, otherwise the next entry starts its slide-in in the same task.
 */
#include <typeinfo>

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/windowcontrol/MessageDialog.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gameresults/GameResults.h"
#include "game/logo/FlowPart.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kImageFile[] = u"GameResults.kav";
constexpr WCHAR kStarTitle[] = u"きらめき想い出スター";
constexpr DWORD kPresentConfirmKind = 21;
constexpr DWORD kPresentSelector = 2;

constexpr SSZTextSetup kTitleSetup{kStarTitle, 200, 100, 24, 200, 460, 255, 0xFFFFFF};
constexpr SSZTextSetup kBodySetup{kStarTitle, 500, 100, 20, 210, 500, 255, 0xFFFFFF};

// Left cap, stretched middle, right cap.
constexpr SSpritePart kBarParts[3] = {
    {0, 0, 0, 0, 40, 110, 0}, {0, 0, 40, 0, 100, 110, 0}, {0, 0, 216, 0, 40, 110, 0}};
constexpr SSZPart kStarIcon{10, 7, 0, 125, 100, 100};

CTaskWorkAlloc<CTWork_GameResults> s_GameResultsAlloc;

INT32 AnswerNothing(CTaskInfo*, DWORD, TaskMsgParam) {
    return 0;
}

// The value from `from` to `to` after `frame` of `frames` frames, truncated.
INT32 Interpolate(INT32 from, INT32 to, DWORD frame, DWORD frames) {
    float t = static_cast<float>(frame) / static_cast<float>(frames);
    // Capped at 1 so that the end value is reached exactly, which Update relies on to leave a
    // state. From 700 to 450, frame 3 of 7 gives 592 and frame 7 gives 450. The frames argument
    // must not be 0.
    t = t > 1.0f ? 1.0f : t;
    return static_cast<INT32>(static_cast<float>(from) + static_cast<float>(to - from) * t);
}

} // namespace

// Creates the popup task and its work, and adds it without a parent whatever the caller passes. A
// filled slot returns S_OK without queuing the message; for an active popup PostResultPopup calls
// Enqueue instead.
HRESULT ShowResultPopup(CTaskInfo*, CTaskInfo** slot, const WCHAR* message, const WCHAR* item) {
    if (slot != nullptr && *slot != nullptr) {
        return S_OK;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work =
        task != nullptr
            ? static_cast<CTWork_GameResults*>(AttachTaskWork(
                  task, ResultPopupReleaseProc, &s_GameResultsAlloc, &typeid(CTWork_GameResults)))
            : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetMessageProc(AnswerNothing);
    task->MvPrio() = 1;
    task->SetMoveProc(ResultPopupMoveProc, nullptr);
    task->DrPrio() = 0xFFFFFFFFu;
    task->SetDrawProc(ResultPopupDrawProc, nullptr);
    AddTask(nullptr, task, 1);
    task->SetFlags(task->GetFlags() | TASKFLAG_STOP_ON_QUERY);
    task->Show();
    const HRESULT hr = work->Setup(task, message, item);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

HRESULT CTWork_GameResults::Setup(CTaskInfo* owner, const WCHAR* message, const WCHAR* present) {
    if (owner == nullptr) {
        return E_INVALIDARG;
    }
    task = owner;
    task->SetFlags(task->GetFlags() | TASKFLAG_RESIDENT);
    // Comes first because the front() calls below need at least one entry in both lists.
    Enqueue(message, present);
    HRESULT hr = image.Load(kArchive, kImageFile, 0, u"image", this);
    if (SUCCEEDED(hr)) {
        hr = title.SetupFrom(&kTitleSetup);
    }
    if (SUCCEEDED(hr)) {
        hr = body.SetupFrom(&kBodySetup);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    body.SetTextString(g_ResultPopupMessages.front());
    item = g_ResultPopupItems.front();
    hr = sprite.Initialize(10);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    barX = kBarX;
    barY = kBarHiddenY;
    busy = 1;
    state = StateSlideIn;
    return S_OK;
}

// A null becomes an empty string, so both lists keep the same length and their fronts belong
// together. An empty present means that no item is given.
void CTWork_GameResults::Enqueue(const WCHAR* message, const WCHAR* present) {
    g_ResultPopupMessages.emplace_back(message != nullptr ? message : u"");
    g_ResultPopupItems.emplace_back(present != nullptr ? present : u"");
}

// Adds one of the named item and opens a box about it. Update has already set StateHold, so an
// early return lets the popup carry on, and only an opened box changes the state to StatePresent.
HRESULT CTWork_GameResults::GivePresent() {
    CItemData* given = nullptr;
    HRESULT hr = AddItemByName(item.c_str(), 1, &given);
    if (FAILED(hr) || given == nullptr) {
        // A present that names no item: the popup goes on without a box.
        LogPrintf(SRCLOC, LogLevelError, u"error : present \"%s\" hr=0x%08x", item.c_str(),
                  static_cast<DWORD>(hr));
        return S_OK;
    }
    WCHAR text[256] = {};
    mirabu::FormatW(text, 256,
                    u"きらめき想い出スターが輝いたことで\nアイテムが出現しました。\n\n【%s】",
                    given->GetDefinition().name);
    hr = StartMessageDialogInter(&messageBox, &busy, text, kPresentConfirmKind, kPresentSelector);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    state = StatePresent;
    return S_OK;
}

// Needs a non-empty list. The entry is read but not removed; it stays in front until its hold
// ends.
HRESULT CTWork_GameResults::TakeFrontEntry() {
    if (body.SetTextString(g_ResultPopupMessages.front()) != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    item = g_ResultPopupItems.front();
    return S_OK;
}

// The frame field counts updates since its last reset, and each timed step resets it as it ends,
// so the next one starts from zero.
HRESULT CTWork_GameResults::Update(DWORD) {
    ++frame;
    switch (state) {
        case StateIdle:
        case StateSlideIn:
            barY = Interpolate(kBarHiddenY, kBarShownY, frame, kSlideFrames);
            if (barY <= kBarShownY) {
                barY = kBarShownY;
                frame = 0;
                state = StateOpen;
            }
            break;
        case StateOpen:
            // Grows from 100 to 600 over 15 frames, so frame 3 gives 200.
            barWidth = Interpolate(kBarNarrow, kBarWide, frame, kOpenFrames);
            if (barWidth >= kBarWide) {
                barWidth = kBarWide;
                frame = 0;
                state = StateHold;
                if (!item.empty()) {
                    return GivePresent();
                }
            }
            break;
        case StatePresent:
            if (messageBox == nullptr) {
                // The frame count runs on while the box is open, so that time counts towards the
                // hold: a box found closed at frame 40 leaves 110 updates of the 150.
                state = StateHold;
            }
            break;
        case StateHold:
            if (frame >= kHoldFrames) {
                frame = 0;
                // Both fronts go together, as their text leaves the screen. The lists are looked
                // at again after the slide-out, so an entry posted while the bar is closing still
                // gets its turn.
                g_ResultPopupMessages.pop_front();
                g_ResultPopupItems.pop_front();
                state = StateClose;
            }
            break;
        case StateClose:
            barWidth = Interpolate(kBarWide, kBarNarrow, frame, kOpenFrames);
            if (barWidth <= kBarNarrow) {
                barWidth = kBarNarrow;
                frame = 0;
                state = StateSlideOut;
            }
            break;
        case StateSlideOut:
            barY = Interpolate(kBarShownY, kBarHiddenY, frame, kSlideFrames);
            if (barY >= kBarHiddenY) {
                barY = kBarHiddenY;
                frame = 0;
                if (g_ResultPopupMessages.empty()) {
                    state = StateIdle;
                    busy = 0;
                    task->Stop();
                } else {
                    state = StateSlideIn;
                    return TakeFrontEntry();
                }
            }
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CTWork_GameResults::Draw() {
    HRESULT hr = sprite.SetBlendMode(0);
    if (SUCCEEDED(hr)) {
        hr = sprite.SetTexture(image.GetVideo());
    }
    if (SUCCEEDED(hr)) {
        hr = sprite.AddThreeSliceBar(barX, barY, barWidth, 0xFFFFFF, 255, kBarParts);
    }
    if (SUCCEEDED(hr)) {
        hr = sprite.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = image.DrawPartEx(&kStarIcon, barX, barY, 255, 0.0f, 1.0f, 0xFFFFFF, 0);
    }
    // Only in these states is the bar fully open; the text has a fixed position and does not
    // follow the bar.
    if (SUCCEEDED(hr) && (state == StatePresent || state == StateHold)) {
        hr = title.DrawStored();
        if (SUCCEEDED(hr)) {
            hr = body.DrawStored();
        }
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

CTaskResult ResultPopupMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CTWork_GameResults>(task);
}

CTaskResult ResultPopupDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CTWork_GameResults, &CTWork_GameResults::Draw>(task);
}

CTaskResult ResultPopupReleaseProc(CTaskInfo* task) {
    CTWork_GameResults* work = nullptr;
    if (TaskWorkCast(&work, task->GetWork()) == S_OK) {
        work->title.Release();
    }
    return DeleteWorkAndStop(task);
}
