// The scene text of vgsbuild and its faults, read back through the game's reader.
#include "tools/vgsbuild/VgsBuild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "game/vgssceneutil/VGSTrack.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Takes scene text through ParseSceneText and BuildScene and reads the bytes back with CVGScene,
// so what the tool writes is checked against the reader. The one scene below serves the three
// tests: read back as it stands, built again with one fault at a time, and written to a file for
// the built program. Rejected texts are checked by their exact message, the program by its exit
// code.
constexpr char kText[] = R"(# every kind
background bg 10 20 30 255
bloom glow 4 128 0
light sun 0 -1 1 diffuse 200 200 200 255
fog far 50 200 128 128 160 255
camera main 0.76 1 1000 lens 45 75 60 150
material wall texture1 wall.png flags 3 power 8
key 1 texStepEx 1.5 2 0 0.25
material floor
mesh ground grid 100 10 floor
mesh tri
vertex 0 0 0 uv 0.5 1
vertex 1 0 0
vertex 0 1 0 normal 0 0 1 colour FF00FF00
triangle 0 1 2 wall
object o1 ground order 5 position 0 -1 0
track 1 rotate 2 0 1 0.0 90.0
)";

// Reports a failed parse with its message but still returns the scene, because gtest's ASSERT
// macros cannot be used in a function that returns a value. Callers therefore assert sizes before
// they index.
vgsbuild::SScene Parse(const std::string& text) {
    vgsbuild::SScene s;
    std::string error;
    EXPECT_TRUE(vgsbuild::ParseSceneText(text, &s, &error)) << error;
    return s;
}

TEST(VgsBuildText, EveryKindReadsBackAsWritten) {
    const vgsbuild::SScene s = Parse(kText);
    ASSERT_EQ(s.meshes.size(), 2u);
    const vgsbuild::SMesh& tri = s.meshes[1];
    ASSERT_EQ(tri.positions.size(), 3u);
    // A stream one vertex has is given to all.
    EXPECT_EQ(tri.normals.size(), 3u);
    EXPECT_EQ(tri.colours.size(), 3u);
    EXPECT_EQ(tri.uv1.size(), 3u);
    // No vertex writes a second uv pair, so this stream stays empty instead of being filled for
    // three vertices.
    EXPECT_TRUE(tri.uv2.empty());
    // The colour is written as bare hex digits and belongs to the third vertex, index 2; the uv
    // pair below comes from the first.
    EXPECT_EQ(tri.colours[2], 0xFF00FF00u);
    EXPECT_EQ(tri.uv1[0][0], 0.5f);

    CVGScene scene;
    ASSERT_EQ(vgstest::ReadBytes(&scene, vgsbuild::BuildScene(s)), S_OK);
    for (DWORD tag : {vgs::kTagBackground, vgs::kTagBloom, vgs::kTagLight, vgs::kTagFog,
                      vgs::kTagCamera, vgs::kTagObject}) {
        EXPECT_EQ(scene.GetCount(tag), 1u) << std::hex << tag;
    }
    EXPECT_EQ(scene.GetCount(vgs::kTagMaterial), 2u);
    EXPECT_EQ(scene.GetFog(0)->GetName(), std::u16string(u"far"));

    CVGSMaterial* wall = nullptr;
    // Searches by name, so the check does not depend on the order in which the reader keeps
    // materials. The loop ends at the first index that gives null.
    for (DWORD n = 0; CVGSMaterial* m = scene.GetMaterial(n); ++n) {
        if (std::u16string(m->GetName()) == u"wall") {
            wall = m;
        }
    }
    ASSERT_NE(wall, nullptr);
    EXPECT_EQ(std::u16string(wall->texture1), u"wall.png");
    EXPECT_EQ(wall->GetFlags(), 3u);
    DWORD count = 0;
    const SVGSKey* keys = nullptr;
    // The text counts key layers from 1 and GetKeys from 0, so "key 1" is read back as layer 0.
    ASSERT_EQ(wall->GetKeys(0, &count, &keys), S_OK);
    ASSERT_EQ(count, 1u);
    DWORD texStepEx = 0;
    // The command's number is looked up in the reader's own table, so the test holds no number
    // that could drift from it.
    ASSERT_TRUE(FindVGSCommand(GetVGSGroupCommands(), u"texStepEx", &texStepEx));
    EXPECT_EQ(keys[0].command, texStepEx);
    EXPECT_EQ(keys[0].duration, 1.5f);
    // A 2 stored as a float would show up here as 0x40000000.
    EXPECT_EQ(keys[0].params[0], 2u); // whole numbers stay whole
    EXPECT_EQ(keys[0].ParamFloat(2), 0.25f);

    CVGSObject* object = scene.GetObject(0);
    EXPECT_EQ(object->GetDrawOrder(), 5u);
    EXPECT_EQ(std::u16string(object->GetMeshName()), u"ground");
    EXPECT_EQ(scene.GetMesh(1)->GetVertexCount(), 3u); // "tri" after "ground" by name
}

TEST(VgsBuildText, FaultsAreMadeAndTextFaultsNamed) {
    const vgsbuild::SScene s = Parse(kText);
    const struct {
        const char* fault;
        HRESULT read;
    } kFaults[] = {{"reverse", S_OK},       {"odd", S_OK},        {"unknown", S_OK},
                   {"flip-record", E_FAIL}, {"flip-crc", E_FAIL}, {"long-name", S_OK},
                   {"empty-mesh", S_OK},    {"zero-time", S_OK}};
    // Size of the undamaged build, which zero-time must match: that fault changes a value and adds
    // or drops no bytes.
    const size_t clean = vgsbuild::BuildScene(s).size();
    for (const auto& f : kFaults) {
        SCOPED_TRACE(f.fault);
        // Fresh for each round, since SetFault adds to the object it is given and the faults must
        // not pile up.
        vgsbuild::SFaults faults;
        ASSERT_TRUE(vgsbuild::SetFault(f.fault, &faults));
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(s, faults);
        CVGScene scene;
        testsupport::CCapturedLog quiet;
        EXPECT_EQ(vgstest::ReadBytes(&scene, bytes), f.read);
        if (std::string(f.fault) == "long-name") {
            EXPECT_EQ(std::u16string(scene.GetBackground(0)->GetName()).size(), 127u);
        } else if (std::string(f.fault) == "empty-mesh") {
            EXPECT_EQ(scene.GetMesh(0)->GetVertexCount(), 0u);
        } else if (std::string(f.fault) == "zero-time") {
            EXPECT_EQ(bytes.size(), clean);
            DWORD count = 0;
            const SVGSKey* keys = nullptr;
            // Index 1 is "wall", the material with the key: it sorts after "floor" although the
            // text has it first. Its duration was 1.5 before the fault.
            ASSERT_EQ(scene.GetMaterial(1)->GetKeys(0, &count, &keys), S_OK);
            EXPECT_EQ(keys[0].duration, 0.0f);
        }
    }
    vgsbuild::SFaults none;
    // "flip" only begins two known names, and a partial name is refused.
    EXPECT_FALSE(vgsbuild::SetFault("flip", &none));

    // Errors name the line of the bad statement, counted from 1, except for the triangle, which is
    // reported by mesh: with one vertex the highest index is 0, so vertex 1 is out of range. In
    // the track row the first 1 after "move" is the duration, which leaves nine values, one over
    // the limit.
    const struct {
        const char* text;
        const char* error;
    } kBad[] = {
        {"bogus 1", "line 1: no statement \"bogus\""},
        {"key 1 wait 1", "line 1: a key follows a material"},
        {"material m\nkey 3 wait 1", "line 2: a key is of layer 1 or 2"},
        {"material m\nkey 1 rotate 1", "line 2: no command \"rotate\""},
        {"object o m\ntrack 0 move 1 1 2 3 4 5 6 7 8 9", "line 2: a key has at most eight values"},
        {"background b 1 2 3 256", "line 1: a colour channel is 0..255"},
        {"fog f 1", "line 1: a value is missing"},
        {"camera c x 1 2", "line 1: \"x\" is not a number"},
        {"mesh m sphere 1 2 2 x", "line 1: a sphere has at least 3 slices and 2 stacks"},
        {"mesh m\nvertex 0 0 0\ntriangle 0 0 1 x", "mesh \"m\": a triangle names vertex 1 of 1"},
        {"light l 0 1 0 glow 1", "line 1: no option \"glow\""},
    };
    for (const auto& b : kBad) {
        vgsbuild::SScene scene;
        std::string error;
        EXPECT_FALSE(vgsbuild::ParseSceneText(b.text, &scene, &error)) << b.text;
        EXPECT_EQ(error, b.error) << b.text;
    }
}

TEST(VgsBuildText, TheCommandWritesListsAndRefuses) {
    testsupport::CTempFolder folder;
    const std::string text = folder.Native("scene.txt");
    const std::string out = folder.Native("scene.vgs");
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the tool starts.
    std::ofstream(text) << kText;
    const std::string tool = std::string(MIRABU_BUILD_DIR) + "/tools/vgsbuild/vgsbuild";
    const std::string quiet = " >/dev/null 2>&1";
    // std::system returns a wait status, not the exit code. A run that did not exit normally gives
    // -1, which matches none of the expected codes.
    const auto run = [&](const std::string& args) {
        const int status = std::system((tool + " " + args + quiet).c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("--fault reverse --fault odd '" + out + "' '" + text + "'"), 0);
    // Each listing reads the file left by the build before it, so the order of these runs matters:
    // the first finds a readable scene, the second the one with the flipped checksum.
    EXPECT_EQ(run("--list '" + out + "'"), 0);
    EXPECT_EQ(run("--fault flip-crc '" + out + "' '" + text + "'"), 0);
    EXPECT_EQ(run("--list '" + out + "'"), 1);
    // Code 2 stands for a wrong command line, here an unknown fault and then a missing text file;
    // code 1 is for input that was read and refused.
    EXPECT_EQ(run("--fault nope '" + out + "' '" + text + "'"), 2);
    EXPECT_EQ(run("'" + out + "'"), 2);
    std::ofstream(text) << "bogus\n";
    EXPECT_EQ(run("'" + out + "' '" + text + "'"), 1);
}

} // namespace
