// Writer of Pavane sound files: banks of streams, single-stream files and plain Ogg Vorbis
// files, from a short text per stream. The PCM is encoded with libvorbisenc; a stream's
// total samples are the frames encoded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace pavanepack {

// Frames of one loud or quiet block: 100 ms at the stream's rate.
constexpr DWORD kBlockMs = 100;
// Amplitude of a loud block when the text gives none.
constexpr int kDefaultLoud = 8000;

struct SStreamSpec {
    DWORD rate = 44100;
    int channels = 1;
    std::vector<std::int16_t> pcm; // interleaved
    DWORD loopStart = 0;
    DWORD loopEnd = 0;
    std::array<BYTE, 16> key{};
};

// One statement a line; '#' starts a comment. Settings come before the sound:
//   rate HZ            channels 1|2          key 32-HEX-DIGITS       loop START END
// then the sound, in order:
//   tone HZ AMPLITUDE MS     silence MS     blocks PATTERN [AMPLITUDE]
// PATTERN is a run of 'L' (a loud 100 ms block: a 440 Hz tone) and 'Q' (a quiet one: silence).
bool ParseStreamText(std::string_view text, SStreamSpec* out, std::string* error);

// Frames of the described PCM.
DWORD FrameCount(const SStreamSpec& spec);

// Plain Ogg Vorbis of the described PCM (a fixed serial number, so the output is repeatable).
bool EncodeOggVorbis(const SStreamSpec& spec, std::vector<BYTE>* out, std::string* error);

// A "PAVANe" stream: header records, then the Ogg data combined with the key.
bool BuildStream(const SStreamSpec& spec, std::vector<BYTE>* out, std::string* error);
// A stream around given Ogg data and header numbers.
std::vector<BYTE> WrapStream(const std::vector<BYTE>& ogg, DWORD totalSamples, DWORD loopStart,
                             DWORD loopEnd, const std::array<BYTE, 16>& key);

// A "PAVANE" bank of the streams, in order.
std::vector<BYTE> BuildBank(const std::vector<std::vector<BYTE>>& streams);

// Where the parts of the files lie.
constexpr DWORD kStreamDataStart = 50;
constexpr DWORD kStreamTotalOffset = 20;
constexpr DWORD kStreamLoopStartOffset = 24;
constexpr DWORD kStreamLoopEndOffset = 28;
constexpr DWORD kBankTableOffset = 24;
constexpr DWORD BankEntryOffset(DWORD index) {
    return kBankTableOffset + 6 * index;
}

// Faults for tests and the CLI, on a finished file.
enum class EFault {
    FirstCrc,  // the first record's CRC flipped
    SecondCrc, // the second record's CRC flipped
    EntryCrc,  // the first table entry's CRC flipped (banks)
    Marker,    // 00 1A 1A 00 damaged
    ZeroEntry, // the first table entry 0, its CRC restamped (banks)
    BadLoop,   // loop start past loop end, the CRC restamped (streams)
};
// False when the fault does not fit the file (a table fault on a stream).
bool ApplyFault(std::vector<BYTE>* file, EFault fault, std::string* error);
bool ParseFault(std::string_view name, EFault* out);

// Sets a stream header's u32 at offset (20, 24 or 28) and restamps its CRC; streamAt is where
// the stream begins in the file.
void SetStreamHeaderWord(std::vector<BYTE>* file, DWORD streamAt, DWORD offset, DWORD value);

// What --list prints: every stream of a bank (or the one of a stream file) as the game's reader
// sees it. False with the failing HRESULT in the message.
bool ListFile(std::u16string_view path, std::string* out, std::string* error);

} // namespace pavanepack
