/*
 * Keeps the fonts the program may draw with, keyed by face id, and creates GDI fonts from them.
 * RegisterFontList empties the table and passes each record to Register, which checks the file of
 * an external font against its digest, adds it to GDI, and stores the record once GDI's chosen
 * face has been examined. The digests come from g_EudcDatabase, so that has to be loaded before a
 * list with external fonts. CreateFont then works from the stored records alone.
 */
#include "common/textcontrol/FontTable.h"

#include <cstring>

#include "common/textcontrol/EudcDatabase.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "platform/gdi/WinGdi.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// A font that could not be registered: the table goes on without it.
constexpr HRESULT kHrFontNotRegistered = HR_WRONG_THREAD;

// The loop in RegisterFontList has no count and stops at kFontListEnd, so that row must stay last.
constexpr SFontRecord kBuiltInFonts[] = {
    {0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH},
    {1, u"ＭＳ Ｐゴシック", u"", SHIFTJIS_CHARSET, VARIABLE_PITCH},
    {2, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH},
    {3, u"ＭＳ Ｐ明朝", u"", SHIFTJIS_CHARSET, VARIABLE_PITCH},
    {kFontListEnd, u"", u"", 0, 0},
};

using AddFontResourceExProc = int (*)(const WCHAR* path, DWORD flags, void* reserved);

// The private-font entry point of the platform; this platform always has it.
AddFontResourceExProc FindAddFontResourceEx() {
    return &AddFontResourceExW;
}

// Where the private-font entry point is missing, the font is added for everyone.
int AddPrivateFont(const WCHAR* path) {
    if (const AddFontResourceExProc addEx = FindAddFontResourceEx(); addEx != nullptr) {
        // FR_PRIVATE keeps the font to this process, and the answer is the number of fonts added,
        // with zero meaning failure.
        return addEx(path, FR_PRIVATE, nullptr);
    }
    return AddFontResourceW(path);
}

// The thread's last error, logged as an HRESULT.
void LogLastError(const SSrcLocation* at) {
    // Call it straight after the failing function, before clean-up calls can replace the last
    // error.
    LogHResultError(at, HResultFromLastError());
}

// The face GDI really selects for the record's font; false (logged) when a step fails.
bool GetSelectedFace(const SFontRecord& record, WCHAR (&face)[kFontFaceChars]) {
    // CreateFontW hardly ever fails for an unknown face, because GDI picks the nearest font it
    // has. Selecting the font and reading the name back is what reveals such a substitute.
    HDC dc = GetDC(nullptr);
    if (dc == nullptr) {
        LogLastError(SRCLOC);
        return false;
    }
    bool ok = false;
    HFONT font = CreateFontW(10, 0, 0, 0, 0, 0, 0, 0, record.charset, 0, 0, 0,
                             record.pitchAndFamily, record.face);
    if (font == nullptr) {
        LogLastError(SRCLOC);
    } else {
        HGDIOBJ previous = SelectObject(dc, font);
        if (previous == nullptr) {
            LogLastError(SRCLOC);
        } else {
            ok = GetTextFaceW(dc, kFontFaceChars, face) > 0;
            if (!ok) {
                LogLastError(SRCLOC);
            }
            // The font must leave the device context before it is deleted, since GDI doesn't allow
            // deleting a font that is still selected.
            SelectObject(dc, previous);
        }
        DeleteObject(font);
    }
    ReleaseDC(nullptr, dc);
    return ok;
}

} // namespace

CFontTable g_FontTable;

CFontTable::~CFontTable() {
    RemoveAll();
}

HRESULT CFontTable::RegisterBuiltInFonts(const WCHAR* folder) {
    return RegisterFontList(folder, kBuiltInFonts);
}

HRESULT CFontTable::RegisterFontList(const WCHAR* folder, const SFontRecord* list) {
    // Runs before the arguments are checked, so even a call with a null folder or list leaves the
    // table empty.
    RemoveAll();
    if (folder == nullptr || list == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HRESULT result = S_OK;
    for (const SFontRecord* r = list; r->id != kFontListEnd; ++r) {
        // Works on a copy, because the list is constant and the file field is rewritten below with
        // the folder in front.
        SFontRecord record = *r;
        const BYTE* md5 = nullptr;
        const DWORD kind = FontIdKind(record.id);
        if (kind == FontKindSingleByte || kind == FontKindDoubleByte) {
            const DWORD number = FontIdNumber(record.id);
            const SEudcFont* font =
                number > 0xFF
                    ? nullptr
                    : g_EudcDatabase.FindFont(kind == FontKindSingleByte ? EudcFontSingleByte
                                                                         : EudcFontDoubleByte,
                                              static_cast<BYTE>(number));
            if (font == nullptr) {
                LOG_ERROR();
                return S_OK;
            }
            md5 = font->md5;
        } else if (kind != FontKindSystem) {
            LOG_ERROR();
            return S_OK;
        }
        // Reads the name from the list entry and writes it to the copy, so the source and target
        // buffers never overlap.
        mirabu::FormatW(record.file, MAX_PATH, u"%s%s", folder, r->file);
        const HRESULT hr = Register(&record, md5);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError,
                        u"フォントの登録に失敗 : id=0x%08x, face=\"%s\", code=0x%08x", record.id,
                        record.face, static_cast<DWORD>(hr));
            // Only a font that couldn't be registered lets the loop go on; other failures end it
            // and keep the records stored so far. The code is remembered in result, and later
            // successes don't erase it, so the caller learns that some font is absent.
            if (hr != kHrFontNotRegistered) {
                return hr;
            }
            result = hr;
        }
    }
    return result;
}

HRESULT CFontTable::Register(const SFontRecord* record, const BYTE* md5) {
    if (record == nullptr || FontIdKind(record->id) > FontKindDoubleByte) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Tested before GDI is touched, so a repeated id changes neither the table nor the loaded
    // fonts.
    if (m_Records.count(record->id) != 0) {
        LOG_ERROR();
        return HR_OBJECT_EXISTS;
    }
    const bool external = FontIdKind(record->id) != FontKindSystem;
    if (external) {
        // The digest is compared before GDI loads the file, so a changed or damaged file isn't
        // added. A null md5 for an external font fails here as well.
        const HRESULT hr = VerifyFontFileMD5(record->file, md5);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (AddPrivateFont(record->file) < 1) {
            LogPrintf(SRCLOC, LogLevelError, u"error : code=%u", GetLastError());
            return kHrFontNotRegistered;
        }
    }

    HRESULT result = S_OK;
    WCHAR selected[kFontFaceChars] = {};
    if (!GetSelectedFace(*record, selected)) {
        // Applies to system fonts too: a face that can't be read back isn't stored, whereas one
        // that was merely substituted is.
        result = kHrFontNotRegistered;
    } else if (mirabu::WStrCompare(selected, record->face) != 0) {
        LogPrintf(SRCLOC, LogLevelInfo,
                  u"異なるフォントが選択されました\nid=0x%08x\nrequest=\"%s\"\nresult =\"%s\"",
                  record->id, record->face, selected);
        // For an external font another face means its own file isn't the one in use, and its
        // character codes would show other glyphs, so a substitute isn't accepted.
        if (external) {
            LOG_ERROR();
            result = kHrFontNotRegistered;
        } else {
            // GDI's substitute stands in for a system face the machine lacks.
            LogPrintf(SRCLOC, LogLevelWarning, u"標準フォントは代替フォントを使用します。");
        }
    }
    // The table stores a copy, which is why RegisterFontList can pass a local record.
    if (SUCCEEDED(result) && !m_Records.emplace(record->id, *record).second) {
        LOG_ERROR();
        result = E_FAIL;
    }
    if (FAILED(result) && external) {
        RemoveFontResourceW(record->file);
    }
    return result;
}

// The caller owns the returned font and deletes it with DeleteObject. An unknown face id or a GDI
// failure is logged and gives null.
HFONT CFontTable::CreateFont(DWORD faceId, INT32 height, bool vertical, INT32 weight) const {
    const SFontRecord* record = Find(faceId);
    if (record == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"not found : face=0x%08x", faceId);
        return nullptr;
    }
    // One character longer than a stored face, so the "@" that asks GDI for the vertical form of
    // the font fits in front of the longest name.
    WCHAR face[kFontFaceChars + 1];
    mirabu::FormatW(face, kFontFaceChars + 1, vertical ? u"@%s" : u"%s", record->face);
    HFONT font = CreateFontW(height, 0, 0, 0, weight, 0, 0, 0, record->charset, 0, 0, 0,
                             record->pitchAndFamily, face);
    if (font == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"font create failed : face=0x%08x, v=%s", faceId,
                  GetYesNoString(vertical));
    }
    return font;
}

// The pointer leads into the table and is void after RemoveAll, which also runs at the start of
// every RegisterFontList.
const SFontRecord* CFontTable::Find(DWORD faceId) const {
    const auto it = m_Records.find(faceId);
    return it != m_Records.end() ? &it->second : nullptr;
}

void CFontTable::RemoveAll() {
    for (const auto& [id, record] : m_Records) {
        if (FontIdKind(id) != FontKindSystem) {
            RemoveFontResourceW(record.file);
        }
    }
    m_Records.clear();
}

// Hashes the whole file and compares all 16 bytes. A mismatch gives HR_RECORD_CHECK, while a file
// that can't be opened or read passes on its own error, so the two cases stay apart.
HRESULT VerifyFontFileMD5(const WCHAR* path, const BYTE* md5) {
    if (path == nullptr || md5 == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    BYTE digest[16] = {};
    hr = file.CalcFileMd5(digest);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return std::memcmp(digest, md5, sizeof(digest)) == 0 ? S_OK : HR_RECORD_CHECK;
}

// Empties the global table ahead of its destructor; the destructor's second RemoveAll then finds
// no records and does nothing.
void ReleaseFonts() {
    g_FontTable.RemoveAll();
}
