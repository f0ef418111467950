// The settings dialog's edited copy of the settings and the logic around it: splitting the key
// assignment into one set per device and joining it back, and making settings live.
#pragma once

#include <memory>

#include "common/systemoption/KeyAssignInfo.h"
#include "common/systemoption/KeyEditBox.h"
#include "common/systemoption/SettingListProp.h"
#include "lib/dx/JoyStick.h"
#include "lib/user/MixerHandy.h"
#include "platform/base/WinTypes.h"

class CSystemInf;
class CSettingPageWork;

// A page of the settings dialog: the frame's fields, then the settings logic's own.
struct SettingPageRecord : SettingListPropPage {
    const SettingControlHelp* help; // null for none
    const WCHAR* helpFile;          // null: "help.chm"
    const WCHAR* helpPage;          // null: "/res/Settings/EnvSetting.html"
    DWORD parameter;
};

// The text page's preview of text speed and auto-mode page wait.
struct STextPreview {
    DWORD state; // 0 pause, 1 typing, 2 page wait, 3 blank
    DWORD total;
    DWORD delay;
    DWORD waitBase;
    DWORD waitPerChar;
    DWORD shown;
    DWORD elapsed;
};

// The work's key sets: keyboard, DirectInput pads 1..16, the XInput-class pads.
constexpr DWORD SETTING_KEYSET_KEYBOARD = 0;
constexpr DWORD SETTING_KEYSET_XINPUT = 17;
constexpr DWORD SETTING_KEYSET_COUNT = 18;

// What the settings ask of the sound layer; the sound manager installs its own.
class ISettingsSound {
public:
    virtual ~ISettingsSound() = default;
    virtual void UpdateAllVolumes() = 0;
    virtual void ReplayPlaying() = 0;
    virtual void RefreshVoiceFadeTime() = 0;
    // An installed sound layer runs; the stand-in that does nothing does not.
    virtual bool IsRunning() { return true; }
};
// Returns the previous one; null restores the one that does nothing.
ISettingsSound* SetSettingsSound(ISettingsSound* sound);
// The one installed (or the one that does nothing).
ISettingsSound& GetSettingsSound();

// Settings groups: the group of a page is 1 shifted left by its page id.
constexpr DWORD SETTINGS_GROUP_SOUND = 1u << 1;
constexpr DWORD SETTINGS_GROUP_TEXT = 1u << 2;
constexpr DWORD SETTINGS_GROUP_OTHERS = 1u << 3;
constexpr DWORD SETTINGS_GROUP_KEYBOARD = 1u << 5;
constexpr DWORD SETTINGS_GROUP_CONFIRMATIONS = 1u << 6;
constexpr DWORD SETTINGS_GROUP_MOUSE = 1u << 7;
constexpr DWORD SETTINGS_GROUP_OPTION_BITS = 1u << 9; // no page
constexpr DWORD SETTINGS_GROUP_CHARACTERS = 1u << 10;
constexpr DWORD SETTINGS_GROUP_SCREEN = 1u << 11;
constexpr DWORD SETTINGS_GROUP_OPTION_FLAGS1 = 1u << 12; // no page: flags 263 to 269
constexpr DWORD SETTINGS_GROUP_OPTION_FLAGS2 = 1u << 13; // no page: flags 270 to 273, value 274
constexpr DWORD SETTINGS_GROUP_CONTROLLER = 1u << 14;
// No group of their own: the DirectInput and XInput pages' parts of the controller group.
constexpr DWORD SETTINGS_GROUP_DI_VIBRATION = 1u << 15;
constexpr DWORD SETTINGS_GROUP_XI_VIBRATION = 1u << 16;
constexpr DWORD SETTINGS_GROUP_DI_CALIBRATION = 1u << 17;
constexpr DWORD SETTINGS_GROUP_XI_CALIBRATION = 1u << 18;
constexpr DWORD SETTINGS_GROUP_DI_KEYS = 1u << 20;
constexpr DWORD SETTINGS_GROUP_XI_KEYS = 1u << 21;
constexpr DWORD SETTINGS_GROUP_ALL = 0xFFFFFFFFu;

// The confirmation page's controls and the confirmation kinds they switch, in page order; the
// settings load and store exactly these kinds. Ends at control id -1.
struct SConfirmationControl {
    INT32 controlId;
    DWORD kind;
};
constexpr DWORD CONFIRMATION_CONTROL_COUNT = 17;
extern const SConfirmationControl g_ConfirmationControls[CONFIRMATION_CONTROL_COUNT + 1];

constexpr DWORD SETTING_VOLUME_COUNT = 5;        // by the record's channel
constexpr DWORD SETTING_SOUND_SWITCH_COUNT = 4;  // BGM, effects, voice, system sounds
constexpr DWORD SETTING_OPTION_FLAG_COUNT = 11;  // option flags 263 to 273
constexpr DWORD SETTING_OPTION_FLAGS1_COUNT = 7; // 263 to 269 in the first page-less group
constexpr DWORD SETTING_CHARACTER_COUNT = 12;

// The edited values, by group.
struct SSettingValues {
    // Sound.
    bool soundSwitches[SETTING_SOUND_SWITCH_COUNT];
    bool bgmFadeOnVoice;
    bool waitVoiceUntilFadeEnds;
    DWORD voiceFadeTime;
    bool soundFlag121;
    DWORD volumes[SETTING_VOLUME_COUNT];
    bool soundFlag255;
    bool stopVoiceOnPage;
    // Text.
    DWORD windowOpacity;
    DWORD textSpeed;
    DWORD autoWaitBase;
    DWORD autoWaitPerChar;
    bool textAntialias;
    bool textDecoration;
    bool characterTextColour;
    bool simpleTextWhenFast;
    bool choiceCancelsSkip;
    bool choiceCancelsAuto;
    bool clickCancelsSkip;
    bool clickCancelsAuto;
    bool skipUnreadText;
    // Others.
    bool showBootDialog;
    bool saveCommentInput;
    bool stopWhenInactive;
    BYTE othersChoice218;
    bool othersFlag256;
    BYTE othersChoice258;
    bool othersFlag259;
    bool othersFlag260;
    bool autoSelectDefault; // flag 239
    bool optionFlag243;
    // Confirmations: one bit per kind.
    DWORD confirmationMask;
    bool optionFlag262;
    // Mouse.
    bool wheelAdvancesText;
    bool wheelOpensBacklog;
    bool wheelClosesBacklog;
    bool cursorToDefaultButton;
    bool cancelAutoMoveOnMouse;
    DWORD cursorMoveTime;
    bool cursorAutoHide;
    DWORD cursorHideDelay;
    BYTE cursorType;
    BYTE rightClickAction;
    BYTE middleClickAction;
    // Page-less option bits.
    BYTE optionBits196; // bits 0 to 2
    bool optionBit197;  // bit 0
    // Characters.
    bool characterColourEnabled[SETTING_CHARACTER_COUNT];
    DWORD characterColour[SETTING_CHARACTER_COUNT]; // 24-bit RGB
    bool characterVoiceEnabled[SETTING_CHARACTER_COUNT];
    WORD characterVoiceVolume[SETTING_CHARACTER_COUNT];
    // Screen.
    bool screenEffects;
    bool heavyEffects;
    bool effectAnimation; // animation kind 2
    BYTE frameRateIndex;
    bool interfaceAnimation;
    // Page-less option flags 263 to 273 and value 274.
    bool optionFlags[SETTING_OPTION_FLAG_COUNT];
    BYTE optionValue274;
    // Controller.
    BYTE padType;
    bool vibrateOnFocus;
    bool diAcceptSlider;
    DWORD diVibrationDevice;
    DWORD diHighFreqEffect;
    DWORD diLowFreqEffect;
    DWORD diHighFreqStrength;
    DWORD diLowFreqStrength;
    bool xiVibration;
    DWORD xiVibrationStrength;
};

// The live sound values Cancel puts back.
struct SSettingSoundBackup {
    bool switches[SETTING_SOUND_SWITCH_COUNT];
    DWORD volumes[SETTING_VOLUME_COUNT];
};

class CSettingWork {
public:
    CSettingWork() = default;
    virtual ~CSettingWork();
    CSettingWork(const CSettingWork&) = delete;
    CSettingWork& operator=(const CSettingWork&) = delete;

    // DirectInput: the object in use (the game's or m_OwnDI) and the dialog's own pad objects.
    CDI* m_pDI = nullptr;
    CDI m_OwnDI;
    CJoyStick m_Pads[DI_DEVICE_LIMIT];
    // The wave-out lines of the system mixer and their levels at open; -1 until queried.
    INT32 m_WaveOutCount = -1;
    std::unique_ptr<DWORD[]> m_WaveOutLevels;
    std::unique_ptr<CMixerHandy[]> m_WaveOutMixers;

    CKeyAssignInfo m_Keys[SETTING_KEYSET_COUNT];
    // The key pages' capture box, attached while one of them is shown.
    CKeyEditBox m_KeyEdit;
    CAnalogKeySettingPack m_Analog;
    SSettingValues m_Values{};
    SSettingSoundBackup m_SoundBackup{};
    // Null edits the global record.
    CSystemInf* m_pRecord = nullptr;
    bool m_OutsideGame = false;
    bool m_ApplyOnClose = false;
    bool m_ClosedWithOk = false;
    bool m_Modified = false;

    // The frame (for descriptions), the page shown and its help, the page's own work.
    CSettingListProp* m_pFrame = nullptr;
    const SettingPageRecord* m_pPage = nullptr;
    const WCHAR* m_HelpFile = nullptr;
    const WCHAR* m_HelpPage = nullptr;
    CSettingPageWork* m_pPageWork = nullptr;
    STextPreview m_Preview{};
};

// The argument of OnDestroy.
struct SSettingCloseInfo {
    INT32 pageId;
    BYTE result; // 1 closed with OK, 0 otherwise
};

// The groups of record into the work; with backup also the live sound values for Cancel.
bool LoadSettingsIntoWork(CSettingWork* work, const CSystemInf* record, DWORD groups,
                          bool withBackup);

void MarkSettingsModified(CSettingWork* work);

// The entries of source whose device lies in [firstDevice, endDevice), and a placeholder for
// every action of source that has none there.
bool CopyKeyAssignForDevices(CKeyAssignInfo* set, const CKeyAssignInfo* source, BYTE firstDevice,
                             BYTE endDevice);
bool CopyAllKeyAssigns(CKeyAssignInfo* sets, const CKeyAssignInfo* source);
// The keyboard set, then the 16 DirectInput sets and the XInput set merged in, into out. A clash
// leaves out as it was.
bool JoinKeyAssigns(const CKeyAssignInfo* sets, CKeyAssignInfo* out);

// Makes the given parts live (null leaves a part alone): the global record, key assignment and
// analog pack, the input mapping, the pads, the cursor, the display-on state, task message 10 to
// every task, the sound layer's fade time, the settings file.
bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys,
                   const CAnalogKeySettingPack* analog);

// Copies record into the global record and recomputes the sound volumes (the dialog closed
// without OK).
bool RestoreSystemInf(const CSystemInf* record);

// The frame's callbacks, each with (dialog window, argument, the work as context). OK: the
// work into the edited record and the global key assignment; false keeps the dialog open.
bool StoreSettingsFromWork(HWND window, LPARAM argument, void* context);
namespace SettingListPropProc {
bool OnInit(HWND window, LPARAM argument, void* context);
bool OnCancel(HWND window, LPARAM argument, void* context);
// argument: the page id, or -1 for every page.
bool OnReset(HWND window, LPARAM argument, void* context);
bool OnCanLeave(HWND window, LPARAM argument, void* context);
// argument: an SSettingCloseInfo*.
bool OnDestroy(HWND window, LPARAM argument, void* context);
// argument: the sheet's SListPropPageNotify* of the page shown.
bool OnPageChanged(HWND window, LPARAM argument, void* context);
// argument: the current page id. Opens the page's help; a missing one is reported.
bool OnHelp(HWND window, LPARAM argument, void* context);
} // namespace SettingListPropProc

// The page table in tree order; ends at page id -1.
extern const SettingPageRecord g_SettingPages[];

// The modal dialog (outside the game): true when it closed with OK. record and keys are both
// given or both null (null: the global ones).
bool RunSettingsDialog(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys,
                       const CAnalogKeySettingPack* analog, bool outsideGame, bool applyOnClose);

// The dialog and its edited copy.
class CSettingLPDialog {
public:
    CSettingLPDialog() = default;
    virtual ~CSettingLPDialog();
    CSettingLPDialog(const CSettingLPDialog&) = delete;
    CSettingLPDialog& operator=(const CSettingLPDialog&) = delete;

    // The set-up both entry points share; false (logged) for bad arguments.
    bool Prepare(CSystemInf* record, const CKeyAssignInfo* keys,
                 const CAnalogKeySettingPack* analog, bool outsideGame, bool applyOnClose);
    // The modeless dialog over parent; true when its window exists.
    bool OpenSettingsDialogModeless(HWND parent, CSystemInf* record, const CKeyAssignInfo* keys,
                                    bool outsideGame, bool applyOnClose);

    CSettingListProp m_Frame;
    CSettingWork m_Work;
};

// The one modeless dialog of the game.
CSettingLPDialog& GetModelessSettingsDialog();
bool IsSettingsDialogOpen();
HWND GetSettingsDialogWindow();
