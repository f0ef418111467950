// The debugger output: standard error in this build (UTF-8), silenced by MIRABU_LOG_STDERR=0.
#pragma once

#include "platform/base/WinTypes.h"

void OutputDebugStringW(const WCHAR* text);
// Whether OutputDebugStringW writes anything (read once from the environment).
bool DebugOutputEnabled();
