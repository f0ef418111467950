// A placed, animated mesh: position, rotation and scale moved by three key tracks.
#pragma once

#include "game/vgssceneutil/VGSIO.h"
#include "game/vgssceneutil/VGSTrack.h"
#include "platform/d3d/D3DX9.h"

class CVGSMesh;
class CVGSMaterial;

enum : DWORD {
    VGSOBJ_VISIBLE = 0x1,
    VGSOBJ_NO_TEXTURES = 0x200,
    VGSOBJ_NO_TEXTURE2 = 0x400,
    VGSOBJ_WIREFRAME = 0x800,
    VGSOBJ_FLAT = 0x1000,
    VGSOBJ_NO_CULL = 0x2000,
    VGSOBJ_NO_LIGHTING = 0x10000,
    VGSOBJ_NO_FOG = 0x20000,
    VGSOBJ_NO_FILTER = 0x80000,
    VGSOBJ_ROTATE_YXZ = 0x1000000,
};

// The material flag bits an object's (and the scene's) draw flags switch off.
DWORD VGSDrawMask(DWORD drawFlags);

class CVGSObject : public CVGSIO {
public:
    CVGSObject() { Reset(); }
    ~CVGSObject() override;
    CVGSObject(const CVGSObject&) = delete;
    CVGSObject& operator=(const CVGSObject&) = delete;

    void Reset();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    void SetTextureFilter(DWORD mag, DWORD min) {
        m_mag = mag;
        m_min = min;
    }
    void GetMatrix(D3DXMATRIX* out) const;
    HRESULT SetWorld(IDirect3DDevice9* device, const D3DXMATRIX* pass);
    HRESULT Animate(DWORD ms);
    void StartTracks();

    // -1 for a null material, 1 for a material without the enabled bit, else 0 or a failure.
    HRESULT ApplyMaterial(IDirect3DDevice9* device, CVGSMaterial* material, DWORD drawFlags);
    HRESULT DrawMesh(IDirect3DDevice9* device, const D3DXMATRIX* pass, DWORD drawFlags);

    const WCHAR* GetMeshName() const { return m_meshName; }
    CVGSMesh* GetMesh() const { return m_mesh; }
    void SetMesh(CVGSMesh* mesh) { m_mesh = mesh; }
    DWORD GetDrawOrder() const { return m_drawOrder; }
    CVGSKeyTrack& GetTrack(DWORD i) { return m_tracks[i]; }

    // file values, then base and offset of position, rotation and scale
    float filePosition[3];
    float fileRotation[3];
    float fileScale[3];
    float basePosition[3];
    float positionOffset[3];
    float baseRotation[3];
    float rotationOffset[3];
    float baseScale[3];
    float scaleOffset[3];

private:
    WCHAR m_meshName[vgs::kNameUnits];
    CVGSMesh* m_mesh = nullptr;
    DWORD m_drawOrder = 0;
    DWORD m_mag = D3DTEXF_POINT;
    DWORD m_min = D3DTEXF_POINT;
    SVGSKey* m_keys[3] = {};
    CVGSKeyTrack m_tracks[3];
};
