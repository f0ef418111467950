// The demo played by its input script (demo/play.input) on the built demo data: the frames the
// script names against golden pictures, the saves it makes, a clean log and exit, the scene the
// quick load and the load of slot 1 bring back, the party slot 1 carries, and the script's
// opening stretch played in a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/Folders.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/utilitys/DataFile.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/GameData.h"
#include "game/datachar/charinfo/CCharData.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/windowcontrol/GoldenPicture.h"
#include "tests/integration/ScriptedRun.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"
#include "tools/savetool/SaveTool.h"

namespace {

namespace fs = std::filesystem;
using scriptedrun::ExpectNoErrorLine;
using scriptedrun::ReadPlayScript;
using scriptedrun::SPlayScript;

// A channel may be this far off; at most this share of the pixels beyond it.
constexpr int kTolerance = 8;
constexpr double kOffShare = 0.002;
constexpr size_t kWavHeaderSize = 44;
constexpr size_t kTrayLeft = 660;
constexpr size_t kTrayTop = 440;
constexpr const char* kSlotComment = "海へ";

// Frames after the quick load that have golden pictures too: the menus (the formation list and
// the skill set with a pointed-at entry), the dungeon, a battle, the scenario after the dungeon
// and the title.
constexpr const char* kLaterGoldens[] = {
    "game-menu", "formation-list", "skill-set",     "dungeon",           "battle",
    "results",   "star-menu",      "dungeon-items", "back-from-dungeon", "title-again"};

// The named frames compared with golden pictures.
std::vector<std::string> GoldenNames(const SPlayScript& script) {
    std::vector<std::string> names(script.dumps.begin(),
                                   script.dumps.begin() + std::ptrdiff_t(script.goldenDumps));
    names.insert(names.end(), std::begin(kLaterGoldens), std::end(kLaterGoldens));
    return names;
}

// A frame the script names, as 0xAARRGGBB.
std::vector<std::uint32_t> ReadDump(const fs::path& frames, const std::string& name) {
    std::vector<std::uint32_t> frame;
    DWORD w = 0;
    DWORD h = 0;
    EXPECT_TRUE(goldentest::ReadPngArgb(frames / (name + ".png"), &frame, &w, &h)) << name;
    return frame;
}

// The game's tables read from the installed data with an empty party, so that saves are read
// through the game's own readers; the data folder, the tables and the variable names are put
// back at the end.
class CInstalledGameTables {
public:
    explicit CInstalledGameTables(const testsupport::CTempFolder& folder) {
        mirabu::WStrCopy(m_SavedFolder, MAX_PATH, g_DataFolder);
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, folder.Wide("Data/"));
        SetDataSourceMode(DataSourceLooseFirst);
        LoadGlobalTables(kDataCharArchive);
        g_StdPartyInfo.Reset();
    }
    ~CInstalledGameTables() {
        g_StdPartyInfo.Reset();
        GetCharCtrl()->RemoveAll();
        ReleaseGlobalTables();
        mirabu::WStrCopy(g_DataFolder, MAX_PATH, m_SavedFolder);
        g_LocalVariableNames.Clear();
    }
    CInstalledGameTables(const CInstalledGameTables&) = delete;
    CInstalledGameTables& operator=(const CInstalledGameTables&) = delete;

private:
    WCHAR m_SavedFolder[MAX_PATH] = {};
};

// What a slot save holds of the scene: the scene objects, the sound objects and the page, each
// as the game writes it.
struct SSavedScene {
    std::vector<BYTE> objects;
    std::vector<BYTE> sounds;
    std::string page;
    std::u16string comment;
};

// The save's local variables are read by name: the names the installed scripts define.
void RegisterLocalVariableNames(const testsupport::CTempFolder& folder) {
    g_LocalVariableNames.Clear();
    const std::u16string path = folder.Wide("Data/zui/Kanuwel.var");
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    CZuiVariableDataBase database;
    ASSERT_EQ(LoadVariableDefinitions(&file, &database), S_OK);
    SZuiVariableEntry entry;
    for (bool more = database.First(&entry); more; more = database.Next(&entry)) {
        if ((entry.indexWord & ScriptVariableLocalBase) != 0) {
            ASSERT_EQ(
                g_LocalVariableNames.Add(entry.name, entry.indexWord & ~ScriptVariableLocalBase),
                S_OK);
        }
    }
}

// The running game's state a slot save holds (its first private-data file), read as the game
// reads it: the scene part alone, or with the characters, items and party.
void ReadSlotPrivateData(const testsupport::CTempFolder& folder, DWORD slot, bool scenePartOnly,
                         CLocalSavePrivateData* data, std::u16string* comment) {
    char name[64];
    std::snprintf(name, sizeof(name), "SaveData/MirabuOverture%03u.bin", slot);
    const std::u16string path = folder.Wide(name);
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK) << name;
    SLocalSaveLayout layout;
    ASSERT_EQ(CheckLocalSaveFile(&file, &layout), S_OK) << name;
    *comment = layout.header.comment;
    ASSERT_EQ(file.Seek64(layout.offsets[0], FILE_BEGIN), S_OK);
    ASSERT_EQ(data->Create(), S_OK);
    ASSERT_EQ(data->Read(&file, scenePartOnly), S_OK) << name;
}

void ReadSavedScene(const testsupport::CTempFolder& folder, DWORD slot, SSavedScene* scene) {
    CLocalSavePrivateData data;
    ASSERT_NO_FATAL_FAILURE(ReadSlotPrivateData(folder, slot, true, &data, &scene->comment));
    ASSERT_EQ(data.objectSnapshot.SaveState(&scene->objects), S_OK);
    ASSERT_EQ(data.soundSnapshot.SaveState(&scene->sounds), S_OK);
    const std::u16string pagePath = folder.Wide("page.bin");
    CRWFile page;
    ASSERT_EQ(page.Open(pagePath.c_str(), true, true, true), S_OK);
    ASSERT_EQ(data.textInfo[0].Save(page.GetHandle()), S_OK);
    page.Close();
    ASSERT_TRUE(mirabu::ReadWholeFile(pagePath, &scene->page));
}

// Plays the demo with its input script in a fresh installation folder (headless unless the
// environment words say otherwise); the exit code.
int PlayDemo(const testsupport::CTempFolder& folder, const SPlayScript& script,
             const fs::path& input, const fs::path& frames,
             const std::string& environment = "MIRABU_HEADLESS=1") {
    EXPECT_TRUE(testsupport::PrepareInstallFolder(folder.Path()));
    EXPECT_TRUE(testsupport::CopyBuiltDemoData(folder.Path()));
    return scriptedrun::PlayScript(folder, script, input, frames, environment);
}

fs::path PlayScriptPath() {
    return fs::path(MIRABU_SOURCE_DIR) / "demo" / "play.input";
}

fs::path GoldenFolder() {
    return fs::path(MIRABU_SOURCE_DIR) / "tests" / "integration" / "golden";
}

// The whole script played headless once; the tests read what it left.
class DemoPlay : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_folder = std::make_unique<testsupport::CTempFolder>();
        s_script = ReadPlayScript(PlayScriptPath());
        // Drawn on four threads against goldens drawn on one: the bands change no byte.
        s_exitCode = PlayDemo(*s_folder, s_script, PlayScriptPath(), Frames(),
                              "MIRABU_HEADLESS=1 MIRABU_RASTER_THREADS=4");
    }
    static void TearDownTestSuite() { s_folder.reset(); }
    void SetUp() override {
        ASSERT_GT(s_script.frames, 0);
        ASSERT_GT(s_script.goldenDumps, 0u);
        ASSERT_EQ(s_exitCode, 0);
    }
    static fs::path Frames() { return fs::path(MIRABU_BUILD_DIR) / "demo-play"; }

    inline static std::unique_ptr<testsupport::CTempFolder> s_folder;
    inline static SPlayScript s_script;
    inline static int s_exitCode = -1;
};

// The lines, the effect, the choice, the quick save and the later named frames as the golden
// pictures show them, the saves the script makes, the sound mixed and a log without an error line.
TEST_F(DemoPlay, TheInputScriptPlaysTheDemo) {
    const testsupport::CTempFolder& folder = *s_folder;
    ExpectNoErrorLine(folder);
    for (const std::string& name : GoldenNames(s_script)) {
        SCOPED_TRACE(name);
        const std::vector<std::uint32_t> frame = ReadDump(Frames(), name);
        ASSERT_EQ(frame.size(), 800u * 600u);
        goldentest::ExpectGolden(frame, Frames() / (name + ".png"), GoldenFolder(), "demo_" + name,
                                 kTolerance, kOffShare);
    }

    // Slot 1 through the save screen, the auto save after the choice and the quick save.
    for (const char* slot : {"SaveData/MirabuOverture001.bin", "SaveData/MirabuOverture101.bin",
                             "SaveData/MirabuOverture111.bin"}) {
        EXPECT_TRUE(fs::is_regular_file(folder.Path() / slot)) << slot;
    }
    // Every file the play left in the save folder (settings, global save, slots, the rings'
    // slots, restore points) passes savetool's check, as the game reads it.
    size_t checked = 0;
    for (const auto& entry : fs::directory_iterator(folder.Path() / "SaveData")) {
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(savetool::VerifySaveFile(mirabu::Utf8ToUtf16(entry.path().string())), S_OK);
        ++checked;
    }
    EXPECT_GE(checked, 8u);
    // The music and the voices were mixed: the capture is not all silence.
    std::ifstream capture(folder.Native("capture.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(capture)),
                          std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), kWavHeaderSize);
    EXPECT_NE(wav.find_first_not_of('\0', kWavHeaderSize), std::string::npos);
}

// A load is saved again at once (the quick save ring's next slot): the scene objects, sounds and
// page it writes equal those of the save it loaded, and its frame matches the one at the save
// outside the tray and the wait icon. Slot 1 keeps its comment.
TEST_F(DemoPlay, TheLoadsBringBackTheSavedScene) {
    const testsupport::CTempFolder& folder = *s_folder;
    const fs::path frames = Frames();
    ASSERT_NO_FATAL_FAILURE(RegisterLocalVariableNames(folder));
    struct SLoadCase {
        const char* load;
        DWORD savedSlot;
        DWORD resavedSlot;
        const char* savedDump;
        const char* loadedDump;
    };
    const SLoadCase cases[] = {
        {"quick load", 111, 112, "sea", "quick-load"},
        {"slot 1", 1, 113, "slot1-saved", "slot1-load"},
    };
    for (const SLoadCase& c : cases) {
        SCOPED_TRACE(c.load);
        SSavedScene saved;
        SSavedScene loaded;
        ASSERT_NO_FATAL_FAILURE(ReadSavedScene(folder, c.savedSlot, &saved));
        ASSERT_NO_FATAL_FAILURE(ReadSavedScene(folder, c.resavedSlot, &loaded));
        EXPECT_FALSE(saved.objects.empty());
        EXPECT_EQ(loaded.objects, saved.objects);
        EXPECT_EQ(loaded.sounds, saved.sounds);
        EXPECT_EQ(loaded.page, saved.page);

        std::vector<std::uint32_t> before = ReadDump(frames, c.savedDump);
        std::vector<std::uint32_t> after = ReadDump(frames, c.loadedDump);
        ASSERT_EQ(before.size(), 800u * 600u);
        ASSERT_EQ(after.size(), before.size());
        // The tray and the wait icon stand in the message window's lower right corner.
        for (size_t i = 0; i < before.size(); ++i) {
            if (i % 800 >= kTrayLeft && i / 800 >= kTrayTop) {
                before[i] = after[i] = 0;
            }
        }
        EXPECT_LE(goldentest::CountOffPixels(after, before, kTolerance),
                  size_t(kOffShare * double(before.size())));
    }
    SSavedScene slot1;
    ASSERT_NO_FATAL_FAILURE(ReadSavedScene(folder, 1, &slot1));
    EXPECT_EQ(mirabu::Utf16ToUtf8(slot1.comment), kSlotComment);
    g_LocalVariableNames.Clear();
}

// The party the scenario joined before the sea line comes back from slot 1 through the game's
// own readers: five members in every formation, each with an attack skill set, the second
// formation with an empty place, each member on full HP with the first weapon of its tree made and
// equipped, and the item stock.
TEST_F(DemoPlay, SlotOneCarriesTheParty) {
    const testsupport::CTempFolder& folder = *s_folder;
    ASSERT_NO_FATAL_FAILURE(RegisterLocalVariableNames(folder));
    const CInstalledGameTables tables(folder);

    CLocalSavePrivateData data;
    std::u16string comment;
    ASSERT_NO_FATAL_FAILURE(ReadSlotPrivateData(folder, 1, false, &data, &comment));

    const std::u16string members[] = {u"Rein", u"Mira", u"Sora", u"Kai", u"Noa"};
    const struct {
        DWORD formation;
        std::vector<std::pair<std::u16string, INT32>> slots; // member and its place
    } formations[] = {
        {0, {{u"Rein", 0}, {u"Mira", 1}, {u"Sora", 2}, {u"Kai", 3}, {u"Noa", 4}}},
        {1, {{u"Rein", 0}, {u"Mira", 2}, {u"Sora", 3}}},
    };
    EXPECT_EQ(g_StdPartyInfo.GetCurrentFormationIndex(), 0u);
    for (const auto& f : formations) {
        SCOPED_TRACE(f.formation);
        CFormation* formation = g_StdPartyInfo.GetFormation(f.formation);
        ASSERT_NE(formation, nullptr);
        for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
            const CFormation::SSlot* slot = formation->GetSlot(i); // null when empty
            if (i >= f.slots.size()) {
                EXPECT_EQ(slot, nullptr) << i;
                continue;
            }
            ASSERT_NE(slot, nullptr) << i;
            EXPECT_EQ(std::u16string(slot->member->GetDefineName()), f.slots[i].first);
            EXPECT_EQ(slot->position, f.slots[i].second);
            // The attack the member joined with is still set (the battle needs one).
            EXPECT_NE(slot->skills.GetAttackSkill(0), nullptr) << i;
        }
    }
    for (size_t m = 0; m < std::size(members); ++m) {
        const std::u16string& name = members[m];
        SCOPED_TRACE(mirabu::Utf16ToUtf8(name));
        CCharData* member = GetCharCtrl()->FindChar(name.c_str());
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->GetHp(), member->GetMaxHp());
        // The root of the member's tree (the members are listed in their definition ids' order).
        const std::u16string weapon = u"Wpn0" + std::u16string(1, char16_t(u'1' + m)) + u"_l1_001";
        ASSERT_NE(member->GetWeapon(), nullptr);
        EXPECT_EQ(std::u16string(member->GetWeapon()->keyName), weapon);
        EXPECT_TRUE(data.weaponMaking.IsMade(member->GetDefineName(), weapon.c_str()));
        // Every kind of skill is usable; the first member has six attacks.
        for (DWORD kind = 0; kind < 3; ++kind) {
            EXPECT_GT(member->GetSkillCtrl()->GetUsable(kind)->GetCount(), 0u) << kind;
        }
    }
    EXPECT_EQ(GetCharCtrl()->FindChar(u"Rein")->GetSkillCtrl()->GetUsable(0)->GetCount(), 6u);
    // The stock knows every kind the demo defines.
    EXPECT_EQ(GetItemStock()->GetCategory(0).GetCount(), 46u);
    EXPECT_NE(GetItemStock()->FindItem(u"charm"), nullptr);
}

// The skill set visited through the formation list reaches the party: the restore point taken
// after the visit (private-data file 124) has the attack skill the script set for Rein in the
// second formation, the first formation keeps Rein's first attack and is current again.
TEST_F(DemoPlay, TheSkillSetVisitReachesTheRestorePoint) {
    const testsupport::CTempFolder& folder = *s_folder;
    ASSERT_NO_FATAL_FAILURE(RegisterLocalVariableNames(folder));
    const CInstalledGameTables tables(folder);

    const std::u16string path = folder.Wide("SaveData/MirabuOverture124.bin");
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    CLocalSavePrivateData data;
    ASSERT_EQ(data.Create(), S_OK);
    ASSERT_EQ(data.Read(&file, false), S_OK);
    file.Close();

    EXPECT_EQ(g_StdPartyInfo.GetCurrentFormationIndex(), 0u);
    const struct {
        DWORD formation;
        const char16_t* attack;
    } cases[] = {{1, u"勢いよく突進する"}, {0, u"力をこめた重い一撃"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formation);
        CFormation* formation = g_StdPartyInfo.GetFormation(c.formation);
        ASSERT_NE(formation, nullptr);
        const CFormation::SSlot* rein = nullptr;
        for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
            const CFormation::SSlot* slot = formation->GetSlot(i); // null when empty
            if (slot != nullptr && std::u16string(slot->member->GetDefineName()) == u"Rein") {
                rein = slot;
            }
        }
        ASSERT_NE(rein, nullptr);
        ASSERT_NE(rein->skills.GetAttackSkill(0), nullptr);
        EXPECT_EQ(std::u16string(rein->skills.GetAttackSkill(0)->GetIdentifier()), c.attack);
    }
}

// The music the restore point recorded plays on after the roll-back (the "no" to the query at
// the story's end), through the theater scene, until the scenario fades it out itself: no stretch
// of the captured sound in between is silent.
TEST_F(DemoPlay, TheMusicPlaysOnAfterTheRollBack) {
    constexpr double kRollBackEnd = 64.0; // seconds into the run: the restarted story's fade-in
    constexpr double kOwnFade = 68.2;     // the scenario's bgm_stop after the theater
    constexpr double kWindow = 0.1;
    std::ifstream capture(s_folder->Native("capture.wav"), std::ios::binary);
    const std::string wav((std::istreambuf_iterator<char>(capture)),
                          std::istreambuf_iterator<char>());
    ASSERT_GT(wav.size(), kWavHeaderSize);
    std::vector<std::int16_t> samples((wav.size() - kWavHeaderSize) / 2);
    std::memcpy(samples.data(), wav.data() + kWavHeaderSize, samples.size() * 2);
    const size_t frames = samples.size() / 2;
    ASSERT_GT(frames, size_t(kOwnFade * 44100));
    for (double from = kRollBackEnd; from + kWindow <= kOwnFade; from += kWindow) {
        double sum = 0;
        const size_t first = size_t(from * 44100);
        const size_t last = size_t((from + kWindow) * 44100);
        for (size_t i = 2 * first; i < 2 * last; ++i) {
            sum += double(samples[i]) * samples[i];
        }
        const double rms = std::sqrt(sum / double(2 * (last - first)));
        EXPECT_GT(rms, 100.0) << "at " << from << " s";
    }
}

// The dungeon part: the battle of the first encounter was won, so the first victory's result is
// unlocked in the global save written at the end.
TEST_F(DemoPlay, TheDungeonsEncounterIsWon) {
    constexpr DWORD kFirstVictoryResult = 14;
    const std::u16string path = s_folder->Wide("SaveData/MirabuOverture000.bin");
    CRWFile file;
    ASSERT_EQ(file.Open(path.c_str(), true, false, false), S_OK);
    GlobalSaveRecord record;
    CGlobalSaveData game;
    ASSERT_EQ(ReadGlobalSaveFile(file.GetHandle(), &record, nullptr, &game), S_OK);
    EXPECT_TRUE(game.TestResultFlag(kFirstVictoryResult));
}

// The windowed run plays the script's opening stretch, through the frame after the skill set's
// last pointer move: the window is made, every frame goes through SDL to it, the boot dialog and
// the comment dialog take their scripted answers, the clicks, keys, wheel and pointer moves (the
// pointer warped along on a real window) reach the game through it, and the save and load
// screens, the quick save and load and the game menu run. The headless play covers the rest.
constexpr int kWindowedLastFrame = 3300;

// The input script's lines up to the given frame (comments and dialog answers before it
// included), its frame count set to end the run a few frames later.
std::string ScriptPrefix(const fs::path& path, int lastFrame) {
    std::ifstream in(path);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("# frames:", 0) == 0) {
            out << "# frames: " << lastFrame + 10 << "\n";
            continue;
        }
        if (!line.empty() && line[0] == '@' && std::atoi(line.c_str() + 1) > lastFrame) {
            break;
        }
        out << line << "\n";
    }
    return out.str();
}

// In a window (a display is there) the opening stretch of the script plays, its clicks land where
// they do headless (the named frames with golden pictures match them), and the run ends cleanly
// at its frame limit. The virtual clock keeps the script's frames apart from the machine's load,
// and the null sound device plays on that clock (a sound card's own pace would move a wait for a
// sound's end); the game does not stop when another window takes the focus, so the frames keep
// coming.
TEST(DemoPlayInAWindow, TheScriptsOpeningPlays) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) {
        GTEST_SKIP() << "no display";
    }
    testsupport::CTempFolder folder;
    const fs::path input = folder.Path() / "opening.input";
    {
        std::ofstream out(input, std::ios::binary);
        out << ScriptPrefix(PlayScriptPath(), kWindowedLastFrame);
        ASSERT_TRUE(out.good());
    }
    const SPlayScript script = ReadPlayScript(input);
    ASSERT_EQ(script.frames, kWindowedLastFrame + 10);
    // The stretch reaches the pointer moves on the skill-set page and the dialogs.
    ASSERT_FALSE(script.dumps.empty());
    EXPECT_EQ(script.dumps.back(), "skill-set");
    const SPlayScript whole = ReadPlayScript(PlayScriptPath());
    EXPECT_EQ(script.goldenDumps, whole.goldenDumps);
    fs::create_directories(folder.Path() / "SaveData");
    std::ostringstream err;
    ASSERT_TRUE(savetool::BuildSettingsFile(folder.Wide("SaveData/MirabuOvertureSys.bin"),
                                            {"StopWhenInactive=0"}, err))
        << err.str();
    const fs::path frames = fs::path(MIRABU_BUILD_DIR) / "demo-play-window";
    const std::string lsan =
        std::string(" LSAN_OPTIONS=suppressions=") + MIRABU_SOURCE_DIR + "/scripts/lsan.supp";
    ASSERT_EQ(PlayDemo(folder, script, input, frames,
                       "-u MIRABU_HEADLESS MIRABU_CLOCK=virtual MIRABU_AUDIO=null" + lsan),
              0);
    ExpectNoErrorLine(folder);
    // The golden pictures of the stretch: every one before the quick load, the game menu's and
    // the two pages shown under the pointer.
    size_t compared = 0;
    for (const std::string& name : GoldenNames(whole)) {
        if (std::find(script.dumps.begin(), script.dumps.end(), name) == script.dumps.end()) {
            continue;
        }
        SCOPED_TRACE(name);
        const std::vector<std::uint32_t> frame = ReadDump(frames, name);
        const std::vector<std::uint32_t> golden = ReadDump(GoldenFolder(), "golden_demo_" + name);
        ASSERT_EQ(frame.size(), golden.size());
        EXPECT_LE(goldentest::CountOffPixels(frame, golden, kTolerance),
                  size_t(kOffShare * double(frame.size())));
        ++compared;
    }
    EXPECT_EQ(compared, whole.goldenDumps + 3);
    for (const std::string& name : script.dumps) {
        EXPECT_TRUE(fs::exists(frames / (name + ".png"))) << name;
    }
}

} // namespace
