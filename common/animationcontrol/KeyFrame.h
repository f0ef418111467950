// Timed motions: key-frame sequences and their player, the cosine blink of cursors and focus
// glows, and the two-duration blink timer of the flow screens.
#pragma once

#include "platform/base/WinTypes.h"

class CKeyFrameSequence;

// A frame as the caller hands it over: time (a length or an absolute time), attribute, value.
struct SKeyFrameInput {
    INT64 time;
    DWORD attribute;
    const void* value;
};

struct SKeyFrame {
    DWORD index;
    CKeyFrameSequence* sequence;
    INT64 length;   // from the previous frame to this one
    INT64 position; // from the start of the sequence
    DWORD attribute;
    const void* value;
};

// Flags of a sequence.
constexpr DWORD KEYFRAME_REPEAT_MASK = 0x3;
constexpr DWORD KEYFRAME_HOLD = 0;
constexpr DWORD KEYFRAME_RESTART = 1;
constexpr DWORD KEYFRAME_LOOP = 2;
constexpr DWORD KEYFRAME_ABSOLUTE_TIMES = 0x10;
constexpr DWORD KEYFRAME_FRAME1_ZERO_OK = 0x100;
constexpr DWORD KEYFRAME_FRAME0_ZERO_OK = 0x200;
constexpr DWORD KEYFRAME_LENGTHS_AFTER = 0x400;
constexpr INT64 kKeyFrameLengthMax = 0x7FFFFF;

class CKeyFrameSequence {
public:
    CKeyFrameSequence() = default;
    virtual ~CKeyFrameSequence();
    CKeyFrameSequence(const CKeyFrameSequence&) = delete;
    CKeyFrameSequence& operator=(const CKeyFrameSequence&) = delete;

    // The values stay the caller's; only the pointers are kept.
    bool Set(DWORD count, const SKeyFrameInput* frames, DWORD flags);
    void Clear();

    DWORD GetFlags() const { return m_Flags; }
    DWORD GetCount() const { return m_Count; }
    INT64 GetTotal() const { return m_Total; }
    const SKeyFrame* GetFrame(DWORD i) const { return &m_Frames[i]; }

private:
    DWORD m_Flags = 0;
    SKeyFrame* m_Frames = nullptr;
    DWORD m_Count = 0;
    INT64 m_Total = 0;
};

// Turns the frames around the current point (previous, current, next, after next) and the
// point's place in the current segment (16.16 of the next frame's length) into a value.
using KeyFrameValueCallback = bool (*)(void* out, const SKeyFrame frames[4], DWORD positionLow,
                                       DWORD positionHigh, DWORD valueSize);

// The default: the current frame's value before half of the segment, the next one's from then on.
bool KeyFrameStepValue(void* out, const SKeyFrame frames[4], DWORD positionLow, DWORD positionHigh,
                       DWORD valueSize);

constexpr DWORD KEYFRAMESEQ_PLAYING = 0x1;
constexpr DWORD KEYFRAMESEQ_ENDED = 0x2;

class CKeyFrameSequencer {
public:
    CKeyFrameSequencer() = default;
    virtual ~CKeyFrameSequencer();
    CKeyFrameSequencer(const CKeyFrameSequencer&) = delete;
    CKeyFrameSequencer& operator=(const CKeyFrameSequencer&) = delete;

    bool Init(DWORD slots, DWORD valueSize);
    void Clear();
    bool SetSequence(DWORD slot, CKeyFrameSequence* sequence);
    void SetValueCallback(KeyFrameValueCallback callback);
    // A slot above 0x0FFFFFFF restarts the sequence being played.
    bool Start(DWORD slot);
    bool StartAt(DWORD slot, INT64 time);
    bool Advance(INT64 elapsed);
    bool GetFrames(SKeyFrame* frames, INT64* position) const;
    bool GetValue(void* out, SKeyFrame* frames, INT64* position) const;
    bool HasRepeatingSequence() const;

    DWORD GetState() const { return m_State; }
    bool IsPlaying() const { return (m_State & KEYFRAMESEQ_PLAYING) != 0; }
    bool HasEnded() const { return (m_State & KEYFRAMESEQ_ENDED) != 0; }
    INT64 GetTotalTime() const { return m_TotalTime; }
    INT64 GetCurrentTime() const { return m_CurrentTime; }
    DWORD GetLoopCount() const { return m_LoopCount; }

private:
    struct SRingFrame {
        SKeyFrame frame;
        BYTE* buffer;
    };
    void FillRing(DWORD ring, const CKeyFrameSequence* sequence, DWORD index);
    void FillFromStart(const CKeyFrameSequence* sequence);
    SRingFrame& Ring(DWORD offset) { return m_Ring[(m_RingPos + offset) & 3]; }
    const SRingFrame& Ring(DWORD offset) const { return m_Ring[(m_RingPos + offset) & 3]; }

    DWORD m_State = 0;
    CKeyFrameSequence** m_Slots = nullptr;
    DWORD m_SlotCount = 0;
    INT64 m_TotalTime = 0;
    INT64 m_CurrentTime = 0;
    INT64 m_SegmentTime = 0;
    DWORD m_LoopCount = 0;
    SRingFrame m_Ring[4]{};
    BYTE m_RingPos = 0;
    DWORD m_ValueSize = 0;
    KeyFrameValueCallback m_Callback = KeyFrameStepValue;
};

// An alpha that swells from 0 to 255 and back once a period, along a cosine.
class CCircularBlinkMotion {
public:
    static constexpr DWORD kDefaultPeriodMs = 1000;
    static constexpr DWORD kPeriodMaxMs = 30000;

    CCircularBlinkMotion() = default;
    explicit CCircularBlinkMotion(DWORD periodMs) { SetPeriod(periodMs); }
    virtual ~CCircularBlinkMotion() = default;

    // Advances the blink; the alpha of the new point.
    INT16 Update(DWORD elapsedMs);
    // Restarts at that fraction of the period (0.5: full alpha).
    INT16 SetPhase(float fraction);
    void Reset();
    void SetPeriod(DWORD periodMs);

    BYTE GetAlpha() const { return static_cast<BYTE>(m_Alpha); }
    DWORD GetPeriod() const { return m_Period; }
    DWORD GetTime() const { return m_Time; }
    DWORD GetCycles() const { return m_Cycles; }

private:
    DWORD m_Time = 0;
    DWORD m_Alpha = 0;
    DWORD m_Period = kDefaultPeriodMs;
    DWORD m_Cycles = 0;
};

// The focus glow of menus and dialogs.
class CCursorBlinkMotion : public CCircularBlinkMotion {
public:
    static constexpr DWORD kPeriodMs = 800;
    CCursorBlinkMotion() : CCircularBlinkMotion(kPeriodMs) {}
};

// Phases of second, first, second, ... second duration (2 x count - 1 of them).
struct SBlinkTimer {
    DWORD first;
    DWORD second;
    DWORD remaining;
    INT32 timer;
};

constexpr DWORD BLINKTIMER_DONE = 0x1;
constexpr DWORD BLINKTIMER_PHASE_CHANGED = 0x2;
constexpr DWORD BLINKTIMER_SECOND_PHASE = 0x4;

bool BlinkTimerSet(SBlinkTimer* timer, DWORD first, DWORD second, DWORD count);
DWORD BlinkTimerStep(SBlinkTimer* timer, DWORD elapsedMs);
