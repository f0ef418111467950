// The volume fade of a sound object: from begin to end over a time, optionally stopping the
// sound at the end.
#pragma once

#include "common/soundcontrol/SoundModule.h"

namespace AdvSound {

// Fade flags: stop the sound at the end.
constexpr DWORD SNDFADE_STOP_AT_END = 0x1;
// The saved data: begin, end, time, flags.
constexpr DWORD SNDFADE_DATA_BYTES = 16;

class CSndModule_FX_Fade final : public CSndModule {
public:
    DWORD GetSaveSize() override { return 12; }
    // Begin and end are taken into 0..256.
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text) override;
    BYTE GetType() override { return SNDMODULE_TYPE_FX_FADE; }
    const WCHAR* GetName() override { return u"FX_Fade"; }
    DWORD GetOption() override { return m_FadeFlags & SNDFADE_STOP_AT_END; }
    bool IsRunning() override { return m_Progress < m_Time; }
    bool Step(DWORD elapsedMs) override;

    INT32 m_Begin = 0;
    INT32 m_End = 0;
    DWORD m_Time = 0;
    DWORD m_FadeFlags = 0;
    DWORD m_Progress = 0;
};

} // namespace AdvSound
