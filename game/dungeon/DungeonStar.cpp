// The star counters, their gauges on the cockpit and the star mode.
#include "game/SaveData/PrivateSaveData.h"
#include "game/dungeon/DungeonWork.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kAllStarsResult = 25;
// The sum of both counters when each stands at the default maximum of 5; 5 and 4 make 9 and miss
// it.
constexpr INT32 kAllStars = 10;
enum : INT32 { GaugeBlinkOff = 0, GaugeBlinkFull = 1, GaugeBlinkActive = 2 };

CGameCommonStatusSaveData* CommonStatus() {
    CLocalSavePrivateData* live = GetLivePrivateData();
    return live != nullptr ? &live->commonStatus : nullptr;
}

} // namespace

INT32 CTWork_Dungeon::SetStarCount(INT32 kind, INT32 value) {
    if (kind != 0 && kind != 1) {
        LogPrintf(SRCLOC, LogLevelError, u"error : star kind %d", kind);
        return 1;
    }
    CGameCommonStatusSaveData* status = CommonStatus();
    if (status == nullptr) {
        return 1;
    }
    if (kind == 0) {
        status->SetStarCountA(value);
    } else {
        status->SetStarCountB(value);
    }
    return 0;
}

// Saves both counters in the status, then sets the blink of the gauges. The answer of SetStarCount
// is not looked at, so without live data the gauges still follow the counters.
void CTWork_Dungeon::ShowStars() {
    const DWORD mode = m_pLive != nullptr ? m_pLive->state.starMode : DungeonStarModeNone;
    for (INT32 kind = 0; kind < 2; ++kind) {
        SetStarCount(kind, m_Stars[kind].Get());
        // Mode 1 belongs to kind 0 and mode 2 to kind 1. The active mode's gauge is passed over so
        // that it keeps the GaugeBlinkActive set by SetStarMode.
        if (mode != DWORD(kind + 1)) {
            m_MoveInterface.SetGaugeBlink(kind, m_Stars[kind].Get() == m_Stars[kind].GetMaximum()
                                                    ? GaugeBlinkFull
                                                    : GaugeBlinkOff);
        }
    }
}

INT32 CTWork_Dungeon::RefreshStars() {
    const CGameCommonStatusSaveData* status = CommonStatus();
    if (status == nullptr) {
        return 1;
    }
    // Set clamps the saved count: under the default maximum a saved 7 becomes 5, and ShowStars
    // then writes that 5 back to the status.
    m_Stars[0].Set(INT32(status->GetStarCountA()));
    m_Stars[1].Set(INT32(status->GetStarCountB()));
    m_MoveInterface.SetStarGauges(m_Stars[0].Get(), m_Stars[1].Get());
    ShowStars();
    if (m_Stars[0].Get() + m_Stars[1].Get() == kAllStars) {
        OfferResult(kAllStarsResult, kAllStars);
    }
    return 0;
}

void CTWork_Dungeon::SetStarMode(DWORD mode) {
    const DWORD live = m_pLive != nullptr ? m_pLive->state.starMode : m_StarMode;
    // Setting the mode that is already live empties nothing. The upper bound keeps an odd saved
    // mode from indexing past m_Stars.
    if (live != DungeonStarModeNone && live != mode && live <= DungeonStarModeB) {
        // Leaving a mode uses up what was left of its stars; the status must not bring them
        // back on the next refresh.
        const INT32 kind = INT32(live) - 1;
        m_MoveInterface.SetGaugeBlink(kind, GaugeBlinkOff);
        m_Stars[kind].Set(0);
        SetStarCount(kind, 0);
        m_MoveInterface.SetStarGauges(m_Stars[0].Get(), m_Stars[1].Get());
    }
    if (mode == DungeonStarModeA || mode == DungeonStarModeB) {
        // Mode A gives light mode 2 and mode B gives light mode 1.
        m_MazeView.SetLightMode(INT32(3 - mode));
        m_MoveInterface.SetGaugeBlink(INT32(mode) - 1, GaugeBlinkActive);
    } else {
        mode = DungeonStarModeNone;
        m_MazeView.SetLightMode(0);
    }
    m_StarMode = mode;
    if (m_pLive != nullptr) {
        m_pLive->state.starMode = mode;
    }
}
