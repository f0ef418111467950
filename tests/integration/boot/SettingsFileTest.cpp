// The settings file and the global save: what is kept, and what counts as damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Folders.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/systemoption/SystemInf.h"
#include "common/systemoption/SystemSettingsFile.h"
#include "lib/app/CRC.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { g_SystemInf = CSystemInf(); }
    void TearDown() override { g_SystemInf = CSystemInf(); }
};

TEST_F(SettingsFileTest, EveryFieldSurvivesTheRoundTrip) {
    SBootBlock block;
    block.adapter = 1;
    block.deviceType = 2;
    block.screenFormat = 23;
    block.textureFormat = 26;
    block.textureFilter = 6;
    block.antiAliasing = 4;
    block.hardwareTnL = 0;
    block.mipmap = 0;
    g_SystemInf.SetBootSetting(&block);
    g_SystemInf.SetWindowed(false);
    g_SystemInf.SetWindowPos(-120, 33);
    g_SystemInf.SetShowBootDialog(false);
    g_SystemInf.SetFrameRateChoice(0);
    g_SystemInf.SetStopWhenInactive(true);
    g_SystemInf.SetConfirmationMask(0x1234);
    g_SystemInf.SetCursorHideDelay(3000);
    g_SystemInf.SetPadType(2);
    g_SystemInf.SetDiEffectAxes(3, 4);
    const std::string image = BuildSystemSettingsImage();

    g_SystemInf = CSystemInf();
    ASSERT_EQ(ParseSystemSettingsImage(image), S_OK);
    const SBootBlock read = g_SystemInf.GetBootSetting();
    EXPECT_EQ(read.adapter, 1u);
    EXPECT_EQ(g_SystemInf.GetAdapter(), 1u);
    EXPECT_EQ(read.deviceType, 2u);
    EXPECT_EQ(read.screenFormat, 23u);
    EXPECT_EQ(read.textureFormat, 26u);
    EXPECT_EQ(read.textureFilter, 6u);
    EXPECT_EQ(read.antiAliasing, 4u);
    EXPECT_EQ(read.hardwareTnL, 0);
    EXPECT_EQ(read.vsync, 1);
    EXPECT_EQ(read.mipmap, 0);
    EXPECT_FALSE(g_SystemInf.IsWindowed());
    EXPECT_EQ(g_SystemInf.GetWindowPosX(), -120);
    EXPECT_EQ(g_SystemInf.GetWindowPosY(), 33);
    EXPECT_FALSE(g_SystemInf.IsShowBootDialog());
    EXPECT_EQ(g_SystemInf.GetFrameInterval(), 66u);
    EXPECT_TRUE(g_SystemInf.IsStopWhenInactive());
    EXPECT_EQ(g_SystemInf.GetConfirmationMask(), 0x1234u);
    EXPECT_EQ(g_SystemInf.GetCursorHideDelay(), 3000u);
    EXPECT_EQ(g_SystemInf.GetPadType(), 2u);
    EXPECT_EQ(g_SystemInf.GetDiLowFreqEffect(), 4u);
}

TEST_F(SettingsFileTest, DamagedImagesAreRefusedAndChangeNothing) {
    g_SystemInf.SetWindowPos(5, 6);
    const std::string good = BuildSystemSettingsImage();
    std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"cut", good.substr(0, good.size() - 3)},
        {"longer", good + "x"},
        {"magic", "XUON" + good.substr(4)},
    };
    std::string kind = good;
    kind[18] = 'G';
    cases.push_back({"kind", kind});
    // Word 22 must be 0, even under a CRC that matches it.
    std::string word = good;
    word[22] = 1;
    const WORD crc = crc16::Update(0, reinterpret_cast<const BYTE*>(word.data()), 26);
    word[26] = static_cast<char>(crc16::StoredHigh(crc));
    word[27] = static_cast<char>(crc16::StoredLow(crc));
    cases.push_back({"word 22", word});
    for (size_t at : {size_t{14}, size_t{27}, size_t{40}, good.size() - 1}) {
        std::string flipped = good;
        flipped[at] ^= 0x40;
        cases.push_back({"flipped byte", flipped});
    }
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        g_SystemInf = CSystemInf();
        EXPECT_EQ(ParseSystemSettingsImage(image), HR_RECORD_CHECK);
        EXPECT_EQ(g_SystemInf.GetWindowPosX(), 0);
    }
    // The container's start: "QUON", the product signature, "SYSM".
    EXPECT_EQ(good.substr(0, 22), std::string("QUONMirabuOvertureSYSM"));
}

TEST_F(SettingsFileTest, ChoicesNoRunWritesAreRefused) {
    struct SCase {
        const char* name;
        void (*spoil)(SBootBlock* block, CSystemInf* settings);
    };
    const SCase cases[] = {
        {"texture filter 7", [](SBootBlock* b, CSystemInf*) { b->textureFilter = 7; }},
        {"texture filter huge", [](SBootBlock* b, CSystemInf*) { b->textureFilter = 0x80000000; }},
        {"anti-aliasing 1", [](SBootBlock* b, CSystemInf*) { b->antiAliasing = 1; }},
        {"anti-aliasing 17", [](SBootBlock* b, CSystemInf*) { b->antiAliasing = 17; }},
        {"device type 0", [](SBootBlock* b, CSystemInf*) { b->deviceType = 0; }},
        {"device type 4", [](SBootBlock* b, CSystemInf*) { b->deviceType = 4; }},
        {"frame rate 4", [](SBootBlock*, CSystemInf* s) { s->SetFrameRateChoice(4); }},
        {"pad type 3", [](SBootBlock*, CSystemInf* s) { s->SetPadType(3); }},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_SystemInf = CSystemInf();
        g_SystemInf.SetWindowPos(5, 6);
        SBootBlock block = g_SystemInf.GetBootSetting();
        c.spoil(&block, &g_SystemInf);
        g_SystemInf.SetBootSetting(&block);
        const std::string image = BuildSystemSettingsImage();
        g_SystemInf = CSystemInf();
        EXPECT_EQ(ParseSystemSettingsImage(image), HR_RECORD_CHECK);
        EXPECT_EQ(g_SystemInf.GetWindowPosX(), 0); // nothing taken over
    }
}

TEST_F(SettingsFileTest, FrameIntervalsOfTheChoices) {
    const DWORD expected[] = {66, 33, 16, 1, 1};
    for (DWORD choice = 0; choice < 5; ++choice) {
        g_SystemInf.SetFrameRateChoice(choice);
        EXPECT_EQ(g_SystemInf.GetFrameInterval(), expected[choice]) << choice;
    }
}

TEST(SaveSlots, FileNames) {
    const std::u16string folder = u"/saves/";
    folder.copy(g_SaveFolder, folder.size());
    g_SaveFolder[folder.size()] = 0;
    WCHAR name[MAX_PATH];
    ASSERT_TRUE(MakeLocalSaveFileName(name, 7));
    EXPECT_EQ(std::u16string(name), u"/saves/MirabuOverture007.bin");
    ASSERT_TRUE(MakeLocalSaveFileName(name, 125));
    EXPECT_EQ(std::u16string(name), u"/saves/MirabuOverture125.bin");
    EXPECT_FALSE(MakeLocalSaveFileName(nullptr, 1));
    // A name that would not fit is refused, not cut to another file's name.
    const std::u16string deep = u"/" + std::u16string(240, u's') + u"/";
    deep.copy(g_SaveFolder, deep.size());
    g_SaveFolder[deep.size()] = 0;
    EXPECT_FALSE(MakeLocalSaveFileName(name, 7));
    g_SaveFolder[0] = 0;
}

// A settings file that only looks large is refused by its size: no record is that large, so
// nothing of it is read. The global save is read field by field and never whole.
TEST_F(SettingsFileTest, FilesLargerThanTheirRecordAreRefusedUnread) {
    testsupport::CTempFolder folder;
    testsupport::CCapturedLog quiet;
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, folder.Wide("") + u"/");
    ASSERT_EQ(SaveSystemSettings(), S_OK);
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    EXPECT_EQ(LoadSystemSettings(), S_OK);
    EXPECT_EQ(LoadGlobalSave(), S_OK);
    WCHAR global[MAX_PATH];
    ASSERT_TRUE(MakeGlobalSaveFileName(global));
    for (const std::u16string& path : {GetSystemSettingsPath(), std::u16string(global)}) {
        const std::filesystem::path native = mirabu::Utf16ToUtf8(path);
        std::filesystem::resize_file(native, std::filesystem::file_size(native) + 1);
    }
    EXPECT_EQ(LoadSystemSettings(), HR_RECORD_CHECK);
    for (const std::u16string& path : {GetSystemSettingsPath(), std::u16string(global)}) {
        std::filesystem::resize_file(mirabu::Utf16ToUtf8(path), 2ull << 30);
    }
    const testsupport::CPeakMemoryGrowth memory;
    EXPECT_EQ(LoadSystemSettings(), HR_RECORD_CHECK);
    EXPECT_EQ(LoadGlobalSave(), S_OK); // its last part is the game's, which it has none of
    EXPECT_LT(memory.GrowthMiB(), 64);
    g_SaveFolder[0] = 0;
}

} // namespace
