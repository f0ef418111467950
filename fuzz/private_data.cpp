// The game's save payload read from arbitrary bytes. The first byte picks the reader: the
// private data ("LSP1" with every nested block, whole or common part only), the adventure
// record ("ADVC"), the common status ("GCMD"), the game's global record ("PSGD") or the local
// save data ("LSD_" with "LSPS"); the rest is the file. A refused read may leave members partly
// filled, but every reader stays inside the bytes, and names read stay inside their arrays.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    g_LocalVariableNames.Clear();
    g_LocalVariableNames.Add(u"lFirst", 0);
    g_LocalVariableNames.Add(u"lLast", 499);
    return 0;
}

namespace {

int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"private.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    switch (data[0] % 6) {
        case 0:
        case 1: {
            CLocalSavePrivateData privateData;
            if (SUCCEEDED(privateData.Create())) {
                privateData.Read(&file, data[0] % 6 == 1);
            }
            break;
        }
        case 2: {
            CAdvSaveData record;
            record.Read(&file);
            for (const WCHAR* text :
                 {record.wedObjectName, record.dungeonScenario, record.fieldMapLabel}) {
                if (std::char_traits<char16_t>::length(text) >= ADV_PATH_CHARS) {
                    std::abort();
                }
            }
            break;
        }
        case 3: {
            CGameCommonStatusSaveData status;
            status.Read(&file);
            break;
        }
        case 4: {
            CGlobalSaveData global;
            global.Read(&file);
            break;
        }
        default: {
            CLocalSaveData local;
            if (SUCCEEDED(local.GetPrivateData().Create())) {
                local.Read(&file);
            }
            break;
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int result = TestOneInput(data, size);
    // The party part reads into the game's characters, items, party and weapon making; they go
    // back to empty before the input ends, since what one input allocates and the next frees
    // makes libFuzzer look for a leak after every input.
    g_StdPartyInfo.Reset();
    GetCharCtrl()->RemoveAll();
    GetItemStock()->Reset();
    GetWeaponMakeDataList()->Clear();
    return result;
}
