// Dungeon data written by rpgpack into a temporary data folder ("DG/" holds the loose members
// of "DG.arc"), and the script variables the floor reader asks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/rpgpack/RpgPack.h"

class CDungeonDataTest : public CDataFolderTest {
protected:
    void SetUp() override {
        CDataFolderTest::SetUp();
        ASSERT_EQ(S_OK, CreateGlobalScenarioVariables(8));
        for (DWORD i = 0; i < 3; ++i) {
            ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(kVariables[i], i));
        }
    }
    void TearDown() override {
        ReleaseGlobalScenarioVariables();
        CDataFolderTest::TearDown();
    }

    void SetVariable(const WCHAR* name, INT32 value) {
        INT32* v = GetScenarioVariablePtr(name);
        ASSERT_NE(nullptr, v);
        *v = value;
    }

    // Writes the tables of a dungeon source into DG/.
    void WriteDungeon(const std::string& source, const rpgpack::SDungeonFaults& faults = {}) {
        std::vector<rpgpack::SDungeonFile> files;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseDungeonSource(source, &files, &error)) << error;
        std::filesystem::create_directories(m_Root / "DG");
        ASSERT_TRUE(rpgpack::WriteDungeon(PathOf("DG"), files, faults, &error)) << error;
    }
    // Writes the four layers of a floor source into DG/.
    void WriteFloor(const std::string& source, const rpgpack::SFloorFaults& faults = {}) {
        rpgpack::SFloorSource floor;
        std::string error;
        ASSERT_TRUE(rpgpack::ParseFloorSource(source, &floor, &error)) << error;
        std::filesystem::create_directories(m_Root / "DG");
        ASSERT_TRUE(rpgpack::WriteFloor(PathOf("DG"), floor, faults, &error)) << error;
    }

    static constexpr const WCHAR* kVariables[3] = {u"nDungeonMainSearch", u"nDungeonLadderIndex",
                                                   u"nDungeonLadderUpDown"};
};
