/*
 * Runs the battle's effect drawing and two helper tasks next to it. An effect request prepares the
 * shared players of g_BattleCtrl, loads their textures, polls the load jobs and then updates the
 * players marked active until one reports its end; only the first player is drawn. A second task
 * sends the living characters home once and afterwards renews their depth order on every step. A
 * third runs a script label and ends when the effect drawing is idle. StartCharDrawing has to come
 * before any effect, and SetEffectActive after PlayBattleEffect, which clears the active marks.
 */
#include "game/battlepart/BattleCharVXODraw.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "common/directgraphics/DirectGraphics.h"
#include "game/battlepart/BattleBGTask.h"
#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/vxo/VxoCommand.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"

namespace {

constexpr const WCHAR* kTitle = u"CBattleVXODraw";
// Flag bit tested by DepthOrder to pick the characters that are handled again after all the
// others.
constexpr DWORD kFinishingMode = 0x1000;

CTaskWorkAlloc<CWork_BattleCharVXODraw> s_DrawAlloc;
CTaskWorkAlloc<CWork_BattleDrawPartyVXO> s_PartyAlloc;
CTaskWorkAlloc<CWork_BattleDrawConclusion> s_ConclusionAlloc;

HRESULT ReportNull() {
    BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
    return E_INVALIDARG;
}

// Null for a missing task as well as for one with another kind of work, so one check at the caller
// covers both.
template <class T> T* WorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<T*>(task->GetWork()) : nullptr;
}

// A player made ready for a new motion of the battle's packs.
void PreparePlayer(CTestVXOPlay* player) {
    player->Unload();
    player->InitShared(false);
    CTestVXOPlay::SetPackNames(u"besg.arc", u"besp");
}

void HangUnderWorld(CTestVXOPlay* player) {
    CTest3DObject* root = player->GetRootObject();
    CTest3DObject* world = GetVxoPoolObject(0);
    // Needs both objects and otherwise leaves the player as it is. The draw link is attached
    // separately from the object, so both have to be changed together.
    if (root != nullptr && world != nullptr) {
        root->SetBaseObject(world, 0, true);
        root->m_drawLink.SetBaseObject(&world->m_drawLink, true);
    }
}

// The battle script's effect commands play on the character drawing in its slot.
HRESULT PlayOnCharDrawing(const WCHAR* file, const WCHAR* motion, const WCHAR* name1,
                          const WCHAR* name2) {
    return PlayBattleEffect(GetBattleSlotTask(BattleSlotCharDrawing), file, motion, name1, name2);
}

// Works out the distance of each living character from the camera's eye and calls DetachPlayers
// from the farthest to the nearest, so the order of the calls is the result.
HRESULT DepthOrder() {
    float eye[3] = {};
    HRESULT hr = CWork_BattleBGTask::GetEyeWithOffset(GetBattleSlotTask(BattleSlotBackground),
                                                      &eye[0], &eye[1], &eye[2]);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    // Unused entries stay at null and distance 0. With 12 places for two sides of six, sorting
    // moves them behind every character that has a distance above 0, and the loops below skip
    // them.
    SBattleDepthEntry entries[12] = {};
    for (DWORD i = 0; i < 12; ++i) {
        // The index holds side and slot together: i = 8 is side 1, slot 2.
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(i / 6), i % 6);
        if (c == nullptr || c->GetHp() <= 0) {
            continue;
        }
        float p[3] = {};
        c->GetPosition(&p[0], &p[1], &p[2]);
        const float dx = p[0] - eye[0], dy = p[1] - eye[1], dz = p[2] - eye[2];
        // Plain straight-line distance: offsets of 300, 0 and 400 give 500.
        entries[i] = {c, std::sqrt(dx * dx + dy * dy + dz * dz)};
    }
    SortBattleDepthOrder(entries, 12);
    for (const SBattleDepthEntry& e : entries) {
        if (e.character != nullptr && FAILED(hr = e.character->DetachPlayers(false))) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    // A second pass, after all characters have had their turn, so that the flagged ones come last.
    // The target follows them, provided its overlay slot index is -1.
    for (const SBattleDepthEntry& e : entries) {
        if (e.character == nullptr || (e.character->GetFlags() & kFinishingMode) == 0) {
            continue;
        }
        e.character->DetachPlayers(false);
        CBattleChar* target = g_BattleCtrl.GetTarget();
        if (target != nullptr && target->GetOverlaySlotIndex() == -1) {
            target->DetachPlayers(false);
        }
    }
    return S_OK;
}

CTaskResult PartyDepthStep(CTaskInfo* /*task*/) {
    return FAILED(DepthOrder()) ? CTaskResult::Error : CTaskResult::Continue;
}

// Stops at the first failure, so characters later in the list may not have been sent home. Empty
// places and characters without HP are passed over.
HRESULT SendPartyHome(CWork_BattleDrawPartyVXO* w) {
    for (CBattleChar* c : w->m_pChars) {
        if (c != nullptr && c->GetHp() >= 1) {
            const HRESULT hr = ReturnBattleCharHome(c);
            if (FAILED(hr)) {
                BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
                return hr;
            }
        }
    }
    return S_OK;
}

// Sends the party home once, then swaps itself for the depth step; leaving this state installed
// would reset the characters on every step.
CTaskResult PartyFirstStep(CTaskInfo* task) {
    if (FAILED(SendPartyHome(WorkOf<CWork_BattleDrawPartyVXO>(task)))) {
        return CTaskResult::Error;
    }
    task->SetMoveProc(PartyDepthStep, nullptr);
    return CTaskResult::Continue;
}

CTaskResult ConclusionWait(CTaskInfo* task) {
    // IsCharDrawingIdle returns a failure code when there is no drawing task. That is not 0
    // either, so this task ends then instead of waiting forever.
    if (IsCharDrawingIdle(GetBattleSlotTask(BattleSlotCharDrawing)) != 0) {
        task->SetMoveProc(BattlePhase_End, nullptr);
    }
    return CTaskResult::Continue;
}

// Without a label there is nothing to wait for and the task ends. When the character is missing or
// not set up, the label is skipped, but the task still passes through the waiting state.
CTaskResult ConclusionFirst(CTaskInfo* task) {
    CWork_BattleDrawConclusion* w = WorkOf<CWork_BattleDrawConclusion>(task);
    if (w->m_pLabel == nullptr) {
        task->SetMoveProc(BattlePhase_End, nullptr);
        return CTaskResult::Continue;
    }
    if (w->m_pChar != nullptr && w->m_pChar->IsSetUp()) {
        w->m_pChar->RunScriptLabel(task, w, w->m_pLabel);
    }
    task->SetMoveProc(ConclusionWait, nullptr);
    return CTaskResult::Continue;
}

} // namespace

CWork_BattleCharVXODraw::CWork_BattleCharVXODraw() {
    // -1 marks a player without a texture job, which BattleCharDraw_Poll skips.
    std::fill(std::begin(m_TextureJobs), std::end(m_TextureJobs), -1);
}

HRESULT StartCharDrawing(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        return ReportNull();
    }
    const SBattleSubtaskDesc desc = {u"",
                                     &s_DrawAlloc,
                                     &typeid(CWork_BattleCharVXODraw),
                                     nullptr,
                                     5032,
                                     BattleCharDraw_Run,
                                     5042,
                                     BattleCharDraw_Draw};
    if (CreateBattleSubtask(kTitle, parent, slotRef, desc) == nullptr) {
        return E_FAIL;
    }
    // Gets the players ready in advance; a missing player is simply left out.
    for (DWORD i = 0; i < CBattleCtrl::kEffectPlayerCount; ++i) {
        if (CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(i); player != nullptr) {
            PreparePlayer(player);
        }
    }
    // Registered last, when the task exists, because script effects need a drawing task to play
    // on.
    SetBattleEffectPlayer(PlayOnCharDrawing);
    return S_OK;
}

HRESULT SetCharDrawingVisible(CTaskInfo* task, bool on) {
    if (task == nullptr) {
        return ReportNull();
    }
    if (on) {
        ShowBattleSubtask(task);
    } else {
        HideBattleSubtask(task);
    }
    return S_OK;
}

// Restarts all players with the same files and sends the task back to loading, whatever state it
// was in. Nothing moves yet, since every player is inactive until SetEffectActive marks it.
HRESULT PlayBattleEffect(CTaskInfo* task, const WCHAR* file, const WCHAR* motion,
                         const WCHAR* listA, const WCHAR* listB) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    if (w == nullptr) {
        return ReportNull();
    }
    for (DWORD i = 0; i < CBattleCtrl::kEffectPlayerCount; ++i) {
        CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(i);
        if (player == nullptr) {
            continue;
        }
        PreparePlayer(player);
        player->SetBranch(0, 0);
        if (CTest3DObject* root = player->GetRootObject(); root != nullptr) {
            root->SetAlpha(1.0f);
        }
        player->Start(file, motion, listA, listB);
        player->SetDrawFront(true);
        w->m_Active[i] = 0;
    }
    // Keeps IsCharDrawingIdle at 0 during loading, before any player is active. BattleCharDraw_Run
    // clears it when a player ends.
    w->m_EffectStarted = 1;
    task->SetMoveProc(BattleCharDraw_LoadTextures, nullptr);
    return S_OK;
}

// A value other than 0 lets BattleCharDraw_Run update this player. Without a position the player
// stays where it is and only the mark changes.
HRESULT SetEffectActive(CTaskInfo* task, DWORD value, DWORD index, const float* position) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    if (w == nullptr || index >= CWork_BattleCharVXODraw::kPlayers) {
        return ReportNull();
    }
    w->m_Active[index] = value;
    CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(index);
    if (position != nullptr && player != nullptr && player->GetRootObject() != nullptr) {
        player->SetPosition(position[0], position[1], position[2]);
        HangUnderWorld(player);
    }
    return S_OK;
}

// Three kinds of result: 1 when idle, 0 when busy and a failure code without a drawing task.
// Callers that only test for nonzero treat the last one as idle.
HRESULT IsCharDrawingIdle(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    if (w == nullptr) {
        return ReportNull();
    }
    const bool anyActive =
        std::any_of(std::begin(w->m_Active), std::end(w->m_Active), [](DWORD a) { return a != 0; });
    return w->m_EffectStarted == 0 && !anyActive ? 1 : 0;
}

HRESULT IsEffectRunning(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    if (w == nullptr) {
        return ReportNull();
    }
    // The plain m_Running value, not a status: nonzero from the first finished texture job until a
    // player ends.
    return w->m_Running;
}

CTaskResult BattleCharDraw_LoadTextures(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    for (DWORD i = 0; i < CBattleCtrl::kEffectPlayerCount; ++i) {
        // Cleared before anything else, so a missing player does not keep a job number from an
        // earlier effect.
        w->m_TextureJobs[i] = -1;
        CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(i);
        if (player == nullptr) {
            continue;
        }
        DWORD job = 0;
        const HRESULT hr = player->LoadTextures(CTestVXOPlay::GetImageArchive(), 0, true, &job);
        if (FAILED(hr)) {
            return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
        }
        w->m_TextureJobs[i] = static_cast<INT32>(job);
    }
    task->SetMoveProc(BattleCharDraw_Poll, nullptr);
    // Both loading states end in BattleCharDraw_Run, so its checks and the showing of the task go
    // on while textures load.
    return BattleCharDraw_Run(task);
}

CTaskResult BattleCharDraw_Poll(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    for (DWORD i = 0; i < CBattleCtrl::kEffectPlayerCount; ++i) {
        CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(i);
        if (player == nullptr || w->m_TextureJobs[i] == -1) {
            continue;
        }
        // Read as a signed number: below 0 is a failure, 0 means finished, and a value above 0
        // means still loading, which leaves the job for the next poll.
        const auto result =
            static_cast<INT32>(player->PollTextureJob(static_cast<DWORD>(w->m_TextureJobs[i])));
        if (result < 0) {
            return FailBattleStep(SRCLOC, result, kTitle, u"Error.");
        }
        if (result == 0) {
            WCHAR line[64] = {};
            mirabu::FormatW(line, std::size(line), u"\tCBattleVXODraw Finish Handle : %08X\n",
                            static_cast<DWORD>(w->m_TextureJobs[i]));
            OutputDebugStringW(line);
            // The number is dropped as soon as the job is finished, so it is not polled again.
            w->m_TextureJobs[i] = -1;
            w->m_Running = 1;
            task->SetMoveProc(BattleCharDraw_Run, nullptr);
        }
    }
    return BattleCharDraw_Run(task);
}

CTaskResult BattleCharDraw_Run(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    const DWORD dt = GetBattleElapsed();
    // m_Running is tested again on each pass. When one player ends, the loop stops and the players
    // after it are not updated in this step.
    for (DWORD i = 0; w->m_Running != 0 && i < CBattleCtrl::kEffectPlayerCount; ++i) {
        CTestVXOPlay* player = g_BattleCtrl.GetEffectPlayer(i);
        if (player == nullptr || w->m_Active[i] == 0) {
            continue;
        }
        HangUnderWorld(player);
        if (player->Update(dt, false, false)) {
            // The end of one player ends the whole effect. IsCharDrawingIdle still answers 0 until
            // the marks of the other players are cleared as well.
            w->m_Running = 0;
            w->m_EffectStarted = 0;
            w->m_Active[i] = 0;
            player->Unload();
            HideBattleSubtask(task);
        }
    }
    // Only the first player's event is passed on to the parent, and it is checked even when no
    // effect is running.
    if (CTestVXOPlay* first = g_BattleCtrl.GetEffectPlayer(0);
        first != nullptr && first->IsEventBit2()) {
        SendResultToParent(task, 1, 0);
    }
    ShowBattleSubtask(task);
    return CTaskResult::Continue;
}

// Draws only player 0. Once BeginDraw has succeeded, nothing returns before EndDraw, and an early
// exit added between them would leave the drawing open.
CTaskResult BattleCharDraw_Draw(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleCharVXODraw>(task);
    CTestVXOPlay* first = g_BattleCtrl.GetEffectPlayer(0);
    if (w == nullptr || first == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    CTest3DCamera& camera = GetVxoSharedCamera();
    // The camera is shared, so its target offset is set back to zero and the camera updated before
    // the player draws with it.
    camera.SetTargetOffset(0, 0, 0);
    camera.Update();
    first->Draw();
    g_Graphics.ResetViewport();
    hr = EndDraw(w);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

HRESULT StartPartyMotionDrawing(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        return ReportNull();
    }
    // A filled slot means that the task exists already; it is kept, and its stored characters stay
    // as they are.
    if (*slotRef != nullptr) {
        return S_OK;
    }
    const SBattleSubtaskDesc desc = {u"",     &s_PartyAlloc, &typeid(CWork_BattleDrawPartyVXO),
                                     nullptr, 5004,          PartyFirstStep,
                                     5014,    nullptr};
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    auto* w = WorkOf<CWork_BattleDrawPartyVXO>(task);
    // The list is taken once, at creation. SendPartyHome works from this copy, while DepthOrder
    // asks g_BattleCtrl again each time.
    for (DWORD i = 0; i < 12; ++i) {
        w->m_pChars[i] = g_BattleCtrl.GetCharQuiet(static_cast<INT32>(i / 6), i % 6);
    }
    return S_OK;
}

// Does the first step's work at once instead of on the task's next turn, so the order is right on
// return. Without a task there is nothing to refresh, which counts as success.
HRESULT RefreshPartyMotionDrawing(CTaskInfo* task) {
    auto* w = WorkOf<CWork_BattleDrawPartyVXO>(task);
    if (w == nullptr) {
        return S_OK;
    }
    HRESULT hr = SendPartyHome(w);
    if (SUCCEEDED(hr)) {
        hr = DepthOrder();
    }
    if (FAILED(hr)) {
        return hr;
    }
    task->SetMoveProc(PartyDepthStep, nullptr);
    return S_OK;
}

// Sorts in place from far to near. Distances 300, 900, 500 become 900, 300, 500 after the first
// pass and 900, 500, 300 after the second. Equal distances are not swapped with each other, and a
// count of 0 or 1 changes nothing.
void SortBattleDepthOrder(SBattleDepthEntry* entries, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        for (DWORD j = i + 1; j < count; ++j) {
            if (entries[i].distance < entries[j].distance) {
                std::swap(entries[i], entries[j]);
            }
        }
    }
}

HRESULT StartSkillEffect(CTaskInfo* parent, CTaskInfo** slotRef, DWORD mvPrio, DWORD drPrio,
                         const WCHAR* label, CBattleChar* character) {
    if (parent == nullptr || slotRef == nullptr) {
        return ReportNull();
    }
    const SBattleSubtaskDesc desc = {u"",
                                     &s_ConclusionAlloc,
                                     &typeid(CWork_BattleDrawConclusion),
                                     nullptr,
                                     mvPrio,
                                     ConclusionFirst,
                                     drPrio,
                                     nullptr};
    CTaskInfo* task = CreateBattleSubtask(u"CWork_BattleDrawConclusion", parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    auto* w = WorkOf<CWork_BattleDrawConclusion>(task);
    // Only the pointer is stored and it is used in the task's first step, so the label's text has
    // to stay valid until then.
    w->m_pLabel = label;
    w->m_pChar = character;
    return S_OK;
}
