/*
 * Plays one bank sound through a player, steps the modules attached to it and turns both into a
 * checksummed record and back. The playing flag holds the intent and the player the actual output,
 * so a sound of a muted kind can be flagged yet silent. Once CreateTask has run, the task calls
 * Update, which steps the modules or ends the task when the sound is over. Modules sit in two
 * lists, by key for lookup and saving and by order for stepping, and both must change together.
 * Loading needs ReadRecord first, since ReadModules takes the module count it returns.
 */
#include "common/soundcontrol/SoundObject.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstring>

#include "common/FrameStep.h"
#include "common/main.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundManager.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"

// The field lists of the modules are written in memory order, which is the files' little-endian
// order.
static_assert(std::endian::native == std::endian::little);

namespace AdvSound {

namespace {

constexpr BYTE kObjectTag[4] = {'O', 'B', 'J', 'C'};
constexpr BYTE kModuleTag[4] = {'O', 'M', 'o', 'd'};
constexpr BYTE kModuleDataTag[4] = {'M', 'o', 'd', 'l'};

HRESULT DefaultReporter(const WCHAR* text, UINT_PTR) {
    ReportToDebugWindow(SRCLOC, g_hMainWnd, MB_ICONINFORMATION, nullptr, u"%s", text);
    return S_OK;
}

// Takes the caller's location so that the log points at the write that failed and not at this
// helper.
HRESULT WriteFailed(const SSrcLocation* at) {
    return LogPrintfHr(E_FAIL, at, LogLevelError, u"error");
}

// The readers run the sum over the data plus these two bytes and expect 0, so the byte order here
// matters. The null keeps the stored bytes out of the running sum.
bool WriteCrc(BYTE** cursor, DWORD* room, WORD crc) {
    const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return WriteToBuffer(cursor, room, stored, 2, nullptr);
}

} // namespace

CSndObject::CSndObject() : m_Reporter(DefaultReporter) {
    value = this;
}

CSndObject::CSndObject(DWORD id, const WCHAR* name) : CSndObject() {
    m_Id = id;
    m_Name = name != nullptr ? name : u"";
}

CSndObject::~CSndObject() {
    DeleteAllModules();
    m_Player.Stop(true);
    m_Player.Close();
}

HRESULT CSndObject::Open() {
    if (m_SoundId == SNDOBJ_NO_SOUND) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    if (m_Manager == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    WCHAR displayName[SND_DISPLAY_NAME_CHARS];
    const HRESULT hr = m_Manager->OpenSound(m_SoundId, &m_Player, displayName);
    m_FileName = displayName;
    return hr;
}

// Sets the playing flag before anything can fail and leaves it set on an open or start error. Such
// an error returns S_FALSE, which passes a FAILED test, so callers that care must compare with
// S_OK.
HRESULT CSndObject::Play() {
    if (m_SoundId == SNDOBJ_NO_SOUND) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    m_Flags |= SNDOBJ_PLAYING;
    ApplyVolume();
    m_Player.SetVolume(m_DsVolume);
    m_Player.SetPan(m_Pan);
    // A missing manager is handled like a switched-off kind, which also lets the code below use
    // m_Manager without a test.
    if (m_Manager == nullptr || m_Manager->IsKindDisabled(GetKind())) {
        // Kept as playing: it sounds again when the kind is switched back on.
        if (m_Player.IsPlaying()) {
            m_Player.Stop(false);
        }
        return S_OK;
    }
    // A sound already running is not restarted; it has just received the current volume and pan.
    if (m_Player.IsPlaying()) {
        return S_OK;
    }
    m_Player.Stop(true);
    HRESULT hr = Open();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        Report(u"ファイル \"%s\" を開けませんでした。", m_FileName.c_str());
    } else {
        // Set again between Open and Play so that the newly opened stream starts at the right
        // level.
        m_Player.SetVolume(m_DsVolume);
        m_Player.SetPan(m_Pan);
        hr = m_Player.Play(IsLooping());
        if (FAILED(hr)) {
            Report(u"ファイル \"%s\" の再生を開始できませんでした。", m_FileName.c_str());
            LogHResultError(SRCLOC, hr);
        }
    }
    // One failure switches off the whole kind, so later Play calls for it end at the test above
    // instead of reporting the same trouble again.
    if (FAILED(hr)) {
        Report(u"%s をミュートにします。", m_Manager->GetTypeName(GetKind()));
        m_Manager->SetKindDisabled(GetKind(), true);
        return S_FALSE;
    }
    return S_OK;
}

// Clearing the flag also makes the next Update end the task. Modules stay attached.
void CSndObject::Stop(bool wait) {
    m_Flags &= ~SNDOBJ_PLAYING;
    m_Player.Stop(wait);
}

// The clamp runs on the signed value, before the cast: -5 becomes 0 and not a huge DWORD.
bool CSndObject::SetVolume(INT32 volume) {
    m_Volume = static_cast<DWORD>(std::clamp<INT32>(volume, 0, SNDOBJ_VOLUME_FULL));
    return ApplyVolume();
}

// Scales the object's volume by the channel volume in 256ths: volume 200 on channel 128 gives
// 25600 >> 8 = 100, and on channel 255 it gives 199. The result is kept even when nothing plays,
// but only a playing object passes it to the player at once.
bool CSndObject::ApplyVolume() {
    if (m_Manager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    const DWORD channel = m_Manager->GetKindVolume(GetKind(), m_VoiceParam);
    m_DsVolume = VolumeToDecibel(static_cast<INT32>((m_Volume * channel) >> 8));
    if (IsPlaying()) {
        m_Player.SetVolume(m_DsVolume);
    }
    return true;
}

// While the object is not playing the value is only stored; Play hands it to the player.
void CSndObject::SetPan(INT32 pan) {
    m_Pan = pan;
    if (IsPlaying()) {
        m_Player.SetPan(pan);
    }
}

// The player receives the loop setting only when it is started, so a change stops and closes the
// sound and the caller has to call Play again.
void CSndObject::SetLoop(bool loop) {
    m_Flags &= ~SNDOBJ_PLAYING;
    m_Player.Stop(true);
    m_Player.Close();
    m_Flags = loop ? m_Flags | SNDOBJ_LOOP : m_Flags & ~SNDOBJ_LOOP;
}

// The stop is needed because Play returns early while the player runs and would keep the old sound
// going under the new number.
void CSndObject::SetSoundId(DWORD soundId) {
    m_Flags &= ~SNDOBJ_PLAYING;
    m_Player.Stop(true);
    m_SoundId = soundId;
}

// The channel volume depends on this parameter. It is not recomputed here; the next Play does that
// through ApplyVolume.
void CSndObject::SetVoiceParam(DWORD voiceParam) {
    m_Flags &= ~SNDOBJ_PLAYING;
    m_Player.Stop(true);
    m_VoiceParam = voiceParam;
}

// Keeps the id, the name, the loop flag and the modules. Volume ends at 0 and Play refuses an
// object without a sound, so both must be set before it is used again.
void CSndObject::Reset() {
    m_Flags &= ~SNDOBJ_PLAYING;
    m_Player.Stop(true);
    m_VoiceParam = 0;
    m_Volume = 0;
    m_Pan = 0;
    m_SoundId = SNDOBJ_NO_SOUND;
}

// Asks the player and not the flag, so it can be false for an object that counts as playing.
bool CSndObject::IsPlayerPlaying() {
    return m_Player.IsPlaying();
}

bool CSndObject::IsFlaggedAtPlayPosition() {
    return m_Player.IsFlaggedAtPlayPosition();
}

// ---- modules

SndModuleList::Node* CSndObject::AttachModule(DWORD key, CSndModule* module) {
    // The key must be free and the module without an owner. On failure the module still belongs to
    // the caller, who has to delete it.
    if (module == nullptr || GetModule(key) != nullptr || module->m_Owner != nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        if (n->value == module) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return nullptr;
        }
    }
    SndModuleList::Node* byKey = m_ModulesByKey.Add(key, module);
    if (byKey == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    // If the second insert fails the first is undone, so a module is in both lists or in neither.
    // The order is handed over here, so m_Order must be set before attaching.
    if (m_ModulesByOrder.Add(module->m_Order, module) == nullptr) {
        m_ModulesByKey.ReleaseNode(byKey);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    module->m_Key = key;
    module->m_Owner = this;
    return byKey;
}

CSndModule* CSndObject::GetModule(DWORD key) {
    SndModuleList::Node* node = m_ModulesByKey.Find(key);
    return node != nullptr ? node->value : nullptr;
}

// Unlinks without deleting, so the module is the caller's afterwards. The result only says whether
// the key list held it.
bool CSndObject::DetachModule(CSndModule* module) {
    if (module == nullptr) {
        return false;
    }
    bool found = false;
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        if (n->value == module) {
            m_ModulesByKey.ReleaseNode(n);
            found = true;
            break;
        }
    }
    for (auto* n = m_ModulesByOrder.First(); n != m_ModulesByOrder.Head(); n = n->next) {
        if (n->value == module) {
            m_ModulesByOrder.ReleaseNode(n);
            break;
        }
    }
    module->m_Owner = nullptr;
    return found;
}

bool CSndObject::DeleteModule(DWORD key) {
    CSndModule* module = GetModule(key);
    if (module == nullptr) {
        return false;
    }
    DetachModule(module);
    DeleteSndModule(module);
    return true;
}

// Both lists hold the same modules, so the key list is merely emptied and the deletion runs once,
// over the order list.
void CSndObject::DeleteAllModules() {
    m_ModulesByKey.UnlinkAll();
    DeleteAllModulesOfOrder();
}

void CSndObject::DeleteAllModulesOfOrder() {
    while (!m_ModulesByOrder.IsEmpty()) {
        auto* n = m_ModulesByOrder.First();
        CSndModule* module = n->value;
        // The node goes before its module, and the loop reads the first node afresh, so no link to
        // a deleted module is followed.
        m_ModulesByOrder.ReleaseNode(n);
        module->m_Owner = nullptr;
        DeleteSndModule(module);
    }
}

DWORD CSndObject::GetModuleCount() {
    DWORD count = 0;
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        ++count;
    }
    return count;
}

// Starts the modules in key-list order; the first failure ends the call before the sound is
// played. Only loops flagged as playing resume, and a failed Play is logged without failing the
// restore.
HRESULT CSndObject::Restore() {
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        const HRESULT hr = n->value->Start();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (IsLooping() && IsPlaying()) {
        const HRESULT hr = Play();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    return S_OK;
}

// ---- saved form

bool CSndObject::ShouldSave() {
    // Only loops are kept, and not those with a module that will stop them. The playing flag is
    // not tested, so a stopped loop qualifies too.
    if (!IsLooping()) {
        return false;
    }
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        if ((n->value->GetOption() & SNDMODULE_OPTION_STOPS_SOUND) != 0) {
            return false;
        }
    }
    return true;
}

DWORD CSndObject::GetSaveSize() {
    DWORD size = SNDOBJ_RECORD_SIZE;
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        size += n->value->GetSaveSize() + SNDOBJ_MODULE_OVERHEAD;
    }
    return size;
}

// Six 32-bit words fill bytes 0 to 23 and the name starts at 24, padded with zeros. A name that is
// too long is cut and then has no terminator.
void CSndObject::GetRecord(BYTE* fields) {
    const DWORD words[6] = {m_Id,         m_Flags,  m_SoundId,
                            m_VoiceParam, m_Volume, static_cast<DWORD>(m_Pan)};
    for (DWORD i = 0; i < 6; ++i) {
        le::Store32(fields + 4 * i, words[i]);
    }
    BYTE* name = fields + sizeof(words);
    for (DWORD i = 0; i < SNDOBJ_SAVED_NAME_CHARS; ++i) {
        le::Store16(name + 2 * i, i < m_Name.size() ? m_Name[i] : u'\0');
    }
}

// Must mirror GetRecord's offsets. The flags come back as saved, so the object can be flagged as
// playing while silent until Restore runs.
void CSndObject::SetRecord(const BYTE* fields) {
    m_Id = le::Load32(fields);
    m_Flags = le::Load32(fields + 4);
    m_SoundId = le::Load32(fields + 8);
    m_VoiceParam = le::Load32(fields + 12);
    m_Volume = le::Load32(fields + 16);
    m_Pan = static_cast<INT32>(le::Load32(fields + 20));
    m_Name.clear();
    for (DWORD i = 0; i < SNDOBJ_SAVED_NAME_CHARS; ++i) {
        const WCHAR c = le::Load16(fields + 24 + 2 * i);
        if (c == u'\0') {
            break;
        }
        m_Name.push_back(c);
    }
}

// One sum covers the tag, the fields and the module count, so the reader can check the whole
// record in a single pass.
HRESULT CSndObject::WriteRecord(BYTE** cursor, DWORD* room) {
    WORD crc = 0;
    if (!WriteToBuffer(cursor, room, kObjectTag, 4, &crc)) {
        return WriteFailed(SRCLOC);
    }
    if (room != nullptr && *room < SNDOBJ_RECORD_FIELDS) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    BYTE fields[SNDOBJ_RECORD_FIELDS];
    GetRecord(fields);
    BYTE modules[4];
    le::Store32(modules, GetModuleCount());
    if (!WriteToBuffer(cursor, room, fields, SNDOBJ_RECORD_FIELDS, &crc) ||
        !WriteToBuffer(cursor, room, modules, 4, &crc) || !WriteCrc(cursor, room, crc)) {
        return WriteFailed(SRCLOC);
    }
    return S_OK;
}

// Each module gets two separately summed parts: a header of tag, type and sum (4 + 1 + 2 = 7
// bytes), then its data. The reader can thus verify the type before it creates a module from it.
HRESULT CSndObject::WriteModules(BYTE** cursor, DWORD* room) {
    for (auto* n = m_ModulesByKey.First(); n != m_ModulesByKey.Head(); n = n->next) {
        CSndModule* module = n->value;
        WORD crc = 0;
        const BYTE type = module->GetType();
        if (!WriteToBuffer(cursor, room, kModuleTag, 4, &crc) ||
            !WriteToBuffer(cursor, room, &type, 1, &crc) || !WriteCrc(cursor, room, crc)) {
            return WriteFailed(SRCLOC);
        }
        crc = 0;
        DWORD key = module->m_Key;
        DWORD order = module->m_Order;
        const SBufferField fields[] = {{&key, 4}, {&order, 4}};
        if (!WriteToBuffer(cursor, room, kModuleDataTag, 4, &crc) ||
            !WriteFieldsToBuffer(fields, 2, cursor, room, &crc)) {
            return WriteFailed(SRCLOC);
        }
        // The module has to add the bytes it writes to crc, because the sum stored after them
        // covers the tag, key, order and module data.
        const HRESULT hr = module->Save(cursor, room, &crc);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (!WriteCrc(cursor, room, crc)) {
            return WriteFailed(SRCLOC);
        }
    }
    return S_OK;
}

// Checks size, sum and tag before touching anything, so a refused record leaves the object and the
// cursor as they were. moduleCount may be null.
HRESULT CSndObject::ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount) {
    if (cursor == nullptr || *cursor == nullptr || remaining == nullptr ||
        *remaining < SNDOBJ_RECORD_SIZE) {
        return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* record = *cursor;
    if (crc16::Update(0, record, SNDOBJ_RECORD_SIZE) != 0 ||
        std::memcmp(record, kObjectTag, 4) != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    SetRecord(record + 4);
    if (moduleCount != nullptr) {
        *moduleCount = le::Load32(record + 4 + SNDOBJ_RECORD_FIELDS);
    }
    *cursor += SNDOBJ_RECORD_SIZE;
    *remaining -= SNDOBJ_RECORD_SIZE;
    return S_OK;
}

// Replaces the present modules. A failure midway leaves those already read attached and the cursor
// inside the data, so the object is then only partly loaded.
HRESULT CSndObject::ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count) {
    if (m_Manager == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    DeleteAllModules();
    for (DWORD i = 0; i < count; ++i) {
        WORD crc = 0;
        BYTE tag[4];
        BYTE type = 0;
        BYTE stored[2];
        if (!ReadFromBuffer(cursor, remaining, tag, 4, &crc)) {
            return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
        }
        if (std::memcmp(tag, kModuleTag, 4) != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        if (!ReadFromBuffer(cursor, remaining, &type, 1, &crc)) {
            return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
        }
        // Type 100 is the highest accepted; a byte can hold up to 255.
        if (type >= SNDMODULE_TYPE_LIMIT) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // Reading the stored sum into crc brings it to 0 when the header is intact.
        if (!ReadFromBuffer(cursor, remaining, stored, 2, &crc)) {
            return LogPrintfHr(HR_INVALID_DATA, SRCLOC, LogLevelError, u"error");
        }
        if (crc != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // Until AttachModule succeeds nothing else holds this module, so each error path below has
        // to delete it.
        CSndModule* module = m_Manager->CreateModule(type);
        if (module == nullptr) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        HRESULT hr = S_OK;
        crc = 0;
        if (!ReadFromBuffer(cursor, remaining, tag, 4, &crc)) {
            hr = HR_INVALID_DATA;
        } else if (std::memcmp(tag, kModuleDataTag, 4) != 0) {
            hr = HR_RECORD_CHECK;
        } else {
            // Key and order are read straight into the module, so both are in place when it is
            // attached.
            const SBufferField fields[] = {{&module->m_Key, 4}, {&module->m_Order, 4}};
            if (!ReadFieldsFromBuffer(fields, 2, cursor, remaining, &crc)) {
                hr = HR_INVALID_DATA;
            } else {
                hr = module->Load(cursor, remaining, &crc);
                if (SUCCEEDED(hr)) {
                    if (!ReadFromBuffer(cursor, remaining, stored, 2, &crc)) {
                        hr = HR_INVALID_DATA;
                    } else if (crc != 0) {
                        hr = HR_RECORD_CHECK;
                    }
                }
            }
        }
        if (FAILED(hr)) {
            DeleteSndModule(module);
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Also fails when the data holds the same key twice.
        if (AttachModule(module->m_Key, module) == nullptr) {
            DeleteSndModule(module);
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// ---- reports

void CSndObject::Report(const WCHAR* format, ...) {
    WCHAR text[SNDOBJ_REPORT_CHARS];
    // Leaves an empty text should the formatting write nothing.
    text[0] = 0;
    va_list args;
    va_start(args, format);
    mirabu::VFormatW(text, SNDOBJ_REPORT_CHARS, format, args);
    va_end(args);
    if (m_Reporter != nullptr) {
        m_Reporter(text, m_ReporterContext);
    }
}

// Null brings back the default reporter, which ignores the context.
void CSndObject::SetErrorReporter(SndErrorReporter reporter, UINT_PTR context) {
    m_Reporter = reporter != nullptr ? reporter : DefaultReporter;
    m_ReporterContext = context;
}

// ---- task

HRESULT CSndObject::CreateTask(const WCHAR* name) {
    // An object has at most one task; a second call only renames it.
    if (m_Task != nullptr) {
        m_Task->SetName(name);
        return S_OK;
    }
    // The leading :: selects the global function, as the member of the same name would hide it. It
    // fills m_Task, the slot that is cleared when the task is released.
    CTaskInfo* task = ::CreateTask(SRCLOC, &m_Task, name);
    if (task == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    task->SetWork(this);
    // From here on releasing the task also disposes of the object.
    task->SetWorkReleaseProc(SndObjectReleaseWork);
    task->SetMoveProc(SndObjectMoveProc, nullptr);
    task->SetFlags(task->GetFlags() | TASKFLAG_RESIDENT);
    task->MvPrio() = 1;
    task->DrPrio() = 0;
    return S_OK;
}

// Only stops the task; the object itself goes later, in SndObjectReleaseWork.
void CSndObject::EndTask() {
    if (m_Task != nullptr) {
        m_Task->Stop();
    }
}

void CSndObject::Update(DWORD elapsedMs) {
    // A flagged loop lives on even when the player is silent, so a muted loop can sound again. A
    // one-shot ends as soon as its player stops, muted or finished.
    if (!IsPlaying() || (!m_Player.IsPlaying() && !IsLooping())) {
        EndTask();
        return;
    }
    for (auto* n = m_ModulesByOrder.First(); n != m_ModulesByOrder.Head();) {
        CSndModule* module = n->value;
        // Taken before the step because the module and its node may be gone afterwards. A step
        // must therefore not remove the module that follows it.
        auto* next = n->next;
        module->Step(elapsedMs);
        if ((module->m_Flags & SNDMODULE_FINISHED) != 0) {
            DetachModule(module);
            DeleteSndModule(module);
        }
        n = next;
    }
}

CTaskResult SndObjectMoveProc(CTaskInfo* task) {
    CSndObject* object = nullptr;
    if (FAILED(GetTaskWork(task, &object))) {
        return CTaskResult::Error;
    }
    // Continue is returned even if Update has just ended the task, since the end is requested
    // through the task's own Stop.
    object->Update(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult SndObjectReleaseWork(CTaskInfo* task) {
    CSndObject* object = task != nullptr ? dynamic_cast<CSndObject*>(task->GetWork()) : nullptr;
    if (object == nullptr) {
        return CTaskResult::Continue;
    }
    // The controller is releasing the task: the object lets go of it before it goes.
    task->SetWork(nullptr);
    // Detached first, so that destroying the object below cannot reach back into a task that is
    // being released.
    task->ClearOwnerSlot();
    // The manager gets the first chance because it may still list the object; the direct delete is
    // for an object without a manager or one the manager does not remove.
    if (object->GetManager() == nullptr || !object->GetManager()->RemoveObject(object)) {
        delete object;
    }
    return CTaskResult::Continue;
}

} // namespace AdvSound
