// The demo's system sounds on the null audio device while a CStaticSounds lives: "se0000.bin"
// in a folder of its own, the sound system up and the system sounds loaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <vector>

#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/soundcontrol/SoundControl.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/NullSoundFixture.h"

namespace battletest {

class CStaticSounds {
public:
    CStaticSounds() {
        const std::filesystem::path data = m_Folder.Path() / "Data";
        std::filesystem::create_directories(data);
        WCHAR saved[MAX_PATH] = {};
        mirabu::WStrCopy(saved, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_Folder.Wide("Data/"));
        m_SavedEnabled = g_SoundEnabled;
        g_SoundEnabled = true;
        m_Ready = m_Device.IsOpen() && testsupport::WriteDemoSounds(data) &&
                  InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))) &&
                  LoadStaticSe();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, saved);
    }
    ~CStaticSounds() {
        ReleaseStaticSe();
        ShutdownSoundSystem();
        g_SoundEnabled = m_SavedEnabled;
    }
    CStaticSounds(const CStaticSounds&) = delete;
    CStaticSounds& operator=(const CStaticSounds&) = delete;

    bool IsReady() const { return m_Ready; }
    // The system sounds 0 (hover), 1 (click) and 5 (refusal) that play, as a bit each.
    static DWORD Playing() {
        DWORD bits = 0;
        for (DWORD id : {0u, 1u, 5u}) {
            if (GetStaticSePlayer(id)->IsPlaying()) {
                bits |= 1u << id;
            }
        }
        return bits;
    }
    // Which of the sounds play, in the order asked; each is stopped, so that a replay shows.
    static std::vector<DWORD> TakeStarted(std::initializer_list<DWORD> ids) {
        std::vector<DWORD> started;
        for (DWORD id : ids) {
            if (GetStaticSePlayer(id)->IsPlaying()) {
                started.push_back(id);
                StopStaticSe(id);
            }
        }
        return started;
    }

private:
    testsupport::CTempFolder m_Folder;
    testsupport::CNullSoundDevice m_Device;
    bool m_SavedEnabled = false;
    bool m_Ready = false;
};

} // namespace battletest
