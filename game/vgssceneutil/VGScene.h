// One loaded VGS scene: the element arrays of the eight kinds with their name indexes, the
// device it draws on, its bounds, the draw list and the bloom work set.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "game/vgssceneutil/VGSElements.h"
#include "game/vgssceneutil/VGSMesh.h"
#include "game/vgssceneutil/VGSObject.h"

// Ordered index of elements by the file-name part of their names (ordinal code-unit order);
// the first element added under a key keeps it.
class CVGSNameIndex {
public:
    enum { kNameUnits = 260 };

    HRESULT Add(const WCHAR* name, void* element);
    void* Find(const WCHAR* key) const;
    void* FindContaining(const WCHAR* text);
    // Null when n is at least the count; leaves the cursor there.
    void* GetAt(DWORD n);
    void* Next();
    void Clear();
    DWORD GetCount() const { return DWORD(m_entries.size()); }
    // The key and the name of the entry at the cursor (null past the end).
    const WCHAR* GetCursorKey() const;
    const WCHAR* GetCursorName() const;

private:
    struct SEntry {
        std::u16string name;
        void* element;
    };
    std::map<std::u16string, SEntry> m_entries;
    std::map<std::u16string, SEntry>::iterator m_cursor = m_entries.end();
};

// What the scene's bloom pass draws with.
struct SVGSBloomWork {
    BOOL enabled = TRUE;
    UINT width = 0;
    UINT height = 0;
    CVGSTexture* textureA = nullptr;
    CVGSTexture* textureB = nullptr;
    IDirect3DTexture9* source = nullptr;
};

// The elements of one kind: the array in file order and the index.
template <typename T> struct SVGSKind {
    CVGSNameIndex index;
    T* elements = nullptr;
    DWORD count = 0;

    T* GetAt(DWORD n) { return static_cast<T*>(index.GetAt(n)); }
    void Free() {
        index.Clear();
        delete[] elements;
        elements = nullptr;
        count = 0;
    }
};

class CVGScene {
public:
    enum : DWORD { DrawNoLight = 0x10000, DrawNoFog = 0x20000 };

    CVGScene();
    virtual ~CVGScene();
    CVGScene(const CVGScene&) = delete;
    CVGScene& operator=(const CVGScene&) = delete;

    void SetDevice(IDirect3DDevice9* device, bool hardwareVertexProcessing, bool useMipmaps);
    HRESULT ReadScene(HANDLE file, LONGLONG length);
    HRESULT BindMaterialTextures(CVGSNameIndex* textures);
    HRESULT PrepareMeshes();
    void SetTextureFilter(DWORD mag, DWORD min);
    void SetRepeat(INT16 x, INT16 y, INT16 z);

    HRESULT SelectLight(int n);
    HRESULT SelectFog(int n);
    HRESULT SelectCamera(int n);
    HRESULT SelectBloom(BOOL apply, int n);
    HRESULT SelectBloomByName(BOOL apply, const WCHAR* name);

    CVGSLight* GetLight(int n);
    CVGSFog* GetFog(int n);
    CVGSCamera* GetCamera(int n);
    CVGSBloom* GetBloom(int n);
    CVGSBackGround* GetBackground(int n);
    CVGSLight* FindLight(const WCHAR* name);
    CVGSMesh* FindMeshContaining(const WCHAR* text);

    HRESULT Animate(DWORD ms);
    HRESULT Draw(BOOL clear, const D3DXMATRIX* world);
    void GetExtentX(float* minX, float* maxX) const;
    void Release();

    // Counts and elements by key position, for tools and game code.
    DWORD GetCount(DWORD tag) const;
    CVGSMaterial* GetMaterial(DWORD n) { return m_materials.GetAt(n); }
    CVGSMesh* GetMesh(DWORD n) { return m_meshes.GetAt(n); }
    CVGSObject* GetObject(DWORD n) { return m_objects.GetAt(n); }
    // Every element read of a kind, in file order (indexed or not).
    DWORD GetReadCount(DWORD tag) const;

    bool IsLoaded() const { return m_loaded != 0; }
    bool AreBoundsComputed() const { return m_boundsComputed != 0; }
    const CVGSBoundingBox& GetBounds() const { return m_bounds; }
    void GetRepeat(INT16* x, INT16* y, INT16* z) const {
        *x = m_repeat[0];
        *y = m_repeat[1];
        *z = m_repeat[2];
    }
    SVGSBloomWork& GetBloomWork() { return m_bloomWork; }
    IDirect3DDevice9* GetDevice() const { return m_device; }
    // The objects in drawing order.
    DWORD GetDrawListCount() const { return m_drawCount; }
    CVGSObject* GetDrawListAt(DWORD n) const;

protected:
    HRESULT LinkScene();
    void BuildDrawList();
    void ClearDrawList();
    void ComputeBounds();
    HRESULT DrawPass(int x, int y, int z, const D3DXMATRIX* world, DWORD flags);
    HRESULT SetupSamplers();

private:
    struct SDrawNode {
        CVGSObject* object;
        SDrawNode* next;
    };
    template <typename T>
    HRESULT ReadElements(class CMMChankList* directory, DWORD tag, SVGSKind<T>* kind,
                         LONGLONG length);
    // Marks element n (or, with none, the last marked in file order) as the active one.
    template <typename T> T* Choose(SVGSKind<T>& kind, int n);
    template <typename T> T* FirstActive(SVGSKind<T>& kind);
    // Indexed and read elements of a kind.
    std::pair<DWORD, DWORD> KindCounts(DWORD tag) const;
    // The last marked element in file order that the index holds.
    template <typename T> T* LastActive(SVGSKind<T>& kind);
    template <typename T> void MarkActive(SVGSKind<T>& kind, T* chosen);

    IDirect3DDevice9* m_device = nullptr;
    D3DCAPS9 m_caps = {};
    DWORD m_hardware = 0;
    DWORD m_mipmap = 0;
    DWORD m_loaded = 0;
    INT16 m_repeat[3] = {1, 1, 1};
    DWORD m_boundsComputed = 0;
    CVGSBoundingBox m_bounds;
    SVGSKind<CVGSBackGround> m_backgrounds;
    SVGSKind<CVGSBloom> m_blooms;
    SVGSKind<CVGSLight> m_lights;
    SVGSKind<CVGSFog> m_fogs;
    SVGSKind<CVGSCamera> m_cameras;
    SVGSKind<CVGSMaterial> m_materials;
    SVGSKind<CVGSMesh> m_meshes;
    SVGSKind<CVGSObject> m_objects;
    SDrawNode* m_drawList = nullptr;
    DWORD m_drawCount = 0;
    DWORD m_mag = D3DTEXF_POINT;
    DWORD m_min = D3DTEXF_POINT;
    SVGSBloomWork m_bloomWork;
};
