// The first-person maze view: a fixed 11 x 11 grid of cell meshes around the party, whose parts
// are re-chosen from the floor grid for the 40 cells that can be seen, and the object scenes of
// gathering points, stairs and the boss. The view only chooses meshes and lights; its scenes
// find the meshes by name, hold the lights and draw.
#pragma once

#include "game/dungeon/DungeonSaveData.h"
#include "game/dungeon/Maze.h"
#include "game/vxo/VxoCommand.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr INT32 kMazeSlots = 121;
constexpr INT32 kMazeCentreSlot = 60;
constexpr INT32 kMazeViewCells = 40;
constexpr INT32 kMazeMeshParts = 18;
constexpr INT32 kMazeGatherMeshes = 20;
constexpr INT32 kMazeSolidKind = 43;
constexpr INT32 kMazeStairsUpKind = 41;
constexpr INT32 kMazeStairsDownKind = 42;
constexpr INT32 kMazeLetters = 26;
constexpr INT32 kMazeBaseParts = 13;
constexpr INT32 kMazeVariants = 26;
constexpr INT32 kMazeVariantParts = 5;

// What the view asks of a scene: the first mesh whose name contains a text, a light's colour
// and the bloom setting to use.
class IMazeScene {
public:
    virtual const void* FindMeshContaining(const WCHAR* text) = 0;
    virtual bool GetLightColour(const WCHAR* name, BYTE* r, BYTE* g, BYTE* b) = 0;
    virtual HRESULT SelectBloom(const WCHAR* name) = 0;

protected:
    ~IMazeScene() = default;
};

// The meshes of the maze scene by kind letter and variant; a missing name is null.
struct SMazePartTables {
    const void* base[kMazeLetters * kMazeBaseParts] = {};
    const void* variant[kMazeLetters * kMazeVariants * kMazeVariantParts] = {};
};
void BuildMazePartTables(IMazeScene* scene, SMazePartTables* tables);

// One grid slot of the maze scene: 18 parts (floor, four walls, four joints, four pillars, the
// variant's floor decoration and four wall decorations) and two lights, 0 walls and 1 floor.
class CMazeMesh {
public:
    // mask: bit 0 always, sides north 4, east 8, south 16, west 32, corners north-east 64,
    // south-east 128, south-west 256, north-west 512.
    void SetShape(DWORD mask, INT32 kind, INT32 variant, bool hidden, const SMazePartTables& t);
    void SetVisible(bool on);
    void SetLightColour(INT32 light, BYTE r, BYTE g, BYTE b);

    const void* part[kMazeMeshParts] = {};
    bool shown[kMazeMeshParts] = {};
    bool lit = false;
    BYTE light[2][3] = {{255, 255, 255}, {255, 255, 255}};
};

// A gathering, stairs or boss object: where it stands and whether it shows.
struct SMazeObject {
    INT32 slot = -1;
    bool visible = false;
    bool lit = false;
    INT32 lightKind = -1; // gathering: 0 "採取", 1 "採掘"
};

// What a rebuild needs besides the grid: the star mode hides gathering points; the floor's
// gathering slots say which are exhausted and which light each takes.
struct SMazeViewContext {
    DWORD starMode = 0;
    const SDungeonGatherSlot* gatherSlots = nullptr; // kMazeGatherMeshes entries; null: none
};

struct IDirect3DDevice9;

// The maze's render states: unlit flat shading, depth test and writes, no culling, alpha
// blending with an alpha test, the texture's colour and alpha, linear filtering.
HRESULT SetMazeRenderStates(IDirect3DDevice9* device);

class CMazeView {
public:
    enum : INT32 { SceneMaze = 0, SceneGather, SceneStairsUp, SceneStairsDown, SceneBoss, Scenes };

    CMazeView() { ResetCamera(); }

    // The party's camera: one cell's length behind the party looking ahead; a step shifts eye
    // and target, a turn changes the yaw offset.
    void ResetCamera();
    void SetStepOffset(float x, float z);
    void SetYawOffset(float degrees) { m_Camera.SetYawOffset(degrees); }
    void UpdateCamera() { m_Camera.UpdateOrbit(); }
    // The render states, then the view and projection transforms.
    HRESULT ApplyCamera(IDirect3DDevice9* device);
    const CTest3DCamera& Camera() const { return m_Camera; }

    // The scenes are the caller's; a null scene has nothing to find.
    void SetScene(INT32 index, IMazeScene* scene) { m_Scenes[index] = scene; }
    // After the maze scene (re)loads.
    void BuildPartTables();

    // View cell i (0..39) of a party at (x, y) facing 1..4.
    static SMazePoint ViewCell(INT32 i, INT32 x, INT32 y, INT32 facing);
    static INT32 SlotOf(INT32 cellX, INT32 cellY, INT32 x, INT32 y) {
        return (cellX - x) - 11 * (cellY - y) + kMazeCentreSlot;
    }

    void Rebuild(INT32 x, INT32 y, INT32 facing, const CMaze& grid, bool keep,
                 const SMazeViewContext& context);
    // 0 normal, 1 material, 2 trial; a missing light is logged and ends the change.
    HRESULT SetLightMode(INT32 mode);
    void SetGatheringLight(INT32 n, INT32 kind);

    INT32 GetLightMode() const { return m_LightMode; }
    const CMazeMesh& Mesh(INT32 slot) const { return m_Meshes[slot]; }
    const SMazeObject& Gathering(INT32 n) const { return m_Gathering[n]; }
    const SMazeObject& Object(INT32 scene) const { return m_Objects[scene]; }
    bool IsMazeLit() const { return m_MazeLit; }
    bool IsObjectLit(INT32 scene) const { return m_ObjectLit[scene]; }
    const SMazePartTables& Tables() const { return m_Tables; }

private:
    CTest3DCamera m_Camera;
    IMazeScene* m_Scenes[Scenes] = {};
    SMazePartTables m_Tables;
    CMazeMesh m_Meshes[kMazeSlots];
    SMazeObject m_Gathering[kMazeGatherMeshes];
    SMazeObject m_Objects[Scenes]; // stairs up, stairs down and boss
    INT32 m_LightMode = 0;
    bool m_MazeLit = false;
    bool m_ObjectLit[Scenes] = {};
};
