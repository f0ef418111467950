// A background picture decoded on the worker and faded in over what is shown: a newer load
// cancels the pending one, so pointing quickly leaves the last picture.
#pragma once

#include "game/gamemenu/Common/WorkerPicture.h"
#include "lib/app/DebugHierarchy.h"

class UnLinkLoad : public CDebugHierarchy {
public:
    enum : DWORD {
        StateIdle = CWorkerPicture::StateIdle,
        StateLoading = CWorkerPicture::StateLoading,
        StateFading = CWorkerPicture::StateFadeIn,
    };

    UnLinkLoad() = default;
    virtual ~UnLinkLoad();
    UnLinkLoad(const UnLinkLoad&) = delete;
    UnLinkLoad& operator=(const UnLinkLoad&) = delete;

    HRESULT SetTarget(CVTexture* texture);
    HRESULT Load(const WCHAR* archive, const WCHAR* container, DWORD picture, INT32 x);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    DWORD GetState() const { return m_Picture.GetState(); }
    bool IsVisible() const { return m_Picture.IsShown(); }
    WORD GetAlpha() const { return m_Picture.GetAlpha(); }
    bool IsJobPending() const { return m_Picture.GetJobId() != THREADJOB_INVALID_ID; }

private:
    CWorkerPicture m_Picture;
    CVTexture* m_Target = nullptr;
    INT32 m_X = 0;
};
