/*
 * Runs small battle scripts and checks their effect on an array of variables that the tests share
 * with the interpreter. A test writes script source under a file name, sets the input variables,
 * runs from a label and reads the results back from the array. Variables keep their values from
 * one run to the next, so a test sets again those that matter. Covered are conditions, calls,
 * switch and select, arithmetic, random numbers, file loading, name limits and the HP percentage
 * of the running character.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleScript.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "tests/game/battlepart/BattleTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Variables: x 0, y 1, r 2, a 3, b 4, c 5.
const char* const kVars = ".var x 0\n.var y 1\n.var r 2\n.var a 3\n.var b 4\n.var c 5\n";

class BattleScriptTest : public battletest::CBattleTest {
protected:
    void SetUp() override {
        CBattleTest::SetUp();
        ASSERT_EQ(script.Init(vars, 64, nullptr, 0, kBattleScriptLocalBase,
                              BattleScriptCommandTable, kBattleScriptCommandCount, nullptr),
                  S_OK);
    }
    // The running character can be a local of the test body, which is already destroyed here, so
    // the pointer is cleared before anything else is taken down.
    void TearDown() override {
        SetScriptRunningChar(nullptr);
        script.Reset();
        CBattleTest::TearDown();
    }
    // Jumps to the label, loading the file if needed, and runs from there. A failed jump is
    // returned without running anything, so a wrong label shows up as the result of the call.
    HRESULT RunFrom(const char* label, const char* file = "main") {
        const HRESULT hr = script.JumpToLabel(mirabu::Utf8ToUtf16(label).c_str(),
                                              mirabu::Utf8ToUtf16(file).c_str(), false);
        return FAILED(hr) ? hr : script.Run(nullptr, nullptr);
    }
    // These alias the elements whose indexes kVars gives to the same names, so a test reads and
    // writes $x, $y and $r directly.
    INT32& x = vars[0];
    INT32& y = vars[1];
    INT32& r = vars[2];
    INT32 vars[64] = {};
    // Declared after vars, so it is destroyed before the array it was given in SetUp.
    CBattleScript script;
};

} // namespace

TEST_F(BattleScriptTest, ConditionsJumpAndCall) {
    struct SCase {
        const char* op;
        INT32 a, b;
        bool holds;
    };
    const SCase cases[] = {
        {"eq", 3, 3, true}, {"eq", 3, 4, false}, {"ne", 3, 4, true}, {"ne", 3, 3, false},
        {"lt", 2, 3, true}, {"lt", 3, 3, false}, {"gt", 4, 3, true}, {"gt", 3, 3, false},
        {"le", 3, 3, true}, {"le", 4, 3, false}, {"ge", 3, 3, true}, {"ge", 2, 3, false},
        {"rv", 0, 0, true}, {"rv", 5, 0, false}, // without "rv" the value is compared with 0
    };
    // Each operator gets two entry points. jump_ ends with r at 1 if the condition holds and 0 if
    // it falls through. call_ adds 1 in the subroutine if it holds and 10 after the call in either
    // case, so 11 also proves that ret came back.
    std::string source = kVars;
    for (const char* op : {"eq", "ne", "lt", "gt", "le", "ge", "rv"}) {
        const std::string o = op;
        const std::string operands = o == "rv" ? "$x" : "$x, $y";
        source += "jump_" + o + ":\n    if_" + o + " " + operands + ", \"hit\", \"\"\n" +
                  "    set $r, 0\n    stop\n";
        source += "call_" + o + ":\n    .return \"back_" + o + "\"\n    call_if_" + o + " " +
                  operands + ", \"sub\", \"\", \"back_" + o + "\"\n    add $r, 10\n    stop\n";
    }
    source += "hit:\n    set $r, 1\n    stop\nsub:\n    add $r, 1\n    ret\n";
    WriteScript("main", source);

    for (const SCase& c : cases) {
        x = c.a;
        y = c.b;
        // A value that neither branch sets, so a run that does nothing cannot pass.
        r = -1;
        // The test's variables have no "rv": looking it up is reported.
        std::optional<testsupport::CExpectedErrors> noRv;
        // Created just for the "rv" cases and kept until the end of the pass, so it covers both
        // runs below while the other operators must stay free of errors.
        if (std::string(c.op) == "rv")
            noRv.emplace();
        ASSERT_EQ(RunFrom(("jump_" + std::string(c.op)).c_str()), S_OK) << c.op;
        EXPECT_EQ(r, c.holds ? 1 : 0) << c.op << " " << c.a << " " << c.b;
        r = 0;
        ASSERT_EQ(RunFrom(("call_" + std::string(c.op)).c_str()), S_OK) << c.op;
        EXPECT_EQ(r, c.holds ? 11 : 10) << c.op << " " << c.a << " " << c.b;
        EXPECT_TRUE(script.GetFile()->GetCallStack().empty());
    }
}

TEST_F(BattleScriptTest, SwitchSelectAndStop) {
    WriteScript("main", std::string(kVars) +
                            "sw:\n    switch $x, \"none\", \"\", 5, \"first\", \"\", 5, "
                            "\"second\", \"\"\n"
                            "none:\n    set $r, 0\n    stop\n"
                            "first:\n    set $r, 1\n    stop\n"
                            "second:\n    set $r, 2\n    stop\n"
                            "sel:\n    select $x\n    case 1\n    add $r, 1\n    case 2\n"
                            "    add $r, 2\n    break\n    case 3\n    add $r, 4\n"
                            "    end_select\n    add $r, 100\n    stop\n"
                            "stopsub:\n    .return \"rs\"\n    call \"rs\", \"halt\", \"\"\n"
                            "    set $r, 7\n    stop\n"
                            "halt:\n    set $r, 3\n    stop\n"
                            // The flag word keeps the file operand unused.
                            "jmp:\n    jump[value=0x10000] \"far\", \"nowhere\"\n"
                            "    set $r, 9\n    stop\n"
                            "far:\n    set $r, 4\n    stop\n");
    ASSERT_EQ(RunFrom("jmp"), S_OK);
    // Falling through would give 9, and the file "nowhere" does not exist in this test, so 4 shows
    // that the operand was ignored.
    EXPECT_EQ(r, 4);
    x = 5;
    ASSERT_EQ(RunFrom("sw"), S_OK);
    EXPECT_EQ(r, 1); // equal values: the first triple
    x = 6;
    ASSERT_EQ(RunFrom("sw"), S_OK);
    // No triple matches 6, so the label and file right after the value are taken.
    EXPECT_EQ(r, 0);

    // A case body runs into the next case, which tests again; break leaves the block.
    for (const auto& [value, want] : {std::pair{1, 101}, {2, 102}, {3, 104}, {9, 100}}) {
        x = value;
        r = 0;
        ASSERT_EQ(RunFrom("sel"), S_OK);
        // With 1, the first body adds 1, case 2 tests and fails, case 3 fails too, and the 100
        // after the block makes 101. Falling through without a test would give 103.
        EXPECT_EQ(r, want) << value;
    }

    // Stop inside a subroutine ends the run with an empty call stack.
    ASSERT_EQ(RunFrom("stopsub"), S_OK);
    // A stop that merely returned to the caller would leave 7.
    EXPECT_EQ(r, 3);
    EXPECT_TRUE(script.GetFile()->GetCallStack().empty());
    {
        testsupport::CExpectedErrors refused; // nothing to return to
        EXPECT_EQ(script.Return(), HR_NO_MORE_ITEMS);
    }
}

TEST_F(BattleScriptTest, MathAndRandom) {
    WriteScript("main", std::string(kVars) +
                            "math:\n    set $a, 12\n    add $a, 5\n    sub $a, 20\n"
                            "    mul $a, -4\n    div $a, 5\n    div $a, 0\n"
                            "    set $b, 0x0F\n    and $b, 0x3C\n    or $b, 0x100\n"
                            "    xor $b, 0x4\n    set $c, -2147483648\n    div $c, -1\n    stop\n"
                            "rnd:\n    random $x, 5\n    random $y, 0\n    random $r, -5\n"
                            "    stop\n");
    {
        testsupport::CExpectedErrors refused; // the divisions by 0 and of the smallest value by -1
        ASSERT_EQ(RunFrom("math"), S_OK);
    }
    // 12 + 5 - 20 is -3, times -4 is 12, divided by 5 is 2. The division by 0 is reported, leaves
    // the 2 and lets the script go on.
    EXPECT_EQ(vars[3], 2);
    // 0x0F and 0x3C give 0x0C, or 0x100 gives 0x10C, xor 0x4 gives 0x108.
    EXPECT_EQ(vars[4], 0x108);
    // The quotient 2147483648 does not fit in an INT32, so the variable keeps its value.
    EXPECT_EQ(vars[5], INT32(0x80000000));

    mirabu::CrtSrand(7);
    // A second generator with the same seed predicts the draws of the script.
    mirabu::CCrtRandom expected(7);
    y = 42;
    ASSERT_EQ(RunFrom("rnd"), S_OK);
    EXPECT_EQ(x, expected.Next() % 5);
    EXPECT_EQ(y, 42);
    // This is the second draw, so the range 0 before it left y alone and used up no number. The
    // range -5 gives the same result as 5.
    EXPECT_EQ(r, expected.Next() % 5);
}

TEST_F(BattleScriptTest, CallsAcrossFilesReloadEachFile) {
    WriteScript("main", std::string(kVars) + "start:\n    .return \"back\"\n"
                                             "    call \"back\", \"entry\", \"other\"\n"
                                             "    add $r, 100\n    stop\n");
    WriteScript("other", std::string(kVars) + "entry:\n    add $r, 1\n    ret\n");
    ASSERT_EQ(script.Load(u"main"), S_OK);
    ASSERT_EQ(script.Load(u"MAIN"), S_OK); // cached: compared without regard to case
    EXPECT_EQ(script.GetFile()->GetLoadCount(), 1u);
    ASSERT_EQ(RunFrom("start"), S_OK);
    // Both files declare r with index 2 and so work on the same variable: 1 from the subroutine,
    // then 100 after the return.
    EXPECT_EQ(r, 101);
    // main (cached), other, main again: the cache holds one file.
    EXPECT_EQ(script.GetFile()->GetLoadCount(), 3u);
}

TEST_F(BattleScriptTest, EndOfCodeLabelsAndNames) {
    WriteScript("main", std::string(kVars) + "    set $r, 5\ntail:\n    add $r, 1\n");
    ASSERT_EQ(RunFrom("tail"), S_OK);
    // The set before the label is skipped, otherwise r would be 6. Running off the end without a
    // stop still counts as success.
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(script.IsAtEnd());
    EXPECT_EQ(script.GetFile()->GetCommandOffset(), 0u);

    {
        testsupport::CCapturedLog log;
        // With true as the last argument the missing label still fails, but leaves no log line.
        EXPECT_EQ(script.JumpToLabel(u"missing", nullptr, true), E_FAIL);
        EXPECT_TRUE(log.Lines().empty());
    }
    // 128 characters is the longest name accepted; one more is refused.
    const std::string longName(128, 'n');
    WriteScript(longName, std::string(kVars) + "    stop\n");
    EXPECT_EQ(script.Load(mirabu::Utf8ToUtf16(longName).c_str()), S_OK);
    {
        testsupport::CExpectedErrors tooLong;
        EXPECT_EQ(script.Load(mirabu::Utf8ToUtf16(longName + "n").c_str()), E_INVALIDARG);
    }
}

TEST_F(BattleScriptTest, HpPercentOfTheRunningCharacter) {
    WriteTable("H_Grow.bin", "CharGrowth\n" + chartest::GrowRow(1, 0, 500));
    CCharData* hero = nullptr;
    ASSERT_EQ(LoadCharacter(u"Hero", &hero), S_OK);
    CBattleChar fighter;
    ASSERT_EQ(fighter.Setup(hero, 0), S_OK);
    WriteScript("main", std::string(kVars) + "hp:\n    get_hp_percent $r\n    stop\n");

    r = -1;
    ASSERT_EQ(RunFrom("hp"), S_OK);
    EXPECT_EQ(r, -1); // the common script has no running character
    SetScriptRunningChar(&fighter);
    // 500 HP is the full value here, so 250 gives 50. One HP would be 0.2 percent but reads as 1,
    // so that 0 is left for a fighter with no HP.
    for (const auto& [hp, want] : {std::pair{1, 1}, {0, 0}, {250, 50}, {500, 100}}) {
        fighter.GetChar()->SetHp(hp);
        ASSERT_EQ(RunFrom("hp"), S_OK);
        EXPECT_EQ(r, want) << hp;
    }
}
