/*
 * Holds a message text together with its ruby, links, fonts, indents, colours, face, voice list
 * and speaker name, and copies, saves and loads them as one unit. Save writes a fixed
 * little-endian header, the voice ids and a CRC, followed by each buffer in turn, all inside one
 * data chunk. Load reads the parts back in exactly that order, so a change to one needs the same
 * change in the other. UpdateTextEnd derives the end position from the stored lines and has to be
 * called again once the text has changed. CloseRanges ends the ranges still open in some of the
 * buffers.
 */
#include "common/textcontrol/AdvTextInfoPack.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr BYTE kMagic[4] = {'A', 'T', 'x', 'I'};

// Offsets of the header part.
constexpr size_t kAtFlags = 4;
constexpr size_t kAtVoiceCount = 8;
constexpr size_t kAtVoiceId = 12;
constexpr size_t kAtVoiceName = 16;
constexpr size_t kAtVoiceMode = 274;
// This field is a single byte, so the 32-bit values after it lie at odd offsets. They have to be
// read and written through the le helpers; a plain struct laid over the bytes would not match.
constexpr size_t kAtFeedMode = 278;
constexpr size_t kAtColorKey = 279;
constexpr size_t kAtSkinValue = 283;
constexpr size_t kAtStored = 287;
constexpr size_t kAtSpeaker = 303;
constexpr size_t kAtLastStored = 433;
constexpr size_t kAtCharEffect = 437;

constexpr DWORD kVoiceModeMask = 0xF;
constexpr DWORD kVoiceModeBit5 = 0x20;
constexpr DWORD kVoiceModeBit6 = 0x40;

// Used after a failed read or write. The last error may still say success, for example when a file
// simply ends early, and E_FAIL then makes sure that the caller returns a failure.
HRESULT FileFailure() {
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
}

void StoreUnits(BYTE* at, const WCHAR* text, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        le::Store16(at + 2 * i, text[i]);
    }
}

// The last unit always terminates, whatever the record held.
void LoadUnits(WCHAR* text, const BYTE* at, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        text[i] = le::Load16(at + 2 * i);
    }
    text[count - 1] = 0;
}

// The low four bits choose the rule: 0 always gives true, 2 gives the state of the asked bit, and
// other values give false. For bit 0x20, mode 0x22 is true and 0x02 false, while 0x21 is false
// although the bit is set.
bool VoiceModeOption(DWORD mode, DWORD bit) {
    switch (mode & kVoiceModeMask) {
        case 0:
            return true;
        case 2:
            return (mode & bit) != 0;
        default:
            return false;
    }
}

} // namespace

CAdvTextInfoPack::CAdvTextInfoPack() = default;

// Empties the text, its buffers and the voice list. The voice mode, feed mode, stored values,
// voice name and speaker name are kept. The old ids remain in the array but can't be reached with
// a count of zero.
HRESULT CAdvTextInfoPack::Reset() {
    m_Text.Clear();
    for (int i = 0; i < 2; ++i) {
        m_Ruby[i].Clear();
        m_Links[i].Clear();
        m_Fonts[i].Clear();
    }
    m_Indents.Clear();
    m_DefColors.Clear();
    m_TextEnd = {};
    UpdateTextEnd();
    m_TextFlags = 0;
    m_VoiceCount = 0;
    m_VoiceId = 0;
    m_ColorKey = -1;
    m_SkinValue = -1;
    m_LastStored = 0;
    m_CharEffect = 0;
    m_Face.Clear();
    return S_OK;
}

// Copying a pack onto itself is refused as an error. The plain fields are copied first and the
// buffers after them, so after a failure the pack holds a mixture of new fields and partly copied
// buffers.
HRESULT CAdvTextInfoPack::CopyFrom(const CAdvTextInfoPack* other) {
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_FirstWord = other->m_FirstWord;
    m_TextFlags = other->m_TextFlags;
    std::copy(std::begin(other->m_VoiceIds), std::end(other->m_VoiceIds), m_VoiceIds);
    m_VoiceCount = other->m_VoiceCount;
    m_VoiceId = other->m_VoiceId;
    std::copy(std::begin(other->m_VoiceName), std::end(other->m_VoiceName), m_VoiceName);
    m_ColorKey = other->m_ColorKey;
    m_SkinValue = other->m_SkinValue;
    m_VoiceMode = other->m_VoiceMode;
    m_FeedMode = other->m_FeedMode;
    std::copy(std::begin(other->m_Stored), std::end(other->m_Stored), m_Stored);
    std::copy(std::begin(other->m_SpeakerName), std::end(other->m_SpeakerName), m_SpeakerName);
    m_TextEnd = other->m_TextEnd;
    m_LastStored = other->m_LastStored;
    m_CharEffect = other->m_CharEffect;

    HRESULT hr = m_Text.Assign(&other->m_Text);
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Ruby[i].CopyFrom(&other->m_Ruby[i]);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Links[i].CopyFrom(&other->m_Links[i]);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Fonts[i].CopyFrom(&other->m_Fonts[i]);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Indents.CopyFrom(&other->m_Indents);
    }
    if (SUCCEEDED(hr)) {
        hr = m_DefColors.CopyFrom(&other->m_DefColors);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Face.CopyFrom(&other->m_Face);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The first word and the text end are not written. The chunk is ended only when each part was
// written, so after a failure the file holds an incomplete chunk.
HRESULT CAdvTextInfoPack::Save(HANDLE file) const {
    CDataChunk chunk;
    HRESULT hr = chunk.BeginOnHandle(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Load rejects a larger count, so the count is limited to what the id array can hold before it
    // is written.
    const DWORD voices = std::min(m_VoiceCount, kTextInfoMaxVoices);
    // The size depends on the number of voices: three ids add 12 bytes, and two more bytes at the
    // end take the CRC.
    std::vector<BYTE> header(kTextInfoHeaderSize + 4 * size_t(voices) + 2);
    BYTE* h = header.data();
    std::memcpy(h, kMagic, 4);
    le::Store32(h + kAtFlags, m_TextFlags);
    le::Store32(h + kAtVoiceCount, voices);
    le::Store32(h + kAtVoiceId, m_VoiceId);
    StoreUnits(h + kAtVoiceName, m_VoiceName, kTextInfoVoiceNameChars + 1);
    le::Store32(h + kAtVoiceMode, m_VoiceMode);
    h[kAtFeedMode] = m_FeedMode;
    le::Store32(h + kAtColorKey, static_cast<DWORD>(m_ColorKey));
    le::Store32(h + kAtSkinValue, static_cast<DWORD>(m_SkinValue));
    for (size_t i = 0; i < 4; ++i) {
        le::Store32(h + kAtStored + 4 * i, m_Stored[i]);
    }
    StoreUnits(h + kAtSpeaker, m_SpeakerName, kTextInfoSpeakerChars + 1);
    le::Store32(h + kAtLastStored, m_LastStored);
    le::Store32(h + kAtCharEffect, m_CharEffect);
    for (DWORD i = 0; i < voices; ++i) {
        le::Store32(h + kTextInfoHeaderSize + 4 * i, m_VoiceIds[i]);
    }
    const size_t covered = header.size() - 2;
    const WORD crc = CalcCrc16(h, static_cast<DWORD>(covered), nullptr);
    // The CRC bytes are stored in the order that brings a CRC running over the data and these two
    // bytes to zero, which is the test Load makes.
    h[covered] = crc16::StoredHigh(crc);
    h[covered + 1] = crc16::StoredLow(crc);
    if (!WriteFileCrc(file, h, static_cast<DWORD>(header.size()), nullptr)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }

    hr = m_Text.Write(file);
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Ruby[i].Write(file, nullptr);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Links[i].Write(file, nullptr);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Fonts[i].Write(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Indents.Write(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_DefColors.Write(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Face.Save(file);
    }
    if (SUCCEEDED(hr)) {
        hr = chunk.End();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Checks the header, the ids and their CRC before any member changes, so a damaged header leaves
// the pack as it was. A failure in the buffers after that leaves it partly loaded.
HRESULT CAdvTextInfoPack::Load(HANDLE file) {
    DWORD chunkSize = 0;
    HRESULT hr = ReadDataChunkHeader(file, &chunkSize);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Sized for the largest number of voices, which is why the count must be checked before the
    // ids are read into it.
    BYTE h[kTextInfoHeaderSize + 4 * kTextInfoMaxVoices];
    WORD crc = GetCrc16Init();
    if (!ReadFileCrc(file, h, kTextInfoHeaderSize, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    const DWORD voices = le::Load32(h + kAtVoiceCount);
    // The count is tested here, ahead of the CRC, because it decides how many bytes the next read
    // puts into the fixed buffer.
    if (std::memcmp(h, kMagic, 4) != 0 || voices > kTextInfoMaxVoices) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    BYTE stored[2];
    // The ids are read only if there are some. The same CRC runs on through the header, the ids
    // and the two stored bytes.
    if ((voices != 0 && !ReadFileCrc(file, h + kTextInfoHeaderSize, 4 * voices, &crc)) ||
        !ReadFileCrc(file, stored, 2, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    m_TextFlags = le::Load32(h + kAtFlags);
    m_VoiceCount = voices;
    m_VoiceId = le::Load32(h + kAtVoiceId);
    LoadUnits(m_VoiceName, h + kAtVoiceName, kTextInfoVoiceNameChars + 1);
    m_VoiceMode = le::Load32(h + kAtVoiceMode);
    m_FeedMode = h[kAtFeedMode];
    m_ColorKey = static_cast<INT32>(le::Load32(h + kAtColorKey));
    m_SkinValue = static_cast<INT32>(le::Load32(h + kAtSkinValue));
    for (size_t i = 0; i < 4; ++i) {
        m_Stored[i] = le::Load32(h + kAtStored + 4 * i);
    }
    LoadUnits(m_SpeakerName, h + kAtSpeaker, kTextInfoSpeakerChars + 1);
    m_LastStored = le::Load32(h + kAtLastStored);
    m_CharEffect = le::Load32(h + kAtCharEffect);
    for (DWORD i = 0; i < voices; ++i) {
        m_VoiceIds[i] = le::Load32(h + kTextInfoHeaderSize + 4 * i);
    }

    // The stream reads only into an empty one.
    m_Text.Clear();
    hr = m_Text.Read(file);
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Ruby[i].Read(file, nullptr);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Links[i].Read(file, nullptr);
    }
    for (int i = 0; i < 2 && SUCCEEDED(hr); ++i) {
        hr = m_Fonts[i].Read(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Indents.Read(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_DefColors.Read(file, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Face.Load(file);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The end position is not part of the file. It stays zero until UpdateTextEnd computes it from
    // the loaded text.
    m_TextEnd = {};
    return S_OK;
}

// Collects each voice id once. Zero counts as no voice and is ignored with success. The search
// comes before the capacity test, so an id already in the list succeeds even when the list is
// full.
HRESULT CAdvTextInfoPack::AddVoice(DWORD voiceId) {
    if (voiceId == 0) {
        return S_OK;
    }
    if (std::find(m_VoiceIds, m_VoiceIds + m_VoiceCount, voiceId) != m_VoiceIds + m_VoiceCount) {
        return S_OK;
    }
    if (m_VoiceCount >= kTextInfoMaxVoices) {
        LOG_ERROR();
        return E_FAIL;
    }
    m_VoiceIds[m_VoiceCount++] = voiceId;
    return S_OK;
}

// Sets the single current voice and its name; the list filled by AddVoice is not changed.
HRESULT CAdvTextInfoPack::SetVoice(DWORD voiceId, const WCHAR* name) {
    if (name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_VoiceId = voiceId;
    size_t n = 0;
    while (n < kTextInfoVoiceNameChars && name[n] != 0) {
        m_VoiceName[n] = name[n];
        ++n;
    }
    m_VoiceName[n] = 0;
    // A name that is too long is kept cut off and terminated, and the error reports the loss. The
    // id has been set by then as well.
    if (n == kTextInfoVoiceNameChars && name[n] != 0) {
        LOG_ERROR();
        return HR_INSUFFICIENT_BUFFER;
    }
    return S_OK;
}

// Unlike SetVoice, a name that is too long is refused and the old one stays.
HRESULT CAdvTextInfoPack::SetSpeakerName(const WCHAR* name) {
    if (name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    size_t length = 0;
    // The scan is bounded, so a text without a terminator is not read beyond kTextInfoSpeakerScan
    // units.
    while (length < kTextInfoSpeakerScan && name[length] != 0) {
        ++length;
    }
    if (length == kTextInfoSpeakerScan || length > kTextInfoSpeakerChars) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The extra unit copies the terminator.
    std::copy(name, name + length + 1, m_SpeakerName);
    return S_OK;
}

// Returns 0 for an index outside the list, a value AddVoice does not store.
DWORD CAdvTextInfoPack::GetVoiceId(DWORD index) const {
    return index < m_VoiceCount && index < kTextInfoMaxVoices ? m_VoiceIds[index] : 0;
}

bool CAdvTextInfoPack::ShouldSkipVoice() const {
    return VoiceModeOption(m_VoiceMode, kVoiceModeBit5);
}

bool CAdvTextInfoPack::TestModeBit6() const {
    return VoiceModeOption(m_VoiceMode, kVoiceModeBit6);
}

HRESULT CAdvTextInfoPack::UpdateTextEnd() {
    const DWORD count = m_Text.GetRecordCount();
    if (count == 0) {
        m_TextEnd = {};
        return S_OK;
    }
    const BYTE* last = m_Text.GetLastRecord();
    m_TextEnd.line = static_cast<WORD>(count - 1);
    m_TextEnd.chars = static_cast<WORD>(ZbtsRecordCharCount(last));
    // The record's leading 32-bit word is its length in bytes.
    m_TextEnd.bytes = le::Load32(last);
    return S_OK;
}

// Marks the text first, then closes the open ranges and stops at the first failure. Of the two
// ruby buffers only the second is closed; links and fonts are not touched.
HRESULT CAdvTextInfoPack::CloseRanges() {
    m_Text.SetMark();
    HRESULT hr = m_Ruby[1].CloseAll();
    if (SUCCEEDED(hr)) {
        hr = m_Indents.CloseAll();
    }
    if (SUCCEEDED(hr)) {
        hr = m_DefColors.CloseAll();
    }
    return hr;
}
