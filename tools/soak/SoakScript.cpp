#include "tools/soak/SoakScript.h"

#include <array>
#include <cstdio>
#include <utility>

namespace soak {

namespace {

// splitmix64: small, and the same sequence everywhere.
class CRandom {
public:
    explicit CRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t Next() {
        std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi, both included.
    int Range(int lo, int hi) {
        return lo + static_cast<int>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
    }
    template <typename T, std::size_t N>
    const T& Pick(const std::array<T, N>& items) {
        return items[Next() % N];
    }

private:
    std::uint64_t m_state;
};

enum class EAction {
    ClickLine,  // advance the text
    ClickMenu,  // a button or a list row anywhere
    Choice,     // the choices stand in the middle
    Decide,     // Enter, Space or the pad's A
    RightClick, // the menu, or back
    Navigate,   // arrows, the pad's d-pad
    Escape,
    FunctionKey,
    DoubleClick,
    Wheel,
    MouseMove,
    PadButton,
    FocusAway,
    Minimise,
};

struct SWeighted {
    EAction action;
    int weight;
};

constexpr std::array<SWeighted, 14> kActions = {{
    {EAction::ClickLine, 30},
    {EAction::ClickMenu, 14},
    {EAction::Choice, 10},
    {EAction::Decide, 10},
    {EAction::RightClick, 7},
    {EAction::Navigate, 9},
    {EAction::Escape, 3},
    {EAction::FunctionKey, 3},
    {EAction::DoubleClick, 3},
    {EAction::Wheel, 3},
    {EAction::MouseMove, 4},
    {EAction::PadButton, 5},
    {EAction::FocusAway, 1},
    {EAction::Minimise, 1},
}};

bool Holds(const SRect& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// The areas a point is drawn again for (the Quits and the title's Exit).
bool InRedrawArea(int x, int y) {
    for (const SRect& r : {kTitleExit, kGameMenuQuit, kSaveScreenQuit}) {
        if (Holds(r, x, y)) {
            return true;
        }
    }
    return false;
}

class CWriter {
public:
    CWriter(std::uint64_t seed, std::uint32_t frames) : m_random(seed), m_frames(frames) {}

    std::string Write(std::uint64_t seed) {
        Line("# A soak run's random input, seed " + std::to_string(seed) + ".");
        Line("# frames: " + std::to_string(m_frames));
        Event(1, "pad connect 0 controller");
        int total = 0;
        for (const auto& a : kActions) {
            total += a.weight;
        }
        // Events stop a little before the end, so that the last ones are answered in frames.
        while (m_frame + 60 < m_frames) {
            m_frame += static_cast<std::uint32_t>(m_random.Range(2, 40));
            int roll = m_random.Range(0, total - 1);
            EAction action = kActions[0].action;
            for (const auto& a : kActions) {
                if (roll < a.weight) {
                    action = a.action;
                    break;
                }
                roll -= a.weight;
            }
            Act(action);
        }
        return m_text;
    }

private:
    void Line(const std::string& text) {
        m_text += text;
        m_text += '\n';
    }
    void Event(std::uint32_t frame, const std::string& what) {
        Line("@" + std::to_string(frame) + " " + what);
    }
    void Event(const std::string& what) { Event(m_frame, what); }

    void MoveTo(int x, int y) {
        m_pointerX = x;
        m_pointerY = y;
    }
    // A mouse event at a point; the script's pointer goes there.
    void Mouse(const std::string& what, int x0, int y0, int x1, int y1) {
        const auto [x, y] = Point(x0, y0, x1, y1);
        MoveTo(x, y);
        Event("mouse " + what + " " + std::to_string(x) + " " + std::to_string(y));
    }

    // A point of the frame outside the areas no click may land in.
    std::pair<int, int> Point(int x0, int y0, int x1, int y1) {
        int x = 0, y = 0;
        do {
            x = m_random.Range(x0, x1);
            y = m_random.Range(y0, y1);
        } while (InRedrawArea(x, y));
        for (const SRect& r : kSettingsAreas) {
            if (Holds(r, x, y)) {
                y -= kSettingsShift;
            }
        }
        return {x, y};
    }

    // A key or pad press that may decide whatever has the focus: the pointer moves first, in the
    // same frame, so that the focus is the item under a decision point and not where the arrows
    // took it (a Quit, the title's Exit).
    void Decision(const std::string& press) {
        const int k = m_pointerX == kDecidePoints[0][0] && m_pointerY == kDecidePoints[0][1];
        MoveTo(kDecidePoints[k][0], kDecidePoints[k][1]);
        Event("mouse move " + std::to_string(m_pointerX) + " " + std::to_string(m_pointerY));
        Event(press);
    }

    void Act(EAction action) {
        static constexpr std::array<const char*, 8> kNavigate = {
            "key press UP",     "key press DOWN",   "key press LEFT",   "key press RIGHT",
            "pad press 0 DOWN", "pad press 0 UP",   "pad press 0 LEFT", "pad press 0 RIGHT"};
        // F5 stands where F1 (the settings dialog) stood, so that the draws stay as they were.
        static constexpr std::array<const char*, 6> kFunction = {
            "key press F2", "key press F3", "key press F8", "key press F9", "key press F5",
            "key press TAB"};
        static constexpr std::array<const char*, 4> kDecide = {
            "key press RETURN", "key press SPACE", "key press Z", "pad press 0 A"};
        static constexpr std::array<const char*, 5> kPad = {
            "pad press 0 B", "pad press 0 X", "pad press 0 Y", "pad press 0 START",
            "pad press 0 RB"};
        switch (action) {
            case EAction::ClickLine:
                Mouse("click left", 100, 150, 700, 520);
                break;
            case EAction::ClickMenu:
                Mouse("click left", 0, 0, 799, 599);
                break;
            case EAction::Choice:
                Mouse("click left", 250, 180, 550, 420);
                break;
            case EAction::Decide:
                Decision(m_random.Pick(kDecide));
                break;
            case EAction::RightClick:
                Mouse("click right", 0, 0, 799, 599);
                break;
            case EAction::Navigate:
                Event(m_random.Pick(kNavigate));
                break;
            case EAction::Escape:
                Event("key press ESCAPE");
                break;
            case EAction::FunctionKey:
                Event(m_random.Pick(kFunction));
                break;
            case EAction::DoubleClick:
                Mouse("dblclick left", 0, 0, 799, 599);
                break;
            case EAction::Wheel:
                Event(std::string("wheel ") + (m_random.Range(0, 1) ? "120" : "-120"));
                break;
            case EAction::MouseMove:
                Mouse("move", 0, 0, 799, 599);
                break;
            case EAction::PadButton:
                Decision(m_random.Pick(kPad));
                break;
            case EAction::FocusAway:
                Event("focus lose");
                m_frame += static_cast<std::uint32_t>(m_random.Range(1, 60));
                Event("focus gain");
                break;
            case EAction::Minimise:
                Event("minimize");
                m_frame += static_cast<std::uint32_t>(m_random.Range(1, 60));
                Event("restore");
                break;
        }
    }

    CRandom m_random;
    std::uint32_t m_frames;
    std::uint32_t m_frame = 1;
    std::string m_text;
    int m_pointerX = -1;
    int m_pointerY = -1;
};

} // namespace

std::string MakeSoakScript(std::uint64_t seed, std::uint32_t frames) {
    return CWriter(seed, frames).Write(seed);
}

} // namespace soak
