// A Pavane bank on arbitrary bytes: the CRCs of the bank and stream headers are stamped so that
// mutations reach the table, the loop points and the Ogg data; stream 0 is opened as a stream on
// the null device and refilled a few times with loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "lib/user/pavaneaudio/PavaneAudio.h"
#include "platform/sound/AudioSystem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    setenv("MIRABU_HEADLESS", "1", 1);
    mirabu::audio::SetAudioBackend(mirabu::audio::EAudioBackend::Null);
    mirabu::audio::SetNullDeviceSteppedByHand(true);
    CDS2::Initialize(reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1234)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) {
        return 0;
    }
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.size() >= 30) {
        fuzzsupport::StampCrc(&bytes, 0, 14, 14);
        fuzzsupport::StampCrc(&bytes, 16, 6, 22);
        fuzzsupport::StampCrc(&bytes, 24, 4, 28);
        // In 64 bits: an offset near 4 GiB must not wrap round to a small end.
        const size_t offset = fuzzsupport::GetU32(bytes, 24);
        if (offset > 0 && offset <= bytes.size() && bytes.size() - offset >= 50) {
            fuzzsupport::StampCrc(&bytes, offset, 14, offset + 14);
            fuzzsupport::StampCrc(&bytes, offset + 16, 32, offset + 48);
        }
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(u"bank.bin", bytes);
    CPavaneAudioPlayer player;
    if (SUCCEEDED(OpenPavaneAudio(&player, path.c_str(), 0, 0)) && SUCCEEDED(player.Play(true))) {
        for (int refill = 0; refill < 4; ++refill) {
            mirabu::audio::StepNullDevice(22050);
        }
    }
    player.Close();
    return 0;
}
