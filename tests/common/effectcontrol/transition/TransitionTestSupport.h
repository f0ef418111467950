// Shared fixture of the fade and transition tests: the program's device object on the software
// Direct3D of a headless window, the screen texture and the capture manager, a task controller
// run frame by frame on a virtual clock through the program's frame clock, and a scene task that
// draws one of the test's scenes below every effect.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/effectcontrol/transition/Transition.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Clock.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace transtest {

constexpr DWORD kSceneDrPrio = 0;
constexpr DWORD kEffectDrPrio = 100;
constexpr int kWidth = 800;
constexpr int kHeight = 600;

// The scenes, as 0x00RRGGBB per pixel; each is drawn with opaque fills only, so the picture is
// known exactly.
enum class EScene { Red, Blue, White, Grey, Grid, Bands };

inline std::uint32_t Rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (r << 16) | (g << 8) | b;
}

// A grid of 20-pixel cells: red grows to the right, green downwards.
inline std::uint32_t GridColour(int x, int y) {
    return Rgb(static_cast<std::uint32_t>(x / 20 * 6), static_cast<std::uint32_t>(y / 20 * 8), 128);
}

// Fifteen horizontal bands from orange to violet with a white square in the middle.
inline std::uint32_t BandsColour(int x, int y) {
    if (x >= 300 && x < 500 && y >= 200 && y < 400) {
        return 0xFFFFFF;
    }
    const auto k = static_cast<std::uint32_t>(y / 40);
    return Rgb(255 - k * 16, 64, k * 17);
}

inline std::uint32_t SceneColour(EScene scene, int x, int y) {
    switch (scene) {
        case EScene::Red:
            return 0xFF0000;
        case EScene::Blue:
            return 0x0000FF;
        case EScene::White:
            return 0xFFFFFF;
        case EScene::Grey:
            return 0x404040;
        case EScene::Grid:
            return GridColour(x, y);
        case EScene::Bands:
            return BandsColour(x, y);
    }
    return 0;
}

// 0x00RRGGBB into the fills' 0x00BBGGRR.
inline DWORD ToFillColour(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

inline void FillRgb(const RECT& rect, std::uint32_t rgb) {
    DrawFillRect(&g_Graphics, &rect, 0, 0, 1.0f, 1.0f, 0.0f, ToFillColour(rgb), 255, BLEND_NORMAL);
}

inline void DrawScene(EScene scene) {
    switch (scene) {
        case EScene::Grid:
            for (int y = 0; y < kHeight; y += 20) {
                for (int x = 0; x < kWidth; x += 20) {
                    FillRgb(RECT{x, y, x + 20, y + 20}, GridColour(x, y));
                }
            }
            break;
        case EScene::Bands:
            for (int y = 0; y < kHeight; y += 40) {
                FillRgb(RECT{0, y, kWidth, y + 40}, BandsColour(0, y));
            }
            FillRgb(RECT{300, 200, 500, 400}, 0xFFFFFF);
            break;
        default:
            FillRgb(RECT{0, 0, kWidth, kHeight}, SceneColour(scene, 0, 0));
            break;
    }
}

// What the scene task draws and what the timed probe saw.
struct SSceneState {
    EScene scene = EScene::Red;
    EScene thumbnailScene = EScene::Red; // drawn in the capture passes of save thumbnails
    bool thumbnailDiffers = false;
    std::vector<DWORD> elapsed; // g_FrameElapsedMs of each move step
};

inline SSceneState& Scene() {
    static SSceneState state;
    return state;
}

inline CTaskResult SceneMoveProc(CTaskInfo*) {
    Scene().elapsed.push_back(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

inline CTaskResult SceneDrawProc(CTaskInfo*) {
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    const bool thumbnail = GetDrawMode() == TASK_DRAWMODE_THUMBNAIL && Scene().thumbnailDiffers;
    DrawScene(thumbnail ? Scene().thumbnailScene : Scene().scene);
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

inline bool ControllerDeviceLost(CGraphics*, DWORD) {
    return g_pTaskController != nullptr && g_pTaskController->OnDeviceLost();
}

inline bool ControllerDeviceReset(CGraphics*, DWORD) {
    return g_pTaskController != nullptr && g_pTaskController->OnDeviceReset();
}

using gfxtest::LogLines;

// The task's work of the class (a test failure otherwise).
template <typename Work> Work* WorkOf(CTaskInfo* task) {
    Work* work = nullptr;
    EXPECT_EQ(GetTaskWork(task, &work), S_OK);
    return work;
}

// How many video textures or surfaces the device object holds.
template <typename Registry> size_t RegisteredCount(Registry& registry) {
    size_t n = 0;
    for (auto* node = registry.First(); node != registry.Head(); node = node->next) {
        ++n;
    }
    return n;
}

// A work of no effect: what a foreign task holds.
class CForeignWork : public ITaskWork {};

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_MainThreadId = GetCurrentThreadId();
        ClearExitError();
        mirabu::ClearD3DFaults();
        Scene() = SSceneState{};
        window = gfxtest::CreateTestWindow();
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        const DWORD windowStyles[2] = {0x02CB0000, 0};
        const DWORD fullStyles[2] = {0x82000000, WS_EX_TOPMOST};
        g_Graphics.SetWindowStyles(0, windowStyles);
        g_Graphics.SetWindowStyles(1, fullStyles);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(window);
        ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
        g_Graphics.SetDeviceCallbacks(ControllerDeviceLost, ControllerDeviceReset, 0);
        ASSERT_EQ(g_Graphics.CreateVTexture(&g_ScreenTexture, 1024, 1, -1, true, u""), S_OK);
        ASSERT_EQ(InitTransManager(), S_FALSE);
        ASSERT_TRUE(controller.Init(&router, &g_Graphics));
        controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        STaskFrameEnv env;
        env.input = &g_Input;
        env.wheelNotches = &g_WheelNotches;
        env.elapsedMs = &g_FrameElapsedMs;
        env.skipFrameTime = SkipFrameTime;
        controller.SetFrameEnv(env);
        g_pTaskController = &controller;
        ResetFrameStepState();
        UpdateFrameClock(&g_FrameClock);

        CTaskInfo* scene = CreateTask(SRCLOC, &sceneTask, u"Scene");
        ASSERT_NE(scene, nullptr);
        scene->SetMoveProc(SceneMoveProc, nullptr);
        scene->SetDrawProc(SceneDrawProc, nullptr);
        scene->SetWorkReleaseProc(DetachTaskWorkProc);
        scene->DrPrio() = kSceneDrPrio;
        ASSERT_TRUE(AddTask(nullptr, scene, 0));
        ShowTask(scene);
    }

    void TearDown() override {
        controller.ReleaseAll();
        g_pTaskController = nullptr;
        ReleaseTransManager();
        if (g_ScreenTexture != nullptr) {
            g_Graphics.DeleteVTexture(g_ScreenTexture);
            g_ScreenTexture = nullptr;
        }
        g_Graphics.ReleaseDevice();
        g_Graphics.SetDeviceCallbacks(nullptr, nullptr, 0);
        if (d3d != nullptr) {
            d3d->Release();
        }
        DestroyWindow(window);
        mirabu::ClearD3DFaults();
        ClearExitError();
    }

    // A caller's task slot that lives until the controller released every task.
    CTaskInfo*& NewSlot() { return slotStore.emplace_back(nullptr); }

    static void ClearExitError() {
        g_ExitErrorKind = 0;
        g_ExitErrorType = 0;
        g_ExitErrorCode = 0;
    }

    // One frame that took ms since the previous one (the frame clock caps a frame at 100 ms).
    void Frame(DWORD ms) {
        clock.Advance(ms);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        ASSERT_TRUE(controller.Run());
    }
    // Frames of ms each.
    void Frames(int count, DWORD ms) {
        for (int i = 0; i < count; ++i) {
            Frame(ms);
        }
    }

    static std::vector<std::uint32_t> Surface(IDirect3DSurface9* surface) {
        std::vector<std::uint32_t> px;
        if (surface != nullptr) {
            mirabu::ReadSurfaceArgb(surface, &px);
        }
        return px;
    }
    static std::vector<std::uint32_t> TextureLevel(CTexture* texture) {
        std::vector<std::uint32_t> px;
        IDirect3DSurface9* level = nullptr;
        if (texture != nullptr && SUCCEEDED(texture->GetSurfaceLevel(0, &level))) {
            mirabu::ReadSurfaceArgb(level, &px);
            level->Release();
        }
        return px;
    }
    // The scene drawn and captured into a new texture of the screen texture's size (the caller
    // deletes it); null on failure.
    static CVTexture* CaptureScenePicture(EScene scene) {
        CVTexture* picture = nullptr;
        if (FAILED(g_Graphics.CreateVTexture(&picture, 1024, 1, -1, true, u"")) ||
            FAILED(g_Graphics.BeginScene())) {
            return picture;
        }
        g_Graphics.RestoreDefaultStates();
        DrawScene(scene);
        g_Graphics.CaptureBackBufferToTexture(picture);
        g_Graphics.EndScene();
        return picture;
    }
    // The frame drawn last (0x00RRGGBB).
    static std::vector<std::uint32_t> BackBuffer() { return gfxtest::BackBufferRgb(); }
    static std::uint32_t Pixel(int x, int y) { return BackBuffer()[y * kWidth + x]; }
    static int Channel(std::uint32_t rgb, int shift) {
        return static_cast<int>((rgb >> shift) & 0xFF);
    }
    static int Red(std::uint32_t rgb) { return Channel(rgb, 16); }
    static int Green(std::uint32_t rgb) { return Channel(rgb, 8); }
    static int Blue(std::uint32_t rgb) { return Channel(rgb, 0); }

    // The part of a (width-pitched) picture at the screen's size.
    static std::vector<std::uint32_t> ScreenPart(const std::vector<std::uint32_t>& px, int pitch) {
        std::vector<std::uint32_t> out;
        if (px.size() < static_cast<size_t>(pitch) * kHeight) {
            return out;
        }
        out.reserve(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                out.push_back(px[static_cast<size_t>(y) * pitch + x] & 0xFFFFFF);
            }
        }
        return out;
    }
    static std::vector<std::uint32_t> ScenePicture(EScene scene) {
        std::vector<std::uint32_t> out;
        out.reserve(static_cast<size_t>(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                out.push_back(SceneColour(scene, x, y));
            }
        }
        return out;
    }

    static std::filesystem::path OutputFolder(const char* name) {
        const std::filesystem::path folder = std::filesystem::path(MIRABU_BUILD_DIR) / name;
        std::filesystem::create_directories(folder);
        return folder;
    }
    static bool WritePicture(const std::filesystem::path& path,
                             const std::vector<std::uint32_t>& px) {
        return px.size() == static_cast<size_t>(kWidth) * kHeight &&
               mirabu::WritePng(path.string(), px.data(), kWidth, kHeight, kWidth * 4);
    }

    mirabu::VirtualClock clock{1000};
    mirabu::ScopedClock scopedClock{clock};
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    GsUIF::CControl router;
    CTaskController controller;
    CTaskInfo* sceneTask = nullptr;
    std::deque<CTaskInfo*> slotStore;
};

} // namespace transtest
