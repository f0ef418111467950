/*
 * Answers movie calls without a filter graph: opening releases and fails with E_NOTIMPL, running
 * gives S_FALSE, and the rest have nothing to do.
 */
#include "lib/user/DShowRender.h"

#include "lib/app/Logger.h"

HRESULT CDShowRender::Open(const WCHAR* /*file*/, bool /*withAudio*/) {
    Release();
    return LogPrintfHr(E_NOTIMPL, SRCLOC, LogLevelError, u"error");
}

HRESULT CDShowRender::Run() {
    return m_Built ? S_OK : S_FALSE;
}

HRESULT CDShowRender::Stop() {
    return S_OK;
}

void CDShowRender::Suspend() {}

HRESULT CDShowRender::Resume() {
    return S_OK;
}

void CDShowRender::Release() {
    m_Built = false;
}
