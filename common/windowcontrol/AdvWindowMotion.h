// Motions of the message window between shown and hidden (the fade of its three renders and two
// texts), and a small motion of three values moved linearly after a delay.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvWindow {
class CWindowRender;
}

// What the fade needs of a window text; the message-window text implements it.
class IAdvWindowText {
public:
    virtual HRESULT SetOpacity(INT32 opacity) = 0; // 0..256
    virtual HRESULT EnableInput(bool on) = 0;

protected:
    ~IAdvWindowText() = default;
};

class IAdvWindowMotionBase {
public:
    virtual ~IAdvWindowMotionBase() = default;
    virtual HRESULT Finish() = 0;
    virtual bool IsFinished() = 0;
    virtual HRESULT Update(DWORD elapsedMs) = 0;
};

struct SAdvWindowFadeSetup {
    DWORD fadeIn = 0; // 1 in, 0 out
    DWORD duration = 0;
    AdvWindow::CWindowRender* messageRender = nullptr;
    AdvWindow::CWindowRender* nameRender = nullptr;
    AdvWindow::CWindowRender* faceRender = nullptr;
    IAdvWindowText* messageText = nullptr;
    IAdvWindowText* nameText = nullptr;
};

class CAdvWindowMotion_Fade final : public IAdvWindowMotionBase {
public:
    CAdvWindowMotion_Fade() = default;

    HRESULT Setup(const SAdvWindowFadeSetup* setup);
    HRESULT Finish() override;
    bool IsFinished() override { return m_Running == 0; }
    HRESULT Update(DWORD elapsedMs) override;
    INT32 GetOpacity() const { return m_Opacity; }

private:
    HRESULT StepFade(DWORD elapsedMs);
    HRESULT ApplyOpacity(INT32 opacity);
    HRESULT EnableInput(bool on);

    BYTE m_FadeIn = 0;
    DWORD m_Duration = 0;
    AdvWindow::CWindowRender* m_Renders[3] = {};
    IAdvWindowText* m_Texts[2] = {};
    DWORD m_Elapsed = 0;
    DWORD m_Running = 0;
    INT32 m_Opacity = -1;
};

class CDelayedLinearMotion {
public:
    enum : DWORD { PhaseIdle, PhaseDelay, PhaseMove, PhaseDone };

    // Starts the delay with the values at their starts.
    void Start(const INT32 start[3], const INT32 end[3], DWORD delayMs, DWORD durationMs);
    // True while alive.
    bool Step(DWORD elapsedMs);
    INT32 GetValue(DWORD index) const { return index < 3 ? m_Values[index].current : 0; }
    DWORD GetPhase() const { return m_Phase; }
    bool IsChanged() const { return (m_Changed & 1) != 0; }
    void ClearChanged() { m_Changed &= ~1u; }

private:
    bool StepDelay(DWORD elapsedMs);
    bool StepMove(DWORD elapsedMs);

    struct SValue {
        INT32 start = 0;
        INT32 end = 0;
        INT32 current = 0;
    };
    SValue m_Values[3];
    DWORD m_Delay = 0;
    DWORD m_Duration = 0;
    DWORD m_Elapsed = 0;
    DWORD m_Step = 0;
    DWORD m_Changed = 0;
    DWORD m_Phase = PhaseIdle;
};
