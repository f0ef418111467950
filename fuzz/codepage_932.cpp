// Code page 932 conversion on arbitrary bytes: the size query, a buffer of exactly that
// size, a buffer one short, the strict flag, the terminated form, and the way back; the
// decoding equal to the converter's own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "platform/base/CodePage.h"
#include "platform/base/LastError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    // A heap copy of exactly the input, so that a read past srcLen is caught.
    std::vector<char> src(data, data + size);
    const int length = int(size);

    const int needed = MultiByteToWideChar(CP_932, 0, src.data(), length, nullptr, 0);
    if (needed < 0 || needed > length) {
        std::abort(); // never more characters than bytes
    }
    std::vector<WCHAR> wide(size_t(needed) + 1);
    const int written = MultiByteToWideChar(CP_932, 0, src.data(), length, wide.data(), needed);
    if (written != needed) {
        std::abort();
    }
    if (needed > 1) {
        // One short (dstLen 0 would be a size query): what fits is written, 0 returned, no
        // write past the end.
        std::vector<WCHAR> shorter(size_t(needed - 1));
        if (MultiByteToWideChar(CP_932, 0, src.data(), length, shorter.data(), needed - 1) != 0) {
            std::abort();
        }
    }
    const int strict =
        MultiByteToWideChar(CP_932, MB_ERR_INVALID_CHARS, src.data(), length, nullptr, 0);
    if (strict != 0 && strict != needed) {
        std::abort();
    }

    // The decoding by table gives what the converter alone gives, refusals included.
    const std::string_view bytes(src.data(), src.size());
    std::u16string converted;
    if (!mirabu::Cp932ToUtf16ByConverter(bytes, &converted, false) ||
        std::u16string_view(wide.data(), size_t(written)) != converted) {
        std::abort();
    }
    // (An empty input is refused by the call alone.)
    if (mirabu::Cp932ToUtf16ByConverter(bytes, &converted, true) != (strict != 0 || size == 0)) {
        std::abort();
    }

    // Through the terminator: the first NUL ends the input.
    std::vector<char> terminated(src);
    terminated.push_back('\0');
    const int withNul = MultiByteToWideChar(CP_932, 0, terminated.data(), -1, nullptr, 0);
    if (withNul < 1) {
        std::abort();
    }
    std::vector<WCHAR> wideNul(static_cast<size_t>(withNul));
    if (MultiByteToWideChar(CP_932, 0, terminated.data(), -1, wideNul.data(), withNul) != withNul ||
        wideNul[size_t(withNul) - 1] != 0) {
        std::abort();
    }

    // The way back, and the UTF-8 direction on the same bytes.
    const std::u16string text(wide.data(), size_t(written));
    const std::string back = mirabu::Utf16ToCp932(text);
    (void)mirabu::Cp932ToUtf16(back);
    const int backSize =
        WideCharToMultiByte(CP_932, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    if (backSize < 0) {
        std::abort();
    }
    (void)MultiByteToWideChar(CP_UTF8, 0, src.data(), length, nullptr, 0);
    return 0;
}
