// The dialog commands' text handling on arbitrary input: the script's escapes, then the checked
// message formatter over a type mask and arguments. Input: u32 type mask, u8 argument count,
// then UTF-16 units split at zeros into the format and the argument texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (1u << 16)) {
        return 0;
    }
    const DWORD mask =
        DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
    const DWORD count = data[4] % (kAdvFormatArgMax + 1);
    std::vector<std::u16string> pieces(1);
    for (size_t i = 5; i + 1 < size; i += 2) {
        const char16_t unit = char16_t(data[i] | data[i + 1] << 8);
        if (unit == 0) {
            pieces.emplace_back();
        } else {
            pieces.back() += unit;
        }
    }
    // Small capacities reach the cut paths.
    const size_t capacity = pieces[0].size() % 7 == 0 ? 8 : kAdvDialogTextChars;
    std::vector<WCHAR> format(capacity, 0);
    UnescapeScriptText(format.data(), capacity, pieces[0].c_str());
    if (format[capacity - 1] != 0) {
        std::abort();
    }
    std::vector<SScriptFormatArg> args(count);
    for (DWORD i = 0; i < count; ++i) {
        args[i].isInteger = (mask >> i & 1) != 0;
        if (args[i].isInteger) {
            args[i].integer = INT32(mask * (i + 1));
        } else {
            args[i].text = 1 + i < pieces.size() ? pieces[1 + i].c_str() : nullptr;
        }
    }
    std::vector<WCHAR> out(capacity + 1, 0xFFFF);
    FormatScriptMessage(out.data(), capacity, format.data(), args.data(), count);
    if (out[capacity] != 0xFFFF || std::char_traits<char16_t>::length(out.data()) >= capacity) {
        std::abort(); // wrote past the buffer or left it unterminated
    }
    return 0;
}
