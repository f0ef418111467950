// User-defined characters: the definition file "eudd" names external fonts by number and MD5
// digest and maps placeholder characters to character codes of those fonts. The font table
// takes the digests of its external fonts from here.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "lib/user/DefFileFormA.h"
#include "platform/base/NameCompare.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Kinds of external fonts.
enum : BYTE {
    EudcFontSingleByte = 0,
    EudcFontDoubleByte = 1,
};

// Face ids of external fonts: the kind in bits 24-31, the font id below.
constexpr DWORD kEudcFaceSingleByte = 0x1000000;
constexpr DWORD kEudcFaceDoubleByte = 0x2000000;

struct SEudcFont {
    BYTE kind;
    BYTE fontId;
    BYTE md5[16];
};

// Placeholder text: at most 67 characters and a terminator.
constexpr DWORD kEudcPlaceholderChars = 68;

struct SEudcEntry {
    WCHAR placeholder[kEudcPlaceholderChars];
    DWORD textCode; // single-byte blocks only; checked, never looked up
    BYTE kind;
    BYTE fontId;
    DWORD charCode; // the code to draw in the external font
};

class CEudcDatabase {
public:
    CEudcDatabase() = default;
    virtual ~CEudcDatabase() = default;
    CEudcDatabase(const CEudcDatabase&) = delete;
    CEudcDatabase& operator=(const CEudcDatabase&) = delete;

    // Reads the definition file in its text or compiled form; entries read before a refused
    // statement stay.
    HRESULT Load(const WCHAR* path, bool compiled);
    const SEudcFont* FindFont(BYTE kind, BYTE fontId) const;
    // The entry of a placeholder (compared without regard to case), or null.
    const SEudcEntry* FindEntry(const WCHAR* placeholder) const;
    DWORD GetEntryCount() const { return static_cast<DWORD>(m_Placeholders.size()); }
    DWORD GetFontCount() const { return static_cast<DWORD>(m_Fonts.size()); }
    void Clear();

private:
    static HRESULT OnSingleByteFont(const CDefTokenVector* tokens, DWORD mode, void* context);
    static HRESULT OnDoubleByteFont(const CDefTokenVector* tokens, DWORD mode, void* context);
    static HRESULT OnSingleByteChar(const CDefTokenVector* tokens, DWORD mode, void* context);
    static HRESULT OnDoubleByteChar(const CDefTokenVector* tokens, DWORD mode, void* context);
    HRESULT AddFont(const CDefTokenVector* tokens, BYTE kind);
    // The current entry under its placeholder.
    HRESULT AddEntry(const WCHAR* duplicateMessage);
    // Copies a placeholder into the current entry; longer than 67 characters is refused.
    HRESULT SetPlaceholder(const WCHAR* text);

    static const SDefStatement s_Root[];
    static const SDefStatement s_SingleByteBlock[];
    static const SDefStatement s_DoubleByteBlock[];

    std::map<std::u16string, SEudcEntry, mirabu::SNameLessNoCase> m_Placeholders;
    std::vector<SEudcFont> m_Fonts;
    SEudcEntry m_Current{};
};

extern CEudcDatabase g_EudcDatabase;

// Loads "<dataFolder>eudd" (".dtax" or ".bin") into the global database.
HRESULT InitializeEudc(const WCHAR* dataFolder);
// A placeholder character: *code becomes the external font's character code and *faceId its
// font's face id. False, changing nothing, when the character is no placeholder.
bool LookupEudcChar(WORD* code, DWORD* faceId);
// Empties the global database.
void ReleaseEudc();
