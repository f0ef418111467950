/*
 * Checks the calling thread against the recorded main thread id, accepting any thread while it is
 * zero.
 */
#include "lib/app/MainThread.h"

#include "platform/base/Sync.h"

DWORD g_MainThreadId = 0;

bool CheckMainThread(const SSrcLocation* at) {
    if (g_MainThreadId == 0 || GetCurrentThreadId() == g_MainThreadId) {
        return true;
    }
    LogPrintf(at, LogLevelError, u"error");
    return false;
}
