// The dungeon's heads-up interface: owns the cockpit with its pictures and number batch, turns
// each frame's mouse, keyboard and pad input into one walking command, shows the arrows' hover
// and pressed looks, pulses the star-menu button and the gauges, and draws the cockpit in two
// layers around the floor map.
#pragma once

#include "common/animationcontrol/KeyFrame.h"
#include "game/dungeon/CockpitControl.h"

class CDungeonLocalObject;

enum : INT32 {
    DungeonCommandNone = 0,
    DungeonCommandForward = 1,
    DungeonCommandStepRight = 2,
    DungeonCommandBack = 3,
    DungeonCommandStepLeft = 4,
    DungeonCommandTurnRight = 5,
    DungeonCommandTurnLeft = 6,
    DungeonCommandGameMenu = 7,
    DungeonCommandStarMenu = 8,
    DungeonCommandBigMap = 9,
    DungeonCommandReturn = 10,
};

// What every move interface shares: the turn-repeat timer, the last keyboard direction and the
// last hover index that sounded.
struct SMoveInterfaceShared {
    DWORD turnRepeatMs = 500;
    INT32 lastKeyCommand = 0;
    INT32 lastSoundedIndex = -1;
};
SMoveInterfaceShared& GetMoveInterfaceShared();
void ResetMoveInterfaceShared();

class CDungeonMoveInterface {
public:
    static constexpr DWORD kTurnRepeatMs = 500;

    CDungeonMoveInterface();
    ~CDungeonMoveInterface();
    CDungeonMoveInterface(const CDungeonMoveInterface&) = delete;
    CDungeonMoveInterface& operator=(const CDungeonMoveInterface&) = delete;

    HRESULT Create(CDungeonLocalObject* pool, CCharData* const* party);
    void Release();
    // The three pictures' device textures and the text records' glyph caches, given up while
    // another scene holds the screen and made again afterwards.
    HRESULT TempRelease();
    HRESULT TempRestore();
    bool IsBattleDisplayOn() const { return m_BattleDisplay; }

    void UpdateInput(DWORD ms, const SCockpitInput& input);
    void UpdateInput();
    bool IsCommand(INT32 id) const { return m_Command == id; }
    INT32 GetCommand() const { return m_Command; }
    INT32 GetHovered() const { return m_Hovered; }

    HRESULT RenderBack();
    HRESULT Render();
    void UpdateStarMenu(DWORD ms, const SCockpitInput& input) { m_Control.Update(ms, input); }
    void UpdateStarMenu();
    void SetParty(CCharData* const* members);
    void SetStarGauges(INT32 countA, INT32 countB);
    HRESULT SetGaugeBlink(INT32 gauge, INT32 flag);
    void SetBattleDisplay(bool on);
    void ShowMap(bool on);
    void RefreshArrows();
    void ShowHover(INT32 index);
    void SetMoveState(const BYTE* walls);
    void SetArrowsShown(bool on) { m_ArrowsShown = on; }
    void SetShown(bool on) { m_Shown = on; }
    bool IsShown() const { return m_Shown; }

    CDungeonCockpitControl* GetControl() { return &m_Control; }
    // The cockpit's "interface.png" (1024 x 1024), which also holds the staged-scene banner
    // below its other pieces: the first picture, the map background, is too small for it.
    CVTexture* GetCockpitTexture() const { return m_Textures[1]; }
    CGsSprite* GetSprite() { return &m_Sprite; }
    const CCursorAnimation& GetCursor() const { return m_Cursor; }

private:
    INT32 FindHovered(const SCockpitInput& input) const;
    void UpdateGaugePulses(DWORD ms);
    CGraphicParts* Part(INT32 n) { return m_Control.GetPart(n); }

    INT32 m_Command = 0;
    INT32 m_Hovered = 0;
    INT32 m_LastCommand = 0;
    bool m_HoverFlag = false;
    INT32 m_LastSounded = -1;
    bool m_Holding = false;
    bool m_BattleDisplay = true;
    CVTexture* m_Textures[3] = {};
    CGsSprite m_Sprite;
    CDungeonCockpitControl m_Control;
    CDungeonLocalObject* m_pPool = nullptr;
    INT32 m_TextureSlots[3] = {-1, -1, -1};
    BYTE m_SideWalls[4] = {};
    bool m_ArrowsShown = true;
    INT32 m_GaugeBlink[2] = {};
    bool m_Shown = false;
    CCursorAnimation m_Cursor;
    CCircularBlinkMotion m_GaugeBlinks[2];
};
