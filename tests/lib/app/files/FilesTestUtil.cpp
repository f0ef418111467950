/*
 * Gives the file and archive tests a folder of their own and a view of what was logged. The log
 * hook is one setting for the program: lines are dropped by default, and a CLogCapture sends them
 * to a shared list while it lives. Captures must not overlap, because a second one empties the
 * list and the first to end stops the collecting.
 */
#include "FilesTestUtil.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/Sync.h"

namespace filestest {
namespace {

std::vector<std::u16string> g_lines;

std::int32_t CaptureLine(DWORD, const WCHAR* text, DWORD) {
    g_lines.emplace_back(text);
    return 0;
}

// Failures are expected by the hundred here: keep them out of the test output.
std::int32_t DropLine(DWORD, const WCHAR*, DWORD) {
    return 0;
}

class CQuietLog : public ::testing::Environment {
public:
    void SetUp() override { SetLogHook(DropLine); }
};
// Registered during static initialization, so the quiet hook is in place before the first test.
// GoogleTest owns the environment and deletes it.
const auto* const g_quiet = ::testing::AddGlobalTestEnvironment(new CQuietLog);

} // namespace

CScratchFolder::CScratchFolder() {
    static std::atomic<int> serial{0};
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id separates parallel runs, and the serial separates folders made within one
    // run.
    std::string name = "mirabu-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(serial++) + "-" + (test ? test->name() : "x");
    for (char& c : name) {
        // Names of parameterized tests contain slashes, which would otherwise create nested
        // folders.
        if (c == '/') {
            c = '_';
        }
    }
    m_Path = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(m_Path);
    std::filesystem::create_directories(m_Path);
}

CScratchFolder::~CScratchFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_Path, ec);
}

void CScratchFolder::WriteFile(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path p = m_Path / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string CScratchFolder::ReadFile(const std::string& name) const {
    std::ifstream in(m_Path / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

CLogCapture::CLogCapture() {
    // Lines of an earlier capture remain in the list until this point.
    g_lines.clear();
    SetLogHook(CaptureLine);
}

CLogCapture::~CLogCapture() {
    SetLogHook(DropLine);
}

const std::vector<std::u16string>& CLogCapture::Lines() const {
    return g_lines;
}

size_t CLogCapture::CountContaining(std::u16string_view text) const {
    size_t n = 0;
    for (const auto& line : g_lines) {
        if (line.find(text) != std::u16string::npos) {
            ++n;
        }
    }
    return n;
}

void CLogCapture::Clear() {
    g_lines.clear();
}

} // namespace filestest
