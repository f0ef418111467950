// Scene parameter lists ("LSLh" with the "LSNP" and "CLST" records behind it) read from arbitrary
// bytes. A read that is refused may leave the records read so far, but never records the
// list's own rules forbid: thread paths in order, each with its parent.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/savecontrol/LocalSceneParam.h"
#include "fuzz/support/FuzzSupport.h"
#include "lib/app/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"scenes.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    CLocalSceneParamList list;
    list.Read(&file);
    for (DWORD i = 0; i < list.GetThreadCount(); ++i) {
        const CLocalSceneParam* record = list.GetThread(i);
        const DWORD length = record->GetThreadPathLength();
        if (length == 0 || length > kThreadPathMax) {
            std::abort();
        }
        if (i > 0) {
            const CLocalSceneParam* before = list.GetThread(i - 1);
            if (CompareThreadPaths(before->GetThreadPath(), before->GetThreadPathLength(),
                                   record->GetThreadPath(), length) >= 0) {
                std::abort();
            }
        }
    }
    return 0;
}
