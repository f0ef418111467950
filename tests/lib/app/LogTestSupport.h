// Temporary folders and a capturing log hook for the tests of this folder.
#pragma once

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "lib/app/Logger.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it.
class CTempFolder {
public:
    CTempFolder() {
        static std::atomic<int> counter{0};
        const auto base = std::filesystem::temp_directory_path();
        for (;;) {
            m_path = base / ("mirabu-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(counter++));
            if (std::filesystem::create_directory(m_path)) {
                break;
            }
        }
    }
    ~CTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    std::string Native(const std::string& name) const { return (m_path / name).string(); }
    std::u16string Wide(const std::string& name) const { return mirabu::Utf8ToUtf16(Native(name)); }

private:
    std::filesystem::path m_path;
};

// Collects every line handed to the log hook while it is installed.
class CCapturedLog {
public:
    struct SLine {
        DWORD level;
        std::u16string text;
    };

    // The hook before it comes back afterwards: a test's run checks keep watching.
    CCapturedLog() : m_previous(GetLogHook()) {
        CExpectedErrors::MarkUsed();
        s_current = this;
        SetLogHook(&Hook);
    }
    ~CCapturedLog() {
        SetLogHook(m_previous);
        s_current = nullptr;
    }
    CCapturedLog(const CCapturedLog&) = delete;
    CCapturedLog& operator=(const CCapturedLog&) = delete;

    std::vector<SLine> Lines() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    bool Contains(std::u16string_view part) {
        for (const SLine& line : Lines()) {
            if (line.text.find(part) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
    }

private:
    static std::int32_t Hook(DWORD level, const WCHAR* text, DWORD) {
        if (CCapturedLog* self = s_current) {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_lines.push_back({level, text});
        }
        return 0;
    }

    inline static CCapturedLog* s_current = nullptr;
    LogHookProc m_previous;
    std::mutex m_mutex;
    std::vector<SLine> m_lines;
};

} // namespace testsupport
