// The data layer's slot-save readers on arbitrary bytes: the characters block, the item stock,
// the party ("ParD"), weapon making ("WPMD"), and all four in the payload's order. The first
// byte picks the reader. The global tables (a character, skills, items) are loaded once, so the
// readers get past their name lookups. Whatever a reader refuses, the game state it leaves must
// stay usable: the stock's totals add up, the party's members are loaded characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PartyItemsData.h"

namespace {

void CheckState() {
    CItemStock* stock = GetItemStock();
    if (stock->GetTotalCount(-1) != stock->GetTotalCount(0) + stock->GetTotalCount(1)) {
        std::abort();
    }
    for (DWORD c = 0; c < CItemStock::kCategoryCount; ++c) {
        CNameMap& items = stock->GetCategory(c);
        for (void* item = items.GetAt(0); item != nullptr; item = items.GetNext()) {
            if (static_cast<CItemData*>(item)->GetRecord() == nullptr) {
                std::abort(); // an owned item without its definition
            }
        }
    }
    for (DWORD f = 0; f < CStdPartyInfo::kFormationCount; ++f) {
        for (DWORD s = 0; s < CFormation::kSlotCount; ++s) {
            const CFormation::SSlot* slot = g_StdPartyInfo.GetFormation(f)->GetSlot(s);
            if (slot != nullptr && slot->member != nullptr &&
                GetCharCtrl()->FindChar(slot->member->GetDefineName()) == nullptr) {
                std::abort(); // a member that is not a loaded character
            }
        }
    }
    for (DWORD i = 0; i < GetWeaponMakeDataList()->GetCount(); ++i) {
        const SWeaponMakeData* record = GetWeaponMakeDataList()->GetAt(i);
        if (record->characterKey[kWeaponMakeNameUnits - 1] != 0 ||
            record->weaponName[kWeaponMakeNameUnits - 1] != 0) {
            std::abort(); // a name read past its field
        }
    }
}

// What was read is written back into one file, opened once and rewritten from its start. The
// file lives in memory (an unnamed tmpfs file): writing to a file on disk was a third of the
// target's time, and unlike /dev/null it keeps its positions, so the chunk writers go back and
// fill in their sizes as they do in a save.
CRWFile g_Written;

int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int reader = data[0] % 5;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    if (reader == 2) {
        // The party refers to loaded characters.
        CCharData* hero = nullptr;
        LoadCharacter(u"Hero", &hero);
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(u"party_items.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    switch (reader) {
        case 0:
            GetCharCtrl()->Load(file.GetHandle(), GetSkillDefine());
            break;
        case 1:
            GetItemStock()->Load(file.GetHandle());
            break;
        case 2:
            g_StdPartyInfo.Load(&file);
            break;
        case 3:
            GetWeaponMakeDataList()->Load(&file);
            break;
        default:
            if (SUCCEEDED(RestoreCharactersAndItems(&file)) &&
                SUCCEEDED(g_StdPartyInfo.Load(&file))) {
                GetWeaponMakeDataList()->Load(&file);
            }
            break;
    }
    CheckState();
    // What was read can be written again: the blocks this input's reader read. The others hold
    // the fresh state every input starts from, the same bytes each time (writing them back was
    // most of the writes of an input).
    if (SUCCEEDED(g_Written.Seek64(0, FILE_BEGIN))) {
        switch (reader) {
            case 0:
                GetCharCtrl()->Save(g_Written.GetHandle());
                break;
            case 1:
                GetItemStock()->Save(g_Written.GetHandle());
                break;
            case 2:
                g_StdPartyInfo.Save(&g_Written);
                break;
            case 3:
                GetWeaponMakeDataList()->Save(&g_Written);
                break;
            default:
                SaveCharactersAndItems(&g_Written);
                g_StdPartyInfo.Save(&g_Written);
                GetWeaponMakeDataList()->Save(&g_Written);
                break;
        }
    }
    return 0;
}

// The character tables every loaded character reads (growth, attack skills) are served from
// memory: the tables are written into the scratch folder's "DC/", then put beside the files in
// memory, and the data folder becomes the folder of files in memory, so that a character's load
// opens no file on disk and walks no folder.
void ServeTablesFromMemory() {
    const std::filesystem::path tables = fuzzsupport::CScratchFolder::Get().Path() / "DC";
    for (const auto& entry : std::filesystem::directory_iterator(tables)) {
        std::string bytes;
        if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(entry.path().string()), &bytes)) {
            std::abort();
        }
        fuzzsupport::PutMemoryFile(u"DC/" + mirabu::Utf8ToUtf16(entry.path().filename().string()),
                                   bytes);
    }
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    fuzzsupport::LoadPartyItemsTables();
    ServeTablesFromMemory();
    const int memory = memfd_create("party_items_written", 0);
    const std::u16string path = mirabu::Utf8ToUtf16("/proc/self/fd/" + std::to_string(memory));
    if (memory < 0 || FAILED(g_Written.Open(path.c_str(), true, true, true))) {
        std::abort();
    }
    ::close(memory); // the file stays open through g_Written
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int result = TestOneInput(data, size);
    // Back to a fresh game state before the input ends: what one input allocates and the next
    // frees makes libFuzzer look for a leak after every input.
    fuzzsupport::ResetPartyItems();
    return result;
}
