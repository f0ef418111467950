/*
 * Runs timed rumble patterns and sends their combined strength to one device. A pattern is set
 * with SetMotor and registered with Add; Update then advances the registered patterns, takes the
 * strongest value per motor and, while enabled, writes it to the pad, or to the joystick when no
 * pad is set. Pattern and manager point at each other, so Remove and both destructors cut the link
 * from either side.
 */
#include "lib/dx/PadVibration.h"

#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"

// Defined before g_PadVibration and so destroyed after it: the pattern unregisters from a manager
// that still exists.
CPadVibManager g_PadVibManager;
CPadVibration g_PadVibration;

namespace {
constexpr DWORD kMaxStepMs = 0x10000000;
} // namespace

// ---- CPadVibration --------------------------------------------------------------------------

CPadVibration::~CPadVibration() {
    Unregister();
}

HRESULT CPadVibration::SetMotor(DWORD motor, WORD strength, DWORD durationMs) {
    if (motor >= 2) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Duration[motor] = static_cast<INT32>(durationMs);
    m_Strength[motor] = durationMs == 0 ? 0 : strength;
    return S_OK;
}

void CPadVibration::Reset() {
    for (int m = 0; m < 2; ++m) {
        m_Duration[m] = 0;
        m_Strength[m] = 0;
    }
}

void CPadVibration::Step(DWORD elapsedMs) {
    // The cap keeps the cast positive; 0xFFFFFFFF would become -1 and lengthen the durations.
    const auto step = static_cast<INT32>(elapsedMs > kMaxStepMs ? kMaxStepMs : elapsedMs);
    for (int m = 0; m < 2; ++m) {
        // Only positive durations count down; a negative one is left running. 500 ms in steps of
        // 16 leaves 4 after 31 steps and ends in the 32nd.
        if (m_Duration[m] > 0) {
            m_Duration[m] -= step;
            if (m_Duration[m] < 1) {
                m_Duration[m] = 0;
                m_Strength[m] = 0;
            }
        }
    }
}

HRESULT CPadVibration::Unregister() {
    if (m_pManager == nullptr) {
        return 1;
    }
    m_pManager->Remove(this);
    return 0;
}

// ---- CPadVibManager -------------------------------------------------------------------------

CPadVibManager::~CPadVibManager() {
    ResetPatterns();
    // The manager's own patterns are destroyed after this body; a link left in place would make
    // them call Remove.
    for (CPadVibration* p : m_Patterns) {
        p->m_pManager = nullptr;
    }
    m_Patterns.clear();
    m_pJoyStick = nullptr;
    m_pPad = nullptr;
}

HRESULT CPadVibManager::Add(CPadVibration* pattern) {
    if (pattern == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (pattern->m_pManager != nullptr && pattern->m_pManager != this) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (!m_Patterns.insert(pattern).second) {
        return E_FAIL;
    }
    pattern->m_pManager = this;
    return S_OK;
}

HRESULT CPadVibManager::Remove(CPadVibration* pattern) {
    if (pattern == nullptr) {
        return 1;
    }
    if (m_Patterns.erase(pattern) == 0) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    pattern->m_pManager = nullptr;
    return S_OK;
}

HRESULT CPadVibManager::Update(DWORD elapsedMs, float padScale, float joyScale0, float joyScale1) {
    WORD max0 = 0;
    WORD max1 = 0;
    for (CPadVibration* p : m_Patterns) {
        p->Step(elapsedMs);
        // Read after the step, so a pattern that just ran out adds nothing. This runs while
        // disabled too, which lets patterns expire unfelt.
        max0 = p->m_Strength[0] > max0 ? p->m_Strength[0] : max0;
        max1 = p->m_Strength[1] > max1 ? p->m_Strength[1] : max1;
    }
    if (m_Enabled) {
        if (m_pPad != nullptr) {
            XINPUT_VIBRATION v{};
            v.wLeftMotorSpeed = static_cast<WORD>(static_cast<DWORD>(max0 * padScale));
            v.wRightMotorSpeed = static_cast<WORD>(static_cast<DWORD>(max1 * padScale));
            UXInputSetStateProxy(m_pPad->GetUserIndex(), &v);
        } else if (m_pJoyStick != nullptr) {
            // The joystick's first motor takes the high-frequency strength.
            m_pJoyStick->SetVibration(static_cast<INT32>(max1 * joyScale0 * 10000.0f / 65535.0f),
                                      static_cast<INT32>(max0 * joyScale1 * 10000.0f / 65535.0f));
            m_pJoyStick->ApplyVibration();
        }
    }
    // Kept for SetEnabled and the device setters, which resend at the last scales without time
    // passing.
    m_Scale[0] = padScale;
    m_Scale[1] = joyScale0;
    m_Scale[2] = joyScale1;
    return S_OK;
}

void CPadVibManager::SetEnabled(bool on) {
    m_Enabled = on;
    if (on) {
        Update(0, m_Scale[0], m_Scale[1], m_Scale[2]);
    } else if (m_pPad != nullptr) {
        // Update sends nothing while disabled, so the zeros go out directly.
        XINPUT_VIBRATION v{};
        UXInputSetStateProxy(m_pPad->GetUserIndex(), &v);
    } else if (m_pJoyStick != nullptr) {
        m_pJoyStick->StopVibration();
    }
}

void CPadVibManager::ResetPatterns() {
    for (CPadVibration* p : m_Patterns) {
        p->Reset();
    }
}

HRESULT CPadVibManager::SetJoyStick(CJoyStick* joystick) {
    // Cleared first so that the new device starts at rest. Setting one device drops the other, so
    // just one is driven.
    ResetPatterns();
    m_pJoyStick = joystick;
    m_pPad = nullptr;
    return Update(0, m_Scale[0], m_Scale[1], m_Scale[2]);
}

HRESULT CPadVibManager::SetPad(C360Controller* pad) {
    ResetPatterns();
    m_pPad = pad;
    m_pJoyStick = nullptr;
    return Update(0, m_Scale[0], m_Scale[1], m_Scale[2]);
}

void PulsePadVibration() {
    // Felt only while Update runs with the pattern registered.
    g_PadVibration.SetMotor(0, 0xFFFF, 500);
    g_PadVibration.SetMotor(1, 0xFFFF, 500);
}
