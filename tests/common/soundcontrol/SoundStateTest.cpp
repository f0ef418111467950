// The sound manager's saved state: which objects go in, the OBJC record and its modules, what
// a load refuses, and the sound stack with its pops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/soundcontrol/module/Asm_FX_Fade.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "tests/common/soundcontrol/SoundSceneTestSupport.h"

using namespace soundtest;
using AdvSound::CSndObject;

namespace {

constexpr DWORD kBgm1 = 0;
constexpr DWORD kObjectsAt = AdvSound::SND_STATE_HEADER_SIZE * 2; // the first saved object

std::vector<BYTE> SaveState() {
    std::vector<BYTE> state;
    EXPECT_EQ(S_OK, g_SoundManager.SaveState(&state));
    return state;
}

DWORD U32At(const std::vector<BYTE>& bytes, size_t at) {
    DWORD value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// Restamps the CRC of the record [from, from + size) whose last two bytes hold it.
void StampCrc(std::vector<BYTE>* bytes, size_t from, size_t size) {
    const WORD crc = crc16::Update(0, bytes->data() + from, size - 2);
    (*bytes)[from + size - 2] = crc16::StoredHigh(crc);
    (*bytes)[from + size - 1] = crc16::StoredLow(crc);
}

// A looping object of the manager that is never played.
CSndObject* MakeLooping(DWORD id, const WCHAR* name, INT32 volume) {
    CSndObject* object = g_SoundManager.CreateObject(id, 0, name);
    EXPECT_NE(nullptr, object);
    object->SetSoundId(id);
    object->SetLoop(true);
    object->SetVolume(volume);
    object->SetPan(-300);
    return object;
}

TEST_F(SoundSceneTest, OnlyLoopingSoundsThatDoNotFadeToAStopAreSaved) {
    EXPECT_EQ(AdvSound::MakeEmptySoundState(), SaveState());
    EXPECT_EQ(std::vector<BYTE>({0x41, 0x64, 0x50, 0x72, 0, 0, 0, 0, 0xEA, 0x4E,
                                 0x41, 0x64, 0x76, 0x4F, 0, 0, 0, 0, 0x7F, 0x33}),
              AdvSound::MakeEmptySoundState());

    // Non-looping sounds and a looping one that fades out to a stop: nothing.
    ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 1, false, 0, 256));
    ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 0, false, 0));
    CSndObject* bgm = MakeLooping(kBgm1, u"BGM-0", 200);
    ASSERT_EQ(S_OK, StartSoundFade(&g_SoundManager, bgm, 500, 0, true));
    EXPECT_EQ(AdvSound::MakeEmptySoundState(), SaveState());

    // Without modules: 98 bytes.
    bgm->DeleteAllModules();
    const std::vector<BYTE> state = SaveState();
    ASSERT_EQ(kObjectsAt + 98, state.size());
    EXPECT_EQ(1u, U32At(state, 14)); // one object
    EXPECT_EQ(0, std::memcmp(state.data() + kObjectsAt, "OBJC", 4));
    EXPECT_EQ(kBgm1, U32At(state, kObjectsAt + 4));
    EXPECT_EQ(AdvSound::SNDOBJ_LOOP, U32At(state, kObjectsAt + 8));
    EXPECT_EQ(200u, U32At(state, kObjectsAt + 20));
    EXPECT_EQ(static_cast<DWORD>(-300), U32At(state, kObjectsAt + 24));
    EXPECT_EQ(0u, U32At(state, kObjectsAt + 92)); // no modules
    EXPECT_EQ(0, crc16::Update(0, state.data() + kObjectsAt, 98));
}

TEST_F(SoundSceneTest, ARecordComesBackWithItsNameAndModules) {
    const std::u16string name32 = u"0123456789abcdefghijABCDEFGHIJ+-";
    ASSERT_EQ(32u, name32.size());
    CSndObject* bgm = MakeLooping(kBgm1, name32.c_str(), 180);
    ASSERT_EQ(S_OK, StartSoundFade(&g_SoundManager, bgm, 700, 40, false));
    AdvSound::CSndModule* null = g_SoundManager.CreateModule(AdvSound::SNDMODULE_TYPE_NULL);
    ASSERT_NE(nullptr, bgm->AttachModule(7, null));
    // 98 + (12 + 25) + (0 + 25); the null module writes 4 bytes less than it counts.
    const std::vector<BYTE> state = SaveState();
    ASSERT_EQ(kObjectsAt + 98 + 37 + 25, state.size());
    EXPECT_EQ(std::vector<BYTE>(4, 0), std::vector<BYTE>(state.end() - 4, state.end()));

    g_SoundManager.DeleteAllObjects();
    ASSERT_EQ(S_OK, g_SoundManager.LoadState(&state, nullptr, nullptr));
    CSndObject* loaded = Sound(SOUND_KIND_BGM, 1);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(name32, loaded->GetName());
    EXPECT_EQ(180u, loaded->GetVolume());
    EXPECT_TRUE(loaded->IsLooping());
    EXPECT_EQ(2u, loaded->GetModuleCount());
    auto* fade = dynamic_cast<AdvSound::CSndModule_FX_Fade*>(loaded->GetModule(SOUND_FADE_KEY));
    ASSERT_NE(nullptr, fade);
    EXPECT_EQ(180, fade->m_Begin);
    EXPECT_EQ(40, fade->m_End);
    EXPECT_EQ(700u, fade->m_Time);
    EXPECT_NE(nullptr, dynamic_cast<AdvSound::CSndModule_Null*>(loaded->GetModule(7)));
    // Paused until restored.
    EXPECT_NE(0u, loaded->GetTask()->GetFlags() & TASKFLAG_PAUSE);
    ASSERT_EQ(S_OK, g_SoundManager.RestoreAll());
    EXPECT_EQ(0u, loaded->GetTask()->GetFlags() & TASKFLAG_PAUSE);

    // A load without a merge replaces what plays, so an id meets an existing object only when
    // the state names it twice.
    ASSERT_EQ(S_OK, g_SoundManager.LoadState(&state, nullptr, nullptr));
    std::vector<BYTE> twice = state;
    twice.insert(twice.end() - 4, state.begin() + kObjectsAt, state.end() - 4);
    twice[14] = 2;
    StampCrc(&twice, 10, 10);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(HR_INVALID_DATA, g_SoundManager.LoadState(&twice, nullptr, nullptr));
    }
    EXPECT_NE(nullptr, Sound(SOUND_KIND_BGM, 1)); // what was read stays
}

TEST_F(SoundSceneTest, ADamagedRecordRefusesTheObject) {
    CSndObject* bgm = MakeLooping(kBgm1, u"BGM-0", 256);
    ASSERT_EQ(S_OK, StartSoundFade(&g_SoundManager, bgm, 700, 40, false));
    const std::vector<BYTE> good = SaveState();
    const size_t omod = kObjectsAt + 98;
    struct SCase {
        const char* what;
        size_t at;
        BYTE value;
        size_t stampFrom; // 0: the CRC stays as it was
        size_t stampSize;
        HRESULT expected;
    };
    const SCase cases[] = {
        {"module type 101", omod + 4, 101, omod, 7, HR_RECORD_CHECK},
        {"module tag", omod + 1, 'X', omod, 7, HR_RECORD_CHECK},
        {"module data tag", omod + 8, 'X', 0, 0, HR_RECORD_CHECK},
        {"object tag", kObjectsAt + 3, 'X', kObjectsAt, 98, HR_RECORD_CHECK},
        {"object CRC", kObjectsAt + 40, 'X', 0, 0, HR_RECORD_CHECK},
        {"state tag", 12, 'X', 0, 0, HR_RECORD_CHECK},
    };
    {
        testsupport::CExpectedErrors refused;
        for (const SCase& c : cases) {
            std::vector<BYTE> state = good;
            state[c.at] = c.value;
            if (c.stampSize != 0) {
                StampCrc(&state, c.stampFrom, c.stampSize);
            }
            g_SoundManager.DeleteAllObjects();
            EXPECT_EQ(c.expected, g_SoundManager.LoadState(&state, nullptr, nullptr)) << c.what;
            EXPECT_EQ(nullptr, Sound(SOUND_KIND_BGM, 1)) << c.what;
        }
        // Cut short.
        std::vector<BYTE> cut(good.begin(), good.end() - 3);
        EXPECT_TRUE(FAILED(g_SoundManager.LoadState(&cut, nullptr, nullptr)));
        std::vector<BYTE> tiny(good.begin(), good.begin() + 9);
        EXPECT_EQ(HR_INVALID_DATA, g_SoundManager.LoadState(&tiny, nullptr, nullptr));
        // A type the manager has no creator for.
        std::vector<BYTE> unknown = good;
        unknown[omod + 4] = 50;
        StampCrc(&unknown, omod, 7);
        g_SoundManager.DeleteAllObjects();
        EXPECT_EQ(E_FAIL, g_SoundManager.LoadState(&unknown, nullptr, nullptr));
    }
    // Damaged fade data is taken into 0..256.
    std::vector<BYTE> loud = good;
    const size_t data = omod + 7 + 12;
    loud[data + 3] = 0x7F; // begin far beyond 256
    StampCrc(&loud, omod + 7, 30);
    g_SoundManager.DeleteAllObjects();
    ASSERT_EQ(S_OK, g_SoundManager.LoadState(&loud, nullptr, nullptr));
    EXPECT_EQ(256, dynamic_cast<AdvSound::CSndModule_FX_Fade*>(
                       Sound(SOUND_KIND_BGM, 1)->GetModule(SOUND_FADE_KEY))
                       ->m_Begin);
}

TEST_F(SoundSceneTest, SnapshotsHoldBytesAndTheStackTenOfThem) {
    AdvSound::CSndManager snapshot;
    ASSERT_EQ(S_OK, snapshot.Init(nullptr, false));
    EXPECT_EQ(AdvSound::MakeEmptySoundState(), snapshot.GetSnapshot());
    snapshot.Clear();
    EXPECT_TRUE(snapshot.GetSnapshot().empty());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(HR_MISSING_OBJECT, g_SoundManager.ClearSnapshot());
        EXPECT_EQ(E_INVALIDARG, snapshot.CopyStateFrom(&snapshot, nullptr, nullptr));
        EXPECT_EQ(E_FAIL, snapshot.CopyStateFrom(&g_SoundManager, PopSoundMerge, nullptr));
    }
    ASSERT_EQ(S_OK, snapshot.Init(nullptr, false));
    AdvSound::CSndManager otherLive;
    ASSERT_EQ(S_OK, otherLive.Init(&m_Controller, true));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, g_SoundManager.CopyStateFrom(&otherLive, nullptr, nullptr));
    }

    CSndObject* bgm = MakeLooping(kBgm1, u"BGM-0", 256);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(HR_NO_MORE_ITEMS, g_SoundStack.Pop(SOUND_POP_BGM, 0));
    }
    // Each entry holds a state of its own (the BGM's volume), so a push that lands on another
    // entry shows.
    std::vector<std::vector<BYTE>> pushed;
    for (DWORD depth = 0; depth < AdvSound::SOUND_STACK_DEPTH; ++depth) {
        bgm->SetVolume(INT32(256 - depth));
        pushed.push_back(SaveState());
        ASSERT_EQ(S_OK, g_SoundStack.Push()) << depth;
    }
    bgm->SetVolume(100);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(E_FAIL, g_SoundStack.Push());
    }
    EXPECT_EQ(10u, g_SoundStack.GetDepth());
    for (DWORD depth = 0; depth < AdvSound::SOUND_STACK_DEPTH; ++depth) {
        EXPECT_EQ(pushed[depth], g_SoundStack.GetSnapshot(depth)->GetSnapshot()) << depth;
    }

    AdvSound::CSoundStack copy;
    ASSERT_EQ(S_OK, copy.Init(nullptr));
    ASSERT_EQ(S_OK, copy.CopyFrom(&g_SoundStack));
    EXPECT_EQ(10u, copy.GetDepth());
    EXPECT_EQ(g_SoundStack.GetSnapshot(3)->GetSnapshot(), copy.GetSnapshot(3)->GetSnapshot());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(HR_MISSING_OBJECT, copy.Push());
    }
    g_SoundStack.Clear();
    EXPECT_EQ(0u, g_SoundStack.GetDepth());
}

class SoundPopTest : public SoundSceneTest {
protected:
    // Before the push: BGM 1 and 2 loop, SE 1 loops. After it: BGM 2 stops, BGM 3 and SE 2
    // start, a voice plays.
    void Prepare() {
        // The bank of three tunes from the start: rewriting a bank while its music streams
        // from it would hand the decoder other bytes.
        WriteBytes(m_Folder.Path() / "Data" / "bgm0000.bin", ThreeTunes());
        ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 1, true, 0, 256));
        ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 2, true, 0, 200));
        ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 1, true, 0, 256));
        Frames(5);
        ASSERT_EQ(S_OK, g_SoundStack.Push());
        ASSERT_EQ(S_FALSE, ControlBgm(SOUND_OP_STOP, 2, false, 0, 256));
        Frames(2);
        ASSERT_EQ(nullptr, Sound(SOUND_KIND_BGM, 2));
        ASSERT_EQ(S_OK, ControlBgm(SOUND_OP_PLAY, 3, true, 0, 256));
        ASSERT_EQ(S_OK, ControlSe(SOUND_OP_PLAY, 2, true, 0, 256));
        ASSERT_EQ(S_OK, ControlVoice(SOUND_OP_PLAY, 1, 0, false, 0));
        Frames(5);
        m_Bgm1 = Sound(SOUND_KIND_BGM, 1);
        m_Bgm3 = Sound(SOUND_KIND_BGM, 3);
    }

    static std::vector<BYTE> ThreeTunes() {
        std::vector<std::vector<BYTE>> tunes;
        for (int tune = 0; tune < 3; ++tune) {
            pavanepack::SStreamSpec spec;
            std::string error;
            EXPECT_TRUE(pavanepack::ParseStreamText("tone 500 6000 3000", &spec, &error));
            tunes.emplace_back();
            EXPECT_TRUE(pavanepack::BuildStream(spec, &tunes.back(), &error));
        }
        return pavanepack::BuildBank(tunes);
    }

    CSndObject* m_Bgm1 = nullptr;
    CSndObject* m_Bgm3 = nullptr;
};

TEST_F(SoundPopTest, APopBringsTheMusicBackAndStopsTheRest) {
    Prepare();
    ASSERT_EQ(S_OK, g_SoundStack.Pop(SOUND_POP_BGM, 1000));
    EXPECT_EQ(0u, g_SoundStack.GetDepth());
    // Kept as it plays.
    EXPECT_EQ(m_Bgm1, Sound(SOUND_KIND_BGM, 1));
    EXPECT_TRUE(m_Bgm1->IsPlayerPlaying());
    EXPECT_FALSE(HasSoundFade(&g_SoundManager, m_Bgm1));
    // Started after the push: fades out.
    EXPECT_EQ(m_Bgm3, Sound(SOUND_KIND_BGM, 3));
    EXPECT_TRUE(IsSoundFadingToStop(&g_SoundManager, m_Bgm3));
    // Stopped since the push: back, fading in from its saved volume.
    CSndObject* bgm2 = Sound(SOUND_KIND_BGM, 2);
    ASSERT_NE(nullptr, bgm2);
    EXPECT_TRUE(bgm2->IsPlayerPlaying());
    EXPECT_EQ(200u, bgm2->GetVolume());
    EXPECT_TRUE(HasSoundFade(&g_SoundManager, bgm2));
    EXPECT_FALSE(IsSoundFadingToStop(&g_SoundManager, bgm2));
    // Effects and voices stop at once.
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_SE, 1));
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_SE, 2));
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_VOICE, 1));

    Frames(65);
    EXPECT_EQ(nullptr, Sound(SOUND_KIND_BGM, 3));
    EXPECT_EQ(256u, bgm2->GetVolume());
    EXPECT_EQ(m_Bgm1, Sound(SOUND_KIND_BGM, 1));
}

TEST_F(SoundPopTest, APopCanKeepMusicStartedAfterThePush) {
    Prepare();
    ASSERT_EQ(S_OK, g_SoundStack.Pop(SOUND_POP_BGM | SOUND_POP_KEEP_BGM, 1000));
    EXPECT_EQ(m_Bgm3, Sound(SOUND_KIND_BGM, 3));
    EXPECT_FALSE(HasSoundFade(&g_SoundManager, m_Bgm3));
    EXPECT_NE(nullptr, Sound(SOUND_KIND_BGM, 2));
    Frames(65);
    EXPECT_EQ(m_Bgm3, Sound(SOUND_KIND_BGM, 3));
    EXPECT_TRUE(m_Bgm3->IsPlayerPlaying());
}

// A file of the test folder, opened for reading and writing.
class CStateFile {
public:
    explicit CStateFile(const std::u16string& path) {
        EXPECT_EQ(S_OK, m_File.Open(path.c_str(), true, true, true));
    }
    HANDLE Handle() { return m_File.GetHandle(); }
    void Rewind() {
        const LARGE_INTEGER zero{};
        EXPECT_EQ(S_OK, m_File.Seek(&zero, FILE_BEGIN));
    }
    std::vector<BYTE> Bytes() {
        Rewind();
        LARGE_INTEGER size{};
        EXPECT_EQ(S_OK, m_File.GetSize(&size));
        std::vector<BYTE> bytes(static_cast<size_t>(size.QuadPart));
        EXPECT_EQ(S_OK, m_File.Read(bytes.data(), static_cast<DWORD>(bytes.size())));
        Rewind();
        return bytes;
    }
    void Overwrite(const std::vector<BYTE>& bytes) {
        Rewind();
        EXPECT_EQ(S_OK, m_File.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
        Rewind();
    }

private:
    CRWFile m_File;
};

TEST_F(SoundSceneTest, TheStateAndTheStackGoIntoTheSaveAsBlocks) {
    CStateFile file(m_Folder.Wide("state.bin"));
    // The empty live state in its AdvM block.
    ASSERT_EQ(S_OK, g_SoundManager.Save(file.Handle()));
    const std::vector<BYTE> empty = file.Bytes();
    ASSERT_EQ(32u, empty.size());
    EXPECT_EQ(0xEA, empty[8]);
    EXPECT_EQ(0xE6, empty[9]);
    EXPECT_EQ(0x1B, empty[30]);
    EXPECT_EQ(0x5A, empty[31]);

    // Depth 2: the header, then exactly two AdvM blocks.
    MakeLooping(kBgm1, u"BGM-0", 256);
    ASSERT_EQ(S_OK, g_SoundStack.Push());
    MakeLooping(AdvSound::SndMakeId(SOUND_KIND_BGM, 2), u"BGM-1", 100);
    ASSERT_EQ(S_OK, g_SoundStack.Push());
    CStateFile stack(m_Folder.Wide("stack.bin"));
    ASSERT_EQ(S_OK, g_SoundStack.Save(stack.Handle()));
    const std::vector<BYTE> bytes = stack.Bytes();
    const size_t first = g_SoundStack.GetSnapshot(0)->GetSnapshot().size();
    const size_t second = g_SoundStack.GetSnapshot(1)->GetSnapshot().size();
    ASSERT_EQ(10 + (first + 12) + (second + 12), bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), "ASSk", 4));
    EXPECT_EQ(2u, U32At(bytes, 4));
    EXPECT_EQ(0, crc16::Update(0, bytes.data(), 10));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 10, "AdvM", 4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 10 + first + 12, "AdvM", 4));

    AdvSound::CSoundStack loaded;
    ASSERT_EQ(S_OK, loaded.Init(&g_SoundManager));
    ASSERT_EQ(S_OK, loaded.Load(stack.Handle()));
    EXPECT_EQ(2u, loaded.GetDepth());
    EXPECT_EQ(g_SoundStack.GetSnapshot(1)->GetSnapshot(), loaded.GetSnapshot(1)->GetSnapshot());

    // Depth 11 is refused, with the CRC made right.
    std::vector<BYTE> deep = bytes;
    deep[4] = 11;
    StampCrc(&deep, 0, 10);
    {
        testsupport::CExpectedErrors refused;
        stack.Overwrite(deep);
        EXPECT_EQ(HR_RECORD_CHECK, loaded.Load(stack.Handle()));
    }
    EXPECT_EQ(2u, loaded.GetDepth());

    // The live manager reads its block back in place of what plays.
    ASSERT_EQ(S_OK, g_SoundManager.Save(file.Handle()));
    const std::vector<BYTE> live = file.Bytes();
    g_SoundManager.DeleteAllObjects();
    ASSERT_EQ(S_OK, g_SoundManager.Load(file.Handle(), nullptr, nullptr));
    EXPECT_NE(nullptr, Sound(SOUND_KIND_BGM, 2));
    std::vector<BYTE> damaged = live;
    damaged[20] ^= 1;
    {
        testsupport::CExpectedErrors refused;
        file.Overwrite(damaged);
        EXPECT_EQ(HR_RECORD_CHECK, g_SoundManager.Load(file.Handle(), nullptr, nullptr));
        EXPECT_EQ(E_FAIL, g_SoundStack.GetSnapshot(0)->Load(file.Handle(), PopSoundMerge, nullptr));
    }
}

} // namespace

// A released manager keeps no task controller: tasks it would start can no longer reach one that
// is gone, and its state goes to the snapshot as before the game's start.
TEST_F(SoundSceneTest, AReleasedManagerIsNoLongerLive) {
    ASSERT_TRUE(g_SoundManager.IsLive());
    g_SoundManager.Release();
    EXPECT_FALSE(g_SoundManager.IsLive());
}
