// The dungeon work's map chips and move interface: set up around the party and drawn in their
// layers.
#include <algorithm>

#include "common/directgraphics/DirectGraphics.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/SaveData/PrivateSaveData.h"
#include "common/FrameStep.h"
#include "game/dungeon/CockpitInput.h"
#include "game/dungeon/CockpitLayout.h"
#include "game/dungeon/DungeonTask.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/MaskFade.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"

// The map chips come up before the move interface. A failure in either is logged and returned at
// once, and what was set up before it stays as it is.
HRESULT CTWork_Dungeon::SetupInterface(CCharData* const* party) {
    HRESULT hr = m_MapChip.Init(this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : map chips");
    }
    MarkSeenAround(m_X, m_Y);
    m_MapChip.Refresh(m_X, m_Y, m_Direction, &m_Maze);
    m_MapChip.SetVisible(true);
    m_MapChip.SetFade(true);
    m_MapChip.SetScale(1.0f, 1.0f);
    m_MapChip.SetOrigin(24, 24);
    m_MapChip.SetPartyMarker(m_Direction, &m_Maze, false, m_X, m_Y);
    // Facings run from 1 to 4, so facing 1 gives 0 degrees, 2 gives 90 and 4 gives 270.
    m_MapChip.SetPartyMarkerRotation(float(m_Direction * 90 - 90));
    m_BigMapShown = 0;
    hr = m_MoveInterface.Create(&m_LocalObjects, party);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : move interface");
    }
    UpdateSideWalls(false);
    m_MoveInterface.SetMoveState(m_SideWalls);
    // The button shows only while the scenario variable reads 0. A null part is passed over.
    if (CGraphicParts* button = m_MoveInterface.GetControl()->GetPart(cockpit::PartReturnButton)) {
        button->SetVisible(GetScenarioVariableValue(u"nDungeonMainSearch", 0) == 0);
    }
    m_MoveInterface.SetParty(party);
    // Without live save data both gauges start at 0. Otherwise each count is capped at kStarMax,
    // and the casts give std::min two arguments of one type.
    const CLocalSavePrivateData* data = GetLivePrivateData();
    const INT32 starMax = INT32(CGameCommonStatusSaveData::kStarMax);
    m_MoveInterface.SetStarGauges(
        data != nullptr ? std::min(INT32(data->commonStatus.GetStarCountA()), starMax) : 0,
        data != nullptr ? std::min(INT32(data->commonStatus.GetStarCountB()), starMax) : 0);
    return S_OK;
}

// Call order is paint order, so later parts cover earlier ones. Each part draws only if those
// before it succeeded, and the first failure is the one logged and returned.
HRESULT CTWork_Dungeon::DrawInterface() {
    HRESULT hr = m_MoveInterface.RenderBack();
    if (SUCCEEDED(hr)) {
        hr = m_MapChip.Draw();
    }
    if (SUCCEEDED(hr)) {
        hr = m_MoveInterface.Render();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Saisyu.Draw();
    }
    // A negative index means there is no banner. Testing it here keeps the pool from logging a
    // range error every frame.
    if (SUCCEEDED(hr) && m_BannerObject >= 0) {
        hr = m_LocalObjects.Draw(m_BannerObject);
    }
    if (SUCCEEDED(hr) && m_pVxo != nullptr && m_Staged.playing) {
        m_pVxo->Draw();
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

void CTWork_Dungeon::UpdateMazeCamera() {
    // The mover changes the party's cell only when a step ends. These offsets carry the part of
    // the step done so far, so the view glides between cells.
    const SDungeonMoveState& s = m_Mover.State();
    m_MazeView.SetStepOffset(float(s.offsetX), float(s.offsetZ));
    m_MazeView.SetYawOffset(m_MazeYawOffset);
    m_MazeView.UpdateCamera();
}

// A failure in the maze is logged but does not stop the interface, whose result is the one
// returned.
HRESULT CTWork_Dungeon::DrawScene() {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device != nullptr) {
        UpdateMazeCamera();
        // Nothing lies beyond the fog: the maze stands on black.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f,
                      0);
        // Camera and fog are device state that the maze is drawn with, so both must be set before
        // it.
        HRESULT hr = m_MazeView.ApplyCamera(device);
        if (SUCCEEDED(hr)) {
            hr = m_Fog.Apply(device);
        }
        if (SUCCEEDED(hr)) {
            device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
            const DWORD dt = CurrentCockpitInput().Held(CockpitActionFastForward)
                                 ? kMaskFadeFastMs
                                 : g_FrameElapsedMs;
            hr = m_MazeScenes.Draw(m_MazeView, dt);
            // Restored even when the maze draw fails, so multisampling does not carry over into
            // the 2D parts.
            device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
        }
        if (FAILED(hr)) {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : maze");
        }
    }
    // The sprites that follow must not inherit the maze's transforms and render states.
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
    return DrawInterface();
}

// Only a missing task or work is an error. If the scene cannot begin, this frame is skipped and
// the task lives on.
CTaskResult DungeonDrawProc(CTaskInfo* task) {
    CTWork_Dungeon* work = nullptr;
    if (task == nullptr || FAILED(GetTaskWork(task, &work)) || work == nullptr) {
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    // The result is dropped because failures are logged further in, and EndScene must still close
    // the scene.
    work->DrawScene();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
