// The adventure's text commands: the text itself with its chain of waits, the page, speaker and
// voice commands, the format commands (ruby, fonts, per-character effect) and the message
// window commands.
#pragma once

#include "common/scenariocontrol/StdCommands.h"
#include "common/textcontrol/TextInfoBuffer.h"
#include "lib/user/ZuiBinaryTextScript.h"

class CParamAccess3;

// Flags of a read text command.
constexpr DWORD kTextFlagHasName = 0x1;
constexpr DWORD kTextFlagsReadComplete = 0x30;

// The text command's wait: the command as read, and what its waits need of it.
class CZuiWork_Text : public IScriptCommandWork {
public:
    CZuiWork_Text() = default;
    CZuiWork_Text(const CZuiWork_Text&) = delete;
    CZuiWork_Text& operator=(const CZuiWork_Text&) = delete;

    void Clear();

    DWORD paramCount = 0;
    DWORD flags = 0;
    DWORD voiceId = 0; // character x 100000 + number; 0 = none
    DWORD textNumber = 0;
    BYTE noticeCopy = 0;
    BYTE forcedSkipVeto = 0;
    CZbtsStream text;
    CTextRubyInfoBuffer ruby;
};

// Reads the text command under the access's code cursor: its record (value = string count |
// ruby count << 16), the data record with the text number and voice id (aux non-zero: the first
// string is the speaker's name), the strings, one record a line, and the inline ruby records.
HRESULT ReadTextCommand(CParamAccess3* access, CZuiWork_Text* work);

// Command ids of the text and format commands.
constexpr DWORD kTextCommandId = 1;
constexpr DWORD kTextCommandAltId = 60;

// The commands themselves, for the command table.
namespace AdvTextCommands {
MIRABU_SCRIPT_HANDLER(APS_AddRuby);
MIRABU_SCRIPT_HANDLER(APS_DeleteRuby);
MIRABU_SCRIPT_HANDLER(APS_SetBaseFont);
MIRABU_SCRIPT_HANDLER(APS_SetFontFace);
MIRABU_SCRIPT_HANDLER(APS_AddFontRange);
MIRABU_SCRIPT_HANDLER(APS_SetCharEffect);
MIRABU_SCRIPT_HANDLER(APS_TextIgnored2);
MIRABU_SCRIPT_HANDLER(APS_TextIgnored1);
MIRABU_SCRIPT_HANDLER(APS_TextNop);
MIRABU_SCRIPT_HANDLER(APS_TextNewLine);
MIRABU_SCRIPT_HANDLER(APS_TextBreak);
MIRABU_SCRIPT_HANDLER(APS_TextBreakAlt);
MIRABU_SCRIPT_HANDLER(APS_TextPageBreak);
MIRABU_SCRIPT_HANDLER(APS_SetTextSpeaker);
MIRABU_SCRIPT_HANDLER(APS_AddTextVoice);
MIRABU_SCRIPT_HANDLER(APS_ShowText);
MIRABU_SCRIPT_HANDLER(APS_OpenMessageWindow);
MIRABU_SCRIPT_HANDLER(APS_CloseMessageWindow);
MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowVisible);
MIRABU_SCRIPT_HANDLER(APS_WaitMessageWindowMotion);
MIRABU_SCRIPT_HANDLER(APS_FinishMessageWindowMotion);
MIRABU_SCRIPT_HANDLER(APS_EnableSystemTray);
MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowSkin);
MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowPosition);
MIRABU_SCRIPT_HANDLER(APS_ClearText);
MIRABU_SCRIPT_HANDLER(APS_SetTextDisplayMode);
MIRABU_SCRIPT_HANDLER(APS_SetTextOutput);
MIRABU_SCRIPT_HANDLER(APS_SetTextMode);
} // namespace AdvTextCommands

// Adds the text, format and message-window commands to the table.
void AddTextScriptCommands(ScriptCommandHandler* table, DWORD count);
