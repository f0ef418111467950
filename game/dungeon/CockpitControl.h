// The cockpit drawn over the maze: a panel base owning every part, text and number of the three
// cockpit pictures, and the control that lays it out, hosts the star and member menus and the
// big map's frame, and keeps the star counts.
#pragma once

#include <memory>

#include "common/windowcontrol/PolyWindow.h"
#include "game/dungeon/CockpitMenu.h"
#include "game/statusunit/StatusUnitParts.h"

class CCharData;

class CCockpitBase {
public:
    CCockpitBase() = default;
    virtual ~CCockpitBase() = default;
    CCockpitBase(const CCockpitBase&) = delete;
    CCockpitBase& operator=(const CCockpitBase&) = delete;

    // records[g] and counts[g] describe picture group g (texture textures[g]).
    HRESULT Create(CVTexture* const* textures, CGsSprite* sprite,
                   const SGraphicPartRecord* const* records, const INT32* counts, INT32 groups,
                   const POINT* textPositions, INT32 textCount, const POINT* numberPositions,
                   INT32 numberCount, const SSpritePart* digits);
    // Null (logged) outside the parts.
    CGraphicParts* GetPart(INT32 n);
    INT32 GetPartCount() const { return m_PartCount; }
    CSimpleText* GetText(INT32 n) { return n >= 0 && n < m_TextCount ? &m_Texts[n] : nullptr; }
    INT32 GetTextCount() const { return m_TextCount; }
    CSimpleNumber* GetNumber(INT32 n) {
        return n >= 0 && n < m_NumberCount ? &m_Numbers[size_t(n)] : nullptr;
    }
    INT32 GetNumberCount() const { return m_NumberCount; }
    HRESULT SetNumber(INT32 n, INT32 value);
    void SetVisible(bool on) { m_Visible = on; }
    bool IsVisible() const { return m_Visible; }
    void AddElapsed(DWORD ms) { m_Timer += ms; }
    DWORD GetTimer() const { return m_Timer; }
    // first/last -1: the first/last part. 1 while the base is hidden.
    HRESULT Draw(INT32 first, INT32 last, bool withTexts);
    void Release();

private:
    CVTexture* const* m_pTextures = nullptr;
    CGsSprite* m_pSprite = nullptr;
    std::unique_ptr<CGraphicParts[]> m_Parts;
    INT32 m_PartCount = 0;
    std::unique_ptr<CSimpleText[]> m_Texts;
    INT32 m_TextCount = 0;
    std::unique_ptr<CSimpleNumber[]> m_Numbers;
    INT32 m_NumberCount = 0;
    bool m_Visible = false;
    DWORD m_Timer = 0;
};

class CDungeonCockpitControl {
public:
    CDungeonCockpitControl() = default;
    ~CDungeonCockpitControl() = default;
    CDungeonCockpitControl(const CDungeonCockpitControl&) = delete;
    CDungeonCockpitControl& operator=(const CDungeonCockpitControl&) = delete;

    // textures: the three cockpit pictures, entry 1 also the digits and the frame.
    HRESULT Create(CVTexture* const* textures, CGsSprite* sprite, CCharData* const* party);
    void Release();

    HRESULT SetStarGauge(INT32 gauge, INT32 count);
    INT32 GetStarCount(INT32 gauge) const { return m_StarCounts[gauge & 1]; }
    INT32 GetStarDelta(INT32 gauge) const { return m_StarDeltas[gauge & 1]; }
    void SetMember(INT32 slot, const CCharData* member);
    // The plate of character number 1..5 to the slot, its HP beside it.
    HRESULT SetMemberInfo(INT32 slot, INT32 character, INT32 hp, INT32 maxHp);
    void SetBigMapMode(bool on);
    bool IsBigMapMode() const { return m_BigMap; }
    void SetStarDisplay(bool on);
    void ScrollMap(INT32 dx, INT32 dy);
    void OpenStarMenu(INT32 countA, INT32 countB, DWORD mode);
    bool IsStarMenuFinished() const { return m_StarMenu.IsFinished(); }
    INT32 GetStarMenuDecision() const { return m_StarMenu.GetDecision(); }
    INT32 GetStarMenuResult() const { return m_StarMenuResult; }
    void Update(DWORD ms, const SCockpitInput& input);
    void Update(DWORD ms) { Update(ms, CurrentCockpitInput()); }
    void Tick(DWORD ms);
    HRESULT DrawBack();
    HRESULT DrawFront();

    CCockpitBase* GetBase() { return &m_Base; }
    CGraphicParts* GetPart(INT32 n) { return m_Base.GetPart(n); }
    CDungeonCockpitMenu* GetStarMenu() { return &m_StarMenu; }
    CDungeonCockpitMenu* GetMemberMenu() { return &m_MemberMenu; }
    bool IsActive() const { return m_Active; }

private:
    void ShowParts(INT32 first, INT32 last, bool on);
    void HideSkillPanel();

    INT32 m_StarMenuResult = -1;
    bool m_Active = false;
    INT32 m_StarCounts[2] = {};
    INT32 m_StarDeltas[2] = {};
    CDungeonCockpitMenu m_StarMenu;
    CDungeonCockpitMenu m_MemberMenu;
    CCockpitBase m_Base;
    CPolyWindow m_Frame;
    bool m_BigMap = false;
};

// The character number (1..5) of a party member, 0 when it has none.
INT32 GetMemberCharacterNumber(const CCharData* member);
