/*
 * Plays the gathering scene and drives it as a chain of move procs on the dungeon's task; a small
 * separate player runs one-shot effects. StartSaisyu sets up the view and the first state. From
 * there the task goes through five presses, up to two extensions that lead back to the presses, an
 * optional star award, the completion and a covering fade to SaisyuEnd, which passes it on to the
 * step count. The states share the work's m_Saisyu view and its m_Gather counters, and each one
 * stays the move proc until its wait is over.
 */
#include "game/dungeon/DungeonSaisyu.h"

#include <algorithm>
#include <new>

#include "common/FrameStep.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/dungeon/CockpitInput.h"
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonVariables.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/MaskFade.h"
#include "game/statusunit/StatusUnitParts.h"
#include "game/vxo/VxoCommand.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

// The dungeon's motions and their pictures.
void UseDungeonPack() {
    // The names are set on the class and not on one player, so both users below set them again
    // before they start a file.
    CTestVXOPlay::SetPackNames(u"besg.arc", u"dgcp");
}

} // namespace

HRESULT CSaisyuEffectPlayer::Start(const WCHAR* file, const WCHAR* motion) {
    Release();
    UseDungeonPack();
    m_pPlayer = new (std::nothrow) CTestVXOPlay;
    if (m_pPlayer == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    m_pPlayer->InitShared(false);
    const HRESULT hr = m_pPlayer->Start(file, motion, nullptr, nullptr);
    if (FAILED(hr)) {
        // The caller goes on without the effect.
        LogPrintf(SRCLOC, LogLevelWarning, u"effect %s : hr = 0x%08x", file, DWORD(hr));
        Release();
        return hr;
    }
    GetVxoSharedCamera().ResetDefault();
    GetVxoSharedCamera().Update();
    return S_OK;
}

// Both flags are cleared first, so a caller may read them even without a player. On the frame the
// effect ends only *ended is set: the player is already deleted and can't be asked for its mark.
void CSaisyuEffectPlayer::Update(DWORD elapsedMs, bool* ended, bool* mark) {
    *ended = false;
    *mark = false;
    if (m_pPlayer == nullptr) {
        return;
    }
    if (m_pPlayer->Update(elapsedMs, false, false)) {
        *ended = true;
        Release();
        return;
    }
    *mark = m_pPlayer->IsMarkReached();
}

void CSaisyuEffectPlayer::Release() {
    if (m_pPlayer != nullptr) {
        m_pPlayer->ReleaseObjects();
        delete m_pPlayer;
        m_pPlayer = nullptr;
    }
}

// ---- the gathering scene

namespace {

constexpr WCHAR kMotion[] = u"出力";
constexpr WCHAR kMotion2[] = u"出力2";
constexpr INT32 kObjects = 5;

// Files by player and kind; the swing's two names are drawn once per gathering.
const WCHAR* const kFiles[2][CSaisyuView::kPlayers] = {
    {u"採取_開始.vxo", u"採取_完了.vxo", nullptr, nullptr, u"採取_草.vxo", u"採取_草.vxo",
     u"採取_草.vxo", u"採取_草.vxo", u"採取_草.vxo", u"採取_復活(Pelisa).vxo", u"背景_洞窟.vxo"},
    {u"採掘_開始.vxo", u"採掘_完了.vxo", nullptr, nullptr, u"採掘_岩.vxo", u"採掘_岩.vxo",
     u"採掘_岩.vxo", u"採掘_岩.vxo", u"採掘_岩.vxo", u"採掘_復活(Ossane).vxo", u"背景_洞窟.vxo"},
};
// Indexed by kind, then by the character drawn in Setup. These names fill the places of the two
// null entries in each row of kFiles.
const WCHAR* const kSwingFiles[2][2] = {
    {u"採取_Haldor(振り).vxo", u"採取_Grevane(振り).vxo"},
    {u"採掘_Amelune(振り).vxo", u"採掘_Zui(振り).vxo"},
};
// Indexed by kind, then by object: entry n is the place of player PlayerObject + n.
constexpr POINT kObjectPositions[2][kObjects] = {
    {{64, 2}, {32, 14}, {0, -10}, {-32, 14}, {-64, 2}},
    {{32, -52}, {48, -100}, {-32, -52}, {0, -116}, {-48, -100}},
};
constexpr POINT kSwingPosition{149, 22};
// Object numbers by falling y of kObjectPositions: 14, 14, 2, 2, -10 for gathering and -52, -52,
// -100, -100, -116 for mining. A changed position may need a changed order here.
constexpr INT32 kLinkOrder[2][kObjects] = {{1, 3, 0, 4, 2}, {0, 2, 1, 4, 3}};

// Item icons in the cockpit picture by icon number; numbers past the table take entry 2's.
constexpr RECT kIconRects[11] = {
    {297, 972, 349, 1024}, {349, 972, 401, 1024}, {505, 972, 557, 1024}, {505, 972, 557, 1024},
    {401, 972, 453, 1024}, {505, 972, 557, 1024}, {505, 972, 557, 1024}, {505, 972, 557, 1024},
    {505, 972, 557, 1024}, {505, 972, 557, 1024}, {453, 972, 505, 1024},
};

constexpr DWORD kBlinkPeriodMs = 1000;

} // namespace

// Loads the players, puts them at their places and leaves all but the start paused, then brings
// the cockpit parts to their opening look. A file that can't start only costs its own player,
// whose entry becomes null; a failed allocation ends the set-up with E_OUTOFMEMORY.
HRESULT CSaisyuView::Setup(DWORD kind, CGraphicParts* const* parts, CSimpleText* const* texts) {
    // The kind indexes tables of two rows, so any value other than mining is turned into gathering
    // before its first use.
    kind = kind == SaisyuKindMine ? SaisyuKindMine : SaisyuKindGather;
    std::copy(texts, texts + kTexts, m_Texts);
    std::copy(parts, parts + kParts, m_Parts);
    // Drawn once, before the loop, so that both swing players show the same character: they use
    // one file and differ only in the motion.
    m_SwingCharacter = DWORD(mirabu::CrtRand() % 2);
    UseDungeonPack();
    for (INT32 p = 0; p < kPlayers; ++p) {
        const bool swing = p == PlayerSwing || p == PlayerSwing2;
        const WCHAR* file = swing ? kSwingFiles[kind][m_SwingCharacter] : kFiles[kind][p];
        if (m_Players[p] == nullptr) {
            m_Players[p] = new (std::nothrow) CTestVXOPlay;
            if (m_Players[p] == nullptr) {
                return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
            }
        }
        m_Players[p]->InitShared(false);
        const HRESULT hr =
            m_Players[p]->Start(file, p == PlayerSwing2 ? kMotion2 : kMotion, nullptr, nullptr);
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelWarning, u"gathering %s : hr = 0x%08x", file, DWORD(hr));
            m_Players[p]->ReleaseObjects();
            delete m_Players[p];
            m_Players[p] = nullptr;
        }
    }
    GetVxoSharedCamera().ResetDefault();
    GetVxoSharedCamera().Update();
    for (INT32 p = 0; p < kPlayers; ++p) {
        CTestVXOPlay* player = m_Players[p];
        if (player == nullptr) {
            continue;
        }
        if (p != PlayerExtension) {
            player->Update(0, true, true);
        }
        player->SetPaused(true);
        POINT at{0, 0};
        if (p == PlayerSwing || p == PlayerSwing2) {
            at = kSwingPosition;
        } else if (p >= PlayerObject && p < PlayerObject + kObjects) {
            at = kObjectPositions[kind][p - PlayerObject];
        }
        // Players that are neither swings nor objects stay at the origin.
        player->SetPosition(float(at.x), float(at.y), 0.0f);
    }
    // The start is the one player that runs at once. DungeonPhase_SaisyuWaitStart waits for its
    // end; the swing, objects, extension and completion stay paused until Run starts them.
    if (m_Players[PlayerStart] != nullptr) {
        m_Players[PlayerStart]->SetPaused(false);
    }
    if (m_Players[PlayerFinish] != nullptr) {
        m_Players[PlayerFinish]->SetVisible(false);
    }
    if (m_Players[PlayerSwing] != nullptr) {
        m_Players[PlayerSwing]->SetLoop(true);
        m_Players[PlayerSwing]->SetStopAtMarks(true);
    }
    if (m_Players[PlayerSwing2] != nullptr) {
        m_Players[PlayerSwing2]->SetVisible(false);
    }
    if (m_Players[PlayerExtension] != nullptr) {
        m_Players[PlayerExtension]->SetVisible(false);
    }
    // Everything is switched on first and the exceptions are switched off after it, so the order
    // matters. Both prompts stay hidden until the start has ended, and of the two kind labels only
    // the matching one comes back.
    for (CGraphicParts* part : m_Parts) {
        if (part != nullptr) {
            part->SetVisible(true);
        }
    }
    m_PartsShown = 1;
    for (const INT32 n : {INT32(PartPromptGather), INT32(PartPromptMine), INT32(PartKindGather),
                          INT32(PartKindMine)}) {
        if (m_Parts[n] != nullptr) {
            m_Parts[n]->SetVisible(false);
        }
    }
    if (CGraphicParts* label = m_Parts[kind == SaisyuKindMine ? PartKindMine : PartKindGather]) {
        label->SetVisible(true);
    }
    m_PromptBlink = 0;
    m_Kind = kind;
    // The flag is true for the first player that really gets linked. If the swing is missing, the
    // next existing player takes it over. The background is not linked at all.
    bool first = true;
    const auto link = [&](INT32 p) {
        if (m_Players[p] != nullptr) {
            m_Players[p]->LinkToWorld(first);
            first = false;
        }
    };
    link(PlayerSwing);
    link(PlayerSwing2);
    for (const INT32 o : kLinkOrder[kind]) {
        link(PlayerObject + o);
    }
    link(PlayerExtension);
    link(PlayerStart);
    link(PlayerFinish);
    // Has to follow the loop that shows all parts: it hides the item frames and icons again and
    // leaves only the count for five visible.
    ShowItems(kItems);
    return S_OK;
}

// Gives kObjects entries. m_Kind is a valid row because Setup stores only the corrected kind.
const INT32* CSaisyuView::ObjectOrder() const {
    return kLinkOrder[m_Kind];
}

// A missing player has to count as ended, or a state waiting for a file that didn't start would
// never move on.
bool CSaisyuView::HasEnded(INT32 player) const {
    return m_Players[player] == nullptr || m_Players[player]->IsFinished();
}

// With shown false the visibility is left as it is; the player is not hidden.
void CSaisyuView::Run(INT32 player, bool shown) {
    if (CTestVXOPlay* p = m_Players[player]; p != nullptr) {
        p->Restart(false);
        p->SetPaused(false);
        if (shown) {
            p->SetVisible(true);
        }
    }
}

// Swing i also sets object i going, for i from 0 to 4. Values from 5 to 10 play the swing alone,
// and larger ones are refused before anything runs.
HRESULT CSaisyuView::PlaySwing(DWORD i) {
    if (i > 10) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : swing %u", i);
    }
    Run(PlayerSwing, false);
    if (i < DWORD(kObjects)) {
        Run(PlayerObject + INT32(i), false);
    }
    // Update clears this when the swing reaches its mark, and DungeonPhase_SaisyuAfterSwings waits
    // for that.
    m_SwingRunning = 1;
    return S_OK;
}

void CSaisyuView::Update(DWORD elapsedMs) {
    for (INT32 p = 0; p < kPlayers; ++p) {
        if (m_Players[p] != nullptr) {
            m_Players[p]->Update(elapsedMs, false, p != PlayerBackground);
        }
    }
    // A missing swing has nothing to wait for.
    if (m_SwingRunning != 0 &&
        (m_Players[PlayerSwing] == nullptr || m_Players[PlayerSwing]->IsMarkReached())) {
        m_SwingRunning = 0;
    }
    // The timer also runs while the prompt isn't blinking, so a blink may begin anywhere in its
    // period.
    m_BlinkTimer += elapsedMs;
    // Both frames are hidden on each update and at most one is shown again, so clearing
    // m_PromptBlink is enough to remove them.
    for (const INT32 n : {INT32(PartPromptFrame), INT32(PartPromptFrame2)}) {
        if (m_Parts[n] != nullptr) {
            m_Parts[n]->SetVisible(false);
        }
    }
    if (m_PromptBlink != 0) {
        // Each frame has half of the period: at 1300 ms the remainder is 300 and the first one
        // shows, at 1700 ms it is 700 and the second one shows.
        const INT32 n = m_BlinkTimer % kBlinkPeriodMs >= kBlinkPeriodMs / 2 ? PartPromptFrame2
                                                                            : PartPromptFrame;
        if (m_Parts[n] != nullptr) {
            m_Parts[n]->SetVisible(true);
        }
    }
}

// Shows the presses left and the items won so far. Parts 0 to 4 are the item frames, 5 to 9 their
// icons, and the six from PartCountFirst on (16 to 21) the counts 0 to 5, of which one is visible.
void CSaisyuView::ShowItems(INT32 remaining) {
    m_Remaining = remaining;
    for (INT32 n = 0; n <= kItems; ++n) {
        if (CGraphicParts* count = m_Parts[PartCountFirst + n]) {
            count->SetVisible(n == remaining);
        }
    }
    for (INT32 k = 0; k < kItems; ++k) {
        CGraphicParts* frame = m_Parts[k];
        CGraphicParts* icon = m_Parts[kItems + k];
        for (CGraphicParts* part : {frame, icon}) {
            if (part != nullptr) {
                part->SetVisible(false);
            }
        }
        // Cleared before the early exits below, so that a place without an item doesn't keep the
        // name it showed earlier.
        if (m_Texts[k] != nullptr) {
            m_Texts[k]->SetText(u"");
        }
        // The places fill from the last one back. After the first press remaining is 4, so only
        // place 4 shows, with item 4 - 4 = 0; after the second, place 3 joins it with item 1.
        const CItemData* item = m_Items[kItems - 1 - k];
        if (k < remaining) {
            continue;
        }
        for (CGraphicParts* part : {frame, icon}) {
            if (part != nullptr) {
                part->SetVisible(true);
            }
        }
        // An empty gather shows its frame alone.
        if (item == nullptr) {
            if (icon != nullptr) {
                icon->SetVisible(false);
            }
            continue;
        }
        const INT32 number = INT32(item->GetDefinition().value1);
        const RECT& r = kIconRects[number >= 0 && number <= 10 ? number : 2];
        if (icon != nullptr) {
            icon->SetSourceRect(r.left, r.top, r.right, r.bottom);
        }
        if (m_Texts[k] != nullptr) {
            m_Texts[k]->SetText(item->GetDefinition().name);
        }
    }
}

// Swaps the looping swing for the second swing player, which is only made visible and keeps the
// pause from Setup, and plays the completion. DungeonPhase_SaisyuWaitFinish then waits for that
// one.
void CSaisyuView::Finish() {
    if (m_Players[PlayerSwing2] != nullptr) {
        m_Players[PlayerSwing2]->SetVisible(true);
    }
    if (m_Players[PlayerSwing] != nullptr) {
        m_Players[PlayerSwing]->SetVisible(false);
    }
    Run(PlayerFinish, true);
}

// Draws the cockpit parts and texts only, not the VXO players. An empty part entry ends the part
// loop, while an empty text is just passed over, and the first failing draw ends the call.
HRESULT CSaisyuView::Draw() {
    if (m_PartsShown == 0) {
        return S_OK;
    }
    for (CGraphicParts* part : m_Parts) {
        if (part == nullptr) {
            break;
        }
        const HRESULT hr = part->Draw();
        if (FAILED(hr)) {
            return hr;
        }
    }
    for (CSimpleText* text : m_Texts) {
        if (text != nullptr) {
            const HRESULT hr = text->Draw();
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    return S_OK;
}

// Frees the players alone; the parts and texts are borrowed and their pointers stay. Calling it
// again does nothing, so the destructor may follow an earlier release.
void CSaisyuView::Release() {
    for (CTestVXOPlay*& player : m_Players) {
        if (player != nullptr) {
            player->ReleaseObjects();
            player->Unload();
            delete player;
            player = nullptr;
        }
    }
}

// ---- the dungeon's gathering states

namespace {

// With kParts and kTexts this takes the cockpit's parts 114 to 135 and its texts 3 to 7. The order
// there must match the part numbers in CSaisyuView.
constexpr INT32 kFirstGatherPart = 114;
constexpr INT32 kFirstGatherText = 3;
constexpr DWORD kStarAwardPriority = 10001;
constexpr DWORD kFadeMs = 500;
constexpr DWORD kFadeColour = 0xFFFFFF;
constexpr DWORD kCoverPattern = 6;
constexpr DWORD kUncoverPattern = 5;
constexpr DWORD kFadeAbove = 100;
// What each extension adds to m_GatherBonus: 50 after the first, 50 + 200 = 250 after the second.
constexpr INT32 kExtensionChance[2] = {50, 200};
constexpr UINT64 kPressActions = 0x1 | 0x80; // left click, decide

DungeonStarAwardStarter s_StarAward = nullptr;

// Every gathering state advances the scene first.
template <class F> CTaskResult WithSaisyu(CTaskInfo* task, F&& body) {
    // Since the update comes before the body, the states see players and swing flags that already
    // include this frame's time.
    return WithDungeonWork(task, [&body](CTWork_Dungeon* work) {
        work->m_Saisyu.Update(g_FrameElapsedMs);
        return body(work);
    });
}

DWORD StateTable(const CTWork_Dungeon* work) {
    return work->m_pLive != nullptr ? work->m_pLive->state.encounterTable : 0;
}

// The work has one slot for a mask fade, so a fade still held there is stopped before the new one
// takes its place. The new fade is drawn 100 above the dungeon's own draw priority.
HRESULT StartGatherFade(CTWork_Dungeon* work, DWORD pattern, DWORD direction) {
    if (work->m_pMaskFadeTask != nullptr) {
        StopTaskAndClearSlot(work->m_pMaskFadeTask);
        work->m_pMaskFadeTask = nullptr;
    }
    CTaskInfo* task = work->m_pOwnTask;
    const HRESULT hr = StartMaskFade(&work->m_pMaskFadeTask, task, kFadeMs, kFadeColour, pattern,
                                     direction, task->MvPrio(), task->DrPrio() + kFadeAbove);
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

} // namespace

DungeonStarAwardStarter SetDungeonStarAwardStarter(DungeonStarAwardStarter starter) {
    const DungeonStarAwardStarter previous = s_StarAward;
    s_StarAward = starter;
    return previous;
}

// The point has to be stored first, because SaisyuBegin looks up the kind with it.
void CTWork_Dungeon::StartSaisyu(INT32 point) {
    m_GatherPoint = DWORD(point);
    SaisyuBegin();
}

// Resets the counters, hides the movement interface, fills the view and makes the first gathering
// state the task's move proc. SaisyuEnd shows the interface again.
void CTWork_Dungeon::SaisyuBegin() {
    m_GatherBonus = 0;
    m_GatherIndex = 0;
    m_GatherExtensions = 0;
    std::fill(std::begin(m_Saisyu.m_Items), std::end(m_Saisyu.m_Items), nullptr);
    m_MoveInterface.SetShown(false);
    WORD kind = SaisyuKindGather;
    if (m_GatherList.GetKind(INT32(m_GatherPoint), &kind) != 0) {
        // A point without a row of the list gathers nothing.
        LogPrintf(SRCLOC, LogLevelWarning, u"gathering point %u has no list row", m_GatherPoint);
    }
    CDungeonCockpitControl* control = m_MoveInterface.GetControl();
    CGraphicParts* parts[CSaisyuView::kParts];
    for (INT32 i = 0; i < CSaisyuView::kParts; ++i) {
        parts[i] = control->GetPart(kFirstGatherPart + i);
    }
    CSimpleText* texts[CSaisyuView::kTexts];
    for (INT32 i = 0; i < CSaisyuView::kTexts; ++i) {
        texts[i] = control->GetBase()->GetText(kFirstGatherText + i);
    }
    m_Saisyu.Setup(kind, parts, texts);
    m_GatherKind = m_Saisyu.m_Kind;
    CloseDungeonTalk(m_pTalkTask);
    m_pOwnTask->SetMoveProc(DungeonPhase_SaisyuWaitStart, nullptr);
}

// Runs once the covering fade is over, so the scene is taken away and the movement interface put
// back behind the cover before the uncovering fade starts.
void CTWork_Dungeon::SaisyuEnd() {
    // The point is unsigned, so a negative number given to StartSaisyu has become a huge one and
    // fails this bound as well. Nothing is marked as exhausted in that case.
    if (m_pFloor != nullptr && m_GatherPoint < kDungeonGatherSlots) {
        SDungeonGatherSlot& slot = m_pFloor->gatherSlots[m_GatherPoint];
        slot.exhausted = 1;
        slot.revivalCounter = DWORD(m_GatherRevival.Choice(StateTable(this)));
    }
    m_Saisyu.Release();
    // Release doesn't touch this flag, and with it still set Draw would go on drawing the
    // gathering parts.
    m_Saisyu.m_PartsShown = 0;
    m_MoveInterface.SetShown(true);
    StartGatherFade(this, kUncoverPattern, 1);
    m_pOwnTask->SetMoveProc(DungeonPhase_SaisyuCount, nullptr);
}

CTaskResult DungeonPhase_SaisyuWaitStart(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        CSaisyuView& view = work->m_Saisyu;
        if (!view.HasEnded(CSaisyuView::PlayerStart)) {
            return CTaskResult::Continue;
        }
        const INT32 prompt = view.m_Kind == SaisyuKindMine ? CSaisyuView::PartPromptMine
                                                           : CSaisyuView::PartPromptGather;
        if (view.m_Parts[prompt] != nullptr) {
            view.m_Parts[prompt]->SetVisible(true);
        }
        view.m_PromptBlink = 1;
        task->SetMoveProc(DungeonPhase_SaisyuDoing, nullptr);
        return CTaskResult::Continue;
    });
}

// Handles one press per frame and moves on after the fifth. It doesn't wait for the running swing,
// so a quick press restarts the swing animation.
CTaskResult DungeonPhase_SaisyuDoing(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        if (!CurrentCockpitInput().Pressed(kPressActions)) {
            return CTaskResult::Continue;
        }
        CSaisyuView& view = work->m_Saisyu;
        WCHAR name[kSaisyuNameChars] = {};
        // Stays null when the draw fails, when it gives the none name or when the item can't be
        // created. Otherwise the item is added here, at the press, and not at the end of the
        // gathering.
        CItemData* item = nullptr;
        if (work->m_GatherList.Choice(INT32(work->m_GatherPoint), name,
                                      INT32(work->m_GatherBonus)) == 0 &&
            !IsNoneName(name) && FAILED(AddItemByName(name, 1, &item))) {
            LogPrintf(SRCLOC, LogLevelWarning, u"採取アイテム作成失敗\n アイテム名 = %s\n", name);
            item = nullptr;
        }
        // A press that draws nothing still counts: a point of "なし" must come to its end.
        const INT32 i = work->m_GatherIndex;
        // Must be stored before ShowItems, which reads the entry to show its icon and name.
        view.m_Items[i] = item;
        view.PlaySwing(DWORD(i));
        view.ShowItems(view.m_Remaining - 1);
        if (++work->m_GatherIndex >= CSaisyuView::kItems) {
            task->SetMoveProc(DungeonPhase_SaisyuAfterSwings, nullptr);
        }
        return CTaskResult::Continue;
    });
}

// Waits for the last swing's mark, then decides between another round of five presses, the star
// award and the completion. With two extensions at most, a gathering has up to 15 presses.
CTaskResult DungeonPhase_SaisyuAfterSwings(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        CSaisyuView& view = work->m_Saisyu;
        if (view.m_SwingRunning != 0) {
            return CTaskResult::Continue;
        }
        const DWORD table = StateTable(work);
        if (work->m_GatherExtensions < 2 &&
            work->m_TableChoice.ChoiceSaisyuEntyou(table, DWORD(work->m_GatherExtensions))) {
            // The count is still the old one here and picks the entry for this extension, so it
            // may only be raised afterwards. DungeonPhase_SaisyuDoing passes the bonus to each
            // later item draw.
            work->m_GatherBonus += DWORD(kExtensionChance[work->m_GatherExtensions]);
            ++work->m_GatherExtensions;
            work->m_GatherIndex = 0;
            // Only the pointers for the display are dropped. The items of the finished round were
            // already added at their presses.
            std::fill(std::begin(view.m_Items), std::end(view.m_Items), nullptr);
            view.ShowItems(CSaisyuView::kItems);
            view.Run(CSaisyuView::PlayerExtension, true);
            task->SetMoveProc(DungeonPhase_SaisyuWaitExtension, nullptr);
            return CTaskResult::Continue;
        }
        // Reached only when no further extension comes, so the prompt stays on screen through the
        // extensions.
        for (const INT32 n :
             {INT32(CSaisyuView::PartPromptGather), INT32(CSaisyuView::PartPromptMine)}) {
            if (view.m_Parts[n] != nullptr) {
                view.m_Parts[n]->SetVisible(false);
            }
        }
        view.m_PromptBlink = 0;
        // The tutorial gets the award whatever this draw says.
        const bool star = work->m_TableChoice.ChoiceSaisyuStar(table);
        const bool tutorial = GetDungeonVariable(u"nDungeonMaterialTutorial") != 0;
        if (!tutorial && !star) {
            view.Finish();
            task->SetMoveProc(DungeonPhase_SaisyuWaitFinish, nullptr);
            return CTaskResult::Continue;
        }
        // Stays 1 while "nNotTrialStarOnly" is 0. Otherwise the tutorial gives 2 and a normal
        // gathering the live state's star mode, or 0 without a live state.
        DWORD kind = 1;
        if (GetDungeonVariable(u"nNotTrialStarOnly") != 0) {
            kind = tutorial ? 2 : (work->m_pLive != nullptr ? work->m_pLive->state.starMode : 0);
        }
        const HRESULT hr = s_StarAward != nullptr
                               ? s_StarAward(task, &work->m_pStarAwardTask, kStarAwardPriority,
                                             task->DrPrio() + 1, kind)
                               : StartGetStarResult(task, &work->m_pStarAwardTask,
                                                    kStarAwardPriority, INT32(kind));
        if (FAILED(hr)) {
            // Decided again on the next frame.
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            return CTaskResult::Continue;
        }
        task->SetMoveProc(DungeonPhase_SaisyuWaitStar, nullptr);
        return CTaskResult::Continue;
    });
}

// Once the extension has played, rewinds the five objects and the extension and pauses them, so
// that the next round of presses finds them as at the beginning.
CTaskResult DungeonPhase_SaisyuWaitExtension(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        CSaisyuView& view = work->m_Saisyu;
        if (!view.HasEnded(CSaisyuView::PlayerExtension)) {
            return CTaskResult::Continue;
        }
        const INT32* order = view.ObjectOrder();
        for (INT32 k = 0; k < 5; ++k) {
            if (CTestVXOPlay* object = view.m_Players[CSaisyuView::PlayerObject + order[k]]) {
                object->Restart(false);
                object->Update(0, true, true);
                object->SetPaused(true);
            }
        }
        if (CTestVXOPlay* extension = view.m_Players[CSaisyuView::PlayerExtension]) {
            extension->Restart(false);
            extension->Update(0, true, true);
            extension->SetPaused(true);
            extension->SetVisible(false);
        }
        task->SetMoveProc(DungeonPhase_SaisyuDoing, nullptr);
        return CTaskResult::Continue;
    });
}

// An empty slot counts as a closed award. The completion is started only now, so it doesn't play
// while the award is still active.
CTaskResult DungeonPhase_SaisyuWaitStar(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        if (work->m_pStarAwardTask != nullptr && IsTaskActive(work->m_pStarAwardTask)) {
            return CTaskResult::Continue;
        }
        work->m_Saisyu.Finish();
        if (GetDungeonVariable(u"nDungeonMaterialTutorial") != 0) {
            // Comes before RefreshStars, so that the refresh follows the new count.
            work->SetStarCount(0, 5);
        }
        work->RefreshStars();
        task->SetMoveProc(DungeonPhase_SaisyuWaitFinish, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult DungeonPhase_SaisyuWaitFinish(CTaskInfo* task) {
    return WithSaisyu(task, [task](CTWork_Dungeon* work) {
        if (!work->m_Saisyu.HasEnded(CSaisyuView::PlayerFinish)) {
            return CTaskResult::Continue;
        }
        StartGatherFade(work, kCoverPattern, 0);
        task->SetMoveProc(DungeonPhase_SaisyuWaitFade, nullptr);
        return CTaskResult::Continue;
    });
}

// An empty slot counts as a finished fade, so the gathering also ends when no cover is held there.
CTaskResult DungeonPhase_SaisyuWaitFade(CTaskInfo* task) {
    return WithSaisyu(task, [](CTWork_Dungeon* work) {
        if (work->m_pMaskFadeTask != nullptr && IsMaskFadeRunning(work->m_pMaskFadeTask)) {
            return CTaskResult::Continue;
        }
        work->SaisyuEnd();
        return CTaskResult::Continue;
    });
}
