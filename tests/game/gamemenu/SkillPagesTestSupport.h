// The party of the party-page tests with more skills: character 1 has six attack skills (one
// equal in every value to the equipped one) and two special skills, character 2 five attack and
// two support skills, character 3 two attack skills. Pages are reached through the top page.
#pragma once

#include <string>
#include <vector>

#include "game/gamemenu/Formation/GameMenu_Formation_Work.h"
#include "game/gamemenu/FormationList/GameMenu_FormationList.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"
#include "game/gamemenu/unitset/GameMenu_UnitSetWork.h"
#include "tests/game/gamemenu/PartyPagesTestSupport.h"

namespace menutest {

// The openers build on each other: OpenTop opens the menu, OpenSkillSet and OpenList go on from
// the top page, and OpenEdit goes on from the list. Each waits until its page takes input and
// returns null, with a failed expectation, if it does not get there. A test must therefore check
// the pointer before using it.
class SkillPagesTest : public PartyPagesTest {
protected:
    using Top = CTWork_GmTopMenu;

    std::string MoreSkillRows(int id, int kind) override {
        // Indexed by id - 1, then by kind. The attack rows follow the "atk" row that the base
        // class writes; an empty string for kind 1 or 2 means that no such table is written.
        // Character 1's attack rows are deliberately out of identifier order, so a sorted list
        // differs from table order. Its "b2" row repeats the values of "atk", and "sq" has 9 and 4
        // where "sp" has 7 and 5.
        static const char* const kRows[3][3] = {{"薙ぐ\tzz5\t1\t30\t0\t0\t0\t\t0\t8\t5\n"
                                                 "払う\tb2\t1\t10\t0\t0\t0\t\t0\t1\t3\n"
                                                 "打つ\ty4\t1\t20\t0\t0\t0\t\t0\t2\t2\n"
                                                 "射る\tc3\t1\t15\t0\t0\t0\t\t0\t4\t4\n"
                                                 "刺す\td1\t1\t5\t0\t0\t0\t\t0\t0\t1\n",
                                                 "守り\tsp\t3\t7\t0\t0\t0\t\t2\t5\n"
                                                 "構え\tsq\t3\t9\t0\t0\t0\t\t0\t4\n",
                                                 ""},
                                                {"一\te1\t1\t11\t0\t0\t0\t\t0\t0\t3\n"
                                                 "二\te2\t1\t12\t0\t0\t0\t\t0\t0\t3\n"
                                                 "三\te3\t1\t13\t0\t0\t0\t\t0\t0\t3\n"
                                                 "四\te4\t1\t14\t0\t0\t0\t\t0\t0\t3\n",
                                                 "",
                                                 "かばう\tcv\t4\t0\t2\t3\t1\t\t0\t2\n"
                                                 "癒す\tcw\t4\t0\t1\t3\t5\t\t0\t3\n"},
                                                {"蹴る\tx2\t1\t12\t0\t0\t0\t\t0\t0\t2\n", "", ""}};
        // Ids 4 and 5 have no entry in the array, so the check also keeps the index in range;
        // those characters are left with "atk" alone.
        return id <= 3 ? kRows[id - 1][kind] : std::string();
    }

    // The base class must run first: it calls MoreSkillRows while writing the tables and loads the
    // characters from them. Only then can the added skills be found by identifier.
    void SetUp() override {
        PartyPagesTest::SetUp();
        // The outer index is the character index, one less than the id. "atk" is missing here
        // because the base class has already made it usable, which brings character 1 to six
        // attack skills and character 2 to five.
        const std::vector<std::vector<const char16_t*>> usable = {
            {u"zz5", u"b2", u"y4", u"c3", u"d1", u"sp", u"sq"},
            {u"e1", u"e2", u"e3", u"e4", u"cv", u"cw"},
            {u"x2"}};
        for (size_t c = 0; c < usable.size(); ++c) {
            for (const char16_t* identifier : usable[c]) {
                CSkillData* skill = nullptr;
                ASSERT_EQ(S_OK, m_Chars[c].MakeSkillUsable(identifier, &skill)) << c;
                // Only "sp" is equipped besides "atk". "sq" stays usable but unequipped, which
                // gives the special list a row to compare with the equipped one.
                if (std::u16string(identifier) == u"sp") {
                    ASSERT_EQ(S_OK, m_Chars[c].SetSpecialSkill(skill, 0));
                }
            }
        }
    }

    // {character index or -1, position} by slot.
    void PlaceAt(const std::vector<std::pair<int, int>>& slots, DWORD formation = 0) {
        CFormation* f = m_party.GetFormation(formation);
        // Tests call this again for each case, so members of the previous placement have to go
        // first.
        f->Clear();
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            // An entry of -1 leaves its slot empty without moving the later ones up: {{0, 4}, {-1,
            // 0}, {2, 1}} puts character index 2 into slot 2 at position 1.
            if (slots[slot].first >= 0) {
                ASSERT_EQ(S_OK, f->SetMember(DWORD(slots[slot].second), DWORD(slot),
                                             &m_Chars[slots[slot].first]));
            }
        }
        ASSERT_EQ(S_OK, m_party.SelectFormation(formation));
    }

    // The page does not exist right after the menu opens, so its pointer is fetched anew before
    // each frame. Running alone is not enough: the page's item must also be unlocked before
    // notifications are sent to it. EXPECT is used because the ASSERT macros cannot leave a
    // function that returns a value.
    Top* OpenTop() {
        EXPECT_EQ(Open(Param()), S_OK);
        Top* top = nullptr;
        const bool ready = RunUntil([&] {
            top = Page<Top>(CTWork_GameMenu::SlotTop);
            return top != nullptr && top->GetState() == Top::StateRunning &&
                   !top->GetItem()->IsLocked();
        });
        EXPECT_TRUE(ready) << LogText();
        return ready ? top : nullptr;
    }

    // The skill-set page of the member at the position, opened from the top page's grid.
    CTWork_UnitSet* OpenSkillSet(int position) {
        Top* top = OpenTop();
        if (top == nullptr) {
            return nullptr;
        }
        // The first decision only picks the place, as it would for a swap; the second on the same
        // place opens the member's skill-set page.
        Notify(top->GetItem(), WORD(Top::IdFirstPlacement + position), GsUIF::NOTIFY_DECIDE);
        Notify(top->GetItem(), WORD(Top::IdFirstPlacement + position), GsUIF::NOTIFY_DECIDE);
        CTWork_UnitSet* page = nullptr;
        const bool ready = RunUntil([&] {
            page = Page<CTWork_UnitSet>(CTWork_GameMenu::SlotSkillSet);
            return page != nullptr && page->GetState() == CTWork_UnitSet::StateRunning;
        });
        EXPECT_TRUE(ready) << LogText();
        return ready ? page : nullptr;
    }

    // Runs until the skill-set page takes input again after a slide.
    bool Settle(CTWork_UnitSet* page) {
        // Returns true at once, without running a frame, if the page is already running. Otherwise
        // it gives up after RunUntil's default of 120 frames and returns false.
        return RunUntil([&] { return page->GetState() == CTWork_UnitSet::StateRunning; });
    }

    // Opens the list through child 3 of the top page. Unlike the other pages, the list is ready in
    // its idle state, not in a running one.
    CTWork_GmFormationList* OpenList() {
        Top* top = OpenTop();
        if (top == nullptr) {
            return nullptr;
        }
        Notify(top->GetItem(), 3, GsUIF::NOTIFY_DECIDE);
        CTWork_GmFormationList* list = nullptr;
        const bool ready = RunUntil([&] {
            list = Page<CTWork_GmFormationList>(CTWork_GameMenu::SlotFormationList);
            return list != nullptr && list->GetState() == CTWork_GmFormationList::StateIdle;
        });
        EXPECT_TRUE(ready) << LogText();
        return ready ? list : nullptr;
    }

    // The edit page of formation i, opened from the list.
    CTWork_GmFormation* OpenEdit(DWORD formation) {
        CTWork_GmFormationList* list = OpenList();
        if (list == nullptr) {
            return nullptr;
        }
        // The row is given the focus before it is decided, in the order a mouse produces.
        Notify(list->GetItem(), WORD(formation), GsUIF::NOTIFY_FOCUS_BY_MOUSE);
        Notify(list->GetItem(), WORD(formation), GsUIF::NOTIFY_DECIDE);
        CTWork_GmFormation* edit = nullptr;
        const bool ready = RunUntil([&] {
            // The edit page has no slot of its own in the menu here; it is reached through the
            // list's task. The order of the conditions matters: the task must exist and yield its
            // work before the page's state can be read. The list must have reached its editing
            // state too.
            return list->GetEditTask() != nullptr &&
                   SUCCEEDED(GetTaskWork(list->GetEditTask(), &edit)) &&
                   edit->GetState() == CTWork_GmFormation::StateRunning &&
                   list->GetState() == CTWork_GmFormationList::StateEditing;
        });
        EXPECT_TRUE(ready) << LogText();
        return ready ? edit : nullptr;
    }
};

// Walks all candidates, not just the visible rows, so the result is the full list in its displayed
// order even when it is scrolled.
inline std::vector<std::u16string> Identifiers(const CTWork_UnitSet* page) {
    std::vector<std::u16string> out;
    for (DWORD i = 0; i < page->GetCandidateCount(); ++i) {
        out.emplace_back(page->GetCandidate(i)->GetIdentifier());
    }
    return out;
}

} // namespace menutest
