/*
 * Reads the variable definitions at start, sorts them by index word and registers each name as
 * global or local, depending on the local bit of that word. InitScenarioSystem fills the file's
 * static array in two passes over the database, one to count and one to copy, and undoes its work
 * through ClearScenarioEngine when registering fails. GetScenarioVariableDefinitions lends that
 * array out without copying it, so the pointer is good only until the next init or clear. The
 * remaining functions guard access to the one text-info record and pass sound removal on to the
 * sound manager.
 */
#include "common/scenariocontrol/ScenarioEngine.h"

#include <algorithm>
#include <new>

#include "common/advobject/AdvObjectManager.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

// The engine's static objects, all in this file so that they are built in this order before
// the main routine and destroyed in the reverse order after it (the store after its names).
namespace AdvObject {
CManager g_AdvObjectManager;
} // namespace AdvObject
AdvSound::CSndManager g_SoundManager;
AdvSound::CSoundStack g_SoundStack;
CScenarioVariableNameList g_GlobalVariableNames;
CScenarioVariableNameList g_LocalVariableNames;
CScenarioVariable g_GlobalVariables;

namespace {

SZuiVariableEntry* s_Definitions = nullptr;
DWORD s_DefinitionCount = 0;

bool IsLocal(const SZuiVariableEntry& entry) {
    return (entry.indexWord & ScriptVariableLocalBase) != 0;
}

HRESULT ReadDefinitions(CZuiVariableDataBase* database) {
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kVariableDefinitionArchive, kVariableDefinitionFile, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadVariableDefinitions(&file, database);
    }
    // Reached on both paths, so a failed parse closes the file just as a good one does; the result
    // is judged afterwards.
    file.Close();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT Register(const SZuiVariableEntry& entry) {
    if (IsLocal(entry)) {
        // Local names are stored under their index without the flag bit. Global words have that
        // bit clear and can be passed on unchanged.
        return g_LocalVariableNames.Add(entry.name, entry.indexWord & ~ScriptVariableLocalBase);
    }
    return RegisterGlobalScenarioVariable(entry.name, entry.indexWord);
}

} // namespace

HRESULT InitScenarioSystem() {
    CZuiVariableDataBase database;
    HRESULT hr = ReadDefinitions(&database);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD globals = 0;
    DWORD locals = 0;
    SZuiVariableEntry entry;
    // This pass only counts, so both limits are checked before the old definitions are touched.
    // With a limit of 50 globals, 50 pass and 51 stop the start.
    for (bool more = database.First(&entry); more; more = database.Next(&entry)) {
        ++(IsLocal(entry) ? locals : globals);
    }
    if (globals > kMaxGlobalScenarioVariables) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                           u"グローバルシナリオ変数の個数が規定値を超えています。\n"
                           u"規定値を増やすか、使用する変数を減らしてください。");
    }
    if (locals > kMaxLocalScenarioVariables) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError,
                           u"ローカルシナリオ変数の個数が規定値を超えています。\n"
                           u"規定値を増やすか、使用する変数を減らしてください。");
    }

    delete[] s_Definitions;
    // The count drops to 0 before the allocation, so GetScenarioVariableDefinitions returns null
    // if the allocation fails.
    s_DefinitionCount = 0;
    const DWORD count = globals + locals;
    s_Definitions = new (std::nothrow) SZuiVariableEntry[count > 0 ? count : 1];
    if (s_Definitions == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The bound keeps the copy inside the array even if this walk should yield more entries than
    // the counting walk did.
    for (bool more = database.First(&entry); more && s_DefinitionCount < count;
         more = database.Next(&entry)) {
        s_Definitions[s_DefinitionCount++] = entry;
    }
    // Name order is kept among equal index words.
    std::stable_sort(s_Definitions, s_Definitions + s_DefinitionCount,
                     [](const SZuiVariableEntry& a, const SZuiVariableEntry& b) {
                         return a.indexWord < b.indexWord;
                     });

    // The store gets its full fixed size whatever number of names is defined, and it has to exist
    // before the loop registers globals in it. The loop ends at the first failure, and the names
    // added up to then are removed below.
    hr = CreateGlobalScenarioVariables(kMaxGlobalScenarioVariables);
    for (DWORD i = 0; i < s_DefinitionCount && SUCCEEDED(hr); ++i) {
        hr = Register(s_Definitions[i]);
    }
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        ClearScenarioEngine();
        return hr;
    }
    return S_OK;
}

void ClearScenarioEngine() {
    ReleaseGlobalScenarioVariables();
    g_LocalVariableNames.Clear();
    delete[] s_Definitions;
    // Pointer and count are reset together, so no caller is handed freed memory and the delete[]
    // of a later InitScenarioSystem acts on null.
    s_Definitions = nullptr;
    s_DefinitionCount = 0;
}

const SZuiVariableEntry* GetScenarioVariableDefinitions(DWORD* count) {
    if (count != nullptr) {
        *count = s_DefinitionCount;
    }
    return s_DefinitionCount != 0 ? s_Definitions : nullptr;
}

CAdvTextInfoPack* GetScenarioTextInfo(const CLocalSceneParam* param) {
    // The null test has to stand first, because the last condition calls a method on param.
    if (param == nullptr || g_ScenarioTextInfo == nullptr || param->GetObjectIndex() != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return g_ScenarioTextInfo;
}

void ClearScenarioTextInfo(INT32 index) {
    if (index != 0 && index != -1) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // A record that does not exist is passed over silently here, whereas GetScenarioTextInfo logs
    // it.
    if (g_ScenarioTextInfo != nullptr) {
        g_ScenarioTextInfo->Reset();
    }
}

void DeleteAllSoundObjects() {
    g_SoundManager.DeleteAllObjects();
}
