// A fresh installation folder for runs of the program itself: the program, and the data the
// start cannot go without (the user-defined characters, compiled from the demo's source).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/base/Text.h"
#include "tools/dtfac/DefCompiler.h"
#include "tools/tablec/TableCompiler.h"

namespace testsupport {

// The data files that the start-up needs, as the demo data holds them.
inline const char* const kInstalledEudd = "Data/eudd.bin";
inline const char* const kInstalledTables = "Data/DC.arc";

// False (with the failure added to the test) when something could not be put there.
inline bool PrepareInstallFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::copy_file(MIRABU_EXE_PATH, folder / "MirabuOverture", ec);
    std::filesystem::create_directories(folder / "Data", ec);
    if (ec) {
        ADD_FAILURE() << folder << ": " << ec.message();
        return false;
    }
    std::string errors;
    const HRESULT hr = dtfac::CompileFile(
        mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/system/eudd.dtax"),
        mirabu::Utf8ToUtf16((folder / kInstalledEudd).string()), true, &errors);
    if (FAILED(hr)) {
        ADD_FAILURE() << errors;
        return false;
    }
    if (!tablec::CompileArchive(mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/DC"),
                                mirabu::Utf8ToUtf16((folder / kInstalledTables).string()),
                                &errors)) {
        ADD_FAILURE() << errors;
        return false;
    }
    return true;
}

} // namespace testsupport
