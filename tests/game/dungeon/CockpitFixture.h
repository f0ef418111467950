// A dungeon work with its local pool, the demo cockpit and map-chip pictures in DG/ and the move
// interface created on them; scripted input frames for the cockpit.
#pragma once

#include <memory>

#include "game/dungeon/CockpitLayout.h"
#include "game/dungeon/DungeonWork.h"
#include "tests/game/dungeon/DungeonFixture.h"
#include "tests/support/StrictRun.h"

class CCockpitTest : public CDungeonDataTest {
protected:
    // The pictures are written and the pool is allocated before a test calls CreateInterface,
    // which hands that pool to the interface. The shared state is reset so nothing carries over
    // from an earlier test.
    void SetUp() override {
        CDungeonDataTest::SetUp();
        WriteCockpitPictures();
        ResetMoveInterfaceShared();
        m_Work = std::make_unique<CTWork_Dungeon>();
        ASSERT_EQ(m_Work->m_LocalObjects.Allocate(CDungeonLocalObject::kDungeonSprites,
                                                  CDungeonLocalObject::kDungeonTextures),
                  S_OK);
    }
    // Undoes SetUp in reverse: the work goes first, while the shared state and the data folder
    // still exist.
    void TearDown() override {
        m_Work.reset();
        ResetMoveInterfaceShared();
        CDungeonDataTest::TearDown();
    }

    // Creates the interface with five null party slots, so tests start without members.
    void CreateInterface() {
        CCharData* party[5] = {};
        ASSERT_EQ(m_Work->m_MoveInterface.Create(&m_Work->m_LocalObjects, party), S_OK);
    }
    CDungeonMoveInterface& Interface() { return m_Work->m_MoveInterface; }
    CDungeonCockpitControl& Control() { return *m_Work->m_MoveInterface.GetControl(); }
    CGraphicParts& Part(INT32 n) { return *Control().GetPart(n); }

    // Builds one input frame. The masks come in the order held, pressed, released, so Mouse(x, y,
    // false, 0, 0, kLeft) is a left release without movement.
    static SCockpitInput Mouse(INT32 x, INT32 y, bool moved = true, UINT64 held = 0,
                               UINT64 pressed = 0, UINT64 released = 0) {
        SCockpitInput in;
        in.mouseX = x;
        in.mouseY = y;
        in.mouseMoved = moved;
        in.held = held;
        in.pressed = pressed;
        in.released = released;
        return in;
    }

    std::unique_ptr<CTWork_Dungeon> m_Work;
};
