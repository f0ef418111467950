#include "common/systemoption/SettingListPropProc.h"

#include "common/InputDevices.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/tasksystem/TaskControler.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "lib/dx/360Controller.h"
#include "lib/dx/JoyStick.h"
#include "platform/window/WinUser.h"

namespace {

class CNoSettingsSound : public ISettingsSound {
public:
    void UpdateAllVolumes() override {}
    void ReplayPlaying() override {}
    void RefreshVoiceFadeTime() override {}
};

CNoSettingsSound s_NoSound;
ISettingsSound* s_Sound = &s_NoSound;

constexpr DWORD kExecutionContinuous = 0x80000000u;
constexpr DWORD kExecutionDisplayRequired = 0x00000002u;

bool Failed(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

} // namespace

ISettingsSound* SetSettingsSound(ISettingsSound* sound) {
    ISettingsSound* previous = s_Sound == &s_NoSound ? nullptr : s_Sound;
    s_Sound = sound != nullptr ? sound : &s_NoSound;
    return previous;
}

void MarkSettingsModified(CSettingWork* work) {
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    work->m_Modified = true;
}

bool CopyKeyAssignForDevices(CKeyAssignInfo* set, const CKeyAssignInfo* source, BYTE firstDevice,
                             BYTE endDevice) {
    if (set == nullptr || source == nullptr) {
        return Failed(SRCLOC);
    }
    set->Clear();
    CKeyAssignInfo walk(*source);
    const KeyAssignEntry* e = walk.FindFirst(0, 0);
    while (e != nullptr) {
        const UINT64 action = e->action;
        bool any = false;
        for (; e != nullptr && e->action == action; e = walk.FindNext()) {
            if (e->key.IsPlaceholder() || e->key.device < firstDevice ||
                e->key.device >= endDevice) {
                continue;
            }
            if (set->AddEntry(DWORD(action), DWORD(action >> 32), &e->key) == nullptr) {
                return Failed(SRCLOC);
            }
            any = true;
        }
        const KeyCode none = KeyCode::Placeholder();
        if (!any && set->AddEntry(DWORD(action), DWORD(action >> 32), &none) == nullptr) {
            return Failed(SRCLOC);
        }
    }
    return true;
}

bool CopyAllKeyAssigns(CKeyAssignInfo* sets, const CKeyAssignInfo* source) {
    if (sets == nullptr || source == nullptr) {
        return Failed(SRCLOC);
    }
    if (!CopyKeyAssignForDevices(&sets[SETTING_KEYSET_KEYBOARD], source, KEYCODE_DEVICE_KEYBOARD,
                                 KEYCODE_DEVICE_DI_FIRST)) {
        return Failed(SRCLOC);
    }
    for (BYTE pad = 1; pad <= ANALOG_DIRECTINPUT_PADS; ++pad) {
        if (!CopyKeyAssignForDevices(&sets[pad], source, pad, BYTE(pad + 1))) {
            return Failed(SRCLOC);
        }
    }
    if (!CopyKeyAssignForDevices(&sets[SETTING_KEYSET_XINPUT], source, KEYCODE_DEVICE_XI_FIRST,
                                 KEYCODE_DEVICE_NONE)) {
        return Failed(SRCLOC);
    }
    return true;
}

bool JoinKeyAssigns(const CKeyAssignInfo* sets, CKeyAssignInfo* out) {
    if (sets == nullptr || out == nullptr) {
        return Failed(SRCLOC);
    }
    // Joined into a scratch set, so that a clash leaves nothing half merged.
    CKeyAssignInfo joined;
    if (!joined.Assign(sets[SETTING_KEYSET_KEYBOARD])) {
        return Failed(SRCLOC);
    }
    for (DWORD i = 1; i < SETTING_KEYSET_COUNT; ++i) {
        if (!joined.Merge(sets[i])) {
            return Failed(SRCLOC);
        }
    }
    *out = joined;
    return true;
}

bool ApplySettings(const CSystemInf* record, const CKeyAssignInfo* keys,
                   const CAnalogKeySettingPack* analog) {
    if (record != nullptr && record != &g_SystemInf) {
        g_SystemInf = *record;
    }
    if (keys != nullptr && keys != &g_KeyAssignInfo && !g_KeyAssignInfo.Assign(*keys)) {
        return Failed(SRCLOC);
    }
    if (analog != nullptr && analog != &g_AnalogKeySettings) {
        g_AnalogKeySettings.CopyFrom(*analog);
    }
    if (!BuildInputKeyMap(&g_Input, &g_360KeyMap, &g_KeyAssignInfo)) {
        return Failed(SRCLOC);
    }
    HRESULT hr = ApplyAnalogSettings(g_Joysticks, &g_360Controller, &g_AnalogKeySettings);
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    if (g_hMainWnd != nullptr) {
        const DWORD type = g_SystemInf.GetCursorType();
        HCURSOR cursor = type < APP_CURSOR_COUNT ? g_AppCursors[type] : nullptr;
        if (cursor == nullptr) {
            cursor = LoadCursorW(nullptr, IDC_ARROW);
        }
        SetClassLongPtrW(g_hMainWnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(cursor));
    }
    hr = InitInputDevices();
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    SetThreadExecutionState(g_SystemInf.IsKeepDisplayOn()
                                ? kExecutionContinuous | kExecutionDisplayRequired
                                : kExecutionContinuous);
    if (g_pTaskController != nullptr) {
        g_pTaskController->BroadcastMessage(TASKMSG_SETTINGS_CHANGED, 0);
    }
    s_Sound->RefreshVoiceFadeTime();
    // The dialog runs in configuration mode, which refuses the save.
    const bool configMode = IsConfigMode();
    LeaveConfigMode();
    hr = SaveSystemSettings();
    if (configMode) {
        EnterConfigMode();
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC);
    }
    return true;
}
