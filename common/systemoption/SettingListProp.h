// The settings dialog's frame: the page tree, the page shown beside it, the description box
// under it and the buttons, driven by a description block of pages and callbacks. What the
// pages edit and what the buttons do belongs to the callbacks.
#pragma once

#include "lib/app/ListPropSheet.h"
#include "lib/app/SubClassDialogItem.h"
#include "platform/base/WinTypes.h"
#include "platform/dialog/WinDialog.h"

// Dialog resources of the frame.
constexpr int IDD_SETTING_FRAME = 170;
constexpr int IDD_SETTING_EMPTY = 171;
constexpr int IDC_SETTING_RESET_ALL = 1118;
constexpr int IDC_SETTING_RESET_PAGE = 1119;
constexpr int IDC_SETTING_HELP = 3;
constexpr int IDC_SETTING_TREE = 1142;
constexpr int IDC_SETTING_PAGE_AREA = 1143;
constexpr int IDC_SETTING_DESCRIPTION = 1307;
constexpr UINT SETTING_SHEET_NOTIFY = 0x8000; // WM_APP
constexpr UINT SETTING_DESCRIPTION_DELAY = 500;

// One description: up to four control ids (0 for none) and the text; a table ends at a row
// whose first id is -1.
struct SettingControlHelp {
    INT32 ids[4];
    const WCHAR* text;
};

// Called with (dialog window, argument, context); true goes on.
using SettingListPropCallback = bool (*)(HWND window, LPARAM argument, void* context);

// The frame's part of a page record; a caller's record begins with it and may carry more.
struct SettingListPropPage {
    INT32 pageId;   // -1 ends the table
    INT32 parentId; // -1 for a top-level page
    const WCHAR* title;
    DWORD dialogTemplate;
    DLGPROC dialogProc;
    DWORD reserved;
    DWORD flags; // bit 0: the page can be reset alone
};
constexpr DWORD SETTING_PAGE_RESETTABLE = 1;

struct SettingListPropDesc {
    DWORD flags;
    INT32 startPage; // -1: the first page
    const void* pages;
    DWORD pageSize; // the stride of the table
    SettingListPropCallback onInit;
    SettingListPropCallback onDestroy; // argument: SSettingCloseInfo*
    SettingListPropCallback onOk;
    SettingListPropCallback onCancel;
    SettingListPropCallback onReset;       // argument: page id, -1 for all
    SettingListPropCallback onPageChanged; // argument: SListPropPageNotify*
    SettingListPropCallback onCanLeave;
    SettingListPropCallback onHelp; // argument: the current page id
    void* context;
};

class CSettingListProp;

// A frame button that reports the mouse coming and going for its description.
class CSettingDialogLPItem : public CSubClassDialogItem {
public:
    CSettingListProp* m_pFrame = nullptr;
    bool m_Inside = false;

protected:
    bool WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                    LRESULT* result) override;
};

class CSettingListProp {
public:
    CSettingListProp() = default;
    virtual ~CSettingListProp();
    CSettingListProp(const CSettingListProp&) = delete;
    CSettingListProp& operator=(const CSettingListProp&) = delete;

    // Copies the block (null callbacks answer true); false (logged) for a bad block.
    bool SetDesc(const SettingListPropDesc* desc);
    // Modal: the dialog's result (1 OK, 0 otherwise), -1 when it could not be made.
    INT_PTR RunModal(HWND parent);
    // Modeless: the window, or null.
    HWND CreateModeless(HWND parent);
    // Ends the dialog that is still open with result 0.
    void Close();

    HWND GetWindow() const { return m_hWnd; }
    bool IsModal() const { return m_Modal; }
    DWORD GetCurrentPageId() const { return m_Sheet.GetCurrentPageId(); }
    INT32 GetDescriptionId() const { return m_DescriptionId; }

    // The mouse came onto a described control: frame buttons and the tree look in the frame's
    // table (table null), page controls in their page's table.
    void OnHover(INT32 id, const SettingControlHelp* table);
    void OnLeave(INT32 id);

    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

private:
    INT_PTR Handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    bool OnInitDialog(HWND dialog);
    void OnDestroy(HWND dialog);
    void OnSheetNotify(HWND dialog, LPARAM lParam);
    void EndWith(BYTE result);
    void Reset(INT32 page);
    void SetTitle(HWND dialog, DWORD pageId);
    const SettingListPropPage* FindPage(INT32 id) const;
    void ShowDescription(INT32 id, const WCHAR* text);
    void StartClearTimer();

    HWND m_hWnd = nullptr;
    CListPropSheet m_Sheet;
    CSettingDialogLPItem m_Items[4];
    SettingListPropDesc m_Desc{};
    bool m_Modal = false;
    BYTE m_Result = 0;
    INT32 m_DescriptionId = -1;
    UINT_PTR m_TimerId = 0;
};

// Registers the frame's two dialog templates.
void RegisterSettingFrameTemplates();
