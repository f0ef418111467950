/*
 * Stores a dungeon floor as five parallel arrays, one entry per cell, addressed row by row as y *
 * width + x. Access by cell tests IsInside first, and Release sets the size to 0, so an empty maze
 * answers as if every cell were outside. Create makes the arrays without filling them, so Clear or
 * the setters have to run before cells are read.
 */
#include "game/dungeon/Maze.h"

#include <algorithm>
#include <new>

#include "game/dungeon/DungeonSaveData.h"
#include "lib/app/Logger.h"

HRESULT CMaze::Create(INT32 width, INT32 height) {
    Release();
    if (width <= 0 || height <= 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const size_t cells = size_t(width) * size_t(height);
    m_pWall.reset(new (std::nothrow) BYTE[cells]);
    m_pSeen.reset(new (std::nothrow) BYTE[cells]);
    m_pEvent.reset(new (std::nothrow) WORD[cells]);
    m_pValue.reset(new (std::nothrow) BYTE[cells]);
    m_pMesh.reset(new (std::nothrow) WORD[cells]);
    // One failed allocation gives up all five arrays, so a size other than 0 means that each of
    // them exists.
    if (!m_pWall || !m_pSeen || !m_pEvent || !m_pValue || !m_pMesh) {
        Release();
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_Width = width;
    m_Height = height;
    m_SoundPoints[0] = m_SoundPoints[1] = SMazePoint{};
    return S_OK;
}

// The seen map pointer and the sound points stay as they are; the map is not owned here and is
// never freed.
void CMaze::Release() {
    m_pWall.reset();
    m_pSeen.reset();
    m_pEvent.reset();
    m_pValue.reset();
    m_pMesh.reset();
    m_Width = 0;
    m_Height = 0;
}

void CMaze::Clear() {
    const size_t cells = size_t(m_Width) * size_t(m_Height);
    if (cells == 0) {
        return;
    }
    std::fill_n(m_pWall.get(), cells, BYTE(1));
    std::fill_n(m_pSeen.get(), cells, BYTE(0));
    std::fill_n(m_pEvent.get(), cells, WORD(0));
    std::fill_n(m_pValue.get(), cells, BYTE(0));
    std::fill_n(m_pMesh.get(), cells, WORD(0));
}

// A stored byte cannot be -1, so callers can tell outside from a wall, while a test for != 0
// treats both as blocked.
INT32 CMaze::GetWall(INT32 x, INT32 y) const {
    return IsInside(x, y) ? m_pWall[Index(x, y)] : -1;
}

HRESULT CMaze::SetWall(INT32 x, INT32 y, BYTE wall) {
    if (!IsInside(x, y)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    m_pWall[Index(x, y)] = wall;
    return S_OK;
}

INT32 CMaze::GetSeen(INT32 x, INT32 y) const {
    return IsInside(x, y) ? m_pSeen[Index(x, y)] : -1;
}

bool CMaze::MarkSeen(INT32 x, INT32 y, BYTE level) {
    if (!IsInside(x, y) || m_pWall[Index(x, y)] != 0) {
        return false;
    }
    BYTE& seen = m_pSeen[Index(x, y)];
    // Lower levels win and 0 means unseen: level 1 on a cell at 2 is stored and reports true,
    // level 2 on a cell at 1 changes nothing and reports false.
    const bool changed = seen == 0 || seen > level;
    if (changed) {
        seen = level;
    }
    if (m_pSeenMap != nullptr && x < kDungeonMapSize && y < kDungeonMapSize) {
        // This map runs column by column, unlike the arrays here: cell (2, 3) is entry 2 * 64 + 3
        // = 131.
        m_pSeenMap[x * kDungeonMapSize + y] = level;
    }
    return changed;
}

WORD CMaze::GetEventCode(INT32 x, INT32 y) const {
    return IsInside(x, y) ? m_pEvent[Index(x, y)] : kOutside;
}

void CMaze::SetEventCode(INT32 x, INT32 y, WORD code) {
    if (IsInside(x, y)) {
        m_pEvent[Index(x, y)] = code;
    }
}

// Scans row by row, so of several matching cells the one with the smallest y, then the smallest x,
// is found. Without a match both results are -1.
bool CMaze::FindEventCode(WORD code, INT32* x, INT32* y) const {
    for (INT32 row = 0; row < m_Height; ++row) {
        for (INT32 column = 0; column < m_Width; ++column) {
            if (m_pEvent[Index(column, row)] == code) {
                *x = column;
                *y = row;
                return true;
            }
        }
    }
    *x = -1;
    *y = -1;
    return false;
}

INT32 CMaze::GetValue(INT32 x, INT32 y) const {
    return IsInside(x, y) ? m_pValue[Index(x, y)] : -1;
}

void CMaze::SetValue(INT32 x, INT32 y, BYTE value) {
    if (IsInside(x, y)) {
        m_pValue[Index(x, y)] = value;
    }
}

WORD CMaze::GetMeshKind(INT32 x, INT32 y) const {
    return IsInside(x, y) ? WORD(m_pMesh[Index(x, y)] & 0xFF) : kOutside;
}

void CMaze::SetMeshKind(INT32 x, INT32 y, WORD kind) {
    if (IsInside(x, y)) {
        m_pMesh[Index(x, y)] = kind;
    }
}

WORD CMaze::GetMeshVariant(INT32 x, INT32 y) const {
    return IsInside(x, y) ? WORD(m_pMesh[Index(x, y)] >> 8) : kOutside;
}

void CMaze::SetMeshVariant(INT32 x, INT32 y, BYTE variant) {
    if (IsInside(x, y)) {
        // The variant is ORed into the upper byte, so SetMeshKind has to come first to clear it:
        // kind 5, then variant 2, gives 0x0205.
        m_pMesh[Index(x, y)] = WORD(m_pMesh[Index(x, y)] | (WORD(variant) << 8));
    }
}

void CMaze::SetSoundPoint(DWORD n, INT32 x, INT32 y) {
    if (n < 2) {
        m_SoundPoints[n] = SMazePoint{x, y};
    }
}

SMazePoint CMaze::GetSoundPoint(DWORD n) const {
    // Any other number gives (0, 0), the same as a point that was never set.
    return n < 2 ? m_SoundPoints[n] : SMazePoint{};
}
