// The elements that set up the frame around the meshes: background (clear colour), bloom
// (glow pass over the finished frame), directional light, linear fog and camera.
#pragma once

#include "game/vgssceneutil/VGSIO.h"
#include "game/vgssceneutil/VGSTexture.h"
#include "platform/d3d/D3DX9.h"

struct IDirect3DDevice9;

// Each byte / 255.0.
void VGSColorToFloat4(const BYTE colour[4], float out[4]);

// ReadRecord in the base class fills the header and the name and then calls the overridden Read,
// so an element kind supplies only the fields that follow the name.
class CVGSBackGround : public CVGSIO {
public:
    CVGSBackGround() { Reset(); }
    void Reset();
    // Take the fields through readBytes and readString: they update the running CRC and the count
    // of bytes left, and a plain ReadFile would leave its bytes out of both.
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    BYTE colour[4]; // red, green, blue, unused
};

class CVGSLight : public CVGSIO {
public:
    CVGSLight() { ResetAll(); }
    void Reset();
    void ResetAll();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;
    HRESULT Apply(IDirect3DDevice9* device);
    // Rebuilds the D3DLIGHT9 form from the file values.
    void UpdateLight();

    BYTE diffuse[4];
    BYTE specular[4];
    BYTE ambient[4];
    float direction[3];
    // Derived from the four fields above, so after a change to a colour or the direction it stays
    // stale until UpdateLight runs.
    D3DLIGHT9 light;
};

class CVGSFog : public CVGSIO {
public:
    CVGSFog() { Reset(); }
    void Reset();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;
    HRESULT Apply(IDirect3DDevice9* device);

    float start;
    float end;
    BYTE colour[4];
};

// Handed to ProjectToScreen, which takes no device and so has to be told the size it projects
// into.
struct SVGSViewportSize {
    UINT width;
    UINT height;
};

class CVGSCamera : public CVGSIO {
public:
    CVGSCamera() { Reset(); }
    void Reset();
    void ResetParams();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    void SetEye(float x, float y, float z);
    void SetEye(const D3DXVECTOR3* eye);
    void SetTarget(float x, float y, float z);
    void SetTarget(const D3DXVECTOR3* target);
    // Stores the angle and nothing else: the view matrix keeps the old roll until it is built
    // again.
    void SetRoll(float degrees) { roll = degrees; }
    // Like SetRoll, this leaves the matrices as they are until the next build of the view.
    void SetOffset(float x, float y, float z) { offset = D3DXVECTOR3(x, y, z); }
    void GetEye(D3DXVECTOR3* out, bool withoutOffset) const;
    void GetTarget(D3DXVECTOR3* out, bool withoutOffset) const;
    // Writes through the pointer without a null test, so the caller must pass a real vector.
    void GetOffset(D3DXVECTOR3* out) const { *out = offset; }
    void CopyLens(const CVGSCamera* other);
    // The up vector the view is built with.
    D3DXVECTOR3 GetUp() const;

    HRESULT Apply(IDirect3DDevice9* device);
    HRESULT ApplyView(IDirect3DDevice9* device);
    // 1 when the projected point lies inside the viewport.
    int ProjectToScreen(POINT* point, INT32* inFront, float* distance, float* depth, float x,
                        float y, float z, const SVGSViewportSize& viewport,
                        const D3DXMATRIX* world);

    float fov;
    float nearClip;
    float farClip;
    float lens[4];
    D3DXMATRIX view;
    D3DXMATRIX inverseView;
    D3DXMATRIX projection;
    float aspect;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 target;
    D3DXVECTOR3 offset;
    float roll;
    float distance;
    D3DXVECTOR3 direction;

private:
    void UpdateDirection();
    void BuildView();
};

class CVGSBloom : public CVGSIO {
public:
    CVGSBloom() { Reset(); }
    void Reset();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    // Keeps the bare pointer and takes no reference, so the texture has to stay alive for as long
    // as it is set here.
    void SetSource(IDirect3DTexture9* texture) { source = texture; }
    HRESULT RunPass(IDirect3DDevice9* device, UINT width, UINT height, CVGSTexture* a,
                    CVGSTexture* b);

    // Static, like SwitchTarget: both work on the device they are given and cannot see the radius,
    // alphas or source of an element.
    static HRESULT SetStates(IDirect3DDevice9* device);
    HRESULT CopyScreen(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DTexture9* a,
                       UINT size);
    static HRESULT SwitchTarget(IDirect3DDevice9* device, IDirect3DTexture9* texture, UINT size,
                                bool endSceneFirst);

    BYTE radius;
    BYTE addAlpha;
    BYTE overlayAlpha;
    IDirect3DTexture9* source;
};

HRESULT VGSDrawQuad(IDirect3DDevice9* device, float x, float y, const RECT& rect, BYTE alpha,
                    IDirect3DTexture9* texture, D3DCOLOR rgb);
HRESULT VGSBlendOpaque(IDirect3DDevice9* device);
HRESULT VGSBlendAlpha(IDirect3DDevice9* device);
HRESULT VGSBlendAdd(IDirect3DDevice9* device, BOOL enable);
HRESULT VGSBlendMultiply(IDirect3DDevice9* device, BOOL enable);
