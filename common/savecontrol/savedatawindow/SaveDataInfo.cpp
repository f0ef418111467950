/*
 * Gathers what is known of one save slot and fills it in from the slot's file on a worker thread.
 * Setup prepares the info with a blank thumbnail; PostSaveDataInfoLoadJob then queues a job that
 * writes its findings straight into that same object. The info must therefore outlive the job, and
 * its results are complete only when the job has ended.
 */
#include "common/savecontrol/savedatawindow/SaveDataInfo.h"

#include <new>

#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/utilitys/ThreadJob.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

// Leaves needsRead and jobPosted alone, so the main thread's bookkeeping survives a reset.
void CSaveDataInfo2::Reset() {
    index = 0;
    header = SLocalSaveHeader();
    exists = 0;
    loaded = 0;
    readOnly = 0;
    allowed = 1;
    filter = nullptr;
    thumbnail.Release();
}

HRESULT CSaveDataInfo2::Setup(DWORD slot, SaveDataSlotFilter slotFilter) {
    Reset();
    const HRESULT hr = CreateThumbnailSurface(&thumbnail);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    index = slot;
    filter = slotFilter;
    return S_OK;
}

bool CSaveDataInfo2::Passes(const SLocalSaveHeader* slotHeader) const {
    return filter == nullptr || filter(slotHeader);
}

DWORD CThreadJob_SaveDataInfoLoad::Run(IThreadJobHandlerInterface* handler) {
    CSaveDataInfo2& info = *m_pInfo;
    info.exists = 0;
    info.readOnly = 0;
    info.loaded = 0;
    // Asked without a header first; this answer stands if the file turns out missing or
    // unreadable.
    info.allowed = info.Passes(nullptr) ? 1 : 0;
    if (handler->IsCancelled()) {
        return THREADJOB_CANCELLED;
    }
    const DWORD attributes = LocalSaveSlotExists(info.index);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return THREADJOB_DONE;
    }
    info.exists = 1;
    info.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 1 : 0;
    if (handler->IsCancelled()) {
        return THREADJOB_CANCELLED;
    }
    CRWFile file;
    HRESULT hr = OpenLocalSaveFileForRead(&file, info.index);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The slot stays marked as existing but not loaded, which MakeSlotTexts shows like an
        // empty one.
        return THREADJOB_DONE;
    }
    if (handler->IsCancelled()) {
        return THREADJOB_CANCELLED;
    }
    DWORD size = 0;
    hr = ReadLocalSaveFile(file.GetHandle(), &info.header, true, &info.thumbnail, &size);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return THREADJOB_DONE;
    }
    // Set last, after header and thumbnail have been read, so a 1 here means that both are usable.
    info.loaded = 1;
    info.allowed = info.Passes(&info.header) ? 1 : 0;
    return THREADJOB_DONE;
}

HRESULT PostSaveDataInfoLoadJob(DWORD* jobId, CSaveDataInfo2* info) {
    if (jobId == nullptr || info == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    auto* job = new (std::nothrow) CThreadJob_SaveDataInfoLoad(info);
    if (job == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    const DWORD code = g_Worker.PostJob(jobId, job, kThreadJobPriority);
    if (code == TWR_OK) {
        return S_OK;
    }
    // Refused before the worker took it (not started, wrong thread): the job is still ours.
    if (code == TWR_NOT_STARTED || code == TWR_WRONG_THREAD) {
        delete job;
    }
    return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : twr=%u", code);
}
