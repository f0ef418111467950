// The text history: how texts become lines, what a save writes of it and how a damaged chunk
// leaves the live history alone.
#include "common/backlogcontrol/TextHistory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/backlogcontrol/BackLog.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "tests/common/backlogcontrol/HistoryTestSupport.h"
#include "tests/lib/app/LogTestSupport.h"

using testsupport::CTempFolder;

namespace {

using backlogtest::Records;

// Passes the number of records, not the byte count; AddText walks the bytes by their length
// prefixes. The buffer lives just for the call.
HRESULT Add(CTextRecord* record, const std::vector<std::string>& texts, DWORD voiceCount = 0,
            const DWORD* voices = nullptr, const CTextRubyInfoBuffer* ruby = nullptr,
            DWORD firstLine = 0, DWORD firstColumn = 0) {
    const std::string bytes = Records(texts);
    return record->AddText(reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(texts.size()), voiceCount, voices, 0, 0, false, ruby,
                           firstLine, firstColumn);
}

std::vector<std::string> Texts(const CTextRecord& record) {
    std::vector<std::string> out;
    for (DWORD i = 0; i < record.GetLineCount(); ++i) {
        // Built from pointer and length, so a separator or an empty line yields an empty string
        // and keeps its place in the list.
        out.emplace_back(record.GetLine(i)->GetText(), record.GetLine(i)->GetTextLength());
    }
    return out;
}

std::vector<size_t> Lengths(const CTextRecord& record) {
    std::vector<size_t> out;
    for (const std::string& t : Texts(record)) {
        out.push_back(t.size());
    }
    return out;
}

void AddRuby(CTextRubyInfoBuffer* ruby, WORD line, WORD column, const char* text) {
    // A failed ASSERT returns from this helper alone. The calling test goes on and shows the
    // missing ruby through its own counts.
    STextRubyInfo info{7, line, column, 2, 0, static_cast<DWORD>(std::strlen(text)), text};
    ASSERT_EQ(ruby->Add(&info), S_OK);
    ASSERT_EQ(ruby->CloseAll(), S_OK);
}

class TextHistoryFile : public ::testing::Test {
protected:
    std::string WriteOut(const CTextRecord& record) {
        // The file is opened without sharing, so the handle has to be closed before ReadWholeFile
        // can open the same path.
        const std::u16string path = m_Folder.Wide("out.bin");
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        EXPECT_EQ(record.Write(file), S_OK);
        CloseHandle(file);
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        return bytes;
    }
    // Hands back the result of Read instead of checking it, so the same helper serves good files
    // and damaged ones. The handle is closed before returning because the next call replaces
    // in.bin.
    HRESULT ReadIn(CTextRecord* record, const std::string& bytes) {
        const std::u16string path = m_Folder.Wide("in.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        const HRESULT hr = record->Read(file);
        CloseHandle(file);
        return hr;
    }

    CTempFolder m_Folder;
};

class RegisteredHistory : public TextHistoryFile {
protected:
    backlogtest::CStandInRegistration m_Registration;
    // Declared after m_Registration, since it refers to a member of it.
    CTextRecord& m_History = m_Registration.history;
};

} // namespace

TEST(TextHistory, PiecesEndOnCharacterBoundaries) {
    // 150 bytes at a limit of 72 split into 72, 72 and 6.
    const std::string plain(150, 'a');
    std::string lead(150, 'a');
    // Bytes 71 and 72 form one character. The first piece stops at 71 bytes, the second takes the
    // next 72 (71 to 142), and 7 are left.
    lead[71] = '\x82'; // a real lead byte: its character would cross the limit
    lead[72] = '\xA0';
    // Two-byte characters whose trail bytes have lead-byte values.
    std::string pairs;
    // Looking at one byte cannot tell lead from trail here; the splitter has to step through
    // characters from the start. 36 pairs fill 72 bytes exactly, so the pieces are 72, 72 and 6
    // again.
    for (int i = 0; i < 75; ++i) {
        pairs += "\x82\x82";
    }
    struct SCase {
        const char* name;
        std::string text;
        std::vector<size_t> lengths;
    } cases[] = {
        {"single bytes", plain, {72, 72, 6}},
        {"lead byte at 71", lead, {71, 72, 7}},
        {"trail bytes in the lead range", pairs, {72, 72, 6}},
        {"empty record", "", {0}},
    };
    for (const SCase& c : cases) {
        // A fresh record for each case, so the text number and the line indices start over.
        CTextRecord record;
        record.SetCapacity(kTextHistoryCapacity);
        record.SetLimit(72);
        const DWORD voices[2] = {100001, 200002};
        ASSERT_EQ(Add(&record, {c.text}, 2, voices), S_OK) << c.name;
        EXPECT_EQ(Lengths(record), c.lengths) << c.name;
        for (DWORD i = 0; i < record.GetLineCount(); ++i) {
            const CTextLine* line = record.GetLine(i);
            EXPECT_EQ(line->m_Kind, i == 0 ? TEXTLINE_KIND_FIRST : TEXTLINE_KIND_NEXT) << c.name;
            // The counter of a fresh record stands at 1 and goes up with a text, so the first text
            // is number 2. The pieces of one text share that number and carry the full voice list,
            // so any of them can replay it.
            EXPECT_EQ(line->m_TextNumber, 2) << c.name;
            EXPECT_EQ(line->m_VoiceCount, 2u) << c.name;
            EXPECT_EQ(line->m_VoiceIds[1], 200002u) << c.name;
            // No piece ends inside a character.
            const std::string_view t(line->GetText(), line->GetTextLength());
            // Fitting a piece into its own size returns that size when the last character is
            // whole. A trailing lead byte would make the result shorter.
            EXPECT_EQ(mirabu::Cp932FitLength(t, t.size()), t.size()) << c.name;
        }
    }
}

TEST(TextHistory, CapacityLimitsAndSeparators) {
    CTextRecord record;
    // A separator on an empty history is dropped at once.
    ASSERT_EQ(record.AddSeparator(0), S_OK);
    EXPECT_EQ(record.GetLineCount(), 0u);
    EXPECT_EQ(record.GetPendingCount(), 0u);

    // At most capacity - 1 lines.
    record.SetCapacity(kTextHistoryCapacity);
    // One line per text, so 600 adds overflow the capacity of 500. The newest 499 stay, which
    // makes 600 - 499 = 101 the oldest text left.
    for (int i = 0; i < 600; ++i) {
        ASSERT_EQ(Add(&record, {std::to_string(i)}), S_OK);
    }
    EXPECT_EQ(record.GetLineCount(), 499u);
    EXPECT_EQ(Texts(record).back(), "599");
    EXPECT_EQ(Texts(record).front(), "101");

    // SetCapacity below 4 sets 4 and keeps the newest lines.
    ASSERT_EQ(record.SetCapacity(2), S_OK);
    EXPECT_EQ(record.GetCapacity(), 4u);
    EXPECT_EQ(Texts(record), (std::vector<std::string>{"596", "597", "598", "599"}));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(record.SetLimit(0), E_INVALIDARG);
    }

    // A text longer than capacity - 1 lines leaves nothing, since its first line went.
    record.Clear();
    // The capacity is still 4, so three lines fit. Adding "d" pushes out "a", and a text without
    // its first line is removed whole. AddText still reports S_OK, so success does not mean that
    // lines remain.
    ASSERT_EQ(Add(&record, {"a", "b", "c", "d"}), S_OK);
    EXPECT_EQ(record.GetLineCount(), 0u);
    EXPECT_EQ(record.GetPendingCount(), 0u);
}

TEST(TextHistory, RubyIsStoredOnTheLineItself) {
    CTextRecord record;
    record.SetCapacity(kTextHistoryCapacity);
    CTextRubyInfoBuffer ruby;
    AddRuby(&ruby, 4, 5, "\x82\xA0"); // the text's first line, column 5
    // Later lines start at column 0, so column 1 stays 1. The line number becomes 0 because each
    // history line holds its own ruby.
    AddRuby(&ruby, 5, 1, "\x82\xA2"); // its second line
    AddRuby(&ruby, 3, 9, "x");        // before the text: dropped
    ASSERT_EQ(Add(&record, {"first", "second"}, 0, nullptr, &ruby, 4, 3), S_OK);
    ASSERT_EQ(record.GetLineCount(), 2u);
    const CTextRubyInfoBuffer& first = record.GetLine(0)->m_Ruby;
    ASSERT_EQ(first.GetCount(), 1u);
    EXPECT_EQ(first.GetItem(0).entry.line, 0);
    EXPECT_EQ(first.GetItem(0).entry.column, 2);
    const CTextRubyInfoBuffer& second = record.GetLine(1)->m_Ruby;
    ASSERT_EQ(second.GetCount(), 1u);
    EXPECT_EQ(second.GetItem(0).entry.line, 0);
    EXPECT_EQ(second.GetItem(0).entry.column, 1);
    EXPECT_EQ(second.GetItem(0).data, "\x82\xA2");
}

TEST(TextHistory, MakeRecord) {
    // Filled with a pattern so that a length or text byte which was not written shows up in the
    // checks.
    BYTE out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    // A length of -1 makes the function measure the text itself, giving 3 here.
    ZbtsMakeRecord(out, sizeof(out), "abc", -1);
    EXPECT_EQ(le::Load32(out), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out + 4), 3), "abc");
    testsupport::CExpectedErrors refused;
    // Too large for the destination, or no destination: nothing written.
    BYTE small[6] = {};
    ZbtsMakeRecord(small, sizeof(small), "abc", 3);
    EXPECT_EQ(le::Load32(small), 0u);
    // There is no output to inspect for null arguments; these calls just have to return.
    ZbtsMakeRecord(nullptr, 16, "abc", 3);
    ZbtsMakeRecord(out, sizeof(out), nullptr, 3);
}

TEST_F(TextHistoryFile, RoundTripWithVoicesAndRuby) {
    CTextRecord record;
    record.SetCapacity(kTextHistoryCapacity);
    const DWORD voices[3] = {300010, 300011, 500000};
    CTextRubyInfoBuffer ruby;
    AddRuby(&ruby, 0, 2, "\x82\xD0\x82\xE7");
    // Dropped, as the history is empty. The second separator stays, so the record has four lines:
    // two of the first text, the separator and "next".
    ASSERT_EQ(record.AddSeparator(0), S_OK);
    ASSERT_EQ(Add(&record, {"\x8A\xBF\x8E\x9A", "two"}, 3, voices, &ruby), S_OK);
    ASSERT_EQ(record.AddSeparator(0), S_OK);
    ASSERT_EQ(Add(&record, {"next"}), S_OK);
    // A save writes committed lines, so without this call there would be nothing to read back.
    record.CommitPosition();

    CTextRecord back;
    back.SetCapacity(kTextHistoryCapacity);
    ASSERT_EQ(ReadIn(&back, WriteOut(record)), S_OK);
    ASSERT_EQ(Texts(back), Texts(record));
    for (DWORD i = 0; i < back.GetLineCount(); ++i) {
        const CTextLine* a = record.GetLine(i);
        const CTextLine* b = back.GetLine(i);
        EXPECT_EQ(b->m_Kind, a->m_Kind);
        EXPECT_EQ(b->m_TextNumber, a->m_TextNumber);
        EXPECT_EQ(b->m_FontFace, a->m_FontFace);
        EXPECT_EQ(b->m_VoiceCount, a->m_VoiceCount);
        // Compares the full twelve slots, not just the three in use, so the unused ones must
        // survive the file as well.
        EXPECT_EQ(std::vector<DWORD>(b->m_VoiceIds, b->m_VoiceIds + 12),
                  std::vector<DWORD>(a->m_VoiceIds, a->m_VoiceIds + 12));
        EXPECT_EQ(b->m_Ruby.GetCount(), a->m_Ruby.GetCount());
    }
    EXPECT_EQ(back.GetLine(0)->m_Ruby.GetItem(0).data, "\x82\xD0\x82\xE7");
    // The writer's text number arrives in the saved counter of the reader.
    EXPECT_EQ(back.GetSavedTextNumber(), record.GetTextNumber());
    EXPECT_EQ(back.GetSavedRecordCount(), 1u);
    // Lines that came from a file count as committed, so a following save includes them.
    EXPECT_EQ(back.GetPendingCount(), 0u);

    // The copy takes the lines, not the counters.
    CTextRecord copy;
    copy.SetCapacity(kTextHistoryCapacity);
    ASSERT_EQ(copy.CopyFrom(&record), S_OK);
    EXPECT_EQ(Texts(copy), Texts(record));
    // Still the starting value of a fresh record, though lines numbered 2 and above were copied
    // in.
    EXPECT_EQ(copy.GetTextNumber(), 1);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(copy.CopyFrom(nullptr), E_INVALIDARG);
    }
}

TEST_F(TextHistoryFile, DamagedLinesLeaveTheLiveHistory) {
    CTextRecord source;
    source.SetCapacity(kTextHistoryCapacity);
    // Two lines, so that damage to the second is met after the first has been read. A reader that
    // filled the live history as it went would leave "kept" behind.
    ASSERT_EQ(Add(&source, {"kept"}), S_OK);
    ASSERT_EQ(Add(&source, {"x"}), S_OK);
    source.CommitPosition();
    const std::string good = WriteOut(source);
    // TREC header (16), then the first line chunk's header (8) and its data.
    constexpr size_t kLine = 16 + 8;
    struct SCase {
        const char* name;
        void (*damage)(std::string*);
    } cases[] = {
        {"voice count 13",
         [](std::string* b) { le::Store32(reinterpret_cast<BYTE*>(b->data()) + kLine + 4, 13); }},
        {"text of 1024 bytes",
         [](std::string* b) {
             auto* data = reinterpret_cast<BYTE*>(b->data()) + kLine;
             le::Store32(data + 20, 1024);
             // The checksum covers the first 24 data bytes, including the changed length, and is
             // stored high byte first. Renewing it makes the length itself the reason for the
             // refusal.
             const WORD crc = crc16::Update(0, data, 24);
             data[24] = crc16::StoredHigh(crc);
             data[25] = crc16::StoredLow(crc);
         }},
        {"second line's tag", [](std::string* b) { (*b)[b->rfind("TLIN")] = 'X'; }},
        {"record tag", [](std::string* b) { (*b)[0] = 'X'; }},
    };
    for (const SCase& c : cases) {
        std::string bytes = good;
        c.damage(&bytes);
        CTextRecord live;
        live.SetCapacity(kTextHistoryCapacity);
        // Left uncommitted on purpose: a failed read has to preserve the pending count of 1 as
        // well as the text.
        ASSERT_EQ(Add(&live, {"live"}), S_OK);
        {
            testsupport::CExpectedErrors damaged;
            // Each kind of damage ends in the same result code, so a caller need not tell them
            // apart.
            EXPECT_EQ(ReadIn(&live, bytes), HR_RECORD_CHECK) << c.name;
        }
        EXPECT_EQ(Texts(live), std::vector<std::string>{"live"}) << c.name;
        EXPECT_EQ(live.GetPendingCount(), 1u) << c.name;
    }
}

TEST_F(TextHistoryFile, ReadingMoreThanTheCapacityKeepsTheNewestTexts) {
    CTextRecord source;
    source.SetCapacity(kTextHistoryCapacity);
    // The separator before A is dropped, so the source holds five lines: A1, A2, separator, B1,
    // B2.
    for (const char* t : {"A", "B"}) {
        ASSERT_EQ(source.AddSeparator(0), S_OK);
        ASSERT_EQ(Add(&source, {std::string(t) + "1", std::string(t) + "2"}), S_OK);
    }
    source.CommitPosition();
    CTextRecord small; // capacity 4: three lines at most
    ASSERT_EQ(ReadIn(&small, WriteOut(source)), S_OK);
    // Three lines would fit, but the third newest is the separator. A history does not begin with
    // one, so it goes too and the first line opens text B.
    EXPECT_EQ(Texts(small), (std::vector<std::string>{"B1", "B2"}));
    EXPECT_EQ(small.GetLine(0)->m_Kind, TEXTLINE_KIND_FIRST);
}

TEST_F(RegisteredHistory, AddTextHistoryAndPendingLines) {
    const std::string bytes = Records({"one", "two"});
    // Captures by reference, so the same bytes serve for the calls below, including the one made
    // with no save data registered.
    auto add = [&] {
        return AddTextHistory(reinterpret_cast<const BYTE*>(bytes.data()), 2, 0, nullptr,
                              0xFFFFFFFF, 0, false, nullptr, 0, 0);
    };
    ASSERT_EQ(add(), S_OK); // the separator is dropped: nothing before it
    // Marks the first two lines as committed. The separator and two lines of the next add come
    // after this position.
    m_History.CommitPosition();
    ASSERT_EQ(add(), S_OK);
    ASSERT_EQ(GetTextHistory(), &m_History);
    EXPECT_EQ(Texts(m_History), (std::vector<std::string>{"one", "two", "", "one", "two"}));
    EXPECT_EQ(m_History.GetLine(1)->m_FontFace, 2u); // -1 becomes 2
    EXPECT_EQ(m_History.GetLine(2)->m_Kind, TEXTLINE_KIND_SEPARATOR);

    // The pending separator and two lines stay out of a save until committed.
    CTextRecord back;
    back.SetCapacity(kTextHistoryCapacity);
    ASSERT_EQ(ReadIn(&back, WriteOut(m_History)), S_OK);
    EXPECT_EQ(Texts(back), (std::vector<std::string>{"one", "two"}));
    m_History.CommitPosition();
    // Reads into the same record as before. Five lines, not 2 + 5 = 7, show that a successful read
    // replaces the contents instead of appending.
    ASSERT_EQ(ReadIn(&back, WriteOut(m_History)), S_OK);
    EXPECT_EQ(back.GetLineCount(), 5u);

    ClearTextHistory();
    EXPECT_EQ(m_History.GetLineCount(), 0u);
    // Clearing removes lines and leaves the capacity, so the next text needs no new setup.
    EXPECT_EQ(m_History.GetCapacity(), kTextHistoryCapacity);

    // The registration in the fixture puts the earlier pointer back when it is destroyed, so the
    // test may leave the global null.
    g_pLocalSaveData = nullptr;
    EXPECT_EQ(GetTextHistory(), nullptr);
    {
        testsupport::CExpectedErrors noHistory;
        // Without a registered history the add fails with a result code of its own, before any
        // line is stored.
        EXPECT_EQ(add(), E_PENDING);
    }
    // With no history to clear, the call simply has to return.
    ClearTextHistory();
}
