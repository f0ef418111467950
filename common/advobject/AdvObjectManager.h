// The owner of every scene object, the preset module sets, the registry of module creators and
// the link to the shared image buffer. A manager with a task controller is live; one without is
// a snapshot that holds only the serialised state of a live one, as the slot saves keep it.
#pragma once

#include <vector>

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModule.h"
#include "lib/app/DirtyArea.h"
#include "lib/app/LinkList.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
class CTaskController;

namespace AdvObject {

class CImageBuffer;

// The state of a manager without presets and objects.
constexpr DWORD kEmptyStateSize = 20;

class CManager {
public:
    using ObjectList = CLinkList<DWORD, CObject*>;
    using CreatorList = CLinkList<DWORD, ModuleCreator>;
    using WorkRectList = CLinkList<WORD, RECT>;

    CManager() = default;
    virtual ~CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // Without graphics the manager stays a snapshot. The screen size must be non-zero.
    HRESULT Init(DWORD width, DWORD height, CTaskController* controller, CGraphics* graphics,
                 DWORD rectLimit);
    void Release();
    bool IsLive() const { return m_Controller != nullptr; }
    // The screen the objects are laid out on (0 until a live Init).
    DWORD GetScreenWidth() const { return m_ScreenWidth; }
    DWORD GetScreenHeight() const { return m_ScreenHeight; }
    CGraphics* GetGraphics() const { return m_Graphics; }
    CTaskController* GetController() const { return m_Controller; }
    bool SetImageBuffer(CImageBuffer* buffer);
    CImageBuffer* GetImageBuffer() const { return m_ImageBuffer; }

    // Objects, in id order. OBJFLAG_REUSE takes an existing object of the id.
    CObject* CreateObject(DWORD id, DWORD drawPriority, DWORD flags, const WCHAR* name);
    CObject* FindObject(DWORD id);
    bool DeleteObjectById(DWORD id);
    bool DeleteObjectIfOwned(CObject* object);
    void DeleteAllObjects();
    bool DeleteObject(CObject* object);
    HRESULT RestoreAllObjects();
    HRESULT InsertObject(CObject* object);
    DWORD GetObjectCount() const;
    // Walk: the first object, then NextObject until null.
    CObject* FirstObject();
    CObject* NextObject(CObject* object);

    // Presets, in id order.
    HRESULT AddPreset(CPresetModuleSet* preset);
    CPresetModuleSet* FindPreset(DWORD id);
    void DeleteAllPresets();
    DWORD GetPresetCount() const;

    // Modules.
    HRESULT RegisterModuleCreator(DWORD type, ModuleCreator creator);
    CModule* CreateModule(DWORD type);

    // Image slots.
    HRESULT PlaceImage(DWORD width, DWORD height, SImageLocation* location, WORD* slot);
    HRESULT PlaceImageAt(DWORD width, DWORD height, SImageLocation* location, WORD* slot);
    HRESULT FreeImage(WORD slot);

    // The work rectangles objects collect their changes in.
    WorkRectList::Node* AddWorkRect(WORD key, const RECT* rect);
    void ClearWorkRects() { m_WorkRects.UnlinkAll(); }
    WorkRectList* GetWorkRects() { return &m_WorkRects; }
    bool CreateWorkRects(DWORD count);
    DWORD GetRectLimit() const { return m_WorkRects.PoolCapacity(); }

    // State.
    HRESULT SaveState(std::vector<BYTE>* out);
    HRESULT LoadState(const std::vector<BYTE>* in);
    HRESULT ClearSnapshot();
    HRESULT CopyStateFrom(CManager* source);
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file);
    const std::vector<BYTE>& GetSnapshotBytes() const { return m_Snapshot; }

private:
    static void DestroyObject(CObject* object);
    static void DropUnlinkedTask(CObject* object);
    HRESULT ReadObjects(const BYTE** cursor, DWORD* remaining);
    HRESULT ReadPresets(const BYTE** cursor, DWORD* remaining);

    CTaskController* m_Controller = nullptr;
    CGraphics* m_Graphics = nullptr;
    DWORD m_ScreenWidth = 0;
    DWORD m_ScreenHeight = 0;
    ObjectList m_Objects;
    CreatorList m_Creators;
    CImageBuffer* m_ImageBuffer = nullptr;
    void* m_Reserved = nullptr;
    std::vector<BYTE> m_Snapshot;
    ObjectList m_Presets;
    WorkRectList m_WorkRects;
    CDirtyArea m_WorkArea;
};

extern CManager g_AdvObjectManager;

} // namespace AdvObject
