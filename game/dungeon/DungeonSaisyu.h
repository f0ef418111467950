// Gathering at the floor's gathering points, and the dungeon's one-shot effect player that the
// star menu's transitions play on.
#pragma once

#include "common/tasksystem/TaskInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphicParts;
class CItemData;
class CSimpleText;
class CTestVXOPlay;

enum : DWORD { SaisyuKindGather = 0, SaisyuKindMine = 1 };

// The gathering scene: VXO players for the start, the swings, the objects, the extension and the
// completion, and the cockpit's gathering parts and texts (borrowed) for the items and the
// prompt. A player whose file does not start is left out and counts as ended.
class CSaisyuView {
public:
    static constexpr INT32 kPlayers = 11;
    static constexpr INT32 kParts = 22;
    static constexpr INT32 kTexts = 5;
    static constexpr INT32 kItems = 5;
    enum : INT32 {
        PlayerStart = 0,
        PlayerFinish = 1,
        PlayerSwing = 2,
        PlayerSwing2 = 3,
        PlayerObject = 4,
        PlayerExtension = 9,
        PlayerBackground = 10,
    };
    enum : INT32 {
        PartPromptGather = 10,
        PartPromptMine = 11,
        PartPromptFrame = 12,
        PartPromptFrame2 = 13,
        PartKindGather = 14,
        PartKindMine = 15,
        PartCountFirst = 16,
    };

    CSaisyuView() = default;
    ~CSaisyuView() { Release(); }
    CSaisyuView(const CSaisyuView&) = delete;
    CSaisyuView& operator=(const CSaisyuView&) = delete;

    HRESULT Setup(DWORD kind, CGraphicParts* const* parts, CSimpleText* const* texts);
    HRESULT PlaySwing(DWORD i);
    void Update(DWORD elapsedMs);
    void ShowItems(INT32 remaining);
    void Finish();
    HRESULT Draw();
    void Release();
    // A player that is missing or has ended.
    bool HasEnded(INT32 player) const;
    // Runs the player from its start (nothing for a missing one).
    void Run(INT32 player, bool shown);
    // The object players' set-up order for the kind.
    const INT32* ObjectOrder() const;

    CTestVXOPlay* m_Players[kPlayers] = {};
    CGraphicParts* m_Parts[kParts] = {};
    CSimpleText* m_Texts[kTexts] = {};
    CItemData* m_Items[kItems] = {};
    INT32 m_Remaining = 0;
    BYTE m_PartsShown = 0;
    BYTE m_SwingRunning = 0;
    BYTE m_PromptBlink = 0;
    DWORD m_BlinkTimer = 0;
    DWORD m_SwingCharacter = 0;
    DWORD m_Kind = SaisyuKindGather;
};

// Starts the star-award screen under the parent in the slot; null (the default) is the game's
// own star award. Returns the one set before.
using DungeonStarAwardStarter = HRESULT (*)(CTaskInfo* parent, CTaskInfo** slot, DWORD priority,
                                            DWORD drawPriority, DWORD starKind);
DungeonStarAwardStarter SetDungeonStarAwardStarter(DungeonStarAwardStarter starter);

// The gathering's states, one move proc each.
CTaskResult DungeonPhase_SaisyuWaitStart(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuDoing(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuAfterSwings(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuWaitExtension(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuWaitStar(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuWaitFinish(CTaskInfo* task);
CTaskResult DungeonPhase_SaisyuWaitFade(CTaskInfo* task);

class CSaisyuEffectPlayer {
public:
    CSaisyuEffectPlayer() = default;
    ~CSaisyuEffectPlayer() { Release(); }
    CSaisyuEffectPlayer(const CSaisyuEffectPlayer&) = delete;
    CSaisyuEffectPlayer& operator=(const CSaisyuEffectPlayer&) = delete;

    // A previous effect is released first. An effect that cannot start leaves no player.
    HRESULT Start(const WCHAR* file, const WCHAR* motion);
    // Without a player nothing happens; at its end the player is released.
    void Update(DWORD elapsedMs, bool* ended, bool* mark);
    void Release();
    bool IsPlaying() const { return m_pPlayer != nullptr; }

private:
    CTestVXOPlay* m_pPlayer = nullptr;
};
