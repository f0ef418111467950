/*
 * Checks that fixed enemy groups are picked by weight and that random groups are composed from
 * single enemies, using small tables written anew for each test. SetUp writes three tables and
 * loads two of them into the global lists; the third is read only by the last test, through the
 * global table load. A test that needs a known outcome calls SeedDraws right before the call under
 * test, because the generator is shared and every draw moves it on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/datachar/DataChar.h"
#include "game/datachar/EnemyAppList.h"
#include "platform/base/Random.h"
#include "tests/game/datachar/TableFixture.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Seeds the C generator so that its first draws, each taken modulo its own number, are the
// given values.
void SeedDraws(std::vector<std::pair<int, int>> moduloAndValue) {
    // Tries seeds from 1 upwards on a local generator until one yields all the wanted values, then
    // seeds the shared generator with it, so the code under test begins at the first draw. The
    // search has no other end, so each value must lie between 0 and modulo - 1.
    for (unsigned seed = 1;; ++seed) {
        mirabu::CCrtRandom random(seed);
        bool match = true;
        for (auto [modulo, value] : moduloAndValue) {
            match = match && random.Next() % modulo == value;
        }
        if (match) {
            mirabu::CrtSrand(seed);
            return;
        }
    }
}

std::string Group(const std::string& name, int number, int weight, const std::string& enemies) {
    return name + "\t" + std::to_string(number) + "\t" + std::to_string(weight) + "\t0\t0\t" +
           enemies + "\n";
}
// Six empty name and level pairs. The first name is empty, so the text begins with the tab before
// its level; substr(2) cuts off that tab and the 0, which lets a row supply its own first pair.
const std::string kNoEnemies = "\t0\t\t0\t\t0\t\t0\t\t0\t\t0";

// The keys bound the levels a row serves, back is the percent chance of the back row, and the
// closing 5 is the level a placed enemy gets.
std::string Rnd(int key, int key2, int number, int weight, int back, const std::string& name) {
    return std::to_string(key) + "\t" + std::to_string(key2) + "\t" + std::to_string(number) +
           "\t" + std::to_string(weight) + "\t" + std::to_string(back) + "\t" + name + "\t5\n";
}

// An empty name marks a free slot.
int Placed(const SEnemyEntry (&row)[3]) {
    int n = 0;
    for (const SEnemyEntry& e : row) {
        n += e.name[0] != 0 ? 1 : 0;
    }
    return n;
}

class EnemyGroupsTest : public CTableTest {
protected:
    void SetUp() override {
        CTableTest::SetUp();
        // Number 3 has the weights 1 and 3, which add up to 4. Number 4 exists but has no weight
        // to draw from.
        WriteTable("Groups.bin", "EnemyAppList\n" +
                                     Group("A", 3, 1, "Slime\t1\t\t0\t\t0\t\t0\t\t0\t\t0") +
                                     Group("B", 3, 3, "Wolf\t2\t\t0\t\t0\t\t0\t\t0\t\t0") +
                                     Group("Z", 4, 0, kNoEnemies));
        // "Back" and "Front" share their levels but not their number; "High" shares number 1 with
        // "Back" but not its levels. Each filter can thus be told apart.
        WriteTable("Rnd.bin", "EnemyRndAppList\n" + Rnd(1, 3, 1, 1, 100, "Back") +
                                  Rnd(1, 3, 2, 1, 0, "Front") + Rnd(5, 9, 1, 1, 0, "High"));
        WriteTable("EAppDataAdv.bin",
                   "EnemyAppList\n" + Group("Tutorial", 1, 1, "Slime\t1" + kNoEnemies.substr(2)));
        ASSERT_EQ(S_OK, LoadEnemyAppearLists(nullptr, u"Groups.bin", u"Rnd.bin"));
    }
    void TearDown() override {
        // The lists are global, so they are emptied here to keep rows from reaching the next test.
        GetEnemyAppList()->Clear();
        GetEnemyRndAppList()->Clear();
        ReleaseGlobalTables();
        CTableTest::TearDown();
    }
};

TEST_F(EnemyGroupsTest, PickGroupByWeight) {
    CEnemyAppList* groups = GetEnemyAppList();
    for (int draw = 0; draw < 4; ++draw) {
        // One draw modulo the weight sum of 4 decides: 0 falls to "A", 1 to 3 fall to "B".
        SeedDraws({{4, draw}});
        const SEnemyAppList* group = groups->PickGroup(3);
        ASSERT_NE(nullptr, group);
        EXPECT_EQ(draw == 0 ? u"A" : u"B", std::u16string(group->name)) << draw;
    }
    EXPECT_EQ(nullptr, groups->PickGroup(9));
    EXPECT_EQ(nullptr, groups->PickGroup(4)); // weights add up to 0
    // Random percent 0 never composes: the fixed group comes back.
    SeedDraws({{100, 0}, {4, 2}});
    // The first draw settles fixed or composed, the second is the weight draw, where 2 lands on
    // "B".
    const SEnemyAppList* chosen = SelectEnemyGroup(1, 3, 0);
    ASSERT_NE(nullptr, chosen);
    EXPECT_EQ(u"B", std::u16string(chosen->name));
    EXPECT_EQ(nullptr, SelectEnemyGroup(1, 9, 0));
}

TEST_F(EnemyGroupsTest, ComposedGroups) {
    // Percent 100 always composes; back chance 100 fills the back row first.
    SeedDraws({{100, 99}, {5, 4}});
    // 99 is the highest percent draw and still counts as below 100. The size draw of 4 means five
    // enemies.
    const SEnemyAppList* group = SelectEnemyGroup(-1, 1, 100);
    ASSERT_NE(nullptr, group);
    EXPECT_EQ(u"", std::u16string(group->name));
    int back = Placed(group->back);
    int front = Placed(group->front);
    EXPECT_EQ(5, back + front);
    EXPECT_LE(back, 3);
    EXPECT_LE(front, 3);

    SEnemyAppList out{};
    CEnemyRndAppList* rnd = GetEnemyRndAppList();
    // Only "Back" at level 2 in group 1: five drawn, three at the back, two in front.
    SeedDraws({{5, 4}});
    ASSERT_EQ(S_OK, rnd->Compose(&out, 2, 1));
    EXPECT_EQ(3, Placed(out.back));
    EXPECT_EQ(2, Placed(out.front));
    EXPECT_EQ(u"Back", std::u16string(out.back[2].name));
    EXPECT_EQ(5, out.back[0].level);
    EXPECT_EQ(u"Back", std::u16string(out.front[0].name));

    // Back chance 0 and five drawn: three in front, the rest must still find a place.
    SeedDraws({{5, 4}});
    ASSERT_EQ(S_OK, rnd->Compose(&out, 2, 2));
    EXPECT_EQ(3, Placed(out.front));
    EXPECT_EQ(2, Placed(out.back));

    // Sizes one to five, every row at most three.
    for (int size = 0; size < 5; ++size) {
        SeedDraws({{5, size}});
        ASSERT_EQ(S_OK, rnd->Compose(&out, -1, -1));
        EXPECT_EQ(size + 1, Placed(out.front) + Placed(out.back));
    }

    // Level filter: key <= level <= key 2; a negative level passes all.
    struct SCase {
        int level;
        bool high;
        bool low;
    } cases[] = {{0, false, false}, {1, false, true}, {3, false, true},
                 {4, false, false}, {5, true, false}, {-1, true, true}};
    for (const SCase& c : cases) {
        bool sawHigh = false;
        bool sawLow = false;
        // Twenty trials give both candidates of level -1 room to turn up. "Front" is not looked
        // for, since number 1 excludes it.
        for (int trial = 0; trial < 20; ++trial) {
            ASSERT_EQ(S_OK, rnd->Compose(&out, c.level, 1));
            for (const SEnemyEntry& e : out.front) {
                sawHigh = sawHigh || std::u16string(e.name) == u"High";
                sawLow = sawLow || std::u16string(e.name) == u"Back";
            }
            for (const SEnemyEntry& e : out.back) {
                sawHigh = sawHigh || std::u16string(e.name) == u"High";
                sawLow = sawLow || std::u16string(e.name) == u"Back";
            }
        }
        EXPECT_EQ(c.high, sawHigh) << c.level;
        EXPECT_EQ(c.low, sawLow) << c.level;
    }

    // A composition with nothing to draw clears the previous result.
    out.front[0].name[0] = u'X';
    // A field outside the two rows, to show that more than the enemy slots is reset.
    out.value3 = 7;
    ASSERT_EQ(S_OK, rnd->Compose(&out, 4, 1));
    EXPECT_EQ(0, Placed(out.front) + Placed(out.back));
    EXPECT_EQ(0, out.value3);
    testsupport::CCapturedLog log;
    EXPECT_EQ(E_INVALIDARG, rnd->Compose(nullptr, 1, 1));
}

TEST_F(EnemyGroupsTest, LoadingAndScenarioGroups) {
    // The remaining global tables have to exist before the global load, which is what brings in
    // the "Tutorial" row.
    WriteMissingGlobalTables();
    LoadGlobalTables(kDataCharArchive);
    const SEnemyAppList* tutorial = FindAdvEnemyAppList(u"Tutorial");
    ASSERT_NE(nullptr, tutorial);
    EXPECT_EQ(u"Slime", std::u16string(tutorial->front[0].name));
    EXPECT_EQ(nullptr, FindAdvEnemyAppList(u"Other"));

    testsupport::CCapturedLog log;
    EXPECT_EQ(nullptr, FindAdvEnemyAppList(nullptr));
    EXPECT_TRUE(log.Contains(u"Error"));
    EXPECT_EQ(E_INVALIDARG, LoadEnemyAppearLists(nullptr, nullptr, u"Rnd.bin"));
    // A missing member clears the table.
    EXPECT_TRUE(FAILED(LoadEnemyAppearLists(nullptr, u"Missing.bin", u"Rnd.bin")));
    // SetUp had loaded three groups, so a count of 0 shows that the failed load did not keep the
    // old ones.
    EXPECT_EQ(0u, GetEnemyAppList()->GetCount());
    EXPECT_EQ(nullptr, GetEnemyAppList()->PickGroup(-1));
}

} // namespace
