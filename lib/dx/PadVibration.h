// Pad vibration: timed two-motor patterns, and the manager that runs the registered ones each
// frame and drives either the XInput-class pad or a joystick's constant force with the
// strongest value per motor.
#pragma once

#include <set>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CJoyStick;
class C360Controller;
class CPadVibManager;

class CPadVibration {
public:
    CPadVibration() = default;
    virtual ~CPadVibration();
    CPadVibration(const CPadVibration&) = delete;
    CPadVibration& operator=(const CPadVibration&) = delete;

    // Motor 0 is the low-frequency (left) motor. A duration of 0 also clears the strength; a
    // negative one (0xFFFFFFFF) never runs out.
    HRESULT SetMotor(DWORD motor, WORD strength, DWORD durationMs);
    void Reset();
    void Step(DWORD elapsedMs);
    // 0, or 1 when the pattern has no manager.
    HRESULT Unregister();

    CPadVibManager* GetManager() const { return m_pManager; }
    WORD GetStrength(DWORD motor) const { return motor < 2 ? m_Strength[motor] : 0; }
    INT32 GetDuration(DWORD motor) const { return motor < 2 ? m_Duration[motor] : 0; }

private:
    friend class CPadVibManager;
    CPadVibManager* m_pManager = nullptr;
    INT32 m_Duration[2] = {};
    WORD m_Strength[2] = {};
};

class CPadVibManager {
public:
    CPadVibManager() = default;
    virtual ~CPadVibManager();
    CPadVibManager(const CPadVibManager&) = delete;
    CPadVibManager& operator=(const CPadVibManager&) = delete;

    HRESULT Add(CPadVibration* pattern);
    HRESULT Remove(CPadVibration* pattern);
    HRESULT Update(DWORD elapsedMs, float padScale, float joyScale0, float joyScale1);
    void SetEnabled(bool on);
    HRESULT SetJoyStick(CJoyStick* joystick);
    HRESULT SetPad(C360Controller* pad);

    bool IsEnabled() const { return m_Enabled; }
    bool Contains(const CPadVibration* pattern) const {
        return m_Patterns.count(const_cast<CPadVibration*>(pattern)) != 0;
    }
    // The manager's own patterns (not registered by it).
    CPadVibration* GetOwnPattern(DWORD i) { return i < 10 ? &m_Own[i] : nullptr; }

private:
    void ResetPatterns();

    CJoyStick* m_pJoyStick = nullptr;
    C360Controller* m_pPad = nullptr;
    std::set<CPadVibration*> m_Patterns;
    CPadVibration m_Own[10];
    float m_Scale[3] = {0.0f, 0.0f, 0.0f};
    bool m_Enabled = false;
};

// Both motors of the global pattern at full strength for 500 ms (the settings page's test).
void PulsePadVibration();

extern CPadVibManager g_PadVibManager;
// The global pattern that the input set-up registers with the manager.
extern CPadVibration g_PadVibration;
