// The game menu's status pictures cover every playable character and weapon of the demo's
// tables, under the names the menu forms from the records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/base/Text.h"
#include "tools/wndkit/WndKit.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

TEST(GameMenuArt, StatusPicturesMatchTheDemoTables) {
    const fs::path tables = fs::path(MIRABU_SOURCE_DIR) / "demo" / "DC";
    std::set<std::u16string> wanted;
    std::ifstream defines(tables / "CharDefine.txt");
    std::string line;
    std::getline(defines, line); // the table's header
    while (std::getline(defines, line)) {
        const std::vector<std::string> f = Fields(line);
        // Ids from 100 are enemies, which have no status picture.
        if (f.size() > 1 && std::stoi(f[0]) < 100) {
            wanted.insert(mirabu::Utf8ToUtf16(f[1]));
        }
    }
    for (const auto& entry : fs::directory_iterator(tables)) {
        if (entry.path().filename().string().ends_with("_Wpn.txt")) {
            std::ifstream weapons(entry.path());
            std::getline(weapons, line);
            while (std::getline(weapons, line)) {
                if (!line.empty()) {
                    wanted.insert(mirabu::Utf8ToUtf16(Fields(line)[0] + ".png"));
                }
            }
        }
    }
    const std::vector<std::u16string> tags = wndkit::GameMenuStatusPictureTags();
    EXPECT_EQ(std::set<std::u16string>(tags.begin(), tags.end()), wanted);
    for (auto set : {wndkit::GameMenuSet::StatusPicture, wndkit::GameMenuSet::StatusPicture2}) {
        std::string kav, error;
        EXPECT_TRUE(wndkit::BuildGameMenuSet(set, &kav, &error)) << error;
    }
}

} // namespace
