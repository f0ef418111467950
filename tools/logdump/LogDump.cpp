/*
 * Reads a binary log file, checks its header and records, and prints them as text lines.
 * ReadLogFile loads the bytes and passes them to ParseLog, which walks them with one CReader:
 * first the header, then record after record until the bytes end or one fails. Strings stay in
 * code page 932 inside a record and are converted only when a line is formatted. Records read
 * before a damaged one are kept, so RunLogDump can print them before it reports the damage. The
 * `damaged` flag separates bad content from a file that could not be opened or read, and the exit
 * code depends on it.
 */
#include "tools/logdump/LogDump.h"

#include <cstdio>
#include <fstream>
#include <ostream>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/LogFormat.h"
#include "platform/base/CodePage.h"
#include "platform/base/Text.h"

namespace logdump {

namespace {

// A forward-only cursor over bytes it does not own; the buffer must outlive it and the views it
// hands out. m_pos never passes the end, so Left cannot wrap below zero.
class CReader {
public:
    explicit CReader(std::string_view bytes) : m_bytes(bytes) {}

    size_t Position() const { return m_pos; }
    size_t Left() const { return m_bytes.size() - m_pos; }

    bool Bytes(size_t n, std::string_view* out) {
        // Comparing with what is left, rather than adding n to m_pos, cannot overflow. On failure
        // the position stays put.
        if (Left() < n) {
            return false;
        }
        *out = m_bytes.substr(m_pos, n);
        m_pos += n;
        return true;
    }
    bool U16(WORD* v) {
        std::string_view b;
        if (!Bytes(2, &b)) {
            return false;
        }
        *v = le::Load16(reinterpret_cast<const BYTE*>(b.data()));
        return true;
    }
    bool U32(DWORD* v) {
        std::string_view b;
        if (!Bytes(4, &b)) {
            return false;
        }
        *v = le::Load32(reinterpret_cast<const BYTE*>(b.data()));
        return true;
    }
    // Eight 16-bit fields, 16 bytes, with the day of the week stored before the day. The && chain
    // fixes the reading order; a cut leaves the earlier fields set and the position moved.
    bool Time(SYSTEMTIME* t) {
        return U16(&t->wYear) && U16(&t->wMonth) && U16(&t->wDayOfWeek) && U16(&t->wDay) &&
               U16(&t->wHour) && U16(&t->wMinute) && U16(&t->wSecond) && U16(&t->wMilliseconds);
    }
    bool String(std::string* out, std::string* error) {
        DWORD length = 0;
        if (!U32(&length)) {
            *error = "cut in a string length";
            return false;
        }
        // Tested before any bytes are taken, so a corrupt length gets its own message and never
        // sizes the output string.
        if (length > logfile::kMaxStringBytes) {
            *error = "string length " + std::to_string(length) + " above the limit";
            return false;
        }
        std::string_view b;
        if (!Bytes(length, &b)) {
            *error = "cut in a string";
            return false;
        }
        // XOR with the same constant undoes itself, so this one pass restores the text. Zero
        // length gives an empty string.
        out->resize(length);
        for (DWORD i = 0; i < length; ++i) {
            (*out)[i] = static_cast<char>(static_cast<BYTE>(b[i]) ^ logfile::kStringScramble);
        }
        return true;
    }
    // CRC-16 of the bytes from `from` to the current position; 0 for an intact record that
    // ends in its stored CRC.
    WORD CrcFrom(size_t from) const {
        return crc16::Update(0, reinterpret_cast<const BYTE*>(m_bytes.data()) + from, m_pos - from);
    }

private:
    std::string_view m_bytes;
    size_t m_pos = 0;
};

// Reads the fields in their stored order. On failure the reader is left somewhere inside the
// record and *record may be partly filled, so the caller must stop and drop it.
bool ParseRecord(CReader& reader, SLogRecord* record, std::string* error) {
    const size_t start = reader.Position();
    record->offset = start;
    std::string_view magic;
    if (!reader.Bytes(4, &magic)) {
        *error = "cut in a record magic";
        return false;
    }
    if (magic != std::string_view(reinterpret_cast<const char*>(logfile::kRecordMagic), 4)) {
        *error = "bad record magic";
        return false;
    }
    DWORD levelWord = 0;
    WORD crcHigh = 0;
    if (!reader.U32(&levelWord) || !reader.Time(&record->time)) {
        *error = "cut in a record";
        return false;
    }
    // The level sits in the upper bits of the word; the shift discards the bits below it.
    record->level = levelWord >> logfile::kLevelShift;
    if (!reader.String(&record->path, error)) {
        return false;
    }
    if (!reader.U32(&record->line) || !reader.U32(&record->threadId)) {
        *error = "cut in a record";
        return false;
    }
    if (!reader.String(&record->message, error)) {
        return false;
    }
    // The value itself is not compared. Reading it moves the position past the stored CRC, so that
    // CrcFrom covers it and an intact record comes out as 0.
    if (!reader.U16(&crcHigh)) {
        *error = "cut in a record CRC";
        return false;
    }
    if (reader.CrcFrom(start) != 0) {
        *error = "record CRC mismatch";
        return false;
    }
    return true;
}

std::string TimeText(const SYSTEMTIME& t) {
    // Large enough for damaged values too: seven WORDs of up to five digits, six separators and
    // the terminator take 42 bytes.
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
    return buf;
}

} // namespace

std::u16string SLogRecord::PathText() const {
    return mirabu::Cp932ToUtf16(path);
}
std::u16string SLogRecord::MessageText() const {
    return mirabu::Cp932ToUtf16(message);
}

// Clears *out first, so it can be called again on the same object. False means damage, with the
// records before it still in out->records.
bool ParseLog(std::string_view bytes, SLogContents* out) {
    *out = SLogContents();
    CReader reader(bytes);
    std::string_view magic;
    if (!reader.Bytes(4, &magic) ||
        magic != std::string_view(reinterpret_cast<const char*>(logfile::kFileMagic), 4)) {
        out->error = "not a log file (bad magic)";
        out->damaged = true;
        return false;
    }
    WORD crc = 0;
    if (!reader.U32(&out->version) || !reader.Time(&out->created) || !reader.U16(&crc)) {
        out->error = "cut header";
        out->damaged = true;
        return false;
    }
    // Covers the header from its first byte through its stored CRC: 4 + 4 + 16 + 2 = 26 bytes.
    if (reader.CrcFrom(0) != 0) {
        out->error = "header CRC mismatch";
        out->damaged = true;
        return false;
    }
    out->headerOk = true;
    // A header with nothing after it is a good log with no records. Each parsed record takes at
    // least its fixed fields, so the loop must end.
    while (reader.Left() > 0) {
        SLogRecord record;
        std::string error;
        const size_t start = reader.Position();
        if (!ParseRecord(reader, &record, &error)) {
            out->damaged = true;
            // Uses the offset saved before parsing, because the reader has moved on by now.
            // Nothing looks for a later record to resume at.
            out->damagedOffset = start;
            out->error = error + " at offset " + std::to_string(start);
            return false;
        }
        out->records.push_back(std::move(record));
    }
    return true;
}

bool ReadLogFile(const std::string& nativePath, SLogContents* out) {
    *out = SLogContents();
    std::ifstream in(nativePath, std::ios::binary);
    if (!in) {
        out->error = "cannot open " + nativePath;
        return false;
    }
    // The header first: anything else is refused before its body is read, and no log file
    // passes the logger's limit by more than one record.
    std::string bytes(logfile::kFileHeaderSize, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    bytes.resize(size_t(in.gcount()));
    if (!ParseLog(bytes, out)) {
        return false;
    }
    in.clear();
    // The size is checked before the buffer grows, so an oversized file costs no more memory than
    // its header.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0 || std::uint64_t(size) > logfile::kMaxFileSize) {
        *out = SLogContents();
        out->damaged = true;
        out->error = "larger than any log file (" + std::to_string(size) + " bytes)";
        return false;
    }
    bytes.resize(size_t(size));
    in.seekg(0);
    in.read(bytes.data(), size);
    // A short read, for example of a file that shrank meanwhile, is a read failure: damaged stays
    // false, which leads to exit code 2.
    if (in.gcount() != size) {
        *out = SLogContents();
        out->error = "cannot read " + nativePath;
        return false;
    }
    // Parses the header a second time, now with the records behind it; ParseLog resets *out, so
    // nothing of the first pass remains.
    return ParseLog(bytes, out);
}

std::string FormatRecord(const SLogRecord& record) {
    char head[96];
    std::snprintf(head, sizeof(head), "] level=%u thread=0x%x ", record.level, record.threadId);
    std::string line = "[" + TimeText(record.time) + head;
    line += mirabu::Utf16ToUtf8(record.PathText());
    line += "(" + std::to_string(record.line) + ") : ";
    line += mirabu::Utf16ToUtf8(record.MessageText());
    return line;
}

// Returns 0 for an intact log, 1 for a damaged one, and 2 for wrong usage, an unreadable file or
// output that cannot be written.
int RunLogDump(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc != 2) {
        err << "usage: logdump FILE\n";
        return 2;
    }
    SLogContents contents;
    const bool good = ReadLogFile(argv[1], &contents);
    // Only an unreadable file stops here; a damaged one goes on, so that what was parsed gets
    // printed.
    if (!good && !contents.damaged) {
        err << "logdump: " << contents.error << "\n";
        return 2;
    }
    if (contents.headerOk) {
        out << "log version " << contents.version << ", created " << TimeText(contents.created)
            << "\n";
    }
    for (const SLogRecord& record : contents.records) {
        out << FormatRecord(record) << "\n";
    }
    // Flushing brings out write errors still held back by buffering, and puts the records ahead of
    // the damage message. A failure here takes precedence over exit code 1.
    if (!out.flush()) {
        err << "logdump: the output cannot be written\n";
        return 2;
    }
    if (!good) {
        err << "logdump: " << contents.error << "\n";
        return 1;
    }
    return 0;
}

} // namespace logdump
