/*
 * Writes the live private data to a slot file, empties the game's global state and reads the slot
 * back, to check that characters, items, party and weapon making return together. All of this
 * state is global, so it has to be cleared between writing and reading, or old values would pass
 * for restored ones. The tables stay loaded throughout, and the live data must exist before a slot
 * is written.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/File.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using chartest::CCharTest;

// The slot save's data layer (characters and items, the party, weapon making) written and read
// back through the live private data, into a fresh game state.
class SaveCharactersTest : public CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        // Written before the missing tables are filled in, which then leaves this one alone; an
        // empty item table would know neither herb nor potion.
        WriteTable("ItemData001.bin", "ItemData\n"
                                      "1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                      "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n");
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        m_Path = PathOf("slot.bin");
        // The device is created before the live data and released after it.
        m_device.Create();
        g_LocalVariableNames.Clear();
        ASSERT_EQ(S_OK, g_LocalVariableNames.Add(u"lFirst", 0));
        ASSERT_EQ(S_OK, g_LiveSaveData.Create());
    }
    void TearDown() override {
        g_LiveSaveData.Release();
        g_LocalVariableNames.Clear();
        m_device.Release();
        g_StdPartyInfo.Reset();
        GetWeaponMakeDataList()->Clear();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        CCharTest::TearDown();
    }
    // The write's result is returned for the caller to assert on; a failed open is only recorded
    // here.
    HRESULT WriteSlot() {
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        return GetLivePrivateData()->Write(&file);
    }
    HRESULT ReadSlot() {
        CRWFile file;
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        return GetLivePrivateData()->Read(&file, false);
    }

    std::u16string m_Path;
    savetest::CSaveDevice m_device;
};

TEST_F(SaveCharactersTest, SlotRoundTrip) {
    CCharData* hero = nullptr;
    CCharData* plain = nullptr;
    ASSERT_EQ(S_OK, LoadCharacter(u"Hero", &hero));
    ASSERT_EQ(S_OK, LoadCharacter(u"Plain", &plain));
    // Level and hit points are changed so that the loaded values can be told from those of a newly
    // loaded character.
    ASSERT_EQ(S_OK, hero->SetLevel(2, true));
    hero->AddHp(-50);
    ASSERT_EQ(S_OK, g_StdPartyInfo.AddMember(plain));
    ASSERT_EQ(S_OK, g_StdPartyInfo.AddMember(hero));
    // Not the first formation, so an index left at its default would be noticed.
    ASSERT_EQ(S_OK, g_StdPartyInfo.SelectFormation(1));
    ASSERT_EQ(S_OK, AddItemByName(u"potion", 4, nullptr));
    ASSERT_EQ(S_OK, GetItemStock()->AddItem(u"herb", 9, nullptr, 0));
    ASSERT_EQ(S_OK, GetWeaponMakeDataList()->SetKnownAndMade(u"Hero", u"Spear"));
    ASSERT_EQ(S_OK, WriteSlot());

    // A fresh game state.
    g_StdPartyInfo.Reset();
    // The pointers hero and plain must not be used from here on; the loaded characters are looked
    // up by name.
    GetCharCtrl()->RemoveAll();
    GetItemStock()->Reset();
    GetWeaponMakeDataList()->Clear();

    ASSERT_EQ(S_OK, ReadSlot());
    CCharData* heroBack = GetCharCtrl()->FindChar(u"Hero");
    ASSERT_NE(nullptr, heroBack);
    EXPECT_EQ(2, heroBack->GetLevel());
    // The 50 points taken off before saving do not come back as damage: Hero returns with full hit
    // points.
    EXPECT_EQ(heroBack->GetMaxHp(), heroBack->GetHp());
    EXPECT_EQ(2u, GetCharCtrl()->GetMap().GetCount());
    EXPECT_EQ(1u, g_StdPartyInfo.GetCurrentFormationIndex());
    // The same object is expected, not an equal one: the party's slots point at the characters the
    // controller holds.
    EXPECT_EQ(GetCharCtrl()->FindChar(u"Plain"),
              g_StdPartyInfo.GetFormation(1)->GetSlot(0)->member);
    EXPECT_EQ(heroBack, g_StdPartyInfo.GetFormation(1)->GetSlot(1)->member);
    EXPECT_EQ(4, GetItemStock()->FindInCategory(1, u"potion")->GetCount());
    EXPECT_EQ(9, GetItemStock()->FindInCategory(0, u"herb")->GetCount());
    // With -1 both categories are counted: 4 potions and 9 herbs.
    EXPECT_EQ(13u, GetItemStock()->GetTotalCount(-1));
    EXPECT_TRUE(GetWeaponMakeDataList()->IsMade(u"Hero", u"Spear"));

    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, SaveCharactersAndItems(nullptr));
    EXPECT_EQ(E_INVALIDARG, RestoreCharactersAndItems(nullptr));
}

} // namespace
