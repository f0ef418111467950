/*
 * Reads materials and meshes from a scene stream, holds them in system memory, sends them to
 * Direct3D 9 and runs the key commands that animate face groups. A mesh is read, its
 * distinct-vertex lists and base copies are made, its buffers are created and its tracks are bound
 * to the keys of each group's material. Each frame, Animate changes the work arrays and marks the
 * changed streams, and UpdateBuffers uploads the marked ones. For drawing, a material's Apply
 * comes first, then SetStage for stage 0 and stage 1, because Apply leaves one-shot texture
 * switches in stageFlags that SetStage uses up.
 */
#include "game/vgssceneutil/VGSMesh.h"

#include <algorithm>
#include <iterator>
#include <cmath>
#include <cstring>
#include <new>

#include "lib/app/ByteOrder.h"

namespace {

// One stage-0 preset: Z write, source and destination blend, blending, alpha test, test
// function, then colour and alpha operation with their arguments.
struct SStage0Preset {
    // Blend, test and operation values are raw Direct3D 9 enum numbers, passed to the device
    // unchanged.
    DWORD zWrite, src, dest, blend, test, func;
    DWORD colour[3];
    DWORD alpha[3];
};
// Rows are indexed by PickPreset: row 0 is the default and row i + 1 belongs to kStage0Bits[i], so
// both tables must keep the same order. In the additive row, 5 and 2 are source alpha and one. {4,
// 2, 0} multiplies texture by diffuse, while {2, 0, 1} takes the diffuse colour alone, leaving the
// texture to supply alpha only. The blended rows that do not write Z let later surfaces behind
// them still draw.
constexpr SStage0Preset kStage0Presets[6] = {
    {1, 5, 6, 0, 0, 8, {4, 2, 1}, {1, 2, 1}}, // opaque
    {1, 5, 6, 1, 1, 7, {4, 2, 0}, {4, 2, 0}}, // alpha
    {0, 5, 2, 1, 1, 7, {4, 2, 0}, {4, 2, 0}}, // add
    {0, 1, 3, 1, 1, 7, {4, 2, 0}, {4, 2, 0}}, // multiply
    {0, 5, 2, 1, 1, 7, {2, 0, 1}, {4, 2, 0}}, // add, vertex colour
    {0, 1, 3, 1, 1, 7, {2, 0, 1}, {4, 2, 0}}, // multiply, vertex colour
};
constexpr DWORD kStage0Bits[5] = {0x2, 0x4, 0x8, 0x10, 0x20};

// Colour and alpha operation of the second texture, each followed by its two arguments; argument 2
// is the texture and 1 the result of stage 0.
struct SStage1Preset {
    DWORD colour[3];
    DWORD alpha[3];
};
// Indexed like the stage-0 rows, with kStage1Bits. The alpha operation is disabled in every row,
// so the second texture changes colour only. Row 0 replaces the stage-0 colour with the texture,
// row 1 blends by the texture's alpha, row 2 adds and row 3 multiplies.
constexpr SStage1Preset kStage1Presets[6] = {
    {{2, 2, 1}, {1, 1, 2}}, {{13, 2, 1}, {1, 1, 2}}, {{7, 2, 1}, {1, 1, 2}},
    {{4, 2, 1}, {1, 1, 2}}, {{7, 0, 1}, {1, 1, 2}},  {{4, 0, 1}, {1, 1, 2}},
};
constexpr DWORD kStage1Bits[5] = {0x200, 0x400, 0x800, 0x1000, 0x2000};

// The first set bit of the list wins; none is preset 0.
DWORD PickPreset(DWORD flags, const DWORD (&bits)[5]) {
    // Flags 0x14 against the stage-0 bits hold both 0x4 and 0x10; 0x4 is met first at i = 1, so
    // the answer is preset 2.
    for (DWORD i = 0; i < 5; ++i) {
        if (flags & bits[i]) {
            return i + 1;
        }
    }
    return 0;
}

void SetColour(BYTE out[4], BYTE r, BYTE g, BYTE b, BYTE a) {
    out[0] = r;
    out[1] = g;
    out[2] = b;
    out[3] = a;
}

// Maps 0..255 to 0..1, so the default diffuse 192 becomes about 0.753.
D3DCOLORVALUE ColourValue(const BYTE colour[4]) {
    return {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, colour[3] / 255.0f};
}

// Sets all six states each time, so nothing from the previously drawn material stays behind in the
// stage; it stops at the first failure.
HRESULT SetStageStates(IDirect3DDevice9* d, DWORD stage, const DWORD colour[3],
                       const DWORD alpha[3]) {
    const D3DTEXTURESTAGESTATETYPE types[6] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                               D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
    const DWORD values[6] = {colour[0], colour[1], colour[2], alpha[0], alpha[1], alpha[2]};
    for (int i = 0; i < 6; ++i) {
        const HRESULT hr = d->SetTextureStageState(stage, types[i], values[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT SetFilters(IDirect3DDevice9* d, DWORD sampler, DWORD mag, DWORD min) {
    HRESULT hr = d->SetSamplerState(sampler, D3DSAMP_MAGFILTER, mag);
    if (SUCCEEDED(hr)) {
        hr = d->SetSamplerState(sampler, D3DSAMP_MINFILTER, min);
    }
    return hr;
}

// A material without a bound texture yields null, which SetTexture takes as unbinding the stage.
IDirect3DBaseTexture9* DeviceTexture(CVGSTexture* texture) {
    return texture != nullptr ? static_cast<IDirect3DBaseTexture9*>(texture->GetTexture())
                              : nullptr;
}

// Returns null instead of throwing, so callers must test the result; the trailing parentheses zero
// the elements.
template <typename T> T* NewZeroed(size_t count) {
    return new (std::nothrow) T[count]();
}

} // namespace

// ---------------------------------------------------------------------------------------------
CVGSMaterial::~CVGSMaterial() {
    // The material owns both key arrays, which ReadVGSKeyList or Reset put there.
    delete[] keys[0];
    delete[] keys[1];
}

// Returns the material to its defaults and frees its keys. Tracks bound to this material were
// given those key pointers, so BindMaterialTracks has to run again before they are animated.
void CVGSMaterial::Reset() {
    ResetHeader(0);
    stageFlags = 0;
    SetColour(diffuse, 192, 192, 192, 255);
    SetColour(specular, 255, 255, 255, 255);
    SetColour(ambient, 255, 255, 255, 255);
    SetColour(emissive, 64, 64, 64, 255);
    power = 20.0f;
    alphaRef = 16;
    std::memset(texture1, 0, sizeof(texture1));
    std::memset(texture2, 0, sizeof(texture2));
    boundTexture1 = boundTexture2 = nullptr;
    for (int k = 0; k < 2; ++k) {
        delete[] keys[k];
        keys[k] = nullptr;
        keyCount[k] = 0;
    }
    // Must come after the byte colours and power are set, since the device material is built from
    // them.
    UpdateMaterial();
}

// Keeps the D3DMATERIAL9 that Apply sends in step with the byte colours; call it after changing
// any of them or the change does not reach the device.
void CVGSMaterial::UpdateMaterial() {
    material.Diffuse = ColourValue(diffuse);
    material.Specular = ColourValue(specular);
    material.Ambient = ColourValue(ambient);
    material.Emissive = ColourValue(emissive);
    material.Power = power;
}

// Reads the fields in stream order, so the order of the calls is the file format. On a failure the
// fields read so far stay changed, but alphaRef and the device material are not updated.
HRESULT CVGSMaterial::Read(HANDLE file, ByteReader readBytes, StringReader readString) {
    BYTE ref[2];
    HRESULT hr;
    if (FAILED(hr = ReadU32(file, readBytes, &stageFlags)) ||
        FAILED(hr = (this->*readBytes)(file, diffuse, 4)) ||
        FAILED(hr = (this->*readBytes)(file, specular, 4)) ||
        FAILED(hr = (this->*readBytes)(file, ambient, 4)) ||
        FAILED(hr = (this->*readBytes)(file, emissive, 4)) ||
        FAILED(hr = ReadFloats(file, readBytes, &power, 1)) ||
        FAILED(hr = (this->*readBytes)(file, ref, 2)) ||
        FAILED(hr = (this->*readString)(file, texture1, sizeof(texture1))) ||
        FAILED(hr = (this->*readString)(file, texture2, sizeof(texture2))) ||
        FAILED(hr = ReadVGSKeyList(this, file, readBytes, &keys[0], &keyCount[0])) ||
        FAILED(hr = ReadVGSKeyList(this, file, readBytes, &keys[1], &keyCount[1]))) {
        return hr;
    }
    // The reference value is stored low byte first: bytes 0x10 0x00 give 16.
    alphaRef = WORD(ref[0] | ref[1] << 8);
    UpdateMaterial();
    return S_OK;
}

// Adds the variable parts, three strings and two key lists, to the fixed size. It has to change
// together with Read when a field is added.
DWORD CVGSMaterial::GetRecordSize() {
    return vgs::kFixedMaterial + vgs::StringSize(VGSStringUnits(m_name)) +
           vgs::StringSize(VGSStringUnits(texture1)) + vgs::StringSize(VGSStringUnits(texture2)) +
           vgs::KeyListSize(keyCount[0]) + vgs::KeyListSize(keyCount[1]);
}

// Hands out the material's own array without copying it; it stays valid until Reset or the
// destructor frees it.
HRESULT CVGSMaterial::GetKeys(DWORD layer, DWORD* count, const SVGSKey** out) const {
    if (layer > 1) {
        return E_INVALIDARG;
    }
    *count = keyCount[layer];
    *out = keys[layer];
    return S_OK;
}

// Sets the states that do not depend on a texture stage. Bits in mask are switched off for this
// call without changing m_flags; mag and min are the filters used when the material asks for
// filtering.
HRESULT CVGSMaterial::Apply(IDirect3DDevice9* d, DWORD mask, DWORD mag, DWORD min) {
    const DWORD f = m_flags & ~mask;
    // The first matching flag wins, so "none" overrides a direction, and a material with no cull
    // flag is drawn from both sides.
    const DWORD cull = (f & VGSMAT_CULL_NONE)  ? D3DCULL_NONE
                       : (f & VGSMAT_CULL_CCW) ? D3DCULL_CCW
                       : (f & VGSMAT_CULL_CW)  ? D3DCULL_CW
                                               : D3DCULL_NONE;
    const BOOL lighting = (f & VGSMAT_LIGHTING) != 0;
    HRESULT hr;
    if (FAILED(hr = d->SetRenderState(D3DRS_CULLMODE, cull)) ||
        FAILED(hr = d->SetRenderState(D3DRS_FILLMODE,
                                      (f & VGSMAT_SOLID) ? D3DFILL_SOLID : D3DFILL_WIREFRAME)) ||
        FAILED(hr = d->SetRenderState(D3DRS_SHADEMODE,
                                      (f & VGSMAT_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT)) ||
        FAILED(hr = d->SetRenderState(D3DRS_LIGHTING, lighting)) ||
        FAILED(hr = d->LightEnable(0, lighting)) ||
        FAILED(hr = d->SetRenderState(D3DRS_FOGENABLE, (f & VGSMAT_FOG) != 0)) ||
        FAILED(hr = d->SetMaterial(&material))) {
        return hr;
    }
    // Wireframe is drawn without textures, just like a masked first texture. Both switches are set
    // because SetStage(0) clears the first one before stage 1 looks at it; the second one then
    // still keeps stage 1 off.
    if ((mask & VGSMAT_TEXTURE1) || !(f & VGSMAT_SOLID)) {
        stageFlags |= VGSSTAGE_TEXTURE1_OFF | VGSSTAGE_TEXTURE2_OFF;
    }
    if ((mask & VGSMAT_TEXTURE2) || !(f & VGSMAT_SOLID)) {
        stageFlags |= VGSSTAGE_TEXTURE2_OFF;
    }
    const bool filter = (f & VGSMAT_FILTER) != 0;
    // Both samplers get the general filter here, and SetStage may put one back to point sampling,
    // so Apply has to run before it.
    for (DWORD s = 0; s < 2; ++s) {
        if (FAILED(hr = SetFilters(d, s, filter ? mag : D3DTEXF_POINT,
                                   filter ? min : D3DTEXF_POINT))) {
            return hr;
        }
    }
    return S_OK;
}

// Binds one texture stage and uses up the switches left by Apply. Call it for stage 0 and then
// stage 1; stage 0 also sets depth, blending and alpha test for the whole draw.
HRESULT CVGSMaterial::SetStage(IDirect3DDevice9* d, DWORD stage) {
    if (stage > 1) {
        return E_INVALIDARG;
    }
    HRESULT hr;
    IDirect3DBaseTexture9* texture = nullptr;
    if (stage == 0) {
        const SStage0Preset& p = kStage0Presets[PickPreset(stageFlags, kStage0Bits)];
        if ((m_flags & VGSMAT_TEXTURE1) && !(stageFlags & VGSSTAGE_TEXTURE1_OFF)) {
            texture = DeviceTexture(boundTexture1);
        }
        // Z is written only when the material asks for it and the preset allows it, so additive
        // and multiplying materials never write depth.
        const BOOL zWrite = (m_flags & VGSMAT_ZWRITE) && p.zWrite;
        if (FAILED(hr = d->SetRenderState(D3DRS_ZWRITEENABLE, zWrite)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ZENABLE, TRUE)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL)) ||
            FAILED(hr = d->SetRenderState(D3DRS_SRCBLEND, p.src)) ||
            FAILED(hr = d->SetRenderState(D3DRS_DESTBLEND, p.dest)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ALPHABLENDENABLE, p.blend)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ALPHATESTENABLE, p.test)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ALPHAFUNC, p.func)) ||
            FAILED(hr = d->SetRenderState(D3DRS_ALPHAREF, alphaRef))) {
            return hr;
        }
        // The switch lasts for one draw; left set, it would keep the texture off in the next one
        // as well.
        stageFlags &= ~VGSSTAGE_TEXTURE1_OFF;
        hr = SetStageStates(d, 0, p.colour, p.alpha);
    } else {
        const SStage1Preset& p = kStage1Presets[PickPreset(stageFlags, kStage1Bits)];
        // The second texture needs the first: stage 1 combines with the result of stage 0, so it
        // is disabled unless both are enabled and neither is switched off.
        const bool used = (m_flags & VGSMAT_TEXTURE1) && (m_flags & VGSMAT_TEXTURE2) &&
                          !(stageFlags & (VGSSTAGE_TEXTURE1_OFF | VGSSTAGE_TEXTURE2_OFF));
        stageFlags &= ~(VGSSTAGE_TEXTURE1_OFF | VGSSTAGE_TEXTURE2_OFF);
        if (used) {
            texture = DeviceTexture(boundTexture2);
            hr = SetStageStates(d, 1, p.colour, p.alpha);
        } else {
            // Disabling the operation ends the texture cascade here; the arguments are then
            // without effect, and texture stays null so the stage is unbound too.
            const DWORD colour[3] = {D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT};
            hr = SetStageStates(d, 1, colour, colour);
        }
    }
    if (FAILED(hr) || FAILED(hr = d->SetTexture(stage, texture))) {
        return hr;
    }
    // Overrides the filters Apply chose, for this sampler alone.
    if (stageFlags & (stage == 0 ? VGSSTAGE0_POINT : VGSSTAGE1_POINT)) {
        return SetFilters(d, stage, D3DTEXF_POINT, D3DTEXF_POINT);
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
CVGSMesh::~CVGSMesh() {
    ReleaseBuffers();
}

void CVGSMesh::Reset() {
    ReleaseBuffers();
    ResetHeader(VGSMESH_VISIBLE);
    m_layer = 0;
    m_box.SetEmpty();
}

// Frees the work arrays and the base copies together and zeroes the count, so loops over the
// vertices do nothing afterwards. Face groups and device buffers are left alone.
void CVGSMesh::FreeArrays() {
    for (float** a : {&m_positions, &m_normals, &m_texCoords[0], &m_texCoords[1], &m_basePositions,
                      &m_baseNormals, &m_baseTexCoords[0], &m_baseTexCoords[1]}) {
        delete[] * a;
        *a = nullptr;
    }
    delete[] m_colours;
    delete[] m_baseColours;
    m_colours = m_baseColours = nullptr;
    m_vertexCount = 0;
}

// Drops the old arrays, base copies included, and makes zeroed work arrays. The count is set only
// when all five exist; after a failure the mesh is empty rather than half allocated.
// MakeBaseCopies must be run again afterwards.
HRESULT CVGSMesh::AllocVertices(DWORD count) {
    FreeArrays();
    m_positions = NewZeroed<float>(size_t(count) * 3);
    m_normals = NewZeroed<float>(size_t(count) * 3);
    m_colours = NewZeroed<DWORD>(count);
    m_texCoords[0] = NewZeroed<float>(size_t(count) * 2);
    m_texCoords[1] = NewZeroed<float>(size_t(count) * 2);
    if (!m_positions || !m_normals || !m_colours || !m_texCoords[0] || !m_texCoords[1]) {
        FreeArrays();
        return E_OUTOFMEMORY;
    }
    m_vertexCount = count;
    return S_OK;
}

// Frees the old groups with their index buffers before making new ones; a count of 0 just frees.
HRESULT CVGSMesh::AllocGroups(DWORD count) {
    for (DWORD i = 0; i < m_groupCount; ++i) {
        delete[] m_groups[i].indices;
        delete[] m_groups[i].vertices;
        if (m_groups[i].indexBuffer != nullptr) {
            m_groups[i].indexBuffer->Release();
        }
    }
    delete[] m_groups;
    m_groups = nullptr;
    m_groupCount = 0;
    if (count == 0) {
        return S_OK;
    }
    m_groups = new (std::nothrow) SVGSFaceGroup[count];
    if (m_groups == nullptr) {
        return E_OUTOFMEMORY;
    }
    m_groupCount = count;
    for (DWORD i = 0; i < count; ++i) {
        // Each track points back to its group, which the group commands fetch with GroupOf. The
        // array must therefore not be copied or moved after this.
        m_groups[i].tracks[0].SetOwner(&m_groups[i]);
        m_groups[i].tracks[1].SetOwner(&m_groups[i]);
    }
    return S_OK;
}

// Replaces vertices and groups with those of the stream. On a failure the mesh keeps what was read
// so far, which the next Read, Reset or the destructor frees.
HRESULT CVGSMesh::Read(HANDLE file, ByteReader readBytes, StringReader readString) {
    DWORD v = 0;
    HRESULT hr = ReadU32(file, readBytes, &v);
    // A mesh without vertices ends right after its count, with no group count following;
    // GetRecordSize uses its own fixed size for that case. A failed read of the count clears the
    // mesh too, and hr tells the two apart.
    if (FAILED(hr) || v == 0) {
        AllocVertices(0);
        AllocGroups(0);
        return hr;
    }
    // The count comes from the file, so it is checked before anything is allocated. The product is
    // taken in 64 bits because a 32-bit one could wrap: 0x20000000 entries of 8 bytes would come
    // out as 0.
    if (FAILED(hr = CheckAvailable(ULONGLONG(v) * vgs::kVertexBytes)) ||
        FAILED(hr = AllocVertices(v))) {
        return hr;
    }
    DWORD g = 0;
    if (FAILED(hr = ReadFloats(file, readBytes, m_positions, v * 3)) ||
        FAILED(hr = ReadFloats(file, readBytes, m_normals, v * 3)) ||
        FAILED(hr = ReadColours(file, readBytes, v)) ||
        FAILED(hr = ReadFloats(file, readBytes, m_texCoords[0], v * 2)) ||
        FAILED(hr = ReadFloats(file, readBytes, m_texCoords[1], v * 2)) ||
        FAILED(hr = ReadU32(file, readBytes, &g)) ||
        // every group holds at least its triangle count and its name's count
        FAILED(hr = CheckAvailable(ULONGLONG(g) * 8)) || FAILED(hr = AllocGroups(g))) {
        return hr;
    }
    for (DWORD i = 0; i < g; ++i) {
        SVGSFaceGroup& group = m_groups[i];
        DWORD t = 0;
        if (FAILED(hr = ReadU32(file, readBytes, &t)) ||
            FAILED(hr = CheckAvailable(ULONGLONG(t) * vgs::kTriangleBytes))) {
            return hr;
        }
        // The extra element gives a group without triangles an array as well. The triangle count
        // is stored only after the allocation has succeeded, so it does not describe a missing
        // array.
        group.indices = NewZeroed<WORD>(size_t(t) * 3 + 1);
        if (group.indices == nullptr) {
            return E_OUTOFMEMORY;
        }
        group.triangles = t;
        for (DWORD k = 0; k < t * 3; ++k) {
            BYTE raw[2];
            if (FAILED(hr = (this->*readBytes)(file, raw, 2))) {
                return hr;
            }
            // Indices are 16 bits, low byte first: 0x34 0x12 gives 0x1234. They are not checked
            // against the vertex count here; BuildGroupVertexLists leaves out those past the end.
            group.indices[k] = WORD(raw[0] | raw[1] << 8);
        }
        if (FAILED(hr =
                       (this->*readString)(file, group.materialName, sizeof(group.materialName)))) {
            return hr;
        }
    }
    return S_OK;
}

// Each colour is one 32-bit value with alpha in the top byte, as the alpha commands expect.
HRESULT CVGSMesh::ReadColours(HANDLE file, ByteReader readBytes, DWORD count) {
    for (DWORD i = 0; i < count; ++i) {
        const HRESULT hr = ReadU32(file, readBytes, &m_colours[i]);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Follows the two forms Read accepts: an empty mesh has only its fixed part and name, any other
// adds its vertices and, per group, a 4-byte triangle count, the triangles and the material name.
DWORD CVGSMesh::GetRecordSize() {
    const DWORD name = vgs::StringSize(VGSStringUnits(m_name));
    if (m_vertexCount == 0) {
        return vgs::kFixedMeshEmpty + name;
    }
    DWORD size = vgs::kFixedMesh + name + vgs::kVertexBytes * m_vertexCount;
    for (DWORD i = 0; i < m_groupCount; ++i) {
        size += 4 + vgs::kTriangleBytes * m_groups[i].triangles +
                vgs::StringSize(VGSStringUnits(m_groups[i].materialName));
    }
    return size;
}

// Lists each vertex of a group once, in order of first use: indices 0 1 2 2 1 3 give 0 1 2 3. The
// commands add offsets per list entry, so a repeated vertex would move twice as far. A vertex used
// by two groups is in both lists and is moved by the tracks of both. Needs the indices from Read
// and must run before animation.
HRESULT CVGSMesh::BuildGroupVertexLists() {
    for (DWORD i = 0; i < m_groupCount; ++i) {
        SVGSFaceGroup& group = m_groups[i];
        delete[] group.vertices;
        group.vertexCount = 0;
        // Sized for the worst case, in which every triangle corner is a different vertex.
        group.vertices = NewZeroed<WORD>(size_t(group.triangles) * 3 + 1);
        if (group.vertices == nullptr) {
            return E_OUTOFMEMORY;
        }
        for (DWORD k = 0; k < group.triangles * 3; ++k) {
            const WORD index = group.indices[k];
            // An index past the vertices is never animated (the device refuses to draw it).
            if (index >= m_vertexCount ||
                std::find(group.vertices, group.vertices + group.vertexCount, index) !=
                    group.vertices + group.vertexCount) {
                continue;
            }
            group.vertices[group.vertexCount++] = index;
        }
    }
    return S_OK;
}

// Saves the current work arrays as the state UVRecover and AlphaRecover return to, so it has to
// run before the first animation. A repeated call replaces the saved state with the present one.
HRESULT CVGSMesh::MakeBaseCopies() {
    const size_t v = m_vertexCount;
    if (v == 0) {
        return S_OK;
    }
    // Frees the old copy first; when the allocation fails the base pointer is null, which the
    // recover commands check for.
    auto copy = [](auto** base, const auto* work, size_t n) {
        using T = std::remove_reference_t<decltype(**base)>;
        delete[] * base;
        *base = new (std::nothrow) T[n];
        if (*base != nullptr) {
            std::memcpy(*base, work, n * sizeof(T));
        }
        return *base != nullptr;
    };
    if (!copy(&m_basePositions, m_positions, v * 3) || !copy(&m_baseNormals, m_normals, v * 3) ||
        !copy(&m_baseColours, m_colours, v) || !copy(&m_baseTexCoords[0], m_texCoords[0], v * 2) ||
        !copy(&m_baseTexCoords[1], m_texCoords[1], v * 2)) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Pass mark when writing through the pointer: UpdateBuffers skips unmarked streams unless forced,
// so an unmarked change would not reach the device.
float* CVGSMesh::GetPositions(bool mark) {
    if (mark) {
        m_flags |= VGSMESH_CHANGED_POSITIONS;
    }
    return m_positions;
}

DWORD* CVGSMesh::GetColours(bool mark) {
    if (mark) {
        m_flags |= VGSMESH_CHANGED_COLOURS;
    }
    return m_colours;
}

float* CVGSMesh::GetTexCoords(bool mark, DWORD layer) {
    if (layer > 1) {
        return nullptr;
    }
    if (mark) {
        m_flags |= layer == 0 ? VGSMESH_CHANGED_TEXCOORDS1 : VGSMESH_CHANGED_TEXCOORDS2;
    }
    return m_texCoords[layer];
}

const float* CVGSMesh::GetBaseTexCoords(DWORD layer) const {
    return layer <= 1 ? m_baseTexCoords[layer] : nullptr;
}

// Extends the box already held instead of starting afresh; Reset is what empties it.
HRESULT CVGSMesh::ComputeBox() {
    for (DWORD i = 0; i < m_vertexCount; ++i) {
        m_box.Extend(m_positions[i * 3], m_positions[i * 3 + 1], m_positions[i * 3 + 2]);
    }
    return S_OK;
}

// Builds the declaration and one vertex buffer per attribute, then fills them. With separate
// streams a texture or alpha animation uploads only its own data. Old objects are released first,
// so it can be called again.
HRESULT CVGSMesh::CreateBuffers(IDirect3DDevice9* device, bool hardware) {
    for (auto*& b : m_buffers) {
        if (b != nullptr) {
            b->Release();
            b = nullptr;
        }
    }
    if (m_declaration != nullptr) {
        m_declaration->Release();
        m_declaration = nullptr;
    }
    if (m_vertexCount == 0) {
        return S_OK;
    }
    // Stream numbers follow the array order in UpdateBuffers and the strides: 12 bytes for three
    // floats, 4 for a colour, 8 for two floats. A change to one table has to be made in all of
    // them.
    static constexpr D3DVERTEXELEMENT9 kElements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {2, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {3, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {4, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END(),
    };
    HRESULT hr = device->CreateVertexDeclaration(kElements, &m_declaration);
    if (FAILED(hr)) {
        return hr;
    }
    // The dynamic flag is needed for the discard locks in UpdateBuffers.
    const DWORD usage =
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | (hardware ? 0 : D3DUSAGE_SOFTWAREPROCESSING);
    static constexpr DWORD kStrides[kStreams] = {12, 12, 4, 8, 8};
    static constexpr DWORD kFvf[kStreams] = {D3DFVF_XYZ, D3DFVF_NORMAL, D3DFVF_DIFFUSE, D3DFVF_TEX2,
                                             D3DFVF_TEX2};
    for (int s = 0; s < kStreams; ++s) {
        if (FAILED(hr = device->CreateVertexBuffer(kStrides[s] * m_vertexCount, usage, kFvf[s],
                                                   D3DPOOL_SYSTEMMEM, &m_buffers[s], nullptr))) {
            return hr;
        }
    }
    return UpdateBuffers(true);
}

// Makes and fills one index buffer per group. A group without triangles keeps a null buffer, which
// SetGroupIndices reports as 0 triangles to draw.
HRESULT CVGSMesh::CreateIndexBuffers(IDirect3DDevice9* device, bool hardware) {
    const DWORD usage =
        D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY | (hardware ? 0 : D3DUSAGE_SOFTWAREPROCESSING);
    for (DWORD i = 0; i < m_groupCount; ++i) {
        SVGSFaceGroup& group = m_groups[i];
        if (group.indexBuffer != nullptr) {
            group.indexBuffer->Release();
            group.indexBuffer = nullptr;
        }
        if (group.triangles == 0) {
            continue;
        }
        const UINT bytes = group.triangles * vgs::kTriangleBytes;
        HRESULT hr = device->CreateIndexBuffer(bytes, usage, D3DFMT_INDEX16, D3DPOOL_SYSTEMMEM,
                                               &group.indexBuffer, nullptr);
        void* data = nullptr;
        if (SUCCEEDED(hr) &&
            SUCCEEDED(hr = group.indexBuffer->Lock(0, 0, &data, D3DLOCK_DISCARD))) {
            std::memcpy(data, group.indices, bytes);
            hr = group.indexBuffer->Unlock();
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Copies the marked streams, or all of them when forced, to the device buffers. It does nothing
// before CreateBuffers has run, so a mesh can be animated without buffers. The marks are only read
// here, so a stream is copied on each call for as long as its mark stays set.
HRESULT CVGSMesh::UpdateBuffers(bool force) {
    if (m_vertexCount == 0 || m_buffers[0] == nullptr) {
        return S_OK;
    }
    const void* arrays[kStreams] = {m_positions, m_normals, m_colours, m_texCoords[0],
                                    m_texCoords[1]};
    static constexpr DWORD kMarks[kStreams] = {VGSMESH_CHANGED_POSITIONS, VGSMESH_CHANGED_NORMALS,
                                               VGSMESH_CHANGED_COLOURS, VGSMESH_CHANGED_TEXCOORDS1,
                                               VGSMESH_CHANGED_TEXCOORDS2};
    static constexpr DWORD kStrides[kStreams] = {12, 12, 4, 8, 8};
    for (int s = 0; s < kStreams; ++s) {
        if (!force && !(m_flags & kMarks[s])) {
            continue;
        }
        void* data = nullptr;
        // A size of 0 locks the whole buffer, and discard gives up its old contents, so the full
        // array is copied even if few vertices changed.
        HRESULT hr = m_buffers[s]->Lock(0, 0, &data, D3DLOCK_DISCARD);
        if (FAILED(hr)) {
            return hr;
        }
        std::memcpy(data, arrays[s], size_t(kStrides[s]) * m_vertexCount);
        if (FAILED(hr = m_buffers[s]->Unlock())) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CVGSMesh::SetStreams(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return E_INVALIDARG;
    }
    // An empty mesh also ends here, since CreateBuffers makes no declaration without vertices.
    if (m_declaration == nullptr) {
        return E_FAIL;
    }
    static constexpr DWORD kStrides[kStreams] = {12, 12, 4, 8, 8};
    HRESULT hr = device->SetVertexDeclaration(m_declaration);
    for (int s = 0; s < kStreams && SUCCEEDED(hr); ++s) {
        hr = device->SetStreamSource(s, m_buffers[s], 0, kStrides[s]);
    }
    return hr;
}

// Returns how many triangles to draw. An unknown group, a missing index buffer and a device
// failure all give 0, so the caller can simply skip the draw.
DWORD CVGSMesh::SetGroupIndices(IDirect3DDevice9* device, DWORD group) {
    if (group >= m_groupCount || m_groups[group].indexBuffer == nullptr ||
        FAILED(device->SetIndices(m_groups[group].indexBuffer))) {
        return 0;
    }
    return m_groups[group].triangles;
}

// Frees more than the device objects: the vertex arrays and face groups go as well, so the mesh
// must be read again before further use.
void CVGSMesh::ReleaseBuffers() {
    FreeArrays();
    AllocGroups(0);
    for (auto*& b : m_buffers) {
        if (b != nullptr) {
            b->Release();
            b = nullptr;
        }
    }
    if (m_declaration != nullptr) {
        m_declaration->Release();
        m_declaration = nullptr;
    }
}

// Gives each group's two tracks the keys of its material, one track per texture layer, and starts
// them. The group's material pointer must already be set; a group without one gets empty tracks.
void CVGSMesh::BindMaterialTracks() {
    for (DWORD i = 0; i < m_groupCount; ++i) {
        SVGSFaceGroup& group = m_groups[i];
        for (DWORD k = 0; k < 2; ++k) {
            if (group.material != nullptr) {
                group.tracks[k].SetKeys(group.material->keys[k], group.material->keyCount[k]);
            } else {
                group.tracks[k].SetKeys(nullptr, 0);
            }
            group.tracks[k].Start(this, &GetVGSGroupCommands());
        }
    }
}

// Runs every group's tracks for one frame. Only the system-memory arrays change, so UpdateBuffers
// has to follow before drawing.
HRESULT CVGSMesh::Animate(DWORD ms) {
    for (DWORD i = 0; i < m_groupCount; ++i) {
        for (DWORD k = 0; k < 2; ++k) {
            // Set before each track runs, because the texture commands ask the mesh which layer's
            // coordinates to change.
            m_layer = k;
            m_groups[i].tracks[k].RunFrame(ms, this, &GetVGSGroupCommands());
        }
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Face-group commands: they run on the mesh's current layer and touch only the group's
// distinct vertices; all but the recover commands end through a countdown with no carried time.
namespace {

// The context is the mesh that BindMaterialTracks and Animate pass as this.
CVGSMesh* MeshOf(CVGSKeyTrack* t) {
    return static_cast<CVGSMesh*>(t->GetContext());
}
SVGSFaceGroup* GroupOf(CVGSKeyTrack* t) {
    // The owner is the group AllocGroups registered with the track.
    return static_cast<SVGSFaceGroup*>(t->GetOwner());
}

int CountDown(CVGSKeyTrack* t, DWORD ms) {
    INT32& left = t->Work().countdown;
    // Subtracts in 64 bits and clamps, as ms may exceed the INT32 range. With 30 ms left and
    // frames of 16 ms, the first leaves 14 and stays busy; the second reaches -2 and ends, and the
    // 2 ms over are dropped.
    left = INT32(std::max<LONGLONG>(LONGLONG(left) - ms, INT32_MIN));
    if (left <= 0) {
        t->SetCarried(0);
        return CVGSKeyTrack::RunEnded;
    }
    return CVGSKeyTrack::RunBusy;
}

// Shifts the current coordinates instead of setting them, so moves build on each other until
// UVRecover. The list holds only indices below the vertex count, so the writes stay inside the
// array.
void AddUV(CVGSKeyTrack* t, float du, float dv) {
    CVGSMesh* mesh = MeshOf(t);
    const SVGSFaceGroup* group = GroupOf(t);
    float* uv = mesh->GetTexCoords(true, mesh->GetCurrentLayer());
    for (DWORD i = 0; i < group->vertexCount; ++i) {
        uv[group->vertices[i] * 2] += du;
        uv[group->vertices[i] * 2 + 1] += dv;
    }
}

// Advances the step tween; true when a step fell due (the tween restarts with its overshoot).
bool StepDue(CVGSKeyTrack* t, DWORD ms) {
    CVGSTween& step = t->Work().step;
    if (step.Advance(INT32(std::min<DWORD>(ms, INT32_MAX))) != 0) {
        return false;
    }
    // With a step of 100 ms and 130 ms elapsed, the new round starts 30 ms in, which keeps the
    // average pace steady. One call reports at most one step, however long the frame.
    const INT32 over = step.elapsed - step.duration;
    step.Init(step.duration, 0, 1, CVGSTween::ModeLinear);
    step.Advance(over);
    return true;
}

INT32 KeyMs(CVGSKeyTrack* t) {
    return INT32(t->CurrentKey().DurationMs());
}

// Begins a timed command: sets the countdown to the key's duration, makes Run the handler for the
// following frames and runs it at once, so the first frame's time counts. Tweens must be set up
// before this call.
template <int (*Run)(CVGSKeyTrack*, DWORD)> int StartWith(CVGSKeyTrack* t, DWORD ms) {
    t->Work().countdown = KeyMs(t);
    t->SetHandler(Run);
    return Run(t, ms);
}

int GroupWait(CVGSKeyTrack* t, DWORD ms) {
    return CountDown(t, ms);
}

int TexMoveRun(CVGSKeyTrack* t, DWORD ms) {
    SVGSTrackWork& w = t->Work();
    w.value[0].Advance(INT32(std::min<DWORD>(ms, INT32_MAX)));
    w.value[1].Advance(INT32(std::min<DWORD>(ms, INT32_MAX)));
    // Adds only the change since the last frame, so the total shift does not depend on the frame
    // rate. For a linear move of 0.5 over 1000 ms, going from 250 to 500 ms adds 0.25 - 0.125 =
    // 0.125.
    AddUV(t, w.value[0].current - w.value[0].previous, w.value[1].current - w.value[1].previous);
    return CountDown(t, ms);
}

// Parameter 0 picks the easing; 2 and 3 are the total shifts in U and V over the key's duration.
int TexMoveStart(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    const int mode = CVGSTween::ModeFromEasing(k.params[0]);
    t->Work().value[0].Init(KeyMs(t), 0, k.ParamFloat(2), mode);
    t->Work().value[1].Init(KeyMs(t), 0, k.ParamFloat(3), mode);
    return StartWith<TexMoveRun>(t, ms);
}

int TexMove2Run(CVGSKeyTrack* t, DWORD ms) {
    SVGSTrackWork& w = t->Work();
    w.value[0].Advance(INT32(std::min<DWORD>(ms, INT32_MAX)));
    w.value[1].Advance(INT32(std::min<DWORD>(ms, INT32_MAX)));
    const float seconds = float(ms) / 1000.0f;
    // Here the tween holds a speed per second, not a distance: a speed of 0.5 over a 20 ms frame
    // shifts by 0.01. The speed reached at the end of the frame is used for all of it.
    AddUV(t, w.value[0].current * seconds, w.value[1].current * seconds);
    return CountDown(t, ms);
}

// Parameters 2 and 3 are the U speed at the start and end of the key, 4 and 5 the V speed.
int TexMove2Start(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    t->Work().value[0].Init(KeyMs(t), k.ParamFloat(2), k.ParamFloat(3), CVGSTween::ModeLinear);
    t->Work().value[1].Init(KeyMs(t), k.ParamFloat(4), k.ParamFloat(5), CVGSTween::ModeLinear);
    return StartWith<TexMove2Run>(t, ms);
}

int TexStepRun(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    if (StepDue(t, ms)) {
        AddUV(t, k.ParamFloat(2), k.ParamFloat(3));
    }
    return CountDown(t, ms);
}

// Parameter 0 is the time between steps in milliseconds; the key's duration still decides when the
// command ends.
int TexStepStart(CVGSKeyTrack* t, DWORD ms) {
    t->Work().step.Init(INT32(t->CurrentKey().params[0]), 0, 1, CVGSTween::ModeLinear);
    return StartWith<TexStepRun>(t, ms);
}

// Steps through a grid of cells: along one axis at each step, and along the other as well when a
// row is complete. Parameter 1 picks the axis, with 0 for U.
int TexStepExRun(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    SVGSTrackWork& w = t->Work();
    if (StepDue(t, ms)) {
        const float cellW = k.ParamFloat(2);
        const float cellH = k.ParamFloat(3);
        const bool alongU = k.params[1] == 0;
        float du = alongU ? cellW : 0;
        float dv = alongU ? 0 : cellH;
        const float advance = (alongU ? cellW : cellH) * 1000.0f;
        // Converting a float outside the INT32 range is undefined, so such a value, or a NaN,
        // counts as no progress.
        const INT32 counterMs = std::fabs(advance) < 2147483647.0f ? INT32(advance) : 0;
        // The cell tween counts progress along the row in thousandths. With a cell width of 0.25
        // each step adds 250, so the fourth reaches 1000, moves V by one cell height and restarts
        // the count. U is not set back; it has grown by a full 1.0.
        if (w.cell.Advance(counterMs) == 0) {
            (alongU ? dv : du) += alongU ? cellH : cellW;
            w.cell.Init(1000, 0, 1, CVGSTween::ModeLinear);
        }
        AddUV(t, du, dv);
    }
    return CountDown(t, ms);
}

int TexStepExStart(CVGSKeyTrack* t, DWORD ms) {
    t->Work().step.Init(INT32(t->CurrentKey().params[0]), 0, 1, CVGSTween::ModeLinear);
    t->Work().cell.Init(1000, 0, 1, CVGSTween::ModeLinear);
    return StartWith<TexStepExRun>(t, ms);
}

// Puts the group's coordinates on the current layer back to the base copies, undoing all earlier
// moves at once. Without base copies nothing is changed.
int UVRecover(CVGSKeyTrack* t, DWORD ms) {
    CVGSMesh* mesh = MeshOf(t);
    const SVGSFaceGroup* group = GroupOf(t);
    const DWORD layer = mesh->GetCurrentLayer();
    float* uv = mesh->GetTexCoords(true, layer);
    const float* base = mesh->GetBaseTexCoords(layer);
    for (DWORD i = 0; i < group->vertexCount && base != nullptr; ++i) {
        const DWORD v = group->vertices[i];
        uv[v * 2] = base[v * 2];
        uv[v * 2 + 1] = base[v * 2 + 1];
    }
    // The command takes no time, so the whole frame time is carried on to the next key.
    t->SetCarried(ms);
    return CVGSKeyTrack::RunEnded;
}

int AlphaChangeRun(CVGSKeyTrack* t, DWORD ms) {
    CVGSTween& a = t->Work().value[0];
    a.Advance(INT32(std::min<DWORD>(ms, INT32_MAX)));
    const auto truncate = [](float f) { return std::fabs(f) < 2147483647.0f ? LONGLONG(f) : 0; };
    // Truncates both values before subtracting, so fractions are not lost from frame to frame:
    // going from 12.7 to 14.2 gives 14 - 12 = 2, where truncating the difference of 1.5 would give
    // 1.
    const LONGLONG change = truncate(a.current) - truncate(a.previous);
    // Frames too short to change alpha by a whole unit leave the colour stream unmarked, which
    // saves an upload.
    if (change != 0) {
        CVGSMesh* mesh = MeshOf(t);
        const SVGSFaceGroup* group = GroupOf(t);
        DWORD* colours = mesh->GetColours(true);
        for (DWORD i = 0; i < group->vertexCount; ++i) {
            DWORD& c = colours[group->vertices[i]];
            // Clamped per vertex, so 250 + 10 stays at 255 and does not spill out of the byte; the
            // cut-off part is not remembered for a later decrease.
            const LONGLONG alpha = std::clamp<LONGLONG>(LONGLONG(c >> 24) + change, 0, 255);
            c = (c & 0xFFFFFF) | DWORD(alpha) << 24;
        }
    }
    return CountDown(t, ms);
}

int AlphaChangeStart(CVGSKeyTrack* t, DWORD ms) {
    const SVGSKey& k = t->CurrentKey();
    // Parameter 2 is the change as a fraction of full alpha: -0.5 becomes -127.5, spread over the
    // key's duration and added to what each vertex has.
    t->Work().value[0].Init(KeyMs(t), 0, k.ParamFloat(2) * 255.0f,
                            CVGSTween::ModeFromEasing(k.params[0]));
    return StartWith<AlphaChangeRun>(t, ms);
}

// Restores the whole base colour, not just its alpha, and like UVRecover passes the full frame
// time on.
int AlphaRecover(CVGSKeyTrack* t, DWORD ms) {
    CVGSMesh* mesh = MeshOf(t);
    const SVGSFaceGroup* group = GroupOf(t);
    DWORD* colours = mesh->GetColours(true);
    const DWORD* base = mesh->GetBaseColours();
    for (DWORD i = 0; i < group->vertexCount && base != nullptr; ++i) {
        colours[group->vertices[i]] = base[group->vertices[i]];
    }
    t->SetCarried(ms);
    return CVGSKeyTrack::RunEnded;
}

// Entries name the start functions, which install their own Run handler; wait needs no tweens and
// so uses StartWith directly.
constexpr SVGSCommand kGroupCommands[] = {
    {u"wait", &StartWith<GroupWait>},    {u"texMove", &TexMoveStart},
    {u"texMove2", &TexMove2Start},       {u"texStep", &TexStepStart},
    {u"texStepEx", &TexStepExStart},     {u"UVRecover", &UVRecover},
    {u"AlphaChange", &AlphaChangeStart}, {u"AlphaRecover", &AlphaRecover},
};

} // namespace

const SVGSCommandTable& GetVGSGroupCommands() {
    // Static because the tracks are given its address in Start and RunFrame; the count follows the
    // array, so a new command needs only a new row.
    static const SVGSCommandTable table = {kGroupCommands, DWORD(std::size(kGroupCommands))};
    return table;
}
