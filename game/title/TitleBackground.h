// The title screen's background scene. The game menu's animated 3D background takes this place
// once it exists; until then the title stands on black.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTitleBackground {
public:
    HRESULT Load() { return S_OK; }
    // 1 while loading.
    HRESULT PollLoad() { return S_OK; }
    void Animate(DWORD) {}
    HRESULT Draw() { return S_OK; }
};
