// A picture of one of the dungeon's image containers in "DG.arc", loaded at once into a new
// texture of the dungeon's local pool and made a device texture.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CDungeonLocalObject;
class CVTexture;

// *slot receives the pool's texture index (-1 when the pool is full), *out the device texture.
HRESULT LoadDungeonPicture(CDungeonLocalObject* pool, const WCHAR* container, const WCHAR* name,
                           INT32* slot, CVTexture** out);
