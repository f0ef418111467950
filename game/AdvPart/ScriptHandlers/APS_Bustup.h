// The adventure's bust-up commands: show, change and hide up to ten bust-ups in one step with an
// optional cross-fade, clear them all, put any object into bust-up form, and the default
// bust-up alignment.
#pragma once

#include "common/scenariocontrol/StdCommands.h"

namespace AdvObject {
class CObject;
}

constexpr DWORD kApsSetObjectBustupModeId = 146;
constexpr DWORD kApsShowBustupsId = 151;
constexpr DWORD kApsClearBustupsId = 152;
constexpr DWORD kApsSetBustupAlignmentId = 153;

constexpr DWORD kBustupCount = 100;
constexpr DWORD kBustupEntryLimit = 10;
constexpr DWORD kBustupParamsPerEntry = 6;

// Entry flags.
constexpr DWORD BUSTUP_SHOW = 0x1;
constexpr DWORD BUSTUP_KEEP_STATE = 0x4;

struct BustupEntry {
    DWORD flags = 0;
    DWORD number = 0;
    DWORD pictureIndex = 0;
    DWORD priority = 0;
    INT32 x = 0;
    INT32 y = 0;
    BYTE created = 0;
    BYTE keep = 0;
    BYTE deferred = 0;
};

// The wait of a cross-fading command 151.
class CZuiWork_Bustup : public IScriptCommandWork {
public:
    DWORD paramCount = 0;
    BustupEntry entries[kBustupEntryLimit];
    DWORD entryCount = 0;
    DWORD fadeMs = 0;
};

// Shows or hides the entry's bust-up; a picture loaded in the background (deferred) is applied
// later by ApplyBustupEntry. A failing show deletes the object.
HRESULT PrepareBustupEntry(bool show, bool keep, bool deferred, BustupEntry* entry);
// Brings the loaded picture, position, origin and a fresh lip-sync onto the object.
HRESULT ApplyBustupEntry(const BustupEntry* entry, AdvObject::CObject* object);

MIRABU_SCRIPT_HANDLER(APS_SetObjectBustupMode);
MIRABU_SCRIPT_HANDLER(APS_ShowBustups);
MIRABU_SCRIPT_HANDLER(APS_ClearBustups);
MIRABU_SCRIPT_HANDLER(APS_SetBustupAlignment);

// Places the bust-up commands at their ids of a table of count entries.
void AddBustupScriptCommands(ScriptCommandHandler* table, DWORD count);
