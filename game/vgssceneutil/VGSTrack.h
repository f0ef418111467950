// Key-frame animation of the scene: the value tween the commands move values with, the key
// track runner and the two command tables (objects, and the face groups' texture layers).
#pragma once

#include "game/vgssceneutil/VgsFormat.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One stored key: command id, duration in seconds, eight parameters (integer or float by
// command).
struct SVGSKey {
    DWORD command;
    float duration;
    DWORD params[vgs::kKeyParams];

    DWORD DurationMs() const;
    float ParamFloat(DWORD i) const;
};

class CVGSTween {
public:
    enum : int { ModeLinear = 0, ModeAccelerate = 1, ModeDecelerate = -1 };

    void Init(INT32 durationMs, float start, float end, int mode);
    // 1 while running, 0 once finished.
    int Advance(INT32 ms);

    // A key's easing parameter: 1 accelerates, 2 decelerates, anything else is linear.
    static int ModeFromEasing(DWORD easing);

    INT32 duration = 0;
    INT32 elapsed = 0;
    float speed = 0;
    float acceleration = 0;
    float current = 0;
    float previous = 0;
    float start = 0;
    float end = 0;
    float offset = 0;
};

class CVGSKeyTrack;

// Answers 0 while the key runs, 1 when nothing runs, 3 when the key ended with the carried
// time set.
using VGSKeyHandler = int (*)(CVGSKeyTrack* track, DWORD ms);

struct SVGSCommand {
    const WCHAR* name;
    VGSKeyHandler start;
};

struct SVGSCommandTable {
    const SVGSCommand* rows;
    DWORD count;
};

// The object commands and the face-group commands.
const SVGSCommandTable& GetVGSObjectCommands();
const SVGSCommandTable& GetVGSGroupCommands();
// The command id of a name in a table; false when the table has none.
bool FindVGSCommand(const SVGSCommandTable& table, const WCHAR* name, DWORD* id);

// What a running key keeps between frames.
struct SVGSTrackWork {
    CVGSTween time;
    CVGSTween step;
    CVGSTween value[3];
    CVGSTween cell;
    INT32 countdown = 0;
};

class CVGSKeyTrack {
public:
    enum : int { RunBusy = 0, RunIdle = 1, RunEnded = 3 };

    void SetKeys(const SVGSKey* keys, DWORD count) {
        m_keys = keys;
        m_count = count;
    }
    void SetOwner(void* owner) { m_owner = owner; }

    void Start(void* context, const SVGSCommandTable* table);
    int Run(DWORD ms);
    void Next(void* context, const SVGSCommandTable* table);
    // One frame: a key that ends hands the rest of the time to the keys after it. A pass over
    // keys that all take no time ends the frame.
    void RunFrame(DWORD ms, void* context, const SVGSCommandTable* table);

    const SVGSKey* GetKeys() const { return m_keys; }
    DWORD GetCount() const { return m_count; }
    DWORD GetIndex() const { return m_index; }
    const SVGSKey& CurrentKey() const { return m_keys[m_index]; }
    void* GetContext() const { return m_context; }
    void* GetOwner() const { return m_owner; }
    SVGSTrackWork& Work() { return m_work; }
    void SetHandler(VGSKeyHandler handler) { m_handler = handler; }
    void SetCarried(DWORD ms) { m_carried = ms; }
    DWORD GetCarried() const { return m_carried; }

private:
    void Install(void* context, const SVGSCommandTable* table);

    const SVGSKey* m_keys = nullptr;
    DWORD m_count = 0;
    DWORD m_index = 0;
    DWORD m_carried = 0;
    VGSKeyHandler m_handler = nullptr;
    void* m_context = nullptr;
    void* m_owner = nullptr;
    SVGSTrackWork m_work;
};

// Reads a stored key list: a count bounded by the bytes left in the scene, then the keys.
class CVGSIO;
HRESULT ReadVGSKeyList(CVGSIO* element, HANDLE file,
                       HRESULT (CVGSIO::*readBytes)(HANDLE, void*, DWORD), SVGSKey** keys,
                       DWORD* count);
