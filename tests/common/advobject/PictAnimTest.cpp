// Picture-animation objects over generated JPEG frames in a loose ef/ folder.
#include <filesystem>

#include "AdvObjectTestSupport.h"
#include "common/Folders.h"
#include "common/advobject/AdvObjectModules.h"
#include "common/advobject/AdvObjectPictAnim.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/ThreadWorker.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/window/WindowSystem.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

// Checks picture animations against six small JPEG files written to a temporary ef folder that the
// data loader is pointed at. Create makes the animation object, and the tests then call the
// module's Step directly with exact times and look at the current frame, the elapsed time and
// which pictures are ready. Loading may run as jobs on the global worker, so tests pause it to see
// the unloaded state, then resume it and wait until it is idle. All of this rests on SetUp having
// started the worker and TearDown stopping it before the folder is deleted.
constexpr DWORD kId = 5;

class PictAnimTest : public AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "pictanim-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the folder's real name is known only
        // after this call and m_Root is taken from the string afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        std::filesystem::create_directories(m_Root / "ef");
        // Frame k is 8k pixels wide, so its size tells which file it came from.
        for (DWORD k = 1; k <= 6; ++k) {
            imgsynth::SJpegSpec spec;
            spec.width = 8 * k;
            spec.height = 8;
            char name[32];
            // Frame numbers have three digits in the file name: frame 2 of "op_" is op_002.jpg.
            std::snprintf(name, sizeof(name), "op_%03u.jpg", k);
            ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
                mirabu::Utf8ToUtf16((m_Root / "ef" / name).string()), imgsynth::MakeJpeg(spec)));
        }
        // Read before the switch so that TearDown can put the old mode back.
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
        // Ends in a slash because folder and file names are appended to it.
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/"));
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
        UseImageBuffer();
    }
    void TearDown() override {
        // The animations go before the worker they give jobs to, and the files are removed only
        // after the worker has stopped, because its jobs read them.
        manager.Release();
        g_Worker.Stop();
        g_SystemInf = CSystemInf();
        SetDataSourceMode(m_SavedMode);
        std::filesystem::remove_all(m_Root);
        AdvObjectFixture::TearDown();
    }
    // Tests call this repeatedly with the same id. Each call gives a newly set up animation, so a
    // pointer from an earlier call must not be used afterwards. A failed creation is only
    // recorded, and the result may then be null.
    CModule_Animation_PictAnim* Create(DWORD first, DWORD last, bool loop, bool stream,
                                       bool playing = true, DWORD interval = 100) {
        EXPECT_EQ(CreateAnimationObject(&manager, kId, 0, 0, u"op_", first, last, interval, loop,
                                        stream, playing),
                  S_OK);
        return Animation();
    }
    // Looks the module up anew each time. The result is null when the object is missing or when
    // its slot holds a module of another type.
    CModule_Animation_PictAnim* Animation() {
        CObject* object = manager.FindObject(kId);
        return object == nullptr
                   ? nullptr
                   : dynamic_cast<CModule_Animation_PictAnim*>(object->FindModule(kPictAnimSlot));
    }
    // Goes straight to the module without updating the object. Like the two helpers below, it
    // needs an existing animation, as there is no null check.
    bool Step(DWORD ms) { return Animation()->Step(ms); }
    DWORD Current() { return Animation()->GetParams().current; }
    // Takes an index from zero, not a file number: in the range 2 to 4, index 0 is op_002.jpg and
    // 16 pixels wide.
    LONG Width(DWORD frame) { return Animation()->GetFrame(frame)->m_Size.cx; }

    std::filesystem::path m_Root;
    DWORD m_SavedMode = 0;
};

TEST_F(PictAnimTest, FramesComeFromNumberedFilesOfTheEffectArchive) {
    CModule_Animation_PictAnim* animation = Create(1, 3, false, false);
    ASSERT_NE(animation, nullptr);
    CObject* object = manager.FindObject(kId);
    EXPECT_EQ(std::u16string(object->GetName()), u"animation-5");
    EXPECT_EQ(object->GetState().flags & 0x30, 0x20u); // layer 0 counts as 3
    ASSERT_EQ(animation->GetFrameCount(), 3u);
    // Playing and not streamed: every frame at once.
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_TRUE(animation->GetFrame(i)->IsReady());
        EXPECT_EQ(Width(i), LONG(8 * (i + 1)));
    }
    EXPECT_FALSE(IsAnimationObjectLoading(&manager, kId));

    // Not playing: every frame as a job.
    g_Worker.Pause();
    animation = Create(2, 4, false, false, false);
    EXPECT_TRUE(IsAnimationObjectLoading(&manager, kId));
    g_Worker.Resume();
    g_Worker.WaitUntilIdle();
    ASSERT_TRUE(Step(16));
    EXPECT_FALSE(IsAnimationObjectLoading(&manager, kId));
    EXPECT_EQ(Width(0), 16);
    EXPECT_EQ(Width(2), 32);
    EXPECT_EQ(Current(), 0u); // not playing: no time passes
}

TEST_F(PictAnimTest, EachFrameShowsForItsInterval) {
    Create(1, 3, true, false);
    // The last 0 takes the loop through the wrap from index 2 back to the start.
    for (DWORD expected : {0u, 1u, 2u, 0u}) {
        for (int frame = 0; frame < 6; ++frame) {
            // Six steps make 96 ms, just under the interval of 100.
            ASSERT_TRUE(Step(16));
            EXPECT_EQ(Current(), expected);
        }
        ASSERT_TRUE(Step(16)); // 112 ms
        EXPECT_EQ(Current(), (expected + 1) % 3);
        // The 12 ms beyond the interval are dropped, not carried over. Carried over, they would
        // make 108 ms at the sixth step of the next frame and switch it too early.
        EXPECT_EQ(Animation()->GetParams().elapsed, 0u);
    }
    EXPECT_TRUE(Animation()->IsRunning());
}

TEST_F(PictAnimTest, StreamedFrameHoldsTheBoundaryUntilLoaded) {
    g_Worker.Pause();
    CModule_Animation_PictAnim* animation = Create(1, 3, true, true);
    // Ready although the worker is paused, so the first frame is loaded during the creation itself
    // and not as a job.
    EXPECT_TRUE(animation->GetFrame(0)->IsReady());
    EXPECT_FALSE(animation->GetFrame(1)->IsReady());
    EXPECT_EQ(animation->GetFrame(2)->m_JobId, kNoFrameJob); // only the current and the next
    EXPECT_TRUE(IsAnimationObjectLoading(&manager, kId));
    // Three steps make 180 ms, but frame 1 cannot load. The animation stays on frame 0 and its
    // elapsed time stops at the interval, 100.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(Step(60));
        EXPECT_EQ(Current(), 0u);
    }
    EXPECT_EQ(animation->GetParams().elapsed, 100u);
    g_Worker.Resume();
    g_Worker.WaitUntilIdle();
    // The interval was already full, so any step after the load moves on, even one of 16 ms. Only
    // one frame is advanced for the whole wait.
    ASSERT_TRUE(Step(16));
    EXPECT_EQ(Current(), 1u);
    EXPECT_EQ(Width(1), 16);
    EXPECT_EQ(animation->GetParams().elapsed, 0u);
    EXPECT_NE(animation->GetFrame(2)->m_JobId, kNoFrameJob); // the next one is requested
}

TEST_F(PictAnimTest, NonLoopingAnimationEndsOnItsLastFrame) {
    CModule_Animation_PictAnim* animation = Create(1, 3, false, false);
    // These two steps reach index 2, which still gets its own full interval; the third step ends
    // the animation without changing the frame.
    ASSERT_TRUE(Step(100));
    ASSERT_TRUE(Step(100));
    EXPECT_EQ(Current(), 2u);
    EXPECT_TRUE(animation->IsRunning());
    ASSERT_TRUE(Step(100));
    EXPECT_FALSE(animation->IsRunning());
    EXPECT_EQ(Current(), 2u);
    EXPECT_NE(animation->GetParams().flags & PICTANIM_FINISHED, 0u);
    EXPECT_EQ(Animation(), animation); // it stays and keeps painting its last frame

    // Finish from frame 0 of 5 shows frame 4; a looping animation is left alone.
    animation = Create(1, 5, false, true);
    // Streaming has requested only frames 0 and 1 so far, so Finish meets a last frame that nobody
    // has asked for.
    EXPECT_FALSE(animation->GetFrame(4)->IsReady());
    ASSERT_TRUE(animation->Finish());
    EXPECT_EQ(Current(), 4u);
    // There is no wait for the worker in between, so Finish has to load the frame before it
    // returns. Its width of 40 shows that it is op_005.jpg.
    EXPECT_TRUE(animation->GetFrame(4)->IsReady());
    EXPECT_EQ(Width(4), 40);
    EXPECT_FALSE(animation->IsRunning());

    animation = Create(1, 5, true, false);
    ASSERT_TRUE(animation->Finish());
    EXPECT_EQ(Current(), 0u);
    EXPECT_TRUE(animation->IsRunning());
}

TEST_F(PictAnimTest, EffectAnimationOffJumpsToTheEnd) {
    g_SystemInf.SetEffectKindEnabled(2, false);
    CModule_Animation_PictAnim* animation = Create(1, 4, false, false);
    // Far less than one interval, yet the animation goes to its last index, 3, and stops.
    ASSERT_TRUE(Step(16));
    EXPECT_EQ(Current(), 3u);
    EXPECT_FALSE(animation->IsRunning());
    animation = Create(1, 4, true, false);
    // Five intervals long, but with the effect off a looping animation stays on frame 0 and still
    // counts as running.
    ASSERT_TRUE(Step(500));
    EXPECT_EQ(Current(), 0u);
    EXPECT_TRUE(animation->IsRunning());
}

// In unsigned arithmetic last - first + 1 gives 0 for 5 to 4, but 0xFFFFFFFE for 5 to 2, and a
// harmless looking 2 for 0xFFFFFFFF to 0. A check on the computed count alone would let the last
// one through. The range 1 to 1001 is in order but is refused for its length.
TEST_F(PictAnimTest, EmptyOrReversedRangesGiveNoFrames) {
    // first 5 last 4 is empty; last below first - 1 must not wrap into a huge count.
    for (const auto& [first, last] :
         {std::pair{5u, 4u}, std::pair{5u, 2u}, std::pair{1u, 1001u}, std::pair{0xFFFFFFFFu, 0u}}) {
        SCOPED_TRACE(last);
        testsupport::CExpectedErrors empty;
        CModule_Animation_PictAnim* animation = Create(first, last, false, false);
        // The object and its module are still made. Step and Finish must then cope with having no
        // frame to index.
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->GetFrameCount(), 0u);
        EXPECT_TRUE(Step(100));
        EXPECT_TRUE(animation->Finish());
    }
    testsupport::CExpectedErrors refused;
    // An interval of 0 is refused.
    EXPECT_EQ(CreateAnimationObject(&manager, kId, 0, 0, u"op_", 1, 3, 0, false, false, true),
              MakeHr(0x80040203u));
}

TEST_F(PictAnimTest, StateRoundTripsAndNamesAreBounded) {
    SPictAnimParams p{};
    p.flags = PICTANIM_LOOP | PICTANIM_STREAM | PICTANIM_PLAYING;
    // 70 characters, more than the 64 that are saved, so the cut shows after loading. The zeroed
    // struct supplies the terminator.
    for (DWORD i = 0; i < 70; ++i) {
        p.name[i] = WCHAR(u'a' + i % 26);
    }
    p.first = 3;
    p.last = 9;
    p.interval = 40;
    p.current = 2;
    p.elapsed = 17;
    CModule_Animation_PictAnim source;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(source.SetParameters(&p, sizeof(p) - 4));
        // The size is right this time and only the interval is wrong, so the two refusals are
        // tested apart.
        SPictAnimParams noInterval = p;
        noInterval.interval = 0;
        EXPECT_FALSE(source.SetParameters(&noInterval, sizeof(p)));
    }
    ASSERT_TRUE(source.SetParameters(&p, sizeof(p)));
    std::vector<BYTE> bytes(source.GetSaveSize());
    // 64 characters of two bytes make 128, and the six 4-byte fields set above make 24 more. The
    // size does not depend on the length of the name.
    ASSERT_EQ(bytes.size(), 152u);
    BYTE* out = bytes.data();
    DWORD room = 152;
    ASSERT_EQ(source.Save(&out, &room, nullptr), S_OK);
    EXPECT_EQ(room, 0u);
    CModule_Animation_PictAnim copy;
    const BYTE* in = bytes.data();
    // One byte short of a full record.
    DWORD remaining = 151;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.Load(&in, &remaining, nullptr), E_FAIL);
    }
    in = bytes.data();
    // Load takes the cursor and the count by pointer, so both are set again after the failed
    // attempt.
    remaining = 152;
    ASSERT_EQ(copy.Load(&in, &remaining, nullptr), S_OK);
    const SPictAnimParams& back = copy.GetParams();
    EXPECT_EQ(std::u16string(back.name), std::u16string(p.name, 64)); // cut to 64
    EXPECT_EQ(back.flags, p.flags);
    EXPECT_EQ(back.current, 2u);
    EXPECT_EQ(back.elapsed, 17u);
    EXPECT_EQ(back.interval, 40u);
    WCHAR text[32];
    ASSERT_TRUE(copy.GetDescription(text, 32));
    EXPECT_EQ(std::u16string(text), u"Option=0x00000007");

    // A name of 127 characters fits the field, 128 do not; the frames take the saved 64.
    const std::string stem = "op_" + std::string(124, 'n');
    imgsynth::SJpegSpec spec;
    // The file carries only the first 64 characters of the name before its number, so a ready
    // frame below proves that the shortened name was used.
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
        mirabu::Utf8ToUtf16((m_Root / "ef" / (stem.substr(0, 64) + "001.jpg")).string()),
        imgsynth::MakeJpeg(spec)));
    const std::u16string name = mirabu::Utf8ToUtf16(stem);
    ASSERT_EQ(
        CreateAnimationObject(&manager, kId, 0, 0, name.c_str(), 1, 1, 100, false, false, true),
        S_OK);
    ASSERT_NE(Animation(), nullptr);
    EXPECT_TRUE(Animation()->GetFrame(0)->IsReady());
    // Removed first, so that finding no object after the refused call shows that the call left
    // none behind.
    manager.DeleteObjectById(kId);
    testsupport::CExpectedErrors refused;
    const std::u16string tooLong = name + u"n";
    EXPECT_EQ(
        CreateAnimationObject(&manager, kId, 0, 0, tooLong.c_str(), 1, 1, 100, false, false, true),
        E_INVALIDARG);
    EXPECT_EQ(manager.FindObject(kId), nullptr);
    EXPECT_EQ(CreateAnimationObject(nullptr, kId, 0, 0, u"op_", 1, 1, 100, false, false, true),
              E_INVALIDARG);
    EXPECT_EQ(CreateAnimationObject(&manager, 0, 0, 0, u"op_", 1, 1, 100, false, false, true),
              E_INVALIDARG);
}

TEST_F(PictAnimTest, PlayingSwitchAndSavedObjects) {
    CModule_Animation_PictAnim* animation = Create(1, 3, true, false, false);
    g_Worker.WaitUntilIdle();
    // Two intervals pass with the frames loaded, so the frame stands still only because playing is
    // off.
    ASSERT_TRUE(Step(200));
    EXPECT_EQ(Current(), 0u);
    ASSERT_EQ(SetAnimationObjectPlaying(&manager, kId, true), S_OK);
    EXPECT_TRUE(animation->IsRunning());
    ASSERT_TRUE(Step(100));
    EXPECT_EQ(Current(), 1u);
    ASSERT_EQ(SetAnimationObjectPlaying(&manager, kId, false), S_OK);
    EXPECT_FALSE(animation->IsRunning());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(SetAnimationObjectPlaying(&manager, 0, true), E_INVALIDARG);
    }
    EXPECT_EQ(SetAnimationObjectPlaying(&manager, 77, true), S_OK); // no object: nothing
    EXPECT_FALSE(IsAnimationObjectLoading(&manager, 77));
    EXPECT_FALSE(IsAnimationObjectLoading(nullptr, kId));

    // Another module in slot 1 is not an animation.
    CObject* other = manager.CreateObject(9, 0, 0, u"other");
    ASSERT_NE(CreateModuleInSlot(&manager, other, kPictAnimSlot, kModuleTypeNull, 0), nullptr);
    {
        testsupport::CExpectedErrors refused;
        // An object with the wrong module is an error here, while a missing object, as with 77, is
        // quietly accepted.
        EXPECT_TRUE(FAILED(SetAnimationObjectPlaying(&manager, 9, true)));
        EXPECT_FALSE(IsAnimationObjectLoading(&manager, 9));
    }

    // A saved animation comes back at its frame and requests its frames anew.
    ASSERT_EQ(SetAnimationObjectPlaying(&manager, kId, true), S_OK);
    std::vector<BYTE> bytes;
    ASSERT_EQ(manager.SaveState(&bytes), S_OK);
    CManager restored;
    CTaskController restoredController;
    ASSERT_TRUE(restoredController.Init(&router, &g_Graphics));
    GiveFrameInput(&restoredController);
    restoredController.GetRootTask()->SetMoveProc(IdleTaskProc, nullptr);
    ASSERT_EQ(restored.Init(800, 600, &restoredController, &g_Graphics, 10), S_OK);
    // The state was already taken into bytes, so the first scene can go. The buffer is handed over
    // before the load and the restore, which need it for the pictures.
    manager.Release(); // its pictures leave the buffer to the restored scene
    ASSERT_TRUE(restored.SetImageBuffer(&buffer));
    ASSERT_EQ(restored.LoadState(&bytes), S_OK);
    ASSERT_EQ(restored.RestoreAllObjects(), S_OK);
    auto* back = dynamic_cast<CModule_Animation_PictAnim*>(
        restored.FindObject(kId)->FindModule(kPictAnimSlot));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetParams().current, 1u);
    EXPECT_EQ(back->GetFrameCount(), 3u);
    // Ready without waiting for the worker: the animation was saved as playing and not streamed,
    // so restoring loads every frame at once.
    EXPECT_TRUE(back->GetFrame(2)->IsReady());
    // Released by hand because the controller is declared after the manager and would otherwise be
    // destroyed before it.
    restored.Release();
    restoredController.ReleaseAll();
}

} // namespace
} // namespace advtest
