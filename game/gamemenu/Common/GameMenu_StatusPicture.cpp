/*
 * Shows one character picture at a time, drawn from a fixed area of a texture that the caller
 * owns. Load sets that texture and the choice of container, and must come before Show. Show looks
 * the picture up by name and posts a decode job; Update, called each frame, moves the job and the
 * fade along through the worker picture, and Draw paints the area once something is shown.
 */
#include "game/gamemenu/Common/GameMenu_StatusPicture.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/gamemenu/Common/GameMenu_Bg.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr INT32 kPictureWidth = 800;
constexpr INT32 kPictureHeight = 600;

} // namespace

CGameMenu_StatusPicture::~CGameMenu_StatusPicture() {
    Release();
}

void CGameMenu_StatusPicture::Release() {
    m_Picture.Release();
    m_pTarget = nullptr;
    m_SpArmor = 0;
    m_X = 0;
    m_Dim = 0;
}

HRESULT CGameMenu_StatusPicture::Load(CVTexture* target, bool spArmor) {
    if (target == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Release also clears the target and the armor flag, so it has to run before they are set.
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
    // The old job is cancelled before the lookup, so a request for an unknown name still drops a
    // picture that was on its way.
    m_Picture.CancelJob();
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
        // An unknown name counts as success, so the caller carries on without a picture.
        return S_OK;
    }
    // With its alpha: the figure stands on the room, and dimmed it is a silhouette.
    hr = m_Picture.Post(&file, container, index, D3DFMT_A8R8G8B8);
    if (FAILED(hr)) {
        return hr;
    }
    // Position and dimming change only once the job is posted; after a failed request they keep
    // their former values.
    m_X = x;
    m_Dim = dim ? 1 : 0;
    return S_OK;
}

void CGameMenu_StatusPicture::Hide() {
    if (m_pTarget == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    m_Picture.FadeOut();
}

HRESULT CGameMenu_StatusPicture::Update(DWORD elapsedMs) {
    return m_Picture.Update(elapsedMs, m_pTarget, kStatusPictureAreaX, kStatusPictureAreaY, false);
}

HRESULT CGameMenu_StatusPicture::Draw() {
    if (!m_Picture.IsShown() || m_pTarget == nullptr) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // The right and bottom edges are start plus size, which gives {1, 423, 801, 1023}.
    const RECT source = {kStatusPictureAreaX, kStatusPictureAreaY,
                         kStatusPictureAreaX + kPictureWidth, kStatusPictureAreaY + kPictureHeight};
    const DWORD rgb = m_Dim != 0 ? 0x000000 : 0xFFFFFF;
    // A dimmed picture is drawn black at half the fade's alpha, so a full 255 becomes 127.
    const WORD alpha = m_Dim != 0 ? WORD(m_Picture.GetAlpha() / 2) : m_Picture.GetAlpha();
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, m_X, 0, m_pTarget, &source, 0, 0, 1.0f,
                                   1.0f, 0, rgb, alpha, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
