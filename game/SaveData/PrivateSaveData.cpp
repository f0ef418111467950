/*
 * Holds the state of the game in play and turns it into save files and back. A local save nests
 * three chunks, "LSD_" around "LSPS" around "LSP1"; each level lets the inner one read and then
 * checks that it ended inside its own data. Private-data files hold the "LSP1" level alone, and
 * the global results are a separate fixed record with its own CRC. Characters, items and party are
 * not members here: writing takes them from the game's globals and a full read replaces those
 * globals. Create must come before the private data is used.
 */
#include "game/SaveData/PrivateSaveData.h"

#include <algorithm>
#include <cstring>

#include "common/main.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/utilitys/Utility.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "game/GameUtil.h"
#include "game/SaveData/StandInBlock.h"
#include "game/datachar/GameData.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

// The accessors further down return pointers into this object, so those addresses stay the same
// for the whole run, while the contents need Create first.
CLocalSaveData g_LiveSaveData;
CLocalSavePrivateData g_ChildAdventureBackup;
CLocalSavePrivateData g_RestorePointBuffer;
CGlobalSaveData g_GlobalSaveData;

namespace {

// The tags are part of the file format: the readers compare them before taking any data, so
// changing one makes existing saves unreadable.
constexpr DWORD kPrivateTag = MakeFourCC('L', 'S', 'P', '1');
constexpr DWORD kCommonStatusTag = MakeFourCC('G', 'C', 'M', 'D');
constexpr DWORD kLocalSaveTag = MakeFourCC('L', 'S', 'D', '_');
constexpr DWORD kSetTag = MakeFourCC('L', 'S', 'P', 'S');
// Plain bytes instead of a DWORD, because the global record is not a chunk: Write copies these
// four bytes and Read compares them directly.
constexpr char kGlobalTag[4] = {'P', 'S', 'G', 'D'};

constexpr WCHAR kNewGameScenario[] = u"main2";

// The INT64 parameter keeps a negative INT32 negative, so it ends at 0 instead of turning into a
// huge unsigned count.
DWORD Clamp(INT64 value, DWORD max) {
    return static_cast<DWORD>(std::clamp<INT64>(value, 0, max));
}

// The sum is formed in 64 bits, so it can neither wrap below 0 nor overflow. With max 99, value 95
// and step 10 give 105, stored as 99; value 5 and step -10 give -5, stored as 0.
DWORD AddClamped(DWORD value, INT32 step, DWORD max) {
    const INT64 limited = std::clamp<INT64>(step, -static_cast<INT64>(max), max);
    return Clamp(static_cast<INT64>(value) + limited, max);
}

// Logs at the caller's location and hands the error back. An error that passes up through several
// methods is logged at each level that returns it through here, so the log traces its way.
HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// Both surfaces must exist already; this copies pixels only and creates nothing.
HRESULT CopyThumbnailPixels(CSSurface* target, CSSurface* source) {
    if (target->GetSurface() == nullptr || source->GetSurface() == nullptr) {
        return Fail(SRCLOC, HR_MISSING_OBJECT);
    }
    const HRESULT hr = CopySurfaceRect(target->GetSurface(), 0, 0, source->GetSurface(), nullptr);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

} // namespace

// ---- common status ----

void CGameCommonStatusSaveData::Clear() {
    reviveStock = 0;
    starCountA = 0;
    starCountB = 0;
}

void CGameCommonStatusSaveData::SetReviveStock(INT32 value) {
    reviveStock = Clamp(value, kReviveMax);
}

void CGameCommonStatusSaveData::AddReviveStock(INT32 step) {
    reviveStock = AddClamped(reviveStock, step, kReviveMax);
}

void CGameCommonStatusSaveData::SetStarCountA(INT32 value) {
    starCountA = Clamp(value, kStarMax);
}

void CGameCommonStatusSaveData::AddStarCountA(INT32 step) {
    starCountA = AddClamped(starCountA, step, kStarMax);
}

void CGameCommonStatusSaveData::SetStarCountB(INT32 value) {
    starCountB = Clamp(value, kStarMax);
}

void CGameCommonStatusSaveData::AddStarCountB(INT32 step) {
    starCountB = AddClamped(starCountB, step, kStarMax);
}

HRESULT CGameCommonStatusSaveData::CopyFrom(const CGameCommonStatusSaveData* other) {
    if (other == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    reviveStock = other->reviveStock;
    starCountA = other->starCountA;
    starCountB = other->starCountB;
    return S_OK;
}

// Writes one chunk with three little-endian counts and their CRC. The offsets 0, 4 and 8 have to
// match those in Read.
HRESULT CGameCommonStatusSaveData::Write(IRWFile* file) const {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kCommonStatusTag, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    BYTE body[kBodySize];
    le::Store32(body, reviveStock);
    le::Store32(body + 4, starCountA);
    le::Store32(body + 8, starCountB);
    // The CRC covers the 12 data bytes only and is stored right behind them, in the byte order
    // that makes a CRC run over data and checksum together end at 0. Read relies on that.
    WORD crc = GetCrc16Init();
    CalcCrc16(body, 12, &crc);
    body[12] = crc16::StoredHigh(crc);
    body[13] = crc16::StoredLow(crc);
    hr = EndChunk(&chunk, file->Write(body, kBodySize));
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Reads into a local buffer and assigns the counts only after tag, version and CRC have passed, so
// a failed read leaves the former values in place.
HRESULT CGameCommonStatusSaveData::Read(IRFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    DWORD tag = 0;
    DWORD version = 0;
    DWORD size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &size);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (tag != kCommonStatusTag) {
        return Fail(SRCLOC, HR_RECORD_CHECK);
    }
    if (version != 0) {
        return Fail(SRCLOC, HR_SAVE_VERSION);
    }
    BYTE body[kBodySize];
    WORD crc = GetCrc16Init();
    hr = file->ReadCrc(body, kBodySize, &crc);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // The stored checksum was run through the CRC as well, so an intact body gives 0 and no
    // separate comparison is needed.
    if (crc != 0) {
        return Fail(SRCLOC, HR_CHUNK_CRC);
    }
    reviveStock = le::Load32(body);
    starCountA = le::Load32(body + 4);
    starCountB = le::Load32(body + 8);
    return S_OK;
}

// ---- private data ----

CLocalSavePrivateData::~CLocalSavePrivateData() {
    Release();
}

// Builds the parts that need setting up and ends in Reset, so a successful call leaves an empty
// game state. Releasing first makes it usable on an object that was created before.
HRESULT CLocalSavePrivateData::Create() {
    Release();
    sceneParams.Init();
    HRESULT hr = localVariables.Create(LOCAL_VARIABLE_COUNT, &g_LocalVariableNames);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    paramStack.clear();
    hr = soundSnapshot.Init(nullptr, false);
    if (SUCCEEDED(hr)) {
        hr = soundStack.Init(nullptr);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    hr = textInfo[0].SetSpeakerName(u"Normal");
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // The member table holds addresses of this object's own members, so it is valid only for this
    // object at this place; it must not be copied to another instance. CopyFrom leaves it alone
    // for that reason.
    memberTable.sceneParams = &sceneParams;
    hr = textHistory.SetCapacity(kTextHistoryCapacity);
    if (SUCCEEDED(hr)) {
        hr = textHistory.SetLimit(kTextHistoryPieceLimit);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    memberTable.textInfo = &textInfo[0];
    memberTable.localVariables = &localVariables;
    memberTable.textHistory = &textHistory;
    commonStatus.Clear();
    return Reset();
}

// Empties the contents but keeps what Create set up, including the member table, so the object can
// be used again at once. The global characters, items and party are not touched. The first failure
// returns early, with the parts after it not yet reset.
HRESULT CLocalSavePrivateData::Reset() {
    headerCopy = SPrivateHeaderCopy();
    sceneParams.Reset();
    HRESULT hr = textInfo[0].Reset();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    localVariables.ZeroAll();
    paramStack.clear();
    textHistory.Clear();
    hr = objectSnapshot.ClearSnapshot();
    if (SUCCEEDED(hr)) {
        hr = soundSnapshot.ClearSnapshot();
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    soundStack.Clear();
    advRecord.Reset();
    fieldMap.Clear();
    commonStatus.Clear();
    hr = dungeon.Reset();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    weaponMaking.Clear();
    return S_OK;
}

// Also called by Create and the destructor, so it has to cope with an object that was never
// created. Afterwards the member table no longer points at the members, until Create fills it
// again.
void CLocalSavePrivateData::Release() {
    sceneParams.ClearThreads();
    localVariables.Release();
    objectSnapshot.Release();
    soundSnapshot.Release();
    soundStack.Release();
    paramStack.clear();
    textHistory.Clear();
    commonStatus.Clear();
    weaponMaking.Clear();
    memberTable = SLocalSavePrivateMembers();
}

// Copies part by part and stops at the first failure, which leaves this object a mix of old and
// new state. Dungeon and weapon making are not included; CopyDungeonAndWeaponsFrom carries those.
HRESULT CLocalSavePrivateData::CopyFrom(CLocalSavePrivateData* other) {
    if (other == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // Copying onto itself has to end here, because ClearThreads below would empty the very threads
    // that are to be copied.
    if (other == this) {
        return S_OK;
    }
    headerCopy = other->headerCopy;
    sceneParams.ClearThreads();
    HRESULT hr = sceneParams.CopyFrom(other->sceneParams);
    if (SUCCEEDED(hr)) {
        hr = textInfo[0].CopyFrom(&other->textInfo[0]);
    }
    if (SUCCEEDED(hr)) {
        hr = localVariables.CopyFrom(&other->localVariables);
    }
    if (SUCCEEDED(hr)) {
        hr = CParamAccess3::CopyParamStackChecked(&paramStack, &other->paramStack);
    }
    if (SUCCEEDED(hr)) {
        hr = textHistory.CopyFrom(&other->textHistory);
    }
    if (SUCCEEDED(hr)) {
        hr = objectSnapshot.CopyStateFrom(&other->objectSnapshot);
    }
    if (SUCCEEDED(hr)) {
        hr = soundSnapshot.CopyStateFrom(&other->soundSnapshot, nullptr, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = soundStack.CopyFrom(&other->soundStack);
    }
    if (SUCCEEDED(hr)) {
        hr = advRecord.CopyFrom(&other->advRecord);
    }
    if (SUCCEEDED(hr)) {
        hr = fieldMap.CopyFrom(&other->fieldMap);
    }
    if (SUCCEEDED(hr)) {
        hr = commonStatus.CopyFrom(&other->commonStatus);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Completes CopyFrom with the two parts it leaves out. The dungeon's state, adventure record and
// scene parameters are copied one by one, then the weapon list is rebuilt entry by entry.
HRESULT CLocalSavePrivateData::CopyDungeonAndWeaponsFrom(CLocalSavePrivateData* other) {
    if (other == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // Without this test a self-copy would clear the weapon list first and then find nothing left
    // to put back.
    if (other == this) {
        return S_OK;
    }
    dungeon.state = other->dungeon.state;
    HRESULT hr = dungeon.advRecord.CopyFrom(&other->dungeon.advRecord);
    if (SUCCEEDED(hr)) {
        dungeon.sceneParams.ClearThreads();
        hr = dungeon.sceneParams.CopyFrom(other->dungeon.sceneParams);
    }
    // The old list goes even when the dungeon copy failed; the loop then does not run, so the list
    // stays empty and the error is returned.
    weaponMaking.Clear();
    for (DWORD i = 0; SUCCEEDED(hr) && i < other->weaponMaking.GetCount(); ++i) {
        hr = weaponMaking.Put(other->weaponMaking.GetAt(i), nullptr);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// The blocks carry no index, so their order is the format: ReadCommonPart and ReadPartyAndDungeon
// must take them in exactly this order. The party part comes from the globals, so writing a backup
// object still stores the characters and party in play at that moment.
HRESULT CLocalSavePrivateData::Write(IRWFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kPrivateTag, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Some blocks are written through the file object and others through its handle, in turns, so
    // both must work on one shared file position.
    const HANDLE handle = file->GetHandle();
    hr = sceneParams.Write(file);
    if (SUCCEEDED(hr)) {
        hr = textInfo[0].Save(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = localVariables.Save(handle, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = CParamAccess3::Write(handle, &paramStack);
    }
    if (SUCCEEDED(hr)) {
        hr = textHistory.Write(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = objectSnapshot.Save(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = soundSnapshot.Save(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = soundStack.Save(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = advRecord.Write(file);
    }
    if (SUCCEEDED(hr)) {
        hr = fieldMap.Write(file);
    }
    if (SUCCEEDED(hr)) {
        hr = commonStatus.Write(file);
    }
    // The party part: the game's global characters, items and party.
    if (SUCCEEDED(hr)) {
        hr = SaveCharactersAndItems(file);
    }
    if (SUCCEEDED(hr)) {
        hr = g_StdPartyInfo.Save(file);
    }
    if (SUCCEEDED(hr)) {
        hr = dungeon.Save(file);
    }
    if (SUCCEEDED(hr)) {
        hr = weaponMaking.Save(file);
    }
    // Reached after a failed block too: EndChunk receives the result so far and returns the one to
    // report.
    hr = EndChunk(&chunk, hr);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// With commonPartOnly the read ends after the common status: the global characters, items and
// party as well as this object's dungeon and weapon making keep their values. A full read replaces
// them all. Data is read straight into the members, so a failure midway leaves them partly
// replaced.
HRESULT CLocalSavePrivateData::Read(IRFile* file, bool commonPartOnly) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    UINT64 end = 0;
    HRESULT hr = ReadChunkStart(file, kPrivateTag, 0, &end);
    if (SUCCEEDED(hr)) {
        hr = ReadCommonPart(file, end);
    }
    if (SUCCEEDED(hr) && !commonPartOnly) {
        hr = ReadPartyAndDungeon(file, end);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Each block is read by its owner; none may end past the "LSP1" data.
HRESULT CLocalSavePrivateData::ReadCommonPart(IRFile* file, UINT64 end) {
    const HANDLE handle = file->GetHandle();
    HRESULT hr = sceneParams.Read(file);
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = textInfo[0].Load(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = localVariables.Load(handle, nullptr, true);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        // Reading starts from an empty stack, so no parameters of the former state can remain
        // among the loaded ones.
        paramStack.clear();
        hr = CParamAccess3::Read(handle, &paramStack);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = textHistory.Read(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = objectSnapshot.Load(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = soundSnapshot.Load(handle, nullptr, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = soundStack.Load(handle);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = advRecord.Read(file);
    }
    if (SUCCEEDED(hr)) {
        hr = fieldMap.Read(file);
    }
    if (SUCCEEDED(hr)) {
        hr = commonStatus.Read(file);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    return hr;
}

// The characters, items and party go straight into the game's globals, not into this object.
// Loading into a spare object therefore still changes the game in play, unless the caller asked
// for the common part only.
HRESULT CLocalSavePrivateData::ReadPartyAndDungeon(IRFile* file, UINT64 end) {
    HRESULT hr = RestoreCharactersAndItems(file);
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = g_StdPartyInfo.Load(file);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = dungeon.Load(file);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    if (SUCCEEDED(hr)) {
        hr = weaponMaking.Load(file);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    return hr;
}

// ---- private data set ----

CLocalSavePrivateDataSet::~CLocalSavePrivateDataSet() {
    Release();
}

// The two public pointers are cleared along with the members they point to, so they do not lead to
// released data.
void CLocalSavePrivateDataSet::Release() {
    m_Thumbnail.Release();
    m_PrivateData.Release();
    thumbnailSurface = nullptr;
    privateData = nullptr;
}

// The pointers address this object's own members, which ties them to this instance. The thumbnail
// surface is made first; if that fails, the private data is not created.
HRESULT CLocalSavePrivateDataSet::Create() {
    Release();
    thumbnailSurface = &m_Thumbnail;
    privateData = &m_PrivateData;
    HRESULT hr = CreateThumbnailSurface(&m_Thumbnail);
    if (SUCCEEDED(hr)) {
        hr = m_PrivateData.Create();
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Accepts only a set of this same class, since the copy reaches into its members. The thumbnail
// goes first, so if either set has no surface the call fails before any private data has changed.
HRESULT CLocalSavePrivateDataSet::CopyFrom(ILocalSavePrivateDataSet* other) {
    if (other == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    auto* set = dynamic_cast<CLocalSavePrivateDataSet*>(other);
    if (set == nullptr) {
        return Fail(SRCLOC, HR_BAD_WORK_TYPE);
    }
    if (set == this) {
        return S_OK;
    }
    HRESULT hr = CopyThumbnailPixels(&m_Thumbnail, &set->m_Thumbnail);
    if (SUCCEEDED(hr)) {
        hr = m_PrivateData.CopyFrom(&set->m_PrivateData);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// A set without a surface skips the thumbnail and still resets its private data, so this also
// works before Create.
HRESULT CLocalSavePrivateDataSet::Reset() {
    if (m_Thumbnail.GetSurface() != nullptr) {
        const HRESULT hr = m_Thumbnail.FillColor(0, 0);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    return m_PrivateData.Reset();
}

// Always asks for the full private data, so loading a set also replaces the global characters,
// items and party.
HRESULT CLocalSavePrivateDataSet::Read(IRFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    UINT64 end = 0;
    HRESULT hr = ReadChunkStart(file, kSetTag, 0, &end);
    if (SUCCEEDED(hr)) {
        hr = m_PrivateData.Read(file, false);
    }
    if (SUCCEEDED(hr)) {
        // A set not created has no thumbnail to fill: the block is only passed over.
        hr = ReadThumbnailBlock(file->GetHandle(),
                                m_Thumbnail.GetSurface() != nullptr ? &m_Thumbnail : nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// The thumbnail block follows the private data, the order in which Read expects them.
HRESULT CLocalSavePrivateDataSet::Write(IRWFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kSetTag, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    hr = m_PrivateData.Write(file);
    if (SUCCEEDED(hr)) {
        hr = WriteThumbnailBlock(file->GetNativeHandle(), &m_Thumbnail, THUMBNAIL_WIDTH,
                                 THUMBNAIL_HEIGHT);
    }
    hr = EndChunk(&chunk, hr);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CLocalSavePrivateDataSet::SetThumbnail(CSSurface* thumbnail) {
    if (thumbnail == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    return CopyThumbnailPixels(&m_Thumbnail, thumbnail);
}

// ---- local save data ----

CLocalSaveData::~CLocalSaveData() {
    m_Set.Release();
}

HRESULT CLocalSaveData::Create() {
    const HRESULT hr = m_Set.Create();
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CLocalSaveData::Release() {
    m_Set.Release();
    return S_OK;
}

// Takes over the values that come from the save's header. The private data's own Write and Read do
// not handle headerCopy, so after a load it holds the header's values only once this has been
// called.
HRESULT CLocalSaveData::SetSaveInfo(const SLocalSaveHeader* header) {
    if (header == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    SPrivateHeaderCopy& copy = GetPrivateData().headerCopy;
    copy.playTimeMs = header->playTimeMs;
    copy.scenarioValue = header->scenarioValue;
    copy.value16 = header->value16;
    copy.flagBits = header->flagBits;
    copy.value8 = header->value8;
    copy.headerFlags = header->headerFlags;
    return S_OK;
}

HRESULT CLocalSaveData::Reset() {
    return m_Set.Reset();
}

// The cast turns down any other implementation of the interface, since only this class has the set
// that is copied.
HRESULT CLocalSaveData::CopyFrom(ILocalSaveData* other) {
    if (other == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    auto* data = dynamic_cast<CLocalSaveData*>(other);
    if (data == nullptr) {
        return Fail(SRCLOC, HR_BAD_WORK_TYPE);
    }
    return m_Set.CopyFrom(&data->m_Set);
}

// Opens the outermost chunk; the set inside opens the next one. The check at the end catches an
// inner block that ran past the size stated out here.
HRESULT CLocalSaveData::Read(IRFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    UINT64 end = 0;
    HRESULT hr = ReadChunkStart(file, kLocalSaveTag, 0, &end);
    if (SUCCEEDED(hr)) {
        hr = m_Set.Read(file);
    }
    if (SUCCEEDED(hr)) {
        hr = CheckInsideChunk(file, end);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CLocalSaveData::Write(IRWFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kLocalSaveTag, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    hr = EndChunk(&chunk, m_Set.Write(file));
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Points the live data at the start of the first scenario and drops what belongs to a running
// scene: text, parameters, object and sound snapshots and the sound stack. Local variables, text
// history, common status, dungeon and weapon making keep their values; clearing those is the work
// of Reset.
HRESULT CLocalSaveData::SetupNewGame() {
    CLocalSavePrivateData& data = GetPrivateData();
    HRESULT hr = data.sceneParams.SetScenarioName(kNewGameScenario);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    data.sceneParams.SetCodeOffset(0);
    data.sceneParams.SetArgumentFlag(0);
    hr = data.textInfo[0].Reset();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    data.paramStack.clear();
    hr = data.objectSnapshot.ClearSnapshot();
    if (SUCCEEDED(hr)) {
        hr = data.soundSnapshot.ClearSnapshot();
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    data.soundStack.Clear();
    return S_OK;
}

// ---- global save data ----

namespace {

// Valid numbers run from 0 to kResultWords * 32 - 1. Anything above is logged, reads as not set
// and is ignored when setting, so no access goes beyond the arrays.
bool ResultBitInRange(DWORD n) {
    if (n >= CGlobalSaveData::kResultWords * 32) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

} // namespace

bool CGlobalSaveData::TestResultFlag(DWORD n) const {
    // The upper bits of n choose the word and the lower five the bit: n = 37 gives word 1 and bit
    // 5. The range test stands first so that && skips the array access for a bad number.
    return ResultBitInRange(n) && (unlockedResults[n >> 5] & (1u << (n & 31))) != 0;
}

void CGlobalSaveData::SetResultFlag(DWORD n) {
    if (ResultBitInRange(n)) {
        unlockedResults[n >> 5] |= 1u << (n & 31);
    }
}

bool CGlobalSaveData::TestResultSeenFlag(DWORD n) const {
    return ResultBitInRange(n) && (shownResults[n >> 5] & (1u << (n & 31))) != 0;
}

void CGlobalSaveData::SetResultSeenFlag(DWORD n) {
    if (ResultBitInRange(n)) {
        shownResults[n >> 5] |= 1u << (n & 31);
    }
}

HRESULT CGlobalSaveData::Reset() {
    std::memset(unlockedResults, 0, sizeof(unlockedResults));
    std::memset(shownResults, 0, sizeof(shownResults));
    reservedHalf1 = 0;
    reservedHalf2 = 0;
    std::memset(resultCounters, 0, sizeof(resultCounters));
    return S_OK;
}

// Lays the record out by hand: tag, unlocked words, shown words, two halves, counters, CRC.
// kRecordSize must equal the sum of these, so a change to an array needs the matching size here
// and the same order in Read.
HRESULT CGlobalSaveData::Write(IRWFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    BYTE record[kRecordSize];
    BYTE* at = record;
    std::memcpy(at, kGlobalTag, 4);
    at += 4;
    for (DWORD word : unlockedResults) {
        le::Store32(at, word);
        at += 4;
    }
    for (DWORD word : shownResults) {
        le::Store32(at, word);
        at += 4;
    }
    le::Store16(at, reservedHalf1);
    le::Store16(at + 2, reservedHalf2);
    at += 4;
    for (DWORD counter : resultCounters) {
        le::Store32(at, counter);
        at += 4;
    }
    // By now the cursor stands on the last two bytes, which the CRC leaves out because it is
    // stored there itself.
    WORD crc = GetCrc16Init();
    CalcCrc16(record, kRecordSize - 2, &crc);
    at[0] = crc16::StoredHigh(crc);
    at[1] = crc16::StoredLow(crc);
    const HRESULT hr = file->Write(record, kRecordSize);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// The tag is read and compared before the rest, so a foreign file is turned down after four bytes.
// It still counts toward the CRC, which Write also starts at the tag.
HRESULT CGlobalSaveData::Read(IRFile* file) {
    if (file == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    BYTE record[kRecordSize];
    WORD crc = GetCrc16Init();
    HRESULT hr = file->ReadCrc(record, 4, &crc);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (std::memcmp(record, kGlobalTag, 4) != 0) {
        return Fail(SRCLOC, HR_CHUNK_CRC);
    }
    hr = file->ReadCrc(record + 4, kRecordSize - 4, &crc);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (crc != 0) {
        return Fail(SRCLOC, HR_CHUNK_CRC);
    }
    // Only from here on do the members change; every failure above leaves the former flags and
    // counters as they were.
    const BYTE* at = record + 4;
    for (DWORD& word : unlockedResults) {
        word = le::Load32(at);
        at += 4;
    }
    for (DWORD& word : shownResults) {
        word = le::Load32(at);
        at += 4;
    }
    reservedHalf1 = le::Load16(at);
    reservedHalf2 = le::Load16(at + 2);
    at += 4;
    for (DWORD& counter : resultCounters) {
        counter = le::Load32(at);
        at += 4;
    }
    return S_OK;
}

// ---- the live state and the private-data files ----

CLocalSavePrivateData* GetLivePrivateData() {
    // The address of a part of the static live object, not a copy: what callers change through it
    // is what the next save writes.
    return &g_LiveSaveData.GetPrivateData();
}

// The weapon making belongs to the game in play, so it lives in the live save data.
CWeaponMakeDataList* GetWeaponMakeDataList() {
    return &GetLivePrivateData()->weaponMaking;
}

CFieldMapSaveData* GetCurrentFieldMapSaveData() {
    return &GetLivePrivateData()->fieldMap;
}

CGameCommonStatusSaveData* GetGameCommonStatus() {
    return &GetLivePrivateData()->commonStatus;
}

// Reads straight into data without a buffer between, so after a failure its contents may be partly
// replaced and should not be played on. A full read also replaces the global party.
HRESULT LoadPrivateDataFile(DWORD index, CLocalSavePrivateData* data, bool commonPartOnly) {
    if (data == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    WCHAR path[MAX_PATH];
    if (!GetGameServices().MakeLocalSaveFileName(path, index)) {
        return Fail(SRCLOC, E_FAIL);
    }
    CRWFile file;
    HRESULT hr = file.Open(path, true, false, false);
    if (SUCCEEDED(hr)) {
        hr = data->Read(&file, commonPartOnly);
    }
    file.Close();
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

namespace {

// Every running part first puts its state into the live state; adjust then changes the data
// before it is written.
template <typename Adjust>
HRESULT WritePrivateDataFile(DWORD index, CLocalSavePrivateData* data, Adjust adjust) {
    if (data == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // Slot 0 is refused before anything else happens: no file is touched and the running parts are
    // not asked to store their state.
    if (index == 0) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, g_GameTitle,
                      u"ローカルセーブはインデックスゼロに出力できません。");
        return E_INVALIDARG;
    }
    WCHAR path[MAX_PATH];
    if (!GetGameServices().MakeLocalSaveFileName(path, index)) {
        return Fail(SRCLOC, E_FAIL);
    }
    // Has to come before adjust, since the running parts write into the live state here and would
    // overwrite a change made earlier.
    HRESULT hr = GetGameServices().NotifySavePrepare();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    adjust();
    // A write that stops midway keeps the previous file: a cut restore point would be packed
    // into every later slot save.
    hr = WriteSaveFile(path, [data](HANDLE handle) {
        CRWFile file;
        HRESULT result = file.AttachHandle(handle);
        if (SUCCEEDED(result)) {
            result = data->Write(&file);
        }
        return result;
    });
    // A file that cannot be written is reported as such, not as one that cannot be read.
    return FAILED(hr) ? Fail(SRCLOC, AsWriteFailure(hr)) : S_OK;
}

// A restore point taken during ordinary play resumes as a repair. The start kind is the one the
// running adventure has just put into the live state.
HRESULT SaveRestorePoint(DWORD index) {
    CAdvSaveData& record = GetLivePrivateData()->advRecord;
    // Set at once because adjust does not run when the write fails early, for instance on the file
    // name; the assignment at the end then still has a proper value to put back.
    BYTE kept = record.startKind;
    const HRESULT hr = WritePrivateDataFile(index, GetLivePrivateData(), [&record, &kept] {
        // Taken again here, after the running adventure has stored its start kind; the value from
        // before the call may be out of date.
        kept = record.startKind;
        if (kept == AdvStartResume) {
            record.startKind = AdvStartRepair;
        }
    });
    // The change is meant for the file alone. If the adventure stored AdvStartResume, the file
    // gets AdvStartRepair and the live record goes back to AdvStartResume, whether or not the
    // write succeeded.
    record.startKind = kept;
    return hr;
}

} // namespace

// Writes the data with its start kind unchanged. Passing an object other than the live one still
// stores the party in play, because Write takes that from the globals.
HRESULT SavePrivateDataFile(DWORD index, CLocalSavePrivateData* data) {
    return WritePrivateDataFile(index, data, [] {});
}

// This and the two functions below differ only in the slot number, so each restore point has its
// own file and does not replace the others.
HRESULT SavePrivateDataSlot123() {
    return SaveRestorePoint(PRIVATE_DATA_RESTORE_123);
}

HRESULT SavePrivateDataSlot124() {
    return SaveRestorePoint(PRIVATE_DATA_RESTORE_124);
}

HRESULT SavePrivateDataSlot125() {
    return SaveRestorePoint(PRIVATE_DATA_RESTORE_125);
}
