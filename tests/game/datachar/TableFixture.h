// Table files written by tablec into a temporary data folder ("DC/" holds the loose members of
// "DC.arc"), and loading them through the game's classes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/File.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tablec/TableCompiler.h"

class CTableTest : public CDataFolderTest {
protected:
    // Compiles source (the text tablec reads) into DC/member.
    void WriteTable(const std::string& member, const std::string& source,
                    const tablec::SFaults& faults = {}, const std::string& folder = "DC") {
        tablec::STable table;
        std::string error;
        ASSERT_TRUE(tablec::ParseSource(source, &table, &error)) << error;
        WriteParsed(member, table, faults, folder);
    }
    void WriteParsed(const std::string& member, const tablec::STable& table,
                     const tablec::SFaults& faults = {}, const std::string& folder = "DC") {
        std::filesystem::create_directories(m_Root / folder);
        std::string error;
        ASSERT_TRUE(tablec::WriteTableFile(PathOf(folder + "/" + member), table, faults, &error))
            << error;
    }
    // Writes the global tables (those the game loads at its start) the test has not written,
    // empty: loading them then finds every member.
    void WriteMissingGlobalTables() {
        static const std::pair<const char*, const char*> kTables[] = {
            {"CharDefine.bin", "CharDefine"},   {"SkillDefine.bin", "SkillDefine"},
            {"SLEffect.bin", "SLEffectSetting"}, {"TrialResult.bin", "TrialResult"},
            {"ItemData001.bin", "ItemData"},     {"EAppDataAdv.bin", "EnemyAppList"}};
        for (const auto& [member, type] : kTables) {
            if (!std::filesystem::exists(m_Root / "DC" / member)) {
                WriteTable(member, std::string(type) + "\n");
            }
        }
    }
    std::string ReadBytes(const std::string& member) {
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(PathOf("DC/" + member), &bytes));
        return bytes;
    }
};
