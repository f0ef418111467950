// The data file the fatal-error report names: the latest data file that could not be opened, kept
// with its failure; an error recorded with that failure's code names the file on the report, on
// the line after the error content.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// A data file that could not be opened: archive (a file name in the data folder) and entry, or
// the entry's number when entry is null. reason, when given, says what went wrong in place of the
// one hr stands for. Any thread.
void NoteDataFileFailure(const WCHAR* archive, const WCHAR* entry, DWORD index, HRESULT hr,
                         const WCHAR* reason = nullptr);
// That line, e.g. "Data\DC.arc
// の「Rein_Grow.bin」を読み込めませんでした（ファイルが見つかりません）。"
std::u16string DataFileFailureText(const WCHAR* archive, const WCHAR* entry, DWORD index,
                                   HRESULT hr, const WCHAR* reason = nullptr);
// The line the pending error names its file with ("" when it names none).
std::u16string GetExitErrorDetail();
// The report text with detail, when not empty, as a line of its own after the error content.
std::u16string BuildExitErrorReport(DWORD kind, DWORD type, DWORD code, std::u16string_view detail);
