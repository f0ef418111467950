// kestls ARC          lists the entries: "number size name", one a line, in entry order
// kestls ARC NAME     writes the named entry's bytes to standard output
#include <cstdio>
#include <string>

#include "lib/app/KestArc.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/kestls/KestLs.h"

namespace {

// The reader's error lines go to standard error.
std::int32_t PrintLogLine(DWORD level, const WCHAR* text, DWORD) {
    if (level == LogLevelError) {
        std::fputs(mirabu::Utf16ToUtf8(text).c_str(), stderr);
    }
    return 0;
}

int Run(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kestls ARC [NAME]\n");
        return 2;
    }
    SetLogHook(PrintLogLine);
    const std::u16string archive = mirabu::Utf8ToUtf16(argv[1]);
    std::string out;
    DWORD xr = KESTARC_OK;
    const HRESULT hr = argc == 2
                           ? kestls::ListArchive(archive, &out, &xr)
                           : kestls::ReadEntry(archive, mirabu::Utf8ToUtf16(argv[2]), &out, &xr);
    if (FAILED(hr)) {
        const std::string what = xr != KESTARC_OK ? kestls::DescribeResult(xr) : "cannot be read";
        if (xr == KESTARC_NOT_FOUND && argc == 3) {
            std::fprintf(stderr, "kestls: %s: %s: %s (hr=0x%08x)\n", argv[1], argv[2], what.c_str(),
                         unsigned(hr));
        } else {
            std::fprintf(stderr, "kestls: %s: %s (hr=0x%08x)\n", argv[1], what.c_str(),
                         unsigned(hr));
        }
        return 1;
    }
    toolio::Print(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("kestls", Run(argc, argv));
}
