// The adventure's choice commands: up to ten choice texts in the choice window, the pick into
// "rv" (its 1-based place in the command's list), and an auto save after the pick with the
// screen as it was when the choices appeared.
#pragma once

#include "common/directgraphics/Surface.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/windowcontrol/Dest.h"

// Ids of the command table.
constexpr DWORD kApsChoiceId = 100;
constexpr DWORD kApsChoiceWithUsageId = 101;

// The choice commands' wait: the choices as the window receives them, the pick it writes, and
// the glyphs and thumbnail it draws into.
class CZuiWork_Dest : public IScriptCommandWork {
public:
    DWORD paramCount = 0;
    SChoiceRecord choices[kChoiceMax];
    DWORD choiceCount = 0;
    DWORD picked = 0;
    CTextFieldCharTextureBuffer glyphs;
    CSSurface thumbnail;
};

MIRABU_SCRIPT_HANDLER(APS_Choice);
MIRABU_SCRIPT_HANDLER(APS_ChoiceWithUsage);
MIRABU_SCRIPT_HANDLER(ChoiceOpenWindow);
MIRABU_SCRIPT_HANDLER(ChoiceWindowWait);
MIRABU_SCRIPT_HANDLER(ChoiceFinish);

void AddSelectionScriptCommands(ScriptCommandHandler* table, DWORD count);
