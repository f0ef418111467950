// Tests of code that runs tasks fail when an error is logged or an exit error is recorded, unless
// the test says it expects that: by capturing the log (testsupport::CCapturedLog: what it
// captures is the test's to check) or with a CExpectedErrors in scope. A test that did either
// may also leave an exit error behind.
#pragma once

#include <atomic>

namespace testsupport {

class CExpectedErrors {
public:
    CExpectedErrors() {
        ++s_depth;
        MarkUsed();
    }
    ~CExpectedErrors() { --s_depth; }
    CExpectedErrors(const CExpectedErrors&) = delete;
    CExpectedErrors& operator=(const CExpectedErrors&) = delete;

    static bool Active() { return s_depth.load() > 0; }
    static void MarkUsed() { s_used = true; }
    // Whether the running test expected errors at some point; cleared at each test's start.
    static bool TakeUsed() { return s_used.exchange(false); }

private:
    inline static std::atomic<int> s_depth{0};
    inline static std::atomic<bool> s_used{false};
};

} // namespace testsupport
