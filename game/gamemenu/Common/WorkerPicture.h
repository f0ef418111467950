// A picture decoded into a surface on the worker, copied into its texture once the job is done
// and faded in. A new request cancels the pending one, so only the latest picture ever reaches
// the texture.
#pragma once

#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "game/battlepart/TweenValue.h"
#include "lib/app/ThreadWorker.h"

class CPartialFile;

class CWorkerPicture {
public:
    enum : DWORD { StateIdle = 0, StateLoading = 1, StateFadeIn = 2, StateFadeOut = 3 };

    CWorkerPicture() = default;
    ~CWorkerPicture();
    CWorkerPicture(const CWorkerPicture&) = delete;
    CWorkerPicture& operator=(const CWorkerPicture&) = delete;

    // Cancels a pending job, rewinds the open container and posts the decode of `picture`
    // (format 0 keeps the picture's own).
    HRESULT Post(CPartialFile* file, const WCHAR* container, DWORD picture, DWORD format);
    void CancelJob();
    // Cancels a pending job and fades from the current alpha to 0.
    void FadeOut();
    // Polls the job: a finished picture goes into the target's system copy at (x, y) and the
    // target is uploaded; then the fade steps.
    HRESULT Update(DWORD elapsedMs, CVTexture* target, INT32 x, INT32 y, bool markDirty);
    void Release();

    DWORD GetState() const { return m_State; }
    bool IsShown() const { return m_Shown != 0; }
    WORD GetAlpha() const { return m_Alpha; }
    DWORD GetJobId() const { return m_JobId; }

private:
    CSSurface m_Surface;
    DWORD m_JobId = THREADJOB_INVALID_ID;
    DWORD m_State = StateIdle;
    BYTE m_Shown = 0;
    WORD m_Alpha = 0;
    CTweenValue m_Tween;
};
