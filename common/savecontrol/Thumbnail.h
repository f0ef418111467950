// Save thumbnails: a captured screen scaled down by whole-pixel box averaging, with every
// circular area the captured frame marked for a mosaic covered by a mosaic of the scaled
// picture, so that the marked areas cannot be made out in the slot list.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAlphaSurface;
class CSSurface;
class CVxMosaicArea;

// Creates target at width x height in the graphics object's back-buffer format, black, scales
// source into its top left by the larger of the two whole quotients, then mosaics the circles
// (kind 0: centre x, centre y, radius in source pixels) of areas in blocks of mosaicBlock. The
// mosaic's own failures leave the plain scaled picture; the first other failure is returned.
HRESULT CreateThumbnail(CSSurface* target, DWORD width, DWORD height, CSSurface* source,
                        CVxMosaicArea* areas, DWORD mosaicBlock);
// A 100x75 surface in the display format, black with alpha 0.
HRESULT CreateThumbnailSurface(CSSurface* surface);

// The steps of a thumbnail.
// Box average of factor x factor source pixels into each target pixel from the top left; the
// target's alpha bits are 0.
HRESULT DownscaleSurface(CSSurface* target, CSSurface* source, DWORD factor);
// 255 inside each circle of areas with its position and radius divided by factor, 0 elsewhere.
HRESULT DrawMosaicMask(CAlphaSurface* mask, CVxMosaicArea* areas, INT32 factor);
// Each block (cut at the right and bottom edges) becomes the average of its pixels, opaque.
HRESULT MosaicSurface(CSSurface* surface, DWORD blockWidth, DWORD blockHeight);
// target = target over mosaic through the mask (and the mosaic's alpha), both read in the
// mosaic's pixel format; the target's alpha bits are 0.
HRESULT MaskBlendSurface(CSSurface* target, CAlphaSurface* mask, CSSurface* mosaic);
