// The backend without a screen: windows exist only in the table, frames stay in memory, input
// comes from the script or from tests.
#include "platform/window/Letterbox.h"
#include "platform/window/WindowCore.h"

#include "platform/base/Clock.h"

namespace mirabu::wnd {

namespace {

class CHeadlessBackend final : public IBackend {
public:
    bool Headless() const override { return true; }

    std::vector<SDisplayDesc> Displays() override {
        SCore& c = Core();
        Lock lk(c.mx);
        return c.headlessDisplays;
    }

    void CreateSurface(HWND hwnd, const std::u16string&, RECT) override {
        Lock lk(Core().mx);
        m_monitors[hwnd] = RECT{};
    }
    void DestroySurface(HWND hwnd) override {
        Lock lk(Core().mx);
        m_monitors.erase(hwnd);
    }
    void SetTitle(HWND, const std::u16string&) override {}
    void SetGeometry(HWND, RECT) override {}
    void SetVisible(HWND, bool) override {}
    void SetMinimized(HWND, bool) override {}
    void Raise(HWND) override {}
    void SetFullscreen(HWND hwnd, bool fullscreen, RECT monitor) override {
        Lock lk(Core().mx);
        m_monitors[hwnd] = fullscreen ? monitor : RECT{};
    }

    bool OutputSize(HWND hwnd, int* w, int* h) override {
        SCore& c = Core();
        Lock lk(c.mx);
        auto win = Find(hwnd);
        if (!win) {
            return false;
        }
        auto it = m_monitors.find(hwnd);
        if (win->fullscreen && it != m_monitors.end() && it->second.right > it->second.left) {
            *w = it->second.right - it->second.left;
            *h = it->second.bottom - it->second.top;
        } else {
            SIZE s = ClientSize(*win);
            *w = s.cx;
            *h = s.cy;
        }
        return true;
    }

    // The headless display refreshes at 60 Hz. A present with vertical sync waits for the next
    // blank when the presenting thread drives a virtual clock (the clock moves there at once);
    // on the real clock headless presents never wait, as nothing is shown.
    void Present(HWND, const std::uint32_t*, int, int, int, bool vsync) override {
        IClockSource& clock = CurrentClock();
        if (!vsync || clock.TimedWaitMode() != ETimedWait::AdvanceClock) {
            return;
        }
        // Blank k falls at k / 60 s, rounded down to the microsecond.
        constexpr ULONGLONG kRefreshHz = 60;
        const ULONGLONG now = clock.NowUs();
        ULONGLONG blank = now * kRefreshHz / 1000000 + 1;
        ULONGLONG at = blank * 1000000 / kRefreshHz;
        if (at <= now) {
            at = (blank + 1) * 1000000 / kRefreshHz;
        }
        clock.SkipUs(at - now);
    }

    // What a screen would show: the last frame letterboxed into the output, black around it.
    bool Capture(HWND hwnd, std::vector<std::uint32_t>* px, int* w, int* h) override {
        std::vector<std::uint32_t> frame;
        int fw = 0, fh = 0;
        if (!GetLastFrame(hwnd, &frame, &fw, &fh)) {
            return false;
        }
        int ow = 0, oh = 0;
        if (!OutputSize(hwnd, &ow, &oh) || ow <= 0 || oh <= 0) {
            return false;
        }
        SLetterbox box = ComputeLetterbox(ow, oh, fw, fh);
        px->assign(static_cast<size_t>(ow) * oh, 0);
        for (int y = box.y; y < box.y + box.height; ++y) {
            for (int x = box.x; x < box.x + box.width; ++x) {
                POINT f = OutputToFrame(box, fw, fh, x, y);
                if (f.x >= 0 && f.y >= 0 && f.x < fw && f.y < fh) {
                    (*px)[static_cast<size_t>(y) * ow + x] =
                        frame[static_cast<size_t>(f.y) * fw + f.x];
                }
            }
        }
        *w = ow;
        *h = oh;
        return true;
    }

    void Pump() override {}
    void Wait(DWORD) override {}
    void Wake() override {}
    bool PointerInOutput(HWND, int*, int*) override { return false; }
    void Warp(HWND, int, int) override {}
    void ApplyCursor(SCursor*, bool) override {}
    void FreeCursor(SCursor*) override {}
    void SetTextInput(bool) override {}
    void SetTextInputRect(HWND, RECT) override {}
    void SetScreenSaver(bool) override {}

    void SetClipboard(const std::u16string& text) override {
        Lock lk(Core().mx);
        m_clipboard = text;
    }
    std::optional<std::u16string> GetClipboard() override {
        Lock lk(Core().mx);
        return m_clipboard;
    }

private:
    std::map<HWND, RECT> m_monitors;
    std::u16string m_clipboard;
};

} // namespace

std::unique_ptr<IBackend> CreateHeadlessBackend() {
    return std::make_unique<CHeadlessBackend>();
}

} // namespace mirabu::wnd
