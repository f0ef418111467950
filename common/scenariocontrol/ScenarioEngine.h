// The scenario engine's start and end with the program: the variable names of the definition
// file "Kanuwel.var" registered into the two stores, the text-info record of a script thread,
// and removing every sound object.
#pragma once

#include "common/scenariocontrol/ScenarioVariable.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvTextInfoPack;
class CLocalSceneParam;

// The definition file, an entry of "zui.arc".
inline constexpr WCHAR kVariableDefinitionArchive[] = u"zui.arc";
inline constexpr WCHAR kVariableDefinitionFile[] = u"Kanuwel.var";
// The global store has exactly this many cells.
constexpr DWORD kMaxGlobalScenarioVariables = 50;
constexpr DWORD kMaxLocalScenarioVariables = 500;

// Once per start, before the settings and the global save are read. A failure stops the start.
HRESULT InitScenarioSystem();
// At a failed start and at shutdown: the stores, the name lists and the definitions go.
void ClearScenarioEngine();
// The definitions of the start, by index word (globals first); null with a count of 0 before.
const SZuiVariableEntry* GetScenarioVariableDefinitions(DWORD* count);

// The thread's text-info record (only index 0 exists); null (logged) otherwise.
CAdvTextInfoPack* GetScenarioTextInfo(const CLocalSceneParam* param);
// Resets the record: 0 or -1 (every record); other indexes are only logged.
void ClearScenarioTextInfo(INT32 index);

void DeleteAllSoundObjects();
