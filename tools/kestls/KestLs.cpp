/*
 * Lists or extracts archive entries by opening them one at a time through the KestArc reader. Both
 * calls return an HRESULT and hand out the reader's own code beside it, which DescribeResult turns
 * into words.
 */
#include "tools/kestls/KestLs.h"

#include "lib/app/File.h"
#include "lib/app/KestArc.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

namespace kestls {

HRESULT ListArchive(const std::u16string& path, std::string* text, DWORD* archiveResult) {
    DWORD ignored = 0;
    if (archiveResult == nullptr) {
        archiveResult = &ignored;
    }
    text->clear();
    // A starting count of 1 gets entry 0 opened; that call then puts the real number of entries
    // here. If a later entry fails, the lines before it stay in *text.
    DWORD count = 1;
    for (DWORD n = 0; n < count; ++n) {
        HANDLE h = INVALID_HANDLE_VALUE;
        KestArcEntryInfo info{};
        const DWORD xr = KestArcOpenEntry(&h, path.c_str(), n, &count, &info);
        *archiveResult = xr;
        if (xr != KESTARC_OK) {
            return KestArcResultToHResult(xr);
        }
        CloseHandle(h);
        *text += std::to_string(n) + " " + std::to_string(info.dataSize) + " " +
                 mirabu::Utf16ToUtf8(info.name) + "\n";
    }
    return S_OK;
}

HRESULT ReadEntry(const std::u16string& path, const std::u16string& name, std::string* data,
                  DWORD* archiveResult) {
    HANDLE h = INVALID_HANDLE_VALUE;
    KestArcEntryInfo info{};
    const DWORD xr = KestArcOpenEntryEx(&h, path.c_str(), name.c_str(), nullptr, &info, false);
    if (archiveResult != nullptr) {
        *archiveResult = xr;
    }
    if (xr != KESTARC_OK) {
        return KestArcResultToHResult(xr);
    }
    CPartialFile file;
    HRESULT hr = file.OpenOnHandle(h, info.dataSize);
    CloseHandle(h);
    if (FAILED(hr)) {
        return hr;
    }
    // The buffer gets its full size before reading, so after a failed read it still has that
    // length. *archiveResult stays KESTARC_OK then, and the HRESULT alone tells of the failure.
    data->assign(info.dataSize, '\0');
    constexpr DWORD kBlock = 1u << 20;
    for (DWORD done = 0; done < info.dataSize && SUCCEEDED(hr);) {
        // Reads at most 1 MiB at a time: 2.5 MiB takes blocks of 1, 1 and 0.5 MiB.
        const DWORD n = info.dataSize - done < kBlock ? info.dataSize - done : kBlock;
        hr = file.Read(data->data() + done, n);
        done += n;
    }
    return hr;
}

std::string DescribeResult(DWORD archiveResult) {
    switch (archiveResult) {
        case KESTARC_OK:
            return "no archive error";
        case KESTARC_NOT_FOUND:
            return "no such entry";
        case KESTARC_FILE_NOT_FOUND:
        case KESTARC_PATH_NOT_FOUND:
            return "no such file";
        case KESTARC_ACCESS_DENIED:
            return "access denied";
        case KESTARC_SHARING_VIOLATION:
            return "in use by another program";
        case KESTARC_OPEN_FAILED:
            return "cannot be opened";
        case KESTARC_READ_FAILED:
        case KESTARC_SEEK_FAILED:
            return "cannot be read";
        case KESTARC_WRONG_KIND:
            return "not an archive (another file, or a part file of a split archive)";
        // Codes not named above end up here, so a new reader code needs its own case unless it
        // means damage.
        default:
            return "damaged archive";
    }
}

} // namespace kestls
