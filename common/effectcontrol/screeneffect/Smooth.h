// The smoothing blur: the picture drawn so far is drawn again shifted to both sides by growing
// distances with falling opacity, first horizontally, then vertically. The backlog blurs the scene
// behind it with it; as a screen effect its parameters are saved as the "SMTH" block.
#pragma once

#include "common/directgraphics/DrawSprite.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

struct SmoothParams {
    DWORD passes = 0;   // blur steps to each side, 1..10
    DWORD distance = 0; // pixels between steps; 0 no blur
    DWORD alpha = 0;    // low 16 bits count, above 255 acts as 255; 0 no blur
};

// Tag, three fields, CRC-16.
constexpr DWORD SMOOTH_BLOCK_SIZE = 18;
constexpr DWORD SMOOTH_MAX_PASSES = 10;

class CSmooth {
public:
    CSmooth() = default;
    virtual ~CSmooth();
    CSmooth(const CSmooth&) = delete;
    CSmooth& operator=(const CSmooth&) = delete;

    HRESULT Initialize(DWORD passes);
    // Between BeginScene and EndScene.
    HRESULT DrawScreen(DWORD distance, DWORD alpha);
    DWORD GetPasses() const { return m_Passes; }
    // The opacity of the copy at step i (1-based: 2k - 1 and 2k for step k).
    static DWORD CopyAlpha(DWORD passes, DWORD strength, DWORD i);
    // Queues the copies of one pass without drawing them.
    HRESULT QueuePass(INT32 dx, INT32 dy, DWORD strength);
    const CGsSprite& Batch() const { return m_Batch; }
    void ReleaseBatch();

private:
    HRESULT BlurPass(INT32 dx, INT32 dy, DWORD strength);

    DWORD m_Passes = 0;
    CGsSprite m_Batch;
};

class CTaskWork_Smooth : public ITaskWork {
public:
    HRESULT Initialize(CTaskInfo* task, DWORD passes, DWORD distance, DWORD alpha);

    CTaskInfo* m_pTask = nullptr;
    CSmooth m_Smooth;
    DWORD m_Distance = 0;
    DWORD m_Alpha = 0;
};

HRESULT StartScreenSmooth(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          const SmoothParams* params);
HRESULT SaveScreenSmoothState(IRWFile* file, const SmoothParams* params);
// The record is written only from a block whose tag and CRC are sound.
HRESULT LoadScreenSmoothState(IRFile* file, SmoothParams* params);
CTaskResult SmoothMoveProc(CTaskInfo* task);
CTaskResult SmoothDrawProc(CTaskInfo* task);
