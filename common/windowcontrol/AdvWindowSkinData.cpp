#include "common/windowcontrol/AdvWindowSkinData.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/app/Logger.h"

namespace {

void LogError(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
}

// One list per image-set name of the database; made by the skin job.
std::unique_ptr<AdvWindow::CSkinImageList[]> s_ImageLists;
DWORD s_ImageListCount = 0;
// Set once the skin job has finished (inside the worker's lock).
BYTE s_SkinLoaded = 0;

} // namespace

namespace AdvWindow {

HRESULT CSkinImageList::Adopt(CGraphics* graphics, std::unique_ptr<CSTexture[]> textures,
                              DWORD count) {
    if (graphics == nullptr || (textures == nullptr && count != 0)) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    Release();
    m_Textures = std::move(textures);
    m_Count = count;
    m_Graphics = graphics;
    return S_OK;
}

HRESULT CSkinImageList::GetTexture(DWORD index, CSTexture** out) const {
    if (out == nullptr || index >= m_Count) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    if (m_Textures == nullptr || m_Graphics == nullptr) {
        LogError(SRCLOC);
        return HR_WRONG_THREAD;
    }
    *out = &m_Textures[index];
    return S_OK;
}

void CSkinImageList::Release() {
    m_Textures.reset();
    m_Count = 0;
    m_Graphics = nullptr;
}

HRESULT CSkinVTextureList::Create(CGraphics* graphics, DWORD count, const DWORD* sides) {
    if (graphics == nullptr || sides == nullptr || count == 0) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    Release();
    m_Textures.reset(new (std::nothrow) CVTexture*[count]());
    if (m_Textures == nullptr) {
        LogError(SRCLOC);
        return E_OUTOFMEMORY;
    }
    m_Count = count;
    m_Graphics = graphics;
    for (DWORD n = 0; n < count; ++n) {
        const HRESULT hr = graphics->CreateVTexture(&m_Textures[n], sides[n], 1, 0, false, u"");
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            Release();
            return hr;
        }
    }
    return S_OK;
}

void CSkinVTextureList::Release() {
    if (m_Graphics == nullptr) {
        return;
    }
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] != nullptr) {
            m_Graphics->DeleteVTexture(m_Textures[n]);
        }
    }
    m_Textures.reset();
    m_Count = 0;
    m_Graphics = nullptr;
}

HRESULT CSkinVTextureList::BindImageList(const CSkinImageList* list) {
    if (list == nullptr || list->GetCount() > m_Count) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    DetachSources();
    for (DWORD n = 0; n < list->GetCount(); ++n) {
        CSTexture* source = nullptr;
        HRESULT hr = list->GetTexture(n, &source);
        if (SUCCEEDED(hr)) {
            hr = m_Textures[n] != nullptr ? m_Textures[n]->AttachSource(source) : E_FAIL;
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            DetachSources();
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSkinVTextureList::Upload(bool markDirty) {
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] == nullptr) {
            continue;
        }
        const HRESULT hr = m_Textures[n]->Upload(markDirty);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSkinVTextureList::GetTexture(DWORD index, CVTexture** out) const {
    if (out == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    if (m_Textures == nullptr) {
        LogError(SRCLOC);
        return HR_MISSING_OBJECT;
    }
    if (index >= m_Count) {
        LogError(SRCLOC);
        return HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);
    }
    if (m_Textures[index] == nullptr) {
        LogError(SRCLOC);
        return E_FAIL;
    }
    *out = m_Textures[index];
    return S_OK;
}

void CSkinVTextureList::DetachSources() {
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] != nullptr) {
            m_Textures[n]->DetachSource();
        }
    }
}

HRESULT CSkinVTextureList::RequestTempRelease() {
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] == nullptr) {
            continue;
        }
        const HRESULT hr = m_Textures[n]->RequestTempRelease();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSkinVTextureList::TempRestore() {
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] == nullptr) {
            continue;
        }
        const HRESULT hr = m_Textures[n]->TempRestore();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

} // namespace AdvWindow

HRESULT CreateSkinImageLists() {
    const DWORD count = g_SkinDatabase.GetImageSetCount();
    s_ImageLists.reset();
    s_ImageListCount = 0;
    s_ImageLists.reset(new (std::nothrow) AdvWindow::CSkinImageList[count]);
    if (s_ImageLists == nullptr) {
        LogError(SRCLOC);
        return E_OUTOFMEMORY;
    }
    s_ImageListCount = count;
    return S_OK;
}

AdvWindow::CSkinImageList* FindSkinImageSet(const WCHAR* name) {
    const INT32 index = g_SkinDatabase.FindImageSetIndex(name);
    if (index < 0 || s_ImageLists == nullptr || static_cast<DWORD>(index) >= s_ImageListCount) {
        LogError(SRCLOC);
        return nullptr;
    }
    return &s_ImageLists[index];
}

void ReleaseSkinDatabase() {
    g_SkinDatabase.Clear();
    s_ImageLists.reset();
    s_ImageListCount = 0;
    s_SkinLoaded = 0;
}

bool IsWindowSkinLoaded() {
    return s_SkinLoaded != 0;
}
