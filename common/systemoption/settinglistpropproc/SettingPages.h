// The settings pages: their dialog procedures, description tables and templates.
#pragma once

#include "common/systemoption/SettingListProp.h"
#include "platform/dialog/DialogSystem.h"

INT_PTR CALLBACK SettingPage01Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage02Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage03Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage06Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage07Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage10Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage11Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage14Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage15Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage16Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The key pages (keyboard, DirectInput, XInput by the page's parameter).
INT_PTR CALLBACK SettingPage05Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The analog calibration pages (DirectInput, XInput by the page's parameter).
INT_PTR CALLBACK SettingPage17Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The key configuration's hint: it handles no message.
INT_PTR CALLBACK SettingPlainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

extern const SettingControlHelp g_SettingPage01Help[];
extern const SettingControlHelp g_SettingPage02Help[];
extern const SettingControlHelp g_SettingPage03Help[];
extern const SettingControlHelp g_SettingPage06Help[];
extern const SettingControlHelp g_SettingPage07Help[];
extern const SettingControlHelp g_SettingPage10Help[];
extern const SettingControlHelp g_SettingPage11Help[];
// One table for the three controller pages.
extern const SettingControlHelp g_SettingPage14Help[];
extern const SettingControlHelp g_SettingPage05Help[];
extern const SettingControlHelp g_SettingPage17Help[];
extern const SettingControlHelp g_SettingPage18Help[];

// The controller pages' notice that the page's kind of pad is not the one chosen.
void ShowControllerNotice(HWND page, bool show);
void AddControllerNotice(mirabu::dialog::SDialogTemplate* t);
// A pad list: "なし" first when asked, then one entry per DirectInput slot of the work, with the
// device's instance name where the slot has a device (which the dialog then holds exclusively).
class CSettingWork;
void FillPadCombo(HWND page, int control, CSettingWork* work, bool withNone);

// The text page's preview: back to its pause with nothing shown, and one step of ms.
struct STextPreview;
void ResetTextPreview(STextPreview* preview);
void AdvanceTextPreview(STextPreview* preview, DWORD ms);

void RegisterSettingPage01Template();
void RegisterSettingPage02Template();
void RegisterSettingPage03Template();
void RegisterSettingPage06Template();
void RegisterSettingPage07Template();
void RegisterSettingPage10Template();
void RegisterSettingPage11Template();
void RegisterSettingPage05Template();
void RegisterSettingPage14Template();
void RegisterSettingPage15Template();
void RegisterSettingPage16Template();
void RegisterSettingPage17Template();
// Every page template, the frame's and the popups'.
void RegisterSettingTemplates();
