// Chained attacks between members in action order, the arrows that show them, and the pieces
// of each character.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Members whose attack skills carry the given chain bits (-1: no skill).
class CMembers {
public:
    // Entries past the fifth are dropped. A negative entry still puts a member in the record, but
    // one without an attack skill, while slots past the end of the list get a null member: {1, -1,
    // 4} gives three members and two nulls.
    explicit CMembers(std::vector<INT32> bits) {
        for (size_t i = 0; i < bits.size() && i < 5; ++i) {
            if (bits[i] < 0) {
                continue;
            }
            SSkillData record{};
            record.kind = SkillKindAttack;
            record.skill.flagsOrUses = bits[i];
            m_Skills[i].SetRecord(&record);
            m_Chars[i].SetAttackSkill(&m_Skills[i], 0);
        }
        for (size_t i = 0; i < 5; ++i) {
            m_Record.members[i] = i < bits.size() ? &m_Chars[i] : nullptr;
        }
    }
    // Holds plain pointers into m_Chars, so the object has to stay where it was built. The record
    // of a copy would still point at the first object's members.
    SGmComboRecord m_Record;
    CCharData m_Chars[5];
    CSkillData m_Skills[5];
};

TEST(GameMenuCombos, FlagsTheMembersThatFollowAChain) {
    const struct {
        std::vector<INT32> bits;
        std::vector<INT32> flags;
    } cases[] = {
        {{1, 4, 8}, {0, 1, 1, 0, 0}},
        {{1, 8, 8}, {0, 1, 0, 0, 0}},
        {{1, 8, 4}, {0, 1, 1, 0, 0}},
        {{4, 8, 1}, {0, 0, 0, 0, 0}},       // followers without a starter
        {{1, -1, 4}, {0, 0, 0, 0, 0}},      // a gap breaks the chain
        {{1, 4, 1, 8, 4}, {0, 1, 0, 1, 1}}, // a member that cannot follow starts the next
        {{1, 1, 4, 8, 0}, {0, 0, 1, 1, 0}},
        {{0, 0, 0, 0, 1}, {0, 0, 0, 0, 0}}, // a starter in the last slot
        {{}, {0, 0, 0, 0, 0}},
    };
    // Bit 1 starts a chain, 4 and 8 follow it, and a member's flag means that it follows the one
    // before. In {1, 8, 8} the second member follows the starter, but the third repeats the same
    // bit and stays 0; {1, 8, 4} shows that the two followers may come in either order.
    for (const auto& c : cases) {
        CMembers members(c.bits);
        members.m_Record.flags[0] = 7; // stale flags are cleared
        ASSERT_EQ(CGmFormationPanel::ComputeCombos(&members.m_Record), S_OK);
        EXPECT_EQ(std::vector<INT32>(members.m_Record.flags, members.m_Record.flags + 5), c.flags)
            << c.bits.size();
    }
    testsupport::CCapturedLog log;
    EXPECT_EQ(CGmFormationPanel::ComputeCombos(nullptr), E_INVALIDARG);
}

TEST(GameMenuCombos, SkillsOfAnotherKindDoNotChain) {
    CMembers members({1, 4});
    SSkillData record{};
    record.kind = SkillKindAttack + 1;
    record.skill.flagsOrUses = 1;
    // The skill is already attached to the first member, so changing its record is enough. The
    // bits stay 1 and 4, which would chain for attack skills, and the kind alone makes the
    // difference.
    members.m_Skills[0].SetRecord(&record);
    ASSERT_EQ(CGmFormationPanel::ComputeCombos(&members.m_Record), S_OK);
    EXPECT_EQ(members.m_Record.flags[1], 0);
}

TEST(GameMenuComboLine, ArrowCountFollowsTheShortenedLength) {
    CVTexture* texture = reinterpret_cast<CVTexture*>(16); // only kept, never read by Setup
    const struct {
        POINT end;
        DWORD side;
        INT32 margin;
        DWORD arrows;
    } cases[] = {
        {{0, 90}, 0, 22, 3},    // 46 / 15.6
        {{0, 10}, 0, 22, 1},    // shorter than twice the margin
        {{0, 0}, 0, 0, 1},      // no length at all
        {{0, 400}, 0, 0, 5},    // at most five
        {{0, 40}, 1, 0, 4},     // side 1 draws smaller arrows: 40 / 10.4
        {{140, 105}, 0, 30, 5}, // 115 / 15.6, clamped
    };
    // The length is the distance between the points less the margin at both ends: 90 - 2 * 22 =
    // 46, and 46 / 15.6 is about 2.9, which gives 3 arrows. The slanted case is 175 long, so 175 -
    // 60 = 115 would give more than seven and stops at five.
    for (const auto& c : cases) {
        CGmActComboLine line;
        const POINT start = {0, 0};
        ASSERT_EQ(line.Setup(texture, 3, c.side, &start, &c.end, c.margin), S_OK);
        EXPECT_TRUE(line.IsActive());
        // Setup was given 3 and 1 is read back, so the kind is not kept as passed.
        EXPECT_EQ(line.GetKind(), 1u);
        EXPECT_EQ(line.GetArrowCount(), c.arrows) << c.end.x << "," << c.end.y;
    }
    CGmActComboLine line;
    const POINT start = {0, 0}, end = {0, 100};
    ASSERT_EQ(line.Setup(texture, 0, 0, &start, &end, 10), S_OK);
    EXPECT_FLOAT_EQ(line.GetStartY(), 10.0f);
    EXPECT_FLOAT_EQ(line.GetEndY(), 90.0f);
    line.Hide();
    EXPECT_FALSE(line.IsActive());
    testsupport::CCapturedLog log;
    EXPECT_EQ(line.Setup(nullptr, 0, 0, &start, &end, 10), E_INVALIDARG);
    EXPECT_EQ(line.Setup(texture, 0, 0, nullptr, &end, 10), E_INVALIDARG);
}

TEST(GameMenuCharaPieces, ACharacterWithoutARowHasNoPieces) {
    CCharData nobody;
    // Filled with values other than zero, so that the zeros below prove the call wrote to the
    // piece.
    SGameMenuPiece piece = {1, 2, 3, 4, 5, 6, 7};
    ASSERT_EQ(GetCharaPiece(&piece, &nobody), S_OK);
    EXPECT_EQ(piece.width, 0);
    EXPECT_EQ(piece.sx, 0);
    ASSERT_EQ(GetCharaPiece(&piece, nullptr), S_OK);
    EXPECT_EQ(piece.height, 0);
    testsupport::CCapturedLog log;
    EXPECT_EQ(GetCharaPiece(nullptr, &nobody), E_INVALIDARG);
    EXPECT_EQ(FindGmCharaPieces(&nobody), nullptr);
    EXPECT_EQ(GetGmCharaLevel(&nobody), 0);
}

TEST(GameMenuFormationSlots, SixSlotsOfOneSize) {
    POINT at{};
    SIZE size{};
    ASSERT_EQ(GetFormationSlotRect(4, &at, &size), S_OK);
    EXPECT_EQ(at.x, 161);
    EXPECT_EQ(at.y, 166);
    EXPECT_EQ(size.cx, 142);
    EXPECT_EQ(size.cy, 107);
    testsupport::CCapturedLog log;
    // Slots count from 0, so 5 is the last and 6 the first one refused.
    EXPECT_EQ(GetFormationSlotRect(6, &at, &size), E_INVALIDARG);
    EXPECT_TRUE(log.Contains(u"error"));
}

} // namespace
