/*
 * Builds scenes in memory as lists of tagged chunks, damages or reorders them, and checks what the
 * scene reader makes of the bytes. FullScene supplies at least one record of each kind, and most
 * tests start from it. They turn it into chunks, change a record or the order, join the chunks
 * again and read the result into a fresh scene. A good file must give linked objects and exact
 * record sizes, while a damaged one must fail with the error that fits the damage.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "game/vgssceneutil/VGScene.h"
#include "lib/app/ByteOrder.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

using vgstest::ReadBytes;

namespace {

// The values within a record differ from each other, so a field read from the wrong place shows
// up. The tests rely on the counts here: one record of each kind, except for three meshes.
vgsbuild::SScene FullScene() {
    vgsbuild::SScene s = vgstest::BoxScene();
    s.backgrounds.push_back({{1, 1, u"bg"}, {10, 20, 30, 0}});
    s.blooms.push_back({{1, 1, u"glow"}, 3, 100, 7});
    s.lights.push_back(
        {{1, 1, u"sun"}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {0.5f, -1, 0}});
    s.fogs.push_back({{1, 1, u"mist"}, 10, 90, {1, 2, 3, 4}});
    s.cameras.push_back({{1, 1, u"cam"}, 0.5f, 2, 500, {1, 2, 3, 4}});
    s.materials[0].texture1 = u"tex\\a.png";
    s.materials[0].keys[1].push_back(vgstest::Key(1, 1.5f, 0, {0.25f, 0}));
    s.meshes.push_back(vgsbuild::MakeSphere(u"ball", 1, 6, 4, u"mat"));
    // A mesh without vertices, whose record has a shorter form.
    s.meshes.push_back(vgsbuild::SMesh{{1, 1, u"empty"}, {}, {}, {}, {}, {}, {}});
    s.objects[0].tracks[2].push_back(vgstest::Key(3, 2, 0, {0, 90, 0}));
    return s;
}

} // namespace

// In reversed order an object can come before its mesh and a mesh before its material, so the
// links between them must not depend on what has been read already.
TEST(VgsReaderTest, ReadsEveryKindInAnyChunkOrder) {
    std::vector<vgsbuild::SChunk> chunks = vgsbuild::BuildChunks(FullScene());
    for (bool reversed : {false, true}) {
        if (reversed) {
            std::reverse(chunks.begin(), chunks.end());
        }
        CVGScene scene;
        ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::JoinChunks(chunks))) << reversed;
        // Index -1 asks for the active record instead of a numbered one; the third colour byte of
        // the background is 30.
        EXPECT_EQ(30, scene.GetBackground(-1)->colour[2]);
        EXPECT_EQ(7, scene.GetBloom(0)->overlayAlpha);
        EXPECT_EQ(0.5f, scene.GetLight(0)->light.Direction.x);
        // Colour bytes become floats by dividing by 255; the last byte of the light's third colour
        // is 12.
        EXPECT_EQ(12.0f / 255.0f, scene.GetLight(0)->light.Ambient.a);
        EXPECT_EQ(90.0f, scene.GetFog(0)->end);
        EXPECT_EQ(500.0f, scene.GetCamera(-1)->farClip);
        EXPECT_EQ(3u, scene.GetCount(vgs::kTagMesh));
        EXPECT_EQ(1u, scene.GetMaterial(0)->keyCount[1]);
        CVGSObject* object = scene.GetObject(0);
        ASSERT_NE(nullptr, object->GetMesh());
        // Six faces with four corners of their own make 24 vertices.
        EXPECT_EQ(24u, object->GetMesh()->GetVertexCount());
        EXPECT_EQ(scene.GetMaterial(0), object->GetMesh()->GetGroup(0)->material);
        EXPECT_EQ(1u, object->GetTrack(2).GetCount());
    }
}

TEST(VgsReaderTest, RecordSizesFollowTheFormulas) {
    vgsbuild::SScene s = FullScene();
    s.lights[0].h.name = u""; // an empty string is its four count bytes
    const std::vector<vgsbuild::SChunk> chunks = vgsbuild::BuildChunks(s);
    CVGScene scene;
    ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::JoinChunks(chunks)));
    // Returns the size of the n-th record with a tag, in file order. The count falls only on
    // chunks with that tag: for mesh 1 the first mesh lowers n from 1 to 0 and the second one
    // matches. A record that isn't there gives 0, which fails the comparison.
    auto sizeOf = [&](DWORD tag, DWORD n) {
        for (const auto& c : chunks) {
            if (c.tag == tag && n-- == 0) {
                return DWORD(c.record.size());
            }
        }
        return 0u;
    };
    EXPECT_EQ(sizeOf(vgs::kTagBackground, 0), scene.GetBackground(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagBloom, 0), scene.GetBloom(0)->GetRecordSize());
    // 34 fixed bytes plus the four count bytes of the empty name.
    EXPECT_EQ(34u + 4u, scene.GetLight(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagLight, 0), scene.GetLight(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagFog, 0), scene.GetFog(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagCamera, 0), scene.GetCamera(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagMaterial, 0), scene.GetMaterial(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagObject, 0), scene.GetObject(0)->GetRecordSize());
    // key order "ball", "box", "empty"; file order box, ball, empty
    EXPECT_EQ(sizeOf(vgs::kTagMesh, 1), scene.GetMesh(0)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagMesh, 0), scene.GetMesh(1)->GetRecordSize());
    EXPECT_EQ(sizeOf(vgs::kTagMesh, 2), scene.GetMesh(2)->GetRecordSize());
    // V = 0 ends before the group count: four bytes shorter than V > 0 with no groups.
    EXPECT_EQ(14u + 4u + 10u, scene.GetMesh(2)->GetRecordSize());
    // The five units of "empty" take 4 + 10 bytes, so the full form would be 32 bytes against the
    // 28 above.
    EXPECT_EQ(18u + 4u + 10u, vgs::kFixedMesh + vgs::StringSize(5));
}

TEST(VgsReaderTest, OddSizesPadsAndUnknownTagsAreSkipped) {
    std::vector<vgsbuild::SChunk> chunks = vgsbuild::BuildChunks(FullScene());
    chunks.front().record.push_back(0xEE); // odd size: read from its start, then a pad byte
    // The unknown chunk has three bytes and so needs a pad byte as well. If the skip were off by
    // one, the chunks behind it would be lost.
    chunks.insert(chunks.begin() + 1, vgsbuild::SChunk{MakeFourCC('X', 'Y', 'Z', 'W'), {1, 2, 3}});
    std::vector<BYTE> bytes = vgsbuild::JoinChunks(chunks);
    CVGScene scene;
    ASSERT_EQ(S_OK, ReadBytes(&scene, bytes));
    EXPECT_EQ(1u, scene.GetCount(vgs::kTagBackground));
    EXPECT_EQ(1u, scene.GetCount(vgs::kTagObject));

    // No light chunk: no lights.
    vgsbuild::SScene s = FullScene();
    s.lights.clear();
    CVGScene unlit;
    ASSERT_EQ(S_OK, ReadBytes(&unlit, vgsbuild::BuildScene(s)));
    EXPECT_EQ(0u, unlit.GetCount(vgs::kTagLight));
    EXPECT_EQ(nullptr, unlit.GetLight(-1));
}

TEST(VgsReaderTest, AFlippedByteFailsTheKindBeingRead) {
    const std::vector<vgsbuild::SChunk> clean = vgsbuild::BuildChunks(FullScene());
    for (const bool crcByte : {false, true}) {
        std::vector<vgsbuild::SChunk> chunks = clean;
        auto fog = std::find_if(chunks.begin(), chunks.end(),
                                [](const auto& c) { return c.tag == vgs::kTagFog; });
        // The flip changes one bit and leaves the length alone, so only the checksum can reveal
        // it. Offset 21 follows from 8 header bytes, 4 count bytes and 8 bytes for "mist": the
        // distance begins at 20, and its second byte is hit.
        fog->record[crcByte ? fog->record.size() - 1 : 21] ^= 0x40; // the start distance
        CVGScene scene;
        EXPECT_EQ(E_FAIL, ReadBytes(&scene, vgsbuild::JoinChunks(chunks))) << crcByte;
        EXPECT_EQ(0u, scene.GetCount(vgs::kTagFog));
        EXPECT_EQ(1u, scene.GetCount(vgs::kTagLight));  // read before the failure
        EXPECT_EQ(0u, scene.GetCount(vgs::kTagCamera)); // never reached
    }
}

TEST(VgsReaderTest, DamagedCountsEndAsAnEarlyEndOfFile) {
    // V, G, T, K and a string count far beyond the bytes there: the read stops before it
    // allocates or reaches the CRC.
    struct SCase {
        DWORD tag;
        size_t offset;
    };
    vgsbuild::SScene s = vgstest::BoxScene();
    // For the box this gives 8 + 4 + 6 = 18, the place of the vertex count. With 24 vertices of 44
    // bytes behind it, the group count lies at 18 + 4 + 1056 = 1078.
    const size_t meshName = 8 + 4 + 2 * 3;            // header, "box"
    const size_t groupCount = meshName + 4 + 44 * 24; // V, vertices
    const SCase cases[] = {
        {vgs::kTagMesh, meshName},                     // V
        {vgs::kTagMesh, groupCount},                   // G
        {vgs::kTagMesh, groupCount + 4},               // T
        {vgs::kTagObject, 8},                          // the name's unit count
        {vgs::kTagObject, 8 + 4 + 6 + 4 + 6 + 4 + 36}, // the first key count
    };
    for (const SCase& c : cases) {
        std::vector<vgsbuild::SChunk> chunks = vgsbuild::BuildChunks(s);
        auto chunk = std::find_if(chunks.begin(), chunks.end(),
                                  [&](const auto& e) { return e.tag == c.tag; });
        // The value is huge but still positive when taken as signed, so a test for negative counts
        // would not catch it.
        le::Store32(chunk->record.data() + c.offset, 0x7FFFFFF0);
        CVGScene scene;
        // A checksum mismatch would give E_FAIL, so this code shows that the read stopped at the
        // count itself.
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_HANDLE_EOF),
                  ReadBytes(&scene, vgsbuild::JoinChunks(chunks)))
            << c.offset;
    }
}

TEST(VgsReaderTest, LongStringsKeepTheirFirst127Units) {
    vgsbuild::SScene s = FullScene();
    // The name has 203 units. The 76 beyond the limit must still be consumed, or the fields after
    // the name and the checksum would be read from the wrong place.
    s.objects[0].h.name = std::u16string(200, u'n') + u"obj";
    CVGScene scene;
    ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
    EXPECT_EQ(std::u16string(127, u'n'), std::u16string(scene.GetObject(0)->GetName()));
}

TEST(VgsReaderTest, NamesDifferingInTheirFolderIndexOnce) {
    vgsbuild::SScene s = FullScene();
    // The copy is made before the names are set. The second light then gets another direction, so
    // the 0.5 found below proves that the first one keeps the key.
    s.lights.push_back(s.lights[0]);
    s.lights[0].h.name = u"a\\sun";
    s.lights[1].h.name = u"b/sun";
    s.lights[1].direction = {1, 0, 0};
    CVGScene scene;
    ASSERT_EQ(S_OK, ReadBytes(&scene, vgsbuild::BuildScene(s)));
    // The read count includes the duplicate; the other count covers only what the index holds.
    EXPECT_EQ(2u, scene.GetReadCount(vgs::kTagLight));
    EXPECT_EQ(1u, scene.GetCount(vgs::kTagLight));
    EXPECT_EQ(0.5f, scene.FindLight(u"sun")->direction[0]);
    // The folder is dropped when a light is indexed but not from the name asked for, so a lookup
    // needs the bare name.
    EXPECT_EQ(nullptr, scene.FindLight(u"a\\sun"));
}

TEST(VgsReaderTest, ChunkListScansPastTheLength) {
    const std::vector<BYTE> bytes = vgsbuild::BuildScene(FullScene());
    const std::u16string path = u"/vgs-test-memory/scan.vgs";
    mirabu::MemoryFiles::Put(path, std::string(bytes.begin(), bytes.end()));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    CMMChankList list;
    // The limit is applied to where a chunk starts: the first one starts at 0 and is listed, the
    // next one lies beyond 10 and is not.
    ASSERT_EQ(0, list.Scan(file, 10)); // the first chunk runs past 10 bytes and is still listed
    EXPECT_EQ(1u, list.CountTag(0));
    EXPECT_EQ(INVALID_HANDLE_VALUE, list.SeekToPayload(nullptr, 0));
    CloseHandle(file);
    mirabu::MemoryFiles::Remove(path);

    CVGScene scene;
    EXPECT_EQ(E_INVALIDARG, scene.ReadScene(INVALID_HANDLE_VALUE, 10));
}
