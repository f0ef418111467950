// The top page, the status page and the item page with a party of five (golden pictures, each
// within 6 levels per channel on all but 400 pixels).
#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/Item/GameMenu_Item.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"
#include "game/gamemenu/status/StatusWork.h"
#include "tests/game/gamemenu/PartyPagesTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

using Top = CTWork_GmTopMenu;

class PartyPagesGoldenTest : public menutest::PartyPagesTest {
protected:
    void TearDown() override {
        // The stock outlives the test and holds pointers into m_Items, so it is emptied before the
        // fixture's vector is destroyed.
        for (DWORD c = 0; c < CItemStock::kCategoryCount; ++c) {
            GetItemStock()->GetCategory(c).RemoveAll();
        }
        PartyPagesTest::TearDown();
    }
    Top* OpenTop() {
        Place({0, 1, 2, 3, 4});
        EXPECT_EQ(Open(Param()), S_OK);
        Top* top = nullptr;
        // The page is looked up again in each frame, because its work does not exist until the
        // page has started.
        RunUntil([&] {
            top = Page<Top>(CTWork_GameMenu::SlotTop);
            return top != nullptr && top->GetState() == Top::StateRunning &&
                   !top->GetItem()->IsLocked();
        });
        return top;
    }
    void Expect(const char* name) {
        // Lets 640 ms pass, so that opening effects have time to end before the back buffer is
        // compared.
        Frames(40);
        vgstest::ExpectGolden(gfxtest::BackBufferRgb(), 800, 600, name, 6, 400,
                              "tests/game/gamemenu", "game_menu");
    }
    std::vector<CItemData> m_Items;
};

TEST_F(PartyPagesGoldenTest, TopPage) {
    ASSERT_NE(OpenTop(), nullptr) << LogText();
    Expect("golden_top_page.png");
}

TEST_F(PartyPagesGoldenTest, StatusPage) {
    Top* top = OpenTop();
    ASSERT_NE(top, nullptr) << LogText();
    // The first decision marks the plate as a swap source; the second on the same plate opens that
    // member's status page.
    Notify(top->GetItem(), Top::IdFirstPlate + 1, GsUIF::NOTIFY_DECIDE);
    Notify(top->GetItem(), Top::IdFirstPlate + 1, GsUIF::NOTIFY_DECIDE);
    ASSERT_TRUE(RunUntil([&] {
        CTWork_Status* status = Page<CTWork_Status>(CTWork_GameMenu::SlotStatus);
        return status != nullptr && status->GetState() == CTWork_Status::StateRunning;
    })) << LogText();
    Expect("golden_status_page.png");
}

TEST_F(PartyPagesGoldenTest, ItemPage) {
    // Sized once, before the stock takes any address: growing the vector later would move the
    // items and leave the stock with stale pointers.
    m_Items.resize(12);
    for (size_t i = 0; i < m_Items.size(); ++i) {
        SItemData record{};
        record.number = INT32(i + 1);
        const std::u16string key = u"item" + std::u16string(1, char16_t(u'a' + i));
        mirabu::WStrCopy(record.identifier, 18, key.c_str());
        mirabu::WStrCopy(record.name, 25, u"薬草");
        // The rows differ by index. For i = 4 the number is 5, value3 is 4, the count is 29 and
        // the seen flag is set; items 0, 3, 6 and 9 stay without the flag. The largest count, 78
        // for i = 11, is below the limit of 99.
        record.value3 = INT32(i % 10);
        record.limit = 99;
        ASSERT_EQ(m_Items[i].SetRecord(&record), S_OK);
        m_Items[i].AddCount(WORD(i * 7 + 1));
        m_Items[i].SetValue(i % 3 == 0 ? 0 : CTWork_GmItem::kSeenFlag);
        GetItemStock()->GetCategory(0).Add(record.identifier, &m_Items[i]);
    }
    Top* top = OpenTop();
    ASSERT_NE(top, nullptr) << LogText();
    // Id 0 is the command that opens the item page. The stock was filled before the menu opened,
    // so the page lists all twelve items.
    Notify(top->GetItem(), 0, GsUIF::NOTIFY_DECIDE);
    ASSERT_TRUE(RunUntil([&] {
        CTWork_GmItem* page = Page<CTWork_GmItem>(CTWork_GameMenu::SlotItem);
        return page != nullptr && page->GetState() == CTWork_GmItem::StateIdle;
    })) << LogText();
    Expect("golden_item_page.png");
}

} // namespace
