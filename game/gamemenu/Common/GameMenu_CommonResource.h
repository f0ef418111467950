// What the menu frame owns and hands to every page: the common picture texture, the 3D room,
// header, footer, help image and status picture; and the picture button the pages draw with.
#pragma once

#include <string>

#include "common/directgraphics/Texture.h"
#include "game/GameUtil.h"
#include "game/gamemenu/Common/GameMenu_Bg.h"
#include "game/gamemenu/Common/GameMenu_Header.h"
#include "game/gamemenu/Common/GameMenu_StatusPicture.h"

class CCharData;
struct SCharDefineData;
struct SWeaponData;
namespace GsUIF {
class CItem;
}

inline constexpr const WCHAR* kGameMenuCommon = u"GameMenu_Common.kav";

// The texture from GetCommonTexture is only lent: Release deletes it and Load begins with Release,
// so a pointer kept across either call is stale. Copying is disabled because two objects would
// delete the same texture.
class CGameMenuResources : public virtual CDebugHierarchy {
public:
    CGameMenuResources() = default;
    virtual ~CGameMenuResources();
    CGameMenuResources(const CGameMenuResources&) = delete;
    CGameMenuResources& operator=(const CGameMenuResources&) = delete;

    // Can be called again to reload. After a failure, the parts already loaded stay until Release
    // or the next Load.
    HRESULT Load();
    void Release();
    // Index 0 only; anything else is logged and gives null.
    CVTexture* GetCommonTexture(DWORD index);
    void HideStatusPicture() { m_StatusPicture.Hide(); }
    // The status picture never fails a page: its errors are logged.
    HRESULT ShowStatusPicture(const WCHAR* name, INT32 x, bool dim);
    HRESULT ShowStatusPictureByName(const SWeaponData* record, INT32 x, bool dim);
    // An equipped weapon's picture, undimmed; else the definition's picture.
    HRESULT ShowCharaStatusPicture(CCharData* character, INT32 x, bool dim);
    HRESULT SetFooterText(const WCHAR* text);

    // The parts are members, so these pointers are never null and keep their value across Load,
    // unlike the common texture.
    CGameMenu_Bg* GetBg() { return &m_Bg; }
    CGameMenu_Header* GetHeader() { return &m_Header; }
    CGameMenu_Footer* GetFooter() { return &m_Footer; }
    CGameMenu_HelpImage* GetHelpImage() { return &m_HelpImage; }
    CGameMenu_StatusPicture* GetStatusPicture() { return &m_StatusPicture; }
    bool IsPointerInput() const { return m_PointerInput != 0; }
    void SetPointerInput(bool on) { m_PointerInput = on ? 1 : 0; }

private:
    // Load fills this from the archive and creates m_pCommonVideo from it.
    CSTexture m_Common;
    CVTexture* m_pCommonVideo = nullptr;
    CGameMenu_Bg m_Bg;
    CGameMenu_Header m_Header;
    CGameMenu_Footer m_Footer;
    CGameMenu_HelpImage m_HelpImage;
    CGameMenu_StatusPicture m_StatusPicture;
    // Cleared by a successful Load; otherwise only SetPointerInput changes it.
    BYTE m_PointerInput = 0;
};

// Setup comes first: until then Draw does nothing and the position, size and focus calls have no
// item to act on. Update has to run regularly for the highlight to animate, as Draw only reads the
// blink value.
class CGsMenuButton {
public:
    // Matters only while a select mode is set. Plain lays the highlight over the base at the same
    // scale; pulse also enlarges it around its centre as the blink value rises.
    enum : DWORD { StylePlain = 0, StylePulse = 1 };

    CGsMenuButton() = default;
    virtual ~CGsMenuButton() = default;
    CGsMenuButton(const CGsMenuButton&) = delete;
    CGsMenuButton& operator=(const CGsMenuButton&) = delete;

    // Puts scale, style, select mode and the disabled and hidden flags back to their defaults, so
    // set those afterwards.
    HRESULT Setup(GsUIF::CItem* item, const SGameMenuPiece* normal, const SGameMenuPiece* highlight,
                  CTexture* texture, DWORD user);
    HRESULT SetPieces(const SGameMenuPiece* normal, const SGameMenuPiece* highlight,
                      CTexture* texture);
    void Reset();
    // 0 none, 1 blink, 2 hold, 3 fade out.
    void SetSelectMode(DWORD mode);
    void SetFocus(bool focus);
    void SetPosition(INT32 x, INT32 y);
    void SetSize(INT32 width, INT32 height);
    // Affects drawing only; the item keeps its size, so call SetSize as well if its area should
    // follow.
    void SetScale(float scale) { m_Scale = scale; }
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw(DWORD alpha, bool hover, bool highlightAsBase);

    // Only tints the button grey. The item is not told, so callers have to check IsDisabled before
    // acting on it.
    void SetDisabled(bool on) { m_Disabled = on ? 1 : 0; }
    void SetHidden(bool on) { m_Hidden = on ? 1 : 0; }
    void SetHighlightStyle(DWORD style) { m_HighlightStyle = style; }
    void SetName(const WCHAR* name) { m_Name = name != nullptr ? name : u""; }
    DWORD GetSelectMode() const { return m_SelectMode; }
    bool IsDisabled() const { return m_Disabled != 0; }
    bool IsHidden() const { return m_Hidden != 0; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    DWORD GetUser() const { return m_User; }
    const std::u16string& GetName() const { return m_Name; }
    const SGameMenuPiece& GetNormal() const { return m_Normal; }
    const SGameMenuPiece& GetHighlight() const { return m_Highlight; }
    // Changing the mode through this pointer bypasses m_SelectMode, which Draw tests.
    CCursorAnimation* GetAnimation() { return &m_Blink; }

private:
    HRESULT DrawPiece(const SGameMenuPiece& piece, INT32 x, INT32 y, DWORD rgb, WORD alpha);

    DWORD m_SelectMode = 0;
    BYTE m_Disabled = 0;
    BYTE m_Hidden = 0;
    // Not owned; it must outlive its use here.
    GsUIF::CItem* m_pItem = nullptr;
    SGameMenuPiece m_Normal = {};
    SGameMenuPiece m_Highlight = {};
    CTexture* m_pTexture = nullptr;
    CCursorAnimation m_Blink;
    DWORD m_User = 0;
    DWORD m_HighlightStyle = StylePlain;
    std::u16string m_Name;
    float m_Scale = 1.0f;
};
