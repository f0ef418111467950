#include "game/gamemenu/GameMenu.h"

#include "lib/app/Logger.h"

namespace {

IGameMenu* s_GameMenu = nullptr;

} // namespace

IGameMenu* SetGameMenu(IGameMenu* menu) {
    IGameMenu* previous = s_GameMenu;
    s_GameMenu = menu;
    return previous;
}

HRESULT OpenGameMenu(DWORD page, CTaskInfo* parent, GameMenuOpenParam* param) {
    if (param == nullptr || param->result == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    if (s_GameMenu == nullptr) {
        *param->result = SGameMenuResult{};
        return S_OK;
    }
    return s_GameMenu->Open(page, parent, param);
}
