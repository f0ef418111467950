/*
 * Fills the skill display from a party member's data, using pictures, texts and numbers that
 * belong to someone else. A setup call stores the pointers first; after that Show and Hide only
 * change visibility and contents. Show begins by hiding everything, so nothing of the previous
 * member is left behind.
 */
#include "game/dungeon/DungeonSkillPanel.h"

#include <algorithm>

#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"
#include "game/dungeon/CockpitControl.h"
#include "game/dungeon/CockpitLayout.h"

namespace {

constexpr INT32 kFirstSkillText = 0;
constexpr INT32 kFirstSkillNumber = 11;

// The icon (1 to 4) an attack skill's flags choose, or 0 for none.
INT32 AttackIcon(const CSkillData* skill) {
    if (skill == nullptr || skill->GetKind() != SkillKindAttack) {
        return 0;
    }
    const INT32 flags = skill->GetData().skill.flagsOrUses;
    if ((flags & 0x1) != 0) {
        return 4;
    }
    if ((flags & 0x8) != 0) {
        return 3;
    }
    return (flags & 0x2) == 0 && (flags & 0x4) != 0 ? 2 : 0;
}

} // namespace

// Copies pointers only, so the parts must outlive their use here. The arrays need 5, 3 and 6
// entries; single entries may be null.
void CDungeonSkillPanel::Setup(CGraphicParts* const* pictures, CSimpleText* const* texts,
                               CSimpleNumber* const* numbers) {
    std::copy(pictures, pictures + kPictures, m_Pictures);
    std::copy(texts, texts + kSkills, m_Texts);
    std::copy(numbers, numbers + 2 * kSkills, m_Numbers);
}

// The control and its base are used without a test, so the cockpit must exist by now.
void CDungeonSkillPanel::SetupFromCockpit(CDungeonCockpitControl* control) {
    CGraphicParts* pictures[kPictures];
    for (INT32 i = 0; i < kPictures; ++i) {
        pictures[i] = control->GetPart(cockpit::PartSkillFirst + i);
    }
    CSimpleText* texts[kSkills];
    for (INT32 i = 0; i < kSkills; ++i) {
        texts[i] = control->GetBase()->GetText(kFirstSkillText + i);
    }
    CSimpleNumber* numbers[2 * kSkills];
    for (INT32 i = 0; i < 2 * kSkills; ++i) {
        numbers[i] = control->GetBase()->GetNumber(kFirstSkillNumber + i);
    }
    Setup(pictures, texts, numbers);
}

void CDungeonSkillPanel::Hide() {
    for (CGraphicParts* picture : m_Pictures) {
        if (picture != nullptr) {
            picture->SetVisible(false);
        }
    }
    for (CSimpleText* text : m_Texts) {
        if (text != nullptr) {
            text->SetVisible(false);
        }
    }
    for (CSimpleNumber* number : m_Numbers) {
        if (number != nullptr) {
            number->SetVisible(false);
        }
    }
}

void CDungeonSkillPanel::Show(const CCharData* member) {
    Hide();
    // Without a member, or before setup, the panel simply stays hidden.
    if (member == nullptr || m_Pictures[0] == nullptr) {
        return;
    }
    m_Pictures[0]->SetVisible(true);
    const CSkillData* skills[kSkills] = {member->GetAttackSkill(0), member->GetSpecialSkill(0),
                                         member->GetSupportSkill(0)};
    if (const INT32 icon = AttackIcon(skills[0]); icon != 0 && m_Pictures[icon] != nullptr) {
        m_Pictures[icon]->SetVisible(true);
    }
    for (INT32 i = 0; i < kSkills; ++i) {
        // A missing skill or text also leaves that skill's two numbers hidden.
        if (skills[i] == nullptr || m_Texts[i] == nullptr) {
            continue;
        }
        m_Texts[i]->SetText(skills[i]->GetData().name);
        m_Texts[i]->SetVisible(true);
        const INT32 values[2] = {skills[i]->GetUsesLeft(), skills[i]->GetMaxUses()};
        for (INT32 k = 0; k < 2; ++k) {
            // Numbers lie in pairs, uses left before the maximum: the special skill, i = 1, takes
            // entries 2 and 3, which are the cockpit's numbers 13 and 14.
            if (CSimpleNumber* number = m_Numbers[2 * i + k]; number != nullptr) {
                number->SetValue(values[k]);
                number->SetVisible(true);
            }
        }
    }
}
