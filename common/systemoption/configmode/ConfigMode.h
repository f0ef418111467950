// The configuration mode: the settings dialog over a frozen picture of the game while the game's
// task tree waits; the settings become live when the dialog closes with OK.
#pragma once

#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

// The smallest power of two not below n (1 for 0 and 1); 0xFFFFFFFF when none fits in 32 bits.
// Texture sides come from it.
DWORD RoundUpToPowerOfTwo(DWORD n);

// Another interrupt root is already waiting to start.
constexpr HRESULT HR_INTERRUPT_PENDING = static_cast<HRESULT>(0x80040200);

class CTWork_ConfigInter : public ITaskWork {
public:
    CTWork_ConfigInter() = default;
    ~CTWork_ConfigInter() override;

    CTaskInfo* m_pTask = nullptr;
    BYTE m_CallerByte = 0;
    BYTE* m_pCallerByte = nullptr; // never written
    CSTexture m_Capture;
    CVTexture* m_pVTexture = nullptr;
    CTaskInfo* m_pBgTask = nullptr;
};

// Makes the configuration task the pending interrupt root: 0 on success, HR_INTERRUPT_PENDING
// when another one waits, the failure's code otherwise. callerByte may be null.
HRESULT StartConfigMode(BYTE* callerByte);

// The task that draws the captured picture behind the dialog, started into slot under parent.
using ConfigModeBackgroundStarter = HRESULT (*)(CTaskInfo** slot, CTaskInfo* parent,
                                                CVTexture* texture);
// Returns the previous one; null installs the interrupt background.
ConfigModeBackgroundStarter SetConfigModeBackgroundStarter(ConfigModeBackgroundStarter starter);
