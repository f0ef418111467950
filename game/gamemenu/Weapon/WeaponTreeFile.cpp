/*
 * Turns weapon tree files into record lists, one list for each character id. The loader empties a
 * list, looks its file up and hands the open handle and size to the reader, which decodes the
 * whole table before it copies records over. A failure is logged and the loop goes on, so one bad
 * file does not cost the other characters their trees.
 */
#include "game/gamemenu/Weapon/WeaponTreeFile.h"

#include <new>

#include "common/utilitys/DataFile.h"
#include "game/datachar/CDataCharFile.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "lib/app/Logger.h"

HRESULT ReadWeaponTreeFile(HANDLE file, DWORD size, CWeaponMakeInfoList* list) {
    if (list == nullptr) {
        return E_INVALIDARG;
    }
    // Emptied before the table loads, so a failed Load cannot leave the records of an earlier call
    // behind.
    list->Clear();
    CWeaponTreeTable table(kWeaponTreeLayout);
    HRESULT hr = table.Load(file, size);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < table.GetCount(); ++i) {
        auto entry = std::unique_ptr<SWeaponMakeInfo>(new (std::nothrow) SWeaponMakeInfo{});
        if (entry == nullptr) {
            // Running out of memory part way drops the records already added, so callers never see
            // half a tree.
            list->Clear();
            return E_OUTOFMEMORY;
        }
        *entry = *table.GetRecord(i);
        list->Add(std::move(entry));
    }
    return S_OK;
}

void LoadWeaponTrees(const WCHAR* archive) {
    for (INT32 id = 1; id <= INT32(kWeaponTreeCount); ++id) {
        SWeaponTreeInfo tree{};
        if (!GetWeaponTreeInfo(id, &tree) || tree.list == nullptr) {
            continue;
        }
        tree.list->Clear();
        // A character without a tree file is no error: its tree stays empty.
        HRESULT hr = FindDataFile(archive, tree.fileName, nullptr);
        // Only a missing file ends here; any other lookup result is replaced by that of Open,
        // whose failure is logged as an error below.
        if (hr == HR_NOT_FOUND) {
            LogPrintf(SRCLOC, LogLevelWarning, u"weapon tree missing : %s - %s", archive,
                      tree.fileName);
            continue;
        }
        CDataCharFile file;
        DWORD size = 0;
        hr = file.Open(archive, tree.fileName, nullptr);
        if (SUCCEEDED(hr)) {
            hr = file.GetSize32(&size);
        }
        if (SUCCEEDED(hr)) {
            hr = ReadWeaponTreeFile(file.GetFileHandle(), size, tree.list);
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s - %s", archive, tree.fileName);
            continue;
        }
        LogPrintf(SRCLOC, LogLevelInfo, u"Weapon Tree Loaded. (%s - %s) : %u records", archive,
                  tree.fileName, tree.list->GetCount());
    }
}
