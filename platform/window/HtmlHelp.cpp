/*
 * Turns a help-topic address into the path of a plain page file, opens that page through SDL
 * unless the run is headless, and records it. HtmlHelpW passes the address to PageFile, where an
 * empty path stands for every refusal, and adds the page to a shared list only once the opener has
 * succeeded or been skipped. TakeOpenedHelpPages empties the same list, with one mutex guarding
 * both ends.
 */
#include "platform/window/HtmlHelp.h"

#include <SDL.h>

#include <mutex>
#include <string_view>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

namespace {

constexpr std::u16string_view kPrefix = u"mk:@MSITStore:";
constexpr std::u16string_view kChm = u".chm";

std::mutex s_Mutex;
std::vector<std::u16string> s_Opened;

// Only A to Z in text is folded, so tail must be given in lower case: "GUIDE.CHM" matches ".chm".
bool EndsWithNoCase(std::u16string_view text, std::u16string_view tail) {
    if (text.size() < tail.size()) {
        return false;
    }
    for (size_t i = 0; i < tail.size(); ++i) {
        char16_t a = text[text.size() - tail.size() + i];
        if (a >= u'A' && a <= u'Z') {
            a = static_cast<char16_t>(a - u'A' + u'a');
        }
        if (a != tail[i]) {
            return false;
        }
    }
    return true;
}

// The page file an address names; empty when it names none that may be opened.
std::u16string PageFile(std::u16string_view address) {
    if (address.substr(0, kPrefix.size()) != kPrefix) {
        return {};
    }
    address.remove_prefix(kPrefix.size());
    const size_t split = address.find(u"::");
    if (split == std::u16string_view::npos) {
        return {};
    }
    const std::u16string chm = mirabu::NormalizeSeparators(address.substr(0, split));
    std::u16string_view page = address.substr(split + 2);
    if (!EndsWithNoCase(chm, kChm) || page.empty()) {
        return {};
    }
    const std::u16string_view folder = mirabu::ParentPath(chm);
    std::u16string_view name = mirabu::FileNamePart(chm);
    // The suffix test above guarantees these four characters are there; "Guide.chm" leaves
    // "Guide", the folder of pages.
    name.remove_suffix(kChm.size());
    // Leading separators go so that the page joins as a relative path: "/intro.htm" becomes
    // "Guide/intro.htm".
    while (!page.empty() && (page.front() == u'/' || page.front() == u'\\')) {
        page.remove_prefix(1);
    }
    std::u16string path;
    if (name.empty() || folder.empty() ||
        FAILED(mirabu::ResolveConfined(folder, std::u16string(name) + u"/" + std::u16string(page),
                                       &path)) ||
        !mirabu::FileExists(path)) {
        return {};
    }
    return path;
}

} // namespace

HWND HtmlHelpW(HWND, LPCWSTR file, UINT command, DWORD_PTR) {
    if (file == nullptr || command != HH_DISPLAY_TOPIC) {
        return nullptr;
    }
    const std::u16string path = PageFile(file);
    if (path.empty()) {
        return nullptr;
    }
    if (!mirabu::IsHeadless()) {
        // The desktop's opener runs as a program of its own: no shell reads the path.
        const std::string url = "file://" + mirabu::ToNativePath(path);
        if (SDL_OpenURL(url.c_str()) != 0) {
            return nullptr;
        }
    }
    {
        // The lock covers only the list; the opener has already run without it.
        std::lock_guard lock(s_Mutex);
        s_Opened.push_back(path);
    }
    // The viewer is not one of our windows; the caller only tells success from failure.
    return GetDesktopWindow();
}

namespace mirabu {

std::vector<std::u16string> TakeOpenedHelpPages() {
    std::lock_guard lock(s_Mutex);
    std::vector<std::u16string> out;
    out.swap(s_Opened);
    return out;
}

} // namespace mirabu
