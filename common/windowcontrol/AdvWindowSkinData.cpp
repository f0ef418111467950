/*
 * Decodes the skins' image sets into system-memory textures on the worker thread and feeds them to
 * the window's video textures. The job loads the skin file, makes one image list per set name,
 * fills each from the archive and sets the loaded flag last. After that a list is looked up by
 * name, bound to the video textures and uploaded. The image lists are shared by the whole file and
 * tied to the database by index, so both are replaced or cleared together and not while the job
 * runs.
 */
#include "common/windowcontrol/AdvWindowSkinData.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/kav/KavLoader.h"
#include "platform/base/DebugOutput.h"

namespace {

void LogError(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
}

// One list per image-set name of the database; made by the skin job.
std::unique_ptr<AdvWindow::CSkinImageList[]> s_ImageLists;
// Changes together with s_ImageLists; lookups check against it because the database may already
// hold names before the lists exist.
DWORD s_ImageListCount = 0;
// Set once the skin job has finished (inside the worker's lock); read on the main thread.
std::atomic<BYTE> s_SkinLoaded{0};

constexpr WCHAR kSkinArchive[] = u"wnd.arc";

void LogCancel(const SSrcLocation* at) {
    LogPrintf(at, LogLevelCancel, u"cancel");
}

void TraceCancel() {
    OutputDebugStringW(u" : cancel\n");
}

} // namespace

namespace AdvWindow {

CSkinImageList::~CSkinImageList() {
    Release();
}

// Drops the old pictures as soon as the arguments pass, so a failed or cancelled load leaves the
// list empty, not with its former content.
HRESULT CSkinImageList::Load(CGraphics* graphics, IGaf004Loader* loader, HANDLE file,
                             const WCHAR* name, ImageCancelProc cancel, void* context) {
    if (graphics == nullptr || name == nullptr || file == INVALID_HANDLE_VALUE) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    Release();
    // Holds only a loader made here, so that the release at the end leaves a caller's own loader
    // alone.
    IGaf004Loader* created = nullptr;
    if (loader == nullptr) {
        const DWORD gr = CreateGaf004Loader(IMAGE_OBJECT_KAV_LOADER, &created);
        if (gr != GR_OK) {
            LogError(SRCLOC);
            return KavResultToHResult(gr);
        }
        loader = created;
    }
    HRESULT hr = OpenKavContainer(loader, file, name, nullptr, 0, HR_RECORD_CHECK);
    if (SUCCEEDED(hr)) {
        const DWORD count = loader->GetPictureCount();
        // A container without pictures counts as broken, so a loaded list has at least one
        // texture.
        if (count == 0) {
            LogError(SRCLOC);
            hr = HR_RECORD_CHECK;
        } else {
            m_Textures.reset(new (std::nothrow) CSTexture[count]);
            if (m_Textures == nullptr) {
                LogError(SRCLOC);
                hr = E_OUTOFMEMORY;
            }
        }
        if (SUCCEEDED(hr)) {
            // Set before the loop because LoadPicture checks its index against it.
            m_Count = count;
            for (DWORD n = 0; n < count && SUCCEEDED(hr); ++n) {
                hr = LoadPicture(graphics, loader, n, cancel, context);
            }
            if (hr == HR_CANCELLED) {
                LogCancel(SRCLOC);
            }
        }
        if (SUCCEEDED(hr)) {
            // Set only after the last picture. GetTexture refuses while it is null, so a
            // half-filled list hands out nothing.
            m_Graphics = graphics;
        } else {
            Release();
        }
        loader->Close();
    }
    ReleaseImageObject(created);
    return hr;
}

// Works only once Load has made the texture array, as it fills an existing slot and does not grow
// the list.
HRESULT CSkinImageList::LoadPicture(CGraphics* graphics, IGaf004Loader* loader, DWORD index,
                                    ImageCancelProc cancel, void* context) {
    if (m_Textures == nullptr || index >= m_Count) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    return LoadKavPictureToNewTexture(graphics, loader, index, &m_Textures[index], cancel, context);
}

// The texture stays owned by the list and is gone after Release or the next Load. On failure *out
// is not written.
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

// Reads one side from sides for each texture, so the array must hold count values. A failure part
// way deletes the textures made so far.
HRESULT CSkinVTextureList::Create(CGraphics* graphics, DWORD count, const DWORD* sides) {
    if (graphics == nullptr || sides == nullptr || count == 0) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    Release();
    // The trailing () sets every slot to null, which lets Release skip those not reached when a
    // creation fails.
    m_Textures.reset(new (std::nothrow) CVTexture*[count]());
    if (m_Textures == nullptr) {
        LogError(SRCLOC);
        return E_OUTOFMEMORY;
    }
    m_Count = count;
    // Must come before the loop: Release returns at once without a graphics object and would leave
    // the textures already created.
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

// The textures are deleted through the graphics object that made them, so it must outlive this
// list; the destructor comes here too.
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

// The list may be shorter than the set: with 8 textures and 5 pictures, 5 to 7 end up without a
// source. A longer one is refused before anything changes. If any picture fails, all sources are
// detached, so no mix of two skins remains. The pixels are moved separately by Upload.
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

// Stops at the first failure; textures before it have been uploaded and those after it have not.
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

// The codes tell the cases apart: HR_MISSING_OBJECT before Create, ERROR_NO_MORE_ITEMS past the
// last index, E_FAIL for an empty slot.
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

// Harmless before Create, since a count of 0 keeps the loop off the null array.
void CSkinVTextureList::DetachSources() {
    for (DWORD n = 0; n < m_Count; ++n) {
        if (m_Textures[n] != nullptr) {
            m_Textures[n]->DetachSource();
        }
    }
}

// Passes the request on slot by slot; after a failure the remaining textures have not been asked.
// TempRestore is the counterpart and walks the same way.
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

// Cancel is checked between the steps and before each set. A cancelled or failed run leaves the
// loaded flag alone, and lists filled so far stay until they are remade or released.
DWORD CThreadJob_WindowSkinInit::Run(IThreadJobHandlerInterface* handler) {
    if (handler->IsCancelled()) {
        TraceCancel();
        return THREADJOB_CANCELLED;
    }
    HRESULT hr = LoadWindowSkin();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        handler->SetResultCode(static_cast<DWORD>(hr));
        return THREADJOB_FAILED;
    }
    if (handler->IsCancelled()) {
        TraceCancel();
        return THREADJOB_CANCELLED;
    }
    // Read only after the skin file is loaded, since the set names come from the database.
    const DWORD count = g_SkinDatabase.GetImageSetCount();
    if (count == 0) {
        LogError(SRCLOC);
        handler->SetResultCode(static_cast<DWORD>(HR_RECORD_CHECK));
        return THREADJOB_FAILED;
    }
    hr = CreateSkinImageLists();
    if (FAILED(hr)) {
        handler->SetResultCode(static_cast<DWORD>(hr));
        return THREADJOB_FAILED;
    }
    // List n belongs to database name n; FindSkinImageSet relies on this same order.
    for (DWORD n = 0; n < count; ++n) {
        if (handler->IsCancelled()) {
            TraceCancel();
            return THREADJOB_CANCELLED;
        }
        hr = LoadImageSet(kSkinArchive, g_SkinDatabase.GetImageSetNameAt(n), &s_ImageLists[n]);
        // Tested before FAILED so that a cancel during the decode ends the job as cancelled and
        // not as failed.
        if (hr == HR_CANCELLED) {
            TraceCancel();
            return THREADJOB_CANCELLED;
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            handler->SetResultCode(static_cast<DWORD>(hr));
            return THREADJOB_FAILED;
        }
    }
    handler->Lock();
    // Comes after the last set, so whoever sees the flag finds every list filled.
    s_SkinLoaded = 1;
    handler->Unlock();
    return THREADJOB_DONE;
}

// The context is the m_Cancel that LoadImageSet passes. Relaxed order is enough because the flag
// guards no other data.
DWORD CThreadJob_WindowSkinInit::IsDecodeCancelled(void* context) {
    return static_cast<std::atomic<DWORD>*>(context)->load(std::memory_order_relaxed);
}

// The name picks the entry in the archive and is also given to the container open.
HRESULT CThreadJob_WindowSkinInit::LoadImageSet(const WCHAR* archive, const WCHAR* name,
                                                AdvWindow::CSkinImageList* list) {
    if (archive == nullptr || name == nullptr || list == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, archive, name, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Without a loader passed in, each set makes and releases its own.
    hr = list->Load(&g_Graphics, nullptr, file.GetNativeHandle(), name, &IsDecodeCancelled,
                    &m_Cancel);
    if (hr == HR_CANCELLED) {
        LogCancel(SRCLOC);
    } else if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    file.Close();
    return hr;
}

HRESULT StartWindowSkinInit(DWORD* jobId) {
    if (jobId == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    *jobId = 0;
    // S_OK with a job id of 0 tells the caller there is nothing to wait for.
    if (s_SkinLoaded != 0) {
        return S_OK;
    }
    auto* job = new (std::nothrow) CThreadJob_WindowSkinInit();
    if (job == nullptr) {
        LogError(SRCLOC);
        return E_OUTOFMEMORY;
    }
    const DWORD code = g_Worker.PostJob(jobId, job, kThreadJobPriority);
    if (code != TWR_OK) {
        // Refused by the argument checks the job is still ours; later failures deleted it.
        if (code == TWR_NULL_JOB || code == TWR_NOT_STARTED || code == TWR_WRONG_THREAD) {
            delete job;
        }
        LogError(SRCLOC);
        return WorkerResultToHResult(code);
    }
    return S_OK;
}

// The old lists go first and the count drops to 0, so after a failed allocation FindSkinImageSet
// answers null and does not reach stale lists.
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

// The result points into the shared array and is valid only until the lists are remade or
// released.
AdvWindow::CSkinImageList* FindSkinImageSet(const WCHAR* name) {
    const INT32 index = g_SkinDatabase.FindImageSetIndex(name);
    if (index < 0 || s_ImageLists == nullptr || static_cast<DWORD>(index) >= s_ImageListCount) {
        LogError(SRCLOC);
        return nullptr;
    }
    return &s_ImageLists[index];
}

// Clearing the flag lets StartWindowSkinInit post a new job. Detach video textures from these
// pictures beforehand, as the pictures are freed here.
void ReleaseSkinDatabase() {
    g_SkinDatabase.Clear();
    s_ImageLists.reset();
    s_ImageListCount = 0;
    s_SkinLoaded = 0;
}

// The flag is atomic, so this can be polled without the worker's lock.
bool IsWindowSkinLoaded() {
    return s_SkinLoaded != 0;
}
