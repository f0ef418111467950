/*
 * Loads pictures from Kav containers into textures and surfaces, at once or as jobs on g_Worker,
 * and reads their sizes, tags and origins. The common path opens the file, passes OpenKavContainer
 * for the keys and the owner test, reads the picture info, then locks the target and decodes
 * straight into its memory. Bank functions turn one running number into a file name and an index
 * and feed that path. A job has its own file handle and key copy but points at the caller's
 * target. The texture array and the contents table walk all pictures of a container.
 */
#include "common/utilitys/KavUtility.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/directgraphics/VideoMemRes.h"
#include "common/main.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/PngUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MosaicAreaVx.h"
#include "lib/user/kav/KavFormat.h"
#include "lib/user/kav/KavLoader.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_CANCEL() LogPrintf(SRCLOC, LogLevelCancel, u"cancel")
#define LOG_HR(hr) LogPrintfHr(hr, SRCLOC, LogLevelError, u"error")

// The first argument is a folder prefix, the second the bank number. The formats put no separator
// between the two, so a folder passed here has to end with one; an empty prefix gives a bare name
// such as "bu0002.kav".
const WCHAR* g_BustupFileFormat = u"%sbu%04d.kav";
const WCHAR* g_BackgroundFileFormat = u"%sbg%04d.kav";
const WCHAR* g_FaceFileFormat = u"%sfa%04u.kav";

// Filled by BuildBustupContentsTable. It holds one entry per picture, numbered across all banks
// found.
C4agContentsInfo2 g_BustupContents;

namespace {

constexpr DWORD kLockNoDirtyUpdate = 0x800;
// Pictures per bank file. These sizes divide a running number into bank and index, so they must
// agree with how the files are filled.
constexpr DWORD kBustupBankSize = 512;
constexpr DWORD kBackgroundBankSize = 1024;
constexpr DWORD kFaceBankSize = 512;
// Characters without the terminator; buffers are declared one unit longer.
constexpr DWORD kTagChars = 260;

// Closes the loader however the caller leaves.
struct SLoaderCloser {
    IGaf004Loader* loader;
    ~SLoaderCloser() { loader->Close(); }
};

} // namespace

// Leaves the loader open and ready to decode on S_OK, and the caller then has to close it. A null
// key is derived from name, so name must be the container's real file name even though the handle
// is already open. refused is the result for a foreign owner tag: the direct functions pass
// E_FAIL, the jobs HR_INVALID_DATA.
HRESULT OpenKavContainer(IGaf004Loader* loader, HANDLE file, const WCHAR* name, const BYTE* key,
                         DWORD keyLength, HRESULT refused) {
    BYTE derived[kavformat::kMaxKeyLength];
    if (key == nullptr) {
        keyLength = MakeKavKeyFromPath(name, derived);
        key = derived;
    }
    const DWORD gr = loader->Open(file, key, keyLength);
    if (gr != GR_OK) {
        return LogPrintfHr(KavResultToHResult(gr), SRCLOC, LogLevelError, u"gr=%u", gr);
    }
    SGaf004FileInfo info{};
    info.size = sizeof info;
    loader->GetFileInfo(&info);
    // The extra byte terminates a tag that uses the whole field.
    char owner[kavformat::kInfoSize + 1] = {};
    std::memcpy(owner, info.info, kavformat::kInfoSize);
    if (!CheckKavOwnerTag(owner)) {
        // The open succeeded, but callers create their closer only after S_OK, so the loader is
        // closed here.
        loader->Close();
        LOG_ERROR();
        return refused;
    }
    BYTE pictureKey[kavformat::kMaxKeyLength];
    // Two keys are in play: the name key opened the container, and this one, made from the owner
    // tag, is for the pictures. It can be made only after Open because the tag comes out of the
    // file.
    loader->SetKey(pictureKey, MakeKavKey(owner, pictureKey));
    return S_OK;
}

namespace {

// The structure is cleared and its size field set for each call, so one variable can be reused
// from picture to picture without old values showing through.
HRESULT ReadPictureInfo(IGaf004Loader* loader, DWORD index, SGaf004PictureInfo* info) {
    *info = SGaf004PictureInfo{};
    info->size = sizeof *info;
    const DWORD gr = loader->GetPictureInfo(index, info);
    if (gr != GR_OK) {
        return LogPrintfHr(KavResultToHResult(gr), SRCLOC, LogLevelError, u"gr=%u", gr);
    }
    return S_OK;
}

// A kind-7 target with the destination format's layout; false for a format without one.
bool MakeTarget(D3DFORMAT format, SGaf004PixelTarget* target) {
    // The masks go into the channels in the order red, green, blue, alpha. bits and pitch stay
    // empty here; DecodeLocked fills them once the target is locked.
    SPixelFormatInfo layout = {};
    if (!GetPixelFormatInfo(format, &layout) || layout.bytesPerPixel == 0) {
        return false;
    }
    *target = SGaf004PixelTarget{};
    target->size = sizeof *target;
    target->kind = GAF004_KIND_DIRECT;
    target->channel[0] = layout.redMask;
    target->channel[1] = layout.greenMask;
    target->channel[2] = layout.blueMask;
    target->channel[3] = layout.alphaMask;
    target->bytesPerPixel = layout.bytesPerPixel;
    return true;
}

// The caller holds the lock on bits and releases it afterwards whatever this returns. A cancel is
// logged at its own level and is returned as a failing HRESULT, so the caller's clean-up for
// failures runs for it too.
HRESULT DecodeLocked(IGaf004Loader* loader, DWORD index, SGaf004PixelTarget* target, void* bits,
                     INT32 pitch, ImageCancelProc cancel, void* context) {
    target->bits = static_cast<BYTE*>(bits);
    target->pitch = static_cast<DWORD>(pitch);
    const DWORD gr = loader->DecodePictureRows(index, target, 1, cancel, context);
    if (gr == GR_CANCELLED) {
        LOG_CANCEL();
    } else if (gr != GR_OK) {
        LOG_ERROR();
    }
    return KavResultToHResult(gr);
}

// The data folder + name, read only; names never leave the data folder.
HRESULT OpenDataFolderFile(const WCHAR* name, HANDLE* out) {
    // CombinePath refuses absolute names and ".." above the folder, so "..\x.kav" ends here with
    // E_INVALIDARG before a file is touched. On success the handle is the caller's to close.
    WCHAR path[MAX_PATH];
    if (name == nullptr || CombinePath(path, MAX_PATH, g_DataFolder, name) != CombinePathOk) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr = OpenFileHandle(out, path, true, false, false);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : \"%s\"", path);
    }
    return hr;
}

// Closes a handle this file opened.
struct SHandleCloser {
    HANDLE handle;
    ~SHandleCloser() {
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
};

SIZE SizeOf(const SGaf004PictureInfo& info) {
    return {static_cast<LONG>(info.pict.width), static_cast<LONG>(info.pict.height)};
}

// What the two jobs do with their target.
HRESULT CreateTarget(CSTexture* texture, DWORD width, DWORD height, DWORD format) {
    // Textures are square with a power-of-two side taken from the longer edge: a 300 x 700 picture
    // gets 1024 x 1024. The picture covers only part of it, which is why the loaders report the
    // picture size separately.
    return texture->Create(&g_Graphics, RoundUpToPowerOfTwo(std::max(width, height)),
                           static_cast<INT32>(format));
}
// A surface takes the picture's exact width and height, without rounding.
HRESULT CreateTarget(CSSurface* surface, DWORD width, DWORD height, DWORD format) {
    return surface->Create(&g_Graphics, width, height, static_cast<INT32>(format));
}
// right and bottom are the far edges of the picture at its position. Both are held against the one
// side length because textures are square; a 256 x 256 picture at x 300 needs a side of at least
// 556.
bool Holds(CSTexture* texture, DWORD right, DWORD bottom) {
    return texture->GetTexture() != nullptr && texture->GetSize() >= right &&
           texture->GetSize() >= bottom;
}
bool Holds(CSSurface* surface, DWORD right, DWORD bottom) {
    return surface->GetSurface() != nullptr && surface->GetWidth() >= right &&
           surface->GetHeight() >= bottom;
}
// The texture and surface overloads have the same shape, so the job template compiles for either
// target. Textures are locked at level 0.
HRESULT LockTarget(CSTexture* texture, const RECT* rect, void** bits, INT32* pitch) {
    return texture->LockRect(0, rect, kLockNoDirtyUpdate, bits, pitch);
}
HRESULT LockTarget(CSSurface* surface, const RECT* rect, void** bits, INT32* pitch) {
    return surface->LockRect(rect, kLockNoDirtyUpdate, bits, pitch);
}
void UnlockTarget(CSTexture* texture) {
    texture->UnlockRect(0);
}
void UnlockTarget(CSSurface* surface) {
    surface->UnlockRect();
}

// Splits a running number by the bank size: 1300 with 512 per bank gives bank 2 and index 276. The
// folder prefix is left empty because the by-name loaders join the data folder themselves. name
// must hold MAX_PATH units.
HRESULT MakeBankFileName(WCHAR* name, DWORD* index, DWORD number, const WCHAR* format,
                         DWORD bankSize) {
    if (name == nullptr || index == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    mirabu::FormatW(name, MAX_PATH, format, u"", number / bankSize);
    *index = number % bankSize;
    return S_OK;
}

// A bank picture into the texture, at once or on the worker, with its mosaic areas.
HRESULT LoadBankImage(CSTexture* texture, const WCHAR* format, DWORD bankSize, DWORD number,
                      bool create, SIZE* size, CVxMosaicArea* mosaic, DWORD* jobId) {
    if (texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // name is relative to the data folder, while the path built below for the mosaic is complete,
    // because LoadKavMosaicArea opens its path as given.
    WCHAR name[MAX_PATH];
    DWORD index = 0;
    MakeBankFileName(name, &index, number, format, bankSize);
    HRESULT hr = S_OK;
    // The mosaic is read at once even when the picture goes to the worker, so it is ready on
    // return while the texture may still be loading. S_FALSE, a picture without mosaic, is not a
    // failure here; a real failure stops the load before anything is posted.
    if (mosaic != nullptr) {
        mosaic->Clear();
        WCHAR path[MAX_PATH];
        mirabu::FormatW(path, MAX_PATH, format, g_DataFolder, number / bankSize);
        hr = LoadKavMosaicArea(path, index, nullptr, 0, mosaic);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    // A non-null jobId selects the worker, which also brings in that route's main-thread rule.
    // Both routes place the picture at 0, 0 and pass a null key, so the key comes from the bank
    // file name.
    if (jobId != nullptr) {
        hr = PostLoad4agForSTextureJobByName(texture, size, name, index, create, 0, 0, 0, nullptr,
                                             0, jobId, kThreadJobPriority);
    } else {
        hr = LoadKavPictureForSTextureByName(texture, size, name, index, create, 0, 0, 0, nullptr,
                                             0);
    }
    if (FAILED(hr)) {
        LOG_HR(hr);
    }
    return hr;
}

// The tag text the picture's PICT layer order names (at most 260 characters).
HRESULT ReadPictureTag(IGaf004Loader* loader, DWORD index, const SGaf004PictureInfo& info,
                       WCHAR (&text)[kTagChars + 1]) {
    // The text is cleared over all 261 units and GetTagText is offered 260, so a tag of full
    // length still ends with a terminator.
    std::memset(text, 0, sizeof text);
    const DWORD gr = loader->GetTagText(index, info.pictOrder, text, kTagChars);
    if (gr != GR_OK) {
        return LogPrintfHr(KavResultToHResult(gr), SRCLOC, LogLevelError, u"gr=%u", gr);
    }
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Direct loading

HRESULT LoadKavPictureToTexture(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                const BYTE* key, DWORD keyLength, IGaf004Loader* loader) {
    // The key is required here; the public wrappers derive it when their caller has none. A
    // negative position is refused even with create, where the position is not used.
    if (texture == nullptr || x < 0 || y < 0 || name == nullptr || key == nullptr ||
        keyLength == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Used only when the caller brings no loader. A loader passed in is opened here and closed
    // again on return, so it must not be in use for another container.
    CGaf004Loader local;
    if (loader == nullptr) {
        loader = &local;
    }
    HRESULT hr = OpenKavContainer(loader, file, name, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{loader};
    SGaf004PictureInfo info;
    hr = ReadPictureInfo(loader, index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD width = info.pict.width;
    const DWORD height = info.pict.height;
    // With create the texture is made to fit and the picture goes to its top left corner. Without
    // it the existing texture must contain the whole picture at x, y; nothing is clipped.
    if (create) {
        hr = CreateTarget(texture, width, height, format);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
        x = 0;
        y = 0;
    } else if (!Holds(texture, DWORD(x) + width, DWORD(y) + height)) {
        LOG_ERROR();
        return E_FAIL;
    }
    SGaf004PixelTarget target;
    // Failures from here on set hr instead of returning, so that they reach the release at the
    // end.
    if (!MakeTarget(texture->GetFormat(), &target)) {
        LOG_ERROR();
        hr = E_FAIL;
    } else {
        // The size is stored before the lock and the decoding, so it may be set even though the
        // call then fails.
        if (size != nullptr) {
            *size = SizeOf(info);
        }
        const RECT rect = {x, y, LONG(x + width), LONG(y + height)};
        void* bits = nullptr;
        INT32 pitch = 0;
        hr = LockTarget(texture, &rect, &bits, &pitch);
        if (FAILED(hr)) {
            LOG_HR(hr);
        } else {
            hr = DecodeLocked(loader, index, &target, bits, pitch, nullptr, nullptr);
            UnlockTarget(texture);
        }
    }
    // Only a texture created by this call is released. One that existed before is kept, with
    // whatever rows the decoder had already written.
    if (FAILED(hr) && create) {
        texture->Release();
    }
    return hr;
}

// The handle stays open and belongs to the caller. name is not opened; it serves for the key, so
// it must be the name the container was made for.
HRESULT LoadKavPictureForSTexture(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength) {
    if (texture == nullptr || name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    BYTE derived[kavformat::kMaxKeyLength];
    if (key == nullptr) {
        keyLength = MakeKavKeyFromPath(name, derived);
        key = derived;
    }
    const HRESULT hr = LoadKavPictureToTexture(texture, size, file, index, create, x, y, format,
                                               name, key, keyLength, nullptr);
    if (FAILED(hr)) {
        LOG_HR(hr);
    }
    return hr;
}

// Opens name below the data folder and closes it again on every return. x, y, create and format
// mean the same as in LoadKavPictureToTexture.
HRESULT LoadKavPictureForSTextureByName(CSTexture* texture, SIZE* size, const WCHAR* name,
                                        DWORD index, bool create, INT32 x, INT32 y, DWORD format,
                                        const BYTE* key, DWORD keyLength) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const HRESULT opened = OpenDataFolderFile(name, &file);
    if (FAILED(opened)) {
        return opened;
    }
    SHandleCloser closer{file};
    BYTE derived[kavformat::kMaxKeyLength];
    if (key == nullptr) {
        keyLength = MakeKavKeyFromPath(name, derived);
        key = derived;
    }
    return LoadKavPictureToTexture(texture, size, file, index, create, x, y, format, name, key,
                                   keyLength, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Picture jobs

template <class TTarget>
CThreadJob_Load4ag<TTarget>::CThreadJob_Load4ag(TTarget* target, SIZE* size, HANDLE file,
                                                DWORD index, bool create, INT32 x, INT32 y,
                                                DWORD format, const WCHAR* name)
    : m_target(target), m_size(size), m_file(file), m_index(index), m_create(create), m_x(x),
      m_y(y), m_format(format) {
    // The name is copied because the job may run after the caller's string is gone. The target and
    // the size are kept as plain pointers, so both objects must live until the job has finished.
    mirabu::WStrCopy(m_name, kNameChars, name != nullptr ? name : u"");
}

template <class TTarget> CThreadJob_Load4ag<TTarget>::~CThreadJob_Load4ag() {
    // Covers a job that is deleted without having run. Run sets m_file to INVALID_HANDLE_VALUE
    // after closing, so the handle is not closed twice.
    if (m_ownsHandle && m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
    }
}

// A null key is derived from m_name and length is then ignored. A given key is copied into the
// job, so the caller's buffer may go away after posting. A key longer than kMaxKey is refused
// rather than cut.
template <class TTarget>
HRESULT CThreadJob_Load4ag<TTarget>::SetKey(const BYTE* key, DWORD length) {
    if (key == nullptr) {
        m_keyLength = MakeKavKeyFromPath(m_name, m_key);
        return S_OK;
    }
    if (length > kMaxKey) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    std::memcpy(m_key, key, length);
    m_keyLength = length;
    return S_OK;
}

// Does the work of Run and may return at any step without cleaning up: Run closes the loader and
// the file and releases a created target. The steps match LoadKavPictureToTexture, with the cancel
// flag added.
template <class TTarget>
HRESULT CThreadJob_Load4ag<TTarget>::Decode(IThreadJobHandlerInterface* handler,
                                            IGaf004Loader* loader) {
    HRESULT hr = OpenKavContainer(loader, m_file, m_name, m_key, m_keyLength, HR_INVALID_DATA);
    if (FAILED(hr)) {
        return hr;
    }
    SGaf004PictureInfo info;
    hr = ReadPictureInfo(loader, m_index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD width = info.pict.width;
    const DWORD height = info.pict.height;
    if (m_create) {
        // Creating the target happens under the handler's lock, as does its release in Run;
        // decoding runs outside it. Without a handler no lock is taken.
        if (handler != nullptr) {
            handler->Lock();
        }
        hr = CreateTarget(m_target, width, height, m_format);
        if (handler != nullptr) {
            handler->Unlock();
        }
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    } else if (m_x < 0 || m_y < 0 || !Holds(m_target, DWORD(m_x) + width, DWORD(m_y) + height)) {
        // The bounds are tested when the job runs, not when it is posted, so the target must still
        // have the right size by then.
        LOG_ERROR();
        return E_INVALIDARG;
    }
    SGaf004PixelTarget target;
    if (!MakeTarget(m_target->GetFormat(), &target)) {
        LOG_ERROR();
        return HR_INVALID_DATA;
    }
    // Written from the thread that runs the job and before decoding, so the caller should read it
    // only after the job has ended, and rely on it only if the job succeeded.
    if (m_size != nullptr) {
        *m_size = SizeOf(info);
    }
    const INT32 x = m_create ? 0 : m_x;
    const INT32 y = m_create ? 0 : m_y;
    const RECT rect = {x, y, LONG(x + width), LONG(y + height)};
    void* bits = nullptr;
    INT32 pitch = 0;
    hr = LockTarget(m_target, &rect, &bits, &pitch);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // ReadCancelFlag gets the address of m_cancel, so setting that flag while rows are decoded
    // ends the job with a cancel result.
    hr = DecodeLocked(loader, m_index, &target, bits, pitch, &ReadCancelFlag, &m_cancel);
    UnlockTarget(m_target);
    return hr;
}

// The clean-up order matters: the loader is closed before the file it reads from, the result code
// is stored before the outcome is returned, and a target this job created is released under the
// lock when decoding failed or was cancelled.
template <class TTarget>
DWORD CThreadJob_Load4ag<TTarget>::Run(IThreadJobHandlerInterface* handler) {
    CGaf004Loader loader;
    const HRESULT hr = Decode(handler, &loader);
    if (hr == HR_CANCELLED) {
        LOG_CANCEL();
    } else if (FAILED(hr)) {
        LOG_HR(hr);
    }
    loader.Close();
    if (m_ownsHandle && m_file != INVALID_HANDLE_VALUE) {
        CloseHandle(m_file);
    }
    // Marks the handle as gone, which keeps the destructor from closing it again.
    m_file = INVALID_HANDLE_VALUE;
    if (handler != nullptr) {
        handler->SetResultCode(static_cast<DWORD>(hr));
    }
    if (SUCCEEDED(hr)) {
        return THREADJOB_DONE;
    }
    // Without create the target belongs to the caller and is left alone, possibly with some rows
    // already overwritten.
    if (m_create) {
        // A half-filled target of ours is not handed out.
        if (handler != nullptr) {
            handler->Lock();
        }
        m_target->Release();
        if (handler != nullptr) {
            handler->Unlock();
        }
    }
    // A cancel has its own outcome, so whoever reads the job's state can tell it from a real
    // failure.
    return hr == HR_CANCELLED ? THREADJOB_CANCELLED : THREADJOB_FAILED;
}

template <class TTarget> HRESULT CThreadJob_Load4ag<TTarget>::GetInfo(WCHAR* text, DWORD capacity) {
    if (text == nullptr || capacity == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Only the low 32 bits of the handle are printed. After the job has run the text shows
    // 0xffffffff, since m_file is then INVALID_HANDLE_VALUE.
    mirabu::FormatW(text, capacity, u"file=\"%s\", index=%u, handle=0x%08x", m_name, m_index,
                    static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_file)));
    return S_OK;
}

// The member bodies are in this source file, so each target type must be instantiated here. A
// further type would also need its own CreateTarget, Holds, LockTarget and UnlockTarget.
template class CThreadJob_Load4ag<CSSurface>;
template class CThreadJob_Load4ag<CSTexture>;

namespace {

// Posts a job that owns `file`; the handle is closed when the job cannot be posted.
template <class TTarget>
HRESULT PostJob(TTarget* target, SIZE* size, HANDLE file, DWORD index, bool create, INT32 x,
                INT32 y, DWORD format, const WCHAR* name, const BYTE* key, DWORD keyLength,
                DWORD* jobId, DWORD priority) {
    auto* job = new (std::nothrow)
        CThreadJob_Load4ag<TTarget>(target, size, file, index, create, x, y, format, name);
    // There is no job to own the handle yet, so it is closed directly. On the later failures
    // deleting the job closes it.
    if (job == nullptr) {
        CloseHandle(file);
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    HRESULT hr = job->SetKey(key, keyLength);
    if (FAILED(hr)) {
        delete job;
        return hr;
    }
    // Once posting has succeeded the job belongs to the worker and must not be touched here again;
    // it may already be running.
    const DWORD code = g_Worker.PostJob(jobId, job, priority);
    if (code != TWR_OK) {
        delete job;
        LogPrintf(SRCLOC, LogLevelError, u"error : twr=%u", code);
        return WorkerResultToHResult(code);
    }
    return S_OK;
}

template <class TTarget>
HRESULT PostDuplicated(TTarget* target, SIZE* size, HANDLE file, DWORD index, bool create, INT32 x,
                       INT32 y, DWORD format, const WCHAR* name, const BYTE* key, DWORD keyLength,
                       DWORD* jobId, DWORD priority) {
    if (target == nullptr || file == INVALID_HANDLE_VALUE || file == nullptr || name == nullptr ||
        jobId == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Jobs are posted from the main thread only; other threads get HR_WRONG_THREAD before a handle
    // is duplicated.
    if (!IsMainThread()) {
        LOG_ERROR();
        return HR_WRONG_THREAD;
    }
    // The job gets its own handle, so the caller may close the original as soon as this returns.
    // Both handles share one file position, so reading or seeking through the original moves the
    // position for the job as well.
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &duplicate, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return LOG_HR(HResultFromLastError());
    }
    return PostJob(target, size, duplicate, index, create, x, y, format, name, key, keyLength,
                   jobId, priority);
}

} // namespace

// The caller keeps its handle, since the job works on a duplicate. jobId is required.
HRESULT PostLoad4agForSSurfaceJob(CSSurface* surface, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength, DWORD* jobId, DWORD priority) {
    return PostDuplicated(surface, size, file, index, create, x, y, format, name, key, keyLength,
                          jobId, priority);
}

HRESULT PostLoad4agForSTextureJob(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength, DWORD* jobId, DWORD priority) {
    return PostDuplicated(texture, size, file, index, create, x, y, format, name, key, keyLength,
                          jobId, priority);
}

HRESULT PostLoad4agForSTextureJobByName(CSTexture* texture, SIZE* size, const WCHAR* name,
                                        DWORD index, bool create, INT32 x, INT32 y, DWORD format,
                                        const BYTE* key, DWORD keyLength, DWORD* jobId,
                                        DWORD priority) {
    if (texture == nullptr || name == nullptr || jobId == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (!IsMainThread()) {
        LOG_ERROR();
        return HR_WRONG_THREAD;
    }
    // No duplicate is needed because this handle was opened for the job alone. There is no closer
    // either: PostJob takes the handle over and disposes of it on its own failures.
    HANDLE file = INVALID_HANDLE_VALUE;
    const HRESULT hr = OpenDataFolderFile(name, &file);
    if (FAILED(hr)) {
        return hr;
    }
    return PostJob(texture, size, file, index, create, x, y, format, name, key, keyLength, jobId,
                   priority);
}

// ---------------------------------------------------------------------------------------------
// Banks

HRESULT MakeBustupBankFileName(WCHAR* name, DWORD* index, DWORD number) {
    // Number 1300 gives "bu0002.kav" and index 276.
    return MakeBankFileName(name, index, number, g_BustupFileFormat, kBustupBankSize);
}

HRESULT MakeBackgroundBankFileName(WCHAR* name, DWORD* index, DWORD number) {
    // With 1024 pictures per bank, number 1300 gives "bg0001.kav" and index 276.
    return MakeBankFileName(name, index, number, g_BackgroundFileFormat, kBackgroundBankSize);
}

HRESULT LoadBustupImage(CSTexture* texture, DWORD number, bool create, SIZE* size,
                        CVxMosaicArea* mosaic, DWORD* jobId) {
    return LoadBankImage(texture, g_BustupFileFormat, kBustupBankSize, number, create, size, mosaic,
                         jobId);
}

HRESULT LoadBackgroundImage(CSTexture* texture, DWORD number, bool create, SIZE* size,
                            CVxMosaicArea* mosaic, DWORD* jobId) {
    return LoadBankImage(texture, g_BackgroundFileFormat, kBackgroundBankSize, number, create, size,
                         mosaic, jobId);
}

// Face numbers count from 1, and 0 is refused because number - 1 would wrap around. Number 513
// becomes 512, which is picture 0 of "fa0001.kav". Faces are loaded without mosaic areas.
HRESULT LoadFaceImage(CSTexture* texture, DWORD number, bool create, SIZE* size, DWORD* jobId) {
    if (texture == nullptr || number == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return LoadBankImage(texture, g_FaceFileFormat, kFaceBankSize, number - 1, create, size,
                         nullptr, jobId);
}

// Tests a picture by opening its container and reading its info, without decoding it. number
// counts from 1 here. size is written only when all tests pass.
bool CheckBustupImage(DWORD number, bool needsOrigin, SIZE* size) {
    if (number == 0) {
        LOG_ERROR();
        return false;
    }
    WCHAR name[MAX_PATH];
    DWORD index = 0;
    MakeBustupBankFileName(name, &index, number - 1);
    SIZE picture = {};
    HRESULT hr = GetKavPictureSizeByName(name, index, &picture);
    if (FAILED(hr)) {
        LOG_HR(hr);
        return false;
    }
    // With needsOrigin a picture that has no origin record fails the test as well; the position
    // itself is read and dropped.
    if (needsOrigin) {
        POINT origin = {};
        if (FAILED(ReadKavFileOrigin(&origin, name, index, nullptr, 0))) {
            return false;
        }
    }
    if (size != nullptr) {
        *size = picture;
    }
    return true;
}

// Works like CheckBustupImage, but with the background banks and without an origin test.
bool CheckBackgroundImage(DWORD number, SIZE* size) {
    if (number == 0) {
        LOG_ERROR();
        return false;
    }
    WCHAR name[MAX_PATH];
    DWORD index = 0;
    MakeBackgroundBankFileName(name, &index, number - 1);
    SIZE picture = {};
    const HRESULT hr = GetKavPictureSizeByName(name, index, &picture);
    if (FAILED(hr)) {
        LOG_HR(hr);
        return false;
    }
    if (size != nullptr) {
        *size = picture;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sizes, tags and lookups

HRESULT GetKavPictureSize(HANDLE file, const WCHAR* name, DWORD index, SIZE* size) {
    if (file == INVALID_HANDLE_VALUE || name == nullptr || size == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Opening the container moves the file position, so it is saved first and put back before
    // success is reported. A caller can thus ask for a size in the middle of its own reading.
    LARGE_INTEGER position{};
    HRESULT hr = GetFilePosition(file, &position);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    CGaf004Loader loader;
    hr = OpenKavContainer(&loader, file, name, nullptr, 0, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    SGaf004PictureInfo info;
    hr = ReadPictureInfo(&loader, index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    hr = SetFilePosition(file, &position, FILE_BEGIN);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    *size = SizeOf(info);
    return S_OK;
}

// The handle is opened for this one question and closed again on return.
HRESULT GetKavPictureSizeByName(const WCHAR* name, DWORD index, SIZE* size) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const HRESULT hr = OpenDataFolderFile(name, &file);
    if (FAILED(hr)) {
        return hr;
    }
    SHandleCloser closer{file};
    return GetKavPictureSize(file, name, index, size);
}

// text must hold 261 units: up to 260 characters and the terminator.
HRESULT GetKavPictureTagText(HANDLE file, const WCHAR* name, DWORD index, WCHAR* text) {
    if (file == INVALID_HANDLE_VALUE || name == nullptr || text == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGaf004Loader loader;
    HRESULT hr = OpenKavContainer(&loader, file, name, nullptr, 0, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    if (index >= loader.GetPictureCount()) {
        return HR_NO_MORE_ITEMS; // asking past the end is how callers find the end
    }
    SGaf004PictureInfo info;
    hr = ReadPictureInfo(&loader, index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    // 0xFFFFFFFF stands for a picture without a tag layer. Here that is an error, while
    // FindKavPictureIndex skips such a picture and the contents table still lists it.
    if (info.pictOrder == 0xFFFFFFFFu) {
        LOG_ERROR();
        return E_FAIL;
    }
    // The tag is read into a local buffer first, so the caller's text is unchanged when reading
    // fails.
    WCHAR tag[kTagChars + 1];
    hr = ReadPictureTag(&loader, index, info, tag);
    if (FAILED(hr)) {
        return hr;
    }
    mirabu::WStrCopy(text, kTagChars + 1, tag);
    return S_OK;
}

HRESULT GetKavPictureTagTextByName(const WCHAR* name, DWORD index, WCHAR* text) {
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenDataFolderFile(name, &file);
    if (FAILED(hr)) {
        return hr;
    }
    SHandleCloser closer{file};
    hr = GetKavPictureTagText(file, name, index, text);
    // HR_NO_MORE_ITEMS is the normal end of a caller's loop over the pictures and is passed on
    // without a log entry.
    if (FAILED(hr) && hr != HR_NO_MORE_ITEMS) {
        LOG_HR(hr);
    }
    return hr;
}

// Goes through the pictures in order and returns the first match, so with equal tags the lowest
// index wins. An unreadable info or tag ends the search with that error instead of being skipped.
// *index is written only on a match.
HRESULT FindKavPictureIndex(DWORD* index, HANDLE file, const WCHAR* name, const WCHAR* wanted,
                            bool wholeText, const BYTE* key, DWORD keyLength) {
    if (index == nullptr || file == INVALID_HANDLE_VALUE || file == nullptr || name == nullptr ||
        wanted == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGaf004Loader loader;
    HRESULT hr = OpenKavContainer(&loader, file, name, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    const DWORD count = loader.GetPictureCount();
    for (DWORD i = 0; i < count; ++i) {
        SGaf004PictureInfo info;
        hr = ReadPictureInfo(&loader, i, &info);
        if (FAILED(hr)) {
            return hr;
        }
        if (info.pictOrder == 0xFFFFFFFFu) {
            continue;
        }
        WCHAR tag[kTagChars + 1];
        hr = ReadPictureTag(&loader, i, info, tag);
        if (FAILED(hr)) {
            return hr;
        }
        // Without wholeText only the part after the last separator is compared, so a tag
        // "a\b\face" matches a wanted "face". wanted itself is not shortened.
        const WCHAR* compared = wholeText ? tag : GetFileNamePart(tag);
        // The comparison ignores case. The lengths of -1 mean that both texts are terminated.
        if (CompareStringW(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, compared, -1, wanted, -1) ==
            CSTR_EQUAL) {
            *index = i;
            return S_OK;
        }
    }
    // Not logged, since a missing tag is an ordinary answer here.
    return HR_NOT_FOUND;
}

// ---------------------------------------------------------------------------------------------
// Origins

namespace {

// The 14 trailer bytes with the CRC already run over them.
HRESULT CheckOrigin(const BYTE* trailer, WORD crc, POINT* out, HRESULT otherTag) {
    // The trailer is laid out little-endian: tag in bytes 0 to 3, x in 4 to 7, y in 8 to 11, CRC
    // in 12 and 13. The tag is tested before the CRC, because without a record these bytes are
    // other data and their CRC says nothing.
    if (le::Load32(trailer) != kavformat::kTagOrgn) {
        // otherTag is the caller's choice of result for a missing record. HR_NOT_FOUND marks the
        // record as optional, so that case is not logged.
        if (otherTag != HR_NOT_FOUND) {
            LOG_ERROR();
        }
        return otherTag;
    }
    // The CRC was run over the stored CRC bytes too, so an intact record leaves 0.
    if (crc != 0) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    // The coordinates are signed: four bytes of FF give -1, so an origin may lie outside the
    // picture.
    out->x = static_cast<INT32>(le::Load32(trailer + 4));
    out->y = static_cast<INT32>(le::Load32(trailer + 8));
    return S_OK;
}

} // namespace

// Expects the record in the last 14 bytes of the file; a file without it counts as damaged and
// gets HR_RECORD_CHECK. The file is left positioned at its end on success.
HRESULT ReadKavOriginFromFile(POINT* out, IRFile* file) {
    if (out == nullptr || file == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    UINT64 size = 0;
    HRESULT hr = file->GetSize64(&size);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // Must come before the subtraction below, which is unsigned and would wrap for a shorter file.
    // A file of 1000 bytes is read from offset 986.
    if (size < kavformat::kOriginSize) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    hr = file->Seek64(LONGLONG(size - kavformat::kOriginSize), FILE_BEGIN);
    BYTE trailer[kavformat::kOriginSize];
    WORD crc = 0;
    if (SUCCEEDED(hr)) {
        hr = file->ReadCrc(trailer, sizeof trailer, &crc);
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return CheckOrigin(trailer, crc, out, HR_RECORD_CHECK);
}

// Reads the origin of one picture inside a container, where the record is optional: HR_NOT_FOUND
// means the picture simply has none.
HRESULT ReadKavPictureOrigin(POINT* out, HANDLE file, const WCHAR* name, DWORD index,
                             const BYTE* key, DWORD keyLength) {
    if (out == nullptr || name == nullptr || file == INVALID_HANDLE_VALUE || file == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGaf004Loader loader;
    HRESULT hr = OpenKavContainer(&loader, file, name, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    SGaf004PictureInfo info;
    hr = ReadPictureInfo(&loader, index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    // The trailer lies after the image stream inside the payload.
    if (info.pictPos == 0 || info.pictSize < kavformat::kStreamHeadSize + kavformat::kOriginSize) {
        // A payload too short for a stream head plus the record cannot hold an origin. Returning
        // here also keeps the subtraction below from going under the start of the payload.
        return HR_NOT_FOUND;
    }
    // The record is the end of the payload: with pictPos 4096 and pictSize 1000 it starts at 5082.
    DWORD gr = loader.Seek(info.pictPos + info.pictSize - kavformat::kOriginSize);
    BYTE trailer[kavformat::kOriginSize];
    WORD crc = 0;
    // The read is skipped when the seek failed, so the first error is the one reported.
    if (gr == GR_OK) {
        gr = loader.ReadBytes(trailer, sizeof trailer, nullptr, &crc);
    }
    if (gr != GR_OK) {
        return LogPrintfHr(KavResultToHResult(gr), SRCLOC, LogLevelError, u"gr=%u", gr);
    }
    return CheckOrigin(trailer, crc, out, HR_NOT_FOUND);
}

HRESULT ReadKavFileOrigin(POINT* out, const WCHAR* name, DWORD index, const BYTE* key,
                          DWORD keyLength) {
    HANDLE file = INVALID_HANDLE_VALUE;
    HRESULT hr = OpenDataFolderFile(name, &file);
    if (FAILED(hr)) {
        return hr;
    }
    SHandleCloser closer{file};
    hr = ReadKavPictureOrigin(out, file, name, index, key, keyLength);
    // A picture without an origin is an ordinary answer and is not logged.
    if (FAILED(hr) && hr != HR_NOT_FOUND) {
        LOG_HR(hr);
    }
    return hr;
}

// The loader must already be open with its picture key set, and it stays open, so one loader can
// serve many pictures. The texture is created by this call, and it is released again on each
// failure after that, a cancel included.
HRESULT LoadKavPictureToNewTexture(CGraphics* graphics, IGaf004Loader* loader, DWORD index,
                                   CSTexture* texture, ImageCancelProc cancel, void* context) {
    if (graphics == nullptr || loader == nullptr || texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    SGaf004PictureInfo info;
    HRESULT hr = ReadPictureInfo(loader, index, &info);
    if (FAILED(hr)) {
        return hr;
    }
    hr = texture->Create(graphics, RoundUpToPowerOfTwo(std::max(info.pict.width, info.pict.height)),
                         0);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    SGaf004PixelTarget target;
    if (!MakeTarget(texture->GetFormat(), &target)) {
        texture->Release();
        LOG_ERROR();
        return E_FAIL;
    }
    void* bits = nullptr;
    INT32 pitch = 0;
    // A null rectangle locks the whole of level 0. The picture goes to the top left corner, and
    // the texture's remaining area is not written here.
    hr = texture->LockRect(0, nullptr, kLockNoDirtyUpdate, &bits, &pitch);
    if (FAILED(hr)) {
        texture->Release();
        return LOG_HR(hr);
    }
    hr = DecodeLocked(loader, index, &target, bits, pitch, cancel, context);
    // Unlocked before a possible release, and also when decoding failed.
    texture->UnlockRect(0);
    if (FAILED(hr)) {
        texture->Release();
    }
    return hr;
}

// ---------------------------------------------------------------------------------------------
// Texture array

CSTextureArray::~CSTextureArray() {
    Clear();
}

// Drops the previous textures first, so pointers taken from GetAt before this call are no longer
// valid. If memory runs out, the array is left empty.
HRESULT CSTextureArray::Allocate(DWORD count) {
    if (count == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Clear();
    m_textures = new (std::nothrow) CSTexture[count];
    if (m_textures == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    m_count = count;
    return S_OK;
}

// Works on an empty array too, since deleting null does nothing; the array can be filled again
// afterwards.
void CSTextureArray::Clear() {
    delete[] m_textures;
    m_textures = nullptr;
    m_count = 0;
}

// The texture stays owned by the array, and the pointer is good until the next Clear, Allocate or
// load.
CSTexture* CSTextureArray::GetAt(DWORD i) {
    if (i >= m_count) {
        LOG_ERROR();
        return nullptr;
    }
    return &m_textures[i];
}

// index is both the picture number in the container and the slot in the array, so Allocate must
// have made room for it first.
HRESULT CSTextureArray::LoadPicture(IGaf004Loader* loader, DWORD index, ImageCancelProc cancel,
                                    void* context) {
    CSTexture* texture = GetAt(index);
    if (texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return LoadKavPictureToNewTexture(&g_Graphics, loader, index, texture, cancel, context);
}

// All or nothing: the array ends up with one texture per picture or empty. The old contents go
// before the container is opened, so they are lost even when opening fails.
HRESULT CSTextureArray::LoadFromHandle(HANDLE file, const WCHAR* name, ImageCancelProc cancel,
                                       void* context) {
    if (file == INVALID_HANDLE_VALUE || name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Clear();
    CGaf004Loader loader;
    HRESULT hr = OpenKavContainer(&loader, file, name, nullptr, 0, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    const DWORD count = loader.GetPictureCount();
    if (count == 0) {
        // A container without pictures is a success with an empty array; Allocate would refuse a
        // count of 0.
        return S_OK;
    }
    hr = Allocate(count);
    // Starts with the result of Allocate, so no picture is loaded when that failed. The first
    // failure or cancel ends the loop.
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        hr = LoadPicture(&loader, i, cancel, context);
    }
    if (FAILED(hr)) {
        Clear();
        LOG_HR(hr);
    }
    return hr;
}

HRESULT CSTextureArray::LoadFromFile(IRFile* file, const WCHAR* name, ImageCancelProc cancel,
                                     void* context) {
    if (file == nullptr || name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The native handle is only borrowed; file still owns it and must stay open during the call.
    return LoadFromHandle(file->GetNativeHandle(), name, cancel, context);
}

// ---------------------------------------------------------------------------------------------
// Contents table

HRESULT C4agContentsInfo2::AddFile(HANDLE file, const WCHAR* name, const BYTE* key, DWORD keyLength,
                                   DWORD baseNumber) {
    // Adds to what the table already holds, so several banks can share one table. When a picture
    // fails part way through, the entries added before it remain.
    if (name == nullptr || file == INVALID_HANDLE_VALUE) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGaf004Loader loader;
    HRESULT hr = OpenKavContainer(&loader, file, name, key, keyLength, E_FAIL);
    if (FAILED(hr)) {
        return hr;
    }
    SLoaderCloser closer{&loader};
    const DWORD count = loader.GetPictureCount();
    // Unlike the texture array, the table treats a container without pictures as an error.
    if (count == 0) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    for (DWORD i = 0; i < count; ++i) {
        SGaf004PictureInfo info;
        hr = ReadPictureInfo(&loader, i, &info);
        if (FAILED(hr)) {
            return hr;
        }
        // The entry keeps two numbers: baseNumber + i across all banks and i within its own
        // container. With base 1536, picture 5 gets number 1541.
        SContentsEntry entry = {baseNumber + i, i, name, u"", info.pict.width, info.pict.height};
        if (info.pictOrder != 0xFFFFFFFFu) {
            WCHAR tag[kTagChars + 1];
            hr = ReadPictureTag(&loader, i, info, tag);
            if (FAILED(hr)) {
                return hr;
            }
            // Only the part after the last separator is kept, so Find must be asked for that short
            // form.
            entry.tagName = GetFileNamePart(tag);
        }
        // Both maps store the address of this element, so m_entries must be a container that does
        // not move its elements when it grows.
        const SContentsEntry* added = &m_entries.emplace_back(std::move(entry));
        m_byNumber.emplace(added->number, added);
        m_byTag.emplace(added->tagName, added);
    }
    return S_OK;
}

// path is opened as given, not looked up below the data folder. The same path is recorded as the
// file name in each entry, and with a null key its last part gives the name key.
HRESULT C4agContentsInfo2::LoadFromFile(const WCHAR* path, const BYTE* key, DWORD keyLength,
                                        DWORD baseNumber) {
    HANDLE file = INVALID_HANDLE_VALUE;
    const HRESULT hr = OpenFileHandle(&file, path, true, false, false);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    SHandleCloser closer{file};
    return AddFile(file, path, key, keyLength, baseNumber);
}

const C4agContentsInfo2::SContentsEntry* C4agContentsInfo2::Find(const WCHAR* tagName) const {
    if (tagName == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    // lower_bound returns the first key that is not less than the wanted one, which may be a
    // different tag, so equality is tested before the entry is returned. The entry belongs to the
    // table and is valid until Clear.
    const auto found = m_byTag.lower_bound(tagName);
    return found != m_byTag.end() && found->first == tagName ? found->second : nullptr;
}

// The maps go first because they point into m_entries.
void C4agContentsInfo2::Clear() {
    m_byNumber.clear();
    m_byTag.clear();
    m_entries.clear();
}

HRESULT BuildBustupContentsTable() {
    // Missing bank files are skipped and leave a gap in the numbers, so the later banks keep
    // theirs: bank 3 starts at 1536 whether or not bank 2 exists. This is the reverse of the split
    // in MakeBankFileName.
    for (DWORD bank = 0; bank <= 9998; ++bank) {
        WCHAR path[MAX_PATH];
        mirabu::FormatW(path, MAX_PATH, g_BustupFileFormat, g_DataFolder, bank);
        if (!FileExists(path)) {
            continue;
        }
        // The table is not emptied before the loop, so clear it before building a second time. The
        // first bank that cannot be read ends the build, with the earlier banks still in the
        // table.
        const HRESULT hr = g_BustupContents.LoadFromFile(path, nullptr, 0, bank * kBustupBankSize);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}
