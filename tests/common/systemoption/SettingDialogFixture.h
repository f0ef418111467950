// The settings dialog's test fixture: the modeless dialog over the global record on the
// headless window system, with helpers that pick pages and press their controls.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/Folders.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/systemoption/settinglistpropproc/SettingPages.h"
#include "platform/base/Clock.h"
#include "platform/base/Text.h"
#include "platform/dialog/CommCtrl.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/input/PadControl.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/HtmlHelp.h"
#include "platform/window/WindowSystem.h"
#include "common/systemoption/SettingUtil.h"
#include "tests/lib/app/LogTestSupport.h"

// Stands in for the sound player behind the settings dialog, so that tests can see which calls the
// dialog makes. The fixture attaches one through SetSettingsSound before each test and detaches it
// afterwards.
class CLiveSound : public ISettingsSound {
public:
    void UpdateAllVolumes() override {
        ++volumeUpdates;
        // The level is read from the global record at the moment of the call, so a test sees what
        // had been stored by then. A value stored after the call would not show up here.
        bgmHeard = g_SystemInf.GetVolume(0);
    }
    void ReplayPlaying() override { ++replays; }
    void RefreshVoiceFadeTime() override {}
    bool IsRunning() override { return running; }
    int volumeUpdates = 0;
    int replays = 0;
    // -1 is not a level a slider gives, so it means that no update has come in yet.
    INT32 bgmHeard = -1;
    // A test that wants the sound down sets this to false before it opens the dialog.
    bool running = true;
};

struct SPageInTree {
    DWORD id;
    std::u16string title;
    // Root pages have depth 0 and each level of nesting adds one, so "アナログ入力調整" under
    // "DirectInput" has 2.
    int depth;
};

class SettingDialogTest : public ::testing::Test {
protected:
    // Runs before each test: answers and records left over from an earlier dialog are dropped and
    // the global record is reset, so a test starts with empty queues whatever ran before it.
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        mirabu::dialog::ClearAnswers();
        mirabu::dialog::TakeDialogRecords();
        ResetSystemSettings();
        SetSettingsSound(&m_sound);
        mirabu::TakeOpenedHelpPages();
    }
    // The dialog is closed first, while its window system and sound object still exist. The sound
    // pointer is then cleared because m_sound dies with the fixture, and the dialog code would
    // otherwise hold a dangling pointer. googletest also runs this after a failed ASSERT, so tests
    // may leave the dialog open.
    void TearDown() override {
        GetModelessSettingsDialog().m_Frame.Close();
        SetSettingsSound(nullptr);
        mirabu::dialog::ClearAnswers();
        mirabu::ResetFakePads();
        ResetSystemSettings();
        mirabu::ResetWindowSystem();
    }

    // The modeless dialog over the global record, left open.
    HWND Open() {
        // EXPECT and not ASSERT, since ASSERT needs a function returning void. A failed open
        // therefore still returns a handle, and callers check it for null where they depend on it.
        EXPECT_TRUE(GetModelessSettingsDialog().OpenSettingsDialogModeless(nullptr, nullptr,
                                                                           nullptr, false, false));
        return GetSettingsDialogWindow();
    }
    static void Pump() {
        MSG m{};
        // PeekMessageW does not wait, so the loop ends once the queue is empty. Timer messages are
        // delivered here too, so a test that advances the clock has to pump before it checks the
        // result.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    static CSettingListProp& Frame() { return GetModelessSettingsDialog().m_Frame; }
    static std::u16string Text(HWND window) {
        // Holds 2047 characters and the terminator; a longer text is cut. Zeroing the buffer gives
        // an empty string if nothing is written to it.
        WCHAR buffer[2048] = {};
        GetWindowTextW(window, buffer, 2048);
        return buffer;
    }
    static std::u16string Description() {
        return Text(GetDlgItem(GetSettingsDialogWindow(), IDC_SETTING_DESCRIPTION));
    }
    // The control of the page shown.
    static HWND PageItem(int id) {
        HWND dialog = GetSettingsDialogWindow();
        // GetDlgItem looks at direct children only, and page controls are grandchildren of the
        // dialog, so each child is asked in turn. The result is null when the control's page is
        // not shown, which tests use to check that a page has gone.
        for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            if (HWND item = GetDlgItem(c, id)) {
                return item;
            }
        }
        return nullptr;
    }
    static HWND PageOf(int id) { return GetParent(PageItem(id)); }
    // Walks in preorder: an item is added, then its children one level deeper, then its next
    // sibling. Siblings are handled by the loop and only children by recursion. A null item, as
    // from an empty tree or a leaf, adds nothing.
    static void Collect(HWND tree, HTREEITEM item, int depth, std::vector<SPageInTree>* out) {
        for (; item != nullptr;
             item = reinterpret_cast<HTREEITEM>(
                 SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)))) {
            TVITEMW tv{};
            tv.mask = TVIF_PARAM;
            tv.hItem = item;
            SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
            // The tree keeps a pointer to the page in lParam, so id and title come from the page
            // itself and not from the item's label. Every item must carry such a pointer.
            const auto* page = reinterpret_cast<const SListPropPage*>(tv.lParam);
            out->push_back({page->info.id, page->title, depth});
            Collect(tree,
                    reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                             reinterpret_cast<LPARAM>(item))),
                    depth + 1, out);
        }
    }
    static std::vector<SPageInTree> Tree() {
        HWND tree = GetDlgItem(GetSettingsDialogWindow(), IDC_SETTING_TREE);
        std::vector<SPageInTree> out;
        Collect(tree,
                reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0)), 0,
                &out);
        return out;
    }
    // Pages are picked by id because titles repeat: 17 and 18 are both "アナログ入力調整". The handles are
    // gathered in the order of Tree(), so one index serves both lists; in the full tree page 17 is
    // at index 6, and handles[6] gets selected.
    static void Select(DWORD id) {
        HWND tree = GetDlgItem(GetSettingsDialogWindow(), IDC_SETTING_TREE);
        std::vector<SPageInTree> pages = Tree();
        HTREEITEM item =
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
        // Walk in the same order as Tree() to find the handle.
        std::vector<HTREEITEM> handles;
        // A std::function, because a lambda held in an auto variable could not call itself by
        // name.
        std::function<void(HTREEITEM)> walk = [&](HTREEITEM it) {
            for (; it != nullptr;
                 it = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                               reinterpret_cast<LPARAM>(it)))) {
                handles.push_back(it);
                walk(reinterpret_cast<HTREEITEM>(
                    SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(it))));
            }
        };
        walk(item);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (pages[i].id == id) {
                SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET,
                             reinterpret_cast<LPARAM>(handles[i]));
                return;
            }
        }
        // The failure is recorded but the test goes on, with the earlier page still selected.
        ADD_FAILURE() << "no page " << id;
    }
    // The mouse onto the middle of a control (frame coordinates of its top-level window).
    static void MouseTo(HWND control) {
        RECT r{};
        GetWindowRect(control, &r);
        HWND top = GetAncestor(control, GA_ROOT);
        POINT origin{0, 0};
        ClientToScreen(top, &origin);
        mirabu::SInputEvent move;
        move.kind = mirabu::EInputKind::MouseMove;
        // The centre is in screen coordinates, so the client origin of the top-level window is
        // subtracted. A control spanning 100 to 180 in a window whose origin is at 40 gives 140 -
        // 40 = 100.
        move.x = (r.left + r.right) / 2 - origin.x;
        move.y = (r.top + r.bottom) / 2 - origin.y;
        mirabu::InjectInput(move);
        Pump();
    }
    static void Click(HWND control) {
        MouseTo(control);
        for (auto kind : {mirabu::EInputKind::MouseDown, mirabu::EInputKind::MouseUp}) {
            mirabu::SInputEvent e;
            e.kind = kind;
            mirabu::InjectInput(e);
            // Pumped after each event, so the press has been handled before the release is
            // injected.
            Pump();
        }
    }
    static void Command(HWND dialog, int id) {
        // SendMessageW returns after the handler has finished, including any question it asks. An
        // answer must therefore be pushed before this call.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
    }
    static void ClickCheck(int id) {
        HWND check = PageItem(id);
        // BM_CLICK toggles the box and also notifies the page, as a user's click does; BM_SETCHECK
        // would change the mark without telling the page.
        SendMessageW(check, BM_CLICK, 0, 0);
    }
    static std::vector<std::u16string> Shown() {
        std::vector<std::u16string> texts;
        // Taking the records empties the list, so a second call returns just what was shown since
        // the first. Records with a template id are left out, which leaves the plain messages.
        for (const auto& r : mirabu::dialog::TakeDialogRecords()) {
            if (r.templateId == 0) {
                texts.push_back(r.text);
            }
        }
        return texts;
    }

    CLiveSound m_sound;
};
