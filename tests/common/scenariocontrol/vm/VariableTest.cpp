/*
 * Tests script variables from two sides: the definition file that names them and the SVAR block
 * that stores their values. Definition bytes come from varwriter, go through a temporary file and
 * are read by the game's loader, so writer and reader are checked against each other. Value blocks
 * are saved from one store and loaded into the same or another one, where the name, not the index,
 * ties a value to its cell. The refusal cases look at the result code and, where it matters, at
 * the log or the cells. The last test installs the program's own global and local stores and takes
 * them out again.
 */
#include "VmTestSupport.h"

#include "common/scenariocontrol/VariableFormat.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tools/varwriter/VarWriter.h"

namespace vmtest {
namespace {

class VariableTest : public VmTest {
protected:
    std::u16string TempPath(const char* name) const {
        return mirabu::Utf8ToUtf16((m_Root / name).string());
    }
    // Writes the bytes to one fixed name, so a second call in a test replaces the first file.
    // Trouble with writing or opening is reported as a test failure; the returned HRESULT is the
    // loader's own verdict.
    HRESULT LoadDefinitions(const std::string& bytes, CZuiVariableDataBase* db) {
        const std::u16string path = TempPath("Kanuwel.var");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        CRWFile file;
        EXPECT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
        return LoadVariableDefinitions(&file, db);
    }
    // Makes distinct names with index words that alternate between the plain range and the one
    // with bit 0x8000 set: entry 1 gets 0x8001, entry 2 gets 2.
    static std::vector<varwriter::SVarDef> Defs(size_t count, size_t nameBytes = 4) {
        std::vector<varwriter::SVarDef> defs;
        for (size_t i = 0; i < count; ++i) {
            std::string name = "v" + std::to_string(i);
            // The max keeps resize from cutting a name short. Defs(1, 65) turns "v0" into "v0" and
            // 63 times 'x', one byte over the limit.
            name.resize(std::max(nameBytes, name.size()), 'x');
            defs.push_back({name, static_cast<DWORD>(i % 2 ? 0x8000 + i : i)});
        }
        return defs;
    }
    // Writing empties or creates the file and shares it with nobody; reading needs an existing
    // file. The caller closes the handle, and has to do so after writing before the same file can
    // be opened for reading.
    HANDLE Open(const char* name, bool write) {
        const std::u16string path = TempPath(name);
        return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           write ? 0 : FILE_SHARE_READ, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(VariableTest, DefinitionFilesLoadWithinTheirLimits) {
    struct SCase {
        const char* name;
        std::vector<varwriter::SVarDef> defs;
        HRESULT hr;
        const char16_t* message;
    };
    auto duplicate = Defs(3);
    // Entry 2 keeps its own index word, 2 against 0, so the refusal rests on the name alone.
    duplicate[2].name = duplicate[0].name;
    auto bigIndex = Defs(2);
    // 0x10000 is 65536, the first value that does not fit in 16 bits.
    bigIndex[1].indexWord = 0x10000;
    const SCase cases[] = {
        {"550 entries", Defs(550), S_OK, nullptr},
        {"551 entries", Defs(551), HR_RECORD_CHECK, u"シナリオ変数の個数が多すぎます。"},
        {"64-byte name", Defs(1, 64), S_OK, nullptr},
        {"65-byte name", Defs(1, 65), HR_RECORD_CHECK, u"の名前が長すぎます。64 バイト以内"},
        {"twice the same name", duplicate, HR_OBJECT_EXISTS, nullptr},
        {"index word above 65535", bigIndex, HR_RECORD_CHECK, nullptr},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        // The builder is expected to accept even the sets that break a limit, so that the refusal
        // below comes from the loader.
        ASSERT_TRUE(varwriter::BuildVarFile(c.defs, &bytes));
        LogCapture log;
        CZuiVariableDataBase db;
        EXPECT_EQ(LoadDefinitions(bytes, &db), c.hr);
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Contains(c.message));
        }
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(db.GetCount(), c.defs.size());
        }
    }
}

TEST_F(VariableTest, DefinitionListBecomesTheFileTheGameReads) {
    // The list mixes what the parser has to cope with: a comment line, a trailing comment, a
    // leading ".var", decimal and hexadecimal values and a name outside ASCII.
    const std::string list = "; variables\n"
                             "rv 0\n"
                             ".var nCount 0x8000   ; local\n"
                             "名前 7\n";
    std::vector<varwriter::SVarDef> defs;
    std::string errors;
    ASSERT_TRUE(varwriter::ParseDefinitions(list, "vars.txt", &defs, &errors)) << errors;
    ASSERT_TRUE(varwriter::CheckDefinitions(defs, &errors)) << errors;
    std::string bytes;
    ASSERT_TRUE(varwriter::BuildVarFile(defs, &bytes));
    CZuiVariableDataBase db;
    ASSERT_EQ(LoadDefinitions(bytes, &db), S_OK);
    const SZuiVariableEntry* local = db.Find(u"nCount");
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->indexWord, 0x8000);
    ASSERT_NE(db.Find(u"名前"), nullptr);
    EXPECT_EQ(db.Find(u"名前")->indexWord, 7);
    SZuiVariableEntry entry;
    std::vector<std::u16string> order;
    // The walk yields names in sorted order, not in the order of the list: "rv" was defined first
    // but comes after "nCount".
    for (bool more = db.First(&entry); more; more = db.Next(&entry)) {
        order.emplace_back(entry.name);
    }
    EXPECT_EQ(order, (std::vector<std::u16string>{u"nCount", u"rv", u"名前"}));

    // A damaged byte fails the CRC.
    bytes[40] ^= 1;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(LoadDefinitions(bytes, &db), HR_RECORD_CHECK);
    }

    errors.clear();
    defs.clear();
    EXPECT_FALSE(varwriter::ParseDefinitions("a 1\nb\nc -1\n", "bad.txt", &defs, &errors));
    EXPECT_NE(errors.find("bad.txt:2:"), std::string::npos);
    EXPECT_NE(errors.find("bad.txt:3:"), std::string::npos);
    // This set breaks two rules at once, a repeated name and an empty one; the result does not
    // tell which of them was noticed.
    EXPECT_FALSE(varwriter::CheckDefinitions({{"a", 1}, {"a", 2}, {"", 3}}, &errors));
}

TEST_F(VariableTest, SvarBlockRoundTripsByName) {
    // In the fixture's store cell 3 is "gA" and cell 0 is "rv"; the other store below keeps them
    // in cells 10 and 11.
    m_Global.GetValues()[3] = -12345;
    m_Global.GetValues()[0] = 7;
    HANDLE file = Open("g.svar", true);
    DWORD written = 0;
    ASSERT_EQ(m_Global.Save(file, &written), S_OK);
    CloseHandle(file);

    // Another store whose names sit at other indexes gets the values by name.
    CScenarioVariableNameList names;
    ASSERT_EQ(names.Add(u"gA", 10), S_OK);
    ASSERT_EQ(names.Add(u"rv", 11), S_OK);
    CScenarioVariable other;
    ASSERT_EQ(other.Create(20, &names), S_OK);
    other.GetValues()[5] = 55; // not in the block: kept

    file = Open("g.svar", false);
    DWORD read = 0;
    ASSERT_EQ(other.Load(file, &read, false), S_OK); // checking only changes nothing
    EXPECT_EQ(other.GetValues()[10], 0);
    EXPECT_EQ(read, written);
    // The checking pass read through the block and moved the file position, so the applying pass
    // has to start again from the beginning.
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    ASSERT_EQ(other.Load(file, &read, true), S_OK);
    CloseHandle(file);
    EXPECT_EQ(other.GetValues()[10], -12345);
    EXPECT_EQ(other.GetValues()[11], 7);
    EXPECT_EQ(other.GetValues()[5], 55);
    EXPECT_EQ(*other.GetPtrByName(u"gA"), -12345);
}

TEST_F(VariableTest, SvarBlockRefusals) {
    HANDLE file = Open("g.svar", true);
    ASSERT_EQ(m_Global.Save(file, nullptr), S_OK);
    CloseHandle(file);
    std::string good;
    ASSERT_TRUE(mirabu::ReadWholeFile(TempPath("g.svar"), &good));

    // A store that does not know a saved name: refused when applying, fine when checking.
    CScenarioVariableNameList fewer;
    // "gA" is left out on purpose; the saved block holds both "gA" and "rv".
    ASSERT_EQ(fewer.Add(u"rv", 0), S_OK);
    CScenarioVariable store;
    ASSERT_EQ(store.Create(4, &fewer), S_OK);
    LogCapture log;
    file = Open("g.svar", false);
    EXPECT_EQ(store.Load(file, nullptr, true), HR_RECORD_CHECK);
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    EXPECT_EQ(store.Load(file, nullptr, false), S_OK);
    CloseHandle(file);
    EXPECT_TRUE(log.Contains(u"シナリオ変数 \"gA\" は無効な変数名です。"));

    // A damaged value is refused and no cell changes.
    std::string bad = good;
    bad[bad.size() - 4] ^= 0x40;
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(TempPath("bad.svar"), bad));
    // The block was saved before this line and holds the earlier value of "rv". A load that wrote
    // cells before finishing its checks would overwrite the 3.
    m_Global.GetValues()[0] = 3;
    file = Open("bad.svar", false);
    EXPECT_EQ(m_Global.Load(file, nullptr, true), HR_RECORD_CHECK);
    CloseHandle(file);
    EXPECT_EQ(m_Global.GetValues()[0], 3);

    // A block without entries is its tag, a count of 0 and the CRC of nothing.
    ASSERT_TRUE(
        mirabu::WriteWholeFileAtomic(TempPath("empty.svar"), std::string("SVAR\0\0\0\0\0\0", 10)));
    // A block without entries is accepted even when applying. The length 10 given with the literal
    // above matters, since a plain C string would end at its first zero byte.
    file = Open("empty.svar", false);
    EXPECT_EQ(m_Global.Load(file, nullptr, true), S_OK);
    CloseHandle(file);

    CScenarioVariableNameList none;
    CScenarioVariable unnamed;
    // The reverse does not hold: a store that has a cell but no names cannot be saved, although an
    // empty block can be loaded.
    ASSERT_EQ(unnamed.Create(1, &none), S_OK);
    file = Open("x.svar", true);
    EXPECT_EQ(unnamed.Save(file, nullptr), HR_INVALID_DATA);
    CloseHandle(file);
}

TEST_F(VariableTest, LookupsByIndexAndName) {
    LogCapture log;
    // The store has 50 cells, so 49 is the last valid index and 50 the first one refused.
    EXPECT_EQ(m_Global.GetPtr(50), nullptr);
    EXPECT_TRUE(log.Contains(u"シナリオ変数 ix=50 は存在していません。"));
    EXPECT_EQ(m_Global.GetPtr(49), &m_Global.GetValues()[49]);
    EXPECT_EQ(m_Global.FindIndex(u"gA"), 3);
    EXPECT_EQ(m_Global.GetPtrByName(u"nothing"), nullptr);
    EXPECT_EQ(m_Global.Create(0, &m_GlobalNames), E_INVALIDARG);

    // The program's stores: the local one is asked first.
    ASSERT_EQ(CreateGlobalScenarioVariables(50), S_OK);
    ASSERT_EQ(RegisterGlobalScenarioVariable(u"shared", 1), S_OK);
    ASSERT_EQ(RegisterGlobalScenarioVariable(u"onlyGlobal", 2), S_OK);
    // The name is already taken, and a different index does not make it acceptable.
    EXPECT_EQ(RegisterGlobalScenarioVariable(u"shared", 3), E_FAIL);
    CScenarioVariableNameList localNames;
    ASSERT_EQ(localNames.Add(u"shared", 4), S_OK);
    CScenarioVariable local;
    ASSERT_EQ(local.Create(10, &localNames), S_OK);
    g_ScenarioVariables = &local;
    // "shared" is in both stores, at local index 4 and global index 1, and the local cell wins.
    // "onlyGlobal" falls through to the global store, and a name in neither yields the caller's
    // default.
    EXPECT_EQ(GetScenarioVariablePtr(u"shared"), &local.GetValues()[4]);
    EXPECT_EQ(GetScenarioVariablePtr(u"onlyGlobal"), &g_GlobalVariables.GetValues()[2]);
    EXPECT_EQ(GetScenarioVariableValue(u"missing", -1), -1);
    // The pointer refers to a variable of this test, so it is cleared before that variable goes
    // away.
    g_ScenarioVariables = nullptr;
    ReleaseGlobalScenarioVariables();
}

} // namespace
} // namespace vmtest
