// The modal dialog that asks for a save's comment before the slot is written.
#pragma once

#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

struct SaveCommentDialogParam {
    DWORD number = 0;                      // the slot's file index, shown in the caption
    const WCHAR* initialComment = nullptr; // the slot's current comment, when it has one
    std::u16string comment;                // what was entered (at most 64 characters)
    bool dontAskAgain = false;             // the "do not ask again" box was ticked
};

// S_OK after OK, HR_CANCELLED after Cancel, E_FAIL when the dialog could not run.
HRESULT ShowCommentDialog(SaveCommentDialogParam* param);
