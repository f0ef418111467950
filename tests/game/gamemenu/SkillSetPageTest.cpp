// The skill-set page driven as the player does: slots, candidate lists, equipping, paging, the
// scroll bar, leaving, and what its screen draws while comparing.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "platform/d3d/SoftD3D.h"
#include "tests/game/gamemenu/SkillPagesTestSupport.h"

namespace {

using menutest::SkillPagesTest;
using UnitSet = CTWork_UnitSet;
using mirabu::CD3DRecorder;
using mirabu::ED3DCall;
using mirabu::SD3DCall;

// Handed to Frame as input for one frame, like kActionCancel.
constexpr DWORD kLeftKey = 0x20;

// Drives the page in two ways: notifications from its child items, which act at once, and key
// input passed to Frame. After anything that starts a slide, a test has to Settle before the next
// input.
class SkillSetPageTest : public SkillPagesTest {
protected:
    void Decide(UnitSet* page, WORD id) { Notify(page->GetItem(), id, GsUIF::NOTIFY_DECIDE); }
    void Focus(UnitSet* page, WORD id) { Notify(page->GetItem(), id, GsUIF::NOTIFY_FOCUS_BY_KEY); }
    // Opens the list of a kind and runs until the panel has arrived.
    void OpenList(UnitSet* page, DWORD kind) {
        // The slot ids follow each other by kind: 0 attack, 1 special, 2 support.
        Decide(page, WORD(UnitSet::IdFirstSlot + kind));
        ASSERT_TRUE(Settle(page));
        ASSERT_TRUE(page->IsListMode());
        ASSERT_TRUE(page->IsListReady());
    }
    // Leaves the list, the page and the menu.
    void CloseMenu(UnitSet* page) {
        // Each cancel leaves one level only, so list, page and top page need one each, with a wait
        // between them until the next level takes input. Tests that loop over cases need this,
        // because OpenSkillSet opens the menu afresh every time.
        if (page->IsListMode()) {
            Frame(menutest::kActionCancel);
            ASSERT_TRUE(Settle(page));
        }
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntil([&] {
            Top* top = Page<Top>(CTWork_GameMenu::SlotTop);
            return top != nullptr && top->GetState() == Top::StateRunning &&
                   !top->GetItem()->IsLocked();
        }));
        Frame(menutest::kActionCancel);
        ASSERT_TRUE(RunUntilCallerResumes()) << LogText();
    }
    // Quads drawn in one frame by their source rectangle on a 512 picture: {x, y, w, h}.
    std::vector<std::tuple<int, int, int, int>> DrawnSources() {
        // The recorder is a local, so it is detached right after the one frame and before it goes
        // out of scope.
        CD3DRecorder recorder;
        mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
        Frame();
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        std::vector<std::tuple<int, int, int, int>> out;
        for (const SD3DCall* draw : recorder.Find(ED3DCall::Draw)) {
            const auto vertices = draw->Vertices();
            // A quad is six vertices, two triangles. Taking the minimum and maximum of their
            // texture coordinates gives the source rectangle whatever the vertex order or
            // mirroring. The start values are the opposite ends of the 0 to 1 range, so the first
            // vertex replaces them.
            for (size_t q = 0; q + 6 <= vertices.size(); q += 6) {
                float l = 1, t = 1, r = 0, b = 0;
                for (size_t v = q; v < q + 6; ++v) {
                    l = std::min(l, vertices[v].tex[0][0]);
                    t = std::min(t, vertices[v].tex[0][1]);
                    r = std::max(r, vertices[v].tex[0][0]);
                    b = std::max(b, vertices[v].tex[0][1]);
                }
                // Rounds to the nearest texel: 475 / 512 is about 0.9277 and comes back as 475.
                // Width and height are taken between rounded edges. Draws from every texture are
                // included and scaled as if it were 512 wide, so callers match on several numbers
                // at once.
                auto px = [](float f) { return int(f * 512.0f + 0.5f); };
                out.emplace_back(px(l), px(t), px(r) - px(l), px(b) - px(t));
            }
        }
        return out;
    }
};

// Character 1's table has "atk", "zz5", "b2", "y4", "c3", "d1" in that order, so the expected list
// shows that candidates are sorted by identifier. It has no support skills, which gives the empty
// list. One page serves all cases, so each must leave its list before the next one opens.
TEST_F(SkillSetPageTest, ASlotListsTheMembersUsableSkillsOfItsKindInKeyOrder) {
    const struct {
        DWORD kind;
        std::vector<std::u16string> listed;
    } cases[] = {
        {0, {u"atk", u"b2", u"c3", u"d1", u"y4", u"zz5"}},
        {1, {u"sp", u"sq"}},
        {2, {}},
    };
    PlaceAt({{0, 0}, {1, 1}});
    UnitSet* page = OpenSkillSet(0);
    ASSERT_NE(page, nullptr);
    for (const auto& c : cases) {
        OpenList(page, c.kind);
        EXPECT_EQ(page->GetKind(), c.kind);
        EXPECT_EQ(menutest::Identifiers(page), c.listed) << c.kind;
        if (c.listed.empty()) {
            // Rows of an empty list take no click; only cancel leaves it.
            EXPECT_EQ(page->GetRowSkill(0), nullptr);
            Decide(page, UnitSet::IdFirstRow);
            EXPECT_TRUE(page->IsListMode());
        }
        Frame(menutest::kActionCancel);
        EXPECT_EQ(page->GetLastSe(), 4u);
        ASSERT_TRUE(Settle(page));
        EXPECT_FALSE(page->IsListMode());
    }
}

// The detail labels show the skill record's second text: the fixed panel's for the focused slot
// (nothing for an empty slot), the comparison panel's for the focused row.
TEST_F(SkillSetPageTest, TheDetailLabelsDescribeTheFocusedSkills) {
    PlaceAt({{0, 0}, {1, 1}});
    UnitSet* page = OpenSkillSet(0);
    ASSERT_NE(page, nullptr);
    // Checked before any focus is sent: the page opens on the attack slot.
    EXPECT_EQ(std::u16string(page->GetDescription(0)), u"atk");
    const struct {
        DWORD kind;
        std::u16string shown;
    } slots[] = {{1, u"sp"}, {2, u""}, {0, u"atk"}};
    // The attack slot comes last, after the empty support slot, so the label must also fill again
    // after having been blank. Focusing a slot changes the kind without opening its list.
    for (const auto& c : slots) {
        Focus(page, WORD(UnitSet::IdFirstSlot + c.kind));
        EXPECT_EQ(page->GetKind(), c.kind);
        EXPECT_EQ(std::u16string(page->GetDescription(0)), c.shown) << c.kind;
    }
    OpenList(page, 1);
    // Opening the list leaves the fixed panel on the equipped skill; the focused row goes to the
    // second label.
    EXPECT_EQ(std::u16string(page->GetDescription(0)), u"sp");
    Focus(page, WORD(UnitSet::IdFirstRow + 1));
    ASSERT_NE(page->GetRowSkill(1), nullptr);
    EXPECT_EQ(std::u16string(page->GetDescription(1)), u"sq");
}

TEST_F(SkillSetPageTest, TheEquippedRowStaysInTheListAnyOtherIsEquipped) {
    PlaceAt({{0, 0}});
    UnitSet* page = OpenSkillSet(0);
    ASSERT_NE(page, nullptr);
    OpenList(page, 0);
    Decide(page, UnitSet::IdFirstRow); // "atk", equipped
    EXPECT_EQ(page->GetLastSe(), 2u);
    EXPECT_TRUE(page->IsListMode());
    // The sorted list is "atk", "b2", "c3", so the third row is "c3".
    Decide(page, UnitSet::IdFirstRow + 2); // "c3"
    EXPECT_EQ(page->GetLastSe(), 24u);
    EXPECT_FALSE(page->IsListMode());
    // Read before any frame has run: the decision itself closes the list and starts the slide.
    EXPECT_EQ(page->GetState(), UnitSet::StateEquipSlide);
    ASSERT_TRUE(Settle(page));
    EXPECT_FALSE(page->IsComparing());
    EXPECT_EQ(std::u16string(page->GetSlotSkill(0)->GetIdentifier()), u"c3");
    // The character already has the new skill while the page is still open; it does not wait for
    // the page to be left.
    EXPECT_EQ(m_Chars[0].GetAttackSkill(0), page->GetSlotSkill(0));
    EXPECT_NE(m_Chars[0].GetSpecialSkill(0), nullptr); // the other slots stay
}

// The arrow goes from the first member to the second, while the left key wraps round from the
// first to the last of three. Both must close the open list on the way.
TEST_F(SkillSetPageTest, PagingWithTheListOpenClosesIt) {
    const struct {
        bool arrow;
        CCharData* shown;
    } cases[] = {{true, &m_Chars[1]}, {false, &m_Chars[2]}};
    for (const auto& c : cases) {
        PlaceAt({{0, 0}, {1, 1}, {2, 2}});
        UnitSet* page = OpenSkillSet(0);
        ASSERT_NE(page, nullptr);
        OpenList(page, 0);
        if (c.arrow) {
            Decide(page, UnitSet::IdNext);
        } else {
            Frame(kLeftKey);
        }
        EXPECT_FALSE(page->IsListMode());
        EXPECT_EQ(page->GetMember(), c.shown);
        ASSERT_TRUE(Settle(page));
        // Neither of the two members reached has a special skill table, so the slot must no longer
        // show the first member's "sp".
        EXPECT_EQ(page->GetSlotSkill(1), c.shown->GetSpecialSkill(0));
        CloseMenu(page);
    }
}

// Both cases send the same scroll value of 1. Six candidates in five rows leave one step to
// scroll, so the first visible index becomes 1 and the top row shows "b2". Five candidates fit, so
// the index stays 0 and the top row remains "atk".
TEST_F(SkillSetPageTest, TheScrollBarMovesOnlyListsOfMoreThanFiveRows) {
    const struct {
        int position;
        DWORD candidates;
        UINT_PTR value;
        DWORD first;
    } cases[] = {{0, 6, 1, 1}, {1, 5, 1, 0}};
    for (const auto& c : cases) {
        PlaceAt({{0, 0}, {1, 1}});
        UnitSet* page = OpenSkillSet(c.position);
        ASSERT_NE(page, nullptr);
        OpenList(page, 0);
        ASSERT_EQ(page->GetCandidateCount(), c.candidates);
        GsUIF::NotifyParent(page->GetScrollBar(), GsUIF::NOTIFY_POSITION, c.value);
        EXPECT_EQ(page->GetFirstVisible(), c.first) << c.value;
        EXPECT_EQ(std::u16string(page->GetRowSkill(0)->GetIdentifier()),
                  menutest::Identifiers(page)[c.first]);
        CloseMenu(page);
    }
}

// Slots and positions differ for every member here, so mixing up the two while writing back would
// show. The page is opened by position 1, yet the new skill has to end up in slot 2.
TEST_F(SkillSetPageTest, LeavingWritesEveryMemberBackIntoItsOwnSlotAndPlace) {
    // Slot 1 is empty: the member at place 1 stands in slot 2.
    PlaceAt({{0, 4}, {-1, 0}, {2, 1}, {3, 0}});
    UnitSet* page = OpenSkillSet(1);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetMember(), &m_Chars[2]);
    OpenList(page, 0);
    ASSERT_EQ(std::u16string(page->GetRowSkill(1)->GetIdentifier()), u"x2");
    Decide(page, UnitSet::IdFirstRow + 1);
    ASSERT_TRUE(Settle(page));
    // One cancel is enough, because equipping has already closed the list.
    Frame(menutest::kActionCancel);
    ASSERT_TRUE(RunUntil([&] {
        return Page<Top>(CTWork_GameMenu::SlotTop) != nullptr &&
               Page<Top>(CTWork_GameMenu::SlotTop)->GetState() == Top::StateRunning;
    }));
    CFormation* f = m_party.GetFormation(0);
    const struct {
        DWORD slot;
        CCharData* member;
        INT32 position;
    } expected[] = {{0, &m_Chars[0], 4}, {2, &m_Chars[2], 1}, {3, &m_Chars[3], 0}};
    for (const auto& e : expected) {
        ASSERT_NE(f->GetSlot(e.slot), nullptr) << e.slot;
        EXPECT_EQ(f->GetSlot(e.slot)->member, e.member) << e.slot;
        EXPECT_EQ(f->GetSlot(e.slot)->position, e.position) << e.slot;
    }
    // The gap must survive: members are not moved up into the empty slot.
    EXPECT_EQ(f->GetSlot(1), nullptr);
    // Reads the formation's own copy of the choice, not the character's equipped skill, to prove
    // that "x2" was written back.
    EXPECT_EQ(std::u16string(f->GetSlot(2)->skills.GetAttackSkill(0)->GetIdentifier()), u"x2");
}

TEST_F(SkillSetPageTest, TheComparisonShowsMarkersAndDifferencesOnlyForUnequalValues) {
    // Picture pieces: marker H (475, 425), L (475, 475), plus (460, 434), minus (460, 454),
    // support marks 40 x 20 at x 0.
    const struct {
        // The equipping case must stay last. The same character is used throughout and keeps what
        // it equips, so an earlier "c3" would replace "atk" as the skill that "b2" is compared
        // with.
        DWORD kind;
        WORD row;
        bool equip;
        int higher, lower, plus, minus;
    } cases[] = {
        {0, 1, false, 0, 0, 0, 0}, // "b2" equals "atk" in every value
        {1, 1, false, 1, 1, 1, 1}, // "sq" against "sp": more power, fewer uses
        {0, 2, true, 0, 0, 0, 0},  // equipped: no comparison, plain values
    };
    for (const auto& c : cases) {
        PlaceAt({{0, 0}});
        UnitSet* page = OpenSkillSet(0);
        ASSERT_NE(page, nullptr);
        OpenList(page, c.kind);
        Focus(page, WORD(UnitSet::IdFirstRow + c.row));
        if (c.equip) {
            Decide(page, WORD(UnitSet::IdFirstRow + c.row));
        }
        // Focusing a row may leave the page running, but equipping starts a slide; the frame is
        // recorded only once the page has come to rest.
        ASSERT_TRUE(Settle(page));
        EXPECT_EQ(page->IsComparing(), !c.equip);
        int higher = 0, lower = 0, plus = 0, minus = 0, marks = 0;
        // Counts the marker and sign pieces in one drawn frame. For "sq" against "sp", 9 against 7
        // gives one higher marker and a plus, and 4 against 5 gives one lower marker and a minus.
        for (const auto& [x, y, w, h] : DrawnSources()) {
            higher += x == 475 && y == 425 && w == 23 ? 1 : 0;
            lower += x == 475 && y == 475 && w == 23 ? 1 : 0;
            plus += x == 460 && y == 434 && w == 16 ? 1 : 0;
            minus += x == 460 && y == 454 && w == 16 ? 1 : 0;
            marks += x == 0 && w == 40 && h == 20 ? 1 : 0;
        }
        EXPECT_EQ(higher, c.higher) << c.kind << c.row;
        EXPECT_EQ(lower, c.lower) << c.kind << c.row;
        EXPECT_EQ(plus, c.plus) << c.kind << c.row;
        EXPECT_EQ(minus, c.minus) << c.kind << c.row;
        // No case opens the support list, so support marks must not appear in any of them.
        EXPECT_EQ(marks, 0);
        CloseMenu(page);
    }
}

} // namespace
