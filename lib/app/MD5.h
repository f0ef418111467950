// MD5 digests (RFC 1321) of files and data blocks.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CMD5 {
public:
    CMD5() = default;
    virtual ~CMD5() = default;

    void Init();
    // False, feeding nothing, for null data or when the total would pass 4 GiB - 1 bytes.
    bool Update(const void* data, DWORD size);
    // The digest of everything fed so far; the object is left unchanged.
    bool Final(BYTE digest[16]) const;

private:
    void Transform(const BYTE block[64]);

    DWORD m_State[4] = {};
    BYTE m_Buffer[64] = {};
    DWORD m_Buffered = 0;
    DWORD m_Count = 0;
};

// 32 hexadecimal digits (either case) into 16 bytes; other text after them is not read.
HRESULT Md5FromHexString(BYTE digest[16], const WCHAR* text);
