// The choice window: one wide button per choice in a column across the screen, popping in one
// after the other; the player's pick goes to the caller's result word, then the buttons pop out
// and the task stops. While it waits it tells the system tray which tray buttons may be used.
#pragma once

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/windowcontrol/PolyWindow.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CSSurface;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

constexpr WCHAR kChoiceArchive[] = u"wnd.arc";
constexpr WCHAR kChoicePictureName[] = u"Dest.kav";
constexpr DWORD kChoiceMax = 10;
constexpr DWORD kChoiceTextUnits = 61;

// Kinds of a choice.
enum : DWORD { CHOICE_SELECTABLE, CHOICE_DISABLED, CHOICE_HIDDEN };

struct SChoiceRecord {
    WCHAR text[kChoiceTextUnits] = {};
    DWORD kind = CHOICE_SELECTABLE;
};

// Pops of a choice button.
enum : DWORD { CHOICE_POP_IN, CHOICE_POP_OUT, CHOICE_FADE_OUT };

struct SChoiceItem {
    WCHAR text[kChoiceTextUnits] = {};
    CTextField field;
    WORD number = 0; // 1-based position in the caller's list
    DWORD kind = 0;
    DWORD look = 0;
    DWORD delay = 0;
    DWORD duration = 0;
    DWORD position = 0;
    DWORD animation = CHOICE_POP_IN;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    INT32 alpha = 0;
    BYTE chosen = 0;
    GsUIF::CItem* button = nullptr;
    DWORD textColour = 0xFFFFFFFF; // the colour last applied

    // One step of the pop; true when it has finished.
    bool Advance(DWORD elapsedMs, bool immediate);
};

class CTWork_Dest : public ITaskWork {
public:
    enum : DWORD {
        FlagReady = 0x1,
        FlagSkip = 0x10,
        FlagEnabled = 0x20,
        FlagQuick = 0x40,
    };
    static constexpr DWORD kFrameCount = 2;
    static constexpr INT32 kButtonHeight = 79;

    ~CTWork_Dest() override;

    HRESULT Initialize(CTaskInfo* task, DWORD count, const SChoiceRecord* records,
                       CTextFieldCharTextureBuffer* glyphs, DWORD* result, CTaskInfo* tray,
                       CSSurface* thumbnail, bool quick);
    void Reset();
    void RefreshRoot();
    HRESULT Step(DWORD elapsedMs);
    HRESULT Draw();
    DWORD OnNotify(const void* notify);
    HRESULT CreateButtons();
    bool AdvanceAll(DWORD elapsedMs, bool popIn);
    HRESULT DrawItem(SChoiceItem& item, DWORD glow);

    INT32 m_Chosen = -1;
    DWORD m_Flags = 0;
    SChoiceItem m_Items[kChoiceMax];
    DWORD m_Count = 0;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pRoot = nullptr;
    INT32 m_Cursor = -1;
    DWORD m_State = 0;
    CTaskInfo* m_pTask = nullptr;
    CTextFieldCharTextureBuffer* m_pGlyphs = nullptr;
    CPolyWindow m_Frames[kFrameCount];
    SPolyWindowDesc m_FrameDescs[kFrameCount];
    CVTexture* m_pTexture = nullptr;
    CSTexture m_Image;
    DWORD* m_pResult = nullptr;
    DWORD m_JobId = 0xFFFFFFFF;
    DWORD m_TextSetup = 0;
    CTaskInfo* m_pTray = nullptr;
    CSSurface* m_pThumbnail = nullptr;
    CCursorBlinkMotion m_Glow;
};

// count below 11; the result word receives the picked choice's number in the caller's list
// minus 1. The adventure part passes move priority 15 and draw priority 0xFE000005.
HRESULT CreateChoiceWindow(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                           DWORD count, const SChoiceRecord* records,
                           CTextFieldCharTextureBuffer* glyphs, DWORD* result, CTaskInfo* tray,
                           CSSurface* thumbnail, bool quick);
// False while the window waits for the pick.
bool IsChoiceWindowActive(CTaskInfo* window);
HRESULT EnableChoiceWindow(CTaskInfo* window, bool enable);
GsUIF::CItem* GetChoiceWindowInputItem(CTaskInfo* window, bool forward);
// Top of the i-th of n shown buttons.
INT32 ChoiceButtonTop(DWORD n, DWORD i);
