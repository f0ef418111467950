// The fixed save records of the screen effects: a tag and fixed little-endian fields through a
// running CRC-16 from 0, then the CRC high byte first. No size and no version.
#pragma once

#include "lib/app/File.h"
#include "lib/app/Logger.h"

class CSaveBlockWriter {
public:
    explicit CSaveBlockWriter(IRWFile* file) : m_File(file) {}
    void Bytes(const void* data, DWORD size);
    void U32(DWORD value);
    // The CRC bytes, then the first failure (logged at `at`) or S_OK.
    HRESULT Finish(const SSrcLocation* at);

private:
    IRWFile* m_File;
    WORD m_Crc = 0;
    HRESULT m_Hr = S_OK;
};

class CSaveBlockReader {
public:
    explicit CSaveBlockReader(IRFile* file) : m_File(file) {}
    // 0x8007049C (logged) for another tag.
    HRESULT Tag(const SSrcLocation* at, const char (&tag)[4]);
    void Bytes(void* data, DWORD size);
    void U32(DWORD* value);
    void I32(INT32* value);
    // Reads the stored CRC: the first read failure, 0x8007049C for a damaged block, or S_OK.
    HRESULT Finish(const SSrcLocation* at);

private:
    IRFile* m_File;
    WORD m_Crc = 0;
    HRESULT m_Hr = S_OK;
};
