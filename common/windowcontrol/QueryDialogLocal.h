// The query dialog itself: a question in a band across the middle of the screen with one to four
// buttons below it and, for the kinds the player can switch off, a do-not-ask-again box. It
// writes the answer (0 cancelled, else the 1-based button) into the caller's word and ends.
#pragma once

#include <memory>

#include "common/windowcontrol/MessageDialog.h"

namespace GsUIF {
class CItem;
}

// Style bits of a query.
constexpr DWORD QUERY_STYLE_CANCEL = 0x1;
constexpr DWORD QUERY_STYLE_DEFAULT_SHIFT = 4; // bits 4-7: the default button's number
constexpr DWORD QUERY_STYLE_SILENT = 0x100;    // no opening sound
constexpr DWORD QUERY_STYLE_COUNT_SHIFT = 28;  // bits 28-29: buttons - 1

constexpr DWORD kQueryButtonMax = 4;
constexpr DWORD kQueryTextFields = 1 + kQueryButtonMax;
constexpr WORD kQueryBoxButtonId = 4;

// What a query dialog is made from.
struct SQueryDialogRecord {
    const SPolyWindowDesc* frames[kDialogFrameCount] = {};
    const SPolyWindowDesc* buttonFrames[kDialogFrameCount] = {};
    SDialogBoxPicture box;
    INT32 anchorX = 0;
    INT32 anchorY = 0;
    DWORD anchorMode = 1;
    const WCHAR* message = nullptr;
    const WCHAR* captions[kQueryButtonMax] = {};
    // With glyphSize 0 the owner's five fields are used; else the dialog makes its own.
    CTextField* textFields[kQueryTextFields] = {};
    UINT glyphSize = 0;
    DWORD* result = nullptr;
    BYTE* ownerValue = nullptr;
    DWORD style = 0;
    const POINT* returnPosition = nullptr;
    DWORD* boxTarget = nullptr;
    WORD rootId = 120;
    void* modalToken = nullptr;
    DWORD mvPrio = 10;
    DWORD drPrio = 0;
};

// Where the buttons and the box go (pinned by the tests).
struct SQueryDialogLayout {
    INT32 width;
    INT32 height;
    INT32 offsetX;
    INT32 offsetY;
    INT32 buttonWidth;
    INT32 firstButtonX; // relative to the box
    INT32 buttonStep;
    INT32 buttonY;
};
SQueryDialogLayout LayoutQueryDialog(DWORD count, INT32 widestCaption, INT32 messageWidth,
                                     INT32 messageHeight, bool withBox, INT32 frameMinWidth);

class CTWork_QueryDialog : public ITaskWork {
public:
    enum : DWORD {
        FlagInitialized = 0x2,
        FlagFrames = 0x4,
        FlagButtonFrames = 0x8,
        FlagText = 0x10,
        FlagDecided = 0x20,
    };
    static constexpr DWORD kPopMs = 100;
    static constexpr INT32 kButtonHeight = 46;

    ~CTWork_QueryDialog() override;

    HRESULT Setup(CTaskInfo* task, const SQueryDialogRecord& record);
    HRESULT Initialize(const SQueryDialogRecord& record);
    HRESULT Move(DWORD elapsedMs);
    HRESULT Draw();
    DWORD OnNotify(GsUIF::CItem* item, DWORD code, BYTE byMouse);
    void Decide(DWORD value);
    void SetLook(DWORD button, DWORD look);

    CTaskInfo* m_pTask = nullptr;
    GsUIF::CItem* m_pRoot = nullptr;
    SDialogButton m_Buttons[kQueryButtonMax];
    SDialogButton m_Box;
    DWORD m_Flags = 0;
    DWORD m_Style = 0;
    DWORD m_Count = 0;
    INT32 m_Default = -1;
    INT32 m_AnchorX = 0;
    INT32 m_AnchorY = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    INT32 m_MessageWidth = 0;
    INT32 m_MessageHeight = 0;
    INT32 m_CaptionWidths[kQueryButtonMax] = {};
    DWORD m_AnchorMode = 1;
    INT32 m_Width = 0;
    INT32 m_Height = 0;
    INT32 m_ButtonHeight = kButtonHeight;
    DWORD m_Time = 0;
    float m_ScaleX = 1.0f;
    float m_ScaleY = 1.0f;
    DWORD m_Alpha = 0;
    CTextField* m_pFields[kQueryTextFields] = {};
    std::unique_ptr<CTextField> m_OwnFields[kQueryTextFields];
    std::unique_ptr<CTextFieldCharTextureBuffer> m_OwnGlyphs;
    DWORD m_TextColor = 0xFFFFFF;
    DWORD m_TextAlpha = 255;
    DWORD m_EdgeColor = 0x99373E;
    DWORD m_EdgeAlpha = 255;
    DWORD m_CaptionColor[4] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    DWORD m_CaptionAlpha[4] = {255, 255, 255, 128};
    DWORD* m_pBoxTarget = nullptr;
    SDialogBoxPicture m_BoxPicture;
    CPolyWindow m_Frames[kDialogFrameCount];
    CPolyWindow m_ButtonFrames[kDialogFrameCount];
    INT32 m_Cursor = -1;
    DWORD* m_pResult = nullptr;
    BYTE* m_pOwnerValue = nullptr;
    BYTE m_OwnerCopy = 0;
    POINT m_Return = {0, 0};
    DWORD m_State = 0;
    void* m_pModalToken = nullptr;
    bool m_LevelPushed = false;
    CCursorBlinkMotion m_Blink;

private:
    STextFormat TextRecord(const WCHAR* text, DWORD colour, DWORD align) const;
    void HandleCancel();
};

HRESULT CreateQueryDialog(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogRecord& record);
