/*
 * Turns a scene held in memory into the bytes of a scene file, generates simple meshes, and lists
 * a file by reading it back. BuildChunks runs each element through its own CRecord, which collects
 * the stored bytes and the checksum side by side, and JoinChunks then frames the finished records
 * one after another. The two steps are separate functions, so the BuildScene overload that takes
 * SFaults can damage records in between. The mesh makers just fill an SMesh, so a generated mesh
 * is written by the same path as one given vertex by vertex.
 */
#include "tools/vgsbuild/VgsBuild.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "game/vgssceneutil/VGScene.h"
#include "game/vgssceneutil/VgsFormat.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"

namespace vgsbuild {

namespace {

// One record: the bytes as stored and the running CRC, which sees strings unscrambled.
class CRecord {
public:
    void U32(DWORD v) {
        BYTE b[4];
        le::Store32(b, v);
        Raw(b, 4);
    }
    // Copies the bit pattern instead of converting the value: 1.0 goes out as 0x3F800000, where a
    // cast to DWORD would give 1.
    void F32(float f) {
        DWORD v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const BYTE* b, size_t n) { Raw(b, n); }
    void Colour(const std::array<BYTE, 4>& c) { Raw(c.data(), 4); }
    // The count is in UTF-16 units, not bytes, and no terminator follows: "ab" gives a count of 2
    // and then four bytes, the low byte of each unit first. The units bypass Raw because Raw would
    // run the checksum over their scrambled form; the count still goes through it.
    void String(const std::u16string& s) {
        U32(DWORD(s.size()));
        for (char16_t unit : s) {
            const BYTE plain[2] = {BYTE(unit), BYTE(unit >> 8)};
            const WCHAR stored = vgs::ScrambleUnit(unit);
            m_bytes.push_back(BYTE(stored));
            m_bytes.push_back(BYTE(stored >> 8));
            m_crc = crc16::Update(m_crc, plain, 2);
        }
    }
    void Header(const SHeader& h) {
        U32(h.header);
        U32(h.flags);
        String(h.name);
    }
    // The count is written even for an empty list, so whatever follows can be located. A key takes
    // 40 bytes with unused params included: two keys make 4 + 80 = 84 bytes.
    void Keys(const std::vector<SKey>& keys) {
        U32(DWORD(keys.size()));
        for (const SKey& k : keys) {
            U32(k.command);
            F32(k.duration);
            for (DWORD p : k.params) {
                U32(p);
            }
        }
    }
    // Must be the last call on a record: the checksum covers what was added before it, not its own
    // two bytes, and the move gives the collected bytes away.
    std::vector<BYTE> Finish() {
        m_bytes.push_back(crc16::StoredHigh(m_crc));
        m_bytes.push_back(crc16::StoredLow(m_crc));
        return std::move(m_bytes);
    }

private:
    // Storing and checksumming happen together, so a field added through here cannot be left out
    // of the CRC.
    void Raw(const BYTE* b, size_t n) {
        m_bytes.insert(m_bytes.end(), b, b + n);
        m_crc = crc16::Update(m_crc, b, n);
    }
    std::vector<BYTE> m_bytes;
    WORD m_crc = 0;
};

} // namespace

// The bits go into the DWORD unchanged, and Keys later writes them with U32: 0.5 is kept as
// 0x3F000000. i must be 0 to 7.
void SKey::SetFloat(int i, float value) {
    std::memcpy(&params[size_t(i)], &value, 4);
}

// Every record has the same frame: Header first, then the fields of its kind, then Finish. The
// order of the fields is the file layout, so moving a line here changes the format. Chunk 0
// belongs to the first element of the first kind present, which the fault code relies on.
std::vector<SChunk> BuildChunks(const SScene& scene) {
    std::vector<SChunk> chunks;
    for (const SBackground& e : scene.backgrounds) {
        CRecord r;
        r.Header(e.h);
        r.Colour(e.colour);
        chunks.push_back({vgs::kTagBackground, r.Finish()});
    }
    for (const SBloom& e : scene.blooms) {
        CRecord r;
        r.Header(e.h);
        // The fourth byte is a constant 0 that fills the group up to four bytes.
        const BYTE b[4] = {e.radius, e.addAlpha, e.overlayAlpha, 0};
        r.Bytes(b, 4);
        chunks.push_back({vgs::kTagBloom, r.Finish()});
    }
    for (const SLight& e : scene.lights) {
        CRecord r;
        r.Header(e.h);
        r.Colour(e.diffuse);
        r.Colour(e.specular);
        r.Colour(e.ambient);
        for (float f : e.direction) {
            r.F32(f);
        }
        chunks.push_back({vgs::kTagLight, r.Finish()});
    }
    for (const SFog& e : scene.fogs) {
        CRecord r;
        r.Header(e.h);
        r.F32(e.start);
        r.F32(e.end);
        r.Colour(e.colour);
        chunks.push_back({vgs::kTagFog, r.Finish()});
    }
    for (const SCamera& e : scene.cameras) {
        CRecord r;
        r.Header(e.h);
        r.F32(e.fov);
        r.F32(e.nearClip);
        r.F32(e.farClip);
        for (float f : e.lens) {
            r.F32(f);
        }
        chunks.push_back({vgs::kTagCamera, r.Finish()});
    }
    for (const SMaterial& e : scene.materials) {
        CRecord r;
        r.Header(e.h);
        r.U32(e.stageFlags);
        r.Colour(e.diffuse);
        r.Colour(e.specular);
        r.Colour(e.ambient);
        r.Colour(e.emissive);
        r.F32(e.power);
        // Two bytes, low one first, unlike the four-byte fields before it: the default 16 is
        // stored as 0x10, 0x00.
        const BYTE ref[2] = {BYTE(e.alphaRef), BYTE(e.alphaRef >> 8)};
        r.Bytes(ref, 2);
        r.String(e.texture1);
        r.String(e.texture2);
        r.Keys(e.keys[0]);
        r.Keys(e.keys[1]);
        chunks.push_back({vgs::kTagMaterial, r.Finish()});
    }
    for (const SMesh& e : scene.meshes) {
        CRecord r;
        r.Header(e.h);
        // The number of positions rules the whole record. Each stream is written in full for v
        // vertices before the next begins; entries beyond v are dropped and missing ones get a
        // default.
        const size_t v = e.positions.size();
        r.U32(DWORD(v));
        // Without vertices the record ends after the count: not even the number of groups is
        // written, whatever e.groups holds.
        if (v > 0) {
            for (size_t i = 0; i < v; ++i) {
                for (float f : e.positions[i])
                    r.F32(f);
            }
            // Defaults for a short or empty stream are an upward normal, then 0xFFFFFFFF as colour
            // and 0, 0 for both texture coordinates.
            for (size_t i = 0; i < v; ++i) {
                for (float f : i < e.normals.size() ? e.normals[i] : std::array<float, 3>{0, 1, 0})
                    r.F32(f);
            }
            for (size_t i = 0; i < v; ++i) {
                r.U32(i < e.colours.size() ? e.colours[i] : 0xFFFFFFFF);
            }
            for (const auto* uv : {&e.uv1, &e.uv2}) {
                for (size_t i = 0; i < v; ++i) {
                    for (float f : i < uv->size() ? (*uv)[i] : std::array<float, 2>{0, 0})
                        r.F32(f);
                }
            }
            r.U32(DWORD(e.groups.size()));
            for (const SGroup& g : e.groups) {
                r.U32(DWORD(g.indices.size() / 3));
                // The division rounds down to whole triangles, in step with the count just
                // written: 7 indices give 2 triangles and 6 stored indices.
                for (size_t k = 0; k < g.indices.size() / 3 * 3; ++k) {
                    const BYTE b[2] = {BYTE(g.indices[k]), BYTE(g.indices[k] >> 8)};
                    r.Bytes(b, 2);
                }
                r.String(g.material);
            }
        }
        chunks.push_back({vgs::kTagMesh, r.Finish()});
    }
    for (const SObject& e : scene.objects) {
        CRecord r;
        r.Header(e.h);
        r.String(e.mesh);
        r.U32(e.drawOrder);
        for (const auto* a : {&e.position, &e.rotation, &e.scale}) {
            for (float f : *a)
                r.F32(f);
        }
        // All three tracks are written, an empty one as a count of 0.
        for (const auto& t : e.tracks) {
            r.Keys(t);
        }
        chunks.push_back({vgs::kTagObject, r.Finish()});
    }
    return chunks;
}

// The size field counts the record with its CRC but neither the 8 header bytes nor the pad: a
// 7-byte record is stored with size 7 and takes 8 + 7 + 1 = 16 bytes.
std::vector<BYTE> JoinChunks(const std::vector<SChunk>& chunks) {
    std::vector<BYTE> out;
    for (const SChunk& c : chunks) {
        BYTE header[8];
        le::Store32(header, DWORD(c.record.size()));
        le::Store32(header + 4, c.tag);
        out.insert(out.end(), header, header + 8);
        out.insert(out.end(), c.record.begin(), c.record.end());
        if (c.record.size() & 1) {
            out.push_back(0);
        }
    }
    return out;
}

std::vector<BYTE> BuildScene(const SScene& scene) {
    return JoinChunks(BuildChunks(scene));
}

namespace {

// Appends a quad (a, b, c, d clockwise seen from its front) with one normal.
void AddQuad(SMesh* m, const std::array<std::array<float, 3>, 4>& corners,
             const std::array<float, 3>& normal) {
    // Taken before the corners are added, so the indices point at this quad's own vertices: the
    // second quad of a mesh has base 4 and gets 4, 5, 6, 4, 6, 7.
    const WORD base = WORD(m->positions.size());
    const std::array<float, 2> uv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        m->positions.push_back(corners[size_t(i)]);
        m->normals.push_back(normal);
        m->colours.push_back(0xFFFFFFFF);
        m->uv1.push_back(uv[i]);
        m->uv2.push_back(uv[i]);
    }
    for (WORD k : {0, 1, 2, 0, 2, 3}) {
        m->groups[0].indices.push_back(WORD(base + k));
    }
}

// The group is created empty here because the mesh makers append their indices to groups[0].
SMesh NewMesh(std::u16string name, std::u16string material) {
    SMesh m;
    m.h.name = std::move(name);
    m.groups.push_back({{}, std::move(material)});
    return m;
}

} // namespace

SMesh MakePlane(std::u16string name, float width, float depth, std::u16string material) {
    SMesh m = NewMesh(std::move(name), std::move(material));
    const float w = width / 2, d = depth / 2;
    // Seen from above (+y) with z away from the viewer: far-left, far-right, near-right, near-left.
    AddQuad(&m, {{{-w, 0, d}, {w, 0, d}, {w, 0, -d}, {-w, 0, -d}}}, {0, 1, 0});
    return m;
}

// Corners are not shared between faces, since each face needs its own normal: 6 faces give 24
// vertices and 36 indices.
SMesh MakeBox(std::u16string name, float sx, float sy, float sz, std::u16string material) {
    SMesh m = NewMesh(std::move(name), std::move(material));
    const float x = sx / 2, y = sy / 2, z = sz / 2;
    AddQuad(&m, {{{-x, y, -z}, {x, y, -z}, {x, -y, -z}, {-x, -y, -z}}}, {0, 0, -1}); // front
    AddQuad(&m, {{{x, y, z}, {-x, y, z}, {-x, -y, z}, {x, -y, z}}}, {0, 0, 1});      // back
    AddQuad(&m, {{{-x, y, z}, {x, y, z}, {x, y, -z}, {-x, y, -z}}}, {0, 1, 0});      // top
    AddQuad(&m, {{{-x, -y, -z}, {x, -y, -z}, {x, -y, z}, {-x, -y, z}}}, {0, -1, 0}); // bottom
    AddQuad(&m, {{{-x, y, z}, {-x, y, -z}, {-x, -y, -z}, {-x, -y, z}}}, {-1, 0, 0}); // left
    AddQuad(&m, {{{x, y, -z}, {x, y, z}, {x, -y, z}, {x, -y, -z}}}, {1, 0, 0});      // right
    return m;
}

SMesh MakeSphere(std::u16string name, float radius, int slices, int stacks,
                 std::u16string material) {
    SMesh m = NewMesh(std::move(name), std::move(material));
    const float pi = 3.14159265f;
    for (int j = 0; j <= stacks; ++j) {
        const float phi = pi * float(j) / float(stacks); // 0 at the top
        // Runs to slices inclusive: the last column lies on the first one but has u = 1 instead of
        // 0, so the texture does not run backwards across the seam.
        for (int i = 0; i <= slices; ++i) {
            const float theta = 2 * pi * float(i) / float(slices);
            // A unit vector from the centre, used as the normal and, times the radius, as the
            // position.
            const std::array<float, 3> n = {std::sin(phi) * std::cos(theta), std::cos(phi),
                                            std::sin(phi) * std::sin(theta)};
            m.positions.push_back({n[0] * radius, n[1] * radius, n[2] * radius});
            m.normals.push_back(n);
            m.colours.push_back(0xFFFFFFFF);
            m.uv1.push_back({float(i) / float(slices), float(j) / float(stacks)});
            m.uv2.push_back(m.uv1.back());
        }
    }
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            // A row has slices + 1 vertices, so c lies right below a. With 3 slices the first cell
            // has a = 0, b = 1, c = 4, d = 5 and gives 0, 4, 1 and 1, 4, 5.
            const WORD a = WORD(j * (slices + 1) + i), b = WORD(a + 1);
            const WORD c = WORD(a + slices + 1), d = WORD(c + 1);
            // Clockwise seen from outside (theta turns counter-clockwise seen from above).
            for (WORD k : {a, c, b, b, c, d}) {
                m.groups[0].indices.push_back(k);
            }
        }
    }
    return m;
}

SMesh MakeGrid(std::u16string name, float size, int cells, std::u16string material) {
    SMesh m = NewMesh(std::move(name), std::move(material));
    const float step = size / float(cells), half = size / 2;
    for (int j = 0; j <= cells; ++j) {
        for (int i = 0; i <= cells; ++i) {
            // Rows run from +z to -z and columns from -x to +x. Size 10 with 2 cells has step 5
            // and x at -5, 0 and 5.
            m.positions.push_back({-half + step * float(i), 0, half - step * float(j)});
            m.normals.push_back({0, 1, 0});
            m.colours.push_back(0xFFFFFFFF);
            // uv1 grows by 1 per cell, so a texture repeats in each; uv2 spans the whole grid
            // once.
            m.uv1.push_back({float(i), float(j)});
            m.uv2.push_back({float(i) / float(cells), float(j) / float(cells)});
        }
    }
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            // With 2 cells a row has 3 vertices: the first cell is a = 0, b = 1, c = 3, d = 4,
            // giving 0, 1, 4 and 0, 4, 3.
            const WORD a = WORD(j * (cells + 1) + i), b = WORD(a + 1);
            const WORD c = WORD(a + cells + 1), d = WORD(c + 1);
            for (WORD k : {a, b, d, a, d, c}) {
                m.groups[0].indices.push_back(k);
            }
        }
    }
    return m;
}

// The listing is filled in even when the reader reports an error, with the result code first and
// then what the scene holds; the return value tells whether the read succeeded.
bool ListScene(std::u16string_view path, std::string* out) {
    const std::u16string p(path);
    const HANDLE file =
        CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *out = "cannot open the file\n";
        return false;
    }
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    CVGScene scene;
    const HRESULT hr = scene.ReadScene(file, size.QuadPart);
    CloseHandle(file);
    char line[160];
    std::snprintf(line, sizeof(line), "result 0x%08X\n", unsigned(hr));
    *out = line;
    const std::pair<DWORD, const char*> kinds[] = {
        {vgs::kTagBackground, "BAGR"}, {vgs::kTagBloom, "BLOM"},  {vgs::kTagLight, "LIGT"},
        {vgs::kTagFog, "FOG "},        {vgs::kTagCamera, "CAME"}, {vgs::kTagMaterial, "MATL"},
        {vgs::kTagMesh, "MSH "},       {vgs::kTagObject, "STRC"}};
    for (const auto& [tag, name] : kinds) {
        std::snprintf(line, sizeof(line), "%s %u (%u read)\n", name, scene.GetCount(tag),
                      scene.GetReadCount(tag));
        *out += line;
    }
    // A null object ends the list. Names are joined as strings, as they could be longer than the
    // line buffer.
    for (DWORD i = 0; CVGSObject* o = scene.GetObject(i); ++i) {
        *out += "object " + mirabu::Utf16ToUtf8(o->GetName()) + " mesh " +
                mirabu::Utf16ToUtf8(o->GetMeshName()) + (o->GetMesh() ? "" : " (missing)") + "\n";
    }
    return SUCCEEDED(hr);
}

} // namespace vgsbuild
