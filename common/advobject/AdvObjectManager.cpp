/*
 * Keeps the scene's objects and presets in lists sorted by id, makes modules from registered
 * creators, and turns the whole state into bytes and back. Init with graphics makes the manager
 * live, and creating objects needs that. A live manager saves by walking its lists and loads by
 * rebuilding them, presets before objects. Without a controller the same calls just copy the bytes
 * in m_Snapshot. InsertObject gives an object its manager, its task and its place in the list, and
 * DeleteObject detaches the task before the object goes.
 */
#include "common/advobject/AdvObjectManager.h"

#include <array>
#include <cstring>

#include "common/advobject/AdvMBlock.h"
#include "common/advobject/AdvObjectLipSync.h"
#include "common/advobject/AdvObjectModules.h"
#include "common/advobject/AdvObjectPictAnim.h"
#include "common/advobject/AdvObjectTempMotion.h"
#include "common/advobject/ImageBuffer.h"
#include "common/main.h"
#include "common/tasksystem/TaskControler.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// The tags are four plain bytes without a terminator, so they are compared and copied with a
// length of 4.
constexpr BYTE kPresetTag[4] = {'A', 'd', 'P', 'r'};
constexpr BYTE kObjectListTag[4] = {'A', 'd', 'v', 'O'};
// Four bytes of tag, four of count and two of CRC. A state without entries is two such headers, 20
// bytes.
constexpr DWORD kListHeaderSize = 10;
constexpr DWORD kObjectMovePriority = 10;

// Pairs a stored type number with the function that both makes and destroys modules of that type.
struct SModuleCreatorEntry {
    DWORD type;
    ModuleCreator creator;
};

// The module types the program knows, registered by Init in this order.
constexpr std::array<SModuleCreatorEntry, 8> kModuleCreators{{
    {kModuleTypeNull, CModule_Null::Create},
    {kModuleTypePreset, CModule_Preset::Create},
    {kModuleTypeFilterColor, CModule_Filter_Color::Create},
    {kModuleTypeKeyFrameMotion, CModule_Animation_KeyFrameMotion::Create},
    {kModuleTypeLipSync, CModule_Animation_LipSync::Create},
    {kModuleTypePictAnim, CModule_Animation_PictAnim::Create},
    {kModuleTypeVibrate, CModule_TempMotion_Vibrate::Create},
    {kModuleTypeShake, CModule_TempMotion_Shake::Create},
}};

// A list header: the tag, the count and the CRC of both.
bool WriteListHeader(BYTE** cursor, DWORD* room, const BYTE* tag, DWORD count) {
    BYTE header[kListHeaderSize];
    std::memcpy(header, tag, 4);
    le::Store32(header + 4, count);
    // The CRC covers the first 8 bytes. Its two bytes are stored so that a CRC run over all 10
    // comes out as 0, which is what ReadPresets and ReadObjects test.
    const WORD crc = CalcCrc16(header, 8, nullptr);
    header[8] = crc16::StoredHigh(crc);
    header[9] = crc16::StoredLow(crc);
    return WriteToBuffer(cursor, room, header, sizeof(header), nullptr);
}

} // namespace

CManager::~CManager() {
    Release();
}

HRESULT CManager::Init(DWORD width, DWORD height, CTaskController* controller, CGraphics* graphics,
                       DWORD rectLimit) {
    // A second Init starts from nothing: the objects, presets and creators of the first are gone
    // even when this one fails.
    Release();
    // Tested before the other arguments, so a snapshot manager may be initialised with zeros and a
    // null controller.
    if (graphics == nullptr) {
        return S_OK;
    }
    if (width == 0 || height == 0 || controller == nullptr || rectLimit == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Without these every object would fail later; the start-up reports the failure instead.
    if (!CreateWorkRects(rectLimit)) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                      u"作業用 dirty rects を作成できませんでした。");
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    if (!m_WorkArea.Create(rectLimit, rectLimit)) {
        m_WorkRects.Clear();
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                      u"作業用 dirty area を作成できませんでした。");
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // RegisterModuleCreator replaces a type it already knows, so a type listed twice would end
    // with the later creator.
    for (const SModuleCreatorEntry& entry : kModuleCreators) {
        const HRESULT hr = RegisterModuleCreator(entry.type, entry.creator);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    m_Graphics = graphics;
    // IsLive looks at this pointer. It is set after everything that can fail, so a failed Init
    // leaves a snapshot and not a half-built live manager.
    m_Controller = controller;
    m_ImageBuffer = nullptr;
    m_ScreenWidth = width;
    m_ScreenHeight = height;
    return S_OK;
}

void CManager::Release() {
    // The creators can go before the modules they made, because a module carries its own creator
    // in m_Release.
    m_Creators.Clear();
    DeleteAllPresets();
    DeleteAllObjects();
    m_WorkRects.Clear();
    m_WorkArea.Release();
    m_Snapshot.clear();
    m_Controller = nullptr;
    m_Graphics = nullptr;
    m_ImageBuffer = nullptr;
    m_Reserved = nullptr;
}

bool CManager::SetImageBuffer(CImageBuffer* buffer) {
    // A buffer without cells could hold no picture and is refused; null is accepted and detaches
    // the present buffer.
    if (buffer != nullptr && buffer->GetTotalCells() == 0) {
        LOG_ERROR();
        return false;
    }
    // A snapshot has no pictures to place, so it takes null and nothing else.
    if (!IsLive()) {
        if (buffer != nullptr) {
            LOG_ERROR();
            return false;
        }
        m_ImageBuffer = nullptr;
        return true;
    }
    m_ImageBuffer = buffer;
    // The objects' pictures were placed in the former buffer, so each object is told of a change,
    // with no rectangle to narrow it.
    for (CObject* object = FirstObject(); object != nullptr; object = NextObject(object)) {
        object->AddDirtyRect(nullptr);
    }
    return true;
}

// ---- objects

CObject* CManager::CreateObject(DWORD id, DWORD drawPriority, DWORD flags, const WCHAR* name) {
    // A snapshot has no controller that could run the object's task.
    if (!IsLive()) {
        LOG_ERROR();
        return nullptr;
    }
    // The low 24 bits of the priority count: 0x01000005 becomes 5.
    drawPriority &= 0xFFFFFF;
    CObject* object = FindObject(id);
    if (object != nullptr) {
        // An id in use is an error unless the caller asks for reuse. An object without a task
        // can't be reused, since the lines below rename and reorder that task.
        if ((flags & OBJFLAG_REUSE) == 0 || object->GetTask() == nullptr) {
            LOG_ERROR();
            return nullptr;
        }
        // The name passed in is not used for an existing object; the task gets the one the object
        // makes itself.
        object->GetTask()->SetName(object->MakeTaskName().c_str());
        object->SetLayerAndPriority(flags, drawPriority);
        // The task holds its own draw priority, so a new layer or priority has to be handed to the
        // controller as well.
        m_Controller->SetDrawPriority(object->GetTask(), object->GetLayerDrawPriority());
    } else {
        // A new object receives just the flag bits within 0x430, while the reuse path above passes
        // the flags on whole.
        object = new (std::nothrow) CObject(id, drawPriority, flags & 0x430, name);
        if (object == nullptr) {
            LOG_ERROR();
            return nullptr;
        }
        // Hidden until it is fully inserted; the common end of both paths makes it visible.
        object->SetVisible(false);
        const HRESULT hr = InsertObject(object);
        if (FAILED(hr)) {
            // InsertObject can fail before or after the task was made and the object linked, so
            // the full deletion is used and not a plain delete.
            DeleteObject(object);
            LogHResultError(SRCLOC, hr);
            return nullptr;
        }
    }
    object->SetVisible(true);
    return object;
}

HRESULT CManager::InsertObject(CObject* object) {
    // On failure the object still belongs to the caller, who must delete it. It may already be in
    // the list by then, as the last step can fail after the linking.
    if (object == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    object->SetManager(this);
    const std::u16string name = object->MakeTaskName();
    HRESULT hr = object->Init(GetRectLimit());
    if (SUCCEEDED(hr)) {
        hr = object->CreateTask(object->GetLayerDrawPriority(), kObjectMovePriority, name.c_str());
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Applies the size the state already holds, now that Init has run and the task exists. A
    // refused size ends the insertion before the object is linked.
    if (!object->SetSize(object->GetState().width, object->GetState().height)) {
        DropUnlinkedTask(object);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Sorting by id fixes the order of every walk and of the saved records. Nothing here looks for
    // a duplicate: CreateObject and ReadObjects search for the id first.
    m_Objects.InsertSorted(object->GetId(), object);
    object->GetTask()->Show();
    if (m_Controller == nullptr || !m_Controller->AddTask(nullptr, object->GetTask(), 0)) {
        DropUnlinkedTask(object);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CManager::DropUnlinkedTask(CObject* object) {
    // Outside every tree no release pass would find the task: it goes now, without its work.
    if (CTaskInfo* task = object->GetTask(); task != nullptr) {
        // The task is cut off from the object before it is deleted, so its release can't reach an
        // object that the caller still has to delete.
        task->SetWorkReleaseProc(IdleTaskProc);
        task->SetWork(nullptr);
        DeleteTask(task, __FILE__, __LINE__);
    }
}

CObject* CManager::FirstObject() {
    // The list is a ring closed by its head node, which carries no object; an empty list must not
    // be read through First.
    return m_Objects.IsEmpty() ? nullptr : m_Objects.First()->value;
}

CObject* CManager::NextObject(CObject* object) {
    // Reaching the head again ends the walk. The step reads the object itself, so a loop that
    // deletes objects has to fetch the next one beforehand.
    if (object == nullptr || object->next == m_Objects.Head()) {
        return nullptr;
    }
    return object->next->value;
}

DWORD CManager::GetObjectCount() const {
    // Counted by a walk at every call, since no total is kept.
    DWORD count = 0;
    for (const auto* n = m_Objects.Head()->next; n != m_Objects.Head(); n = n->next) {
        ++count;
    }
    return count;
}

CObject* CManager::FindObject(DWORD id) {
    for (auto* n = m_Objects.First(); n != m_Objects.Head(); n = n->next) {
        if (n->key == id) {
            return n->value;
        }
    }
    return nullptr;
}

bool CManager::DeleteObjectById(DWORD id) {
    CObject* object = FindObject(id);
    return object != nullptr && DeleteObject(object);
}

bool CManager::DeleteObjectIfOwned(CObject* object) {
    // The pointer is compared and not followed until it is found in the list, so a pointer to an
    // object already deleted gives false, unless a newer object has taken the same address.
    for (auto* n = m_Objects.First(); n != m_Objects.Head(); n = n->next) {
        if (n->value == object) {
            return DeleteObject(object);
        }
    }
    return false;
}

void CManager::DeleteAllObjects() {
    // Nothing here unlinks the node: the loop ends because destroying an object takes it off the
    // list.
    while (!m_Objects.IsEmpty()) {
        DeleteObject(m_Objects.First()->value);
    }
}

bool CManager::DeleteObject(CObject* object) {
    if (object == nullptr) {
        return false;
    }
    // The object may lack a task when its insertion failed early. Otherwise the task loses its
    // work pointer and release procedure first, so that it can't touch the object once that is
    // deleted.
    if (CTaskInfo* task = object->GetTask(); task != nullptr) {
        task->SetWorkReleaseProc(IdleTaskProc);
        task->SetWork(nullptr);
        StopTaskAndClearSlot(task);
    }
    DestroyObject(object);
    return true;
}

void CManager::DestroyObject(CObject* object) {
    // Presets arrive here directly from DeleteAllPresets, without the task handling of
    // DeleteObject.
    delete object;
}

HRESULT CManager::RestoreAllObjects() {
    for (CObject* object = FirstObject(); object != nullptr; object = NextObject(object)) {
        // The first failure ends the pass, and objects with higher ids stay unrestored.
        const HRESULT hr = object->Restore();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

// ---- presets

HRESULT CManager::AddPreset(CPresetModuleSet* preset) {
    if (preset == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // From here the list owns the preset and DeleteAllPresets destroys it. The id is not checked
    // for duplicates; ReadPresets does that before it calls.
    preset->SetManager(this);
    m_Presets.InsertSorted(preset->GetId(), preset);
    return S_OK;
}

CPresetModuleSet* CManager::FindPreset(DWORD id) {
    for (auto* n = m_Presets.First(); n != m_Presets.Head(); n = n->next) {
        if (n->key == id) {
            // The cast holds because AddPreset is the one place that fills this list, and it takes
            // nothing but CPresetModuleSet.
            return static_cast<CPresetModuleSet*>(n->value);
        }
    }
    return nullptr;
}

void CManager::DeleteAllPresets() {
    // As with the objects, the loop depends on the destruction unlinking the node.
    while (!m_Presets.IsEmpty()) {
        DestroyObject(m_Presets.First()->value);
    }
}

DWORD CManager::GetPresetCount() const {
    DWORD count = 0;
    for (const auto* n = m_Presets.Head()->next; n != m_Presets.Head(); n = n->next) {
        ++count;
    }
    return count;
}

// ---- modules

HRESULT CManager::RegisterModuleCreator(DWORD type, ModuleCreator creator) {
    if (creator == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Registering a type again replaces its creator. Modules already made keep the old one in
    // m_Release and are still destroyed by it.
    for (auto* n = m_Creators.First(); n != m_Creators.Head(); n = n->next) {
        if (n->key == type) {
            n->value = creator;
            return S_OK;
        }
    }
    if (m_Creators.Add(type, creator) == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

CModule* CManager::CreateModule(DWORD type) {
    for (auto* n = m_Creators.First(); n != m_Creators.Head(); n = n->next) {
        if (n->key == type) {
            // Null asks the creator for a new module; a module passed in would be destroyed.
            CModule* module = n->value(nullptr);
            if (module == nullptr) {
                LOG_ERROR();
                return nullptr;
            }
            // Without this DestroyModule would leave the module alone and it would leak. The owner
            // is not set here and remains null.
            module->m_Release = n->value;
            return module;
        }
    }
    // An unregistered type is shown to the user in a message box as well as being reported by the
    // null result.
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, g_GameTitle,
                  u"指定されたモジュールは登録されていません。: Type=%u", type);
    return nullptr;
}

// ---- image slots

HRESULT CManager::PlaceImage(DWORD width, DWORD height, SImageLocation* location, WORD* slot) {
    // Without an image buffer there are no slots, and the caller gets an error code instead of a
    // crash.
    if (m_ImageBuffer == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = m_ImageBuffer->Place(width, height, location, slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CManager::PlaceImageAt(DWORD width, DWORD height, SImageLocation* location, WORD* slot) {
    if (m_ImageBuffer == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = m_ImageBuffer->PlaceAt(width, height, location, slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CManager::FreeImage(WORD slot) {
    if (m_ImageBuffer == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    // The result goes back unlogged, unlike that of the two placing calls.
    return m_ImageBuffer->Free(slot);
}

// ---- work rectangles

CManager::WorkRectList::Node* CManager::AddWorkRect(WORD key, const RECT* rect) {
    if (rect == nullptr) {
        return nullptr;
    }
    // Nodes are taken from the pool made by CreateWorkRects, so callers must expect null when none
    // can be had.
    WorkRectList::Node* node = m_WorkRects.AllocNode();
    if (node == nullptr) {
        return nullptr;
    }
    node->SetValue(*rect);
    m_WorkRects.InsertSorted(key, node);
    return node;
}

bool CManager::CreateWorkRects(DWORD count) {
    if (!m_WorkRects.CreatePool(count)) {
        m_WorkRects.Clear();
        return false;
    }
    return true;
}

// ---- state

HRESULT CManager::SaveState(std::vector<BYTE>* out) {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A snapshot already holds the serialised form, so saving it is a plain copy.
    if (!IsLive()) {
        *out = m_Snapshot;
        return S_OK;
    }
    // The first pass adds up the sizes and the second writes. The sum is 64 bits wide so that it
    // can't wrap before it is compared with the 32-bit limit below.
    UINT64 size = 2 * kListHeaderSize;
    DWORD presets = 0;
    DWORD objects = 0;
    for (auto* n = m_Presets.First(); n != m_Presets.Head(); n = n->next, ++presets) {
        size += n->value->GetSaveSize();
    }
    for (CObject* object = FirstObject(); object != nullptr; object = NextObject(object)) {
        // The same test guards the writing loop. Both must agree, or the count in the header and
        // the buffer size would not fit the records.
        if (object->IsSaveable()) {
            size += object->GetSaveSize();
            ++objects;
        }
    }
    if (size > 0xFFFFFFFFull) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The buffer gets its full size at once, because cursor points into it and a later growth
    // could move the bytes. If writing fails, the caller is left with a partly filled buffer.
    out->assign(size_t(size), 0);
    BYTE* cursor = out->data();
    DWORD room = DWORD(size);
    // Each entry: its record, then its modules.
    auto writeEntry = [&](CObject* object) {
        // Cursor and room are shared by reference, so each entry begins where the last one ended.
        HRESULT hr = object->WriteRecord(&cursor, &room);
        if (SUCCEEDED(hr)) {
            hr = object->WriteModules(&cursor, &room);
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    };
    if (!WriteListHeader(&cursor, &room, kPresetTag, presets)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    for (auto* n = m_Presets.First(); n != m_Presets.Head(); n = n->next) {
        if (const HRESULT hr = writeEntry(n->value); FAILED(hr)) {
            return hr;
        }
    }
    if (!WriteListHeader(&cursor, &room, kObjectListTag, objects)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    for (CObject* object = FirstObject(); object != nullptr; object = NextObject(object)) {
        if (!object->IsSaveable()) {
            continue;
        }
        if (const HRESULT hr = writeEntry(object); FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CManager::ReadPresets(const BYTE** cursor, DWORD* remaining) {
    WORD crc = GetCrc16Init();
    BYTE header[kListHeaderSize];
    // The stored CRC is read along with the bytes it covers, so an undamaged header leaves crc at
    // 0.
    if (!ReadFromBuffer(cursor, remaining, header, sizeof(header), &crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (std::memcmp(header, kPresetTag, 4) != 0 || crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // The old presets survive a bad header. Damage found further on leaves the list with the
    // entries read so far.
    DeleteAllPresets();
    const DWORD count = le::Load32(header + 4);
    for (DWORD i = 0; i < count; ++i) {
        CPresetModuleSet* preset = new (std::nothrow) CPresetModuleSet();
        if (preset == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        // ReadRecord reports how many modules follow the record, and ReadModules needs that
        // number.
        DWORD modules = 0;
        HRESULT hr = preset->ReadRecord(cursor, remaining, &modules);
        if (FAILED(hr)) {
            delete preset;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // A repeated id is damage, as for objects: going on would drop the scene silently.
        if (FindPreset(preset->GetId()) != nullptr) {
            delete preset;
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        // Once added, the preset belongs to the list; that is why a failure of ReadModules below
        // doesn't delete it.
        hr = AddPreset(preset);
        if (FAILED(hr)) {
            delete preset;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        hr = preset->ReadModules(cursor, remaining, modules);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CManager::ReadObjects(const BYTE** cursor, DWORD* remaining) {
    WORD crc = GetCrc16Init();
    BYTE header[kListHeaderSize];
    if (!ReadFromBuffer(cursor, remaining, header, sizeof(header), &crc) ||
        std::memcmp(header, kObjectListTag, 4) != 0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // As with the presets, the old objects go once the header has proved good.
    DeleteAllObjects();
    const DWORD count = le::Load32(header + 4);
    for (DWORD i = 0; i < count; ++i) {
        // The zeros are placeholders until ReadRecord fills in the saved values.
        CObject* object = new (std::nothrow) CObject(0, 0, 0, nullptr);
        if (object == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        // Set before the record is read and the object inserted, so both steps meet an object
        // marked as being restored.
        object->SetStateBits(OBJSTATE_RESTORING);
        DWORD modules = 0;
        HRESULT hr = object->ReadRecord(cursor, remaining, &modules);
        if (FAILED(hr)) {
            delete object;
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        if (FindObject(object->GetId()) != nullptr) {
            // The object has no task and is in no list yet, so a plain delete is enough, unlike
            // after InsertObject.
            delete object;
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        hr = InsertObject(object);
        if (FAILED(hr)) {
            DeleteObject(object);
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        hr = object->ReadModules(cursor, remaining, modules);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    return S_OK;
}

HRESULT CManager::LoadState(const std::vector<BYTE>* in) {
    if (in == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!IsLive()) {
        // The bytes are taken unchecked; their headers are tested when a live manager loads them.
        m_Snapshot = *in;
        return S_OK;
    }
    // This guarantees the first header at most. A missing second one is found when ReadObjects
    // tries to read it.
    if (in->size() < kListHeaderSize || in->size() > 0xFFFFFFFFu) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* cursor = in->data();
    DWORD remaining = DWORD(in->size());
    // Both readers advance the same cursor. Presets come first, so that the preset modules of the
    // objects can find them by id; bytes left after the objects are ignored.
    HRESULT hr = ReadPresets(&cursor, &remaining);
    if (SUCCEEDED(hr)) {
        hr = ReadObjects(&cursor, &remaining);
    }
    return hr;
}

HRESULT CManager::ClearSnapshot() {
    if (IsLive()) {
        return HR_MISSING_OBJECT;
    }
    // The empty state as a live manager writes it.
    CManager empty;
    // Any non-null pointer makes IsLive true, and SaveState doesn't use the controller. This one
    // is not a controller and must not be followed, so it is taken out again before the destructor
    // runs.
    empty.m_Controller = reinterpret_cast<CTaskController*>(this);
    const HRESULT hr = empty.SaveState(&m_Snapshot);
    empty.m_Controller = nullptr;
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CManager::CopyStateFrom(CManager* source) {
    if (source == nullptr || source == this) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = S_OK;
    // A live target loads from a snapshot and refuses another live manager. A snapshot target
    // takes either kind, since SaveState serialises a live source and copies the bytes of a
    // snapshot.
    if (IsLive()) {
        if (source->IsLive()) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        hr = LoadState(&source->m_Snapshot);
    } else {
        hr = source->SaveState(&m_Snapshot);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CManager::Save(HANDLE file) {
    std::vector<BYTE> state;
    // A snapshot is written straight from its own bytes; a live manager is serialised into the
    // local buffer first.
    const std::vector<BYTE>* body = &m_Snapshot;
    if (IsLive()) {
        const HRESULT hr = SaveState(&state);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        body = &state;
    }
    return WriteAdvMBlock(file, *body);
}

HRESULT CManager::Load(HANDLE file) {
    // The old state is dropped before the file is read, so a failed read leaves a live manager
    // without objects and presets.
    DeleteAllObjects();
    DeleteAllPresets();
    if (!IsLive()) {
        return ReadAdvMBlock(file, &m_Snapshot);
    }
    std::vector<BYTE> state;
    HRESULT hr = ReadAdvMBlock(file, &state);
    if (SUCCEEDED(hr)) {
        hr = LoadState(&state);
    }
    return hr;
}

} // namespace AdvObject
