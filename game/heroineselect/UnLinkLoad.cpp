#include "game/heroineselect/UnLinkLoad.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kJobPriority = 1000;
constexpr DWORD kLogQuiet = 0x10000;
constexpr DWORD kFadeMs = 150;
constexpr RECT kPictureRect{0, 0, 800, 600};

} // namespace

UnLinkLoad::~UnLinkLoad() {
    Release();
}

void UnLinkLoad::CancelJob() {
    if (m_JobId != THREADJOB_INVALID_ID) {
        CancelThreadJob(m_JobId);
        m_JobId = THREADJOB_INVALID_ID;
    }
}

void UnLinkLoad::Release() {
    CancelJob();
    m_Surface.Release();
    m_Target = nullptr;
    m_State = StateIdle;
    m_Visible = 0;
    m_Alpha = 0;
    m_X = 0;
}

HRESULT UnLinkLoad::SetTarget(CVTexture* texture) {
    if (texture == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Release();
    m_Target = texture;
    return S_OK;
}

HRESULT UnLinkLoad::Load(const WCHAR* archive, const WCHAR* container, DWORD picture, INT32 x) {
    if (m_Target == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    CancelJob();
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, archive, container, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = PostLoad4agForSSurfaceJob(&m_Surface, nullptr, file.GetNativeHandle(), picture, true,
                                       0, 0, 0, container, nullptr, 0, &m_JobId, kJobPriority);
    }
    if (FAILED(hr)) {
        m_JobId = THREADJOB_INVALID_ID;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_Alpha = 0;
    m_State = StateLoading;
    m_X = x;
    return S_OK;
}

HRESULT UnLinkLoad::Update(DWORD elapsedMs) {
    if (m_JobId != THREADJOB_INVALID_ID) {
        const HRESULT result = GetThreadJobResult(m_JobId);
        if (result == S_FALSE) {
            return S_OK;
        }
        m_JobId = THREADJOB_INVALID_ID;
        if (result == HR_CANCELLED) {
            LogPrintf(SRCLOC, kLogQuiet, u"cancel");
            m_Surface.Release();
            m_Visible = 0;
        } else if (FAILED(result)) {
            return LogPrintfHr(result, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(result));
        } else if (CSTexture* source = m_Target->GetSource()) {
            HRESULT hr = CopySurfaceToTextureRect(source->GetTexture(), 0, 0,
                                                  m_Surface.GetSurface(), &kPictureRect);
            if (SUCCEEDED(hr)) {
                hr = m_Target->Upload(true);
            }
            if (FAILED(hr)) {
                LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
            }
        }
    }
    switch (m_State) {
        case StateLoading:
            if (m_Surface.GetSurface() == nullptr) {
                m_Visible = 0;
                m_State = StateIdle;
            } else {
                m_Visible = 1;
                m_Alpha = 0;
                m_Tween.StartMs(kFadeMs, 0.0f, 255.0f, 0);
                m_State = StateFading;
            }
            break;
        case StateFading:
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

HRESULT UnLinkLoad::Draw() {
    if (m_Visible == 0 || m_Target == nullptr) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, m_X, 0, m_Target, &kPictureRect, 0.0f,
                                   0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, m_Alpha, BLEND_NORMAL);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
