// The maze view's scenes on VGS: a scene file of "DG.arc" with its textures, lights and blooms,
// and the part objects that draw what the view chose for each grid slot.
#pragma once

#include <memory>

#include "game/dungeon/MazeView.h"
#include "game/vgssceneutil/VGSKVScene.h"

class CMazeScene final : public IMazeScene {
public:
    // The wall scene draws the view's 121 slot meshes part by part; the object scenes draw their
    // own animated objects on the slot the view chose.
    enum Kind : INT32 { KindWalls = 0, KindObjects };

    explicit CMazeScene(Kind kind) : m_Kind(kind) {}
    ~CMazeScene() = default;
    CMazeScene(const CMazeScene&) = delete;
    CMazeScene& operator=(const CMazeScene&) = delete;

    // Reads the scene and starts its texture jobs; a failure is logged and leaves it empty.
    HRESULT Load(const WCHAR* file);
    bool IsLoaded() const { return m_Scene.IsLoaded(); }
    const WCHAR* GetFileName() const { return m_Scene.GetFileName(); }
    // 1 when every texture is loaded (and for a scene that did not load).
    int PollTextures(HRESULT* result);
    HRESULT BindTextures();
    void ReleaseTextures();
    void Release();

    const void* FindMeshContaining(const WCHAR* text) override;
    bool GetLightColour(const WCHAR* name, BYTE* r, BYTE* g, BYTE* b) override;
    HRESULT SelectBloom(const WCHAR* name) override;

    // Animates the scene by elapsedMs, then draws scene `index` of the view: pass 0 of every
    // mesh, pass 1 of every mesh and, for the walls, the bloom pass.
    HRESULT Draw(const CMazeView& view, INT32 index, DWORD elapsedMs);

    // Where a slot's mesh stands.
    static void SlotPosition(INT32 slot, float* x, float* z);

private:
    HRESULT DrawWalls(IDirect3DDevice9* device, const CMazeView& view, INT32 pass);
    HRESULT DrawObject(IDirect3DDevice9* device, INT32 slot, float height, const CVGSLight* light);
    HRESULT ApplyLight(IDirect3DDevice9* device, const BYTE rgb[3], bool lit);
    // The lighting bit of every material of the mesh.
    static void SetMeshLit(CVGSMesh* mesh, bool on);

    Kind m_Kind;
    CVGSKVScene m_Scene;
    CVGSObject m_Part;
    CVGSLight m_Light;
};

// The view's five scenes: walls, gathering points, stairs up, stairs down and the boss.
struct SMazeScenes {
    SMazeScenes();

    // The five scenes loaded and given to the view; one that fails is logged and draws nothing.
    void LoadAll(CMazeView* view, const WCHAR* wallScene);
    // A floor with another wall scene reloads it.
    void LoadWalls(CMazeView* view, const WCHAR* wallScene);
    int PollTextures(HRESULT* result);
    HRESULT BindTextures();
    void ReleaseTextures();
    HRESULT Draw(const CMazeView& view, DWORD elapsedMs);
    void Release();

    std::unique_ptr<CMazeScene> scenes[CMazeView::Scenes];
};
