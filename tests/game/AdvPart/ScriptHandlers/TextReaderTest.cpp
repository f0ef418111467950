#include "game/AdvPart/ScriptHandlers/APS_Text.h"

#include <gtest/gtest.h>

#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioFile.h"
#include "lib/app/ByteOrder.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/tavoasm/TavoAssembler.h"

namespace {

// One assembled script, loaded as the game loads it, read command by command.
class TextReaderTest : public ::testing::Test {
protected:
    void Load(const std::string& source) {
        std::string binary;
        std::string errors;
        ASSERT_TRUE(tavoasm::Assemble(source, "t", &binary, &errors)) << errors;
        const std::filesystem::path path = m_Dir.Path() / "t.bin";
        std::ofstream(path, std::ios::binary) << binary;
        const std::u16string wide = mirabu::Utf8ToUtf16(path.string());
        HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_EQ(m_File.Load(file, static_cast<DWORD>(binary.size())), S_OK);
        m_Access.Init(m_Cells, 2, 1, m_Cells + 1, 1);
        m_Access.Attach(&m_File, nullptr);
    }
    // The command at the record index.
    HRESULT Read(DWORD record) {
        m_Access.Seek(record * 8);
        const HRESULT hr = ReadTextCommand(&m_Access, &m_Work);
        (void)TakeScriptParamFault();
        return hr;
    }
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (DWORD i = 0; i < m_Work.text.GetRecordCount(); ++i) {
            const BYTE* r = m_Work.text.GetRecord(i);
            lines.emplace_back(reinterpret_cast<const char*>(r + 4), le::Load32(r));
        }
        return lines;
    }

    testsupport::CTempFolder m_Dir;
    CCdReader3Factor m_File;
    INT32 m_Cells[2] = {};
    CParamAccess3 m_Access;
    CZuiWork_Text m_Work;
};

TEST_F(TextReaderTest, ReadsNameLinesNumbersAndRuby) {
    Load(R"(
    text 41, 200017, name("Aki"), "first", "second", ruby(1, 3, 2, 1, "ab"), ruby(2, 1, 4, 9, "c")
    text_b 42, 0, "plain"
)");
    ASSERT_EQ(Read(0), S_OK);
    EXPECT_EQ(m_Work.textNumber, 41u);
    EXPECT_EQ(m_Work.voiceId, 200017u);
    EXPECT_EQ(m_Work.flags, kTextFlagHasName | kTextFlagsReadComplete);
    EXPECT_EQ(m_Work.paramCount, 6u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"Aki", "first", "second"}));
    ASSERT_EQ(m_Work.ruby.GetCount(), 2u);
    // 0-based positions; kinds past 2 share the last style.
    const STextRubyInfo& a = m_Work.ruby.GetItem(0).entry;
    EXPECT_EQ(std::make_tuple(a.groupId, a.line, a.column, a.count, a.flags),
              std::make_tuple(0u, WORD(0), WORD(2), WORD(2), WORD(1)));
    EXPECT_EQ(m_Work.ruby.GetItem(0).data, "ab");
    const STextRubyInfo& b = m_Work.ruby.GetItem(1).entry;
    EXPECT_EQ(std::make_tuple(b.line, b.column, b.count, b.flags),
              std::make_tuple(WORD(1), WORD(0), WORD(4), WORD(3)));

    // A second read starts from a clear work.
    ASSERT_EQ(Read(7), S_OK);
    EXPECT_EQ(m_Work.flags, kTextFlagsReadComplete);
    EXPECT_EQ(m_Work.voiceId, 0u);
    EXPECT_EQ(Lines(), std::vector<std::string>{"plain"});
    EXPECT_EQ(m_Work.ruby.GetCount(), 0u);
}

TEST_F(TextReaderTest, BrokenRecordsFail) {
    // Ruby heads: line, column, count, kind, then the text length scrambled with 0xA7A7A7A7.
    Load(R"(
    #1[value=0x10000] data(01 00 00 00 00 00 00 00), data(00 00 01 00 01 00 00 00 A6 A7 A7 A7 78)
    #1[value=0x10000] data(01 00 00 00 00 00 00 00), data(01 00 01 00 01 00 00 00 A7 A3 A7 A7 78)
    #1[value=0x10000] data(01 00 00 00 00 00 00 00), 5
    #1[value=2] data(01 00 00 00 00 00 00 00), "a"
    #1[value=1] data(01 00 00), "a"
)");
    struct Case {
        DWORD record;
        HRESULT result;
    };
    const Case cases[] = {
        {0, HR_RECORD_CHECK},  // line 0
        {3, HR_RECORD_CHECK},  // the length runs past the data
        {6, E_FAIL},           // a ruby that is not data
        {9, HR_RECORD_CHECK},  // fewer parameters than strings
        {12, HR_RECORD_CHECK}, // a data record too short for the numbers
    };
    testsupport::CExpectedErrors broken; // every record of the table is refused
    for (const Case& c : cases) {
        EXPECT_EQ(Read(c.record), c.result) << c.record;
    }
}

} // namespace
