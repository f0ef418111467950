// "Edit": a text-entry box that only manages the main window's caret and IME around an editing
// phase. It stores no text and handles no characters.
#pragma once

#include "common/userinterface/WidgetRoot.h"

namespace GsUIF {

class CEditBoxForm {
public:
    enum EState : DWORD {
        Initial = 0,
        Unfocused = 1,
        Focused = 2,
        Editing = 3,
    };

    CEditBoxForm() = default;
    virtual ~CEditBoxForm() = default;
    CEditBoxForm(const CEditBoxForm&) = delete;
    CEditBoxForm& operator=(const CEditBoxForm&) = delete;

    // The creation parameter is not used.
    bool Init(CItem* item, const void* param);
    // Handlers of FM_INPUT and FM_MOUSE; false: not handled.
    bool HandleInput(const SInputRecord& input);
    bool HandleMouse(const SMouseRecord& mouse);
    // False when a notification destroyed the box.
    bool OnKillFocus();
    bool OnSetFocus(bool byMouse);

    CItem* GetItem() const { return m_pItem; }
    DWORD GetState() const { return m_State; }

private:
    CItem* m_pItem = nullptr;
    DWORD m_State = Initial;
    INT32 m_LastX = 0;
    INT32 m_LastY = 0;
};

DWORD EditProc(CItem* item, DWORD message, void* parameter, UINT_PTR userData);

} // namespace GsUIF
