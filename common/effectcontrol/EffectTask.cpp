/*
 * Reads the screen-effect setting as a yes or no, and puts a device into the blend and stage
 * states that in-memory primitives need.
 */
#include "common/effectcontrol/EffectTask.h"

#include "common/directgraphics/DrawSprite.h"
#include "common/savecontrol/SystemInf.h"

bool ScreenEffectsEnabled() {
    return g_SystemInf.GetScreenEffectFlags(false) != 0;
}

void SetNormalPrimitiveStates(IDirect3DDevice9* device, DWORD fvf, IDirect3DBaseTexture9* texture) {
    const GsBlendFunc::IBlendFuncBase* normal = GsBlendFunc::GetBlendFunc(BLEND_NORMAL);
    device->SetVertexShader(nullptr);
    device->SetFVF(fvf);
    device->SetTexture(0, texture);
    if (texture != nullptr) {
        normal->SetTextureRenderStates(device, 255);
        normal->SetTextureStageStates(device, 0);
    } else {
        normal->SetFillRenderStates(device, 255);
        normal->SetFillStageStates(device, 0);
    }
    // Comes last, so its value wins wherever the blend mode set the same state.
    SetCommonStates(device);
}
