// Staged scenes over the dungeon view: up to four VXO stages framed by a banner that slides in
// and out.
#include "common/FrameStep.h"
#include "game/dungeon/CockpitInput.h"
#include "game/dungeon/DungeonWork.h"
#include "game/dungeon/MaskFade.h"
#include "game/vxo/Test3DObject.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"

namespace {

// This name in a stage's first field counts as no stage, just like an empty string.
constexpr WCHAR kNoStage[] = u"なし";
constexpr INT32 kStages = 4;
constexpr INT32 kBannerSlideFrames = 10;
// Three rows less than the banner's height of 130, which is why a strip of it stays visible at the
// raised position.
constexpr INT32 kBannerTravel = 127;
constexpr INT32 kBannerStagedX = 97;
// The banner's picture in the cockpit's texture.
constexpr INT32 kBannerLeft = 0;
constexpr INT32 kBannerTop = 894;
constexpr INT32 kBannerWidth = 605;
constexpr INT32 kBannerHeight = 130;
// The banner's offset counts from the middle of its picture, so its position is its top-left
// corner: above the screen at (0, -140), all but its last three rows above it at (97, -127), and
// whole over the top of the view at (97, 0).
constexpr float kBannerOffsetX = -302.5f;
constexpr float kBannerOffsetY = -65.0f;

bool IsStage(const SEnsyutuFileList* record, INT32 stage) {
    return record != nullptr && stage >= 0 && stage < kStages && record->names[stage][0][0] != 0 &&
           std::u16string_view(record->names[stage][0]) != kNoStage;
}

// The staged scenes' views: the viewport values, the size drawn into and the scale that
// stretches the view over the screen; only kind 3 sets the viewport.
struct SStagedCamera {
    // Each scale brings the drawn size to 800 by 600: kind 3 draws 800 by 192, and 192 * 3.125 =
    // 600.
    INT32 kind;
    INT32 x, y, width, height;
    float scale[3];
};
constexpr SStagedCamera kStagedCameras[] = {
    {1, 121, 0, 556, 122, {800.0f / 556.0f, 600.0f / 122.0f, 1.0f}},
    {2, 133, 150, 534, 300, {800.0f / 534.0f, 2.0f, 1.0f}},
    {3, 0, 204, 800, 192, {1.0f, 3.125f, 1.0f}},
};

} // namespace

// A kind that is not in the table leaves the viewport and the scale as they were; the pack names
// and the root's alpha are still set.
void SetupStagedSceneCamera(CTestVXOPlay* player, INT32 kind) {
    if (player == nullptr) {
        return;
    }
    player->InitShared(false);
    CTestVXOPlay::SetPackNames(u"besg.arc", u"dgcp");
    for (const SStagedCamera& camera : kStagedCameras) {
        if (camera.kind != kind) {
            continue;
        }
        SVxoViewport* view = player->GetViewport();
        view->set = kind == 3 ? 1 : 0;
        view->x = camera.x;
        view->y = camera.y;
        view->width = camera.width;
        view->height = camera.height;
        view->minZ = 0.0f;
        view->maxZ = 1.0f;
        player->SetScale(camera.scale[0], camera.scale[1], camera.scale[2]);
    }
    if (CTest3DObject* root = player->GetRootObject()) {
        root->SetAlpha(1.0f);
    }
}

HRESULT CTWork_Dungeon::CreateBanner() {
    m_BannerObject = m_LocalObjects.GetNewObject();
    SDungeonLocalSprite* banner = m_LocalObjects.GetObjectPointer(m_BannerObject);
    if (banner == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : banner");
    }
    banner->SetSourceRect(kBannerLeft, kBannerTop, kBannerWidth, kBannerHeight);
    // Works out to (0, 0): 605 / 2 - 302.5 and 130 / 2 - 65.
    banner->SetCenter(kBannerWidth / 2.0f + kBannerOffsetX, kBannerHeight / 2.0f + kBannerOffsetY);
    banner->SetTexture(m_MoveInterface.GetCockpitTexture());
    banner->shown = 1;
    // At -140 the 130-pixel banner ends ten pixels above the screen, so it is out of sight until a
    // staged scene places it.
    SetBanner(0, -140);
    return S_OK;
}

void CTWork_Dungeon::SetBanner(INT32 a, INT32 b) {
    m_Banner[0] = a;
    m_Banner[1] = b;
    // Looked up by its handle on each call; without a sprite, only the stored position changes.
    if (SDungeonLocalSprite* banner = m_LocalObjects.GetObjectPointer(m_BannerObject)) {
        banner->SetPosition(a, b);
    }
}

// Only records the request: loading begins with the next StepStagedScene. With wait set, the
// banner does not slide in or out, and the scene goes straight to playing and afterwards straight
// to idle.
void CTWork_Dungeon::StartStagedScene(INT32 id, bool wait) {
    m_Staged = SStagedScene{};
    m_Staged.id = id;
    m_Staged.wait = wait;
    m_Staged.first = true;
    m_Staged.state = StagedBannerIn;
}

// Can be called without a player. The banner goes to the raised position, where a finished slide
// out also leaves it.
void CTWork_Dungeon::StopStagedScene() {
    if (m_pVxo != nullptr) {
        m_pVxo->Stop();
    }
    SetBanner(kBannerStagedX, -kBannerTravel);
    m_Staged.state = StagedIdle;
}

// False means there is nothing to play: no such record or stage, no player, or a failed start or
// texture load. StartNextStage ends the scene on it.
bool CTWork_Dungeon::PlayStage(INT32 scene, INT32 stage) {
    const SEnsyutuFileList* record = scene >= 0 ? m_StagedScenes.GetRecord(DWORD(scene)) : nullptr;
    if (!IsStage(record, stage) || m_pVxo == nullptr) {
        return false;
    }
    SetupStagedSceneCamera(m_pVxo, scene == 0 ? 1 : 3);
    HRESULT hr = m_pVxo->Start(record->names[stage][0], record->names[stage][1], nullptr, nullptr);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return false;
    }
    // AdvanceStagedScene waits for the player to finish before it moves on, so a stage must not
    // loop.
    m_pVxo->SetLoop(false);
    hr = m_pVxo->LoadTextures(nullptr, 0, false, nullptr);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"hr = %d func = %s %s", INT32(hr), u"", u"Error.");
        return false;
    }
    // Until this is set, a click cannot skip the stage.
    m_Staged.texturesLoaded = true;
    return true;
}

void CTWork_Dungeon::StartNextStage() {
    ++m_Staged.stage;
    // The first gap ends the scene: with stages 0 and 1 named and 2 empty, two are played and a
    // name in 3 is not reached.
    if (m_Staged.stage >= kStages || !PlayStage(m_Staged.id, m_Staged.stage)) {
        m_Staged.over = true;
        m_Staged.playing = false;
    }
}

// The first call starts the opening stage and does nothing else. Later calls handle skipping and
// move on when the player has finished; once the scene is over they return at once.
void CTWork_Dungeon::AdvanceStagedScene(const SCockpitInput& in) {
    if (m_Staged.first) {
        m_Staged.first = false;
        m_Staged.stageEnded = false;
        // StartNextStage counts up before it plays, so -1 leads to stage 0.
        m_Staged.stage = -1;
        if (m_Staged.id == -1) {
            m_Staged.playing = false;
            m_Staged.over = true;
            return;
        }
        StartNextStage();
        return;
    }
    if (m_Staged.over || m_pVxo == nullptr) {
        return;
    }
    if (m_Staged.texturesLoaded && (in.Pressed(CockpitActionLeftClick) || in.Pressed(0x80))) {
        // Sounds are stopped along with the jump, as they would otherwise play on past the skipped
        // part.
        m_pVxo->SkipToMark();
        CTestVXOPlay::StopAllSounds();
    }
    if (m_pVxo->IsFinished()) {
        StartNextStage();
    }
    m_Staged.calls = m_Staged.playing ? m_Staged.calls + 1 : 0;
}

// Moves the scene on by one step: banner in, playing, banner out, idle. The slides count calls,
// whereas playback advances by elapsed milliseconds, or by a fixed step while fast forward is
// held.
HRESULT CTWork_Dungeon::StepStagedScene() {
    const SCockpitInput in = CurrentCockpitInput();
    const DWORD dt = in.Held(CockpitActionFastForward) ? kMaskFadeFastMs : g_FrameElapsedMs;
    switch (m_Staged.state) {
        case StagedBannerIn:
            // The first stage is loaded on the first step, but it is not updated until the banner
            // has come in. A scene with nothing to play still slides its banner in and out.
            if (m_Staged.frame == 0) {
                AdvanceStagedScene(in);
            }
            if (!m_Staged.wait) {
                // Frame 0 gives -127, frame 5 gives 63 - 127 = -64 and frame 10 gives 0. That is
                // eleven positions, and the step that sets the last one also switches to playing.
                SetBanner(kBannerStagedX,
                          m_Staged.frame * kBannerTravel / kBannerSlideFrames - kBannerTravel);
                if (++m_Staged.frame <= kBannerSlideFrames) {
                    return S_OK;
                }
            }
            m_Staged.playing = !m_Staged.over;
            m_Staged.state = StagedPlaying;
            return S_OK;
        case StagedPlaying:
            if (m_pVxo == nullptr) {
                return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no VXO player");
            }
            AdvanceStagedScene(in);
            if (!m_Staged.over) {
                m_pVxo->Update(dt, false, false);
                return S_OK;
            }
            // The counter was left past its end by the slide in, so the slide out has to start
            // again from 0.
            m_Staged.frame = 0;
            m_Staged.state = m_Staged.wait ? StagedIdle : StagedBannerOut;
            return S_OK;
        case StagedBannerOut:
            // The same path backwards: 0 at frame 0, -63 at frame 5 and -127 at frame 10, after
            // which the scene is idle.
            SetBanner(kBannerStagedX, -(m_Staged.frame * kBannerTravel / kBannerSlideFrames));
            if (++m_Staged.frame > kBannerSlideFrames) {
                m_Staged.state = StagedIdle;
            }
            return S_OK;
        default:
            return S_OK;
    }
}
