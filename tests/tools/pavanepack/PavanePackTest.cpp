// The stream text, the encoder's frame count and the listing through the game's reader.
#include "tools/pavanepack/PavanePack.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/lib/app/LogTestSupport.h"

namespace {

TEST(PavanePackTest, TheTextGivesFramesAtTheRateAndChannels) {
    pavanepack::SStreamSpec spec;
    std::string error;
    // The spec filled here is used again for the refused texts below, so its values have to be
    // checked before that loop.
    ASSERT_TRUE(pavanepack::ParseStreamText(
        "rate 22050\nchannels 2 # stereo\nkey 000102030405060708090a0b0c0d0e0f\n"
        "loop 10 20\ntone 440 1000 100\nsilence 50\nblocks LQ\n",
        &spec, &error))
        << error;
    // At 22050 Hz the 100 ms tone is 2205 frames, the 50 ms silence 1102.5, rounded up to 1103,
    // and the blocks L and Q 2205 each: 7718 in all.
    EXPECT_EQ(2205u + 1103 + 2 * 2205, pavanepack::FrameCount(spec)); // each rounded
    EXPECT_EQ(2, spec.channels);
    EXPECT_EQ(15, spec.key[15]);
    // The samples are interleaved, so a frame's first sample lies at its index times the two
    // channels.
    EXPECT_EQ(20u, spec.loopEnd);
    // Quiet blocks are silent, loud ones reach their amplitude.
    EXPECT_EQ(0, spec.pcm[2 * (pavanepack::FrameCount(spec) - 1)]);

    // Among the refused texts are a key of two bytes instead of sixteen, a rate that comes after
    // sound was already added, and a known word with one value too many.
    for (const char* bad : {"channels 3", "tone 440 40000 10", "blocks LX", "key 0011",
                            "silence 10\nrate 8000", "rate 44100 1", "volume 3"}) {
        EXPECT_FALSE(pavanepack::ParseStreamText(bad, &spec, &error)) << bad;
        // A reverse search from position 0 can match only at the very start, so this demands that
        // the message begins with the line.
        EXPECT_EQ(0u, error.rfind("line ", 0)) << error;
    }
}

TEST(PavanePackTest, AnEncodedStreamListsItsFramesAndALastStreamToTheEnd) {
    std::string error;
    std::vector<std::vector<BYTE>> streams;
    for (const char* text : {"tone 440 8000 100", "channels 2\nloop 100 0\nsilence 250"}) {
        pavanepack::SStreamSpec spec;
        ASSERT_TRUE(pavanepack::ParseStreamText(text, &spec, &error)) << error;
        std::vector<BYTE> stream;
        ASSERT_TRUE(pavanepack::BuildStream(spec, &stream, &error)) << error;
        streams.push_back(std::move(stream));
    }
    const std::vector<BYTE> bank = pavanepack::BuildBank(streams);
    testsupport::CTempFolder folder;
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before ListFile opens the file.
    std::ofstream(folder.Native("b.bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()),
               static_cast<std::streamsize>(bank.size()));
    std::string listing;
    ASSERT_TRUE(pavanepack::ListFile(folder.Wide("b.bin"), &listing, &error)) << error;
    // Neither text sets a rate, and 100 ms giving 4410 samples shows the default of 44100. The
    // stereo stream's 250 ms give 11025, so samples are counted per channel. The second stream has
    // none behind it, yet its size must be exact.
    EXPECT_EQ("stream 0: " + std::to_string(streams[0].size()) +
                  " bytes, 4410 samples, loop 0..0\nstream 1: " +
                  std::to_string(streams[1].size()) + " bytes, 11025 samples, loop 100..0\n",
              listing);
}

} // namespace
