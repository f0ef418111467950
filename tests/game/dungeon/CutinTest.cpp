// The dungeon's overlays, each a task of its own under a parent that paints the screen one colour
// first: the cut-in before and after a battle, the create-kit presentation and the talk
// balloons. The pictures come from wndkit, the presentation's sounds are tones.
#include "game/dungeon/DungeonTalk.h"
#include "game/dungeon/createkit/CreateKit.h"
#include "game/dungeon/opencombat/OpenCombat.h"
#include "tests/game/FlowScreenTestSupport.h"
#include "tests/game/training/SideScreenTestSupport.h"
#include "tests/support/StrictRun.h"
#include "lib/app/DebugHierarchy.h"
#include "tools/tablec/TableCompiler.h"

namespace {

// Colour the backdrop is painted with, read anew on each draw. SetUp puts it back to white, so a
// test that changes it does not affect the next.
DWORD g_Backdrop = 0xFFFFFF;

// Paints the full 800 x 600 screen in a scene of its own, after resetting render states and
// viewport so that earlier drawing cannot tint or clip it. Pixels an overlay leaves alone then
// have a known colour.
CTaskResult BackdropProc(CTaskInfo*) {
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        CSZTexture::FillRect(0, 0, 800, 600, 255, 1.0f, 1.0f, 0.0f, g_Backdrop, 0);
        g_Graphics.EndScene();
    }
    return CTaskResult::Continue;
}

// Writes the overlays' pictures and sounds into the test's data folder and adds the painting
// parent task that the tests start their overlays under.
class CDungeonCutinTest : public flowtest::FlowScreenTest {
protected:
    void SetUp() override {
        flowtest::FlowScreenTest::SetUp();
        const std::filesystem::path data = m_Folder.Path() / "Data";
        std::filesystem::create_directories(data / "gd");
        std::filesystem::create_directories(data / "DG");
        std::string error;
        for (const auto& [name, folder] :
             {std::pair{"OpenCombat.kav", "gd"}, std::pair{"CreateKit.kav", "DG"},
              std::pair{"DungeonTalk.kav", "DG"}}) {
            std::string kav;
            ASSERT_TRUE(wndkit::BuildDungeonKav(name, &kav, &error)) << error;
            ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
                mirabu::Utf8ToUtf16((data / folder / name).string()), kav));
        }
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((data / "DG" / "CreateKitSE0000.bin").string()),
            sidetest::ToneBank(3)));
        g_Backdrop = 0xFFFFFF;
        // The parent has an idle move procedure and only draws, so movement seen in a test comes
        // from the overlay.
        parent = CreateTask(SRCLOC, &m_ParentSlot, u"Backdrop");
        parent->SetMoveProc(IdleTaskProc, nullptr);
        parent->SetDrawProc(BackdropProc, nullptr);
        parent->SetWorkReleaseProc(IdleTaskProc); // no work to release
        parent->DrPrio() = 0;
        ASSERT_TRUE(AddTask(nullptr, parent, 0));
        ShowTask(parent);
    }

    // Reads the back buffer row by row, 800 pixels a row: (10, 100) is element 100 * 800 + 10 =
    // 80010. The result is 0xRRGGBB, and x and y must lie on the screen.
    static std::uint32_t Pixel(INT32 x, INT32 y) { return gfxtest::BackBufferRgb()[y * 800 + x]; }
    // Saves the current frame for looking at; no test compares the file. Alpha is forced to 255 so
    // the picture comes out opaque.
    static void WritePicture(const std::string& name) {
        std::vector<std::uint32_t> frame = gfxtest::BackBufferRgb();
        for (std::uint32_t& px : frame) {
            px |= 0xFF000000u;
        }
        const std::filesystem::path folder =
            std::filesystem::path(MIRABU_BUILD_DIR) / "dungeon-pictures";
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(
            mirabu::WritePng((folder / (name + ".png")).string(), frame.data(), 800, 600, 800 * 4));
    }
    template <typename Work> Work* WorkOf(CTaskInfo* task) {
        Work* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(task, &work));
        return work;
    }
    // Takes the slot by reference because stopping the task has to clear the caller's own
    // variable. A frame is run before the slot is checked.
    void End(CTaskInfo*& task) {
        StopTaskAndClearSlot(task);
        Frame();
        EXPECT_EQ(nullptr, task);
    }

    CTaskInfo* parent = nullptr;
    CTaskInfo* m_ParentSlot = nullptr;
};

// The cut-in advances by kStep per frame and not by elapsed time, so 16 ms and 33 ms frames must
// both give 41 frames. The loop stops at 100, so an overlay that does not finish fails the count
// instead of hanging.
TEST_F(CDungeonCutinTest, TheCutinLastsFortyOneFramesAtAnyFrameTime) {
    for (const DWORD ms : {16u, 33u}) {
        SCOPED_TRACE(ms);
        CTaskInfo* task = nullptr;
        ASSERT_EQ(S_OK, StartOpenCombat(parent, &task, true));
        ASSERT_NE(nullptr, task);
        EXPECT_TRUE(IsOpenCombatActive(task));
        // The frame it joins the tree in it does not move yet.
        ASSERT_TRUE(Frame(ms));
        EXPECT_EQ(0, WorkOf<CWork_OpenCombat>(task)->m_Position);
        int frames = 0;
        while (IsOpenCombatActive(task) && frames < 100) {
            ASSERT_TRUE(Frame(ms));
            ++frames;
        }
        EXPECT_EQ(41, frames);
        // The work can still be read although the cut-in is no longer active: the task keeps its
        // slot until End stops it.
        EXPECT_EQ(41 * CWork_OpenCombat::kStep, WorkOf<CWork_OpenCombat>(task)->m_Position);
        End(task);
    }
    EXPECT_FALSE(IsOpenCombatActive(nullptr));
}

TEST_F(CDungeonCutinTest, ASecondStartIntoAnOccupiedSlotDoesNothing) {
    CTaskInfo* task = nullptr;
    ASSERT_EQ(S_OK, StartOpenCombat(parent, &task, false));
    // Two frames are run so the first cut-in has moved exactly one step. The second start still
    // returns S_OK, but the same task, the unmirrored flag and the position of one step show that
    // it neither replaced nor restarted anything.
    CTaskInfo* first = task;
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    ASSERT_EQ(S_OK, StartOpenCombat(parent, &task, true));
    EXPECT_EQ(first, task);
    EXPECT_EQ(0, WorkOf<CWork_OpenCombat>(task)->m_Mirrored);
    EXPECT_EQ(CWork_OpenCombat::kStep, WorkOf<CWork_OpenCombat>(task)->m_Position);
    // A null parent is refused and the empty slot must stay null.
    CTaskInfo* other = nullptr;
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(E_INVALIDARG, StartOpenCombat(nullptr, &other, false));
    EXPECT_EQ(nullptr, other);
    End(task);
}

// At position 0 the unmirrored bands are closed and cover the white backdrop in black, while the
// mirrored ones leave it uncovered.
TEST_F(CDungeonCutinTest, TheBandsCoverTheScreenAtTheStartUnlessMirrored) {
    struct SCase {
        bool mirrored;
        std::uint32_t colour;
    } cases[] = {{false, 0x000000}, {true, 0xFFFFFF}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mirrored);
        CTaskInfo* task = nullptr;
        ASSERT_EQ(S_OK, StartOpenCombat(parent, &task, c.mirrored));
        // Held at position 0.
        WorkOf<CWork_OpenCombat>(task)->m_Running = 0;
        ASSERT_TRUE(Frame());
        // The points are spread over top, left edge, right edge and bottom, so a band that fails
        // to reach its side shows up.
        for (const POINT at : {POINT{400, 30}, POINT{10, 100}, POINT{799, 260}, POINT{400, 599}}) {
            EXPECT_EQ(c.colour, Pixel(at.x, at.y)) << at.x << "," << at.y;
        }
        End(task);
    }
}

TEST_F(CDungeonCutinTest, TenFramesIn) {
    CTaskInfo* task = nullptr;
    ASSERT_EQ(S_OK, StartOpenCombat(parent, &task, false));
    // One frame to join the tree, then ten steps.
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(Frame());
    }
    WritePicture("opencombat-frame10");
    // p = 300: the first upper band ends at 552, the first lower one starts at 248; the first
    // piece flies at x 500 and the last at x 195 below it.
    EXPECT_EQ(0x000000u, Pixel(300, 30));
    // x = 700 lies past the upper band's end at 552 and shows the backdrop. In the lower row x =
    // 100 lies before the band's start at 248 and x = 400 after it, so white and black swap sides.
    EXPECT_EQ(0xFFFFFFu, Pixel(700, 30));
    EXPECT_EQ(0xFFFFFFu, Pixel(100, 100));
    EXPECT_EQ(0x000000u, Pixel(400, 100));
    // At x = 550 the flying piece lies over the band, so the pixel must be neither the band's
    // black nor the backdrop's white.
    EXPECT_NE(0x000000u, Pixel(550, 30));
    EXPECT_NE(0xFFFFFFu, Pixel(550, 30));
    End(task);
}

// The mode only picks the icons: 0 the left, 1 the right, 2 both and 5 neither. The length stays
// 115 frames in each case, also with nothing to show.
TEST_F(CDungeonCutinTest, TheCreateKitTakesOneHundredFifteenFramesInEveryMode) {
    struct SCase {
        DWORD mode;
        BYTE left;
        BYTE right;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {2, 1, 1}, {5, 0, 0}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.mode);
        CTaskInfo* task = nullptr;
        ASSERT_EQ(S_OK, StartCreateKit(parent, &task, c.mode));
        CWork_CreateKit* work = WorkOf<CWork_CreateKit>(task);
        EXPECT_EQ(c.left, work->m_Left);
        EXPECT_EQ(c.right, work->m_Right);
        std::vector<DWORD> states;
        ASSERT_TRUE(Frame());
        int frames = 0;
        while (work->m_State != CWork_CreateKit::StateDone && frames < 200) {
            // Alternating 16 and 33 ms frames show that the presentation counts frames and not
            // time.
            ASSERT_TRUE(Frame(frames % 2 == 0 ? 16 : 33));
            ++frames;
            // Stores a state only when it changes, so the 115 frames shrink to the order in which
            // the states were entered: 1, 2, 3, 4, 5.
            if (states.empty() || states.back() != work->m_State) {
                states.push_back(work->m_State);
            }
        }
        EXPECT_EQ(115, frames);
        EXPECT_EQ((std::vector<DWORD>{1, 2, 3, 4, 5}), states);
        // Reaching StateDone does not end the activity at once; the task still counts as active
        // until one more frame has run.
        EXPECT_TRUE(IsCreateKitActive(task));
        ASSERT_TRUE(Frame());
        EXPECT_FALSE(IsCreateKitActive(task));
        End(task);
    }
}

TEST_F(CDungeonCutinTest, TheStarsMeetInTheMiddle) {
    // With a black backdrop, a pixel that is not black must come from the overlay.
    g_Backdrop = 0x000000;
    CTaskInfo* task = nullptr;
    ASSERT_EQ(S_OK, StartCreateKit(parent, &task, 2));
    // One frame to join the tree and twenty steps. By then the state is StateFlash and both icons
    // have x = 400, half of the 800-pixel width.
    for (int i = 0; i < 21; ++i) {
        ASSERT_TRUE(Frame());
    }
    WritePicture("createkit-frame20");
    CWork_CreateKit* work = WorkOf<CWork_CreateKit>(task);
    EXPECT_EQ(CWork_CreateKit::StateFlash, work->m_State);
    EXPECT_EQ(400, work->m_P[0].x);
    EXPECT_EQ(work->m_P[0].x, work->m_Q[0].x);
    // Both icons drawn over the meeting point; the corners stay dark.
    EXPECT_NE(0x000000u, Pixel(431, 300));
    EXPECT_EQ(0x000000u, Pixel(65, 560));
    EXPECT_EQ(0x000000u, Pixel(760, 560));
    End(task);
}

// ---- talk balloons

class CDungeonTalkTest : public CDungeonCutinTest {
protected:
    void SetUp() override {
        CDungeonCutinTest::SetUp();
        tablec::STable table;
        std::string error;
        // The first column is the talk number, the third the speaker and the fourth the text, so
        // talk 3 has three lines and talk 4 has one. Nobody is a speaker without a face, which the
        // second talk test relies on.
        ASSERT_TRUE(tablec::ParseSource("DTalk\n3\t0\tHaldor\tone\n3\t0\tZui\ttwo\n"
                                        "3\t0\tNobody\tthree\n4\t0\tPelisa\tfour\n",
                                        &table, &error))
            << error;
        ASSERT_TRUE(tablec::WriteTableFile(
            mirabu::Utf8ToUtf16((m_Folder.Path() / "Data" / "DG" / "T.bin").string()), table, {},
            &error))
            << error;
        ASSERT_EQ(S_OK, talks.Load(u"DG.arc", u"T.bin"));
        ASSERT_EQ(S_OK, picture.Load(u"DG.arc", u"DungeonTalk.kav", 0, u"DungeonTalk", &owner));
    }
    // The sounds, the picture and the table are let go before the base class tears down the folder
    // they were loaded from.
    void TearDown() override {
        controller.ReleaseAll();
        picture.Release();
        talks.Clear();
        CDungeonCutinTest::TearDown();
    }
    // Gives null while the talk has no balloon on that side, so callers check the result. The talk
    // itself must still be running, since its work is read first.
    CWork_DungeonTalkElm* Balloon(DWORD side) {
        CWork_DungeonTalk* work = WorkOf<CWork_DungeonTalk>(talk);
        CTaskInfo* balloon = work != nullptr ? work->m_pBalloons[side] : nullptr;
        return balloon != nullptr ? WorkOf<CWork_DungeonTalkElm>(balloon) : nullptr;
    }

    CDTalkTable talks;
    CDebugHierarchy owner;
    CSZTexture picture;
    CTaskInfo* talk = nullptr;
};

// Lines alternate between the sides: one on side 0, two on side 1, three on side 0 again. Each set
// of task pointers must end with a single entry, which shows that line three reuses the balloon of
// line one instead of sliding in a new one.
TEST_F(CDungeonTalkTest, ThreeLinesAlternateSidesWithOneSlideInEach) {
    ASSERT_EQ(S_OK, StartDungeonTalk(parent, &talk, 10002, 12, &picture, &talks, 3));
    // Each side's lines as the side's balloon shows them, and each balloon task once.
    std::vector<std::u16string> lines[2];
    std::set<CTaskInfo*> balloons[2];
    bool greyedWhileOtherSpoke = false;
    int frames = 0;
    for (; talk != nullptr && frames < 400; ++frames) {
        ASSERT_TRUE(Frame(50));
        // The talk clears its own slot when it ends, which can happen inside the frame just run,
        // so the slot is checked again before its work is read.
        if (talk == nullptr) {
            break;
        }
        for (DWORD side = 0; side < 2; ++side) {
            CWork_DungeonTalkElm* b = Balloon(side);
            if (b == nullptr) {
                continue;
            }
            balloons[side].insert(WorkOf<CWork_DungeonTalk>(talk)->m_pBalloons[side]);
            const std::u16string text = b->m_pLine->text;
            // A line stays up for many frames, so its text is stored only when it differs from the
            // last one seen on that side.
            if (lines[side].empty() || lines[side].back() != text) {
                lines[side].push_back(text);
            }
            CWork_DungeonTalkElm* other = Balloon(1 - side);
            if (side == 1 && b->m_Done == 0 && other != nullptr && other->m_Done != 0) {
                greyedWhileOtherSpoke = true;
            }
        }
        // Frame index 40 is the 41st frame, about 2 s in, when side 1 is speaking. The check
        // accepts a red value from 0x58 to 0x68.
        if (frames == 40) {
            WritePicture("talk-balloons");
            // Side 0's line is heard: its face is drawn at half brightness.
            EXPECT_NEAR(0x60, static_cast<int>(Pixel(40, 425) >> 16), 8);
        }
    }
    EXPECT_EQ(nullptr, talk);
    EXPECT_EQ((std::vector<std::u16string>{u"one", u"three"}), lines[0]);
    EXPECT_EQ((std::vector<std::u16string>{u"two"}), lines[1]);
    EXPECT_EQ(1u, balloons[0].size());
    EXPECT_EQ(1u, balloons[1].size());
    EXPECT_TRUE(greyedWhileOtherSpoke);
}

TEST_F(CDungeonTalkTest, ALineWithoutVoiceIsHeardAfterASecondAndAnUnknownSpeakerKeepsTheFace) {
    ASSERT_EQ(S_OK, StartDungeonTalk(parent, &talk, 10002, 12, &picture, &talks, 3));
    int shownAt = -1;
    int doneAt = -1;
    for (int frame = 1; frame < 100 && doneAt < 0; ++frame) {
        ASSERT_TRUE(Frame(50));
        CWork_DungeonTalkElm* b = Balloon(0);
        if (b == nullptr) {
            continue; // the talk joins the tree first
        }
        // Notes the first frame on which the balloon is fully shown, because the second of waiting
        // counts from there and not from the start of the slide.
        if (shownAt < 0 && b->m_Shown != 0) {
            shownAt = frame;
        }
        if (b->m_Done != 0) {
            doneAt = frame;
        }
    }
    ASSERT_GE(shownAt, 0);
    // One second at 50 ms a frame is 20 frames between shown and done.
    EXPECT_EQ(1000, (doneAt - shownAt) * 50);
    // A copy, not a reference, so Haldor's rectangle can be compared after the balloon has moved
    // on to line three.
    const RECT haldor = Balloon(0)->m_Face.source;
    EXPECT_EQ(514, haldor.left);
    EXPECT_EQ(3, haldor.top);
    // Line three's speaker has no face: the balloon keeps Haldor's.
    for (int i = 0;
         i < 200 && Balloon(0) != nullptr && std::u16string(Balloon(0)->m_pLine->text) != u"three";
         ++i) {
        ASSERT_TRUE(Frame(50));
    }
    ASSERT_NE(nullptr, Balloon(0));
    EXPECT_EQ(haldor.top, Balloon(0)->m_Face.source.top);
    // Starting again while the talk runs only takes the new talk.
    CTaskInfo* running = talk;
    // The running task stays in the slot and only its talk number changes from 3 to 4.
    ASSERT_EQ(S_OK, StartDungeonTalk(parent, &talk, 10002, 12, &picture, &talks, 4));
    EXPECT_EQ(running, talk);
    EXPECT_EQ(4, WorkOf<CWork_DungeonTalk>(talk)->m_TalkId);
    // Closing does not clear the slot at once; the talk gets two frames to end and take itself
    // out.
    CloseDungeonTalk(talk);
    ASSERT_TRUE(Frame(50));
    ASSERT_TRUE(Frame(50));
    EXPECT_EQ(nullptr, talk);
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(E_INVALIDARG, StartDungeonTalk(nullptr, &talk, 10002, 12, &picture, &talks, 3));
}

} // namespace
