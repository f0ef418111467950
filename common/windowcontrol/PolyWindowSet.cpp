/*
 * Draws a window as a stack of layers made from skin records, either resizable frames or
 * fixed-size images. SetLayers builds the stack, the setters store position, size and opacity and
 * mark them dirty, and Draw first runs Layout, then draws the layers in record order, so later
 * ones cover earlier ones. Layout hands the same window rectangle and opacities to each layer,
 * which works out its own place and alpha. SetBackdrop reaches only the layers that exist at that
 * moment, so it has to follow SetLayers.
 */
#include "common/windowcontrol/PolyWindowSet.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/savecontrol/SystemInf.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "lib/app/Logger.h"

namespace {

// Takes the location from the caller, so the log names the place that failed and not this helper.
void LogError(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
}

enum : DWORD {
    DirtyPosition = 0x1,
    DirtySize = 0x2,
    DirtyOpacity = 0x4,
};

// The alpha an opacity mode gives before the render's own opacity.
DWORD ModeAlpha(DWORD mode, BYTE windowOpacity, BYTE fixedAlpha) {
    if (mode == SkinOpacityBase) {
        return windowOpacity;
    }
    if (mode == SkinOpacityFrame) {
        return fixedAlpha;
    }
    // A fixed mode carries its alpha in the number itself: SkinOpacityFixed + 128 gives 128.
    // Numbers from SkinOpacityFixed + 256 up fall through to opaque.
    if (mode < SkinOpacityFixed + 256) {
        return mode - SkinOpacityFixed;
    }
    return 255;
}

HRESULT FetchTexture(AdvWindow::CSkinVTextureList* textures, DWORD index, CVTexture** out) {
    const HRESULT hr = textures->GetTexture(index, out);
    if (FAILED(hr)) {
        LogError(SRCLOC);
    }
    return hr;
}

} // namespace

namespace AdvWindow {

// ---- variable layer

HRESULT CWindowRender_VariableLayer::Setup(const SSkinVariableLayer& layer, CVTexture* texture) {
    SPolyWindowDesc desc;
    // The skin arrays are copied entry by entry, so they must keep the order of the POLY_FRAME_
    // and POLY_PART_ enums. The margin in desc stays at zero, because the layer's area margin is
    // applied in Layout.
    for (DWORD i = 0; i < kSkinFrameCount; ++i) {
        desc.frame[i] = layer.frame[i];
    }
    for (DWORD i = 0; i < kSkinPartCount; ++i) {
        desc.parts[i] = {layer.parts[i].x, layer.parts[i].y, layer.parts[i].sizing};
    }
    desc.statusOffsets = layer.statusOffset;
    desc.statusCount = kSkinStatusCount;
    desc.minWidth = layer.minSize[0];
    desc.minHeight = layer.minSize[1];
    desc.maxWidth = layer.maxSize[0];
    desc.maxHeight = layer.maxSize[1];
    desc.texture = texture;
    const HRESULT hr = m_Frame.Setup(&desc);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < 4; ++i) {
        m_Margin[i] = layer.areaMargin[i];
    }
    m_OpacityMode = layer.opacity;
    return S_OK;
}

HRESULT CWindowRender_VariableLayer::Draw(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    return m_Frame.Draw(graphics, clip);
}

HRESULT CWindowRender_VariableLayer::Layout(const POINT* position, const SIZE* size,
                                            BYTE windowOpacity, BYTE fixedAlpha, BYTE opacity) {
    if (position == nullptr || size == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    const INT32 x0 = position->x;
    const INT32 y0 = position->y;
    const INT32 x1 = x0 + size->cx;
    const INT32 y1 = y0 + size->cy;
    INT32 left = ResolveAnchor(x0, x1, m_Margin[0]);
    INT32 top = ResolveAnchor(y0, y1, m_Margin[1]);
    const INT32 right = ResolveAnchor(x0, x1, m_Margin[2]);
    const INT32 bottom = ResolveAnchor(y0, y1, m_Margin[3]);
    // When the margins cross, the near edge moves back to the far one: left 120 and right 100 give
    // left 100 and width 0. SetSize then raises that to the frame's minimum, so in a small window
    // the layer can reach past its right edge.
    if (left > right) {
        left = right;
    }
    if (top > bottom) {
        top = bottom;
    }
    m_Frame.SetPosition(left, top);
    m_Frame.SetSize(right - left, bottom - top);
    // The alphas multiply with 255 standing for one: 128 and 200 give 25600 / 255 = 100.
    m_Frame.SetOpacity(
        static_cast<BYTE>(ModeAlpha(m_OpacityMode, windowOpacity, fixedAlpha) * opacity / 255));
    m_LastOpacity = opacity;
    // Updating here reports a failed rebuild at layout time, and Draw's own Update has work left
    // only if something changed since.
    const HRESULT hr = m_Frame.Update();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CWindowRender_VariableLayer::SetBackdrop(CVTexture* texture, const RECT* source) {
    // The alpha is the render opacity kept by the last Layout, not the frame's alpha, so the
    // layer's opacity mode does not affect the backdrop.
    return m_Frame.SetBackdrop(texture, source, static_cast<BYTE>(m_LastOpacity));
}

// ---- fixed layer

void CWindowRender_FixedLayer::Setup(const SSkinFixedLayer& layer, CVTexture* texture) {
    m_Left = layer.areaMargin[0];
    m_Top = layer.areaMargin[1];
    m_OpacityMode = layer.opacity;
    m_BlendMode = layer.blend;
    for (DWORD i = 0; i < kSkinStatusCount; ++i) {
        m_StatusOffset[i] = layer.statusOffset[i];
    }
    m_Image = texture;
    // Here right and bottom hold the width and height, not edges; Draw adds them to left and top.
    // A source at 10, 20 of size 32 by 16 is kept as 10, 20, 32, 16 and drawn as 10, 20, 42, 36.
    m_ImageRect = {layer.srcX, layer.srcY, layer.srcW, layer.srcH};
}

HRESULT CWindowRender_FixedLayer::Layout(const POINT* position, const SIZE* size,
                                         BYTE windowOpacity, BYTE fixedAlpha, BYTE opacity) {
    if (position == nullptr || size == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    m_DrawPos.x = ResolveAnchor(position->x, position->x + size->cx, m_Left);
    m_DrawPos.y = ResolveAnchor(position->y, position->y + size->cy, m_Top);
    m_ImageAlpha =
        static_cast<INT32>(ModeAlpha(m_OpacityMode, windowOpacity, fixedAlpha) * opacity / 255);
    // The backdrop follows only fixedAlpha and the render's opacity, so the window opacity setting
    // leaves it unchanged.
    m_BackdropAlpha = static_cast<BYTE>(static_cast<DWORD>(fixedAlpha) * opacity / 255);
    return S_OK;
}

HRESULT CWindowRender_FixedLayer::SetBackdrop(CVTexture* texture, const RECT* source) {
    if (texture != nullptr && source == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    m_Backdrop = texture;
    if (texture != nullptr) {
        m_BackdropRect = *source;
    }
    return S_OK;
}

HRESULT CWindowRender_FixedLayer::Draw(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    const RECT source = {m_ImageRect.left, m_ImageRect.top, m_ImageRect.left + m_ImageRect.right,
                         m_ImageRect.top + m_ImageRect.bottom};
    const float x = static_cast<float>(m_DrawPos.x);
    const float y = static_cast<float>(m_DrawPos.y);
    HRESULT hr = S_OK;
    // The backdrop is drawn first so that the image lands over it, and a backdrop with alpha 0
    // skips its pass.
    if (m_Backdrop != nullptr && m_BackdropAlpha > 0) {
        graphics->RestoreDefaultStates();
        graphics->SetPointFilter(0);
        graphics->ApplyTextureFilter(1);
        const float backdrop[4] = {
            static_cast<float>(m_BackdropRect.left), static_cast<float>(m_BackdropRect.top),
            static_cast<float>(m_BackdropRect.right), static_cast<float>(m_BackdropRect.bottom)};
        hr = DrawTextureScreenLayer(graphics, clip, x, y, m_Image, &source, 0.0f, 0.0f, 1.0f, 1.0f,
                                    0.0f, m_BackdropAlpha, m_Backdrop, backdrop, false);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    graphics->RestoreDefaultStates();
    graphics->SetPointFilter(0);
    hr = DrawTexture(graphics, clip, m_DrawPos.x, m_DrawPos.y, m_Image, &source, 0.0f, 0.0f, 1.0f,
                     1.0f, 0.0f, 0xFFFFFF, static_cast<WORD>(m_ImageAlpha), m_BlendMode);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- the render

HRESULT CWindowRender::SetLayers(const CWindowSkinInfo* window, CSkinVTextureList* textures) {
    // The arguments are checked before the old layers are released, so a bad call keeps the window
    // as it was. A failure further on has already lost them and ends with no layers at all.
    if (window == nullptr || textures == nullptr || textures->GetCount() == 0) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    ReleaseLayers();
    m_Textures = textures;
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < window->GetLayerCount() && SUCCEEDED(hr); ++i) {
        const SSkinLayer* record = window->GetLayer(i);
        CVTexture* texture = nullptr;
        // The type field alone decides the unchecked downcast, so a record must really be of the
        // class its type says.
        if (record->type == SkinLayerVariable) {
            const auto& variable = static_cast<const SSkinVariableLayer&>(*record);
            hr = FetchTexture(textures, variable.image, &texture);
            if (FAILED(hr)) {
                break;
            }
            auto* layer = new (std::nothrow) CWindowRender_VariableLayer();
            if (layer == nullptr) {
                LogError(SRCLOC);
                hr = E_OUTOFMEMORY;
                break;
            }
            hr = layer->Setup(variable, texture);
            if (FAILED(hr)) {
                // This layer is not in m_Layers yet, so ReleaseLayers would not free it.
                delete layer;
                break;
            }
            m_Layers.push_back(layer);
        } else if (record->type == SkinLayerFixed) {
            const auto& fixed = static_cast<const SSkinFixedLayer&>(*record);
            hr = FetchTexture(textures, fixed.image, &texture);
            if (FAILED(hr)) {
                break;
            }
            auto* layer = new (std::nothrow) CWindowRender_FixedLayer();
            if (layer == nullptr) {
                LogError(SRCLOC);
                hr = E_OUTOFMEMORY;
                break;
            }
            layer->Setup(fixed, texture);
            m_Layers.push_back(layer);
        } else {
            LogError(SRCLOC);
            hr = E_INVALIDARG;
        }
    }
    if (FAILED(hr)) {
        ReleaseLayers();
        m_Textures = nullptr;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_Dirty |= DirtyPosition | DirtySize;
    // No byte opacity equals -1, so the next Layout sees a change and takes the current setting.
    m_WindowOpacity = -1;
    m_FixedAlpha = -1;
    return S_OK;
}

HRESULT CWindowRender::SetPosition(const POINT* position) {
    if (position == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    m_Position = *position;
    m_Dirty |= DirtyPosition;
    return S_OK;
}

HRESULT CWindowRender::SetSize(const SIZE* size) {
    if (size == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    // Refusing negative sizes keeps the far edge from falling before the near edge when the layers
    // are laid out.
    if (size->cx < 0 || size->cy < 0) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    m_Size = *size;
    m_Dirty |= DirtySize;
    return S_OK;
}

HRESULT CWindowRender::SetOpacity(INT32 opacity) {
    // Layout narrows this to a BYTE, where 256 would turn into 0 and make the window vanish, so
    // the top is capped at 255.
    m_Opacity = opacity >= 256 ? 255 : opacity;
    m_Dirty |= DirtyOpacity;
    return S_OK;
}

HRESULT CWindowRender::Layout() {
    // The setting is read at each call, so a change to it reaches the layers without any setter
    // being called.
    const INT32 windowOpacity = static_cast<INT32>(g_SystemInf.GetWindowOpacity());
    if (windowOpacity != m_WindowOpacity) {
        m_WindowOpacity = windowOpacity;
    } else if (m_Dirty == 0) {
        return S_OK;
    }
    for (CWindowLayerRender* layer : m_Layers) {
        const HRESULT hr = layer->Layout(&m_Position, &m_Size, static_cast<BYTE>(m_WindowOpacity),
                                         255, static_cast<BYTE>(m_Opacity));
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Reached only when each layer succeeded, so after a failure the next call lays out the
    // position and size again.
    m_Dirty &= ~static_cast<DWORD>(DirtyPosition | DirtySize);
    return S_OK;
}

HRESULT CWindowRender::Draw(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    HRESULT hr = Layout();
    if (FAILED(hr)) {
        return hr;
    }
    for (CWindowLayerRender* layer : m_Layers) {
        hr = layer->Draw(graphics, clip);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT CWindowRender::SetBackdrop(CVTexture* texture, const RECT* source) {
    for (CWindowLayerRender* layer : m_Layers) {
        // The loop stops at the first failure, and the layers before it already hold the new
        // backdrop.
        const HRESULT hr = layer->SetBackdrop(texture, source);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

void CWindowRender::ReleaseLayers() {
    // The layers belong to the render and are freed here; the list is then emptied so that no
    // deleted pointer stays in it.
    for (CWindowLayerRender* layer : m_Layers) {
        delete layer;
    }
    m_Layers.clear();
}

} // namespace AdvWindow

// The captions mean yes, no, cancel and retry, in index order. An index past the last one gives an
// empty string and not null, and the strings are static, so the caller must not free them.
const WCHAR* GetQueryButtonCaption(DWORD index) {
    static const WCHAR* const kCaptions[] = {u"はい", u"いいえ", u"キャンセル", u"リトライ"};
    return index < std::size(kCaptions) ? kCaptions[index] : u"";
}
