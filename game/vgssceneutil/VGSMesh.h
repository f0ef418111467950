// Meshes (five attribute arrays and face groups) and the materials that set the fixed-function
// pipeline for each group.
#pragma once

#include "game/vgssceneutil/VGSIO.h"
#include "game/vgssceneutil/VGSTexture.h"
#include "game/vgssceneutil/VGSTrack.h"
#include "platform/d3d/D3DX9.h"

// ApplyMaterial tests the enabled bit and skips a group whose material lacks it. The lighting, fog
// and filter bits also pass unchanged from an object's draw flags into VGSDrawMask's result, so
// their values must agree with the object flags.
enum : DWORD {
    VGSMAT_ENABLED = 0x1,
    VGSMAT_TEXTURE1 = 0x2,
    VGSMAT_TEXTURE2 = 0x4,
    VGSMAT_GOURAUD = 0x8,
    VGSMAT_SOLID = 0x10,
    VGSMAT_CULL_CW = 0x20,
    VGSMAT_CULL_CCW = 0x40,
    VGSMAT_CULL_NONE = 0x80,
    VGSMAT_ZWRITE = 0x100,
    VGSMAT_LIGHTING = 0x10000,
    VGSMAT_FOG = 0x20000,
    VGSMAT_FILTER = 0x80000,
};

// Each second-layer bit is the matching first-layer bit shifted left by eight: 0x80 becomes 0x8000
// and 0x40 becomes 0x4000.
enum : DWORD {
    VGSSTAGE_TEXTURE1_OFF = 0x80,
    VGSSTAGE_TEXTURE2_OFF = 0x8000,
    VGSSTAGE0_POINT = 0x40,
    VGSSTAGE1_POINT = 0x4000,
};

class CVGSMaterial : public CVGSIO {
public:
    // The in-class initialisers run before this body, so Reset finds null key and texture pointers
    // even on a new object.
    CVGSMaterial() { Reset(); }
    ~CVGSMaterial() override;
    CVGSMaterial(const CVGSMaterial&) = delete;
    CVGSMaterial& operator=(const CVGSMaterial&) = delete;

    void Reset();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    HRESULT GetKeys(DWORD layer, DWORD* count, const SVGSKey** keys) const;
    // The mask is in VGSMAT bits, as built by VGSDrawMask. When an object draws, this call comes
    // first and SetStage follows for stage 0 and then stage 1.
    HRESULT Apply(IDirect3DDevice9* device, DWORD mask, DWORD mag, DWORD min);
    HRESULT SetStage(IDirect3DDevice9* device, DWORD stage);
    void UpdateMaterial();

    DWORD stageFlags;
    BYTE diffuse[4];
    BYTE specular[4];
    BYTE ambient[4];
    BYTE emissive[4];
    float power;
    D3DMATERIAL9 material;
    WORD alphaRef;
    WCHAR texture1[vgs::kNameUnits];
    WCHAR texture2[vgs::kNameUnits];
    CVGSTexture* boundTexture1 = nullptr;
    CVGSTexture* boundTexture2 = nullptr;
    SVGSKey* keys[2] = {};
    DWORD keyCount[2] = {};
};

// Indices are 16-bit, so a group can only address vertices 0 to 65535 of its mesh.
struct SVGSFaceGroup {
    DWORD triangles = 0;
    WCHAR materialName[vgs::kNameUnits] = {};
    WORD* indices = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    WORD* vertices = nullptr; // the distinct vertices, in order of first use
    DWORD vertexCount = 0;
    // Null makes ApplyMaterial fail, which ends the whole object's draw; a material that is merely
    // not enabled costs only its own group.
    CVGSMaterial* material = nullptr;
    CVGSKeyTrack tracks[2];
};

// The visible bit is tested before each group is drawn. The changed bits stand one for each of the
// five attribute arrays, from 0x10000 upwards.
enum : DWORD {
    VGSMESH_VISIBLE = 0x1,
    VGSMESH_CHANGED_POSITIONS = 0x10000,
    VGSMESH_CHANGED_NORMALS = 0x20000,
    VGSMESH_CHANGED_COLOURS = 0x40000,
    VGSMESH_CHANGED_TEXCOORDS1 = 0x80000,
    VGSMESH_CHANGED_TEXCOORDS2 = 0x100000,
};

class CVGSMesh : public CVGSIO {
public:
    enum { kStreams = 5 };

    CVGSMesh() { Reset(); }
    ~CVGSMesh() override;
    // The mesh holds raw array and buffer pointers, which a member-wise copy would share between
    // two objects.
    CVGSMesh(const CVGSMesh&) = delete;
    CVGSMesh& operator=(const CVGSMesh&) = delete;

    void Reset();
    HRESULT Read(HANDLE file, ByteReader readBytes, StringReader readString) override;
    DWORD GetRecordSize() override;

    HRESULT AllocVertices(DWORD count);
    HRESULT AllocGroups(DWORD count);
    HRESULT BuildGroupVertexLists();
    HRESULT MakeBaseCopies();

    float* GetPositions(bool mark);
    DWORD* GetColours(bool mark);
    float* GetTexCoords(bool mark, DWORD layer);
    const float* GetBaseTexCoords(DWORD layer) const;
    const DWORD* GetBaseColours() const { return m_baseColours; }
    const float* GetNormals() const { return m_normals; }

    HRESULT ComputeBox();
    HRESULT CreateBuffers(IDirect3DDevice9* device, bool hardware);
    HRESULT CreateIndexBuffers(IDirect3DDevice9* device, bool hardware);
    // DrawMesh calls this with force false ahead of SetStreams on every draw, so array edits must
    // be finished before the draw begins.
    HRESULT UpdateBuffers(bool force);
    HRESULT SetStreams(IDirect3DDevice9* device);
    // The group's triangle count, 0 when it does not exist or the call fails.
    DWORD SetGroupIndices(IDirect3DDevice9* device, DWORD group);
    void ReleaseBuffers();
    void BindMaterialTracks();
    HRESULT Animate(DWORD ms);

    DWORD GetVertexCount() const { return m_vertexCount; }
    DWORD GetGroupCount() const { return m_groupCount; }
    // An index at or past the group count gives null, as does any index on an empty mesh. DrawMesh
    // skips the null test because its loop stays below the count.
    SVGSFaceGroup* GetGroup(DWORD i) { return i < m_groupCount ? &m_groups[i] : nullptr; }
    DWORD GetCurrentLayer() const { return m_layer; }
    const CVGSBoundingBox& GetBox() const { return m_box; }

private:
    void FreeArrays();
    HRESULT ReadColours(HANDLE file, ByteReader readBytes, DWORD count);

    DWORD m_vertexCount = 0;
    float* m_positions = nullptr;
    float* m_normals = nullptr;
    DWORD* m_colours = nullptr;
    float* m_texCoords[2] = {};
    // These start null and the base getters for colours hand the pointer out as it is, so a caller
    // can receive null.
    float* m_basePositions = nullptr;
    float* m_baseNormals = nullptr;
    DWORD* m_baseColours = nullptr;
    float* m_baseTexCoords[2] = {};
    DWORD m_groupCount = 0;
    SVGSFaceGroup* m_groups = nullptr;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexBuffer9* m_buffers[kStreams] = {};
    DWORD m_layer = 0;
    CVGSBoundingBox m_box;
};
