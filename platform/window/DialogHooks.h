// What the dialog library needs of the window layer beyond the Win32 calls.
#pragma once

#include "platform/base/WinTypes.h"

namespace mirabu {

// The window layer's id of the calling thread: the id GetWindowThreadProcessId reports for the
// windows this thread creates.
DWORD CurrentWindowThreadId();

} // namespace mirabu
