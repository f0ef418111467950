// Scenes written by vgsbuild and read back through a file held in memory.
#pragma once

#include <string>
#include <vector>

#include "game/vgssceneutil/VGScene.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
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

} // namespace vgstest
