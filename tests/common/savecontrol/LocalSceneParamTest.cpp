// Scene parameter records and lists: the record's setters and stacks, thread-path order, and the
// "LSLh" / "LSNP" / "CLST" chunks checked on the save tool's dumps of what the game wrote.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "lib/app/File.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/savetool/SaveTool.h"
#include "tools/savetool/SceneList.h"

namespace {

// Offsets of a list with the main record only.
constexpr DWORD kMainRecord = 20;
// The dumps show what this adds up to: the list header takes 20 bytes and the record 1651, so the
// main record's call stack begins at 1671.
constexpr DWORD kMainCallStack = kMainRecord + LSNP_RECORD_SIZE;

// Builds names and titles of an exact length, for tests that sit on a limit or one past it.
std::u16string Repeat(char16_t c, size_t n) {
    return std::u16string(n, c);
}

// Each test works on one file, "scenes.bin", in its own folder. Write makes it from a list and
// Build from the save tool's item strings; Mutate damages it in place, and Read and Dump then look
// at the result by two separate ways, the list's own reader and the save tool.
class SceneListTest : public ::testing::Test {
protected:
    std::u16string Path() const { return m_folder.Wide("scenes.bin"); }
    // Damage does not stop the dump from being useful: it appears in the text as "damaged: hr=",
    // which the damage tests search for.
    std::string Dump() const {
        std::ostringstream out;
        savetool::DumpSaveFile(Path(), out);
        return out.str();
    }
    HRESULT Write(const CLocalSceneParamList& list) const {
        return savetool::WriteSceneListFile(Path(), list);
    }
    // An open error comes back as it is, so a test that expects a chunk code cannot pass because
    // the file was absent.
    HRESULT Read(CLocalSceneParamList* list) const {
        CRWFile file;
        HRESULT hr = file.Open(Path().c_str(), true, false, false);
        return SUCCEEDED(hr) ? list->Read(&file) : hr;
    }
    // The tool's error text is dropped; the tests only ask whether the items were accepted.
    bool Build(const std::vector<std::string>& items) const {
        std::ostringstream err;
        return savetool::BuildSceneListFile(Path(), items, err);
    }
    // ASSERT_TRUE needs a function that returns void. A failure here marks the test as failed but
    // leaves only this helper, not the calling test.
    void Mutate(savetool::EMutation how, DWORD offset, DWORD value = 0) const {
        ASSERT_TRUE(savetool::MutateFile(Path(), how, offset, value));
    }

    testsupport::CTempFolder m_folder;
    testsupport::CCapturedLog m_log;
};

TEST_F(SceneListTest, AFreshListIsOneMainRecordWithTheResetValues) {
    CLocalSceneParamList list;
    list.Init();
    ASSERT_EQ(Write(list), S_OK);
    // The size is the sum of three parts: 20 bytes of list header, 1651 of record and 14 of a call
    // stack without frames, 1685 together.
    EXPECT_EQ(Dump(), "scene list, 1685 bytes\n"
                      "LSLh at 0: version 0, 0 thread records\n"
                      "LSNP at 20: version 1, path [0], scenario \"main\", offset 0x00000000, "
                      "argument 0, title \"\", label \"\", script id "
                      "00000000000000000000000000000000, value 0, font 100 0x00FFFFFF "
                      "0x0099373E 0x0099373E, output 0, bust-up 0, titles 0\n"
                      "CLST at 1671: version 0, 0 frames\n");
    // The dump does not print these four names, so they are checked on the record block itself.
    const SLocalSceneRecord& r = list.GetMainRecord()->GetRecordBlock();
    EXPECT_EQ(std::u16string(r.reservedName1), u"main");
    EXPECT_EQ(std::u16string(r.reservedName2), u"");
    EXPECT_EQ(std::u16string(r.reservedName3), u"main");
    EXPECT_EQ(std::u16string(r.reservedName4), u"");

    // A record is cleared when made; Reset keeps the path.
    CLocalSceneParam record;
    // A new record is not a reset one: its name is empty and its font size 0, where Reset gives
    // "main" and 100.
    EXPECT_EQ(record.GetScenarioName()[0], 0);
    EXPECT_EQ(record.GetFontSize(), 0u);
    // The thread id is the path's last element, here 4. It still reads 4 after Reset, while the
    // code offset goes from 9 back to 0.
    const WORD path[2] = {0, 4};
    ASSERT_EQ(record.SetThreadPath(path, 2), S_OK);
    record.SetCodeOffset(9);
    record.Reset();
    EXPECT_EQ(record.GetThreadId(), 4);
    EXPECT_EQ(record.GetCodeOffset(), 0u);
    EXPECT_EQ(std::u16string(record.GetScenarioName()), u"main");
}

TEST_F(SceneListTest, ThreadRecordsKeepThreadPathOrderAndRoundTrip) {
    CLocalSceneParamList list;
    list.Init();
    struct SAdd {
        std::vector<WORD> path;
        HRESULT hr;
    };
    // The order matters. [0,5] goes in before [0,3] to show that the list sorts by path, and
    // [0,5,1] needs its parent [0,5] to be there already. [0,7,1] has no parent [0,7] and is not
    // found. The three accepted threads end up as [0,3], [0,5], [0,5,1] at indices 0 to 2.
    const SAdd adds[] = {
        {{0, 5}, S_OK},
        {{0, 3}, S_OK},
        {{0, 5, 1}, S_OK},
        {{0, 7, 1}, HR_NOT_FOUND},
        {{0, 5}, HR_OBJECT_EXISTS},
        {{0}, HR_OBJECT_EXISTS}, // the main record
    };
    for (const SAdd& add : adds) {
        EXPECT_EQ(list.Add(add.path.data(), DWORD(add.path.size()), nullptr), add.hr)
            << add.path.size();
    }
    EXPECT_EQ(list.Add(nullptr, 1, nullptr), E_INVALIDARG);
    const WORD root[1] = {0};
    EXPECT_EQ(list.Find(root, 1), list.GetMainRecord());
    // S_FALSE is a success code, so a caller that tests with SUCCEEDED does not see that the main
    // record was turned down. A record the list does not hold gives a real error instead.
    EXPECT_EQ(list.Remove(list.GetMainRecord()), S_FALSE);
    CLocalSceneParam stranger;
    EXPECT_EQ(list.Remove(&stranger), HR_NOT_FOUND);
    EXPECT_FALSE(list.Contains(&stranger));
    // Indices count the thread records without the main one, so with three threads index 3 is the
    // first past the end.
    EXPECT_EQ(list.GetThread(3), nullptr);

    // [0,5] runs a call with arguments; [0,5,1] has its own title.
    CLocalSceneParam* five = list.GetThread(1);
    SCallFrame frame;
    // copy_n brings no terminator along; the names end correctly only because the rest of each
    // field is zero.
    std::copy_n(u"sub", 3, frame.scenarioName);
    std::copy_n(u"back", 4, frame.returnLabel);
    frame.argumentFlag = 1;
    ASSERT_EQ(five->PushCallFrame(&frame), S_OK);
    ASSERT_EQ(list.GetThread(2)->SetSaveTitle(u"child", 5), S_OK);
    list.GetThread(2)->SetCodeOffset(0x40);
    ASSERT_EQ(Write(list), S_OK);

    // Offsets follow from the sizes. A record without frames takes 1651 + 14 = 1665 bytes, so
    // [0,3] at 1685 puts [0,5] at 3350 and its call stack at 5001. The one frame starts 14 bytes
    // later, at 5015, and takes 263 bytes, which puts [0,5,1] at 5278.
    const std::string dump = Dump();
    EXPECT_NE(dump.find("LSLh at 0: version 0, 3 thread records\n"), std::string::npos);
    EXPECT_NE(dump.find("LSNP at 1685: version 1, path [0,3]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("LSNP at 3350: version 1, path [0,5]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("CLST at 5001: version 0, 1 frames\n"
                        "  frame 0 at 5015: \"sub\" return \"back\" argument 1\n"
                        "LSNP at 5278: version 1, path [0,5,1], scenario \"main\", offset "
                        "0x00000040, argument 0, title \"child\""),
              std::string::npos)
        << dump;

    CLocalSceneParamList back;
    ASSERT_EQ(Read(&back), S_OK);
    ASSERT_EQ(back.GetThreadCount(), 3u);
    EXPECT_EQ(back.GetThread(1)->GetCallDepth(), 1u);
    EXPECT_EQ(std::u16string(back.GetThread(2)->GetSaveTitle()), u"child");
    // Popping hands the frame back and removes it, so the second pop finds the stack empty.
    SCallFrame popped;
    ASSERT_EQ(back.GetThread(1)->PopCallFrame(&popped), S_OK);
    EXPECT_EQ(std::u16string(popped.returnLabel), u"back");
    EXPECT_EQ(popped.argumentFlag, 1u);
    EXPECT_EQ(back.GetThread(1)->PopCallFrame(&popped), HR_NO_MORE_ITEMS);

    // Copying adds the other's threads; a path both hold stops the copy.
    CLocalSceneParamList copy;
    ASSERT_EQ(copy.CopyFrom(list), S_OK);
    EXPECT_EQ(copy.GetThreadCount(), 3u);
    EXPECT_EQ(copy.GetThread(1)->GetCallDepth(), 1u);
    EXPECT_EQ(copy.CopyFrom(list), HR_OBJECT_EXISTS);
}

TEST_F(SceneListTest, TitlesAreCutToWhatTheListAndTheFileKeep) {
    CLocalSceneParam record;
    const std::u16string twenty = Repeat(u'T', 20);
    struct SCase {
        std::u16string text;
        INT32 length;
        std::u16string expected;
    };
    // The cases share one record and run in order: the negative length expects the twenty
    // characters the first case left. A length beyond the text stops at its terminator, as "ab"
    // with 10 does, and 50 characters are cut to the 36 a record keeps.
    const SCase cases[] = {
        {twenty, 20, twenty},
        {u"short", -1, twenty}, // a negative length changes nothing
        {Repeat(u'L', 50), 50, Repeat(u'L', 36)},
        {u"ab", 10, u"ab"},
        {u"abcdef", 3, u"abc"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(record.SetSaveTitle(c.text.c_str(), c.length), S_OK);
        EXPECT_EQ(std::u16string(record.GetSaveTitle()), c.expected) << c.length;
    }

    CLocalSceneParamList list;
    list.Init();
    ASSERT_EQ(list.SetSaveTitle(twenty.c_str(), 20), S_OK);
    WCHAR buffer[kSaveTitleChars];
    ASSERT_EQ(list.GetSaveTitle(buffer), S_OK);
    EXPECT_EQ(std::u16string(buffer), twenty); // whole while the game runs
    ASSERT_EQ(Write(list), S_OK);
    CLocalSceneParamList back;
    ASSERT_EQ(Read(&back), S_OK);
    ASSERT_EQ(back.GetSaveTitle(buffer), S_OK);
    // The file keeps 18 characters of a title, so two of the twenty are lost in writing and
    // reading back, though the running list had them all.
    EXPECT_EQ(std::u16string(buffer), Repeat(u'T', 18));
}

TEST_F(SceneListTest, TheTitleStackHoldsTenAndPopsInReverse) {
    CLocalSceneParam record;
    const std::u16string full = Repeat(u'F', 36);
    // A push stores the current title, so each one is set first. The full-length title goes to the
    // bottom, and the others end in the digits 1 to 9.
    for (int i = 0; i < 10; ++i) {
        const std::u16string title = i == 0 ? full : u"title " + std::u16string(1, u'0' + i);
        ASSERT_EQ(record.SetSaveTitle(title.c_str(), INT32(title.size())), S_OK);
        ASSERT_EQ(record.PushSaveTitle(), S_OK) << i;
    }
    // Setting a title still works when the stack is full; only the push is refused, and the depth
    // stays at ten. "eleventh" was never stored, so the first pop replaces it with "title 9".
    ASSERT_EQ(record.SetSaveTitle(u"eleventh", 8), S_OK);
    EXPECT_EQ(record.PushSaveTitle(), E_FAIL);
    EXPECT_EQ(record.GetTitleStackDepth(), 10u);
    for (int i = 9; i >= 1; --i) {
        ASSERT_EQ(record.PopSaveTitle(), S_OK);
        EXPECT_EQ(std::u16string(record.GetSaveTitle()), u"title " + std::u16string(1, u'0' + i));
    }
    ASSERT_EQ(record.PopSaveTitle(), S_OK);
    EXPECT_EQ(std::u16string(record.GetSaveTitle()), full); // 36 characters survive
    EXPECT_EQ(record.PopSaveTitle(), HR_NO_MORE_ITEMS);
}

TEST_F(SceneListTest, NamesLongerThanTheRecordsKeepAreRefusedWhenSet) {
    CLocalSceneParam record;
    record.Reset();
    // 64 characters is the longest name accepted and 65 the shortest refused. Unlike a title, a
    // name that is too long is not cut: the setter fails and the earlier name stays.
    const std::u16string fits = Repeat(u'n', 64);
    const std::u16string tooLong = Repeat(u'x', 65);
    ASSERT_EQ(record.SetScenarioName(fits.c_str()), S_OK);
    EXPECT_EQ(record.SetScenarioName(tooLong.c_str()), HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(record.GetScenarioName()), fits);
    ASSERT_EQ(record.SetRestoreLabel(u"resume"), S_OK);
    EXPECT_EQ(record.SetRestoreLabel(Repeat(u'y', 70).c_str()), HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string(record.GetRestoreLabel()), u"resume");
    EXPECT_EQ(record.SetScenarioName(nullptr), E_INVALIDARG);

    // The label is written straight into the frame, which no setter checks, so PushCallFrame has
    // to measure it. A refused frame is not added.
    SCallFrame frame;
    std::copy(tooLong.begin(), tooLong.end(), frame.returnLabel);
    EXPECT_EQ(record.PushCallFrame(&frame), HR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(record.GetCallDepth(), 0u);

    // A 64-character name comes back whole.
    CLocalSceneParamList list;
    list.Init();
    ASSERT_EQ(list.SetScenarioName(fits.c_str()), S_OK);
    ASSERT_EQ(Write(list), S_OK);
    CLocalSceneParamList back;
    ASSERT_EQ(Read(&back), S_OK);
    EXPECT_EQ(std::u16string(back.GetScenarioName()), fits);

    // The save tool refuses the same.
    EXPECT_FALSE(Build({"scenario=" + std::string(65, 'x')}));
    EXPECT_TRUE(Build({"scenario=" + std::string(64, 'x')}));
}

TEST_F(SceneListTest, TheSettersRefuseValuesOutsideTheirRange) {
    CLocalSceneParam record;
    record.Reset();
    EXPECT_EQ(record.SetFontSize(9), E_INVALIDARG);
    EXPECT_EQ(record.SetFontSize(1001), E_INVALIDARG);
    EXPECT_EQ(record.SetFontSize(1000), S_OK);
    EXPECT_EQ(record.GetFontSize(), 1000u);
    EXPECT_EQ(record.SetTextOutput(1), E_INVALIDARG);
    EXPECT_EQ(record.SetTextOutput(0), S_OK);
    // Alignment is masked rather than refused: 0x1F keeps its low four bits and becomes 0xF.
    record.SetBustupAlignment(0x1F);
    EXPECT_EQ(record.GetBustupAlignment(), 0xFu);
    // Setting the sub colour sets the second sub colour too.
    record.SetFontSubColour(0x123456);
    EXPECT_EQ(record.GetFontSubColour2(), 0x123456u);
    EXPECT_EQ(record.SetThreadPath(nullptr, 1), E_INVALIDARG);
    // Eleven elements really exist, so it is the length that is refused and not a read past the
    // array.
    const WORD path[11] = {};
    EXPECT_EQ(record.SetThreadPath(path, 11), E_INVALIDARG);
    EXPECT_EQ(record.SetThreadPath(path, 0), E_INVALIDARG);
}

TEST_F(SceneListTest, DamagedChunksAreRefusedWithTheirCodes) {
    using savetool::EMutation;
    // The items build a sound file, one mutation damages it, and hr is the code the list's reader
    // must answer with.
    struct SCase {
        const char* name;
        std::vector<std::string> items;
        EMutation how;
        DWORD offset;
        DWORD value;
        HRESULT hr;
    };
    // Offsets count from the chunk's start. The list header's CRC is at 12, its thread count at 14
    // and that count's CRC at 18. In a call stack the first frame begins at 14, so 20 lies inside
    // it, and a cut at 100 leaves 86 of its 263 bytes.
    const SCase cases[] = {
        {"LSLh tag", {}, EMutation::Set32, 0, 0x686C534C, HR_RECORD_CHECK}, // CRC made good
        {"LSLh header CRC", {}, EMutation::Flip, 12, 0, HR_CHUNK_CRC},
        {"LSLh count CRC", {}, EMutation::Flip, 18, 0, HR_RECORD_CHECK},
        {"LSNP tag", {}, EMutation::Set32, kMainRecord, 0x504E534D, HR_CHUNK_CRC},
        {"LSNP version", {}, EMutation::Set32, kMainRecord + 4, 2, HR_CHUNK_CRC},
        {"LSNP CRC", {}, EMutation::Flip, kMainRecord + 100, 0, HR_CHUNK_CRC},
        {"CLST tag", {}, EMutation::Set32, kMainCallStack, 0x54534C44, HR_RECORD_CHECK},
        {"CLST CRC", {}, EMutation::Flip, kMainCallStack + 12, 0, HR_RECORD_CHECK},
        {"frame CRC", {"call=a,b,0"}, EMutation::Flip, kMainCallStack + 20, 0, HR_RECORD_CHECK},
        {"cut frame", {"call=a,b,0"}, EMutation::Cut, kMainCallStack + 100, 0, HR_RECORD_CHECK},
        {"cut record", {}, EMutation::Cut, kMainRecord + 500, 0, HR_RECORD_CHECK},
    };
    for (const SCase& c : cases) {
        // The file is built anew for each case, so damage from one does not carry into the next.
        ASSERT_TRUE(Build(c.items)) << c.name;
        Mutate(c.how, c.offset, c.value);
        // Only the first case has offset 0. Its CRC is remade over the 12 bytes before it, so the
        // wrong tag itself is refused and not the checksum.
        if (c.offset == 0) {
            Mutate(EMutation::Crc16, 0, 12);
        }
        CLocalSceneParamList list;
        EXPECT_EQ(Read(&list), c.hr) << c.name;
        const std::string dump = Dump();
        EXPECT_NE(dump.find("damaged: hr="), std::string::npos) << c.name << dump;
    }
    ASSERT_TRUE(Build({}));
    // A wrong version and a flipped byte in the record give the same code, so the log line is what
    // shows that the version was noticed.
    Mutate(EMutation::Set32, kMainRecord + 4, 2);
    CLocalSceneParamList list;
    EXPECT_EQ(Read(&list), HR_CHUNK_CRC);
    EXPECT_TRUE(m_log.Contains(u"invalid format version : 2"));

    // Counts beyond the bytes there are refused before any record is made.
    for (const DWORD at : {14u, kMainCallStack + 8}) {
        ASSERT_TRUE(Build({}));
        // 0x01000000 is over 16 million entries, in a file of 1685 bytes.
        Mutate(EMutation::Set32, at, 0x01000000);
        // The CRC is made to match again, so the count itself must be what is refused. The thread
        // count has its own CRC over 4 bytes; the frame count lies within the 12 bytes its chunk
        // header covers.
        Mutate(EMutation::Crc16, at == 14 ? 14 : kMainCallStack, at == 14 ? 4 : 12);
        EXPECT_EQ(Read(&list), HR_RECORD_CHECK) << at;
        EXPECT_EQ(list.GetThreadCount(), 0u);
    }
}

TEST_F(SceneListTest, ACallStackOfAnotherVersionIsStillRead) {
    // Items apply to the record last named: the first call belongs to the main record, and after
    // "thread=0.2" the next two calls and the offset belong to thread [0,2].
    ASSERT_TRUE(Build({"scenario=start", "call=sub,label1,1", "thread=0.2", "call=x,y,0",
                       "call=p,q,1", "offset=12"}));
    const std::string before = Dump();
    // Only the main record's call stack gets version 3, with its CRC remade. Its frame is still
    // read, and so is the thread record behind it, which shows that the reader kept its place in
    // the file.
    Mutate(savetool::EMutation::Set32, kMainCallStack + 4, 3);
    Mutate(savetool::EMutation::Crc16, kMainCallStack, 12);
    CLocalSceneParamList list;
    ASSERT_EQ(Read(&list), S_OK);
    EXPECT_EQ(list.GetCallDepth(), 1u);
    ASSERT_EQ(list.GetThreadCount(), 1u);
    EXPECT_EQ(list.GetThread(0)->GetCallDepth(), 2u);
    EXPECT_EQ(list.GetThread(0)->GetCodeOffset(), 12u);
    const std::string after = Dump();
    EXPECT_NE(after.find("CLST at 1671: version 3, 1 frames\n"), std::string::npos) << after;
    EXPECT_NE(before.find("\"start\""), std::string::npos);
}

} // namespace
