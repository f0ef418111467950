// Pavane sound files: banks of streams, each stream an Ogg Vorbis sound combined with a 16-byte
// key, played through a DirectSound buffer. While filling the buffer the player marks every
// 100 ms block loud or quiet, for lip sync.
#pragma once

// The library's own default callbacks are unused: every stream reads through ours.
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <memory>
#include <vector>

#include "lib/app/File.h"
#include "lib/dx/DsBaseBuffer.h"

// A stream open with copies > 1 although it loops.
constexpr HRESULT HR_PAVANE_LOOP_COPIES = MakeHr(0x80070307u);

// The player's copy of a stream header.
struct PavaneStreamHeader {
    DWORD loopStart;
    DWORD loopEnd; // 0: at the end of the data
    DWORD totalSamples;
    DWORD dataStart; // where the Ogg data begins in the player's window
    BYTE key[16];
};

// Opens on `window` stream number `index` of the bank file `fileName`.
HRESULT OpenPavaneStream(CPartialFile* window, const WCHAR* fileName, DWORD index);
// The same on a bank already open (a loose file or an archive entry).
HRESULT OpenPavaneStreamInBank(CPartialFile* window, IRFile* bank, DWORD index);

// Reads and checks the stream header at the file's position; dataStart is the position after it.
HRESULT ReadPavaneStreamHeader(IRFile* file, PavaneStreamHeader* header);

// A vorbisfile result as an HRESULT (0 and positive: S_OK).
HRESULT OvErrorToHResult(int code);

// A loop of up to half a second plays its passes after the first seek back to its start from
// that pass's decodes, kept, instead of seeking and decoding again each pass. With `always`,
// later opens seek back every pass: the reference what the kept passes play is compared with.
void SetPavaneLoopsSeekEveryPass(bool always);

class CPavaneAudioPlayer;

// The decoder's file callbacks; the datasource is the player. Reads undo the stream key by the
// position in the Ogg data.
size_t PavaneRead(void* buffer, size_t size, size_t count, void* player);
int PavaneSeek(void* player, ogg_int64_t offset, int whence);
long PavaneTell(void* player);

using PavaneLevelAnalyser = HRESULT (*)(CPavaneAudioPlayer* player, const void* destination,
                                        DWORD bufferOffset, DWORD byteCount);

// Marks the level blocks that the range fully covers: 255 when any sample is louder than 1600.
HRESULT PavaneAnalyseLevels(CPavaneAudioPlayer* player, const void* destination, DWORD bufferOffset,
                            DWORD byteCount);

class CPavaneAudioPlayer : public CDsBaseBuffer {
public:
    CPavaneAudioPlayer() = default;
    ~CPavaneAudioPlayer() override;

    HRESULT ReadData(void* destination, DWORD bufferOffset, DWORD byteCount, bool loop) override;
    HRESULT SeekSample(DWORD sample) override;
    HRESULT GetSamplePosition(DWORD* sample) override;

    // The whole file object is one stream.
    HRESULT Open(IRFile* file, DWORD copies);
    HRESULT OpenFile(const WCHAR* fileName, DWORD copies);
    // The stream is the `length` bytes from the handle's current position.
    HRESULT OpenOnHandle(HANDLE file, DWORD length, DWORD copies);
    void Close();

    bool IsFlaggedAtPlayPosition();

    // For the level analyser and tests.
    DWORD GetLevelCount() const { return m_levelCount; }
    BYTE GetLevel(DWORD entry) const;
    DWORD GetLevelBlockBytes() const { return m_levelBlockBytes; }
    // Whether a whole pass of the loop is kept, to play again without a seek (for tests).
    bool IsLoopPassKept() const { return m_pass == ELoopPass::Kept; }

private:
    friend HRESULT PavaneAnalyseLevels(CPavaneAudioPlayer*, const void*, DWORD, DWORD);
    friend size_t PavaneRead(void*, size_t, size_t, void*);
    friend int PavaneSeek(void*, ogg_int64_t, int);
    friend long PavaneTell(void*);

    HRESULT OpenStream(DWORD copies);
    // Back to the loop start: a seek, or the kept pass from its beginning.
    HRESULT SeekToLoopStart();
    // The next decode, at m_decoded: its bytes, 0 at the end of the data, or an error.
    long Decode();
    void DropPass();
    static HRESULT PrepareLevelTable(const WAVEFORMATEX* format, DWORD bytes, void* context);

    CPartialFile m_window;
    PavaneStreamHeader m_header{};
    OggVorbis_File m_decoder{};
    bool m_decoderOpen = false;
    DWORD m_wordSize = 2;
    DWORD m_blockAlign = 0;
    BYTE m_decodeBuffer[4096] = {};
    // The last decode: in m_decodeBuffer, or in the kept pass while that plays.
    const BYTE* m_decoded = m_decodeBuffer;
    DWORD m_decodedCount = 0;
    DWORD m_carryLeft = 0;
    // Byte positions in the decoded data, in 64 bits: a loop end's sample count times the block
    // size can pass 4 GiB even where the samples themselves fit in 32 bits.
    ULONGLONG m_bytePosition = 0;
    ULONGLONG m_loopEndByte = 0;
    bool m_seekPending = false;
    // No data came since the last seek to the loop start: a stream that ends there again would
    // loop without end.
    bool m_emptySinceLoopSeek = false;
    // The decodes that followed the last seek to the loop start, as the decoder gave them (the
    // bytes in order and each decode's count). Since a seek to the same sample leaves the decoder
    // in the same state, they are what every later seek there would give again.
    enum class ELoopPass : BYTE { None, Recording, Kept, Refused };
    ELoopPass m_pass = ELoopPass::None;
    ULONGLONG m_passLimit = 0;
    std::vector<BYTE> m_passBytes;
    std::vector<DWORD> m_passDecodes;
    // Playing the kept pass: the decodes and bytes of it given so far.
    bool m_replaying = false;
    size_t m_replayDecodes = 0;
    size_t m_replayBytes = 0;
    DWORD m_levelBlockBytes = 0;
    // Written by the refill thread, read by the main thread.
    std::unique_ptr<std::atomic<BYTE>[]> m_levels;
    DWORD m_levelCount = 0;
    PavaneLevelAnalyser m_analyser = nullptr;
};

// Opens stream `index` of `fileName` on the player (which keeps its own window).
HRESULT OpenPavaneAudio(CPavaneAudioPlayer* player, const WCHAR* fileName, DWORD index,
                        DWORD copies);
