/*
 * Single-precision vector and matrix arithmetic, plus pixel copying between surfaces and
 * callback-driven texture filling. Vectors are rows multiplied from the left, so translation sits
 * in the fourth matrix row and a * b applies a first, then b. The matrix builders write through
 * out and return it so calls can be nested, and the vector transforms share one helper, Row,
 * differing in the w they feed in and whether they divide by the resulting w. The two pixel
 * functions check their arguments first, work through 32-bit ARGB values where they must inspect
 * or produce colours, and notify the destination object once the pixels are written.
 */
#include "platform/d3d/D3DX9.h"

#include "platform/d3d/Objects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
    : D3DMATRIX{} {
    _11 = m11, _12 = m12, _13 = m13, _14 = m14;
    _21 = m21, _22 = m22, _23 = m23, _24 = m24;
    _31 = m31, _32 = m32, _33 = m33, _34 = m34;
    _41 = m41, _42 = m42, _43 = m43, _44 = m44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& o) const {
    D3DXMATRIX r;
    D3DXMatrixMultiply(&r, this, &o);
    return r;
}

// Passing this as both output and left operand works only because D3DXMatrixMultiply builds its
// result in a local matrix before storing it.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& o) {
    D3DXMatrixMultiply(this, this, &o);
    return *this;
}

// Exact comparison without a tolerance: a rounding difference in one element makes matrices
// unequal, and a NaN element makes a matrix unequal even to itself. D3DXMatrixIsIdentity inherits
// this.
bool D3DXMATRIX::operator==(const D3DXMATRIX& o) const {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (m[i][j] != o.m[i][j]) {
                return false;
            }
        }
    }
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
    *out = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
    D3DXMATRIX i;
    D3DXMatrixIdentity(&i);
    return *m == i;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
    // The product is collected in a local because out may be the same matrix as a or b; writing
    // directly would overwrite elements that later sums still read.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
        }
    }
    *out = r;
    return out;
}

// The offsets go into the fourth row, which Row scales by w: points (w = 1) are moved, directions
// (w = 0) are not.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
    *out = D3DXMATRIX(sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1);
    return out;
}

// Angles are in radians. A positive quarter turn takes +Y to +Z here, +Z to +X in
// D3DXMatrixRotationY and +X to +Y in D3DXMatrixRotationZ.
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float a) {
    const float c = std::cos(a), s = std::sin(a);
    *out = D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float a) {
    const float c = std::cos(a), s = std::sin(a);
    *out = D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float a) {
    const float c = std::cos(a), s = std::sin(a);
    *out = D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    return out;
}

// With row vectors the leftmost factor acts first, so the product z * x * y rolls, then pitches,
// then yaws. Changing the order gives a different orientation.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
    D3DXMATRIX z, x, y;
    D3DXMatrixRotationZ(&z, roll);
    D3DXMatrixRotationX(&x, pitch);
    D3DXMatrixRotationY(&y, yaw);
    *out = z * x * y;
    return out;
}

// Builds the camera axes from the view direction and stores them as columns, so multiplying a
// world point projects it onto each axis. The negated dot products in the fourth row bring eye to
// the origin. If eye equals at, or up is parallel to the view direction, the cross product
// vanishes, D3DXVec3Normalize returns zero, and the matrix can't be inverted.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up) {
    D3DXVECTOR3 z = *at - *eye, x, y;
    D3DXVec3Normalize(&z, &z);
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    // Needs no normalising: z and x are already unit length and perpendicular.
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                      -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
    return out;
}

// Maps view depth zn to 0 and zf to 1 after division by w, which receives the view z through the 1
// in the third row. With zn = 1 and zf = 2 the depth terms are 2 and -2: z = 1 gives 0 / 1 = 0, z
// = 2 gives 2 / 2 = 1. fovY is the full vertical angle in radians, hence the halving; aspect is
// width over height. zn and zf must differ.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovY / 2.0f);
    const float xs = ys / aspect;
    *out = D3DXMATRIX(xs, 0, 0, 0, 0, ys, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, -zn * zf / (zf - zn), 0);
    return out;
}

// Here w and h are the size of the view volume at the near plane: a point at x = w / 2, z = zn
// becomes zn, and dividing by w = zn puts it at the edge, 1. Depth maps as in
// D3DXMatrixPerspectiveFovLH.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float w, float h, float zn, float zf) {
    *out = D3DXMATRIX(2 * zn / w, 0, 0, 0, 0, 2 * zn / h, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
    // A local result lets out and m be the same matrix.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = m->m[j][i];
        }
    }
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* mat) {
    // Cofactor expansion.
    const float* m = &mat->m[0][0];
    // Holds the transposed cofactors, still undivided. All sixteen are finished before out is
    // touched, so inverting a matrix in place works.
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    // Expands along the first row, reusing the first column of inv. For a scaling by 2, 4 and 5,
    // inv[0] is 4 * 5 = 20 and det is 40, so the first element of the inverse becomes 20 / 40 =
    // 0.5.
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (determinant != nullptr) {
        *determinant = det;
    }
    // Only an exact zero counts as singular; a tiny determinant still yields an inverse with very
    // large elements. On this return out is unchanged, though determinant has already been stored.
    if (det == 0.0f) {
        return nullptr;
    }
    const float r = 1.0f / det;
    for (int i = 0; i < 16; ++i) {
        (&out->m[0][0])[i] = inv[i] * r;
    }
    return out;
}

// A zero-length vector gives (0, 0) rather than a division by zero. The result is computed in full
// before it is assigned, so out may equal v; D3DXVec3Normalize works the same way.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
    const float l = D3DXVec2Length(v);
    *out = l == 0.0f ? D3DXVECTOR2(0, 0) : D3DXVECTOR2(v->x / l, v->y / l);
    return out;
}

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
    const float l = D3DXVec3Length(v);
    *out = l == 0.0f ? D3DXVECTOR3(0, 0, 0) : D3DXVECTOR3(v->x / l, v->y / l, v->z / l);
    return out;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
    *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
    return out;
}

float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(v->x * v->x + v->y * v->y + v->z * v->z); }

namespace {
// Row vector times matrix: each result component is the dot product of the input with one column
// of m. It returns by value, so callers may write over their own input.
D3DXVECTOR4 Row(float x, float y, float z, float w, const D3DXMATRIX* m) {
    return {x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41, x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
            x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43, x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44};
}
} // namespace

D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    *out = Row(v->x, v->y, 0, 1, m);
    return out;
}

// Divides by the transformed w, which perspective matrices make different from 1. The caller must
// keep w away from zero, as it isn't checked.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 r = Row(v->x, v->y, 0, 1, m);
    *out = D3DXVECTOR2(r.x / r.w, r.y / r.w);
    return out;
}

// Both strides are in bytes, so positions can be read from or written into larger vertex
// structures. There is no division by w.
D3DXVECTOR2* D3DXVec2TransformArray(D3DXVECTOR2* out, UINT outStride, const D3DXVECTOR2* v, UINT inStride,
                                    const D3DXMATRIX* m, UINT count) {
    for (UINT i = 0; i < count; ++i) {
        const auto* src = reinterpret_cast<const D3DXVECTOR2*>(reinterpret_cast<const BYTE*>(v) + i * inStride);
        auto* dst = reinterpret_cast<D3DXVECTOR4*>(reinterpret_cast<BYTE*>(out) + i * outStride);
        // The array form writes four-component results, as D3DXVec2Transform does.
        const D3DXVECTOR4 r = Row(src->x, src->y, 0, 1, m);
        // Capping at outStride keeps one result from spilling into the next slot: a stride of 8
        // stores only x and y, while 16 or more stores all four components and leaves the rest of
        // the slot alone. The last slot needs the same room as the others.
        std::memcpy(dst, &r, std::min<size_t>(sizeof(r), outStride));
    }
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    *out = Row(v->x, v->y, v->z, 1, m);
    return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 r = Row(v->x, v->y, v->z, 1, m);
    *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
    return out;
}

// A w of 0 drops the translation row, as suits directions. The result isn't renormalised, so
// scaling in m changes its length.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
    const D3DXVECTOR4 r = Row(v->x, v->y, v->z, 0, m);
    *out = D3DXVECTOR3(r.x, r.y, r.z);
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
    *out = Row(v->x, v->y, v->z, v->w, m);
    return out;
}

HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* dest, const PALETTEENTRY*, const RECT* destRect,
                                   IDirect3DSurface9* src, const PALETTEENTRY*, const RECT* srcRect, DWORD filter,
                                   D3DCOLOR colorKey) {
    using namespace mirabu::d3d;
    if (dest == nullptr || src == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    CSoftSurface* d = CSoftSurface::From(dest);
    CSoftSurface* s = CSoftSurface::From(src);
    CPixelBuffer& dp = d->Pixels();
    const CPixelBuffer& sp = s->Pixels();
    // Both sides must hold colour formats, since the copy may convert between them.
    if (!IsColorFormat(dp.Format()) || !IsColorFormat(sp.Format())) {
        return D3DERR_INVALIDCALL;
    }
    const RECT sr = srcRect ? *srcRect : RECT{0, 0, static_cast<LONG>(sp.Width()), static_cast<LONG>(sp.Height())};
    const RECT dr = destRect ? *destRect : RECT{0, 0, static_cast<LONG>(dp.Width()), static_cast<LONG>(dp.Height())};
    // A rectangle must be non-empty and lie fully inside its surface; an oversized one is
    // rejected, not clipped.
    auto valid = [](const RECT& r, const CPixelBuffer& p) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom &&
               r.right <= static_cast<LONG>(p.Width()) && r.bottom <= static_cast<LONG>(p.Height());
    };
    if (!valid(sr, sp) || !valid(dr, dp)) {
        return D3DERR_INVALIDCALL;
    }
    // D3DX_DEFAULT has to be tested before masking, because its low byte alone is no valid filter.
    // For other values the mask strips the option flags above the filter kind.
    const DWORD kind = filter == D3DX_DEFAULT ? D3DX_FILTER_TRIANGLE : (filter & 0xFF);
    if (kind < D3DX_FILTER_NONE || kind > D3DX_FILTER_BOX) {
        return D3DERR_INVALIDCALL;
    }
    if (colorKey != 0) {
        // Keyed copy: go through ARGB rows.
        CPixelBuffer tmp;
        if (!tmp.Allocate(D3DFMT_A8R8G8B8, static_cast<UINT>(sr.right - sr.left), static_cast<UINT>(sr.bottom - sr.top))) {
            return E_OUTOFMEMORY;
        }
        // Only the source rectangle is copied, unscaled, to the origin of tmp. Keying therefore
        // leaves the source surface unchanged and compares original pixels, before any filter
        // blends them.
        CopyRect(sp, sr, tmp, 0, 0);
        for (UINT y = 0; y < tmp.Height(); ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(tmp.Row(y));
            for (UINT x = 0; x < tmp.Width(); ++x) {
                // The whole ARGB value must match, alpha included: a key of 0xFFFF00FF hits opaque
                // magenta but not a half-transparent one.
                if (row[x] == colorKey) {
                    row[x] = 0;
                }
            }
        }
        const RECT all = {0, 0, static_cast<LONG>(tmp.Width()), static_cast<LONG>(tmp.Height())};
        if (kind == D3DX_FILTER_NONE) {
            // Starts at 0, 0 because tmp already holds just the source rectangle. A 64x64 source
            // and a 32x16 destination copy the top left 32x16 pixels.
            const RECT part = {0, 0, std::min(all.right, dr.right - dr.left), std::min(all.bottom, dr.bottom - dr.top)};
            CopyRect(tmp, part, dp, dr.left, dr.top);
        } else {
            StretchCopy(tmp, all, dp, dr, kind != D3DX_FILTER_POINT);
        }
        d->MarkDrawn();
        return D3D_OK;
    }
    if (kind == D3DX_FILTER_NONE) {
        // Same cropping as in the keyed branch, but in source surface coordinates, so it is offset
        // by the corner of sr.
        const RECT part = {sr.left, sr.top, sr.left + std::min(sr.right - sr.left, dr.right - dr.left),
                           sr.top + std::min(sr.bottom - sr.top, dr.bottom - dr.top)};
        CopyRect(sp, part, dp, dr.left, dr.top);
    } else {
        // Only D3DX_FILTER_POINT clears the last argument; linear, triangle and box filtering all
        // give the same result here.
        StretchCopy(sp, sr, dp, dr, kind != D3DX_FILTER_POINT);
    }
    d->MarkDrawn();
    return D3D_OK;
}

// Runs function over each level separately, row by row, as smaller levels are evaluated afresh and
// not scaled down from the first. The callback returns nothing, so it can't abort the fill.
HRESULT D3DXFillTexture(IDirect3DTexture9* texture, LPD3DXFILL2D function, void* data) {
    using namespace mirabu::d3d;
    if (texture == nullptr || function == nullptr) {
        return D3DERR_INVALIDCALL;
    }
    CSoftTexture* t = CSoftTexture::From(texture);
    for (UINT l = 0; l < t->InternalLevels(); ++l) {
        CPixelBuffer& p = t->LevelSurface(l)->Pixels();
        const D3DXVECTOR2 size(1.0f / p.Width(), 1.0f / p.Height());
        std::vector<uint32_t> row(p.Width());
        for (UINT y = 0; y < p.Height(); ++y) {
            for (UINT x = 0; x < p.Width(); ++x) {
                // The half-texel offset samples centres: with a width of 4, x = 0 gives 0.125 and
                // x = 3 gives 0.875.
                const D3DXVECTOR2 tc((x + 0.5f) / p.Width(), (y + 0.5f) / p.Height());
                // Declared inside the loop so that it starts at zero for each texel; components
                // the callback leaves unset don't carry over from the previous one.
                D3DXVECTOR4 c;
                function(&c, &tc, &size, data);
                // Clamping first keeps an out-of-range colour from spilling into neighbouring
                // bytes. The product is rounded, not truncated: 0.5 gives 127.5 and then 128.
                auto q = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
                // Packs as ARGB with w as alpha in the top byte, so (1, 0, 0, 1) becomes
                // 0xFFFF0000. PackRow then converts the finished row to the format of the level.
                row[x] = (q(c.w) << 24) | (q(c.x) << 16) | (q(c.y) << 8) | q(c.z);
            }
            PackRow(p.Format(), row.data(), p.Row(y), static_cast<int>(p.Width()));
        }
    }
    // The rectangle reaches to the largest signed 32-bit value, so it covers a texture of any size
    // without looking up its dimensions.
    t->AddDirty({0, 0, 0x7FFFFFFF, 0x7FFFFFFF});
    return D3D_OK;
}
