/*
 * Turns the four layer files of a floor into the maze grid and keeps that grid in step with the
 * saved floor record. LoadFloorMap opens the layers and passes on to BuildFloorGrid; breaking and
 * restoring map objects then edits walls and event codes and notes the change in the record set by
 * AttachState. Without a record the grid still changes, but nothing is saved. Facing runs from 1
 * to 4, clockwise from the side of y - 1.
 */
#include "game/dungeon/DungeonWork.h"

#include <algorithm>

#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/datachar/DataChar.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

CCharData* g_DungeonParty[kDungeonPartySlots] = {};

namespace {

IDungeonResults* s_Results = nullptr;
float s_TurnBaseYaw = 0;

// Indexed like m_MapLayers: A model, B event, C value, D enemy field. BuildFloorGrid reads the
// first three into the grid; the fourth is not copied there.
constexpr WCHAR kLayerFormats[4][10] = {u"%s_A.bin", u"%s_B.bin", u"%s_C.bin", u"%s_D.bin"};

enum : DWORD { LayerModel = 0, LayerEvent = 1, LayerValue = 2 };

// Script numbers for map objects run 0..35; another number would name another event code.
bool CheckMapObjectNumber(INT32 n, const WCHAR* caller) {
    if (n >= 0 && DWORD(n) < kDungeonMapObjects) {
        return true;
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, caller, u"%s : map object %d out of 0..35", caller,
                  n);
    return false;
}

} // namespace

CTWork_Dungeon* DungeonWorkOf(CTaskInfo* task) {
    CTWork_Dungeon* work = nullptr;
    return task != nullptr && SUCCEEDED(GetTaskWork(task, &work)) ? work : nullptr;
}

IDungeonResults* SetDungeonResults(IDungeonResults* results) {
    IDungeonResults* previous = s_Results;
    s_Results = results;
    return previous;
}

void CTWork_Dungeon::OfferResult(DWORD id, DWORD count) {
    const STrialResult* result = FindTrialResult(INT32(id));
    if (s_Results == nullptr || result == nullptr || INT64(result->threshold) > INT64(count) ||
        s_Results->IsUnlocked(id)) {
        return;
    }
    s_Results->Unlock(id);
}

void SetMazeTurnBaseYaw(float degrees) {
    s_TurnBaseYaw = degrees;
}

// m_pFloor caches what live answered for this floor, so this has to run again when the live state
// or the floor changes. A null live detaches the record and the maze's seen map together.
void CTWork_Dungeon::AttachState(CDungeonSaveData* live, INT32 floor) {
    m_pLive = live;
    m_pFloor = live != nullptr ? live->GetFloorRecord(floor) : nullptr;
    m_Maze.SetSeenMap(m_pFloor != nullptr ? m_pFloor->seenMap : nullptr);
}

// ---- floor map ----

HRESULT CTWork_Dungeon::LoadFloorMap(const WCHAR* name) {
    if (name == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD layer = 0; layer < 4; ++layer) {
        WCHAR file[kFormatStringChars];
        FormatStringW(file, kLayerFormats[layer], name);
        // A failure here leaves the earlier layers already reopened while the grid still holds the
        // previous floor.
        if (FAILED(m_MapLayers[layer].Open(file))) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"floor layer %s", file);
        }
    }
    return BuildFloorGrid();
}

HRESULT CTWork_Dungeon::BuildFloorGrid() {
    HRESULT hr = m_Maze.Create(kDungeonMapSize, kDungeonMapSize);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_Maze.Clear();
    m_MazeYawOffset = 0;
    // m_X and m_Y move only if an arrival ladder matches; otherwise the party keeps its cell. The
    // read also walls up the 壊 objects again, so broken ones need ReapplyBrokenMapObjects
    // afterwards.
    m_MapLayers[LayerEvent].ReadEventLayer(&m_Maze, &m_X, &m_Y);
    m_MapLayers[LayerValue].ReadValueLayer(&m_Maze);
    m_MapLayers[LayerModel].CreateModelDataList(&m_Maze);
    return S_OK;
}

HRESULT CTWork_Dungeon::BreakMapObject(INT32 n) {
    if (!CheckMapObjectNumber(n, u"CTWork_Dungeon::BreakMapObject")) {
        return S_OK;
    }
    INT32 x = 0;
    INT32 y = 0;
    // An object already broken has no code left in the grid, so a second call ends here.
    if (!m_Maze.FindEventCode(WORD(DungeonEventMapObject + n), &x, &y)) {
        return S_OK;
    }
    m_Maze.SetWall(x, y, 0);
    m_Maze.SetEventCode(x, y, 0);
    if (m_pFloor != nullptr) {
        m_pFloor->removedObjects[n] = 1;
    }
    return S_OK;
}

HRESULT CTWork_Dungeon::RestoreMapObject(INT32 n) {
    if (!CheckMapObjectNumber(n, u"CTWork_Dungeon::RestoreMapObject")) {
        return S_OK;
    }
    // The layer's spelling of n: 7 gives '7', 12 gives 'c'. The layer text is searched because
    // breaking the object erased its code from the grid.
    const WCHAR digit = n < 10 ? WCHAR(u'0' + n) : WCHAR(u'a' + (n - 10));
    // ReadEventLayer gives a 戻 cell no code and no wall, so such an object first appears through
    // this function; 壊 objects stand from the start.
    for (const WCHAR mark : {u'壊', u'戻'}) {
        const WCHAR text[3] = {mark, digit, 0};
        INT32 x = 0;
        INT32 y = 0;
        if (m_MapLayers[LayerEvent].FindCell(text, &x, &y) == 0) {
            m_Maze.SetWall(x, y, 1);
            m_Maze.SetEventCode(x, y, WORD(DungeonEventMapObject + n));
            if (m_pFloor != nullptr) {
                m_pFloor->removedObjects[n] = 0;
            }
            return S_OK;
        }
    }
    return S_OK;
}

HRESULT CTWork_Dungeon::ReapplyBrokenMapObjects() {
    if (m_pFloor == nullptr) {
        return S_OK;
    }
    for (INT32 n = 0; n < INT32(kDungeonMapObjects); ++n) {
        if (m_pFloor->removedObjects[n] != 0) {
            BreakMapObject(n);
        }
    }
    return S_OK;
}

// ---- surroundings ----

void CTWork_Dungeon::ReplaySeenMap() {
    if (m_pFloor == nullptr) {
        return;
    }
    for (INT32 x = 0; x < kDungeonMapSize; ++x) {
        for (INT32 y = 0; y < kDungeonMapSize; ++y) {
            m_Maze.MarkSeen(x, y, m_pFloor->seenMap[x * kDungeonMapSize + y]);
        }
    }
}

HRESULT CTWork_Dungeon::MarkSeenAround(INT32 x, INT32 y) {
    const INT32 cells[5][2] = {{x, y}, {x - 1, y}, {x, y - 1}, {x + 1, y}, {x, y + 1}};
    DWORD count = 0;
    for (const auto& cell : cells) {
        count += m_Maze.MarkSeen(cell[0], cell[1], 255) ? 1 : 0;
    }
    if (m_pFloor == nullptr) {
        return S_OK;
    }
    m_pFloor->seenCount += count;
    // A floor of 13 walkable cells or fewer still divides by something.
    const UINT64 share = UINT64(m_pFloor->seenCount) * 1000 / UINT64(std::max(1, m_WalkableCount));
    m_pFloor->exploredShare = DWORD(std::min<UINT64>(share, 1000));
    // The share is in thousandths and the result in percent: 150 seen cells over a divisor of 300
    // give 500, offered as 50.
    OfferResult(kExploredResult, m_pFloor->exploredShare / 10);
    return S_OK;
}

void CTWork_Dungeon::ComputeExplored() {
    INT32 walkable = 0;
    DWORD seen = 0;
    for (INT32 y = 0; y < kDungeonMapSize; ++y) {
        for (INT32 x = 0; x < kDungeonMapSize; ++x) {
            if (m_Maze.GetWall(x, y) == 0) {
                ++walkable;
            }
            if (m_Maze.GetSeen(x, y) > 0) {
                ++seen;
            }
        }
    }
    if (walkable == 0) {
        return;
    }
    // Thirteen cells of slack for MarkSeenAround: with 213 open cells it divides by 200, so 200
    // seen cells already make the full 1000.
    m_WalkableCount = walkable - 13;
    if (m_pFloor != nullptr) {
        m_pFloor->seenCount = seen;
        m_pFloor->exploredShare = seen * 1000 / DWORD(walkable);
    }
}

void CTWork_Dungeon::UpdateSideWalls(bool all) {
    const INT32 neighbours[4][2] = {{m_X, m_Y - 1}, {m_X + 1, m_Y}, {m_X, m_Y + 1}, {m_X - 1, m_Y}};
    for (INT32 k = 0; k < 4; ++k) {
        // Turns compass order (k = 0 is y - 1, then clockwise) into front, right, back, left.
        // Facing 2, east: k = 1 gives 4 % 4 = 0, front, and k = 0 gives 3, left.
        const INT32 index = ((k - m_Direction + 5) % 4 + 4) % 4;
        m_SideWalls[index] = all || m_Maze.GetWall(neighbours[k][0], neighbours[k][1]) == 1 ? 1 : 0;
    }
}

// Expects m_StepTimer to be advanced elsewhere and the base yaw to be set before the turn. done is
// set to true at the end but not cleared before, so the caller must start it as false.
HRESULT CTWork_Dungeon::UpdateTurn(bool* done) {
    if (m_MoveState != DungeonMoveTurnRight && m_MoveState != DungeonMoveTurnLeft) {
        return S_OK;
    }
    const float angle = float(m_StepTimer) * 90.0f / float(kDungeonStepMs);
    m_MazeYawOffset =
        m_MoveState == DungeonMoveTurnLeft ? s_TurnBaseYaw + angle : s_TurnBaseYaw - angle;
    if (m_StepTimer < kDungeonStepMs) {
        return S_OK;
    }
    if (m_MoveState == DungeonMoveTurnRight) {
        m_Direction = m_Direction >= 4 ? 1 : m_Direction + 1;
    } else {
        m_Direction = m_Direction <= 1 ? 4 : m_Direction - 1;
    }
    // Replaces the animated angle with the exact one, dropping overshoot and full circles: a right
    // turn from facing 4 runs from -270 to -360 and lands on 0 for facing 1.
    m_MazeYawOffset = float(90 - m_Direction * 90);
    m_StepTimer = 0;
    m_MoveState = DungeonMoveIdle;
    if (done != nullptr) {
        *done = true;
    }
    m_MapMarkerRotation = float(m_Direction * 90 - 90);
    return S_OK;
}
