// The settings dialog's edited copy of the settings and the logic around it: splitting the key
// assignment into one set per device and joining it back, and making settings live.
#pragma once

#include "common/systemoption/KeyAssignInfo.h"
#include "platform/base/WinTypes.h"

class CSystemInf;

// The work's key sets: keyboard, DirectInput pads 1..16, the XInput-class pads.
constexpr DWORD SETTING_KEYSET_KEYBOARD = 0;
constexpr DWORD SETTING_KEYSET_XINPUT = 17;
constexpr DWORD SETTING_KEYSET_COUNT = 18;

// What the settings ask of the sound layer; the sound manager installs its own.
class ISettingsSound {
public:
    virtual ~ISettingsSound() = default;
    virtual void UpdateAllVolumes() = 0;
    virtual void ReplayPlaying() = 0;
    virtual void RefreshVoiceFadeTime() = 0;
};
// Returns the previous one; null restores the one that does nothing.
ISettingsSound* SetSettingsSound(ISettingsSound* sound);

class CSettingWork {
public:
    CSettingWork() = default;
    virtual ~CSettingWork() = default;
    CSettingWork(const CSettingWork&) = delete;
    CSettingWork& operator=(const CSettingWork&) = delete;

    CKeyAssignInfo m_Keys[SETTING_KEYSET_COUNT];
    CAnalogKeySettingPack m_Analog;
    CSystemInf* m_pRecord = nullptr;
    bool m_OutsideGame = false;
    bool m_ApplyOnClose = false;
    bool m_ClosedWithOk = false;
    bool m_Modified = false;
};

void MarkSettingsModified(CSettingWork* work);

// The entries of source whose device lies in [firstDevice, endDevice), and a placeholder for
// every action of source that has none there.
bool CopyKeyAssignForDevices(CKeyAssignInfo* set, const CKeyAssignInfo* source, BYTE firstDevice,
                             BYTE endDevice);
bool CopyAllKeyAssigns(CKeyAssignInfo* sets, const CKeyAssignInfo* source);
// The keyboard set, then the 16 DirectInput sets and the XInput set merged in, into out. A clash
// leaves out as it was.
bool JoinKeyAssigns(const CKeyAssignInfo* sets, CKeyAssignInfo* out);

// Makes the given parts live (null leaves a part alone): the global record, key assignment and
// analog pack, the input mapping, the pads, the cursor, the display-on state, task message 10 to
// every task, the sound layer's fade time, the settings file.
bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys,
                   const CAnalogKeySettingPack* analog);
