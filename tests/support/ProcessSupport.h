// Running programs from tests and watching what a call costs in memory.
#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// The text as one shell word.
inline std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// The exit code of a shell command; -1 when it did not end normally (a signal).
inline int RunShell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (status == -1 || (status & 0x7F) != 0) {
        return -1;
    }
    return (status >> 8) & 0xFF;
}

// How much the process's peak resident memory grew since construction. Only growth past the
// earlier peak shows, so it bounds what a call may have touched from above.
class CPeakMemoryGrowth {
public:
    CPeakMemoryGrowth() : m_startKiB(PeakKiB()) {}
    long GrowthMiB() const { return (PeakKiB() - m_startKiB) / 1024; }

private:
    static long PeakKiB() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_maxrss;
    }
    long m_startKiB;
};

} // namespace testsupport
