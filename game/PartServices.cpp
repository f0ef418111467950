/*
 * Connects two interfaces, one for the adventure's commands and one for the dungeon, to the game's
 * result, weapon and skill functions. The adapters keep no state: they forward each call, and the
 * dungeon's unlock query reads the global save data. InstallPartServices registers both.
 */
#include "game/PartServices.h"

#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/dungeon/DungeonWork.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gamemenu/Weapon/WeaponMakeRules.h"
#include "game/gameresults/GameResults.h"
#include "lib/app/Logger.h"

namespace {

class CAdvGameMenuServices final : public IAdvGameMenuServices {
public:
    // The leading :: picks the global function; without it the method would call itself.
    void UnlockResult(DWORD id) override { ::UnlockResult(id); }
    void CheckAllResultsComplete() override { ::CheckAllResultsComplete(); }
    HRESULT CheckWeaponBlueprints(CCharData* character) override {
        return ::CheckWeaponBlueprints(character, nullptr);
    }
    HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon) override {
        return ::ResyncFormationSkills(character, weapon);
    }
};

class CDungeonResultServices final : public IDungeonResults {
public:
    bool IsUnlocked(DWORD id) override { return g_GlobalSaveData.TestResultFlag(id); }
    HRESULT Unlock(DWORD id) override {
        ::UnlockResult(id);
        return S_OK;
    }
};

// Static because the setters receive bare addresses, which must outlive InstallPartServices.
CAdvGameMenuServices s_AdvServices;
CDungeonResultServices s_DungeonServices;

} // namespace

void InstallPartServices() {
    SetAdvGameMenuServices(&s_AdvServices);
    SetDungeonResults(&s_DungeonServices);
}
