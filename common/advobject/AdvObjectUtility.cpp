/*
 * Creates and changes scene objects through the CManager passed in: it maps a type and local id to
 * an object id, sets up backgrounds and picture animations, and places modules in an object's
 * slots. The code keeps no state of its own beyond constant tables. An object is first made or
 * reused and cleared of old modules, then given its image and look. The colour filter and the
 * picture animation are configured by a save record built in memory and passed to Load, the
 * key-frame motion by SetParameters; in each case Start must come after.
 */
#include "common/advobject/AdvObjectUtility.h"

#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectPictAnim.h"
#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/utilitys/KavUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

constexpr HRESULT HR_BAD_TARGET = MakeHr(0x8007000Du);

// One type's share of the object ids. first and end are object ids, not local ids, and end is the
// first id past the block.
struct STypeBlock {
    DWORD base; // added to the local id
    DWORD first;
    DWORD end;
    DWORD priority;
};

// Indexed by type, in the order of g_AdvObjectTypeNames. Each base is one less than first because
// local ids count from 1: bustup 1 becomes 11 and bustup 100 becomes 110, the last of its block.
// The native entry has base 0 and spans the other blocks, so a native id is the object id itself.
constexpr STypeBlock kTypeBlocks[kAdvObjectTypeCount] = {
    {0, 1, 0xFFFFFFF1, 0},       {0, 1, 11, 0},
    {10, 11, 111, 0x04000000},   {110, 111, 121, 0x06000000},
    {120, 121, 131, 0xFE000000},
};

constexpr DWORD kBackgroundColourPlaneImage = 60000000;
constexpr DWORD kPlaneColour = 0xFFFFFF;

// Creates (or reuses) the object as the commands do; null after logging.
CObject* CreateNamedObject(CManager* manager, DWORD id, DWORD drawPriority, BYTE layer,
                           const WCHAR* typeName, DWORD number) {
    WCHAR name[64];
    mirabu::FormatW(name, 64, u"%s-%u", typeName, number);
    // With OBJFLAG_REUSE an object that already has this id can come back, which is why callers
    // clear its modules next.
    CObject* object = manager->CreateObject(id, drawPriority,
                                            GetAdvObjectLayerFlags(layer) | OBJFLAG_REUSE, name);
    if (object == nullptr) {
        LOG_ERROR();
    }
    return object;
}

} // namespace

// The extra name at the end serves each type value outside the table.
const WCHAR* const g_AdvObjectTypeNames[kAdvObjectTypeCount + 1] = {
    u"native", u"bg", u"bustup", u"filter", u"environment", u"unknown"};
// Layers 0 and 1 have the same flags. The create functions below take layer 0 as a request for
// their own default.
const DWORD g_AdvObjectLayerFlags[5] = {0, 0, 0x10, 0x20, 0x30};

const WCHAR* GetAdvObjectTypeName(BYTE type) {
    return g_AdvObjectTypeNames[type < kAdvObjectTypeCount ? type : kAdvObjectTypeCount];
}

DWORD GetAdvObjectLayerFlags(BYTE layer) {
    if (layer >= 5) {
        LOG_ERROR();
        return 0;
    }
    return g_AdvObjectLayerFlags[layer];
}

// Only the type is checked here. The caller must keep the local id inside the type's block: filter
// 10 gives 120, the last id before the environment block.
DWORD MakeAdvObjectId(BYTE type, DWORD localId) {
    return type < kAdvObjectTypeCount ? localId + kTypeBlocks[type].base : kNoAdvObjectId;
}

bool GetAdvObjectIdRange(BYTE type, DWORD* first, DWORD* end) {
    if (first == nullptr || end == nullptr || type >= kAdvObjectTypeCount) {
        LOG_ERROR();
        return false;
    }
    *first = kTypeBlocks[type].first;
    *end = kTypeBlocks[type].end;
    return true;
}

// Type 0 has no priority of its own and borrows that of defaultType, so type 0 with default 2
// gives 0x04000000. defaultType must be valid and not 0 even when type does not need it.
DWORD GetAdvObjectTypePriority(BYTE type, BYTE defaultType) {
    if (defaultType == 0 || defaultType >= kAdvObjectTypeCount || type >= kAdvObjectTypeCount) {
        LOG_ERROR();
        return 0;
    }
    return kTypeBlocks[type == 0 ? defaultType : type].priority;
}

// The horizontal choice takes the two lowest bits and the vertical one the next two (0, 4 or 8),
// so both flags can be combined with OR. An index above 2 falls back to 0.
DWORD GetHorizontalAlignFlag(BYTE index) {
    return index < 3 ? index : 0;
}

DWORD GetVerticalAlignFlag(BYTE index) {
    return index < 3 ? static_cast<DWORD>(index) * 4 : 0;
}

void ReportMissingAdvObject(const WCHAR* caption, DWORD objectId, BYTE type, DWORD localId) {
    (void)caption;
    LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONWARNING, u"",
                  u"AdvObject %u ( type=%s, id=%u ) は存在していません。", objectId,
                  GetAdvObjectTypeName(type), localId);
}

// Returns the first match in the manager's own order, which need not be the lowest id. The range
// excludes end, as in GetAdvObjectIdRange.
CObject* FindFirstObjectInIdRange(CManager* manager, DWORD first, DWORD end) {
    if (manager == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    for (CObject* object = manager->FirstObject(); object != nullptr;
         object = manager->NextObject(object)) {
        if (object->GetId() >= first && object->GetId() < end) {
            return object;
        }
    }
    return nullptr;
}

// Makes sure the slot holds a module of this type. One that is already there is reused with its
// parameters and running state intact, so the caller must configure it again; one of another type
// is removed first.
CModule* CreateModuleInSlot(CManager* manager, CObject* object, DWORD slot, BYTE type,
                            DWORD applyOrder) {
    if (manager == nullptr || object == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    if (CModule* existing = object->FindModule(slot); existing != nullptr) {
        if (existing->GetType() == type) {
            // The order changes while the module is outside the object, and AddModule then puts it
            // back under the new value.
            object->DetachModule(existing);
            existing->m_ApplyOrder = applyOrder;
            if (object->AddModule(slot, existing) == nullptr) {
                // After the detach no object holds the module, so a failed add must destroy it
                // here.
                DestroyModule(existing);
                LOG_ERROR();
                return nullptr;
            }
            return existing;
        }
        object->RemoveModule(existing);
    }
    CModule* module = manager->CreateModule(type);
    if (module == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    module->m_ApplyOrder = applyOrder;
    if (object->AddModule(slot, module) == nullptr) {
        DestroyModule(module);
        LOG_ERROR();
        return nullptr;
    }
    return module;
}

// Leaves the object with this one module. The slot itself is skipped by the removal, so that
// CreateModuleInSlot can reuse what is there.
CModule* ReplaceModulesWithType(CManager* manager, CObject* object, DWORD slot, BYTE type,
                                DWORD applyOrder) {
    if (manager == nullptr || object == nullptr) {
        LOG_ERROR();
        return nullptr;
    }
    // A removal changes the list being walked, so the walk starts again from the head after each
    // one and ends with a pass that removes nothing. The list is circular, with Head() as its end
    // mark.
    for (bool removed = true; removed;) {
        removed = false;
        const CObject::ModuleList& modules = object->GetModulesByKey();
        for (const auto* n = modules.Head()->next; n != modules.Head(); n = n->next) {
            if (n->key != slot) {
                object->RemoveModule(n->value);
                removed = true;
                break;
            }
        }
    }
    CModule* module = CreateModuleInSlot(manager, object, slot, type, applyOrder);
    if (module == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"module creater is not found. : type=%u",
                  static_cast<DWORD>(type));
    }
    return module;
}

// A picture without a readable origin is no error: the origin becomes (0, 0) and the result is
// still S_OK.
HRESULT SetBackgroundOrigin(DWORD pictureValue, CObject* object) {
    POINT origin{0, 0};
    WCHAR name[MAX_PATH];
    DWORD index = 0;
    // The second call needs the name and index from the first, so it runs only when that one
    // succeeded.
    if (FAILED(MakeBackgroundBankFileName(name, &index, pictureValue)) ||
        FAILED(ReadKavFileOrigin(&origin, name, index, nullptr, 0))) {
        LogPrintf(SRCLOC, LogLevelInfo, u"代替の原点を設定します。");
        origin = {0, 0};
    }
    if (object != nullptr) {
        const SIntPair at{origin.x, origin.y};
        object->SetOrigin(&at);
        object->SetAlignment(OBJFLAG_ALIGN_MASK);
    }
    return S_OK;
}

// number serves as the object id directly, since backgrounds have base 0. value depends on mode: a
// picture number, a colour, or a size. After a failed image load or filter setup the object stays
// in the manager.
HRESULT CreateBackgroundObject(CManager* manager, DWORD number, BYTE layer, DWORD drawPriority,
                               DWORD mode, DWORD value) {
    if (manager == nullptr || number < 1 || number > kBackgroundCount || mode >= 3) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A colour background starts from a new object; the other modes may reuse the present one.
    if (mode == kBackgroundModeColor) {
        manager->DeleteObjectById(number);
    }
    CObject* object =
        CreateNamedObject(manager, number, drawPriority, layer == 0 ? 1 : layer, u"bg", number);
    if (object == nullptr) {
        return E_FAIL;
    }
    // Without this, a reused object would keep the colour filter of an earlier background.
    object->DeleteAllModules();
    HRESULT hr = S_OK;
    switch (mode) {
        case kBackgroundModePicture:
            object->SetImageId(MakeImageId(kImageKindBackground, static_cast<INT32>(value)), false);
            object->SetBlendMode(0);
            object->SetAlpha(255);
            object->SetColor(kPlaneColour);
            hr = object->RequestImageLoad();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            SetBackgroundOrigin(value, object);
            break;
        case kBackgroundModeColor: {
            CModule* filter = ReplaceModulesWithType(manager, object, kColorFilterSlot,
                                                     kModuleTypeFilterColor, 0);
            if (filter == nullptr) {
                return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            }
            object->SetImageId(static_cast<INT32>(kBackgroundColourPlaneImage), false);
            object->SetBlendMode(0);
            object->SetSize(static_cast<INT32>(manager->GetScreenWidth()),
                            static_cast<INT32>(manager->GetScreenHeight()));
            object->SetAlpha(255);
            object->SetColor(kPlaneColour);
            hr = object->RequestImageLoad();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            // The filter takes its colour through Load, as if from saved data. The colour lies at
            // bytes 3 to 6, lowest byte first: 0x00FF8040 is stored as 40 80 FF 00.
            BYTE state[kColorFilterSaveSize] = {255, 0, 0};
            state[3] = static_cast<BYTE>(value);
            state[4] = static_cast<BYTE>(value >> 8);
            state[5] = static_cast<BYTE>(value >> 16);
            state[6] = static_cast<BYTE>(value >> 24);
            const BYTE* cursor = state;
            DWORD remaining = sizeof(state);
            hr = filter->Load(&cursor, &remaining, nullptr);
            if (SUCCEEDED(hr)) {
                hr = filter->Start();
            }
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            break;
        }
        default:
            object->SetImageId(MakeImageId(kImageKindBlank, 0), false);
            // The size is packed with the width in the low half: 0x02D00500 is 1280 by 720.
            object->SetSize(static_cast<INT32>(value & 0xFFFF), static_cast<INT32>(value >> 16));
            object->SetBlendMode(0);
            object->SetAlpha(255);
            object->SetColor(kPlaneColour);
            hr = object->RequestImageLoad();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            break;
    }
    if (object->IsImageDirty()) {
        object->UpdateDirtyRects();
    }
    return S_OK;
}

bool DeleteBackgroundObject(CManager* manager, DWORD number) {
    if (manager == nullptr || number < 1 || number > kBackgroundCount) {
        LOG_ERROR();
        return false;
    }
    return manager->DeleteObjectById(number);
}

// Numbers without an object are passed over, so the result is true even when nothing was deleted.
bool DeleteAllBackgroundObjects(CManager* manager) {
    if (manager == nullptr) {
        LOG_ERROR();
        return false;
    }
    for (DWORD number = 1; number <= kBackgroundCount; ++number) {
        manager->DeleteObjectById(number);
    }
    return true;
}

// Local ids count from 1, so 0 is refused for each type. The upper end of a type's block is not
// tested here.
HRESULT ValidateObjectTypeAndId(const WCHAR* caption, BYTE type, DWORD localId) {
    if (localId == 0) {
        LogMessageBox(SRCLOC, nullptr, 0, caption, u"ID の指定が不正です。");
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (type >= kAdvObjectTypeCount) {
        LogMessageBox(SRCLOC, nullptr, 0, caption, u"Type の指定が不正です。");
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Turns a command's type, id and motion id into an object id and a module slot. Motion ids run
// from 1 to kMotionIdMax.
HRESULT ResolveMotionTarget(const WCHAR* caption, BYTE type, DWORD localId, DWORD motionId,
                            DWORD* objectId, DWORD* slot) {
    bool ok = SUCCEEDED(ValidateObjectTypeAndId(caption, type, localId));
    if (ok && (motionId == 0 || motionId > kMotionIdMax)) {
        LogMessageBox(SRCLOC, nullptr, 0, caption, u"MotionID の指定が不正です。");
        ok = false;
    }
    const DWORD id = MakeAdvObjectId(type, localId);
    // A valid type can still give this value, for instance when a native id equals it, because
    // native ids pass through unchanged.
    if (ok && id == kNoAdvObjectId) {
        LogMessageBox(SRCLOC, nullptr, 0, u"", u"Type と ID の組み合わせが不正です。");
        ok = false;
    }
    // Both outputs are written even when a check failed, so the caller must test the result before
    // using them.
    if (objectId != nullptr) {
        *objectId = id;
    }
    if (slot != nullptr) {
        *slot = motionId + kMotionSlotBase;
    }
    return ok ? S_OK : LogPrintfHr(HR_BAD_TARGET, SRCLOC, LogLevelError, u"error");
}

// Starts, replaces or ends a motion. Motion id 0 addresses all motion slots and clears them
// whatever option says. A null object is accepted for clearing and control commands, but not for
// starting a motion.
HRESULT AddKeyFrameMotion(CManager* manager, CObject* object, DWORD motionId, DWORD option,
                          WORD keyCount, const SKeyFrameMotionKey* keys) {
    if (motionId == 0) {
        if (object != nullptr) {
            for (DWORD slot = kMotionSlotBase + 1; slot <= kMotionSlotBase + kMotionIdMax; ++slot) {
                object->RemoveModuleByKey(slot);
            }
        }
        return S_OK;
    }
    if (motionId > kMotionIdMax) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const DWORD slot = motionId + kMotionSlotBase;
    // A key-frame motion already in the slot is finished first, before a control command or a new
    // motion touches the slot.
    if (object != nullptr) {
        if (CModule* old = object->FindModule(slot);
            old != nullptr && old->GetType() == kModuleTypeKeyFrameMotion) {
            old->Finish();
        }
    }
    if ((option & kMotionControl) != 0) {
        // The remaining bits are compared as a whole. If they match neither command, the call has
        // only finished the old motion and reports success.
        const DWORD control = option & ~kMotionControl;
        if (control == kMotionControlRemove) {
            if (object != nullptr) {
                object->RemoveModuleByKey(slot);
            }
        } else if (control == kMotionControlPreset) {
            LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"",
                          u"priset オプションは現在未サポートです。\n");
            return E_NOTIMPL;
        }
        return S_OK;
    }
    CModule* module = CreateModuleInSlot(manager, object, slot, kModuleTypeKeyFrameMotion, 0);
    if (module == nullptr) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"", u"モジュールの作成に失敗しました。\n");
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The type byte alone does not prove the class, so the cast is checked before the parameters
    // are handed over.
    auto* motion = dynamic_cast<CModule_Animation_KeyFrameMotion*>(module);
    if (motion == nullptr) {
        return LogPrintfHr(E_NOINTERFACE, SRCLOC, LogLevelError, u"error");
    }
    // KFM_STARTED is cleared from the caller's bits, so the record does not claim a started motion
    // before Start runs.
    SKeyFrameMotionParams params{};
    params.keyCount = keyCount;
    params.option = option & ~KFM_STARTED;
    params.keys = const_cast<SKeyFrameMotionKey*>(keys);
    if (!motion->SetParameters(&params, sizeof(params))) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = motion->Start();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"", u"モジュール初期化に失敗しました。\n");
        return hr;
    }
    return S_OK;
}

// ---- picture-animation objects

namespace {

// The module in slot 1 of object number, or null; *hr says why not (S_OK: nothing there).
CModule_Animation_PictAnim* FindPictAnim(CManager* manager, DWORD number, HRESULT* hr) {
    *hr = S_OK;
    CObject* object = manager->FindObject(number);
    CModule* module = object != nullptr ? object->FindModule(kPictAnimSlot) : nullptr;
    if (module == nullptr) {
        return nullptr;
    }
    // The slot may hold another kind of module. That is an error, while a missing object or an
    // empty slot is not.
    auto* animation = dynamic_cast<CModule_Animation_PictAnim*>(module);
    if (animation == nullptr) {
        *hr = LogPrintfHr(E_NOINTERFACE, SRCLOC, LogLevelError, u"error");
    }
    return animation;
}

// Writes the low byte first and moves the cursor on by four: 0x12345678 becomes 78 56 34 12,
// whatever the machine's byte order.
void PutU32(BYTE** at, DWORD value) {
    for (int i = 0; i < 4; ++i) {
        *(*at)++ = static_cast<BYTE>(value >> (8 * i));
    }
}

} // namespace

// Makes a screen-sized object and gives it a picture animation. number is used as the object id
// without a type block, and layer 0 means layer 3.
HRESULT CreateAnimationObject(CManager* manager, DWORD number, BYTE layer, DWORD drawPriority,
                              const WCHAR* name, DWORD first, DWORD last, DWORD interval, bool loop,
                              bool stream, bool playing) {
    if (manager == nullptr || number == 0 || name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The module's name field holds 127 characters and the end.
    DWORD length = 0;
    // The scan stops after 128 units, so a name without an end is refused and not read further.
    while (length < kPictAnimNameChars && name[length] != 0) {
        ++length;
    }
    if (length >= kPictAnimNameChars) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // An earlier object of this number goes with all its modules, so no old frames or play state
    // carry over.
    manager->DeleteObjectById(number);
    CObject* object = CreateNamedObject(manager, number, drawPriority, layer == 0 ? 3 : layer,
                                        u"animation", number);
    if (object == nullptr) {
        return E_FAIL;
    }
    object->DeleteAllModules();
    object->SetImageId(static_cast<INT32>(kBackgroundColourPlaneImage), false);
    object->SetBlendMode(0);
    object->SetSize(static_cast<INT32>(manager->GetScreenWidth()),
                    static_cast<INT32>(manager->GetScreenHeight()));
    object->SetAlpha(255);
    object->SetColor(kPlaneColour);
    HRESULT hr = object->RequestImageLoad();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CModule* module = CreateModuleInSlot(manager, object, kPictAnimSlot, kModuleTypePictAnim, 0);
    if (module == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The record mirrors the saved layout: 4 bytes of flags, 64 * 2 of name and 5 * 4 of numbers
    // make 152, exactly kPictAnimSaveSize. A change to the layout must be made here too.
    BYTE state[kPictAnimSaveSize] = {};
    BYTE* at = state;
    PutU32(&at, (loop ? PICTANIM_LOOP : 0) | (stream ? PICTANIM_STREAM : 0) |
                    (playing ? PICTANIM_PLAYING : 0));
    // A longer name is cut to the saved field.
    for (DWORD i = 0; i < kPictAnimSavedNameChars; ++i) {
        const WCHAR unit = i < length ? name[i] : 0;
        *at++ = static_cast<BYTE>(unit);
        *at++ = static_cast<BYTE>(unit >> 8);
    }
    // The two zeros are the current frame and the time spent in it, so the animation begins at its
    // first picture.
    for (const DWORD value : {first, last, interval, 0u, 0u}) {
        PutU32(&at, value);
    }
    const BYTE* cursor = state;
    DWORD remaining = sizeof(state);
    // Start relies on what Load has stored, so it runs only after a successful Load.
    hr = module->Load(&cursor, &remaining, nullptr);
    if (SUCCEEDED(hr)) {
        hr = module->Start();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // Listing the changed areas leaves the picture marked until the next copy: once is enough.
    if (object->IsImageDirty()) {
        object->UpdateDirtyRects();
    }
    return S_OK;
}

// Succeeds without effect when there is no such object or its slot is empty. Only bad arguments or
// a module of another class give an error.
HRESULT SetAnimationObjectPlaying(CManager* manager, DWORD number, bool playing) {
    if (manager == nullptr || number == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = S_OK;
    CModule_Animation_PictAnim* animation = FindPictAnim(manager, number, &hr);
    if (animation != nullptr) {
        animation->SetPlaying(playing);
    }
    return hr;
}

// Suits repeated polling: it changes nothing, and false means either that no frame is waiting or
// that there is no animation to ask.
bool IsAnimationObjectLoading(CManager* manager, DWORD number) {
    if (manager == nullptr || number == 0) {
        return false;
    }
    HRESULT hr = S_OK;
    CModule_Animation_PictAnim* animation = FindPictAnim(manager, number, &hr);
    return animation != nullptr && animation->HasPendingFrameLoad();
}

} // namespace AdvObject
