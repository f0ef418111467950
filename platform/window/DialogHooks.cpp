/*
 * Hands the window layer's id for the calling thread to outside code.
 */
#include "platform/window/DialogHooks.h"

#include "platform/window/WindowCore.h"

namespace mirabu {

DWORD CurrentWindowThreadId() {
    return wnd::ThreadId();
}

} // namespace mirabu
