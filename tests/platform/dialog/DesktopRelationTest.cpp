// Boxes over the game on the desktop: each stays above the window it belongs to, modal while that
// window waits, and a click on the waiting game brings the box forward instead of reaching it.
#include "DialogTestUtil.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace dtest;

namespace {

int g_gameClicks = 0;

LRESULT CALLBACK GameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP) {
        ++g_gameClicks;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND MakeGameWindow() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GameProc;
    wc.lpszClassName = u"DesktopGame";
    RegisterClassExW(&wc);
    HWND game = CreateWindowExW(0, u"DesktopGame", u"game", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                800, 600, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(game);
    return game;
}

mirabu::SInputEvent Event(mirabu::EInputKind kind) {
    mirabu::SInputEvent e;
    e.kind = kind;
    return e;
}

} // namespace

TEST_F(CDialogFixture, EveryBoxOverTheGameStaysAboveTheWindowItBelongsTo) {
    HWND game = MakeGameWindow();
    ASSERT_EQ(mirabu::GetMainWindow(), game);
    const auto question = Template(
        801, u"確認", 120, 50, {Item(IDOK, u"BUTTON", u"OK", BS_DEFPUSHBUTTON, 10, 30, 40, 14)});

    // What each box found while it waited, by its caption.
    struct SSeen {
        std::u16string caption;
        HWND box;
        mirabu::SDesktopRelation relation;
    };
    std::vector<SSeen> seen;
    HWND outer = nullptr;
    mirabu::dialog::SetDialogDriver([&](HWND box) {
        WCHAR caption[64] = {};
        GetWindowTextW(box, caption, 64);
        seen.push_back({caption, box, mirabu::GetDesktopRelation(box)});
        if (std::u16string(caption) == u"外側") {
            // A box opened by a dialog over the game belongs to that dialog.
            outer = box;
            MessageBoxW(box, u"内側の質問", u"内側", MB_OK);
            EndDialog(box, IDOK);
            return true;
        }
        return false;
    });
    MessageBoxW(game, u"ＷＡＶＥデバイスがありません", u"警告", MB_OK | MB_ICONWARNING);
    mirabu::dialog::DialogBoxTemplate(question, game, EndOnCommand, 0);
    MessageBoxW(nullptr, u"持ち主のない箱", u"持ち主なし", MB_OK);
    auto outerTemplate = question;
    outerTemplate.caption = u"外側";
    mirabu::dialog::DialogBoxTemplate(outerTemplate, game, EndOnCommand, 0);
    HWND modeless = mirabu::dialog::CreateDialogTemplate(question, game, EndOnCommand, 0);
    ASSERT_NE(modeless, nullptr);
    const mirabu::SDesktopRelation modelessRelation = mirabu::GetDesktopRelation(modeless);
    DestroyWindow(modeless);

    // Each box is seen on its first wait; the later waits add nothing new.
    struct SExpected {
        const char16_t* caption;
        HWND above;
        bool modal;
    };
    std::vector<SExpected> expected = {
        {u"警告", game, true}, {u"確認", game, true},    {u"持ち主なし", game, false},
        {u"外側", game, true}, {u"内側", nullptr, true}, // above the outer box
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const SExpected& e = expected[i];
        SCOPED_TRACE(i);
        auto it = std::find_if(seen.begin(), seen.end(),
                               [&](const SSeen& s) { return s.caption == e.caption; });
        ASSERT_NE(it, seen.end());
        EXPECT_EQ(it->relation.above, e.above ? e.above : outer);
        EXPECT_EQ(it->relation.modal, e.modal);
    }
    EXPECT_EQ(modelessRelation.above, game);
    EXPECT_FALSE(modelessRelation.modal);
    // The game itself stands above nothing.
    EXPECT_EQ(mirabu::GetDesktopRelation(game).above, nullptr);
    DestroyWindow(game);
}

TEST_F(CDialogFixture, AClickOnTheWaitingGameBringsItsBoxForward) {
    HWND game = MakeGameWindow();
    g_gameClicks = 0;
    struct SLook {
        HWND box;
        HWND activeAfterClick;
        HWND activeAfterFocus;
        int clicksOnGame;
    } look{};
    int step = 0;
    mirabu::dialog::SetDialogDriver([&](HWND box) {
        switch (step++) {
            case 0:
                look.box = box;
                // The player goes to another program and comes back with a click on the game.
                mirabu::InjectInput(Event(mirabu::EInputKind::FocusLoss));
                mirabu::InjectInput(Event(mirabu::EInputKind::MouseDown));
                mirabu::InjectInput(Event(mirabu::EInputKind::MouseUp));
                return true;
            case 1:
                look.activeAfterClick = GetActiveWindow();
                look.clicksOnGame = g_gameClicks;
                // And once more, the display's focus given to the game (a window manager's click).
                mirabu::InjectInput(Event(mirabu::EInputKind::FocusLoss));
                mirabu::InjectInput(Event(mirabu::EInputKind::FocusGain));
                return true;
            default:
                look.activeAfterFocus = GetActiveWindow();
                return false;
        }
    });
    EXPECT_EQ(MessageBoxW(game, u"セーブしますか？", u"確認", MB_YESNO), IDYES);
    ASSERT_NE(look.box, nullptr);
    EXPECT_EQ(look.activeAfterClick, look.box);
    EXPECT_EQ(look.clicksOnGame, 0) << "the waiting game took the click itself";
    EXPECT_EQ(look.activeAfterFocus, look.box);
    // With the box gone the game takes clicks again.
    mirabu::InjectInput(Event(mirabu::EInputKind::MouseDown));
    mirabu::InjectInput(Event(mirabu::EInputKind::MouseUp));
    MSG m{};
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageW(&m);
    }
    EXPECT_EQ(g_gameClicks, 2);
    DestroyWindow(game);
}
