// Pavane banks and streams made by pavanepack, read back and played on the null device, stepped
// by hand. Vorbis is lossy: what plays is judged by 100 ms blocks of a tone or of silence.
#include "lib/user/pavaneaudio/PavaneAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/sound/AudioSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/NullSoundFixture.h"
#include "tools/pavanepack/PavanePack.h"

using namespace mirabu::audio;

namespace {

constexpr DWORD kBlockFrames = 4410; // 100 ms at 44,100 Hz
const std::array<BYTE, 16> kKey = {0x13, 0x57, 0x9B, 0xDF, 0x02, 0x46, 0x8A, 0xCE,
                                   0xF1, 0xE2, 0xD3, 0xC4, 0xB5, 0xA6, 0x97, 0x88};

struct SHeadless {
    SHeadless() { setenv("MIRABU_HEADLESS", "1", 1); }
} g_headless;

pavanepack::SStreamSpec Spec(const std::string& text) {
    pavanepack::SStreamSpec spec;
    std::string error;
    EXPECT_TRUE(pavanepack::ParseStreamText(text, &spec, &error)) << error;
    return spec;
}

std::vector<BYTE> Stream(const std::string& text) {
    std::vector<BYTE> out;
    std::string error;
    EXPECT_TRUE(pavanepack::BuildStream(Spec(text), &out, &error)) << error;
    return out;
}

// 'L' where the middle half of a captured 100 ms block holds a sample louder than 1600, else 'Q'.
std::string Blocks(const std::vector<std::int16_t>& capture, size_t count) {
    std::string out;
    for (size_t b = 0; b < count; ++b) {
        bool loud = false;
        for (size_t f = b * kBlockFrames + kBlockFrames / 4;
             f < b * kBlockFrames + 3 * kBlockFrames / 4 && 2 * f + 1 < capture.size(); ++f) {
            loud = loud || std::abs(capture[2 * f]) > 1600 || std::abs(capture[2 * f + 1]) > 1600;
        }
        out += loud ? 'L' : 'Q';
    }
    return out;
}

class PavaneAudioTest : public testsupport::CNullSoundTest {
protected:
    std::u16string Write(const std::string& name, const std::vector<BYTE>& bytes) {
        std::ofstream(m_folder.Native(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return m_folder.Wide(name);
    }

    // Plays the stream file with loop for `blocks` blocks and returns what was heard.
    std::string PlayLooping(const std::vector<BYTE>& stream, size_t blocks, DWORD copies = 0) {
        CPavaneAudioPlayer player;
        EXPECT_EQ(S_OK, player.OpenFile(Write("loop.bin", stream).c_str(), copies));
        StartNullCapture();
        EXPECT_EQ(S_OK, player.Play(true));
        EXPECT_TRUE(StepNullDevice(static_cast<DWORD>(blocks * kBlockFrames)));
        return Blocks(TakeNullCapture(), blocks);
    }

    testsupport::CTempFolder m_folder;
};

TEST_F(PavaneAudioTest, ABankFindsEachStreamAndRefusesDamage) {
    const std::vector<std::vector<BYTE>> streams = {
        Stream("tone 440 8000 50"), Stream("channels 2\ntone 440 8000 120"), Stream("silence 300")};
    const std::vector<BYTE> bank = pavanepack::BuildBank(streams);
    const std::u16string path = Write("bank.bin", bank);
    DWORD offset = pavanepack::BankEntryOffset(3);
    for (DWORD i = 0; i < 3; ++i) {
        CPartialFile window;
        ASSERT_EQ(S_OK, OpenPavaneStream(&window, path.c_str(), i));
        DWORD size = 0;
        ASSERT_EQ(S_OK, window.GetSize32(&size));
        EXPECT_EQ(streams[i].size(), size) << i;
        EXPECT_EQ(offset, window.GetStart()) << i;
        offset += size;
    }
    EXPECT_EQ(bank.size(), offset); // the last stream runs to the end of the file
    CPartialFile window;
    EXPECT_EQ(HR_NOT_FOUND, OpenPavaneStream(&window, path.c_str(), 3));
    EXPECT_EQ(E_INVALIDARG, OpenPavaneStream(nullptr, path.c_str(), 0));

    for (auto fault :
         {pavanepack::EFault::FirstCrc, pavanepack::EFault::SecondCrc, pavanepack::EFault::EntryCrc,
          pavanepack::EFault::Marker, pavanepack::EFault::ZeroEntry}) {
        std::vector<BYTE> bad = bank;
        std::string error;
        ASSERT_TRUE(pavanepack::ApplyFault(&bad, fault, &error)) << error;
        EXPECT_EQ(HR_RECORD_CHECK, OpenPavaneStream(&window, Write("bad.bin", bad).c_str(), 0))
            << static_cast<int>(fault);
    }
}

TEST_F(PavaneAudioTest, StreamHeadersWithDamageOrImpossibleLoopsAreRefused) {
    const std::vector<BYTE> good = Stream("blocks LQLQ"); // 17640 samples
    struct SCase {
        const char* what;
        DWORD loopStart;
        DWORD loopEnd;
    };
    for (const SCase& c :
         {SCase{"start after end", 9000, 8000}, SCase{"start at end", 8000, 8000},
          SCase{"end past the total", 0, 17641}, SCase{"start at the total", 17640, 0}}) {
        std::vector<BYTE> bad = good;
        pavanepack::SetStreamHeaderWord(&bad, 0, pavanepack::kStreamLoopStartOffset, c.loopStart);
        pavanepack::SetStreamHeaderWord(&bad, 0, pavanepack::kStreamLoopEndOffset, c.loopEnd);
        CPavaneAudioPlayer player;
        EXPECT_EQ(HR_RECORD_CHECK, player.OpenFile(Write("s.bin", bad).c_str(), 0)) << c.what;
    }
    for (auto fault : {pavanepack::EFault::FirstCrc, pavanepack::EFault::SecondCrc,
                       pavanepack::EFault::Marker, pavanepack::EFault::BadLoop}) {
        std::vector<BYTE> bad = good;
        std::string error;
        ASSERT_TRUE(pavanepack::ApplyFault(&bad, fault, &error)) << error;
        CPavaneAudioPlayer player;
        EXPECT_EQ(HR_RECORD_CHECK, player.OpenFile(Write("s.bin", bad).c_str(), 0));
    }
    // The loop end may be the total itself.
    std::vector<BYTE> edge = good;
    pavanepack::SetStreamHeaderWord(&edge, 0, pavanepack::kStreamLoopEndOffset, 17640);
    CPavaneAudioPlayer player;
    EXPECT_EQ(S_OK, player.OpenFile(Write("s.bin", edge).c_str(), 0));
}

TEST_F(PavaneAudioTest, ReadsUndoTheKeyByPositionAlsoAfterASeek) {
    pavanepack::SStreamSpec spec = Spec("tone 440 8000 200");
    spec.key = kKey;
    std::vector<BYTE> ogg;
    std::string error;
    ASSERT_TRUE(pavanepack::EncodeOggVorbis(spec, &ogg, &error)) << error;
    const std::vector<BYTE> stream =
        pavanepack::WrapStream(ogg, pavanepack::FrameCount(spec), 0, 0, kKey);
    EXPECT_EQ(ogg[37] ^ kKey[37 % 16], stream[pavanepack::kStreamDataStart + 37]);

    CPavaneAudioPlayer player;
    ASSERT_EQ(S_OK, player.OpenFile(Write("k.bin", stream).c_str(), 0));
    for (long position : {37L, 5L, 1000L, static_cast<long>(ogg.size()) - 1}) {
        ASSERT_EQ(0, PavaneSeek(&player, position, SEEK_SET));
        EXPECT_EQ(position, PavaneTell(&player));
        BYTE one = 0;
        ASSERT_EQ(1u, PavaneRead(&one, 1, 1, &player));
        EXPECT_EQ(ogg[position], one) << position;
    }
    // At the end only whole items are read.
    ASSERT_EQ(0, PavaneSeek(&player, -3, SEEK_END));
    BYTE two[4] = {};
    EXPECT_EQ(1u, PavaneRead(two, 2, 2, &player));
    EXPECT_EQ(ogg[ogg.size() - 3], two[0]);
}

TEST_F(PavaneAudioTest, ReadsUndoTheKeyOverRunsOfAnyStartAndLength) {
    pavanepack::SStreamSpec spec = Spec("tone 440 8000 2000");
    spec.key = kKey;
    std::vector<BYTE> ogg;
    std::string error;
    ASSERT_TRUE(pavanepack::EncodeOggVorbis(spec, &ogg, &error)) << error;
    ASSERT_GT(ogg.size(), 4200u);
    const std::vector<BYTE> stream =
        pavanepack::WrapStream(ogg, pavanepack::FrameCount(spec), 0, 0, kKey);
    CPavaneAudioPlayer player;
    ASSERT_EQ(S_OK, player.OpenFile(Write("k.bin", stream).c_str(), 0));
    // Runs from every place in the key's cycle, shorter and longer than the key and not whole
    // multiples of it; the last one ends at the end of the data.
    const long ends = static_cast<long>(ogg.size());
    for (long start = 0; start < 18; ++start) {
        for (long length : {1L, 15L, 16L, 17L, 31L, 32L, 33L, 100L, 4099L}) {
            ASSERT_EQ(0, PavaneSeek(&player, start, SEEK_SET));
            std::vector<BYTE> read(static_cast<size_t>(length), 0);
            ASSERT_EQ(static_cast<size_t>(length),
                      PavaneRead(read.data(), 1, read.size(), &player));
            EXPECT_TRUE(std::equal(read.begin(), read.end(), ogg.begin() + start))
                << "start " << start << ", length " << length;
        }
    }
    ASSERT_EQ(0, PavaneSeek(&player, ends - 37, SEEK_SET));
    std::vector<BYTE> tail(64, 0);
    ASSERT_EQ(37u, PavaneRead(tail.data(), 1, tail.size(), &player));
    EXPECT_TRUE(std::equal(tail.begin(), tail.begin() + 37, ogg.end() - 37));
}

TEST_F(PavaneAudioTest, LoopsFollowTheirLoopPoints) {
    struct SCase {
        std::string text;
        DWORD copies;
        std::string heard;
        // Header words written over the made stream's, where not 0.
        DWORD total = 0;
        DWORD loopEnd = 0;
    };
    // The buffer's first two seconds are read before Play says loop: the loops lie later.
    const std::string twoSeconds = "LQLQQLQQQLLQLLQQLQLQ";
    const SCase cases[] = {
        // Loop end 0: from the end back to the loop start (block 20).
        {"loop 88200 0\nblocks " + twoSeconds + "LLQ", 0, twoSeconds + "LLQLLQLLQ"},
        // Start and end 0: the whole stream again.
        {"loop 0 0\nblocks " + twoSeconds + "L", 0, twoSeconds + "L" + twoSeconds.substr(0, 8)},
        // A loop in the middle, on a stereo stream opened with one copy: it streams.
        {"channels 2\nloop 88200 101430\nblocks " + twoSeconds + "LQQL", 1,
         twoSeconds + "LQQLQQLQQ"},
        // A loop end past the data, at a sample count whose bytes pass 4 GiB (a damaged or
        // made-up header): the data's end loops back, as with loop end 0.
        {"loop 88200 0\nblocks " + twoSeconds + "LLQ", 0, twoSeconds + "LLQLLQLLQ", 0xFFFFFF00,
         0x80000758},
    };
    for (const SCase& c : cases) {
        std::vector<BYTE> stream = Stream(c.text);
        if (c.total != 0) {
            pavanepack::SetStreamHeaderWord(&stream, 0, pavanepack::kStreamTotalOffset, c.total);
        }
        if (c.loopEnd != 0) {
            pavanepack::SetStreamHeaderWord(&stream, 0, pavanepack::kStreamLoopEndOffset,
                                            c.loopEnd);
        }
        EXPECT_EQ(c.heard, PlayLooping(stream, c.heard.size(), c.copies)) << c.text;
    }
    CPavaneAudioPlayer player;
    EXPECT_EQ(HR_PAVANE_LOOP_COPIES,
              player.OpenFile(Write("c.bin", Stream("loop 4410 0\nblocks LQ")).c_str(), 2));
    // Without loop points copies give a static buffer, which loops as a whole.
    EXPECT_EQ("LQQLQQ", PlayLooping(Stream("blocks LQQ"), 6, 2));
}

TEST_F(PavaneAudioTest, ALoopWhoseStartGivesNoDataEndsInSilence) {
    // The header claims more samples than the data holds; the loop starts at the data's end.
    std::vector<BYTE> stream = Stream("blocks L");
    pavanepack::SetStreamHeaderWord(&stream, 0, pavanepack::kStreamTotalOffset, 4510);
    pavanepack::SetStreamHeaderWord(&stream, 0, pavanepack::kStreamLoopStartOffset, 4410);
    CPavaneAudioPlayer player;
    ASSERT_EQ(S_OK, player.OpenFile(Write("e.bin", stream).c_str(), 0));
    std::vector<std::int16_t> out(4096, 77);
    EXPECT_EQ(S_OK, player.ReadData(out.data(), 0, 8192, true));
    EXPECT_EQ(std::vector<std::int16_t>(4096, 0), out);
}

TEST_F(PavaneAudioTest, AKeptLoopPassPlaysWhatASeekEveryPassPlays) {
    // A sound that changes all through: no pass of a loop equals a piece of another.
    const std::string sound = "tone 440 8000 150\ntone 660 3000 100\nsilence 30\n"
                              "tone 1000 12000 170\ntone 330 20000 250\n"; // 700 ms
    struct SCase {
        const char* what;
        std::string settings;
        DWORD loopStart;
        DWORD loopEnd;
        bool kept;
        DWORD total = 0; // written over the made stream's header, where not 0
        DWORD bytes = 0; // where not 0, the reads end once they have this many bytes
    };
    const SCase cases[] = {
        // A seek each sample: read less.
        {"one sample", "", 4410, 4411, true, 0, 40000},
        {"shorter than a decode", "", 4410, 4500, true},
        {"a few decodes", "", 5000, 9000, true},
        {"from the first sample", "", 0, 3001, true},
        {"half a second, the longest kept", "", 1000, 23050, true},
        {"a sample longer", "", 1000, 23051, false},
        {"stereo", "channels 2\n", 7000, 9123, true},
        {"stereo, a sample longer than kept", "channels 2\n", 7000, 29051, false},
        {"to the end of the data", "", 20000, 0, true},
        {"the whole data", "", 0, 0, false}, // 700 ms: too long to keep
        {"past the data's end", "", 25000, 40000, true, 40000},
        {"from the data's end: nothing", "", 30870, 0, true, 40000},
    };
    // Each case read three times: in large reads; in a script of small reads of every length,
    // reads without loop, and seeks at every phase of a short loop's pass, kept or being kept;
    // and in large reads after a seek two bytes into the pass after the first loop end, which
    // stops the keeping of that pass.
    struct SStep {
        DWORD bytes;
        bool loop;
        long seekTo; // -1: no seek
    };
    std::vector<SStep> large(16, SStep{17640, true, -1});
    std::vector<SStep> script;
    const DWORD sizes[] = {6, 1002, 4096, 2, 331};
    for (DWORD i = 0; i < 400; ++i) {
        if (i % 29 == 14) {
            script.push_back({0, true, static_cast<long>(i * 997 % 30000)});
        }
        script.push_back({sizes[i % 5], i % 23 != 11, -1});
    }
    for (const SCase& c : cases) {
        std::vector<BYTE> stream = Stream(c.settings + "loop " + std::to_string(c.loopStart) + " " +
                                          std::to_string(c.loopEnd) + "\n" + sound);
        if (c.total != 0) {
            pavanepack::SetStreamHeaderWord(&stream, 0, pavanepack::kStreamTotalOffset, c.total);
        }
        const std::u16string path = Write("k.bin", stream);
        const DWORD frames = pavanepack::FrameCount(Spec(sound));
        const DWORD firstEnd = c.loopEnd != 0 ? std::min(c.loopEnd, frames) : frames;
        const DWORD blockAlign = c.settings.empty() ? 2 : 4;
        std::vector<SStep> seekWhileKeeping = {{firstEnd * blockAlign + 2, true, -1},
                                               {0, true, static_cast<long>(c.loopStart / 2)}};
        seekWhileKeeping.insert(seekWhileKeeping.end(), large.begin(), large.end());
        for (const std::vector<SStep>* steps : {&large, &script, &seekWhileKeeping}) {
            std::vector<BYTE> heard[2];
            std::vector<DWORD> positions[2];
            for (int seekEveryPass = 0; seekEveryPass < 2; ++seekEveryPass) {
                SetPavaneLoopsSeekEveryPass(seekEveryPass != 0);
                bool kept = false;
                CPavaneAudioPlayer player;
                ASSERT_EQ(S_OK, player.OpenFile(path.c_str(), 0)) << c.what;
                ASSERT_EQ(S_OK, player.SeekSample(0)) << c.what;
                for (const SStep& step : *steps) {
                    if (c.bytes != 0 && heard[seekEveryPass].size() >= c.bytes) {
                        break;
                    }
                    if (step.seekTo >= 0) {
                        ASSERT_EQ(S_OK, player.SeekSample(static_cast<DWORD>(step.seekTo)));
                    } else {
                        std::vector<BYTE> read(step.bytes, 0x5A);
                        ASSERT_EQ(S_OK, player.ReadData(read.data(), 0, step.bytes, step.loop))
                            << c.what;
                        heard[seekEveryPass].insert(heard[seekEveryPass].end(), read.begin(),
                                                    read.end());
                        kept = kept || player.IsLoopPassKept();
                    }
                    DWORD sample = 0;
                    ASSERT_EQ(S_OK, player.GetSamplePosition(&sample));
                    positions[seekEveryPass].push_back(sample);
                }
                // (The script's seeks come before a long loop's second pass.)
                if (steps == &large) {
                    EXPECT_EQ(seekEveryPass == 0 && c.kept, kept) << c.what;
                }
            }
            SetPavaneLoopsSeekEveryPass(false);
            EXPECT_TRUE(heard[0] == heard[1]) << c.what
                                              << (steps == &large    ? ", large"
                                                  : steps == &script ? ", script"
                                                                     : ", seek");
            EXPECT_EQ(positions[1], positions[0]) << c.what;
        }
    }
}

TEST_F(PavaneAudioTest, LevelsMarkBlocksLouderThan1600) {
    CPavaneAudioPlayer player;
    ASSERT_EQ(S_OK, player.OpenFile(Write("l.bin", Stream("silence 400")).c_str(), 1));
    ASSERT_EQ(4u, player.GetLevelCount());
    const DWORD blockBytes = player.GetLevelBlockBytes();
    ASSERT_EQ(kBlockFrames * 2, blockBytes);
    std::vector<std::int16_t> pcm(4 * kBlockFrames, 0);
    pcm[100] = 1600;
    pcm[kBlockFrames + 7] = 1601;
    pcm[2 * kBlockFrames + kBlockFrames - 1] = -1601;
    pcm[3 * kBlockFrames + 5] = -1600;
    ASSERT_EQ(S_OK, PavaneAnalyseLevels(&player, pcm.data(), 0, 4 * blockBytes));
    const BYTE expected[] = {0, 255, 255, 0};
    for (DWORD i = 0; i < 4; ++i) {
        EXPECT_EQ(expected[i], player.GetLevel(i)) << i;
    }
    // A block covered only in part is quiet, whatever it holds.
    ASSERT_EQ(S_OK,
              PavaneAnalyseLevels(&player, pcm.data() + kBlockFrames, blockBytes, blockBytes + 2));
    EXPECT_EQ(255, player.GetLevel(1));
    EXPECT_EQ(0, player.GetLevel(2));
}

TEST_F(PavaneAudioTest, LevelsFindOneLoudSampleAnywhereInABlock) {
    // 44,100 Hz mono: 8,820 bytes a block; 11,025 Hz mono: 2,205, whose last byte is no sample.
    for (const char* text : {"silence 400", "rate 11025\nsilence 400"}) {
        CPavaneAudioPlayer player;
        ASSERT_EQ(S_OK, player.OpenFile(Write("l.bin", Stream(text)).c_str(), 1)) << text;
        const DWORD blockBytes = player.GetLevelBlockBytes();
        const DWORD samples = blockBytes / 2;
        std::vector<BYTE> block(blockBytes, 0);
        // Every place in the first chunks and the last ones, and places between.
        std::vector<DWORD> places;
        for (DWORD n = 0; n < samples; ++n) {
            if (n < 140 || n + 140 > samples || n % 53 == 0) {
                places.push_back(n);
            }
        }
        const struct {
            int sample;
            BYTE level;
        } values[] = {{1601, 255}, {-1601, 255}, {32767, 255}, {-32768, 255},
                      {1600, 0},   {-1600, 0},   {1, 0},       {-1, 0}};
        for (DWORD n : places) {
            for (const auto& v : values) {
                block[2 * n] = static_cast<BYTE>(v.sample & 0xFF);
                block[2 * n + 1] = static_cast<BYTE>((v.sample >> 8) & 0xFF);
                ASSERT_EQ(S_OK, PavaneAnalyseLevels(&player, block.data(), 0, blockBytes));
                EXPECT_EQ(v.level, player.GetLevel(0))
                    << text << ": sample " << v.sample << " at " << n;
                block[2 * n] = block[2 * n + 1] = 0;
            }
        }
        // A loud byte past the last whole sample is no sample.
        if (blockBytes % 2 != 0) {
            block[blockBytes - 1] = 0x80;
            ASSERT_EQ(S_OK, PavaneAnalyseLevels(&player, block.data(), 0, blockBytes));
            EXPECT_EQ(0, player.GetLevel(0)) << text;
        }
    }
}

TEST_F(PavaneAudioTest, TheFlagFollowsLoudBlocksAsTheDevicePlays) {
    const std::string pattern = "LQLLQQLQLLLQQLQLQQLLQLQLLQ"; // more than two seconds: a stream
    CPavaneAudioPlayer player;
    ASSERT_EQ(S_OK, player.OpenFile(Write("f.bin", Stream("blocks " + pattern)).c_str(), 0));
    EXPECT_FALSE(player.IsFlaggedAtPlayPosition()); // not playing
    ASSERT_EQ(S_OK, player.Play(false));
    std::string flagged;
    for (size_t b = 0; b < pattern.size(); ++b) {
        ASSERT_TRUE(StepNullDevice(b == 0 ? kBlockFrames / 2 : kBlockFrames));
        flagged += player.IsFlaggedAtPlayPosition() ? 'L' : 'Q';
    }
    EXPECT_EQ(pattern, flagged);
}

TEST(OvErrorToHResultTest, MapsVorbisfileCodes) {
    const std::pair<int, HRESULT> cases[] = {
        {0, S_OK},
        {5, S_OK},
        {OV_ENOSEEK, HR_SEEK},
        {OV_EBADLINK, HR_RECORD_CHECK},
        {OV_ENOTVORBIS, HR_RECORD_CHECK},
        {OV_HOLE, HR_RECORD_CHECK},
        {OV_EINVAL, E_INVALIDARG},
        {OV_EREAD, HR_READ_FAULT},
        {OV_EOF, HR_HANDLE_EOF},
        {OV_EFAULT, E_FAIL},
    };
    for (const auto& [code, hr] : cases) {
        EXPECT_EQ(hr, OvErrorToHResult(code)) << code;
    }
}

} // namespace
