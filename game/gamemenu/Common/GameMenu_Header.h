// The menu's header bar with the current page's title, the footer bar with its scrolling help
// line, and the full-screen help image a page shows on request. Each fades through a small
// state table that the menu frame advances every frame.
#pragma once

#include "common/directgraphics/DrawSprite.h"
#include "game/battlepart/TextLabel.h"
#include "game/battlepart/TweenValue.h"
#include "common/directgraphics/Texture.h"

// {dest x, dest y, source x, source y, width, height, blend mode}
struct SGameMenuPiece {
    INT32 x;
    INT32 y;
    INT32 sx;
    INT32 sy;
    INT32 width;
    INT32 height;
    DWORD blend;
};

// Pieces of the common menu texture.
extern const SGameMenuPiece kGameMenuHeaderBar;
extern const SGameMenuPiece kGameMenuHeaderTitles[9]; // by mode; mode 0 has none
extern const SGameMenuPiece kGameMenuFooterBar;
constexpr DWORD kGameMenuHeaderModes = 9;

// Queues a piece into the batch at its place (offset by x, y).
HRESULT AddGameMenuPiece(CGsSprite* batch, const SGameMenuPiece& piece, INT32 x, INT32 y,
                         float scale, DWORD rgb, WORD alpha);

class CGameMenu_Header {
public:
    enum : DWORD { StateCount = 7 };

    CGameMenu_Header() = default;
    virtual ~CGameMenu_Header() = default;
    CGameMenu_Header(const CGameMenu_Header&) = delete;
    CGameMenu_Header& operator=(const CGameMenu_Header&) = delete;

    HRESULT Load(CVTexture* common);
    void SetMode(DWORD mode);
    void Hide();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();

    DWORD GetState() const { return m_State; }
    WORD GetBarAlpha() const { return m_BarAlpha; }
    WORD GetTitleAlpha() const { return m_TitleAlpha; }
    WORD GetPrevAlpha() const { return m_PrevAlpha; }
    DWORD GetMode() const { return m_Mode; }
    DWORD GetPrevMode() const { return m_PrevMode; }
    bool IsShown() const { return m_Shown != 0; }

private:
    void Appear();
    void Appearing();
    void Switch();
    void Switching();
    void Disappear();
    void Disappearing();

    CVTexture* m_pTexture = nullptr;
    DWORD m_State = 0;
    WORD m_BarAlpha = 0;
    WORD m_TitleAlpha = 0;
    WORD m_PrevAlpha = 0;
    DWORD m_Mode = 0;
    DWORD m_PrevMode = 0;
    BYTE m_Shown = 0;
    CGsSprite m_Batch;
    CTweenValue m_BarTween;
    CTweenValue m_TitleTween;
    CTweenValue m_PrevTween;
};

class CGameMenu_Footer {
public:
    CGameMenu_Footer() = default;
    virtual ~CGameMenu_Footer() = default;
    CGameMenu_Footer(const CGameMenu_Footer&) = delete;
    CGameMenu_Footer& operator=(const CGameMenu_Footer&) = delete;

    HRESULT Load(CVTexture* common);
    void Show();
    void Hide();
    // Null empties the line.
    HRESULT SetText(const WCHAR* text);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();

    DWORD GetState() const { return m_State; }
    WORD GetAlpha() const { return m_Alpha; }
    bool IsShown() const { return m_Shown != 0; }
    float GetScrollOffset() const { return m_ScrollOffset; }
    INT32 GetScrollLength() const { return m_ScrollLength; }
    INT32 GetStartDelay() const { return m_StartDelay; }

private:
    CVTexture* m_pTexture = nullptr;
    DWORD m_State = 0;
    WORD m_Alpha = 0;
    BYTE m_Shown = 0;
    CGsSprite m_Batch;
    CTweenValue m_Tween;
    CTextLabel m_Line;
    float m_ScrollOffset = 0;
    INT32 m_ScrollLength = 0;
    INT32 m_StartDelay = 0;
};

inline constexpr const WCHAR* kGameMenuHelpImage = u"GameMenu_HelpImage.kav";
constexpr DWORD kGameMenuHelpImages = 8;

class CGameMenu_HelpImage {
public:
    CGameMenu_HelpImage() = default;
    virtual ~CGameMenu_HelpImage();
    CGameMenu_HelpImage(const CGameMenu_HelpImage&) = delete;
    CGameMenu_HelpImage& operator=(const CGameMenu_HelpImage&) = delete;

    HRESULT Load();
    // Picture 0..7 of the help container.
    HRESULT Show(DWORD picture);
    void Hide();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    void Release();

    DWORD GetState() const { return m_State; }
    WORD GetAlpha() const { return m_Alpha; }
    float GetZoom() const { return m_Zoom; }
    bool IsShown() const { return m_Shown != 0; }
    CVTexture* GetTexture() const { return m_pTexture; }

private:
    HRESULT LoadPicture(DWORD picture);
    void Follow();

    CVTexture* m_pTexture = nullptr;
    CSTexture m_System;
    DWORD m_State = 0;
    WORD m_Alpha = 0;
    float m_Zoom = 1.0f;
    BYTE m_Shown = 0;
    CGsSprite m_Batch;
    CTweenValue m_Tween;
};
