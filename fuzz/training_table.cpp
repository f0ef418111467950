// The training table's reader on arbitrary bytes, read from a handle as the training scene does;
// a table that loads is read record by record.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "game/training/TrainingDefineLoader.h"
#include "lib/app/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::u16string path = fuzzsupport::PutMemoryFile(u"Training.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    CTrainingDefineLoader table;
    if (SUCCEEDED(table.Load(file.GetHandle(), static_cast<DWORD>(bytes.size())))) {
        INT32 sum = 0;
        for (DWORD k = 0; k < table.GetCount(); ++k) {
            for (INT32 gain : table.GetRecord(k)->gains) {
                sum ^= gain;
            }
        }
        (void)sum;
    }
    return 0;
}
