// The program on a desktop with a window manager: a virtual X server and openbox of the test's
// own, the program's window and a box over it in a child process on the real backend, and a
// player's click on the game window while the box waits. Runs as a test of its own, one at a time.
#include "XDesktopProbe.h"

#include "platform/dialog/WinDialog.h"
#include "platform/window/WindowSystem.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

pid_t Spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return 0;
    }
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Ends a helper process the test started.
void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        WaitFor(pid);
    }
}

// A helper process of the test, ended with the test however it ends.
class CHelper {
public:
    explicit CHelper(pid_t pid) : m_pid(pid) {}
    ~CHelper() { Stop(m_pid); }
    CHelper(const CHelper&) = delete;
    CHelper& operator=(const CHelper&) = delete;
    pid_t Pid() const { return m_pid; }
    // Waits for its end: its exit code.
    int Wait() {
        const int code = WaitFor(m_pid);
        m_pid = 0;
        return code;
    }

private:
    pid_t m_pid;
};

// An X server of the test's own; its display name once it takes connections.
pid_t StartXServer(std::string* display) {
    int fds[2];
    if (pipe(fds) != 0) {
        return 0;
    }
    pid_t pid = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                       "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (pid && read(fds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        Stop(pid);
        return 0;
    }
    *display = ":" + number;
    return pid;
}

LRESULT CALLBACK ManagedGameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The game window on the real backend, shown with one frame of a plain colour; null when the
// run is headless or the window could not be made.
HWND ShowGameWindow(int width, int height) {
    unsetenv("MIRABU_HEADLESS");
    if (mirabu::IsHeadless()) {
        return nullptr;
    }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ManagedGameProc;
    wc.lpszClassName = u"DesktopGame";
    RegisterClassExW(&wc);
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
    HWND game =
        CreateWindowExW(0, u"DesktopGame", u"Game", WS_OVERLAPPEDWINDOW, 60, 60, r.right - r.left,
                        r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
    if (!game) {
        return nullptr;
    }
    ShowWindow(game, SW_SHOW);
    std::vector<std::uint32_t> frame(static_cast<size_t>(width) * height, 0x00305070);
    mirabu::PresentFrame(game, frame.data(), width, height, width * 4, false);
    return game;
}

// The program's side: the game window with a frame, and a box over it that waits for the player.
int RunGameWithABox() {
    HWND game = ShowGameWindow(640, 480);
    if (!game) {
        return 3;
    }
    if (MessageBoxW(game, u"セーブデータを上書きしますか？", u"Box", MB_OK) != IDOK) {
        return 4;
    }
    DestroyWindow(game);
    return 0;
}

// The program's side: the game window shown, then waiting for messages until the display goes
// away. Tells `readyFd` once the window is up.
int RunGameUntilTheDisplayGoes(int readyFd) {
    if (!ShowGameWindow(320, 240)) {
        return 3;
    }
    if (write(readyFd, "r", 1) != 1) {
        return 4;
    }
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 5;
}

// Pictures for a person to look at, when MIRABU_SHOT_DIR names a folder.
void Shot(xprobe::CDesktop& desktop, const char* name) {
    const char* dir = std::getenv("MIRABU_SHOT_DIR");
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    if (dir && desktop.Screenshot(&px, &w, &h)) {
        mirabu::WritePng(std::string(dir) + "/" + name, px.data(), w, h, w * 4);
    }
}

} // namespace

TEST(DesktopWithWindowManager, TheBoxStaysAboveTheGameAndKeepsTheFocus) {
    std::string display;
    const CHelper server(StartXServer(&display));
    ASSERT_NE(server.Pid(), 0) << "Xvfb did not start";
    const std::string oldDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    // The connection closes before the server ends, and the window manager before the connection.
    xprobe::CDesktop desktop;
    ASSERT_TRUE(desktop.Open(display));
    const CHelper wm(Spawn({"openbox", "--sm-disable"}));
    ASSERT_NE(wm.Pid(), 0) << "openbox did not start";
    desktop.WaitForWindowManager();

    const pid_t child = fork();
    if (child == 0) {
        _exit(RunGameWithABox());
    }
    CHelper program(child);
    ASSERT_GT(program.Pid(), 0);
    const unsigned long game = desktop.WaitForWindow("Game");
    const unsigned long box = desktop.WaitForWindow("Box");
    desktop.WaitUntilActive(box);
    EXPECT_EQ(desktop.TransientFor(box), game);
    EXPECT_TRUE(desktop.HasState(box, "_NET_WM_STATE_MODAL"));
    Shot(desktop, "wm-box-up.png");

    // The player clicks the game window beside the box.
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(desktop.Geometry(game, &x, &y, &w, &h));
    EXPECT_EQ(WaitFor(Spawn({"xdotool", "mousemove", std::to_string(x + 20), std::to_string(y + 20),
                             "click", "1"})),
              0);
    desktop.RoundTripThroughWindowManager();
    Shot(desktop, "wm-after-click.png");
    EXPECT_TRUE(desktop.IsAbove(box, game)) << "the click buried the box under the game";
    EXPECT_EQ(desktop.ActiveWindow(), box) << "the click took the focus from the box";

    // The player answers the box; the program goes on and ends.
    desktop.WaitUntilActive(box);
    EXPECT_EQ(WaitFor(Spawn({"xdotool", "key", "Return"})), 0);
    EXPECT_EQ(program.Wait(), 0);
    if (oldDisplay.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", oldDisplay.c_str(), 1);
    }
}

// The X server ends under the running program: the program ends at once with exit code 1 and a
// line that says why, instead of through Xlib's exit() with its other threads still running.
TEST(LostDisplay, TheProgramEndsAtOnceWhenItsDisplayGoesAway) {
    std::string display;
    pid_t server = StartXServer(&display);
    ASSERT_NE(server, 0) << "Xvfb did not start";
    const std::string oldDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display.c_str(), 1);
    int ready[2], err[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        _exit(RunGameUntilTheDisplayGoes(ready[1]));
    }
    close(ready[1]);
    close(err[1]);
    CHelper program(child);
    ASSERT_GT(program.Pid(), 0);
    char c = 0;
    EXPECT_EQ(read(ready[0], &c, 1), 1) << "the game window did not come up";
    close(ready[0]);

    Stop(server);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) {
        said.append(buf, static_cast<std::size_t>(n));
    }
    close(err[0]);
    EXPECT_EQ(program.Wait(), 1) << said;
    EXPECT_NE(said.find("The connection to the X display " + display + " was lost"),
              std::string::npos)
        << said;
    if (oldDisplay.empty()) {
        unsetenv("DISPLAY");
    } else {
        setenv("DISPLAY", oldDisplay.c_str(), 1);
    }
}
