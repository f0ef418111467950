// What the skill-set page draws: the member header, the three slots, the fixed detail panel,
// the sliding comparison panel with its markers and arrows, and the sliding candidate panel.
#include <algorithm>
#include <cmath>

#include "common/directgraphics/DirectGraphics.h"
#include "common/userinterface/ScrollBarForm.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/unitset/GameMenu_UnitSetWork.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
constexpr DWORD kGreater = 0x80FF80;
constexpr DWORD kSmaller = 0x4040FF;
constexpr float kPi = 3.14159265f;
constexpr DWORD kAdd = 1;

// Attack-skill type: bit 1 type 0, bit 0 type 1, bit 3 type 2, bit 2 type 3; the last wins.
INT32 AttackType(const CSkillData* skill) {
    // Every test runs, so a later one overwrites an earlier one: bits 0 and 2 together give 3.
    // With no bit set the result stays -1 and DrawDetail leaves the type picture out.
    INT32 type = -1;
    if (skill->TestAttackFlag2()) {
        type = 0;
    }
    if (skill->TestAttackFlag1()) {
        type = 1;
    }
    if (skill->TestAttackFlag8()) {
        type = 2;
    }
    if (skill->TestAttackFlag4()) {
        type = 3;
    }
    return type;
}

// The icon of a candidate row: bit 3 icon 2, bit 0 icon 1, bit 2 icon 3, bit 1 icon 0; the
// first match wins.
INT32 RowIcon(const CSkillData* skill) {
    // Returns at the first match, so the order of the tests is the priority: bits 3 and 2 together
    // give 2. For -1 the row is drawn without an icon.
    if (skill->GetKind() != SkillKindAttack) {
        return -1;
    }
    if (skill->TestAttackFlag8()) {
        return 2;
    }
    if (skill->TestAttackFlag1()) {
        return 1;
    }
    if (skill->TestAttackFlag4()) {
        return 3;
    }
    return skill->TestAttackFlag2() ? 0 : -1;
}

// The attack slot's icon: bit 0 icon 1, bit 3 icon 2, bit 2 icon 3; the last match wins.
INT32 SlotIcon(const CSkillData* skill) {
    // Null is accepted and, like a skill of another kind, gives -1, which DrawSlots takes as no
    // icon.
    if (skill == nullptr || skill->GetKind() != SkillKindAttack) {
        return -1;
    }
    INT32 icon = -1;
    if (skill->TestAttackFlag1()) {
        icon = 1;
    }
    if (skill->TestAttackFlag8()) {
        icon = 2;
    }
    if (skill->TestAttackFlag4()) {
        icon = 3;
    }
    return icon;
}

// Multiplies before dividing so the integer result keeps its precision; 255 leaves the value
// unchanged, and 48 by 128 gives 24.
INT32 Scaled(INT32 alpha, INT32 by) {
    return alpha * by / 255;
}

// Colours the first value by its relation to the second: 12 against 10 is kGreater, 10 against 12
// is kSmaller, equal values stay white.
DWORD CompareColour(INT32 a, INT32 b) {
    return a > b ? kGreater : a < b ? kSmaller : kWhite;
}

} // namespace

// Takes the source as a corner plus a size and draws it unscaled. Alpha is clamped before it is
// narrowed to WORD, because a negative value would otherwise wrap to a large one.
HRESULT CTWork_UnitSet::DrawPart(DWORD picture, INT32 x, INT32 y, INT32 sx, INT32 sy, INT32 w,
                                 INT32 h, INT32 alpha, DWORD blend, DWORD rgb) {
    const RECT source{sx, sy, sx + w, sy + h};
    return DrawTexture(&g_Graphics, nullptr, x, y, m_Pictures[picture], &source, 0.0f, 0.0f, 1.0f,
                       1.0f, 0.0f, rgb, WORD(std::clamp(alpha, 0, 255)), blend);
}

// Passes alpha on unclamped, unlike DrawPart.
HRESULT CTWork_UnitSet::DrawNumber(INT32 x, INT32 y, INT32 value, DWORD flags, INT32 alpha,
                                   DWORD rgb) {
    return m_Digits.Draw(x, y, alpha, value, flags, rgb, 0);
}

// Uses m_pMember unchecked, relying on Draw to have returned early when there is no member.
HRESULT CTWork_UnitSet::DrawHeader(INT32 alpha) {
    const INT32 ox = 33, oy = 55;
    // Selects one of five cells in both strips below, so index 2 reads the 80-pixel cell at y 192.
    // Outside 0 to 4 those two pictures are skipped and the rest of the header is still drawn.
    const INT32 i = m_Table[0];
    HRESULT hr = DrawPart(0, ox - 1, oy, 0, 0, 340, 88, alpha);
    if (SUCCEEDED(hr) && i >= 0 && i < 5) {
        hr = DrawPart(0, ox + 3, oy + 3, 380, 32 + 80 * i, 80, 80, alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawPart(0, ox + 59, oy - 1, 380, 0, 130, 32, alpha);
    }
    if (SUCCEEDED(hr) && i >= 0 && i < 5) {
        hr = DrawPart(1, ox + 73, oy + 5, 96 * i, 488, 96, 24, alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawNumber(ox + 237, oy + 10, GetGmCharaLevel(m_pMember), NUMBER_ALIGN_RIGHT, alpha,
                        kWhite);
    }
    if (SUCCEEDED(hr)) {
        hr = m_WeaponLabel.Draw(ox + 91, oy + 52, alpha, kWhite);
    }
    for (DWORD b = 0; b < 2 && SUCCEEDED(hr); ++b) {
        const INT32 x = b == 0 ? 7 : 365;
        const INT32 sx = b == 0 ? 380 : 408;
        hr = DrawPart(0, x, 65, sx, 472, 30, 40, alpha);
        // A lit button is the same picture added on top of itself. State 2 uses full strength
        // whatever the page's alpha; other non-zero states follow the blink, scaled by the page's
        // alpha so that it fades along.
        if (SUCCEEDED(hr) && m_Buttons[b] != 0) {
            const INT32 lit = m_Buttons[b] == 2 ? 255 : Scaled(m_Blink.GetAlpha(), alpha);
            hr = DrawPart(0, x, 65, sx, 472, 30, 40, lit, kAdd);
        }
    }
    static constexpr INT32 kSmallFaceY[5] = {181, 223, 265, 307, 350};
    // Entry 0 was drawn large above; entry 1 goes beside the left button and entry 2 beside the
    // right one, each skipped when its index is out of range.
    for (DWORD k = 1; k < 3 && SUCCEEDED(hr); ++k) {
        if (m_Table[k] >= 0 && m_Table[k] < 5) {
            hr = DrawPart(0, k == 1 ? 6 : 356, 99, 460, kSmallFaceY[m_Table[k]], 44, 42, alpha);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = DrawPart(1, ox - 1, oy - 1, 300, 440, 40, 40, alpha);
    }
    // The strip has six cells 30 pixels apart; a higher formation index draws no number picture.
    if (SUCCEEDED(hr) && m_FormationIndex < 6) {
        hr = DrawPart(1, ox + 7, oy + 7, 120 + 30 * INT32(m_FormationIndex), 450, 23, 23, alpha);
    }
    // The last non-zero condition counter picks the icon.
    static constexpr DWORD kConditionStats[6] = {7, 8, 9, 10, 16, 15};
    static constexpr INT32 kConditionX[6] = {120, 170, 220, 270, 370, 320};
    INT32 icon = -1;
    // There is no break, so the order of the table is the priority. Stat 15 comes after 16, so
    // when both are set the icon at x 320 wins over the one at 370.
    for (DWORD c = 0; c < 6; ++c) {
        if (m_pMember->GetLevelStats()[kConditionStats[c]] != 0) {
            icon = kConditionX[c];
        }
    }
    if (SUCCEEDED(hr) && icon >= 0) {
        hr = DrawPart(1, ox + 274, oy + 5, icon, 390, 50, 50, alpha);
    }
    return hr;
}

HRESULT CTWork_UnitSet::DrawSlots(INT32 alpha) {
    const INT32 ox = 14, oy = 144;
    static constexpr INT32 kBarY[3] = {29, 83, 139};
    static constexpr INT32 kBarSourceY[3] = {273, 309, 348};
    static constexpr INT32 kLabelY[3] = {35, 90, 145};
    HRESULT hr = DrawPart(0, ox, oy, 0, 88, 380, 186, alpha);
    for (DWORD k = 0; k < 3 && SUCCEEDED(hr); ++k) {
        const INT32 x = ox + 58, y = oy + kBarY[k];
        hr = DrawPart(1, x, y, 0, kBarSourceY[k], 286, 36, alpha);
        const DWORD state = m_Buttons[IdFirstSlot + k];
        if (SUCCEEDED(hr) && state != 0) {
            const INT32 lit = state == 2 ? 255 : Scaled(m_Blink.GetAlpha(), alpha);
            hr = DrawPart(1, x, y, 0, kBarSourceY[k], 286, 36, lit, kAdd);
        }
        // While the candidate list is open, the slot it belongs to stays lit at full strength, on
        // top of any button highlight.
        if (SUCCEEDED(hr) && m_ListMode != 0 && m_Kind == k) {
            hr = DrawPart(1, x, y, 0, kBarSourceY[k], 286, 36, 255, kAdd);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Slots[k].label.Draw(ox + 80, oy + kLabelY[k], alpha, kWhite);
        }
    }
    // Only slot 0 gets an icon, since SlotIcon answers for attack skills alone.
    const INT32 icon = SlotIcon(m_Slots[0].skill);
    if (SUCCEEDED(hr) && icon >= 0) {
        hr = DrawPart(0, ox + 19, oy + 29, 460, 32 + 36 * icon, 36, 36, alpha);
    }
    return hr;
}

// Serves both panels. For the fixed one A is the slot's skill and B the candidate; for the sliding
// one Draw swaps them, so A is the skill whose values are printed in either case.
HRESULT CTWork_UnitSet::DrawDetail(POINT at, const CSkillData* a, const CSkillData* b, bool sliding,
                                   float scale, INT32 alpha) {
    const RECT background{0, 275, 380, 509};
    HRESULT hr =
        DrawTexture(&g_Graphics, nullptr, at.x + 180, at.y + 119, m_Pictures[0], &background,
                    180.0f, 119.0f, scale, scale, 0.0f, kWhite, WORD(std::clamp(alpha, 0, 255)), 0);
    // The labels and numbers below are drawn without a scale, so they wait until the panel has
    // reached full size. An empty A leaves just the background.
    if (FAILED(hr) || a == nullptr || scale < 1.0f) {
        return hr;
    }
    const SSkillCompareValues va = GetSkillCompareValues(a);
    const SSkillCompareValues vb = GetSkillCompareValues(b);
    // The coloured form shows A's values against B's while comparing.
    const bool coloured = sliding && m_Comparing != 0;
    // The fixed panel prints these values in white; only the sliding one colours them by
    // comparison.
    auto colourOf = [&](INT32 x, INT32 y) { return coloured ? CompareColour(x, y) : kWhite; };
    // The name comes from the compared entry's prepared label rather than from A, so the entry
    // pointers and the skills passed in must belong together.
    const CSZText* name = nullptr;
    if (sliding) {
        name = m_pCompareCandidate != nullptr ? &m_pCompareCandidate->label : nullptr;
    } else {
        name = m_pCompareSlot != nullptr ? &m_pCompareSlot->label : nullptr;
    }
    if (name != nullptr) {
        hr = const_cast<CSZText*>(name)->Draw(at.x + 61, at.y + 32, alpha, kWhite);
    }
    if (SUCCEEDED(hr)) {
        hr = m_DetailLabels[sliding ? 1 : 0].Draw(at.x + 125, at.y + 125, alpha, kWhite);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawNumber(at.x + 70, at.y + 57, va.power, NUMBER_ALIGN_LEFT, alpha,
                        colourOf(va.power, vb.power));
    }
    // Uses left end at x 270 and the maximum begins at 295, so both can gain digits without
    // meeting. Uses left take the skill's own colour, not the comparison colour.
    if (SUCCEEDED(hr)) {
        hr = DrawNumber(at.x + 270, at.y + 56, a->GetUsesLeft(), NUMBER_ALIGN_RIGHT, alpha,
                        a->GetUsesColour());
    }
    if (SUCCEEDED(hr)) {
        hr = DrawNumber(at.x + 295, at.y + 56, va.maxUses, NUMBER_ALIGN_LEFT, alpha,
                        colourOf(va.maxUses, vb.maxUses));
    }
    static constexpr INT32 kMarkX[3] = {73, 187, 302};
    if (a->GetKind() == SkillKindSupport) {
        for (DWORD s = 0; s < 3 && SUCCEEDED(hr); ++s) {
            // Levels 1 to 5 select rows 20 pixels apart, so level 3 reads y 40; level 0 has its
            // own row at 99 and sits 3 pixels lower. The clamp affects only the picture: colours
            // compare the raw values, so 6 against 5 shows the same mark but still counts as
            // greater.
            const INT32 v = std::clamp(va.support[s], 0, 5);
            const INT32 sy = v == 0 ? 99 : 20 * (v - 1);
            hr = DrawPart(2, at.x + kMarkX[s], at.y + 78 + (v == 0 ? 3 : 0), 0, sy, 40, 20, alpha,
                          0, colourOf(va.support[s], vb.support[s]));
        }
    }
    // Zero or less hides both the number and the picture that follows it.
    const INT32 sixth = a->GetData().skill.effectTurns;
    if (SUCCEEDED(hr) && sixth > 0) {
        hr = DrawNumber(at.x + 140, at.y + 142, sixth, NUMBER_ALIGN_RIGHT, alpha, kWhite);
        if (SUCCEEDED(hr)) {
            hr = DrawPart(2, at.x + 145, at.y + 144, 280, 160, 52, 20, alpha);
        }
    }
    if (SUCCEEDED(hr) && a->GetKind() == SkillKindAttack) {
        // Types 2 and 3 are stored in swapped order in the picture, so type 2 reads y 108 and type
        // 3 reads 72.
        static constexpr INT32 kTypeY[4] = {0, 36, 108, 72};
        const INT32 type = AttackType(a);
        if (type >= 0) {
            hr = DrawPart(2, at.x + 50, at.y + 192, 338, kTypeY[type], 132, 36, alpha);
        }
    }
    // Differences belong to the fixed panel during a comparison with an actual candidate; every
    // other case ends here.
    if (FAILED(hr) || sliding || m_Comparing == 0 || b == nullptr) {
        return hr;
    }
    // The fixed panel adds B - A beside each value that differs.
    const DWORD plus = NUMBER_ALIGN_LEFT | NUMBER_PLUS;
    if (vb.power != va.power) {
        hr = DrawNumber(at.x + 114, at.y + 57, vb.power - va.power, plus, alpha, kWhite);
    }
    if (SUCCEEDED(hr) && vb.maxUses != va.maxUses) {
        hr = DrawNumber(at.x + 319, at.y + 54, vb.maxUses - va.maxUses, plus, alpha, kWhite);
    }
    static constexpr INT32 kDiffX[3] = {110, 224, 339};
    // Runs for every skill kind, unlike the marks above, and subtracts the unclamped values.
    for (DWORD s = 0; s < 3 && SUCCEEDED(hr); ++s) {
        if (vb.support[s] != va.support[s]) {
            hr = DrawNumber(at.x + kDiffX[s], at.y + 76, vb.support[s] - va.support[s], plus, alpha,
                            kWhite);
        }
    }
    return hr;
}

HRESULT CTWork_UnitSet::DrawMarkers(POINT at, const CSkillData* a, const CSkillData* b,
                                    INT32 alpha) {
    const SSkillCompareValues va = GetSkillCompareValues(a);
    const SSkillCompareValues vb = GetSkillCompareValues(b);
    // Pairs each marker's offset inside the panel with the two values it compares, so a new value
    // needs just one more row and a larger array.
    const struct {
        INT32 x, y, a, b;
    } marks[5] = {{105, 57, va.power, vb.power},
                  {320, 56, va.maxUses, vb.maxUses},
                  {98, 78, va.support[0], vb.support[0]},
                  {212, 78, va.support[1], vb.support[1]},
                  {327, 78, va.support[2], vb.support[2]}};
    HRESULT hr = S_OK;
    for (const auto& m : marks) {
        // Equal values get no marker. After a failure the remaining rows are skipped, which keeps
        // the first error as the result.
        if (m.a == m.b || FAILED(hr)) {
            continue;
        }
        // The marker at source y 425 stands for B above A and the one at 475 for B below A; Draw
        // passes the candidate as B.
        hr = DrawPart(0, at.x + m.x, at.y + m.y, 475, m.b > m.a ? 425 : 475, 23, 23, alpha);
    }
    return hr;
}

HRESULT CTWork_UnitSet::DrawCandidates(INT32 alpha) {
    // A zero or negative counter means the panel is fully closed, and nothing is drawn.
    const INT32 counter = std::max(m_PanelCounter, 0);
    if (counter == 0) {
        return S_OK;
    }
    // The counter drives both place and size: the panel leaves the slot's point and reaches 405,
    // 55 at full scale when the counter equals kSlideEnd. The float cast keeps the ratio from
    // being cut to whole numbers.
    const POINT at = CSZ_LerpPoint(m_SlotPoint, POINT{405, 55}, float(counter) / kSlideEnd);
    const float scale = float(counter) / kSlideEnd;
    const RECT frame{0, 0, 392, 272};
    HRESULT hr =
        DrawTexture(&g_Graphics, nullptr, at.x + 196, at.y + 136, m_Pictures[1], &frame, 196.0f,
                    136.0f, scale, scale, 0.0f, kWhite, WORD(std::clamp(alpha, 0, 255)), 0);
    // Indexed by m_Kind, which must be 0 to 2. The middle entry is 155 wide, not 150, which is why
    // the pivot is computed from the rectangle.
    static constexpr RECT kEmblems[3] = {
        {0, 360, 150, 510}, {320, 360, 475, 510}, {170, 360, 320, 510}};
    if (SUCCEEDED(hr)) {
        const RECT& e = kEmblems[m_Kind];
        hr = DrawTexture(&g_Graphics, nullptr, at.x + 196, at.y + 136, m_Pictures[2], &e,
                         float(e.right - e.left) / 2, 75.0f, scale, scale, 0.0f, kWhite,
                         WORD(std::clamp(alpha, 0, 255)), 0);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawPart(1, at.x + 10, at.y + 10, 286, 272 + 24 * INT32(m_Kind), 200, 24, alpha);
    }
    // The frame is already visible while sliding, but the rows wait for both an open list and
    // m_ListReady.
    if (FAILED(hr) || m_ListMode == 0 || m_ListReady == 0) {
        return hr;
    }
    static constexpr INT32 kBarSourceY[3] = {273, 309, 348};
    for (DWORD r = 0; r < kRows && SUCCEEDED(hr); ++r) {
        const SSkillListEntry* entry = m_pRows[r];
        // An empty row is skipped without closing the gap, because y depends on the row number.
        if (entry == nullptr || entry->skill == nullptr) {
            continue;
        }
        const CSkillData* skill = entry->skill;
        // Equipped means the very same skill object sits in one of the three slots, whatever the
        // kind being listed. Such a row moves 15 pixels right, is darkened and gets a mark.
        const bool equipped =
            skill == m_Slots[0].skill || skill == m_Slots[1].skill || skill == m_Slots[2].skill;
        const INT32 x = at.x + 55 + (equipped ? 15 : 0);
        const INT32 y = at.y + 37 + 45 * INT32(r);
        hr = DrawPart(1, x, y, 0, kBarSourceY[m_Kind], 286, 36, alpha);
        if (SUCCEEDED(hr) && equipped) {
            // The shade is placed in screen coordinates over the bar just drawn. Its strength of
            // 48 is scaled by the page's alpha so that it fades with the page.
            const RECT overlay{x, y, x + 286, y + 36};
            hr = DrawFillRect(&g_Graphics, &overlay, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000,
                              WORD(Scaled(48, alpha)), 0);
            if (SUCCEEDED(hr)) {
                hr = DrawPart(1, at.x + 55 + 23, y + 9, 395, 240, 13, 17, alpha);
            }
        }
        // The highlight comes after the shade so that it is not darkened by it.
        const DWORD state = m_Buttons[IdFirstRow + r];
        if (SUCCEEDED(hr) && state != 0) {
            const INT32 lit = state == 2 ? 255 : Scaled(m_Blink.GetAlpha(), alpha);
            hr = DrawPart(1, x, y, 0, kBarSourceY[m_Kind], 286, 36, lit, kAdd);
        }
        if (SUCCEEDED(hr)) {
            // The label stays 25 pixels inside the bar in both cases, as the equipped offset of 40
            // includes the bar's shift of 15.
            hr = const_cast<CSZText&>(entry->label)
                     .Draw(at.x + 55 + (equipped ? 40 : 25), y + 7, alpha, kWhite);
        }
        const INT32 icon = RowIcon(skill);
        if (SUCCEEDED(hr) && icon >= 0) {
            // The icon keeps its column and does not follow the shift of an equipped row.
            hr = DrawPart(0, at.x + 55 - 38, y, 460, 32 + 36 * icon, 36, 36, alpha);
        }
    }
    // Needed only when the candidates exceed the visible rows. The item's user data must hold a
    // CScrollBarForm, since the cast is unchecked.
    if (SUCCEEDED(hr) && m_Candidates.size() > kRows && m_pScrollBar != nullptr) {
        auto* form = reinterpret_cast<GsUIF::CScrollBarForm*>(m_pScrollBar->GetUserData());
        hr = DrawPart(1, at.x + 357, at.y + 9, 392, 0, 20, 20, alpha);
        if (SUCCEEDED(hr)) {
            hr = DrawPart(1, at.x + 357, at.y + 243, 392, 0, 20, 20, alpha);
        }
        if (SUCCEEDED(hr)) {
            hr = DrawPart(1, at.x + 354, at.y + 26, 392, 20, 24, 220, alpha);
        }
        if (SUCCEEDED(hr)) {
            // The thumb is 50 high on a track of 220, so offsets from 0 to 170 keep it on the
            // track.
            hr =
                DrawPart(1, at.x + 354, at.y + 26 + form->GetThumbOffset(), 417, 22, 24, 50, alpha);
        }
    }
    return hr;
}

// Paints from back to front: header, slots, fixed panel, sliding panel, candidate panel, then the
// help image. Each part runs only if the one before succeeded, and the helpers return errors
// unlogged so that the failure is logged once at the end.
HRESULT CTWork_UnitSet::Draw() {
    if (m_pMember == nullptr || m_Alpha == 0) {
        return S_OK;
    }
    const INT32 alpha = m_Alpha;
    HRESULT hr = DrawHeader(alpha);
    if (SUCCEEDED(hr)) {
        hr = DrawSlots(alpha);
    }
    const CSkillData* slotSkill = m_pCompareSlot != nullptr ? m_pCompareSlot->skill : nullptr;
    const CSkillData* candidate =
        m_pCompareCandidate != nullptr ? m_pCompareCandidate->skill : nullptr;
    if (SUCCEEDED(hr)) {
        hr = DrawDetail(POINT{19, 329}, slotSkill, candidate, false, 1.0f, alpha);
    }
    if (SUCCEEDED(hr) && m_Comparing != 0) {
        const POINT at =
            CSZ_LerpPoint(m_CompareFrom, m_CompareTo, float(m_CompareCounter) / kSlideEnd);
        // Without m_CompareScaled the panel merely moves and counts as full size from its first
        // frame, so its contents, the trail and the markers show during the move too.
        const float scale = m_CompareScaled ? float(m_CompareCounter) / kSlideEnd : 1.0f;
        // The skills are swapped against the fixed panel, so this one prints the candidate and
        // colours it against the slot's skill.
        hr = DrawDetail(at, candidate, slotSkill, true, scale, alpha);
        if (SUCCEEDED(hr) && scale >= 1.0f && candidate != nullptr) {
            hr = m_Trail.Draw(0, 0, WORD(alpha));
            if (SUCCEEDED(hr)) {
                hr = DrawMarkers(at, slotSkill, candidate, alpha);
            }
        }
    }
    if (SUCCEEDED(hr)) {
        hr = DrawCandidates(alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pResources->GetHelpImage()->Draw();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- the arrow trail

void CArrowTrail::Setup(CVTexture* picture, DWORD, DWORD size, POINT start, POINT end,
                        INT32 spacing) {
    // Everything derived from the two points is worked out here once; Update then changes only the
    // time and phase.
    m_pPicture = picture;
    m_Scale = size == 1 ? 0.6f : 1.0f;
    const float dx = float(end.x - start.x);
    const float dy = float(end.y - start.y);
    const float length = std::sqrt(dx * dx + dy * dy);
    // Coinciding points would divide by zero, so the direction falls back to pointing right, which
    // matches the zero angle atan2 gives for them.
    m_DirX = length > 0 ? dx / length : 1.0f;
    m_DirY = length > 0 ? dy / length : 0.0f;
    m_Rotation = std::atan2(dy, dx);
    // The spacing is taken off at both ends, and points closer than twice the spacing leave a
    // length of 0 rather than a negative one.
    const float shortened = std::max(length - 2.0f * float(spacing), 0.0f);
    m_StartX = float(start.x) + m_DirX * float(spacing);
    m_StartY = float(start.y) + m_DirY * float(spacing);
    m_Step = 26.0f * m_Scale;
    // For a length of 100 with spacing 10 at full scale, 80 / 26 rounds up to 4 arrows. The clamp
    // keeps at least one for a very short trail and at most five for a long one.
    m_Count = std::clamp<DWORD>(DWORD(std::ceil(shortened / m_Step)), 1, 5);
    m_TimeMs = 0;
    m_Phase = 0;
}

void CArrowTrail::Update(DWORD elapsedMs) {
    // The phase runs from 0 up to just below 1 every 500 ms; 750 ms in total leaves 250 and a
    // phase of 0.5.
    m_TimeMs = (m_TimeMs + elapsedMs) % 500;
    m_Phase = float(m_TimeMs) / 500.0f;
}

HRESULT CArrowTrail::Draw(INT32 x, INT32 y, WORD alpha) const {
    // Without a picture there is nothing to draw, and that counts as success.
    if (m_pPicture == nullptr) {
        return S_OK;
    }
    g_Graphics.ApplyTextureFilter(0);
    const RECT source{380, 472, 410, 512};
    HRESULT hr = S_OK;
    // A failure ends the loop instead of returning, so the states changed for the filter are still
    // restored below.
    for (DWORD i = 0; i < m_Count && SUCCEEDED(hr); ++i) {
        // Over one cycle each arrow advances by one step, ending where the next one began, so the
        // wrap to phase 0 shows no jump.
        const float along = (float(i) + m_Phase) * m_Step;
        WORD a = alpha;
        // The first arrow fades in while the last fades out, hiding where the chain starts and
        // stops: at phase 0.25 and alpha 255 they get 63 and 191. A single arrow takes this first
        // branch and only fades in.
        if (i == 0) {
            a = WORD(m_Phase * float(alpha));
        } else if (i + 1 == m_Count) {
            a = WORD((1.0f - m_Phase) * float(alpha));
        }
        // The added half turn draws the picture reversed against the angle of travel.
        hr = DrawTextureF(&g_Graphics, nullptr, float(x) + m_StartX + m_DirX * along,
                          float(y) + m_StartY + m_DirY * along, m_pPicture, &source, 18.0f, 13.0f,
                          m_Scale, m_Scale, m_Rotation + kPi, 0xFFFFFF, a, 0);
    }
    g_Graphics.RestoreDefaultStates();
    return hr;
}
