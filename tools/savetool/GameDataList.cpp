/*
 * Lists the characters, item stock, party and weapon-making blocks of a file by loading them into
 * the game's own global objects and printing what these then hold. DumpGameDataBlocks loads the
 * global tables first, then loads and lists block after block on one open file, whose position
 * carries over from one reader to the next. The first refused block ends the listing.
 * RunGameDataCommand checks the arguments and the file and turns the outcome into an exit code.
 */
#include "tools/savetool/GameDataList.h"

#include <cstdlib>
#include <ostream>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "lib/app/File.h"
#include "platform/base/Text.h"
#include "tools/savetool/SaveTool.h"

namespace savetool {

namespace {

// A null text is printed as an empty quoted one, so a listing line keeps its fields.
std::string Text(const WCHAR* text) {
    return Quoted(text != nullptr ? text : u"");
}

// Asked before a block is loaded, the position is that block's start; after the last one it is the
// end.
std::string Offset(CRWFile* file) {
    UINT64 position = 0;
    file->GetPosition64(&position);
    return std::to_string(position);
}

// Returns false so that a caller can print the failure and leave with one return.
bool Refused(HRESULT hr, std::ostream& out) {
    out << Failure(hr) << "\n";
    return false;
}

void ListCharacters(std::ostream& out) {
    CNameMap& map = GetCharCtrl()->GetMap();
    out << "  count " << map.GetCount() << "\n";
    // GetNext takes no argument: the map itself holds the position of the walk that GetAt(0)
    // starts, so the loop must not start another walk over the same map.
    for (void* value = map.GetAt(0); value != nullptr; value = map.GetNext()) {
        const auto* c = static_cast<const CCharData*>(value);
        out << "  " << Text(c->GetDefineName()) << " name " << Text(c->GetName()) << " level "
            << c->GetLevel() << " hp " << c->GetHp() << "/" << c->GetMaxHp() << " weapon "
            << Text(c->GetWeapon() != nullptr ? c->GetWeapon()->keyName : u"") << "\n";
    }
}

void ListItems(std::ostream& out) {
    CItemStock* stock = GetItemStock();
    out << "  saved value " << stock->GetSavedValue() << "\n";
    for (DWORD c = 0; c < CItemStock::kCategoryCount; ++c) {
        CNameMap& items = stock->GetCategory(c);
        out << "  category " << c << ": " << items.GetCount() << " items, total "
            << stock->GetTotalCount(static_cast<int>(c)) << "\n";
        for (void* value = items.GetAt(0); value != nullptr; value = items.GetNext()) {
            const auto* item = static_cast<const CItemData*>(value);
            // Items with count 0 are left out unless their own category differs from the one they
            // are filed under: an item of category 3 found in category 2 gets a line even with
            // count 0.
            if (item->GetCount() != 0 || item->GetCategory() != static_cast<INT32>(c)) {
                out << "    " << Text(item->GetDefinition().identifier) << " count "
                    << item->GetCount() << " category " << item->GetCategory() << "\n";
            }
        }
    }
    out << "  acquired kinds " << stock->GetAcquiredKinds() << "\n";
}

void ListParty(std::ostream& out) {
    out << "  formation in use " << g_StdPartyInfo.GetCurrentFormationIndex() << "\n";
    for (DWORD f = 0; f < CStdPartyInfo::kFormationCount; ++f) {
        CFormation* formation = g_StdPartyInfo.GetFormation(f);
        out << "  " << f << " " << Text(formation->GetName()) << ":";
        for (DWORD s = 0; s < CFormation::kSlotCount; ++s) {
            const CFormation::SSlot* slot = formation->GetSlot(s);
            // An empty slot prints nothing, so a member's position is the number after "@", as in
            // "KEY"@2, not its place in the line.
            if (slot != nullptr && slot->member != nullptr) {
                out << " " << Text(slot->member->GetDefineName()) << "@" << slot->position;
            }
        }
        out << "\n";
    }
}

} // namespace

void ListWeaponMaking(const CWeaponMakeDataList& list, std::ostream& out) {
    out << "  count " << list.GetCount() << "\n";
    for (DWORD i = 0; i < list.GetCount(); ++i) {
        const SWeaponMakeData* r = list.GetAt(i);
        out << "  " << Text(r->characterKey) << " " << Text(r->weaponName)
            << (r->known != 0 ? " known" : "") << (r->made != 0 ? " made" : "") << "\n";
    }
}

bool DumpGameDataBlocks(const std::u16string& dataFolder, const std::u16string& path, UINT64 offset,
                        std::ostream& out, std::optional<UINT64> weaponOffset) {
    std::u16string folder = dataFolder;
    // The folder has to end in a slash before it goes to g_DataFolder, so "Data" becomes "Data/";
    // an empty folder stays empty.
    if (!folder.empty() && folder.back() != u'/') {
        folder += u'/';
    }
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, folder);
    SetDataSourceMode(DataSourceLooseFirst);
    // Tables, party and weapon list are globals, so what an earlier load left in them is dropped
    // before the file is read. The folder and source mode set above must come before
    // LoadGlobalTables, which finds its archive through them.
    ReleaseGlobalTables();
    LoadGlobalTables(kDataCharArchive);
    g_StdPartyInfo.Reset();
    GetWeaponMakeDataList()->Clear();

    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, false, false);
    if (SUCCEEDED(hr)) {
        hr = file.Seek64(static_cast<LONGLONG>(offset), FILE_BEGIN);
    }
    if (FAILED(hr)) {
        return Refused(hr, out);
    }
    out << "characters at " << Offset(&file) << "\n";
    // Reads through the raw handle and moves the file's position to the end of the block, where
    // the items begin.
    hr = GetCharCtrl()->Load(file.GetHandle(), GetSkillDefine());
    if (FAILED(hr)) {
        return Refused(hr, out);
    }
    ListCharacters(out);
    out << "items at " << Offset(&file) << "\n";
    hr = GetItemStock()->Load(file.GetHandle());
    if (FAILED(hr)) {
        return Refused(hr, out);
    }
    ListItems(out);
    out << "ParD at " << Offset(&file) << "\n";
    hr = g_StdPartyInfo.Load(&file);
    if (FAILED(hr)) {
        return Refused(hr, out);
    }
    ListParty(out);
    // Without weaponOffset the list is expected where the party block ended. With it, the jump
    // counts from the start of the file, not from offset.
    if (weaponOffset.has_value()) {
        hr = file.Seek64(static_cast<LONGLONG>(*weaponOffset), FILE_BEGIN);
        if (FAILED(hr)) {
            return Refused(hr, out);
        }
    }
    out << "WPMD at " << Offset(&file) << "\n";
    hr = GetWeaponMakeDataList()->Load(&file);
    if (FAILED(hr)) {
        return Refused(hr, out);
    }
    ListWeaponMaking(*GetWeaponMakeDataList(), out);
    out << "end at " << Offset(&file) << "\n";
    return true;
}

int RunGameDataCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    if (argc < 2 || std::string(argv[1]) != "gamedata") {
        return -1;
    }
    // Counting the program name, 4 arguments give no offset, 5 give the first and 6 add the
    // weapon-making one. A wrong count returns -1, just as another command does.
    if (argc < 4 || argc > 6) {
        return -1;
    }
    // An offset not given stays 0, the start of the file. "0x40" gives 64; an empty argument or
    // trailing text gives -1.
    UINT64 offsets[2] = {};
    for (int i = 4; i < argc; ++i) {
        char* end = nullptr;
        offsets[i - 4] = std::strtoull(argv[i], &end, 0);
        if (*argv[i] == '\0' || *end != '\0') {
            return -1;
        }
    }
    // Opened once beforehand so that a missing file gives 2 and a message on err, while a block
    // the game refuses gives 1 and is described in out.
    CRWFile probe;
    const std::u16string path = mirabu::Utf8ToUtf16(argv[3]);
    if (FAILED(probe.Open(path.c_str(), true, false, false))) {
        err << "savetool: " << argv[3] << " cannot be opened\n";
        return 2;
    }
    probe.Close();
    const bool good =
        DumpGameDataBlocks(mirabu::Utf8ToUtf16(argv[2]), path, offsets[0], out,
                           argc == 6 ? std::optional<UINT64>(offsets[1]) : std::nullopt);
    // The flush brings a failed write to light before the result is chosen, and that failure
    // outranks good.
    if (!out.flush()) {
        err << "savetool: the output cannot be written\n";
        return 2;
    }
    return good ? 0 : 1;
}

} // namespace savetool
