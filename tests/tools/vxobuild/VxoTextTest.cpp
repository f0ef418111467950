// The vxobuild text: commands and fields by name into the records the game reads back, the
// faults, and the listing through the game's reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/base/Text.h"
#include "tools/vxobuild/VxoText.h"

namespace {

// Parses command text into motions and options, builds the bytes and checks what the game's reader
// makes of them. The options travel beside the motions, so a test can change the version or apply
// a fault after parsing, but has to do so before Build. Parse reports a failure and still returns,
// so tests that index its result assert the size first. The fault test goes through a file,
// because ListVxo takes a path.
std::vector<vxobuild::SMotion> Parse(const std::string& text, vxobuild::SOptions* options) {
    std::vector<vxobuild::SMotion> motions;
    std::string error;
    EXPECT_TRUE(vxobuild::ParseVxoText(text, &motions, options, &error)) << error;
    return motions;
}

// "main" refers to "sub" before that motion appears, so names can be resolved only once the whole
// text has been read.
const char* const kText = R"(# two motions
version 0
group 2
motion main 1.5 canvas 640 480
cmd 0 0 0 object kind 1 size 100 50 flags 0x80 blend 2 colour 0.5 0.25 1.0 1.0 camera 3 40
cmd 0 0 1.0 curve from 1 2 3 to 4 5 6 c1 7 8 9 c2 10 11 12
cmd 1 0 0 texture name 星
cmd 2 0 0 object kind 7 motion sub times 0.5 0 1.0 0
cmd 1 0.5 0.5 show on 1
cmd -1 1 1 shake shake 2 0.3 6 3 0
cmd 0 0 0 id 20 p 3 1.5
motion sub 1.0
cmd 0 0 1 rotz value 0 360
)";

TEST(VxoText, FieldsRoundTripThroughTheGamesReader) {
    // The text says version 0; the second round overrides that after parsing, so the same commands
    // are built in both layouts.
    for (const int version : {0, 1}) {
        vxobuild::SOptions options;
        std::vector<vxobuild::SMotion> motions = Parse(kText, &options);
        ASSERT_EQ(motions.size(), 2u);
        EXPECT_EQ(options.version, 0);
        EXPECT_EQ(options.commandsPerGroup, 2u);
        options.version = version;
        const std::vector<BYTE> bytes = vxobuild::Build(motions, options);
        VxoMotionSet set;
        VxoFileReader reader;
        ASSERT_EQ(reader.ReadMotions(bytes.data(), bytes.size(), &set, u"main"), VXO_OK);
        const VxoMotion& m = *set.selected;
        EXPECT_FLOAT_EQ(m.Length(), 1.5f);
        EXPECT_EQ(m.CanvasWidth(), 640);
        // Seven commands at two per group do not fit in one group, so the reader has to carry on
        // across groups to count them all.
        ASSERT_EQ(m.commandsRead, 7u);
        const VxoCommandRecord* c = m.commands;
        EXPECT_EQ(c[0].id, 1u);
        // I, F and p view the same parameter words as signed integer, float and raw value. The
        // index is the word's place in the record, not the field's place in the text.
        EXPECT_EQ(c[0].I(5), 100);
        EXPECT_EQ(c[0].p[49], 0x80u);
        EXPECT_EQ(c[0].p[44], 2u);
        EXPECT_FLOAT_EQ(c[0].F(46), 0.5f); // red, green, blue in the object's word order
        EXPECT_FLOAT_EQ(c[0].F(48), 0.25f);
        EXPECT_FLOAT_EQ(c[0].F(47), 1.0f);
        // The text gives camera 3 40 in both rounds, but the two words are compared for version 1
        // alone.
        if (version == 1) {
            EXPECT_EQ(c[0].I(10), 3);
            EXPECT_EQ(c[0].p[11], 40u);
        }
        EXPECT_EQ(c[1].id, 4u);
        // Samples one word of each point: the third of from, the third of to, the first of c1 and
        // the third of c2.
        EXPECT_FLOAT_EQ(c[1].F(2), 3.0f);
        EXPECT_FLOAT_EQ(c[1].F(10), 6.0f);
        EXPECT_FLOAT_EQ(c[1].F(18), 7.0f);
        EXPECT_FLOAT_EQ(c[1].F(23), 12.0f);
        EXPECT_EQ(std::u16string(c[2].text), u"星");
        EXPECT_EQ(c[3].I(8), 1); // the sub-motion resolved by name
        EXPECT_FLOAT_EQ(c[3].F(0), 0.5f);
        EXPECT_EQ(c[4].p[1], 1u);
        // Layers are signed, and -1 must come back unchanged.
        EXPECT_EQ(c[5].layer, -1);
        // Text order is not word order: of "shake 2 0.3 6" the 2 lands in word 2, the 0.3 in word
        // 1 and the 6 in word 3.
        EXPECT_EQ(c[5].p[2], 2u);
        EXPECT_FLOAT_EQ(c[5].F(1), 0.3f);
        EXPECT_EQ(c[5].p[3], 6u);
        // A command can also be given by number, with its words set by index: "p 3 1.5" puts 1.5
        // into word 3.
        EXPECT_EQ(c[6].id, 20u);
        EXPECT_FLOAT_EQ(c[6].F(3), 1.5f);
    }
}

TEST(VxoText, BadTextNamesItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"cmd 0 0 0 move\n", "line 1: a command before its motion"},
        {"motion m 1\ncmd 0 0 0 jump\n", "line 2: no command \"jump\""},
        {"motion m 1\ncmd 0 0 0 move from 1 2\n", "line 2: field \"from\""},
        {"version 3\n", "line 1: version 0 or 1"},
        {"# nothing\n", "line 1: no motion"},
    };
    for (const auto& c : cases) {
        std::vector<vxobuild::SMotion> motions;
        vxobuild::SOptions options;
        std::string error;
        EXPECT_FALSE(vxobuild::ParseVxoText(c.text, &motions, &options, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(VxoText, FaultsAndTheListing) {
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / "vxo_text_fault.vxo";
    // reads is what ListVxo must return and line a piece of the listing, which is filled in for a
    // failed read too. For curve-400 the listing counts one id 4, the curve's id in the round trip
    // above, although the text holds only a move.
    const struct {
        const char* fault;
        bool reads;
        const char* line;
    } cases[] = {
        {"magic", false, "result -3"},   {"zero-word3", false, "result -2"},
        {"short", true, "commands 1/2"}, {"id-63", true, "id 63 x1"},
        {"layer-8000", true, "id 1 x1"}, {"curve-400", true, "id 4 x1"},
        {"camera-25", true, "id 1 x1"},
    };
    for (const auto& c : cases) {
        vxobuild::SOptions options;
        // Parsed again for each case, because ApplyFault may change both the motions and the
        // options.
        std::vector<vxobuild::SMotion> motions = Parse("motion m 1\ncmd 0 0 1 move\n", &options);
        ASSERT_TRUE(vxobuild::ApplyFault(c.fault, &motions, &options));
        const std::vector<BYTE> bytes = vxobuild::Build(motions, options);
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before ListVxo opens the file. Each case overwrites the last one's file.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        std::string listing;
        EXPECT_EQ(vxobuild::ListVxo(mirabu::Utf8ToUtf16(file.string()), u"m", &listing), c.reads)
            << c.fault;
        EXPECT_NE(listing.find(c.line), std::string::npos) << c.fault << "\n" << listing;
    }
    std::vector<vxobuild::SMotion> motions;
    vxobuild::SOptions options;
    EXPECT_FALSE(vxobuild::ApplyFault("nonsense", &motions, &options));
    std::filesystem::remove(file);
}

} // namespace
