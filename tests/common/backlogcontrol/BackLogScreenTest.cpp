// Scripted backlog sessions over a running scene: opening on short and long histories, the row
// buttons of grouped texts, wheel and page scrolling, closing, the fades, the voice helpers, and
// pictures of the open screen written as <build>/backlog/*.png.
#include "common/backlogcontrol/BackLog.h"
#include "common/backlogcontrol/BackLogWork.h"
#include <fstream>

#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "tests/common/backlogcontrol/HistoryTestSupport.h"
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tests/support/NullSoundFixture.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace dialogtest;
using transtest::EScene;
using transtest::Scene;
using transtest::WorkOf;

constexpr DWORD kPreviousPage = 0x400;
constexpr DWORD kNextPage = 0x800;
constexpr DWORD kBackLog = 0x8000;
// Golden pictures: per channel, and the share of pixels allowed beyond it (glyph edges may move by
// rounding).
constexpr int kTolerance = 4;
constexpr double kMaxOffShare = 0.005;

// The live sound manager on the null audio device under the given controller, with the demo's
// silence in the data folder and its voices in a voice folder of its own, while it lives: what a
// replayed text plays.
class CLiveVoices {
public:
    CLiveVoices(CTaskController* controller, const std::filesystem::path& dataFolder) {
        mirabu::WStrCopy(m_SavedVoiceFolder, MAX_PATH, g_VoiceFolder);
        mirabu::WStrCopy(g_VoiceFolder, MAX_PATH, m_Folder.Wide(""));
        m_SavedEnabled = g_SoundEnabled;
        g_SoundEnabled = true;
        EXPECT_TRUE(m_Device.IsOpen());
        const std::filesystem::path sound = std::filesystem::path(MIRABU_SOURCE_DIR) / "demo/sound";
        Write(dataFolder / "silent.bin", testsupport::BuildDemoStream(sound / "silent.txt"));
        Write(m_Folder.Path() / "v0000", testsupport::BuildDemoBank(sound / "voice" / "v0000"));
        EXPECT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        EXPECT_EQ(S_OK, g_SoundManager.Init(controller, true));
        EXPECT_TRUE(RegisterSoundKinds(&g_SoundManager));
        EXPECT_TRUE(RegisterSoundBanks(&g_SoundManager));
    }
    ~CLiveVoices() {
        g_SoundManager.Release();
        ShutdownSoundSystem();
        g_SoundEnabled = m_SavedEnabled;
        mirabu::WStrCopy(g_VoiceFolder, MAX_PATH, m_SavedVoiceFolder);
    }
    CLiveVoices(const CLiveVoices&) = delete;
    CLiveVoices& operator=(const CLiveVoices&) = delete;

private:
    static void Write(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        EXPECT_TRUE(out.good()) << path;
    }

    testsupport::CTempFolder m_Folder;
    testsupport::CNullSoundDevice m_Device;
    WCHAR m_SavedVoiceFolder[MAX_PATH] = {};
    bool m_SavedEnabled = false;
};

class BackLogTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        std::string kav;
        std::string error;
        ASSERT_TRUE(wndkit::BuildLogSet(&kav, &error)) << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "wnd" / "Log.kav").string()), kav));
        savedWheelLines = g_WheelScrollLines;
        g_WheelScrollLines = 3;
    }
    void TearDown() override {
        g_WheelNotches = 0;
        g_WheelScrollLines = savedWheelLines;
        DialogTest::TearDown();
        ReleaseBackLogResources();
    }

    // Opens the backlog and runs until its screen is ready for input.
    CTWork_Record* Open(BYTE option = 0) {
        BYTE copy = option;
        EXPECT_EQ(OpenBackLog(&inter, &copy), S_OK);
        for (int i = 0; i < 30; ++i) {
            Step({});
            if (CTWork_Record* work = Screen(); work != nullptr && work->m_State == 9) {
                return work;
            }
        }
        ADD_FAILURE() << "the backlog did not open";
        return nullptr;
    }
    CTWork_Record* Screen() {
        if (inter == nullptr) {
            return nullptr;
        }
        CTWork_RecordInter* work = WorkOf<CTWork_RecordInter>(inter);
        return work != nullptr && work->m_pChild != nullptr ? WorkOf<CTWork_Record>(work->m_pChild)
                                                            : nullptr;
    }
    // Runs until the interrupt task is gone; the frames it took.
    int RunUntilClosed() {
        for (int i = 1; i <= 40; ++i) {
            Step({});
            if (inter == nullptr) {
                return i;
            }
        }
        return -1;
    }
    void Wheel(INT32 notches) {
        g_WheelNotches = notches;
        Step({});
        g_WheelNotches = 0;
    }
    // A page key held past the repeat delay: the repeat set fires without a new press.
    void Repeat(DWORD action) {
        clock.Advance(16);
        g_FrameClock.frameEnd = timeGetTime();
        UpdateFrameClock(&g_FrameClock);
        g_Input.Update(false, false, 16, false, false);
        g_Input.MergeActions(action, 0, 0, 0, action, 0, 0, 0);
        ASSERT_TRUE(controller.Run());
        g_Input.EndFrame();
    }
    void AddLines(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(history.AddText({"line " + std::to_string(i)}), S_OK);
        }
    }
    // Writes the frame to <build>/backlog and compares it with its golden picture
    // (MIRABU_UPDATE_GOLDEN=1 replaces the golden one).
    void CheckGolden(const char* name) {
        const std::vector<std::uint32_t> frame = BackBuffer();
        const std::filesystem::path out = OutputFolder("backlog") / (std::string(name) + ".png");
        ASSERT_TRUE(WritePicture(out, frame));
        goldentest::ExpectGolden(
            frame, out, std::filesystem::path(MIRABU_SOURCE_DIR) / "tests/common/backlogcontrol",
            name, kTolerance, kMaxOffShare);
    }
    static INT32 UsableRows(const CTWork_Record* work) {
        INT32 n = 0;
        for (const SRecordRow& row : work->m_Rows) {
            n += row.item->IsLocked() ? 0 : 1;
        }
        return n;
    }

    backlogtest::CStandInRegistration history;
    CTaskInfo* inter = nullptr;
    UINT savedWheelLines = 1;
};

TEST_F(BackLogTest, EmptyHistoryOpensWithoutRowsAndCloses) {
    // A second open while the first is the pending interrupt root does nothing and answers S_OK.
    BYTE option = 0;
    ASSERT_EQ(OpenBackLog(&inter, &option), S_OK);
    CTaskInfo* second = nullptr;
    {
        testsupport::CExpectedErrors alreadyOpen;
        EXPECT_EQ(OpenBackLog(&second, nullptr), S_OK);
    }
    EXPECT_EQ(second, nullptr);
    for (int i = 0; i < 20 && (Screen() == nullptr || Screen()->m_State != 9); ++i) {
        Step({});
    }
    CTWork_Record* work = Screen();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_TopLine, 0u);
    EXPECT_EQ(UsableRows(work), 0);
    EXPECT_TRUE(work->m_pScrollBar->IsLocked());
    EXPECT_EQ(router.GetFocusItem(), nullptr);
    Step(Key(kCancel));
    EXPECT_EQ(work->m_Closing, 1);
    EXPECT_GT(RunUntilClosed(), 0);
}

TEST_F(BackLogTest, LongHistoryShowsTheNewestLines) {
    AddLines(10); // the separators make 19 lines
    ASSERT_EQ(history.history.AddSeparator(0), S_OK);
    ASSERT_EQ(history.history.GetLineCount(), 20u);
    CTWork_Record* work = Open();
    ASSERT_NE(work, nullptr);
    EXPECT_EQ(work->m_TopLine, 6u);
    EXPECT_FALSE(work->m_pScrollBar->IsLocked());
    // The newest text's button has the focus.
    ASSERT_NE(router.GetFocusItem(), nullptr);
    EXPECT_EQ(router.GetFocusItem(), work->GetLastUsableRow());
}

TEST_F(BackLogTest, RowsGroupTheLinesOfOneText) {
    const std::string bytes = backlogtest::Records({"first", "second", "third"});
    ASSERT_EQ(history.history.AddText(reinterpret_cast<const BYTE*>(bytes.data()), 3, 0, nullptr, 0,
                                      0, false, nullptr, 0, 0),
              S_OK);
    ASSERT_EQ(history.AddText({"next"}, {100001}), S_OK);
    ASSERT_EQ(history.history.GetLineCount(), 5u);
    CTWork_Record* work = Open();
    ASSERT_NE(work, nullptr);
    struct SButton {
        INT32 x, y, w, h;
        bool enabled;
    } expected[] = {{1, 55, 732, 112, true}, {1, 199, 732, 40, true}, {0, 0, 10, 10, false}};
    for (DWORD k = 0; k < 3; ++k) {
        const GsUIF::CItem* item = work->m_Rows[k].item;
        EXPECT_EQ(item->GetX(), expected[k].x) << k;
        EXPECT_EQ(item->GetY(), expected[k].y) << k;
        EXPECT_EQ(item->GetWidth(), expected[k].w) << k;
        EXPECT_EQ(item->GetHeight(), expected[k].h) << k;
        EXPECT_EQ(!item->IsLocked(), expected[k].enabled) << k;
    }
    EXPECT_EQ(work->m_Rows[0].firstLine, 0);
    EXPECT_EQ(work->m_Rows[1].firstLine, 4);
    EXPECT_EQ(work->m_Rows[2].firstLine, -1);
    // Bad rows are refused.
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(work->MoveUp(14), E_INVALIDARG);
        EXPECT_EQ(work->MoveDown(2), E_FAIL);
    }

    // A click on the voiced text replays its voices once nothing plays: its speaker's flag is set.
    CLiveVoices voices(&controller, folder);
    g_GlobalSaveRecord.characterFlags = 0;
    Step(MouseHeld(0, 300, 215));
    Step(MouseDown(kLeftClick, 300, 215));
    Step(MouseUp(kLeftClick, 300, 215));
    EXPECT_EQ(work->m_ReplayText, history.history.GetLine(4)->m_TextNumber);
    Step({});
    EXPECT_EQ(work->m_pPendingReplay, nullptr);
    EXPECT_TRUE(IsCharacterFlagSet(1));
    EXPECT_EQ(work->m_HighlightText, history.history.GetLine(4)->m_TextNumber);
}

TEST_F(BackLogTest, WheelAndPageKeysScroll) {
    AddLines(30); // 59 lines: the newest 14 start at 45
    g_SystemInf.SetWheelClosesBacklog(true);
    CTWork_Record* work = Open();
    ASSERT_NE(work, nullptr);
    ASSERT_EQ(work->m_TopLine, 45u);
    Wheel(1); // away from the user: 3 lines back
    EXPECT_EQ(work->m_TopLine, 42u);
    Wheel(-1); // toward the user scrolls back down first
    EXPECT_EQ(work->m_TopLine, 45u);
    EXPECT_EQ(work->m_Closing, 0);

    Step(Key(kPreviousPage));
    EXPECT_EQ(work->m_TopLine, 31u);
    Repeat(kPreviousPage);
    EXPECT_EQ(work->m_TopLine, 17u);
    Repeat(kNextPage);
    EXPECT_EQ(work->m_TopLine, 31u);
    // Wheel and page key in one frame: the wheel only.
    g_WheelNotches = 2;
    Step(Key(kPreviousPage));
    g_WheelNotches = 0;
    EXPECT_EQ(work->m_TopLine, 25u);
    Step(Key(kNextPage));
    Step(Key(kNextPage));
    Step(Key(kNextPage));
    EXPECT_EQ(work->m_TopLine, 45u); // held at the newest

    // At the newest position the turn toward the user closes.
    Wheel(-1);
    EXPECT_EQ(work->m_Closing, 1);
    EXPECT_GT(RunUntilClosed(), 0);
}

TEST_F(BackLogTest, WheelTowardTheUserOnlyScrollsWhenTheSettingIsOff) {
    AddLines(30);
    g_SystemInf.SetWheelClosesBacklog(false);
    CTWork_Record* work = Open();
    ASSERT_NE(work, nullptr);
    Wheel(-1);
    EXPECT_EQ(work->m_Closing, 0);
    EXPECT_EQ(work->m_TopLine, 45u);
    Step(Key(kBackLog));
    EXPECT_EQ(work->m_Closing, 1);
    EXPECT_GT(RunUntilClosed(), 0);
}

TEST_F(BackLogTest, FadesTakeOneFrameWithoutInterfaceAnimation) {
    for (bool animation : {true, false}) {
        g_SystemInf.SetInterfaceAnimation(animation);
        BYTE option = 0;
        ASSERT_EQ(OpenBackLog(&inter, &option), S_OK);
        for (int i = 0; i < 10 && (Screen() == nullptr || Screen()->m_State != 2); ++i) {
            Step({});
        }
        CTWork_Record* work = Screen();
        ASSERT_NE(work, nullptr);
        int fadeIn = 0;
        while (work->m_State == 2 && fadeIn < 40) {
            Step({});
            ++fadeIn;
        }
        EXPECT_EQ(fadeIn, animation ? 10 : 1) << animation;
        EXPECT_EQ(work->m_Fade, 256u);
        Idle(2);
        ASSERT_EQ(work->m_State, 9u);
        Step(MouseDown(kRightClick, 400, 300));
        Step({}); // close
        int fadeOut = 0;
        while (work->m_State == 6 && fadeOut < 40) {
            Step({});
            ++fadeOut;
        }
        EXPECT_EQ(fadeOut, animation ? 10 : 1) << animation;
        EXPECT_GT(RunUntilClosed(), 0);
    }
}

TEST_F(BackLogTest, SwitchedOffSpeakerPlaysNothingButGetsItsFlag) {
    g_SystemInf.SetCharacterVoiceEnabled(3, false);
    EXPECT_EQ(PlayCharacterVoice(300012), 1);
    EXPECT_TRUE(IsCharacterFlagSet(3));
    EXPECT_FALSE(IsAnyVoicePlaying());
}

TEST_F(BackLogTest, PicturesOfTheOpenBacklog) {
    Scene().scene = EScene::Bands;
    g_SystemInf.SetWindowOpacity(200);
    ASSERT_EQ(history.AddText({"\x82\xB1\x82\xEA\x82\xCD\x83\x65\x83\x58\x83\x67\x82\xC5\x82\xB7"
                               "\x81\x42"},
                              {100001, 200002}),
              S_OK);
    AddLines(8);
    CTWork_Record* work = Open();
    ASSERT_NE(work, nullptr);
    Idle(2);
    EXPECT_NE(BackBuffer(), ScenePicture(EScene::Bands));
    CheckGolden("backlog_open");
    Step(Key(kPreviousPage));
    EXPECT_EQ(work->m_TopLine, 0u);
    CheckGolden("backlog_top");
    Step(Key(kCancel));
    EXPECT_GT(RunUntilClosed(), 0);
    Step({});
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
}

} // namespace
