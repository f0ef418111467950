// The settings file and the global save: what is kept, and what counts as damaged.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Folders.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/SystemFile.h"
#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/ProcessSupport.h"

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSystemSettings(); }
    void TearDown() override {
        ResetSystemSettings();
        g_SaveFolder[0] = 0;
    }
};

// Device choices no device accepts: the read succeeds, and start-up treats the file as damaged.
TEST_F(SettingsFileTest, BootChoicesNoDeviceAccepts) {
    struct SCase {
        const char* name;
        void (*spoil)(SBootBlock* block);
        bool usable;
    };
    const SCase cases[] = {
        {"defaults", [](SBootBlock*) {}, true},
        {"texture filter 6", [](SBootBlock* b) { b->TextureFilter = 6; }, true},
        {"texture filter 7", [](SBootBlock* b) { b->TextureFilter = 7; }, false},
        {"texture filter huge", [](SBootBlock* b) { b->TextureFilter = 0x80000000; }, false},
        {"anti-aliasing 1", [](SBootBlock* b) { b->AntiAliasing = 1; }, false},
        {"anti-aliasing 16", [](SBootBlock* b) { b->AntiAliasing = 16; }, true},
        {"anti-aliasing 17", [](SBootBlock* b) { b->AntiAliasing = 17; }, false},
        {"device type 0", [](SBootBlock* b) { b->DeviceType = 0; }, false},
        {"device type 3", [](SBootBlock* b) { b->DeviceType = 3; }, true},
        {"device type 4", [](SBootBlock* b) { b->DeviceType = 4; }, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        SBootBlock block = *g_SystemInf.GetBootSetting();
        c.spoil(&block);
        EXPECT_EQ(IsBootSettingUsable(&block), c.usable);
    }
    EXPECT_FALSE(IsBootSettingUsable(nullptr));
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

// The settings file is read field by field: bytes behind its blocks are never looked at, and
// a file that only looks huge costs no memory. The global save is read the same way.
TEST_F(SettingsFileTest, LargeFilesAreReadOnlyAsFarAsTheirRecords) {
    testsupport::CTempFolder folder;
    testsupport::CCapturedLog quiet;
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, folder.Wide("") + u"/");
    g_SystemInf.SetWindowPos(31, 32);
    ASSERT_EQ(SaveSystemSettings(), S_OK);
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    WCHAR global[MAX_PATH];
    ASSERT_TRUE(MakeGlobalSaveFileName(global));
    for (const std::u16string& path : {GetSystemSettingsPath(), std::u16string(global)}) {
        std::filesystem::resize_file(mirabu::Utf16ToUtf8(path), 2ull << 30);
    }
    ResetSystemSettings();
    const testsupport::CPeakMemoryGrowth memory;
    EXPECT_EQ(LoadSystemSettings(), S_OK);
    EXPECT_EQ(g_SystemInf.GetWindowX(), 31);
    EXPECT_EQ(LoadGlobalSave(), S_OK); // its last part is the game's, which it has none of
    EXPECT_LT(memory.GrowthMiB(), 64);
}

} // namespace
