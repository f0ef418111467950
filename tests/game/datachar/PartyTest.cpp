/*
 * Checks that a party keeps its formations in step and that this state survives a save and a load.
 * The plain tests use characters built on the stack; the fixture's test loads characters by name,
 * saves a party, reads it back, then alters single bytes to see how each load is refused. Order
 * matters when reading: tables and characters must be loaded before the party, since a saved party
 * names its members and the load looks them up. A formation's slot (order in the list) and its
 * position are separate numbers, which start equal and then change independently.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tests/game/datachar/CharFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using chartest::CCharTest;

// Makes a string of the pointer so that EXPECT_EQ compares text and not addresses. The pointer
// must not be null.
std::u16string Name(const WCHAR* text) {
    return text;
}

TEST(PartyTest, ResetAddAndRemove) {
    CStdPartyInfo party;
    // Renamed first, so that the default name below can only come from Reset.
    party.GetFormation(0)->SetName(u"mine");
    party.Reset();
    EXPECT_EQ(u"フォーメーション１", Name(party.GetFormationName(0)));
    EXPECT_EQ(u"フォーメーション６", Name(party.GetFormationName(5)));
    // Index 6 is one past the last formation and gives an empty string, not null.
    EXPECT_EQ(u"", Name(party.GetFormationName(6)));
    EXPECT_EQ(nullptr, party.GetMember(0));

    // Five are added; the sixth is kept for the calls that must be refused.
    CCharData members[6];
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(S_OK, party.AddMember(&members[i]));
    }
    // Joining also sets the position in the character itself: the fifth to join gets 4.
    EXPECT_EQ(4, members[4].GetPosition());
    // Already present: nothing changes.
    EXPECT_EQ(S_OK, party.AddMember(&members[2]));
    for (DWORD f = 0; f < 6; ++f) {
        CFormation* formation = party.GetFormation(f);
        for (DWORD s = 0; s < 5; ++s) {
            ASSERT_NE(nullptr, formation->GetSlot(s));
            EXPECT_EQ(&members[s], formation->GetSlot(s)->member);
            EXPECT_EQ(static_cast<INT32>(s), formation->GetSlot(s)->position);
        }
        EXPECT_EQ(nullptr, formation->GetSlot(5));
    }
    // A sixth is refused by every formation, not only the later ones.
    party.GetFormation(3)->RemoveMember(&members[1]);
    {
        testsupport::CExpectedErrors full;
        EXPECT_EQ(HR_NO_MORE_ITEMS, party.AddMember(&members[5]));
    }
    // Formation 3 had a free slot at the time, so it is the one where a partly done add would
    // show.
    for (DWORD f = 0; f < 6; ++f) {
        for (DWORD s = 0; s < 6; ++s) {
            const CFormation::SSlot* slot = party.GetFormation(f)->GetSlot(s);
            EXPECT_TRUE(slot == nullptr || slot->member != &members[5]) << f << " " << s;
        }
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, party.AddMember(nullptr));
    }

    {
        testsupport::CCapturedLog log;
        party.GetFormation(0)->SetMember(5, 5, &members[5]);
        EXPECT_EQ(nullptr, party.GetMember(5));
        EXPECT_TRUE(log.Contains(u"error"));
        EXPECT_EQ(nullptr, party.GetFormation(6));
        EXPECT_EQ(E_INVALIDARG, party.SelectFormation(6));
    }

    // Removing slot 1 of four closes the gap.
    CFormation formation;
    for (DWORD i = 0; i < 4; ++i) {
        ASSERT_EQ(S_OK, formation.AddMember(i, &members[i]));
    }
    // Slots held members 0, 1, 2, 3; afterwards they hold 0, 2, 3 and nothing.
    formation.RemoveMember(&members[1]);
    EXPECT_EQ(&members[2], formation.GetSlot(1)->member);
    EXPECT_EQ(&members[3], formation.GetSlot(2)->member);
    EXPECT_EQ(nullptr, formation.GetSlot(3));
    EXPECT_FALSE(formation.HasFourMembers());
    EXPECT_EQ(E_INVALIDARG, formation.AddMember(6, &members[1]));
}

TEST(PartyTest, SwapPositions) {
    CCharData members[3];
    CFormation formation;
    for (DWORD i = 0; i < 3; ++i) {
        ASSERT_EQ(S_OK, formation.AddMember(i, &members[i]));
    }
    // The arguments are positions, not slots. Nobody stands at 4, so the member at 0 simply moves
    // there and the slot order stays.
    formation.SwapPositions(0, 4);
    EXPECT_EQ(4, formation.GetSlot(0)->position);
    EXPECT_EQ(1, formation.GetSlot(1)->position);
    EXPECT_EQ(2, formation.GetSlot(2)->position);
    formation.SwapPositions(4, 0);
    // Both positions are taken this time, so the two members trade places.
    formation.SwapPositions(0, 1);
    EXPECT_EQ(1, formation.GetSlot(0)->position);
    EXPECT_EQ(0, formation.GetSlot(1)->position);
    formation.SwapPositions(0, 6);
    EXPECT_EQ(1, formation.GetSlot(0)->position);
    // Here the arguments are slots: the members in the first and third change places in the list.
    formation.SwapSlots(0, 2);
    EXPECT_EQ(&members[2], formation.GetSlot(0)->member);
    EXPECT_EQ(&members[0], formation.GetSlot(2)->member);
}

class PartySaveTest : public CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        // Only absent tables are written, so whatever the base fixture has written stays as it is.
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
        m_Path = PathOf("party.bin");
        ASSERT_EQ(S_OK, LoadCharacter(u"Hero", &m_Hero));
        ASSERT_EQ(S_OK, LoadCharacter(u"Plain", &m_Plain));
        // Learning comes first, because FindUsableSkill finds only skills that were made usable.
        ASSERT_EQ(S_OK, LearnAllTableSkills(m_Hero));
        m_Hero->SetAttackSkill(m_Hero->GetSkillCtrl()->FindUsableSkill(u"atk2"), 0);
        m_Hero->SetSupportSkill(m_Hero->GetSkillCtrl()->FindUsableSkill(u"cover"), 0);
    }
    void TearDown() override {
        // The slots hold plain pointers to the controller's characters, so the party is emptied
        // before they are removed.
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        CCharTest::TearDown();
    }
    void Write(const CStdPartyInfo& party) {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        ASSERT_EQ(S_OK, party.Save(&file));
    }
    HRESULT Read(CStdPartyInfo* party) {
        CRWFile file;
        // ASSERT cannot be used in a function that returns a value, so a failed open is recorded
        // and the load still runs.
        EXPECT_EQ(S_OK, file.Open(m_Path.c_str(), true, false, false));
        return party->Load(&file);
    }
    // Reads after changing one byte of the saved party.
    HRESULT ReadDamaged(const std::string& bytes, size_t at, char mask) {
        // Works on a copy, so every case differs from the good file by one byte only. The file
        // itself stays damaged until it is written again.
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, damaged));
        CStdPartyInfo party;
        return Read(&party);
    }

    std::u16string m_Path;
    CCharData* m_Hero = nullptr;
    CCharData* m_Plain = nullptr;
};

TEST_F(PartySaveTest, RoundTripAndDamage) {
    CStdPartyInfo party;
    ASSERT_EQ(S_OK, party.AddMember(m_Plain));
    ASSERT_EQ(S_OK, party.AddMember(m_Hero));
    party.GetFormation(2)->SwapPositions(0, 3);
    party.GetFormation(2)->SetName(u"renamed");
    ASSERT_EQ(S_OK, party.SelectFormation(2));
    // Selecting a formation hands its positions to the members: Plain stood at 0 and now reports
    // 3.
    EXPECT_EQ(3, m_Plain->GetPosition());
    Write(party);

    CStdPartyInfo back;
    ASSERT_EQ(S_OK, Read(&back));
    EXPECT_EQ(2u, back.GetCurrentFormationIndex());
    // The name "renamed" does not come back; a loaded party has the default names.
    EXPECT_EQ(u"フォーメーション３", Name(back.GetFormationName(2)));
    for (DWORD f = 0; f < 6; ++f) {
        const CFormation::SSlot* plain = back.GetFormation(f)->GetSlot(0);
        const CFormation::SSlot* hero = back.GetFormation(f)->GetSlot(1);
        ASSERT_NE(nullptr, plain);
        ASSERT_NE(nullptr, hero);
        EXPECT_EQ(m_Plain, plain->member);
        // Only formation 2 was changed, so Plain is at 3 there and at 0 in the others.
        EXPECT_EQ(f == 2 ? 3 : 0, plain->position);
        EXPECT_EQ(m_Hero, hero->member);
        EXPECT_EQ(1, hero->position);
        EXPECT_EQ(u"atk2", Name(hero->skills.GetAttackSkill(0)->GetIdentifier()));
        EXPECT_EQ(nullptr, hero->skills.GetSpecialSkill(0));
        EXPECT_EQ(u"cover", Name(hero->skills.GetSupportSkill(0)->GetIdentifier()));
        EXPECT_EQ(nullptr, back.GetFormation(f)->GetSlot(2));
    }

    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(m_Path, &bytes));
    // The payload starts with the selected formation's index, right after the chunk header.
    const size_t index = SAVE_CHUNK_HEADER_SIZE;
    const size_t firstPosition = index + 8;
    // The first member's name follows its position and the name's byte length.
    const size_t plainName = firstPosition + 8;
    // Each mask is chosen for the value it hits. The index 2 becomes 6, one past the last
    // formation. Plain's position 0 becomes 1, which Hero holds already. The P of "Plain" becomes
    // Q, a character nobody loaded, hence the different code. Only the header byte gives the CRC
    // error, so payload damage has to be found by the record checks.
    struct SCase {
        size_t at;
        char mask;
        HRESULT expected;
    } cases[] = {
        {0, 1, HR_CHUNK_CRC},
        {index, 4, HR_RECORD_CHECK},
        {firstPosition, 1, HR_RECORD_CHECK},
        {bytes.size() - 1, 1, HR_RECORD_CHECK},
        {plainName, 1, E_INVALIDARG},
    };
    {
        testsupport::CExpectedErrors damaged;
        for (const SCase& c : cases) {
            EXPECT_EQ(c.expected, ReadDamaged(bytes, c.at, c.mask)) << c.at;
        }
    }

    // Another tag and a newer version, with headers the chunk writer made.
    const auto writeChunk = [&](DWORD tag, DWORD version) {
        CRWFile file;
        ASSERT_EQ(S_OK, file.Open(m_Path.c_str(), true, true, true));
        CSaveDataChunk chunk;
        ASSERT_EQ(S_OK, chunk.Begin(&file, tag, version));
        // Four payload bytes are enough, as both loads are to be refused for what the header says.
        ASSERT_EQ(S_OK, file.Write(bytes.data() + index, 4));
        ASSERT_EQ(S_OK, chunk.End());
    };
    writeChunk(MakeFourCC('P', 'a', 'r', 'X'), 0);
    {
        testsupport::CExpectedErrors refused; // another tag, a newer version
        EXPECT_EQ(HR_RECORD_CHECK, Read(&back));
        writeChunk(kPartyChunkTag, 1);
        EXPECT_EQ(MakeHr(0x8004020Au), Read(&back));
    }

    // The characters come first: a member not loaded fails the load.
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_Path, bytes));
    // The good bytes are back in the file, so the unloaded character is the only reason left for a
    // failure.
    ASSERT_EQ(S_OK, UnloadCharacter(m_Plain));
    {
        testsupport::CExpectedErrors notLoaded;
        EXPECT_EQ(E_INVALIDARG, Read(&back));
    }
}

} // namespace
