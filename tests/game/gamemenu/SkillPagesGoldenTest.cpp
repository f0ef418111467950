// The skill-set page comparing a candidate, the formation edit page (also with an empty card
// focused), the top page with a place picked and the formation list (golden pictures, each within
// 6 levels per channel on all but 400 pixels).
#include "tests/game/gamemenu/SkillPagesTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

class SkillPagesGoldenTest : public menutest::SkillPagesTest {
protected:
    void SetUp() override {
        SkillPagesTest::SetUp();
        PlaceAt({{0, 0}, {1, 4}, {-1, 0}, {2, 2}});
    }
    void Expect(const char* name, int frames = 40) {
        Frames(frames);
        vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, name, 6, 400,
                              "tests/game/gamemenu", "game_menu");
    }
};

TEST_F(SkillPagesGoldenTest, SkillSetPageComparing) {
    CTWork_UnitSet* page = OpenSkillSet(0);
    ASSERT_NE(page, nullptr);
    Notify(page->GetItem(), CTWork_UnitSet::IdFirstSlot, GsUIF::NOTIFY_DECIDE);
    ASSERT_TRUE(Settle(page));
    Notify(page->GetItem(), CTWork_UnitSet::IdFirstRow + 2, GsUIF::NOTIFY_FOCUS_BY_KEY);
    ASSERT_TRUE(Settle(page));
    Expect("golden_skill_set_page.png");
}

TEST_F(SkillPagesGoldenTest, FormationEditPage) {
    CTWork_GmFormation* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    Notify(edit->GetItem(), 1, GsUIF::NOTIFY_DECIDE);
    Expect("golden_formation_edit_page.png");
}

// The fourth card holds no member: focused, it lights its plate like any other card.
TEST_F(SkillPagesGoldenTest, FormationEditPageEmptyCardFocused) {
    CTWork_GmFormation* edit = OpenEdit(0);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->GetCardSlot(3), -1);
    Notify(edit->GetItem(), 3, GsUIF::NOTIFY_FOCUS_BY_KEY);
    Expect("golden_formation_edit_empty_card.png");
}

// The top page with an empty place of the grid picked as a swap source: its slot glows in the
// panel's picture.
TEST_F(SkillPagesGoldenTest, TopPageEmptyPlacePicked) {
    Top* top = OpenTop();
    ASSERT_NE(top, nullptr);
    Notify(top->GetItem(), WORD(Top::IdFirstPlacement + 3), GsUIF::NOTIFY_DECIDE);
    Expect("golden_top_page_place_picked.png", 12); // the glow near its brightest
}

TEST_F(SkillPagesGoldenTest, FormationList) {
    CTWork_GmFormationList* list = OpenList();
    ASSERT_NE(list, nullptr);
    Notify(list->GetItem(), 0, GsUIF::NOTIFY_FOCUS_BY_MOUSE);
    Expect("golden_formation_list.png");
}

} // namespace
