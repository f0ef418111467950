// The one routine through which the battle reports a failing step.
#pragma once

#include "lib/app/Logger.h"
#include "platform/base/WinError.h"

// Logs "title - message" with the HRESULT; at level 0 the HRESULT also becomes the
// application's exit error.
void BattleReport(const SSrcLocation* at, DWORD level, HRESULT hr, const WCHAR* title,
                  const WCHAR* format, ...);
