#include <gtest/gtest.h>

#include "common/utilitys/Gaf004Utility.h"

namespace {

TEST(KavResultToHResult, CodesOfTheImageFamily) {
    const std::pair<DWORD, DWORD> cases[] = {
        {0, 0},           {1, 0x80004005},  {2, 0x8007000E},  {4, 0x80070057},
        {5, 0x8007000D},  {9, 0x8007049C},  {10, 0x8007001E}, {11, 0x8007001D},
        {16, 0x80040203}, {17, 0x8007049C}, {18, 0x80004005}, {20, 0x800704C7},
        {21, 0x80070019}, {31, 0x8007049C}, {33, 0x80004005}, {38, 0x80004001},
        {41, 0x80070002}, {42, 0x80070003}, {43, 0x80004005}, {0xFFFFFFFF, 0x80004005},
    };
    for (const auto& [code, hr] : cases) {
        EXPECT_EQ(DWORD(KavResultToHResult(code)), hr) << code;
    }
    ReleaseImageObject(nullptr);
}

} // namespace
