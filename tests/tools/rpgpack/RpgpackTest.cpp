// rpgpack's command line: a floor and a dungeon source compiled and listed back, the fault
// options the game refuses or cuts, and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"

namespace {

#ifdef RPGPACK_EXE
// The tests run the built program through the shell and see only its exit code, its output and its
// files. They exist only where the build defines RPGPACK_EXE.
class RpgpackTest : public ::testing::Test {
protected:
    // The arguments reach the shell as they are, which lets callers add redirections. File names
    // therefore have to go through Q first.
    int Run(const std::string& arguments) {
        return testsupport::RunShell(testsupport::ShellQuote(RPGPACK_EXE) + " " + arguments);
    }
    // An empty name gives the temporary folder itself, which the floor and dungeon commands take
    // as their output folder.
    std::string Q(const std::string& name) {
        return testsupport::ShellQuote(m_Folder.Native(name));
    }
    // A file that cannot be read fails the test but does not stop it, since ASSERT macros cannot
    // be used in a function that returns a value.
    std::string Read(const std::string& name) {
        std::string text;
        EXPECT_TRUE(mirabu::ReadWholeFile(m_Folder.Wide(name), &text));
        return text;
    }

    testsupport::CTempFolder m_Folder;
};

TEST_F(RpgpackTest, FloorsAndTablesListBack) {
    // The map's single row is moved by the offset 1 2, so '.' lands in column 1 of row 2 and 'm'
    // in column 2. The output's name, F_B.bin, starts with the name given here.
    std::ofstream(m_Folder.Native("f.txt"), std::ios::binary)
        << "name\tF\noffset\t1\t2\nlegend\n.\tA\t0\t\t1\nm\tBc\tM7\tS2\t3\nmap\n.m\n";
    ASSERT_EQ(0, Run("floor " + Q("f.txt") + " " + Q("")));
    ASSERT_EQ(0, Run("--list floor " + Q("F_B.bin") + " > " + Q("b.txt")));
    const std::string listed = Read("b.txt");
    // Row 2: a wall, then the two drawn cells, then walls.
    const size_t row2 = listed.find('\n', listed.find('\n', listed.find('\n') + 1) + 1) + 1;
    // The search before this skips three line ends, those of the kind line and of rows 0 and 1.
    // The nine characters are four cells with their tabs: wall, 0, M7, wall.
    EXPECT_EQ("1\t0\tM7\t1\t", listed.substr(row2, 9)) << listed.substr(0, 400);
    EXPECT_EQ(65, std::count(listed.begin(), listed.end(), '\n')); // kind line and 64 rows

    // Fewer rows than a floor has are refused by the game; a long cell is cut to two.
    ASSERT_EQ(0, Run("floor " + Q("f.txt") + " " + Q("") + " --rows 63 --cell 1 2 2 M12"));
    // Writing the short floor succeeded with exit code 0; it is the listing that refuses it. The
    // fault options thus make bad files on purpose instead of rejecting them.
    EXPECT_EQ(1, Run("--list floor " + Q("F_B.bin") + " > /dev/null 2>&1"));
    ASSERT_EQ(0, Run("floor " + Q("f.txt") + " " + Q("") + " --cell 1 2 2 M12"));
    ASSERT_EQ(0, Run("--list floor " + Q("F_B.bin") + " > " + Q("b.txt")));
    // The position found in the first listing still holds, because only a cell in row 2 changed
    // and the text before that row is the same.
    EXPECT_EQ("1\t0\tM1\t1\t", Read("b.txt").substr(row2, 9));

    // Each bracketed header names an output file and the kind of its records, so one source yields
    // several files. Hosuu takes five cells a record and OtherChoise eleven.
    std::ofstream(m_Folder.Native("d.txt"), std::ios::binary)
        << "# steps\n[STEPS.bin Hosuu]\n3\t5\t100\t100\t100\n[CHOICE.bin OtherChoise]\n"
           "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\n";
    ASSERT_EQ(0, Run("dungeon " + Q("d.txt") + " " + Q("")));
    ASSERT_EQ(0, Run("--list Hosuu " + Q("STEPS.bin") + " > " + Q("s.txt")));
    EXPECT_EQ("Hosuu\n3\t5\t100\t100\t100\n", Read("s.txt"));
    // The source holds one STEPS.bin record, so a count of 4 does not fit the file, and the
    // listing must fail.
    ASSERT_EQ(0, Run("dungeon " + Q("d.txt") + " " + Q("") + " --count STEPS.bin 4"));
    EXPECT_EQ(1, Run("--list Hosuu " + Q("STEPS.bin") + " > /dev/null 2>&1"));

    // Source errors name the line; wrong arguments are told apart.
    std::ofstream(m_Folder.Native("bad.txt"), std::ios::binary) << "[A.bin Hosuu]\n1\t2\n";
    EXPECT_EQ(1, Run("dungeon " + Q("bad.txt") + " " + Q("") + " 2> " + Q("err.txt")));
    EXPECT_NE(std::string::npos, Read("err.txt").find("bad.txt:2: "));
    // Exit code 1 stands for bad data or a bad source, 2 for a wrong command line, such as an
    // unknown kind.
    EXPECT_EQ(2, Run("--list Nothing " + Q("STEPS.bin") + " 2> /dev/null"));
    // The shell takes "2>" as a redirection, not as a value, so --rows is left without its number.
    EXPECT_EQ(2, Run("floor " + Q("f.txt") + " " + Q("") + " --rows 2> /dev/null"));
}

TEST_F(RpgpackTest, FieldMapsInBothFormsListBack) {
    std::ofstream(m_Folder.Native("m.txt"), std::ios::binary)
        << "Scene \"s.vgs\";\nPlace \"浜辺\" { Position 10 20; }\nAlias \"海岸\" { Place \"浜辺\"; "
           "}\n";
    // The two runs differ only in the output's name, so its extension picks the form. Both files
    // must list the same place and alias.
    for (const char* out : {"m.dtax", "m.bin"}) {
        ASSERT_EQ(0, Run("fieldmap " + Q("m.txt") + " " + Q(out)));
        ASSERT_EQ(0, Run("--list fieldmap " + Q(out) + " > " + Q("l.txt")));
        const std::string listed = Read("l.txt");
        EXPECT_NE(std::string::npos, listed.find("Place 0 \"浜辺\" at 10 20")) << listed;
        EXPECT_NE(std::string::npos, listed.find("Alias 0 \"海岸\" -> \"浜辺\"")) << listed;
    }
    EXPECT_EQ("DTFA", Read("m.bin").substr(0, 4));
    // A definition the game refuses is not written.
    std::ofstream(m_Folder.Native("bad.txt"), std::ios::binary) << "Alias \"a\" { }\n";
    EXPECT_EQ(1, Run("fieldmap " + Q("bad.txt") + " " + Q("bad.dtax") + " 2> " + Q("err.txt")));
    EXPECT_NE(std::string::npos, Read("err.txt").find("the game refuses the definition"));
    // A refused definition must not leave a file behind that could be taken for a good one.
    EXPECT_FALSE(std::filesystem::exists(m_Folder.Native("bad.dtax")));
}

TEST_F(RpgpackTest, TrainingTablesListBackAndTheirFaults) {
    std::ofstream(m_Folder.Native("t.txt"), std::ios::binary)
        << "# gains\n1\t2\t3\t4\n5 6 7 8\n-1 0 0 9\n0 0 0 0\n";
    ASSERT_EQ(0, Run("training " + Q("t.txt") + " " + Q("t.bin")));
    ASSERT_EQ(0, Run("--list training " + Q("t.bin") + " > " + Q("l.txt")));
    // The source mixes tabs and spaces and has a comment; the listing has tabs only, no comment,
    // and the kind in its first line.
    EXPECT_EQ("Training\n1\t2\t3\t4\n5\t6\t7\t8\n-1\t0\t0\t9\n0\t0\t0\t0\n", Read("l.txt"));
    // A table holds four records. The option writes one too few or one too many, and the listing
    // still succeeds and shows what is there.
    for (const char* records : {"3", "5"}) {
        ASSERT_EQ(0, Run("training " + Q("t.txt") + " " + Q("f.bin") + " --records " + records));
        ASSERT_EQ(0, Run("--list training " + Q("f.bin") + " > " + Q("f.txt")));
        const std::string listed = Read("f.txt");
        // The kind line adds one: 3 records give 4 lines, and 5 give 6.
        EXPECT_EQ(size_t(std::stoi(records)) + 1,
                  size_t(std::count(listed.begin(), listed.end(), '\n')))
            << listed;
    }
    const struct {
        const char* source;
        const char* error;
    } bad[] = {{"1 2 3\n", "1: a record holds four gains"},
               {"1 2 3 x\n", "1: \"x\" is not a whole number"},
               {"1 2 3 4\n", "1 records: the table holds four"}};
    // In the first two messages the leading 1 is the line number. In the third it is the number of
    // records found, as a missing record has no line to point to.
    for (const auto& b : bad) {
        std::ofstream(m_Folder.Native("b.txt"), std::ios::binary) << b.source;
        EXPECT_EQ(1, Run("training " + Q("b.txt") + " " + Q("b.bin") + " 2> " + Q("err.txt")));
        EXPECT_NE(std::string::npos, Read("err.txt").find(b.error)) << Read("err.txt");
    }
    EXPECT_EQ(2, Run("training " + Q("t.txt") + " " + Q("t.bin") + " --records 2> /dev/null"));
}

TEST_F(RpgpackTest, WeaponTreesListBackAsTheirRows) {
    // Each row has 14 cells, and empty ones count, so the tabs must stay. The second row names the
    // first as its fourth cell.
    const std::string rows = "Wpn01_l1_001\t12\t655\t\t\t\t\t\t\t\t\t\t\t0\n"
                             "Wpn01_l2_001\t-3\t500\tWpn01_l1_001\t\t\t\t\tx\t\t\t\t\t3\n";
    { std::ofstream(m_Folder.Native("t.txt")) << "# a comment\n" << rows; }
    ASSERT_EQ(0, Run("weapontree " + Q("t.txt") + " " + Q("t.bin")));
    ASSERT_EQ(0, Run("--list weapontree " + Q("t.bin") + " > " + Q("l.txt")));
    // Unlike the other listings this one has no kind line, which is why it can serve as a source
    // below.
    EXPECT_EQ(rows, Read("l.txt"));
    // The listing compiles to the same bytes.
    ASSERT_EQ(0, Run("weapontree " + Q("l.txt") + " " + Q("t2.bin")));
    EXPECT_EQ(Read("t.bin"), Read("t2.bin"));

    { std::ofstream(m_Folder.Native("bad.txt")) << "# a comment\n" << rows << "Wpn01\t1\n"; }
    EXPECT_EQ(1, Run("weapontree " + Q("bad.txt") + " " + Q("bad.bin") + " 2> " + Q("err.txt")));
    EXPECT_EQ(0u, Read("err.txt").find(m_Folder.Native("bad.txt") + ":4: 2 cells"));
    EXPECT_EQ(2, Run("weapontree " + Q("t.txt") + " 2> /dev/null"));
}
#endif

} // namespace
