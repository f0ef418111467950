/*
 * Formats the variadic message into a fixed 2048-character stack buffer, then hands it to the
 * logger as an argument, so percent signs in it are not parsed again.
 */
#include "game/battlepart/BattleReport.h"

#include <cstdarg>

#include "common/ErrorReport.h"
#include "platform/base/Format.h"

void BattleReport(const SSrcLocation* at, DWORD level, HRESULT hr, const WCHAR* title,
                  const WCHAR* format, ...) {
    WCHAR message[2048] = {};
    va_list args;
    va_start(args, format);
    mirabu::VFormatW(message, 2048, format != nullptr ? format : u"", args);
    va_end(args);
    if (level == LogLevelError) {
        SetExitErrorHr(at, hr);
    }
    LogPrintfHr(hr, at, level, u"%s - %s", title != nullptr ? title : u"", message);
}
