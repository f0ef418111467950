/*
 * Reserves the storage for the program's folder paths, empty until filled in.
 */
#include "common/Folders.h"

WCHAR g_ExeFolder[MAX_PATH];
WCHAR g_InstallFolder[MAX_PATH];
WCHAR g_DataFolder[MAX_PATH];
WCHAR g_VoiceFolder[MAX_PATH];
WCHAR g_SaveFolder[MAX_PATH];
