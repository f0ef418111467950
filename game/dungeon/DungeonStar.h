// The party's two star counts as the dungeon holds them while it runs.
#pragma once

#include "platform/base/WinTypes.h"

enum : DWORD { DungeonStarModeNone = 0, DungeonStarModeA = 1, DungeonStarModeB = 2 };

class CDungeonStarCounter {
public:
    void Init(INT32 maximum) {
        m_Maximum = maximum;
        m_Value = 0;
    }
    void Set(INT32 value) { m_Value = value < 0 ? 0 : (value > m_Maximum ? m_Maximum : value); }
    // 0 when there were n stars to take; else the counter is emptied and the answer is 1.
    INT32 Take(INT32 n) {
        if (m_Value >= n) {
            m_Value -= n;
            return 0;
        }
        m_Value = 0;
        return 1;
    }
    INT32 Get() const { return m_Value; }
    INT32 GetMaximum() const { return m_Maximum; }

private:
    INT32 m_Value = 0;
    INT32 m_Maximum = 5;
};
