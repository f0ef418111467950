/*
 * Opens one stream of a sound bank in a data archive and plays it through the base audio player.
 * SetBank names the archive and bank, and one of the volume methods sets the level and the mute
 * flag. Load must come after SetBank and opens the chosen stream, which Play then starts.
 */
#include "game/training/SZSound.h"

#include "common/AppFolders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kSeChannel = 1;
constexpr DWORD kVoiceChannel = 2;

} // namespace

CSZSound::~CSZSound() {
    Close();
}

INT32 CSZSound::SetBank(const WCHAR* archive, const WCHAR* bank, LONG volume) {
    m_Archive = archive;
    m_Bank = bank;
    SetVolume(volume);
    return 0;
}

// The volume and the mute flag are taken from the settings at this moment, so a later change to
// the settings has no effect until this is called again.
void CSZSound::UseSeVolume() {
    SetVolume(VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(kSeChannel))));
    m_Muted = !g_SystemInf.IsSeEnabled();
}

void CSZSound::UseVoiceVolume() {
    SetVolume(VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(kVoiceChannel))));
    m_Muted = !g_SystemInf.IsVoiceEnabled();
}

HRESULT CSZSound::Load(DWORD stream) {
    if (m_Archive == nullptr || m_Bank == nullptr) {
        LogHResultError(SRCLOC, E_INVALIDARG);
        return E_INVALIDARG;
    }
    // Without a sound device there is no buffer to open; Play stays silent.
    if (!g_SoundEnabled) {
        return S_OK;
    }
    CArchiveReader bank;
    HRESULT hr = OpenDataFile(&bank, m_Archive, m_Bank, nullptr);
    CPartialFile window;
    if (SUCCEEDED(hr)) {
        hr = OpenPavaneStreamInBank(&window, &bank, stream);
    }
    if (SUCCEEDED(hr)) {
        hr = Open(&window, 0);
    }
    // Closed on success and failure alike, but only after Open has been given the window, which
    // was taken from this reader.
    bank.Close();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZSound::Play() {
    if (!g_SoundEnabled || m_Muted) {
        return S_OK;
    }
    // Qualified because this class's own Play hides the base method of the same name.
    const HRESULT hr = CPavaneAudioPlayer::Play(false);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZSound::Stop() {
    const HRESULT hr = SetPosition(0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
