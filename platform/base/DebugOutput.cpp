/*
 * Writes debug text to standard error as UTF-8, unless the environment switches it off.
 */
#include "platform/base/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/Text.h"

// The static is set on the first call; an unset variable, or a value such as "1", leaves output
// on.
bool DebugOutputEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("MIRABU_LOG_STDERR");
        return !(v != nullptr && std::strcmp(v, "0") == 0);
    }();
    return enabled;
}

void OutputDebugStringW(const WCHAR* text) {
    if (!DebugOutputEnabled() || text == nullptr) {
        return;
    }
    const std::string utf8 = mirabu::Utf16ToUtf8(std::u16string_view(text));
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}
