// Pixels moved and filled by the processor: rectangle copies between surfaces and textures of any
// known formats, copies of the frame just drawn, fills, colour packing, and the small rectangle
// and mask helpers the text, effect and blend code share.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

class CGraphics;
class CTexture;

void UnionRectangles(RECT* out, const RECT* a, const RECT* b);
// Clips rect to bound; cut (may be null) receives the amounts added to left, top, right and
// bottom. True when at least 1 x 1 remains.
bool ClipRect(INT32* cut, const RECT* bound, RECT* rect);
// Packing shift and low bit of a channel mask: v8 packs as (v8 >> shift) << lowBit.
void MaskToShift(DWORD mask, DWORD bytesPerPixel, BYTE* shift, BYTE* lowBit, BYTE* count);

// colorref 0x00BBGGRR with a separate alpha; 0 (logged) for a format the table does not know.
DWORD MakePixel(D3DFORMAT format, DWORD colorref, BYTE alpha);
// argb 0xAARRGGBB.
DWORD ConvertArgb(D3DFORMAT format, DWORD argb);

// The pixel loop between two locked rectangles; channels are scaled without rounding.
bool ConvertPixels(INT32 srcPitch, INT32 dstPitch, D3DFORMAT dstFormat, BYTE* dst, const BYTE* src,
                   D3DFORMAT srcFormat, INT32 width, INT32 height);

HRESULT CopySurfaceRect(IDirect3DSurface9* dst, INT32 x, INT32 y, IDirect3DSurface9* src,
                        const RECT* srcRect);
HRESULT CopyTextureRect(IDirect3DTexture9* dst, INT32 x, INT32 y, IDirect3DTexture9* src,
                        const RECT* srcRect);
HRESULT CopySurfaceToTextureRect(IDirect3DTexture9* dst, INT32 x, INT32 y, IDirect3DSurface9* src,
                                 const RECT* srcRect);
HRESULT CopyBackBufferToSurfaceRect(IDirect3DSurface9* dst, INT32 x, INT32 y,
                                    IDirect3DDevice9* device, const RECT* srcRect);
HRESULT CopyFrameToTextureRect(CTexture* dst, INT32 x, INT32 y, CGraphics* graphics,
                               const RECT* srcRect);

HRESULT FillSurfaceRect(IDirect3DSurface9* surface, DWORD colorref, BYTE alpha, const RECT* rect);
HRESULT FillTextureRect(CTexture* texture, DWORD colorref, BYTE alpha, const RECT* rect);
void FillRows8(BYTE* bits, INT32 pitch, BYTE value, INT32 width, INT32 height);
void FillRows16(BYTE* bits, INT32 pitch, WORD value, INT32 width, INT32 height);
void FillRows32(BYTE* bits, INT32 pitch, DWORD value, INT32 width, INT32 height);

// Names of the software blend library's modes; "unknown" from 20 on.
const WCHAR* GetBlendModeName(DWORD mode);
