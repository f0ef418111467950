// The face-window commands kept with a stored text, written as the "FAMs" block inside its
// record. Until the face window keeps commands this holds none: it writes the empty block and
// reads one back.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvFaceWindow {

// Tag, count and header CRC, then the records and their CRC.
constexpr DWORD kFaceSaveHeaderSize = 10;

class CFaceSaveData {
public:
    CFaceSaveData() = default;
    virtual ~CFaceSaveData() = default;
    CFaceSaveData(const CFaceSaveData&) = delete;
    CFaceSaveData& operator=(const CFaceSaveData&) = delete;

    void Clear() {}
    HRESULT CopyFrom(const CFaceSaveData* other);
    HRESULT Save(HANDLE file) const;
    // A wrong tag, a CRC that does not check or commands this list cannot hold: 0x8007049C.
    HRESULT Load(HANDLE file);
};

} // namespace AdvFaceWindow
