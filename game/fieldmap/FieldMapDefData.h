// The field map's definition: which scene, background and camera a map has, its places with
// their marker positions, and aliases under which the scenario may name a place. One
// definition is loaded at a time, from "fm.arc" under the map name of the current field-map
// save data.
#pragma once

#include <map>
#include <string>

#include "game/fieldmap/FieldMapSaveData.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kFieldMapMaxPlaces = 32;
constexpr DWORD kFieldMapMaxAliases = 32;

struct SFieldMapPlace {
    DWORD index;
    WCHAR name[kFieldMapNameChars];
    INT32 x;
    INT32 y;
    INT32 image[5];
};

struct SFieldMapAlias {
    DWORD index;
    WCHAR name[kFieldMapNameChars];
    WCHAR target[kFieldMapNameChars];
};

struct SFieldMapCamera {
    float eye[3];
    float target[3];
    float up[3];
};

class CFieldMapDefData {
public:
    CFieldMapDefData() { Reset(); }
    virtual ~CFieldMapDefData() = default;
    CFieldMapDefData(const CFieldMapDefData&) = delete;
    CFieldMapDefData& operator=(const CFieldMapDefData&) = delete;

    // The definition is replaced only by a file that parses whole; a failure leaves it empty.
    HRESULT Load(HANDLE file, DWORD size, bool compiled);
    // The same over bytes in memory.
    HRESULT LoadMemory(const void* data, DWORD size, bool compiled);
    void Reset();

    DWORD GetPlaceCount() const { return m.placeCount; }
    const SFieldMapPlace* GetPlace(DWORD index) const;
    // An alias resolves one level only. Names are cut to 31 characters.
    const SFieldMapPlace* FindPlace(const WCHAR* name, bool followAlias) const;
    const SFieldMapAlias* FindAlias(const WCHAR* name) const;
    DWORD GetAliasCount() const { return m.aliasCount; }
    const SFieldMapAlias* GetAlias(DWORD index) const;

    const std::u16string& GetSceneFile() const { return m.sceneFile; }
    const std::u16string& GetBgFile() const { return m.bgFile; }
    const std::u16string& GetNameListFile() const { return m.nameListFile; }
    const SFieldMapCamera& GetCamera() const { return m.camera; }

    // Statement handlers of the grammar.
    struct SParse;

private:
    friend struct SParse;
    struct SContent {
        SFieldMapPlace places[kFieldMapMaxPlaces];
        DWORD placeCount;
        SFieldMapAlias aliases[kFieldMapMaxAliases];
        DWORD aliasCount;
        // Code-unit order; the values index the arrays.
        std::map<std::u16string, DWORD> placeIndex;
        std::map<std::u16string, DWORD> aliasIndex;
        std::u16string sceneFile;
        std::u16string bgFile;
        std::u16string nameListFile;
        SFieldMapCamera camera;
    };
    // Parses into a fresh content and takes it only on success.
    HRESULT Replace(bool compiled, HANDLE file, const void* data, DWORD size);

    SContent m{};
};

extern CFieldMapDefData g_FieldMapDefData;

// Loads the definition named by the current field-map save data's map name: 0x80070103 for an
// empty name, else the first failing step's result.
HRESULT LoadFieldMapDefinition(CFieldMapDefData* definition);
// Loads the global definition again when the current field-map save data names a map (a loaded
// game's map), else does nothing: the definition always matches the map name that was saved.
HRESULT ReloadFieldMapDefinition();
