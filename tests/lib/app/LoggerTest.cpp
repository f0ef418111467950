/*
 * Sends lines through the logger's calls and judges them in two places: the log file, read back
 * with logdump::ParseLog, and a hook that captures the formatted text. The LoggerTest fixture
 * gives a test a started logger with a fresh file and ends the logger afterwards. The lifecycle
 * and sink tests run LogInit, LogOpenFile and LogTerm themselves, in that order, because they also
 * log outside that span. Hooks and file faults are state shared between tests, so they are put
 * back before the next test runs.
 */
#include "lib/app/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/app/LogFormat.h"
#include "lib/app/LogSinks.h"
#include "platform/base/CodePage.h"
#include "platform/base/DebugOutput.h"
#include "platform/base/Format.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Sync.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tools/logdump/LogDump.h"

namespace {

using testsupport::CCapturedLog;
using testsupport::CTempFolder;

// Members are destroyed in reverse order: m_log puts the previous hook back first, and m_folder
// deletes the folder last. TearDown has run before either, so the logger has ended by the time its
// file disappears.
class LoggerTest : public ::testing::Test {
protected:
    // The hook is already in place here, since m_log is built together with the fixture. A test
    // body therefore starts with a file that holds a header and no records.
    void SetUp() override {
        LogInit();
        m_path = m_folder.Wide("MirabuOverture.log");
        ASSERT_TRUE(LogOpenFile(m_path.c_str()));
    }
    // gtest calls this even when an ASSERT ended the test body early, so a fault still armed
    // cannot hit the next test's writes.
    void TearDown() override {
        LogTerm();
        mirabu::FileFaults::Reset();
    }

    // The ASSERT macros need a void function, so a failed read is recorded with EXPECT and the
    // caller carries on with whatever came back.
    std::string Bytes() {
        std::string bytes;
        EXPECT_TRUE(mirabu::ReadWholeFile(m_path, &bytes));
        return bytes;
    }
    // Every record of the file; fails the test when any is damaged.
    std::vector<logdump::SLogRecord> Records() {
        logdump::SLogContents contents;
        EXPECT_TRUE(logdump::ParseLog(Bytes(), &contents)) << contents.error;
        return contents.records;
    }
    // Sets the file's length without logging, by moving the file pointer and ending the file
    // there; it can shorten as well as extend. Share mode 0 makes the open fail while another
    // handle is open, so this works only because the logger holds none between records.
    void GrowTo(LONGLONG size) {
        HANDLE file = CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failing ASSERT leaves this helper, not the test that called it; the test goes on with
        // the old file length.
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        LARGE_INTEGER to;
        to.QuadPart = size;
        ASSERT_TRUE(SetFilePointerEx(file, to, nullptr, FILE_BEGIN));
        ASSERT_TRUE(SetEndOfFile(file));
        CloseHandle(file);
    }

    CTempFolder m_folder;
    std::u16string m_path;
    CCapturedLog m_log;
};

// The thread part of a formatted line, in lower-case hex: id 0x1A4 gives "[0x1a4]". It uses the
// calling thread's id, so it matches only lines logged on the same thread.
std::u16string ThreadTag() {
    WCHAR buf[32];
    wsprintfW(buf, u"[0x%x]", GetCurrentThreadId());
    return buf;
}

TEST_F(LoggerTest, RecordsCarryTheCallAndReadBackWithGoodCrcs) {
    // The second character is 0x96 0x7B, whose trail byte lies in the ASCII range. A reader that
    // went byte by byte would take it for "{" instead of half a character.
    const SSrcLocation at{"src\\\x93\xFA\x96\x7B\\Caller.cpp",
                          123}; // CP932, as the compiler spells it
    LogPrintf(&at, LogLevelError, u"error %d", 7);
    LogPrintf(&at, LogLevelInfo, u"%s : 日本語", u"info");
    EXPECT_EQ(LogPrintfHr(E_FAIL, &at, LogLevelWarning, u"warn"), E_FAIL);

    logdump::SLogContents contents;
    ASSERT_TRUE(logdump::ParseLog(Bytes(), &contents)) << contents.error;
    EXPECT_EQ(contents.version, 1u);
    ASSERT_EQ(contents.records.size(), 3u);
    const struct {
        DWORD level;
        // The levels are written as plain numbers to pin the values stored in the file. The third
        // message is just "warn": the E_FAIL passed with that call shows up in the hook's line but
        // not in the stored text.
        std::u16string message;
    } expected[] = {{0, u"error 7"}, {1, u"info : 日本語"}, {2, u"warn"}};
    for (size_t i = 0; i < 3; ++i) {
        const logdump::SLogRecord& r = contents.records[i];
        EXPECT_EQ(r.level, expected[i].level);
        EXPECT_EQ(r.MessageText(), expected[i].message);
        EXPECT_EQ(r.PathText(), u"src\\日本\\Caller.cpp");
        EXPECT_EQ(r.line, 123u);
        EXPECT_EQ(r.threadId, GetCurrentThreadId());
    }

    // The stored strings are not plain text in the file.
    EXPECT_EQ(Bytes().find("Caller.cpp"), std::string::npos);

    // The hook gets the whole line with its "\n"; the stored message has none.
    const auto lines = m_log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, u"src\\日本\\Caller.cpp(123) : " + ThreadTag() + u" : error 7\n");
    // E_FAIL is 0x80004005; its part stands between the thread tag and the message, and the plain
    // LogPrintf line checked above has no such part.
    EXPECT_EQ(lines[2].text,
              u"src\\日本\\Caller.cpp(123) : " + ThreadTag() + u" : hr=0x80004005 : warn\n");
    EXPECT_EQ(lines[2].level, LogLevelWarning);
}

TEST_F(LoggerTest, NoHResultMarkerPrintsNoHResultPart) {
    // The result passed in comes back as the return value, so a caller can log and return in one
    // expression. LogPrintf has no result to pass and returns HR_NONE.
    EXPECT_EQ(LogPrintfHr(HR_NONE, SRCLOC, LogLevelError, u"x"), HR_NONE);
    EXPECT_EQ(LogPrintf(SRCLOC, LogLevelError, u"y"), HR_NONE);
    for (const auto& line : m_log.Lines()) {
        EXPECT_EQ(line.text.find(u"hr="), std::u16string::npos);
    }
}

TEST_F(LoggerTest, CancelLevelReachesTheHookOnly) {
    LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
    ASSERT_EQ(m_log.Lines().size(), 1u);
    EXPECT_EQ(m_log.Lines()[0].level, LogLevelCancel);
    // Parsing must still succeed here, so this shows an intact file without records and not merely
    // an unreadable one.
    EXPECT_TRUE(Records().empty());
}

TEST_F(LoggerTest, PercentSignsAreStoredAsFormatted) {
    // Formatting must happen exactly once. The argument "%d%s%%" has to come back unchanged; a
    // second pass would look for arguments that were not given. In the last case "%%" belongs to
    // the format itself, so it shrinks to one sign.
    const struct {
        const WCHAR* format;
        const WCHAR* arg;
        std::u16string stored;
    } cases[] = {
        {u"%s", u"100%", u"100%"},
        {u"%s", u"a%b", u"a%b"},
        {u"%s", u"%d%s%%", u"%d%s%%"},
        {u"rate %s%%", u"5", u"rate 5%"},
    };
    for (const auto& c : cases) {
        LogPrintf(SRCLOC, LogLevelError, c.format, c.arg);
    }
    const auto records = Records();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].MessageText(), cases[i].stored);
    }
}

TEST_F(LoggerTest, LongStringsAreCutAt1024BytesOnCharacterBoundaries) {
    const std::u16string wide(600, u'あ');  // 1200 bytes in CP932
    const std::u16string odd = u"A" + wide; // 1201 bytes: the cut may not split a character
    const std::string longPath(1500, 'p');
    LogPrintf(SRCLOC, LogLevelError, u"%s", wide.c_str());
    LogPrintf(SRCLOC, LogLevelError, u"%s", odd.c_str());
    // Calls the record writer directly with a 1500-byte path, to reach the limit on the stored
    // path.
    LogWriteRecord(longPath.c_str(), 1, LogLevelError, u"m");

    const auto records = Records();
    ASSERT_EQ(records.size(), 3u);
    // A character takes two bytes here, so 1024 bytes hold 512 of them. With the leading "A" the
    // sum is 1 + 511 * 2 = 1023: the one byte left has no room for a whole character and stays
    // unused.
    EXPECT_EQ(records[0].message.size(), 1024u);
    EXPECT_EQ(records[0].MessageText(), std::u16string(512, u'あ'));
    EXPECT_EQ(records[1].message.size(), 1023u);
    EXPECT_EQ(records[1].MessageText(), u"A" + std::u16string(511, u'あ'));
    EXPECT_EQ(records[2].path, std::string(1024, 'p'));
}

TEST_F(LoggerTest, TheFileStopsGrowingAtTenMebibytes) {
    constexpr LONGLONG kLimit = 10485760; // 10 MiB, written out: the boundary itself is tested
    logdump::SLogContents fresh;
    ASSERT_TRUE(logdump::ParseLog(Bytes(), &fresh));
    // Nothing has been logged yet, so these bytes are the file header alone. They are kept because
    // ParseLog needs a header in front of the records it reads.
    const std::string header = Bytes();

    // A record begun one byte below the limit is written whole.
    GrowTo(kLimit - 1);
    LogPrintf(SRCLOC, LogLevelError, u"last record");
    const std::string bytes = Bytes();
    ASSERT_GT(bytes.size(), static_cast<size_t>(kLimit));
    // The stretch between the header and the new record was made by moving the file's end and
    // holds no records. The parser therefore gets the header joined to the bytes from offset
    // 10485759 on, which is where the record must begin.
    logdump::SLogContents tail;
    ASSERT_TRUE(logdump::ParseLog(header + bytes.substr(kLimit - 1), &tail)) << tail.error;
    ASSERT_EQ(tail.records.size(), 1u);
    EXPECT_EQ(tail.records[0].MessageText(), u"last record");

    // Then records are dropped silently.
    LogPrintf(SRCLOC, LogLevelError, u"dropped");
    EXPECT_EQ(Bytes().size(), bytes.size());
    // The limit concerns the file alone; the hook still receives the line.
    EXPECT_TRUE(m_log.Contains(u"dropped"));

    // A file of exactly the limit takes nothing more.
    GrowTo(kLimit);
    LogPrintf(SRCLOC, LogLevelError, u"at the limit");
    // GrowTo shortened the file this time, as "last record" had taken it past the limit. Together
    // the cases fix the comparison: a length of 10485759 still admits a record, 10485760 does not.
    EXPECT_EQ(Bytes().size(), static_cast<size_t>(kLimit));
}

TEST_F(LoggerTest, SeveralThreadsLogAtOnce) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 40;
    std::vector<std::thread> threads;
    // Sized before the threads start, and a thread writes just its own slot, so no lock is needed.
    // The ids are read after the joins.
    std::vector<DWORD> ids(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &ids] {
            ids[t] = GetCurrentThreadId();
            for (int i = 0; i < kPerThread; ++i) {
                LogPrintf(SRCLOC, LogLevelInfo, u"thread %d line %d", t, i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto records = Records();
    // 4 * 40 = 160 records. Records() also fails on a damaged one, so writes that mixed their
    // bytes would show up here.
    ASSERT_EQ(records.size(), size_t{kThreads * kPerThread});
    // Each thread's records come in its own order.
    std::vector<int> next(kThreads, 0);
    for (const auto& r : records) {
        int t = 0;
        // Turns the thread id in the record back into the thread's index; ending at kThreads means
        // that none of the started threads has this id.
        while (t < kThreads && ids[t] != r.threadId) {
            ++t;
        }
        ASSERT_LT(t, kThreads);
        WCHAR expected[64];
        // next[t] counts separately for a thread, so records of different threads may alternate
        // freely, while a lost, doubled or swapped record within one thread gives a wrong line
        // number.
        wsprintfW(expected, u"thread %d line %d", t, next[t]++);
        EXPECT_EQ(r.MessageText(), expected);
    }
}

TEST_F(LoggerTest, AHeldFileDropsRecordsAndTheProgramRunsOn) {
    // Share mode 0 keeps others from opening the file as long as this handle is open, so the
    // logger's attempt to write "while held" must fail.
    HANDLE other = CreateFileW(m_path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    LogPrintf(SRCLOC, LogLevelError, u"while held");
    CloseHandle(other);
    // The failure must not be lasting: once the handle is closed, the next record goes in as
    // usual.
    LogPrintf(SRCLOC, LogLevelError, u"after");

    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].MessageText(), u"after");
    EXPECT_TRUE(m_log.Contains(u"while held"));
}

TEST_F(LoggerTest, AFailedWriteLeavesNoPartialRecord) {
    LogPrintf(SRCLOC, LogLevelError, u"first");
    // A fault is armed right before the line it should hit. Nothing is reset before "third", so
    // the test relies on a fault being used up by one write.
    mirabu::FileFaults::ShortWrite(u"MirabuOverture.log", 10);
    LogPrintf(SRCLOC, LogLevelError, u"cut short");
    mirabu::FileFaults::FailWrite(u"MirabuOverture.log", ERROR_DISK_FULL);
    LogPrintf(SRCLOC, LogLevelError, u"disk full");
    LogPrintf(SRCLOC, LogLevelError, u"third");

    const auto records = Records(); // every record readable after the failures
    // The two failed records are gone completely. Leftover bytes of "cut short" would stand
    // between "first" and "third" and spoil the parsing.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].MessageText(), u"first");
    EXPECT_EQ(records[1].MessageText(), u"third");
}

TEST_F(LoggerTest, OpeningReplacesTheOldFile) {
    LogPrintf(SRCLOC, LogLevelError, u"old run");
    // Opens the same path again without LogTerm in between, so the logger has to accept a new file
    // while it is running.
    ASSERT_TRUE(LogOpenFile(m_path.c_str()));
    EXPECT_EQ(Bytes().size(), logfile::kFileHeaderSize);
    EXPECT_TRUE(Records().empty());
}

TEST(LoggerLifecycle, LinesReachTheHookWhateverTheLoggerState) {
    CTempFolder folder;
    const std::u16string path = folder.Wide("MirabuOverture.log");
    CCapturedLog log;
    std::string bytes;

    // Walks through four states: not started, started without a file, file open, ended. The hook
    // gets a line in each of them, which makes four, while the file gets the third one only.
    LogPrintf(SRCLOC, LogLevelError, u"before init");
    LogInit();
    LogPrintf(SRCLOC, LogLevelError, u"before file");
    ASSERT_TRUE(LogOpenFile(path.c_str()));
    LogPrintf(SRCLOC, LogLevelError, u"written");
    LogTerm();
    LogPrintf(SRCLOC, LogLevelError, u"after term");

    EXPECT_EQ(log.Lines().size(), 4u);
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    logdump::SLogContents contents;
    ASSERT_TRUE(logdump::ParseLog(bytes, &contents));
    ASSERT_EQ(contents.records.size(), 1u);
    EXPECT_EQ(contents.records[0].MessageText(), u"written");
}

// The file name of every line is the code page's reading of the caller's path, cut to
// MAX_PATH - 1 units, for ASCII paths (widened without the converter), paths with CP932 bytes
// anywhere, and paths longer than the cut, with and without a log file open.
TEST(LoggerLifecycle, FileNamesAreTheCodePagesReadingCutToMaxPath) {
    const std::string longAscii(300, 'a');
    // MAX_PATH is 260, so the cut leaves 259 units. This name has exactly that many; cutShort has
    // one fewer, so a double-byte character after it takes 260 bytes in all but still fits, as it
    // becomes a single unit.
    const std::string cutAscii(MAX_PATH - 1, 'b');
    const std::string cutShort(MAX_PATH - 2, 'c');
    // For the mixed long name the cut counts units, not bytes: 100 "d", one character and 158 of
    // the 300 "e" make 259.
    const std::string names[] = {
        "src/Caller.cpp",
        "src\\\x93\xFA\x96\x7B\\Caller.cpp", // CP932 after ASCII
        "\x93\xFA",                          // CP932 only
        "~\\\x7F",                          // the ASCII bytes other code pages change
        longAscii,
        cutAscii,
        cutShort,
        cutAscii + "\x93\xFA",              // CP932 just past the cut
        cutShort + "\x93\xFA",              // a double byte across the cut
        std::string(100, 'd') + "\x93\xFA" + std::string(300, 'e'),
        "",
    };
    CTempFolder folder;
    const std::u16string path = folder.Wide("MirabuOverture.log");
    for (const bool withFile : {false, true}) {
        // A new capture for each round, so that line i belongs to name i. The round without a file
        // logs before the logger has been started.
        CCapturedLog log;
        if (withFile) {
            LogInit();
            ASSERT_TRUE(LogOpenFile(path.c_str()));
        }
        for (const std::string& name : names) {
            const SSrcLocation at{name.c_str(), 5};
            LogPrintf(&at, LogLevelError, u"x");
        }
        if (withFile) {
            LogTerm();
        }
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), std::size(names));
        for (size_t i = 0; i < std::size(names); ++i) {
            WCHAR wide[MAX_PATH] = {};
            if (!names[i].empty()) {
                // The return value is ignored on purpose: for a name that does not fit, the
                // comparison uses the part already converted into the buffer, and the zero stored
                // in the last slot ends it at 259 units.
                MultiByteToWideChar(CP_932, 0, names[i].c_str(), -1, wide, MAX_PATH);
            }
            wide[MAX_PATH - 1] = 0;
            EXPECT_EQ(lines[i].text, std::u16string(wide) + u"(5) : " + ThreadTag() + u" : x\n")
                << "name " << i << (withFile ? " with a file" : " without a file");
        }
    }
}

TEST(EscapePercent, DoublesEverySignAndNothingElse) {
    const struct {
        std::u16string in;
        std::u16string out;
    } cases[] = {
        {u"", u""},        {u"abc", u"abc"},    {u"%", u"%%"},
        {u"a%b", u"a%%b"}, {u"100%", u"100%%"}, {u"%%x%", u"%%%%x%%"},
    };
    for (const auto& c : cases) {
        // The doubling happens in place, so the buffer needs room for the longer result: "%%x%"
        // grows from 4 to 7 units. The zero fill supplies the terminator, which std::copy does not
        // bring along.
        WCHAR buffer[32] = {};
        std::copy(c.in.begin(), c.in.end(), buffer);
        EscapePercent(buffer);
        EXPECT_EQ(std::u16string(buffer), c.out) << mirabu::Utf16ToUtf8(c.in);
    }
}

TEST_F(LoggerTest, DebugTraceWritesARecordAndCallsTheTraceHook) {
    // Static so that the lambda can use it without a capture; a lambda with captures does not
    // convert to the plain function pointer SetTraceHook takes.
    static std::u16string traced;
    SetTraceHook([](DWORD, const WCHAR* text, DWORD) -> std::int32_t {
        traced = text;
        return 42;
    });
    const SSrcLocation at{"Parser.cpp", 9};
    // The hook's return value is handed through to the caller of DebugTrace.
    EXPECT_EQ(DebugTrace(&at, u"bad token %d", 3), 42);
    SetTraceHook(nullptr);

    // The trace hook gets the message and its "\n" but neither path nor thread tag. The record in
    // the file has no "\n" and level 0.
    EXPECT_EQ(traced, u"bad token 3\n");
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, 0u);
    EXPECT_EQ(records[0].MessageText(), u"bad token 3");
}

// A line nothing keeps is not formatted; every other line still reaches each place that keeps
// it, as formatted before: the log file (started, open, not a cancel) and a hook that may keep
// it. Log lines with a capturing hook, the hook that keeps nothing and the default one (which
// keeps a line while the debugger output is on); trace lines likewise; each with and without a
// log file and, for log lines, at error and cancel level.
TEST(LoggerSinks, LinesReachWhatKeepsThemAndTheCheckSaysWhatDoes) {
    static std::vector<std::u16string> seen;
    // The values index logHooks and traceHooks, so both arrays must keep this order. The null
    // entries select the default hook.
    enum EHook { kCapture, kDrop, kDefault };
    const LogHookProc logHooks[] = {
        [](DWORD, const WCHAR* text, DWORD) -> std::int32_t {
            seen.push_back(text);
            return 0;
        },
        &DropLogLine, nullptr};
    const LogHookProc traceHooks[] = {
        [](DWORD, const WCHAR* text, DWORD) -> std::int32_t {
            seen.push_back(text);
            return 42;
        },
        &DropLogLine, nullptr};
    CTempFolder folder;
    const std::u16string path = folder.Wide("MirabuOverture.log");
    const SSrcLocation at{"Caller.cpp", 7};
    // Uses EXPECT because it returns a value; a failed read leads to an empty or partial list,
    // which the size check then catches.
    const auto records = [&] {
        std::string bytes;
        logdump::SLogContents contents;
        EXPECT_TRUE(mirabu::ReadWholeFile(path, &bytes));
        EXPECT_TRUE(logdump::ParseLog(bytes, &contents)) << contents.error;
        return contents.records;
    };
    for (const EHook hook : {kCapture, kDrop, kDefault}) {
        for (const bool withFile : {false, true}) {
            for (const bool trace : {false, true}) {
                for (const DWORD level : {LogLevelError, LogLevelCancel}) {
                    if (trace && level == LogLevelCancel) {
                        continue; // trace lines have no level
                    }
                    SCOPED_TRACE(testing::Message() << "hook " << hook << (withFile ? ", a file" : "")
                                                    << (trace ? ", trace" : ", level ") << level);
                    seen.clear();
                    if (withFile) {
                        LogInit();
                        ASSERT_TRUE(LogOpenFile(path.c_str()));
                    }
                    const bool toFile = withFile && level != LogLevelCancel;
                    // A dropping hook alone does not mean the line is lost: an open file keeps it
                    // unless it is a cancel, and a trace line also counts as kept while debugger
                    // output is on. With kDrop, a file and cancel level, toFile is false and the
                    // log line is kept nowhere.
                    const bool kept = toFile || hook == kCapture ||
                                      (DebugOutputEnabled() && (hook == kDefault || trace));
                    // An arbitrary marker. Logging must leave the caller's last error as it was,
                    // even when it opens and writes a file on the way.
                    SetLastError(1234);
                    if (trace) {
                        SetTraceHook(traceHooks[hook]);
                        EXPECT_EQ(TraceLineKept(), kept);
                        // 42 comes from the capturing hook; the dropping and the default hook both
                        // give 0.
                        EXPECT_EQ(DebugTrace(&at, u"trace %d", 6), hook == kCapture ? 42 : 0);
                        SetTraceHook(nullptr);
                    } else {
                        SetLogHook(logHooks[hook]);
                        // The check must agree with what then happens, since a caller may skip the
                        // formatting on its word.
                        EXPECT_EQ(LogLineKept(level), kept);
                        EXPECT_EQ(LogPrintfHr(E_FAIL, &at, level, u"line %d", 5), E_FAIL);
                        SetLogHook(nullptr);
                    }
                    EXPECT_EQ(GetLastError(), 1234u);
                    if (withFile) {
                        LogTerm();
                        const auto stored = records();
                        ASSERT_EQ(stored.size(), toFile ? 1u : 0u);
                        if (toFile) {
                            EXPECT_EQ(stored[0].MessageText(), trace ? u"trace 6" : u"line 5");
                        }
                    }
                    const std::u16string line =
                        trace ? u"trace 6\n"
                              : u"Caller.cpp(7) : " + ThreadTag() + u" : hr=0x80004005 : line 5\n";
                    // Comparing the whole vector also shows that the capturing hook was called
                    // exactly once, and that the other hooks left it empty.
                    EXPECT_EQ(seen, hook == kCapture ? std::vector<std::u16string>{line}
                                                     : std::vector<std::u16string>{});
                }
            }
        }
    }
}

TEST_F(LoggerTest, HResultErrorsAreLoggedWithTheirNames) {
    const SSrcLocation at{"Device.cpp", 5};
    LogHResultError(&at, MakeHr(0x88760868u));
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].MessageText(), u"error : hr=0x88760868 [D3DERR_DEVICELOST]");
    EXPECT_EQ(records[0].level, 0u);

    // Codes of the form 0x8007xxxx carry a Win32 error in the low 16 bits: 0x8007001E is error 30,
    // ERROR_READ_FAULT. 0x80070005 is listed under its COM name instead. A code without an entry
    // gives "Unknown", even with the 0x8007 prefix.
    const struct {
        DWORD hr;
        const char* name;
    } names[] = {
        {0x80004004u, "E_ABORT"},
        {0x80004005u, "E_FAIL"},
        {0x8876086Cu, "D3DERR_INVALIDCALL"},
        {0x8876017Cu, "D3DERR_OUTOFVIDEOMEMORY"},
        {0x88780096u, "DSERR_BUFFERLOST"},
        {0x8007001Eu, "ERROR_READ_FAULT"},
        {0x80070002u, "ERROR_FILE_NOT_FOUND"},
        {0x800704C7u, "ERROR_CANCELLED"},
        {0x80070005u, "E_ACCESSDENIED"},
        {0x80040209u, "DIERR_UNPLUGGED"},
        {0x00000000u, "S_OK"},
        {0x80071234u, "Unknown"},
        {0x12345678u, "Unknown"},
    };
    for (const auto& n : names) {
        EXPECT_STREQ(GetHResultName(MakeHr(n.hr)), n.name) << std::hex << n.hr;
    }
}

} // namespace
