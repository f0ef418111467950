// Where the logger's lines go, for callers that silence it. A line that nothing keeps (no record
// is taken, and the hook is one that keeps nothing) is not formatted at all.
#pragma once

#include <cstdint>

#include "platform/base/WinTypes.h"

// A log or trace hook that keeps no line; returns 0 as the default hooks do.
std::int32_t DropLogLine(DWORD level, const WCHAR* text, DWORD user);

// Whether a LogPrintf line at this level reaches anything that keeps it: the record writer (the
// logger started, the line not a cancel), or a log hook other than DropLogLine (the default hook
// only while the debugger output is on).
bool LogLineKept(DWORD level);
// The same for a DebugTrace line: the record writer, the debugger output, or a trace hook other
// than DropLogLine and the default one.
bool TraceLineKept();
