// The adventure's windows: the message window, the click-wait icon and the system tray; hiding
// them, releasing their textures under full-screen screens, and the tray's buttons and results.
#include <algorithm>

#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/Dest.h"
#include "common/windowcontrol/SystemTray.h"
#include "common/windowcontrol/WaitIcon.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/Logger.h"

namespace {

// The window's glyph pages: one of 1024 pixels and a spare one of 256.
constexpr DWORD kWindowTextureSides[] = {1024};
constexpr DWORD kWindowSpareTexture = 256;
constexpr DWORD kWindowStrings = 4;
constexpr WORD kWindowItemId = 200;
constexpr WORD kTrayItemId = 1000;
constexpr DWORD kWindowMvPrio = 10;
constexpr DWORD kWindowDrPrio = 0x06002738;
constexpr DWORD kWaitIconMvPrio = 20;
constexpr DWORD kWaitIconDrPrio = 0x060027D8;
// Numerically the tray lies between the window (0x2738 in the low half) and the wait icon
// (0x27D8).
constexpr DWORD kTrayDrPrio = 0x06002774;
constexpr WCHAR kDefaultSkinName[] = u"Normal";
// The tray functions a client may not use while the theater plays.
constexpr DWORD kTheaterBlockedFunctions = 0x28;
// The move directions of the focus: down and right go forwards.
constexpr DWORD kFocusForward = 0x10 | 0x40;
constexpr DWORD kSeTrayButton = 1;

// Guards the task slots: an empty slot and a task that is no longer active both count as not
// running.
bool IsRunning(const CTaskInfo* task) {
    return task != nullptr && task->IsActive();
}

// Looks at the task's draw flag alone; whether the window inside it is shown is a separate
// question, asked with AdvWindow::IsShown.
bool IsVisible(const CTaskInfo* task) {
    return task != nullptr && task->HasFlag(TASKFLAG_DRAW);
}

// A base point on a span: 0 its start, 1 its middle, 2 its end.
HRESULT SpanPoint(DWORD selector, INT32 start, INT32 length, INT32* out) {
    // The middle rounds down for positive lengths: start 100 with length 51 gives 125. An unknown
    // selector leaves out unwritten and returns E_INVALIDARG.
    switch (selector) {
        case 0:
            *out = start;
            return S_OK;
        case 1:
            *out = start + length / 2;
            return S_OK;
        case 2:
            *out = start + length;
            return S_OK;
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_INVALIDARG;
    }
}

} // namespace

// Picks one icon by precedence: auto, skip, fast, then the mode set by the script. With auto and
// skip both on, the auto icon wins.
DWORD ChooseWaitIconKind(bool autoMode, bool skipMode, bool fastHeld, DWORD waitIconMode,
                         bool clickWait, bool dungeonActive) {
    DWORD kind = WaitIconHidden;
    if (autoMode) {
        kind = WaitIconAuto;
    } else if (skipMode) {
        kind = WaitIconSkip;
    } else if (fastHeld) {
        kind = WaitIconFast;
    } else if (waitIconMode == 1) {
        kind = WaitIconVoice;
    } else if (waitIconMode == 3) {
        kind = WaitIconBreak;
    } else if (waitIconMode == 4) {
        kind = WaitIconPageEnd;
    }
    // A click wait fills in only where nothing above chose an icon: mode 0 becomes the push icon,
    // while mode 3 keeps the break icon.
    if (clickWait && kind == WaitIconHidden) {
        kind = WaitIconPush;
    }
    // An active dungeon hides the icon whatever was chosen above.
    return dungeonActive ? WaitIconHidden : kind;
}

namespace AdvPart {

// Creates window 0, gives it a skin and places it twice: first at the skin's default rectangle,
// then at the position kept on the scenario's page. The page is optional; without it the default
// skin and place remain.
HRESULT CTWork_Adventure::CreateMessageWindow() {
    // Without a scene parameter the text settings keep the values they already have.
    if (sceneParam != nullptr) {
        const CLocalSceneParam* main = sceneParam->GetMainRecord();
        textSettings = {main->GetFontSize(), main->GetFontColour(), main->GetFontSubColour()};
    }
    CAdvTextInfoPack* page = g_ScenarioTextInfo;
    SAdvWindowCreateInfo info;
    info.moveProcPriority = kWindowMvPrio;
    info.drawProcPriority = kWindowDrPrio;
    info.skinTextureCount = 1;
    info.skinTextureSides = kWindowTextureSides;
    info.control = &GsUIF::g_UIControl;
    info.parentItem = inputItem;
    info.itemWord = kWindowItemId;
    info.messageEntries = kWindowStrings;
    info.infoPack = page;
    // Points at a member of the work, not at a local, so the settings outlive this call.
    info.textSettings = &textSettings;
    info.spareTextureSize = kWindowSpareTexture;
    HRESULT hr = AdvWindow::Create(&messageWindowTask[0], adventureTask, &info);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The page keeps the skin's name and the window's place.
    const WCHAR* name = page != nullptr ? page->m_SpeakerName : nullptr;
    // An empty name on the page counts the same as no page, and both lead to the default skin.
    if (name == nullptr || name[0] == 0) {
        name = kDefaultSkinName;
    }
    hr = AdvWindow::SetSkinByName(messageWindowTask[0], name);
    const AdvWindow::CSkinDatabase::CSkinData* skin = FindSkinData(name);
    // The skin's data is needed below for position and size, so a name the window accepts but the
    // lookup cannot find is still a failure.
    if (SUCCEEDED(hr) && skin == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        const POINT at = skin->GetDefaultPosition();
        SIZE size = {0, 0};
        hr = skin->GetMessageWindowSkin()->info->GetDefaultSize(&size);
        if (SUCCEEDED(hr)) {
            hr = AdvWindow::SetRect(messageWindowTask[0], &at, &size);
        }
    }
    if (SUCCEEDED(hr) && page != nullptr) {
        const POINT stored = {static_cast<INT32>(page->m_Stored[0]),
                              static_cast<INT32>(page->m_Stored[1])};
        // Must follow SetRect, which would otherwise put the default position back. The page keeps
        // only a position, so no size is passed.
        hr = AdvWindow::SetRectOptional(messageWindowTask[0], &stored, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Reached only when every step succeeded; a failure leaves the current window index unchanged.
    currentWindow = 0;
    return S_OK;
}

// The icon gets no skin or position here; ShowWaitIcon supplies both when an icon is first wanted.
HRESULT CTWork_Adventure::CreateWaitIcon() {
    SWaitIconCreate record;
    record.mvPrio = kWaitIconMvPrio;
    record.drPrio = kWaitIconDrPrio;
    const HRESULT hr = ::CreateWaitIcon(&waitIconTask, adventureTask, &record);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The new tray starts with the buttons allowed at this moment, has the adventure as its client and
// is disabled until something enables it.
HRESULT CTWork_Adventure::CreateSystemTray() {
    SSystemTrayCreate record;
    record.drPrio = kTrayDrPrio;
    record.control = &GsUIF::g_UIControl;
    record.parentItem = inputItem;
    record.rootId = kTrayItemId;
    record.availability = GetTrayButtonMask();
    HRESULT hr = ::CreateSystemTray(&systemTrayTask, adventureTask, &record);
    if (SUCCEEDED(hr)) {
        // Registers the same task that SetTrayClientFunctions later names when it sets the
        // client's mask.
        hr = RegisterTrayClient(systemTrayTask, adventureTask);
    }
    if (SUCCEEDED(hr)) {
        hr = EnableSystemTray(systemTrayTask, false);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Creation does not decide on visibility: a tray made while trayShown is false is hidden
    // straight away.
    if (!trayShown) {
        HideTask(systemTrayTask);
    }
    return S_OK;
}

HRESULT CTWork_Adventure::ShowSystemTray() {
    // Set before the creation below, since CreateSystemTray hides the new tray while this is
    // false.
    trayShown = true;
    if (!IsRunning(systemTrayTask)) {
        const HRESULT hr = CreateSystemTray();
        if (FAILED(hr)) {
            return hr;
        }
    }
    ShowTask(systemTrayTask);
    return S_OK;
}

// Combines the modes passed in with the work's own wait state, and applies the result to the
// current window.
HRESULT CTWork_Adventure::UpdateWaitIcon(bool autoMode, bool skipMode, bool fastHeld) {
    const DWORD kind = ChooseWaitIconKind(autoMode, skipMode, fastHeld, waitIconMode,
                                          clickWaitActive, saveData.dungeonActive != 0);
    const HRESULT hr = ShowWaitIcon(currentWindow, kind, true);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Places the icon at a message window, or on the screen when window is -1. The hidden kind skips
// all lookups and only hides the task.
HRESULT CTWork_Adventure::ShowWaitIcon(INT32 window, DWORD kind, bool show) {
    if (kind == WaitIconHidden) {
        HideTask(waitIconTask);
        // Forgetting the kind makes the next visible icon get its skin anew. Window -1 can equal a
        // later request's window, but the hidden kind never equals a visible one.
        waitIconKind = WaitIconHidden;
        waitIconWindow = -1;
        return S_OK;
    }
    CTaskInfo* windowTask = nullptr;
    if (window != -1) {
        windowTask = GetMessageWindow(window);
        if (windowTask == nullptr || kind >= kWaitIconKinds) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_INVALIDARG;
        }
    }
    // The second table belongs to a window that shows; the first one to a hidden or no window.
    const DWORD table =
        windowTask != nullptr && IsVisible(windowTask) && AdvWindow::IsShown(windowTask) ? 1 : 0;
    const SWaitIconSkin* icon = nullptr;
    AdvWindow::CSkinVTextureList* textures = nullptr;
    HRESULT hr = AdvWindow::GetWaitIconSkin(windowTask, &icon, &textures, table, kind);
    POINT at = {0, 0};
    if (SUCCEEDED(hr)) {
        hr = SetWaitIconPlacement(&at, windowTask, icon);
    }
    if (SUCCEEDED(hr)) {
        // The same icon only moves, so its animation runs on.
        hr = window == waitIconWindow && kind == waitIconKind
                 ? SetWaitIconPosition(waitIconTask, at.x, at.y)
                 : SetWaitIconSkin(waitIconTask, icon, textures, at.x, at.y);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // When show is false the icon is still skinned and placed, and its visibility stays as it was.
    if (show) {
        ShowTask(waitIconTask);
    }
    // Remembered only after success, so a failed attempt is not mistaken for the same icon next
    // time.
    waitIconWindow = window;
    waitIconKind = kind;
    return S_OK;
}

// Reads three four-bit fields of the option word: base, vertical point and horizontal point, from
// the lowest up. For 0x211 the base is the window, the vertical point its middle and the
// horizontal point its right edge.
HRESULT CTWork_Adventure::SetWaitIconPlacement(POINT* out, CTaskInfo* window,
                                               const SWaitIconSkin* icon) const {
    if (out == nullptr || icon == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Without a window the base is forced to the screen, so cases 1 and 2 are reached only with a
    // window at hand.
    const DWORD base = window != nullptr ? icon->option & 0xF : 0;
    const DWORD vertical = (icon->option & 0xF0) >> 4;
    const DWORD horizontal = (icon->option & 0xF00) >> 8;
    POINT at = {0, 0};
    HRESULT hr = S_OK;
    switch (base) {
        case 0:
            // Spans the whole UI root, starting at 0 on both axes.
            hr = SpanPoint(vertical, 0, GsUIF::ROOT_HEIGHT, &at.y);
            if (SUCCEEDED(hr)) {
                hr = SpanPoint(horizontal, 0, GsUIF::ROOT_WIDTH, &at.x);
            }
            break;
        case 1: {
            POINT position = {0, 0};
            SIZE size = {0, 0};
            hr = AdvWindow::GetRect(window, &position, &size);
            if (SUCCEEDED(hr)) {
                // A window at y 400 with height 150 and vertical selector 1 gives 475.
                hr = SpanPoint(vertical, position.y, size.cy, &at.y);
            }
            if (SUCCEEDED(hr)) {
                hr = SpanPoint(horizontal, position.x, size.cx, &at.x);
            }
            break;
        }
        case 2: {
            RECT text = {0, 0, 0, 0};
            hr = AdvWindow::GetTextRect(window, &text);
            if (SUCCEEDED(hr)) {
                // The icon follows the text's right edge, so the horizontal selector has no part
                // here. The vertical one runs along the text's height: top 420, bottom 460 and
                // selector 2 give 460.
                at.x = text.right;
                hr = SpanPoint(vertical, text.top, text.bottom - text.top, &at.y);
            }
            break;
        }
        default:
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Each axis passes the base point, the same point moved back by the icon's size, and the
    // margin: x 800 with a 32 pixel wide icon passes 800 and 768. Failures return earlier, so out
    // is then unchanged.
    out->x = ResolveAnchor(at.x, at.x - icon->srcW, icon->areaMargin[0]);
    out->y = ResolveAnchor(at.y, at.y - icon->srcH, icon->areaMargin[1]);
    return S_OK;
}

HRESULT CTWork_Adventure::SetWaitIconMode(DWORD mode) {
    if (mode >= ADV_WAIT_ICON_MODES) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Only stored here; the icon changes when UpdateWaitIcon next runs.
    waitIconMode = mode;
    return S_OK;
}

// Index 0 is the single valid window. Others, -1 included, give null, and so does index 0 before
// the window exists, so callers have to test the result.
CTaskInfo* CTWork_Adventure::GetMessageWindow(INT32 index) const {
    return index == 0 ? messageWindowTask[0] : nullptr;
}

HRESULT CTWork_Adventure::SetCurrentWindow(INT32 index) {
    if (index != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    currentWindow = index;
    return S_OK;
}

HRESULT CTWork_Adventure::ShowMessageWindow(bool animate) {
    CTaskInfo* window = messageWindowTask[0];
    // A missing window is not an error, so a script can ask for this at any time.
    if (window == nullptr) {
        return S_OK;
    }
    const HRESULT hr = AdvWindow::Show(window, animate);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTWork_Adventure::HideMessageWindow(bool animate) {
    CTaskInfo* window = messageWindowTask[0];
    if (window == nullptr) {
        return S_OK;
    }
    const HRESULT hr = AdvWindow::Hide(window, animate);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CTWork_Adventure::IsWindowMotionPlaying() const {
    return AdvWindow::IsMotionPlaying(messageWindowTask[0]);
}

void CTWork_Adventure::FinishWindowMotion() {
    AdvWindow::FinishMotion(messageWindowTask[0]);
}

void CTWork_Adventure::ClearWindowText(INT32 index) {
    // Index -1 stands for all windows, which here means window 0; other indexes are ignored
    // without a log entry.
    if ((index == -1 || index == 0) && messageWindowTask[0] != nullptr) {
        AdvWindow::ClearText(messageWindowTask[0]);
    }
}

void CTWork_Adventure::SetPlainTextStyle(bool on) {
    // The system setting can stop the style from being turned on but never from being turned off,
    // so changing the setting midway cannot leave the window in the plain style.
    if (messageWindowTask[0] == nullptr || (on && !g_SystemInf.IsSimpleTextWhenFast())) {
        return;
    }
    AdvWindow::SetPlainTextStyle(messageWindowTask[0], on);
}

// Hides the four windows and remembers which were visible, or brings just those back. The two
// directions must alternate: hiding twice or restoring without a hide gives E_FAIL.
HRESULT CTWork_Adventure::HideWindows(bool restore) {
    // The order must match the windowsHidden flags that start at HiddenMessageWindow, because both
    // loops pair them by index.
    CTaskInfo* const windows[] = {messageWindowTask[0], systemTrayTask, waitIconTask,
                                  choiceWindowTask};
    if (!restore) {
        // A second hide would record every window as invisible, and the restore would then show
        // none of them.
        if (windowsHidden[HiddenWindows]) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
        if (scenarioTask != nullptr) {
            // Sets the pause bit and keeps the task's other flags. The restore branch deals with
            // window visibility alone and does not touch this bit.
            scenarioTask->SetFlags(scenarioTask->GetFlags() | TASKFLAG_PAUSE);
        }
        if (systemTrayTask != nullptr) {
            EnableSystemTray(systemTrayTask, false);
        }
        for (DWORD i = 0; i < std::size(windows); ++i) {
            // The visibility has to be read before HideTask, as afterwards it would no longer tell
            // what was on screen.
            windowsHidden[HiddenMessageWindow + i] = IsVisible(windows[i]);
            HideTask(windows[i]);
        }
    } else {
        if (!windowsHidden[HiddenWindows]) {
            LogPrintf(SRCLOC, LogLevelWarning, u"warning");
            return E_FAIL;
        }
        for (DWORD i = 0; i < std::size(windows); ++i) {
            // A window that was already hidden before, such as an idle wait icon, stays hidden.
            if (windowsHidden[HiddenMessageWindow + i]) {
                ShowTask(windows[i]);
            }
        }
    }
    windowsHidden[HiddenWindows] = !restore;
    return S_OK;
}

HRESULT CTWork_Adventure::RedisplayWindowText() {
    // The scenario's text info is cleared even when no window is running; index -1 is passed as
    // for all windows.
    ClearScenarioTextInfo(-1);
    CTaskInfo* window = messageWindowTask[0];
    if (!IsRunning(window)) {
        return S_OK;
    }
    // The new page comes first, so the repeated text starts on a fresh page.
    HRESULT hr = AdvWindow::SetNewPage(window);
    if (SUCCEEDED(hr)) {
        hr = AdvWindow::RedisplayText(window);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CTWork_Adventure::RelayoutWindowText() {
    if (IsRunning(messageWindowTask[0])) {
        const HRESULT hr = AdvWindow::RelayoutText(messageWindowTask[0]);
        if (FAILED(hr)) {
            // The caller gets no result, so a failed layout shows up only in the log.
            LogHResultError(SRCLOC, hr);
        }
    }
}

// Gives up the textures of the image buffer, the message window and the tray. With hold set, the
// release is locked: a later plain release or an unforced restore is refused with HR_SAVE_REFUSED.
HRESULT CTWork_Adventure::ReleaseSceneTextures(bool hold) {
    if (texturesReleased && releaseHeld && !hold) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_SAVE_REFUSED;
    }
    HRESULT hr = imageBuffer.InvalidateTextures();
    if (SUCCEEDED(hr) && IsRunning(messageWindowTask[0])) {
        hr = AdvWindow::RequestTempRelease(messageWindowTask[0]);
    }
    if (SUCCEEDED(hr) && IsRunning(systemTrayTask)) {
        hr = SystemTrayRequestTempRelease(systemTrayTask);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Both flags change only after every step succeeded, so a failure part way leaves the recorded
    // state as it was.
    texturesReleased = true;
    releaseHeld = hold;
    return S_OK;
}

// Works in the reverse order of the release: tray, window, then image buffer. Force is what gets
// past a held release.
HRESULT CTWork_Adventure::RestoreSceneTextures(bool force) {
    if (texturesReleased && releaseHeld && !force) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_SAVE_REFUSED;
    }
    HRESULT hr = S_OK;
    if (IsRunning(systemTrayTask)) {
        hr = SystemTrayTempRestore(systemTrayTask);
    }
    if (SUCCEEDED(hr) && IsRunning(messageWindowTask[0])) {
        hr = AdvWindow::TempRestore(messageWindowTask[0]);
    }
    if (SUCCEEDED(hr)) {
        hr = imageBuffer.FlushTextures();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A successful restore also drops the hold, so the next plain release is accepted again.
    texturesReleased = false;
    releaseHeld = false;
    return S_OK;
}

// Starts from all functions in advMode 0 and from none in other modes, then takes away the saves
// that are not allowed. In the other modes the later steps have nothing left to clear.
DWORD CTWork_Adventure::GetTrayButtonMask() const {
    DWORD mask = advMode == 0 ? DWORD{TrayFunctionAll} : 0u;
    const bool theater = theaterTask != nullptr;
    if (!saveData.IsTrayButtonEnabled(ADV_TRAY_SAVE) || theater) {
        mask &= ~TrayFunctionSave;
    }
    // In a dungeon quick saving needs dungeonSaveAllowed as well; outside one that flag is not
    // considered.
    if (!saveData.IsTrayButtonEnabled(ADV_TRAY_QUICK_SAVE) || theater ||
        (saveData.dungeonActive != 0 && saveData.dungeonSaveAllowed == 0)) {
        mask &= ~TrayFunctionQuickSave;
    }
    return mask;
}

// Goes by the save button's permission, so advMode and the script's setting count too, and adds
// that no dungeon task may exist.
bool CTWork_Adventure::CanOpenGameMenu() const {
    return (GetTrayButtonMask() & TrayFunctionSave) != 0 && theaterTask == nullptr &&
           dungeonTask == nullptr;
}

HRESULT CTWork_Adventure::SetTrayButtonEnabled(DWORD button, bool on) {
    // Kept in the save data first: if no tray is running, the next CreateSystemTray picks the
    // setting up through GetTrayButtonMask.
    saveData.SetTrayButtonEnabled(button, on);
    if (IsRunning(systemTrayTask)) {
        const HRESULT hr = SetSystemTrayButtons(systemTrayTask, GetTrayButtonMask());
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Button must not be null. It is zeroed before anything else, so no running tray reads as no
// button pressed.
HRESULT CTWork_Adventure::PollTray(DWORD* button, bool flag) {
    *button = 0;
    if (!IsRunning(systemTrayTask)) {
        return S_OK;
    }
    const HRESULT hr = UpdateSystemTray(systemTrayTask, button, flag);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTWork_Adventure::PollTrayPressed(bool* pressed) {
    *pressed = false;
    if (!IsRunning(systemTrayTask)) {
        return S_OK;
    }
    DWORD button = 0;
    // The dungeon state is passed as the tray's update flag, and any button number other than 0
    // counts as a press.
    const HRESULT hr = PollTray(&button, saveData.dungeonActive != 0);
    *pressed = SUCCEEDED(hr) && button != 0;
    return hr;
}

HRESULT CTWork_Adventure::SetTrayClientFunctions(DWORD flags) {
    if (!IsRunning(systemTrayTask)) {
        return S_OK;
    }
    if (theaterTask != nullptr) {
        // Clears bits 3 and 5 and keeps the rest: 0x3F becomes 0x17.
        flags &= ~kTheaterBlockedFunctions;
    }
    const HRESULT hr = SetTrayClientMask(systemTrayTask, adventureTask, flags);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Returns 0 both for a missing window and for a failed query; the failure is logged.
DWORD CTWork_Adventure::GetTextCounter() const {
    CTaskInfo* window = GetMessageWindow(currentWindow);
    DWORD counter = 0;
    if (window != nullptr) {
        const HRESULT hr = AdvWindow::GetTextCounter(window, &counter);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return 0;
        }
    }
    return counter;
}

DWORD CTWork_Adventure::GetAutoWaitTime() const {
    const DWORD counter = GetTextCounter();
    CTaskInfo* window = GetMessageWindow(currentWindow);
    const SAdvWindowSkinState* skin = IsRunning(window) ? AdvWindow::GetSkinState(window) : nullptr;
    // The skin's own timing is preferred, but each link down to its info may be absent; then the
    // general auto mode wait is computed from the same counter.
    if (skin != nullptr && skin->message != nullptr && skin->message->info != nullptr) {
        return skin->message->info->CalcTextTime(counter);
    }
    return GetAutoModeWait(counter);
}

HRESULT CTWork_Adventure::UpdateTrayAutoWait() {
    if (!IsRunning(systemTrayTask)) {
        // S_FALSE is a success code, so OnTrayResult goes on to start auto mode even without a
        // running tray.
        return S_FALSE;
    }
    const HRESULT hr = SetSystemTrayCountdown(systemTrayTask, GetAutoWaitTime());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Handles what the tray reports to the adventure. Auto and skip switch modes here, while the other
// buttons only play the sound. The result is 1 only when starting auto mode fails, and 0
// otherwise, also for unknown codes.
INT32 CTWork_Adventure::OnTrayResult(TaskChildResult* payload) {
    switch (payload->code) {
        case TRAY_CODE_AUTO:
            if (g_AutoMode != 0) {
                g_AutoMode = 0;
                // Leaving auto mode sets the countdown to zero, so no remaining wait is displayed.
                SetSystemTrayCountdown(systemTrayTask, 0);
            } else {
                g_AutoMode = 1;
                const HRESULT hr = UpdateTrayAutoWait();
                // The countdown's result is handed back in the payload, on success as well as on
                // failure.
                payload->value = static_cast<DWORD>(hr);
                if (FAILED(hr)) {
                    return 1;
                }
            }
            // Auto and skip exclude each other: each branch clears the other's mode.
            g_SkipMode = 0;
            PlayStaticSe(kSeTrayButton);
            return 0;
        case TRAY_CODE_SKIP:
            // Turns any nonzero mode into 0 and 0 into 1.
            g_SkipMode = g_SkipMode != 0 ? 0 : 1;
            g_AutoMode = 0;
            PlayStaticSe(kSeTrayButton);
            return 0;
        case TRAY_CODE_HIDE:
        case TRAY_CODE_PIN:
        case TRAY_CODE_SAVE:
        case TRAY_CODE_SAVE_CLICK:
        case TRAY_CODE_LOAD:
        case TRAY_CODE_LOAD_CLICK:
        case TRAY_CODE_QUICKSAVE:
        case TRAY_CODE_QUICKSAVE_CLICK:
        case TRAY_CODE_QUICKLOAD:
        case TRAY_CODE_QUICKLOAD_CLICK:
        case TRAY_CODE_BACKLOG:
        case TRAY_CODE_BACKLOG_CLICK:
        case TRAY_CODE_SETTINGS:
        case TRAY_CODE_SETTINGS_CLICK:
            // The waiting command's check starts the function.
            PlayStaticSe(kSeTrayButton);
            return 0;
        case TRAY_CODE_FOCUS_LEAVES:
            // The value holds the direction of the move, and 0 or a missing choice window leaves
            // the reply untouched. A value of 0x10 or 0x40 asks for the choice window's item with
            // the forward flag true, other directions with false.
            if (payload->value != 0 && IsRunning(choiceWindowTask)) {
                // The cast relies on this code being sent with a TaskChildReply, whose reply field
                // carries the item back to the sender.
                static_cast<TaskChildReply*>(payload)->reply = GetChoiceWindowInputItem(
                    choiceWindowTask, (payload->value & kFocusForward) != 0);
            }
            return 0;
        default:
            return 0;
    }
}

} // namespace AdvPart
