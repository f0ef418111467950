/*
 * Checks the motion reader against files built in memory: command records are composed, packed
 * into bytes by the vxobuild helpers, read back into a motion set and compared. The tests cover
 * payload layouts in versions 0 and 1, name substitution, layer renumbering, motion selection,
 * error codes and the memory a read takes. The memory checks use allocation hooks that record
 * sizes in global atomics while a watch flag is set, so the flag is raised just around a read and
 * the figures a check uses are cleared first. Without the hooks, heap statistics are compared or
 * the check is skipped.
 */
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "game/vxo/VxoFileRead.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/vxobuild/VxoBuild.h"

using namespace VxoFormat;

// The sanitizers' allocation hooks (absent from a build without them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t),
    void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace {

// Off except around the read being measured, so allocations made by the test's own vectors,
// strings and messages are not counted.
std::atomic<bool> g_WatchAllocations{false};
std::atomic<size_t> g_LargestAllocation{0};
// A running sum of the sizes requested while watching. Frees are not subtracted, so a buffer that
// is allocated, copied and freed still shows up here.
std::atomic<size_t> g_AllocatedBytes{0};

// Called from inside the allocator, possibly on several threads, so it must not allocate and
// touches only atomics.
void OnAllocation(const volatile void*, size_t size) {
    if (!g_WatchAllocations.load(std::memory_order_relaxed)) {
        return;
    }
    g_AllocatedBytes.fetch_add(size, std::memory_order_relaxed);
    size_t largest = g_LargestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads largest, so the loop ends once the size is stored or another
    // thread has stored a bigger one. With 100 stored and a size of 300, a rival 500 arriving
    // first ends the loop and stays.
    while (size > largest && !g_LargestAllocation.compare_exchange_weak(largest, size)) {
    }
}

// The install call takes a pair of hooks; frees need no bookkeeping here.
void OnFree(const volatile void*) {}

bool HaveAllocationHooks() {
    // The weak symbol has a null address in a build without sanitizers, and the first test keeps
    // the call from going through it. The static makes the installation happen once per process,
    // however many tests ask.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&OnAllocation,
                                                                            &OnFree) != 0;
    return installed;
}

// Words that the payload table fills for an id, in word order.
std::vector<int> UsedWords(DWORD id) {
    // A run covers count consecutive words: word 4 with count 3 gives 4, 5 and 6. A run with a
    // negative word has no place in the record and adds nothing.
    std::vector<int> words;
    const SShapeLayout layout = LayoutOf(ShapeOf(id));
    for (int r = 0; r < layout.runCount; ++r)
        for (int i = 0; i < layout.runs[r].count; ++i)
            if (layout.runs[r].word >= 0)
                words.push_back(layout.runs[r].word + i);
    return words;
}

// Uses a fresh reader for each call, so nothing but the set carries over from one read to the
// next. The set may be null, which one test relies on.
int Read(const std::vector<BYTE>& file, VxoMotionSet* set, const WCHAR* motion) {
    VxoFileReader reader;
    return reader.ReadMotions(file.data(), file.size(), set, motion);
}

vxobuild::SMotion Motion(const std::u16string& name, std::vector<VxoCommandRecord> commands) {
    vxobuild::SMotion m;
    m.name = name;
    m.commands = std::move(commands);
    return m;
}

} // namespace

// Writes one command for each id from 1 to kCommandIds - 1 and reads them all back. The layer
// equals the id and each word holds 1000 * id + w, so word 3 of id 5 is 5003 and a misplaced value
// tells where it came from.
TEST(VxoFileRead, EveryPayloadShapeRoundTripsInBothVersions) {
    for (int version : {0, 1}) {
        std::vector<VxoCommandRecord> commands;
        for (DWORD id = 1; id < kCommandIds; ++id) {
            VxoCommandRecord rec = vxobuild::Command(static_cast<INT32>(id), 0.5f, id, 1.5f);
            for (DWORD w = 0; w < kPayloadWords; ++w)
                rec.p[w] = 1000 * id + w;
            // Name payloads hold text, so the numbered words are replaced by a real file name.
            if (ShapeOf(id) == Shape::Name) {
                rec = vxobuild::NameCommand(static_cast<INT32>(id), 0.5f, id, u"画像_01.png");
            }
            // The object command mixes numbers, floats and a name, so it gets hand-picked values
            // and its own comparison below.
            if (id == 1) {
                rec = vxobuild::ObjectCommand(1, 0.5f, 1.5f, 7, 64, 32, 0x804, 3);
                rec.SetF(0, 0.25f);
                rec.SetF(45, 0.5f);
                rec.SetF(47, 0.75f);
                rec.SetF(48, 1.0f);
                rec.p[11] = 9;
                const std::u16string sub = u"sub";
                // The text overlays the payload words, and a 32-bit word holds two UTF-16 units,
                // hence the word index times 2.
                for (size_t i = 0; i < sub.size(); ++i)
                    rec.text[kObjectNameWord * 2 + i] = sub[i];
            }
            commands.push_back(rec);
        }
        vxobuild::SOptions options;
        options.version = version;
        // Small groups spread the commands over several, so the reader has to carry on correctly
        // from one group to the next.
        options.commandsPerGroup = 5;
        const std::vector<BYTE> file = vxobuild::Build({Motion(u"main", commands)}, options);
        VxoMotionSet set;
        ASSERT_EQ(Read(file, &set, u"main"), 0) << version;
        const VxoMotion& motion = *set.selected;
        ASSERT_EQ(motion.commandsRead, commands.size());
        for (size_t c = 0; c < commands.size(); ++c) {
            const VxoCommandRecord& want = commands[c];
            const VxoCommandRecord& got = motion.commands[c];
            SCOPED_TRACE(testing::Message() << "version " << version << " id " << want.id);
            EXPECT_EQ(got.layer, want.layer);
            EXPECT_EQ(got.id, want.id);
            EXPECT_FLOAT_EQ(got.t0, 0.5f);
            if (ShapeOf(want.id) == Shape::Name) {
                EXPECT_EQ(std::u16string(got.text), std::u16string(want.text));
            } else if (want.id == 1) {
                for (int w : {0, 5, 6, 7, 44, 45, 46, 47, 48, 49})
                    EXPECT_EQ(got.p[w], want.p[w]) << w;
                EXPECT_EQ(std::u16string(got.ObjectName()), u"sub");
                // A version 0 file yields no parent and no word 11: they read back as -1 and 0
                // although the source record held 3 and 9.
                EXPECT_EQ(got.I(9), version == 1 ? 3 : -1);
                EXPECT_EQ(got.I(10), -1);
                EXPECT_EQ(got.p[11], version == 1 ? 9u : 0u);
            } else {
                // Only the words in the layout table are compared. The source record has all its
                // words filled, but the others do not travel through the file.
                for (int w : UsedWords(want.id))
                    EXPECT_EQ(got.p[w], want.p[w]) << w;
            }
        }
    }
}

TEST(VxoFileRead, DoubleAndCurveFileOrder) {
    // The file order puts values into the words as the table says, not in sequence.
    VxoCommandRecord curve = vxobuild::Command(0, 0, 4, 1);
    for (DWORD w = 0; w < 24; ++w)
        curve.p[w] = w;
    VxoCommandRecord twin = vxobuild::Command(0, 0, 30, 1);
    for (DWORD w = 0; w < 20; ++w)
        twin.p[w] = w;
    const std::vector<BYTE> file = vxobuild::Build({Motion(u"m", {curve, twin})}, {});
    // Curve: 16 words, then p18..p23, then p16, p17.
    const size_t first = 57 + 100 + 4 + 16;
    auto word = [&](size_t at) {
        // Puts four bytes together with the lowest first, so the check reads the raw file without
        // going through the reader.
        return static_cast<DWORD>(file[at] | file[at + 1] << 8 | file[at + 2] << 16 |
                                  file[at + 3] << 24);
    };
    EXPECT_EQ(word(first + 16 * 4), 18u);
    EXPECT_EQ(word(first + 22 * 4), 16u);
    // The curve's 24 words take 96 bytes and the next command header 16, so the second payload
    // starts at 177 + 112 = 289.
    const size_t second = first + 96 + 16;
    // Word 3 comes before 2 and word 12 before 11. Only the first 14 words in file order are
    // checked.
    const DWORD order[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 12, 11, 13};
    for (size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(word(second + 4 * i), order[i]) << i;
}

// Each case replaces pieces of list A by their partners in list B. In the first, "a0" becomes "b9"
// and the rest stays: "ef_" + "b9" + "1.png". In the second, the "a" inside an inserted "ab" is
// not looked at again, or the replacement would never end.
TEST(VxoFileRead, Substitution) {
    struct Case {
        const char16_t* name;
        const char16_t* a;
        const char16_t* b;
        const char16_t* want;
        // Marks the case whose lists do not pair up, which must log an error and leave the name
        // alone.
        bool refused = false;
    } cases[] = {
        {u"ef_a01.png", u"a0", u"b9", u"ef_b91.png"},
        {u"aaa", u"a", u"ab", u"ababab"},         // continues after the insertion
        {u"red　blue", u"zz", u"y", u"red blue"}, // ideographic space always becomes ASCII
        {u"red　blue", u"", u"y", u"red　blue"},  // empty list A: untouched
        {u"cat dog", u"cat dog", u"lion wolf", u"lion wolf"}, // token pairs
        {u"a b", u"a b", u"x", u"a b", true},                 // token counts differ: kept
        {u"ab", u"a  b", u"x  y", u"xy"},                     // empty tokens match nothing
    };
    for (const Case& c : cases) {
        WCHAR name[260] = {};
        // copy writes no terminator. The zeroed array and the limit of 259 out of 260 units
        // provide it.
        std::u16string(c.name).copy(name, 259);
        // The optional limits the expected error to the one case that needs it; it is gone again
        // before the next case.
        std::optional<testsupport::CExpectedErrors> refused;
        if (c.refused)
            refused.emplace();
        VxoSubstituteName(name, c.a, c.b);
        // The message shows the first three units of the expected text. The shortest, "xy", just
        // reaches three with its terminator, so a shorter expected text would read past its end.
        EXPECT_EQ(std::u16string(name), c.want) << std::string(c.want, c.want + 3);
    }
    // Long results are cut at 129 units in the single-pair form.
    WCHAR name[260] = {};
    // 100 letters doubled would give 200 units; 64 whole pairs and half of another make up the 129
    // that are kept.
    std::u16string(100, u'a').copy(name, 259);
    VxoSubstituteName(name, u"a", u"bb");
    EXPECT_EQ(std::u16string(name), std::u16string(129, u'b'));
}

TEST(VxoFileRead, SubstitutionAppliesToImageNamesOnRead) {
    VxoMotionSet set;
    // The lists belong to the set and must be filled before the read, which applies them to the
    // names as it goes. Two tokens against one is a mismatch, so the name survives unchanged.
    std::u16string(u"a b").copy(set.listA, 255);
    std::u16string(u"x").copy(set.listB, 255);
    const std::vector<BYTE> file =
        vxobuild::Build({Motion(u"m", {vxobuild::NameCommand(0, 0, 2, u"a b.png")})}, {});
    testsupport::CExpectedErrors refused; // the lists' token counts differ
    ASSERT_EQ(Read(file, &set, u"m"), 0);
    EXPECT_EQ(std::u16string(set.selected->commands[0].text), u"a b.png");
}

// With two motions in a version 0 file, layers are renumbered in order of first appearance. In the
// first motion 30 becomes 0 and 40 becomes 1; in the second 50 becomes 0 and 40 keeps the 1 it
// already has. Version 1 leaves the numbers as they are.
TEST(VxoFileRead, RenumberingAndSubMotions) {
    using vxobuild::Command;
    using vxobuild::ObjectCommand;
    // An object on layer 40 with parent 30 that names the motion "second", which lets the test
    // follow the layer, the parent and the name lookup in one record.
    VxoCommandRecord sub = ObjectCommand(40, 0, 1, 7, 0, 0, 0, 30);
    const std::u16string subName = u"second";
    for (size_t i = 0; i < subName.size(); ++i)
        sub.text[kObjectNameWord * 2 + i] = subName[i];
    const auto first = Motion(u"first", {ObjectCommand(30, 0, 1, 0, 8, 8, 0), sub,
                                         Command(8000, 0, 3, 1), Command(-1, 0, 3, 1)});
    const auto second =
        Motion(u"second", {ObjectCommand(50, 0, 1, 0, 8, 8, 0), Command(40, 0, 3, 1)});
    for (int version : {0, 1}) {
        vxobuild::SOptions options;
        options.version = version;
        VxoMotionSet set;
        ASSERT_EQ(Read(vxobuild::Build({first, second}, options), &set, u"first"), 0);
        const VxoCommandRecord* a = set.motions[0].commands;
        const VxoCommandRecord* b = set.motions[1].commands;
        if (version == 0) {
            EXPECT_EQ(a[0].layer, 0);
            EXPECT_EQ(a[1].layer, 1);
            EXPECT_EQ(b[0].layer, 0); // each motion counts from 0
            EXPECT_EQ(b[1].layer, 1); // layer 40 shares the first motion's number
        } else {
            EXPECT_EQ(a[1].I(9), 30); // parents keep their numbers too
            EXPECT_EQ(a[0].layer, 30);
            EXPECT_EQ(b[1].layer, 40);
        }
        EXPECT_EQ(a[2].layer, 8000); // past the table: kept
        EXPECT_EQ(a[3].layer, -1);
        // The name "second" turns into that motion's index in the set, in both versions.
        EXPECT_EQ(a[1].p[8], 1u); // sub-motion resolved by name
    }
    // One motion: nothing renumbered or resolved.
    VxoMotionSet single;
    vxobuild::SOptions v0;
    v0.version = 0;
    ASSERT_EQ(Read(vxobuild::Build({first}, v0), &single, u"first"), 0);
    EXPECT_EQ(single.selected->commands[0].layer, 30);
    // The name stays unresolved here, so word 8 remains 0.
    EXPECT_EQ(single.selected->commands[1].p[8], 0u);
    // A layer at the table's last slot, above every other layer, takes a number too.
    const auto top = Motion(u"top", {Command(2, 0, 3, 1), Command(7999, 0, 3, 1),
                                     Command(3, 0, 3, 1), Command(7999, 0, 3, 1)});
    VxoMotionSet high;
    ASSERT_EQ(Read(vxobuild::Build({top, second}, v0), &high, u"top"), 0);
    // Numbers follow first appearance and not size: 2 gets 0, 7999 gets 1, 3 gets 2, and the
    // second 7999 finds its 1 again.
    const INT32 numbers[] = {0, 1, 2, 1};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(high.motions[0].commands[c].layer, numbers[c]) << c;
    }
}

TEST(VxoFileRead, SelectionCountersAndFailures) {
    using vxobuild::Command;
    using vxobuild::ObjectCommand;
    auto m1 = Motion(u"dup", {Command(0, 0, 3, 1)});
    // Holds four commands of id 60, yet the two mark counters below add up to 3, so they do not
    // simply count that id.
    auto m2 = Motion(u"dup", {ObjectCommand(0, 0, 1, 0, 1, 1, 0x4 | 0x800 | 0x1000000),
                              Command(0, 0, 60, 0), Command(0, 0, 60, 0),
                              ObjectCommand(1, 0, 1, 0, 1, 1, 0x10), Command(0, 0, 60, 0),
                              ObjectCommand(2, 0, 1, 0, 1, 1, 0x2000000), Command(0, 0, 60, 0)});
    VxoMotionSet set;
    ASSERT_EQ(Read(vxobuild::Build({m1, m2}, {}), &set, u"dup"), 0);
    EXPECT_EQ(set.selected, &set.motions[1]); // the later one wins
    EXPECT_EQ(set.markCountA, 2u);
    EXPECT_EQ(set.markCountB, 1u);
    EXPECT_TRUE(set.pose);
    EXPECT_EQ(set.stateObjects, 3u);

    vxobuild::SOptions bad;
    bad.badMagic = true;
    // The same set is read into again and again, so a failed read has to cope with what the
    // previous one left.
    EXPECT_EQ(Read(vxobuild::Build({m1}, bad), &set, u"dup"), VXO_ERR_MAGIC);
    vxobuild::SOptions zero;
    zero.zeroHeaderWord3 = true;
    EXPECT_EQ(Read(vxobuild::Build({m1}, zero), &set, u"dup"), VXO_ERR_READ);
    // The lookup is case-sensitive. The motions read before the lookup failed are dropped, as the
    // next check shows.
    EXPECT_EQ(Read(vxobuild::Build({m1}, {}), &set, u"Dup"), VXO_ERR_NO_MOTION);
    EXPECT_EQ(set.motions, nullptr);
    std::vector<BYTE> cut = vxobuild::Build({m1}, {});
    // Cutting ten bytes leaves the last command incomplete, which is a different error from a file
    // with no bytes at all.
    cut.resize(cut.size() - 10);
    EXPECT_EQ(Read(cut, &set, u"dup"), VXO_ERR_SHORT);
    EXPECT_EQ(Read({}, &set, u"dup"), VXO_ERR_EOF);
    // The same cut bytes gave VXO_ERR_SHORT above, so the missing set is noticed before the data
    // counts.
    EXPECT_EQ(Read(cut, nullptr, u"dup"), VXO_ERR_NO_SET);
}

TEST(VxoFileRead, OddIdsAndShortMotions) {
    vxobuild::SOptions options;
    // Raises only the number in the motion's record: 3 real commands + 1000000 = 1000003 claimed.
    // Running out of data after the real ones is not an error.
    options.missingCommands = 1000000; // the record claims far more than the file holds
    const auto m = Motion(u"m", {vxobuild::Command(2, 0, 0, 1), vxobuild::Command(3, 0, 63, 1),
                                 vxobuild::Command(4, 0, 60, 1)});
    VxoMotionSet set;
    {
        testsupport::CExpectedErrors oddIds; // ids 0 and 63 are reported
        ASSERT_EQ(Read(vxobuild::Build({m}, options), &set, u"m"), 0);
    }
    EXPECT_EQ(set.selected->commandCount, 1000003u);
    EXPECT_EQ(set.selected->commandsRead, 3u); // only these may run
    EXPECT_EQ(set.selected->commands[1].id, 63u);
    // Had the reader skipped payload bytes for an unknown id, this header would have been read
    // from the wrong place.
    EXPECT_EQ(set.selected->commands[2].layer, 4); // no payload taken by ids 0 and 63
}

// A motion's record may claim any number of commands; the reader makes room only for those it
// really reads, never for as many as the rest of the file could hold (a command record is some
// 30 times the 16 bytes of a command header, so 64 KB of trailing bytes would take 2 MB).
TEST(VxoFileRead, AClaimOfManyCommandsTakesRoomOnlyForThoseRead) {
    vxobuild::SOptions options;
    options.missingCommands = 1000000;
    const auto m = Motion(u"m", {vxobuild::Command(2, 0, 3, 1), vxobuild::Command(3, 0, 60, 1)});
    // The second round adds bytes behind the commands, so room reserved by remaining file size
    // would show up as well.
    for (size_t trailing : {size_t(0), size_t(64 * 1024)}) {
        SCOPED_TRACE(trailing);
        std::vector<BYTE> file = vxobuild::Build({m}, options);
        file.resize(file.size() + trailing); // zero words: empty command groups
        VxoMotionSet set;
        const bool hooks = HaveAllocationHooks();
        g_LargestAllocation = 0;
        const struct mallinfo2 before = mallinfo2();
        g_WatchAllocations = hooks;
        // The result is kept and checked later, because the assertion macros may allocate and must
        // stay outside the watched stretch.
        const int rc = Read(file, &set, u"m");
        g_WatchAllocations = false;
        const struct mallinfo2 after = mallinfo2();
        ASSERT_EQ(rc, 0);
        EXPECT_EQ(set.selected->commandCount, 1000002u);
        ASSERT_EQ(set.selected->commandsRead, 2u);
        EXPECT_EQ(set.selected->commands[0].id, 3u);
        EXPECT_EQ(set.selected->commands[1].layer, 3);
        // With the sanitizers: no single allocation near the claim; without them the heap
        // (arena and mapped blocks) holds no more than a few records more than before.
        const size_t limit = 16 * sizeof(VxoCommandRecord);
        if (hooks) {
            EXPECT_LT(g_LargestAllocation.load(), limit);
        } else {
            // The set still owns its commands here, so they are part of the difference. The
            // subtraction is signed, since the heap may also have shrunk, and an unsigned result
            // would then be huge.
            const long long held = static_cast<long long>(after.uordblks + after.hblkhd) -
                                   static_cast<long long>(before.uordblks + before.hblkhd);
            EXPECT_LT(held, static_cast<long long>(limit));
        }
    }
}

// Commands are read into their motion's array in place: no list grown record by record and
// copied, and every log line of a command (an unknown id, a refused name substitution) once.
TEST(VxoFileRead, CommandsGoStraightIntoTheirArrayAndLogOnce) {
    // One command, then two larger counts, where growing a list in stages would show in the number
    // of bytes.
    for (const DWORD count : {DWORD(1), DWORD(300), DWORD(1000)}) {
        SCOPED_TRACE(count);
        std::vector<VxoCommandRecord> commands;
        for (DWORD i = 0; i < count; ++i) {
            if (i % 3 == 0)
                commands.push_back(vxobuild::NameCommand(INT32(i), 0, 2, u"a b.png"));
            else if (i % 3 == 1)
                commands.push_back(vxobuild::Command(INT32(i), 0, 63, 1)); // an unknown id
            else
                commands.push_back(vxobuild::Command(INT32(i), 0, 60, 1));
        }
        const std::vector<BYTE> file = vxobuild::Build({Motion(u"m", commands)}, {});
        VxoMotionSet set;
        std::u16string(u"a b").copy(set.listA, 255);
        std::u16string(u"x").copy(set.listB, 255); // token counts differ: each name refused
        std::vector<testsupport::CCapturedLog::SLine> lines;
        {
            // The lines are copied out while the capture is still open, and the assertions below
            // run after it has closed.
            testsupport::CCapturedLog log;
            ASSERT_EQ(Read(file, &set, u"m"), 0);
            lines = log.Lines();
        }
        ASSERT_EQ(set.selected->commandsRead, count);
        for (DWORD i = 0; i < count; ++i) {
            ASSERT_EQ(set.selected->commands[i].layer, INT32(i));
            ASSERT_EQ(set.selected->commands[i].id, commands[i].id);
        }
        EXPECT_EQ(std::u16string(set.selected->commands[0].text), u"a b.png");
        size_t errors = 0;
        for (const auto& line : lines)
            errors += line.level == LogLevelError ? 1 : 0;
        // Every third command, id 60, logs nothing: count 1 gives 1 - 0 = 1 error, 300 gives 200
        // and 1000 gives 1000 - 333 = 667.
        EXPECT_EQ(errors, count - count / 3) << "one line per name and per unknown id";

        // Commands that log nothing: what the read allocates is their array and little more.
        if (!HaveAllocationHooks())
            continue;
        std::vector<VxoCommandRecord> quiet;
        // Uses id 60 throughout, because building log lines would allocate too and blur the sum.
        for (DWORD i = 0; i < count; ++i)
            quiet.push_back(vxobuild::Command(INT32(i), 0, 60, 1));
        const std::vector<BYTE> quietFile = vxobuild::Build({Motion(u"m", quiet)}, {});
        VxoMotionSet quietSet;
        g_LargestAllocation = 0;
        g_AllocatedBytes = 0;
        g_WatchAllocations = true;
        const int rc = Read(quietFile, &quietSet, u"m");
        g_WatchAllocations = false;
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(quietSet.selected->commandsRead, count);
        const size_t array = count * sizeof(VxoCommandRecord);
        // Equality means the array was requested once at its final size. The sum below leaves room
        // for eight more records, too little for a second copy of the 300 or 1000.
        EXPECT_EQ(g_LargestAllocation.load(), array);
        EXPECT_LT(g_AllocatedBytes.load(), array + 8 * sizeof(VxoCommandRecord));
    }
}
