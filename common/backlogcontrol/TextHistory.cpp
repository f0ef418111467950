/*
 * Keeps a bounded queue of text lines and stores it in a save file. AddText cuts each record into
 * pieces, builds a CTextLine from each and hands it to Push, which drops the oldest line when the
 * queue is full; DropUntilMarked then trims the front so that the history starts with the
 * beginning of a text. CommitPosition marks the present position as the one to save, and Write
 * leaves out the last m_PendingCount lines. Read fills a separate record and swaps it in at the
 * end. Capacity and limit should be set before texts are added, as the default capacity is only 4.
 */
#include "common/backlogcontrol/TextHistory.h"

#include <cstring>
#include <new>

#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "platform/base/CodePage.h"

// A macro and not a function, so that SRCLOC expands at the place that logs the error.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr char kRecordTag[4] = {'T', 'R', 'E', 'C'};
constexpr char kLineTag[4] = {'T', 'L', 'I', 'N'};
// ZbtsMakeRecord's buffer for one piece.
constexpr DWORD kPieceBuffer = 2048;
constexpr DWORD kDefaultFace = 2;

// Fixes the byte order in the file whatever the machine uses: 0x0102 is stored as 02 01.
void PutU16(CSaveBlockWriter* out, WORD value) {
    BYTE bytes[2];
    le::Store16(bytes, value);
    out->Bytes(bytes, 2);
}

// The buffer starts at zero, so the value is defined even if nothing is read into it. Callers
// learn of a failure from Finish.
void GetU16(CSaveBlockReader* in, WORD* value) {
    BYTE bytes[2] = {};
    in->Bytes(bytes, 2);
    *value = le::Load16(bytes);
}

} // namespace

// Needs start <= length, because the subtraction is unsigned. Comparing the rest with the limit,
// and not start + limit with the length, keeps a limit of 0xFFFFFFFF from overflowing. With 100
// single-byte characters and a limit of 72, the first call gives 72 and the second, with 28 bytes
// left, gives 100.
DWORD NextPieceEnd(const BYTE* bytes, DWORD length, DWORD start, DWORD limit) {
    if (length - start <= limit) {
        return length;
    }
    // Pieces start on character boundaries, so a trail byte is never taken for a lead byte.
    const std::string_view rest(reinterpret_cast<const char*>(bytes) + start, length - start);
    // If a two-byte character would straddle the limit, the piece ends before it: with a limit of
    // 72 and such a character at offsets 71 and 72, the piece is 71 bytes long.
    const auto fit = static_cast<DWORD>(mirabu::Cp932FitLength(rest, limit));
    if (fit != 0) {
        return start + fit;
    }
    // A limit below one character still moves on by that character.
    return start + (mirabu::IsCp932LeadByte(bytes[start]) && length - start > 1 ? 2 : 1);
}

// ---- CTextLine

HRESULT CTextLine::AssignText(const char* bytes, DWORD length) {
    // The text ends at the first zero byte even if length is greater, so five bytes "ab", zero,
    // "cd" are stored as two.
    const void* end = std::memchr(bytes, 0, length);
    const size_t n = end != nullptr ? static_cast<const char*>(end) - bytes : length;
    return m_Text.Assign(bytes, static_cast<INT32>(n)) ? S_OK : E_FAIL;
}

// Text and ruby are emptied before the checks, so after a failure the line has lost its old text
// but still has its old voices, kind and numbers. A null piece gives an empty line, which is how
// separators are made.
HRESULT CTextLine::Set(const BYTE* piece, DWORD voiceCount, const DWORD* voiceIds, WORD textNumber,
                       DWORD fontFace, WORD kind, const CTextRubyInfoBuffer* ruby, DWORD firstLine,
                       DWORD firstColumn, INT32 rubyLine) {
    // Surplus voices are logged and cut off, and the line is still accepted. Without the cut the
    // memcpy below would run past m_VoiceIds.
    if (voiceCount > kTextLineMaxVoices) {
        LOG_ERROR();
        voiceCount = kTextLineMaxVoices;
    }
    m_Text.Clear();
    m_Ruby.Clear();
    const DWORD length = piece != nullptr ? le::Load32(piece) : 0;
    if (length > kTextLineMaxBytes) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (length > 0 && FAILED(AssignText(reinterpret_cast<const char*>(piece + 4), length))) {
        LOG_ERROR();
        return E_FAIL;
    }
    if (ruby != nullptr) {
        for (size_t i = 0; i < ruby->GetCount(); ++i) {
            const auto& item = ruby->GetItem(i);
            // Computed in 64 bits so that an entry before firstLine gives a negative difference
            // and does not wrap round.
            const INT64 delta = static_cast<INT64>(item.entry.line) - firstLine;
            if (delta != rubyLine) {
                continue;
            }
            STextRubyInfo entry = item.entry;
            entry.line = 0;
            if (delta == 0) {
                entry.column = static_cast<WORD>(entry.column - firstColumn);
            }
            entry.text = item.data.data();
            entry.textLength = static_cast<DWORD>(item.data.size());
            const HRESULT hr = m_Ruby.Add(&entry);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
        // Only closed entries are written with the line.
        m_Ruby.CloseAll();
    }
    m_VoiceCount = voiceCount;
    // Clears the whole array first, so that a shorter list leaves no ids from an earlier call.
    // With a null list the ids stay zero while the count is kept.
    std::memset(m_VoiceIds, 0, sizeof(m_VoiceIds));
    if (voiceIds != nullptr) {
        std::memcpy(m_VoiceIds, voiceIds, voiceCount * sizeof(DWORD));
    }
    m_Kind = kind;
    m_TextNumber = textNumber;
    m_FontFace = fontFace;
    return S_OK;
}

HRESULT CTextLine::CopyFrom(const CTextLine* other) {
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (FAILED(AssignText(other->GetText(), other->GetTextLength()))) {
        LOG_ERROR();
        return E_FAIL;
    }
    const HRESULT hr = m_Ruby.CopyFrom(&other->m_Ruby);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_VoiceCount = other->m_VoiceCount;
    std::memcpy(m_VoiceIds, other->m_VoiceIds, sizeof(m_VoiceIds));
    m_Kind = other->m_Kind;
    m_TextNumber = other->m_TextNumber;
    m_FontFace = other->m_FontFace;
    return S_OK;
}

// Writes head, text and ruby in that order inside one chunk, and Read has to take them in the same
// order. Only the used voice ids are stored, so the head varies in size: with two voices its
// fields take 4 + 4 + 8 + 4 + 2 + 2 + 4 + 4 = 32 bytes.
HRESULT CTextLine::Write(HANDLE file) const {
    CRWFile out;
    HRESULT hr = out.AttachHandle(file);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CDataChunk chunk;
    hr = chunk.BeginOnHandle(out.GetHandle());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CSaveBlockWriter head(&out);
    head.Bytes(kLineTag, 4);
    head.U32(m_VoiceCount);
    for (DWORD i = 0; i < m_VoiceCount; ++i) {
        head.U32(m_VoiceIds[i]);
    }
    head.U32(m_Reserved);
    PutU16(&head, m_Kind);
    PutU16(&head, m_TextNumber);
    head.U32(m_FontFace);
    head.U32(GetTextLength());
    hr = head.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    CSaveBlockWriter text(&out);
    text.Bytes(GetText(), GetTextLength());
    hr = text.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    hr = m_Ruby.Write(out.GetHandle(), nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Closed only after the ruby, so that the chunk spans all three parts.
    hr = chunk.End();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return S_OK;
}

// The voices, kind and numbers are kept in locals until everything has been read, but text and
// ruby are emptied at once. A line whose Read failed is therefore not usable; CTextRecord::Read
// deletes it.
HRESULT CTextLine::Read(HANDLE file) {
    m_Text.Clear();
    m_Ruby.Clear();
    CRWFile in;
    HRESULT hr = in.AttachHandle(file);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    DWORD chunkSize = 0;
    hr = ReadDataChunkHeader(in.GetHandle(), &chunkSize);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CSaveBlockReader head(&in);
    hr = head.Tag(SRCLOC, kLineTag);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD voiceCount = 0;
    head.U32(&voiceCount);
    // The count comes from the file and drives the loop that fills voices, so it has to be checked
    // before the loop and cannot wait for Finish.
    if (voiceCount > kTextLineMaxVoices) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    DWORD voices[kTextLineMaxVoices] = {};
    for (DWORD i = 0; i < voiceCount; ++i) {
        head.U32(&voices[i]);
    }
    DWORD reserved = 0;
    WORD kind = 0;
    WORD textNumber = 0;
    DWORD face = 0;
    DWORD length = 0;
    head.U32(&reserved);
    GetU16(&head, &kind);
    GetU16(&head, &textNumber);
    head.U32(&face);
    head.U32(&length);
    // Checked before the text is read, because this length decides how many bytes go into the
    // fixed buffer below.
    if (length >= kTextLineMaxBytes) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    hr = head.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    char bytes[kTextLineMaxBytes + 1] = {};
    CSaveBlockReader text(&in);
    text.Bytes(bytes, length);
    hr = text.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    if (FAILED(AssignText(bytes, length))) {
        LOG_ERROR();
        return E_FAIL;
    }
    hr = m_Ruby.Read(in.GetHandle(), nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_VoiceCount = voiceCount;
    std::memcpy(m_VoiceIds, voices, sizeof(m_VoiceIds));
    m_Reserved = reserved;
    m_Kind = kind;
    m_TextNumber = textNumber;
    m_FontFace = face;
    return S_OK;
}

// ---- CTextRecord

CTextRecord::~CTextRecord() {
    // The queue holds raw pointers that the record owns, so the lines have to be deleted by hand.
    for (CTextLine* line : m_Lines) {
        delete line;
    }
}

// Resets the live and the saved position together but keeps capacity and limit. AddText raises the
// number before using it, so the first text after a clear gets number 2.
void CTextRecord::Clear() {
    for (CTextLine* line : m_Lines) {
        delete line;
    }
    m_Lines.clear();
    m_TextNumber = 1;
    m_LastRecordCount = 0;
    m_PendingCount = 0;
    m_SavedTextNumber = 1;
    m_SavedRecordCount = 0;
}

// Index 0 is the oldest line, so an index shifts whenever the front is dropped. The record keeps
// ownership, and an index past the end gives null.
CTextLine* CTextRecord::GetLine(DWORD index) const {
    return index < m_Lines.size() ? m_Lines[index] : nullptr;
}

// Values below 4 are raised to 4. Lines are cut one by one without regard to where a text starts,
// so the front may lie inside a text until the next DropUntilMarked.
HRESULT CTextRecord::SetCapacity(DWORD count) {
    count = count < 4 ? 4 : count;
    while (m_Lines.size() > count) {
        delete m_Lines.front();
        m_Lines.pop_front();
    }
    m_Capacity = count;
    return S_OK;
}

HRESULT CTextRecord::SetLimit(DWORD bytes) {
    if (bytes == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_Limit = bytes;
    return S_OK;
}

// Takes ownership of the line. The check comes after the append and uses >=, so a queue filled
// from empty settles one below the capacity: with a capacity of 4, the fourth push deletes the
// first line and three remain.
void CTextRecord::Push(CTextLine* line) {
    m_Lines.push_back(line);
    if (m_Lines.size() >= m_Capacity) {
        delete m_Lines.front();
        m_Lines.pop_front();
    }
}

// Removes continuation lines and separators from the front until a line that starts a text is
// reached. If there is none, the history ends up empty, as when a separator is added to an empty
// history. The pending count is then capped, since it may not exceed the lines left.
void CTextRecord::DropUntilMarked() {
    while (!m_Lines.empty() && m_Lines.front()->m_Kind != TEXTLINE_KIND_FIRST) {
        delete m_Lines.front();
        m_Lines.pop_front();
    }
    if (m_PendingCount > m_Lines.size()) {
        m_PendingCount = GetLineCount();
    }
}

// From here on Write includes all lines held now; texts added later count as pending until the
// next call.
void CTextRecord::CommitPosition() {
    m_SavedTextNumber = m_TextNumber;
    m_SavedRecordCount = m_LastRecordCount;
    m_PendingCount = 0;
}

HRESULT CTextRecord::AddText(const BYTE* records, DWORD recordCount, DWORD voiceCount,
                             const DWORD* voiceIds, DWORD textFace, DWORD nameFace, bool nameFirst,
                             const CTextRubyInfoBuffer* ruby, DWORD firstLine, DWORD firstColumn) {
    textFace = textFace == 0xFFFFFFFF ? kDefaultFace : textFace;
    nameFace = nameFace == 0xFFFFFFFF ? kDefaultFace : nameFace;
    // The number wraps from 65535 to 0 and is then moved to 1, because separators carry 0.
    m_TextNumber = static_cast<WORD>(m_TextNumber + 1);
    if (m_TextNumber == 0) {
        m_TextNumber = 1;
    }
    bool first = true;
    const BYTE* record = records;
    for (DWORD r = 0; r < recordCount && record != nullptr; ++r) {
        const DWORD length = le::Load32(record);
        const BYTE* bytes = record + 4;
        DWORD start = 0;
        // The test stands at the end so that an empty record still yields one empty line.
        // NextPieceEnd moves on by at least one byte while text is left, so the loop ends.
        do {
            const DWORD end = NextPieceEnd(bytes, length, start, m_Limit);
            auto* line = new (std::nothrow) CTextLine;
            if (line == nullptr) {
                LOG_ERROR();
                return E_OUTOFMEMORY;
            }
            BYTE piece[kPieceBuffer];
            // Sets the length prefix to zero, so that Set would see an empty piece and not stale
            // stack bytes if ZbtsMakeRecord wrote nothing.
            std::memset(piece, 0, 4);
            ZbtsMakeRecord(piece, kPieceBuffer, reinterpret_cast<const char*>(bytes + start),
                           static_cast<INT32>(end - start));
            const DWORD face = nameFirst && r == 0 ? nameFace : textFace;
            const INT32 rubyLine = nameFirst ? static_cast<INT32>(r) - 1 : static_cast<INT32>(r);
            const HRESULT hr = line->Set(piece, voiceCount, voiceIds, m_TextNumber, face,
                                         first ? TEXTLINE_KIND_FIRST : TEXTLINE_KIND_NEXT, ruby,
                                         firstLine, firstColumn, rubyLine);
            if (FAILED(hr)) {
                // The queue takes ownership only in Push, so a line that failed before that has to
                // be deleted here.
                delete line;
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            Push(line);
            // Cleared after the first piece of the whole text and not per record, so one text has
            // exactly one line of the FIRST kind, however many records it has.
            first = false;
            start = end;
        } while (start < length);
        // Records lie back to back without padding, so the next length prefix follows the last
        // text byte.
        record = bytes + length;
    }
    DropUntilMarked();
    m_PendingCount += recordCount;
    m_LastRecordCount = recordCount;
    // DropUntilMarked capped the old count, but the records just added can lift it above the line
    // count again.
    if (m_PendingCount > m_Lines.size()) {
        m_PendingCount = GetLineCount();
    }
    return S_OK;
}

// A count of 0 adds one separator. Any other count pads the last text up to that many records:
// with count 3 and a last text of one record, two are added, and with three or more records none.
HRESULT CTextRecord::AddSeparator(DWORD count) {
    DWORD separators = 1;
    if (count != 0) {
        if (count <= m_LastRecordCount) {
            return S_OK;
        }
        separators = count - m_LastRecordCount;
    }
    for (DWORD i = 0; i < separators; ++i) {
        auto* line = new (std::nothrow) CTextLine;
        if (line == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        const HRESULT hr =
            line->Set(nullptr, 0, nullptr, 0, 0, TEXTLINE_KIND_SEPARATOR, nullptr, 0, 0, 0);
        if (FAILED(hr)) {
            delete line;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        Push(line);
    }
    // Raised before the trim, so the cap inside DropUntilMarked covers the new separators too.
    m_PendingCount += separators;
    DropUntilMarked();
    return S_OK;
}

HRESULT CTextRecord::Write(HANDLE file) const {
    CRWFile out;
    HRESULT hr = out.AttachHandle(file);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The pending lines are the newest, so they are left out at the end: of 10 lines with 3
    // pending, the first 7 are written, along with the committed number and record count.
    // SetCapacity can shrink the queue without touching the pending count, hence the guard against
    // going below zero.
    const DWORD count = GetLineCount() > m_PendingCount ? GetLineCount() - m_PendingCount : 0;
    CSaveBlockWriter head(&out);
    head.Bytes(kRecordTag, 4);
    PutU16(&head, m_SavedTextNumber);
    head.U32(m_SavedRecordCount);
    head.U32(count);
    hr = head.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < count; ++i) {
        hr = m_Lines[i]->Write(out.GetHandle());
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

// Capacity and limit are left out because Read has already copied them to the other record. After
// the swap, that record holds the old lines and deletes them when it is destroyed.
void CTextRecord::Swap(CTextRecord* other) {
    std::swap(m_Lines, other->m_Lines);
    std::swap(m_TextNumber, other->m_TextNumber);
    std::swap(m_LastRecordCount, other->m_LastRecordCount);
    std::swap(m_PendingCount, other->m_PendingCount);
    std::swap(m_SavedTextNumber, other->m_SavedTextNumber);
    std::swap(m_SavedRecordCount, other->m_SavedRecordCount);
}

HRESULT CTextRecord::Read(HANDLE file) {
    CRWFile in;
    HRESULT hr = in.AttachHandle(file);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // A damaged chunk must not leave a cut history in the running game.
    CTextRecord read;
    // Has to come before the first Push, which would otherwise work with the default capacity of 4
    // and keep three lines.
    read.m_Capacity = m_Capacity;
    read.m_Limit = m_Limit;
    CSaveBlockReader head(&in);
    hr = head.Tag(SRCLOC, kRecordTag);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD count = 0;
    GetU16(&head, &read.m_TextNumber);
    head.U32(&read.m_LastRecordCount);
    head.U32(&count);
    hr = head.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    for (DWORD i = 0; i < count; ++i) {
        auto* line = new (std::nothrow) CTextLine;
        if (line == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        hr = line->Read(in.GetHandle());
        if (FAILED(hr)) {
            delete line;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        read.Push(line);
    }
    // A file with more lines than the capacity allows loses its oldest in Push, which can cut a
    // text in two, so the front is trimmed again. The commit then makes the loaded position the
    // saved one, with nothing pending.
    read.DropUntilMarked();
    read.CommitPosition();
    Swap(&read);
    return S_OK;
}

HRESULT CTextRecord::CopyFrom(const CTextRecord* other) {
    if (other == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Has to be tested before Clear, which would delete the very lines to be copied.
    if (other == this) {
        return S_OK;
    }
    // Capacity and limit stay those of this record, so Push may drop the oldest copied lines if
    // its capacity is smaller. If a line fails to copy, the ones before it remain.
    Clear();
    for (const CTextLine* source : other->m_Lines) {
        auto* line = new (std::nothrow) CTextLine;
        if (line == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = line->CopyFrom(source);
        if (FAILED(hr)) {
            delete line;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        Push(line);
    }
    return S_OK;
}
