/*
 * Starts the yes/no queries and waits for their answers. A start function copies the caller's
 * texts and settings into the work of an owner task; a later move step turns that work into a
 * SQueryDialogRecord and hands it to CreateQueryDialog, and the last step polls until the dialog's
 * task is no longer active. The interrupt route has one step more in front, which puts the
 * captured screen behind the dialog. The answer goes straight to the caller's result word, so that
 * word has to stay valid until the dialog has ended. InitializeQueryDialogResources has to run
 * before the first query, since the button frames are empty until then.
 */
#include "common/windowcontrol/QueryDialog.h"

#include <algorithm>

#include "common/ErrorReport.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

const SQueryHead g_ReturnToTitleQuery = {u"タイトルに戻ります。よろしいですか？",
                                         {u"はい", u"キャンセル"}};

namespace {

constexpr UINT kInterGlyphTexture = 512;
constexpr UINT kVxGlyphTexture = 256;
constexpr DWORD kDialogPrio = 10;

// The button frames point into the status array beside them, so this object must stay where it is:
// a copy's frames would still point at the first one's offsets.
struct SQueryResources {
    SPolyWindowDesc buttons[kDialogFrameCount];
    POINT status[8] = {};
};

// A static inside the function is built on the first call, whatever the start order of other
// globals, and lives to the end of the program, so the pointers handed out from it stay good.
SQueryResources& Resources() {
    static SQueryResources resources;
    return resources;
}

void BuildButtonFrames() {
    SQueryResources& r = Resources();
    // Entries 1 and 2 are equal, so those two statuses take the same offset; the other six take
    // none. The values are copied to the shared array because the frames keep a pointer to them
    // and this local one ends with the function.
    const POINT status[8] = {{0, 0}, {0, -49}, {0, -49}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}};
    std::copy(std::begin(status), std::end(status), r.status);
    constexpr DWORD kStretch = POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT);
    for (DWORD i = 0; i < kDialogFrameCount; ++i) {
        SPolyWindowDesc& desc = r.buttons[i];
        // Starting from a fresh record keeps values of an earlier build from surviving a second
        // call.
        desc = SPolyWindowDesc{};
        desc.statusOffsets = r.status;
        desc.statusCount = 8;
        desc.minWidth = 0;
        desc.maxWidth = 1600;
        desc.maxHeight = 1200;
        for (SPolyWindowPart& part : desc.parts) {
            part = {0, 0, kStretch};
        }
    }
    // Frame 0 draws nothing; frame 1 is the top row of the button picture.
    r.buttons[0].minHeight = 0;
    SPolyWindowDesc& frame = r.buttons[1];
    // The part columns below follow from these sizes: the left part starts at 197 and is 37 wide,
    // so the middle starts at 234; that is 72 wide, so the right part starts at 306. Changing a
    // size means moving the columns too.
    const INT32 sizes[POLY_FRAME_COUNT] = {37, 37, 48, 0, 72, 0};
    std::copy(std::begin(sizes), std::end(sizes), frame.frame);
    frame.parts[POLY_PART_TOPLEFT] = {197, 50, kStretch};
    frame.parts[POLY_PART_TOP] = {234, 50, kStretch};
    frame.parts[POLY_PART_TOPRIGHT] = {306, 50, kStretch};
    frame.minHeight = -1;
}

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

CTaskWorkAlloc<CTWork_QueryDialogVx> s_VxAlloc;
CTaskWorkAlloc<CTaskWork_QueryDialogInter> s_InterAlloc;

// Builds the dialog's record from either owner's work; a template serves because the two classes
// share member names but no base that has them. The record points into the work for message,
// captions, return position and box word, so the work must outlive the dialog's use of them. Glyph
// size or text fields, and the draw priority, are left for the caller to fill in.
template <typename Work>
SQueryDialogRecord OwnerRecord(Work* work, DWORD* boxWord, WORD rootId, void* token) {
    SQueryDialogRecord record;
    for (DWORD i = 0; i < kDialogFrameCount; ++i) {
        record.frames[i] = GetDialogFrameDesc(i);
        record.buttonFrames[i] = GetQueryButtonFrameDesc(i);
    }
    record.box.texture = GetDialogTexture();
    record.box.width = kDialogBoxWidth;
    record.box.height = kDialogBoxHeight;
    record.box.offsets = GetDialogBoxOffsets();
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    record.anchorX = static_cast<INT32>(params.BackBufferWidth / 2);
    record.anchorY = static_cast<INT32>(params.BackBufferHeight / 2);
    record.anchorMode = 1;
    record.message = work->m_Message.c_str();
    for (DWORD i = 0; i < kQueryButtonMax; ++i) {
        // Null is passed on for a caption that was not given, so that the dialog picks its default
        // text; a caption given as an empty string stays empty.
        record.captions[i] = work->m_HasCaption[i] ? work->m_Captions[i].c_str() : nullptr;
    }
    record.result = work->m_pResult;
    record.ownerValue = work->m_pOwnerValue;
    record.style = work->m_Style;
    record.returnPosition = &work->m_Return;
    // Kinds 0 to 18 offer the check box. From 19 on, which includes the default kind 21, the
    // target is null and the dialog lays itself out without one.
    record.boxTarget = work->m_Kind < 19 ? boxWord : nullptr;
    record.rootId = rootId;
    record.modalToken = token;
    record.mvPrio = kDialogPrio;
    return record;
}

// Copies the texts, because the dialog is built in a later move step when the caller's strings may
// be gone. m_HasCaption keeps a null caption apart from an empty one, which look the same once
// stored. The caption array must have kQueryButtonMax entries.
template <typename Work> void StoreTexts(Work* work, const WCHAR* message, const WCHAR* const* c) {
    work->m_Message = EmptyIfNull(message);
    for (DWORD i = 0; i < kQueryButtonMax; ++i) {
        work->m_HasCaption[i] = c[i] != nullptr;
        work->m_Captions[i] = EmptyIfNull(c[i]);
    }
}

// ---- Vx owner

CTaskResult QueryDialogVxWait(CTaskInfo* task) {
    CTWork_QueryDialogVx* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (work->m_pDialog != nullptr && work->m_pDialog->IsActive()) {
        return CTaskResult::Continue;
    }
    // The box word is read after the dialog has gone inactive, so its last toggle counts. It is
    // passed on whatever the answer was, cancel included.
    DisableConfirmation(work->m_Kind, work->m_BoxWord != 0);
    StopTask(task);
    return CTaskResult::Continue;
}

CTaskResult QueryDialogVxStart(CTaskInfo* task) {
    CTWork_QueryDialogVx* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        work->m_BoxWord = 0;
        SQueryDialogRecord record =
            OwnerRecord(work, &work->m_BoxWord, work->m_RootId, work->m_pModalToken);
        // A size other than 0 makes the dialog create its own text fields and glyph texture; the
        // interrupt owner leaves it alone and lends its fields instead.
        record.glyphSize = kVxGlyphTexture;
        record.drPrio = work->m_DrPrio;
        hr = CreateQueryDialog(&work->m_pDialog, task, record);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(QueryDialogVxWait, nullptr);
    return CTaskResult::Continue;
}

// ---- Inter owner

CTaskResult QueryDialogInterWait(CTaskInfo* task) {
    CTaskWork_QueryDialogInter* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (work->m_pDialog != nullptr && work->m_pDialog->IsActive()) {
        return CTaskResult::Continue;
    }
    DisableConfirmation(work->m_Kind, work->m_BoxWord != 0);
    // Clearing m_pDialog here keeps the destructor from stopping the same task a second time.
    StopTaskAndClearSlot(work->m_pDialog);
    return TaskProc_Deactivate(task);
}

CTaskResult QueryDialogInterDialog(CTaskInfo* task) {
    CTaskWork_QueryDialogInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        work->m_BoxWord = 0;
        const UINT sizes[1] = {kInterGlyphTexture};
        hr = work->m_Glyphs.Create(&g_Graphics, 1, sizes);
    }
    // The loop ends at the first failure. Cleaning up is left to the destructor, which runs over
    // all the fields, including those this loop did not reach.
    for (DWORD i = 0; i < kQueryTextFields && SUCCEEDED(hr); ++i) {
        hr = work->m_Fields[i].Initialize(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) {
            hr = work->m_Glyphs.Attach(&work->m_Fields[i]);
        }
    }
    if (SUCCEEDED(hr)) {
        // The null token makes this dialog's items non-modal; the Vx owner passes on whatever
        // token its caller gave.
        SQueryDialogRecord record = OwnerRecord(work, &work->m_BoxWord, 120, nullptr);
        for (DWORD i = 0; i < kQueryTextFields; ++i) {
            record.textFields[i] = &work->m_Fields[i];
        }
        record.drPrio = kDialogPrio;
        hr = CreateQueryDialog(&work->m_pDialog, task, record);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(QueryDialogInterWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult QueryDialogInterStart(CTaskInfo* task) {
    CTaskWork_QueryDialogInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = StartInterruptCaptureBackground(task, &work->m_CaptureSource, &work->m_pCapture,
                                             &work->m_pBackground);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(QueryDialogInterDialog, nullptr);
    return CTaskResult::Continue;
}

} // namespace

HRESULT InitializeQueryDialogResources() {
    const HRESULT hr = LoadDialogImage();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    BuildButtonFrames();
    return S_OK;
}

// The texture is set again on each request, so a frame follows the picture that is current now,
// not the one loaded when the frames were built. The result points at shared data, the same object
// for each caller; an index out of range gives null.
const SPolyWindowDesc* GetQueryButtonFrameDesc(DWORD index) {
    if (index >= kDialogFrameCount) {
        return nullptr;
    }
    SPolyWindowDesc& desc = Resources().buttons[index];
    desc.texture = GetDialogTexture();
    return &desc;
}

// If the owner goes while its dialog is still open, the dialog has to be stopped, since it may
// hold a pointer to m_BoxWord in this work.
CTWork_QueryDialogVx::~CTWork_QueryDialogVx() {
    if (m_pDialog != nullptr) {
        StopTaskAndClearSlot(m_pDialog);
    }
}

// The order matters: the dialog goes first because it draws with m_Fields, then the fields, then
// the glyph buffer they were attached to. The capture goes last, with the flag telling whether its
// preparation had succeeded.
CTaskWork_QueryDialogInter::~CTaskWork_QueryDialogInter() {
    if (m_pDialog != nullptr) {
        StopTaskAndClearSlot(m_pDialog);
    }
    for (CTextField& field : m_Fields) {
        field.Uninitialize();
    }
    m_Glyphs.Release();
    ReleaseInterruptCapture(&m_CaptureSource, &m_pCapture, m_CaptureRegistered);
}

HRESULT StartQueryDialogVx(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                           DWORD* result, BYTE* ownerValue, SQueryRecord record) {
    if (result == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    if (!IsDialogConfirmationShown(record.kind)) {
        // The answer 1 counts as success for SUCCEEDED, so a caller has to compare the value
        // itself to notice that no task was started.
        return 1;
    }
    CTWork_QueryDialogVx* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_VxAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    work->m_pResult = result;
    work->m_pOwnerValue = ownerValue;
    work->m_RootId = record.rootId;
    work->m_Kind = record.kind;
    work->m_Style = record.style;
    work->m_pModalToken = record.modalToken;
    // The position is copied now, before the dialog starts moving the cursor; it is where a mouse
    // user's cursor is sent back to at the end.
    work->m_Return = record.returnPosition != nullptr
                         ? *record.returnPosition
                         : POINT{g_Input.GetMouseX(), g_Input.GetMouseY()};
    work->m_DrPrio = drPrio;
    StoreTexts(work, record.message, record.captions);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(QueryDialogVxStart, nullptr);
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT StartQueryDialogInter(CTaskInfo**, DWORD* result, BYTE* ownerValue, const WCHAR* message,
                              const WCHAR* caption0, const WCHAR* caption1, const WCHAR* caption2,
                              const WCHAR* caption3, DWORD style, DWORD kind) {
    if (message == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // One interrupt at a time: a second query is refused while another interrupt task is pending.
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_OWN_BASE;
    }
    if (!IsDialogConfirmationShown(kind)) {
        return 1;
    }
    CTaskWork_QueryDialogInter* work = nullptr;
    CTaskInfo* task = CreateDialogTask(nullptr, &s_InterAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    const WCHAR* captions[kQueryButtonMax] = {caption0, caption1, caption2, caption3};
    StoreTexts(work, message, captions);
    work->m_Kind = kind;
    work->m_pResult = result;
    work->m_pOwnerValue = ownerValue;
    work->m_Style = style;
    work->m_Return = {g_Input.GetMouseX(), g_Input.GetMouseY()};
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(QueryDialogInterStart, nullptr);
    SetInterruptTask(task);
    const HRESULT hr = PrepareInterruptCapture(&work->m_CaptureSource);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    work->m_CaptureRegistered = true;
    return S_OK;
}
