/*
 * Draws the dungeon from five scene files: one of wall and floor parts laid out over rows of 11
 * slots, and four of objects that stand on single slots. CMazeScene loads and draws one file;
 * SMazeScenes runs the five as a set. What is shown, where and in which light is read from a
 * CMazeView. Draw needs a device scene that is already open, because the walls close and reopen it
 * for the glow.
 */
#include "game/dungeon/MazeScene.h"

#include <string_view>

#include "common/directgraphics/DirectGraphics.h"
#include "game/GameUtil.h"
#include "game/dungeon/DungeonMove.h"
#include "game/dungeon/DungeonTables.h"
#include "lib/app/Logger.h"

namespace {

constexpr float kMeshScale = 3.56f;
constexpr float kWallHeight = -144.0f;
constexpr float kGatherHeight = 0.0f;
// 6 units above kWallHeight.
constexpr float kGroundHeight = -138.0f;
// Parts 0 to 12 belong to the first wall pass, the rest to the second.
constexpr INT32 kPass0Parts = 13;

// Indexed by scene number. The first entry is null because the walls' file is passed in to
// LoadWalls.
constexpr const WCHAR* kSceneFiles[CMazeView::Scenes] = {nullptr, u"saisyu.vgs", u"du01_階段上.vgs",
                                                         u"du01_階段下.vgs", u"boss.vgs"};
// Light names in the gathering scene, 採取 (gathering) and 採掘 (mining); a lightKind of 1 takes the
// second.
constexpr const WCHAR* kGatherLights[2] = {u"採取", u"採掘"};

bool EndsWith(const WCHAR* text, std::u16string_view tail) {
    const std::u16string_view s(text != nullptr ? text : u"");
    // The length is tested first, since the unsigned difference would wrap for a text shorter than
    // the tail.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool Contains(const WCHAR* text, std::u16string_view part) {
    return text != nullptr && std::u16string_view(text).find(part) != std::u16string_view::npos;
}

} // namespace

HRESULT CMazeScene::Load(const WCHAR* file) {
    // Load can be called again: the old scene goes first, and a failure below releases the new one
    // too, so no half-loaded scene is left.
    m_Scene.Release();
    DWORD mag = 0;
    DWORD min = 0;
    DWORD anisotropy = 0;
    g_Graphics.GetTextureFilter(&mag, &min, &anisotropy);
    // The same filter goes to the scene and, further down, to m_Part, because wall parts are drawn
    // through m_Part and not through the scene's own objects.
    m_Scene.SetTextureFilter(mag, min);
    HRESULT hr = m_Scene.Load(kDungeonArchive, file, true, false);
    if (SUCCEEDED(hr)) {
        hr = m_Scene.PrepareMeshes();
    }
    if (FAILED(hr)) {
        m_Scene.Release();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s hr=0x%08x", file, DWORD(hr));
    }
    m_Scene.SetupBloom(&g_BloomTexture1, &g_BloomTexture2);
    m_Part.Reset();
    m_Part.SetFlags(VGSOBJ_VISIBLE);
    m_Part.SetTextureFilter(mag, min);
    return S_OK;
}

int CMazeScene::PollTextures(HRESULT* result) {
    *result = S_OK;
    // A scene that is not loaded answers 1, so it does not hold up a caller who waits for the
    // whole set.
    return IsLoaded() ? m_Scene.PollTextures(result) : 1;
}

HRESULT CMazeScene::BindTextures() {
    return IsLoaded() ? m_Scene.BindTextures(nullptr) : S_OK;
}

void CMazeScene::ReleaseTextures() {
    if (IsLoaded()) {
        m_Scene.RequestTextureRestore();
    }
}

void CMazeScene::Release() {
    m_Scene.Release();
}

const void* CMazeScene::FindMeshContaining(const WCHAR* text) {
    // The mesh stays the scene's own, so the pointer must not be used after Release or another
    // Load.
    return IsLoaded() ? m_Scene.FindMeshContaining(text) : nullptr;
}

bool CMazeScene::GetLightColour(const WCHAR* name, BYTE* r, BYTE* g, BYTE* b) {
    const CVGSLight* light = IsLoaded() ? m_Scene.FindLight(name) : nullptr;
    if (light == nullptr) {
        return false;
    }
    *r = light->diffuse[0];
    *g = light->diffuse[1];
    *b = light->diffuse[2];
    return true;
}

HRESULT CMazeScene::SelectBloom(const WCHAR* name) {
    return IsLoaded() ? m_Scene.SelectBloomByName(FALSE, name) : S_OK;
}

// Slots run row by row, 11 to a row, and slot 60 is at the origin: 60 % 11 - 5 and 60 / 11 - 5 are
// both 0. Slot 13 lies at -3 cells in x and -4 in z.
void CMazeScene::SlotPosition(INT32 slot, float* x, float* z) {
    *x = float(slot % 11 - 5) * kDungeonCellUnits;
    *z = float(slot / 11 - 5) * kDungeonCellUnits;
}

// The flag sits on the material and stays there after the draw, so a mesh used for both lit and
// unlit slots needs this call before each draw. A null mesh is passed over, as are groups without
// a material.
void CMazeScene::SetMeshLit(CVGSMesh* mesh, bool on) {
    for (DWORD i = 0; mesh != nullptr && i < mesh->GetGroupCount(); ++i) {
        if (CVGSMaterial* material = mesh->GetGroup(i)->material) {
            const DWORD flags = material->GetFlags();
            material->SetFlags(on ? flags | VGSMAT_LIGHTING : flags & ~DWORD(VGSMAT_LIGHTING));
        }
    }
}

// Builds m_Light from the direction and ambient of the scene's current light, with the given
// colour as diffuse. An unlit part leaves the device's light alone, since SetMeshLit has already
// switched lighting off in its materials. m_Light keeps the result, which Draw then uses for
// objects.
HRESULT CMazeScene::ApplyLight(IDirect3DDevice9* device, const BYTE rgb[3], bool lit) {
    if (!lit) {
        return S_OK;
    }
    const CVGSLight* active = m_Scene.GetLight(-1);
    m_Light.ResetAll();
    // Without a current light, direction and ambient keep their reset values.
    if (active != nullptr) {
        std::copy(std::begin(active->direction), std::end(active->direction), m_Light.direction);
        std::copy(std::begin(active->ambient), std::end(active->ambient), m_Light.ambient);
    }
    m_Light.diffuse[0] = rgb[0];
    m_Light.diffuse[1] = rgb[1];
    m_Light.diffuse[2] = rgb[2];
    m_Light.diffuse[3] = 255;
    m_Light.UpdateLight();
    return m_Light.Apply(device);
}

// Draws one range of parts for all slots. As pass 0 is called first, parts 13 and up of any slot
// come after parts 0 to 12 of every slot.
HRESULT CMazeScene::DrawWalls(IDirect3DDevice9* device, const CMazeView& view, INT32 pass) {
    const INT32 first = pass == 0 ? 0 : kPass0Parts;
    const INT32 last = pass == 0 ? kPass0Parts : kMazeMeshParts;
    for (INT32 slot = 0; slot < kMazeSlots; ++slot) {
        const CMazeMesh& mesh = view.Mesh(slot);
        float x = 0;
        float z = 0;
        SlotPosition(slot, &x, &z);
        for (INT32 j = first; j < last; ++j) {
            // The view keeps its parts as untyped const pointers, so each has to be a CVGSMesh for
            // this cast to hold. The const goes because SetMeshLit changes the mesh's materials.
            auto* part = static_cast<CVGSMesh*>(const_cast<void*>(mesh.part[j]));
            if (!mesh.shown[j] || part == nullptr) {
                continue;
            }
            SetMeshLit(part, mesh.lit);
            // The floor takes the floor's light, everything else the walls'.
            const bool floor = pass == 0 && EndsWith(part->GetName(), u"00");
            HRESULT hr = ApplyLight(device, mesh.light[floor ? 1 : 0], mesh.lit);
            if (FAILED(hr)) {
                return hr;
            }
            // The single m_Part serves for every piece: it borrows the mesh and takes the slot's
            // position, so nothing has to be created for each slot.
            m_Part.SetMesh(part);
            m_Part.basePosition[0] = x;
            m_Part.basePosition[1] = kWallHeight;
            m_Part.basePosition[2] = z;
            std::fill(std::begin(m_Part.baseScale), std::end(m_Part.baseScale), kMeshScale);
            if (FAILED(hr = m_Part.DrawMesh(device, nullptr, 0))) {
                return hr;
            }
        }
    }
    // Lets go of the last mesh, which belongs to the scene and could be released before the next
    // frame.
    m_Part.SetMesh(nullptr);
    return S_OK;
}

// Draws the scene's whole draw list at one slot, which lets several gathering points share one
// loaded file. A null light draws it with lighting switched off.
HRESULT CMazeScene::DrawObject(IDirect3DDevice9* device, INT32 slot, float height,
                               const CVGSLight* light) {
    float x = 0;
    float z = 0;
    SlotPosition(slot, &x, &z);
    HRESULT hr = S_OK;
    if (light != nullptr) {
        m_Light = *light;
        if (FAILED(hr = m_Light.Apply(device))) {
            return hr;
        }
    }
    for (DWORD n = 0; n < m_Scene.GetDrawListCount(); ++n) {
        CVGSObject* object = m_Scene.GetDrawListAt(n);
        if (object == nullptr || object->GetMesh() == nullptr) {
            continue;
        }
        SetMeshLit(object->GetMesh(), light != nullptr);
        // Ground pieces lie flat on the floor whatever the object's height.
        const float y = Contains(object->GetMeshName(), u"jimen") ? kGroundHeight : height;
        D3DXMATRIX scale;
        D3DXMATRIX place;
        D3DXMatrixScaling(&scale, kMeshScale, kMeshScale, kMeshScale);
        D3DXMatrixTranslation(&place, x, y, z);
        // Scale first, then move. D3DX products apply from left to right, and the other order
        // would multiply the slot's position by 3.56 as well.
        const D3DXMATRIX world = scale * place;
        if (FAILED(hr = object->DrawMesh(device, &world, 0))) {
            return hr;
        }
    }
    return S_OK;
}

HRESULT CMazeScene::Draw(const CMazeView& view, INT32 index, DWORD elapsedMs) {
    IDirect3DDevice9* device = m_Scene.GetDevice();
    if (!IsLoaded() || device == nullptr) {
        return S_OK;
    }
    // Runs once per call, before the loop over the gathering points, so all of them show the same
    // moment of the animation.
    m_Scene.Animate(elapsedMs);
    HRESULT hr = m_Scene.SelectLight(-1);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", GetFileName());
    }
    if (m_Kind == KindWalls) {
        for (INT32 pass = 0; pass < 2 && SUCCEEDED(hr); ++pass) {
            hr = DrawWalls(device, view, pass);
        }
        // The glow works on the finished frame, outside the scene.
        if (SUCCEEDED(hr) && SUCCEEDED(hr = device->EndScene())) {
            const HRESULT bloom = m_Scene.SelectBloom(TRUE, -1);
            // The scene is opened again even when the glow failed, because the caller and the
            // scenes after this one go on drawing in it. The glow's error is then the one
            // reported.
            hr = device->BeginScene();
            hr = FAILED(bloom) ? bloom : hr;
        }
    } else if (index == CMazeView::SceneGather) {
        for (INT32 n = 0; n < kMazeGatherMeshes && SUCCEEDED(hr); ++n) {
            const SMazeObject& object = view.Gathering(n);
            if (object.visible && object.slot >= 0) {
                // An unlit object, or a light name that is not found, gives null and is drawn
                // without lighting.
                const CVGSLight* light =
                    object.lit ? m_Scene.FindLight(kGatherLights[object.lightKind == 1 ? 1 : 0])
                               : nullptr;
                hr = DrawObject(device, object.slot, kGatherHeight, light);
            }
        }
    } else {
        const SMazeObject& object = view.Object(index);
        if (object.visible && object.slot >= 0) {
            const CVGSLight* light = nullptr;
            if (view.IsObjectLit(index)) {
                // The stairs take the walls' light colour.
                ApplyLight(device, view.Mesh(kMazeCentreSlot).light[0], true);
                // ApplyLight has left the light in m_Light; DrawObject applies it once more and
                // checks the result there.
                light = &m_Light;
            }
            hr = DrawObject(device, object.slot, kWallHeight, light);
        }
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", GetFileName()) : S_OK;
}

// ---- the five scenes ----

SMazeScenes::SMazeScenes() {
    for (INT32 i = 0; i < CMazeView::Scenes; ++i) {
        scenes[i] = std::make_unique<CMazeScene>(
            i == CMazeView::SceneMaze ? CMazeScene::KindWalls : CMazeScene::KindObjects);
    }
}

void SMazeScenes::LoadWalls(CMazeView* view, const WCHAR* wallScene) {
    CMazeScene* walls = scenes[CMazeView::SceneMaze].get();
    // Loading releases the meshes of the earlier walls, so part pointers the view took from them
    // must not be drawn until the tables are rebuilt. SetScene comes before BuildPartTables so
    // that the new walls are in place by then.
    walls->Load(wallScene);
    view->SetScene(CMazeView::SceneMaze, walls);
    view->BuildPartTables();
}

// A scene that fails to load is logged by Load and later draws nothing; the others are still
// loaded and handed to the view.
void SMazeScenes::LoadAll(CMazeView* view, const WCHAR* wallScene) {
    LoadWalls(view, wallScene);
    for (INT32 i = CMazeView::SceneGather; i < CMazeView::Scenes; ++i) {
        scenes[i]->Load(kSceneFiles[i]);
        view->SetScene(i, scenes[i].get());
    }
}

// Polls every scene even when an earlier one is not ready, so that none has to wait its turn. The
// answer is 1 only if no scene returned 0. An error is taken from a scene that returned 0, and the
// first one is kept.
int SMazeScenes::PollTextures(HRESULT* result) {
    int done = 1;
    *result = S_OK;
    for (auto& scene : scenes) {
        HRESULT hr = S_OK;
        if (scene->PollTextures(&hr) == 0) {
            done = 0;
            if (FAILED(hr) && SUCCEEDED(*result)) {
                *result = hr;
            }
        }
    }
    return done;
}

// Stops at the first failure, so the scenes after it stay unbound.
HRESULT SMazeScenes::BindTextures() {
    for (auto& scene : scenes) {
        if (const HRESULT hr = scene->BindTextures(); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", scene->GetFileName());
        }
    }
    return S_OK;
}

void SMazeScenes::ReleaseTextures() {
    for (auto& scene : scenes) {
        scene->ReleaseTextures();
    }
}

HRESULT SMazeScenes::Draw(const CMazeView& view, DWORD elapsedMs) {
    HRESULT first = S_OK;
    // A failed scene does not stop the ones after it; the caller gets the first failure.
    for (INT32 i = 0; i < CMazeView::Scenes; ++i) {
        const HRESULT hr = scenes[i]->Draw(view, i, elapsedMs);
        first = FAILED(first) ? first : hr;
    }
    return first;
}

void SMazeScenes::Release() {
    for (auto& scene : scenes) {
        scene->Release();
    }
}
