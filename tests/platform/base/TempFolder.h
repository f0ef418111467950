// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/base/Text.h"

class CTempFolder {
public:
    CTempFolder() {
        std::string pattern = testing::TempDir() + "mirabu-base-XXXXXX";
        char* made = mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        m_native = pattern;
    }
    ~CTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_native, ec);
    }
    CTempFolder(const CTempFolder&) = delete;
    CTempFolder& operator=(const CTempFolder&) = delete;

    const std::string& Native() const { return m_native; }
    // A path inside, as the program spells paths (UTF-16).
    std::u16string Path(std::u16string_view rel = u"") const {
        std::u16string p = mirabu::Utf8ToUtf16(m_native);
        if (!rel.empty()) {
            p += u'/';
            p += rel;
        }
        return p;
    }

private:
    std::string m_native;
};
