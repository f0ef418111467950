// The pieces that show party members on the menu pages: a member's information plate, the
// formation panel with its six placement slots, the animated arrows between members whose
// attacks chain, and the condition marker.
#pragma once

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "game/GameUtil.h"
#include "game/gamemenu/Common/GameMenu_Header.h"
#include "game/gamemenu/status/SZSprite.h"

class CCharData;
class CFormation;

// One row of the character piece table, by definition id.
struct SGmCharaPieces {
    INT32 id;
    SGameMenuPiece face;
    SGameMenuPiece smallFace;
    SGameMenuPiece namePlate;
    SGameMenuPiece portrait;
};

// The row of the character's definition id, or null.
const SGmCharaPieces* FindGmCharaPieces(const CCharData* character);
// The character's small face piece; zeros for a character without a row or for null.
HRESULT GetCharaPiece(SGameMenuPiece* out, const CCharData* character);
// The condition icon (and label) with its value, or the neutral piece, queued and drawn.
HRESULT DrawConditionMarker(INT32 x, INT32 y, WORD alpha, const CCharData* character,
                            bool withLabel, CGsSprite* batch, CVTexture* texture);
// The digits of the menu's common texture (and of the pages that copy its plates).
extern const SSpritePart kGameMenuDigits[SZ_DIGIT_TABLE_PIECES];
// Field 0 of the current level's growth record, 0 without one.
INT32 GetGmCharaLevel(const CCharData* character);

HRESULT GetFormationSlotRect(DWORD slot, POINT* position, SIZE* size);
HRESULT GetInfoPanelSize(SIZE* size);
HRESULT GetCompactPanelSize(SIZE* size);

class CGmCharaInfoPanel : public virtual CDebugHierarchy {
public:
    enum : DWORD { ModeFull = 0, ModeCompact = 1 };

    CGmCharaInfoPanel() = default;
    virtual ~CGmCharaInfoPanel() = default;
    CGmCharaInfoPanel(const CGmCharaInfoPanel&) = delete;
    CGmCharaInfoPanel& operator=(const CGmCharaInfoPanel&) = delete;

    HRESULT Setup(CCharData* character, DWORD order, CVTexture* texture, DWORD mode);
    void SetSelect(DWORD state);
    void SetBlink(bool on);
    void SetDisabled(bool on) { m_Disabled = on ? 1 : 0; }
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw(INT32 x, INT32 y, WORD alpha);
    void SetWeaponText();
    void Release();

    CCharData* GetCharacter() const { return m_pCharacter; }
    CVTexture* GetTexture() const { return m_pTexture; }
    DWORD GetSelect() const { return m_Select; }
    DWORD GetOrder() const { return m_Order; }
    const SGameMenuPiece* GetFacePiece() const { return m_pFace; }
    const SGameMenuPiece* GetNamePlatePiece() const { return m_pNamePlate; }
    const SGameMenuPiece* GetSkillMarkPiece() const { return m_pMark; }
    float GetPulseScale() const { return m_PulseScale; }

private:
    HRESULT Flush(DWORD blendMode);

    DWORD m_Mode = ModeFull;
    DWORD m_Select = 0;
    BYTE m_Disabled = 0;
    CCursorAnimation m_Cursor;
    WORD m_CursorValue = 0;
    float m_PulseScale = 1.0f;
    CCircularBlinkMotion m_Blink;
    BYTE m_BlinkActive = 0;
    CCharData* m_pCharacter = nullptr;
    DWORD m_Order = 0;
    CVTexture* m_pTexture = nullptr;
    CGsSprite m_Sprite;
    const SGameMenuPiece* m_pFace = nullptr;
    const SGameMenuPiece* m_pNamePlate = nullptr;
    const SGameMenuPiece* m_pMark = nullptr;
    CSZText m_WeaponText;
};

class CGmActComboLine {
public:
    CGmActComboLine() = default;
    virtual ~CGmActComboLine() = default;

    HRESULT Setup(CVTexture* texture, DWORD kind, DWORD side, const POINT* start, const POINT* end,
                  INT32 margin);
    // 14 words (two pieces) or null for the defaults.
    void SetPieces(const SGameMenuPiece* pieces, float offset);
    void Update(DWORD elapsedMs);
    HRESULT Draw(INT32 x, INT32 y, WORD alpha);
    void Hide() { m_Active = 0; }

    bool IsActive() const { return m_Active != 0; }
    DWORD GetKind() const { return m_Kind; }
    DWORD GetArrowCount() const { return m_Count; }
    float GetStartX() const { return m_StartX; }
    float GetStartY() const { return m_StartY; }
    float GetEndX() const { return m_EndX; }
    float GetEndY() const { return m_EndY; }

private:
    CVTexture* m_pTexture = nullptr;
    DWORD m_Kind = 0;
    DWORD m_Side = 0;
    float m_StartX = 0, m_StartY = 0;
    float m_EndX = 0, m_EndY = 0;
    float m_Scale = 1.0f;
    float m_Rotation = 0;
    BYTE m_Active = 0;
    DWORD m_Count = 1;
    float m_StepX = 0, m_StepY = 0;
    DWORD m_PhaseMs = 0;
    float m_Phase = 0;
    SGameMenuPiece m_Pieces[2] = {{18, 13, 385, 107, 36, 26, 0}, {18, 13, 422, 107, 36, 26, 0}};
    float m_Offset = 0;
};

// The five members in action order and whether each one follows a chain.
struct SGmComboRecord {
    CCharData* members[5] = {};
    INT32 flags[5] = {};
};

// Hides the five lines, then joins each flagged member k > 0 to member k - 1 (points by action
// order); the kind is the chain's number, counted up each time a run of flagged members ends.
HRESULT SetupGmComboLines(CGmActComboLine* lines, const INT32* flags, const POINT* points,
                          CVTexture* texture, DWORD side, INT32 margin);

class CGmFormationPanel : public virtual CDebugHierarchy {
public:
    struct SMember {
        CCharData* character = nullptr;
        const SGameMenuPiece* portrait = nullptr;
        POINT slot = {};
        INT32 position = -1;
    };

    CGmFormationPanel() { Release(); }
    virtual ~CGmFormationPanel() { Release(); }
    CGmFormationPanel(const CGmFormationPanel&) = delete;
    CGmFormationPanel& operator=(const CGmFormationPanel&) = delete;

    HRESULT Load(CVTexture* texture);
    HRESULT Setup(CFormation* formation, DWORD index, const WCHAR* name);
    void Update(DWORD elapsedMs);
    HRESULT Draw(INT32 x, INT32 y, WORD alpha, INT32 selected, WORD glowAlpha, INT32 hovered,
                 bool grey);
    bool IsPositionOccupied(INT32 position) const;
    static HRESULT ComputeCombos(SGmComboRecord* record);
    void Release();

    const SMember& GetMember(DWORD i) const { return m_Members[i]; }
    const SGmComboRecord& GetCombos() const { return m_Combos; }
    const CGmActComboLine& GetLine(DWORD i) const { return m_Lines[i]; }
    DWORD GetIndex() const { return m_Index; }

private:
    CVTexture* m_pTexture = nullptr;
    CGsSprite m_Sprite;
    SMember m_Members[5];
    DWORD m_Index = 0;
    CSZText m_Name;
    std::u16string m_NameText;
    SGmComboRecord m_Combos;
    CGmActComboLine m_Lines[5];
    CCursorAnimation m_Cursor;
};
