// Fixed game tables: the speaker categories of voiced text, the picture-name prefixes that
// tell whose picture a file is, and the input actions with their names and help texts.
#pragma once

#include "platform/base/WinTypes.h"

constexpr DWORD kSpeakerCount = 12;
constexpr DWORD kSpeakerNone = 12;

struct SSpeakerInfo {
    const WCHAR* name;
    BYTE listed;    // shown in the voice option list
    BYTE ownVolume; // has its own voice-volume setting
    DWORD color;
    const WCHAR* const* altNames; // null-terminated list, or null
};

struct SImagePrefix {
    const WCHAR* prefix;
    DWORD speaker;
};

struct SInputActionInfo {
    DWORD bitLow;
    DWORD bitHigh;
    const WCHAR* name;
    const WCHAR* help;
};

constexpr DWORD kImagePrefixCount = 27;
constexpr DWORD kInputActionCount = 26;
extern const SSpeakerInfo g_SpeakerTable[kSpeakerCount];
extern const SImagePrefix g_ImagePrefixTable[kImagePrefixCount];
extern const SInputActionInfo g_InputActionTable[kInputActionCount];

// "unknown" for kSpeakerNone and above.
const WCHAR* GetSpeakerName(DWORD index);
// Out of range: logged, 0xFFFFFF.
DWORD GetSpeakerColor(DWORD index);
// Out of range: logged, false.
bool IsSpeakerListed(DWORD index);
bool HasSpeakerVolume(DWORD index);
// Exact name or alternative name; -1 for null or no match.
INT32 FindSpeakerByName(const WCHAR* name);
// The speaker of the first prefix the file name begins with (without regard to case);
// kSpeakerNone for null or no match.
DWORD FindSpeakerByImageName(const WCHAR* fileName);
// "unknown" when no row has both words.
const WCHAR* GetInputActionName(DWORD bitLow, DWORD bitHigh);
const WCHAR* GetInputActionHelp(DWORD bitLow, DWORD bitHigh);
