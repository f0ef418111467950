/*
 * Checks that failing Win32 codes become HRESULTs with 0x8007 in the upper half and the code in
 * the lower, and that success stays 0.
 */
#include "platform/base/WinError.h"

#include <gtest/gtest.h>

TEST(WinError, Win32CodesBecomeTheirHresults) {
    struct Case {
        DWORD err;
        DWORD hr;
    } cases[] = {{ERROR_FILE_NOT_FOUND, 0x80070002u}, {ERROR_SHARING_VIOLATION, 0x80070020u},
                 {ERROR_HANDLE_EOF, 0x80070026u},     {ERROR_NEGATIVE_SEEK, 0x80070083u},
                 {ERROR_RECORD_CHECK, 0x8007049Cu},   {ERROR_SUCCESS, 0u}};
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<DWORD>(HRESULT_FROM_WIN32(c.err)), c.hr) << c.err;
    }
    EXPECT_TRUE(FAILED(E_FAIL));
    // S_FALSE is nonzero yet counts as success.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}
