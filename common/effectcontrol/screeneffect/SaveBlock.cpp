/*
 * Writes and reads small checked records field by field. The first file failure is kept in m_Hr
 * and turns later calls into no-ops, so callers can issue a run of fields and look at the result
 * once, in Finish. Fields must be read in the order and sizes they were written, because both
 * sides run the same bytes through the CRC.
 */
#include "common/effectcontrol/screeneffect/SaveBlock.h"

#include <cstring>

#include "lib/app/CRC.h"

void CSaveBlockWriter::Bytes(const void* data, DWORD size) {
    if (SUCCEEDED(m_Hr)) {
        m_Hr = m_File->WriteCrc(data, size, &m_Crc);
    }
}

void CSaveBlockWriter::U32(DWORD value) {
    const BYTE bytes[4] = {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                           static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
    Bytes(bytes, 4);
}

HRESULT CSaveBlockWriter::Finish(const SSrcLocation* at) {
    if (SUCCEEDED(m_Hr)) {
        const BYTE crc[2] = {crc16::StoredHigh(m_Crc), crc16::StoredLow(m_Crc)};
        // Plain Write keeps the CRC bytes out of their own sum.
        m_Hr = m_File->Write(crc, 2);
    }
    if (FAILED(m_Hr)) {
        LogHResultError(at, m_Hr);
    }
    return m_Hr;
}

HRESULT CSaveBlockReader::Tag(const SSrcLocation* at, const char (&tag)[4]) {
    char read[4] = {};
    Bytes(read, 4);
    if (FAILED(m_Hr)) {
        LogHResultError(at, m_Hr);
        return m_Hr;
    }
    if (std::memcmp(read, tag, 4) != 0) {
        // m_Hr stays a success here, so the caller has to stop on the returned code itself.
        LogPrintf(at, LogLevelError, u"error");
        return HR_RECORD_CHECK;
    }
    return S_OK;
}

void CSaveBlockReader::Bytes(void* data, DWORD size) {
    if (SUCCEEDED(m_Hr)) {
        m_Hr = m_File->ReadCrc(data, size, &m_Crc);
    }
}

void CSaveBlockReader::U32(DWORD* value) {
    // Zeroed first, so a read skipped after an earlier failure yields 0.
    BYTE bytes[4] = {};
    Bytes(bytes, 4);
    *value = static_cast<DWORD>(bytes[0]) | (static_cast<DWORD>(bytes[1]) << 8) |
             (static_cast<DWORD>(bytes[2]) << 16) | (static_cast<DWORD>(bytes[3]) << 24);
}

void CSaveBlockReader::I32(INT32* value) {
    DWORD raw = 0;
    U32(&raw);
    *value = static_cast<INT32>(raw);
}

HRESULT CSaveBlockReader::Finish(const SSrcLocation* at) {
    BYTE crc[2] = {};
    Bytes(crc, 2);
    if (FAILED(m_Hr)) {
        LogHResultError(at, m_Hr);
        return m_Hr;
    }
    // The stored CRC run through the CRC leaves 0.
    if (m_Crc != 0) {
        LogPrintf(at, LogLevelError, u"error");
        return HR_RECORD_CHECK;
    }
    return S_OK;
}
