// The packer and lister as a user runs them.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void Spill(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (const char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

int RunCommand(const std::string& command) {
    const int status = std::system(command.c_str());
    // A wait status: the exit code in the second byte when the program ended normally.
    return (status & 0x7F) == 0 ? (status >> 8) & 0xFF : -1;
}

class KestCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Root = fs::temp_directory_path() /
                 ("mirabu-kestcli-" + std::to_string(std::rand()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Root);
        m_Binary.resize(5000);
        for (size_t i = 0; i < m_Binary.size(); ++i) {
            m_Binary[i] = char((i * 131) ^ (i >> 3));
        }
        Spill(m_Root / "in" / "Title.txt", "hello");
        Spill(m_Root / "in" / "sub" / "b.bin", m_Binary);
        Spill(m_Root / "in" / "sub" / "deeper" / "empty.dat", "");
        Spill(m_Root / "in" / "日本.txt", "nihon");
    }
    void TearDown() override { fs::remove_all(m_Root); }

    std::string Pack(const std::string& extra = "") {
        return std::string(KESTPACK_EXE) + " " + Quote((m_Root / "out.arc").string()) + " " +
               Quote((m_Root / "in").string()) + extra;
    }
    std::string List(const std::string& name = "") {
        return std::string(KESTLS_EXE) + " " + Quote((m_Root / "out.arc").string()) +
               (name.empty() ? "" : " " + Quote(name));
    }

    fs::path m_Root;
    std::string m_Binary;
};

TEST_F(KestCliTest, PackListAndExtract) {
    for (const std::string mode : {"", " --split 2"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(RunCommand(Pack(mode)), 0);
        ASSERT_EQ(RunCommand(List() + " > " + Quote((m_Root / "list.txt").string())), 0);
        // Entry order is name order; sub-folders are joined with a backslash.
        EXPECT_EQ(Slurp(m_Root / "list.txt"), "0 5000 sub\\b.bin\n"
                                              "1 0 sub\\deeper\\empty.dat\n"
                                              "2 5 Title.txt\n"
                                              "3 5 日本.txt\n");
        ASSERT_EQ(RunCommand(List("SUB\\B.BIN") + " > " + Quote((m_Root / "b.out").string())), 0);
        EXPECT_EQ(Slurp(m_Root / "b.out"), m_Binary);
        ASSERT_EQ(RunCommand(List("日本.txt") + " > " + Quote((m_Root / "n.out").string())), 0);
        EXPECT_EQ(Slurp(m_Root / "n.out"), "nihon");
    }
    EXPECT_TRUE(fs::exists(m_Root / "out001.dat")); // the second part of the split archive
}

TEST_F(KestCliTest, FailuresEndWithAnError) {
    const std::string quiet = " 2> " + Quote((m_Root / "err.txt").string());
    EXPECT_EQ(RunCommand(std::string(KESTPACK_EXE) + quiet), 2);
    EXPECT_NE(RunCommand(List() + quiet), 0); // not packed yet
    ASSERT_EQ(RunCommand(Pack()), 0);
    EXPECT_NE(RunCommand(List("missing.txt") + " > /dev/null" + quiet), 0);
    EXPECT_NE(Slurp(m_Root / "err.txt").find("hr=0x8007049c"), std::string::npos);
    fs::create_directories(m_Root / "emptyfolder");
    EXPECT_NE(RunCommand(std::string(KESTPACK_EXE) + " " + Quote((m_Root / "e.arc").string()) +
                         " " + Quote((m_Root / "emptyfolder").string()) + quiet),
              0);
}

} // namespace
