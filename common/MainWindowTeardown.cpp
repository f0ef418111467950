/*
 * Ends the run when the main window is destroyed: stops tasks and threads, stores the settings and
 * the global save, releases the subsystems and posts the quit message. The order matters
 * throughout: the ending mode is read while the device still exists, and whatever was made from
 * the device goes before it.
 */
#include "common/MainWindowTeardown.h"

#include "common/AppInit.h"
#include "common/AppSubsystems.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/Initial.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/SystemFile.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

namespace {

// A headless run has nobody to answer: each question takes the default Yes, so there the
// questions stop after this many and the run still ends. A player is asked until they say No.
constexpr int kMaxWriteQuestions = 8;

// Writes until it works or the player gives up.
void WriteWithRetry(HWND window, HRESULT (*write)(), const WCHAR* question) {
    // Headless, questions follow the first 8 failures (asked 0 to 7); the ninth failed write has
    // asked at 8, logs 9 tries and gives up.
    for (int asked = 0;; ++asked) {
        const HRESULT hr = write();
        if (SUCCEEDED(hr)) {
            return;
        }
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        if (mirabu::IsHeadless() && asked == kMaxWriteQuestions) {
            LogPrintf(SRCLOC, LogLevelError, u"error : not written after %d tries", asked + 1);
            return;
        }
        // The text is passed as an argument to %s, so a percent sign in it would not be taken as a
        // format. Any answer but Yes gives up.
        if (MsgBox(window, MB_YESNO | MB_ICONQUESTION, g_GameTitle, u"%s", question) != IDYES) {
            return;
        }
    }
}

// The next start opens in the mode this run ends in.
void StoreEndingMode(HWND window, IAppSubsystems& subsystems) {
    // A copy is changed and stored back, so the block's other fields keep their values.
    SBootBlock block = *g_SystemInf.GetBootSetting();
    // The position is taken in window mode only; a full-screen placement would overwrite the one
    // ToggleScreenMode remembered.
    if (!subsystems.IsFullScreen()) {
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        if (GetWindowPlacement(window, &placement)) {
            g_SystemInf.SetWindowPos(placement.rcNormalPosition.left,
                                     placement.rcNormalPosition.top);
        }
        block.ScreenFormat = 0;
    } else {
        block.ScreenFormat = subsystems.GetBackBufferFormat();
    }
    g_SystemInf.SetBootSetting(&block);
}

} // namespace

void DestroyMainWindowResources(HWND window) {
    IAppSubsystems& subsystems = GetAppSubsystems();
    LogPrintf(SRCLOC, LogLevelInfo, u"Main window destruction - start");
    KillTimer(window, MAIN_TIMER_ID);
    if (g_pTaskController != nullptr) {
        // Tasks hear of the end while the subsystems they may use are still there.
        g_pTaskController->BroadcastMessage(TASKMSG_WINDOW_DESTROY, 0);
    }
    // With the flags at 0, PaintFromBackBuffer refuses to draw for the rest of the teardown.
    g_AppStateFlags = 0;
    subsystems.PauseWorker();
    subsystems.ReleaseSceneAndSoundManagers();
    delete g_pTaskController;
    // The message boxes below still let window messages in, and their handlers test this pointer.
    g_pTaskController = nullptr;
    subsystems.StopWorker();
    subsystems.StopPadThread();

    // A broken state is not stored; without a save folder there is nowhere to store it.
    if (!HasExitError() && g_SaveFolder[0] != 0) {
        // Comes before the writes, so that the settings saved are those of the ending mode.
        StoreEndingMode(window, subsystems);
        WriteWithRetry(window, SaveSystemSettings,
                       u"システム設定ファイルに書き込めませんでした。\n"
                       u"［はい］で再度、書き込み。［いいえ］で終了。");
        WriteWithRetry(window, SaveGlobalSave,
                       u"グローバルセーブファイルに書き込めませんでした。\n"
                       u"［はい］で再度、書き込み。［いいえ］で終了。");
    }

    if (g_pGame != nullptr) {
        g_pGame->ReleaseSaveData();
        // The game's device resources have to go before the device itself.
        g_pGame->ReleaseDeviceResources();
    }

    using R = ESubsystemRelease;
    for (R step :
         {R::AllSoundObjects, R::SystemVoice, R::StreamPlayer, R::WidgetTree, R::ScenarioEngine}) {
        subsystems.Release(step);
    }
    g_AutoSaveSlots.Clear();
    g_QuickSaveSlots.Clear();
    for (R step : {R::LocalSaveData, R::ReadTextRecords, R::StaticSe, R::MessageDialogResources,
                   R::SystemTrayResources, R::SkinDatabase, R::MenuResources, R::ControlGuide,
                   R::TransManager, R::ThumbnailSurfaces, R::ScreenTexture}) {
        subsystems.Release(step);
    }
    g_ScreenTexture = nullptr;
    subsystems.Release(R::SpriteVertexBuffer);
    subsystems.Release(R::Device);
    // The device was created from this object, so it is released after the device.
    if (g_pDirect3D != nullptr) {
        g_pDirect3D->Release();
        g_pDirect3D = nullptr;
    }
    for (R step : {R::Fonts, R::Eudc, R::KeyAssign, R::JoySticks, R::DirectInput, R::SoundSystem}) {
        subsystems.Release(step);
    }

    // A restart creates its own table.
    if (g_hAccel != nullptr) {
        DestroyAcceleratorTable(g_hAccel);
        g_hAccel = nullptr;
    }
    g_hMainWnd = nullptr;
    // ES_CONTINUOUS alone withdraws earlier requests to keep the system or the display awake.
    SetThreadExecutionState(ES_CONTINUOUS);
    LogPrintf(SRCLOC, LogLevelInfo, u"Main window destruction - complete");
    // Only queues WM_QUIT; the message loop ends once it fetches it.
    PostQuitMessage(0);
    LogPrintf(SRCLOC, LogLevelInfo, u"Post Quit message");
}
