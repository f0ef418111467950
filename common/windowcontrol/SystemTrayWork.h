// The system button tray's work (auto mode, skip, backlog, quick save and load, settings, hide
// windows and the auto-hide pin in the lower right corner) and the auto-save notice's work, which
// draws from the tray's picture.
#pragma once

#include <map>

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Forward declarations are enough because the header uses these types through pointers; a member
// held by value would need the full definition.
class CVTexture;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

constexpr DWORD kTrayButtonCount = 10;
constexpr DWORD kTrayVisualStates = 8;
// Bits 0 to 8, nine in all, while the table has ten entries: 1 << TRAY_PIN is 0x200 and lies
// outside this mask.
constexpr DWORD kTrayAllButtons = 0x1FF;
// The rectangle ends at 743 + 57 = 800 and 440 + 160 = 600, so a change of width or height needs a
// matching change of position to keep that corner.
constexpr INT32 kTrayX = 743;
constexpr INT32 kTrayY = 440;
constexpr INT32 kTrayWidth = 57;
constexpr INT32 kTrayHeight = 160;

// Buttons in table order.
enum : DWORD {
    // Counting starts at 0, so TRAY_PIN is 9, the last index of an array of kTrayButtonCount
    // entries. A new button has to raise that count too.
    TRAY_AUTO,
    TRAY_SKIP,
    TRAY_BACKLOG,
    TRAY_SAVE,
    TRAY_LOAD,
    TRAY_QUICKSAVE,
    TRAY_QUICKLOAD,
    TRAY_SETTINGS,
    TRAY_HIDE,
    TRAY_PIN,
};

// Availability bits of the save functions.
enum : DWORD {
    // Single bits, so they combine in one DWORD: save and load together are 0x3.
    TRAY_AVAIL_SAVE = 0x1,
    TRAY_AVAIL_LOAD = 0x2,
    TRAY_AVAIL_QUICKSAVE = 0x4,
    TRAY_AVAIL_QUICKLOAD = 0x8,
};

// Codes the tray reports to its parent.
enum : DWORD {
    TRAY_CODE_NONE = 0,
    TRAY_CODE_TAKEN = 1,
    TRAY_CODE_AUTO = 2,
    TRAY_CODE_SKIP = 3,
    TRAY_CODE_HIDE = 4,
    TRAY_CODE_PIN = 6,
    // From here to the backlog, and again for the settings, the _CLICK code is the plain code plus
    // one, as 7 and 8 or 19 and 20.
    TRAY_CODE_SAVE = 7,
    TRAY_CODE_SAVE_CLICK = 8,
    TRAY_CODE_LOAD = 9,
    TRAY_CODE_LOAD_CLICK = 10,
    TRAY_CODE_QUICKSAVE = 11,
    TRAY_CODE_QUICKSAVE_CLICK = 12,
    TRAY_CODE_QUICKLOAD = 13,
    TRAY_CODE_QUICKLOAD_CLICK = 14,
    TRAY_CODE_BACKLOG = 15,
    TRAY_CODE_BACKLOG_CLICK = 16,
    TRAY_CODE_MENU = 17,
    TRAY_CODE_CLICK_ACTION = 18,
    TRAY_CODE_SETTINGS = 19,
    TRAY_CODE_SETTINGS_CLICK = 20,
    TRAY_CODE_COUNTDOWN = 21,
    TRAY_CODE_FOCUS_LEAVES = 22,
};

// State bits of a button.
enum : DWORD {
    // Three independent bits give eight combinations, 0 to 7, as many as kTrayVisualStates. A
    // focused button that is on has 0x5.
    TRAY_BUTTON_FOCUSED = 0x1,
    TRAY_BUTTON_PRESSED = 0x2,
    TRAY_BUTTON_ON = 0x4,
};

struct STrayPicture {
    INT32 x = 0;
    INT32 y = 0;
    DWORD alpha = 255;
    DWORD colour = 0xFFFFFF;
};

struct STrayButton {
    GsUIF::CItem* item = nullptr; // null: not in the tray
    DWORD state = 0;
    STrayPicture pictures[kTrayVisualStates];
};

class CTWork_SystemTray : public ITaskWork {
public:
    ~CTWork_SystemTray() override;

    HRESULT Initialize(CTaskInfo* task, GsUIF::CControl* control, GsUIF::CItem* parent, WORD rootId,
                       DWORD availability);
    void Release();
    HRESULT CreateItems(GsUIF::CItem* parent);
    // Being static, it has no this pointer, so the tray it works for must reach it through the
    // arguments; UINT_PTR is wide enough to carry a pointer.
    static DWORD RootProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
    HRESULT RunInputOnce(DWORD elapsedMs, bool drawn, DWORD* code, bool noCancel);
    HRESULT RunInput(DWORD elapsedMs, bool drawn, DWORD* code, bool noCancel);
    HRESULT InputStep(DWORD elapsedMs, bool drawn, DWORD* code);
    HRESULT SendCommand(DWORD code, DWORD* out);
    void UpdateButtons(DWORD values, DWORD which);
    void UpdateRootEnable(bool shown);
    HRESULT SetState(DWORD state);
    void RunState(DWORD elapsedMs);
    HRESULT DrawButtons();

    // The first usable button along the navigation order, or its reverse.
    GsUIF::CItem* GetFocusButton(bool forward) const;
    bool IsButtonAvailable(DWORD index) const;
    bool IsPointerInside() const;
    bool IsRootHiddenByTask() const;
    void UpdateClientMask();

    CTaskInfo* m_pTask = nullptr;
    INT32 m_X = kTrayX;
    INT32 m_Y = kTrayY;
    STrayButton m_Buttons[kTrayButtonCount];
    GsUIF::CControl* m_pControl = nullptr;
    WORD m_RootId = 0;
    GsUIF::CItem* m_pRoot = nullptr;
    // Signed, because 0 already names TRAY_AUTO and -1 has to stand outside the table. Test for it
    // before indexing m_Buttons.
    INT32 m_Focused = -1;
    INT32 m_Pressed = -1;
    BYTE m_PressedByPointer = 0;
    DWORD m_FrameCode = 0;
    bool m_DoneThisFrame = false;
    DWORD m_EnabledMask = kTrayAllButtons;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    DWORD m_Hide = 0;
    DWORD m_Duration = 1000;
    DWORD m_Elapsed = 0;
    DWORD m_Remaining = 0;
    RECT m_ClickRect = {};
    RECT m_HoverRect = {};
    DWORD m_Countdown = 0;
    DWORD m_ShowDelay = 0;
    DWORD m_State = 0;
    CVTexture* m_pTexture = nullptr;
    CGsSprite m_Sprite;
    BYTE m_Disabled = 0;
    DWORD m_Availability = 0;
    // One value per task, keyed by the task's address. The map does not own the tasks, so an entry
    // outlives its task unless it is erased.
    std::map<CTaskInfo*, DWORD> m_Clients;
    DWORD m_ClientDisabled = 0;
    CCursorBlinkMotion m_Glow;
};

class CTWork_AutoSaveNotify : public ITaskWork {
public:
    enum EState : DWORD { Idle, FadeIn, Hold, FadeOut };
    // The three spans add up to 200 + 3000 + 1000 = 4200 ms.
    static constexpr DWORD kFadeInMs = 200;
    static constexpr DWORD kHoldMs = 3000;
    static constexpr DWORD kFadeOutMs = 1000;

    HRESULT Initialize(CTaskInfo* task, CVTexture* picture);
    void Show();
    void Step(DWORD elapsedMs);
    HRESULT Draw();

    // A plain pointer, and the class declares no destructor, so destroying the notice does not
    // free the texture.
    CVTexture* m_pPicture = nullptr;
    DWORD m_Timer = 0;
    CTaskInfo* m_pTask = nullptr;
    EState m_State = Idle;
    WORD m_Alpha = 0;

private:
    void End();
};
