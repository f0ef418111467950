// The settings record.
#pragma once

#include "platform/base/WinTypes.h"

class CSystemInf {
public:
    // Frames stop while the main window is inactive.
    bool IsStopWhenInactive() const { return m_StopWhenInactive != 0; }
    void SetStopWhenInactive(bool on) { m_StopWhenInactive = on ? 1 : 0; }

private:
    BYTE m_StopWhenInactive = 0;
};

extern CSystemInf g_SystemInf;
