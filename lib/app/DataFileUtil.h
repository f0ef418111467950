// Small helpers shared by the data readers: tags, code page 932 names, curves.
#pragma once

#include "platform/base/WinTypes.h"

// The four characters of a tag in file order, as a little-endian u32.
constexpr DWORD MakeFourCC(BYTE a, BYTE b, BYTE c, BYTE d) {
    return DWORD(a) | (DWORD(b) << 8) | (DWORD(c) << 16) | (DWORD(d) << 24);
}

constexpr DWORD kWide932Chars = 1025;
// Clears buffer and converts at most the first 1024 characters of text into it; the last
// character stays 0. Returns buffer.
WCHAR* MultiByteToWide932(WCHAR (&buffer)[kWide932Chars], const char* text);

// Kochanek-Bartels spline between p1 and p2 at t in [0, 1]; tcb1 and tcb2 are {tension,
// continuity, bias} of p1 and p2 (null: all 0). Writes and returns the value.
float InterpolateTCB(float* out, float previousSpan, float span, float nextSpan, float p0, float p1,
                     float p2, float p3, const float* tcb1, const float* tcb2, float t);
// 0.5 + 0.5 cos(2 pi t): 1, 0, 1 at t = 0, 0.5, 1.
double EaseCosine(double t);
// 0.5 - 0.5 cos(pi t): ease-in-out from 0 to 1.
float EaseSine(float t);
