/*
 * Checks lists of timed frames and stores them as lengths and positions, plays them through a
 * four-frame window, and runs two small blink clocks. A sequence is filled by Set, put into a slot
 * of the sequencer and started. Advance then moves the window along as time passes, while
 * GetFrames and GetValue read it without changing it. The window holds frame copies that still
 * point to their sequence, and Advance refills from there, so a sequence has to outlive its
 * playback. The blink motion and the blink timer are independent of this and keep their own time.
 */
#include "common/animationcontrol/KeyFrame.h"

#include <cmath>
#include <cstring>
#include <new>

#include "lib/app/DataFileUtil.h"
#include "lib/app/Logger.h"

namespace {

// Bounds frame counts and slot counts alike. Since Init refuses more slots than this, a number
// above it can never be a real slot, which leaves it free for Start to use as "restart".
constexpr DWORD kCountLimit = 0x0FFFFFFF;

// A length must be above 0 (unless allowed) and not above the limit.
bool CheckLength(INT64 length, DWORD index, bool zeroAllowed) {
    if (!zeroAllowed && length <= 0) {
        LogPrintf(SRCLOC, LogLevelError, u"フレーム %u の長さが 0 以下です。", index);
        return false;
    }
    if (length > kKeyFrameLengthMax) {
        LogPrintf(SRCLOC, LogLevelError, u"フレーム %u の長さが上限を超えています。", index);
        return false;
    }
    return true;
}

} // namespace

// ---- CKeyFrameSequence

CKeyFrameSequence::~CKeyFrameSequence() {
    Clear();
}

void CKeyFrameSequence::Clear() {
    delete[] m_Frames;
    m_Frames = nullptr;
    m_Count = 0;
    m_Total = 0;
    m_Flags = 0;
}

// All checks run before Clear, so rejected input leaves the previous frames in place, whereas a
// failed allocation leaves the sequence empty.
bool CKeyFrameSequence::Set(DWORD count, const SKeyFrameInput* frames, DWORD flags) {
    if (count == 0 || frames == nullptr || count > kCountLimit) {
        return false;
    }
    if (!CheckLength(frames[0].time, 0, (flags & KEYFRAME_FRAME0_ZERO_OK) != 0)) {
        return false;
    }
    if (count >= 2 && !CheckLength(frames[1].time, 1, (flags & KEYFRAME_FRAME1_ZERO_OK) != 0)) {
        return false;
    }
    for (DWORD i = 2; i < count; ++i) {
        if ((flags & KEYFRAME_ABSOLUTE_TIMES) == 0) {
            if (!CheckLength(frames[i].time, i, false)) {
                return false;
            }
            continue;
        }
        // Absolute times must rise strictly, and it is the gap between neighbours, not the time
        // itself, that has to stay within the length limit.
        const INT64 step = frames[i].time - frames[i - 1].time;
        if (step <= 0) {
            LogPrintf(SRCLOC, LogLevelError, u"フレーム %u の長さが前のフレーム以下です。", i);
            return false;
        }
        if (!CheckLength(step, i, false)) {
            return false;
        }
    }
    Clear();
    m_Frames = new (std::nothrow) SKeyFrame[count];
    if (m_Frames == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"必要なメモリを確保できませんでした。");
        return false;
    }
    m_Count = count;
    m_Frames[0] = {0, this, frames[0].time, 0, frames[0].attribute, frames[0].value};
    // The same times 10, 20, 30 give different frames in each mode. By default the lengths are 20
    // and 30 and the positions 20 and 50. As absolute times the positions are 20 and 30 and the
    // lengths 20 and 10. With KEYFRAME_LENGTHS_AFTER each time belongs to the gap that follows its
    // frame, so the lengths are 10 and 20 and the positions 10 and 30.
    for (DWORD i = 1; i < count; ++i) {
        SKeyFrame& f = m_Frames[i];
        const SKeyFrame& before = m_Frames[i - 1];
        f.index = i;
        f.sequence = this;
        if ((flags & KEYFRAME_ABSOLUTE_TIMES) != 0) {
            f.position = frames[i].time;
            f.length = frames[i].time - before.position;
        } else if ((flags & KEYFRAME_LENGTHS_AFTER) != 0) {
            f.length = frames[i - 1].time;
            f.position = before.position + frames[i - 1].time;
        } else {
            f.length = frames[i].time;
            f.position = before.position + frames[i].time;
        }
        f.attribute = frames[i].attribute;
        f.value = frames[i].value;
    }
    m_Total = m_Frames[count - 1].position;
    // Clear has zeroed the flags, so nothing of an earlier Set survives here.
    // KEYFRAME_ABSOLUTE_TIMES is dropped because the positions are already worked out.
    m_Flags |= flags & (KEYFRAME_REPEAT_MASK | KEYFRAME_FRAME1_ZERO_OK | KEYFRAME_LENGTHS_AFTER);
    return true;
}

// ---- CKeyFrameSequencer

bool KeyFrameStepValue(void* out, const SKeyFrame frames[4], DWORD positionLow, DWORD positionHigh,
                       DWORD valueSize) {
    // 0x8000 is one half in 16.16: 50 of 100 time units gives 32768 and picks the next frame, 49
    // gives 32112 and stays with the current one.
    const SKeyFrame& from = (positionHigh != 0 || positionLow >= 0x8000) ? frames[2] : frames[1];
    if (valueSize != 0 && out != nullptr && from.value != nullptr) {
        std::memcpy(out, from.value, valueSize);
    }
    return true;
}

CKeyFrameSequencer::~CKeyFrameSequencer() {
    Clear();
}

// Frees the slot table and the value buffers but not the sequences, which belong to the caller.
// The value callback is kept.
void CKeyFrameSequencer::Clear() {
    for (SRingFrame& ring : m_Ring) {
        delete[] ring.buffer;
        ring = {};
    }
    delete[] m_Slots;
    m_Slots = nullptr;
    m_SlotCount = 0;
    m_ValueSize = 0;
    m_State = 0;
}

bool CKeyFrameSequencer::Init(DWORD slots, DWORD valueSize) {
    if (slots == 0 || slots > kCountLimit) {
        return false;
    }
    Clear();
    m_Slots = new (std::nothrow) CKeyFrameSequence*[slots]();
    if (m_Slots == nullptr) {
        return false;
    }
    m_SlotCount = slots;
    if (valueSize != 0) {
        for (SRingFrame& ring : m_Ring) {
            ring.buffer = new (std::nothrow) BYTE[valueSize]();
            if (ring.buffer == nullptr) {
                // Clear also frees the buffers that earlier rounds of this loop obtained.
                Clear();
                return false;
            }
        }
    }
    m_ValueSize = valueSize;
    m_TotalTime = 0;
    m_CurrentTime = 0;
    m_SegmentTime = 0;
    m_LoopCount = 0;
    m_RingPos = 0;
    return true;
}

// Null empties the slot. An empty sequence is refused because filling the window needs at least a
// frame 0.
bool CKeyFrameSequencer::SetSequence(DWORD slot, CKeyFrameSequence* sequence) {
    if (slot >= m_SlotCount) {
        return false;
    }
    if (sequence != nullptr &&
        (sequence->GetCount() == 0 ||
         (sequence->GetFlags() &
          (KEYFRAME_FRAME1_ZERO_OK | KEYFRAME_FRAME0_ZERO_OK | KEYFRAME_LENGTHS_AFTER)) != 0)) {
        return false;
    }
    // Replacing the sequence that is being played stops playback, as the window still holds the
    // old one's frames. The null test keeps an empty slot from matching a window that was never
    // filled.
    if (m_Slots[slot] != nullptr && m_Slots[slot] == Ring(2).frame.sequence) {
        m_State &= ~KEYFRAMESEQ_PLAYING;
    }
    m_Slots[slot] = sequence;
    return true;
}

void CKeyFrameSequencer::SetValueCallback(KeyFrameValueCallback callback) {
    m_Callback = callback != nullptr ? callback : KeyFrameStepValue;
}

// The mask lets callers pass positions past either end, such as c + 2 or c - 1. With a value size
// set, the value is copied into the entry's own buffer and the frame is pointed there, so readers
// don't depend on the caller's memory; a null value leaves the buffer's bytes as they were.
void CKeyFrameSequencer::FillRing(DWORD ring, const CKeyFrameSequence* sequence, DWORD index) {
    SRingFrame& target = m_Ring[ring & 3];
    target.frame = *sequence->GetFrame(index);
    if (m_ValueSize != 0 && target.buffer != nullptr) {
        if (target.frame.value != nullptr) {
            std::memcpy(target.buffer, target.frame.value, m_ValueSize);
        }
        target.frame.value = target.buffer;
    }
}

// Frame 0 fills both the previous and the current place, since nothing precedes it. The two places
// after it wrap round for a loop and repeat the last frame otherwise: with two frames the window
// is 0, 0, 1, 0 or 0, 0, 1, 1.
void CKeyFrameSequencer::FillFromStart(const CKeyFrameSequence* sequence) {
    const DWORD count = sequence->GetCount();
    const bool loop = (sequence->GetFlags() & KEYFRAME_REPEAT_MASK) == KEYFRAME_LOOP;
    FillRing(0, sequence, 0);
    for (DWORD i = 0; i < 3; ++i) {
        FillRing(i + 1, sequence, loop ? i % count : (i < count ? i : count - 1));
    }
    m_RingPos = 1;
}

bool CKeyFrameSequencer::Start(DWORD slot) {
    const CKeyFrameSequence* sequence = nullptr;
    if (slot > kCountLimit) {
        sequence = Ring(0).frame.sequence;
    } else if (slot < m_SlotCount) {
        sequence = m_Slots[slot];
    }
    if (sequence == nullptr || sequence->GetCount() == 0) {
        return false;
    }
    FillFromStart(sequence);
    m_TotalTime = 0;
    m_CurrentTime = 0;
    m_SegmentTime = 0;
    m_LoopCount = 0;
    m_State = KEYFRAMESEQ_PLAYING;
    return true;
}

bool CKeyFrameSequencer::StartAt(DWORD slot, INT64 time) {
    return Start(slot) && Advance(time);
}

// The time to the next frame is that frame's length. With lengths 20 and 30 after frame 0,
// advancing 25 uses up 20, makes frame 1 current and leaves 5 in the segment, so the current time
// is 20 + 5.
bool CKeyFrameSequencer::Advance(INT64 elapsed) {
    if (!IsPlaying()) {
        return false;
    }
    if (elapsed <= 0) {
        return true;
    }
    m_TotalTime += elapsed;
    m_SegmentTime += elapsed;
    while (m_SegmentTime >= Ring(1).frame.length) {
        const SKeyFrame oldCurrent = Ring(0).frame;
        const SKeyFrame& held = Ring(1).frame;
        // A held end only repeats copies of its last frame: it stays ended, however long the
        // step (a long step must not lose the end it passed).
        if ((m_State & KEYFRAMESEQ_ENDED) != 0 && held.sequence == oldCurrent.sequence &&
            held.index == oldCurrent.index) {
            m_SegmentTime %= held.length;
            break;
        }
        m_SegmentTime -= held.length;
        m_State &= ~KEYFRAMESEQ_ENDED;
        const DWORD c = (m_RingPos + 1) & 3;
        m_RingPos = static_cast<BYTE>(c);
        const SKeyFrame& current = m_Ring[c].frame;
        if (oldCurrent.index > current.index) {
            ++m_LoopCount;
        }
        const SKeyFrame next = m_Ring[(c + 1) & 3].frame;
        const CKeyFrameSequence* sequence = next.sequence;
        const DWORD count = sequence->GetCount();
        // Once the window has shifted by one, this entry holds the frame before the previous one,
        // the only one no longer needed, and takes the new "after next".
        const DWORD refill = c + 2;
        const DWORD mode = sequence->GetFlags() & KEYFRAME_REPEAT_MASK;
        if (mode == KEYFRAME_LOOP) {
            // On arrival at the last frame the next one is a copy of it, and playback jumps
            // straight to frame 0. The index comparison above can't see that jump, so the loop is
            // counted here.
            FillRing(refill, sequence, (next.index + 1) % count);
        } else if (mode == KEYFRAME_RESTART && next.index == current.index &&
                   next.sequence == current.sequence && next.index + 1 >= count) {
            FillFromStart(sequence);
            ++m_LoopCount;
        } else {
            DWORD k = next.index + 1;
            if (k >= count) {
                k = count - 1;
                // Arrived at the last frame: it is held from now on.
                if (oldCurrent.index != current.index && current.index == count - 1) {
                    // Previous and current become the last frame too, and the refill below
                    // completes the set, so all four entries are the same frame while it is held.
                    FillRing(c - 1, sequence, count - 1);
                    m_RingPos = static_cast<BYTE>((c + 1) & 3);
                    m_State |= KEYFRAMESEQ_ENDED;
                }
            }
            FillRing(refill, sequence, k);
        }
    }
    // A single held frame has nowhere to go: it has ended as soon as time runs.
    const CKeyFrameSequence* playing = Ring(0).frame.sequence;
    if (playing != nullptr && playing->GetCount() == 1 &&
        (playing->GetFlags() & KEYFRAME_REPEAT_MASK) == KEYFRAME_HOLD) {
        m_State |= KEYFRAMESEQ_ENDED;
    }
    m_CurrentTime = Ring(0).frame.position + m_SegmentTime;
    return true;
}

bool CKeyFrameSequencer::GetFrames(SKeyFrame* frames, INT64* position) const {
    if (!IsPlaying()) {
        return false;
    }
    if (frames != nullptr) {
        for (DWORD i = 0; i < 4; ++i) {
            // Adding 3 modulo 4 is one step back, so the output starts with the previous frame.
            // With a value size set, the value pointers lead into the window's buffers, which a
            // later Advance may overwrite.
            frames[i] = Ring(i + 3).frame;
        }
    }
    if (position != nullptr) {
        const INT64 length = Ring(1).frame.length;
        *position = length != 0 ? (m_SegmentTime * 65536) / length : 0;
    }
    return frames != nullptr || position != nullptr;
}

bool CKeyFrameSequencer::GetValue(void* out, SKeyFrame* frames, INT64* position) const {
    if (!IsPlaying() || out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    SKeyFrame local[4];
    INT64 localPosition = 0;
    // The callback needs both the frames and the position, so locals stand in for whichever the
    // caller left out.
    SKeyFrame* f = frames != nullptr ? frames : local;
    INT64* p = position != nullptr ? position : &localPosition;
    GetFrames(f, p);
    const UINT64 bits = static_cast<UINT64>(*p);
    return m_Callback(out, f, static_cast<DWORD>(bits), static_cast<DWORD>(bits >> 32),
                      m_ValueSize);
}

bool CKeyFrameSequencer::HasRepeatingSequence() const {
    for (DWORD i = 0; i < m_SlotCount; ++i) {
        if (m_Slots[i] != nullptr && (m_Slots[i]->GetFlags() & KEYFRAME_REPEAT_MASK) != 0) {
            return true;
        }
    }
    return false;
}

// ---- CCircularBlinkMotion

INT16 CCircularBlinkMotion::Update(DWORD elapsedMs) {
    const UINT64 time = static_cast<UINT64>(m_Time) + elapsedMs;
    if (time > m_Period) {
        m_Time = static_cast<DWORD>(time % m_Period);
        ++m_Cycles;
    } else {
        m_Time = static_cast<DWORD>(time);
    }
    const double t = static_cast<double>(m_Time) / static_cast<double>(m_Period);
    m_Alpha = static_cast<DWORD>((1.0 - EaseCosine(t)) * 255.0);
    return static_cast<INT16>(m_Alpha);
}

INT16 CCircularBlinkMotion::SetPhase(float fraction) {
    Reset();
    // Whole periods are dropped: 1.25 with a period of 800 starts at 200 ms.
    const double within = std::fmod(static_cast<double>(fraction), 1.0);
    return Update(static_cast<DWORD>(within * static_cast<double>(m_Period)));
}

void CCircularBlinkMotion::Reset() {
    m_Time = 0;
    m_Alpha = 0;
    m_Cycles = 0;
}

void CCircularBlinkMotion::SetPeriod(DWORD periodMs) {
    // The period stays within 1..kPeriodMaxMs; Update divides by it, so it must not become 0.
    m_Period = periodMs == 0 ? 1 : (periodMs < kPeriodMaxMs ? periodMs : kPeriodMaxMs);
    Reset();
}

// ---- blink timer

bool BlinkTimerSet(SBlinkTimer* timer, DWORD first, DWORD second, DWORD count) {
    if (count == 0) {
        timer->remaining = 0;
        return false;
    }
    timer->first = first;
    timer->second = second;
    timer->timer = static_cast<INT32>(second);
    // An odd remainder marks a second-duration phase, so the run both starts and ends with one: a
    // count of 3 gives five phases.
    timer->remaining = 2 * count - 1;
    return true;
}

// Changes at most one phase per call and drops any overshoot, so the new phase gets its full
// duration. With first 100, second 300 and count 2, steps of 350, 100 and 300 return 2, 6 and 3;
// later calls return 1.
DWORD BlinkTimerStep(SBlinkTimer* timer, DWORD elapsedMs) {
    if (timer->remaining == 0) {
        return BLINKTIMER_DONE;
    }
    DWORD result = 0;
    timer->timer -= static_cast<INT32>(elapsedMs);
    if (timer->timer < 1) {
        const DWORD before = timer->remaining--;
        result |= BLINKTIMER_PHASE_CHANGED;
        timer->timer = static_cast<INT32>((before & 1) != 0 ? timer->first : timer->second);
    }
    if (timer->remaining == 0) {
        result |= BLINKTIMER_DONE;
    }
    if ((timer->remaining & 1) != 0) {
        result |= BLINKTIMER_SECOND_PHASE;
    }
    return result;
}
