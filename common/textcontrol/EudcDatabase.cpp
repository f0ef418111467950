/*
 * Reads definitions of user-defined characters and answers which external font and code a
 * placeholder character stands for. The parser walks the statement tables and calls the static
 * handlers with the database as context. A font statement sets the kind and font id in m_Current,
 * and each char statement after it fills in the rest and stores a copy, so the handlers depend on
 * the order of the file. InitializeEudc loads the global database, LookupEudcChar queries it and
 * ReleaseEudc empties it.
 */
#include "common/textcontrol/EudcDatabase.h"

#include <algorithm>
#include <cstring>

#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MD5.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Parser messages go to the debugger output, one a line.
void OnParseError(const SSrcLocation*, const WCHAR* message, void*) {
    OutputDebugStringW(message);
    OutputDebugStringW(u"\n");
}

// The messages of one kind of font block.
struct SFontMessages {
    const WCHAR* badId;
    const WCHAR* badMd5;
    const WCHAR* duplicate;
};

// Indexed by the font kind, so the rows must stay in the order of EudcFontSingleByte and
// EudcFontDoubleByte.
constexpr SFontMessages kFontMessages[] = {
    {u"ExternalSingleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。",
     u"ExternalSingleByteFont : MD5 の指定が不正です。",
     u"ExternalSingleByteFont : 既に同じフォントが定義されています。"},
    {u"ExternalDoubleByteFont : フォントＩＤは 0 ～ 255 の範囲で指定してください。",
     u"ExternalDoubleByteFont : MD5 の指定が不正です。",
     u"ExternalDoubleByteFont : 既に同じフォントが定義されています。"},
};

// The handlers count their arguments from token 1. A negative result wraps to a large DWORD here,
// so the upper-limit checks of the callers refuse it too.
DWORD NumberArgument(const CDefTokenVector* tokens, DWORD index) {
    return static_cast<DWORD>(DefFileParseNumber(tokens->At(index).text));
}

} // namespace

CEudcDatabase g_EudcDatabase;

// The letters give the argument types in order: one string, then two numbers, read by the handler
// as tokens 1 to 3. The row of null pointers closes the table and has to stay last.
const SDefStatement CEudcDatabase::s_SingleByteBlock[] = {
    {u"char", u"snn", &CEudcDatabase::OnSingleByteChar, nullptr},
    {kDefEndBlockName, u"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

const SDefStatement CEudcDatabase::s_DoubleByteBlock[] = {
    {u"char", u"snn", &CEudcDatabase::OnDoubleByteChar, nullptr},
    {kDefEndBlockName, u"", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

// The last column names the table of statements for the block that a font statement opens. This is
// how a char line reaches the handler of its own font kind.
const SDefStatement CEudcDatabase::s_Root[] = {
    {u"ExternalSingleByteFont", u"ns", &CEudcDatabase::OnSingleByteFont, s_SingleByteBlock},
    {u"ExternalDoubleByteFont", u"ns", &CEudcDatabase::OnDoubleByteFont, s_DoubleByteBlock},
    {nullptr, nullptr, nullptr, nullptr},
};

// Nothing is cleared first: a second load adds to what is there, and a font or placeholder already
// known is refused as a duplicate. The parser works on the handle of the local file object, which
// therefore has to live until the parse returns.
HRESULT CEudcDatabase::Load(const WCHAR* path, bool compiled) {
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return DefFileParse(file.GetHandle(), size, compiled, s_Root, &OnParseError, this);
}

// Kind and id form the key together, so a single-byte font 5 and a double-byte font 5 can both
// exist. The pointer leads into the vector and is void once another font is added or the database
// is cleared.
const SEudcFont* CEudcDatabase::FindFont(BYTE kind, BYTE fontId) const {
    const auto it = std::find_if(m_Fonts.begin(), m_Fonts.end(), [&](const SEudcFont& f) {
        return f.kind == kind && f.fontId == fontId;
    });
    return it != m_Fonts.end() ? &*it : nullptr;
}

const SEudcEntry* CEudcDatabase::FindEntry(const WCHAR* placeholder) const {
    if (placeholder == nullptr) {
        return nullptr;
    }
    // The map's ordering accepts a string view, so no temporary string is built. The returned
    // pointer stays good while other entries are added, until Clear.
    const auto it = m_Placeholders.find(std::u16string_view(placeholder));
    return it != m_Placeholders.end() ? &it->second : nullptr;
}

void CEudcDatabase::Clear() {
    m_Placeholders.clear();
    m_Fonts.clear();
    m_Current = SEudcEntry{};
}

HRESULT CEudcDatabase::OnSingleByteFont(const CDefTokenVector* tokens, DWORD, void* context) {
    return static_cast<CEudcDatabase*>(context)->AddFont(tokens, EudcFontSingleByte);
}

HRESULT CEudcDatabase::OnDoubleByteFont(const CDefTokenVector* tokens, DWORD, void* context) {
    return static_cast<CEudcDatabase*>(context)->AddFont(tokens, EudcFontDoubleByte);
}

// Checks id, digest and duplicates before anything enters m_Fonts, so a refused font leaves no
// record there. The id is tested as a DWORD because the cast to BYTE would turn 256 into 0.
HRESULT CEudcDatabase::AddFont(const CDefTokenVector* tokens, BYTE kind) {
    const SFontMessages& messages = kFontMessages[kind];
    const DWORD fontId = NumberArgument(tokens, 1);
    if (fontId > 255) {
        LogPrintf(SRCLOC, LogLevelError, u"%s", messages.badId);
        return HR_RECORD_CHECK;
    }
    SEudcFont font{};
    const WCHAR* hex = tokens->At(2).text;
    // Sixteen digest bytes need exactly 32 hex digits; the length is checked first, so a shorter
    // or longer text never reaches the conversion.
    if (mirabu::WStrLen(hex) != 32 || FAILED(Md5FromHexString(font.md5, hex))) {
        LogPrintf(SRCLOC, LogLevelError, u"%s", messages.badMd5);
        return HR_RECORD_CHECK;
    }
    // Starts the block afresh: the char statements that follow inherit kind and fontId from here,
    // and textCode stays zero for double-byte entries, whose handler doesn't set it.
    m_Current = SEudcEntry{};
    m_Current.kind = kind;
    m_Current.fontId = static_cast<BYTE>(fontId);
    if (FindFont(kind, m_Current.fontId) != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"%s", messages.duplicate);
        return HR_RECORD_CHECK;
    }
    font.kind = kind;
    font.fontId = m_Current.fontId;
    m_Fonts.push_back(font);
    return S_OK;
}

HRESULT CEudcDatabase::SetPlaceholder(const WCHAR* text) {
    // Only one-character placeholders can ever match; a longer text is refused, never cut.
    if (mirabu::WStrLen(text) >= kEudcPlaceholderChars) {
        LogPrintf(SRCLOC, LogLevelError, u"char : プレースホルダが長すぎます。");
        return HR_RECORD_CHECK;
    }
    mirabu::WStrCopy(m_Current.placeholder, kEudcPlaceholderChars, text);
    return S_OK;
}

HRESULT CEudcDatabase::AddEntry(const WCHAR* duplicateMessage) {
    // Looking first lets a duplicate be reported with the message of its block. Because case is
    // ignored, "a" after "A" counts as a duplicate.
    if (FindEntry(m_Current.placeholder) != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"%s", duplicateMessage);
        return HR_RECORD_CHECK;
    }
    // The map keeps its own copy, so the next char statement may overwrite m_Current.
    if (!m_Placeholders.emplace(m_Current.placeholder, m_Current).second) {
        LOG_ERROR();
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CEudcDatabase::OnSingleByteChar(const CDefTokenVector* tokens, DWORD, void* context) {
    auto* self = static_cast<CEudcDatabase*>(context);
    const HRESULT hr = self->SetPlaceholder(tokens->At(1).text);
    if (FAILED(hr)) {
        return hr;
    }
    SEudcEntry& entry = self->m_Current;
    entry.textCode = NumberArgument(tokens, 2);
    entry.charCode = NumberArgument(tokens, 3);
    if (entry.placeholder[0] == 0) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"char : スクリプトプレースホルダに空の文字列は指定できません。");
        return HR_RECORD_CHECK;
    }
    if (entry.textCode > 0xFFFF) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"char : テキストプレースホルダが２バイトの範囲を超えています。");
        return HR_RECORD_CHECK;
    }
    // Single-byte fonts take codes up to 0xFF, so 256 is refused; the double-byte handler allows
    // up to 0xFFFF. Both limits are checked before the entry is stored.
    if (entry.charCode > 0xFF) {
        LogPrintf(SRCLOC, LogLevelError, u"char : 文字コードが１バイトの範囲を超えています。");
        return HR_RECORD_CHECK;
    }
    return self->AddEntry(u"char : スクリプトプレースホルダが重複しています。");
}

HRESULT CEudcDatabase::OnDoubleByteChar(const CDefTokenVector* tokens, DWORD, void* context) {
    auto* self = static_cast<CEudcDatabase*>(context);
    const HRESULT hr = self->SetPlaceholder(tokens->At(1).text);
    if (FAILED(hr)) {
        return hr;
    }
    SEudcEntry& entry = self->m_Current;
    entry.charCode = NumberArgument(tokens, 2);
    // SetPlaceholder has already copied the text, so an empty argument shows as a terminator in
    // the first place.
    if (entry.placeholder[0] == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"char : プレースホルダに空の文字列は指定できません。");
        return HR_RECORD_CHECK;
    }
    if (entry.charCode > 0xFFFF) {
        LogPrintf(SRCLOC, LogLevelError, u"char : 文字コードが２バイトの範囲を超えています。");
        return HR_RECORD_CHECK;
    }
    return self->AddEntry(u"char : プレースホルダが重複しています。");
}

HRESULT InitializeEudc(const WCHAR* dataFolder) {
    if (dataFolder == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    WCHAR base[MAX_PATH];
    // The result must be the folder's length plus the four letters of "eudd": "data/" has to give
    // 9. The folder needs its own trailing separator, since none is added.
    if (mirabu::FormatW(base, MAX_PATH, u"%seudd", dataFolder) !=
        static_cast<int>(mirabu::WStrLen(dataFolder) + 4)) {
        // A cut name would name another file.
        LOG_ERROR();
        return E_INVALIDARG;
    }
    WCHAR path[MAX_PATH];
    bool compiled = false;
    HRESULT hr = FindDefFile(path, base, &compiled);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A failed load is logged and returned without clearing, so lookups can still find the entries
    // read before the failure.
    hr = g_EudcDatabase.Load(path, compiled);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

bool LookupEudcChar(WORD* code, DWORD* faceId) {
    if (code == nullptr || faceId == nullptr) {
        LOG_ERROR();
        return false;
    }
    // One character and a terminator make the key, so longer placeholders never match. Code 0
    // gives an empty key, which the char handlers never store.
    const WCHAR key[2] = {static_cast<WCHAR>(*code), 0};
    const SEudcEntry* entry = g_EudcDatabase.FindEntry(key);
    if (entry == nullptr) {
        return false;
    }
    DWORD face = 0;
    if (entry->kind == EudcFontSingleByte) {
        // Puts the kind above the font id: double-byte font 3 becomes 0x2000003. Both outputs are
        // written only after the kind is known, so a failed lookup leaves the caller's values
        // alone.
        face = kEudcFaceSingleByte | entry->fontId;
    } else if (entry->kind == EudcFontDoubleByte) {
        face = kEudcFaceDoubleByte | entry->fontId;
    } else {
        LOG_ERROR();
        return false;
    }
    *faceId = face;
    *code = static_cast<WORD>(entry->charCode & 0xFFFF);
    return true;
}

void ReleaseEudc() {
    g_EudcDatabase.Clear();
}
