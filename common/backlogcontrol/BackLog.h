// The current text history and the backlog screen over the running game, with the voice helpers
// the adventure part, the battle and the dungeon share.
#pragma once

#include "common/directgraphics/Texture.h"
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

// The interrupt task of the backlog: it shows the frozen game behind the screen and ends with it.
class CTWork_RecordInter : public ITaskWork {
public:
    CTWork_RecordInter() = default;
    ~CTWork_RecordInter() override;

    CTaskInfo* m_pChild = nullptr;
    CSTexture m_Capture;
    CVTexture* m_pCaptureVideo = nullptr;
    CTaskInfo* m_pBackground = nullptr;
    BYTE m_Option = 0;
    bool m_CaptureRegistered = false;
};

// Opens the backlog over the running game; S_OK without doing anything while an interrupt root
// exists (its callers then go on as if it had closed).
HRESULT OpenBackLog(CTaskInfo** slot, const BYTE* option);
HRESULT LoadBackLogPicture();
void ReleaseBackLogResources();
// The loaded "Log.kav" (1024 square).
CSTexture* GetBackLogPicture();
