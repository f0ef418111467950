// What the task controller's draw pass needs of the device object. The
// device object implements it (the names are its own operations); tests use
// a recording fake.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSTexture;
class CSSurface;

class ITaskGraphics {
public:
    virtual ~ITaskGraphics() = default;

    // A Direct3D device exists.
    virtual bool HasDevice() = 0;
    // Frame set-up before the draw procedures run.
    virtual bool ResetViewport() = 0;
    virtual void RestoreDefaultStates() = 0;
    virtual void ResetTransforms() = 0;
    virtual HRESULT Clear() = 0;
    // Screen captures of the drawn frame.
    virtual HRESULT CopyFrameToTexture(CSTexture* target) = 0;
    virtual HRESULT ResolveMultiSample() = 0;
    virtual HRESULT CopyBackBufferToSurface(CSSurface* target) = 0;
    // Device loss: the test, the recovery and the device object's flags.
    virtual HRESULT CheckDeviceLost() = 0;
    virtual HRESULT RecoverLostDevice(bool force) = 0;
    virtual bool IsDeviceLost() = 0;
    virtual void ClearResetDone() = 0;
    // End-of-frame release of the video resources that asked for it.
    virtual bool IsReleasePending() = 0;
    virtual HRESULT ProcessPendingReleases() = 0;
};
