// The dungeon's readers on arbitrary bytes: every dungeon table from a handle, the bytes as all
// four layers of a floor built into the floor grid (with map objects broken and restored), and
// the dungeon's save block. The data folder is the folder of files in memory, so the floor's
// layers are looked up there as loose members of the dungeon archive and nothing touches the disk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/dungeon/DungeonWork.h"
#include "lib/app/File.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"

namespace {

// Inputs shorter than this still reach the save block's reader whatever their length.
constexpr size_t kFewBytes = 16;

// Each table reads the one open file from its start.
template <class Table> Table* FromHandle(Table* table, CRWFile* file, DWORD size) {
    if (FAILED(file->Seek64(0, FILE_BEGIN))) {
        std::abort(); // a file in memory always rewinds
    }
    if (FAILED(table->Load(file->GetHandle(), size))) {
        return nullptr;
    }
    return table;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The tables' file and the four layers of a floor are one copy of the bytes under five names.
    const std::u16string folder = fuzzsupport::MemoryFolder();
    const std::u16string path = folder + u"dungeon.bin";
    const std::u16string layers[] = {folder + u"DG/F_A.bin", folder + u"DG/F_B.bin",
                                     folder + u"DG/F_C.bin", folder + u"DG/F_D.bin"};
    mirabu::MemoryFiles::Put({path, layers[0], layers[1], layers[2], layers[3]}, bytes);
    const DWORD length = static_cast<DWORD>(bytes.size());
    mirabu::CrtSrand(1);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        std::abort(); // a file in memory always opens
    }

    CFloorDataTable floors;
    if (FromHandle(&floors, &file, length) != nullptr) {
        INT32 floor = 0;
        (void)floors.GetShouTopFloor(1, &floor);
    }
    CHosuuTable steps;
    if (FromHandle(&steps, &file, length) != nullptr) {
        for (DWORD table = 0; table < 4; ++table) {
            (void)steps.Choice(table);
            (void)steps.CheckChange(table, 5);
        }
    }
    COtherChoiseTable choice;
    if (FromHandle(&choice, &file, length) != nullptr) {
        for (DWORD table = 0; table < 4; ++table) {
            (void)choice.ChoiceEnemy(table);
            (void)choice.ChoiceGetStar(table, 1);
            (void)choice.ChoiceUseStar(table, 2);
            (void)choice.ChoiceSaisyuEntyou(table, 1);
            (void)choice.ChoiceSaisyuStar(table);
        }
    }
    CSaisyuItemList gather;
    if (FromHandle(&gather, &file, length) != nullptr) {
        WCHAR name[kSaisyuNameChars];
        WORD kind = 0;
        for (INT32 point = 0; point < 4; ++point) {
            (void)gather.GetKind(point, &kind);
            (void)gather.Choice(point, name, 0);
        }
    }
    CEnsyutuFileList scenes;
    if (FromHandle(&scenes, &file, length) != nullptr) {
        (void)scenes.GetName(0, 3, 1);
    }

    static CDungeonSaveData s_Save;
    static bool s_Reset = SUCCEEDED(s_Save.Reset());
    (void)s_Reset;
    CTWork_Dungeon work;
    work.AttachState(&s_Save, 0);
    if (SUCCEEDED(work.LoadFloorMap(u"F"))) {
        for (INT32 n : {0, 12, 35}) {
            (void)work.BreakMapObject(n);
            (void)work.RestoreMapObject(n);
        }
        (void)work.ReapplyBrokenMapObjects();
        work.ComputeExplored();
        (void)work.MarkSeenAround(work.m_X, work.m_Y);
        (void)work.m_MapLayers[3].GetEnemyFieldIndex(1, 1);
    }

    // The save block is read from inputs that can hold it, and from inputs of a few bytes. Any
    // shorter file is refused by its size before anything is read, as the few-byte inputs show;
    // making the reader's 438 KB state for each of them was most of the target's time.
    if (size >= kFewBytes && size < kDungeonStateBlockSize) {
        return 0;
    }
    CDungeonSaveData save;
    if (FAILED(file.Seek64(0, FILE_BEGIN))) {
        std::abort();
    }
    (void)save.Load(&file);
    return 0;
}
