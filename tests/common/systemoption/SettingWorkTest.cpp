// The settings work without its dialog: loading and storing the record, the reset buttons, OK
// and Cancel with their questions, and the dialog's pads and mixer lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/MainWindow.h"
#include "common/main.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/SettingListPropProc.h"
#include "lib/dx/JoyStick.h"
#include "platform/dialog/DialogSystem.h"
#include "platform/dialog/WinDialog.h"
#include "platform/input/PadControl.h"
#include "platform/sound/MixerApi.h"
#include "platform/window/HeadlessWindow.h"
#include "platform/window/WindowSystem.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/TemporaryAddress.h"

namespace {

using namespace SettingListPropProc;

using testsupport::P;

// The settings file's bytes of each field of a record.
std::vector<std::vector<BYTE>> FieldBytes(CSystemInf record) {
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    record.GetFileFields(fields);
    std::vector<std::vector<BYTE>> out;
    for (const CSystemInf::SField& f : fields) {
        const auto* p = static_cast<const BYTE*>(f.address);
        out.emplace_back(p, p + f.size);
    }
    return out;
}

// A record whose every value the settings edit differs from the defaults.
CSystemInf EveryValueChanged() {
    CSystemInf r;
    CSystemInf::SetDefaults(&r);
    for (DWORD ch = 0; ch < 5; ++ch) {
        r.SetChannelEnabled(ch, false);
        r.SetVolume(ch, INT32(10 * (ch + 1)));
    }
    r.SetWaitVoiceUntilFadeEnds(true);
    r.SetVoiceFadeTime(2500);
    r.SetSoundFlag121(false);
    r.SetSoundFlag255(false);
    r.SetVoiceStopMode(1);
    r.SetWindowOpacity(100);
    r.SetTextSpeed(50);
    r.SetAutoWaitBase(3000);
    r.SetAutoWaitPerChar(40);
    r.SetTextDecoration(false);
    r.SetCharacterTextColour(false);
    r.SetSimpleTextWhenFast(true);
    r.SetChoiceCancelsSkip(false);
    r.SetChoiceCancelsAuto(false);
    r.SetClickCancelsSkip(false);
    r.SetClickCancelsAuto(false);
    r.SetSkipUnreadText(true);
    r.SetShowBootDialog(false);
    r.SetSaveCommentInput(false);
    r.SetStopWhenInactive(false);
    r.SetOthersChoice218(2);
    r.SetOthersFlag256(true);
    r.SetOthersChoice258(3);
    r.SetOthersFlag259(false);
    r.SetOthersFlag260(true);
    r.SetOptionFlag239(true); // the settings always write it on
    for (const SConfirmationControl* c = g_ConfirmationControls; c->controlId != -1; ++c) {
        r.SetConfirmationEnabled(c->kind, false);
    }
    r.SetOptionFlag262(true);
    r.SetWheelAdvancesText(false);
    r.SetWheelOpensBacklog(false);
    r.SetWheelClosesBacklog(false);
    r.SetCursorToDefaultButton(true);
    r.SetCancelAutoMoveOnMouse(true);
    r.SetCursorMoveTime(700);
    r.SetCursorAutoHide(true);
    r.SetCursorHideDelay(7000);
    r.SetCursorType(1);
    r.SetRightClickAction(1);
    r.SetMiddleClickAction(0);
    r.SetOptionBits196(0);
    r.ChangeOptionBits197(1, false);
    for (DWORD i = 0; i < SETTING_CHARACTER_COUNT; ++i) {
        r.EnableCharacterColour(i, !r.IsCharacterColourEnabled(i));
        r.SetCharacterColour(i, r.GetCharacterColour(i, true) ^ 0x123456u);
        r.SetCharacterVoiceEnabled(i, false);
        r.SetCharacterVoiceVolume(i, 100 + i);
    }
    r.SetScreenEffectFlags(0);
    r.SetHeavyEffectFlags(0);
    r.SetEffectKindEnabled(2, false);
    r.SetFrameRateIndex(3);
    r.SetInterfaceAnimation(false);
    for (DWORD n = 263; n <= 273; ++n) {
        r.SetOptionFlag(n, r.GetOptionFlag(n) ? 0 : 1);
    }
    r.SetOptionValue274(2);
    r.SetPadType(2);
    r.SetVibrateOnFocus(false);
    r.SetDiAcceptSlider(true);
    r.SetDiVibrationDevice(5);
    r.SetDiHighFreqEffect(2);
    r.SetDiLowFreqEffect(0);
    r.SetDiHighFreqStrength(40);
    r.SetDiLowFreqStrength(30);
    r.SetXiVibration(true);
    r.SetXiVibrationStrength(20);
    return r;
}

class CCountingSound : public ISettingsSound {
public:
    void UpdateAllVolumes() override { ++volumes; }
    void ReplayPlaying() override { ++replays; }
    void RefreshVoiceFadeTime() override {}
    int volumes = 0;
    int replays = 0;
};

class SettingWorkTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("MIRABU_HEADLESS", "1", 1);
        mirabu::ResetWindowSystem();
        mirabu::dialog::ClearAnswers();
        mirabu::dialog::TakeDialogRecords();
        ResetSystemSettings();
        m_work.m_pRecord = &m_record;
        ASSERT_TRUE(LoadSettingsIntoWork(&m_work, &m_record, SETTINGS_GROUP_ALL, true));
        ASSERT_TRUE(CopyAllKeyAssigns(m_work.m_Keys, &g_KeyAssignInfo));
    }
    void TearDown() override {
        SetSettingsSound(nullptr);
        mirabu::audio::InstallMemoryMixers({});
        mirabu::dialog::ClearAnswers();
        mirabu::ResetFakePads();
        ResetSystemSettings();
        g_WheelUnit = WHEEL_DELTA;
        mirabu::ResetWindowSystem();
    }
    // The questions asked since the last call.
    static std::vector<std::u16string> Questions() {
        std::vector<std::u16string> texts;
        for (const auto& r : mirabu::dialog::TakeDialogRecords()) {
            EXPECT_EQ(r.caption, g_GameTitle);
            EXPECT_EQ(r.type, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
            texts.push_back(r.text);
        }
        return texts;
    }

    CSystemInf m_record;
    CSettingWork m_work;
};

TEST_F(SettingWorkTest, LoadThenStoreGivesEveryValueBack) {
    const CSystemInf changed = EveryValueChanged();
    // Fields the settings do not edit, in file order: the boot block, the window position and
    // mode, the text mode (always 6), the save screen's and spare values, display-on,
    // deny-suspend, flag 243 (always written off) and the tray flag.
    const std::vector<DWORD> notEdited = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 14,
                                          30, 43, 44, 45, 46, 48, 50, 51, 52, 64, 65, 66, 67, 85};
    const auto defaults = FieldBytes(CSystemInf());
    const auto expected = FieldBytes(changed);
    for (DWORD i = 0; i < CSystemInf::kFileFieldCount; ++i) {
        const bool edited = std::find(notEdited.begin(), notEdited.end(), i) == notEdited.end();
        EXPECT_EQ(edited, defaults[i] != expected[i]) << "field " << i;
    }

    ASSERT_TRUE(LoadSettingsIntoWork(&m_work, &changed, SETTINGS_GROUP_ALL, false));
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    EXPECT_EQ(FieldBytes(m_record), expected);
    EXPECT_TRUE(Questions().empty()); // nothing marked modified

    // Flag 239 goes back on and 243 off whatever the record held; the text mode is always 6.
    CSystemInf odd;
    odd.SetOptionFlag243(true);
    odd.SetTextAntialiasMode(0);
    ASSERT_TRUE(LoadSettingsIntoWork(&m_work, &odd, SETTINGS_GROUP_ALL, false));
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    const auto stored = FieldBytes(m_record);
    EXPECT_EQ(stored[30], std::vector<BYTE>{6});
    EXPECT_EQ(stored[63], std::vector<BYTE>{1});
    EXPECT_EQ(stored[67], std::vector<BYTE>{0});
    // OK also sets the wheel step: one notch of sensitivity 1.
    g_WheelUnit = 7;
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    EXPECT_EQ(g_WheelUnit, WHEEL_DELTA);

    testsupport::CCapturedLog log;
    EXPECT_FALSE(LoadSettingsIntoWork(&m_work, nullptr, SETTINGS_GROUP_ALL, false));
    EXPECT_FALSE(LoadSettingsIntoWork(nullptr, &changed, SETTINGS_GROUP_ALL, false));
    EXPECT_TRUE(log.Contains(u"error"));
}

TEST_F(SettingWorkTest, PageResetReloadsOnlyItsGroup) {
    m_work.m_Values.textSpeed = 77;
    m_work.m_Values.cursorMoveTime = 900;
    m_work.m_Values.rightClickAction = 1;

    mirabu::dialog::PushAnswer(u"no");
    EXPECT_FALSE(OnReset(nullptr, 7, &m_work));
    EXPECT_EQ(Questions(), std::vector<std::u16string>{
                               u"現在のページの設定を初期状態に戻します。\nよろしいですか？"});
    EXPECT_EQ(m_work.m_Values.cursorMoveTime, 900u);
    EXPECT_FALSE(m_work.m_Modified);

    mirabu::dialog::PushAnswer(u"yes");
    ASSERT_TRUE(OnReset(nullptr, 7, &m_work));
    EXPECT_EQ(m_work.m_Values.cursorMoveTime, 300u);
    EXPECT_EQ(m_work.m_Values.rightClickAction, 0);
    EXPECT_EQ(m_work.m_Values.textSpeed, 77u);
    EXPECT_TRUE(m_work.m_Modified);
    EXPECT_EQ(Questions().size(), 1u);
}

TEST_F(SettingWorkTest, ResetAllRestoresKeysCalibrationsAndTheLiveSound) {
    CCountingSound sound;
    SetSettingsSound(&sound);
    CKeyAssignInfo defaults[SETTING_KEYSET_COUNT];
    ASSERT_TRUE(CopyAllKeyAssigns(defaults, &g_KeyAssignInfo));
    for (DWORD s : {SETTING_KEYSET_KEYBOARD, DWORD(1), DWORD(16), SETTING_KEYSET_XINPUT}) {
        m_work.m_Keys[s].Clear();
    }
    m_work.m_Analog.GetDirectInput(3)->SetThreshold(0, true, 100);
    m_work.m_Analog.GetXInput()->SetThreshold(1, false, 200);
    m_work.m_Values.volumes[0] = 1;
    m_work.m_Values.soundSwitches[1] = false;
    g_SystemInf.SetVolume(0, 1);
    g_SystemInf.SetVolume(4, 2);

    mirabu::dialog::PushAnswer(u"yes");
    ASSERT_TRUE(OnReset(nullptr, -1, &m_work));
    EXPECT_EQ(Questions(),
              std::vector<std::u16string>{u"全ての設定を初期状態に戻します。\nよろしいですか？"});
    for (DWORD s = 0; s < SETTING_KEYSET_COUNT; ++s) {
        EXPECT_EQ(m_work.m_Keys[s].GetCount(), defaults[s].GetCount()) << s;
    }
    EXPECT_EQ(m_work.m_Keys[0].FindActionOfKey(P(KeyCode::Make(0, VK_RETURN))), 0x80u);
    EXPECT_EQ(m_work.m_Keys[1].FindActionOfKey(P(KeyCode::Make(1, 0x20))), 0x80u);
    EXPECT_EQ(m_work.m_Keys[17].FindActionOfKey(P(KeyCode::Make(33, 10))), 0x80u);
    EXPECT_EQ(m_work.m_Analog.GetDirectInput(3)->GetThreshold(0, true), 819u);
    EXPECT_EQ(m_work.m_Analog.GetXInput()->GetThreshold(1, false), 6553u);
    EXPECT_EQ(m_work.m_Values.volumes[0], 102u);
    EXPECT_TRUE(m_work.m_Values.soundSwitches[1]);
    // The sound values are heard at once; the level after the fade waits for OK.
    EXPECT_EQ(g_SystemInf.GetVolume(0), 102u);
    EXPECT_EQ(g_SystemInf.GetVolume(4), 2u);
    EXPECT_EQ(sound.volumes, 1);
    EXPECT_EQ(sound.replays, 1);

    // A page without keys or sound leaves both alone.
    m_work.m_Keys[0].Clear();
    mirabu::dialog::PushAnswer(u"yes");
    ASSERT_TRUE(OnReset(nullptr, 11, &m_work));
    EXPECT_EQ(m_work.m_Keys[0].GetCount(), 0u);
    EXPECT_EQ(sound.volumes, 1);
}

TEST_F(SettingWorkTest, OkAsksOnlyWhenModifiedAndAllowed) {
    struct SCase {
        bool modified;
        bool confirm;
        bool configMode;
        const char* script; // the scripted answer, or null for none asked
        bool closes;
    } cases[] = {
        {false, true, false, nullptr, true},       {true, false, false, nullptr, true},
        {true, true, true, nullptr, true},         {true, true, false, "dialog no\n", false},
        {true, true, false, "dialog yes\n", true},
    };
    for (const SCase& c : cases) {
        m_record.SetTextSpeed(20);
        m_work.m_Modified = c.modified;
        m_work.m_Values.textSpeed = 60;
        m_work.m_Values.confirmationMask = c.confirm ? 0xFFFFFFFFu : ~(1u << 9);
        if (c.configMode) {
            EnterConfigMode();
        }
        if (c.script != nullptr) {
            std::string error;
            ASSERT_TRUE(mirabu::LoadInputScript(c.script, &error)) << error;
        }
        EXPECT_EQ(StoreSettingsFromWork(nullptr, 0, &m_work), c.closes);
        LeaveConfigMode();
        const std::vector<std::u16string> asked = Questions();
        EXPECT_EQ(asked.size(), c.script != nullptr ? 1u : 0u);
        if (!asked.empty()) {
            EXPECT_EQ(asked[0], u"設定を確定します。\nよろしいですか？");
        }
        EXPECT_EQ(m_record.GetTextSpeed(), c.closes ? 60u : 20u);
    }
    // The dialog's own two kinds reach the live record at once, the others only the edited one.
    m_work.m_Modified = false;
    m_work.m_Values.confirmationMask = ~((1u << 9) | (1u << 10) | (1u << 1));
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(9));
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(10));
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(1));
    EXPECT_FALSE(m_record.IsConfirmationEnabled(1));
    // Kinds without a control stay as they were.
    m_record.SetConfirmationEnabled(11, false);
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    EXPECT_FALSE(m_record.IsConfirmationEnabled(11));
    EXPECT_TRUE(m_record.IsConfirmationEnabled(12));
}

TEST_F(SettingWorkTest, OkKeepsKeysOfBothDevicesAndAClashWritesNothing) {
    // Decide on the keyboard's D and on pad 1's button 5 beside the defaults.
    ASSERT_NE(m_work.m_Keys[0].AddEntry(0x80, 0, P(KeyCode::Make(0, 'D'))), nullptr);
    ASSERT_NE(m_work.m_Keys[1].AddEntry(0x80, 0, P(KeyCode::Make(1, 5))), nullptr);
    m_work.m_Values.textSpeed = 61;
    ASSERT_TRUE(StoreSettingsFromWork(nullptr, 0, &m_work));
    EXPECT_EQ(g_KeyAssignInfo.FindActionOfKey(P(KeyCode::Make(0, 'D'))), 0x80u);
    EXPECT_EQ(g_KeyAssignInfo.FindActionOfKey(P(KeyCode::Make(1, 5))), 0x80u);
    EXPECT_EQ(g_KeyAssignInfo.FindActionOfKey(P(KeyCode::Make(0, VK_RETURN))), 0x80u);
    EXPECT_EQ(m_record.GetTextSpeed(), 61u);

    // Pad 1's button 5 also in pad 3's set: the join fails before anything is written.
    const CKeyAssignInfo live = g_KeyAssignInfo;
    const CSystemInf before = m_record;
    ASSERT_NE(m_work.m_Keys[3].AddEntry(0x100, 0, P(KeyCode::Make(1, 5))), nullptr);
    m_work.m_Values.textSpeed = 62;
    m_work.m_Values.cursorMoveTime = 999;
    m_work.m_Values.confirmationMask = 0;
    {
        testsupport::CCapturedLog log;
        EXPECT_FALSE(StoreSettingsFromWork(nullptr, 0, &m_work));
        EXPECT_TRUE(log.Contains(u"error"));
    }
    EXPECT_EQ(FieldBytes(m_record), FieldBytes(before));
    EXPECT_EQ(g_KeyAssignInfo.GetCount(), live.GetCount());
    EXPECT_EQ(g_KeyAssignInfo.FindActionOfKey(P(KeyCode::Make(1, 5))), 0x80u);
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(9));
}

// Speakers with one stereo wave-out source at level 2000.
mirabu::audio::SMemoryMixer WaveOutMixer() {
    using namespace mirabu::audio;
    SMemoryMixerControl volume;
    volume.values = {2000, 2000};
    SMemoryMixerLine wave;
    wave.componentType = MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT;
    wave.controls = {volume};
    SMemoryMixerLine speakers;
    volume.values = {1000, 1000};
    speakers.controls = {volume};
    speakers.sources = {wave};
    SMemoryMixer mixer;
    mixer.destinations = {speakers};
    return mixer;
}

TEST_F(SettingWorkTest, CancelRestoresTheLiveSoundAndTheMixer) {
    CCountingSound sound;
    SetSettingsSound(&sound);
    mirabu::audio::InstallMemoryMixers({WaveOutMixer()});
    m_work.m_pRecord = nullptr; // the live record, as both callers edit it
    m_work.m_ApplyOnClose = true;
    ASSERT_TRUE(OnInit(nullptr, 0, &m_work));
    ASSERT_EQ(m_work.m_WaveOutCount, 1);

    // What the sound page does while the dialog is open.
    for (DWORD ch = 0; ch < 5; ++ch) {
        g_SystemInf.SetVolume(ch, 7);
        g_SystemInf.SetChannelEnabled(ch, false);
    }
    ASSERT_TRUE(m_work.m_WaveOutMixers[0].SetVolume(5000));
    MarkSettingsModified(&m_work);

    mirabu::dialog::PushAnswer(u"no");
    EXPECT_FALSE(OnCancel(nullptr, 0, &m_work));
    EXPECT_EQ(Questions(), std::vector<std::u16string>{
                               u"設定の変更内容を破棄して設定を終了します。\nよろしいですか？"});
    EXPECT_EQ(g_SystemInf.GetVolume(0), 7u);

    mirabu::dialog::PushAnswer(u"yes");
    ASSERT_TRUE(OnCancel(nullptr, 0, &m_work));
    const CSystemInf defaults;
    for (DWORD ch = 0; ch < 5; ++ch) {
        EXPECT_EQ(g_SystemInf.GetVolume(ch), defaults.GetVolume(ch)) << ch;
    }
    for (DWORD ch = 0; ch < 4; ++ch) {
        EXPECT_TRUE(g_SystemInf.IsChannelEnabled(ch)) << ch;
    }
    EXPECT_FALSE(g_SystemInf.IsBgmFadeOnVoice()); // not one of the nine
    EXPECT_EQ(mirabu::audio::GetMemoryMixers()[0].destinations[0].sources[0].controls[0].values,
              (std::vector<DWORD>{2000, 2000}));

    const SSettingCloseInfo close{6, 0};
    ASSERT_TRUE(OnDestroy(nullptr, reinterpret_cast<LPARAM>(&close), &m_work));
    EXPECT_EQ(g_SystemInf.GetLastSettingsPage(), 6);
    EXPECT_FALSE(m_work.m_ClosedWithOk);
    EXPECT_EQ(m_work.m_WaveOutCount, -1);
    EXPECT_EQ(mirabu::audio::GetOpenMixerHandles(), 0u);
    EXPECT_EQ(sound.volumes, 2); // the closing and the restore
}

TEST_F(SettingWorkTest, OutsideTheGameTheMixerIsLeftAlone) {
    CCountingSound sound;
    SetSettingsSound(&sound);
    mirabu::audio::InstallMemoryMixers({WaveOutMixer()});
    m_work.m_OutsideGame = true;
    ASSERT_TRUE(OnInit(nullptr, 0, &m_work));
    EXPECT_EQ(m_work.m_WaveOutCount, -1);
    EXPECT_EQ(mirabu::audio::GetMixerOpenCount(), 0u);
    const SSettingCloseInfo close{1, 0};
    ASSERT_TRUE(OnDestroy(nullptr, reinterpret_cast<LPARAM>(&close), &m_work));
    EXPECT_EQ(sound.volumes, 0);
}

TEST_F(SettingWorkTest, TheDialogHasItsOwnPadsWhileOpen) {
    ASSERT_TRUE(mirabu::ConnectFakePad(0, mirabu::EFakePadKind::Joystick));
    // Without the game's DirectInput the dialog makes its own and lends its pads to the game's
    // slots until it closes.
    ASSERT_TRUE(OnInit(nullptr, 0, &m_work));
    EXPECT_EQ(m_work.m_pDI, &m_work.m_OwnDI);
    EXPECT_NE(g_Joysticks[0].GetDevice(), nullptr);
    EXPECT_NE(m_work.m_Pads[0].GetDevice(), nullptr);
    EXPECT_EQ(m_work.m_Pads[1].GetDevice(), nullptr);
    const SSettingCloseInfo close{14, 0};
    ASSERT_TRUE(OnDestroy(nullptr, reinterpret_cast<LPARAM>(&close), &m_work));
    EXPECT_EQ(g_Joysticks[0].GetDevice(), nullptr);
    EXPECT_EQ(m_work.m_Pads[0].GetDevice(), nullptr);
    EXPECT_EQ(m_work.m_OwnDI.GetInterface(), nullptr);

    // With the game's own, its pads are let go while the dialog is open and taken back after.
    ASSERT_TRUE(SUCCEEDED(g_DirectInput.Create(nullptr, false)));
    ASSERT_TRUE(g_Joysticks[0].Initialize(g_DirectInput.GetJoyStick(0), nullptr, false, false));
    IDirectInputDevice8W* device = g_Joysticks[0].GetDevice();
    ASSERT_TRUE(SUCCEEDED(device->Acquire()));
    CSettingWork work;
    ASSERT_TRUE(OnInit(nullptr, 0, &work));
    EXPECT_EQ(work.m_pDI, &g_DirectInput);
    DIJOYSTATE state{};
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DIERR_NOTACQUIRED);
    EXPECT_NE(work.m_Pads[0].GetDevice(), nullptr);
    ASSERT_TRUE(OnDestroy(nullptr, reinterpret_cast<LPARAM>(&close), &work));
    EXPECT_EQ(g_Joysticks[0].GetDevice(), device);
    EXPECT_EQ(device->GetDeviceState(sizeof(state), &state), DI_OK);
    g_Joysticks[0].Release();
    g_DirectInput.Release();
}

TEST_F(SettingWorkTest, AMissingWorkLetsTheDialogClose) {
    testsupport::CCapturedLog log;
    EXPECT_FALSE(OnInit(nullptr, 0, nullptr));
    EXPECT_TRUE(StoreSettingsFromWork(nullptr, 0, nullptr));
    EXPECT_TRUE(OnCancel(nullptr, 0, nullptr));
    EXPECT_TRUE(OnReset(nullptr, -1, nullptr));
    EXPECT_FALSE(OnDestroy(nullptr, 0, nullptr));
    EXPECT_TRUE(OnCanLeave(nullptr, 0, nullptr));
    EXPECT_TRUE(Questions().empty());
    EXPECT_TRUE(log.Contains(u"error"));
}

} // namespace
