/*
 * Turns a line-based text into the motions and options that Build writes, spoils them on request,
 * and lists a finished file. ParseVxoText reads one statement a line and hands each command's
 * fields to PutField, which stores them in the record's payload. ApplyFault works on the parsed
 * result, so it belongs between parsing and Build. ListVxo is separate and goes through the game's
 * reader.
 */
#include "tools/vxobuild/VxoText.h"

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "game/vxo/VxoFileRead.h"
#include "platform/base/Text.h"

namespace vxobuild {

namespace {

struct SName {
    const char* name;
    DWORD id;
};
// No entry may use id 0, which FindVxoCommand returns for an unknown name. Ids without a name here
// can still be written as "id N".
constexpr SName kCommands[] = {
    {"object", 1},     {"texture", 2},     {"move", 3},       {"curve", 4},    {"scale", 5},
    {"rotz", 6},       {"alpha", 7},       {"rotx", 8},       {"roty", 9},     {"baserot", 10},
    {"camtarget", 11}, {"camtarget2", 12}, {"cameye", 13},    {"cameye2", 14}, {"camroll", 15},
    {"campitch", 16},  {"camyaw", 17},     {"camangles", 18}, {"camdist", 19}, {"soundplay", 22},
    {"soundstop", 23}, {"soundload", 25},  {"show", 57},      {"pivot", 58},   {"pivotcurve", 59},
    {"mark", 60},      {"shake", 61},      {"point", 62},
};

// A value with a "." is a float, any other a whole number.
DWORD Word(const std::string& token) {
    // "1.5" gives the float's bits, 0x3FC00000, while "1" gives the integer 1. So a float that is
    // whole needs its point, as in "1.0".
    if (token.find('.') != std::string::npos) {
        const float f = std::stof(token);
        DWORD w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    // Base 0 takes the prefix into account: "0x10" is 16 and "010" is 8. "-1" wraps to 0xFFFFFFFF.
    // Text that isn't a number throws, and ParseVxoText catches it.
    return static_cast<DWORD>(std::stoll(token, nullptr, 0));
}

void PutFloat(VxoCommandRecord* c, int word, const std::string& token) {
    c->SetF(word, std::stof(token));
}

// `chars` counts the terminator, so at most chars - 1 units of the text are kept.
void PutText(WCHAR* out, size_t chars, const std::string& utf8) {
    const std::u16string text = mirabu::Utf8ToUtf16(utf8);
    const size_t n = text.size() < chars - 1 ? text.size() : chars - 1;
    std::memcpy(out, text.data(), n * sizeof(WCHAR));
    out[n] = 0;
}

// One named field and its values into the record; false for an unknown field or too few
// values.
bool PutField(const std::string& field, std::istringstream& in, VxoCommandRecord* c) {
    // Values are split at white space, so a name with a space in it can't be given.
    auto take = [&](int n, std::vector<std::string>* v) {
        for (int i = 0; i < n; ++i) {
            std::string t;
            if (!(in >> t))
                return false;
            v->push_back(t);
        }
        return true;
    };
    std::vector<std::string> v;
    struct SFloats {
        const char* name;
        int count;
        int word;
    };
    // A word of 0 or more is the first of `count` consecutive payload words. The negative ones
    // mark fields whose words are scattered and pick a branch below. Values here are read as
    // floats even without a point, except the last of "times", which goes through Word.
    static constexpr SFloats kFloats[] = {{"from", 3, 0},   {"to", 3, 8},     {"c1", 3, 18},
                                          {"c2", 3, 21},    {"times", 4, -1}, {"value", 2, -2},
                                          {"colour", 4, -3}};
    for (const SFloats& f : kFloats) {
        if (field != f.name)
            continue;
        if (!take(f.count, &v))
            return false;
        if (f.word >= 0) {
            for (int i = 0; i < f.count; ++i)
                PutFloat(c, f.word + i, v[i]);
        } else if (f.word == -1) { // own start, start, end of a sub-motion (p0, p2, p3) + p4
            PutFloat(c, 0, v[0]);
            PutFloat(c, 2, v[1]);
            PutFloat(c, 3, v[2]);
            c->p[4] = Word(v[3]);
        } else if (f.word == -2) { // a scalar tween: p0 to p6
            PutFloat(c, 0, v[0]);
            PutFloat(c, 6, v[1]);
        } else { // red, green, blue, alpha as the object command keeps them
            // "colour 1 0.5 0.25 0.8" puts 1 in word 46, 0.5 in 48, 0.25 in 47 and 0.8 in 45.
            PutFloat(c, 46, v[0]);
            PutFloat(c, 48, v[1]);
            PutFloat(c, 47, v[2]);
            PutFloat(c, 45, v[3]);
        }
        return true;
    }
    struct SWords {
        const char* name;
        int count;
        int words[5];
    };
    // Each value goes to the word listed at its position, so the first value of "shake" lands in
    // word 2 and the second in word 1. They pass through Word, so the way a number is written
    // decides whether it is stored as a float or an integer.
    static constexpr SWords kWords[] = {
        {"kind", 1, {7}},        {"size", 2, {5, 6}},
        {"flags", 1, {49}},      {"blend", 1, {44}},
        {"parent", 1, {9}},      {"camera", 2, {10, 11}},
        {"on", 1, {1}},          {"mark", 1, {0}},
        {"point", 3, {2, 3, 4}}, {"shake", 5, {2, 1, 3, 4, 5}},
    };
    for (const SWords& w : kWords) {
        if (field != w.name)
            continue;
        if (!take(w.count, &v))
            return false;
        for (int i = 0; i < w.count; ++i)
            c->p[w.words[i]] = Word(v[i]);
        return true;
    }
    if (field == "p") {
        if (!take(2, &v))
            return false;
        // Sets one payload word by index, for words with no field name: "p 12 1.0". A negative
        // index wraps to a large unsigned value and fails the range check too.
        const DWORD word = Word(v[0]);
        if (word >= VxoFormat::kPayloadWords)
            return false;
        c->p[word] = Word(v[1]);
        return true;
    }
    // Text is addressed in UTF-16 units, two to a payload word, hence the doubled word counts.
    // "motion" keeps at most 63 units and a terminator.
    if (field == "name" || field == "motion") {
        if (!take(1, &v))
            return false;
        if (field == "name")
            PutText(c->text, VxoFormat::kPayloadWords * 2, v[0]);
        else
            PutText(c->text + VxoFormat::kObjectNameWord * 2, 64, v[0]);
        return true;
    }
    return false;
}

} // namespace

DWORD FindVxoCommand(const std::string& name) {
    for (const SName& n : kCommands) {
        if (name == n.name)
            return n.id;
    }
    return 0;
}

// Motions are appended and options changed as lines are read, so after a failure both hold
// whatever came before the bad line.
bool ParseVxoText(const std::string& text, std::vector<SMotion>* motions, SOptions* options,
                  std::string* error) {
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        // The cut comes before any parsing, so "#" can't be part of a name. A line left empty is
        // skipped but still counted, which keeps the numbers in messages true to the text.
        const size_t hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string word;
        if (!(in >> word))
            continue;
        // The number conversions in PutField and Word report bad or out-of-range values by
        // throwing; failed stream reads are tested where they happen.
        try {
            if (word == "version") {
                in >> options->version;
                if (options->version != 0 && options->version != 1)
                    return fail("version 0 or 1");
            } else if (word == "group") {
                in >> options->commandsPerGroup;
            } else if (word == "motion") {
                SMotion m;
                std::string name, extra;
                if (!(in >> name >> m.length))
                    return fail("motion NAME LENGTH [canvas W H]");
                m.name = mirabu::Utf8ToUtf16(name);
                // Without "canvas" the motion keeps the default size from SMotion.
                if (in >> extra) {
                    if (extra != "canvas" || !(in >> m.width >> m.height))
                        return fail("motion NAME LENGTH [canvas W H]");
                }
                motions->push_back(std::move(m));
            } else if (word == "cmd") {
                if (motions->empty())
                    return fail("a command before its motion");
                INT32 layer;
                float t0, t1;
                std::string name;
                if (!(in >> layer >> t0 >> t1 >> name))
                    return fail("cmd LAYER T0 T1 NAME [FIELD VALUE...]...");
                DWORD id = FindVxoCommand(name);
                if (id == 0) {
                    // "id" is not in the table, so it arrives here as 0 and its number is read
                    // next. That number isn't checked: "id 0" and "id 63" are accepted.
                    if (name != "id" || !(in >> id))
                        return fail("no command \"" + name + "\"");
                }
                VxoCommandRecord c = Command(layer, t0, id, t1);
                // Set before the fields are read, so that "parent" or "camera" on the same line
                // can replace them.
                if (id == 1) { // no parent, camera 0
                    c.p[9] = static_cast<DWORD>(-1);
                    c.p[10] = static_cast<DWORD>(-1);
                }
                std::string field;
                // Fields apply from left to right, and a later one wins where they share words:
                // "from" and "value" both write word 0.
                while (in >> field) {
                    if (!PutField(field, in, &c))
                        return fail("field \"" + field + "\"");
                }
                motions->back().commands.push_back(c);
            } else {
                return fail("no statement \"" + word + "\"");
            }
        } catch (const std::exception&) {
            return fail("not a number");
        }
    }
    if (motions->empty())
        return fail("no motion");
    return true;
}

bool ApplyFault(const std::string& name, std::vector<SMotion>* motions, SOptions* options) {
    // The first three faults touch only the options, so they work without a motion. The others
    // append a command to the last motion.
    if (name == "magic") {
        options->badMagic = true;
        return true;
    }
    if (name == "zero-word3") {
        options->zeroHeaderWord3 = true;
        return true;
    }
    if (name == "short") {
        // Build adds this to the last motion's count alone: with 3 commands it claims 4.
        options->missingCommands = 1;
        return true;
    }
    if (motions->empty())
        return false;
    std::vector<VxoCommandRecord>& commands = motions->back().commands;
    if (name == "layer-8000" || name == "layer-below") {
        commands.push_back(ObjectCommand(name == "layer-8000" ? 8000 : -5, 0, 0, 1, 8, 8, 0));
    } else if (name == "id-0" || name == "id-63") {
        commands.push_back(Command(0, 0.0f, name == "id-0" ? 0 : 63, 1.0f));
    } else if (name == "curve-400") {
        // Command id 4 is the curve; its t1 comes to about 13.33.
        commands.push_back(Command(0, 0.0f, 4, 400.0f / 30.0f));
    } else if (name == "camera-25") {
        VxoCommandRecord camera = ObjectCommand(0, 0, 0, 4, 0, 0, 0);
        // Replaces the -1 that ObjectCommand puts in this word.
        camera.p[10] = 25;
        commands.push_back(camera);
    } else {
        return false;
    }
    return true;
}

bool ListVxo(const std::u16string& path, const std::u16string& motion, std::string* out) {
    std::ifstream in(mirabu::Utf16ToUtf8(path), std::ios::binary);
    std::ostringstream s;
    if (!in) {
        *out = "cannot read\n";
        return false;
    }
    s << in.rdbuf();
    const std::string bytes = s.str();
    VxoMotionSet set;
    VxoFileReader reader;
    const int rc = reader.ReadMotions(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size(),
                                      &set, motion.c_str());
    std::ostringstream o;
    // Printed even when the read fails, so a broken file's result can be seen; the motions follow
    // only on VXO_OK.
    o << "result " << rc << "\nversion " << reader.GetVersion() << "\nmotions " << set.motionCount
      << "\n";
    for (DWORD m = 0; m < set.motionCount && rc == VXO_OK; ++m) {
        const VxoMotion& one = set.motions[m];
        o << "motion " << mirabu::Utf16ToUtf8(one.name) << " length " << one.Length() << " canvas "
          << one.CanvasWidth() << "x" << one.CanvasHeight() << " commands " << one.commandsRead
          << "/" << one.commandCount << (&one == set.selected ? " selected" : "") << "\n";
        std::map<DWORD, int> byId;
        // Counts the commands actually read, not the number the motion claims; the line above
        // shows both. The map lists the ids in ascending order.
        for (DWORD i = 0; i < one.commandsRead; ++i)
            ++byId[one.commands[i].id];
        for (const auto& [id, count] : byId)
            o << "  id " << id << " x" << count << "\n";
    }
    *out = o.str();
    return rc == VXO_OK;
}

} // namespace vxobuild
