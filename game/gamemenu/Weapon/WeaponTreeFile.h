// The weapon tree files "WeaponTree00N.bin" of "gd.arc" (N the character id): an LsBinary2 table
// with one record per weapon of the character's tree, in the tree's order.
#pragma once

#include "game/datachar/TableLayouts.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"

using CWeaponTreeTable = TLayoutTable<SWeaponMakeInfo>;

// Reads a tree file's bytes from the open file into list (emptied first). A damaged file leaves
// the list empty.
HRESULT ReadWeaponTreeFile(HANDLE file, DWORD size, CWeaponMakeInfoList* list);

// Fills the five characters' tree lists from archive at the game's data load. A missing file
// leaves its list empty with a warning, a damaged one with an error.
void LoadWeaponTrees(const WCHAR* archive);
