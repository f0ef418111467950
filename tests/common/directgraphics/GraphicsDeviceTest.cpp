/*
 * Takes a graphics object through creation, reset, device loss, recovery, frame set-up and
 * presentation, on a Direct3D whose failures the tests can script. Result codes queued in
 * D3DFaults are handed out by later device calls, while a recorder and the last presented frame
 * show what reached the device. Checks often combine the result with state flags and the number of
 * logged errors, because some calls return success while the device is still lost. The fault
 * queues and callback counters are globals, so a test has to clear what it leaves unused before it
 * goes on. The last two tests need no device and check plain calculations.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/DeviceCaps.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include "tests/support/StrictRun.h"

using namespace gfxtest;

namespace {

using Device = GraphicsFixture;

TEST_F(Device, CreationKeepsWhatTheBootPasses) {
    // The last two arguments allow mipmaps and pick texture filter level 3, which is read back
    // below as linear magnification, anisotropic minification and 4 samples.
    ASSERT_EQ(Create(0x84, D3DMULTISAMPLE_NONE, 1, 3), S_OK);
    ASSERT_NE(gfx.GetDevice(), nullptr);
    EXPECT_EQ(gfx.GetDeviceWindow(), window);
    EXPECT_EQ(gfx.GetDeviceThread(), GetCurrentThreadId());
    EXPECT_TRUE(gfx.IsHardwareVertexProcessing());
    EXPECT_TRUE(gfx.AllowsMipmaps());
    EXPECT_FALSE(gfx.IsVSyncEnabled());
    EXPECT_EQ(gfx.GetAdapter(), 0u);
    EXPECT_EQ(gfx.GetFullScreenFormat(), D3DFMT_X8R8G8B8);
    EXPECT_EQ(gfx.GetDefaultTextureFormat(), D3DFMT_A8R8G8B8);
    EXPECT_NE(gfx.GetDefaultStateBlock(), nullptr);
    EXPECT_EQ(gfx.GetClearColor(), 0xFF000000u);

    const D3DPRESENT_PARAMETERS& p = gfx.GetPresentParameters();
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    EXPECT_EQ(p.hDeviceWindow, window);
    EXPECT_EQ(p.Windowed, TRUE);
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D16);
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    // This compares raw bytes, including the padding that a 64-bit build puts before the window
    // handle. It holds only while both structures are filled the same way as a whole, not field by
    // field.
    EXPECT_EQ(std::memcmp(&p, &gfx.GetCreationParameters(), sizeof p), 0);

    D3DDEVICE_CREATION_PARAMETERS cp = {};
    ASSERT_EQ(gfx.GetDevice()->GetCreationParameters(&cp), S_OK);
    EXPECT_EQ(cp.BehaviorFlags, 0x84u);
    EXPECT_EQ(cp.hFocusWindow, window);

    DWORD mag = 0, min = 0, aniso = 0;
    gfx.GetTextureFilter(&mag, &min, &aniso);
    EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(min, static_cast<DWORD>(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(aniso, 4u);

    // Software vertex processing is not hardware processing.
    ASSERT_EQ(Create(0x24), S_OK);
    EXPECT_FALSE(gfx.IsHardwareVertexProcessing());
}

TEST_F(Device, CreationRefusesBadArguments) {
    LogLines log;
    D3DPRESENT_PARAMETERS p = BootParams(window);
    EXPECT_EQ(gfx.CreateDevice(nullptr, 0, D3DDEVTYPE_HAL, window, 0x24, &p, D3DFMT_X8R8G8B8,
                               D3DFMT_A8R8G8B8, 0, 0, D3DMULTISAMPLE_NONE),
              E_INVALIDARG);
    // Differs from a good call only in the 7, so the refusal can have no other cause. Each of the
    // two refusals logs one error.
    EXPECT_EQ(gfx.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &p, D3DFMT_X8R8G8B8,
                               D3DFMT_A8R8G8B8, 7, 0, D3DMULTISAMPLE_NONE),
              E_INVALIDARG);
    EXPECT_EQ(log.Errors(), 2u);
    // The queued code stands in for the answer of Direct3D: it must reach the caller unchanged and
    // leave no device pointer behind.
    mirabu::D3DFaults().createDevice.push_back(D3DERR_NOTAVAILABLE);
    EXPECT_EQ(Create(), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(gfx.GetDevice(), nullptr);
}

TEST_F(Device, ResetBeforeCreationOnlyStoresTheMode) {
    // The mode is stored before the absent device is noticed, so 1 sticks although the call fails.
    // Mode 2 is rejected earlier and leaves the stored 1 alone.
    EXPECT_EQ(gfx.ResetDevice(1, false), HR_MISSING_OBJECT);
    EXPECT_EQ(gfx.GetScreenMode(), 1u);
    EXPECT_EQ(gfx.ResetDevice(2, false), E_INVALIDARG);
    EXPECT_EQ(gfx.GetScreenMode(), 1u);
    EXPECT_EQ(gfx.ResetDevice(0, false), HR_MISSING_OBJECT);
    EXPECT_EQ(gfx.GetScreenMode(), 0u);
}

TEST_F(Device, TheResetLoopRetriesOnlyALostDeviceAndAtMostTenTimes) {
    struct SCase {
        std::vector<HRESULT> answers;
        HRESULT result;
        size_t resetsTried;
    };
    // Nine losses followed by success is the tenth and last permitted attempt. With ten losses the
    // S_OK behind them must never be reached.
    std::vector<HRESULT> nineLost(9, D3DERR_DEVICELOST);
    nineLost.push_back(S_OK);
    std::vector<HRESULT> tenLost(10, D3DERR_DEVICELOST);
    tenLost.push_back(S_OK);
    const SCase cases[] = {
        {nineLost, S_OK, 10},
        {tenLost, D3DERR_DEVICELOST, 10},
        {{D3DERR_INVALIDCALL, S_OK}, D3DERR_INVALIDCALL, 1},
    };
    for (const SCase& c : cases) {
        ASSERT_EQ(Create(), S_OK);
        // Clears the flag first, so that finding it set afterwards can only be due to this reset.
        gfx.ClearResetDone();
        auto& queue = mirabu::D3DFaults().reset;
        queue.assign(c.answers.begin(), c.answers.end());
        {
            // The scope covers the reset alone, so errors logged by the checks after it are not
            // expected ones.
            testsupport::CExpectedErrors faults;
            EXPECT_EQ(gfx.ResetDevice(0, true), c.result);
        }
        // Answers still queued were never asked for. With ten losses there are 11 answers and 1 is
        // left, so 10 resets were tried; an invalid call leaves 1 of 2, so it was not retried.
        EXPECT_EQ(c.answers.size() - queue.size(), c.resetsTried);
        // The resetting flag must be dropped on failure as well as on success.
        EXPECT_EQ(gfx.GetStateFlags() & GRAPHICS_STATE_RESETTING, 0u);
        EXPECT_EQ((gfx.GetStateFlags() & GRAPHICS_STATE_RESET_DONE) != 0, c.result == S_OK);
        // Two of the three cases leave an unused answer, which is dropped with the device so that
        // the next round starts afresh.
        mirabu::ClearD3DFaults();
        gfx.ReleaseDevice();
    }
}

// The callbacks are plain function pointers that carry only a DWORD, so their results go into
// globals. They add that value, and since the test registers 1, the totals equal the number of
// calls.
int g_lostCalls = 0;
int g_resetCalls = 0;
bool g_lostAnswer = true;
bool CountLost(CGraphics*, DWORD value) {
    g_lostCalls += static_cast<int>(value);
    return g_lostAnswer;
}
bool CountReset(CGraphics*, DWORD value) {
    g_resetCalls += static_cast<int>(value);
    return true;
}

TEST_F(Device, ALostCallbackThatFailsStopsTheResetBeforeTheDevice) {
    ASSERT_EQ(Create(), S_OK);
    g_lostCalls = g_resetCalls = 0;
    g_lostAnswer = false;
    gfx.SetDeviceCallbacks(&CountLost, &CountReset, 1);
    // This entry acts as a tripwire: if the reset got as far as the device, the code would be
    // taken and the queue would be empty.
    mirabu::D3DFaults().reset.push_back(D3DERR_INVALIDCALL);
    {
        testsupport::CExpectedErrors refusedByCallback;
        EXPECT_EQ(gfx.ResetDevice(0, true), E_FAIL);
    }
    EXPECT_EQ(mirabu::D3DFaults().reset.size(), 1u); // the device was never asked
    EXPECT_EQ(g_lostCalls, 1);
    EXPECT_EQ(g_resetCalls, 0);
    EXPECT_EQ(gfx.GetStateFlags() & GRAPHICS_STATE_RESETTING, 0u);
    g_lostAnswer = true;
    // The tripwire has to go before the second reset, which would otherwise receive
    // D3DERR_INVALIDCALL and fail.
    mirabu::ClearD3DFaults();
    EXPECT_EQ(gfx.ResetDevice(0, true), S_OK);
    EXPECT_EQ(g_resetCalls, 1);
    // Direct3D 9 requires state blocks to be released before a reset, so the object must have one
    // again once the reset succeeds.
    EXPECT_NE(gfx.GetDefaultStateBlock(), nullptr);
}

TEST_F(Device, RecoveryWaitsWhileTheDeviceIsLostThenResets) {
    ASSERT_EQ(Create(), S_OK);
    // Window mode without force: nothing happens.
    mirabu::LoseDevice(gfx.GetDevice(), 1);
    // Unforced recovery in window mode returns success without noticing the loss, so the single
    // lost answer set up above is still there for the forced call.
    EXPECT_EQ(gfx.RecoverLostDevice(false), S_OK);
    EXPECT_FALSE(gfx.IsDeviceLost());
    // Forced while the device still answers lost: try again later.
    EXPECT_EQ(gfx.RecoverLostDevice(true), S_OK);
    // S_OK from recovery does not mean that the device is usable: this call succeeded and the
    // device is still lost. Callers have to ask IsDeviceLost.
    EXPECT_TRUE(gfx.IsDeviceLost());
    // Ready to be reset now.
    EXPECT_EQ(gfx.RecoverLostDevice(true), S_OK);
    EXPECT_FALSE(gfx.IsDeviceLost());
    EXPECT_NE(gfx.GetStateFlags() & GRAPHICS_STATE_RESET_DONE, 0u);
    gfx.ClearResetDone();
    EXPECT_EQ(gfx.GetStateFlags() & GRAPHICS_STATE_RESET_DONE, 0u);
    EXPECT_EQ(gfx.CheckDeviceLost(), S_OK);
}

TEST_F(Device, DeviceThreadOperationsRefuseOtherThreads) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture texture;
    ASSERT_EQ(texture.Create(&gfx, 16, 0), S_OK);
    // A real surface is needed so that LoadFrameIntoSurface is refused for its thread and not for
    // a bad argument. GetSurfaceLevel adds a reference, which is released at the end of the test.
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture.GetTexture()->GetSurfaceLevel(0, &level), S_OK);
    const std::pair<const char*, std::function<HRESULT()>> ops[] = {
        {"BeginScene", [&] { return gfx.BeginScene(); }},
        {"EndScene", [&] { return gfx.EndScene(); }},
        {"Clear", [&] { return gfx.Clear(); }},
        {"Present", [&] { return gfx.Present(nullptr, nullptr, nullptr, nullptr); }},
        {"ResetDevice", [&] { return gfx.ResetDevice(0, false); }},
        {"CheckDeviceLost", [&] { return gfx.CheckDeviceLost(); }},
        {"RecoverLostDevice", [&] { return gfx.RecoverLostDevice(true); }},
        {"ApplyTextureFilter", [&] { return gfx.ApplyTextureFilter(0); }},
        {"ProcessPendingReleases", [&] { return gfx.ProcessPendingReleases(); }},
        {"LoadFrameIntoSurface", [&] { return gfx.LoadFrameIntoSurface(level); }},
    };
    for (const auto& [name, op] : ops) {
        LogLines log;
        // Starts as success, so a worker that never ran the operation would fail the check.
        HRESULT hr = S_OK;
        const std::function<HRESULT()>& call = op; // older clang cannot capture a binding
        std::thread worker([&] { hr = call(); });
        // Joining first makes it sound to read the result and the log from this thread.
        worker.join();
        EXPECT_EQ(hr, HR_WRONG_THREAD) << name;
        EXPECT_EQ(log.Errors(), 2u) << name;
    }
    LogLines log;
    // ResetViewport returns a bool and so does not fit the table. Starting from true shows that
    // the false came from the call.
    bool viewport = true;
    std::thread worker([&] { viewport = gfx.ResetViewport(); });
    worker.join();
    EXPECT_FALSE(viewport);
    EXPECT_EQ(log.Errors(), 2u);
    level->Release();
}

TEST_F(Device, FrameOperationsWithoutADevice) {
    LogLines log;
    EXPECT_EQ(gfx.BeginScene(), E_FAIL);
    EXPECT_EQ(gfx.EndScene(), E_FAIL);
    // Scene calls without a device fail silently, unlike Clear and Present, which also log and
    // return a different code.
    EXPECT_EQ(log.Errors(), 0u);
    EXPECT_EQ(gfx.Clear(), HR_MISSING_OBJECT);
    EXPECT_EQ(gfx.Present(nullptr, nullptr, nullptr, nullptr), HR_MISSING_OBJECT);
    EXPECT_FALSE(gfx.ResetViewport());
    EXPECT_EQ(gfx.SetMultiSampleAntiAlias(TRUE), S_OK);
    // Four calls were made since the last count but only three errors are logged; setting
    // multisampling without a device is accepted with S_OK.
    EXPECT_EQ(log.Errors(), 3u);
    EXPECT_EQ(gfx.CheckDeviceLost(), S_OK);
}

TEST_F(Device, FrameSetUpAppliesViewportTransformsAndFilters) {
    ASSERT_EQ(Create(0x24, D3DMULTISAMPLE_NONE, 0, 1), S_OK);
    IDirect3DDevice9* dev = gfx.GetDevice();
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(dev, &rec, true);
    // The viewport and blending are disturbed on purpose, so the values read later prove that the
    // set-up calls restored them.
    D3DVIEWPORT9 small = {10, 10, 20, 20, 0.0f, 1.0f};
    dev->SetViewport(&small);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    EXPECT_TRUE(gfx.ResetViewport());
    gfx.RestoreDefaultStates();
    gfx.ResetTransforms();
    EXPECT_EQ(gfx.Clear(), S_OK);
    D3DVIEWPORT9 vp = {};
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 800u);
    EXPECT_EQ(vp.Height, 600u);
    DWORD blend = 1;
    dev->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, static_cast<DWORD>(FALSE));
    D3DMATRIX proj = {};
    dev->GetTransform(D3DTS_PROJECTION, &proj);
    // Perspective: _22 / _11 is the aspect ratio.
    EXPECT_FLOAT_EQ(proj._22 / proj._11, 800.0f / 600.0f);
    D3DMATRIX view = {};
    dev->GetTransform(D3DTS_VIEW, &view);
    // In Direct3D's row-vector layout _43 is the translation along z, so the world origin lies 10
    // units in front of the camera.
    EXPECT_FLOAT_EQ(view._43, 10.0f);
    const auto clears = rec.Find(mirabu::ED3DCall::Clear);
    // Exactly one device clear is expected, with colour and depth cleared together rather than in
    // two calls.
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0]->color, 0xFF000000u);
    EXPECT_EQ(clears[0]->value, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);

    EXPECT_EQ(gfx.ApplyTextureFilter(1), S_OK);
    DWORD v = 0;
    dev->GetSamplerState(1, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_LINEAR));
    EXPECT_EQ(gfx.SetPointFilter(1), S_OK);
    dev->GetSamplerState(1, D3DSAMP_MAGFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_POINT));
    // Mipmaps not allowed by this device object: the mip filter goes off.
    dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    // The device filter was just set to linear, so reading NONE proves that the call changed it
    // even though it was asked to turn the filter on.
    EXPECT_EQ(gfx.SetMipFilter(0, true), S_OK);
    dev->GetSamplerState(0, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_NONE));
    // The recorder is a local variable, so it is detached before it goes out of scope and the
    // device is left with no dangling pointer.
    mirabu::AttachRecorder(dev, nullptr);
}

TEST_F(Device, MipFilterWithMipmapsAllowedSetsTheLodBias) {
    ASSERT_EQ(Create(0x24, D3DMULTISAMPLE_NONE, 1), S_OK);
    EXPECT_EQ(gfx.SetMipFilter(2, true), S_OK);
    DWORD v = 0;
    gfx.GetDevice()->GetSamplerState(2, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, static_cast<DWORD>(D3DTEXF_LINEAR));
    gfx.GetDevice()->GetSamplerState(2, D3DSAMP_MIPMAPLODBIAS, &v);
    float bias = 0;
    // Direct3D 9 passes the bias as the bits of a float inside a DWORD, so the bits are copied; a
    // cast would convert the integer value instead. -0.5 has an exact float form, which allows the
    // plain comparison.
    std::memcpy(&bias, &v, 4);
    EXPECT_EQ(bias, -0.5f);
}

TEST_F(Device, PresentHandsTheFrameToTheWindow) {
    ASSERT_EQ(Create(), S_OK);
    ASSERT_EQ(gfx.GetDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456, 1.0f, 0), S_OK);
    EXPECT_EQ(gfx.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
    std::vector<uint32_t> frame;
    int w = 0, h = 0;
    ASSERT_TRUE(mirabu::GetLastFrame(window, &frame, &w, &h));
    ASSERT_EQ(w, 800);
    // The mask drops the top byte, so only red, green and blue are compared.
    EXPECT_EQ(frame[0] & 0xFFFFFF, 0x123456u);
    mirabu::D3DFaults().present.push_back(D3DERR_DEVICELOST);
    LogLines log;
    EXPECT_EQ(gfx.Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(log.Count(u"D3DERR_DEVICELOST"), 1u);
}

TEST(ScreenMatrix, MapsClipSpaceOntoTheScreen) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXMATRIX m;
    BuildScreenMatrix(&m, &identity, &identity);
    // With identity inputs only the screen mapping is left: x becomes (x + 1) * 400 and y becomes
    // (1 - y) * 300, so (1, -1) lands on (800, 600). Depth is flattened to 0, whatever it was.
    const std::pair<D3DXVECTOR3, D3DXVECTOR3> cases[] = {
        {{-1, 1, 0.5f}, {0, 0, 0}}, {{1, -1, 0.2f}, {800, 600, 0}}, {{0, 0, 0}, {400, 300, 0}}};
    for (const auto& [in, expected] : cases) {
        D3DXVECTOR3 out;
        D3DXVec3TransformCoord(&out, &in, &m);
        EXPECT_FLOAT_EQ(out.x, expected.x);
        EXPECT_FLOAT_EQ(out.y, expected.y);
        EXPECT_FLOAT_EQ(out.z, expected.z);
    }
}

TEST(Scale, NearZeroFactorsCountAsZero) {
    // The limit works on magnitude and includes its edge: 0.0001 and -0.0001 count as non-zero,
    // 0.00009 does not.
    const std::pair<float, bool> cases[] = {{0.0f, false},    {0.00009f, false},  {0.0001f, true},
                                            {-0.0001f, true}, {-0.00009f, false}, {1.0f, true}};
    for (const auto& [v, expected] : cases) {
        EXPECT_EQ(IsNonZeroScale(v), expected) << v;
    }
}

} // namespace
