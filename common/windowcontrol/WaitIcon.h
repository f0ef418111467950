// The click-wait icon: a task beside the message window that animates a strip of cells from one
// skin picture while the window waits for the player. Its owner picks the record, the position
// and whether the task draws.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVTexture;
namespace AdvWindow {
class CSkinVTextureList;
}

struct SWaitIconCreate {
    DWORD mvPrio = 0;
    DWORD drPrio = 0;
};

class CTWork_WaitIcon : public ITaskWork {
public:
    HRESULT Initialize(CTaskInfo* task);
    HRESULT SetSkin(const SWaitIconSkin& record, CVTexture* texture, INT32 x, INT32 y);
    void SetPosition(INT32 x, INT32 y);
    // One cell at most per frame, so a slow frame never skips cells.
    void Update(DWORD elapsedMs);
    HRESULT DrawIcon();

    SWaitIconSkin m_Icon{};
    DWORD m_Elapsed = 0;
    DWORD m_Frame = 0;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    CVTexture* m_pTexture = nullptr;
    DWORD m_Opacity = 256;
    CTaskInfo* m_pTask = nullptr;
};

HRESULT CreateWaitIcon(CTaskInfo** slot, CTaskInfo* parent, const SWaitIconCreate* record);
HRESULT SetWaitIconSkin(CTaskInfo* icon, const SWaitIconSkin* record,
                        const AdvWindow::CSkinVTextureList* textures, INT32 x, INT32 y);
HRESULT SetWaitIconPosition(CTaskInfo* icon, INT32 x, INT32 y);
