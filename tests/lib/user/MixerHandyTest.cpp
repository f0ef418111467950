// The mixer volume over mixers installed in memory.
#include "lib/user/MixerHandy.h"

#include <gtest/gtest.h>

#include "tests/lib/app/LogTestSupport.h"

using namespace mirabu::audio;

namespace {

// The same value goes to each channel, so a stereo control starts out balanced. A type other than
// mute is named Volume.
SMemoryMixerControl Control(DWORD type, DWORD channels, DWORD value) {
    SMemoryMixerControl c;
    c.type = type;
    c.name = type == MIXERCONTROL_CONTROLTYPE_MUTE ? u"Mute" : u"Volume";
    c.values.assign(channels, value);
    return c;
}

// Speakers (stereo, volume and mute) with a stereo wave-out source and a CD source without
// controls; a second destination that is not the speakers.
SMemoryMixer Mixer(bool withWaveOut = true) {
    // componentType keeps the struct's default here, and the tests find this line through
    // MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, so they depend on that default.
    SMemoryMixerLine speakers;
    speakers.name = u"Speakers";
    // SetVolumeWritesEveryChannel relies on this order: mute is controls[0] and volume is
    // controls[1].
    speakers.controls = {Control(MIXERCONTROL_CONTROLTYPE_MUTE, 1, 0),
                         Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 2, 1000)};
    SMemoryMixerLine wave;
    wave.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    wave.name = u"Wave";
    wave.controls = {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 2, 2000)};
    SMemoryMixerLine cd;
    cd.componentType = MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
    cd.name = u"CD";
    // The CD source goes in first, so a search for wave-out has to pass a source of another type
    // before it finds the right one.
    speakers.sources = {cd};
    if (withWaveOut) {
        speakers.sources.push_back(wave);
    }
    SMemoryMixerLine recording;
    recording.componentType = 7; // wave in
    recording.controls = {Control(MIXERCONTROL_CONTROLTYPE_VOLUME, 1, 5)};
    SMemoryMixer mixer;
    mixer.name = u"Memory mixer";
    // With the recording line at index 0, a lookup that simply took the first destination would
    // miss the speakers, which the tests index as destinations[1].
    mixer.destinations = {recording, speakers};
    return mixer;
}

class MixerHandyTest : public ::testing::Test {
protected:
    // Installed mixers live outside the fixture, so they are emptied here to keep one test's
    // mixers from reaching the next.
    void TearDown() override { InstallMemoryMixers({}); }
};

TEST_F(MixerHandyTest, WithoutAMixerNothingOpens) {
    InstallMemoryMixers({});
    CMixerHandy mixer;
    EXPECT_FALSE(mixer.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
    EXPECT_EQ(0u, GetMixerOpenCount());
}

TEST_F(MixerHandyTest, TwoUsersShareOneHandleUntilBothLeave) {
    InstallMemoryMixers({Mixer()});
    CMixerHandy speakers;
    CMixerHandy wave;
    ASSERT_TRUE(speakers.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
    ASSERT_TRUE(wave.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    // The second Init joins the handle opened by the first, so the count is 1 and not 2. The first
    // Term leaves that handle open for the other user, and the second one closes it.
    EXPECT_EQ(1u, GetMixerOpenCount());
    EXPECT_TRUE(speakers.HasMuteControl());
    EXPECT_FALSE(wave.HasMuteControl());
    DWORD value = 0;
    ASSERT_TRUE(speakers.GetVolume(&value));
    EXPECT_EQ(1000u, value);
    ASSERT_TRUE(wave.GetVolume(&value));
    EXPECT_EQ(2000u, value);
    speakers.Term();
    EXPECT_EQ(1u, GetOpenMixerHandles());
    wave.Term();
    EXPECT_EQ(0u, GetOpenMixerHandles());
}

TEST_F(MixerHandyTest, SetVolumeWritesEveryChannel) {
    InstallMemoryMixers({Mixer()});
    CMixerHandy speakers;
    ASSERT_TRUE(speakers.Init(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0));
    ASSERT_TRUE(speakers.SetVolume(40000));
    // Fetched after SetVolume to see the new state: both volume channels hold 40000 and the mute
    // value stays 0.
    const std::vector<SMemoryMixer> mixers = GetMemoryMixers();
    EXPECT_EQ((std::vector<DWORD>{40000, 40000}), mixers[0].destinations[1].controls[1].values);
    EXPECT_EQ((std::vector<DWORD>{0}), mixers[0].destinations[1].controls[0].values); // mute
}

TEST_F(MixerHandyTest, AMissingLineIsRefusedAndTheHandleClosed) {
    InstallMemoryMixers({Mixer(false)});
    testsupport::CCapturedLog log;
    CMixerHandy wave;
    EXPECT_FALSE(wave.Init(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, 0));
    EXPECT_TRUE(log.Contains(u"CMixerHandy::Init( 目的のタイプがありません )\n"));
    EXPECT_EQ(0u, GetOpenMixerHandles());
    // A failed Init leaves the object without a line to control, so SetVolume has to report
    // failure too.
    EXPECT_FALSE(wave.SetVolume(1));
    EXPECT_FALSE(wave.Init(0, 1)); // no second device
}

// The code comes back unchanged in each case, and success logs nothing. The name, or MMRESULT when
// it is null, heads the message. A code without a known text, such as 3, is logged as eight hex
// digits.
TEST(MixerCheckResultTest, FormatsKnownAndUnknownResults) {
    testsupport::CCapturedLog log;
    EXPECT_EQ(0u, MixerCheckResult(MMSYSERR_NOERROR, u"op"));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(MIXERR_INVALLINE, MixerCheckResult(MIXERR_INVALLINE, u"op"));
    EXPECT_EQ(MMSYSERR_NOMEM, MixerCheckResult(MMSYSERR_NOMEM, nullptr));
    EXPECT_EQ(3u, MixerCheckResult(3, u"op"));
    EXPECT_EQ(3u, MixerCheckResult(3, nullptr));
    EXPECT_TRUE(log.Contains(u"op( オーディオライン参照は無効です。 )\n"));
    EXPECT_TRUE(log.Contains(u"MMRESULT( リソースを割り当てることが出来ません。 )\n"));
    EXPECT_TRUE(log.Contains(u"op( 0x00000003 )\n"));
    EXPECT_TRUE(log.Contains(u"MMRESULT = 0x00000003\n"));
}

} // namespace
