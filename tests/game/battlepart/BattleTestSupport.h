// The battle tests' data folder: the characters of the data-table tests loaded into the global
// tables, and battle scripts assembled into "bscp/".
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/game/datachar/CharFixture.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace battletest {

class CBattleTest : public chartest::CCharTest {
protected:
    void SetUp() override {
        CCharTest::SetUp();
        WriteTable("ItemData001.bin", "ItemData\n1\t薬草\therb\t0\t99\t0\t0\t0\t草\n"
                                      "2\t回復薬\tpotion\t0\t20\t0\t0\t0\t薬\n");
        LoadGlobalTables(kDataCharArchive);
    }
    void TearDown() override {
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        CCharTest::TearDown();
    }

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
