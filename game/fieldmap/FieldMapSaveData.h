// What the scenario tells the field map, kept in the private save data as the chunk "FMPC":
// the map's name, the events registered at its places, per-place switches, the scene's
// camera, light, fog and bloom and the date line.
#pragma once

#include <set>
#include <string_view>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

constexpr DWORD kFieldMapNameChars = 32;
constexpr DWORD kFieldMapHeadingChars = 18;
constexpr DWORD kFieldMapScenarioChars = 128;

// Sizes of the chunk's blocks, magic and CRC included.
constexpr DWORD kFieldMapHeaderBlockSize = 187;
constexpr DWORD kFieldMapEventBlockSize = 626;
constexpr DWORD kFieldMapPlaceBlockSize = 72;

// A block whose magic or CRC is wrong.
constexpr HRESULT HR_FIELD_MAP_BLOCK = MakeHr(0x80040205u);
// A chunk written by a later version.
constexpr HRESULT HR_FIELD_MAP_VERSION = MakeHr(0x8004020Au);

// Copies src into dst[cap]; a text that does not fit is cut and answers 0x8007007A.
HRESULT CopyFieldMapText(WCHAR* dst, size_t cap, std::u16string_view src);
template <size_t N> HRESULT CopyFieldMapText(WCHAR (&dst)[N], std::u16string_view src) {
    return CopyFieldMapText(dst, N, src);
}

// 620 bytes as saved.
struct FieldMapEventRecord {
    DWORD id;    // -1 for fallback events
    DWORD value; // -1 for fallback events; read by nothing
    WCHAR heading[kFieldMapHeadingChars];
    WCHAR place[kFieldMapNameChars]; // a place or one of its aliases
    WCHAR scenarioFile[kFieldMapScenarioChars];
    WCHAR scenarioLabel[kFieldMapScenarioChars];
};

struct FieldMapPlaceState {
    WCHAR name[kFieldMapNameChars];
    BYTE shown;
    BYTE autoSave;
};

struct SFieldMapPlaceStateLess {
    bool operator()(const FieldMapPlaceState& a, const FieldMapPlaceState& b) const;
};

class CFieldMapSaveData {
public:
    CFieldMapSaveData() { Reset(); }
    virtual ~CFieldMapSaveData() = default;
    CFieldMapSaveData(const CFieldMapSaveData&) = delete;
    CFieldMapSaveData& operator=(const CFieldMapSaveData&) = delete;

    void Reset();
    void Clear() { Reset(); }
    // The map and what was registered on it; the date line stays.
    void ClearMapState();
    HRESULT CopyFrom(const CFieldMapSaveData* source);

    HRESULT SetMapName(const WCHAR* name);
    const WCHAR* GetMapName() const { return m_MapName; }

    DWORD GetEventCount() const { return static_cast<DWORD>(m_Events.size()); }
    FieldMapEventRecord* GetEvent(DWORD index);
    DWORD GetFallbackEventCount() const { return static_cast<DWORD>(m_FallbackEvents.size()); }
    FieldMapEventRecord* GetFallbackEvent(DWORD index);
    // E_INVALIDARG without a place name.
    HRESULT AddEvent(const FieldMapEventRecord* record);
    // Replaces the fallback event of the same place (compared without regard to case).
    HRESULT AddFallbackEvent(const FieldMapEventRecord* record);
    DWORD CountEventsById(DWORD id) const;
    DWORD CountEventsAtPlace(const WCHAR* place) const;
    void RemoveEventsById(DWORD id);
    void RemoveEventsAtPlace(const WCHAR* place);
    void ClearEvents() { m_Events.clear(); }
    void ClearFallbackEvents() { m_FallbackEvents.clear(); }

    // 1 when the place has no entry (or no name).
    BYTE IsPlaceShown(const WCHAR* place) const;
    BYTE IsPlaceAutoSave(const WCHAR* place) const;
    HRESULT SetPlaceShown(const WCHAR* place, BYTE value);
    HRESULT SetPlaceAutoSave(const WCHAR* place, BYTE value);
    // Adds or overwrites the whole entry; its name must hold 1..31 characters.
    HRESULT SetPlaceState(const FieldMapPlaceState* state);
    const std::set<FieldMapPlaceState, SFieldMapPlaceStateLess>& GetPlaceStates() const {
        return m_PlaceStates;
    }

    HRESULT Write(IRWFile* file) const;
    // A failure keeps what was read before it.
    HRESULT Read(IRFile* file);

    INT32 cameraIndex;
    INT32 lightIndex;
    INT32 fogIndex;
    INT32 bloomIndex;
    DWORD dateMode;
    INT32 day;
    INT32 timeOfDay;
    DWORD scriptValue1;
    DWORD scriptValue2;
    INT32 scriptValue3;
    WCHAR dateLineName[kFieldMapNameChars];
    BYTE menuFlag;

private:
    const FieldMapPlaceState* FindPlaceState(const WCHAR* place) const;
    HRESULT SetPlaceSwitch(const WCHAR* place, BYTE value, bool shown);

    WCHAR m_MapName[kFieldMapNameChars];
    std::vector<FieldMapEventRecord> m_Events;
    std::vector<FieldMapEventRecord> m_FallbackEvents;
    std::set<FieldMapPlaceState, SFieldMapPlaceStateLess> m_PlaceStates;
};

// The record inside the live private save data.
CFieldMapSaveData* GetCurrentFieldMapSaveData();
