/*
 * Draws the title bar at the top of the menu, the scrolling text line at the bottom and an 800 by
 * 600 help picture, and fades each of them in and out. Calls such as SetMode, Show and Hide only
 * set a state; the next Update starts the tweens, and later ones copy the tween values into the
 * alphas until the state returns to 0, which means at rest. Draw queues pieces into a sprite batch
 * and then flushes it. The header and footer borrow the texture given to Load, while the help
 * image creates and deletes its own.
 */
#include "game/gamemenu/Common/GameMenu_Header.h"

#include <algorithm>
#include <cmath>

#include "common/directgraphics/DirectGraphics.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/gamemenu/Common/GameMenu_Bg.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

// The values are x, y, source x, source y, width, height and blend: an 800 by 40 bar taken from
// (1, 1) in the texture.
const SGameMenuPiece kGameMenuHeaderBar = {0, 0, 1, 1, 800, 40, 0};
// The source rows of modes 4 and 5 are the other way round in the texture.
const SGameMenuPiece kGameMenuHeaderTitles[kGameMenuHeaderModes] = {
    {0, 0, 0, 0, 0, 0, 0},      {0, 0, 1, 74, 319, 40, 0},  {0, 0, 1, 115, 319, 40, 0},
    {0, 0, 1, 156, 319, 40, 0}, {0, 0, 1, 238, 319, 40, 0}, {0, 0, 1, 197, 319, 40, 0},
    {0, 0, 1, 279, 319, 40, 0}, {0, 0, 1, 320, 319, 40, 0}, {0, 0, 1, 361, 319, 40, 0},
};
const SGameMenuPiece kGameMenuFooterBar = {0, 571, 1, 43, 800, 30, 0};

namespace {

constexpr DWORD kBatchQuads = 256;
constexpr DWORD kHeaderFadeMs = 300;
constexpr DWORD kTitleSwitchMs = 150;
constexpr DWORD kFooterFadeMs = 300;
constexpr DWORD kHelpFadeMs = 150;
constexpr float kHelpZoom = 0.5f;
constexpr INT32 kLineX = 40;
constexpr INT32 kLineY = 575;
constexpr INT32 kLineFontSize = 20;
constexpr INT32 kLineCharSpace = -2;
// Shortest distance between the two copies of the footer line.
constexpr INT32 kLineMinScroll = 800;
// Gap in pixels between the end of a long line and its next copy.
constexpr INT32 kLineTrail = 200;
constexpr INT32 kLineStartDelayMs = 500;
constexpr float kLineSpeed = 100.0f; // pixels per second
constexpr UINT kLineCacheSizes[2] = {1024, 64};

WORD TweenAlpha(const CTweenValue& tween) {
    return static_cast<WORD>(tween.GetValue());
}

} // namespace

HRESULT AddGameMenuPiece(CGsSprite* batch, const SGameMenuPiece& piece, INT32 x, INT32 y,
                         float scale, DWORD rgb, WORD alpha) {
    // An empty piece counts as success. Title 0 is all zeros and relies on this to draw nothing.
    if (piece.width <= 0 || piece.height <= 0) {
        return S_OK;
    }
    // This only queues the sprite, and piece.blend is not used: the blend mode set on the batch
    // applies to everything in it.
    const RECT source = {piece.sx, piece.sy, piece.sx + piece.width, piece.sy + piece.height};
    return batch->AddSprite(x + piece.x, y + piece.y, &source, 0, 0, scale, scale, 0, rgb, alpha);
}

// ---- header

HRESULT CGameMenu_Header::Load(CVTexture* common) {
    if (common == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_State = 0;
    m_BarAlpha = m_TitleAlpha = m_PrevAlpha = 0;
    m_Mode = m_PrevMode = 0;
    m_Shown = 0;
    m_pTexture = common;
    m_Batch.Release();
    return m_Batch.Initialize(kBatchQuads);
}

// A hidden header fades in as a whole; a shown one keeps its bar and crossfades the titles. A
// header that is still fading out counts as shown, so calling this then cancels the fade and
// brings the bar back to full.
void CGameMenu_Header::SetMode(DWORD mode) {
    m_TitleAlpha = 0;
    if (m_Shown == 0) {
        m_PrevMode = 0;
        m_BarAlpha = 0;
        m_PrevAlpha = 0;
        m_State = 1;
    } else {
        // Has to be saved before m_Mode is overwritten below, or the old title could not fade out.
        m_PrevMode = m_Mode;
        m_BarAlpha = 255;
        m_PrevAlpha = 255;
        m_State = 3;
    }
    m_Shown = 1;
    // A mode out of range becomes 0, the blank title, which keeps the table index in Draw valid.
    m_Mode = mode < kGameMenuHeaderModes ? mode : 0;
}

// m_Shown stays set until the fade has ended in Disappearing.
void CGameMenu_Header::Hide() {
    m_BarAlpha = 255;
    m_State = 5;
}

void CGameMenu_Header::Appear() {
    m_BarTween.StartMs(kHeaderFadeMs, 0, 255, 0);
    m_TitleTween.StartMs(kHeaderFadeMs, 0, 255, 0);
    m_BarAlpha = m_TitleAlpha = 0;
    m_State = 2;
}

void CGameMenu_Header::Appearing() {
    if (m_BarTween.IsRunning() || m_TitleTween.IsRunning()) {
        m_BarAlpha = TweenAlpha(m_BarTween);
        m_TitleAlpha = TweenAlpha(m_TitleTween);
        return;
    }
    // Both tweens have stopped; setting the end values directly means the result does not depend
    // on the last value read.
    m_BarAlpha = m_TitleAlpha = 255;
    m_State = 0;
}

void CGameMenu_Header::Switch() {
    m_PrevTween.StartMs(kTitleSwitchMs, 255, 0, 0);
    m_TitleTween.StartMs(kTitleSwitchMs, 0, 255, 0);
    m_BarAlpha = 255;
    m_PrevAlpha = 255;
    m_TitleAlpha = 0;
    m_State = 4;
}

void CGameMenu_Header::Switching() {
    if (m_PrevTween.IsRunning() || m_TitleTween.IsRunning()) {
        m_PrevAlpha = TweenAlpha(m_PrevTween);
        m_TitleAlpha = TweenAlpha(m_TitleTween);
        return;
    }
    // m_PrevMode keeps the old title, so its alpha of 0 is what hides it from now on.
    m_TitleAlpha = 255;
    m_PrevAlpha = 0;
    m_State = 0;
}

void CGameMenu_Header::Disappear() {
    m_BarTween.StartMs(kHeaderFadeMs, 255, 0, 0);
    m_TitleTween.StartMs(kHeaderFadeMs, 255, 0, 0);
    m_BarAlpha = m_TitleAlpha = 255;
    // Drops the old title at once if hiding interrupts a crossfade.
    m_PrevAlpha = 0;
    m_State = 6;
}

void CGameMenu_Header::Disappearing() {
    if (m_BarTween.IsRunning() || m_TitleTween.IsRunning()) {
        m_BarAlpha = TweenAlpha(m_BarTween);
        m_TitleAlpha = TweenAlpha(m_TitleTween);
        return;
    }
    m_BarAlpha = m_TitleAlpha = m_PrevAlpha = 0;
    // Only now does the next SetMode take the full fade-in path again.
    m_Shown = 0;
    m_State = 0;
}

HRESULT CGameMenu_Header::Update(DWORD elapsedMs) {
    using Handler = void (CGameMenu_Header::*)();
    // Indexed by m_State, so the order must match the numbers assigned in SetMode, Hide and the
    // handlers. The odd states run once to start tweens and move on to the even state after them,
    // which waits for the tweens to end.
    static constexpr Handler kStates[StateCount] = {
        nullptr,
        &CGameMenu_Header::Appear,
        &CGameMenu_Header::Appearing,
        &CGameMenu_Header::Switch,
        &CGameMenu_Header::Switching,
        &CGameMenu_Header::Disappear,
        &CGameMenu_Header::Disappearing,
    };
    const Handler handler = m_State < StateCount ? kStates[m_State] : nullptr;
    if (handler != nullptr) {
        (this->*handler)();
    }
    // Advanced after the handler, so the Update that starts a fade leaves the alphas at their
    // start values and the elapsed time shows in the next one.
    m_BarTween.AdvanceMs(elapsedMs);
    m_TitleTween.AdvanceMs(elapsedMs);
    m_PrevTween.AdvanceMs(elapsedMs);
    return S_OK;
}

HRESULT CGameMenu_Header::Draw() {
    if (m_pTexture == nullptr) {
        return S_OK;
    }
    HRESULT hr = m_Batch.SetTexture(m_pTexture);
    if (SUCCEEDED(hr)) {
        hr = m_Batch.SetBlendMode(0);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Batch, kGameMenuHeaderBar, 0, 0, 1.0f, 0xFFFFFF, m_BarAlpha);
    }
    if (SUCCEEDED(hr)) {
        // Queued before the current title, so during a crossfade the new title lies on top.
        hr = AddGameMenuPiece(&m_Batch, kGameMenuHeaderTitles[m_PrevMode], 0, 0, 1.0f, 0xFFFFFF,
                              m_PrevAlpha);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Batch, kGameMenuHeaderTitles[m_Mode], 0, 0, 1.0f, 0xFFFFFF,
                              m_TitleAlpha);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Batch.Draw(&g_Graphics, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- footer

HRESULT CGameMenu_Footer::Load(CVTexture* common) {
    if (common == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_State = 0;
    m_Alpha = 0;
    m_Shown = 0;
    m_ScrollOffset = 0;
    m_ScrollLength = 0;
    m_StartDelay = 0;
    m_pTexture = common;
    m_Batch.Release();
    HRESULT hr = m_Batch.Initialize(kBatchQuads);
    if (SUCCEEDED(hr)) {
        hr = m_Line.Create(&g_Graphics, 2, kLineCacheSizes);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Set once Create has succeeded, and before SetText can lay out any text, as that refuses to
    // run on a line that is not created.
    m_Line.GetFormat()->size = kLineFontSize;
    return S_OK;
}

// Starts the states 1, 2 and back to 0 in Update; Hide does the same with 3, 4 and 0.
void CGameMenu_Footer::Show() {
    m_State = 1;
    m_Shown = 1;
    m_Alpha = 0;
}

void CGameMenu_Footer::Hide() {
    m_Alpha = 255;
    m_State = 3;
}

HRESULT CGameMenu_Footer::SetText(const WCHAR* text) {
    if (!m_Line.IsCreated()) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (text == nullptr) {
        m_Line.GetField()->Clear();
        return S_OK;
    }
    CTextField* field = m_Line.GetField();
    HRESULT hr = field->SetCharSpace(kLineCharSpace);
    if (SUCCEEDED(hr)) {
        hr = m_Line.SetText(text);
    }
    if (SUCCEEDED(hr)) {
        hr = field->SetPosition(kLineX, kLineY);
    }
    if (SUCCEEDED(hr)) {
        // Far wider than the screen, to give a long text room to stay on one row.
        hr = field->SetSize(16000, 600);
    }
    if (SUCCEEDED(hr)) {
        // The layout has to be refreshed before its width is measured, because the scroll length
        // below is built from it.
        hr = field->Refresh(false);
    }
    RECT rect = {};
    if (SUCCEEDED(hr)) {
        hr = field->GetTextRect(&rect, false);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The distance after which the scroll repeats. A 1000 pixel text gives 1200; a 300 pixel text
    // gives 500, raised to 800. At 800 or more the second copy starts at x 840 or beyond, off the
    // screen until scrolling begins.
    m_ScrollLength = std::max<INT32>(rect.right - rect.left + kLineTrail, kLineMinScroll);
    m_ScrollOffset = 0;
    m_StartDelay = kLineStartDelayMs;
    return S_OK;
}

HRESULT CGameMenu_Footer::Update(DWORD elapsedMs) {
    switch (m_State) {
        case 1:
            m_Tween.StartMs(kFooterFadeMs, 0, 255, 0);
            m_Alpha = 0;
            m_State = 2;
            break;
        case 2:
            if (m_Tween.IsRunning()) {
                m_Alpha = TweenAlpha(m_Tween);
            } else {
                m_Alpha = 255;
                m_State = 0;
            }
            break;
        case 3:
            m_Tween.StartMs(kFooterFadeMs, 255, 0, 0);
            m_Alpha = 255;
            m_State = 4;
            break;
        case 4:
            if (m_Tween.IsRunning()) {
                m_Alpha = TweenAlpha(m_Tween);
            } else {
                m_Alpha = 0;
                m_Shown = 0;
                m_State = 0;
            }
            break;
        default:
            break;
    }
    m_Tween.AdvanceMs(elapsedMs);
    // Scrolling goes on whatever the fade state is.
    if (m_ScrollLength > 0) {
        if (m_StartDelay > 0) {
            // Time beyond the delay is dropped: with 20 ms left, a 33 ms step gives 0 and
            // scrolling starts on the next Update.
            m_StartDelay = std::max<INT32>(m_StartDelay - static_cast<INT32>(elapsedMs), 0);
        } else {
            m_ScrollOffset += static_cast<float>(elapsedMs) / 1000.0f * kLineSpeed;
            // Wraps after one full period, 1210 becoming 10 at a length of 1200. The second copy
            // then stands where the first one reappears, so no jump is seen.
            m_ScrollOffset = std::fmod(m_ScrollOffset, static_cast<float>(m_ScrollLength));
        }
    }
    return S_OK;
}

HRESULT CGameMenu_Footer::Draw() {
    if (m_pTexture == nullptr) {
        return S_OK;
    }
    HRESULT hr = m_Batch.SetTexture(m_pTexture);
    if (SUCCEEDED(hr)) {
        hr = m_Batch.SetBlendMode(0);
    }
    if (SUCCEEDED(hr)) {
        hr = AddGameMenuPiece(&m_Batch, kGameMenuFooterBar, 0, 0, 1.0f, 0xFFFFFF, m_Alpha);
    }
    if (SUCCEEDED(hr)) {
        // The bar is flushed before the viewport is narrowed, or its left 40 pixels would be cut
        // off.
        hr = m_Batch.Draw(&g_Graphics, nullptr);
    }
    if (SUCCEEDED(hr) && m_ScrollLength > 0) {
        // Clips the text to x 40 to 799 and y 571 to 599, so it disappears at the left margin as
        // it scrolls.
        const D3DVIEWPORT9 line = {40, 571, 760, 29, 0.0f, 1.0f};
        hr = g_Graphics.GetDevice()->SetViewport(&line);
        const INT32 offset = static_cast<INT32>(m_ScrollOffset);
        const DWORD colour = m_Line.GetFormat()->style.faceColor;
        if (SUCCEEDED(hr)) {
            hr = m_Line.Draw(kLineX - offset, kLineY, nullptr, m_Alpha, colour);
        }
        if (SUCCEEDED(hr)) {
            // The second copy follows one scroll length behind. With length 1200 and offset 1190
            // the first copy starts at x -1150 and this one at 50.
            hr = m_Line.Draw(m_ScrollLength - offset + kLineX, kLineY, nullptr, m_Alpha, colour);
        }
        // Runs after a failed draw too, so that later drawing is not clipped to the text strip.
        g_Graphics.ResetViewport();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// ---- help image

CGameMenu_HelpImage::~CGameMenu_HelpImage() {
    Release();
}

void CGameMenu_HelpImage::Release() {
    // The texture has m_System attached as its source, so it is deleted before that is released.
    if (m_pTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_pTexture);
        m_pTexture = nullptr;
    }
    m_System.Release();
    m_Alpha = 0;
    m_Shown = 0;
    m_State = 0;
}

HRESULT CGameMenu_HelpImage::Load() {
    // Prepares the batch only; a picture is not read until Show asks for it.
    Release();
    m_Batch.Release();
    return m_Batch.Initialize(kBatchQuads);
}

HRESULT CGameMenu_HelpImage::LoadPicture(DWORD picture) {
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kGameMenuArchive, kGameMenuHelpImage, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(&m_System, nullptr, file.GetNativeHandle(), picture, true, 0,
                                       0, 0, kGameMenuHelpImage, nullptr, 0);
    }
    file.Close();
    if (FAILED(hr)) {
        return hr;
    }
    // The texture is reused from picture to picture and replaced only when the size differs.
    if (m_pTexture != nullptr && m_pTexture->GetSize() != m_System.GetSize()) {
        g_Graphics.DeleteVTexture(m_pTexture);
        m_pTexture = nullptr;
    }
    if (m_pTexture == nullptr) {
        hr = g_Graphics.CreateVTexture(&m_pTexture, m_System.GetSize(), 1, 0, false, u"");
    }
    if (SUCCEEDED(hr)) {
        // Done for a reused texture as well, because the upload below has to take the newly
        // decoded picture.
        hr = m_pTexture->AttachSource(&m_System);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pTexture->Upload(false);
    }
    return hr;
}

HRESULT CGameMenu_HelpImage::Show(DWORD picture) {
    if (picture >= kGameMenuHelpImages) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Alpha = 0;
    m_State = 1;
    m_Shown = 1;
    const HRESULT hr = LoadPicture(picture);
    if (FAILED(hr)) {
        // Logged only: the caller gets an error just for a picture index out of range. If there is
        // no texture, Draw does nothing.
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

void CGameMenu_HelpImage::Hide() {
    m_Alpha = 255;
    m_State = 3;
}

// Ties zoom to alpha: a tween value of 0 gives 1.5, 127.5 gives 1.25 and 255 gives 1.0. The
// picture shrinks into place as it appears and, with the tween reversed, grows as it fades away.
void CGameMenu_HelpImage::Follow() {
    const float v = m_Tween.GetValue();
    m_Alpha = static_cast<WORD>(v);
    m_Zoom = (255.0f - v) / 255.0f * kHelpZoom + 1.0f;
}

HRESULT CGameMenu_HelpImage::Update(DWORD elapsedMs) {
    switch (m_State) {
        case 1:
            m_Tween.StartMs(kHelpFadeMs, 0, 255, 0);
            m_Alpha = 0;
            m_Zoom = 1.0f + kHelpZoom;
            m_State = 2;
            break;
        case 2:
            if (m_Tween.IsRunning()) {
                Follow();
            } else {
                m_Zoom = 1.0f;
                m_Alpha = 255;
                m_State = 0;
            }
            break;
        case 3:
            m_Tween.StartMs(kHelpFadeMs, 255, 0, 0);
            m_Alpha = 255;
            m_State = 4;
            break;
        case 4:
            if (m_Tween.IsRunning()) {
                Follow();
            } else {
                m_Alpha = 0;
                m_Shown = 0;
                m_State = 0;
            }
            break;
        default:
            break;
    }
    m_Tween.AdvanceMs(elapsedMs);
    return S_OK;
}

HRESULT CGameMenu_HelpImage::Draw() {
    if (m_pTexture == nullptr) {
        return S_OK;
    }
    const RECT source = {0, 0, 800, 600};
    HRESULT hr = m_Batch.SetTexture(m_pTexture);
    if (SUCCEEDED(hr)) {
        hr = m_Batch.SetBlendMode(0);
    }
    if (SUCCEEDED(hr)) {
        // The pivot 400, 300 is the middle of the picture, so zooming keeps it centred. At 1.5 it
        // spans x -200 to 1000, running past the screen on both sides.
        hr = m_Batch.AddSprite(0, 0, &source, 400, 300, m_Zoom, m_Zoom, 0, 0xFFFFFF, m_Alpha);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Batch.Draw(&g_Graphics, nullptr);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
