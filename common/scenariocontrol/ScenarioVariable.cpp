/*
 * Keeps script variables as arrays of INT32 cells, reached by index or through a name list that
 * maps names to indices. Save and Load move a store's values through a tagged block with a CRC,
 * keyed by name, so the index of a variable may change between the two. LoadVariableDefinitions
 * fills a separate database of names and index words from a scrambled file. The functions at the
 * end serve the program's global store and look a name up in the local store first, then in the
 * global one.
 */
#include "common/scenariocontrol/ScenarioVariable.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/VariableFormat.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

// The local store for lookups by name; while it is null, GetScenarioVariablePtr goes straight to
// the globals.
CScenarioVariable* g_ScenarioVariables = nullptr;

namespace {

void PutU32(std::vector<BYTE>* out, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    out->insert(out->end(), b, b + 4);
}

// Reads exactly size bytes; the HRESULT of the failure otherwise (logged by the reader).
HRESULT ReadExact(HANDLE file, void* buffer, DWORD size, WORD* crc) {
    return ReadFileCrc(file, buffer, size, crc) ? S_OK : HResultFromLastError();
}

} // namespace

// ---- names

HRESULT CScenarioVariableNameList::Add(const WCHAR* name, DWORD index) {
    if (name == nullptr) {
        return E_INVALIDARG;
    }
    // emplace does not overwrite, so a name added twice fails and keeps its first index. The index
    // is not checked against a store here; GetPtr, Save and Load do that when they use it.
    if (!m_Names.emplace(std::u16string(name), index).second) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

INT32 CScenarioVariableNameList::Find(const WCHAR* name) const {
    if (name == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    const auto it = m_Names.find(name);
    if (it == m_Names.end()) {
        LogPrintf(SRCLOC, LogLevelError, u"シナリオ変数 ix=\"%s\" は存在していません。", name);
        return -1;
    }
    return static_cast<INT32>(it->second);
}

// ---- store

CScenarioVariable::~CScenarioVariable() {
    Release();
}

HRESULT CScenarioVariable::Create(DWORD count, CScenarioVariableNameList* names) {
    // The count is checked before Release, so a bad one leaves the existing store untouched.
    if (count == 0 || count > scenariovar::kSvarMaxCount) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Release();
    // The list is borrowed, not owned: it must outlive the store, or at least its use up to
    // Release.
    m_Names = names;
    m_Values = new (std::nothrow) INT32[count];
    if (m_Values == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // Set only after the allocation succeeded. Until then the count is 0, so GetPtr turns down
    // every index.
    m_Count = count;
    ZeroAll();
    return S_OK;
}

// Pointers handed out by GetPtr and GetPtrByName die here, and so also on a new Create. The name
// list is only let go, not deleted.
void CScenarioVariable::Release() {
    delete[] m_Values;
    m_Values = nullptr;
    m_Count = 0;
    m_Names = nullptr;
}

void CScenarioVariable::ZeroAll() {
    if (m_Values != nullptr) {
        std::fill(m_Values, m_Values + m_Count, 0);
    }
}

INT32* CScenarioVariable::GetPtr(DWORD index) {
    if (index >= m_Count) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）", index);
        return nullptr;
    }
    return &m_Values[index];
}

INT32 CScenarioVariable::FindIndex(const WCHAR* name) const {
    if (m_Names == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    return m_Names->Find(name);
}

INT32* CScenarioVariable::GetPtrByName(const WCHAR* name) {
    if (m_Names == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    const INT32 index = m_Names->Find(name);
    if (index < 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return GetPtr(static_cast<DWORD>(index));
}

HRESULT CScenarioVariable::CopyFrom(const CScenarioVariable* other) {
    if (other == nullptr || other == this) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Only values are copied, cell by cell, so both stores need the same count; the name lists are
    // neither compared nor changed.
    if (m_Values == nullptr || other->m_Values == nullptr || m_Count != other->m_Count) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    std::copy(other->m_Values, other->m_Values + m_Count, m_Values);
    return S_OK;
}

// Writes the tag, the number of names, then for each name its length in bytes, its masked
// characters and its value, and finally the CRC. One variable "ab" takes 4 + 4 + 4 bytes, so its
// block has 8 + 12 + 2 = 22.
HRESULT CScenarioVariable::Save(HANDLE file, DWORD* written) {
    if (m_Names == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const auto& names = m_Names->GetNames();
    if (names.empty()) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    // The whole block is built in memory and written at once.
    std::vector<BYTE> block(scenariovar::kSvarTag, scenariovar::kSvarTag + 4);
    PutU32(&block, static_cast<DWORD>(names.size()));
    const size_t entriesStart = block.size();
    for (const auto& [name, index] : names) {
        PutU32(&block, static_cast<DWORD>(name.size() * 2));
        for (const char16_t unit : name) {
            // Each UTF-16 unit goes out low byte first, both bytes masked with the same key; Load
            // undoes this in the same order.
            block.push_back(static_cast<BYTE>(unit) ^ scenariovar::kSvarNameKey);
            block.push_back(static_cast<BYTE>(unit >> 8) ^ scenariovar::kSvarNameKey);
        }
        // A name whose index lies beyond the store has no cell; it keeps a 0.
        PutU32(&block, index < m_Count ? static_cast<DWORD>(m_Values[index]) : 0);
    }
    // The CRC covers the entries as stored, names still masked, but not the tag and count. Load
    // must start its own CRC at the same place.
    const WORD crc = crc16::Update(0, block.data() + entriesStart, block.size() - entriesStart);
    // The order of these two bytes matters: Load runs its CRC over them as well and expects 0 at
    // the end.
    block.push_back(crc16::StoredHigh(crc));
    block.push_back(crc16::StoredLow(crc));
    if (!WriteFileCrc(file, block.data(), static_cast<DWORD>(block.size()), nullptr)) {
        return LogPrintfHr(HResultFromLastError(), SRCLOC, LogLevelError, u"error");
    }
    if (written != nullptr) {
        *written = static_cast<DWORD>(block.size());
    }
    return S_OK;
}

// With apply false the block is read and checked but no value changes and no name list is needed,
// which serves to verify or measure it. The file position moves on either way. Variables that the
// block does not mention keep their values.
HRESULT CScenarioVariable::Load(HANDLE file, DWORD* read, bool apply) {
    if (apply && m_Names == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    DWORD total = 0;
    BYTE head[8];
    // No CRC is passed, because Save leaves these eight bytes out of it.
    HRESULT hr = ReadExact(file, head, sizeof(head), nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    total += sizeof(head);
    if (std::memcmp(head, scenariovar::kSvarTag, 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = le::Load32(head + 4);
    if (count >= scenariovar::kSvarMaxCount) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // Values are applied only once the whole block has proved sound.
    std::vector<std::pair<INT32*, INT32>> values;
    WORD crc = 0;
    for (DWORD i = 0; i < count; ++i) {
        BYTE word[4];
        hr = ReadExact(file, word, sizeof(word), &crc);
        if (FAILED(hr)) {
            return hr;
        }
        const DWORD length = le::Load32(word);
        // This has to come before the read, as the name goes into a fixed buffer. An odd length
        // cannot be whole UTF-16 units.
        if (length > scenariovar::kSvarMaxNameBytes || length % 2 != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        BYTE bytes[scenariovar::kSvarMaxNameBytes];
        hr = ReadExact(file, bytes, length, &crc);
        if (FAILED(hr)) {
            return hr;
        }
        hr = ReadExact(file, word, sizeof(word), &crc);
        if (FAILED(hr)) {
            return hr;
        }
        // Two 4-byte words, length and value, plus the name: a name of 4 bytes adds 12.
        total += 8 + length;
        if (!apply) {
            continue;
        }
        std::u16string name(length / 2, u'\0');
        for (DWORD c = 0; c < length / 2; ++c) {
            name[c] = static_cast<char16_t>((bytes[2 * c] ^ scenariovar::kSvarNameKey) |
                                            (bytes[2 * c + 1] ^ scenariovar::kSvarNameKey) << 8);
        }
        const auto& names = m_Names->GetNames();
        const auto it = names.find(name);
        // A single unknown name fails the whole load, and no value from the block is applied.
        if (it == names.end()) {
            LogPrintf(SRCLOC, LogLevelError, u"シナリオ変数 \"%s\" は無効な変数名です。",
                      name.c_str());
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // The counterpart of the 0 that Save writes for a name without a cell: the stored value is
        // passed over.
        if (it->second < m_Count) {
            values.emplace_back(&m_Values[it->second], static_cast<INT32>(le::Load32(word)));
        }
    }
    BYTE stored[2];
    hr = ReadExact(file, stored, sizeof(stored), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    total += sizeof(stored);
    // Running the CRC over its own stored bytes gives 0 for an intact block, so no separate
    // comparison is needed.
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    for (const auto& [cell, value] : values) {
        *cell = value;
    }
    if (read != nullptr) {
        *read = total;
    }
    return S_OK;
}

// ---- definitions

HRESULT CZuiVariableDataBase::Add(const SZuiVariableEntry* entry) {
    if (entry == nullptr) {
        return E_INVALIDARG;
    }
    if (!m_Entries.emplace(std::u16string(entry->name), *entry).second) {
        return HR_OBJECT_EXISTS;
    }
    // A new entry ends a walk in progress: Next gives false until First is called again. A refused
    // duplicate leaves the walk as it was.
    m_Walking = false;
    return S_OK;
}

const SZuiVariableEntry* CZuiVariableDataBase::Find(const WCHAR* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    std::u16string key(name);
    // LoadVariableDefinitions cuts names to the same length, so a longer name still finds its
    // shortened entry.
    if (key.size() > kVariableNameChars - 1) {
        key.resize(kVariableNameChars - 1);
    }
    const auto it = m_Entries.find(key);
    return it == m_Entries.end() ? nullptr : &it->second;
}

bool CZuiVariableDataBase::First(SZuiVariableEntry* out) {
    m_Walk = m_Entries.begin();
    m_Walking = true;
    return Next(out);
}

bool CZuiVariableDataBase::Next(SZuiVariableEntry* out) {
    // The flag is tested first because m_Walk may be stale after Clear and must not even be
    // compared then.
    if (!m_Walking || m_Walk == m_Entries.end()) {
        return false;
    }
    if (out != nullptr) {
        *out = m_Walk->second;
    }
    // The walk moves on after the copy, so a null out skips one entry.
    ++m_Walk;
    return true;
}

void CZuiVariableDataBase::Clear() {
    m_Entries.clear();
    m_Walking = false;
}

HRESULT LoadVariableDefinitions(IRFile* file, CZuiVariableDataBase* database) {
    if (file == nullptr || database == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The old entries go before anything is read, and new ones are added before the final CRC
    // check. After a failure the database may be empty or partly filled, so its content counts
    // only on S_OK.
    database->Clear();
    WORD crc = 0;
    BYTE header[scenariovar::kDefHeaderSize];
    HRESULT hr = file->ReadCrc(header, sizeof(header), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (std::memcmp(header, scenariovar::kDefMagic, 4) != 0 ||
        le::Load32(header + scenariovar::kDefOffVersion) != scenariovar::kDefVersion) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = le::Load32(header + scenariovar::kDefOffCount);
    if (count > scenariovar::kDefMaxEntries) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError,
                           u"シナリオ変数の個数が多すぎます。");
    }
    for (DWORD i = 0; i < count; ++i) {
        BYTE fixed[8];
        // Read without the CRC, which is computed over the unscrambled bytes; it is fed by hand
        // after the loop below. The header and the stored CRC are not scrambled and go through
        // ReadCrc.
        hr = file->Read(fixed, sizeof(fixed));
        if (FAILED(hr)) {
            return hr;
        }
        for (BYTE& b : fixed) {
            b = scenariovar::UnscrambleDefByte(b);
        }
        CalcCrc16(fixed, sizeof(fixed), &crc);
        const DWORD indexWord = le::Load32(fixed);
        const DWORD length = le::Load32(fixed + 4);
        // Tested on all 32 bits, before the value is narrowed to a WORD further down, where
        // 0x10005 would turn into 5.
        if (indexWord > scenariovar::kDefMaxIndexWord) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // The limit counts bytes of code page 932, not characters, and guards the fixed buffer the
        // name is read into.
        if (length > scenariovar::kDefMaxNameBytes) {
            return LogPrintfHr(
                HR_RECORD_CHECK, SRCLOC, LogLevelError,
                u"シナリオ変数 0x%08x の名前が長すぎます。%u バイト以内にしてください。", indexWord,
                scenariovar::kDefMaxNameBytes);
        }
        char name[scenariovar::kDefMaxNameBytes];
        if (length != 0) {
            hr = file->Read(name, length);
            if (FAILED(hr)) {
                return hr;
            }
        }
        for (DWORD c = 0; c < length; ++c) {
            name[c] = static_cast<char>(scenariovar::UnscrambleDefByte(static_cast<BYTE>(name[c])));
        }
        CalcCrc16(name, length, &crc);
        // The buffer has no terminator, so the length is passed along. A two-byte character
        // becomes one UTF-16 unit, so four bytes can give a name of two units.
        const std::u16string wide = mirabu::Cp932ToUtf16(std::string_view(name, length));
        SZuiVariableEntry entry;
        entry.indexWord = static_cast<WORD>(indexWord);
        // Names that agree up to this cut become the same key; the second one is refused by Add
        // and the load fails.
        std::copy_n(wide.begin(), std::min<size_t>(wide.size(), kVariableNameChars - 1),
                    entry.name);
        hr = database->Add(&entry);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    BYTE stored[2];
    hr = file->ReadCrc(stored, sizeof(stored), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- the program's stores

HRESULT CreateGlobalScenarioVariables(DWORD count) {
    // The store keeps a pointer to the name list, so names may be registered before or after this
    // call.
    return g_GlobalVariables.Create(count, &g_GlobalVariableNames);
}

HRESULT RegisterGlobalScenarioVariable(const WCHAR* name, DWORD index) {
    return g_GlobalVariableNames.Add(name, index);
}

INT32* FindGlobalScenarioVariable(const WCHAR* name) {
    return g_GlobalVariables.GetPtrByName(name);
}

void ReleaseGlobalScenarioVariables() {
    // The store lets go of the name list before the list is emptied.
    g_GlobalVariables.Release();
    g_GlobalVariableNames.Clear();
}

INT32* GetScenarioVariablePtr(const WCHAR* name) {
    // A global name is no local miss to report.
    const CScenarioVariableNameList* locals =
        g_ScenarioVariables != nullptr ? g_ScenarioVariables->GetNameList() : nullptr;
    // Contains is asked first because GetPtrByName logs a miss as an error. A local name hides a
    // global one, but if its index has no cell the search still goes on to the globals.
    if (locals != nullptr && locals->Contains(name)) {
        if (INT32* cell = g_ScenarioVariables->GetPtrByName(name); cell != nullptr) {
            return cell;
        }
    }
    return FindGlobalScenarioVariable(name);
}

INT32 GetScenarioVariableValue(const WCHAR* name, INT32 defaultValue) {
    const INT32* cell = GetScenarioVariablePtr(name);
    // The default stands only for a variable that was not found; a cell holding 0 gives 0.
    return cell != nullptr ? *cell : defaultValue;
}
