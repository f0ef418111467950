// A floor layer file: 64 rows of 64 cells of at most two characters. The event layer makes the
// walls and event codes of the floor grid, the value layer its value bytes, the model layer its
// mesh kinds; the enemy field layer is asked cell by cell.
#pragma once

#include "game/dungeon/DungeonTables.h"

class CMaze;

// Event codes of the floor grid.
enum : WORD {
    DungeonEventGather = 70, // + point
    DungeonEventMainSearch = 90,
    DungeonEventArrowNorth = 101,   // 101..104: north, east, south, west
    DungeonEventLadderUp = 800,     // + n
    DungeonEventLadderDown = 900,   // + n
    DungeonEventMapObject = 0x3000, // + n, 0..35
    DungeonEventWarpIn = 0x4000,    // + letter
    DungeonEventWarpOut = 0x5000,   // + letter
    DungeonEventSound = 0x8000,     // + n
    DungeonEventEnemy = 0x9000,     // + n
};

// Mesh kinds of the model layer besides the letters 0..25.
enum : WORD {
    DungeonMeshStairsUp = 41,
    DungeonMeshStairsDown = 42,
    DungeonMeshBlock = 43,
};

constexpr DWORD kMapLayerRows = 64;

// The number a cell carries in its second character: A/a 10 .. Z/z 35, else a digit (0 when
// there is none).
INT32 ReadCellValue(const WCHAR* cell);

class CKoteiMapData : public TLsBinary2DG<SKoteiMapData> {
public:
    CKoteiMapData() : TLsBinary2DG(kKoteiMapLayout) {}

    HRESULT Open(const WCHAR* name) { return Load(name); }
    // The cell's text (three units), or null outside the rows read.
    const WCHAR* GetCell(INT32 x, INT32 y) const;

    HRESULT CreateModelDataList(CMaze* grid) const;
    // partyX/partyY become the arrival ladder's cell when one matches the ladder variables.
    HRESULT ReadEventLayer(CMaze* grid, INT32* partyX, INT32* partyY) const;
    HRESULT ReadValueLayer(CMaze* grid) const;
    INT32 GetEnemyFieldIndex(INT32 x, INT32 y) const;
    // 0 and the first cell whose two first units match text, 1 when none does.
    HRESULT FindCell(const WCHAR* text, INT32* x, INT32* y) const;

protected:
    // Every floor has 64 rows; a shorter layer is refused.
    HRESULT CheckLoaded() override;
};
