// The VGS scene reader on arbitrary bytes, then what the game does with a loaded scene without
// a device: bounds, repeats, selection and a few seconds of animation. Each input is tried as
// it stands and once more with every chunk's record CRC stamped to match, so that mutations of
// counts and values get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "game/vgssceneutil/VGScene.h"
#include "platform/base/Sync.h"

namespace {

DWORD Load32(const BYTE* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Restamps the CRC at the end of each chunk whose payload lies within the bytes. Strings enter
// the CRC unscrambled, so only records without text come out valid; the rest still exercise
// the reader up to their check.
bool StampCrcs(std::vector<BYTE>* bytes) {
    bool changed = false;
    size_t at = 0;
    while (at + 8 <= bytes->size()) {
        const DWORD size = Load32(bytes->data() + at);
        const size_t payload = at + 8;
        if (size < 2 || size > bytes->size() - payload) {
            break;
        }
        const WORD crc = crc16::Update(0, bytes->data() + payload, size - 2);
        BYTE* stored = bytes->data() + payload + size - 2;
        changed |= stored[0] != crc16::StoredHigh(crc) || stored[1] != crc16::StoredLow(crc);
        stored[0] = crc16::StoredHigh(crc);
        stored[1] = crc16::StoredLow(crc);
        at = payload + size + (size & 1);
    }
    return changed;
}

void LoadAndUse(const std::vector<BYTE>& bytes) {
    const std::u16string path = fuzzsupport::PutMemoryFile(
        u"scene.vgs", std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::abort();
    }
    CVGScene scene;
    const HRESULT hr = scene.ReadScene(file, LONGLONG(bytes.size()));
    CloseHandle(file);
    if (FAILED(hr)) {
        return;
    }
    scene.PrepareMeshes();
    scene.SetRepeat(3, 2, 1);
    scene.SelectCamera(0);
    (void)scene.GetCamera(-1);
    (void)scene.GetBloom(-1);
    for (int i = 0; i < 20; ++i) {
        scene.Animate(i == 7 ? 5000 : 100);
    }
    float minX = 0, maxX = 0;
    scene.GetExtentX(&minX, &maxX);
    for (DWORD i = 0; i < scene.GetDrawListCount(); ++i) {
        D3DXMATRIX m;
        scene.GetDrawListAt(i)->GetMatrix(&m);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) {
        return 0;
    }
    std::vector<BYTE> bytes(data, data + size);
    LoadAndUse(bytes);
    if (StampCrcs(&bytes)) {
        LoadAndUse(bytes);
    }
    return 0;
}
