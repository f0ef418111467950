#include "game/gamemenu/Common/GameMenu_StatusPicture.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/GsCopy.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "game/gamemenu/Common/GameMenu_Bg.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/ThreadWorker.h"

namespace {

constexpr DWORD kFadeMs = 150;
constexpr DWORD kLogQuiet = 0x10000;
constexpr INT32 kPictureWidth = 800;
constexpr INT32 kPictureHeight = 600;

} // namespace

CGameMenu_StatusPicture::~CGameMenu_StatusPicture() {
    Release();
}

void CGameMenu_StatusPicture::CancelJob() {
    if (m_JobId != THREADJOB_INVALID_ID) {
        CancelThreadJob(m_JobId);
        m_JobId = THREADJOB_INVALID_ID;
    }
}

void CGameMenu_StatusPicture::Release() {
    CancelJob();
    m_Surface.Release();
    m_pTarget = nullptr;
    m_SpArmor = 0;
    m_State = StateIdle;
    m_Shown = 0;
    m_Alpha = 0;
    m_X = 0;
    m_Dim = 0;
}

HRESULT CGameMenu_StatusPicture::Load(CVTexture* target, bool spArmor) {
    if (target == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Release();
    m_pTarget = target;
    m_SpArmor = spArmor ? 1 : 0;
    return S_OK;
}

HRESULT CGameMenu_StatusPicture::Show(const WCHAR* name, INT32 x, bool dim) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_pTarget == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    CancelJob();
    const WCHAR* container = m_SpArmor != 0 ? kStatusPicturesSpArmor : kStatusPictures;
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kGameMenuArchive, container, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    DWORD index = 0;
    hr = FindKavPictureIndex(&index, file.GetNativeHandle(), container, name, false, nullptr, 0);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : \"%s\" hr=0x%08x", name, DWORD(hr));
        return S_OK;
    }
    LARGE_INTEGER zero = {};
    hr = file.Seek(&zero, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        // With its alpha: the figure stands on the room, and dimmed it is a silhouette.
        hr = PostLoad4agForSSurfaceJob(&m_Surface, nullptr, file.GetNativeHandle(), index, true, 0,
                                       0, D3DFMT_A8R8G8B8, container, nullptr, 0, &m_JobId,
                                       kThreadJobPriority);
    }
    if (FAILED(hr)) {
        m_JobId = THREADJOB_INVALID_ID;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_Alpha = 0;
    m_State = StateLoading;
    m_X = x;
    m_Dim = dim ? 1 : 0;
    return S_OK;
}

void CGameMenu_StatusPicture::Hide() {
    if (m_pTarget == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    CancelJob();
    m_Tween.StartMs(kFadeMs, m_Alpha, 0, 0);
    m_State = StateFadeOut;
}

HRESULT CGameMenu_StatusPicture::Update(DWORD elapsedMs) {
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
            if (CSTexture* source = m_pTarget != nullptr ? m_pTarget->GetSource() : nullptr) {
                const RECT rect = {0, 0, kPictureWidth, kPictureHeight};
                HRESULT hr =
                    CopySurfaceToTextureRect(source->GetTexture(), kStatusPictureAreaX,
                                             kStatusPictureAreaY, m_Surface.GetSurface(), &rect);
                if (SUCCEEDED(hr)) {
                    hr = m_pTarget->Upload(false);
                }
                if (FAILED(hr)) {
                    LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
                }
            }
        }
    }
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

HRESULT CGameMenu_StatusPicture::Draw() {
    if (m_Shown == 0 || m_pTarget == nullptr) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const RECT source = {kStatusPictureAreaX, kStatusPictureAreaY,
                         kStatusPictureAreaX + kPictureWidth, kStatusPictureAreaY + kPictureHeight};
    const DWORD rgb = m_Dim != 0 ? 0x000000 : 0xFFFFFF;
    const WORD alpha = m_Dim != 0 ? WORD(m_Alpha / 2) : m_Alpha;
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, m_X, 0, m_pTarget, &source, 0, 0, 1.0f,
                                   1.0f, 0, rgb, alpha, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
