// Shared pieces of the file and archive tests: a scratch folder and a captured log.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace filestest {

// A fresh folder under the system's temporary folder, removed afterwards.
class CScratchFolder {
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return m_Path; }
    // A path inside the folder, as the game's code takes it.
    std::u16string Wide(const std::string& name) const {
        return mirabu::Utf8ToUtf16((m_Path / name).string());
    }
    std::u16string Wide() const { return mirabu::Utf8ToUtf16(m_Path.string()); }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;

private:
    std::filesystem::path m_Path;
};

// Collects the log lines of its lifetime.
class CLogCapture {
public:
    CLogCapture();
    ~CLogCapture();
    CLogCapture(const CLogCapture&) = delete;
    CLogCapture& operator=(const CLogCapture&) = delete;

    const std::vector<std::u16string>& Lines() const;
    size_t CountContaining(std::u16string_view text) const;
    void Clear();
};

} // namespace filestest
