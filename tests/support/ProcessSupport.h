// Running programs from tests and watching what a call costs in memory.
#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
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

// Runs body in a forked copy of this process, which is killed (SIGKILL, no clean-up of any
// kind) as soon as it calls the stop function that body receives, typically from a fault hook
// at the step where the kill is wanted. True when the child got there and was killed; false
// when body returned without stopping or the child could not be made.
inline bool KillChildWhenStopped(const std::function<void(const std::function<void()>& stop)>& body) {
    int fds[2];
    if (::pipe(fds) != 0) {
        return false;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const int fd = fds[1];
        body([fd] {
            (void)!::write(fd, "s", 1);
            for (;;) {
                ::pause(); // until the parent kills this process
            }
        });
        (void)!::write(fd, "f", 1);
        ::_exit(0);
    }
    ::close(fds[1]);
    char said = 0;
    const ssize_t n = ::read(fds[0], &said, 1); // blocks until the child stops or ends
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return n == 1 && said == 's' && WIFSIGNALED(status);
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
