// The game menu opened over a running screen: the opening record, the record the menu hands to
// its frame, the caller's result record, and the entry points. The menu runs as an interrupt
// root, so the caller's tree stands still until it ends; the caller reads its result afterwards.
#pragma once

#include <string>

#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CCharData;
class CStdPartyInfo;
class CTaskInfo;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// The menu's answers.
enum : DWORD {
    GAMEMENU_CLOSED = 0,
    GAMEMENU_LOAD_SLOT = 1, // value: the slot
    GAMEMENU_END = 2,
    GAMEMENU_TITLE = 3,
    GAMEMENU_CHILD_ADVENTURE = 4, // value: scenario name, value2: label (wide strings)
};

// Menu flags (GameMenuOpenParam::functions) as the adventure sets them; 0x1 and 0x2 reach the
// top page, 0x4 selects the weapon page's header, 0x100 with 0x2 captures a save thumbnail.
constexpr DWORD GAMEMENU_FUNC_LOAD = 0x1;
constexpr DWORD GAMEMENU_FUNC_TEXTS = 0x4;
constexpr DWORD GAMEMENU_FUNC_SAVE = 0x102;
constexpr DWORD GAMEMENU_FUNC_SAVE_ALLOWED = 0x2;
constexpr DWORD GAMEMENU_FUNC_CAPTURE = 0x100;
// Menu context (GameMenuOpenParam::mode): 1 field side, plus 2 in the dungeon.
constexpr DWORD GAMEMENU_MODE_ADVENTURE = 0x1;
constexpr DWORD GAMEMENU_MODE_NO_SAVE_IN_DUNGEON = 0x2;

constexpr DWORD GAMEMENU_TEXT_COUNT = 5;
constexpr DWORD GAMEMENU_TEXT_CHARS = 64;

// Owned by the caller; cleared by OpenGameMenu, the menu writes code and value.
struct GameMenuResult {
    BYTE flag = 0;
    DWORD code = GAMEMENU_CLOSED;
    UINT_PTR value = 0;
    UINT_PTR value2 = 0;
};

// Filled by the caller on its stack; the menu copies what it keeps.
struct GameMenuOpenParam {
    BYTE* mouseFlag = nullptr;          // the caller's; kept, never read
    GameMenuResult* result = nullptr;   // required
    const WCHAR* text = nullptr;        // kept, never read
    GsUIF::CControl* control = nullptr; // the widget tree the menu's item goes in
    GsUIF::CItem* parentItem = nullptr;
    DWORD itemId = 0;    // the low 16 bits are the menu item's id
    DWORD menuValue = 0; // start page: 0 the top page, 3 the weapon page
    DWORD functions = 0; // menu flags
    DWORD mode = 0;      // menu context
    CStdPartyInfo* party = nullptr;
    WCHAR texts[GAMEMENU_TEXT_COUNT][GAMEMENU_TEXT_CHARS] = {};
};

// What the entry hands to the menu frame.
struct GameMenuParam {
    DWORD reserved = 0;
    DWORD startPage = 0;
    DWORD flags = 0;
    DWORD context = 0;
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* parentItem = nullptr;
    WORD itemId = 0;
    CStdPartyInfo* party = nullptr;
    GameMenuResult* result = nullptr;
    const WCHAR* texts[GAMEMENU_TEXT_COUNT] = {};
};

// The wrapper task's work: keeps the caller's last frame as backdrop, runs the menu frame under
// itself and hands the frame's result to the caller's record.
class CTWrok_GameMenuInter : public ITaskWork {
public:
    enum : DWORD { StateIdle = 0, StateCreateMenu = 1, StateWaitMenuEnd = 2, StateCount = 3 };

    CTWrok_GameMenuInter() = default;
    ~CTWrok_GameMenuInter() override;
    CTWrok_GameMenuInter(const CTWrok_GameMenuInter&) = delete;
    CTWrok_GameMenuInter& operator=(const CTWrok_GameMenuInter&) = delete;

    HRESULT Run(DWORD elapsedMs);
    HRESULT CreateMenu(DWORD elapsedMs);
    HRESULT WaitMenuEnd(DWORD elapsedMs);
    HRESULT Idle(DWORD) { return S_OK; }

    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pMenuTask = nullptr;
    CTaskInfo* m_pCaller = nullptr;
    DWORD m_State = StateIdle;
    GameMenuResult* m_pResult = nullptr;
    BYTE* m_pMouseFlag = nullptr;
    std::u16string m_Text;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pParentItem = nullptr;
    WORD m_ItemId = 0;
    DWORD m_StartPage = 0;
    DWORD m_Flags = 0;
    DWORD m_Context = 0;
    CStdPartyInfo* m_pParty = nullptr;
    WCHAR m_Texts[GAMEMENU_TEXT_COUNT][GAMEMENU_TEXT_CHARS] = {};
    CVTexture* m_pBackdropVideo = nullptr;
    CSTexture m_Backdrop;
    bool m_BackdropRegistered = false;
    CTaskInfo* m_pBackdropTask = nullptr;
};

// slot may be null. 0x80040200 while another interrupt root is pending (nothing is created).
HRESULT OpenGameMenu(CTaskInfo** slot, CTaskInfo* caller, GameMenuOpenParam* param);
HRESULT StartGameMenuTask(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          GameMenuParam* param);
// {bFormationDisable, bSkillSetDisable, bWeaponDisable, bSpArmor}, each 0 or 1.
void GetGameMenuRestrictions(BYTE out[4]);
// Equips the weapon and puts the character's first usable skill of each kind into its slots in
// every formation, then re-applies the current formation.
HRESULT ResyncFormationSkills(CCharData* character, const WCHAR* weapon);

// A stand-in that tests register in place of the real menu; returns the one registered before.
class IGameMenu {
public:
    virtual ~IGameMenu() = default;
    virtual HRESULT Open(CTaskInfo** slot, CTaskInfo* caller, GameMenuOpenParam* param) = 0;
};
IGameMenu* SetGameMenu(IGameMenu* menu);
