/*
 * Brings the DirectSound device up and down, and supplies the callbacks through which the sound
 * manager learns the volume, the on/off state and the data file of four sound kinds.
 * InitSoundSystem opens the device, keeps the primary buffer in a global and sets g_SoundEnabled,
 * which the manager consults ahead of a kind's own switch. The table kSoundKinds ties a kind to
 * its state callback and its open callback, and the two registration functions hand that table to
 * a manager. The state callbacks share one settings object, g_SystemInf.
 */
#include <iterator>
#include <string>

#include "common/AppFolders.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"
#include "platform/sound/MmSystem.h"

// Owned here: created by StartDevice, released and set back to null by ShutdownSoundSystem.
IDirectSoundBuffer* g_PrimaryBuffer = nullptr;
CPavaneAudioPlayer g_SilentPlayer;

namespace {

constexpr const WCHAR* kFailureReasons[] = {
    u"",
    u"DirectSound の初期化に失敗しました",
    u"ＤＳプライマリーの作成に失敗しました",
    u"ＷＡＶＥデバイスがありません",
};
// The values index kFailureReasons, so a new reason needs its text at the same position; 0 is
// StartDevice's success.
enum : DWORD { REASON_DIRECTSOUND = 1, REASON_PRIMARY = 2, REASON_NO_DEVICE = 3 };

// The silent sound loops for the whole run; its failures leave sound on.
void StartSilentSound() {
    const std::u16string path = std::u16string(g_DataFolder) + u"silent.bin";
    HRESULT hr = g_SilentPlayer.OpenFile(path.c_str(), 1);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogPrintf(SRCLOC, LogLevelInfo, u"無音を開くことが出来ません。\n");
        return;
    }
    hr = g_SilentPlayer.Play(true);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogPrintf(SRCLOC, LogLevelInfo, u"無音を再生できません。\n");
    }
}

// Returns 0 or the REASON_ value of the first step that failed. The order matters: DirectSound
// must be up before a buffer can be created.
DWORD StartDevice(HWND window) {
    const UINT devices = waveOutGetNumDevs();
    LogPrintf(SRCLOC, LogLevelInfo, u"Wave out devices : num=%u", devices);
    if (devices == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return REASON_NO_DEVICE;
    }
    if (!CDS2::Initialize(window)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return REASON_DIRECTSOUND;
    }
    g_DsBufferList.ReleaseAll();
    if (!CDS2::CreateSoundBuffer(&g_PrimaryBuffer, 0, nullptr, DSBCAPS_PRIMARYBUFFER)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return REASON_PRIMARY;
    }
    return 0;
}

} // namespace

bool InitSoundSystem(HWND window) {
    // A failure only turns g_SoundEnabled off and informs the player; the caller still gets true,
    // so start-up must not take the result as proof of sound.
    const DWORD reason = StartDevice(window);
    if (reason != 0) {
        g_SoundEnabled = false;
        LogPrintf(SRCLOC, LogLevelError, u"下記の理由により音の再生を行いません。\n%s",
                  kFailureReasons[reason]);
        MsgBox(g_hMainWnd, MB_ICONINFORMATION, g_GameTitle,
               u"下記の理由により音の再生を行いません。\n%s。", kFailureReasons[reason]);
        return true;
    }
    CDS2::SetPrimaryFormat(g_PrimaryBuffer);
    g_SoundEnabled = true;
    StartSilentSound();
    LogPrintf(SRCLOC, LogLevelInfo, u"サウンドの再生が可能です。");
    return true;
}

// The player and the buffers go before CDS2::Terminate because they depend on the device. The null
// check on the primary buffer also covers a start that failed before creating one.
void ShutdownSoundSystem() {
    if (g_SilentPlayer.IsPlaying()) {
        g_SilentPlayer.Stop(true);
    }
    g_SilentPlayer.Close();
    if (g_PrimaryBuffer != nullptr) {
        g_PrimaryBuffer->Release();
        g_PrimaryBuffer = nullptr;
    }
    g_DsBufferList.ReleaseAll();
    CDS2::Terminate();
    g_SoundEnabled = false;
}

// ---- the four sound kinds and their banks

namespace {

// Ops 1 and 2 of a kind switched by the settings' sound switch `channel`.
DWORD ChannelSwitchState(DWORD channel, DWORD op, DWORD arg) {
    // Any op other than SNDKIND_IS_OFF writes the switch, so callers must take SNDKIND_VOLUME out
    // first. The manager speaks of "off" and the settings of "enabled", hence the inversion: arg 1
    // disables the channel, and a disabled channel reports 1.
    if (op == AdvSound::SNDKIND_IS_OFF) {
        return g_SystemInf.IsChannelEnabled(channel) ? 0 : 1;
    }
    g_SystemInf.SetChannelEnabled(channel, arg == 0);
    return 0;
}

// The stored BGM volume is passed through GetFadedBgmVolume on the way out; the setting itself is
// not changed.
DWORD BgmKindState(DWORD op, DWORD arg) {
    if (op == AdvSound::SNDKIND_VOLUME) {
        return static_cast<DWORD>(GetFadedBgmVolume(static_cast<INT32>(g_SystemInf.GetVolume(0))));
    }
    return ChannelSwitchState(0, op, arg);
}

DWORD SeKindState(DWORD op, DWORD arg) {
    return op == AdvSound::SNDKIND_VOLUME ? g_SystemInf.GetVolume(1)
                                          : ChannelSwitchState(1, op, arg);
}

// A voice takes the voice channel scaled by its character's own volume and switch.
DWORD VoiceKindState(DWORD op, DWORD arg) {
    if (op != AdvSound::SNDKIND_VOLUME) {
        return ChannelSwitchState(2, op, arg);
    }
    // For the volume op, arg is the character; a muted character gives 0 whatever the channel
    // volume is.
    if (!g_SystemInf.IsCharacterVoiceEnabled(arg)) {
        return 0;
    }
    // Both factors share the scale up to 255, and the division rounds down: channel 200 and
    // character 128 give 25600 / 255 = 100.
    return g_SystemInf.GetVolume(2) * static_cast<DWORD>(g_SystemInf.GetCharacterVoiceVolume(arg)) /
           255;
}

// Shares channel 2 with the voices, so switching either kind off silences both; the character's
// own volume plays no part here.
DWORD CgVoiceKindState(DWORD op, DWORD arg) {
    return op == AdvSound::SNDKIND_VOLUME ? g_SystemInf.GetVolume(2)
                                          : ChannelSwitchState(2, op, arg);
}

// Opens sound n of a bank for streaming. Banks of 256 sounds a file name the file by n >> 8
// (the format's number) and the stream by n & 255; the others hold every n in one file. The
// display name is the path and the file's number or n.
HRESULT OpenBankSound(DWORD n, CPavaneAudioPlayer* player, WCHAR* displayName, const WCHAR* folder,
                      const WCHAR* format, bool filesOf256) {
    if (player == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // With files of 256, n = 300 opens stream 44 of file 1, since 300 = 1 * 256 + 44. Otherwise n
    // = 300 is itself the stream.
    const DWORD shown = filesOf256 ? n >> 8 : n;
    WCHAR path[AdvSound::SND_DISPLAY_NAME_CHARS];
    mirabu::FormatW(path, std::size(path), format, folder, shown);
    // Written before the open, so the caller has a name to report even when the open fails.
    if (displayName != nullptr) {
        mirabu::FormatW(displayName, AdvSound::SND_DISPLAY_NAME_CHARS, u"%s(%u)", path, shown);
    }
    const HRESULT hr = OpenPavaneAudio(player, path, filesOf256 ? n & 255 : n, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT OpenBgmBank(DWORD n, CPavaneAudioPlayer* player, WCHAR* displayName) {
    // The format uses only the folder; the number passed after it goes unused because the file
    // name is fixed.
    return OpenBankSound(n, player, displayName, g_DataFolder, u"%sbgm0000.bin", false);
}

// se0000.bin holds SE 1..256, se0001.bin 257..512.
HRESULT OpenSeBank(DWORD n, CPavaneAudioPlayer* player, WCHAR* displayName) {
    return OpenBankSound(n, player, displayName, g_DataFolder, u"%sse%04d.bin", true);
}

// The voice files lie in their own folder: n = 70000 is stream 112 of v0273, as 273 * 256 = 69888.
HRESULT OpenVoiceBank(DWORD n, CPavaneAudioPlayer* player, WCHAR* displayName) {
    return OpenBankSound(n, player, displayName, g_VoiceFolder, u"%sv%04d", true);
}

HRESULT OpenCgVoiceBank(DWORD n, CPavaneAudioPlayer* player, WCHAR* displayName) {
    return OpenBankSound(n, player, displayName, g_DataFolder, u"%scgv.bin", false);
}

struct SSoundKindEntry {
    DWORD kind;
    const WCHAR* name;
    AdvSound::SndKindStateProc state;
    AdvSound::SndBankOpenProc open;
};
// The same kind id and name go to both registries, which lets the manager find state and data from
// one sound id. Names must fit the manager's name length limit.
constexpr SSoundKindEntry kSoundKinds[] = {
    {SOUND_KIND_BGM, u"BGM", BgmKindState, OpenBgmBank},
    {SOUND_KIND_SE, u"SE", SeKindState, OpenSeBank},
    {SOUND_KIND_VOICE, u"Voice", VoiceKindState, OpenVoiceBank},
    {SOUND_KIND_CGVOICE, u"CgVoice", CgVoiceKindState, OpenCgVoiceBank},
};

} // namespace

// Stops at the first refusal and leaves the earlier kinds registered. The manager refuses a kind
// it already has, so this works once per manager until its Release.
bool RegisterSoundKinds(AdvSound::CSndManager* manager) {
    if (manager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (const SSoundKindEntry& entry : kSoundKinds) {
        if (!manager->RegisterType(entry.kind, entry.name, entry.state)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}

// Fills the bank registry, which is separate from the kinds: without it volumes work but OpenSound
// finds no bank.
bool RegisterSoundBanks(AdvSound::CSndManager* manager) {
    if (manager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    for (const SSoundKindEntry& entry : kSoundKinds) {
        if (!manager->RegisterBank(entry.kind, entry.name, entry.open)) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return false;
        }
    }
    return true;
}
