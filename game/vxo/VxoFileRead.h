// VXO files: the motions a player reads, and the reader that builds them (substitution of
// texture names, layer renumbering, sub-motion references and the derived counters).
#pragma once

#include <cstddef>

#include "game/vxo/VxoFormat.h"
#include "platform/base/WinTypes.h"

struct VxoCommandRecord {
    INT32 layer = -1;
    float t0 = 0.0f;
    DWORD id = 0;
    float t1 = 0.0f;
    union {
        DWORD p[VxoFormat::kPayloadWords];
        WCHAR text[VxoFormat::kPayloadWords * 2];
    };

    VxoCommandRecord() : p{} {}
    float F(int word) const;
    void SetF(int word, float value);
    INT32 I(int word) const { return static_cast<INT32>(p[word]); }
    // The sub-motion name of an object command.
    const WCHAR* ObjectName() const { return text + VxoFormat::kObjectNameWord * 2; }
};

struct VxoMotion {
    WCHAR name[64] = {};
    DWORD w[VxoFormat::kMotionWords] = {};
    DWORD commandCount = 0; // as the record says
    DWORD commandsRead = 0; // only these may run
    VxoCommandRecord* commands = nullptr;

    float Length() const;
    INT32 CanvasWidth() const { return static_cast<INT32>(w[6]); }
    INT32 CanvasHeight() const { return static_cast<INT32>(w[7]); }
};

struct VxoMotionSet {
    VxoMotion* selected = nullptr;
    VxoMotion* motions = nullptr;
    DWORD motionCount = 0;
    WCHAR listA[256] = {};
    WCHAR listB[256] = {};
    DWORD markCountA = 0;
    DWORD markCountB = 0;
    bool pose = false;
    DWORD stateObjects = 0;

    VxoMotionSet() = default;
    ~VxoMotionSet() { Free(); }
    VxoMotionSet(const VxoMotionSet&) = delete;
    VxoMotionSet& operator=(const VxoMotionSet&) = delete;

    void Free();
};

// Reader codes.
enum : int {
    VXO_OK = 0,
    VXO_ERR_READ = -2,
    VXO_ERR_MAGIC = -3,
    VXO_ERR_MEMORY = -4,
    VXO_ERR_SHORT = -5,
    VXO_ERR_EOF = -6,
    VXO_ERR_BUFFER = -7,
    VXO_ERR_NO_SET = -8,
    VXO_ERR_NO_MOTION = -10,
};

class VxoFileReader {
public:
    // A loose file at the path, else the entry of the path's file name in the archive.
    int Open(const WCHAR* path, const WCHAR* motionName, VxoMotionSet* set, const WCHAR* archive);
    // The whole file already in memory.
    int ReadMotions(const BYTE* data, size_t size, VxoMotionSet* set, const WCHAR* motionName);

    int GetVersion() const { return m_version; }

private:
    int ReadBytes(void* out, size_t bytes);
    int ReadWords(VxoCommandRecord* record, const VxoFormat::SRun* runs, int count);
    int ReadString(WCHAR* out, DWORD outChars, DWORD bytes);
    int ReadCommand(VxoMotionSet* set, VxoCommandRecord* record);

    const BYTE* m_data = nullptr;
    size_t m_size = 0;
    size_t m_pos = 0;
    int m_version = 0;
};

// Replaces texture-name parts of `name` (260 units) by the set's two lists.
void VxoSubstituteName(WCHAR* name, const WCHAR* listA, const WCHAR* listB);
