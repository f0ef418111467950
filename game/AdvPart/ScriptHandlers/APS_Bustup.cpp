/*
 * Shows, replaces and clears bust-up objects, at once or behind a cross-fade. APS_ShowBustups
 * reads its entries into a CZuiWork_Bustup and hands them to PrepareBustupEntry; without a fade
 * that also applies them and the command ends. With one, the thread passes through
 * BustupFadeLoadWait, BustupFadeApply and BustupFadeEndWait, and APS_ClearBustups joins this chain
 * through BustupClearDelete. The steps share the thread's work and the adventure's transitionTask,
 * and visible objects must stay unchanged until the transition has started. Two further commands
 * give an object the origin of its bust-up picture and store an alignment in the scene record.
 */
#include "game/AdvPart/ScriptHandlers/APS_Bustup.h"

#include <new>

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectLipSync.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/effectcontrol/transition/Trans_CrossFade.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"
#include "platform/base/Format.h"

using namespace AdvObject;

namespace {

constexpr DWORD kMaxFadeMs = 30000;
constexpr DWORD kMaxBustupSide = 1024;
constexpr DWORD kLipSyncKey = 21;
// The cross-fade draws in the filter layer, over the bust-ups.
constexpr DWORD kCrossFadeDrawPriority = 0x06002710;
constexpr HRESULT HR_WRONG_WORK = MakeHr(0x80040204u);

HRESULT LogError(HRESULT hr) {
    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
}

// The type is part of the id, so bust-up 1 does not collide with object 1 of another type.
// Creation and lookup must both use this id.
DWORD BustupObjectId(DWORD number) {
    return MakeAdvObjectId(kAdvObjectTypeBustup, number);
}

// Numbers count from 1, so 0 is invalid and kBustupCount itself is valid.
bool IsBustupNumber(DWORD number) {
    return number >= 1 && number <= kBustupCount;
}

bool ScreenEffectsOn() {
    return (g_SystemInf.GetScreenEffectFlags(false) & 1) != 0;
}

// A fade time of a script; a longer one is cut with a warning.
DWORD FadeTime(INT32 value) {
    // A negative time turns into a huge unsigned one and is cut as well: -1 becomes 4294967295 and
    // ends as 30000.
    const DWORD ms = static_cast<DWORD>(value);
    if (ms > kMaxFadeMs) {
        LogPrintf(SRCLOC, LogLevelWarning, u"warning");
        return kMaxFadeMs;
    }
    return ms;
}

// Serves both for a new object and for registering an existing one again under the same id, which
// the reuse flag is there for.
CObject* CreateBustupObject(const BustupEntry* entry) {
    // Large enough for any number: 7 characters of prefix, at most 10 digits and the terminator
    // make 18.
    WCHAR name[32];
    mirabu::FormatW(name, 32, u"bustup-%u", entry->number);
    CObject* object = g_AdvObjectManager.CreateObject(
        BustupObjectId(entry->number), entry->priority,
        GetAdvObjectLayerFlags(kAdvObjectTypeBustup) | OBJFLAG_REUSE, name);
    if (object == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return object;
}

// Brings an object back to a plain look: no modules, alpha 255, white. It also removes the
// lip-sync module, so that has to be attached afterwards.
void ResetBustupObject(CObject* object) {
    object->DeleteAllModules();
    object->SetBlendMode(0);
    object->SetAlpha(255);
    object->SetColor(0xFFFFFF);
    object->SetAlignment(OBJFLAG_ALIGN_MASK);
}

// The origin stored with the picture in its bank file.
HRESULT ReadBustupOrigin(DWORD pictureIndex, SIntPair* origin) {
    WCHAR name[MAX_PATH];
    DWORD index = 0;
    HRESULT hr = MakeBustupBankFileName(name, &index, pictureIndex);
    // Starts at 0, 0 because origin is written even after a failure; callers look at the result
    // before using it.
    POINT at{0, 0};
    if (SUCCEEDED(hr)) {
        hr = ReadKavFileOrigin(&at, name, index, nullptr, 0);
    }
    *origin = {at.x, at.y};
    return hr;
}

HRESULT SetBustupOrigin(const BustupEntry* entry, CObject* object) {
    SIntPair origin;
    const HRESULT hr = ScriptLogFailure(SRCLOC, ReadBustupOrigin(entry->pictureIndex, &origin));
    // A failed read leaves the object's old origin in place.
    if (SUCCEEDED(hr)) {
        object->SetOrigin(&origin);
    }
    return hr;
}

HRESULT AttachBustupLipSync(CObject* object) {
    // Always a fresh module: it takes the mouth pictures of the new picture.
    object->RemoveModuleByKey(kLipSyncKey);
    CModule* module =
        CreateModuleInSlot(&g_AdvObjectManager, object, kLipSyncKey, kModuleTypeLipSync, 0);
    // The module gets its state before it is started. A missing module and refused parameters are
    // reported alike as E_FAIL.
    const DWORD state = 0;
    if (module == nullptr || !module->SetParameters(&state, sizeof(state))) {
        return LogError(E_FAIL);
    }
    return ScriptLogFailure(SRCLOC, module->Start());
}

// The entry's object goes after a failure.
HRESULT DeleteOnFailure(HRESULT hr, CObject* object) {
    // The result comes back unchanged, so the function can be wrapped around a call; on success
    // the object is not touched.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        g_AdvObjectManager.DeleteObjectIfOwned(object);
    }
    return hr;
}

// Stops the transition on a skip; true while it still runs.
bool TransitionRunning(AdvPart::CTWork_Adventure* adventure) {
    const bool skipInput = IsSkipInputActive();
    // Skip input pressed here also turns on the forced skip, so it carries over to later steps
    // instead of ending just this transition.
    if (skipInput || GetForcedSkip()) {
        StopTask(adventure->transitionTask);
        if (skipInput) {
            SetForcedSkip(true);
        }
    }
    // Asked after the stop, so a task that stops at once lets the wait end in the same call.
    return IsTaskActive(adventure->transitionTask);
}

HRESULT Adventure(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** out) {
    SAdvScriptAccess access;
    // The out pointer is written even when the lookup failed, so callers must check the result
    // first.
    const HRESULT hr = ScriptLogFailure(SRCLOC, GetAdventureWork(machineTask, &access));
    *out = access.adventure;
    return hr;
}

// Null means that the thread holds another kind of work or none; the callers then leave with
// HR_WRONG_WORK.
CZuiWork_Bustup* BustupWork(CScenarioThread* thread) {
    auto* work = thread->GetWorkAs<CZuiWork_Bustup>();
    if (work == nullptr) {
        LogPrintfHr(HR_WRONG_WORK, SRCLOC, LogLevelError, u"error");
    }
    return work;
}

// The task is stored in transitionTask, which TransitionRunning polls and stops later and which
// new commands test before they fade.
HRESULT StartCrossFade(AdvPart::CTWork_Adventure* adventure, DWORD fadeMs) {
    return ScriptLogFailure(SRCLOC, StartTransCrossFade(&adventure->transitionTask,
                                                        adventure->adventureTask, fadeMs,
                                                        kCrossFadeDrawPriority));
}

void DeleteAllBustups() {
    for (DWORD n = 1; n <= kBustupCount; ++n) {
        g_AdvObjectManager.DeleteObjectById(BustupObjectId(n));
    }
}

// The end of a fading show or clear: the next command runs in the frame after the
// transition's end.
HRESULT BustupFadeEndWait(CTaskInfo* machineTask, CTWork_Scenario*, CScenarioThread* thread,
                          bool*) {
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = Adventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // Also right when no transition was started: the task is then not active and the command ends
    // at the first check.
    return TransitionRunning(adventure) ? S_OK : ScriptEndWaitingCommand(thread);
}

HRESULT BustupFadeApply(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckScenarioSkip();
    CZuiWork_Bustup* work = BustupWork(thread);
    if (work == nullptr) {
        return HR_WRONG_WORK;
    }
    for (DWORD i = 0; i < work->entryCount; ++i) {
        const BustupEntry& entry = work->entries[i];
        CObject* object = g_AdvObjectManager.FindObject(BustupObjectId(entry.number));
        // An object can be missing here because its preparation failed and deleted it, or because
        // a number to be cleared was not in use. The other entries are still handled.
        if (object == nullptr) {
            continue;
        }
        // A failed entry loses its object but does not stop the loop, so the remaining bust-ups
        // still change.
        if ((entry.flags & BUSTUP_SHOW) != 0) {
            DeleteOnFailure(ApplyBustupEntry(&entry, object), object);
        } else {
            // Entries to be hidden were left alone by APS_ShowBustups when fading, so the old
            // bust-up stayed visible until now.
            g_AdvObjectManager.DeleteObjectIfOwned(object);
        }
    }
    thread->SetHandler(BustupFadeEndWait, nullptr);
    return S_OK;
}

HRESULT BustupFadeLoadWait(CTaskInfo* machineTask, CTWork_Scenario*, CScenarioThread* thread,
                           bool*) {
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = Adventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Bustup* work = BustupWork(thread);
    if (work == nullptr) {
        return HR_WRONG_WORK;
    }
    bool pending = false;
    for (DWORD i = 0; i < work->entryCount; ++i) {
        const BustupEntry& entry = work->entries[i];
        // Entries that only hide something have no picture to load and do not hold up the fade.
        CObject* object = (entry.flags & BUSTUP_SHOW) != 0
                              ? g_AdvObjectManager.FindObject(BustupObjectId(entry.number))
                              : nullptr;
        if (object == nullptr || !object->IsLoadPending()) {
            continue;
        }
        // On a forced skip the load is completed on the spot, so no entry stays pending and the
        // chain moves on in this call.
        if (GetForcedSkip()) {
            hr = ScriptLogFailure(SRCLOC, object->CompleteImageLoad(true));
            if (FAILED(hr)) {
                return hr;
            }
        } else {
            pending = true;
        }
    }
    // One unfinished picture delays all of them, so that the whole group changes behind a single
    // fade.
    if (pending) {
        return S_OK;
    }
    // The transition starts before BustupFadeApply changes any object, so it begins from the old
    // picture. On a forced skip or with effects off, the chain goes on without one.
    if (!GetForcedSkip() && ScreenEffectsOn()) {
        hr = StartCrossFade(adventure, work->fadeMs);
        if (FAILED(hr)) {
            return hr;
        }
    }
    thread->SetHandler(BustupFadeApply, nullptr);
    return S_OK;
}

// Runs one step after APS_ClearBustups started the cross-fade, so the bust-ups were still there
// when it began.
HRESULT BustupClearDelete(CTaskInfo*, CTWork_Scenario*, CScenarioThread* thread, bool*) {
    CheckScenarioSkip();
    DeleteAllBustups();
    thread->SetHandler(BustupFadeEndWait, nullptr);
    return S_OK;
}

// The entry checks of command 151; every problem is reported. True when there was none.
bool CheckEntries(CZuiWork_Bustup* work) {
    bool ok = true;
    // k counts from 1 because it appears in the messages; the array is read at k - 1.
    for (DWORD k = 1; k <= work->entryCount; ++k) {
        BustupEntry& entry = work->entries[k - 1];
        if (!IsBustupNumber(entry.number)) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"",
                        u"第 %u バストアップのバッファ番号の指定が間違っています。\n"
                        u"バッファ番号は 1 ～ %u の範囲で指定してください。",
                        k, kBustupCount);
            ok = false;
        }
        // An entry that hides a bust-up needs only a valid number, so its picture is not checked.
        if ((entry.flags & BUSTUP_SHOW) == 0) {
            continue;
        }
        const DWORD picture = entry.pictureIndex;
        if (picture == 0) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"",
                        u"第 %u バストアップの画像番号の指定が間違っています。\n"
                        u"バッファ番号は 1 以上の範囲で指定してください。",
                        k);
            ok = false;
        } else {
            SIZE size{0, 0};
            if (!CheckBustupImage(picture, false, &size)) {
                DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"",
                            u"第 %u バストアップの画像番号 %u "
                            u"の画像が存在していないか、破損しています。\n",
                            k, picture);
                ok = false;
                // Cleared so that a missing or damaged picture is not reported a second time for
                // its size.
                size = {0, 0};
            }
            // A side of exactly 1024 passes, 1025 is refused. Width and height are tested
            // separately.
            if (static_cast<DWORD>(size.cx) > kMaxBustupSide ||
                static_cast<DWORD>(size.cy) > kMaxBustupSide) {
                DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"",
                            u"第 %u バストアップの画像番号 %u の画像のサイズが %u "
                            u"を超えています。\nw=%u, h=%u",
                            k, picture, kMaxBustupSide, static_cast<DWORD>(size.cx),
                            static_cast<DWORD>(size.cy));
                ok = false;
            }
            // Turns the script's picture number, from 1, into an index from 0: picture 12 becomes
            // 11. Later steps expect the index, so the entries must go through here exactly once.
            entry.pictureIndex = picture - 1;
        }
    }
    return ok;
}

} // namespace

// Gives an object the entry's final look. The order matters: the loaded image is taken over first,
// then a reset clears old state, and the lip-sync module comes after the reset that would remove
// it. On failure the object is left half set, and the callers delete it.
HRESULT ApplyBustupEntry(const BustupEntry* entry, CObject* object) {
    if (entry->created == 0) {
        // Re-registering brings the new priority to an object that was there.
        object = CreateBustupObject(entry);
        if (object == nullptr) {
            return E_FAIL;
        }
    }
    HRESULT hr = S_OK;
    // A deferred entry had its picture loaded beside the visible one; this is the moment it takes
    // effect.
    if (entry->deferred != 0) {
        hr = ScriptLogFailure(SRCLOC, object->ApplyLoadedImage());
        if (FAILED(hr)) {
            return hr;
        }
    }
    // With keep set, alpha, colour, blend mode, alignment and other modules survive. Position,
    // origin and the lip-sync module are renewed either way.
    if (entry->keep == 0) {
        ResetBustupObject(object);
    }
    object->SetPosition(entry->x, entry->y);
    hr = SetBustupOrigin(entry, object);
    if (SUCCEEDED(hr)) {
        hr = AttachBustupLipSync(object);
    }
    if (FAILED(hr)) {
        return hr;
    }
    // Objects created by PrepareBustupEntry start hidden and appear here.
    if (!object->IsVisible()) {
        object->SetVisible(true);
    }
    object->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    return S_OK;
}

// Does the work on one entry that may happen before a fade. Deferred, it only requests the picture
// and leaves the visible state to ApplyBustupEntry later; otherwise it loads, applies and finishes
// in this call. It fills created, keep and deferred, which ApplyBustupEntry reads.
HRESULT PrepareBustupEntry(bool show, bool keep, bool deferred, BustupEntry* entry) {
    if (!IsBustupNumber(entry->number)) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"",
                      u"不正なバストアップバッファ番号です。: bustup-id=%u", entry->number);
        return E_INVALIDARG;
    }
    CObject* object = g_AdvObjectManager.FindObject(BustupObjectId(entry->number));
    if (!show) {
        // A deferred hide does nothing yet, because the old bust-up has to stay visible until the
        // fade has started.
        if (!deferred && object != nullptr) {
            g_AdvObjectManager.DeleteObjectIfOwned(object);
        }
        return S_OK;
    }
    entry->created = object == nullptr ? 1 : 0;
    // A new object has no state worth keeping, so the script's keep flag counts only for one that
    // existed before.
    entry->keep = object != nullptr && keep ? 1 : 0;
    if (object == nullptr) {
        object = CreateBustupObject(entry);
        if (object == nullptr) {
            return E_FAIL;
        }
        ResetBustupObject(object);
        // Hidden until its entry is applied, or a new bust-up could show up while its picture is
        // still loading or before the fade.
        object->SetVisible(false);
    }
    entry->deferred = deferred ? 1 : 0;
    object->SetImageId(MakeImageId(kImageKindBustup, static_cast<INT32>(entry->pictureIndex)),
                       deferred);
    HRESULT hr = DeleteOnFailure(object->RequestImageLoad(), object);
    if (FAILED(hr)) {
        return hr;
    }
    // Without a fade the picture must be complete before it is applied. A failure in either step
    // deletes the object, even one that was visible before this command.
    if (!deferred) {
        hr = object->CompleteImageLoad(true);
        if (SUCCEEDED(hr)) {
            hr = ApplyBustupEntry(entry, object);
        }
        if (FAILED(DeleteOnFailure(hr, object))) {
            return hr;
        }
    }
    object->UpdateDirtyRects();
    return S_OK;
}

// Parameter 0 is the fade time, followed by one block of values per entry. Nothing is changed
// until all entries have been read and checked; after that a failing entry is logged and the
// others go on.
MIRABU_SCRIPT_HANDLER(APS_ShowBustups) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = Adventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = new (std::nothrow) CZuiWork_Bustup;
    if (work == nullptr) {
        return LogError(E_OUTOFMEMORY);
    }
    // The thread holds the work from here on, so the error returns below do not free it.
    thread->SetWork(work);
    const DWORD paramCount = GetScriptCommandParamCount(thread);
    // The command's mode value is the number of entries.
    const DWORD n = GetScriptCommandMode(thread);
    // Tested before the entries are filled, which keeps the loop within the limit. The parameter
    // count must match exactly; with no entries it is 1, the fade time alone.
    if (n > kBustupEntryLimit || paramCount != kBustupParamsPerEntry * n + 1) {
        return LogError(E_FAIL);
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptLogFailure(SRCLOC, p.Setup(paramCount));
    if (FAILED(hr)) {
        return hr;
    }
    DWORD fadeMs = FadeTime(p.GetInt(0));
    work->entryCount = n;
    for (DWORD k = 0; k < n; ++k) {
        const DWORD at = kBustupParamsPerEntry * k + 1;
        BustupEntry& entry = work->entries[k];
        entry.flags = static_cast<DWORD>(p.GetInt(at));
        entry.number = static_cast<DWORD>(p.GetInt(at + 1));
        entry.pictureIndex = static_cast<DWORD>(p.GetInt(at + 2));
        entry.priority = static_cast<DWORD>(p.GetInt(at + 3));
        entry.x = p.GetInt(at + 4);
        entry.y = p.GetInt(at + 5);
    }
    // One bad entry rejects the whole command, and at this point no object has been touched.
    if (!CheckEntries(work)) {
        return LogError(E_FAIL);
    }
    work->paramCount = paramCount;
    // A fade that cannot run becomes 0, and the entries are then applied at once. A running
    // transition or fade is reported to the script's writer; a skipping scenario drops the fade
    // silently.
    if (fadeMs != 0) {
        if (IsTaskActive(adventure->transitionTask)) {
            fadeMs = 0;
            LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"",
                          u"既にトランジションが動作中の為、フェードを行いません。");
        } else if (IsTaskActive(adventure->fadeTask)) {
            fadeMs = 0;
            LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"",
                          u"既にフェードが動作中の為、フェードを行いません。");
        } else if (IsScenarioSkipping()) {
            fadeMs = 0;
        }
    }
    work->fadeMs = fadeMs;
    const bool deferred = fadeMs != 0;
    for (DWORD k = 0; k < n; ++k) {
        BustupEntry& entry = work->entries[k];
        const bool show = (entry.flags & BUSTUP_SHOW) != 0;
        // When fading, entries to be hidden wait for BustupFadeApply; without a fade they are
        // deleted here.
        if (show || !deferred) {
            ScriptLogFailure(
                SRCLOC,
                PrepareBustupEntry(show, (entry.flags & BUSTUP_KEEP_STATE) != 0, deferred, &entry));
        }
    }
    // Everything is already applied, so no continuation is needed.
    if (!deferred) {
        return ScriptEndCommand(thread, keepRunning);
    }
    thread->SetHandler(BustupFadeLoadWait, nullptr);
    return S_OK;
}

// Deletes all bust-ups, behind a cross-fade when one is asked for and can run. If not, whether
// through a running transition, a forced skip or disabled effects, they go at once and the command
// ends.
MIRABU_SCRIPT_HANDLER(APS_ClearBustups) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = Adventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 p(thread->GetParamAccess());
    hr = ScriptBeginCommand(&p, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD fadeMs = FadeTime(p.GetInt(0));
    if (fadeMs != 0) {
        if (IsTaskActive(adventure->transitionTask)) {
            LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"",
                          u"既にトランジションが動作中の為、フェードを行いません。");
        } else if (!GetForcedSkip() && ScreenEffectsOn()) {
            // Only the transition starts in this call; the deletion is left to BustupClearDelete,
            // so the fade begins with the bust-ups still present.
            hr = StartCrossFade(adventure, fadeMs);
            if (FAILED(hr)) {
                return hr;
            }
            thread->SetHandler(BustupClearDelete, nullptr);
            return S_OK;
        }
    }
    DeleteAllBustups();
    return ScriptEndCommand(thread, keepRunning);
}

// Lets an object of any kind that shows a bust-up picture use the origin stored with it.
// Unsuitable targets are reported or ignored, and the command still succeeds.
MIRABU_SCRIPT_HANDLER(APS_SetObjectBustupMode) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 2, [](CParamCtrl3& p) {
        const BYTE kind = static_cast<BYTE>(p.GetInt(0));
        const DWORD localId = static_cast<DWORD>(p.GetInt(1));
        if (localId == 0) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script ObjectBustupMode",
                        u"ID に 0 を指定することはできません。");
            return S_OK;
        }
        const DWORD id = MakeAdvObjectId(kind, localId);
        CObject* object = g_AdvObjectManager.FindObject(id);
        if (object == nullptr) {
            return S_OK;
        }
        const INT32 source = object->GetImageId();
        // A negative id is ruled out before its kind is worked out.
        if (source < 0 || ImageKind(source) != kImageKindBustup) {
            DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script ObjectBustupMode",
                        u"オブジェクト %u( %u, %u ) の画像はバストアップ用ではありません。", id,
                        static_cast<DWORD>(kind), localId);
            return S_OK;
        }
        object->SetAlignment(OBJFLAG_ALIGN_MASK);
        // The remainder strips the picture kind from the image id and leaves the index within the
        // bust-up banks.
        const DWORD index = static_cast<DWORD>(source % kImageKindStep);
        SIntPair origin;
        const HRESULT hr = ReadBustupOrigin(index, &origin);
        if (SUCCEEDED(hr)) {
            object->SetOrigin(&origin);
            // Drawn one pixel in from each edge.
            object->SetEdgeTrim(true, true);
        } else {
            // The alignment set above stays even without an origin. A missing origin record gets
            // its own message, as the picture itself may be in order.
            LogHResultError(SRCLOC, hr);
            if (hr == HR_RECORD_CHECK) {
                DebugMsgBox(SRCLOC, g_hMainWnd, 0, u"script ObjectBustupMode",
                            u"画像に原点情報が添付されていないようです。: index=%u", index);
            }
        }
        // Needed on both paths, since the alignment has changed in either case.
        object->SetStateBits(OBJSTATE_INPUTS_CHANGED);
        return S_OK;
    });
}

MIRABU_SCRIPT_HANDLER(APS_SetBustupAlignment) {
    (void)machineTask;
    (void)machine;
    return ScriptRunCommand(thread, keepRunning, 2, [&](CParamCtrl3& p) {
        const INT32 horizontal = p.GetInt(0);
        const INT32 vertical = p.GetInt(1);
        // Packs both values into one number, horizontal in bits 0 and 1, vertical in bits 2 and 3.
        // Horizontal 2 and vertical 1 give 2 | 4 = 6; a value outside 0 to 2 counts as 0 for its
        // own axis only.
        const DWORD bits =
            (horizontal >= 0 && horizontal <= 2 ? static_cast<DWORD>(horizontal) : 0) |
            (vertical >= 0 && vertical <= 2 ? static_cast<DWORD>(vertical) << 2 : 0);
        // Only the record is changed; bust-ups already on screen are not touched here. Without a
        // record the command does nothing and still succeeds.
        if (CLocalSceneParam* record = thread->GetRecord(); record != nullptr) {
            record->SetBustupAlignment(bits);
        }
        return S_OK;
    });
}

// Only the four commands are listed; the continuations of the fade chain are set by SetHandler and
// have no ids.
void AddBustupScriptCommands(ScriptCommandHandler* table, DWORD count) {
    static constexpr SScriptCommandEntry kEntries[] = {
        {kApsSetObjectBustupModeId, APS_SetObjectBustupMode},
        {kApsShowBustupsId, APS_ShowBustups},
        {kApsClearBustupsId, APS_ClearBustups},
        {kApsSetBustupAlignmentId, APS_SetBustupAlignment},
    };
    PlaceScriptCommands(table, count, kEntries);
}
