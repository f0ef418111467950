// What the save/load screen knows of one slot, and the worker job that reads a numbered slot's
// header and thumbnail while the screen runs.
#pragma once

#include "common/directgraphics/Surface.h"
#include "common/savecontrol/LocalSave.h"
#include "lib/app/ThreadWorker.h"

using SaveDataSlotFilter = bool (*)(const SLocalSaveHeader* header);

class CSaveDataInfo2 {
public:
    CSaveDataInfo2() = default;
    virtual ~CSaveDataInfo2() = default;
    CSaveDataInfo2(const CSaveDataInfo2&) = delete;
    CSaveDataInfo2& operator=(const CSaveDataInfo2&) = delete;

    void Reset();
    HRESULT Setup(DWORD slot, SaveDataSlotFilter slotFilter);
    // The filter's answer for the header (null while it has not been read); true without one.
    bool Passes(const SLocalSaveHeader* slotHeader) const;

    DWORD index = 0;
    CSSurface thumbnail;
    SLocalSaveHeader header;
    BYTE exists = 0;
    BYTE loaded = 0;
    BYTE readOnly = 0;
    BYTE allowed = 1;
    SaveDataSlotFilter filter = nullptr;
    // Touched by the main thread only.
    BYTE needsRead = 0;
    BYTE jobPosted = 0;
};

// Fills an info from its slot file on the worker thread. Missing, unreadable or broken files are
// no failure: the info's bytes say what was found; 2 only when cancelled.
class CThreadJob_SaveDataInfoLoad : public IThreadJob {
public:
    explicit CThreadJob_SaveDataInfoLoad(CSaveDataInfo2* info) : m_pInfo(info) {}
    DWORD Run(IThreadJobHandlerInterface* handler) override;

private:
    CSaveDataInfo2* m_pInfo;
};

// Posts a job for the info; its id goes into *jobId.
HRESULT PostSaveDataInfoLoadJob(DWORD* jobId, CSaveDataInfo2* info);
