// The settings file as the "setting" run uses it.
#pragma once

class ISettingsStartup;

ISettingsStartup* GetProgramSettingsStartup();
