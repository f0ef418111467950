/*
 * Builds, damages and lists "PAVANE" bank files and "PAVANe" stream files. ParseStreamText turns a
 * text description into samples, EncodeOggVorbis compresses them, WrapStream puts the checksummed
 * header in front and XORs the Ogg bytes with the key, and BuildBank joins finished streams behind
 * a table of offsets. ApplyFault then spoils one chosen part of a finished file, restamping the
 * checksum where only the value should be wrong. ListFile goes the other way and reads files
 * through the program's own stream functions.
 */
#include "tools/pavanepack/PavanePack.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <sstream>

#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/user/pavaneaudio/PavaneAudio.h"
#include "platform/base/Text.h"

namespace pavanepack {

namespace {

constexpr BYTE kMarker[4] = {0x00, 0x1A, 0x1A, 0x00};
constexpr BYTE kSecondMarker[4] = {0x18, 0xA6, 0x00, 0x01};
// Being constant, it does not make the Ogg pages differ from one run to the next.
constexpr int kOggSerial = 0x50617661;
constexpr int kBlockToneHz = 440;

void PutU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<BYTE>(v >> (8 * i)));
    }
}
void PutU16(std::vector<BYTE>* out, WORD v) {
    out->push_back(static_cast<BYTE>(v));
    out->push_back(static_cast<BYTE>(v >> 8));
}
// The CRC of the bytes [from, end) appended high byte first.
void PutCrc(std::vector<BYTE>* out, size_t from) {
    // The checksum starts from 0 for each record and covers only that record, so callers note
    // out->size() before they begin one.
    const WORD crc = crc16::Update(0, out->data() + from, out->size() - from);
    out->push_back(crc16::StoredHigh(crc));
    out->push_back(crc16::StoredLow(crc));
}
// Rewrites in place the checksum that directly follows the size bytes at from. The range has to be
// the one the builder covered, or the stamp lands on other data.
void Restamp(std::vector<BYTE>* file, size_t from, size_t size) {
    const WORD crc = crc16::Update(0, file->data() + from, size);
    (*file)[from + size] = crc16::StoredHigh(crc);
    (*file)[from + size + 1] = crc16::StoredLow(crc);
}
void PutU32At(std::vector<BYTE>* file, size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) {
        (*file)[at + i] = static_cast<BYTE>(v >> (8 * i));
    }
}
// The first record of a bank or stream: magic, marker, reserved word, CRC.
void PutFirstRecord(std::vector<BYTE>* out, const char* magic) {
    // The record takes 6 + 4 + 4 + 2 = 16 bytes, so the second record of either kind of file
    // starts at 16.
    const size_t from = out->size();
    out->insert(out->end(), magic, magic + 6);
    out->insert(out->end(), kMarker, kMarker + 4);
    PutU32(out, 0);
    PutCrc(out, from);
}

// Samples are interleaved with the same value in each channel. The time starts at 0 on each call,
// so every tone begins at a zero crossing, whatever came before it.
void AppendTone(SStreamSpec* spec, double hz, int amplitude, DWORD frames) {
    for (DWORD i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / spec->rate;
        const auto v = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * t)));
        for (int c = 0; c < spec->channels; ++c) {
            spec->pcm.push_back(v);
        }
    }
}
void AppendSilence(SStreamSpec* spec, DWORD frames) {
    spec->pcm.insert(spec->pcm.end(), static_cast<size_t>(frames) * spec->channels, 0);
}
// Rounds to the nearest frame: 2.5 ms at 44,100 Hz is 110.25 and gives 110.
DWORD MsToFrames(const SStreamSpec& spec, double ms) {
    return static_cast<DWORD>(std::llround(ms * spec.rate / 1000.0));
}

bool ParseKey(const std::string& hex, std::array<BYTE, 16>* key) {
    if (hex.size() != 32) {
        return false;
    }
    for (size_t i = 0; i < 16; ++i) {
        unsigned v = 0;
        if (std::sscanf(hex.c_str() + 2 * i, "%2x", &v) != 1) {
            return false;
        }
        (*key)[i] = static_cast<BYTE>(v);
    }
    return true;
}

} // namespace

bool ParseStreamText(std::string_view text, SStreamSpec* out, std::string* error) {
    // Filled separately and moved to *out only at the end, so a text with an error leaves the
    // caller's spec unchanged.
    SStreamSpec spec;
    std::istringstream lines{std::string(text)};
    std::string line;
    int number = 0;
    bool soundStarted = false;
    while (std::getline(lines, line)) {
        ++number;
        if (const size_t hash = line.find('#'); hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::string word;
        if (!(words >> word)) {
            continue;
        }
        auto fail = [&](const char* why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        const bool isSetting =
            word == "rate" || word == "channels" || word == "key" || word == "loop";
        // Samples already made depend on the rate and the channel count, so changing these later
        // would alter their length and pitch. A loop is only two sample numbers and may stand
        // anywhere.
        if (isSetting && soundStarted && word != "loop") {
            return fail("rate, channels and key come before the sound");
        }
        if (word == "rate") {
            if (!(words >> spec.rate) || spec.rate < 8000 || spec.rate > 192000) {
                return fail("rate must be 8000..192000");
            }
        } else if (word == "channels") {
            if (!(words >> spec.channels) || (spec.channels != 1 && spec.channels != 2)) {
                return fail("channels must be 1 or 2");
            }
        } else if (word == "key") {
            std::string hex;
            if (!(words >> hex) || !ParseKey(hex, &spec.key)) {
                return fail("key needs 32 hex digits");
            }
        } else if (word == "loop") {
            if (!(words >> spec.loopStart >> spec.loopEnd)) {
                return fail("loop needs START END in samples");
            }
        } else if (word == "tone") {
            double hz = 0;
            int amplitude = 0;
            double ms = 0;
            if (!(words >> hz >> amplitude >> ms) || hz <= 0 || amplitude < 0 ||
                amplitude > 32767 || ms < 0) {
                return fail("tone needs HZ AMPLITUDE(0..32767) MS");
            }
            soundStarted = true;
            AppendTone(&spec, hz, amplitude, MsToFrames(spec, ms));
        } else if (word == "silence") {
            double ms = 0;
            if (!(words >> ms) || ms < 0) {
                return fail("silence needs MS");
            }
            soundStarted = true;
            AppendSilence(&spec, MsToFrames(spec, ms));
        } else if (word == "blocks") {
            std::string pattern;
            int amplitude = kDefaultLoud;
            if (!(words >> pattern)) {
                return fail("blocks needs a pattern of L and Q");
            }
            // The amplitude is optional. When the line ends after the pattern, the extraction
            // leaves the default in place.
            words >> amplitude;
            soundStarted = true;
            for (char c : pattern) {
                if (c == 'L') {
                    AppendTone(&spec, kBlockToneHz, amplitude, MsToFrames(spec, kBlockMs));
                } else if (c == 'Q') {
                    AppendSilence(&spec, MsToFrames(spec, kBlockMs));
                } else {
                    return fail("a block pattern holds only L and Q");
                }
            }
        } else {
            return fail("unknown statement");
        }
        std::string extra;
        if (words >> extra) {
            return fail("extra words");
        }
    }
    *out = std::move(spec);
    return true;
}

// The samples are interleaved, so 88,200 values in two channels are 44,100 frames. This is the
// count stored in the stream header.
DWORD FrameCount(const SStreamSpec& spec) {
    return static_cast<DWORD>(spec.pcm.size() / static_cast<size_t>(spec.channels));
}

bool EncodeOggVorbis(const SStreamSpec& spec, std::vector<BYTE>* out, std::string* error) {
    if (spec.channels != 1 && spec.channels != 2) {
        *error = "channels must be 1 or 2";
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, spec.channels, static_cast<long>(spec.rate), 0.4f) != 0) {
        vorbis_info_clear(&info);
        *error = "the encoder refuses this rate and channel count";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kOggSerial);

    out->clear();
    ogg_page page;
    auto appendPage = [&] {
        out->insert(out->end(), page.header, page.header + page.header_len);
        out->insert(out->end(), page.body, page.body + page.body_len);
    };
    ogg_packet header;
    ogg_packet headerComment;
    ogg_packet headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing closes the page after the three header packets, so the sound starts on a fresh page
    // as Ogg Vorbis requires.
    while (ogg_stream_flush(&stream, &page) != 0) {
        appendPage();
    }

    const DWORD frames = FrameCount(spec);
    constexpr DWORD kChunk = 4096;
    DWORD done = 0;
    bool ended = false;
    while (!ended) {
        // A chunk of 0 frames tells the encoder that the sound has ended. 10,000 frames go in as
        // 4,096, 4,096, 1,808 and then 0; an empty sound sends the 0 at once.
        const DWORD n = std::min(kChunk, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            for (DWORD i = 0; i < n; ++i) {
                for (int c = 0; c < spec.channels; ++c) {
                    // Vorbis takes one float array for each channel, so the interleaved samples
                    // are split up and scaled to the range from -1 to just under 1.
                    buffer[c][i] =
                        spec.pcm[static_cast<size_t>(done + i) * spec.channels + c] / 32768.0f;
                }
            }
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            // The bitrate layer hands out the finished packets. packetin copies each one into the
            // stream, and pageout gives a page only once enough data has gathered.
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    appendPage();
                    if (ogg_page_eos(&page) != 0) {
                        ended = true;
                    }
                }
            }
        }
        if (n == 0) {
            // After the end signal, whatever is still short of a full page has to be forced out,
            // or the last sound would be missing.
            while (ogg_stream_flush(&stream, &page) != 0) {
                appendPage();
            }
            ended = true;
        }
    }
    // The states are cleared in the reverse order of their set-up; the info goes last because the
    // block and the dsp state refer to it.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

std::vector<BYTE> WrapStream(const std::vector<BYTE>& ogg, DWORD totalSamples, DWORD loopStart,
                             DWORD loopEnd, const std::array<BYTE, 16>& key) {
    std::vector<BYTE> out;
    PutFirstRecord(&out, "PAVANe");
    // The second record holds the marker, three words and the key: 32 bytes from offset 16. Its
    // checksum takes bytes 48 and 49, and the Ogg data begins at 50.
    const size_t from = out.size();
    out.insert(out.end(), kSecondMarker, kSecondMarker + 4);
    PutU32(&out, totalSamples);
    PutU32(&out, loopStart);
    PutU32(&out, loopEnd);
    out.insert(out.end(), key.begin(), key.end());
    PutCrc(&out, from);
    for (size_t p = 0; p < ogg.size(); ++p) {
        // The key position counts from the start of the Ogg data, not of the file, so a reader has
        // to do the same. Applying the same XOR again restores the bytes.
        out.push_back(static_cast<BYTE>(ogg[p] ^ key[p % 16]));
    }
    return out;
}

bool BuildStream(const SStreamSpec& spec, std::vector<BYTE>* out, std::string* error) {
    std::vector<BYTE> ogg;
    if (!EncodeOggVorbis(spec, &ogg, error)) {
        return false;
    }
    *out = WrapStream(ogg, FrameCount(spec), spec.loopStart, spec.loopEnd, spec.key);
    return true;
}

std::vector<BYTE> BuildBank(const std::vector<std::vector<BYTE>>& streams) {
    std::vector<BYTE> out;
    PutFirstRecord(&out, "PAVANE");
    size_t from = out.size();
    out.insert(out.end(), kSecondMarker, kSecondMarker + 4);
    PutU16(&out, static_cast<WORD>(streams.size()));
    PutCrc(&out, from);
    // The entry one past the last is where the table ends and the first stream begins. Offsets
    // count from the start of the bank, and each stream's size is added to get the next.
    DWORD offset = BankEntryOffset(static_cast<DWORD>(streams.size()));
    for (const auto& s : streams) {
        // Each entry is a 4-byte offset with its own checksum, 6 bytes in all, so one entry can be
        // damaged without touching the others.
        from = out.size();
        PutU32(&out, offset);
        PutCrc(&out, from);
        offset += static_cast<DWORD>(s.size());
    }
    for (const auto& s : streams) {
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// offset is counted from the start of the stream, and streamAt is 0 in a stream file or the
// stream's place in a bank. Restamping the 32 bytes of the second record keeps its checksum valid,
// so a reader gets as far as the changed value.
void SetStreamHeaderWord(std::vector<BYTE>* file, DWORD streamAt, DWORD offset, DWORD value) {
    PutU32At(file, streamAt + offset, value);
    Restamp(file, streamAt + 16, 32);
}

// *out is left alone when the name is unknown.
bool ParseFault(std::string_view name, EFault* out) {
    static constexpr std::pair<std::string_view, EFault> kNames[] = {
        {"first-crc", EFault::FirstCrc},   {"second-crc", EFault::SecondCrc},
        {"entry-crc", EFault::EntryCrc},   {"marker", EFault::Marker},
        {"zero-entry", EFault::ZeroEntry}, {"bad-loop", EFault::BadLoop},
    };
    for (const auto& [n, f] : kNames) {
        if (n == name) {
            *out = f;
            return true;
        }
    }
    return false;
}

bool ApplyFault(std::vector<BYTE>* file, EFault fault, std::string* error) {
    // The fixed positions used below for a stream's header all lie before kStreamDataStart.
    if (file->size() < kStreamDataStart) {
        *error = "the file is too short";
        return false;
    }
    // The two magics differ only in the case of the last letter, so any file without the bank's is
    // treated as a stream.
    const bool bank = std::memcmp(file->data(), "PAVANE", 6) == 0;
    if ((fault == EFault::EntryCrc || fault == EFault::ZeroEntry) && !bank) {
        *error = "table faults need a bank";
        return false;
    }
    if (fault == EFault::BadLoop && bank) {
        *error = "bad-loop needs a stream file";
        return false;
    }
    switch (fault) {
        // Byte 15 is the low byte of the first record's checksum. Flipping one bit always makes a
        // difference, and doing it twice restores the file.
        case EFault::FirstCrc:
            (*file)[15] ^= 0x01;
            break;
        // The low byte of the second checksum. A bank's second record is only marker and count, so
        // its checksum is at 22 and 23; a stream's is at 48 and 49.
        case EFault::SecondCrc:
            (*file)[bank ? 23 : 49] ^= 0x01;
            break;
        case EFault::EntryCrc:
            (*file)[BankEntryOffset(0) + 5] ^= 0x01;
            break;
        // Byte 7 lies in the marker, which follows the 6-byte magic. The first record's checksum
        // is not restamped here.
        case EFault::Marker:
            (*file)[7] ^= 0x01;
            break;
        // The entry's checksum is made to match the zero, so only the offset itself is bad.
        case EFault::ZeroEntry:
            PutU32At(file, BankEntryOffset(0), 0);
            Restamp(file, BankEntryOffset(0), 4);
            break;
        // The loop starts at 2,000 and ends at 1,000, under a valid header checksum.
        case EFault::BadLoop:
            SetStreamHeaderWord(file, 0, kStreamLoopStartOffset, 2000);
            SetStreamHeaderWord(file, 0, kStreamLoopEndOffset, 1000);
            break;
    }
    return true;
}

bool ListFile(std::u16string_view path, std::string* out, std::string* error) {
    const std::u16string name(path);
    CRWFile file;
    HRESULT hr = file.Open(name.c_str(), true, false, false);
    if (FAILED(hr)) {
        *error = "cannot open the file";
        return false;
    }
    char magic[6] = {};
    hr = file.Read(magic, sizeof(magic));
    // This handle serves only to look at the magic; the listing below opens the file anew.
    file.Close();
    if (FAILED(hr)) {
        *error = "cannot read the file";
        return false;
    }
    char line[160];
    // Adds one line to *out whether or not the header is accepted. A caller that gives up
    // afterwards therefore still leaves the lines so far, including the one with the refusal.
    auto describe = [&](IRFile* window, const char* what) {
        PavaneStreamHeader header{};
        const HRESULT read = ReadPavaneStreamHeader(window, &header);
        if (FAILED(read)) {
            std::snprintf(line, sizeof(line), "%s: header refused, hr=0x%08x\n", what,
                          static_cast<unsigned>(read));
        } else {
            DWORD size = 0;
            window->GetSize32(&size);
            std::snprintf(line, sizeof(line), "%s: %u bytes, %u samples, loop %u..%u\n", what, size,
                          header.totalSamples, header.loopStart, header.loopEnd);
        }
        *out += line;
        return SUCCEEDED(read);
    };
    if (std::memcmp(magic, "PAVANE", 6) != 0) {
        CRWFile single;
        if (FAILED(single.Open(name.c_str(), true, false, false))) {
            *error = "cannot open the file";
            return false;
        }
        if (!describe(&single, "stream")) {
            *error = "the stream header is refused";
            return false;
        }
        return true;
    }
    for (DWORD index = 0;; ++index) {
        CPartialFile window;
        hr = OpenPavaneStream(&window, name.c_str(), index);
        // The number of streams is not read here: running past the last one is the normal end. Not
        // finding even stream 0 is reported as a refused bank.
        if (hr == HR_NOT_FOUND && index > 0) {
            return true;
        }
        char what[32];
        std::snprintf(what, sizeof(what), "stream %u", index);
        if (FAILED(hr)) {
            std::snprintf(line, sizeof(line), "%s: refused, hr=0x%08x\n", what,
                          static_cast<unsigned>(hr));
            *out += line;
            *error = "the bank is refused";
            return false;
        }
        if (!describe(&window, what)) {
            *error = "a stream header is refused";
            return false;
        }
    }
}

} // namespace pavanepack
