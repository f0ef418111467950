/*
 * Loads field map definitions from memory and from disk and checks what they hold, what they
 * refuse and which file is chosen. Bytes turns one UTF-8 text into either the source form or the
 * compiled form, and most tests run the same text through both, so the two loaders must agree. The
 * disk test goes through the map name in the save data and a data folder swapped for its duration.
 * The last test closes the circle: the packing tool's output is listed again, and it refuses what
 * the game would refuse.
 */
#include "game/fieldmap/FieldMapDefData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/Folders.h"
#include "game/SaveData/PrivateSaveData.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/dtfac/DefCompiler.h"
#include "tools/rpgpack/FieldMapPack.h"
#include "tests/support/StrictRun.h"

namespace {

// The code for a definition that can be parsed but breaks a rule, such as too many places or a
// name used twice. A name that is too long has its own code.
const HRESULT kCheck = MakeHr(0x8007049Cu);

// The definition in the form asked for, made from UTF-8 text by the definition compiler.
std::string Bytes(const std::string& utf8, bool compiled) {
    // Both forms start from the converted source, and the compiler works on that rather than on
    // the UTF-8 text. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::string source, binary, errors;
    EXPECT_TRUE(dtfac::Utf8ToSource(utf8, "map", &source, &errors)) << errors;
    if (!compiled) {
        return source;
    }
    EXPECT_TRUE(dtfac::Compile(source, "map", &binary, &errors)) << errors;
    return binary;
}

// Places(2) gives p0 and p1. The names differ, so only the number of places can be the reason for
// a refusal.
std::string Places(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "Place \"p" + std::to_string(i) + "\";\n";
    }
    return text;
}

// Two cameras, two places that differ only in case and one hexadecimal number are here for the
// checks below.
constexpr const char* kFull = R"(
Scene "map.vgs";
Bg "map.kav";
NameList "names";
Camera { Position 1 1 1; }
Camera { Position 10 20 30; Look 0x10 0 -5; }
Place "beach" { Image 1 2 3 4 5; Position 100 200; }
Place "Beach";
Place "cave" { Position 300 400; }
Alias "shore" { Place "beach"; }
)";

TEST(FieldMapDefDataTest, AWholeDefinitionLoadsInBothForms) {
    for (const bool compiled : {false, true}) {
        SCOPED_TRACE(compiled);
        CFieldMapDefData def;
        const std::string bytes = Bytes(kFull, compiled);
        // The loader is told which form it gets, so the flag must match the one given to Bytes.
        ASSERT_EQ(S_OK, def.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()), compiled));
        EXPECT_EQ(std::u16string(u"map.vgs"), def.GetSceneFile());
        EXPECT_EQ(std::u16string(u"map.kav"), def.GetBgFile());
        EXPECT_EQ(std::u16string(u"names"), def.GetNameListFile());
        // The second camera starts from zero.
        const SFieldMapCamera& camera = def.GetCamera();
        EXPECT_EQ(10.0f, camera.eye[0]);
        EXPECT_EQ(30.0f, camera.eye[2]);
        // Look 0x10 0 -5 is read as 16, 0 and -5.
        EXPECT_EQ(16.0f, camera.target[0]);
        EXPECT_EQ(-5.0f, camera.target[2]);
        EXPECT_EQ(0.0f, camera.up[1]);
        // The alias is not counted, so the valid indexes are 0 to 2 and GetPlace(3) is null.
        ASSERT_EQ(3u, def.GetPlaceCount());
        const SFieldMapPlace* beach = def.GetPlace(0);
        EXPECT_EQ(100, beach->x);
        EXPECT_EQ(200, beach->y);
        EXPECT_EQ(5, beach->image[4]);
        // A place ended by a semicolon sits at (0, 0); names are case-sensitive.
        const SFieldMapPlace* upper = def.FindPlace(u"Beach", false);
        ASSERT_NE(nullptr, upper);
        EXPECT_EQ(1u, upper->index);
        EXPECT_EQ(0, upper->x);
        EXPECT_EQ(nullptr, def.GetPlace(3));
        // The second argument lets the search follow aliases: with true, shore gives the very same
        // place object as beach; with false it finds nothing.
        EXPECT_EQ(beach, def.FindPlace(u"shore", true));
        EXPECT_EQ(nullptr, def.FindPlace(u"shore", false));
        EXPECT_NE(nullptr, def.FindAlias(u"shore"));
        EXPECT_EQ(nullptr, def.FindAlias(u"beach"));
    }
}

TEST(FieldMapDefDataTest, RefusedDefinitionsLeaveItEmpty) {
    // 31 characters are the longest name accepted; the case that adds an x has 32 and fails.
    const std::string name31(31, 'n');
    // The alias cases fix the order of statements: an alias may only name a place defined above
    // it, and another alias does not count as a place. Places and aliases also share one set of
    // names, so a place cannot take an alias's name.
    const struct {
        const char* name;
        std::string text;
        HRESULT expected;
        const char16_t* message;
    } cases[] = {
        {"32 places", Places(32), S_OK, nullptr},
        {"33 places", Places(33), kCheck, u"Place : 場所の最大定義数を超えています。"},
        {"same place twice", "Place \"a\"; Place \"a\";", kCheck,
         u"Place : 同名の場所が既に定義されています。"},
        {"place named as an alias", "Place \"a\"; Alias \"b\" { Place \"a\"; } Place \"b\";",
         kCheck, u"Place : 同名のエイリアスが既に定義されています。"},
        {"alias before its place", "Alias \"a\" { Place \"b\"; } Place \"b\";", kCheck,
         u"Place : 指定された場所 \"b\" は定義されていません。"},
        {"alias of an alias",
         "Place \"p\"; Alias \"a\" { Place \"p\"; } Alias \"c\" { Place \"a\"; }", kCheck,
         u"Place : 指定された場所 \"a\" は定義されていません。"},
        {"alias without a target", "Place \"p\"; Alias \"a\" { }", kCheck,
         u"Alias : エイリアス対象が指定されていません。"},
        {"31-character name", "Place \"" + name31 + "\";", S_OK, nullptr},
        {"32-character name", "Place \"" + name31 + "x\";", HR_INSUFFICIENT_BUFFER, nullptr},
        {"unknown statement", "Place \"p\"; Weather \"rain\";", E_FAIL, nullptr},
    };
    for (const auto& c : cases) {
        for (const bool compiled : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (compiled ? " compiled" : " text"));
            CFieldMapDefData def;
            // A good definition is loaded first, so a refusal must also drop the old contents, not
            // just decline the new ones.
            const std::string good = Bytes("Scene \"old.vgs\"; Place \"old\";", compiled);
            ASSERT_EQ(S_OK, def.LoadMemory(good.data(), static_cast<DWORD>(good.size()), compiled));
            testsupport::CCapturedLog log;
            // The scene line in front is valid in every case. After a failure it must be gone
            // again, and after a success it must have replaced old.vgs.
            const std::string bytes = Bytes("Scene \"s.vgs\";\n" + c.text, compiled);
            const HRESULT hr =
                def.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()), compiled);
            // E_FAIL in the table stands for failure with whatever code, since the two forms need
            // not report the same one.
            if (c.expected == E_FAIL) {
                EXPECT_TRUE(FAILED(hr));
            } else {
                EXPECT_EQ(c.expected, hr);
            }
            if (c.message != nullptr) {
                EXPECT_TRUE(log.Contains(c.message));
            }
            if (FAILED(hr)) {
                EXPECT_EQ(0u, def.GetPlaceCount());
                EXPECT_EQ(0u, def.GetAliasCount());
                EXPECT_TRUE(def.GetSceneFile().empty());
                EXPECT_EQ(nullptr, def.FindPlace(u"old", true));
            } else {
                EXPECT_EQ(std::u16string(u"s.vgs"), def.GetSceneFile());
            }
        }
    }
}

TEST(FieldMapDefDataTest, TheMapNameOfTheSaveDataPicksTheFile) {
    testsupport::CTempFolder folder;
    const std::filesystem::path fm = folder.Path() / "fm";
    std::filesystem::create_directories(fm);
    // The two files define different places, so the place that is found tells which file was read.
    std::ofstream(fm / "island.bin", std::ios::binary) << Bytes("Place \"compiled\";", true);
    std::ofstream(fm / "island.dtax", std::ios::binary) << Bytes("Place \"text\";", false);
    // The data folder is a global, so its old value is kept here and put back at the end.
    WCHAR saved[MAX_PATH];
    mirabu::WStrCopy(saved, MAX_PATH, g_DataFolder);
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, mirabu::Utf8ToUtf16(folder.Path().string() + "/"));
    CFieldMapSaveData& data = *GetCurrentFieldMapSaveData();
    data.Reset();
    CFieldMapDefData def;
    testsupport::CCapturedLog log;
    // An empty name fails before any file is looked for.
    EXPECT_EQ(HR_NO_MORE_ITEMS, LoadFieldMapDefinition(&def));
    EXPECT_EQ(E_INVALIDARG, LoadFieldMapDefinition(nullptr));
    ASSERT_EQ(S_OK, data.SetMapName(u"island"));
    // The text form wins over the compiled one.
    EXPECT_EQ(S_OK, LoadFieldMapDefinition(&def));
    EXPECT_NE(nullptr, def.FindPlace(u"text", false));
    // With the text file gone, the same call must fall back to island.bin.
    std::filesystem::remove(fm / "island.dtax");
    EXPECT_EQ(S_OK, LoadFieldMapDefinition(&def));
    EXPECT_NE(nullptr, def.FindPlace(u"compiled", false));
    // Neither form exists under this name, so the load fails.
    ASSERT_EQ(S_OK, data.SetMapName(u"nowhere"));
    EXPECT_TRUE(FAILED(LoadFieldMapDefinition(&def)));
    data.Reset();
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, saved);
}

TEST(FieldMapDefDataTest, RpgpackWritesWhatTheGameAcceptsAndListsIt) {
    for (const bool compiled : {false, true}) {
        std::string bytes, error, text;
        ASSERT_TRUE(rpgpack::BuildFieldMap(kFull, "map.txt", compiled, &bytes, &error)) << error;
        // Compiled data starts with DTFA and source text does not.
        EXPECT_EQ(compiled, bytes.substr(0, 4) == "DTFA");
        HRESULT hr = S_OK;
        // The listing gets only the bytes, not the form they are in.
        ASSERT_TRUE(rpgpack::ListFieldMap(bytes, &text, &hr));
        EXPECT_NE(std::string::npos, text.find("Place 0 \"beach\" at 100 200, image 1 2 3 4 5"));
        EXPECT_NE(std::string::npos, text.find("Alias 0 \"shore\" -> \"beach\""));
        // The second camera is the one listed, with 0x10 written as 16.
        EXPECT_NE(std::string::npos, text.find("Camera eye 10 20 30, look 16 0 -5, up 0 0 0"));
    }
    std::string bytes, error;
    testsupport::CExpectedErrors refused;
    // One place more than the 32 allowed. The tool reports the file name together with the same
    // code as kCheck.
    EXPECT_FALSE(rpgpack::BuildFieldMap(Places(33), "big.txt", false, &bytes, &error));
    EXPECT_NE(std::string::npos,
              error.find("big.txt: the game refuses the definition (hr=0x8007049C)"));
}

} // namespace
