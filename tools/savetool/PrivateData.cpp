/*
 * Identifies a saved record by its first four bytes, lists the chunks and nested records in it and
 * has the game's own readers check it. DumpGameRecord scans the image byte by byte and passes
 * known blocks to DumpGameBlock, which reopens the file at that offset; VerifyGameRecord reads the
 * file from its start. Both first call RegisterVariableNames, which refills the global variable
 * name lists and s_Installed, on which the reading depends. BuildAdvcFile goes the other way and
 * writes an ADVC record from name=value items.
 */
#include "tools/savetool/PrivateData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string_view>

#include "common/Folders.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/VariableFormat.h"
#include "common/utilitys/DataFile.h"
#include "game/AdvPart/AdvSaveData.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/savetool/GameDataList.h"

namespace savetool {

namespace {

// Records without a chunk header that the private data nests.
constexpr const char* kRecordTags[] = {"ATxI", "SVAR", "TREC", "TLIN", "AdvM",
                                       "ASSk", "ADVs", "VIBB", "SHAK", "FCSL",
                                       "SMTH", "AdWO", "LSNP", "CLST", "PSGD"};
// Kinds of file by their first four bytes.
constexpr const char* kFileTags[] = {"LSP1", "ADVC", "GCMD", "AdWO", "PSGD"};

// No file of ours comes near this; a larger one is refused unread.
constexpr ULONGLONG kRecordFileLimit = 64ull << 20;

// Prefix, eight digits and terminator take 11 of the 16 bytes; 31 gives 0x0000001F.
std::string Hex32(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Failure(HRESULT hr) {
    return "damaged: hr=" + Hex32(static_cast<DWORD>(hr)) + " " + GetHResultName(hr);
}

std::string Quoted(const WCHAR* text) {
    return "\"" + mirabu::Utf16ToUtf8(text) + "\"";
}

// Bytes from 0x80 up are refused whether char is signed or not: signed, they are negative and fail
// the lower bound; unsigned, they fail the upper one.
bool Printable(std::string_view tag) {
    for (char c : tag) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// A chunk header at the offset whose CRC checks.
bool IsChunkHeader(const std::string& image, size_t at) {
    // at must not exceed the image's size, or the subtraction wraps; the loop in DumpGameRecord
    // keeps to that. The printable test spares most offsets the CRC.
    if (image.size() - at < SAVE_CHUNK_HEADER_SIZE ||
        !Printable(std::string_view(image).substr(at, 4))) {
        return false;
    }
    WORD crc = GetCrc16Init();
    // The CRC runs over the whole header, its stored CRC included, so an intact header leaves 0.
    CalcCrc16(image.data() + at, SAVE_CHUNK_HEADER_SIZE, &crc);
    return crc == 0;
}

// A file shorter than four bytes yields a shorter tag that matches nothing. An empty result means
// an unknown kind; IsGameRecordFile and VerifyGameRecord test for it.
std::string FileTag(const std::string& image) {
    const std::string tag = image.substr(0, 4);
    for (const char* known : kFileTags) {
        if (tag == known) {
            return tag;
        }
    }
    return "";
}

// Runs the reader over the file from the offset.
HRESULT ReadAt(const std::u16string& path, size_t at, const std::function<HRESULT(IRFile*)>& read) {
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, false, false);
    if (SUCCEEDED(hr)) {
        hr = file.Seek64(static_cast<LONGLONG>(at), FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = read(&file);
    }
    // Reached after a failure as well, so the file is closed whichever step failed; hr keeps the
    // first error.
    file.Close();
    return hr;
}

// The int casts keep BYTE fields from being streamed as characters: a flag of 1 would otherwise
// come out as a control character.
void DumpAdvc(const CAdvSaveData& r, std::ostream& out) {
    out << "  start kind " << int(r.startKind) << ", dungeon " << int(r.dungeonActive)
        << ", field map " << int(r.fieldMapActive) << ", dungeon save " << int(r.dungeonSaveAllowed)
        << "\n";
    out << "  effects: vibrate " << int(r.vibrateActive) << " (" << Hex32(r.vibrateValue)
        << "), shake " << int(r.shakeActive) << " (" << Hex32(r.shakeValue) << "), focus lines "
        << int(r.focusLineActive) << " (" << Hex32(r.focusLineValue) << "), smooth "
        << int(r.smoothActive) << " (" << Hex32(r.smoothValue) << ")\n";
    out << "  3D object " << int(r.wedObjectActive) << " " << Quoted(r.wedObjectName)
        << ", visible " << int(r.wedObjectVisible) << ", sub-animation " << Quoted(r.wedSubAnimName)
        << "\n";
    out << "  after the dungeon " << Quoted(r.dungeonScenario) << " " << Quoted(r.dungeonLabel)
        << " at depth " << r.dungeonCallDepth << "; field map " << Quoted(r.fieldMapScenario) << " "
        << Quoted(r.fieldMapLabel) << "\n";
    out << "  text mode " << int(r.textDisplayMode) << ", tray " << Hex32(r.trayButtonMask)
        << ", reopen menu " << int(r.reopenGameMenu) << "\n";
}

void DumpDungeon(const CDungeonSaveData& d, std::ostream& out) {
    const SDungeonState& s = d.state;
    out << "  floor " << s.floor << ", cell (" << s.x << ", " << s.y << ") facing " << s.direction
        << ", in dungeon " << int(s.inDungeon) << ", script running " << int(s.scriptRunning)
        << "\n";
    out << "  star mode " << s.starMode << ", encounter table " << s.encounterTable
        << ", next encounter " << s.nextEncounterCount << ", steps " << s.stepCounter
        << ", table changes " << s.tableChangeCounter << "\n";
    for (DWORD n = 0; n < kDungeonFloorCount; ++n) {
        const SDungeonFloorRecord& f = s.floors[n];
        std::string broken;
        for (DWORD i = 0; i < kDungeonMapObjects; ++i) {
            // Collects the indexes of the non-zero entries, each with a leading space, so objects
            // 2 and 5 print as "broken [ 2 5 ]".
            broken += f.removedObjects[i] != 0 ? " " + std::to_string(i) : "";
        }
        std::string gathered;
        for (DWORD i = 0; i < kDungeonGatherSlots; ++i) {
            const SDungeonGatherSlot& g = f.gatherSlots[i];
            // A slot is listed as index:kind/counter with an x when exhausted: slot 1 of kind 3
            // with counter 0, exhausted, prints as 1:3/0x. A slot with all three at zero is left
            // out.
            if (g.kind != 0 || g.revivalCounter != 0 || g.exhausted != 0) {
                gathered += " " + std::to_string(i) + ":" + std::to_string(g.kind) + "/" +
                            std::to_string(g.revivalCounter) + (g.exhausted ? "x" : "");
            }
        }
        // A floor with nothing seen, broken or gathered gets no line; a non-zero exploredShare
        // alone does not bring it in.
        if (f.seenCount == 0 && broken.empty() && gathered.empty()) {
            continue;
        }
        out << "  floor record " << n << ": seen " << f.seenCount << ", explored "
            << f.exploredShare << "/1000, broken [" << broken << " ], gathering [" << gathered
            << " ]\n";
    }
}

void DumpFieldMap(CFieldMapSaveData& f, std::ostream& out) {
    out << "  map " << Quoted(f.GetMapName()) << ", camera " << f.cameraIndex << ", light "
        << f.lightIndex << ", fog " << f.fogIndex << ", bloom " << f.bloomIndex << ", menu "
        << int(f.menuFlag) << "\n";
    out << "  date mode " << f.dateMode << ", day " << f.day << ", time " << f.timeOfDay
        << ", name " << Quoted(f.dateLineName) << ", values " << f.scriptValue1 << " "
        << f.scriptValue2 << " " << f.scriptValue3 << "\n";
    // Serves both the regular and the fallback events. The casts show id and value as signed
    // numbers, so 0xFFFFFFFF prints as -1.
    const auto event = [&out](const char* kind, const FieldMapEventRecord& e) {
        out << "  " << kind << " " << static_cast<INT32>(e.id) << "/" << static_cast<INT32>(e.value)
            << " at " << Quoted(e.place) << ": " << Quoted(e.heading) << " -> "
            << Quoted(e.scenarioFile) << " " << Quoted(e.scenarioLabel) << "\n";
    };
    for (DWORD i = 0; i < f.GetEventCount(); ++i) {
        event("event", *f.GetEvent(i));
    }
    for (DWORD i = 0; i < f.GetFallbackEventCount(); ++i) {
        event("fallback", *f.GetFallbackEvent(i));
    }
    for (const FieldMapPlaceState& p : f.GetPlaceStates()) {
        out << "  place " << Quoted(p.name) << ": shown " << int(p.shown) << ", auto-save "
            << int(p.autoSave) << "\n";
    }
}

void DumpWedObject(const SAdvWedObjectSettings& s, std::ostream& out) {
    char text[160];
    // Only the low byte of fadeAlpha is shown: 0x1FF prints as 255.
    std::snprintf(text, sizeof text,
                  "  background %s, camera (%g, %g, %g) to (%g, %g, %g), fov %g, fade %s/%u\n",
                  Hex32(s.bgColor).c_str(), s.camPosition[0], s.camPosition[1], s.camPosition[2],
                  s.camLookAt[0], s.camLookAt[1], s.camLookAt[2], s.camFov,
                  Hex32(s.fadeColor).c_str(), s.fadeAlpha & 0xFF);
    out << text;
}

} // namespace

// Each branch reads into a fresh object and prints only after its reader succeeded, so a refused
// block gives a failure line and no half-read values. A tag without a branch leaves hr at S_OK and
// returns true with nothing printed.
bool DumpGameBlock(const std::u16string& path, const std::string& tag, size_t at,
                   std::ostream& out) {
    HRESULT hr = S_OK;
    if (tag == "ADVC") {
        CAdvSaveData record;
        hr = ReadAt(path, at, [&](IRFile* file) { return record.Read(file); });
        if (SUCCEEDED(hr)) {
            DumpAdvc(record, out);
        }
    } else if (tag == "GCMD") {
        CGameCommonStatusSaveData status;
        hr = ReadAt(path, at, [&](IRFile* file) { return status.Read(file); });
        if (SUCCEEDED(hr)) {
            out << "  revive stock " << status.GetReviveStock() << ", stars "
                << status.GetStarCountA() << " and " << status.GetStarCountB() << "\n";
        }
    } else if (tag == "AdWO") {
        SAdvWedObjectSettings settings;
        hr = ReadAt(path, at, [&](IRFile* file) { return ReadAdvWedObjectState(file, &settings); });
        if (SUCCEEDED(hr)) {
            DumpWedObject(settings, out);
        }
    } else if (tag == "WPMD") {
        CWeaponMakeDataList list;
        hr = ReadAt(path, at, [&](IRFile* file) { return list.Load(file); });
        if (SUCCEEDED(hr)) {
            ListWeaponMaking(list, out);
        }
    } else if (tag == "FMPC") {
        CFieldMapSaveData fieldMap;
        hr = ReadAt(path, at, [&](IRFile* file) { return fieldMap.Read(file); });
        if (SUCCEEDED(hr)) {
            DumpFieldMap(fieldMap, out);
        }
    } else if (tag == "DUNG") {
        CDungeonSaveData dungeon;
        hr = ReadAt(path, at, [&](IRFile* file) { return dungeon.Load(file); });
        if (SUCCEEDED(hr)) {
            DumpDungeon(dungeon, out);
        }
    } else if (tag == "PSGD") {
        CGlobalSaveData global;
        hr = ReadAt(path, at, [&](IRFile* file) { return global.Read(file); });
        if (SUCCEEDED(hr)) {
            DWORD unlocked = 0;
            DWORD shown = 0;
            for (DWORD i = 0; i < CGlobalSaveData::kResultWords; ++i) {
                // A result is one bit, so the totals count set bits: a word of 0x5 adds 2.
                unlocked += static_cast<DWORD>(__builtin_popcount(global.unlockedResults[i]));
                shown += static_cast<DWORD>(__builtin_popcount(global.shownResults[i]));
            }
            out << "  results unlocked " << unlocked << ", shown " << shown << ", counters";
            for (DWORD counter : global.resultCounters) {
                out << " " << counter;
            }
            out << "\n";
        }
    }
    if (FAILED(hr)) {
        out << "  " << Failure(hr) << "\n";
        return false;
    }
    return true;
}

namespace {

void AddVariableName(const std::u16string& name, bool local) {
    CScenarioVariableNameList& names = local ? g_LocalVariableNames : g_GlobalVariableNames;
    // Known names are skipped because several "SVAR" blocks can hold the same one. The list's size
    // serves as the next index, 0 for the first name.
    if (!names.Contains(name.c_str())) {
        names.Add(name.c_str(), static_cast<DWORD>(names.GetNames().size()));
    }
}

// The names the installation the file lies in defines (SaveData beside Data, the definition
// file loose or in its archive); false outside an installation.
bool RegisterInstalledVariableNames(const std::u16string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Goes two parents up from the file: "Game/SaveData/file" leads to "Game/Data".
    const fs::path data = fs::path(mirabu::Utf16ToUtf8(path)).parent_path().parent_path() / "Data";
    // The overload with an error_code does not throw for a missing or unreadable folder; such a
    // path counts as lying outside an installation.
    if (!fs::is_directory(data, ec)) {
        return false;
    }
    // The folder and source mode have to be set before the loads below, which look for their files
    // through them.
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(data.string() + "/"));
    SetDataSourceMode(DataSourceLooseFirst);
    // The characters block of the private data reads against the character tables, as the
    // running game has them loaded.
    ReleaseGlobalTables();
    LoadGlobalTables(kDataCharArchive);
    g_StdPartyInfo.Reset();
    GetWeaponMakeDataList()->Clear();
    CPartialFile file;
    CZuiVariableDataBase database;
    const bool read =
        SUCCEEDED(OpenDataFile(&file, kVariableDefinitionArchive, kVariableDefinitionFile,
                               nullptr)) &&
        SUCCEEDED(LoadVariableDefinitions(&file, &database));
    file.Close();
    // False here makes RegisterVariableNames fall back on the file's own names and read as if
    // there were no installation, although the tables have been loaded by now.
    if (!read) {
        return false;
    }
    SZuiVariableEntry entry;
    for (bool more = database.First(&entry); more; more = database.Next(&entry)) {
        // The ScriptVariableLocalBase bit of indexWord picks the store. The index a name gets is
        // its place in that list, not indexWord.
        AddVariableName(entry.name, (entry.indexWord & ScriptVariableLocalBase) != 0);
    }
    return true;
}

// The names of the file's own "SVAR" blocks, for both stores: without the installation only
// the blocks' form, CRC and values can be checked, not whether the game defines the names.
void RegisterFileVariableNames(const std::string& image) {
    const auto* bytes = reinterpret_cast<const BYTE*>(image.data());
    // The search resumes one byte behind each hit, so a chance "SVAR" in other data cannot hide a
    // real block that follows it.
    for (size_t at = image.find("SVAR"); at != std::string::npos;
         at = image.find("SVAR", at + 1)) {
        // Tag and count need 8 bytes. Later hits would have even less left, so the whole search
        // can end here.
        if (image.size() - at < 8) {
            break;
        }
        const DWORD count = le::Load32(bytes + at + 4);
        size_t p = at + 8;
        for (DWORD i = 0; i < count && image.size() - p >= 4; ++i) {
            const DWORD length = le::Load32(bytes + p);
            // A length that is too long, odd or runs past the image ends this block, while the
            // outer search goes on. The bound includes the four bytes behind the name, which keeps
            // p within the image and the loop's subtraction from wrapping.
            if (length > scenariovar::kSvarMaxNameBytes || length % 2 != 0 ||
                image.size() - p - 4 < size_t{length} + 4) {
                break;
            }
            std::u16string name(length / 2, u'\0');
            for (DWORD c = 0; c < length / 2; ++c) {
                // A character is two bytes, low byte first, each XORed with kSvarNameKey. The
                // shift binds tighter than the |, so it moves just the second byte up.
                name[c] = static_cast<char16_t>(
                    (bytes[p + 4 + 2 * c] ^ scenariovar::kSvarNameKey) |
                    (bytes[p + 5 + 2 * c] ^ scenariovar::kSvarNameKey) << 8);
            }
            AddVariableName(name, true);
            AddVariableName(name, false);
            // Steps over the length word, the name and the four bytes behind it: a name of three
            // characters has length 6, so p moves by 14.
            p += 8 + length;
        }
    }
}

// Whether the file lies in an installation whose definitions and tables are now loaded.
bool s_Installed = false;

// The game reads a record's script variables by the names its definition file gives, and
// refuses a name it does not know.
void RegisterVariableNames(const std::u16string& path, const std::string& image) {
    // The lists are global and may hold the names of a file read before; left in place, they could
    // make the readers accept a name that does not belong to this file.
    g_LocalVariableNames.Clear();
    g_GlobalVariableNames.Clear();
    s_Installed = RegisterInstalledVariableNames(path);
    if (!s_Installed) {
        RegisterFileVariableNames(image);
    }
}

// kind must be a tag FileTag returned, since whatever matches no branch is read as PSGD at the
// end. RegisterVariableNames must have run for this path, as s_Installed decides how much of an
// LSP1 file is read.
HRESULT ReadWhole(const std::u16string& path, const std::string& kind) {
    if (kind == "LSP1") {
        CLocalSavePrivateData data;
        HRESULT hr = data.Create();
        if (SUCCEEDED(hr)) {
            // Without the installation's character tables only the common part can be read;
            // the party and dungeon blocks need them.
            const bool commonPartOnly = !s_Installed;
            hr = ReadAt(path, 0,
                        [&](IRFile* file) { return data.Read(file, commonPartOnly); });
        }
        return hr;
    }
    if (kind == "ADVC") {
        CAdvSaveData record;
        return ReadAt(path, 0, [&](IRFile* file) { return record.Read(file); });
    }
    if (kind == "GCMD") {
        CGameCommonStatusSaveData status;
        return ReadAt(path, 0, [&](IRFile* file) { return status.Read(file); });
    }
    if (kind == "AdWO") {
        SAdvWedObjectSettings settings;
        return ReadAt(path, 0,
                      [&](IRFile* file) { return ReadAdvWedObjectState(file, &settings); });
    }
    CGlobalSaveData global;
    return ReadAt(path, 0, [&](IRFile* file) { return global.Read(file); });
}

// Base 0 takes decimal, hex and octal, and the whole text must be used up. An empty item is tested
// apart because strtoull stops at its terminator and would pass it as 0.
bool ParseValue(std::string_view text, DWORD* value) {
    const std::string item(text);
    char* end = nullptr;
    const unsigned long long v = std::strtoull(item.c_str(), &end, 0);
    if (item.empty() || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<DWORD>(v);
    return true;
}

template <size_t N> bool SetText(WCHAR (&target)[N], std::string_view value) {
    const std::u16string text = mirabu::Utf8ToUtf16(value);
    // The text must leave room for the terminator: a field of 16 takes up to 15 units. A longer
    // text is refused instead of cut, and target stays as it was.
    if (text.size() >= N) {
        return false;
    }
    // Clearing the whole field supplies the terminator and leaves nothing of an earlier text
    // behind a shorter one.
    std::memset(target, 0, sizeof(target));
    std::memcpy(target, text.data(), text.size() * sizeof(WCHAR));
    return true;
}

} // namespace

bool IsGameRecordFile(const std::u16string& path) {
    std::string image;
    // The tag alone decides, so a damaged record still counts as one; a file that cannot be read
    // does not.
    return mirabu::ReadWholeFile(path, &image, kRecordFileLimit) && !FileTag(image).empty();
}

bool DumpGameRecord(const std::u16string& path, std::ostream& out) {
    std::string image;
    if (!mirabu::ReadWholeFile(path, &image, kRecordFileLimit)) {
        out << "cannot be read\n";
        return false;
    }
    const std::string kind = FileTag(image);
    // Has to come before the scan, since DumpGameBlock runs readers that refuse a script variable
    // whose name is not registered.
    RegisterVariableNames(path, image);
    out << kind << " file, " << image.size() << " bytes\n";
    bool good = true;
    // The dungeon's block carries its tag in UTF-16 and no chunk header.
    const std::string dungeonTag("D\0U\0N\0G\0", 8);
    // Moves one byte at a time and does not jump over what it has recognised, so blocks nested in
    // others are listed too. Writing the bound as at + 4 avoids a subtraction that would wrap for
    // an image under four bytes.
    for (size_t at = 0; at + 4 <= image.size(); ++at) {
        const std::string tag = image.substr(at, 4);
        if (image.compare(at, dungeonTag.size(), dungeonTag) == 0) {
            out << "block DUNG at " << at << "\n";
            // The call stands left of the && so that later blocks are still dumped after one has
            // failed.
            good = DumpGameBlock(path, "DUNG", at, out) && good;
            continue;
        }
        if (IsChunkHeader(image, at)) {
            out << "chunk " << tag << " v"
                << le::Load32(reinterpret_cast<const BYTE*>(image.data() + at + 4)) << " at " << at
                << ": " << le::Load32(reinterpret_cast<const BYTE*>(image.data() + at + 8))
                << " bytes\n";
        } else {
            // There is no header CRC to go by here, so a match rests on the four bytes alone, and
            // the same bytes within other data are listed as well.
            bool record = false;
            for (const char* known : kRecordTags) {
                record = record || tag == known;
            }
            if (!record) {
                continue;
            }
            out << "record " << tag << " at " << at << "\n";
        }
        // These are the tags DumpGameBlock has a reader for, besides DUNG, which was handled
        // above. Other chunks and records are listed without their contents.
        if (tag == "ADVC" || tag == "GCMD" || tag == "AdWO" || tag == "WPMD" || tag == "PSGD" ||
            tag == "FMPC") {
            good = DumpGameBlock(path, tag, at, out) && good;
        }
    }
    // The scan took blocks one by one; this reads the file from its start as one record, and both
    // must succeed. A file of unknown kind gets through the scan but fails here.
    const HRESULT hr = VerifyGameRecord(path);
    out << (SUCCEEDED(hr) ? kind + " read ok" : Failure(hr)) << "\n";
    return good && SUCCEEDED(hr);
}

HRESULT VerifyGameRecord(const std::u16string& path) {
    std::string image;
    if (!mirabu::ReadWholeFile(path, &image, kRecordFileLimit)) {
        // Stands for every failure to read the image, a file above kRecordFileLimit included.
        return HR_FILE_NOT_FOUND;
    }
    const std::string kind = FileTag(image);
    if (kind.empty()) {
        return HR_RECORD_CHECK;
    }
    // Done here too, so that the function works without DumpGameRecord before it.
    RegisterVariableNames(path, image);
    return ReadWhole(path, kind);
}

HRESULT WriteAdvcFile(const std::u16string& path, const CAdvSaveData& record, DWORD version) {
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, true, true);
    if (SUCCEEDED(hr)) {
        hr = record.Write(&file, version);
    }
    // The file is closed even when writing failed. The earlier error wins; a close error is
    // returned when the write went well, so success covers both steps.
    const HRESULT closed = file.Close();
    return FAILED(hr) ? hr : closed;
}

// Items are applied in order to one record, so a later item replaces the value of an earlier one
// of the same name. The first bad item returns before the file is opened, and nothing is written.
bool BuildAdvcFile(const std::u16string& path, const std::vector<std::string>& items,
                   std::ostream& err) {
    CAdvSaveData record;
    DWORD version = ADV_CHUNK_VERSION;
    for (const std::string& item : items) {
        const size_t eq = item.find('=');
        // For "depth=3" eq is 5, which gives "depth" and "3". Without "=", substr(0, npos) takes
        // the whole item and the value is empty.
        const std::string name = item.substr(0, eq);
        const std::string_view value =
            eq == std::string::npos ? std::string_view() : std::string_view(item).substr(eq + 1);
        DWORD number = 0;
        bool ok = true;
        if (name == "vibrate" || name == "shake" || name == "focus" || name == "smooth" ||
            name == "object") {
            // These items switch their flag on by name alone; a value behind "=" is ignored.
            BYTE& flag = name == "vibrate"  ? record.vibrateActive
                         : name == "shake"  ? record.shakeActive
                         : name == "focus"  ? record.focusLineActive
                         : name == "smooth" ? record.smoothActive
                                            : record.wedObjectActive;
            flag = 1;
        } else if (name == "scenario") {
            ok = SetText(record.dungeonScenario, value);
        } else if (name == "label") {
            ok = SetText(record.dungeonLabel, value);
        } else if (ParseValue(value, &number)) {
            // A number out of range fails its own test and matches no later name, so it ends in
            // the else: "start=256" is a bad item and is not cut to 0.
            if (name == "version" && number <= ADV_CHUNK_VERSION) {
                version = number;
            } else if (name == "start" && number <= 0xFF) {
                record.startKind = static_cast<BYTE>(number);
            } else if (name == "depth") {
                record.dungeonCallDepth = number;
            } else if (name == "tray") {
                record.trayButtonMask = number;
            } else {
                ok = false;
            }
        } else {
            ok = false;
        }
        if (!ok) {
            err << "savetool: bad item " << item << "\n";
            return false;
        }
    }
    const HRESULT hr = WriteAdvcFile(path, record, version);
    if (FAILED(hr)) {
        err << "savetool: the record cannot be written (" << Hex32(DWORD(hr)) << ")\n";
        return false;
    }
    return true;
}

} // namespace savetool
