// A registered local save data whose current private data owns one history (capacity 500, piece
// limit 72), as the game's save payload registers it, and texts as ZBTS records.
#pragma once

#include <string>
#include <vector>

#include "common/backlogcontrol/TextHistory.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "lib/app/ByteOrder.h"

namespace backlogtest {

// ZBTS records one after another.
inline std::string Records(const std::vector<std::string>& texts) {
    // Each text becomes a four-byte little-endian length followed by its bytes, with no
    // terminator. "abc" gives 03 00 00 00 61 62 63, and an empty text gives four zero bytes and
    // still counts as a record.
    std::string out;
    for (const std::string& t : texts) {
        BYTE length[4];
        le::Store32(length, static_cast<DWORD>(t.size()));
        out.append(reinterpret_cast<const char*>(length), 4);
        out += t;
    }
    return out;
}

class CStandInPrivateData : public ILocalSavePrivateData {};

class CStandInSet : public ILocalSavePrivateDataSet {
public:
    // Does nothing because the set is a member held by value in the save data, so there is no heap
    // object to free.
    void Release() override {}
    HRESULT Create() override { return S_OK; }
    HRESULT CopyFrom(ILocalSavePrivateDataSet*) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Read(IRFile*) override { return S_OK; }
    HRESULT Write(IRWFile*) override { return S_OK; }
    HRESULT SetThumbnail(CSSurface*) override { return S_OK; }
};

class CStandInSaveData : public ILocalSaveData {
public:
    HRESULT Create() override { return S_OK; }
    HRESULT Release() override { return S_OK; }
    // Both getters hand out the same set, so a caller sees one private data whichever it asks.
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return &set; }
    ILocalSavePrivateDataSet* GetPrivateDataSet2() override { return &set; }
    HRESULT Reserved5() override { return S_OK; }
    HRESULT Reserved6() override { return S_OK; }
    HRESULT SetSaveInfo(const SLocalSaveHeader*) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT CopyFrom(ILocalSaveData*) override { return S_OK; }
    HRESULT Read(IRFile*) override { return S_OK; }
    HRESULT Write(IRWFile*) override { return S_OK; }
    HRESULT OnRegistered() override { return S_OK; }
    HRESULT SetupNewGame() override { return S_OK; }
    CStandInSet set;
};

// Registered while it lives.
class CStandInRegistration {
public:
    CStandInRegistration() {
        // Links set, private data and history first. The global pointer is switched last, so
        // whoever follows it finds a complete chain with capacity and limit in place.
        data.set.privateData = &privateData;
        privateData.memberTable.textHistory = &history;
        history.SetCapacity(kTextHistoryCapacity);
        history.SetLimit(kTextHistoryPieceLimit);
        // The earlier pointer is put back on destruction, so nested registrations must end in
        // reverse order of creation.
        m_Saved = g_pLocalSaveData;
        g_pLocalSaveData = &data;
    }
    ~CStandInRegistration() { g_pLocalSaveData = m_Saved; }
    // A copy would hold pointers into the first object's members and restore the global a second
    // time.
    CStandInRegistration(const CStandInRegistration&) = delete;
    CStandInRegistration& operator=(const CStandInRegistration&) = delete;

    // One text of the given lines (one record each), its voices, after a separator.
    HRESULT AddText(const std::vector<std::string>& lines, std::vector<DWORD> voices = {}) {
        // Must outlive the AddText call, which gets a raw pointer into this string.
        const std::string bytes = Records(lines);
        HRESULT hr = history.AddSeparator(0);
        if (SUCCEEDED(hr)) {
            hr = history.AddText(
                reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(lines.size()),
                static_cast<DWORD>(voices.size()), voices.data(), 0, 0, false, nullptr, 0, 0);
        }
        return hr;
    }

    // The destructor body unhooks the global before these members die, so it does not point at a
    // destroyed history.
    CTextRecord history;
    CStandInPrivateData privateData;
    CStandInSaveData data;

private:
    ILocalSaveData* m_Saved = nullptr;
};

} // namespace backlogtest
