// A temporary data folder for tests: g_DataFolder points at it (with a trailing separator)
// and the data-source mode is the game's, both restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "platform/base/Text.h"

class CDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mirabu-data-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Root = pattern;
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(m_Root.string() + "/"));
        m_SavedMode = GetDataSourceMode();
        SetDataSourceMode(DataSourceLooseFirst);
    }
    void TearDown() override {
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        SetDataSourceMode(m_SavedMode);
        std::error_code ignored;
        std::filesystem::remove_all(m_Root, ignored);
    }

    // Writes a file under the data folder ("zui/a.bin"), creating its folders.
    void WriteFile(const std::string& relative, std::string_view bytes) {
        const std::filesystem::path path = m_Root / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::u16string PathOf(const std::string& relative) const {
        return mirabu::Utf8ToUtf16((m_Root / relative).string());
    }

    std::filesystem::path m_Root;

private:
    WCHAR m_SavedFolder[MAX_PATH] = {};
    DWORD m_SavedMode = DataSourceLooseFirst;
};
