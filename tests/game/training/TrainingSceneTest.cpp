// The training scene: its frame-counted run at 30 and 60 frames a second, the gains it gives the
// formation, cutting it short, and tables of the wrong size.
#include "game/training/TrainingScene.h"

#include "tests/game/training/SideScreenTestSupport.h"
#include "tests/support/StrictRun.h"

namespace {

using namespace sidetest;

// Runs the training scene frame by frame with a party of three and follows its numbered states to
// see when the partner's gains appear on the cards and when they reach the characters. A full run
// shows the gains in state 6 and has added them to the bonuses by state 7, while a run cut short
// reaches state 7 with the bonuses untouched. The party is global and the bonuses keep growing
// between runs, so the tests compare with values read just before each start. These rows, one for
// each partner from 1, are both the expected gains and the source for the tables written here.
constexpr INT32 kDemoGains[4][4] = {{1, 0, 0, 5}, {1, 5, 0, 0}, {1, 0, 5, 0}, {10, 1, 1, 1}};

class TrainingSceneTest : public SideScreenTest {
protected:
    void SetUp() override {
        SideScreenTest::SetUp();
        // Rein (1), Mira (2) and Sora (3) in the formation; Kai (4) stays out.
        for (const WCHAR* name : {u"Rein", u"Mira", u"Sora"}) {
            CCharData* member = Load(name);
            ASSERT_NE(nullptr, member);
            ASSERT_EQ(S_OK, g_StdPartyInfo.AddMember(member));
            // Kept in joining order, which is also the order of the cards; the base fixture owns
            // the characters and unloads them after resetting the party.
            members.push_back(member);
        }
        outsider = Load(u"Kai");
        ASSERT_NE(nullptr, outsider);
    }
    HRESULT Start(INT32 partner) {
        return StartTrainingScene(parent, &task, 0, 1000, &GsUIF::g_UIControl, nullptr, 2200,
                                  partner);
    }
    CTWork_TrainingScene* Work() {
        CTWork_TrainingScene* work = nullptr;
        EXPECT_EQ(S_OK, GetTaskWork(task, &work));
        return work;
    }
    bool Running() { return task != nullptr && task->IsActive(); }
    // Frames of ms until the scene reaches the state; false past the limit.
    bool RunTo(DWORD state, DWORD ms, int limit = 3000) {
        // The state is checked before stepping, so a scene already there uses no frame. The
        // default limit of 3000 frames is 48 seconds of scene time at 16 ms.
        for (int i = 0; i < limit; ++i) {
            if (Running() && Work()->m_State == state) {
                return true;
            }
            if (!Running() || !Step(0, -1, -1, ms)) {
                return false;
            }
        }
        return false;
    }
    static std::vector<INT32> Bonuses(CCharData* character) {
        const INT32* b = character->GetBonuses();
        // Entries 3 to 6 match the four columns of a gains row in order, so partner 2's row {1, 5,
        // 0, 0} adds 1 to entry 3 and 5 to entry 4.
        return {b[3], b[4], b[5], b[6]};
    }
    void WriteTable(DWORD records) {
        std::string source;
        // The source has all four rows whatever the record count, so only the count passed to
        // WriteTraining makes the file too short or too long.
        for (const auto& row : kDemoGains) {
            source += std::to_string(row[0]) + " " + std::to_string(row[1]) + " " +
                      std::to_string(row[2]) + " " + std::to_string(row[3]) + "\n";
        }
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseTrainingSource(source, &table, &error)) << error;
        std::filesystem::create_directories(m_Folder.Path() / "Data" / "DC");
        ASSERT_TRUE(
            rpgpack::WriteTraining(table, records, m_Folder.Wide("Data/DC/Training.bin"), &error))
            << error;
    }

    std::vector<CCharData*> members;
    CCharData* outsider = nullptr;
    CTaskInfo* task = nullptr;
};

TEST_F(TrainingSceneTest, EveryMemberOfTheFormationGetsThePartnersGains) {
    for (const DWORD ms : {33u, 16u}) {
        SCOPED_TRACE(ms);
        std::vector<std::vector<INT32>> before;
        for (CCharData* member : members) {
            // Read anew on each pass, because the gains of the 33 ms run stay: after both passes
            // entry 4 has grown by 10, not 5.
            before.push_back(Bonuses(member));
        }
        const std::vector<INT32> outsiderBefore = Bonuses(outsider);
        task = nullptr;
        ASSERT_EQ(S_OK, Start(2));
        ASSERT_TRUE(RunTo(6, ms));
        // The cards show the gains from here on, the stats are not raised yet.
        for (DWORD slot = 0; slot < kTrainingSlots; ++slot) {
            EXPECT_EQ(
                std::vector<INT32>(Work()->m_Cards[slot].gains, Work()->m_Cards[slot].gains + 4),
                std::vector<INT32>(kDemoGains[1], kDemoGains[1] + 4));
        }
        EXPECT_EQ(before[0], Bonuses(members[0]));
        ASSERT_TRUE(RunTo(7, ms));
        for (size_t m = 0; m < members.size(); ++m) {
            for (int g = 0; g < 4; ++g) {
                EXPECT_EQ(before[m][g] + kDemoGains[1][g], Bonuses(members[m])[g]) << m;
            }
        }
        EXPECT_EQ(outsiderBefore, Bonuses(outsider));
        // The closing voice's end closes the scene at once.
        ASSERT_TRUE(RunTo(9, ms));
        ASSERT_TRUE(RunTo(10, ms));
        // One frame is enough here because the voice ended the scene; leaving by input takes 31
        // frames instead.
        ASSERT_TRUE(Step(0, -1, -1, ms));
        EXPECT_FALSE(Running());
        controller.Run();
    }
}

TEST_F(TrainingSceneTest, CuttingItShortBeforeTheGainsLeavesTheStats) {
    const struct {
        DWORD state;
        DWORD key;
        DWORD held;
    } skips[] = {{1, kDecide, 0},
                 {2, kRightClick, 0},
                 {4, kCancel, 0},
                 {5, 0, kFastForward},
                 {6, kFastForward, 0}};
    // Each case cuts the scene in a different state, by a fresh press or, in state 5, by fast
    // forward merely held down.
    for (const auto& skip : skips) {
        SCOPED_TRACE(skip.state);
        const std::vector<INT32> before = Bonuses(members[0]);
        task = nullptr;
        ASSERT_EQ(S_OK, Start(4));
        // Without this frame RunTo could return at once for state 1, and the key would be spent on
        // a frame that runs no move.
        ASSERT_TRUE(Step(0, -1, -1, 33)); // a new task's first frame runs no move
        ASSERT_TRUE(RunTo(skip.state, 33));
        ASSERT_TRUE(Step(skip.key, -1, -1, 33, skip.held));
        EXPECT_EQ(7u, Work()->m_State);
        EXPECT_EQ(before, Bonuses(members[0]));
        // The cards show partner 4's gains, 10 in the first column, even when the cut came in
        // state 1 and the characters get nothing.
        EXPECT_EQ(kDemoGains[3][0], Work()->m_Cards[0].gains[0]);
        // Leaving state 7 by input holds full alpha for 31 frames, then closes.
        ASSERT_TRUE(Step(kLeftClick, -1, -1, 33));
        EXPECT_EQ(10u, Work()->m_State);
        int frames = 0;
        // The alpha is checked ahead of every step, so all 31 frames are covered; the bound of 100
        // only stops a scene that fails to close.
        while (Running() && frames < 100) {
            EXPECT_EQ(255, Work()->m_ScreenAlpha);
            ASSERT_TRUE(Step(0, -1, -1, 33));
            ++frames;
        }
        EXPECT_EQ(31, frames);
        EXPECT_EQ(before, Bonuses(members[0]));
        controller.Run();
    }
}

TEST_F(TrainingSceneTest, TablesOfTheWrongSizeGiveNoGains) {
    for (const DWORD records : {3u, 5u}) {
        SCOPED_TRACE(records);
        WriteTable(records);
        const std::vector<INT32> before = Bonuses(members[1]);
        task = nullptr;
        {
            testsupport::CExpectedErrors wrongSize; // the table is refused at the start
            // Partner 1 has a row in a table of three as well as of five, so the zero gains come
            // from refusing the whole table, not from a missing row. The scene still starts and
            // plays through.
            ASSERT_EQ(S_OK, Start(1));
        }
        for (const auto& card : Work()->m_Cards) {
            EXPECT_EQ(std::vector<INT32>(4, 0), std::vector<INT32>(card.gains, card.gains + 4));
        }
        ASSERT_TRUE(RunTo(9, 16));
        EXPECT_EQ(before, Bonuses(members[1]));
        task->Stop();
        controller.Run();
    }
}

TEST_F(TrainingSceneTest, ArgumentsAndCharactersOutsideTheSlots) {
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_INVALIDARG, Start(0));
        // Partner 1 is valid, unlike the 0 above, so here the call is refused for its null
        // arguments.
        EXPECT_EQ(E_INVALIDARG, StartTrainingScene(nullptr, &task, 0, 1000, nullptr, nullptr, 0, 1));
    }
    task = nullptr;
    ASSERT_EQ(S_OK, Start(3));
    CCharData* enemy = nullptr;
    // Loaded directly and not through the fixture's Load, so the test has to unload it itself.
    ASSERT_EQ(S_OK, LoadCharacterByName(true, u"Slime", &enemy));
    const std::vector<INT32> before = Bonuses(enemy);
    {
        testsupport::CExpectedErrors refused; // not a member of the party
        EXPECT_EQ(E_INVALIDARG, Work()->ApplyGains(enemy));
    }
    EXPECT_EQ(before, Bonuses(enemy));
    UnloadCharacter(enemy);
    // The cards: display values taken from the members at set-up.
    EXPECT_EQ(members[1]->GetCurrentGrowth()->values[0], Work()->m_Cards[1].values[0]);
    // A card mixes its sources: value 0 comes from the growth, value 1 from current stat 3 and
    // value 4 from level stat 6.
    EXPECT_EQ(members[1]->GetCurrentStats()[3], Work()->m_Cards[1].values[1]);
    EXPECT_EQ(members[1]->GetLevelStats()[6], Work()->m_Cards[1].values[4]);
}

TEST_F(TrainingSceneTest, TheCardsWithTheirGains) {
    ASSERT_EQ(S_OK, Start(2));
    ASSERT_TRUE(RunTo(7, 33));
    // RunTo returns as soon as state 7 is seen, so one more frame runs in that state before the
    // picture is compared.
    ASSERT_TRUE(Step(0, -1, -1, 33));
    ExpectFrameGolden("training_scene");
}

} // namespace
