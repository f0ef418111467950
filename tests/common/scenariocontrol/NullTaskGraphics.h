// The task controller's graphics for script tests: every call succeeds; no device unless a test
// needs the draw pass.
#pragma once

#include "common/tasksystem/TaskGraphics.h"

class CNullTaskGraphics final : public ITaskGraphics {
public:
    bool HasDevice() override { return device; }
    bool ResetViewport() override { return true; }
    void RestoreDefaultStates() override {}
    void ResetTransforms() override {}
    HRESULT Clear() override { return S_OK; }
    HRESULT CopyFrameToTexture(CSTexture*) override { return S_OK; }
    HRESULT ResolveMultiSample() override { return S_OK; }
    HRESULT CopyBackBufferToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override { return S_OK; }
    HRESULT RecoverLostDevice(bool) override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    void ClearResetDone() override {}
    bool IsReleasePending() override { return false; }
    HRESULT ProcessPendingReleases() override { return S_OK; }

    bool device = false;
};
