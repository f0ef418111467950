// The settings pages: their dialog procedures, description tables and templates.
#pragma once

#include "common/systemoption/SettingListProp.h"

INT_PTR CALLBACK SettingPage01Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage02Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage03Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage06Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage07Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage10Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SettingPage11Proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// The key configuration's hint, and the controller pages until they hold their settings: they
// handle no message.
INT_PTR CALLBACK SettingPlainPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

extern const SettingControlHelp g_SettingPage01Help[];
extern const SettingControlHelp g_SettingPage02Help[];
extern const SettingControlHelp g_SettingPage03Help[];
extern const SettingControlHelp g_SettingPage06Help[];
extern const SettingControlHelp g_SettingPage07Help[];
extern const SettingControlHelp g_SettingPage10Help[];
extern const SettingControlHelp g_SettingPage11Help[];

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
// Every page template, the frame's and the popups'.
void RegisterSettingTemplates();
