// Scene objects, their modules and the manager without pictures from the banks: creation and
// reuse, snapshots, state copies, module phases, and the object's accessors and image kinds.
#include <optional>

#include "AdvObjectTestSupport.h"
#include "tests/support/StrictRun.h"

namespace advtest {
namespace {

using ObjectManagerTest = AdvObjectFixture;

TEST_F(ObjectManagerTest, ManagerCases) {
    // Reuse without 0x200 is refused; with it the old object comes back with its old name.
    CObject* first = manager.CreateObject(1, 5, 0, u"first");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(std::u16string(first->GetTask()->GetName()), u"AdvObject-1[\"first\"]");
    {
        testsupport::CExpectedErrors taken;
        EXPECT_EQ(manager.CreateObject(1, 7, 0, u"second"), nullptr);
    }
    first->SetVisible(false);
    CObject* again = manager.CreateObject(1, 0x1000007, OBJFLAG_REUSE | 0x10, u"second");
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetName(), u"first");
    EXPECT_TRUE(first->IsVisible());
    EXPECT_EQ(first->GetLayerDrawPriority(), 0x04000007u);
    EXPECT_EQ(first->GetTask()->DrPrio(), 0x04000007u);
    EXPECT_EQ(manager.CreateObject(2, 0, 0, nullptr)->GetName(), u"unknown");
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(manager.DeleteObjectById(99));
    }
    EXPECT_EQ(manager.GetObjectCount(), 2u);

    // The live manager has no snapshot to clear.
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(manager.ClearSnapshot(), HR_MISSING_OBJECT);
    }
    EXPECT_EQ(manager.GetObjectCount(), 2u);

    // A snapshot refuses objects and buffers.
    CManager snapshot;
    EXPECT_EQ(snapshot.Init(800, 600, &controller, nullptr, 10), S_OK);
    EXPECT_FALSE(snapshot.IsLive());
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(snapshot.CreateObject(5, 0, 0, u"x"), nullptr);
    }
    UseImageBuffer();
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(snapshot.SetImageBuffer(&buffer));
    }
    EXPECT_TRUE(snapshot.SetImageBuffer(nullptr));
    CImageBuffer blank;
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(manager.SetImageBuffer(&blank));
    }
    EXPECT_EQ(snapshot.ClearSnapshot(), S_OK);
    EXPECT_EQ(snapshot.GetSnapshotBytes(), EmptyState());

    // Copies: live into a snapshot, the snapshot into another live manager.
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(manager.CopyStateFrom(&manager), E_INVALIDARG);
        EXPECT_EQ(manager.CopyStateFrom(nullptr), E_INVALIDARG);
    }
    ASSERT_EQ(snapshot.CopyStateFrom(&manager), S_OK);
    EXPECT_EQ(snapshot.GetSnapshotBytes(), State());
    CManager live;
    ASSERT_EQ(live.Init(800, 600, &controller, &g_Graphics, 10), S_OK);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(live.CopyStateFrom(&manager), E_FAIL);
    }
    ASSERT_EQ(live.CopyStateFrom(&snapshot), S_OK);
    EXPECT_EQ(live.GetObjectCount(), 2u);
    ASSERT_NE(live.FindObject(1), nullptr);
    EXPECT_EQ(live.FindObject(1)->GetLayerDrawPriority(), 0x04000007u);
    CManager copy;
    ASSERT_EQ(copy.CopyStateFrom(&snapshot), S_OK);
    EXPECT_EQ(copy.GetSnapshotBytes(), snapshot.GetSnapshotBytes());
    live.Release();

    // Bad starts.
    CManager bad;
    testsupport::CExpectedErrors refused;
    EXPECT_EQ(bad.Init(0, 600, &controller, &g_Graphics, 10), E_INVALIDARG);
    EXPECT_EQ(bad.Init(800, 600, nullptr, &g_Graphics, 10), E_INVALIDARG);
    EXPECT_EQ(bad.Init(800, 600, &controller, &g_Graphics, 0), E_INVALIDARG);
    EXPECT_FALSE(bad.IsLive());
}

TEST_F(ObjectManagerTest, TasksRunAndReleaseTheirObjects) {
    UseImageBuffer(); // the objects' tasks draw into it
    ASSERT_NE(manager.CreateObject(1, 0, 0, u"a"), nullptr);
    ASSERT_NE(manager.CreateObject(2, 0, 0, u"b"), nullptr);
    // Objects without a picture log at each draw and keep running.
    testsupport::CExpectedErrors noPictures;
    ASSERT_TRUE(controller.Run());
    // Deleting an object stops its task; the next frame drops the task.
    EXPECT_TRUE(manager.DeleteObjectById(1));
    ASSERT_TRUE(controller.Run());
    EXPECT_EQ(manager.GetObjectCount(), 1u);
    // Releasing the tasks deletes the objects they hold.
    controller.ReleaseAll();
    EXPECT_EQ(manager.GetObjectCount(), 0u);
}

TEST_F(ObjectManagerTest, ModulePhases) {
    CObject* object = manager.CreateObject(1, 0, 0, u"a");
    ASSERT_NE(object, nullptr);
    CModuleA* five = Attach(object, 5, 0, 1);
    CModuleA* three = Attach(object, 3, 0, 1);
    CModuleA* eight = Attach(object, 8, 0, 0);
    ASSERT_TRUE(five != nullptr && three != nullptr && eight != nullptr);
    EXPECT_EQ(five->m_Owner, object);

    // A taken key is refused and the first module stays.
    auto* other = static_cast<CModuleA*>(manager.CreateModule(100));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(object->AddModule(3, other), nullptr);
    }
    EXPECT_EQ(object->FindModule(3), three);
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(object->AddModule(4, three), nullptr); // already attached
    }
    DestroyModule(other);

    // Equal step orders in attach order; a finished module is gone before the next one steps.
    five->stepsLeft = 1;
    Events().clear();
    ASSERT_EQ(object->Update(16), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"8:step", "5:step", "5:destroyed", "3:step"}));
    EXPECT_EQ(object->FindModule(5), nullptr);
    EXPECT_EQ(object->GetModuleCount(), 2u);

    // A module moving its object changes the drawing inputs.
    three->moveBy = 4;
    ASSERT_EQ(object->Update(16), S_OK);
    EXPECT_EQ(object->GetModuleOffset().x, 4);
    EXPECT_NE(object->GetStateBits() & OBJSTATE_INPUTS_CHANGED, 0u);

    // Restoring starts every module in key order.
    Events().clear();
    ASSERT_EQ(object->Restore(), S_OK);
    EXPECT_EQ(Events(), (std::vector<std::string>{"3:start", "8:start"}));

    // Unknown types are named in the log.
    gfxtest::LogLines log;
    EXPECT_EQ(manager.CreateModule(108), nullptr);
    EXPECT_EQ(log.Count(u"Type=108"), 1u);

    // The base module's defaults.
    CModuleA plain;
    EXPECT_TRUE(plain.CModule::Apply(nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(plain.CModule::Step(16));
    EXPECT_FALSE(plain.CModule::IsRunning());
    EXPECT_TRUE(plain.CModule::Finish());
    DestroyModule(&plain); // no creator: left alone

    // Deleting the object destroys its modules.
    Events().clear();
    EXPECT_TRUE(manager.DeleteObjectById(1));
    EXPECT_EQ(Events().size(), 2u);
}

TEST_F(ObjectManagerTest, ObjectCases) {
    CObject* object = manager.CreateObject(1, 0, 0, u"a");
    ASSERT_NE(object, nullptr);
    struct AlphaCase {
        INT16 in;
        INT16 stored;
    };
    for (const AlphaCase c : {AlphaCase{-5, 0}, AlphaCase{300, 255}, AlphaCase{128, 128}}) {
        object->SetAlpha(c.in);
        EXPECT_EQ(object->GetAlpha(), c.stored);
    }
    EXPECT_TRUE(object->SetBlendMode(20));
    {
        testsupport::CExpectedErrors refused;
        EXPECT_FALSE(object->SetBlendMode(21));
        EXPECT_FALSE(object->SetPosition(nullptr));
        EXPECT_FALSE(object->SetSize(-1, 3));
    }

    struct AnchorCase {
        DWORD alignment;
        INT32 x;
        INT32 y;
    };
    ASSERT_TRUE(object->SetSize(301, 101));
    const SIntPair origin{7, 9};
    object->SetOrigin(&origin);
    const AnchorCase anchors[] = {{0, 0, 0}, {1 | 4, 150, 50}, {2 | 8, 301, 101}, {3 | 12, 7, 9}};
    for (const AnchorCase& c : anchors) {
        object->SetAlignment(c.alignment);
        INT32 x = 0;
        INT32 y = 0;
        object->GetAlignmentAnchor(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    const SIntPair offset{2, -3};
    object->SetOffset(&offset);
    INT32 x = 0;
    INT32 y = 0;
    object->GetDrawAnchor(&x, &y);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 6);

    // Image kinds: what a load request gives and whether the object is saved.
    struct KindCase {
        INT32 id;
        HRESULT load;
        bool saveable;
    };
    const KindCase kinds[] = {
        {MakeImageId(3, 1), E_NOTIMPL, true},    {MakeImageId(5, 0), E_NOTIMPL, true},
        {MakeImageId(7, 0), E_INVALIDARG, true}, {MakeImageId(0, 4), S_OK, false},
        {MakeImageId(6, 4), S_OK, true},         {-1, S_OK, true},
    };
    CSTexture picture;
    CVxMosaicArea mosaic;
    for (const KindCase& c : kinds) {
        SCOPED_TRACE(c.id);
        SIZE size{};
        DWORD job = CObject::kNoJob;
        testsupport::CExpectedErrors unknownKinds;
        if (c.id >= 0) {
            EXPECT_EQ(CObject::LoadObjectImage(&picture, &mosaic, &size, nullptr, c.id, &job),
                      c.load);
            EXPECT_EQ(job, CObject::kNoJob);
        }
        object->SetImageId(c.id, false);
        EXPECT_EQ(object->IsSaveable(), c.saveable);
    }
    {
        testsupport::CExpectedErrors refused;
        EXPECT_EQ(CObject::LoadObjectImage(nullptr, &mosaic, nullptr, nullptr, 0, nullptr),
                  E_INVALIDARG);
    }
    // Temporary objects and modules that forbid saving keep the object out of the state.
    CModuleA* module = Attach(object, 1, 0);
    ASSERT_NE(module, nullptr);
    module->attributes = MODULEATTR_NOT_SAVED;
    EXPECT_FALSE(object->IsSaveable());
    EXPECT_FALSE(manager.CreateObject(2, 0, OBJFLAG_TEMPORARY, u"t")->IsSaveable());

    // Without a picture the draw logs and keeps the task running.
    UseImageBuffer();
    gfxtest::LogLines log;
    EXPECT_TRUE(object->Draw(&g_Graphics));
    EXPECT_GE(log.Errors(), 1u);

    // ResetState keeps identity, flags, priority and the slot.
    object->SetVisible(true);
    object->ResetState();
    EXPECT_EQ(object->GetId(), 1u);
    EXPECT_TRUE(object->IsVisible());
    EXPECT_EQ(object->GetImageId(), -1);
    EXPECT_EQ(object->GetAlpha(), 255);
    EXPECT_EQ(object->GetScale().x, 100.0f);
}

TEST_F(ObjectManagerTest, BlankPicturesTakeSlotsWithinAPage) {
    UseImageBuffer(1);
    CObject* plate = manager.CreateObject(1, 0, 0, u"plate");
    ASSERT_NE(plate, nullptr);
    ASSERT_TRUE(plate->SetSize(300, 200));
    plate->SetImageId(MakeImageId(6, 0), false);
    ASSERT_EQ(plate->Update(16), S_OK);
    EXPECT_NE(plate->GetState().slot, kNoSlot);
    EXPECT_EQ(plate->GetPictureWidth(), 300u);
    EXPECT_EQ(plate->GetPicture()->GetSize(), 512u);
    EXPECT_NE(plate->GetStateBits() & OBJSTATE_APPLIED, 0u);
    EXPECT_TRUE(plate->Draw(&g_Graphics));
    EXPECT_FALSE(plate->IsImageDirty());

    // Two half pages fill the only page; the third waits without a slot.
    CObject* second = manager.CreateObject(2, 0, 0, u"second");
    CObject* third = manager.CreateObject(3, 0, 0, u"third");
    for (CObject* o : {second, third}) {
        ASSERT_TRUE(o->SetSize(500, 500));
        o->SetImageId(MakeImageId(6, 1), false);
        std::optional<testsupport::CExpectedErrors> full;
        if (o == third) {
            full.emplace();
        }
        ASSERT_EQ(o->Update(16), S_OK);
    }
    EXPECT_NE(second->GetState().slot, kNoSlot);
    EXPECT_EQ(third->GetState().slot, kNoSlot);
    EXPECT_NE(third->GetStateBits() & OBJSTATE_NO_SLOT, 0u);
    EXPECT_TRUE(third->Draw(&g_Graphics));

    // A blank larger than a page is refused before its texture is made.
    testsupport::CExpectedErrors refused;
    CObject* huge = manager.CreateObject(4, 0, 0, u"huge");
    ASSERT_TRUE(huge->SetSize(1025, 10));
    huge->SetImageId(MakeImageId(6, 2), false);
    EXPECT_EQ(huge->Update(16), E_INVALIDARG);
    EXPECT_EQ(huge->GetPicture()->GetTexture(), nullptr);
}

TEST_F(ObjectManagerTest, RestoredObjectsTakeNewSlotsWithoutFreeingEachOther) {
    UseImageBuffer(2);
    for (DWORD id : {1u, 2u}) {
        CObject* o = manager.CreateObject(id, 0, 0, u"plate");
        ASSERT_TRUE(o->SetSize(400, 300));
        o->SetImageId(MakeImageId(6, INT32(id)), false);
        ASSERT_EQ(o->Update(16), S_OK);
    }
    std::vector<BYTE> bytes = State();
    // The stored slot numbers in the opposite order of the restore.
    const size_t first = 20;
    const size_t second = first + kObjectRecordSize;
    le::Store16(bytes.data() + first + 72, 1);
    le::Store16(bytes.data() + second + 72, 0);
    Reseal(&bytes, first, first + kObjectRecordSize);
    Reseal(&bytes, second, second + kObjectRecordSize);

    manager.DeleteAllObjects();
    ASSERT_EQ(manager.LoadState(&bytes), S_OK);
    ASSERT_EQ(manager.RestoreAllObjects(), S_OK);
    const CObject* one = manager.FindObject(1);
    const CObject* two = manager.FindObject(2);
    ASSERT_TRUE(one != nullptr && two != nullptr);
    EXPECT_NE(one->GetState().slot, kNoSlot);
    EXPECT_NE(two->GetState().slot, kNoSlot);
    EXPECT_NE(one->GetState().slot, two->GetState().slot);
    // Each sits where it was saved.
    const std::vector<BYTE> again = State();
    EXPECT_EQ(le::Load32(again.data() + first + 74), le::Load32(bytes.data() + first + 74));
    EXPECT_EQ(le::Load16(again.data() + first + 78), le::Load16(bytes.data() + first + 78));
    EXPECT_EQ(le::Load32(again.data() + second + 74), le::Load32(bytes.data() + second + 74));
    EXPECT_EQ(le::Load16(again.data() + second + 78), le::Load16(bytes.data() + second + 78));
}

} // namespace
} // namespace advtest
