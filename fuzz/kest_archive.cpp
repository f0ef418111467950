// The packed-archive reader on arbitrary files: every entry by number, then by its own name
// (with its number looked up), a name that is not there, and the entry's data read whole.
// Input: the archive bytes, optionally followed by "#PART#" and the bytes of the part file
// "p0.dat" beside it, which a split archive naming base "p", one digit and extension "dat"
// reads its data from.
// Each input is tried as it stands and once more with the CRC of every record the reader
// would meet stamped to match, so that mutations of counts, offsets and names get past the
// checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "lib/app/KestArc.h"
#include "lib/app/KestArcFormat.h"
#include "platform/base/File.h"

namespace {

constexpr std::string_view kPartSeparator = "#PART#";
constexpr DWORD kMaxEntriesWalked = 16;
constexpr DWORD kMaxDataRead = 1u << 20;

void ReadData(HANDLE h, const KestArcEntryInfo& info) {
    const DWORD size = info.dataSize < kMaxDataRead ? info.dataSize : kMaxDataRead;
    // Read piece by piece into one buffer: a fresh zeroed buffer of up to 1 MB for every entry
    // cost more than the reader itself.
    static char piece[1u << 16];
    for (DWORD done = 0; done < size;) {
        const DWORD want = size - done < sizeof piece ? size - done : DWORD(sizeof piece);
        DWORD got = 0;
        // The reader checked the data block against the file size: all of it must be there.
        if (!ReadFile(h, piece, want, &got, nullptr) || got != want) {
            std::abort();
        }
        done += got;
    }
    CloseHandle(h);
}

// Stamps the CRC behind the `size` bytes at `at` when they and the CRC are in the file.
bool Stamp(std::string* f, UINT64 at, UINT64 size) {
    if (at > f->size() || size + 2 > f->size() - at) {
        return false;
    }
    fuzzsupport::StampCrc(f, size_t(at), size_t(size), size_t(at + size));
    return true;
}

UINT64 GetU64(const std::string& f, UINT64 at) {
    return UINT64(fuzzsupport::GetU32(f, size_t(at))) |
           (UINT64(fuzzsupport::GetU32(f, size_t(at + 4))) << 32);
}

WORD GetU16(const std::string& f, UINT64 at) {
    return WORD(BYTE(f[size_t(at)]) | (BYTE(f[size_t(at + 1)]) << 8));
}

bool Has(const std::string& f, UINT64 at, UINT64 size) {
    return at <= f.size() && size <= f.size() - at;
}

// The data block header at `at`.
void StampDataBlock(std::string* f, UINT64 at) {
    Stamp(f, at, kestarc::kDataHeaderSize - 2);
}

// Header and directory record; false when the file is too short for them.
bool StampHead(std::string* f, DWORD* kind, DWORD* count) {
    if (!Stamp(f, 0, kestarc::kHeaderSize - 2) ||
        !Stamp(f, kestarc::kDirRecordOffset, kestarc::kDirRecordSize - 2)) {
        return false;
    }
    *kind = fuzzsupport::GetU32(*f, kestarc::kDirRecordOffset + 2) & kestarc::kKindMask;
    *count = fuzzsupport::GetU32(*f, kestarc::kDirRecordOffset + 6);
    return true;
}

// Address record `index` of the table at `table`; its data position, or ~0 when absent.
UINT64 StampAddress(std::string* f, UINT64 table, DWORD index) {
    const UINT64 at = table + 4 + UINT64(kestarc::kAddressRecordSize) * index;
    if (!Stamp(f, at, kestarc::kAddressRecordSize - 2)) {
        return ~UINT64(0);
    }
    return GetU64(*f, at + 2);
}

void StampPart(std::string* part) {
    DWORD kind = 0;
    DWORD count = 0;
    if (!StampHead(part, &kind, &count)) {
        return;
    }
    const DWORD walked = count < kMaxEntriesWalked ? count : kMaxEntriesWalked;
    for (DWORD i = 0; i < walked; ++i) {
        const UINT64 position = StampAddress(part, kestarc::kPartTableOffset, i);
        if (position != ~UINT64(0)) {
            StampDataBlock(part, kestarc::PartDataStart(count) + position);
        }
    }
}

void StampArchive(std::string* f) {
    DWORD kind = 0;
    DWORD count = 0;
    if (!StampHead(f, &kind, &count)) {
        return;
    }
    const UINT64 chunk = kestarc::kDataFileChunkOffset;
    UINT64 nameIndex = 0;
    UINT64 table = 0;
    if (kind == kestarc::kKindSingle) {
        if (!Stamp(f, chunk, kestarc::kSingleChunkSize - 2)) {
            return;
        }
        table = GetU64(*f, chunk + 4);
        nameIndex = chunk + kestarc::kSingleChunkSize;
    } else if (kind == kestarc::kKindDirectory) {
        if (!Stamp(f, chunk, kestarc::kSplitChunkFixedSize - 2)) {
            return;
        }
        const UINT64 names = UINT64(GetU16(*f, chunk + 4)) + GetU16(*f, chunk + 6);
        if (!Stamp(f, chunk + kestarc::kSplitChunkFixedSize, names)) {
            return;
        }
        nameIndex = chunk + kestarc::kSplitChunkFixedSize + names + 2;
    } else {
        return;
    }
    // Both indexes; every name record, address record and data block they lead to.
    const DWORD walked = count < kMaxEntriesWalked ? count : kMaxEntriesWalked;
    for (int pass = 0; pass < 2; ++pass) {
        const UINT64 first = nameIndex + 4 + pass * (4 + UINT64(kestarc::kIndexRecordSize) * count);
        for (DWORD i = 0; i < walked; ++i) {
            const UINT64 at = first + UINT64(kestarc::kIndexRecordSize) * i;
            if (!Stamp(f, at, kestarc::kIndexRecordSize - 2)) {
                break;
            }
            const UINT64 name = fuzzsupport::GetU32(*f, size_t(at + 2));
            if (!Stamp(f, name, kestarc::kNameRecordFixedSize - 2)) {
                continue;
            }
            const WORD length = GetU16(*f, name + 6);
            Stamp(f, name + kestarc::kNameRecordFixedSize, length);
            if (kind == kestarc::kKindSingle && Has(*f, table, 4)) {
                const UINT64 position = StampAddress(f, table, GetU16(*f, name + 4));
                if (position != ~UINT64(0)) {
                    StampDataBlock(f, position);
                }
            }
        }
    }
}

void Exercise(std::string_view archiveBytes, std::string_view partBytes) {
    const std::u16string archive = fuzzsupport::PutMemoryFile(u"a.arc", archiveBytes);
    // Always replaced, so that no part file of an earlier input is read.
    fuzzsupport::PutMemoryFile(u"p0.dat", partBytes);

    HANDLE h = INVALID_HANDLE_VALUE;
    DWORD count = 0;
    KestArcEntryInfo info{};
    if (KestArcOpenEntry(&h, archive.c_str(), 0, &count, &info) != KESTARC_OK) {
        return;
    }
    ReadData(h, info);

    const DWORD walked = count < kMaxEntriesWalked ? count : kMaxEntriesWalked;
    for (DWORD n = 0; n < walked; ++n) {
        h = INVALID_HANDLE_VALUE;
        if (KestArcOpenEntry(&h, archive.c_str(), n, nullptr, &info) != KESTARC_OK) {
            continue;
        }
        ReadData(h, info);
        const std::u16string name(info.name);

        h = INVALID_HANDLE_VALUE;
        KestArcEntryInfo byName{};
        DWORD countByName = 0;
        if (KestArcOpenEntryEx(&h, archive.c_str(), name.c_str(), &countByName, &byName, true) ==
            KESTARC_OK) {
            ReadData(h, byName);
        }
        KestArcHasEntry(archive.c_str(), name.c_str());
        KestArcHasEntry(archive.c_str(), (name + u"~").c_str());
    }
    KestArcHasEntry(archive.c_str(), u"");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t cut = input.find(kPartSeparator);
    std::string archive(input.substr(0, cut));
    std::string part(cut == std::string_view::npos ? std::string_view()
                                                   : input.substr(cut + kPartSeparator.size()));
    Exercise(archive, part);

    const std::string archiveBefore = archive;
    const std::string partBefore = part;
    StampArchive(&archive);
    StampPart(&part);
    if (archive != archiveBefore || part != partBefore) {
        Exercise(archive, part);
    }
    return 0;
}
