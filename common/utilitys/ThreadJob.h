// Thin wrappers over the worker thread (g_Worker) that turn its codes into HRESULTs and log
// failures at the caller's side.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IThreadJob;

// The priority word callers pass to PostThreadJob.
constexpr DWORD kThreadJobPriority = 1000;

// The worker owns the job from this call on.
HRESULT PostThreadJob(DWORD* outId, IThreadJob* job, DWORD priority);
HRESULT WaitThreadJob(DWORD id);
HRESULT CancelThreadJob(DWORD id);
// S_FALSE while the job is queued or running; otherwise the job's outcome (S_OK, its failure
// code, HR_CANCELLED) and the job is gone.
HRESULT GetThreadJobResult(DWORD id);
