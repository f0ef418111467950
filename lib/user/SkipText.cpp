#include "lib/user/SkipText.h"

#include <cstring>
#include <new>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

CBitSwitchDynamic g_ReadTextSwitch;
CBitSwitchDynamic g_ReadTextSwitchSecond;

namespace {

constexpr BYTE kMagic[4] = {'S', 'W', 'T', 'C'};
// Name, size and the CRC of both.
constexpr DWORD kEntryNameBytes = kBitSwitchKeyChars * 2;
constexpr DWORD kEntryHeadSize = kEntryNameBytes + 4;
constexpr DWORD kMaxSetBytes = kBitSwitchMaxWords * 4;

HRESULT Damaged(const SSrcLocation* at) {
    return LogPrintfHr(HR_RECORD_CHECK, at, LogLevelError, u"error");
}

HRESULT FileFailure(const SSrcLocation* at) {
    HRESULT hr = HResultFromLastError();
    if (SUCCEEDED(hr)) {
        hr = E_FAIL;
    }
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// The name as the record keys it: cut to the characters the file keeps.
std::u16string KeyOf(const WCHAR* name) {
    size_t length = 0;
    while (length < kBitSwitchKeyChars && name[length] != 0) {
        ++length;
    }
    return std::u16string(name, length);
}

size_t NameLength(const WCHAR* name, size_t limit) {
    size_t length = 0;
    while (length <= limit && name[length] != 0) {
        ++length;
    }
    return length;
}

bool WriteCrc(HANDLE file, WORD crc) {
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteFileCrc(file, stored, 2, nullptr);
}

} // namespace

CBitSwitchDynamic::~CBitSwitchDynamic() {
    Clear();
}

void CBitSwitchDynamic::Clear() {
    for (auto& entry : m_Sets) {
        delete[] entry.second.words;
    }
    m_Sets.clear();
}

DWORD CBitSwitchDynamic::GetWordCount(const WCHAR* name) const {
    if (name == nullptr) {
        return 0;
    }
    const auto it = m_Sets.find(KeyOf(name));
    return it != m_Sets.end() ? it->second.wordCount : 0;
}

bool CBitSwitchDynamic::IsSet(const WCHAR* name, DWORD bit) const {
    if (name == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const auto it = m_Sets.find(KeyOf(name));
    if (it == m_Sets.end() || (bit >> 5) >= it->second.wordCount) {
        return false;
    }
    return (it->second.words[bit >> 5] & (1u << (bit & 31))) != 0;
}

HRESULT CBitSwitchDynamic::AddName(const WCHAR* name, SBitSet** added) {
    if (name == nullptr || NameLength(name, kBitSwitchMaxNameChars) > kBitSwitchMaxNameChars) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const auto result = m_Sets.emplace(KeyOf(name), SBitSet());
    if (!result.second) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    *added = &result.first->second;
    return S_OK;
}

HRESULT CBitSwitchDynamic::GrowSet(SBitSet* set, DWORD words) {
    if (set->wordCount >= kBitSwitchMaxWords) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    UINT64 target =
        (UINT64(words) + kBitSwitchGrowWords - 1) / kBitSwitchGrowWords * kBitSwitchGrowWords;
    if (target > kBitSwitchMaxWords) {
        target = kBitSwitchMaxWords;
    }
    if (set->wordCount >= target) {
        return S_OK;
    }
    DWORD* grown = new (std::nothrow) DWORD[target]();
    if (grown == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    if (set->words != nullptr) {
        std::memcpy(grown, set->words, size_t(set->wordCount) * 4);
    }
    delete[] set->words;
    set->words = grown;
    set->wordCount = static_cast<DWORD>(target);
    return S_OK;
}

HRESULT CBitSwitchDynamic::Set(const WCHAR* name, DWORD bit) {
    if (name == nullptr || (bit >> 5) >= kBitSwitchMaxWords) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    SBitSet* set = nullptr;
    const auto it = m_Sets.find(KeyOf(name));
    if (it != m_Sets.end()) {
        set = &it->second;
    } else {
        const HRESULT hr = AddName(name, &set);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    const DWORD word = bit >> 5;
    if (word >= set->wordCount) {
        const HRESULT hr = GrowSet(set, word + 1);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    set->words[word] |= 1u << (bit & 31);
    return S_OK;
}

HRESULT CBitSwitchDynamic::Write(HANDLE file) const {
    BYTE header[8];
    std::memcpy(header, kMagic, 4);
    le::Store32(header + 4, static_cast<DWORD>(m_Sets.size()));
    WORD crc = GetCrc16Init();
    if (!WriteFileCrc(file, header, sizeof(header), &crc) || !WriteCrc(file, crc)) {
        return FileFailure(SRCLOC);
    }
    for (const auto& entry : m_Sets) {
        BYTE head[kEntryHeadSize] = {};
        // Keys are at most 64 characters: the rest of the field stays zero.
        for (size_t i = 0; i < entry.first.size(); ++i) {
            le::Store16(head + 2 * i, entry.first[i]);
        }
        const DWORD size = entry.second.wordCount * 4;
        le::Store32(head + kEntryNameBytes, size);
        crc = GetCrc16Init();
        if (!WriteFileCrc(file, head, sizeof(head), &crc) || !WriteCrc(file, crc)) {
            return FileFailure(SRCLOC);
        }
        if (size == 0) {
            continue;
        }
        BYTE words[4 * kBitSwitchGrowWords];
        crc = GetCrc16Init();
        for (DWORD at = 0; at < entry.second.wordCount; at += kBitSwitchGrowWords) {
            for (DWORD i = 0; i < kBitSwitchGrowWords; ++i) {
                le::Store32(words + 4 * i, entry.second.words[at + i]);
            }
            if (!WriteFileCrc(file, words, sizeof(words), &crc)) {
                return FileFailure(SRCLOC);
            }
        }
        if (!WriteCrc(file, crc)) {
            return FileFailure(SRCLOC);
        }
    }
    return S_OK;
}

HRESULT CBitSwitchDynamic::Read(HANDLE file) {
    Clear();
    BYTE header[kBitSwitchHeaderSize];
    WORD crc = GetCrc16Init();
    if (!ReadFileCrc(file, header, 4, &crc)) {
        return FileFailure(SRCLOC);
    }
    if (std::memcmp(header, kMagic, 4) != 0) {
        return Damaged(SRCLOC);
    }
    if (!ReadFileCrc(file, header + 4, 6, &crc)) {
        return FileFailure(SRCLOC);
    }
    if (crc != 0) {
        return Damaged(SRCLOC);
    }
    const DWORD count = le::Load32(header + 4);
    for (DWORD n = 0; n < count; ++n) {
        BYTE head[kEntryHeadSize + 2];
        crc = GetCrc16Init();
        if (!ReadFileCrc(file, head, sizeof(head), &crc)) {
            return FileFailure(SRCLOC);
        }
        const DWORD size = le::Load32(head + kEntryNameBytes);
        // Whole blocks of 64 words only: anything else would misplace every later entry.
        if (size > kMaxSetBytes || size % (4 * kBitSwitchGrowWords) != 0 || crc != 0) {
            return Damaged(SRCLOC);
        }
        WCHAR name[kBitSwitchKeyChars + 1] = {};
        for (DWORD i = 0; i < kBitSwitchKeyChars; ++i) {
            name[i] = le::Load16(head + 2 * i);
        }
        SBitSet* set = nullptr;
        HRESULT hr = AddName(name, &set);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (size == 0) {
            continue;
        }
        // The words must be there before the set is grown for them.
        UINT64 left = 0;
        hr = GetFileBytesLeft(file, &left);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (left < UINT64(size) + 2) {
            return Damaged(SRCLOC);
        }
        hr = GrowSet(set, size / 4);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        BYTE words[4 * kBitSwitchGrowWords];
        crc = GetCrc16Init();
        for (DWORD at = 0; at < size / 4; at += kBitSwitchGrowWords) {
            if (!ReadFileCrc(file, words, sizeof(words), &crc)) {
                return FileFailure(SRCLOC);
            }
            for (DWORD i = 0; i < kBitSwitchGrowWords; ++i) {
                set->words[at + i] = le::Load32(words + 4 * i);
            }
        }
        BYTE stored[2];
        if (!ReadFileCrc(file, stored, 2, &crc)) {
            return FileFailure(SRCLOC);
        }
        if (crc != 0) {
            return Damaged(SRCLOC);
        }
    }
    return S_OK;
}

void ClearReadTextSwitches() {
    g_ReadTextSwitch.Clear();
    g_ReadTextSwitchSecond.Clear();
}
