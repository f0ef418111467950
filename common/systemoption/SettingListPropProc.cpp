/*
 * Moves the program's settings between a record, the edited copy held in a CSettingWork, and the
 * live game. OnInit fills the copy from the edited record, splits the key assignment into one set
 * per device and attaches the dialog's own pad objects. StoreSettingsFromWork writes the copy back
 * on OK, OnCancel restores the sound values saved at open, and OnReset loads defaults into the
 * copy. OnDestroy runs last: it releases the devices and, if asked to apply on close, calls
 * ApplySettings or RestoreSystemInf. The global record, key assignment, analog pack, pads and
 * installed sound layer are shared state throughout.
 */
#include "common/systemoption/SettingListPropProc.h"

#include <new>

#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "platform/dialog/WinDialog.h"
#include "platform/sound/MixerApi.h"
#include "platform/window/WinUser.h"

namespace {

// Gives the sound calls a harmless target, so that callers need no null check before a real sound
// layer is installed.
class CNoSettingsSound : public ISettingsSound {
public:
    void UpdateAllVolumes() override {}
    void ReplayPlaying() override {}
    void RefreshVoiceFadeTime() override {}
};

CNoSettingsSound s_NoSound;
// Must not become null, because it is dereferenced without a check; SetSettingsSound replaces null
// with s_NoSound to keep that rule. The pointer does not own its target, so an installed layer has
// to stay alive until it is replaced.
ISettingsSound* s_Sound = &s_NoSound;

constexpr DWORD kExecutionContinuous = 0x80000000u;
constexpr DWORD kExecutionDisplayRequired = 0x00000002u;

// Logs at the caller's location and returns false, so that an error path can log and leave in one
// return statement.
bool Failed(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

} // namespace

ISettingsSound* SetSettingsSound(ISettingsSound* sound) {
    ISettingsSound* previous = s_Sound == &s_NoSound ? nullptr : s_Sound;
    s_Sound = sound != nullptr ? sound : &s_NoSound;
    return previous;
}

ISettingsSound& GetSettingsSound() {
    return *s_Sound;
}

// Sets the flag that makes OK and Cancel ask before they go on. A null work is logged and
// otherwise ignored.
void MarkSettingsModified(CSettingWork* work) {
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    work->m_Modified = true;
}

// Walks source one action at a time and copies the keys whose device is in the half-open range.
// With the range [1, 2), an action bound to a keyboard key and a pad 1 button keeps only the
// button, while an action bound to the keyboard alone gets a placeholder. A failure part way
// leaves set partly filled.
bool CopyKeyAssignForDevices(CKeyAssignInfo* set, const CKeyAssignInfo* source, BYTE firstDevice,
                             BYTE endDevice) {
    if (set == nullptr || source == nullptr) {
        return Failed(SRCLOC);
    }
    // The set is emptied before source is read, so both must not be the same object; otherwise the
    // assignment would be lost.
    set->Clear();
    CKeyAssignInfo walk(*source);
    const KeyAssignEntry* e = walk.FindFirst(0, 0);
    while (e != nullptr) {
        const UINT64 action = e->action;
        bool any = false;
        // Consumes the whole run of entries with the same action and leaves e at the first entry
        // of the next one, which is how the outer loop advances. This relies on the walk returning
        // the entries of one action in a row.
        for (; e != nullptr && e->action == action; e = walk.FindNext()) {
            if (e->key.IsPlaceholder() || e->key.device < firstDevice ||
                e->key.device >= endDevice) {
                continue;
            }
            // The 64-bit action is passed as its low and high halves: 0x0000000200000005 becomes 5
            // and 2.
            if (set->AddEntry(DWORD(action), DWORD(action >> 32), &e->key) == nullptr) {
                return Failed(SRCLOC);
            }
            any = true;
        }
        const KeyCode none = KeyCode::Placeholder();
        // The placeholder keeps an action without a key for this device present in the set, so the
        // action is not lost from it.
        if (!any && set->AddEntry(DWORD(action), DWORD(action >> 32), &none) == nullptr) {
            return Failed(SRCLOC);
        }
    }
    return true;
}

// Splits source by device range: the keyboard range ends where the DirectInput devices begin, and
// each DirectInput pad has a range of one device number. The pad number is also the index of its
// set, so pad 3 takes the range [3, 4) and goes to sets[3]. The array needs room for
// SETTING_KEYSET_COUNT sets.
bool CopyAllKeyAssigns(CKeyAssignInfo* sets, const CKeyAssignInfo* source) {
    if (sets == nullptr || source == nullptr) {
        return Failed(SRCLOC);
    }
    if (!CopyKeyAssignForDevices(&sets[SETTING_KEYSET_KEYBOARD], source, KEYCODE_DEVICE_KEYBOARD,
                                 KEYCODE_DEVICE_DI_FIRST)) {
        return Failed(SRCLOC);
    }
    for (BYTE pad = 1; pad <= ANALOG_DIRECTINPUT_PADS; ++pad) {
        if (!CopyKeyAssignForDevices(&sets[pad], source, pad, BYTE(pad + 1))) {
            return Failed(SRCLOC);
        }
    }
    if (!CopyKeyAssignForDevices(&sets[SETTING_KEYSET_XINPUT], source, KEYCODE_DEVICE_XI_FIRST,
                                 KEYCODE_DEVICE_NONE)) {
        return Failed(SRCLOC);
    }
    return true;
}

// Starts from the keyboard set and merges sets 1 to 17 in index order. The first merge that fails
// ends the join, and out is written only after all of them have succeeded.
bool JoinKeyAssigns(const CKeyAssignInfo* sets, CKeyAssignInfo* out) {
    if (sets == nullptr || out == nullptr) {
        return Failed(SRCLOC);
    }
    // Joined into a scratch set, so that a clash leaves nothing half merged.
    CKeyAssignInfo joined;
    if (!joined.Assign(sets[SETTING_KEYSET_KEYBOARD])) {
        return Failed(SRCLOC);
    }
    for (DWORD i = 1; i < SETTING_KEYSET_COUNT; ++i) {
        if (!joined.Merge(sets[i])) {
            return Failed(SRCLOC);
        }
    }
    *out = joined;
    return true;
}

// Copies the given parts into the globals first, because the later steps read the globals and not
// the arguments. Steps already done are not undone when a later one fails, so false can mean that
// part of the settings is live and the file has not been saved.
bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys,
                   const CAnalogKeySettingPack* analog) {
    // Callers may pass the global objects themselves, as OnDestroy does when the work edits the
    // global record; the address tests here and below skip copying an object onto itself.
    if (record != nullptr && record != &g_SystemInf) {
        g_SystemInf = *record;
    }
    if (keys != nullptr && keys != &g_KeyAssignInfo && !g_KeyAssignInfo.Assign(*keys)) {
        return Failed(SRCLOC);
    }
    if (analog != nullptr && analog != &g_AnalogKeySettings) {
        g_AnalogKeySettings.CopyFrom(*analog);
    }
    // The input map is derived from the key assignment, so it has to be rebuilt after the
    // assignment above and not before.
    if (!BuildInputKeyMap(&g_Input, &g_360KeyMap, &g_KeyAssignInfo)) {
        return Failed(SRCLOC);
    }
    HRESULT hr = ApplyAnalogSettings(g_Joysticks, &g_360Controller, &g_AnalogKeySettings);
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    if (g_hMainWnd != nullptr) {
        const DWORD type = g_SystemInf.GetCursorType();
        // The type comes from the settings record, so it is checked against the table size before
        // indexing. A type out of range or an empty table slot falls back to the system arrow.
        HCURSOR cursor = type < APP_CURSOR_COUNT ? g_AppCursors[type] : nullptr;
        if (cursor == nullptr) {
            cursor = LoadCursorW(nullptr, IDC_ARROW);
        }
        // Sets the cursor on the window class, so it applies to every window of that class, not
        // just the main one.
        SetClassLongPtrW(g_hMainWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    }
    hr = InitInputDevices();
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    // The continuous flag makes the state last until the next such call. Passing it alone clears
    // an earlier display request, which is how switching the option off takes effect.
    SetThreadExecutionState(g_SystemInf.IsKeepDisplayOn()
                                ? kExecutionContinuous | kExecutionDisplayRequired
                                : kExecutionContinuous);
    if (g_pTaskController != nullptr) {
        g_pTaskController->BroadcastMessage(TASKMSG_SETTINGS_CHANGED, 0);
    }
    s_Sound->RefreshVoiceFadeTime();
    // The dialog runs in configuration mode, which refuses the save.
    const bool configMode = IsConfigMode();
    LeaveConfigMode();
    hr = SaveSystemSettings();
    // Configuration mode is restored before the result is examined, so a failed save does not
    // leave the program in a different mode.
    if (configMode) {
        EnterConfigMode();
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    return true;
}

// Pairs each control id with a confirmation kind. The kinds are not in numeric order, and the
// loops below stop at id -1, so that entry must stay last. A kind is used as a bit number in a
// 32-bit mask and therefore has to stay below 32.
const SConfirmationControl g_ConfirmationControls[CONFIRMATION_CONTROL_COUNT + 1] = {
    {1145, 0}, {1146, 1},  {1050, 2},  {1051, 3},  {1054, 4},  {1055, 5},
    {1060, 6}, {1061, 13}, {1062, 14}, {1056, 9},  {1057, 10}, {1058, 7},
    {1059, 8}, {1064, 15}, {1147, 16}, {1150, 18}, {1149, 17}, {-1, 0},
};

namespace {

constexpr DWORD kWheelSensitivityMax = 10;

CSettingWork* WorkOf(void* context) {
    return static_cast<CSettingWork*>(context);
}

// A work without its own record edits the global one. Callers use this instead of reading
// m_pRecord, which may be null.
CSystemInf* EditedRecord(CSettingWork* work) {
    return work->m_pRecord != nullptr ? work->m_pRecord : &g_SystemInf;
}

bool IsMaskKind(DWORD mask, DWORD kind) {
    return (mask & (1u << kind)) != 0;
}

// The dialog's own questions: Yes/No with No as the default.
bool AskYes(HWND window, const WCHAR* text) {
    return MessageBoxW(window, text, g_GameTitle, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
           IDYES;
}

void LoadSound(SSettingValues* v, const CSystemInf* r) {
    v->soundSwitches[0] = r->IsBgmEnabled();
    v->soundSwitches[1] = r->IsSeEnabled();
    v->soundSwitches[2] = r->IsVoiceEnabled();
    v->soundSwitches[3] = r->IsSystemSeEnabled();
    v->bgmFadeOnVoice = r->IsBgmFadeOnVoice();
    v->waitVoiceUntilFadeEnds = r->IsWaitVoiceUntilFadeEnds();
    v->voiceFadeTime = r->GetVoiceFadeTime();
    v->soundFlag121 = r->GetSoundFlag121();
    for (DWORD ch = 0; ch < SETTING_VOLUME_COUNT; ++ch) {
        v->volumes[ch] = r->GetVolume(ch);
    }
    v->soundFlag255 = r->GetSoundFlag255();
    // Any mode other than 1 counts as on. StoreValues writes only 0 or 1, so a record holding mode
    // 2 comes back as 0 after OK.
    v->stopVoiceOnPage = r->GetVoiceStopMode() != 1;
}

void LoadText(SSettingValues* v, const CSystemInf* r) {
    v->windowOpacity = r->GetWindowOpacity();
    v->textSpeed = r->GetTextSpeed();
    v->autoWaitBase = r->GetAutoWaitBase();
    v->autoWaitPerChar = r->GetAutoWaitPerChar();
    // Reduces the mode to on or off. StoreValues writes 6 for on, so another nonzero mode such as
    // 4 becomes 6 after OK.
    v->textAntialias = r->GetTextAntialiasMode() != 0;
    v->textDecoration = r->IsTextDecoration();
    v->characterTextColour = r->IsCharacterTextColour();
    v->simpleTextWhenFast = r->IsSimpleTextWhenFast();
    v->choiceCancelsSkip = r->IsChoiceCancelsSkip();
    v->choiceCancelsAuto = r->IsChoiceCancelsAuto();
    v->clickCancelsSkip = r->IsClickCancelsSkip();
    v->clickCancelsAuto = r->IsClickCancelsAuto();
    v->skipUnreadText = r->IsSkipUnreadText();
}

void LoadOthers(SSettingValues* v, const CSystemInf* r) {
    v->showBootDialog = r->IsShowBootDialog();
    v->saveCommentInput = r->IsSaveCommentInput();
    v->stopWhenInactive = r->IsStopWhenInactive();
    v->othersChoice218 = r->GetOthersChoice218();
    v->othersFlag256 = r->GetOthersFlag256();
    v->othersChoice258 = r->GetOthersChoice258();
    v->othersFlag259 = r->GetOthersFlag259();
    v->othersFlag260 = r->GetOthersFlag260();
    // Written back fixed: the automatic default selection on, flag 243 off.
    v->autoSelectDefault = true;
    v->optionFlag243 = false;
}

// Sets or clears only the bits of the kinds in the table and leaves other bits of the mask as they
// were. Kind 13, for example, is bit 0x2000.
void LoadConfirmations(SSettingValues* v, const CSystemInf* r) {
    for (const SConfirmationControl* c = g_ConfirmationControls; c->controlId != -1; ++c) {
        const DWORD bit = 1u << c->kind;
        v->confirmationMask = r->IsConfirmationEnabled(c->kind) ? v->confirmationMask | bit
                                                                : v->confirmationMask & ~bit;
    }
    v->optionFlag262 = r->GetOptionFlag262();
}

void LoadMouse(SSettingValues* v, const CSystemInf* r) {
    v->wheelAdvancesText = r->IsWheelAdvancesText();
    v->wheelOpensBacklog = r->IsWheelOpensBacklog();
    v->wheelClosesBacklog = r->IsWheelClosesBacklog();
    v->cursorToDefaultButton = r->IsCursorToDefaultButton();
    v->cancelAutoMoveOnMouse = r->IsCancelAutoMoveOnMouse();
    v->cursorMoveTime = r->GetCursorMoveTime();
    v->cursorAutoHide = r->IsCursorAutoHide();
    v->cursorHideDelay = r->GetCursorHideDelay(true);
    v->cursorType = r->GetCursorType();
    v->rightClickAction = r->GetRightClickAction();
    v->middleClickAction = r->GetMiddleClickAction();
}

void LoadCharacters(SSettingValues* v, const CSystemInf* r) {
    for (DWORD i = 0; i < SETTING_CHARACTER_COUNT; ++i) {
        v->characterColourEnabled[i] = r->IsCharacterColourEnabled(i);
        // Drops the top byte so that only the 24-bit colour is edited: 0xFF336699 becomes
        // 0x00336699.
        v->characterColour[i] = r->GetCharacterColour(i, true) & 0x00FFFFFFu;
        v->characterVoiceEnabled[i] = r->IsCharacterVoiceEnabled(i);
        v->characterVoiceVolume[i] = static_cast<WORD>(r->GetCharacterVoiceVolume(i));
    }
}

void LoadScreen(SSettingValues* v, const CSystemInf* r) {
    // Only bit 0 of each flag word is shown as a switch, and StoreValues passes back just 0 or 1.
    v->screenEffects = (r->GetScreenEffectFlags(true) & 1) != 0;
    v->heavyEffects = (r->GetHeavyEffectFlags(true) & 1) != 0;
    v->effectAnimation = r->IsEffectKindEnabled(2, true);
    v->frameRateIndex = r->GetFrameRateIndex();
    v->interfaceAnimation = r->IsInterfaceAnimation();
}

void LoadController(SSettingValues* v, const CSystemInf* r) {
    v->padType = r->GetPadType();
    v->vibrateOnFocus = r->IsVibrateOnFocus();
    v->diAcceptSlider = r->IsDiAcceptSlider();
    v->diVibrationDevice = r->GetDiVibrationDevice();
    v->diHighFreqEffect = r->GetDiHighFreqEffect();
    v->diLowFreqEffect = r->GetDiLowFreqEffect();
    v->diHighFreqStrength = r->GetDiHighFreqStrength();
    v->diLowFreqStrength = r->GetDiLowFreqStrength();
    v->xiVibration = r->IsXiVibration();
    v->xiVibrationStrength = r->GetXiVibrationStrength();
}

// Every edited value into the record (the key assignment goes elsewhere).
void StoreValues(const SSettingValues& v, CSystemInf* r) {
    // Every group is written, whether or not its page was ever shown. The work must therefore have
    // been loaded with all groups first, as OnInit does; otherwise zeroed values would replace
    // real settings.
    r->SetBgmEnabled(v.soundSwitches[0]);
    r->SetSeEnabled(v.soundSwitches[1]);
    r->SetVoiceEnabled(v.soundSwitches[2]);
    r->SetSystemSeEnabled(v.soundSwitches[3]);
    r->SetBgmFadeOnVoice(v.bgmFadeOnVoice);
    r->SetWaitVoiceUntilFadeEnds(v.waitVoiceUntilFadeEnds);
    r->SetVoiceFadeTime(v.voiceFadeTime);
    r->SetSoundFlag121(v.soundFlag121);
    for (DWORD ch = 0; ch < SETTING_VOLUME_COUNT; ++ch) {
        r->SetVolume(ch, static_cast<INT32>(v.volumes[ch]));
    }
    r->SetSoundFlag255(v.soundFlag255);
    r->SetVoiceStopMode(v.stopVoiceOnPage ? 0 : 1);

    r->SetWindowOpacity(v.windowOpacity);
    r->SetTextSpeed(v.textSpeed);
    r->SetAutoWaitBase(v.autoWaitBase);
    r->SetAutoWaitPerChar(v.autoWaitPerChar);
    r->SetTextAntialiasMode(v.textAntialias ? 6 : 0);
    r->SetTextDecoration(v.textDecoration);
    r->SetCharacterTextColour(v.characterTextColour);
    r->SetSimpleTextWhenFast(v.simpleTextWhenFast);
    r->SetChoiceCancelsSkip(v.choiceCancelsSkip);
    r->SetChoiceCancelsAuto(v.choiceCancelsAuto);
    r->SetClickCancelsSkip(v.clickCancelsSkip);
    r->SetClickCancelsAuto(v.clickCancelsAuto);
    r->SetSkipUnreadText(v.skipUnreadText);

    r->SetShowBootDialog(v.showBootDialog);
    r->SetSaveCommentInput(v.saveCommentInput);
    r->SetStopWhenInactive(v.stopWhenInactive);
    r->SetOthersChoice218(v.othersChoice218);
    r->SetOthersFlag256(v.othersFlag256);
    r->SetOthersChoice258(v.othersChoice258);
    r->SetOthersFlag259(v.othersFlag259);
    r->SetOthersFlag260(v.othersFlag260);
    r->SetOptionFlag239(v.autoSelectDefault);
    r->SetOptionFlag243(v.optionFlag243);

    for (const SConfirmationControl* c = g_ConfirmationControls; c->controlId != -1; ++c) {
        r->SetConfirmationEnabled(c->kind, IsMaskKind(v.confirmationMask, c->kind));
    }
    r->SetOptionFlag262(v.optionFlag262);

    r->SetWheelAdvancesText(v.wheelAdvancesText);
    r->SetWheelOpensBacklog(v.wheelOpensBacklog);
    r->SetWheelClosesBacklog(v.wheelClosesBacklog);
    r->SetCursorToDefaultButton(v.cursorToDefaultButton);
    r->SetCancelAutoMoveOnMouse(v.cancelAutoMoveOnMouse);
    r->SetCursorMoveTime(v.cursorMoveTime);
    r->SetCursorAutoHide(v.cursorAutoHide);
    r->SetCursorHideDelay(v.cursorHideDelay);
    r->SetCursorType(v.cursorType);
    r->SetRightClickAction(v.rightClickAction);
    r->SetMiddleClickAction(v.middleClickAction);

    // Only the three bits and the one bit belong to the settings.
    r->SetOptionBits196(static_cast<BYTE>((r->GetOptionBits196() & ~7u) | (v.optionBits196 & 7u)));
    r->ChangeOptionBits197(1, v.optionBit197);

    for (DWORD i = 0; i < SETTING_CHARACTER_COUNT; ++i) {
        r->EnableCharacterColour(i, v.characterColourEnabled[i]);
        r->SetCharacterColour(i, v.characterColour[i]);
        r->SetCharacterVoiceEnabled(i, v.characterVoiceEnabled[i]);
        r->SetCharacterVoiceVolume(i, v.characterVoiceVolume[i]);
    }

    r->SetScreenEffectFlags(v.screenEffects ? 1 : 0);
    r->SetHeavyEffectFlags(v.heavyEffects ? 1 : 0);
    r->SetEffectKindEnabled(2, v.effectAnimation);
    r->SetFrameRateIndex(v.frameRateIndex);
    r->SetInterfaceAnimation(v.interfaceAnimation);

    for (DWORD i = 0; i < SETTING_OPTION_FLAG_COUNT; ++i) {
        // The index is an offset from flag 263, so indices 0 to 10 address flags 263 to 273,
        // matching the loop in LoadSettingsIntoWork.
        r->SetOptionFlag(263 + i, v.optionFlags[i] ? 1 : 0);
    }
    r->SetOptionValue274(v.optionValue274);

    r->SetPadType(v.padType);
    r->SetVibrateOnFocus(v.vibrateOnFocus);
    r->SetDiAcceptSlider(v.diAcceptSlider);
    r->SetDiVibrationDevice(v.diVibrationDevice);
    r->SetDiHighFreqEffect(v.diHighFreqEffect);
    r->SetDiLowFreqEffect(v.diLowFreqEffect);
    r->SetDiHighFreqStrength(v.diHighFreqStrength);
    r->SetDiLowFreqStrength(v.diLowFreqStrength);
    r->SetXiVibration(v.xiVibration);
    r->SetXiVibrationStrength(v.xiVibrationStrength);
}

// The count goes back to -1 together with the arrays, so the loop in OnCancel runs zero times and
// does not touch freed memory.
void ReleaseMixerLines(CSettingWork* work) {
    work->m_WaveOutMixers.reset();
    work->m_WaveOutLevels.reset();
    work->m_WaveOutCount = -1;
}

// The levels of the system mixer's wave-out lines, which the sound page may change and Cancel
// puts back.
void QueryMixer(CSettingWork* work) {
    // Returning here leaves the count at -1, so Cancel has no mixer levels to put back.
    if (work->m_OutsideGame || !s_Sound->IsRunning() || mixerGetNumDevs() == 0) {
        return;
    }
    CMixerHandy mixer;
    if (!mixer.Init(0, 0)) {
        LogPrintf(SRCLOC, LogLevelError, u"ミキサから情報を取得できません\n");
        return;
    }
    const DWORD count = CMixerHandy::CountLines(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT);
    // Both arrays are allocated without exceptions and tested together below. If either is
    // missing, both are dropped and the count becomes 0, so that a positive count means both
    // arrays exist.
    work->m_WaveOutLevels.reset(new (std::nothrow) DWORD[count]());
    work->m_WaveOutMixers.reset(new (std::nothrow) CMixerHandy[count]);
    if (!work->m_WaveOutLevels || !work->m_WaveOutMixers) {
        LogPrintf(SRCLOC, LogLevelInfo,
                  u"Page1OnInitDialog( wave out 用にメモリを確保出来ません )\n");
        work->m_WaveOutLevels.reset();
        work->m_WaveOutMixers.reset();
        work->m_WaveOutCount = 0;
    } else {
        for (DWORD i = 0; i < count; ++i) {
            CMixerHandy& line = work->m_WaveOutMixers[i];
            // A level that cannot be read is not written back.
            if (line.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0) && line.HasVolumeControl() &&
                !line.GetVolume(&work->m_WaveOutLevels[i])) {
                // OnCancel writes a level only to a line that still has a volume control; ending
                // this line keeps the unread zero level from being written as its volume.
                line.Term();
            }
        }
        work->m_WaveOutCount = static_cast<INT32>(count);
    }
    mixer.Term();
}

// The dialog's DirectInput: the game's object or one of its own (the game's pad slots are then
// set up from it), and the dialog's pad objects on the same devices.
bool AttachDialogPads(CSettingWork* work, HWND window) {
    // With no DirectInput object of the game, the dialog creates its own and fills the game's pad
    // slots from it. That way the loop below can read devices from g_Joysticks in both cases.
    if (g_DirectInput.GetInterface() == nullptr) {
        const HRESULT hr = work->m_OwnDI.Create(g_hInstance, false);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return false;
        }
        work->m_pDI = &work->m_OwnDI;
        const DWORD count = work->m_OwnDI.GetDeviceCount();
        // Bounded by both the number of devices found and the number of pad slots, so extra
        // devices are ignored.
        for (DWORD i = 0; i < count && i < DI_DEVICE_LIMIT; ++i) {
            IDirectInputDevice8W* device = work->m_OwnDI.GetJoyStick(i);
            if (device != nullptr) {
                g_Joysticks[i].Initialize(device, g_hMainWnd, false, false);
            }
        }
    } else {
        work->m_pDI = &g_DirectInput;
    }
    // Reads the instance GUID of each device in the game's slots and opens a second object on the
    // same hardware for the dialog window. Slot i matches in both arrays. A pad that fails is
    // logged and skipped, and the dialog still opens without it.
    for (DWORD i = 0; i < DI_DEVICE_LIMIT; ++i) {
        IDirectInputDevice8W* device = g_Joysticks[i].GetDevice();
        if (device == nullptr) {
            continue;
        }
        DIDEVICEINSTANCEW instance{};
        // DirectInput requires the structure size to be set before the call and rejects the
        // request otherwise.
        instance.dwSize = sizeof(instance);
        const HRESULT hr = device->GetDeviceInfo(&instance);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            continue;
        }
        if (!work->m_Pads[i].Attach(work->m_pDI->GetInterface(), &instance.guidInstance, window)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        }
    }
    return true;
}

// Undoes AttachDialogPads in reverse: the dialog's pads first, then the game's slots if they were
// filled from the dialog's object, and that object last. The test on m_pDI has to come before the
// pointer is cleared.
void ReleaseDialogPads(CSettingWork* work) {
    for (CJoyStick& pad : work->m_Pads) {
        pad.Release();
    }
    if (work->m_pDI == &work->m_OwnDI) {
        for (CJoyStick& pad : g_Joysticks) {
            pad.Release();
        }
    }
    work->m_OwnDI.Release();
    work->m_pDI = nullptr;
    // OnInit gave up the game's pads while the dialog was open; this takes back the devices still
    // held in the slots.
    for (CJoyStick& pad : g_Joysticks) {
        IDirectInputDevice8W* device = pad.GetDevice();
        if (device == nullptr) {
            continue;
        }
        HRESULT hr;
        do {
            hr = device->Acquire();
        } while (hr == DIERR_INPUTLOST);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
}

} // namespace

CSettingWork::~CSettingWork() = default;

// Copies only the groups whose bits are set and leaves the other edited values alone, so one page
// can be reset without losing changes on the rest. Key sets and analog calibration are not loaded
// here; the callers handle them.
bool LoadSettingsIntoWork(CSettingWork* work, const CSystemInf* record, DWORD groups,
                          bool withBackup) {
    if (work == nullptr || record == nullptr) {
        return Failed(SRCLOC);
    }
    SSettingValues* v = &work->m_Values;
    if ((groups & SETTINGS_GROUP_SOUND) != 0) {
        LoadSound(v, record);
        // The backup is taken only when asked for. OnReset passes false, so that Cancel still
        // returns to the values from when the dialog opened and not to the defaults.
        if (withBackup) {
            for (DWORD ch = 0; ch < SETTING_SOUND_SWITCH_COUNT; ++ch) {
                work->m_SoundBackup.switches[ch] = v->soundSwitches[ch];
            }
            for (DWORD ch = 0; ch < SETTING_VOLUME_COUNT; ++ch) {
                work->m_SoundBackup.volumes[ch] = v->volumes[ch];
            }
        }
    }
    if ((groups & SETTINGS_GROUP_TEXT) != 0) {
        LoadText(v, record);
    }
    if ((groups & SETTINGS_GROUP_OTHERS) != 0) {
        LoadOthers(v, record);
    }
    if ((groups & SETTINGS_GROUP_CONFIRMATIONS) != 0) {
        LoadConfirmations(v, record);
    }
    if ((groups & SETTINGS_GROUP_MOUSE) != 0) {
        LoadMouse(v, record);
    }
    if ((groups & SETTINGS_GROUP_OPTION_BITS) != 0) {
        v->optionBits196 = static_cast<BYTE>(record->GetOptionBits196() & 7u);
        v->optionBit197 = (record->GetOptionBits197() & 1u) != 0;
    }
    if ((groups & SETTINGS_GROUP_CHARACTERS) != 0) {
        LoadCharacters(v, record);
    }
    if ((groups & SETTINGS_GROUP_SCREEN) != 0) {
        LoadScreen(v, record);
    }
    for (DWORD i = 0; i < SETTING_OPTION_FLAG_COUNT; ++i) {
        // The first seven flags belong to one group and the last four to the other: index 6 is
        // flag 269 in the first, index 7 is flag 270 in the second.
        const DWORD group = i < SETTING_OPTION_FLAGS1_COUNT ? SETTINGS_GROUP_OPTION_FLAGS1
                                                            : SETTINGS_GROUP_OPTION_FLAGS2;
        if ((groups & group) != 0) {
            v->optionFlags[i] = record->GetOptionFlag(263 + i);
        }
    }
    if ((groups & SETTINGS_GROUP_OPTION_FLAGS2) != 0) {
        v->optionValue274 = record->GetOptionValue274();
    }
    if ((groups & SETTINGS_GROUP_CONTROLLER) != 0) {
        LoadController(v, record);
    }
    return true;
}

bool RestoreSystemInf(const CSystemInf* record) {
    if (record == nullptr) {
        return Failed(SRCLOC);
    }
    g_SystemInf.CopyFrom(record);
    // The volumes are refreshed after the copy so that the sound layer works from the restored
    // record.
    s_Sound->UpdateAllVolumes();
    return true;
}

// A missing work is logged but still returns true, so that the dialog can be closed. Answering No
// or a clash between key sets returns false. The edited analog pack is not stored here; OnDestroy
// passes it to ApplySettings.
bool StoreSettingsFromWork(HWND window, LPARAM, void* context) {
    CSettingWork* work = WorkOf(context);
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return true;
    }
    // The question follows the edited mask and not the stored one, so switching this confirmation
    // off already takes effect for the current OK. In configuration mode nothing is asked.
    if (work->m_Modified && IsMaskKind(work->m_Values.confirmationMask, CONFIRM_APPLY_SETTINGS) &&
        !IsConfigMode() && !AskYes(window, u"設定を確定します。\nよろしいですか？")) {
        return false;
    }
    // The sets are joined before anything is written, so that a clash leaves the record and the
    // live assignment as they were.
    CKeyAssignInfo keys;
    if (!JoinKeyAssigns(work->m_Keys, &keys)) {
        return Failed(SRCLOC);
    }
    StoreValues(work->m_Values, EditedRecord(work));
    g_KeyAssignInfo = keys;
    // The dialog's own questions follow the new choice at once.
    for (const DWORD kind : {CONFIRM_APPLY_SETTINGS, CONFIRM_CANCEL_SETTINGS}) {
        g_SystemInf.SetConfirmationEnabled(kind, IsMaskKind(work->m_Values.confirmationMask, kind));
    }
    const DWORD sensitivity = EditedRecord(work)->GetWheelStep();
    // The step is held between 1 and 10 before it is multiplied by WHEEL_DELTA, which is 120. A
    // step of 0 gives 120, 3 gives 360 and 25 gives 1200.
    g_WheelUnit =
        WHEEL_DELTA * static_cast<INT32>(sensitivity < 1                      ? 1
                                         : sensitivity > kWheelSensitivityMax ? kWheelSensitivityMax
                                                                              : sensitivity);
    return true;
}

namespace SettingListPropProc {

// Loads every group and takes the sound backup before any page can change a value. The pads are
// attached last; when that fails the callback returns false although the work is already filled.
bool OnInit(HWND window, LPARAM, void* context) {
    CSettingWork* work = WorkOf(context);
    if (work == nullptr) {
        return Failed(SRCLOC);
    }
    // The dialog reads the pads itself while it is open.
    for (CJoyStick& pad : g_Joysticks) {
        if (pad.GetDevice() != nullptr) {
            pad.GetDevice()->Unacquire();
        }
    }
    if (!LoadSettingsIntoWork(work, EditedRecord(work), SETTINGS_GROUP_ALL, true)) {
        return Failed(SRCLOC);
    }
    if (!CopyAllKeyAssigns(work->m_Keys, &g_KeyAssignInfo)) {
        return Failed(SRCLOC);
    }
    work->m_Analog.CopyFrom(g_AnalogKeySettings);
    QueryMixer(work);
    if (!AttachDialogPads(work, window)) {
        return Failed(SRCLOC);
    }
    return true;
}

bool OnCancel(HWND window, LPARAM, void* context) {
    CSettingWork* work = WorkOf(context);
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return true;
    }
    // The question is asked only if something was changed and the edited mask has this
    // confirmation on. Answering No returns before anything is restored.
    if (work->m_Modified && IsMaskKind(work->m_Values.confirmationMask, CONFIRM_CANCEL_SETTINGS) &&
        !AskYes(window, u"設定の変更内容を破棄して設定を終了します。\nよろしいですか？")) {
        return false;
    }
    CSystemInf* record = EditedRecord(work);
    // Only sound values and mixer levels need restoring, because the other edits stay in the work
    // until OK.
    for (DWORD ch = 0; ch < SETTING_SOUND_SWITCH_COUNT; ++ch) {
        record->SetChannelEnabled(ch, work->m_SoundBackup.switches[ch]);
    }
    for (DWORD ch = 0; ch < SETTING_VOLUME_COUNT; ++ch) {
        record->SetVolume(ch, static_cast<INT32>(work->m_SoundBackup.volumes[ch]));
    }
    for (INT32 i = 0; i < work->m_WaveOutCount; ++i) {
        if (work->m_WaveOutMixers[i].HasVolumeControl()) {
            work->m_WaveOutMixers[i].SetVolume(work->m_WaveOutLevels[i]);
        }
    }
    return true;
}

// Resets one page, or all pages for a negative argument, after asking every time. Defaults go into
// the work and reach the edited record only on OK, except for the sound values, which are also
// made live here.
bool OnReset(HWND window, LPARAM argument, void* context) {
    CSettingWork* work = WorkOf(context);
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return true;
    }
    const auto page = static_cast<INT32>(argument);
    if (!AskYes(window, page < 0 ? u"全ての設定を初期状態に戻します。\nよろしいですか？"
                                 : u"現在のページの設定を初期状態に戻します。\nよろしいですか？")) {
        return false;
    }
    // The page id is the bit number of its group: page 7 gives 0x80, the mouse group. Ids of 32
    // and above give 0, since shifting a 32-bit value that far is undefined, and then no group is
    // reloaded.
    const DWORD groups = page < 0 ? SETTINGS_GROUP_ALL : page < 32 ? 1u << page : 0;
    CSystemInf defaults;
    CSystemInf::SetDefaults(&defaults);
    if (!LoadSettingsIntoWork(work, &defaults, groups, false)) {
        return Failed(SRCLOC);
    }
    if ((groups & (SETTINGS_GROUP_KEYBOARD | SETTINGS_GROUP_DI_KEYS | SETTINGS_GROUP_XI_KEYS)) !=
        0) {
        // The full default assignment is built once, and then only the device ranges of the chosen
        // groups are copied out of it, so resetting the keyboard page leaves the pad sets
        // unchanged.
        CKeyAssignInfo keys;
        if (!SetDefaultKeyAssign(&keys)) {
            return Failed(SRCLOC);
        }
        if ((groups & SETTINGS_GROUP_KEYBOARD) != 0 &&
            !CopyKeyAssignForDevices(&work->m_Keys[SETTING_KEYSET_KEYBOARD], &keys,
                                     KEYCODE_DEVICE_KEYBOARD, KEYCODE_DEVICE_DI_FIRST)) {
            return Failed(SRCLOC);
        }
        for (BYTE pad = 1; (groups & SETTINGS_GROUP_DI_KEYS) != 0 && pad <= DI_DEVICE_LIMIT;
             ++pad) {
            if (!CopyKeyAssignForDevices(&work->m_Keys[pad], &keys, pad, BYTE(pad + 1))) {
                return Failed(SRCLOC);
            }
        }
        if ((groups & SETTINGS_GROUP_XI_KEYS) != 0 &&
            !CopyKeyAssignForDevices(&work->m_Keys[SETTING_KEYSET_XINPUT], &keys,
                                     KEYCODE_DEVICE_XI_FIRST, KEYCODE_DEVICE_NONE)) {
            return Failed(SRCLOC);
        }
    }
    if ((groups & SETTINGS_GROUP_SOUND) != 0) {
        // The sound page's values are heard at once; the level after the fade waits for OK.
        const SSettingValues& v = work->m_Values;
        for (DWORD ch = 0; ch < SETTING_SOUND_SWITCH_COUNT; ++ch) {
            g_SystemInf.SetChannelEnabled(ch, v.soundSwitches[ch]);
            g_SystemInf.SetVolume(ch, static_cast<INT32>(v.volumes[ch]));
        }
        ReleaseMixerLines(work);
        QueryMixer(work);
        s_Sound->UpdateAllVolumes();
        s_Sound->ReplayPlaying();
    }
    // The device pages share the controller group: each resets only its own values of it.
    if ((groups & (SETTINGS_GROUP_DI_VIBRATION | SETTINGS_GROUP_XI_VIBRATION)) != 0) {
        // The defaults are loaded into a scratch structure because LoadController fills the whole
        // controller group. Loading into the work directly would also reset the pad type, the
        // focus vibration and the other device page's values.
        SSettingValues d{};
        LoadController(&d, &defaults);
        SSettingValues& v = work->m_Values;
        if ((groups & SETTINGS_GROUP_DI_VIBRATION) != 0) {
            v.diAcceptSlider = d.diAcceptSlider;
            v.diVibrationDevice = d.diVibrationDevice;
            v.diHighFreqEffect = d.diHighFreqEffect;
            v.diLowFreqEffect = d.diLowFreqEffect;
            v.diHighFreqStrength = d.diHighFreqStrength;
            v.diLowFreqStrength = d.diLowFreqStrength;
        }
        if ((groups & SETTINGS_GROUP_XI_VIBRATION) != 0) {
            v.xiVibration = d.xiVibration;
            v.xiVibrationStrength = d.xiVibrationStrength;
        }
    }
    if ((groups & SETTINGS_GROUP_DI_CALIBRATION) != 0) {
        for (DWORD pad = 0; pad < ANALOG_DIRECTINPUT_PADS; ++pad) {
            work->m_Analog.GetDirectInput(pad)->Reset();
        }
    }
    if ((groups & SETTINGS_GROUP_XI_CALIBRATION) != 0) {
        work->m_Analog.GetXInput()->Reset();
    }
    // Resetting counts as a change even if the values were already the defaults, so OK and Cancel
    // may ask afterwards.
    work->m_Modified = true;
    return true;
}

bool OnCanLeave(HWND, LPARAM, void*) {
    return true;
}

// Cleans up first and only then looks at the close information, so the mixer lines and pads are
// released even when the argument is null and the call fails.
bool OnDestroy(HWND, LPARAM argument, void* context) {
    CSettingWork* work = WorkOf(context);
    if (work == nullptr) {
        return Failed(SRCLOC);
    }
    ReleaseMixerLines(work);
    if (s_Sound->IsRunning() && !work->m_OutsideGame) {
        s_Sound->UpdateAllVolumes();
    }
    ReleaseDialogPads(work);
    const auto* close = reinterpret_cast<const SSettingCloseInfo*>(argument);
    if (close == nullptr) {
        return Failed(SRCLOC);
    }
    CSystemInf* record = EditedRecord(work);
    // Recorded for both OK and Cancel, and before the record is applied or restored below, so the
    // page id is carried along with it.
    record->SetLastSettingsPage(close->pageId);
    work->m_ClosedWithOk = close->result != 0;
    // Without this flag the globals are not applied or restored here, and m_ClosedWithOk carries
    // the result.
    if (!work->m_ApplyOnClose) {
        return true;
    }
    // The record did not receive the edited values on Cancel, so copying it over the global record
    // drops sound changes that were made live for listening.
    if (!work->m_ClosedWithOk) {
        return RestoreSystemInf(record) || Failed(SRCLOC);
    }
    // The sets are joined again from the work, and the analog pack is copied out of it, because
    // this is where the edited calibration becomes live.
    CKeyAssignInfo keys;
    if (!JoinKeyAssigns(work->m_Keys, &keys)) {
        return Failed(SRCLOC);
    }
    CAnalogKeySettingPack analog;
    analog.CopyFrom(work->m_Analog);
    if (!ApplySettings(record, &keys, &analog)) {
        return Failed(SRCLOC);
    }
    return true;
}

} // namespace SettingListPropProc
