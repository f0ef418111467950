// The demo window skin of the build's data folder, loaded by the skin job as the start-up does.
#pragma once

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/main.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Text.h"

namespace skintest {

// Loads the skin of the current data folder; call through ASSERT_NO_FATAL_FAILURE.
inline void LoadWindowSkinNow() {
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    DWORD id = 0;
    ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
    EXPECT_EQ(WaitThreadJob(id), S_OK);
    EXPECT_EQ(GetThreadJobResult(id), S_OK);
    g_Worker.Stop();
    ASSERT_TRUE(IsWindowSkinLoaded());
}

// Points the data folder at the build's data (the old one goes to savedFolder) and loads the
// skin.
inline void LoadBuiltWindowSkin(WCHAR (&savedFolder)[MAX_PATH]) {
    mirabu::WStrCopy(savedFolder, MAX_PATH, g_DataFolder);
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    LoadWindowSkinNow();
}

// The build's skin file and window archive copied into a test's data folder.
inline void CopyBuiltWindowData(const std::filesystem::path& folder) {
    const std::filesystem::path data = std::filesystem::path(MIRABU_BUILD_DIR) / "Data";
    for (const char* name : {"skin.dtax", "wnd.arc"}) {
        std::filesystem::copy_file(data / name, folder / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

} // namespace skintest
