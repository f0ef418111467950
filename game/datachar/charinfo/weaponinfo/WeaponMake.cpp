/*
 * Records which weapons are known and made for each pair of character and weapon, and moves these
 * records to and from a save chunk. The setters go through Set, which finds a pair or has Put
 * create it, and Load also stores through Put, so a pair is held once. Save and Load mirror each
 * other in byte layout, scrambling and checksums, so a change to one needs the same change in the
 * other. Apart from that, five global lists hold the weapon trees, reached by character number.
 */
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"

#include <cstring>
#include <new>

#include "common/savecontrol/SaveDataChunk.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace {

// Logs under the caller's source position and hands the code back, so a failing path can log and
// return in one statement.
HRESULT Error(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

CWeaponMakeInfoList g_WeaponMakeInfoLists[kWeaponTreeCount];

bool SameText(const WCHAR* a, const WCHAR* b) {
    return mirabu::WStrCompareN(a, b, kWeaponMakeNameUnits) == 0;
}

// XOR with the same key undoes itself, so Save and Load share this function. Running it twice on a
// buffer restores the buffer.
void Scramble(BYTE* bytes, DWORD size) {
    for (DWORD i = 0; i < size; ++i) {
        bytes[i] ^= kWeaponMakeKey;
    }
}

// The record's 258 stored bytes: both names as little-endian units, then the two flags.
void StoreRecord(const SWeaponMakeData& record, BYTE* out) {
    for (DWORD i = 0; i < kWeaponMakeNameUnits; ++i) {
        // Writing unit by unit keeps the stored form free of the machine's byte order and of
        // struct padding. A name takes 64 units of 2 bytes, which is why the second one starts at
        // 128 and the flags at 256.
        le::Store16(out + i * 2, record.characterKey[i]);
        le::Store16(out + 128 + i * 2, record.weaponName[i]);
    }
    out[256] = record.known;
    out[257] = record.made;
}

void LoadRecord(const BYTE* in, SWeaponMakeData* record) {
    for (DWORD i = 0; i < kWeaponMakeNameUnits; ++i) {
        record->characterKey[i] = le::Load16(in + i * 2);
        record->weaponName[i] = le::Load16(in + 128 + i * 2);
    }
    // Whatever was stored, the names end inside their fields.
    record->characterKey[kWeaponMakeNameUnits - 1] = 0;
    record->weaponName[kWeaponMakeNameUnits - 1] = 0;
    record->known = in[256];
    record->made = in[257];
}

HRESULT WriteStoredCrc(IRWFile* file, WORD crc) {
    // The byte order matters: Load runs its checksum over the data and these two bytes together
    // and expects 0.
    const BYTE bytes[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return file->Write(bytes, 2);
}

} // namespace

CWeaponMakeInfoList* GetWeaponMakeInfoList(DWORD characterNumber) {
    // Numbers start at 1 and the array at 0, so 5 maps to the last list. The lower test also keeps
    // 0 from wrapping round in the subtraction.
    if (characterNumber < 1 || characterNumber > kWeaponTreeCount) {
        return nullptr;
    }
    return &g_WeaponMakeInfoLists[characterNumber - 1];
}

const CWeaponMakeInfoList::SEntry* CWeaponMakeInfoList::Find(const WCHAR* weaponName) const {
    if (weaponName == nullptr) {
        return nullptr;
    }
    // The list keeps ownership of the entry it returns. The pointer survives further Add calls,
    // since entries are allocated one by one, but not Clear.
    for (const auto& entry : m_Entries) {
        if (SameText(entry->weaponName, weaponName)) {
            return entry.get();
        }
    }
    return nullptr;
}

// A null characterKey matches any character, while a null weaponName is logged as an error. The
// returned record belongs to the list and can be changed in place. It stays valid while others are
// added, until Clear or a Load that gets as far as clearing.
SWeaponMakeData* CWeaponMakeDataList::Find(const WCHAR* characterKey, const WCHAR* weaponName) {
    if (weaponName == nullptr) {
        Error(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    for (const auto& record : m_Records) {
        if (SameText(record->weaponName, weaponName) &&
            (characterKey == nullptr || SameText(record->characterKey, characterKey))) {
            return record.get();
        }
    }
    return nullptr;
}

SWeaponMakeData* CWeaponMakeDataList::FindByCharacter(const WCHAR* characterKey) {
    if (characterKey == nullptr) {
        Error(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    for (const auto& record : m_Records) {
        if (SameText(record->characterKey, characterKey)) {
            return record.get();
        }
    }
    return nullptr;
}

bool CWeaponMakeDataList::IsKnown(const WCHAR* characterKey, const WCHAR* weaponName) {
    const SWeaponMakeData* record = Find(characterKey, weaponName);
    // A pair without a record counts as not known, and asking does not create one.
    return record != nullptr && record->known != 0;
}

bool CWeaponMakeDataList::IsMade(const WCHAR* characterKey, const WCHAR* weaponName) {
    const SWeaponMakeData* record = Find(characterKey, weaponName);
    return record != nullptr && record->made != 0;
}

// Flags are raised here and never lowered: false means leave as it is. SetKnown followed by
// SetMade gives known 1 and made 1, while SetMade alone on a new pair gives known 0 and made 1.
HRESULT CWeaponMakeDataList::Set(const WCHAR* characterKey, const WCHAR* weaponName, bool known,
                                 bool made) {
    if (characterKey == nullptr || weaponName == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    SWeaponMakeData* record = Find(characterKey, weaponName);
    if (record == nullptr) {
        SWeaponMakeData added{};
        mirabu::WStrCopy(added.characterKey, kWeaponMakeNameUnits, characterKey);
        mirabu::WStrCopy(added.weaponName, kWeaponMakeNameUnits, weaponName);
        // Put stores a copy and returns its address in record. The flags below must go into that
        // copy, because added is gone once the block ends.
        const HRESULT hr = Put(&added, &record);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
    }
    if (known) {
        record->known = 1;
    }
    if (made) {
        record->made = 1;
    }
    return S_OK;
}

HRESULT CWeaponMakeDataList::SetKnown(const WCHAR* characterKey, const WCHAR* weaponName) {
    return Set(characterKey, weaponName, true, false);
}

HRESULT CWeaponMakeDataList::SetMade(const WCHAR* characterKey, const WCHAR* weaponName) {
    return Set(characterKey, weaponName, false, true);
}

HRESULT CWeaponMakeDataList::SetKnownAndMade(const WCHAR* characterKey, const WCHAR* weaponName) {
    return Set(characterKey, weaponName, true, true);
}

// The whole record is copied over an existing one, flags included, so unlike Set this can turn a
// flag back to 0. out may be null.
HRESULT CWeaponMakeDataList::Put(const SWeaponMakeData* record, SWeaponMakeData** out) {
    if (record == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    SWeaponMakeData* stored = nullptr;
    for (const auto& existing : m_Records) {
        if (SameText(existing->characterKey, record->characterKey) &&
            SameText(existing->weaponName, record->weaponName)) {
            stored = existing.get();
            break;
        }
    }
    if (stored == nullptr) {
        auto added = std::unique_ptr<SWeaponMakeData>(new (std::nothrow) SWeaponMakeData{});
        if (added == nullptr) {
            return Error(SRCLOC, E_OUTOFMEMORY);
        }
        // The address is taken before the move, which leaves added empty.
        stored = added.get();
        m_Records.push_back(std::move(added));
    }
    *stored = *record;
    if (out != nullptr) {
        *out = stored;
    }
    return S_OK;
}

// After the chunk header come the count in 4 bytes with a 2-byte checksum, then 258 + 2 bytes a
// record. Three records make 6 + 3 * 260 = 786 bytes.
HRESULT CWeaponMakeDataList::Save(IRWFile* file) const {
    if (file == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kWeaponMakeChunkTag, kWeaponMakeChunkVersion);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    BYTE count[4];
    le::Store32(count, GetCount());
    WORD crc = 0;
    hr = file->WriteCrc(count, 4, &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteStoredCrc(file, crc);
    }
    // A failed write ends the loop through the condition, and control still reaches chunk.End
    // below.
    for (size_t i = 0; i < m_Records.size() && SUCCEEDED(hr); ++i) {
        BYTE stored[kWeaponMakeRecordBytes];
        StoreRecord(*m_Records[i], stored);
        // Scrambling comes before the checksum, so the checksum covers the bytes as they lie in
        // the file. Load therefore has to check first and unscramble afterwards.
        Scramble(stored, sizeof stored);
        // The checksum starts afresh for each record and then runs on through the four writes that
        // follow.
        crc = 0;
        hr = file->WriteCrc(stored, 128, &crc);
        if (SUCCEEDED(hr)) {
            hr = file->WriteCrc(stored + 128, 128, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = file->WriteCrc(stored + 256, 1, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = file->WriteCrc(stored + 257, 1, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = WriteStoredCrc(file, crc);
        }
    }
    // The chunk is ended even after a failed write, but the earlier error is the one reported.
    const HRESULT ended = chunk.End();
    if (SUCCEEDED(hr)) {
        hr = ended;
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

HRESULT CWeaponMakeDataList::Load(IRFile* file) {
    if (file == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    DWORD tag = 0;
    DWORD version = 0;
    DWORD size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &size);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    if (tag != kWeaponMakeChunkTag) {
        return Error(SRCLOC, HR_RECORD_CHECK);
    }
    // Older versions are read with the same layout, and only newer ones are refused.
    if (version > kWeaponMakeChunkVersion) {
        return Error(SRCLOC, MakeHr(0x8004020Au));
    }
    // Four bytes of count and two of checksum are read in one go. Running the checksum over data
    // followed by its own stored checksum gives 0 when both are intact.
    BYTE header[6];
    WORD crc = 0;
    hr = file->ReadCrc(header, sizeof header, &crc);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    if (crc != 0) {
        return Error(SRCLOC, HR_CHUNK_CRC);
    }
    // The old records are dropped only once tag, version and count have passed, so a wrong chunk
    // leaves the list as it was.
    Clear();
    const DWORD count = le::Load32(header);
    for (DWORD i = 0; i < count; ++i) {
        BYTE stored[kWeaponMakeRecordBytes + 2];
        crc = 0;
        hr = file->ReadCrc(stored, 128, &crc);
        if (SUCCEEDED(hr)) {
            hr = file->ReadCrc(stored + 128, 128, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = file->ReadCrc(stored + 256, 1, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = file->ReadCrc(stored + 257, 1, &crc);
        }
        if (SUCCEEDED(hr)) {
            hr = file->ReadCrc(stored + 258, 2, &crc);
        }
        // The test waits until the stored checksum has been read in, as the running value is not
        // expected to be 0 earlier. A read error keeps its own code.
        if (SUCCEEDED(hr) && crc != 0) {
            hr = HR_CHUNK_CRC;
        }
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
        // Only the record's bytes are unscrambled, since the two checksum bytes were written
        // plain.
        Scramble(stored, kWeaponMakeRecordBytes);
        SWeaponMakeData record{};
        LoadRecord(stored, &record);
        // If a pair is stored twice, the later record replaces the earlier one, and the list ends
        // up shorter than count.
        hr = Put(&record, nullptr);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
    }
    return S_OK;
}
