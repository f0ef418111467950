/*
 * Runs the star menu as a chain of task phases, each doing one frame's work and handing over with
 * SetMoveProc. OpenStarMenu enters the menu phase; a valid choice is paid for and moves to the
 * result phase, which waits for an effect or the create-kit and then applies the entry's final
 * part. Entries 0 and 1 branch into the member menu instead, where each confirmed member costs one
 * star until the counter is empty or the player cancels. m_StarMenuResult carries the choice from
 * phase to phase, and DungeonTaskProc takes over again at the end.
 */
#include "game/dungeon/DungeonStarMenu.h"

#include "common/FrameStep.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/dungeon/CockpitControl.h"
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/MaskFade.h"
#include "game/dungeon/createkit/CreateKit.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kSeCancel = 2;
constexpr DWORD kSeStarUsed = 36;
constexpr WCHAR kEffectMotion[] = u"出力";
constexpr DWORD kStarUsedFadeMs = 1000;
constexpr DWORD kStarUsedFadeColour = 0x808080;
constexpr DWORD kStarUsedFadePattern = 20;
constexpr DWORD kFadeAbove = 100;
constexpr DWORD kModeResults[2] = {26, 27}; // entries 8 and 9

// The star menu's entries: their costs, the transition each plays and the create-kit mode.
struct SStarEntry {
    INT32 a;
    INT32 b;
    const WCHAR* effect;
    INT32 kitMode; // -1: none
};
// The row number is the menu's decision, so the order has to match the cases in ApplyFinal and
// DungeonPhase_StarMenuResult. Entries 0 and 1 cost nothing here because DungeonPhase_CharaMenu
// takes one star for each member served.
constexpr SStarEntry kEntries[11] = {
    {0, 0, nullptr, -1},               // 0: a star A on one member
    {0, 0, nullptr, -1},               // 1: a star B on one member
    {1, 1, u"通常移行.vxo", -1},       // 2
    {2, 2, nullptr, -1},               // 3
    {3, 3, u"平穏移行.vxo", -1},       // 4
    {3, 3, u"戦慄移行.vxo", -1},       // 5
    {4, 0, nullptr, 1},                // 6
    {0, 4, nullptr, 0},                // 7
    {0, 5, u"マテリアル移行.vxo", -1}, // 8: only while mode 2 is active
    {5, 0, u"トライアル移行.vxo", -1}, // 9: only while mode 1 is active
    {5, 5, nullptr, 2},                // 10
};

void AddReviveStock(INT32 n) {
    if (CLocalSavePrivateData* live = GetLivePrivateData(); live != nullptr) {
        live->commonStatus.AddReviveStock(n);
    }
}

DWORD LiveMode(const CTWork_Dungeon* work) {
    return work->m_pLive != nullptr ? work->m_pLive->state.starMode : 0;
}

// Stores the table and redraws the count from it at once, so that a count drawn from the former
// table does not stay in force. Without live data nothing happens.
void SetEncounterTable(CTWork_Dungeon* work, DWORD table) {
    if (work->m_pLive != nullptr) {
        work->m_pLive->state.encounterTable = table;
        work->m_pLive->state.nextEncounterCount = work->m_NextBattle.Choice(table);
    }
}

// The member of the dungeon party with that character number, or null.
CCharData* FindMember(INT32 character) {
    for (CCharData* member : g_DungeonParty) {
        if (member != nullptr && GetMemberCharacterNumber(member) == character) {
            return member;
        }
    }
    return nullptr;
}

// Has to follow a Take: ShowStars also saves the counters, and without that the next RefreshStars
// would load the old counts and bring the spent stars back.
void ShowCounts(CTWork_Dungeon* work) {
    work->m_MoveInterface.SetStarGauges(work->m_Stars[0].Get(), work->m_Stars[1].Get());
    work->ShowStars();
}

// The entry's part that comes with the choice.
void ApplyImmediate(CTWork_Dungeon* work, INT32 entry) {
    const SStarEntry& e = kEntries[entry];
    if (e.effect != nullptr) {
        work->m_Effect.Start(e.effect, kEffectMotion);
    }
    if (e.kitMode >= 0) {
        if (FAILED(StartCreateKit(work->m_pOwnTask, &work->m_pCreateKitTask, DWORD(e.kitMode)))) {
            LogPrintf(SRCLOC, LogLevelWarning, u"create-kit %d did not start", e.kitMode);
        }
    }
    // The cost depends on the live mode, so it is read before the result phase switches that mode.
    // Entry 8 in mode 2 costs 0 A and 5 B; after the switch to mode 1 the same call would answer 0
    // and 0.
    const SStarCost cost = GetStarMenuCost(entry, LiveMode(work));
    if (cost.a != 0) {
        work->m_Stars[0].Take(cost.a);
    }
    if (cost.b != 0) {
        work->m_Stars[1].Take(cost.b);
    }
}

// The entry's part that comes when its presentation is over.
void ApplyFinal(CTWork_Dungeon* work, INT32 entry) {
    switch (entry) {
        case 2:
            SetEncounterTable(work, 0);
            break;
        case 3:
            // Refills each member present; entries 0 and 1 do this for a single member in
            // DungeonPhase_CharaMenu.
            for (CCharData* member : g_DungeonParty) {
                if (member != nullptr) {
                    member->RefillSkillUses();
                }
            }
            break;
        case 4:
            SetEncounterTable(work, 2);
            break;
        case 5:
            SetEncounterTable(work, 1);
            break;
        case 6:
        case 7:
            AddReviveStock(1);
            break;
        case 8:
        case 9: {
            // Entry 8 gives index 0 and result 26, entry 9 gives index 1 and result 27.
            const DWORD id = kModeResults[entry - 8];
            work->OfferResult(id, work->RaiseResultCounter(id));
            break;
        }
        case 10:
            AddReviveStock(3);
            break;
        default:
            break;
    }
}

// For the phases that do not call UpdateStarMenu: without this the control and its member menu
// would get no frame time there, and DungeonPhase_CloseStarMenu waits on that menu's state.
void UpdateMenus(CTWork_Dungeon* work) {
    CDungeonCockpitControl* control = work->m_MoveInterface.GetControl();
    control->Update(g_FrameElapsedMs);
    control->GetMemberMenu()->Update(g_FrameElapsedMs);
}

} // namespace

// Answers no cost for an entry outside the table, and for entries 8 and 9 outside the mode they
// need.
SStarCost GetStarMenuCost(INT32 entry, DWORD mode) {
    if (entry < 0 || entry >= INT32(std::size(kEntries))) {
        return {0, 0};
    }
    const SStarEntry& e = kEntries[entry];
    if ((entry == 8 && mode != 2) || (entry == 9 && mode != 1)) {
        return {0, 0};
    }
    return {e.a, e.b};
}

void CTWork_Dungeon::OpenStarMenu() {
    CloseDungeonTalk(m_pTalkTask);
    m_pOwnTask->SetMoveProc(DungeonPhase_StarMenu, nullptr);
    m_MoveInterface.GetControl()->OpenStarMenu(m_Stars[0].Get(), m_Stars[1].Get(), LiveMode(this));
}

CTaskResult DungeonPhase_StarMenu(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        work->m_MapChip.UpdateFrontMarkerBlink(g_FrameElapsedMs);
        CDungeonCockpitControl* control = work->m_MoveInterface.GetControl();
        work->m_MoveInterface.UpdateStarMenu(g_FrameElapsedMs, CurrentCockpitInput());
        if (!control->IsStarMenuFinished()) {
            return CTaskResult::Continue;
        }
        const INT32 entry = control->GetStarMenuDecision();
        // Kept for the later phases: the result phase picks its branch by it, and the member
        // phases tell star A from star B by it.
        work->m_StarMenuResult = entry;
        // A decision outside the table, such as a negative one, counts as cancel. Nothing has been
        // paid at this point.
        if (entry < 0 || entry >= INT32(std::size(kEntries))) {
            PlayStaticSe(kSeCancel);
            task->SetMoveProc(DungeonTaskProc, nullptr);
            return CTaskResult::Continue;
        }
        ApplyImmediate(work, entry);
        ShowCounts(work);
        task->SetMoveProc(DungeonPhase_StarMenuResult, nullptr);
        return CTaskResult::Continue;
    });
}

// Runs each frame until the chosen entry is over. A branch that still waits leaves finished false
// or returns early, so ApplyFinal runs once, in the frame that hands back to DungeonTaskProc.
CTaskResult DungeonPhase_StarMenuResult(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        const INT32 entry = work->m_StarMenuResult;
        bool finished = false;
        switch (entry) {
            case 0:
            case 1: {
                CDungeonCockpitMenu* members = work->m_MoveInterface.GetControl()->GetMemberMenu();
                // Only the buttons of members who are here: a hover elsewhere has no one to show.
                members->EnableAll();
                // Button i stands for character number i + 1: button 0 is character 1, button 4 is
                // character 5. DungeonPhase_CharaMenu converts the decision in the same way.
                for (INT32 i = 0; i < 5; ++i) {
                    members->EnableEntry(i, FindMember(i + 1) != nullptr);
                }
                members->Open(true);
                task->SetMoveProc(DungeonPhase_CharaMenu, nullptr);
                return CTaskResult::Continue;
            }
            case 2:
            case 4:
            case 5:
            case 8:
            case 9: {
                // An effect that could not start is over at once, with its mark.
                bool ended = !work->m_Effect.IsPlaying();
                bool mark = ended;
                if (!ended) {
                    work->m_Effect.Update(g_FrameElapsedMs, &ended, &mark);
                }
                // The mark is reported apart from the end, so the mode can change while the effect
                // still plays; the result is offered only at the end. Entry 8 leads from mode 2 to
                // mode 1 and entry 9 from mode 1 to mode 2, and SetStarMode empties the counter of
                // the mode that is left.
                if (mark && (entry == 8 || entry == 9)) {
                    work->SetStarMode(entry == 8 ? 1 : 2);
                }
                finished = ended;
                break;
            }
            case 3:
                finished = true;
                break;
            // Entries 6, 7 and 10 wait here until the create-kit is no longer active. Its task is
            // then stopped and the pointer nulled, so that no later frame asks about a task that
            // is gone.
            default:
                if (IsCreateKitActive(work->m_pCreateKitTask)) {
                    return CTaskResult::Continue;
                }
                if (work->m_pCreateKitTask != nullptr) {
                    StopTaskAndClearSlot(work->m_pCreateKitTask);
                    work->m_pCreateKitTask = nullptr;
                }
                finished = true;
                break;
        }
        if (finished) {
            ApplyFinal(work, entry);
            task->SetMoveProc(DungeonTaskProc, nullptr);
        }
        return CTaskResult::Continue;
    });
}

// Shows the skill panel of the hovered member while the menu is open. Once the menu has finished,
// a cancel goes back to the star menu, and a confirmed member is refilled, one star is taken and a
// fade covers the change.
CTaskResult DungeonPhase_CharaMenu(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        work->m_MapChip.UpdateFrontMarkerBlink(g_FrameElapsedMs);
        UpdateMenus(work);
        CDungeonCockpitControl* control = work->m_MoveInterface.GetControl();
        CDungeonCockpitMenu* members = control->GetMemberMenu();
        const INT32 hovered = members->GetDecision();
        CCharData* shown = hovered >= 0 ? FindMember(hovered + 1) : nullptr;
        if (shown != nullptr) {
            work->m_SkillPanel.Show(shown);
        } else {
            work->m_SkillPanel.Hide();
        }
        // Members may have been served since the star menu was filled, so on cancel its entries
        // get the present counts and mode before Resume brings it back.
        if (members->GetState() == CDungeonCockpitMenu::StateDecided && hovered < 0) {
            control->GetStarMenu()->SetEntryCounts(work->m_Stars[0].Get(), work->m_Stars[1].Get(),
                                                   LiveMode(work));
        }
        if (!members->IsFinished()) {
            return CTaskResult::Continue;
        }
        work->m_StarCharacter = hovered;
        if (hovered < 0) {
            PlayStaticSe(kSeCancel);
            control->GetStarMenu()->Resume();
            task->SetMoveProc(DungeonPhase_StarMenu, nullptr);
            work->m_SkillPanel.Hide();
            return CTaskResult::Continue;
        }
        if (hovered < 5) {
            // Buttons of absent characters were disabled when the menu opened, so a decision
            // without a member is treated as a broken state and ends in an error before a star is
            // taken.
            if (shown == nullptr) {
                LogPrintf(SRCLOC, LogLevelError,
                          u" CTWork_Dungeon::TMv_CharaMenuExec 指定キャラがいません=%u",
                          DWORD(hovered + 1));
                return CTaskResult::Error;
            }
            shown->RefillSkillUses();
        }
        PlayStaticSe(kSeStarUsed);
        // Only entries 0 and 1 lead to this phase, so the test splits them: entry 0 spends a star
        // A, entry 1 a star B.
        work->m_Stars[work->m_StarMenuResult == 0 ? 0 : 1].Take(1);
        ShowCounts(work);
        // The new fade goes into the same slot, so a fade still held there is stopped first;
        // otherwise its pointer would be overwritten.
        if (work->m_pMaskFadeTask != nullptr) {
            StopTaskAndClearSlot(work->m_pMaskFadeTask);
            work->m_pMaskFadeTask = nullptr;
        }
        const HRESULT hr =
            StartMaskFade(&work->m_pMaskFadeTask, task, kStarUsedFadeMs, kStarUsedFadeColour,
                          kStarUsedFadePattern, 1, task->MvPrio(), task->DrPrio() + kFadeAbove);
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return CTaskResult::Error;
        }
        task->SetMoveProc(DungeonPhase_StarUsed, nullptr);
        work->m_SkillPanel.Hide();
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_StarUsed(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        work->m_MapChip.UpdateFrontMarkerBlink(g_FrameElapsedMs);
        if (IsMaskFadeRunning(work->m_pMaskFadeTask)) {
            return CTaskResult::Continue;
        }
        StopTaskAndClearSlot(work->m_pMaskFadeTask);
        work->m_pMaskFadeTask = nullptr;
        CDungeonCockpitControl* control = work->m_MoveInterface.GetControl();
        const CDungeonStarCounter& spent = work->m_Stars[work->m_StarMenuResult == 0 ? 0 : 1];
        // With 2 stars the first member leaves 1 and the member menu comes back for another
        // choice; the second leaves 0 and both menus close.
        if (spent.Get() == 0) {
            control->GetMemberMenu()->Close(true, true);
            control->GetStarMenu()->Close(true, true);
            task->SetMoveProc(DungeonPhase_CloseStarMenu, nullptr);
            return CTaskResult::Continue;
        }
        control->GetMemberMenu()->Resume();
        control->GetMemberMenu()->RequestRefresh();
        task->SetMoveProc(DungeonPhase_CharaMenu, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_CloseStarMenu(CTaskInfo* task) {
    return WithDungeonWork(task, [task](CTWork_Dungeon* work) {
        UpdateMenus(work);
        // Both menus were told to close together, but only the member menu's state decides when
        // the dungeon goes on.
        if (work->m_MoveInterface.GetControl()->GetMemberMenu()->GetState() ==
            CDungeonCockpitMenu::StateClosed) {
            task->SetMoveProc(DungeonTaskProc, nullptr);
        }
        return CTaskResult::Continue;
    });
}
