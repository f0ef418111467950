/*
 * Runs one query dialog from its opening to its answer and draws it. CreateQueryDialog makes the
 * task; Setup then gathers frames, box picture and text fields, and Initialize measures the texts,
 * lays out the window and builds the widget items. Item notifications come through QueryItemProc
 * to OnNotify, and an answer given there or in HandleCancel goes through Decide, which stores it
 * and starts the closing. Move carries m_State from 1 to 7, one stage after another, and Draw
 * reads the alpha and scale it leaves behind. The input level pushed in Initialize is popped in
 * state 7 or in the destructor, with m_LevelPushed keeping that to once.
 */
#include "common/windowcontrol/QueryDialogLocal.h"

#include <algorithm>
#include <cmath>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/MainWindow.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/PolyWindowSet.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;

constexpr DWORD kSeFocus = 0;
constexpr DWORD kSeDecide = 1;
constexpr DWORD kSeCancel = 2;
constexpr DWORD kSeOpen = 3;

constexpr DWORD kDecorationFlags = 0xB0000; // shadow, edge, shadow in the edge's shape

CTaskWorkAlloc<CTWork_QueryDialog> s_QueryDialogAlloc;

CTaskResult Fatal(const SSrcLocation* at, HRESULT hr) {
    SetExitErrorHr(at, hr);
    return CTaskResult::Error;
}

// The root item's procedure. Its user data carries the dialog, so a root without it falls through
// to the default handling, as do the messages and codes not listed here.
DWORD QueryItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* dialog = reinterpret_cast<CTWork_QueryDialog*>(userData);
    if (message == GsUIF::FM_NOTIFY && dialog != nullptr && parameter != nullptr) {
        const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
        // Just the root's direct children, the buttons and the box, are passed to the dialog; a
        // notification about the root itself or a deeper item is not an answer.
        if (notify->item != nullptr && notify->item->GetParent() == item) {
            switch (notify->code) {
                case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
                case GsUIF::NOTIFY_FOCUS_BY_KEY:
                case GsUIF::NOTIFY_PRESS:
                case GsUIF::NOTIFY_PRESS_LEFT:
                case GsUIF::NOTIFY_FOCUS_LOST:
                case GsUIF::NOTIFY_CLICK:
                case GsUIF::NOTIFY_DECIDE:
                    return dialog->OnNotify(notify->item, notify->code, notify->byMouse);
                default:
                    break;
            }
        }
    }
    return GsUIF::DefaultItemProc(item, message, parameter, userData);
}

CTaskResult QueryDialogMoveProc(CTaskInfo* task) {
    CTWork_QueryDialog* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Move(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        return Fatal(SRCLOC, hr);
    }
    work->m_Blink.Update(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult QueryDialogDrawProc(CTaskInfo* task) {
    CTWork_QueryDialog* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Draw();
    }
    return FAILED(hr) ? Fatal(SRCLOC, hr) : CTaskResult::Continue;
}

// Rounds towards minus infinity, where integer division would cut towards zero: -5 gives -3, not
// -2. For positive sizes the two agree, 801 giving 400.
INT32 HalfDown(INT32 v) {
    return static_cast<INT32>(std::floor(v / 2.0));
}

} // namespace

// Works out sizes without touching the dialog's state. Example: two buttons, widest caption 100,
// message 300 by 60, no box, frame minimum below 800. The buttons are 180 wide, the row needs 2 *
// 180 + 20 = 380, plus 80 is 460, raised to 800. The height is 60 + 126 = 186 and the offsets are
// -400 and -93.
SQueryDialogLayout LayoutQueryDialog(DWORD count, INT32 widestCaption, INT32 messageWidth,
                                     INT32 messageHeight, bool withBox, INT32 frameMinWidth) {
    SQueryDialogLayout layout;
    const auto n = static_cast<INT32>(count);
    // All buttons share the width of the widest caption plus 80, which leaves at least 40 on
    // either side of a centred caption.
    layout.buttonWidth = widestCaption + 80;
    layout.width =
        std::max({n * layout.buttonWidth + 20, messageWidth, withBox ? kDialogBoxWidth : 0}) + 80;
    layout.width = std::max({layout.width, frameMinWidth, 800});
    // The 126 is made up of the 40 above the message used in Draw, the 66 from the button row to
    // the bottom edge, and a gap of 20 between them. Changing one of these means changing the sum.
    layout.height = messageHeight + 126 + (withBox ? kDialogBoxHeight + 4 : 0);
    layout.offsetX = -HalfDown(layout.width);
    layout.offsetY = -HalfDown(layout.height);
    layout.buttonStep = layout.buttonWidth + 10;
    // The gap after the last button is counted into the row. With the example's step of 190 the
    // first button starts at 400 - 190 = 210 and the second ends at 580, so the row sits 5 left of
    // the exact centre.
    layout.firstButtonX = (layout.width + 1) / 2 - n * layout.buttonStep / 2;
    layout.buttonY = layout.height - 66;
    return layout;
}

// The root goes first, because its procedure and user data lead back to this object. Own fields
// are closed before the glyph buffer they are attached to. Fields lent by the owner are not
// touched here; closing them is the owner's task.
CTWork_QueryDialog::~CTWork_QueryDialog() {
    if (m_pRoot != nullptr) {
        GetDialogControl().DestroyItem(m_pRoot);
    }
    if (m_LevelPushed) {
        GetDialogControl().PopInputLevel(m_pModalToken);
    }
    for (auto& field : m_OwnFields) {
        if (field != nullptr) {
            field->Uninitialize();
        }
    }
    if (m_OwnGlyphs != nullptr) {
        m_OwnGlyphs->Release();
    }
}

// Sets a flag as each group of parts becomes ready, and Initialize refuses to run until frames,
// button frames and text are all there. A failure returns at once and leaves the cleaning up to
// the destructor.
HRESULT CTWork_QueryDialog::Setup(CTaskInfo* task, const SQueryDialogRecord& record) {
    m_pTask = task;
    HRESULT hr = SetupDialogFrames(m_Frames, record.frames);
    if (FAILED(hr)) {
        return hr;
    }
    m_Flags |= FlagFrames;
    hr = SetupDialogFrames(m_ButtonFrames, record.buttonFrames);
    if (FAILED(hr)) {
        return hr;
    }
    m_Flags |= FlagButtonFrames;
    hr = CheckDialogBoxPicture(record.box);
    if (FAILED(hr)) {
        return hr;
    }
    m_BoxPicture = record.box;
    m_AnchorX = record.anchorX;
    m_AnchorY = record.anchorY;
    m_AnchorMode = record.anchorMode;

    // A glyph size of 0 means that the owner lends the fields. All kQueryTextFields of them are
    // required, even when the dialog shows fewer buttons.
    if (record.glyphSize == 0) {
        for (DWORD i = 0; i < kQueryTextFields; ++i) {
            if (record.textFields[i] == nullptr) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
                return E_INVALIDARG;
            }
            m_pFields[i] = record.textFields[i];
        }
    } else {
        m_OwnGlyphs = std::make_unique<CTextFieldCharTextureBuffer>();
        const UINT sizes[1] = {record.glyphSize};
        // This hr belongs to the block and hides the outer one, so a failure has to be returned
        // from inside the block; the outer value still holds the earlier success.
        HRESULT hr = m_OwnGlyphs->Create(&g_Graphics, 1, sizes);
        for (DWORD i = 0; i < kQueryTextFields && SUCCEEDED(hr); ++i) {
            m_OwnFields[i] = std::make_unique<CTextField>();
            hr = m_OwnFields[i]->Initialize(&g_Graphics, nullptr, nullptr, 0);
            if (SUCCEEDED(hr)) {
                hr = m_OwnGlyphs->Attach(m_OwnFields[i].get());
            }
            m_pFields[i] = m_OwnFields[i].get();
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_Flags |= FlagText;
    m_TextColor = 0xFFFFFF;
    m_TextAlpha = 255;
    for (DWORD look = 0; look < 4; ++look) {
        m_CaptionColor[look] = 0xFFFFFF;
        // A disabled caption is drawn at about half strength, 128 of 255; the other looks are
        // opaque.
        m_CaptionAlpha[look] = std::min<DWORD>(look == DIALOG_LOOK_DISABLE ? 128 : 255, 255);
    }
    if ((record.style & QUERY_STYLE_SILENT) == 0) {
        PlayStaticSe(kSeOpen);
    }
    return Initialize(record);
}

// Describes a text in the dialog's style. The format keeps the pointer it is given, so the string
// has to live until the format has been used. InitTextFormat comes first because the assignments
// after it are meant to override its defaults.
STextFormat CTWork_QueryDialog::TextRecord(const WCHAR* text, DWORD colour, DWORD align) const {
    STextFormat format;
    InitTextFormat(&format, 0);
    format.text = text;
    format.size = 22;
    format.style.faceColor = colour;
    // With decoration switched off in the settings the flags are 0, though the shadow and edge
    // values below are filled in regardless.
    format.style.effectFlags = g_SystemInf.IsTextDecoration() ? kDecorationFlags : 0;
    format.style.quality = g_SystemInf.GetTextAntialiasMode();
    format.style.shadowX = 1;
    format.style.shadowY = 1;
    format.style.shadowColor = m_EdgeColor;
    format.style.shadowAlpha = static_cast<WORD>(m_EdgeAlpha);
    format.style.edgeX = 1;
    format.style.edgeY = 1;
    format.style.edgeColor = m_EdgeColor;
    format.style.edgeAlpha = static_cast<WORD>(m_EdgeAlpha);
    format.align = align;
    return format;
}

HRESULT CTWork_QueryDialog::Initialize(const SQueryDialogRecord& record) {
    if (m_pTask == nullptr || record.message == nullptr || record.result == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    constexpr DWORD kReady = FlagFrames | FlagButtonFrames | FlagText;
    if ((m_Flags & kReady) != kReady) {
        return HR_MISSING_OBJECT;
    }
    // A dialog that is already set up is refused, since a second run would push another input
    // level and create a second set of items.
    if ((m_Flags & FlagInitialized) != 0) {
        return E_FAIL;
    }
    m_Flags &= ~FlagDecided;
    m_Style = record.style;
    // Two bits hold the count less one, so the stored values 0 to 3 mean one to four buttons.
    m_Count = ((record.style >> QUERY_STYLE_COUNT_SHIFT) & 0x3) + 1;
    const WCHAR* captions[kQueryButtonMax] = {};
    for (DWORD i = 0; i < m_Count; ++i) {
        // Field 0 belongs to the message, so button i uses field 1 + i, here and wherever captions
        // are touched.
        if (m_pFields[1 + i] == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_INVALIDARG;
        }
        captions[i] = record.captions[i] != nullptr ? record.captions[i] : GetQueryButtonCaption(i);
    }
    GsUIF::CControl& control = GetDialogControl();
    m_pModalToken = record.modalToken;
    if (!control.PushInputLevel(m_pModalToken)) {
        return E_FAIL;
    }
    // Noted at once, so that the destructor pops the level if a later step of this method fails.
    m_LevelPushed = true;

    // The message: centred in a screen-wide field; its size is the measured right and bottom.
    STextFormat format = TextRecord(record.message, m_TextColor, TEXT_ALIGN_DEFAULT + 1);
    CTextField* message = m_pFields[0];
    message->SetCharSpace(0);
    message->SetLineSpace(2);
    HRESULT hr = message->SetSize(800, 600);
    RECT rect = {};
    if (SUCCEEDED(hr)) {
        hr = message->SetText(&format);
    }
    if (SUCCEEDED(hr)) {
        hr = message->Refresh(true);
    }
    if (SUCCEEDED(hr)) {
        hr = message->GetTextRect(&rect, false);
    }
    // Unlike the captions below, the message does not subtract the left edge, so the space to its
    // left counts as part of its width.
    m_MessageWidth = rect.right;
    m_MessageHeight = rect.bottom;
    INT32 widest = 0;
    for (DWORD i = 0; i < m_Count && SUCCEEDED(hr); ++i) {
        CTextField* caption = m_pFields[1 + i];
        // Captions are measured in the ready look. Later changes of look alter just the colour and
        // the drawing alpha, so the widths stay right.
        format = TextRecord(captions[i], m_CaptionColor[DIALOG_LOOK_READY], TEXT_ALIGN_DEFAULT);
        caption->SetCharSpace(0);
        caption->SetLineSpace(2);
        hr = caption->SetSize(800, 600);
        if (SUCCEEDED(hr)) {
            hr = caption->SetText(&format);
        }
        if (SUCCEEDED(hr)) {
            hr = caption->Refresh(true);
        }
        if (SUCCEEDED(hr)) {
            hr = caption->GetTextRect(&rect, false);
        }
        m_CaptionWidths[i] = rect.right - rect.left;
        widest = std::max(widest, m_CaptionWidths[i]);
    }
    if (FAILED(hr)) {
        return hr;
    }

    // The box needs both a word to write to and a picture. If either is missing m_pBoxTarget stays
    // null, and that is what OnNotify and Draw test.
    const bool withBox = record.boxTarget != nullptr && m_BoxPicture.texture != nullptr;
    m_pBoxTarget = withBox ? record.boxTarget : nullptr;
    if (withBox) {
        *m_pBoxTarget = 0;
    }
    m_pOwnerValue = record.ownerValue;
    // Taken before any answer, this value decides in state 3 whether the default button gets the
    // focus: 0 gives it, anything else does not.
    m_OwnerCopy = record.ownerValue != nullptr ? *record.ownerValue : 0;

    const SPolyWindowDesc* frame0 = record.frames[0];
    // The window is kept at least as wide as the left, right and centre columns of its first frame
    // together.
    const INT32 minWidth = frame0->frame[POLY_FRAME_LEFT] + frame0->frame[POLY_FRAME_RIGHT] +
                           frame0->frame[POLY_FRAME_HCENTER];
    const SQueryDialogLayout layout =
        LayoutQueryDialog(m_Count, widest, m_MessageWidth, m_MessageHeight, withBox, minWidth);
    m_Width = layout.width;
    m_Height = layout.height;
    m_OffsetX = layout.offsetX;
    m_OffsetY = layout.offsetY;
    m_ButtonHeight = kButtonHeight;
    // The style numbers the default button from 1 in four bits. With two buttons, 2 selects index
    // 1, while 0 or 3 gives -1, no default.
    const DWORD defaultNumber = (record.style >> QUERY_STYLE_DEFAULT_SHIFT) & 0xF;
    m_Default =
        defaultNumber >= 1 && defaultNumber <= m_Count ? static_cast<INT32>(defaultNumber) - 1 : -1;

    const DWORD modal = m_pModalToken != nullptr ? 1 : 0;
    GsUIF::SItemDesc desc{};
    desc.id = record.rootId;
    desc.width = GsUIF::ROOT_WIDTH;
    desc.height = GsUIF::ROOT_HEIGHT;
    desc.navUp = GsUIF::NAV_PREVIOUS;
    desc.navDown = GsUIF::NAV_NEXT;
    desc.navLeft = GsUIF::NAV_PREVIOUS;
    desc.navRight = GsUIF::NAV_NEXT;
    desc.user1 = reinterpret_cast<UINT_PTR>(this);
    // The cast to the base comes before the cast to an integer because a base may sit at another
    // address than the whole object. Whoever reads user2 has to turn it back into a
    // CDebugHierarchy pointer, not into this class.
    desc.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
    desc.modal = modal;
    hr = control.CreateItem(&m_pRoot, nullptr, GsUIF::FORMCLASS_ITEM, &desc, nullptr);
    if (FAILED(hr)) {
        // Cleared so that the destructor does not destroy an item that was not created.
        m_pRoot = nullptr;
        return hr;
    }
    m_pRoot->SetProcedure(QueryItemProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(control.GetInputLevel(modal != 0));
    // Stays disabled until the opening has finished in state 3.
    m_pRoot->Enable(false);
    // The root sits at the window's top left corner, so the items below are placed in window
    // coordinates, and Draw asks them for their absolute positions.
    m_pRoot->SetPosition(m_AnchorX + m_OffsetX, m_AnchorY + m_OffsetY);

    const DWORD last = m_Count - 1;
    GsUIF::SItemDesc box{};
    box.id = kQueryBoxButtonId;
    // The item is created with or without a visible box, because the buttons name its id as their
    // neighbour above and below; without a box it gets one more flag bit.
    box.flags = withBox ? 0x5 : 0x10005;
    // For a width of 800 this gives 400 - 111 = 289.
    box.x = (m_Width + 1) / 2 - 111;
    box.y = m_Height - 87;
    box.width = kDialogBoxWidth;
    box.height = kDialogBoxHeight;
    // Up or down from the box leads to the default button, or to the last one when there is no
    // default.
    box.navUp = box.navDown = m_Default >= 0 ? static_cast<DWORD>(m_Default) : last;
    box.navLeft = 0;
    box.navRight = last;
    box.user1 = reinterpret_cast<UINT_PTR>(&m_Box);
    box.user2 = desc.user2;
    box.modal = modal;
    // Reset before CreateItem, which stores the item pointer in it. Its address also goes into
    // user1, so the record has to stay in place while the item lives.
    m_Box = SDialogButton{};
    m_Box.width = kDialogBoxWidth;
    hr = control.CreateItem(&m_Box.item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &box, nullptr);
    if (FAILED(hr)) {
        m_Box.item = nullptr;
        return hr;
    }
    for (DWORD i = 0; i < m_Count; ++i) {
        GsUIF::SItemDesc button{};
        // The id is the button's index, which SetLook uses directly and OnNotify turns into the
        // answer by adding 1.
        button.id = static_cast<WORD>(i);
        button.flags = 0x5;
        button.x = layout.firstButtonX + static_cast<INT32>(i) * layout.buttonStep;
        button.y = layout.buttonY;
        button.width = layout.buttonWidth;
        button.height = kButtonHeight;
        button.navUp = button.navDown = kQueryBoxButtonId;
        // The row wraps round: with three buttons, left of 0 is (0 + 3 - 1) % 3 = 2 and right of 2
        // is 0. Adding the count before taking 1 keeps the unsigned value from going below zero.
        button.navLeft = (i + m_Count - 1) % m_Count;
        button.navRight = (i + 1) % m_Count;
        button.user1 = reinterpret_cast<UINT_PTR>(&m_Buttons[i]);
        button.user2 = desc.user2;
        button.modal = modal;
        m_Buttons[i] = SDialogButton{};
        m_Buttons[i].width = layout.buttonWidth;
        hr = control.CreateItem(&m_Buttons[i].item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &button,
                                nullptr);
        if (FAILED(hr)) {
            m_Buttons[i].item = nullptr;
            return hr;
        }
    }

    m_Cursor = -1;
    if (record.returnPosition != nullptr) {
        m_Return = *record.returnPosition;
    } else {
        m_Return = {g_Input.GetMouseX(), g_Input.GetMouseY()};
    }
    // The cursor heads for the default button, or for the anchor point without one. This has to
    // follow the creation of the items, whose absolute positions it reads.
    if (m_Default >= 0) {
        const GsUIF::CItem* item = m_Buttons[m_Default].item;
        StartCursorAutoMoveToItem(item->GetAbsX(), item->GetAbsY(), item->GetWidth(),
                                  item->GetHeight());
    } else {
        StartCursorAutoMove(m_AnchorX, m_AnchorY);
    }
    // Set near the end, so a run that failed earlier is not taken for a finished one.
    m_Flags |= FlagInitialized;
    m_Style |= 0x300;
    m_pResult = record.result;
    m_Alpha = 0;
    m_State = 1;
    return S_OK;
}

// The box has no caption, so its look is merely stored for Draw. For a button the caption is
// recoloured as well; an id that is neither is ignored.
void CTWork_QueryDialog::SetLook(DWORD button, DWORD look) {
    if (button == kQueryBoxButtonId) {
        m_Box.look = look;
        return;
    }
    if (button >= m_Count) {
        return;
    }
    m_Buttons[button].look = look;
    CTextField* caption = m_pFields[1 + button];
    STextStyleRange range{};
    // The range starts at 0 and its count of 0xFFFF is far longer than a caption, so it covers the
    // whole text. The mask limits the change to the face colour.
    range.count = 0xFFFF;
    InitCharStyle(&range.style, 0);
    range.style.faceColor = m_CaptionColor[look];
    range.mask = TEXT_STYLE_FACE_COLOR;
    caption->ApplyStyle(&range);
}

DWORD CTWork_QueryDialog::OnNotify(GsUIF::CItem* item, DWORD code, BYTE) {
    const DWORD id = item->GetId();
    switch (code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            SetLook(id, DIALOG_LOOK_SELECT);
            PlayStaticSe(kSeFocus);
            // The blink is put at the same phase on each change of focus, so a newly chosen button
            // does not start at a random brightness.
            m_Blink.SetPhase(0.5f);
            break;
        case GsUIF::NOTIFY_PRESS:
            SetLook(id, DIALOG_LOOK_HOLD);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            SetLook(id, DIALOG_LOOK_READY);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            SetLook(id, DIALOG_LOOK_HOLD);
            // 1 stands for a mouse click and 0 for a decision by key. The copy is used again in
            // state 5, where a nonzero value sends the cursor back.
            m_OwnerCopy = code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            if (m_pOwnerValue != nullptr) {
                *m_pOwnerValue = m_OwnerCopy;
            }
            // Answers count from 1 because 0 is kept for cancel. The box merely flips its word
            // between 0 and 1 and leaves the dialog open.
            if (id < kQueryButtonMax) {
                Decide(id + 1);
                PlayStaticSe(kSeDecide);
            } else if (id == kQueryBoxButtonId && m_pBoxTarget != nullptr) {
                *m_pBoxTarget = *m_pBoxTarget != 0 ? 0 : 1;
                PlayStaticSe(kSeDecide);
            }
            break;
        default:
            break;
    }
    return 0;
}

// The answer is written at once, before the closing animation, while the task is still active.
// Disabling the root keeps a second answer from coming in during that time.
void CTWork_QueryDialog::Decide(DWORD value) {
    if (m_pResult != nullptr) {
        *m_pResult = value;
    }
    m_Flags |= FlagDecided;
    if (m_pRoot != nullptr) {
        m_pRoot->Enable(false);
    }
    m_State = 5;
}

void CTWork_QueryDialog::HandleCancel() {
    const bool modal = m_pRoot != nullptr && m_pRoot->GetDesc().modal != 0;
    // While the quit query is up, a dialog that is not modal leaves the cancel keys alone, so that
    // one press does not close both.
    if (IsQuitQueryActive() && !modal) {
        return;
    }
    if ((m_Style & QUERY_STYLE_CANCEL) == 0) {
        return;
    }
    const auto pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    // A press is also ignored while the control has the input captured.
    if ((pressed & (kActionCancel | kActionRightClick)) == 0 || GetDialogControl().IsCaptured()) {
        return;
    }
    if (m_pOwnerValue != nullptr) {
        *m_pOwnerValue = (pressed & kActionRightClick) != 0 ? 1 : 0;
    }
    Decide(0);
    PlayStaticSe(kSeCancel);
}

// Advances one state per call at most, so even a skipped animation passes through the states that
// follow it on separate calls.
HRESULT CTWork_QueryDialog::Move(DWORD elapsedMs) {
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
            // The opening changes the height scale and the alpha; the width stays at full scale
            // throughout.
            DialogPopIn(m_Time, kPopMs, &m_Alpha, &m_ScaleY);
            m_ScaleX = 1.0f;
            if (m_Time >= kPopMs || IsDialogPopSkipped()) {
                m_State = 3;
            }
            break;
        case 3:
            // Scale and alpha are set to their end values here because a skipped opening may stop
            // part of the way.
            m_ScaleX = 1.0f;
            m_ScaleY = 1.0f;
            m_Alpha = 255;
            m_pRoot->Enable(true);
            // The focus is set after the root has been enabled, and not when the owner's value was
            // nonzero.
            if (m_OwnerCopy == 0 && m_Default >= 0) {
                m_Buttons[m_Default].item->SetFocus(false);
            }
            m_State = 4;
            break;
        // The state is left through Decide, called by HandleCancel here or by OnNotify from the
        // widgets, which sets 5.
        case 4:
            HandleCancel();
            break;
        case 5:
            m_Time = 0;
            if (m_OwnerCopy != 0) {
                StartCursorAutoMove(m_Return.x, m_Return.y);
            }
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
            if (m_LevelPushed) {
                GetDialogControl().PopInputLevel(m_pModalToken);
                // Cleared together with the pop, so that the destructor does not take off a level
                // belonging to another dialog.
                m_LevelPushed = false;
            }
            m_Flags &= ~(FlagInitialized | FlagDecided);
            StopTaskAndClearSlot(m_pTask);
            m_State = 0;
            break;
        default:
            break;
    }
    return S_OK;
}

HRESULT CTWork_QueryDialog::Draw() {
    // A scene that cannot begin costs this frame and no more: the draw step treats a failure code
    // as fatal, so success is returned.
    if (FAILED(g_Graphics.BeginScene())) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    HRESULT hr =
        (m_Flags & (FlagFrames | FlagButtonFrames | FlagText)) != 0 ? S_OK : HR_MISSING_OBJECT;
    const INT32 left = m_AnchorX + m_OffsetX;
    const INT32 top = m_AnchorY + m_OffsetY;
    const BYTE alpha = static_cast<BYTE>(std::min<DWORD>(m_Alpha, 255));
    // The screen is captured before this dialog has drawn its parts, so that its own image for
    // this frame is not in the backdrop. If there is no texture or the capture fails, drawing goes
    // on without a new backdrop.
    if (SUCCEEDED(hr) && g_ScreenTexture != nullptr) {
        RECT half = {};
        if (SUCCEEDED(CaptureScreenHalfSize(g_ScreenTexture, &half))) {
            m_Frames[0].SetBackdrop(g_ScreenTexture, &half, alpha);
        }
    }
    // Frame 0 follows the player's window opacity as well as the animation, frame 1 the animation
    // alone. An opacity of 200 at alpha 128 gives 200 * 128 / 255 = 100.
    const DWORD opacity[kDialogFrameCount] = {g_SystemInf.GetWindowOpacity() * alpha / 255, alpha};
    for (DWORD i = 0; i < kDialogFrameCount && SUCCEEDED(hr); ++i) {
        CPolyWindow& frame = m_Frames[i];
        frame.SetSize(m_Width, m_Height);
        frame.SetOpacity(static_cast<BYTE>(opacity[i]));
        frame.SetScaleXY(m_ScaleX, m_ScaleY);
        // Position and pivot are both the window's centre, so the animation scales the frame about
        // its middle and not from a corner.
        frame.SetPosition(left + m_Width / 2, top + m_Height / 2);
        frame.SetPivotXY(static_cast<float>(m_Width) * 0.5f, static_cast<float>(m_Height) * 0.5f);
        hr = frame.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr)) {
        g_Graphics.SetPointFilter(0);
        // The field is as wide as the screen and centres its text itself, so x is 0 and not the
        // window's left edge.
        m_pFields[0]->SetPosition(0, top + 40);
        hr = m_pFields[0]->Draw(m_TextAlpha * alpha / 255);
    }
    if (SUCCEEDED(hr) && m_pBoxTarget != nullptr && m_Box.item != nullptr) {
        // The offsets come in two groups of four looks, unticked at 0 to 3 and ticked at 4 to 7;
        // look 2 on a ticked box is entry 6. The clamp keeps a larger look inside its group.
        const DWORD k = (*m_pBoxTarget != 0 ? 4 : 0) + std::min<DWORD>(m_Box.look, 3);
        const POINT& at = m_BoxPicture.offsets[k];
        const RECT source = {m_BoxPicture.x + at.x, m_BoxPicture.y + at.y,
                             m_BoxPicture.x + at.x + m_BoxPicture.width,
                             m_BoxPicture.y + at.y + m_BoxPicture.height};
        hr = DrawTexture(&g_Graphics, nullptr, m_Box.item->GetAbsX(), m_Box.item->GetAbsY(),
                         m_BoxPicture.texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                         alpha, BLEND_NORMAL);
    }
    for (DWORD i = 0; i < m_Count && SUCCEEDED(hr); ++i) {
        const SDialogButton& button = m_Buttons[i];
        if (button.item == nullptr) {
            continue;
        }
        const INT32 x = button.item->GetAbsX();
        const INT32 y = button.item->GetAbsY();
        const DWORD look = std::min<DWORD>(button.look, DIALOG_LOOK_DISABLE);
        for (DWORD f = 0; f < kDialogFrameCount && SUCCEEDED(hr); ++f) {
            // The same two frames draw all the buttons, so status, size, opacity and position have
            // to be set again for each one.
            CPolyWindow& frame = m_ButtonFrames[f];
            frame.SetStatus(DIALOG_LOOK_READY);
            frame.SetSize(button.width, m_ButtonHeight);
            frame.SetOpacity(static_cast<BYTE>(opacity[f]));
            frame.SetDrawMode(BLEND_NORMAL);
            frame.SetPosition(x, y);
            hr = frame.Draw(&g_Graphics, nullptr);
            // Another look is laid over the ready picture, not drawn in its place. Hold is steady,
            // while the rest follow the blink: at blink alpha 128 and opacity 255 the overlay gets
            // 128.
            if (SUCCEEDED(hr) && look != DIALOG_LOOK_READY) {
                frame.SetStatus(look);
                frame.SetOpacity(static_cast<BYTE>(
                    look == DIALOG_LOOK_HOLD ? opacity[f] : m_Blink.GetAlpha() * opacity[f] / 255));
                hr = frame.Draw(&g_Graphics, nullptr);
            }
        }
        if (SUCCEEDED(hr)) {
            CTextField* caption = m_pFields[1 + i];
            // Centres the caption by its measured width: on a 180 wide button a 100 wide caption
            // starts at x + 90 - 50 = x + 40.
            caption->SetPosition(x + button.width / 2 - m_CaptionWidths[i] / 2, y + 12);
            hr = caption->Draw(m_CaptionAlpha[look] * alpha / 255);
        }
    }
    // Failures above skip the remaining drawing without returning, so the scene that was begun is
    // ended on those paths too.
    g_Graphics.EndScene();
    return hr;
}

HRESULT CreateQueryDialog(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogRecord& record) {
    CTWork_QueryDialog* work = nullptr;
    CTaskInfo* task = CreateDialogTask(slot, &s_QueryDialogAlloc, &work);
    if (task == nullptr) {
        return E_FAIL;
    }
    task->MvPrio() = record.mvPrio;
    task->DrPrio() = record.drPrio;
    task->SetMoveProc(QueryDialogMoveProc, nullptr);
    task->SetDrawProc(QueryDialogDrawProc, nullptr);
    AddTask(parent, task, 0);
    // Setup comes after the task has its procedures and its place under the parent, because it may
    // already need the task. If it fails, the task is stopped, and the work's destructor gives
    // back what had been acquired by then.
    const HRESULT hr = work->Setup(task, record);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        StopTaskAndClearSlot(task);
    }
    return hr;
}
