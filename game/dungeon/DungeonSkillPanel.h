// The star menu's skill display of one party member: the panel with an attack-kind icon, the
// names of the member's three skills and their remaining and maximum uses.
#pragma once

#include "game/statusunit/StatusUnitParts.h"

class CCharData;
class CDungeonCockpitControl;

class CDungeonSkillPanel {
public:
    static constexpr INT32 kPictures = 5; // the panel, then the four attack-kind icons
    static constexpr INT32 kSkills = 3;   // attack, special, support

    void Setup(CGraphicParts* const* pictures, CSimpleText* const* texts,
               CSimpleNumber* const* numbers);
    // The cockpit's panel parts, its first three texts and its numbers 11 to 16.
    void SetupFromCockpit(CDungeonCockpitControl* control);
    void Hide();
    void Show(const CCharData* member);

private:
    CGraphicParts* m_Pictures[kPictures] = {};
    CSimpleText* m_Texts[kSkills] = {};
    CSimpleNumber* m_Numbers[2 * kSkills] = {};
};
