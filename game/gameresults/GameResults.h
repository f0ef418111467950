// The results ("sparkling memory stars"): unlocked once for good in the global save, announced in
// a resident popup bar at the bottom of the screen, which also hands out a result's present.
#pragma once

#include <list>
#include <string>

#include "common/directgraphics/DrawSprite.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/gamemenu/status/SZSprite.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Ids below this can be stored.
constexpr DWORD RESULT_ID_LIMIT = 512;
// Unlocked by itself once every id of the completion table is.
constexpr DWORD RESULT_ALL_COMPLETE = 30;
constexpr DWORD RESULT_COMPLETION_COUNT = 29;
extern const DWORD ResultCompletionTable[RESULT_COMPLETION_COUNT];

// The popup's queue: the front entry is on screen.
extern std::list<std::u16string> g_ResultPopupMessages;
extern std::list<std::u16string> g_ResultPopupItems;
extern CTaskInfo* g_ResultPopupTask;

void UnlockResult(DWORD id);
void CheckAllResultsComplete();
HRESULT PostResultPopup(CTaskInfo* parent, const WCHAR* message, const WCHAR* item);
HRESULT ShowResultPopup(CTaskInfo* parent, CTaskInfo** slot, const WCHAR* message,
                        const WCHAR* item);

class CTWork_GameResults : public ITaskWork {
public:
    enum : DWORD {
        StateIdle = 0,
        StateSlideIn = 1,
        StateOpen = 2,
        StatePresent = 3,
        StateHold = 4,
        StateClose = 5,
        StateSlideOut = 6,
    };
    static constexpr INT32 kBarX = 100;
    static constexpr INT32 kBarHiddenY = 700;
    static constexpr INT32 kBarShownY = 450;
    static constexpr INT32 kBarNarrow = 100;
    static constexpr INT32 kBarWide = 600;
    static constexpr DWORD kSlideFrames = 7;
    static constexpr DWORD kOpenFrames = 15;
    static constexpr DWORD kHoldFrames = 150;

    CTWork_GameResults() = default;
    ~CTWork_GameResults() override = default;

    HRESULT Setup(CTaskInfo* task, const WCHAR* message, const WCHAR* item);
    void Enqueue(const WCHAR* message, const WCHAR* item);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();

    DWORD state = StateIdle;
    CTaskInfo* task = nullptr;
    CSZTexture image;
    CSZText title;
    CSZText body;
    INT32 barX = kBarX;
    INT32 barY = kBarHiddenY;
    INT32 barWidth = kBarNarrow;
    DWORD frame = 0;
    CGsSprite sprite;
    BYTE busy = 0;
    CTaskInfo* messageBox = nullptr;
    std::u16string item;

private:
    HRESULT GivePresent();
    HRESULT TakeFrontEntry();
};

CTaskResult ResultPopupMoveProc(CTaskInfo* task);
CTaskResult ResultPopupDrawProc(CTaskInfo* task);
CTaskResult ResultPopupReleaseProc(CTaskInfo* task);
