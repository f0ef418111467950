// One picture of the adventure scene: a background, a bust-up or a blank plate that modules
// paint. The object is its own task's work: the move procedure loads its picture on the worker,
// steps its modules and collects changed areas; the draw procedure copies changed pixels into its
// slot of the shared image buffer and draws the slot as one quad.
#pragma once

#include <string>

#include "common/advobject/AdvObjectModule.h"
#include "common/advobject/RectArrangement.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/DirtyArea.h"
#include "lib/app/LinkList.h"
#include "lib/app/MosaicAreaVx.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;

namespace AdvObject {

class CManager;
class CObject;

// Object flags.
constexpr DWORD OBJFLAG_ALIGN_X_MASK = 0x3; // 0 left, 1 centre, 2 right, 3 origin x
constexpr DWORD OBJFLAG_ALIGN_Y_MASK = 0xC; // 0 top, 4 middle, 8 bottom, 12 origin y
constexpr DWORD OBJFLAG_ALIGN_MASK = 0xF;
constexpr DWORD OBJFLAG_LAYER_MASK = 0x30;
constexpr DWORD OBJFLAG_VISIBLE = 0x100;
constexpr DWORD OBJFLAG_REUSE = 0x200; // CreateObject only
constexpr DWORD OBJFLAG_TEMPORARY = 0x400;
constexpr DWORD OBJFLAG_CLIP = 0x800;
constexpr DWORD OBJFLAG_TRIM_X = 0x1000;
constexpr DWORD OBJFLAG_TRIM_Y = 0x2000;

// State bits (not saved).
constexpr DWORD OBJSTATE_PICTURE_CHANGED = 0x001;
constexpr DWORD OBJSTATE_RECTS_LISTED = 0x002;
constexpr DWORD OBJSTATE_INPUTS_CHANGED = 0x004;
constexpr DWORD OBJSTATE_RELOAD = 0x008;
constexpr DWORD OBJSTATE_APPLIED = 0x010;
constexpr DWORD OBJSTATE_PACKER_PLACED = 0x020;
constexpr DWORD OBJSTATE_HOLD = 0x040;
constexpr DWORD OBJSTATE_LOAD_FINISHED = 0x080;
constexpr DWORD OBJSTATE_RESTORING = 0x100;
constexpr DWORD OBJSTATE_NO_SLOT = 0x200;

// Image ids: kind * 10,000,000 + picture number; negative: none.
constexpr INT32 kImageKindStep = 10000000;
constexpr INT32 kImageKindBlank = 0;
constexpr INT32 kImageKindBackground = 1;
constexpr INT32 kImageKindBustup = 2;
constexpr INT32 kImageKindSavedBlank = 6;
constexpr INT32 MakeImageId(INT32 kind, INT32 number) {
    return kind * kImageKindStep + number;
}
constexpr INT32 ImageKind(INT32 id) {
    return id / kImageKindStep;
}

// The common part of two rectangles; false when it is empty.
bool Intersect(RECT* out, const RECT& a, const RECT& b);

constexpr WORD kNoSlot = 65535;
// Every check of an "OBJC" record fails with this.
constexpr HRESULT HR_OBJECT_RECORD_DAMAGED = MakeHr(0x80040205u);
// Characters of the name kept in a saved record.
constexpr DWORD kSavedNameLength = 32;
// The saved fields and the name; the whole "OBJC" record.
constexpr DWORD kObjectFieldsSize = 97;
constexpr DWORD kObjectRecordSize = 171;
// "OMod" header and the fixed part of a "Modl" record, each with its CRC.
constexpr DWORD kModuleHeaderSize = 7;
constexpr DWORD kModuleRecordFixedSize = 18;

// Two values set and read together.
struct SIntPair {
    INT32 x;
    INT32 y;
};
struct SFloatPair {
    float x;
    float y;
};

// The saved state of an object, written field by field in this order.
struct SObjectState {
    DWORD id = 0;
    DWORD flags = 0;
    INT32 x = 0;
    INT32 y = 0;
    INT32 originX = 0;
    INT32 originY = 0;
    INT32 offsetX = 0;
    INT32 offsetY = 0;
    DWORD drawPriority = 0;
    INT32 width = 0;
    INT32 height = 0;
    INT32 clip[4] = {0, 0, 0, 0};
    INT32 imageId = -1;
    DWORD imageVariant = 0;
    WORD slot = kNoSlot;
    // Where the picture sits in the image buffer; the buffer updates it when it moves the block.
    SImageLocation location{0, 0, 0};
    float scaleX = 100.0f;
    float scaleY = 100.0f;
    float rotation = 0.0f;
    INT16 alpha = 255;
    BYTE blendMode = 0;
    DWORD colour = 0xFFFFFF;
};

class CObject : public CLinkListNode<DWORD, CObject*>, public ITaskWork {
public:
    using ModuleList = CLinkList<DWORD, CModule*>;

    CObject(DWORD id, DWORD drawPriority, DWORD flags, const WCHAR* name);
    ~CObject() override;

    // Accessors.
    bool SetPosition(INT32 x, INT32 y);
    bool SetPosition(const SIntPair* position);
    SIntPair GetPosition() const { return {m_State.x, m_State.y}; }
    bool SetOrigin(const SIntPair* origin);
    SIntPair GetOrigin() const { return {m_State.originX, m_State.originY}; }
    bool SetOffset(const SIntPair* offset);
    SIntPair GetOffset() const { return {m_State.offsetX, m_State.offsetY}; }
    bool SetSize(const SIntPair* size);
    bool SetSize(INT32 width, INT32 height);
    bool SetScale(const SFloatPair* scale);
    SFloatPair GetScale() const { return {m_State.scaleX, m_State.scaleY}; }
    bool SetRotation(float rotation);
    float GetRotation() const { return m_State.rotation; }
    bool SetAlpha(INT16 alpha);
    INT16 GetAlpha() const { return m_State.alpha; }
    bool SetColor(DWORD colour);
    bool SetBlendMode(BYTE mode);
    bool SetAlignment(DWORD bits);
    bool SetVisible(bool visible);
    bool IsVisible() const { return (m_State.flags & OBJFLAG_VISIBLE) != 0; }
    bool SetEdgeTrim(bool horizontal, bool vertical);
    bool SetClipRect(const RECT* clip);
    DWORD GetId() const { return m_State.id; }
    INT32 GetImageId() const { return m_State.imageId; }
    const std::u16string& GetName() const { return m_Name; }
    DWORD GetFlags() const { return m_State.flags; }
    DWORD GetStateBits() const { return m_StateBits; }
    const SObjectState& GetState() const { return m_State; }
    void SetModuleOffset(const SIntPair& offset) { m_ModuleOffset = offset; }
    SIntPair GetModuleOffset() const { return m_ModuleOffset; }
    void SetModuleScale(const SFloatPair& scale) { m_ModuleScale = scale; }
    SFloatPair GetModuleScale() const { return m_ModuleScale; }
    void SetModuleRotation(float rotation) { m_ModuleRotation = rotation; }
    float GetModuleRotation() const { return m_ModuleRotation; }
    void GetAlignmentAnchor(INT32* x, INT32* y) const;
    void GetDrawAnchor(INT32* x, INT32* y) const;
    bool IsImageDirty() const;
    void ResetState();
    // The task's draw priority: the 24-bit priority with the layer above it.
    DWORD GetLayerDrawPriority() const;
    CTaskInfo* GetTask() const { return m_Task; }
    CManager* GetManager() const { return m_Manager; }
    void SetManager(CManager* manager) { m_Manager = manager; }
    // The manager's reuse of an object: new layer and draw priority.
    void SetLayerAndPriority(DWORD layer, DWORD drawPriority);

    // Picture.
    void SetImageId(INT32 id, bool hold);
    bool SetImageVariant(DWORD variant);
    HRESULT RequestImageLoad();
    HRESULT CompleteImageLoad(bool wait);
    // 1 (S_FALSE) while the load has not finished.
    HRESULT ApplyLoadedImageIfReady();
    HRESULT ApplyLoadedImage();
    void CancelImageLoad();
    HRESULT PlaceImage();
    void AddDirtyRect(const RECT* rect);
    void UpdateDirtyRects();
    const SDirtyRectList& GetDirtyRects() const { return m_DirtyRects; }
    bool IsLoadPending() const { return m_LoadJob != kNoJob; }
    CSTexture* GetPicture() { return &m_Picture; }
    DWORD GetPictureWidth() const { return m_PictureWidth; }
    DWORD GetPictureHeight() const { return m_PictureHeight; }

    // Modules, in key order.
    CModule* AddModule(DWORD key, CModule* module);
    CModule* FindModule(DWORD key);
    bool DetachModule(CModule* module);
    bool RemoveModule(CModule* module);
    bool RemoveModuleByKey(DWORD key);
    void DeleteAllModules();
    DWORD GetModuleCount() const;
    CModule* FirstModuleByApplyOrder();
    const ModuleList& GetModulesByKey() const { return m_ModulesByKey; }

    // Life and tasks.
    HRESULT Init(DWORD rectLimit);
    HRESULT CreateTask(DWORD drawPriority, DWORD movePriority, const WCHAR* name);
    HRESULT Update(DWORD elapsedMs);
    bool Draw(CGraphics* graphics);
    HRESULT Restore();
    void StopTask();
    void ReleaseImage();
    // The task's name: "AdvObject-<id>[\"<name>\"]".
    std::u16string MakeTaskName() const;
    void SetStateBits(DWORD bits) { m_StateBits |= bits; }
    void ClearStateBits(DWORD bits) { m_StateBits &= ~bits; }

    // Saving.
    bool IsSaveable();
    DWORD GetSaveSize();
    HRESULT WriteRecord(BYTE** cursor, DWORD* room);
    HRESULT ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount);
    HRESULT WriteModules(BYTE** cursor, DWORD* room);
    HRESULT ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count);

    // Task procedures.
    static CTaskResult UpdateProc(CTaskInfo* task);
    static CTaskResult DrawProc(CTaskInfo* task);
    static CTaskResult ReleaseTask(CTaskInfo* task);

    // Starts the picture's load: kinds 0 and 6 need none; 1 and 2 decode from the background
    // and bust-up banks on the worker (jobId receives the job).
    static HRESULT LoadObjectImage(CSTexture* picture, CVxMosaicArea* mosaic, SIZE* size,
                                   POINT* origin, INT32 imageId, DWORD* jobId);

    static constexpr DWORD kNoJob = 0xFFFFFFFF;

private:
    HRESULT RefreshSlot();
    void ModuleDirtyArea(CModule* module);
    void ClearLoadPicture();
    void FreeSlot();
    bool SetSizeValue(INT32 width, INT32 height);

    CManager* m_Manager = nullptr;
    std::u16string m_Name;
    ModuleList m_ModulesByKey;
    ModuleList m_ModulesByStep; // owns the modules
    ModuleList m_ModulesByApply;
    DWORD m_StateBits = OBJSTATE_RELOAD;
    INT32 m_RequestedImageId = -1;
    CSTexture m_Picture;
    DWORD m_PictureWidth = 0;
    DWORD m_PictureHeight = 0;
    CSTexture m_LoadPicture;
    SIZE m_LoadSize{0, 0}; // written by the load job
    WORD m_CellsWide = 0;
    WORD m_CellsHigh = 0;
    CTaskInfo* m_Task = nullptr;
    SObjectState m_State;
    CDirtyArea m_DirtyArea;
    SDirtyRectList m_DirtyRects{0, {0, 0, 0, 0}, nullptr};
    DWORD m_RectLimit = 0;
    SIntPair m_ModuleOffset{0, 0};
    SFloatPair m_ModuleScale{100.0f, 100.0f};
    float m_ModuleRotation = 0.0f;
    DWORD m_LoadJob = kNoJob;
    CVxMosaicArea m_Mosaic;
    CVxMosaicArea m_LoadMosaic;
};

// A scene-object record kept by the manager as a template for the preset module; never drawn.
class CPresetModuleSet : public CObject {
public:
    CPresetModuleSet() : CObject(0, 0, 0, nullptr) {}
    explicit CPresetModuleSet(DWORD id) : CObject(id, 0, 0, nullptr) {}
    // Apply of the first module of the apply list; clears the picture-changed bit.
    bool ApplyFirstModule(CVTexture* page, void* reserved, const RECT* slot,
                          const SDirtyRectList* dirty);
};

} // namespace AdvObject
