// Helpers of the image family: the HRESULT of a gr code, the factory and release of image
// objects, the owner-tag test and name key of Kav containers, and their mosaic areas.
#pragma once

#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/KavLoader.h" // Cp932ToWide1024
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVxMosaicArea;

// The HRESULT the program reports for a gr code; E_FAIL above 42.
HRESULT KavResultToHResult(DWORD code);
// Deletes a reader or writer through its virtual destructor; null is ignored.
void ReleaseImageObject(IImageObject* object);

// A Kav reader for object type IMAGE_OBJECT_KAV_LOADER; a gr code.
DWORD CreateGaf004Loader(DWORD objectType, IGaf004Loader** out);
// True for our own owner tag and the tag of files any owner may read (compared with their
// terminators); anything else is logged.
bool CheckKavOwnerTag(const char* ownerTag);
// The name key of the file a path names (its file-name part, lower-cased); the key's length.
// keyOut holds at least 31 bytes.
DWORD MakeKavKeyFromPath(const WCHAR* path, BYTE* keyOut);

// The mosaic areas of picture n into out: S_FALSE (emptied) when it has none.
HRESULT BuildMosaicArea(IGaf004Loader* loader, DWORD n, CVxMosaicArea* out);
HRESULT LoadKavMosaicAreaFromHandle(HANDLE file, DWORD n, const BYTE* nameKey, DWORD nameKeyLength,
                                    CVxMosaicArea* out);
// Without a name key it is made from the path.
HRESULT LoadKavMosaicArea(const WCHAR* path, DWORD n, const BYTE* nameKey, DWORD nameKeyLength,
                          CVxMosaicArea* out);
