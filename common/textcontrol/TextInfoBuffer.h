// The decorations of a scenario text kept beside it: ruby, hyperlinks, font changes, indents
// and default colours. Each kind has a buffer that applies its entries to a text field, copies
// another buffer, and writes and reads itself as one chunk of the stored text record.
//
// Entries are added open; CloseAll closes them once the text is complete. Only closed entries
// are written (every entry of the font buffer, which has no marks); applying and copying take
// all. Positions are (line, column); an entry applies from (fromLine, fromColumn) when its line
// is greater, or equal and its second position value is at least fromColumn.
#pragma once

#include <string>
#include <vector>

#include "common/textcontrol/TextFieldUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTextField;

// Longest text or data of a ruby or hyperlink entry in a chunk.
constexpr DWORD kTextInfoMaxData = 1024;

struct STextCharDefColorInfo {
    WORD line;
    WORD column;
    DWORD colorKey;
};

// Size codes: 1..7 a step of the base size, 0xFFFD the default size, 0xFFFE the base size,
// 0xFFFF unchanged. Colour codes: below 0x1000000 a colour, 0xFF000000 unchanged, 0xFF000001
// the base colour, 0xFF000002 the default colour.
constexpr DWORD kFontFaceUnchanged = 0xFFFFFFFF;
constexpr WORD kFontSizeDefault = 0xFFFD;
constexpr WORD kFontSizeBase = 0xFFFE;
constexpr WORD kFontSizeUnchanged = 0xFFFF;
constexpr DWORD kFontColorUnchanged = 0xFF000000;
constexpr DWORD kFontColorBase = 0xFF000001;
constexpr DWORD kFontColorDefault = 0xFF000002;

struct STextFontInfo {
    DWORD faceId;
    WORD line;
    WORD column;
    WORD count;
    WORD sizeCode;
    DWORD colorCode;
    DWORD shadowColorCode;
};

struct STextHyperlinkInfo {
    DWORD value1;
    WORD line;
    WORD column;
    WORD count;
    DWORD value2;
    DWORD value3;
    DWORD dataLength;
    const BYTE* data;
};

struct STextIndentInfo {
    WORD line;
    WORD indent;
};

// count 0 marks a removal record (of groupId, or of everything for group 0).
struct STextRubyInfo {
    DWORD groupId;
    WORD line;
    WORD column;
    WORD count;
    WORD flags;
    DWORD textLength; // Shift-JIS bytes
    const char* text;
};

// Kept entries: the record, its data or text (the record's pointer is null), and the open or
// closed mark.
template <class TEntry> struct STextInfoItem {
    TEntry entry;
    std::string data; // hyperlink data, ruby text
    bool closed;
};

template <class TEntry> class CTextInfoBuffer {
public:
    CTextInfoBuffer() = default;
    virtual ~CTextInfoBuffer() = default;
    CTextInfoBuffer(const CTextInfoBuffer&) = delete;
    CTextInfoBuffer& operator=(const CTextInfoBuffer&) = delete;

    // Marks included.
    HRESULT CopyFrom(const CTextInfoBuffer* other);
    HRESULT CloseAll();
    void Clear() { m_items.clear(); }
    size_t GetCount() const { return m_items.size(); }
    const STextInfoItem<TEntry>& GetItem(size_t index) const { return m_items[index]; }

protected:
    std::vector<STextInfoItem<TEntry>> m_items;
};

class CTextCharDefColorInfoBuffer : public CTextInfoBuffer<STextCharDefColorInfo> {
public:
    HRESULT Add(const STextCharDefColorInfo* info);
    HRESULT Write(HANDLE file, DWORD* size) const;
    HRESULT Read(HANDLE file, DWORD* size);
    HRESULT ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn) const;
};

class CTextFontInfoBuffer : public CTextInfoBuffer<STextFontInfo> {
public:
    HRESULT Add(const STextFontInfo* info);
    HRESULT Write(HANDLE file, DWORD* size) const;
    HRESULT Read(HANDLE file, DWORD* size);
    // The three words after the position are not read.
    HRESULT ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn, DWORD, DWORD, DWORD,
                         BYTE quality, DWORD baseSize, DWORD defaultSize, DWORD baseColor,
                         DWORD defaultColor, DWORD baseShadowColor, DWORD defaultShadowColor) const;
};

// The toolkit carries a hyperlink's values and data for their owner without reading them.
class CTextHyperlinkInfoBuffer : public CTextInfoBuffer<STextHyperlinkInfo> {
public:
    HRESULT Add(const STextHyperlinkInfo* info);
    HRESULT Write(HANDLE file, DWORD* size) const;
    HRESULT Read(HANDLE file, DWORD* size);
    HRESULT ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn) const;
};

class CTextIndentInfoBuffer : public CTextInfoBuffer<STextIndentInfo> {
public:
    HRESULT Add(const STextIndentInfo* info);
    HRESULT Write(HANDLE file, DWORD* size) const;
    HRESULT Read(HANDLE file, DWORD* size);
    HRESULT ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn) const;
};

class CTextRubyInfoBuffer : public CTextInfoBuffer<STextRubyInfo> {
public:
    HRESULT Add(const STextRubyInfo* info);
    HRESULT Write(HANDLE file, DWORD* size) const;
    HRESULT Read(HANDLE file, DWORD* size);
    HRESULT ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn, DWORD faceId, WORD size,
                         WORD weight, const STextCharStyle* style) const;
    // Id 0 does nothing; removal records stay.
    void RemoveById(DWORD id);
    // Entries on line 0 move by columnDelta, then every entry by lineDelta.
    HRESULT ShiftPositions(DWORD lineDelta, WORD columnDelta);
    // Applies other's removal records here, then appends all of other's entries shifted.
    HRESULT AppendShifted(const CTextRubyInfoBuffer* other, WORD lineDelta, WORD columnDelta);
};

bool ResolveFontSizeValue(DWORD* out, DWORD baseSize, DWORD defaultSize, WORD code);
bool ResolveFontColorValue(DWORD* out, DWORD baseColor, DWORD defaultColor, DWORD code);
