// The settings record: defaults, clamps and refusals of its accessors, and the free helpers.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/gameres/GameTables.h"
#include "common/savecontrol/SystemInf.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

// Checks the settings record on two kinds of object: local CSystemInf records and the program-wide
// g_SystemInf that the free helpers work on. The defaults are compared byte by byte through the
// record's own field list, then a table of small functions sets and reads single settings on new
// records. The remaining tests cover what depends on global state: the effect switch, the auto
// mode wait, the confirmations and config mode. The fixture puts g_SystemInf back to its defaults
// before and after each test, so a test may change it without restoring it.
class SystemInfTest : public ::testing::Test {
protected:
    void SetUp() override { CSystemInf::SetDefaults(&g_SystemInf); }
    void TearDown() override {
        CSystemInf::SetDefaults(&g_SystemInf);
        // Config mode is global too, and the last test expects it to be off at its start.
        LeaveConfigMode();
    }
};

// Every field in file order with its width: the defaults, element by element.
TEST_F(SystemInfTest, DefaultsFieldByField) {
    std::vector<DWORD> colours;
    for (DWORD i = 0; i < 12; ++i) {
        // The low 24 bits hold the colour and the top byte its switch: 0xFF means off, 0 means on.
        // The first three speakers start switched off, the other nine on, which the "colour 0 off"
        // and "colour 3 on" cases below confirm.
        colours.push_back((GetSpeakerColor(i) & 0xFFFFFF) | (i < 3 ? 0xFF000000u : 0));
    }
    // One row per field: size is the width of the whole field in bytes, values has one entry per
    // element. An array therefore shows its element width indirectly: 20 bytes with five values
    // are 4-byte elements, 24 bytes with twelve values are 2-byte ones.
    struct SExpected {
        DWORD size;
        std::vector<DWORD> values;
    };
    // Rows are matched to fields by position alone, so a field added to the file layout needs its
    // row at the same place here.
    std::vector<SExpected> expected = {
        {4, {0}},
        {4, {1}},
        {4, {0}},
        {4, {21}},
        {4, {1}},
        {4, {0}},
        {1, {1}},
        {1, {0}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {4, {0}},
        {4, {0}},
        {1, {0}},
        {1, {1}},
        {1, {2}},
        {2, {200}},
        {4, {1}},
        {4, {1}},
        {4, {0xFFFFFFFF}},
        {4, {0xFFFFFFFF}},
        {1, {7}},
        {1, {1}},
        {4, {0x1F}},
        {20, {102, 153, 153, 76, 153}},
        {4, {0xFFFFFFFF}},
        {24, std::vector<DWORD>(12, 255)},
        {4, {1000}},
        {1, {0}},
        {1, {1}},
        {1, {6}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {4, {20}},
        {4, {2000}},
        {4, {80}},
        {1, {1}},
        {1, {1}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {48, colours},
        {4, {0xFFFFFFFF}},
        {4, {0}},
        {4, {0}},
        {4, {0xFFFFFFFF}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {1, {0}},
        {4, {500}},
        {1, {1}},
        {1, {1}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {1, {0}},
        {2, {300}},
        {4, {5000}},
        {1, {0}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {1, {0}},
        {1, {0}},
        {1, {0}},
        {1, {0}},
        {1, {0}},
        {1, {1}},
        {1, {0}},
        {1, {0}},
        {1, {1}},
        {1, {100}},
        {1, {2}},
        {1, {100}},
        {1, {0}},
        {1, {100}},
        {1, {1}},
        {1, {1}},
        {1, {0}},
        {1, {0}},
        {1, {0}},
        {1, {1}},
        {1, {0}},
        {1, {1}},
        {1, {0}},
    };
    for (DWORD v : {1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0, 0}) { // option flags 263..273, value 274
        expected.push_back({1, {v}});
    }
    CSystemInf record;
    record.SetWindowPos(7, 7); // SetDefaults must undo it
    CSystemInf::SetDefaults(&record);
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    record.GetFileFields(fields);
    // Fatal on purpose: the loop below indexes expected by field number and would run past its end
    // if the counts differed.
    ASSERT_EQ(expected.size(), CSystemInf::kFileFieldCount);
    DWORD total = 0;
    for (DWORD i = 0; i < CSystemInf::kFileFieldCount; ++i) {
        // The trace counts from 1 while i counts from 0, so "field 4" is expected[3].
        SCOPED_TRACE("field " + std::to_string(i + 1));
        ASSERT_EQ(fields[i].size, expected[i].size);
        total += fields[i].size;
        const BYTE* bytes = static_cast<const BYTE*>(fields[i].address);
        for (DWORD e = 0; e < fields[i].size / fields[i].elementSize; ++e) {
            DWORD value = 0;
            for (DWORD b = 0; b < fields[i].elementSize; ++b) {
                // Puts the element together from its lowest byte up, whatever its width: the bytes
                // E8 03 00 00 give 0x3E8, which is 1000.
                value |= DWORD(bytes[e * fields[i].elementSize + b]) << (8 * b);
            }
            // Cuts the expected value to the width of the element, 0xFF for one byte and 0xFFFF
            // for two. Four bytes need their own branch because shifting a 32-bit 1 by 32 is
            // undefined.
            const DWORD mask =
                fields[i].elementSize == 4 ? 0xFFFFFFFFu : (1u << (8 * fields[i].elementSize)) - 1;
            EXPECT_EQ(value, expected[i].values[e] & mask) << "element " << e;
        }
    }
    // The field widths must add up to the size of the block in the file, so a changed width shows
    // up here as well.
    EXPECT_EQ(total, CSystemInf::kFileFieldBytes);
    // The boot block starts at the very address of the record.
    EXPECT_EQ(static_cast<const void*>(record.GetBootSetting()), static_cast<const void*>(&record));
}

TEST_F(SystemInfTest, AccessorEdgeCases) {
    // Each case gets a new record and returns one number. Where two results matter they are packed
    // into it, the first multiplied by 10, 100 or 1000, so a refusal adds 0 and the untouched
    // value remains.
    struct SCase {
        const char* name;
        std::function<DWORD(CSystemInf&)> run; // the value the case looks at
        DWORD expected;
    };
    const SCase cases[] = {
        {"antialias mode stays 6",
         [](CSystemInf& s) {
             s.SetTextAntialiasMode(0);
             return DWORD(s.GetTextAntialiasMode());
         },
         6},
        {"volume 7 is channel 2, capped",
         [](CSystemInf& s) {
             s.SetVolume(7, 300);
             return s.GetVolume(2);
         },
         255},
        {"volume below 0",
         [](CSystemInf& s) {
             // The level is passed as a signed number; anything below 0 must become 0 instead of
             // wrapping to a large unsigned value that the cap would turn into 255.
             s.SetVolume(0, -4);
             return s.GetVolume(0);
         },
         0},
        {"fade time 0",
         [](CSystemInf& s) {
             s.SetVoiceFadeTime(0);
             return s.GetVoiceFadeTime();
         },
         500},
        {"fade time 9000",
         [](CSystemInf& s) {
             s.SetVoiceFadeTime(9000);
             return s.GetVoiceFadeTime();
         },
         5000},
        {"cursor move 0",
         [](CSystemInf& s) {
             s.SetCursorMoveTime(0);
             return s.GetCursorMoveTime();
         },
         1},
        {"cursor move 40000",
         [](CSystemInf& s) {
             s.SetCursorMoveTime(40000);
             return s.GetCursorMoveTime();
         },
         30000},
        {"hide delay 200 with hiding on",
         [](CSystemInf& s) {
             s.SetCursorAutoHide(true);
             s.SetCursorHideDelay(200);
             // The argument false asks for the delay in effect: the stored one, raised here from
             // 200 to 1000, or 0xFFFFFFFF when hiding is off.
             return s.GetCursorHideDelay(false);
         },
         1000},
        {"hiding stays on",
         [](CSystemInf& s) {
             s.SetCursorAutoHide(true);
             s.SetCursorHideDelay(200);
             return DWORD(s.IsCursorAutoHide());
         },
         1},
        {"hiding off",
         [](CSystemInf& s) {
             s.SetCursorHideDelay(200);
             s.SetCursorAutoHide(false);
             return s.GetCursorHideDelay(false);
         },
         0xFFFFFFFF},
        {"hiding off, forced",
         [](CSystemInf& s) {
             s.SetCursorHideDelay(20000);
             // The argument true returns the stored delay even though hiding is off, here 20000
             // cut to 10000.
             return s.GetCursorHideDelay(true);
         },
         10000},
        {"frame rate 4 accepted",
         [](CSystemInf& s) { return DWORD(s.SetFrameRateIndex(4)) * 100 + s.GetFrameInterval(); },
         101},
        {"frame rate 5 refused",
         [](CSystemInf& s) { return DWORD(s.SetFrameRateIndex(5)) * 100 + s.GetFrameRateIndex(); },
         2},
        {"cursor type 6 refused",
         [](CSystemInf& s) { return DWORD(s.SetCursorType(6)) * 100 + s.GetCursorType(); }, 0},
        {"confirmation 21",
         [](CSystemInf& s) {
             // Index 21 still answers true after the quit confirmation has been switched off,
             // while 20 answers false and cannot be set.
             s.SetConfirmationEnabled(CONFIRM_QUIT, false);
             return DWORD(s.IsConfirmationEnabled(21));
         },
         1},
        {"confirmation 20", [](CSystemInf& s) { return DWORD(s.IsConfirmationEnabled(20)); }, 0},
        {"confirmation 20 not settable",
         [](CSystemInf& s) { return DWORD(s.SetConfirmationEnabled(20, true)); }, 0},
        {"colour 0 off", [](CSystemInf& s) { return DWORD(s.IsCharacterColourEnabled(0)); }, 0},
        {"colour 3 on", [](CSystemInf& s) { return DWORD(s.IsCharacterColourEnabled(3)); }, 1},
        {"colour 0 shown", [](CSystemInf& s) { return s.GetCharacterColour(0, false); },
         0xFFFFFFFF},
        {"colour 0 raw", [](CSystemInf& s) { return s.GetCharacterColour(0, true); },
         GetSpeakerColor(0) & 0xFFFFFF},
        {"colour keeps its switch",
         [](CSystemInf& s) {
             // Setting a colour leaves its switch as it was. Colour 0 starts off, so the plain
             // read still gives 0xFFFFFFFF until EnableCharacterColour turns it on, as the next
             // case shows.
             s.SetCharacterColour(0, 0x123456);
             return s.GetCharacterColour(0, false);
         },
         0xFFFFFFFF},
        {"colour switched on",
         [](CSystemInf& s) {
             s.SetCharacterColour(0, 0x123456);
             s.EnableCharacterColour(0, true);
             return s.GetCharacterColour(0, false);
         },
         0x123456},
        {"colour 12", [](CSystemInf& s) { return s.GetCharacterColour(12, true); }, 0xFFFFFFFF},
        {"voice volume 12", [](CSystemInf& s) { return DWORD(s.GetCharacterVoiceVolume(12)); }, 0},
        {"voice volume 12 refused",
         [](CSystemInf& s) { return DWORD(s.SetCharacterVoiceVolume(12, 10)); }, 0},
        {"voice volume 256 refused",
         [](CSystemInf& s) {
             // Unlike SetVolume, which caps, this setter refuses 256 and keeps the old value: 0 *
             // 1000 + 255 = 255.
             return DWORD(s.SetCharacterVoiceVolume(1, 256)) * 1000 +
                    DWORD(s.GetCharacterVoiceVolume(1));
         },
         255},
        {"opacity capped",
         [](CSystemInf& s) {
             s.SetWindowOpacity(999);
             return s.GetWindowOpacity();
         },
         255},
        {"vibration device capped",
         [](CSystemInf& s) {
             s.SetDiVibrationDevice(40);
             return s.GetDiVibrationDevice();
         },
         16},
        {"effect 3 ignored",
         [](CSystemInf& s) {
             // 3 is neither stored nor capped; the default 1 stays.
             s.SetDiHighFreqEffect(3);
             return s.GetDiHighFreqEffect();
         },
         1},
        {"strength capped",
         [](CSystemInf& s) {
             s.SetXiVibrationStrength(101);
             return s.GetXiVibrationStrength();
         },
         100},
        {"right click 2 refused",
         [](CSystemInf& s) {
             return DWORD(s.SetRightClickAction(2)) * 10 + s.GetRightClickAction();
         },
         0},
        {"choice 258 refuses 4",
         [](CSystemInf& s) { return DWORD(s.SetOthersChoice258(4)) * 10 + s.GetOthersChoice258(); },
         0},
        {"value 274 above 2 is 0",
         [](CSystemInf& s) {
             // 2 is stored first so that the 0 read afterwards proves a reset: had 3 merely been
             // ignored, the result would be 2.
             s.SetOptionValue274(2);
             s.SetOptionValue274(3);
             return DWORD(s.GetOptionValue274());
         },
         0},
        {"option flag 269 keeps its byte",
         [](CSystemInf& s) {
             s.SetOptionFlag269(7);
             s.SetOptionFlag263(true);
             // The 7 given to flag 269 must read back as 1: 1 * 10 + 1 = 11, where a raw 7 would
             // give 71.
             return DWORD(s.GetOptionFlag269()) * 10 + s.GetOptionFlag263();
         },
         11},
        {"flag 243 reads false",
         [](CSystemInf& s) {
             s.SetOptionFlag243(true);
             return DWORD(s.GetOptionFlag243());
         },
         0},
        {"interface animation",
         [](CSystemInf& s) {
             s.SetInterfaceAnimation(false);
             // Switching the interface animation off leaves effect kind 2 enabled: 0 * 10 + 1 = 1.
             return DWORD(s.IsInterfaceAnimation()) * 10 + s.IsEffectKindEnabled(2, false);
         },
         1},
        {"effect kind 4",
         [](CSystemInf& s) {
             return DWORD(s.IsEffectKindEnabled(4, true)) * 10 + s.SetEffectKindEnabled(4, true);
         },
         0},
        {"option bits 197",
         [](CSystemInf& s) {
             // The first argument is a mask, not a bit number: 6 sets the two bits 2 and 4, and
             // clearing mask 1 leaves them alone, so 6 remains.
             s.ChangeOptionBits197(6, true);
             s.ChangeOptionBits197(1, false);
             return DWORD(s.GetOptionBits197());
         },
         6},
        {"pad vibration, DirectInput",
         [](CSystemInf& s) {
             s.SetPadType(1);
             // With pad type 1 a chosen DirectInput device is enough for vibration to count as on;
             // type 2 looks at the XInput switch, and type 0 is off even with that switch set.
             s.SetDiVibrationDevice(3);
             return DWORD(s.IsPadVibrationOn());
         },
         1},
        {"pad vibration, XInput off",
         [](CSystemInf& s) {
             s.SetPadType(2);
             return DWORD(s.IsPadVibrationOn());
         },
         0},
        {"pad vibration, no pad",
         [](CSystemInf& s) {
             s.SetPadType(0);
             s.SetXiVibration(true);
             return DWORD(s.IsPadVibrationOn());
         },
         0},
        {"boot block onto itself",
         [](CSystemInf& s) {
             // Both calls must return false, the record's own block as well as null: 0 * 10 + 0.
             return DWORD(s.SetBootSetting(s.GetBootSetting())) * 10 + s.SetBootSetting(nullptr);
         },
         0},
        {"copy from null", [](CSystemInf& s) { return DWORD(s.CopyFrom(nullptr)); }, 0},
    };
    testsupport::CCapturedLog log;
    for (const SCase& c : cases) {
        // A new record per case makes the defaults the starting point, so the order of the cases
        // does not matter.
        CSystemInf record;
        EXPECT_EQ(c.run(record), c.expected) << c.name;
    }
}

TEST_F(SystemInfTest, EffectKindsFollowTheProgramsSwitch) {
    CSystemInf record;
    g_SystemInf.SetScreenEffectFlags(0);
    // The answer comes from g_SystemInf although it is asked of a local record. Passing true skips
    // that switch, and asking does not change it.
    EXPECT_FALSE(record.IsEffectKindEnabled(2, false)); // this record's own switch is on
    EXPECT_TRUE(record.IsEffectKindEnabled(2, true));
    EXPECT_EQ(g_SystemInf.GetScreenEffectFlags(false), 0u);
    g_SystemInf.SetScreenEffectFlags(1);
    EXPECT_TRUE(record.IsEffectKindEnabled(2, false));
}

TEST_F(SystemInfTest, WaitsIntervalsAndConfirmations) {
    testsupport::CCapturedLog log;
    // The default base of 2000 plus 80 for each of the 30 units: 2000 + 30 * 80 = 4400.
    EXPECT_EQ(GetAutoModeWait(30), 4400u);
    g_SystemInf.SetAutoWaitBase(0xFFFFFFFF);
    // 0xFFFFFFFF + 80 wraps around to 79.
    EXPECT_EQ(GetAutoModeWait(1), 79u); // 32-bit unsigned arithmetic
    const DWORD intervals[] = {66, 33, 16, 1, 1};
    for (DWORD choice = 0; choice <= 5; ++choice) {
        CSystemInf record;
        const bool accepted = record.SetFrameRateIndex(choice);
        EXPECT_EQ(accepted, choice <= 4) << choice;
        // Choice 5 is refused, so the record keeps its default choice 2 with 16. The condition
        // also keeps intervals, which has five entries, from being read at index 5.
        EXPECT_EQ(record.GetFrameInterval(), choice <= 4 ? intervals[choice] : 16u) << choice;
    }

    // With false the call succeeds but changes nothing; only true switches the confirmation off.
    // Doing so twice still succeeds, and the load confirmation is unaffected.
    EXPECT_TRUE(DisableConfirmation(CONFIRM_SAVE, false));
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(CONFIRM_SAVE));
    EXPECT_TRUE(DisableConfirmation(CONFIRM_SAVE, true));
    EXPECT_FALSE(g_SystemInf.IsConfirmationEnabled(CONFIRM_SAVE));
    EXPECT_TRUE(DisableConfirmation(CONFIRM_SAVE, true));
    EXPECT_TRUE(g_SystemInf.IsConfirmationEnabled(CONFIRM_LOAD));
    // Index 21 is accepted, 19 is not.
    EXPECT_TRUE(DisableConfirmation(21, true));
    EXPECT_FALSE(DisableConfirmation(19, true));

    const DWORD values[] = {10, 20, 30};
    EXPECT_EQ(GetOneBasedEntry(1, values), 10u);
    EXPECT_EQ(GetOneBasedEntry(3, values), 30u);
    // Entries count from 1, so 0 means no entry and gives 0, as does a missing table.
    EXPECT_EQ(GetOneBasedEntry(0, values), 0u);
    EXPECT_EQ(GetOneBasedEntry(1, nullptr), 0u);

    EXPECT_FALSE(IsConfigMode());
    EnterConfigMode();
    EXPECT_TRUE(IsConfigMode());
    LeaveConfigMode();
    EXPECT_FALSE(IsConfigMode());
}

} // namespace
