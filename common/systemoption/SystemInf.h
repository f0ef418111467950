// The settings record.
#pragma once

#include "platform/base/WinTypes.h"

// The device choices kept in the settings (32 bytes in the settings file).
struct SBootBlock {
    DWORD adapter = 0;
    DWORD deviceType = 1;     // D3DDEVTYPE_HAL
    DWORD screenFormat = 0;   // full-screen display format; 0 is window mode
    DWORD textureFormat = 21; // D3DFMT_A8R8G8B8
    DWORD textureFilter = 1;
    DWORD antiAliasing = 0;
    BYTE hardwareTnL = 1;
    BYTE vsync = 1;
    BYTE pixelShader = 1;
    BYTE vertexShader = 1;
    BYTE mipmap = 1;
};

// Confirmation kinds of IsConfirmationEnabled.
constexpr DWORD CONFIRM_QUIT = 8;

class CSystemInf {
public:
    // Frames stop while the main window is inactive.
    bool IsStopWhenInactive() const { return m_StopWhenInactive != 0; }
    void SetStopWhenInactive(bool on) { m_StopWhenInactive = on ? 1 : 0; }

    // Window mode and the window's stored position (window mode).
    bool IsWindowed() const { return m_Windowed != 0; }
    void SetWindowed(bool on) { m_Windowed = on ? 1 : 0; }
    void SetWindowPos(INT32 x, INT32 y) {
        m_WindowX = x;
        m_WindowY = y;
    }
    INT32 GetWindowPosX() const { return m_WindowX; }
    INT32 GetWindowPosY() const { return m_WindowY; }
    // Adapter ordinal of the boot block.
    DWORD GetAdapter() const { return m_Adapter; }
    void SetAdapter(DWORD adapter) { m_Adapter = adapter; }

    // One bit per confirmation kind.
    bool IsConfirmationEnabled(DWORD kind) const {
        return kind < 32 && (m_ConfirmationMask & (1u << kind)) != 0;
    }
    void SetConfirmationEnabled(DWORD kind, bool on) {
        if (kind < 32) {
            m_ConfirmationMask =
                on ? (m_ConfirmationMask | (1u << kind)) : (m_ConfirmationMask & ~(1u << kind));
        }
    }

    // Cursor: the table entry of the class cursor, the hide delay (0xFFFFFFFF: never), the
    // automatic move onto default buttons.
    DWORD GetCursorType() const { return m_CursorType; }
    void SetCursorType(DWORD type) { m_CursorType = type; }
    DWORD GetCursorHideDelay() const { return m_CursorHideDelay; }
    void SetCursorHideDelay(DWORD ms) { m_CursorHideDelay = ms; }
    bool IsCursorToDefaultButton() const { return m_CursorToDefaultButton != 0; }
    void SetCursorToDefaultButton(bool on) { m_CursorToDefaultButton = on ? 1 : 0; }
    DWORD GetCursorMoveTime() const { return m_CursorMoveTime; }
    void SetCursorMoveTime(DWORD ms) { m_CursorMoveTime = ms < 1 ? 1 : (ms > 30000 ? 30000 : ms); }
    bool IsCancelAutoMoveOnMouse() const { return m_CancelAutoMoveOnMouse != 0; }
    void SetCancelAutoMoveOnMouse(bool on) { m_CancelAutoMoveOnMouse = on ? 1 : 0; }

    // Refuse suspend and stand-by while running (option byte 242).
    bool GetOptionFlag242() const { return m_OptionFlag242 != 0; }
    void SetOptionFlag242(bool on) { m_OptionFlag242 = on ? 1 : 0; }
    bool IsKeepDisplayOn() const { return m_KeepDisplayOn != 0; }
    void SetKeepDisplayOn(bool on) { m_KeepDisplayOn = on ? 1 : 0; }

    // Pads: 0 none, 1 DirectInput, 2 XInput-class; vibration and the DirectInput effect axes.
    DWORD GetPadType() const { return m_PadType; }
    void SetPadType(DWORD type) { m_PadType = type; }
    bool IsPadVibrationOn() const { return m_PadVibration != 0; }
    void SetPadVibrationOn(bool on) { m_PadVibration = on ? 1 : 0; }
    DWORD GetDiVibrationDevice() const { return m_DiVibrationDevice; }
    void SetDiVibrationDevice(DWORD device) { m_DiVibrationDevice = device; }
    DWORD GetDiHighFreqEffect() const { return m_DiHighFreqEffect; }
    DWORD GetDiLowFreqEffect() const { return m_DiLowFreqEffect; }
    void SetDiEffectAxes(DWORD high, DWORD low) {
        m_DiHighFreqEffect = high;
        m_DiLowFreqEffect = low;
    }

    // The boot block: the device choices of the boot settings, as the next start reads them.
    // The adapter is the one GetAdapter reports.
    bool SetBootSetting(const SBootBlock* block) {
        if (block == nullptr) {
            return false;
        }
        m_BootBlock = *block;
        m_Adapter = block->adapter;
        return true;
    }
    SBootBlock GetBootSetting() const {
        SBootBlock block = m_BootBlock;
        block.adapter = m_Adapter;
        return block;
    }
    bool IsShowBootDialog() const { return m_ShowBootDialog != 0; }
    void SetShowBootDialog(bool on) { m_ShowBootDialog = on ? 1 : 0; }

    // A click ends skip mode, a click ends auto mode, turning the wheel toward the player
    // advances the text.
    bool IsClickCancelsSkip() const { return m_ClickCancelsSkip != 0; }
    void SetClickCancelsSkip(bool on) { m_ClickCancelsSkip = on ? 1 : 0; }
    bool IsClickCancelsAuto() const { return m_ClickCancelsAuto != 0; }
    void SetClickCancelsAuto(bool on) { m_ClickCancelsAuto = on ? 1 : 0; }
    bool IsWheelAdvancesText() const { return m_WheelAdvancesText != 0; }
    void SetWheelAdvancesText(bool on) { m_WheelAdvancesText = on ? 1 : 0; }

    // Frame rate: 0 15 fps, 1 30 fps, 2 60 fps, 3 no limit.
    DWORD GetFrameRateChoice() const { return m_FrameRateChoice; }
    void SetFrameRateChoice(DWORD choice) { m_FrameRateChoice = choice; }
    // Milliseconds per frame of the choice; 1 for an unknown one.
    DWORD GetFrameInterval() const {
        static constexpr DWORD kIntervals[] = {66, 33, 16, 1};
        return m_FrameRateChoice < 4 ? kIntervals[m_FrameRateChoice] : 1;
    }
    // The screen-effect flags word while screen effects are on (its bit 0) or when forced.
    DWORD GetScreenEffectFlags(bool force) const {
        return (m_ScreenEffectFlags & 1) != 0 || force ? m_ScreenEffectFlags : 0;
    }
    void SetScreenEffectFlags(DWORD flags) { m_ScreenEffectFlags = flags; }

    DWORD GetConfirmationMask() const { return m_ConfirmationMask; }

    // The message window's background opacity, 0..255.
    DWORD GetWindowOpacity() const { return m_WindowOpacity; }
    void SetWindowOpacity(DWORD opacity) { m_WindowOpacity = opacity > 255 ? 255 : opacity; }
    // Auto mode: the wait of a page, base and per character (ms).
    DWORD GetAutoWaitBase() const { return m_AutoWaitBase; }
    void SetAutoWaitBase(DWORD ms) { m_AutoWaitBase = ms; }
    DWORD GetAutoWaitPerChar() const { return m_AutoWaitPerChar; }
    void SetAutoWaitPerChar(DWORD ms) { m_AutoWaitPerChar = ms; }
    void SetConfirmationMask(DWORD mask) { m_ConfirmationMask = mask; }

private:
    BYTE m_StopWhenInactive = 0;
    BYTE m_Windowed = 1;
    INT32 m_WindowX = 0;
    INT32 m_WindowY = 0;
    DWORD m_Adapter = 0;
    DWORD m_ConfirmationMask = 1u << CONFIRM_QUIT;
    DWORD m_CursorType = 0;
    DWORD m_CursorHideDelay = 0xFFFFFFFFu;
    BYTE m_CursorToDefaultButton = 0;
    DWORD m_CursorMoveTime = 200;
    BYTE m_CancelAutoMoveOnMouse = 1;
    BYTE m_OptionFlag242 = 0;
    BYTE m_KeepDisplayOn = 0;
    // Until the settings pages exist: XInput-class pads, vibrating.
    DWORD m_PadType = 2;
    BYTE m_PadVibration = 1;
    DWORD m_DiVibrationDevice = 0;
    DWORD m_DiHighFreqEffect = 0;
    DWORD m_DiLowFreqEffect = 0;
    SBootBlock m_BootBlock;
    BYTE m_ShowBootDialog = 1;
    BYTE m_ClickCancelsSkip = 1;
    BYTE m_ClickCancelsAuto = 1;
    BYTE m_WheelAdvancesText = 1;
    DWORD m_FrameRateChoice = 2;
    DWORD m_WindowOpacity = 200;
    DWORD m_AutoWaitBase = 2000;
    DWORD m_AutoWaitPerChar = 80;
    DWORD m_ScreenEffectFlags = 1;
};

extern CSystemInf g_SystemInf;
