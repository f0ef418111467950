/*
 * Tests how command parameters are decoded, read and saved. A test loads a small script as "p",
 * has ParamSetup turn the records at the code cursor into an array, and reads that through GetInt,
 * GetRef, GetParamString or GetParamBytes. Argument frames are pushed onto the stack by hand, and
 * the stack's saved form goes through a temporary file. A failed read leaves a pending fault,
 * which TakeScriptParamFault fetches, so a check of the returned value alone would not show it.
 */
#include "VmTestSupport.h"

#include <atomic>
#include <functional>
#include <optional>

#include "common/scenariocontrol/ScenarioFormat.h"
#include "platform/base/File.h"

// The sanitizers' allocation hooks (absent from a build without them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*malloc_hook)(const volatile void*, size_t),
    void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace vmtest {
namespace {

// The largest single allocation made while watching.
std::atomic<size_t> g_LargestAllocation{0};
// The hooks stay installed once set, so this flag limits the measurement to the one call under
// test.
std::atomic<bool> g_WatchAllocations{false};

// Runs inside the allocator and on whichever thread allocates. It therefore uses atomics only;
// allocating here would enter the hook again.
void OnAllocation(const volatile void*, size_t size) {
    if (!g_WatchAllocations.load(std::memory_order_relaxed)) {
        return;
    }
    size_t largest = g_LargestAllocation.load(std::memory_order_relaxed);
    // A failed exchange reloads largest with the value now stored, so the loop ends as soon as
    // another thread has recorded a bigger one.
    while (size > largest && !g_LargestAllocation.compare_exchange_weak(largest, size)) {
    }
}

// The hooks are installed as a pair. Releases do not affect the largest single allocation, so
// there is nothing to do.
void OnRelease(const volatile void*) {}

bool WatchAllocations() {
    // The static runs the installation once per process. The weak symbol is null in a build
    // without sanitizers and must be tested before the call.
    static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                  __sanitizer_install_malloc_and_free_hooks(&OnAllocation,
                                                                            &OnRelease) != 0;
    return installed;
}

class ParamTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        TakeScriptParamFault();
        // The reader works directly on the two stores, not on copies, so values a test sets later
        // are seen and GetRef can return addresses inside them. The stores must not be created
        // anew after this.
        m_Access.Init(m_Global.GetValues(), m_Global.GetCount(), ScriptVariableLocalBase,
                      m_Local.GetValues(), m_Local.GetCount());
    }
    void TearDown() override {
        TakeScriptParamFault();
        VmTest::TearDown();
    }

    // Loads the script; the code cursor on its first command.
    void Load(const std::string& source) {
        WriteScript("p", source);
        ASSERT_EQ(LoadScenarioFile(u"p", &m_Entry), S_OK);
        m_Access.Attach(&m_Entry.reader, nullptr);
    }

    // Takes the parameter count from the command record under the cursor, so the cursor must stand
    // on a command. Afterwards it stands on the command's last parameter.
    std::unique_ptr<SParamStackFactor> Decode() {
        std::unique_ptr<SParamStackFactor> array;
        EXPECT_EQ(m_Access.ParamSetup(&array, m_Access.GetCode().GetAux()), S_OK);
        return array;
    }

    static SParamRecord Rec(DWORD type, INT32 value, std::string text = {}) {
        SParamRecord r;
        r.type = type;
        r.value = value;
        r.text = std::move(text);
        return r;
    }
    void PushFrame(std::vector<SParamRecord> records) {
        auto frame = std::make_unique<SParamStackFactor>();
        frame->records = std::move(records);
        // The newest call's frame is at the front, and that is the one %n refers to. Frames must
        // be pushed from the outermost caller inwards.
        m_Access.GetStack()->push_front(std::move(frame));
    }

    HANDLE OpenTemp(bool write) {
        const std::u16string path = mirabu::Utf8ToUtf16((m_Root / "stack.bin").string());
        return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           write ? 0 : FILE_SHARE_READ, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::string TempBytes() {
        std::string bytes;
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16((m_Root / "stack.bin").string()), &bytes);
        return bytes;
    }
    void SetTempBytes(const std::string& bytes) {
        mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((m_Root / "stack.bin").string()), bytes);
    }

    // Declared before m_Access, which is attached to its reader, and so destroyed after it.
    ScenarioFileEntry m_Entry;
    CParamAccess3 m_Access;
};

TEST_F(ParamTest, DecodesEveryKindInPlace) {
    Load(R"(
    #600 inline(0x0201, 0x06050403), -5, "first"@next, "second"@next, data(41 42), $3, $0x8002, cell(9)
    #600
)");
    m_Global.GetValues()[3] = 30;
    m_Local.GetValues()[2] = 40;
    const auto array = Decode();
    ASSERT_EQ(array->GetCount(), 8u);
    const BYTE* inlineBytes = GetParamBytes(0, array.get());
    ASSERT_NE(inlineBytes, nullptr);
    // The inline value holds 2 bytes of 0x0201 and 4 of 0x06050403, stored low byte first.
    EXPECT_EQ(std::vector<BYTE>(inlineBytes, inlineBytes + 6),
              (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(m_Access.GetInt(1, array.get()), -5);
    EXPECT_STREQ(GetParamString(2, array.get()), "first");
    EXPECT_STREQ(GetParamString(3, array.get()), "second"); // right after the first
    EXPECT_EQ(GetParamBytes(4, array.get())[1], 'B');
    EXPECT_EQ(m_Access.GetInt(5, array.get()), 30);
    EXPECT_EQ(m_Access.GetInt(6, array.get()), 40);
    EXPECT_EQ(m_Access.GetInt(7, array.get()), 9);
    EXPECT_TRUE(SUCCEEDED(TakeScriptParamFault()));
    // The cursor stands on the last parameter: one step reaches the next command.
    m_Access.Next();
    EXPECT_EQ(m_Access.GetCode().GetKind(), kCmdRecord);
    EXPECT_EQ(m_Access.GetCode().GetAux(), 0);
}

TEST_F(ParamTest, ArgumentReferencesResolveThroughTheCallersFrames) {
    Load("    #600 %0, %1, 5, cell(6)\n");
    // Outer caller: variable 3; inner caller passes its argument 1 on; the front frame holds
    // a reference to that.
    PushFrame({Rec(ParamTypeCell, 1), Rec(ParamTypeVariable, 3)});
    PushFrame({Rec(ParamTypeArgument, 1), Rec(ParamTypeCell, 2)});
    m_Global.GetValues()[3] = 11;
    auto array = Decode();
    // %0 is record 0 of the front frame, which is itself a reference to argument 1. That one is
    // looked up in the next frame out, where it is variable 3, so the result is 11. Looked up in
    // the same frame it would find the cell holding 2.
    INT32* cell = m_Access.GetRef(0, array.get());
    EXPECT_EQ(cell, &m_Global.GetValues()[3]);
    EXPECT_EQ(m_Access.GetInt(0, array.get()), 11);
    // A cell argument is the frame's own value.
    EXPECT_EQ(m_Access.GetRef(1, array.get()), &(*m_Access.GetStack())[0]->records[1].value);
    EXPECT_EQ(m_Access.GetRef(2, array.get()), nullptr); // an integer has no cell
    // A cell given in the command itself lives in the decoded array, so the reference is good only
    // as long as the array.
    EXPECT_EQ(m_Access.GetRef(3, array.get()), &array->records[3].value);
    EXPECT_TRUE(SUCCEEDED(TakeScriptParamFault()));
}

TEST_F(ParamTest, UnreadableParametersAreRaisedAsFaults) {
    struct SCase {
        const char* name;
        std::function<void(CParamAccess3*, SParamStackFactor*)> read;
    };
    // With 50 globals, $49 is the last valid one and serves as the control case. $0x81F4 is 0x8000
    // + 500, one past the 500 locals.
    Load("    #600 $49, $50, $0x81F4, %0, %3, \"text\", 1, data(01)\n");
    // Decoding comes before the frame is pushed and still succeeds: %0 and %3 are resolved when
    // they are read, not when they are decoded.
    auto array = Decode();
    PushFrame({Rec(ParamTypeString, 0, "s")});
    const SCase cases[] = {
        {"last global", [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(0, a); }},
        {"global past the store", [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(1, a); }},
        {"local past the store", [](CParamAccess3* t, SParamStackFactor* a) { t->GetRef(2, a); }},
        {"argument naming a string",
         [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(3, a); }},
        {"argument past the frame",
         [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(4, a); }},
        {"string read as a number",
         [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(5, a); }},
        {"number read as a string",
         [](CParamAccess3*, SParamStackFactor* a) { GetParamString(6, a); }},
        {"parameter past the count",
         [](CParamAccess3* t, SParamStackFactor* a) { t->GetInt(8, a); }},
        {"restored data record",
         [](CParamAccess3*, SParamStackFactor* a) {
             // Puts the record in the state a load from a save leaves it in. It alters the shared
             // array, which is why the case comes last.
             a->records[7].bytes = nullptr;
             GetParamBytes(7, a);
         }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool expectFault = std::string(c.name) != "last global";
        std::optional<testsupport::CExpectedErrors> refused;
        if (expectFault) {
            refused.emplace();
        }
        c.read(&m_Access, array.get());
        // Taking the fault in each round keeps it from being counted for the next case.
        EXPECT_EQ(FAILED(TakeScriptParamFault()), expectFault);
    }
    // Without any frame an argument reference has nothing to name.
    testsupport::CExpectedErrors refused;
    m_Access.GetStack()->clear();
    EXPECT_EQ(m_Access.GetRef(3, array.get()), nullptr);
    EXPECT_TRUE(FAILED(TakeScriptParamFault()));
}

// At 8 bytes a record, the first command with two parameters ends at 24 and the second with one at
// 40, which gives the two Seek positions. In the first command the 7 is readable and only the
// second record is not; the array must still stay null instead of holding half the parameters.
TEST_F(ParamTest, RecordsOfUnknownKindFailTheDecoding) {
    Load("    #600 7, raw(1, 0, 0)\n    #600 raw(5, 1, 100)\n    #600 argcopy(0)\n");
    testsupport::CExpectedErrors refused; // every decoding here fails
    std::unique_ptr<SParamStackFactor> array;
    EXPECT_EQ(m_Access.ParamSetup(&array, 2), HR_RECORD_CHECK);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(TakeScriptParamFault(), HR_RECORD_CHECK);
    m_Access.Seek(24); // a string placed past the data block's end
    EXPECT_TRUE(FAILED(m_Access.ParamSetup(&array, 1)));
    TakeScriptParamFault();
    m_Access.Seek(40); // a copy of an argument without a frame
    EXPECT_EQ(m_Access.ParamSetup(&array, 1), E_INVALIDARG);
    TakeScriptParamFault();
}

// A command claims its parameter count in its own record (up to 65535); room is made only for
// the records the code holds after it, and a claim past them fails at the first missing one.
TEST_F(ParamTest, ClaimsPastTheCodeFailWithoutRoomForThem) {
    if (!WatchAllocations()) {
        GTEST_SKIP() << "needs the sanitizers' allocation hooks";
    }
    Load("    #600 7, 8, 9\n");
    const struct {
        DWORD claimed;
        HRESULT expected;
    } kCases[] = {{3, S_OK}, {4, HR_RECORD_CHECK}, {4000, HR_RECORD_CHECK},
                  {65535, HR_RECORD_CHECK}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.claimed);
        // The decoding in the round before has moved the cursor off the command.
        m_Access.Seek(0);
        std::unique_ptr<SParamStackFactor> array;
        std::optional<testsupport::CExpectedErrors> refused;
        if (c.expected != S_OK) {
            refused.emplace();
        }
        g_LargestAllocation = 0;
        g_WatchAllocations = true;
        const HRESULT hr = m_Access.ParamSetup(&array, c.claimed);
        // Switched off before the checks, whose messages may allocate memory themselves.
        g_WatchAllocations = false;
        EXPECT_EQ(hr, c.expected);
        EXPECT_EQ(TakeScriptParamFault(), c.expected);
        // Three records' worth and the refusal's log line (up to 32 KB), never the claim's:
        // 4000 records are some 300 KB, 65535 some 5 MB.
        EXPECT_LT(g_LargestAllocation.load(), size_t(64 * 1024));
        if (c.expected == S_OK) {
            ASSERT_NE(array, nullptr);
            ASSERT_EQ(array->GetCount(), 3u);
            EXPECT_EQ(array->records[2].value, 9);
        } else {
            EXPECT_EQ(array, nullptr);
        }
    }
}

TEST_F(ParamTest, SavedStackRoundTripsAndRefusesDamage) {
    ParamStack stack;
    auto front = std::make_unique<SParamStackFactor>();
    front->records = {Rec(ParamTypeString, 0, "ab\x82\xa0"),
                      Rec(ParamTypeCell, -3),
                      Rec(ParamTypeVariable, 0x8001),
                      Rec(ParamTypeArgument, 2),
                      Rec(ParamTypeInteger, 99),
                      Rec(ParamTypeData, 0),
                      Rec(ParamTypeInline, 0)};
    // Points at a literal that stays valid for the whole run, so the writer can be shown a record
    // with bytes while the reader must return one without.
    front->records[5].bytes = reinterpret_cast<const BYTE*>("z");
    stack.push_back(std::move(front));
    stack.push_back(std::make_unique<SParamStackFactor>()); // an empty frame
    HANDLE file = OpenTemp(true);
    ASSERT_EQ(CParamAccess3::Write(file, &stack), S_OK);
    CloseHandle(file);

    ParamStack back;
    file = OpenTemp(false);
    ASSERT_EQ(CParamAccess3::Read(file, &back), S_OK);
    CloseHandle(file);
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[0]->GetCount(), 7u);
    EXPECT_EQ(back[1]->GetCount(), 0u);
    for (DWORD i = 0; i < 7; ++i) {
        // The values are compared with the written stack record by record, including the text
        // whose bytes are not ASCII.
        const SParamRecord& a = stack[0]->records[i];
        const SParamRecord& b = back[0]->records[i];
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.value, a.value);
        EXPECT_EQ(b.text, a.text);
    }
    // The saved form holds no bytes of the script.
    EXPECT_EQ(back[0]->records[5].bytes, nullptr);

    // Each damaged byte, and a cut file, are refused and leave the stack as it was.
    const std::string good = TempBytes();
    testsupport::CExpectedErrors refused;
    for (size_t at : {size_t(0), size_t(9), good.size() - 1}) {
        std::string bad = good;
        // The XOR flips one bit, so the byte is certain to differ from the good one.
        bad[at] ^= 0x10;
        SetTempBytes(bad);
        file = OpenTemp(false);
        EXPECT_TRUE(FAILED(CParamAccess3::Read(file, &back))) << at;
        CloseHandle(file);
    }
    SetTempBytes(good.substr(0, good.size() - 3));
    file = OpenTemp(false);
    // The target still holds the two frames read earlier. A failed read must leave them there and
    // not a partly filled stack.
    EXPECT_TRUE(FAILED(CParamAccess3::Read(file, &back)));
    CloseHandle(file);
    EXPECT_EQ(back.size(), 2u);
}

TEST_F(ParamTest, EmptyStackIsAScrambledZeroCountAndItsCrc) {
    ParamStack empty;
    HANDLE file = OpenTemp(true);
    ASSERT_EQ(CParamAccess3::Write(file, &empty), S_OK);
    CloseHandle(file);
    const std::string bytes = TempBytes();
    // Four bytes of frame count and two of checksum.
    ASSERT_EQ(bytes.size(), 6u);
    for (int i = 0; i < 4; ++i) {
        // Scrambling turns a zero byte into the key itself, so a count of zero shows as the key
        // four times.
        EXPECT_EQ(static_cast<BYTE>(bytes[i]), scenario::kScrambleKey);
    }
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(CParamAccess3::Write(file, nullptr), E_INVALIDARG);
}

} // namespace
} // namespace vmtest
