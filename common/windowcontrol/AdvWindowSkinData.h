// The skin pictures: one list of system-memory textures per image set of the skin database, and
// the window's fixed set of video textures that the applied skin's pictures are uploaded into;
// the start-up job that loads the skin file and decodes every image set.
#pragma once

#include <atomic>
#include <memory>

#include "lib/app/DebugHierarchy.h"
#include "lib/app/ThreadWorker.h"
#include "lib/user/kav/ImageResult.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CSTexture;
class CVTexture;
class IGaf004Loader;

namespace AdvWindow {

class CSkinImageList : public virtual CDebugHierarchy {
public:
    CSkinImageList() = default;
    virtual ~CSkinImageList();
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    // Every picture of the Kav container on the handle, one texture each; without a loader one
    // is made for the load. A cancel query answering non-zero stops the decode (HR_CANCELLED).
    HRESULT Load(CGraphics* graphics, IGaf004Loader* loader, HANDLE file, const WCHAR* name,
                 ImageCancelProc cancel, void* context);
    HRESULT LoadPicture(CGraphics* graphics, IGaf004Loader* loader, DWORD index,
                        ImageCancelProc cancel, void* context);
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

// Loads the skin file, then every image set of "wnd.arc" it names, on the worker thread.
class CThreadJob_WindowSkinInit final : public IThreadJob {
public:
    CThreadJob_WindowSkinInit() = default;
    ~CThreadJob_WindowSkinInit() override = default;
    CThreadJob_WindowSkinInit(const CThreadJob_WindowSkinInit&) = delete;
    CThreadJob_WindowSkinInit& operator=(const CThreadJob_WindowSkinInit&) = delete;

    DWORD Run(IThreadJobHandlerInterface* handler) override;
    // Stops the picture decode at its next row; the worker's own cancel is seen between steps.
    void Cancel() override { m_Cancel.store(1); }
    HRESULT LoadImageSet(const WCHAR* archive, const WCHAR* name, AdvWindow::CSkinImageList* list);

private:
    static DWORD IsDecodeCancelled(void* context);

    // Read by the decoder without a lock.
    std::atomic<DWORD> m_Cancel{0};
};

// Posts the skin job unless the skin is loaded already (*jobId 0 then).
HRESULT StartWindowSkinInit(DWORD* jobId);

// The skin job's step after the skin file: one empty image list per image-set name of the
// database, in its order, replacing any before; E_OUTOFMEMORY when they cannot be made.
HRESULT CreateSkinImageLists();
// The image list of that image-set name (names compare without regard to case); null and
// "error" when the name is unknown or the lists are not made.
AdvWindow::CSkinImageList* FindSkinImageSet(const WCHAR* name);
// Clears the database, frees the image lists and clears the loaded flag.
void ReleaseSkinDatabase();
bool IsWindowSkinLoaded();
