/*
 * Opens Kav containers for the rest of the program and gets keys, result codes and mosaic areas
 * out of them. A mosaic request runs from path to file handle to loader: the name key made from
 * the file name opens the container, the owner tag stored inside is tested, and a second key made
 * from that tag is set before picture data is read. Loader codes are logged where they occur and
 * leave these functions as HRESULTs.
 */
#include "common/utilitys/Gaf004Utility.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MosaicAreaVx.h"
#include "lib/user/kav/KavFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/NameCompare.h"
#include "platform/dialog/WinDialog.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

DWORD LogFail(const SSrcLocation* at, DWORD code) {
    LogPrintf(at, LogLevelError, u"error");
    return code;
}

} // namespace

// The code itself is the table index, so entries must keep their positions: 2 gives 0x8007000E
// (out of memory) and 20 gives 0x800704C7 (cancelled).
HRESULT KavResultToHResult(DWORD code) {
    static constexpr DWORD kTable[] = {
        0x00000000, 0x80004005, 0x8007000E, 0x80004005, 0x80070057, 0x8007000D, // 0-5
        0x8007006E, 0x8007049C, 0x8007049C, 0x8007049C, 0x8007001E, 0x8007001D, // 6-11
        0x80004005, 0x80004005, 0x80004005, 0x80004005, 0x80040203, 0x8007049C, // 12-17
        0x80004005, 0x8007049C, 0x800704C7, 0x80070019, 0x80004005, 0x80004005, // 18-23
        0x8007049C, 0x80004005, 0x8007049C, 0x80004005, 0x80004005, 0x80004005, // 24-29
        0x8007049C, 0x8007049C, 0x8007049C, 0x80004005, 0x8007049C, 0x8007049C, // 30-35
        0x8007049C, 0x80004005, 0x80004001, 0x80070005, 0x80070020, 0x80070002, // 36-41
        0x80070003,                                                             // 42
    };
    if (code >= sizeof kTable / sizeof kTable[0]) {
        return E_FAIL;
    }
    return static_cast<HRESULT>(kTable[code]);
}

void ReleaseImageObject(IImageObject* object) {
    delete object;
}

// The upper 16 bits must match the loader family and bits 8 to 15 must be zero; the low byte is
// not looked at. The caller owns the new loader. When memory runs out, *out is null.
DWORD CreateGaf004Loader(DWORD objectType, IGaf004Loader** out) {
    if ((objectType >> 16) != (IMAGE_OBJECT_KAV_LOADER >> 16)) {
        return LogFail(SRCLOC, GR_OBJECT_TYPE);
    }
    if ((objectType & 0xFF00) != 0) {
        return LogFail(SRCLOC, GR_OBJECT_SUBTYPE);
    }
    if (out == nullptr) {
        return LogFail(SRCLOC, GR_BAD_TARGET);
    }
    *out = new (std::nothrow) CGaf004Loader();
    return *out != nullptr ? GR_OK : LogFail(SRCLOC, GR_NO_MEMORY);
}

bool CheckKavOwnerTag(const char* ownerTag) {
    if (ownerTag != nullptr && (std::strcmp(ownerTag, kavformat::kOwnerTag) == 0 ||
                                std::strcmp(ownerTag, kavformat::kSharedOwnerTag) == 0)) {
        return true;
    }
    LOG_ERROR();
    return false;
}

// Only the part after the last separator counts, so "data\BU0001.KAV" and "bu0001.kav" give the
// same key, while renaming a container changes it. A null path is handled as an empty name.
DWORD MakeKavKeyFromPath(const WCHAR* path, BYTE* keyOut) {
    const WCHAR* name = path != nullptr ? path : u"";
    for (const WCHAR* p = name; *p != 0; ++p) {
        if (*p == u'\\' || *p == u'/') {
            name = p + 1;
        }
    }
    // One unit more than the loop can fill, so the text stays terminated even when a name is cut
    // at 260 characters.
    WCHAR lower[261] = {};
    for (DWORD i = 0; i < 260 && name[i] != 0; ++i) {
        lower[i] = mirabu::FoldNameChar(name[i]);
    }
    char narrow[1025] = {};
    // Code page 932 needs at most two bytes per character, so 260 characters take up to 520 bytes
    // and fit in the buffer.
    WideCharToMultiByte(932, 0, lower, -1, narrow, 1024, nullptr, nullptr);
    narrow[1024] = 0;
    return MakeKavKey(narrow, keyOut);
}

// The loader must be open with its picture key set. out is changed only when the picture has no
// mosaic or when the parsed areas have passed the kind check.
HRESULT BuildMosaicArea(IGaf004Loader* loader, DWORD n, CVxMosaicArea* out) {
    if (loader == nullptr || out == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    SGaf004PictureInfo info{};
    info.size = sizeof info;
    if (const DWORD r = loader->GetPictureInfo(n, &info); r != GR_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"gr=%u", r);
        return KavResultToHResult(r);
    }
    if (info.mozSize == 0) {
        out->Clear();
        // S_FALSE still passes SUCCEEDED, so callers that test with FAILED go on normally for a
        // picture without mosaic.
        return S_FALSE;
    }
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[info.mozSize]);
    if (!data) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    if (const DWORD r = loader->ReadMosaicData(n, data.get(), info.mozSize); r != GR_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"gr=%u", r);
        return KavResultToHResult(r);
    }
    CMosaicArea parsed;
    if (parsed.LoadFromMemory(data.get(), info.mozSize) != MOSAIC_OK) {
        LOG_ERROR(); // the areas parsed so far are used
    }
    // The low byte of the kind holds the shape. One unsupported shape refuses the whole set before
    // out is assigned.
    for (const auto& [kind, rect] : parsed.GetAreas()) {
        if (DWORD(kind & 0xFF) > MOSAIC_KIND_RECT) {
            LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, nullptr,
                          u"モザイク情報にサポートしない形状が含まれています。: index=%u  "
                          u"size=%u\n",
                          n, info.mozSize);
            LOG_ERROR();
            return HR_RECORD_CHECK;
        }
    }
    if (out->Assign(&parsed, nullptr) != MOSAIC_OK) {
        LOG_ERROR();
        return E_FAIL;
    }
    return S_OK;
}

// The handle stays the caller's. nameKey must already be made here; LoadKavMosaicArea is the one
// that derives it from a path.
HRESULT LoadKavMosaicAreaFromHandle(HANDLE file, DWORD n, const BYTE* nameKey, DWORD nameKeyLength,
                                    CVxMosaicArea* out) {
    if (out == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CGaf004Loader loader;
    if (const DWORD r = loader.Open(file, nameKey, nameKeyLength); r != GR_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"gr=%u", r);
        return KavResultToHResult(r);
    }
    SGaf004FileInfo info{};
    info.size = sizeof info;
    loader.GetFileInfo(&info);
    // One byte longer than the stored field, so the tag is terminated even when it fills the field
    // completely.
    char owner[kavformat::kInfoSize + 1] = {};
    std::memcpy(owner, info.info, kavformat::kInfoSize);
    if (!CheckKavOwnerTag(owner)) {
        LOG_ERROR();
        return E_FAIL;
    }
    BYTE key[kavformat::kMaxKeyLength];
    // MakeKavKey fills the array while the arguments are evaluated, so the key is complete before
    // SetKey runs.
    loader.SetKey(key, MakeKavKey(owner, key));
    const HRESULT hr = BuildMosaicArea(&loader, n, out);
    loader.Close();
    return hr;
}

HRESULT LoadKavMosaicArea(const WCHAR* path, DWORD n, const BYTE* nameKey, DWORD nameKeyLength,
                          CVxMosaicArea* out) {
    if (out == nullptr || path == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CRWFile file;
    if (const HRESULT hr = file.Open(path, true, false, false); FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Declared outside the if because nameKey may point at it until the call below returns.
    BYTE derived[kavformat::kMaxKeyLength];
    if (nameKey == nullptr) {
        nameKeyLength = MakeKavKeyFromPath(path, derived);
        nameKey = derived;
    }
    const HRESULT hr =
        LoadKavMosaicAreaFromHandle(file.GetHandle(), n, nameKey, nameKeyLength, out);
    file.Close();
    return hr;
}
