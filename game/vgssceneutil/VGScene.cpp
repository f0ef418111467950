/*
 * Loads a scene from a chunked file, links its elements by name and draws it. Each kind of element
 * lives in one array, with a name index of pointers into that array; a single cursor per index
 * drives the GetAt and Next walks. ReadScene fills the arrays and LinkScene then joins materials,
 * meshes and objects, creates buffers if a device is set, and sorts the objects into the draw
 * list. PrepareMeshes computes the bounds that repeated drawing uses as its tile size. Draw sets
 * light and fog, draws the tiles and finishes with the bloom.
 */
#include "game/vgssceneutil/VGScene.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/utilitys/DataFile.h"

// ---------------------------------------------------------------------------------------------
HRESULT CVGSNameIndex::Add(const WCHAR* name, void* element) {
    const WCHAR* text = name != nullptr ? name : u"";
    std::u16string key(GetFileNamePart(text));
    // The key is the file name part, while the entry keeps the longer text for FindContaining.
    // When two names share a key the first one stays, and the second is dropped without an error.
    if (m_entries.count(key) != 0) {
        return S_OK;
    }
    std::u16string stored(text);
    // Leaves room for a terminator within kNameUnits. The key is taken before the cut and keeps
    // its full length.
    if (stored.size() >= kNameUnits) {
        stored.resize(kNameUnits - 1);
    }
    m_entries.emplace(std::move(key), SEntry{std::move(stored), element});
    return S_OK;
}

// Matches the whole key, so a name with a path in front has to be reduced to its file name part
// first. The cursor is not moved, which lets a lookup run in the middle of a walk.
void* CVGSNameIndex::Find(const WCHAR* key) const {
    if (key == nullptr) {
        return nullptr;
    }
    const auto it = m_entries.find(std::u16string(key));
    return it != m_entries.end() ? it->second.element : nullptr;
}

// Searches the stored names, not the keys, and stops the cursor on the hit, so Next goes on from
// there. An empty text matches the first entry.
void* CVGSNameIndex::FindContaining(const WCHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    for (m_cursor = m_entries.begin(); m_cursor != m_entries.end(); ++m_cursor) {
        if (m_cursor->second.name.find(text) != std::u16string::npos) {
            return m_cursor->second.element;
        }
    }
    return nullptr;
}

// Starts a walk at position n. Past the last entry the cursor is parked at the end, which makes a
// following Next return null.
void* CVGSNameIndex::GetAt(DWORD n) {
    if (n >= m_entries.size()) {
        m_cursor = m_entries.end();
        return nullptr;
    }
    m_cursor = std::next(m_entries.begin(), n);
    return m_cursor->second.element;
}

// The index has one cursor, so a second walk, or a FindContaining, started inside a loop over the
// same index changes where that loop continues.
void* CVGSNameIndex::Next() {
    if (m_cursor == m_entries.end() || ++m_cursor == m_entries.end()) {
        return nullptr;
    }
    return m_cursor->second.element;
}

void CVGSNameIndex::Clear() {
    m_entries.clear();
    // The old cursor could refer to an erased entry.
    m_cursor = m_entries.end();
}

const WCHAR* CVGSNameIndex::GetCursorKey() const {
    return m_cursor != m_entries.end() ? m_cursor->first.c_str() : nullptr;
}

const WCHAR* CVGSNameIndex::GetCursorName() const {
    return m_cursor != m_entries.end() ? m_cursor->second.name.c_str() : nullptr;
}

// ---------------------------------------------------------------------------------------------
CVGScene::CVGScene() = default;

CVGScene::~CVGScene() {
    Release();
}

// Buffers are created while the scene is linked, so the device has to be set before ReadScene for
// the meshes to get them. The pointer is stored here without adding a reference.
void CVGScene::SetDevice(IDirect3DDevice9* device, bool hardware, bool useMipmaps) {
    m_device = device;
    if (device != nullptr) {
        device->GetDeviceCaps(&m_caps);
    }
    m_hardware = hardware;
    m_mipmap = useMipmaps;
}

// Replaces all elements of one kind with those the directory lists under the tag. A failed record
// frees the whole kind, so no half-filled array remains; a tag with no chunks leaves the kind
// empty and succeeds.
template <typename T>
HRESULT CVGScene::ReadElements(CMMChankList* directory, DWORD tag, SVGSKind<T>* kind,
                               LONGLONG length) {
    if (directory == nullptr) {
        return E_INVALIDARG;
    }
    kind->Free();
    const DWORD n = directory->CountTag(tag);
    if (n == 0) {
        return S_OK;
    }
    // The array is allocated once at its final size because the index holds pointers to its
    // elements; moving them would break those pointers.
    kind->elements = new (std::nothrow) T[n];
    if (kind->elements == nullptr) {
        return E_OUTOFMEMORY;
    }
    kind->count = n;
    DWORD i = 0;
    for (const SMMChank* e = directory->FindFirst(tag); e != nullptr && i < n;
         e = directory->FindNext(tag), ++i) {
        const HANDLE file = directory->SeekToPayload(e, 0);
        const LONGLONG start = LONGLONG(e->distance + vgs::kChunkHeaderSize);
        // Bytes from the payload's start to the end of the file: with length 1000 and start 900
        // the record may use 100. A start at or past the end gives 0 rather than a wrapped
        // unsigned value.
        const ULONGLONG available = length > start ? ULONGLONG(length - start) : 0;
        HRESULT hr =
            file == INVALID_HANDLE_VALUE ? E_FAIL : kind->elements[i].ReadRecord(file, available);
        if (SUCCEEDED(hr)) {
            // An element with a repeated name stays in the array but not in the index, so loops
            // over the array see it and index walks do not.
            hr = kind->index.Add(kind->elements[i].GetName(), &kind->elements[i]);
        }
        if (FAILED(hr)) {
            kind->Free();
            return hr;
        }
    }
    return S_OK;
}

// A length below 1 succeeds and leaves the scene as it was. The first kind that fails ends the
// read, while kinds read before it keep their elements until Release or another read.
HRESULT CVGScene::ReadScene(HANDLE file, LONGLONG length) {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    if (length < 1) {
        return S_OK;
    }
    CMMChankList directory;
    if (directory.Scan(file, length) != 0) {
        return E_OUTOFMEMORY;
    }
    HRESULT hr;
    if (FAILED(hr = ReadElements(&directory, vgs::kTagBackground, &m_backgrounds, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagBloom, &m_blooms, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagLight, &m_lights, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagFog, &m_fogs, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagCamera, &m_cameras, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagMaterial, &m_materials, length)) ||
        FAILED(hr = ReadElements(&directory, vgs::kTagMesh, &m_meshes, length))) {
        return hr;
    }
    // Goes over the array rather than the index, so meshes with repeated names are prepared as
    // well.
    for (DWORD i = 0; i < m_meshes.count; ++i) {
        if (FAILED(hr = m_meshes.elements[i].BuildGroupVertexLists()) ||
            FAILED(hr = m_meshes.elements[i].MakeBaseCopies())) {
            return hr;
        }
    }
    if (FAILED(hr = ReadElements(&directory, vgs::kTagObject, &m_objects, length))) {
        return hr;
    }
    directory.Clear();
    m_loaded = 1;
    return LinkScene();
}

// Needs all kinds to be read, since it turns stored names into pointers. A face group whose
// material name is not found gets a null material.
HRESULT CVGScene::LinkScene() {
    for (auto* mesh = m_meshes.GetAt(0); mesh != nullptr;
         mesh = static_cast<CVGSMesh*>(m_meshes.index.Next())) {
        for (DWORD g = 0; g < mesh->GetGroupCount(); ++g) {
            SVGSFaceGroup* group = mesh->GetGroup(g);
            group->material =
                static_cast<CVGSMaterial*>(m_materials.index.Find(group->materialName));
        }
        // Runs once all groups of this mesh have their material pointers.
        mesh->BindMaterialTracks();
    }
    for (auto* object = m_objects.GetAt(0); object != nullptr;
         object = static_cast<CVGSObject*>(m_objects.index.Next())) {
        auto* mesh = static_cast<CVGSMesh*>(m_meshes.index.Find(object->GetMeshName()));
        if (mesh != nullptr) {
            object->SetMesh(mesh);
        }
        // Objects start with point filtering, so the scene's current setting is handed to each
        // newly linked one.
        object->SetTextureFilter(m_mag, m_min);
        object->StartTracks();
    }
    if (m_device != nullptr) {
        for (auto* mesh = m_meshes.GetAt(0); mesh != nullptr;
             mesh = static_cast<CVGSMesh*>(m_meshes.index.Next())) {
            HRESULT hr = mesh->CreateBuffers(m_device, m_hardware != 0);
            if (SUCCEEDED(hr)) {
                hr = mesh->CreateIndexBuffers(m_device, m_hardware != 0);
            }
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    BuildDrawList();
    return S_OK;
}

// The list owns its nodes but not the objects they point to.
void CVGScene::ClearDrawList() {
    while (m_drawList != nullptr) {
        SDrawNode* next = m_drawList->next;
        delete m_drawList;
        m_drawList = next;
    }
    m_drawCount = 0;
}

// Insertion sort by ascending draw order.
void CVGScene::BuildDrawList() {
    ClearDrawList();
    for (auto* object = m_objects.GetAt(0); object != nullptr;
         object = static_cast<CVGSObject*>(m_objects.index.Next())) {
        auto* node = new (std::nothrow) SDrawNode{object, nullptr};
        if (node == nullptr) {
            return;
        }
        SDrawNode** at = &m_drawList;
        // Stepping past equal values keeps objects of the same order in walk order: orders 2, 1, 2
        // come out as 1, first 2, second 2.
        while (*at != nullptr && (*at)->object->GetDrawOrder() <= object->GetDrawOrder()) {
            at = &(*at)->next;
        }
        node->next = *at;
        *at = node;
        ++m_drawCount;
    }
}

// Walks from the head, so the cost grows with n; a position past the end gives null.
CVGSObject* CVGScene::GetDrawListAt(DWORD n) const {
    const SDrawNode* node = m_drawList;
    for (; node != nullptr && n > 0; --n) {
        node = node->next;
    }
    return node != nullptr ? node->object : nullptr;
}

// Works in two calls. An empty index is filled with the texture names the materials use, each with
// a null element; an index that already has entries is used to look the textures up and bind them.
HRESULT CVGScene::BindMaterialTextures(CVGSNameIndex* textures) {
    if (textures == nullptr) {
        return E_INVALIDARG;
    }
    // Decided once before the loop, because the first Add makes the count nonzero and would switch
    // the remaining materials to binding.
    const bool collect = textures->GetCount() == 0;
    for (auto* m = m_materials.GetAt(0); m != nullptr;
         m = static_cast<CVGSMaterial*>(m_materials.index.Next())) {
        if (collect) {
            if ((m->GetFlags() & VGSMAT_TEXTURE1) && m->texture1[0] != 0) {
                textures->Add(m->texture1, nullptr);
            }
            if ((m->GetFlags() & VGSMAT_TEXTURE2) && m->texture2[0] != 0) {
                textures->Add(m->texture2, nullptr);
            }
        } else {
            m->boundTexture1 = static_cast<CVGSTexture*>(textures->Find(m->texture1));
            m->boundTexture2 = static_cast<CVGSTexture*>(textures->Find(m->texture2));
        }
    }
    return S_OK;
}

// The boxes come first, since ComputeBounds reads them.
HRESULT CVGScene::PrepareMeshes() {
    for (auto* mesh = m_meshes.GetAt(0); mesh != nullptr;
         mesh = static_cast<CVGSMesh*>(m_meshes.index.Next())) {
        mesh->ComputeBox();
    }
    ComputeBounds();
    return S_OK;
}

// Encloses the objects as they stand at the time of the call; later animation does not update the
// bounds. With no objects the earlier bounds are kept.
void CVGScene::ComputeBounds() {
    if (m_objects.index.GetCount() == 0) {
        return;
    }
    m_bounds.SetEmpty();
    for (auto* object = m_objects.GetAt(0); object != nullptr;
         object = static_cast<CVGSObject*>(m_objects.index.Next())) {
        const CVGSMesh* mesh = object->GetMesh();
        // A mesh without vertices has an empty box and adds nothing.
        if (mesh == nullptr || mesh->GetBox().min[0] > mesh->GetBox().max[0]) {
            continue;
        }
        D3DXMATRIX m;
        object->GetMatrix(&m);
        const CVGSBoundingBox& box = mesh->GetBox();
        // The three bits of c choose min or max per axis: c = 5 is max x, min y, max z. All eight
        // corners are transformed because a rotation can make any of them the outermost.
        for (int c = 0; c < 8; ++c) {
            const D3DXVECTOR3 corner((c & 1) ? box.max[0] : box.min[0],
                                     (c & 2) ? box.max[1] : box.min[1],
                                     (c & 4) ? box.max[2] : box.min[2]);
            D3DXVECTOR3 p;
            D3DXVec3TransformCoord(&p, &corner, &m);
            m_bounds.Extend(p.x, p.y, p.z);
        }
    }
    m_boundsComputed = 1;
}

// Stored as well as applied, so that objects linked later receive it too.
void CVGScene::SetTextureFilter(DWORD mag, DWORD min) {
    m_mag = mag;
    m_min = min;
    for (auto* object = m_objects.GetAt(0); object != nullptr;
         object = static_cast<CVGSObject*>(m_objects.index.Next())) {
        object->SetTextureFilter(mag, min);
    }
}

// Tiles are spaced by the scene bounds, so until those are computed each count is forced to 1.
// Call this after PrepareMeshes; counts below 1 are raised to 1.
void CVGScene::SetRepeat(INT16 x, INT16 y, INT16 z) {
    const INT16 values[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        m_repeat[i] = m_boundsComputed ? std::max<INT16>(values[i], 1) : 1;
    }
}

// Looks from the end of the array, so the active element read last wins. The index check skips
// elements whose name was already taken by an earlier one.
template <typename T> T* CVGScene::LastActive(SVGSKind<T>& kind) {
    for (DWORD i = kind.count; i > 0; --i) {
        T& e = kind.elements[i - 1];
        if (e.IsActive() && kind.index.Find(GetFileNamePart(e.GetName())) == &e) {
            return &e;
        }
    }
    return nullptr;
}

// Clears bit 0 on the whole array, repeated names included, before setting it on the chosen
// element, which must not be null.
template <typename T> void CVGScene::MarkActive(SVGSKind<T>& kind, T* chosen) {
    for (DWORD i = 0; i < kind.count; ++i) {
        kind.elements[i].SetFlags(kind.elements[i].GetFlags() & ~1u);
    }
    chosen->SetFlags(chosen->GetFlags() | 1);
}

// A negative or out-of-range n falls back to the last active element. If there is none, the flags
// stay unchanged and null is returned.
template <typename T> T* CVGScene::Choose(SVGSKind<T>& kind, int n) {
    T* chosen = n >= 0 ? kind.GetAt(DWORD(n)) : nullptr;
    if (chosen == nullptr) {
        chosen = LastActive(kind);
    }
    if (chosen != nullptr) {
        MarkActive(kind, chosen);
    }
    return chosen;
}

// Goes in index order and moves the index's cursor, so do not call it inside a walk over the same
// kind.
template <typename T> T* CVGScene::FirstActive(SVGSKind<T>& kind) {
    for (T* e = kind.GetAt(0); e != nullptr; e = static_cast<T*>(kind.index.Next())) {
        if (e->IsActive()) {
            return e;
        }
    }
    return nullptr;
}

// Returns 1 when no light can be chosen. That still counts as success for FAILED, so Draw carries
// on and turns on DrawNoLight.
HRESULT CVGScene::SelectLight(int n) {
    if (m_device == nullptr) {
        return S_OK;
    }
    CVGSLight* light = Choose(m_lights, n);
    return light == nullptr ? 1 : light->Apply(m_device);
}

HRESULT CVGScene::SelectFog(int n) {
    if (m_device == nullptr) {
        return S_OK;
    }
    CVGSFog* fog = Choose(m_fogs, n);
    return fog == nullptr ? 1 : fog->Apply(m_device);
}

// Draw does not call this, so the camera has to be applied separately.
HRESULT CVGScene::SelectCamera(int n) {
    if (m_device == nullptr) {
        return S_OK;
    }
    CVGSCamera* camera = Choose(m_cameras, n);
    return camera == nullptr ? S_OK : camera->Apply(m_device);
}

// Does not use Choose, because the bloom is marked active only after its pass has succeeded. With
// apply false, or without both work textures, the pass is skipped and the bloom is just given its
// source and marked.
HRESULT CVGScene::SelectBloom(BOOL apply, int n) {
    if (m_device == nullptr || !m_bloomWork.enabled) {
        return S_OK;
    }
    CVGSBloom* bloom = n >= 0 ? m_blooms.GetAt(DWORD(n)) : nullptr;
    if (bloom == nullptr) {
        bloom = LastActive(m_blooms);
    }
    if (bloom == nullptr) {
        return S_OK;
    }
    bloom->SetSource(m_bloomWork.source);
    if (apply && m_bloomWork.textureA != nullptr && m_bloomWork.textureB != nullptr) {
        const HRESULT hr = bloom->RunPass(m_device, m_bloomWork.width, m_bloomWork.height,
                                          m_bloomWork.textureA, m_bloomWork.textureB);
        if (FAILED(hr)) {
            return hr;
        }
        if (hr == S_FALSE) {
            // Work textures that could not be made: the scene goes on without its glow.
            return S_OK;
        }
    }
    MarkActive(m_blooms, bloom);
    return S_OK;
}

HRESULT CVGScene::SelectBloomByName(BOOL apply, const WCHAR* name) {
    if (name == nullptr) {
        return 1;
    }
    const void* wanted = m_blooms.index.Find(name);
    if (wanted == nullptr) {
        return 1;
    }
    int position = 0;
    // SelectBloom takes a position, so the walk counts the entries before the wanted one. It ends
    // because Find has just returned that element from the same index.
    for (void* e = m_blooms.index.GetAt(0); e != wanted; e = m_blooms.index.Next()) {
        ++position;
    }
    return SelectBloom(apply, position);
}

CVGSLight* CVGScene::GetLight(int n) {
    return n >= 0 ? m_lights.GetAt(DWORD(n)) : FirstActive(m_lights);
}
CVGSFog* CVGScene::GetFog(int n) {
    return n >= 0 ? m_fogs.GetAt(DWORD(n)) : FirstActive(m_fogs);
}
CVGSCamera* CVGScene::GetCamera(int n) {
    return n >= 0 ? m_cameras.GetAt(DWORD(n)) : FirstActive(m_cameras);
}
CVGSBloom* CVGScene::GetBloom(int n) {
    return n >= 0 ? m_blooms.GetAt(DWORD(n)) : FirstActive(m_blooms);
}
CVGSBackGround* CVGScene::GetBackground(int n) {
    return n >= 0 ? m_backgrounds.GetAt(DWORD(n)) : FirstActive(m_backgrounds);
}

CVGSLight* CVGScene::FindLight(const WCHAR* name) {
    return static_cast<CVGSLight*>(m_lights.index.Find(name));
}

CVGSMesh* CVGScene::FindMeshContaining(const WCHAR* text) {
    return static_cast<CVGSMesh*>(m_meshes.index.FindContaining(text));
}

// Moves meshes in a loop of their own, so a mesh shared by several objects advances once per call.
// Results of the single elements are not passed on.
HRESULT CVGScene::Animate(DWORD ms) {
    for (auto* object = m_objects.GetAt(0); object != nullptr;
         object = static_cast<CVGSObject*>(m_objects.index.Next())) {
        object->Animate(ms);
    }
    for (auto* mesh = m_meshes.GetAt(0); mesh != nullptr;
         mesh = static_cast<CVGSMesh*>(m_meshes.index.Next())) {
        mesh->Animate(ms);
    }
    return S_OK;
}

HRESULT CVGScene::SetupSamplers() {
    if (!m_mipmap) {
        return S_OK;
    }
    for (DWORD s = 0; s < 2; ++s) {
        HRESULT hr = m_device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        if (SUCCEEDED(hr) && (m_caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS)) {
            // SetSamplerState takes a DWORD, so the float's bits are copied unchanged; a numeric
            // conversion would lose the value. A negative bias selects sharper mip levels.
            const float bias = -0.5f;
            DWORD bits;
            std::memcpy(&bits, &bias, 4);
            hr = m_device->SetSamplerState(s, D3DSAMP_MIPMAPLODBIAS, bits);
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Draws the whole list once, shifted by whole tiles: with bounds 10 wide, x = 2 moves it by 20.
// Both the shift and world take effect only after the bounds are computed.
HRESULT CVGScene::DrawPass(int x, int y, int z, const D3DXMATRIX* world, DWORD flags) {
    D3DXMATRIX pass;
    if (m_boundsComputed) {
        D3DXMatrixTranslation(&pass, float(x) * (m_bounds.max[0] - m_bounds.min[0]),
                              float(y) * (m_bounds.max[1] - m_bounds.min[1]),
                              float(z) * (m_bounds.max[2] - m_bounds.min[2]));
        if (world != nullptr) {
            // Direct3D multiplies row vectors from the left, so the tile shift is applied first
            // and world then moves the shifted tile.
            pass = pass * *world;
        }
    } else {
        D3DXMatrixIdentity(&pass);
    }
    for (SDrawNode* node = m_drawList; node != nullptr; node = node->next) {
        const HRESULT hr = node->object->DrawMesh(m_device, &pass, flags);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Must be called between BeginScene and EndScene, and on success returns with a scene open again.
// Without a device it does nothing and succeeds.
HRESULT CVGScene::Draw(BOOL clear, const D3DXMATRIX* world) {
    if (m_device == nullptr) {
        return S_OK;
    }
    HRESULT hr;
    if (FAILED(hr = SetupSamplers()) || FAILED(hr = SelectLight(-1)) ||
        FAILED(hr = SelectFog(-1))) {
        return hr;
    }
    DWORD flags = 0;
    // Asked after SelectLight and SelectFog, because those can change which element is active.
    if (GetLight(-1) == nullptr) {
        flags |= DrawNoLight;
    }
    if (GetFog(-1) == nullptr) {
        flags |= DrawNoFog;
    }
    const CVGSBackGround* background = GetBackground(-1);
    if (clear && background != nullptr) {
        const D3DCOLOR colour =
            D3DCOLOR_ARGB(255, background->colour[0], background->colour[1], background->colour[2]);
        if (FAILED(hr = m_device->EndScene()) ||
            FAILED(hr = m_device->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0)) ||
            FAILED(hr = m_device->BeginScene())) {
            return hr;
        }
    }
    // Copies lie along each axis separately, not as a full grid. A repeat of 3 on x draws tiles 2,
    // -2, 1 and -1, from far to near, and the centre tile follows after all axes.
    for (int axis = 0; axis < 3; ++axis) {
        for (int k = m_repeat[axis] - 1; k >= 1; --k) {
            int at[3] = {0, 0, 0};
            at[axis] = k;
            if (FAILED(hr = DrawPass(at[0], at[1], at[2], world, flags))) {
                return hr;
            }
            at[axis] = -k;
            if (FAILED(hr = DrawPass(at[0], at[1], at[2], world, flags))) {
                return hr;
            }
        }
    }
    // The bloom runs after EndScene has closed the tiles' scene; BeginScene then reopens one for
    // the caller.
    if (FAILED(hr = DrawPass(0, 0, 0, world, flags)) || FAILED(hr = m_device->EndScene()) ||
        FAILED(hr = SelectBloom(TRUE, -1)) || FAILED(hr = m_device->BeginScene())) {
        return hr;
    }
    return S_OK;
}

// Writes both values or, if either pointer is null, neither. Before the bounds are computed the
// extent is 0 to 0.
void CVGScene::GetExtentX(float* minX, float* maxX) const {
    if (maxX == nullptr || minX == nullptr) {
        return;
    }
    *minX = m_boundsComputed ? m_bounds.min[0] : 0;
    *maxX = m_boundsComputed ? m_bounds.max[0] : 0;
}

// Gives the indexed count first and the array count second. Three meshes of which two share a name
// give 2 and 3; an unknown tag gives 0 and 0.
std::pair<DWORD, DWORD> CVGScene::KindCounts(DWORD tag) const {
    const auto counts = [](const auto& kind) {
        return std::pair<DWORD, DWORD>{kind.index.GetCount(), kind.count};
    };
    switch (tag) {
        case vgs::kTagBackground:
            return counts(m_backgrounds);
        case vgs::kTagBloom:
            return counts(m_blooms);
        case vgs::kTagLight:
            return counts(m_lights);
        case vgs::kTagFog:
            return counts(m_fogs);
        case vgs::kTagCamera:
            return counts(m_cameras);
        case vgs::kTagMaterial:
            return counts(m_materials);
        case vgs::kTagMesh:
            return counts(m_meshes);
        case vgs::kTagObject:
            return counts(m_objects);
        default:
            return {0, 0};
    }
}

DWORD CVGScene::GetCount(DWORD tag) const {
    return KindCounts(tag).first;
}

DWORD CVGScene::GetReadCount(DWORD tag) const {
    return KindCounts(tag).second;
}

// Drops users before what they point to: draw nodes, then objects, meshes and materials. The
// device pointer is only forgotten, so the scene needs SetDevice again before it can draw.
void CVGScene::Release() {
    ClearDrawList();
    m_objects.Free();
    m_meshes.Free();
    m_materials.Free();
    m_cameras.Free();
    m_fogs.Free();
    m_lights.Free();
    m_blooms.Free();
    m_backgrounds.Free();
    m_device = nullptr;
    m_loaded = 0;
}
