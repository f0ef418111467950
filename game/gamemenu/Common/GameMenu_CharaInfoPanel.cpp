/*
 * Draws the menu parts that show party members: a condition marker, a member's plate in a full or
 * a compact form, arrows between members whose skills combine, and a formation panel with six
 * slots. The pieces are cut from a texture by tables of source rectangles, and the order in which
 * they are queued in a sprite batch is their layering from back to front. Setting up the formation
 * panel gathers the members, works out who follows whom and lays the arrow lines from that, so its
 * texture has to be loaded first. Update moves the animation clocks, and Draw turns their values
 * into alpha, scale and position.
 */
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"

#include <algorithm>
#include <cmath>

#include "common/directgraphics/DirectGraphics.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kGrey = 0x808080;
constexpr DWORD kOrange = 0xFFAE00;
constexpr DWORD kBlendNormal = 0;
constexpr DWORD kBlendAdd = 1;
constexpr DWORD kBatchQuads = 256;
constexpr DWORD kAlignRight = 1;
constexpr INT32 kTextWidth = 512;
constexpr INT32 kTextHeight = 64;

// The leading number of a row is the id from the character's definition, by which
// FindGmCharaPieces picks the row. The panels keep pointers into this table.
constexpr SGmCharaPieces kCharaPieces[5] = {
    {1,
     {5, 5, 321, 203, 78, 78, 0},
     {0, 0, 517, 282, 43, 44, 0},
     {60, 0, 802, 1, 126, 31, 0},
     {0, 0, 385, 1, 140, 105, 0}},
    {2,
     {5, 5, 400, 203, 78, 78, 0},
     {0, 0, 561, 282, 43, 44, 0},
     {60, 0, 802, 33, 126, 31, 0},
     {0, 0, 526, 1, 140, 105, 0}},
    {3,
     {5, 5, 479, 203, 78, 78, 0},
     {0, 0, 605, 282, 43, 44, 0},
     {60, 0, 802, 65, 126, 31, 0},
     {0, 0, 667, 1, 140, 105, 0}},
    {4,
     {5, 5, 558, 203, 78, 78, 0},
     {0, 0, 649, 282, 43, 44, 0},
     {60, 0, 802, 97, 126, 31, 0},
     {0, 0, 467, 107, 140, 105, 0}},
    {5,
     {5, 5, 637, 203, 78, 78, 0},
     {0, 0, 693, 282, 43, 44, 0},
     {60, 0, 802, 129, 126, 31, 0},
     {0, 0, 608, 107, 140, 105, 0}},
};

// Skill marks for the chain bits 8, 4 and 1.
constexpr SGameMenuPiece kSkillMarks[3] = {
    {324, 19, 370, 282, 48, 48, 0}, {324, 19, 419, 282, 48, 48, 0}, {324, 19, 468, 282, 48, 48, 0}};
// Runs parallel to kSkillMarks: entry i is the bit that selects mark i, so both arrays have to be
// changed together.
constexpr DWORD kMarkBits[3] = {8, 4, 1};

constexpr SGameMenuPiece kPlateFull = {0, 0, 321, 114, 377, 88, 0};
constexpr SGameMenuPiece kPlateCompact = {0, 0, 321, 331, 337, 88, 0};
constexpr SGameMenuPiece kNamePlateBack = {60, 0, 531, 74, 126, 31, 0};
constexpr SGameMenuPiece kLabelsFull[4] = {{192, 11, 658, 74, 23, 20, 0},
                                           {84, 32, 699, 97, 56, 23, 0},
                                           {227, 34, 658, 94, 23, 19, 0},
                                           {83, 54, 682, 74, 105, 22, 0}};
constexpr SGameMenuPiece kLabelsCompact[2] = {{192, 11, 658, 74, 23, 20, 0},
                                              {82, 31, 699, 163, 36, 18, 0}};

// Condition fields of the computed stats, in the order they are looked at.
struct SCondition {
    // Index into the array returned by GetLevelStats; a value other than zero there means the
    // condition is set.
    DWORD field;
    SGameMenuPiece overlay; // compact plate
    SGameMenuPiece icon;
    SGameMenuPiece label;
};
// The order of the rows is a priority: the search keeps the last hit, so for the marker a lower
// row beats a higher one.
constexpr SCondition kConditions[6] = {
    {7, {274, 5, 976, 50, 48, 48, 0}, {0, 0, 928, 147, 22, 22, 0}, {0, 0, 974, 169, 47, 22, 0}},
    {8, {274, 5, 976, 1, 48, 48, 0}, {0, 0, 951, 147, 22, 22, 0}, {0, 0, 974, 192, 47, 22, 0}},
    {9, {274, 5, 928, 50, 48, 48, 0}, {0, 0, 974, 147, 22, 22, 0}, {0, 0, 974, 215, 47, 22, 0}},
    {10, {274, 5, 928, 1, 48, 48, 0}, {0, 0, 997, 147, 22, 22, 0}, {0, 0, 974, 238, 47, 22, 0}},
    {16, {274, 5, 928, 98, 48, 48, 0}, {0, 0, 951, 170, 22, 22, 0}, {0, 0, 974, 261, 47, 22, 0}},
    {15, {274, 5, 976, 98, 48, 48, 0}, {0, 0, 928, 170, 22, 22, 0}, {0, 0, 974, 284, 47, 22, 0}},
};
// The plate's overlays are checked in another order than the marker's.
constexpr DWORD kOverlayOrder[6] = {4, 5, 0, 1, 2, 3};
constexpr SGameMenuPiece kNeutralMarker = {0, 0, 716, 182, 37, 20, 0};

// Positions 0 to 2 run down the left column and 3 to 5 down the right one, 105 pixels apart,
// relative to the panel's corner.
constexpr POINT kSlotPositions[6] = {{21, 61},  {21, 166},  {21, 271},
                                     {161, 61}, {161, 166}, {161, 271}};
constexpr SIZE kSlotSize = {142, 107};
// About half of the slot size. Added to a slot's corner, it gives the point between which the
// combo lines run.
constexpr POINT kSlotCentre = {70, 52};
// Distance in pixels that an arrow line keeps from both slot centres, so that it does not cover
// the portraits' middles.
constexpr INT32 kComboMargin = 30;

constexpr SGameMenuPiece kPanelFrame = {0, 0, 1, 168, 322, 382, 0};
constexpr SGameMenuPiece kSlotPlate = {0, 0, 324, 168, 142, 107, 0};
constexpr SGameMenuPiece kSlotHighlight = {0, 0, 324, 276, 142, 107, 0};
constexpr SGameMenuPiece kPanelTitle = {29, -13, 1, 551, 265, 81, 0};
constexpr SGameMenuPiece kPanelCorner = {25, 0, 323, 488, 65, 40, 0};

// Turns position and size into edges: the panel title at 1, 551 with size 265 by 81 becomes left
// 1, top 551, right 266, bottom 632.
RECT SourceOf(const SGameMenuPiece& piece) {
    return RECT{piece.sx, piece.sy, piece.sx + piece.width, piece.sy + piece.height};
}

// Multiplies two alphas on the scale 0 to 255. Both are cut to 255 first, so the result stays in
// that range; 128 and 128 give 16384 / 255 = 64.
WORD Scale(WORD alpha, DWORD value) {
    return static_cast<WORD>(std::min<DWORD>(alpha, 255) * std::min<DWORD>(value, 255) / 255);
}

// The chain bits of a member's attack skill, or -1 without a skill.
INT32 ChainBits(const CCharData* member) {
    const CSkillData* skill = member != nullptr ? member->GetAttackSkill(0) : nullptr;
    if (skill == nullptr) {
        return -1;
    }
    // The field flagsOrUses holds chain bits just for attack skills, so another kind counts as a
    // skill without bits. That 0 differs from -1, in which every bit is set: callers must rule out
    // negative values before masking.
    return skill->GetKind() == SkillKindAttack ? skill->GetData().skill.flagsOrUses : 0;
}

// The last condition (in the marker's order) that is set, or -1.
INT32 FindCondition(const CCharData* character, const DWORD* order) {
    // The character is not checked for null here; both callers do that before they ask.
    const INT32* stats = character->GetLevelStats();
    INT32 found = -1;
    for (DWORD i = 0; i < 6; ++i) {
        const DWORD k = order != nullptr ? order[i] : i;
        if (stats[kConditions[k].field] != 0) {
            found = static_cast<INT32>(k);
        }
    }
    return found;
}

} // namespace

const SSpritePart kGameMenuDigits[SZ_DIGIT_TABLE_PIECES] = {
    {0, 0, 740, 282, 11, 18, 10}, {0, 0, 752, 282, 11, 18, 10}, {0, 0, 764, 282, 11, 18, 10},
    {0, 0, 776, 282, 11, 18, 10}, {0, 0, 788, 282, 11, 18, 10}, {0, 0, 800, 282, 11, 18, 10},
    {0, 0, 812, 282, 11, 18, 10}, {0, 0, 824, 282, 11, 18, 10}, {0, 0, 836, 282, 11, 18, 10},
    {0, 0, 848, 282, 11, 18, 10}, {0, 0, 860, 282, 11, 18, 10}, {0, 0, 872, 282, 11, 18, 10},
};

// The result points into a constant table and stays valid for the whole run. A character without a
// definition searches for -1, which no row has, and gets null like an unknown id.
const SGmCharaPieces* FindGmCharaPieces(const CCharData* character) {
    if (character == nullptr) {
        return nullptr;
    }
    const INT32 id = character->GetDefine() != nullptr ? character->GetDefine()->id : -1;
    for (const SGmCharaPieces& row : kCharaPieces) {
        if (row.id == id) {
            return &row;
        }
    }
    return nullptr;
}

// The output is cleared first, so a null or unknown character yields an empty piece together with
// S_OK; just a missing output pointer is an error.
HRESULT GetCharaPiece(SGameMenuPiece* out, const CCharData* character) {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *out = {};
    if (const SGmCharaPieces* row = FindGmCharaPieces(character)) {
        *out = row->smallFace;
    }
    return S_OK;
}

// Gives 0 both for a null character and for one without growth data, so the result can be drawn as
// a number without a further check.
INT32 GetGmCharaLevel(const CCharData* character) {
    const SCharGrowth* growth = character != nullptr ? character->GetCurrentGrowth() : nullptr;
    return growth != nullptr ? growth->values[CharStatLevel] : 0;
}

// Shows one condition with its value, or the neutral marker if none is set. The pieces are queued
// in the caller's batch and drawn before the return, so a caller that goes on using the batch has
// to set its texture again.
HRESULT DrawConditionMarker(INT32 x, INT32 y, WORD alpha, const CCharData* character,
                            bool withLabel, CGsSprite* batch, CVTexture* texture) {
    if (character == nullptr || batch == nullptr || texture == nullptr) {
        return S_OK;
    }
    HRESULT hr = batch->SetTexture(texture);
    if (SUCCEEDED(hr)) {
        hr = batch->SetBlendMode(kBlendNormal);
    }
    const INT32 k = FindCondition(character, nullptr);
    if (SUCCEEDED(hr) && k < 0) {
        hr = AddGameMenuPiece(batch, kNeutralMarker, x + (withLabel ? 35 : 2), y, 1.0f, kWhite,
                              alpha);
    } else if (SUCCEEDED(hr)) {
        const SCondition& condition = kConditions[k];
        hr = AddGameMenuPiece(batch, condition.icon, x, y, 1.0f, kWhite, alpha);
        // The icon is 22 pixels wide plus a gap of one, and the number starts 4 further on. With
        // the 47 pixel label between them it moves from x + 27 to x + 74.
        INT32 valueX = x + 23 + 4;
        if (SUCCEEDED(hr) && withLabel) {
            hr = AddGameMenuPiece(batch, condition.label, x + 23, y, 1.0f, kWhite, alpha);
            valueX = x + 70 + 4;
        }
        if (SUCCEEDED(hr)) {
            hr = CGsSprite::AddNumber(batch, valueX, y + 1, kWhite, alpha, kGameMenuDigits, 0,
                                      character->GetLevelStats()[condition.field], 0);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = batch->Draw(&g_Graphics, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

HRESULT GetFormationSlotRect(DWORD slot, POINT* position, SIZE* size) {
    // The slot is unsigned, so a negative position cast by the caller is refused here as well. On
    // refusal neither output is written, and either output may be null if it is not wanted.
    if (slot >= 6) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (position != nullptr) {
        *position = kSlotPositions[slot];
    }
    if (size != nullptr) {
        *size = kSlotSize;
    }
    return S_OK;
}

HRESULT GetInfoPanelSize(SIZE* size) {
    if (size == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *size = {379, 90};
    return S_OK;
}

HRESULT GetCompactPanelSize(SIZE* size) {
    if (size == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *size = {349, 43};
    return S_OK;
}

// ---- CGmCharaInfoPanel

HRESULT CGmCharaInfoPanel::Setup(CCharData* character, DWORD order, CVTexture* texture,
                                 DWORD mode) {
    // Draw asks this character for its current values each time, so it has to stay alive until
    // Release or the next Setup.
    m_pCharacter = character;
    // An order out of range becomes 0, for which Draw shows no order number.
    m_Order = order < 6 ? order : 0;
    m_pTexture = texture;
    m_Mode = mode & 1;
    m_Select = 0;
    m_Cursor.Stop();
    HRESULT hr = m_Sprite.Initialize(kBatchQuads);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_Cursor.SetPreset(1);
    const SGmCharaPieces* row = FindGmCharaPieces(character);
    m_pFace = row != nullptr ? &row->face : nullptr;
    m_pNamePlate = row != nullptr ? &row->namePlate : nullptr;
    m_pMark = nullptr;
    const INT32 bits = ChainBits(character);
    // The test for bits above 0 keeps out -1, which would match the first mask. The first match
    // ends the search, so bits 12 (8 and 4) show the mark for 8.
    for (DWORD i = 0; i < 3 && bits > 0; ++i) {
        if ((bits & kMarkBits[i]) != 0) {
            m_pMark = &kSkillMarks[i];
            break;
        }
    }
    // The weapon's name appears on the compact plate alone, so the full one does not set up a
    // text.
    if (m_Mode == ModeCompact) {
        hr = m_WeaponText.Setup(u"", kTextWidth, kTextHeight, 18, 0, 0, 255, kWhite);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
        SetWeaponText();
    }
    return S_OK;
}

// Any state but 0 shifts and lights the plate in Draw; state 1 also makes it pulse, as Update and
// Draw take the cursor's values just for that state.
void CGmCharaInfoPanel::SetSelect(DWORD state) {
    m_Select = state;
    m_Cursor.SetMode(state);
}

void CGmCharaInfoPanel::SetBlink(bool on) {
    // The blink restarts only when it goes from off to on, so calling this with true every frame
    // does not hold it at its first moment.
    if (on && m_BlinkActive == 0) {
        m_Blink.Reset();
    }
    m_BlinkActive = on ? 1 : 0;
}

// The name is taken at the time of the call and Draw does not look at the weapon again, so this
// has to be called after the member's weapon changes.
void CGmCharaInfoPanel::SetWeaponText() {
    const SWeaponData* weapon = m_pCharacter != nullptr ? m_pCharacter->GetWeapon() : nullptr;
    m_WeaponText.SetTextString(weapon != nullptr ? std::u16string(weapon->displayName) : u"");
}

HRESULT CGmCharaInfoPanel::Update(DWORD elapsedMs) {
    m_Cursor.Update(elapsedMs);
    m_CursorValue = m_Cursor.GetValue();
    // In state 1 the lit copy of the plate grows by a tenth of the phase: a phase of 0.5 gives a
    // scale of 1.05. Other states stay at 1.
    m_PulseScale = m_Select == 1 ? 1.0f + 0.1f * m_Cursor.GetPhase() : 1.0f;
    if (m_BlinkActive != 0) {
        m_Blink.Update(elapsedMs);
    }
    return S_OK;
}

// Draws what is queued and goes on in another blend mode; drawing lets go of the batch's
// texture, so the plate's texture is set again for the pieces that follow.
HRESULT CGmCharaInfoPanel::Flush(DWORD blendMode) {
    HRESULT hr = m_Sprite.Draw(&g_Graphics, nullptr);
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.SetTexture(m_pTexture);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.SetBlendMode(blendMode);
    }
    return hr;
}

// Queues the plate from back to front and draws it. After a failure the remaining steps are
// skipped and the error is logged once at the end.
HRESULT CGmCharaInfoPanel::Draw(INT32 x, INT32 y, WORD alpha) {
    if (m_pTexture == nullptr) {
        return S_OK;
    }
    const DWORD rgb = m_Disabled != 0 ? kGrey : kWhite;
    if (m_Select != 0 || m_BlinkActive != 0) {
        // x itself is changed, so everything drawn below, the weapon's name included, moves 10
        // pixels left together.
        x -= 10;
    }
    const SGameMenuPiece& plate = m_Mode == ModeFull ? kPlateFull : kPlateCompact;
    HRESULT hr = m_Sprite.SetTexture(m_pTexture);
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.SetBlendMode(kBlendNormal);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Sprite, plate, x, y, 1.0f, rgb, alpha);
    }
    if (SUCCEEDED(hr) && m_Mode == ModeCompact && m_pCharacter != nullptr) {
        // This order looks at rows 4 and 5 first, and the last hit wins, so rows 0 to 3 beat them.
        // With fields 7 and 15 both set the overlay shows 7, while the marker shows 15.
        const INT32 k = FindCondition(m_pCharacter, kOverlayOrder);
        if (k >= 0) {
            hr = AddGameMenuPiece(&m_Sprite, kConditions[k].overlay, x, y, 1.0f, rgb, alpha);
        }
    }
    if (SUCCEEDED(hr) && m_Select != 0) {
        // The blend mode holds for the whole batch, so the plate queued so far has to be drawn
        // before switching to additive, and the lit copy before switching back.
        hr = Flush(kBlendAdd);
        // State 1 follows the cursor's value and other states use the full alpha. A third of it is
        // used below: alpha 255 with cursor value 255 adds the plate at 85.
        const WORD lit = m_Select == 1 ? Scale(alpha, m_CursorValue) : alpha;
        const RECT source = SourceOf(plate);
        if (SUCCEEDED(hr)) {
            // 188.5 and 44 are half of the full plate's 377 by 88, which lets that plate pulse
            // about its middle.
            hr = m_Sprite.AddSprite(x + 188, y + 44, &source, 188.5f, 44.0f, m_PulseScale,
                                    m_PulseScale, 0, rgb, static_cast<WORD>(lit / 3));
        }
        if (SUCCEEDED(hr)) {
            hr = Flush(kBlendNormal);
        }
    }
    if (SUCCEEDED(hr) && m_BlinkActive != 0) {
        // The orange tint lies over the plate but under the face, name and numbers, which are
        // queued later. At a blink alpha of 255 it has at most a third of the strength, 85.
        hr = AddGameMenuPiece(&m_Sprite, plate, x, y, 1.0f, kOrange,
                              Scale(alpha, m_Blink.GetAlpha() / 3u));
    }
    if (SUCCEEDED(hr) && m_pFace != nullptr) {
        hr = AddGameMenuPiece(&m_Sprite, *m_pFace, x, y, 1.0f, rgb, alpha);
    }
    if (SUCCEEDED(hr) && m_pNamePlate != nullptr) {
        hr = AddGameMenuPiece(&m_Sprite, kNamePlateBack, x, y, 1.0f, rgb, alpha);
        if (SUCCEEDED(hr)) {
            hr = AddGameMenuPiece(&m_Sprite, *m_pNamePlate, x, y, 1.0f, rgb, alpha);
        }
    }
    if (m_Mode == ModeFull) {
        if (SUCCEEDED(hr) && m_pMark != nullptr) {
            hr = AddGameMenuPiece(&m_Sprite, *m_pMark, x, y, 1.0f, rgb, alpha);
        }
        if (SUCCEEDED(hr) && m_Order != 0) {
            // The order numbers lie 42 pixels apart in the texture, starting with 1 at x 321;
            // order 3 is cut from 321 + 84 = 405.
            const SGameMenuPiece order = {-2, -2, 321 + 42 * INT32(m_Order - 1), 74, 41, 39, 0};
            hr = AddGameMenuPiece(&m_Sprite, order, x, y, 1.0f, rgb, alpha);
        }
        for (const SGameMenuPiece& label : kLabelsFull) {
            if (SUCCEEDED(hr)) {
                hr = AddGameMenuPiece(&m_Sprite, label, x, y, 1.0f, rgb, alpha);
            }
        }
        if (SUCCEEDED(hr) && m_pCharacter != nullptr) {
            // Each row holds the x and y offset on the plate and the value. The numbers are
            // right-aligned, so the offset marks the right side and longer values grow to the
            // left.
            const INT32 values[3][3] = {{230, 33, m_pCharacter->GetHp()},
                                        {303, 33, m_pCharacter->GetMaxHp()},
                                        {303, 55, m_pCharacter->GetExpToNextLevel()}};
            for (const auto& v : values) {
                if (SUCCEEDED(hr)) {
                    hr = CGsSprite::AddNumber(&m_Sprite, x + v[0], y + v[1], rgb, alpha,
                                              kGameMenuDigits, kAlignRight, v[2], 0);
                }
            }
        }
    } else {
        for (const SGameMenuPiece& label : kLabelsCompact) {
            if (SUCCEEDED(hr)) {
                hr = AddGameMenuPiece(&m_Sprite, label, x, y, 1.0f, rgb, alpha);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        hr = CGsSprite::AddNumber(&m_Sprite, x + 249, y + 11, rgb, alpha, kGameMenuDigits,
                                  kAlignRight, GetGmCharaLevel(m_pCharacter), 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr) && m_Mode == ModeCompact) {
        // The text is drawn on its own and not through the batch, so it has to come after the
        // batch's Draw or the plate would cover it.
        hr = m_WeaponText.Draw(x + 85, y + 50, alpha, rgb);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Without a texture Draw returns at once, so a released panel may still be drawn. The piece
// pointers can stay, since they point into constant tables.
void CGmCharaInfoPanel::Release() {
    m_Sprite.Release();
    m_WeaponText.Release();
    m_pCharacter = nullptr;
    m_pTexture = nullptr;
}

// ---- CGmActComboLine

HRESULT CGmActComboLine::Setup(CVTexture* texture, DWORD kind, DWORD side, const POINT* start,
                               const POINT* end, INT32 margin) {
    // A refused call changes nothing, so the line keeps its former state.
    if (texture == nullptr || start == nullptr || end == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pTexture = texture;
    // Picks one of the two arrow pieces. Callers may pass a running chain number, as it is reduced
    // here.
    m_Kind = kind % 2;
    m_Side = side % 2;
    m_Scale = m_Side == 0 ? 0.6f : 0.4f;
    const float dx = static_cast<float>(end->x - start->x);
    const float dy = static_cast<float>(end->y - start->y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Two equal points have no direction; the zero avoids a division by zero, and both ends then
    // stay on that point.
    const float ux = length > 0 ? dx / length : 0.0f;
    const float uy = length > 0 ? dy / length : 0.0f;
    const float m = static_cast<float>(margin);
    // Both ends are pulled in along the line. From (91, 113) to (91, 218) with margin 30 the
    // length is 105 and the arrows run from y 143 to 188.
    m_StartX = static_cast<float>(start->x) + ux * m;
    m_StartY = static_cast<float>(start->y) + uy * m;
    m_EndX = static_cast<float>(end->x) - ux * m;
    m_EndY = static_cast<float>(end->y) - uy * m;
    const float segX = m_EndX - m_StartX;
    const float segY = m_EndY - m_StartY;
    // A quarter turn is added to the line's angle: a line to the right is drawn at pi / 2 and one
    // straight down at pi.
    m_Rotation = std::atan2(segY, segX) + 3.14159265f / 2;
    // One arrow is placed per 26 scaled pixels, rounded up: 45 pixels at scale 0.6 give 45 / 15.6
    // = 2.9, so 3 arrows.
    const float arrows = std::ceil((length - 2 * m) / (m_Scale * 26.0f));
    // The clamp comes before the cast because margins longer than the line make the value
    // negative, which must not be converted to unsigned. A count of at least 1 also keeps the
    // divisions below valid.
    m_Count = static_cast<DWORD>(std::clamp(arrows, 1.0f, 5.0f));
    m_StepX = segX / static_cast<float>(m_Count);
    m_StepY = segY / static_cast<float>(m_Count);
    m_PhaseMs = 0;
    m_Phase = 0;
    m_Active = 1;
    return S_OK;
}

void CGmActComboLine::SetPieces(const SGameMenuPiece* pieces, float offset) {
    // The array must hold two pieces, one for each kind. They are copied, so it need not outlive
    // the call; null selects the built-in pair.
    if (pieces != nullptr) {
        m_Pieces[0] = pieces[0];
        m_Pieces[1] = pieces[1];
    } else {
        m_Pieces[0] = {18, 13, 385, 107, 36, 26, 0};
        m_Pieces[1] = {18, 13, 422, 107, 36, 26, 0};
    }
    // An extra angle in radians that Draw adds to the line's rotation, for pieces whose artwork
    // points another way.
    m_Offset = offset;
}

void CGmActComboLine::Update(DWORD elapsedMs) {
    if (m_Active == 0) {
        return;
    }
    // One round takes 500 ms and the remainder is kept: 450 ms plus 100 ms gives 50 ms, a phase of
    // 0.1.
    m_PhaseMs = (m_PhaseMs + elapsedMs) % 500;
    m_Phase = static_cast<float>(m_PhaseMs) / 500.0f;
}

HRESULT CGmActComboLine::Draw(INT32 x, INT32 y, WORD alpha) {
    if (m_Active == 0 || m_pTexture == nullptr) {
        return S_OK;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ApplyTextureFilter(0);
    const SGameMenuPiece& piece = m_Pieces[m_Kind];
    const RECT source = SourceOf(piece);
    HRESULT hr = S_OK;
    for (DWORD n = 0; n < m_Count && SUCCEEDED(hr); ++n) {
        float a = alpha;
        // The first arrow fades in while the last fades out: at phase 0.25 and alpha 200 they have
        // 50 and 150. As the phase wraps, each arrow has reached the place of the next, so the
        // flow shows no jump. A single arrow takes the first branch and just fades in.
        if (n == 0) {
            a = m_Phase * alpha;
        } else if (n + 1 == m_Count) {
            a = (1.0f - m_Phase) * alpha;
        }
        const float t = static_cast<float>(n) + m_Phase;
        hr = DrawTextureF(&g_Graphics, nullptr, m_StartX + m_StepX * t + float(x),
                          m_StartY + m_StepY * t + float(y), m_pTexture, &source, float(piece.x),
                          float(piece.y), m_Scale, m_Scale, m_Rotation + m_Offset, kWhite,
                          static_cast<WORD>(a), kBlendNormal);
    }
    // Put back after the loop even if an arrow failed, as the filter belongs to the shared device.
    g_Graphics.SetPointFilter(0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- CGmFormationPanel

HRESULT CGmFormationPanel::Load(CVTexture* texture) {
    if (texture == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Setup hands this texture to the combo lines, which refuse null, so Load has to come before
    // Setup.
    m_pTexture = texture;
    HRESULT hr = m_Sprite.Initialize(kBatchQuads);
    if (SUCCEEDED(hr)) {
        hr = m_Name.Setup(u"", kTextWidth, kTextHeight, 16, 0, 0, 255, kWhite);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_Cursor.SetMode(CCursorAnimation::ModeBlink);
    return S_OK;
}

// Rebuilds the panel from a formation. The values are taken over here, so a later change of the
// formation shows only after another call.
HRESULT CGmFormationPanel::Setup(CFormation* formation, DWORD index, const WCHAR* name) {
    if (formation == nullptr || name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Index = index % 6;
    // Emptied first, because the loop below skips free seats and would otherwise leave members of
    // the former formation in them.
    for (SMember& member : m_Members) {
        member = SMember{};
    }
    m_Combos = SGmComboRecord{};
    m_Name.SetTextString(name);
    for (DWORD i = 0; i < 5; ++i) {
        const CFormation::SSlot* slot = formation->GetSlot(i);
        if (slot == nullptr || slot->member == nullptr) {
            continue;
        }
        SMember& member = m_Members[i];
        member.character = slot->member;
        const SGmCharaPieces* row = FindGmCharaPieces(slot->member);
        member.portrait = row != nullptr ? &row->portrait : nullptr;
        // The index i is the member's place in the order, which the combos follow; position is the
        // slot among the six where the member stands. The two are independent.
        member.position = slot->position;
        GetFormationSlotRect(static_cast<DWORD>(slot->position), &member.slot, nullptr);
        m_Combos.members[i] = slot->member;
    }
    ComputeCombos(&m_Combos);
    DWORD chains = 0;
    // Setting up a line makes it active, so lines left over from the former formation have to be
    // hidden before the new ones are chosen.
    for (DWORD i = 0; i < 5; ++i) {
        m_Lines[i].Hide();
    }
    for (DWORD i = 1; i < 5; ++i) {
        if (m_Combos.flags[i] == 0 || m_Members[i - 1].character == nullptr ||
            m_Members[i].character == nullptr) {
            continue;
        }
        // The slot's corner plus the centre offset: a member at position 0 gives (21 + 70, 61 +
        // 52) = (91, 113).
        const POINT from = {m_Members[i - 1].slot.x + kSlotCentre.x,
                            m_Members[i - 1].slot.y + kSlotCentre.y};
        const POINT to = {m_Members[i].slot.x + kSlotCentre.x, m_Members[i].slot.y + kSlotCentre.y};
        const HRESULT hr = m_Lines[i].Setup(m_pTexture, chains % 2, 0, &from, &to, kComboMargin);
        if (FAILED(hr)) {
            return hr;
        }
        // A chain ends where the next member does not follow it.
        if (i + 1 >= 5 || m_Combos.flags[i + 1] == 0) {
            ++chains;
        }
    }
    return S_OK;
}

void CGmFormationPanel::Update(DWORD elapsedMs) {
    for (CGmActComboLine& line : m_Lines) {
        line.Update(elapsedMs);
    }
    m_Cursor.Update(elapsedMs);
}

// Draws the panel in one batch, then a glow over the selected slot, the name and last the arrows.
// A selected or hovered value outside 0 to 5, such as -1, marks no slot.
HRESULT CGmFormationPanel::Draw(INT32 x, INT32 y, WORD alpha, INT32 selected, WORD glowAlpha,
                                INT32 hovered, bool grey) {
    if (m_pTexture == nullptr) {
        return S_OK;
    }
    const DWORD rgb = grey ? kGrey : kWhite;
    g_Graphics.ApplyTextureFilter(0);
    HRESULT hr = m_Sprite.SetTexture(m_pTexture);
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.SetBlendMode(kBlendNormal);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Sprite, kPanelFrame, x, y, 1.0f, rgb, alpha);
    }
    // The highlight is a fifth larger than its piece and swells with the cursor: a phase of 0.5
    // gives 1.2 * 1.05 = 1.26.
    const float pulse = 1.2f * (1.0f + 0.1f * m_Cursor.GetPhase());
    const RECT highlight = SourceOf(kSlotHighlight);
    for (INT32 s = 0; s < 6 && SUCCEEDED(hr); ++s) {
        const POINT at = {x + kSlotPositions[s].x, y + kSlotPositions[s].y};
        hr = AddGameMenuPiece(&m_Sprite, kSlotPlate, at.x, at.y, 1.0f, rgb, alpha);
        if (SUCCEEDED(hr) && (s == selected || s == hovered)) {
            // The anchor at 70, 82 lies low in the 142 by 107 piece, so the highlight grows more
            // upwards than downwards. Its alpha is halved before the cursor's value is applied.
            hr = m_Sprite.AddSprite(at.x + 70, at.y + 82, &highlight, 70, 82, pulse, pulse, 0, rgb,
                                    Scale(static_cast<WORD>(alpha / 2), m_Cursor.GetValue()));
        } else if (SUCCEEDED(hr)) {
            hr = AddGameMenuPiece(&m_Sprite, kSlotHighlight, at.x - 1, at.y - 1, 1.0f, rgb, alpha);
        }
    }
    // The members come after all six slots, so that the enlarged highlight of one slot cannot
    // cover the portrait in a neighbouring one.
    for (DWORD i = 0; i < 5 && SUCCEEDED(hr); ++i) {
        const SMember& member = m_Members[i];
        if (member.character == nullptr) {
            continue;
        }
        const POINT at = {x + member.slot.x, y + member.slot.y};
        if (member.portrait != nullptr) {
            hr = AddGameMenuPiece(&m_Sprite, *member.portrait, at.x, at.y, 1.0f, rgb, alpha);
        }
        const SGameMenuPiece order = {
            i == 0 ? -2 : 0, i == 0 ? -2 : 0, 467 + 42 * INT32(i), 213, 41, 39, 0};
        if (SUCCEEDED(hr)) {
            hr = AddGameMenuPiece(&m_Sprite, order, at.x, at.y, 1.0f, rgb, alpha);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Sprite, kPanelTitle, x, y, 1.0f, rgb, alpha);
    }
    if (SUCCEEDED(hr)) {
        const INT32 n = static_cast<INT32>(m_Index);
        // The numbers lie in a grid of three columns and two rows, 52 pixels apart: index 4 is
        // column 1, row 1, cut from 376, 436.
        const SGameMenuPiece number = {38, 3, 324 + 52 * (n % 3), 384 + 52 * (n / 3), 51, 51, 0};
        hr = AddGameMenuPiece(&m_Sprite, number, x, y, 1.0f, rgb, alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Sprite, kPanelCorner, x, y, 1.0f, rgb, alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    // The glow is added over the finished panel and needs another blend mode, hence a second
    // batch. The range check also guards the index into kSlotPositions.
    if (SUCCEEDED(hr) && selected >= 0 && selected < 6) {
        hr = m_Sprite.SetTexture(m_pTexture); // drawing let go of it
        if (SUCCEEDED(hr)) {
            hr = m_Sprite.SetBlendMode(kBlendAdd);
        }
        if (SUCCEEDED(hr)) {
            hr = AddGameMenuPiece(&m_Sprite, kSlotPlate, x + kSlotPositions[selected].x,
                                  y + kSlotPositions[selected].y, 1.0f, rgb,
                                  Scale(alpha, glowAlpha));
        }
        if (SUCCEEDED(hr)) {
            hr = m_Sprite.Draw(&g_Graphics, nullptr);
        }
    }
    g_Graphics.SetPointFilter(0);
    if (SUCCEEDED(hr)) {
        hr = m_Name.Draw(x + 107, y + 22, alpha, rgb);
    }
    // The lines draw straight to the device, so they come after the batch and the name and lie on
    // top of both. Hidden ones return at once.
    for (CGmActComboLine& line : m_Lines) {
        if (SUCCEEDED(hr)) {
            hr = line.Draw(x, y, alpha);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Compares the slot a member stands in, not its place in the order.
bool CGmFormationPanel::IsPositionOccupied(INT32 position) const {
    for (const SMember& member : m_Members) {
        if (member.character != nullptr && member.position == position) {
            return true;
        }
    }
    return false;
}

// Sets flags[i] to 1 when member i continues the combo of member i - 1; a starter keeps 0. Bits 1,
// 4, 8, 1, 8 give flags 0, 1, 1, 0, 1: a chain of three followed by a pair.
HRESULT CGmFormationPanel::ComputeCombos(SGmComboRecord* record) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    INT32 bits[5];
    for (DWORD i = 0; i < 5; ++i) {
        bits[i] = ChainBits(record->members[i]);
        record->flags[i] = 0;
    }
    // A member with bit 1 starts a chain; one with bit 4 or 8 follows it, and optionally a
    // third member with the other bit.
    INT32 i = 0;
    while (i < 5) {
        record->flags[i] = 0;
        // The negative test has to come first, as -1 would pass for a starter. The last member has
        // nobody after it, and stopping here keeps bits[j] within the array.
        if (bits[i] < 0 || (bits[i] & 1) == 0 || i == 4) {
            ++i;
            continue;
        }
        const INT32 j = i + 1;
        if (bits[j] < 0) {
            record->flags[j] = 0;
            // A seat without a member or skill can neither follow nor start, so the search goes on
            // behind it.
            i = j + 1;
            continue;
        }
        // The bit a third member needs. A second member with both 4 and 8 counts as 4, so the
        // third then needs 8.
        INT32 other = 0;
        if ((bits[j] & 4) != 0) {
            other = 8;
        } else if ((bits[j] & 8) != 0) {
            other = 4;
        } else {
            record->flags[j] = 0;
            // The search resumes at j and not behind it, because a member that does not follow may
            // itself start a chain.
            i = j;
            continue;
        }
        record->flags[j] = 1;
        const INT32 k = j + 1;
        if (k >= 5) {
            i = k;
        } else if (bits[k] < 0) {
            record->flags[k] = 0;
            i = k + 1;
        } else if ((bits[k] & other) != 0) {
            record->flags[k] = 1;
            // A chain ends at three members, so the next one can only start anew.
            i = k + 1;
        } else {
            record->flags[k] = 0;
            // The pair stands, and the member that did not fit is looked at again as a possible
            // starter.
            i = k;
        }
    }
    return S_OK;
}

void CGmFormationPanel::Release() {
    m_Sprite.Release();
    m_Name.Release();
    for (SMember& member : m_Members) {
        member = SMember{};
    }
    m_Combos = SGmComboRecord{};
    for (CGmActComboLine& line : m_Lines) {
        line.Hide();
    }
    m_pTexture = nullptr;
}

// Lays the arrows for callers that have their own points. lines, flags and points must each hold
// five entries, with flags as ComputeCombos sets them; lines[0] stays hidden. After a failure the
// lines set up so far remain active.
HRESULT SetupGmComboLines(CGmActComboLine* lines, const INT32* flags, const POINT* points,
                          CVTexture* texture, DWORD side, INT32 margin) {
    for (DWORD k = 0; k < 5; ++k) {
        lines[k].Hide();
    }
    DWORD chain = 0;
    for (DWORD k = 1; k < 5; ++k) {
        if (flags[k] == 0) {
            continue;
        }
        // The chain number grows by one per finished chain, and the line reduces it to one of its
        // two kinds.
        const HRESULT hr = lines[k].Setup(texture, chain, side, &points[k - 1], &points[k], margin);
        if (FAILED(hr)) {
            return hr;
        }
        if (k + 1 >= 5 || flags[k + 1] == 0) {
            ++chain;
        }
    }
    return S_OK;
}
