#include "common/backlogcontrol/BackLog.h"

#include "common/backlogcontrol/TextHistory.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kVoicesPerSpeaker = 100000;

} // namespace

CTextRecord* GetTextHistory() {
    if (g_pLocalSaveData == nullptr) {
        return nullptr;
    }
    ILocalSavePrivateDataSet* set = g_pLocalSaveData->GetPrivateDataSet();
    if (set == nullptr || set->privateData == nullptr) {
        return nullptr;
    }
    return set->privateData->memberTable.textHistory;
}

void ClearTextHistory() {
    if (CTextRecord* history = GetTextHistory(); history != nullptr) {
        history->Clear();
    }
}

HRESULT AddTextHistory(const BYTE* records, DWORD recordCount, DWORD voiceCount,
                       const DWORD* voiceIds, DWORD textFace, DWORD nameFace, bool nameFirst,
                       const CTextRubyInfoBuffer* ruby, DWORD firstLine, DWORD firstColumn) {
    CTextRecord* history = GetTextHistory();
    if (history == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_PENDING;
    }
    HRESULT hr = history->AddSeparator(0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = history->AddText(records, recordCount, voiceCount, voiceIds, textFace, nameFace, nameFirst,
                          ruby, firstLine, firstColumn);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

HRESULT PlayCharacterVoice(DWORD voiceId) {
    const DWORD speaker = voiceId / kVoicesPerSpeaker;
    SetCharacterFlag(speaker);
    if (!g_SystemInf.IsCharacterVoiceEnabled(speaker)) {
        return 1;
    }
    return ControlVoice(SOUND_OP_PLAY, static_cast<INT32>(voiceId % kVoicesPerSpeaker), speaker,
                        false, 0);
}

bool IsAnyVoicePlaying() {
    return IsVoicePlaying(0, true);
}

void PlayVoiceList(const CTextLine* line) {
    if (line == nullptr) {
        return;
    }
    for (DWORD i = 0; i < line->m_VoiceCount; ++i) {
        PlayCharacterVoice(line->m_VoiceIds[i]);
    }
}
