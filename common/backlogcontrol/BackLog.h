// The current text history and the backlog screen over the running game, with the voice helpers
// the adventure part, the battle and the dungeon share.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTextLine;
class CTextRecord;
class CTextRubyInfoBuffer;

// The history of the current private data, or null while any link to it is missing.
CTextRecord* GetTextHistory();
void ClearTextHistory();
// A separator line, then the text; E_PENDING without a current history.
HRESULT AddTextHistory(const BYTE* records, DWORD recordCount, DWORD voiceCount,
                       const DWORD* voiceIds, DWORD textFace, DWORD nameFace, bool nameFirst,
                       const CTextRubyInfoBuffer* ruby, DWORD firstLine, DWORD firstColumn);

// Sets the speaker's character flag; 1 without playing when the speaker's voice is off.
HRESULT PlayCharacterVoice(DWORD voiceId);
bool IsAnyVoicePlaying();
// Every voice of the line at once.
void PlayVoiceList(const CTextLine* line);
