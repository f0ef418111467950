// The save/load/delete screen: the request record its callers own, the interrupt root that hosts
// the screen over a frozen picture of the game, the quick-load and quick-save dialogs, and the
// screen's state machine.
#pragma once

#include <string>

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/savecontrol/savedatawindow/SaveDataInfo.h"
#include "common/savecontrol/savedatawindow/SaveDataParts.h"
#include "common/utilitys/KavUtility.h"
#include "common/windowcontrol/PolyWindow.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

struct SLocalSaveHeader;

enum SaveDataWindowMode : DWORD {
    SAVEWIN_MODE_SAVE = 0,
    SAVEWIN_MODE_LOAD = 1,
    SAVEWIN_MODE_DELETE = 2,
    SAVEWIN_MODE_RETURN_TO_TITLE = 5,
};

constexpr DWORD SAVEWIN_NO_SAVE = 0x1;
constexpr DWORD SAVEWIN_NO_LOAD = 0x2;
constexpr DWORD SAVEWIN_NO_TITLE = 0x10;
constexpr DWORD SAVEWIN_NO_QUIT = 0x20;
constexpr DWORD SAVEWIN_CLEAR_SAVE = 0x40;
constexpr DWORD SAVEWIN_CAPTURE = 0x10000000;
constexpr DWORD SAVEWIN_FADE_OUT = 0x20000000;

// The slot word after a close without a choice.
constexpr DWORD SAVEWIN_NO_SLOT = 0xFFFFFFFF;

// Owned by the caller, which keeps it alive until the screen has ended and then reads mode and
// slot.
struct SaveDataWindowRequest {
    DWORD mode = SAVEWIN_MODE_SAVE;
    DWORD slot = 0;
    DWORD flags = 0;
    BYTE* mouseFlag = nullptr;
    // True when the slot may be loaded; the header is null while it has not been read.
    bool (*slotFilter)(const SLocalSaveHeader* header) = nullptr;
    const WCHAR* openMessage = nullptr;
};

// Opens the screen as the pending interrupt root. E_INVALIDARG for a null request, 0x80040200
// while another interrupt root waits. A failed thumbnail capture is logged only: the screen opens
// and a later save writes a cleared thumbnail.
HRESULT OpenSaveDataWindow(SaveDataWindowRequest* request);
// 0 while the query runs, 1 when quick-load confirmation is off (the caller takes it as yes).
HRESULT QueryQuickLoad(DWORD* answer, BYTE* mouseFlag);
// 0 while the box shows, 1 when quick-save confirmation is off (sound and voice still play).
HRESULT ShowQuickSaveDone(BYTE* mouseFlag);
HRESULT StartSaveDataWindowTask(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                                SaveDataWindowRequest* request);

class CTWork_SaveDataWindowInter : public ITaskWork {
public:
    CTWork_SaveDataWindowInter() = default;
    ~CTWork_SaveDataWindowInter() override;

    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pScreen = nullptr;
    CSTexture m_Capture;
    CVTexture* m_pCaptureVideo = nullptr;
    CTaskInfo* m_pBackground = nullptr;
    SaveDataWindowRequest* m_pRequest = nullptr;
    bool m_CaptureRegistered = false;
};

enum SaveDataWindowState : DWORD {
    SDWS_IDLE,
    SDWS_OPEN,
    SDWS_FADE_IN,
    SDWS_FADE_IN_DONE,
    SDWS_ACTIVATE,
    SDWS_CLOSE,
    SDWS_FADE_OUT,
    SDWS_FADE_OUT_DONE,
    SDWS_DEACTIVATE,
    SDWS_LEAVE_FADE,
    SDWS_LEAVE_FADE_WAIT,
    SDWS_INPUT,
    SDWS_RESTORE_FOCUS,
    SDWS_MODE_SWITCH_START,
    SDWS_MODE_SWITCH,
    SDWS_PAGE_SWITCH,
    SDWS_SPARE16,
    SDWS_SPARE17,
    SDWS_SAVE_CONFIRM,
    SDWS_SAVE_CONFIRM_WAIT,
    SDWS_SAVE,
    SDWS_LOAD_CONFIRM,
    SDWS_LOAD_CONFIRM_WAIT,
    SDWS_LOAD,
    SDWS_DELETE_CONFIRM,
    SDWS_DELETE,
    SDWS_QUIT_GAME,
    SDWS_TITLE_CONFIRM,
    SDWS_TITLE_CONFIRM_WAIT,
    SDWS_STATE_COUNT
};

constexpr DWORD kSaveDataPages = 12;
constexpr DWORD kSaveDataAutoPage = 10;
constexpr DWORD kSaveDataQuickPage = 11;
constexpr DWORD kSaveDataSlotsPerPage = 10;
constexpr DWORD kSaveDataNumberedSlots = 100;
// Numbered slots 1-100, then the ten auto saves, then the ten quick saves: page p shows infos
// 10p to 10p + 9.
constexpr DWORD kSaveDataInfoCount = kSaveDataPages * kSaveDataSlotsPerPage;

namespace GsUIF {
class CItem;
}

// The screen's buttons by id.
enum SaveDataButtonId : DWORD {
    SDB_MODE_SWITCH = 0, // 0 and 1
    SDB_SLOT = 2,        // 2..11
    SDB_PAGE_TAB = 12,   // 12..23
    SDB_AUTO_TAB = 22,
    SDB_QUICK_TAB = 23,
    SDB_QUIT = 24,
    SDB_TITLE = 25,
    SDB_CLOSE = 26,
    SDB_PREVIOUS_PAGE = 27,
    SDB_NEXT_PAGE = 28,
    SDB_COUNT = 29,
};
constexpr DWORD SDB_NONE = 0xFFFFFFFF;

struct SaveDataButtonEntry {
    DWORD focusMode = 0; // 0 none, 1 focused, 2 pressed
    BYTE disabled = 0;   // drawn grey, decisions ignored
    WORD alpha = 255;
    GsUIF::CItem* item = nullptr;
    CSaveDataButton frame;
    CSaveDataButtonB face;
};

class CTWork_SaveDataWindow : public ITaskWork {
public:
    CTWork_SaveDataWindow();
    ~CTWork_SaveDataWindow() override;

    HRESULT Initialize(CTaskInfo* task, SaveDataWindowRequest* request);
    HRESULT Update(DWORD elapsed);
    void Release();
    HRESULT ShowQuery(const WCHAR* message, const WCHAR* button1, const WCHAR* button2, DWORD style,
                      DWORD kind);

    // The decision of button id (0-1 mode switches, 2-11 slots, 12-23 page tabs, 24 quit game,
    // 25 return to title, 26 close, 27 and 28 previous and next page).
    void OnButtonDecided(DWORD id);
    void Decide(DWORD id);
    // The slot file index at a position of the visible page (0 for an unused auto or quick slot).
    DWORD SlotIndexAt(DWORD position) const;
    CSaveDataInfo2& InfoAt(DWORD position) {
        return m_Infos[m_Page * kSaveDataSlotsPerPage + position];
    }
    // "no.07", "auto.01", "quick.10": the name of a position of the visible page.
    std::u16string FormatSlotName(DWORD position) const;
    // Pages the page keys and the wheel cycle through: 12 in load mode, else 10.
    DWORD PageCount() const;
    HRESULT ChangePage(DWORD page);
    // Clears the contents' texts, prepares the contents of read slots and posts the page's jobs
    // first, then the others.
    HRESULT RefreshPage();
    HRESULT PrepareSlotInfos();
    HRESULT PostPageJobs();
    HRESULT PostAllJobs();
    HRESULT PollPageJobs();
    HRESULT PollAllJobs();
    void CancelPageJobs();
    void CancelAllJobs();
    // Pauses the worker while every posted job is cancelled.
    void CancelJobs();
    // The content of a visible position from its info.
    HRESULT PrepareSlotContent(DWORD position);
    HRESULT DoSave(DWORD position);

    HRESULT LoadResources();
    HRESULT CreateItems();
    void SetupNavigation();
    HRESULT SetupFrames();
    // Gives the mode-switch buttons the pictures of the modes they offer.
    void SetModeButtonPictures();
    // Focuses a button without the cursor sound; false when its item cannot take the focus.
    bool FocusButton(DWORD id);
    void OnButtonNotify(DWORD code, DWORD id);
    HRESULT Draw();
    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);

    DWORD m_State = SDWS_IDLE;
    SaveDataWindowRequest* m_pRequest = nullptr;
    CTaskInfo* m_pTask = nullptr;
    CTaskInfo* m_pDialog = nullptr;
    BYTE m_MouseMode = 0;
    DWORD m_Mode = SAVEWIN_MODE_SAVE;
    DWORD m_SwitchModes[2] = {};
    DWORD m_SwitchModeCount = 0;
    DWORD m_Page = 0;
    DWORD m_NewPage = 0;
    DWORD m_TargetMode = 0;
    DWORD m_SelectedPosition = 0;
    DWORD m_Answer = 2;
    DWORD m_PageJobs[kSaveDataSlotsPerPage];
    DWORD m_SlotJobs[kSaveDataNumberedSlots];
    CSaveDataInfo2 m_Infos[kSaveDataInfoCount];
    GsUIF::CItem* m_pRoot = nullptr;
    DWORD m_RestoreId = SDB_NONE;
    DWORD m_FocusId = SDB_NONE;
    DWORD m_LastSlotId = SDB_NONE;
    DWORD m_LastTabId = SDB_NONE;
    SaveDataButtonEntry m_Buttons[SDB_COUNT];
    CSaveDataContent m_Contents[kSaveDataSlotsPerPage];
    CSTextureArray m_Atlas;
    CVTexture* m_pAtlasVideo = nullptr;
    CPolyWindow m_Background;
    CGsSprite m_HeaderSprite;
    CCircularBlinkMotion m_ScreenBlink;
    BYTE m_NoFocusSound = 0;
    DWORD m_FadeTime = 0;
    WORD m_Alpha = 0;
    CCursorBlinkMotion m_CursorBlink;
    bool m_Repeat = false;
    // The slot file was there when the load was confirmed.
    bool m_LoadFileSeen = false;

    void Next(DWORD state, bool repeat = false);

private:
    HRESULT RunState(DWORD elapsed);
    HRESULT BuildModeSwitchList();
    bool DialogRunning() const;
    bool FadeStep(DWORD elapsed);
    void SetAlpha(WORD alpha);
    HRESULT InputState();
    HRESULT SaveConfirm();
    HRESULT SaveSlot();
    HRESULT LoadConfirm();
    HRESULT DoLoad();
    HRESULT DeleteConfirm();
    HRESULT DoDelete();
    void RememberPage();
    // Marks the slot at a position to be read again and rebuilds the page.
    HRESULT RereadSlot(DWORD position);
    HRESULT DrawSlotContent(const CSaveDataInfo2& info, CSaveDataContent& content, INT32 x, INT32 y,
                            WORD alpha);
    void ReleaseItems();
};

CTaskResult SaveDataWindowMoveProc(CTaskInfo* task);
CTaskResult SaveDataWindowDrawProc(CTaskInfo* task);
