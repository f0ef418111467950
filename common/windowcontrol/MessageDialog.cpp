/*
 * Shows a message in a framed window with an optional tick box and reports how it was closed.
 * InitializeMessageDialogResources has to fill the shared picture and tables before a dialog is
 * created. CTWork_MessageDialog lays out the text in Setup, goes through pop in, input and pop out
 * in Move, and writes the tick and the way of closing into words supplied from outside. Two kinds
 * of owner task hold the text field and the tick word; Inter, unlike Vx, runs as the interrupt
 * task over a captured screen. Both wait for the dialog to end and then pass the tick to
 * DisableConfirmation.
 */
#include "common/windowcontrol/MessageDialog.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasks/interruptBg.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

// Input actions of the dialogs.
constexpr DWORD kActionClicks = 0x1 | 0x2;
constexpr DWORD kActionDecide = 0x80;
constexpr DWORD kActionCancel = 0x100;
// Bits 0x80 and 0x100 are not in this mask: HandleInput tests decide and cancel on their own,
// under other conditions.
constexpr DWORD kActionCloseWithoutBox = 0x1E78; // directions, menu, pages, fast forward

constexpr WORD kMessageTextId = 121;
constexpr UINT kOwnerGlyphTexture = 512;
constexpr DWORD kDialogMvPrio = 10;

// System sounds of the dialogs.
constexpr DWORD kSeFocus = 0;
constexpr DWORD kSeDecide = 1;
constexpr DWORD kSeOpen = 3;

// ---- shared resources

struct SDialogResources {
    CSTexture image;
    CVTexture* texture = nullptr;
    // Set last by LoadDialogImage and cleared by the release, so a true value means the image and
    // the texture are both there.
    std::atomic<bool> loaded{false};
    SPolyWindowDesc frames[kDialogFrameCount];
    POINT boxOffsets[kDialogBoxCells] = {};
};

SDialogResources& Resources() {
    static SDialogResources resources;
    return resources;
}

void BuildDialogFrameDesc(SPolyWindowDesc* desc, INT32 originX) {
    *desc = SPolyWindowDesc{};
    // Left, right, top, bottom, then the centre's width and height. The part origins follow from
    // them: 1 + 43 = 44 for the top edge, 44 + 11 = 55 for the right, 1 + 13 = 14 for the middle
    // row and 14 + 146 = 160 for the bottom.
    const INT32 frame[POLY_FRAME_COUNT] = {43, 43, 13, 13, 11, 146};
    std::copy(std::begin(frame), std::end(frame), desc->frame);
    // TopLeft, TopRight, BottomLeft, BottomRight, Top, Bottom, Left, Right, Center.
    const INT32 xy[POLY_PART_COUNT][2] = {{1, 1},    {55, 1}, {1, 160}, {55, 160}, {44, 1},
                                          {44, 160}, {1, 14}, {55, 14}, {44, 14}};
    for (DWORD i = 0; i < POLY_PART_COUNT; ++i) {
        const bool corner = i <= POLY_PART_BOTTOMRIGHT;
        desc->parts[i] = {originX + xy[i][0], xy[i][1],
                          corner
                              ? POLY_SIZING_FIXED
                              : POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT)};
    }
    desc->minWidth = 0;
    desc->minHeight = 0;
    desc->maxWidth = 1600;
    desc->maxHeight = 1200;
}

// The first frame ends at x 98 (55 + 43), so the same layout shifted by 98 gives the second. The
// tick box cells lie below: the frames end at y 173 (160 + 13) and the first cell starts at 174,
// one cell under the other.
void BuildDialogTables() {
    SDialogResources& r = Resources();
    BuildDialogFrameDesc(&r.frames[0], 0);
    BuildDialogFrameDesc(&r.frames[1], 98);
    for (DWORD k = 0; k < kDialogBoxCells; ++k) {
        r.boxOffsets[k] = {1, 174 + static_cast<LONG>(k) * kDialogBoxHeight};
    }
}

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

CTaskWorkAlloc<CTWork_MessageDialog> s_DialogAlloc;
CTaskWorkAlloc<CTWork_MessageDialogVx> s_VxAlloc;
CTaskWorkAlloc<CTWork_MessageDialogInter> s_InterAlloc;

// Set on the root, with the dialog as userData. Only notifications about the tick box are taken;
// the rest go to the default procedure.
DWORD DialogItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* dialog = reinterpret_cast<CTWork_MessageDialog*>(userData);
    if (message == GsUIF::FM_NOTIFY && dialog != nullptr && parameter != nullptr) {
        const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
        if (notify->item == dialog->m_Box.item) {
            return dialog->OnNotify(notify->item, notify->code);
        }
    }
    return GsUIF::DefaultItemProc(item, message, parameter, userData);
}

CTaskResult MessageDialogMoveProc(CTaskInfo* task) {
    CTWork_MessageDialog* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Move(g_FrameElapsedMs);
    }
    return FAILED(hr) ? Fatal(SRCLOC, hr) : CTaskResult::Continue;
}

CTaskResult MessageDialogDrawProc(CTaskInfo* task) {
    CTWork_MessageDialog* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Draw();
    }
    return FAILED(hr) ? Fatal(SRCLOC, hr) : CTaskResult::Continue;
}

// Glyph cache of one texture and the owner's text field bound to it.
HRESULT PrepareOwnerText(CTextField* text, CTextFieldCharTextureBuffer* glyphs,
                         GsUIF::CControl* control) {
    const UINT sizes[1] = {kOwnerGlyphTexture};
    HRESULT hr = glyphs->Create(&g_Graphics, 1, sizes);
    if (SUCCEEDED(hr)) {
        hr = text->Initialize(&g_Graphics, control, nullptr, kMessageTextId);
    }
    if (SUCCEEDED(hr)) {
        hr = glyphs->Attach(text);
    }
    return hr;
}

// Fills the part of the record that both owners share. The record points into the owner, at its
// text field, message and box word, so the owner has to outlive the dialog.
SMessageDialogRecord OwnerRecord(CTextField* text, const std::u16string& message, DWORD selector,
                                 DWORD kind, DWORD* boxWord, BYTE* mouseClose) {
    SMessageDialogRecord record;
    for (DWORD i = 0; i < kDialogFrameCount; ++i) {
        record.frames[i] = GetDialogFrameDesc(i);
    }
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    record.textField = text;
    record.anchorX = static_cast<INT32>(params.BackBufferWidth / 2);
    record.anchorY = static_cast<INT32>(params.BackBufferHeight / 2);
    record.anchorMode = 1;
    record.selector = selector;
    record.message = message.c_str();
    record.mvPrio = kDialogMvPrio;
    record.rootId = 120;
    // Kinds from 19 up get no tick box, so their box word stays 0.
    record.boxTarget = kind < 19 ? boxWord : nullptr;
    record.box.texture = GetDialogTexture();
    record.box.width = kDialogBoxWidth;
    record.box.height = kDialogBoxHeight;
    record.box.offsets = GetDialogBoxOffsets();
    record.mouseCloseTarget = mouseClose;
    return record;
}

// ---- Vx owner

CTaskResult MessageDialogVxWait(CTaskInfo* task);

// Runs once and then replaces itself with MessageDialogVxWait, so the text and the dialog are made
// on the task's first move and not inside StartMessageDialogVx.
CTaskResult MessageDialogVxStart(CTaskInfo* task) {
    CTWork_MessageDialogVx* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    work->m_BoxWord = 0;
    hr = PrepareOwnerText(&work->m_Text, &work->m_Glyphs, &GetDialogControl());
    if (SUCCEEDED(hr)) {
        SMessageDialogRecord record =
            OwnerRecord(&work->m_Text, work->m_Message, work->m_Selector, work->m_Kind,
                        &work->m_BoxWord, work->m_pMouseCloseTarget);
        record.drPrio = work->m_DrPrio;
        record.flags = work->m_Flags;
        hr = CreateMessageDialog(&work->m_pDialog, task, record);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(MessageDialogVxWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult MessageDialogVxWait(CTaskInfo* task) {
    CTWork_MessageDialogVx* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    // m_pDialog is the slot handed to CreateMessageDialog; a cleared slot or an inactive task
    // means the dialog is finished and the box word is final.
    if (work->m_pDialog != nullptr && work->m_pDialog->IsActive()) {
        return CTaskResult::Continue;
    }
    DisableConfirmation(work->m_Kind, work->m_BoxWord != 0);
    StopTask(task);
    return CTaskResult::Continue;
}

// ---- Inter owner

CTaskResult MessageDialogInterWait(CTaskInfo* task);

// Second step of the interrupt owner, after the background has been started. The dialog writes the
// mouse flag into the owner, and MessageDialogInterWait copies it to the caller at the end.
CTaskResult MessageDialogInterDialog(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    work->m_BoxWord = 0;
    hr = PrepareOwnerText(&work->m_Text, &work->m_Glyphs, &GetDialogControl());
    if (SUCCEEDED(hr)) {
        SMessageDialogRecord record =
            OwnerRecord(&work->m_Text, work->m_Message, work->m_Selector, work->m_Kind,
                        &work->m_BoxWord, &work->m_MouseClose);
        record.drPrio = kDialogMvPrio;
        hr = CreateMessageDialog(&work->m_pDialog, task, record);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(MessageDialogInterWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult MessageDialogInterStart(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = StartInterruptCaptureBackground(task, &work->m_CaptureSource, &work->m_pCapture,
                                             &work->m_pBackground);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    task->SetMoveProc(MessageDialogInterDialog, nullptr);
    return CTaskResult::Continue;
}

CTaskResult MessageDialogInterWait(CTaskInfo* task) {
    CTWork_MessageDialogInter* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    if (work->m_pDialog != nullptr && work->m_pDialog->IsActive()) {
        return CTaskResult::Continue;
    }
    DisableConfirmation(work->m_Kind, work->m_BoxWord != 0);
    if (work->m_pMouseCloseTarget != nullptr) {
        *work->m_pMouseCloseTarget = work->m_MouseClose;
    }
    return TaskProc_Deactivate(task);
}

} // namespace

// ---- resources

HRESULT LoadDialogImage() {
    // Does nothing when the picture is already loaded. A failure at any stage releases what was
    // made, which leaves loaded false, so a later call starts from the beginning.
    SDialogResources& r = Resources();
    if (r.loaded.load()) {
        return S_OK;
    }
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kDialogArchive, kDialogPictureName, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(&r.image, nullptr, file.GetNativeHandle(), 0, true, 0, 0, 0,
                                       kDialogPictureName, nullptr, 0);
    }
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&r.texture, &r.image, 1, false, kDialogPictureName,
                                                 false);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ReleaseMessageDialogResources();
        return hr;
    }
    r.loaded.store(true);
    return S_OK;
}

CVTexture* GetDialogTexture() {
    return Resources().texture;
}

const SPolyWindowDesc* GetDialogFrameDesc(DWORD index) {
    if (index >= kDialogFrameCount) {
        return nullptr;
    }
    SPolyWindowDesc& desc = Resources().frames[index];
    // The texture is put in on each request, because BuildDialogFrameDesc does not set it and it
    // can be released and loaded again. The result points at shared storage, not at a copy.
    desc.texture = Resources().texture;
    return &desc;
}

const POINT* GetDialogBoxOffsets() {
    return Resources().boxOffsets;
}

HRESULT InitializeMessageDialogResources() {
    const HRESULT hr = LoadDialogImage();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    BuildDialogTables();
    return S_OK;
}

HRESULT ReloadMessageDialogTexture() {
    SDialogResources& r = Resources();
    if (!r.loaded.load() || r.texture == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_MISSING_OBJECT;
    }
    const HRESULT hr = r.texture->Upload(true);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ReleaseMessageDialogResources();
    }
    return hr;
}

void ReleaseMessageDialogResources() {
    SDialogResources& r = Resources();
    if (r.texture != nullptr) {
        g_Graphics.DeleteVTexture(r.texture);
        r.texture = nullptr;
    }
    r.image.Release();
    r.loaded.store(false);
}

// ---- pops and layout

GsUIF::CControl& GetDialogControl() {
    GsUIF::CControl* router =
        g_pTaskController != nullptr ? g_pTaskController->GetRouter() : nullptr;
    return router != nullptr ? *router : GsUIF::g_UIControl;
}

// d must not be 0. At 50 of 200 ms alpha is 63 and the square root is 0.5, giving a vertical scale
// of 0.85; the window opens quickly and then settles at 1.
void DialogPopIn(DWORD t, DWORD d, DWORD* alpha, float* scaleY) {
    t = std::min(t, d);
    *alpha = t * 255 / d;
    *scaleY = std::sqrt(static_cast<float>(t) / static_cast<float>(d)) * 0.3f + 0.7f;
}

// The reverse of DialogPopIn: at 150 of 200 ms alpha is 64 and the scale 0.85, and at the end
// alpha is 0 and the scale 0.7.
void DialogPopOut(DWORD t, DWORD d, DWORD* alpha, float* scaleY) {
    t = std::min(t, d);
    *alpha = 255 - t * 255 / d;
    *scaleY = std::sqrt(1.0f - static_cast<float>(t) / static_cast<float>(d)) * 0.3f + 0.7f;
}

bool IsDialogPopSkipped() {
    return !g_SystemInf.IsInterfaceAnimation() ||
           (g_Input.GetHeldActions() & kActionFastForward) != 0;
}

// The window is at least 800 wide. With a smaller frame minimum, a 300 by 60 text without a box
// gives 800 by 140, and in mode 1 offsets of -400 and -70. Mode 2 puts the right edge on the
// anchor and other modes the left; the height is centred in each mode.
SMessageDialogLayout LayoutMessageDialog(INT32 textWidth, INT32 textHeight, bool withBox,
                                         INT32 frameMinWidth, DWORD anchorMode) {
    SMessageDialogLayout layout;
    layout.width = std::max(textWidth, withBox ? kDialogBoxWidth : 0) + 80;
    layout.width = std::max({layout.width, frameMinWidth, 800});
    layout.height = withBox ? textHeight + kDialogBoxHeight + 70 : textHeight + 80;
    const auto half = [](INT32 v) { return static_cast<INT32>(std::floor(v / 2.0)); };
    layout.offsetX = anchorMode == 1 ? -half(layout.width) : anchorMode == 2 ? -layout.width : 0;
    layout.offsetY = -half(layout.height);
    return layout;
}

bool IsDialogConfirmationShown(DWORD kind) {
    if (kind == 19 || kind > CONFIRM_ALWAYS) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return g_SystemInf.IsConfirmationEnabled(kind);
}

// ---- the dialog

CTWork_MessageDialog::~CTWork_MessageDialog() {
    if (m_pRoot != nullptr) {
        GetDialogControl().DestroyItem(m_pRoot);
    }
    // Still true when the dialog goes away before state 7, for instance after a failed Layout;
    // state 7 clears it so the level is not popped twice.
    if (m_LevelPushed) {
        GetDialogControl().PopInputLevel(nullptr);
    }
}

HRESULT SetupDialogFrames(CPolyWindow (&frames)[kDialogFrameCount],
                          const SPolyWindowDesc* const (&descs)[kDialogFrameCount]) {
    for (DWORD i = 0; i < kDialogFrameCount; ++i) {
        const HRESULT hr = frames[i].Setup(descs[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// No texture is valid and means a dialog without a box. Otherwise one cell must fit inside the
// texture, so width and height run from 1 to its size, and the offsets are required.
HRESULT CheckDialogBoxPicture(const SDialogBoxPicture& box) {
    if (box.texture == nullptr) {
        return S_OK;
    }
    const INT32 size = static_cast<INT32>(box.texture->GetSize());
    if (box.width < 1 || box.width > size || box.height < 1 || box.height > size ||
        box.offsets == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    return S_OK;
}

// FlagFrames and FlagText record which parts are ready; Layout and Draw refuse to work without
// both. selector runs from 0 to 4.
HRESULT CTWork_MessageDialog::Setup(CTaskInfo* task, const SMessageDialogRecord& record) {
    m_pTask = task;
    HRESULT hr = SetupDialogFrames(m_Frames, record.frames);
    if (FAILED(hr)) {
        return hr;
    }
    m_Flags |= FlagFrames;
    hr = CheckDialogBoxPicture(record.box);
    if (FAILED(hr)) {
        return hr;
    }
    m_BoxPicture = record.box;
    m_AnchorX = record.anchorX;
    m_AnchorY = record.anchorY;
    m_AnchorMode = record.anchorMode;
    if (record.selector > 4 || record.textField == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_Selector = record.selector;
    m_pText = record.textField;
    m_TextColor = 0xFFFFFF;
    m_TextAlpha = 255;
    m_Flags |= FlagText;
    return Layout(record);
}

HRESULT CTWork_MessageDialog::Layout(const SMessageDialogRecord& record) {
    if ((m_Flags & (FlagFrames | FlagText)) != (FlagFrames | FlagText)) {
        return HR_MISSING_OBJECT;
    }
    GsUIF::CControl& control = GetDialogControl();
    // The level is pushed before the root is made, so that GetInputLevel below gives the root the
    // new one. From here on a pop is owed, and m_LevelPushed leaves it to the destructor if a
    // later step fails.
    if (!control.PushInputLevel(nullptr)) {
        return E_FAIL;
    }
    m_LevelPushed = true;

    STextFormat format;
    InitTextFormat(&format, 0);
    format.text = EmptyIfNull(record.message);
    format.size = 24;
    format.style.faceColor = m_TextColor;
    format.align = TEXT_ALIGN_DEFAULT + (m_Selector >= 2 ? m_Selector - 1 : 0);
    CTextField* text = m_pText;
    text->SetCharSpace(0);
    text->SetLineSpace(2);
    // The text is first laid out in an 800 by 600 field to be measured, then the field is cut down
    // to the measured size. The minimum of 1 below covers an empty message.
    HRESULT hr = text->SetSize(800, 600);
    if (SUCCEEDED(hr)) {
        hr = text->SetText(&format);
    }
    if (SUCCEEDED(hr)) {
        hr = text->Refresh(true);
    }
    RECT measured = {};
    // The character cells, ruby included: the field sized to them holds the text as laid out.
    if (SUCCEEDED(hr)) {
        hr = text->GetLayoutRect(&measured, false);
    }
    if (FAILED(hr)) {
        return hr;
    }
    m_TextWidth = measured.right;
    m_TextHeight = measured.bottom;
    hr = text->SetSize(std::max<INT32>(m_TextWidth, 1), std::max<INT32>(m_TextHeight, 1));
    if (SUCCEEDED(hr)) {
        hr = text->Refresh(true);
    }
    if (FAILED(hr)) {
        return hr;
    }

    // The box needs both a word to write to and a picture. If one is missing, m_pBoxTarget stays
    // null, which HandleInput, OnNotify and Draw read as having no box.
    const bool withBox = record.boxTarget != nullptr && m_BoxPicture.texture != nullptr;
    m_pBoxTarget = withBox ? record.boxTarget : nullptr;
    if (withBox) {
        *m_pBoxTarget = 0;
    }
    const SPolyWindowDesc* frame0 = record.frames[0];
    const INT32 minWidth = frame0->frame[POLY_FRAME_LEFT] + frame0->frame[POLY_FRAME_RIGHT] +
                           frame0->frame[POLY_FRAME_HCENTER];
    const SMessageDialogLayout layout =
        LayoutMessageDialog(m_TextWidth, m_TextHeight, withBox, minWidth, m_AnchorMode);
    m_Width = layout.width;
    m_Height = layout.height;
    m_OffsetX = layout.offsetX;
    m_OffsetY = layout.offsetY;

    m_Cursor = -1;
    GsUIF::SItemDesc desc{};
    desc.id = record.rootId;
    desc.width = GsUIF::ROOT_WIDTH;
    desc.height = GsUIF::ROOT_HEIGHT;
    desc.navUp = desc.navDown = desc.navLeft = desc.navRight = GsUIF::NAV_NONE;
    desc.user1 = reinterpret_cast<UINT_PTR>(this);
    desc.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
    hr = control.CreateItem(&m_pRoot, nullptr, GsUIF::FORMCLASS_ITEM, &desc, nullptr);
    if (FAILED(hr)) {
        m_pRoot = nullptr;
        return hr;
    }
    m_pRoot->SetProcedure(DialogItemProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(control.GetInputLevel(false));
    // The root sits at the window's top-left corner, so the tick box below is placed relative to
    // the window.
    m_pRoot->SetPosition(m_AnchorX + m_OffsetX, m_AnchorY + m_OffsetY);

    GsUIF::SItemDesc button{};
    button.id = 0;
    button.flags = withBox ? 0x5 : 0x10005;
    button.x = (m_Width + 1) / 2 - kDialogBoxWidth / 2;
    // Draw starts the text 40 below the top, so 50 leaves a gap of 10 under it; the 70 in
    // LayoutMessageDialog then leaves 20 under the box.
    button.y = m_TextHeight + 50;
    button.width = kDialogBoxWidth;
    button.height = kDialogBoxHeight;
    button.navUp = button.navDown = button.navLeft = button.navRight = GsUIF::NAV_NONE;
    button.user1 = reinterpret_cast<UINT_PTR>(&m_Box);
    button.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
    m_Box.width = kDialogBoxWidth;
    m_Box.look = DIALOG_LOOK_READY;
    hr = control.CreateItem(&m_Box.item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &button, nullptr);
    if (FAILED(hr)) {
        m_Box.item = nullptr;
        return hr;
    }
    m_State = 1;
    if ((record.flags & 1) == 0) {
        PlayStaticSe(kSeOpen);
    }
    return S_OK;
}

DWORD CTWork_MessageDialog::OnNotify(GsUIF::CItem* item, DWORD code) {
    switch (code) {
        case 1:
            m_Cursor = -1;
            return 0;
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            m_Box.look = DIALOG_LOOK_SELECT;
            m_Cursor = item->GetId();
            PlayStaticSe(kSeFocus);
            break;
        case GsUIF::NOTIFY_PRESS:
            m_Box.look = DIALOG_LOOK_HOLD;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            m_Box.look = DIALOG_LOOK_READY;
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_Box.look = DIALOG_LOOK_READY;
            m_Cursor = -1;
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            m_Box.look = DIALOG_LOOK_SELECT;
            // Flips the word between 0 and 1 in the owner directly, so the tick is already stored
            // if the dialog is then closed by cancel.
            if (item->GetId() == 0 && m_pBoxTarget != nullptr) {
                *m_pBoxTarget = *m_pBoxTarget != 0 ? 0 : 1;
                PlayStaticSe(kSeDecide);
            }
            break;
        default:
            return 0;
    }
    m_Flags |= FlagRedraw;
    return 0;
}

void CTWork_MessageDialog::Close(bool byMouse) {
    m_State = 5;
    if (m_pMouseCloseTarget != nullptr) {
        *m_pMouseCloseTarget = byMouse ? 1 : 0;
    }
}

void CTWork_MessageDialog::HandleInput() {
    if (IsQuitQueryActive()) {
        return;
    }
    const auto pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    const auto held = static_cast<DWORD>(g_Input.GetHeldActions());
    // Direction, menu, page and fast forward keys close the dialog only when there is no tick box
    // to operate; cancel closes it in both cases.
    if ((m_pBoxTarget == nullptr && (pressed & kActionCloseWithoutBox) != 0) ||
        (pressed & kActionCancel) != 0) {
        Close(false);
        return;
    }
    // While the cursor is on the box, click and decide belong to the box and must not close the
    // dialog as well.
    if (m_Cursor != -1) {
        return;
    }
    // A click closes on release, not on press: the press sets FlagClicking, and a later move that
    // finds neither click action held closes the dialog as closed by mouse.
    if ((m_Flags & FlagClicking) == 0) {
        if ((pressed & kActionClicks) != 0) {
            m_Flags |= FlagClicking;
            return;
        }
    } else if ((held & kActionClicks) == 0) {
        m_Flags &= ~FlagClicking;
        Close(true);
        return;
    }
    if ((pressed & kActionDecide) != 0) {
        Close(false);
    }
}

// States 1 to 3 pop in, 4 waits for input, and 5 to 7 pop out and stop the task. The result is
// S_OK in each state, so the move procedure fails only when the work lookup does.
HRESULT CTWork_MessageDialog::Move(DWORD elapsedMs) {
    switch (m_State) {
        case 1:
            m_pTask->Show();
            m_Alpha = 0;
            m_Time = 0;
            m_pRoot->Enable(false);
            m_State = 2;
            break;
        case 2:
            m_Time += elapsedMs;
            DialogPopIn(std::min(m_Time, kPopMs), kPopMs, &m_Alpha, &m_ScaleY);
            m_ScaleX = 1.0f;
            if (m_Time >= kPopMs || IsDialogPopSkipped()) {
                m_State = 3;
            }
            break;
        case 3:
            // Sets the end values outright, since a skip leaves state 2 with the values of a
            // half-done pop. Input is switched on only now.
            m_ScaleX = 1.0f;
            m_ScaleY = 1.0f;
            m_Alpha = 255;
            m_pRoot->Enable(true);
            m_State = 4;
            break;
        case 4:
            HandleInput();
            break;
        case 5:
            m_Time = 0;
            m_State = 6;
            break;
        case 6:
            m_Time += elapsedMs;
            DialogPopOut(m_Time, kPopMs, &m_Alpha, &m_ScaleY);
            if (m_Time >= kPopMs || IsDialogPopSkipped()) {
                m_Alpha = 0;
                m_State = 7;
            }
            break;
        case 7:
            // The input level goes back before the task stops, and the flag keeps the destructor
            // from popping again. m_State is written after the stop, so the work has to survive
            // that call.
            if (m_LevelPushed) {
                GetDialogControl().PopInputLevel(nullptr);
                m_LevelPushed = false;
            }
            StopTaskAndClearSlot(m_pTask);
            m_State = 0;
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CTWork_MessageDialog::Draw() {
    // A scene that cannot begin is treated as a skipped frame and not as an error, because a
    // failed result here would be fatal.
    if (FAILED(g_Graphics.BeginScene())) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    HRESULT hr = S_OK;
    if ((m_Flags & (FlagFrames | FlagText)) != (FlagFrames | FlagText)) {
        hr = HR_MISSING_OBJECT;
    }
    const INT32 left = m_AnchorX + m_OffsetX;
    const INT32 top = m_AnchorY + m_OffsetY;
    const BYTE alpha = static_cast<BYTE>(std::min<DWORD>(m_Alpha, 255));
    // The first frame gets a half-size capture of the screen as its backdrop. A failed capture is
    // ignored, and the frame is drawn without setting a new one.
    if (SUCCEEDED(hr) && g_ScreenTexture != nullptr) {
        RECT half = {};
        if (SUCCEEDED(CaptureScreenHalfSize(g_ScreenTexture, &half))) {
            m_Frames[0].SetBackdrop(g_ScreenTexture, &half, alpha);
        }
    }
    // The window opacity setting affects only the first frame: a setting of 128 gives 128 at full
    // alpha and 64 at alpha 128. The second frame follows the pop alone.
    const DWORD opacity[kDialogFrameCount] = {g_SystemInf.GetWindowOpacity() * alpha / 255, alpha};
    for (DWORD i = 0; i < kDialogFrameCount && SUCCEEDED(hr); ++i) {
        CPolyWindow& frame = m_Frames[i];
        frame.SetSize(m_Width, m_Height);
        frame.SetOpacity(static_cast<BYTE>(opacity[i]));
        frame.SetScaleXY(m_ScaleX, m_ScaleY);
        frame.SetPosition(left + m_Width / 2, top + m_Height / 2);
        frame.SetPivotXY(static_cast<float>(m_Width) * 0.5f, static_cast<float>(m_Height) * 0.5f);
        hr = frame.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr)) {
        g_Graphics.SetPointFilter(0);
        const INT32 x = m_Selector <= 1 ? left + (m_Width - m_TextWidth) / 2 : 0;
        m_pText->SetPosition(x, top + 40);
        hr = m_pText->Draw(m_TextAlpha * alpha / 255);
    }
    if (SUCCEEDED(hr) && m_pBoxTarget != nullptr && m_Box.item != nullptr) {
        // The table holds four looks unticked and then four ticked: a ticked box with look 1 uses
        // cell 5. Looks above 3 are held at 3, so the index stays within 0 to 7.
        const DWORD k = (*m_pBoxTarget != 0 ? 4 : 0) + std::min<DWORD>(m_Box.look, 3);
        const POINT& at = m_BoxPicture.offsets[k];
        const RECT source = {m_BoxPicture.x + at.x, m_BoxPicture.y + at.y,
                             m_BoxPicture.x + at.x + m_BoxPicture.width,
                             m_BoxPicture.y + at.y + m_BoxPicture.height};
        hr = DrawTexture(&g_Graphics, nullptr, m_Box.item->GetAbsX(), m_Box.item->GetAbsY(),
                         m_BoxPicture.texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                         alpha, BLEND_NORMAL);
    }
    m_Flags &= ~FlagRedraw;
    g_Graphics.EndScene();
    return hr;
}

HRESULT CreateMessageDialog(CTaskInfo** slot, CTaskInfo* parent,
                            const SMessageDialogRecord& record) {
    CTWork_MessageDialog* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_DialogAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    task->MvPrio() = record.mvPrio;
    task->DrPrio() = record.drPrio;
    task->SetMoveProc(MessageDialogMoveProc, nullptr);
    task->SetDrawProc(MessageDialogDrawProc, nullptr);
    AddTask(parent, task, 0);
    work->m_pMouseCloseTarget = record.mouseCloseTarget;
    // The task is already in the tree when Setup runs, so a failure stops it and clears the slot
    // instead of deleting it directly.
    const HRESULT hr = work->Setup(task, record);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        StopTaskAndClearSlot(task);
    }
    return hr;
}

// ---- owners

CTWork_MessageDialogVx::~CTWork_MessageDialogVx() {
    // The dialog draws from m_Text and writes into the box word, so it is stopped before either
    // goes. The text is taken down before the glyph cache it is attached to.
    if (m_pDialog != nullptr) {
        StopTaskAndClearSlot(m_pDialog);
    }
    m_Text.Uninitialize();
    m_Glyphs.Release();
}

CTWork_MessageDialogInter::~CTWork_MessageDialogInter() {
    if (m_pDialog != nullptr) {
        StopTaskAndClearSlot(m_pDialog);
    }
    m_Text.Uninitialize();
    m_Glyphs.Release();
    ReleaseInterruptCapture(&m_CaptureSource, &m_pCapture, m_CaptureRegistered);
}

// Returns 1, a success code other than S_OK, when this kind of confirmation is switched off. No
// task is made then, so callers that wait for a dialog must compare with S_OK.
HRESULT StartMessageDialogVx(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                             BYTE* mouseCloseTarget, const WCHAR* message, DWORD kind,
                             DWORD selector, DWORD flags) {
    if (selector >= 5) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    if (!IsDialogConfirmationShown(kind)) {
        return 1;
    }
    CTWork_MessageDialogVx* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_VxAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    work->m_pMouseCloseTarget = mouseCloseTarget;
    work->m_Kind = kind;
    work->m_DrPrio = drPrio;
    work->m_Selector = selector;
    work->m_Flags = flags;
    // The text is copied because the dialog is created on a later move, when the caller's string
    // may be gone. mouseCloseTarget is kept as a pointer and has to stay valid until the dialog
    // closes.
    work->m_Message = EmptyIfNull(message);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    task->SetMoveProc(MessageDialogVxStart, nullptr);
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT StartMessageDialogInter(CTaskInfo** slot, BYTE* mouseCloseTarget, const WCHAR* message,
                                DWORD kind, DWORD selector) {
    if (selector >= 5 || message == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Only one interrupt can be pending, and this is tested before the confirmation setting, so a
    // second request fails even for a kind that is switched off.
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_OWN_BASE;
    }
    if (!IsDialogConfirmationShown(kind)) {
        return 1;
    }
    CTWork_MessageDialogInter* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_InterAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    work->m_Kind = kind;
    work->m_pMouseCloseTarget = mouseCloseTarget;
    work->m_Selector = selector;
    work->m_Message = message;
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(MessageDialogInterStart, nullptr);
    // The task is handed over as the interrupt task and not added with AddTask; its move
    // procedures then follow each other as Start, Dialog and Wait.
    SetInterruptTask(task);
    const HRESULT hr = PrepareInterruptCapture(&work->m_CaptureSource);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    work->m_CaptureRegistered = true;
    return S_OK;
}

// ---- the interrupt capture

HRESULT PrepareInterruptCapture(CSTexture* capture) {
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    const UINT side = std::max(params.BackBufferWidth, params.BackBufferHeight);
    // Rounds the longer side up to a power of two: 1280 by 720 gives 2048, and 1024 stays 1024.
    UINT size = 1;
    while (size < side) {
        size <<= 1;
    }
    HRESULT hr = capture->Create(&g_Graphics, size, 0);
    if (SUCCEEDED(hr)) {
        hr = AddScreenCaptureTarget(capture);
    }
    return hr;
}

// The video pointer is filled in before the background starts, so the owner's destructor can
// delete the texture even if StartInterruptBg fails.
HRESULT StartInterruptCaptureBackground(CTaskInfo* owner, CSTexture* capture, CVTexture** video,
                                        CTaskInfo** background) {
    HRESULT hr = g_Graphics.CreateVTextureFromSource(video, capture, 1, false, u"", true);
    if (SUCCEEDED(hr)) {
        hr = StartInterruptBg(background, owner, *video);
    }
    return hr;
}

// The video texture made from the capture goes first, and the capture leaves the target list
// before it is released, so that no later screen capture is aimed at a released texture.
void ReleaseInterruptCapture(CSTexture* capture, CVTexture** video, bool registered) {
    if (*video != nullptr) {
        g_Graphics.DeleteVTexture(*video);
        *video = nullptr;
    }
    if (registered) {
        RemoveScreenCaptureTarget(capture);
    }
    capture->Release();
}
