/*
 * Turns the script's face commands into SFaceCommand records on the current window's list. Each
 * handler gives AppendFaceCommand a parameter count and a small build function; the shared part
 * checks the skip, finds the adventure and its window, sets up the parameters, appends the record
 * and moves the script on. Nothing is drawn or waited for here: the waits are records too and keep
 * their place among the motions in the list. AddFaceScriptCommands puts the handlers into the
 * command table.
 */
#include "game/AdvPart/ScriptHandlers/APS_Face.h"

#include <bit>

#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/windowcontrol/AdvWindow.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/Logger.h"

namespace AdvFaceCommands {

using AdvFaceWindow::SFaceCommand;

// Record kinds of the face command list.
enum : DWORD {
    // These values go into the first word of a record, so they must match what the face window
    // reads. FacePosition to FaceVibration (3 to 7) also serve as the motion type inside a
    // FaceTypeWait record.
    FaceSet = 0,
    FaceWait = 1,
    FaceTypeWait = 2,
    FacePosition = 3,
    FaceScale = 4,
    FaceAngle = 5,
    FaceOpacity = 6,
    FaceVibration = 7,
};

// The picture kinds the face window shows.
constexpr DWORD kFacePictureKinds = 2;

// The record's words are DWORDs, so a fraction travels as the bits of a float, not as a converted
// integer: 0.5 becomes 0x3F000000, where a plain cast would give 0.
DWORD FloatWord(double value) {
    return std::bit_cast<DWORD>(static_cast<float>(value));
}

// The parameters, then the record that build makes of them appended to the current window's
// list. build answers false to append nothing.
template <typename Build>
HRESULT AppendFaceCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                          DWORD paramCount, Build build) {
    CheckScenarioSkip();
    SAdvScriptAccess access;
    HRESULT hr = GetAdventureWork(machineTask, &access);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = ScriptSetupParams(&params, thread, paramCount);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Both the window task and its text pack must exist; without either the command fails and the
    // script does not move on.
    CTaskInfo* window = access.adventure->GetCurrentWindowTask();
    if (window == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CAdvTextInfoPack* pack = AdvWindow::GetTextInfoPack(window);
    if (pack == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    SFaceCommand command;
    // When build answers false, no record is added but the script still goes on to its next
    // command.
    if (build(params, &command)) {
        hr = pack->m_Face.AddCommand(&command);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// Keeps the bits of a negative number: -1 becomes 0xFFFFFFFF, which as a picture kind is far past
// the limit SetFace checks.
DWORD U32(CParamCtrl3& p, DWORD i) {
    return static_cast<DWORD>(p.GetInt(i));
}

// A picture kind the face window cannot show would fail the next text far from here: it is
// reported and the face is not set.
bool SetFace(SFaceCommand* c, DWORD slot, DWORD kind, DWORD picture) {
    if (kind >= kFacePictureKinds) {
        DebugMsgBox(SRCLOC, g_hMainWnd, ERROR_ICON_ERROR, u"",
                    u"%u は無効なフェイス画像の種類です。", kind);
        return false;
    }
    *c = {FaceSet, slot, kind, picture, 0, 0};
    return true;
}

// The short form of APS_SetFace: slot 0 and kind 0 are fixed, and the one parameter is the
// picture.
MIRABU_SCRIPT_HANDLER(APS_SetFacePicture) {
    (void)machine;
    return AppendFaceCommand(
        machineTask, thread, keepRunning, 1,
        [](CParamCtrl3& p, SFaceCommand* c) { return SetFace(c, 0, 0, U32(p, 0)); });
}

MIRABU_SCRIPT_HANDLER(APS_SetFace) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 3,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 return SetFace(c, U32(p, 0), U32(p, 1), U32(p, 2));
                             });
}

MIRABU_SCRIPT_HANDLER(APS_FaceWait) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 2,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 *c = {FaceWait, U32(p, 0), U32(p, 1), 0, 0, 0};
                                 return true;
                             });
}

// The script's last parameter moves to the third word, ahead of the two coordinates. Those are
// whole numbers stored as float bits: 120 is kept as 0x42F00000.
MIRABU_SCRIPT_HANDLER(APS_FaceMove) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 4,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 *c = {FacePosition,
                                       U32(p, 0),
                                       U32(p, 3),
                                       FloatWord(static_cast<double>(p.GetInt(1))),
                                       FloatWord(static_cast<double>(p.GetInt(2))),
                                       0};
                                 return true;
                             });
}

// Scales come in as percent: 150 / 100.0 gives 1.5. The divisor is a double because integer
// division would turn 150 into 1.
MIRABU_SCRIPT_HANDLER(APS_FaceScale) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 4,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 *c = {FaceScale,
                                       U32(p, 0),
                                       U32(p, 3),
                                       FloatWord(p.GetInt(1) / 100.0),
                                       FloatWord(p.GetInt(2) / 100.0),
                                       0};
                                 return true;
                             });
}

MIRABU_SCRIPT_HANDLER(APS_FaceRotate) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 3,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 // Degrees to radians: 90 / 360.0 is a quarter turn, times 2 pi
                                 // about 1.5708. The double divisor keeps angles below 360 from
                                 // becoming 0.
                                 const double radians = p.GetInt(1) / 360.0 * 3.141592653589793 * 2;
                                 *c = {FaceAngle, U32(p, 0), U32(p, 2), FloatWord(radians), 0, 0};
                                 return true;
                             });
}

// The opacity is cut to its low 16 bits and stays an integer, unlike scale and angle: 65535 is
// kept, 65536 becomes 0 and -1 becomes 65535.
MIRABU_SCRIPT_HANDLER(APS_FaceFade) {
    (void)machine;
    return AppendFaceCommand(machineTask, thread, keepRunning, 3,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 *c = {FaceOpacity, U32(p, 0), U32(p, 2), U32(p, 1) & 0xFFFF, 0, 0};
                                 return true;
                             });
}

// The last parameter goes to the third word, as in the other motions; the middle three follow as
// plain integers, not float bits.
MIRABU_SCRIPT_HANDLER(APS_FaceVibrate) {
    (void)machine;
    return AppendFaceCommand(
        machineTask, thread, keepRunning, 5, [](CParamCtrl3& p, SFaceCommand* c) {
            *c = {FaceVibration, U32(p, 0), U32(p, 4), U32(p, 1), U32(p, 2), U32(p, 3)};
            return true;
        });
}

// The waits for a motion type: the type is the kind of the motion's own record.
template <DWORD Type> MIRABU_SCRIPT_HANDLER(AppendTypeWait) {
    (void)machine;
    // The third word names the motion waited for, so APS_FaceWaitMove on slot 1 gives {2, 1, 3, 0,
    // 0, 0}.
    return AppendFaceCommand(machineTask, thread, keepRunning, 1,
                             [](CParamCtrl3& p, SFaceCommand* c) {
                                 *c = {FaceTypeWait, U32(p, 0), Type, 0, 0, 0};
                                 return true;
                             });
}

MIRABU_SCRIPT_HANDLER(APS_FaceWaitMove) {
    return AppendTypeWait<FacePosition>(machineTask, machine, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_FaceWaitScale) {
    return AppendTypeWait<FaceScale>(machineTask, machine, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_FaceWaitRotate) {
    return AppendTypeWait<FaceAngle>(machineTask, machine, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_FaceWaitFade) {
    return AppendTypeWait<FaceOpacity>(machineTask, machine, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_FaceWaitVibrate) {
    return AppendTypeWait<FaceVibration>(machineTask, machine, thread, keepRunning);
}

} // namespace AdvFaceCommands

void AddFaceScriptCommands(ScriptCommandHandler* table, DWORD count) {
    using namespace AdvFaceCommands;
    // Each number is the command id its handler is found under, so a change here sends existing
    // scripts to another handler.
    const SScriptCommandEntry entries[] = {
        {166, APS_SetFacePicture},
        {485, APS_SetFace},
        {486, APS_FaceWait},
        {487, APS_FaceMove},
        {488, APS_FaceWaitMove},
        {489, APS_FaceScale},
        {490, APS_FaceWaitScale},
        {491, APS_FaceRotate},
        {492, APS_FaceWaitRotate},
        {493, APS_FaceFade},
        {494, APS_FaceWaitFade},
        {495, APS_FaceVibrate},
        {496, APS_FaceWaitVibrate},
    };
    PlaceScriptCommands(table, count, entries);
}
