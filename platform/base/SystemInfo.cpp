/*
 * Answers Win32-style questions about the machine and the process from what Linux offers: sysconf,
 * uname, getrlimit, getrusage and text files under /proc. The two memory queries check their
 * arguments first, then pull single figures out of /proc through one shared line reader and
 * convert them into the caller's structure. Nothing is cached, so each call reads the system again
 * and no order of calls is needed.
 */
#include "platform/base/SystemInfo.h"

#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/base/LastError.h"
#include "platform/base/WinError.h"

namespace {

// "Key:   123 kB" lines of a /proc file, in bytes; false when the key is absent.
bool ReadProcKb(const char* file, const char* key, ULONGLONG* bytes) {
    std::ifstream in(file);
    std::string line;
    const size_t keyLen = std::strlen(key);
    while (std::getline(in, line)) {
        // The colon must follow the key directly, so a key that is only the start of a longer name
        // does not match: "Swap" would not find "SwapTotal:".
        if (line.compare(0, keyLen, key) == 0 && line.size() > keyLen && line[keyLen] == ':') {
            unsigned long long kb = 0;
            if (std::sscanf(line.c_str() + keyLen + 1, "%llu", &kb) == 1) {
                *bytes = kb * 1024ULL;
                return true;
            }
        }
    }
    // *bytes is left as it was, which is why the callers start their figures at 0 and can ignore
    // this result.
    return false;
}

} // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
    if (info == nullptr) {
        return;
    }
    *info = SYSTEM_INFO{};
#if defined(__x86_64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__aarch64__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM64;
#elif defined(__i386__)
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
#else
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
#endif
    long page = ::sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->dwAllocationGranularity = 65536;
    info->lpMinimumApplicationAddress = reinterpret_cast<void*>(static_cast<UINT_PTR>(0x10000));
    info->lpMaximumApplicationAddress =
        reinterpret_cast<void*>(static_cast<UINT_PTR>(0x7FFFFFFEFFFF));
    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    info->dwNumberOfProcessors = cpus > 0 ? static_cast<DWORD>(cpus) : 1;
    // A shift by the full width of the type is undefined, so 64 or more processors in a 64-bit
    // build get all bits set; 8 processors give (1 << 8) - 1 = 0xFF.
    info->dwActiveProcessorMask = info->dwNumberOfProcessors >= sizeof(DWORD_PTR) * 8
                                      ? ~DWORD_PTR(0)
                                      : ((DWORD_PTR(1) << info->dwNumberOfProcessors) - 1);
}

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) {
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ULONGLONG total = 0, avail = 0, swapTotal = 0, swapFree = 0;
    ReadProcKb("/proc/meminfo", "MemTotal", &total);
    // MemFree is only the fallback, as it leaves out caches the kernel could reclaim.
    if (!ReadProcKb("/proc/meminfo", "MemAvailable", &avail)) {
        ReadProcKb("/proc/meminfo", "MemFree", &avail);
    }
    ReadProcKb("/proc/meminfo", "SwapTotal", &swapTotal);
    ReadProcKb("/proc/meminfo", "SwapFree", &swapFree);
    status->ullTotalPhys = total;
    status->ullAvailPhys = avail;
    // With 16 GiB in total and 4 GiB available this gives 75; an unread total gives 0 instead of a
    // division by zero.
    status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
    status->ullTotalPageFile = total + swapTotal;
    status->ullAvailPageFile = avail + swapFree;
    rlimit lim{};
    ULONGLONG addressSpace = 1ULL << 47;
    // Without a finite soft limit the span stays at 2^47 bytes (128 TiB).
    if (::getrlimit(RLIMIT_AS, &lim) == 0 && lim.rlim_cur != RLIM_INFINITY) {
        addressSpace = lim.rlim_cur;
    }
    ULONGLONG used = 0;
    ReadProcKb("/proc/self/status", "VmSize", &used);
    status->ullTotalVirtual = addressSpace;
    // The comparison keeps the unsigned subtraction from wrapping round.
    status->ullAvailVirtual = used < addressSpace ? addressSpace - used : 0;
    status->ullAvailExtendedVirtual = 0;
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD cb) {
    HANDLE const self = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));
    if (process != self || counters == nullptr || cb < sizeof(PROCESS_MEMORY_COUNTERS)) {
        // A wrong process is reported first; a null pointer shares the error of a buffer that is
        // too small.
        SetLastError(process != self ? ERROR_INVALID_HANDLE : ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    *counters = PROCESS_MEMORY_COUNTERS{};
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    ULONGLONG rss = 0, hwm = 0, size = 0, peak = 0;
    // VmRSS is the one required figure. On this failure the caller's structure is already cleared
    // and its cb set.
    if (!ReadProcKb("/proc/self/status", "VmRSS", &rss)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    ReadProcKb("/proc/self/status", "VmHWM", &hwm);
    ReadProcKb("/proc/self/status", "VmSize", &size);
    ReadProcKb("/proc/self/status", "VmPeak", &peak);
    counters->WorkingSetSize = static_cast<SIZE_T>(rss);
    // A missing VmHWM line leaves hwm at 0; taking the larger value keeps the peak from falling
    // below the current size.
    counters->PeakWorkingSetSize = static_cast<SIZE_T>(hwm > rss ? hwm : rss);
    counters->PagefileUsage = static_cast<SIZE_T>(size);
    counters->PeakPagefileUsage = static_cast<SIZE_T>(peak > size ? peak : size);
    rusage ru{};
    if (::getrusage(RUSAGE_SELF, &ru) == 0) {
        counters->PageFaultCount = static_cast<DWORD>(ru.ru_minflt + ru.ru_majflt);
    }
    return TRUE;
}

namespace mirabu {

std::string GetProcessorName() {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                size_t start = line.find_first_not_of(" \t", colon + 1);
                return start == std::string::npos ? std::string() : line.substr(start);
            }
        }
    }
    return {};
}

std::string GetOsDescription() {
    utsname u{};
    if (::uname(&u) != 0) {
        return "Linux";
    }
    return std::string(u.sysname) + " " + u.release;
}

} // namespace mirabu
