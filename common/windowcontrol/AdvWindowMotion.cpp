/*
 * Fades the message window's three renders and two texts as one between opacity 0 and 256, and
 * separately moves three integers linearly after a delay. For the fade, Setup takes the targets
 * and puts them in the start state, Update carries them on by the elapsed milliseconds, and Finish
 * jumps to the end. The targets are borrowed pointers and must outlive the motion. Input goes off
 * in Setup and comes back only when a fade in ends.
 */
#include "common/windowcontrol/AdvWindowMotion.h"

#include "common/windowcontrol/PolyWindowSet.h"
#include "lib/app/Logger.h"

HRESULT CAdvWindowMotion_Fade::Setup(const SAdvWindowFadeSetup* setup) {
    if (setup == nullptr || setup->messageRender == nullptr || setup->nameRender == nullptr ||
        setup->faceRender == nullptr || setup->messageText == nullptr ||
        setup->nameText == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    m_FadeIn = static_cast<BYTE>(setup->fadeIn);
    m_Duration = setup->duration;
    m_Renders[0] = setup->messageRender;
    m_Renders[1] = setup->nameRender;
    m_Renders[2] = setup->faceRender;
    m_Texts[0] = setup->messageText;
    m_Texts[1] = setup->nameText;
    m_Elapsed = 0;
    m_Running = 1;
    HRESULT hr = ApplyOpacity(m_FadeIn != 0 ? 0 : 256);
    if (SUCCEEDED(hr)) {
        hr = EnableInput(false);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Records the value first, then stops at the first target that fails, so the targets after it keep
// their old opacity.
HRESULT CAdvWindowMotion_Fade::ApplyOpacity(INT32 opacity) {
    m_Opacity = opacity;
    for (AdvWindow::CWindowRender* render : m_Renders) {
        const HRESULT hr = render->SetOpacity(opacity);
        if (FAILED(hr)) {
            return hr;
        }
    }
    for (IAdvWindowText* text : m_Texts) {
        const HRESULT hr = text->SetOpacity(opacity);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CAdvWindowMotion_Fade::EnableInput(bool on) {
    for (IAdvWindowText* text : m_Texts) {
        const HRESULT hr = text->EnableInput(on);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CAdvWindowMotion_Fade::Update(DWORD elapsedMs) {
    if (m_Running != 1) {
        return S_OK;
    }
    const HRESULT hr = StepFade(elapsedMs);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvWindowMotion_Fade::StepFade(DWORD elapsedMs) {
    // Kept apart because the division further down needs a non-zero duration.
    if (m_Duration == 0) {
        // Nothing to fade over: the end state at once.
        m_Elapsed = 0;
        m_Running = 0;
        if (m_FadeIn != 0) {
            const HRESULT hr = EnableInput(true);
            if (FAILED(hr)) {
                return hr;
            }
        }
        return ApplyOpacity(m_FadeIn != 0 ? 256 : 0);
    }
    m_Elapsed += elapsedMs;
    if (m_Elapsed >= m_Duration) {
        // Clamped so that the last step gives exactly 256, however late the frame is.
        m_Elapsed = m_Duration;
        m_Running = 0;
        if (m_FadeIn != 0) {
            const HRESULT hr = EnableInput(true);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    // The product is taken in 64 bits, since 32 would overflow from 16777216 ms on. At 250 of 1000
    // ms it gives 64, which a fade out turns into 192.
    INT32 opacity = static_cast<INT32>(static_cast<UINT64>(m_Elapsed) * 256u / m_Duration);
    if (m_FadeIn == 0) {
        opacity = 256 - opacity;
    }
    return ApplyOpacity(opacity);
}

// Needs a Setup that took the targets, as their pointers are used unchecked.
HRESULT CAdvWindowMotion_Fade::Finish() {
    if (m_FadeIn != 0) {
        ApplyOpacity(256);
        EnableInput(true);
    } else {
        ApplyOpacity(0);
    }
    m_Running = 0;
    return S_OK;
}

void CDelayedLinearMotion::Start(const INT32 start[3], const INT32 end[3], DWORD delayMs,
                                 DWORD durationMs) {
    for (DWORD i = 0; i < 3; ++i) {
        m_Values[i] = {start[i], end[i], start[i]};
    }
    m_Delay = delayMs;
    m_Duration = durationMs;
    m_Elapsed = 0;
    m_Step = 0;
    m_Phase = PhaseDelay;
}

// Returns true on every path, idle and done included, so the end shows only in GetPhase.
bool CDelayedLinearMotion::Step(DWORD elapsedMs) {
    ++m_Step;
    switch (m_Phase) {
        case PhaseDelay:
            return StepDelay(elapsedMs);
        case PhaseMove:
            return StepMove(elapsedMs);
        default:
            return true;
    }
}

bool CDelayedLinearMotion::StepDelay(DWORD elapsedMs) {
    m_Elapsed += elapsedMs;
    if (m_Elapsed < m_Delay) {
        return true;
    }
    // Time past the delay goes into the move: with a delay of 100, steps of 90 and 30 ms move by
    // 20 ms at once.
    const DWORD rest = m_Elapsed - m_Delay;
    m_Elapsed = 0;
    m_Phase = PhaseMove;
    return StepMove(rest);
}

bool CDelayedLinearMotion::StepMove(DWORD elapsedMs) {
    DWORD e = m_Elapsed + elapsedMs;
    if (e >= m_Duration) {
        e = m_Duration;
        m_Phase = PhaseDone;
    }
    // A zero duration jumps to the end.
    const INT64 t = m_Duration == 0 ? 256 : static_cast<INT64>(e) * 256 / m_Duration;
    // The shift rounds down for falling values too: 10 to 7 at t = 128 gives -384 >> 8 = -2, so 8.
    // At t = 256 the end is hit exactly.
    for (SValue& value : m_Values) {
        const INT32 next =
            value.start +
            static_cast<INT32>((static_cast<INT64>(value.end - value.start) * t) >> 8);
        // The flag stays set through later steps until ClearChanged; Start does not clear it.
        if (next != value.current) {
            m_Changed |= 1;
        }
        value.current = next;
    }
    m_Elapsed = e;
    return true;
}
