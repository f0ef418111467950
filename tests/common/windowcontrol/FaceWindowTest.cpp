// Faces from generated picture banks: their origins, their motion queues, their drawing order,
// and the "FAMs" block of the face commands.
#include <gtest/gtest.h>

#include <cstring>

#include "common/directgraphics/DrawSprite.h"
#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "common/windowcontrol/face/AdvFaceWindow.h"
#include "common/windowcontrol/face/AdvFaceWindowMotion.h"
#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/kavpack/KavPack.h"

using namespace AdvFaceWindow;

namespace {

// Colour type 2 is PNG truecolour without alpha, so a drawn pixel can be compared directly with
// the decoded one.
imgsynth::SPngSpec Spec(DWORD w, DWORD h, imgsynth::EPattern pattern) {
    imgsynth::SPngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colourType = 2;
    spec.pattern = pattern;
    return spec;
}

// Both faces have the same size and differ only in pattern, so a pixel's colour tells which one
// was drawn on top.
const imgsynth::SPngSpec kFaceA = Spec(40, 30, imgsynth::EPattern::Bars);
const imgsynth::SPngSpec kFaceB = Spec(40, 30, imgsynth::EPattern::Gradient);

// Writes small picture banks into the test's data folder and offers helpers to draw the faces and
// compare pixels of the back buffer with the source pictures.
class FaceWindowTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        // Faces 1 and 2; bust-up 1 with an origin, bust-up 513 (the next bank) without.
        kavpack::SContainer faces;
        // The order sets the numbers: face numbers count from 1, so kFaceA becomes face 1 and
        // kFaceB face 2.
        for (const auto& spec : {kFaceA, kFaceB}) {
            kavpack::SPicture p;
            p.stream = imgsynth::MakePng(spec);
            faces.pictures.push_back(p);
        }
        Bank("fa0000.kav", faces);
        kavpack::SContainer withOrigin;
        kavpack::SPicture bust;
        bust.stream = imgsynth::MakePng(Spec(64, 96, imgsynth::EPattern::Bars));
        bust.hasOrigin = true;
        bust.originX = 12;
        bust.originY = 34;
        withOrigin.pictures.push_back(bust);
        Bank("bu0000.kav", withOrigin);
        // Only the flag is cleared; 12 and 34 stay in the structure, so the origin of 0, 0
        // expected later shows that the flag decides.
        bust.hasOrigin = false;
        kavpack::SContainer without;
        without.pictures.push_back(bust);
        // A bank covers 512 numbers counted from 1: number 513 is the first picture of bank 1, as
        // number 1 is of bank 0.
        Bank("bu0001.kav", without);
    }
    void Bank(const std::string& name, const kavpack::SContainer& c) {
        std::string bytes;
        std::string error;
        // A failed assertion leaves only this helper; SetUp goes on to the next bank.
        ASSERT_TRUE(kavpack::BuildContainerForName(c, PathOf(name), {}, &bytes, &error)) << error;
        WriteFile(name, bytes);
    }
    // Reads one pixel of the back buffer as 0xRRGGBB. The whole surface is copied for each call,
    // and the row length is the 800 pixels of the device.
    static DWORD Pixel(INT32 x, INT32 y) {
        std::vector<uint32_t> px;
        IDirect3DSurface9* back = nullptr;
        if (FAILED(g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) {
            // The value has bits above the low 24, so it can equal no masked pixel and a failed
            // read fails the comparison.
            return 0xDEADBEEF;
        }
        mirabu::ReadSurfaceArgb(back, &px);
        // GetBackBuffer added a reference, which has to be given back.
        back->Release();
        return px[size_t(y) * 800 + size_t(x)] & 0xFFFFFF;
    }
    // The expected colour of a picture's own pixel, packed the same way as the result of Pixel.
    static DWORD Rgb(const imgsynth::SPngSpec& spec, DWORD x, DWORD y) {
        const imgsynth::SRgba c = imgsynth::DecodedPixel(spec, x, y);
        return (DWORD(c.r) << 16) | (DWORD(c.g) << 8) | c.b;
    }
    // Clears the screen to black before drawing, so a pixel no face covers reads 0. The scene is
    // ended before the result of Draw is returned, also when Draw failed.
    HRESULT DrawFaces(CFaceManager* faces, INT32 x, INT32 y) {
        EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
        g_Graphics.RestoreDefaultStates();
        const RECT all = {0, 0, 800, 600};
        DrawFillRect(&g_Graphics, &all, 0, 0, 1, 1, 0, 0, 255, 0);
        const HRESULT hr = faces->Draw(&g_Graphics, x, y, 255);
        g_Graphics.EndScene();
        return hr;
    }
    // A motion of the type set up by the caller.
    template <typename T> static T* Make(DWORD type, IFaceObjectMotion** base) {
        // Expectations are used instead of assertions, as a function that returns a value cannot
        // use the latter. The caller gets two pointers to one motion: the typed one for Setup and
        // the base for AddMotion.
        EXPECT_EQ(CreateFaceMotion(type, base), S_OK);
        T* typed = nullptr;
        // On a type mismatch the cast fails and the typed pointer stays null.
        EXPECT_EQ(CastFaceMotion(*base, &typed), S_OK);
        return typed;
    }
};

// Checks the three sources of an origin in turn: the bottom centre for faces without a skin, the
// bank's own values for bust-ups, and the skin's anchors for faces.
TEST_F(FaceWindowTest, OriginsFromSkinBankOrBottomCentre) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 1), S_OK);
    ASSERT_EQ(faces.SetFace(1, FaceSourceBustup, 1), S_OK);
    ASSERT_EQ(faces.SetFace(2, FaceSourceBustup, 513), S_OK);
    ASSERT_EQ(faces.SetFace(3, FaceSourceFace, 0), S_OK); // no picture
    {
        // The scope is kept to the one call, so that an error logged anywhere else still counts
        // against the test.
        testsupport::CExpectedErrors refused;
        // Only the two picture sources are accepted; 2 is neither.
        EXPECT_EQ(faces.SetFace(4, 2, 1), E_INVALIDARG);
    }
    EXPECT_EQ(faces.FindFace(1)->HasPicture(), false); // nothing loaded before a reload
    ASSERT_EQ(faces.ReloadAll(), S_OK);
    const CFaceObject* face = faces.FindFace(0);
    EXPECT_EQ(face->GetPictureSize().cx, 40);
    // The bottom centre of a 40 by 30 picture: 40 / 2 = 20 across and the full 30 down.
    EXPECT_EQ(face->GetOrigin().x, 20);
    EXPECT_EQ(face->GetOrigin().y, 30);
    EXPECT_EQ(faces.FindFace(1)->GetOrigin().x, 12);
    EXPECT_EQ(faces.FindFace(1)->GetOrigin().y, 34);
    // Without an origin in its bank a bust-up hangs from its top left corner, not from the bottom
    // centre as a face does.
    EXPECT_EQ(faces.FindFace(2)->GetOrigin().x, 0);
    EXPECT_EQ(faces.FindFace(2)->GetOrigin().y, 0);
    EXPECT_TRUE(faces.FindFace(2)->HasPicture());
    EXPECT_FALSE(faces.FindFace(3)->HasPicture());
    // The skin's anchors on the picture's spans; bust-ups keep their own origin.
    SFaceWindowSkin skin;
    // The centre of 40 plus 3 gives x = 23, and the end of 30 less 5 gives y = 25.
    skin.origin[0] = {SkinAnchorCenter, 3};
    skin.origin[1] = {SkinAnchorEnd, -5};
    // The new origins apply to pictures already loaded, without a reload; the reload further down
    // must then keep them.
    faces.SetSkin(&skin);
    EXPECT_EQ(faces.FindFace(0)->GetOrigin().x, 23);
    EXPECT_EQ(faces.FindFace(0)->GetOrigin().y, 25);
    EXPECT_EQ(faces.FindFace(1)->GetOrigin().x, 12);
    ASSERT_EQ(faces.ReloadAll(), S_OK);
    EXPECT_EQ(faces.FindFace(0)->GetOrigin().y, 25);
    // A face made after the skin hangs from its bottom centre again.
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 1), S_OK);
    // Loads this one face without touching the others.
    ASSERT_EQ(faces.FindFace(0)->Load(), S_OK);
    EXPECT_EQ(faces.FindFace(0)->GetOrigin().y, 30);
    // A missing picture fails the reload.
    ASSERT_EQ(faces.SetFace(5, FaceSourceFace, 9), S_OK);
    {
        // The face bank holds two pictures, so number 9 cannot be found.
        testsupport::CExpectedErrors missing;
        EXPECT_TRUE(FAILED(faces.ReloadAll()));
    }
}

// Slot 1 is set before slot 0 on purpose: the drawing order must come from the slot number and not
// from the order of the calls.
TEST_F(FaceWindowTest, DrawsInSlotOrderOnlyWithAPicture) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(1, FaceSourceFace, 2), S_OK);
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 1), S_OK);
    // Set but not reloaded: nothing is drawn.
    ASSERT_EQ(DrawFaces(&faces, 200, 200), S_OK);
    // The point lies inside the area the faces would cover, x 180 to 219 and y 170 to 199, so
    // black means that neither was drawn.
    EXPECT_EQ(Pixel(200, 185), 0u);
    ASSERT_EQ(faces.ReloadAll(), S_OK);
    // Origin (20, 30) at (200, 200): picture point (p, q) at (180 + p, 170 + q).
    ASSERT_EQ(DrawFaces(&faces, 200, 200), S_OK);
    EXPECT_EQ(Pixel(185, 180), Rgb(kFaceB, 5, 10)); // slot 1 covers slot 0
    CFaceObject* top = faces.FindFace(1);
    // The face's position is added to the point given to Draw: slot 1 moves 100 to the right and
    // uncovers slot 0. Its pixel (5, 10) is now at x = 285.
    top->SetPosition(100.0f, 0.0f);
    ASSERT_EQ(DrawFaces(&faces, 200, 200), S_OK);
    EXPECT_EQ(Pixel(185, 180), Rgb(kFaceA, 5, 10));
    EXPECT_EQ(Pixel(285, 180), Rgb(kFaceB, 5, 10));
    // Replacing a face drops its motions.
    IFaceObjectMotion* wait = nullptr;
    Make<CFaceMotion_Wait>(FaceMotionWait, &wait)->Setup(100);
    top->AddMotion(wait);
    EXPECT_EQ(top->GetMotionCount(), 1u);
    ASSERT_EQ(faces.SetFace(1, FaceSourceFace, 2), S_OK);
    // The face is looked up again after SetFace instead of using the earlier pointer, since the
    // slot has been given a new face.
    EXPECT_EQ(faces.FindFace(1)->GetMotionCount(), 0u);
    // Setting slot 1 again replaced its face, so the count is still two.
    EXPECT_EQ(faces.GetFaceCount(), 2u);
}

// A position motion lets the queue go on at once, while a wait holds back all that follows it. The
// table steps through both in updates of 100 ms.
TEST_F(FaceWindowTest, QueueRunsNonBlockingMotionsBesideTheNext) {
    CFaceManager faces;
    // Number 0 means no picture; motions work on the face's values and need none.
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 0), S_OK);
    CFaceObject* face = faces.FindFace(0);
    IFaceObjectMotion* m = nullptr;
    Make<CFaceMotion_Position>(FaceMotionPosition, &m)->Setup(100.0f, 50.0f, 200);
    face->AddMotion(m);
    Make<CFaceMotion_Wait>(FaceMotionWait, &m)->Setup(500);
    face->AddMotion(m);
    Make<CFaceMotion_Opacity>(FaceMotionOpacity, &m)->Setup(0, 200);
    face->AddMotion(m);
    {
        testsupport::CExpectedErrors refused;
        face->AddMotion(nullptr); // refused, logged
    }
    // The refused null left no entry in the queue.
    EXPECT_EQ(face->GetMotionCount(), 3u);
    // Nothing starts before StartAll.
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_EQ(face->GetX(), 0.0f);
    ASSERT_EQ(faces.StartAll(), S_OK);
    struct SRow {
        float x;
        WORD opacity;
    };
    // One row for each update. The move takes 200 ms beside the wait. The wait ends in the fifth
    // update, and the opacity motion already gets that update's 100 ms: half of 255 is 127. The
    // sixth update brings it to 0.
    const SRow rows[] = {{50, 255}, {100, 255}, {100, 255}, {100, 255}, {100, 127}, {100, 0}};
    for (size_t i = 0; i < std::size(rows); ++i) {
        ASSERT_EQ(faces.Update(100), S_OK);
        EXPECT_EQ(face->GetX(), rows[i].x) << i;
        EXPECT_EQ(face->GetOpacity(), rows[i].opacity) << i;
    }
    EXPECT_EQ(face->GetY(), 50.0f);
    // StartAll runs the queue again from its first motion (the position starts where it is).
    face->SetPosition(0.0f, 0.0f);
    // The motions change the face's own values, so both must be put back by hand before the second
    // run.
    face->SetOpacity(255);
    ASSERT_EQ(faces.StartAll(), S_OK);
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_EQ(face->GetX(), 50.0f);
    // The queue is held by the wait again, so the opacity motion has not begun.
    EXPECT_EQ(face->GetOpacity(), 255);
}

// Every motion here is non-blocking, so all five start together in StartAll and share the same
// updates.
TEST_F(FaceWindowTest, MotionValues) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 0), S_OK);
    CFaceObject* face = faces.FindFace(0);
    IFaceObjectMotion* m = nullptr;
    // Two moves side by side: the later one, run after the first, wins every frame.
    Make<CFaceMotion_Position>(FaceMotionPosition, &m)->Setup(100.0f, 0.0f, 100);
    face->AddMotion(m);
    Make<CFaceMotion_Position>(FaceMotionPosition, &m)->Setup(0.0f, 200.0f, 100);
    face->AddMotion(m);
    // Opacity from 0 past the top ends at 255.
    face->SetOpacity(0);
    // The target of 300 is kept while the value moves, and only the result is limited: halfway it
    // is 150, not half of 255.
    Make<CFaceMotion_Opacity>(FaceMotionOpacity, &m)->Setup(300, 100);
    face->AddMotion(m);
    Make<CFaceMotion_Scale>(FaceMotionScale, &m)->Setup(2.0f, 3.0f, 0);
    face->AddMotion(m);
    Make<CFaceMotion_Angle>(FaceMotionAngle, &m)->Setup(1.5f, 100);
    face->AddMotion(m);
    ASSERT_EQ(faces.StartAll(), S_OK);
    // The scale is already set when StartAll returns, before any call to Update.
    EXPECT_EQ(face->GetScaleX(), 2.0f); // a duration of 0 jumps at the first update
    EXPECT_EQ(face->GetScaleY(), 3.0f);
    ASSERT_EQ(faces.Update(50), S_OK);
    // The first move alone would give x = 50 here. The second writes both coordinates, its own x
    // being 0, so it replaces the first one's value.
    EXPECT_EQ(face->GetX(), 0.0f);
    EXPECT_EQ(face->GetY(), 100.0f);
    EXPECT_EQ(face->GetOpacity(), 150);
    EXPECT_EQ(face->GetAngle(), 0.75f);
    ASSERT_EQ(faces.Update(50), S_OK);
    EXPECT_EQ(face->GetY(), 200.0f);
    EXPECT_EQ(face->GetOpacity(), 255);
    EXPECT_EQ(face->GetAngle(), 1.5f);
    // Finished motions stay in the queue, which is why they can still be asked for by index.
    for (DWORD i = 0; i < face->GetMotionCount(); ++i) {
        EXPECT_TRUE(face->GetMotion(i)->IsFinished()) << i;
    }
}

// First checks how the arguments of Setup become vibration parameters, then runs one vibration to
// its end on a face.
TEST_F(FaceWindowTest, VibrationMotion) {
    struct SRow {
        DWORD p1, decay;
    };
    // The second number is the decay expected for the first: 400 gives 100, while 100 and 0 both
    // give 50.
    for (const SRow& r : {SRow{100, 50}, SRow{400, 100}, SRow{0, 50}}) {
        CFaceManager faces;
        ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 0), S_OK);
        CFaceObject* face = faces.FindFace(0);
        IFaceObjectMotion* m = nullptr;
        CFaceMotion_Vibration* v = Make<CFaceMotion_Vibration>(FaceMotionVibration, &m);
        ASSERT_EQ(v->Setup(r.p1, 6, 9, 300), S_OK);
        face->AddMotion(m);
        ASSERT_EQ(faces.StartAll(), S_OK);
        const VibrateParams& p = v->Motion().Params();
        // The parameters are fixed-point with 16 fraction bits, hence the shifts: an amplitude of
        // 6 is stored as 6 * 65536 = 393216. The time stays in plain milliseconds.
        EXPECT_EQ(p.decayX, r.decay << 16) << r.p1;
        EXPECT_EQ(p.angleDecay, r.decay << 16);
        EXPECT_EQ(p.amplitudeX, 6u << 16);
        EXPECT_EQ(p.amplitudeY, 9u << 16);
        EXPECT_EQ(p.speed, r.p1 << 16);
        EXPECT_EQ(p.minTime, 300u);
        EXPECT_EQ(p.segmentCount, 4u);
    }
    // It shakes the face by its own offset, then gives it back.
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 0), S_OK);
    CFaceObject* face = faces.FindFace(0);
    IFaceObjectMotion* m = nullptr;
    // The horizontal amplitude is 0 and the vertical one 9, so the movement is looked for in y.
    Make<CFaceMotion_Vibration>(FaceMotionVibration, &m)->Setup(1, 0, 9, 200);
    face->AddMotion(m);
    ASSERT_EQ(faces.StartAll(), S_OK);
    bool moved = false;
    // The 200 ms are a minimum and the shaking may last longer, so the loop runs until the motion
    // reports its end, with 60 updates as the limit.
    for (int i = 0; i < 60 && !m->IsFinished(); ++i) {
        ASSERT_EQ(faces.Update(100), S_OK);
        // The offset may pass through 0 in a single update, so movement in any of them counts.
        moved = moved || face->GetMotionY() != 0.0f;
    }
    EXPECT_TRUE(moved);
    EXPECT_TRUE(m->IsFinished());
    // At the end the offset is back at 0 and the scale at 1, leaving no trace on the face.
    EXPECT_EQ(face->GetMotionY(), 0.0f);
    EXPECT_EQ(face->GetMotionScaleX(), 1.0f);
    EXPECT_EQ(face->GetX(), 0.0f); // the base position is not the vibration's
}

// The queue holds a wait for waits, a move of 200 ms, a wait for moves and an angle change. The
// last one shows when the second wait lets go.
TEST_F(FaceWindowTest, TypeWaits) {
    CFaceManager faces;
    ASSERT_EQ(faces.SetFace(0, FaceSourceFace, 0), S_OK);
    CFaceObject* face = faces.FindFace(0);
    IFaceObjectMotion* m = nullptr;
    // A wait for waits does not wait for itself.
    Make<CFaceMotion_TypeWait>(FaceMotionTypeWait, &m)->Setup(FaceMotionTypeWait);
    face->AddMotion(m);
    // A wait for moves holds the queue until the move has ended.
    Make<CFaceMotion_Position>(FaceMotionPosition, &m)->Setup(100.0f, 0.0f, 200);
    face->AddMotion(m);
    Make<CFaceMotion_TypeWait>(FaceMotionTypeWait, &m)->Setup(FaceMotionPosition);
    face->AddMotion(m);
    IFaceObjectMotion* last = nullptr;
    Make<CFaceMotion_Angle>(FaceMotionAngle, &last)->Setup(1.0f, 0);
    face->AddMotion(last);
    ASSERT_EQ(faces.StartAll(), S_OK);
    // No other wait was running when this one was started, so it ended at once and let the queue
    // go on to the move.
    EXPECT_TRUE(face->GetMotion(0)->IsFinished());
    EXPECT_FALSE(face->GetMotion(1)->IsFinished());
    EXPECT_TRUE(face->HasRunningMotion(FaceMotionTypeWait));
    // The second argument leaves one motion out of the search. With the only running wait excluded
    // nothing is found, which is how a wait avoids waiting for itself.
    EXPECT_FALSE(face->HasRunningMotion(FaceMotionTypeWait, face->GetMotion(2)));
    ASSERT_EQ(faces.Update(100), S_OK);
    EXPECT_EQ(face->GetAngle(), 0.0f);
    ASSERT_EQ(faces.Update(100), S_OK); // the move ends; the wait sees it at the next update
    // No time needs to pass: the wait only has to look again to see that the move has ended, and
    // the angle change with its duration of 0 then applies in the same update.
    ASSERT_EQ(faces.Update(0), S_OK);
    EXPECT_EQ(face->GetAngle(), 1.0f);
    // One past the last of the four motions: the queue is through.
    EXPECT_EQ(face->GetCurrentIndex(), 4u);
}

// Valid types start at 1; 0, 8 and a missing output pointer are refused.
TEST(FaceMotion, CreateAndCast) {
    IFaceObjectMotion* m = nullptr;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CreateFaceMotion(0, &m), E_INVALIDARG);
        EXPECT_EQ(CreateFaceMotion(8, &m), E_INVALIDARG);
        EXPECT_EQ(CreateFaceMotion(1, nullptr), E_INVALIDARG);
    }
    for (DWORD type = 1; type < FaceMotionTypeCount; ++type) {
        ASSERT_EQ(CreateFaceMotion(type, &m), S_OK);
        EXPECT_EQ(m->GetType(), type);
        // A new motion counts as finished until it is started.
        EXPECT_TRUE(m->IsFinished());
        CFaceMotion_Wait* wait = nullptr;
        // The cast compares the motion's type: of all the types created here only the wait may
        // pass as one.
        EXPECT_EQ(CastFaceMotion(m, &wait), type == FaceMotionWait ? S_OK : HR_BAD_WORK_TYPE);
        // The motion was never added to a face, so it still belongs to the test.
        delete m;
    }
    CFaceMotion_Position* position = nullptr;
    // Casting a null motion is not an error but gives S_FALSE, distinct from the code for a wrong
    // type.
    EXPECT_EQ(CastFaceMotion(static_cast<IFaceObjectMotion*>(nullptr), &position), S_FALSE);
}

// ---- "FAMs"

class FaceSaveDataTest : public CDataFolderTest {
protected:
    // Saves the block to a file and returns its bytes. The file is opened without sharing, so the
    // handle must be closed before the file is read back.
    std::string Saved(const CFaceSaveData& data) {
        const std::u16string path = PathOf("fams.bin");
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(data.Save(h), S_OK);
        CloseHandle(h);
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    // Writes the bytes to a file and loads the block from it. The handle is closed whatever the
    // result, which goes back to the caller so that damaged input can be tested.
    HRESULT Load(CFaceSaveData* data, const std::string& bytes) {
        WriteFile("in.bin", bytes);
        HANDLE h = CreateFileW(PathOf("in.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE);
        const HRESULT hr = data->Load(h);
        CloseHandle(h);
        return hr;
    }
};

// The block is a 10-byte header (tag, count, CRC), then 24 bytes for each command, then a 2-byte
// CRC of the records. Loading must either restore all commands or leave the list empty.
TEST_F(FaceSaveDataTest, BlockBytesRoundTripAndDamage) {
    CFaceSaveData data;
    // With no commands the block is 12 bytes long, and the records' CRC over nothing is 0. The
    // length is given because the text contains zero bytes.
    EXPECT_EQ(Saved(data), std::string("FAMs\0\0\0\0\xC4\x91\0\0", 12));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(data.AddCommand(nullptr), E_INVALIDARG);
    }
    const SFaceCommand commands[] = {
        {0, 2, 1, 7, 0, 0}, {3, 2, 500, 0x42C80000, 0xC1200000, 0}, {7, 2, 300, 100, 4, 5}};
    for (const SFaceCommand& c : commands) {
        ASSERT_EQ(data.AddCommand(&c), S_OK);
    }
    const std::string bytes = Saved(data);
    ASSERT_EQ(bytes.size(), 12u + 3 * 24);
    EXPECT_EQ(bytes.substr(4, 4), std::string("\3\0\0\0", 4));
    // Skips the header, the first record and three 4-byte fields of the second: its fourth field,
    // 0x42C80000, is stored with the low byte first.
    EXPECT_EQ(bytes.substr(10 + 24 + 12, 4), std::string("\0\0\xC8\x42", 4));
    // The header CRC and the records' CRC each check to 0 over their bytes.
    EXPECT_EQ(crc16::Update(0, reinterpret_cast<const BYTE*>(bytes.data()), 10), 0);
    // From the end of the header: 3 * 24 = 72 bytes of records and their 2-byte CRC. Running the
    // CRC over data followed by its own CRC gives 0.
    EXPECT_EQ(crc16::Update(0, reinterpret_cast<const BYTE*>(bytes.data()) + 10, 74), 0);

    CFaceSaveData back;
    ASSERT_EQ(Load(&back, bytes), S_OK);
    ASSERT_EQ(back.GetCount(), 3u);
    EXPECT_EQ(std::memcmp(back.GetCommand(1), &commands[1], sizeof(SFaceCommand)), 0);
    CFaceSaveData copy;
    ASSERT_EQ(copy.CopyFrom(&back), S_OK);
    // Saving the copy must give the same bytes, which compares every command and the count in one
    // step.
    EXPECT_EQ(Saved(copy), bytes);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
    }

    // A right tag with a wrong record CRC loads as an empty list.
    std::string records = bytes;
    // Byte 20 is the eleventh byte of the first record, so the header still checks and only the
    // records' CRC can find the change.
    records[20] = static_cast<char>(records[20] ^ 0x40);
    {
        testsupport::CExpectedErrors damaged;
        EXPECT_EQ(Load(&back, records), HR_RECORD_CHECK);
    }
    // The three commands loaded before are gone too: a failed load does not keep the old list.
    EXPECT_EQ(back.GetCount(), 0u);
    // Flips one bit in each header byte in turn, so damage to the tag, the count and the CRC
    // itself is covered.
    for (size_t i = 0; i < 10; ++i) {
        std::string header = bytes;
        header[i] = static_cast<char>(header[i] ^ 0x01);
        // Loads the good block first, so the list has three commands to lose and the count of 0
        // below means something.
        ASSERT_EQ(Load(&back, bytes), S_OK);
        {
            testsupport::CExpectedErrors damaged;
            EXPECT_EQ(Load(&back, header), HR_RECORD_CHECK) << i;
        }
        EXPECT_EQ(back.GetCount(), 0u) << i;
    }
    {
        testsupport::CExpectedErrors cut;
        // Forty bytes hold the header, one whole record and 6 bytes of the next. The exact error
        // is left open; only the failure is required.
        EXPECT_TRUE(FAILED(Load(&back, bytes.substr(0, 40))));
    }
    EXPECT_EQ(back.GetCount(), 0u);
}

} // namespace
