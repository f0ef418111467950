// The frozen last frame of the game under an interrupt screen: a task that draws the caller's
// capture every frame while the tree that drew the scene is suspended.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTexture;

class CTWork_InterruptBg : public ITaskWork {
public:
    INT32 m_X = 0;
    INT32 m_Y = 0;
    DWORD m_Width = 0; // of the part of the texture that is drawn
    DWORD m_Height = 0;
    CTexture* m_pTexture = nullptr; // the caller's; it must outlive the task
};

// E_INVALIDARG for a null texture or one without a size.
HRESULT StartInterruptBg(CTaskInfo** slot, CTaskInfo* parent, CTexture* texture);
CTaskResult InterruptBgDrawProc(CTaskInfo* task);
