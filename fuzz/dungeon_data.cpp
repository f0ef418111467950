// The dungeon's readers on arbitrary bytes: every dungeon table from a handle, the bytes as all
// four layers of a floor built into the floor grid (with map objects broken and restored), and
// the dungeon's save block. The data folder is the folder of files in memory, so the floor's
// layers are looked up there as loose members of the dungeon archive and nothing touches the disk.
//
// The dungeon's work is made once per process (its five maze scenes cost more to make and free
// than most inputs take): after every input the members the floor's calls reach (the four
// layers and the grid) are made anew and its cell, facing and counters set back, and the work's
// bytes are then compared with its bytes as it was made, so that any other member an input
// changed stops the run. The live state the work is given keeps its first floor's record (the
// only one the work points at) as made: it is put back after every input, so that no input
// starts from broken objects or seen cells another input left.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// The work, the live state it points at, and their bytes as made.
struct SKeptWork {
    CDungeonSaveData save;
    CTWork_Dungeon work;
    std::vector<unsigned char> madeWork;
    SDungeonFloorRecord madeFloor{};
};
SKeptWork* g_Kept = nullptr;

// The work's bytes as they lie in memory, its virtual table pointer and owned pointers included.
const unsigned char* BytesOf(const CTWork_Dungeon& work) {
    return reinterpret_cast<const unsigned char*>(&work);
}

template <class T> void MakeAnew(T* member) {
    std::destroy_at(member);
    std::construct_at(member);
}

// Back to the work as made: what the floor's calls reach is made anew or set back, then the
// whole work is compared with its bytes as made (the scenes, the view and every other member
// the calls must not reach included).
void ResetWork(SKeptWork* kept) {
    CTWork_Dungeon& work = kept->work;
    for (CKoteiMapData& layer : work.m_MapLayers) {
        MakeAnew(&layer);
    }
    MakeAnew(&work.m_Maze);
    work.m_pLive = nullptr;
    work.m_pFloor = nullptr;
    work.m_WalkableCount = 0;
    work.m_X = 3;
    work.m_Y = 3;
    work.m_MazeYawOffset = 0;
    kept->save.state.floors[0] = kept->madeFloor;
    if (!std::equal(kept->madeWork.begin(), kept->madeWork.end(), BytesOf(work))) {
        std::abort(); // the reset leaves something of the input before
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
    g_Kept = new SKeptWork;
    if (FAILED(g_Kept->save.Reset())) {
        std::abort();
    }
    g_Kept->madeFloor = g_Kept->save.state.floors[0];
    g_Kept->madeWork.assign(BytesOf(g_Kept->work), BytesOf(g_Kept->work) + sizeof(CTWork_Dungeon));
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

    CTWork_Dungeon& work = g_Kept->work;
    work.AttachState(&g_Kept->save, 0);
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
    ResetWork(g_Kept);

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
