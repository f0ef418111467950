// The wait screen: an opaque black screen over the start-up loading on which two small looping
// animations, cut from one of five pictures chosen at random, fade in and out. One global task;
// the first screen ready to draw asks it to go and waits until it is no longer shown.
#pragma once

#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One cell of a track; a duration of kWaitScreenTrackEnd or more ends the track.
struct WaitScreenFrame {
    DWORD duration; // ms
    DWORD x;
    DWORD y;
    DWORD srcLeft;
    DWORD srcTop;
    DWORD width;
    DWORD height;
    DWORD blendMode;
};
constexpr DWORD kWaitScreenTrackEnd = 0xFFFF;
constexpr DWORD kWaitScreenTracks = 4;
constexpr DWORD kWaitScreenPictures = 5;
constexpr DWORD kWaitScreenSide = 1024;

struct WaitScreenPicture {
    const WCHAR* fileName; // in "gd.arc"
    const WaitScreenFrame* tracks[kWaitScreenTracks];
};
extern const WaitScreenPicture g_WaitScreenPictures[kWaitScreenPictures];

class CTaskWork_WaitScreen : public ITaskWork {
public:
    CTaskWork_WaitScreen() = default;
    ~CTaskWork_WaitScreen() override;

    HRESULT Initialize(CTaskInfo* task);
    void LoadRandomPicture();
    void Update(DWORD elapsed);
    void RequestHide(bool immediately);
    void Draw();

    struct STrack {
        DWORD time = 0;
        DWORD frame = 0;
    };

    CTaskInfo* m_pTask = nullptr;
    CSTexture m_Picture;
    CVTexture* m_pVideo = nullptr;
    BYTE m_Loaded = 0;
    BYTE m_HideRequested = 0;
    DWORD m_ShownTime = 0;
    DWORD m_Phase = 0;
    const WaitScreenPicture* m_pPicture = nullptr;
    STrack m_Tracks[kWaitScreenTracks];
    float m_Alpha = 0.0f;
};

extern CTaskInfo* g_WaitScreenTask;

HRESULT InitWaitScreen();
HRESULT CreateWaitScreenTask(CTaskInfo* parent, CTaskInfo** slot, DWORD reserved, DWORD mvPrio,
                             DWORD drPrio);
// S_OK also when the picture could not be loaded (nothing is shown then).
HRESULT LoadWaitScreenPicture(DWORD reserved);
HRESULT HideWaitScreen(bool immediately);
bool IsWaitScreenShown();

CTaskResult WaitScreenMoveProc(CTaskInfo* task);
CTaskResult WaitScreenDrawProc(CTaskInfo* task);
