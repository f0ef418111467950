// The read-text record: for each script, by name, a growable bit set of the texts already
// shown, so that skipping can pass over read text only. Stored in the global save as "SWTC".
#pragma once

#include <map>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Words of one bit set: grown 64 at a time, never beyond the largest set.
constexpr DWORD kBitSwitchGrowWords = 64;
constexpr DWORD kBitSwitchMaxWords = 640000;
// The longest name AddName takes.
constexpr DWORD kBitSwitchMaxNameChars = 128;
// Characters of a name kept as its key (and stored in the file).
constexpr DWORD kBitSwitchKeyChars = 64;
// Magic, entry count and their CRC.
constexpr DWORD kBitSwitchHeaderSize = 10;

class CBitSwitchDynamic {
public:
    CBitSwitchDynamic() = default;
    virtual ~CBitSwitchDynamic();
    CBitSwitchDynamic(const CBitSwitchDynamic&) = delete;
    CBitSwitchDynamic& operator=(const CBitSwitchDynamic&) = delete;

    // Names are keyed by their first 64 characters, the part the file keeps.
    bool IsSet(const WCHAR* name, DWORD bit) const;
    // A bit beyond the largest set is refused with E_INVALIDARG before anything grows.
    HRESULT Set(const WCHAR* name, DWORD bit);
    void Clear();
    HRESULT Write(HANDLE file) const;
    // Clears first; a failure keeps the entries read so far.
    HRESULT Read(HANDLE file);

    DWORD GetNameCount() const { return static_cast<DWORD>(m_Sets.size()); }
    // Words allocated for the name (0 when absent).
    DWORD GetWordCount(const WCHAR* name) const;

private:
    struct SBitSet {
        DWORD wordCount = 0;
        DWORD* words = nullptr;
    };
    using SetMap = std::map<std::u16string, SBitSet>;

    // Null or longer than 128 characters: E_INVALIDARG; present: E_FAIL.
    HRESULT AddName(const WCHAR* name, SBitSet** added);
    static HRESULT GrowSet(SBitSet* set, DWORD words);

    SetMap m_Sets;
};

// The record of texts the adventure part has shown, and the second record kept beside it.
extern CBitSwitchDynamic g_ReadTextSwitch;
extern CBitSwitchDynamic g_ReadTextSwitchSecond;
// Empties both (at start-up, a restart and the teardown).
void ClearReadTextSwitches();
