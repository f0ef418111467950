// The application initialisation against recording fakes, headless, in a temporary folder.
#include <algorithm>
#include <fstream>

#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemFile.h"
#include "tests/integration/boot/BootTestSupport.h"

namespace {

using namespace boottest;

// Both questions are compared as whole strings with the shown text, line breaks included. Their
// last sentence says that "No" quits the game, which is why the "no" cases below expect
// HR_CANCELLED.
constexpr WCHAR kBrokenSettingsQuestion[] =
    u"システム設定が壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了します。";
constexpr WCHAR kBrokenGlobalQuestion[] =
    u"グローバルセーブが壊れています。\n初期化しますか？\n\n「いいえ」を選択するとゲームを終了"
    u"します。";
constexpr WCHAR kCursorWarning[] =
    u"カーソルを読み込めませんでした。\n一部のカーソルは代替カーソルが使用されます。";

// Run calls the real AppInit, while the fixture supplies the fakes, the folder and the headless
// displays. A test with a table of cases calls TearDown and SetUp by hand after each case. That
// resets the globals and fakes, but m_Folder stays the same, so files written by one case are
// still there in the next unless they are stored again.
class AppInitTest : public CBootFixture {
protected:
    // The cursor, window and device steps inside AppInit go to the fake subsystems, so a test
    // chooses their outcome before this call and reads the call list after it.
    HRESULT Run() { return AppInit(GetModuleHandleW(nullptr), SW_SHOWNORMAL, false); }

    // Settings on disk as a previous run left them.
    void StoreSettings(bool windowed) {
        // Both files are written, so neither counts as missing in the next Run. The record in
        // memory is then put back to its defaults: a 33, 44 seen after Run can only have come from
        // the file. A failed ASSERT leaves this helper, not the calling test.
        g_SystemInf.SetWindowed(windowed);
        g_SystemInf.SetWindowPos(33, 44);
        ASSERT_TRUE(SUCCEEDED(SaveSystemSettings()));
        ASSERT_TRUE(SUCCEEDED(SaveGlobalSave()));
        g_SystemInf = CSystemInf();
    }

    // One display at the origin whose work area is 40 pixels lower than its full height: 1024 by
    // 768 gives a work area of 1024 by 728. It must be set after SetUp, which resets the window
    // system, and before Run.
    static void SetDesktop(int width, int height, int bits) {
        mirabu::SetHeadlessDisplays({{{0, 0, width, height}, {0, 0, width, height - 40}, bits}},
                                    false);
    }
};

TEST_F(AppInitTest, MissingFilesAreCreatedWithoutAskingAndTheWindowIsCentred) {
    ASSERT_EQ(Run(), S_OK);

    EXPECT_TRUE(ShownTexts().empty());
    EXPECT_TRUE(log.Contains(u"システム設定を新規作成"));
    EXPECT_TRUE(log.Contains(u"グローバルセーブを新規作成"));
    ASSERT_TRUE(SaveFileExists("MirabuOvertureSys.bin"));
    ASSERT_TRUE(SaveFileExists("MirabuOverture000.bin"));
    EXPECT_EQ(LoadGlobalSave(), S_OK);

    // Centred on the default work area (0,0)-(1280,760) from its right and bottom edges.
    const INT32 width = 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    // The outer size is the 800 by 600 client area plus a frame on both sides; the caption adds to
    // the height only.
    const INT32 height = 600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    // The shift halves the space left over in the work area, so the height uses 760 and not the
    // display's 800.
    EXPECT_EQ(g_SystemInf.GetWindowX(), (1280 - width) >> 1);
    EXPECT_EQ(g_SystemInf.GetWindowY(), (760 - height) >> 1);

    // The whole list is compared, so an extra, missing or moved call fails.
    // SetWindowModeUnavailable would leave an entry too; its absence shows that a fitting desktop
    // does not touch that flag.
    EXPECT_EQ(calls.Calls(), (std::vector<std::string>{
                                 "InitScenarioSystem", "Game.OnAppInit", "SetInputScreenSize",
                                 "SetWheelDefaults", "LoadProgramCursor", "RegisterMainWindowClass",
                                 "CreateMainWindow", "InitializeEudc", "RegisterBuiltInFonts",
                                 "LoadAccelerators", "CreateDirect3D", "InitPadLibrary"}));
    EXPECT_NE(g_AppStateFlags & APPSTATE_DISPLAY_USABLE, 0u);
    EXPECT_NE(g_pDirect3D, nullptr);
    EXPECT_FALSE(HasExitError());
}

TEST_F(AppInitTest, StoredSettingsAreReadAndKeepTheirWindowPosition) {
    StoreSettings(true);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_TRUE(ShownTexts().empty());
    EXPECT_EQ(g_SystemInf.GetWindowX(), 33);
    EXPECT_EQ(g_SystemInf.GetWindowY(), 44);
    EXPECT_FALSE(log.Contains(u"システム設定を新規作成"));
}

// Each file is damaged in turn while the other stays readable, so exactly one question is due, and
// its text tells which file was found broken.
TEST_F(AppInitTest, ABrokenFileAsksAndNoEndsWithoutAReport) {
    struct SCase {
        const char* file;
        const WCHAR* question;
        const char* answer;
    };
    const SCase cases[] = {
        {"MirabuOvertureSys.bin", kBrokenSettingsQuestion, "no"},
        {"MirabuOvertureSys.bin", kBrokenSettingsQuestion, "yes"},
        {"MirabuOverture000.bin", kBrokenGlobalQuestion, "no"},
        {"MirabuOverture000.bin", kBrokenGlobalQuestion, "yes"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.answer);
        StoreSettings(true);
        std::string bytes = ReadSaveFile(c.file);
        // XOR with a value other than zero always changes the byte, whatever it held. The length
        // stays the same, so only the content check can notice it.
        bytes[bytes.size() - 1] ^= 0x5A; // the CRC no longer matches
        WriteSaveFile(c.file, bytes);
        // The answer has to be queued before Run, because the question is asked and answered
        // inside that call.
        mirabu::dialog::PushAnswer(mirabu::Utf8ToUtf16(c.answer));

        const HRESULT hr = Run();
        const auto texts = ShownTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.question);
        // Quitting by choice is no failure: the result is HR_CANCELLED, but the exit error record
        // stays empty.
        EXPECT_FALSE(HasExitError());
        if (std::string(c.answer) == "no") {
            EXPECT_EQ(hr, HR_CANCELLED);
            EXPECT_EQ(ReadSaveFile(c.file), bytes); // left as it was
            // The question comes before the main window is made, for both files.
            EXPECT_FALSE(calls.Has("CreateMainWindow"));
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_NE(ReadSaveFile(c.file), bytes); // written afresh
        }
        // The next case needs a fresh start: no window, no Direct3D object, empty records and
        // default settings. StoreSettings then overwrites the file this case left behind.
        TearDown();
        SetUp();
    }
}

// A file that reads well but holds a texture filter no device accepts is asked about as a
// damaged one, instead of failing at the device's creation on every start.
TEST_F(AppInitTest, BootChoicesNoDeviceAcceptsAskAsADamagedFile) {
    for (const char* answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        // The block is a copy of the current defaults with one field changed. SaveSystemSettings
        // writes it in the normal way, so the file itself is intact and only the value 7 is wrong.
        SBootBlock block = *g_SystemInf.GetBootSetting();
        block.TextureFilter = 7;
        g_SystemInf.SetBootSetting(&block);
        StoreSettings(true);
        const std::string bytes = ReadSaveFile("MirabuOvertureSys.bin");
        mirabu::dialog::PushAnswer(mirabu::Utf8ToUtf16(answer));

        const HRESULT hr = Run();
        const auto texts = ShownTexts();
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], kBrokenSettingsQuestion);
        if (std::string(answer) == "no") {
            EXPECT_EQ(hr, HR_CANCELLED);
            EXPECT_EQ(ReadSaveFile("MirabuOvertureSys.bin"), bytes);
        } else {
            EXPECT_EQ(hr, S_OK);
            // After "yes" the defaults replace the stored record, and the filter is 1 instead of
            // 7.
            EXPECT_EQ(g_SystemInf.GetBootSetting()->TextureFilter, 1u);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AppInitTest, AnUnfitDesktopForcesFullScreen) {
    struct SCase {
        const char* name;
        int width, height, bits;
        bool windowedSetting;
        const char* answer; // null: no question is expected
        HRESULT expected;
    };
    // Two separate conditions are covered. A depth of 8 or 15 bits leads to a question whatever
    // the window setting is; a desktop of 640 by 480 leads to one only when a window was asked
    // for. With full screen already chosen, the small desktop goes through silently.
    const SCase cases[] = {
        {"8-bit, yes", 1280, 800, 8, true, "yes", S_OK},
        {"8-bit, no", 1280, 800, 8, true, "no", HR_CANCELLED},
        {"15-bit asks even for full screen", 1280, 800, 15, false, "yes", S_OK},
        {"too small, window asked, yes", 640, 480, 32, true, "yes", S_OK},
        {"too small, window asked, no", 640, 480, 32, true, "no", HR_CANCELLED},
        {"too small, full screen asked", 640, 480, 32, false, nullptr, S_OK},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        StoreSettings(c.windowedSetting);
        SetDesktop(c.width, c.height, c.bits);
        if (c.answer != nullptr) {
            mirabu::dialog::PushAnswer(mirabu::Utf8ToUtf16(c.answer));
        }

        EXPECT_EQ(Run(), c.expected);
        EXPECT_EQ(ShownTexts().size(), c.answer != nullptr ? 1u : 0u);
        EXPECT_FALSE(HasExitError());
        if (c.expected == S_OK) {
            // Checked for the silent case as well: even when full screen was already the setting,
            // window mode is marked unavailable for the later boot.
            EXPECT_TRUE(subsystems.windowModeUnavailable);
            EXPECT_FALSE(g_SystemInf.IsWindowed());
        } else {
            EXPECT_TRUE(log.Contains(u"ユーザーはフルスクリーン起動をキャンセルしました。"));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AppInitTest, AFittingDesktopKeepsWindowMode) {
    StoreSettings(true);
    // 16 bits is enough, where 15 in the table above is not.
    SetDesktop(1024, 768, 16);
    ASSERT_EQ(Run(), S_OK);
    EXPECT_FALSE(subsystems.windowModeUnavailable);
    EXPECT_TRUE(g_SystemInf.IsWindowed());
    EXPECT_TRUE(log.Contains(u"desktop resolution : 1024x768 pixel 16 bit colors"));
}

TEST_F(AppInitTest, AMissingCursorWarnsAndTheStartGoesOnWithTheArrow) {
    subsystems.programCursorLoads = false;
    ASSERT_EQ(Run(), S_OK);
    // The records are taken directly rather than through ShownTexts, because the box type is
    // checked too and taking them empties the list.
    const auto records = mirabu::dialog::TakeDialogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].text, kCursorWarning);
    // Equality, not a bit test: no button flag may be added, so the box offers no choice.
    EXPECT_EQ(records[0].type, static_cast<UINT>(MB_ICONWARNING));
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    for (HCURSOR cursor : subsystems.cursors) {
        EXPECT_EQ(cursor, arrow);
    }
    EXPECT_TRUE(calls.Has("InitPadLibrary"));
}

TEST_F(AppInitTest, TheProgramCursorTakesSlotOne) {
    ASSERT_EQ(Run(), S_OK);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    EXPECT_EQ(subsystems.cursors[0], arrow);
    // The fake loads the hand cursor, so a slot that differs from the arrow shows that the
    // program's own cursor was put there.
    EXPECT_NE(subsystems.cursors[1], arrow);
    EXPECT_EQ(subsystems.cursors[4], arrow);
}

TEST_F(AppInitTest, ARestartKeepsTheProgramCursorOfTheFirstPass) {
    // LoadAppCursors is called directly, twice on the same table. The second pass must find slot 1
    // filled and leave it alone, hence the single load in the call list.
    ASSERT_EQ(LoadAppCursors(), S_OK);
    HCURSOR own = subsystems.cursors[1];
    ASSERT_EQ(LoadAppCursors(), S_OK);
    EXPECT_EQ(subsystems.cursors[1], own);
    const auto all = calls.Calls();
    EXPECT_EQ(std::count(all.begin(), all.end(), "LoadProgramCursor"), 1);
}

TEST_F(AppInitTest, AStoredPositionOffEveryDisplayIsCentred) {
    // The default display is (0,0)-(1280,800); the window's caption must meet it.
    const INT32 width = 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const INT32 height = 600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    const POINT centred{(1280 - width) >> 1, (760 - height) >> 1};
    struct SCase {
        INT32 x, y;
        bool kept;
    };
    // (1200,780) keeps an 80 by 20 corner on the display, although it lies below the work area's
    // bottom at 760. (-700,-10) still reaches past x = 100. At (100,-60) the caption is above the
    // screen even though the client area would show, and x = 1280 is just past the last column.
    // The two extreme values would overflow 32 bits if the window's size were simply added or
    // subtracted.
    const SCase cases[] = {
        {1200, 780, true},      {-700, -10, true},
        {-5000, 100, false},    {100, 5000, false},
        {100, -60, false},      {1280, 100, false},
        {0x7FFFFFFF, 0, false}, {0, INT32(0x80000000), false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        g_SystemInf.SetWindowPos(c.x, c.y);
        ASSERT_TRUE(SUCCEEDED(SaveSystemSettings()));
        ASSERT_TRUE(SUCCEEDED(SaveGlobalSave()));
        g_SystemInf = CSystemInf();
        ASSERT_EQ(Run(), S_OK);
        EXPECT_EQ(g_SystemInf.GetWindowX(), c.kept ? c.x : centred.x);
        EXPECT_EQ(g_SystemInf.GetWindowY(), c.kept ? c.y : centred.y);
        TearDown();
        SetUp();
    }
}

TEST_F(AppInitTest, FailuresEndTheStartWithTheirReport) {
    struct SCase {
        const char* step;
        HRESULT hr;
        HRESULT expected;
        DWORD kind; // EXIT_ERROR_NONE: nothing recorded here
    };
    // RegisterBuiltInFonts appears twice because its result decides: a missing file ends the
    // start, a wrong thread lets it go on.
    const SCase cases[] = {
        {"InitScenarioSystem", E_OUTOFMEMORY, E_OUTOFMEMORY, EXIT_ERROR_NONE},
        {"Game.OnAppInit", E_FAIL, E_FAIL, EXIT_ERROR_NONE},
        {"CreateMainWindow", E_FAIL, E_FAIL, EXIT_ERROR_NONE},
        {"InitializeEudc", E_OUTOFMEMORY, E_OUTOFMEMORY, EXIT_ERROR_GENERIC},
        {"RegisterBuiltInFonts", HR_FILE_NOT_FOUND, HR_FILE_NOT_FOUND,
         EXIT_ERROR_INSTALL_INCOMPLETE},
        {"RegisterBuiltInFonts", HR_WRONG_THREAD, S_OK, EXIT_ERROR_NONE}, // a warning only
        {"InitPadLibrary", E_FAIL, E_FAIL, EXIT_ERROR_NONE},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.step);
        (std::string(c.step).rfind("Game.", 0) == 0 ? game.results : subsystems.results)[c.step] =
            c.hr;
        EXPECT_EQ(Run(), c.expected);
        if (c.kind == EXIT_ERROR_NONE) {
            EXPECT_FALSE(HasExitError());
        } else {
            // The expected kind is worked out from the case's HRESULT; the table's kind only tells
            // whether a record is due at all.
            EXPECT_EQ(g_ExitErrorKind, ExitErrorKindFromHResult(c.hr));
            EXPECT_EQ(g_ExitErrorCode, static_cast<DWORD>(c.hr));
        }
        TearDown();
        SetUp();
    }
}

TEST_F(AppInitTest, NoDirect3DRecordsItsOwnKind) {
    // The fake then returns a null object instead of an HRESULT, so there is no code to report:
    // the record has a kind but its type is EXIT_CODE_NONE.
    subsystems.direct3DCreated = false;
    EXPECT_EQ(Run(), E_FAIL);
    EXPECT_EQ(g_ExitErrorKind, EXIT_ERROR_D3D_INIT);
    EXPECT_EQ(g_ExitErrorType, EXIT_CODE_NONE);
    EXPECT_FALSE(calls.Has("InitPadLibrary"));
}

} // namespace
