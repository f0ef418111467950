// A save killed halfway: a helper process (this program again) saves a slot, the global save
// or the settings file, stops at a pause point of the file layer (in the middle of the body,
// before the flush, before the rename), says so through a pipe and is killed. Every previous
// file must still be the same bytes and load, and the next save must go through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SaveFolder.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/SystemFile.h"
#include "tests/common/savecontrol/SaveTestSupport.h"
#include "tests/support/ProcessSupport.h"

extern char** environ;

namespace {

using namespace savetest;
using EPause = mirabu::FileFaults::EPause;

constexpr char kHelperVariable[] = "MIRABU_SAVE_KILL_HELPER";

enum class EFile { Slot, Global, Settings };

struct SKillCase {
    EFile file;
    EPause point;
    int skip; // earlier operations of that kind let through (mid-body: some writes done)
};

const char* FileName(EFile file) {
    return file == EFile::Slot     ? "MirabuOverture005.bin"
           : file == EFile::Global ? "MirabuOverture000.bin"
                                   : "MirabuOvertureSys.bin";
}

// What a save of each kind changes, so that a file that was replaced would show it.
void ChangeAndSave(EFile file, CFakeGame* game, HRESULT* result) {
    switch (file) {
        case EFile::Slot:
            game->payload122 = "a later state of the game, longer than the first";
            *result = WriteLocalSaveSlot(5, nullptr);
            break;
        case EFile::Global:
            SetCgFlag(200);
            *result = SaveGlobalSave();
            break;
        case EFile::Settings:
            g_SystemInf.SetWindowPos(321, 123);
            *result = SaveSystemSettings();
            break;
    }
}

class SaveKillTest : public CSaveFixture {
protected:
    void TearDown() override {
        g_SystemInf = CSystemInf();
        g_GlobalSaveRecord = GlobalSaveRecord();
        CSaveFixture::TearDown();
    }

    // Runs the helper for the case; true once it said it paused and was killed.
    bool KillHelperAt(const SKillCase& c) {
        int fds[2];
        if (::pipe(fds) != 0) {
            return false;
        }
        const std::string setting = std::string(kHelperVariable) + "=" +
                                    std::to_string(int(c.file)) + ":" +
                                    std::to_string(int(c.point)) + ":" + std::to_string(c.skip) +
                                    ":" + std::to_string(fds[1]) + ":" + m_folder.Native("");
        std::vector<char*> env;
        for (char** e = environ; *e != nullptr; ++e) {
            env.push_back(*e);
        }
        env.push_back(const_cast<char*>(setting.c_str()));
        env.push_back(nullptr);
        std::string filter = "--gtest_filter=SaveKillHelper.DISABLED_SaveUntilPaused";
        std::string disabled = "--gtest_also_run_disabled_tests";
        std::string self = "/proc/self/exe";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (spawned != 0) {
            ::close(fds[0]);
            return false;
        }
        // Blocks until the helper writes (or ends without writing).
        char said[16] = {};
        const ssize_t n = ::read(fds[0], said, sizeof(said) - 1);
        ::close(fds[0]);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return n > 0 && std::string(said, size_t(n)) == "paused" && WIFSIGNALED(status);
    }
};

TEST_F(SaveKillTest, AKilledSaveLeavesEveryPreviousFile) {
    const SKillCase cases[] = {
        {EFile::Slot, EPause::Write, 6},     {EFile::Slot, EPause::Flush, 0},
        {EFile::Slot, EPause::Move, 0},      {EFile::Global, EPause::Write, 8},
        {EFile::Global, EPause::Flush, 0},   {EFile::Global, EPause::Move, 0},
        {EFile::Settings, EPause::Write, 1}, {EFile::Settings, EPause::Flush, 0},
        {EFile::Settings, EPause::Move, 0},
    };
    testsupport::CCapturedLog log;
    ResetGlobalSave();
    g_SystemInf.SetWindowPos(10, 20);
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    ASSERT_EQ(SaveGlobalSave(), S_OK);
    ASSERT_EQ(SaveSystemSettings(), S_OK);
    const std::string before[] = {Read(5), ReadNative(m_folder.Native(FileName(EFile::Global))),
                                  ReadNative(m_folder.Native(FileName(EFile::Settings)))};
    for (const SKillCase& c : cases) {
        SCOPED_TRACE(std::string(FileName(c.file)) + " at pause point " +
                     std::to_string(int(c.point)));
        ASSERT_TRUE(KillHelperAt(c));
        EXPECT_TRUE(
            std::filesystem::exists(m_folder.Native(std::string(FileName(c.file)) + ".tmp")));
        EXPECT_EQ(Read(5), before[0]);
        EXPECT_EQ(ReadNative(m_folder.Native(FileName(EFile::Global))), before[1]);
        EXPECT_EQ(ReadNative(m_folder.Native(FileName(EFile::Settings))), before[2]);
        EXPECT_EQ(LoadLocalSaveSlot(5), S_OK);
        EXPECT_EQ(LoadGlobalSave(), S_OK);
        EXPECT_EQ(LoadSystemSettings(), S_OK);
        EXPECT_EQ(g_SystemInf.GetWindowX(), 10);

        // The next save goes through over the stale temporary.
        HRESULT saved = E_FAIL;
        ChangeAndSave(c.file, &game, &saved);
        EXPECT_EQ(saved, S_OK);
        EXPECT_FALSE(AnyTemporary());
        // Back to the first contents for the next case.
        g_GlobalSaveRecord = GlobalSaveRecord();
        ResetGlobalSave();
        g_SystemInf.SetWindowPos(10, 20);
        game.payload122 = "LSP1 live state";
        for (DWORD slot = 123; slot <= 125; ++slot) {
            Put(slot, "recovery point " + std::to_string(slot) + std::string(slot - 100, 'r'));
        }
        g_SessionHeader = SLocalSaveHeader();
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(m_folder.Wide(FileName(EFile::Slot)), before[0]));
        ASSERT_TRUE(
            mirabu::WriteWholeFileAtomic(m_folder.Wide(FileName(EFile::Global)), before[1]));
        ASSERT_TRUE(
            mirabu::WriteWholeFileAtomic(m_folder.Wide(FileName(EFile::Settings)), before[2]));
    }
}

// The start after a killed run: what PrepareSaveFolder does before anything reads the files.
void NextStart() {
    EXPECT_TRUE(SUCCEEDED(RecoverPrivateDataFiles()));
    RemoveStraySaveTemporaries();
}

// A slot load killed at each of its steps, from the extraction of the four files through every
// rename (and right after the last one): the next start finds the four files the load began
// with, whole, and nothing beside them; a load run to its end has put the slot's four in place.
TEST_F(SaveKillTest, AKilledLoadIsUndoneAtTheNextStart) {
    testsupport::CCapturedLog log;
    ASSERT_EQ(WriteLocalSaveSlot(5, nullptr), S_OK);
    const std::array<std::string, 4> slotSet = {Read(122), Read(123), Read(124), Read(125)};
    struct SStep {
        std::u16string path;
        EPause point;
        int skip = 0;
        bool lastRenameDone = false; // the child dies just after the rename it stopped before
    };
    std::vector<SStep> steps = {
        {u"MirabuOverture123.bin.new", EPause::Write},
        {u"MirabuOverture125.bin.new", EPause::Flush},
        {u"MirabuOvertureLoad.jnl.tmp", EPause::Flush},
        {u"MirabuOvertureLoad.jnl", EPause::Move},
    };
    for (DWORD slot = 122; slot <= 125; ++slot) {
        const std::u16string file = mirabu::Utf8ToUtf16(SlotName(slot));
        steps.push_back({file + u".old", EPause::Move});
        steps.push_back({file, EPause::Move});
    }
    steps.push_back({u"MirabuOverture125.bin", EPause::Move, 0, true});
    for (const SStep& step : steps) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(step.path) + " at pause point " +
                     std::to_string(int(step.point)));
        std::array<std::string, 4> current;
        for (DWORD slot = 122; slot <= 125; ++slot) {
            current[slot - 122] = "current " + std::to_string(slot) + std::string(slot, 'c');
            Put(slot, current[slot - 122]);
        }
        ASSERT_TRUE(testsupport::KillChildWhenStopped([&step](const std::function<void()>& stop) {
            mirabu::FileFaults::PauseBefore(step.path, step.point, stop, step.skip);
            LoadLocalSaveSlot(5);
        }));
        if (step.lastRenameDone) {
            ASSERT_TRUE(MoveFileExW(m_folder.Wide("MirabuOverture125.bin.new").c_str(),
                                    m_folder.Wide("MirabuOverture125.bin").c_str(),
                                    MOVEFILE_REPLACE_EXISTING));
        }
        NextStart();
        EXPECT_EQ((std::array<std::string, 4>{Read(122), Read(123), Read(124), Read(125)}),
                  current);
        EXPECT_FALSE(AnyTemporary());
    }
    ASSERT_EQ(LoadLocalSaveSlot(5), S_OK);
    NextStart();
    EXPECT_EQ((std::array<std::string, 4>{Read(122), Read(123), Read(124), Read(125)}), slotSet);
}

// Auto and quick saves into their rings and the game's own private-data file, killed while the
// file is written, before its flush and before its rename: the ring's earlier save stays the
// same bytes, the slot being written is not there at all, and after the next start the ring
// counts only the earlier save.
TEST_F(SaveKillTest, AKilledRingSaveLeavesTheRingsEarlierSaves) {
    testsupport::CCapturedLog log;
    CSaveDevice device;
    device.Create();
    struct SRing {
        CLocalSaveDeque* ring;
        DWORD first;
        HRESULT (*save)(CSSurface*);
    };
    const SRing rings[] = {{&g_AutoSaveSlots, 101, &WriteAutoSave},
                           {&g_QuickSaveSlots, 111, &WriteQuickSave}};
    for (const SRing& r : rings) {
        ASSERT_EQ(r.ring->Initialize(10, r.first), S_OK);
        ASSERT_EQ(r.save(nullptr), S_OK);
        const std::string earlier = Read(r.first);
        const std::string live = Read(122);
        const std::u16string next = mirabu::Utf8ToUtf16(SlotName(r.first + 1));
        const std::pair<std::u16string, EPause> points[] = {
            {next + u".tmp", EPause::Write}, {next + u".tmp", EPause::Flush}, {next, EPause::Move},
            {u"MirabuOverture122.bin.tmp", EPause::Write}, {u"MirabuOverture122.bin", EPause::Move}};
        for (const auto& [path, point] : points) {
            SCOPED_TRACE(mirabu::Utf16ToUtf8(path) + " at pause point " + std::to_string(int(point)));
            ASSERT_TRUE(
                testsupport::KillChildWhenStopped([&r, &path, point, this](const auto& stop) {
                    game.payload122 = "a later live state";
                    mirabu::FileFaults::PauseBefore(path, point, stop);
                    r.save(nullptr);
                }));
            NextStart();
            EXPECT_EQ(Read(r.first), earlier);
            // The game's file is written whole before the slot: the earlier or the later state.
            EXPECT_TRUE(Read(122) == live || Read(122) == "a later live state");
            EXPECT_FALSE(Exists(r.first + 1));
            EXPECT_FALSE(AnyTemporary());
            CLocalSaveDeque again;
            ASSERT_EQ(again.Initialize(10, r.first), S_OK);
            EXPECT_EQ(again.GetUsedCount(), 1u);
        }
        r.ring->Clear();
    }
    device.Release();
}

// The helper's side, run only in the process the test above starts, in the test's folder.
TEST(SaveKillHelper, DISABLED_SaveUntilPaused) {
    const char* setting = std::getenv(kHelperVariable);
    ASSERT_NE(setting, nullptr);
    int file = 0;
    int point = 0;
    int skip = 0;
    int fd = -1;
    int consumed = 0;
    ASSERT_EQ(std::sscanf(setting, "%d:%d:%d:%d:%n", &file, &point, &skip, &fd, &consumed), 4);
    const std::u16string folder = mirabu::Utf8ToUtf16(setting + consumed);
    mirabu::WStrCopy(g_SaveFolder, MAX_PATH, folder + u"/");
    CFakeGame game;
    CFakeLocalSaveData localData;
    g_pGame = &game;
    g_pLocalSaveData = &localData;
    SFakeCodec::Install();
    const EFile which = static_cast<EFile>(file);
    const EPause at = static_cast<EPause>(point);
    const std::string name = FileName(which);
    const std::u16string pattern = mirabu::Utf8ToUtf16(at == EPause::Move ? name : name + ".tmp");
    mirabu::FileFaults::PauseBefore(
        pattern, at,
        [fd] {
            (void)!::write(fd, "paused", 6);
            for (;;) {
                ::pause(); // until the test kills this process
            }
        },
        skip);
    HRESULT result = E_FAIL;
    ChangeAndSave(which, &game, &result);
    (void)!::write(fd, "finished", 8); // never reached when the pause point was met
}

} // namespace
