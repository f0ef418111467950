// The adventure's text command reader on arbitrary code and data: the input's first two bytes
// give the length of the code block (whole 8-byte records), the rest is the data block. Every
// record is read as a text command, so mutated counts, data offsets, strings and ruby records
// all reach the reader. A command that reads must leave a complete work behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/scenariocontrol/ParamCtrl.h"
#include "common/scenariocontrol/ScenarioFile.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/AdvPart/ScriptHandlers/APS_Text.h"
#include "platform/base/File.h"
#include "tools/tavoasm/TavoAssembler.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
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
    const std::string bytes = tavoasm::WriteTavoImage(image);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"t.bin", bytes);
    const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::abort();
    }
    CCdReader3Factor file;
    if (FAILED(file.Load(h, DWORD(bytes.size())))) {
        CloseHandle(h);
        return 0;
    }
    INT32 cells[4] = {};
    CParamAccess3 access;
    access.Init(cells, 4, 2, cells + 2, 2);
    CZuiWork_Text work;
    for (DWORD at = 0; at < file.GetCodeSize(); at += 8) {
        // A command's parameters are the records after it, however many it claims.
        access.Attach(&file, nullptr);
        access.Seek(at);
        if (SUCCEEDED(ReadTextCommand(&access, &work)) &&
            (work.flags & kTextFlagsReadComplete) != kTextFlagsReadComplete) {
            std::abort();
        }
        (void)TakeScriptParamFault();
    }
    return 0;
}
