// The skin pictures: one list of system-memory textures per image set of the skin database, and
// the window's fixed set of video textures that the applied skin's pictures are uploaded into.
#pragma once

#include <memory>

#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CSTexture;
class CVTexture;

namespace AdvWindow {

class CSkinImageList : public virtual CDebugHierarchy {
public:
    CSkinImageList() = default;
    virtual ~CSkinImageList() { Release(); }
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    // Takes over textures already decoded (the picture loader's result).
    HRESULT Adopt(CGraphics* graphics, std::unique_ptr<CSTexture[]> textures, DWORD count);
    HRESULT GetTexture(DWORD index, CSTexture** out) const;
    DWORD GetCount() const { return m_Count; }
    void Release();

private:
    std::unique_ptr<CSTexture[]> m_Textures;
    DWORD m_Count = 0;
    CGraphics* m_Graphics = nullptr;
};

class CSkinVTextureList : public virtual CDebugHierarchy {
public:
    CSkinVTextureList() = default;
    virtual ~CSkinVTextureList() { Release(); }
    CSkinVTextureList(const CSkinVTextureList&) = delete;
    CSkinVTextureList& operator=(const CSkinVTextureList&) = delete;

    HRESULT Create(CGraphics* graphics, DWORD count, const DWORD* sides);
    void Release();
    HRESULT BindImageList(const CSkinImageList* list);
    HRESULT Upload(bool markDirty);
    HRESULT GetTexture(DWORD index, CVTexture** out) const;
    void DetachSources();
    HRESULT RequestTempRelease();
    HRESULT TempRestore();
    DWORD GetCount() const { return m_Count; }

private:
    std::unique_ptr<CVTexture*[]> m_Textures;
    DWORD m_Count = 0;
    CGraphics* m_Graphics = nullptr;
};

} // namespace AdvWindow

// The skin job's step after the skin file: one empty image list per image-set name of the
// database, in its order, replacing any before; E_OUTOFMEMORY when they cannot be made.
HRESULT CreateSkinImageLists();
// The image list of that image-set name (names compare without regard to case); null and
// "error" when the name is unknown or the lists are not made.
AdvWindow::CSkinImageList* FindSkinImageSet(const WCHAR* name);
// Clears the database, frees the image lists and clears the loaded flag.
void ReleaseSkinDatabase();
bool IsWindowSkinLoaded();
