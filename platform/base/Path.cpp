/*
 * Maps Windows-style UTF-16 paths onto a case-sensitive file system and builds the Win32 folder
 * and module calls on top. Functions that reach the disk pass their path through ToNativePath,
 * which turns backslashes into slashes and matches existing names without regard to case. Joining,
 * splitting and the confinement check work on the text alone. Failures in the Win32-style calls
 * are reported through the thread's last error.
 */
#include "platform/base/Path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"

namespace mirabu {
namespace {

// lstat does not follow a final link, so a dangling link counts as existing. Any failure, not just
// a missing entry, reads as absent.
bool Exists(const std::string& p) {
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// The entry of `folder` whose name matches `name` without regard to case; the smallest
// byte-wise when several do, so the choice never depends on directory order.
bool FindNoCase(const std::string& folder, const std::string& name, std::string* found) {
    // An empty folder stands for the current directory, which is the case for the first component
    // of a relative path.
    DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
    if (d == nullptr) {
        return false;
    }
    const std::u16string wanted = Utf8ToUtf16(name);
    bool any = false;
    while (dirent* e = ::readdir(d)) {
        std::string entry = e->d_name;
        if (entry == "." || entry == "..") {
            continue;
        }
        // Keeps the smallest match so far: for "readme", "README" beats "Readme" because 'E' sorts
        // before 'e'.
        if (NamesEqualNoCase(Utf8ToUtf16(entry), wanted) && (!any || entry < *found)) {
            *found = entry;
            any = true;
        }
    }
    ::closedir(d);
    return any;
}

bool IsSep(WCHAR c) {
    return c == u'/' || c == u'\\';
}

} // namespace

std::u16string NormalizeSeparators(std::u16string_view path) {
    std::u16string s(path);
    for (WCHAR& c : s) {
        if (c == u'\\') {
            c = u'/';
        }
    }
    return s;
}

// A path that exists as written is returned at once, without scanning folders. Otherwise each
// component is matched in turn, so "Data/New.txt" becomes "data/New.txt" when only the folder
// "data" exists, which suits files about to be created. Rebuilding also drops repeated and
// trailing slashes.
std::string ToNativePath(std::u16string_view path) {
    const std::string whole = Utf16ToUtf8(NormalizeSeparators(path));
    if (whole.empty() || Exists(whole)) {
        return whole;
    }
    std::string out;
    size_t pos = 0;
    if (whole[0] == '/') {
        out = "/";
        pos = 1;
    }
    bool resolving = true; // false once a component is missing: nothing below it to match
    while (pos <= whole.size()) {
        size_t end = whole.find('/', pos);
        if (end == std::string::npos) {
            end = whole.size();
        }
        std::string comp = whole.substr(pos, end - pos);
        pos = end + 1;
        if (comp.empty()) {
            continue;
        }
        // Saved before the slash is added, so that FindNoCase still sees an empty string for the
        // current directory.
        const std::string folder = out;
        if (!out.empty() && out.back() != '/') {
            out += '/';
        }
        if (resolving && comp != "." && comp != "..") {
            std::string candidate = out + comp;
            if (!Exists(candidate)) {
                std::string found;
                if (FindNoCase(folder, comp, &found)) {
                    comp = found;
                } else {
                    resolving = false;
                }
            }
        }
        out += comp;
    }
    return out;
}

bool IsConfinedRelativePath(std::u16string_view relative) {
    if (relative.empty() || IsSep(relative[0])) {
        return false;
    }
    size_t start = 0;
    // Running to size() inclusive checks the last component as well, so "a/b/" fails on the empty
    // one after its final separator.
    for (size_t i = 0; i <= relative.size(); ++i) {
        // A colon would admit drive prefixes such as "C:", and a zero unit would end the path
        // early once it is passed as a C string.
        if (i < relative.size() && (relative[i] == 0 || relative[i] == u':')) {
            return false;
        }
        if (i == relative.size() || IsSep(relative[i])) {
            std::u16string_view comp = relative.substr(start, i - start);
            if (comp.empty() || comp == u"." || comp == u"..") {
                return false;
            }
            start = i + 1;
        }
    }
    return true;
}

HRESULT ResolveConfined(std::u16string_view root, std::u16string_view relative,
                        std::u16string* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // The check comes before the join, so *out stays untouched when the name is refused.
    if (!IsConfinedRelativePath(relative)) {
        return HR_INVALID_NAME;
    }
    *out = JoinPath(NormalizeSeparators(root), NormalizeSeparators(relative));
    return S_OK;
}

// "a/" and "/b" give "a/b". If a is empty, b is returned as it is, leading separators included; if
// b is empty, a still gains its trailing slash.
std::u16string JoinPath(std::u16string_view a, std::u16string_view b) {
    std::u16string s(a);
    if (!s.empty() && !IsSep(s.back())) {
        s += u'/';
    }
    size_t skip = 0;
    while (!s.empty() && skip < b.size() && IsSep(b[skip])) {
        ++skip;
    }
    s.append(b.substr(skip));
    return s;
}

// "a/b" gives "a", "/a" gives "/" and "a" gives an empty view. The result points into path, so the
// caller's text must outlive it.
std::u16string_view ParentPath(std::u16string_view path) {
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1])) {
        --i;
    }
    if (i == 0) {
        return {};
    }
    return i == 1 ? path.substr(0, 1) : path.substr(0, i - 1);
}

std::u16string_view FileNamePart(std::u16string_view path) {
    size_t i = path.size();
    while (i > 0 && !IsSep(path[i - 1])) {
        --i;
    }
    return path.substr(i);
}

// stat follows links, so a link to a folder is not a file and a dangling link does not exist.
bool FileExists(std::u16string_view path) {
    struct stat st;
    return ::stat(ToNativePath(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::u16string_view path) {
    struct stat st;
    return ::stat(ToNativePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates each prefix in turn: "a/b" makes "a", then "a/b". Folders already there are accepted, so
// repeating the call succeeds.
bool CreateFolders(std::u16string_view path) {
    const std::string native = ToNativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    // Starting at 1 keeps the leading slash of an absolute path from producing an empty prefix.
    for (size_t i = 1; i <= native.size(); ++i) {
        if (i == native.size() || native[i] == '/') {
            std::string prefix = native.substr(0, i);
            if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
                SetLastErrorFromErrno(errno, true);
                return false;
            }
        }
    }
    struct stat st;
    if (::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_ALREADY_EXISTS); // a file stands where the folder should be
        return false;
    }
    return true;
}

std::u16string GetExecutablePath() {
    // readlink cuts without a word: a result that fills the buffer is read again larger.
    for (size_t size = PATH_MAX + 1; size <= (size_t{1} << 20); size *= 4) {
        std::vector<char> buf(size);
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n <= 0) {
            return {};
        }
        // Only a result shorter than the buffer proves nothing was cut. readlink adds no
        // terminator, so the length is passed on explicitly.
        if (static_cast<size_t>(n) < buf.size()) {
            return Utf8ToUtf16(std::string_view(buf.data(), static_cast<size_t>(n)));
        }
    }
    return {};
}

std::u16string GetExecutableFolder() {
    // ParentPath returns a view into a temporary, so it is copied into a string before the
    // statement ends.
    return std::u16string(ParentPath(GetExecutablePath()));
}

} // namespace mirabu

namespace {
// An opaque marker for the program itself, compared here but never dereferenced.
HMODULE const kProgramModule = reinterpret_cast<HMODULE>(static_cast<UINT_PTR>(0x400000));
}

HMODULE GetModuleHandleW(const WCHAR* name) {
    if (name == nullptr) {
        return kProgramModule;
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

DWORD GetModuleFileNameW(HMODULE module, WCHAR* buf, DWORD size) {
    if (module != nullptr && module != kProgramModule) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (buf == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const std::u16string path = mirabu::GetExecutablePath();
    const size_t copied = mirabu::WStrCopy(buf, size, path);
    if (copied < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        // Returning the full buffer size is the Win32 sign of a cut path.
        return size;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(copied);
}

DWORD GetCurrentDirectoryW(DWORD size, WCHAR* buf) {
    std::vector<char> native(PATH_MAX + 1);
    if (::getcwd(native.data(), native.size()) == nullptr) {
        mirabu::SetLastErrorFromErrno(errno);
        return 0;
    }
    const std::u16string cwd = mirabu::Utf8ToUtf16(native.data());
    if (buf == nullptr || size < cwd.size() + 1) {
        // The required size includes the terminator, but the length on success does not: "/tmp"
        // returns 5 when the buffer is too small and 4 when it fits.
        return static_cast<DWORD>(cwd.size() + 1);
    }
    return static_cast<DWORD>(mirabu::WStrCopy(buf, size, cwd));
}

BOOL SetCurrentDirectoryW(const WCHAR* path) {
    if (path == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (::chdir(mirabu::ToNativePath(path).c_str()) != 0) {
        // Passing ENOENT as a missing parent turns it into ERROR_PATH_NOT_FOUND, since the target
        // is a folder rather than a file.
        mirabu::SetLastErrorFromErrno(errno, errno == ENOENT);
        return FALSE;
    }
    return TRUE;
}
