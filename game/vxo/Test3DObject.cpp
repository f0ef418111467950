#include "game/vxo/Test3DObject.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/dialog/WinDialog.h"

static_assert(sizeof(SVxoVertex) == 24, "FVF 0x142 vertices are 24 bytes");

namespace {

CTest3DObject* g_pool = nullptr;
DWORD g_poolCount = 0;
D3DXMATRIX g_billboard = [] {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}();

constexpr float kShadowDepth = -128.0f;

} // namespace

void SetVxoObjectPool(CTest3DObject* pool, DWORD count) {
    g_pool = pool;
    g_poolCount = pool ? count : 0;
}

CTest3DObject* GetVxoPoolObject(INT32 index) {
    if (index < 0 || static_cast<DWORD>(index) >= g_poolCount)
        return nullptr;
    return &g_pool[index];
}

D3DXMATRIX* GetVxoBillboardBasis() {
    return &g_billboard;
}

// Tree links.

void CTreeObjectLink::Unlink() {
    if (!m_parent)
        return;
    if (m_prev)
        m_prev->m_next = m_next;
    else
        m_parent->m_firstChild = m_next;
    if (m_next)
        m_next->m_prev = m_prev;
    m_parent = m_next = m_prev = nullptr;
}

void CTreeObjectLink::DetachChildren() {
    while (m_firstChild)
        m_firstChild->Unlink();
}

void CTreeObjectLink::LinkUnder(CTreeObjectLink* parent, bool asFirst) {
    if (parent == m_parent && !asFirst)
        return;
    Unlink();
    if (!parent)
        return;
    m_parent = parent;
    if (asFirst || !parent->m_firstChild) {
        m_next = parent->m_firstChild;
        if (m_next)
            m_next->m_prev = this;
        parent->m_firstChild = this;
        return;
    }
    CTreeObjectLink* last = parent->m_firstChild;
    while (last->m_next)
        last = last->m_next;
    last->m_next = this;
    m_prev = last;
}

void CTreeObjectLink::SetBaseObject(CTreeObjectLink* parent, bool asFirst) {
    if (parent == this) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTreeObjectLink::SetBaseObject",
                      u"同一オブジェクトをリンクしてます\n");
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    LinkUnder(parent, asFirst);
}

// Transform.

D3DXMATRIX CTest3DMatrix::RotationMatrix(float x, float y, float z) {
    const double k = 3.14159265358979323846 / 180.0;
    const float sx = static_cast<float>(std::sin(x * k)), cx = static_cast<float>(std::cos(x * k));
    const float sy = static_cast<float>(std::sin(y * k)), cy = static_cast<float>(std::cos(y * k));
    const float sz = static_cast<float>(std::sin(z * k)), cz = static_cast<float>(std::cos(z * k));
    return D3DXMATRIX(cz * cy, sz * cx + sy * sx * cz, sz * sx - cz * cx * sy, 0, -sz * cy,
                      cz * cx - sz * sy * sx, sz * cx * sy + cz * sx, 0, sy, -sx * cy, cy * cx, 0,
                      0, 0, 0, 1);
}

void CTest3DMatrix::SetPosition(float x, float y, float z) {
    m_position = {x, y, z};
    m_positionChanged = true;
}

void CTest3DMatrix::SetScale(float x, float y, float z) {
    m_scale = {x, y, z};
    m_scaleChanged = true;
}

void CTest3DMatrix::SetPivot(float x, float y, float z) {
    m_pivot = {x, y, z};
    m_pivotChanged = true;
}

void CTest3DMatrix::SetRotation(float x, float y, float z) {
    m_rotation = m_baseRotation + D3DXVECTOR3(x, y, z);
    m_rotationChanged = true;
}

void CTest3DMatrix::SetBaseRotation(float x, float y, float z) {
    const D3DXVECTOR3 base(x, y, z);
    m_rotation = base + (m_rotation - m_baseRotation);
    m_baseRotation = base;
    m_rotationChanged = true;
}

void CTest3DMatrix::GetRotation(D3DXVECTOR3* out) const {
    *out = m_rotation - m_baseRotation;
}

void CTest3DMatrix::GetWorldPosition(D3DXVECTOR3* out) const {
    *out = D3DXVECTOR3(m_world._41, m_world._42, m_world._43);
}

void CTest3DMatrix::SetBaseMatrix(CTest3DMatrix* base, INT32 index) {
    if (!base) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTest3DMatrix::SetBaseMatrix",
                      u"ＮＵＬＬなマトリクスが指定されました\n Index = %d \n", index);
        m_base = nullptr;
        m_hasBase = false;
        return;
    }
    m_base = base;
    m_baseIndex = index;
    m_hasBase = true;
}

void CTest3DMatrix::Reset() {
    m_position = m_pivot = m_rotation = m_baseRotation = D3DXVECTOR3(0, 0, 0);
    m_scale = D3DXVECTOR3(1, 1, 1);
    m_positionChanged = m_rotationChanged = m_scaleChanged = m_pivotChanged = true;
    D3DXMatrixIdentity(&m_world);
    D3DXMatrixIdentity(&m_local);
    m_base = nullptr;
    m_hasBase = false;
    m_baseIndex = -1;
    m_updated = false;
    m_localKeyValid = false;
}

D3DXVECTOR3 CTest3DMatrix::UsedPosition(CTest3DObject* object, bool flipY) const {
    const float y = flipY ? -m_position.y : m_position.y;
    const CTest3DObject* parent = object ? object->Parent() : nullptr;
    if (object && object->m_poolIndex >= 0 && object->m_hasParent && parent) {
        // The parent's top-left corner becomes the origin.
        return {m_position.x - parent->m_halfWidth, y + parent->m_halfHeight, m_position.z};
    }
    return {m_position.x, y, m_position.z};
}

void CTest3DMatrix::Update(CTest3DObject* object) {
    const D3DXVECTOR3 p = UsedPosition(object, false);
    // The local matrix is a function of these twelve values alone: when their bits are those of
    // the last update, the part matrices and their product are still the ones made from them.
    const float key[kLocalKeySize] = {p.x,          p.y,          p.z,         m_rotation.x,
                                      m_rotation.y, m_rotation.z, m_scale.x,   m_scale.y,
                                      m_scale.z,    m_pivot.x,    m_pivot.y,   m_pivot.z};
    if (!m_localKeyValid || std::memcmp(key, m_localKey, sizeof key) != 0) {
        D3DXMatrixTranslation(&m_translation, p.x, p.y, p.z);
        m_rotationMatrix = RotationMatrix(m_rotation.x, m_rotation.y, m_rotation.z);
        D3DXMatrixScaling(&m_scaling, m_scale.x, m_scale.y, m_scale.z);
        D3DXMatrixTranslation(&m_pivotMatrix, -m_pivot.x, -m_pivot.y, -m_pivot.z);
        m_localMade = m_pivotMatrix * m_scaling * m_rotationMatrix * m_translation;
        std::memcpy(m_localKey, key, sizeof key);
        m_localKeyValid = true;
    }
    m_positionChanged = m_rotationChanged = m_scaleChanged = m_pivotChanged = false;
    const D3DXMATRIX local = m_localMade;
    if (!m_hasBase || !m_base) {
        m_world = local;
    } else {
        m_local = local;
        m_world = local * m_base->m_world;
        const CTest3DObject* parent = object ? object->Parent() : nullptr;
        if (object && parent && parent->m_hasBasis) {
            object->m_hasBasis = true;
            object->m_basis = parent->m_basis;
        }
    }
    m_updated = true;
}

void CTest3DMatrix::Update2D(CTest3DObject* object, bool parentIs2D) {
    m_localKeyValid = false;
    const D3DXVECTOR3 p = UsedPosition(object, true);
    D3DXMatrixTranslation(&m_translation, p.x, p.y, p.z);
    D3DXMatrixRotationZ(&m_rotationMatrix,
                        static_cast<float>(m_rotation.z * 3.14159265358979323846 / 180.0));
    D3DXMatrixScaling(&m_scaling, m_scale.x, m_scale.y, 1.0f);
    D3DXMatrixTranslation(&m_pivotMatrix, -m_pivot.x, m_pivot.y, -m_pivot.z);
    m_positionChanged = m_rotationChanged = m_scaleChanged = m_pivotChanged = false;
    const bool front = object && object->m_frontPass;
    const bool based = m_hasBase && m_base;
    D3DXMATRIX local;
    if (front && !parentIs2D && based)
        local = m_pivotMatrix * (m_scaling * m_base->m_scaling) * m_rotationMatrix * m_translation;
    else
        local = m_pivotMatrix * m_scaling * m_rotationMatrix * m_translation;
    D3DXMATRIX world = local;
    if (front) {
        if (parentIs2D && based)
            world = local * m_base->m_local;
    } else if (based) {
        if (parentIs2D) {
            world = local * m_base->m_local;
            world._43 = 0.0f;
        } else {
            world = local * m_base->m_world;
        }
    }
    m_local = world;
    D3DXMATRIX toScreen;
    D3DXMatrixScaling(&toScreen, 0.0025f, 0.0033334f, 1.0f);
    m_world = world * toScreen;
    m_updated = true;
}

void CTest3DMatrix::GetWorldViewProjection(D3DXMATRIX* out, const D3DXMATRIX* view,
                                           const D3DXMATRIX* projection) const {
    *out = m_world * *view * *projection;
}

void CTest3DMatrix::ProjectToScreen(POINT* out, const D3DXMATRIX* view,
                                    const D3DXMATRIX* projection) const {
    const D3DXMATRIX vp = *view * *projection;
    D3DXVECTOR3 world, p;
    GetWorldPosition(&world);
    D3DXVec3TransformCoord(&p, &world, &vp);
    out->x = static_cast<LONG>((p.x + 1.0f) * 400.0f);
    out->y = static_cast<LONG>((1.0f - p.y) * 300.0f);
}

// Objects.

SVxoColor VxoColorModulate(SVxoColor own, SVxoColor parent) {
    auto mod = [](BYTE a, BYTE b) { return static_cast<BYTE>(a * b / 255); };
    return {mod(own.r, parent.r), mod(own.g, parent.g), mod(own.b, parent.b), mod(own.a, parent.a)};
}

float VxoShadowHeightFactor(float y) {
    if (y <= 256.0f)
        return 1.0f;
    if (y >= 428.0f)
        return 0.0f;
    return 1.0f - (y - 256.0f) / 172.0f;
}

CTest3DObject::CTest3DObject() : CTreeObjectLink(this), m_drawLink(this) {
    ResetState();
}

CTest3DObject::~CTest3DObject() {
    Release();
    m_quad.Free();
}

void CTest3DObject::SetBaseObject(CTest3DObject* parent, INT32 baseIndex, bool asFirst) {
    if (parent == this) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTest3DObject::SetBaseObject",
                      u"同一オブジェクトをリンクしてます\n ObjectIndex = %d \n", baseIndex);
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    CTreeObjectLink::SetBaseObject(parent, asFirst);
    m_baseIndex = baseIndex;
    m_matrix.SetBaseMatrix(parent ? &parent->m_matrix : nullptr, baseIndex);
}

void CTest3DObject::Release() {
    for (BYTE*& path : m_path) {
        delete[] path;
        path = nullptr;
    }
    ReleaseVTexture();
    m_matrix.Reset();
    Unlink();
    DetachChildren();
    m_drawLink.Unlink();
    m_drawLink.DetachChildren();
    ResetState();
    m_shown = false;
    m_billboard = false;
}

void CTest3DObject::ResetState() {
    m_textureRecord = -1;
    m_blendMode = 1;
    m_drawType = 3;
    m_addressMode = 3;
    m_depthFunc = 8;
    m_color = SVxoColor{};
    m_effective = m_color;
    m_colorChanged = false;
    m_width = m_halfWidth = m_height = m_halfHeight = 0;
    m_nestLevel = -1;
    m_baseIndex = m_shadowIndex = m_furtherIndex = -1;
    m_camera = -1;
    m_billboard = m_shown = m_visible = m_is2D = m_subMotion = m_inUse = false;
    m_cameraTarget = m_firstPass = m_audible = m_randomSound = m_keptSound = m_hasParent = false;
    m_wantsShadow = m_hidden = m_matrixFrozen = m_noColorInheritance = m_frontPass = false;
    m_hasBasis = false;
    D3DXMatrixIdentity(&m_basis);
    m_hasViewport = false;
    m_ground = nullptr;
    m_stateKind = 0;
    m_cameraWeight = 0;
    m_event = 0;
    m_player = nullptr;
}

void CTest3DObject::ReleaseVTexture() {
    if (m_vtexture && !m_sharedTexture)
        g_Graphics.DeleteVTexture(m_vtexture);
    m_vtexture = nullptr;
    m_sharedTexture = false;
}

void CTest3DObject::SurrenderTexture() {
    if (m_vtexture && !m_sharedTexture)
        m_vtexture->TempRelease();
}

void CTest3DObject::RestoreTexture() {
    if (m_vtexture && !m_sharedTexture)
        m_vtexture->TempRestore();
}

void CTest3DObject::SetColor(BYTE r, BYTE g, BYTE b, BYTE a) {
    m_color = {r, g, b, a};
    m_colorChanged = true;
}

void CTest3DObject::SetAlpha(float alpha) {
    m_color.a = static_cast<BYTE>(255.0f * alpha);
    m_colorChanged = true;
}

void CTest3DObject::SetSize(INT32 width, INT32 height) {
    m_width = width;
    m_height = height;
    m_halfWidth = width / 2;
    m_halfHeight = height / 2;
}

void CTest3DObject::SetViewport(DWORD x, DWORD y, DWORD width, DWORD height, DWORD minZ,
                                DWORD maxZ) {
    const DWORD v[6] = {x, y, width, height, minZ, maxZ};
    for (int i = 0; i < 6; ++i)
        m_viewport[i] = v[i];
    m_hasViewport = true;
}

void CTest3DObject::SetBasis(const D3DXMATRIX& basis) {
    m_basis = basis;
    m_hasBasis = true;
}

void CTest3DObject::AllocPathBuffer() {
    if (!m_path[0])
        m_path[0] = new (std::nothrow) BYTE[VXO_PATH_BUFFER_BYTES]();
}

void CTest3DObject::AllocSecondPathBuffer() {
    if (!m_path[1])
        m_path[1] = new (std::nothrow) BYTE[VXO_PATH_BUFFER_BYTES]();
}

void CTest3DObject::UpdateTree(bool frontPass) {
    CTest3DObject* parent = Parent();
    if (parent && !m_noColorInheritance) {
        m_effective = VxoColorModulate(m_color, parent->m_effective);
        m_colorChanged = m_colorChanged || parent->m_colorChanged;
    } else {
        m_effective = m_color;
    }
    if (m_is2D) {
        m_matrix.Update2D(this, parent && parent->m_is2D);
    } else if (!m_matrixFrozen) {
        m_matrix.Update(this);
        if (m_billboard && !frontPass) {
            D3DXMATRIX& world = m_matrix.m_world;
            const float x = world._41, y = world._42, z = world._43;
            world = world * *GetVxoBillboardBasis();
            world._41 = x;
            world._42 = y;
            world._43 = z;
        }
    }
    if (CTest3DObject* shadow = GetVxoPoolObject(m_shadowIndex)) {
        const D3DXMATRIX& world = m_matrix.m_world;
        D3DXMATRIX m;
        D3DXMatrixRotationX(&m, 1.570796f);
        m._41 = world._41 + (m_ground ? m_ground->m_matrix.m_position.x : 0.0f);
        m._42 = kShadowDepth;
        m._43 = world._43;
        if (const CTest3DObject* shadowParent = shadow->Parent())
            m = m * shadowParent->m_matrix.m_world;
        m._42 += 1.0f;
        shadow->m_matrix.m_world = m;
        const float alpha = m_effective.a / 255.0f * VxoShadowHeightFactor(world._42);
        shadow->m_color.a = static_cast<BYTE>(255.0f * alpha);
        shadow->m_colorChanged = true;
    }
    for (CTreeObjectLink* child = m_firstChild; child; child = child->m_next) {
        CTest3DObject* object = child->m_owner;
        if (m_frontPass)
            object->m_frontPass = true;
        object->UpdateTree(frontPass);
    }
}

// Drawing.

SVxoDrawPass& GetVxoDrawPass() {
    static SVxoDrawPass pass = [] {
        SVxoDrawPass p;
        D3DXMatrixIdentity(&p.view);
        D3DXMatrixIdentity(&p.projection);
        return p;
    }();
    return pass;
}

namespace {

struct SBlendStates {
    DWORD alphaRef, op, src, dest;
};
constexpr SBlendStates kBlendStates[5] = {
    {0, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO},
    {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {24, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {0, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
};
struct SStageOps {
    DWORD color, alpha;
};
constexpr SStageOps kDrawTypes[4] = {
    {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1},
    {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2},
    {D3DTOP_MODULATE, D3DTOP_MODULATE},
    {D3DTOP_SELECTARG2, D3DTOP_MODULATE},
};

// The camera's 2D matrix: 2D objects already map pixels to -1..1.
const D3DXMATRIX& Camera2DMatrix() {
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

} // namespace

void CTest3DObject::Draw() {
    SVxoDrawPass& pass = GetVxoDrawPass();
    IDirect3DDevice9* device = pass.device;
    if (!device || m_firstPass != pass.firstPass || !m_shown || !m_visible)
        return;
    const D3DXMATRIX world = m_hasBasis ? m_basis * m_matrix.m_world : m_matrix.m_world;
    device->SetTransform(D3DTS_WORLD, &world);
    m_quad.SetColour(D3DCOLOR_ARGB(m_effective.a, m_effective.r, m_effective.g, m_effective.b));
    if (m_blendMode < 5) {
        const SBlendStates& b = kBlendStates[m_blendMode];
        device->SetRenderState(D3DRS_ALPHAREF, b.alphaRef);
        device->SetRenderState(D3DRS_BLENDOP, b.op);
        device->SetRenderState(D3DRS_SRCBLEND, b.src);
        device->SetRenderState(D3DRS_DESTBLEND, b.dest);
    }
    if (m_drawType >= 1 && m_drawType <= 4) {
        const SStageOps& t = kDrawTypes[m_drawType - 1];
        device->SetTextureStageState(0, D3DTSS_COLOROP, t.color);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, t.alpha);
    }
    device->SetRenderState(D3DRS_ZFUNC, m_depthFunc);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, m_addressMode);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, m_addressMode);
    m_quad.Draw(device);
}

void CTest3DObject::DrawTree() {
    if (m_drawLink.m_next)
        m_drawLink.m_next->m_owner->DrawTree();
    SVxoDrawPass& pass = GetVxoDrawPass();
    IDirect3DDevice9* device = pass.device;
    if (!device)
        return;
    if (m_hasViewport) {
        D3DVIEWPORT9 vp;
        vp.X = m_viewport[0];
        vp.Y = m_viewport[1];
        vp.Width = m_viewport[2];
        vp.Height = m_viewport[3];
        std::memcpy(&vp.MinZ, &m_viewport[4], 4);
        std::memcpy(&vp.MaxZ, &m_viewport[5], 4);
        const HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return;
        }
    }
    if (m_hidden)
        return;
    if (m_drawLink.m_firstChild)
        m_drawLink.m_firstChild->m_owner->DrawTree();
    device->SetTexture(0, m_vtexture && !m_vtexture->IsTempReleased() ? m_vtexture->GetTexture()
                                                                      : nullptr);
    if (m_is2D) {
        if (!pass.transforms2D) {
            device->SetTransform(D3DTS_PROJECTION, &Camera2DMatrix());
            device->SetTransform(D3DTS_VIEW, &Camera2DMatrix());
            pass.transforms2D = true;
        }
    } else if (pass.transforms2D) {
        device->SetTransform(D3DTS_VIEW, &pass.view);
        device->SetTransform(D3DTS_PROJECTION, &pass.projection);
        pass.transforms2D = false;
    }
    Draw();
}
