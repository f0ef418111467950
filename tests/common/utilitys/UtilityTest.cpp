/*
 * Tests small helpers that mostly stand alone: reading and writing buffers under a CRC, mode
 * flags, play time, moves in a grid, logging, drawing, view records, surface pixels and debug
 * output. Several tests run a table of inputs and expected results through one function. The log
 * hook and the program version are global state, so the tests that change them put them back at
 * the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/directgraphics/GsCopy.h"
#include "common/directgraphics/VideoMemRes.h"
#include "common/utilitys/Utility.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/WinGdi.h"
#include "lib/app/CRC.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "tests/support/StrictRun.h"

namespace {

// The fields are packed without padding: 4 + 2 + 3 = 9 bytes, which leaves 7 of 16. The CRC
// carried from field to field must equal one taken over all 9 bytes at once, and reading has to
// arrive at the same value.
TEST(MemoryCursorTest, FieldsRoundTripUnderTheSameCrc) {
    DWORD a = 0x11223344;
    WORD b = 0xBEEF;
    BYTE c[3] = {1, 2, 3};
    SBufferField fields[] = {{&a, sizeof(a)}, {&b, sizeof(b)}, {c, sizeof(c)}};
    BYTE buffer[16] = {};
    BYTE* cursor = buffer;
    DWORD room = sizeof(buffer);
    WORD writeCrc = 0;
    ASSERT_TRUE(WriteFieldsToBuffer(fields, 3, &cursor, &room, &writeCrc));
    EXPECT_EQ(cursor - buffer, 9);
    EXPECT_EQ(room, 7u);
    EXPECT_EQ(writeCrc, CalcCrc16(buffer, 9, nullptr));

    DWORD a2 = 0;
    WORD b2 = 0;
    BYTE c2[3] = {};
    SBufferField back[] = {{&a2, sizeof(a2)}, {&b2, sizeof(b2)}, {c2, sizeof(c2)}};
    const BYTE* in = buffer;
    // Only the 9 bytes written are offered, so the read has to use them up exactly.
    DWORD remaining = 9;
    WORD readCrc = 0;
    ASSERT_TRUE(ReadFieldsFromBuffer(back, 3, &in, &remaining, &readCrc));
    EXPECT_EQ(readCrc, writeCrc);
    EXPECT_EQ(remaining, 0u);
    EXPECT_EQ(a2, a);
    EXPECT_EQ(b2, b);
    EXPECT_EQ(std::memcmp(c, c2, 3), 0);
    // An empty list succeeds even with null for the fields and the CRC.
    EXPECT_TRUE(WriteFieldsToBuffer(nullptr, 0, &cursor, &room, nullptr));
}

TEST(MemoryCursorTest, TooLittleRoomChangesNothing) {
    testsupport::CExpectedErrors refused; // every call here is refused
    const DWORD value = 7;
    BYTE buffer[8] = {};
    BYTE* cursor = buffer;
    DWORD room = 3;
    WORD crc = 0x1234;
    // 4 bytes do not fit into 3. The room is checked before anything is changed, so the cursor,
    // the room and the CRC all keep their values.
    EXPECT_FALSE(WriteToBuffer(&cursor, &room, &value, 4, &crc));
    EXPECT_EQ(cursor, buffer);
    EXPECT_EQ(room, 3u);
    EXPECT_EQ(crc, 0x1234);
    EXPECT_FALSE(WriteToBuffer(nullptr, nullptr, &value, 4, nullptr));
    EXPECT_FALSE(WriteToBuffer(&cursor, nullptr, nullptr, 4, nullptr));

    const BYTE* in = buffer;
    DWORD remaining = 2;
    DWORD out = 0;
    EXPECT_FALSE(ReadFromBuffer(&in, &remaining, &out, 4, &crc));
    EXPECT_EQ(in, buffer);
    EXPECT_EQ(remaining, 2u);
    EXPECT_EQ(crc, 0x1234);

    // A field list stops at the first field that does not fit.
    DWORD a = 1;
    DWORD b = 2;
    SBufferField fields[] = {{&a, 4}, {&b, 4}};
    room = 6;
    // The first field takes 4 of the 6 bytes, and the second needs 4 but finds 2. What was already
    // written is not taken back, so after a failure the cursor stands behind the last field that
    // did fit.
    EXPECT_FALSE(WriteFieldsToBuffer(fields, 2, &cursor, &room, nullptr));
    EXPECT_EQ(cursor, buffer + 4);
    EXPECT_EQ(room, 2u);
}

// The forced skip is a flag apart from g_SkipMode, and clearing the two modes must not touch it.
TEST(ScenarioFlagsTest, ClearingModesKeepsTheForcedSkip) {
    g_SkipMode = 1;
    g_AutoMode = 1;
    SetForcedSkip(true);
    ClearAutoAndSkipModes();
    EXPECT_EQ(g_SkipMode, 0);
    EXPECT_EQ(g_AutoMode, 0);
    EXPECT_TRUE(GetForcedSkip());
    SetForcedSkip(false);
    EXPECT_EQ(g_ForcedSkip, 0);
}

TEST(SplitPlayTimeTest, SplitsAndCaps) {
    struct Case {
        UINT64 ms;
        DWORD h, m, s, milli;
    };
    // 3723004 ms is 3600000 + 120000 + 3000 + 4, so 1:02:03.004. The limit is itself
    // 9999:59:59.999, as one second less gives 58 seconds; larger values stop there.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {3723004, 1, 2, 3, 4},
        {1ull << 40, 9999, 59, 59, 999},
        {kMaxPlayTimeMs, 9999, 59, 59, 999},
        {kMaxPlayTimeMs - 1000, 9999, 59, 58, 999},
    };
    for (const Case& c : cases) {
        // The outputs start at 1, so in the case of 0 ms a value that was not written would show.
        DWORD h = 1, m = 1, s = 1, milli = 1;
        EXPECT_EQ(SplitPlayTime(c.ms, &h, &m, &s, &milli), S_OK);
        EXPECT_EQ(h, c.h) << c.ms;
        EXPECT_EQ(m, c.m) << c.ms;
        EXPECT_EQ(s, c.s) << c.ms;
        EXPECT_EQ(milli, c.milli) << c.ms;
    }
    DWORD minutes = 0;
    // Each part that is not wanted may be null.
    EXPECT_EQ(SplitPlayTime(3723004, nullptr, &minutes, nullptr, nullptr), S_OK);
    EXPECT_EQ(minutes, 2u);
}

TEST(GridMoveTest, SevenItemsInRowsOfThree) {
    // 0 1 2 / 3 4 5 / 6
    struct Case {
        int (*move)(int, int, int, int);
        int from;
        int to;
    };
    // Moves wrap within their row or column and skip cells without an item. Left from 3 goes to 5,
    // and 6 is alone in its row and stays. Down from 4 goes to 1, as there is no item 7, while up
    // from 0 reaches 6.
    const Case cases[] = {
        {GridMoveLeft, 6, 6},  {GridMoveLeft, 3, 5},  {GridMoveLeft, 1, 0}, {GridMoveRight, 5, 3},
        {GridMoveRight, 6, 6}, {GridMoveRight, 0, 1}, {GridMoveDown, 4, 1}, {GridMoveDown, 3, 6},
        {GridMoveDown, 6, 0},  {GridMoveUp, 0, 6},    {GridMoveUp, 1, 4},   {GridMoveUp, 5, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.move(7, 3, 3, c.from), c.to) << c.from;
    }
}

std::vector<std::pair<DWORD, std::u16string>> g_Logged;

// The hook is a plain function and can't carry state of its own, so the messages are collected in
// a global list.
std::int32_t CaptureLog(DWORD level, const WCHAR* text, DWORD) {
    g_Logged.emplace_back(level, text);
    return 0;
}

TEST(LogMessageBoxTest, LevelFollowsTheIcon) {
    SetLogHook(CaptureLog);
    struct Case {
        UINT type;
        DWORD level;
    };
    // The types are the Windows icon flags for error, warning and information. A box without an
    // icon is logged as information.
    const Case cases[] = {
        {0x10, LogLevelError}, {0x30, LogLevelWarning}, {0x40, LogLevelInfo}, {0x0, LogLevelInfo}};
    for (const Case& c : cases) {
        g_Logged.clear();
        EXPECT_EQ(LogMessageBox(SRCLOC, nullptr, c.type, u"caption", u"value %d", 42), 1);
        ASSERT_EQ(g_Logged.size(), 1u);
        EXPECT_EQ(g_Logged[0].first, c.level);
        EXPECT_NE(g_Logged[0].second.find(u"value 42"), std::u16string::npos);
    }
    SetLogHook(nullptr);
}

TEST(SmallHelpersTest, TextsAndVersion) {
    EXPECT_EQ(std::u16string(GetYesNoString(true)), u"yes");
    EXPECT_EQ(std::u16string(EnableDisableString(false)), u"disable");
    const DWORD saved = g_ProgramVersion;
    g_ProgramVersion = 0x01020304;
    DWORD v[4] = {};
    GetVersionNumbers(&v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 1u);
    EXPECT_EQ(v[1], 2u);
    EXPECT_EQ(v[2], 3u);
    EXPECT_EQ(v[3], 4u);
    // The checks above are EXPECT, which go on after a failure, so this line is reached and later
    // tests see the old version.
    g_ProgramVersion = saved;
}

TEST(SmallHelpersTest, RectOutlineGoesRoundTheOutermostPixels) {
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    const RECT rect{10, 20, 15, 24};
    EXPECT_TRUE(DrawRectOutline(&rect, dc));
    using Line = std::pair<std::pair<LONG, LONG>, std::pair<LONG, LONG>>;
    std::vector<Line> lines;
    for (const auto& [from, to] : mirabu::GetDrawnLines(dc)) {
        lines.push_back({{from.x, from.y}, {to.x, to.y}});
    }
    // Right and bottom of a RECT lie outside it, so the rectangle from (10, 20) to (15, 24) has
    // its last pixels at x = 14 and y = 23. The four lines run clockwise and end where they began.
    EXPECT_EQ(lines, (std::vector<Line>{{{10, 20}, {14, 20}},
                                        {{14, 20}, {14, 23}},
                                        {{14, 23}, {10, 23}},
                                        {{10, 23}, {10, 20}}}));
    DeleteDC(dc);
}

TEST(SmallHelpersTest, ViewRecordResets) {
    // Flattens a record to ten floats, the value first and then the three vectors, so that one
    // comparison covers it.
    auto values = [](const SViewRecord& r) {
        std::vector<float> v{r.value};
        for (const D3DVECTOR& d : r.vectors) {
            v.insert(v.end(), {d.x, d.y, d.z});
        }
        return v;
    };
    SViewRecord record{6.0f, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}};
    ResetViewVectors(&record);
    // Only the first two vectors are reset, to (0, 0, 0) and (0, 0, 1); the value 6 and the third
    // vector stay. The full reset below also sets the value to 1 and clears the third vector.
    EXPECT_EQ(values(record), (std::vector<float>{6, 0, 0, 0, 0, 0, 1, 7, 8, 9}));
    ResetViewRecord(&record);
    EXPECT_EQ(values(record), (std::vector<float>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    SetViewRecordValue(&record, 6.0f);
    EXPECT_EQ(record.value, 6.0f);
}

// A reader over pixels of the format, masks and shifts as the PNG writer derives them.
SSurfacePixelReader ReaderFor(D3DFORMAT format, const BYTE* bits, INT32 pitch) {
    SPixelFormatInfo info{};
    EXPECT_TRUE(GetPixelFormatInfo(format, &info));
    // The last member, the reader's current position, starts as null: no pixel has been read yet.
    SSurfacePixelReader reader{bits, pitch, info.bytesPerPixel, {}, {}, {}, nullptr};
    const DWORD masks[3] = {info.redMask, info.greenMask, info.blueMask};
    for (int c = 0; c < 3; ++c) {
        BYTE widen = 0, lowBit = 0, count = 0;
        MaskToShift(masks[c], info.bytesPerPixel, &widen, &lowBit, &count);
        reader.masks[c] = masks[c];
        // A channel is masked, shifted right to bit 0 and then left to fill a byte. Red in R5G6B5
        // has the mask 0xF800, so it goes 11 to the right and 3 to the left, and 31 becomes 248.
        reader.rightShifts[c] = lowBit;
        reader.leftShifts[c] = widen;
    }
    return reader;
}

TEST(SurfacePixelReaderTest, ReadsRowsOfTheAreaAsOpaqueRgb) {
    // R5G6B5, 3 x 2 pixels in rows of 8 bytes: white, pure red, pure blue / 0x0841 (1, 2, 1).
    const std::vector<BYTE> r565 = {0xFF, 0xFF, 0x00, 0xF8, 0x1F, 0x00, 0xEE, 0xEE,
                                    0x00, 0x00, 0x41, 0x08, 0x00, 0x00, 0xEE, 0xEE};
    SSurfacePixelReader reader = ReaderFor(D3DFMT_R5G6B5, r565.data(), 8);
    using Rgba = std::vector<int>;
    auto read = [&](DWORD x, DWORD y, INT32 left, INT32 top) {
        BYTE px[4] = {};
        ReadSurfacePixel(&reader, x, y, left, top, px);
        return Rgba{px[0], px[1], px[2], px[3]};
    };
    EXPECT_EQ(read(0, 0, 0, 0), (Rgba{248, 252, 248, 255}));
    EXPECT_EQ(read(1, 0, 0, 0), (Rgba{248, 0, 0, 255})); // the next pixel
    EXPECT_EQ(read(2, 0, 0, 0), (Rgba{0, 0, 248, 255}));
    // A new row starts at the row's own address, an area's at its corner.
    EXPECT_EQ(read(0, 0, 1, 1), (Rgba{8, 8, 8, 255}));

    // In memory the order is blue, green, red and the unused byte. That byte is 0x00 in one pixel
    // and 0xFF in the other, yet alpha is 255 for both.
    const std::vector<BYTE> x8 = {0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40, 0xFF};
    reader = ReaderFor(D3DFMT_X8R8G8B8, x8.data(), 8);
    EXPECT_EQ(read(1, 0, 0, 0), (Rgba{0x40, 0x50, 0x60, 255})); // the first read finds (1, 0)
    // Drops the position left by the read of (1, 0), so the next read has to find its pixel anew.
    reader.at = nullptr;
    EXPECT_EQ(read(0, 0, 0, 0), (Rgba{0x10, 0x20, 0x30, 255}));
}

// The debugger output of this build is standard error.
class DebugOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* v = std::getenv("MIRABU_LOG_STDERR");
        // With the output switched off there would be nothing to capture, so the tests are skipped
        // and do not fail.
        if (v != nullptr && std::strcmp(v, "0") == 0) {
            GTEST_SKIP() << "the debugger output is silenced";
        }
    }
    // DebugTraceV takes a va_list, which has to be made from variable arguments in a function like
    // this one.
    static void Trace(const SSrcLocation* at, const WCHAR* format, ...) {
        va_list args;
        va_start(args, format);
        DebugTraceV(at, format, args);
        va_end(args);
    }
};

TEST_F(DebugOutputTest, TraceCarriesFileLineAndThread) {
    static constexpr SSrcLocation at{"src\\\x83\x65\x83\x58\x83\x67.cpp", 42};
    SetLastError(ERROR_ACCESS_DENIED);
    testing::internal::CaptureStderr();
    Trace(&at, u"value %d of %s\n", 7, u"x");
    const std::string out = testing::internal::GetCapturedStderr();
    // The thread's id differs from run to run, so the expected text is put together here.
    char thread[32];
    std::snprintf(thread, sizeof(thread), "[0x%x]", static_cast<unsigned>(GetCurrentThreadId()));
    // The file name is code page 932 turned into text.
    EXPECT_EQ(out,
              std::string("src\\\u30c6\u30b9\u30c8.cpp(42) : ") + thread + " : value 7 of x\n");
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED); // tracing keeps the caller's error
}

TEST_F(DebugOutputTest, SystemErrorTextsEndWithALineEnd) {
    // The last code has no text of its own, and the message must still name it, in decimal: 0xDEAD
    // is 57005.
    const struct {
        DWORD code;
        const char* part;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, "file was not found"},
        {ERROR_SHARING_VIOLATION, "in use"},
        {0xDEAD, "57005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        testing::internal::CaptureStderr();
        DebugPrintSystemError(c.code);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.part), std::string::npos) << out;
        ASSERT_FALSE(out.empty());
        EXPECT_EQ(out.back(), '\n');
        // The first line end is also the last character, so there is none inside the message.
        EXPECT_EQ(out.find('\n'), out.size() - 1); // one line
    }
}

} // namespace
