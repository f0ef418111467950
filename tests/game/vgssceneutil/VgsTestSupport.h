// Scenes written by vgsbuild and read back through a file held in memory.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/vgssceneutil/VGScene.h"
#include "lib/user/kav/PngLoader.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
#include "platform/window/WindowSystem.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace vgstest {

inline HRESULT ReadBytes(CVGScene* scene, const std::vector<BYTE>& bytes) {
    const std::u16string path = u"/vgs-test-memory/scene.vgs";
    mirabu::MemoryFiles::Put(path, std::string(bytes.begin(), bytes.end()));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    const HRESULT hr = scene->ReadScene(file, LONGLONG(bytes.size()));
    CloseHandle(file);
    mirabu::MemoryFiles::Remove(path);
    return hr;
}

// The track commands the tests write: wait, move, stepped move, rotate, stepped texture offset,
// alpha change, back to the start position.
namespace tracks {
enum : DWORD {
    kWait = 0,
    kMove = 1,
    kMoveStep = 2,
    kRotate = 3,
    kTexStepEx = 4,
    kAlphaChange = 6,
    kRecoverPos = 7
};
} // namespace tracks

inline vgsbuild::SKey Key(DWORD command, float seconds, DWORD p0 = 0,
                          std::initializer_list<float> floats = {}, DWORD p1 = 0) {
    vgsbuild::SKey k;
    k.command = command;
    k.duration = seconds;
    k.params[0] = p0;
    k.params[1] = p1;
    int i = 2;
    for (float f : floats) {
        k.SetFloat(i++, f);
    }
    return k;
}

// A box mesh "box" with material "mat" and one object "obj" placing it.
inline vgsbuild::SScene BoxScene() {
    vgsbuild::SScene s;
    vgsbuild::SMaterial m;
    m.h.name = u"mat";
    m.h.flags = 0x1 | 0x10;
    s.materials.push_back(m);
    s.meshes.push_back(vgsbuild::MakeBox(u"box", 2, 2, 2, u"mat"));
    vgsbuild::SObject o;
    o.h.name = u"obj";
    o.mesh = u"box";
    s.objects.push_back(o);
    return s;
}

inline bool ReadPng(const std::filesystem::path& path, std::vector<uint32_t>* argb, DWORD* w,
                    DWORD* h) {
    std::ifstream in(path, std::ios::binary);
    std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) {
        return false;
    }
    struct SSource {
        std::vector<BYTE>* bytes;
        size_t at;
    } src{&bytes, 0};
    CPngLoader loader;
    loader.SetSource(
        [](BYTE* buffer, DWORD count, DWORD, void* c) -> DWORD {
            auto* s = static_cast<SSource*>(c);
            if (s->at + count > s->bytes->size()) {
                return 1;
            }
            std::copy_n(s->bytes->data() + s->at, count, buffer);
            s->at += count;
            return 0;
        },
        [](void* c) -> DWORD {
            static_cast<SSource*>(c)->at = 0;
            return 0;
        },
        0, 0, &src);
    if (loader.ReadHeader() != 0) {
        return false;
    }
    *w = loader.GetWidth();
    *h = loader.GetHeight();
    argb->clear();
    return loader.DecodeRows(
               [](SImagePixel* p, void* c) {
                   static_cast<std::vector<uint32_t>*>(c)->push_back((DWORD(p->r) << 16) |
                                                                     (DWORD(p->g) << 8) | p->b);
               },
               argb) == 0;
}

// Writes the picture into the build folder's `outFolder` and compares it with the golden picture
// of that name in the source folder `folder`: any channel may differ by `tolerance`, at most
// `maxOff` pixels by more. MIRABU_UPDATE_GOLDEN=1 makes the new picture the golden one.
inline void ExpectGolden(const std::vector<uint32_t>& px, UINT width, UINT height,
                         const std::string& name, int tolerance, size_t maxOff,
                         const char* folder = "tests/game/vgssceneutil",
                         const char* outFolder = "vgs_scene") {
    ASSERT_EQ(size_t(width) * height, px.size());
    const std::filesystem::path out = std::filesystem::path(MIRABU_BUILD_DIR) / outFolder;
    std::filesystem::create_directories(out);
    ASSERT_TRUE(mirabu::WritePng((out / name).string(), px.data(), int(width), int(height),
                                 int(width) * 4));
    const std::filesystem::path golden = std::filesystem::path(MIRABU_SOURCE_DIR) / folder / name;
    if (std::getenv("MIRABU_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::copy_file(out / name, golden,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<uint32_t> expected;
    DWORD w = 0, h = 0;
    ASSERT_TRUE(ReadPng(golden, &expected, &w, &h)) << golden;
    ASSERT_EQ(width, w);
    ASSERT_EQ(height, h);
    size_t off = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int got = int((px[i] >> shift) & 0xFF);
            const int want = int((expected[i] >> shift) & 0xFF);
            if (std::abs(got - want) > tolerance) {
                ++off;
                break;
            }
        }
    }
    EXPECT_LE(off, maxOff) << "see " << (out / name);
}

} // namespace vgstest
