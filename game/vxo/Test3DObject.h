// VXO objects: quads, sound emitters and grouping nodes in one tree, each with its transform,
// colour and draw settings, and the round ground shadows that follow them.
#pragma once

#include "game/vxo/VxoQuad.h"
#include "platform/d3d/D3DX9.h"

class CTest3DObject;
class CVTexture;

class CTreeObjectLink {
public:
    explicit CTreeObjectLink(CTest3DObject* owner = nullptr) : m_owner(owner) {}
    virtual ~CTreeObjectLink() {
        DetachChildren();
        Unlink();
    }
    CTreeObjectLink(const CTreeObjectLink&) = delete;
    CTreeObjectLink& operator=(const CTreeObjectLink&) = delete;

    // Links this as parent's last child (first with asFirst); a link to itself is refused.
    void SetBaseObject(CTreeObjectLink* parent, bool asFirst);
    void Unlink();
    // Every child loses its parent and keeps its own subtree.
    void DetachChildren();

    CTreeObjectLink* m_parent = nullptr;
    CTreeObjectLink* m_firstChild = nullptr;
    CTreeObjectLink* m_next = nullptr;
    CTreeObjectLink* m_prev = nullptr;
    CTest3DObject* m_owner;

protected:
    void LinkUnder(CTreeObjectLink* parent, bool asFirst);
};

class CTest3DMatrix {
public:
    CTest3DMatrix() { Reset(); }

    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y, float z);
    void SetPivot(float x, float y, float z);
    // Relative to the base rotation.
    void SetRotation(float x, float y, float z);
    void SetBaseRotation(float x, float y, float z);
    void GetRotation(D3DXVECTOR3* out) const;
    void GetPosition(D3DXVECTOR3* out) const { *out = m_position; }
    void GetWorldPosition(D3DXVECTOR3* out) const;
    void SetBaseMatrix(CTest3DMatrix* base, INT32 index);
    void Reset();
    // The object that owns this transform supplies its parent and its pass flags.
    void Update(CTest3DObject* object);
    void Update2D(CTest3DObject* object, bool parentIs2D);
    void GetWorldViewProjection(D3DXMATRIX* out, const D3DXMATRIX* view,
                                const D3DXMATRIX* projection) const;
    void ProjectToScreen(POINT* out, const D3DXMATRIX* view, const D3DXMATRIX* projection) const;

    static D3DXMATRIX RotationMatrix(float x, float y, float z);

    D3DXMATRIX m_translation, m_rotationMatrix, m_scaling, m_pivotMatrix;
    D3DXVECTOR3 m_position, m_rotation, m_scale, m_pivot, m_baseRotation;
    bool m_positionChanged = true, m_rotationChanged = true, m_scaleChanged = true,
         m_pivotChanged = true;
    D3DXMATRIX m_local, m_world;
    bool m_updated = false;
    bool m_hasBase = false;
    CTest3DMatrix* m_base = nullptr;
    INT32 m_baseIndex = -1;
    INT32 m_poolIndex = -1;
    // Values the theater keeps with a layer; drawing does not use them.
    float m_valueA = 0.0f, m_valueB = 0.0f;

private:
    D3DXVECTOR3 UsedPosition(CTest3DObject* object, bool flipY) const;

    // What `Update` made its local matrix from (position as used, rotation, scale, pivot) and
    // the product; `Update2D` and `Reset` make them stale.
    static constexpr int kLocalKeySize = 12;
    float m_localKey[kLocalKeySize] = {};
    bool m_localKeyValid = false;
    D3DXMATRIX m_localMade;
};

struct SVxoColor {
    BYTE r = 255, g = 255, b = 255, a = 255;
    bool operator==(const SVxoColor&) const = default;
};

// Per channel floor(own x parent / 255).
SVxoColor VxoColorModulate(SVxoColor own, SVxoColor parent);

// The shadow's alpha factor at a world height.
float VxoShadowHeightFactor(float y);

class CTest3DObject : public CTreeObjectLink {
public:
    CTest3DObject();
    ~CTest3DObject() override;

    void SetBaseObject(CTest3DObject* parent, INT32 baseIndex, bool asFirst);
    void Release();
    void ResetState();
    void SetColor(BYTE r, BYTE g, BYTE b, BYTE a);
    void SetAlpha(float alpha);
    void SetSize(INT32 width, INT32 height);
    void SetTextureRecord(INT32 index) { m_textureRecord = index; }
    // Deletes an own video texture, forgets a shared one.
    void ReleaseVTexture();
    // Around a device reset: an own video texture gives up its device memory, then gets it back.
    void SurrenderTexture();
    void RestoreTexture();
    void SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, DWORD minZ, DWORD maxZ);
    void SetBasis(const D3DXMATRIX& basis);
    void AllocPathBuffer();
    void AllocSecondPathBuffer();
    void UpdateTree(bool frontPass);
    void Draw();
    // Later siblings first, children before their parent.
    void DrawTree();
    CTest3DObject* Parent() const { return m_parent ? m_parent->m_owner : nullptr; }

    INT32 m_textureRecord = -1;
    CVTexture* m_vtexture = nullptr;
    // The video texture belongs to another object (a sub-motion's) and is not deleted here.
    bool m_sharedTexture = false;
    bool m_billboard = false;
    VxoQuad m_quad;
    CTest3DMatrix m_matrix;
    bool m_hasBasis = false;
    D3DXMATRIX m_basis;
    SVxoColor m_color, m_effective;
    bool m_colorChanged = false;
    DWORD m_blendMode = 1, m_drawType = 3, m_addressMode = 3, m_depthFunc = 8;
    bool m_shown = false, m_visible = false, m_is2D = false, m_subMotion = false;
    INT32 m_nestLevel = -1;
    INT32 m_width = 0, m_halfWidth = 0, m_height = 0, m_halfHeight = 0;
    BYTE* m_path[2] = {};
    INT32 m_baseIndex = -1;
    bool m_inUse = false;
    CTreeObjectLink m_drawLink;
    CTest3DObject* m_ground = nullptr;
    INT32 m_poolIndex = -1;
    INT32 m_shadowIndex = -1;
    INT32 m_furtherIndex = -1;
    DWORD m_stateKind = 0;
    bool m_cameraTarget = false;
    bool m_firstPass = false;
    bool m_audible = false, m_randomSound = false, m_keptSound = false, m_hasParent = false;
    INT32 m_camera = -1;
    DWORD m_cameraWeight = 0;
    bool m_wantsShadow = false, m_hidden = false, m_matrixFrozen = false;
    INT32 m_event = 0;
    bool m_hasViewport = false;
    DWORD m_viewport[6] = {};
    bool m_noColorInheritance = false, m_frontPass = false;
    void* m_player = nullptr;
};

constexpr DWORD VXO_PATH_BUFFER_BYTES = 1272;
constexpr DWORD VXO_OBJECT_POOL_SIZE = 9216;

// The shared object pool that shadow indices refer to (set by the players' set-up).
void SetVxoObjectPool(CTest3DObject* pool, DWORD count);
CTest3DObject* GetVxoPoolObject(INT32 index);
// The camera's billboard basis (identity until a camera sets it).
D3DXMATRIX* GetVxoBillboardBasis();

// What the two walks of the draw tree share: the device, the pass flag (true in the first
// walk), the pass camera's view and projection, and whether the 2D transforms are set.
struct SVxoDrawPass {
    IDirect3DDevice9* device = nullptr;
    bool firstPass = true;
    bool transforms2D = false;
    D3DXMATRIX view;
    D3DXMATRIX projection;
};
SVxoDrawPass& GetVxoDrawPass();
