#include "lib/user/ZuiBinaryTextScript.h"

#include <cstring>
#include <new>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr BYTE kMagic[4] = {'Z', 'B', 'T', 'S'};

DWORD RoundUp256(UINT64 bytes) {
    return static_cast<DWORD>((bytes + 255) & ~UINT64(255));
}

// A failed read or write as an HRESULT (never a success).
HRESULT FileFailure() {
    const HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : E_FAIL;
}

bool WriteCrcTo(HANDLE file, WORD crc) {
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteFileCrc(file, stored, 2, nullptr);
}

} // namespace

CZbtsStream::~CZbtsStream() {
    Clear();
    delete[] m_Buffer;
}

DWORD CZbtsStream::GetRecordCount() const {
    return m_Buffer != nullptr ? le::Load32(m_Buffer) : 0;
}

void CZbtsStream::SetRecordCount(DWORD count) {
    le::Store32(m_Buffer, count);
}

const BYTE* CZbtsStream::GetRecord(DWORD index) const {
    if (index >= GetRecordCount()) {
        return nullptr;
    }
    return m_Buffer + WalkRecords(index);
}

const BYTE* CZbtsStream::GetLastRecord() const {
    return GetRecordCount() != 0 ? m_Buffer + m_LastOffset : nullptr;
}

DWORD CZbtsStream::WalkRecords(DWORD count) const {
    DWORD offset = 4;
    for (DWORD i = 0; i < count; ++i) {
        offset += 4 + le::Load32(m_Buffer + offset);
    }
    return offset;
}

void CZbtsStream::Clear() {
    if (m_Buffer == nullptr) {
        m_Used = m_MarkCount = m_MarkLength = m_MarkOffset = m_LastOffset = 0;
        return;
    }
    SetRecordCount(0);
    m_Used = 4;
    m_MarkCount = 0;
    m_MarkLength = 0;
    m_MarkOffset = 4;
    m_LastOffset = 4;
}

HRESULT CZbtsStream::Reserve(DWORD bytes) {
    if (bytes < 4 || bytes < m_Used) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (bytes == m_Capacity) {
        return S_OK;
    }
    BYTE* buffer = new (std::nothrow) BYTE[bytes];
    if (buffer == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    const bool first = m_Buffer == nullptr;
    if (m_Used != 0) {
        std::memcpy(buffer, m_Buffer, m_Used);
    }
    delete[] m_Buffer;
    m_Buffer = buffer;
    m_Capacity = bytes;
    if (first) {
        SetRecordCount(0);
        m_Used = 4;
        m_MarkOffset = 4;
        m_LastOffset = 4;
    }
    return S_OK;
}

HRESULT CZbtsStream::Grow(DWORD bytes) {
    if (m_Buffer == nullptr) {
        return Reserve(RoundUp256(UINT64(bytes) + 4));
    }
    const UINT64 needed = UINT64(m_Used) + bytes + (m_Used < 4 ? 4 : 0);
    if (needed <= m_Capacity) {
        return S_OK;
    }
    if (needed > 0xFFFFFF00u) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    return Reserve(RoundUp256(needed));
}

HRESULT CZbtsStream::AppendRecord(const BYTE* piece, bool newRecord) {
    if (piece == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const DWORD length = le::Load32(piece);
    const bool extend = !newRecord && GetRecordCount() != 0;
    HRESULT hr = Grow(extend ? length : length + 4);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (extend) {
        if (length != 0) {
            std::memcpy(m_Buffer + m_Used, piece + 4, length);
        }
        m_Used += length;
        le::Store32(m_Buffer + m_LastOffset, le::Load32(m_Buffer + m_LastOffset) + length);
    } else {
        std::memcpy(m_Buffer + m_Used, piece, 4 + size_t(length));
        m_LastOffset = m_Used;
        m_Used += 4 + length;
        SetRecordCount(GetRecordCount() + 1);
    }
    if (le::Load32(m_Buffer + m_LastOffset) > m_RecordLimit) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT CZbtsStream::NewRecord() {
    const BYTE empty[4] = {};
    return AppendRecord(empty, true);
}

void CZbtsStream::SetMark() {
    if (m_Buffer == nullptr) {
        LogPrintf(SRCLOC, LogLevelWarning, u"warning");
        return;
    }
    m_MarkCount = GetRecordCount();
    m_MarkOffset = m_LastOffset;
    m_MarkLength = m_MarkCount != 0 ? le::Load32(m_Buffer + m_LastOffset) : 0;
}

HRESULT CZbtsStream::Rollback() {
    if (m_Buffer == nullptr) {
        if (m_Used == 0 && m_MarkLength == 0 && m_MarkCount == 0) {
            return S_OK;
        }
        LOG_ERROR();
        return E_FAIL;
    }
    m_LastOffset = m_MarkOffset;
    SetRecordCount(m_MarkCount);
    if (m_MarkCount != 0) {
        le::Store32(m_Buffer + m_MarkOffset, m_MarkLength);
    }
    m_Used = WalkRecords(m_MarkCount);
    return S_OK;
}

HRESULT CZbtsStream::AppendText(const char* text) {
    if (text == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const size_t length = std::strlen(text);
    if (length > kZbtsMaxAppendText) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HRESULT hr = Rollback();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (length == 0) {
        return S_OK;
    }
    // A piece: its length word and the bytes gathered since the last line feed.
    BYTE piece[4 + kZbtsMaxAppendText];
    DWORD gathered = 0;
    auto flush = [&]() {
        le::Store32(piece, gathered);
        gathered = 0;
        return AppendRecord(piece, false);
    };
    for (size_t i = 0; i < length; ++i) {
        const BYTE b = static_cast<BYTE>(text[i]);
        if (b == '\n') {
            hr = flush();
            if (SUCCEEDED(hr)) {
                hr = NewRecord();
            }
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            continue;
        }
        piece[4 + gathered++] = b;
        // A lead byte takes its trail byte along (not the terminator of a cut text).
        if (mirabu::IsCp932LeadByte(b) && i + 1 < length) {
            piece[4 + gathered++] = static_cast<BYTE>(text[++i]);
        }
    }
    hr = flush();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CZbtsStream::RollbackAndAppend(DWORD count, const BYTE* pieces) {
    if (count != 0 && pieces == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    HRESULT hr = Rollback();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* piece = pieces;
    for (DWORD i = 0; i < count; ++i) {
        hr = AppendRecord(piece, i != 0);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        piece += 4 + size_t(le::Load32(piece));
    }
    return S_OK;
}

HRESULT CZbtsStream::Assign(const CZbtsStream* other) {
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if (other->m_Used == 0) {
        // Nothing held there: an empty stream here, keeping this buffer.
        Clear();
        m_RecordLimit = other->m_RecordLimit;
        return S_OK;
    }
    if (other->m_Used > m_Capacity) {
        BYTE* buffer = new (std::nothrow) BYTE[other->m_Used];
        if (buffer == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        delete[] m_Buffer;
        m_Buffer = buffer;
        m_Capacity = other->m_Used;
    }
    std::memcpy(m_Buffer, other->m_Buffer, other->m_Used);
    m_Used = other->m_Used;
    m_MarkCount = other->m_MarkCount;
    m_MarkLength = other->m_MarkLength;
    m_MarkOffset = other->m_MarkOffset;
    m_LastOffset = other->m_LastOffset;
    m_RecordLimit = other->m_RecordLimit;
    return S_OK;
}

HRESULT CZbtsStream::Write(HANDLE file) const {
    const DWORD size = m_Buffer != nullptr && m_Used != 0 ? WalkRecords(GetRecordCount()) : 0;
    BYTE header[16];
    std::memcpy(header, kMagic, 4);
    le::Store32(header + 4, size);
    le::Store32(header + 8, m_MarkCount);
    le::Store32(header + 12, m_MarkLength);
    WORD crc = GetCrc16Init();
    bool ok = WriteFileCrc(file, header, sizeof(header), &crc) && WriteCrcTo(file, crc);
    if (ok && size != 0) {
        crc = GetCrc16Init();
        ok = WriteFileCrc(file, m_Buffer, size, &crc) && WriteCrcTo(file, crc);
    }
    if (!ok) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CZbtsStream::Read(HANDLE file) {
    WORD crc = GetCrc16Init();
    BYTE header[18];
    if (!ReadFileCrc(file, header, 4, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (std::memcmp(header, kMagic, 4) != 0) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    if (!ReadFileCrc(file, header + 4, 14, &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0) {
        LOG_ERROR();
        return HR_RECORD_CHECK;
    }
    const DWORD size = le::Load32(header + 4);
    const DWORD markCount = le::Load32(header + 8);
    const DWORD markLength = le::Load32(header + 12);
    if (size != 0) {
        // The stored size is checked against the file before anything is reserved.
        LARGE_INTEGER fileSize{};
        LARGE_INTEGER position{};
        HRESULT hr = GetFileSizeOfHandle(file, &fileSize);
        if (SUCCEEDED(hr)) {
            hr = GetFilePosition(file, &position);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (size < 4 || fileSize.QuadPart < position.QuadPart ||
            UINT64(size) + 2 > UINT64(fileSize.QuadPart - position.QuadPart)) {
            LOG_ERROR();
            return HR_RECORD_CHECK;
        }
        hr = Reserve(size);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // From here the buffer holds the file's bytes: a failure leaves an empty stream.
    auto fail = [this](const SSrcLocation* at, HRESULT hr) {
        Clear();
        return LogPrintfHr(hr, at, LogLevelError, u"error");
    };
    DWORD count = 0;
    if (size != 0) {
        crc = GetCrc16Init();
        BYTE stored[2];
        if (!ReadFileCrc(file, m_Buffer, size, &crc) || !ReadFileCrc(file, stored, 2, &crc)) {
            return fail(SRCLOC, FileFailure());
        }
        if (crc != 0) {
            return fail(SRCLOC, HR_RECORD_CHECK);
        }
        // Every record lies inside the block and the last one ends it.
        count = GetRecordCount();
        DWORD offset = 4;
        DWORD last = 4;
        for (DWORD i = 0; i < count; ++i) {
            if (size - offset < 4 || size - offset - 4 < le::Load32(m_Buffer + offset)) {
                return fail(SRCLOC, HR_RECORD_CHECK);
            }
            last = offset;
            offset += 4 + le::Load32(m_Buffer + offset);
        }
        if (offset != size) {
            return fail(SRCLOC, HR_RECORD_CHECK);
        }
        m_Used = size;
        m_LastOffset = last;
    }
    if ((markLength != 0 && markCount == 0) || markCount > count ||
        (size == 0 && (markCount != 0 || markLength != 0))) {
        return fail(SRCLOC, HR_RECORD_CHECK);
    }
    DWORD markOffset = 4;
    if (markCount != 0) {
        markOffset = WalkRecords(markCount - 1);
        if (le::Load32(m_Buffer + markOffset) < markLength) {
            return fail(SRCLOC, HR_RECORD_CHECK);
        }
    }
    if (m_Buffer == nullptr) {
        // Nothing stored and nothing held.
        return S_OK;
    }
    m_MarkCount = markCount;
    m_MarkLength = markLength;
    m_MarkOffset = markOffset;
    return Rollback();
}

INT32 ZbtsCountChars(const char* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return 0;
    }
    const BYTE* p = reinterpret_cast<const BYTE*>(text);
    INT32 count = 0;
    DWORD i = 0;
    while (i < length) {
        const BYTE b = p[i];
        DWORD width = 1;
        INT32 shown = 1;
        if (b < 0x20) {
            shown = 0;
            if (b == 0x01) {
                width = 3;
                shown = 1;
            } else if (b == 0x02) {
                width = 4;
                shown = 1;
            } else if (b == 0x03) {
                width = 2;
                if (i + 1 < length && p[i + 1] >= 3) {
                    LOG_ERROR();
                }
            }
        } else if (mirabu::IsCp932LeadByte(b)) {
            width = 2;
        }
        if (length - i < width) {
            return -1;
        }
        count += shown;
        i += width;
    }
    return count;
}

INT32 ZbtsRecordCharCount(const BYTE* record) {
    if (record == nullptr) {
        return 0;
    }
    return ZbtsCountChars(reinterpret_cast<const char*>(record + 4), le::Load32(record));
}

CZuiString::~CZuiString() {
    Clear();
}

HRESULT CZuiString::Clear() {
    delete[] m_Buffer;
    m_Buffer = nullptr;
    m_Length = 0;
    return S_OK;
}

bool CZuiString::Assign(const char* bytes, INT32 length) {
    if (bytes == nullptr || length < 0 || length > kZuiStringMaxLength) {
        LOG_ERROR();
        return false;
    }
    char* buffer = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (buffer == nullptr) {
        LOG_ERROR();
        return false;
    }
    // Copied before the old bytes go, so a piece of the string itself can be assigned.
    std::memcpy(buffer, bytes, static_cast<size_t>(length));
    buffer[length] = '\0';
    delete[] m_Buffer;
    m_Buffer = buffer;
    m_Length = static_cast<DWORD>(length);
    return true;
}

bool CZuiString::Assign(const char* text) {
    if (text == nullptr) {
        LOG_ERROR();
        return false;
    }
    // Measured only as far as the limit: a longer text is refused anyway.
    const size_t length = strnlen(text, static_cast<size_t>(kZuiStringMaxLength) + 1);
    return Assign(text, static_cast<INT32>(length));
}

bool CZuiString::Assign(const CZuiString* other) {
    if (other == nullptr || other == this) {
        LOG_ERROR();
        return false;
    }
    return Assign(other->GetText(), static_cast<INT32>(other->m_Length));
}

void ZbtsMakeRecord(BYTE* destination, DWORD destinationSize, const char* bytes, INT32 length) {
    if (destination == nullptr || bytes == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    const size_t size = length < 0 ? std::strlen(bytes) : static_cast<size_t>(length);
    if (size + 4 > destinationSize) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    le::Store32(destination, static_cast<DWORD>(size));
    std::memcpy(destination + 4, bytes, size);
}
