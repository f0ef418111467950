// The demo window skin of the build's data folder, loaded by the skin job as the start-up does.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "common/Folders.h"
#include "common/main.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Text.h"

namespace skintest {

// Points the data folder at the build's data (the old one goes to savedFolder) and loads the
// skin; call through ASSERT_NO_FATAL_FAILURE.
inline void LoadBuiltWindowSkin(WCHAR (&savedFolder)[MAX_PATH]) {
    mirabu::WStrCopy(savedFolder, MAX_PATH, g_DataFolder);
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    DWORD id = 0;
    ASSERT_EQ(StartWindowSkinInit(&id), S_OK);
    EXPECT_EQ(WaitThreadJob(id), S_OK);
    EXPECT_EQ(GetThreadJobResult(id), S_OK);
    g_Worker.Stop();
    ASSERT_TRUE(IsWindowSkinLoaded());
}

} // namespace skintest
