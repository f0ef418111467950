// The logo part: the first screen of the game. The root task shows the maker's logo with a
// fade in, a brand voice, a hold and a fade out (skippable once shown), then becomes the title.
#pragma once

#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/user/pavaneaudio/PavaneAudio.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD LOGO_FADE_IN_MS = 1000;
constexpr DWORD LOGO_HOLD_MS = 3000;
constexpr DWORD LOGO_FADE_OUT_MS = 1000;
constexpr DWORD LOGO_BRAND_VOICE_GROUPS = 5;

// The part's work on the root task.
class CTWork_LogoPart : public ITaskWork {
public:
    ~CTWork_LogoPart() override;

    static CTaskResult Wait(CTaskInfo* task);
    static CTaskResult End(CTaskInfo* task);

    CTaskInfo* child = nullptr;
    TaskProc nextStart = nullptr;
};

// The logo screen's work.
class CTWrok_Logo : public ITaskWork {
public:
    CTWrok_Logo() = default;
    ~CTWrok_Logo() override;

    HRESULT Setup(CTaskInfo* task);
    HRESULT Update(DWORD ms);
    HRESULT Render();

    CTaskInfo* task = nullptr;
    CSTexture picture;
    CVTexture* texture = nullptr;
    DWORD elapsed = 0;
    DWORD alpha = 0;
    bool skippable = false;
    DWORD state = 0;
    CPavaneAudioPlayer voice;
};

CTaskResult StartLogoPart(CTaskInfo* task);
HRESULT StartLogoScreen(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                        DWORD drawPriority);
CTaskResult LogoScreen_Move(CTaskInfo* task);
CTaskResult LogoScreen_Draw(CTaskInfo* task);
// The brand voice of this start: the groups take turns, counted in the global save.
DWORD PickBrandVoice();
HRESULT OpenBrandVoice(CPavaneAudioPlayer* player, DWORD stream);
