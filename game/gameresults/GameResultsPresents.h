// The presents screen: the result stars on four illustrated pages. Covered stars hide their piece
// of the picture under a mosaic; stars unlocked since they were last shown are revealed with a
// white flash the next time their page opens.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/GameUtil.h"
#include "game/gamemenu/status/SZSprite.h"
#include "game/gameresults/PresentsLayout.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD PRESENTS_RESULTS = 30;
constexpr DWORD PRESENTS_DRAW_PRIORITY = 6000;
constexpr DWORD PRESENTS_TRANSITION_MS = 200;
constexpr DWORD PRESENTS_IDLE_FRAMES = 180;
constexpr DWORD PRESENTS_REVEAL_WAIT_FRAMES = 120;
constexpr DWORD PRESENTS_FLASH_IN_FRAMES = 30;
constexpr DWORD PRESENTS_FLASH_OUT_FRAMES = 60;

// The counter of a result, or -1 when it counts nothing.
INT32 PresentsCounterIndex(DWORD resultId);
// Where the information panel of a pointed star goes: beside its centre, kept on the screen.
POINT PresentsPanelPosition(const SSZPart& star);

class CTWork_GRPresents : public ITaskWork {
public:
    struct SButton {
        DWORD word = 0;
        DWORD state = 0; // 0 normal, 1 highlighted, 2 held
    };
    struct SSlot {
        DWORD id = 0;
        const WCHAR* name = u"";
        DWORD counter = 0;
        BYTE covered = 0;
        BYTE hasCounter = 0;
    };

    CTWork_GRPresents() = default;
    ~CTWork_GRPresents() override = default;

    HRESULT Setup(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD itemId);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT BuildPage(DWORD page);
    void OnButton(const GsUIF::SNotify* notify);

    CTaskInfo* task = nullptr;
    CTaskInfo* transition = nullptr;
    GsUIF::CControl* control = nullptr;
    GsUIF::CItem* rootItem = nullptr;
    DWORD currentPage = 1;
    DWORD targetPage = 1;
    DWORD state = 0;
    SButton buttons[PRESENTS_BUTTONS];
    CSZTexture image;
    CSZTexture background;
    CSZTexture mosaic;
    CSZText nameLabel;
    CSZText numberLabel;
    CSZText progressLabel;
    float flashScale = 10.0f;
    float flashAlpha = 0.0f;
    INT32 newStars[PRESENTS_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    bool controlsShown = false;
    bool panelShown = false;
    bool newStarsPending = false;
    DWORD pointedCounter = 0;
    DWORD pointedSlot = 0;
    DWORD pointedId = 0;
    CCursorAnimation pulse;
    SSlot slots[PRESENTS_SLOTS];
    POINT mouse{0, 0};
    POINT previousMouse{0, 0};
    DWORD frame = 0;

private:
    HRESULT Interact();
    HRESULT StartCrossFade();
    bool TransitionRuns() const;
    HRESULT DrawPulse(CSZTexture* picture, const SSZPart& part);
};

HRESULT StartResultsPresents(CTaskInfo* parent, CTaskInfo** slot, GsUIF::CControl* control,
                             GsUIF::CItem* parentItem, WORD itemId);
// The game menu's page 14: the screen under the menu frame, which waits for its slot to empty.
HRESULT StartResultsPresentsPage(const SGameMenuPageArgs& args);
CTaskResult ResultsPresentsMoveProc(CTaskInfo* task);
CTaskResult ResultsPresentsDrawProc(CTaskInfo* task);
CTaskResult ResultsPresentsReleaseProc(CTaskInfo* task);
DWORD ResultsPresentsItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                              UINT_PTR userData);
