// The movie object on arbitrary bytes: opened from memory as the movie task opens a file, then
// played for a few updates on a virtual clock, its frame taken as the drawing takes it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "platform/base/Clock.h"
#include "platform/d3d/D3D9.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/movie/DsMovie.h"

namespace {

// A device whose largest texture is small, so that no input makes it allocate much.
IDirect3DDevice9* Device() {
    // Built on the first call and kept for the whole process. A failed creation is kept too: the
    // null is returned from then on and every input is skipped.
    static IDirect3DDevice9* device = [] {
        mirabu::SSoftAdapterDesc adapter;
        adapter.adjustCaps = [](D3DCAPS9& caps) {
            caps.MaxTextureWidth = caps.MaxTextureHeight = 512;
        };
        // Set before Direct3DCreate9, so that the lowered texture limit is in place when the
        // device is made.
        mirabu::SetSoftAdapters({adapter});
        IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS params{};
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params.Windowed = TRUE;
        IDirect3DDevice9* made = nullptr;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params,
                          &made);
        // The device holds its own reference to its parent object, so this one can go.
        d3d->Release();
        return made;
    }();
    return device;
}

// Discards samples and state changes, so playback needs no real audio output.
class CDropSound final : public mirabu::IMovieSoundOutput {
public:
    void Write(const std::int16_t*, std::size_t) override {}
    void Update() override {}
    void SetPlaying(bool) override {}
    void SetVolume(LONG) override {}
};

mirabu::IMovieSoundOutput* MakeSound(DWORD, DWORD, void*) {
    return new CDropSound();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    mirabu::SetMovieSoundOutputFactory(MakeSound, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The size is tested first, so an oversized input returns without creating the device.
    if (size > (1u << 20) || Device() == nullptr) {
        return 0;
    }
    // Shared by all inputs and not set back between them: after one input has played its four
    // steps, the next starts 200 later.
    static mirabu::VirtualClock clock;
    mirabu::ScopedClock scoped(clock);
    const std::u16string path = fuzzsupport::PutMemoryFile(
        u"mv0001.bin", std::string_view(reinterpret_cast<const char*>(data), size));
    IDsMovie* movie = nullptr;
    if (FAILED(CreateDsMovie(DSMOVIE_VERSION, &movie))) {
        return 0;
    }
    if (SUCCEEDED(movie->Open(Device(), D3DFMT_A8R8G8B8, path.c_str(), 1))) {
        SDsMovieFrameInfo info{};
        movie->GetFrameInfo(&info);
        movie->Play();
        for (int i = 0; i < 4; ++i) {
            clock.Advance(50);
            movie->Update();
            // Cleared each round; the reference a successful GetTexture hands out is given back
            // before the next update.
            IDirect3DTexture9* texture = nullptr;
            if (SUCCEEDED(movie->GetTexture(&texture))) {
                texture->Release();
            }
        }
        movie->IsEnded();
        // Runs after the loop has released its textures, with the loss reported before the reset
        // as a real device change would.
        movie->OnLostDevice();
        movie->OnResetDevice();
    }
    // Outside the block above, so a movie whose Open failed is released as well.
    movie->Release();
    return 0;
}
