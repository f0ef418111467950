/*
 * Checks the start-up steps around folders, the command line and the single-instance lock, using
 * real files in a temporary folder. The fixture swaps the error report's user interface for a
 * recorder, so a test reads the message the player would have seen. The folder functions pass
 * their results on through globals such as g_ExeFolder, g_InstallFolder and g_SaveFolder, so tests
 * write these directly to start at the step they want. Settings are replaced by a fake that notes
 * the order of its calls.
 */
#include "common/AppFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/Folders.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/WindowUtil.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "platform/window/HeadlessWindow.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CCapturedLog;
using testsupport::CTempFolder;

bool Has(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

class AppFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        SetErrorReportUi(&m_ui);
    }
    // The recorder is a member of the fixture, so the global pointer must be cleared before it is
    // destroyed.
    void TearDown() override { SetErrorReportUi(nullptr); }

    // A folder path of exactly `length` characters under the temporary folder, ending with '/'.
    std::u16string FolderOfLength(size_t length) {
        std::u16string folder = m_temp.Wide("");
        if (folder.back() != u'/') {
            folder += u'/';
        }
        // At least one 'a' has to fit between the base and the closing slash. A base of 20
        // characters and a length of 204 give 183 of them.
        EXPECT_LT(folder.size() + 1, length);
        folder.append(length - folder.size() - 1, u'a');
        folder += u'/';
        return folder;
    }
    // The text of the latest message box, or an empty string if none was shown.
    std::u16string ShownText() const {
        return m_ui.messageBoxes.empty() ? std::u16string() : m_ui.messageBoxes.back().text;
    }

    CRecordingErrorReportUi m_ui;
    CCapturedLog m_log;
    CTempFolder m_temp;
};

// The limit applies to each finished path. A 204 character folder gives a voice path of 210, which
// fits; 205 gives 211 and is refused under the voice folder's name; at 211 the installation folder
// itself is too long. The save folder is checked apart from these, by InitSaveFolder.
TEST_F(AppFoldersTest, FolderPathsUpTo210CharactersAreAcceptedAnd211Refused) {
    // The voice folder adds 6 characters, the save folder 9, the data folder 5.
    const struct {
        size_t exeFolderLength;
        const char16_t* refused; // the message, null when every folder fits
    } cases[] = {
        {204, nullptr},
        {205, u"インストール先のパスが長すぎます。(Voice)"},
        {210, u"インストール先のパスが長すぎます。(Voice)"},
        {211, u"インストール先のパスが長すぎます。(Install)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exeFolderLength);
        m_ui.messageBoxes.clear();
        const std::u16string exe = FolderOfLength(c.exeFolderLength) + u"MirabuOverture";
        // Only the folder part counts here: with the program's name added, the whole path is
        // longer than 210 and is still accepted.
        EXPECT_EQ(SetExeFolderFromModulePath(exe.c_str()), c.exeFolderLength <= 210);
        m_ui.messageBoxes.clear();
        // Written directly, so that InitInstallPaths also gets the 211 character folder that the
        // call above turned down.
        mirabu::WStrCopy(g_ExeFolder, MAX_PATH, FolderOfLength(c.exeFolderLength));
        EXPECT_EQ(InitInstallPaths(), c.refused == nullptr);
        if (c.refused) {
            // Exactly one box: the first path that is too long ends the checks.
            ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
            EXPECT_EQ(ShownText(), c.refused);
        } else {
            EXPECT_TRUE(m_ui.messageBoxes.empty());
            EXPECT_EQ(std::u16string(g_DataFolder), std::u16string(g_ExeFolder) + u"Data\\");
            EXPECT_EQ(std::u16string(g_VoiceFolder), std::u16string(g_ExeFolder) + u"Voice\\");
            EXPECT_FALSE(IsMultiUserSaveFolder());
        }
    }
    const std::u16string tooLongExe = FolderOfLength(211) + u"MirabuOverture";
    m_ui.messageBoxes.clear();
    EXPECT_FALSE(SetExeFolderFromModulePath(tooLongExe.c_str()));
    EXPECT_EQ(ShownText(), u"実行ファイルのパスが長すぎます。");

    // 201 + 9 is 210 and fits, 202 + 9 is 211 and doesn't. The full path is in g_SaveFolder in
    // both cases, so a refusal shows only in the return value and the message.
    for (size_t length : {201u, 202u}) {
        m_ui.messageBoxes.clear();
        mirabu::WStrCopy(g_InstallFolder, MAX_PATH, FolderOfLength(length));
        EXPECT_EQ(InitSaveFolder(), length == 201) << length;
        EXPECT_EQ(lstrlenW(g_SaveFolder), length + 9);
        EXPECT_EQ(m_ui.messageBoxes.empty(), length == 201);
    }
    EXPECT_EQ(ShownText(), u"セーブフォルダのパスが長すぎます。");
}

TEST_F(AppFoldersTest, TheSaveFolderIsCreatedWithItsMissingParentsShallowestFirst) {
    const std::u16string install = m_temp.Wide("") + u"/";
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, install);
    // Deeper than one level: every parent must exist before its child is made.
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, install + u"a\\b\\c\\SaveData\\");
    EXPECT_TRUE(EnsureSaveFolder());
    EXPECT_TRUE(fs::is_directory(m_temp.Path() / "a" / "b" / "c" / "SaveData"));
    EXPECT_TRUE(m_log.Contains(u"セーブフォルダを作成。\n"));
    EXPECT_TRUE(m_log.Contains(u"セーブフォルダ作成完了。\n"));
    EXPECT_TRUE(m_ui.messageBoxes.empty());

    // Without clearing, the lines of the first call would still be there. The second call finds
    // the folder and must succeed without making it again.
    m_log.Clear();
    EXPECT_TRUE(EnsureSaveFolder());
    EXPECT_TRUE(m_log.Contains(u"セーブフォルダは存在。\n"));
}

TEST_F(AppFoldersTest, AFileInThePlaceOfAFolderStopsTheStartUpWithItsMessage) {
    const std::u16string install = m_temp.Wide("") + u"/";
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, install);
    // The temporary stream closes at the end of the statement and leaves a plain file where the
    // folder should go.
    std::ofstream(m_temp.Native("SaveData")) << "x";
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, install + u"SaveData\\");
    EXPECT_FALSE(EnsureSaveFolder());
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_TRUE(Has(ShownText(), u"セーブフォルダと同名のファイルが既に存在しています。"));
    // The reported path has lost its trailing backslash, since it names the file that is in the
    // way.
    EXPECT_TRUE(Has(ShownText(), u"path=\"" + install + u"SaveData\""));
    EXPECT_EQ(m_ui.messageBoxes.back().owner, nullptr);
    EXPECT_EQ(m_ui.messageBoxes.back().caption, u"Kanuwel Overture");

    // A file further up the chain: the folder tree's own message.
    std::ofstream(m_temp.Native("blocker")) << "x";
    m_ui.messageBoxes.clear();
    const std::u16string deep = install + u"blocker/x/y";
    EXPECT_FALSE(CreateFolderTree(deep.c_str()));
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_TRUE(Has(ShownText(), u"フォルダと同名のファイルが既に存在しています。"));
    // The closing quote right after "blocker" shows that the message names the part of the path
    // that is blocked, not the whole path asked for.
    EXPECT_TRUE(Has(ShownText(), u"blocker\""));

    EXPECT_FALSE(CreateFolderTree(u""));
    EXPECT_FALSE(CreateFolderTree(nullptr));

    // No installation folder at all.
    m_ui.messageBoxes.clear();
    // A missing installation folder is refused, not created. g_SaveFolder still names the place
    // taken by the file, yet the message is about the missing folder.
    mirabu::WStrCopy(g_InstallFolder, MAX_PATH, install + u"missing/");
    EXPECT_FALSE(EnsureSaveFolder());
    EXPECT_TRUE(Has(ShownText(), u" が存在していません。"));
}

// Notes each call by name, so a test can check both which steps ran and in what order. The load
// result is the test's to set; saving always fails, which shows that callers go on regardless.
class CFakeSettings : public ISettingsStartup {
public:
    HRESULT LoadSystemSettings() override {
        calls.push_back("load");
        return loadResult;
    }
    void ResetSystemSettings() override { calls.push_back("reset"); }
    void RunSettingsDialog() override { calls.push_back("dialog"); }
    HRESULT SaveSystemSettings() override {
        calls.push_back("save");
        return E_FAIL; // ignored
    }
    HRESULT loadResult = S_OK;
    std::vector<std::string> calls;
};

TEST_F(AppFoldersTest, CommandWordsAreMatchedExactly) {
    CFakeSettings settings;
    SetSettingsStartup(&settings);
    // Only the first word counts, in exact lower case. Leading blanks and surrounding quotes are
    // dropped, so "  boot extra" is a boot run, while "x boot" and "bootx" are ignored and the
    // program starts as usual.
    const struct {
        const char16_t* line;
        bool goesOn;
        bool boot;
        bool settingsRun;
    } cases[] = {
        {nullptr, true, false, false},        {u"", true, false, false},
        {u"setting", false, false, true},     {u"Setting", true, false, false},
        {u"settings", true, false, false},    {u"boot", true, true, false},
        {u"bootx", true, false, false},       {u"BOOT", true, false, false},
        {u"  boot extra", true, true, false}, {u"\"setting\"", false, false, true},
        {u"x boot", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line ? mirabu::Utf16ToUtf8(c.line) : "(null)");
        settings.calls.clear();
        // Starts as the opposite of the expected value, so the check passes only if
        // ReadCommandLine writes the flag in every case, a null line included.
        bool boot = !c.boot;
        EXPECT_EQ(ReadCommandLine(reinterpret_cast<const WCHAR*>(c.line), &boot), c.goesOn);
        EXPECT_EQ(boot, c.boot);
        EXPECT_EQ(!settings.calls.empty(), c.settingsRun);
    }
    EXPECT_TRUE(m_log.Contains(u"command line option : setting"));
    EXPECT_TRUE(m_log.Contains(u"command line option : boot"));
    // The fake is local to this test, so the global pointer to it must be taken back before it
    // goes out of scope.
    SetSettingsStartup(nullptr);
}

TEST_F(AppFoldersTest, TheSettingRunCreatesMissingSettingsAfterTellingThePlayer) {
    mirabu::ResetWindowSystem();
    CFakeSettings settings;
    SetSettingsStartup(&settings);
    settings.loadResult = E_FAIL;
    // Starts from a position that can't be the centred result, so the values checked below must
    // have been worked out by the run.
    g_SystemInf.SetWindowPos(-1, -1);
    EXPECT_TRUE(RunSettingsOnly());
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"load", "reset", "dialog", "save"}));
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ShownText(), u"システム設定が見つかりませんでした。\n新規に作成します。");
    // Centred by the right and bottom edges of the default work area 0,0-1280,760.
    const int width = 800 + 2 * GetSystemMetrics(SM_CXDLGFRAME);
    const int height = 600 + 2 * GetSystemMetrics(SM_CYDLGFRAME) + GetSystemMetrics(SM_CYCAPTION);
    EXPECT_EQ(g_SystemInf.GetWindowX(), (1280 - width) >> 1);
    EXPECT_EQ(g_SystemInf.GetWindowY(), (760 - height) >> 1);

    settings.calls.clear();
    settings.loadResult = S_OK;
    EXPECT_TRUE(RunSettingsOnly());
    // When the load succeeds there is no reset, so existing settings are not overwritten with
    // defaults.
    EXPECT_EQ(settings.calls, (std::vector<std::string>{"load", "dialog", "save"}));
    SetSettingsStartup(nullptr);
}

TEST_F(AppFoldersTest, OneInstanceHoldsTheLockAndASecondBringsItsWindowBack) {
    mirabu::ResetWindowSystem();
    const std::u16string folder = m_temp.Wide("");
    const WCHAR* name = u"Quon|MirabuOverture|{4B1E7C20-9A3D-4f62-B8C5-17E0D9A6F3B4}";
    ASSERT_TRUE(CheckSingleInstance(name, u"SingleInstanceTest", nullptr, folder.c_str()));
    // The lock file is named after the instance, with each '|' turned into '_'.
    EXPECT_TRUE(fs::exists(m_temp.Path() /
                           "Quon_MirabuOverture_{4B1E7C20-9A3D-4f62-B8C5-17E0D9A6F3B4}.lock"));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"SingleInstanceTest";
    RegisterClassExW(&wc);
    HWND first = CreateWindowExW(0, u"SingleInstanceTest", u"first", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                 100, nullptr, nullptr, nullptr, nullptr);
    // The window starts minimized, so the second call has to both restore it and bring it to the
    // front.
    ShowWindow(first, SW_SHOWMINIMIZED);
    ASSERT_TRUE(IsIconic(first));

    // The lock is already held by this same process, and that counts as another instance too.
    EXPECT_FALSE(CheckSingleInstance(name, u"SingleInstanceTest", nullptr, folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS); // the one answer that means "another runs"
    EXPECT_FALSE(IsIconic(first));
    EXPECT_EQ(GetForegroundWindow(), first);

    ReleaseSingleInstance();
    // The name is free again once released, so a later start can take the lock.
    EXPECT_TRUE(CheckSingleInstance(name, u"SingleInstanceTest", nullptr, folder.c_str()));
    ReleaseSingleInstance();

    // A lock that cannot be made (a read-only folder) is no other instance: the caller is told
    // why, and no window is brought forward.
    ShowWindow(first, SW_SHOWMINIMIZED);
    // Simulates the failed open. Both this and a running instance return false, so the caller must
    // tell them apart by GetLastError, here ERROR_ACCESS_DENIED instead of ERROR_ALREADY_EXISTS.
    mirabu::FileFaults::FailOpen(u"Quon_MirabuOverture_{4B1E7C20-9A3D-4f62-B8C5-17E0D9A6F3B4}.lock",
                                 ERROR_ACCESS_DENIED);
    EXPECT_FALSE(CheckSingleInstance(name, u"SingleInstanceTest", nullptr, folder.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsIconic(first));
    // The fault is global and would otherwise go on failing opens of that file.
    mirabu::FileFaults::Reset();
    mirabu::ResetWindowSystem();
}

// A folder path too long for the tree's buffer is refused whole: cut, it would name another
// folder.
TEST_F(AppFoldersTest, AFolderTreeTooLongIsRefusedNotCut) {
    std::u16string deep = m_temp.Wide("");
    // Each part is only ten characters long, so it is the length of the whole path that gets it
    // refused, not any single name.
    while (deep.size() < MAX_PATH + 10) {
        deep += u"/abcdefghij";
    }
    EXPECT_FALSE(CreateFolderTree(deep.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
    // Not even the upper folders, whose paths would have fitted, may have been created before the
    // refusal.
    EXPECT_TRUE(fs::is_empty(m_temp.Path()));
}

} // namespace
