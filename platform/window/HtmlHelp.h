// HTML Help under its Win32 name. The compiled help file "<folder>/<name>.chm" stands for the
// folder "<folder>/<name>" of plain pages: HH_DISPLAY_TOPIC with the address
// "mk:@MSITStore:<folder>/<name>.chm::<page>" opens "<folder>/<name><page>" when that is a
// regular file (in the desktop's viewer; a headless run only records it). Pages that climb out
// of that folder are refused.
#pragma once

#include <string>
#include <vector>

#include "platform/base/WinTypes.h"

constexpr UINT HH_DISPLAY_TOPIC = 0x0000;

// A non-null window handle when the page was opened, null otherwise.
HWND HtmlHelpW(HWND caller, LPCWSTR file, UINT command, DWORD_PTR data);

namespace mirabu {
// The pages opened so far (their file paths), oldest first; the record is emptied.
std::vector<std::u16string> TakeOpenedHelpPages();
} // namespace mirabu
