/*
 * Turns the worker's own codes, and the state and code a job ends with, into HRESULTs that callers
 * can test with FAILED. A caller posts a job, keeps the id it receives, may wait on or cancel it,
 * and asks for the outcome by that id.
 */
#include "common/utilitys/ThreadJob.h"

#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"

namespace {

HRESULT CheckWorkerCode(DWORD code) {
    if (code != TWR_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"error : twr=%u", code);
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

HRESULT PostThreadJob(DWORD* outId, IThreadJob* job, DWORD priority) {
    return CheckWorkerCode(g_Worker.PostJob(outId, job, priority));
}

HRESULT WaitThreadJob(DWORD id) {
    return CheckWorkerCode(g_Worker.WaitJob(id));
}

HRESULT CancelThreadJob(DWORD id) {
    return CheckWorkerCode(g_Worker.CancelJob(id));
}

HRESULT GetThreadJobResult(DWORD id) {
    DWORD state = 0;
    DWORD code = 0;
    if (FAILED(CheckWorkerCode(g_Worker.GetJobResult(id, &state, &code)))) {
        return E_FAIL;
    }
    const HRESULT jobCode = static_cast<HRESULT>(code);
    switch (state) {
        case THREADJOB_DONE:
            if (jobCode < 0) {
                LogHResultError(SRCLOC, jobCode);
                return jobCode;
            }
            // A positive code is not a failure to FAILED(), so it is only logged and the caller
            // still gets S_OK.
            if (jobCode > 0) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
            }
            return S_OK;
        case THREADJOB_RUNNING:
            // S_FALSE passes SUCCEEDED(), so a polling caller has to compare with S_OK to tell a
            // finished job from a pending one.
            return S_FALSE;
        case THREADJOB_CANCELLED:
            LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
            return HR_CANCELLED;
        case THREADJOB_FAILED:
            // A failure that left no failure code still fails.
            LogHResultError(SRCLOC, jobCode < 0 ? jobCode : E_FAIL);
            return jobCode < 0 ? jobCode : E_FAIL;
        default:
            LogHResultError(SRCLOC, E_FAIL);
            return E_FAIL;
    }
}
