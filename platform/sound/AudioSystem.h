// Our own calls of the sound layer: the backend choice, the null device that tests step, its
// capture, and fault injection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace mirabu::audio {

// What every device plays: 44,100 Hz, 16-bit stereo.
constexpr DWORD kOutputRate = 44100;
constexpr DWORD kOutputChannels = 2;
// Frames of one period of the SDL device.
constexpr DWORD kDevicePeriodFrames = 512;

// The backend of the next DirectSoundCreate. Auto follows the window layer: the null device
// with the headless windows, SDL audio with the real ones.
enum class EAudioBackend { Auto, Sdl, Null };
void SetAudioBackend(EAudioBackend backend);
// Auto resolved.
EAudioBackend GetAudioBackend();
// MIRABU_AUDIO=null|sdl chooses the backend for the whole run (a window with the null device
// plays on the run's clock, so a windowed run on a virtual clock hears what a headless one
// does); unset or empty leaves Auto. False, with a message in *error, for any other value.
bool SetUpAudioBackend(std::string* error);

// ---- null device ----

// Playback devices the null device reports (1 by default). With 0 there is no device:
// waveOutGetNumDevs gives 0 and DirectSoundCreate fails with DSERR_NODRIVER.
void SetNullDeviceCount(UINT count);
// By hand (tests): a null device opened from now on moves only through StepNullDevice. Otherwise
// it mixes as the platform clock moves: at once on the thread that moves a virtual clock, or on
// a pacing thread of its own beside the real clock.
void SetNullDeviceSteppedByHand(bool byHand);
// Mixes `frames` more frames on every open null device. It mixes in the SDL device's periods
// of 512 frames, counted from its opening: the notification events a period passed are set in
// cursor order once the period is complete, each only after the thread that took the previous
// one waits again (SetEventAndSettle), so refills come at the same frame and in the same order
// on every run. False when no null device is open.
bool StepNullDevice(DWORD frames);
// Frames mixed by the newest open null device since it opened (0 without one).
ULONGLONG GetNullDeviceFrames();
// From now on the null devices keep what they mix (interleaved left, right), until taken.
void StartNullCapture();
// What was kept since StartNullCapture, and stops keeping.
std::vector<std::int16_t> TakeNullCapture();

// ---- fault injection ----

enum class EAudioFault {
    DirectSoundCreate, // DirectSoundCreate itself
    PrimaryBuffer,     // CreateSoundBuffer of a primary buffer
    BufferCreation,    // CreateSoundBuffer of a secondary buffer
    Duplication,       // DuplicateSoundBuffer
    Lock,              // IDirectSoundBuffer::Lock
};
// The call of that kind `nth` calls from now (0: the next one) fails once with `hr`.
void InjectAudioFault(EAudioFault fault, UINT nth, HRESULT hr);
void ClearAudioFaults();

} // namespace mirabu::audio
