// The sound manager's saved state and the sound stack on arbitrary bytes. The first byte picks
// the reader: a state loaded onto a live manager that already holds objects (even: replacing
// them; odd: merged as a pop merges, with the next byte as the pop's flags), or an "ASSk" block
// with its "AdvM" blocks read into a stack. A state that loads must save and load again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/AppFolders.h"
#include "common/main.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/File.h"
#include "tests/common/scenariocontrol/NullTaskGraphics.h"

namespace {

CNullTaskGraphics g_Graphics;
GsUIF::CControl g_Router;
CTaskController g_Controller;

// Two looping tunes and an effect already there, as a game in progress has them.
void AddLiveObjects() {
    for (DWORD number = 1; number <= 2; ++number) {
        AdvSound::CSndObject* bgm =
            g_SoundManager.CreateObject(AdvSound::SndMakeId(SOUND_KIND_BGM, number), 0, u"BGM");
        if (bgm != nullptr) {
            bgm->SetSoundId(bgm->GetId());
            bgm->SetLoop(true);
            bgm->SetVolume(200);
        }
    }
    g_SoundManager.CreateObject(AdvSound::SndMakeId(SOUND_KIND_SE, 1), 0, u"SE");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    // No sound device: kinds count as switched off, so a restore plays nothing.
    g_SoundEnabled = false;
    g_MainThreadId = GetCurrentThreadId();
    if (!g_Controller.Init(&g_Router, &g_Graphics)) {
        std::abort();
    }
    g_pTaskController = &g_Controller;
    if (FAILED(g_SoundManager.Init(&g_Controller, true)) || !RegisterSoundKinds(&g_SoundManager) ||
        !RegisterSoundBanks(&g_SoundManager) || FAILED(g_SoundStack.Init(&g_SoundManager))) {
        std::abort();
    }
    return 0;
}

namespace {

// Everything an input made goes before the input ends: memory one input keeps and the next
// frees makes libFuzzer look for a leak after every input.
void ClearAll() {
    g_SoundManager.DeleteAllObjects();
    g_SoundManager.DeleteAllPresets();
    g_SoundStack.Clear();
    // The objects' tasks are stopped, but a pass or two of this bare controller leaves them
    // allocated: the task tree is made anew instead (Init releases the old one), so nothing an
    // input made outlives it.
    if (!g_Controller.Init(&g_Router, &g_Graphics)) {
        std::abort();
    }
}

int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    AddLiveObjects();
    const BYTE selector = data[0];
    if (selector % 3 == 2) {
        const std::u16string path = fuzzsupport::PutMemoryFile(
            u"stack.bin", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        CRWFile file;
        if (SUCCEEDED(file.Open(path.c_str(), true, false, false)) &&
            SUCCEEDED(g_SoundStack.Load(file.GetHandle())) && g_SoundStack.GetDepth() > 0 &&
            FAILED(g_SoundStack.Pop(SOUND_POP_ALL, 500))) {
            // A snapshot that loaded from a good block may still hold a state the manager
            // refuses; that is a failed pop, not a fault.
        }
        return 0;
    }
    const std::vector<BYTE> state(data + 2, data + size);
    SSoundPopContext pop{data[1], 500};
    const bool merge = selector % 3 == 1;
    if (FAILED(g_SoundManager.LoadState(&state, merge ? PopSoundMerge : nullptr,
                                        merge ? &pop : nullptr))) {
        return 0;
    }
    if (FAILED(g_SoundManager.RestoreAll())) {
        return 0;
    }
    std::vector<BYTE> saved;
    if (FAILED(g_SoundManager.SaveState(&saved))) {
        std::abort(); // what loaded must save
    }
    g_SoundManager.DeleteAllObjects();
    g_SoundManager.DeleteAllPresets();
    if (FAILED(g_SoundManager.LoadState(&saved, nullptr, nullptr))) {
        std::abort(); // and load again
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int result = TestOneInput(data, size);
    ClearAll();
    return result;
}
