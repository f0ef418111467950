/*
 * Turns tab-separated text tables into binary record files and reads such files back into text. On
 * the way in, ParseSource checks the cells against the layout, WriteRecords stores them and notes
 * where each field landed, and ApplyFaults uses those offsets to damage the bytes on request
 * before WriteTableFile puts the result in place. On the way out, ReadTable picks a loader class
 * by layout and copies its records into cells, which FormatSource prints. CompileArchive takes the
 * first path for a folder of sources and packs the results. WriteRecords ignores the result of its
 * own number parsing, so its tables must have passed the checks of ParseSource.
 */
#include "tools/tablec/TableCompiler.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharDefineDataList.h"
#include "game/datachar/charinfo/skillinfo/SkillTables.h"
#include "game/datachar/dungeondata/CDTalkTable.h"
#include "game/dungeon/KoteiMapData.h"
#include "game/training/TrainingDefineLoader.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tools/kestpack/KestPack.h"

namespace tablec {

namespace {

// The inverse of Escape. *ok is only ever set to false here, so the caller sets it to true first;
// after a bad escape the returned text is just the part decoded before it.
std::string Unescape(std::string_view cell, bool* ok) {
    std::string out;
    for (size_t i = 0; i < cell.size(); ++i) {
        if (cell[i] != '\\') {
            out += cell[i];
            continue;
        }
        // Steps onto the character after the backslash. A backslash that ends the cell has nothing
        // to escape and is refused.
        if (++i == cell.size()) {
            *ok = false;
            return out;
        }
        switch (cell[i]) {
            case '\\':
                out += '\\';
                break;
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                *ok = false;
                return out;
        }
    }
    return out;
}

// A raw tab would split the cell and a raw line feed the record, and ParseSource drops a carriage
// return at a line's end, so all three are spelled out. The backslash is doubled so that a
// backslash followed by n in the text does not come back as a line feed.
std::string Escape(std::string_view text) {
    std::string out;
    // Going byte by byte is enough for UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none of them matches a case below.
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A number cell as the bytes of a field of `bytes` bytes; signed or unsigned range.
bool ParseNumber(const std::u16string& cell, DWORD bytes, DWORD* out) {
    const std::string text = mirabu::Utf16ToUtf8(cell);
    if (text.empty()) {
        return false;
    }
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise refuse a good number.
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: "0x10" is 16, "10" is 10 and "010" is octal, 8.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || *end != 0) {
        return false;
    }
    // The range spans the signed and the unsigned reading of the field. A 2-byte field takes
    // -32768 to 65535, and both -1 and 65535 end up as the bytes FF FF.
    const long long low = bytes == 2 ? -32768LL : -2147483648LL;
    const long long high = bytes == 2 ? 65535LL : 4294967295LL;
    if (value < low || value > high) {
        return false;
    }
    *out = static_cast<DWORD>(value);
    return true;
}

// The cells are views into line, so its text must outlive them. N tabs give N + 1 cells, empty
// ones included: a trailing tab adds an empty last cell, and an empty line is one empty cell.
std::vector<std::string_view> SplitTabs(std::string_view line) {
    std::vector<std::string_view> cells;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        cells.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) {
            return cells;
        }
        start = tab + 1;
    }
}

// Where each record and field landed in the written file.
struct SRecordSpan {
    // Offset of each field's first byte from the start of the file; for a string that is its
    // length, not its text.
    std::vector<size_t> fieldStarts;
    // Offset of the record's CRC, which directly follows the last field.
    size_t crcAt = 0;
};

// Writes the header, then for each record its fields and their CRC, adding one span per record.
// The first failure ends the writing and is returned; the spans are then incomplete and must not
// be used.
HRESULT WriteRecords(HANDLE file, const STable& table, std::vector<SRecordSpan>* spans) {
    CLsBinary2 writer;
    BYTE header[lsbinary2::kHeaderSize] = {};
    le::Store32(header + lsbinary2::kHeaderIdOffset, lsbinary2::kBlankId);
    le::Store32(header + lsbinary2::kHeaderCountOffset, static_cast<DWORD>(table.records.size()));
    HRESULT hr = writer.WriteBytes(file, header, sizeof(header));
    size_t position = sizeof(header);
    // How many bytes a string takes is up to the writer, so the next offset is asked from the file
    // after each field instead of being worked out here.
    auto here = [&](size_t* at) {
        LARGE_INTEGER now{};
        const HRESULT got = GetFilePosition(file, &now);
        *at = static_cast<size_t>(now.QuadPart);
        return got;
    };
    for (const auto& record : table.records) {
        if (FAILED(hr)) {
            return hr;
        }
        SRecordSpan span;
        // Each record's CRC covers its own fields alone; RecordCrc likewise starts from zero for
        // each record.
        writer.ResetCrc();
        for (DWORD f = 0; f < table.layout->fieldCount && SUCCEEDED(hr); ++f) {
            const STableField& field = table.layout->fields[f];
            span.fieldStarts.push_back(position);
            if (field.type == ETableField::String) {
                hr = writer.WriteString(file, record[f].c_str());
            } else {
                DWORD value = 0;
                ParseNumber(record[f], field.bytes, &value);
                // Little-endian order puts the low half first, so writing only the first
                // field.bytes bytes is right for both sizes: 258 (0x0102) gives 02 01 00 00, of
                // which a 2-byte field takes 02 01.
                BYTE raw[4];
                le::Store32(raw, value);
                hr = writer.WriteBytes(file, raw, static_cast<int>(field.bytes));
            }
            if (SUCCEEDED(hr)) {
                hr = here(&position);
            }
        }
        span.crcAt = position;
        if (SUCCEEDED(hr)) {
            hr = writer.WriteCrc(file);
            // The CRC has a fixed size, so it is added without asking the file; the next record's
            // first field starts at this position.
            position += lsbinary2::kCrcBytes;
        }
        spans->push_back(std::move(span));
    }
    return hr;
}

// The CRC of a record as stored, string bytes entering it unscrambled.
WORD RecordCrc(const std::string& bytes, const STableLayout& layout, size_t start, size_t end) {
    WORD crc = 0;
    size_t at = start;
    for (DWORD f = 0; f < layout.fieldCount && at < end; ++f) {
        const STableField& field = layout.fields[f];
        const auto* p = reinterpret_cast<const BYTE*>(bytes.data());
        if (field.type == ETableField::Number) {
            CalcCrc16(p + at, field.bytes, &crc);
            at += field.bytes;
            continue;
        }
        // A string is stored as its length, then length + 1 scrambled bytes with the terminator
        // among them; an empty one is the length alone. Length 3 therefore means 4 bytes after the
        // length field.
        const DWORD length = le::Load32(p + at);
        CalcCrc16(p + at, lsbinary2::kStringLengthBytes, &crc);
        at += lsbinary2::kStringLengthBytes;
        if (length == 0) {
            continue;
        }
        // The <= takes in the terminator, and the test against end keeps a long stated length from
        // running into the CRC.
        for (DWORD i = 0; i <= length && at < end; ++i, ++at) {
            const BYTE plain = lsbinary2::Unscramble(p[at]);
            CalcCrc16(&plain, 1, &crc);
        }
    }
    return crc;
}

// The order of the steps matters. The string-length fault goes first because it moves fields and
// renews a CRC; the flips come after it, so they use the moved offsets and the CRC does not follow
// them; the cut comes last, so its size is measured on the finished file. On false the bytes may
// be partly changed and should be dropped.
bool ApplyFaults(std::string* bytes, const STable& table, std::vector<SRecordSpan>* spans,
                 const SFaults& faults, std::string* error) {
    auto fieldAt = [&](DWORD record, DWORD field, size_t* at) {
        if (record >= spans->size() || field >= table.layout->fieldCount) {
            *error = "fault names no such record or field";
            return false;
        }
        *at = (*spans)[record].fieldStarts[field];
        return true;
    };
    // Changes the stated length and makes the rest of the file agree with it: the stored text is
    // cut or padded to fit, later offsets move, and the record's CRC is renewed. What remains odd
    // is the string itself, for example one too long for its field.
    if (faults.stringLength) {
        const auto& f = *faults.stringLength;
        size_t at = 0;
        if (!fieldAt(f.record, f.field, &at)) {
            return false;
        }
        if (table.layout->fields[f.field].type != ETableField::String) {
            *error = "the string-length fault names a number field";
            return false;
        }
        const DWORD old = le::Load32(reinterpret_cast<const BYTE*>(bytes->data() + at));
        // Stored sizes count the terminator, but length 0 stores no text at all. Going from length
        // 3 to 10 turns 4 bytes into 11, so delta is 7; going from 3 to 0 gives -4.
        const size_t oldStored = old == 0 ? 0 : old + 1;
        const size_t newStored = f.length == 0 ? 0 : size_t(f.length) + 1;
        std::string stored = bytes->substr(at + 4, oldStored);
        stored.resize(newStored, '\0');
        BYTE length[4];
        le::Store32(length, f.length);
        bytes->replace(at, 4 + oldStored,
                       std::string(reinterpret_cast<const char*>(length), 4) + stored);
        const ptrdiff_t delta = ptrdiff_t(newStored) - ptrdiff_t(oldStored);
        for (auto& span : *spans) {
            for (auto& start : span.fieldStarts) {
                // Strictly greater, because the changed field itself still starts at the same
                // place; only the fields after it, in this and later records, move.
                start = start > at ? size_t(ptrdiff_t(start) + delta) : start;
            }
            span.crcAt = size_t(ptrdiff_t(span.crcAt) + (span.crcAt > at ? delta : 0));
        }
        // Must follow the loop above, since RecordCrc needs the moved crcAt as the end of the
        // fields.
        const SRecordSpan& span = (*spans)[f.record];
        const WORD crc = RecordCrc(*bytes, *table.layout, span.fieldStarts[0], span.crcAt);
        (*bytes)[span.crcAt] = static_cast<char>(crc16::StoredHigh(crc));
        (*bytes)[span.crcAt + 1] = static_cast<char>(crc16::StoredLow(crc));
    }
    // Inverts all eight bits of a byte, so two flips of the same byte cancel out. The byte number
    // counts from the field's start: in a string, 0 to 3 hit the length and 4 is the first byte of
    // text.
    for (const auto& flip : faults.flips) {
        size_t at = 0;
        if (!fieldAt(flip.record, flip.field, &at)) {
            return false;
        }
        if (at + flip.byte >= bytes->size()) {
            *error = "flipped byte lies past the end of the file";
            return false;
        }
        (*bytes)[at + flip.byte] = static_cast<char>((*bytes)[at + flip.byte] ^ 0xFF);
    }
    if (faults.headerCount) {
        le::Store32(reinterpret_cast<BYTE*>(bytes->data()) + lsbinary2::kHeaderCountOffset,
                    *faults.headerCount);
    }
    // Only ever shortens: a size at or beyond the file's end leaves it whole.
    if (faults.truncate && *faults.truncate < bytes->size()) {
        bytes->resize(*faults.truncate);
    }
    return true;
}

// The file in memory the table classes read from: one name for each thread, put again for
// every read, so that its block takes the next table's bytes in place instead of a new block
// being made (and freed) for each read, and two threads never read under the same name.
const std::u16string& ReadPath() {
    static std::atomic<unsigned> s_Threads{0};
    // Built on the thread's first call and kept until the thread ends; the counter is atomic
    // because several threads may make that first call together.
    thread_local const std::u16string path =
        u"/mirabu-tablec-memory/" + mirabu::Utf8ToUtf16(std::to_string(++s_Threads)) + u".bin";
    return path;
}

// Loads a table class from the start of an open file of size bytes, then turns its records
// into cells through the layout.
template <class Table>
bool ReadWith(Table* reader, HANDLE file, DWORD size, const STableLayout& layout, STable* out,
              HRESULT* hr) {
    *hr = MoveFilePointer(file, 0, FILE_BEGIN, nullptr) ? S_OK : HResultFromLastError();
    if (SUCCEEDED(*hr)) {
        *hr = reader->Load(file, size);
    }
    if (FAILED(*hr)) {
        return false;
    }
    // Set only after a successful load, so a refused file leaves *out as the caller had it.
    out->layout = &layout;
    out->records.clear();
    out->records.reserve(reader->GetCount());
    for (DWORD r = 0; r < reader->GetCount(); ++r) {
        const auto* base = reinterpret_cast<const BYTE*>(reader->GetRecord(r));
        std::vector<std::u16string> cells;
        cells.reserve(layout.fieldCount);
        for (DWORD f = 0; f < layout.fieldCount; ++f) {
            const STableField& field = layout.fields[f];
            if (field.type == ETableField::String) {
                cells.emplace_back(reinterpret_cast<const WCHAR*>(base + field.offset));
            } else if (field.bytes == 2) {
                // Two-byte fields are listed unsigned and the others signed, whatever the source
                // said: -1 comes back as 65535 from a 2-byte field, and 4294967295 as -1 from a
                // 4-byte one. Either spelling compiles to the same bytes. The memcpy avoids
                // assuming that the field is aligned.
                WORD value;
                std::memcpy(&value, base + field.offset, sizeof(value));
                cells.push_back(mirabu::Utf8ToUtf16(std::to_string(value)));
            } else {
                INT32 value;
                std::memcpy(&value, base + field.offset, sizeof(value));
                cells.push_back(mirabu::Utf8ToUtf16(std::to_string(value)));
            }
        }
        out->records.push_back(std::move(cells));
    }
    return true;
}

// The table object lives only for this call; the cells in *out are copies, so nothing points into
// it afterwards. args go to its constructor.
template <class Table, class... Args>
bool ReadAs(HANDLE file, DWORD size, const STableLayout& layout, STable* out, HRESULT* hr,
            Args&&... args) {
    Table table(std::forward<Args>(args)...);
    return ReadWith(&table, file, size, layout, out, hr);
}

} // namespace

// The first line must be exactly a record kind; each later line that is not empty is one record.
// Cells are kept as unescaped text, numbers too, and converted only when written. On false, *error
// starts with the line number and *out holds the records read so far.
bool ParseSource(std::string_view text, STable* out, std::string* error) {
    out->layout = nullptr;
    out->records.clear();
    size_t lineNumber = 0;
    size_t start = 0;
    // The <= gives an empty text one pass, so it is refused as an unknown kind. After a final line
    // feed it yields one more empty line, which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Lets files with CRLF line ends through; otherwise the kind would not be found and the
        // last cell would carry the carriage return.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::string where = std::to_string(lineNumber) + ": ";
        if (out->layout == nullptr) {
            const std::string kind(line);
            out->layout = FindTableLayout(kind.c_str());
            if (out->layout == nullptr) {
                *error = where + "unknown record kind \"" + kind + "\"";
                return false;
            }
            continue;
        }
        if (line.empty()) {
            continue;
        }
        const auto cells = SplitTabs(line);
        if (cells.size() != out->layout->fieldCount) {
            *error = where + std::to_string(cells.size()) + " cells, the record kind has " +
                     std::to_string(out->layout->fieldCount) + " fields";
            return false;
        }
        std::vector<std::u16string> record;
        for (DWORD f = 0; f < out->layout->fieldCount; ++f) {
            const STableField& field = out->layout->fields[f];
            const std::string cellWhere = where + "field " + field.name + ": ";
            bool ok = true;
            const std::u16string cell = mirabu::Utf8ToUtf16(Unescape(cells[f], &ok));
            if (!ok) {
                *error = cellWhere + "bad escape";
                return false;
            }
            if (field.type == ETableField::Number) {
                DWORD value = 0;
                if (!ParseNumber(cell, field.bytes, &value)) {
                    *error =
                        cellWhere + "not a number of " + std::to_string(field.bytes) + " bytes";
                    return false;
                }
            } else {
                std::string cp932;
                // Only the check counts here: the converted text is dropped and the cell stays
                // UTF-16.
                if (!mirabu::Utf16ToCp932Exact(cell, &cp932)) {
                    *error = cellWhere + "a character has no code page 932 form";
                    return false;
                }
                // field.bytes is the room in the loaded record, in bytes and with the terminator:
                // 64 bytes are 32 WCHARs, so at most 31 fit. Characters outside the basic plane
                // count as two.
                if (cell.size() + 1 > field.bytes / sizeof(WCHAR)) {
                    *error = cellWhere + "longer than " +
                             std::to_string(field.bytes / sizeof(WCHAR) - 1) + " characters";
                    return false;
                }
            }
            record.push_back(cell);
        }
        out->records.push_back(std::move(record));
    }
    if (out->layout == nullptr) {
        *error = "1: the first line names the record kind";
        return false;
    }
    return true;
}

// Writes the form ParseSource reads, kind line first, so table.layout must be set.
std::string FormatSource(const STable& table) {
    std::string text = std::string(table.layout->kind) + "\n";
    for (const auto& record : table.records) {
        for (size_t f = 0; f < record.size(); ++f) {
            text += (f == 0 ? "" : "\t") + Escape(mirabu::Utf16ToUtf8(record[f]));
        }
        text += "\n";
    }
    return text;
}

// The records go to a scratch file next to the target, because the record writer needs a file
// handle, and are read back into memory for the faults. The target is touched only by the last
// step, so a failure before it leaves an existing file as it was.
bool WriteTableFile(std::u16string_view path, const STable& table, const SFaults& faults,
                    std::string* error) {
    const std::u16string scratch = std::u16string(path) + u".records";
    HANDLE file = CreateFileW(scratch.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = "cannot create " + mirabu::Utf16ToUtf8(scratch);
        return false;
    }
    std::vector<SRecordSpan> spans;
    const HRESULT hr = WriteRecords(file, table, &spans);
    CloseHandle(file);
    std::string bytes;
    const bool read = SUCCEEDED(hr) && mirabu::ReadWholeFile(scratch, &bytes);
    // Runs whether or not the read worked, so no scratch file is left behind; the handle has to be
    // closed by then, as it was opened without sharing.
    DeleteFileW(scratch.c_str());
    if (!read) {
        char code[16];
        std::snprintf(code, sizeof(code), "0x%08X", static_cast<unsigned>(hr));
        *error = std::string("writing the records failed (") + code + ")";
        return false;
    }
    if (!ApplyFaults(&bytes, table, &spans, faults, error)) {
        return false;
    }
    if (!mirabu::WriteWholeFileAtomic(path, bytes)) {
        *error = "cannot write " + mirabu::Utf16ToUtf8(path);
        return false;
    }
    return true;
}

// Layouts are told apart by address, so the caller must pass one of the global layout objects; a
// copy with the same content matches none and ends in E_INVALIDARG. A new layout needs a branch
// here before its files can be read.
bool ReadTable(HANDLE file, DWORD size, const STableLayout& layout, STable* out, HRESULT* hr) {
    // The game's own classes where they exist, so a listed file is one the game loads.
    if (&layout == &kCharDefineLayout) {
        return ReadAs<CCharDefineDataList>(file, size, layout, out, hr);
    }
    if (&layout == &kCharGrowthLayout) {
        return ReadAs<CCharGrowthList>(file, size, layout, out, hr);
    }
    if (&layout == &kTrialResultLayout) {
        return ReadAs<CTrialResultList>(file, size, layout, out, hr);
    }
    if (&layout == &kSkillAtackLayout) {
        return ReadAs<CSkillLoaderAtack>(file, size, layout, out, hr);
    }
    if (&layout == &kSkillSpecialLayout) {
        return ReadAs<CSkillLoaderSpecial>(file, size, layout, out, hr);
    }
    if (&layout == &kSkillSuportLayout) {
        return ReadAs<CSkillLoaderSuport>(file, size, layout, out, hr);
    }
    if (&layout == &kSkillSLEffectLayout) {
        return ReadAs<CSkillLoaderSLEffect>(file, size, layout, out, hr);
    }
    if (&layout == &kSkillDefineLayout) {
        return ReadAs<CSkillDefine>(file, size, layout, out, hr);
    }
    if (&layout == &kSLEffectSettingLayout) {
        return ReadAs<CSLEffectSetting>(file, size, layout, out, hr);
    }
    if (&layout == &kDTalkLayout) {
        return ReadAs<CDTalkTable>(file, size, layout, out, hr);
    }
    // TLayoutTable takes its layout in the constructor, so the branches that use it pass layout
    // twice: once for turning records into cells and once, at the end, for the table itself.
    if (&layout == &kWeaponDataLayout) {
        return ReadAs<TLayoutTable<SWeaponData>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kWeaponGrowthLayout) {
        return ReadAs<TLayoutTable<SWeaponGrowth>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kWeaponSkillLayout) {
        return ReadAs<TLayoutTable<SWeaponSkillElement>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kWeaponTreeLayout) {
        return ReadAs<TLayoutTable<SWeaponMakeInfo>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kCAtackElementLayout) {
        return ReadAs<TLayoutTable<SSkillCAtackElement>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kCharAILayout) {
        return ReadAs<TLayoutTable<SCharAI>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kCharDropListLayout) {
        return ReadAs<TLayoutTable<SCharDropList>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kEnemyAppListLayout) {
        return ReadAs<TLayoutTable<SEnemyAppList>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kEnemyRndAppListLayout) {
        return ReadAs<TLayoutTable<SEnemyRndAppList>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kItemDataLayout) {
        return ReadAs<TLayoutTable<SItemData>>(file, size, layout, out, hr, layout);
    }
    if (&layout == &kFloorDataLayout) {
        return ReadAs<CFloorDataTable>(file, size, layout, out, hr);
    }
    if (&layout == &kHosuuLayout) {
        return ReadAs<CHosuuTable>(file, size, layout, out, hr);
    }
    if (&layout == &kOtherChoiseLayout) {
        return ReadAs<COtherChoiseTable>(file, size, layout, out, hr);
    }
    if (&layout == &kSaisyuItemListLayout) {
        return ReadAs<CSaisyuItemList>(file, size, layout, out, hr);
    }
    if (&layout == &kKoteiMapLayout) {
        return ReadAs<CKoteiMapData>(file, size, layout, out, hr);
    }
    if (&layout == &kEnsyutuFileListLayout) {
        return ReadAs<CEnsyutuFileList>(file, size, layout, out, hr);
    }
    if (&layout == &kTrainingDataLayout) {
        return ReadAs<CTrainingDefineLoader>(file, size, layout, out, hr);
    }
    *hr = E_INVALIDARG;
    return false;
}

bool ReadTable(std::string_view bytes, const STableLayout& layout, STable* out, HRESULT* hr) {
    const std::u16string& path = ReadPath();
    // The loaders read from a file handle, so the bytes are first put under this thread's name and
    // then opened like a file.
    mirabu::MemoryFiles::Put(path, bytes);
    CRWFile file;
    *hr = file.Open(path.c_str(), true, false, false);
    const bool read =
        SUCCEEDED(*hr) && ReadTable(file.GetHandle(), static_cast<DWORD>(bytes.size()), layout,
                                    out, hr);
    // Closed before the Put below, which replaces the bytes this handle reads.
    file.Close();
    // Emptied, not removed: no bytes of the table stay in memory, the room for the next does.
    mirabu::MemoryFiles::Put(path, std::string_view(""));
    return read;
}

bool List(std::string_view bytes, const STableLayout& layout, std::string* text, HRESULT* hr) {
    STable table;
    if (!ReadTable(bytes, layout, &table, hr)) {
        return false;
    }
    *text = FormatSource(table);
    return true;
}

// Compiles each .txt file directly in the folder to a member named after it, so "abc.txt" becomes
// "abc.bin". The first bad source ends the work, and no archive is written then. Members stand in
// the order the directory gives them, which the standard leaves open.
bool CompileArchive(std::u16string_view sourceFolder, std::u16string_view archivePath,
                    std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<kestpack::SPackEntry> entries;
    // With ec given, a folder that cannot be opened gives an empty range instead of an exception;
    // the check after the loop reports it.
    for (const auto& item : fs::directory_iterator(mirabu::Utf16ToUtf8(sourceFolder), ec)) {
        // The extension is compared exactly, so "abc.TXT" is passed over, as are subfolders.
        if (!item.is_regular_file() || item.path().extension() != ".txt") {
            continue;
        }
        std::string source;
        STable table;
        if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(item.path().string()), &source) ||
            !ParseSource(source, &table, error)) {
            *error = item.path().string() + ":" + *error;
            return false;
        }
        const std::u16string member =
            std::u16string(archivePath) + u"." + mirabu::Utf8ToUtf16(item.path().stem().string());
        std::string bytes;
        const bool written =
            WriteTableFile(member, table, {}, error) && mirabu::ReadWholeFile(member, &bytes);
        // The member's file is only a stop on the way to memory and goes away on success and
        // failure alike.
        DeleteFileW(member.c_str());
        if (!written) {
            return false;
        }
        kestpack::SPackEntry entry;
        entry.name = mirabu::Utf8ToUtf16(item.path().stem().string() + ".bin");
        entry.data = std::move(bytes);
        entries.push_back(std::move(entry));
    }
    if (ec || entries.empty()) {
        *error = mirabu::Utf16ToUtf8(sourceFolder) + ": no table sources";
        return false;
    }
    if (FAILED(kestpack::WriteArchive(std::u16string(archivePath), entries))) {
        *error = "cannot write " + mirabu::Utf16ToUtf8(archivePath);
        return false;
    }
    return true;
}

} // namespace tablec
