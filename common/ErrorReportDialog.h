// The error report window (dialog 236) and message boxes shown through the dialog library.
#pragma once

#include "common/ErrorReport.h"

class CDialogErrorReportUi final : public IErrorReportUi {
public:
    void Beep(UINT beepType) override;
    INT_PTR RunErrorDialog(HWND owner, DWORD iconId, const std::u16string& text) override;
    int ShowMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type) override;
    bool SetClipboardText(std::u16string_view text) override;
};
