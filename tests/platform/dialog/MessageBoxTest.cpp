/*
 * Checks how MessageBoxW gets its answer without a person at the screen, and which thread shows
 * the box. The first two tests loop over tables of box types: one answers through an input script,
 * a pushed answer or the default button, the other through a driver callback that injects keys.
 * The last test starts a worker thread and pumps messages on the test's own thread until the
 * worker is done, because the worker's boxes are shown there. The tests then read the source of
 * the answer, the text and the thread from the records that TakeDialogRecords hands over.
 */
#include "DialogTestUtil.h"

#include "platform/base/Sync.h"

#include <atomic>
#include <string>
#include <thread>

using namespace dtest;

TEST_F(CDialogFixture, MessageBoxTakesScriptedPushedOrDefaultAnswers) {
    struct SCase {
        UINT type;
        const char* script;     // input-script lines, or null
        const char16_t* pushed; // a pushed answer, or null
        int expected;
        const char16_t* answeredBy;
    } cases[] = {
        {MB_OK | MB_ICONERROR, nullptr, nullptr, IDOK, u"default"},
        {MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, IDYES, u"default"},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, nullptr, nullptr, IDNO, u"default"},
        {MB_YESNO, "dialog no\n", nullptr, IDNO, u"script"},
        {MB_YESNO | MB_DEFBUTTON2, "dialog はい\n", nullptr, IDYES, u"script"},
        {MB_YESNO, "dialog 7\n", nullptr, IDNO, u"script"},
        {MB_OKCANCEL, nullptr, u"cancel", IDCANCEL, u"pushed"},
        {MB_OK, nullptr, u"cancel", IDOK, u"pushed"}, // Escape on a box with only OK
        {MB_YESNOCANCEL | MB_DEFBUTTON3, nullptr, u"default", IDCANCEL, u"pushed"},
        {MB_YESNO, "dialog nonsense\n", nullptr, IDYES, u"script"}, // unknown: the default
    };
    // The cases share one fixture, so each must use up the answer it sets up; a leftover would
    // answer the next box.
    for (const auto& c : cases) {
        if (c.script) {
            std::string error;
            // Even "dialog nonsense" has to load: the unknown word only matters when the box asks,
            // and then the default button answers.
            ASSERT_TRUE(mirabu::LoadInputScript(c.script, &error)) << error;
        }
        if (c.pushed) {
            mirabu::dialog::PushAnswer(std::u16string(c.pushed));
        }
        int r = MessageBoxW(nullptr, u"セーブデータを上書きしますか？", u"確認", c.type);
        EXPECT_EQ(r, c.expected) << "type " << c.type;
        auto recs = mirabu::dialog::TakeDialogRecords();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].templateId, 0);
        EXPECT_EQ(recs[0].text, u"セーブデータを上書きしますか？");
        EXPECT_EQ(recs[0].caption, u"確認");
        EXPECT_EQ(recs[0].type, c.type);
        EXPECT_EQ(recs[0].result, c.expected);
        // The source is recorded even when it only led to the default button: a pushed "default"
        // with MB_DEFBUTTON3 gives IDCANCEL, yet counts as pushed.
        EXPECT_EQ(recs[0].answeredBy, c.answeredBy) << "type " << c.type;
    }
}

TEST_F(CDialogFixture, MessageBoxKeysAndButtons) {
    struct SCase {
        UINT type;
        int key;
        int expected;
    } cases[] = {
        {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO}, {MB_YESNO, VK_RETURN, IDYES},
        {MB_OKCANCEL, VK_ESCAPE, IDCANCEL},          {MB_OK, VK_ESCAPE, IDOK},
        {MB_YESNO | MB_DEFBUTTON2, VK_LEFT, IDYES}, // arrows move between the buttons; then Enter
    };
    for (const auto& c : cases) {
        // Counts the keys sent for this box. In the VK_LEFT case the first call moves from No to
        // Yes and the second presses Enter, so the result is IDYES.
        int step = 0;
        mirabu::dialog::SetDialogDriver([&](HWND) {
            if (step == 0) {
                Key(c.key);
            } else if (step == 1 && c.key == VK_LEFT) {
                Key(VK_RETURN);
            } else {
                // False means the driver has nothing more to send. If the box ended only through
                // that, the record would not say "driver".
                return false;
            }
            ++step;
            return true;
        });
        EXPECT_EQ(MessageBoxW(nullptr, u"本文", u"題", c.type), c.expected) << c.type;
        EXPECT_EQ(mirabu::dialog::TakeDialogRecords().at(0).answeredBy, u"driver");
    }
}

namespace {

constexpr UINT kAskOnMain = WM_APP + 3;

// Travels by address in lParam and lives on the worker's stack, which holds because SendMessageW
// does not return before MainProc has answered.
struct SAsk {
    const WCHAR* text;
    UINT type;
};

LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kAskOnMain) {
        auto* ask = reinterpret_cast<SAsk*>(lParam);
        return MessageBoxW(hwnd, ask->text, u"Kanuwel Overture", ask->type);
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeMainWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = u"MainTest";
    RegisterClassExW(&wc);
    return CreateWindowExW(0, u"MainTest", u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800,
                           600, nullptr, nullptr, nullptr, nullptr);
}

// Runs the main thread's message loop until done is set.
void PumpUntil(const std::atomic<bool>& done) {
    while (!done.load()) {
        MSG m{};
        // Peeking does not block, so the flag is read between messages. A blocking wait could
        // hang, since setting the flag posts no message.
        if (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        } else {
            std::this_thread::yield();
        }
    }
}

} // namespace

TEST_F(CDialogFixture, WorkerThreadMessageBoxIsShownOnTheMainThread) {
    HWND main = MakeMainWindow();
    ASSERT_EQ(mirabu::GetMainWindow(), main);
    const DWORD mainThread = GetCurrentThreadId();
    // Answers are used in the order they were pushed: IDNO for the direct box, IDYES for the one
    // asked through the window.
    mirabu::dialog::PushAnswer(IDNO);
    mirabu::dialog::PushAnswer(IDYES);

    std::atomic<bool> done{false};
    int direct = 0;
    LRESULT sent = 0;
    DWORD workerThread = 0;
    std::thread worker([&] {
        workerThread = GetCurrentThreadId();
        // Straight from the worker: the box goes to the main window's thread.
        direct = MessageBoxW(nullptr, u"ワーカーからの質問です。", u"確認", MB_YESNO);
        // The program's own way: a message to the main window, which shows the box.
        SAsk ask{u"二つ目の質問です。", MB_YESNO | MB_ICONWARNING};
        sent = SendMessageW(main, kAskOnMain, 0, reinterpret_cast<LPARAM>(&ask));
        done = true;
    });
    // Pumping has to come before the join: both boxes need this thread, so joining first would
    // leave the two threads waiting for each other.
    PumpUntil(done);
    worker.join();

    EXPECT_EQ(direct, IDNO);
    EXPECT_EQ(sent, IDYES);
    auto recs = mirabu::dialog::TakeDialogRecords();
    ASSERT_EQ(recs.size(), 2u);
    for (const auto& r : recs) {
        EXPECT_EQ(r.thread, mainThread);
        EXPECT_NE(r.thread, workerThread);
        EXPECT_EQ(r.answeredBy, u"pushed");
    }
    EXPECT_EQ(recs[0].text, u"ワーカーからの質問です。");
    EXPECT_EQ(recs[1].owner, main);
    // A modal box disables its owner while it is up, so the owner must be enabled again
    // afterwards.
    EXPECT_TRUE(IsWindowEnabled(main));
    DestroyWindow(main);
}
