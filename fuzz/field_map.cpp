// The field map's readers on arbitrary bytes: the first byte picks the definition (text or
// compiled form) or the save chunk "FMPC"; the rest is the data. Every place and alias found is
// looked up again by name, and a record read is written back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/support/FuzzSupport.h"
#include "game/fieldmap/FieldMapDefData.h"
#include "lib/app/File.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 3 != 2) {
        CFieldMapDefData definition;
        if (SUCCEEDED(definition.LoadMemory(bytes.data(), static_cast<DWORD>(bytes.size()),
                                            data[0] % 3 == 1))) {
            for (DWORD i = 0; i < definition.GetPlaceCount(); ++i) {
                (void)definition.FindPlace(definition.GetPlace(i)->name, true);
            }
            for (DWORD i = 0; i < definition.GetAliasCount(); ++i) {
                (void)definition.FindPlace(definition.GetAlias(i)->name, true);
            }
        }
        return 0;
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(u"fmpc.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    CFieldMapSaveData record;
    const bool read = SUCCEEDED(record.Read(&file));
    file.Close();
    if (read) {
        const std::u16string out = fuzzsupport::PutMemoryFile(u"fmpc_out.bin", "");
        CRWFile again;
        if (SUCCEEDED(again.Open(out.c_str(), true, true, true))) {
            (void)record.Write(&again);
        }
    }
    return 0;
}
