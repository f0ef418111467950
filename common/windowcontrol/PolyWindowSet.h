// The renders of the skinned windows: a stack of layers built from a window's skin record, each a
// nine-part frame stretched between anchored margins or one fixed image placed by two anchors,
// each able to show the captured scene through itself. Also the query dialogs' button captions.
#pragma once

#include <vector>

#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "common/windowcontrol/PolyWindow.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CVTexture;

namespace AdvWindow {

class CSkinVTextureList;

// The common face of the two layer kinds. Setup is left out because the kinds take different skin
// records, so a layer has to be set up through its concrete type before it is handled through this
// one. The destructor is virtual because CWindowRender keeps its layers as pointers to this base.
class CWindowLayerRender {
public:
    virtual ~CWindowLayerRender() = default;
    virtual bool IsFixedLayer() const = 0;
    virtual HRESULT Draw(CGraphics* graphics, const RECT* clip) = 0;
    virtual HRESULT Layout(const POINT* position, const SIZE* size, BYTE windowOpacity,
                           BYTE fixedAlpha, BYTE opacity) = 0;
    virtual HRESULT SetBackdrop(CVTexture* texture, const RECT* source) = 0;
};

class CWindowRender_VariableLayer final : public CWindowLayerRender {
public:
    HRESULT Setup(const SSkinVariableLayer& layer, CVTexture* texture);
    bool IsFixedLayer() const override { return false; }
    HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
    HRESULT Layout(const POINT* position, const SIZE* size, BYTE windowOpacity, BYTE fixedAlpha,
                   BYTE opacity) override;
    HRESULT SetBackdrop(CVTexture* texture, const RECT* source) override;
    const CPolyWindow& Frame() const { return m_Frame; }

private:
    CPolyWindow m_Frame;
    SSkinAnchor m_Margin[4]; // left, top, right, bottom
    DWORD m_OpacityMode = 0;
    // Starts at -1, a value no BYTE opacity can equal, so a first comparison with a real opacity
    // finds a difference.
    INT32 m_LastOpacity = -1;
};

class CWindowRender_FixedLayer final : public CWindowLayerRender {
public:
    void Setup(const SSkinFixedLayer& layer, CVTexture* texture);
    bool IsFixedLayer() const override { return true; }
    HRESULT Draw(CGraphics* graphics, const RECT* clip) override;
    HRESULT Layout(const POINT* position, const SIZE* size, BYTE windowOpacity, BYTE fixedAlpha,
                   BYTE opacity) override;
    HRESULT SetBackdrop(CVTexture* texture, const RECT* source) override;
    POINT GetDrawPosition() const { return m_DrawPos; }
    INT32 GetImageAlpha() const { return m_ImageAlpha; }
    BYTE GetBackdropAlpha() const { return m_BackdropAlpha; }

private:
    SSkinAnchor m_Left;
    SSkinAnchor m_Top;
    DWORD m_OpacityMode = 0;
    DWORD m_BlendMode = 0;
    POINT m_StatusOffset[kSkinStatusCount] = {};
    CVTexture* m_Image = nullptr;
    RECT m_ImageRect = {}; // x, y, w, h
    POINT m_DrawPos = {0, 0};
    INT32 m_ImageAlpha = -1;
    CVTexture* m_Backdrop = nullptr;
    RECT m_BackdropRect = {};
    BYTE m_BackdropAlpha = 255;
};

// Holds one window's layers together with the position, size and opacities that apply to the whole
// stack. The layers and the texture list are kept as bare pointers, which decides how the object
// may be copied and how long its getters' results last.
class CWindowRender {
public:
    CWindowRender() = default;
    virtual ~CWindowRender() { ReleaseLayers(); }
    // Copying is deleted because a copy would hold the same layer pointers, and both destructors
    // would then run ReleaseLayers on them.
    CWindowRender(const CWindowRender&) = delete;
    CWindowRender& operator=(const CWindowRender&) = delete;

    HRESULT SetLayers(const CWindowSkinInfo* window, CSkinVTextureList* textures);
    HRESULT SetPosition(const POINT* position);
    HRESULT SetSize(const SIZE* size);
    HRESULT SetOpacity(INT32 opacity);
    HRESULT Layout();
    HRESULT Draw(CGraphics* graphics, const RECT* clip);
    HRESULT SetBackdrop(CVTexture* texture, const RECT* source);
    void ReleaseLayers();

    DWORD GetLayerCount() const { return static_cast<DWORD>(m_Layers.size()); }
    // An index at or past the end gives null, so an empty stack answers null for index 0. The
    // pointer is lent: it must not be used once ReleaseLayers has run.
    CWindowLayerRender* GetLayer(DWORD index) const {
        return index < m_Layers.size() ? m_Layers[index] : nullptr;
    }
    INT32 GetOpacity() const { return m_Opacity; }
    const CSkinVTextureList* GetTextureList() const { return m_Textures; }

private:
    std::vector<CWindowLayerRender*> m_Layers;
    CSkinVTextureList* m_Textures = nullptr;
    DWORD m_Dirty = 0;
    POINT m_Position = {0, 0};
    SIZE m_Size = {0, 0};
    // Both alphas start at -1 and m_Opacity at 256, just outside the BYTE range 0 to 255 on either
    // side, so none of the starting values can be mistaken for a real one.
    INT32 m_WindowOpacity = -1;
    INT32 m_FixedAlpha = -1;
    INT32 m_Opacity = 256;
};

} // namespace AdvWindow

// The caption of a query dialog's button; empty for an unknown index.
const WCHAR* GetQueryButtonCaption(DWORD index);
