// The face-window commands given since the last text, kept with the stored text and written as
// the "FAMs" block inside its record; after a load they are replayed one by one.
#pragma once

#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvFaceWindow {

// Tag, count and header CRC, then the records and their CRC.
constexpr DWORD kFaceSaveHeaderSize = 10;
constexpr DWORD kFaceCommandSize = 24;

// Kind 0 sets a face (a: source kind, b: picture id); 1..7 queue a motion of that type (a: the
// duration, or the awaited type for 2; b, c, d its values, floats as their bits).
struct SFaceCommand {
    DWORD kind = 0;
    DWORD slot = 0;
    DWORD a = 0;
    DWORD b = 0;
    DWORD c = 0;
    DWORD d = 0;
};

class CFaceSaveData {
public:
    CFaceSaveData() = default;
    virtual ~CFaceSaveData() = default;
    CFaceSaveData(const CFaceSaveData&) = delete;
    CFaceSaveData& operator=(const CFaceSaveData&) = delete;

    HRESULT AddCommand(const SFaceCommand* command);
    void Clear() { m_Commands.clear(); }
    HRESULT CopyFrom(const CFaceSaveData* other);
    HRESULT Save(HANDLE file) const;
    // A wrong tag or a CRC that does not check: 0x8007049C and an empty list.
    HRESULT Load(HANDLE file);

    DWORD GetCount() const { return static_cast<DWORD>(m_Commands.size()); }
    const SFaceCommand* GetCommand(DWORD i) const {
        return i < m_Commands.size() ? &m_Commands[i] : nullptr;
    }

private:
    std::vector<SFaceCommand> m_Commands;
};

} // namespace AdvFaceWindow
