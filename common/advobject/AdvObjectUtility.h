// The rules by which scripts and the adventure part name scene objects (a type and a local id
// in the type's id block), and the operations that build objects, their background planes and
// their key-frame motions outside the script commands.
#pragma once

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModules.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvObject {

class CManager;

constexpr BYTE kAdvObjectTypeNative = 0;
constexpr BYTE kAdvObjectTypeBg = 1;
constexpr BYTE kAdvObjectTypeBustup = 2;
constexpr BYTE kAdvObjectTypeFilter = 3;
constexpr BYTE kAdvObjectTypeEnvironment = 4;
constexpr BYTE kAdvObjectTypeCount = 5;
constexpr DWORD kNoAdvObjectId = 0xFFFFFFFF;

constexpr DWORD kBackgroundCount = 10;
// Motions live in module slots motion id + 10.
constexpr DWORD kMotionIdMax = 10;
constexpr DWORD kMotionSlotBase = 10;
constexpr DWORD kColorFilterSlot = 0;

// Type names ("unknown" for types from kAdvObjectTypeCount on) and layer flags by layer.
extern const WCHAR* const g_AdvObjectTypeNames[kAdvObjectTypeCount + 1];
extern const DWORD g_AdvObjectLayerFlags[5];
const WCHAR* GetAdvObjectTypeName(BYTE type);
// Layer flags of a layer number; 5 and above: "error", 0.
DWORD GetAdvObjectLayerFlags(BYTE layer);

DWORD MakeAdvObjectId(BYTE type, DWORD localId);
// The half-open id block [first, end) of the type.
bool GetAdvObjectIdRange(BYTE type, DWORD* first, DWORD* end);
DWORD GetAdvObjectTypePriority(BYTE type, BYTE defaultType);
DWORD GetHorizontalAlignFlag(BYTE index);
DWORD GetVerticalAlignFlag(BYTE index);
void ReportMissingAdvObject(const WCHAR* caption, DWORD objectId, BYTE type, DWORD localId);
// The first object, in the manager's order, with an id in [first, end); null when none.
CObject* FindFirstObjectInIdRange(CManager* manager, DWORD first, DWORD end);

// The module of that type in the slot: kept when it is there already (with the new apply
// order), else made anew in place of whatever the slot held.
CModule* CreateModuleInSlot(CManager* manager, CObject* object, DWORD slot, BYTE type,
                            DWORD applyOrder);
// The same, and every other module of the object is removed.
CModule* ReplaceModulesWithType(CManager* manager, CObject* object, DWORD slot, BYTE type,
                                DWORD applyOrder);

// Background planes 1-10. Mode 0 shows background picture value, mode 1 a screen-sized plane
// of colour value (0x00BBGGRR), mode 2 a blank plane of width value & 0xFFFF and height
// value >> 16.
constexpr DWORD kBackgroundModePicture = 0;
constexpr DWORD kBackgroundModeColor = 1;
constexpr DWORD kBackgroundModeBlank = 2;
HRESULT CreateBackgroundObject(CManager* manager, DWORD number, BYTE layer, DWORD drawPriority,
                               DWORD mode, DWORD value);
HRESULT SetBackgroundOrigin(DWORD pictureValue, CObject* object);
bool DeleteBackgroundObject(CManager* manager, DWORD number);
bool DeleteAllBackgroundObjects(CManager* manager);

// Checks of the motion commands; the failures are reported and logged.
HRESULT ValidateObjectTypeAndId(const WCHAR* caption, BYTE type, DWORD localId);
HRESULT ResolveMotionTarget(const WCHAR* caption, BYTE type, DWORD localId, DWORD motionId,
                            DWORD* objectId, DWORD* slot);

// Options with the top bit set are control words.
constexpr DWORD kMotionControl = 0x80000000;
constexpr DWORD kMotionControlRemove = 1;
constexpr DWORD kMotionControlPreset = 2;
// Installs a key-frame motion in the motion's slot (replacing the one there, which first jumps
// to its end); motion id 0 removes every motion of the object.
HRESULT AddKeyFrameMotion(CManager* manager, CObject* object, DWORD motionId, DWORD option,
                          WORD keyCount, const SKeyFrameMotionKey* keys);

// Picture-animation objects: a blank screen-sized object with id number whose slot 1 plays the
// JPEG frames name + first..last of the effect archive (the name holds up to 127 characters).
constexpr DWORD kPictAnimSlot = 1;
HRESULT CreateAnimationObject(CManager* manager, DWORD number, BYTE layer, DWORD drawPriority,
                              const WCHAR* name, DWORD first, DWORD last, DWORD interval, bool loop,
                              bool stream, bool playing);
HRESULT SetAnimationObjectPlaying(CManager* manager, DWORD number, bool playing);
bool IsAnimationObjectLoading(CManager* manager, DWORD number);

} // namespace AdvObject
