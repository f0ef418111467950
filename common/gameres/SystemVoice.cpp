/*
 * Picks, opens and plays one system voice at a time through a single player. Prepare draws a
 * stream number and Load opens that stream from its bank, so that Play only has to set the volume
 * and start. Each of these steps checks the sound switches anew, since they may change in between.
 */
#include "common/gameres/SystemVoice.h"

#include "common/AppFolders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

CSystemVoice g_SystemVoice;

namespace {

constexpr DWORD kSystemSoundChannel = 3;

struct SSystemVoiceBank {
    const WCHAR* file;
    DWORD streams;
};
// Indexed by ESystemVoiceSet, so the rows must keep that order. The stream count bounds the random
// draw and must not exceed what the bank holds.
constexpr SSystemVoiceBank kBanks[SYSTEM_VOICE_SET_COUNT] = {
    {u"SaveVoice0000.bin", 10},
    {u"LoadVoice0000.bin", 10},
    {u"BreakVoice0000.bin", 5},
    {u"TitleVoice0000.bin", 5},
};

bool IsSystemVoiceOn() {
    return g_SoundEnabled && g_SystemInf.IsChannelEnabled(kSystemSoundChannel);
}

} // namespace

CSystemVoice::~CSystemVoice() {
    m_Player.Stop(true);
    m_Player.Close();
}

void CSystemVoice::Prepare(DWORD set) {
    if (set >= SYSTEM_VOICE_SET_COUNT) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (!IsSystemVoiceOn()) {
        return;
    }
    // The remainder keeps the number within the bank: a draw of 27 with 10 streams gives stream 7.
    const DWORD stream = static_cast<DWORD>(mirabu::CrtRand()) % kBanks[set].streams;
    Load(u"gd.arc", kBanks[set].file, stream);
}

void CSystemVoice::Load(const WCHAR* archive, const WCHAR* fileName, DWORD index) {
    if (archive == nullptr || fileName == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // A bank or stream that fails leaves the player closed, not holding the voice before.
    m_Player.Close();
    // Without sound (no device, or the channel switched off) there is nothing to open.
    if (!IsSystemVoiceOn()) {
        return;
    }
    CArchiveReader bank;
    HRESULT hr = OpenDataFile(&bank, archive, fileName, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return;
    }
    CPartialFile stream;
    hr = OpenPavaneStreamInBank(&stream, &bank, index);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return;
    }
    hr = m_Player.Open(&stream, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

void CSystemVoice::Play() {
    if (!IsSystemVoiceOn()) {
        return;
    }
    // Read at play time, so a volume changed since Prepare still counts.
    m_Player.SetVolume(
        VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(kSystemSoundChannel))));
    m_Player.Play(false);
}

// Stops without closing the player; Load and the destructor do that.
void CSystemVoice::Release() {
    m_Player.Stop(true);
}
