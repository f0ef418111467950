// The skill-set page: for each member of a formation, the attack, special and support skill it
// takes into battle with that formation, chosen from lists of the member's usable skills with a
// comparison against the equipped one.
#pragma once

#include <memory>
#include <vector>

#include "common/animationcontrol/KeyFrame.h"
#include "game/battlepart/TweenValue.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/vgssceneutil/VGSKVScene.h"

class CCharData;
class CFormation;
class CGameMenuResources;
class CSkillData;
namespace GsUIF {
struct SNotify;
}

// Arrow pieces running from one point towards another, shifting along once every 500 ms.
class CArrowTrail {
public:
    // kind 0: the member-arrow piece; size 1 draws at 0.6.
    void Setup(CVTexture* picture, DWORD kind, DWORD size, POINT start, POINT end, INT32 spacing);
    void Update(DWORD elapsedMs);
    HRESULT Draw(INT32 x, INT32 y, WORD alpha) const;

    DWORD GetCount() const { return m_Count; }
    float GetRotation() const { return m_Rotation; }
    float GetPhase() const { return m_Phase; }

private:
    CVTexture* m_pPicture = nullptr;
    float m_Scale = 1.0f;
    float m_StartX = 0, m_StartY = 0;
    float m_DirX = 0, m_DirY = 0;
    float m_Rotation = 0;
    DWORD m_Count = 1;
    float m_Step = 0;
    DWORD m_TimeMs = 0;
    float m_Phase = 0;
};

// The values the page compares between two skills; a value the kind lacks is 0.
struct SSkillCompareValues {
    INT32 power = 0;
    INT32 maxUses = 0;
    INT32 support[3] = {};
};
SSkillCompareValues GetSkillCompareValues(const CSkillData* skill);

// Call Initialize first, then Run repeatedly with the elapsed milliseconds. The task, control,
// resources, formation and members are borrowed, so they have to outlive their use here; the
// control is still needed in Release.
class CTWork_UnitSet : public IGameMenuPage {
public:
    // The values index the table in Run, so a new state needs an entry there and a higher limit in
    // the check before it. 0 means idle, before Initialize and after the closing fade.
    enum : DWORD {
        StateRunning = 1,
        StateSlide = 2,
        StateEquipSlide = 3,
        StateOpening = 4,
        StateClosing = 5
    };
    // The order carries meaning: comparisons sort ids into arrows (0 and 1), slots (2 to 4), rows
    // (5 to 9) and the scroll bar (10).
    enum : WORD { IdPrevious = 0, IdNext = 1, IdFirstSlot = 2, IdFirstRow = 5, IdScrollBar = 10 };
    // Ids 5 to 9 leave room for exactly this many rows, so changing it means moving IdScrollBar
    // and resizing m_Buttons.
    static constexpr DWORD kRows = 5;
    // End value shared by both slide counters.
    static constexpr INT32 kSlideEnd = 60;

    // Slots and candidates share this type so that the compare pointers can aim at either. The
    // skill is borrowed, the label is owned.
    struct SSkillListEntry {
        CSkillData* skill = nullptr;
        CSZText label;
    };

    CTWork_UnitSet() = default;
    ~CTWork_UnitSet() override;
    // The widgets hold this page's address, so a copy would share their pointers without getting
    // their notifications.
    CTWork_UnitSet(const CTWork_UnitSet&) = delete;
    CTWork_UnitSet& operator=(const CTWork_UnitSet&) = delete;

    // memberSlot is a formation slot, not an index into the member list. An empty one selects the
    // next member after it, or the last member if none follows.
    HRESULT Initialize(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem,
                       WORD itemId, CGameMenuResources* resources, CFormation* formation,
                       DWORD memberSlot, DWORD formationIndex);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    // Also true during the closing fade, because Running sets m_Fading again.
    bool IsOpening() const override { return m_Fading != 0; }
    HRESULT Activate() override;

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);

    DWORD GetState() const { return m_State; }
    CCharData* GetMember() const { return m_pMember; }
    DWORD GetMemberCount() const { return static_cast<DWORD>(m_Members.size()); }
    bool IsListMode() const { return m_ListMode != 0; }
    bool IsListReady() const { return m_ListReady != 0; }
    bool IsComparing() const { return m_Comparing != 0; }
    DWORD GetKind() const { return m_Kind; }
    CSkillData* GetSlotSkill(DWORD kind) const { return kind < 3 ? m_Slots[kind].skill : nullptr; }
    DWORD GetCandidateCount() const { return static_cast<DWORD>(m_Candidates.size()); }
    CSkillData* GetCandidate(DWORD i) const {
        return i < m_Candidates.size() ? m_Candidates[i]->skill : nullptr;
    }
    // The candidate shown in visible row r, or null.
    CSkillData* GetRowSkill(DWORD row) const;
    DWORD GetFirstVisible() const { return m_FirstVisible; }
    DWORD GetLastSe() const { return m_LastSe; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    GsUIF::CItem* GetScrollBar() const { return m_pScrollBar; }
    // The description shown by detail label 0 (the fixed panel) or 1 (the comparison panel).
    const WCHAR* GetDescription(DWORD label) const {
        return label < 2 ? m_DetailLabels[label].GetText() : nullptr;
    }

private:
    using StateProc = HRESULT (CTWork_UnitSet::*)(DWORD);

    void PlaySe(DWORD id);
    // Reads m_pMember, so SelectMember has to come first.
    HRESULT ReadMember();
    void SelectMember(DWORD index);
    void StepMember(bool next);
    void LeaveListMode();
    HRESULT BuildCandidates(DWORD kind);
    void ShowRows(DWORD first);
    void ChooseSlot(DWORD kind);
    void FocusRow(DWORD row);
    void ShowDescription(DWORD label, const CSkillData* skill);
    void ChooseRow(DWORD row);
    HRESULT WriteFormation();
    void StartSlide();
    void OnNotify(const GsUIF::SNotify* notify);
    const WCHAR* DefaultFooter() const;

    HRESULT Opening(DWORD elapsedMs);
    HRESULT Running(DWORD elapsedMs);
    HRESULT Slide(DWORD elapsedMs);
    HRESULT EquipSlide(DWORD elapsedMs);
    HRESULT Closing(DWORD elapsedMs);

    // Drawing (the screen).
    HRESULT DrawPart(DWORD picture, INT32 x, INT32 y, INT32 sx, INT32 sy, INT32 w, INT32 h,
                     INT32 alpha, DWORD blend = 0, DWORD rgb = 0xFFFFFF);
    HRESULT DrawHeader(INT32 alpha);
    HRESULT DrawSlots(INT32 alpha);
    HRESULT DrawDetail(POINT at, const CSkillData* a, const CSkillData* b, bool sliding,
                       float scale, INT32 alpha);
    HRESULT DrawMarkers(POINT at, const CSkillData* a, const CSkillData* b, INT32 alpha);
    HRESULT DrawCandidates(INT32 alpha);
    HRESULT DrawNumber(INT32 x, INT32 y, INT32 value, DWORD flags, INT32 alpha, DWORD rgb);

    CTaskInfo* m_pTask = nullptr;
    GsUIF::CControl* m_pControl = nullptr;
    // Parent of the buttons and the scroll bar; created by Initialize and destroyed by Release.
    GsUIF::CItem* m_pItem = nullptr;
    WORD m_ItemId = 0;
    DWORD m_Buttons[10] = {};
    GsUIF::CItem* m_pScrollBar = nullptr;
    DWORD m_ScrollState = 0;
    // Entry 1 becomes the candidate count when a list has more than five entries; the others keep
    // these values.
    INT32 m_Range[4] = {0, 10, 1, 5};
    CGameMenuResources* m_pResources = nullptr;
    CFormation* m_pFormation = nullptr;
    DWORD m_FormationIndex = 0;
    std::vector<CCharData*> m_Members;
    // Formation slot of the member at the same index in m_Members, needed to write each one back
    // to its place.
    std::vector<DWORD> m_MemberSlots;
    DWORD m_Index = 0;
    CCharData* m_pMember = nullptr;
    INT32 m_Table[3] = {-1, -1, -1}; // current, previous, next
    // Equipped skills by kind: ReadMember loads all three, ChooseRow replaces one.
    SSkillListEntry m_Slots[3];
    std::vector<std::unique_ptr<SSkillListEntry>> m_Candidates;
    // Index of the candidate in the top row.
    DWORD m_FirstVisible = 0;
    // Points into m_Candidates, with null for an unfilled row, so it must be cleared whenever that
    // list is.
    SSkillListEntry* m_pRows[kRows] = {};
    // 0 for attack, 1 for special, 2 for support; the index into m_Slots.
    DWORD m_Kind = 0;
    // Set by ChooseSlot, cleared by LeaveListMode or ChooseRow.
    BYTE m_ListMode = 0;
    // Set only once the candidate panel has fully arrived.
    BYTE m_ListReady = 0;
    // Stays set while EquipSlide moves the panel out, and is cleared at its end.
    BYTE m_Comparing = 0;
    const SSkillListEntry* m_pCompareSlot = nullptr;
    // Aims at a candidate or at a slot, so it is moved to a slot before the list is rebuilt.
    const SSkillListEntry* m_pCompareCandidate = nullptr;
    CSZText m_WeaponLabel;
    CSZText m_DetailLabels[2];
    CVGSKVTextureList m_Textures;
    CVTexture* m_Pictures[3] = {};
    CSZDigit m_Digits;
    // The candidate panel: its slide-in progress (0 at the slot, 60 arrived) and the slot's point.
    INT32 m_PanelCounter = 0;
    INT32 m_PanelStep = 0;
    POINT m_SlotPoint = {30, 50};
    // The comparison panel: progress from its start to its end point.
    INT32 m_CompareCounter = 0;
    POINT m_CompareFrom = {};
    POINT m_CompareTo = {};
    bool m_CompareScaled = true;
    // Visible row that holds the equipped skill, or -1.
    INT32 m_ShiftedRow = -1;
    CArrowTrail m_Trail;
    DWORD m_State = 0;
    BYTE m_Fading = 0;
    // Remembers an Activate call that came during the opening fade.
    BYTE m_Activated = 0;
    // Current fade value, from 0 to 255.
    WORD m_Alpha = 0;
    CTweenValue m_Fade;
    CCursorBlinkMotion m_Blink;
    DWORD m_LastSe = 0xFFFFFFFF;
};
