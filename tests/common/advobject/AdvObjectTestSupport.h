// Shared fixture of the scene-object tests: the program's device object on a headless window, a
// task controller of the test's own, a live manager on it and an image buffer of 512-pixel cells,
// two per side; and modules of test types that record what is asked of them.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/FrameStep.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/ImageBuffer.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/InputPlus.h"
#include "platform/base/File.h"
#include "platform/window/WindowSystem.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace advtest {

using namespace AdvObject;

// What the test modules did, in order: "<key>:<what>".
inline std::vector<std::string>& Events() {
    static std::vector<std::string> events;
    return events;
}

// A module of a test type: a u32 payload saved as its state; steps count down to finishing when
// a step budget is set.
template <BYTE Type> class CTestModule : public CModule {
public:
    DWORD GetSaveSize() override { return 4; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override {
        return ReadFromBuffer(cursor, remaining, &payload, 4, crc) ? S_OK : E_FAIL;
    }
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override {
        return WriteToBuffer(cursor, room, &payload, 4, crc) ? S_OK : E_FAIL;
    }
    HRESULT Start() override {
        Events().push_back(std::to_string(m_Key) + ":start");
        return S_OK;
    }
    bool GetDescription(WCHAR* text, DWORD length) override {
        return length != 0 && (text[0] = 0, true);
    }
    BYTE GetType() override { return Type; }
    const WCHAR* GetName() override { return u"test"; }
    DWORD GetAttributes() override { return attributes; }
    DWORD GetDirtyRect(RECT* area) override {
        *area = dirty;
        return dirtyKind;
    }
    bool SetParameters(const void*, DWORD) override { return false; }
    bool GetParameters(void*, DWORD) override { return false; }
    bool Step(DWORD) override {
        Events().push_back(std::to_string(m_Key) + ":step");
        if (stepsLeft > 0 && --stepsLeft == 0) {
            m_Flags |= MODULEFLAG_FINISHED;
        }
        if (m_Owner != nullptr && moveBy != 0) {
            m_Owner->SetModuleOffset({moveBy, 0});
        }
        return true;
    }
    bool Apply(CVTexture*, void*, const RECT*, const SDirtyRectList*) override {
        Events().push_back(std::to_string(m_Key) + ":apply");
        return true;
    }
    ~CTestModule() override { Events().push_back(std::to_string(m_Key) + ":destroyed"); }

    DWORD payload = 0;
    DWORD attributes = MODULEATTR_NO_PIXELS;
    DWORD dirtyKind = MODULEDIRTY_NONE;
    RECT dirty{0, 0, 0, 0};
    int stepsLeft = 0;
    INT32 moveBy = 0;
};

using CModuleA = CTestModule<100>;
using CModuleShake = CTestModule<107>;

// The router reads each frame's input as the program's loop hands it on.
inline void GiveFrameInput(CTaskController* controller) {
    STaskFrameEnv env;
    env.input = &g_Input;
    env.wheelNotches = &g_WheelNotches;
    controller->SetFrameEnv(env);
}

class AdvObjectFixture : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 0);
        g_MainThreadId = GetCurrentThreadId();
        Events().clear();
        mirabu::ClearD3DFaults();
        window = gfxtest::CreateTestWindow();
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(window);
        ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
        ASSERT_TRUE(controller.Init(&router, &g_Graphics));
        GiveFrameInput(&controller);
        controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        g_pTaskController = &controller;
        ASSERT_EQ(manager.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
        Register(&manager);
    }
    void TearDown() override {
        manager.Release();
        controller.ReleaseAll();
        g_pTaskController = nullptr;
        buffer.Release();
        g_Graphics.ReleaseDevice();
        if (d3d != nullptr) {
            d3d->Release();
        }
        DestroyWindow(window);
        mirabu::ClearD3DFaults();
    }

    static void Register(CManager* target) {
        ASSERT_EQ(target->RegisterModuleCreator(100, CreateModuleOf<CModuleA>), S_OK);
        ASSERT_EQ(target->RegisterModuleCreator(107, CreateModuleOf<CModuleShake>), S_OK);
    }
    void UseImageBuffer(DWORD pages = 4) {
        ASSERT_EQ(buffer.Init(&g_Graphics, 512, 2, pages), S_OK);
        ASSERT_TRUE(manager.SetImageBuffer(&buffer));
    }
    // A module of type 100 with the payload, attached under key.
    CModuleA* Attach(CObject* object, DWORD key, DWORD payload, DWORD stepOrder = 0,
                     DWORD applyOrder = 0) {
        auto* module = static_cast<CModuleA*>(manager.CreateModule(100));
        if (module == nullptr) {
            return nullptr;
        }
        module->payload = payload;
        module->m_StepOrder = stepOrder;
        module->m_ApplyOrder = applyOrder;
        if (object->AddModule(key, module) == nullptr) {
            DestroyModule(module);
            return nullptr;
        }
        return module;
    }
    std::vector<BYTE> State() {
        std::vector<BYTE> bytes;
        EXPECT_EQ(manager.SaveState(&bytes), S_OK);
        return bytes;
    }

    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    GsUIF::CControl router;
    CTaskController controller;
    CManager manager;
    CImageBuffer buffer;
};

// An 800 x 600 frame of 0x00RRGGBB pixels as an opaque PNG.
inline bool WriteFramePng(const std::string& path, std::vector<std::uint32_t> px) {
    for (std::uint32_t& p : px) {
        p |= 0xFF000000u;
    }
    return mirabu::WritePng(path, px.data(), 800, 600, 800 * 4);
}

// A second live manager as a fresh start has it: its own task controller and image buffer.
struct SFreshScene {
    void Init(GsUIF::CControl* router, DWORD width, DWORD height, DWORD pages) {
        ASSERT_TRUE(controller.Init(router, &g_Graphics));
        GiveFrameInput(&controller);
        controller.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
        ASSERT_EQ(manager.Init(width, height, &controller, &g_Graphics, 10), S_OK);
        ASSERT_EQ(buffer.Init(&g_Graphics, 512, 2, pages), S_OK);
        ASSERT_TRUE(manager.SetImageBuffer(&buffer));
    }
    void Release() {
        manager.Release();
        controller.ReleaseAll();
        buffer.Release();
    }
    // The "AdvM" block of from written to path, then read into this manager and restored.
    void LoadSaved(CManager* from, const std::u16string& path) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_EQ(from->Save(file), S_OK);
        CloseHandle(file);
        file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_EQ(manager.Load(file), S_OK);
        CloseHandle(file);
        ASSERT_EQ(manager.RestoreAllObjects(), S_OK);
    }
    CTaskController controller;
    CManager manager;
    CImageBuffer buffer;
};

// The bytes of the empty state.
inline const std::vector<BYTE>& EmptyState() {
    static const std::vector<BYTE> bytes = {0x41, 0x64, 0x50, 0x72, 0, 0, 0, 0, 0xEA, 0x4E,
                                            0x41, 0x64, 0x76, 0x4F, 0, 0, 0, 0, 0x7F, 0x33};
    return bytes;
}

// Puts a fresh CRC over bytes [from, to - 2) into the two bytes before to.
inline void Reseal(std::vector<BYTE>* bytes, size_t from, size_t to) {
    const WORD crc = crc16::Update(0, bytes->data() + from, to - 2 - from);
    (*bytes)[to - 2] = crc16::StoredHigh(crc);
    (*bytes)[to - 1] = crc16::StoredLow(crc);
}

} // namespace advtest
