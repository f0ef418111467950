/*
 * Decodes PNG and JPEG pictures into Direct3D textures or surfaces, writes a surface area out as
 * PNG, and runs a list of texture loads as one cancellable job. The loaders share LoadImage, which
 * takes a decoder type and a small destination adapter: it reads the header, prepares the
 * destination for that size, locks it and lets the decoder write the pixels straight in. Input
 * starts at the handle's current position, so callers place the file first. The job walks its list
 * in the order of the AddFile calls and hands its cancel flag down to the decoder through
 * ReadCancelFlag.
 */
#include "common/utilitys/PngUtility.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/systemoption/configmode/ConfigMode.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/kav/JpegLoader.h"
#include "lib/user/kav/PngLoader.h"
#include "lib/user/kav/PngWriter.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_CANCEL() LogPrintf(SRCLOC, LogLevelCancel, u"cancel")

namespace {

// The decoders' source: the handle and where the picture starts, or the bytes read ahead.
struct SFileSource {
    HANDLE file;
    // Taken before the first read. Rewinding returns here and not to offset 0, so a picture may
    // sit in the middle of a larger file.
    LARGE_INTEGER start;
    // Null means the callbacks read from the handle; otherwise they serve this block and leave the
    // handle alone. The block belongs to LoadImage.
    const BYTE* data;
    DWORD size;
    // Never passes size, which lets the callbacks compute size - offset without wrapping below
    // zero.
    DWORD offset;
};

// All or nothing: a short read is an error. With size 100 and offset 90, a request for 20 bytes
// finds 10 left, copies nothing, leaves the offset at 90 and returns GR_READ.
DWORD PngReadFromFile(BYTE* buffer, DWORD count, DWORD, void* context) {
    auto* src = static_cast<SFileSource*>(context);
    if (src->data != nullptr) {
        // Comparing the bytes left, rather than offset + count with size, keeps a huge count from
        // wrapping round and passing the test.
        if (src->size - src->offset < count) {
            LOG_ERROR();
            return GR_READ;
        }
        std::memcpy(buffer, src->data + src->offset, count);
        src->offset += count;
        return GR_OK;
    }
    DWORD read = 0;
    if (!ReadFile(src->file, buffer, count, &read, nullptr) || read != count) {
        LOG_ERROR();
        return GR_READ;
    }
    return GR_OK;
}

// Unlike the PNG reader, this accepts a short read and reports the real length through count. With
// size 100 and offset 90, a request for 20 yields 10, and the next one yields 0, still with GR_OK,
// so the end of the data shows only in the count.
DWORD JpegReadFromFile(BYTE* buffer, DWORD* count, DWORD, void* context) {
    auto* src = static_cast<SFileSource*>(context);
    if (src->data != nullptr) {
        const DWORD n = std::min(*count, src->size - src->offset);
        std::memcpy(buffer, src->data + src->offset, n);
        src->offset += n;
        *count = n;
        return GR_OK;
    }
    DWORD read = 0;
    if (!ReadFile(src->file, buffer, *count, &read, nullptr)) {
        LOG_ERROR();
        return GR_READ;
    }
    *count = read;
    return GR_OK;
}

DWORD RewindFile(void* context) {
    auto* src = static_cast<SFileSource*>(context);
    if (src->data != nullptr) {
        src->offset = 0;
        return GR_OK;
    }
    if (!SetFilePointerEx(src->file, src->start, nullptr, FILE_BEGIN)) {
        LOG_ERROR();
        return GR_SEEK;
    }
    return GR_OK;
}

// The two overloads let LoadImage stay the same for both decoders while each gets the reader with
// its own rule for short reads. The loader is given the address of src, so src must live as long
// as the decoding.
DWORD SetFileSource(CPngLoader* loader, SFileSource* src) {
    return loader->SetSource(&PngReadFromFile, &RewindFile, 0, 0, src);
}

DWORD SetFileSource(CJpegLoader* loader, SFileSource* src) {
    return loader->SetSource(&JpegReadFromFile, &RewindFile, 0, 0, src);
}

// Where a picture goes: a system-memory texture (square, power-of-two side) or surface.
struct STextureDestination {
    // Borrowed from the caller. The adapter is passed by value, but each copy acts on the same
    // texture.
    CSTexture* texture;

    // Without create the texture keeps its size and format and must only be large enough on both
    // sides. With create it ends up square: a 300 x 200 picture needs a side of 512.
    HRESULT Prepare(DWORD width, DWORD height, INT32 formatKind, bool create) {
        if (!create) {
            if (texture->GetSize() < width || texture->GetSize() < height) {
                LOG_ERROR();
                return HR_INVALID_DATA;
            }
            return S_OK;
        }
        const DWORD side = RoundUpToPowerOfTwo(std::max(width, height));
        // The kind is resolved to a real format first, because that is what the existing texture
        // reports and what the reuse test compares.
        const D3DFORMAT format = g_Graphics.ResolveTextureFormat(formatKind);
        // A texture that already matches is kept, which saves a new allocation. It is not cleared
        // here, so the part outside the picture may still hold earlier pixels.
        if (texture->GetTexture() != nullptr && texture->GetSize() == side &&
            texture->GetFormat() == format) {
            return S_OK;
        }
        const HRESULT hr = texture->Create(&g_Graphics, side, formatKind);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    }
    D3DFORMAT Format() const { return texture->GetFormat(); }
    HRESULT Lock(void** bits, INT32* pitch) {
        return texture->LockRect(0, nullptr, 0, bits, pitch);
    }
    void Unlock() { texture->UnlockRect(0); }
    void Release() { texture->Release(); }
};

struct SSurfaceDestination {
    CSSurface* surface;

    // Same contract as for textures, except that a created surface takes the picture's exact size:
    // 300 x 200 stays 300 x 200, and reuse needs both sides equal.
    HRESULT Prepare(DWORD width, DWORD height, INT32 formatKind, bool create) {
        if (!create) {
            if (surface->GetWidth() < width || surface->GetHeight() < height) {
                LOG_ERROR();
                return HR_INVALID_DATA;
            }
            return S_OK;
        }
        const D3DFORMAT format = g_Graphics.ResolveSurfaceFormat(formatKind);
        if (surface->GetSurface() != nullptr && surface->GetWidth() == width &&
            surface->GetHeight() == height && surface->GetFormat() == format) {
            return S_OK;
        }
        const HRESULT hr = surface->Create(&g_Graphics, width, height, formatKind);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    }
    D3DFORMAT Format() const { return surface->GetFormat(); }
    HRESULT Lock(void** bits, INT32* pitch) { return surface->LockRect(nullptr, 0, bits, pitch); }
    void Unlock() { surface->UnlockRect(); }
    void Release() { surface->Release(); }
};

// The one procedure behind the three loaders.
template <class TLoader, class TDestination>
HRESULT LoadImage(TDestination destination, SIZE* imageSize, HANDLE file, DWORD byteCount,
                  INT32 formatKind, bool create, ImageCancelProc cancel, void* cancelContext) {
    TLoader decoder;
    SFileSource src = {file, {}, nullptr, 0, 0};
    HRESULT hr = GetFilePosition(file, &src.start);
    if (FAILED(hr)) {
        return hr;
    }
    std::unique_ptr<BYTE[]> ahead;
    // A byteCount of 0 means the decoder pulls its data from the handle as it goes. Any other
    // value reads exactly that many bytes up front, and the decoder then cannot run past them.
    if (byteCount != 0) {
        ahead.reset(new (std::nothrow) BYTE[byteCount]);
        if (!ahead) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        DWORD read = 0;
        if (!ReadFile(file, ahead.get(), byteCount, &read, nullptr)) {
            return LogPrintfHr(HResultFromLastError(), SRCLOC, LogLevelError, u"error");
        }
        // ReadFile succeeds with fewer bytes when the file ends early and sets no error code then,
        // hence the fixed result.
        if (read != byteCount) {
            return LogPrintfHr(HR_READ_FAULT, SRCLOC, LogLevelError, u"error");
        }
        src.data = ahead.get();
        src.size = byteCount;
    }
    DWORD gr = SetFileSource(&decoder, &src);
    if (gr == GR_OK) {
        // The header has to come first: the destination cannot be checked or created until the
        // width and height are known.
        gr = decoder.ReadHeader();
    }
    if (gr != GR_OK) {
        LOG_ERROR();
        return KavResultToHResult(gr);
    }
    const DWORD width = decoder.GetWidth();
    const DWORD height = decoder.GetHeight();
    hr = destination.Prepare(width, height, formatKind, create);
    if (FAILED(hr)) {
        return hr;
    }
    // Asked only after Prepare, since creating the destination may have changed its format. The
    // masks below must describe the pixels that will really be written.
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(destination.Format(), &info) || info.bytesPerPixel == 0) {
        destination.Release();
        LOG_ERROR();
        return E_FAIL;
    }
    // Filled in before decoding, so the caller may find a size here even when the load later fails
    // or is cancelled.
    if (imageSize != nullptr) {
        imageSize->cx = static_cast<LONG>(width);
        imageSize->cy = static_cast<LONG>(height);
    }
    SImageRowTarget target = {};
    target.size = sizeof target;
    target.kind = IMAGE_TARGET_DIRECT;
    target.bytesPerPixel = info.bytesPerPixel;
    target.mask[0] = info.redMask;
    target.mask[1] = info.greenMask;
    target.mask[2] = info.blueMask;
    target.mask[3] = info.alphaMask;
    target.channelSelect = -1;
    void* bits = nullptr;
    INT32 pitch = 0;
    hr = destination.Lock(&bits, &pitch);
    // When the lock fails, hr carries that error past this block to the cleanup below; there is
    // nothing to unlock.
    if (SUCCEEDED(hr)) {
        target.bits = static_cast<BYTE*>(bits);
        target.pitch = static_cast<DWORD>(pitch);
        gr = decoder.DecodeTo(&target, 1, cancel, cancelContext);
        // Unlocked before the result is examined, so success, failure and cancelling all leave the
        // destination unlocked.
        destination.Unlock();
        if (gr == GR_CANCELLED) {
            LOG_CANCEL();
        } else if (gr != GR_OK) {
            LOG_ERROR();
        }
        hr = KavResultToHResult(gr);
    }
    // A destination passed with create false stays allocated, and after a failure or cancel it may
    // hold part of the new picture.
    if (FAILED(hr) && create) {
        // What this call made (or would have reused) is not left half filled.
        destination.Release();
        if (hr == HR_CANCELLED) {
            LOG_CANCEL();
        } else {
            LOG_ERROR();
        }
    }
    return hr;
}

// Passes hr through unchanged; it only keeps a cancelled load from being logged as an error.
HRESULT LogTextureLoadResult(HRESULT hr) {
    if (hr == HR_CANCELLED) {
        LOG_CANCEL();
    } else if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The pixel source of SaveSurfaceAsPng.
void SurfacePixelSource(SPngWritePixel* pixel, void* context) {
    ReadSurfacePixel(static_cast<SSurfacePixelReader*>(context), pixel->x, pixel->y, pixel->left,
                     pixel->top, pixel->pixel);
}

// The context is the file handle itself, not a pointer to it. A partial write counts as failure,
// since the rest of the PNG would no longer line up.
DWORD WritePngToFile(const BYTE* data, DWORD count, DWORD, void* context) {
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(context), data, count, &written, nullptr) ||
        written != count) {
        LOG_ERROR();
        return GR_WRITE;
    }
    return GR_OK;
}

// WritePngToFile hands each block straight to WriteFile and keeps nothing back, so there is
// nothing to flush.
DWORD FlushNothing(void*) {
    return GR_OK;
}

} // namespace

HRESULT LoadPngForSSurface(CSSurface* surface, SIZE* imageSize, HANDLE file, DWORD byteCount,
                           const WCHAR*, INT32 formatKind, bool create, ImageCancelProc cancel,
                           void* cancelContext) {
    if (surface == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr = LoadImage<CPngLoader>(SSurfaceDestination{surface}, imageSize, file,
                                             byteCount, formatKind, create, cancel, cancelContext);
    if (FAILED(hr)) {
        LOG_ERROR();
    }
    return hr;
}

// Shares its parameter list with the JPEG texture loader, and that list matches the call LoadEntry
// makes through m_load. The name is accepted for this reason but not used.
HRESULT LoadPngForSTexture(CSTexture* texture, SIZE* imageSize, HANDLE file, DWORD byteCount,
                           const WCHAR*, INT32 formatKind, bool create, ImageCancelProc cancel,
                           void* cancelContext) {
    if (texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return LogTextureLoadResult(LoadImage<CPngLoader>(STextureDestination{texture}, imageSize, file,
                                                      byteCount, formatKind, create, cancel,
                                                      cancelContext));
}

HRESULT LoadJpegForSTexture(CSTexture* texture, SIZE* imageSize, HANDLE file, DWORD byteCount,
                            const WCHAR*, INT32 formatKind, bool create, ImageCancelProc cancel,
                            void* cancelContext) {
    if (texture == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return LogTextureLoadResult(LoadImage<CJpegLoader>(STextureDestination{texture}, imageSize,
                                                       file, byteCount, formatKind, create, cancel,
                                                       cancelContext));
}

// A null area saves the whole surface. Otherwise the area is clipped, with right and bottom
// exclusive: on a 640 x 480 surface, (-10, -10, 100, 50) becomes (0, 0, 100, 50).
HRESULT SaveSurfaceAsPng(HANDLE file, CSSurface* surface, const RECT* area) {
    if (file == nullptr || file == INVALID_HANDLE_VALUE || surface == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    RECT rect = {0, 0, static_cast<LONG>(surface->GetWidth()),
                 static_cast<LONG>(surface->GetHeight())};
    if (area != nullptr) {
        rect.left = std::max<LONG>(area->left, 0);
        rect.top = std::max<LONG>(area->top, 0);
        rect.right = std::min<LONG>(area->right, rect.right);
        rect.bottom = std::min<LONG>(area->bottom, rect.bottom);
    }
    // Also catches an area wholly outside: left 700 on a surface 640 wide gives right 640, which
    // is not beyond left.
    if (rect.right <= rect.left || rect.bottom <= rect.top) {
        LOG_ERROR();
        return HR_INVALID_DATA;
    }
    SPixelFormatInfo info = {};
    if (!GetPixelFormatInfo(surface->GetFormat(), &info) || info.bytesPerPixel == 0) {
        LOG_ERROR();
        return HR_INVALID_DATA;
    }
    SSurfacePixelReader reader = {};
    reader.bytesPerPixel = info.bytesPerPixel;
    // Only the colour masks go to the reader; the surface's alpha is not passed on.
    const DWORD masks[3] = {info.redMask, info.greenMask, info.blueMask};
    for (int c = 0; c < 3; ++c) {
        reader.masks[c] = masks[c];
        // MaskToShift gives the widening shift and the lowest bit: the reader shifts down by the
        // lowest bit and up by the widening.
        MaskToShift(masks[c], info.bytesPerPixel, &reader.leftShifts[c], &reader.rightShifts[c],
                    nullptr);
    }

    IPngWriter* writer = nullptr;
    DWORD gr = CreatePngWriter(IMAGE_OBJECT_PNG_WRITER, &writer);
    if (gr == GR_OK) {
        gr = writer->SetTarget(&WritePngToFile, &FlushNothing, 0, 0, file);
    }
    if (gr != GR_OK) {
        ReleaseImageObject(writer);
        return LogPrintfHr(KavResultToHResult(gr), SRCLOC, LogLevelError, u"gr=%u", gr);
    }
    void* bits = nullptr;
    INT32 pitch = 0;
    // Locked last, so the failures above need no unlock. The bits and pitch given to the reader
    // hold only until UnlockRect, so the whole Write has to happen in between.
    const HRESULT locked = surface->LockRect(nullptr, D3DLOCK_READONLY, &bits, &pitch);
    if (FAILED(locked)) {
        ReleaseImageObject(writer);
        LogHResultError(SRCLOC, locked);
        return locked;
    }
    reader.bits = static_cast<const BYTE*>(bits);
    reader.pitch = pitch;
    gr = writer->Write(&rect, &SurfacePixelSource, &reader, 6);
    surface->UnlockRect();
    ReleaseImageObject(writer);
    const HRESULT hr = KavResultToHResult(gr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The context must point to an atomic byte such as the job's m_cancel. Relaxed order is enough
// because the flag announces no other data.
DWORD ReadCancelFlag(void* context) {
    return static_cast<std::atomic<std::uint8_t>*>(context)->load(std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------------------------
// Set jobs

CThreadJob_LoadImageSetForSTexture::~CThreadJob_LoadImageSetForSTexture() {
    // Frees the list nodes only; the textures and size structures belong to the caller.
    while (m_first != nullptr) {
        SEntry* next = m_first->next;
        delete m_first;
        m_first = next;
    }
}

// The names are copied, but texture and imageSize are kept as plain pointers and must stay valid
// until the job has finished with them.
HRESULT CThreadJob_LoadImageSetForSTexture::AddFile(const WCHAR* archive, const WCHAR* entry,
                                                    CSTexture* texture, SIZE* imageSize,
                                                    bool create) {
    if (archive == nullptr || entry == nullptr || texture == nullptr || archive[0] == 0 ||
        entry[0] == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The test uses >= to leave room for the terminator: the longest name accepted has kNameChars
    // - 1 characters.
    if (mirabu::WStrLen(archive) >= kNameChars || mirabu::WStrLen(entry) >= kNameChars) {
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    auto* added = new (std::nothrow) SEntry{};
    if (added == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    mirabu::WStrCopy(added->archive, kNameChars, archive);
    mirabu::WStrCopy(added->entry, kNameChars, entry);
    added->texture = texture;
    added->imageSize = imageSize;
    added->create = create;
    added->formatKind = 0;
    added->next = nullptr;
    // Appending at the tail keeps the loading order equal to the order of the calls. m_last is
    // null only while the list is empty.
    if (m_last != nullptr) {
        m_last->next = added;
    } else {
        m_first = added;
    }
    m_last = added;
    ++m_count;
    return S_OK;
}

HRESULT CThreadJob_LoadImageSetForSTexture::LoadEntry(const SEntry& entry) {
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, entry.archive, entry.entry, nullptr);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"hr=0x%08x : ファイル \"%s\" が存在していません。", hr,
                  entry.entry);
        return hr;
    }
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (SUCCEEDED(hr)) {
        // The entry's size goes in as byteCount, so the loaders above read a non-empty entry into
        // memory in one go. Passing m_cancel lets a cancel take effect within a picture, not just
        // between two.
        hr = m_load(entry.texture, entry.imageSize, file.GetNativeHandle(), size, entry.entry,
                    entry.formatKind, entry.create, &ReadCancelFlag, &m_cancel);
    }
    if (hr == HR_CANCELLED) {
        LOG_CANCEL();
    } else if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"hr=0x%08x : ファイル \"%s\" のロードに失敗。", hr,
                  entry.entry);
    }
    // Closed only after m_load returns, because the loader reads through this file's native
    // handle.
    file.Close();
    return hr;
}

// A failed entry does not stop the others, but a cancel ends the loop at once. If the second of
// three entries fails, the third is still loaded and the result is HR_RECORD_CHECK; the entry's
// own code appears only in the log.
HRESULT CThreadJob_LoadImageSetForSTexture::LoadAll() {
    bool failed = false;
    for (const SEntry* entry = m_first; entry != nullptr; entry = entry->next) {
        if (m_cancel.load() != 0) {
            LOG_CANCEL();
            return HR_CANCELLED;
        }
        const HRESULT hr = LoadEntry(*entry);
        if (hr == HR_CANCELLED) {
            return hr;
        }
        failed = failed || FAILED(hr);
    }
    if (failed) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    return S_OK;
}

// Turns the HRESULT into a job state. The handler receives a result code for real failures only,
// not for a cancel.
DWORD CThreadJob_LoadImageSetForSTexture::Run(IThreadJobHandlerInterface* handler) {
    const HRESULT hr = LoadAll();
    if (SUCCEEDED(hr)) {
        return THREADJOB_DONE;
    }
    if (hr == HR_CANCELLED) {
        LOG_CANCEL();
        return THREADJOB_CANCELLED;
    }
    if (handler != nullptr) {
        handler->SetResultCode(static_cast<DWORD>(hr));
    }
    LogHResultError(SRCLOC, hr);
    return THREADJOB_FAILED;
}

// A buffer that is too small still gets a copy limited to size, along with the error. For 12
// entries the text \"count=12\" has 8 characters, so size must be at least 9.
HRESULT CThreadJob_LoadImageSetForSTexture::GetInfo(WCHAR* buffer, DWORD size) {
    if (buffer == nullptr || size == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    WCHAR text[32];
    // 32 is ample: 6 characters of label, up to 10 digits for a 32-bit count and the terminator
    // make 17.
    mirabu::FormatW(text, 32, u"count=%u", m_count);
    if (mirabu::WStrLen(text) >= size) {
        mirabu::WStrCopy(buffer, size, text);
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    mirabu::WStrCopy(buffer, size, text);
    return S_OK;
}
