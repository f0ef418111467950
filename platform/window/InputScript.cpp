// The input script: one event per line, keyed to the number of presented frames.
#include "platform/window/HeadlessWindow.h"
#include "platform/window/VirtualKeys.h"
#include "platform/window/WindowCore.h"

#include <cctype>
#include <charconv>
#include <string>

namespace mirabu {

namespace {

// Cuts a line into its blank-separated words. The views point into the caller's line and nothing
// is copied; ParseInputScript counts on that when it works out the source range from word
// addresses.
std::vector<std::string_view> Split(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        size_t j = i;
        while (j < line.size() && !std::isspace(static_cast<unsigned char>(line[j]))) {
            ++j;
        }
        // Trailing blanks end the inner loops with j == i. Without this test they would add an
        // empty word, and ParseInputScript reads words[0][0] without checking the length.
        if (j > i) {
            out.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return out;
}

// The rest of the line after the first n words (for text and dialog answers).
std::string_view RestAfter(std::string_view line, size_t words) {
    size_t i = 0;
    for (size_t w = 0; w < words; ++w) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        }
    }
    // Just one separator is dropped, so further blanks belong to the text: "text   hi" with one
    // word skipped gives "  hi".
    if (i < line.size()) {
        ++i; // one separating space
    }
    std::string_view rest = line.substr(std::min(i, line.size()));
    // Trailing blanks go before the quotes are looked at. A text that must end in spaces can
    // therefore be quoted: the quoted part keeps its own blanks, while those after the closing
    // quote are lost.
    while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t')) {
        rest.remove_suffix(1);
    }
    // Strips one outer pair and knows no escapes, so quotes further inside stay as they are. The
    // length test keeps a lone quote from being taken for both ends.
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
        rest = rest.substr(1, rest.size() - 2);
    }
    return rest;
}

// Reads a decimal or 0x number with an optional sign: "0x10" gives 16 and "-0x10" gives -16. On
// failure *out is left untouched.
bool ParseInt(std::string_view s, long long* out) {
    if (s.empty()) {
        return false;
    }
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The length must exceed two so that a bare "0x" is not left with no digits; it is read as
    // decimal instead and fails at the 'x'.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    long long v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
    // The whole word has to be consumed, so "12x" is refused rather than read as 12. A number too
    // large for long long also ends here, through r.ec.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) {
        return false;
    }
    *out = neg ? -v : v;
    return true;
}

// The result is the position in the list, from 0 for left to 4 for x2. The comparison is
// case-sensitive, unlike that of the pad names below.
bool ParseButton(std::string_view s, int* button) {
    static constexpr std::string_view kNames[] = {"left", "right", "middle", "x1", "x2"};
    for (int i = 0; i < 5; ++i) {
        if (s == kNames[i]) {
            *button = i;
            return true;
        }
    }
    return false;
}

// Pad button and axis names: the layout of a controller (SDL's game-controller order).
bool ParsePadButton(std::string_view s, int* index) {
    static constexpr std::string_view kNames[] = {"a",     "b",     "x",    "y",    "back",
                                                  "guide", "start", "ls",   "rs",   "lb",
                                                  "rb",    "up",    "down", "left", "right"};
    // Compared in lower case, so "Start" and "start" both give 6. The original spelling in s is
    // still used for the number below.
    std::string lower(s);
    for (char& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (int i = 0; i < 15; ++i) {
        if (lower == kNames[i]) {
            *index = i;
            return true;
        }
    }
    // A plain number is the fallback: "7" means the same as "ls", and values up to 31 reach
    // buttons that have no name in the list.
    long long v = 0;
    if (ParseInt(s, &v) && v >= 0 && v < 32) {
        *index = static_cast<int>(v);
        return true;
    }
    return false;
}

// Works like ParsePadButton: the six names give 0 to 5 in any letter case, and plain numbers are
// accepted from 0 to 7.
bool ParsePadAxis(std::string_view s, int* index) {
    static constexpr std::string_view kNames[] = {"lx", "ly", "rx", "ry", "lt", "rt"};
    std::string lower(s);
    for (char& ch : lower) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    for (int i = 0; i < 6; ++i) {
        if (lower == kNames[i]) {
            *index = i;
            return true;
        }
    }
    long long v = 0;
    if (ParseInt(s, &v) && v >= 0 && v < 8) {
        *index = static_cast<int>(v);
        return true;
    }
    return false;
}

// Directions are bit sets: up 1, right 2, down 4, left 8. A diagonal is the sum of its two parts
// in either word order, so "up-right" is 1 + 2 = 3 and "down-left" is 4 + 8 = 12.
bool ParseHatDirection(std::string_view s, int* bits) {
    static constexpr struct {
        std::string_view name;
        int bits;
    } kDirs[] = {{"centre", 0},     {"center", 0},     {"up", 1},         {"right", 2},
                 {"down", 4},       {"left", 8},       {"up-right", 3},   {"right-up", 3},
                 {"down-right", 6}, {"right-down", 6}, {"down-left", 12}, {"left-down", 12},
                 {"up-left", 9},    {"left-up", 9}};
    for (const auto& d : kDirs) {
        if (s == d.name) {
            *bits = d.bits;
            return true;
        }
    }
    return false;
}

// "pad connect N controller|joystick", "pad disconnect N", "pad down|up|press N BUTTON",
// "pad axis N AXIS VALUE", "pad hat N H DIR".
bool ParsePadLine(const std::vector<std::string_view>& args, SInputEvent ev,
                  std::vector<SInputEvent>* events, std::string* what) {
    // args holds the words after "pad": the action first, then the pad number, which even
    // "connect" needs. On failure *what tells the reason and no event has been added.
    long long pad = 0;
    if (args.size() < 2 || !ParseInt(args[1], &pad) || pad < 0 || pad > 15) {
        *what = "pad needs an action and a pad number 0..15";
        return false;
    }
    // ev is a private copy in which ParseInputScript has already set the frame, line and source,
    // so only the pad fields are filled in here.
    ev.kind = EInputKind::Pad;
    ev.pad.pad = static_cast<int>(pad);
    const std::string_view action = args[0];
    if (action == "connect") {
        if (args.size() != 3 || (args[2] != "controller" && args[2] != "joystick")) {
            *what = "pad connect needs controller|joystick";
            return false;
        }
        ev.pad.op = EPadScriptOp::Connect;
        // For Connect the value tells the kind of device: 0 for a controller, 1 for a joystick.
        ev.pad.value = args[2] == "controller" ? 0 : 1;
        events->push_back(ev);
    } else if (action == "disconnect") {
        if (args.size() != 2) {
            *what = "pad disconnect needs a pad number";
            return false;
        }
        ev.pad.op = EPadScriptOp::Disconnect;
        events->push_back(ev);
    } else if (action == "down" || action == "up" || action == "press") {
        if (args.size() != 3 || !ParsePadButton(args[2], &ev.pad.index)) {
            *what = "unknown pad button";
            return false;
        }
        ev.pad.op = EPadScriptOp::Button;
        ev.pad.value = action == "up" ? 0 : 1;
        events->push_back(ev);
        // A press becomes two events on the same frame, value 1 and then value 0.
        if (action == "press") {
            ev.pad.value = 0;
            events->push_back(ev);
        }
    } else if (action == "axis") {
        long long value = 0;
        // The word count is tested first because the later tests index args[2] and args[3]; the
        // short circuit keeps a short line from reading past the end. The limits are those of a
        // signed 16-bit value.
        if (args.size() != 4 || !ParsePadAxis(args[2], &ev.pad.index) ||
            !ParseInt(args[3], &value) || value < -32768 || value > 32767) {
            *what = "pad axis needs an axis and a value -32768..32767";
            return false;
        }
        ev.pad.op = EPadScriptOp::Axis;
        ev.pad.value = static_cast<int>(value);
        events->push_back(ev);
    } else if (action == "hat") {
        long long hat = 0;
        // The direction bits go straight into ev.pad.value; the hat number is copied to the index
        // further down, once the whole line has passed.
        if (args.size() != 4 || !ParseInt(args[2], &hat) || hat < 0 || hat > 3 ||
            !ParseHatDirection(args[3], &ev.pad.value)) {
            *what = "pad hat needs a hat 0..3 and a direction";
            return false;
        }
        ev.pad.op = EPadScriptOp::Hat;
        ev.pad.index = static_cast<int>(hat);
        events->push_back(ev);
    } else {
        *what = "unknown pad action \"" + std::string(action) + "\"";
        return false;
    }
    return true;
}

} // namespace

// Appends the events in script order, with frame numbers that do not decrease. It stops at the
// first bad line and returns false with "line N: ..." in *error; events and answers from earlier
// lines stay in the lists. error and dialogAnswers may be null, events may not.
bool ParseInputScript(std::string_view text, std::vector<SInputEvent>* events,
                      std::vector<std::u16string>* dialogAnswers, std::string* error) {
    // The running frame number. A line without a frame prefix uses the value left by the lines
    // before it, so consecutive plain lines land on the same frame.
    std::uint32_t frame = 0;
    size_t lineNo = 0;
    size_t pos = 0;
    auto fail = [&](const std::string& what) {
        if (error) {
            *error = "line " + std::to_string(lineNo) + ": " + what;
        }
        return false;
    };
    // A text that ends in a newline gets one more pass with an empty line, and an empty text gets
    // a single one; both find no words and leave the loop.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        auto words = Split(line);
        // A '#' makes a comment only at the start of the first word. Further on it is ordinary
        // input, so "text #1" keeps it.
        if (words.empty() || words[0][0] == '#') {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        size_t w = 0;
        // "@N" is an absolute frame and "+N" counts from the running frame: after "@100", "+30"
        // means frame 130.
        if (words[0][0] == '@' || words[0][0] == '+') {
            long long v = 0;
            if (!ParseInt(words[0].substr(1), &v) || v < 0 || v > 0xFFFFFFFFll) {
                return fail("bad frame \"" + std::string(words[0]) + "\"");
            }
            std::uint32_t next = words[0][0] == '@' ? static_cast<std::uint32_t>(v)
                                                    : frame + static_cast<std::uint32_t>(v);
            // This also catches a sum that wraps around 32 bits: 0xFFFFFFF0 plus 0x20 becomes
            // 0x10, which is below the running frame. An equal frame is accepted.
            if (next < frame) {
                return fail("frames must not go backwards");
            }
            frame = next;
            w = 1;
        }
        if (w >= words.size()) {
            return fail("missing command");
        }
        std::string_view cmd = words[w];
        size_t argc = words.size() - w - 1;
        // arg does not check its index, so each branch has to test argc before it reads an
        // argument.
        auto arg = [&](size_t i) { return words[w + 1 + i]; };
        SInputEvent ev;
        ev.frame = frame;
        ev.line = static_cast<std::uint32_t>(lineNo);
        // Keeps the line from its first word to its last, frame prefix included and outer blanks
        // left off. The pointer differences are valid because the words are views into line.
        ev.source = std::string(line.substr(words.front().data() - line.data(),
                                            words.back().data() + words.back().size() -
                                                words.front().data()));
        // Stores a copy of ev as it stands, so a branch fills in the fields first and may change
        // some and push again to make several events from one line.
        auto push = [&](EInputKind kind) {
            ev.kind = kind;
            events->push_back(ev);
        };
        if (cmd == "key") {
            if (argc != 2) {
                return fail("key needs down|up|press and a key");
            }
            // A result of 0 stands for an unknown name, so it is refused before the action is even
            // looked at.
            ev.vk = VirtualKeyFromName(arg(1));
            if (ev.vk == 0) {
                return fail("unknown key \"" + std::string(arg(1)) + "\"");
            }
            if (arg(0) == "down") {
                push(EInputKind::KeyDown);
            } else if (arg(0) == "up") {
                push(EInputKind::KeyUp);
            } else if (arg(0) == "press") {
                push(EInputKind::KeyDown);
                push(EInputKind::KeyUp);
            } else {
                return fail("key needs down|up|press");
            }
        } else if (cmd == "text") {
            // Taken from the raw line and not from the words, so spacing inside the text survives.
            // w + 1 skips the command and, if there is one, the frame prefix. A bare "text" still
            // pushes an event.
            ev.text = wnd::ToUtf16(RestAfter(line, w + 1));
            push(EInputKind::Text);
        } else if (cmd == "mouse") {
            if (argc < 1) {
                return fail("mouse needs an action");
            }
            std::string_view action = arg(0);
            if (action == "move") {
                long long x = 0, y = 0;
                if (argc != 3 || !ParseInt(arg(1), &x) || !ParseInt(arg(2), &y)) {
                    return fail("mouse move needs x y");
                }
                ev.x = static_cast<int>(x);
                ev.y = static_cast<int>(y);
                push(EInputKind::MouseMove);
            } else if (action == "leave") {
                push(EInputKind::MouseLeave);
            } else if (action == "down" || action == "up" || action == "click" ||
                       action == "dblclick") {
                if ((argc != 2 && argc != 4) || !ParseButton(arg(1), &ev.button)) {
                    return fail("mouse " + std::string(action) +
                                " needs left|right|middle|x1|x2 and optionally x y");
                }
                // With a position, a move is pushed first so that the pointer is there before the
                // button changes. The button events made from the same ev carry the same x and y.
                if (argc == 4) {
                    long long x = 0, y = 0;
                    if (!ParseInt(arg(2), &x) || !ParseInt(arg(3), &y)) {
                        return fail("bad mouse position");
                    }
                    ev.x = static_cast<int>(x);
                    ev.y = static_cast<int>(y);
                    push(EInputKind::MouseMove);
                }
                if (action == "down") {
                    push(EInputKind::MouseDown);
                } else if (action == "up") {
                    push(EInputKind::MouseUp);
                } else {
                    push(EInputKind::MouseDown);
                    push(EInputKind::MouseUp);
                    // A double click is four events: down, up, down, up. The second press is the
                    // one marked with clicks = 2, and the count goes back to 1 for the last
                    // release.
                    if (action == "dblclick") {
                        ev.clicks = 2;
                        push(EInputKind::MouseDown);
                        ev.clicks = 1;
                        push(EInputKind::MouseUp);
                    }
                }
            } else {
                return fail("unknown mouse action \"" + std::string(action) + "\"");
            }
        } else if (cmd == "wheel") {
            long long d = 0;
            if (argc != 1 || !ParseInt(arg(0), &d) || d < -32768 || d > 32767) {
                return fail("wheel needs a delta (120 per notch)");
            }
            ev.delta = static_cast<int>(d);
            push(EInputKind::Wheel);
        } else if (cmd == "focus") {
            if (argc == 1 && arg(0) == "gain") {
                push(EInputKind::FocusGain);
            } else if (argc == 1 && (arg(0) == "lose" || arg(0) == "loss" || arg(0) == "lost")) {
                push(EInputKind::FocusLoss);
            } else {
                return fail("focus needs gain|lose");
            }
        } else if (cmd == "minimize" || cmd == "minimise") {
            push(EInputKind::Minimize);
        } else if (cmd == "restore") {
            push(EInputKind::Restore);
        } else if (cmd == "close") {
            push(EInputKind::Close);
        } else if (cmd == "expose") {
            push(EInputKind::Expose);
        } else if (cmd == "display") {
            long long bits = 0, dw = 0, dh = 0;
            // Width and height are given together or not at all; when left out they stay 0 in the
            // event.
            if ((argc != 1 && argc != 3) || !ParseInt(arg(0), &bits) ||
                (argc == 3 && (!ParseInt(arg(1), &dw) || !ParseInt(arg(2), &dh)))) {
                return fail("display needs bits [width height]");
            }
            ev.bits = static_cast<int>(bits);
            ev.width = static_cast<int>(dw);
            ev.height = static_cast<int>(dh);
            push(EInputKind::DisplayChange);
        } else if (cmd == "syscommand") {
            long long id = 0;
            if (argc != 1 || !ParseInt(arg(0), &id) || id < 0 || id > 0xFFFF) {
                return fail("syscommand needs an id");
            }
            ev.id = static_cast<UINT>(id);
            push(EInputKind::SysCommand);
        } else if (cmd == "pad") {
            // Skips the command itself, so that args[0] is the action ParsePadLine expects. That
            // function pushes its own events, since one line can make two.
            std::vector<std::string_view> args(words.begin() + static_cast<long>(w) + 1,
                                               words.end());
            std::string what;
            if (!ParsePadLine(args, ev, events, &what)) {
                return fail(what);
            }
        } else if (cmd == "dump") {
            // A plain name only: the frame goes into the dump folder and nowhere else.
            const std::string_view name = argc == 1 ? arg(0) : std::string_view();
            // A wrong number of words leaves the name empty, so this one test reports that case as
            // well.
            if (name.empty() || name == "." || name == ".." ||
                name.find_first_of("/\\:") != std::string_view::npos) {
                return fail("dump needs a file name without folders");
            }
            ev.name = std::string(name) + ".png";
            push(EInputKind::DumpFrame);
        } else if (cmd == "dialog") {
            // Answers go on a list of their own, in script order and without a frame. A frame
            // prefix on such a line still moves the running frame for the lines after it. Without
            // a list the line is accepted and dropped.
            if (dialogAnswers) {
                dialogAnswers->push_back(wnd::ToUtf16(RestAfter(line, w + 1)));
            }
        } else {
            return fail("unknown command \"" + std::string(cmd) + "\"");
        }
        if (end == text.size()) {
            break;
        }
    }
    return true;
}

} // namespace mirabu
