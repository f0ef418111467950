// The lip-sync module on bust-up objects of a generated bank (body bu001_a.png and its three
// mouth pictures); no voice plays here, so the mouth stays closed.
#include <filesystem>

#include "AdvObjectTestSupport.h"
#include "common/AppFolders.h"
#include "common/Folders.h"
#include "common/FrameStep.h"
#include "common/advobject/AdvObjectLipSync.h"
#include "common/advobject/AdvObjectPictAnim.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/utilitys/KavUtility.h"
#include "lib/dx/DS2.h"
#include "platform/sound/AudioSystem.h"
#include "tests/support/InstallFolder.h"
#include "lib/app/ThreadWorker.h"
#include "platform/window/WindowSystem.h"
#include "platform/base/File.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "tools/imgsynth/Canvas.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

kavpack::SPicture Picture(DWORD width, DWORD height, const char* tag, INT32 x, INT32 y,
                          imgsynth::EPattern pattern = imgsynth::EPattern::Gradient) {
    kavpack::SPicture picture;
    imgsynth::SPngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colourType = 2;
    spec.pattern = pattern;
    picture.stream = imgsynth::MakePng(spec);
    picture.tags = {tag};
    picture.hasOrigin = true;
    picture.originX = x;
    picture.originY = y;
    return picture;
}

class LipSyncTest : public AdvObjectFixture {
protected:
    void SetUp() override {
        AdvObjectFixture::SetUp();
        std::string pattern = (std::filesystem::temp_directory_path() / "lipsync-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        // The body at (100, 50); the mouths placed so that the mouth sits at (20, 30) on it.
        kavpack::SContainer bank;
        bank.pictures.push_back(Picture(64, 64, "ev\\bu\\bu001_a.png", 100, 50));
        bank.pictures.push_back(Picture(8, 4, "bu001_a_01.png", 80, 20));
        bank.pictures.push_back(Picture(8, 4, "bu001_a_02.png", 80, 20, imgsynth::EPattern::Bars));
        bank.pictures.push_back(
            Picture(8, 4, "bu001_a_03.png", 80, 20, imgsynth::EPattern::Checker));
        bank.pictures.push_back(Picture(64, 64, "bu002_a.png", 0, 0)); // no mouths
        std::string bytes;
        std::string error;
        ASSERT_TRUE(kavpack::BuildContainerForName(bank, u"bu0000.kav", {}, &bytes, &error))
            << error;
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((m_Root / "bu0000.kav").string()), bytes));
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/"));
        g_BustupContents.Clear();
        ASSERT_EQ(BuildBustupContentsTable(), S_OK);
        UseImageBuffer();
        ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    }
    void TearDown() override {
        manager.Release();
        g_Worker.Stop();
        g_BustupContents.Clear();
        g_SystemInf = CSystemInf();
        std::filesystem::remove_all(m_Root);
        AdvObjectFixture::TearDown();
    }
    // A bust-up object showing picture number, with a lip-sync in slot 21; the origin is the
    // body's, as the picture commands place it.
    CModule_Animation_LipSync* Bustup(DWORD id, INT32 imageId, SIntPair origin = {100, 50}) {
        CObject* object = manager.CreateObject(id, 0, 0, u"bu");
        EXPECT_NE(object, nullptr);
        object->SetImageId(imageId, false);
        object->SetOrigin(&origin);
        EXPECT_EQ(object->RequestImageLoad(), S_OK);
        EXPECT_EQ(object->CompleteImageLoad(true), S_OK);
        auto* module = static_cast<CModule_Animation_LipSync*>(
            CreateModuleInSlot(&manager, object, 21, kModuleTypeLipSync, 0));
        EXPECT_NE(module, nullptr);
        if (module != nullptr) {
            EXPECT_EQ(module->Start(), S_OK);
        }
        return module;
    }
    std::filesystem::path m_Root;
};

TEST_F(LipSyncTest, MouthPicturesAndSpeakerFollowTheBustup) {
    CModule_Animation_LipSync* lips = Bustup(1, MakeImageId(kImageKindBustup, 0));
    ASSERT_EQ(lips->GetPictureCount(), 3u);
    for (DWORD n = 0; n < 3; ++n) {
        EXPECT_EQ(lips->GetImageId(n), 20000000u + n + 1);
    }
    EXPECT_EQ(lips->GetSpeaker(), 3u);
    const RECT mouth = lips->GetMouthRect();
    EXPECT_EQ(mouth.left, 20);
    EXPECT_EQ(mouth.top, 30);
    EXPECT_EQ(mouth.right, 28);
    EXPECT_EQ(mouth.bottom, 34);
    EXPECT_FALSE(lips->IsRunning());
    EXPECT_EQ(lips->GetShownPicture(), 0u);

    // No voice of speaker 3 plays: the mouth stays closed.
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(lips->Step(50));
        EXPECT_EQ(lips->GetShownPicture(), 0u);
    }
    ASSERT_EQ(manager.FindObject(1)->Update(16), S_OK);
}

TEST_F(LipSyncTest, ObjectsWithoutMouthsNeverPaint) {
    // A background picture, a bust-up without mouth pictures, a blank plate.
    for (const INT32 imageId :
         {MakeImageId(kImageKindBackground, 0), MakeImageId(kImageKindBustup, 4), INT32(0)}) {
        SCOPED_TRACE(imageId);
        manager.DeleteAllObjects();
        CObject* object = manager.CreateObject(2, 0, 0, u"o");
        object->SetImageId(imageId, false);
        auto* lips = static_cast<CModule_Animation_LipSync*>(
            CreateModuleInSlot(&manager, object, 21, kModuleTypeLipSync, 0));
        ASSERT_EQ(lips->Start(), S_OK);
        EXPECT_EQ(lips->GetPictureCount(), 0u);
        {
            testsupport::CExpectedErrors refused;
            EXPECT_FALSE(lips->Apply(nullptr, nullptr, nullptr, nullptr));
        }
    }
    CModule_Animation_LipSync loose;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(loose.Start(), MakeHr(0x8000000Au));
    }
}

TEST_F(LipSyncTest, MouthOutsideThePictureIsClipped) {
    // A body origin far to the left puts the mouth rectangle partly outside the picture.
    CModule_Animation_LipSync* lips = Bustup(1, MakeImageId(kImageKindBustup, 0));
    CObject* object = manager.FindObject(1);
    const SIntPair left{-4, 60};
    object->SetOrigin(&left);
    ASSERT_EQ(lips->Start(), S_OK);
    const RECT mouth = lips->GetMouthRect();
    EXPECT_EQ(mouth.left, -84);
    EXPECT_EQ(mouth.bottom, 44);
    ASSERT_EQ(object->Update(16), S_OK); // paints through Apply; ASan checks the copies
    const SIntPair right{140, 60};
    object->SetOrigin(&right);
    ASSERT_EQ(lips->Start(), S_OK);
    EXPECT_EQ(lips->GetMouthRect().left, 60); // 60..68 on a 64-pixel picture
    ASSERT_EQ(object->Update(16), S_OK);
}

TEST_F(LipSyncTest, RecordAndPatterns) {
    CModule_Animation_LipSync lips;
    const DWORD option = 0x12;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(lips.SetParameters(&option, 2));
    }
    ASSERT_TRUE(lips.SetParameters(&option, 4));
    WCHAR text[32];
    ASSERT_TRUE(lips.GetDescription(text, 32));
    EXPECT_EQ(std::u16string(text), u"Option=0x00000012");
    BYTE bytes[4];
    BYTE* out = bytes;
    DWORD room = 4;
    ASSERT_EQ(lips.Save(&out, &room, nullptr), S_OK);
    EXPECT_EQ(bytes[0], 0x12);
    CModule_Animation_LipSync copy;
    const BYTE* in = bytes;
    DWORD remaining = 3;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.Load(&in, &remaining, nullptr), E_FAIL);
    }
    EXPECT_EQ(copy.GetSpeaker(), 12u);
    // Every pattern opens with the closed mouth.
    for (const SLipSyncPattern& pattern : g_LipSyncPatterns) {
        EXPECT_EQ(pattern.pictures[0], 0);
    }
    EXPECT_EQ(g_LipSyncPatterns[0].length, 12u);
    EXPECT_EQ(g_LipSyncPatterns[3].pictures[1], 2);
}

// Voice 1 of the demo (blocks LLQLLLQL of 100 ms) played for speaker 3 on the null device.
class LipSyncVoiceTest : public LipSyncTest {
protected:
    void SetUp() override {
        using namespace mirabu::audio;
        SetAudioBackend(EAudioBackend::Null);
        SetNullDeviceSteppedByHand(true);
        SetNullDeviceCount(1);
        ClearAudioFaults();
        LipSyncTest::SetUp();
        const std::filesystem::path voices =
            std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound" / "voice" / "v0000";
        std::vector<std::vector<BYTE>> streams;
        for (const char* name : {"01.txt", "02.txt", "03.txt"}) {
            streams.push_back(testsupport::BuildDemoStream(voices / name));
        }
        const std::vector<BYTE> bank = pavanepack::BuildBank(streams);
        // The sound system loops the silent sound of the data folder from its start.
        const std::vector<BYTE> silent = testsupport::BuildDemoStream(
            std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound" / "silent.txt");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((m_Root / "silent.bin").string()),
            std::string_view(reinterpret_cast<const char*>(silent.data()), silent.size())));
        std::filesystem::create_directories(m_Root / "Voice");
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((m_Root / "Voice" / "v0000").string()),
            std::string_view(reinterpret_cast<const char*>(bank.data()), bank.size())));
        mirabu::WStrCopy(g_VoiceFolder, MAX_PATH,
                         mirabu::Utf8ToUtf16((m_Root / "Voice").string() + "/"));
        CSystemInf::SetDefaults(&g_SystemInf);
        g_SoundEnabled = true;
        ASSERT_TRUE(InitSoundSystem(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234))));
        ASSERT_EQ(S_OK, g_SoundManager.Init(&controller, true));
        ASSERT_TRUE(RegisterSoundKinds(&g_SoundManager));
        ASSERT_TRUE(RegisterSoundBanks(&g_SoundManager));
    }
    void TearDown() override {
        g_SoundManager.Release();
        ShutdownSoundSystem();
        LipSyncTest::TearDown();
        using namespace mirabu::audio;
        TakeNullCapture();
        ClearAudioFaults();
        SetAudioBackend(EAudioBackend::Auto);
    }
    // One frame: the module's step, then the frame's time of sound.
    DWORD Frame(CModule_Animation_LipSync* lips, DWORD ms) {
        EXPECT_TRUE(lips->Step(ms));
        const ULONGLONG before = m_Ms * 44100 / 1000;
        m_Ms += ms;
        EXPECT_TRUE(mirabu::audio::StepNullDevice(DWORD(m_Ms * 44100 / 1000 - before)));
        return lips->GetShownPicture();
    }
    // The scene drawn into <build>/advobject-demo/<name>; the mouth's 8 x 4 pixels on screen.
    std::vector<std::uint32_t> Draw(const char* name) {
        manager.FindObject(1)->AddDirtyRect(nullptr); // the whole picture copied afresh
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        EXPECT_TRUE(controller.Run());
        const std::vector<std::uint32_t> px = gfxtest::BackBufferRgb();
        const std::filesystem::path folder =
            std::filesystem::path(MIRABU_BUILD_DIR) / "advobject-demo";
        std::filesystem::create_directories(folder);
        EXPECT_TRUE(WriteFramePng((folder / name).string(), px));
        std::vector<std::uint32_t> mouth;
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 8; ++x) {
                mouth.push_back(px[size_t(330 + y) * 800 + size_t(420 + x)]);
            }
        }
        return mouth;
    }
    ULONGLONG m_Ms = 0;
};

TEST_F(LipSyncVoiceTest, MouthMovesOnlyWhileTheVoiceIsLoud) {
    mirabu::CrtSrand(1);
    CModule_Animation_LipSync* lips = Bustup(1, MakeImageId(kImageKindBustup, 0));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 3, false, 0));
    // Block 0 loud: 50 ms frames step the pattern every second frame (0, 1, 2 ...).
    std::vector<DWORD> shown;
    for (int frame = 0; frame < 4; ++frame) {
        shown.push_back(Frame(lips, 50));
    }
    EXPECT_EQ(shown, (std::vector<DWORD>{0, 1, 1, 2}));
    // The body drawn at (400, 300): the mouth at (420, 330).
    manager.FindObject(1)->SetPosition(400, 300);
    const std::vector<std::uint32_t> open = Draw("lipsync-open.png");
    // 16 ms frames through the rest of the line: the mouth moves on every seventh frame of a
    // loud run and shows picture 0 whenever the block under the play position is quiet.
    int run = 0;
    int loudFrames = 0;
    int quietFrames = 0;
    DWORD last = shown.back();
    for (int frame = 0; frame < 50; ++frame) {
        const bool speaking = lips->IsSpeaking();
        const DWORD now = Frame(lips, 16);
        if (!speaking) {
            EXPECT_EQ(now, 0u) << frame;
            run = 0;
            ++quietFrames;
        } else {
            ++run;
            ++loudFrames;
            if (run > 1) { // the first loud frame may finish a step begun before
                EXPECT_EQ(now != last, run % 7 == 0) << frame;
            }
        }
        last = now;
    }
    EXPECT_GT(loudFrames, 7);
    EXPECT_GT(quietFrames, 3);
    while (lips->IsSpeaking() || lips->GetShownPicture() != 0) {
        Frame(lips, 16);
    }
    const std::vector<std::uint32_t> closed = Draw("lipsync-closed.png");
    EXPECT_NE(open, closed);

    // Effect animation off keeps the picture shown last.
    g_SystemInf.SetEffectKindEnabled(2, false);
    const DWORD kept = lips->GetShownPicture();
    for (int frame = 0; frame < 10; ++frame) {
        EXPECT_EQ(Frame(lips, 50), kept);
    }
    g_SystemInf.SetEffectKindEnabled(2, true);

    // Another speaker's voice does nothing.
    ASSERT_TRUE(SUCCEEDED(ControlVoice(SOUND_OP_STOP, 0, 0, false, 0)));
    Frame(lips, 16);
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 4, false, 0));
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_EQ(Frame(lips, 50), 0u);
    }

    // The first voice object of the speaker decides, even when it has stopped.
    ASSERT_TRUE(SUCCEEDED(ControlVoice(SOUND_OP_STOP, 0, 0, false, 0)));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 3, false, 0));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 2, 3, false, 0));
    EXPECT_TRUE(lips->IsSpeaking());
    ASSERT_TRUE(SUCCEEDED(ControlVoice(SOUND_OP_STOP, 1, 0, false, 0)));
    for (int frame = 0; frame < 8; ++frame) {
        EXPECT_FALSE(lips->IsSpeaking());
        EXPECT_EQ(Frame(lips, 50), 0u);
    }
}

TEST_F(LipSyncVoiceTest, LongFrameStepsTheMouthOnce) {
    CModule_Animation_LipSync* lips = Bustup(1, MakeImageId(kImageKindBustup, 0));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 3, false, 0));
    // 250 ms of the loud block 0 make one step of the pattern (0, 1, 2 ...), not two; at 250 ms
    // the quiet block 2 closes the mouth.
    EXPECT_EQ(Frame(lips, 250), 1u);
    EXPECT_EQ(Frame(lips, 250), 0u);
}

// The demo's own data: the looping animation "op_" of "ef.arc" beside bust-up 1 of speaker 3 in
// "bu0000.kav" with its lip-sync in slot 21, both run by the controller's frames.
TEST_F(LipSyncVoiceTest, DemoAnimationAndLipSyncRunTogether) {
    mirabu::WStrCopy(g_DataFolder, MAX_PATH,
                     mirabu::Utf8ToUtf16(std::string(MIRABU_BUILD_DIR) + "/Data/"));
    const DWORD savedMode = GetDataSourceMode();
    SetDataSourceMode(DataSourceLooseFirst);
    g_BustupContents.Clear();
    ASSERT_EQ(BuildBustupContentsTable(), S_OK);
    mirabu::CrtSrand(1);

    ASSERT_EQ(CreateAnimationObject(&manager, 5, 0, 0, u"op_", 1, 3, 100, true, false, true), S_OK);
    auto* animation =
        dynamic_cast<CModule_Animation_PictAnim*>(manager.FindObject(5)->FindModule(kPictAnimSlot));
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->GetFrameCount(), 3u);
    POINT origin{};
    ASSERT_EQ(ReadKavFileOrigin(&origin, u"bu0000.kav", 1, nullptr, 0), S_OK);
    CModule_Animation_LipSync* lips =
        Bustup(1, MakeImageId(kImageKindBustup, 1), SIntPair{origin.x, origin.y});
    ASSERT_EQ(lips->GetPictureCount(), 3u);
    EXPECT_EQ(lips->GetSpeaker(), 3u);
    const RECT mouth = lips->GetMouthRect();
    ASSERT_EQ(mouth.right - mouth.left, 32);
    ASSERT_EQ(mouth.bottom - mouth.top, 16);
    CObject* body = manager.FindObject(1);
    body->SetPosition(origin.x, origin.y);
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 3, false, 0));

    // 50 ms frames through the controller (the objects' tasks start moving on the second frame):
    // the animation loops 0, 0, 1, 1, 2, 2, 0 ...; the mouth opens while the voice is loud and
    // every picture drawn is the mouth picture shown.
    std::vector<imgsynth::CCanvas> mouths;
    for (const char* subject : {"mouth0", "mouth1", "mouth2"}) {
        mouths.emplace_back(32, 16);
        ASSERT_TRUE(imgsynth::PaintSubject(&mouths.back(), subject, 0, "", 1));
    }
    g_FrameElapsedMs = 50;
    std::vector<DWORD> frames;
    bool opened = false;
    for (int frame = 0; frame < 14; ++frame) {
        EXPECT_EQ(g_Graphics.Clear(), S_OK);
        ASSERT_TRUE(controller.Run());
        const ULONGLONG before = m_Ms * 44100 / 1000;
        m_Ms += 50;
        ASSERT_TRUE(mirabu::audio::StepNullDevice(DWORD(m_Ms * 44100 / 1000 - before)));
        frames.push_back(animation->GetParams().current);
        const DWORD shown = lips->GetShownPicture();
        opened = opened || shown != 0;
        const std::vector<std::uint32_t> px = gfxtest::BackBufferRgb();
        for (const auto& [x, y] :
             {std::pair{0, 0}, std::pair{16, 8}, std::pair{16, 4}, std::pair{31, 15}}) {
            EXPECT_EQ(
                px[size_t(origin.y + mouth.top + y) * 800 + size_t(origin.x + mouth.left + x)],
                mouths[shown].At(x, y) & 0x00FFFFFF)
                << frame;
        }
        if (frame == 1) {
            EXPECT_TRUE(WriteFramePng(
                (std::filesystem::path(MIRABU_BUILD_DIR) / "advobject-demo" / "demo-lipsync.png")
                    .string(),
                px));
        }
    }
    EXPECT_EQ(frames, (std::vector<DWORD>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0}));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(animation->IsRunning());
    g_FrameElapsedMs = 0;
    SetDataSourceMode(savedMode);
}

} // namespace
} // namespace advtest
