/*
 * Keeps sound objects and presets in two lists sorted by id, opens sound data through callbacks
 * registered per kind, and turns both lists into a checked byte block and back. A manager with a
 * task controller is live and owns running objects; one without it holds such a block in
 * m_Snapshot. CSoundStack is an array of these snapshot managers: Push saves the live manager into
 * the next slot, and Pop merges the top slot back. Loading leaves the tasks of the objects it
 * handles paused until RestoreAll runs, so a load has to be followed by a restore.
 */
#include "common/soundcontrol/SoundManager.h"

#include <cstring>
#include <string>

#include "common/AppFolders.h"
#include "common/advobject/AdvMBlock.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/module/Asm_FX_Fade.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace AdvSound {

namespace {

// The tags open the preset part, the object part and the stack header; the loaders compare them,
// so changing one makes existing saves unreadable.
constexpr BYTE kPresetTag[4] = {'A', 'd', 'P', 'r'};
constexpr BYTE kObjectsTag[4] = {'A', 'd', 'v', 'O'};
constexpr BYTE kStackTag[4] = {'A', 'S', 'S', 'k'};
constexpr const WCHAR* kNotRegistered = u"not registered";

// A failed file read or write as an HRESULT (the file layer has logged the cause).
HRESULT FileFailure() {
    const HRESULT hr = HResultFromLastError();
    // The caller is already on a failure path, so a last error that reads as success must not be
    // passed on as S_OK.
    return hr != S_OK ? hr : E_FAIL;
}

// Takes the caller's place so that the log names the refusing check, and returns false so that it
// can end a condition or a return.
bool Refused(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return false;
}

// A part header of a state: tag, count, CRC.
bool WriteStateHeader(BYTE** cursor, DWORD* room, const BYTE* tag, DWORD count) {
    WORD crc = 0;
    if (!WriteToBuffer(cursor, room, tag, 4, &crc) ||
        !WriteToBuffer(cursor, room, &count, 4, &crc)) {
        return false;
    }
    // These two bytes are ordered so that a CRC run over tag, count and the stored bytes ends at
    // 0, which is the test LoadStatePart makes.
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteToBuffer(cursor, room, stored, 2, nullptr);
}

// A registered name: the given one (shorter than 16 characters) or "<prefix><kind>".
bool MakeKindName(WCHAR* out, const WCHAR* name, const WCHAR* prefix, DWORD kind) {
    if (name == nullptr) {
        // Kind 3 without a name becomes "Bank3" or "Type3".
        mirabu::FormatW(out, SND_KIND_NAME_CHARS, u"%s%u", prefix, kind);
        return true;
    }
    const size_t length = std::char_traits<char16_t>::length(name);
    // A length equal to the limit is refused too, because the terminator needs the last place.
    if (length >= SND_KIND_NAME_CHARS) {
        return false;
    }
    std::memcpy(out, name, (length + 1) * sizeof(WCHAR));
    return true;
}

} // namespace

// Two part headers with a count of 0, presets first: the same layout SaveState gives for empty
// lists, so a live manager can load it.
std::vector<BYTE> MakeEmptySoundState() {
    std::vector<BYTE> state(SND_EMPTY_STATE_SIZE, 0);
    BYTE* cursor = state.data();
    DWORD room = SND_EMPTY_STATE_SIZE;
    WriteStateHeader(&cursor, &room, kPresetTag, 0);
    WriteStateHeader(&cursor, &room, kObjectsTag, 0);
    return state;
}

CSndManager::~CSndManager() {
    Release();
}

// Sets the manager up as live, with a controller and the two built-in module types, or as a
// snapshot holder with an empty state. A live manager needs Release before a second live Init, as
// the module types would be refused as duplicates.
HRESULT CSndManager::Init(CTaskController* controller, bool live) {
    if (!live) {
        // Must come before ClearSnapshot, which refuses a live manager.
        m_Controller = nullptr;
        const HRESULT hr = ClearSnapshot();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        return S_OK;
    }
    if (controller == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!RegisterModuleCreator(SNDMODULE_TYPE_NULL, CreateSndModule<CSndModule_Null>) ||
        !RegisterModuleCreator(SNDMODULE_TYPE_FX_FADE, CreateSndModule<CSndModule_FX_Fade>)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Set last, so a failed registration does not make the manager live.
    m_Controller = controller;
    return S_OK;
}

// ---- registries

bool CSndManager::RegisterModuleCreator(DWORD type, SndModuleCreateProc creator) {
    if (creator == nullptr) {
        return Refused(SRCLOC);
    }
    // A type keeps its first creator; replacing one is refused rather than done silently.
    if (m_Creators.Find(type) != nullptr) {
        return Refused(SRCLOC);
    }
    return m_Creators.Add(type, creator) != nullptr || Refused(SRCLOC);
}

SImageBankInfo* CSndManager::FindBank(DWORD kind) {
    BankList::Node* node = m_Banks.Find(kind);
    return node != nullptr ? &node->value : nullptr;
}

SSysStateInterfaceInfo* CSndManager::FindType(DWORD kind) {
    KindList::Node* node = m_Kinds.Find(kind);
    return node != nullptr ? &node->value : nullptr;
}

// Every check comes before the add, so a refused bank leaves the registry as it was. A null name
// gets a default; a name that is too long is refused, not cut.
bool CSndManager::RegisterBank(DWORD kind, const WCHAR* name, SndBankOpenProc open) {
    SImageBankInfo info{};
    info.open = open;
    if (kind >= SND_KIND_LIMIT || open == nullptr ||
        !MakeKindName(info.name, name, u"Bank", kind) || FindBank(kind) != nullptr) {
        return Refused(SRCLOC);
    }
    return m_Banks.Add(kind, info) != nullptr || Refused(SRCLOC);
}

// Follows the same rules as RegisterBank in a registry of its own; a kind normally needs an entry
// in both.
bool CSndManager::RegisterType(DWORD kind, const WCHAR* name, SndKindStateProc state) {
    SSysStateInterfaceInfo info{};
    info.state = state;
    if (kind >= SND_KIND_LIMIT || state == nullptr ||
        !MakeKindName(info.name, name, u"Type", kind) || FindType(kind) != nullptr) {
        return Refused(SRCLOC);
    }
    return m_Kinds.Add(kind, info) != nullptr || Refused(SRCLOC);
}

const WCHAR* CSndManager::GetBankName(DWORD kind) {
    const SImageBankInfo* info = FindBank(kind);
    return info != nullptr ? info->name : kNotRegistered;
}

const WCHAR* CSndManager::GetTypeName(DWORD kind) {
    const SSysStateInterfaceInfo* info = FindType(kind);
    return info != nullptr ? info->name : kNotRegistered;
}

// What arg means is up to the kind's callback. An unregistered kind has volume 0.
DWORD CSndManager::GetKindVolume(DWORD kind, DWORD arg) {
    const SSysStateInterfaceInfo* info = FindType(kind);
    return info != nullptr ? info->state(SNDKIND_VOLUME, arg) : 0;
}

// An unregistered kind counts as not disabled even when sound is off altogether, because that
// check comes first. For registered kinds g_SoundEnabled overrides their own switch.
bool CSndManager::IsKindDisabled(DWORD kind) {
    const SSysStateInterfaceInfo* info = FindType(kind);
    if (info == nullptr) {
        return false;
    }
    if (!g_SoundEnabled) {
        return true;
    }
    return info->state(SNDKIND_IS_OFF, 0) != 0;
}

// Changes only the kind's own switch; with g_SoundEnabled false, IsKindDisabled goes on returning
// true.
bool CSndManager::SetKindDisabled(DWORD kind, bool off) {
    const SSysStateInterfaceInfo* info = FindType(kind);
    if (info == nullptr) {
        return false;
    }
    info->state(SNDKIND_SWITCH, off ? 1 : 0);
    return true;
}

HRESULT CSndManager::OpenSound(DWORD soundId, CPavaneAudioPlayer* player, WCHAR* displayName) {
    if (displayName != nullptr) {
        // A placeholder, so that the name is readable when no bank is found; a bank's open
        // callback may overwrite it.
        mirabu::FormatW(displayName, SND_DISPLAY_NAME_CHARS, u"???");
    }
    if (player == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The player is reused for the new sound, so whatever it still plays is stopped before the
    // open.
    if (player->IsPlaying()) {
        player->Stop(true);
    }
    const SImageBankInfo* bank = FindBank(SndKindOf(soundId));
    if (bank == nullptr) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    // The low 24 bits are the number within the bank: of 0x0200012C the callback sees 0x12C, which
    // is 300.
    const HRESULT hr = bank->open(soundId & 0xFFFFFFu, player, displayName);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

// Returns null after logging, both for an unknown type and for a creator that gives nothing. The
// new module belongs to the caller.
CSndModule* CSndManager::CreateModule(DWORD type) {
    CreatorList::Node* creator = m_Creators.Find(type);
    CSndModule* module = creator != nullptr ? creator->value(nullptr) : nullptr;
    if (module == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    // creator cannot be null here, since a missing one has left module null and returned above.
    module->m_Creator = creator->value;
    return module;
}

// ---- objects

CSndObject* CSndManager::FirstIn(ObjectList& list) {
    return list.IsEmpty() ? nullptr : static_cast<CSndObject*>(list.First());
}

// The list is a ring closed by its head node, so reaching the head is the end. Read the next
// object before destroying the current one.
CSndObject* CSndManager::NextIn(ObjectList& list, CSndObject* object) {
    return object->next == list.Head() ? nullptr : static_cast<CSndObject*>(object->next);
}

// The id is the sort key, so it must be final before the object goes in; saves are written in this
// order.
void CSndManager::InsertInto(ObjectList& list, CSndObject* object) {
    list.InsertSorted(object->GetId(), object);
}

// Returns an object the manager owns, or null after logging. An id in use is refused unless the
// caller passes SNDOBJ_CREATE_REUSE and the object there has a task; then that same object comes
// back.
CSndObject* CSndManager::CreateObject(DWORD objectId, DWORD flags, const WCHAR* name) {
    if (!IsLive()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (name == nullptr) {
        name = u"unknown";
    }
    if (CSndObject* existing = FindObject(objectId); existing != nullptr) {
        if ((flags & SNDOBJ_CREATE_REUSE) == 0 || existing->GetTask() == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return nullptr;
        }
        existing->CreateTask(
            mirabu::FormatToString(u"AdvSound-%u[\"%s\"]", objectId, name).c_str());
        return existing;
    }
    auto* object = new (std::nothrow) CSndObject(objectId, name);
    if (object == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    const HRESULT hr = AddObject(object);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // AddObject may have got as far as the task or the list before failing, so the full
        // teardown is needed rather than a plain delete.
        DestroyObject(object);
        return nullptr;
    }
    return object;
}

// Takes the object over only on success. After a failure the caller must end it with
// DestroyObject, because it may already have a task and stand in the list.
HRESULT CSndManager::AddObject(CSndObject* object) {
    if (object == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!IsLive()) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    // Set before the task is created, so the object has its manager from the first moment the task
    // exists.
    object->SetManager(this);
    HRESULT hr = object->CreateTask(
        mirabu::FormatToString(u"AdvSound-%u[\"%s\"]", object->GetId(), object->GetName().c_str())
            .c_str());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    InsertInto(m_Objects, object);
    // An insertion ends a walk by GetFirstObject and GetNextObject: the next GetNextObject returns
    // null.
    m_Cursor = nullptr;
    CTaskInfo* task = object->GetTask();
    task->Hide();
    task->SetFlags(task->GetFlags() | TASKFLAG_RESIDENT);
    if (!m_Controller->AddTask(nullptr, task, 0)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

CSndObject* CSndManager::FindObject(DWORD objectId) {
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        if (o->GetId() == objectId) {
            return o;
        }
    }
    return nullptr;
}

// The walk's position is a single member, so two walks cannot be nested. Adding or destroying an
// object ends it.
CSndObject* CSndManager::GetFirstObject() {
    m_Cursor = FirstIn(m_Objects);
    return m_Cursor;
}

CSndObject* CSndManager::GetNextObject() {
    if (m_Cursor != nullptr) {
        m_Cursor = NextIn(m_Objects, m_Cursor);
    }
    return m_Cursor;
}

// Ends an object or a preset together with its task, if it has one. Nothing here unlinks it from
// its list, so the callers rely on its destructor for that.
void CSndManager::DestroyObject(CSndObject* object) {
    // The cursor might point at this very object, which is about to be freed.
    m_Cursor = nullptr;
    if (CTaskInfo* task = object->GetTask(); task != nullptr) {
        // The task can outlive the object until the controller releases it. With an idle release
        // procedure and no work pointer, that later release does not touch the deleted object.
        task->SetWorkReleaseProc(IdleTaskProc);
        task->SetWork(nullptr);
        StopTaskAndClearSlot(task);
        // A task that never reached the tree is not released by the controller.
        if (!task->IsLinked() && task->GetParent() == nullptr) {
            delete task;
        }
    }
    delete object;
}

// The pointer is only compared with the list's entries until it is found, so null or an object of
// another manager gives false without being dereferenced.
bool CSndManager::RemoveObject(CSndObject* object) {
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        if (o == object) {
            DestroyObject(object);
            return true;
        }
    }
    return false;
}

void CSndManager::DeleteAllObjects() {
    // Takes the first object anew each time, so no pointer to a destroyed one is followed; the
    // loop ends only because destruction removes the object from the list.
    while (CSndObject* object = FirstIn(m_Objects)) {
        DestroyObject(object);
    }
}

void CSndManager::DeleteAllPresets() {
    while (CSndObject* preset = FirstIn(m_Presets)) {
        DestroyObject(preset);
    }
}

// Stops at the first object that fails; those with higher ids keep their old volume.
bool CSndManager::UpdateAllVolumes() {
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        if (!o->ApplyVolume()) {
            return Refused(SRCLOC);
        }
    }
    return true;
}

// Calls Play again on the objects that report playing, and leaves the others alone. The first
// failure ends the pass.
bool CSndManager::ReplayPlaying() {
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        if (o->IsPlaying()) {
            const HRESULT hr = o->Play();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return false;
            }
        }
    }
    return true;
}

// The second half of a load: restores the objects in id order and lifts the pause that the load
// set. After a failure, the failing object and those behind it stay as they were.
HRESULT CSndManager::RestoreAll() {
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        const HRESULT hr = o->Restore();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Only after Restore has succeeded, so a task does not run on a half-restored object.
        if (CTaskInfo* task = o->GetTask(); task != nullptr) {
            task->SetFlags(task->GetFlags() & ~TASKFLAG_PAUSE);
        }
    }
    return S_OK;
}

// Drops the content but keeps controller, kinds, banks and module types, so the manager can be
// used on. The snapshot is left with no bytes at all, unlike ClearSnapshot, which writes an empty
// state.
void CSndManager::Clear() {
    DeleteAllPresets();
    DeleteAllObjects();
    m_Snapshot.clear();
}

// Drops the registrations as well; further live use takes Init and new registrations of kinds and
// banks.
void CSndManager::Release() {
    Clear();
    // The controller may go away after this; a released manager is no longer live.
    m_Controller = nullptr;
    m_Kinds.Clear();
    m_Banks.Clear();
    m_Creators.Clear();
}

// ---- presets

HRESULT CSndManager::AddPreset(CPresetModuleSet* preset) {
    if (preset == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The manager owns the preset from here on. Presets get no task, and an id already present is
    // not checked for, so the caller has to look with FindPreset.
    InsertInto(m_Presets, preset);
    return S_OK;
}

CPresetModuleSet* CSndManager::FindPreset(DWORD objectId) {
    for (CSndObject* o = FirstIn(m_Presets); o != nullptr; o = NextIn(m_Presets, o)) {
        if (o->GetId() == objectId) {
            // The cast holds because only AddPreset puts anything into this list.
            return static_cast<CPresetModuleSet*>(o);
        }
    }
    return nullptr;
}

bool CSndManager::DeletePreset(DWORD objectId) {
    CPresetModuleSet* preset = FindPreset(objectId);
    if (preset == nullptr) {
        return false;
    }
    DestroyObject(preset);
    return true;
}

// ---- state

HRESULT CSndManager::SaveState(std::vector<BYTE>* out) {
    // A live manager is written in two passes: the first adds up the sizes and counts, the second
    // fills a buffer of exactly that size. A snapshot manager hands out its stored bytes.
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!IsLive()) {
        *out = m_Snapshot;
        return S_OK;
    }
    DWORD size = 2 * SND_STATE_HEADER_SIZE;
    DWORD presets = 0;
    DWORD objects = 0;
    for (CSndObject* o = FirstIn(m_Presets); o != nullptr; o = NextIn(m_Presets, o)) {
        size += o->GetSaveSize();
        ++presets;
    }
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        // ShouldSave must answer the same in both passes, or the count in the header and the
        // buffer size no longer match the records.
        if (o->ShouldSave()) {
            size += o->GetSaveSize();
            ++objects;
        }
    }
    out->assign(size, 0);
    BYTE* cursor = out->data();
    DWORD room = size;
    if (!WriteStateHeader(&cursor, &room, kPresetTag, presets)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    for (CSndObject* o = FirstIn(m_Presets); o != nullptr; o = NextIn(m_Presets, o)) {
        // The record comes first because it carries the number of modules that LoadStatePart needs
        // to read what follows.
        HRESULT hr = o->WriteRecord(&cursor, &room);
        if (SUCCEEDED(hr)) {
            hr = o->WriteModules(&cursor, &room);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (!WriteStateHeader(&cursor, &room, kObjectsTag, objects)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    for (CSndObject* o = FirstIn(m_Objects); o != nullptr; o = NextIn(m_Objects, o)) {
        if (!o->ShouldSave()) {
            continue;
        }
        HRESULT hr = o->WriteRecord(&cursor, &room);
        if (SUCCEEDED(hr)) {
            hr = o->WriteModules(&cursor, &room);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

void CSndManager::PauseTask(CSndObject* object) {
    // Presets have no task and pass through unchanged.
    if (CTaskInfo* task = object->GetTask(); task != nullptr) {
        task->SetFlags(task->GetFlags() | TASKFLAG_PAUSE);
    }
}

// Reads one part, presets or objects, and advances cursor and remaining past it. Without merge the
// part replaces the list. With merge, the callback decides per id between present and saved
// object: with ids 1 and 2 present and 2 and 3 saved, it is called for 2 with both, for 3 with
// only the loaded one, and at the end for 1 with only the existing one.
HRESULT CSndManager::LoadStatePart(bool presets, const BYTE** cursor, DWORD* remaining,
                                   SndMergeProc merge, void* context) {
    ObjectList& list = presets ? m_Presets : m_Objects;
    const DWORD part = presets ? 0 : 1;
    WORD crc = 0;
    BYTE tag[4];
    BYTE countBytes[4];
    BYTE stored[2];
    if (!ReadFromBuffer(cursor, remaining, tag, 4, &crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (std::memcmp(tag, presets ? kPresetTag : kObjectsTag, 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // The stored CRC goes through the CRC as well, so an intact header leaves crc at 0.
    if (!ReadFromBuffer(cursor, remaining, countBytes, 4, &crc) ||
        !ReadFromBuffer(cursor, remaining, stored, 2, &crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = le::Load32(countBytes);
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // Nothing has been changed up to here, so a damaged header leaves the list as it was. A bad
    // record further on does not: records already taken in stay.
    if (merge != nullptr) {
        for (CSndObject* o = FirstIn(list); o != nullptr; o = NextIn(list, o)) {
            // A mark of 0 means not yet seen in this load; what still has it after the records is
            // absent from the saved state.
            o->SetMergeMark(0);
        }
    } else if (presets) {
        DeleteAllPresets();
    } else {
        DeleteAllObjects();
    }

    for (DWORD i = 0; i < count; ++i) {
        CSndObject* loaded =
            presets ? new (std::nothrow) CPresetModuleSet() : new (std::nothrow) CSndObject();
        if (loaded == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        DWORD modules = 0;
        HRESULT hr = loaded->ReadRecord(cursor, remaining, &modules);
        if (SUCCEEDED(hr)) {
            // The object has its manager while its modules are read, and loses it again because it
            // is not yet accepted.
            loaded->SetManager(this);
            hr = loaded->ReadModules(cursor, remaining, modules);
            loaded->SetManager(nullptr);
        }
        if (FAILED(hr)) {
            // It has neither task nor list place yet, so a plain delete is enough.
            delete loaded;
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        CSndObject* existing = presets ? FindPreset(loaded->GetId()) : FindObject(loaded->GetId());
        CSndObject* keep = nullptr;
        if (merge == nullptr) {
            if (existing != nullptr) {
                delete loaded;
                // The list was emptied before the loop, so an existing object here means the same
                // id twice in the data.
                return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
            }
            keep = loaded;
        } else {
            // The merge may start modules on the loaded object (a fade sets its volume at
            // once), which needs the manager's channel volumes.
            loaded->SetManager(this);
            keep = merge(this, part, existing, loaded, context);
            if (keep != loaded) {
                loaded->SetManager(nullptr);
            }
            // Also true when both are null, which means the callback wants neither: the loaded
            // object is dropped and there is nothing to mark.
            if (keep == existing) {
                delete loaded;
                if (existing != nullptr) {
                    existing->SetMergeMark(SNDOBJ_MERGE_MARK);
                    PauseTask(existing);
                }
                continue;
            }
            // Reached when the callback chose the loaded object or nothing; either way the present
            // one goes, and it goes before the add so that the id stays unique.
            if (existing != nullptr) {
                DestroyObject(existing);
            }
            if (keep != loaded) {
                delete loaded;
                continue;
            }
        }
        // AddObject also builds the task, so loaded objects run like created ones; presets are
        // only listed.
        hr = presets ? AddPreset(static_cast<CPresetModuleSet*>(loaded)) : AddObject(loaded);
        if (FAILED(hr)) {
            DestroyObject(loaded);
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        loaded->SetMergeMark(merge != nullptr ? SNDOBJ_MERGE_MARK : 0);
        // The object waits for RestoreAll before its task may run.
        PauseTask(loaded);
    }

    if (merge != nullptr) {
        for (CSndObject* o = FirstIn(list); o != nullptr;) {
            // Taken first, because o may be destroyed below.
            CSndObject* next = NextIn(list, o);
            if (o->GetMergeMark() == 0) {
                // A null loaded object tells the callback that the saved state lacks this id;
                // returning null removes the present object, anything else keeps it, paused.
                if (merge(this, part, o, nullptr, context) == nullptr) {
                    DestroyObject(o);
                } else {
                    PauseTask(o);
                }
            }
            o = next;
        }
        for (CSndObject* o = FirstIn(list); o != nullptr; o = NextIn(list, o)) {
            o->SetMergeMark(0);
        }
    }
    return S_OK;
}

// A snapshot manager just stores the bytes; they are checked only when a live manager loads them.
// A live one reads presets, then objects, in the order SaveState writes them.
HRESULT CSndManager::LoadState(const std::vector<BYTE>* in, SndMergeProc merge, void* context) {
    if (in == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!IsLive()) {
        m_Snapshot = *in;
        return S_OK;
    }
    // The upper limit protects the cast to a 32-bit count below; a second header that is cut short
    // is caught by its own read.
    if (in->size() < SND_STATE_HEADER_SIZE || in->size() > 0xFFFFFFFFu) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* cursor = in->data();
    DWORD remaining = static_cast<DWORD>(in->size());
    HRESULT hr = LoadStatePart(true, &cursor, &remaining, merge, context);
    if (SUCCEEDED(hr)) {
        // If this part fails, the presets of the new state are already in place.
        hr = LoadStatePart(false, &cursor, &remaining, merge, context);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Only for snapshot managers: a live one keeps its state in the lists and is refused.
HRESULT CSndManager::ClearSnapshot() {
    if (IsLive()) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    m_Snapshot = MakeEmptySoundState();
    return S_OK;
}

// Copies between a live manager and a snapshot in either direction, or from snapshot to snapshot.
// Two live managers are refused. A merge makes sense only with a live target, as a snapshot has no
// objects to merge with.
HRESULT CSndManager::CopyStateFrom(CSndManager* source, SndMergeProc merge, void* context) {
    if (source == this || source == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (IsLive()) {
        if (source->IsLive()) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        return LoadState(&source->m_Snapshot, merge, context);
    }
    if (merge != nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return source->SaveState(&m_Snapshot);
}

// Both modes write the same block layout, so a snapshot's file can be loaded by a live manager and
// the other way round.
HRESULT CSndManager::Save(HANDLE file) {
    std::vector<BYTE> live;
    if (IsLive()) {
        const HRESULT hr = SaveState(&live);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    const HRESULT hr = WriteAdvMBlock(file, IsLive() ? live : m_Snapshot);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CSndManager::Load(HANDLE file, SndMergeProc merge, void* context) {
    // Emptied before the file is read, so a merge callback starts with no existing objects, and a
    // failed read leaves the lists empty.
    DeleteAllObjects();
    DeleteAllPresets();
    if (!IsLive() && merge != nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    std::vector<BYTE> body;
    HRESULT hr = ReadAdvMBlock(file, &body);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (!IsLive()) {
        m_Snapshot = std::move(body);
        return S_OK;
    }
    hr = LoadState(&body, merge, context);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- stack

HRESULT CSoundStack::Init(CSndManager* live) {
    // The slots become snapshot managers with an empty state. The live manager is only referenced,
    // not owned, and must outlive its use here until Release.
    for (CSndManager& snapshot : m_Snapshots) {
        const HRESULT hr = snapshot.Init(nullptr, false);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    m_Depth = 0;
    m_Live = live;
    return S_OK;
}

// m_Depth is both the number of saved states and the index of the next free slot. It grows only
// after the copy has succeeded, so a failed Push does not count.
HRESULT CSoundStack::Push() {
    if (m_Live == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    if (m_Depth >= SOUND_STACK_DEPTH) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = m_Snapshots[m_Depth].CopyStateFrom(m_Live, nullptr, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ++m_Depth;
    return S_OK;
}

// Loads the top state into the live manager, with PopSoundMerge deciding what becomes of each
// object from flags and fadeMs. An empty stack gives HR_NO_MORE_ITEMS.
HRESULT CSoundStack::Pop(DWORD flags, DWORD fadeMs) {
    if (m_Live == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    if (m_Depth == 0) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    // A local is enough, as the callback runs only within the CopyStateFrom call.
    SSoundPopContext context{flags, fadeMs};
    HRESULT hr = m_Live->CopyStateFrom(&m_Snapshots[m_Depth - 1], PopSoundMerge, &context);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A failed load returns above and leaves the entry on the stack; a failure in RestoreAll comes
    // after the entry has been taken off.
    --m_Depth;
    if (m_Live->IsLive()) {
        // Lifts the pause that the load put on the objects' tasks.
        hr = m_Live->RestoreAll();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// The link to the live manager stays, so Push works again at once.
void CSoundStack::Clear() {
    for (CSndManager& snapshot : m_Snapshots) {
        snapshot.Clear();
    }
    m_Depth = 0;
}

void CSoundStack::Reset() {
    Clear();
}

// Also gives up the live manager; Push and Pop then fail with HR_MISSING_OBJECT until the next
// Init.
void CSoundStack::Release() {
    for (CSndManager& snapshot : m_Snapshots) {
        snapshot.Release();
    }
    m_Depth = 0;
    m_Live = nullptr;
}

HRESULT CSoundStack::CopyFrom(CSoundStack* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < SOUND_STACK_DEPTH; ++i) {
        // Every slot is copied, including those above the depth. The live manager is not, so each
        // stack goes on working with its own.
        m_Snapshots[i].CopyStateFrom(&other->m_Snapshots[i], nullptr, nullptr);
    }
    m_Depth = other->m_Depth;
    return S_OK;
}

// Writes a 10-byte header (tag, depth, CRC), then one block for each slot in use, from the oldest
// to the newest.
HRESULT CSoundStack::Save(HANDLE file) {
    BYTE header[8];
    std::memcpy(header, kStackTag, 4);
    le::Store32(header + 4, m_Depth);
    WORD crc = 0;
    CalcCrc16(header, sizeof(header), &crc);
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    if (!WriteFileCrc(file, header, sizeof(header), nullptr) ||
        !WriteFileCrc(file, stored, sizeof(stored), nullptr)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < m_Depth; ++i) {
        const HRESULT hr = m_Snapshots[i].Save(file);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// The header's CRC is run over all 10 bytes, the stored CRC included, and must end at 0.
HRESULT CSoundStack::Load(HANDLE file) {
    BYTE header[10];
    WORD crc = 0;
    if (!ReadFileCrc(file, header, sizeof(header), &crc)) {
        return LogPrintfHr(FileFailure(), SRCLOC, LogLevelError, u"error");
    }
    const DWORD depth = le::Load32(header + 4);
    // The bound on depth has to be checked before the loop, which uses it to index m_Snapshots.
    if (std::memcmp(header, kStackTag, 4) != 0 || depth > SOUND_STACK_DEPTH || crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < depth; ++i) {
        // Without a merge callback, because snapshot managers refuse one.
        const HRESULT hr = m_Snapshots[i].Load(file, nullptr, nullptr);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Set only when every block has been read, so the depth never counts a slot whose load failed
    // here.
    m_Depth = depth;
    return S_OK;
}

} // namespace AdvSound
