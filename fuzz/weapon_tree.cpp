// The weapon tree loader on arbitrary bytes: read from a handle into a tree list, and loaded at
// the game's data load as a loose member of "gd.arc", where every entry is looked up by name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "lib/app/File.h"
#include "platform/base/Text.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(fuzzsupport::CScratchFolder::Get().Path().string() + "/"));
    SetDataSourceMode(DataSourceLooseOnly);
    std::filesystem::create_directories(fuzzsupport::CScratchFolder::Get().Path() / "gd");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"tree.bin", bytes);
    CRWFile file;
    if (SUCCEEDED(file.Open(path.c_str(), true, false, false))) {
        CWeaponMakeInfoList list;
        (void)ReadWeaponTreeFile(file.GetHandle(), static_cast<DWORD>(size), &list);
    }
    fuzzsupport::CScratchFolder::Get().Write("gd/WeaponTree001.bin", bytes);
    LoadWeaponTrees(u"gd.arc");
    CWeaponMakeInfoList* tree = GetWeaponMakeInfoList(1);
    for (DWORD i = 0; i < tree->GetCount(); ++i) {
        const SWeaponMakeInfo* info = tree->GetAt(i);
        (void)tree->Find(info->weaponName);
        (void)GetWeaponNodeIndex(info->weaponName);
    }
    return 0;
}
