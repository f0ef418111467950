/*
 * Loads one picture at a time into a texture owned by the caller and draws it with the worker
 * picture's own alpha. SetTarget has to come before Load, and Update must run regularly to move
 * the pending job and the fade along.
 */
#include "game/heroineselect/UnLinkLoad.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr RECT kPictureRect{0, 0, 800, 600};

} // namespace

UnLinkLoad::~UnLinkLoad() {
    Release();
}

void UnLinkLoad::Release() {
    m_Picture.Release();
    m_Target = nullptr;
    m_X = 0;
}

HRESULT UnLinkLoad::SetTarget(CVTexture* texture) {
    if (texture == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Release also clears the target and the offset, so it has to come before the assignment.
    Release();
    m_Target = texture;
    return S_OK;
}

HRESULT UnLinkLoad::Load(const WCHAR* archive, const WCHAR* container, DWORD picture, INT32 x) {
    if (m_Target == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    // Cancelled before the file is opened, so the older picture doesn't turn up late even when the
    // new one can't be opened.
    m_Picture.CancelJob();
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, archive, container, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    hr = m_Picture.Post(&file, container, picture, 0);
    if (FAILED(hr)) {
        return hr;
    }
    m_X = x;
    return S_OK;
}

HRESULT UnLinkLoad::Update(DWORD elapsedMs) {
    return m_Picture.Update(elapsedMs, m_Target, 0, 0, true);
}

HRESULT UnLinkLoad::Draw() {
    // Until a picture is shown there is nothing to draw, which counts as success.
    if (!m_Picture.IsShown() || m_Target == nullptr) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const HRESULT hr =
        DrawTexture(&g_Graphics, nullptr, m_X, 0, m_Target, &kPictureRect, 0.0f, 0.0f, 1.0f, 1.0f,
                    0.0f, 0xFFFFFF, m_Picture.GetAlpha(), BLEND_NORMAL);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
