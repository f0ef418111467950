/*
 * Opens the backlog as an interrupt task over the running game and gives out the text history, the
 * voice replay and the picture that go with it. OpenBackLog creates the task and prepares a screen
 * capture; on its first move RecordInterStart puts the capture up as background, loads the picture
 * and starts the record task as a child. RecordInterWait then polls that child and stops the
 * interrupt task once the child is done. The picture sits in one static slot and has to be loaded
 * before the record task is created. The history belongs to the current private save data and is
 * looked up afresh on each call.
 */
#include "common/backlogcontrol/BackLog.h"

#include "common/backlogcontrol/BackLogWork.h"
#include "common/backlogcontrol/TextHistory.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/windowcontrol/MessageDialog.h"
#include "lib/app/File.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "lib/app/Logger.h"

namespace {

// A voice id packs two numbers: id 1234567 is speaker 12 and voice 34567 of that speaker.
constexpr DWORD kVoicesPerSpeaker = 100000;
constexpr WCHAR kBackLogArchive[] = u"wnd.arc";
constexpr WCHAR kBackLogPictureName[] = u"Log.kav";
constexpr UINT kBackLogPictureSize = 1024;

struct SBackLogPicture {
    CSTexture texture;
    bool loaded = false;
};

// The function-local static is built on the first call, and loading, release and lookup all share
// this one slot.
SBackLogPicture& Picture() {
    static SBackLogPicture picture;
    return picture;
}

CTaskResult RecordInterWait(CTaskInfo* task) {
    CTWork_RecordInter* work = FetchEffectWork<CTWork_RecordInter>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // The child counts as running while its slot is filled and its move flag is set; losing either
    // ends the wait.
    if (work->m_pChild != nullptr && (work->m_pChild->GetFlags() & TASKFLAG_MOVE) != 0) {
        return CTaskResult::Continue;
    }
    task->Stop();
    return CTaskResult::Continue;
}

CTaskResult RecordInterStart(CTaskInfo* task) {
    CTWork_RecordInter* work = FetchEffectWork<CTWork_RecordInter>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    HRESULT hr = StartInterruptCaptureBackground(task, &work->m_Capture, &work->m_pCaptureVideo,
                                                 &work->m_pBackground);
    if (SUCCEEDED(hr)) {
        // This must precede CreateRecordTask, because the child's Initialize builds its own
        // texture from the loaded picture.
        hr = LoadBackLogPicture();
    }
    if (SUCCEEDED(hr)) {
        hr = CreateRecordTask(&work->m_pChild, task, work->m_Option);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // The start step runs once: from the next move on the task just waits for the child.
    task->SetMoveProc(RecordInterWait, nullptr);
    return CTaskResult::Continue;
}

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
    // The flag is set before the mute check, so a character counts even when the voice is switched
    // off.
    SetCharacterFlag(speaker);
    if (!g_SystemInf.IsCharacterVoiceEnabled(speaker)) {
        // 1 still passes SUCCEEDED, so a muted speaker is no error to the caller.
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

// ---- the backlog screen

CTWork_RecordInter::~CTWork_RecordInter() {
    if (m_pBackground != nullptr) {
        StopTaskAndClearSlot(m_pBackground);
    }
    // The flag tells the release whether PrepareInterruptCapture had succeeded, since the work can
    // be destroyed before that point.
    ReleaseInterruptCapture(&m_Capture, &m_pCaptureVideo, m_CaptureRegistered);
}

HRESULT OpenBackLog(CTaskInfo** slot, const BYTE* option) {
    if (g_pTaskController != nullptr && g_pTaskController->GetPendingInterruptTask() != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return S_OK;
    }
    CTaskInfo* task = nullptr;
    CTWork_RecordInter* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    task->MvPrio() = 0;
    task->DrPrio() = 0;
    task->SetMoveProc(RecordInterStart, nullptr);
    SetInterruptTask(task);
    // Without an option the value is 0, which makes the record screen focus its last usable row;
    // other values let the pointer position decide.
    work->m_Option = option != nullptr ? *option : 0;
    hr = PrepareInterruptCapture(&work->m_Capture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    work->m_CaptureRegistered = true;
    return S_OK;
}

HRESULT LoadBackLogPicture() {
    SBackLogPicture& picture = Picture();
    // The picture stays loaded between openings, so repeated calls cost nothing until
    // ReleaseBackLogResources clears the flag.
    if (picture.loaded) {
        return S_OK;
    }
    HRESULT hr = picture.texture.Create(&g_Graphics, kBackLogPictureSize, 0);
    CPartialFile file;
    if (SUCCEEDED(hr)) {
        hr = OpenDataFile(&file, kBackLogArchive, kBackLogPictureName, nullptr);
    }
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        // The loader below receives just the native handle, so the position is set through the
        // file object first.
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(&picture.texture, nullptr, file.GetNativeHandle(), 0, false,
                                       0, 0, 0, kBackLogPictureName, nullptr, 0);
    }
    file.Close();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // Releasing the partly built texture and leaving the flag false lets the next call start
        // from the beginning.
        picture.texture.Release();
        return hr;
    }
    picture.loaded = true;
    return S_OK;
}

void ReleaseBackLogResources() {
    Picture().loaded = false;
    Picture().texture.Release();
}

// Never null, but the texture has content only between a successful LoadBackLogPicture and the
// release.
CSTexture* GetBackLogPicture() {
    return &Picture().texture;
}
