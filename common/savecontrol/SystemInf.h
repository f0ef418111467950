// The one record of the player's settings, read by almost every part of the program through the
// inline accessors below, edited as a copy by the settings dialogs and kept in the settings file.
// A plain record of fixed-width fields without a virtual table; it owns no memory.
#pragma once

#include <cstddef>

#include "lib/app/Logger.h"
#include "platform/base/WinTypes.h"

// The Direct3D choices at the head of the record (32 bytes with its padding); the record's
// address is the block's address.
struct SBootBlock {
    DWORD AdapterID;
    DWORD DeviceType;    // 1 hardware, 2 reference, 3 software
    DWORD ScreenFormat;  // 0 window mode, else the full-screen D3DFORMAT
    DWORD TextureFormat; // D3DFORMAT of textures
    DWORD TextureFilter; // 0 point, 1 linear, 2..6 anisotropic x2..x32
    DWORD AntiAliasing;  // multisample setting ("fsaa")
    // Five one-byte switches follow 24 bytes of DWORDs, which makes 29 bytes; alignment to 4 adds
    // the 3 bytes of padding.
    BYTE HardwareTnL;
    BYTE VSync;
    BYTE PixelShader;
    BYTE VertexShader;
    BYTE MipMap;
};
// Fixes the size in memory only. The file stores the members singly through GetFileFields.
static_assert(sizeof(SBootBlock) == 32);

// Confirmation kinds of IsConfirmationEnabled.
constexpr DWORD CONFIRM_SKIP_UNREAD = 0;
// The value is a bit number in m_ConfirmationKinds, so changing it would attach a saved choice to
// another question.
constexpr DWORD CONFIRM_SAVE = 1;
constexpr DWORD CONFIRM_LOAD = 2;
constexpr DWORD CONFIRM_QUICK_SAVE = 3;
constexpr DWORD CONFIRM_QUICK_LOAD = 4;
constexpr DWORD CONFIRM_DELETE = 6;
constexpr DWORD CONFIRM_TITLE = 7;
constexpr DWORD CONFIRM_QUIT = 8;
constexpr DWORD CONFIRM_APPLY_SETTINGS = 9;
constexpr DWORD CONFIRM_CANCEL_SETTINGS = 10;
// This and the next value are answers, not stored kinds: they lie beyond the limit of 19 and own
// no bit.
constexpr DWORD CONFIRM_NEVER = 20;
constexpr DWORD CONFIRM_ALWAYS = 21;

// Entries of the per-character voice and colour tables (speaker categories).
constexpr DWORD SYSTEMINF_CHARACTER_COUNT = 12;
// Also the modulus of GetVolume and SetVolume. A change alters the file layout and calls for a
// matching kVolumes.
constexpr DWORD SYSTEMINF_VOLUME_COUNT = 5;
// 273 - 263 + 1 = 11; flag number n is stored at index n - 263.
constexpr DWORD SYSTEMINF_OPTION_FLAG_COUNT = 11; // option flags 263 to 273

// Setters treat a value out of range in one of several ways: some log and return false, some
// clamp, some ignore it, and some store whatever comes. Writes through the addresses from
// GetFileFields pass none of these checks, so readers such as GetFrameInterval keep a guard of
// their own.
class CSystemInf {
public:
    // A fresh record holds the defaults (the program's own copy is loaded or reset at start).
    CSystemInf() { SetDefaults(this); }

    // The constructor calls this for each default-constructed record, local copies included, so a
    // copy made that way holds defaults until CopyFrom replaces them.
    static void SetDefaults(CSystemInf* record);
    bool CopyFrom(const CSystemInf* source);

    // Boot block, window and frame rate.
    SBootBlock* GetBootSetting() { return &m_Boot; }
    // The overload above hands out a writable pointer, through which changes reach the record
    // without SetBootSetting.
    const SBootBlock* GetBootSetting() const { return &m_Boot; }
    // Copies the block in. The record's own block is refused as an error, so passing back the
    // pointer from GetBootSetting of the same record returns false; edit a copy or another
    // record's block instead.
    bool SetBootSetting(const SBootBlock* block) {
        if (block == nullptr || block == &m_Boot) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_Boot = *block;
        return true;
    }
    INT32 GetWindowX() const { return m_WindowX; }
    INT32 GetWindowY() const { return m_WindowY; }
    void SetWindowPos(INT32 x, INT32 y) {
        m_WindowX = x;
        m_WindowY = y;
    }
    bool IsWindowed() const { return m_Windowed != 0; }
    // Switches are written as exactly 0 or 1 here and in the similar setters, while their readers
    // take any nonzero byte as on.
    void SetWindowed(bool on) { m_Windowed = on ? 1 : 0; }
    BYTE GetCursorType() const { return m_CursorType; }
    // Types 0 to 5 are accepted; a refused one leaves the old type in place.
    bool SetCursorType(BYTE type) {
        if (type >= 6) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_CursorType = type;
        return true;
    }
    BYTE GetFrameRateIndex() const { return m_FrameRateIndex; }
    // Takes a DWORD so the check comes before the narrowing: 256 is refused, where a BYTE
    // parameter would have turned it into 0.
    bool SetFrameRateIndex(DWORD index) {
        if (index > 4) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_FrameRateIndex = static_cast<BYTE>(index);
        return true;
    }
    // Minimum frame time in ms: 15, 30, 60 fps or no limit; 1 for any larger choice.
    DWORD GetFrameInterval() const {
        // Whole milliseconds, rounded down: 1000 / 15 = 66, 1000 / 30 = 33, 1000 / 60 = 16. The
        // default index 2 gives 16.
        static constexpr DWORD kIntervals[] = {66, 33, 16, 1};
        // The setter lets index 4 through, one past the table, and a stored byte may be larger
        // still; both end up at 1.
        return m_FrameRateIndex < 4 ? kIntervals[m_FrameRateIndex] : 1;
    }

    // Effects and animation.
    DWORD GetScreenEffectFlags(bool force) const {
        // Bit 0 is the main switch for the other bits. Flags of 6 read as 0, or as 6 with force;
        // flags of 7 read as 7 either way.
        return (m_ScreenEffectFlags & 1) != 0 || force ? m_ScreenEffectFlags : 0;
    }
    // Replaces the whole word, bit 0 included. To switch effects off yet remember the details,
    // clear bit 0 and keep the others.
    void SetScreenEffectFlags(DWORD flags) { m_ScreenEffectFlags = flags; }
    // Same rule as for the screen effects, but with its own bit 0; neither word affects the other.
    DWORD GetHeavyEffectFlags(bool force) const {
        return (m_HeavyEffectFlags & 1) != 0 || force ? m_HeavyEffectFlags : 0;
    }
    void SetHeavyEffectFlags(DWORD flags) { m_HeavyEffectFlags = flags; }
    // True if either of kinds 0 and 1 is on, while the setter below changes both. Clearing just
    // one through SetEffectKindEnabled does not make this false.
    bool IsInterfaceAnimation() const { return (m_AnimationKinds & 3) != 0; }
    void SetInterfaceAnimation(bool on) {
        m_AnimationKinds = on ? m_AnimationKinds | 3 : m_AnimationKinds & ~3u;
    }
    // Follows the screen-effect switch of the program's record, not this one's.
    bool IsEffectKindEnabled(DWORD kind, bool force) const;
    // Changes one bit and keeps the rest: switching kind 2 off turns 0xFFFFFFFF into 0xFFFFFFFB.
    // Kinds from 4 up are refused.
    bool SetEffectKindEnabled(DWORD kind, bool on) {
        if (kind >= 4) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_AnimationKinds = on ? m_AnimationKinds | (1u << kind) : m_AnimationKinds & ~(1u << kind);
        return true;
    }

    // Confirmations: kind 20 is never asked, 21 always.
    bool IsConfirmationEnabled(DWORD kind) const {
        // Both special kinds are answered before the range check, which would otherwise log them
        // as errors; CONFIRM_ALWAYS would then wrongly come back as false.
        if (kind == CONFIRM_NEVER) {
            return false;
        }
        if (kind == CONFIRM_ALWAYS) {
            return true;
        }
        // Kinds 0 to 18 have a bit. Anything else unknown is logged and counts as not to be asked.
        if (kind >= 19) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        return (m_ConfirmationKinds & (1u << kind)) != 0;
    }
    // Unlike the reader, this refuses 20 and 21 too, as they have nothing to store.
    // DisableConfirmation sorts them out before calling.
    bool SetConfirmationEnabled(DWORD kind, bool on) {
        if (kind >= 19) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_ConfirmationKinds =
            on ? m_ConfirmationKinds | (1u << kind) : m_ConfirmationKinds & ~(1u << kind);
        return true;
    }

    // Sound: channel i modulo 5 (BGM, effects, voices, system sounds, BGM during a voice).
    DWORD GetVolume(DWORD i) const { return m_Volumes[i % SYSTEMINF_VOLUME_COUNT]; }
    // The signed parameter lets a value below zero become 0 instead of a huge unsigned number that
    // would clamp to 255. An index of 5 wraps round to channel 0.
    void SetVolume(DWORD i, INT32 v) {
        m_Volumes[i % SYSTEMINF_VOLUME_COUNT] = static_cast<DWORD>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // The n < 32 test comes first because shifting a 32-bit value by 32 or more is undefined in
    // C++.
    bool IsChannelEnabled(DWORD n) const { return n < 32 && (m_SoundSwitches & (1u << n)) != 0; }
    // A number from 32 up is ignored without a log entry. The volume is untouched, so a channel
    // switched on again has its former level.
    void SetChannelEnabled(DWORD n, bool on) {
        if (n < 32) {
            m_SoundSwitches = on ? m_SoundSwitches | (1u << n) : m_SoundSwitches & ~(1u << n);
        }
    }
    bool IsBgmEnabled() const { return IsChannelEnabled(0); }
    void SetBgmEnabled(bool on) { SetChannelEnabled(0, on); }
    bool IsSeEnabled() const { return IsChannelEnabled(1); }
    void SetSeEnabled(bool on) { SetChannelEnabled(1, on); }
    bool IsVoiceEnabled() const { return IsChannelEnabled(2); }
    void SetVoiceEnabled(bool on) { SetChannelEnabled(2, on); }
    bool IsSystemSeEnabled() const { return IsChannelEnabled(3); }
    void SetSystemSeEnabled(bool on) { SetChannelEnabled(3, on); }
    // Bit 4 shares the word with the channel switches but selects a behaviour: music gives way
    // while a voice plays.
    bool IsBgmFadeOnVoice() const { return IsChannelEnabled(4); }
    void SetBgmFadeOnVoice(bool on) { SetChannelEnabled(4, on); }
    // An index from 12 up gives 0, the same answer as a silent character.
    INT32 GetCharacterVoiceVolume(DWORD i) const {
        return i < SYSTEMINF_CHARACTER_COUNT ? m_CharacterVoiceVolumes[i] : 0;
    }
    // A volume above 255 is refused, not clamped as in SetVolume. A bad index returns false
    // without a log entry, a bad volume with one.
    bool SetCharacterVoiceVolume(DWORD i, DWORD v) {
        if (i >= SYSTEMINF_CHARACTER_COUNT) {
            return false;
        }
        if (v > 255) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_CharacterVoiceVolumes[i] = static_cast<INT16>(v);
        return true;
    }
    // Limited by the 32 bits of the word, not by the table of 12: indices 12 to 31 have a switch
    // but no volume.
    bool IsCharacterVoiceEnabled(DWORD i) const {
        return i < 32 && (m_CharacterVoiceSwitches & (1u << i)) != 0;
    }
    void SetCharacterVoiceEnabled(DWORD i, bool on) {
        if (i < 32) {
            m_CharacterVoiceSwitches =
                on ? m_CharacterVoiceSwitches | (1u << i) : m_CharacterVoiceSwitches & ~(1u << i);
        }
    }
    DWORD GetVoiceFadeTime() const { return m_VoiceFadeTime; }
    // Held between 500 and 5000 ms, so 0 does not switch the fade off but gives 500.
    void SetVoiceFadeTime(DWORD ms) { m_VoiceFadeTime = ms < 500 ? 500 : (ms > 5000 ? 5000 : ms); }
    bool IsWaitVoiceUntilFadeEnds() const { return m_WaitForFade != 0; }
    void SetWaitVoiceUntilFadeEnds(bool on) { m_WaitForFade = on ? 1 : 0; }
    bool GetSoundFlag121() const { return m_SoundFlag121 != 0; }
    void SetSoundFlag121(bool on) { m_SoundFlag121 = on ? 1 : 0; }
    bool GetSoundFlag255() const { return m_SoundFlag255 != 0; }
    void SetSoundFlag255(bool on) { m_SoundFlag255 = on ? 1 : 0; }
    BYTE GetVoiceStopMode() const { return m_VoiceStopMode; }
    // Stored without a range check; the caller chooses a valid mode.
    void SetVoiceStopMode(BYTE mode) { m_VoiceStopMode = mode; }

    // Text and message window.
    DWORD GetWindowOpacity() const { return m_WindowOpacity; }
    // Clamped before the cast to WORD; otherwise 65636 would be cut to 100.
    void SetWindowOpacity(DWORD opacity) {
        m_WindowOpacity = static_cast<WORD>(opacity > 255 ? 255 : opacity);
    }
    // The stored mode is kept for the dialog; text is always drawn in mode 6.
    BYTE GetTextAntialiasMode() const { return 6; }
    void SetTextAntialiasMode(BYTE mode) { m_TextRenderingMode = mode; }
    bool IsTextDecoration() const { return m_TextDecoration != 0; }
    void SetTextDecoration(bool on) { m_TextDecoration = on ? 1 : 0; }
    // GetCharacterColour does not consult this general switch, so code that wants coloured text
    // has to test both.
    bool IsCharacterTextColour() const { return m_CharacterTextColours != 0; }
    void SetCharacterTextColour(bool on) { m_CharacterTextColours = on ? 1 : 0; }
    bool IsSimpleTextWhenFast() const { return m_SimpleTextWhenFast != 0; }
    void SetSimpleTextWhenFast(bool on) { m_SimpleTextWhenFast = on ? 1 : 0; }
    bool IsChoiceCancelsSkip() const { return m_ChoiceEndsSkip != 0; }
    void SetChoiceCancelsSkip(bool on) { m_ChoiceEndsSkip = on ? 1 : 0; }
    bool IsChoiceCancelsAuto() const { return m_ChoiceEndsAuto != 0; }
    void SetChoiceCancelsAuto(bool on) { m_ChoiceEndsAuto = on ? 1 : 0; }
    bool IsClickCancelsSkip() const { return m_ClickEndsSkip != 0; }
    void SetClickCancelsSkip(bool on) { m_ClickEndsSkip = on ? 1 : 0; }
    bool IsClickCancelsAuto() const { return m_ClickEndsAuto != 0; }
    void SetClickCancelsAuto(bool on) { m_ClickEndsAuto = on ? 1 : 0; }
    bool IsSkipUnreadText() const { return m_SkipUnread != 0; }
    void SetSkipUnreadText(bool on) { m_SkipUnread = on ? 1 : 0; }
    DWORD GetTextSpeed() const { return m_TextSpeed; }
    // Neither the speed nor the two automatic waits below are limited here; GetAutoModeWait
    // computes with whatever is stored.
    void SetTextSpeed(DWORD speed) { m_TextSpeed = speed; }
    DWORD GetAutoWaitBase() const { return m_AutoWaitBase; }
    void SetAutoWaitBase(DWORD ms) { m_AutoWaitBase = ms; }
    DWORD GetAutoWaitPerChar() const { return m_AutoWaitPerChar; }
    void SetAutoWaitPerChar(DWORD ms) { m_AutoWaitPerChar = ms; }
    // Bits 24 to 31 of an entry are 0 while its colour is on, 0xFF while it is off.
    DWORD GetCharacterColour(DWORD i, bool raw) const {
        // 0xFFFFFFFF stands for no colour. It cannot be confused with a real one, whose top byte
        // is cleared before return: white comes back as 0x00FFFFFF.
        if (i >= SYSTEMINF_CHARACTER_COUNT) {
            return 0xFFFFFFFFu;
        }
        // raw reads the remembered RGB value even while the entry is off, for instance to show it
        // in a dialog.
        if (raw || IsCharacterColourEnabled(i)) {
            return m_CharacterColours[i] & 0x00FFFFFFu;
        }
        return 0xFFFFFFFFu;
    }
    // Keeps the top byte, so a new colour does not switch the entry on: 0xFF112233 set to 0x445566
    // becomes 0xFF445566.
    bool SetCharacterColour(DWORD i, DWORD rgb) {
        if (i >= SYSTEMINF_CHARACTER_COUNT) {
            return false;
        }
        m_CharacterColours[i] = (m_CharacterColours[i] & 0xFF000000u) | (rgb & 0x00FFFFFFu);
        return true;
    }
    // The counterpart of SetCharacterColour: only the top byte changes, and the RGB value survives
    // being switched off and on.
    bool EnableCharacterColour(DWORD i, bool on) {
        if (i >= SYSTEMINF_CHARACTER_COUNT) {
            return false;
        }
        m_CharacterColours[i] = (m_CharacterColours[i] & 0x00FFFFFFu) | (on ? 0 : 0xFF000000u);
        return true;
    }
    // An index out of range counts as off, which is why GetCharacterColour has to reject it before
    // honouring raw.
    bool IsCharacterColourEnabled(DWORD i) const {
        return i < SYSTEMINF_CHARACTER_COUNT && (m_CharacterColours[i] & 0xFF000000u) == 0;
    }

    // Mouse.
    bool IsWheelOpensBacklog() const { return m_WheelOpensBacklog != 0; }
    void SetWheelOpensBacklog(bool on) { m_WheelOpensBacklog = on ? 1 : 0; }
    bool IsWheelClosesBacklog() const { return m_WheelClosesBacklog != 0; }
    void SetWheelClosesBacklog(bool on) { m_WheelClosesBacklog = on ? 1 : 0; }
    bool IsWheelAdvancesText() const { return m_WheelAdvancesText != 0; }
    void SetWheelAdvancesText(bool on) { m_WheelAdvancesText = on ? 1 : 0; }
    bool IsCursorToDefaultButton() const { return m_CursorToDefaultButton != 0; }
    void SetCursorToDefaultButton(bool on) { m_CursorToDefaultButton = on ? 1 : 0; }
    bool IsCancelAutoMoveOnMouse() const { return m_CancelAutoMoveOnMouse != 0; }
    void SetCancelAutoMoveOnMouse(bool on) { m_CancelAutoMoveOnMouse = on ? 1 : 0; }
    DWORD GetCursorMoveTime() const { return m_CursorMoveTime; }
    // Held between 1 and 30000 ms, which fits the WORD field; 0 becomes 1.
    void SetCursorMoveTime(DWORD ms) {
        m_CursorMoveTime = static_cast<WORD>(ms < 1 ? 1 : (ms > 30000 ? 30000 : ms));
    }
    // Switch and delay share m_CursorHide: bit 24 is the switch, the lower bits the delay. 5000 ms
    // with hiding on is stored as 0x01001388.
    bool IsCursorAutoHide() const { return (m_CursorHide & kCursorAutoHideBit) != 0; }
    void SetCursorAutoHide(bool on) {
        m_CursorHide = on ? m_CursorHide | kCursorAutoHideBit : m_CursorHide & ~kCursorAutoHideBit;
    }
    bool SetCursorHideDelay(DWORD ms) {
        // The upper limit of 10000 keeps the delay well below bit 24, so it cannot disturb the
        // switch.
        ms = ms < 1000 ? 1000 : (ms > 10000 ? 10000 : ms);
        m_CursorHide = (m_CursorHide & kCursorAutoHideBit) | ms;
        // The value is clamped rather than refused, so there is no failure to report.
        return true;
    }
    // 0xFFFFFFFF while automatic hiding is off, unless forced.
    DWORD GetCursorHideDelay(bool force) const {
        // As a delay, 0xFFFFFFFF is the largest DWORD. With force, the stored delay is returned
        // even while hiding is off, as a dialog needs it.
        if (!IsCursorAutoHide() && !force) {
            return 0xFFFFFFFFu;
        }
        return m_CursorHide & ~kCursorAutoHideBit;
    }
    BYTE GetRightClickAction() const { return m_RightClickAction; }
    BYTE GetMiddleClickAction() const { return m_MiddleClickAction; }
    // Both click setters accept 0 or 1 and share SetClickAction, so a further action needs a
    // change only in its limit.
    bool SetRightClickAction(DWORD action) { return SetClickAction(&m_RightClickAction, action); }
    bool SetMiddleClickAction(DWORD action) { return SetClickAction(&m_MiddleClickAction, action); }
    bool IsAutoSelectDefault() const { return true; }
    DWORD GetWheelStep() const { return 1; }

    // Game controllers: pad type 0 none, 1 DirectInput, 2 XInput.
    BYTE GetPadType() const { return m_PadType; }
    // Not checked: IsPadVibrationOn treats any type other than 1 and 2 as having no vibration.
    void SetPadType(BYTE type) { m_PadType = type; }
    bool IsVibrateOnFocus() const { return m_VibrateOnFocus != 0; }
    void SetVibrateOnFocus(bool on) { m_VibrateOnFocus = on ? 1 : 0; }
    bool IsDiAcceptSlider() const { return m_AcceptSlider != 0; }
    void SetDiAcceptSlider(bool on) { m_AcceptSlider = on ? 1 : 0; }
    bool IsXiVibration() const { return m_XiVibration != 0; }
    void SetXiVibration(bool on) { m_XiVibration = on ? 1 : 0; }
    DWORD GetDiVibrationDevice() const { return m_DiVibrationDevice; }
    // 0 means no device and 1 to 16 select one; larger numbers become 16.
    void SetDiVibrationDevice(DWORD device) {
        m_DiVibrationDevice = static_cast<BYTE>(device > 16 ? 16 : device);
    }
    DWORD GetDiHighFreqEffect() const { return m_HighFreqEffect; }
    // Effects 0 to 2 are stored; any other number leaves the previous effect, without a log entry
    // or a return value to tell.
    void SetDiHighFreqEffect(DWORD effect) {
        if (effect < 3) {
            m_HighFreqEffect = static_cast<BYTE>(effect);
        }
    }
    DWORD GetDiLowFreqEffect() const { return m_LowFreqEffect; }
    void SetDiLowFreqEffect(DWORD effect) {
        if (effect < 3) {
            m_LowFreqEffect = static_cast<BYTE>(effect);
        }
    }
    DWORD GetDiHighFreqStrength() const { return m_HighFreqStrength; }
    // Strengths are percentages and stop at 100, so 150 is stored as 100.
    void SetDiHighFreqStrength(DWORD v) { m_HighFreqStrength = Percent(v); }
    DWORD GetDiLowFreqStrength() const { return m_LowFreqStrength; }
    void SetDiLowFreqStrength(DWORD v) { m_LowFreqStrength = Percent(v); }
    DWORD GetXiVibrationStrength() const { return m_XiStrength; }
    void SetXiVibrationStrength(DWORD v) { m_XiStrength = Percent(v); }
    // Each pad type has its own condition: DirectInput needs a device number from 1 to 16, XInput
    // its switch. Strengths, effects and m_VibrateOnFocus are not looked at, so true does not
    // promise a noticeable vibration.
    bool IsPadVibrationOn() const {
        if (m_PadType == 1) {
            return m_DiVibrationDevice >= 1 && m_DiVibrationDevice <= 16;
        }
        return m_PadType == 2 && m_XiVibration != 0;
    }

    // Start-up, screens and the remaining options.
    bool IsShowBootDialog() const { return m_ShowBootDialog != 0; }
    void SetShowBootDialog(bool on) { m_ShowBootDialog = on ? 1 : 0; }
    bool IsSaveCommentInput() const { return m_SaveCommentInput != 0; }
    void SetSaveCommentInput(bool on) { m_SaveCommentInput = on ? 1 : 0; }
    bool IsStopWhenInactive() const { return m_StopWhenInactive != 0; }
    void SetStopWhenInactive(bool on) { m_StopWhenInactive = on ? 1 : 0; }
    bool GetOthersFlag256() const { return m_OthersFlag256 != 0; }
    void SetOthersFlag256(bool on) { m_OthersFlag256 = on ? 1 : 0; }
    bool GetOthersFlag259() const { return m_OthersFlag259 != 0; }
    void SetOthersFlag259(bool on) { m_OthersFlag259 = on ? 1 : 0; }
    bool GetOthersFlag260() const { return m_OthersFlag260 != 0; }
    void SetOthersFlag260(bool on) { m_OthersFlag260 = on ? 1 : 0; }
    bool GetSystemTrayFlag() const { return m_SystemTrayFlag != 0; }
    void SetSystemTrayFlag(bool on) { m_SystemTrayFlag = on ? 1 : 0; }
    bool GetOptionFlag262() const { return m_OptionFlag262 != 0; }
    void SetOptionFlag262(bool on) { m_OptionFlag262 = on ? 1 : 0; }
    // Keep-display-on and deny-suspend come from the defaults or the file; their setters serve
    // the start-up and window tests.
    bool IsKeepDisplayOn() const { return m_KeepDisplayOn != 0; }
    void SetKeepDisplayOn(bool on) { m_KeepDisplayOn = on ? 1 : 0; }
    bool GetOptionFlag242() const { return m_DenySuspend != 0; }
    void SetOptionFlag242(bool on) { m_DenySuspend = on ? 1 : 0; }
    void SetOptionFlag239(bool on) { m_AutoSelectDefault = on ? 1 : 0; }
    void SetOptionFlag243(bool on) { m_OptionFlag243 = on ? 1 : 0; }
    bool GetOptionFlag243() const { return false; }
    // -1 is the default here and for the last save slot, which is why both are signed; test for it
    // before using either as an index.
    INT32 GetLastSettingsPage() const { return m_LastSettingsPage; }
    void SetLastSettingsPage(INT32 page) { m_LastSettingsPage = page; }
    DWORD GetSaveScreenPage() const { return m_SaveScreenPage; }
    void SetSaveScreenPage(DWORD page) { m_SaveScreenPage = page; }
    INT32 GetLastSaveSlot() const { return m_LastSaveSlot; }
    void SetLastSaveSlot(INT32 slot) { m_LastSaveSlot = slot; }
    void SetSaveScreenValue208(DWORD value) { m_SaveScreenValue208 = value; }
    BYTE GetOthersChoice218() const { return m_OthersChoice218; }
    void SetOthersChoice218(BYTE choice) { m_OthersChoice218 = choice; }
    BYTE GetOthersChoice258() const { return m_OthersChoice258; }
    // Choices 0 to 3 are accepted. The neighbouring SetOthersChoice218 stores any byte.
    bool SetOthersChoice258(BYTE choice) {
        if (choice >= 4) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        m_OthersChoice258 = choice;
        return true;
    }
    BYTE GetOptionBits196() const { return m_OptionBits196; }
    // Replaces all bits at once, whereas the setter for 197 changes just those in its mask.
    void SetOptionBits196(BYTE bits) { m_OptionBits196 = bits; }
    BYTE GetOptionBits197() const { return m_OptionBits197; }
    // From the default 1, mask 6 switched on gives 7; mask 1 switched off then gives 6. ~mask is
    // computed as an int, and the cast brings the result back to a byte.
    void ChangeOptionBits197(BYTE mask, bool on) {
        m_OptionBits197 = static_cast<BYTE>(on ? m_OptionBits197 | mask : m_OptionBits197 & ~mask);
    }
    // Option flags 263 to 273: the first six store 0 or 1, the rest the byte unchanged.
    bool GetOptionFlag(DWORD number) const {
        // Both limits are tested before the subtraction, so a number such as 262 cannot turn into
        // a huge unsigned index.
        return number >= 263 && number <= 273 && m_OptionFlags[number - 263] != 0;
    }
    void SetOptionFlag(DWORD number, BYTE value) {
        if (number >= 263 && number <= 273) {
            // A value of 5 is stored as 1 for number 268 but as 5 for number 269. Numbers outside
            // the range are ignored.
            m_OptionFlags[number - 263] = number <= 268 ? (value != 0 ? 1 : 0) : value;
        }
    }
    bool GetOptionFlag263() const { return GetOptionFlag(263); }
    bool GetOptionFlag264() const { return GetOptionFlag(264); }
    bool GetOptionFlag265() const { return GetOptionFlag(265); }
    bool GetOptionFlag266() const { return GetOptionFlag(266); }
    bool GetOptionFlag267() const { return GetOptionFlag(267); }
    bool GetOptionFlag268() const { return GetOptionFlag(268); }
    bool GetOptionFlag269() const { return GetOptionFlag(269); }
    bool GetOptionFlag270() const { return GetOptionFlag(270); }
    bool GetOptionFlag271() const { return GetOptionFlag(271); }
    bool GetOptionFlag272() const { return GetOptionFlag(272); }
    bool GetOptionFlag273() const { return GetOptionFlag(273); }
    // The setters up to 268 take a bool, those from 269 on a BYTE. All eleven getters return a
    // bool, so a stored 5 reads back merely as true.
    void SetOptionFlag263(bool on) { SetOptionFlag(263, on ? 1 : 0); }
    void SetOptionFlag264(bool on) { SetOptionFlag(264, on ? 1 : 0); }
    void SetOptionFlag265(bool on) { SetOptionFlag(265, on ? 1 : 0); }
    void SetOptionFlag266(bool on) { SetOptionFlag(266, on ? 1 : 0); }
    void SetOptionFlag267(bool on) { SetOptionFlag(267, on ? 1 : 0); }
    void SetOptionFlag268(bool on) { SetOptionFlag(268, on ? 1 : 0); }
    void SetOptionFlag269(BYTE value) { SetOptionFlag(269, value); }
    void SetOptionFlag270(BYTE value) { SetOptionFlag(270, value); }
    void SetOptionFlag271(BYTE value) { SetOptionFlag(271, value); }
    void SetOptionFlag272(BYTE value) { SetOptionFlag(272, value); }
    void SetOptionFlag273(BYTE value) { SetOptionFlag(273, value); }
    BYTE GetOptionValue274() const { return m_OptionValue274; }
    void SetOptionValue274(DWORD value) {
        // Anything from 3 up falls back to 0 rather than to the nearest valid value, unlike the
        // clamping setters.
        m_OptionValue274 = static_cast<BYTE>(value < 3 ? value : 0);
    }

    // The settings file's fields in file order: address and width of each.
    struct SField {
        // Points into the record that GetFileFields was called on; the entry owns nothing.
        void* address;
        // A multiple of elementSize; size / elementSize gives the number of elements, 1 for a
        // single field.
        DWORD size;        // bytes in the file
        DWORD elementSize; // 1, 2 or 4: each element is stored little-endian
    };
    // 88 named fields and the 11 option flags listed singly. GetFileFields takes an array of
    // exactly this length, so a new field there needs this number raised as well.
    static constexpr DWORD kFileFieldCount = 99;
    // The sum of all the sizes from GetFileFields. It is less than the size of the record, because
    // padding is not stored.
    static constexpr DWORD kFileFieldBytes = 262;
    void GetFileFields(SField (&fields)[kFileFieldCount]);

private:
    // Bit 24 of m_CursorHide, far above the largest delay that SetCursorHideDelay can store.
    static constexpr DWORD kCursorAutoHideBit = 0x01000000u;

    // Clamps before narrowing, so 256 becomes 100 and not 0.
    static BYTE Percent(DWORD v) { return static_cast<BYTE>(v > 100 ? 100 : v); }
    // field is one of the two action members of this record. A refused action leaves it unchanged.
    static bool SetClickAction(BYTE* field, DWORD action) {
        if (action >= 2) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
        *field = static_cast<BYTE>(action);
        return true;
    }

    // Has to stay the first member, or the record's address would no longer be that of the boot
    // block.
    SBootBlock m_Boot;
    INT32 m_WindowX;
    INT32 m_WindowY;
    BYTE m_CursorType;
    BYTE m_Windowed;
    BYTE m_FrameRateIndex;
    WORD m_WindowOpacity;
    DWORD m_ScreenEffectFlags;
    DWORD m_HeavyEffectFlags;
    // Bits 0 to 3 are the effect kinds; 0 and 1 together form the interface animation.
    DWORD m_AnimationKinds;
    // Bit n set means that confirmation n is still asked.
    DWORD m_ConfirmationKinds;
    DWORD m_SoundSwitches;
    DWORD m_Volumes[SYSTEMINF_VOLUME_COUNT];
    DWORD m_CharacterVoiceSwitches;
    // 0 to 255 through the setter. The 16-bit width is also the element width in the file.
    INT16 m_CharacterVoiceVolumes[SYSTEMINF_CHARACTER_COUNT];
    DWORD m_VoiceFadeTime;
    BYTE m_WaitForFade;
    BYTE m_SoundFlag121;
    DWORD m_TextSpeed;
    DWORD m_AutoWaitBase;
    DWORD m_AutoWaitPerChar;
    BYTE m_TextRenderingMode;
    BYTE m_TextDecoration;
    BYTE m_CharacterTextColours;
    BYTE m_SimpleTextWhenFast;
    BYTE m_ChoiceEndsSkip;
    BYTE m_ChoiceEndsAuto;
    BYTE m_ClickEndsSkip;
    BYTE m_ClickEndsAuto;
    BYTE m_SkipUnread;
    // RGB in the lower 24 bits and the on or off mark in the top byte, where 0 means on.
    DWORD m_CharacterColours[SYSTEMINF_CHARACTER_COUNT];
    // Members may be moved within the record without touching the file, whose order is set by
    // GetFileFields.
    BYTE m_OptionBits196;
    BYTE m_OptionBits197;
    INT32 m_LastSettingsPage;
    DWORD m_SaveScreenPage;
    DWORD m_SaveScreenValue208;
    INT32 m_LastSaveSlot;
    BYTE m_SaveCommentInput;
    BYTE m_SpareByte1;
    BYTE m_OthersChoice218;
    BYTE m_SpareByte2;
    DWORD m_SpareWord;
    BYTE m_SpareByte3;
    BYTE m_WheelOpensBacklog;
    BYTE m_WheelClosesBacklog;
    BYTE m_WheelAdvancesText;
    BYTE m_CursorToDefaultButton;
    BYTE m_CancelAutoMoveOnMouse;
    WORD m_CursorMoveTime;
    // Delay and switch in one value; go through the accessors, since a plain assignment of
    // milliseconds would switch hiding off.
    DWORD m_CursorHide;
    BYTE m_RightClickAction;
    BYTE m_MiddleClickAction;
    BYTE m_StopWhenInactive;
    BYTE m_AutoSelectDefault;
    BYTE m_SpareByte4;
    BYTE m_KeepDisplayOn;
    BYTE m_DenySuspend;
    BYTE m_OptionFlag243;
    BYTE m_PadType;
    BYTE m_VibrateOnFocus;
    BYTE m_AcceptSlider;
    BYTE m_DiVibrationDevice;
    BYTE m_HighFreqEffect;
    BYTE m_HighFreqStrength;
    BYTE m_LowFreqEffect;
    BYTE m_LowFreqStrength;
    BYTE m_XiVibration;
    BYTE m_XiStrength;
    BYTE m_ShowBootDialog;
    BYTE m_SoundFlag255;
    BYTE m_OthersFlag256;
    BYTE m_VoiceStopMode;
    BYTE m_OthersChoice258;
    BYTE m_OthersFlag259;
    BYTE m_OthersFlag260;
    BYTE m_SystemTrayFlag;
    BYTE m_OptionFlag262;
    // Index 0 is flag 263. Indices 0 to 5 are written as 0 or 1, indices 6 to 10 keep the full
    // byte.
    BYTE m_OptionFlags[SYSTEMINF_OPTION_FLAG_COUNT];
    BYTE m_OptionValue274;
};

// Filled with defaults by its constructor. Global objects in other source files must not count on
// that having happened when their own constructors run.
extern CSystemInf g_SystemInf;

// Clears kind in g_SystemInf when the player ticked "do not ask again"; false for a kind
// outside the table (20 and 21 pass at once).
bool DisableConfirmation(DWORD kind, bool doNotAskAgain);
// The auto-mode page wait in ms for a page of characters, in 32-bit unsigned arithmetic.
DWORD GetAutoModeWait(DWORD characters);
// array[index - 1]; 0 for index 0 or a null array.
DWORD GetOneBasedEntry(DWORD index, const DWORD* array);

// The settings dialog runs over the game: the settings file is not saved meanwhile.
void EnterConfigMode();
// Pair this with EnterConfigMode on every way out of the dialog, or IsConfigMode goes on returning
// true.
void LeaveConfigMode();
bool IsConfigMode();

// Bytes kept for other parts of the program; nothing reads or writes them further.
void SetMainWindowFlag(BYTE value);
void SetAdvPartGlobalFlag(BYTE value);
DWORD GetSystemInfSpareValue();
