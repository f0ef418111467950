/*
 * Runs the battle background as a task whose move proc is its state. Setup loads three scenes and
 * places the camera, two wait states poll the textures, and the task then idles until Show leads
 * it through activation into the resting camera state. From there a focus request enters the
 * camera move and a scene request enters the fade out, switch and fade in chain; both end in the
 * resting state again. The nine camera tweens, the target scene, the fade and the shake row live
 * in the work object, where the move procs write them and the draw proc and static helpers read
 * them.
 */
#include "game/battlepart/BattleBGTask.h"

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/vxo/VxoCommand.h"
#include "lib/app/InputPlus.h"

namespace {

constexpr const WCHAR* kTitle = u"CWork_BattleBGTask";
// The shake timer counts from 0 to 4 over this time, and its value picks the row of kShakeTable.
constexpr INT32 kShakeMs = 320;
constexpr DWORD kFadeMs = 250;

CTaskWorkAlloc<CWork_BattleBGTask> s_Alloc;

// Each row is an x, y, z displacement. There must be four rows, because CameraWork masks the timer
// value with 3 to index them.
const float kShakeTable[4][3] = {{5, 0, 0}, {0, 5, 5}, {5, 5, 0}, {5, 5, 5}};

struct SCameraPreset {
    float eye[3], target[3];
};
// By side and slot; the offset is (0, 128, 0) in every view.
const SCameraPreset kPresets[2][12] = {
    {
        {{590, 385, -537}, {270, 0, 150}},
        {{590, 385, -687}, {270, 0, -50}},
        {{590, 385, -837}, {270, 0, -250}},
        {{590, 385, -537}, {420, 0, 150}},
        {{590, 385, -687}, {420, 0, -50}},
        {{590, 385, -837}, {420, 0, -250}},
        {{590, 385, -537}, {0, 0, 150}},
        {{590, 385, -687}, {50, 0, -50}},
        {{590, 385, -837}, {-100, -50, -50}},
        {{590, 385, -537}, {150, 0, -50}},
        {{590, 385, -687}, {200, 0, -50}},
        {{590, 385, -837}, {50, -50, -50}},
    },
    {
        {{1180, 770, -1224}, {860, 0, -537}},
        {{1180, 770, -1374}, {860, 0, -737}},
        {{1180, 770, -1524}, {860, 0, -937}},
        {{1180, 770, -1224}, {1010, 0, -537}},
        {{1180, 770, -1374}, {1010, 0, -737}},
        {{1180, 770, -1524}, {1010, 0, -937}},
        {{1180, 770, -1224}, {590, 0, -537}},
        {{1180, 770, -1374}, {640, 0, -737}},
        {{1180, 770, -1524}, {490, -50, -737}},
        {{1180, 770, -1224}, {740, 0, -737}},
        {{1180, 770, -1374}, {790, 0, -737}},
        {{1180, 770, -1524}, {640, -50, -737}},
    },
};
// Used by FocusCamera when side or slot is out of range; the index is 1 for the wide layout and 0
// otherwise, as for the first index of kPresets.
const SCameraPreset kOverview[2] = {{{590, 385, -687}, {150, -50, -100}},
                                    {{1180, 770, -1374}, {150, -50, -100}}};
constexpr float kPresetOffset[3] = {0, 128, 0};

// Gives null for a null task and for a task that carries another kind of work. The static entry
// points test for that, while most state procs use the result directly, so they must be set only
// on a task made by StartBattleBGTask.
CWork_BattleBGTask* WorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<CWork_BattleBGTask*>(task->GetWork()) : nullptr;
}

// The background is a member of the battle parameters, so the pointer is borrowed and is valid
// only as long as they are.
CBattleBG* Background() {
    BattleParam* param = GetBattleParam();
    return param != nullptr ? &param->bg : nullptr;
}

HRESULT ReportNull() {
    BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
    return E_INVALIDARG;
}

// The location comes from the caller so that the report names the place that failed and not this
// helper.
CTaskResult Fail(const SSrcLocation* at, HRESULT hr, const WCHAR* message) {
    return FailBattleStep(at, hr, kTitle, message);
}

void ApplyCamera(CVGSCamera* camera) {
    // Without a device the camera keeps its new values and nothing is applied.
    if (IDirect3DDevice9* device = g_Graphics.GetDevice(); device != nullptr) {
        camera->Apply(device);
    }
}

// Gives 0 while no shake runs, so callers can add it to a coordinate without a test.
float Shake(const CWork_BattleBGTask* w, int axis) {
    return w->m_pShake != nullptr ? w->m_pShake[axis] : 0.0f;
}

// The VXO camera follows the battle camera and every shown character is projected again.
HRESULT SyncCameraAndChars(CWork_BattleBGTask* w) {
    const CTweenValue* c = w->m_Camera;
    using W = CWork_BattleBGTask;
    CTest3DCamera& vxo = GetVxoSharedCamera();
    // The VXO eye is the tweened eye moved by (-50, 150, 50) and the target is moved by -50 in x.
    // An eye of (0, 150, -600) with target (0, 0, 0) and no shake gives the eye (-50, 300, -550)
    // and the target (-50, 0, 0). The offset tweens take no part here.
    vxo.SetEye(c[W::EyeX].GetValue() + Shake(w, 0) - 50, c[W::EyeY].GetValue() + Shake(w, 1) + 150,
               c[W::EyeZ].GetValue() + Shake(w, 2) + 50);
    vxo.SetTarget(c[W::TargetX].GetValue() + Shake(w, 0) - 50,
                  c[W::TargetY].GetValue() + Shake(w, 1), c[W::TargetZ].GetValue() + Shake(w, 2));
    vxo.Update();
    CBattleBG* bg = Background();
    for (INT32 side = 0; side < 2 && bg != nullptr; ++side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* ch = g_BattleCtrl.GetCharQuiet(side, slot);
            // A character without a current slot and step is passed over and does not count as an
            // error.
            if (ch == nullptr || ch->GetCurrentSlot() == nullptr ||
                ch->GetCurrentSlot()->GetCurrentStep() == nullptr) {
                continue;
            }
            // The first failure ends the loop, so the characters after it are not projected in
            // this frame.
            const HRESULT hr = ch->UpdateScreenPosition(bg->GetCamera());
            if (FAILED(hr)) {
                BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
                return hr;
            }
        }
    }
    return S_OK;
}

// The battle camera from the tweens (and the shake).
void SetCameraFromTweens(CWork_BattleBGTask* w) {
    CBattleBG* bg = Background();
    if (bg == nullptr) {
        return;
    }
    using W = CWork_BattleBGTask;
    const CTweenValue* c = w->m_Camera;
    CVGSCamera* camera = bg->GetCamera();
    camera->SetEye(c[W::EyeX].GetValue(), c[W::EyeY].GetValue(), c[W::EyeZ].GetValue());
    // The shake goes into the offset and the target and the eye is set without it.
    // SyncCameraAndChars adds it to the eye instead, since it hands the VXO camera no offset.
    camera->SetOffset(c[W::OffsetX].GetValue() + Shake(w, 0),
                      c[W::OffsetY].GetValue() + Shake(w, 1),
                      c[W::OffsetZ].GetValue() + Shake(w, 2));
    camera->SetTarget(c[W::TargetX].GetValue() + Shake(w, 0),
                      c[W::TargetY].GetValue() + Shake(w, 1),
                      c[W::TargetZ].GetValue() + Shake(w, 2));
    ApplyCamera(camera);
}

// The camera proc's work: scene animation, shake, camera and what follows it.
CTaskResult CameraWork(CWork_BattleBGTask* w, bool always) {
    const DWORD dt = GetBattleElapsed();
    CBattleBG* bg = Background();
    // With m_Animate at 0 the scene stands still and cannot fail here, because Animate is not
    // called.
    if (w->m_Animate != 0 && bg != nullptr && FAILED(bg->GetCurrentScene()->Animate(dt))) {
        return Fail(SRCLOC, E_FAIL, u"BG Script Error.");
    }
    // The timer advances before the row is picked, and the row is picked before the cameras are
    // set, so both cameras use the same displacement in a frame.
    w->m_ShakeTimer.Advance(static_cast<INT32>(dt));
    // The timer value runs from 0 to 4, and the mask turns 4 into row 0. Once the timer stops the
    // pointer becomes null and the cameras return to the plain tween values.
    w->m_pShake =
        w->m_ShakeTimer.IsRunning() ? kShakeTable[w->m_ShakeTimer.GetValue() & 3] : nullptr;
    // With another scene as the target the battle camera is left as it is, unless a camera move is
    // running and asks for it with always.
    if (always || w->m_TargetScene == 0) {
        SetCameraFromTweens(w);
    }
    return FAILED(SyncCameraAndChars(w)) ? CTaskResult::Error : CTaskResult::Continue;
}

// Moves the camera from where it stands to the given view in ms milliseconds. The three arrays
// fill the tweens in the order of the enum: eye 0 to 2, offset 3 to 5, target 6 to 8. Without
// withOffset the offset tweens are not restarted.
HRESULT StartFocus(CTaskInfo* task, CWork_BattleBGTask* w, const float eye[3],
                   const float offset[3], const float target[3], DWORD ms, bool withOffset) {
    CBattleBG* bg = Background();
    if (bg == nullptr) {
        return ReportNull();
    }
    CVGSCamera* camera = bg->GetCamera();
    D3DXVECTOR3 e, t, o;
    camera->GetEye(&e, true);
    camera->GetTarget(&t, true);
    camera->GetOffset(&o);
    // The start values are read from the camera itself, so a new move continues from the view that
    // was last set.
    const float from[9] = {e.x, e.y, e.z, o.x, o.y, o.z, t.x, t.y, t.z};
    for (int i = 0; i < 3; ++i) {
        w->m_Camera[i].StartMs(ms, from[i], eye[i], -1);
        w->m_Camera[6 + i].StartMs(ms, from[6 + i], target[i], -1);
        if (withOffset) {
            w->m_Camera[3 + i].StartMs(ms, from[3 + i], offset[i], -1);
        }
    }
    // A timed move only changes state here; BattleBG_CameraMove advances the tweens from the next
    // run on. The task leaves whatever state it was in, which is why callers can ask IsCameraFree
    // first.
    if (ms != 0) {
        task->SetMoveProc(BattleBG_CameraMove, nullptr);
        return S_OK;
    }
    // With a time of 0 the state stays as it is. The offset and target tweens jump to their ends,
    // the camera gets the goal directly, and the characters are projected again before the call
    // returns.
    for (int i = 3; i < 9; ++i) {
        w->m_Camera[i].Finish();
    }
    camera->SetEye(eye[0], eye[1], eye[2]);
    camera->SetOffset(offset[0], offset[1], offset[2]);
    camera->SetTarget(target[0], target[1], target[2]);
    camera->SetRoll(0);
    return SyncCameraAndChars(w);
}

// Turning on starts the fade to the given scene, while turning off goes back to scene 0 at once,
// without a fade and without a change of state.
HRESULT SwitchScene(CTaskInfo* task, bool on, DWORD scene) {
    CWork_BattleBGTask* w = WorkOf(task);
    if (w == nullptr) {
        return ReportNull();
    }
    if (on) {
        // The target is set before the fade starts, so from now on CameraWork stops writing the
        // battle camera and BattleBG_Draw uses the shown scene's own camera.
        w->m_TargetScene = scene;
        task->SetMoveProc(BattleBG_FadeOutStart, nullptr);
    } else {
        w->m_TargetScene = 0;
        CBattleBG* bg = Background();
        const HRESULT hr = bg != nullptr ? bg->SelectScene(0, false) : E_FAIL;
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
    }
    for (INT32 side = 0; side < 2; ++side) {
        for (DWORD slot = 0; slot < 6; ++slot) {
            CBattleChar* ch = g_BattleCtrl.GetCharQuiet(side, slot);
            // Only characters with at least 1 hit point are hidden or shown again; a defeated one
            // keeps the state it has.
            if (ch != nullptr && ch->GetHp() >= 1) {
                ch->SetHidden(on);
            }
        }
    }
    return S_OK;
}

} // namespace

// The task starts in BattleBG_Setup and reports to its parent when all textures are there; until
// Show is called it then waits in the idle proc.
HRESULT StartBattleBGTask(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        return ReportNull();
    }
    const SBattleSubtaskDesc desc = {u"",     &s_Alloc,     &typeid(CWork_BattleBGTask),
                                     nullptr, 5018,         BattleBG_Setup,
                                     5011,    BattleBG_Draw};
    return CreateBattleSubtask(kTitle, parent, slotRef, desc) != nullptr ? S_OK : E_FAIL;
}

CTaskResult BattleBG_Setup(CTaskInfo* task) {
    CBattleBG* bg = Background();
    if (bg == nullptr) {
        return Fail(SRCLOC, E_FAIL, u"VGS File Open Error.");
    }
    // The record is read only after Background has shown that the battle parameters exist.
    const BattleParam::SBackground& record = GetBattleParam()->background;
    bg->SelectScene(0, false);
    HRESULT hr = bg->LoadScene(record.name1, 0);
    if (SUCCEEDED(hr)) {
        // An empty second name selects the default scene. Each load runs only if the one before it
        // succeeded, so hr holds the first failure.
        hr = bg->LoadScene(record.name2[0] != 0 ? record.name2 : kBattleSecondScene, 1);
    }
    if (SUCCEEDED(hr)) {
        hr = bg->LoadScene(kBattleThirdScene, 2);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr, u"VGS File Open Error.");
    }
    // The camera is set up in the same run, so no frame passes between loading and camera setup.
    return BattleBG_CameraSetup(task);
}

CTaskResult BattleBG_CameraSetup(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    using W = CWork_BattleBGTask;
    // The eye tweens start at the camera position set below, (0, 150, -600), and lead to z -750.
    // BattleBG_CameraMove is what advances them; the wait states and BattleBG_Camera do not.
    w->m_Camera[W::EyeX].StartMs(1000, 0, 0, -1);
    w->m_Camera[W::EyeY].StartMs(1000, 150, 150, -1);
    w->m_Camera[W::EyeZ].StartMs(1000, -600, -750, -1);
    CVGSCamera* camera = bg->GetCamera();
    // The lens comes from the scene's first camera if it has one; otherwise the battle camera
    // keeps its own lens.
    if (CVGSCamera* lens = bg->GetCurrentScene()->GetCamera(0); lens != nullptr) {
        camera->CopyLens(lens);
    }
    camera->SetEye(0, 150, -600);
    camera->SetOffset(0, 128, 0);
    camera->SetTarget(0, 0, 0);
    ApplyCamera(camera);
    task->SetMoveProc(BattleBG_TextureWait1, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattleBG_TextureWait1(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    w->m_TargetScene = 0;
    HRESULT hr = S_OK;
    // Polled once per run until the scene is loaded, and the state does not change before that. A
    // failure ends the task's work with an error even if nothing is loaded yet.
    const int loaded = bg->PollScene(&hr, 0);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr, u"Texture Load Error.");
    }
    if (loaded != 0) {
        hr = bg->BindScene(-1);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr, u"Texture Create Error.");
        }
        task->SetMoveProc(BattleBG_TextureWait2, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult BattleBG_TextureWait2(CTaskInfo* task) {
    CBattleBG* bg = Background();
    HRESULT hr1 = S_OK, hr2 = S_OK;
    // The single & makes both polls run in each frame. With && scene 2 would not be polled until
    // scene 1 was done, and its error would show up later.
    const int loaded = bg->PollScene(&hr1, 1) & bg->PollScene(&hr2, 2);
    if (FAILED(hr1) || FAILED(hr2)) {
        return Fail(SRCLOC, FAILED(hr1) ? hr1 : hr2, u"Texture Load Error.");
    }
    if (loaded != 0) {
        // The parent is told once, because the state changes in the same run. The idle proc is
        // also the mark by which Show and IsReady know that loading is over.
        SendResultToParent(task, 0, 0);
        task->SetMoveProc(IdleTaskProc, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult BattleBG_Activate(CTaskInfo* task) {
    // BattleBG_FirstFrame runs as a state of its own, so it can settle the tweens once before the
    // resting state takes over.
    task->SetMoveProc(BattleBG_FirstFrame, nullptr);
    ShowBattleSubtask(task);
    task->SetDrawProc(BattleBG_Draw, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattleBG_FirstFrame(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    if (w->m_Animate != 0 && FAILED(bg->GetCurrentScene()->Animate(g_FrameElapsedMs))) {
        return Fail(SRCLOC, E_FAIL, u"BG Script Error.");
    }
    // Relies on the enum order, 3 to 8, to finish the offset and target tweens and leave the eye
    // alone. The eye is then set from the current values of its own tweens.
    for (DWORD i = CWork_BattleBGTask::OffsetX; i <= CWork_BattleBGTask::TargetZ; ++i) {
        w->m_Camera[i].Finish();
    }
    using W = CWork_BattleBGTask;
    bg->GetCamera()->SetEye(w->m_Camera[W::EyeX].GetValue(), w->m_Camera[W::EyeY].GetValue(),
                            w->m_Camera[W::EyeZ].GetValue());
    task->SetMoveProc(BattleBG_Camera, nullptr);
    return CTaskResult::Continue;
}

// The resting state: the shake and the scene go on, but the camera tweens do not advance.
CTaskResult BattleBG_Camera(CTaskInfo* task) {
    return CameraWork(WorkOf(task), false);
}

CTaskResult BattleBG_CameraMove(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    const DWORD dt = GetBattleElapsed();
    bool running = false;
    for (CTweenValue& t : w->m_Camera) {
        // AdvanceMs stands on the left of || so that all nine tweens advance; in the other order
        // the first running one would hold back the rest.
        running = t.AdvanceMs(dt) != 0 || running;
    }
    if (!running) {
        task->SetMoveProc(BattleBG_Camera, nullptr);
    }
    // In the run that ends the move the camera is still set, so the final view is written even
    // when another scene is the target.
    return CameraWork(w, true);
}

CTaskResult BattleBG_FadeOutStart(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    w->m_Fading = 1;
    // The value is the alpha of the black overlay, so 0 to 255 darkens the picture and
    // BattleBG_Switch runs it back the other way.
    w->m_Fade.StartMs(kFadeMs, 0, 255, 0);
    task->SetMoveProc(BattleBG_FadeOut, nullptr);
    return CameraWork(w, false);
}

CTaskResult BattleBG_FadeOut(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    if (IsSkipInput(&g_Input, false)) {
        w->m_Fade.Finish();
    }
    // This fade advances by g_FrameElapsedMs, while BattleBG_FadeIn advances by GetBattleElapsed.
    if (w->m_Fade.AdvanceMs(g_FrameElapsedMs) == 0) {
        task->SetMoveProc(BattleBG_Switch, nullptr);
    }
    return CameraWork(w, false);
}

CTaskResult BattleBG_Switch(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    HRESULT hr = S_OK;
    // If the target scene is not loaded yet, the state repeats. m_Fading stays 1 and the fade
    // stays at its end, so the screen remains black meanwhile.
    if (bg->PollScene(&hr, static_cast<INT32>(w->m_TargetScene)) != 0) {
        w->m_Fading = 1;
        w->m_Fade.StartMs(kFadeMs, 255, 0, 0);
        hr = bg->SelectScene(w->m_TargetScene, false);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr, u"Error.");
        }
        // Scenes 1 and 2 are seen through their own first camera, which gets one fixed view here;
        // BattleBG_Draw then applies that camera.
        if (w->m_TargetScene == 1 || w->m_TargetScene == 2) {
            if (CVGSCamera* camera = bg->GetCurrentScene()->GetCamera(0); camera != nullptr) {
                camera->SetEye(-212.18f, -501.03f, 1709.0f);
                camera->SetOffset(0, 0, 0);
                camera->SetTarget(-212.18f, 0, 2302.25f);
                ApplyCamera(camera);
            }
        }
        task->SetMoveProc(BattleBG_FadeIn, nullptr);
    }
    return CameraWork(w, false);
}

CTaskResult BattleBG_FadeIn(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    if (IsSkipInput(&g_Input, false)) {
        w->m_Fade.Finish();
    }
    if (w->m_Fade.AdvanceMs(GetBattleElapsed()) == 0) {
        // Clearing the flag stops the overlay in BattleBG_Draw.
        w->m_Fading = 0;
        task->SetMoveProc(BattleBG_Camera, nullptr);
    }
    return CameraWork(w, false);
}

CTaskResult BattleBG_Draw(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    if (w == nullptr || bg == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    CVGScene* scene = bg->GetCurrentScene();
    // Scene 0 is drawn with the battle camera that the tweens drive, any other target with the
    // first camera of the current scene. If that scene has none, the device keeps the camera it
    // had.
    CVGSCamera* camera = w->m_TargetScene == 0 ? bg->GetCamera() : scene->GetCamera(0);
    if (camera != nullptr) {
        ApplyCamera(camera);
    }
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    hr = scene->Draw(TRUE, &world);
    // Called before the result is tested, so that BeginDraw is matched even when the scene fails
    // to draw.
    EndDraw(w);
    if (FAILED(hr)) {
        return CTaskResult::Error;
    }
    // The overlay is a black 800 by 600 sprite without a texture, drawn after the scene in a pass
    // of its own. If that pass cannot begin, the frame still counts as drawn.
    if (w->m_Fading != 0) {
        if (SUCCEEDED(BeginDraw(w))) {
            const SBattleSprite black = {
                0, 0, 800, 600, {0, 0, 0, 0}, 0, static_cast<BYTE>(w->m_Fade.GetValue())};
            DrawSprites(w, nullptr, 1, &black, 0, 0);
            EndDraw(w);
        }
    }
    return CTaskResult::Continue;
}

// Works from the idle, activation and resting states. During loading, a camera move or a fade it
// reports an error, so callers should ask IsReady first, which tests the same three states.
HRESULT CWork_BattleBGTask::Show(CTaskInfo* task) {
    CWork_BattleBGTask* w = WorkOf(task);
    if (w == nullptr) {
        return ReportNull();
    }
    const TaskProc proc = task->GetMoveProc();
    if (proc == IdleTaskProc) {
        task->SetMoveProc(BattleBG_Activate, nullptr);
        return S_OK;
    }
    if (proc == BattleBG_Activate || proc == BattleBG_Camera) {
        ShowBattleSubtask(task);
        w->m_Animate = 1;
        return S_OK;
    }
    BattleReport(SRCLOC, LogLevelError, E_FAIL, kTitle, u"Invalid Function Call");
    return E_FAIL;
}

int CWork_BattleBGTask::IsReady(const CTaskInfo* task) {
    if (task == nullptr) {
        return 0;
    }
    const TaskProc proc = task->GetMoveProc();
    return proc == IdleTaskProc || proc == BattleBG_Activate || proc == BattleBG_Camera ? 1 : 0;
}

int CWork_BattleBGTask::IsCameraFree(const CTaskInfo* task) {
    return task != nullptr && task->GetMoveProc() == BattleBG_Camera ? 1 : 0;
}

// Differs from IsCameraFree for a null task: no background means nothing to wait for, so the
// answer is 1.
int CWork_BattleBGTask::IsCameraFreeOrNone(const CTaskInfo* task) {
    return task == nullptr || task->GetMoveProc() == BattleBG_Camera ? 1 : 0;
}

HRESULT CWork_BattleBGTask::FocusCamera(CTaskInfo* task, INT32 side, INT32 slot, DWORD ms) {
    CWork_BattleBGTask* w = WorkOf(task);
    if (w == nullptr) {
        return ReportNull();
    }
    const int wide = (g_BattleCtrl.GetFlags() & BattleCtrlWideLayout) != 0 ? 1 : 0;
    // A row holds side 0 in places 0 to 5 and side 1 in 6 to 11. Side 1, slot 2 gives 1 * 6 + 2 =
    // 8, which in the normal layout is the eye (590, 385, -837) and the target (-100, -50, -50). A
    // side of -1 gives the overview.
    const SCameraPreset& goal = side >= 0 && side < 2 && slot >= 0 && slot < 6
                                    ? kPresets[wide][side * 6 + slot]
                                    : kOverview[wide];
    return StartFocus(task, w, goal.eye, kPresetOffset, goal.target, ms, true);
}

HRESULT CWork_BattleBGTask::FocusOnChar(CTaskInfo* task, CBattleChar* character, DWORD ms) {
    CWork_BattleBGTask* w = WorkOf(task);
    CBattleBG* bg = Background();
    if (w == nullptr || character == nullptr || bg == nullptr) {
        return ReportNull();
    }
    float p[3] = {};
    character->GetPosition(&p[0], &p[1], &p[2]);
    D3DXVECTOR3 o;
    bg->GetCamera()->GetOffset(&o);
    // The eye keeps its height and stands 600 in front of the character in z. A character at (100,
    // 0, 50) gives an eye of x 100 and z -550, with the character's own position as the target.
    const float eye[3] = {p[0], w->m_Camera[EyeY].GetValue(), p[2] - 600};
    // The current offset is handed on because StartFocus writes it to the camera when ms is 0,
    // although the offset tweens are not restarted.
    const float offset[3] = {o.x, o.y, o.z};
    return StartFocus(task, w, eye, offset, p, ms, false);
}

void CWork_BattleBGTask::Shake(CTaskInfo* task) {
    if (CWork_BattleBGTask* w = WorkOf(task); w != nullptr) {
        // Starts the shake anew even if one is running. The first row is set at once, so the
        // cameras can be displaced before CameraWork next advances the timer.
        w->m_ShakeTimer.Start(kShakeMs, 0, 4);
        w->m_pShake = kShakeTable[0];
    }
}

// With on false the task returns to scene 0 whichever scene was shown; the same holds for
// SwitchToThirdScene.
HRESULT CWork_BattleBGTask::SwitchToSecondScene(CTaskInfo* task, bool on) {
    return SwitchScene(task, on, 1);
}

HRESULT CWork_BattleBGTask::SwitchToThirdScene(CTaskInfo* task, bool on) {
    return SwitchScene(task, on, 2);
}

// Reads the tweens and not the camera, so the shake is not included. On an invalid argument the
// outputs are left untouched.
HRESULT CWork_BattleBGTask::GetEyeWithOffset(const CTaskInfo* task, float* x, float* y, float* z) {
    const CWork_BattleBGTask* w = WorkOf(task);
    if (w == nullptr || x == nullptr || y == nullptr || z == nullptr) {
        return ReportNull();
    }
    *x = w->m_Camera[EyeX].GetValue() + w->m_Camera[OffsetX].GetValue();
    *y = w->m_Camera[EyeY].GetValue() + w->m_Camera[OffsetY].GetValue();
    *z = w->m_Camera[EyeZ].GetValue() + w->m_Camera[OffsetZ].GetValue();
    return S_OK;
}
