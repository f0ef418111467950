// Reader of the program's log file: checks the header and every record's CRC-16 and stops
// at the first damaged record.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace logdump {

struct SLogRecord {
    std::uint64_t offset = 0; // of the record in the file
    DWORD level = 0;          // as logged (the stored word shifted back)
    SYSTEMTIME time{};
    std::string path; // CP932 bytes, unscrambled
    DWORD line = 0;
    DWORD threadId = 0;
    std::string message; // CP932 bytes, unscrambled

    std::u16string PathText() const;
    std::u16string MessageText() const;
};

struct SLogContents {
    bool headerOk = false;
    DWORD version = 0;
    SYSTEMTIME created{};
    std::vector<SLogRecord> records; // the good records before any damage
    bool damaged = false;            // a damaged or cut record ended the reading
    std::uint64_t damagedOffset = 0;
    std::string error; // what was wrong, empty when everything was good
};

// True when the header and every record are good.
bool ParseLog(std::string_view bytes, SLogContents* out);
// Reads the file at a native path; false (with out->error) when it cannot be read, and
// (out->damaged too) when it is not a good log. The header is checked before the body is read,
// and a file larger than the logger ever writes is refused unread.
bool ReadLogFile(const std::string& nativePath, SLogContents* out);

// One record as a UTF-8 line without "\n".
std::string FormatRecord(const SLogRecord& record);

// The command line: logdump FILE. Exit code 0 when everything was good, 1 when a damaged
// record or header stopped the dump (or the file is too large to be a log), 2 for a usage
// error, an unreadable file or output that cannot be written.
int RunLogDump(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace logdump
