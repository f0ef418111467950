// The battle tests' data folder: the characters of the data-table tests loaded into the global
// tables, their battle picture in "btg/bfc.kav", battle scripts assembled into "bscp/", and the
// program's device on a headless window.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/directgraphics/DirectGraphics.h"
#include "game/GameUtil.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/game/HeadlessGameDevice.h"
#include "tests/game/datachar/CharFixture.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace battletest {

// The program's device on a headless window with the bloom work textures.
using gametest::CHeadlessDevice;

// A picture container of small pictures with the given names.
inline std::string PictureContainer(const std::vector<std::string>& names,
                                    std::u16string_view fileName) {
    kavpack::SContainer c;
    for (const std::string& name : names) {
        imgsynth::SPngSpec spec;
        spec.width = spec.height = 16;
        spec.colourType = 6;
        kavpack::SPicture p;
        p.stream = imgsynth::MakePng(spec);
        p.tags = {name};
        c.pictures.push_back(p);
    }
    std::string bytes, error;
    EXPECT_TRUE(kavpack::BuildContainerForName(c, fileName, {}, &bytes, &error)) << error;
    return bytes;
}

class CBattleTest : public chartest::CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        m_Device = std::make_unique<CHeadlessDevice>();
        WriteFile("btg/bfc.kav", PictureContainer({"pic"}, u"bfc.kav"));
        WriteTable("ItemData001.bin", "ItemData\n1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                      "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n");
        WriteMissingGlobalTables();
        LoadGlobalTables(kDataCharArchive);
    }
    void TearDown() override {
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        m_Device.reset();
        CCharTest::TearDown();
    }

    std::unique_ptr<CHeadlessDevice> m_Device;

    // A seed whose first draws rand() % 6 are the given ones.
    static unsigned SeedForSixes(std::vector<int> draws) {
        for (unsigned seed = 1;; ++seed) {
            mirabu::CCrtRandom random(seed);
            bool match = true;
            for (int draw : draws) {
                match = match && random.Next() % 6 == draw;
            }
            if (match) {
                return seed;
            }
        }
    }

    // Assembles a battle script into bscp/NAME.bin.
    void WriteScript(const std::string& name, const std::string& source) {
        std::string binary, errors;
        ASSERT_TRUE(
            tavoasm::Assemble(source, name, &binary, &errors, {}, tavoasm::ECommandSet::Battle))
            << errors;
        WriteFile("bscp/" + name + ".bin", binary);
    }
};

} // namespace battletest
