// The formation list and the formation edit page driven as the player does: hovering, order and
// place swaps, the status and skill-set pages as children, and what leaving keeps.
#include <gtest/gtest.h>

#include "game/gamemenu/status/StatusWork.h"
#include "tests/game/gamemenu/SkillPagesTestSupport.h"

namespace {

using menutest::SkillPagesTest;
using Edit = CTWork_GmFormation;
using List = CTWork_GmFormationList;

// Helpers to act on the edit page and read it back. Input goes to a page's item as notifications,
// while cancel is sent as a frame's action, so tests must wait for a page to be ready before the
// next one.
class FormationPagesTest : public SkillPagesTest {
protected:
    void Decide(GsUIF::CItem* item, WORD id) { Notify(item, id, GsUIF::NOTIFY_DECIDE); }
    // Cards and places share one id range on the page: cards use their plain index, places start
    // at IdFirstPosition.
    static WORD Position(int p) { return WORD(Edit::IdFirstPosition + p); }
    // Leaves the edit page, the list and the menu.
    void CloseFromEdit() {
        List* list = Page<List>(CTWork_GameMenu::SlotFormationList);
        ASSERT_NE(list, nullptr);
        Frame(menutest::kActionCancel);
        // Each cancel is sent once the page below is ready to take it.
        ASSERT_TRUE(RunUntil([&] { return list->GetState() == List::StateIdle; })) << LogText();
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntil([&] {
            // The top page is looked up on every try, because it may not exist yet while the list
            // is closing.
            Top* top = Page<Top>(CTWork_GameMenu::SlotTop);
            return top != nullptr && top->GetState() == Top::StateRunning &&
                   !top->GetItem()->IsLocked();
        })) << LogText();
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
    }
    // {member index or -1, position} of the edit page's working copy by slot.
    std::vector<std::pair<int, int>> Slots(Edit* edit) {
        std::vector<std::pair<int, int>> out;
        for (DWORD slot = 0; slot < 5; ++slot) {
            const CFormation::SSlot* s = edit->GetWorkingCopy()->GetSlot(slot);
            int member = -1;
            // Members are recognised by address. A slot without a member, or with one from outside
            // m_Chars, stays at -1, and a null slot skips the loop.
            for (int i = 0; s != nullptr && i < 5; ++i) {
                member = s->member == &m_Chars[i] ? i : member;
            }
            out.emplace_back(member, s != nullptr ? s->position : -1);
        }
        return out;
    }
};

TEST_F(FormationPagesTest, AnEmptyOrderCardDoesNothing) {
    // Each pair is {member index, place}, and its position in the list is the slot. Two members
    // leave card 3 empty, which must neither be chosen nor open a page.
    PlaceAt({{0, 0}, {1, 1}});
    Edit* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    Notify(edit->GetItem(), 3, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
    EXPECT_EQ(edit->GetFooterText(), u"この行動順番にキャラクターはいません。");
    Decide(edit->GetItem(), 3);
    EXPECT_EQ(edit->GetCardSource(), -1);
    EXPECT_EQ(edit->GetState(), Edit::StateRunning);
}

// The order cards draw from the menu's common picture, filled or empty, like the top page's
// plates; the page's picture holds the formation panel.
TEST_F(FormationPagesTest, TheCardsDrawFromTheCommonPicture) {
    // Two cards are filled and three are empty, so the loop below covers both kinds.
    PlaceAt({{0, 0}, {1, 4}});
    Edit* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    CVTexture* common = Menu()->GetResources()->GetCommonTexture(0);
    ASSERT_NE(common, nullptr);
    for (DWORD i = 0; i < 5; ++i) {
        EXPECT_EQ(edit->GetCard(i).GetTexture(), common) << i;
    }
}

// Clicks are card or place ids. In the first case slots {0,0} and {1,1} become {1,1} and {0,0}:
// the members change slots and take their places along. In the second they become {0,1} and {1,0}:
// the slots stay and the places change. In the last case cards 0 and 1 stand for slots 0 and 2, so
// those two are exchanged and the empty slot 1 remains between them.
TEST_F(FormationPagesTest, SwapsOfCardsKeepPlacesAndSwapsOfPlacesKeepTheOrder) {
    const struct {
        std::vector<std::pair<int, int>> formation;
        std::vector<WORD> clicks;
        std::vector<std::pair<int, int>> after;
    } cases[] = {
        // Two cards: the order changes, each member keeps its place.
        {{{0, 0}, {1, 1}}, {0, 1}, {{1, 1}, {0, 0}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // Two places: the places change, the order stays.
        {{{0, 0}, {1, 1}},
         {Position(0), Position(1)},
         {{0, 1}, {1, 0}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // A member moves to an empty place.
        {{{0, 0}, {1, 1}},
         {Position(0), Position(5)},
         {{0, 5}, {1, 1}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // The same empty place twice only clears the choice.
        {{{0, 0}, {1, 1}},
         {Position(4), Position(4)},
         {{0, 0}, {1, 1}, {-1, -1}, {-1, -1}, {-1, -1}}},
        // With a gap the second card stands for slot 2.
        {{{0, 0}, {-1, 0}, {2, 2}}, {0, 1}, {{2, 2}, {-1, -1}, {0, 0}, {-1, -1}, {-1, -1}}},
    };
    for (const auto& c : cases) {
        PlaceAt(c.formation);
        Edit* edit = OpenEdit(0);
        ASSERT_NE(edit, nullptr);
        for (WORD id : c.clicks) {
            Decide(edit->GetItem(), id);
        }
        EXPECT_EQ(Slots(edit), c.after);
        // Both sources back at -1 show that the second click ended the choice, so the next click
        // would begin a new one.
        EXPECT_EQ(edit->GetCardSource(), -1);
        EXPECT_EQ(edit->GetPositionSource(), -1);
        EXPECT_EQ(edit->GetState(), Edit::StateRunning);
        // Each case leaves the whole menu, so the next PlaceAt is done with no page open and a new
        // edit page starts from that formation.
        CloseFromEdit();
    }
}

TEST_F(FormationPagesTest, CancelClearsAChoiceThenLeavesWithTheChanges) {
    PlaceAt({{0, 0}, {1, 1}});
    Edit* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    Decide(edit->GetItem(), Position(2));
    // With a choice pending, cancel only clears it and the page stays open. The second cancel
    // below finds no choice and leaves.
    Frame(menutest::kActionCancel);
    EXPECT_EQ(edit->GetPositionSource(), -1);
    EXPECT_EQ(edit->GetState(), Edit::StateRunning);
    Decide(edit->GetItem(), 0);
    Decide(edit->GetItem(), 1);
    Frame(menutest::kActionCancel);
    List* list = Page<List>(CTWork_GameMenu::SlotFormationList);
    ASSERT_TRUE(RunUntil([&] { return list->GetState() == List::StateIdle; })) << LogText();
    // Read from the party, not from the working copy, to show that leaving with cancel keeps the
    // swap.
    CFormation* f = m_party.GetFormation(0);
    EXPECT_EQ(f->GetSlot(0)->member, &m_Chars[1]);
    EXPECT_EQ(f->GetSlot(1)->member, &m_Chars[0]);
    EXPECT_EQ(f->GetSlot(1)->position, 0);
}

TEST_F(FormationPagesTest, ACardChosenTwiceShowsTheStatusOfTheMemberOfItsSlot) {
    // The gap in slot 1 makes card 1 stand for slot 2. A page that used the card index as the slot
    // would find no member.
    PlaceAt({{0, 0}, {-1, 0}, {2, 2}});
    Edit* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    // The first decision chooses the card, and the second on the same card opens the status page.
    Decide(edit->GetItem(), 1);
    Decide(edit->GetItem(), 1);
    CTWork_Status* status = nullptr;
    // The task can exist before its page accepts input, so both the child and the edit page must
    // report their states. The order of the tests matters: status is used only after GetTaskWork
    // has filled it.
    ASSERT_TRUE(RunUntil([&] {
        return edit->GetStatusTask() != nullptr &&
               SUCCEEDED(GetTaskWork(edit->GetStatusTask(), &status)) &&
               status->GetState() == CTWork_Status::StateRunning &&
               edit->GetState() == Edit::StateStatusIdle;
    })) << LogText();
    EXPECT_EQ(status->GetMember(), &m_Chars[2]);
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntil([&] { return edit->GetState() == Edit::StateRunning; })) << LogText();
}

TEST_F(FormationPagesTest, TheSkillSetChildsChoicesReachTheCards) {
    // Member 0 is in slot 0 but stands on place 3, so mixing up slot and place would show in the
    // checks at the end.
    PlaceAt({{0, 3}, {1, 1}});
    Edit* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    Decide(edit->GetItem(), Position(3));
    EXPECT_EQ(edit->GetFooterText(), u"クリックするとスキルセットを行います。");
    Decide(edit->GetItem(), Position(3));
    CTWork_UnitSet* page = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        return edit->GetSkillSetTask() != nullptr &&
               SUCCEEDED(GetTaskWork(edit->GetSkillSetTask(), &page)) &&
               page->GetState() == CTWork_UnitSet::StateRunning &&
               edit->GetState() == Edit::StateSkillSetIdle;
    })) << LogText();
    EXPECT_EQ(page->GetMember(), &m_Chars[0]);
    // A skill slot is chosen first, then the row that goes into it; the page has to settle after
    // each step.
    Notify(page->GetItem(), CTWork_UnitSet::IdFirstSlot, GsUIF::NOTIFY_DECIDE);
    ASSERT_TRUE(Settle(page));
    Notify(page->GetItem(), CTWork_UnitSet::IdFirstRow + 2, GsUIF::NOTIFY_DECIDE); // "c3"
    ASSERT_TRUE(Settle(page));
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntil([&] { return edit->GetState() == Edit::StateRunning; })) << LogText();
    // The child's choice must be in the edit page's working copy as soon as that page runs again,
    // before anything is left or stored.
    const CSkillData* attack = edit->GetWorkingCopy()->GetSlot(0)->skills.GetAttackSkill(0);
    ASSERT_NE(attack, nullptr);
    EXPECT_EQ(std::u16string(attack->GetIdentifier()), u"c3");
    EXPECT_EQ(edit->GetCard(0).GetCharacter(), &m_Chars[0]);
    EXPECT_EQ(edit->GetWorkingCopy()->GetSlot(0)->position, 3);
}

TEST_F(FormationPagesTest, HoveringAFormationListsUpToFiveMembers) {
    PlaceAt({{0, 0}, {1, 1}}, 0);
    // Six occupied slots (a member twice is enough for the list).
    CFormation* full = m_party.GetFormation(2);
    for (DWORD slot = 0; slot < 6; ++slot) {
        // Slot 5 takes member 5 % 5 = 0 a second time, which gives six filled slots from five
        // characters.
        ASSERT_EQ(S_OK, full->SetMember(slot, slot, &m_Chars[slot % 5]));
    }
    ASSERT_EQ(S_OK, m_party.SelectFormation(0));
    List* list = OpenList();
    ASSERT_NE(list, nullptr);
    // The expected rows are two for formation 0, none for the unfilled formation 1, and five for
    // formation 2, whose sixth slot is cut off.
    const struct {
        WORD formation;
        DWORD rows;
    } cases[] = {{0, 2}, {1, 0}, {2, 5}};
    for (const auto& c : cases) {
        Notify(list->GetItem(), c.formation, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
        EXPECT_EQ(list->GetHovered(), INT32(c.formation));
        EXPECT_EQ(list->GetDetailCount(), c.rows) << c.formation;
        EXPECT_EQ(list->GetPanelMemberCount(c.formation), std::min<DWORD>(c.rows, 5));
        Notify(list->GetItem(), c.formation, GsUIF::NOTIFY_FOCUS_LOST);
        EXPECT_EQ(list->GetHovered(), -1);
        EXPECT_EQ(list->GetDetailCount(), 0u);
    }
    // The loop ended with the focus lost and the rows emptied, so the formation is hovered again
    // before its labels are read.
    Notify(list->GetItem(), 0, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
    EXPECT_EQ(std::u16string(list->GetSkillLabel(0, 0).GetText()), u"斬る");
    EXPECT_EQ(std::u16string(list->GetSkillLabel(0, 1).GetText()), u"守り");
}

TEST_F(FormationPagesTest, LeavingTheListRestoresTheFormationCurrentAtOpening) {
    PlaceAt({{1, 0}, {2, 1}}, 3);
    PlaceAt({{0, 0}, {1, 1}}, 0);
    List* list = OpenList();
    ASSERT_NE(list, nullptr);
    // Hovering comes before the decision, as it would with a mouse.
    Notify(list->GetItem(), 3, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
    Decide(list->GetItem(), 3);
    ASSERT_TRUE(RunUntil([&] { return list->GetState() == List::StateEditing; })) << LogText();
    // Editing makes the chosen formation the current one, so the list has to remember the one that
    // was current before.
    EXPECT_EQ(m_party.GetCurrentFormationIndex(), 3u);
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntil([&] { return list->GetState() == List::StateIdle; })) << LogText();
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntil([&] {
        Top* top = Page<Top>(CTWork_GameMenu::SlotTop);
        return top != nullptr && top->GetState() == Top::StateRunning;
    })) << LogText();
    EXPECT_EQ(m_party.GetCurrentFormationIndex(), 0u);
    // Formation 3 has m_Chars[1] in its first slot, so this shows that the members followed the
    // index back to formation 0.
    EXPECT_EQ(m_party.GetMember(0), &m_Chars[0]);
}

} // namespace
