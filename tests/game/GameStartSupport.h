// Runs the game object's start as the program does and puts back the seams it installed.
#pragma once

#include <gtest/gtest.h>

#include "common/effectcontrol/screeneffect/VxoPlayer.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/ThisGame.h"
#include "game/dungeon/DungeonWork.h"

namespace gametest {

class CGameStart {
public:
    CGameStart()
        : m_vxo(SetVxoPlayerFactory(nullptr)), m_adv(SetAdvGameMenuServices(nullptr)),
          m_dungeon(SetDungeonResults(nullptr)) {
        EXPECT_EQ(m_game.OnAppInit(), S_OK);
        dungeonResults = SetDungeonResults(nullptr);
        SetDungeonResults(dungeonResults);
    }
    ~CGameStart() {
        SetVxoPlayerFactory(m_vxo);
        SetAdvGameMenuServices(m_adv);
        SetDungeonResults(m_dungeon);
    }
    CGameStart(const CGameStart&) = delete;
    CGameStart& operator=(const CGameStart&) = delete;

    // What the start left for the dungeon.
    IDungeonResults* dungeonResults = nullptr;

private:
    IVxoPlayerFactory* m_vxo;
    IAdvGameMenuServices* m_adv;
    IDungeonResults* m_dungeon;
    CThisGame m_game;
};

} // namespace gametest
