/*
 * Shows a column of choice buttons and writes the index of the picked one to the caller's result
 * word. CreateChoiceWindow makes a task whose work Initialize fills; the move procedure then calls
 * Step, a state machine in m_State that loads (1 to 5), pops in (6 to 9), waits (10), and commits
 * and pops out (11 to 16). Input comes through DestItemProc to OnNotify, which records the pick
 * and sets state 11 for the next Step. Input, stepping and drawing share m_Items, whose indices
 * are also the button ids.
 */
#include "common/windowcontrol/Dest.h"

#include <algorithm>
#include <cmath>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/SystemTray.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kNoJob = 0xFFFFFFFF;
constexpr WORD kRootId = 110;
constexpr INT32 kButtonX = 100;
constexpr INT32 kButtonWidth = 600;
constexpr DWORD kPopMs = 200;
constexpr DWORD kPopStepMs = 50;
constexpr DWORD kTextChars = 60;

constexpr DWORD kSeFocus = 0;
constexpr DWORD kSeDecide = 1;
constexpr DWORD kSeCancel = 2;

// Looks of a button, in the order of the frames' status offsets.
enum : DWORD { LOOK_READY, LOOK_SELECT, LOOK_HOLD, LOOK_DISABLE };

CTaskWorkAlloc<CTWork_Dest> s_DestAlloc;

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// Both frames: 96-texel caps and a stretched centre, one 79-texel strip, only the top row drawn.
void BuildFrameDesc(SPolyWindowDesc* desc, POINT topLeft, POINT top, POINT topRight,
                    const POINT* offsets, CVTexture* texture) {
    *desc = SPolyWindowDesc{};
    // The widths fit the part origins passed in by Step: a top-left part at x 215 with 96 texels
    // ends where the centre starts at 311, and 22 more lead to the right part at 333. The zero
    // entries belong to the bottom and middle rows, which have no parts here.
    const INT32 frame[POLY_FRAME_COUNT] = {96, 96, 79, 0, 22, 0};
    std::copy(std::begin(frame), std::end(frame), desc->frame);
    for (SPolyWindowPart& part : desc->parts) {
        part = {0, 0, POLY_PART_SKIP};
    }
    constexpr DWORD stretch = POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT);
    desc->parts[POLY_PART_TOPLEFT] = {topLeft.x, topLeft.y, stretch};
    desc->parts[POLY_PART_TOP] = {top.x, top.y, stretch};
    desc->parts[POLY_PART_TOPRIGHT] = {topRight.x, topRight.y, stretch};
    desc->statusOffsets = offsets;
    desc->statusCount = 8;
    desc->texture = texture;
}

constexpr POINT kPlateOffsets[8] = {};
// Indexed by a button's look. The second frame's strip starts at y 80, so -79 moves LOOK_SELECT
// and LOOK_HOLD to the strip at y 1, while ready and disabled buttons keep the one at 80.
constexpr POINT kLookOffsets[8] = {{0, 0}, {0, -79}, {0, -79}, {0, 0},
                                   {0, 0}, {0, 0},   {0, 0},   {0, 0}};

HRESULT DestWork(CTaskInfo* task, CTWork_Dest** work) {
    const HRESULT hr = GetTaskWork(task, work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

CTaskResult DestMoveProc(CTaskInfo* task) {
    CTWork_Dest* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        work->m_Glow.Update(g_FrameElapsedMs);
        hr = work->Step(g_FrameElapsedMs);
    }
    return FAILED(hr) ? Fatal(SRCLOC, hr) : CTaskResult::Continue;
}

CTaskResult DestDrawProc(CTaskInfo* task) {
    CTWork_Dest* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        work->Draw();
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}

INT32 DestMessageProc(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    CTWork_Dest* work = nullptr;
    if (task->GetWork() != nullptr && SUCCEEDED(GetTaskWork(task, &work))) {
        if (message == TASKMSG_MOVE_STATE || message == TASKMSG_DRAW_STATE) {
            work->RefreshRoot();
        } else if (message == TASKMSG_PARENT_STATE && param == 0 && work->m_pTray != nullptr) {
            RemoveTrayClient(work->m_pTray, task);
            work->m_pTray = nullptr;
        }
    }
    return DefaultTaskMessageProc(task, message, param);
}

DWORD DestItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* work = reinterpret_cast<CTWork_Dest*>(userData);
    if (work != nullptr && parameter != nullptr) {
        if (message == GsUIF::FM_NOTIFY) {
            return work->OnNotify(parameter);
        }
        if (message == GsUIF::FM_MOVEREQUEST) {
            auto* request = static_cast<GsUIF::SMoveRequest*>(parameter);
            // With no target inside the window, the parent task is asked for one. direction >> 8
            // selects the bit: 0 gives 0x8, 1 gives 0x10 and 2 gives 0x20. The reply object lives
            // on this stack and its reply field is read right after the send, so the parent has to
            // answer during the call.
            if (request->target == nullptr && work->m_pTask != nullptr) {
                TaskChildReply reply;
                reply.child = work->m_pTask;
                reply.code = 0;
                reply.value = 0x8u << (request->direction >> 8);
                work->m_pTask->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                                   reinterpret_cast<TaskMsgParam>(&reply));
                request->target = static_cast<GsUIF::CItem*>(reply.reply);
            }
            return 0;
        }
    }
    return GsUIF::DefaultItemProc(item, message, parameter, userData);
}

} // namespace

// The column is centred on y 300. Three buttons span 237, half of that rounded down is 118, so
// their tops are 182, 261 and 340; a single button starts at 261. An n of 0 is treated as 1.
INT32 ChoiceButtonTop(DWORD n, DWORD i) {
    const INT32 span =
        n > 1 ? static_cast<INT32>(n) * CTWork_Dest::kButtonHeight : CTWork_Dest::kButtonHeight;
    return 300 - static_cast<INT32>(std::floor(span / 2.0)) +
           CTWork_Dest::kButtonHeight * static_cast<INT32>(i);
}

// Moves the pop forward and derives alpha and scale from position over duration. Time left over
// when the delay runs out is dropped: a delay of 50 with 60 ms elapsed leaves position at 0, and
// the pop starts with the next step.
bool SChoiceItem::Advance(DWORD elapsedMs, bool immediate) {
    bool finished = false;
    if (immediate) {
        position = duration;
        delay = 0;
        finished = true;
    } else if (delay > 0) {
        delay = delay > elapsedMs ? delay - elapsedMs : 0;
        position = 0;
    } else {
        position += elapsedMs;
        if (position >= duration) {
            position = duration;
            finished = true;
        }
    }
    const float t =
        duration != 0 ? static_cast<float>(position) / static_cast<float>(duration) : 1.0f;
    float scale = 1.0f;
    switch (animation) {
        // A quarter of the way in, the square root is 0.5, so scale is 0.9 and alpha 64: the
        // button grows fast at first and then settles. While the delay runs, t is 0 and the button
        // is invisible.
        case CHOICE_POP_IN:
            scale = t < 1.0f ? std::sqrt(t) * 0.2f + 0.8f : 1.0f;
            alpha = static_cast<INT32>(t * 256.0f);
            break;
        case CHOICE_POP_OUT:
            scale = std::sqrt(1.0f - t) * 0.2f + 0.8f;
            alpha = static_cast<INT32>((1.0f - t) * 256.0f);
            break;
        default:
            alpha = static_cast<INT32>((1.0f - t) * 256.0f);
            break;
    }
    scaleX = scaleY = scale;
    return finished;
}

CTWork_Dest::~CTWork_Dest() {
    Reset();
}

// Runs at the start of Initialize as well as from the destructor. The state, the item count and
// the choice are left as they are.
void CTWork_Dest::Reset() {
    // The load job writes into m_Image, so it is cancelled before the image is released below.
    if (m_JobId != kNoJob) {
        CancelThreadJob(m_JobId);
        m_JobId = kNoJob;
    }
    if (m_pRoot != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pRoot);
    }
    m_pRoot = nullptr;
    for (SChoiceItem& item : m_Items) {
        item.button = nullptr;
        item.field.Uninitialize();
    }
    if (m_pTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_pTexture);
        m_pTexture = nullptr;
    }
    m_Image.Release();
    if (m_pTray != nullptr && m_pTask != nullptr) {
        RemoveTrayClient(m_pTray, m_pTask);
    }
    m_pTray = nullptr;
    m_Flags = 0;
}

// Copies the shown choices, creates the root item and attaches the task procedures; loading is
// left to Step. A failure returns without cleaning up, and CreateChoiceWindow then deletes the
// task.
HRESULT CTWork_Dest::Initialize(CTaskInfo* task, DWORD count, const SChoiceRecord* records,
                                CTextFieldCharTextureBuffer* glyphs, DWORD* result, CTaskInfo* tray,
                                CSSurface* thumbnail, bool quick) {
    Reset();
    m_pGlyphs = glyphs;
    m_pControl = &GetDialogControl();
    m_pResult = result;
    m_pTask = task;
    m_pTray = tray;
    m_pThumbnail = thumbnail;
    m_Chosen = -1;
    m_Count = 0;
    bool selectable = false;
    for (DWORD i = 0; i < count; ++i) {
        const SChoiceRecord& record = records[i];
        if (record.kind > CHOICE_HIDDEN) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_INVALIDARG;
        }
        // Hidden choices take no slot, so the shown ones are packed together. number keeps the
        // position in the caller's list: if the second of three is hidden, the items hold 1 and 3.
        if (record.kind == CHOICE_HIDDEN) {
            continue;
        }
        SChoiceItem& item = m_Items[m_Count++];
        std::copy(std::begin(record.text), std::end(record.text), item.text);
        item.text[kChoiceTextUnits - 1] = 0;
        item.kind = record.kind;
        item.number = static_cast<WORD>(i + 1);
        item.chosen = 0;
        selectable = selectable || record.kind == CHOICE_SELECTABLE;
    }
    if (!selectable) {
        LogPrintf(SRCLOC, LogLevelInfo, u"選択可能な選択肢が１つもありません。\n");
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    GsUIF::SItemDesc root{};
    root.id = kRootId;
    root.flags = GsUIF::ITEM_DISABLED;
    root.width = static_cast<INT32>(params.BackBufferWidth);
    root.height = static_cast<INT32>(params.BackBufferHeight);
    root.navUp = root.navLeft = GsUIF::NAV_PREVIOUS;
    root.navDown = root.navRight = GsUIF::NAV_NEXT;
    root.user1 = reinterpret_cast<UINT_PTR>(this);
    root.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
    HRESULT hr = m_pControl->CreateItem(&m_pRoot, nullptr, GsUIF::FORMCLASS_ITEM, &root, nullptr);
    if (FAILED(hr)) {
        m_pRoot = nullptr;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_pRoot->SetProcedure(DestItemProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(m_pControl->GetInputLevel(false));
    m_State = 1;
    task->SetMoveProc(DestMoveProc, nullptr);
    task->SetDrawProc(DestDrawProc, nullptr);
    task->SetMessageProc(DestMessageProc);
    task->Hide();
    // A quick window starts without FlagEnabled, so it takes no input until EnableChoiceWindow
    // turns it on.
    m_Flags = quick ? FlagQuick : FlagEnabled;
    RefreshRoot();
    return S_OK;
}

// The root takes input only when the pop in is over (FlagReady), the owner allows it (FlagEnabled)
// and the task is both moving and drawing. Code that changes one of these must call this again.
void CTWork_Dest::RefreshRoot() {
    if (m_pRoot == nullptr || m_pTask == nullptr) {
        return;
    }
    m_pRoot->Enable((m_Flags & (FlagReady | FlagEnabled)) == (FlagReady | FlagEnabled) &&
                    m_pTask->HasFlag(TASKFLAG_MOVE) && m_pTask->HasFlag(TASKFLAG_DRAW));
}

DWORD CTWork_Dest::OnNotify(const void* parameter) {
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    auto* item = notify->item != nullptr
                     ? reinterpret_cast<SChoiceItem*>(notify->item->GetDesc().user1)
                     : nullptr;
    if (item == nullptr) {
        return 0;
    }
    const INT32 id = notify->item->GetId();
    switch (notify->code) {
        case 1:
            m_Cursor = -1;
            break;
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            item->look = LOOK_SELECT;
            m_Cursor = id;
            m_Glow.SetPhase(0.5f);
            PlayStaticSe(kSeFocus);
            break;
        case GsUIF::NOTIFY_PRESS:
            item->look = LOOK_HOLD;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            item->look = LOOK_READY;
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            item->look = LOOK_READY;
            m_Cursor = -1;
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // The result word is not written here: state 11 does that on the next Step, after it
            // has switched input off.
            m_Chosen = id;
            item->look = LOOK_HOLD;
            m_State = 11;
            PlayStaticSe(kSeDecide);
            break;
        // Plays the sound and returns 1 but leaves the state alone, so cancel does not close the
        // window.
        case GsUIF::NOTIFY_CANCEL:
            PlayStaticSe(kSeCancel);
            return 1;
        default:
            break;
    }
    return 0;
}

HRESULT CTWork_Dest::CreateButtons() {
    for (DWORD i = 0; i < m_Count; ++i) {
        SChoiceItem& item = m_Items[i];
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(i);
        desc.flags = item.kind == CHOICE_DISABLED ? 0x10005 : 0x5;
        desc.x = kButtonX;
        desc.y = ChoiceButtonTop(m_Count, i);
        desc.width = kButtonWidth;
        desc.height = kButtonHeight;
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        desc.navLeft = desc.navRight = GsUIF::NAV_NONE;
        desc.user1 = reinterpret_cast<UINT_PTR>(&item);
        desc.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
        const HRESULT hr =
            m_pControl->CreateItem(&item.button, m_pRoot, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (FAILED(hr)) {
            item.button = nullptr;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        item.look = item.kind == CHOICE_DISABLED ? LOOK_DISABLE : LOOK_READY;
        item.field.SetPosition(item.button->GetAbsX() + 83, item.button->GetAbsY() + 27);
    }
    return S_OK;
}

// Fast forward or animations switched off end every pop at once, for the rest of the window.
bool CTWork_Dest::AdvanceAll(DWORD elapsedMs, bool popIn) {
    if (IsDialogPopSkipped()) {
        m_Flags |= FlagSkip;
    }
    // FlagQuick cuts short only the pop in; the pop out still plays.
    const bool immediate = (m_Flags & FlagSkip) != 0 || (popIn && (m_Flags & FlagQuick) != 0);
    bool all = true;
    for (DWORD i = 0; i < m_Count; ++i) {
        // Advance stands before the && so that the later items still move when an earlier one is
        // not finished.
        all = m_Items[i].Advance(elapsedMs, immediate) && all;
    }
    return all;
}

// Runs one state per call, so the stages are spread over separate moves. A failed result is logged
// and returned, and DestMoveProc turns it into a fatal error.
HRESULT CTWork_Dest::Step(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    switch (m_State) {
        case 1: {
            CPartialFile file;
            hr = OpenDataFile(&file, kChoiceArchive, kChoicePictureName, nullptr);
            if (SUCCEEDED(hr)) {
                LARGE_INTEGER zero = {};
                hr = file.Seek(&zero, FILE_BEGIN);
            }
            if (SUCCEEDED(hr)) {
                hr = PostLoad4agForSTextureJob(&m_Image, nullptr, file.GetNativeHandle(), 0, true,
                                               0, 0, 0, kChoicePictureName, nullptr, 0, &m_JobId,
                                               kThreadJobPriority);
            }
            file.Close();
            if (FAILED(hr)) {
                m_JobId = kNoJob;
                break;
            }
            m_State = 2;
            break;
        }
        case 2:
            // S_FALSE means the job is still running. It counts as a success code, so it has to be
            // tested before SUCCEEDED, or the texture would be made from an unfinished image.
            hr = GetThreadJobResult(m_JobId);
            if (hr == S_FALSE) {
                return S_OK;
            }
            m_JobId = kNoJob;
            if (SUCCEEDED(hr)) {
                hr = g_Graphics.CreateVTextureFromSource(&m_pTexture, &m_Image, 1, false, u"",
                                                         false);
            }
            if (SUCCEEDED(hr)) {
                m_State = 3;
            }
            break;
        case 3:
            hr = m_pTexture->Upload(true);
            if (SUCCEEDED(hr)) {
                m_State = 4;
            }
            break;
        case 4: {
            // Prepares one text field per call, with m_TextSetup as the next index, so ten choices
            // spread the work over ten moves.
            if (m_TextSetup < m_Count) {
                SChoiceItem& item = m_Items[m_TextSetup++];
                hr = item.field.Initialize(&g_Graphics, nullptr, nullptr, 0);
                if (SUCCEEDED(hr)) {
                    hr = item.field.SetSize(800, 600);
                }
                if (SUCCEEDED(hr)) {
                    hr = m_pGlyphs->Attach(&item.field);
                }
                STextFormat format{};
                InitTextFormat(&format, 0);
                format.text = item.text;
                format.align = TEXT_ALIGN_DEFAULT;
                format.size = 30;
                if (SUCCEEDED(hr)) {
                    hr = item.field.SetText(&format);
                }
            }
            if (m_TextSetup >= m_Count) {
                m_State = 5;
            }
            break;
        }
        case 5:
            BuildFrameDesc(&m_FrameDescs[0], {215, 1}, {311, 1}, {333, 1}, kPlateOffsets,
                           m_pTexture);
            BuildFrameDesc(&m_FrameDescs[1], {1, 80}, {97, 80}, {119, 80}, kLookOffsets,
                           m_pTexture);
            for (DWORD f = 0; f < kFrameCount && SUCCEEDED(hr); ++f) {
                hr = m_Frames[f].Setup(&m_FrameDescs[f]);
            }
            if (SUCCEEDED(hr)) {
                hr = CreateButtons();
            }
            if (SUCCEEDED(hr)) {
                m_State = 6;
            }
            break;
        case 6:
            // Alpha is 0 before the task is shown, so no button flashes up before its turn. Button
            // i waits i times 50 ms.
            for (DWORD i = 0; i < m_Count; ++i) {
                SChoiceItem& item = m_Items[i];
                item.animation = CHOICE_POP_IN;
                item.duration = kPopMs;
                item.delay = kPopStepMs * i;
                item.position = 0;
                item.alpha = 0;
                item.pivotX = kButtonWidth / 2.0f;
                item.pivotY = kButtonHeight / 2.0f;
            }
            m_pTask->Show();
            m_State = 7;
            break;
        case 7:
            if (AdvanceAll(elapsedMs, true)) {
                if (m_pThumbnail != nullptr) {
                    hr = CaptureScreenForThumbnail();
                }
                m_State = 8;
            }
            break;
        case 8:
            if (m_pThumbnail != nullptr) {
                hr = MakeThumbnail(m_pThumbnail);
            }
            m_Flags |= FlagReady;
            RefreshRoot();
            m_State = 9;
            break;
        case 9:
            m_pTask->Show();
            if ((m_Flags & FlagQuick) != 0 && m_Items[0].button != nullptr) {
                GsUIF::CItem* first = GetChoiceWindowInputItem(m_pTask, true);
                m_pControl->SetFocus(first, false);
            }
            if (m_pTray != nullptr && m_pTray->IsActive()) {
                hr = SetTrayClientMask(m_pTray, m_pTask, kTrayAllButtons);
            }
            // A skip during the pop in is forgotten here; state 12 looks at the keys and the
            // animation setting afresh for the pop out.
            m_Flags &= ~FlagSkip;
            m_State = 10;
            break;
        case 10:
            break;
        case 11:
            // Input goes off first, so a second click cannot change m_Chosen during the pop out.
            m_Flags &= ~FlagReady;
            RefreshRoot();
            // number is 1-based, so the item with number 3 writes 2: the index in the caller's
            // list with hidden choices counted.
            if (m_Chosen >= 0 && m_Chosen < INT32(m_Count)) {
                *m_pResult = m_Items[m_Chosen].number - 1u;
                m_Items[m_Chosen].chosen = 1;
            }
            if (m_pTray != nullptr && m_pTray->IsActive()) {
                hr = SetTrayClientMask(m_pTray, m_pTask, 0x3);
            }
            m_State = 12;
            break;
        case 12:
            if (IsDialogPopSkipped()) {
                m_Flags |= FlagSkip;
            }
            m_State = 13;
            break;
        case 13: {
            DWORD order = 0;
            for (DWORD i = 0; i < m_Count; ++i) {
                SChoiceItem& item = m_Items[i];
                item.duration = kPopMs;
                item.position = 0;
                // The picked button stays up while the others go. With three choices those start
                // at 0 and 50 ms and are gone at 250, and the picked one starts to fade at 7 times
                // 50, or 350 ms. order counts only the others, so the pick leaves no gap in their
                // rhythm.
                if (INT32(i) == m_Chosen) {
                    item.animation = CHOICE_FADE_OUT;
                    item.delay = (m_Count + 4) * kPopStepMs;
                } else {
                    item.animation = CHOICE_POP_OUT;
                    item.delay = kPopStepMs * order++;
                }
            }
            m_State = 14;
            break;
        }
        case 14:
            if (AdvanceAll(elapsedMs, false)) {
                m_State = 15;
            }
            break;
        case 15:
            m_State = 16;
            break;
        case 16:
            // State 0 has no case, so a move after the stop does nothing.
            m_State = 0;
            m_pTask->Stop();
            break;
        default:
            break;
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Draws the two frames and then the text. The position is the button's centre and the pivot half
// its size, so the pop scales around the middle.
HRESULT CTWork_Dest::DrawItem(SChoiceItem& item, DWORD glow) {
    if (item.button == nullptr) {
        return S_OK;
    }
    const INT32 width = item.button->GetWidth();
    const INT32 height = item.button->GetHeight();
    const INT32 cx = item.button->GetAbsX() + width / 2;
    const INT32 cy = item.button->GetAbsY() + height / 2;
    // Maps the 0 to 256 of alpha onto a byte: 256 becomes 255, 128 becomes 127.
    const DWORD opacity = static_cast<DWORD>(std::clamp(item.alpha, 0, 256)) * 255 >> 8;
    HRESULT hr = S_OK;
    for (DWORD f = 0; f < kFrameCount && SUCCEEDED(hr); ++f) {
        CPolyWindow& frame = m_Frames[f];
        frame.SetPosition(cx, cy);
        frame.SetPivotXY(width / 2.0f, height / 2.0f);
        frame.SetScaleXY(item.scaleX, item.scaleY);
        frame.SetSize(width, height);
        frame.SetOpacity(static_cast<BYTE>(opacity));
        frame.SetDrawMode(BLEND_NORMAL);
        frame.SetStatus(item.look);
        hr = frame.Draw(&g_Graphics, nullptr);
        if (SUCCEEDED(hr) && glow > 0) {
            frame.SetOpacity(static_cast<BYTE>(opacity * glow / 255));
            frame.SetDrawMode(BLEND_ADD);
            hr = frame.Draw(&g_Graphics, nullptr);
        }
    }
    const DWORD colour = item.look == LOOK_HOLD      ? 0xDCFFFF
                         : item.look == LOOK_DISABLE ? 0x7F7F7F
                                                     : 0xFFFFFF;
    // The colour is applied only when it changes. textColour starts as 0xFFFFFFFF, which matches
    // none of the three colours, so the first draw sets it.
    if (SUCCEEDED(hr) && colour != item.textColour) {
        STextStyleRange range{};
        range.count = kTextChars;
        range.style.faceColor = colour;
        range.mask = TEXT_STYLE_FACE_COLOR;
        hr = item.field.ApplyStyle(&range);
        item.textColour = colour;
    }
    if (SUCCEEDED(hr)) {
        hr = item.field.Draw(static_cast<DWORD>(std::clamp(item.alpha, 0, 255)));
    }
    return hr;
}

// The focused button is held back and drawn after the others, so that its glow lies on top.
// DrawItem passes over items that have no button yet.
HRESULT CTWork_Dest::Draw() {
    HRESULT hr = S_OK;
    SChoiceItem* last = nullptr;
    for (DWORD i = 0; i < m_Count && SUCCEEDED(hr); ++i) {
        SChoiceItem& item = m_Items[i];
        if (item.button != nullptr && item.button->HasFocus()) {
            last = &item;
            continue;
        }
        hr = DrawItem(item, 0);
    }
    // Once input is off there may be no focus, and the picked button takes the highlight instead.
    if (last == nullptr && m_Chosen >= 0 && m_Chosen < INT32(m_Count)) {
        last = &m_Items[m_Chosen];
    }
    if (SUCCEEDED(hr) && last != nullptr) {
        DWORD glow = m_Glow.GetAlpha();
        if (last->look == LOOK_HOLD || last->chosen != 0) {
            glow = 255;
            // The hold look set by OnNotify gives way to the select look here, so the picked
            // button fades out in the normal text colour.
            if (last->chosen != 0) {
                last->look = LOOK_SELECT;
            }
        }
        hr = DrawItem(*last, glow / 3);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Starts the window as a child of parent. The records are copied, but result, glyphs and thumbnail
// are kept as pointers and must stay valid until the window is done with them.
HRESULT CreateChoiceWindow(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                           DWORD count, const SChoiceRecord* records,
                           CTextFieldCharTextureBuffer* glyphs, DWORD* result, CTaskInfo* tray,
                           CSSurface* thumbnail, bool quick) {
    if (count >= 11 || records == nullptr || glyphs == nullptr || result == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTWork_Dest* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_DestAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    const HRESULT hr =
        work->Initialize(task, count, records, glyphs, result, tray, thumbnail, quick);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The task was not registered with the tray yet. With the pointer cleared, the Reset in
        // the destructor does not withdraw a client that the tray does not know.
        work->m_pTray = nullptr;
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    AddTask(parent, task, 0);
    // Without an active tray the pointer is dropped, which turns off the tray calls in Step, the
    // message procedure and Reset.
    if (tray != nullptr && tray->IsActive()) {
        RegisterTrayClient(tray, task);
    } else {
        work->m_pTray = nullptr;
    }
    return S_OK;
}

// Goes by the state alone: loading, both pops and even the stopped state 0 count as active, while
// a null window or a failed lookup gives false.
bool IsChoiceWindowActive(CTaskInfo* window) {
    CTWork_Dest* work = nullptr;
    if (window == nullptr || FAILED(DestWork(window, &work))) {
        return false;
    }
    return work->m_State != 10;
}

// Returns 1 for a null window, which SUCCEEDED does not tell from a change that was made. Before
// the pop in ends, enabling only sets the flag, since RefreshRoot also waits for FlagReady.
HRESULT EnableChoiceWindow(CTaskInfo* window, bool enable) {
    if (window == nullptr) {
        return 1;
    }
    CTWork_Dest* work = nullptr;
    const HRESULT hr = DestWork(window, &work);
    if (SUCCEEDED(hr)) {
        work->m_Flags = enable ? (work->m_Flags | CTWork_Dest::FlagEnabled)
                               : (work->m_Flags & ~CTWork_Dest::FlagEnabled);
        work->RefreshRoot();
    }
    return hr;
}

// Finds the first button that can take input, from the top or, with forward false, from the
// bottom: three buttons are then tried as 2, 1, 0. Gives null while the buttons are not made yet.
GsUIF::CItem* GetChoiceWindowInputItem(CTaskInfo* window, bool forward) {
    CTWork_Dest* work = nullptr;
    if (window == nullptr || FAILED(DestWork(window, &work))) {
        return nullptr;
    }
    for (DWORD n = 0; n < work->m_Count; ++n) {
        GsUIF::CItem* item = work->m_Items[forward ? n : work->m_Count - 1 - n].button;
        if (item != nullptr && !item->IsLocked() && item->IsInputActive()) {
            return item;
        }
    }
    return nullptr;
}
