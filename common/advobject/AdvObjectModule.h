// The base of the scene objects' modules: small behaviours attached to an object that move,
// scale, turn, fade or repaint it each frame. A module is made by its type's creator function,
// owned by the object it is attached to, and destroyed through the creator that made it.
#pragma once

#include <new>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVTexture;

namespace AdvObject {

class CModule;
class CObject;

// Called with null: a new module of the creator's type (null when memory runs out). Called with
// a module: destroys it and returns null.
using ModuleCreator = CModule* (*)(CModule* module);

// Type numbers of stored modules stay below this.
constexpr DWORD kModuleTypeLimit = 108;

// Flags of the base record.
constexpr DWORD MODULEFLAG_FINISHED = 0x2;

// Attributes.
constexpr DWORD MODULEATTR_ANIMATION = 0x1;
constexpr DWORD MODULEATTR_NOT_SAVED = 0x2; // an object carrying it is not saved
constexpr DWORD MODULEATTR_NO_PIXELS = 0x4; // never changes the picture's pixels

// Results of GetDirtyRect.
constexpr DWORD MODULEDIRTY_RECT = 0;
constexpr DWORD MODULEDIRTY_WHOLE = 1;
constexpr DWORD MODULEDIRTY_NONE = 2;

// The object's changed rectangles as modules see them in Apply.
struct SDirtyRectList {
    DWORD count;
    RECT bounds;
    RECT* rects;
};

class CModule {
public:
    CModule() = default;
    virtual ~CModule() = default;
    CModule(const CModule&) = delete;
    CModule& operator=(const CModule&) = delete;

    // Bytes of the module's own state in its saved record.
    virtual DWORD GetSaveSize() = 0;
    // Read and write exactly GetSaveSize bytes through the memory cursor, continuing crc.
    virtual HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) = 0;
    // (Re)starts the effect on the owner; called for every module of a restored object.
    virtual HRESULT Start() = 0;
    // One line describing the parameters, cut to length characters with its terminator.
    virtual bool GetDescription(WCHAR* text, DWORD length) = 0;
    virtual BYTE GetType() = 0;
    virtual const WCHAR* GetName() = 0;
    virtual DWORD GetAttributes() = 0;
    // MODULEDIRTY_RECT with the changed part in area, MODULEDIRTY_WHOLE, or anything else for
    // no change.
    virtual DWORD GetDirtyRect(RECT* area) = 0;
    // The parameter record; a record of the wrong size is refused.
    virtual bool SetParameters(const void* record, DWORD size) = 0;
    virtual bool GetParameters(void* record, DWORD size) = 0;
    // Post-processes the pixels copied into the object's slot of the page (whose system-memory
    // source is uploaded after every module ran); dirty is null when the whole picture was
    // copied.
    virtual bool Apply(CVTexture* page, void* reserved, const RECT* slot,
                       const SDirtyRectList* dirty);
    // One frame of the effect; it may add to the owner's module-driven values and set
    // MODULEFLAG_FINISHED.
    virtual bool Step(DWORD elapsedMs);
    virtual bool IsRunning();
    // Jumps to the end state.
    virtual bool Finish();

    bool IsFinished() const { return (m_Flags & MODULEFLAG_FINISHED) != 0; }

    DWORD m_Flags = 0;
    DWORD m_Key = 0;
    DWORD m_ApplyOrder = 0;
    DWORD m_StepOrder = 0;
    // The creator that made the module and destroys it.
    ModuleCreator m_Release = nullptr;
    CObject* m_Owner = nullptr;
};

// Destroys the module through its creator; a module without one is left alone.
void DestroyModule(CModule* module);

// The creator of a module class T: new T for null, destroys the module otherwise.
template <class T> CModule* CreateModuleOf(CModule* module) {
    if (module == nullptr) {
        return new (std::nothrow) T();
    }
    delete module;
    return nullptr;
}

} // namespace AdvObject
