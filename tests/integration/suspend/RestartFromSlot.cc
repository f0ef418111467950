// The program with the title's hand-over of a chosen slot in place of the logo and the title,
// the slot being the game menu's suspend save: the load screen lists no suspend save, so the
// suspend test plays it back through the restart a slot chosen there takes.
#include "common/Initial.h"
#include "game/GameMain.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"
#include "game/logo/FlowPart.h"

namespace {

CTaskResult HandOverSuspendSlot(CTaskInfo* task) {
    g_RestoreSlot = CTWork_GmTopMenu::kSuspendSlot;
    return EndFlowPart(task, Initial_ResetGameProc);
}

} // namespace

int wWinMain(HINSTANCE instance, HINSTANCE previous, WCHAR* commandLine, int showCommand) {
    return RunThisGame(instance, previous, commandLine, showCommand, HandOverSuspendSlot);
}
