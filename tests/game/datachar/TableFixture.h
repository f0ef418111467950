// Table files written by tablec into a temporary data folder ("DC/" holds the loose members of
// "DC.arc"), and loading them through the game's classes.
#pragma once

#include <gtest/gtest.h>

#include <string>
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
    std::string ReadBytes(const std::string& member) {
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(PathOf("DC/" + member), &bytes));
        return bytes;
    }
};
