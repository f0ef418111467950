/*
 * Two static adapters pass result calls from the adventure and the dungeon on to the global unlock
 * functions and the global save's flags. The adventure adapter also forwards the weapon calls to
 * the services that were installed before it, and logs an error but reports success when there
 * were none.
 */
#include "game/gameresults/ResultServices.h"

#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/dungeon/DungeonWork.h"
#include "game/gameresults/GameResults.h"
#include "lib/app/Logger.h"

namespace {

class CAdvResultServices final : public IAdvGameMenuServices {
public:
    void UnlockResult(DWORD id) override { ::UnlockResult(id); }
    void CheckAllResultsComplete() override { ::CheckAllResultsComplete(); }
    // The weapon checks belong to the game menu's services behind this one.
    HRESULT CheckWeaponBlueprints(CCharData* character) override {
        if (next == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error : no game menu");
            return S_OK;
        }
        return next->CheckWeaponBlueprints(character);
    }
    HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon) override {
        if (next == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error : no game menu");
            return S_OK;
        }
        return next->ResyncFormationSkills(character, weapon);
    }

    IAdvGameMenuServices* next = nullptr;
};

class CDungeonResultServices final : public IDungeonResults {
public:
    bool IsUnlocked(DWORD id) override { return g_GlobalSaveData.TestResultFlag(id); }
    HRESULT Unlock(DWORD id) override {
        ::UnlockResult(id);
        return S_OK;
    }
};

CAdvResultServices s_AdvServices;
CDungeonResultServices s_DungeonServices;

} // namespace

void InstallResultServices() {
    IAdvGameMenuServices* previous = SetAdvGameMenuServices(&s_AdvServices);
    // When the setter hands back this very object, as on a second install, it must not be stored:
    // next would point to itself and the weapon calls would recurse without end.
    if (previous != &s_AdvServices) {
        s_AdvServices.next = previous;
    }
    SetDungeonResults(&s_DungeonServices);
}
