// The one owner of the Direct3D 9 device: creation, screen mode and window styles, loss and
// reset with the release and rebuilding of every registered video texture and surface, the frame
// operations (scene, clear, present, default states, viewport, transforms, filters, captures)
// and the creation and deletion of video resources.
#pragma once

#include <list>

#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/directgraphics/VideoMemRes.h"
#include "common/tasksystem/TaskGraphics.h"
#include "lib/app/LinkList.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"
#include "platform/d3d/D3DX9.h"

// Device state flags.
constexpr DWORD GRAPHICS_STATE_RESETTING = 0x1;
// The state flags are separate bits, so several can be set together and must be tested with &
// rather than ==. With 0x2 and 0x8 both set the word is 0xA.
constexpr DWORD GRAPHICS_STATE_LOST = 0x2;
constexpr DWORD GRAPHICS_STATE_RESET_DONE = 0x4;
constexpr DWORD GRAPHICS_STATE_RELEASE_PENDING = 0x8;

// The two mode values also fit the two rows of m_styles, so a third mode would need a larger array
// there.
constexpr DWORD GRAPHICS_SCREEN_WINDOW = 0;
constexpr DWORD GRAPHICS_SCREEN_FULL = 1;

class CGraphics : public ITaskGraphics {
public:
    // (device object, user value) -> false makes the release or restore step fail.
    using DeviceCallback = bool (*)(CGraphics* graphics, DWORD value);

    CGraphics();
    ~CGraphics() override;
    // The object holds raw pointers to the device and its surfaces. A copy would duplicate those
    // pointers without adding COM references, and both objects could then release the same ones.
    CGraphics(const CGraphics&) = delete;
    CGraphics& operator=(const CGraphics&) = delete;

    // Set-up.
    bool SetWindowStyles(DWORD mode, const DWORD styles[2]);
    void SetWindowPosition(INT32 x, INT32 y);
    // One value is stored for both callbacks, so the lost and the reset handler have to share
    // whatever it refers to.
    bool SetDeviceCallbacks(DeviceCallback lost, DeviceCallback reset, DWORD value);
    HRESULT CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window,
                         DWORD behaviourFlags, D3DPRESENT_PARAMETERS* params,
                         D3DFORMAT fullScreenFormat, D3DFORMAT defaultTextureFormat,
                         DWORD filterIndex, BYTE mipmaps, D3DMULTISAMPLE_TYPE multisample);
    void ReleaseDevice();

    // Mode and window.
    HRESULT ResetDevice(DWORD mode, bool keepWindow);
    void ApplyWindowStyle(HWND window, DWORD mode, DWORD width, DWORD height, bool show);
    void AdjustPresentParameters(DWORD mode, D3DPRESENT_PARAMETERS* params);

    // Device state.
    HRESULT CheckDeviceLost() override;
    HRESULT RecoverLostDevice(bool force) override;
    bool IsMainThread();
    bool IsHardwareVertexProcessing() const { return m_hardwareVertexProcessing != 0; }
    bool IsVSyncEnabled() const;
    // The argument is a kind number, not a D3DFORMAT. A D3DFORMAT converts to INT32 silently, so
    // passing one by mistake still compiles.
    D3DFORMAT ResolveTextureFormat(INT32 kind);
    D3DFORMAT ResolveSurfaceFormat(INT32 kind);

    // Frame and render states.
    HRESULT BeginScene();
    // Direct3D 9 wants scenes paired and not nested, and Present fails between the two calls, so
    // the scene must be ended before the frame is shown.
    HRESULT EndScene();
    HRESULT Clear() override;
    // COLORREF keeps red in the low byte, while the D3DCOLOR that GetClearColor returns keeps it
    // in bits 16 to 23. Pure red is 0x000000FF here but 0xFFFF0000 as an opaque D3DCOLOR, so the
    // two can't be compared directly.
    void SetClearColor(COLORREF rgb);
    HRESULT ResolveMultiSample() override;
    HRESULT Present(const RECT* source, const RECT* destination, HWND windowOverride,
                    const RGNDATA* dirtyRegion);
    void RestoreDefaultStates() override;
    bool ResetViewport() override;
    void ResetTransforms() override;
    HRESULT ApplyTextureFilter(DWORD stage);
    HRESULT SetPointFilter(DWORD stage);
    HRESULT SetMipFilter(DWORD stage, bool enable);
    HRESULT SetMultiSampleAntiAlias(BOOL enable);
    void DisableMultiSampleAntiAlias();
    // area: only that part of the frame is copied (the rest of the texture keeps what it holds);
    // null copies the whole frame.
    HRESULT CaptureBackBufferToTexture(CTexture* texture, const RECT* area = nullptr);
    HRESULT CopyFrameToSurface(IDirect3DSurface9* destination, const RECT* area = nullptr);
    HRESULT LoadFrameIntoSurface(IDirect3DSurface9* destination);
    void SetPendingReleaseFlag(bool on);
    HRESULT ProcessPendingReleases() override;

    // Video resources.
    HRESULT CreateVTexture(CVTexture** out, UINT size, UINT levels, INT32 formatKind,
                           bool renderTarget, const WCHAR* name);
    HRESULT CreateVTextureFromSource(CVTexture** out, CSTexture* source, UINT levels,
                                     bool renderTarget, const WCHAR* name, bool upload);
    HRESULT CreateVSurface(CVSurface** out, UINT width, UINT height, INT32 formatKind,
                           bool renderTarget, bool lockable, const WCHAR* name);
    // No sample type is passed here or to CreateMultiSampleDepth. Direct3D 9 needs a render target
    // and the depth surface used with it to have the same multisample type, so change the two
    // together.
    HRESULT CreateMultiSampleTarget(CVSurface** out, UINT width, UINT height, INT32 formatKind,
                                    const WCHAR* name);
    HRESULT CreateMultiSampleDepth(CVSurface** out, UINT width, UINT height, INT32 formatKind,
                                   const WCHAR* name);
    bool DeleteVTexture(CVTexture* texture);
    bool DeleteVSurface(CVSurface* surface);
    void DeleteAllVTextures();
    void DeleteAllVSurfaces();
    // The list holds plain pointers, so a resource destroyed while still listed would leave a
    // dangling entry. When walking RestoreList(), step past an element before removing it, since
    // erasing it invalidates its iterator.
    void RemoveFromRestoreList(CVideoMemRes* resource);
    bool IsInRestoreList(CVideoMemRes* resource);
    void ClearRestoreList();

    // What the task controller's draw pass asks.
    bool HasDevice() override { return m_device != nullptr; }
    HRESULT CopyFrameToTexture(CSTexture* target) override;
    HRESULT CopyBackBufferToSurface(CSSurface* target) override;
    bool IsDeviceLost() override { return (m_stateFlags & GRAPHICS_STATE_LOST) != 0; }
    // Masking with the complement drops this one bit and keeps the rest: 0xC (reset done and
    // release pending) becomes 0x8.
    void ClearResetDone() override { m_stateFlags &= ~GRAPHICS_STATE_RESET_DONE; }
    bool IsReleasePending() override {
        return (m_stateFlags & GRAPHICS_STATE_RELEASE_PENDING) != 0;
    }

    // Returned without AddRef, so the caller borrows the pointer and must not Release it. It is
    // null while there is no device.
    IDirect3DDevice9* GetDevice() const { return m_device; }
    HWND GetDeviceWindow() const { return m_window; }
    DWORD GetDeviceThread() const { return m_deviceThread; }
    // Returns a reference to the live member, so later changes show through it. Copy the structure
    // to keep the old values across a reset.
    const D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_params; }
    const D3DPRESENT_PARAMETERS& GetCreationParameters() const { return m_creationParams; }
    D3DFORMAT GetFullScreenFormat() const { return m_fullScreenFormat; }
    D3DFORMAT GetDefaultTextureFormat() const { return m_defaultTextureFormat; }
    UINT GetAdapter() const { return m_adapter; }
    DWORD GetScreenMode() const { return m_screenMode; }
    DWORD GetStateFlags() const { return m_stateFlags; }
    bool AllowsMipmaps() const { return m_mipmaps != 0; }
    D3DMULTISAMPLE_TYPE GetMultiSampleType() const { return m_multisample; }
    const D3DCAPS9& GetCaps() const { return m_caps; }
    const D3DADAPTER_IDENTIFIER9& GetAdapterIdentifier() const { return m_identifier; }
    D3DCOLOR GetClearColor() const { return m_clearColor; }
    void GetTextureFilter(DWORD* mag, DWORD* min, DWORD* maxAnisotropy) const;
    const DWORD* GetWindowStyles(DWORD mode) const;
    POINT GetWindowPosition() const { return {m_windowX, m_windowY}; }
    IDirect3DStateBlock9* GetDefaultStateBlock() const { return m_defaultStates; }
    CVSurface* GetMultiSampleTarget() const { return m_msTarget; }
    CVSurface* GetMultiSampleDepth() const { return m_msDepth; }

    using TextureRegistry = CLinkList<CVTexture*, CVTexture*>;
    using SurfaceRegistry = CLinkList<CVSurface*, CVSurface*>;
    // The registry is handed out by mutable reference, so a caller can change the object's own
    // list through it.
    TextureRegistry& VideoTextures() { return m_textures; }
    SurfaceRegistry& VideoSurfaces() { return m_surfaces; }
    const std::list<CVideoMemRes*>& RestoreList() const { return m_restoreList; }
    SOwnerLock* OwnerLock() { return &m_lock; }

private:
    bool ReleaseDeviceObjects();
    bool RestoreDeviceObjects();
    void ClearToWindowBackground();
    HRESULT GetFrameSource(IDirect3DSurface9** source);
    HRESULT SetTextureFilterStates(DWORD stage, DWORD mag, DWORD min, DWORD maxAnisotropy);
    void LogOutOfVideoMemory(const WCHAR* format, ...);

    // Declared before the other members, so it is built first and destroyed last, and still exists
    // while the registries and the restore list are torn down.
    SOwnerLock m_lock;
    HWND m_window = nullptr;
    DWORD m_deviceThread = 0xFFFFFFFF;
    IDirect3DDevice9* m_device = nullptr;
    D3DPRESENT_PARAMETERS m_params = {};
    D3DPRESENT_PARAMETERS m_creationParams = {};
    D3DFORMAT m_fullScreenFormat = D3DFMT_UNKNOWN;
    // Starts with every bit set because 0 is a real adapter number, the default one.
    UINT m_adapter = 0xFFFFFFFF;
    BYTE m_hardwareVertexProcessing = 0;
    BYTE m_mipmaps = 0;
    // The first index is the screen mode and the second picks one of the two style words given to
    // SetWindowStyles, so m_styles[1] is the full-screen pair.
    DWORD m_styles[2][2] = {};
    INT32 m_windowX = 0;
    INT32 m_windowY = 0;
    DWORD m_screenMode = GRAPHICS_SCREEN_WINDOW;
    D3DADAPTER_IDENTIFIER9 m_identifier = {};
    D3DCAPS9 m_caps = {};
    DWORD m_stateFlags = 0;
    D3DFORMAT m_defaultTextureFormat = D3DFMT_UNKNOWN;
    DWORD m_magFilter = 0;
    DWORD m_minFilter = 0;
    DWORD m_maxAnisotropy = 0;
    D3DMULTISAMPLE_TYPE m_multisample = D3DMULTISAMPLE_NONE;
    // Direct3D 9 refuses to reset a device while references to its back buffer or other
    // default-pool surfaces are held, so these pointers must be let go first.
    IDirect3DSurface9* m_ownBackBuffer = nullptr;
    IDirect3DSurface9* m_ownDepth = nullptr;
    CVSurface* m_msTarget = nullptr;
    CVSurface* m_msDepth = nullptr;
    TextureRegistry m_textures;
    SurfaceRegistry m_surfaces;
    std::list<CVideoMemRes*> m_restoreList;
    DeviceCallback m_lostCallback;
    DeviceCallback m_resetCallback;
    DWORD m_callbackValue = 0;
    // A state block also belongs to the device and has to be released before a reset, then
    // recorded again afterwards.
    IDirect3DStateBlock9* m_defaultStates = nullptr;
    D3DCOLOR m_clearColor = 0;
};

// Scoped owner lock of the device object.
class CGraphicsLock : public COwnerLockHolder {
public:
    // The pointer is dereferenced at once, so it must not be null, and the CGraphics object must
    // outlive the holder. Give the holder a name: an unnamed temporary is destroyed at the end of
    // its statement and guards nothing after it.
    explicit CGraphicsLock(CGraphics* graphics)
        : COwnerLockHolder(GraphicsLockFamily(), graphics->OwnerLock()) {}
};

// Construction order between globals in different source files is not fixed, so constructors of
// other global objects must not rely on this one being ready.
extern CGraphics g_Graphics;

// out = a x b x translation(1, -1, 0) x scaling(400, -300, 0): clip space onto the 800x600
// screen.
D3DXMATRIX* BuildScreenMatrix(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// The frame step's debug overlay: draws nothing.
INT32 DrawDebugText(INT32 x, INT32 y, D3DCOLOR textColor, D3DCOLOR secondColor, const WCHAR* text);
// A scale factor counts as zero below 0.0001 in magnitude.
bool IsNonZeroScale(float value);
