// The party: six named formations, each placing up to six characters on the battle line with
// the skills they equip there, and the index of the formation in use.
#pragma once

#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"
#include "lib/app/DataFileUtil.h"
#include "platform/base/WinTypes.h"

class CCharCtrl;
class CCharData;
class IRFile;
class IRWFile;

inline constexpr DWORD kPartyChunkTag = MakeFourCC('P', 'a', 'r', 'D');
inline constexpr DWORD kPartyChunkVersion = 0;

class CFormation {
public:
    static constexpr DWORD kSlotCount = 6;
    static constexpr DWORD kNameLength = 128;

    struct SSlot {
        INT32 position = -1;
        CCharData* member = nullptr;
        CSkillUnit skills;
    };

    CFormation() { Reset(); }
    virtual ~CFormation() = default;
    CFormation(const CFormation&) = delete;
    CFormation& operator=(const CFormation&) = delete;

    void Reset();
    void Clear();
    SSlot* GetSlot(DWORD i);
    SSlot* FindSlotByPosition(DWORD position);
    bool HasFourMembers() const;
    HRESULT AddMember(DWORD position, CCharData* character);
    HRESULT SetMember(DWORD position, DWORD slot, CCharData* character);
    void SwapPositions(DWORD a, DWORD b);
    void SwapSlots(DWORD i, DWORD j);
    void RemoveMember(const CCharData* character);
    HRESULT CopyFrom(const CFormation* other);
    HRESULT Save(HANDLE file) const;
    HRESULT Load(HANDLE file, CCharCtrl* characters);

    const WCHAR* GetName() const { return m_Name; }
    // Cut to 127 units and the terminator.
    void SetName(const WCHAR* name);

private:
    WCHAR m_Name[kNameLength] = {};
    SSlot m_Slots[kSlotCount];
};

class CStdPartyInfo {
public:
    static constexpr DWORD kFormationCount = 6;
    // The party places members in the first five slots only.
    static constexpr DWORD kPartySlots = 5;

    CStdPartyInfo() { Reset(); }
    virtual ~CStdPartyInfo() = default;
    CStdPartyInfo(const CStdPartyInfo&) = delete;
    CStdPartyInfo& operator=(const CStdPartyInfo&) = delete;

    DWORD GetCurrentFormationIndex() const { return m_Current; }
    CFormation* GetFormation(DWORD i);
    const WCHAR* GetFormationName(DWORD i) const;
    CCharData* GetMember(DWORD i);
    HRESULT SelectFormation(DWORD i);
    HRESULT ApplyCurrentFormation();
    // Every formation takes the character, or none does (HR_NO_MORE_ITEMS when one is full).
    HRESULT AddMember(CCharData* character);
    void RemoveMember(const CCharData* character);
    void Reset();
    HRESULT Save(IRWFile* file) const;
    // The characters are restored first; the formation in use is not applied.
    HRESULT Load(IRFile* file);

private:
    CFormation m_Formations[kFormationCount];
    DWORD m_Current = 0;
};

extern CStdPartyInfo g_StdPartyInfo;
