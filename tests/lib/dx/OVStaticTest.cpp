// Ogg Vorbis effects made by pavanepack, decoded whole and shared by duplication, on the null
// device stepped by hand.
#include "lib/dx/OVStatic.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ogg/ogg.h>
#include <string>
#include <vector>

#include "platform/base/File.h"
#include "platform/sound/AudioSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/NullSoundFixture.h"
#include "tools/pavanepack/PavanePack.h"

using namespace mirabu::audio;

namespace {

// Each test encodes its own short sound into a temporary folder. The null device moves on only
// when a test steps it, so playing positions are exact and do not depend on the clock.
class OVStaticTest : public testsupport::CNullSoundTest {
protected:
    // A plain Ogg Vorbis file of the stream text; its frame count in *frames.
    std::u16string Ogg(const std::string& name, const std::string& text, DWORD* frames = nullptr) {
        pavanepack::SStreamSpec spec;
        std::string error;
        // Checked with EXPECT, because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(pavanepack::ParseStreamText(text, &spec, &error)) << error;
        std::vector<BYTE> ogg;
        EXPECT_TRUE(pavanepack::EncodeOggVorbis(spec, &ogg, &error)) << error;
        if (frames != nullptr) {
            *frames = pavanepack::FrameCount(spec);
        }
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before a test opens it.
        std::ofstream(m_folder.Native(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()),
                   static_cast<std::streamsize>(ogg.size()));
        return m_folder.Wide(name);
    }

    testsupport::CTempFolder m_folder;
};

TEST_F(OVStaticTest, BufferSizesFollowTheChannelsAtFortyFourKilohertz) {
    struct SCase {
        const char* text;
        DWORD bytesPerFrame;
    };
    // Samples are 16-bit, so a mono frame takes 2 bytes and a stereo frame 4. The third case
    // changes the rate alone and keeps 2 bytes a frame.
    for (const SCase& c : {SCase{"tone 440 8000 100", 2}, SCase{"channels 2\ntone 440 8000 100", 4},
                           SCase{"rate 22050\ntone 440 8000 100", 2}}) {
        DWORD frames = 0;
        const std::u16string path = Ogg("s.ogg", c.text, &frames);
        COVStatic sound;
        ASSERT_EQ(0, sound.OpenFile(path.c_str())) << c.text;
        EXPECT_EQ(frames * c.bytesPerFrame, sound.GetBufferBytes()) << c.text;
    }
}

TEST_F(OVStaticTest, AWindowInsideALargerFileReadsOnlyItsOggData) {
    const std::u16string path = Ogg("s.ogg", "tone 440 8000 100");
    std::string ogg;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &ogg));
    const std::string padded = "0123456789" + ogg + "trailing bytes";
    std::ofstream(m_folder.Native("p.bin"), std::ios::binary)
        .write(padded.data(), std::streamsize(padded.size()));
    const HANDLE file = CreateFileW(m_folder.Wide("p.bin").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    // Loading starts at the handle's current position, here just behind the ten digits. The size
    // passed next stops it before the trailing text.
    SetFilePointer(file, 10, nullptr, FILE_BEGIN);
    COVStatic sound;
    EXPECT_EQ(0, sound.OpenHandle(file, static_cast<DWORD>(ogg.size()), true));
    // 100 ms at 44100 Hz are 4410 mono frames of 2 bytes, so neither the digits nor the trailing
    // text has added to the sound.
    EXPECT_EQ(4410u * 2, sound.GetBufferBytes());
    EXPECT_TRUE(CloseHandle(file)); // the caller's handle stayed open
}

TEST_F(OVStaticTest, FailedLoadsLeaveTheSoundEmpty) {
    COVStatic sound;
    EXPECT_EQ(-1, sound.OpenFile(nullptr));
    EXPECT_EQ(-1, sound.OpenFile(m_folder.Wide("missing.ogg").c_str()));
    EXPECT_FALSE(sound.HasBuffer());
    std::ofstream(m_folder.Native("junk.ogg")) << "not an Ogg file at all";
    EXPECT_EQ(-1, sound.OpenFile(m_folder.Wide("junk.ogg").c_str()));
    // A buffer that cannot be locked fails the load instead of playing silence.
    const std::u16string path = Ogg("s.ogg", "tone 440 8000 100");
    // The fault has to be set before the load that should meet it. The same file loads once the
    // faults are cleared, which shows that the lock alone caused the failure.
    InjectAudioFault(EAudioFault::Lock, 0, DSERR_BUFFERLOST);
    EXPECT_EQ(-1, sound.OpenFile(path.c_str()));
    EXPECT_FALSE(sound.HasBuffer());
    // Without a buffer Play reports failure.
    EXPECT_EQ(-1, sound.Play(false));
    ClearAudioFaults();
    EXPECT_EQ(0, sound.OpenFile(path.c_str()));
    EXPECT_TRUE(sound.HasBuffer());
}

TEST_F(OVStaticTest, AStreamShorterThanItsPromisedLengthEndsInSilence) {
    // The last page promises twice the samples the stream holds (its granule position raised
    // and its checksum made right again): the buffer takes the promised length, and what the
    // decoder does not deliver plays as silence.
    DWORD frames = 0;
    const std::u16string path = Ogg("s.ogg", "tone 440 8000 5000", &frames);
    std::string ogg;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &ogg));
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* in = ogg_sync_buffer(&sync, static_cast<long>(ogg.size()));
    // libogg owns this memory. The data is copied in first, and ogg_sync_wrote then says how much
    // of it counts.
    std::memcpy(in, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, static_cast<long>(ogg.size()));
    std::vector<std::string> pages;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (ogg_page_eos(&page)) {
            const ogg_int64_t promised = ogg_page_granulepos(&page) + frames;
            for (int i = 0; i < 8; ++i) {
                // The granule position sits in header bytes 6 to 13, lowest byte first. The
                // checksum covers the header, so it has to be computed again afterwards or the
                // page would be rejected.
                page.header[6 + i] = static_cast<unsigned char>(promised >> (8 * i));
            }
            ogg_page_checksum_set(&page);
        }
        // The page points into the memory of the sync state, so header and body are copied out
        // before the next page is fetched and the state is cleared.
        pages.push_back(std::string(reinterpret_cast<const char*>(page.header), page.header_len) +
                        std::string(reinterpret_cast<const char*>(page.body), page.body_len));
    }
    ogg_sync_clear(&sync);
    std::ofstream out(m_folder.Native("short.ogg"), std::ios::binary);
    for (const std::string& p : pages) {
        out.write(p.data(), std::streamsize(p.size()));
    }
    // Closes the file so that its last bytes are written before the sound opens it.
    out.close();

    COVStatic sound;
    ASSERT_EQ(0, sound.OpenFile(m_folder.Wide("short.ogg").c_str()));
    // Twice the frames at 2 bytes each: the 5000 ms tone has 220500 frames, so the buffer takes
    // 441000 frames or 882000 bytes.
    ASSERT_EQ(frames * 2 * 2, sound.GetBufferBytes());
    // The capture starts before Play, so that index 0 of the mix belongs to the start of the
    // sound.
    mirabu::audio::StartNullCapture();
    ASSERT_EQ(0, sound.Play(false));
    ASSERT_TRUE(StepNullDevice(frames * 2 + 1024));
    const std::vector<std::int16_t> mixed = mirabu::audio::TakeNullCapture();
    ASSERT_GE(mixed.size(), size_t(frames) * 4); // stereo frames
    // The largest absolute sample in [from, to). Indexes count single samples of the stereo mix,
    // so frame f starts at 2 * f.
    const auto peak = [&](size_t from, size_t to) {
        int p = 0;
        for (size_t i = from; i < to; ++i) {
            p = std::max(p, std::abs(int(mixed[i])));
        }
        return p;
    };
    EXPECT_GT(peak(0, size_t(frames) * 2), 1000);
    // Past the real end the decoder still delivers its last block untrimmed (at most 2048
    // frames); after that, nothing.
    EXPECT_EQ(0, peak((size_t(frames) + 2048) * 2, size_t(frames) * 4));
}

TEST_F(OVStaticTest, SetVolumeTakesOnlyZeroToMinusTenThousand) {
    COVStatic sound;
    ASSERT_EQ(0, sound.OpenFile(Ogg("s.ogg", "tone 440 8000 100").c_str()));
    // Each limit is tried together with its first refused neighbour: 0 and -10000 are taken, 1 and
    // -10001 are not.
    for (const auto& [volume, applied] : {std::pair{1L, false}, std::pair{-10001L, false},
                                          std::pair{0L, true}, std::pair{-10000L, true}}) {
        EXPECT_EQ(applied, sound.SetVolume(volume)) << volume;
    }
}

TEST_F(OVStaticTest, ListsPlayTheirSoundsInTurn) {
    const std::u16string path = Ogg("s.ogg", "tone 440 8000 500");
    {
        // One sound that still plays is not restarted.
        COVlist list;
        ASSERT_TRUE(list.Create(1));
        ASSERT_EQ(0, list.GetSound(0)->OpenFile(path.c_str()));
        ASSERT_TRUE(list.DuplicateBuffers());
        ASSERT_TRUE(list.Play(0, false));
        ASSERT_TRUE(StepNullDevice(4410));
        ASSERT_TRUE(list.Play(0, false));
        // The 500 ms sound has 22050 frames, and 4410 + 18664 = 23074 have now passed since the
        // first Play. A restart by the second Play would leave it running, as only 18664 frames
        // have passed since then.
        ASSERT_TRUE(StepNullDevice(4410 * 4 + 1024));
        EXPECT_FALSE(list.GetSound(0)->IsPlaying()); // it ended 500 ms after its only start
    }
    COVlist list;
    EXPECT_FALSE(list.Create(0));
    ASSERT_TRUE(list.Create(3));
    ASSERT_EQ(0, list.GetSound(0)->OpenFile(path.c_str()));
    // Sound 0 must be loaded by now, since the other two get their buffers from it.
    ASSERT_TRUE(list.DuplicateBuffers());
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_EQ(list.GetSound(0)->GetBufferBytes(), list.GetSound(i)->GetBufferBytes());
        ASSERT_TRUE(list.Play(-500, false));
        // The starts lie 4410 frames apart, at 0, 4410 and 8820. After the loop 13230 frames have
        // passed, less than the 22050 of one sound, so the three still overlap.
        ASSERT_TRUE(StepNullDevice(4410));
    }
    for (DWORD i = 0; i < 3; ++i) {
        EXPECT_TRUE(list.GetSound(i)->IsPlaying()) << i;
    }
    // The fourth play restarts the first sound: it now ends after the other two.
    ASSERT_TRUE(list.Play(-500, false));
    // This brings the time to 31894 frames. Sound 1 ended at 26460 and sound 2 at 30870, while
    // sound 0, started again at 13230, runs until 35280. Unlike the list of one, this list
    // restarts a sound that still plays.
    ASSERT_TRUE(StepNullDevice(4410 * 4 + 1024));
    EXPECT_TRUE(list.GetSound(0)->IsPlaying());
    EXPECT_FALSE(list.GetSound(1)->IsPlaying());
    EXPECT_FALSE(list.GetSound(2)->IsPlaying());
    EXPECT_TRUE(list.StopAll());
    EXPECT_FALSE(list.GetSound(0)->IsPlaying());
    list.Release();
    EXPECT_EQ(0u, list.GetCount());
    EXPECT_TRUE(list.Play(0, false)); // nothing to play
}

TEST_F(OVStaticTest, AFailedDuplicationReleasesTheList) {
    COVlist list;
    ASSERT_TRUE(list.Create(3));
    ASSERT_EQ(0, list.GetSound(0)->OpenFile(Ogg("s.ogg", "tone 440 8000 100").c_str()));
    // The first sound has loaded properly, so it is the failed copy that must empty the list; no
    // half-filled list is left behind.
    InjectAudioFault(EAudioFault::Duplication, 1, DSERR_OUTOFMEMORY);
    EXPECT_FALSE(list.DuplicateBuffers());
    EXPECT_EQ(0u, list.GetCount());
}

} // namespace
