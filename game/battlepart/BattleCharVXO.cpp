/*
 * Moves one battle character through states that are installed as the move proc of its task. The
 * functions called from the battle find that task through the character's motion slot, start
 * tweens in its work and set a state; the state then runs on the task's own steps. Nearly all
 * movement goes through BattleCharVXO_Move, which turns tween values into a position and, when
 * they have run out, starts the next path point or hands over to m_FollowUp. A task is created
 * first, preloads, waits for its loads and then idles until the battle sets a state. A character
 * without a task is mostly accepted quietly with S_OK.
 */
#include "game/battlepart/BattleCharVXO.h"

#include <iterator>

#include "game/battlepart/BattleChar.h"
#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "platform/base/Format.h"

namespace {

constexpr const WCHAR* kTitle = u"CWork_BattleCharVXO";
constexpr DWORD kReturnMs = 200;
constexpr INT32 kFadeMs = 300;

CTaskWorkAlloc<CWork_BattleCharVXO> s_Alloc;

// The rows chain, since each starts where the one before ended. Here dy adds up to 300 - 250 - 50
// + 60 - 60 + 20 - 20 = 0 and roll to -360, so the character lands at its starting height after
// one full turn. The third row is the stop point.
constexpr SBattlePathPoint kPathA[] = {
    {0, 800, 0, 300, -180, 0, 0, 0, -1}, {0, 520, 0, -250, -150, 0, 0, 0, 1},
    {1, 80, 0, -50, -30, 0, 0, 0, 1},    {0, 160, 0, 60, 0, 0, 0, 0, -1},
    {0, 160, 0, -60, 0, 0, 0, 0, 1},     {0, 80, 0, 20, 0, 0, 0, 0, -1},
    {0, 80, 0, -20, 0, 0, 0, 0, 1},
};
// Path A with an extra 800 ms lead-in in front, which moves the stop point from index 2 to index
// 3.
constexpr SBattlePathPoint kPathB[] = {
    {0, 800, 0, -100, 0, 0, 0, 0, 0},    {0, 800, 0, 350, -180, 0, 0, 0, -1},
    {0, 520, 0, -250, -150, 0, 0, 0, 1}, {1, 80, 0, -50, -30, 0, 0, 0, 1},
    {0, 160, 0, 60, 0, 0, 0, 0, -1},     {0, 160, 0, -60, 0, 0, 0, 0, 1},
    {0, 80, 0, 20, 0, 0, 0, 0, -1},      {0, 80, 0, -20, 0, 0, 0, 0, 1},
};
// The only path that moves in x: -400, then 110 + 110 + 65 + 65 + 25 + 25 brings it back to 0. Its
// stop point is the last row.
constexpr SBattlePathPoint kPathC[] = {
    {0, 800, -400, 30, -360, 0, 0, -1, 0}, {0, 160, 110, 80, 0, 0, 0, 0, -1},
    {0, 160, 110, -110, 0, 0, 0, 0, 1},    {0, 100, 65, 20, 0, 0, 0, 0, -1},
    {0, 100, 65, -20, 0, 0, 0, 0, 1},      {0, 60, 25, 10, 0, 0, 0, 0, -1},
    {1, 60, 25, -10, 0, 0, 0, 0, 1},
};

// Home x by layout and side, for the front (slots 0-2) and back row (3-5); z by row place.
constexpr float kHomeX[2][2][2] = {{{220, 370}, {-150, -300}}, {{420, 770}, {-350, -700}}};
constexpr float kHomeZ[2][3] = {{200, 0, -200}, {400, 0, -400}};

// One row of the approach table: the tween length, the arc's height, whether the character gets
// BattleCharSubCoordinates, whether it counts as busy until it has settled, and the state that
// starts the move.
struct SApproachKind {
    DWORD ms;
    float arc;
    bool sub, waitForRest;
    TaskProc state;
};

// The action kind is the row index, so the order of the rows matters. Rows 0-3 move at once, 4-7
// do the same with the sub flag, 8 is the two-stage wait, and 9-12 and 13-16 repeat the first
// eight behind a wait for the character to settle.
SApproachKind ApproachKind(INT32 kind) {
    static const SApproachKind kinds[] = {
        {800, 50, false, false, BattleCharVXO_MoveThenRest},
        {1000, 100, false, false, BattleCharVXO_MoveThenRest},
        {1200, 300, false, false, BattleCharVXO_MoveThenRest},
        {800, 0, false, false, BattleCharVXO_MoveThenRest},
        {800, 50, true, false, BattleCharVXO_MoveThenRest},
        {1000, 100, true, false, BattleCharVXO_MoveThenRest},
        {1200, 300, true, false, BattleCharVXO_MoveThenRest},
        {800, 0, true, false, BattleCharVXO_MoveThenRest},
        {0, 0, false, true, BattleCharVXO_ReleaseHoldAndRecheck},
        {800, 50, false, true, BattleCharVXO_ReleaseHold},
        {1000, 100, false, true, BattleCharVXO_ReleaseHold},
        {1200, 300, false, true, BattleCharVXO_ReleaseHold},
        {800, 0, false, true, BattleCharVXO_ReleaseHold},
        {800, 50, true, true, BattleCharVXO_ReleaseHold},
        {1000, 100, true, true, BattleCharVXO_ReleaseHold},
        {1200, 300, true, true, BattleCharVXO_ReleaseHold},
        {800, 0, true, true, BattleCharVXO_ReleaseHold},
    };
    if (kind >= 0 && kind < static_cast<INT32>(std::size(kinds))) {
        return kinds[kind];
    }
    // A kind outside 0-16 still gets a usable row: zero-length tweens, no arc and no waiting.
    return {0, 0, false, false, BattleCharVXO_MoveThenRest};
}

// These ranges mirror the rows of ApproachKind whose sub field is true (4-7 and 13-16). A row
// added or moved there has to be matched here, or the way out and the way back would use different
// coordinates.
bool UsesSubCoordinatesOnReturn(INT32 kind) {
    return (kind >= 4 && kind <= 7) || (kind >= 13 && kind <= 16);
}

CVGSCamera* BattleCamera() {
    BattleParam* param = GetBattleParam();
    return param != nullptr ? param->bg.GetCamera() : nullptr;
}

HRESULT ReportNull() {
    BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
    return E_INVALIDARG;
}

// A negative motion slot means that the character has no task; the check also keeps a negative
// number from being cast to a huge slot index.
CTaskInfo* TaskOf(const CBattleChar* character) {
    return character->GetMotionSlot() >= 0
               ? GetBattleSlotTask(static_cast<DWORD>(character->GetMotionSlot()))
               : nullptr;
}

// Null both without a task and when the work in the slot is of another type, so callers need one
// check for the two cases.
CWork_BattleCharVXO* WorkOf(const CBattleChar* character) {
    CTaskInfo* task = TaskOf(character);
    return task != nullptr ? dynamic_cast<CWork_BattleCharVXO*>(task->GetWork()) : nullptr;
}

CWork_BattleCharVXO* WorkOfTask(CTaskInfo* task) {
    return dynamic_cast<CWork_BattleCharVXO*>(task->GetWork());
}

// Places the character at its home position at once (x, y, z tweens standing there).
void PlaceHome(CWork_BattleCharVXO* work) {
    CBattleChar* c = work->m_pChar;
    const SBattleFieldPoint h = GetBattleHomePosition(c->GetSide(), c->GetPosition());
    const auto x = static_cast<INT32>(h.x), y = static_cast<INT32>(h.y),
               z = static_cast<INT32>(h.z);
    c->SetPosition(x, y, z, BattleCamera());
    // BattleCharVXO_Move takes the position from the tweens, not from the character. Without these
    // zero-length tweens the next move would put the character back where its last tween ended.
    work->m_X.StartMs(0, static_cast<float>(x), static_cast<float>(x), 0);
    work->m_Y.StartMs(0, static_cast<float>(y), static_cast<float>(y), 0);
    work->m_Z.StartMs(0, static_cast<float>(z), static_cast<float>(z), 0);
}

// The alpha is left out on purpose of the test: a running fade must not delay the end of a move.
// Callers that care about fades ask m_Alpha themselves.
bool AnyTweenRunning(const CWork_BattleCharVXO* w) {
    return w->m_X.IsRunning() || w->m_Y.IsRunning() || w->m_Z.IsRunning() ||
           w->m_Roll.IsRunning() || w->m_Spare[0].IsRunning() || w->m_Spare[1].IsRunning() ||
           w->m_Arc.IsRunning();
}

void AdvanceTweens(CWork_BattleCharVXO* w, DWORD dt) {
    w->m_X.AdvanceMs(dt);
    w->m_Arc.AdvanceMs(dt);
    w->m_Y.AdvanceMs(dt);
    w->m_Z.AdvanceMs(dt);
    w->m_Alpha.Advance(static_cast<INT32>(dt));
    w->m_Roll.AdvanceMs(dt);
    w->m_Spare[0].AdvanceMs(dt);
    w->m_Spare[1].AdvanceMs(dt);
}

// The rest state's work: the motions and the tweens move on; the alpha is applied.
CTaskResult RestWork(CWork_BattleCharVXO* w) {
    const DWORD dt = GetBattleElapsed();
    const HRESULT hr = w->m_pChar->Update(dt);
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    AdvanceTweens(w, dt);
    // The tween works in 0-255 and the character takes 0-1, so a dimmed value of 128 becomes about
    // 0.5.
    w->m_pChar->SetAlpha(static_cast<float>(static_cast<BYTE>(w->m_Alpha.GetValue())) / 255.0f);
    return CTaskResult::Continue;
}

// Starts the next point of the path; false when there is none.
bool StartNextPoint(CWork_BattleCharVXO* w) {
    // Without a path there is no next point, so an ordinary move hands over as soon as its tweens
    // end.
    if (w->m_pPath == nullptr) {
        return false;
    }
    // The index is raised before use, which is why StartPath sets it to -1. The path pointer stays
    // set after the last point; later moves then find the index past the end and get false here.
    ++w->m_PathIndex;
    if (w->m_PathIndex >= w->m_PathLength) {
        return false;
    }
    const SBattlePathPoint& p = w->m_pPath[w->m_PathIndex];
    float x = 0, y = 0, z = 0;
    // Points are relative, so the start is read back from the character, cut to whole units. On
    // path A from y 0, the first point runs 0 to 300, the second 300 to 50 and the third 50 to 0.
    w->m_pChar->GetPosition(&x, &y, &z);
    w->m_pChar->SetPosition(static_cast<INT32>(x), static_cast<INT32>(y), static_cast<INT32>(z),
                            BattleCamera());
    const auto ms = static_cast<DWORD>(p.ms);
    w->m_X.StartMs(ms, x, x + p.dx, p.xMode);
    w->m_Y.StartMs(ms, y, y + p.dy, p.yMode);
    // Roll and the two spare values go on from their current tween values and so add up over the
    // points. Z is not restarted, because a path point has no z.
    const float roll = w->m_Roll.GetValue();
    w->m_Roll.StartMs(ms, roll, roll + static_cast<float>(p.roll), 0);
    w->m_Spare[0].StartMs(ms, w->m_Spare[0].GetValue(), w->m_Spare[0].GetValue() + p.spare1, 0);
    w->m_Spare[1].StartMs(ms, w->m_Spare[1].GetValue(), w->m_Spare[1].GetValue() + p.spare2, 0);
    return true;
}

// The follow-up has to be set for every move: BattleCharVXO_Move does not clear it, so a stale one
// from the last move would be used otherwise.
void BeginMove(CTaskInfo* task, CWork_BattleCharVXO* w, TaskProc followUp) {
    w->m_FollowUp = followUp;
    task->SetMoveProc(BattleCharVXO_Move, nullptr);
}

// For use inside a running state: it takes the first move step in the same call, so that changing
// state does not cost a frame.
CTaskResult MoveNow(CTaskInfo* task, TaskProc followUp) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    BeginMove(task, w, followUp);
    return BattleCharVXO_Move(task);
}

// The path always begins at the home position, whatever the character was doing. PlaceHome has to
// come before StartNextPoint, which reads its start from the character's position.
CTaskResult StartPath(CTaskInfo* task, const SBattlePathPoint* path, INT32 length) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    w->m_pPath = path;
    w->m_PathLength = length;
    w->m_PathIndex = -1;
    PlaceHome(w);
    // Ends any roll still in progress at its present value, so the first point turns on from there
    // without a jump.
    w->m_Roll.StartMs(0, w->m_Roll.GetValue(), w->m_Roll.GetValue(), 0);
    for (CTweenValue& spare : w->m_Spare) {
        spare.StartMs(0, spare.GetValue(), spare.GetValue(), 0);
    }
    const HRESULT hr = w->m_pChar->SetMotion(BattleMotionWait, true);
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    // The result can be ignored, since the three path tables have at least one row and the index
    // was just set to -1.
    StartNextPoint(w);
    return MoveNow(task, BattleCharVXO_Rest);
}

// Gives the character's task a new move proc; 0 without a task.
HRESULT SetState(CBattleChar* character, TaskProc proc) {
    if (character == nullptr) {
        return ReportNull();
    }
    // Having no task is not an error: nothing is changed and the caller gets S_OK.
    if (CTaskInfo* task = TaskOf(character); task != nullptr) {
        task->SetMoveProc(proc, nullptr);
    }
    return S_OK;
}

// Leaves m_Arc alone. While the arc runs, BattleCharVXO_Move takes the height from it and not from
// the y started here.
void StartLine(CWork_BattleCharVXO* w, SBattleFieldPoint from, SBattleFieldPoint to, DWORD ms) {
    w->m_X.StartMs(ms, from.x, to.x, 0);
    w->m_Y.StartMs(ms, from.y, to.y, 0);
    w->m_Z.StartMs(ms, from.z, to.z, 0);
}

} // namespace

// Any side but 1 counts as side 0, and a slot outside 0-5 as slot 0, so the tables are not read
// out of bounds. In the wide layout, side 1 and slot 4 give row 4 / 3 = 1 and place 4 % 3 = 1,
// that is x -700 and z 0.
SBattleFieldPoint GetBattleHomePosition(INT32 side, INT32 slot) {
    const int wide = (g_BattleCtrl.GetFlags() & BattleCtrlWideLayout) != 0 ? 1 : 0;
    const int s = side == 1 ? 1 : 0;
    const INT32 n = slot >= 0 && slot < 6 ? slot : 0;
    return {kHomeX[wide][s][n / 3], 0, kHomeZ[wide][n % 3]};
}

// The offset leads from the home position towards the other side, so an attacker stops in front of
// the target. Outside the wide layout, side 1 and slot 0 stand at x -150, z 200, which gives the
// point x -50, z 180.
SBattleFieldPoint GetBattleApproachPoint(INT32 side, INT32 slot) {
    SBattleFieldPoint p = GetBattleHomePosition(side, slot);
    if (side == 1) {
        p.x += 100;
        p.z -= 20;
    } else {
        p.x -= 100;
        p.z -= 40;
    }
    return p;
}

// Creates a task only for a character without a motion slot. When it has one already, the task is
// kept and just gets its character pointer set again.
HRESULT CreateBattleCharTask(CTaskInfo* parent, CBattleChar* character) {
    if (parent == nullptr || character == nullptr) {
        return ReportNull();
    }
    if (character->GetMotionSlot() < 0) {
        // The slot has to be assigned before the task is described: the task's name, both
        // priorities and the place that stores the task are read from the character afterwards.
        HRESULT hr = AssignMotionSlot(character);
        if (FAILED(hr)) {
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
        if (character->GetMotionSlot() < 0) {
            hr = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
            BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
            return hr;
        }
        WCHAR name[32] = {};
        mirabu::FormatW(name, std::size(name), u"BattleCharVXO%02d",
                        character->GetMotionSlot() - static_cast<INT32>(BattleSlotMotionFirst));
        const SBattleSubtaskDesc desc = {name,
                                         &s_Alloc,
                                         &typeid(CWork_BattleCharVXO),
                                         nullptr,
                                         character->GetMotionMvPrio(),
                                         BattleCharVXO_Preload,
                                         character->GetMotionDrPrio(),
                                         nullptr};
        if (CreateBattleSubtask(kTitle, parent,
                                GetBattleSlotRef(static_cast<DWORD>(character->GetMotionSlot())),
                                desc) == nullptr) {
            return E_FAIL;
        }
    }
    CWork_BattleCharVXO* work = WorkOf(character);
    if (work == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_FAIL, kTitle, u"Error.");
        return E_FAIL;
    }
    // Until this line m_pChar is null in a new task, a case that the two loading states accept.
    work->m_pChar = character;
    return S_OK;
}

HRESULT EndBattleCharTask(CBattleChar* character) {
    // The order matters: SetState reaches the task through the motion slot, so the slot may be
    // cleared only after the end state is set.
    const HRESULT hr = SetState(character, BattlePhase_End);
    if (character != nullptr && TaskOf(character) != nullptr) {
        character->SetMotionSlot(-1, 0, 0);
    }
    return hr;
}

HRESULT IdleBattleCharTask(CBattleChar* character) {
    return SetState(character, IdleTaskProc);
}

// Polls once and does not block, so it is meant to be called repeatedly. The task goes to the rest
// state when the loads are done or when there is no current slot to wait for.
HRESULT WaitBattleCharLoaded(CBattleChar* character) {
    if (character == nullptr) {
        return ReportNull();
    }
    HRESULT hr = S_OK;
    if (character->GetCurrentSlotIndex() < 0 ||
        character->PollSlotLoads(&hr, character->GetCurrentSlotIndex()) != 0) {
        return SetState(character, BattleCharVXO_Rest);
    }
    return S_OK;
}

HRESULT SetBattleCharMotion(CBattleChar* character, INT32 slot, bool restart) {
    if (character == nullptr) {
        return ReportNull();
    }
    const HRESULT hr = character->SetMotion(slot, restart);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

int PollBattleCharLoads(CBattleChar* character, HRESULT* hr, INT32 which) {
    if (character == nullptr) {
        ReportNull();
        return 0;
    }
    // A character without a task has nothing to wait for and answers 1, like finished loads, so
    // that a waiting caller can go on.
    return TaskOf(character) != nullptr ? character->PollSlotLoads(hr, which) : 1;
}

// Runs from the character's home to the target's approach point. Outside the wide layout, kind 1
// from side 0, slot 0 against side 1, slot 0 gives x 220 to -50, z 200 to 180 and an arc of 100,
// with 1000 ms tweens.
HRESULT StartBattleCharApproach(CBattleChar* character, CBattleChar* target) {
    if (character == nullptr || target == nullptr) {
        return ReportNull();
    }
    CTaskInfo* task = TaskOf(character);
    CWork_BattleCharVXO* w = WorkOf(character);
    if (task == nullptr || w == nullptr) {
        return S_OK;
    }
    // The motion comes first, so that a failure returns before flags, tweens or state have
    // changed.
    HRESULT hr = character->SetMotion(BattleMotionApproach, true);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    const SApproachKind kind = ApproachKind(character->GetActionKind());
    if (kind.sub) {
        character->AddFlags(BattleCharSubCoordinates);
    }
    // Keeps IsBattleCharTaskIdle at 0 even when no tween is running; the hold states clear it once
    // the character has settled.
    if (kind.waitForRest) {
        w->m_WaitingForRest = 1;
    }
    const SBattleFieldPoint h =
        GetBattleHomePosition(character->GetSide(), character->GetPosition());
    const SBattleFieldPoint a = GetBattleApproachPoint(target->GetSide(), target->GetPosition());
    w->m_X.StartMs(kind.ms, h.x, a.x, 0);
    // The height goes through the arc tween only. When that ends, BattleCharVXO_Move falls back to
    // m_Y, which is not started here and keeps its earlier value.
    w->m_Arc.StartMs(kind.ms, h.y, kind.arc, -1);
    w->m_Z.StartMs(kind.ms, h.z, a.z, 0);
    task->SetMoveProc(kind.state, nullptr);
    return S_OK;
}

HRESULT StartBattleCharReturn(CBattleChar* character, CBattleChar* target) {
    if (character == nullptr || target == nullptr) {
        return ReportNull();
    }
    CTaskInfo* task = TaskOf(character);
    CWork_BattleCharVXO* w = WorkOf(character);
    if (task == nullptr || w == nullptr) {
        return S_OK;
    }
    const HRESULT hr = character->SetMotion(BattleMotionStepBack, true);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    if (UsesSubCoordinatesOnReturn(character->GetActionKind())) {
        character->AddFlags(BattleCharSubCoordinates);
    }
    // The way back starts at the target's approach point and not at the character's present
    // position, so the same target as for the approach has to be passed or the character jumps.
    StartLine(w, GetBattleApproachPoint(target->GetSide(), target->GetPosition()),
              GetBattleHomePosition(character->GetSide(), character->GetPosition()), kReturnMs);
    // This state switches to the wait motion after arriving, which ends the step-back motion.
    task->SetMoveProc(BattleCharVXO_MoveThenWait, nullptr);
    return S_OK;
}

DWORD GetBattleCharReturnTime(CBattleChar* character) {
    return character != nullptr && TaskOf(character) != nullptr ? kReturnMs : 0;
}

// Pushes both characters along x from where they stand, the first by 120 and the other by -60:
// from x 100 the first ends at 220. If either lacks a task, neither moves.
HRESULT StartBattleCharClash(CBattleChar* character, CBattleChar* other, DWORD ms) {
    if (character == nullptr || other == nullptr) {
        return ReportNull();
    }
    CTaskInfo* tasks[2] = {TaskOf(character), TaskOf(other)};
    CWork_BattleCharVXO* works[2] = {WorkOf(character), WorkOf(other)};
    if (tasks[0] == nullptr || tasks[1] == nullptr || works[0] == nullptr || works[1] == nullptr) {
        return S_OK;
    }
    const float shift[2] = {120, -60};
    CBattleChar* chars[2] = {character, other};
    for (int i = 0; i < 2; ++i) {
        SBattleFieldPoint p{};
        chars[i]->GetPosition(&p.x, &p.y, &p.z);
        StartLine(works[i], p, {p.x + shift[i], p.y, p.z}, ms);
        // BeginMove and not MoveNow, because this runs outside the tasks; each takes its first
        // step on its own turn.
        BeginMove(tasks[i], works[i], BattleCharVXO_Rest);
    }
    return S_OK;
}

// Sets the position directly and works without a task. The tweens stay untouched, so a move still
// in progress would write its own position over this one.
HRESULT SetBattleCharCommandWait(CBattleChar* character) {
    if (character == nullptr) {
        return ReportNull();
    }
    const HRESULT hr = character->SetMotion(BattleMotionCommandWait, true);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    const SBattleFieldPoint h =
        GetBattleHomePosition(character->GetSide(), character->GetPosition());
    return character->SetPosition(static_cast<INT32>(h.x), static_cast<INT32>(h.y),
                                  static_cast<INT32>(h.z), BattleCamera());
}

HRESULT ReturnBattleCharHome(CBattleChar* character) {
    if (character == nullptr) {
        return ReportNull();
    }
    // A character with no HP stays where it is, and the caller still gets S_OK.
    return character->GetHp() >= 1 ? SetState(character, BattleCharVXO_Home) : S_OK;
}

HRESULT StartBattleCharMove(CBattleChar* character) {
    if (character == nullptr) {
        return ReportNull();
    }
    // A task without a move proc would fail the frame: after this move the task idles until
    // the battle gives it a state.
    if (CWork_BattleCharVXO* w = WorkOf(character); w != nullptr) {
        BeginMove(TaskOf(character), w, IdleTaskProc);
    }
    return S_OK;
}

HRESULT PlayBattleCharPathA(CBattleChar* character) {
    return SetState(character, BattleCharVXO_PathA);
}

HRESULT PlayBattleCharPathB(CBattleChar* character) {
    return SetState(character, BattleCharVXO_PathB);
}

HRESULT PlayBattleCharPathC(CBattleChar* character) {
    return SetState(character, BattleCharVXO_PathC);
}

// The fade starts from the present alpha, so reversing it halfway does not make the character jump
// in brightness.
HRESULT FadeBattleChar(CBattleChar* character, bool visible) {
    if (character == nullptr) {
        return ReportNull();
    }
    if (CWork_BattleCharVXO* w = WorkOf(character); w != nullptr) {
        w->m_Alpha.Start(kFadeMs, w->m_Alpha.GetValue(), visible ? 255 : 0);
    }
    return S_OK;
}

HRESULT DimBattleChar(CBattleChar* character, bool full) {
    if (character == nullptr) {
        return ReportNull();
    }
    if (CWork_BattleCharVXO* w = WorkOf(character); w != nullptr) {
        w->m_Alpha.Start(kFadeMs, w->m_Alpha.GetValue(), full ? 255 : 128);
    }
    return S_OK;
}

// Cuts a move short. This does not write a position itself: the next BattleCharVXO_Move does, and
// with the path dropped it then finds no further point and hands over to m_FollowUp.
HRESULT FinishBattleCharMoves(CBattleChar* character) {
    if (character == nullptr) {
        return ReportNull();
    }
    if (CWork_BattleCharVXO* w = WorkOf(character); w != nullptr) {
        for (CTweenValue* t :
             {&w->m_X, &w->m_Y, &w->m_Z, &w->m_Roll, &w->m_Spare[0], &w->m_Spare[1]}) {
            t->Finish();
        }
        w->m_Arc.HoldAtStart();
        w->m_Alpha.Finish();
        w->m_pPath = nullptr;
        w->m_PathIndex = w->m_PathLength = 0;
    }
    return S_OK;
}

// A running fade counts as moving here, although it does not hold up the move state. Null and a
// missing task also give 1.
int IsBattleCharMoving(CBattleChar* character) {
    if (character == nullptr) {
        ReportNull();
        return 1;
    }
    const CWork_BattleCharVXO* w = WorkOf(character);
    return w == nullptr || AnyTweenRunning(w) || w->m_Alpha.IsRunning() ? 1 : 0;
}

int IsBattleCharTaskIdle(CBattleChar* character) {
    if (character == nullptr) {
        ReportNull();
        return 1;
    }
    const CWork_BattleCharVXO* w = WorkOf(character);
    if (w == nullptr) {
        return 1;
    }
    // Stricter than the absence of movement: an approach that still waits for the character to
    // settle has not finished, even if its tweens have.
    return !AnyTweenRunning(w) && !w->m_Alpha.IsRunning() && w->m_WaitingForRest == 0 ? 1 : 0;
}

int IsBattleCharAtStopPoint(CBattleChar* character) {
    if (character == nullptr) {
        ReportNull();
        return 0;
    }
    const CWork_BattleCharVXO* w = WorkOf(character);
    // True while the current point of a path is marked as a stop, such as index 2 on path A. The
    // index checks cover a finished path, whose pointer stays set while its index lies past the
    // end.
    return w != nullptr && w->m_pPath != nullptr && w->m_PathIndex >= 0 &&
                   w->m_PathIndex < w->m_PathLength && w->m_pPath[w->m_PathIndex].stop != 0
               ? 1
               : 0;
}

// Runs once per task: it starts the loads and leaves the waiting to the next state. A task without
// a character passes through without an error.
CTaskResult BattleCharVXO_Preload(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    const HRESULT hr = w->m_pChar != nullptr ? w->m_pChar->PreloadSlots(false) : S_OK;
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    task->SetMoveProc(BattleCharVXO_LoadWait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult BattleCharVXO_LoadWait(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    HRESULT hr = S_OK;
    if (w->m_pChar == nullptr || w->m_pChar->PollSlotLoads(&hr, -2) != 0) {
        // The task idles once loaded; WaitBattleCharLoaded or another call from the battle brings
        // it into a working state.
        task->SetMoveProc(IdleTaskProc, nullptr);
    }
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    return CTaskResult::Continue;
}

// Tweens still advance here, but the position is not written, so a tween started in this state
// does not show until a move state runs.
CTaskResult BattleCharVXO_Rest(CTaskInfo* task) {
    return RestWork(WorkOfTask(task));
}

CTaskResult BattleCharVXO_Move(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    CBattleChar* c = w->m_pChar;
    AdvanceTweens(w, GetBattleElapsed());
    // While the arc runs it replaces the y tween; afterwards m_Y gives the height again.
    const float y = w->m_Arc.IsRunning() ? w->m_Arc.GetValue() : w->m_Y.GetValue();
    // The final values have to be written before StartNextPoint is called, because that reads the
    // start of the next point from the character.
    c->SetPosition(static_cast<INT32>(w->m_X.GetValue()), static_cast<INT32>(y),
                   static_cast<INT32>(w->m_Z.GetValue()), BattleCamera());
    c->SetRoll(w->m_Roll.GetValue());
    if (!AnyTweenRunning(w)) {
        if (!StartNextPoint(w)) {
            task->SetMoveProc(w->m_FollowUp, nullptr);
        } else if ((g_BattleCtrl.GetFlags() & BattleCtrlChainRunning) != 0 &&
                   w->m_pPath[w->m_PathIndex].stop != 0) {
            task->SetMoveProc(BattleCharVXO_Rest, nullptr);
        }
    }
    return RestWork(w);
}

CTaskResult BattleCharVXO_RestThenMove(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    if (w->m_pChar->IsSettled(false) != 0) {
        w->m_WaitingForRest = 0;
        return MoveNow(task, BattleCharVXO_Rest);
    }
    return RestWork(w);
}

// First stage for kind 8: once settled, the character leaves the hold, makes its zero-length move
// and then has to settle again in BattleCharVXO_RestThenMove. Only there is m_WaitingForRest
// cleared.
CTaskResult BattleCharVXO_ReleaseHoldAndRecheck(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    if (w->m_pChar->IsSettled(false) != 0) {
        w->m_pChar->LeaveHoldStep();
        return MoveNow(task, BattleCharVXO_RestThenMove);
    }
    return RestWork(w);
}

// The one-stage wait of kinds 9-16. The flag is cleared just before the move starts, and from then
// on the running tweens keep the task busy.
CTaskResult BattleCharVXO_ReleaseHold(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    if (w->m_pChar->IsSettled(false) != 0) {
        w->m_WaitingForRest = 0;
        w->m_pChar->LeaveHoldStep();
        return MoveNow(task, BattleCharVXO_Rest);
    }
    return RestWork(w);
}

// Lets a function outside the task start a move: it sets this state, and the follow-up is filled
// in when the task next runs.
CTaskResult BattleCharVXO_MoveThenRest(CTaskInfo* task) {
    return MoveNow(task, BattleCharVXO_Rest);
}

CTaskResult BattleCharVXO_MoveThenWait(CTaskInfo* task) {
    return MoveNow(task, BattleCharVXO_WaitMotion);
}

CTaskResult BattleCharVXO_WaitMotion(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    const HRESULT hr = w->m_pChar->SetMotion(BattleMotionWait, true);
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    task->SetMoveProc(BattleCharVXO_Rest, nullptr);
    return CTaskResult::Continue;
}

// Snaps the character home instead of moving it there; the zero-length tweens from PlaceHome keep
// later moves from pulling it away.
CTaskResult BattleCharVXO_Home(CTaskInfo* task) {
    CWork_BattleCharVXO* w = WorkOfTask(task);
    PlaceHome(w);
    const HRESULT hr = w->m_pChar->SetMotion(BattleMotionWait, true);
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    task->SetMoveProc(BattleCharVXO_Rest, nullptr);
    return RestWork(w);
}

CTaskResult BattleCharVXO_PathA(CTaskInfo* task) {
    return StartPath(task, kPathA, static_cast<INT32>(std::size(kPathA)));
}

CTaskResult BattleCharVXO_PathB(CTaskInfo* task) {
    return StartPath(task, kPathB, static_cast<INT32>(std::size(kPathB)));
}

CTaskResult BattleCharVXO_PathC(CTaskInfo* task) {
    return StartPath(task, kPathC, static_cast<INT32>(std::size(kPathC)));
}
