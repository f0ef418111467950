// The system mixer's volume for the settings page: every user shares one mixer handle and the
// speaker line with its synthesizer, CD and wave-out sources, collected by the first user; each
// user takes the line of the component type it wants and reads or writes its volume.
#pragma once

#include <memory>

#include "lib/app/BasicTask.h"
#include "platform/sound/MixerApi.h"

class CMixerControl {
public:
    CMixerControl() = default;
    virtual ~CMixerControl() = default;
    CMixerControl(const CMixerControl&) = delete;
    CMixerControl& operator=(const CMixerControl&) = delete;
};

// A mute or volume control of a line.
class CMixerControl2 : public CMixerControl, public CChain {
public:
    CMixerControl2() : CChain(this) {}

    DWORD m_ControlId = 0;
    DWORD m_ControlType = 0;
    DWORD m_MultipleItems = 0;
    WCHAR m_Name[MIXER_LONG_NAME_CHARS] = {};
    DWORD m_Channels = 0; // 1 for a mute, the line's channel count for a volume
    DWORD m_Minimum = 0;
    DWORD m_Maximum = 0;
};

class CMixerLine : public CMixerControl, public CChain {
public:
    CMixerLine() : CChain(this) {}
    ~CMixerLine() override;

    DWORD m_LineId = 0;
    DWORD m_ComponentType = 0;
    WCHAR m_Name[MIXER_LONG_NAME_CHARS] = {};
    CChain m_Controls; // head of a ring of CMixerControl2
};

class CMixerHandy {
public:
    CMixerHandy() = default;
    ~CMixerHandy();
    CMixerHandy(const CMixerHandy&) = delete;
    CMixerHandy& operator=(const CMixerHandy&) = delete;

    // componentType 0 only opens the shared mixer.
    bool Init(DWORD componentType, DWORD device);
    bool GetVolume(DWORD* value);
    bool SetVolume(DWORD value);
    void Term();
    // Lines of the type still in the shared list (none taken by a user yet); 0 while no user
    // has the mixer open.
    static DWORD CountLines(DWORD componentType);

    bool HasVolumeControl() const { return m_Volume != nullptr; }
    bool HasMuteControl() const { return m_Mute != nullptr; }

private:
    DWORD m_Open = 0;
    CMixerLine* m_Line = nullptr;
    CMixerControl2* m_Mute = nullptr;
    CMixerControl2* m_Volume = nullptr;
    std::unique_ptr<DWORD[]> m_Values;
};

// Logs a failing mixer result (with the operation's name when given) and passes it on.
MMRESULT MixerCheckResult(MMRESULT result, const WCHAR* operation);
