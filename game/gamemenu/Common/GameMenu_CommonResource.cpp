/*
 * Loads and frees the art shared by the menu pages, passes status pictures and footer lines to the
 * parts of the frame, and draws a two-layer picture button. Load turns the common picture into a
 * video texture and lends that pointer to the status picture, header and footer, so the texture
 * has to exist before they load. A button takes its position from the UI item bound to it and
 * draws a base piece, then a highlight piece chosen by select mode or hover. The blink animation
 * sets the strength of the selected highlight.
 */
#include "game/gamemenu/Common/GameMenu_CommonResource.h"

#include <algorithm>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/datachar/TableRecords.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/gamemenu/GameMenu.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kGrey = 0x808080;
constexpr DWORD kWhite = 0xFFFFFF;
// Pixels that a pulsing highlight gains in width at full strength. Draw divides it by the piece's
// width, so a 100 pixel piece grows by 0.2 and a 200 pixel piece by 0.1.
constexpr float kPulseGrowth = 20.0f;
constexpr DWORD kPictureNameChars = 64;

} // namespace

// ---- resources

CGameMenuResources::~CGameMenuResources() {
    Release();
}

void CGameMenuResources::Release() {
    m_HelpImage.Release();
    m_StatusPicture.Release();
    m_Bg.Release();
    m_Common.Release();
    if (m_pCommonVideo != nullptr) {
        g_Graphics.DeleteVTexture(m_pCommonVideo);
        m_pCommonVideo = nullptr;
    }
}

HRESULT CGameMenuResources::Load() {
    Release();
    // Only the fourth flag is used here, by the status picture's load.
    BYTE restrictions[4] = {};
    GetGameMenuRestrictions(restrictions);
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kGameMenuArchive, kGameMenuCommon, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(&m_Common, nullptr, file.GetNativeHandle(), 0, true, 0, 0, 0,
                                       kGameMenuCommon, nullptr, 0);
    }
    // Runs after a failure too; hr still holds the first error for the checks below.
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&m_pCommonVideo, &m_Common, 1, false, u"Image[i]",
                                                 true);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The chain stops at the first failure, leaving the later parts unloaded. The header and
    // footer reject a null texture, so this has to follow its creation.
    if (FAILED(hr = m_Bg.Load()) ||
        FAILED(hr = m_StatusPicture.Load(m_pCommonVideo, restrictions[3] != 0)) ||
        FAILED(hr = m_Header.Load(m_pCommonVideo)) || FAILED(hr = m_Footer.Load(m_pCommonVideo)) ||
        FAILED(hr = m_HelpImage.Load())) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_PointerInput = 0;
    return S_OK;
}

CVTexture* CGameMenuResources::GetCommonTexture(DWORD index) {
    if (index != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_pCommonVideo;
}

// A null name is reported to the caller as an error, while a failed Show is only logged and still
// gives S_OK.
HRESULT CGameMenuResources::ShowStatusPicture(const WCHAR* name, INT32 x, bool dim) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = m_StatusPicture.Show(name, x, dim);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

HRESULT CGameMenuResources::ShowStatusPictureByName(const SWeaponData* record, INT32 x, bool dim) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    WCHAR name[kPictureNameChars] = {};
    mirabu::FormatW(name, kPictureNameChars, u"%s.png", record->displayName);
    return ShowStatusPicture(name, x, dim);
}

HRESULT CGameMenuResources::ShowCharaStatusPicture(CCharData* character, INT32 x, bool dim) {
    if (character == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (const SWeaponData* weapon = character->GetWeapon()) {
        return ShowStatusPictureByName(weapon, x, false);
    }
    const SCharDefineData* define = character->GetDefine();
    // Without a definition the fallback is a non-null literal, so the null-name error is not
    // raised.
    return ShowStatusPicture(define != nullptr ? define->name : u"", x, dim);
}

HRESULT CGameMenuResources::SetFooterText(const WCHAR* text) {
    // Null is allowed here: the footer takes it as a request to clear its line.
    const HRESULT hr = m_Footer.SetText(text);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- button

void CGsMenuButton::Reset() {
    // Scale, user value, highlight style and name are left alone. Setup assigns the first three
    // itself, so only the name outlives a new Setup.
    m_Blink.Stop();
    m_SelectMode = 0;
    m_Disabled = 0;
    m_Hidden = 0;
    m_pItem = nullptr;
    m_Normal = {};
    m_Highlight = {};
    m_pTexture = nullptr;
}

HRESULT CGsMenuButton::Setup(GsUIF::CItem* item, const SGameMenuPiece* normal,
                             const SGameMenuPiece* highlight, CTexture* texture, DWORD user) {
    // Checked before Reset, so a rejected call leaves the button as it was.
    if (item == nullptr || normal == nullptr || highlight == nullptr || texture == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Reset();
    m_Scale = 1.0f;
    m_User = user;
    m_pItem = item;
    m_HighlightStyle = StylePlain;
    const HRESULT hr = SetPieces(normal, highlight, texture);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

HRESULT CGsMenuButton::SetPieces(const SGameMenuPiece* normal, const SGameMenuPiece* highlight,
                                 CTexture* texture) {
    if (normal == nullptr || highlight == nullptr || texture == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The pieces are copied and need not outlive the call; the texture is kept as a pointer and
    // must stay alive while the button draws.
    m_Normal = *normal;
    m_Highlight = *highlight;
    m_pTexture = texture;
    return S_OK;
}

// Both copies are needed: Draw asks m_SelectMode whether to show the highlight and m_Blink how
// strong it is.
void CGsMenuButton::SetSelectMode(DWORD mode) {
    m_SelectMode = mode;
    m_Blink.SetMode(mode);
}

void CGsMenuButton::SetFocus(bool focus) {
    if (m_pItem != nullptr && focus) {
        m_pItem->SetFocus(false);
    } else if (m_pItem != nullptr) {
        m_pItem->KillFocus();
    }
}

void CGsMenuButton::SetPosition(INT32 x, INT32 y) {
    if (m_pItem != nullptr) {
        m_pItem->SetPosition(x, y);
    }
}

void CGsMenuButton::SetSize(INT32 width, INT32 height) {
    if (m_pItem != nullptr) {
        m_pItem->SetSize(width, height);
    }
}

HRESULT CGsMenuButton::Update(DWORD elapsedMs) {
    return m_Blink.Update(elapsedMs);
}

HRESULT CGsMenuButton::DrawPiece(const SGameMenuPiece& piece, INT32 x, INT32 y, DWORD rgb,
                                 WORD alpha) {
    // The piece's x and y are offsets from the item's position. With the pivot at 0, 0 a scale
    // other than 1 grows the piece from its top left corner.
    const RECT source = {piece.sx, piece.sy, piece.sx + piece.width, piece.sy + piece.height};
    return DrawTexture(&g_Graphics, nullptr, x + piece.x, y + piece.y, m_pTexture, &source, 0, 0,
                       m_Scale, m_Scale, 0, rgb, alpha, piece.blend);
}

HRESULT CGsMenuButton::Draw(DWORD alpha, bool hover, bool highlightAsBase) {
    if (m_pTexture == nullptr || m_pItem == nullptr || m_Hidden != 0) {
        return S_OK;
    }
    // Clamped before narrowing, since 65536 would become 0 in a WORD.
    const WORD full = static_cast<WORD>(std::min<DWORD>(alpha, 255));
    // The page's fade scales the blink: a blink value of 128 at alpha 128 gives 16384 / 255 = 64.
    const WORD highlightAlpha = static_cast<WORD>(m_Blink.GetValue() * full / 255);
    const DWORD rgb = m_Disabled != 0 ? kGrey : kWhite;
    const INT32 x = m_pItem->GetAbsX();
    const INT32 y = m_pItem->GetAbsY();
    HRESULT hr = DrawPiece(highlightAsBase ? m_Highlight : m_Normal, x, y, rgb, full);
    // Select mode wins over hover, which counts only in mode 0.
    if (SUCCEEDED(hr) && m_SelectMode != 0) {
        if (m_HighlightStyle == StylePulse) {
            const SGameMenuPiece& p = m_Highlight;
            const float halfW = static_cast<float>(p.width) / 2;
            const float halfH = static_cast<float>(p.height) / 2;
            const float pulse = static_cast<float>(m_Blink.GetValue()) / 255.0f;
            // For a 100 pixel piece at scale 1 and full pulse this is 20 / 100 * 1 + 1 = 1.2. The
            // max keeps a zero width from dividing by zero.
            const float scale =
                kPulseGrowth / static_cast<float>(std::max(p.width, 1)) * pulse + m_Scale;
            const RECT source = {p.sx, p.sy, p.sx + p.width, p.sy + p.height};
            g_Graphics.ApplyTextureFilter(0);
            // Moves the pivot to the centre of the scaled base, so the pulse grows evenly around
            // it. With width 100 and m_Scale 2 the shift is 50 * 2 - 50 = 50, which puts the pivot
            // at 100, the middle of the 200 pixel base.
            hr = DrawTextureF(&g_Graphics, nullptr,
                              static_cast<float>(x + p.x) + halfW * m_Scale - halfW,
                              static_cast<float>(y + p.y) + halfH * m_Scale - halfH, m_pTexture,
                              &source, halfW, halfH, scale, scale, 0, rgb, highlightAlpha, 1);
            // Point filtering is set again even when the draw failed, so the filter chosen for the
            // scaled piece does not carry over to later draws.
            g_Graphics.SetPointFilter(0);
        } else {
            hr = DrawPiece(m_Highlight, x, y, rgb, highlightAlpha);
        }
    } else if (SUCCEEDED(hr) && hover) {
        hr = DrawPiece(m_Highlight, x, y, rgb, full);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
