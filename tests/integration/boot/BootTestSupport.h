// Fakes of the subsystems and the game object that the start-up calls, recording every call in
// order, and the headless set-up of a start-up in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/AppFolders.h"
#include "common/AppInit.h"
#include "common/AppSubsystems.h"
#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/InputPlus.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"

namespace boottest {

// The calls of one test, in order, from every thread.
class CCallLog {
public:
    // The lock is needed because worker threads can add calls while the test thread reads the
    // list.
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
    }
    // Returns a copy made under the lock, so a caller can go through it while other threads go on
    // adding.
    std::vector<std::string> Calls() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }
    // Position of the first call of that name; -1 when absent.
    int IndexOf(const std::string& call) {
        // Works on the copy from Calls, which takes the lock itself. Holding the lock here as well
        // would block for good, as std::mutex can't be locked twice by one thread.
        const auto calls = Calls();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == call) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // The whole name must match. Calls that carry a number are recorded with it, so
    // "Game.LoadLocalSave 5" is found but "Game.LoadLocalSave" alone is not.
    bool Has(const std::string& call) { return IndexOf(call) >= 0; }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.clear();
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Calls;
};

// Graphics for the task controller that always has a device, never loses it and draws nothing.
// Every operation reports success and none is recorded, so frames leave no trace in the call list.
class CNullTaskGraphics : public ITaskGraphics {
public:
    bool HasDevice() override { return true; }
    bool ResetViewport() override { return true; }
    void RestoreDefaultStates() override {}
    void ResetTransforms() override {}
    HRESULT Clear() override { return S_OK; }
    HRESULT CopyFrameToTexture(CSTexture*) override { return S_OK; }
    HRESULT ResolveMultiSample() override { return S_OK; }
    HRESULT CopyBackBufferToSurface(CSSurface*) override { return S_OK; }
    HRESULT CheckDeviceLost() override { return S_OK; }
    HRESULT RecoverLostDevice(bool) override { return S_OK; }
    bool IsDeviceLost() override { return false; }
    void ClearResetDone() override {}
    bool IsReleasePending() override { return false; }
    HRESULT ProcessPendingReleases() override { return S_OK; }
};

// Every subsystem call recorded under its name; results set per name.
class CRecordingSubsystems : public IAppSubsystems {
public:
    explicit CRecordingSubsystems(CCallLog* log) : m_Log(log) {}

    // Keyed by the exact recorded name; a name with no entry succeeds. Steps that return bool turn
    // a failing HRESULT into false, and steps that return nothing ignore their entry.
    std::map<std::string, HRESULT> results;
    // LoadProgramCursor and CreateDirect3D return a handle or an object rather than a result, so
    // they have switches of their own.
    bool programCursorLoads = true;
    bool direct3DCreated = true;
    TaskProc logoStart = nullptr;
    TaskProc adventureStart = nullptr;
    QuitQueryFactory quitFactory = nullptr;
    bool fullScreen = false;
    DWORD backBufferFormat = D3DFMT_X8R8G8B8;
    bool windowModeUnavailable = false;
    HCURSOR cursors[5] = {};
    D3DPRESENT_PARAMETERS createdParams = {};
    D3DFORMAT createdScreenFormat = D3DFMT_UNKNOWN;
    // Posted by StartWindowSkinInit when set (the worker owns it from then on).
    IThreadJob* skinJob = nullptr;
    DWORD createdBehaviour = 0;

    // The call is recorded before its result is looked up, so a step that fails is in the list as
    // well. find is used because operator[] would add an entry for every name asked.
    HRESULT Step(const std::string& name) {
        m_Log->Add(name);
        const auto it = results.find(name);
        return it != results.end() ? it->second : S_OK;
    }
    // Called from the fixture's SetUp: whatever a test wants to fail has to be set after SetUp,
    // and again after each SetUp run by hand.
    void Reset() {
        results.clear();
        programCursorLoads = true;
        direct3DCreated = true;
        logoStart = nullptr;
        adventureStart = nullptr;
        quitFactory = nullptr;
        fullScreen = false;
        windowModeUnavailable = false;
        createdParams = {};
    }

    HRESULT InitScenarioSystem() override { return Step("InitScenarioSystem"); }
    void SetWindowModeUnavailable(bool on) override {
        // The value goes into the name, so a comparison of the list also shows which way the flag
        // was set. Reading the flag is not recorded.
        m_Log->Add(on ? "WindowModeUnavailable" : "WindowModeAvailable");
        windowModeUnavailable = on;
    }
    bool IsWindowModeUnavailable() override { return windowModeUnavailable; }
    void SetInputScreenSize(INT32, INT32) override { Step("SetInputScreenSize"); }
    void SetWheelDefaults(INT32, DWORD) override { Step("SetWheelDefaults"); }
    // Hands out the array itself: what the start-up writes into the table is what the tests read
    // in cursors.
    HCURSOR* GetAppCursorTable() override { return cursors; }
    HCURSOR LoadProgramCursor() override {
        Step("LoadProgramCursor");
        if (!programCursorLoads) {
            return nullptr;
        }
        return LoadCursorW(nullptr, MAKEINTRESOURCEW(32649)); // the hand: not the arrow
    }
    ATOM RegisterMainWindowClass(HINSTANCE) override {
        // Win32 reports a failed class registration as atom 0, so any other number stands for
        // success here.
        return SUCCEEDED(Step("RegisterMainWindowClass")) ? 1 : 0;
    }
    // The one creation step that makes a real object: a headless window, kept in g_hMainWnd. When
    // it is set to fail, the global is left as it was, which is null after SetUp.
    bool CreateMainWindow(HINSTANCE instance, int) override {
        if (FAILED(Step("CreateMainWindow"))) {
            return false;
        }
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = instance;
        wc.lpszClassName = u"BootTestMainWindow";
        RegisterClassExW(&wc);
        // The style lacks the WS_VISIBLE bit (0x10000000), so the window starts hidden and
        // IsWindowVisible can show that the start-up made it visible.
        g_hMainWnd = CreateWindowExW(0, u"BootTestMainWindow", g_GameTitle, 0x02CB0000, 0, 0, 800,
                                     600, nullptr, nullptr, instance, nullptr);
        return g_hMainWnd != nullptr;
    }
    HRESULT InitializeEudc(const WCHAR*) override { return Step("InitializeEudc"); }
    HRESULT RegisterBuiltInFonts(const WCHAR*) override { return Step("RegisterBuiltInFonts"); }
    HACCEL LoadAccelerators(HINSTANCE) override {
        Step("LoadAccelerators");
        // There is no table in the tests; the start-up must go on with a null handle.
        return nullptr;
    }
    IDirect3D9* CreateDirect3D() override {
        Step("CreateDirect3D");
        // The caller owns the object. The start-up keeps it in g_pDirect3D, and TearDown releases
        // it there.
        return direct3DCreated ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    }
    HRESULT InitPadLibrary() override { return Step("InitPadLibrary"); }

    void SetGraphicsWindowStyles(const DWORD*, const DWORD*) override {
        Step("SetGraphicsWindowStyles");
    }
    void ApplyWindowStyle(HWND) override { Step("ApplyWindowStyle"); }
    HRESULT PlaceWindowOnAdapterMonitor(HWND, DWORD, POINT* topLeft) override {
        // A fixed corner, so a test can tell that exactly this answer reached the settings. It is
        // filled in even when the step is set to fail.
        topLeft->x = 10;
        topLeft->y = 20;
        return Step("PlaceWindowOnAdapterMonitor");
    }
    HRESULT ResetDirectInput() override { return Step("ResetDirectInput"); }
    HRESULT StartPadThread() override { return Step("StartPadThread"); }
    void PrepareGraphics(bool, INT32, INT32) override { Step("PrepareGraphics"); }
    // The graphics object gets its device too: the slot bands made at start keep their
    // thumbnails in its format.
    HRESULT CreateDevice(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window,
                         DWORD behaviour, D3DPRESENT_PARAMETERS* params, D3DFORMAT screenFormat,
                         D3DFORMAT textureFormat, DWORD filter, BYTE mipmaps,
                         D3DMULTISAMPLE_TYPE multisample) override {
        // Noted before the step can fail, so a test can look at the parameters of a refused
        // creation too.
        createdParams = *params;
        createdScreenFormat = screenFormat;
        createdBehaviour = behaviour;
        const HRESULT hr = Step("CreateDevice");
        // A failure set by the test returns here, before the graphics object is touched.
        if (FAILED(hr)) {
            return hr;
        }
        // Direct3D can fill in the parameters it is given. The copy keeps such changes out of the
        // caller's structure.
        D3DPRESENT_PARAMETERS copy = *params;
        return g_Graphics.CreateDevice(d3d, adapter, type, window, behaviour, &copy, screenFormat,
                                       textureFormat, filter, mipmaps, multisample);
    }
    IDirect3DDevice9* GetDevice() override { return nullptr; }
    bool InitializeWidgetRoot() override { return SUCCEEDED(Step("InitializeWidgetRoot")); }
    // The root is a member, so the pointer stays valid for the whole test, whatever
    // InitializeWidgetRoot was told to answer.
    GsUIF::CControl* GetWidgetRoot() override { return &m_WidgetRoot; }
    ITaskGraphics* GetTaskGraphics() override { return &m_Graphics; }
    void WireTaskController(CTaskController* controller) override {
        STaskFrameEnv env;
        // The controller is given addresses, not values, so the targets must outlive it. The
        // fixture deletes the controller in TearDown, while this object still exists.
        env.input = &g_Input;
        env.wheelNotches = &m_Wheel;
        env.elapsedMs = &m_Elapsed;
        controller->SetFrameEnv(env);
    }
    // The result is a code and not an HRESULT: 0 is success, and any failure set for the step
    // becomes 8.
    DWORD StartWorker(HWND, UINT) override { return SUCCEEDED(Step("StartWorker")) ? 0 : 8; }
    HRESULT InitSoundSystem(HWND) override { return Step("InitSoundSystem"); }
    bool LoadStaticSe() override { return SUCCEEDED(Step("LoadStaticSe")); }
    HRESULT InitVoicePlaybackFade() override { return Step("InitVoicePlaybackFade"); }
    HRESULT InitMoviePlayback() override { return Step("InitMoviePlayback"); }

    HRESULT CreateScreenTexture(CVTexture** out) override {
        *out = nullptr;
        // The texture is null on success as well, so a caller under test can't rely on S_OK alone.
        return Step("CreateScreenTexture");
    }
    HRESULT InitWaitScreen() override { return Step("InitWaitScreen"); }
    HRESULT LoadWaitScreenPicture(DWORD) override { return Step("LoadWaitScreenPicture"); }
    HRESULT InitTransManager() override { return Step("InitTransManager"); }
    HRESULT InitSoundStack() override { return Step("InitSoundStack"); }
    HRESULT StartWindowSkinInit(DWORD* jobId) override {
        *jobId = 0;
        // Without a job the id stays 0 and the step is only recorded.
        if (skinJob != nullptr) {
            IThreadJob* job = skinJob;
            // Cleared before the job is posted: the worker owns it from then on, and a second call
            // must not post the same job again.
            skinJob = nullptr;
            if (g_Worker.PostJob(jobId, job, 0) != TWR_OK) {
                // A job that could not be posted ends the step before it is recorded, so its name
                // is then missing from the call list.
                return E_FAIL;
            }
        }
        return Step("StartWindowSkinInit");
    }
    HRESULT ReloadMessageDialogTexture() override { return Step("ReloadMessageDialogTexture"); }
    HRESULT LoadControlGuide() override { return Step("LoadControlGuide"); }
    QuitQueryFactory GetQuitQueryFactory() override { return quitFactory; }
    TaskProc GetLogoPartStart() override { return logoStart; }

    bool CreateSpriteVertexBuffer() override { return SUCCEEDED(Step("CreateSpriteVertexBuffer")); }
    HRESULT InitializeMessageDialogResources(const WCHAR*) override {
        return Step("InitializeMessageDialogResources");
    }
    HRESULT InitializeQueryDialogResources(const WCHAR*) override {
        return Step("InitializeQueryDialogResources");
    }
    HRESULT InitSceneObjectManager() override { return Step("InitSceneObjectManager"); }
    HRESULT InitSoundManager() override { return Step("InitSoundManager"); }
    bool RegisterDefaultSounds() override { return SUCCEEDED(Step("RegisterDefaultSounds")); }

    void ResetAdventureState() override { Step("ResetAdventureState"); }
    HRESULT RestoreLocalSaveSlot(DWORD slot) override {
        // The slot is part of the name: for slot 101 both the record and the key in results are
        // "RestoreLocalSaveSlot 101".
        return Step("RestoreLocalSaveSlot " + std::to_string(slot));
    }
    void ClearDebugModeVariable() override { Step("ClearDebugModeVariable"); }
    TaskProc GetAdventurePartStart() override { return adventureStart; }

    DWORD PauseWorker() override {
        Step("PauseWorker");
        // Always 0; an entry in results has no effect on this step.
        return 0;
    }
    void ReleaseSceneAndSoundManagers() override { Step("ReleaseSceneAndSoundManagers"); }
    void StopWorker() override { Step("StopWorker"); }
    void StopPadThread() override { Step("StopPadThread"); }
    DWORD GetBackBufferFormat() override { return backBufferFormat; }
    bool IsFullScreen() override { return fullScreen; }
    void Release(ESubsystemRelease step) override {
        // The step is recorded by its number in the enum, so a test can compare the order of the
        // releases. Moving an enumerator changes the expected names.
        Step("Release " + std::to_string(static_cast<int>(step)));
    }

private:
    // Not owned. It is the same log the game fake writes to, so calls to both fakes stand in one
    // common order.
    CCallLog* m_Log;
    GsUIF::CControl m_WidgetRoot;
    CNullTaskGraphics m_Graphics;
    INT32 m_Wheel = 0;
    // Every frame reads the same 16 ms, so elapsed time depends on the number of frames and not on
    // the machine.
    DWORD m_Elapsed = 16;
};

// The game object's calls, recorded.
class CRecordingGame : public CGame {
public:
    explicit CRecordingGame(CCallLog* log) : m_Log(log) {}

    // The keys need the "Game." prefix, as that is how the calls are recorded. The prefix keeps
    // them apart from subsystem calls in the shared log.
    std::map<std::string, HRESULT> results;

    HRESULT Step(const std::string& name) {
        m_Log->Add(name);
        const auto it = results.find(name);
        return it != results.end() ? it->second : S_OK;
    }
    HRESULT OnAppInit() override { return Step("Game.OnAppInit"); }
    HRESULT CreateDeviceResources() override { return Step("Game.CreateDeviceResources"); }
    HRESULT LoadOnWorkerThread(IThreadJobHandlerInterface*) override {
        return Step("Game.LoadOnWorkerThread");
    }
    void ReleaseDeviceResources() override { Step("Game.ReleaseDeviceResources"); }
    HRESULT InitSaveData() override { return Step("Game.InitSaveData"); }
    void ReleaseSaveData() override { Step("Game.ReleaseSaveData"); }
    HRESULT LoadLocalSave(DWORD slot) override {
        // As with the subsystems' slot calls, the number belongs to the key, so one slot can be
        // made to fail while the others succeed.
        return Step("Game.LoadLocalSave " + std::to_string(slot));
    }
    HRESULT WriteLocalSave(DWORD slot) override {
        return Step("Game.WriteLocalSave " + std::to_string(slot));
    }
    HRESULT ResetForNewGame() override { return Step("Game.ResetForNewGame"); }
    HRESULT PrepareClearSave(CTaskInfo*) override { return Step("Game.PrepareClearSave"); }
    HRESULT OnSaveDataLoaded(DWORD slot) override {
        return Step("Game.OnSaveDataLoaded " + std::to_string(slot));
    }
    HRESULT OnEnterAdventure() override { return Step("Game.OnEnterAdventure"); }
    HRESULT ResetPartyInfo() override { return Step("Game.ResetPartyInfo"); }
    // Leaves no record, so a call to it does not show up in the lists the tests compare.
    HRESULT Reserved14() override { return S_OK; }

private:
    CCallLog* m_Log;
};

// A headless start-up in a fresh folder: the save and data folders there, the fakes installed,
// the records and the window system back to their start state.
class CBootFixture : public ::testing::Test {
protected:
    // Also called by hand between cases, so it must bring back each global a start-up changes, not
    // count on a new process. The folder and the captured log are members and carry on from case
    // to case.
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        mirabu::dialog::ClearAnswers();
        // The result is dropped on purpose: taking the records empties them, and boxes from before
        // do not count.
        mirabu::dialog::TakeDialogRecords();
        mirabu::ResetSoftAdapters();
        mirabu::ClearD3DFaults();
        // The test's own thread stands for the main thread, as it is the one that calls the
        // start-up.
        g_MainThreadId = GetCurrentThreadId();
        SetFolder(g_SaveFolder, "SaveData/");
        SetFolder(g_DataFolder, "Data/");
        // Only the save folder is made; the data folder is a path with nothing behind it unless a
        // test creates it.
        std::filesystem::create_directories(m_Folder.Path() / "SaveData");
        ClearExitError();
        g_SystemInf = CSystemInf();
        g_AppStateFlags = 0;
        g_hMainWnd = nullptr;
        g_pGame = &game;
        g_pGlobalSaveData = nullptr;
        g_SoundEnabled = true;
        calls.Clear();
        subsystems.Reset();
        game.results.clear();
        // Comes last, when the fake has already been reset.
        SetAppSubsystems(&subsystems);
    }
    void TearDown() override {
        // The log is printed only for a failed test. In a test with several cases, one failure
        // makes every later TearDown print as well.
        if (HasFailure()) {
            for (const auto& line : log.Lines()) {
                std::cerr << mirabu::Utf16ToUtf8(line.text);
            }
        }
        SetAppSubsystems(nullptr);
        g_pGame = nullptr;
        // The save slots keep thumbnails in the device's format, so they are emptied before the
        // device is released. The Direct3D object goes after its device, and the window last of
        // the three.
        g_AutoSaveSlots.Clear();
        g_QuickSaveSlots.Clear();
        g_Graphics.ReleaseDevice();
        if (g_pDirect3D != nullptr) {
            g_pDirect3D->Release();
            // Each global is set to null after its release. A TearDown that finds nothing to
            // release then does no harm, for instance when the start failed early.
            g_pDirect3D = nullptr;
        }
        if (g_hMainWnd != nullptr) {
            DestroyWindow(g_hMainWnd);
            g_hMainWnd = nullptr;
        }
        // Deleting null is allowed, so a test that never reached the boot needs no check here.
        delete g_pTaskController;
        g_pTaskController = nullptr;
        ClearExitError();
        mirabu::dialog::ClearAnswers();
        mirabu::ResetWindowSystem();
    }

    static void ClearExitError() {
        g_ExitErrorKind = EXIT_ERROR_NONE;
        g_ExitErrorType = 0;
        g_ExitErrorCode = 0;
    }

    std::string SavePath(const std::string& name) const {
        return (m_Folder.Path() / "SaveData" / name).string();
    }
    void WriteSaveFile(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the next call reads it. An existing file is replaced, not extended.
        std::ofstream(SavePath(name), std::ios::binary) << bytes;
    }
    std::string ReadSaveFile(const std::string& name) const {
        std::ifstream in(SavePath(name), std::ios::binary);
        // A file that can't be opened gives an empty string, so a caller that needs content has to
        // make sure the file is there.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool SaveFileExists(const std::string& name) const {
        return std::filesystem::exists(SavePath(name));
    }
    // The texts of the message boxes shown since the last call.
    static std::vector<std::u16string> ShownTexts() {
        std::vector<std::u16string> texts;
        // Taking the records removes them: a second call straight afterwards returns nothing, so a
        // test keeps the result in a variable.
        for (const auto& record : mirabu::dialog::TakeDialogRecords()) {
            texts.push_back(record.text);
        }
        return texts;
    }

    testsupport::CTempFolder m_Folder;
    testsupport::CCapturedLog log;
    // Must stay above the two fakes. Members are built in the order of declaration and destroyed
    // in reverse, so the log exists before they take its address and outlives them.
    CCallLog calls;
    CRecordingSubsystems subsystems{&calls};
    CRecordingGame game{&calls};

private:
    void SetFolder(WCHAR* target, const std::string& sub) const {
        const std::u16string path = mirabu::Utf8ToUtf16(m_Folder.Path().string() + "/" + sub);
        // copy writes no terminator, hence the next line. At most MAX_PATH - 1 characters are
        // taken, so that the zero still fits; a longer path is cut short. The target must have
        // room for MAX_PATH characters.
        std::u16string::size_type n = path.copy(target, MAX_PATH - 1);
        target[n] = 0;
    }
};

} // namespace boottest
