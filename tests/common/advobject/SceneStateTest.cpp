// The saved bytes of a scene: the empty state, "OBJC" records, module entries, and what a
// reader refuses, through SaveState / LoadState and the "AdvM" block of Save / Load.
#include <filesystem>

#include "AdvObjectTestSupport.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

// A list header is a 4-byte tag, a 4-byte count and a 2-byte checksum.
constexpr size_t kHeader = 10;
constexpr size_t kRecord = kObjectRecordSize;
// The last 4 bytes are the DWORD payload of the modules that Attach creates in these tests.
constexpr size_t kModuleEntry = kModuleHeaderSize + kModuleRecordFixedSize + 4;

std::vector<BYTE> ListHeader(const char* tag, DWORD count) {
    std::vector<BYTE> bytes(tag, tag + 4);
    bytes.resize(kHeader);
    le::Store32(bytes.data() + 4, count);
    // The seal comes last because it covers the tag and the count; a count stored afterwards would
    // make the header fail its check.
    Reseal(&bytes, 0, kHeader);
    return bytes;
}

// Adds temporary files and a ready-made two-object state to the shared fixture. m_Folder stays
// empty until TempFile runs, and TearDown uses that to decide whether there is a folder to remove.
class SceneStateTest : public AdvObjectFixture {
protected:
    std::u16string TempFile() {
        // The process id in the name keeps test processes running side by side from sharing a
        // folder that one of them deletes.
        const auto folder =
            std::filesystem::temp_directory_path() / ("advstate-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        m_Folder = folder;
        return mirabu::Utf8ToUtf16((folder / "scene.bin").string());
    }
    void TearDown() override {
        if (!m_Folder.empty()) {
            std::filesystem::remove_all(m_Folder);
        }
        AdvObjectFixture::TearDown();
    }
    // Writing creates or empties the file and shares it with nobody, so that handle must be closed
    // before the path is opened again. Reading needs an existing file. The caller closes the
    // handle in both cases.
    HANDLE Open(const std::u16string& path, bool write) {
        return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                           write ? 0 : FILE_SHARE_READ, nullptr,
                           write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    // Two plain objects, ids 1 and 2, the second with one module.
    std::vector<BYTE> TwoObjects() {
        // The first object has no module, so in the saved state the second record starts exactly
        // kRecord bytes after the first. Tests that compute offsets into these bytes depend on
        // that.
        EXPECT_NE(manager.CreateObject(1, 5, 0, u"one"), nullptr);
        CObject* two = manager.CreateObject(2, 6, 0, u"two");
        EXPECT_NE(two, nullptr);
        EXPECT_NE(Attach(two, 9, 0x12345678), nullptr);
        return State();
    }
    std::filesystem::path m_Folder;
};

TEST_F(SceneStateTest, EmptySceneSavesTheKnownBlockAndLoadsBack) {
    // A temporary object is never saved.
    ASSERT_NE(manager.CreateObject(3, 0, OBJFLAG_TEMPORARY, u"temp"), nullptr);
    EXPECT_EQ(State(), EmptyState());

    const std::u16string path = TempFile();
    HANDLE file = Open(path, true);
    ASSERT_EQ(manager.Save(file), S_OK);
    CloseHandle(file);
    std::string bytes;
    ASSERT_TRUE(mirabu::ReadWholeFile(path, &bytes));
    // 32 bytes are a 10-byte block header, 20 bytes of state (two empty list headers of 10) and 2
    // closing bytes. The size field holds the 20 as 0x14.
    ASSERT_EQ(bytes.size(), 32u);
    // The explicit length is needed because the expected bytes contain zeros, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(0, 10), std::string("AdvM\x14\0\0\0\xEA\xE6", 10));
    EXPECT_EQ(bytes.substr(30), std::string("\x1B\x5A", 2));

    // Loading replaces the scene: the temporary object is gone.
    file = Open(path, false);
    ASSERT_EQ(manager.Load(file), S_OK);
    CloseHandle(file);
    EXPECT_EQ(manager.GetObjectCount(), 0u);

    // A snapshot keeps the bytes as they are.
    CManager snapshot;
    file = Open(path, false);
    ASSERT_EQ(snapshot.Load(file), S_OK);
    CloseHandle(file);
    EXPECT_EQ(snapshot.GetSnapshotBytes(), EmptyState());

    // A flipped bit of the size fails at the header CRC, which alone covers it.
    std::string damaged = bytes;
    // 0x14 becomes 0x10, so the header now claims 16 bytes of state instead of 20.
    damaged[4] = char(damaged[4] ^ 0x04);
    ASSERT_TRUE(mirabu::WriteWholeFileAtomic(path, damaged));
    file = Open(path, false);
    {
        testsupport::CExpectedErrors damaged;
        EXPECT_EQ(snapshot.Load(file), HR_RECORD_CHECK);
    }
    CloseHandle(file);
}

TEST_F(SceneStateTest, RecordBytesNameAndModulesRoundTrip) {
    const std::u16string longName = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD"; // 40 units
    CObject* object = manager.CreateObject(7, 0x123456, 0x20, longName.c_str());
    ASSERT_NE(object, nullptr);
    const SIntPair position{-12, 640};
    object->SetPosition(&position);
    object->SetAlpha(300);
    object->SetBlendMode(20);
    object->SetColor(0x102030);
    // Key 4 is attached before key 1, so the saved order checked below can only come from sorting
    // by key, not from the order of attaching.
    ASSERT_NE(Attach(object, 4, 0xCAFEF00D, 2, 3), nullptr);
    ASSERT_NE(Attach(object, 1, 0x11111111), nullptr);

    const std::vector<BYTE> bytes = State();
    // Both list headers are present even though there are no presets, which is why the first
    // object record starts at 2 * kHeader.
    ASSERT_EQ(bytes.size(), 2 * kHeader + kRecord + 2 * kModuleEntry);
    EXPECT_EQ(object->GetSaveSize(), kRecord + 2 * kModuleEntry);
    const BYTE* record = bytes.data() + 2 * kHeader;
    EXPECT_EQ(std::string(record, record + 4), "OBJC");
    EXPECT_EQ(le::Load32(record + 4), 7u);
    EXPECT_EQ(le::Load32(record + 8), 0x120u); // layer and visible
    EXPECT_EQ(le::Load32(record + 36), 0x123456u);
    EXPECT_EQ(INT32(le::Load32(record + 64)), -1);
    EXPECT_EQ(le::Load16(record + 72), 65535u);
    // 100.0f is 0x42C80000, stored with its low byte first. Comparing bytes avoids reading a float
    // from an unaligned offset.
    const BYTE hundred[4] = {0x00, 0x00, 0xC8, 0x42};
    EXPECT_EQ(std::memcmp(record + 82, hundred, 4), 0);
    EXPECT_EQ(std::memcmp(record + 86, hundred, 4), 0);
    // SetAlpha was given 300 and clamped it, so the record holds 255.
    EXPECT_EQ(le::Load16(record + 94), 255u);
    EXPECT_EQ(record[96], 20);
    EXPECT_EQ(le::Load32(record + 97), 0x102030u);
    // The name field starts at 101 and takes 32 units of 2 bytes, so it ends at 165, where the
    // module count follows. The 40-unit name is cut after a to z and 0 to 5.
    EXPECT_EQ(le::Load16(record + 101 + 31 * 2), u'5'); // the 32nd unit, no terminator
    EXPECT_EQ(le::Load32(record + 165), 2u);
    // Modules in key order: key 1 first.
    const BYTE* module = record + kRecord;
    EXPECT_EQ(std::string(module, module + 4), "OMod");
    EXPECT_EQ(module[4], 100);
    // The OMod header takes 7 bytes: tag, one type byte and a checksum. The Modl record begins
    // right behind it with its own tag and then the key.
    EXPECT_EQ(std::string(module + 7, module + 11), "Modl");
    EXPECT_EQ(le::Load32(module + 11), 1u);

    CManager other;
    CTaskController otherController;
    ASSERT_TRUE(otherController.Init(&router, &g_Graphics));
    GiveFrameInput(&otherController);
    ASSERT_EQ(other.Init(800, 600, &otherController, &g_Graphics, 10), S_OK);
    Register(&other);
    ASSERT_EQ(other.LoadState(&bytes), S_OK);
    CObject* copy = other.FindObject(7);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), longName.substr(0, 32));
    EXPECT_EQ(copy->GetPosition().x, -12);
    EXPECT_EQ(copy->GetPosition().y, 640);
    EXPECT_EQ(copy->GetLayerDrawPriority(), 0x06123456u);
    ASSERT_EQ(copy->GetModuleCount(), 2u);
    auto* restored = static_cast<CModuleA*>(copy->FindModule(4));
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->payload, 0xCAFEF00Du);
    EXPECT_EQ(restored->m_StepOrder, 2u);
    EXPECT_EQ(restored->m_ApplyOrder, 3u);
    EXPECT_EQ(copy->GetAlpha(), 255);
    // A stored opacity is taken as it stands (the draw clamps it).
    std::vector<BYTE> bright = bytes;
    le::Store16(bright.data() + 2 * kHeader + 94, 300);
    // Without a fresh checksum the edited record would be refused as damaged, and the stored
    // opacity would never be looked at.
    Reseal(&bright, 2 * kHeader, 2 * kHeader + kRecord);
    ASSERT_EQ(other.LoadState(&bright), S_OK);
    EXPECT_EQ(other.FindObject(7)->GetAlpha(), 300);
    ASSERT_EQ(other.LoadState(&bytes), S_OK);
    // LoadState replaces the objects, so the pointer from before the load must not be used again
    // and is looked up anew.
    copy = other.FindObject(7);
    // Saved again, the scene gives the same bytes.
    std::vector<BYTE> again;
    ASSERT_EQ(other.SaveState(&again), S_OK);
    EXPECT_EQ(again, bytes);
    other.Release();
    otherController.ReleaseAll();
}

TEST_F(SceneStateTest, AnyChangedByteOfAnObjectRecordIsRefusedBeforeUse) {
    const std::vector<BYTE> good = TwoObjects();
    const size_t first = 2 * kHeader; // no presets
    // The offsets sample the tag, the id, fields in the middle, both ends of the name at 101 and
    // 164, the module count at 165 to 168 and the two bytes after it.
    for (size_t offset :
         {0u, 3u, 4u, 8u, 50u, 82u, 96u, 100u, 101u, 164u, 165u, 168u, 169u, 170u}) {
        SCOPED_TRACE(offset);
        std::vector<BYTE> bytes = good;
        testsupport::CExpectedErrors damaged;
        // The record is deliberately not resealed, so a single flipped bit has to be enough for
        // refusal.
        bytes[first + offset] ^= 0x10;
        CObject* kept = manager.FindObject(1);
        const BYTE* cursor = bytes.data() + first;
        DWORD remaining = DWORD(bytes.size() - first);
        // Reading straight into a lone object shows that a refused record changes nothing: the
        // cursor stays put and the object keeps the default name it got for a null one.
        CObject probe(0, 0, 0, nullptr);
        EXPECT_EQ(probe.ReadRecord(&cursor, &remaining, nullptr), HR_OBJECT_RECORD_DAMAGED);
        EXPECT_EQ(cursor, bytes.data() + first);
        EXPECT_EQ(probe.GetName(), u"unknown");
        EXPECT_EQ(manager.LoadState(&bytes), HR_OBJECT_RECORD_DAMAGED);
        EXPECT_EQ(manager.GetObjectCount(), 0u); // the objects were cleared before the read
        (void)kept;
        // Restores both objects, so that the next round again has something for the failed load to
        // clear.
        ASSERT_EQ(manager.LoadState(&good), S_OK);
    }
    // Short of a whole record.
    std::vector<BYTE> cut(good.begin(), good.begin() + first + kRecord - 1);
    // The count is lowered to 1 and the header resealed, so the list itself is valid and the
    // refusal comes from the one byte missing at the end of the record.
    le::Store32(cut.data() + kHeader + 4, 1);
    Reseal(&cut, kHeader, 2 * kHeader);
    {
        testsupport::CExpectedErrors damaged;
        EXPECT_EQ(manager.LoadState(&cut), HR_OBJECT_RECORD_DAMAGED);
    }
}

TEST_F(SceneStateTest, ModuleTypesBelow108AreAccepted) {
    CObject* object = manager.CreateObject(1, 0, 0, u"one");
    ASSERT_NE(object, nullptr);
    // 107 is the highest type a reader accepts, so it marks the upper edge that the type 108 case
    // steps over.
    auto* shake = static_cast<CModuleShake*>(manager.CreateModule(107));
    ASSERT_NE(shake, nullptr);
    ASSERT_NE(object->AddModule(2, shake), nullptr);
    const std::vector<BYTE> good = State();
    const size_t omod = 2 * kHeader + kRecord;
    ASSERT_EQ(good[omod + 4], 107);
    ASSERT_EQ(manager.LoadState(&good), S_OK);
    EXPECT_NE(manager.FindObject(1)->FindModule(2), nullptr);

    struct Case {
        const char* what;
        size_t offset;
        BYTE value;
        bool reseal;
        HRESULT expected;
    };
    // Resealed cases carry a valid OMod checksum, so the type or tag itself must be refused; the
    // others leave a checksum wrong. Type 50 is in range but nothing can create it, which gives
    // E_FAIL instead of the code for damage.
    const Case cases[] = {
        {"type 108", 4, 108, true, HR_RECORD_CHECK},
        {"type 255", 4, 255, true, HR_RECORD_CHECK},
        {"OMod tag", 0, 'X', true, HR_RECORD_CHECK},
        {"OMod CRC", 5, 0, false, HR_RECORD_CHECK},
        {"Modl tag", 7, 'X', false, HR_RECORD_CHECK},
        {"Modl payload", 7 + 16, 0x55, false, HR_RECORD_CHECK},
        {"type without a creator", 4, 50, true, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BYTE> bytes = good;
        testsupport::CExpectedErrors damaged;
        bytes[omod + c.offset] = c.value;
        if (c.reseal) {
            // Only the OMod header is sealed again; the Modl record behind it has its own
            // checksum.
            Reseal(&bytes, omod, omod + kModuleHeaderSize);
        }
        EXPECT_EQ(manager.LoadState(&bytes), c.expected);
        // The object itself was read before its modules.
        ASSERT_NE(manager.FindObject(1), nullptr);
        // A failed module load does not undo the object: it stays in the scene without modules.
        EXPECT_EQ(manager.FindObject(1)->GetModuleCount(), 0u);
    }
    // The state ends inside a module record.
    std::vector<BYTE> cut(good.begin(), good.end() - 3);
    {
        testsupport::CExpectedErrors damaged;
        // A state that stops inside a module gives E_FAIL, unlike a shortened object record, which
        // is reported as damaged.
        EXPECT_EQ(manager.LoadState(&cut), E_FAIL);
    }
}

TEST_F(SceneStateTest, RefusedStatesAndRepeatedIds) {
    const std::vector<BYTE> good = TwoObjects();
    // Nine bytes: refused before anything is touched.
    testsupport::CExpectedErrors damaged;
    const std::vector<BYTE> nine(good.begin(), good.begin() + 9);
    // One byte less than a list header is refused before the clearing step, so the two objects
    // stay. The later failures in this test come after the old objects are gone.
    EXPECT_EQ(manager.LoadState(&nine), HR_RECORD_CHECK);
    EXPECT_EQ(manager.GetObjectCount(), 2u);

    // The second object repeats the first id: the first exists, the load fails.
    std::vector<BYTE> repeated = good;
    const size_t second = 2 * kHeader + kRecord;
    le::Store32(repeated.data() + second + 4, 1);
    Reseal(&repeated, second, second + kRecord);
    EXPECT_EQ(manager.LoadState(&repeated), HR_RECORD_CHECK);
    EXPECT_EQ(manager.GetObjectCount(), 1u);
    EXPECT_NE(manager.FindObject(1), nullptr);

    // Presets: the same records under "AdPr", then no objects.
    std::vector<BYTE> presets = ListHeader("AdPr", 2);
    // The copied range starts behind both old headers and runs to the end, so it takes in the two
    // records and the module of the second.
    presets.insert(presets.end(), good.begin() + 2 * kHeader, good.end());
    const std::vector<BYTE> noObjects = ListHeader("AdvO", 0);
    presets.insert(presets.end(), noObjects.begin(), noObjects.end());
    ASSERT_EQ(manager.LoadState(&presets), S_OK);
    EXPECT_EQ(manager.GetPresetCount(), 2u);
    EXPECT_EQ(manager.GetObjectCount(), 0u);
    ASSERT_NE(manager.FindPreset(2), nullptr);
    EXPECT_NE(manager.FindPreset(2)->FindModule(9), nullptr);
    // A preset is only stored, not run, so it gets no task.
    EXPECT_EQ(manager.FindPreset(2)->GetTask(), nullptr);
    // Saved again, presets come first and keep their bytes.
    EXPECT_EQ(State(), presets);

    // A repeated preset id fails as a repeated object id does.
    std::vector<BYTE> repeatedPreset = presets;
    // Only one header precedes the preset records, so the second one starts kHeader earlier than
    // the second object does above.
    const size_t secondPreset = kHeader + kRecord;
    le::Store32(repeatedPreset.data() + secondPreset + 4, 1);
    Reseal(&repeatedPreset, secondPreset, secondPreset + kRecord);
    ASSERT_EQ(manager.LoadState(&good), S_OK);
    EXPECT_EQ(manager.LoadState(&repeatedPreset), HR_RECORD_CHECK);
    // The first preset was already inserted when the second was refused, and it is kept.
    EXPECT_EQ(manager.GetPresetCount(), 1u);

    // A stored size the object refuses fails its insertion; the task made for it goes too.
    std::vector<BYTE> negative = good;
    // 0xFFFFFFFF reads as -1 in a signed field. The record is resealed, so it passes the checksum
    // and fails only when the object is inserted.
    le::Store32(negative.data() + 2 * kHeader + 40, 0xFFFFFFFF);
    Reseal(&negative, 2 * kHeader, 2 * kHeader + kRecord);
    EXPECT_EQ(manager.LoadState(&negative), E_FAIL);
    EXPECT_EQ(manager.GetObjectCount(), 0u);

    // Headers: a wrong preset tag is damage, a wrong object tag a failure.
    std::vector<BYTE> badPresetTag = EmptyState();
    badPresetTag[0] = 'X';
    EXPECT_EQ(manager.LoadState(&badPresetTag), HR_RECORD_CHECK);
    std::vector<BYTE> badObjectTag = EmptyState();
    badObjectTag[10] = 'X';
    // The changed tag is not resealed, yet the result is E_FAIL and not the checksum code, so the
    // object tag is judged before the checksum.
    EXPECT_EQ(manager.LoadState(&badObjectTag), E_FAIL);
    std::vector<BYTE> badObjectCrc = EmptyState();
    // Byte 19 is the last byte of the second header, part of its checksum; the tag and count stay
    // valid.
    badObjectCrc[19] ^= 1;
    EXPECT_EQ(manager.LoadState(&badObjectCrc), HR_RECORD_CHECK);
}

} // namespace
} // namespace advtest
