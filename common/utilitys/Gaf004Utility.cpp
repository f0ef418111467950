#include "common/utilitys/Gaf004Utility.h"

HRESULT KavResultToHResult(DWORD code) {
    static constexpr DWORD kTable[] = {
        0x00000000, 0x80004005, 0x8007000E, 0x80004005, 0x80070057, 0x8007000D, // 0-5
        0x8007006E, 0x8007049C, 0x8007049C, 0x8007049C, 0x8007001E, 0x8007001D, // 6-11
        0x80004005, 0x80004005, 0x80004005, 0x80004005, 0x80040203, 0x8007049C, // 12-17
        0x80004005, 0x8007049C, 0x800704C7, 0x80070019, 0x80004005, 0x80004005, // 18-23
        0x8007049C, 0x80004005, 0x8007049C, 0x80004005, 0x80004005, 0x80004005, // 24-29
        0x8007049C, 0x8007049C, 0x8007049C, 0x80004005, 0x8007049C, 0x8007049C, // 30-35
        0x8007049C, 0x80004005, 0x80004001, 0x80070005, 0x80070020, 0x80070002, // 36-41
        0x80070003,                                                             // 42
    };
    if (code >= sizeof kTable / sizeof kTable[0]) {
        return E_FAIL;
    }
    return static_cast<HRESULT>(kTable[code]);
}

void ReleaseImageObject(IImageObject* object) {
    delete object;
}
