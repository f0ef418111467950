#include <string>

#include "common/AppFolders.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/soundcontrol/SoundControl.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"
#include "platform/sound/MmSystem.h"

IDirectSoundBuffer* g_PrimaryBuffer = nullptr;
CPavaneAudioPlayer g_SilentPlayer;

namespace {

constexpr const WCHAR* kFailureReasons[] = {
    u"",
    u"DirectSound の初期化に失敗しました",
    u"ＤＳプライマリーの作成に失敗しました",
    u"ＷＡＶＥデバイスがありません",
};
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
