// The DirectSound calls themselves: argument checks, formats, locks across the wrap, play state,
// the null device's count and injected faults.
#include "platform/sound/MmSystem.h"
#include "tests/platform/sound/SoundTestSupport.h"

using namespace soundtest;
using namespace mirabu::audio;

namespace {

TEST_F(NullDeviceTest, FormatsOtherThanOneOrTwoChannelsOf8Or16BitsAreBad) {
    struct SFormat {
        WAVEFORMATEX format;
        HRESULT expected;
    };
    WAVEFORMATEX notPcm = Pcm(44100, 2, 16);
    // Tag 3 is floating-point data; the rest of the format stays valid, so the tag alone causes
    // the refusal.
    notPcm.wFormatTag = 3;
    WAVEFORMATEX wrongAlign = Pcm(44100, 2, 16);
    // Two channels of two bytes need a block of 4.
    wrongAlign.nBlockAlign = 2;
    const SFormat formats[] = {
        {Pcm(44100, 2, 16), DS_OK},
        {Pcm(8000, 1, 8), DS_OK},
        {Pcm(44100, 3, 16), DSERR_BADFORMAT},
        {Pcm(44100, 2, 24), DSERR_BADFORMAT},
        {Pcm(44100, 0, 16), DSERR_BADFORMAT},
        {Pcm(50, 1, 16), DSERR_BADFORMAT},
        {notPcm, DSERR_BADFORMAT},
        {wrongAlign, DSERR_BADFORMAT},
    };
    for (const SFormat& f : formats) {
        // Starts at a value that no row expects, so a result that was never written cannot pass.
        HRESULT hr = S_FALSE;
        IDirectSoundBuffer* b = MakeBuffer(m_ds, f.format, 1024, kAllControls, &hr);
        EXPECT_EQ(f.expected, hr) << f.format.nChannels << "x" << f.format.wBitsPerSample;
        EXPECT_EQ(f.expected == DS_OK, b != nullptr);
        if (b != nullptr) {
            b->Release();
        }
    }
    // Pins the numeric value as well as the name; the cast avoids comparing a negative HRESULT
    // with an unsigned number.
    EXPECT_EQ(0x88780064u, static_cast<DWORD>(DSERR_BADFORMAT));
    HRESULT hr = S_OK;
    // The format is good, but 3 bytes do not hold one 4-byte block, so the size is refused as a
    // parameter and not as a format.
    EXPECT_EQ(nullptr, MakeBuffer(m_ds, Pcm(44100, 2, 16), 3, kAllControls, &hr));
    EXPECT_EQ(DSERR_INVALIDPARAM, hr);
}

TEST_F(NullDeviceTest, LockGivesTwoRegionsAcrossTheWrap) {
    IDirectSoundBuffer* b = MakeBuffer(m_ds, Pcm(44100, 2, 16), 1000);
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0;
    DWORD n2 = 0;
    // 800 + 300 runs 100 bytes past the end of 1000: 200 bytes up to the end, then 100 from the
    // start.
    ASSERT_EQ(DS_OK, b->Lock(800, 300, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(200u, n1);
    EXPECT_EQ(100u, n2);
    // The second region begins at the buffer's first byte, so the first one lies 800 bytes after
    // it.
    EXPECT_EQ(static_cast<BYTE*>(p2) + 800, p1);
    EXPECT_EQ(DS_OK, b->Unlock(p1, n1, p2, n2));
    // Without a wrap the second pointer and length are cleared; the values left from the lock
    // above must not survive.
    ASSERT_EQ(DS_OK, b->Lock(100, 200, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(200u, n1);
    EXPECT_EQ(nullptr, p2);
    EXPECT_EQ(0u, n2);
    // Offset 1000 is one past the last byte, and a length of 1001 is more than the buffer holds;
    // both are refused instead of being wrapped or cut.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Unlock(&n1, 4, nullptr, 0)); // not the buffer's memory
    b->Release();
}

TEST_F(NullDeviceTest, PlayStateControlsAndNotificationRules) {
    // 200 mono frames of 2 bytes each.
    IDirectSoundBuffer* b = MakeBuffer(m_ds, Pcm(22050, 1, 16), 400);
    DWORD status = 0;
    ASSERT_EQ(DS_OK, b->Play(0, 0, DSBPLAY_LOOPING));
    b->GetStatus(&status);
    EXPECT_EQ(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING, status);
    EXPECT_EQ(DSERR_INVALIDPARAM, b->Play(0, 1, 0));
    // Volume only attenuates, so 0 is the loudest setting; the pan stops at 10000 to either side.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetVolume(1));
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetPan(-10001));
    // A secondary buffer keeps the format it was created with.
    EXPECT_EQ(DSERR_INVALIDCALL, b->SetFormat(nullptr));
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(S_OK, b->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
    const DSBPOSITIONNOTIFY pos = {0, nullptr};
    EXPECT_EQ(DSERR_INVALIDCALL, notify->SetNotificationPositions(1, &pos)); // while playing
    b->Stop();
    const DSBPOSITIONNOTIFY beyond = {400, nullptr};
    // Offsets count from 0, so 399 is the last valid one in a buffer of 400 bytes.
    EXPECT_EQ(DSERR_INVALIDPARAM, notify->SetNotificationPositions(1, &beyond));
    // The same position that was refused during play is accepted once the buffer has stopped, even
    // without an event handle.
    EXPECT_EQ(DS_OK, notify->SetNotificationPositions(1, &pos));
    notify->Release();
    // The position moves by whole blocks; a 22,050 Hz buffer moves half a block a frame.
    EXPECT_EQ(DS_OK, b->SetCurrentPosition(7));
    DWORD play = 0;
    DWORD write = 0;
    b->GetCurrentPosition(&play, &write);
    EXPECT_EQ(6u, play);
    EXPECT_EQ(play, write);
    b->Play(0, 0, DSBPLAY_LOOPING);
    Run(10);
    b->GetCurrentPosition(&play, nullptr);
    // 10 output frames move the cursor 5 source frames, or 10 bytes, on from byte 6.
    EXPECT_EQ(16u, play);
    // The size itself is no valid position, not even for a looping buffer.
    EXPECT_EQ(DSERR_INVALIDPARAM, b->SetCurrentPosition(400));
    b->Release();

    // Without the control flags there is neither volume, pan nor notify interface.
    IDirectSoundBuffer* plain = MakeBuffer(m_ds, Pcm(44100, 2, 16), 400, 0);
    // Volume 0 and pan 0 are valid values, so the missing control flags are the only reason to
    // refuse them.
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, plain->SetVolume(0));
    EXPECT_EQ(DSERR_CONTROLUNAVAIL, plain->SetPan(0));
    EXPECT_EQ(E_NOINTERFACE,
              plain->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)));
    plain->Release();
}

TEST_F(NullDeviceTest, PrimaryBufferTakesItsFormatAtPriorityLevel) {
    DSBUFFERDESC desc{};
    // A primary buffer is described without size or format; the format comes through SetFormat.
    desc.dwSize = DSBUFFERDESC_SIZE;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(DS_OK, m_ds->CreateSoundBuffer(&desc, &primary, nullptr));
    const WAVEFORMATEX f = Pcm(44100, 2, 16);
    EXPECT_EQ(DS_OK, primary->SetFormat(&f));
    const WAVEFORMATEX bad = Pcm(44100, 6, 16);
    EXPECT_EQ(DSERR_BADFORMAT, primary->SetFormat(&bad));
    ASSERT_EQ(DS_OK, m_ds->SetCooperativeLevel(FakeWindow(), DSSCL_NORMAL));
    // The very format that was accepted above: only the cooperative level has changed.
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, primary->SetFormat(&f));
    IDirectSoundBuffer* copy = nullptr;
    EXPECT_EQ(DSERR_INVALIDCALL, m_ds->DuplicateSoundBuffer(primary, &copy));
    primary->Release();
    EXPECT_EQ(DSERR_INVALIDPARAM, m_ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY));
}

TEST_F(NullDeviceTest, InjectedFaultsFailTheirCallOnce) {
    const HRESULT kFault = DSERR_OUTOFMEMORY;
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = DSBUFFERDESC_SIZE;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    // The number says how many calls of that kind still succeed first: 0 fails the next one. The
    // fault is then used up, so the same creation works on the retry.
    InjectAudioFault(EAudioFault::PrimaryBuffer, 0, kFault);
    EXPECT_EQ(kFault, m_ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr));
    EXPECT_EQ(nullptr, primary);
    ASSERT_EQ(DS_OK, m_ds->CreateSoundBuffer(&primaryDesc, &primary, nullptr));
    primary->Release();

    // The second creation from now fails, the others do not.
    InjectAudioFault(EAudioFault::BufferCreation, 1, kFault);
    HRESULT hr[3];
    IDirectSoundBuffer* b[3];
    for (int i = 0; i < 3; ++i) {
        b[i] = MakeBuffer(m_ds, Pcm(44100, 2, 16), 400, kAllControls, &hr[i]);
    }
    EXPECT_EQ(DS_OK, hr[0]);
    // b[1] stays null, which is why only b[0] and b[2] are released below.
    EXPECT_EQ(kFault, hr[1]);
    EXPECT_EQ(DS_OK, hr[2]);

    // Duplications count the same way: here the third one fails.
    InjectAudioFault(EAudioFault::Duplication, 2, DSERR_ALLOCATED);
    // Cleared first, so that the check on the third entry does not read an unset pointer.
    IDirectSoundBuffer* copies[3] = {};
    EXPECT_EQ(DS_OK, m_ds->DuplicateSoundBuffer(b[0], &copies[0]));
    EXPECT_EQ(DS_OK, m_ds->DuplicateSoundBuffer(b[0], &copies[1]));
    EXPECT_EQ(DSERR_ALLOCATED, m_ds->DuplicateSoundBuffer(b[0], &copies[2]));
    EXPECT_EQ(nullptr, copies[2]);

    InjectAudioFault(EAudioFault::Lock, 0, DSERR_BUFFERLOST);
    void* p1 = nullptr;
    DWORD n1 = 0;
    EXPECT_EQ(DSERR_BUFFERLOST, b[0]->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0));
    // The lost-buffer result is injected and used up, so the next lock works without a Restore.
    EXPECT_EQ(DS_OK, b[0]->Lock(0, 4, &p1, &n1, nullptr, nullptr, 0));

    copies[0]->Release();
    copies[1]->Release();
    b[0]->Release();
    b[2]->Release();

    InjectAudioFault(EAudioFault::DirectSoundCreate, 0, DSERR_ALLOCATED);
    IDirectSound* second = nullptr;
    // The fault hits the creation of a second device object while the fixture's own is still open.
    EXPECT_EQ(DSERR_ALLOCATED, DirectSoundCreate(nullptr, &second, nullptr));
    EXPECT_EQ(nullptr, second);
}

// Uses no fixture, because the fixture's open device would get in the way of a count of zero; the
// test therefore picks and resets the backend itself.
TEST(NullDevice, CountsItsDevicesAndFailsWithoutOne) {
    SetAudioBackend(EAudioBackend::Null);
    EXPECT_EQ(1u, waveOutGetNumDevs());
    SetNullDeviceCount(0);
    EXPECT_EQ(0u, waveOutGetNumDevs());
    IDirectSound* ds = nullptr;
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate(nullptr, &ds, nullptr));
    EXPECT_EQ(nullptr, ds);
    // With no device there is nothing to step, and the call reports that.
    EXPECT_FALSE(StepNullDevice(10));
    // Back to one device, both for later tests and so that the next failure comes from the unknown
    // GUID alone.
    SetNullDeviceCount(1);
    const GUID other = {1, 2, 3, {4}};
    EXPECT_EQ(DSERR_NODRIVER, DirectSoundCreate(&other, &ds, nullptr));
    SetAudioBackend(EAudioBackend::Auto);
}

} // namespace
