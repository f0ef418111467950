// What every settings page shares: its own work, the controls that report the mouse for their
// descriptions, the slider helpers and the value texts.
#pragma once

#include <cstddef>
#include <string>

#include "lib/app/SubClassDialogItem.h"
#include "platform/base/WinTypes.h"
#include "platform/dialog/DialogSystem.h"

class CSettingWork;
struct SSettingValues;
struct SettingPageRecord;

// Base of the page works; the page makes it in WM_INITDIALOG and deletes it in WM_DESTROY.
class CSettingPageWork {
public:
    virtual ~CSettingPageWork() = default;
};

// A page control that reports the mouse coming and going for its description.
class CSettingPageItem : public CSubClassDialogItem {
public:
    CSettingWork* m_pWork = nullptr;
    bool m_Inside = false;

protected:
    bool WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                    LRESULT* result) override;
};

// The work a page dialog was given (its DWLP_USER); null for a window that is no page.
CSettingWork* PageSettingWork(HWND page);
// Keeps the page work in the settings work (replacing and deleting a previous one).
void SetPageWork(CSettingWork* work, CSettingPageWork* pageWork);
// Deletes the page work (WM_DESTROY).
void DeletePageWork(CSettingWork* work);
// Attaches the page's described controls in order; a missing one is logged and skipped.
void AttachPageItems(HWND page, CSettingWork* work, CSettingPageItem* items, const int* ids,
                     size_t count);

// Sliders map an integer setting from a to b onto positions 0..steps.
void SetupSlider(HWND dialog, int control, int a, int b, int value, int steps);
void SetSliderValue(HWND dialog, int control, int a, int b, int value, int steps);
int GetSliderValue(HWND trackbar, int a, int b, int steps);

// "%d" of volume x 100 / 255, "%.1f%%" of volume x 100.0 / 255.0, "%.1f 秒" of ms / 1000.0.
std::u16string VolumePercentText(DWORD volume);
std::u16string VolumePercentFineText(DWORD volume);
std::u16string SecondsText(DWORD ms);

// A checkbox's value on its BN_CLICKED.
bool IsChecked(HWND dialog, int control);
void SetCheck(HWND dialog, int control, bool on);
void EnableControls(HWND dialog, const int* ids, size_t count, bool enable);

// Checkboxes that each hold one value of the work.
struct SSettingCheck {
    int control;
    bool SSettingValues::*value;
};
void LoadChecks(HWND dialog, const SSettingValues& values, const SSettingCheck* checks,
                size_t count);
// A click on one of them stores it; false when the control is none of them.
bool StoreCheck(HWND dialog, SSettingValues* values, const SSettingCheck* checks, size_t count,
                int control);

// Template building: a page of 287 x 221 dialog units.
mirabu::dialog::SDialogTemplate PageTemplate(int id);
void AddItem(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* cls, const char16_t* text,
             DWORD style, int x, int y, int cx, int cy);
void AddCheck(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, bool visible = true);
void AddRadio(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, bool firstOfGroup);
void AddLabel(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, DWORD align = 0);
void AddGroup(mirabu::dialog::SDialogTemplate* t, int id, const char16_t* text, int x, int y,
              int cx, int cy, bool visible = true);
void AddSlider(mirabu::dialog::SDialogTemplate* t, int id, bool vertical, int x, int y, int cx,
               int cy);
// A drop-down list whose list may reach 120 units down.
void AddDropDownList(mirabu::dialog::SDialogTemplate* t, int id, int x, int y, int cx);
