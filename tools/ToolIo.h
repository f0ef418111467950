// What every tool does at its edges: read an input file whole within a bound, and finish its
// standard output so that a listing that never arrived is a failure, not a silent success.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "common/utilitys/DataFile.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"

namespace toolio {

// The game opens no loose data file of kMaxLooseDataFileSize bytes or more, so no file a tool
// lists can be larger, and no source text of one needs to be.
constexpr ULONGLONG kMaxInputBytes = kMaxLooseDataFileSize - 1;

// Why path could not be read whole (after ReadWholeFile failed on it).
inline std::string DescribeReadFailure(const std::string& path, ULONGLONG maxBytes) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return "a folder, not a file";
    }
    switch (GetLastError()) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return "no such file";
        case ERROR_FILE_TOO_LARGE: {
            const auto size = std::filesystem::file_size(path, ec);
            return (ec ? std::string("larger") : std::to_string(size) + " bytes, more") +
                   " than the format can hold (at most " + std::to_string(maxBytes) + " bytes)";
        }
        case ERROR_ACCESS_DENIED:
            return "access denied";
        default:
            return "a read failed";
    }
}

// For an input a reader opens itself: refuses a folder (a stream opened on one reads as empty),
// a missing file and a file larger than maxBytes, saying "PATH: cannot be read: WHY" on standard error.
inline bool CheckInput(const std::string& path, ULONGLONG maxBytes = kMaxInputBytes) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    const char* why = nullptr;
    std::string tooLarge;
    if (std::filesystem::is_directory(status)) {
        why = "a folder, not a file";
    } else if (!std::filesystem::exists(status)) {
        why = "no such file";
    } else if (std::filesystem::is_regular_file(status)) {
        const auto size = std::filesystem::file_size(path, ec);
        if (!ec && size > maxBytes) {
            SetLastError(ERROR_FILE_TOO_LARGE);
            tooLarge = DescribeReadFailure(path, maxBytes);
            why = tooLarge.c_str();
        }
    }
    if (why != nullptr) {
        std::fprintf(stderr, "%s: cannot be read: %s\n", path.c_str(), why);
        return false;
    }
    return true;
}

// Reads path whole into *out, refusing a folder and a file larger than maxBytes by its size
// before anything is read. On failure "PATH: cannot be read: WHY" goes to standard error.
inline bool ReadInput(const std::string& path, std::string* out,
                      ULONGLONG maxBytes = kMaxInputBytes) {
    if (!CheckInput(path, maxBytes)) {
        return false;
    }
    if (mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(path), out, maxBytes)) {
        return true;
    }
    std::fprintf(stderr, "%s: cannot be read: %s\n", path.c_str(),
                 DescribeReadFailure(path, maxBytes).c_str());
    return false;
}

inline void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// A tool's last word, the value main returns: flushes and closes standard output. When what was
// printed did not all arrive (a full disk, /dev/full, a closed pipe), says so on standard error
// and turns a success into `failure`; a failure's own code stays.
inline int Finish(const char* tool, int code, int failure = 1) {
    errno = 0;
    bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    int error = errno;
    if (std::fclose(stdout) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok) {
        return code;
    }
    std::fprintf(stderr, "%s: the output cannot be written: %s\n", tool,
                 std::strerror(error != 0 ? error : EIO));
    return code == 0 ? failure : code;
}

} // namespace toolio
