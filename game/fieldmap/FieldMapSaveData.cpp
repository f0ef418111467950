/*
 * Holds the field map's saved state in memory and turns it into one tagged chunk and back. The
 * chunk is a header block followed by one block for each event, fallback event and place state,
 * and every block carries its own magic and CRC. Write and Read must pass through blocks and
 * fields in the same order, because nothing in the stream names a field; three counts in the
 * header tell Read how many blocks follow. Read hands its records to the same Add and Set methods
 * the game uses, so a stored record must meet the same conditions as a new one.
 */
#include "game/fieldmap/FieldMapSaveData.h"

#include <algorithm>
#include <cstring>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/SaveData/StandInBlock.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"

namespace {

constexpr DWORD kChunkTag = MakeFourCC('F', 'M', 'P', 'C');
constexpr char kHeaderMagic[4] = {'F', 'M', 'P', 's'};
constexpr char kEventMagic[4] = {'F', 'M', 'P', 'e'};
constexpr char kPlaceMagic[4] = {'F', 'M', 'P', 'p'};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// The scan stops at cap, so an array without a terminator gives a view of the full cap units.
// SetPlaceState relies on this to notice a name that fills all 32 units.
std::u16string_view TextOf(const WCHAR* text, size_t cap) {
    size_t n = 0;
    while (n < cap && text[n] != 0) {
        ++n;
    }
    return {text, n};
}

// One block: magic, fields little-endian, CRC high byte first.
class CBlockWriter {
public:
    explicit CBlockWriter(const char (&magic)[4]) { m_Bytes.assign(magic, magic + 4); }
    void U8(BYTE value) { m_Bytes.push_back(value); }
    void U32(DWORD value) {
        BYTE b[4];
        le::Store32(b, value);
        m_Bytes.insert(m_Bytes.end(), b, b + 4);
    }
    void I32(INT32 value) { U32(static_cast<DWORD>(value)); }
    // Writes all N units, including those behind the terminator, so a block's size does not depend
    // on how long its texts are.
    template <size_t N> void Text(const WCHAR (&text)[N]) {
        for (WCHAR unit : text) {
            BYTE b[2];
            le::Store16(b, static_cast<WORD>(unit));
            m_Bytes.insert(m_Bytes.end(), b, b + 2);
        }
    }
    // Appends the CRC to the buffer it was computed from, so a writer is good for one call, made
    // after the last field.
    HRESULT WriteTo(IRWFile* file) {
        WORD crc = GetCrc16Init();
        CalcCrc16(m_Bytes.data(), static_cast<DWORD>(m_Bytes.size()), &crc);
        m_Bytes.push_back(crc16::StoredHigh(crc));
        m_Bytes.push_back(crc16::StoredLow(crc));
        return file->Write(m_Bytes.data(), static_cast<DWORD>(m_Bytes.size()));
    }

private:
    std::vector<BYTE> m_Bytes;
};

// The getters do not test m_At against the buffer. ReadFrom must have succeeded first, and the
// fields taken must fit the size given to it: for a place 4 + 64 + 1 + 1 + 2 = 72 bytes, magic and
// CRC included.
class CBlockReader {
public:
    // The block's bytes with its magic and CRC checked (0x80040205 otherwise).
    HRESULT ReadFrom(IRFile* file, const char (&magic)[4], DWORD size) {
        m_Bytes.assign(size, 0);
        HRESULT hr = file->Read(m_Bytes.data(), size);
        if (FAILED(hr)) {
            return hr;
        }
        // The sum runs over the whole block with the stored CRC at its end. An intact block then
        // leaves 0, which works only with the byte order WriteTo uses for the two CRC bytes.
        WORD crc = GetCrc16Init();
        CalcCrc16(m_Bytes.data(), size, &crc);
        if (crc != 0 || std::memcmp(m_Bytes.data(), magic, 4) != 0) {
            return HR_FIELD_MAP_BLOCK;
        }
        m_At = 4;
        return S_OK;
    }
    void U8(BYTE& value) { value = m_Bytes[m_At++]; }
    void U32(DWORD& value) {
        value = le::Load32(&m_Bytes[m_At]);
        m_At += 4;
    }
    void I32(INT32& value) {
        DWORD v = 0;
        U32(v);
        value = static_cast<INT32>(v);
    }
    template <size_t N> void Text(WCHAR (&text)[N]) {
        for (WCHAR& unit : text) {
            unit = static_cast<WCHAR>(le::Load16(&m_Bytes[m_At]));
            m_At += 2;
        }
        // Terminates the text even when the saved units fill the whole array, so every later
        // string function finds an end; a text of 32 units loses its last one.
        text[N - 1] = 0;
    }

private:
    std::vector<BYTE> m_Bytes;
    size_t m_At = 0;
};

// Serves both directions: Write passes a const record and a CBlockWriter, Read a mutable record
// and a CBlockReader, so the field order cannot drift apart. The fields add up to 4 + 4 + 36 + 64
// + 256 + 256 = 620 bytes, and magic and CRC make that 626.
template <class Record, class Visitor> void VisitEvent(Record& r, Visitor& v) {
    v.U32(r.id);
    v.U32(r.value);
    v.Text(r.heading);
    v.Text(r.place);
    v.Text(r.scenarioFile);
    v.Text(r.scenarioLabel);
}

template <class Record, class Visitor> void VisitPlace(Record& r, Visitor& v) {
    v.Text(r.name);
    v.U8(r.shown);
    v.U8(r.autoSave);
}

} // namespace

HRESULT CopyFieldMapText(WCHAR* dst, size_t cap, std::u16string_view src) {
    mirabu::WStrCopy(dst, cap, src);
    // A source as long as the buffer already counts as too long, since the terminator needs a
    // unit: with cap 32, 31 characters fit and 32 do not.
    return src.size() >= cap ? HR_INSUFFICIENT_BUFFER : S_OK;
}

// Compares names only, so the set keeps at most one entry per name and a search key needs nothing
// but its name filled in.
bool SFieldMapPlaceStateLess::operator()(const FieldMapPlaceState& a,
                                         const FieldMapPlaceState& b) const {
    return mirabu::WStrCompare(a.name, b.name) < 0;
}

// ClearMapState covers the part that belongs to one map. The values set here are those it leaves
// alone, so they survive when only the map is cleared.
void CFieldMapSaveData::Reset() {
    ClearMapState();
    dateMode = 1;
    day = 1;
    timeOfDay = 0;
    scriptValue1 = 0;
    scriptValue2 = 0;
    scriptValue3 = -1;
    std::memset(dateLineName, 0, sizeof(dateLineName));
    menuFlag = 0;
}

void CFieldMapSaveData::ClearMapState() {
    std::memset(m_MapName, 0, sizeof(m_MapName));
    m_Events.clear();
    m_FallbackEvents.clear();
    m_PlaceStates.clear();
    cameraIndex = -1;
    lightIndex = -1;
    fogIndex = -1;
    bloomIndex = -1;
}

// Copying is deleted for the class, so this lists the members by hand. A new member has to be
// added here as well as in Reset, Write and Read.
HRESULT CFieldMapSaveData::CopyFrom(const CFieldMapSaveData* source) {
    if (source == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    if (source == this) {
        return S_OK;
    }
    std::memcpy(m_MapName, source->m_MapName, sizeof(m_MapName));
    m_Events = source->m_Events;
    m_FallbackEvents = source->m_FallbackEvents;
    m_PlaceStates = source->m_PlaceStates;
    cameraIndex = source->cameraIndex;
    lightIndex = source->lightIndex;
    fogIndex = source->fogIndex;
    bloomIndex = source->bloomIndex;
    dateMode = source->dateMode;
    day = source->day;
    timeOfDay = source->timeOfDay;
    scriptValue1 = source->scriptValue1;
    scriptValue2 = source->scriptValue2;
    scriptValue3 = source->scriptValue3;
    std::memcpy(dateLineName, source->dateLineName, sizeof(dateLineName));
    menuFlag = source->menuFlag;
    return S_OK;
}

HRESULT CFieldMapSaveData::SetMapName(const WCHAR* name) {
    if (name == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // When the name is too long the error comes back with the cut text already stored in
    // m_MapName.
    const HRESULT hr = CopyFieldMapText(m_MapName, name);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// The pointer leads into the vector, so adding, removing or clearing events ends its validity. The
// map task keeps such pointers while it runs.
FieldMapEventRecord* CFieldMapSaveData::GetEvent(DWORD index) {
    return index < m_Events.size() ? &m_Events[index] : nullptr;
}

FieldMapEventRecord* CFieldMapSaveData::GetFallbackEvent(DWORD index) {
    return index < m_FallbackEvents.size() ? &m_FallbackEvents[index] : nullptr;
}

HRESULT CFieldMapSaveData::AddEvent(const FieldMapEventRecord* record) {
    if (record == nullptr || record->place[0] == 0) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // Nothing looks for duplicates here: the same record added twice is counted and shown twice,
    // unlike a fallback event, which exists once per place.
    m_Events.push_back(*record);
    return S_OK;
}

HRESULT CFieldMapSaveData::AddFallbackEvent(const FieldMapEventRecord* record) {
    if (record == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    const std::u16string_view place = TextOf(record->place, kFieldMapNameChars);
    // A match is overwritten in place, so the entry keeps its position in the list. An empty place
    // name is accepted here, while AddEvent refuses it.
    for (FieldMapEventRecord& existing : m_FallbackEvents) {
        if (mirabu::NamesEqualNoCase(TextOf(existing.place, kFieldMapNameChars), place)) {
            existing = *record;
            return S_OK;
        }
    }
    m_FallbackEvents.push_back(*record);
    return S_OK;
}

DWORD CFieldMapSaveData::CountEventsById(DWORD id) const {
    return static_cast<DWORD>(std::count_if(m_Events.begin(), m_Events.end(),
                                            [id](const auto& e) { return e.id == id; }));
}

DWORD CFieldMapSaveData::CountEventsAtPlace(const WCHAR* place) const {
    if (place == nullptr) {
        return 0;
    }
    return static_cast<DWORD>(
        std::count_if(m_Events.begin(), m_Events.end(),
                      [place](const auto& e) { return mirabu::WStrCompare(e.place, place) == 0; }));
}

void CFieldMapSaveData::RemoveEventsById(DWORD id) {
    std::erase_if(m_Events, [id](const auto& e) { return e.id == id; });
}

void CFieldMapSaveData::RemoveEventsAtPlace(const WCHAR* place) {
    if (place == nullptr) {
        return;
    }
    std::erase_if(m_Events,
                  [place](const auto& e) { return mirabu::WStrCompare(e.place, place) == 0; });
}

const FieldMapPlaceState* CFieldMapSaveData::FindPlaceState(const WCHAR* place) const {
    if (place == nullptr) {
        return nullptr;
    }
    // The set is searched with a whole entry of which only the name counts. A name of 32 or more
    // characters cannot be stored, so it is reported as having no entry, without a log line.
    FieldMapPlaceState key{};
    if (FAILED(CopyFieldMapText(key.name, place))) {
        return nullptr;
    }
    const auto it = m_PlaceStates.find(key);
    return it == m_PlaceStates.end() ? nullptr : &*it;
}

BYTE CFieldMapSaveData::IsPlaceShown(const WCHAR* place) const {
    const FieldMapPlaceState* state = FindPlaceState(place);
    return state == nullptr ? 1 : state->shown;
}

BYTE CFieldMapSaveData::IsPlaceAutoSave(const WCHAR* place) const {
    const FieldMapPlaceState* state = FindPlaceState(place);
    return state == nullptr ? 1 : state->autoSave;
}

// Elements of a std::set are const, so changing a switch means taking the entry out and inserting
// an altered copy. The switch not addressed keeps its value, or starts at 1: SetPlaceShown with 0
// on a new place stores shown 0 and autoSave 1.
HRESULT CFieldMapSaveData::SetPlaceSwitch(const WCHAR* place, BYTE value, bool shown) {
    if (place == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    FieldMapPlaceState state{};
    const HRESULT hr = CopyFieldMapText(state.name, place);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    state.shown = 1;
    state.autoSave = 1;
    if (const FieldMapPlaceState* existing = FindPlaceState(place)) {
        // The copy must be made before the erase, which destroys the entry that existing points
        // to.
        state = *existing;
        m_PlaceStates.erase(*existing);
    }
    (shown ? state.shown : state.autoSave) = value;
    m_PlaceStates.insert(state);
    return S_OK;
}

HRESULT CFieldMapSaveData::SetPlaceShown(const WCHAR* place, BYTE value) {
    return SetPlaceSwitch(place, value, true);
}

HRESULT CFieldMapSaveData::SetPlaceAutoSave(const WCHAR* place, BYTE value) {
    return SetPlaceSwitch(place, value, false);
}

HRESULT CFieldMapSaveData::SetPlaceState(const FieldMapPlaceState* state) {
    if (state == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    const size_t length = TextOf(state->name, kFieldMapNameChars).size();
    if (length == 0 || length >= kFieldMapNameChars) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // insert leaves an equal key untouched, so without this erase an existing entry would keep its
    // old switches.
    m_PlaceStates.erase(*state);
    m_PlaceStates.insert(*state);
    return S_OK;
}

HRESULT CFieldMapSaveData::Write(IRWFile* file) const {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kChunkTag, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // The header's fields are listed by hand here and again in Read, and both lists must agree
    // with kFieldMapHeaderBlockSize: 4 magic + 64 map name + 16 scene indices + 24 date and script
    // values + 64 date line name + 1 flag + 12 counts + 2 CRC = 187.
    CBlockWriter header(kHeaderMagic);
    header.Text(m_MapName);
    header.I32(cameraIndex);
    header.I32(lightIndex);
    header.I32(fogIndex);
    header.I32(bloomIndex);
    header.U32(dateMode);
    header.I32(day);
    header.I32(timeOfDay);
    header.U32(scriptValue1);
    header.U32(scriptValue2);
    header.I32(scriptValue3);
    header.Text(dateLineName);
    header.U8(menuFlag);
    header.U32(static_cast<DWORD>(m_Events.size()));
    header.U32(static_cast<DWORD>(m_FallbackEvents.size()));
    header.U32(static_cast<DWORD>(m_PlaceStates.size()));
    hr = header.WriteTo(file);
    // After a failed block the loops run on without writing, so the first error is the one kept in
    // hr.
    for (const auto* events : {&m_Events, &m_FallbackEvents}) {
        for (const FieldMapEventRecord& event : *events) {
            if (SUCCEEDED(hr)) {
                CBlockWriter block(kEventMagic);
                VisitEvent(event, block);
                hr = block.WriteTo(file);
            }
        }
    }
    for (const FieldMapPlaceState& state : m_PlaceStates) {
        if (SUCCEEDED(hr)) {
            CBlockWriter block(kPlaceMagic);
            VisitPlace(state, block);
            hr = block.WriteTo(file);
        }
    }
    // Called after a failed block too, and handed that block's result.
    hr = EndChunk(&chunk, hr);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CFieldMapSaveData::Read(IRFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    UINT64 end = 0;
    DWORD size = 0;
    HRESULT hr = ReadChunkStart(file, kChunkTag, 0, &end, &size);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Comes after the chunk start was accepted, so a refused start leaves the present values
    // alone. From here on the lists are empty and the stored records do not mix with old ones.
    Reset();
    if (size < kFieldMapHeaderBlockSize) {
        return Fail(SRCLOC, HR_INVALID_DATA);
    }
    CBlockReader header;
    hr = header.ReadFrom(file, kHeaderMagic, kFieldMapHeaderBlockSize);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    DWORD counts[3] = {};
    header.Text(m_MapName);
    header.I32(cameraIndex);
    header.I32(lightIndex);
    header.I32(fogIndex);
    header.I32(bloomIndex);
    header.U32(dateMode);
    header.I32(day);
    header.I32(timeOfDay);
    header.U32(scriptValue1);
    header.U32(scriptValue2);
    header.I32(scriptValue3);
    header.Text(dateLineName);
    header.U8(menuFlag);
    for (DWORD& count : counts) {
        header.U32(count);
    }
    // The blocks the counts announce must lie inside the chunk.
    const UINT64 needed = kFieldMapHeaderBlockSize +
                          (static_cast<UINT64>(counts[0]) + counts[1]) * kFieldMapEventBlockSize +
                          static_cast<UINT64>(counts[2]) * kFieldMapPlaceBlockSize;
    // The sum is made in 64 bits so that huge counts cannot wrap around and pass. With 2 events, 1
    // fallback event and 3 places it is 187 + 3 * 626 + 3 * 72 = 2281 bytes. A chunk larger than
    // needed is accepted.
    if (needed > size) {
        return Fail(SRCLOC, HR_INVALID_DATA);
    }
    for (DWORD list = 0; list < 2; ++list) {
        for (DWORD i = 0; i < counts[list]; ++i) {
            FieldMapEventRecord event{};
            CBlockReader block;
            hr = block.ReadFrom(file, kEventMagic, kFieldMapEventBlockSize);
            if (FAILED(hr)) {
                return Fail(SRCLOC, hr);
            }
            VisitEvent(event, block);
            // An event with an empty place ends the reading here, since AddEvent refuses it.
            // Fallback events for one place replace each other, so that list can end up shorter
            // than its count.
            hr = list == 0 ? AddEvent(&event) : AddFallbackEvent(&event);
            if (FAILED(hr)) {
                return Fail(SRCLOC, hr);
            }
        }
    }
    for (DWORD i = 0; i < counts[2]; ++i) {
        FieldMapPlaceState state{};
        CBlockReader block;
        hr = block.ReadFrom(file, kPlaceMagic, kFieldMapPlaceBlockSize);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        VisitPlace(state, block);
        hr = SetPlaceState(&state);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    // Goes to the end noted at the chunk's start, so bytes behind the last known block are passed
    // over and the next reader starts at the right position.
    hr = file->Seek64(static_cast<LONGLONG>(end), FILE_BEGIN);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}
