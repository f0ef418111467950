// kestpack OUT.arc DIR [--split N] [--digits D]
// Packs every file under DIR into the archive OUT.arc. With --split, OUT.arc becomes the
// directory file and every N entries go into a part file beside it named after OUT's stem.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "tools/kestpack/KestPack.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: kestpack OUT.arc DIR [--split ENTRIES_PER_PART] [--digits N]\n");
    return 2;
}

bool ParseCount(const char* text, DWORD* out) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(text, &end, 10);
    if (end == text || *end != 0 || v == 0 || v > 0xFFFF) {
        return false;
    }
    *out = DWORD(v);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return Usage();
    }
    const std::u16string out = mirabu::Utf8ToUtf16(argv[1]);
    const std::u16string folder = mirabu::Utf8ToUtf16(argv[2]);
    DWORD perPart = 0;
    DWORD digits = 3;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--split") == 0 && i + 1 < argc) {
            if (!ParseCount(argv[++i], &perPart)) {
                return Usage();
            }
        } else if (std::strcmp(argv[i], "--digits") == 0 && i + 1 < argc) {
            if (!ParseCount(argv[++i], &digits) || digits > 10) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }

    std::vector<kestpack::SPackEntry> entries;
    HRESULT hr = kestpack::CollectFolder(folder, &entries);
    if (FAILED(hr)) {
        std::fprintf(stderr, "kestpack: cannot read %s (hr=0x%08x)\n", argv[2], unsigned(hr));
        return 1;
    }
    if (entries.empty()) {
        std::fprintf(stderr, "kestpack: %s holds no files\n", argv[2]);
        return 1;
    }
    if (perPart == 0) {
        hr = kestpack::WriteArchive(out, entries);
    } else {
        kestpack::SSplitLayout layout;
        std::u16string stem(mirabu::FileNamePart(out));
        if (const size_t dot = stem.rfind(u'.'); dot != std::u16string::npos && dot != 0) {
            stem.resize(dot);
        }
        layout.baseName = stem;
        layout.extension = u"dat";
        layout.digits = digits;
        layout.entriesPerPart = perPart;
        hr = kestpack::WriteSplitArchive(out, entries, layout);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr,
                     "kestpack: cannot write %s (hr=0x%08x; names must convert to code page 932, "
                     "be at most 260 bytes and differ other than in letter case)\n",
                     argv[1], unsigned(hr));
        return 1;
    }
    return 0;
}
