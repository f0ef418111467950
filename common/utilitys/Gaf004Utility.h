// Helpers of the image family: the HRESULT of a gr code and the release of an image object
// made by a factory.
#pragma once

#include "lib/user/kav/ImageResult.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// The HRESULT the program reports for a gr code; E_FAIL above 42.
HRESULT KavResultToHResult(DWORD code);
// Deletes a reader or writer through its virtual destructor; null is ignored.
void ReleaseImageObject(IImageObject* object);
