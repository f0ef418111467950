// A background picture decoded on the worker and faded in over what is shown: a newer load
// cancels the pending one, so pointing quickly leaves the last picture.
#pragma once

#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "game/battlepart/TweenValue.h"
#include "lib/app/DebugHierarchy.h"
#include "lib/app/ThreadWorker.h"

class UnLinkLoad : public CDebugHierarchy {
public:
    enum : DWORD { StateIdle = 0, StateLoading = 1, StateFading = 2 };

    UnLinkLoad() = default;
    virtual ~UnLinkLoad();
    UnLinkLoad(const UnLinkLoad&) = delete;
    UnLinkLoad& operator=(const UnLinkLoad&) = delete;

    HRESULT SetTarget(CVTexture* texture);
    HRESULT Load(const WCHAR* archive, const WCHAR* container, DWORD picture, INT32 x);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    DWORD GetState() const { return m_State; }
    bool IsVisible() const { return m_Visible != 0; }
    WORD GetAlpha() const { return m_Alpha; }
    bool IsJobPending() const { return m_JobId != THREADJOB_INVALID_ID; }

private:
    void CancelJob();

    CSSurface m_Surface;
    DWORD m_JobId = THREADJOB_INVALID_ID;
    CVTexture* m_Target = nullptr;
    DWORD m_State = StateIdle;
    BYTE m_Visible = 0;
    WORD m_Alpha = 0;
    CTweenValue m_Tween;
    INT32 m_X = 0;
};
