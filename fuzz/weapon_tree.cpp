// The weapon tree reader on arbitrary bytes, read from a handle into a tree list as the game's
// data load reads "WeaponTree001.bin" of "gd.arc", then every entry looked up again by name and
// by its node. Finding the file in the data folder does not depend on the bytes and is left out
// (it cost more than the read): the file is read from memory.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "game/gamemenu/Weapon/WeaponTreeFile.h"
#include "lib/app/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"WeaponTree001.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    CWeaponMakeInfoList tree;
    (void)ReadWeaponTreeFile(file.GetHandle(), static_cast<DWORD>(size), &tree);
    for (DWORD i = 0; i < tree.GetCount(); ++i) {
        const SWeaponMakeInfo* info = tree.GetAt(i);
        (void)tree.Find(info->weaponName);
        (void)GetWeaponNodeIndex(info->weaponName);
    }
    return 0;
}
