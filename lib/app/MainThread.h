// The thread that runs the program's start-up and its frames, taken at the start before anything
// is created (0 until then). Objects that are main-thread only check their callers against it.
#pragma once

#include "lib/app/Logger.h"
#include "platform/base/WinTypes.h"

extern DWORD g_MainThreadId;

// True on the main thread, and before the start has taken it; else logs "error" with the
// caller's location and returns false.
bool CheckMainThread(const SSrcLocation* at);
