/*
 * Checks CBtlButton from two sides: which sprite record it offers for a given state, and how
 * Update turns the pointer and the action key into state bits and sounds. The plain tests use a
 * bare button, while the fixture adds the system sounds, a pointer and a placed button. Its Frame
 * method plays one frame and returns the state Update wrote. The button keeps its state between
 * frames, so the frames of a sequence depend on their order.
 */
#include "game/battlepart/BtlButton.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "lib/app/InputPlus.h"
#include "tests/game/battlepart/BattleSoundSupport.h"
#include "tests/support/StrictRun.h"

namespace {

constexpr DWORD kHover = kBtlButtonHover;
constexpr DWORD kPressed = kBtlButtonPressed;
constexpr DWORD kClicked = kBtlButtonClicked;
// A marker put into the output before a call; finding it afterwards means that Update wrote
// nothing.
constexpr DWORD kUntouched = 0xDEADBEEFu;

// The system sounds the button plays, on the null device with the demo's sounds.
class BtlButtonTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Sounds.emplace();
        ASSERT_TRUE(m_Sounds->IsReady());
        // A 40 x 20 button at (100, 50).
        const SBattleSprite record{0, 0, 40, 20, {0, 0, 40, 20}, 0xFFFFFF, 0xFF};
        // The offset goes in before the records, because a record is moved by the offset in force
        // when it is set.
        m_Button.SetOffset(100, 50);
        m_Button.SetNormal(&record);
        m_Button.SetHover(&record);
        m_Button.SetPressed(&record);
        m_Button.SetDisabled(&record);
    }
    void TearDown() override {
        // g_Input is global, so the last frame's held or released action is wiped here before
        // another test can see it.
        g_Input.Update(false, false, 0, false, false);
        m_Sounds.reset();
    }

    // One frame: the pointer at (x, y), the action held or released this frame.
    DWORD Frame(INT32 x, INT32 y, bool held, bool released, bool silent) {
        // Sounds still playing from the frame before would show up in Sounds(), so they are
        // stopped first and the mask covers this frame alone.
        StopStaticSe(STATIC_SE_ALL);
        // The old actions are cleared before the new ones are merged in; otherwise a key held in
        // the last frame could still count as held in this one.
        g_Input.Update(false, false, 0, false, false);
        g_Input.MergeActions(held ? kBtlButtonActionMask : 0, 0, 0, 0, 0, 0,
                             released ? kBtlButtonActionMask : 0, 0);
        // The pointer position is packed as in a Windows mouse message, x in the low word and y in
        // the high word.
        m_Pointer.SetMousePos(MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
        DWORD out = kUntouched;
        EXPECT_EQ(m_Button.Update(&m_Pointer, silent, &out), S_OK);
        return out;
    }
    static DWORD Sounds() { return battletest::CStaticSounds::Playing(); }

    std::optional<battletest::CStaticSounds> m_Sounds;
    CInput m_Pointer;
    CBtlButton m_Button;
};

TEST(BtlButton, RecordsTakeTheOffsetAndFollowTheState) {
    CBtlButton button;
    // The record a new button holds before any setter is called: one white, opaque pixel at the
    // origin.
    const SBattleSprite blank{0, 0, 1, 1, {0, 0, 1, 1}, 0xFFFFFFFFu, 0xFF};
    auto same = [](const SBattleSprite& a, const SBattleSprite& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height &&
               a.source.left == b.source.left && a.source.top == b.source.top &&
               a.source.right == b.source.right && a.source.bottom == b.source.bottom &&
               a.colour == b.colour && a.alpha == b.alpha;
    };
    ASSERT_NE(button.GetCurrentRecord(), nullptr);
    EXPECT_TRUE(same(*button.GetCurrentRecord(), blank));

    // The four records differ only in x, so the x read back tells which of them was chosen. With
    // the offset (100, 200) they give 101, 110, 120 and 130, and y is 2 + 200 = 202 for each.
    const SBattleSprite normal{1, 2, 30, 10, {0, 0, 30, 10}, 0x102030, 0x80};
    SBattleSprite hover = normal, pressed = normal, disabled = normal;
    hover.x = 10;
    pressed.x = 20;
    disabled.x = 30;
    button.SetOffset(100, 200);
    button.SetNormal(&normal);
    button.SetHover(&hover);
    button.SetPressed(&pressed);
    button.SetDisabled(&disabled);
    // The combined states fix the precedence: hidden beats disabled, disabled beats pressed, and
    // pressed beats hover.
    const struct {
        DWORD state;
        INT32 x; // -1: no record
    } cases[] = {
        {0, 101},
        {kBtlButtonHover, 110},
        {kBtlButtonHover | kBtlButtonPressed, 120},
        {kBtlButtonDisabled | kBtlButtonPressed | kBtlButtonHover, 130},
        {kBtlButtonHidden | kBtlButtonDisabled, -1},
    };
    for (const auto& c : cases) {
        button.SetState(c.state);
        const SBattleSprite* record = button.GetCurrentRecord();
        if (c.x < 0) {
            EXPECT_EQ(record, nullptr) << c.state;
            // A hidden button has no record, so the field checks below must be skipped.
            continue;
        }
        ASSERT_NE(record, nullptr) << c.state;
        EXPECT_EQ(record->x, c.x) << c.state;
        EXPECT_EQ(record->y, 202) << c.state;
        EXPECT_EQ(record->colour, 0x102030u) << c.state;
    }

    // Null puts the construction values back, moved by the offset of the time.
    button.SetOffset(5, 6);
    button.SetNormal(nullptr);
    button.SetState(0);
    SBattleSprite moved = blank;
    moved.x = 5;
    moved.y = 6;
    EXPECT_TRUE(same(*button.GetCurrentRecord(), moved));
}

TEST(BtlButton, NullInputIsRefused) {
    CBtlButton button;
    DWORD out = kUntouched;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(button.Update(nullptr, false, &out), E_INVALIDARG);
    }
    // The refusal must also leave the caller's output alone.
    EXPECT_EQ(out, kUntouched);
}

// Frames of pointer and action, each with the state written and the sounds heard.
TEST_F(BtlButtonTest, PressAndReleaseSequences) {
    struct SFrame {
        INT32 x, y;
        bool held, released, silent;
        DWORD state;
        DWORD sounds;
    };
    // The button covers x 100 to 139 and y 50 to 69, so (139, 69) is still inside while x 99, x
    // 140 and y 70 are outside. A click needs the press to have begun inside and the release to
    // happen inside, and its bit lasts one frame. Sound bit 0 marks entering, bit 1 a click and
    // bit 5 a refused click. Silence mutes the entering sound but not the other two, and a frame
    // that enters with the action held plays nothing.
    const struct {
        const char* name;
        DWORD ownerBits;
        std::vector<SFrame> frames;
    } cases[] = {
        {"click over the button",
         0,
         {{110, 55, false, false, false, kHover, 1u << 0},
          {110, 55, true, false, true, kHover | kPressed, 0},
          {139, 69, false, true, true, kHover | kPressed | kClicked, 1u << 1},
          {139, 69, false, false, true, kHover, 0}}},
        {"press outside, release inside",
         0,
         {{90, 55, true, false, false, 0, 0}, {110, 55, false, true, false, kHover, 1u << 0}}},
        {"press inside, release outside",
         0,
         {{110, 55, true, false, false, kHover | kPressed, 0},
          {140, 55, false, true, false, 0, 0},
          {110, 70, false, false, false, 0, 0}}},
        {"refusing button",
         kBtlButtonRefusing,
         {{110, 55, true, false, true, kBtlButtonRefusing | kHover | kPressed, 0},
          {110, 55, false, true, true, kBtlButtonRefusing | kHover, 1u << 5}}},
        {"hover sound only while not silent",
         0,
         {{100, 50, false, false, false, kHover, 1u << 0},
          {100, 50, false, false, true, kHover, 0},
          {99, 50, false, false, true, 0, 0}}},
    };
    for (const auto& c : cases) {
        // Replaces the whole state, so hover or press bits left by the previous case cannot affect
        // this one, and puts in the bits the owner sets, such as refusing, which must survive
        // every frame.
        m_Button.SetState(c.ownerBits);
        int n = 0;
        for (const SFrame& f : c.frames) {
            SCOPED_TRACE(std::string(c.name) + ", frame " + std::to_string(n++));
            EXPECT_EQ(Frame(f.x, f.y, f.held, f.released, f.silent), f.state);
            EXPECT_EQ(Sounds(), f.sounds);
        }
    }
}

TEST_F(BtlButtonTest, DisabledOrHiddenButtonsStayAsTheyAre) {
    for (DWORD bit : {kBtlButtonDisabled, kBtlButtonHidden}) {
        // The pressed bit is set beforehand so that the release inside the button would complete a
        // click if the button were enabled. Output, state and sounds must all stay unchanged.
        const DWORD state = bit | kBtlButtonPressed;
        m_Button.SetState(state);
        EXPECT_EQ(Frame(110, 55, false, true, false), kUntouched) << bit;
        EXPECT_EQ(m_Button.GetState(), state) << bit;
        EXPECT_EQ(Sounds(), 0u) << bit;
    }
}

} // namespace
