/*
 * Checks the buffers that hold indents, fonts, default colours, hyperlinks and ruby as lists of
 * entries. An entry is added open and closed by CloseAll, and a buffer writes itself as a chunk:
 * eight bytes of mark and count with a CRC, then the records, each with its data and a CRC of its
 * own. The tests compare written bytes and sizes, damage chosen bytes and read them back, and
 * shift, remove and copy entries. The last test applies buffers to a text field from a given
 * position.
 */
#include "common/textcontrol/TextInfoBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/app/CRC.h"
#include "platform/base/File.h"
#include "tests/common/textcontrol/TextFieldTestSupport.h"
#include "tests/platform/base/TempFolder.h"

using gfxtest::LogLines;

namespace {

// The buffers read and write through a file handle, so the helpers go through files in a temporary
// folder.
class InfoBuffers : public ::testing::Test {
protected:
    // Writes with the buffer, reads back with another; the bytes written.
    template <class TBuffer>
    std::string RoundTrip(const TBuffer& source, TBuffer* target, HRESULT* readResult = nullptr) {
        const std::u16string path = m_folder.Path(u"chunk.bin");
        // The name is the same for each round trip. CREATE_ALWAYS empties the file, so a short
        // chunk does not keep the tail of a longer one before it.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        EXPECT_EQ(source.Write(file, &written), S_OK);
        // Writing leaves the file pointer behind the chunk; without going back, the read would
        // start at the end of the file.
        SetFilePointer(file, 0, nullptr, FILE_BEGIN);
        DWORD read = 0;
        const HRESULT hr = target->Read(file, &read);
        if (readResult != nullptr) {
            *readResult = hr;
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_EQ(read, written);
        }
        // The handle was opened without sharing, so it is closed before the file is opened again
        // by its path.
        CloseHandle(file);
        std::string bytes;
        mirabu::ReadWholeFile(path, &bytes);
        EXPECT_EQ(bytes.size(), written);
        return bytes;
    }
    // Reads a chunk of the given bytes.
    template <class TBuffer> HRESULT ReadBytes(TBuffer* target, const std::string& bytes) {
        // Returns the result unchecked, since callers expect failures. The null byte count shows
        // that Read can do without it.
        const std::u16string path = m_folder.Path(u"damaged.bin");
        mirabu::WriteWholeFileAtomic(path, bytes);
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const HRESULT hr = target->Read(file, nullptr);
        CloseHandle(file);
        return hr;
    }

    CTempFolder m_folder;
};

// The CRC starts from 0 and is stored high byte first, while the numbers in the records are stored
// low byte first.
std::string Crc(const std::string& bytes) {
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(bytes.data()), bytes.size());
    return {static_cast<char>(crc >> 8), static_cast<char>(crc & 0xFF)};
}

TEST_F(InfoBuffers, ChunksWriteClosedEntries) {
    CTextIndentInfoBuffer empty, back;
    // The length is given because the literal holds zero bytes; without it the string would end
    // after the mark.
    const std::string header("INDT\0\0\0\0", 8);
    EXPECT_EQ(RoundTrip(empty, &back), header + Crc(header));

    // All entries open: a count of 0.
    CTextIndentInfoBuffer indents;
    const STextIndentInfo indent{2, 1};
    ASSERT_EQ(indents.Add(&indent), S_OK);
    // The open entry is left out of both the count and the records, so the chunk is the bare
    // header: 8 bytes and a CRC of 2.
    EXPECT_EQ(RoundTrip(indents, &back).size(), 10u);
    EXPECT_EQ(back.GetCount(), 0u);
    ASSERT_EQ(indents.CloseAll(), S_OK);
    const std::string bytes = RoundTrip(indents, &back);
    // The words 2 and 1, low byte first. The record's CRC covers these four bytes and not the
    // header.
    const std::string record("\2\0\1\0", 4);
    const std::string one("INDT\1\0\0\0", 8);
    EXPECT_EQ(bytes, one + Crc(one) + record + Crc(record));
    ASSERT_EQ(back.GetCount(), 1u);
    EXPECT_TRUE(back.GetItem(0).closed);

    // The font buffer has no marks: every entry is written.
    CTextFontInfoBuffer fonts, fontsBack;
    const STextFontInfo font{kFontFaceUnchanged, 1, 2, 3, 5, 0x00FF00, kFontColorBase};
    ASSERT_EQ(fonts.Add(&font), S_OK);
    EXPECT_EQ(RoundTrip(fonts, &fontsBack).size(), 10u + 22u);
    ASSERT_EQ(fontsBack.GetCount(), 1u);
    EXPECT_EQ(fontsBack.GetItem(0).entry.colorCode, 0x00FF00u);
    EXPECT_EQ(fontsBack.GetItem(0).entry.sizeCode, 5u);

    CTextCharDefColorInfoBuffer colors, colorsBack;
    const STextCharDefColorInfo color{1, 4, 0x80000001};
    colors.Add(&color);
    colors.CloseAll();
    EXPECT_EQ(RoundTrip(colors, &colorsBack).size(), 10u + 10u);
    EXPECT_EQ(colorsBack.GetItem(0).entry.colorKey, 0x80000001u);

    CTextHyperlinkInfoBuffer links, linksBack;
    const BYTE data[3] = {7, 8, 9};
    const STextHyperlinkInfo link{1, 2, 3, 4, 5, 6, 3, data};
    ASSERT_EQ(links.Add(&link), S_OK);
    // Three bytes are announced but no data is given. The entry is refused when added, so the
    // chunk below holds a single link.
    const STextHyperlinkInfo noData{1, 2, 3, 4, 5, 6, 3, nullptr};
    LogLines log;
    EXPECT_EQ(links.Add(&noData), E_INVALIDARG);
    links.CloseAll();
    // Header 10, fixed part 22, data 3 and CRC 2. The data lies between the fixed part and the
    // CRC.
    EXPECT_EQ(RoundTrip(links, &linksBack).size(), 10u + 22u + 3u + 2u);
    EXPECT_EQ(linksBack.GetItem(0).data, std::string("\7\10\11"));
    EXPECT_EQ(linksBack.GetItem(0).entry.value3, 6u);
}

TEST_F(InfoBuffers, RubyRoundTripsRemovalRecords) {
    CTextRubyInfoBuffer ruby, back;
    const STextRubyInfo entry{3, 0, 1, 2, 1, 4, "\x82\xe9\x82\xd1"}; // "るび"
    // A count of 0 marks a removal record, which needs no text.
    const STextRubyInfo removal{3, 0, 0, 0, 0, 0, nullptr};
    ASSERT_EQ(ruby.Add(&entry), S_OK);
    ASSERT_EQ(ruby.Add(&removal), S_OK);
    ruby.CloseAll();
    // The first record is 16 fixed bytes, 4 of text and a CRC of 2; the removal record has no
    // text, so 18. With the header that makes 50.
    EXPECT_EQ(RoundTrip(ruby, &back).size(), 10u + (16u + 4u + 2u) + (16u + 2u));
    ASSERT_EQ(back.GetCount(), 2u);
    EXPECT_EQ(back.GetItem(0).data, std::string("\x82\xe9\x82\xd1"));
    EXPECT_EQ(back.GetItem(1).entry.count, 0u);
    EXPECT_TRUE(back.GetItem(1).data.empty());
    LogLines log;
    const STextRubyInfo noText{3, 0, 1, 2, 1, 4, nullptr};
    EXPECT_EQ(ruby.Add(&noText), E_INVALIDARG);
    EXPECT_EQ(ruby.Add(nullptr), E_INVALIDARG);

    // Copies keep the marks and refuse the buffer itself.
    CTextRubyInfoBuffer copy;
    // Added after CloseAll, so this third entry is still open and the copy has one open mark to
    // keep.
    ruby.Add(&entry);
    ASSERT_EQ(copy.CopyFrom(&ruby), S_OK);
    ASSERT_EQ(copy.GetCount(), 3u);
    EXPECT_TRUE(copy.GetItem(0).closed);
    EXPECT_FALSE(copy.GetItem(2).closed);
    EXPECT_EQ(copy.GetItem(0).data, "\x82\xe9\x82\xd1");
    // The refusal must come before the target is emptied, or the buffer would lose its own three
    // entries.
    EXPECT_EQ(copy.CopyFrom(&copy), E_INVALIDARG);
    EXPECT_EQ(copy.GetCount(), 3u);
}

TEST_F(InfoBuffers, DamagedChunksAreRefused) {
    CTextRubyInfoBuffer ruby, back;
    const STextRubyInfo entry{3, 0, 1, 2, 1, 2, "ab"};
    ruby.Add(&entry);
    ruby.Add(&entry);
    ruby.CloseAll();
    // The offsets below rest on this layout: a header of 10, then two entries of 16 + 2 + 2 = 20
    // bytes each.
    const std::string good = RoundTrip(ruby, &back);
    LogLines log;
    std::string magic = good;
    magic[0] = 'X';
    EXPECT_EQ(ReadBytes(&back, magic), HR_RECORD_CHECK);
    std::string headerCrc = good;
    // Byte 9 is the second byte of the header's CRC; the mark and count before it are intact.
    headerCrc[9] ^= 1;
    EXPECT_EQ(ReadBytes(&back, headerCrc), HR_RECORD_CHECK);
    std::string entryCrc = good;
    entryCrc[10 + 20 + 16] ^= 1; // the second entry's text
    EXPECT_EQ(ReadBytes(&back, entryCrc), HR_RECORD_CHECK);
    // The round trip had left two entries in this buffer, so a count of 1 also shows that reading
    // replaces the old content.
    ASSERT_EQ(back.GetCount(), 1u); // entries read before the failure stay, open
    EXPECT_FALSE(back.GetItem(0).closed);
    std::string tooLong = good;
    // The length word is at offset 12 of the record, low byte first: 0x0401 is 1025. The file is
    // far shorter than that, so getting HR_RECORD_CHECK and not the end-of-file error shows that
    // the length is refused before the text is read.
    tooLong[10 + 12] = 0x01; // text length 1025
    tooLong[10 + 13] = 0x04;
    EXPECT_EQ(ReadBytes(&back, tooLong), HR_RECORD_CHECK);
    // The first 30 bytes are the header and one whole entry. The header promises two, so the read
    // runs out where the second should begin.
    EXPECT_EQ(ReadBytes(&back, good.substr(0, 30)), HR_HANDLE_EOF);

    CTextHyperlinkInfoBuffer links;
    std::string linkChunk("HYLK\1\0\0\0", 8);
    // The header gets a correct CRC so that the read reaches the record, where the length word at
    // offset 18 is at fault.
    linkChunk += Crc(linkChunk);
    std::string record(22, '\0');
    record[18] = 0x01; // data length 1025
    record[19] = 0x04;
    EXPECT_EQ(ReadBytes(&links, linkChunk + record + Crc(record)), HR_RECORD_CHECK);
}

TEST_F(InfoBuffers, AFailedWriteReturnsItsError) {
    CTextIndentInfoBuffer indents;
    const std::u16string path = m_folder.Path(u"full.bin");
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The fault is set once the file is open and is aimed at its name, so the write is what fails.
    // Even an empty buffer has a header to write.
    mirabu::FileFaults::FailWrite(u"full.bin", ERROR_DISK_FULL);
    LogLines log;
    EXPECT_EQ(indents.Write(file, nullptr), HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    mirabu::FileFaults::Reset();
    CloseHandle(file);
}

TEST(InfoValues, ResolveTables) {
    LogLines log;
    struct SSize {
        WORD code;
        bool ok;
        DWORD out;
    } const sizes[] = {{1, true, 6},       {5, true, 36},      {7, true, 72}, {0xFFFF, true, 0},
                       {0xFFFD, true, 30}, {0xFFFE, true, 24}, {8, false, 0}, {0, false, 0}};
    for (const SSize& s : sizes) {
        // Preset to a value that is in neither table, so the test sees that the output is also
        // written when a code is refused.
        DWORD out = 99;
        // The first size, 24, is the one scaled: code 1 gives 6 and code 7 gives 72. 0xFFFE
        // returns it as it is and 0xFFFD returns the second, 30. 0xFFFF succeeds with 0, which is
        // also the output of a refusal, so callers have to look at the return value.
        EXPECT_EQ(ResolveFontSizeValue(&out, 24, 30, s.code), s.ok) << s.code;
        EXPECT_EQ(out, s.out) << s.code;
    }
    struct SColor {
        DWORD code;
        bool ok;
        DWORD out;
    } const colors[] = {{0x00FF00, true, 0x00FF00},
                        {kFontColorUnchanged, true, 0xFFFFFFFF},
                        {kFontColorBase, true, 0x111111},
                        {kFontColorDefault, true, 0x222222},
                        {0x01000000, false, 0xFFFFFFFF}};
    for (const SColor& c : colors) {
        DWORD out = 99;
        // An unchanged colour and a refused code both give 0xFFFFFFFF; again the return value
        // tells them apart.
        EXPECT_EQ(ResolveFontColorValue(&out, 0x111111, 0x222222, c.code), c.ok) << c.code;
        EXPECT_EQ(out, c.out) << c.code;
    }
}

TEST(InfoValues, RubyShiftsAndRemovals) {
    CTextRubyInfoBuffer base, added;
    const STextRubyInfo a{1, 0, 3, 1, 0, 1, "a"};
    const STextRubyInfo b{2, 1, 3, 1, 0, 1, "b"};
    ASSERT_EQ(added.Add(&a), S_OK);
    ASSERT_EQ(added.Add(&b), S_OK);
    ASSERT_EQ(base.AppendShifted(&added, 2, 5), S_OK);
    ASSERT_EQ(base.GetCount(), 2u);
    EXPECT_EQ(base.GetItem(0).entry.line, 2u);
    EXPECT_EQ(base.GetItem(0).entry.column, 8u);
    EXPECT_EQ(base.GetItem(1).entry.line, 3u);
    EXPECT_EQ(base.GetItem(1).entry.column, 3u);

    ASSERT_EQ(base.ShiftPositions(1, 4), S_OK);
    EXPECT_EQ(base.GetItem(0).entry.line, 3u);
    EXPECT_EQ(base.GetItem(0).entry.column, 8u);

    // A removal record of group 1 removes it before the record itself is appended.
    CTextRubyInfoBuffer removal;
    const STextRubyInfo remove1{1, 0, 0, 0, 0, 0, nullptr};
    removal.Add(&remove1);
    ASSERT_EQ(base.AppendShifted(&removal, 0, 0), S_OK);
    // Of the two ruby entries the one of group 2 remains, followed by the removal record itself.
    ASSERT_EQ(base.GetCount(), 2u);
    EXPECT_EQ(base.GetItem(0).entry.groupId, 2u);
    EXPECT_EQ(base.GetItem(1).entry.count, 0u);
    // Group 0 does not mean everything here, unlike in a removal record given to AppendShifted.
    base.RemoveById(0);
    base.RemoveById(1); // the removal record stays
    EXPECT_EQ(base.GetCount(), 2u);
    // Group 0 empties everything.
    CTextRubyInfoBuffer all;
    const STextRubyInfo remove0{0, 0, 0, 0, 0, 0, nullptr};
    all.Add(&remove0);
    ASSERT_EQ(base.AppendShifted(&all, 0, 0), S_OK);
    // The earlier removal record goes as well; what is left is the new record, appended after the
    // emptying.
    EXPECT_EQ(base.GetCount(), 1u);
}

class InfoApply : public fieldtest::FieldFixture {};

TEST_F(InfoApply, BuffersApplyFromAPosition) {
    ASSERT_EQ(Append(u"あいう\nえお"), S_OK);
    CTextRubyInfoBuffer ruby;
    const STextRubyInfo early{1, 0, 0, 1, 0, 1, "a"};
    const STextRubyInfo late{2, 1, 1, 1, 0, 4, "\x82\xe9\x82\xd1"};
    const STextRubyInfo removal{1, 1, 1, 0, 0, 0, nullptr};
    ruby.Add(&early);
    ruby.Add(&late);
    ruby.Add(&removal);
    STextCharStyle style;
    InitCharStyle(&style, 0);
    ASSERT_EQ(ruby.ApplyToField(&field, 0, 1, 0, 12, 0, &style), S_OK);
    ASSERT_EQ(field.GetRubyCharCount(), 2u); // "るび" only
    EXPECT_EQ(Ruby(0).GetCode(), u'る');
    LogLines log;
    EXPECT_EQ(ruby.ApplyToField(nullptr, 0, 0, 0, 12, 0, &style), E_INVALIDARG);

    CTextFontInfoBuffer fonts;
    const STextFontInfo bigger{kFontFaceUnchanged, 0, 1, 2, 7, kFontColorDefault,
                               kFontColorUnchanged};
    fonts.Add(&bigger);
    ASSERT_EQ(fonts.ApplyToField(&field, 0, 0, 0, 0, 0, 3, 12, 24, 0x111111, 0x222222, 0, 0), S_OK);
    EXPECT_EQ(Char(1).size, 36);
    EXPECT_EQ(Char(2).GetCellWidth(), 36);
    EXPECT_EQ(Char(1).CTextCharaImage::GetStyle().quality, 3);
    STextCharStyle got;
    Char(2).GetStyle(&got);
    EXPECT_EQ(got.faceColor, 0x222222u);
    EXPECT_EQ(Char(0).size, 24);
    // Size code 0 is one that ResolveFontSizeValue refuses, and that failure comes out of
    // ApplyToField as E_FAIL.
    const STextFontInfo broken{kFontFaceUnchanged, 0, 0, 1, 0, kFontColorUnchanged,
                               kFontColorUnchanged};
    fonts.Add(&broken);
    EXPECT_EQ(fonts.ApplyToField(&field, 0, 0, 0, 0, 0, 3, 12, 24, 0, 0, 0, 0), E_FAIL);

    CTextIndentInfoBuffer indents;
    const STextIndentInfo indent{0, 1};
    indents.Add(&indent);
    EXPECT_EQ(indents.ApplyToField(&field, 0, 0), S_OK);
    CTextCharDefColorInfoBuffer colors;
    const STextCharDefColorInfo color{1, 0, 5};
    colors.Add(&color);
    EXPECT_EQ(colors.ApplyToField(&field, 1, 1), S_OK); // (1, 0) lies before (1, 1)
    EXPECT_EQ(field.GetDirty() & CTextField::DIRTY_COLOR_KEYS, 0u);
    // An entry exactly at the starting position is applied, so the start is inclusive.
    EXPECT_EQ(colors.ApplyToField(&field, 1, 0), S_OK);
    EXPECT_NE(field.GetDirty() & CTextField::DIRTY_COLOR_KEYS, 0u);
}

} // namespace
