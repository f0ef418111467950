/*
 * Fills the settings record with its defaults, copies it, and describes its fields to whatever
 * code reads or writes the settings file. Defaults are laid down in two steps, a zeroing of the
 * whole record and then the values that are not zero. The file layout comes from a table of
 * addresses into a live record, so its order is independent of the member order. The free
 * functions work on the shared g_SystemInf or on small flags private to this file, none of which
 * is locked.
 */
#include "common/savecontrol/SystemInf.h"

#include <cstring>
#include <type_traits>

#include "common/gameres/GameTables.h"

// The constructor runs during static initialisation and calls SetDefaults, so GetSpeakerColor has
// to be usable that early.
CSystemInf g_SystemInf;

namespace {

// SetDefaults clears the record with memset and CopyFrom assigns it as a whole; a member such as a
// string or a virtual function would break both, and this stops the build first.
static_assert(std::is_trivially_copyable_v<CSystemInf>);

bool s_ConfigMode = false;
BYTE s_MainWindowFlag = 0;
BYTE s_AdvPartGlobalFlag = 0;

// Speaker categories 0 to 2 (other men, unclassified, Haldor) start without a colour.
constexpr DWORD kFirstColouredCharacter = 3;

} // namespace

// Static with a pointer, so it can reset an existing record as well as serve the constructor. A
// null record is logged and nothing is written.
void CSystemInf::SetDefaults(CSystemInf* record) {
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // Has to come first: fields not named below get their default of 0 here, and padding bytes are
    // cleared too. A new field therefore starts at 0 unless a line is added for it.
    std::memset(static_cast<void*>(record), 0, sizeof(*record));
    SBootBlock& boot = record->m_Boot;
    boot.DeviceType = 1;
    boot.TextureFormat = 21;
    boot.TextureFilter = 1;
    boot.HardwareTnL = 1;
    boot.PixelShader = 1;
    boot.VertexShader = 1;
    // Agrees with ScreenFormat, which the memset left at 0 for window mode.
    record->m_Windowed = 1;
    record->m_FrameRateIndex = 2;
    record->m_WindowOpacity = 200;
    record->m_ScreenEffectFlags = 1;
    record->m_HeavyEffectFlags = 1;
    // All bits are set, including those above the four effect kinds and the nineteen confirmation
    // kinds that the accessors accept.
    record->m_AnimationKinds = 0xFFFFFFFFu;
    record->m_ConfirmationKinds = 0xFFFFFFFFu;
    // Bits 0 to 4: music, effects, voices, system sounds, and the lowering of music during a
    // voice.
    record->m_SoundSwitches = 0x1F;
    // On the 0 to 255 scale of SetVolume, in channel order: 102 is 40 percent, 153 is 60 and 76
    // about 30.
    static constexpr DWORD kVolumes[SYSTEMINF_VOLUME_COUNT] = {102, 153, 153, 76, 153};
    std::memcpy(record->m_Volumes, kVolumes, sizeof(kVolumes));
    record->m_CharacterVoiceSwitches = 0xFFFFFFFFu;
    for (INT16& volume : record->m_CharacterVoiceVolumes) {
        volume = 255;
    }
    record->m_VoiceFadeTime = 1000;
    record->m_SoundFlag121 = 1;
    record->m_TextSpeed = 20;
    record->m_AutoWaitBase = 2000;
    record->m_AutoWaitPerChar = 80;
    record->m_TextRenderingMode = 6;
    record->m_TextDecoration = 1;
    record->m_CharacterTextColours = 1;
    record->m_ChoiceEndsSkip = 1;
    record->m_ChoiceEndsAuto = 1;
    record->m_ClickEndsSkip = 1;
    record->m_ClickEndsAuto = 1;
    std::memset(record->m_CharacterColours, 0xFF, sizeof(record->m_CharacterColours));
    for (DWORD i = 0; i < SYSTEMINF_CHARACTER_COUNT; ++i) {
        const DWORD rgb = GetSpeakerColor(i) & 0x00FFFFFFu;
        // A top byte of 0xFF marks a colour as off while keeping its RGB value, so switching entry
        // 0 on later brings back the table's colour. Entries 3 to 11 get a top byte of 0, which
        // means on.
        record->m_CharacterColours[i] = i < kFirstColouredCharacter ? rgb | 0xFF000000u : rgb;
    }
    record->m_OptionBits196 = 7;
    record->m_OptionBits197 = 1;
    record->m_LastSettingsPage = -1;
    record->m_LastSaveSlot = -1;
    record->m_SaveCommentInput = 1;
    record->m_SpareByte1 = 1;
    record->m_SpareWord = 500;
    record->m_SpareByte3 = 1;
    record->m_WheelOpensBacklog = 1;
    record->m_WheelClosesBacklog = 1;
    record->m_WheelAdvancesText = 1;
    record->m_CursorMoveTime = 300;
    // The delay alone, without kCursorAutoHideBit: automatic hiding starts off, with 5000 ms ready
    // for when it is switched on.
    record->m_CursorHide = 5000;
    record->m_MiddleClickAction = 1;
    record->m_StopWhenInactive = 1;
    record->m_VibrateOnFocus = 1;
    record->m_HighFreqEffect = 1;
    record->m_HighFreqStrength = 100;
    record->m_LowFreqEffect = 2;
    record->m_LowFreqStrength = 100;
    record->m_XiStrength = 100;
    record->m_ShowBootDialog = 1;
    record->m_SoundFlag255 = 1;
    record->m_OthersFlag259 = 1;
    record->m_SystemTrayFlag = 1;
    static constexpr BYTE kOptionFlags[SYSTEMINF_OPTION_FLAG_COUNT] = {1, 0, 0, 1, 1, 1,
                                                                       0, 1, 1, 1, 0};
    std::memcpy(record->m_OptionFlags, kOptionFlags, sizeof(kOptionFlags));
}

// Replaces the whole record, boot block and window position included. A null source returns false
// and leaves this record as it was.
bool CSystemInf::CopyFrom(const CSystemInf* source) {
    if (source == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    *this = *source;
    return true;
}

// Two records take part: the kind's bit comes from this one, the main switch from g_SystemInf. For
// an edited copy, the answer thus mixes the copy's kinds with the switch now in force.
bool CSystemInf::IsEffectKindEnabled(DWORD kind, bool force) const {
    if (kind >= 4) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // force overrides the main switch only; a kind whose own bit is clear still gives false.
    if ((g_SystemInf.m_ScreenEffectFlags & 1) == 0 && !force) {
        return false;
    }
    return (m_AnimationKinds & (1u << kind)) != 0;
}

// Lists the fields in file order. The addresses point into this record, so they can be used to
// read or to fill it and stay valid only as long as it lives. Reordering the lines changes the
// file layout.
void CSystemInf::GetFileFields(SField (&fields)[kFileFieldCount]) {
    DWORD n = 0;
    // n is not compared with the array's length, so the entries added below must number exactly
    // kFileFieldCount.
    const auto add = [&fields, &n](void* address, DWORD size, DWORD elementSize) {
        fields[n++] = SField{address, size, elementSize};
    };
    const auto one = [&add](auto& field) { add(&field, sizeof(field), sizeof(field)); };
    // Keeps the element width apart from the total: m_Volumes gives 20 bytes in elements of 4,
    // m_CharacterVoiceVolumes 24 bytes in elements of 2.
    const auto array = [&add](auto& field) { add(&field, sizeof(field), sizeof(field[0])); };
    // The boot block goes in member by member, which leaves out its padding: 29 bytes in the file
    // against 32 in memory.
    one(m_Boot.AdapterID);
    one(m_Boot.DeviceType);
    one(m_Boot.ScreenFormat);
    one(m_Boot.TextureFormat);
    one(m_Boot.TextureFilter);
    one(m_Boot.AntiAliasing);
    one(m_Boot.HardwareTnL);
    one(m_Boot.VSync);
    one(m_Boot.PixelShader);
    one(m_Boot.VertexShader);
    one(m_Boot.MipMap);
    one(m_WindowX);
    one(m_WindowY);
    one(m_CursorType);
    one(m_Windowed);
    one(m_FrameRateIndex);
    one(m_WindowOpacity);
    one(m_ScreenEffectFlags);
    one(m_HeavyEffectFlags);
    one(m_AnimationKinds);
    one(m_ConfirmationKinds);
    // The option bits stand earlier in the file than in the record.
    one(m_OptionBits196);
    one(m_OptionBits197);
    one(m_SoundSwitches);
    array(m_Volumes);
    one(m_CharacterVoiceSwitches);
    array(m_CharacterVoiceVolumes);
    one(m_VoiceFadeTime);
    one(m_WaitForFade);
    one(m_SoundFlag121);
    // These four bytes also change places: the file has them before the text speed and automatic
    // waits, the record after.
    one(m_TextRenderingMode);
    one(m_TextDecoration);
    one(m_CharacterTextColours);
    one(m_SimpleTextWhenFast);
    one(m_TextSpeed);
    one(m_AutoWaitBase);
    one(m_AutoWaitPerChar);
    one(m_ChoiceEndsSkip);
    one(m_ChoiceEndsAuto);
    one(m_ClickEndsSkip);
    one(m_ClickEndsAuto);
    one(m_SkipUnread);
    array(m_CharacterColours);
    one(m_LastSettingsPage);
    one(m_SaveScreenPage);
    one(m_SaveScreenValue208);
    one(m_LastSaveSlot);
    one(m_SaveCommentInput);
    one(m_SpareByte1);
    one(m_OthersChoice218);
    one(m_SpareByte2);
    one(m_SpareWord);
    one(m_SpareByte3);
    one(m_WheelOpensBacklog);
    one(m_WheelClosesBacklog);
    one(m_WheelAdvancesText);
    one(m_CursorToDefaultButton);
    one(m_CancelAutoMoveOnMouse);
    one(m_CursorMoveTime);
    one(m_CursorHide);
    one(m_RightClickAction);
    one(m_MiddleClickAction);
    one(m_StopWhenInactive);
    one(m_AutoSelectDefault);
    one(m_SpareByte4);
    one(m_KeepDisplayOn);
    one(m_DenySuspend);
    one(m_OptionFlag243);
    one(m_PadType);
    one(m_VibrateOnFocus);
    one(m_AcceptSlider);
    one(m_DiVibrationDevice);
    one(m_HighFreqEffect);
    one(m_HighFreqStrength);
    one(m_LowFreqEffect);
    one(m_LowFreqStrength);
    one(m_XiVibration);
    one(m_XiStrength);
    one(m_ShowBootDialog);
    one(m_SoundFlag255);
    one(m_OthersFlag256);
    one(m_VoiceStopMode);
    one(m_OthersChoice258);
    one(m_OthersFlag259);
    one(m_OthersFlag260);
    one(m_SystemTrayFlag);
    one(m_OptionFlag262);
    // One entry for each flag, not one array entry. The bytes would be the same, but the field
    // count would fall from 99 to 89.
    for (BYTE& flag : m_OptionFlags) {
        one(flag);
    }
    one(m_OptionValue274);
}

bool DisableConfirmation(DWORD kind, bool doNotAskAgain) {
    // Must precede the range check, since 20 and 21 lie above it and have no bit to clear.
    if (kind == CONFIRM_NEVER || kind == CONFIRM_ALWAYS) {
        return true;
    }
    if (kind >= 19) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    if (doNotAskAgain && g_SystemInf.IsConfirmationEnabled(kind)) {
        g_SystemInf.SetConfirmationEnabled(kind, false);
    }
    // True means the kind was acceptable, not that a bit changed.
    return true;
}

// With the defaults, 25 characters give 2000 + 25 * 80 = 4000 ms; 0 characters give the base
// alone.
DWORD GetAutoModeWait(DWORD characters) {
    return g_SystemInf.GetAutoWaitBase() + characters * g_SystemInf.GetAutoWaitPerChar();
}

// Index 1 reads array[0]. The length is unknown here, so the caller must keep index within it.
DWORD GetOneBasedEntry(DWORD index, const DWORD* array) {
    return index == 0 || array == nullptr ? 0 : array[index - 1];
}

// A plain flag, not a counter: after two calls, a single LeaveConfigMode ends the mode.
void EnterConfigMode() {
    s_ConfigMode = true;
}

void LeaveConfigMode() {
    s_ConfigMode = false;
}

bool IsConfigMode() {
    return s_ConfigMode;
}

void SetMainWindowFlag(BYTE value) {
    s_MainWindowFlag = value;
}

void SetAdvPartGlobalFlag(BYTE value) {
    s_AdvPartGlobalFlag = value;
}

DWORD GetSystemInfSpareValue() {
    return 0;
}
