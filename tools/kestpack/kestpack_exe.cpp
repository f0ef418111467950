// kestpack OUT.arc DIR [--split N] [--digits D]
// Packs every file under DIR into the archive OUT.arc. With --split, OUT.arc becomes the
// directory file and every N entries go into a part file beside it named after OUT's stem.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "tools/ToolIo.h"
#include "tools/kestpack/KestPack.h"

namespace {

// Returns 2 so that Run can hand a bad command line straight back; failures of the work itself
// return 1.
int Usage() {
    std::fprintf(stderr, "usage: kestpack OUT.arc DIR [--split ENTRIES_PER_PART] [--digits N]\n");
    return 2;
}

// What a failed read or write means, in words.
std::string Describe(HRESULT hr) {
    char code[32];
    std::snprintf(code, sizeof(code), "hr=0x%08x", unsigned(hr));
    const char* text = nullptr;
    switch (hr) {
        case HRESULT_FROM_WIN32(ERROR_DISK_FULL):
            text = "the disk is full";
            break;
        case HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED):
            text = "access denied";
            break;
        case HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE):
            text = "too large";
            break;
        case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND):
        case HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND):
            text = "not found";
            break;
        case HRESULT_FROM_WIN32(ERROR_SHARING_VIOLATION):
            text = "in use";
            break;
        // Run has put the entries through CheckEntries before it calls a writer, so by then bad
        // entries are no longer the cause.
        case E_INVALIDARG:
            text = "no part file names can be made from this name";
            break;
        default:
            // An unlisted code is shown bare, for example hr=0x80004005.
            return code;
    }
    return std::string(text) + " (" + code + ")";
}

bool ParseCount(const char* text, DWORD* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    // Refuses text without digits, trailing characters ("12x"), zero and anything above 65535; a
    // number too big for strtoul comes back as ULONG_MAX and fails the same test. *out is written
    // only on success.
    if (end == text || *end != 0 || v == 0 || v > 0xFFFF) {
        return false;
    }
    *out = DWORD(v);
    return true;
}

int Run(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::u16string out = mirabu::Utf8ToUtf16(argv[1]);
    const std::u16string folder = mirabu::Utf8ToUtf16(argv[2]);
    // Zero stands for "no --split": ParseCount never yields it, so the value alone picks the
    // writer below.
    DWORD perPart = 0;
    DWORD digits = 3;
    for (int i = 3; i < argc; ++i) {
        // The i + 1 test sends an option without its value to Usage instead of reading past the
        // arguments.
        if (std::strcmp(argv[i], "--split") == 0 && i + 1 < argc) {
            if (!ParseCount(argv[++i], &perPart)) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--digits") == 0 && i + 1 < argc) {
            // Ten digits are enough for the largest DWORD, 4294967295. Without --split the count
            // is checked but has no effect.
            if (!ParseCount(argv[++i], &digits) || digits > 10) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    std::vector<kestpack::SPackEntry> entries;
    kestpack::SCollectReport report;
    HRESULT hr = kestpack::CollectFolder(folder, &entries, &report);
    // Printed before hr is tested, so the skipped names appear even when collecting fails; they do
    // not change the exit code.
    for (const std::u16string& skipped : report.skipped) {
        std::fprintf(stderr, "kestpack: skipped %s (a link or not a regular file)\n",
                     mirabu::Utf16ToUtf8(skipped).c_str());
    }
    if (FAILED(hr)) {
        std::fprintf(
            stderr, "kestpack: cannot read %s: %s\n",
            mirabu::Utf16ToUtf8(report.failedPath.empty() ? folder : report.failedPath).c_str(),
            Describe(hr).c_str());
        return 1;
    }
    if (entries.empty()) {
        std::fprintf(stderr, "kestpack: %s holds no files\n", argv[2]);
        return 1;
    }
    std::string problem;
    // The writers refuse the same entries but return only an HRESULT; asking first gives the user
    // the reason in words.
    if (FAILED(kestpack::CheckEntries(entries, &problem))) {
        std::fprintf(stderr, "kestpack: %s\n", problem.c_str());
        return 1;
    }
    if (perPart == 0) {
        hr = kestpack::WriteArchive(out, entries);
    } else {
        kestpack::SSplitLayout layout;
        std::u16string stem(mirabu::FileNamePart(out));
        // Only the last extension goes: "a.b.arc" gives "a.b". A name whose only dot comes first,
        // such as ".arc", is kept whole, since cutting it would leave an empty base name.
        if (const size_t dot = stem.rfind(u'.'); dot != std::u16string::npos && dot != 0) {
            stem.resize(dot);
        }
        layout.baseName = stem;
        layout.extension = u"dat";
        layout.digits = digits;
        layout.entriesPerPart = perPart;
        // firstPart keeps its default of 0. Five entries with --split 2 need three parts, the last
        // holding one entry.
        hr = kestpack::WriteSplitArchive(out, entries, layout);
    }
    if (FAILED(hr)) {
        // The old archive, if any, is as it was.
        std::fprintf(stderr, "kestpack: cannot write %s: %s\n", argv[1], Describe(hr).c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    return toolio::Finish("kestpack", Run(argc, argv));
}
