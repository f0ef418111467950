/*
 * Turns XInput readings into one button mask and compares it frame by frame to find presses,
 * releases and auto-repeats. A polling thread ORs short presses into m_Gathered under m_Lock;
 * Update takes and clears that mask, adds its own reading and writes the results that the getters
 * return. ApplyPadKeyMap translates those masks into input actions, so it belongs after Update in
 * a frame. LoadUxiDll has to run first, because until then a reading shows an idle pad.
 */
#include "lib/dx/360Controller.h"

#include <cerrno>
#include <cstring>

#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/LastError.h"
#include "platform/input/PadControl.h"

C360Controller g_360Controller;
C360KeyMap g_360KeyMap;

namespace {

using GetStateProc = DWORD (*)(DWORD, XINPUT_STATE*);
using SetStateProc = DWORD (*)(DWORD, XINPUT_VIBRATION*);
// Null until LoadUxiDll runs; the proxies test for that on each call.
GetStateProc s_GetState = nullptr;
SetStateProc s_SetState = nullptr;

constexpr DWORD kPollIntervalMs = 5;
constexpr DWORD kMaxElapsedMs = 10000;

// Bits 0x400 and 0x800 have no entry, so index 10 is 0x1000 and the 26-bit mask yields 24 indices.
// m_RepeatTimers is indexed the same way.
constexpr DWORD kButtonIndexTable[PAD_BUTTON_INDEX_COUNT] = {
    0x1,     0x2,     0x4,      0x8,      0x10,     0x20,     0x40,      0x80,
    0x100,   0x200,   0x1000,   0x2000,   0x4000,   0x8000,   0x10000,   0x20000,
    0x40000, 0x80000, 0x100000, 0x200000, 0x400000, 0x800000, 0x1000000, 0x2000000};

// While another thread drives a virtual clock (a headless run), only the frame step reads the
// pad: the platform keeps presses between frames, and a frame then does not depend on how often
// this thread happened to run.
bool IsPollingLeftToFrames() {
    const mirabu::IClockSource& clock = mirabu::CurrentClock();
    return clock.IsVirtual() && clock.TimedWaitMode() == mirabu::ETimedWait::Real;
}

} // namespace

HRESULT LoadUxiDll(const WCHAR* /*folder*/) {
    s_GetState = XInputGetState;
    s_SetState = XInputSetState;
    return S_OK;
}

DWORD UXInputGetStateProxy(DWORD userIndex, XINPUT_STATE* state) {
    if (state == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    if (s_GetState != nullptr) {
        return s_GetState(userIndex, state);
    }
    // A zeroed state with result 0, the XInput success code, looks to callers like a connected pad
    // at rest.
    std::memset(state, 0, sizeof(*state));
    return 0;
}

DWORD UXInputSetStateProxy(DWORD userIndex, XINPUT_VIBRATION* vibration) {
    return s_SetState != nullptr ? s_SetState(userIndex, vibration) : 0;
}

bool IsXInputDevice(const DWORD* productId) {
    return productId != nullptr && mirabu::IsXInputClassProduct(*productId);
}

DWORD PadButtonIndexToMask(DWORD index) {
    return index < PAD_BUTTON_INDEX_COUNT ? kButtonIndexTable[index] : 0;
}

// ---- C360Controller -------------------------------------------------------------------------

C360Controller::C360Controller() {
    InitializeCriticalSection(&m_Lock);
}

C360Controller::~C360Controller() {
    // The thread takes m_Lock, so it has to end before the lock is deleted.
    StopThread();
    DeleteCriticalSection(&m_Lock);
}

// Returns only after the thread has run OnThreadStart, so that a failure there reaches the caller.
// While a thread exists, a further call does nothing.
HRESULT C360Controller::StartThread() {
    if (m_hThread != nullptr) {
        return S_OK;
    }
    m_hStartEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT hr = S_OK;
    if (m_hStartEvent == nullptr || m_hStopEvent == nullptr) {
        hr = HRESULT_FROM_WIN32(GetLastError());
    } else {
        m_hThread = CreateThread(nullptr, 0, ThreadProc, this, 0, &m_ThreadId);
        if (m_hThread == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"errno=%u", static_cast<DWORD>(errno));
            hr = E_FAIL;
        } else if (WaitForSingleObject(m_hStartEvent, INFINITE) != WAIT_OBJECT_0) {
            hr = HRESULT_FROM_WIN32(GetLastError());
        } else if (FAILED(m_StartResult)) {
            hr = m_StartResult;
        }
    }
    // StopThread handles each partial state: it closes the events even when no thread was made,
    // and joins a thread whose start failed.
    if (FAILED(hr)) {
        StopThread();
        return hr;
    }
    SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
    return S_OK;
}

// Waits without a limit, so the caller must not hold m_Lock, which the poll loop takes, nor be the
// polling thread itself. The handles are nulled, which makes a repeated call harmless and lets
// StartThread run again.
void C360Controller::StopThread() {
    if (m_hThread != nullptr) {
        SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
        SetEvent(m_hStopEvent);
        WaitForSingleObject(m_hThread, INFINITE);
        CloseHandle(m_hThread);
        m_hThread = nullptr;
        m_ThreadId = 0xFFFFFFFF;
    }
    for (HANDLE* h : {&m_hStartEvent, &m_hStopEvent}) {
        if (*h != nullptr) {
            CloseHandle(*h);
            *h = nullptr;
        }
    }
}

DWORD C360Controller::ThreadProc(void* param) {
    static_cast<C360Controller*>(param)->PollLoop();
    return 0;
}

void C360Controller::PollLoop() {
    LogPrintf(SRCLOC, LogLevelInfo, u"ワーカースレッドを開始します : ThreadID=0x%x",
              GetCurrentThreadId());
    // Stored before the start event is set, since StartThread reads it as soon as its wait
    // returns.
    m_StartResult = OnThreadStart();
    const bool started = SUCCEEDED(m_StartResult);
    SetEvent(m_hStartEvent);
    if (!started) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    } else {
        // The thread ends on the stop event; it reads the pad every 5 ms until then.
        do {
            // A timeout of the wait below means go on, while a stop request cuts the pause short.
            if (!IsPollingLeftToFrames()) {
                EnterCriticalSection(&m_Lock);
                const XINPUT_STATE state = ReadPad();
                // Scratch space: only the mask is kept, as m_Raw and m_Levels are left to Update.
                INT16 raw[PAD_RAW_VALUE_COUNT];
                BYTE levels[PAD_ANALOG_LEVEL_COUNT];
                // ORed, so that a press which begins and ends between two frames still reaches
                // Update.
                m_Gathered |= ReadMask(state, raw, levels);
                LeaveCriticalSection(&m_Lock);
            }
        } while (WaitForSingleObject(m_hStopEvent, kPollIntervalMs) == WAIT_TIMEOUT);
    }
    // Also runs when OnThreadStart failed, so an override must cope with a start that was only
    // half done.
    OnThreadEnd();
    LogPrintf(SRCLOC, LogLevelInfo, u"ワーカースレッドを終了します : ThreadID=0x%x",
              GetCurrentThreadId());
}

// A failed read, such as from an unplugged pad, counts as nothing pressed, so buttons held until
// then come out as released.
XINPUT_STATE C360Controller::ReadPad() const {
    XINPUT_STATE state{};
    if (UXInputGetStateProxy(m_UserIndex, &state) != 0) {
        std::memset(&state, 0, sizeof(state));
    }
    return state;
}

DWORD C360Controller::ReadMask(const XINPUT_STATE& state, INT16* raw, BYTE* levels) const {
    const XINPUT_GAMEPAD& g = state.Gamepad;
    raw[0] = g.sThumbLX;
    raw[1] = g.sThumbLY;
    raw[2] = g.sThumbRX;
    raw[3] = g.sThumbRY;
    // Scales 0..255 to the positive stick range: 128 becomes 16447 and 255 becomes 32767.
    raw[4] = static_cast<INT16>(g.bLeftTrigger * 32767 / 255);
    raw[5] = static_cast<INT16>(g.bRightTrigger * 32767 / 255);
    // Level sources: each stick axis in both directions, then the triggers.
    const INT32 magnitudes[PAD_ANALOG_LEVEL_COUNT] = {-raw[0], raw[0], raw[1],  -raw[1], -raw[2],
                                                      raw[2],  raw[3], -raw[3], raw[4],  raw[5]};
    // A level runs from 0 at the threshold to 255 at full travel. With threshold 6553 a magnitude
    // of 15291 gives 8738 * 255 / 26214 = 85, just enough for a press; a trigger gets there at 119
    // of 255.
    for (DWORD i = 0; i < PAD_ANALOG_LEVEL_COUNT; ++i) {
        const INT32 t = m_Thresholds[i];
        INT32 level = 0;
        if (magnitudes[i] >= t) {
            level = (magnitudes[i] - t) * 255 / (32767 - t);
        }
        // A stick at -32768 has magnitude 32768, one beyond the scale: with threshold 32766 the
        // quotient is 2 * 255 / 1 = 510.
        levels[i] = static_cast<BYTE>(level > 255 ? 255 : level);
    }
    DWORD mask = g.wButtons;
    if (levels[8] >= PAD_ANALOG_PRESS_LEVEL) {
        mask |= PAD_LEFT_TRIGGER;
    }
    if (levels[9] >= PAD_ANALOG_PRESS_LEVEL) {
        mask |= PAD_RIGHT_TRIGGER;
    }
    // Levels 0 to 7 follow the order of the stick bits, so the shift finds the bit: i = 5 gives
    // 0x800000, the right stick pushed right.
    for (DWORD i = 0; i < 8; ++i) {
        if (levels[i] >= PAD_ANALOG_PRESS_LEVEL) {
            mask |= PAD_LSTICK_LEFT << i;
        }
    }
    return mask;
}

// Meant for one thread: m_Lock covers only m_Gathered here, not the result masks or the timers.
void C360Controller::Update(DWORD elapsedMs, bool dropGathered) {
    const XINPUT_STATE state = ReadPad();
    EnterCriticalSection(&m_Lock);
    const DWORD previous = m_Held;
    DWORD held = m_Gathered;
    // Read and cleared in one locked step, so a press the thread adds meanwhile is kept for the
    // next call.
    m_Gathered = 0;
    LeaveCriticalSection(&m_Lock);
    // With the default delays a timer is below 400 before the addition, so the cap keeps the sum
    // under 10400, within INT16.
    if (elapsedMs > kMaxElapsedMs) {
        elapsedMs = kMaxElapsedMs;
    }
    if (dropGathered) {
        held = 0;
    }
    held |= ReadMask(state, m_Raw, m_Levels);
    m_Held = held;
    // Going from 0x3 to 0x6 changes bits 0x5: 0x4 is pressed and 0x1 is released.
    m_Pressed = (held ^ previous) & held;
    m_Released = (held ^ previous) & previous;
    // The press itself counts as the first repeat.
    m_Repeat = m_Pressed;
    for (DWORD i = 0; i < PAD_BUTTON_INDEX_COUNT; ++i) {
        const DWORD bit = kButtonIndexTable[i];
        if ((held & bit) != 0 && (previous & bit) != 0) {
            m_RepeatTimers[i] = static_cast<INT16>(m_RepeatTimers[i] + elapsedMs);
            // With delays of 400 and 200 ms and 16 ms frames, the first repeat comes 25 updates
            // after the press and the next ones 13 updates (208 ms) apart, as the timer restarts
            // at 0 and drops the excess.
            const INT32 delay = (m_RepeatPhase & bit) != 0 ? m_NextRepeatMs : m_FirstRepeatMs;
            if (m_RepeatTimers[i] >= delay) {
                m_Repeat |= bit;
                m_RepeatPhase |= bit;
                m_RepeatTimers[i] = 0;
            }
        } else {
            m_RepeatPhase &= ~bit;
            m_RepeatTimers[i] = 0;
        }
    }
}

// A button still down afterwards counts as newly pressed in the next Update, since the previous
// mask is now 0. Delays and thresholds are kept.
void C360Controller::ResetState() {
    EnterCriticalSection(&m_Lock);
    m_Gathered = 0;
    LeaveCriticalSection(&m_Lock);
    m_Held = m_Pressed = m_Released = m_Repeat = 0;
    std::memset(m_Levels, 0, sizeof(m_Levels));
    std::memset(m_Raw, 0, sizeof(m_Raw));
    std::memset(m_RepeatTimers, 0, sizeof(m_RepeatTimers));
    m_RepeatPhase = 0;
}

HRESULT C360Controller::SetRepeatDelays(INT16 first, INT16 next) {
    // A delay of 0 repeats a held button at each Update.
    m_FirstRepeatMs = static_cast<WORD>(first < 0 ? 0 : first);
    m_NextRepeatMs = static_cast<WORD>(next < 0 ? 0 : next);
    return S_OK;
}

HRESULT C360Controller::SetAnalogThreshold(DWORD level, INT32 value) {
    if (level >= PAD_ANALOG_LEVEL_COUNT) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // At most 32766, because ReadMask divides by 32767 minus the threshold.
    m_Thresholds[level] = static_cast<WORD>(value < 1 ? 1 : (value >= 32767 ? 32766 : value));
    return S_OK;
}

// ---- C360KeyMap -----------------------------------------------------------------------------

HRESULT C360KeyMap::Assign(UINT64 action, DWORD buttons) {
    // Adds without replacing: a second call for the same action leaves both entries in force.
    m_Map.emplace(action, buttons);
    return S_OK;
}

void C360KeyMap::Insert(const std::pair<const UINT64, DWORD>& entry) {
    m_Map.insert(entry);
}

void ApplyPadKeyMap(CInputPlus* input, const C360Controller* pad, const C360KeyMap* map) {
    if (input == nullptr || pad == nullptr || map == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    for (const auto& [action, buttons] : map->Entries()) {
        // One button of the entry's mask is enough; several bits are alternatives, not a chord.
        const UINT64 down = (pad->GetHeld() & buttons) != 0 ? action : 0;
        const UINT64 pressed = (pad->GetPressed() & buttons) != 0 ? action : 0;
        const UINT64 repeat = (pad->GetRepeat() & buttons) != 0 ? action : 0;
        const UINT64 released = (pad->GetReleased() & buttons) != 0 ? action : 0;
        // The 64-bit action travels as two halves: 0x100000002 is passed as low 2, high 1.
        input->MergeActions(static_cast<DWORD>(down), static_cast<DWORD>(down >> 32),
                            static_cast<DWORD>(pressed), static_cast<DWORD>(pressed >> 32),
                            static_cast<DWORD>(repeat), static_cast<DWORD>(repeat >> 32),
                            static_cast<DWORD>(released), static_cast<DWORD>(released >> 32));
    }
}
