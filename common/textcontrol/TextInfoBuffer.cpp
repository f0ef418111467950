/*
 * Keeps lists of text annotations (default colours, fonts, hyperlinks, indents and ruby), saves a
 * list as one checksummed chunk and replays it onto a text field. A chunk is a four-byte magic and
 * a record count closed by a CRC, then the records, each closed by its own CRC. Reading empties
 * the list, passes each record whose CRC matched to the list's own Add and, except for fonts,
 * closes the items at the end, because the other lists write closed items only. ApplyToField hands
 * the field the entries from a given position on and stops at the first failure.
 */
#include "common/textcontrol/TextInfoBuffer.h"

#include <algorithm>
#include <cstring>

#include "common/textcontrol/TextField.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

// Fields of one chunk written with the running CRC; the first failure sticks.
class CChunkWriter {
public:
    explicit CChunkWriter(HANDLE file) : m_file(file) {}
    void Bytes(const void* data, DWORD size) {
        // After a failed write the later ones are skipped, so the last error is still that of the
        // first failure when WriteChunk asks for it. Size 0 writes nothing and leaves the CRC as
        // it is.
        if (m_ok && size > 0) {
            m_ok = WriteFileCrc(m_file, data, size, &m_crc);
        }
    }
    void U16(WORD v) {
        BYTE b[2];
        le::Store16(b, v);
        Bytes(b, 2);
    }
    void U32(DWORD v) {
        BYTE b[4];
        le::Store32(b, v);
        Bytes(b, 4);
    }
    // The CRC so far, high byte first, not counted in itself; the next record starts afresh.
    void EndRecord() {
        // The byte order matters: CChunkReader::EndRecord runs these two bytes through its own CRC
        // and expects 0 after them.
        const BYTE stored[2] = {crc16::StoredHigh(m_crc), crc16::StoredLow(m_crc)};
        if (m_ok) {
            m_ok = WriteFileCrc(m_file, stored, 2, nullptr);
        }
        m_crc = 0;
    }
    bool Ok() const { return m_ok; }

private:
    HANDLE m_file;
    WORD m_crc = 0;
    bool m_ok = true;
};

// Reads fields with the running CRC; the first failure sticks with its HRESULT.
class CChunkReader {
public:
    explicit CChunkReader(HANDLE file) : m_file(file) {}
    void Bytes(void* data, DWORD size) {
        // Once a read has failed, later calls leave the caller's buffer alone. U16 and U32 start
        // from zeroed bytes for that reason and then return 0.
        if (SUCCEEDED(m_hr) && size > 0 && !ReadFileCrc(m_file, data, size, &m_crc)) {
            m_hr = HResultFromLastError();
            // A failed read must not pass for a success, so E_FAIL stands in when the last error
            // gives no failure code.
            if (SUCCEEDED(m_hr)) {
                m_hr = E_FAIL;
            }
        }
    }
    WORD U16() {
        BYTE b[2] = {};
        Bytes(b, 2);
        return le::Load16(b);
    }
    DWORD U32() {
        BYTE b[4] = {};
        Bytes(b, 4);
        return le::Load32(b);
    }
    void Fail(HRESULT hr) {
        // A later mismatch is often only the result of an earlier failure, so it neither replaces
        // the first HRESULT nor is logged.
        if (SUCCEEDED(m_hr)) {
            m_hr = hr;
            LOG_ERROR();
        }
    }
    // Reads the stored CRC through the running one: a whole record leaves 0.
    void EndRecord() {
        // May stay unset when the read fails; that does no harm, as only the running CRC is looked
        // at afterwards.
        BYTE stored[2];
        Bytes(stored, 2);
        if (SUCCEEDED(m_hr) && m_crc != 0) {
            Fail(HR_RECORD_CHECK);
        }
        m_crc = 0;
    }
    // A length checked against the largest data before its bytes are read.
    std::string Data(DWORD length) {
        // The record's CRC comes after the data, so the length is still unchecked here and must be
        // held to the size of the stack buffer. A length of exactly kTextInfoMaxData still fits.
        if (length > kTextInfoMaxData) {
            Fail(HR_RECORD_CHECK);
            return {};
        }
        char buffer[kTextInfoMaxData];
        Bytes(buffer, length);
        // Built with an explicit length, so zero bytes inside the data are kept.
        return SUCCEEDED(m_hr) ? std::string(buffer, length) : std::string();
    }
    HRESULT Result() const { return m_hr; }

private:
    HANDLE m_file;
    WORD m_crc = 0;
    HRESULT m_hr = S_OK;
};

LONGLONG Position(HANDLE file) {
    // Serves only the size reported to the caller; a position that can't be had counts as 0 and
    // doesn't stop the reading or writing.
    LARGE_INTEGER at{};
    return SUCCEEDED(GetFilePosition(file, &at)) ? at.QuadPart : 0;
}

// Writes the header, then the items that qualify: all of them, or only the closed ones. writeEntry
// puts out the fields alone and the CRC is added here. An indent list with 3 items, 2 of them
// closed, takes 4 + 4 + 2 = 10 bytes for the header and 2 x (2 + 2 + 2) = 12 for the records, 22
// in all.
template <class TEntry, class TWriteEntry>
HRESULT WriteChunk(HANDLE file, DWORD* size, const char* magic,
                   const std::vector<STextInfoItem<TEntry>>& items, bool all,
                   TWriteEntry writeEntry) {
    const LONGLONG start = Position(file);
    // The count must use the same condition as the loop below, or a reader would expect more or
    // fewer records than follow.
    const DWORD count = static_cast<DWORD>(std::count_if(
        items.begin(), items.end(), [all](const auto& item) { return all || item.closed; }));
    CChunkWriter out(file);
    out.Bytes(magic, 4);
    out.U32(count);
    out.EndRecord();
    for (const auto& item : items) {
        if (all || item.closed) {
            writeEntry(out, item);
            out.EndRecord();
        }
    }
    // Failures are looked at once, after the loop. What was written up to then stays in the file,
    // and *size isn't set.
    if (!out.Ok()) {
        const HRESULT hr = HResultFromLastError();
        return LogPrintfHr(FAILED(hr) ? hr : E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (size != nullptr) {
        *size = static_cast<DWORD>(Position(file) - start);
    }
    return S_OK;
}

// parse reads one record's fields; add adds the entry once its CRC checked (its HRESULT).
template <class TParse, class TAdd>
HRESULT ReadChunk(HANDLE file, DWORD* size, const char* magic, TParse parse, TAdd add) {
    const LONGLONG start = Position(file);
    CChunkReader in(file);
    char found[4] = {};
    in.Bytes(found, 4);
    // After a wrong magic the reads below do nothing, so count is 0 and no record is read. The
    // file position isn't put back.
    if (SUCCEEDED(in.Result()) && std::memcmp(found, magic, 4) != 0) {
        in.Fail(HR_RECORD_CHECK);
    }
    const DWORD count = in.U32();
    in.EndRecord();
    // The result is tested before each record, so a header that failed its CRC yields no records,
    // whatever its count says.
    for (DWORD i = 0; i < count && SUCCEEDED(in.Result()); ++i) {
        parse(in);
        in.EndRecord();
        if (FAILED(in.Result())) {
            break;
        }
        // Runs only once the record's CRC has matched, so a damaged record doesn't enter the list.
        // The records added before a failure stay in it, still open.
        const HRESULT added = add();
        if (FAILED(added)) {
            return LogPrintfHr(added, SRCLOC, LogLevelError, u"error");
        }
    }
    if (FAILED(in.Result())) {
        return LogPrintfHr(in.Result(), SRCLOC, LogLevelError, u"error");
    }
    if (size != nullptr) {
        *size = static_cast<DWORD>(Position(file) - start);
    }
    return S_OK;
}

bool AppliesFrom(WORD line, WORD second, WORD fromLine, WORD fromColumn) {
    return line > fromLine || (line == fromLine && second >= fromColumn);
}

bool AnswerTrue(UINT_PTR) {
    return true;
}

} // namespace

// ---- common

template <class TEntry> HRESULT CTextInfoBuffer<TEntry>::CopyFrom(const CTextInfoBuffer* other) {
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Replaces the whole list, closed marks included. Add keeps text and link data in the item's
    // own string and nulls the entry's pointer, so the copy doesn't point into the other buffer.
    m_items = other->m_items;
    return S_OK;
}

template <class TEntry> HRESULT CTextInfoBuffer<TEntry>::CloseAll() {
    // Add leaves new items open, and the lists that write closed items only would pass over them
    // without this step.
    for (auto& item : m_items) {
        item.closed = true;
    }
    return S_OK;
}

// The template's members are defined in this source file, so an entry type used from another one
// must be instantiated here, or the linker won't find CopyFrom and CloseAll for it.
template class CTextInfoBuffer<STextCharDefColorInfo>;
template class CTextInfoBuffer<STextFontInfo>;
template class CTextInfoBuffer<STextHyperlinkInfo>;
template class CTextInfoBuffer<STextIndentInfo>;
template class CTextInfoBuffer<STextRubyInfo>;

// ---- default colours

HRESULT CTextCharDefColorInfoBuffer::Add(const STextCharDefColorInfo* info) {
    if (info == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_items.push_back({*info, {}, false});
    return S_OK;
}

HRESULT CTextCharDefColorInfoBuffer::Write(HANDLE file, DWORD* size) const {
    return WriteChunk(file, size, "CDCl", m_items, false, [](CChunkWriter& out, const auto& item) {
        out.U16(item.entry.line);
        out.U16(item.entry.column);
        out.U32(item.entry.colorKey);
    });
}

HRESULT CTextCharDefColorInfoBuffer::Read(HANDLE file, DWORD* size) {
    // The old entries are gone even if the reading then fails.
    m_items.clear();
    // Shared by the two lambdas: the first fills it from the file, the second adds a copy of it
    // once the CRC has matched.
    STextCharDefColorInfo e{};
    std::string held;
    const HRESULT hr = ReadChunk(
        file, size, "CDCl",
        [&](CChunkReader& in) {
            e.line = in.U16();
            e.column = in.U16();
            e.colorKey = in.U32();
        },
        [&] { return Add(&e); });
    // What comes from a file counts as finished, so that a later Write puts it out again.
    return SUCCEEDED(hr) ? CloseAll() : hr;
}

HRESULT CTextCharDefColorInfoBuffer::ApplyToField(CTextField* field, WORD fromLine,
                                                  WORD fromColumn) const {
    if (field == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Entries go to the field in list order. When one fails, those before it stay applied.
    for (const auto& item : m_items) {
        const STextCharDefColorInfo& e = item.entry;
        if (!AppliesFrom(e.line, e.column, fromLine, fromColumn)) {
            continue;
        }
        const STextDefColorRecord record{e.line, e.column, e.colorKey};
        const HRESULT hr = field->SetDefColor(&record);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- fonts

HRESULT CTextFontInfoBuffer::Add(const STextFontInfo* info) {
    if (info == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_items.push_back({*info, {}, false});
    return S_OK;
}

HRESULT CTextFontInfoBuffer::Write(HANDLE file, DWORD* size) const {
    // Passing true writes open items as well, so the font list doesn't depend on CloseAll and its
    // Read does without it. A record takes 20 bytes and its CRC 2.
    return WriteChunk(file, size, "FONT", m_items, true, [](CChunkWriter& out, const auto& item) {
        const STextFontInfo& e = item.entry;
        out.U32(e.faceId);
        out.U16(e.line);
        out.U16(e.column);
        out.U16(e.count);
        out.U16(e.sizeCode);
        out.U32(e.colorCode);
        out.U32(e.shadowColorCode);
    });
}

HRESULT CTextFontInfoBuffer::Read(HANDLE file, DWORD* size) {
    m_items.clear();
    STextFontInfo e{};
    std::string held;
    return ReadChunk(
        file, size, "FONT",
        [&](CChunkReader& in) {
            e.faceId = in.U32();
            e.line = in.U16();
            e.column = in.U16();
            e.count = in.U16();
            e.sizeCode = in.U16();
            e.colorCode = in.U32();
            e.shadowColorCode = in.U32();
        },
        [&] { return Add(&e); });
}

// Turns each entry into a style range whose mask names the fields to change. Codes that mean
// "unchanged" leave their bit out, and an entry made up of such codes is still passed on, with
// mask 0.
HRESULT CTextFontInfoBuffer::ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn, DWORD,
                                          DWORD, DWORD, BYTE quality, DWORD baseSize,
                                          DWORD defaultSize, DWORD baseColor, DWORD defaultColor,
                                          DWORD baseShadowColor, DWORD defaultShadowColor) const {
    if (field == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    for (const auto& item : m_items) {
        const STextFontInfo& e = item.entry;
        if (!AppliesFrom(e.line, e.column, fromLine, fromColumn)) {
            continue;
        }
        // Starts zeroed for each entry, so no value or mask bit is carried over from the one
        // before.
        STextStyleRange range{};
        range.line = e.line;
        range.column = e.column;
        range.count = e.count;
        if (e.faceId != kFontFaceUnchanged) {
            range.faceId = e.faceId;
            range.mask |= TEXT_STYLE_FACE;
        }
        DWORD size = 0;
        if (!ResolveFontSizeValue(&size, baseSize, defaultSize, e.sizeCode)) {
            LOG_ERROR();
            return E_FAIL;
        }
        // 0 is the answer for an unchanged size. Otherwise the quality goes along with the size:
        // code 2 with a base size of 24 sets 24 x 50 / 100 = 12 and the caller's quality.
        if (size != 0) {
            range.size = static_cast<WORD>(size);
            range.style.quality = quality;
            range.mask |= TEXT_STYLE_SIZE | TEXT_STYLE_QUALITY;
        }
        DWORD color = 0;
        if (!ResolveFontColorValue(&color, baseColor, defaultColor, e.colorCode)) {
            LOG_ERROR();
            return E_FAIL;
        }
        // 0xFFFFFFFF can't be a 0x00BBGGRR colour and means "leave it". A caller can also pass it
        // as the base or default colour to keep the field's own colour for those codes.
        if (color != 0xFFFFFFFF) {
            range.style.faceColor = color;
            range.mask |= TEXT_STYLE_FACE_COLOR;
        }
        if (!ResolveFontColorValue(&color, baseShadowColor, defaultShadowColor,
                                   e.shadowColorCode)) {
            LOG_ERROR();
            return E_FAIL;
        }
        if (color != 0xFFFFFFFF) {
            range.style.shadowColor = color;
            range.mask |= TEXT_STYLE_SHADOW_COLOR;
        }
        const HRESULT hr = field->ApplyStyle(&range);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- hyperlinks

HRESULT CTextHyperlinkInfoBuffer::Add(const STextHyperlinkInfo* info) {
    // Null data is accepted only together with length 0.
    if (info == nullptr || (info->dataLength > 0 && info->data == nullptr)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    STextInfoItem<STextHyperlinkInfo> item{*info, {}, false};
    // The bytes are copied, so the caller's buffer needs to last only for this call.
    if (info->dataLength > 0) {
        item.data.assign(reinterpret_cast<const char*>(info->data), info->dataLength);
    }
    item.entry.data = nullptr; // kept in item.data
    m_items.push_back(std::move(item));
    return S_OK;
}

HRESULT CTextHyperlinkInfoBuffer::Write(HANDLE file, DWORD* size) const {
    return WriteChunk(file, size, "HYLK", m_items, false, [](CChunkWriter& out, const auto& item) {
        const STextHyperlinkInfo& e = item.entry;
        out.U32(e.value1);
        out.U16(e.line);
        out.U16(e.column);
        out.U16(e.count);
        out.U32(e.value2);
        out.U32(e.value3);
        // Goes before the data, because the reader has to know how many bytes to take.
        out.U32(static_cast<DWORD>(item.data.size()));
        out.Bytes(item.data.data(), static_cast<DWORD>(item.data.size()));
    });
}

HRESULT CTextHyperlinkInfoBuffer::Read(HANDLE file, DWORD* size) {
    m_items.clear();
    STextHyperlinkInfo e{};
    // Owns the bytes that e.data points to. It stands outside the lambdas because Add runs after
    // the parsing one has returned.
    std::string held;
    const HRESULT hr = ReadChunk(
        file, size, "HYLK",
        [&](CChunkReader& in) {
            e.value1 = in.U32();
            e.line = in.U16();
            e.column = in.U16();
            e.count = in.U16();
            e.value2 = in.U32();
            e.value3 = in.U32();
            e.dataLength = in.U32();
            held = in.Data(e.dataLength);
            e.data = reinterpret_cast<const BYTE*>(held.data());
        },
        [&] { return Add(&e); });
    return SUCCEEDED(hr) ? CloseAll() : hr;
}

HRESULT CTextHyperlinkInfoBuffer::ApplyToField(CTextField* field, WORD fromLine,
                                               WORD fromColumn) const {
    if (field == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    for (const auto& item : m_items) {
        const STextHyperlinkInfo& e = item.entry;
        if (!AppliesFrom(e.line, e.column, fromLine, fromColumn)) {
            continue;
        }
        // The record carries the address of the item inside m_items. Add, Read or CopyFrom may
        // move or destroy the item, so the address holds only until the list changes.
        const STextLinkRecord record{e.line, e.column, e.count, &AnswerTrue,
                                     reinterpret_cast<UINT_PTR>(&item)};
        const HRESULT hr = field->AddLink(&record);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- indents

HRESULT CTextIndentInfoBuffer::Add(const STextIndentInfo* info) {
    if (info == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_items.push_back({*info, {}, false});
    return S_OK;
}

HRESULT CTextIndentInfoBuffer::Write(HANDLE file, DWORD* size) const {
    return WriteChunk(file, size, "INDT", m_items, false, [](CChunkWriter& out, const auto& item) {
        out.U16(item.entry.line);
        out.U16(item.entry.indent);
    });
}

HRESULT CTextIndentInfoBuffer::Read(HANDLE file, DWORD* size) {
    m_items.clear();
    STextIndentInfo e{};
    std::string held;
    const HRESULT hr = ReadChunk(
        file, size, "INDT",
        [&](CChunkReader& in) {
            e.line = in.U16();
            e.indent = in.U16();
        },
        [&] { return Add(&e); });
    return SUCCEEDED(hr) ? CloseAll() : hr;
}

// The indent stands where the other buffers compare the column.
HRESULT CTextIndentInfoBuffer::ApplyToField(CTextField* field, WORD fromLine,
                                            WORD fromColumn) const {
    if (field == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    for (const auto& item : m_items) {
        const STextIndentInfo& e = item.entry;
        if (!AppliesFrom(e.line, e.indent, fromLine, fromColumn)) {
            continue;
        }
        const STextIndentRecord record{e.line, e.indent};
        const HRESULT hr = field->SetIndent(&record);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- ruby

HRESULT CTextRubyInfoBuffer::Add(const STextRubyInfo* info) {
    // An entry with count 0 is a removal record and may come without text. One with base
    // characters needs a text pointer, though the text may be empty.
    if (info == nullptr || (info->count > 0 && info->text == nullptr)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    STextInfoItem<STextRubyInfo> item{*info, {}, false};
    if (info->text != nullptr) {
        item.data.assign(info->text, info->textLength);
    }
    // Taken from the stored bytes, so it is 0 for a null text whatever length the caller gave.
    item.entry.textLength = static_cast<DWORD>(item.data.size());
    item.entry.text = nullptr; // kept in item.data
    m_items.push_back(std::move(item));
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::Write(HANDLE file, DWORD* size) const {
    return WriteChunk(file, size, "RUBY", m_items, false, [](CChunkWriter& out, const auto& item) {
        const STextRubyInfo& e = item.entry;
        out.U16(e.line);
        out.U16(e.column);
        out.U16(e.count);
        out.U16(e.flags);
        out.U32(e.groupId);
        // A removal record has no text.
        const DWORD length = e.count == 0 ? 0 : static_cast<DWORD>(item.data.size());
        // With length 0 the call below writes nothing, even if the item holds text.
        out.U32(length);
        out.Bytes(item.data.data(), length);
    });
}

HRESULT CTextRubyInfoBuffer::Read(HANDLE file, DWORD* size) {
    m_items.clear();
    STextRubyInfo e{};
    // Keeps the text alive from parsing until Add has copied it.
    std::string held;
    const HRESULT hr = ReadChunk(
        file, size, "RUBY",
        [&](CChunkReader& in) {
            e.line = in.U16();
            e.column = in.U16();
            e.count = in.U16();
            e.flags = in.U16();
            e.groupId = in.U32();
            e.textLength = in.U32();
            held = in.Data(e.textLength);
            // Not null even for an empty string, so a record with base characters but no text
            // passes the check in Add.
            e.text = held.data();
        },
        [&] { return Add(&e); });
    return SUCCEEDED(hr) ? CloseAll() : hr;
}

HRESULT CTextRubyInfoBuffer::ApplyToField(CTextField* field, WORD fromLine, WORD fromColumn,
                                          DWORD faceId, WORD size, WORD weight,
                                          const STextCharStyle* style) const {
    if (field == nullptr || style == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    for (const auto& item : m_items) {
        const STextRubyInfo& e = item.entry;
        // Removal records are instructions for AppendShifted and have nothing to show in a field.
        if (e.count == 0 || !AppliesFrom(e.line, e.column, fromLine, fromColumn)) {
            continue;
        }
        // A text this long ends the whole call; the rubies before it have already gone to the
        // field.
        if (item.data.size() >= kTextInfoMaxData) {
            LOG_ERROR();
            return E_FAIL;
        }
        // The text is stored as CP932 bytes and converted only here. The string must outlive the
        // AddRuby call, as record.text points into it.
        const std::u16string text = mirabu::Cp932ToUtf16(item.data);
        STextRubyRecord record{};
        record.line = e.line;
        record.column = e.column;
        record.count = e.count;
        // The flag is set whatever the entry says: flags 0x3 become 0x13, spread and in the style
        // of the base characters.
        record.flags = static_cast<WORD>(e.flags | RUBY_BASE_STYLE);
        record.text = text.c_str();
        record.faceId = faceId;
        record.size = size;
        record.weight = weight;
        record.style = *style;
        const HRESULT hr = field->AddRuby(&record);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

void CTextRubyInfoBuffer::RemoveById(DWORD id) {
    // 0 doesn't name a group; in a removal record it stands for the whole list, which
    // AppendShifted handles itself.
    if (id == 0) {
        return;
    }
    std::erase_if(m_items, [id](const auto& item) {
        // Removal records with the same id have count 0 and stay in the list.
        return item.entry.groupId == id && item.entry.count > 0;
    });
}

HRESULT CTextRubyInfoBuffer::ShiftPositions(DWORD lineDelta, WORD columnDelta) {
    for (auto& item : m_items) {
        STextRubyInfo& e = item.entry;
        if (e.count == 0) {
            continue;
        }
        if (e.line == 0) {
            e.column = static_cast<WORD>(e.column + columnDelta);
        }
        // The sum is cut to 16 bits, so a delta of 0xFFFFFFFF moves an entry up by one line, from
        // 5 to 4.
        e.line = static_cast<WORD>(e.line + lineDelta);
    }
    return S_OK;
}

HRESULT CTextRubyInfoBuffer::AppendShifted(const CTextRubyInfoBuffer* other, WORD lineDelta,
                                           WORD columnDelta) {
    // Appending a buffer to itself is refused, as the loops below change m_items while they walk
    // the other list.
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // First pass: the other list's removal records act on the entries already here. Were it to run
    // after the second pass, it would also delete the entries just appended under the same ids.
    for (const auto& item : other->m_items) {
        if (item.entry.count != 0) {
            continue;
        }
        // Group 0 removes everything, so no later removal record can find anything more to do.
        if (item.entry.groupId == 0) {
            m_items.clear();
            break;
        }
        RemoveById(item.entry.groupId);
    }
    // Second pass: everything is appended, the removal records too, so they take effect again when
    // this list is in turn appended to another.
    for (const auto& item : other->m_items) {
        STextRubyInfo e = item.entry;
        // The stored entry's own pointer is null, so it is aimed at the item's string for Add to
        // copy. The new item starts open, even if its source was closed.
        e.text = item.data.data();
        if (e.line == 0) {
            e.column = static_cast<WORD>(e.column + columnDelta);
        }
        e.line = static_cast<WORD>(e.line + lineDelta);
        const HRESULT hr = Add(&e);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- value codes

bool ResolveFontSizeValue(DWORD* out, DWORD baseSize, DWORD defaultSize, WORD code) {
    if (out == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The code itself is the level, already within the range ScaleBySizeLevel clamps to: code 5
    // with a base size of 24 gives 24 x 150 / 100 = 36.
    if (code >= 1 && code <= 7) {
        *out = static_cast<DWORD>(ScaleBySizeLevel(static_cast<INT32>(baseSize), code));
    } else if (code == kFontSizeDefault) {
        *out = defaultSize;
    } else if (code == kFontSizeBase) {
        *out = baseSize;
    } else if (code == kFontSizeUnchanged) {
        *out = 0;
    } else {
        *out = 0;
        // An unknown code is an error, not "unchanged", though both leave 0 in *out; callers must
        // look at the returned value to tell them apart.
        LOG_ERROR();
        return false;
    }
    return true;
}

bool ResolveFontColorValue(DWORD* out, DWORD baseColor, DWORD defaultColor, DWORD code) {
    if (out == nullptr) {
        LOG_ERROR();
        return false;
    }
    // A code that fits in 24 bits is the colour itself, so 0x0000FF is plain red. The special
    // codes are compared only after this and are reached only if they lie at 0x1000000 or above.
    if (code < 0x1000000) {
        *out = code;
    } else if (code == kFontColorUnchanged) {
        *out = 0xFFFFFFFF;
    } else if (code == kFontColorBase) {
        *out = baseColor;
    } else if (code == kFontColorDefault) {
        *out = defaultColor;
    } else {
        *out = 0xFFFFFFFF;
        // *out holds the same value as for "unchanged" here, so only the false result shows that
        // the code was unknown.
        LOG_ERROR();
        return false;
    }
    return true;
}
