// Writer of VGS scene files: every element kind, meshes given or generated, and the faults the
// reader must survive (chunk order, odd sizes, unknown tags, flipped bytes, long strings).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace vgsbuild {

struct SKey {
    DWORD command = 0;
    float duration = 0;
    std::array<DWORD, 8> params = {};
    void SetFloat(int i, float value);
};

struct SHeader {
    DWORD header = 1;
    DWORD flags = 0;
    std::u16string name;
};

struct SBackground {
    SHeader h;
    std::array<BYTE, 4> colour = {0, 0, 0, 255};
};
struct SBloom {
    SHeader h;
    BYTE radius = 4, addAlpha = 128, overlayAlpha = 0;
};
struct SLight {
    SHeader h;
    std::array<BYTE, 4> diffuse = {192, 192, 192, 255}, specular = {255, 255, 255, 255},
                        ambient = {64, 64, 64, 255};
    std::array<float, 3> direction = {0, -1, 0};
};
struct SFog {
    SHeader h;
    float start = 100, end = 250;
    std::array<BYTE, 4> colour = {255, 255, 255, 255};
};
struct SCamera {
    SHeader h;
    float fov = 0.7597416f, nearClip = 1, farClip = 2000;
    std::array<float, 4> lens = {45, 75, 60, 150};
};
struct SMaterial {
    SHeader h;
    DWORD stageFlags = 0;
    std::array<BYTE, 4> diffuse = {192, 192, 192, 255}, specular = {255, 255, 255, 255},
                        ambient = {255, 255, 255, 255}, emissive = {64, 64, 64, 255};
    float power = 20;
    WORD alphaRef = 16;
    std::u16string texture1, texture2;
    std::vector<SKey> keys[2];
};
struct SGroup {
    std::vector<WORD> indices; // three per triangle
    std::u16string material;
};
struct SMesh {
    SHeader h{1, 1, u""};
    std::vector<std::array<float, 3>> positions, normals;
    std::vector<DWORD> colours;
    std::vector<std::array<float, 2>> uv1, uv2;
    std::vector<SGroup> groups;
};
struct SObject {
    SHeader h{1, 1, u""};
    std::u16string mesh;
    DWORD drawOrder = 0;
    std::array<float, 3> position = {0, 0, 0}, rotation = {0, 0, 0}, scale = {1, 1, 1};
    std::vector<SKey> tracks[3];
};

struct SScene {
    std::vector<SBackground> backgrounds;
    std::vector<SBloom> blooms;
    std::vector<SLight> lights;
    std::vector<SFog> fogs;
    std::vector<SCamera> cameras;
    std::vector<SMaterial> materials;
    std::vector<SMesh> meshes;
    std::vector<SObject> objects;
};

// One record as stored (with its CRC) and its tag.
struct SChunk {
    DWORD tag;
    std::vector<BYTE> record;
};

// Records in kind order: backgrounds, blooms, lights, fogs, cameras, materials, meshes, objects.
std::vector<SChunk> BuildChunks(const SScene& scene);
// size, tag, record, pad byte for an odd size.
std::vector<BYTE> JoinChunks(const std::vector<SChunk>& chunks);
std::vector<BYTE> BuildScene(const SScene& scene);

// Generated meshes, front faces clockwise seen from outside; one group with the material.
SMesh MakePlane(std::u16string name, float width, float depth, std::u16string material);
SMesh MakeBox(std::u16string name, float sx, float sy, float sz, std::u16string material);
SMesh MakeSphere(std::u16string name, float radius, int slices, int stacks,
                 std::u16string material);
SMesh MakeGrid(std::u16string name, float size, int cells, std::u16string material);

// Damage applied while writing, for tests of the reader and fuzz seeds.
struct SFaults {
    bool reverseChunks = false; // chunks in reverse order
    bool oddSize = false;       // the first record one byte longer: an odd size and a pad byte
    bool unknownTag = false;    // a chunk of kUnknownTag first
    bool flipRecord = false;    // a flipped last byte of the first record before its CRC
    bool flipCrc = false;       // a flipped byte of the first record's CRC
    bool longName = false;      // the first element's name 200 units long
    bool emptyMesh = false;     // the first mesh without vertices (V = 0)
    bool zeroTime = false;      // every key of every track takes no time
};
constexpr DWORD kUnknownTag = 0x5A5A5A5A; // "ZZZZ"
// Sets the fault of a CLI name ("reverse", "odd", "unknown", "flip-record", "flip-crc",
// "long-name", "empty-mesh", "zero-time"); false for another name.
bool SetFault(std::string_view name, SFaults* faults);
std::vector<BYTE> BuildScene(SScene scene, const SFaults& faults);

// The scene text (tools/README.md); false with the line and what is wrong in *error.
bool ParseSceneText(std::string_view text, SScene* scene, std::string* error);

// Lists a scene file through the game's reader.
bool ListScene(std::u16string_view path, std::string* out);

} // namespace vgsbuild
