// Little-endian 32-bit numbers and 16-bit counts in the save records that run through a
// CLsBinary2 writer or reader for their CRC.
#pragma once

#include "lib/app/ByteOrder.h"
#include "lib/app/LsBinary2.h"

inline HRESULT WriteRecordU32(CLsBinary2* writer, HANDLE file, INT32 value) {
    BYTE bytes[4];
    le::Store32(bytes, static_cast<DWORD>(value));
    return writer->WriteBytes(file, bytes, 4);
}

inline HRESULT ReadRecordU32(CLsBinary2* reader, HANDLE file, INT32* value) {
    BYTE bytes[4];
    const HRESULT hr = reader->ReadBytesFromFile(file, bytes, 4);
    if (SUCCEEDED(hr)) {
        *value = static_cast<INT32>(le::Load32(bytes));
    }
    return hr;
}

inline HRESULT WriteRecordU16(CLsBinary2* writer, HANDLE file, INT16 value) {
    BYTE bytes[2];
    le::Store16(bytes, static_cast<WORD>(value));
    return writer->WriteBytes(file, bytes, 2);
}

inline HRESULT ReadRecordU16(CLsBinary2* reader, HANDLE file, INT16* value) {
    BYTE bytes[2];
    const HRESULT hr = reader->ReadBytesFromFile(file, bytes, 2);
    if (SUCCEEDED(hr)) {
        *value = static_cast<INT16>(le::Load16(bytes));
    }
    return hr;
}
