/*
 * Checks the item stock: its item set after the global tables are loaded, adding and removing with
 * caps, totals, and saving to and loading from a file. Each test starts from three item
 * definitions, which SetUp writes before the global load so that the stock is built from them. The
 * stock keeps two categories with a separate count for each item, and beside them a record of what
 * was acquired, which the caps do not touch.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/datachar/DataChar.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// The fifth column is the limit; the potion's 20 differs from the others' 99, so the tests can
// tell which cap was applied.
const char* const kItems = "ItemData\n"
                           "1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                           "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n"
                           "3\t鉱石\tore\t0\t99\t0\t0\t0\t石\n";

class ItemStockTest : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        WriteTable("ItemData001.bin", kItems);
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        // Fetched only after the load and borrowed: TearDown releases the global tables, and the
        // test does not delete the stock.
        m_Stock = GetItemStock();
        m_Path = PathOf("stock.bin");
    }
    void TearDown() override {
        ReleaseGlobalTables();
        CTableTest::TearDown();
    }
    CItemData* Item(int category, const WCHAR* identifier) {
        return m_Stock->FindInCategory(category, identifier);
    }
    // The ASSERTs leave only this helper, not the test that called it.
    void Write() {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, m_Stock->Save(file.GetHandle()));
    }
    HRESULT Read() {
        CRWFile file;
        // An ASSERT cannot be used here, since it returns without a value and this method has a
        // result.
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        return m_Stock->Load(file.GetHandle());
    }

    CItemStock* m_Stock = nullptr;
    std::u16string m_Path;
};

TEST_F(ItemStockTest, DefinitionsAndItemSetAfterStart) {
    CItemDefineList* defines = GetItemDefineList();
    EXPECT_EQ(3u, defines->GetMap(0).GetCount());
    EXPECT_EQ(0u, defines->GetMap(1).GetCount());
    ASSERT_NE(nullptr, defines->FindItem(u"potion"));
    EXPECT_EQ(20, defines->FindItem(u"potion")->limit);
    EXPECT_EQ(nullptr, defines->FindItem(u"nothing"));
    EXPECT_EQ(nullptr, defines->FindItem(nullptr));

    // The new-game item set: each item in its own category, so adding works at once.
    for (int c = 0; c < 2; ++c) {
        EXPECT_EQ(3u, m_Stock->GetCategory(c).GetCount());
        ASSERT_NE(nullptr, Item(c, u"herb"));
        EXPECT_EQ(c, Item(c, u"herb")->GetCategory());
        EXPECT_EQ(0, Item(c, u"herb")->GetCount());
    }
    CItemData* out = nullptr;
    // Works without creating the item first, and the out-pointer names the very object that the
    // category holds.
    EXPECT_EQ(S_OK, m_Stock->AddItem(u"herb", 2, &out, 1));
    EXPECT_EQ(Item(1, u"herb"), out);
    EXPECT_EQ(2, out->GetCount());
}

TEST_F(ItemStockTest, CountsCapsAndTotals) {
    CItemData* herb = Item(0, u"herb");
    ASSERT_EQ(S_OK, m_Stock->AddItem(u"herb", 98, nullptr, 0));
    // 98 + 5 would be 103; the count stops at 99.
    ASSERT_EQ(S_OK, m_Stock->AddItem(u"herb", 5, nullptr, 0));
    EXPECT_EQ(99, herb->GetCount());
    ASSERT_EQ(S_OK, m_Stock->AddItem(u"potion", 30, nullptr, 1));
    EXPECT_EQ(20, Item(1, u"potion")->GetCount());
    // Category 0 has no limit of its record: 99.
    ASSERT_EQ(S_OK, m_Stock->AddItem(u"potion", 30, nullptr, 0));
    EXPECT_EQ(30, Item(0, u"potion")->GetCount());
    // Acquisitions add up what was asked for, 98 + 5, although the stock itself holds only 99.
    EXPECT_EQ(103u, m_Stock->GetAcquiredCount(u"herb"));

    // Removing 0 means removing all of them: 99 becomes 0.
    herb->RemoveCount(0);
    EXPECT_EQ(0, herb->GetCount());
    // Taking 50 from 20 ends at 0, not below.
    Item(1, u"potion")->RemoveCount(50);
    EXPECT_EQ(0, Item(1, u"potion")->GetCount());
    Item(0, u"potion")->RemoveCount(4);
    EXPECT_EQ(26, Item(0, u"potion")->GetCount());

    m_Stock->Reset();
    m_Stock->AddItem(u"herb", 2, nullptr, 0);
    m_Stock->AddItem(u"ore", 3, nullptr, 0);
    m_Stock->AddItem(u"ore", 4, nullptr, 1);
    // -1 sums both categories: 2 + 3 from category 0 and 4 from category 1.
    EXPECT_EQ(9u, m_Stock->GetTotalCount(-1));
    EXPECT_EQ(5u, m_Stock->GetTotalCount(0));
    EXPECT_EQ(4u, m_Stock->GetTotalCount(1));
    EXPECT_EQ(0u, m_Stock->GetTotalCount(2));
    // "ore" is in both categories; a search without a category, or with an unknown one such as 7,
    // answers with the one in category 1.
    EXPECT_EQ(Item(1, u"ore"), m_Stock->FindItem(u"ore"));
    EXPECT_EQ(Item(1, u"ore"), m_Stock->FindInCategory(7, u"ore"));
    EXPECT_EQ(nullptr, m_Stock->FindItem(nullptr));

    // Nothing added: success, no acquisition entry.
    m_Stock->Reset();
    EXPECT_EQ(0u, m_Stock->GetAcquiredKinds());
    EXPECT_EQ(S_OK, m_Stock->AddItem(u"potion", 0, nullptr, 1));
    EXPECT_EQ(0u, m_Stock->GetAcquiredKinds());
    EXPECT_EQ(0u, m_Stock->GetTotalCount(-1));

    testsupport::CCapturedLog log;
    CItemData* out = herb;
    EXPECT_EQ(E_FAIL, m_Stock->AddItem(u"sword", 1, &out, 1));
    EXPECT_EQ(herb, out); // failed before the out-pointer was touched
    EXPECT_EQ(E_FAIL, m_Stock->AddItem(nullptr, 1, nullptr, 1));
    EXPECT_EQ(E_INVALIDARG, AddItemByName(nullptr, 1, nullptr));
    // Adding by name alone goes to category 1.
    ASSERT_EQ(S_OK, AddItemByName(u"ore", 2, &out));
    EXPECT_EQ(Item(1, u"ore"), out);

    CItemData fresh;
    EXPECT_EQ(E_INVALIDARG, fresh.SetRecord(nullptr));
    // An item without a record belongs to no category, which is shown as -1.
    EXPECT_EQ(-1, fresh.GetCategory());
}

TEST_F(ItemStockTest, SaveAndLoad) {
    m_Stock->AddItem(u"herb", 7, nullptr, 0);
    m_Stock->AddItem(u"potion", 3, nullptr, 1);
    m_Stock->AddItem(u"ore", 11, nullptr, 1);
    Write();

    // Emptied first, so the counts checked below can only come from the file.
    m_Stock->Reset();
    ASSERT_EQ(S_OK, Read());
    EXPECT_EQ(-1, m_Stock->GetSavedValue());
    EXPECT_EQ(7, Item(0, u"herb")->GetCount());
    EXPECT_EQ(0, Item(1, u"herb")->GetCount());
    EXPECT_EQ(3, Item(1, u"potion")->GetCount());
    EXPECT_EQ(11, Item(1, u"ore")->GetCount());
    EXPECT_EQ(1, Item(1, u"ore")->GetCategory());
    EXPECT_EQ(3u, m_Stock->GetAcquiredKinds());
    EXPECT_EQ(11u, m_Stock->GetAcquiredCount(u"ore"));

    // "ore" is no longer defined: its records are skipped, the rest still read.
    WriteTable("ItemData001.bin", "ItemData\n"
                                  "1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                  "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n");
    // Only the definitions are replaced; the stock follows with the next Read, which takes the
    // same file as before.
    ASSERT_EQ(S_OK, GetItemDefineList()->Load(kDataCharArchive, kItemDataMember));
    ASSERT_EQ(S_OK, Read());
    EXPECT_EQ(nullptr, m_Stock->FindItem(u"ore"));
    EXPECT_EQ(7, Item(0, u"herb")->GetCount());
    EXPECT_EQ(3, Item(1, u"potion")->GetCount());

    // A changed byte fails the load; an invalid handle is refused.
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_Path, &bytes));
    // Flips one bit and keeps the size, so the load has to notice the content and not a missing
    // byte.
    bytes[bytes.size() - 1] ^= 1;
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, bytes));
    testsupport::CCapturedLog log;
    EXPECT_TRUE(FAILED(Read()));
    EXPECT_EQ(E_INVALIDARG, m_Stock->Load(INVALID_HANDLE_VALUE));
    EXPECT_EQ(E_INVALIDARG, m_Stock->Save(INVALID_HANDLE_VALUE));
}

TEST(ItemStockFreeTest, ClearIntMap) {
    CIntMap map;
    // The map holds the address of a local variable, twice. Clearing must therefore drop the
    // entries without freeing what they point to.
    int value = 0;
    map.Add(1, &value);
    map.Add(2, &value);
    ClearIntMap(&map);
    EXPECT_EQ(0u, map.GetCount());
    // A null map is accepted and nothing happens.
    ClearIntMap(nullptr);
}

} // namespace
