// The slot files as the screens use them, the play state of the running game, and the bands of
// auto and quick save slots ordered by the save times the slot writer stamps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/MainWindow.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/tasksystem/TaskControler.h"
#include "platform/base/Clock.h"
#include "platform/dialog/WinDialog.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tools/savetool/SaveTool.h"

namespace {

using namespace savetest;

// The private data's members as the game's private data exposes them.
class CFakePrivateData : public ILocalSavePrivateData {
public:
    // The member table points into this object, so it has to stay where it was built. Registration
    // refuses a table without a text history, which is why even that entry gets an address.
    CFakePrivateData() {
        scenes.Init();
        memberTable.sceneParams = &scenes;
        memberTable.textInfo = &textInfo;
        memberTable.localVariables = &variables;
        memberTable.textHistory = reinterpret_cast<CTextRecord*>(&textHistory);
    }
    CLocalSceneParamList scenes;
    CAdvTextInfoPack textInfo;
    CScenarioVariable variables;
    // Its address is passed off as a CTextRecord pointer, so nothing may read through it; a test
    // may compare it with null.
    int textHistory = 0; // only its presence matters here
};

// The main window's answer to a message-box request from another thread: the error report's box.
LRESULT MessageBoxWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_APP_MESSAGE_BOX) {
        // lParam carries the address of the sender's request, so the request has to live until the
        // box is answered. The button chosen goes back as the message's result.
        const auto* request = reinterpret_cast<const SMessageBoxRequest*>(lParam);
        return GetErrorReportUi().ShowMessageBox(hwnd, request->text, request->caption,
                                                 request->type);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateMessageBoxWindow() {
    // A window class name can be registered once per process, while each test makes a window of
    // its own; the flag keeps later calls from registering it again.
    static bool registered = false;
    if (!registered) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &MessageBoxWindowProc;
        wc.lpszClassName = u"SlotFilesTest";
        RegisterClassExW(&wc);
        registered = true;
    }
    return CreateWindowExW(0, u"SlotFilesTest", u"main", 0, 0, 0, 100, 100, nullptr, nullptr,
                           nullptr, nullptr);
}

// The date is the same for every call, so two save times differ by hour and minute alone and their
// order can be read off the arguments.
SYSTEMTIME At(WORD hour, WORD minute = 0) {
    SYSTEMTIME st{};
    st.wYear = 2026;
    st.wMonth = 12;
    st.wDay = 14;
    st.wHour = hour;
    st.wMinute = minute;
    return st;
}

class SlotFilesTest : public CSaveFixture {
protected:
    void SetUp() override {
        // The base comes first: it sets the save folder and registers localData, whose private
        // data is filled in below.
        CSaveFixture::SetUp();
        m_device.Create();
        localData.set.privateData = &m_private;
        m_previousUi = SetErrorReportUi(&m_ui);
        m_window = CreateMessageBoxWindow();
        m_previousMain = g_hMainWnd;
        g_hMainWnd = m_window;
        // -1 stands for no last saved slot. The value lives in a global, so what an earlier test
        // saved has to be wiped.
        g_SystemInf.SetLastSaveSlot(-1);
    }
    void TearDown() override {
        // The global handle is put back before the window is destroyed, so it does not name a dead
        // window in between.
        g_hMainWnd = m_previousMain;
        DestroyWindow(m_window);
        SetErrorReportUi(m_previousUi);
        // Both bands are globals and would otherwise carry their slot lists into the next test.
        g_AutoSaveSlots.Clear();
        g_QuickSaveSlots.Clear();
        // The thumbnail surfaces were made with the graphics device, so they are given back before
        // the device is released further down.
        g_ThumbnailCapture.Release();
        g_DefaultThumbnail.Release();
        // Tests aim this at a controller on their own stack, which is gone once the test body
        // ends.
        g_pTaskController = nullptr;
        g_ScenarioVariables = nullptr;
        g_ScenarioTextInfo = nullptr;
        m_device.Release();
        CSaveFixture::TearDown();
    }

    // A slot written by the slot writer at the given local time.
    void SaveAt(DWORD slot, WORD hour, WORD minute = 0) {
        // The writer stamps the time of the virtual clock, so setting it first decides where the
        // slot will stand in its band.
        m_clock.SetLocalTime(At(hour, minute));
        ASSERT_EQ(SaveLocalSaveSlot(slot, nullptr), S_OK) << slot;
    }
    // The slot numbers of the used entries in the band's own order, with index 0 the newest.
    static std::vector<DWORD> Used(CLocalSaveDeque& band) {
        std::vector<DWORD> slots;
        for (DWORD i = 0; i < band.GetUsedCount(); ++i) {
            slots.push_back(band.GetUsed(i)->slot);
        }
        return slots;
    }
    static std::vector<DWORD> Free(const CLocalSaveDeque& band) {
        std::vector<DWORD> slots;
        for (DWORD i = 0; i < band.GetFreeCount(); ++i) {
            slots.push_back(band.GetFree(i)->slot);
        }
        return slots;
    }

    // Declared ahead of m_scopedClock, which refers to it: members are built in this order and
    // destroyed in reverse, so the clock outlives its installation.
    mirabu::VirtualClock m_clock{60000, At(9)};
    mirabu::ScopedClock m_scopedClock{m_clock};
    CSaveDevice m_device;
    CFakePrivateData m_private;
    CRecordingErrorReportUi m_ui;
    IErrorReportUi* m_previousUi = nullptr;
    HWND m_window = nullptr;
    HWND m_previousMain = nullptr;
    testsupport::CCapturedLog m_log;
};

TEST_F(SlotFilesTest, SlotNamesAndWhatLiesThere) {
    WCHAR path[MAX_PATH];
    struct SName {
        DWORD slot;
        const char* name;
    };
    // The slot number is padded to at least three digits and is not cut when it has more.
    for (const SName& n : {SName{7, "MirabuOverture007.bin"}, SName{1000, "MirabuOverture1000.bin"},
                           SName{122, "MirabuOverture122.bin"}}) {
        ASSERT_TRUE(MakeLocalSaveFileName(path, n.slot));
        EXPECT_EQ(std::u16string(path), std::u16string(g_SaveFolder) + mirabu::Utf8ToUtf16(n.name));
    }
    EXPECT_FALSE(MakeLocalSaveFileName(nullptr, 7));

    // Slot 7 stays absent, 8 becomes a directory and 9 a file. These are the three states the two
    // queries have to tell apart.
    std::filesystem::create_directory(Native(8));
    Put(9, "a file");
    struct SThere {
        DWORD slot;
        bool isFile;
        bool exists;
    };
    for (const SThere& t :
         {SThere{7, false, false}, SThere{8, false, true}, SThere{9, true, true}}) {
        EXPECT_EQ(LocalSaveSlotIsFile(t.slot), t.isFile) << t.slot;
        // LocalSaveSlotExists answers with the file attributes, not a yes or no, so a directory
        // counts as existing and absence is INVALID_FILE_ATTRIBUTES.
        EXPECT_EQ(LocalSaveSlotExists(t.slot) != INVALID_FILE_ATTRIBUTES, t.exists) << t.slot;
    }
    EXPECT_NE(LocalSaveSlotExists(8) & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(VerifyLocalSaveSlot(9), HR_RECORD_CHECK); // no digest
    CRWFile file;
    EXPECT_EQ(OpenLocalSaveFileForRead(nullptr, 9), E_INVALIDARG);
    EXPECT_EQ(OpenLocalSaveFileForRead(&file, 9), S_OK);
    file.Close();
    EXPECT_TRUE(FAILED(OpenLocalSaveFileForRead(&file, 7)));

    // A save folder that leaves no room for the name is refused, never cut.
    const std::u16string folder = g_SaveFolder;
    // The folder takes 241 characters with its slash and the name 21 more. That makes 262, over
    // the 260 of MAX_PATH even before the terminator.
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, std::u16string(240, u'd') + u"/");
    EXPECT_FALSE(MakeLocalSaveFileName(path, 7));
    EXPECT_TRUE(m_log.Contains(u"error"));
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, folder);
}

TEST_F(SlotFilesTest, DeletingTheLastSavedSlotForgetsIt) {
    for (DWORD slot : {5u, 6u}) {
        Put(slot, "slot");
    }
    g_SystemInf.SetLastSaveSlot(4); // slot 5, kept less one
    // Slot 6 would be kept as 5, which differs from the stored 4, so deleting it leaves the value
    // alone. Deleting slot 5 matches and resets it to -1.
    EXPECT_TRUE(DeleteLocalSaveSlot(6));
    EXPECT_EQ(g_SystemInf.GetLastSaveSlot(), 4);
    EXPECT_TRUE(DeleteLocalSaveSlot(5));
    EXPECT_EQ(g_SystemInf.GetLastSaveSlot(), -1);
    EXPECT_FALSE(Exists(5));
    EXPECT_FALSE(DeleteLocalSaveSlot(5)); // nothing left to delete
    EXPECT_FALSE(DeleteLocalSaveSlot(0));
}

TEST_F(SlotFilesTest, GuardedSavesAndRestoresRefuseSlotZeroAndMissingData) {
    EXPECT_EQ(SaveLocalSaveSlot(0, nullptr), E_INVALIDARG);
    EXPECT_EQ(RestoreLocalSaveSlot(0), E_INVALIDARG);
    // The refusal comes before the game is asked to write its private data, so not even file 122
    // is touched.
    EXPECT_TRUE(game.writes.empty());
    EXPECT_FALSE(Exists(0));
    EXPECT_TRUE(m_log.Contains(u"ローカルセーブはインデックスゼロに出力できません。"));

    g_pLocalSaveData = nullptr;
    EXPECT_EQ(SaveLocalSaveSlot(3, nullptr), HR_MISSING_OBJECT);
    EXPECT_EQ(RestoreLocalSaveSlot(3), HR_MISSING_OBJECT);
    EXPECT_FALSE(Exists(3));
    g_pLocalSaveData = &localData;

    SaveAt(3, 10);
    ASSERT_EQ(RestoreLocalSaveSlot(3), S_OK);
    // The game is told to load 122, its private file, and not the slot number 3. The single entry
    // also shows that the refused restores above did not get as far as the game.
    EXPECT_EQ(game.loads, (std::vector<DWORD>{122}));
}

TEST_F(SlotFilesTest, PlayTimeStopsAtItsCapAndTheScenarioValueAtThree) {
    struct SPlay {
        UINT64 start;
        DWORD add;
        UINT64 expected;
    };
    // The cap is one millisecond short of 10000 hours (36,000,000,000 ms). The second row would
    // reach 35,999,999,000 + 5000 = 36,000,004,000 and is held at the cap, the third is already
    // there, and the last lands on it exactly.
    const SPlay plays[] = {
        {0, 16, 16},
        {35999999000ull, 5000, 35999999999ull},
        {35999999999ull, 1, 35999999999ull},
        {35999999998ull, 1, 35999999999ull},
    };
    for (const SPlay& p : plays) {
        g_SessionHeader.playTimeMs = p.start;
        AddPlayTime(p.add);
        EXPECT_EQ(g_SessionHeader.playTimeMs, p.expected) << p.start;
    }
    // 3 is the largest value kept: 4 and 9 are stored as 3 and not refused.
    for (const auto& [set, stored] : {std::pair{0u, 0u}, {3u, 3u}, {4u, 3u}, {9u, 3u}}) {
        SetSessionValue(set);
        EXPECT_EQ(GetSessionValue(), stored) << set;
    }
}

TEST_F(SlotFilesTest, RegisteringKeepsTheMembersAndANewGameResetsThem) {
    // SetUp sets this global directly. It is cleared here so that the checks below see what the
    // registration itself does.
    g_pLocalSaveData = nullptr;
    EXPECT_EQ(RegisterLocalSaveData(nullptr), E_INVALIDARG);
    // One missing entry in the member table is enough for a refusal, and the global then stays
    // null, so no half-registered data is left behind.
    m_private.memberTable.textHistory = nullptr;
    EXPECT_EQ(RegisterLocalSaveData(&localData), E_INVALIDARG);
    EXPECT_EQ(g_pLocalSaveData, nullptr);
    m_private.memberTable.textHistory = reinterpret_cast<CTextRecord*>(&m_private.textHistory);
    ASSERT_EQ(RegisterLocalSaveData(&localData), S_OK);
    EXPECT_EQ(g_pLocalSaveData, &localData);
    EXPECT_EQ(g_ScenarioVariables, &m_private.variables);
    EXPECT_EQ(g_ScenarioTextInfo, m_private.memberTable.textInfo);

    // Every value that the reset is checked for gets a content of its own first; otherwise the
    // checks after ResetSession would pass on defaults.
    g_SessionHeader.playTimeMs = 123456;
    SetSessionValue(2);
    mirabu::WStrCopy(g_SessionHeader.comment, SLOT_COMMENT_CHARS, u"comment");
    m_private.textInfo.SetSpeakerName(u"someone");
    m_private.textInfo.AddVoice(5);
    ResetSession();
    EXPECT_EQ(g_SessionHeader.playTimeMs, 0u);
    EXPECT_EQ(GetSessionValue(), 0u);
    EXPECT_EQ(g_SessionHeader.comment[0], 0);
    // The speaker name goes back to a fixed default and not to an empty string.
    EXPECT_EQ(std::u16string(m_private.textInfo.m_SpeakerName), u"Normal");
    EXPECT_EQ(m_private.textInfo.m_VoiceCount, 0u);

    ReleaseLocalSaveData();
    EXPECT_EQ(g_pLocalSaveData, nullptr);
    EXPECT_EQ(g_ScenarioVariables, nullptr);
    EXPECT_EQ(g_ScenarioTextInfo, nullptr);
    ResetSession(); // nothing registered: the header only
}

TEST_F(SlotFilesTest, TheMenuSaveTakesTitlesOfUpTo71Characters) {
    CTaskController controller;
    g_pTaskController = &controller;
    ASSERT_EQ(g_ThumbnailCapture.Create(&g_Graphics, 800, 600, 0), S_OK);

    // One character over the limit. The title is refused as a whole before anything is written,
    // not shortened to fit.
    const std::u16string title72(72, u'M');
    EXPECT_EQ(SaveFromMenu(title72.c_str(), u"note", 4), E_INVALIDARG);
    EXPECT_TRUE(game.writes.empty());
    EXPECT_FALSE(Exists(4));
    EXPECT_EQ(SaveFromMenu(nullptr, nullptr, 0), E_INVALIDARG);

    const std::u16string title71(71, u'M');
    // 70 characters are accepted although fewer are kept: the session header ends up with the
    // first 64.
    const std::u16string comment = std::u16string(70, u'c');
    ASSERT_EQ(SaveFromMenu(title71.c_str(), comment.c_str(), 4), S_OK);
    EXPECT_TRUE(Exists(4));
    EXPECT_TRUE(Exists(0)); // the global save after it
    WCHAR title[kSaveTitleChars];
    ASSERT_EQ(m_private.scenes.GetSaveTitle(title), S_OK);
    // The accepted title has 71 characters, but the scene list hands back its first 36. The limit
    // for accepting a title and the length that is stored are different things.
    EXPECT_EQ(std::u16string(title), std::u16string(36, u'M'));
    EXPECT_EQ(std::u16string(g_SessionHeader.comment), std::u16string(64, u'c'));
    UpdateSessionTitle();
    EXPECT_EQ(std::u16string(g_SessionHeader.sceneTitle), std::u16string(36, u'M'));
    EXPECT_EQ(SFakeCodec::written.back(), &g_DefaultThumbnail);
    EXPECT_TRUE(m_ui.messageBoxes.empty());

    // Without the task controller or the scene list nothing is written.
    g_pTaskController = nullptr;
    EXPECT_EQ(SaveFromMenu(nullptr, nullptr, 5), HR_MISSING_OBJECT);
    g_pTaskController = &controller;
    // Missing private data is answered with E_INVALIDARG and a missing controller with
    // HR_MISSING_OBJECT, so the two results tell the causes apart.
    localData.set.privateData = nullptr;
    EXPECT_EQ(SaveFromMenu(nullptr, nullptr, 5), E_INVALIDARG);
    EXPECT_FALSE(Exists(5));
}

TEST_F(SlotFilesTest, AFailedWriteIsShownWithItsReason) {
    CTaskController controller;
    g_pTaskController = &controller;
    ASSERT_EQ(g_ThumbnailCapture.Create(&g_Graphics, 800, 600, 0), S_OK);
    // The fault is set on the .tmp name because a slot is first written to a temporary file. That
    // is why a failed write leaves no slot file behind.
    mirabu::FileFaults::FailWrite(u"MirabuOverture004.bin.tmp", ERROR_DISK_FULL);
    // A write failure that was shown to the user comes back as S_FALSE. FAILED() does not catch
    // that value, so a caller has to compare with S_OK to know that the slot was saved.
    EXPECT_EQ(SaveFromMenu(u"title", nullptr, 4), S_FALSE);
    EXPECT_FALSE(Exists(4));
    ASSERT_EQ(m_ui.messageBoxes.size(), 1u);
    EXPECT_EQ(m_ui.messageBoxes[0].text,
              u"セーブファイルの書き込みに失敗しました。\n保存先ディスクの容量が足りません。\n");
    EXPECT_EQ(m_ui.messageBoxes[0].type & MB_ICONERROR, MB_ICONERROR);

    struct SReason {
        HRESULT hr;
        const char16_t* line;
    };
    // The last row has no text for its result: the message then goes straight from the first
    // sentence to the file line.
    const SReason reasons[] = {
        {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), u"保存先ファイルのアクセス権がありません。\n"},
        {HR_SHARING_VIOLATION,
         u"ファイルが他のアプリケーションによって使用されている為に書き込めません。\n"},
        {MakeHr(0x80071779u), u"保存先ファイルは読み取り専用です。\n"},
        {E_FAIL, u""},
    };
    for (const SReason& r : reasons) {
        // The second argument is the slot less one, as in the last saved slot, so 11 is reported
        // as file=12.
        ShowSaveWriteError(r.hr, 11);
        EXPECT_EQ(m_ui.messageBoxes.back().text, u"セーブファイルの書き込みに失敗しました。\n" +
                                                     std::u16string(r.line) + u"file=12\n");
    }
}

// After the slot is written, the settings file and the global save follow; a failure of either
// is shown with its reason, and the slot save itself stands.
TEST_F(SlotFilesTest, AMenuSaveShowsAFailedSettingsOrGlobalWrite) {
    CTaskController controller;
    g_pTaskController = &controller;
    ASSERT_EQ(g_ThumbnailCapture.Create(&g_Graphics, 800, 600, 0), S_OK);
    mirabu::FileFaults::FailOpen(u"MirabuOvertureSys.bin.tmp", ERROR_ACCESS_DENIED);
    mirabu::FileFaults::FailWrite(u"MirabuOverture000.bin.tmp", ERROR_DISK_FULL);
    EXPECT_EQ(SaveFromMenu(u"title", nullptr, 4), S_OK);
    EXPECT_TRUE(Exists(4));
    // Two boxes, settings first and global save second: the failed settings write did not keep the
    // global save from being tried.
    ASSERT_EQ(m_ui.messageBoxes.size(), 2u);
    EXPECT_EQ(m_ui.messageBoxes[0].text,
              u"システム設定ファイルに書き込めませんでした。\n"
              u"保存先ファイルのアクセス権がありません。\ncode=0x80070005\n");
    // The code is the Win32 error as an HRESULT: disk full is 112, or 0x70, which gives
    // 0x80070070.
    EXPECT_EQ(m_ui.messageBoxes[1].text,
              u"グローバルセーブファイルに書き込めませんでした。\n"
              u"保存先ディスクの容量が足りません。\ncode=0x80070070\n");
    EXPECT_EQ(m_ui.messageBoxes[1].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_FALSE(AnyTemporary());
    // Both written: nothing to say.
    EXPECT_EQ(SaveFromMenu(u"title", nullptr, 4), S_OK);
    // The count is still two. Both faults were used up by the first save, so the second one runs
    // through without a reset in between.
    EXPECT_EQ(m_ui.messageBoxes.size(), 2u);
}

// A save that was made but whose listing cannot be read back is still the band's newest, so the
// next save goes to another slot and not over it.
TEST_F(SlotFilesTest, ASaveWhoseListingCannotBeReadBackIsTheNewest) {
    SaveAt(103, 10);
    ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
    m_clock.SetLocalTime(At(12));
    // Stays set for both saves below, so neither new listing can be read back from its file.
    SFakeCodec::readResult = E_OUTOFMEMORY; // the thumbnail of the listing does not decode
    DWORD slot = 0;
    EXPECT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
    EXPECT_EQ(slot, 101u);
    EXPECT_TRUE(Exists(101));
    EXPECT_EQ(Used(g_AutoSaveSlots), (std::vector<DWORD>{101, 103}));
    // Had 101 stayed in the free list, it would be the first free slot again and this save would
    // replace the one just made.
    ASSERT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
    EXPECT_EQ(slot, 102u);
    EXPECT_EQ(Used(g_AutoSaveSlots), (std::vector<DWORD>{102, 101, 103}));
}

TEST_F(SlotFilesTest, BandsListTheirSlotsNewestFirst) {
    SaveAt(103, 10);
    SaveAt(107, 11);
    ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
    EXPECT_EQ(Used(g_AutoSaveSlots), (std::vector<DWORD>{107, 103}));
    // Free slots are listed in ascending order and the first is taken next, so the following save
    // goes to 101 although newer saves lie at higher numbers.
    EXPECT_EQ(Free(g_AutoSaveSlots), (std::vector<DWORD>{101, 102, 104, 105, 106, 108, 109, 110}));
    m_clock.SetLocalTime(At(12));
    DWORD slot = 0;
    ASSERT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
    EXPECT_EQ(slot, 101u);
    EXPECT_EQ(Used(g_AutoSaveSlots), (std::vector<DWORD>{101, 107, 103}));
    // The info holds what was just written.
    SYSTEMTIME saved{};
    ASSERT_TRUE(FileTimeToSystemTime(&g_AutoSaveSlots.GetUsed(0)->header.saveTime, &saved));
    // FileTimeToSystemTime does no time zone conversion, so reading 12 back shows that the header
    // holds the local time as it was set.
    EXPECT_EQ(saved.wHour, 12);

    // An empty band has no newest slot.
    ASSERT_EQ(g_QuickSaveSlots.Initialize(10, 111), S_OK);
    EXPECT_EQ(g_QuickSaveSlots.GetUsed(0), nullptr);
    // 0 can mean none because slot 0 is refused for ordinary saves.
    EXPECT_EQ(GetLatestQuickSaveSlot(), 0u);
    EXPECT_EQ(Free(g_QuickSaveSlots).size(), 10u);

    CLocalSaveDeque band;
    // The band's last slot is first + count - 1. Starting at 9990 it would be 9999, which is
    // refused; starting at 9989 it is 9998, the highest accepted.
    EXPECT_EQ(band.Initialize(10, 9990), E_INVALIDARG);
    EXPECT_EQ(band.Initialize(10, 9989), S_OK);
}

TEST_F(SlotFilesTest, AFullBandOverwritesItsOldestAndDamagedSlotsCountFree) {
    // Ten saves fill 101..110 in order; the eleventh goes to 101.
    ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
    for (DWORD n = 0; n < 11; ++n) {
        m_clock.SetLocalTime(At(10, WORD(n)));
        DWORD slot = 0;
        ASSERT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
        // The saves lie one minute apart, so when the band is full after ten of them, 101 from
        // 10:00 is the oldest and the eleventh replaces it.
        EXPECT_EQ(slot, n < 10 ? 101 + n : 101u);
    }

    // Read again from the files: 102 and 106 share the oldest time, 105 is damaged.
    for (DWORD s = 101; s <= 110; ++s) {
        // Every slot gets a new time from 11:01 to 11:10, written past the band, which does not
        // know of it until it is initialized again.
        SaveAt(s, 11, WORD(s - 100));
    }
    SaveAt(102, 8);
    SaveAt(106, 8);
    // Flipping the last byte makes the check of slot 105 fail. Its file is still there, but the
    // band lists the slot as free and may overwrite it.
    ASSERT_TRUE(savetool::MutateFile(m_folder.Wide(SlotName(105)), savetool::EMutation::Flip,
                                     DWORD(Read(105).size() - 1)));
    ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
    // With equal times the lower slot is listed first, so 106 stands at the very end, the place
    // from which a full band takes its next slot.
    EXPECT_EQ(Used(g_AutoSaveSlots),
              (std::vector<DWORD>{110, 109, 108, 107, 104, 103, 101, 102, 106}));
    EXPECT_EQ(Free(g_AutoSaveSlots), (std::vector<DWORD>{105}));
    DWORD slot = 0;
    m_clock.SetLocalTime(At(12));
    // A free slot goes before any used one, so the damaged 105 is replaced before a good save is
    // given up.
    ASSERT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
    EXPECT_EQ(slot, 105u);
    ASSERT_EQ(g_AutoSaveSlots.WriteNext(&slot), S_OK);
    EXPECT_EQ(slot, 106u); // of the two oldest, the higher slot
    EXPECT_EQ(Used(g_AutoSaveSlots).front(), 106u);
}

TEST_F(SlotFilesTest, AFailedWriteLeavesTheBandAndEveryOtherSlot) {
    SaveAt(103, 10);
    ASSERT_EQ(g_AutoSaveSlots.Initialize(10, 101), S_OK);
    const std::string before = Read(103);
    // 101 is the first free slot of this band, so this is the file the next save will try to
    // write.
    mirabu::FileFaults::FailWrite(u"MirabuOverture101.bin.tmp", ERROR_DISK_FULL);
    DWORD slot = 0;
    EXPECT_EQ(g_AutoSaveSlots.WriteNext(&slot), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    // The slot that was tried is reported even though the write failed.
    EXPECT_EQ(slot, 101u);
    EXPECT_EQ(Used(g_AutoSaveSlots), (std::vector<DWORD>{103}));
    // The slot keeps its place at the front of the free list, so the next save tries it again.
    // Nine are free because 103 is the one in use.
    EXPECT_EQ(Free(g_AutoSaveSlots).front(), 101u);
    EXPECT_EQ(Free(g_AutoSaveSlots).size(), 9u);
    EXPECT_FALSE(Exists(101));
    EXPECT_EQ(Read(103), before);
    EXPECT_FALSE(AnyTemporary());

    // A band that was not initialized has no slots to choose from and answers with an error of its
    // own.
    CLocalSaveDeque idle;
    EXPECT_EQ(idle.WriteNext(&slot), HR_MISSING_OBJECT);
}

} // namespace
