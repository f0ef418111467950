// The game menu as the adventure opens it: the opening record, the answer record the menu fills
// in, and the one place the menu registers itself. While no menu is registered, opening it shows
// nothing and answers as a menu closed at once.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CStdPartyInfo;
class CTaskInfo;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// The page the adventure opens.
constexpr DWORD GAMEMENU_PAGE_ADVENTURE = 5;

// The menu's answers.
enum : DWORD {
    GAMEMENU_CLOSED = 0,
    GAMEMENU_LOAD_SLOT = 1, // value: the slot
    GAMEMENU_END = 2,       // back to the parent adventure, or to the title
    GAMEMENU_TITLE = 3,
    GAMEMENU_CHILD_ADVENTURE = 4, // value: scenario name, value2: label (wide strings)
};

// Functions the menu offers (GameMenuOpenParam::functions).
constexpr DWORD GAMEMENU_FUNC_LOAD = 0x1;
constexpr DWORD GAMEMENU_FUNC_TEXTS = 0x4;
constexpr DWORD GAMEMENU_FUNC_SAVE = 0x102;
// Modes (GameMenuOpenParam::mode).
constexpr DWORD GAMEMENU_MODE_ADVENTURE = 0x1;
constexpr DWORD GAMEMENU_MODE_NO_SAVE_IN_DUNGEON = 0x2;

constexpr DWORD GAMEMENU_TEXT_COUNT = 5;
constexpr DWORD GAMEMENU_TEXT_CHARS = 64;

struct SGameMenuResult {
    DWORD first = 0;
    DWORD code = GAMEMENU_CLOSED;
    UINT_PTR value = 0;
    UINT_PTR value2 = 0;
};

struct GameMenuOpenParam {
    BYTE* mouseFlag = nullptr;
    SGameMenuResult* result = nullptr;
    DWORD reserved = 0;
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* parentItem = nullptr;
    DWORD itemId = 0;
    DWORD menuValue = 0;
    DWORD functions = 0;
    DWORD mode = 0;
    CStdPartyInfo* party = nullptr;
    WCHAR texts[GAMEMENU_TEXT_COUNT][GAMEMENU_TEXT_CHARS] = {};
};

class IGameMenu {
public:
    virtual ~IGameMenu() = default;
    // Opens the menu as an interrupt; it writes its answer into param->result before it ends.
    virtual HRESULT Open(DWORD page, CTaskInfo* parent, GameMenuOpenParam* param) = 0;
};

// Returns the menu registered before.
IGameMenu* SetGameMenu(IGameMenu* menu);
HRESULT OpenGameMenu(DWORD page, CTaskInfo* parent, GameMenuOpenParam* param);
