// The message window as the adventure part drives it: created with the adventure part's record,
// skinned with the demo skin, shown with its fade, fed a speaker's name and two lines, with a
// face that moves, waits and shakes, under a one-second screen vibration. Chosen frames are
// written as <build>/adv-window/*.png; a few are compared with golden pictures.
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"

#include <png.h>

#include <bit>
#include <cstdlib>
#include <cstring>

#include "common/effectcontrol/screeneffect/Vibrate.h"
#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/textcontrol/FontTable.h"
#include "common/utilitys/ThreadJob.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/app/ByteOrder.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "platform/gdi/FontContext.h"
#include "tests/common/windowcontrol/BuiltSkinSupport.h"
#include "tests/support/StrictRun.h"

using namespace transtest;

namespace {

// One frame of test time; the frame counts below are chosen from it, 10 frames making 200 ms.
constexpr DWORD kFrameMs = 20;
// Largest difference in one colour channel that still counts as equal: 100 against 102 passes, 100
// against 103 does not.
constexpr int kTolerance = 2;
// Share of the pixels that may exceed the tolerance; for the 800 by 360 area compared below that
// is 2880 of 288000.
constexpr double kMaxOffShare = 0.01;

// Length-prefixed CP932 records, as the compiled text holds them.
std::string Records(const std::vector<std::string>& lines) {
    // Each line becomes a four-byte little-endian length and its bytes, without a terminator. The
    // length counts bytes, not characters: the four-byte name gives 04 00 00 00 followed by its
    // bytes.
    std::string out;
    for (const std::string& line : lines) {
        BYTE length[4];
        le::Store32(length, static_cast<DWORD>(line.size()));
        out.append(reinterpret_cast<const char*>(length), 4);
        out += line;
    }
    return out;
}

// The pointer is good only while the string lives unchanged.
const BYTE* Bytes(const std::string& s) {
    return reinterpret_cast<const BYTE*>(s.data());
}

// "ミラ" and two lines of the demo in CP932.
const std::string kName = "\x83\x7E\x83\x89";
const std::string kLine1 = "\x82\xB1\x82\xF1\x82\xC9\x82\xBF\x82\xCD\x81\x41\x90\xA2\x8A\x45"
                           "\x81\x42"; // こんにちは、世界。
const std::string kLine2 = "Message window demo.";

struct SVoiceCall {
    DWORD op, channel, sound, loop, fade;
};
// The voice control is installed as a plain function without any context, so its calls are
// collected in a static list that SetUp empties.
std::vector<SVoiceCall>& VoiceCalls() {
    static std::vector<SVoiceCall> calls;
    return calls;
}
HRESULT FakeVoiceControl(DWORD op, DWORD channel, DWORD sound, DWORD loop, DWORD fade) {
    VoiceCalls().push_back({op, channel, sound, loop, fade});
    return S_OK;
}

// Returns false if the file cannot be opened or decoded. The size is known after the first stage,
// so it may already be set when the second stage fails.
bool ReadPng(const std::filesystem::path& path, std::vector<uint32_t>* argb, DWORD* w, DWORD* h) {
    png_image image;
    // libpng expects the structure zeroed, with its version filled in, before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.string().c_str()) == 0) {
        return false;
    }
    // Blue, green, red, alpha in memory is 0xAARRGGBB in a little-endian 32-bit value, the layout
    // the frames are compared in.
    image.format = PNG_FORMAT_BGRA;
    argb->assign(size_t(image.width) * image.height, 0);
    *w = image.width;
    *h = image.height;
    // A row stride of 0 means rows packed without gaps, which matches the size given to the
    // buffer. This call also frees what libpng holds, whether or not it succeeds.
    return png_image_finish_read(&image, nullptr, argb->data(), 0, nullptr) != 0;
}

// Each test gets the built skin, two fonts and fixed user settings on top of the effect tests'
// scene. These live in globals, so what was there before is kept in members and put back by
// TearDown.
class AdvWindowTest : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // A fatal failure inside the helper would only leave the helper; the macro makes it end
        // SetUp as well.
        ASSERT_NO_FATAL_FAILURE(skintest::LoadBuiltWindowSkin(m_SavedFolder));
        mirabu::UseSyntheticGlyphs(false);
        g_FontTable.RemoveAll();
        const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        // The number 2 is what QueriesAndRefusals reads back as the skin's message font.
        const SFontRecord mincho{2, u"ＭＳ 明朝", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
        ASSERT_EQ(g_FontTable.Register(&mincho, nullptr), S_OK);
        // Copied before the setters below change the shared settings. The golden pictures depend
        // on those values.
        m_SavedInf.CopyFrom(&g_SystemInf);
        g_SystemInf.SetInterfaceAnimation(true);
        // Slow enough that the lines of the scenario test are still being fed after 160 ms, which
        // that test relies on.
        g_SystemInf.SetTextSpeed(40);
        g_SystemInf.SetWindowOpacity(200);
        AdvWindow::SetVoiceControl(&FakeVoiceControl);
        VoiceCalls().clear();
        Scene().scene = EScene::Bands;
    }
    void TearDown() override {
        AdvWindow::SetVoiceControl(nullptr);
        // Runs before the fonts and skins go, so that whatever the base class shuts down can still
        // use them.
        EffectTest::TearDown();
        g_FontTable.RemoveAll();
        ReleaseSkinDatabase();
        g_SystemInf.CopyFrom(&m_SavedInf);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
    }

    // The adventure part's window: one 1024 texture, item 200, 4 strings, a 256 spare texture.
    CTaskInfo* CreateWindow(CAdvTextInfoPack* pack) {
        SAdvWindowCreateInfo info;
        info.moveProcPriority = 10;
        info.drawProcPriority = 0x06002738;
        info.skinTextureCount = 1;
        info.skinTextureSides = kSides;
        info.itemWord = 200;
        info.messageEntries = 4;
        info.infoPack = pack;
        info.textSettings = &m_TextSettings;
        info.spareTextureSize = 256;
        CTaskInfo*& slot = NewSlot();
        // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
        // Callers that go on without a window would fail later.
        EXPECT_EQ(AdvWindow::Create(&slot, nullptr, &info), S_OK);
        return slot;
    }
    // Skinned, at the skin's place and default size.
    CTaskInfo* SkinnedWindow(CAdvTextInfoPack* pack) {
        CTaskInfo* task = CreateWindow(pack);
        // The skin has to come before the rectangle: SetRect fails on a window without one.
        EXPECT_EQ(AdvWindow::SetSkinByName(task, u"Standard"), S_OK);
        const POINT at = {20, 430};
        // A size of -1 asks for the skin's default, 760 by 150 for this skin.
        const SIZE size = {-1, -1};
        EXPECT_EQ(AdvWindow::SetRect(task, &at, &size), S_OK);
        return task;
    }
    static CTWork_AdvWindow* Work(CTaskInfo* task) { return WorkOf<CTWork_AdvWindow>(task); }
    HRESULT SetText(CTaskInfo* task, bool name, const std::vector<std::string>& lines) {
        // Kept in a member so that the bytes passed below stay valid until the next call. When a
        // name is given it is the first record, and it counts among the lines.
        m_Block = Records(lines);
        return AdvWindow::SetText(task, 0, 0, 0, name, static_cast<DWORD>(lines.size()),
                                  Bytes(m_Block), nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    }
    // For looking at only; nothing compares these pictures. A failed write is reported but does
    // not stop the calling test.
    void Save(const char* name) {
        ASSERT_TRUE(WritePicture(OutputFolder("adv-window") / name, BackBuffer()));
    }
    // The window's part of the last frame against its golden picture.
    void CompareGolden(const char* name) {
        constexpr RECT kArea = {0, 240, 800, 600};
        const DWORD w = kArea.right - kArea.left;
        const DWORD h = kArea.bottom - kArea.top;
        const std::vector<uint32_t> frame = BackBuffer();
        std::vector<uint32_t> px(size_t(w) * h);
        for (DWORD y = 0; y < h; ++y) {
            for (DWORD x = 0; x < w; ++x) {
                // Row 0 of the area is row 240 of the 800 pixel wide frame, so its first pixel is
                // frame[192000]. Alpha is forced to opaque, which keeps the written picture
                // viewable.
                px[size_t(y) * w + x] = 0xFF000000u | frame[size_t(y + kArea.top) * 800 + x];
            }
        }
        const std::filesystem::path out = OutputFolder("adv-window") / name;
        ASSERT_TRUE(mirabu::WritePng(out.string(), px.data(), w, h, w * 4));
        const std::filesystem::path golden =
            std::filesystem::path(MIRABU_SOURCE_DIR) / "tests/common/windowcontrol" / name;
        // With this variable set the new picture replaces the golden one before it is read, so the
        // comparison then runs against the picture just made.
        if (std::getenv("MIRABU_UPDATE_GOLDEN") != nullptr) {
            std::filesystem::copy_file(out, golden,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::vector<uint32_t> expected;
        DWORD gw = 0;
        DWORD gh = 0;
        ASSERT_TRUE(ReadPng(golden, &expected, &gw, &gh)) << golden;
        // Both sizes must match before the loop below uses one index for the two pictures.
        ASSERT_EQ(gw, w);
        ASSERT_EQ(gh, h);
        size_t off = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            for (int shift : {0, 8, 16}) {
                if (std::abs(int((px[i] >> shift) & 0xFF) - int((expected[i] >> shift) & 0xFF)) >
                    kTolerance) {
                    ++off;
                    // A pixel counts once, however many of its channels are off.
                    break;
                }
            }
        }
        EXPECT_LE(off, size_t(kMaxOffShare * double(px.size()))) << "see " << out;
    }

    // Static because the create record holds a pointer to it, which must not dangle when
    // CreateWindow returns.
    static constexpr DWORD kSides[1] = {1024};
    SSceneTextSettings m_TextSettings;
    std::string m_Block;
    CSystemInf m_SavedInf;
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

// One long scene in which each step starts from the frame the last one left, so adding or removing
// frames shifts the pictures and time checks that follow.
TEST_F(AdvWindowTest, ScenarioLineWithNameFaceAndVibration) {
    CAdvTextInfoPack pack;
    CTaskInfo* task = CreateWindow(&pack);
    ASSERT_NE(task, nullptr);
    CTWork_AdvWindow* work = Work(task);
    EXPECT_EQ(task->MvPrio(), 10u);
    EXPECT_EQ(task->DrPrio(), 0x06002738u);
    EXPECT_NE(work->GetSpareTexture(), nullptr);
    EXPECT_EQ(work->GetFlags(), CTWork_AdvWindow::FlagMessage | CTWork_AdvWindow::FlagName);
    // -1 stands for no skin; the first one set gets index 0.
    EXPECT_EQ(work->GetSkinIndex(), -1);
    const SIZE noSize = {-1, -1};
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::SetRect(task, nullptr, &noSize), E_FAIL); // no skin yet
        EXPECT_EQ(AdvWindow::SetSkinByName(task, u"Nothing"), E_FAIL);
    }
    ASSERT_EQ(AdvWindow::SetSkinByName(task, u"Standard"), S_OK);
    EXPECT_EQ(work->GetSkinIndex(), 0);
    const POINT at = {20, 430};
    ASSERT_EQ(AdvWindow::SetRect(task, &at, &noSize), S_OK);
    POINT pos = {};
    SIZE size = {};
    ASSERT_EQ(AdvWindow::GetRect(task, &pos, &size), S_OK);
    EXPECT_EQ(size.cx, 760); // the skin's default size
    EXPECT_EQ(size.cy, 150);
    // The name sits 16 to the right of the window's position and 40 above it.
    EXPECT_EQ(work->GetNamePosition().x, 36);
    EXPECT_EQ(work->GetNamePosition().y, 390);

    // The 200 ms fade; the window counts as shown from its start.
    ASSERT_EQ(AdvWindow::Show(task, true), S_OK);
    EXPECT_TRUE(AdvWindow::IsShown(task));
    EXPECT_TRUE(AdvWindow::IsMotionPlaying(task));
    // 120 ms into the fade, so the picture shows the window half transparent; the 10 frames after
    // it reach 320 ms, well past the end.
    Frames(6, kFrameMs);
    Save("fade-in.png");
    Frames(10, kFrameMs);
    EXPECT_FALSE(AdvWindow::IsMotionPlaying(task));
    EXPECT_EQ(work->GetState(), CTWork_AdvWindow::StateIdle);
    EXPECT_EQ(work->MessageRender().GetOpacity(), 255);

    // A name and two lines at the user's text speed; the name at once.
    ASSERT_EQ(SetText(task, true, {kName, kLine1, kLine2}), S_OK);
    EXPECT_TRUE(work->GetFlags() & CTWork_AdvWindow::FlagName);
    // 160 ms: the message is still being fed, while the name was complete from the start.
    Frames(8, kFrameMs);
    EXPECT_FALSE(AdvWindow::IsTextComplete(task));
    EXPECT_FALSE(work->NameText().IsFeeding());
    Save("feeding.png");
    EXPECT_EQ(AdvWindow::CompleteTextFeed(task), S_OK);
    EXPECT_TRUE(AdvWindow::IsTextComplete(task));
    // Completing the feed changes the text's state; the frame puts it on the screen for the golden
    // picture.
    Frame(kFrameMs);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    DWORD counter = 1;
    EXPECT_EQ(AdvWindow::GetTextCounter(task, &counter), S_OK);
    EXPECT_EQ(counter, 0u);
    CompareGolden("golden_adv_window_text.png");

    // A face that moves into the face window (it hangs from its bottom centre), waits and
    // shakes.
    ASSERT_EQ(AdvWindow::SetFace(task, 0, AdvFaceWindow::FaceSourceFace, 1, true), S_OK);
    // Motions of one face queue up: the move takes the first 300 ms, the wait the next 300, and
    // the shaking starts at 600.
    ASSERT_EQ(AdvWindow::AddFacePositionMotion(task, 0, 300, 80.0f, 160.0f), S_OK);
    ASSERT_EQ(AdvWindow::AddFaceWaitMotion(task, 0, 300), S_OK);
    ASSERT_EQ(AdvWindow::AddFaceVibrationMotion(task, 0, 600, 200, 4, 2), S_OK);
    ASSERT_EQ(AdvWindow::UpdateFaceVisibility(task), S_OK);
    EXPECT_TRUE(work->GetFlags() & CTWork_AdvWindow::FlagFace);
    // 15 frames are exactly the 300 ms of the move, so the face stands at its target without any
    // rounding left.
    Frames(15, kFrameMs);
    AdvFaceWindow::CFaceObject* face = work->Faces().FindFace(0);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetX(), 80.0f);
    EXPECT_EQ(face->GetY(), 160.0f);
    Save("face-moved.png");
    // 700 ms since the motions were added, 100 ms into the shaking.
    Frames(20, kFrameMs);
    Save("face-shaking.png");

    // One second of screen vibration over the window.
    VibrateParams v;
    // Values are fixed point with 16 fraction bits, so 6 << 16 means 6. On the same scale the
    // angle 0x0800 is 0.03125, which as radians gives the 1.8 degrees noted below.
    v.amplitudeX = 6 << 16;
    v.decayX = 24 << 16;
    v.amplitudeY = 4 << 16;
    v.decayY = 16 << 16;
    v.angleAmplitude = 0x0800; // about 1.8 degrees
    v.angleDecay = 0x2000;
    v.speed = 12 << 16;
    v.minTime = 1000;
    v.segmentCount = 0;
    // A reference to the slot, not a copy of the pointer: the slot becomes null when the task
    // ends, and that is how the end is noticed below.
    CTaskInfo*& vibration = NewSlot();
    // 0x06002739 is one above the window's draw priority, 0x06002738.
    ASSERT_EQ(StartScreenVibrate(&vibration, nullptr, &v, 0, 0x06002739, 1), S_OK);
    Frames(13, kFrameMs);
    Save("vibrating.png");
    // 48 frames in all, 960 ms, just short of the minimum time of 1000.
    Frames(35, kFrameMs);
    EXPECT_NE(vibration, nullptr); // still within its second
    // The decay after the second has no fixed length here, so the loop waits for up to 600 ms more
    // and stops as soon as the slot is empty.
    for (int i = 0; i < 30 && vibration != nullptr; ++i) {
        Frame(kFrameMs);
    }
    EXPECT_EQ(vibration, nullptr); // ended by itself after its second and its decay
    // Gives the face time to finish shaking as well; otherwise the golden picture would depend on
    // the phase of the motion.
    Frames(30, kFrameMs);
    EXPECT_EQ(face->GetMotionX(), 0.0f);
    CompareGolden("golden_adv_window_face.png");

    // A new page clears the name plate; a text without a name leaves it off.
    EXPECT_EQ(AdvWindow::SetNewPage(task), S_OK);
    ASSERT_EQ(SetText(task, false, {kLine2}), S_OK);
    EXPECT_FALSE(work->GetFlags() & CTWork_AdvWindow::FlagName);
    EXPECT_EQ(AdvWindow::CompleteTextFeed(task), S_OK);
    Frame(kFrameMs);
    Save("new-page.png");

    ASSERT_EQ(AdvWindow::Hide(task, true), S_OK);
    EXPECT_FALSE(AdvWindow::IsShown(task));
    Frames(4, kFrameMs);
    Save("fade-out.png");
    Frames(10, kFrameMs);
    // An exact comparison: after 280 ms of a 200 ms fade neither the window nor the vibration may
    // leave a trace on the scene.
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
}

TEST_F(AdvWindowTest, ShowHideAndMotions) {
    CAdvTextInfoPack pack;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::Show(nullptr, true), E_INVALIDARG);
    }
    // Hiding no window counts as nothing to do, whereas showing none is an error.
    EXPECT_EQ(AdvWindow::Hide(nullptr, true), S_FALSE);
    CTaskInfo* task = SkinnedWindow(&pack);
    CTWork_AdvWindow* work = Work(task);
    // Interface animation off: at once, no motion.
    g_SystemInf.SetInterfaceAnimation(false);
    ASSERT_EQ(AdvWindow::Show(task, true), S_OK);
    EXPECT_FALSE(AdvWindow::IsMotionPlaying(task));
    EXPECT_TRUE(AdvWindow::IsShown(task));
    EXPECT_EQ(work->MessageRender().GetOpacity(), 255);
    ASSERT_EQ(AdvWindow::Show(task, true), S_OK); // already shown
    ASSERT_EQ(AdvWindow::Hide(task, true), S_OK);
    EXPECT_FALSE(AdvWindow::IsShown(task));
    EXPECT_EQ(work->MessageRender().GetOpacity(), 0);
    // A second motion first ends the running one at its end state.
    g_SystemInf.SetInterfaceAnimation(true);
    ASSERT_EQ(AdvWindow::Show(task, true), S_OK);
    // 60 ms, so the fade in is still running when Hide is called.
    Frames(3, kFrameMs);
    EXPECT_TRUE(AdvWindow::IsMotionPlaying(task));
    ASSERT_EQ(AdvWindow::Hide(task, true), S_OK);
    EXPECT_EQ(work->NameRender().GetOpacity(), 255); // the fade in finished, then the fade out
    Frames(2, 50); // the motion runs from the frame after its start
    // Of the two frames only the second advances the fade, by 50 of its 200 ms. 255 * 50 / 200 is
    // 63 in whole numbers, and 255 - 63 leaves 192.
    EXPECT_EQ(work->NameRender().GetOpacity(), 192);
    EXPECT_EQ(AdvWindow::FinishMotion(task), S_OK);
    EXPECT_EQ(work->MessageRender().GetOpacity(), 0);
    // S_FALSE says that no motion was left to finish.
    EXPECT_EQ(AdvWindow::FinishMotion(task), S_FALSE);
    const DWORD duration = 100;
    // Motions 1 and 3 report E_NOTIMPL but still change the state: after 1 the window counts as
    // shown, after 3 a hide has started. Number 4 and a missing duration are refused as invalid.
    EXPECT_EQ(work->StartMotion(1, &duration), E_NOTIMPL);
    EXPECT_TRUE(work->IsShown());
    EXPECT_EQ(work->StartMotion(3, &duration), E_NOTIMPL);
    EXPECT_EQ(work->GetState(), CTWork_AdvWindow::StateStartedHide);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(work->StartMotion(4, &duration), E_INVALIDARG);
        EXPECT_EQ(work->StartMotion(0, nullptr), E_INVALIDARG);
    }
    // The started state lasts only until the frames have run, even though no motion is playing.
    Frames(2, kFrameMs);
    EXPECT_EQ(work->GetState(), CTWork_AdvWindow::StateIdle);
}

TEST_F(AdvWindowTest, QueriesAndRefusals) {
    CAdvTextInfoPack pack;
    CTaskInfo* task = SkinnedWindow(&pack);
    CTWork_AdvWindow* work = Work(task);
    // Starts at a value that is not expected, so that the 2 must come from the call.
    DWORD face = 9;
    EXPECT_EQ(AdvWindow::GetMessageSkinValue(task, &face), S_OK);
    EXPECT_EQ(face, 2u); // Mincho, the skin file's default
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::GetNameSkinValue(task, nullptr), E_INVALIDARG);
    }
    EXPECT_EQ(AdvWindow::NotImplemented(task), E_NOTIMPL);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::SetCharEffect(task, 7), E_INVALIDARG);
    }
    EXPECT_EQ(AdvWindow::SetCharEffect(task, 3), S_OK);
    EXPECT_EQ(AdvWindow::GetTextInfoPack(task), &pack);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::ApplySkin(task, 0, nullptr), E_INVALIDARG);
        EXPECT_EQ(AdvWindow::SetRect(task, nullptr, nullptr), E_INVALIDARG);
    }
    // The same two null pointers that SetRect refuses are accepted here and change nothing.
    EXPECT_EQ(AdvWindow::SetRectOptional(task, nullptr, nullptr), S_OK);
    const SAdvWindowSkinState* skin = AdvWindow::GetSkinState(task);
    ASSERT_NE(skin, nullptr);
    const SWaitIconSkin* icon = nullptr;
    AdvWindow::CSkinVTextureList* textures = nullptr;
    // The fourth argument chooses the set: 1 gives waitIcons and 0 gives hiddenWaitIcons. The
    // result points into the window's own skin state.
    ASSERT_EQ(AdvWindow::GetWaitIconSkin(task, &icon, &textures, 1, WaitIconPageEnd), S_OK);
    EXPECT_EQ(icon, &skin->waitIcons[WaitIconPageEnd]);
    ASSERT_EQ(AdvWindow::GetWaitIconSkin(task, &icon, &textures, 0, WaitIconVoice), S_OK);
    EXPECT_EQ(icon, &skin->hiddenWaitIcons[WaitIconVoice]);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::GetWaitIconSkin(task, &icon, &textures, 0, 7), E_INVALIDARG);
    }
    // A task of another work.
    CTaskInfo*& other = NewSlot();
    // The temporary motion lives until the end of this statement, so its parameters can be used
    // only during the call.
    ASSERT_EQ(StartScreenVibrate(&other, nullptr, &CVibrateMotion().Params(), 0, 0, 1), S_OK);
    {
        testsupport::CExpectedErrors otherWork;
        // The type of the work is checked first: the window's own task got E_NOTIMPL from this
        // call above.
        EXPECT_EQ(AdvWindow::NotImplemented(other), HR_BAD_WORK_TYPE);
        EXPECT_FALSE(AdvWindow::IsShown(other));
    }
    // A name alone keeps the message as it was.
    ASSERT_EQ(SetText(task, false, {kLine2}), S_OK);
    const DWORD rows = work->MessageText().GetRowCount();
    ASSERT_EQ(SetText(task, true, {kName}), S_OK);
    EXPECT_EQ(work->MessageText().GetRowCount(), rows);
    // The skin's character feed time replaces the user's; the name is never fed.
    const auto* data = FindSkinData(u"Standard");
    SSkinTextStyle style = data->MessageWindow().TextStyle();
    style.charFeedTime = 0;
    // Changes the entry in the shared skin database, reached through a const pointer. The window
    // picks it up with the next text, without the skin being set again, and TearDown releases the
    // database so that other tests do not see it.
    ASSERT_EQ(const_cast<AdvWindow::CWindowSkinInfo&>(data->MessageWindow()).SetTextStyle(&style),
              S_OK);
    ASSERT_EQ(SetText(task, false, {kLine1}), S_OK);
    Frames(3, kFrameMs);
    // With a feed time of 0 the line is complete within 60 ms, although the user's speed is still
    // 40.
    EXPECT_TRUE(AdvWindow::IsTextComplete(task));
    // Faces: motions for an empty slot or a window that is not running are dropped.
    {
        testsupport::CExpectedErrors emptySlot;
        // An empty slot is not an error for the caller, but a null motion is, whatever the slot.
        EXPECT_EQ(AdvWindow::AddFaceWaitMotion(task, 5, 100), S_OK);
        EXPECT_EQ(AdvWindow::AddFaceMotion(task, 5, nullptr), E_INVALIDARG);
    }
    // With false as the last argument the face is entered without loading its picture; the call
    // with true below loads this one too.
    ASSERT_EQ(AdvWindow::SetFace(task, 5, 0, 1, false), S_OK);
    EXPECT_FALSE(work->Faces().FindFace(5)->HasPicture());
    ASSERT_EQ(AdvWindow::SetFace(task, 6, 0, 1, true), S_OK); // reloads every face
    EXPECT_TRUE(work->Faces().FindFace(5)->HasPicture());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(AdvWindow::SetFace(task, 6, 3, 1, true), E_INVALIDARG);
    }
    task->Stop();
    // Still S_OK on a stopped task, so the motion count is what shows that the motion was dropped.
    EXPECT_EQ(AdvWindow::AddFaceWaitMotion(task, 5, 100), S_OK);
    EXPECT_EQ(work->Faces().FindFace(5)->GetMotionCount(), 0u);
    EXPECT_EQ(AdvWindow::ClearFace(task), S_OK); // not running: nothing
    EXPECT_NE(work->Faces().FindFace(5), nullptr);
    // A replay would normally start by removing the faces; on a stopped task they stay.
    ASSERT_EQ(AdvWindow::ReplayFaceCommands(task, nullptr), S_OK);
    EXPECT_NE(work->Faces().FindFace(5), nullptr);
}

// Here the window hangs its item into a widget control supplied by the caller, which the other
// tests leave out.
TEST_F(AdvWindowTest, WidgetItemTextFlagAndTemporaryRelease) {
    GsUIF::CControl control;
    ASSERT_TRUE(control.Initialize());
    CAdvTextInfoPack pack;
    SAdvWindowCreateInfo info;
    info.skinTextureCount = 1;
    info.skinTextureSides = kSides;
    info.control = &control;
    info.parentItem = control.GetRootItem();
    // The low word is the item's id, 200, and the bit above it sets FLAG_OPTION on both texts.
    info.itemWord = 0x10000 | 200; // the texts' flag and the item id
    info.messageEntries = 4;
    info.infoPack = &pack;
    info.textSettings = &m_TextSettings;
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(AdvWindow::Create(&slot, nullptr, &info), S_OK);
    CTWork_AdvWindow* work = Work(slot);
    GsUIF::CItem* item = work->GetItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetId(), 200);
    EXPECT_EQ(item->GetParent(), control.GetRootItem());
    // The item carries a pointer back to the work that owns it.
    EXPECT_EQ(item->GetDesc().user1, reinterpret_cast<UINT_PTR>(work));
    EXPECT_EQ(item->GetChildren().size(), 2u); // the two texts' items
    EXPECT_TRUE(work->MessageText().GetFlags() & CAdvText::FLAG_OPTION);
    EXPECT_TRUE(work->NameText().GetFlags() & CAdvText::FLAG_OPTION);
    // No spare texture size was given, so none is made; the windows of the other tests ask for
    // 256.
    EXPECT_EQ(work->GetSpareTexture(), nullptr);
    // Creating again into the running slot changes nothing.
    EXPECT_EQ(AdvWindow::Create(&slot, nullptr, &info), S_OK);
    EXPECT_EQ(Work(slot), work);
    ASSERT_EQ(AdvWindow::SetSkinByName(slot, u"Standard"), S_OK);
    ASSERT_EQ(AdvWindow::SetFace(slot, 0, 0, 1, true), S_OK);
    EXPECT_EQ(AdvWindow::RequestTempRelease(slot), S_OK);
    // A frame runs between the release request and the restore, with a skin and a face loaded.
    Frame(kFrameMs);
    EXPECT_EQ(AdvWindow::TempRestore(slot), S_OK);
    // Ends the window before its control, since its item is a child of the control's root;
    // afterwards the root must be empty.
    work->Terminate();
    EXPECT_TRUE(control.GetRootItem()->GetChildren().empty());
    EXPECT_EQ(work->GetSkinIndex(), -1);
    control.Terminate();
}

TEST_F(AdvWindowTest, RedisplayStopVoicesAndReplayAfterALoad) {
    // The text as the text commands left it, saved and loaded into another pack.
    CAdvTextInfoPack saved;
    saved.m_TextFlags = 1; // with a name
    // The line breaks split this into three records, the name first, as the count after loading
    // confirms.
    ASSERT_EQ(saved.m_Text.AppendText((kName + "\n" + kLine1 + "\n" + kLine2).c_str()), S_OK);
    ASSERT_EQ(saved.CloseRanges(), S_OK); // the end of the text command marks the text
    // The voices are stopped further down on channels 3 and 17, the last digits of these two
    // numbers.
    ASSERT_EQ(saved.AddVoice(100003), S_OK);
    ASSERT_EQ(saved.AddVoice(200017), S_OK);
    // Returns nothing, as the ASSERT inside requires, so a failure there does not end the test
    // itself.
    const auto command = [&](DWORD kind, DWORD slot, DWORD a, DWORD b, DWORD c) {
        const AdvFaceWindow::SFaceCommand record{kind, slot, a, b, c, 0};
        ASSERT_EQ(saved.m_Face.AddCommand(&record), S_OK);
    };
    // Kind 0 sets the face of a slot; the kinds after it add motions to that slot.
    command(0, 1, AdvFaceWindow::FaceSourceBustup, 1, 0);
    command(AdvFaceWindow::FaceMotionWait, 1, 500, 0, 0);
    // The record has only DWORD fields, so the coordinates travel as the bit patterns of floats:
    // -60.0f is stored as 0xC2700000. A plain conversion would lose the sign and any fraction.
    command(AdvFaceWindow::FaceMotionPosition, 1, 300, std::bit_cast<DWORD>(-60.0f),
            std::bit_cast<DWORD>(10.0f));
    command(9, 1, 0, 0, 0); // an unknown kind is skipped
    const std::u16string path =
        mirabu::Utf8ToUtf16((OutputFolder("adv-window") / "pack.bin").string());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(saved.Save(file), S_OK);
    // Saving left the position at the end of the data, and loading reads from the current
    // position.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    CAdvTextInfoPack pack;
    ASSERT_EQ(pack.Load(file), S_OK);
    CloseHandle(file);
    // All four commands come back, the unknown kind included; it is skipped only when they are
    // replayed.
    ASSERT_EQ(pack.m_Face.GetCount(), 4u);
    ASSERT_EQ(pack.m_Text.GetRecordCount(), 3u);
    ASSERT_EQ(pack.m_TextFlags, 1u);

    CTaskInfo* task = SkinnedWindow(&pack);
    CTWork_AdvWindow* work = Work(task);
    // Makes the window appear at once. The motions of the faces do not depend on this setting and
    // still take their time.
    g_SystemInf.SetInterfaceAnimation(false);
    ASSERT_EQ(AdvWindow::Show(task, false), S_OK);
    ASSERT_EQ(AdvWindow::RedisplayText(task), S_OK);
    EXPECT_TRUE(work->GetFlags() & CTWork_AdvWindow::FlagName);
    // The name went to its own text, so the message has two rows, not three.
    EXPECT_EQ(work->MessageText().GetRowCount(), 2u);
    // Null means the list in the window's own pack; the last step passes a list of its own
    // instead.
    ASSERT_EQ(AdvWindow::ReplayFaceCommands(task, nullptr), S_OK);
    AdvFaceWindow::CFaceObject* face = work->Faces().FindFace(1);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->HasPicture()); // the set face shows at once
    EXPECT_EQ(face->GetOrigin().x, 272);
    ASSERT_EQ(AdvWindow::UpdateFaceVisibility(task), S_OK);
    // 480 ms, so the move has not begun and the face is still at 0.
    Frames(24, kFrameMs); // within the wait of 500 ms
    EXPECT_EQ(face->GetX(), 0.0f);
    // 800 ms in all, the 500 of the wait and the 300 of the move, so the face is exactly at its
    // target.
    Frames(16, kFrameMs);
    EXPECT_EQ(face->GetX(), -60.0f);
    EXPECT_EQ(face->GetY(), 10.0f);
    Save("replayed.png");

    // Each voice of the text stopped once, with 400 ms.
    ASSERT_EQ(AdvWindow::StopTextVoices(task), S_OK);
    ASSERT_EQ(VoiceCalls().size(), 2u);
    EXPECT_EQ(VoiceCalls()[0].channel, 3u);
    EXPECT_EQ(VoiceCalls()[1].channel, 17u);
    for (const SVoiceCall& call : VoiceCalls()) {
        EXPECT_EQ(call.op, 0u);
        EXPECT_EQ(call.fade, 400u);
    }
    // A replay of an empty list leaves no face.
    AdvFaceWindow::CFaceSaveData none;
    ASSERT_EQ(AdvWindow::ReplayFaceCommands(task, &none), S_OK);
    // The flag for the face window changes only with this call, not with the replay itself.
    ASSERT_EQ(AdvWindow::UpdateFaceVisibility(task), S_OK);
    EXPECT_FALSE(work->GetFlags() & CTWork_AdvWindow::FlagFace);
}

} // namespace
