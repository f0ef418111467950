/*
 * Gives the elements of a 3D scene (background, light, fog, camera and bloom) their defaults,
 * loads their fields from a file and puts their settings on a Direct3D 9 device. Each Read takes
 * its fields in a fixed order through the byte reader it is handed. The light and camera also keep
 * values derived from their fields, which have to be rebuilt after a change before the device sees
 * them. Bloom works on the finished picture: it shrinks the screen into one work texture, then
 * draws back and forth between two, and lays the blurred result over the screen.
 */
#include "game/vgssceneutil/VGSElements.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 0.01745329238474369f;

void SetColour(BYTE out[4], BYTE r, BYTE g, BYTE b, BYTE a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

D3DCOLORVALUE ColourValue(const BYTE colour[4]) {
    float f[4];
    VGSColorToFloat4(colour, f);
    return {f[0], f[1], f[2], f[3]};
}

// A float truncated towards zero into the integer range (NaN and infinities go to the edge,
// so they always count as outside).
LONG TruncateToLong(float v) {
    // The test is negated so that NaN, which fails every comparison, takes this branch too;
    // converting NaN or an out-of-range float to an integer is undefined.
    if (!(v > -2147483648.0f)) {
        return LONG(0x80000000u);
    }
    if (v >= 2147483647.0f) {
        return 0x7FFFFFFF;
    }
    return LONG(v);
}

// The field order is the one kBloomFvf stands for: transformed position, diffuse colour, one
// texture coordinate pair. The two have to change together.
struct SBloomVertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
};
constexpr DWORD kBloomFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Corners are numbered top left, top right, bottom left, bottom right. Both triangles run
// anticlockwise on screen, which Direct3D culls by default, so the quad needs culling switched
// off, as SetStates does.
constexpr WORD kQuadIndices[6] = {2, 1, 0, 3, 1, 2};
// Quads stretch the whole work texture, while copies and viewports cover 256 by 256 pixels, so
// both textures have to be of that size.
constexpr UINT kWorkSize = 256;

// Stops at the first failure and leaves the states set before it as they are.
HRESULT SetBlend(IDirect3DDevice9* d, DWORD src, DWORD dest, BOOL blend, BOOL test, DWORD func,
                 DWORD ref) {
    HRESULT hr;
    if (FAILED(hr = d->SetRenderState(D3DRS_SRCBLEND, src)) ||
        FAILED(hr = d->SetRenderState(D3DRS_DESTBLEND, dest)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ALPHABLENDENABLE, blend)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ALPHATESTENABLE, test)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ALPHAFUNC, func)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ALPHAREF, ref))) {
        return hr;
    }
    return S_OK;
}

} // namespace

void VGSColorToFloat4(const BYTE colour[4], float out[4]) {
    for (int i = 0; i < 4; ++i) {
        out[i] = float(colour[i]) / 255.0f;
    }
}

// ---------------------------------------------------------------------------------------------
void CVGSBackGround::Reset() {
    ResetHeader(0);
    SetColour(colour, 0, 0, 0, 0);
}

// The reader is a pointer to a member function, hence the call through this.
HRESULT CVGSBackGround::Read(HANDLE file, ByteReader readBytes, StringReader) {
    return (this->*readBytes)(file, colour, 4);
}

DWORD CVGSBackGround::GetRecordSize() {
    // The size depends on the name's length, so it has to be asked for again after the name
    // changes.
    return vgs::kFixedBackground + vgs::StringSize(VGSStringUnits(m_name));
}

// ---------------------------------------------------------------------------------------------
void CVGSLight::Reset() {
    SetColour(diffuse, 192, 192, 192, 255);
    SetColour(specular, 255, 255, 255, 255);
    SetColour(ambient, 64, 64, 64, 255);
    direction[0] = 0;
    direction[1] = -1;
    direction[2] = 0;
    UpdateLight();
}

// Light's Reset leaves the header alone, unlike that of the other elements, so the full reset
// clears it here.
void CVGSLight::ResetAll() {
    ResetHeader(0);
    Reset();
}

// Rebuilds the Direct3D structure from the byte colours and the direction. Apply sends only this
// structure, so a changed field has no effect until this has run. The memset leaves the unused
// position, range and attenuation at zero.
void CVGSLight::UpdateLight() {
    std::memset(&light, 0, sizeof(light));
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = ColourValue(diffuse);
    light.Specular = ColourValue(specular);
    light.Ambient = ColourValue(ambient);
    light.Direction = {direction[0], direction[1], direction[2]};
}

// If a read fails midway, the fields before it are already replaced, but the light structure keeps
// its old contents.
HRESULT CVGSLight::Read(HANDLE file, ByteReader readBytes, StringReader) {
    HRESULT hr;
    if (FAILED(hr = (this->*readBytes)(file, diffuse, 4)) ||
        FAILED(hr = (this->*readBytes)(file, specular, 4)) ||
        FAILED(hr = (this->*readBytes)(file, ambient, 4)) ||
        FAILED(hr = ReadFloats(file, readBytes, direction, 3))) {
        return hr;
    }
    UpdateLight();
    return S_OK;
}

DWORD CVGSLight::GetRecordSize() {
    return vgs::kFixedLight + vgs::StringSize(VGSStringUnits(m_name));
}

HRESULT CVGSLight::Apply(IDirect3DDevice9* device) {
    light.Type = D3DLIGHT_DIRECTIONAL;
    // This only fills light 0. Switching it on with LightEnable and turning lighting on are left
    // to the caller.
    const HRESULT hr = device->SetLight(0, &light);
    return FAILED(hr) ? hr : S_OK;
}

// ---------------------------------------------------------------------------------------------
void CVGSFog::Reset() {
    ResetHeader(0);
    start = 100.0f;
    end = 250.0f;
    SetColour(colour, 255, 255, 255, 255);
}

HRESULT CVGSFog::Read(HANDLE file, ByteReader readBytes, StringReader) {
    HRESULT hr;
    if (FAILED(hr = ReadFloats(file, readBytes, &start, 1)) ||
        FAILED(hr = ReadFloats(file, readBytes, &end, 1))) {
        return hr;
    }
    return (this->*readBytes)(file, colour, 4);
}

DWORD CVGSFog::GetRecordSize() {
    return vgs::kFixedFog + vgs::StringSize(VGSStringUnits(m_name));
}

HRESULT CVGSFog::Apply(IDirect3DDevice9* device) {
    // The macro takes alpha first, while the bytes are stored red, green, blue, alpha.
    const D3DCOLOR c = D3DCOLOR_ARGB(colour[3], colour[0], colour[1], colour[2]);
    DWORD startBits, endBits;
    // Render states are DWORDs, and the fog distances must arrive as the float's bit pattern:
    // 100.0f has to go in as 0x42C80000, where a cast would pass the integer 100.
    std::memcpy(&startBits, &start, 4);
    std::memcpy(&endBits, &end, 4);
    HRESULT hr;
    // Linear fog is worked out per vertex, with table fog off. Whether fog is drawn at all is not
    // set here.
    if (FAILED(hr = device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR)) ||
        FAILED(hr = device->SetRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE)) ||
        FAILED(hr = device->SetRenderState(D3DRS_FOGCOLOR, c)) ||
        FAILED(hr = device->SetRenderState(D3DRS_FOGSTART, startBits)) ||
        FAILED(hr = device->SetRenderState(D3DRS_FOGEND, endBits))) {
        return hr;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
void CVGSCamera::Reset() {
    ResetHeader(0);
    ResetParams();
}

void CVGSCamera::ResetParams() {
    // In radians, about 43.5 degrees; Apply hands it to D3DX as the vertical angle.
    fov = 0.7597416f;
    nearClip = 1.0f;
    farClip = 2000.0f;
    lens[0] = 45.0f;
    lens[1] = 75.0f;
    lens[2] = 60.0f;
    lens[3] = 150.0f;
    D3DXMatrixIdentity(&view);
    D3DXMatrixIdentity(&inverseView);
    D3DXMatrixIdentity(&projection);
    aspect = 4.0f / 3.0f;
    eye = target = offset = D3DXVECTOR3(0, 0, 0);
    roll = 0;
    distance = 0;
    direction = D3DXVECTOR3(0, 0, 0);
}

HRESULT CVGSCamera::Read(HANDLE file, ByteReader readBytes, StringReader) {
    HRESULT hr;
    // Only the lens is stored in the file; eye, target, offset and roll keep their values.
    if (FAILED(hr = ReadFloats(file, readBytes, &fov, 1)) ||
        FAILED(hr = ReadFloats(file, readBytes, &nearClip, 1)) ||
        FAILED(hr = ReadFloats(file, readBytes, &farClip, 1))) {
        return hr;
    }
    return ReadFloats(file, readBytes, lens, 4);
}

DWORD CVGSCamera::GetRecordSize() {
    return vgs::kFixedCamera + vgs::StringSize(VGSStringUnits(m_name));
}

// The direction is the unit vector from the target to the eye, not the way the camera looks. An
// eye at (0, 3, 4) with the target at the origin gives distance 5 and direction (0, 0.6, 0.8).
// When both points coincide it stays zero, which avoids dividing by zero. The offset moves both
// points alike and so plays no part.
void CVGSCamera::UpdateDirection() {
    const D3DXVECTOR3 d = eye - target;
    distance = D3DXVec3Length(&d);
    direction = distance != 0 ? d * (1.0f / distance) : D3DXVECTOR3(0, 0, 0);
}

void CVGSCamera::SetEye(float x, float y, float z) {
    eye = D3DXVECTOR3(x, y, z);
    UpdateDirection();
}

// Null leaves the eye where it is.
void CVGSCamera::SetEye(const D3DXVECTOR3* value) {
    if (value != nullptr) {
        SetEye(value->x, value->y, value->z);
    }
}

void CVGSCamera::SetTarget(float x, float y, float z) {
    target = D3DXVECTOR3(x, y, z);
    UpdateDirection();
}

void CVGSCamera::SetTarget(const D3DXVECTOR3* value) {
    if (value != nullptr) {
        SetTarget(value->x, value->y, value->z);
    }
}

// Without the flag the result includes the offset and is the point BuildView really looks from.
void CVGSCamera::GetEye(D3DXVECTOR3* out, bool withoutOffset) const {
    *out = withoutOffset ? eye : eye + offset;
}

void CVGSCamera::GetTarget(D3DXVECTOR3* out, bool withoutOffset) const {
    *out = withoutOffset ? target : target + offset;
}

// Position, aspect and matrices are not taken over, and the projection matrix stays old until
// Apply.
void CVGSCamera::CopyLens(const CVGSCamera* other) {
    fov = other->fov;
    nearClip = other->nearClip;
    farClip = other->farClip;
    std::memcpy(lens, other->lens, sizeof(lens));
}

// Roll is in degrees: 0 gives (0, 1, 0) and 90 gives (1, 0, 0). The vector stays in the world's XY
// plane whatever the view direction.
D3DXVECTOR3 CVGSCamera::GetUp() const {
    const float r = roll * kDegreesToRadians;
    return D3DXVECTOR3(std::sin(r), std::cos(r), 0);
}

void CVGSCamera::BuildView() {
    const D3DXVECTOR3 from = eye + offset;
    const D3DXVECTOR3 to = target + offset;
    const D3DXVECTOR3 up = GetUp();
    D3DXMatrixLookAtLH(&view, &from, &to, &up);
    // D3DXMatrixInverse returns null when the view can't be inverted; the identity then takes the
    // place of an undefined inverse.
    if (D3DXMatrixInverse(&inverseView, nullptr, &view) == nullptr) {
        D3DXMatrixIdentity(&inverseView);
    }
}

// The projection is built only here, so a changed lens or aspect needs Apply, while a moved camera
// needs just ApplyView.
HRESULT CVGSCamera::Apply(IDirect3DDevice9* device) {
    D3DXMatrixPerspectiveFovLH(&projection, fov, aspect, nearClip, farClip);
    const HRESULT hr = device->SetTransform(D3DTS_PROJECTION, &projection);
    if (FAILED(hr)) {
        return hr;
    }
    return ApplyView(device);
}

HRESULT CVGSCamera::ApplyView(IDirect3DDevice9* device) {
    BuildView();
    return device->SetTransform(D3DTS_VIEW, &view);
}

// Uses the view and projection as last built, so Apply has to run after a camera change and before
// this.
int CVGSCamera::ProjectToScreen(POINT* point, INT32* inFront, float* distanceOut, float* depth,
                                float x, float y, float z, const SVGSViewportSize& viewport,
                                const D3DXMATRIX* world) {
    const float hw = float(viewport.width / 2);
    const float hh = float(viewport.height / 2);
    // Maps the range -1 to 1 to pixels and turns y downwards. On a 640 by 480 viewport, 0.5 in
    // both directions becomes x = 320 + 160 = 480 and y = 240 - 120 = 120.
    const D3DXMATRIX screen(hw, 0, 0, 0, 0, -hh, 0, 0, 0, 0, 1, 0, hw, hh, 0, 1);
    D3DXMATRIX m = world != nullptr ? *world * view : view;
    m = m * projection * screen;
    const D3DXVECTOR3 p(x, y, z);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &p, &m);
    point->x = TruncateToLong(out.x / out.w);
    point->y = TruncateToLong(out.y / out.w);
    if (inFront != nullptr) {
        *inFront = out.w >= 0 ? 1 : 0;
    }
    if (distanceOut != nullptr) {
        const D3DXVECTOR3 d = eye + offset - p;
        *distanceOut = D3DXVec3Length(&d);
    }
    if (depth != nullptr) {
        *depth = out.z / out.w;
    }
    // A negative coordinate becomes a huge DWORD, so one comparison covers both edges. The result
    // speaks for x and y only: a point behind the camera can still give 1, and inFront tells the
    // two apart.
    return DWORD(point->x) < viewport.width && DWORD(point->y) < viewport.height ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
void CVGSBloom::Reset() {
    ResetHeader(0);
    radius = 4;
    addAlpha = 128;
    overlayAlpha = 0;
    // A null source makes CopyScreen read the back buffer. The pointer is only cleared, not
    // released.
    source = nullptr;
}

HRESULT CVGSBloom::Read(HANDLE file, ByteReader readBytes, StringReader) {
    // Reading into a buffer keeps the old settings when the read fails. The fourth byte belongs to
    // the record but is not used.
    BYTE raw[4];
    const HRESULT hr = (this->*readBytes)(file, raw, 4);
    if (SUCCEEDED(hr)) {
        radius = raw[0];
        addAlpha = raw[1];
        overlayAlpha = raw[2];
    }
    return hr;
}

DWORD CVGSBloom::GetRecordSize() {
    return vgs::kFixedBloom + vgs::StringSize(VGSStringUnits(m_name));
}

HRESULT VGSBlendOpaque(IDirect3DDevice9* d) {
    return SetBlend(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, FALSE, FALSE, D3DCMP_ALWAYS, 255);
}

// The alpha test drops pixels whose alpha is below 16.
HRESULT VGSBlendAlpha(IDirect3DDevice9* d) {
    return SetBlend(d, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, TRUE, TRUE, D3DCMP_GREATEREQUAL,
                    16);
}

HRESULT VGSBlendAdd(IDirect3DDevice9* d, BOOL enable) {
    return SetBlend(d, D3DBLEND_SRCALPHA, D3DBLEND_ONE, enable, enable, D3DCMP_GREATEREQUAL, 16);
}

// Source times zero plus destination times source colour: the picture already there is multiplied
// by the one drawn.
HRESULT VGSBlendMultiply(IDirect3DDevice9* d, BOOL enable) {
    return SetBlend(d, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, enable, enable, D3DCMP_GREATEREQUAL, 16);
}

// Only the size of the rectangle counts; x and y place it, and the whole texture is stretched over
// it. The top byte of rgb is replaced by alpha, so white with alpha 64 becomes 0x40FFFFFF.
// DrawIndexedPrimitiveUP also clears the device's stream 0 and index buffer, which have to be set
// again before other drawing.
HRESULT VGSDrawQuad(IDirect3DDevice9* device, float x, float y, const RECT& rect, BYTE alpha,
                    IDirect3DTexture9* texture, D3DCOLOR rgb) {
    const float w = float(rect.right - rect.left);
    const float h = float(rect.bottom - rect.top);
    const D3DCOLOR c = (DWORD(alpha) << 24) | (rgb & 0xFFFFFF);
    const SBloomVertex v[4] = {{x, y, 0, 1, c, 0, 0},
                               {x + w, y, 0, 1, c, 1, 0},
                               {x, y + h, 0, 1, c, 0, 1},
                               {x + w, y + h, 0, 1, c, 1, 1}};
    HRESULT hr;
    if (FAILED(hr = device->SetTexture(0, texture)) ||
        FAILED(hr = device->SetTexture(1, nullptr)) || FAILED(hr = device->SetFVF(kBloomFvf)) ||
        FAILED(hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices,
                                                   D3DFMT_INDEX16, v, sizeof(SBloomVertex)))) {
        return hr;
    }
    return S_OK;
}

// Prepares flat drawing over everything, without depth, fog or lighting, and scales the texture by
// the vertex colour and alpha. RunPass does not put the earlier states back, so later drawing has
// to set its own.
HRESULT CVGSBloom::SetStates(IDirect3DDevice9* d) {
    HRESULT hr;
    if (FAILED(hr = d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD)) ||
        FAILED(hr = d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE)) ||
        FAILED(hr = d->SetRenderState(D3DRS_FOGENABLE, FALSE)) ||
        FAILED(hr = d->SetRenderState(D3DRS_LIGHTING, FALSE)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ZENABLE, FALSE)) ||
        FAILED(hr = d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE)) ||
        FAILED(hr = d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE)) ||
        FAILED(hr = d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT)) ||
        FAILED(hr = d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT)) ||
        FAILED(hr = VGSBlendOpaque(d)) ||
        FAILED(hr = d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR)) ||
        FAILED(hr = d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR))) {
        return hr;
    }
    return S_OK;
}

// With a source texture, the current target is first copied there at full size and then shrunk
// from it. The width and height must therefore fit inside both surfaces, or StretchRect fails.
HRESULT CVGSBloom::CopyScreen(IDirect3DDevice9* d, UINT width, UINT height, IDirect3DTexture9* a,
                              UINT size) {
    const RECT screen = {0, 0, LONG(width), LONG(height)};
    const RECT work = {0, 0, LONG(size), LONG(size)};
    IDirect3DSurface9* origin = nullptr;
    HRESULT hr;
    if (source != nullptr) {
        IDirect3DSurface9* current = nullptr;
        if (FAILED(hr = d->GetRenderTarget(0, &current))) {
            return hr;
        }
        if (FAILED(hr = source->GetSurfaceLevel(0, &origin))) {
            current->Release();
            return hr;
        }
        hr = d->StretchRect(current, &screen, origin, &screen, D3DTEXF_NONE);
        // GetRenderTarget added a reference, which is given back whether or not the copy worked.
        // The one on origin is held until the second copy is done.
        current->Release();
    } else {
        hr = d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &origin);
    }
    if (FAILED(hr)) {
        if (origin != nullptr) {
            origin->Release();
        }
        return hr;
    }
    IDirect3DSurface9* dest = nullptr;
    if (SUCCEEDED(hr = a->GetSurfaceLevel(0, &dest))) {
        hr = d->StretchRect(origin, &screen, dest, &work, D3DTEXF_NONE);
        dest->Release();
    }
    origin->Release();
    return hr;
}

// Leaves a scene open on the new target. The first switch of a pass therefore skips EndScene, and
// the later ones need it to close the scene of the previous switch.
HRESULT CVGSBloom::SwitchTarget(IDirect3DDevice9* d, IDirect3DTexture9* texture, UINT size,
                                bool endSceneFirst) {
    HRESULT hr;
    if (endSceneFirst && FAILED(hr = d->EndScene())) {
        return hr;
    }
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(hr = texture->GetSurfaceLevel(0, &surface))) {
        return hr;
    }
    D3DVIEWPORT9 vp;
    // The viewport is read before the switch because SetRenderTarget resets it; only its width and
    // height are replaced.
    hr = d->GetViewport(&vp);
    if (SUCCEEDED(hr)) {
        hr = d->SetRenderTarget(0, surface);
    }
    surface->Release();
    if (SUCCEEDED(hr)) {
        vp.Width = size;
        vp.Height = size;
        hr = d->SetViewport(&vp);
    }
    if (SUCCEEDED(hr)) {
        hr = d->BeginScene();
    }
    return hr;
}

// Must be called with no scene open and leaves none open when it succeeds. The two textures take
// turns as target and source, since one can't be read while it is being drawn to.
HRESULT CVGSBloom::RunPass(IDirect3DDevice9* d, UINT width, UINT height, CVGSTexture* textureA,
                           CVGSTexture* textureB) {
    if (d == nullptr || textureA == nullptr || textureB == nullptr) {
        return E_INVALIDARG;
    }
    IDirect3DTexture9* a = textureA->GetTexture();
    IDirect3DTexture9* b = textureB->GetTexture();
    if (a == nullptr || b == nullptr) {
        // Work textures that could not be made: the scene is drawn without its glow.
        return S_FALSE;
    }
    HRESULT hr = SetStates(d);
    if (FAILED(hr)) {
        return hr;
    }
    D3DVIEWPORT9 saved;
    if (FAILED(hr = d->GetViewport(&saved))) {
        return hr;
    }
    IDirect3DSurface9* savedTarget = nullptr;
    if (FAILED(hr = d->GetRenderTarget(0, &savedTarget))) {
        return hr;
    }
    const RECT work = {0, 0, LONG(kWorkSize), LONG(kWorkSize)};
    const RECT screen = {0, 0, LONG(width), LONG(height)};
    const D3DCOLOR white = 0xFFFFFF;
    // Draws shifted copies from the farthest to the nearest, so the nearest cover the others and
    // weigh most. Radius 4 gives eight quads, at -4, +4, -3, +3 and so on to +1. Radius 0 draws
    // none.
    auto blur = [&](IDirect3DTexture9* from, bool alongX) {
        for (int k = radius; k >= 1; --k) {
            const float s = float(k);
            HRESULT r = VGSDrawQuad(d, alongX ? -s : 0, alongX ? 0 : -s, work, 64, from, white);
            if (SUCCEEDED(r)) {
                r = VGSDrawQuad(d, alongX ? s : 0, alongX ? 0 : s, work, 32, from, white);
            }
            if (FAILED(r)) {
                return r;
            }
        }
        return S_OK;
    };
    // The lambda gives every failure the same way out, so that savedTarget is released below in
    // each case.
    [&] {
        // Drawing the copy and then multiplying it by itself squares the brightness: 200 falls to
        // about 157 but 100 to about 39, so mostly bright areas are left to glow. The squared
        // picture is blurred along x into b and along y into a. Finally b receives a twice, the
        // second time added, which doubles it. Linear filtering starts only there, for the
        // enlargement to screen size.
        if (FAILED(hr = CopyScreen(d, width, height, a, kWorkSize)) ||
            FAILED(hr = SwitchTarget(d, b, kWorkSize, false)) ||
            FAILED(hr = d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF404040, 1.0f, 0)) ||
            FAILED(hr = VGSBlendOpaque(d)) ||
            FAILED(hr = VGSDrawQuad(d, 0, 0, work, 255, a, white)) ||
            FAILED(hr = VGSBlendMultiply(d, TRUE)) ||
            FAILED(hr = VGSDrawQuad(d, 0, 0, work, 255, a, white)) ||
            FAILED(hr = SwitchTarget(d, a, kWorkSize, true)) || FAILED(hr = VGSBlendAlpha(d)) ||
            FAILED(hr = VGSDrawQuad(d, 0, 0, work, 255, b, white)) ||
            FAILED(hr = SwitchTarget(d, b, kWorkSize, true)) || FAILED(hr = VGSBlendAlpha(d)) ||
            FAILED(hr = blur(a, true)) || FAILED(hr = SwitchTarget(d, a, kWorkSize, true)) ||
            FAILED(hr = blur(b, false)) || FAILED(hr = SwitchTarget(d, b, kWorkSize, true)) ||
            FAILED(hr = d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)) ||
            FAILED(hr = d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)) ||
            FAILED(hr = VGSBlendAlpha(d)) ||
            FAILED(hr = VGSDrawQuad(d, 0, 0, work, 255, a, white)) ||
            FAILED(hr = VGSBlendAdd(d, TRUE)) ||
            FAILED(hr = VGSDrawQuad(d, 0, 0, work, 255, a, white)) ||
            FAILED(hr = VGSBlendAdd(d, TRUE)) || FAILED(hr = d->EndScene()) ||
            FAILED(hr = d->SetRenderTarget(0, savedTarget))) {
            return;
        }
        // Setting the target back does not bring back the old viewport, so it follows here, before
        // anything is drawn to the screen.
        D3DVIEWPORT9 vp = saved;
        if (FAILED(hr = d->SetViewport(&vp)) || FAILED(hr = d->BeginScene()) ||
            FAILED(hr = VGSBlendAlpha(d))) {
            return;
        }
        // The overlay blends the blurred picture over the screen, and the add below brightens it
        // with the doubled one. A strength of 0 skips its quad.
        if (overlayAlpha != 0 &&
            FAILED(hr = VGSDrawQuad(d, 0, 0, screen, overlayAlpha, a, white))) {
            return;
        }
        if (FAILED(hr = VGSBlendAdd(d, TRUE))) {
            return;
        }
        if (addAlpha != 0 &&
            FAILED(
                hr = VGSDrawQuad(d, 0, 0, screen, BYTE((DWORD(addAlpha) * 255) >> 8), b, white))) {
            return;
        }
        if (FAILED(hr = d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP)) ||
            FAILED(hr = d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP))) {
            return;
        }
        hr = d->EndScene();
    }();
    savedTarget->Release();
    return FAILED(hr) ? hr : S_OK;
}
