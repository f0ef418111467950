// The theater task: the task-tree node that owns the theater player, advances it by the frame
// time and draws it.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"

class CTWork_AdvTheater : public ITaskWork {
public:
    CTWork_AdvTheater() = default;
    // Deletes the player, then lets go of the shared VXO pools and texture cache.
    ~CTWork_AdvTheater() override;
    CTWork_AdvTheater(const CTWork_AdvTheater&) = delete;
    CTWork_AdvTheater& operator=(const CTWork_AdvTheater&) = delete;

    CTaskInfo* task = nullptr;
    IAdvTheater* player = nullptr;
};

HRESULT CreateAdvTheaterTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                             DWORD drawPriority);
HRESULT InitAdvTheaterWork(CTWork_AdvTheater* work, CTaskInfo* task);
// Null (logged) when the task carries no theater work.
IAdvTheater* GetAdvTheaterPlayer(CTaskInfo* task);
HRESULT CastAdvTheaterWork(CTaskInfo* task, CTWork_AdvTheater** out);

CTaskResult AdvTheaterTaskMove(CTaskInfo* task);
CTaskResult AdvTheaterTaskDraw(CTaskInfo* task);
