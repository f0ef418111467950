// An Ogg Vorbis effect on arbitrary bytes, decoded whole through a window on an open handle.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "lib/dx/OVStatic.h"
#include "platform/sound/AudioSystem.h"

// Sets up a null audio device once per process, then opens each input as a sound effect, plays it
// and steps the device by hand.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    setenv("MIRABU_HEADLESS", "1", 1);
    mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Null);
    mirabu::audio::SetNullDeviceSteppedByHand(true);
    CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Inputs above 1 MiB (1,048,576 bytes) are skipped, so the cast of the size to DWORD below
    // loses nothing.
    if (size > (1u << 20)) {
        return 0;
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(
        u"effect.ogg", std::string_view(reinterpret_cast<const char*>(data), size));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 0;
    }
    COVStatic sound;
    // Zero means success; on any other result control still reaches Release and CloseHandle.
    if (sound.OpenHandle(file, static_cast<DWORD>(size), true) == 0) {
        sound.Play(false);
        mirabu::audio::StepNullDevice(4410);
    }
    // The sound was opened on this handle, so it is released before the handle closes.
    sound.Release();
    CloseHandle(file);
    return 0;
}
