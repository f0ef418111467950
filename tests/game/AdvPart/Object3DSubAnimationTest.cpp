/*
 * Checks the keyframe player behind the object's sub-animations without a script or a 3D object.
 * Text with KeyFrame blocks goes through LoadText, either as it is or compiled by dtfac first, and
 * the animation is then moved by Seek or Advance and read by Evaluate. Results arrive as a flat
 * row of words in which a track has fixed places, its components followed by its interpolation
 * mode. Each parameterised test runs once per form, so both loaders must give the same lengths,
 * values and errors.
 */
#include "game/AdvPart/AdvPartObject3DSubAnimation.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/lib/app/LogTestSupport.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

using AdvPart::CObject3DSubAnimation;
using AdvPart::SSubAnimationValues;

// The text form, or the same compiled by dtfac.
HRESULT LoadText(CObject3DSubAnimation* animation, const std::string& text, bool compiled) {
    if (!compiled) {
        return animation->LoadMemory(text.data(), static_cast<DWORD>(text.size()), false);
    }
    std::string binary;
    std::string errors;
    // Compiling must succeed even for the texts that BadFilesLeaveNothingLoaded expects to be
    // refused. Their faults are therefore found when the animation is loaded, in both forms.
    EXPECT_TRUE(dtfac::Compile(text, "anim.def", &binary, &errors)) << errors;
    return animation->LoadMemory(binary.data(), static_cast<DWORD>(binary.size()), true);
}

SSubAnimationValues EvaluateAt(CObject3DSubAnimation* animation, INT32 time) {
    // A fresh set of values is used for every call, so nothing from an earlier time can hide a
    // word that Evaluate did not write.
    SSubAnimationValues values;
    animation->Seek(time);
    EXPECT_EQ(S_OK, animation->Evaluate(&values, nullptr));
    return values;
}

// The parameter chooses the form: false loads the text, true the compiled bytes.
class Object3DSubAnimationTest : public ::testing::TestWithParam<bool> {};

TEST_P(Object3DSubAnimationTest, TracksArePaddedToZeroAndToTheLength) {
    CObject3DSubAnimation animation;
    ASSERT_EQ(S_OK, LoadText(&animation,
                             "KeyFrame 500 { BloomPower 7 linear; CamFov 4500 none; }\n"
                             "KeyFrame 600 { BloomPower 9 none; }\n"
                             "KeyFrame 700 { BloomShade 3 none; }\n",
                             GetParam()));
    // The length is the time of the latest key in any track, here BloomShade's at 700, and shorter
    // tracks are held up to it.
    EXPECT_EQ(700u, animation.GetLength());
    EXPECT_TRUE(animation.HasTrack(AdvPart::SubAnimTrackCamFov));
    EXPECT_FALSE(animation.HasTrack(AdvPart::SubAnimTrackBgColor));

    const SSubAnimationValues start = EvaluateAt(&animation, 0);
    // Word 28 is BloomPower, 13 CamFov and 30 BloomShade. Their first keys lie at 500 and 700, yet
    // time 0 already gives those keys' values. CamFov is written in hundredths: 4500 reads as 45.
    EXPECT_FLOAT_EQ(7.0f, start.Float(28));
    EXPECT_FLOAT_EQ(45.0f, start.Float(13));
    EXPECT_FLOAT_EQ(3.0f, start.Float(30));
    // The first key holds until 500, then moves linearly.
    EXPECT_FLOAT_EQ(7.0f, EvaluateAt(&animation, 400).Float(28));
    // Halfway between the keys at 500 and 600: 7 + (9 - 7) * 50 / 100 = 8.
    EXPECT_FLOAT_EQ(8.0f, EvaluateAt(&animation, 550).Float(28));
    const SSubAnimationValues end = EvaluateAt(&animation, 700);
    // BloomPower has no key after 600 and keeps its 9 up to the end at 700.
    EXPECT_FLOAT_EQ(9.0f, end.Float(28));
    EXPECT_FLOAT_EQ(45.0f, end.Float(13));
}

TEST_P(Object3DSubAnimationTest, BadFilesLeaveNothingLoaded) {
    // In order: a repeated time, a time that goes back, a negative time, a colour component above
    // 255, one below 0, a camera range and a fog range whose end lies before their start, an
    // unknown interpolation, and a key frame without keys.
    const char* const kBad[] = {
        "KeyFrame 100 { BloomBlur 1 none; }\nKeyFrame 100 { BloomBlur 2 none; }\n",
        "KeyFrame 100 { BloomBlur 1 none; }\nKeyFrame 50 { BloomBlur 2 none; }\n",
        "KeyFrame -1 { BloomBlur 1 none; }\n",
        "KeyFrame 0 { FadeColor 0 0 256 0 none; }\n",
        "KeyFrame 0 { BgColor 0 -1 0 0 none; }\n",
        "KeyFrame 0 { CamRange 10 5 linear; }\n",
        "KeyFrame 0 { FogRange 3 2 linear; }\n",
        "KeyFrame 0 { BloomBlur 1 cubic; }\n",
        "KeyFrame 0 { }\n",
    };
    testsupport::CCapturedLog log;
    for (const char* text : kBad) {
        CObject3DSubAnimation animation;
        // A good animation is loaded first, so the checks below show that a refused file also
        // clears what was there before and does not leave the old tracks playing.
        ASSERT_EQ(S_OK, LoadText(&animation,
                                 "KeyFrame 0 { BloomBlur 1 none; }\n"
                                 "KeyFrame 10 { BloomBlur 2 none; }\n",
                                 GetParam()));
        EXPECT_EQ(static_cast<HRESULT>(0x8007049C), LoadText(&animation, text, GetParam())) << text;
        EXPECT_EQ(0u, animation.GetLength()) << text;
        EXPECT_FALSE(animation.HasTrack(AdvPart::SubAnimTrackBloomBlur)) << text;
        // With nothing loaded the animation counts as finished, so a caller waiting for its end is
        // not held up.
        EXPECT_TRUE(animation.IsFinished()) << text;
    }
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_P(Object3DSubAnimationTest, ComponentsAndInterpolation) {
    CObject3DSubAnimation animation;
    ASSERT_EQ(S_OK, LoadText(&animation,
                             "KeyFrame 0 { FogColor 10 20 30 linear; BloomBlur 10 linear;"
                             " BloomPower 10 none; BgColor 1 2 3 4 spline; }\n"
                             "KeyFrame 100 { FogColor 10 20 30 none; BloomBlur 20 none;"
                             " BloomPower 20 none; BgColor 101 2 3 4 none; }\n",
                             GetParam()));
    // Time 50 lies midway between the two keys, where linear, held and spline tracks give
    // different results.
    const SSubAnimationValues half = EvaluateAt(&animation, 50);
    EXPECT_FLOAT_EQ(10.0f, half.Float(18));
    EXPECT_FLOAT_EQ(20.0f, half.Float(19));
    EXPECT_FLOAT_EQ(30.0f, half.Float(20));
    // FogColor is written with three components. The fourth place, word 21, is filled with 255.
    EXPECT_FLOAT_EQ(255.0f, half.Float(21));
    // The mode comes from the key that the current stretch starts at: linear from time 0, not none
    // from time 100.
    EXPECT_EQ(AdvPart::SubAnimInterpolateLinear, half.words[22]);
    // BloomBlur is linear and stands at 15, halfway from 10 to 20. BloomPower's first key says
    // none, so it keeps 10 until the next key is reached.
    EXPECT_FLOAT_EQ(15.0f, half.Float(26));
    EXPECT_FLOAT_EQ(10.0f, half.Float(28));
    // A spline through two keys runs between them and keeps the unchanged components.
    EXPECT_GT(half.Float(0), 1.0f);
    EXPECT_LT(half.Float(0), 101.0f);
    EXPECT_FLOAT_EQ(2.0f, half.Float(1));
    EXPECT_EQ(AdvPart::SubAnimInterpolateSpline, half.words[4]);
    // Words of tracks without keys stay as they were.
    EXPECT_EQ(0u, half.words[32]);
    {
        testsupport::CExpectedErrors pastTheTracks;
        // An index past the last track is answered with false and an error, not read from beyond
        // the table.
        EXPECT_FALSE(animation.HasTrack(11));
    }
}

TEST_P(Object3DSubAnimationTest, EndsUnlessLooping) {
    CObject3DSubAnimation animation;
    EXPECT_TRUE(animation.IsFinished());
    const std::string text = "KeyFrame 0 { FadeColor 0 0 0 0 linear; }\n"
                             "KeyFrame 100 { FadeColor 0 0 0 200 none; }\n";
    ASSERT_EQ(S_OK, LoadText(&animation, text, GetParam()));
    EXPECT_FALSE(animation.IsFinished());
    ASSERT_EQ(S_OK, animation.Advance(60));
    EXPECT_FALSE(animation.IsFinished());
    ASSERT_EQ(S_OK, animation.Advance(40));
    // 60 + 40 lands exactly on the length of 100, and reaching it is enough to be finished.
    EXPECT_TRUE(animation.IsFinished());
    SSubAnimationValues values;
    DWORD time = 0;
    ASSERT_EQ(S_OK, animation.Evaluate(&values, &time));
    EXPECT_FLOAT_EQ(200.0f, values.Float(35));

    ASSERT_EQ(S_OK, animation.SetLooping(true));
    // Ten steps of 35 make 350 ms, so the end at 100 is crossed several times, and at no step may
    // a looping animation report that it is finished.
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(S_OK, animation.Advance(35));
        EXPECT_FALSE(animation.IsFinished());
    }
    // The longest step a DWORD can hold must also be folded back into the length without ending
    // the loop.
    ASSERT_EQ(S_OK, animation.Advance(0xFFFFFFFFu));
    EXPECT_FALSE(animation.IsFinished());
    ASSERT_EQ(S_OK, animation.SetLooping(false));
    // Turning looping off does not end the animation at once: its time has been kept within the
    // length, so it plays on from there to the end.
    EXPECT_FALSE(animation.IsFinished());
    // A step of the full length reaches the end from whatever position the loop left.
    ASSERT_EQ(S_OK, animation.Advance(100));
    EXPECT_TRUE(animation.IsFinished());
}

// Once a non-looping animation has passed its end it stands at its last keys, however long and
// in whatever steps it is stepped on or sought past the end: the same time (the length) and the
// same values, for a linear track and for a spline that was still curving into its last key.
TEST_P(Object3DSubAnimationTest, StandsAtItsEndOnceFinished) {
    CObject3DSubAnimation animation;
    // BloomBlur rises to 40 at 100 and falls to 20 at 300, so its spline is still bending as it
    // arrives. FadeColor has no key at 100 and runs straight from 0 to 200.
    ASSERT_EQ(S_OK, LoadText(&animation,
                             "KeyFrame 0 { BloomBlur 10 spline; FadeColor 0 0 0 0 linear; }\n"
                             "KeyFrame 100 { BloomBlur 40 spline; }\n"
                             "KeyFrame 300 { BloomBlur 20 spline; FadeColor 0 0 0 200 linear; }\n",
                             GetParam()));
    // Word 26 is BloomBlur and word 35 the alpha of FadeColor. An ASSERT in here leaves only the
    // lambda, so the label in each message tells which step failed.
    const auto expectAtEnd = [&](const char* after) {
        SSubAnimationValues values;
        DWORD time = 0;
        ASSERT_EQ(S_OK, animation.Evaluate(&values, &time)) << after;
        EXPECT_TRUE(animation.IsFinished()) << after;
        EXPECT_EQ(300u, time) << after;
        EXPECT_FLOAT_EQ(20.0f, values.Float(26)) << after;
        EXPECT_FLOAT_EQ(200.0f, values.Float(35)) << after;
    };
    // The steps add up, and the names give the total past the end: 50, then 50 + 120 = 170, 247
    // and 248. The last one tests for overflow: from a time held at 300, adding 0xFFFFFFFF in 32
    // bits would wrap to 299, just short of the end.
    const struct {
        DWORD step;
        const char* name;
    } kSteps[] = {{300, "to the end"}, {50, "50 past"},     {120, "170 past"},
                  {77, "247 past"},    {1, "248 past"},     {0xFFFFFFFFu, "the longest step"}};
    for (const auto& step : kSteps) {
        ASSERT_EQ(S_OK, animation.Advance(step.step));
        expectAtEnd(step.name);
    }
    for (INT32 at : {350, 425, 599}) {
        ASSERT_EQ(S_OK, animation.Seek(at));
        expectAtEnd("sought past the end");
    }
}

// Adds the form to the test names, so a failure shows whether the text or the compiled loader
// caused it.
INSTANTIATE_TEST_SUITE_P(Forms, Object3DSubAnimationTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compiled" : "Text"; });

} // namespace
