// Shared pieces of the widget tests: a control fed with a scripted input state frame by frame,
// and a recorder that wraps item procedures and writes down every message and notification.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/userinterface/WidgetRoot.h"
#include "lib/app/InputPlus.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "tests/lib/app/LogTestSupport.h"

namespace widgettest {

using namespace GsUIF;

// Input actions.
constexpr DWORD kLeftClick = 0x1;
constexpr DWORD kRightClick = 0x2;
constexpr DWORD kUp = 0x8;
constexpr DWORD kDown = 0x10;
constexpr DWORD kLeft = 0x20;
constexpr DWORD kRight = 0x40;
constexpr DWORD kDecide = 0x80;
constexpr DWORD kCancel = 0x100;

inline std::string IdOf(const CItem* item) {
    return item != nullptr ? std::to_string(item->GetId()) : std::string("null");
}

// What the recorded procedures saw, in order. Messages: "input@5", "mouse@5:10,20,1",
// "wheel@5:-1", "kill@5>6", "set@6<5:m", "hit@5", "create@5", "destroy@5", "navigate@5",
// "move@1:256>6". Notifications received by a parent: "n4@5" (code @ sender), "n8@5<4:1",
// "n9@5>6", "n16@5:2:1" (value and flag), "n20@5:7" (position).
class CRecorder {
public:
    CRecorder() { s_current = this; }
    ~CRecorder() { s_current = nullptr; }
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // Wraps the item's procedure; the form keeps working through the original.
    void Watch(CItem* item) {
        m_Original[item] = item->GetProcedure();
        item->SetProcedure(&Proc);
    }
    // The answer a watched parent gives to a notification code (instead of its own).
    void Answer(WORD parentId, DWORD code, DWORD answer) { m_Answers[{parentId, code}] = answer; }
    // Runs when a watched parent receives the notification code.
    void OnNotify(DWORD code, std::function<void(const SNotify&)> action) {
        m_Actions[code] = std::move(action);
    }
    // Records FM_HITTEST too (off: the hit test runs for many items every frame).
    void RecordHitTests(bool on) { m_HitTests = on; }

    std::vector<std::string>& Events() { return m_Events; }
    // Only the notifications.
    std::vector<std::string> Notes() const { return Filter("n"); }
    // The notifications of the forms, without the control's focus questions (codes 8 and 9).
    std::vector<std::string> FormNotes() const {
        std::vector<std::string> out;
        for (const std::string& note : Notes()) {
            if (note.rfind("n8@", 0) != 0 && note.rfind("n9@", 0) != 0) {
                out.push_back(note);
            }
        }
        return out;
    }
    std::vector<std::string> Filter(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& event : m_Events) {
            if (event.rfind(prefix, 0) == 0) {
                out.push_back(event);
            }
        }
        return out;
    }
    void Clear() { m_Events.clear(); }

private:
    static DWORD Proc(CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
        CRecorder* self = s_current;
        const ItemProc original = self->m_Original[item];
        const std::string id = IdOf(item);
        switch (message) {
            case FM_INPUT:
                self->m_Events.push_back("input@" + id);
                break;
            case FM_MOUSE: {
                const auto* mouse = static_cast<const SMouseRecord*>(parameter);
                self->m_Events.push_back("mouse@" + id + ":" + std::to_string(mouse->x) + "," +
                                         std::to_string(mouse->y) + "," +
                                         std::to_string(mouse->inside));
                break;
            }
            case FM_WHEEL:
                self->m_Events.push_back(
                    "wheel@" + id + ":" +
                    std::to_string(static_cast<const SWheelRecord*>(parameter)->steps));
                break;
            case FM_KILLFOCUS:
                self->m_Events.push_back("kill@" + id + ">" +
                                         IdOf(static_cast<const CItem*>(parameter)));
                break;
            case FM_SETFOCUS: {
                const auto* record = static_cast<const SSetFocusRecord*>(parameter);
                self->m_Events.push_back("set@" + id + "<" + IdOf(record->previous) +
                                         (record->byMouse != 0 ? ":m" : ":k"));
                break;
            }
            case FM_HITTEST:
                if (self->m_HitTests) {
                    self->m_Events.push_back("hit@" + id);
                }
                break;
            case FM_DESTROY:
                self->m_Events.push_back("destroy@" + id);
                break;
            // Forwarded messages are written down only where they were sent.
            case FM_NAVIGATE:
                if (static_cast<const SNavigateRecord*>(parameter)->target == item) {
                    self->m_Events.push_back("navigate@" + id);
                }
                break;
            case FM_MOVEREQUEST: {
                const auto* request = static_cast<const SMoveRequest*>(parameter);
                if (request->item->GetParent() == item) {
                    self->m_Events.push_back("move@" + id + ":" +
                                             std::to_string(request->direction) + ">" +
                                             IdOf(request->target));
                }
                break;
            }
            case FM_NOTIFY: {
                const SNotify notify = *static_cast<const SNotify*>(parameter);
                if (notify.item->GetParent() != item) {
                    break;
                }
                self->m_Events.push_back(Describe(notify));
                const auto answer = self->m_Answers.find({item->GetId(), notify.code});
                const DWORD answered = answer != self->m_Answers.end() ? answer->second : 0;
                // An action handles the notification: it is not passed further up, where its
                // sender may no longer exist.
                if (auto action = self->m_Actions.find(notify.code);
                    action != self->m_Actions.end()) {
                    action->second(notify);
                    return answered;
                }
                if (answer != self->m_Answers.end()) {
                    return answered;
                }
                break;
            }
            default:
                break;
        }
        return original(item, message, parameter, userData);
    }

    static std::string Describe(const SNotify& notify) {
        std::string text = "n" + std::to_string(notify.code) + "@" + IdOf(notify.item);
        switch (notify.code) {
            case NOTIFY_FOCUS_COMING:
                return text + "<" + IdOf(reinterpret_cast<const CItem*>(notify.value)) + ":" +
                       std::to_string(notify.byMouse);
            case NOTIFY_FOCUS_GOING:
                return text + ">" + IdOf(reinterpret_cast<const CItem*>(notify.value));
            case NOTIFY_POSITION:
                return text + ":" + std::to_string(notify.value);
            default:
                if (notify.code >= NOTIFY_PART_ENTER) {
                    return text + ":" + std::to_string(notify.value) + ":" +
                           std::to_string(notify.byMouse);
                }
                return text;
        }
    }

    inline static CRecorder* s_current = nullptr;
    std::map<CItem*, ItemProc> m_Original;
    std::map<std::pair<WORD, DWORD>, DWORD> m_Answers;
    std::map<DWORD, std::function<void(const SNotify&)>> m_Actions;
    std::vector<std::string> m_Events;
    bool m_HitTests = false;
};

// One frame of input as the frame step hands it over.
struct SFrame {
    DWORD held = 0;
    DWORD pressed = 0;
    DWORD repeated = 0;
    DWORD released = 0;
    INT32 x = -1; // -1: the mouse stays
    INT32 y = -1;
    INT32 wheel = 0;
    bool skipMouse = false;
};

inline SFrame MouseAt(INT32 x, INT32 y, DWORD held = 0) {
    SFrame frame;
    frame.x = x;
    frame.y = y;
    frame.held = held;
    return frame;
}

// A key going down: held, pressed and repeated in the same frame.
inline SFrame KeyPress(DWORD action, DWORD alsoHeld = 0) {
    SFrame frame;
    frame.held = action | alsoHeld;
    frame.pressed = action;
    frame.repeated = action;
    return frame;
}

// A click action going down where the mouse is, or at a new place.
inline SFrame Press(DWORD button = kLeftClick, INT32 x = -1, INT32 y = -1) {
    SFrame frame = MouseAt(x, y, button);
    frame.pressed = button;
    return frame;
}

inline SFrame KeyUp(DWORD action) {
    SFrame frame;
    frame.released = action;
    return frame;
}

// A headless top-level window of its own class (the first one made is the main window).
inline HWND CreateHeadlessWindow(const WCHAR* className, WNDPROC proc, DWORD style) {
    setenv("MIRABU_HEADLESS", "1", 1);
    mirabu::ResetWindowSystem();
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
    return CreateWindowExW(0, className, className, style, 0, 0, 800, 600, nullptr, nullptr,
                           nullptr, nullptr);
}

class WidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control.Initialize());
        root = control.GetRootItem();
        recorder.Watch(root);
        // Start with the mouse far from every item, seen as unmoved.
        Frame(MouseAt(799, 599));
        recorder.Clear();
    }
    void TearDown() override { control.Terminate(); }

    // Feeds one frame: action sets, mouse, wheel; the input state ends its frame afterwards.
    void Frame(const SFrame& frame) {
        input.Update(false, false, 16, false, false);
        input.MergeActions(frame.held, 0, frame.pressed, 0, frame.repeated, 0, frame.released, 0);
        if (frame.x >= 0) {
            input.SetMousePos(static_cast<LPARAM>((static_cast<DWORD>(frame.x) & 0xFFFF) |
                                                  ((static_cast<DWORD>(frame.y) & 0xFFFF) << 16)));
        }
        INT32 wheel = frame.wheel;
        ASSERT_TRUE(control.Update(&input, &wheel, 16, frame.skipMouse));
        input.EndFrame();
    }
    void Frames(std::initializer_list<SFrame> frames) {
        for (const SFrame& frame : frames) {
            Frame(frame);
        }
    }

    // A recorded item.
    CItem* Make(CItem* parent, const WCHAR* formClass, WORD id, DWORD flags, INT32 x, INT32 y,
                INT32 width, INT32 height, void* param = nullptr, DWORD modal = 0) {
        SItemDesc desc{};
        desc.id = id;
        desc.flags = flags;
        desc.x = x;
        desc.y = y;
        desc.width = width;
        desc.height = height;
        desc.navUp = NAV_PREVIOUS;
        desc.navDown = NAV_NEXT;
        desc.navLeft = NAV_PREVIOUS;
        desc.navRight = NAV_NEXT;
        desc.modal = modal;
        CItem* item = nullptr;
        const HRESULT hr = control.CreateItem(&item, parent, formClass, &desc, param);
        EXPECT_EQ(hr, S_OK) << "item " << id;
        if (item != nullptr) {
            recorder.Watch(item);
        }
        return item;
    }
    CItem* MakeItem(CItem* parent, WORD id, DWORD flags, INT32 x = 0, INT32 y = 0, INT32 width = 10,
                    INT32 height = 10) {
        return Make(parent, FORMCLASS_ITEM, id, flags, x, y, width, height);
    }

    CRecorder recorder;
    CControl control;
    CInputPlus input;
    CItem* root = nullptr;
};

} // namespace widgettest
