// Watches every test of the program: an error-level log line or an exit error that the test did
// not expect fails it. Linked into the programs whose code runs tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "common/ErrorReport.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace {

std::atomic<int> g_unexpected{0};
std::mutex g_firstLock;
std::string g_first;

std::int32_t WatchingHook(DWORD level, const WCHAR* text, DWORD user) {
    if (level == LogLevelError && !testsupport::CExpectedErrors::Active()) {
        if (g_unexpected++ == 0) {
            std::lock_guard<std::mutex> lock(g_firstLock);
            g_first = mirabu::Utf16ToUtf8(text);
        }
    }
    return DefaultLogHook(level, text, user);
}

class CStrictRun : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override {
        g_unexpected = 0;
        testsupport::CExpectedErrors::TakeUsed();
        g_ExitErrorKind = EXIT_ERROR_NONE;
        SetLogHook(&WatchingHook);
    }
    // Reported on the program (it then fails) with the test's name: the test's own result is
    // already closed when listeners hear of its end.
    void OnTestEnd(const testing::TestInfo& info) override {
        const std::string test = std::string(info.test_suite_name()) + "." + info.name();
        const bool expected = testsupport::CExpectedErrors::TakeUsed();
        if (g_unexpected > 0) {
            std::lock_guard<std::mutex> lock(g_firstLock);
            ADD_FAILURE() << test << ": " << g_unexpected << " error line(s) logged, the first: " << g_first;
        }
        if (HasExitError() && !expected) {
            ADD_FAILURE() << test << ": an exit error was recorded: kind " << g_ExitErrorKind << ", code 0x"
                          << std::hex << g_ExitErrorCode;
        }
        g_ExitErrorKind = EXIT_ERROR_NONE;
        SetLogHook(nullptr);
    }
};

const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new CStrictRun);
    return true;
}();

} // namespace
