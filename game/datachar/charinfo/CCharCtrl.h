// The table of loaded characters by definition name (owns them) and the character definitions.
#pragma once

#include "game/datachar/charinfo/CCharData.h"

class CCharCtrl {
public:
    CCharCtrl() = default;
    virtual ~CCharCtrl() { RemoveAll(); }
    CCharCtrl(const CCharCtrl&) = delete;
    CCharCtrl& operator=(const CCharCtrl&) = delete;

    // S_FALSE and no character when the name has no definition; a loaded name is loaded again.
    HRESULT AddCharacter(bool enemy, const CSkillDefine* defines, const WCHAR* name,
                         CCharData** out);
    // The first loaded character of that definition name, or null.
    CCharData* FindChar(const WCHAR* name);
    // Clears and destroys the character when it is in the table.
    void RemoveCharacter(CCharData* character);
    void RemoveAll();
    // The characters block of a slot save.
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file, const CSkillDefine* defines);

    CNameMap& GetMap() { return m_Characters; }
    CCharDefineDataList& GetDefinitions() { return m_Definitions; }

private:
    CNameMap m_Characters;
    CCharDefineDataList m_Definitions;
};
