// The program's folders, fixed once at start-up; each ends with a separator.
#pragma once

#include "platform/base/WinTypes.h"

extern WCHAR g_ExeFolder[MAX_PATH];     // the executable's folder
extern WCHAR g_InstallFolder[MAX_PATH]; // the installation folder (the executable's own)
extern WCHAR g_DataFolder[MAX_PATH];    // "%sData\" under the installation folder
extern WCHAR g_VoiceFolder[MAX_PATH];   // "%sVoice\" under the installation folder
extern WCHAR g_SaveFolder[MAX_PATH];    // the save folder
