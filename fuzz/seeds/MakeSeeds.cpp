// Writes the starting corpus of every fuzz target from our own writers:
//   fuzz_make_seeds OUTDIR [TAVO_EXAMPLES_DIR]
// OUTDIR/<target>/<seed> for each target; the same bytes on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/savecontrol/SystemFile.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PartyItemsData.h"
#include "fuzz/support/PrivateDataFiles.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/LogFormat.h"
#include "lib/user/SkipText.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/dtfac/DefCompiler.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/kestpack/KestPack.h"
#include "tools/moviegen/MovieGen.h"
#include "tools/mozpack/MozPack.h"
#include "tools/pavanepack/PavanePack.h"
#include "tools/rpgpack/FieldMapPack.h"
#include "tools/rpgpack/RpgPack.h"
#include "tools/rpgpack/TrainingPack.h"
#include "tools/tablec/TableCompiler.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "game/SaveData/PrivateSaveData.h"
#include "tools/savetool/PrivateData.h"
#include "tools/savetool/SaveTool.h"
#include "tools/savetool/SceneList.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/vgsbuild/VgsBuild.h"
#include "tools/vxobuild/VxoBuild.h"

namespace fs = std::filesystem;

namespace {

// Set when a seed cannot be made and never cleared, so one failure does not stop the other seeds
// from being written. main turns it into the exit code at the very end.
bool g_Failed = false;

// Creates the target's folder when needed and replaces a seed of the same name, so the tool can
// run again over an old corpus. A stream that failed to open stays failed through the write, so
// the single test after the write covers both cases.
void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (dir / name).c_str());
        g_Failed = true;
    }
}

// Returns the whole file as bytes. A file that cannot be opened gives an empty string and does not
// set g_Failed, so the callers check the writer that made the file, not this result.
std::string ReadBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Packs four entries into one archive, then only the first of them, then all four into a split
// archive. The archive writer works on paths, so each result goes through the scratch folder and
// is read back.
void KestSeeds(const fs::path& out) {
    const fs::path dir = out / "kest_archive";
    auto& scratch = fuzzsupport::CScratchFolder::Get();
    std::vector<kestpack::SPackEntry> entries;
    const std::u16string names[] = {u"a.txt", u"sub\\b.bin", u"シナリオ.dat", u"z"};
    WORD n = 0;
    for (const auto& name : names) {
        kestpack::SPackEntry e;
        e.name = name;
        // The entries grow with n: 0 bytes, then 7 of 'b', 14 of 'c' and 21 of 'd'. The first is
        // therefore an empty file, which is also the sole content of the "one" seed.
        e.data = std::string(size_t(n) * 7, char('a' + n));
        e.word = 0x100u + n;
        // A constant time, apart from the fourth value (10 to 13), keeps the archive the same on
        // every run. The current time here would change the corpus each time.
        e.timeStamp = {2024, 5, 3, WORD(10 + n), 12, 34, 56, 789};
        entries.push_back(e);
        ++n;
    }
    const fs::path single = scratch.Path() / "single.arc";
    const std::u16string singleWide = mirabu::Utf8ToUtf16(single.string());
    if (FAILED(kestpack::WriteArchive(singleWide, entries))) {
        g_Failed = true;
    }
    Put(dir, "single", ReadBack(single));
    // Uses the same scratch path as the archive before it, which is why "single" had to be read
    // back first.
    if (FAILED(kestpack::WriteArchive(singleWide, {entries[0]}))) {
        g_Failed = true;
    }
    Put(dir, "one", ReadBack(single));

    // Split: the harness writes the part after "#PART#" as "p0.dat".
    kestpack::SSplitLayout layout;
    layout.baseName = u"p";
    layout.extension = u"dat";
    layout.digits = 1;
    // Far above the four entries, so they all land in one part. With base name "p", one digit and
    // first part 0 that part is "p0.dat", the only one read back below; a limit under four would
    // call for more parts in the seed.
    layout.entriesPerPart = 100;
    layout.firstPart = 0;
    const fs::path split = scratch.Path() / "split.arc";
    if (FAILED(kestpack::WriteSplitArchive(mirabu::Utf8ToUtf16(split.string()), entries, layout))) {
        g_Failed = true;
    }
    Put(dir, "split", ReadBack(split) + "#PART#" + ReadBack(scratch.Path() / "p0.dat"));
}

// Writes two images built by hand, then one for each assembler source in the examples folder. The
// hand-made ones do not depend on the assembler, so they are there even when no examples are
// given.
void TavoSeeds(const fs::path& out, const fs::path& examples) {
    const fs::path dir = out / "tavo_scenario";
    tavoasm::STavoImage empty;
    Put(dir, "empty", tavoasm::WriteTavoImage(empty));

    tavoasm::STavoImage small;
    small.tables[0] = {{"start", 0}, {"loop", 16}};
    small.tables[1] = {{"func", 8}};
    small.tables[2] = {{"back", 24}};
    // Forty bytes of code. The labels above point to 0, 8, 16 and 24, all inside it, so an edit
    // that moves or shortens the code has to move the labels too.
    const BYTE code[] = {1,    0,    0,    0,    0, 0, 0, 0, 5, 0, 3, 0, 0, 0, 0, 0, 5, 0, 2, 0,
                         0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
    small.code.assign(std::begin(code), std::end(code));
    for (const char c : std::string("abcdefgh")) {
        // The data block is put into the image already scrambled: 'a' (0x61) goes in as 0x61 ^
        // 0xA7 = 0xC6.
        small.data.push_back(BYTE(c) ^ 0xA7);
    }
    Put(dir, "small", tavoasm::WriteTavoImage(small));

    std::error_code ec;
    // With the error code overload an empty or absent folder gives an end iterator instead of an
    // exception, so the loop simply does not run. The folder's order does not matter, because each
    // seed gets its own file.
    for (const auto& f : fs::directory_iterator(examples, ec)) {
        if (f.path().extension() != ".txt") {
            continue;
        }
        const std::string source = ReadBack(f.path());
        std::string binary;
        std::string errors;
        if (!tavoasm::Assemble(source, f.path().filename().string(), &binary, &errors)) {
            std::fprintf(stderr, "%s", errors.c_str());
            g_Failed = true;
            continue;
        }
        // The seed is named after the source without its extension, so a source called empty.txt
        // or small.txt would replace one of the two hand-made seeds.
        Put(dir, f.path().stem().string(), binary);
    }
}

// Appends the low byte first: 0x1234 becomes 34 12. PutU32 builds on this with the low half first,
// so 0x11223344 becomes 44 33 22 11, whatever the byte order of the machine that runs the tool.
void PutU16(std::string* s, WORD v) {
    s->push_back(char(v));
    s->push_back(char(v >> 8));
}
void PutU32(std::string* s, DWORD v) {
    PutU16(s, WORD(v));
    PutU16(s, WORD(v >> 16));
}
// Appends eight words, 16 bytes, of a constant time. It is not the clock's time, since the log
// seeds must be the same on every run.
void PutTime(std::string* s) {
    for (const WORD w : {2024, 5, 5, 3, 10, 11, 12, 345}) {
        PutU16(s, w);
    }
}
// The length goes first, in bytes and unscrambled, then each byte XORed with the log's constant;
// no terminator follows. The cast to BYTE keeps characters above 0x7F from being sign-extended
// before the XOR.
void PutText(std::string* s, const std::string& text) {
    PutU32(s, DWORD(text.size()));
    for (const char c : text) {
        s->push_back(char(BYTE(c) ^ logfile::kStringScramble));
    }
}
// Sums everything from the given offset to the present end, so it must come right after the last
// field it covers and before anything else is appended. Callers with a selector byte in front pass
// 1 to leave that byte out. The two CRC bytes have their own stored order, hence no PutU16.
void PutCrc(std::string* s, size_t from) {
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(s->data()) + from, s->size() - from);
    s->push_back(char(crc16::StoredHigh(crc)));
    s->push_back(char(crc16::StoredLow(crc)));
}

// Grows one string: the header alone is written as the first seed, and the records are then
// appended behind it for the second.
void LogSeeds(const fs::path& out) {
    const fs::path dir = out / "log_dump";
    std::string log(reinterpret_cast<const char*>(logfile::kFileMagic), 4);
    PutU32(&log, logfile::kVersion);
    PutTime(&log);
    PutCrc(&log, 0);
    Put(dir, "header", log);
    const std::string messages[] = {"start", mirabu::Utf16ToCp932(u"エラー : hr=0x80004005"),
                                    std::string(300, 'x')};
    DWORD level = 0;
    for (const auto& message : messages) {
        // Each record's CRC starts at its own magic, not at the start of the file, so the offset
        // is taken before the record is appended.
        const size_t start = log.size();
        log.append(reinterpret_cast<const char*>(logfile::kRecordMagic), 4);
        // The level is raised after use, so the three records carry levels 0, 1 and 2. The line
        // numbers below see the raised value and come out as 121, 122 and 123.
        PutU32(&log, level++ << logfile::kLevelShift);
        PutTime(&log);
        PutText(&log, "lib/app/File.cpp");
        PutU32(&log, 120 + level);
        PutU32(&log, 4242);
        PutText(&log, message);
        PutCrc(&log, start);
    }
    Put(dir, "records", log);
}

void MosaicSeeds(const fs::path& out) {
    const fs::path dir = out / "mosaic_moz0";
    const auto put = [&](const std::string& name, const std::vector<mozpack::SShape>& shapes) {
        const std::vector<BYTE> bytes = mozpack::BuildMoz0(shapes);
        Put(dir, name, std::string(bytes.begin(), bytes.end()));
    };
    put("none", {});
    put("one", {{0, 320, 240, 16, 16}});
    put("mixed", {{0, 10, 20, 5, 6}, {1, 600, 400, 80, 100}, {0, -50, 500, 30, 30}});
    // Fields at the limits of a signed 32-bit integer. A reader that adds two of them, as in
    // 0x7FFFFFFF + 0x7FFFFFFF, leaves the range, which is what this seed brings within the
    // fuzzer's reach.
    put("extreme",
        {{0, 0x7FFFFFFF, -0x7FFFFFFF, 0x7FFFFFFF, 1}, {1, -5, -5, 0x7FFFFFFF, 0x7FFFFFFF}});
}

void SoundSeeds(const fs::path& out) {
    // Turns a stream's text description into its bytes. The build is tried only when the text
    // parses, and either failure prints the reason and marks the run as failed; the caller still
    // gets a vector, so the bank is written all the same.
    const auto stream = [](const std::string& text) {
        pavanepack::SStreamSpec spec;
        std::string error;
        std::vector<BYTE> bytes;
        if (!pavanepack::ParseStreamText(text, &spec, &error) ||
            !pavanepack::BuildStream(spec, &bytes, &error)) {
            std::fprintf(stderr, "pavanepack: %s\n", error.c_str());
            g_Failed = true;
        }
        return bytes;
    };
    const auto bank = [&](const std::string& name, const std::vector<std::string>& texts) {
        std::vector<std::vector<BYTE>> streams;
        for (const auto& text : texts) {
            streams.push_back(stream(text));
        }
        const std::vector<BYTE> bytes = pavanepack::BuildBank(streams);
        Put(out / "pavane_stream", name, std::string(bytes.begin(), bytes.end()));
    };
    bank("mono", {"tone 440 8000 300"});
    bank("looping", {"channels 2\nkey 00112233445566778899aabbccddeeff\nloop 4410 13230\n"
                     "blocks LQLQ",
                     "silence 100"});
    // A bank whose first stream lies near 4 GiB: its offset must not wrap round when the
    // target adds the header's length to it.
    {
        const std::vector<BYTE> one = pavanepack::BuildBank({stream("silence 100")});
        std::string bytes(one.begin(), one.end());
        // Overwrites the four offset bytes with F0 FF FF FF, low byte first, that is 0xFFFFFFF0,
        // 16 bytes short of 4 GiB. In 32 bits, adding 32 to it would give 16. The position 24
        // depends on the bank's layout as BuildBank writes it and has to move with it.
        for (size_t i = 24; i < 28; ++i) {
            bytes[i] = i == 24 ? char(0xF0) : char(0xFF);
        }
        Put(out / "pavane_stream", "far_offset", bytes);
    }
    // The first pair spells out its type because the loop deduces the list's element type from it;
    // with bare braces everywhere there would be nothing to deduce from.
    for (const auto& [name, text] :
         {std::pair<std::string, std::string>{"mono", "tone 440 8000 100"},
          {"stereo_22k", "rate 22050\nchannels 2\nblocks LQ"}}) {
        pavanepack::SStreamSpec spec;
        std::string error;
        std::vector<BYTE> ogg;
        if (!pavanepack::ParseStreamText(text, &spec, &error) ||
            !pavanepack::EncodeOggVorbis(spec, &ogg, &error)) {
            g_Failed = true;
        }
        Put(out / "ogg_static", name, std::string(ogg.begin(), ogg.end()));
    }
}

void CodePageSeeds(const fs::path& out) {
    const fs::path dir = out / "codepage_932";
    Put(dir, "ascii", "Hello, world\n");
    Put(dir, "kanji", mirabu::Utf16ToCp932(u"ようこそ。名前「テスト」ｶﾀｶﾅ①Ⅱ"));
    // The length 13 is given because the second byte is zero, and without it the string would end
    // after one byte. The bytes pair lead bytes with trail bytes that do not belong to them, such
    // as 81 7F, and end on a lone lead byte 0x81.
    Put(dir, "bad", std::string("\x81\x00\x81\x7F\xFD\xA0\xE0\xFC\xFC\x40\x85\x40\x81", 13));
}

// The dialog texts: mask, argument count, then UTF-16 units with zeros between the format and
// the argument texts.
void ScriptFormatSeeds(const fs::path& out) {
    const fs::path dir = out / "script_format";
    // Lays the input out as fuzz/script_format.cpp reads it: four mask bytes, one count byte, then
    // units from byte 5 on. The count is independent of how many texts are given, so a seed can
    // ask for more arguments than it has texts.
    const auto seed = [&](const char* name, DWORD mask, BYTE count,
                          const std::vector<std::u16string>& texts) {
        std::string bytes;
        PutU32(&bytes, mask);
        bytes += char(count);
        for (size_t i = 0; i < texts.size(); ++i) {
            for (const char16_t unit : texts[i]) {
                PutU16(&bytes, unit);
            }
            // Zeros stand between texts only. The target starts a new piece at each zero, so one
            // after the last text would add an empty piece.
            if (i + 1 < texts.size()) {
                PutU16(&bytes, 0);
            }
        }
        Put(dir, name, bytes);
    };
    // The target gives argument i the text piece i + 1, whatever the mask says. Bit 0 makes
    // argument 0 an integer, with the value 1 * (0 + 1) = 1, so the empty text only fills its
    // place, and argument 1 gets the Japanese text.
    seed("mixed", 1, 2, {u"%d and %s\\n\\q", u"", u"テキスト"});
    seed("refused", 0, 2, {u"%n %*d %S %p %f", u"a", u"b"});
    // With every mask bit set all arguments are integers, and the target computes them as
    // 0xFFFFFFFF * (i + 1), which is -1, -2, -3 and so on. The %.3s is the third conversion, so it
    // meets an integer where it wants a text.
    seed("widths", 0xFFFFFFFF, 32, {u"%08x|%-5d|%.3s|%%|%c\\"});
    // A format that ends in a single backslash, so the unescaping meets the end of the text where
    // it expects the escaped letter.
    seed("escape_end", 0, 0, {u"tail\\"});
}

void BufferSeeds(const fs::path& out) {
    const fs::path dir = out / "buffer_fields";
    std::string s;
    s.push_back(char(3)); // four fields
    for (const BYTE size : {1, 2, 0, 4}) {
        s.push_back(char(size));
    }
    // The sizes 1, 2, 0 and 4 add up to 7, and 21 payload bytes hold them three times over. The
    // "short" seed drops 5 and keeps 16: two full rounds and only two bytes of the third.
    s += std::string(3 * 7, 'p');
    Put(dir, "fits", s);
    s.resize(s.size() - 5);
    Put(dir, "short", s);
}

// The screen effects' save records and the face commands, each behind its reader's selector
// byte.
void SaveBlockSeeds(const fs::path& out) {
    const fs::path dir = out / "save_blocks";
    // The selector is made as a string of one char because a literal starting with a zero byte
    // would count as empty. It is not part of the save record, so the CRC of each block here
    // starts at offset 1.
    std::string fcsl = std::string(1, char(0)) + "FCSL";
    for (const DWORD v : {3u, 400u, 300u, 2u, 3u, 200u, 0x3F000000u, 0x3F333333u, 8u, 20u}) {
        PutU32(&fcsl, v);
    }
    fcsl.push_back(char(148));
    PutU32(&fcsl, 0xFFFFFF);
    fcsl.push_back(char(255));
    PutCrc(&fcsl, 1);
    Put(dir, "fcsl", fcsl);
    std::string shak = std::string(1, char(1)) + "SHAK";
    // 0xFFFFFFF8 is -8 when read as a signed number, so the record has a negative field among its
    // positive ones.
    for (const DWORD v : {10u, 0xFFFFFFF8u, 100u, 4u, 1u}) {
        PutU32(&shak, v);
    }
    shak.push_back(char(1));
    PutCrc(&shak, 1);
    Put(dir, "shak", shak);
    std::string vibb = std::string(1, char(2)) + "VIBB";
    for (const DWORD v : {0x60000u, 0x180000u, 0x40000u, 0x100000u, 0u, 0u, 0u, 0u, 0x800u, 0x2000u,
                          0xC0000u, 1000u, 0u}) {
        PutU32(&vibb, v);
    }
    PutCrc(&vibb, 1);
    Put(dir, "vibb", vibb);
    // The face commands: a set face, a wait and a move.
    std::string fams = std::string(1, char(3)) + "FAMs";
    PutU32(&fams, 3);
    PutCrc(&fams, 1);
    // The header with the record count ends in its own CRC, and the records behind it share a
    // second one that starts here.
    const size_t records = fams.size();
    // Six words for each command, 18 in all, which has to agree with the count 3 in the header.
    // The set face is the first six, the wait has its 500 in the second six and the move its 300
    // in the last.
    for (const DWORD v : {0u, 1u, 0u, 1u, 0u, 0u, 1u, 1u, 500u, 0u, 0u, 0u, 3u, 1u, 300u,
                          0x42C80000u, 0x41200000u, 0u}) {
        PutU32(&fams, v);
    }
    PutCrc(&fams, records);
    Put(dir, "fams", fams);
    std::string smth = std::string(1, char(4)) + "SMTH";
    for (const DWORD v : {3u, 2u, 0x10080u}) {
        PutU32(&smth, v);
    }
    PutCrc(&smth, 1);
    Put(dir, "smth", smth);
    // The history: its header, then one line chunk of two voices, "abc" and an empty "RUBY".
    std::string trec = std::string(1, char(5)) + "TREC";
    PutU16(&trec, 2);
    PutU32(&trec, 1);
    PutU32(&trec, 1);
    PutCrc(&trec, 1);
    // The line is built in a string of its own because the chunk header in front of it holds its
    // size, which is known only once everything, CRCs included, has been appended.
    std::string line = "TLIN";
    for (const DWORD v : {2u, 100001u, 200002u, 0xFFFFFFFFu}) {
        PutU32(&line, v);
    }
    PutU16(&line, 1);
    PutU16(&line, 2);
    PutU32(&line, 0);
    // The length of the "abc" that follows after the CRC; the two must change together. The line's
    // fields, its text and its ruby part each close with a CRC of their own.
    PutU32(&line, 3);
    PutCrc(&line, 0);
    const size_t text = line.size();
    line += "abc";
    PutCrc(&line, text);
    const size_t ruby = line.size();
    line += "RUBY";
    PutU32(&line, 0);
    PutCrc(&line, ruby);
    std::string chunk;
    // The chunk header's CRC covers only its six bytes, the mark and the size. The line's own CRCs
    // cover the rest.
    PutU16(&chunk, 0xDAFA);
    PutU32(&chunk, DWORD(line.size()));
    PutCrc(&chunk, 0);
    trec += chunk + line;
    Put(dir, "trec", trec);
}

// Sound states behind sound_state's selector: a looping tune with a fade and a null module and
// a preset (replaced, and merged by a pop), and a sound stack of depth 1 holding that state.
std::string SoundObjectRecord(DWORD id, DWORD flags, const std::string& name, DWORD modules) {
    std::string r = "OBJC";
    for (const DWORD v : {id, flags, id, 0u, 200u, 0u}) {
        PutU32(&r, v);
    }
    for (size_t i = 0; i < 32; ++i) {
        PutU16(&r, i < name.size() ? WORD(BYTE(name[i])) : 0);
    }
    PutU32(&r, modules);
    PutCrc(&r, 0);
    return r;
}

// One module is two records, each with its own CRC: the first holds the type, the second the key,
// a zero word and the module's data words. A type with no data passes an empty list and still gets
// both records.
std::string SoundModuleRecords(BYTE type, DWORD key, const std::vector<DWORD>& data) {
    std::string omod = "OMod";
    omod.push_back(char(type));
    PutCrc(&omod, 0);
    std::string modl = "Modl";
    PutU32(&modl, key);
    PutU32(&modl, 0);
    for (const DWORD v : data) {
        PutU32(&modl, v);
    }
    PutCrc(&modl, 0);
    return omod + modl;
}

// A part's header: the tag, the number of objects behind it and a CRC, ten bytes for a tag of four
// letters.
std::string SoundStatePart(const char* tag, DWORD count) {
    std::string s = tag;
    PutU32(&s, count);
    PutCrc(&s, 0);
    return s;
}

void SoundStateSeeds(const fs::path& out) {
    const fs::path dir = out / "sound_state";
    // The counts here are written by hand and must match what follows them: one preset, then two
    // objects, of which the first announces two modules and the second none.
    const std::string state =
        SoundStatePart("AdPr", 1) + SoundObjectRecord(0x01000004, 1, "SE-4", 0) +
        SoundStatePart("AdvO", 2) + SoundObjectRecord(0x00000000, 5, "BGM-0", 2) +
        SoundModuleRecords(100, 1, {180, 40, 700, 0}) + SoundModuleRecords(0, 7, {}) +
        SoundObjectRecord(0x00000002, 5, "BGM-2", 0) + std::string(4, '\0');
    // Two bytes lead the state, the selector and one option byte. Both are added as chars, because
    // a zero byte in a literal would end it.
    Put(dir, "replace", std::string(1, char(0)) + char(0) + state);
    Put(dir, "merge", std::string(1, char(1)) + char(0x11) + state);
    std::string advm = "AdvM";
    PutU32(&advm, DWORD(state.size()));
    PutCrc(&advm, 0);
    // The CRC behind the state also covers the tag "AdvM", though the tag is stored only once,
    // before the size. So the sum is taken over tag and state together, and the four tag bytes are
    // then dropped before the rest is appended.
    std::string body = "AdvM" + state;
    PutCrc(&body, 0);
    advm += body.substr(4);
    std::string stack = "ASSk";
    PutU32(&stack, 1);
    PutCrc(&stack, 0);
    Put(dir, "stack", std::string(1, char(2)) + stack + advm);
}

// Definition files for def_file's grammar and the file-list table: each as text (code page
// 932) and compiled by dtfac.
void DefSeeds(const fs::path& out) {
    const fs::path dir = out / "def_file";
    const struct {
        const char* name;
        const char* utf8;
    } sources[] = {
        {"grammar", "# every statement of the grammar\n"
                    "leaf;\n"
                    "num 1 -2 0x10 0b101 0o17 + \"0rFF8000\";\n"
                    "block \"x\" {\n"
                    "    s \"文字列\"; n 5; i name; any \"?\"; rest 1 2 three;\n"
                    "    mix \"m\" 1 2 id x y { none; } none;\n"
                    "    end 1 }\n"
                    "mix \"a\" 2 x id { }\n"},
        {"refusals", "block { n 13; }\nblock { bad 1 2; }\n}\n; {\n"},
        {"filelist", "file \"a.bin\" \"0123456789abcdef0123456789abcdef\";\n"
                     "file \"B.BIN\" \"00112233445566778899AABBCCDDEEFF\";\n"},
        {"eudd", "ExternalDoubleByteFont 0 \"0123456789abcdef0123456789abcdef\" {\n"
                 "    char \"〓\" 0xF040 0;\n"
                 "}\n"},
    };
    // A source that does not convert or compile leaves no seed at all and fails the run. This
    // holds for "refusals" too: its statements must be acceptable to dtfac's compiler, and it is
    // the reader behind it that is meant to turn them down.
    for (const auto& source : sources) {
        std::string text;
        std::string binary;
        std::string errors;
        // The sources are written here in UTF-8 and turned into code page 932 first, and that
        // converted text is both stored as the seed and handed to the compiler.
        if (!dtfac::Utf8ToSource(source.utf8, source.name, &text, &errors) ||
            !dtfac::Compile(text, source.name, &binary, &errors)) {
            std::fputs(errors.c_str(), stderr);
            g_Failed = true;
            continue;
        }
        Put(dir, std::string(source.name) + ".dtax", text);
        Put(dir, std::string(source.name) + ".bin", binary);
    }
}

// Sub-animations of the 3D object: the demo's, every track with each interpolation, and a
// refused one; each as text and compiled.
void SubAnimationSeeds(const fs::path& out) {
    const fs::path dir = out / "sub_animation";
    std::string demo;
    const fs::path demoFile = fs::path(MIRABU_SOURCE_DIR) / "demo" / "o3d" / "anim" / "fade.def";
    // The demo's file is optional: when it cannot be read, the seed is left out and the run does
    // not count as failed.
    if (mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(demoFile.string()), &demo)) {
        Put(dir, "demo.def", demo);
    }
    const struct {
        const char* name;
        const char* text;
    } sources[] = {
        {"tracks", "KeyFrame 100 { BgColor 1 2 3 4 spline; CamPosition 1 2 3 linear;\n"
                   "  CamLookAt 4 5 6 none; CamFov 4500 spline; CamRange 1 100 linear;\n"
                   "  FogColor 10 20 30 linear; FogRange 5 50 none; BloomBlur 1 spline;\n"
                   "  BloomPower 2 linear; BloomShade 3 none; FadeColor 9 8 7 6 linear; }\n"
                   "KeyFrame 300 { BgColor 5 6 7 8 none; FadeColor 255 0 0 255 none; }\n"
                   "KeyFrame 700 { CamFov 100 none; }\n"},
        {"refused", "KeyFrame 10 { CamRange 10 5 none; }\n"},
        // Stepped past its end without looping, a linear last track and a spline still curving
        // into its last key must stand at that key.
        {"held_end", "KeyFrame 0 { BloomBlur 10 spline; FadeColor 0 0 0 0 linear; }\n"
                     "KeyFrame 100 { BloomBlur 40 spline; }\n"
                     "KeyFrame 300 { BloomBlur 20 spline; FadeColor 0 0 0 200 linear; }\n"},
    };
    for (const auto& source : sources) {
        std::string binary;
        std::string errors;
        // The text is stored before it is compiled, so it stays in the corpus even if the compiler
        // refuses it. The sources are plain ASCII and need no conversion to code page 932.
        Put(dir, std::string(source.name) + ".def", source.text);
        if (!dtfac::Compile(source.text, source.name, &binary, &errors)) {
            std::fputs(errors.c_str(), stderr);
            g_Failed = true;
            continue;
        }
        Put(dir, std::string(source.name) + ".dta", binary);
    }
}

// Small movies: with and without sound, at two sizes and rates, and one whose pictures and
// sound change shape half way. Packs of 512 bytes and sound at 32,000 bits a second a channel
// keep each movie a few KB (with the muxer's packs of 2,048 bytes most of a pack is padding),
// so that the fuzzer's inputs stay small.
void MovieSeeds(const fs::path& out) {
    const fs::path dir = out / "movie_open";
    const struct {
        const char* name;
        // A tone of 0 makes the movie without sound. changeAt is a frame number: 4 of 8 frames is
        // the half-way change, and 0 in the other two rows means none.
        int width, height, rate, frames, tone, changeAt;
    } movies[] = {{"tone", 32, 32, 25, 6, 440, 0},
                  {"silent", 48, 16, 30, 4, 0, 0},
                  {"changing", 32, 32, 25, 8, 440, 4}};
    for (const auto& m : movies) {
        moviegen::SMovieSpec spec;
        spec.width = m.width;
        spec.height = m.height;
        spec.rate = m.rate;
        spec.frames = m.frames;
        spec.toneHz = m.tone;
        spec.changeAt = m.changeAt;
        spec.packSize = 512;
        spec.soundBitRate = 32000;
        std::string bytes;
        std::string error;
        if (!moviegen::MakeMovie(spec, &bytes, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            g_Failed = true;
            continue;
        }
        Put(dir, m.name, bytes);
    }
}

// Skin files: one that uses every block, and one refused half way.
void SkinSeeds(const fs::path& out) {
    const fs::path dir = out / "skin_database";
    Put(dir, "full.dtax",
        "Skin \"A\" {\n"
        "  Option NameExist FaceExist; ImageSet \"msgwnd.kav\"; DefaultPosition 20 420;\n"
        "  MessageWindow { MinSize 200 100; MaxSize 800 300; DefaultSize 760 160;\n"
        "    Text { AreaMargin 1 2 3 4; FontFace Gothic; TextFontSize 22; TextFontWeight Bold;\n"
        "      RubyFontSize 10; RubyFontWeight Thin; LineSpace 4; LineHeight Default;\n"
        "      CharSpace 1; CharAline Center; CharFeedTime 30; PageFeedTime 500 20; }\n"
        "    Variable { AreaMargin { Left Begin 0; Top Begin 0; Right End 0; Bottom End 0; }\n"
        "      MaxSize 800 300; MinSize 48 48; Opacity Base; Blend Normal; Image 0;\n"
        "      StatusOffset { Ready 0 0; Select 0 -79; }\n"
        "      Frame { Left 16; Right 16; Top 16; Bottom 16; HCenter 16; VCenter 16; }\n"
        "      Parts { TopLeft 0 0 Fixed Fixed; Center 16 16 Stretch Stretch;\n"
        "        Top 16 0 Wrap Fixed; } }\n"
        "    Fixed { AreaMargin { Left End -40; Top Begin 4; } Opacity 255; Blend Add;\n"
        "      Image 0 64 0 32 32; StatusOffset { Hold 1 1; } } }\n"
        "  NameWindow { Position Begin 10 Begin -36;\n"
        "    Size { LeftMargin 8; RightMargin 8; WidthMin 80; WidthMax 240; Height 32; }\n"
        "    Text { TextFontSize 18; } }\n"
        "  FaceWindow { Position End -160 Begin 0; Face Center 0 End 0; DefaultSize 160 160; }\n"
        "  WaitIcon HiddenVoice { Option Window HRight VBottom;\n"
        "    AreaMargin { Left End -8; Top End -8; } Opacity 130; Blend Multi;\n"
        "    Image 0 0 128 24 24; Animation { Frame 8; Interval 60; NextCell 24 0; } }\n"
        "}\n");
    // The text goes in as it stands, without a pass through dtfac, so no compiler can object to
    // the second skin with the same name.
    Put(dir, "refused.dtax", "Skin \"A\" { ImageSet \"a\"; }\nSkin \"A\" { }\n");
}

// Every PNG colour type and depth, interlaced, with transparency, damaged and cut short.
void PngSeeds(const fs::path& out) {
    const fs::path dir = out / "png_loader";
    const std::pair<int, int> layouts[] = {{0, 1}, {0, 2},  {0, 4}, {0, 8}, {0, 16},
                                           {2, 8}, {2, 16}, {3, 1}, {3, 4}, {3, 8},
                                           {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    for (const auto& [type, depth] : layouts) {
        imgsynth::SPngSpec spec;
        spec.width = 9;
        spec.height = 7;
        spec.colourType = type;
        spec.bitDepth = depth;
        // Bit 2 of a PNG colour type means an alpha channel, as in types 4 and 6. The standard
        // allows a transparency chunk only without one, so just types 0, 2 and 3 get it.
        spec.transparency = (type & 4) == 0;
        Put(dir, "type" + std::to_string(type) + "-" + std::to_string(depth),
            imgsynth::MakePng(spec));
    }
    imgsynth::SPngSpec spec;
    // 33 by 17 is one more than a multiple of 8 in both directions, so the 8 by 8 interlace
    // pattern does not fit evenly and its passes have uneven sizes.
    spec.width = 33;
    spec.height = 17;
    spec.interlaced = true;
    Put(dir, "interlaced", imgsynth::MakePng(spec));
    spec.interlaced = false;
    spec.pattern = imgsynth::EPattern::Checker;
    std::string png = imgsynth::MakePng(spec);
    // The half is taken before the next step changes the picture in place; in the other order this
    // seed would carry both kinds of damage.
    Put(dir, "cut", png.substr(0, png.size() / 2));
    imgsynth::DamageChunkCrc(&png, "IDAT");
    Put(dir, "damaged", png);
}

// Kav containers packed for the fuzz target's file name "k.kav": every chunk kind, a JPEG, and
// the damage the kavpack faults make.
void KavSeeds(const fs::path& out) {
    const fs::path dir = out / "kav_container";
    kavpack::SContainer c;
    kavpack::SPicture p;
    imgsynth::SPngSpec rgba;
    rgba.width = 12;
    rgba.height = 10;
    p.stream = imgsynth::MakePng(rgba);
    // Copied from the colour picture so that the alpha picture keeps its 12 by 10 size; only the
    // colour type differs.
    imgsynth::SPngSpec gray = rgba;
    gray.colourType = 0;
    p.alpha = imgsynth::MakePng(gray);
    p.tags = {"a\\tag.png", "b", "c", "d"};
    p.hasComment = true;
    p.comment = "comment";
    p.hasMosaic = true;
    p.mosaic = mozpack::BuildMoz0({{0, 4, 4, 2, 2}, {1, 0, 0, 3, 3}});
    p.hasOrigin = true;
    p.originX = 5;
    p.originY = 6;
    p.extraPicts = {imgsynth::MakePng(gray)};
    c.pictures.push_back(p);
    imgsynth::SJpegSpec jpeg;
    jpeg.width = 9;
    jpeg.height = 5;
    kavpack::SPicture q;
    q.stream = imgsynth::MakeJpeg(jpeg);
    c.pictures.push_back(q);
    const struct {
        const char* name;
        // The designated initialisers set one fault in each variant and leave the others at their
        // defaults, so an input shows the effect of a single kind of damage.
        kavpack::SFaults faults;
    } variants[] = {
        {"whole", {}},
        {"chunk-header", {.chunkHeaderOf = 0}},
        {"oversize", {.oversizedLastChunk = true}},
        {"filler", {.fillerByte = true}},
    };
    for (const auto& v : variants) {
        std::string bytes;
        std::string error;
        if (!kavpack::BuildContainerForName(c, u"k.kav", v.faults, &bytes, &error)) {
            std::fprintf(stderr, "kav seed: %s\n", error.c_str());
            g_Failed = true;
            return;
        }
        Put(dir, v.name, bytes);
    }
}

void JpegSeeds(const fs::path& out) {
    const fs::path dir = out / "jpeg_loader";
    const struct {
        const char* name;
        imgsynth::EJpegSpace space;
        bool progressive;
    } kinds[] = {{"gray", imgsynth::EJpegSpace::Gray, false},
                 {"rgb", imgsynth::EJpegSpace::Rgb, false},
                 {"progressive", imgsynth::EJpegSpace::Rgb, true},
                 {"cmyk", imgsynth::EJpegSpace::Cmyk, false}};
    for (const auto& kind : kinds) {
        imgsynth::SJpegSpec spec;
        spec.width = 24;
        spec.height = 17;
        spec.space = kind.space;
        spec.progressive = kind.progressive;
        spec.quality = 75;
        const std::string jpeg = imgsynth::MakeJpeg(spec);
        Put(dir, kind.name, jpeg);
        // Both the baseline and the progressive picture are in RGB, so each also gets a cut copy
        // that keeps two thirds: 600 bytes of 900, for example. The four kinds make six seeds.
        if (kind.space == imgsynth::EJpegSpace::Rgb) {
            Put(dir, std::string(kind.name) + "-cut", jpeg.substr(0, jpeg.size() * 2 / 3));
        }
    }
}

// A slot save and global saves as the program writes them, and a slot cut inside its table.
void SaveSeeds(const fs::path& out) {
    const fs::path dir = out / "save_files";
    savetool::SSlotParts slot;
    slot.header.playTimeMs = 987654;
    const std::u16string title = u"序章 はじまり";
    // Only the seven characters are copied, without a terminator, so the title relies on the rest
    // of the header's array being zero and on staying shorter than it.
    std::copy(title.begin(), title.end(), slot.header.sceneTitle);
    slot.thumbnailPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x64\0\0\0\x4b", 24);
    // The third block is empty on purpose, giving a table entry of size 0 whose successor starts
    // at the same offset.
    slot.privateData = {"LSP1 live", "LSP1 recovery 123", "", "LSP1 recovery 125"};
    const std::string image = savetool::BuildSlotImage(slot);
    Put(dir, "slot", image);
    // Keeps everything before the table whole and ends 20 bytes into it, so the reader gets past
    // the header and runs out of bytes only there.
    Put(dir, "slot-cut", image.substr(0, savetool::GetSlotSections(slot).table + 20));
    savetool::SGlobalParts global;
    global.record.cgFlags[3] = 0x81;
    global.record.characterFlags = 0xFFF;
    global.record.name1[0] = u'-';
    Put(dir, "global", savetool::BuildGlobalImage(global));
    // Added after the plain global save was written, so the two seeds differ just in this part:
    // the four-letter tag and 194 zeros, 198 bytes.
    global.gamePart = std::string("PSGD", 4) + std::string(194, '\0');
    Put(dir, "global-game", savetool::BuildGlobalImage(global));
}

// The settings file from the defaults, one with other values, and one cut inside its fields.
void SettingsSeeds(const fs::path& out) {
    const fs::path dir = out / "settings_file";
    // BuildSettingsFile writes straight to its path, not through Put, so the folder must exist
    // beforehand. Its messages go into a string stream that is thrown away.
    fs::create_directories(dir);
    std::ostringstream quiet;
    const fs::path file = dir / "defaults";
    savetool::BuildSettingsFile(mirabu::Utf8ToUtf16(file.string()), {}, quiet);
    savetool::BuildSettingsFile(mirabu::Utf8ToUtf16((dir / "changed").string()),
                                {"WindowX=-40", "Volumes=1,2,3,4,255", "PadType=2"}, quiet);
    std::string image;
    mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(file.string()), &image);
    // The first 200 bytes of the defaults. If the file could not be read the image is empty, and
    // substr from 0 then gives an empty seed rather than an exception.
    Put(dir, "cut", image.substr(0, 200));
}

// The key block and the analog chunks of settings files written by savetool, behind the byte
// that picks the reader: the defaults, a set with modifiers and a placeholder, changed thresholds.
void KeyBlockSeeds(const fs::path& out) {
    const fs::path dir = out / "key_blocks";
    fs::create_directories(dir);
    std::ostringstream quiet;
    const std::vector<std::vector<std::string>> files = {
        {},
        {"NoKeys=1", "Key=0x80,0,0x41,0,1,0", "Key=0x100,0,0x41", "Key=0x200,placeholder",
         "Key=0x100000000,33,30", "Analog=0,3,1,100", "Analog=16,7,0,32000"},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        // The settings file is made inside the corpus folder under a passing name and removed as
        // soon as it is read, since a file left there would be taken for a seed.
        const fs::path file = dir / "scratch";
        savetool::BuildSettingsFile(mirabu::Utf8ToUtf16(file.string()), files[i], quiet);
        std::string image;
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(file.string()), &image);
        fs::remove(file);
        // The ten bytes are the key block's header, from which the count is read next. A settings
        // file that was never written gives an empty image and is caught here as well.
        if (image.size() < SYSTEM_FILE_FIELDS_END + 10) {
            g_Failed = true;
            continue;
        }
        const std::string blocks = image.substr(SYSTEM_FILE_FIELDS_END);
        // Finds where the key block ends: ten bytes of header and CRC, then 21 for each key, with
        // the count at offset 4. Two keys make 10 + 2 * 21 = 52 bytes, and all that follows goes
        // to the analog seed.
        const size_t keyBytes =
            10 + 21 * size_t(le::Load32(reinterpret_cast<const BYTE*>(blocks.data()) + 4));
        Put(dir, "keys-" + std::to_string(i), std::string(1, '\0') + blocks.substr(0, keyBytes));
        Put(dir, "analog-" + std::to_string(i), std::string(1, '\1') + blocks.substr(keyBytes));
    }
}

// One small table of every record kind, strings with Japanese text among them.
void TableSeeds(const fs::path& out) {
    const fs::path dir = out / "lsbinary2_table";
    auto& scratch = fuzzsupport::CScratchFolder::Get();
    // The list of layouts ends in a null pointer, so a layout added to it gets its seed without a
    // change here.
    for (const STableLayout* const* layout = kAllTableLayouts; *layout != nullptr; ++layout) {
        tablec::STable table;
        table.layout = *layout;
        for (int r = 0; r < 3; ++r) {
            std::vector<std::u16string> cells;
            for (DWORD f = 0; f < table.layout->fieldCount; ++f) {
                // Number cells hold "1", "2" and "3" in the three records, small enough for a
                // narrow field. Text cells are Japanese in the first and third record and empty in
                // the second.
                const bool number = table.layout->fields[f].type == ETableField::Number;
                cells.push_back(number ? std::u16string(1, char16_t(u'1' + r))
                                       : (r == 1 ? u"" : u"名前"));
            }
            table.records.push_back(std::move(cells));
        }
        // Each layout writes to the same scratch file, so the result has to be read back before
        // the next round.
        const std::u16string path = scratch.Write("table.bin", "");
        std::string error;
        if (!tablec::WriteTableFile(path, table, {}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            g_Failed = true;
            continue;
        }
        Put(dir, table.layout->kind, ReadBack(scratch.Path() / "table.bin"));
    }
}

void VxoSeeds(const fs::path& out) {
    const fs::path dir = out / "vxo_file";
    std::vector<VxoCommandRecord> commands;
    VxoCommandRecord sub = vxobuild::ObjectCommand(2, 0, 1, 7, 0, 0, 0x4, 1);
    const std::u16string subName = u"sub";
    // The name's place is counted in 32-bit words and the text in 16-bit units, hence the factor
    // 2. copy adds no terminator, and the command must be filled before push_back takes its copy
    // of it. The name is that of the second motion below.
    subName.copy(sub.text + VxoFormat::kObjectNameWord * 2, subName.size());
    commands.push_back(vxobuild::ObjectCommand(1, 0, 1, 0, 64, 32, 0x10));
    commands.push_back(sub);
    commands.push_back(vxobuild::NameCommand(1, 0, 2, u"a 01.png"));
    // Ids below 3 come from the helpers above, which fill in names and sizes. The loop takes every
    // other id up to kCommandIds - 1, so a new command id enters the seeds by itself.
    for (DWORD id = 3; id < VxoFormat::kCommandIds; ++id) {
        commands.push_back(vxobuild::Command(1, 0, id, 1));
    }
    vxobuild::SMotion main;
    main.name = u"main";
    main.commands = commands;
    vxobuild::SMotion second;
    second.name = u"sub";
    second.commands = {vxobuild::ObjectCommand(5, 0, 1, 1, 8, 8, 0),
                       vxobuild::Command(5, 0, 60, 0)};
    for (int version : {0, 1}) {
        vxobuild::SOptions options;
        options.version = version;
        // A small group makes the writer split a longer list. The main motion has as many commands
        // as there are ids: three made by hand and one for each id from 3 up.
        options.commandsPerGroup = 7;
        const std::vector<BYTE> bytes = vxobuild::Build({main, second}, options);
        Put(dir, "motions_v" + std::to_string(version), std::string(bytes.begin(), bytes.end()));
    }
}

void VgsSeeds(const fs::path& out) {
    const fs::path dir = out / "vgs_scene";
    const auto put = [&](const std::string& name, const vgsbuild::SScene& scene) {
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(scene);
        Put(dir, name, std::string(bytes.begin(), bytes.end()));
    };
    vgsbuild::SScene s;
    // Written while the scene still has nothing in it; everything below is added to the same
    // object.
    put("empty", s);
    s.backgrounds.push_back({{1, 1, u"bg"}, {40, 60, 90, 255}});
    s.blooms.push_back({{1, 1, u"glow"}, 2, 128, 16});
    s.lights.push_back({{1, 1, u"sun"}, {}, {}, {}, {0.3f, -1, 0.2f}});
    s.lights.back().diffuse = {200, 200, 200, 255};
    s.fogs.push_back({{1, 1, u"mist"}, 5, 40, {90, 90, 120, 255}});
    s.cameras.push_back({{1, 1, u"cam"}, 0.76f, 1, 500, {45, 75, 60, 150}});
    vgsbuild::SMaterial m;
    m.h = {1, 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x100 | 0x10000 | 0x20000, u"floor"};
    m.texture1 = u"grid.png";
    vgsbuild::SKey scroll;
    scroll.command = 3;
    scroll.duration = 1;
    scroll.params[0] = 100;
    scroll.SetFloat(2, 0.1f);
    vgsbuild::SKey fade;
    fade.command = 6;
    fade.duration = 2;
    fade.SetFloat(2, -1);
    m.keys[0] = {scroll};
    m.keys[1] = {fade, {7, 0, {}}};
    s.materials.push_back(m);
    s.meshes.push_back(vgsbuild::MakeGrid(u"ground", 20, 4, u"floor"));
    s.meshes.push_back(vgsbuild::MakeBox(u"box", 1, 2, 1, u"floor"));
    // Names a material that the scene does not have, so the reader also meets a reference it
    // cannot resolve. The other two meshes use "floor", which exists.
    s.meshes.push_back(vgsbuild::MakeSphere(u"ball", 1, 5, 3, u"missing"));
    vgsbuild::SObject o;
    o.h.name = u"spin";
    o.mesh = u"box";
    vgsbuild::SKey rotate;
    rotate.command = 3;
    rotate.duration = 2;
    rotate.SetFloat(3, 180);
    o.tracks[0] = {rotate};
    o.tracks[1] = {{0, 0, {}}};
    s.objects.push_back(o);
    // The same object is changed and added again, so the ball keeps both tracks of the spinning
    // box and differs in name, mesh and drawing order.
    o.h.name = u"ball";
    o.mesh = u"ball";
    o.drawOrder = 3;
    s.objects.push_back(o);
    put("demo", s);
    // The same scene with each damage the reader must survive.
    for (const char* fault : {"reverse", "odd", "unknown", "flip-record", "flip-crc", "long-name",
                              "empty-mesh", "zero-time"}) {
        // A fresh set of faults for each round, so that each seed has one kind of damage and not
        // those of the rounds before.
        vgsbuild::SFaults faults;
        vgsbuild::SetFault(fault, &faults);
        const std::vector<BYTE> bytes = vgsbuild::BuildScene(s, faults);
        Put(dir, std::string("demo-") + fault, std::string(bytes.begin(), bytes.end()));
    }
}

// One chunk of each text decoration kind, its kind byte first, with a closed entry or two.
void TextInfoSeeds(const fs::path& out) {
    const fs::path dir = out / "text_info_chunks";
    struct SKind {
        char selector;
        const char* magic;
        std::string record;
    };
    std::string ruby;
    for (const WORD w : {0, 1, 2, 1}) {
        PutU16(&ruby, w);
    }
    PutU32(&ruby, 7);
    // The byte length of the text that follows, two characters of two bytes each in code page 932.
    // The hyperlink's 2 before "ok" works the same way, and each must change with its text.
    PutU32(&ruby, 4);
    ruby += "\x82\xe9\x82\xd1";
    std::string link;
    PutU32(&link, 1);
    for (const WORD w : {0, 2, 3}) {
        PutU16(&link, w);
    }
    PutU32(&link, 5);
    PutU32(&link, 6);
    PutU32(&link, 2);
    link += "ok";
    // The records hold zero bytes, so their lengths are given: without them the strings would stop
    // at the first zero.
    const SKind kinds[] = {
        {0, "CDCl", std::string("\1\0\2\0\7\0\0\x80", 8)},
        {1, "FONT", std::string("\xff\xff\xff\xff\0\0\1\0\2\0\5\0\0\xff\0\0\1\0\0\xff", 20)},
        {2, "HYLK", link},
        {3, "INDT", std::string("\0\0\1\0", 4)},
        {4, "RUBY", ruby},
    };
    for (const SKind& k : kinds) {
        std::string s(1, k.selector);
        s += k.magic;
        // The count of records, which must match the two rounds of the loop below. The header's
        // CRC leaves out the selector byte, and each record has a CRC of its own.
        PutU32(&s, 2);
        PutCrc(&s, 1);
        for (int i = 0; i < 2; ++i) {
            const size_t from = s.size();
            s += k.record;
            PutCrc(&s, from);
        }
        Put(dir, k.magic, s);
    }
}

// Scene parameter lists written by the game's own writer: a fresh one, and one with thread
// records, call frames and titles.
void SceneSeeds(const fs::path& out) {
    const fs::path dir = out / "scene_params";
    fs::create_directories(dir);
    const struct {
        const char* name;
        std::vector<std::string> items;
    } lists[] = {
        {"fresh", {}},
        {"threads",
         {"scenario=start", "title=a title", "push-title", "call=sub,back,1", "thread=0.5",
          "offset=64", "call=x,y,0", "call=p,q,1", "thread=0.5.1", "label=resume", "thread=0.3"}},
    };
    for (const auto& list : lists) {
        std::ostringstream err;
        const std::u16string path = mirabu::Utf8ToUtf16((dir / list.name).string());
        if (!savetool::BuildSceneListFile(path, list.items, err)) {
            std::fprintf(stderr, "%s", err.str().c_str());
            g_Failed = true;
        }
    }
}

// Scene states: the empty one, and one object with a module of the harness's type 100.
void SceneStateSeeds(const fs::path& out) {
    const fs::path dir = out / "scene_state";
    // Appends a ten-byte part header, the kHeader of fuzz/scene_state.cpp. That target reads the
    // preset count from bytes 4 and 5 and looks for the object part at 10 only if it is 0, which
    // is why the seeds here have no presets.
    auto header = [](std::string* s, const char* tag, DWORD count) {
        const size_t from = s->size();
        *s += tag;
        PutU32(s, count);
        PutCrc(s, from);
    };
    std::string empty;
    header(&empty, "AdPr", 0);
    header(&empty, "AdvO", 0);
    Put(dir, "empty", empty);

    struct SModule {
        BYTE type;
        DWORD key;
        std::string payload;
    };
    // Builds a whole state with a single object, whose record therefore starts at offset 20, where
    // the target stamps its CRC again. Each module in the list is appended behind the record with
    // its type, key and raw payload.
    auto object = [&](const std::vector<SModule>& modules) {
        std::string scene;
        header(&scene, "AdPr", 0);
        header(&scene, "AdvO", 1);
        const size_t record = scene.size();
        scene += "OBJC";
        // id, flags, position, origin, offset, priority, size, clip, image id, variant
        for (const DWORD v : {1u, 0x105u, 400u, 300u, 0u, 0u, 0u, 0u, 10u, 64u, 32u, 0u, 0u, 0u, 0u,
                              60000000u, 0u}) {
            PutU32(&scene, v);
        }
        PutU16(&scene, 65535); // slot
        PutU32(&scene, 0);     // page
        PutU16(&scene, 0);
        PutU16(&scene, 0);
        for (const DWORD v : {0x42C80000u, 0x42C80000u, 0u}) { // scales 100, rotation 0
            PutU32(&scene, v);
        }
        PutU16(&scene, 255);
        scene.push_back(char(1));
        PutU32(&scene, 0xFFFFFF);
        const std::string name = "plate";
        for (size_t i = 0; i < 32; ++i) {
            PutU16(&scene, i < name.size() ? WORD(name[i]) : 0);
        }
        PutU32(&scene, DWORD(modules.size()));
        // Closes the record at 171 bytes including this CRC; the target's kObjectRecordSize has to
        // agree with that for its stamping to hit the right two bytes. The modules behind it are
        // not covered.
        PutCrc(&scene, record);
        for (const SModule& m : modules) {
            const size_t omod = scene.size();
            scene += "OMod";
            scene.push_back(char(m.type));
            PutCrc(&scene, omod);
            const size_t modl = scene.size();
            scene += "Modl";
            // The key and two zero words come before the payload, one zero word more than in
            // SoundModuleRecords, so the two builders cannot stand in for each other.
            for (const DWORD v : {m.key, 0u, 0u}) {
                PutU32(&scene, v);
            }
            scene += m.payload;
            PutCrc(&scene, modl);
        }
        return scene;
    };
    std::string fuzzPayload;
    PutU32(&fuzzPayload, 0xCAFEF00Du);
    // Type 100 is the module the target registers, and its state is exactly these four payload
    // bytes.
    Put(dir, "one-object", object({{100, 7, fuzzPayload}}));

    // The program's own modules: null, preset 3, a blue colour filter, and a started relative
    // key-frame move of two keys (0 to (100, 50)) captured at (300, 200).
    std::string preset;
    PutU32(&preset, 3);
    std::string colour;
    PutU16(&colour, 255);
    colour.push_back(char(0));
    PutU32(&colour, 0x00FF0000u);
    std::string motion;
    PutU32(&motion, 0x3040u);
    PutU16(&motion, 2);
    for (const auto& [time, x, y] : {std::tuple{1000u, 0u, 0u}, std::tuple{500u, 100u, 50u}}) {
        PutU32(&motion, time);
        // The time 1000 doubles as the mark of the first key, here and for the interpolation byte
        // below. Changing that key's time means changing both tests.
        motion.push_back(char(time == 1000u ? 1 : 0)); // key flags
        PutU32(&motion, x);
        PutU32(&motion, y);
        motion.push_back(char(time == 1000u ? 0 : 2)); // linear into the second key
        for (int i = 0; i < 3; ++i) {
            PutU32(&motion, 0);
        }
    }
    for (const DWORD v : {0u, 0u, 300u, 200u, 0x42C80000u, 0x42C80000u, 0u}) {
        PutU32(&motion, v);
    }
    PutU16(&motion, 255);
    Put(dir, "program-modules",
        object({{0, 2, ""}, {1, 3, preset}, {102, 0, colour}, {103, 11, motion}}));

    // A vibration of a second (option 1: uniform scale) and a triangle shake of three swings.
    std::string vibrate;
    for (const DWORD v : {1u, 1000u, 10u, 125u, 4u, 4u, 10u, 10u, 50u, 0u, 0u, 0u, 0u, 0u}) {
        PutU32(&vibrate, v);
    }
    std::string shake;
    for (const DWORD v : {0x20000000u, 0u, 0u, 10u, 0u, 200u, 3u}) {
        PutU32(&shake, v);
    }
    shake.push_back(char(0));
    Put(dir, "temp-motions", object({{106, 21, vibrate}, {107, 22, shake}}));

    // A streamed, looping picture animation of op_001.jpg to op_003.jpg at 100 ms.
    std::string animation;
    PutU32(&animation, 3u);
    const std::string stem = "op_";
    // The file stem fills 64 units here, twice the 32 of an object's name.
    for (size_t i = 0; i < 64; ++i) {
        PutU16(&animation, i < stem.size() ? WORD(stem[i]) : 0);
    }
    for (const DWORD v : {1u, 3u, 100u, 0u, 0u}) {
        PutU32(&animation, v);
    }
    Put(dir, "picture-animation", object({{105, 1, animation}}));

    // A lip-sync with option 0 in the bust-up slot.
    std::string lipSync;
    PutU32(&lipSync, 0u);
    Put(dir, "lip-sync", object({{104, 21, lipSync}}));
}

} // namespace

// What a writer of the program puts through a file handle, as bytes.
template <class TWrite> std::string WrittenByProgram(TWrite write) {
    const std::u16string path = fuzzsupport::CScratchFolder::Get().Write("written.bin", "");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The handle is tested first, so the writer is never called with an invalid one.
    if (file == INVALID_HANDLE_VALUE || FAILED(write(file))) {
        g_Failed = true;
    }
    if (file != INVALID_HANDLE_VALUE) {
        // Must come before the file is read: it was opened with no sharing, so a second open would
        // be refused while this handle is alive.
        CloseHandle(file);
    }
    std::string bytes;
    mirabu::ReadWholeFile(path, &bytes);
    return bytes;
}

// Message texts written by the stream itself: empty, marked at the end, marked inside a line.
void ZbtsSeeds(const fs::path& out) {
    const fs::path dir = out / "zbts_stream";
    CZbtsStream empty;
    Put(dir, "empty", WrittenByProgram([&](HANDLE f) { return empty.Write(f); }));
    CZbtsStream text;
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // "ab" would become part of the number.
    text.AppendText(mirabu::Utf16ToCp932(u"ようこそ。\n\x01"
                                         u"ab名前\x03\x01"
                                         u"です")
                        .c_str());
    text.SetMark();
    Put(dir, "marked-end", WrittenByProgram([&](HANDLE f) { return text.Write(f); }));
    // The text goes on after the mark without a line break, so the mark that stood at the end now
    // lies inside the line that "more" completes.
    text.AppendText("more\nlines\n");
    Put(dir, "marked-inside", WrittenByProgram([&](HANDLE f) { return text.Write(f); }));
}

// Read-text records written by the record itself: empty, and two scripts with marks.
void ReadTextSeeds(const fs::path& out) {
    const fs::path dir = out / "read_text_record";
    CBitSwitchDynamic empty;
    Put(dir, "empty", WrittenByProgram([&](HANDLE f) { return empty.Write(f); }));
    CBitSwitchDynamic marked;
    marked.Set(u"a", 3);
    marked.Set(u"scene_01", 2048);
    Put(dir, "marked", WrittenByProgram([&](HANDLE f) { return marked.Write(f); }));
}

// Stored texts written by the pack: a fresh one and one with voices, names and every buffer.
void StoredTextSeeds(const fs::path& out) {
    const fs::path dir = out / "stored_text";
    CAdvTextInfoPack fresh;
    Put(dir, "fresh", WrittenByProgram([&](HANDLE f) { return fresh.Save(f); }));
    CAdvTextInfoPack full;
    full.AddVoice(100001);
    full.AddVoice(300002);
    full.SetVoice(300002, u"v300002");
    full.SetSpeakerName(u"ミラ");
    full.m_VoiceMode = 0x22;
    full.m_FeedMode = 2;
    full.m_CharEffect = 4;
    full.m_Text.AppendText(mirabu::Utf16ToCp932(u"漢字の行\n二行目").c_str());
    // The ruby record holds only a pointer to this text, so the string must live until the record
    // has been added. Its length is counted in bytes: three kana make 6.
    const std::string rubyText = mirabu::Utf16ToCp932(u"かんじ");
    const STextRubyInfo ruby{1, 0, 0, 2, 3, DWORD(rubyText.size()), rubyText.c_str()};
    full.m_Ruby[0].Add(&ruby);
    full.m_Ruby[1].Add(&ruby);
    const STextHyperlinkInfo link{1, 1, 0, 2, 5, 6, 2, reinterpret_cast<const BYTE*>("ok")};
    full.m_Links[0].Add(&link);
    const STextFontInfo font{kFontFaceUnchanged, 1, 0, 3, 5, kFontColorDefault,
                             kFontColorUnchanged};
    full.m_Fonts[0].Add(&font);
    const STextIndentInfo indent{1, 1};
    full.m_Indents.Add(&indent);
    const STextCharDefColorInfo colour{0, 2, 7};
    full.m_DefColors.Add(&colour);
    full.CloseRanges();
    full.m_Ruby[0].CloseAll();
    full.m_Links[0].CloseAll();
    Put(dir, "full", WrittenByProgram([&](HANDLE f) { return full.Save(f); }));
}

// The data-layer blocks of a save the game wrote: each block alone behind its reader's byte,
// and all four behind the byte of the whole sequence.
void PartyItemsSeeds(const fs::path& out) {
    const fs::path dir = out / "party_items";
    fuzzsupport::LoadPartyItemsTables();
    const fuzzsupport::SPartyItemsSave save = fuzzsupport::WritePartyItemsSave();
    fuzzsupport::ResetPartyItems();
    const char* const names[] = {"characters", "items", "party", "weapons"};
    for (size_t i = 0; i < 4; ++i) {
        Put(dir, names[i],
            std::string(1, char(i)) +
                save.bytes.substr(save.starts[i], save.starts[i + 1] - save.starts[i]));
    }
    Put(dir, "all", std::string(1, '\4') + save.bytes);
}

// The bytes a game writer leaves in a fresh file; false (and the run failed) when it fails.
bool WrittenBy(const fs::path& path, const std::function<HRESULT(IRWFile*)>& write,
               std::string* bytes) {
    CRWFile file;
    HRESULT hr = file.Open(mirabu::Utf8ToUtf16(path.string()).c_str(), true, true, true);
    if (SUCCEEDED(hr)) {
        hr = write(&file);
    }
    // Closed on both paths and before the file is read back.
    file.Close();
    if (FAILED(hr)) {
        g_Failed = true;
        return false;
    }
    *bytes = ReadBack(path);
    return true;
}

// The game's save payload as its own writers leave it, behind the reader-choosing byte: the
// private data's common part, adventure records of both versions, the common status and the
// global record as files; the whole private data and the local save data as the target's edits
// of the valid files it writes itself (fuzz/private_data.cpp): whole, cut inside the dungeon
// block, and with a damaged dungeon block whose CRC is computed again or left as it was.
void PrivateDataSeeds(const fs::path& out) {
    const fs::path dir = out / "private_data";
    fs::create_directories(dir);
    // The names are shared program state that the save writers use, so they are set up before the
    // files are made and cleared on every way out of this function; the seeds made after it must
    // not see them.
    g_LocalVariableNames.Clear();
    g_LocalVariableNames.Add(u"lFirst", 0);
    g_LocalVariableNames.Add(u"lLast", 499);
    fuzzprivate::SValidFiles files;
    if (!fuzzprivate::MakeValidFiles(&files)) {
        g_Failed = true;
        g_LocalVariableNames.Clear();
        return;
    }
    // The reader byte, the file's length in three bytes, then edits: a 3-byte offset, a count
    // and the bytes.
    const auto edits = [](int reader, size_t length,
                          std::initializer_list<std::pair<size_t, std::string>> list) {
        std::string input(1, char(reader));
        for (int b = 0; b < 3; ++b) {
            input.push_back(char(BYTE(length >> (8 * b))));
        }
        for (const auto& [offset, bytes] : list) {
            for (int b = 0; b < 3; ++b) {
                input.push_back(char(BYTE(offset >> (8 * b))));
            }
            input.push_back(char(bytes.size()));
            input += bytes;
        }
        return input;
    };
    // A floor record's seen count and first seen cells, some way into the block.
    const std::string damage("\xFF\x7F\x01\x02\x03\x04", 6);
    for (const auto& [name, reader, valid, block] :
         {std::tuple{"lsp1", 0, &files.privateData, files.privateBlock},
          std::tuple{"lsd", 5, &files.localSave, files.localBlock}}) {
        const std::string n(name);
        Put(dir, n + "-whole", edits(reader, valid->size(), {}));
        // The length ends the file half a dungeon block after the block's start, so everything
        // before the block is whole.
        Put(dir, n + "-cut", edits(reader, block + kDungeonStateBlockSize / 2, {}));
        Put(dir, n + "-block-crc-again", edits(reader, valid->size(), {{block + 4400, damage}}));
        // The top bit of the reader byte asks the target to leave the CRC as it was: reader 0
        // becomes 0x80 and reader 5 becomes 0x85. Without it the same damage gets past the check.
        Put(dir, n + "-block-crc-kept",
            edits(reader | 0x80, valid->size(), {{block + 4400, damage}}));
    }
    Put(dir, "lsp1-common", std::string(1, char(1)) + files.commonPart);
    for (DWORD version : {0u, 1u}) {
        Put(dir, "advc-v" + std::to_string(version),
            std::string(1, char(2)) + files.advRecord[version]);
    }
    Put(dir, "gcmd", std::string(1, char(3)) + files.commonStatus);
    CGlobalSaveData global;
    global.unlockedResults[1] = 0x10;
    std::string psgd;
    if (!fuzzprivate::WrittenBy([&](IRWFile* f) { return global.Write(f); }, &psgd)) {
        g_Failed = true;
    }
    Put(dir, "psgd", std::string(1, char(4)) + psgd);
    g_LocalVariableNames.Clear();
}

// Seeds of the targets that take a code block and a data block: the code block's size in two
// bytes, the code, the data; each from an assembled script.
void CodeAndDataSeeds(const fs::path& dir,
                      const std::vector<std::pair<const char*, std::string>>& scripts,
                      tavoasm::ECommandSet set = tavoasm::ECommandSet::Scenario) {
    for (const auto& [name, source] : scripts) {
        std::string binary;
        std::string errors;
        if (!tavoasm::Assemble(source, name, &binary, &errors, {}, set)) {
            std::fprintf(stderr, "%s", errors.c_str());
            g_Failed = true;
            continue;
        }
        // Walks to the start of the code. The header and each table are followed by a CRC, also
        // when the table is empty, so one CRC is added per step. A table's entry in the header
        // takes eight bytes, with its size in the second four.
        size_t at = scenario::kHeaderSize + scenario::kCrcSize;
        for (DWORD t = 0; t < scenario::kTableCount; ++t) {
            at += le::Load32(reinterpret_cast<const BYTE*>(binary.data()) + scenario::kOffTables +
                             8 * t + 4) +
                  scenario::kCrcSize;
        }
        const DWORD code =
            le::Load32(reinterpret_cast<const BYTE*>(binary.data()) + scenario::kOffCodeSize);
        const DWORD data =
            le::Load32(reinterpret_cast<const BYTE*>(binary.data()) + scenario::kOffDataSize);
        std::string seed;
        // Only two bytes hold the size, so a script's code must stay below 65,536 bytes for the
        // target to split the seed where it should.
        PutU16(&seed, static_cast<WORD>(code));
        seed += binary.substr(at, code);
        // Skips the CRC that stands between the code and the data in the image.
        seed += binary.substr(at + code + scenario::kCrcSize, data);
        Put(dir, name, seed);
    }
}

// The demo dungeon's tables and first floor layer as rpgpack writes them, and the dungeon's save
// block with what follows it as the game writes it.
void DungeonSeeds(const fs::path& out) {
    const fs::path dir = out / "dungeon_data";
    fs::create_directories(dir);
    auto& scratch = fuzzsupport::CScratchFolder::Get();
    const fs::path stage = scratch.Path() / "dungeon";
    fs::create_directories(stage);
    const std::u16string stageWide = mirabu::Utf8ToUtf16(stage.string());
    const fs::path demo = fs::path(MIRABU_SOURCE_DIR) / "demo" / "DG" / "rpg";
    std::string source;
    std::string error;
    std::vector<rpgpack::SDungeonFile> files;
    rpgpack::SFloorSource floor;
    // The chain stops at the first step that fails, so the error is that step's. The order
    // matters, as the source string is reused: the dungeon text must be parsed before the floor's
    // text replaces it.
    bool ok =
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16((demo / "dungeon.txt").string()), &source) &&
        rpgpack::ParseDungeonSource(source, &files, &error) &&
        rpgpack::WriteDungeon(stageWide, files, {}, &error) &&
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16((demo / "D1F1.txt").string()), &source) &&
        rpgpack::ParseFloorSource(source, &floor, &error) &&
        rpgpack::WriteFloor(stageWide, floor, {}, &error);
    if (!ok) {
        std::fprintf(stderr, "dungeon seeds: %s\n", error.c_str());
        g_Failed = true;
        return;
    }
    for (const auto& file : files) {
        Put(dir, file.member, ReadBack(stage / file.member));
    }
    Put(dir, "D1F1_B.bin", ReadBack(stage / "D1F1_B.bin"));

    CDungeonSaveData save;
    if (FAILED(save.Reset())) {
        g_Failed = true;
        return;
    }
    // One removed object makes the state differ from a freshly reset one.
    save.state.floors[0].removedObjects[3] = 1;
    std::string block;
    if (WrittenBy(
            stage / "dung.bin", [&](IRWFile* file) { return save.Save(file); }, &block)) {
        Put(dir, "save_block", block);
    }
}

// The field map's definition in both forms (first byte 0 text, 1 compiled) and its save chunk
// (first byte 2), from rpgpack and the game's writer.
void FieldMapSeeds(const fs::path& out) {
    const fs::path dir = out / "field_map";
    fs::create_directories(dir);
    const char* source = "Scene \"map.vgs\"; Bg \"bg.kav\";\n"
                         "Camera { Position 0 10 -20; Look 0 0 0; Up 0 1 0; }\n"
                         "Place \"beach\" { Image 1 2 3 4 5; Position 100 200; }\n"
                         "Alias \"shore\" { Place \"beach\"; }\n";
    // The same source goes through the builder twice, as text and compiled, so both forms describe
    // the same map.
    for (const bool compiled : {false, true}) {
        std::string bytes;
        std::string error;
        if (!rpgpack::BuildFieldMap(source, "seed", compiled, &bytes, &error)) {
            std::fprintf(stderr, "field map seeds: %s\n", error.c_str());
            g_Failed = true;
            return;
        }
        Put(dir, compiled ? "compiled" : "text", std::string(1, compiled ? '\1' : '\0') + bytes);
    }
    CFieldMapSaveData record;
    record.SetMapName(u"island");
    FieldMapEventRecord event{};
    CopyFieldMapText(event.place, u"beach");
    CopyFieldMapText(event.scenarioLabel, u"label");
    record.AddEvent(&event);
    // The one event goes into both lists, so the chunk has an entry in each.
    record.AddFallbackEvent(&event);
    record.SetPlaceShown(u"beach", 0);
    std::string chunk;
    if (WrittenBy(
            fuzzsupport::CScratchFolder::Get().Path() / "fmpc.bin",
            [&](IRWFile* file) { return record.Write(file); }, &chunk)) {
        Put(dir, "save_chunk", std::string(1, '\2') + chunk);
    }
}

// The demo's weapon trees, written by rpgpack as the demo data is.
void WeaponTreeSeeds(const fs::path& out) {
    const fs::path dir = out / "weapon_tree";
    fs::create_directories(dir);
    auto& scratch = fuzzsupport::CScratchFolder::Get();
    for (int id = 1; id <= 5; ++id) {
        // The fixed "00" in front fits ids of one digit; from 10 on the demo's names would need
        // other padding.
        const std::string name = "WeaponTree00" + std::to_string(id);
        const fs::path source = fs::path(MIRABU_SOURCE_DIR) / "demo" / "gd" / (name + ".txt");
        std::string text;
        std::string error;
        tablec::STable table;
        // The scratch file is shared by all five trees, so each is read back before the next is
        // written.
        const std::u16string path = scratch.Write("tree.bin", "");
        if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(source.string()), &text) ||
            !rpgpack::ParseWeaponTreeSource(text, &table, &error) ||
            !tablec::WriteTableFile(path, table, {}, &error)) {
            std::fprintf(stderr, "weapon tree seeds: %s %s\n", name.c_str(), error.c_str());
            g_Failed = true;
            return;
        }
        Put(dir, name, ReadBack(scratch.Path() / "tree.bin"));
    }
}

// The text command reader's input.
void AdvTextSeeds(const fs::path& out) {
    CodeAndDataSeeds(
        out / "adv_text_command",
        {
            {"plain", "text 1, 0, \"line one\", \"line two\"\n"},
            {"named", "text 2, 100003, name(\"Name\"), \"hello\"\n"},
            {"ruby", "text 3, 0, \"abcdef\", ruby(1, 2, 2, 0, \"xy\"), ruby(1, 5, 1, 9, \"z\")\n"},
            {"two",
             "text 4, 0, \"a\"\ntext_b 5, 200001, name(\"B\"), \"b\", ruby(1, 1, 1, 1, \"r\")\n"},
        });
}

// Theater scripts: objects of the target's stage file, their motions, waits and anchors.
void TheaterSeeds(const fs::path& out) {
    // Put in front of every script so that the objects 1 and 2 they command exist. Both come from
    // the same motion of the same file.
    const std::string create = "vxo_create 1, \"stage.vxo\", \"main\", \"\", 0, 0, 0\n"
                               "vxo_create 2, \"stage.vxo\", \"main\", \"\", 1, 0, 0\n";
    CodeAndDataSeeds(
        out / "theater_script",
        {
            {"objects", create + "vxo_visible 1, 1\nvxo_play 1\nvxo_wait 1\nvxo_delete 2\n"},
            {"motions", create + "vxo_move 1, 10, 20, 30, 100\nvxo_scale_by 1, 50, 50, 50\n"
                                 "vxo_rotate 1, 100, 9000, 0, 30\nvxo_fade_by 1, -300, 20\n"
                                 "vxo_walk 1, 10, 40, 100, 0, 0, 120\n"},
            {"swings", create + "vxo_swing 1, 1000, 200, 500, 300, 0, 0\nwait 100\n"
                                "vxo_random_swing 2, 100, 2000, 10, 300\nwait 100\n"
                                "vxo_swing_stop 1\nvxo_random_swing_stop 2\n"},
            {"swap", create + "vxo_rolling_swap 1, 2, 1, 1, 200\ncamera_preset 1, 0, 1, 1, 50\n"
                              "anchor 0\nvxo_wait_message 1\n#5\nunimplemented30 1, 2, 3, 4\n"},
        },
        tavoasm::ECommandSet::Theater);
}

// The training table as rpgpack writes it: four records, and three and five.
void TrainingSeeds(const fs::path& out) {
    const fs::path dir = out / "training_table";
    fs::create_directories(dir);
    tablec::STable table;
    std::string error;
    if (!rpgpack::ParseTrainingSource("1 2 3 4\n5 6 7 8\n-1 0 1 2\n100 200 300 400\n", &table,
                                      &error)) {
        std::fprintf(stderr, "training seeds: %s\n", error.c_str());
        g_Failed = true;
        return;
    }
    // The table always has the four rows parsed above and only the requested number of records
    // changes: 4 matches it, 3 is one fewer and 5 one more.
    for (const DWORD records : {4u, 3u, 5u}) {
        const fs::path path = fuzzsupport::CScratchFolder::Get().Path() / "Training.bin";
        std::string bytes;
        if (!rpgpack::WriteTraining(table, records, mirabu::Utf8ToUtf16(path.string()), &error) ||
            !mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(path.string()), &bytes)) {
            std::fprintf(stderr, "training seeds: %s\n", error.c_str());
            g_Failed = true;
            return;
        }
        Put(dir, "records" + std::to_string(records), bytes);
    }
}

// Runs every group of seeds even after one has failed, so a single run reports all the trouble. It
// returns 2 for missing arguments, 1 if a seed could not be made and 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds OUTDIR [TAVO_EXAMPLES_DIR]\n");
        return 2;
    }
    fuzzsupport::QuietLog();
    const fs::path out = argv[1];
    KestSeeds(out);
    // Without a second argument the path is empty, and only the two hand-made images are written
    // for this target.
    TavoSeeds(out, argc > 2 ? fs::path(argv[2]) : fs::path());
    AdvTextSeeds(out);
    TheaterSeeds(out);
    LogSeeds(out);
    MosaicSeeds(out);
    CodePageSeeds(out);
    ScriptFormatSeeds(out);
    SoundSeeds(out);
    BufferSeeds(out);
    DefSeeds(out);
    SubAnimationSeeds(out);
    MovieSeeds(out);
    SkinSeeds(out);
    PngSeeds(out);
    JpegSeeds(out);
    KavSeeds(out);
    SaveBlockSeeds(out);
    SoundStateSeeds(out);
    SaveSeeds(out);
    SettingsSeeds(out);
    KeyBlockSeeds(out);
    TableSeeds(out);
    VgsSeeds(out);
    VxoSeeds(out);
    TextInfoSeeds(out);
    ZbtsSeeds(out);
    ReadTextSeeds(out);
    StoredTextSeeds(out);
    SceneSeeds(out);
    SceneStateSeeds(out);
    PartyItemsSeeds(out);
    PrivateDataSeeds(out);
    DungeonSeeds(out);
    FieldMapSeeds(out);
    TrainingSeeds(out);
    WeaponTreeSeeds(out);
    return g_Failed ? 1 : 0;
}
