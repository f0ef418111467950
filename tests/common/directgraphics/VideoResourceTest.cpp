/*
 * Checks how video-memory textures and surfaces work with their system-memory counterparts on a
 * Direct3D 9 device. The usual path is to lock a system texture, write pixels, attach it to a
 * video texture and upload; after a lost device the picture is rebuilt from that source. Further
 * tests cover the registries the graphics object keeps, the lock that makes other threads wait
 * while one owns a texture, pixel formats and fills, and frame captures read back pixel by pixel.
 * Worker threads store results in locals that are read after the join, or signal through atomics.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/GsCopy.h"

#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include "tests/support/StrictRun.h"

using namespace gfxtest;

namespace {

using Resources = GraphicsFixture;

// Writes a pattern of 0xAARRGGBB values into a locked 32-bit texture.
void WritePattern(void* bits, INT32 pitch, UINT size, uint32_t seed) {
    // Rows are stepped by pitch, which counts bytes and may exceed size * 4. The remainder keeps
    // the colour within 24 bits so that alpha stays at 0xFF: seed 5 at x = 1, y = 1 gives 143,
    // stored as 0xFF00008F.
    for (UINT y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<BYTE*>(bits) + pitch * y);
        for (UINT x = 0; x < size; ++x) {
            row[x] = 0xFF000000u | (seed + x * 7 + y * 131) % 0xFFFFFF;
        }
    }
}

// A source that is not yet attached may be created and written off the device thread. The worker
// only records its results, since a fatal assertion inside the lambda would leave the lambda and
// not the test.
TEST_F(Resources, ASystemTextureWrittenOnTheWorkerIsAttachedAndUploaded) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture source;
    HRESULT created = E_FAIL;
    HRESULT locked = E_FAIL;
    std::thread worker([&] {
        created = source.Create(&gfx, 64, 0);
        void* bits = nullptr;
        INT32 pitch = 0;
        locked = source.LockRect(0, nullptr, 0, &bits, &pitch);
        if (SUCCEEDED(locked)) {
            WritePattern(bits, pitch, 64, 5);
            source.UnlockRect(0);
        }
    });
    worker.join();
    ASSERT_EQ(created, S_OK);
    ASSERT_EQ(locked, S_OK);
    EXPECT_EQ(source.GetFormat(), D3DFMT_A8R8G8B8); // format kind 0: the default texture format
    EXPECT_EQ(source.GetPool(), D3DPOOL_SYSTEMMEM);

    CVTexture* video = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&video, &source, 1, false, nullptr, true), S_OK);
    EXPECT_EQ(video->GetSource(), &source);
    ASSERT_EQ(source.Targets().size(), 1u);
    EXPECT_EQ(Pixels(video->GetTexture()), Pixels(source.GetTexture()));
    EXPECT_TRUE(gfx.IsInRestoreList(video));

    // Once attached, the worker may not lock the source any more.
    HRESULT refused = S_OK;
    testsupport::CExpectedErrors lockedSource;
    std::thread again([&] {
        void* bits = nullptr;
        INT32 pitch = 0;
        refused = source.LockRect(0, nullptr, 0, &bits, &pitch);
    });
    again.join();
    EXPECT_EQ(refused, D3DERR_INVALIDCALL);
}

// Upload answers S_FALSE, a success code, when it declines, so only a comparison with S_OK or a
// look at the pixels tells whether the picture moved. The snapshot taken before the lock is the
// proof that neither refused call copied anything.
TEST_F(Resources, UploadIsRefusedWhileLockedOrOffThread) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&gfx, 32, 0), S_OK);
    CVTexture* video = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&video, &source, 1, false, u"t", false), S_OK);
    const std::vector<uint32_t> before = Pixels(video->GetTexture());

    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(source.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    WritePattern(bits, pitch, 32, 99);
    {
        LogLines log;
        EXPECT_EQ(video->Upload(true), S_FALSE);
        EXPECT_EQ(log.Errors(), 1u);
        EXPECT_EQ(Pixels(video->GetTexture()), before);
    }
    ASSERT_EQ(source.UnlockRect(0), S_OK);
    {
        LogLines log;
        HRESULT hr = S_OK;
        std::thread worker([&] { hr = video->Upload(true); });
        worker.join();
        EXPECT_EQ(hr, S_FALSE);
        EXPECT_EQ(Pixels(video->GetTexture()), before);
    }
    EXPECT_EQ(video->Upload(true), S_OK);
    EXPECT_EQ(Pixels(video->GetTexture()), Pixels(source.GetTexture()));
}

// Several outcomes are set up before the loss: a texture with a source gets its picture back, one
// without comes back as zeros, a parked one stays parked, and a system-memory surface is
// untouched. The plain texture is filled red and the render surface green first; without that,
// memory that was zero all along would pass the checks too.
TEST_F(Resources, AfterALossTexturesComeBackFromTheirSourcesOrTransparentBlack) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&gfx, 32, 0), S_OK);
    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(source.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    WritePattern(bits, pitch, 32, 1234);
    source.UnlockRect(0);

    CVTexture* fed = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&fed, &source, 1, false, u"fed", true), S_OK);
    CVTexture* plain = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&plain, 32, 1, 0, true, u"plain"), S_OK);
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(plain->GetSurfaceLevel(0, &level), S_OK);
    ASSERT_EQ(gfx.GetDevice()->ColorFill(level, nullptr, 0xFFFF0000), S_OK);
    // Direct3D 9 cannot reset a device while references to default-pool resources remain, so the
    // level is given back before the loss.
    level->Release();
    CVTexture* parked = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&parked, &source, 1, false, u"parked", true), S_OK);
    // A request only marks the texture; ProcessPendingReleases does the releasing. Asking again
    // once it is parked changes nothing and returns S_FALSE.
    ASSERT_EQ(parked->RequestTempRelease(), S_OK);
    EXPECT_TRUE(gfx.IsReleasePending());
    ASSERT_EQ(gfx.ProcessPendingReleases(), S_OK);
    EXPECT_FALSE(gfx.IsReleasePending());
    EXPECT_TRUE(parked->IsTempReleased());
    EXPECT_EQ(parked->GetTexture(), nullptr);
    EXPECT_EQ(parked->RequestTempRelease(), S_FALSE);

    CVSurface* surface = nullptr;
    ASSERT_EQ(gfx.CreateVSurface(&surface, 16, 16, 0, true, false, u"rt"), S_OK);
    ASSERT_EQ(gfx.GetDevice()->ColorFill(surface->GetSurface(), nullptr, 0xFF00FF00), S_OK);
    CSSurface system;
    ASSERT_EQ(system.Create(&gfx, 8, 8, 0), S_OK);
    ASSERT_EQ(system.FillArgb(0xFF0000FF), S_OK);

    mirabu::LoseDevice(gfx.GetDevice(), 0);
    EXPECT_EQ(gfx.RecoverLostDevice(true), S_OK);
    EXPECT_FALSE(gfx.IsDeviceLost());
    EXPECT_NE(gfx.GetStateFlags() & GRAPHICS_STATE_RESET_DONE, 0u);

    EXPECT_EQ(Pixels(fed->GetTexture()), Pixels(source.GetTexture()));
    const std::vector<uint32_t> cleared = Pixels(plain->GetTexture());
    ASSERT_EQ(cleared.size(), 32u * 32u);
    for (uint32_t px : cleared) {
        ASSERT_EQ(px, 0u);
    }
    EXPECT_TRUE(parked->IsTempReleased());
    EXPECT_EQ(parked->GetTexture(), nullptr);
    ASSERT_NE(surface->GetSurface(), nullptr);
    std::vector<uint32_t> sp;
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(surface->GetSurface(), &sp));
    EXPECT_EQ(sp[0] & 0xFFFFFF, 0u);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(system.GetSurface(), &sp));
    EXPECT_EQ(sp[0], 0xFF0000FFu); // system memory survives

    // A parked texture comes back with its picture on request.
    EXPECT_EQ(parked->TempRestore(), S_OK);
    EXPECT_FALSE(parked->IsTempReleased());
    EXPECT_EQ(Pixels(parked->GetTexture()), Pixels(source.GetTexture()));
}

// The video texture registry is ordered by address, so its order says nothing about age; the
// restore list holds textures and surfaces together. Deleting has to update both: four restore
// entries drop to three when a goes, and to one, b, after both surfaces are deleted.
TEST_F(Resources, RegistriesFollowCreationAndDeletion) {
    ASSERT_EQ(Create(), S_OK);
    CVTexture* a = nullptr;
    CVTexture* b = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&a, 16, 1, 0, false, u"a"), S_OK);
    ASSERT_EQ(gfx.CreateVTexture(&b, 16, 1, 0, false, u"b"), S_OK);
    CVSurface* s1 = nullptr;
    CVSurface* s2 = nullptr;
    ASSERT_EQ(gfx.CreateVSurface(&s1, 8, 8, 0, false, false, u"s1"), S_OK);
    ASSERT_EQ(gfx.CreateVSurface(&s2, 8, 8, -1, true, true, u"s2"), S_OK);
    // Textures in ascending address order; the restore list in creation order.
    auto* first = gfx.VideoTextures().First();
    EXPECT_LT(first->key, first->next->key);
    ASSERT_EQ(gfx.RestoreList().size(), 4u);
    EXPECT_EQ(gfx.RestoreList().front(), static_cast<CVideoMemRes*>(a));
    EXPECT_EQ(gfx.RestoreList().back(), static_cast<CVideoMemRes*>(s2));

    EXPECT_TRUE(gfx.DeleteVTexture(a));
    EXPECT_FALSE(gfx.IsInRestoreList(b) &&
                 gfx.IsInRestoreList(static_cast<CVideoMemRes*>(nullptr)));
    EXPECT_EQ(gfx.RestoreList().size(), 3u);
    LogLines log;
    CVTexture stranger;
    EXPECT_FALSE(gfx.DeleteVTexture(&stranger));
    EXPECT_FALSE(gfx.DeleteVTexture(nullptr));
    CVSurface strangerSurface;
    EXPECT_FALSE(gfx.DeleteVSurface(&strangerSurface));
    EXPECT_EQ(log.Errors(), 2u);

    gfx.DeleteAllVSurfaces();
    EXPECT_TRUE(gfx.VideoSurfaces().IsEmpty());
    EXPECT_EQ(gfx.RestoreList().size(), 1u);
    gfx.ReleaseDevice();
    EXPECT_TRUE(gfx.VideoTextures().IsEmpty());
    EXPECT_TRUE(gfx.RestoreList().empty());
}

TEST_F(Resources, CreationWithoutADeviceOrOutOfVideoMemoryLeavesNothingBehind) {
    LogLines log;
    CVTexture* t = nullptr;
    EXPECT_EQ(gfx.CreateVTexture(&t, 16, 1, 0, false, u"none"), E_FAIL);
    ASSERT_EQ(Create(), S_OK);
    EXPECT_EQ(gfx.CreateVTexture(nullptr, 16, 1, 0, false, u"none"), E_INVALIDARG);
    // The queued fault makes the next texture creation fail inside Direct3D. Nothing may remain of
    // the attempt: the out pointer stays null, neither the registry nor the restore list keeps an
    // entry, and the log names the requested parameters.
    mirabu::D3DFaults().createTexture.push_back(D3DERR_OUTOFVIDEOMEMORY);
    log.Clear();
    EXPECT_EQ(gfx.CreateVTexture(&t, 256, 1, 0, true, u"big"), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(t, nullptr);
    EXPECT_TRUE(gfx.VideoTextures().IsEmpty());
    EXPECT_TRUE(gfx.RestoreList().empty());
    ASSERT_EQ(log.Count(u"Param : left="), 1u);
    EXPECT_EQ(log.Count(u"size=256, levels=1, format=0, render=yes, name=\"big\""), 1u);

    mirabu::D3DFaults().createSurface.push_back(D3DERR_OUTOFVIDEOMEMORY);
    CVSurface* s = nullptr;
    log.Clear();
    EXPECT_EQ(gfx.CreateVSurface(&s, 64, 32, 0, false, true, u"plane"), D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(log.Count(u"width=64, height=32, format=0, render=no, lockable=yes, name=\"plane\""),
              1u);
    EXPECT_TRUE(gfx.VideoSurfaces().IsEmpty());
}

// Zero levels leaves the choice to the device setting: with mipmaps on, the texture is created for
// automatic generation and GetLevels stays 0; with them off it gets a single level. The reported
// size counts the top level alone in both cases, 64 * 64 * 4 = 16384 bytes.
TEST_F(Resources, VideoTextureLevelsFollowTheMipmapSetting) {
    for (BYTE mipmaps : {BYTE{0}, BYTE{1}}) {
        ASSERT_EQ(Create(0x24, D3DMULTISAMPLE_NONE, mipmaps), S_OK);
        CVTexture* t = nullptr;
        ASSERT_EQ(gfx.CreateVTexture(&t, 64, 0, 0, false, u"mip"), S_OK);
        EXPECT_EQ((t->GetUsage() & D3DUSAGE_AUTOGENMIPMAP) != 0, mipmaps != 0);
        EXPECT_EQ(t->GetLevels(), mipmaps != 0 ? 0u : 1u);
        EXPECT_EQ(t->GetRequestedLevels(), 0u);
        EXPECT_EQ(t->GetVideoMemorySize(), 64u * 64u * 4u);
    }
}

// A refused attach must leave the old link whole, so first is still the source after small, 256
// against 512, is turned away. A successful attach updates both ends: the former source loses its
// target and the new one gains it.
TEST_F(Resources, AttachingChecksSizeAndFormatAndReplacesTheOldSource) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture small;
    CSTexture first;
    CSTexture second;
    ASSERT_EQ(small.Create(&gfx, 256, 0), S_OK);
    ASSERT_EQ(first.Create(&gfx, 512, 0), S_OK);
    ASSERT_EQ(second.Create(&gfx, 512, 0), S_OK);
    CVTexture* video = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&video, 512, 1, 0, false, u"v"), S_OK);
    ASSERT_EQ(video->AttachSource(&first), S_OK);
    LogLines log;
    EXPECT_EQ(video->AttachSource(&small), HR_INVALID_DATA);
    EXPECT_EQ(video->GetSource(), &first);
    EXPECT_EQ(video->AttachSource(nullptr), E_INVALIDARG);
    ASSERT_EQ(video->AttachSource(&second), S_OK);
    EXPECT_TRUE(first.Targets().empty());
    EXPECT_EQ(second.Targets().size(), 1u);
    // Releasing a source that feeds two textures leaves both without one.
    CVTexture* other = nullptr;
    ASSERT_EQ(gfx.CreateVTextureFromSource(&other, &second, 1, false, u"o", true), S_OK);
    // Releasing clears the link in each target, otherwise the textures would keep a pointer to a
    // source with nothing in it. Their own Direct3D textures stay.
    second.Release();
    EXPECT_EQ(video->GetSource(), nullptr);
    EXPECT_EQ(other->GetSource(), nullptr);
    EXPECT_NE(other->GetTexture(), nullptr);
    EXPECT_EQ(first.RemoveTarget(video), HR_NOT_FOUND);
}

// The optional lets the test drop the lock in mid-function. The attacher must block on it, and the
// spin loop ends as soon as a thread is waiting; testing done as well keeps the loop from spinning
// for ever if the attach went straight through.
TEST_F(Resources, AttachingWaitsWhileAnotherThreadHoldsTheSource) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture source;
    ASSERT_EQ(source.Create(&gfx, 64, 0), S_OK);
    CVTexture* video = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&video, 64, 1, 0, false, u"v"), S_OK);
    std::optional<CTextureLock> held(std::in_place, &source);
    std::atomic<bool> done{false};
    HRESULT hr = E_FAIL;
    std::thread attacher([&] {
        hr = video->AttachSource(&source);
        done = true;
    });
    while (mirabu::WaitingThreadCount() == 0 && !done) {
        std::this_thread::yield();
    }
    // The target list is the holder's to read until it lets go.
    EXPECT_FALSE(done);
    EXPECT_TRUE(source.Targets().empty());
    held.reset();
    attacher.join();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(video->GetSource(), &source);
    EXPECT_EQ(source.Targets().size(), 1u);
}

TEST_F(Resources, MendedArgumentFaults) {
    ASSERT_EQ(Create(), S_OK);
    LogLines log;
    CSTexture texture;
    EXPECT_EQ(texture.Create(nullptr, 16, 0), E_INVALIDARG);
    EXPECT_EQ(texture.GetTexture(), nullptr);
    CSSurface surface;
    EXPECT_EQ(surface.Create(nullptr, 16, 16, 0), E_INVALIDARG);
    EXPECT_EQ(surface.GetSurface(), nullptr);
    ASSERT_EQ(texture.Create(&gfx, 16, 0), S_OK);
    ASSERT_EQ(surface.Create(&gfx, 16, 16, 0), S_OK);
    void* bits = nullptr;
    INT32 pitch = 0;
    EXPECT_EQ(texture.LockRect(0, nullptr, 0, nullptr, &pitch), E_POINTER);
    EXPECT_EQ(texture.LockRect(0, nullptr, 0, &bits, nullptr), E_POINTER);
    // A refused LockRect must not count as a lock, or the count would never return to zero: the
    // caller has no reason to unlock after a failure.
    EXPECT_EQ(texture.GetLockCount(), 0u);
    EXPECT_EQ(surface.LockRect(nullptr, 0, &bits, nullptr), E_POINTER);
    EXPECT_EQ(log.Count(u"error : hr=0x80004003"), 2u); // passed up through the system texture
    EXPECT_EQ(log.Errors(), 7u);
    // Nothing was left locked.
    EXPECT_EQ(texture.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    EXPECT_EQ(texture.UnlockRect(0), S_OK);
    EXPECT_EQ(surface.LockRect(nullptr, 0, &bits, &pitch), S_OK);
    EXPECT_EQ(surface.UnlockRect(), S_OK);
}

// Four bits of alpha are not spread over the byte: 0xA5C3 in A4R4G4B4 gives 0xA0, not 0xAA.
// X4R4G4B4 yields its whole top byte, 0x71 from 0x7123, and R5G6B5, having no alpha, yields 0.
TEST_F(Resources, PixelAlphaInEachFormatAndOutsideThePicture) {
    ASSERT_EQ(Create(), S_OK);
    struct SCase {
        D3DFORMAT format;
        uint32_t pixel;
        WORD alpha;
    };
    const SCase cases[] = {{D3DFMT_A8R8G8B8, 0x80123456, 0x80},
                           {D3DFMT_R5G6B5, 0xFFFF, 0},
                           {D3DFMT_A4R4G4B4, 0xA5C3, 0xA0},
                           {D3DFMT_X4R4G4B4, 0x7123, 0x71}};
    for (const SCase& c : cases) {
        CSTexture t;
        ASSERT_EQ(t.Create(&gfx, 8, static_cast<INT32>(c.format)), S_OK);
        void* bits = nullptr;
        INT32 pitch = 0;
        ASSERT_EQ(t.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
        // Pixel (5, 3) lies three rows down and five pixels in, 20 bytes for the 32-bit format and
        // 10 for the others. Copying two bytes out of the 32-bit constant takes its low half,
        // which relies on little-endian order.
        BYTE* p = static_cast<BYTE*>(bits) + pitch * 3 + (c.format == D3DFMT_A8R8G8B8 ? 4 : 2) * 5;
        std::memcpy(p, &c.pixel, c.format == D3DFMT_A8R8G8B8 ? 4 : 2);
        t.UnlockRect(0);
        EXPECT_EQ(t.GetPixelAlpha(5, 3), c.alpha) << c.format;
        // Column 8 is the first one outside an 8-pixel picture. The answer is 0, the same as for a
        // fully transparent pixel, so callers cannot tell the two apart.
        EXPECT_EQ(t.GetPixelAlpha(8, 3), 0) << c.format;
        EXPECT_EQ(t.GetPixelAlpha(5, 100000), 0) << c.format;
        EXPECT_EQ(t.GetLockCount(), 0u);
    }
}

// The owner thread may take the lock again; depth counts the holds, and the lock is free once it
// falls back to 0. So the other thread still waits after inner is dropped (depth 1) and goes on
// after outer (depth 0). The owner field reads 0xFFFFFFFF when nobody holds the lock.
TEST_F(Resources, OwnerLockIsReentrantAndBlocksOtherThreads) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture t;
    ASSERT_EQ(t.Create(&gfx, 8, 0), S_OK);
    SOwnerLock* lock = t.OwnerLock();
    std::optional<CTextureLock> outer(std::in_place, &t);
    std::optional<CTextureLock> inner(std::in_place, &t);
    EXPECT_EQ(lock->depth, 2u);
    EXPECT_EQ(lock->owner, GetCurrentThreadId());
    std::atomic<bool> got{false};
    std::thread other([&] {
        CTextureLock l(&t);
        got = true;
    });
    // Waiting until the other thread is really blocked gives the later check on got its meaning; a
    // thread that had not started yet would pass it too.
    while (mirabu::WaitingThreadCount() == 0) {
        std::this_thread::yield();
    }
    inner.reset();
    EXPECT_EQ(lock->depth, 1u);
    EXPECT_FALSE(got); // still held once
    outer.reset();
    other.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(lock->depth, 0u);
    EXPECT_EQ(lock->owner, 0xFFFFFFFFu);

    // Without a Direct3D texture the lock does nothing, for any number of threads.
    CSTexture empty;
    CTextureLock a(&empty);
    std::thread another([&] {
        CTextureLock b(&empty);
        EXPECT_FALSE(b.Failed());
    });
    another.join();
    EXPECT_FALSE(a.Failed());
    EXPECT_EQ(empty.OwnerLock()->depth, 0u);
}

TEST_F(Resources, ReleasingATextureWakesAThreadWaitingForItsLock) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture t;
    ASSERT_EQ(t.Create(&gfx, 8, 0), S_OK);
    std::optional<CTextureLock> held(std::in_place, &t);
    HRESULT hr = S_OK;
    testsupport::CExpectedErrors textureGone;
    std::thread waiter([&] {
        void* bits = nullptr;
        INT32 pitch = 0;
        hr = t.LockRect(0, nullptr, 0, &bits, &pitch);
    });
    while (mirabu::WaitingThreadCount() == 0) {
        std::this_thread::yield();
    }
    // The release comes while another thread sleeps on the lock's event and this thread still
    // holds the lock. The sleeper has to be woken although the event goes away, and held.reset()
    // then has to cope with a texture that no longer exists.
    t.Release();
    held.reset();
    waiter.join(); // a waiter left on the closed event would never come back
    EXPECT_EQ(hr, E_FAIL); // it found the texture gone
    EXPECT_EQ(t.OwnerLock()->event, nullptr);
}

// The stage variable puts the two threads in order: 1 means the holder has the lock, 2 tells it to
// let go. In between, the main thread's wait runs on a bogus handle and fails, and LockRect must
// give up without counting a lock, since going ahead would touch a texture another thread owns.
TEST_F(Resources, AFailedWaitForTheOwnerLockFailsTheOperation) {
    ASSERT_EQ(Create(), S_OK);
    CSTexture t;
    ASSERT_EQ(t.Create(&gfx, 8, 0), S_OK);
    std::atomic<int> stage{0};
    std::thread holder([&] {
        CTextureLock l(&t);
        stage = 1;
        while (stage != 2) {
            std::this_thread::yield();
        }
    });
    while (stage != 1) {
        std::this_thread::yield();
    }
    // A broken event makes the wait fail.
    SOwnerLock* lock = t.OwnerLock();
    HANDLE event = lock->event;
    lock->event = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0xDEAD));
    LogLines log;
    void* bits = nullptr;
    INT32 pitch = 0;
    EXPECT_EQ(t.LockRect(0, nullptr, 0, &bits, &pitch), HR_OWNER_LOCK_FAILED);
    EXPECT_EQ(t.GetLockCount(), 0u);
    EXPECT_EQ(log.Count(u"WaitForSingleObject:"), 1u);
    // The real handle goes back before stage becomes 2, so that the holder releases the lock with
    // the proper event in place.
    lock->event = event;
    stage = 2;
    holder.join();
    EXPECT_EQ(t.LockRect(0, nullptr, 0, &bits, &pitch), S_OK);
    t.UnlockRect(0);
}

// D3DFMT_UNKNOWN counts as known, with zero bytes per pixel, so a true result does not mean that
// the size can be used as a divisor. A format outside the table returns false and clears the size,
// as the 9 turning into 0 shows.
TEST(PixelFormats, TheKnownTable) {
    SPixelFormatInfo info = {};
    EXPECT_TRUE(GetPixelFormatInfo(D3DFMT_UNKNOWN, &info));
    EXPECT_EQ(info.bytesPerPixel, 0u);
    EXPECT_TRUE(GetPixelFormatInfo(D3DFMT_A4R4G4B4, &info));
    EXPECT_EQ(info.alphaMask, 0xF000u);
    EXPECT_EQ(info.greenMask, 0x00F0u);
    EXPECT_TRUE(GetPixelFormatInfo(D3DFMT_X1R5G5B5, &info));
    EXPECT_EQ(info.redMask, 0x7C00u);
    LogLines log;
    info.bytesPerPixel = 9;
    EXPECT_FALSE(GetPixelFormatInfo(D3DFMT_A1R5G5B5, &info));
    EXPECT_EQ(info.bytesPerPixel, 0u);
    EXPECT_FALSE(GetPixelFormatInfo(D3DFMT_A8R8G8B8, nullptr));
    EXPECT_EQ(log.Errors(), 2u);
}

TEST_F(Resources, SurfaceFills) {
    ASSERT_EQ(Create(), S_OK);
    CSSurface s;
    ASSERT_EQ(s.Create(&gfx, 5, 3, static_cast<INT32>(D3DFMT_R5G6B5)), S_OK);
    // Red sits in the low byte for FillColor, unlike the ARGB order of FillArgb: 0x0000FF reads
    // back as 0xFFFF0000 on each of the 5 * 3 pixels.
    ASSERT_EQ(s.FillColor(0x0000FF, 0xFF), S_OK); // red
    std::vector<uint32_t> px;
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(s.GetSurface(), &px));
    ASSERT_EQ(px.size(), 15u);
    for (uint32_t p : px) {
        EXPECT_EQ(p, 0xFFFF0000u);
    }
    CSSurface odd;
    LogLines log;
    ASSERT_EQ(odd.Create(&gfx, 4, 4, static_cast<INT32>(D3DFMT_A1R5G5B5)), S_OK);
    // A1R5G5B5 is the format that GetPixelFormatInfo turns down in the table test: a surface can
    // be created in it, yet the fill is refused.
    EXPECT_EQ(odd.FillArgb(0xFFFFFFFF), HR_WRONG_THREAD);

    // A default-pool surface is filled by the device, never locked.
    CVSurface* rt = nullptr;
    ASSERT_EQ(gfx.CreateVSurface(&rt, 8, 8, 0, true, false, u"rt"), S_OK);
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(gfx.GetDevice(), &rec, true);
    EXPECT_EQ(rt->FillArgb(0xFF336699), S_OK);
    EXPECT_EQ(rec.Count(mirabu::ED3DCall::ColorFill), 1u);
    mirabu::AttachRecorder(gfx.GetDevice(), nullptr);
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(rt->GetSurface(), &px));
    EXPECT_EQ(px[63], 0xFF336699u);

    CSurface plain;
    EXPECT_EQ(plain.Recreate(gfx.GetDevice()), S_FALSE);
    EXPECT_EQ(plain.Create(gfx.GetDevice(), 8, 8, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, true, false,
                           D3DMULTISAMPLE_NONE),
              E_INVALIDARG);
    EXPECT_EQ(plain.GetSurface(), nullptr);
}

TEST_F(Resources, CapturesCopyTheFrameByStretchRect) {
    ASSERT_EQ(Create(), S_OK);
    IDirect3DDevice9* dev = gfx.GetDevice();
    // The rectangle is given as left, top, right, bottom, with the right and bottom edges outside
    // it. Pixel (150, 60) lies in the box and (200, 60) is the first one to its right, so the pair
    // checks both the content and the edge of the copy.
    const D3DRECT box = {100, 50, 200, 80};
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), S_OK);
    ASSERT_EQ(dev->Clear(1, &box, D3DCLEAR_TARGET, 0xFFC0B0A0, 1.0f, 0), S_OK);
    CVTexture* screen = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&screen, 1024, 1, -1, true, u"screen"), S_OK);
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(dev, &rec, true);
    ASSERT_EQ(gfx.CaptureBackBufferToTexture(screen), S_OK);
    EXPECT_EQ(rec.Count(mirabu::ED3DCall::StretchRect), 1u);
    mirabu::AttachRecorder(dev, nullptr);
    const std::vector<uint32_t> px = Pixels(screen->GetTexture());
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x102030u);
    EXPECT_EQ(px[60 * 1024 + 150] & 0xFFFFFF, 0xC0B0A0u);
    EXPECT_EQ(px[60 * 1024 + 200] & 0xFFFFFF, 0x102030u);

    // Another format than the back buffer is refused on this path.
    CVTexture* wrong = nullptr;
    ASSERT_EQ(
        gfx.CreateVTexture(&wrong, 1024, 1, static_cast<INT32>(D3DFMT_A4R4G4B4), true, u"wrong"),
        S_OK);
    LogLines log;
    EXPECT_EQ(gfx.CaptureBackBufferToTexture(wrong), HR_INVALID_DATA);
    EXPECT_EQ(gfx.CaptureBackBufferToTexture(nullptr), E_INVALIDARG);

    // The task controller's captures into system-memory targets.
    CSTexture target;
    ASSERT_EQ(target.Create(&gfx, 1024, -1), S_OK);
    ASSERT_EQ(gfx.CopyFrameToTexture(&target), S_OK);
    EXPECT_EQ(Pixels(target.GetTexture())[60 * 1024 + 150] & 0xFFFFFF, 0xC0B0A0u);
    CSSurface copy;
    ASSERT_EQ(copy.Create(&gfx, 800, 600, 0), S_OK);
    ASSERT_EQ(gfx.CopyBackBufferToSurface(&copy), S_OK);
    std::vector<uint32_t> sp;
    ASSERT_TRUE(mirabu::ReadSurfaceArgb(copy.GetSurface(), &sp));
    EXPECT_EQ(sp[60 * 800 + 150] & 0xFFFFFF, 0xC0B0A0u);
}

TEST_F(Resources, CapturesFallBackToACopyWithoutStretchRectFromTextures) {
    mirabu::SSoftAdapterDesc a;
    a.adjustCaps = [](D3DCAPS9& caps) {
        caps.DevCaps2 &= ~D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    };
    // The adapter is described first and the Direct3D object made afresh, so that the device
    // created next reports the reduced capability. The capture then has to reach the same picture
    // with no StretchRect call.
    mirabu::SetSoftAdapters({a});
    d3d->Release();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(Create(), S_OK);
    IDirect3DDevice9* dev = gfx.GetDevice();
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0), S_OK);
    CVTexture* screen = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&screen, 1024, 1, -1, true, u"screen"), S_OK);
    mirabu::CD3DRecorder rec;
    mirabu::AttachRecorder(dev, &rec, true);
    ASSERT_EQ(gfx.CaptureBackBufferToTexture(screen), S_OK);
    EXPECT_EQ(rec.Count(mirabu::ED3DCall::StretchRect), 0u);
    mirabu::AttachRecorder(dev, nullptr);
    const std::vector<uint32_t> px = Pixels(screen->GetTexture());
    EXPECT_EQ(px[10 * 1024 + 700] & 0xFFFFFF, 0x405060u);
}

TEST_F(Resources, MultisampledFramesAreCapturedFromTheirTargetAndRebindAfterAReset) {
    mirabu::SSoftAdapterDesc a;
    a.multiSampleTypes = {D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_4_SAMPLES};
    mirabu::SetSoftAdapters({a});
    d3d->Release();
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_EQ(Create(0x24, D3DMULTISAMPLE_4_SAMPLES), S_OK);
    IDirect3DDevice9* dev = gfx.GetDevice();

    // The frame is drawn into the multisample target and its depth, not the back buffer.
    auto expectTargetsBound = [&] {
        // A fatal assertion here leaves only the lambda. GetRenderTarget and
        // GetDepthStencilSurface add a reference, which must be given back or it would stand in
        // the way of the reset at the end of each pass.
        ASSERT_NE(gfx.GetMultiSampleTarget(), nullptr);
        ASSERT_NE(gfx.GetMultiSampleDepth(), nullptr);
        IDirect3DSurface9* rt = nullptr;
        IDirect3DSurface9* depth = nullptr;
        ASSERT_EQ(dev->GetRenderTarget(0, &rt), S_OK);
        ASSERT_EQ(dev->GetDepthStencilSurface(&depth), S_OK);
        EXPECT_EQ(rt, gfx.GetMultiSampleTarget()->GetSurface());
        EXPECT_EQ(depth, gfx.GetMultiSampleDepth()->GetSurface());
        rt->Release();
        depth->Release();
        DWORD antialias = TRUE;
        dev->GetRenderState(D3DRS_MULTISAMPLEANTIALIAS, &antialias);
        EXPECT_EQ(antialias, static_cast<DWORD>(FALSE));
    };
    expectTargetsBound();

    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
    ASSERT_EQ(dev->ColorFill(back, nullptr, 0xFF00FF00), S_OK); // a marker the frame must not show
    std::vector<uint32_t> backPixels;
    // The pointer back is captured by reference, so the helper follows the one fetched again after
    // the reset.
    auto backAt = [&](int x, int y) {
        EXPECT_TRUE(mirabu::ReadSurfaceArgb(back, &backPixels));
        return backPixels[y * 800 + x] & 0xFFFFFF;
    };
    CVTexture* screen = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&screen, 1024, 1, -1, true, u"screen"), S_OK);

    // The second pass repeats the steps on the targets rebuilt by the reset, with another colour
    // so that a picture left from the first pass cannot satisfy it.
    for (D3DCOLOR colour : {0xFF102030u, 0xFF706050u}) {
        SCOPED_TRACE(colour);
        const D3DRECT box = {100, 50, 200, 80};
        ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0), S_OK);
        ASSERT_EQ(dev->Clear(1, &box, D3DCLEAR_TARGET, 0xFFC0B0A0, 1.0f, 0), S_OK);
        // The green marker is still there after both clears, which shows that they went to the
        // multisample target.
        EXPECT_EQ(backAt(150, 60), 0x00FF00u);

        // The capture resolves the multisample target into the texture.
        mirabu::CD3DRecorder rec;
        mirabu::AttachRecorder(dev, &rec, true);
        ASSERT_EQ(gfx.CaptureBackBufferToTexture(screen), S_OK);
        mirabu::AttachRecorder(dev, nullptr);
        const auto copies = rec.Find(mirabu::ED3DCall::StretchRect);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_EQ(copies[0]->object, gfx.GetMultiSampleTarget()->GetSurface());
        const std::vector<uint32_t> px = Pixels(screen->GetTexture());
        EXPECT_EQ(px[0] & 0xFFFFFF, colour & 0xFFFFFF);
        EXPECT_EQ(px[60 * 1024 + 150] & 0xFFFFFF, 0xC0B0A0u);

        // Presenting resolves it into the back buffer.
        ASSERT_EQ(gfx.Present(nullptr, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(backAt(150, 60), 0xC0B0A0u);
        EXPECT_EQ(backAt(10, 10), colour & 0xFFFFFF);

        // After a reset the rebuilt targets are bound again.
        back->Release();
        ASSERT_EQ(gfx.ResetDevice(0, true), S_OK);
        expectTargetsBound();
        ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), S_OK);
        ASSERT_EQ(dev->ColorFill(back, nullptr, 0xFF00FF00), S_OK);
    }
    back->Release();
}

// The flag alone is no order to release: a texture that was not asked to go keeps its Direct3D
// object.
TEST_F(Resources, PendingReleasesWithoutRequestsOnlyClearTheFlag) {
    ASSERT_EQ(Create(), S_OK);
    CVTexture* t = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&t, 16, 1, 0, false, u"t"), S_OK);
    gfx.SetPendingReleaseFlag(true);
    EXPECT_EQ(gfx.ProcessPendingReleases(), S_OK);
    EXPECT_FALSE(gfx.IsReleasePending());
    EXPECT_NE(t->GetTexture(), nullptr);
}

} // namespace
