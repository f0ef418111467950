// The font table: text fields name their fonts by a 32-bit face id; the table maps each id to
// a face name, a font file, a character set and a pitch and family, and creates GDI fonts
// from it. External fonts are checked against the MD5 digests of the user-defined-character
// database and added to the process as private fonts.
#pragma once

#include <map>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Face-id kinds (bits 24-31); bits 0-23 are the number.
enum : DWORD {
    FontKindSystem = 0,
    FontKindSingleByte = 1, // external single-byte font
    FontKindDoubleByte = 2, // external double-byte font
};
constexpr DWORD FontIdKind(DWORD id) {
    return id >> 24;
}
constexpr DWORD FontIdNumber(DWORD id) {
    return id & 0xFFFFFF;
}

constexpr DWORD kFontFaceChars = 32;
// Ends a font list.
constexpr DWORD kFontListEnd = 0xFFFFFFFF;

struct SFontRecord {
    DWORD id;
    WCHAR face[kFontFaceChars];
    WCHAR file[MAX_PATH]; // relative to the folder given at registration; empty for system fonts
    DWORD charset;
    DWORD pitchAndFamily;
};

class CFontTable {
public:
    CFontTable() = default;
    virtual ~CFontTable();
    CFontTable(const CFontTable&) = delete;
    CFontTable& operator=(const CFontTable&) = delete;

    // The program's own list: the four Japanese system faces.
    HRESULT RegisterBuiltInFonts(const WCHAR* folder);
    // Empties the table, then registers every record of list up to kFontListEnd; a failure of
    // 0x80040202 is remembered and the next record follows.
    HRESULT RegisterFontList(const WCHAR* folder, const SFontRecord* list);
    HRESULT Register(const SFontRecord* record, const BYTE* md5);
    // The caller owns the font.
    HFONT CreateFont(DWORD faceId, INT32 height, bool vertical, INT32 weight) const;
    const SFontRecord* Find(DWORD faceId) const;
    DWORD GetCount() const { return static_cast<DWORD>(m_Records.size()); }
    // Removes the private fonts of the external records and empties the table.
    void RemoveAll();

private:
    std::map<DWORD, SFontRecord> m_Records;
};

extern CFontTable g_FontTable;

// S_OK when the file's MD5 digest is md5, 0x8007049C when it differs.
HRESULT VerifyFontFileMD5(const WCHAR* path, const BYTE* md5);
// Empties the global table.
void ReleaseFonts();
