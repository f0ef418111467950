// kestls ARC          lists the entries: "number size name", one a line, in entry order
// kestls ARC NAME     writes the named entry's bytes to standard output
#include <cstdio>
#include <string>

#include "lib/app/Logger.h"
#include "platform/base/Text.h"
#include "tools/kestls/KestLs.h"

namespace {

// The reader's error lines go to standard error.
std::int32_t PrintLogLine(DWORD level, const WCHAR* text, DWORD) {
    if (level == LogLevelError) {
        std::fputs(mirabu::Utf16ToUtf8(text).c_str(), stderr);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kestls ARC [NAME]\n");
        return 2;
    }
    SetLogHook(PrintLogLine);
    const std::u16string archive = mirabu::Utf8ToUtf16(argv[1]);
    std::string out;
    const HRESULT hr = argc == 2 ? kestls::ListArchive(archive, &out)
                                 : kestls::ReadEntry(archive, mirabu::Utf8ToUtf16(argv[2]), &out);
    if (FAILED(hr)) {
        std::fprintf(stderr, "kestls: %s: hr=0x%08x\n", argv[1], unsigned(hr));
        return 1;
    }
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        return 1;
    }
    return 0;
}
