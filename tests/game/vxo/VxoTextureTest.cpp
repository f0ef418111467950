// VXO images through the shared cache: records shared by name and freed after the last use, the
// "!.png" stand-in, the texture command's device texture and quad, and sounds without a device.
#include <gtest/gtest.h>

#include "common/main.h"
#include "game/vxo/VxoPlay.h"
#include "game/vxo/VxoTexture.h"
#include "game/vxo/VxoTextureManage.h"
#include "lib/app/ThreadWorker.h"
#include "tests/common/utilitys/ImageTestSupport.h"
#include "tests/support/StrictRun.h"
#include "tools/vxobuild/VxoBuild.h"

namespace {

// Follows images from small PNG files into numbered cache records, and from there onto the objects
// a motion draws. Records count their uses across players, and the cache is shared by the whole
// process, so TearDown empties it before the device goes. The tests that play a motion build its
// bytes in memory, write them beside the images, and then go through InitShared, Start, loading
// and Update. They release objects or textures before Unload.
class VxoTextureTest : public CImageDeviceTest {
protected:
    void SetUp() override {
        CImageDeviceTest::SetUp();
        CTestVXOPlay::SetPackNames(u"ef.arc", u"ef");
        WriteFile("ef/a.png", Png(40, 20));
        WriteFile("ef/!.png", Png(8, 4));
        WriteFile("ef/丸影.png", Png(32, 32)); // the round shadow every player loads
    }
    void TearDown() override {
        CTestVXOPlay::ReleaseTextureCache();
        CTestVXOPlay::ReleaseAllShared();
        CImageDeviceTest::TearDown();
    }
};

TEST_F(VxoTextureTest, PlayersShareARecordUntilTheLastReleasesIt) {
    CTestVXOPlay a, b;
    const INT32 first = CTestVXOPlay::GetTextureRecord(u"a.png", &a, nullptr, nullptr);
    ASSERT_GE(first, 0);
    // The second use of a player and the other player's use come from the cache.
    EXPECT_EQ(CTestVXOPlay::GetTextureRecord(u"a.png", &a, nullptr, nullptr), first);
    EXPECT_EQ(CTestVXOPlay::GetTextureRecord(u"a.png", &b, nullptr, nullptr), first);
    // Uses are counted per request, not per player: two from a and one from b.
    EXPECT_EQ(GetVxoTextureManage().UseCount(u"a.png"), 3u);
    const VxoTextureRecord* record = GetVxoTextureRecord(first);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 40);
    EXPECT_EQ(record->height, 20);
    EXPECT_EQ(record->textureSize, 64);

    a.ReleaseTextures(); // both of its uses
    EXPECT_TRUE(record->inUse);
    EXPECT_EQ(GetVxoTextureManage().UseCount(u"a.png"), 1u);
    b.ReleaseTextures();
    // The pointer is still read after the last release: a freed record is cleared in place and its
    // slot stays in the table.
    EXPECT_FALSE(record->inUse);
    EXPECT_TRUE(record->name.empty());
    // The freed record is handed out again.
    EXPECT_EQ(CTestVXOPlay::GetTextureRecord(u"a.png", nullptr, nullptr, nullptr), first);
}

TEST_F(VxoTextureTest, AMissingImageBecomesTheStandIn) {
    INT32 index = -1;
    {
        // The block ends right after the load, so errors are expected from that call alone.
        testsupport::CExpectedErrors missing;
        index = CTestVXOPlay::GetTextureRecord(u"missing.png", nullptr, nullptr, nullptr);
    }
    const VxoTextureRecord* record = GetVxoTextureRecord(index);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->width, 8);
    EXPECT_EQ(record->textureSize, 8);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(GetVxoTextureRecord(-1), nullptr);
        EXPECT_EQ(GetVxoTextureRecord(index + 1), nullptr); // never handed out
    }
    // Without the stand-in the name gives no record.
    std::filesystem::remove(m_Root / "ef" / "!.png");
    testsupport::CExpectedErrors missing;
    // A name not requested before, so the answer cannot come from the record that "missing.png"
    // left in the cache.
    EXPECT_EQ(CTestVXOPlay::GetTextureRecord(u"gone.png", nullptr, nullptr, nullptr), -1);
}

TEST_F(VxoTextureTest, TheTextureCommandGivesTheObjectItsImage) {
    vxobuild::SMotion motion;
    motion.name = u"main";
    motion.commands = {vxobuild::ObjectCommand(0, 0, 0, 0, 40, 20, 0),
                       vxobuild::NameCommand(0, 0.0f, 2, u"a")};
    const std::vector<BYTE> bytes = vxobuild::Build({motion}, {});
    // The length is given explicitly because the motion is binary data and may contain zero bytes.
    WriteFile("ef/t.vxo",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CTestVXOPlay player;
    player.InitShared(false);
    ASSERT_EQ(player.Start(u"t.vxo", u"main", nullptr, nullptr), S_OK);
    player.LoadTexturesNow();
    // The command says only "a"; the player's list holds the name with ".png" added.
    EXPECT_EQ(player.m_nameList.Find(u"a.png"), 1u);
    player.Update(0, false, false);
    const CTest3DObject* o = player.GetLayerObject(0);
    ASSERT_NE(o, nullptr);
    ASSERT_NE(o->m_vtexture, nullptr);
    EXPECT_EQ(o->m_vtexture->GetSize(), 64u);
    EXPECT_EQ(o->m_drawType, 3u);
    // The object's width is that of the square texture, not of the 40 pixel image.
    EXPECT_EQ(o->m_width, 64);
    const SVxoVertex* v = o->m_quad.m_template;
    // The quad takes the image's size and is centred on the origin: 40 / 2 gives -20 and 20 / 2
    // gives 10. Taken from the 64 texture, the corner would be at -32.
    EXPECT_EQ(v[0].x, -20.0f);
    EXPECT_EQ(v[0].y, 10.0f);
    player.ReleaseObjects();
    player.ReleaseTextures();
    EXPECT_EQ(GetVxoTextureManage().UseCount(u"a.png"), 0u); // the command took no use of its own
    player.Unload();
}

TEST_F(VxoTextureTest, ImagesOfTheMotionAndItsSubMotionsLoadAsOneJob) {
    WriteFile("ef/c.png", Png(100, 30));
    vxobuild::SMotion main, sub;
    main.name = u"main";
    VxoCommandRecord instance = vxobuild::ObjectCommand(1, 0, 0, 7, 0, 0, 0);
    // The offset is doubled because two WCHARs fill one word. Four characters are copied so that
    // the terminating zero after "sub" goes along.
    std::memcpy(instance.text + VxoFormat::kObjectNameWord * 2, u"sub", 4 * sizeof(WCHAR));
    // "a" is named on two layers and "c" only inside the sub-motion, so the job must end with two
    // names and two records.
    main.commands = {vxobuild::NameCommand(0, 0.0f, 2, u"a"), instance,
                     vxobuild::NameCommand(2, 0.0f, 2, u"a")};
    sub.name = u"sub";
    sub.commands = {vxobuild::NameCommand(0, 0.0f, 2, u"c")};
    const std::vector<BYTE> bytes = vxobuild::Build({main, sub}, {});
    WriteFile("ef/j.vxo",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const DWORD savedMain = g_MainThreadId;
    // The test's thread acts as the main thread while the worker runs; the old id returns only
    // after the worker has stopped.
    g_MainThreadId = GetCurrentThreadId();
    ASSERT_EQ(g_Worker.Start(nullptr, WM_APP_WORKER_NOTIFY), 0u);
    {
        // The inner block destroys the player while the worker is still running and the thread id
        // is still set.
        CTestVXOPlay player;
        player.InitShared(false);
        ASSERT_EQ(player.Start(u"j.vxo", u"main", nullptr, nullptr), S_OK);
        DWORD job = 0;
        ASSERT_EQ(player.LoadTextures(nullptr, 0, true, &job), S_OK);
        // Polling earlier could find the job unfinished; once the worker is idle, the poll must
        // give 0.
        g_Worker.WaitUntilIdle();
        EXPECT_EQ(player.PollTextureJob(job), 0u);
        // Each name once, the sub-motion's too.
        EXPECT_EQ(player.m_nameList.Size(), 2u);
        EXPECT_EQ(player.m_recordCount, 2u);
        const VxoTextureRecord* c = GetVxoTextureRecord(GetVxoTextureManage().Find(u"c.png"));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->width, 100);
        EXPECT_EQ(c->textureSize, 128);
        player.ReleaseTextures();
        player.Unload();
    }
    g_Worker.Stop();
    g_MainThreadId = savedMain;
}

TEST_F(VxoTextureTest, SubMotionFramesOfAnotherSizeKeepSharingTheTexture) {
    WriteFile("ef/c.png", Png(100, 30));
    vxobuild::SMotion main, sub;
    main.name = u"main";
    VxoCommandRecord instance = vxobuild::ObjectCommand(0, 0, 0, 7, 0, 0, 0);
    std::memcpy(instance.text + VxoFormat::kObjectNameWord * 2, u"sub", 4 * sizeof(WCHAR));
    instance.SetF(3, 1.0f); // ends at 1 s
    main.commands = {instance};
    sub.name = u"sub";
    VxoCommandRecord show0 = vxobuild::Command(0, 0.0f, 57, 0.0f);
    show0.p[1] = 1;
    VxoCommandRecord show1 = vxobuild::Command(1, 0.2f, 57, 0.2f);
    show1.p[1] = 1;
    // The two layers need different textures: 40 by 20 fits 64, but 100 by 30 needs 128. The
    // second one starts at 0.2 s, so the owner's texture has to grow during play.
    sub.commands = {vxobuild::ObjectCommand(0, 0, 0, 0, 40, 20, 0),
                    vxobuild::NameCommand(0, 0.0f, 2, u"a"),
                    vxobuild::ObjectCommand(1, 0, 0, 0, 100, 30, 0),
                    vxobuild::NameCommand(1, 0.0f, 2, u"c"),
                    show0,
                    show1};
    const std::vector<BYTE> bytes = vxobuild::Build({main, sub}, {});
    WriteFile("ef/s.vxo",
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    CTestVXOPlay player;
    player.InitShared(false);
    ASSERT_EQ(player.Start(u"s.vxo", u"main", nullptr, nullptr), S_OK);
    player.LoadTexturesNow();
    // The updates have to pass 0.2 s, or the larger image would not be in the texture yet.
    for (int i = 0; i < 10; ++i)
        player.Update(static_cast<DWORD>(-1), false, false);
    const CTest3DObject* owner = player.GetLayerObject(0);
    ASSERT_NE(owner, nullptr);
    ASSERT_NE(owner->m_vtexture, nullptr);
    EXPECT_EQ(owner->m_vtexture->GetSize(), 128u); // now holding the larger frame
    // When the texture grows, the children must follow the owner to it; a child left with the
    // earlier pointer would no longer share what the owner draws into.
    for (const CTreeObjectLink* child = owner->m_firstChild; child; child = child->m_next) {
        EXPECT_EQ(child->m_owner->m_vtexture, owner->m_vtexture);
        EXPECT_TRUE(child->m_owner->m_sharedTexture);
    }
    // The loop above checks nothing when the list is empty, so at least one child is required
    // here.
    EXPECT_NE(owner->m_firstChild, nullptr);
    // The objects go first, since they still point at textures.
    player.ReleaseObjects();
    player.ReleaseTextures();
    player.Unload();
}

TEST_F(VxoTextureTest, NoSoundDeviceGivesNoSoundRecord) {
    // This fixture sets up an image device but no sound device, so the load gives -1 and not a
    // silent record.
    EXPECT_EQ(CTestVXOPlay::AudioLoad(u"se0001"), -1);
    EXPECT_EQ(GetVxoSoundRecord(-1), nullptr);
}

} // namespace
