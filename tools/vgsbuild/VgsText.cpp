// The scene text of vgsbuild and the damage it can apply while writing.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>

#include "game/vgssceneutil/VGSTrack.h"
#include "platform/base/Text.h"
#include "tools/vgsbuild/VgsBuild.h"

namespace vgsbuild {

namespace {

// One line of scene text, split at white space and read from left to right. The reading methods
// take the next word, and return false after recording an error, so a statement can chain them
// with && and stop at the first bad value. The words are stored without the line's spacing, so a
// name cannot contain a space.
class CLine {
public:
    CLine(const std::string& line, int number) : m_number(number) {
        std::istringstream in(line);
        std::string w;
        while (in >> w) {
            m_words.push_back(w);
        }
    }
    bool Empty() const { return m_words.empty(); }
    bool More() const { return m_next < m_words.size(); }
    // Valid only while More() is true; it does not move on, so the word can be inspected before
    // choosing how to read it.
    const std::string& Peek() const { return m_words[m_next]; }
    // Every other reading method gets its word here, so a line that ends too early gives the same
    // message for all of them.
    bool Word(std::string* out) {
        if (!More()) {
            return Fail("a value is missing");
        }
        *out = m_words[m_next++];
        return true;
    }
    bool Name(std::u16string* out) {
        std::string w;
        if (!Word(&w)) {
            return false;
        }
        *out = mirabu::Utf8ToUtf16(w);
        return true;
    }
    bool Float(float* out) {
        std::string w;
        if (!Word(&w)) {
            return false;
        }
        char* end = nullptr;
        *out = std::strtof(w.c_str(), &end);
        // The whole word must be used up: "1.5x" stops at the x and is refused.
        return *end == 0 || Fail("\"" + w + "\" is not a number");
    }
    // Base 0 lets the word choose: 16 and 0x10 are the same, but a leading zero means octal, so
    // 010 is 8. Negative numbers down to -2147483648 are kept as their 32-bit pattern: -1 becomes
    // 0xFFFFFFFF.
    bool UInt(DWORD* out, int base = 0) {
        std::string w;
        if (!Word(&w)) {
            return false;
        }
        char* end = nullptr;
        // Read in 64 bits so that the full DWORD range fits; a still larger number is clamped by
        // strtoll and then fails the range test.
        const long long v = std::strtoll(w.c_str(), &end, base);
        if (*end != 0 || v < -2147483648LL || v > 0xFFFFFFFFLL) {
            return Fail("\"" + w + "\" is not a whole number");
        }
        *out = static_cast<DWORD>(v);
        return true;
    }
    // Undoes the wrap of UInt: "-5" arrives as 0xFFFFFFFB and becomes -5 again. Numbers above
    // 2147483647 turn negative, which the minimum checks in ParseMesh then refuse.
    bool Int(int* out) {
        DWORD v = 0;
        if (!UInt(&v)) {
            return false;
        }
        *out = static_cast<int>(v);
        return true;
    }
    template <size_t N> bool Floats(std::array<float, N>* out) {
        for (float& f : *out) {
            if (!Float(&f)) {
                return false;
            }
        }
        return true;
    }
    // All four channels have to be given. A negative one is refused too, because UInt returns it
    // as a huge number.
    bool Colour(std::array<BYTE, 4>* out) {
        for (BYTE& b : *out) {
            DWORD v = 0;
            if (!UInt(&v)) {
                return false;
            }
            if (v > 255) {
                return Fail("a colour channel is 0..255");
            }
            b = static_cast<BYTE>(v);
        }
        return true;
    }
    // A key: command by name, seconds, then up to eight values; a value with a '.' is stored as
    // a float, any other as a whole number.
    bool Key(const SVGSCommandTable& table, SKey* key) {
        std::u16string command;
        if (!Name(&command)) {
            return false;
        }
        // The table decides which names are known: ParseSceneText passes one for material keys and
        // another for object tracks.
        if (!FindVGSCommand(table, command.c_str(), &key->command)) {
            return Fail("no command \"" + mirabu::Utf16ToUtf8(command) + "\"");
        }
        if (!Float(&key->duration)) {
            return false;
        }
        for (int i = 0; More(); ++i) {
            // Tested before the value is read, so a ninth word is reported and never stored past
            // the end of params.
            if (i == static_cast<int>(key->params.size())) {
                return Fail("a key has at most eight values");
            }
            // The dot picks the stored form: "1.0" becomes the bits 0x3F800000 and "1" the number
            // 1. A command that expects a float needs the dot even for a whole value, and "1e3"
            // without one is refused by UInt.
            if (Peek().find('.') != std::string::npos) {
                float f = 0;
                if (!Float(&f)) {
                    return false;
                }
                key->SetFloat(i, f);
            } else if (!UInt(&key->params[i])) {
                return false;
            }
        }
        return true;
    }
    bool Done() { return !More() || Fail("\"" + Peek() + "\" is not expected here"); }
    // Returns false so that a check can be written as "condition || Fail(...)". The first message
    // is kept, as it is the one closest to the cause.
    bool Fail(const std::string& what) {
        if (m_error.empty()) {
            m_error = "line " + std::to_string(m_number) + ": " + what;
        }
        return false;
    }
    const std::string& Error() const { return m_error; }

private:
    std::vector<std::string> m_words;
    size_t m_next = 1; // after the statement's own word
    int m_number;
    std::string m_error;
};

// The options every element takes: "header N" and "flags N".
bool HeaderOption(CLine& l, const std::string& option, SHeader* h, bool* taken) {
    *taken = true;
    // The return value and taken answer different questions: false means that the option's value
    // was bad, while taken = false with true means that the option is not one of these and may
    // belong to the element.
    if (option == "header") {
        return l.UInt(&h->header);
    }
    if (option == "flags") {
        return l.UInt(&h->flags);
    }
    *taken = false;
    return true;
}

// Reads option and value pairs until the line is used up, in any order; a repeated option
// overwrites the earlier value. The shared options are tried first, then the element's own
// callback, which follows the same taken rule as HeaderOption.
bool Options(CLine& l, SHeader* h,
             const std::function<bool(const std::string&, bool*)>& element = nullptr) {
    while (l.More()) {
        std::string option;
        l.Word(&option);
        bool taken = false;
        if (!HeaderOption(l, option, h, &taken)) {
            return false;
        }
        if (!taken && element) {
            if (!element(option, &taken)) {
                return false;
            }
        }
        // Nobody claimed the word, so a misspelt option is an error instead of being skipped.
        if (!taken) {
            return l.Fail("no option \"" + option + "\"");
        }
    }
    return true;
}

// A name alone starts an empty mesh. Any further word has to be a shape, so header and flags can
// follow only a generated mesh.
bool ParseMesh(CLine& l, SMesh* m) {
    if (!l.Name(&m->h.name)) {
        return false;
    }
    if (!l.More()) {
        return true; // given: vertex and triangle lines follow
    }
    // Copied out because the assignments below replace the whole mesh, name and header included.
    const std::u16string name = m->h.name;
    std::string shape;
    l.Word(&shape);
    std::u16string material;
    if (shape == "plane") {
        float w = 0, d = 0;
        if (!l.Float(&w) || !l.Float(&d) || !l.Name(&material)) {
            return false;
        }
        *m = MakePlane(name, w, d, material);
    } else if (shape == "box") {
        float x = 0, y = 0, z = 0;
        if (!l.Float(&x) || !l.Float(&y) || !l.Float(&z) || !l.Name(&material)) {
            return false;
        }
        *m = MakeBox(name, x, y, z, material);
    } else if (shape == "sphere") {
        float r = 0;
        int slices = 0, stacks = 0;
        if (!l.Float(&r) || !l.Int(&slices) || !l.Int(&stacks) || !l.Name(&material)) {
            return false;
        }
        // Fewer would not enclose a volume: two slices fold flat, and a single stack joins pole to
        // pole. It also keeps zero out of the divisions in MakeSphere.
        if (slices < 3 || stacks < 2) {
            return l.Fail("a sphere has at least 3 slices and 2 stacks");
        }
        *m = MakeSphere(name, r, slices, stacks, material);
    } else if (shape == "grid") {
        float size = 0;
        int cells = 0;
        if (!l.Float(&size) || !l.Int(&cells) || !l.Name(&material)) {
            return false;
        }
        // At least 1 because MakeGrid divides by it. 100 cells make 101 * 101 = 10201 vertices, so
        // the numbers fit the 16-bit indices.
        if (cells < 1 || cells > 100) {
            return l.Fail("a grid has 1..100 cells a side");
        }
        *m = MakeGrid(name, size, cells, material);
    } else {
        return l.Fail("no mesh shape \"" + shape + "\"");
    }
    // Has to come after the mesh is made, or the new mesh's default header would overwrite the
    // options.
    return Options(l, &m->h);
}

// "vertex X Y Z [normal X Y Z] [colour HEX] [uv U V] [uv2 U V]"; a stream one vertex has is
// given to all, zero where not stated.
bool ParseVertex(CLine& l, SMesh* m) {
    // The number of this vertex, taken before the position is added; the option streams are
    // indexed with it. After a generated plane, which has 4 vertices, the first vertex line gets
    // number 4.
    const size_t n = m->positions.size();
    std::array<float, 3> p{};
    if (!l.Floats(&p)) {
        return false;
    }
    m->positions.push_back(p);
    // Extends a stream up to this vertex on first use. If vertex 2 is the first with a normal, the
    // normals grow to 3 entries and those of vertices 0 and 1 are zero.
    const auto grow = [n](auto& stream) {
        if (stream.size() < n + 1) {
            stream.resize(n + 1, {});
        }
    };
    while (l.More()) {
        std::string option;
        l.Word(&option);
        bool ok = true;
        if (option == "normal") {
            grow(m->normals);
            ok = l.Floats(&m->normals[n]);
        } else if (option == "colour") {
            grow(m->colours);
            // Base 16, so the digits need no 0x in front and "10" means 16.
            ok = l.UInt(&m->colours[n], 16);
        } else if (option == "uv") {
            grow(m->uv1);
            ok = l.Floats(&m->uv1[n]);
        } else if (option == "uv2") {
            grow(m->uv2);
            ok = l.Floats(&m->uv2[n]);
        } else {
            return l.Fail("no vertex option \"" + option + "\"");
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Completes what ParseVertex began: vertices after the last one that named a stream get zeros too.
// Otherwise BuildChunks would fill these with its own defaults, such as an upward normal, while
// earlier gaps are zero.
void PadStreams(SMesh* m) {
    const size_t n = m->positions.size();
    const auto pad = [n](auto& stream) {
        // A stream that no vertex used stays empty, which leaves it to the defaults in
        // BuildChunks.
        if (!stream.empty()) {
            stream.resize(n, {});
        }
    };
    pad(m->normals);
    pad(m->colours);
    pad(m->uv1);
    pad(m->uv2);
}

// "triangle A B C MATERIAL": triangles in a row with one material make one group.
bool ParseTriangle(CLine& l, SMesh* m) {
    DWORD v[3] = {};
    std::u16string material;
    if (!l.UInt(&v[0]) || !l.UInt(&v[1]) || !l.UInt(&v[2]) || !l.Name(&material)) {
        return false;
    }
    for (DWORD i : v) {
        // Checked before the cast to WORD below, which would turn 65536 into 0. Whether the vertex
        // exists is checked later, when the mesh is complete.
        if (i > 0xFFFF) {
            return l.Fail("a vertex number is at most 65535");
        }
    }
    // Only the last group is compared: materials a, a, b, a make three groups, and the order of
    // the triangles is kept.
    if (m->groups.empty() || m->groups.back().material != material) {
        m->groups.push_back(SGroup{{}, material});
    }
    for (DWORD i : v) {
        m->groups.back().indices.push_back(static_cast<WORD>(i));
    }
    return true;
}

// A "key" or "track" line: the number of its key list (first..last), then the key.
bool KeyOfList(CLine& l, bool follows, const char* followError, DWORD first, DWORD last,
               const char* rangeError, const SVGSCommandTable& table, DWORD* list, SKey* key) {
    if (!follows) {
        return l.Fail(followError);
    }
    // The order matters: the list number is the first word and is checked before the key after it
    // is read. The callers use it as an array index only when this returns true.
    return l.UInt(list) && ((*list >= first && *list <= last) || l.Fail(rangeError)) &&
           l.Key(table, key);
}

} // namespace

// Reads line by line and stops at the first error; scene then holds the elements met so far, so it
// is of use only after true. Key, track, vertex and triangle lines add to the latest element,
// which last keeps track of. Checks that need a whole mesh wait until all lines are read.
bool ParseSceneText(std::string_view text, SScene* scene, std::string* error) {
    *scene = SScene{};
    std::istringstream lines{std::string(text)};
    std::string raw;
    // What "key", "track", "vertex" and "triangle" belong to.
    enum { None, Material, Mesh, Object } last = None;
    for (int number = 1; std::getline(lines, raw); ++number) {
        // Without a # find returns npos and substr keeps the whole line. A # cuts the line
        // wherever it stands, even inside a name.
        raw = raw.substr(0, raw.find('#'));
        CLine l(raw, number);
        if (l.Empty()) {
            continue;
        }
        std::string word;
        // The statement word is read separately, since CLine starts reading at the word after it.
        std::istringstream(raw) >> word;
        bool ok = true;
        if (word == "background") {
            SBackground b;
            ok = l.Name(&b.h.name) && l.Colour(&b.colour) && Options(l, &b.h);
            scene->backgrounds.push_back(b);
            last = None;
        } else if (word == "bloom") {
            SBloom b;
            DWORD v[3] = {};
            ok = l.Name(&b.h.name) && l.UInt(&v[0]) && l.UInt(&v[1]) && l.UInt(&v[2]) &&
                 Options(l, &b.h);
            b.radius = static_cast<BYTE>(v[0]);
            b.addAlpha = static_cast<BYTE>(v[1]);
            b.overlayAlpha = static_cast<BYTE>(v[2]);
            scene->blooms.push_back(b);
            last = None;
        } else if (word == "light") {
            SLight li;
            ok = l.Name(&li.h.name) && l.Floats(&li.direction) &&
                 Options(l, &li.h, [&](const std::string& o, bool* taken) {
                     *taken = o == "diffuse" || o == "specular" || o == "ambient";
                     // An option that is not taken returns true, so that Options reports it as
                     // unknown; false is left for a bad colour.
                     return !*taken || l.Colour(o == "diffuse"    ? &li.diffuse
                                                : o == "specular" ? &li.specular
                                                                  : &li.ambient);
                 });
            scene->lights.push_back(li);
            last = None;
        } else if (word == "fog") {
            SFog f;
            ok = l.Name(&f.h.name) && l.Float(&f.start) && l.Float(&f.end) && l.Colour(&f.colour) &&
                 Options(l, &f.h);
            scene->fogs.push_back(f);
            last = None;
        } else if (word == "camera") {
            SCamera c;
            ok = l.Name(&c.h.name) && l.Float(&c.fov) && l.Float(&c.nearClip) &&
                 l.Float(&c.farClip) && Options(l, &c.h, [&](const std::string& o, bool* taken) {
                     *taken = o == "lens";
                     return !*taken || l.Floats(&c.lens);
                 });
            scene->cameras.push_back(c);
            last = None;
        } else if (word == "material") {
            SMaterial m;
            ok = l.Name(&m.h.name) && Options(l, &m.h, [&](const std::string& o, bool* taken) {
                     *taken = true;
                     if (o == "diffuse" || o == "specular" || o == "ambient" || o == "emissive") {
                         return l.Colour(o == "diffuse"    ? &m.diffuse
                                         : o == "specular" ? &m.specular
                                         : o == "ambient"  ? &m.ambient
                                                           : &m.emissive);
                     }
                     if (o == "stage") {
                         return l.UInt(&m.stageFlags);
                     }
                     if (o == "power") {
                         return l.Float(&m.power);
                     }
                     if (o == "alpharef") {
                         DWORD v = 0;
                         const bool read = l.UInt(&v);
                         m.alphaRef = static_cast<WORD>(v);
                         return read;
                     }
                     if (o == "texture1" || o == "texture2") {
                         return l.Name(o == "texture1" ? &m.texture1 : &m.texture2);
                     }
                     *taken = false;
                     return true;
                 });
            scene->materials.push_back(m);
            last = Material;
        } else if (word == "key") {
            DWORD layer = 0;
            SKey k;
            // Keys leave last unchanged, so several can follow one material; any other element in
            // between ends the run.
            ok = KeyOfList(l, last == Material, "a key follows a material", 1, 2,
                           "a key is of layer 1 or 2", GetVGSGroupCommands(), &layer, &k);
            if (ok) {
                // Layers are numbered from 1 in the text and from 0 in the array: layer 2 goes to
                // keys[1].
                scene->materials.back().keys[layer - 1].push_back(k);
            }
        } else if (word == "mesh") {
            SMesh m;
            ok = ParseMesh(l, &m);
            scene->meshes.push_back(m);
            last = Mesh;
        } else if (word == "vertex" || word == "triangle") {
            if (last != Mesh) {
                ok = l.Fail("vertices and triangles follow a mesh");
            } else {
                // Fetched anew for each line, because adding a mesh can move the vector's
                // elements.
                SMesh* m = &scene->meshes.back();
                ok = word == "vertex" ? ParseVertex(l, m) : ParseTriangle(l, m);
            }
        } else if (word == "object") {
            SObject o;
            ok = l.Name(&o.h.name) && l.Name(&o.mesh) &&
                 Options(l, &o.h, [&](const std::string& opt, bool* taken) {
                     *taken = true;
                     if (opt == "order") {
                         return l.UInt(&o.drawOrder);
                     }
                     if (opt == "position" || opt == "rotation" || opt == "scale") {
                         return l.Floats(opt == "position"   ? &o.position
                                         : opt == "rotation" ? &o.rotation
                                                             : &o.scale);
                     }
                     *taken = false;
                     return true;
                 });
            scene->objects.push_back(o);
            last = Object;
        } else if (word == "track") {
            DWORD track = 0;
            SKey k;
            ok = KeyOfList(l, last == Object, "a track key follows an object", 0, 2,
                           "an object has tracks 0, 1 and 2", GetVGSObjectCommands(), &track, &k);
            if (ok) {
                // Tracks count from 0 in the text as well, so the number is the index itself.
                scene->objects.back().tracks[track].push_back(k);
            }
        } else {
            ok = l.Fail("no statement \"" + word + "\"");
        }
        if (!ok) {
            *error = l.Error();
            return false;
        }
    }
    // Done after the last line because a triangle may name a vertex that is only given further
    // down. A mesh of 4 vertices accepts 0 to 3.
    for (SMesh& m : scene->meshes) {
        PadStreams(&m);
        for (const SGroup& g : m.groups) {
            for (WORD i : g.indices) {
                if (i >= m.positions.size()) {
                    *error = "mesh \"" + mirabu::Utf16ToUtf8(m.h.name) +
                             "\": a triangle names vertex " + std::to_string(i) + " of " +
                             std::to_string(m.positions.size());
                    return false;
                }
            }
        }
    }
    return true;
}

// Sets one flag and leaves the others, so repeated calls combine faults.
bool SetFault(std::string_view name, SFaults* faults) {
    const struct {
        const char* name;
        bool SFaults::*flag;
    } kFaults[] = {
        {"reverse", &SFaults::reverseChunks}, {"odd", &SFaults::oddSize},
        {"unknown", &SFaults::unknownTag},    {"flip-record", &SFaults::flipRecord},
        {"flip-crc", &SFaults::flipCrc},      {"long-name", &SFaults::longName},
        {"empty-mesh", &SFaults::emptyMesh},  {"zero-time", &SFaults::zeroTime},
    };
    for (const auto& f : kFaults) {
        if (name == f.name) {
            faults->*f.flag = true;
            return true;
        }
    }
    return false;
}

// Works on its own copy of the scene. Faults in the elements are applied before BuildChunks and so
// get a correct CRC; faults in the bytes come after it, and the changes to the chunk list last.
std::vector<BYTE> BuildScene(SScene scene, const SFaults& faults) {
    if (faults.longName) {
        // The first element's name, 200 units long.
        SHeader* first = !scene.backgrounds.empty() ? &scene.backgrounds[0].h
                         : !scene.blooms.empty()    ? &scene.blooms[0].h
                         : !scene.lights.empty()    ? &scene.lights[0].h
                         : !scene.fogs.empty()      ? &scene.fogs[0].h
                         : !scene.cameras.empty()   ? &scene.cameras[0].h
                         : !scene.materials.empty() ? &scene.materials[0].h
                         : !scene.meshes.empty()    ? &scene.meshes[0].h
                         : !scene.objects.empty()   ? &scene.objects[0].h
                                                    : nullptr;
        if (first != nullptr) {
            // Cuts a longer name or fills a shorter one with x. The search above follows the
            // record order of BuildChunks, so this is the name in chunk 0.
            first->name.resize(200, u'x');
        }
    }
    if (faults.emptyMesh && !scene.meshes.empty()) {
        SMesh& m = scene.meshes[0];
        m.positions.clear();
        m.normals.clear();
        m.colours.clear();
        m.uv1.clear();
        m.uv2.clear();
        // The groups keep their materials but lose the indices, which would name vertices that are
        // gone.
        for (SGroup& g : m.groups) {
            g.indices.clear();
        }
    }
    if (faults.zeroTime) {
        for (SMaterial& m : scene.materials) {
            for (auto& keys : m.keys) {
                for (SKey& k : keys) {
                    k.duration = 0;
                }
            }
        }
        for (SObject& o : scene.objects) {
            for (auto& keys : o.tracks) {
                for (SKey& k : keys) {
                    k.duration = 0;
                }
            }
        }
    }
    std::vector<SChunk> chunks = BuildChunks(scene);
    if (!chunks.empty()) {
        std::vector<BYTE>& record = chunks.front().record;
        if (faults.flipRecord) {
            // The CRC is the last two bytes: in a record of 20 bytes it sits at 18 and 19, and
            // byte 17 is changed. The stored CRC stays as computed, so the two no longer agree.
            record[record.size() - 3] ^= 0x40; // the last byte before the CRC
        }
        if (faults.flipCrc) {
            record.back() ^= 0x40;
        }
        // Follows the CRC flip, which needs the CRC to be the last byte still. BuildChunks makes
        // records of even size, as their fields are 2 or 4 bytes wide, so one more byte makes the
        // size odd and JoinChunks adds the pad.
        if (faults.oddSize) {
            record.push_back(0xEE);
        }
    }
    // Inserted after the record faults, so that those hit a real element and not this chunk. It is
    // added even to an empty scene.
    if (faults.unknownTag) {
        chunks.insert(chunks.begin(), SChunk{kUnknownTag, {1, 2, 3, 4, 5, 6}});
    }
    // Comes last, so with both faults set the unknown chunk ends up at the end of the file.
    if (faults.reverseChunks) {
        std::reverse(chunks.begin(), chunks.end());
    }
    return JoinChunks(chunks);
}

} // namespace vgsbuild
