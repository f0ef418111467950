/*
 * Finds a stream in a bank file, unscrambles its Ogg Vorbis data and decodes it to 16-bit PCM for
 * a DirectSound buffer. OpenPavaneStreamInBank narrows a window to one stream; the player reads
 * the stream header from its own window and gives vorbisfile callbacks that read, seek and tell
 * relative to the data's start. ReadData fills a requested block from decoded bytes, going back to
 * the loop start when asked to loop; a short loop is recorded once and then replayed from memory.
 * After each filled block the analyser marks which tenths of a second of the buffer are loud, and
 * IsFlaggedAtPlayPosition looks those marks up.
 */
#include "lib/user/pavaneaudio/PavaneAudio.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "lib/app/CRC.h"
#include "lib/app/Logger.h"

// A failure already logged where it happened, logged again here with this location.
#define RETURN_IF_FAILED_LOGGED(expr)                                                              \
    do {                                                                                           \
        const HRESULT failed_ = (expr);                                                            \
        if (FAILED(failed_)) {                                                                     \
            LogHResultError(SRCLOC, failed_);                                                      \
            return failed_;                                                                        \
        }                                                                                          \
    } while (false)

namespace {

// Logs a failure with its HRESULT and hands it on.
HRESULT Failed(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    return hr;
}

constexpr BYTE kMarker[4] = {0x00, 0x1A, 0x1A, 0x00};
constexpr BYTE kSecondMarker[4] = {0x18, 0xA6, 0x00, 0x01};
constexpr DWORD kStreamLevelEntries = 20; // two seconds of 100 ms blocks
// The level table holds this or 0, and IsFlaggedAtPlayPosition only asks whether an entry is
// nonzero.
constexpr BYTE kLoud = 0xFF;
constexpr int kLoudThreshold = 1600;

// Read once while a stream is being opened, so a change does not reach a player that is already
// open.
std::atomic<bool> g_loopsSeekEveryPass{false};

// Built byte by byte, so neither the machine's byte order nor the record's alignment matters: 10
// 27 00 00 (hex) gives 10000.
DWORD GetU32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// The CRC is stored so that running it over the record and its own two bytes leaves 0. The size
// passed must therefore include them.
bool CrcHolds(const BYTE* record, DWORD sizeWithCrc) {
    return crc16::Update(0, record, sizeWithCrc) == 0;
}

// The key's byte for stream byte n is key[n % 16]: a run of bytes is unscrambled sixteen at a
// time, as two words, with the key turned to the run's first byte; the tail byte by byte.
void Unscramble(BYTE* out, DWORD bytes, DWORD firstByte, const BYTE (&key)[16]) {
    BYTE turned[16];
    for (DWORD k = 0; k < 16; ++k) {
        // With firstByte 5, turned[0] is key[5] and turned[11] is key[0], so the loops below can
        // index from the run's start.
        turned[k] = key[(firstByte + k) % 16];
    }
    std::uint64_t keyWords[2];
    std::memcpy(keyWords, turned, sizeof(keyWords));
    DWORD i = 0;
    // i never passes bytes, so the unsigned difference cannot wrap. A run of 35 bytes takes two
    // rounds and leaves 3 for the tail. The words go through memcpy because the buffer may be
    // unaligned.
    for (; bytes - i >= 16; i += 16) {
        std::uint64_t words[2];
        std::memcpy(words, out + i, sizeof(words));
        words[0] ^= keyWords[0];
        words[1] ^= keyWords[1];
        std::memcpy(out + i, words, sizeof(words));
    }
    for (; i < bytes; ++i) {
        // The tail starts at a multiple of 16, so i % 16 carries on at the first byte of the
        // turned key.
        out[i] ^= turned[i % 16];
    }
}

// Whether a 16-bit sample of the block lies past the threshold either way. On a little-endian
// machine the samples are taken four to a word, sixteen words at a time, without a comparison for
// each: threshold - sample and sample + threshold are both non-negative exactly for a sample
// within the threshold, so the sign of their OR over the words says whether one lies past it.
bool HasLoudSample(const BYTE* p, DWORD bytes) {
    constexpr DWORD kWords = 16;
    constexpr DWORD kChunkSamples = 4 * kWords;
    // An odd last byte is ignored.
    const DWORD samples = bytes / 2;
    DWORD n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; samples - n >= kChunkSamples; n += kChunkSamples) {
            std::uint64_t words[kWords];
            std::memcpy(words, p + 2 * n, sizeof(words));
            int past = 0;
            for (const std::uint64_t word : words) {
                for (int k = 0; k < 4; ++k) {
                    // The shift brings sample k to the low 16 bits, and the two casts restore its
                    // sign.
                    const int sample =
                        static_cast<std::int16_t>(static_cast<std::uint16_t>(word >> (16 * k)));
                    // Sample 1601 makes the first term -1 and sample -1601 makes the second -1;
                    // 1600 gives 0 and 3200, so the threshold itself is not loud. Once set, the
                    // sign bit survives every later OR.
                    past |= (kLoudThreshold - sample) | (sample + kLoudThreshold);
                }
            }
            if (past < 0) {
                return true;
            }
        }
    }
    // Takes the samples left over from the chunks, fewer than 64, or the whole block on a
    // big-endian machine.
    for (; n < samples; ++n) {
        const int sample = static_cast<std::int16_t>(p[2 * n] | p[2 * n + 1] << 8);
        if (sample > kLoudThreshold || sample < -kLoudThreshold) {
            return true;
        }
    }
    return false;
}

HRESULT Refused() {
    return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
}

// The first record of a bank or a stream: magic, marker, reserved word and CRC.
HRESULT ReadFirstRecord(IRFile* file, const char* magic) {
    BYTE record[16];
    const HRESULT hr = file->Read(record, sizeof(record));
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // The comparison is case-sensitive, and it has to be: the bank's and the stream's magic differ
    // only in the case of their last letter. Magic fills bytes 0-5, the marker 6-9, the reserved
    // word 10-13 and the CRC 14-15.
    if (std::memcmp(record, magic, 6) != 0 || std::memcmp(record + 6, kMarker, 4) != 0 ||
        !CrcHolds(record, 16) || GetU32(record + 10) != 0) {
        return Refused();
    }
    return S_OK;
}

// One stream-table entry of a bank: the offset and its CRC.
HRESULT ReadTableEntry(IRFile* file, DWORD index, DWORD* offset) {
    // The table follows the 16-byte and 8-byte records, and an entry is a 4-byte offset with a
    // 2-byte CRC: entry 2 starts at 24 + 12 = 36.
    HRESULT hr = file->Seek64(24 + 6 * LONGLONG(index), FILE_BEGIN);
    BYTE entry[6];
    if (SUCCEEDED(hr)) {
        hr = file->Read(entry, sizeof(entry));
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    *offset = GetU32(entry);
    // An offset of 0 would point at the bank's own first record, so it is refused even when the
    // CRC holds.
    if (!CrcHolds(entry, 6) || *offset == 0) {
        return Refused();
    }
    return S_OK;
}

} // namespace

void SetPavaneLoopsSeekEveryPass(bool always) {
    g_loopsSeekEveryPass.store(always, std::memory_order_relaxed);
}

// OV_HOLE, a gap in the data, counts as a failure here, so ReadData stops on it instead of
// decoding on. Negative codes not listed become E_FAIL; zero and positive ones are S_OK.
HRESULT OvErrorToHResult(int code) {
    switch (code) {
        case OV_ENOSEEK:
            return HR_SEEK;
        case OV_EBADLINK:
        case OV_EBADPACKET:
        case OV_ENOTAUDIO:
        case OV_EBADHEADER:
        case OV_ENOTVORBIS:
        case OV_HOLE:
            return HR_RECORD_CHECK;
        case OV_EINVAL:
            return E_INVALIDARG;
        case OV_EREAD:
            return HR_READ_FAULT;
        case OV_EOF:
            return HR_HANDLE_EOF;
        default:
            return code >= 0 ? S_OK : E_FAIL;
    }
}

HRESULT OpenPavaneStream(CPartialFile* window, const WCHAR* fileName, DWORD index) {
    if (window == nullptr || fileName == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CRWFile file;
    const HRESULT hr = file.Open(fileName, true, false, false);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    RETURN_IF_FAILED_LOGGED(OpenPavaneStreamInBank(window, &file, index));
    return S_OK;
}

HRESULT OpenPavaneStreamInBank(CPartialFile* window, IRFile* bank, DWORD index) {
    if (window == nullptr || bank == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    IRFile& file = *bank;
    // The records and the table are read from the bank's beginning, wherever the caller left the
    // position.
    HRESULT hr = file.Seek64(0, FILE_BEGIN);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    RETURN_IF_FAILED_LOGGED(ReadFirstRecord(&file, "PAVANE"));
    BYTE second[8];
    hr = file.Read(second, sizeof(second));
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    if (std::memcmp(second, kSecondMarker, 4) != 0 || !CrcHolds(second, 8)) {
        return Refused();
    }
    // A 16-bit count, so once index < count holds, index + 1 below cannot overflow.
    const DWORD count = DWORD(second[4]) | DWORD(second[5]) << 8;
    if (index >= count) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    DWORD offset = 0;
    RETURN_IF_FAILED_LOGGED(ReadTableEntry(&file, index, &offset));
    DWORD end = 0;
    // A stream has no stored length: it runs to the next entry's offset, and the last one to the
    // end of the file. Offsets 1000 and 5000 make stream 0 4000 bytes long.
    if (index + 1 == count) {
        hr = file.GetSize32(&end);
        if (FAILED(hr)) {
            return Failed(SRCLOC, hr);
        }
    } else {
        RETURN_IF_FAILED_LOGGED(ReadTableEntry(&file, index + 1, &end));
    }
    // Keeps end - offset from wrapping to a huge unsigned length.
    if (end < offset) {
        return Refused();
    }
    // OpenOnHandle is given only a length, so this seek is what decides where the window starts.
    hr = file.Seek64(offset, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        hr = window->OpenOnHandle(file.GetHandle(), end - offset);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

HRESULT ReadPavaneStreamHeader(IRFile* file, PavaneStreamHeader* header) {
    if (file == nullptr || header == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    RETURN_IF_FAILED_LOGGED(ReadFirstRecord(file, "PAVANe"));
    BYTE second[34];
    HRESULT hr = file->Read(second, sizeof(second));
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    if (std::memcmp(second, kSecondMarker, 4) != 0 || !CrcHolds(second, sizeof(second))) {
        return Refused();
    }
    // The three values count samples per channel; the player multiplies them by the block
    // alignment to get bytes. A loopEnd of 0 means the loop runs to the end of the data. With 1000
    // samples, a loop of 200 to 900 passes the check below and one of 200 to 200 is refused.
    header->totalSamples = GetU32(second + 4);
    header->loopStart = GetU32(second + 8);
    header->loopEnd = GetU32(second + 12);
    std::memcpy(header->key, second + 16, 16);
    // Loop points the decoder cannot honour: the part kept of a decode would be negative.
    if ((header->loopEnd != 0 && header->loopStart >= header->loopEnd) ||
        header->loopEnd > header->totalSamples ||
        (header->totalSamples != 0 && header->loopStart >= header->totalSamples)) {
        return Refused();
    }
    // The position after both records, 50 when reading began at 0. The decoder's callbacks treat
    // it as their position 0, and the key is counted from it.
    hr = file->GetPosition32(&header->dataStart);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

// ---- the decoder's callbacks: the datasource is the player ----

size_t PavaneRead(void* buffer, size_t size, size_t count, void* source) {
    auto* player = static_cast<CPavaneAudioPlayer*>(source);
    DWORD length = 0;
    DWORD position = 0;
    // position > length is tested so that the unsigned subtraction below cannot wrap.
    if (size == 0 || FAILED(player->m_window.GetSize32(&length)) ||
        FAILED(player->m_window.GetPosition32(&position)) || position > length) {
        errno = 1;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    // Like fread, only whole items are delivered: with 10 bytes left and a size of 4, two items or
    // 8 bytes are read.
    const unsigned long long items =
        std::min<unsigned long long>(count, (unsigned long long)(length - position) / size);
    const DWORD bytes = static_cast<DWORD>(items * size);
    if (bytes != 0 && FAILED(player->m_window.Read(buffer, bytes))) {
        errno = 1;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    // position was taken before the read, so it belongs to the first byte in the buffer. Counting
    // from dataStart keeps the key in step after any seek.
    Unscramble(static_cast<BYTE*>(buffer), bytes, position - player->m_header.dataStart,
               player->m_header.key);
    // vorbisfile takes 0 items with errno set as a read error, and 0 items with errno clear as the
    // end of the data. A stale errno would turn a normal end into a failure.
    errno = 0;
    return static_cast<size_t>(items);
}

int PavaneSeek(void* source, ogg_int64_t offset, int whence) {
    auto* player = static_cast<CPavaneAudioPlayer*>(source);
    DWORD method = FILE_BEGIN;
    switch (whence) {
        case SEEK_SET:
            // Only an absolute offset needs the shift past the header; offsets from the current
            // position or the end mean the same in the window.
            offset += player->m_header.dataStart;
            break;
        case SEEK_CUR:
            method = FILE_CURRENT;
            break;
        case SEEK_END:
            method = FILE_END;
            break;
        default:
            errno = 1;
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return -1;
    }
    if (FAILED(player->m_window.Seek64(offset, method))) {
        errno = 1;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    errno = 0;
    return 0;
}

long PavaneTell(void* source) {
    auto* player = static_cast<CPavaneAudioPlayer*>(source);
    DWORD position = 0;
    if (FAILED(player->m_window.GetPosition32(&position))) {
        errno = 1;
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    errno = 0;
    // The inverse of the shift in PavaneSeek: with dataStart 50, window position 4146 is reported
    // as 4096.
    return static_cast<long>(position) - static_cast<long>(player->m_header.dataStart);
}

namespace {
// Nothing to close: the window belongs to the player, whose Close shuts it after ov_clear.
int PavaneClose(void*) {
    return 0;
}
} // namespace

// ---- the player ----

CPavaneAudioPlayer::~CPavaneAudioPlayer() {
    Close();
}

void CPavaneAudioPlayer::Close() {
    Release();
    // The decoder reads through m_window, so it is cleared while the window is still open. The
    // flag keeps ov_clear away from a decoder that was never opened.
    if (m_decoderOpen) {
        ov_clear(&m_decoder);
        m_decoderOpen = false;
    }
    m_carryLeft = 0;
    DropPass();
    m_pass = ELoopPass::None;
    m_levelBlockBytes = 0;
    m_levels.reset();
    m_levelCount = 0;
    m_analyser = nullptr;
    m_window.Close();
}

HRESULT CPavaneAudioPlayer::Open(IRFile* file, DWORD copies) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD size = 0;
    // As in the bank, the handle's position carries the window's start, so the file is rewound
    // before its handle is passed on with the full size.
    HRESULT hr = file->Seek64(0, FILE_BEGIN);
    if (SUCCEEDED(hr)) {
        hr = file->GetSize32(&size);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return OpenOnHandle(file->GetNativeHandle(), size, copies);
}

HRESULT CPavaneAudioPlayer::OpenFile(const WCHAR* fileName, DWORD copies) {
    if (fileName == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CRWFile file;
    const HRESULT hr = file.Open(fileName, true, false, false);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return Open(&file, copies);
}

HRESULT CPavaneAudioPlayer::OpenOnHandle(HANDLE file, DWORD length, DWORD copies) {
    // Drops whatever stream was open, so a player can be opened again without a separate Close.
    Close();
    const HRESULT hr = m_window.OpenOnHandle(file, length);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return OpenStream(copies);
}

HRESULT CPavaneAudioPlayer::OpenStream(DWORD copies) {
    RETURN_IF_FAILED_LOGGED(ReadPavaneStreamHeader(&m_window, &m_header));
    // A stream with loop points cannot be opened with several copies: more than 1 is refused, and
    // 1 is lowered to 0. Without loop points the number goes to Create unchanged.
    if (copies > 0 && (m_header.loopStart != 0 || m_header.loopEnd != 0)) {
        if (copies > 1) {
            return LogPrintfHr(HR_PAVANE_LOOP_COPIES, SRCLOC, LogLevelError, u"error");
        }
        copies = 0;
    }
    // vorbisfile starts reading where its source stands, so the window must be at the first data
    // byte before the decoder opens.
    HRESULT hr = m_window.Seek64(m_header.dataStart, FILE_BEGIN);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    const ov_callbacks callbacks = {PavaneRead, PavaneSeek, PavaneClose, PavaneTell};
    const int opened = ov_open_callbacks(this, &m_decoder, nullptr, 0, callbacks);
    if (opened < 0) {
        return LogPrintfHr(OvErrorToHResult(opened), SRCLOC, LogLevelError, u"error");
    }
    // Set as soon as the decoder exists, so that a failure further down still leaves it to be
    // cleared by the next Close or the destructor.
    m_decoderOpen = true;
    const vorbis_info* info = ov_info(&m_decoder, -1);
    if (info == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(info->channels);
    format.nSamplesPerSec = static_cast<DWORD>(info->rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(info->channels * 2);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    m_blockAlign = format.nBlockAlign;
    // The bytes in a tenth of a second: at 44100 Hz stereo, 176400 / 10 = 17640. It must be set
    // before Create, because PrepareLevelTable divides by it.
    m_levelBlockBytes = format.nAvgBytesPerSec / 10;
    m_bytePosition = 0;
    m_analyser = PavaneAnalyseLevels;
    // Multiplied in 64 bits, because a DWORD sample count times the block alignment can exceed 32
    // bits.
    m_loopEndByte = static_cast<ULONGLONG>(m_header.loopEnd) * m_blockAlign;
    m_wordSize = 2;
    m_seekPending = false;
    m_emptySinceLoopSeek = false;
    // Half a second of sound, and the part of the pass's last decode past the loop end.
    DropPass();
    const ULONGLONG passBytes = format.nAvgBytesPerSec / 2;
    m_passLimit = passBytes + sizeof(m_decodeBuffer);
    // At 44100 Hz stereo half a second is 88200 bytes: a loop of 20000 samples (80000 bytes) may
    // be kept, one of 30000 (120000 bytes) may not. Without a loop end the length is not known
    // yet, and Decode applies m_passLimit while recording.
    const bool longLoop =
        m_header.loopEnd != 0 &&
        static_cast<ULONGLONG>(m_header.loopEnd - m_header.loopStart) * m_blockAlign > passBytes;
    // Refused makes each return to the loop start a real decoder seek; None lets the first such
    // return begin a recording.
    m_pass = longLoop || g_loopsSeekEveryPass.load(std::memory_order_relaxed) ? ELoopPass::Refused
                                                                              : ELoopPass::None;
    hr = Create(&format, copies, m_header.totalSamples, PrepareLevelTable, this);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

HRESULT CPavaneAudioPlayer::PrepareLevelTable(const WAVEFORMATEX* format, DWORD bytes,
                                              void* context) {
    auto* player = static_cast<CPavaneAudioPlayer*>(context);
    if (format == nullptr || player == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (player->m_levelBlockBytes == 0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    player->m_levels.reset();
    player->m_levelCount = 0;
    // One entry for each whole block of a buffer of known size, so 100000 bytes in blocks of 17640
    // give 5 entries and the last 11800 bytes have none. A size of 0 selects the fixed stream
    // count.
    const DWORD count = bytes != 0 ? bytes / player->m_levelBlockBytes : kStreamLevelEntries;
    player->m_levels.reset(new (std::nothrow) std::atomic<BYTE>[count]);
    if (!player->m_levels) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < count; ++i) {
        // Entries start as loud, so a part of the buffer counts as flagged until the analyser has
        // looked at it.
        player->m_levels[i].store(kLoud, std::memory_order_relaxed);
    }
    player->m_levelCount = count;
    return S_OK;
}

HRESULT CPavaneAudioPlayer::ReadData(void* destination, DWORD bufferOffset, DWORD byteCount,
                                     bool loop) {
    // Each round first hands out what is left of the last decode, then carries out a pending loop
    // seek, then decodes again. Bytes beyond the request stay in m_decoded for the next call.
    auto* out = static_cast<BYTE*>(destination);
    DWORD wanted = byteCount;
    while (wanted != 0) {
        const DWORD copied = std::min(wanted, m_carryLeft);
        // The unused bytes are the tail of the last decode: with 4096 decoded and 1096 left,
        // copying starts at 3000.
        std::memcpy(out, m_decoded + (m_decodedCount - m_carryLeft), copied);
        out += copied;
        wanted -= copied;
        m_carryLeft -= copied;
        // Leaving before the seek and the decode means a loop seek that falls exactly at the end
        // of a request waits for the next call.
        if (wanted == 0) {
            break;
        }
        if (m_seekPending) {
            RETURN_IF_FAILED_LOGGED(SeekToLoopStart());
            // Stays set until a decode yields bytes, which is how a loop start without any data is
            // recognised below.
            m_emptySinceLoopSeek = true;
        }
        const long n = Decode();
        if (n < 0) {
            return LogPrintfHr(OvErrorToHResult(static_cast<int>(n)), SRCLOC, LogLevelError,
                               u"error");
        }
        m_bytePosition += static_cast<ULONGLONG>(n);
        m_decodedCount = m_carryLeft = static_cast<DWORD>(n);
        if (n > 0) {
            m_emptySinceLoopSeek = false;
        }
        if (loop && m_header.loopEnd != 0 && m_bytePosition >= m_loopEndByte) {
            // Played past the loop end without loop before: nothing of this decode is kept.
            const ULONGLONG past = m_bytePosition - m_loopEndByte;
            // With the loop end at byte 10000, a decode of 4096 from byte 8000 reaches 12096: 2096
            // bytes are past the end and the first 2000 are kept.
            m_decodedCount = m_carryLeft =
                past < static_cast<ULONGLONG>(n) ? static_cast<DWORD>(n - past) : 0;
            m_seekPending = true;
            continue;
        }
        if (n > 0) {
            continue;
        }
        // The end of the data. A loop whose start gives no data at all would never end.
        if (!loop || m_emptySinceLoopSeek) {
            // The rest of the request is left to the base class, starting at the first byte not
            // yet filled.
            RETURN_IF_FAILED_LOGGED(CDsBaseBuffer::ReadData(out, 0, wanted, false));
            break;
        }
        // Reached when a looping stream runs out of data, which is the normal way round when
        // loopEnd is 0.
        m_seekPending = true;
    }
    // The analyser gets the whole filled block and its offset in the buffer, not the single
    // decodes, so it runs once after the loop.
    if (m_analyser != nullptr) {
        RETURN_IF_FAILED_LOGGED(m_analyser(this, destination, bufferOffset, byteCount));
    }
    return S_OK;
}

void CPavaneAudioPlayer::DropPass() {
    // m_decoded may point into m_passBytes, so it goes back to the fixed buffer before that memory
    // is freed. Swapping with an empty vector releases the storage, which clear would not. m_pass
    // is left for the caller to set.
    m_decoded = m_decodeBuffer;
    std::vector<BYTE>().swap(m_passBytes);
    std::vector<DWORD>().swap(m_passDecodes);
    m_replaying = false;
    m_replayDecodes = 0;
    m_replayBytes = 0;
}

HRESULT CPavaneAudioPlayer::SeekToLoopStart() {
    // This has to come before SeekSample, which throws away a pass still being recorded. The first
    // return to the loop start begins the recording, the second completes it, and from then on the
    // loop is replayed.
    if (m_pass == ELoopPass::Recording) {
        m_pass = ELoopPass::Kept; // a whole pass, from the seek to its end
    }
    if (m_pass == ELoopPass::Kept) {
        // Does the bookkeeping of SeekSample but leaves the decoder where it is; Decode takes over
        // from the stored pass.
        m_carryLeft = 0;
        m_bytePosition = static_cast<ULONGLONG>(m_header.loopStart) * m_blockAlign;
        m_seekPending = false;
        m_replaying = true;
        m_replayDecodes = 0;
        m_replayBytes = 0;
        return S_OK;
    }
    RETURN_IF_FAILED_LOGGED(SeekSample(m_header.loopStart));
    // SeekSample leaves None and Refused as they are, so recording starts right after the seek and
    // only if the pass was not refused.
    if (m_pass == ELoopPass::None) {
        m_pass = ELoopPass::Recording;
    }
    return S_OK;
}

long CPavaneAudioPlayer::Decode() {
    auto decode = [this] {
        // Asks for little-endian, signed samples of m_wordSize bytes. ov_read may return far less
        // than the buffer holds, which is why the length of each decode is recorded.
        return ov_read(&m_decoder, reinterpret_cast<char*>(m_decodeBuffer), sizeof(m_decodeBuffer),
                       0, static_cast<int>(m_wordSize), 1, nullptr);
    };
    if (m_replaying) {
        if (m_replayDecodes < m_passDecodes.size()) {
            // The decodes come back with their recorded lengths, so ReadData cuts at the loop end
            // just as it did the first time.
            const DWORD n = m_passDecodes[m_replayDecodes++];
            if (n != 0) { // (an empty pass holds no bytes at all)
                // Points into the stored pass instead of copying; this holds because nothing is
                // added to m_passBytes once the pass is kept.
                m_decoded = m_passBytes.data() + m_replayBytes;
                m_replayBytes += n;
            }
            return static_cast<long>(n);
        }
        // Played on past the kept pass (without loop, or the data's end read again): the decoder
        // is brought to where the same seek and decodes would have left it.
        m_replaying = false;
        const int sought = ov_pcm_seek(&m_decoder, m_header.loopStart);
        if (sought != 0) {
            return sought;
        }
        // The results are thrown away; only the decoder's position matters. The number of decodes
        // is repeated, and the next one below returns the first data after the kept pass.
        for (size_t i = 0; i < m_replayDecodes; ++i) {
            const long n = decode();
            if (n < 0) {
                return n;
            }
        }
    }
    m_decoded = m_decodeBuffer;
    const long n = decode();
    if (m_pass == ELoopPass::Recording) {
        // An error or a pass over the limit ends the attempt, and Refused then lasts until the
        // stream is opened again. The bytes just decoded are still in m_decodeBuffer, so this
        // call's result is unaffected.
        if (n < 0 || m_passBytes.size() + static_cast<ULONGLONG>(n) > m_passLimit) {
            DropPass();
            m_pass = ELoopPass::Refused;
        } else {
            m_passBytes.insert(m_passBytes.end(), m_decodeBuffer, m_decodeBuffer + n);
            // A decode of 0 bytes is recorded too, so that a replay also reports the end of the
            // data at the same point.
            m_passDecodes.push_back(static_cast<DWORD>(n));
            if (n == 0) {
                m_pass = ELoopPass::Kept; // the end of the data: later decodes give nothing
            }
        }
    }
    return n;
}

HRESULT CPavaneAudioPlayer::SeekSample(DWORD sample) {
    // The bytes left over belong to the old position and must not be played after the seek.
    m_carryLeft = 0;
    // A pass being kept ends with any seek; one kept whole stays for the next loop.
    m_replaying = false;
    if (m_pass == ELoopPass::Recording) {
        DropPass();
        m_pass = ELoopPass::None;
    }
    // The seek is absolute, so it does not matter that the decoder stood still during a replay. If
    // it fails, m_bytePosition keeps its old value.
    const int result = ov_pcm_seek(&m_decoder, sample);
    if (result != 0) {
        return LogPrintfHr(OvErrorToHResult(result), SRCLOC, LogLevelError, u"error");
    }
    m_bytePosition = static_cast<ULONGLONG>(sample) * m_blockAlign;
    m_seekPending = false;
    return S_OK;
}

HRESULT CPavaneAudioPlayer::GetSamplePosition(DWORD* sample) {
    // m_blockAlign is 0 until a stream has been opened, and it is the divisor below. The position
    // counts decoded bytes, including those still waiting in m_carryLeft, so it can run ahead of
    // what ReadData has handed out.
    if (sample == nullptr || m_blockAlign == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *sample = static_cast<DWORD>(m_bytePosition / m_blockAlign);
    return S_OK;
}

BYTE CPavaneAudioPlayer::GetLevel(DWORD entry) const {
    // An entry outside the table reads as 0, the same as a quiet block.
    return entry < m_levelCount ? m_levels[entry].load(std::memory_order_relaxed) : 0;
}

bool CPavaneAudioPlayer::IsFlaggedAtPlayPosition() {
    if (!IsPlaying() || m_blockAlign == 0 || m_levelBlockBytes == 0) {
        return false;
    }
    IDirectSoundBuffer* buffer = GetMainBuffer();
    if (buffer == nullptr) {
        return false;
    }
    DWORD play = 0;
    DWORD write = 0;
    if (FAILED(buffer->GetCurrentPosition(&play, &write))) {
        // If the play position cannot be read, the answer is that the sound is flagged, not
        // silent.
        return true;
    }
    // With blocks of 17640 bytes, play position 40000 falls in entry 2. Bytes after the last whole
    // block have no entry and count as not flagged.
    const DWORD entry = play / m_levelBlockBytes;
    if (entry >= m_levelCount) {
        return false;
    }
    return m_levels[entry].load(std::memory_order_relaxed) != 0;
}

HRESULT PavaneAnalyseLevels(CPavaneAudioPlayer* player, const void* destination, DWORD bufferOffset,
                            DWORD byteCount) {
    if (player == nullptr || destination == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const DWORD blockBytes = player->m_levelBlockBytes;
    if (!player->m_levels || blockBytes == 0 || byteCount == 0) {
        return S_OK;
    }
    const auto* bytes = static_cast<const BYTE*>(destination);
    // Held in 64 bits, since offset plus count could wrap in a DWORD.
    const unsigned long long rangeEnd = (unsigned long long)bufferOffset + byteCount;
    const DWORD first = bufferOffset / blockBytes;
    // rangeEnd - 1 is the last byte written, so a range ending exactly on a block boundary does
    // not touch the next block. For an empty table m_levelCount - 1 wraps to a huge value, which
    // is why the loop also tests block against the count.
    const DWORD last =
        std::min<unsigned long long>((rangeEnd - 1) / blockBytes, player->m_levelCount - 1ull);
    for (DWORD block = first; block <= last && block < player->m_levelCount; ++block) {
        const unsigned long long start = (unsigned long long)block * blockBytes;
        const unsigned long long end = start + blockBytes;
        BYTE level = 0;
        // Only blocks wholly inside the range are examined; one covered in part is set to 0. With
        // blocks of 17640, bytes 10000 to 40000 examine block 1, starting 7640 bytes into the
        // data, while blocks 0 and 2 become 0.
        if (start >= bufferOffset && end <= rangeEnd &&
            HasLoudSample(bytes + (start - bufferOffset), blockBytes)) {
            level = kLoud;
        }
        // Relaxed order is enough because each entry stands alone and no other data is published
        // through it.
        player->m_levels[block].store(level, std::memory_order_relaxed);
    }
    return S_OK;
}

HRESULT OpenPavaneAudio(CPavaneAudioPlayer* player, const WCHAR* fileName, DWORD index,
                        DWORD copies) {
    if (player == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CPartialFile window;
    HRESULT hr = OpenPavaneStream(&window, fileName, index);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // The player rewinds this window and takes its size as the stream's length, so it sees just
    // the chosen stream and not the whole bank.
    hr = player->Open(&window, copies);
    window.Close();
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}
