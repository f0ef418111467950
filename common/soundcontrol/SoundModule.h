// Sound modules: small parts attached to a sound object that change it over time, stepped each
// frame in their order. A module is created and deleted through the creator of its type.
#pragma once

#include <new>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvSound {

class CSndObject;
class CSndModule;

// Called with null it creates a module of its type (null when memory fails); called with a
// module it deletes that module and returns null.
using SndModuleCreateProc = CSndModule* (*)(CSndModule* module);

// Module flags: the owner removes and deletes the module after its step.
constexpr DWORD SNDMODULE_FINISHED = 0x10;
// GetOption: the module stops the sound when it ends.
constexpr DWORD SNDMODULE_OPTION_STOPS_SOUND = 0x1;

constexpr BYTE SNDMODULE_TYPE_NULL = 0;
constexpr BYTE SNDMODULE_TYPE_FX_FADE = 100;
// Saved module types at or above this are refused.
constexpr DWORD SNDMODULE_TYPE_LIMIT = 101;

// Room a description needs.
constexpr DWORD SNDMODULE_DESCRIPTION_CHARS = 256;

class CSndModule {
public:
    CSndModule() = default;
    virtual ~CSndModule() = default;
    CSndModule(const CSndModule&) = delete;
    CSndModule& operator=(const CSndModule&) = delete;

    // The data Save writes; the object counts GetSaveSize + 25 bytes for the module.
    virtual DWORD GetSaveSize() = 0;
    virtual HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) = 0;
    virtual HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) = 0;
    virtual HRESULT Start() = 0;
    // text holds SNDMODULE_DESCRIPTION_CHARS units.
    virtual bool GetDescription(WCHAR* text) = 0;
    virtual BYTE GetType() = 0;
    virtual const WCHAR* GetName() = 0;
    virtual DWORD GetOption() = 0;
    virtual bool IsRunning() = 0;
    virtual bool Step(DWORD) { return true; }

    DWORD m_Flags = 0;
    DWORD m_Key = 0;
    DWORD m_Order = 0;
    SndModuleCreateProc m_Creator = nullptr;
    CSndObject* m_Owner = nullptr;
};

// The creator of a module class.
template <class T> CSndModule* CreateSndModule(CSndModule* module) {
    if (module != nullptr) {
        delete module;
        return nullptr;
    }
    return new (std::nothrow) T();
}

// Deletes the module through its creator (directly when it has none).
void DeleteSndModule(CSndModule* module);

// Does nothing; keeps a place in the module table.
class CSndModule_Null final : public CSndModule {
public:
    DWORD GetSaveSize() override { return 0; }
    HRESULT Load(const BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Save(BYTE**, DWORD*, WORD*) override { return S_OK; }
    HRESULT Start() override { return S_OK; }
    bool GetDescription(WCHAR* text) override;
    BYTE GetType() override { return SNDMODULE_TYPE_NULL; }
    const WCHAR* GetName() override { return u"null"; }
    DWORD GetOption() override { return 0; }
    bool IsRunning() override { return false; }
};

} // namespace AdvSound
