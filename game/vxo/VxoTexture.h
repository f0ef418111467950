// The shared VXO texture records: a decoded image, its size and the power-of-two size of the
// device textures made from it.
#pragma once

#include <string>

#include "common/directgraphics/Texture.h"

struct VxoTextureRecord {
    CSTexture image;
    INT32 width = 0, height = 0;
    SIZE loadedSize = {}; // what a loading job found
    std::u16string name;
    INT32 textureSize = 0;
    INT32 deviceSlot = -1;
    bool deviceCreated = false;
    INT32 unused = -1;
    bool inUse = false;

    void Reset();
};

// The smallest power of two not below the larger side; -1 when none fits.
INT32 VxoTextureSizeFor(INT32 width, INT32 height);

// The record allocator: the first free record among those handed out, else the next one; -1 at
// the end of the pool.
INT32 AllocVxoTextureRecord();
// Null for -1 and indices never handed out.
VxoTextureRecord* GetVxoTextureRecord(INT32 index);
// Decodes "archive/name" (the current image archive; "!.png" stands in for a missing one).
HRESULT LoadVxoTextureRecord(INT32 index, const WCHAR* name);
void ResetAllVxoTextureRecords();
void ReleaseVxoTexturePool();

// The round shadow's image, loaded once for all players, and its one device texture.
extern INT32 g_VxoShadowRecord;
extern CVTexture* g_VxoShadowTexture;
