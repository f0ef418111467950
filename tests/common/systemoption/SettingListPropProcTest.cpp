// The settings work's key sets and making the settings live.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "common/tasksystem/TaskControler.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/InputPlus.h"
#include "lib/dx/JoyStick.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/userinterface/WidgetRoot.h"
#include "platform/base/Text.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/FrameInput.h"
#include "tests/support/TemporaryAddress.h"

namespace {

using testsupport::P;

// Checks how one key table is split into a set per device and joined back, and how applied
// settings reach the live globals, the window, the tasks and the settings file. The first test
// works on plain objects; the fixture tests need a headless window, a task tree and a recording
// sound, because applying settings touches all of them. A record, keys and pad calibrations go in
// through ApplySettings or through a closing dialog's work. The outcome is then read from the
// globals, from recorded platform calls and messages, and from the file written into a temporary
// folder.
TEST(SettingKeySetsTest, EveryActionHasARowInEverySetAndBothDevicesSurvive) {
    CKeyAssignInfo defaults;
    ASSERT_TRUE(SetDefaultKeyAssign(&defaults));
    CKeyAssignInfo sets[SETTING_KEYSET_COUNT];
    ASSERT_TRUE(CopyAllKeyAssigns(sets, &defaults));
    std::vector<UINT64> actions;
    // Action 0 starts a walk over the whole table. Comparing with the last collected action drops
    // only neighbouring repeats, so the list is free of duplicates as long as the entries of one
    // action lie side by side.
    for (const KeyAssignEntry* e = defaults.FindFirst(0, 0); e; e = defaults.FindNext()) {
        if (actions.empty() || actions.back() != e->action) {
            actions.push_back(e->action);
        }
    }
    for (DWORD s = 0; s < SETTING_KEYSET_COUNT; ++s) {
        for (UINT64 action : actions) {
            const KeyAssignEntry* first = sets[s].FindFirst(DWORD(action), 0);
            ASSERT_NE(first, nullptr) << s << " " << action;
            const BYTE device = first->key.device;
            // Set 0 holds device 0, set 17 holds devices from 33 up, and any other set holds the
            // device of its own number. A key on device 33 therefore belongs in set 17, while a
            // key on device 1 found in set 2 would fail here. Placeholders pass in any set.
            EXPECT_TRUE(first->key.IsPlaceholder() || (s == 0    ? device == 0
                                                       : s == 17 ? device >= 33
                                                                 : device == s))
                << s << " " << action;
        }
    }
    // Pad 2 has no default keys: only placeholders.
    EXPECT_EQ(sets[2].GetCount(), actions.size());
    EXPECT_TRUE(sets[2].FindFirst(0x80, 0)->key.IsPlaceholder());

    // Joined back: the defaults again, keyboard and pad keys of one action side by side.
    CKeyAssignInfo joined;
    ASSERT_TRUE(JoinKeyAssigns(sets, &joined));
    // An equal count shows that the rows added only as placeholders were dropped and no real key
    // was lost or doubled.
    EXPECT_EQ(joined.GetCount(), DEFAULT_KEY_ASSIGN_COUNT);
    EXPECT_EQ(joined.FindActionOfKey(P(KeyCode::Make(0, VK_RETURN))), 0x80u);
    EXPECT_EQ(joined.FindActionOfKey(P(KeyCode::Make(1, 0x20))), 0x80u);
    EXPECT_EQ(joined.FindActionOfKey(P(KeyCode::Make(33, 10))), 0x80u);
    // Skip mode has keyboard F7 only: its pad placeholders do not come back.
    const KeyAssignEntry* skip = joined.FindFirst(0x2000, 0);
    ASSERT_NE(skip, nullptr);
    EXPECT_FALSE(skip->key.IsPlaceholder());
    // FindNext continues the search for 0x2000 begun above, so no other search on this table may
    // come between the two calls.
    EXPECT_EQ(joined.FindNext(), nullptr);

    // A key bound in two sets: nothing is joined and the target keeps what it had.
    ASSERT_TRUE(sets[3].RemoveAction(0x100, 0));
    // Key 0x20 of device 1 is already bound to 0x80 in set 1. Binding it to 0x100 in set 3 gives
    // one key two actions, which the join must refuse.
    ASSERT_NE(sets[3].AddEntry(0x100, 0, P(KeyCode::Make(1, 0x20))), nullptr);
    testsupport::CCapturedLog log;
    CKeyAssignInfo kept;
    // One entry that is in none of the sets: a join that cleared or partly filled its target
    // before failing would change the count or lose this key.
    ASSERT_NE(kept.AddEntry(0x4, 0, P(KeyCode::Make(0, 'Z'))), nullptr);
    EXPECT_FALSE(JoinKeyAssigns(sets, &kept));
    EXPECT_EQ(kept.GetCount(), 1u);
    EXPECT_EQ(kept.FindActionOfKey(P(KeyCode::Make(0, 'Z'))), 0x4u);
}

// Keeps the calls in order, so a test can compare the whole list and also notice a call that
// should not have come.
class CRecordingSound : public ISettingsSound {
public:
    void UpdateAllVolumes() override { calls.push_back("volumes"); }
    void ReplayPlaying() override { calls.push_back("replay"); }
    // Reads the live record at the moment of the call. "fade 700" thus proves that the new record
    // was already live when the sound was told.
    void RefreshVoiceFadeTime() override { calls.push_back("fade " + std::to_string(fade())); }
    static DWORD fade() { return g_SystemInf.GetVoiceFadeTime(); }
    std::vector<std::string> calls;
};

std::vector<DWORD> s_Messages;

// The default procedure still handles the message and supplies the result, so recording does not
// change how the task answers.
INT32 RecordMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    s_Messages.push_back(message);
    return DefaultTaskMessageProc(task, message, param);
}

class ApplySettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        // The settings file is written under this folder, which is where ReadSettingsFile looks
        // for it.
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, (m_folder.Wide("") + u"/").c_str());
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = u"ApplySettings";
        RegisterClassExW(&wc);
        g_hMainWnd = CreateWindowExW(0, u"ApplySettings", u"apply", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                                     600, nullptr, nullptr, nullptr, nullptr);
        // Two different cursors are needed, as the tests tell cursor type 0 from type 1 by the
        // window class's cursor handle.
        g_AppCursors[0] = LoadCursorW(nullptr, IDC_ARROW);
        g_AppCursors[1] = LoadCursorW(nullptr, IDC_HAND);
        g_MainThreadId = GetCurrentThreadId();
        ASSERT_TRUE(m_controller.Init(&m_router, &g_Graphics));
        testsupport::GiveFrameInput(&m_controller);
        g_pTaskController = &m_controller;
        // The root records too. With the three tasks created below that makes four receivers,
        // hence the count of 4 in the tests.
        m_controller.GetRootTask()->SetMessageProc(RecordMessage);
        for (CTaskInfo*& slot : m_tasks) {
            CTaskInfo* task = CreateTask(SRCLOC, &slot, u"Task");
            ASSERT_NE(task, nullptr);
            task->SetMessageProc(RecordMessage);
            // A task without a work still has a release procedure: a release without one
            // is logged as a fault.
            task->SetWorkReleaseProc(IdleTaskProc);
            ASSERT_TRUE(AddTask(nullptr, task, 0));
        }
        SetSettingsSound(&m_sound);
        // Emptied at the end of the set-up, since the tests count messages exactly and must not
        // see those caused by building the tree.
        s_Messages.clear();
        mirabu::TakeRecordedCalls();
    }
    void TearDown() override {
        SetSettingsSound(nullptr);
        // The tasks go while the global controller pointer is still set and before the fixture's
        // slots in m_tasks are destroyed.
        m_controller.ReleaseAll();
        g_pTaskController = nullptr;
        DestroyWindow(g_hMainWnd);
        g_hMainWnd = nullptr;
        g_AppCursors[0] = g_AppCursors[1] = nullptr;
        // ApplySettings leaves configuration mode on, so without this call the mode would carry
        // over into the next test.
        LeaveConfigMode();
        ResetSystemSettings();
        g_Input.ClearKeyAssign();
        mirabu::ResetWindowSystem();
    }

    // Fills the caller's own objects instead of the globals, so the comparison shows what reached
    // the file, not what is live.
    HRESULT ReadSettingsFile(CSystemInf* record, CKeyAssignInfo* keys,
                             CAnalogKeySettingPack* analog) const {
        return ReadSystemFileFromPath(m_folder.Wide("MirabuOvertureSys.bin").c_str(), record, keys,
                                      analog, nullptr);
    }

    testsupport::CTempFolder m_folder;
    GsUIF::CControl m_router;
    CTaskController m_controller;
    CTaskInfo* m_tasks[3] = {};
    CRecordingSound m_sound;
};

TEST_F(ApplySettingsTest, TheRecordKeysAndPadsGoLive) {
    CSystemInf record;
    CSystemInf::SetDefaults(&record);
    record.SetCursorType(1);
    record.SetKeepDisplayOn(true);
    record.SetVoiceFadeTime(700);
    CKeyAssignInfo keys;
    ASSERT_NE(keys.AddEntry(0x80, 0, P(KeyCode::Make(0, 'K'))), nullptr);
    CAnalogKeySettingPack analog;
    analog.GetDirectInput(4)->SetThreshold(2, false, 1234);
    EnterConfigMode();

    ASSERT_TRUE(ApplySettings(&record, &keys, &analog));
    EXPECT_EQ(g_SystemInf.GetVoiceFadeTime(), 700u);
    // The count of 1 shows that the given table replaces the live one and is not merged into it.
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), 1u);
    EXPECT_EQ(g_Input.GetKeyAssigns().find(0x80)->second.key, 'K');
    EXPECT_EQ(g_AnalogKeySettings.GetDirectInput(4)->GetThreshold(2, false), 1234u);
    // A calibration must arrive twice: in the live settings pack and on the joystick of the same
    // slot, here slot 4.
    EXPECT_EQ(g_Joysticks[4].GetAxisThreshold(2, false), 1234u);
    EXPECT_EQ(GetClassLongPtrW(g_hMainWnd, GCLP_HCURSOR),
              reinterpret_cast<ULONG_PTR>(g_AppCursors[1]));
    const std::vector<std::string> calls = mirabu::TakeRecordedCalls();
    // 0x80000002 is ES_CONTINUOUS with ES_DISPLAY_REQUIRED: the display stays on until a later
    // call changes the state.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "SetThreadExecutionState 0x80000002"),
              calls.end());
    // Every task, the root among them, hears that the settings changed.
    EXPECT_EQ(std::count(s_Messages.begin(), s_Messages.end(), TASKMSG_SETTINGS_CHANGED), 4);
    // The list is compared as a whole, so applying must neither update the volumes nor replay
    // anything here.
    EXPECT_EQ(m_sound.calls, std::vector<std::string>{"fade 700"});
    // Written although the dialog runs in configuration mode, which stays on.
    EXPECT_TRUE(IsConfigMode());
    CSystemInf read;
    CKeyAssignInfo readKeys;
    CAnalogKeySettingPack readAnalog;
    ASSERT_EQ(ReadSettingsFile(&read, &readKeys, &readAnalog), S_OK);
    EXPECT_EQ(read.GetVoiceFadeTime(), 700u);
    EXPECT_EQ(readKeys.GetCount(), 1u);
    EXPECT_EQ(readAnalog.GetDirectInput(4)->GetThreshold(2, false), 1234u);

    // Nothing given: the live record as it is, display-on cleared.
    g_SystemInf.SetKeepDisplayOn(false);
    g_SystemInf.SetCursorType(0);
    // Null arguments make the call work from the live data, which is why the two changes above
    // were made directly on the global record.
    ASSERT_TRUE(ApplySettings(nullptr, nullptr, nullptr));
    // A null key table keeps the single key applied before; it neither clears the table nor brings
    // back the defaults.
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), 1u);
    EXPECT_EQ(GetClassLongPtrW(g_hMainWnd, GCLP_HCURSOR),
              reinterpret_cast<ULONG_PTR>(g_AppCursors[0]));
    const std::vector<std::string> later = mirabu::TakeRecordedCalls();
    // ES_CONTINUOUS alone withdraws the earlier request to keep the display on.
    EXPECT_NE(std::find(later.begin(), later.end(), "SetThreadExecutionState 0x80000000"),
              later.end());
}

TEST_F(ApplySettingsTest, ClosingWithOkMakesTheEditedRecordLive) {
    CSystemInf edited;
    CSettingWork work;
    // The edited record is separate from the live one, so storing on OK and going live on closing
    // can be checked as two steps.
    work.m_pRecord = &edited;
    work.m_ApplyOnClose = true;
    ASSERT_TRUE(SettingListPropProc::OnInit(nullptr, 0, &work));
    work.m_Values.textSpeed = 33;
    work.m_Values.cursorType = 1;
    ASSERT_NE(work.m_Keys[0].AddEntry(0x80, 0, P(KeyCode::Make(0, 'K'))), nullptr);
    work.m_Analog.GetXInput()->SetThreshold(0, true, 4000);
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &work));
    EXPECT_EQ(edited.GetTextSpeed(), 33u);
    // Storing has written 33 to the edited record only; the live text speed is still 20 and no
    // task has been told yet.
    EXPECT_EQ(g_SystemInf.GetTextSpeed(), 20u);
    EXPECT_TRUE(s_Messages.empty());

    // The first value is the page to remember, the second says whether the dialog closed with OK.
    // The struct is passed by address and has to live until OnDestroy returns.
    const SSettingCloseInfo close{5, 1};
    ASSERT_TRUE(SettingListPropProc::OnDestroy(nullptr, reinterpret_cast<LPARAM>(&close), &work));
    EXPECT_TRUE(work.m_ClosedWithOk);
    EXPECT_EQ(g_SystemInf.GetTextSpeed(), 33u);
    EXPECT_EQ(g_SystemInf.GetLastSettingsPage(), 5);
    EXPECT_EQ(g_KeyAssignInfo.FindActionOfKey(P(KeyCode::Make(0, 'K'))), 0x80u);
    EXPECT_EQ(g_AnalogKeySettings.GetXInput()->GetThreshold(0, true), 4000u);
    EXPECT_EQ(GetClassLongPtrW(g_hMainWnd, GCLP_HCURSOR),
              reinterpret_cast<ULONG_PTR>(g_AppCursors[1]));
    // Four messages for four tasks: the settings are announced once for the whole closing, not
    // once per changed part.
    EXPECT_EQ(std::count(s_Messages.begin(), s_Messages.end(), TASKMSG_SETTINGS_CHANGED), 4);
    CSystemInf read;
    CKeyAssignInfo readKeys;
    CAnalogKeySettingPack readAnalog;
    ASSERT_EQ(ReadSettingsFile(&read, &readKeys, &readAnalog), S_OK);
    EXPECT_EQ(read.GetTextSpeed(), 33u);
    // The page is in the file as well, so it must be set in the live record before the file is
    // written.
    EXPECT_EQ(read.GetLastSettingsPage(), 5);
}

} // namespace
