// Dungeon data written by rpgpack into a temporary data folder ("DG/" holds the loose members
// of "DG.arc"), the script variables the floor reader asks, and the program's device object for
// the cockpit and the floor map.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/textcontrol/FontTable.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/rpgpack/RpgPack.h"
#include "tools/wndkit/WndKit.h"

class CDungeonDataTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        // The cockpit's text lines lay out with face 0: synthetic glyphs.
        g_FontTable.RemoveAll();
        SFontRecord box{0, {}, u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        std::u16string(mirabu::kSyntheticFaceName).copy(box.face, kFontFaceChars - 1);
        ASSERT_EQ(g_FontTable.Register(&box, nullptr), S_OK);
        ASSERT_EQ(S_OK, CreateGlobalScenarioVariables(32));
        for (DWORD i = 0; i < 3; ++i) {
            ASSERT_EQ(S_OK, RegisterGlobalScenarioVariable(kVariables[i], i));
        }
    }
    void TearDown() override {
        ReleaseGlobalScenarioVariables();
        g_FontTable.RemoveAll();
        CImageDeviceTest::TearDown();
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

    // The cockpit's and the floor map's pictures into DG/.
    void WriteCockpitPictures() {
        std::string cockpit;
        std::string chips;
        std::string error;
        ASSERT_TRUE(wndkit::BuildCockpitSet(&cockpit, &error)) << error;
        ASSERT_TRUE(wndkit::BuildMapChipSet(&chips, &error)) << error;
        WriteFile("DG/cockpit.kav", cockpit);
        WriteFile("DG/mapchip.kav", chips);
    }

    static constexpr const WCHAR* kVariables[3] = {u"nDungeonMainSearch", u"nDungeonLadderIndex",
                                                   u"nDungeonLadderUpDown"};
};
