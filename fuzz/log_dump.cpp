// The log dump tool's reader on arbitrary bytes: parse, then print every good record as the
// command line does (which converts path and message from code page 932).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "tools/logdump/LogDump.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    logdump::SLogContents contents;
    const bool good = logdump::ParseLog(bytes, &contents);
    if (good && (contents.damaged || !contents.error.empty())) {
        std::abort(); // success must mean no damage
    }
    for (const logdump::SLogRecord& record : contents.records) {
        if (record.offset >= size) {
            std::abort();
        }
        (void)logdump::FormatRecord(record);
        (void)record.PathText();
        (void)record.MessageText();
    }
    return 0;
}
