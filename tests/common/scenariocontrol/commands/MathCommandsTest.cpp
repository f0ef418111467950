/*
 * Runs the arithmetic, bit and random commands as small scripts and checks the cells they write,
 * the value left in rv and whether the run fails. A test sets cells through Local or Global,
 * assembles a script with Start, steps it with RunValues or RunFrames and compares what #600
 * recorded. Local(0) backs $rv, Local(1) $a, Local(2) $b and Local(15) $last. These cells and
 * m_Failed outlive a single script, so loops over cases that may fail set them again each time.
 */
#include <climits>
#include <optional>

#include "CommandsTestSupport.h"
#include "platform/base/Random.h"

namespace cmdtest {
namespace {

using Values = std::vector<std::string>;

class MathCommandsTest : public CommandsTest {};

struct SMathCase {
    const char* command; // works on $a, which starts at a
    INT32 a;
    INT32 rv;
    INT32 expected;
};

// Each case: a and rv set beforehand, one command, then a is recorded in the same frame.
TEST_F(MathCommandsTest, OperationsWithDirectOperandAndByRv) {
    // Results wrap at 32 bits: 65536 * 65536 is 2^32 and leaves 0, and INT_MIN * 5 leaves INT_MIN.
    // Division truncates toward zero, so -7 / 2 gives -3 and not -4.
    const SMathCase cases[] = {
        {"set $a, -4", 9, 0, -4},
        {"add $a, 1", INT_MAX, 0, INT_MIN},
        {"sub $a, 1", INT_MIN, 0, INT_MAX},
        {"mul $a, 65536", 65536, 0, 0},
        {"mul $a, -3", 7, 0, -21},
        {"div $a, 2", -7, 0, -3},
        {"div $a, -2", 7, 0, -3},
        {"div $a, -1", INT_MAX, 0, -INT_MAX},
        {"and $a, 0x0FF0", 0x1234, 0, 0x0230},
        {"or $a, 0x0F", 0x30, 0, 0x3F},
        {"xor $a, -1", 0x55, 0, ~0x55},
        {"add $a, $b", 5, 0, 5}, // b is 0
        // By rv: operand rv of the candidates 1 .. n-1; out of that range nothing is written.
        {"set_by_rv $a, 10, 20, 30", 1, 2, 20},
        {"set_by_rv $a, 10, 20, 30", 1, 3, 30},
        {"set_by_rv $a, 10, 20, 30", 1, 0, 1},
        {"set_by_rv $a, 10, 20, 30", 1, 4, 1},
        {"set_by_rv $a, 10, 20, 30", 1, -1, 1},
        {"add_by_rv $a, 5, 6", 100, 1, 105},
        {"sub_by_rv $a, 5, 6", 100, 2, 94},
        {"mul_by_rv $a, 5", INT_MIN, 1, INT_MIN},
        {"div_by_rv $a, 5, -4", -9, 2, 2},
        {"and_by_rv $a, 6", 3, 1, 2},
        {"or_by_rv $a, 6", 3, 1, 7},
        {"xor_by_rv $a, 6", 3, 1, 5},
        {"set_by_rv $a", 8, 1, 8},
    };
    for (const SMathCase& c : cases) {
        SCOPED_TRACE(c.command);
        // Start leaves the store as it is, so the command finds the values written here.
        Local(1) = c.a;
        Local(0) = c.rv;
        // The closing wait gives up the frame right after the record, so the script does not run
        // past its last command.
        CTaskInfo* task =
            Start(std::string("start:\n") + c.command + "\n#600 $a\nwait 100000, 0\n");
        EXPECT_EQ(RunValues(task, 1), Values{std::to_string(c.expected)});
        EXPECT_FALSE(m_Failed);
    }
}

TEST_F(MathCommandsTest, CellRecordIsWrittenInPlaceAndArgumentsReachTheCallersVariable) {
    Local(1) = 3;
    // Operands count from 0, so in f %2 is $a and %3 is cell(4), the value held in the call's own
    // record. The function makes a 3 * 5 = 15 and the cell 4 + 1 = 5; it records the 5 first, then
    // the caller records 15 and the untouched b.
    CTaskInfo* task = Start(R"(
start:
    set cell(3), 9
.return back
    call_args "f", "", $a, cell(4), "back"
    #600 $a, $b
    wait 100000, 0
.function f
    mul %2, 5
    add %3, 1
    #600 %3
    ret
)");
    EXPECT_EQ(RunValues(task, 1), (Values{"5", "15", "0"}));
    EXPECT_FALSE(m_Failed);
}

// Commands that cannot do what they are asked: the command fails, which ends the run.
TEST_F(MathCommandsTest, FailuresEndTheRun) {
    struct SFailCase {
        const char* command;
        INT32 a;
        INT32 rv;
    };
    // INT_MIN / -1 has no 32-bit result and is refused like a division by 0, while INT_MAX / -1
    // passes in the test above.
    const SFailCase cases[] = {
        {"div $a, 0", 5, 0},       {"div $a, -1", INT_MIN, 0},
        {"div_by_rv $a, 0", 5, 1}, {"div_by_rv $a, 3, -1", INT_MIN, 2},
        {"set 5, 1", 0, 0},      // no cell to write
        {"#33[aux=1] $a", 0, 0}, // fewer operands than the command reads
        {"#41[aux=0]", 0, 1},    // no destination operand at all
        {"add $z, 1", 0, 0},     // a variable beyond the store
    };
    for (const SFailCase& c : cases) {
        SCOPED_TRACE(c.command);
        Local(1) = c.a;
        Local(0) = c.rv;
        // The flag stays set after a failing case and would hide a later case that wrongly
        // succeeds.
        m_Failed = false;
        CTaskInfo* task = Start(std::string(".var z 0x8100\nstart:\n") + c.command +
                                "\n#600 $a\nwait 100000, 0\n");
        testsupport::CExpectedErrors refused;
        // The #600 after the command records nothing, so the run stopped at the failing command
        // itself.
        EXPECT_EQ(RunValues(task, 1), Values{});
        EXPECT_TRUE(m_Failed);
        // A refused command must leave its destination as it was.
        EXPECT_EQ(Local(1), c.a);
    }
}

TEST_F(MathCommandsTest, ByRvWithoutCellOnlyLogsAndGoesOnNextFrame) {
    CTaskInfo* task = Start(R"(
start:
    set $rv, 1
    set_by_rv 5, 1
    #600 1
    wait 100000, 0
)");
    testsupport::CExpectedErrors reported; // the missing cell
    // The empty first frame shows that the command gives up the frame after its report; the mark
    // follows in the second. The plain "set 5, 1" ends the run instead.
    EXPECT_EQ(RunFrames(task, 2), (Values{"|", "|", "0:1"}));
    EXPECT_FALSE(m_Failed);
}

TEST_F(MathCommandsTest, MissingRvFailsTheCommandsThatNeedIt) {
    g_ScenarioVariables = nullptr; // no store defines "rv"
    // With no bits to test, bit_test_all holds and would store 7, so it is the missing rv that
    // makes it fail.
    const char* commands[] = {"set_by_rv $a, 1", "random 5", "bit_test_all[aux=0] 1, 7, $a",
                              "if_rv 0, \"start\", \"\""};
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        m_Failed = false;
        CTaskInfo* task = Start(std::string("start:\n") + command + "\n#600 1\n");
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(RunValues(task, 1), Values{});
        EXPECT_TRUE(m_Failed);
    }
}

struct SBitCase {
    const char* command;
    bool fails;
    INT32 a, b, last; // the cells afterwards (a and b start at 0, last at 0)
};

TEST_F(MathCommandsTest, BitSetAndClearOverRunsOfVariables) {
    // The operands are the run's length in variables, its first variable and the bit numbers, with
    // aux giving how many bit numbers follow. Bit n lies in variable n / 32 at position n % 32: 33
    // is bit 1 of b and 63 its sign bit, together INT_MIN | 2. The list of 33 numbers is refused
    // before any bit is set, although each of them lies below 64.
    const SBitCase cases[] = {
        {"bit_set[aux=1] 1, $a, 31", false, INT_MIN, 0, 0},
        {"bit_set[aux=3] 2, $a, 0, 33, 63", false, 1, INT_MIN | 2, 0},
        {"bit_set[aux=0] 1, $a", false, 0, 0, 0},
        {"bit_set[aux=1] 1, $a, 32", true, 0, 0, 0},
        // bits before the bad one stay set
        {"bit_set[aux=2] 1, $a, 4, 40", true, 16, 0, 0},
        // the last variable of the store: the run cannot go past it, whatever the size says
        {"bit_set[aux=1] 4, $last, 31", false, 0, 0, INT_MIN},
        {"bit_set[aux=1] 4, $last, 32", true, 0, 0, 0},
        {"bit_set[aux=1] 0, $a, 0", true, 0, 0, 0},
        {"bit_set[aux=1] 1001, $a, 0", true, 0, 0, 0},
        {"bit_set[aux=1] -1, $a, 0", true, 0, 0, 0},
        {"bit_set[aux=1] 1, 5, 0", true, 0, 0, 0},
        {"bit_set[aux=1] 1, $a, -1", true, 0, 0, 0},
        {"bit_set[aux=33] 2, $a, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,"
         "24,25,26,27,28,29,30,31,32",
         true, 0, 0, 0},
        {"bit_clear[aux=2] 2, $d, 0, 63", false, 0, 0, 0},
    };
    for (const SBitCase& c : cases) {
        SCOPED_TRACE(c.command);
        Local(1) = Local(2) = Local(15) = 0;
        m_Failed = false;
        CTaskInfo* task = Start(std::string("start:\n") + c.command + "\nwait 100000, 0\n");
        // Errors are expected for the failing cases only; the optional keeps the object alive
        // through RunFrames when it is needed.
        std::optional<testsupport::CExpectedErrors> refused;
        if (c.fails) {
            refused.emplace();
        }
        RunFrames(task, 1);
        EXPECT_EQ(m_Failed, c.fails);
        EXPECT_EQ(Local(1), c.a);
        EXPECT_EQ(Local(2), c.b);
        EXPECT_EQ(Local(15), c.last);
    }
}

TEST_F(MathCommandsTest, BitClearAndRunsInTheGlobalStoreAndInCellRecords) {
    // All bits start set. Clearing 0 and 31 leaves 0x7FFFFFFE = 2147483646 in d, and bit 63 is the
    // sign bit of the next variable, which becomes INT_MAX.
    Local(4) = -1;
    Local(5) = -1;
    Global(7) = 0;
    CTaskInfo* task = Start(R"(
start:
    bit_clear[aux=3] 2, $d, 0, 31, 63
    #600 $d
    bit_set[aux=1] 1, $glast, 3
    #600 $glast
    bit_set[aux=1] 1, cell(0), 3
    #600 1
    bit_set[aux=1] 2, $glast, 32
    #600 2
)");
    testsupport::CExpectedErrors refused; // the last command
    // The 2 is absent because $glast ends the global store: a length of 2 does not make bit 32
    // reachable.
    EXPECT_EQ(RunValues(task, 1), (Values{"2147483646", "8", "1"}));
    EXPECT_TRUE(m_Failed);
    EXPECT_EQ(Local(5), INT_MAX);
}

TEST_F(MathCommandsTest, BitTestsStoreTheResultIntoRv) {
    struct SCase {
        const char* command;
        INT32 a;
        INT32 rv; // rv afterwards (starts at -1)
    };
    // The value to store is the second operand. An empty list of bits counts as true for "all" and
    // as false for "any"; a test that does not hold leaves rv alone.
    const SCase cases[] = {
        {"bit_test_all[aux=2] 1, 77, $a, 0, 3", 9, 77},
        {"bit_test_all[aux=2] 1, 77, $a, 0, 3", 1, -1},
        {"bit_test_all[aux=0] 1, 77, $a", 0, 77},
        {"bit_test_any[aux=0] 1, 77, $a", -1, -1},
        {"bit_test_any[aux=2] 1, 77, $a, 4, 3", 8, 77},
        {"bit_test_any[aux=2] 1, 77, $a, 4, 2", 8, -1},
        {"bit_test_any[aux=1] 2, 5, $a, 32", 0, 5}, // bit 0 of b (b is 1)
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.command);
        // None of the stored values is -1, so -1 afterwards means rv was not written.
        Local(0) = -1;
        Local(1) = c.a;
        Local(2) = 1;
        CTaskInfo* task =
            Start(std::string("start:\n") + c.command + "\n#600 $rv\nwait 100000, 0\n");
        EXPECT_EQ(RunValues(task, 1), Values{std::to_string(c.rv)});
        EXPECT_FALSE(m_Failed);
    }
    m_Failed = false;
    // A bit outside the run fails the command rather than counting as clear.
    CTaskInfo* task = Start("start:\nbit_test_all[aux=1] 1, 5, $last, 32\n#600 1\n");
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(RunValues(task, 1), Values{});
    EXPECT_TRUE(m_Failed);
}

TEST_F(MathCommandsTest, RandomDrawsFromTheSystemGenerator) {
    const unsigned seed = 12345;
    const INT32 moduli[] = {10, -3, 1, 0, 1000};
    std::string source = "start:\n";
    Values expected;
    mirabu::CCrtRandom generator(seed);
    for (INT32 m : moduli) {
        source += "random " + std::to_string(m) + "\n#600 $rv\n";
        // The draw comes before the check for 0, because a modulus of 0 also uses up a number;
        // otherwise the value for 1000 would be one draw off.
        const int r = generator.Next();
        expected.push_back(std::to_string(m == 0 ? 0 : r % m));
    }
    source += "wait 100000, 0\n";
    // The same seed as the local generator, so both give the same sequence as long as nothing else
    // draws before the script runs.
    mirabu::CrtSrand(seed);
    CTaskInfo* task = Start(source);
    const Values values = RunValues(task, 1);
    EXPECT_EQ(values, expected);
    // The remainder takes the sign of the dividend, so a modulus of -3 still gives 0 to 2.
    EXPECT_EQ(values[1].find('-'), std::string::npos);
    EXPECT_EQ(values[2], "0");
}

} // namespace
} // namespace cmdtest
