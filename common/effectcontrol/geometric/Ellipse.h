// Filled discs of one byte value in an 8-bit plane, drawn as horizontal spans with the midpoint
// circle algorithm: the save thumbnails mark their mosaic circles with them.
#pragma once

#include "platform/base/WinTypes.h"

class CAlphaSurface;

// Draws the disc of |radius| around (cx, cy), relative to the top left of the clipped rectangle,
// into plane, or into second when it is another plane (then from its row 0). rect limits the
// drawing within plane (null: the whole plane); outRect receives the clipped rectangle; table,
// when given, holds at least |radius| + 1 entries. True when drawn or when nothing was left to
// draw; false for a missing plane or a second plane smaller than the clipped rectangle.
// The disc covers rows cy - r .. cy + r - 1; spans of a single pixel are not written, so a
// radius of 1 draws nothing.
bool DrawEllipseToImage(CAlphaSurface* second, RECT* outRect, CAlphaSurface* plane,
                        const RECT* rect, INT32 cx, INT32 cy, INT32 radius, BYTE value,
                        DWORD* table);
// The half-widths of a circle of radius r for the rows 0..r (each entry raised, never lowered);
// nothing for r < 0.
void FillCircleHalfWidths(INT32 r, DWORD* table);
