/*
 * Plays one animation as a task, through a player made by a registered factory. StartVxoAnimation
 * creates the player, loads and configures it and only then puts the task into the tree; each move
 * step advances the player and the shared camera and updates the mark that IsVxoAnimationPlaying
 * reports. The end of a motion that does not loop clears the mark but leaves the task drawing
 * until its owner stops it. The factory must be registered before the first start.
 */
#include "common/effectcontrol/screeneffect/VxoEffect.h"

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "platform/base/Format.h"

namespace {

constexpr WCHAR kDefaultMotion[] = u"出力";
constexpr WCHAR kEffectImageArchive[] = u"ef.arc";
constexpr WCHAR kEffectPack[] = u"ef";
// Counts the terminator, so a file name keeps at most 260 characters, extension included.
constexpr size_t kVxoFileChars = 261;

IVxoPlayerFactory* s_Factory = nullptr;

} // namespace

IVxoPlayerFactory* SetVxoPlayerFactory(IVxoPlayerFactory* factory) {
    // The factory is only borrowed: replacing it deletes nothing, and the returned pointer lets a
    // caller put the old one back.
    IVxoPlayerFactory* previous = s_Factory;
    s_Factory = factory;
    return previous;
}

IVxoPlayerFactory* GetVxoPlayerFactory() {
    return s_Factory;
}

CTWork_VxoAnimation::~CTWork_VxoAnimation() {
    // The player is null when the factory could not make one and the start gave up. Otherwise it
    // is still alive here, as the unique_ptr destroys it only after this body.
    if (m_pPlayer != nullptr) {
        m_pPlayer->ReleaseTextures();
        m_pPlayer->ReleaseObjects();
        m_pPlayer->Unload();
    }
}

HRESULT StartVxoAnimation(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                          const VxoAnimationParam* param) {
    if (param == nullptr || param->fileName == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // The player's library registers the factory; without it there is nothing to play with.
    IVxoPlayerFactory* factory = s_Factory;
    if (factory == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_FAIL;
    }
    CTaskInfo* task = nullptr;
    CTWork_VxoAnimation* work = nullptr;
    if (const HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work); FAILED(hr)) {
        return hr;
    }
    work->m_pPlayer.reset(factory->CreatePlayer());
    work->m_pCamera = factory->GetSharedCamera();
    if (work->m_pPlayer == nullptr || work->m_pCamera == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    task->SetMoveProc(VxoAnimationMoveProc, nullptr);
    task->SetDrawProc(VxoAnimationDrawProc, nullptr);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    work->m_pTask = task;
    work->m_Loop = param->loop != 0 ? 1 : 0;
    work->m_EndFlag = param->endFlag != 0 ? 1 : 0;

    const WCHAR* motion = param->motionName != nullptr && param->motionName[0] != 0
                              ? param->motionName
                              : kDefaultMotion;
    std::u16string file = mirabu::FormatToString(u"%s.vxo", param->fileName);
    if (file.size() >= kVxoFileChars) {
        file.resize(kVxoFileChars - 1);
    }

    IVxoPlayer& player = *work->m_pPlayer;
    player.InitShared(false);
    work->m_pCamera->Reset(1);
    player.Restart(true);
    // The names apply to the loads that follow, so they must be set before Start.
    player.SetPackNames(kEffectImageArchive, kEffectPack);
    // A motion that cannot be read plays as nothing; the owner still waits for it.
    player.Start(file.c_str(), motion, nullptr, nullptr);
    player.SetScale(1.0f, 1.0f, 1.0f);
    player.SetObjectSelection(1, 1);
    player.SetRootAlpha(1.0f);
    player.SetLoop(work->m_Loop != 0);
    player.LoadTexturesNow();

    SVxoViewport* viewport = player.GetViewport();
    // The scale works out as 800 over the width and 600 over the height: 400 x 300 gives 2.0 both
    // ways, 800 x 600 gives 1.0. Both sizes are divisors, so a caller that gives a viewport must
    // make them nonzero.
    if (param->viewportGiven != 0) {
        viewport->x = param->viewportX;
        viewport->y = param->viewportY;
        viewport->width = param->viewportWidth;
        viewport->height = param->viewportHeight;
        viewport->minZ = 0.0f;
        viewport->maxZ = 1.0f;
        viewport->set = 1;
        // The 800 x 600 animation is scaled into the viewport.
        player.SetScale(400.0f / (0.5f * static_cast<float>(param->viewportWidth)),
                        300.0f / (0.5f * static_cast<float>(param->viewportHeight)), 1.0f);
    }
    player.SetRootViewport(viewport->x, viewport->y, viewport->width, viewport->height,
                           viewport->minZ, viewport->maxZ);
    player.SetHold();

    // Set before the first move step, so an owner that asks right after the start is told to wait
    // even if nothing was loaded.
    work->m_Playing = 1;
    // The owner ends the effect: a finished motion never stops the task by itself.
    work->m_EndFlag = 0;
    player.Update(0, false, false);

    task->Show();
    AddTask(parent, task, 0);
    return S_OK;
}

CTaskResult CTWork_VxoAnimation::Update(CTaskInfo* task) {
    // A looping motion stays marked as playing even if the player reports an end, so its owner
    // must stop it without waiting for the mark to clear.
    const bool finished = m_pPlayer->Update(g_FrameElapsedMs, false, false);
    if (!finished) {
        m_Playing = 1;
    } else if (m_Loop == 0) {
        m_Playing = 0;
        if (m_EndFlag != 0) {
            task->Stop();
        }
    }
    // The camera belongs to all players together, so two of these effects running at once step it
    // twice per frame.
    m_pCamera->Update();
    m_pCamera->InterpolateStep();
    m_pCamera->ShakeStep();
    return CTaskResult::Continue;
}

// Does not look at m_Playing, so a finished motion is still drawn. If the scene cannot be opened,
// this one drawing is skipped and the task lives on.
CTaskResult CTWork_VxoAnimation::Draw(CTaskInfo*) {
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.SetMultiSampleAntiAlias(TRUE);
    g_Graphics.ApplyTextureFilter(0);
    m_pPlayer->Draw();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

CTaskResult VxoAnimationMoveProc(CTaskInfo* task) {
    CTWork_VxoAnimation* work = FetchEffectWork<CTWork_VxoAnimation>(SRCLOC, task);
    return work != nullptr ? work->Update(task) : CTaskResult::Error;
}

CTaskResult VxoAnimationDrawProc(CTaskInfo* task) {
    CTWork_VxoAnimation* work = FetchEffectWork<CTWork_VxoAnimation>(SRCLOC, task);
    return work != nullptr ? work->Draw(task) : CTaskResult::Error;
}

// A null, inactive or foreign task counts as not playing, so an owner's wait also ends when the
// effect is already gone.
bool IsVxoAnimationPlaying(CTaskInfo* task) {
    if (task == nullptr || !task->IsActive()) {
        return false;
    }
    CTWork_VxoAnimation* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return false;
    }
    return work->m_Playing != 0;
}

bool QueryVxoAnimationFlag(CTaskInfo* task) {
    if (task == nullptr || !task->IsActive()) {
        return false;
    }
    // A foreign work is only logged: the answer is false either way.
    CTWork_VxoAnimation* work = nullptr;
    GetTaskWork(task, &work);
    return false;
}
