/*
 * Links the save screens to the slot files and keeps the globals of the running session. Functions
 * that take a slot number either build its path with MakeLocalSaveFileName or hand the number on
 * to LoadLocalSaveSlot and SaveLocalSaveSlot, which pack and unpack the file.
 * RegisterLocalSaveData has to run before a save from the menu or a restore, since both need
 * g_pLocalSaveData; ReleaseLocalSaveData clears the same three pointers again. Play time, scenario
 * value, title and comment gather in g_SessionHeader between saves, and ResetSession empties it
 * for a new game.
 */
#include "common/savecontrol/LocalSaveSlot.h"

#include <algorithm>

#include "common/Folders.h"
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFolder.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

CAdvTextInfoPack* g_ScenarioTextInfo = nullptr;

namespace {

constexpr WCHAR kWriteFailed[] = u"セーブファイルの書き込みに失敗しました。\n%s";
// Here file= follows the %s directly, so a line break between them has to come from the reason
// text.
constexpr WCHAR kWriteFailedWithFile[] = u"セーブファイルの書き込みに失敗しました。\n%sfile=%u\n";

// The scene list of the registered private data; null without one.
CLocalSceneParamList* RegisteredSceneList() {
    if (g_pLocalSaveData == nullptr) {
        return nullptr;
    }
    // Looked up anew on each call, so no list pointer is kept here that could outlive the
    // registered data.
    ILocalSavePrivateDataSet* set = g_pLocalSaveData->GetPrivateDataSet2();
    if (set == nullptr || set->privateData == nullptr) {
        return nullptr;
    }
    return set->privateData->memberTable.sceneParams;
}

} // namespace

bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) {
    if (buffer == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    // Three digits are the minimum: slot 7 gives MirabuOverture007.bin, slot 1000 gives
    // MirabuOverture1000.bin. The folder text must end with its separator, as none is added here.
    const std::u16string path =
        mirabu::FormatToString(u"%sMirabuOverture%03u.bin", g_SaveFolder, slot);
    // MAX_PATH counts the terminator, so MAX_PATH - 1 characters is the longest path that passes.
    if (path.size() >= MAX_PATH) {
        // Cut, it would name another file.
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    mirabu::WStrCopy(buffer, MAX_PATH, path);
    return true;
}

DWORD LocalSaveSlotExists(DWORD slot) {
    WCHAR path[MAX_PATH];
    if (!MakeLocalSaveFileName(path, slot)) {
        // A name that cannot be built looks the same to the caller as an absent file.
        return INVALID_FILE_ATTRIBUTES;
    }
    return GetFileAttributesW(path);
}

bool LocalSaveSlotIsFile(DWORD slot) {
    // An absent file's attributes have the folder bit set as well.
    return (LocalSaveSlotExists(slot) & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT VerifyLocalSaveSlot(DWORD slot) {
    WCHAR path[MAX_PATH];
    if (!MakeLocalSaveFileName(path, slot)) {
        return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                           u"error");
    }
    const HRESULT hr = VerifyLocalSaveFile(path);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT OpenLocalSaveFileForRead(CRWFile* file, DWORD slot) {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    WCHAR path[MAX_PATH];
    if (!MakeLocalSaveFileName(path, slot)) {
        return LogPrintfHr(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), SRCLOC, LogLevelError,
                           u"error");
    }
    const HRESULT hr = file->Open(path, true, false, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool DeleteLocalSaveSlot(DWORD slot) {
    // Refusing slot 0 first also keeps slot - 1 below from wrapping round. Slot 5 is held in the
    // settings as 4, and -1 stands for no last slot.
    if (slot == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    WCHAR path[MAX_PATH];
    if (!MakeLocalSaveFileName(path, slot)) {
        return false;
    }
    // The settings keep the last saved slot less one.
    if (static_cast<INT32>(slot - 1) == g_SystemInf.GetLastSaveSlot()) {
        g_SystemInf.SetLastSaveSlot(-1);
    }
    return DeleteFileW(path) != FALSE;
}

HRESULT RestoreLocalSaveSlot(DWORD slot) {
    if (slot == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (g_pLocalSaveData == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = LoadLocalSaveSlot(slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// slotNumber counts from 0 and the box from 1, so 4 is shown as file=5. The value -1 needs its own
// branch, for as a DWORD plus 1 it would be shown as file=0.
void ShowSaveWriteError(HRESULT hr, INT32 slotNumber) {
    const WCHAR* reason = SaveWriteErrorReason(hr);
    if (slotNumber == -1) {
        ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr, kWriteFailed, reason);
    } else {
        ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr, kWriteFailedWithFile, reason,
                            static_cast<DWORD>(slotNumber) + 1);
    }
}

// The registered data, the slot, the scene list and the title's length are checked before anything
// is stored, so a call refused there changes nothing. Title and comment are then set ahead of the
// thumbnail and the write, and stay changed if one of those fails.
HRESULT SaveFromMenu(const WCHAR* title, const WCHAR* comment, DWORD slot) {
    if (g_pLocalSaveData == nullptr || g_pTaskController == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    if (slot == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLocalSceneParamList* list = RegisteredSceneList();
    if (list == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = S_OK;
    if (title != nullptr) {
        // The search looks at no more than MENU_SAVE_TITLE_CHARS characters, so a title without a
        // terminator is not read past them. With 71 characters and a terminator length is 71 and
        // passes; 72 without one give 72 and are refused.
        const size_t length = std::find(title, title + MENU_SAVE_TITLE_CHARS, WCHAR(0)) - title;
        if (length >= MENU_SAVE_TITLE_CHARS) {
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        }
        hr = list->SetSaveTitle(title, static_cast<INT32>(length));
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (comment != nullptr) {
        mirabu::WStrCopy(g_SessionHeader.comment, SLOT_COMMENT_CHARS, comment);
    }
    hr = MakeThumbnail(nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = SaveLocalSaveSlot(slot, &g_DefaultThumbnail);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ShowSaveWriteError(hr, -1);
        // S_FALSE passes SUCCEEDED, so a caller that must know whether the slot was written has to
        // compare with S_OK. The settings and the global save are left alone in this case.
        return S_FALSE;
    }
    SaveSettingsAfterSave();
    return S_OK;
}

// The two writes do not depend on each other: when the settings fail, the global save is still
// tried, and each failure gets its own box. Nothing is returned, so the slot save counts as done
// either way.
void SaveSettingsAfterSave() {
    // The first line is the one the exit's retry question starts with.
    if (const HRESULT hr = SaveSystemSettings(); FAILED(hr)) {
        ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr,
                            u"システム設定ファイルに書き込めませんでした。\n%scode=0x%08x\n",
                            SaveWriteErrorReason(hr), static_cast<DWORD>(hr));
    }
    if (const HRESULT hr = SaveGlobalSave(); FAILED(hr)) {
        ReportToDebugWindow(SRCLOC, nullptr, MB_ICONERROR, nullptr,
                            u"グローバルセーブファイルに書き込めませんでした。\n%scode=0x%08x\n",
                            SaveWriteErrorReason(hr), static_cast<DWORD>(hr));
    }
}

void UpdateSessionTitle() {
    const CLocalSceneParamList* list = RegisteredSceneList();
    if (list == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    // GetSaveTitle fills kSaveTitleChars characters, zeros included, so the buffer must have room
    // for them all. The header's field is shorter and takes at most 36 characters and a
    // terminator.
    WCHAR title[46] = {};
    list->GetSaveTitle(title);
    mirabu::WStrCopy(g_SessionHeader.sceneTitle, SLOT_TITLE_CHARS, title);
}

HRESULT RegisterLocalSaveData(ILocalSaveData* data) {
    if (data == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = data->Create();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The members are looked up after Create but before any global is set, so data refused by
    // these checks leaves an earlier registration in place.
    ILocalSavePrivateDataSet* set = data->GetPrivateDataSet2();
    const ILocalSavePrivateData* privateData = set != nullptr ? set->privateData : nullptr;
    if (privateData == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const SLocalSavePrivateMembers& members = privateData->memberTable;
    if (members.sceneParams == nullptr || members.textInfo == nullptr ||
        members.localVariables == nullptr || members.textHistory == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    g_pLocalSaveData = data;
    // Set before OnRegistered is called, so that the globals already point at the new data while
    // it runs.
    g_ScenarioVariables = members.localVariables;
    g_ScenarioTextInfo = members.textInfo;
    hr = data->OnRegistered();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The variables and text-info pointers lead into the private data, so they are cleared along with
// the object they came from.
void ReleaseLocalSaveData() {
    if (g_pLocalSaveData != nullptr) {
        g_pLocalSaveData->Release();
    }
    g_pLocalSaveData = nullptr;
    g_ScenarioVariables = nullptr;
    g_ScenarioTextInfo = nullptr;
}

// Works without registered data too: the steps that need an object are skipped and the session
// header is still replaced.
void ResetSession() {
    if (g_ScenarioVariables != nullptr) {
        g_ScenarioVariables->ZeroAll();
    }
    ClearScenarioTextInfo(-1);
    if (g_ScenarioTextInfo != nullptr) {
        g_ScenarioTextInfo->SetSpeakerName(u"Normal");
    }
    g_SessionHeader = SLocalSaveHeader();
    if (g_pLocalSaveData != nullptr) {
        g_pLocalSaveData->Reset();
    }
}

void AddPlayTime(DWORD ms) {
    // The sum is made in 64 bits and then capped: 35999999000 ms plus 5000 ms gives 36000004000,
    // which is held at 35999999999.
    g_SessionHeader.playTimeMs = std::min(g_SessionHeader.playTimeMs + ms, PLAY_TIME_MAX_MS);
}

void SetSessionValue(DWORD value) {
    // Capped before it is narrowed to a BYTE: 256 becomes 3, where narrowing first would make it
    // 0.
    g_SessionHeader.scenarioValue = static_cast<BYTE>(std::min(value, SESSION_VALUE_MAX));
}

DWORD GetSessionValue() {
    return g_SessionHeader.scenarioValue;
}
