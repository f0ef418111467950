// The theater script machine and its commands on arbitrary compiled scripts: the input's first
// two bytes give the length of the code block (whole 8-byte records), the rest is the data
// block. The script runs on a player whose stage file is one plane, for at most 300 frames or
// until it ends or fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/FrameStep.h"
#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"
#include "game/vxo/Test3DObject.h"
#include "game/vxo/VxoCommand.h"
#include "game/vxo/VxoTexture.h"
#include "platform/base/Text.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/vxobuild/VxoBuild.h"

namespace {

constexpr int kFrames = 300;

// Every object but the world root (index 0) is back in the shared pool (objects past those
// ever taken were never in use).
bool PoolIsFree() {
    for (INT32 i = 1; i < INT32(CTestVXOPlay::ObjectsEverTaken()); ++i) {
        const CTest3DObject* object = GetVxoPoolObject(i);
        if (object == nullptr || object->m_inUse) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    vxobuild::SMotion motion;
    motion.name = u"main";
    motion.length = 0.3f;
    motion.commands = {vxobuild::ObjectCommand(0, 0.0f, 0.0f, 1, 16, 16, 0)};
    const std::vector<BYTE> stage = vxobuild::Build({motion}, {});
    // The data folder is the folder of files in memory: the stage and each input's script are
    // found there as loose members of their archives, and nothing is written to disk.
    fuzzsupport::PutMemoryFile(
        u"atcp/stage.vxo",
        std::string_view(reinterpret_cast<const char*>(stage.data()), stage.size()));
    mirabu::WStrCopy(g_DataFolder, MAX_PATH, fuzzsupport::MemoryFolder().c_str());
    SetDataSourceMode(DataSourceLooseOnly);
    CTestVXOPlay::SetPackNames(kTheaterArchive, u"atcp");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    size_t codeSize = (size_t(data[0]) | size_t(data[1]) << 8) & ~size_t(7);
    if (codeSize > size - 2) {
        codeSize = (size - 2) & ~size_t(7);
    }
    tavoasm::STavoImage image;
    image.code.assign(data + 2, data + 2 + codeSize);
    image.data.assign(data + 2 + codeSize, data + size);
    fuzzsupport::PutMemoryFile(u"atsg/f.bin", tavoasm::WriteTavoImage(image));
    g_FrameElapsedMs = 16;
    {
        CAdvTheaterPlayer player;
        if (FAILED(player.Initialize()) || FAILED(player.Start(u"f"))) {
            std::abort(); // a file the image writer made always loads
        }
        for (int f = 0; f < kFrames && !player.IsEnded(); ++f) {
            player.SetSkip(f % 7 == 6);
            player.SetWait(f % 11 == 10 ? 0 : kTheaterNoWait);
            if (FAILED(player.Update(16))) {
                break;
            }
            player.Draw();
        }
    }
    // The shared object pool is made once per process: what one input took must be back in it.
    // Only a pool that is not (a fault of its own) is made again, so the next input starts clean.
    if (!PoolIsFree()) {
        CTestVXOPlay::ReleaseAllShared();
        CTestVXOPlay::SetPackNames(kTheaterArchive, u"atcp");
    } else {
        CTestVXOPlay::ReleaseTextureCache();
        ReleaseVxoTexturePool();
        ReleaseVxoSoundRecords();
        GetVxoSharedCamera().SetTrackedObject(nullptr);
    }
    (void)TakeScriptParamFault();
    return 0;
}
