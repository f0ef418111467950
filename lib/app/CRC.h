// CRC-16/XMODEM (polynomial 0x1021, initial 0, MSB first), stored high byte first
// after each record; a reader accepts a record when the running CRC over the
// record and its stored CRC comes back to 0. Plus the size-prefixed data chunk.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class IRWFile;

WORD CalcCrc16(const void* data, DWORD size, WORD* running);
constexpr WORD GetCrc16Init() { return 0; }
bool ReadFileCrc(HANDLE file, void* buffer, DWORD size, WORD* running);
bool WriteFileCrc(HANDLE file, const void* buffer, DWORD size, WORD* running);
bool CopyMemoryCrc(const void* source, void* destination, DWORD size, WORD* running);
HRESULT WriteDataChunkHeader(HANDLE file, DWORD size);
HRESULT ReadDataChunkHeader(HANDLE file, DWORD* size);

class CDataChunk {
public:
    CDataChunk() = default;
    virtual ~CDataChunk() = default;
    CDataChunk(const CDataChunk&) = delete;
    CDataChunk& operator=(const CDataChunk&) = delete;

    HRESULT Begin(IRWFile* file);
    HRESULT BeginOnHandle(HANDLE file);
    HRESULT End();

private:
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    LONGLONG m_HeaderPos = -1;
};
