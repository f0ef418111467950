// Yes/no query dialogs opened by the game's screens: inside the running task tree (Vx) or over
// the whole game as an interrupt root with the captured screen behind it (Inter). A confirmation
// kind the player switched off shows nothing and answers 1, as the first button would.
#pragma once

#include <string>

#include "common/windowcontrol/QueryDialogLocal.h"

// The query as its callers give it.
struct SQueryRecord {
    const WCHAR* message = nullptr;              // null: the empty text
    const WCHAR* captions[kQueryButtonMax] = {}; // null: GetQueryButtonCaption
    DWORD style = 0;
    const POINT* returnPosition = nullptr; // null: the mouse position at the start
    DWORD kind = 21;
    WORD rootId = 120;
    void* modalToken = nullptr;
};

// The head of the return-to-title query, shared by its callers.
struct SQueryHead {
    const WCHAR* message;
    const WCHAR* captions[2];
};
extern const SQueryHead g_ReturnToTitleQuery;

// Start-up job: the picture (shared with the message dialogs) and the button frames.
HRESULT InitializeQueryDialogResources();
const SPolyWindowDesc* GetQueryButtonFrameDesc(DWORD index);

class CTWork_QueryDialogVx : public ITaskWork {
public:
    ~CTWork_QueryDialogVx() override;

    CTaskInfo* m_pDialog = nullptr;
    DWORD* m_pResult = nullptr;
    BYTE* m_pOwnerValue = nullptr;
    WORD m_RootId = 120;
    DWORD m_BoxWord = 0;
    DWORD m_Kind = 21;
    DWORD m_Style = 0;
    void* m_pModalToken = nullptr;
    POINT m_Return = {0, 0};
    DWORD m_DrPrio = 0;
    std::u16string m_Message;
    std::u16string m_Captions[kQueryButtonMax];
    bool m_HasCaption[kQueryButtonMax] = {};
};

class CTaskWork_QueryDialogInter : public ITaskWork {
public:
    ~CTaskWork_QueryDialogInter() override;

    DWORD m_BoxWord = 0;
    DWORD m_Kind = 21;
    std::u16string m_Message;
    std::u16string m_Captions[kQueryButtonMax];
    bool m_HasCaption[kQueryButtonMax] = {};
    CTextField m_Fields[kQueryTextFields];
    CTextFieldCharTextureBuffer m_Glyphs;
    CTaskInfo* m_pDialog = nullptr;
    CVTexture* m_pCapture = nullptr;
    CSTexture m_CaptureSource;
    bool m_CaptureRegistered = false;
    CTaskInfo* m_pBackground = nullptr;
    DWORD* m_pResult = nullptr;
    BYTE* m_pOwnerValue = nullptr;
    DWORD m_Style = 0;
    POINT m_Return = {0, 0};
};

// E_INVALIDARG without a result word; 1 (result untouched) when the kind is switched off.
HRESULT StartQueryDialogVx(CTaskInfo** slot, CTaskInfo* parent, DWORD mvPrio, DWORD drPrio,
                           DWORD* result, BYTE* ownerValue, SQueryRecord record);
// The task is not stored in the slot: nobody reaches the interrupt owner afterwards.
HRESULT StartQueryDialogInter(CTaskInfo** slot, DWORD* result, BYTE* ownerValue,
                              const WCHAR* message, const WCHAR* caption0, const WCHAR* caption1,
                              const WCHAR* caption2, const WCHAR* caption3, DWORD style,
                              DWORD kind);
