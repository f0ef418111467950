/*
 * Turns the party's place on the floor grid into meshes, object slots, lights and camera
 * transforms. Once a maze scene is loaded, BuildPartTables looks up its meshes by name; Rebuild
 * then walks the 40 view cells, maps each to a slot around the party, builds a mask from the
 * neighbouring cells and lets the slot pick its parts from the tables. Slots keep the pointers
 * they were given, so a reloaded scene needs new tables and then a Rebuild without keep.
 */
#include "game/dungeon/MazeView.h"

#include "common/utilitys/DataFile.h"
#include "game/dungeon/KoteiMapData.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3D9.h"

namespace {

// Side cells: north, east, south, west with their mask bits.
constexpr INT32 kSides[4][3] = {{0, -1, 4}, {1, 0, 8}, {0, 1, 16}, {-1, 0, 32}};
// Corner cells with their bits and the two sides next to them.
constexpr INT32 kCorners[4][5] = {
    {1, -1, 64, 4, 8}, {1, 1, 128, 8, 16}, {-1, 1, 256, 16, 32}, {-1, -1, 512, 32, 4}};

constexpr const WCHAR* kLightNames[3][2] = {
    {u"Light", u"Light"}, {u"マテリアル", u"マテリアル_床"}, {u"トライアル", u"トライアル_床"}};
constexpr const WCHAR* kBloomNames[3] = {u"通常", u"マテリアル", u"トライアル"};
constexpr const WCHAR* kGatherLights[2] = {u"採取", u"採掘"};

// Vertical and in radians, about 43.5 degrees. The eye stands 290 behind its target and the near
// plane is at 200, so the target lies 90 inside the visible range.
constexpr float kFieldOfView = 0.7597368f;
constexpr float kAspect = 1.3333334f;
constexpr float kNearPlane = 200.0f;
constexpr float kFarPlane = 10000.0f;
constexpr float kEyeBack = 290.0f;

bool IsMapObject(WORD code) {
    return (code & 0xF000) == DungeonEventMapObject;
}

} // namespace

// Letter 2 with part 5 gives ":床_C05" at base[2 * 13 + 5] = base[31]; with variant 1 and part 3 it
// gives ":床_C03b" at variant[(2 * 26 + 1) * 5 + 3] = variant[268]. SetShape computes the same
// indices, so both must change together. Without a scene the tables end up all null.
void BuildMazePartTables(IMazeScene* scene, SMazePartTables* tables) {
    *tables = SMazePartTables{};
    if (scene == nullptr) {
        return;
    }
    WCHAR name[kFormatStringChars];
    for (INT32 letter = 0; letter < kMazeLetters; ++letter) {
        for (INT32 n = 0; n < kMazeBaseParts; ++n) {
            FormatStringW(name, u":床_%c%02d", INT32(u'A' + letter), n);
            tables->base[letter * kMazeBaseParts + n] = scene->FindMeshContaining(name);
        }
        for (INT32 v = 0; v < kMazeVariants; ++v) {
            for (INT32 n = 0; n < kMazeVariantParts; ++n) {
                FormatStringW(name, u":床_%c%02d%c", INT32(u'A' + letter), n, INT32(u'a' + v));
                tables->variant[(letter * kMazeVariants + v) * kMazeVariantParts + n] =
                    scene->FindMeshContaining(name);
            }
        }
    }
}

// Mask 13 (1 + north 4 + east 8) gives sides 3 and corners 0, so parts 0, 1, 2, 5, 13, 14 and 15
// show: floor, two walls, the joint between them and the decorations.
void CMazeMesh::SetShape(DWORD mask, INT32 kind, INT32 variant, bool hidden,
                         const SMazePartTables& t) {
    const DWORD sides = (mask / 4) % 16;
    const DWORD corners = mask / 64;
    // Kinds past the table's letters (stairs, solid) have no parts of their own.
    const bool known = kind >= 0 && kind < kMazeLetters && variant >= 0 && variant < kMazeVariants;
    for (INT32 j = 0; j < kMazeMeshParts; ++j) {
        bool on = false;
        if (j == 0 || j == 13) {
            on = true;
        } else if (j <= 4) {
            on = (sides & (1u << (j - 1))) != 0;
        } else if (j <= 8) {
            // A joint needs both walls that meet at it. The modulo wraps the last one: j = 8 tests
            // bit 3, west, and bit 0, north.
            const DWORD a = 1u << (j - 5);
            const DWORD b = 1u << ((j - 4) % 4);
            on = (sides & a) != 0 && (sides & b) != 0;
        } else if (j <= 12) {
            on = (corners & (1u << (j - 9))) != 0;
        } else {
            on = (sides & (1u << (j - 14))) != 0;
        }
        // An unknown kind clears the pointers but leaves shown as the mask sets it, so a reader of
        // the slot has to test the pointer too.
        if (!known) {
            part[j] = nullptr;
        } else if (j <= 12) {
            part[j] = t.base[kind * kMazeBaseParts + j];
        } else {
            part[j] = t.variant[(kind * kMazeVariants + variant) * kMazeVariantParts + (j - 13)];
        }
        shown[j] = on && !hidden;
    }
}

void CMazeMesh::SetVisible(bool on) {
    for (bool& s : shown) {
        s = on;
    }
}

void CMazeMesh::SetLightColour(INT32 index, BYTE r, BYTE g, BYTE b) {
    light[index & 1][0] = r;
    light[index & 1][1] = g;
    light[index & 1][2] = b;
}

HRESULT SetMazeRenderStates(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return S_OK;
    }
    // Reference 0 with GREATER drops fully transparent pixels before they write depth; otherwise
    // they would hide whatever is drawn behind them later.
    constexpr std::pair<D3DRENDERSTATETYPE, DWORD> kStates[] = {
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_SHADEMODE, D3DSHADE_FLAT},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
        {D3DRS_ZWRITEENABLE, TRUE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAREF, 0},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_LASTPIXEL, TRUE},
    };
    for (const auto& [state, value] : kStates) {
        if (const HRESULT hr = device->SetRenderState(state, value); FAILED(hr)) {
            return hr;
        }
    }
    constexpr std::pair<D3DTEXTURESTAGESTATETYPE, DWORD> kStage[] = {
        {D3DTSS_COLOROP, D3DTOP_SELECTARG1},
        {D3DTSS_COLORARG1, D3DTA_TEXTURE},
        {D3DTSS_ALPHAOP, D3DTOP_SELECTARG1},
        {D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
    };
    for (const auto& [state, value] : kStage) {
        if (const HRESULT hr = device->SetTextureStageState(0, state, value); FAILED(hr)) {
            return hr;
        }
    }
    HRESULT hr = device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    if (SUCCEEDED(hr)) {
        hr = device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    }
    return hr;
}

void CMazeView::ResetCamera() {
    m_Camera.Reset(0);
    m_Camera.SetTarget(0, 0, 0);
    m_Camera.SetEye(0, 0, -kEyeBack);
    m_Camera.UpdateOrbit();
    m_LightMode = 0;
}

// Eye and target move together, which keeps the look direction. The offset is absolute: each call
// replaces the last one.
void CMazeView::SetStepOffset(float x, float z) {
    m_Camera.SetTarget(x, 0, z);
    m_Camera.SetEye(x, 0, z - kEyeBack);
}

HRESULT CMazeView::ApplyCamera(IDirect3DDevice9* device) {
    if (device == nullptr) {
        return S_OK;
    }
    HRESULT hr = SetMazeRenderStates(device);
    if (FAILED(hr)) {
        return hr;
    }
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXMatrixLookAtLH(&view, &m_Camera.m_eye, &m_Camera.m_target, &m_Camera.m_up);
    D3DXMatrixPerspectiveFovLH(&projection, kFieldOfView, kAspect, kNearPlane, kFarPlane);
    m_Camera.SetDrawMatrices(view, projection);
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (FAILED(hr = device->SetTransform(D3DTS_WORLD, &world)) ||
        FAILED(hr = device->SetTransform(D3DTS_VIEW, &view))) {
        return hr;
    }
    return device->SetTransform(D3DTS_PROJECTION, &projection);
}

void CMazeView::BuildPartTables() {
    BuildMazePartTables(m_Scenes[SceneMaze], &m_Tables);
}

// Rows widen with distance: depths -1 and 0 have 5 cells, 1 to 3 have 7 and 4 has 9, so 10 + 21 +
// 9 = 40. Cell 12 has depth 2 / 7 + 1 = 1 and lateral 2 - 3 = -1; facing 1 puts it at (x - 1, y -
// 1), facing 2 at (x + 1, y - 1). No offset exceeds 4, so SlotOf stays within the 121 slots.
SMazePoint CMazeView::ViewCell(INT32 i, INT32 x, INT32 y, INT32 facing) {
    INT32 depth = 0;
    INT32 lateral = 0;
    if (i < 10) {
        depth = i / 5 - 1;
        lateral = i % 5 - 2;
    } else if (i < 31) {
        depth = (i - 10) / 7 + 1;
        lateral = (i - 10) % 7 - 3;
    } else {
        depth = 4;
        lateral = (i - 31) - 4;
    }
    switch (facing) {
        case 2:
            return {x + depth, y + lateral};
        case 3:
            return {x - lateral, y + depth};
        case 4:
            return {x - depth, y - lateral};
        default:
            return {x + lateral, y - depth};
    }
}

void CMazeView::Rebuild(INT32 x, INT32 y, INT32 facing, const CMaze& grid, bool keep,
                        const SMazeViewContext& context) {
    // Without keep, every slot falls back to the floor parts of letter A and all objects hide.
    // With keep, slots that the loop below does not reshape hold their last shape, and objects
    // already visible stay so.
    if (!keep) {
        for (CMazeMesh& mesh : m_Meshes) {
            mesh.SetShape(0, 0, 0, false, m_Tables);
        }
        for (SMazeObject& object : m_Gathering) {
            object.visible = false;
        }
        for (SMazeObject& object : m_Objects) {
            object.visible = false;
        }
    }
    // Outside the grid counts as solid. The variant and event reads further down are reached only
    // for cells that are not solid, and so only for cells inside.
    const auto kindAt = [&grid](INT32 cx, INT32 cy) {
        return grid.IsInside(cx, cy) ? INT32(grid.GetMeshKind(cx, cy)) : kMazeSolidKind;
    };
    for (INT32 i = 0; i < kMazeViewCells; ++i) {
        const SMazePoint cell = ViewCell(i, x, y, facing);
        const INT32 slot = SlotOf(cell.x, cell.y, x, y);
        const INT32 kind = kindAt(cell.x, cell.y);
        DWORD mask = 1;
        for (const auto& side : kSides) {
            const INT32 sx = cell.x + side[0];
            const INT32 sy = cell.y + side[1];
            if (!grid.IsInside(sx, sy) || kindAt(sx, sy) == kMazeSolidKind ||
                IsMapObject(grid.GetEventCode(sx, sy))) {
                mask |= DWORD(side[2]);
            }
        }
        for (const auto& corner : kCorners) {
            const INT32 cx = cell.x + corner[0];
            const INT32 cy = cell.y + corner[1];
            // A pillar is set only for a solid corner cell whose two neighbouring sides are both
            // open. That needs all side bits in the mask first, hence the separate loops.
            if (grid.IsInside(cx, cy) && kindAt(cx, cy) == kMazeSolidKind &&
                (mask & DWORD(corner[3])) == 0 && (mask & DWORD(corner[4])) == 0) {
                mask |= DWORD(corner[2]);
            }
        }
        // Stairs have their own scene, so the slot's maze mesh is not reshaped and keeps what it
        // had.
        if (kind == kMazeStairsUpKind || kind == kMazeStairsDownKind) {
            SMazeObject& stairs =
                m_Objects[kind == kMazeStairsUpKind ? SceneStairsUp : SceneStairsDown];
            stairs.slot = slot;
            stairs.visible = true;
        } else if (kind == kMazeSolidKind) {
            m_Meshes[slot].SetShape(1, 0, 0, false, m_Tables);
        } else {
            m_Meshes[slot].SetShape(mask, kind, grid.GetMeshVariant(cell.x, cell.y), false,
                                    m_Tables);
        }
        if (kind == kMazeSolidKind) {
            continue;
        }
        const WORD code = grid.GetEventCode(cell.x, cell.y);
        // n runs from 0 to 10 and picks both the object and its record. Without records a point
        // counts as not exhausted and takes light kind 0.
        if (code >= DungeonEventGather && code <= DungeonEventGather + 10) {
            const INT32 n = code - DungeonEventGather;
            const SDungeonGatherSlot* record =
                context.gatherSlots != nullptr ? &context.gatherSlots[n] : nullptr;
            if (context.starMode == 0 && (record == nullptr || record->exhausted == 0)) {
                m_Gathering[n].slot = slot;
                m_Gathering[n].visible = true;
                SetGatheringLight(n, record != nullptr ? INT32(record->kind) : 0);
            }
        } else if (code == DungeonEventMainSearch) {
            m_Objects[SceneBoss].slot = slot;
            m_Objects[SceneBoss].visible = true;
        }
    }
    if (m_LightMode != 0) {
        SetLightMode(m_LightMode);
    }
}

// The mode is stored before the lights are looked up, so a later Rebuild tries a nonzero mode
// again if a light was missing. In that case the call returns S_OK without choosing a bloom, and
// wall colours found before a missing floor light stay set.
HRESULT CMazeView::SetLightMode(INT32 mode) {
    if (mode < 0 || mode > 2) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error : light mode %d", mode);
    }
    m_LightMode = mode;
    m_MazeLit = mode != 0;
    IMazeScene* maze = m_Scenes[SceneMaze];
    for (INT32 i = 0; i < 2; ++i) {
        BYTE rgb[3] = {};
        if (maze == nullptr ||
            !maze->GetLightColour(kLightNames[mode][i], &rgb[0], &rgb[1], &rgb[2])) {
            LogPrintf(SRCLOC, LogLevelInfo, u"ライトがありません : name=%s", kLightNames[mode][i]);
            return S_OK;
        }
        const bool on = mode != 0;
        for (CMazeMesh& mesh : m_Meshes) {
            mesh.lit = on;
            if (on) {
                mesh.SetLightColour(i, rgb[0], rgb[1], rgb[2]);
            } else {
                mesh.SetLightColour(i, 255, 255, 255);
            }
        }
        m_ObjectLit[SceneStairsUp] = on;
        m_ObjectLit[SceneStairsDown] = on;
    }
    return maze->SelectBloom(kBloomNames[mode]);
}

// Only the light's index is stored; the colour is read just to see that the light exists. If it
// does not, the object keeps its former light settings.
void CMazeView::SetGatheringLight(INT32 n, INT32 kind) {
    if (n < 0 || n >= kMazeGatherMeshes) {
        return;
    }
    const WCHAR* name = kGatherLights[kind == 1 ? 1 : 0];
    IMazeScene* scene = m_Scenes[SceneGather];
    BYTE rgb[3] = {};
    if (scene == nullptr || !scene->GetLightColour(name, &rgb[0], &rgb[1], &rgb[2])) {
        LogPrintf(SRCLOC, LogLevelInfo, u"ライトがありません : name=%s", name);
        return;
    }
    m_Gathering[n].lit = true;
    m_Gathering[n].lightKind = kind == 1 ? 1 : 0;
    m_ObjectLit[SceneGather] = true;
}
