// One dungeon floor in memory: a grid of cells with a wall flag, a seen level, an event code, a
// value byte and a mesh word, plus the floor's two sound points.
#pragma once

#include <memory>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct SMazePoint {
    INT32 x = 0;
    INT32 y = 0;
};

class CMaze {
public:
    static constexpr WORD kOutside = 0xFFFF;

    CMaze() = default;
    virtual ~CMaze() { Release(); }
    CMaze(const CMaze&) = delete;
    CMaze& operator=(const CMaze&) = delete;

    HRESULT Create(INT32 width, INT32 height);
    void Release();
    // Every cell a wall, everything else 0.
    void Clear();

    INT32 GetWidth() const { return m_Width; }
    INT32 GetHeight() const { return m_Height; }
    bool IsInside(INT32 x, INT32 y) const {
        return x >= 0 && y >= 0 && x < m_Width && y < m_Height;
    }

    INT32 GetWall(INT32 x, INT32 y) const;
    HRESULT SetWall(INT32 x, INT32 y, BYTE wall);
    HRESULT SetWallChecked(INT32 x, INT32 y, BYTE wall) { return SetWall(x, y, wall); }
    INT32 GetSeen(INT32 x, INT32 y) const;
    // Where MarkSeen records the levels it writes (the floor's 64 x 64 saved map), or null.
    void SetSeenMap(BYTE* map) { m_pSeenMap = map; }
    // True when the cell became seen or got a lower level.
    bool MarkSeen(INT32 x, INT32 y, BYTE level);
    WORD GetEventCode(INT32 x, INT32 y) const;
    void SetEventCode(INT32 x, INT32 y, WORD code);
    bool FindEventCode(WORD code, INT32* x, INT32* y) const;
    INT32 GetValue(INT32 x, INT32 y) const;
    void SetValue(INT32 x, INT32 y, BYTE value);
    WORD GetMeshKind(INT32 x, INT32 y) const;
    // The whole mesh word: the variant becomes 0.
    void SetMeshKind(INT32 x, INT32 y, WORD kind);
    WORD GetMeshVariant(INT32 x, INT32 y) const;
    void SetMeshVariant(INT32 x, INT32 y, BYTE variant);
    void SetSoundPoint(DWORD n, INT32 x, INT32 y);
    SMazePoint GetSoundPoint(DWORD n) const;

private:
    size_t Index(INT32 x, INT32 y) const { return size_t(y) * size_t(m_Width) + size_t(x); }

    INT32 m_Width = 0;
    INT32 m_Height = 0;
    std::unique_ptr<BYTE[]> m_pWall;
    std::unique_ptr<BYTE[]> m_pSeen;
    std::unique_ptr<WORD[]> m_pEvent;
    std::unique_ptr<BYTE[]> m_pValue;
    std::unique_ptr<WORD[]> m_pMesh;
    SMazePoint m_SoundPoints[2];
    BYTE* m_pSeenMap = nullptr;
};
