// Message dialogs: a band across the middle of the screen with a text, dismissed by the player;
// shown inside the running task tree (Vx) or over the whole game as an interrupt root with the
// captured screen behind it (Inter). Each opening names a confirmation kind of the settings; a
// kind the player switched off shows nothing, and the kinds that can be switched off carry a
// do-not-show-again box. Also the dialog picture and frames the query dialogs share.
#pragma once

#include <string>

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/windowcontrol/PolyWindow.h"
#include "lib/app/Logger.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// ---- the shared dialog picture ("dialog.kav" in "wnd.arc", picture 0)

constexpr WCHAR kDialogArchive[] = u"wnd.arc";
constexpr WCHAR kDialogPictureName[] = u"dialog.kav";

// Looks of buttons and the box, in the order of the frames' status offsets.
enum : DWORD { DIALOG_LOOK_READY, DIALOG_LOOK_SELECT, DIALOG_LOOK_HOLD, DIALOG_LOOK_DISABLE };

constexpr INT32 kDialogBoxWidth = 223;
constexpr INT32 kDialogBoxHeight = 17;
constexpr DWORD kDialogBoxCells = 8; // look + 4 when ticked
constexpr DWORD kDialogFrameCount = 2;

// Loads the picture into the system-memory texture and a video texture of its size (nothing
// when loaded already).
HRESULT LoadDialogImage();
// The video texture of the picture; null before the load.
CVTexture* GetDialogTexture();
// The two dialog frames, drawn from the dialog picture.
const SPolyWindowDesc* GetDialogFrameDesc(DWORD index);
// Source offsets of the box cells.
const POINT* GetDialogBoxOffsets();

// Start-up job: the picture, the frames and the box table.
HRESULT InitializeMessageDialogResources();
// Main thread after the start-up: uploads the video texture; 0x80040203 when never loaded.
HRESULT ReloadMessageDialogTexture();
void ReleaseMessageDialogResources();

// ---- the dialog

// The widget control the task controller feeds input to (the game's one control).
GsUIF::CControl& GetDialogControl();

// Pop curves of the dialogs: alpha and vertical scale at time t of a pop of duration d.
void DialogPopIn(DWORD t, DWORD d, DWORD* alpha, float* scaleY);
void DialogPopOut(DWORD t, DWORD d, DWORD* alpha, float* scaleY);
// Interface pops end at once when interface animation is off or fast forward is held.
bool IsDialogPopSkipped();

// Box size and offset of a message dialog (pinned by the tests).
struct SMessageDialogLayout {
    INT32 width;
    INT32 height;
    INT32 offsetX;
    INT32 offsetY;
};
SMessageDialogLayout LayoutMessageDialog(INT32 textWidth, INT32 textHeight, bool withBox,
                                         INT32 frameMinWidth, DWORD anchorMode);

struct SDialogBoxPicture {
    CVTexture* texture = nullptr; // null: no box
    INT32 x = 0;
    INT32 y = 0;
    INT32 width = 0;
    INT32 height = 0;
    const POINT* offsets = nullptr; // kDialogBoxCells
};

// The dialog frames made from their descriptions; stops at the first failure.
HRESULT SetupDialogFrames(CPolyWindow (&frames)[kDialogFrameCount],
                          const SPolyWindowDesc* const (&descs)[kDialogFrameCount]);
// A box picture's cells must fit its texture; E_INVALIDARG (logged) otherwise. No texture: no box.
HRESULT CheckDialogBoxPicture(const SDialogBoxPicture& box);

struct SDialogButton {
    INT32 width = 0;
    DWORD look = DIALOG_LOOK_READY;
    GsUIF::CItem* item = nullptr;
};

// What a message dialog is made from.
struct SMessageDialogRecord {
    const SPolyWindowDesc* frames[kDialogFrameCount] = {};
    CTextField* textField = nullptr;
    INT32 anchorX = 0;
    INT32 anchorY = 0;
    DWORD anchorMode = 1;
    DWORD selector = 0;
    const WCHAR* message = nullptr;
    DWORD mvPrio = 10;
    DWORD drPrio = 0;
    WORD rootId = 120;
    DWORD* boxTarget = nullptr;
    SDialogBoxPicture box;
    BYTE* mouseCloseTarget = nullptr;
    DWORD flags = 0; // bit 0: no opening sound
};

class CTWork_MessageDialog : public ITaskWork {
public:
    enum : DWORD {
        FlagRedraw = 0x1,
        FlagFrames = 0x4,
        FlagText = 0x8,
        FlagClicking = 0x10,
    };
    static constexpr DWORD kPopMs = 150;

    ~CTWork_MessageDialog() override;

    HRESULT Setup(CTaskInfo* task, const SMessageDialogRecord& record);
    HRESULT Move(DWORD elapsedMs);
    HRESULT Draw();
    DWORD OnNotify(GsUIF::CItem* item, DWORD code);

    CTaskInfo* m_pTask = nullptr;
    GsUIF::CItem* m_pRoot = nullptr;
    SDialogButton m_Box;
    DWORD m_Flags = 0;
    INT32 m_AnchorX = 0;
    INT32 m_AnchorY = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    INT32 m_TextWidth = 0;
    INT32 m_TextHeight = 0;
    DWORD m_AnchorMode = 1;
    DWORD m_Selector = 0;
    INT32 m_Width = 0;
    INT32 m_Height = 0;
    DWORD m_Time = 0;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    DWORD m_Alpha = 0;
    CTextField* m_pText = nullptr;
    DWORD m_TextColor = 0xFFFFFF;
    DWORD m_TextAlpha = 255;
    DWORD* m_pBoxTarget = nullptr;
    SDialogBoxPicture m_BoxPicture;
    BYTE* m_pMouseCloseTarget = nullptr;
    INT32 m_Cursor = -1;
    CPolyWindow m_Frames[kDialogFrameCount];
    DWORD m_State = 0;
    bool m_LevelPushed = false;

private:
    HRESULT Layout(const SMessageDialogRecord& record);
    void Close(bool byMouse);
    void HandleInput();
};

HRESULT CreateMessageDialog(CTaskInfo** slot, CTaskInfo* parent,
                            const SMessageDialogRecord& record);

// A task with its work attached, in the slot (none for null); null (logged, the task deleted)
// on failure.
template <typename Work>
CTaskInfo* CreateDialogTask(CTaskInfo** slot, CTaskWorkAlloc<Work>* alloc, Work** work) {
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    *work = task != nullptr
                ? static_cast<Work*>(AttachTaskWork(task, DeleteTaskWorkProc, alloc, &typeid(Work)))
                : nullptr;
    if (*work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return nullptr;
    }
    return task;
}

// ---- the owners

class CTWork_MessageDialogVx : public ITaskWork {
public:
    ~CTWork_MessageDialogVx() override;

    CTaskInfo* m_pDialog = nullptr;
    BYTE* m_pMouseCloseTarget = nullptr;
    DWORD m_BoxWord = 0;
    DWORD m_Kind = 21;
    DWORD m_DrPrio = 0;
    DWORD m_Selector = 0;
    DWORD m_Flags = 0;
    std::u16string m_Message;
    CTextField m_Text;
    CTextFieldCharTextureBuffer m_Glyphs;
};

class CTWork_MessageDialogInter : public ITaskWork {
public:
    ~CTWork_MessageDialogInter() override;

    DWORD m_BoxWord = 0;
    DWORD m_Kind = 21;
    BYTE m_MouseClose = 0;
    BYTE* m_pMouseCloseTarget = nullptr;
    DWORD m_Selector = 0;
    std::u16string m_Message;
    CTextField m_Text;
    CTextFieldCharTextureBuffer m_Glyphs;
    CTaskInfo* m_pDialog = nullptr;
    CVTexture* m_pCapture = nullptr;
    CSTexture m_CaptureSource;
    bool m_CaptureRegistered = false;
    CTaskInfo* m_pBackground = nullptr;
};

// 1 (nothing shown) when the confirmation kind is switched off.
HRESULT StartMessageDialogVx(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                             BYTE* mouseCloseTarget, const WCHAR* message, DWORD kind,
                             DWORD selector, DWORD flags);
// 0x80040200 while another interrupt root is pending.
HRESULT StartMessageDialogInter(CTaskInfo** slot, BYTE* mouseCloseTarget, const WCHAR* message,
                                DWORD kind, DWORD selector);

// Shared by the Inter owners of the dialogs: a system-memory texture of the power-of-two side
// that holds the screen, registered as a capture target.
HRESULT PrepareInterruptCapture(CSTexture* capture);
// The capture as a video texture and the interrupt background that shows it.
HRESULT StartInterruptCaptureBackground(CTaskInfo* owner, CSTexture* capture, CVTexture** video,
                                        CTaskInfo** background);
void ReleaseInterruptCapture(CSTexture* capture, CVTexture** video, bool registered);
// The confirmation gate of the dialogs' start functions: false (logged for bad kinds) when the
// kind is switched off.
bool IsDialogConfirmationShown(DWORD kind);
