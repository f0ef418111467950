/*
 * Runs one picture through load, copy and fade with a small state machine driven by Update. Post
 * starts a decode into m_Surface and remembers the job's id; Update polls that id, copies the
 * finished surface into the caller's texture and then steps the alpha. m_JobId is the link between
 * the two halves: while it is valid the loading state waits, and once it is cleared the surface
 * tells whether there is something to fade in. The caller has to keep calling Update, since
 * neither the job's end nor the fade is noticed otherwise.
 */
#include "game/gamemenu/Common/WorkerPicture.h"

#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kFadeMs = 150;
constexpr DWORD kLogQuiet = 0x10000;
constexpr RECT kPictureRect = {0, 0, 800, 600};

} // namespace

CWorkerPicture::~CWorkerPicture() {
    Release();
}

// Clearing the id after the cancel makes a second call harmless and keeps Update from polling a
// job that was given up.
void CWorkerPicture::CancelJob() {
    if (m_JobId != THREADJOB_INVALID_ID) {
        CancelThreadJob(m_JobId);
        m_JobId = THREADJOB_INVALID_ID;
    }
}

void CWorkerPicture::Release() {
    // The job has m_Surface as its destination, so it is cancelled before the surface goes.
    CancelJob();
    m_Surface.Release();
    m_State = StateIdle;
    m_Shown = 0;
    m_Alpha = 0;
}

HRESULT CWorkerPicture::Post(CPartialFile* file, const WCHAR* container, DWORD picture,
                             DWORD format) {
    CancelJob();
    LARGE_INTEGER zero = {};
    // The handle is shared with earlier reads, so the file position is put back to the start
    // before the job gets it.
    HRESULT hr = file->Seek(&zero, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        hr = PostLoad4agForSSurfaceJob(&m_Surface, nullptr, file->GetNativeHandle(), picture, true,
                                       0, 0, format, container, nullptr, 0, &m_JobId,
                                       kThreadJobPriority);
    }
    if (FAILED(hr)) {
        m_JobId = THREADJOB_INVALID_ID;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_Alpha = 0;
    m_State = StateLoading;
    return S_OK;
}

void CWorkerPicture::FadeOut() {
    CancelJob();
    // Starting from the current alpha avoids a jump: a fade-in caught at 100 runs from 100 down to
    // 0.
    m_Tween.StartMs(kFadeMs, m_Alpha, 0, 0);
    m_State = StateFadeOut;
}

HRESULT CWorkerPicture::Update(DWORD elapsedMs, CVTexture* target, INT32 x, INT32 y,
                               bool markDirty) {
    if (m_JobId != THREADJOB_INVALID_ID) {
        const HRESULT result = GetThreadJobResult(m_JobId);
        if (result == HR_CANCELLED) {
            m_JobId = THREADJOB_INVALID_ID;
            LogPrintf(SRCLOC, kLogQuiet, u"cancel");
            m_Surface.Release();
            m_Shown = 0;
        } else if (FAILED(result)) {
            m_JobId = THREADJOB_INVALID_ID;
            return LogPrintfHr(result, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(result));
        } else if (result == S_OK) {
            m_JobId = THREADJOB_INVALID_ID;
            if (CSTexture* source = target != nullptr ? target->GetSource() : nullptr) {
                HRESULT hr = CopySurfaceToTextureRect(source->GetTexture(), x, y,
                                                      m_Surface.GetSurface(), &kPictureRect);
                if (SUCCEEDED(hr)) {
                    hr = target->Upload(markDirty);
                }
                if (FAILED(hr)) {
                    LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
                }
            }
        }
    }
    // The poll comes first, so a job that finished in this call already starts its fade here; the
    // fade's first step follows with the next call.
    switch (m_State) {
        case StateLoading:
            if (m_JobId != THREADJOB_INVALID_ID) {
                break;
            }
            if (m_Surface.GetSurface() != nullptr) {
                m_Shown = 1;
                m_Alpha = 0;
                m_Tween.StartMs(kFadeMs, 0, 255, 0);
                m_State = StateFadeIn;
            } else {
                m_Shown = 0;
                m_State = StateIdle;
            }
            break;
        case StateFadeIn:
        case StateFadeOut:
            m_Tween.AdvanceMs(elapsedMs);
            m_Alpha = static_cast<WORD>(m_Tween.GetValue());
            if (!m_Tween.IsRunning()) {
                m_State = StateIdle;
            }
            break;
        default:
            break;
    }
    return S_OK;
}
