// Pictures of Kav containers into system-memory textures and surfaces, at once or as worker
// jobs; the picture banks of the adventure part (bust-ups, backgrounds, faces); the "ORGN"
// origin trailer; sizes and name tags; a whole container into a texture array; and the table of
// the contents of every bust-up bank.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "lib/app/DebugHierarchy.h"
#include "lib/app/ThreadWorker.h"
#include "lib/user/kav/ImageResult.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CSSurface;
class CSTexture;
class CVxMosaicArea;
class IGaf004Loader;
class IRFile;

// The bank file names; "%s" is empty for names relative to the data folder, else the folder.
extern const WCHAR* g_BustupFileFormat;     // "%sbu%04d.kav", 512 pictures a bank
extern const WCHAR* g_BackgroundFileFormat; // "%sbg%04d.kav", 1024 pictures a bank
extern const WCHAR* g_FaceFileFormat;       // "%sfa%04u.kav", 512 pictures a bank

// Direct loading. The destination is (x, y) of an existing texture, or (0, 0) of a texture
// created with a power-of-two side (released again on failure). size (may be null) receives the
// picture's size. A local loader is used when none is given.
HRESULT LoadKavPictureToTexture(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                const BYTE* key, DWORD keyLength, IGaf004Loader* loader);
// Without a key it is made from the name.
HRESULT LoadKavPictureForSTexture(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength);
// The file is the data folder + name.
HRESULT LoadKavPictureForSTextureByName(CSTexture* texture, SIZE* size, const WCHAR* name,
                                        DWORD index, bool create, INT32 x, INT32 y, DWORD format,
                                        const BYTE* key, DWORD keyLength);

// A picture decoded on the worker into a surface or texture. The job owns its handle (a
// duplicate, or the file it opened); Cancel stops the decode at the next row.
template <class TTarget> class CThreadJob_Load4ag : public IThreadJob {
public:
    static constexpr DWORD kNameChars = 261;
    static constexpr DWORD kMaxKey = 1024;

    CThreadJob_Load4ag(TTarget* target, SIZE* size, HANDLE file, DWORD index, bool create, INT32 x,
                       INT32 y, DWORD format, const WCHAR* name);
    ~CThreadJob_Load4ag() override;
    CThreadJob_Load4ag(const CThreadJob_Load4ag&) = delete;
    CThreadJob_Load4ag& operator=(const CThreadJob_Load4ag&) = delete;

    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { m_cancel.store(1); }
    // "file=\"%s\", index=%u, handle=0x%08x".
    HRESULT GetInfo(WCHAR* text, DWORD capacity) override;

    // A copy of the key (at most kMaxKey bytes), or the key made from the name.
    HRESULT SetKey(const BYTE* key, DWORD length);

private:
    HRESULT Decode(IThreadJobHandlerInterface* handler, IGaf004Loader* loader);

    TTarget* m_target;
    SIZE* m_size;
    HANDLE m_file;
    DWORD m_index;
    bool m_create;
    INT32 m_x;
    INT32 m_y;
    DWORD m_format;
    WCHAR m_name[kNameChars] = {};
    BYTE m_key[kMaxKey] = {};
    DWORD m_keyLength = 0;
    bool m_ownsHandle = true;
    std::atomic<std::uint8_t> m_cancel{0};
};
using CThreadJob_Load4agForSSurface = CThreadJob_Load4ag<CSSurface>;
using CThreadJob_Load4agForSTexture = CThreadJob_Load4ag<CSTexture>;

// Main thread only. The handle is duplicated for the job.
HRESULT PostLoad4agForSSurfaceJob(CSSurface* surface, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength, DWORD* jobId, DWORD priority);
HRESULT PostLoad4agForSTextureJob(CSTexture* texture, SIZE* size, HANDLE file, DWORD index,
                                  bool create, INT32 x, INT32 y, DWORD format, const WCHAR* name,
                                  const BYTE* key, DWORD keyLength, DWORD* jobId, DWORD priority);
HRESULT PostLoad4agForSTextureJobByName(CSTexture* texture, SIZE* size, const WCHAR* name,
                                        DWORD index, bool create, INT32 x, INT32 y, DWORD format,
                                        const BYTE* key, DWORD keyLength, DWORD* jobId,
                                        DWORD priority);

// Banks. Picture numbers of the loads and the name functions count from 0; the checks and the
// face load count from 1. name holds MAX_PATH characters.
HRESULT MakeBustupBankFileName(WCHAR* name, DWORD* index, DWORD number);
HRESULT MakeBackgroundBankFileName(WCHAR* name, DWORD* index, DWORD number);
// With a job id the load is posted to the worker; with mosaic the picture's areas are loaded.
HRESULT LoadBustupImage(CSTexture* texture, DWORD number, bool create, SIZE* size,
                        CVxMosaicArea* mosaic, DWORD* jobId);
HRESULT LoadBackgroundImage(CSTexture* texture, DWORD number, bool create, SIZE* size,
                            CVxMosaicArea* mosaic, DWORD* jobId);
HRESULT LoadFaceImage(CSTexture* texture, DWORD number, bool create, SIZE* size, DWORD* jobId);
bool CheckBustupImage(DWORD number, bool needsOrigin, SIZE* size);
bool CheckBackgroundImage(DWORD number, SIZE* size);

// The file position is kept.
HRESULT GetKavPictureSize(HANDLE file, const WCHAR* name, DWORD index, SIZE* size);
HRESULT GetKavPictureSizeByName(const WCHAR* name, DWORD index, SIZE* size);
// The tag named by the picture's PICT layer order; text holds 261 characters.
HRESULT GetKavPictureTagText(HANDLE file, const WCHAR* name, DWORD index, WCHAR* text);
HRESULT GetKavPictureTagTextByName(const WCHAR* name, DWORD index, WCHAR* text);
// The first picture whose tag (whole, or its file-name part) equals wanted, letter case
// ignored; HR_NOT_FOUND when none.
HRESULT FindKavPictureIndex(DWORD* index, HANDLE file, const WCHAR* name, const WCHAR* wanted,
                            bool wholeText, const BYTE* key, DWORD keyLength);

// Origins: the last 14 bytes of a stand-alone file, or of a picture's PICT payload.
HRESULT ReadKavOriginFromFile(POINT* out, IRFile* file);
HRESULT ReadKavPictureOrigin(POINT* out, HANDLE file, const WCHAR* name, DWORD index,
                             const BYTE* key, DWORD keyLength);
HRESULT ReadKavFileOrigin(POINT* out, const WCHAR* name, DWORD index, const BYTE* key,
                          DWORD keyLength);

// Opens a container on the handle's position: the caller's name key or the one made from the
// name, the owner tag (refused with `refused`), then the picture key of that tag.
HRESULT OpenKavContainer(IGaf004Loader* loader, HANDLE file, const WCHAR* name, const BYTE* key,
                         DWORD keyLength, HRESULT refused);
// Picture index of an open container into the texture, created square with the power-of-two
// side that holds it and the default format; released again on failure.
HRESULT LoadKavPictureToNewTexture(CGraphics* graphics, IGaf004Loader* loader, DWORD index,
                                   CSTexture* texture, ImageCancelProc cancel, void* context);

// Every picture of a container, one texture each.
class CSTextureArray : public virtual CDebugHierarchy {
public:
    CSTextureArray() = default;
    virtual ~CSTextureArray();
    CSTextureArray(const CSTextureArray&) = delete;
    CSTextureArray& operator=(const CSTextureArray&) = delete;

    HRESULT Allocate(DWORD count);
    HRESULT LoadPicture(IGaf004Loader* loader, DWORD index, ImageCancelProc cancel, void* context);
    HRESULT LoadFromHandle(HANDLE file, const WCHAR* name, ImageCancelProc cancel, void* context);
    HRESULT LoadFromFile(IRFile* file, const WCHAR* name, ImageCancelProc cancel, void* context);
    CSTexture* GetAt(DWORD i);
    void Clear();
    DWORD GetCount() const { return m_count; }

private:
    CSTexture* m_textures = nullptr;
    DWORD m_count = 0;
};

// The contents of picture banks, by picture number and by tag name.
class C4agContentsInfo2 {
public:
    struct SContentsEntry {
        DWORD number;
        DWORD index;
        std::u16string fileName;
        std::u16string tagName;
        DWORD width;
        DWORD height;
    };

    C4agContentsInfo2() = default;
    virtual ~C4agContentsInfo2() = default;
    C4agContentsInfo2(const C4agContentsInfo2&) = delete;
    C4agContentsInfo2& operator=(const C4agContentsInfo2&) = delete;

    HRESULT AddFile(HANDLE file, const WCHAR* name, const BYTE* key, DWORD keyLength,
                    DWORD baseNumber);
    HRESULT LoadFromFile(const WCHAR* path, const BYTE* key, DWORD keyLength, DWORD baseNumber);
    // Exact, case-sensitive equality with an entry's tag name.
    const SContentsEntry* Find(const WCHAR* tagName) const;
    size_t GetCount() const { return m_entries.size(); }
    void Clear();

private:
    std::list<SContentsEntry> m_entries;
    std::multimap<DWORD, const SContentsEntry*> m_byNumber;
    std::multimap<std::u16string, const SContentsEntry*> m_byTag;
};

extern C4agContentsInfo2 g_BustupContents;
// Every bust-up bank of the data folder into g_BustupContents.
HRESULT BuildBustupContentsTable();
