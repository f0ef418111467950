// The flash, shake, surprise and focus lines: their clocks as frame tables, their save blocks,
// and frames drawn over the test scenes.
#include "tests/common/effectcontrol/transition/TransitionTestSupport.h"

#include <cmath>

#include "common/effectcontrol/screeneffect/ConcentratedLine.h"
#include "common/effectcontrol/screeneffect/Flash.h"
#include "common/effectcontrol/screeneffect/Shake.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/effectcontrol/screeneffect/Surprise.h"
#include "common/savecontrol/SystemInf.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

using namespace transtest;

namespace {

// A task that runs: what Stop clears.
struct SRunningTask {
    SRunningTask() { task.SetFlags(TASKFLAG_MOVE | TASKFLAG_DRAW); }
    // The clocks end their task by clearing the move flag, so this one bit tells a test that its
    // clock has finished.
    bool Stopped() const { return (task.GetFlags() & TASKFLAG_MOVE) == 0; }
    CTaskInfo task;
};

class ScreenEffectTest : public EffectTest {
protected:
    // Both switches are global and some tests set them to 0. Resetting them here, not at the end
    // of those tests, also covers a test that returns early on a failed assertion.
    void TearDown() override {
        g_SystemInf.SetScreenEffectFlags(1);
        g_SystemInf.SetHeavyEffectFlags(1);
        EffectTest::TearDown();
    }
    std::u16string BlockPath(const char* name) {
        return mirabu::Utf8ToUtf16((OutputFolder("screeneffect-test") / name).string());
    }
    // Returns the bytes a save function puts into a file. The file is closed before it is read
    // back, so that the whole block is there.
    template <typename Save> std::string Written(const char* name, Save save) {
        const std::u16string path = BlockPath(name);
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, true, true), S_OK);
        EXPECT_EQ(save(&file), S_OK);
        file.Close();
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    // Puts the given bytes, intact or damaged, into a file and runs the loader on it. The loader's
    // result is returned unchecked, because the damage loops expect it to fail.
    template <typename Load> HRESULT Read(const char* name, const std::string& bytes, Load load) {
        const std::u16string path = BlockPath(name);
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        return load(&file);
    }
};

// ---- flash

struct SFlashRow {
    DWORD alpha;
    bool stopped;
};

// Drives the flash clock without a screen, one Update of frameMs for each row. In a row marked as
// stopped the alpha is not compared, so the value given there is only a filler.
void RunFlash(DWORD fadeIn, DWORD hold, DWORD fadeOut, DWORD cycles, DWORD frameMs,
              const std::vector<SFlashRow>& rows) {
    SRunningTask t;
    CTaskWork_Flash work;
    work.m_MaxAlpha = 128;
    work.m_CycleCount = cycles;
    work.SetupSegments(fadeIn, hold, fadeOut);
    for (size_t i = 0; i < rows.size(); ++i) {
        work.Update(&t.task, frameMs);
        EXPECT_EQ(t.Stopped(), rows[i].stopped) << "frame " << i;
        if (!rows[i].stopped) {
            EXPECT_EQ(work.m_Alpha, rows[i].alpha) << "frame " << i;
        }
    }
}

// The fall subtracts a truncated share of the 128: after 16 of 300 ms it is 128 * 16 / 300 = 6.8,
// cut to 6, which leaves 122, and after 32 ms 13, which leaves 115. Time that overruns a segment
// is dropped: after the 10 ms rise the third frame shows 108, which is 16 ms into the fall,
// although 48 ms have passed since the start.
TEST(FlashClock, FrameTables) {
    // The simple flash: a hold of 100 ms, stopped in the frame that reaches it.
    RunFlash(0, 100, 0, 1, 16,
             {{128, false},
              {128, false},
              {128, false},
              {128, false},
              {128, false},
              {128, false},
              {0, true}});
    // A zero-length hold draws twice, then the fall starts from 0.
    RunFlash(0, 0, 300, 1, 16, {{128, false}, {128, false}, {122, false}, {115, false}});
    // A rise of 10 ms in frames of 16: two frames at the top, then the fall.
    RunFlash(10, 0, 100, 1, 16, {{128, false}, {128, false}, {108, false}});
    // Three cycles of a 200 ms rise and fall in 50 ms frames: 4 frames a segment, 24 in all.
    std::vector<SFlashRow> cycles;
    // In 50 ms frames a 200 ms segment changes by 128 * 50 / 200 = 32 a frame. The segments end
    // exactly on a frame here, and the top shows once in each cycle, not twice as after the 10 ms
    // rise above.
    for (int c = 0; c < 3; ++c) {
        for (DWORD a : {32u, 64u, 96u, 128u, 96u, 64u, 32u, 0u}) {
            cycles.push_back({a, false});
        }
    }
    cycles.back().stopped = true;
    // The last segment's end frame: its end value is drawn at 200, where the third fall stops.
    cycles[cycles.size() - 1] = {0, true};
    cycles[cycles.size() - 2] = {32, false};
    RunFlash(200, 0, 200, 3, 50, cycles);
}

TEST_F(ScreenEffectTest, FlashDrawsAndRefusesNoCycles) {
    CTaskInfo*& none = NewSlot();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(
            StartScreenFlash(&none, nullptr, 0, 128, BLEND_NORMAL, 0, 100, 0, 0, 0, kEffectDrPrio),
            E_INVALIDARG);
    }
    EXPECT_EQ(none, nullptr);
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartScreenFlash(&slot, nullptr, ToFillColour(0x00FF00), 128, BLEND_NORMAL, 0, 100, 0,
                               1, 0, kEffectDrPrio),
              S_OK);
    // The first frame of a new task makes no move, so the flash is looked at after the second.
    // Green at alpha 128 over the red scene leaves 255 - 128 = 127 of red and adds 128 of green,
    // give or take rounding.
    Frame(16);
    Frame(16);
    const std::uint32_t px = Pixel(400, 300);
    EXPECT_NEAR(Red(px), 127, 2);
    EXPECT_NEAR(Green(px), 128, 2);
    // Eight frames in all hold seven moves, and 7 * 16 = 112 ms passes the hold of 100 ms. The
    // eighth frame therefore ends the task and already shows the bare scene.
    Frames(6, 16);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Pixel(400, 300), 0xFF0000u);
}

// ---- shake

TEST(ShakeClock, TriangleOffsetsAndPeriods) {
    SRunningTask t;
    // Initialize refuses a null texture, and the clock tests draw nothing, so the address of the
    // task stands in for one. It must not be used as a real texture.
    CTexture* texture = reinterpret_cast<CTexture*>(&t);
    CTaskWork_Shake work;
    ASSERT_EQ(work.Initialize(&t.task, texture, 10, 0, 100, 0, SHAKE_WAVE_TRIANGLE, 0, 1), S_OK);
    // The first quarter takes 25 ms from 0 to 10: 16 ms give 6.4, cut to 6, and 32 ms are held at
    // 10. The overrun is dropped and a half-swing of 50 ms runs from 10 to -10: 10 - 20 * 16 / 50
    // = 3.6, cut to 3, then -2.8 to -2, -9.2 to -9, and the last frame is held at -10.
    for (INT32 want : {6, 10, 3, -2, -9, -10}) {
        work.Update(16);
        EXPECT_EQ(work.m_OffsetX, want);
        EXPECT_EQ(work.m_OffsetY, 0);
    }
    // Endless: the half-swing counter alternates.
    for (int i = 0; i < 20; ++i) {
        work.Update(16);
        EXPECT_LE(work.m_HalfSwingsDone, 1u);
    }
    EXPECT_FALSE(t.Stopped());

    // A negative amplitude mirrors the movement: 10 of the first 25 ms already lead to the left.
    CTaskWork_Shake left;
    ASSERT_EQ(left.Initialize(&t.task, texture, -8, 0, 100, 2, SHAKE_WAVE_TRIANGLE, 0, 1), S_OK);
    left.Update(10);
    EXPECT_LT(left.m_OffsetX, 0);

    // Half of a period of 1 ms is 0 in whole numbers. It is raised to 1, since a half-swing
    // without any length could not be divided into steps.
    CTaskWork_Shake shortPeriod;
    ASSERT_EQ(shortPeriod.Initialize(&t.task, texture, 5, 5, 1, 3, SHAKE_WAVE_SINE, 1, 1), S_OK);
    EXPECT_EQ(shortPeriod.m_HalfPeriod, 1u);
    shortPeriod.Update(16);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(shortPeriod.Initialize(&t.task, texture, 5, 5, 100, 3, 2, 1, 1), E_INVALIDARG);
        EXPECT_EQ(shortPeriod.Initialize(&t.task, nullptr, 5, 5, 100, 3, 0, 1, 1), E_INVALIDARG);
    }
}

TEST(ShakeClock, SineDecayPeaks) {
    SRunningTask t;
    CTaskWork_Shake work;
    ASSERT_EQ(work.Initialize(&t.task, reinterpret_cast<CTexture*>(&t), 1000000, 0, 100, 4,
                              SHAKE_WAVE_SINE, 1, 1),
              S_OK);
    // The factor of half-swing k out of 4 is 1 - sqrt(k / 4), which gives 1, 0.5, 0.293 and 0.134.
    // The huge amplitude makes these visible in whole-pixel offsets, as 1000000, 500000, 292893
    // and 133975.
    const float factors[4] = {1.0f, 0.5f, static_cast<float>(1.0 - std::sqrt(0.5)),
                              static_cast<float>(1.0 - std::sqrt(0.75))};
    INT32 peaks[4] = {};
    int frames = 0;
    // Four half-swings of 50 ms need 200 frames of 1 ms. The limit of 1000 turns a clock that does
    // not stop into a failed test instead of an endless loop.
    while (!t.Stopped() && frames < 1000) {
        // The counter is read before the update, and a frame in which it changes is left out
        // below, because its offset can't be assigned clearly to one half-swing.
        const DWORD lobe = work.m_HalfSwingsDone;
        work.Update(1);
        ++frames;
        if (!t.Stopped() && lobe == work.m_HalfSwingsDone && lobe < 4 &&
            std::abs(work.m_OffsetX) > std::abs(peaks[lobe])) {
            peaks[lobe] = work.m_OffsetX;
        }
    }
    EXPECT_TRUE(t.Stopped());
    EXPECT_EQ(frames, 200);
    for (int k = 0; k < 4; ++k) {
        // With a positive amplitude the sine starts towards the negative side, unlike the
        // triangle, so the even half-swings have negative peaks.
        const double want = factors[k] * 1000000.0 * ((k & 1) != 0 ? 1.0 : -1.0);
        EXPECT_NEAR(peaks[k], want, 2.0) << k;
    }
}

TEST_F(ScreenEffectTest, ShakeDrawsUnlessScreenEffectsAreOff) {
    Scene().scene = EScene::Grid;
    const ShakeParams params{10, 0, 100, 0, SHAKE_WAVE_TRIANGLE, 0};
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartScreenShake(&slot, nullptr, &params, 0, kEffectDrPrio, 1), S_OK);
    Frame(16);
    Frame(16); // offset 6
    // Shifted by 6 to the right, the picture shows at column 100 what the scene has at column 94.
    EXPECT_EQ(Pixel(100, 100), GridColour(94, 100));
    // Switching the effects off hides the shake but keeps its clock going: the flag stays 0 from
    // here on, and the task still has to end in the frames below.
    g_SystemInf.SetScreenEffectFlags(0);
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Grid));
    EXPECT_NE(slot, nullptr);
    // Gives the endless shake an end after two half-swings and also turns on the decay, which the
    // start parameters had left at 0. At four 16 ms frames for a half-swing, the ten frames that
    // follow are enough.
    EXPECT_EQ(SetScreenShakeCycles(slot, 2), S_OK);
    EXPECT_EQ(WorkOf<CTaskWork_Shake>(slot)->m_Decay, 1);
    Frames(10, 16);
    EXPECT_EQ(slot, nullptr);
    const ShakeParams bad{10, 0, 100, 0, 2, 0};
    CTaskInfo*& refused = NewSlot();
    testsupport::CExpectedErrors refusedStart;
    EXPECT_EQ(StartScreenShake(&refused, nullptr, &bad, 0, kEffectDrPrio, 1), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
}

TEST_F(ScreenEffectTest, ShakeBlock) {
    const ShakeParams params{-7, 12, 250, 6, SHAKE_WAVE_SINE, 1};
    const std::string bytes =
        Written("shak.bin", [&](IRWFile* f) { return SaveScreenShakeState(f, &params); });
    ASSERT_EQ(bytes.size(), SHAKE_BLOCK_SIZE);
    EXPECT_EQ(bytes.substr(0, 4), "SHAK");
    ShakeParams back;
    ASSERT_EQ(Read("shak.bin", bytes, [&](IRFile* f) { return LoadScreenShakeState(f, &back); }),
              S_OK);
    EXPECT_EQ(back.amplitudeX, params.amplitudeX);
    EXPECT_EQ(back.amplitudeY, params.amplitudeY);
    EXPECT_EQ(back.period, params.period);
    EXPECT_EQ(back.swings, params.swings);
    EXPECT_EQ(back.waveType, params.waveType);
    EXPECT_EQ(back.decay, params.decay);
    // One bit is flipped in each byte in turn, the tag included. The loader has to notice all of
    // these and must not hand over any value before its check has passed, so the caller's
    // parameters stay as they were.
    for (size_t i = 0; i < bytes.size(); ++i) {
        testsupport::CExpectedErrors damagedBlock;
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        ShakeParams untouched{1, 2, 3, 4, 0, 0};
        EXPECT_EQ(Read("shak.bin", damaged,
                       [&](IRFile* f) { return LoadScreenShakeState(f, &untouched); }),
                  HR_RECORD_CHECK)
            << i;
        EXPECT_EQ(untouched.amplitudeX, 1) << i;
        EXPECT_EQ(untouched.swings, 4u) << i;
    }
}

// ---- surprise

TEST_F(ScreenEffectTest, SurpriseParametersAndPictures) {
    CTaskInfo*& clamped = NewSlot();
    ASSERT_EQ(StartScreenSurprise(&clamped, nullptr, 0, kEffectDrPrio, 0, 0.1f, 0.1f, 255,
                                  BLEND_NORMAL, 20, 0, 0, BLEND_NORMAL),
              S_OK);
    auto* work = WorkOf<CTaskWork_Surprise>(clamped);
    EXPECT_EQ(work->m_Duration, 1u);
    // The 20 copies asked for are cut to 16, and the field holds one more than that. In the same
    // way the duration of 0 became 1 above.
    EXPECT_EQ(work->m_CopyCountPlusOne, 17u);
    StopTaskAndClearSlot(clamped);

    CTaskWork_Surprise alphas;
    alphas.m_CopyAlpha = 255;
    alphas.m_CopyCountPlusOne = 5;
    // Copy i gets 255 * (5 - i) / 5, so 204 for the first of four copies and 51 for the last.
    // Dividing by the count plus one keeps the last copy from vanishing.
    EXPECT_EQ(alphas.CopyAlpha(1), 204);
    EXPECT_EQ(alphas.CopyAlpha(2), 153);
    EXPECT_EQ(alphas.CopyAlpha(3), 102);
    EXPECT_EQ(alphas.CopyAlpha(4), 51);

    // No copies and no fill: nothing changes the scene.
    Scene().scene = EScene::Bands;
    Frame(16);
    CTaskInfo*& plain = NewSlot();
    ASSERT_EQ(StartScreenSurprise(&plain, nullptr, 0, kEffectDrPrio, 400, 0.2f, 0.2f, 255,
                                  BLEND_NORMAL, 0, ToFillColour(0xFFFFFF), 0, BLEND_NORMAL),
              S_OK);
    Frames(5, 20);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
    // Together with the five frames before, this is 700 ms, well past the duration of 400 ms, so
    // the task must have cleared its slot by itself.
    Frames(30, 20);
    EXPECT_EQ(plain, nullptr);
    // With a fill half way: the white pulse at about 255 over the scene's corner.
    CTaskInfo*& filled = NewSlot();
    ASSERT_EQ(StartScreenSurprise(&filled, nullptr, 0, kEffectDrPrio, 400, 0.0f, 0.0f, 255,
                                  BLEND_NORMAL, 0, ToFillColour(0xFFFFFF), 255, BLEND_NORMAL),
              S_OK);
    Frame(20); // installs the move
    // Ten moves of 20 ms bring the clock to 200 of 400 ms, the middle of the pulse.
    Frames(10, 20);
    EXPECT_GT(Blue(Pixel(5, 5)), 240);
}

// ---- focus lines

TEST(FocusLinePreset, FlagsFocusAndRefusal) {
    FocusLineParam p;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(MakeFocusLinePreset(&p, 12, nullptr, 0, 1, 1), E_INVALIDARG);
        EXPECT_EQ(MakeFocusLinePreset(nullptr, 0, nullptr, 0, 1, 1), E_INVALIDARG);
    }
    const INT32 focus[2] = {120, 80};
    ASSERT_EQ(MakeFocusLinePreset(&p, 5, focus, 0x123456, 0, 1), S_OK);
    // The second switch is on but the first is off, and no flag results: flicker is not set
    // without blur. With both on, the preset further down carries both flags.
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.focusX, 120);
    EXPECT_EQ(p.colour, 0x123456u);
    EXPECT_EQ(p.linesPerSpawn, 3u);
    EXPECT_EQ(p.blurStrength, 255u);
    ASSERT_EQ(MakeFocusLinePreset(&p, 11, focus, 0, 1, 1), S_OK);
    EXPECT_EQ(p.flags, FOCUSLINE_FLAG_BLUR | FOCUSLINE_FLAG_FLICKER);
    EXPECT_EQ(p.longestLength, 1.0f);
}

TEST(FocusLineGenerator, SpawningLifetimesAndCapacity) {
    mirabu::CrtSrand(7);
    CFocusLine lines;
    ASSERT_EQ(lines.SetCapacity(1000), S_OK);
    ASSERT_EQ(lines.SetSpawnInterval(2), S_OK);
    ASSERT_EQ(lines.SetLinesPerSpawn(1), S_OK);
    ASSERT_EQ(lines.SetLineLifetime(1000), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(lines.SetSpawnInterval(0), E_INVALIDARG);
        EXPECT_EQ(lines.SetLinesPerSpawn(101), E_INVALIDARG);
        EXPECT_EQ(lines.SetCapacity(4001), E_INVALIDARG);
    }
    // The refused calls must leave the earlier setting in place, so the interval is still 2 when
    // the lines are counted next.
    EXPECT_EQ(lines.m_SpawnInterval, 2u);
    // 33 ms at one line every 2 ms make 16 lines, and the odd millisecond stays in the timer for
    // the next update. The lifetime of 1000 ms makes sure that none has been removed by then.
    ASSERT_EQ(lines.Update(33), S_OK);
    EXPECT_EQ(lines.m_LineCount, 16u);
    EXPECT_EQ(lines.m_SpawnTimer, 1u);

    // One line of 200 ms: grows over 100 ms at full opacity, then fades, then is removed.
    CFocusLine one;
    ASSERT_EQ(one.SetCapacity(1), S_OK);
    ASSERT_EQ(one.SetLineLifetime(200), S_OK);
    one.SetLengthRange(0.5f, 0.5f);
    one.m_NarrowestWidth = 10;
    ASSERT_EQ(one.SpawnLine(), S_OK);
    EXPECT_EQ(one.SpawnLine(), S_FALSE); // full
    // Without this, Update could put a new line into the place of the removed one, and the count
    // of 0 at the end would not hold.
    one.SetSpawning(0);
    struct {
        DWORD step;
        float s;
        DWORD alpha;
    } const table[] = {{50, 0.5f, 255}, {50, 1.0f, 255}, {50, 1.0f, 127}, {40, 1.0f, 25}};
    // The ages are 50, 100, 150 and 190 ms. Growth runs over the first half, so s is 50 / 100 =
    // 0.5 and then stays at 1. The opacity falls over the second half: 255 * 50 / 100 = 127 at 150
    // ms and 255 * 10 / 100 = 25 at 190 ms, both cut to whole numbers.
    for (const auto& row : table) {
        ASSERT_EQ(one.Update(row.step), S_OK);
        ASSERT_EQ(one.m_LineCount, 1u);
        const FocusLineRecord& line = one.m_Lines.front();
        SFillVertex v[6];
        one.BuildLineVertices(line, v, 255);
        // v[0] is the tip that travels with the growth. Its alpha is 0 throughout, while v[1]
        // carries the opacity of the line, so the line thins out towards the tip.
        EXPECT_NEAR(v[0].x, line.outerX + row.s * line.lengthX, 1e-3) << line.age;
        EXPECT_EQ(v[1].diffuse >> 24, row.alpha) << line.age;
        EXPECT_EQ(v[0].diffuse >> 24, 0u);
    }
    // 190 + 10 reaches the lifetime of 200 exactly, and that is enough for the removal.
    ASSERT_EQ(one.Update(10), S_OK);
    EXPECT_EQ(one.m_LineCount, 0u);
}

TEST(FocusLineGenerator, BlurOpacities) {
    struct {
        DWORD strength;
        WORD want[6];
    } const table[] = {{255, {140, 105, 80, 60, 42, 27}},
                       {200, {110, 82, 63, 47, 33, 21}},
                       {128, {70, 53, 40, 30, 21, 14}}};
    for (const auto& row : table) {
        WORD got[6];
        // The lower strengths match the row for 255 scaled and rounded to nearest: 140 * 200 / 255
        // = 109.8 gives 110, and 27 * 128 / 255 = 13.6 gives 14.
        CFocusLine::BlurOpacities(row.strength, got);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(got[i], row.want[i]) << row.strength << " " << i;
        }
    }
}

TEST_F(ScreenEffectTest, FocusLineBlock) {
    FocusLineParam p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 0, nullptr, 0xFFFFFF, 0, 0), S_OK);
    const std::string bytes =
        Written("fcsl.bin", [&](IRWFile* f) { return SaveFocusLineState(f, &p); });
    ASSERT_EQ(bytes.size(), FOCUSLINE_BLOCK_SIZE);
    EXPECT_EQ(bytes.substr(0, 4), "FCSL");
    // The colour 0xFFFFFF in little-endian order. Its offset of 45 is no multiple of four, so the
    // fields follow one another without padding. The length is passed because the text ends in a
    // zero byte.
    EXPECT_EQ(bytes.substr(45, 4), std::string("\xFF\xFF\xFF\x00", 4));
    FocusLineParam back;
    back.opacity = 0xABCDEF00; // the one-byte fields leave nothing stale behind
    ASSERT_EQ(Read("fcsl.bin", bytes, [&](IRFile* f) { return LoadFocusLineState(f, &back); }),
              S_OK);
    // Comparing the raw structures also catches upper bytes left over from the value put into
    // opacity above.
    EXPECT_EQ(std::memcmp(&back, &p, sizeof(p)), 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        testsupport::CExpectedErrors damagedBlock;
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
        FocusLineParam untouched;
        untouched.flags = 99;
        EXPECT_EQ(
            Read("fcsl.bin", damaged, [&](IRFile* f) { return LoadFocusLineState(f, &untouched); }),
            HR_RECORD_CHECK)
            << i;
        EXPECT_EQ(untouched.flags, 99u) << i;
        // A fresh structure has a spawn interval of 0, which no startable parameter set may have.
        // Still finding it here shows that nothing was copied from the damaged block.
        EXPECT_EQ(untouched.spawnInterval, 0u) << i;
    }
}

TEST_F(ScreenEffectTest, FocusLineTaskRunsAndStops) {
    mirabu::CrtSrand(1);
    FocusLineParam p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 5, nullptr, ToFillColour(0xFFFFFF), 1, 1), S_OK);
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartFocusLine(&slot, nullptr, 0, &p, 0, kEffectDrPrio, 1), S_OK);
    Frames(5, 33);
    auto* work = WorkOf<CTWork_FocusLine>(slot);
    EXPECT_GT(work->m_Line.m_LineCount, 0u);
    EXPECT_NE(BackBuffer(), ScenePicture(EScene::Red));
    // Stopping ends the spawning, not the task: the lines already on screen go on ageing, and the
    // task ends when the last one is gone. Seven frames of 33 ms are 231 ms, more than one
    // lifetime.
    ASSERT_EQ(StopFocusLine(slot), S_OK);
    Frames(7, 33); // the last lines live out their 200 ms
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Red));

    // Stopped without lines: ends in the next move.
    CTaskInfo*& idle = NewSlot();
    ASSERT_EQ(StartFocusLine(&idle, nullptr, 0, &p, 0, kEffectDrPrio, 1), S_OK);
    ASSERT_EQ(StopFocusLine(idle), S_OK);
    Frame(16); // new: no move yet
    Frame(16);
    EXPECT_EQ(idle, nullptr);

    FocusLineParam bad = p;
    // The start applies the same limit as SetSpawnInterval, and a refused start leaves the slot
    // null.
    bad.spawnInterval = 0;
    CTaskInfo*& refused = NewSlot();
    testsupport::CExpectedErrors refusedStart;
    EXPECT_EQ(StartFocusLine(&refused, nullptr, 0, &bad, 0, kEffectDrPrio, 1), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
}

} // namespace

// ---- smoothing

TEST(SmoothAlphas, CopiesFadeWithTheirDistance) {
    // Collects the opacity of the copies, which are numbered from 1 and come two to a pass. This
    // is also why ten passes need a batch of 20 below.
    auto alphas = [](DWORD passes, DWORD strength) {
        std::vector<DWORD> out;
        for (DWORD i = 1; i <= 2 * passes; ++i) {
            out.push_back(CSmooth::CopyAlpha(passes, strength, i));
        }
        return out;
    };
    EXPECT_EQ(alphas(3, 255), (std::vector<DWORD>{101, 73, 54, 40, 28, 18}));
    const std::vector<DWORD> ten = alphas(10, 255);
    EXPECT_EQ(ten[0], 134u);
    EXPECT_EQ(ten[1], 112u);
    EXPECT_EQ(ten[18], 9u);
    EXPECT_EQ(ten[19], 6u);

    CSmooth smooth;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(smooth.Initialize(0), E_INVALIDARG);
        EXPECT_EQ(smooth.Initialize(11), E_INVALIDARG);
        // Drawing is refused as long as no Initialize has succeeded, so this has to stand before
        // the valid call.
        EXPECT_EQ(smooth.DrawScreen(2, 255), HR_MISSING_OBJECT);
    }
    ASSERT_EQ(smooth.Initialize(10), S_OK);
    EXPECT_EQ(smooth.Batch().GetCapacity(), 20u);
}

TEST_F(ScreenEffectTest, SmoothBlursUnlessSwitchedOff) {
    Scene().scene = EScene::Bands;
    const SmoothParams params{3, 2, 255};
    CTaskInfo*& slot = NewSlot();
    ASSERT_EQ(StartScreenSmooth(&slot, nullptr, 0, kEffectDrPrio, &params), S_OK);
    // One frame is enough here: unlike the flash, the blur is in the picture before any move has
    // been made.
    Frame(16);
    const std::vector<std::uint32_t> blurred = BackBuffer();
    EXPECT_NE(blurred, ScenePicture(EScene::Bands));
    // Away from every edge the picture stays as it was.
    EXPECT_EQ(blurred[20 * kWidth + 400], ScenePicture(EScene::Bands)[20 * kWidth + 400]);

    // Only the low 16 bits of the alpha count, and above 255 it acts as 255.
    struct SCase {
        DWORD alpha;
        DWORD same;
    } cases[] = {{0x10080, 128}, {300, 255}};
    for (const SCase& c : cases) {
        WorkOf<CTaskWork_Smooth>(slot)->m_Alpha = c.alpha;
        Frame(16);
        const std::vector<std::uint32_t> picture = BackBuffer();
        WorkOf<CTaskWork_Smooth>(slot)->m_Alpha = c.same;
        Frame(16);
        EXPECT_EQ(picture, BackBuffer()) << c.alpha;
    }

    // No distance, no alpha or heavy effects off: nothing drawn.
    WorkOf<CTaskWork_Smooth>(slot)->m_Alpha = 255;
    WorkOf<CTaskWork_Smooth>(slot)->m_Distance = 0;
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
    WorkOf<CTaskWork_Smooth>(slot)->m_Distance = 2;
    // The value as a whole is not zero, but its low 16 bits are, and those decide whether anything
    // is drawn.
    WorkOf<CTaskWork_Smooth>(slot)->m_Alpha = 0x10000;
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
    WorkOf<CTaskWork_Smooth>(slot)->m_Alpha = 255;
    g_SystemInf.SetHeavyEffectFlags(0);
    Frame(16);
    EXPECT_EQ(BackBuffer(), ScenePicture(EScene::Bands));
    // The task has outlived the frames without heavy effects and draws exactly the first picture
    // again once the flag is back.
    g_SystemInf.SetHeavyEffectFlags(1);
    Frame(16);
    EXPECT_EQ(BackBuffer(), blurred);

    const SmoothParams bad{11, 2, 255};
    CTaskInfo*& refused = NewSlot();
    testsupport::CExpectedErrors refusedStart;
    EXPECT_EQ(StartScreenSmooth(&refused, nullptr, 0, kEffectDrPrio, &bad), E_INVALIDARG);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(StartScreenSmooth(&refused, nullptr, 0, kEffectDrPrio, nullptr), E_INVALIDARG);
}

TEST_F(ScreenEffectTest, SmoothBlock) {
    // The distance has four different bytes, so a wrong byte order or a narrowed field would show.
    // The alpha keeps its bits above the low 16 in the block, although drawing ignores them.
    const SmoothParams params{3, 0x01020304, 0x10080};
    const std::string bytes =
        Written("smth.bin", [&](IRWFile* f) { return SaveScreenSmoothState(f, &params); });
    ASSERT_EQ(bytes.size(), SMOOTH_BLOCK_SIZE);
    // The tag is followed by the passes as four bytes, lowest first. The explicit length keeps the
    // zero bytes in the compared string.
    EXPECT_EQ(bytes.substr(0, 8), std::string("SMTH\x03\0\0\0", 8));
    SmoothParams back;
    ASSERT_EQ(Read("smth.bin", bytes, [&](IRFile* f) { return LoadScreenSmoothState(f, &back); }),
              S_OK);
    EXPECT_EQ(back.passes, params.passes);
    EXPECT_EQ(back.distance, params.distance);
    EXPECT_EQ(back.alpha, params.alpha);
    for (size_t i = 0; i < bytes.size(); ++i) {
        testsupport::CExpectedErrors damagedBlock;
        std::string damaged = bytes;
        damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
        // These three values differ from the saved ones, so a loader that wrote even one field
        // before refusing the block would be noticed.
        SmoothParams untouched{1, 2, 3};
        EXPECT_EQ(Read("smth.bin", damaged,
                       [&](IRFile* f) { return LoadScreenSmoothState(f, &untouched); }),
                  HR_RECORD_CHECK)
            << i;
        EXPECT_EQ(untouched.passes, 1u) << i;
        EXPECT_EQ(untouched.distance, 2u) << i;
        EXPECT_EQ(untouched.alpha, 3u) << i;
    }
}
