// Plain PNG and JPEG files into system-memory surfaces and textures, from a file handle that may
// stand in an archive window; two worker jobs that load whole sets of pictures into textures; and
// a surface (or a part of it) saved as a PNG file.
#pragma once

#include <atomic>
#include <cstdint>

#include "lib/app/ThreadWorker.h"
#include "lib/user/kav/ImageResult.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSSurface;
class CSTexture;

// The picture starts at the handle's current position; byteCount (when nonzero) bytes of it are
// read at once and decoded from memory. With create set the destination is made (a texture with
// a power-of-two side, a surface of the picture's size) unless it already has that size and
// format, and it is released again when the load fails; without create it must be large enough
// (else HR_INVALID_DATA). The picture lands in the top-left corner; imageSize (may be null)
// receives its size. The cancel test is asked between rows (HR_CANCELLED). name is not used.
HRESULT LoadPngForSSurface(CSSurface* surface, SIZE* imageSize, HANDLE file, DWORD byteCount,
                           const WCHAR* name, INT32 formatKind, bool create, ImageCancelProc cancel,
                           void* cancelContext);
HRESULT LoadPngForSTexture(CSTexture* texture, SIZE* imageSize, HANDLE file, DWORD byteCount,
                           const WCHAR* name, INT32 formatKind, bool create, ImageCancelProc cancel,
                           void* cancelContext);
HRESULT LoadJpegForSTexture(CSTexture* texture, SIZE* imageSize, HANDLE file, DWORD byteCount,
                            const WCHAR* name, INT32 formatKind, bool create,
                            ImageCancelProc cancel, void* cancelContext);

// Writes the area (clipped to the surface; null: all of it) as an 8-bit RGBA PNG with alpha 255
// at the file's current position.
HRESULT SaveSurfaceAsPng(HANDLE file, CSSurface* surface, const RECT* area);

// The cancel test of the set jobs: the byte the context points at (the job's cancel flag).
DWORD ReadCancelFlag(void* context);

// A set of pictures loaded in order into textures on the worker. A picture that fails does not
// stop the set: the others are still loaded and Run reports the failure (13, the code through
// the handler). Cancel stops it before the next picture or, during a decode, at the next row.
class CThreadJob_LoadImageSetForSTexture : public IThreadJob {
public:
    using LoadProc = HRESULT (*)(CSTexture* texture, SIZE* imageSize, HANDLE file, DWORD byteCount,
                                 const WCHAR* name, INT32 formatKind, bool create,
                                 ImageCancelProc cancel, void* cancelContext);

    ~CThreadJob_LoadImageSetForSTexture() override;
    CThreadJob_LoadImageSetForSTexture(const CThreadJob_LoadImageSetForSTexture&) = delete;
    CThreadJob_LoadImageSetForSTexture&
    operator=(const CThreadJob_LoadImageSetForSTexture&) = delete;

    // The entry of the data archive (loose file first) goes into the texture with the default
    // texture format. Names hold at most 260 characters.
    HRESULT AddFile(const WCHAR* archive, const WCHAR* entry, CSTexture* texture, SIZE* imageSize,
                    bool create);

    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { m_cancel.store(1); }
    // "count=N".
    HRESULT GetInfo(WCHAR* buffer, DWORD size) override;

    DWORD GetCount() const { return m_count; }

protected:
    explicit CThreadJob_LoadImageSetForSTexture(LoadProc load) : m_load(load) {}

private:
    static constexpr DWORD kNameChars = 261;
    struct SEntry {
        WCHAR archive[kNameChars];
        WCHAR entry[kNameChars];
        CSTexture* texture;
        SIZE* imageSize;
        bool create;
        INT32 formatKind;
        SEntry* next;
    };
    HRESULT LoadAll();
    HRESULT LoadEntry(const SEntry& entry);

    std::atomic<std::uint8_t> m_cancel{0};
    SEntry* m_first = nullptr;
    SEntry* m_last = nullptr;
    DWORD m_count = 0;
    LoadProc m_load;
};

class CThreadJob_LoadPngSetForSTexture : public CThreadJob_LoadImageSetForSTexture {
public:
    CThreadJob_LoadPngSetForSTexture() : CThreadJob_LoadImageSetForSTexture(&LoadPngForSTexture) {}
};

class CThreadJob_LoadJpegSetForSTexture : public CThreadJob_LoadImageSetForSTexture {
public:
    CThreadJob_LoadJpegSetForSTexture()
        : CThreadJob_LoadImageSetForSTexture(&LoadJpegForSTexture) {}
};
