// Shared fixture of the dialog tests: a fresh headless window system, no answers left over.
#pragma once

#include "platform/dialog/CommCtrl.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dtest {

class CDialogFixture : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        mirabu::dialog::SetDialogDriver({});
        mirabu::dialog::ClearAnswers();
        mirabu::ResetWindowSystem();
        mirabu::dialog::TakeDialogRecords();
    }
};

inline mirabu::dialog::SDialogItem Item(int id, const char16_t* cls, const char16_t* text,
                                        DWORD style, int x, int y, int cx, int cy) {
    mirabu::dialog::SDialogItem it;
    it.id = id;
    it.className = cls;
    it.text = text;
    it.style = style | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

inline mirabu::dialog::SDialogTemplate Template(int id, const char16_t* caption, int cx, int cy,
                                                std::vector<mirabu::dialog::SDialogItem> items) {
    mirabu::dialog::SDialogTemplate t;
    t.id = id;
    t.caption = caption;
    t.cx = cx;
    t.cy = cy;
    t.items = std::move(items);
    return t;
}

// A dialog procedure that ends the dialog with the id of any button pressed.
inline INT_PTR CALLBACK EndOnCommand(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_INITDIALOG) {
        return TRUE;
    }
    if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

inline void Key(int vk) {
    mirabu::SInputEvent down;
    down.kind = mirabu::EInputKind::KeyDown;
    down.vk = vk;
    mirabu::InjectInput(down);
    mirabu::SInputEvent up = down;
    up.kind = mirabu::EInputKind::KeyUp;
    mirabu::InjectInput(up);
}

// A key as the dialog's message loop would see it, run through IsDialogMessageW.
inline BOOL DialogKey(HWND dlg, int vk) {
    MSG m{};
    m.hwnd = GetFocus();
    m.message = WM_KEYDOWN;
    m.wParam = static_cast<WPARAM>(vk);
    return IsDialogMessageW(dlg, &m);
}

} // namespace dtest
