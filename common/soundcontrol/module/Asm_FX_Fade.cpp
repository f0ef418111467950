/*
 * Moves the owner's volume in a straight line from m_Begin to m_End over m_Time milliseconds.
 * Start sets the first volume and clears the progress, then Step adds elapsed time until the end
 * is reached. Load and Save carry the parameters but not the progress, so Start begins the fade
 * anew.
 */
#include "common/soundcontrol/module/Asm_FX_Fade.h"

#include <algorithm>

#include "common/soundcontrol/SoundObject.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace AdvSound {

namespace {

// Volumes from a save may be anything; the object works in 0..256.
INT32 ClampVolume(INT32 volume) {
    return std::clamp<INT32>(volume, 0, static_cast<INT32>(SNDOBJ_VOLUME_FULL));
}

} // namespace

HRESULT CSndModule_FX_Fade::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // The field order and sizes must match those in Save, or stored fades would be read into the
    // wrong members. Only the two volumes are clamped after reading.
    const SBufferField fields[] = {{&m_Begin, 4}, {&m_End, 4}, {&m_Time, 4}, {&m_FadeFlags, 4}};
    if (!ReadFieldsFromBuffer(fields, 4, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    m_Begin = ClampVolume(m_Begin);
    m_End = ClampVolume(m_End);
    return S_OK;
}

HRESULT CSndModule_FX_Fade::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    const SBufferField fields[] = {{&m_Begin, 4}, {&m_End, 4}, {&m_Time, 4}, {&m_FadeFlags, 4}};
    if (!WriteFieldsToBuffer(fields, 4, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CSndModule_FX_Fade::Start() {
    if (m_Owner == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    m_Progress = 0;
    m_Flags = 0;
    m_Owner->SetVolume(m_Begin);
    return S_OK;
}

bool CSndModule_FX_Fade::GetDescription(WCHAR* text) {
    if (text == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    mirabu::FormatW(text, SNDMODULE_DESCRIPTION_CHARS, u"Begin=%d, End=%d, Time=%u, Progress=%u",
                    m_Begin, m_End, m_Time, m_Progress);
    return true;
}

bool CSndModule_FX_Fade::Step(DWORD elapsedMs) {
    if (m_Owner == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // The sum is 64 bits wide so a long frame cannot wrap past the end. A time of 0 fails the
    // comparison at once, which also keeps it out of the division.
    const UINT64 progress = static_cast<UINT64>(m_Progress) + elapsedMs;
    if (progress < m_Time) {
        m_Progress = static_cast<DWORD>(progress);
        // In 64 bits: the progress is scaled by 256 before the division.
        const INT64 step = static_cast<INT64>((progress << 8) / m_Time);
        // Fading 256 to 0 over 1000 ms, at 250 ms the step is 64000 / 1000 = 64 and the volume 256
        // + (64 * -256 >> 8) = 192.
        const INT64 volume = m_Begin + ((step * (static_cast<INT64>(m_End) - m_Begin)) >> 8);
        m_Owner->SetVolume(static_cast<INT32>(volume));
        return true;
    }
    // The end value is set directly, so rounding and an overshooting frame cannot leave the volume
    // beside it.
    m_Owner->SetVolume(m_End);
    m_Flags |= SNDMODULE_FINISHED;
    if ((m_FadeFlags & SNDFADE_STOP_AT_END) != 0) {
        m_Owner->Stop(false);
    }
    return true;
}

} // namespace AdvSound
