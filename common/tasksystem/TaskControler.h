// The task controller: owns the task trees and runs them once per frame.
#pragma once

#include <vector>

#include "common/tasksystem/TaskGraphics.h"
#include "common/tasksystem/TaskInfo.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/base/WinError.h"

class CInputPlus;
namespace GsUIF {
class CControl;
}

// Draw modes of a pass.
constexpr DWORD TASK_DRAWMODE_NORMAL = 0;
constexpr DWORD TASK_DRAWMODE_THUMBNAIL = 2;
constexpr DWORD TASK_DRAWMODE_COUNT = 4;

constexpr DWORD TASK_REPEAT_LIMIT = 3000;
constexpr DWORD TASK_DEVICE_RECOVERY_ATTEMPTS = 100;
constexpr DWORD TASK_DEVICE_RECOVERY_INTERVAL_MS = 500;

// Makes the quit-confirmation task into the slot; the task (or the factory)
// sets the flag when the application is to end.
using QuitQueryFactory = HRESULT (*)(CTaskInfo** quitTaskSlot, DWORD* quitWhenEnded);

// The frame step's state that the controller reads and writes each frame,
// wired once by the core boot (unset parts are skipped or read as 0).
struct STaskFrameEnv {
    const CInputPlus* input = nullptr;      // the input state of the frame
    const INT32* wheelNotches = nullptr;    // the frame's wheel steps
    const DWORD* elapsedMs = nullptr;       // the frame's clamped elapsed time
    bool (*isCursorAutoMoving)() = nullptr; // the automatic cursor move runs
    void (*skipFrameTime)() = nullptr;      // the next frame's elapsed time becomes 0
};

class CTaskController {
public:
    struct STextureCapture {
        CSTexture* target;
        CVxMosaicArea* areas;
    };
    struct SSurfaceCapture {
        CSSurface* target;
        CVxMosaicArea* areas;
    };

    CTaskController() = default;
    virtual ~CTaskController();
    CTaskController(const CTaskController&) = delete;
    CTaskController& operator=(const CTaskController&) = delete;

    bool Init(GsUIF::CControl* router, ITaskGraphics* graphics);
    void SetFrameEnv(const STaskFrameEnv& env) { m_Env = env; }
    // One frame; false ends the application.
    bool Run();
    void ReleaseAll();

    bool AddTask(CTaskInfo* parent, CTaskInfo* task, DWORD unused);
    bool SetDrawPriority(CTaskInfo* task, DWORD priority);
    // Becomes the root at the end of the frame; returns the previous pending one.
    CTaskInfo* SetInterruptTask(CTaskInfo* task);
    CTaskInfo* GetPendingInterruptTask() const { return m_pPendingInterrupt; }

    void SetQuitQueryFactory(QuitQueryFactory factory) { m_QuitQueryFactory = factory; }
    void RequestQuitQuery();
    bool IsQuitQueryActive() const;
    CTaskInfo* GetQuitQueryTask() const { return m_pQuitQueryTask; }

    INT32 BroadcastMessage(DWORD message, TaskMsgParam param);
    HRESULT NotifySavePrepare();

    HRESULT AddCaptureTarget(CSTexture* target, CVxMosaicArea* areas);
    HRESULT AddCaptureTarget2(CSSurface* target, CVxMosaicArea* areas);
    HRESULT RemoveCaptureTarget(CSTexture* target);

    bool OnDeviceLost();
    bool OnDeviceReset();

    // One draw pass in the mode, serving the given capture lists (either may be null).
    HRESULT DrawPass(DWORD mode, const std::vector<STextureCapture>* textures,
                     const std::vector<SSurfaceCapture>* surfaces);

    CTaskInfo* GetRootTask() const { return m_pRoot; }
    CTaskInfo* GetMessageRoot() const { return m_pMessageRoot; }
    DWORD GetSuspendedCount() const { return m_SuspendedCount; }
    DWORD GetDrawMode() const { return m_DrawMode; }
    CVxMosaicArea* GetMosaicArea() { return &m_Mosaic; }
    GsUIF::CControl* GetRouter() const { return m_pRouter; }
    const std::vector<STextureCapture>& GetTextureCaptures() const { return m_TextureCaptures; }
    const std::vector<SSurfaceCapture>& GetSurfaceCaptures() const { return m_SurfaceCaptures; }

private:
    bool MovePass();
    bool MoveStep(CTaskInfo* task, DWORD topIndex);
    bool RunMoveProcedure(CTaskInfo* task, DWORD topIndex);
    bool DrawTasks();
    void ServeTextureCaptures(const std::vector<STextureCapture>& list);
    void ServeSurfaceCaptures(const std::vector<SSurfaceCapture>& list);
    bool ReleasePass();
    void ReleaseSubtree(CTaskInfo* task, bool forced);
    void ReleaseTask(CTaskInfo* task);
    bool PopInterrupt();
    void PushInterrupt();
    void InsertSubtreeDrawParts(CTaskInfo* task);
    void AddHeldTasks(CChain* holding);
    void SkipFrameTime();
    bool CallDeviceProcs(bool lost);

    CTaskInfo* m_pRoot = nullptr;
    // Per suspended tree: null, its non-resident top-level tasks, its root.
    std::vector<CTaskInfo*> m_Suspended;
    DWORD m_SuspendedCount = 0;
    CTaskInfo* m_pPendingInterrupt = nullptr;
    CTaskInfo* m_pMessageRoot = nullptr;
    GsUIF::CControl* m_pRouter = nullptr;
    ITaskGraphics* m_pGraphics = nullptr;
    DWORD m_DrawMode = TASK_DRAWMODE_NORMAL;
    CVxMosaicArea m_Mosaic;
    std::vector<STextureCapture> m_TextureCaptures;
    std::vector<SSurfaceCapture> m_SurfaceCaptures;
    QuitQueryFactory m_QuitQueryFactory = nullptr;
    bool m_bQuitQueryRequested = false;
    CTaskInfo* m_pQuitQueryTask = nullptr;
    DWORD m_QuitWhenEnded = 0;
    STaskFrameEnv m_Env;
};

extern CTaskController* g_pTaskController;
