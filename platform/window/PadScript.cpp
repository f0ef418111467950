// The pad lines of the input script go to the pad layer through a handler it sets, so the
// window layer does not depend on it; lines released before the pad layer starts wait.
#include "platform/window/WindowCore.h"

#include <vector>

namespace mirabu {

namespace {
struct SPadScriptState {
    PadScriptHandler handler = nullptr;
    void* user = nullptr;
    std::vector<SPadScriptEvent> waiting;
};
SPadScriptState& State() {
    static auto* state = new SPadScriptState(); // lives to the very end
    return *state;
}
} // namespace

void SetPadScriptHandler(PadScriptHandler handler, void* user) {
    std::vector<SPadScriptEvent> waiting;
    {
        wnd::Lock lk(wnd::Core().mx);
        State().handler = handler;
        State().user = user;
        if (handler != nullptr) {
            waiting.swap(State().waiting);
        }
    }
    for (const auto& e : waiting) {
        handler(e, user);
    }
}

namespace wnd {

void DeliverPadScriptEvent(const SPadScriptEvent& event) {
    PadScriptHandler handler = nullptr;
    void* user = nullptr;
    {
        Lock lk(Core().mx);
        handler = State().handler;
        user = State().user;
        if (handler == nullptr) {
            State().waiting.push_back(event);
            return;
        }
    }
    handler(event, user);
}

void ResetPadScript() {
    Lock lk(Core().mx);
    State().waiting.clear();
}

} // namespace wnd
} // namespace mirabu
