/*
 * Lays motions and their commands out in memory as the bytes of a VXO file. Build writes the
 * preamble, magic and header words, then for each motion a name, a block of words and the commands
 * in sized groups. PutCommand and the smaller writers under it append to the one vector, so the
 * order of the calls is the file's layout. Layers, times and ids go out as given, which lets a
 * caller produce files with bad ones.
 */
#include "tools/vxobuild/VxoBuild.h"

#include <algorithm>
#include <cstring>

#include "platform/base/CodePage.h"

using namespace VxoFormat;

namespace vxobuild {
namespace {

// Lowest byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
void PutWord(std::vector<BYTE>& out, DWORD value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

void PutFloat(std::vector<BYTE>& out, float value) {
    DWORD word;
    std::memcpy(&word, &value, 4);
    PutWord(out, word);
}

// The field takes exactly `bytes` bytes, zero-padded, so what follows keeps its offset. Version 0
// is code page 932 cut to bytes - 1, leaving a zero at the end; version 1 is UTF-16 and fits half
// as many units as there are bytes.
void PutString(std::vector<BYTE>& out, const WCHAR* text, DWORD bytes, int version) {
    std::u16string s(text);
    std::vector<BYTE> field(bytes, 0);
    if (version == 0) {
        const std::string narrow = mirabu::Utf16ToCp932(s);
        std::memcpy(field.data(), narrow.data(), narrow.size() < bytes ? narrow.size() : bytes - 1);
    } else {
        for (size_t i = 0; i < s.size() && 2 * i + 1 < bytes; ++i) {
            field[2 * i] = static_cast<BYTE>(s[i]);
            field[2 * i + 1] = static_cast<BYTE>(s[i] >> 8);
        }
    }
    out.insert(out.end(), field.begin(), field.end());
}

// A run with a negative word has no source in the record and writes that many zero words, keeping
// the later fields in place.
void PutRuns(std::vector<BYTE>& out, const VxoCommandRecord& rec, const SRun* runs, int count) {
    for (int r = 0; r < count; ++r)
        for (int i = 0; i < runs[r].count; ++i)
            PutWord(out, runs[r].word >= 0 ? rec.p[runs[r].word + i] : 0);
}

void PutCommand(std::vector<BYTE>& out, const VxoCommandRecord& rec, int version) {
    PutWord(out, static_cast<DWORD>(rec.layer));
    PutFloat(out, rec.t0);
    PutWord(out, rec.id);
    PutFloat(out, rec.t1);
    const Shape shape = ShapeOf(rec.id);
    switch (shape) {
        case Shape::None:
            return;
        case Shape::Name:
            PutString(out, rec.text, kNameBytes, version);
            return;
        // The name sits between two sets of runs, so this shape can't go through the plain layout
        // below.
        case Shape::Object:
            PutRuns(out, rec, kObjectHeadRuns, 1);
            PutString(out, rec.ObjectName(), kObjectNameBytes, version);
            PutRuns(out, rec, kObjectTailRuns, 4);
            if (version == 1)
                PutRuns(out, rec, kObjectV1Runs, 1);
            return;
        default: {
            const SShapeLayout layout = LayoutOf(shape);
            PutRuns(out, rec, layout.runs, layout.runCount);
        }
    }
}

} // namespace

std::vector<BYTE> Build(const std::vector<SMotion>& motions, const SOptions& options) {
    std::vector<BYTE> out(kPreambleBytes + 4, 0);
    const BYTE* magic = options.version == 0 ? kMagicV0 : kMagicV1;
    std::copy(magic, magic + 4, out.begin() + kPreambleBytes);
    if (options.badMagic)
        out[kPreambleBytes + 2] = 'Z';
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, options.zeroHeaderWord3 ? 0 : 1);
    PutWord(out, 0);
    PutWord(out, static_cast<DWORD>(motions.size()));
    for (size_t m = 0; m < motions.size(); ++m) {
        const SMotion& motion = motions[m];
        std::u16string name = motion.name;
        name.resize(kMotionNameBytes, 0);
        PutString(out, name.c_str(), kMotionNameBytes, options.version);
        DWORD w[kMotionWords];
        // Works on a copy: words 1, 5, 6 and 7 are replaced from the motion's other members, and
        // the rest pass through from motion.w.
        std::memcpy(w, motion.w, sizeof(w));
        w[1] = static_cast<DWORD>(motion.commands.size());
        if (m + 1 == motions.size())
            w[1] += options.missingCommands;
        std::memcpy(&w[5], &motion.length, 4);
        w[6] = static_cast<DWORD>(motion.width);
        w[7] = static_cast<DWORD>(motion.height);
        for (DWORD word : w)
            PutWord(out, word);
        // A group size of 0 becomes 1, as the loop below would otherwise never advance. With 8 per
        // group, 20 commands make groups of 8, 8 and 4.
        const DWORD per = options.commandsPerGroup ? options.commandsPerGroup : 1;
        for (size_t c = 0; c < motion.commands.size(); c += per) {
            // Kept as an offset, not a pointer, because appending can move the vector's storage.
            // The size is filled in once the group is written and counts its own four bytes.
            const size_t start = out.size();
            PutWord(out, 0);
            for (size_t k = c; k < c + per && k < motion.commands.size(); ++k)
                PutCommand(out, motion.commands[k], options.version);
            const DWORD size = static_cast<DWORD>(out.size() - start);
            std::memcpy(out.data() + start, &size, 4);
        }
    }
    return out;
}

VxoCommandRecord Command(INT32 layer, float t0, DWORD id, float t1) {
    VxoCommandRecord rec;
    rec.layer = layer;
    rec.t0 = t0;
    rec.id = id;
    rec.t1 = t1;
    return rec;
}

VxoCommandRecord ObjectCommand(INT32 layer, float t0, float t1, DWORD kind, INT32 width,
                               INT32 height, DWORD flags, INT32 parent) {
    VxoCommandRecord rec = Command(layer, t0, 1, t1);
    rec.p[5] = static_cast<DWORD>(width);
    rec.p[6] = static_cast<DWORD>(height);
    rec.p[7] = kind;
    rec.p[9] = static_cast<DWORD>(parent);
    rec.p[10] = static_cast<DWORD>(-1);
    rec.p[49] = flags;
    return rec;
}

VxoCommandRecord NameCommand(INT32 layer, float t0, DWORD id, const std::u16string& name) {
    VxoCommandRecord rec = Command(layer, t0, id, t0);
    // At most 259 UTF-16 units are copied; a longer name is cut.
    const size_t n = name.size() < 259 ? name.size() : 259;
    std::memcpy(rec.text, name.data(), n * sizeof(WCHAR));
    return rec;
}

} // namespace vxobuild
