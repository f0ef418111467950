/*
 * Runs the backlog screen: a fading, scrollable view of the text history whose texts can be
 * clicked to replay their voices. The move procedure feeds elapsed time to RunState, which steps
 * through fade-in, main loop and fade-out, while the draw procedure calls Draw. The view hangs on
 * m_TopLine, the first visible history line; after it changes, RefreshRowTexts and then
 * LayoutRowButtons must run. Text fields are indexed by history line modulo kBackLogRows, whereas
 * buttons are numbered from the top by visible text, so the two indices must not be mixed. Control
 * messages arrive through RootProc and RowProc, and a click merely stores a request that MainStep
 * plays once the old voices are silent.
 */
#include "common/backlogcontrol/BackLogWork.h"

#include <algorithm>
#include <cstring>

#include "common/FrameStep.h"
#include "common/MainWindow.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/backlogcontrol/TextHistory.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/windowcontrol/MessageDialog.h"
#include "lib/app/InputPlus.h"
#include "platform/base/CodePage.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;
constexpr DWORD kActionBackLog = 0x8000;
constexpr DWORD kFadeMs = 150;
constexpr DWORD kVoiceFadeMs = 100;
constexpr DWORD kSeCursor = 0;
constexpr DWORD kSeClose = 4;
// The line k places below m_TopLine is drawn at y = 65 + 36 * k, so the third visible line sits at
// 137.
constexpr INT32 kRowTop = 65;
constexpr INT32 kRowPitch = 36;
constexpr INT32 kTextX = 140;
constexpr INT32 kPicture = 1024;
constexpr WCHAR kHelpText[] = u"スピーカーアイコンのある文章をクリックすると、音声を再生できます。";

// Regions of the backlog picture.
constexpr RECT kDivider = {1, 677, 735, 718};
// 473 high, the same as the scroll bar's track part, which runs from 18 to 491.
constexpr RECT kTrack = {802, 270, 826, 743};
// Index 0 is the normal arrow and index 1 the focused or pressed one, as chosen in DrawScrollBar.
constexpr RECT kUpArrow[2] = {{802, 1, 826, 19}, {802, 20, 826, 38}};
constexpr RECT kDownArrow[2] = {{802, 39, 826, 57}, {802, 58, 826, 76}};
constexpr INT32 kIconY = 719;
constexpr INT32 kIconW = 40;
constexpr INT32 kIconH = 46;
// Cells are 40 wide with a gap of one. The playing icon alternates between x 83 and 124; the other
// two are ticked without toggling and use cell 0, so they don't run into their neighbours.
constexpr INT32 kIconStep = 41;
constexpr INT32 kVoiceIconX = 1;
constexpr INT32 kVoiceOffIconX = 42;
constexpr INT32 kPlayingIconX = 83;
// Indexed by SRecordRow::state: 0 idle, 1 focused, 2 pressed.
constexpr DWORD kRowColours[3] = {0x000000, 0x281414, 0x501E1E};

HRESULT Logged(const SSrcLocation* at, HRESULT hr) {
    if (FAILED(hr)) {
        LogHResultError(at, hr);
    }
    return hr;
}

GsUIF::CControl& Control() {
    return GetDialogControl();
}

// The timer restarts at zero and drops the excess, so a cell lasts at least cellMs: with 16 ms
// frames a 500 ms cell changes after 32 frames, at 512 ms.
void Tick(SIconAnimation* icon, DWORD elapsed, DWORD cellMs, bool toggle) {
    icon->timer += elapsed;
    if (icon->timer >= cellMs) {
        icon->timer = 0;
        icon->cell = toggle ? icon->cell ^ 1 : 0;
    }
}

// The stop is requested with a 100 ms fade, so voices may still be playing when this returns.
void FadeVoices() {
    if (IsAnyVoicePlaying()) {
        ControlVoice(SOUND_OP_STOP, 0, 0, false, kVoiceFadeMs);
    }
}

// The format keeps the bare text pointer, so the string must stay alive until the field has taken
// it over.
STextFormat LineFormat(const WCHAR* text, DWORD face) {
    STextFormat format;
    InitTextFormat(&format, 0);
    format.text = text;
    format.faceId = face;
    format.size = 20;
    format.weight = 400;
    format.style.faceColor = 0xFFFFFF;
    format.style.effectFlags = 0x10000;
    format.style.quality = 6;
    format.style.edgeX = 2;
    format.style.edgeY = 2;
    format.style.edgeColor = 0x99373E;
    format.style.edgeAlpha = 256;
    return format;
}

// Marks every part as skipped; the caller then fills in just the parts its picture has. The sizes
// run left, right, top, bottom, middle width, middle height. For the thumb, 17 rows from 77 reach
// 94, and 158 middle rows from there reach the bottom part at 252.
void SetFrameParts(SPolyWindowDesc* desc, const INT32 (&sizes)[POLY_FRAME_COUNT]) {
    std::copy(std::begin(sizes), std::end(sizes), desc->frame);
    for (SPolyWindowPart& part : desc->parts) {
        part.sizing = POLY_PART_SKIP;
    }
}

} // namespace

CTWork_Record::~CTWork_Record() {
    if (m_pRoot != nullptr) {
        // The row buttons and the scroll bar were created as children of the root, so the root is
        // the one item destroyed by hand.
        Control().DestroyItem(m_pRoot);
        m_pRoot = nullptr;
    }
    if (m_pPicture != nullptr) {
        g_Graphics.DeleteVTexture(m_pPicture);
        m_pPicture = nullptr;
    }
    m_Help.Uninitialize();
    m_HelpGlyphs.Release();
    for (DWORD i = 0; i < kBackLogRows; ++i) {
        // Each field is shut down before the glyph store that was attached to it.
        m_Fields[i].Uninitialize();
        m_Glyphs[i].Release();
    }
}

DWORD CTWork_Record::LineCount() const {
    return m_pHistory != nullptr ? m_pHistory->GetLineCount() : 0;
}

// One past the last visible line. With fewer lines than rows this is the line count, so loops up
// to it never ask the history for a line it lacks.
DWORD CTWork_Record::VisibleEnd() const {
    return std::min(m_TopLine + kBackLogRows, LineCount());
}

// Requires LoadBackLogPicture to have succeeded and a history that outlives the screen, as the
// pointer is kept but not owned. Textures and fields come first, then the items, then the first
// layout, because the layout writes to the buttons. Any failure is returned with the object partly
// built, and the destructor cleans up.
HRESULT CTWork_Record::Initialize(CTaskInfo* task, CTextRecord* history, BYTE option) {
    if (history == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_pHistory = history;
    m_Option = option;
    m_OffsetX = m_OffsetY = 0;
    m_FocusedLine = -1;
    m_HoveredPart = -1;
    m_HighlightText = -1;
    m_ReplayText = -1;
    m_pPendingReplay = nullptr;
    m_VoiceIcon = m_VoiceOffIcon = m_PlayingIcon = SIconAnimation{};
    m_Fade = 0;
    // -1 matches no history line, so the first RefreshRowTexts fills each field it needs.
    std::fill(std::begin(m_FieldLines), std::end(m_FieldLines), -1);

    HRESULT hr =
        g_Graphics.CreateVTextureFromSource(&m_pPicture, GetBackLogPicture(), 1, false, u"", true);
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    for (DWORD i = 0; i < kBackLogRows && SUCCEEDED(hr); ++i) {
        const UINT sizes[1] = {128};
        hr = m_Glyphs[i].Create(&g_Graphics, 1, sizes);
        if (SUCCEEDED(hr)) {
            hr = m_Fields[i].Initialize(&g_Graphics, nullptr, nullptr, 0);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Glyphs[i].Attach(&m_Fields[i]);
        }
    }
    if (SUCCEEDED(hr)) {
        const UINT sizes[1] = {255};
        hr = m_HelpGlyphs.Create(&g_Graphics, 1, sizes);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Help.Initialize(&g_Graphics, nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_HelpGlyphs.Attach(&m_Help);
    }
    if (SUCCEEDED(hr)) {
        hr = SetHelpText(kHelpText);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems();
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    // Opens at the newest lines: with five lines more than there are rows, the top line is 5. The
    // comparison keeps the unsigned subtraction from wrapping for a short history.
    m_TopLine = LineCount() >= kBackLogRows ? LineCount() - kBackLogRows : 0;
    // MainStep compares against this to decide whether wheeling further down closes the screen.
    m_TopLineAtOpening = m_TopLine;
    hr = RefreshRowTexts();
    if (SUCCEEDED(hr)) {
        hr = LayoutRowButtons();
    }
    if (SUCCEEDED(hr)) {
        SetScrollBarValue();
        hr = SetupFrames();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Smooth.Initialize(3);
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    m_pTask = task;
    // Hidden until the Show state, so nothing is drawn before the fade has been reset.
    task->Hide();
    m_State = Show;
    return S_OK;
}

HRESULT CTWork_Record::SetHelpText(const WCHAR* text) {
    if (text == nullptr) {
        m_Help.Clear();
        return S_OK;
    }
    STextFormat format;
    InitTextFormat(&format, 0);
    format.text = text;
    format.size = 22;
    m_Help.SetPosition(20, 572);
    HRESULT hr = m_Help.SetSize(800, 600);
    if (SUCCEEDED(hr)) {
        hr = m_Help.SetText(&format);
    }
    return hr;
}

HRESULT CTWork_Record::CreateItems() {
    GsUIF::CControl& control = Control();
    GsUIF::SItemDesc desc{};
    desc.id = kBackLogRootId;
    desc.width = 800;
    desc.height = 600;
    desc.navUp = GsUIF::NAV_PREVIOUS;
    desc.navDown = GsUIF::NAV_NEXT;
    desc.navLeft = GsUIF::NAV_PREVIOUS;
    desc.navRight = GsUIF::NAV_NEXT;
    desc.user1 = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = control.CreateItem(&m_pRoot, nullptr, GsUIF::FORMCLASS_ITEM, &desc,
                                    reinterpret_cast<void*>(1));
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    // The root's user data is this object; RootProc casts it back to reach the rows and the scroll
    // bar.
    m_pRoot->SetProcedure(RootProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(control.GetInputLevel(false));
    for (DWORD i = 0; i < kBackLogRows; ++i) {
        GsUIF::SItemDesc row{};
        // Ids run from 0 to kBackLogRows - 1 and double as indices into m_Rows, which RootProc and
        // the move methods rely on.
        row.id = static_cast<WORD>(i);
        row.flags = 5;
        // Provisional placement; LayoutRowButtons gives each button its real rectangle before the
        // screen is shown.
        row.x = kTextX;
        row.y = kRowTop + kRowPitch * static_cast<INT32>(i);
        row.width = 600;
        row.height = 20;
        row.navUp = row.navDown = row.navLeft = row.navRight = GsUIF::NAV_STAY;
        row.user1 = reinterpret_cast<UINT_PTR>(&m_Rows[i]);
        GsUIF::CItem* item = nullptr;
        hr = control.CreateItem(&item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &row, nullptr);
        if (FAILED(hr)) {
            return Logged(SRCLOC, hr);
        }
        // The button's own procedure and data have to be read here, before the next two calls
        // replace them, because RowProc hands most messages back to them.
        m_Rows[i] = SRecordRow{item, 0, this, -1, item->GetProcedure(), item->GetUserData()};
        item->SetProcedure(RowProc);
        item->SetUserData(reinterpret_cast<UINT_PTR>(&m_Rows[i]));
    }
    GsUIF::SItemDesc bar{};
    bar.id = kBackLogScrollBarId;
    bar.flags = 1;
    bar.x = 763;
    bar.y = 50;
    bar.width = 24;
    bar.height = 509;
    bar.navUp = bar.navDown = bar.navLeft = bar.navRight = GsUIF::NAV_STAY;
    bar.user1 = reinterpret_cast<UINT_PTR>(&m_ScrollBarState);
    GsUIF::SScrollBarParam param{6, 18, 0};
    hr = control.CreateItem(&m_pScrollBar, m_pRoot, GsUIF::FORMCLASS_SCROLLBAR, &bar, &param);
    if (FAILED(hr)) {
        LOG_ERROR();
        return E_FAIL;
    }
    m_ScrollBarState = 0;
    auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
    // The range counts history lines, so a position reported by the bar can be used as m_TopLine
    // directly.
    m_Range[0] = 0;
    m_Range[1] = static_cast<INT32>(LineCount());
    m_Range[2] = 1;
    m_Range[3] = static_cast<INT32>(kBackLogRows);
    if (!GsUIF::SetScrollBarRange(form, m_Range)) {
        LOG_ERROR();
        return E_FAIL;
    }
    form->SetThumbLength(50);
    // Two arrows of 18 and a track of 473 fill the bar's height of 509. The hit rectangles are
    // updated after all three parts are set.
    form->SetPartRect(GsUIF::SCROLLBAR_PART_DECREMENT, RECT{0, 0, 24, 18});
    form->SetPartRect(GsUIF::SCROLLBAR_PART_TRACK, RECT{0, 18, 24, 491});
    form->SetPartRect(GsUIF::SCROLLBAR_PART_INCREMENT, RECT{0, 491, 24, 509});
    form->UpdateHitRects();
    // When every line fits on the screen there is nothing to scroll.
    if (LineCount() <= kBackLogRows) {
        m_pScrollBar->Enable(false);
    }
    return S_OK;
}

HRESULT CTWork_Record::SetupFrames() {
    SPolyWindowDesc panel;
    SetFrameParts(&panel, {800, 0, 600, 0, 0, 0});
    panel.parts[POLY_PART_TOPLEFT] = {
        1, 1, POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT)};
    panel.texture = m_pPicture;
    SPolyWindowDesc frame;
    SetFrameParts(&frame, {800, 0, 40, 30, 0, 0});
    frame.parts[POLY_PART_TOPLEFT] = {1, 603, POLY_SIZING_FIXED};
    frame.parts[POLY_PART_BOTTOMLEFT] = {1, 645, POLY_SIZING_FIXED};
    frame.texture = m_pPicture;
    SPolyWindowDesc thumb;
    SetFrameParts(&thumb, {24, 0, 17, 17, 0, 158});
    thumb.parts[POLY_PART_TOPLEFT] = {802, 77, POLY_SIZING_FIXED};
    thumb.parts[POLY_PART_BOTTOMLEFT] = {802, 252, POLY_SIZING_FIXED};
    thumb.parts[POLY_PART_LEFT] = {
        802, 94, POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT)};
    // Static, so the pointer stored in the description stays valid after this method returns. All
    // eight offsets are zero, so no status shifts the thumb's picture.
    static const POINT kThumbOffsets[8] = {};
    thumb.statusOffsets = kThumbOffsets;
    thumb.statusCount = 8;
    thumb.minHeight = 30;
    thumb.texture = m_pPicture;
    HRESULT hr = m_Panel.Setup(&panel);
    if (SUCCEEDED(hr)) {
        hr = m_Frame.Setup(&frame);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Thumb.Setup(&thumb);
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    m_Panel.SetSize(800, 600);
    m_Panel.SetPosition(0, 0);
    // Scales an opacity of 0 to 256 into a byte: 256 gives 255 and 128 gives 127. Draw sets it
    // again each frame with the fade included.
    m_Panel.SetOpacity(static_cast<BYTE>(g_SystemInf.GetWindowOpacity() * 255 >> 8));
    m_Frame.SetSize(800, 600);
    m_Frame.SetPosition(0, 0);
    m_Frame.SetOpacity(255);
    return S_OK;
}

// ---- states

bool CTWork_Record::AdvanceFade(DWORD elapsed) {
    // Returns true when the fade is over: after 150 ms, at once if interface animation is off, or
    // while fast-forward is held. The timer is then pinned to 150, so the callers' 150 * 256 / 150
    // gives exactly 256 and FadeOut's subtraction can't drop below zero.
    m_FadeTimer += elapsed;
    const bool done = m_FadeTimer > kFadeMs - 1 || !g_SystemInf.IsInterfaceAnimation() ||
                      (g_Input.GetHeldActions() & kActionFastForward) != 0;
    if (done) {
        m_FadeTimer = kFadeMs;
    }
    return done;
}

// Handles one state per call, so even the short states take a frame each. The order is Show,
// FadeIn, Shown, Ready, Main, then after BeginClose Close, FadeOut, Faded, End and Idle. A failure
// can come from Main alone.
HRESULT CTWork_Record::RunState(DWORD elapsed) {
    switch (m_State) {
        case Show:
            m_pTask->Show();
            m_Fade = 0;
            m_FadeTimer = 0;
            m_State = FadeIn;
            break;
        case FadeIn: {
            const bool done = AdvanceFade(elapsed);
            // At 75 ms of 150 the fade is 128, half of the full 256.
            m_Fade = m_FadeTimer * 256 / kFadeMs;
            if (done) {
                m_State = Shown;
            }
            break;
        }
        case Shown:
            m_State = Ready;
            break;
        case Ready:
            // The root is enabled after the fade-in and disabled again by BeginClose.
            m_pRoot->Enable(true);
            // Option 0 puts the focus on the lowest text; otherwise a hit test lets the pointer
            // pick the row.
            if (m_Option == 0) {
                if (GsUIF::CItem* last = GetLastUsableRow(); last != nullptr) {
                    FocusRow(last, false);
                }
            } else {
                Control().RequestHitTest();
            }
            m_State = Main;
            break;
        case Close:
            m_Fade = 256;
            m_FadeTimer = 0;
            PlayStaticSe(kSeClose);
            m_State = FadeOut;
            break;
        case FadeOut: {
            const bool done = AdvanceFade(elapsed);
            m_Fade = 256 - m_FadeTimer * 256 / kFadeMs;
            if (done) {
                m_State = Faded;
            }
            break;
        }
        case Faded:
            m_State = End;
            break;
        case End:
            // Stopping the task lets RecordInterWait, which polls this task's move flag, finish in
            // turn. Idle keeps the stop from being repeated.
            m_pTask->Stop();
            m_State = Idle;
            break;
        case Main:
            return Logged(SRCLOC, MainStep(elapsed));
        default:
            break;
    }
    return S_OK;
}

// Does at most one action per frame, in a fixed priority: pending replay, quit query, wheel, page
// keys, close.
HRESULT CTWork_Record::MainStep(DWORD elapsed) {
    Tick(&m_VoiceIcon, elapsed, 100, false);
    Tick(&m_VoiceOffIcon, elapsed, 100, false);
    Tick(&m_PlayingIcon, elapsed, 500, true);
    // A click has already asked the old voices to fade. Until they are silent the method returns
    // early, so the new voices don't overlap them and wheel, page and close input wait as well.
    if (m_pPendingReplay != nullptr) {
        if (IsAnyVoicePlaying()) {
            return S_OK;
        }
        PlayVoiceList(m_pPendingReplay);
        m_pPendingReplay = nullptr;
    }
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    // The wheel is left alone while the scroll bar has the focus or an item holds the capture, so
    // the list doesn't move under a drag.
    if (g_WheelNotches != 0 && !m_pScrollBar->HasFocus() && !Control().IsCaptured()) {
        // A notch upwards is positive and must lower the top line: with 3 lines per notch, +1
        // gives -3 and -1 gives 3.
        const INT32 delta = -static_cast<INT32>(GetWheelScrollLines()) * g_WheelNotches;
        // Wheeling down at or below the opening position closes the screen if that setting is on;
        // further up it just scrolls back towards the newest lines.
        if (m_TopLine >= m_TopLineAtOpening && delta > 0 && g_SystemInf.IsWheelClosesBacklog()) {
            BeginClose();
            return S_OK;
        }
        return Scroll(delta, true);
    }
    if ((g_Input.GetRepeatActions() & kActionPreviousPage) != 0) {
        return Scroll(-static_cast<INT32>(kBackLogRows), false);
    }
    if ((g_Input.GetRepeatActions() & kActionNextPage) != 0) {
        return Scroll(static_cast<INT32>(kBackLogRows), false);
    }
    if (g_Input.IsActionInSet1(kActionBackLog | kActionCancel | kActionRightClick, 0)) {
        BeginClose();
    }
    return S_OK;
}

// Begins the way out but plays no sound itself: the Close state does that on the next frame and
// starts the fade.
void CTWork_Record::BeginClose() {
    m_Closing = 1;
    m_pRoot->Enable(false);
    FadeVoices();
    m_State = Close;
}

// ---- rows

bool CTWork_Record::IsRowUsable(const GsUIF::CItem* item) const {
    // Buttons that LayoutRowButtons left without a text are disabled and so fail this test.
    return item != nullptr && (item->GetFlags() & GsUIF::ITEM_FOCUSABLE) != 0 &&
           !item->IsLocked() && item->IsInputActive();
}

// Buttons are handed out from the top of the screen down, so the lowest usable index is the
// topmost text.
GsUIF::CItem* CTWork_Record::GetFirstUsableRow() const {
    for (const SRecordRow& row : m_Rows) {
        if (IsRowUsable(row.item)) {
            return row.item;
        }
    }
    return nullptr;
}

GsUIF::CItem* CTWork_Record::GetLastUsableRow() const {
    // Testing before decrementing lets the unsigned index reach 0 without wrapping.
    for (DWORD i = kBackLogRows; i-- > 0;) {
        if (IsRowUsable(m_Rows[i].item)) {
            return m_Rows[i].item;
        }
    }
    return nullptr;
}

void CTWork_Record::FocusRow(GsUIF::CItem* item, bool byMouse) {
    Control().SetFocus(item, byMouse);
}

void CTWork_Record::SetScrollBarValue() {
    auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
    GsUIF::SetScrollBarValue(form, m_Range, static_cast<INT32>(m_TopLine));
}

HRESULT CTWork_Record::Scroll(INT32 delta, bool byPointer) {
    INT64 top = static_cast<INT64>(m_TopLine) + std::max<INT64>(delta, -INT64{m_TopLine});
    const INT64 last = LineCount() >= kBackLogRows ? LineCount() - kBackLogRows : 0;
    top = std::min(top, last);
    if (top == m_TopLine) {
        return S_OK;
    }
    m_TopLine = static_cast<DWORD>(top);
    // Dropping the focus first keeps LayoutRowButtons from restoring it to the old text.
    Control().SetFocus(nullptr, byPointer);
    HRESULT hr = RefreshRowTexts();
    if (SUCCEEDED(hr)) {
        hr = LayoutRowButtons();
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    SetScrollBarValue();
    if (!byPointer) {
        Control().SetFocus(nullptr, false);
        // After a page key the focus goes to the edge the list moved towards: the lowest text when
        // going down, the topmost when going up.
        if (GsUIF::CItem* item = delta > 0 ? GetLastUsableRow() : GetFirstUsableRow();
            item != nullptr) {
            FocusRow(item, false);
        }
    }
    PlayStaticSe(kSeCursor);
    return S_OK;
}

// Moves the focus from button id to the nearest usable button above that holds another text. If
// there is none on the screen, the list scrolls up by one line and the topmost text takes the
// focus; at the very top nothing happens.
HRESULT CTWork_Record::MoveUp(DWORD id) {
    if (id >= kBackLogRows) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const CTextLine* line =
        m_Rows[id].firstLine >= 0 ? m_pHistory->GetLine(m_Rows[id].firstLine) : nullptr;
    if (line == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    const DWORD first = static_cast<DWORD>(m_Rows[id].firstLine);
    // The limit counts visible lines above this text, which can exceed the number of buttons above
    // it. The index then wraps to the end of the array: id 0 and k 1 give kBackLogRows - 1.
    // Separators and continuation lines use up lines without using buttons, so such an index is an
    // unused, disabled button and is passed over.
    for (DWORD k = 1; k <= first - m_TopLine; ++k) {
        const SRecordRow& other = m_Rows[(id + kBackLogRows - k % kBackLogRows) % kBackLogRows];
        const CTextLine* otherLine =
            other.firstLine >= 0 ? m_pHistory->GetLine(other.firstLine) : nullptr;
        if (IsRowUsable(other.item) && otherLine != nullptr &&
            otherLine->m_TextNumber != line->m_TextNumber) {
            FocusRow(other.item, false);
            return S_OK;
        }
    }
    if (m_TopLine == 0) {
        return S_OK;
    }
    --m_TopLine;
    HRESULT hr = RefreshRowTexts();
    if (SUCCEEDED(hr)) {
        hr = LayoutRowButtons();
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    if (GsUIF::CItem* item = GetFirstUsableRow(); item != nullptr) {
        FocusRow(item, false);
    }
    SetScrollBarValue();
    PlayStaticSe(kSeCursor);
    return S_OK;
}

// The mirror image of MoveUp: the next text below gets the focus, or the list scrolls down one
// line and the lowest text gets it. At the end of the history nothing happens.
HRESULT CTWork_Record::MoveDown(DWORD id) {
    if (id >= kBackLogRows) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const CTextLine* line =
        m_Rows[id].firstLine >= 0 ? m_pHistory->GetLine(m_Rows[id].firstLine) : nullptr;
    if (line == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    const DWORD first = static_cast<DWORD>(m_Rows[id].firstLine);
    const DWORD end = VisibleEnd();
    // Looks at as many buttons as there are visible lines after this one: first 10 and end 14
    // allow k from 1 to 3.
    for (DWORD k = 1; k + first + 1 <= end; ++k) {
        const SRecordRow& other = m_Rows[(id + k) % kBackLogRows];
        const CTextLine* otherLine =
            other.firstLine >= 0 ? m_pHistory->GetLine(other.firstLine) : nullptr;
        if (IsRowUsable(other.item) && otherLine != nullptr &&
            otherLine->m_TextNumber != line->m_TextNumber) {
            FocusRow(other.item, false);
            return S_OK;
        }
    }
    if (end >= LineCount()) {
        return S_OK;
    }
    // The check above guarantees more lines than rows here, so the subtraction can't wrap.
    m_TopLine = std::min(m_TopLine + 1, LineCount() - kBackLogRows);
    HRESULT hr = RefreshRowTexts();
    if (SUCCEEDED(hr)) {
        hr = LayoutRowButtons();
    }
    if (FAILED(hr)) {
        return Logged(SRCLOC, hr);
    }
    if (GsUIF::CItem* item = GetLastUsableRow(); item != nullptr) {
        FocusRow(item, false);
    }
    SetScrollBarValue();
    PlayStaticSe(kSeCursor);
    return S_OK;
}

// Gives each visible text one button covering all its lines, so clicking any of them replays the
// whole text. Buttons are reassigned from index 0 on every call, and therefore a button's index
// says nothing lasting about its text; firstLine does.
HRESULT CTWork_Record::LayoutRowButtons() {
    GsUIF::CItem* focus = Control().GetFocusItem();
    // Remembers the focused text by its first visible line, because the same button may stand for
    // another text afterwards.
    INT32 focusedFirst = -1;
    for (const SRecordRow& row : m_Rows) {
        if (row.item == focus) {
            focusedFirst = row.firstLine;
        }
    }
    struct SGroup {
        INT32 top;
        INT32 height;
        INT32 first;
    };
    SGroup groups[kBackLogRows];
    DWORD count = 0;
    bool open = false;
    const DWORD end = VisibleEnd();
    for (DWORD i = m_TopLine; i < end; ++i) {
        const CTextLine* line = m_pHistory->GetLine(i);
        // Separators take up a line of height but never get a button.
        if (line->m_Kind == TEXTLINE_KIND_SEPARATOR) {
            continue;
        }
        if (!open) {
            // With a separator on the first visible line and a two-line text after it, the group
            // starts at 65 + 36 = 101 and grows from 20 to 56. The button, with its margin of 10,
            // then spans y 91 to 167.
            groups[count++] = {kRowTop + kRowPitch * static_cast<INT32>(i - m_TopLine), 20,
                               static_cast<INT32>(i)};
            open = true;
        } else {
            groups[count - 1].height += kRowPitch;
        }
        // A change of text number on the next visible line ends the group, so adjoining texts get
        // separate buttons.
        if (i + 1 < end && m_pHistory->GetLine(i + 1)->m_TextNumber != line->m_TextNumber) {
            open = false;
        }
    }
    for (DWORD k = 0; k < kBackLogRows; ++k) {
        SRecordRow& row = m_Rows[k];
        if (k < count) {
            row.item->SetPosition(1, groups[k].top - 10);
            row.item->SetSize(732, groups[k].height + 20);
            row.item->Enable(true);
            row.firstLine = groups[k].first;
        } else {
            // Leftover buttons are shrunk, disabled and given -1, so neither the focus search nor
            // drawing finds a text for them.
            row.item->SetPosition(0, 0);
            row.item->SetSize(10, 10);
            row.item->Enable(false);
            row.firstLine = -1;
        }
    }
    if (focusedFirst >= 0) {
        for (const SRecordRow& row : m_Rows) {
            // If the focused text no longer starts at the same line, for example because it
            // scrolled away, no button is focused here.
            if (row.firstLine == focusedFirst) {
                FocusRow(row.item, false);
            }
        }
    }
    return S_OK;
}

// Treats the fields as a ring: line i always uses field i % kBackLogRows. At most kBackLogRows
// consecutive lines are visible, so no two share a field, and scrolling by one line rebuilds a
// single field.
HRESULT CTWork_Record::RefreshRowTexts() {
    const DWORD end = VisibleEnd();
    for (DWORD i = m_TopLine; i < end; ++i) {
        const DWORD f = i % kBackLogRows;
        if (m_FieldLines[f] == static_cast<INT32>(i)) {
            continue;
        }
        const CTextLine* line = m_pHistory->GetLine(i);
        CTextField& field = m_Fields[f];
        field.Clear();
        field.SetSize(600, 20);
        field.SetPosition(0, 0);
        field.SetLayoutFlags(0);
        // The history stores its text in code page 932, while the field takes UTF-16. The string
        // must outlive SetText, since the format just points into it.
        std::u16string text = mirabu::Cp932ToUtf16({line->GetText(), line->GetTextLength()});
        if (text.size() > kTextLineMaxBytes) {
            text.resize(kTextLineMaxBytes);
        }
        const STextFormat format = LineFormat(text.c_str(), line->m_FontFace);
        HRESULT hr = field.SetText(&format);
        if (SUCCEEDED(hr)) {
            hr = line->m_Ruby.ApplyToField(&field, 0, 0, line->m_FontFace, 8, 400, &format.style);
        }
        if (SUCCEEDED(hr)) {
            // Recorded only after text and ruby are in place, so a field that failed earlier is
            // rebuilt on the next call.
            m_FieldLines[f] = static_cast<INT32>(i);
            hr = m_Glyphs[f].Update();
        }
        if (FAILED(hr)) {
            return Logged(SRCLOC, hr);
        }
    }
    return S_OK;
}

// ---- notifications

DWORD CTWork_Record::OnRowNotify(DWORD code, SRecordRow* row) {
    // An unused button has firstLine -1 and yields a null line; the cases below then update the
    // button's state but neither highlight nor replay.
    const CTextLine* line =
        row->firstLine >= 0 ? m_pHistory->GetLine(static_cast<DWORD>(row->firstLine)) : nullptr;
    switch (code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
        case GsUIF::NOTIFY_PRESS:
            m_FocusedLine = row->firstLine;
            row->state = code == GsUIF::NOTIFY_PRESS ? 2 : 1;
            // Gaining the focus plays the cursor sound, whereas a press stays silent.
            if (code != GsUIF::NOTIFY_PRESS) {
                PlayStaticSe(kSeCursor);
            }
            if (line != nullptr) {
                SetHighlightText(line->m_TextNumber, line->m_VoiceCount, line->m_VoiceIds);
            }
            return 0;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            row->state = 0;
            m_FocusedLine = -1;
            // -1 stands for no text; it clears the highlight and its voice count.
            SetHighlightText(-1, 0, nullptr);
            return 0;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            row->state = 1;
            if (line != nullptr) {
                // Playback is left to MainStep, which waits for the fade started below.
                // m_ReplayText lets DrawSpeakerIcon show the playing icon at the right text.
                m_pPendingReplay = line;
                m_ReplayText = line->m_TextNumber;
            }
            FadeVoices();
            return 0;
        default:
            return 0;
    }
}

// Applies the face colour to every visible line of one text. A negative number means no text. The
// fields must already match m_TopLine, as they are found by line modulo kBackLogRows.
void CTWork_Record::RecolourText(INT32 textNumber) {
    if (textNumber < 0) {
        return;
    }
    STextStyleRange range{};
    // The maximum count covers the whole field, and the mask limits the change to the face colour.
    range.count = 0xFFFFFFFF;
    range.style.faceColor = 0xFFFFFF;
    range.mask = TEXT_STYLE_FACE_COLOR;
    for (DWORD i = m_TopLine; i < VisibleEnd(); ++i) {
        if (m_pHistory->GetLine(i)->m_TextNumber == textNumber) {
            m_Fields[i % kBackLogRows].ApplyStyle(&range);
        }
    }
}

// Returns early for the same text, so focus followed by press does the work once. The old text is
// recoloured before the number changes, the new one after.
void CTWork_Record::SetHighlightText(INT32 textNumber, DWORD voiceCount, const DWORD* voiceIds) {
    if (textNumber == m_HighlightText) {
        return;
    }
    RecolourText(m_HighlightText);
    m_HighlightText = textNumber;
    // Capped at 12, so the copy below never exceeds 48 bytes; with no text the count is 0.
    m_HighlightVoiceCount = textNumber >= 0 ? std::min<DWORD>(voiceCount, 12) : 0;
    if (voiceIds != nullptr) {
        std::memcpy(m_HighlightVoices, voiceIds, m_HighlightVoiceCount * sizeof(DWORD));
    }
    RecolourText(textNumber);
}

// Keeps the hovered part and the state that DrawScrollBar reads: part 0 is the down arrow, 1 the
// up arrow and 2 the thumb. Dragging or clicking the bar reaches the list through NOTIFY_POSITION.
DWORD CTWork_Record::OnScrollBarNotify(DWORD code, UINT_PTR value) {
    switch (code) {
        case GsUIF::NOTIFY_FOCUS_GOING:
            m_HoveredPart = -1;
            break;
        case GsUIF::NOTIFY_PART_ENTER:
            // Sounds just for the arrows and the thumb, and not again while the pointer stays on
            // the same part.
            if (static_cast<INT32>(value) != m_HoveredPart && value < 3) {
                PlayStaticSe(kSeCursor);
            }
            m_HoveredPart = static_cast<INT32>(value);
            m_ScrollBarState = 1;
            break;
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            m_ScrollBarState = 1;
            break;
        case GsUIF::NOTIFY_PART_PRESS:
            m_ScrollBarState = 2;
            break;
        case GsUIF::NOTIFY_PART_PRESS_LEFT:
        case GsUIF::NOTIFY_PART_LEAVE:
            m_HoveredPart = -1;
            m_ScrollBarState = 0;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            m_ScrollBarState = 0;
            break;
        case GsUIF::NOTIFY_POSITION:
            // Scroll and the move methods change m_TopLine before they set the bar, so a position
            // echoed from there is equal and ignored. The bar itself isn't set here, as it is the
            // source of the value.
            if (static_cast<DWORD>(value) != m_TopLine) {
                m_TopLine = static_cast<DWORD>(value);
                HRESULT hr = RefreshRowTexts();
                if (SUCCEEDED(hr)) {
                    hr = LayoutRowButtons();
                }
                // The notification has no way to return an HRESULT, so a failure is logged and
                // goes no further.
                Logged(SRCLOC, hr);
                PlayStaticSe(kSeCursor);
            }
            break;
        default:
            break;
    }
    return 0;
}

DWORD CTWork_Record::RootProc(GsUIF::CItem* item, DWORD message, void* parameter,
                              UINT_PTR userData) {
    auto* work = reinterpret_cast<CTWork_Record*>(userData);
    switch (message) {
        case GsUIF::FM_NAVIGATE: {
            auto* nav = static_cast<GsUIF::SNavigateRecord*>(parameter);
            // Entering the list backwards lands on the lowest text, forwards on the topmost.
            nav->target = nav->backward != 0 ? work->GetLastUsableRow() : work->GetFirstUsableRow();
            return 0;
        }
        case GsUIF::FM_NOTIFY: {
            const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
            // The scroll bar is recognised by pointer first; what remains is matched to a row by
            // its id.
            if (notify->item == work->m_pScrollBar) {
                return work->OnScrollBarNotify(notify->code, notify->value);
            }
            if (notify->item != nullptr && notify->item->GetId() < kBackLogRows) {
                return work->OnRowNotify(notify->code, &work->m_Rows[notify->item->GetId()]);
            }
            return 0;
        }
        case GsUIF::FM_KILLFOCUS:
        case GsUIF::FM_SETFOCUS:
            return 0;
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
}

// Sits in front of the button's own procedure. It takes repeated input bit 8 as up and bit 16 as
// down; for the rest it puts the original procedure and data back, sends the message again and
// then reinstalls itself. Without the swap the resent message would come straight back here.
DWORD CTWork_Record::RowProc(GsUIF::CItem* item, DWORD message, void* parameter,
                             UINT_PTR userData) {
    auto* row = reinterpret_cast<SRecordRow*>(userData);
    if (message == GsUIF::FM_INPUT) {
        const auto* input = static_cast<const GsUIF::SInputRecord*>(parameter);
        const DWORD id = item->GetId();
        if ((input->repeated & 8) != 0) {
            row->work->MoveUp(id);
            return 0;
        }
        if ((input->repeated & 16) != 0) {
            row->work->MoveDown(id);
            return 0;
        }
    }
    // The button's own procedure handles the rest.
    item->SetProcedure(row->ownProc);
    item->SetUserData(row->ownData);
    // A button being destroyed keeps its own procedure, since it must not be touched after this
    // message.
    if (message == GsUIF::FM_DESTROY) {
        return item->SendMessage(message, parameter);
    }
    // Handling the message may destroy the item; the watch tells whether it still exists before
    // RowProc is put back.
    GsUIF::CItemWatch watch(item);
    const DWORD answer = item->SendMessage(message, parameter);
    if (watch.IsAlive()) {
        item->SetProcedure(RowProc);
        item->SetUserData(reinterpret_cast<UINT_PTR>(row));
    }
    return answer;
}

// ---- drawing

HRESULT CTWork_Record::Draw() {
    // The fade runs from 0 to 256. Shifting by 16 combines it with the window opacity: 256 * 256 *
    // 255 gives 255, and half of either gives 127. Frame, icons and text use the fade alone, so a
    // translucent panel doesn't dim them.
    const DWORD a = m_Fade;
    const auto panelAlpha = static_cast<WORD>((g_SystemInf.GetWindowOpacity() * a * 255) >> 16);
    const auto alpha = static_cast<WORD>((a * 255) >> 8);
    m_Smooth.DrawScreen(3, a);
    g_Graphics.RestoreDefaultStates();
    m_Panel.SetOpacity(static_cast<BYTE>(panelAlpha));
    m_Panel.Draw(&g_Graphics, nullptr);
    // x 763 and y 68 are the bar's origin plus its 18 high upper arrow.
    DrawTexture(&g_Graphics, nullptr, 763, 68, m_pPicture, &kTrack, 0, 0, 1, 1, 0, 0xFFFFFF,
                panelAlpha, BLEND_NORMAL);
    m_Frame.SetOpacity(static_cast<BYTE>(alpha));
    m_Frame.Draw(&g_Graphics, nullptr);
    DrawScrollBar(alpha);
    // There are never more buttons in use than visible lines, so this bound covers all of them.
    const DWORD shown = std::min(kBackLogRows, LineCount() - m_TopLine);
    for (DWORD k = 0; k < shown; ++k) {
        const SRecordRow& row = m_Rows[k];
        const CTextLine* line =
            row.firstLine >= 0 ? m_pHistory->GetLine(static_cast<DWORD>(row.firstLine)) : nullptr;
        if (line == nullptr) {
            continue;
        }
        const INT32 x = row.item->GetAbsX();
        const INT32 y = row.item->GetAbsY();
        const bool highlighted = line->m_TextNumber == m_HighlightText;
        // Only the focused text gets a coloured background, and its state picks the colour.
        if (line->m_Kind != TEXTLINE_KIND_SEPARATOR && IsRowUsable(row.item) && highlighted) {
            const RECT rect = {x, y, x + row.item->GetWidth(), y + row.item->GetHeight()};
            FillRectByBlendMode(g_Graphics.GetDevice(), &rect, 0, 0, 1, 1, 0,
                                kRowColours[std::min<DWORD>(row.state, 2)], alpha, 1);
        }
        // When a text's first line has scrolled off the top, its button starts at a continuation
        // line and shows no icon.
        if (line->m_Kind == TEXTLINE_KIND_FIRST && line->m_VoiceCount > 0) {
            DrawSpeakerIcon(line->m_TextNumber, x, y, highlighted, alpha);
        }
    }
    // Drawn after the backgrounds so that the text lies on top of them.
    DrawRows(alpha);
    m_Help.Draw(alpha);
    return S_OK;
}

HRESULT CTWork_Record::DrawScrollBar(WORD alpha) {
    auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
    const INT32 bx = m_pScrollBar->GetAbsX();
    const INT32 by = m_pScrollBar->GetAbsY();
    DWORD up = 0;
    DWORD down = 0;
    if (m_HoveredPart == 1) {
        up = m_ScrollBarState;
    } else if (m_HoveredPart == 0) {
        down = m_ScrollBarState;
    }
    // State 3 stands for a locked bar; look turns it into 0, so both arrows show their normal
    // picture and the thumb is left out.
    if (m_pScrollBar->IsLocked()) {
        up = down = 3;
    }
    const auto look = [](DWORD state) { return state == 1 || state == 2 ? 1 : 0; };
    const GsUIF::SScrollBarRect& upRect = form->GetPartRect(GsUIF::SCROLLBAR_PART_DECREMENT);
    const GsUIF::SScrollBarRect& downRect = form->GetPartRect(GsUIF::SCROLLBAR_PART_INCREMENT);
    const GsUIF::SScrollBarRect& track = form->GetPartRect(GsUIF::SCROLLBAR_PART_TRACK);
    DrawTexture(&g_Graphics, nullptr, bx + upRect.x, by + upRect.y, m_pPicture, &kUpArrow[look(up)],
                0, 0, 1, 1, 0, 0xFFFFFF, alpha, BLEND_NORMAL);
    DrawTexture(&g_Graphics, nullptr, bx + downRect.x, by + downRect.y, m_pPicture,
                &kDownArrow[look(down)], 0, 0, 1, 1, 0, 0xFFFFFF, alpha, BLEND_NORMAL);
    if (!m_pScrollBar->IsLocked()) {
        // Never shorter than 30, the minimum height given to the thumb in SetupFrames.
        const INT32 length = std::max(form->GetThumbLength(), 30);
        m_Thumb.SetStatus(m_HoveredPart == 2 ? m_ScrollBarState : 0);
        m_Thumb.SetSize(track.w, length);
        m_Thumb.SetPosition(bx + track.x, by + track.y + form->GetThumbOffset());
        m_Thumb.SetOpacity(static_cast<BYTE>(alpha));
        m_Thumb.Draw(&g_Graphics, nullptr);
    }
    return S_OK;
}

// Picks one of three icons. With voices off it is the muted one; otherwise the playing icon
// appears on the text replayed last for as long as any voice sounds, and the plain speaker
// elsewhere.
void CTWork_Record::DrawSpeakerIcon(INT32 textNumber, INT32 x, INT32 y, bool highlighted,
                                    WORD alpha) {
    INT32 sourceX = kVoiceOffIconX;
    DWORD cell = highlighted ? m_VoiceOffIcon.cell : 0;
    if (g_SystemInf.IsVoiceEnabled()) {
        if (textNumber == m_ReplayText && IsAnyVoicePlaying()) {
            sourceX = kPlayingIconX;
            cell = m_PlayingIcon.cell;
        } else {
            sourceX = kVoiceIconX;
            cell = highlighted ? m_VoiceIcon.cell : 0;
        }
    }
    const INT32 left = sourceX + kIconStep * static_cast<INT32>(cell);
    const RECT source = {left, kIconY, left + kIconW, kIconY + kIconH};
    DrawTexture(&g_Graphics, nullptr, x + 65, y + 4, m_pPicture, &source, 0, 0, 1, 1, 0, 0xFFFFFF,
                alpha, BLEND_NORMAL);
}

// Goes through history lines rather than buttons, so separators and continuation lines are drawn
// too. Positions are set here each frame; RefreshRowTexts just puts the fields at 0.
HRESULT CTWork_Record::DrawRows(WORD alpha) {
    for (DWORD i = m_TopLine; i < VisibleEnd(); ++i) {
        const INT32 y = kRowTop + kRowPitch * static_cast<INT32>(i - m_TopLine) + m_OffsetY;
        CTextField& field = m_Fields[i % kBackLogRows];
        field.SetPosition(kTextX + m_OffsetX, y);
        field.Draw(alpha);
        if (m_pHistory->GetLine(i)->m_Kind == TEXTLINE_KIND_SEPARATOR) {
            // The divider is 41 high and starts 20 above the line's y, which places its middle at
            // y.
            DrawTexture(&g_Graphics, nullptr, m_OffsetX, y - 20, m_pPicture, &kDivider, 0, 0, 1, 1,
                        0, 0xFFFFFF, alpha, BLEND_NORMAL);
        }
    }
    return S_OK;
}

// ---- task

HRESULT CreateRecordTask(CTaskInfo** slot, CTaskInfo* parent, BYTE option) {
    CTaskInfo* task = nullptr;
    CTWork_Record* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    hr = work->Initialize(task, GetTextHistory(), option);
    if (FAILED(hr)) {
        DeleteTask(task, __FILE__, __LINE__);
        return Logged(SRCLOC, hr);
    }
    task->MvPrio() = 10;
    task->DrPrio() = 10;
    task->SetMoveProc(RecordTaskMoveProc, nullptr);
    task->SetDrawProc(RecordTaskDrawProc, nullptr);
    AddTask(parent, task, 0);
    // Voices of the running game fade out once the backlog has opened successfully.
    FadeVoices();
    return S_OK;
}

CTaskResult RecordTaskMoveProc(CTaskInfo* task) {
    CTWork_Record* work = FetchEffectWork<CTWork_Record>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // A failing state sets the exit error and ends the task with Error instead of trying again on
    // the next frame.
    if (const HRESULT hr = work->RunState(g_FrameElapsedMs); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult RecordTaskDrawProc(CTaskInfo* task) {
    CTWork_Record* work = FetchEffectWork<CTWork_Record>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // If the scene can't begin, this frame is skipped without an error. Once begun it is always
    // ended, even when Draw fails, and the result is checked afterwards.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        const HRESULT hr = work->Draw();
        g_Graphics.EndScene();
        if (FAILED(hr)) {
            SetExitErrorHr(SRCLOC, hr);
            return CTaskResult::Error;
        }
    }
    return CTaskResult::Continue;
}
