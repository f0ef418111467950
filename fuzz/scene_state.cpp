// The scene-object manager's saved state on arbitrary bytes, loaded into a live manager (with a
// task controller of its own and the creators its start registers, plus one module type of the
// harness). Each input is tried as it stands and once more with the CRCs of the list header and
// the first object's record stamped to match, so that mutated fields get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/advobject/AdvObjectManager.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/Utility.h"
#include "fuzz/support/FuzzSupport.h"
#include "platform/base/Sync.h"

namespace {

// A module whose state is one u32.
class CFuzzModule : public AdvObject::CModule {
public:
    DWORD GetSaveSize() override { return 4; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override {
        return ReadFromBuffer(cursor, remaining, &m_Value, 4, crc) ? S_OK : E_FAIL;
    }
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override {
        return WriteToBuffer(cursor, room, &m_Value, 4, crc) ? S_OK : E_FAIL;
    }
    HRESULT Start() override { return S_OK; }
    bool GetDescription(WCHAR* text, DWORD length) override {
        return length != 0 && (text[0] = 0, true);
    }
    BYTE GetType() override { return 100; }
    const WCHAR* GetName() override { return u"fuzz"; }
    DWORD GetAttributes() override { return AdvObject::MODULEATTR_NO_PIXELS; }
    DWORD GetDirtyRect(RECT*) override { return AdvObject::MODULEDIRTY_NONE; }
    bool SetParameters(const void*, DWORD) override { return false; }
    bool GetParameters(void*, DWORD) override { return false; }

private:
    DWORD m_Value = 0;
};

// Kept until the process ends: their destructors would run after the dirty areas' shared list
// is gone.
GsUIF::CControl& g_Router = *new GsUIF::CControl;
CTaskController& g_Controller = *new CTaskController;
AdvObject::CManager& g_Manager = *new AdvObject::CManager;

constexpr size_t kHeader = 10;

void LoadOnce(const std::string& bytes) {
    const std::vector<BYTE> state(bytes.begin(), bytes.end());
    if (SUCCEEDED(g_Manager.LoadState(&state))) {
        // What loaded saves again and loads back the same.
        std::vector<BYTE> saved;
        if (FAILED(g_Manager.SaveState(&saved)) || FAILED(g_Manager.LoadState(&saved))) {
            std::abort();
        }
        std::vector<BYTE> again;
        if (FAILED(g_Manager.SaveState(&again)) || again != saved) {
            std::abort();
        }
    }
    g_Manager.DeleteAllObjects();
    g_Manager.DeleteAllPresets();
    // The deleted objects' stopped tasks go with the tree.
    if (!g_Controller.Init(&g_Router, &g_Graphics)) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    g_MainThreadId = GetCurrentThreadId();
    if (!g_Controller.Init(&g_Router, &g_Graphics) ||
        FAILED(g_Manager.Init(800, 600, &g_Controller, &g_Graphics, 10)) ||
        FAILED(g_Manager.RegisterModuleCreator(100, AdvObject::CreateModuleOf<CFuzzModule>))) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    LoadOnce(bytes);
    if (bytes.size() >= 2 * kHeader) {
        fuzzsupport::StampCrc(&bytes, 0, 8, 8);
        const size_t presets = size_t(BYTE(bytes[4])) | size_t(BYTE(bytes[5])) << 8;
        const size_t objects = presets == 0 ? kHeader : 0;
        if (objects != 0) {
            fuzzsupport::StampCrc(&bytes, objects, 8, objects + 8);
        }
        const size_t record = objects + kHeader;
        if (objects != 0 && bytes.size() >= record + AdvObject::kObjectRecordSize) {
            fuzzsupport::StampCrc(&bytes, record, AdvObject::kObjectRecordSize - 2,
                                  record + AdvObject::kObjectRecordSize - 2);
        }
        LoadOnce(bytes);
    }
    return 0;
}
