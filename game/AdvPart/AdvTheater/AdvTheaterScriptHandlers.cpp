/*
 * Implements the theater's script commands, one handler per opcode, found through the table below.
 * A handler reads its parameters, acts on the player or one of its objects, and then either ends
 * the command, letting the next one run in the same frame, or installs a continuation that is
 * polled once a frame until its condition holds. State kept between frames lives in a work object
 * owned by the script. Motions are handed to the object, which carries them on while the script
 * waits or, for swings, moves on. A missing object is reported and its command passed over,
 * whereas a failed call stops the script.
 */
#include "game/AdvPart/AdvTheater/AdvTheaterScriptHandlers.h"

#include <new>
#include <string>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"
#include "platform/d3d/D3DX9.h"

namespace {

constexpr UINT kWarningIcon = 0x30;
constexpr float kHundredth = 0.01f;

// The command's n parameters.
HRESULT Begin(CParamCtrl3* params, DWORD n) {
    const HRESULT hr = params->Setup(n);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return S_OK;
}

// Ends the command; the next one runs in the same frame.
HRESULT EndCommand(CAdvTheaterPlayer* player, bool* keepRunning) {
    // ScriptNext finishes the command, so a handler must not touch its work after this; callers
    // return the result directly.
    const HRESULT hr = player->ScriptNext();
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    *keepRunning = true;
    return S_OK;
}

// Installs the continuation of a waiting command; it runs for the first time in this frame.
HRESULT StartWait(CAdvTheaterScript* script, IAdvTheaterScriptCommandWork* work,
                  AdvTheaterScriptHandler continuation, bool* keepRunning) {
    // A null work means the caller has already given one to the script, or that the continuation
    // needs none. It does not clear the work in place.
    if (work != nullptr) {
        script->SetWork(work);
    }
    // Only the handler changes, not the position in the script. Run calls the continuation next
    // and again every frame until it ends the command.
    script->SetHandler(continuation, nullptr);
    *keepRunning = true;
    return S_OK;
}

// Nothrow, so that lack of memory comes back as null and the handler can fail with E_OUTOFMEMORY
// instead of throwing through the script machine.
template <typename T> T* NewWork() {
    return new (std::nothrow) T;
}

HRESULT OutOfMemory(const SSrcLocation* at) {
    return LogPrintfHr(E_OUTOFMEMORY, at, LogLevelError, u"error");
}

// The work of a continuation as its class.
template <typename T> HRESULT TakeWork(CAdvTheaterScript* script, T** out) {
    HRESULT hr = S_OK;
    *out = script->GetWorkAs<T>(&hr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Null means the problem has already been reported; callers carry on without the object rather
// than fail.
CAdvTheaterVxo* FindOrReport(CAdvTheaterPlayer* player, DWORD id) {
    CAdvTheaterVxo* object = player->FindVxo(id);
    if (object == nullptr) {
        ReportMissingVxo(id);
    }
    return object;
}

// Used for every unsigned parameter, so also for times in milliseconds and camera indexes, not
// just object ids.
DWORD Id(CParamCtrl3& p, DWORD i) {
    return static_cast<DWORD>(p.GetInt(i));
}

// Scripts hold whole numbers only, so fractions are written times one hundred: 150 gives 1.5 and
// 9000 gives 90.
float Hundredths(CParamCtrl3& p, DWORD i) {
    return static_cast<float>(p.GetInt(i)) * kHundredth;
}

float Units(CParamCtrl3& p, DWORD i) {
    return static_cast<float>(p.GetInt(i));
}

// A command on one existing object, done at once.
template <typename Act>
HRESULT ObjectCommand(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
                      DWORD n, Act act) {
    // act runs only when the object in parameter 0 exists. If it does not, the command still ends
    // normally and the script goes on; a failure from act stops the script.
    CParamCtrl3 p(script->GetParamAccess());
    HRESULT hr = Begin(&p, n);
    if (FAILED(hr)) {
        return hr;
    }
    if (CAdvTheaterVxo* object = FindOrReport(player, Id(p, 0))) {
        hr = act(object, p);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    return EndCommand(player, keepRunning);
}

// ---- continuations

MIRABU_THEATER_HANDLER(ATS_WaitVxoContinue) {
    CAtsWork_VxoWait* work = nullptr;
    HRESULT hr = TakeWork(script, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // A null object means AnimationWait found nothing to wait for, so the command ends at once.
    if (work->object != nullptr) {
        if (player->IsSkip()) {
            work->object->ForceEnd();
        }
        // Returning without setting keepRunning ends this frame's run. The handler stays installed
        // and asks again next frame.
        if (!work->object->IsEnded()) {
            return S_OK;
        }
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_WaitVxoMessageContinue) {
    CAtsWork_VxoMessageWait* work = nullptr;
    HRESULT hr = TakeWork(script, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Skip ends this wait without forcing the animation to its end, unlike ATS_WaitVxoContinue, so
    // the object plays on.
    if (work->object != nullptr && !player->IsSkip() && !work->object->IsMessageRaised()) {
        return S_OK;
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_AnchorContinue) {
    CAtsWork_Anchor* work = nullptr;
    HRESULT hr = TakeWork(script, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Skip is not looked at here: an anchor is passed only when the host waits for it, which keeps
    // host and script in step even while skipping.
    if (!player->IsWaitFor(work->anchorId)) {
        return S_OK;
    }
    // One wait is answered by one anchor. Without this a wait id of 0 would let the script run
    // through all later anchors too.
    player->ClearWait();
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_WaitContinue) {
    CAtsWork_Wait* work = nullptr;
    HRESULT hr = TakeWork(script, &work);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD frame = g_FrameElapsedMs;
    // The first call falls in the frame the command started, so that frame's time counts already.
    // A wait of 100 at 16 ms a frame goes 84, 68, 52, 36, 20, 4 and ends on the seventh call.
    // Testing remaining > frame first keeps the unsigned subtraction from wrapping.
    if (work->remaining > frame && !player->IsSkip()) {
        work->remaining -= frame;
        return S_OK;
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_WaitBackgroundContinue) {
    (void)script;
    const HRESULT hr = player->PollBackground();
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    // 1 is a success code that FAILED lets through, so "still loading" needs its own test.
    if (hr == 1) {
        return S_OK;
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_MotionWaitContinue) {
    CAtsWork_VxoMotionWait* work = nullptr;
    HRESULT hr = TakeWork(script, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (work->object != nullptr) {
        // Releasing the motion under skip lets the test below succeed in the same frame, so a
        // skipped script does not lose a frame on each motion.
        if (player->IsSkip()) {
            work->object->ReleaseMotion();
        }
        if (!work->object->IsMotionDone()) {
            return S_OK;
        }
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_RollingSwapContinue) {
    CAtsWork_VxoRollingSwap* w = nullptr;
    HRESULT hr = TakeWork(script, &w);
    if (FAILED(hr)) {
        return hr;
    }
    // A duration of 0 or skip jumps straight to the end state below. The test also keeps the
    // division by duration from dividing by zero.
    if (w->duration != 0 && !player->IsSkip()) {
        w->elapsed += g_FrameElapsedMs;
        bool done = false;
        if (w->elapsed >= w->duration) {
            // Clamped so that t never passes 1 and the turn does not overshoot after a long frame.
            w->elapsed = w->duration;
            done = true;
        }
        const float t = static_cast<float>(w->elapsed) / static_cast<float>(w->duration);
        // Only the angle about Y changes. Starting at 0 with a turn of 180 and a duration of 1000,
        // 250 ms put A at 45 and B at -135; at the end A is at 180 and B at 0, the angle A began
        // with.
        float r[3] = {w->angles[0], w->angles[1] + t * w->turn, w->angles[2]};
        w->objectA->SetRotation(r);
        if (!w->swapped) {
            // Both are read anew each frame, since the object or the camera may move during the
            // turn.
            float position[3] = {}, eye[3] = {};
            w->objectA->GetPosition(position);
            player->GetCameraEye(eye);
            // The objects change places when A's side towards the camera flips, that is when it is
            // seen edge on and the exchange shows least. r must still hold A's angles here; it
            // becomes B's further down.
            if (IsVxoFacingCamera(r, position, eye) != w->facing) {
                // Remembers the exchange so that neither this block nor the one after the turn
                // starts B a second time.
                w->swapped = true;
                w->objectB->Play();
                w->objectB->SetVisible(true);
                w->objectA->SetVisible(false);
            }
        }
        // B stays half a turn behind A.
        r[1] -= w->turn;
        w->objectB->SetRotation(r);
        if (!done) {
            return S_OK;
        }
    }
    // Both objects finish on the angles A had at the start, which drops any rounding from the turn
    // and also leaves the hidden A ready for use.
    w->objectB->SetRotation(w->angles);
    w->objectA->SetRotation(w->angles);
    // Catches the cases where the turn never reached the flip: skip, zero duration, or a camera
    // that moved along.
    if (!w->swapped) {
        w->objectB->Play();
        w->objectB->SetVisible(true);
        w->objectA->SetVisible(false);
    }
    return EndCommand(player, keepRunning);
}

// ---- motions that are waited for

// make(object) creates and sets up the object's motion; S_FALSE: no motion, the wait ends.
template <typename Make>
HRESULT MotionWait(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
                   DWORD id, Make make) {
    auto* work = NewWork<CAtsWork_VxoMotionWait>();
    if (work == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    // The script owns the work from here on, so the error returns below need not delete it. For
    // the same reason StartWait is given null at the end.
    script->SetWork(work);
    if (CAdvTheaterVxo* object = FindOrReport(player, id)) {
        work->id = id;
        work->object = object;
        const HRESULT hr = make(object);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
        if (hr == S_FALSE) {
            // With no object the continuation ends the command on its first call, in this same
            // frame.
            work->object = nullptr;
        }
    }
    return StartWait(script, nullptr, ATS_MotionWaitContinue, keepRunning);
}

// A new motion of class T on the object, set up by setup(motion).
template <typename T, typename Setup> HRESULT GiveMotion(CAdvTheaterVxo* object, Setup setup) {
    auto* motion = new (std::nothrow) T;
    if (motion == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    // Given to the object before setup runs. SetMotion finishes the old motion first, so the new
    // one's Setup finds the object where the old one left it. The object owns the motion even if
    // setup fails.
    object->SetMotion(motion);
    return setup(motion);
}

// Shared by ATS_MoveVxo and ATS_MoveVxoBy, which differ only in relative. The lambdas hold p by
// reference; that works because MotionWait calls them before it returns.
HRESULT Move(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
             bool relative) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 5);
    if (FAILED(hr)) {
        return hr;
    }
    return MotionWait(player, script, keepRunning, Id(p, 0), [&](CAdvTheaterVxo* object) {
        return GiveMotion<CAdvTheaterVxoMotion_Transration>(object, [&](auto* m) {
            return m->Setup(object, Units(p, 1), Units(p, 2), Units(p, 3), Id(p, 4), relative);
        });
    });
}

// The two scale values are in hundredths, so 100 stands for a factor of 1; the time in parameter 3
// is a whole number.
HRESULT Scale(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
              bool relative) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 4);
    if (FAILED(hr)) {
        return hr;
    }
    return MotionWait(player, script, keepRunning, Id(p, 0), [&](CAdvTheaterVxo* object) {
        return GiveMotion<CAdvTheaterVxoMotion_Scaling>(object, [&](auto* m) {
            return m->Setup(object, Hundredths(p, 1), Hundredths(p, 2), Id(p, 3), relative);
        });
    });
}

HRESULT Rotate(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
               bool relative) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 5);
    if (FAILED(hr)) {
        return hr;
    }
    return MotionWait(player, script, keepRunning, Id(p, 0), [&](CAdvTheaterVxo* object) {
        return GiveMotion<CAdvTheaterVxoMotion_Rotation>(object, [&](auto* m) {
            // Three angles in hundredths: a script value of 4500 reaches Setup as 45.
            return m->Setup(object, Hundredths(p, 1), Hundredths(p, 2), Hundredths(p, 3), Id(p, 4),
                            relative);
        });
    });
}

HRESULT Fade(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
             bool relative) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 3);
    if (FAILED(hr)) {
        return hr;
    }
    return MotionWait(player, script, keepRunning, Id(p, 0), [&](CAdvTheaterVxo* object) {
        // The opacity goes through as the script's whole number, unlike scale and rotation, which
        // are divided by one hundred.
        return GiveMotion<CAdvTheaterVxoMotion_Opacity>(
            object, [&](auto* m) { return m->Setup(object, p.GetInt(1), Id(p, 2), relative); });
    });
}

HRESULT Walk(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
             bool relative) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 7);
    if (FAILED(hr)) {
        return hr;
    }
    return MotionWait(player, script, keepRunning, Id(p, 0), [&](CAdvTheaterVxo* object) {
        return GiveMotion<CAdvTheaterVxoMotion_Walking>(object, [&](auto* m) {
            // Parameters 2 and 6 go in as unsigned whole numbers, the four others in whole units;
            // none is in hundredths.
            return m->Setup(object, Units(p, 1), Id(p, 2), Units(p, 3), Units(p, 4), Units(p, 5),
                            Id(p, 6), relative);
        });
    });
}

// Stops whatever motion the object has (finishing it).
HRESULT StopMotion(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning) {
    return ObjectCommand(player, script, keepRunning, 1, [](CAdvTheaterVxo* object, CParamCtrl3&) {
        return object->SetMotion(nullptr);
    });
}

// Waits of the object's animation: the object when it plays once, else a logged skip.
template <typename W>
HRESULT AnimationWait(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning,
                      AdvTheaterScriptHandler continuation) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = NewWork<W>();
    if (work == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    script->SetWork(work);
    const DWORD id = Id(p, 0);
    if (CAdvTheaterVxo* object = FindOrReport(player, id)) {
        // Only an object that is playing and not looping can be waited for. In the other cases the
        // work gets no object, so the continuation ends the command at once.
        if (object->IsPlaying() && !object->IsLoop()) {
            work->id = id;
            // Loop is tested before the stopped case, so a stopped object set to loop gets the
            // loop message.
            work->object = object;
        } else if (object->IsLoop()) {
            LogMessageBox(SRCLOC, nullptr, kWarningIcon, u"",
                          u"指定された id=%u の vxo はループ再生になっているのでコマンドをスキップ"
                          u"します。",
                          id);
        } else {
            LogMessageBox(SRCLOC, nullptr, kWarningIcon, u"",
                          u"指定された id=%u の vxo は停止中なのでコマンドをスキップします。", id);
        }
    }
    return StartWait(script, nullptr, continuation, keepRunning);
}

HRESULT NotImplemented(CAdvTheaterPlayer* player, CAdvTheaterScript* script, bool* keepRunning) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 4);
    if (FAILED(hr)) {
        return hr;
    }
    // The values are read and dropped so that an unreadable parameter still fails the command
    // through the fault check in Run.
    for (DWORD i = 0; i < 4; ++i) {
        p.GetInt(i);
    }
    DebugMsgBox(SRCLOC, nullptr, 0, u"", u"このコマンドは実装されていません。");
    return EndCommand(player, keepRunning);
}

// Opcodes 0-9 are parameter records met as commands: stepped over, so that the script (and a
// scenario waiting at one of its anchors) does not stand still for ever.
MIRABU_THEATER_HANDLER(AtsStepOver) {
    (void)script;
    LogPrintf(SRCLOC, LogLevelError, u"error");
    return EndCommand(player, keepRunning);
}

// The position is the opcode: ATS_CreateVxo is 10, ATS_RollingSwap 28, ATS_HideVxoSubObject 45.
// Compiled scripts hold these numbers, so new commands go at the end and none may be moved or
// removed. Entries missing at the end would be null, which the script's Lookup reports as an
// unavailable command.
const AdvTheaterScriptHandler kCommandTable[kAdvTheaterCommandCount] = {
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    AtsStepOver,
    ATS_CreateVxo,
    ATS_NoOperation,
    ATS_DeleteVxo,
    ATS_SetVxoVisible,
    ATS_PlayVxo,
    ATS_StopVxo,
    ATS_WaitVxo,
    ATS_ReleaseVxoTextures,
    ATS_WaitVxoMessage,
    ATS_MoveVxo,
    ATS_ScaleVxo,
    ATS_RotateVxo,
    ATS_FadeVxo,
    ATS_WalkVxo,
    ATS_SwingVxo,
    ATS_StopSwing,
    ATS_RandomSwingVxo,
    ATS_StopRandomSwing,
    ATS_RollingSwap,
    ATS_NotImplemented29,
    ATS_NotImplemented30,
    ATS_NotImplemented31,
    ATS_NotImplemented32,
    ATS_MoveCameraToPreset,
    ATS_LoadBackground,
    ATS_WaitBackground,
    ATS_ReleaseBackground,
    ATS_ShowBackground,
    ATS_Anchor,
    ATS_Wait,
    ATS_MoveVxoBy,
    ATS_ScaleVxoBy,
    ATS_RotateVxoBy,
    ATS_FadeVxoBy,
    ATS_WalkVxoBy,
    ATS_HideVxoSubObject,
};

} // namespace

// The script keeps this pointer rather than a copy; the table is static, so it stays valid for the
// whole run.
const AdvTheaterScriptHandler* GetAdvTheaterCommandTable() {
    return kCommandTable;
}

void ReportMissingVxo(DWORD id) {
    DebugMsgBox(SRCLOC, nullptr, 0, u"", u"指定された id=%u の vxo は存在していません。", id);
}

// True when the object's -Z axis, turned by angles, points along the line from the eye to the
// object. With the object at the origin and the eye at (0, 0, -10), angles of 0 give false and a
// half turn about Y gives true. The callers only compare two results, so what matters to them is
// when the answer changes.
bool IsVxoFacingCamera(const float angles[3], const float position[3], const float eye[3]) {
    D3DXMATRIX rotation;
    // D3DX takes yaw, pitch, roll, which are the turns about Y, X and Z, hence the order 1, 0, 2.
    D3DXMatrixRotationYawPitchRoll(&rotation, DegreesToRadians(angles[1]),
                                   DegreesToRadians(angles[0]), DegreesToRadians(angles[2]));
    const D3DXVECTOR3 ahead(0.0f, 0.0f, -1.0f);
    D3DXVECTOR3 forward;
    D3DXVec3TransformCoord(&forward, &ahead, &rotation);
    D3DXVECTOR3 d(position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]);
    D3DXVec3Normalize(&d, &d);
    // Only the sign counts; an object seen exactly edge on gives false.
    return D3DXVec3Dot(&forward, &d) > 0.0f;
}

// ---- objects

MIRABU_THEATER_HANDLER(ATS_CreateVxo) {
    CParamCtrl3 p(script->GetParamAccess());
    HRESULT hr = Begin(&p, 7);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = Id(p, 0);
    std::u16string file, motion, picture;
    // A missing file or motion name is passed on as null, whereas a missing picture becomes an
    // empty string.
    const bool hasFile = p.GetWideString(1, &file);
    const bool hasMotion = p.GetWideString(2, &motion);
    p.GetWideString(3, &picture);
    player->DeleteVxo(id); // an id in use is replaced
    // The script's order differs from CreateVxo's: parameter 4 is the loop flag and parameter 5 is
    // a, so they look crossed here but are not.
    hr = player->CreateVxo(id, hasFile ? file.c_str() : nullptr,
                           hasMotion ? motion.c_str() : nullptr, picture.c_str(), p.GetInt(5) != 0,
                           p.GetInt(4) != 0, p.GetInt(6) != 0);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_NoOperation) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    // Read only so that a bad parameter is noticed, as in NotImplemented.
    p.GetInt(0);
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_DeleteVxo) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    player->DeleteVxo(Id(p, 0)); // a missing object is no error
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_SetVxoVisible) {
    return ObjectCommand(player, script, keepRunning, 2, [](CAdvTheaterVxo* o, CParamCtrl3& p) {
        return o->SetVisible(p.GetInt(1) != 0);
    });
}

MIRABU_THEATER_HANDLER(ATS_PlayVxo) {
    // Does not wait for the animation. A script that needs its end follows with ATS_WaitVxo, which
    // must come while the object is playing.
    return ObjectCommand(player, script, keepRunning, 1, [](CAdvTheaterVxo* o, CParamCtrl3&) {
        o->Play();
        return S_OK;
    });
}

MIRABU_THEATER_HANDLER(ATS_StopVxo) {
    return ObjectCommand(player, script, keepRunning, 1, [](CAdvTheaterVxo* o, CParamCtrl3&) {
        o->Stop();
        return S_OK;
    });
}

MIRABU_THEATER_HANDLER(ATS_HideVxoSubObject) {
    return ObjectCommand(player, script, keepRunning, 1, [](CAdvTheaterVxo* o, CParamCtrl3&) {
        o->HideSubObject();
        return S_OK;
    });
}

MIRABU_THEATER_HANDLER(ATS_WaitVxo) {
    return AnimationWait<CAtsWork_VxoWait>(player, script, keepRunning, ATS_WaitVxoContinue);
}

MIRABU_THEATER_HANDLER(ATS_WaitVxoMessage) {
    return AnimationWait<CAtsWork_VxoMessageWait>(player, script, keepRunning,
                                                  ATS_WaitVxoMessageContinue);
}

MIRABU_THEATER_HANDLER(ATS_ReleaseVxoTextures) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = Id(p, 0);
    // Id 0 makes the command do nothing; it is passed over without a report.
    if (id != 0) {
        ReleaseVxoTexturesById(player, id);
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_NotImplemented29) {
    return NotImplemented(player, script, keepRunning);
}
MIRABU_THEATER_HANDLER(ATS_NotImplemented30) {
    return NotImplemented(player, script, keepRunning);
}
MIRABU_THEATER_HANDLER(ATS_NotImplemented31) {
    return NotImplemented(player, script, keepRunning);
}
MIRABU_THEATER_HANDLER(ATS_NotImplemented32) {
    return NotImplemented(player, script, keepRunning);
}

// ---- background

MIRABU_THEATER_HANDLER(ATS_LoadBackground) {
    CParamCtrl3 p(script->GetParamAccess());
    HRESULT hr = Begin(&p, 2);
    if (FAILED(hr)) {
        return hr;
    }
    std::u16string name;
    const bool hasName = p.GetWideString(0, &name);
    // Returns while textures may still be loading. The script goes on at once and has to use
    // ATS_WaitBackground before it relies on the scene.
    hr = player->LoadBackground(hasName ? name.c_str() : nullptr, p.GetInt(1) != 0);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_WaitBackground) {
    (void)player;
    // No work is needed because the loading state is held by the player, which the continuation
    // polls.
    return StartWait(script, nullptr, ATS_WaitBackgroundContinue, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_ReleaseBackground) {
    (void)script;
    // The command has no parameters, so there is no Begin.
    player->ReleaseBackground();
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_ShowBackground) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    player->ShowBackground(p.GetInt(0) != 0);
    return EndCommand(player, keepRunning);
}

// ---- anchors and time

MIRABU_THEATER_HANDLER(ATS_Anchor) {
    (void)player;
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = Id(p, 0);
    // 0 is how a wait asks for any anchor, so it cannot name one. It is only reported: the anchor
    // is still set and is passed by a wait for any anchor.
    if (id == 0) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"第１引数：アンカー番号に 0 を指定できません。");
    }
    auto* work = NewWork<CAtsWork_Anchor>();
    if (work == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    work->anchorId = id;
    return StartWait(script, work, ATS_AnchorContinue, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_Wait) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 1);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = NewWork<CAtsWork_Wait>();
    if (work == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    // Milliseconds, counted down by ATS_WaitContinue. 0 ends the command in this same frame.
    work->remaining = Id(p, 0);
    (void)player;
    return StartWait(script, work, ATS_WaitContinue, keepRunning);
}

// ---- motions

MIRABU_THEATER_HANDLER(ATS_MoveVxo) {
    return Move(player, script, keepRunning, false);
}
MIRABU_THEATER_HANDLER(ATS_MoveVxoBy) {
    return Move(player, script, keepRunning, true);
}
MIRABU_THEATER_HANDLER(ATS_ScaleVxo) {
    return Scale(player, script, keepRunning, false);
}
MIRABU_THEATER_HANDLER(ATS_ScaleVxoBy) {
    return Scale(player, script, keepRunning, true);
}
MIRABU_THEATER_HANDLER(ATS_RotateVxo) {
    return Rotate(player, script, keepRunning, false);
}
MIRABU_THEATER_HANDLER(ATS_RotateVxoBy) {
    return Rotate(player, script, keepRunning, true);
}
MIRABU_THEATER_HANDLER(ATS_FadeVxo) {
    return Fade(player, script, keepRunning, false);
}
MIRABU_THEATER_HANDLER(ATS_FadeVxoBy) {
    return Fade(player, script, keepRunning, true);
}
MIRABU_THEATER_HANDLER(ATS_WalkVxo) {
    return Walk(player, script, keepRunning, false);
}
MIRABU_THEATER_HANDLER(ATS_WalkVxoBy) {
    return Walk(player, script, keepRunning, true);
}

MIRABU_THEATER_HANDLER(ATS_MoveCameraToPreset) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 5);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD id = Id(p, 0), index = Id(p, 1);
    return MotionWait(player, script, keepRunning, id, [&](CAdvTheaterVxo* object) -> HRESULT {
        // Checked inside the lambda because the count belongs to the object, known only once
        // MotionWait has found it. S_FALSE then ends the wait without a motion, and the object's
        // current motion is left alone.
        if (object->GetCameraCount() <= index) {
            DebugMsgBox(SRCLOC, nullptr, 0, u"",
                        u"第２引数：vxo %u にインデックス %u のカメラは存在していません。", id,
                        index);
            return S_FALSE;
        }
        return GiveMotion<CAdvTheaterVxoMotion_CamPresetMove>(object, [&](auto* m) {
            return m->Setup(object, index, p.GetInt(2) != 0, p.GetInt(3) != 0, Id(p, 4));
        });
    });
}

MIRABU_THEATER_HANDLER(ATS_SwingVxo) {
    // Goes through ObjectCommand, not MotionWait: the script runs on while the object swings,
    // until ATS_StopSwing or another motion command on the object replaces the swing.
    return ObjectCommand(player, script, keepRunning, 7, [](CAdvTheaterVxo* o, CParamCtrl3& p) {
        return GiveMotion<CAdvTheaterVxoMotion_Swing>(o, [&](auto* m) {
            return m->Setup(o, Hundredths(p, 1), Id(p, 2), Hundredths(p, 3), Id(p, 4),
                            Hundredths(p, 5), Id(p, 6));
        });
    });
}

MIRABU_THEATER_HANDLER(ATS_StopSwing) {
    // The kind of motion is not checked, so this ends a move or a random swing just as well.
    return StopMotion(player, script, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_RandomSwingVxo) {
    CParamCtrl3 p(script->GetParamAccess());
    HRESULT hr = Begin(&p, 5);
    if (FAILED(hr)) {
        return hr;
    }
    const INT32 amplitudeMin = p.GetInt(1), amplitudeMax = p.GetInt(2);
    const INT32 periodMin = p.GetInt(3), periodMax = p.GetInt(4);
    // Checking the lower bound on the minimum, the upper on the maximum and min <= max keeps all
    // four values in range. Amplitudes of 1 to 36000 mean 0.01 to 360 after scaling. Values
    // outside end the command without a message and before the object is looked up, so its current
    // motion stays.
    if (amplitudeMin < 1 || amplitudeMax > 36000 || periodMin < 1 || periodMax > 30000 ||
        amplitudeMin > amplitudeMax || periodMin > periodMax) {
        return EndCommand(player, keepRunning);
    }
    if (CAdvTheaterVxo* object = FindOrReport(player, Id(p, 0))) {
        hr = GiveMotion<CAdvTheaterVxoMotion_RandomSwing>(object, [&](auto* m) {
            return m->Setup(object, static_cast<float>(amplitudeMin) * kHundredth,
                            static_cast<float>(amplitudeMax) * kHundredth,
                            static_cast<DWORD>(periodMin), static_cast<DWORD>(periodMax));
        });
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    return EndCommand(player, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_StopRandomSwing) {
    return StopMotion(player, script, keepRunning);
}

MIRABU_THEATER_HANDLER(ATS_RollingSwap) {
    CParamCtrl3 p(script->GetParamAccess());
    const HRESULT hr = Begin(&p, 5);
    if (FAILED(hr)) {
        return hr;
    }
    const DWORD idA = Id(p, 0), idB = Id(p, 1);
    CAdvTheaterVxo* a = nullptr;
    CAdvTheaterVxo* b = nullptr;
    // The exchange shows one object and hides the other, which cannot work with a single one. Both
    // pointers stay null, and the command ends below.
    if (idA == idB) {
        DebugMsgBox(SRCLOC, nullptr, 0, u"", u"第１引数-第２引数：同じＩＤは指定できません。");
    } else {
        a = FindOrReport(player, idA);
        b = FindOrReport(player, idB);
    }
    // Both objects are looked up before this test, so if both are missing both get reported.
    if (a == nullptr || b == nullptr) {
        return EndCommand(player, keepRunning);
    }
    auto* work = NewWork<CAtsWork_VxoRollingSwap>();
    if (work == nullptr) {
        return OutOfMemory(SRCLOC);
    }
    script->SetWork(work);
    // A's angles are kept as the base of the whole turn: each frame is computed from them, not
    // from the previous frame, so no error builds up.
    a->GetRotation(work->angles);
    b->SetRotation(work->angles);
    // B stays hidden until the flip, so that the two are not seen together.
    b->SetVisible(false);
    float position[3] = {};
    a->GetPosition(position);
    // Parameter 3 chooses whether B takes over A's place and size. With 0 it keeps its own and
    // appears wherever it was put before.
    if (p.GetInt(3) != 0) {
        float scale[3] = {};
        a->GetScale(scale);
        b->SetPosition(position);
        b->SetScale(scale);
    }
    float eye[3] = {};
    player->GetCameraEye(eye);
    // The side A shows at the start. The continuation compares each frame's answer with it, so
    // this must use the same starting angles and A's own position.
    work->facing = IsVxoFacingCamera(work->angles, position, eye);
    work->idA = idA;
    work->idB = idB;
    work->objectA = a;
    work->objectB = b;
    work->duration = Id(p, 4);
    work->elapsed = 0;
    // The sign sets the direction of the half turn. The continuation also subtracts it to get B's
    // angle, so B trails A by the same half turn either way.
    work->turn = p.GetInt(2) != 0 ? 180.0f : -180.0f;
    return StartWait(script, nullptr, ATS_RollingSwapContinue, keepRunning);
}
