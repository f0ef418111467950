// The game menu's status pictures cover every playable character and weapon of the demo's
// tables, under the names the menu forms from the records, and the game's lookup finds each.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/utilitys/KavUtility.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/utilitys/DataFolderFixture.h"
#include "tools/wndkit/WndKit.h"

namespace {

namespace fs = std::filesystem;

// Gathers the picture names the demo's tables call for, compares them with the tags wndkit offers,
// then builds both picture sets and looks up each name in them with FindKavPictureIndex. The set
// of wanted names is the measure for both steps, so the tables are read first. Fields splits the
// tab-separated lines; an empty line gives no fields at all, so callers check before they index.
std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) {
        fields.push_back(field);
    }
    return fields;
}

// Adds nothing to the fixture; TEST_F takes the suite's name from the class, so a type of its own
// gives a suite of its own.
class GameMenuArt : public CDataFolderTest {};

TEST_F(GameMenuArt, StatusPicturesMatchTheDemoTables) {
    const fs::path tables = fs::path(MIRABU_SOURCE_DIR) / "demo" / "DC";
    // A set, so a name that occurs in several tables counts once and the order of the files does
    // not matter.
    std::set<std::u16string> wanted;
    std::ifstream defines(tables / "CharDefine.txt");
    std::string line;
    std::getline(defines, line); // the table's header
    while (std::getline(defines, line)) {
        // The size check comes before std::stoi, which would throw on text that is not a number.
        // The second column is taken as written, while weapon names below get ".png" added.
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
                // Needed because Fields returns nothing for an empty line and [0] would be out of
                // range.
                if (!line.empty()) {
                    wanted.insert(mirabu::Utf8ToUtf16(Fields(line)[0] + ".png"));
                }
            }
        }
    }
    const std::vector<std::u16string> tags = wndkit::GameMenuStatusPictureTags();
    // Equality works both ways: a table entry without a picture fails, and so does a picture no
    // table asks for.
    EXPECT_EQ(std::set<std::u16string>(tags.begin(), tags.end()), wanted);
    const struct {
        wndkit::GameMenuSet set;
        const char* file;
    } sets[] = {{wndkit::GameMenuSet::StatusPicture, "StatusPicture.kav"},
                {wndkit::GameMenuSet::StatusPicture2, "StatusPicture2.kav"}};
    for (const auto& s : sets) {
        std::string kav, error;
        ASSERT_TRUE(wndkit::BuildGameMenuSet(s.set, &kav, &error)) << error;
        WriteFile(s.file, kav);
        const HANDLE file = CreateFileW(PathOf(s.file).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        const std::u16string container = mirabu::Utf8ToUtf16(s.file);
        // Two names that led to the same picture would leave fewer indices than names.
        std::set<DWORD> indices;
        for (const std::u16string& name : wanted) {
            DWORD index = 0;
            // The lookups share one handle, and each has to start from the beginning of the
            // container.
            SetFilePointer(file, 0, nullptr, FILE_BEGIN);
            EXPECT_EQ(FindKavPictureIndex(&index, file, container.c_str(), name.c_str(), false,
                                          nullptr, 0),
                      S_OK)
                << s.file << " " << mirabu::Utf16ToUtf8(name);
            indices.insert(index);
        }
        // Each name has a picture of its own.
        EXPECT_EQ(indices.size(), wanted.size()) << s.file;
        CloseHandle(file);
    }
}

} // namespace
