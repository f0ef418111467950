/*
 * Draws numbers, text labels and pictures for the game's own screens through the shared g_Graphics
 * device. Each helper is set up first (Create, Setup or Load) and then drawn with a position and
 * an alpha. A picture passes through two stages: it is decoded into the system copy held by the
 * base class, then turned into the video texture that the draw calls use. Failures are logged
 * where they occur and returned as an HRESULT.
 */
#include "game/gamemenu/status/SZSprite.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/battlepart/TextLabel.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

// Callers pass alpha as a plain INT32 that may leave the range during an animation: -20 becomes 0
// and 300 becomes 255, where a bare cast to WORD would turn -20 into 65516.
WORD ClampAlpha(INT32 alpha) {
    return static_cast<WORD>(std::clamp(alpha, 0, 255));
}

// Takes the caller's source location, so the log names the failing call and not this helper, and
// hands hr back for use in a return statement.
HRESULT Failed(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    return hr;
}

} // namespace

// ---- CSZDigit

HRESULT CSZDigit::Create(DWORD quadCount, CVTexture* texture, const INT32* table) {
    // The table must hold all 105 words, because the copy below reads that many whatever the
    // caller filled in.
    if (table == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    const HRESULT hr = m_Sprite.Initialize(quadCount);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    // The texture is borrowed and must outlive this object's draws; the table is copied, so the
    // caller's array may go away.
    m_Texture = texture;
    // The raw copy is valid only while 15 SSpritePart records take exactly 105 INT32 words, seven
    // for each piece.
    static_assert(sizeof(m_Table) == SZ_DIGIT_TABLE_WORDS * sizeof(INT32));
    std::memcpy(m_Table, table, sizeof(m_Table));
    return S_OK;
}

// Blend mode and texture are set before the digits are added, then the sprite is drawn at once, so
// each call is a complete draw of one number.
HRESULT CSZDigit::Draw(INT32 x, INT32 y, INT32 alpha, INT32 value, DWORD flags, DWORD colour,
                       DWORD blendMode) {
    HRESULT hr = m_Sprite.SetBlendMode(blendMode);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    hr = m_Sprite.SetTexture(m_Texture);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    hr = CGsSprite::AddNumber(&m_Sprite, x, y, colour, ClampAlpha(alpha), m_Table, flags,
                              static_cast<INT64>(value), 0);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    m_Sprite.Draw(&g_Graphics, nullptr);
    return S_OK;
}

// ---- CSZText

CSZText::CSZText() : m_Label(new (std::nothrow) CTextLabel) {}

CSZText::~CSZText() {
    delete m_Label;
}

// Prepares the label and stores the values that DrawStored uses later. Calling it again restyles
// the label, but the label itself is created only if it does not exist yet, so width and height
// reach it just then.
HRESULT CSZText::Setup(const WCHAR* text, INT32 width, INT32 height, INT32 fontSize, INT32 x,
                       INT32 y, INT32 alpha, DWORD colour) {
    if (text == nullptr || m_Label == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    if (!m_Label->IsCreated()) {
        const UINT sizes[] = {static_cast<UINT>(width), static_cast<UINT>(height)};
        const HRESULT hr = m_Label->Create(&g_Graphics, 1, sizes);
        if (FAILED(hr)) {
            return Failed(SRCLOC, hr);
        }
    }
    // Only the pointer is kept, so the caller's text has to stay valid for as long as this label
    // draws it.
    m_Text = text;
    m_Width = width;
    m_Height = height;
    m_FontSize = fontSize;
    m_X = x;
    m_Y = y;
    m_Alpha = alpha;
    m_Colour = colour;
    // The format goes back to its defaults first, so nothing from an earlier Setup or SetHighlight
    // mixes with the flags added below.
    m_Label->ResetFormat();
    STextFormat* format = m_Label->GetFormat();
    format->size = static_cast<WORD>(fontSize);
    format->style.effectFlags |= CHAR_EFFECT_SHADOW;
    // The dark rim that keeps the text readable over pictures.
    format->style.shadowX = 2;
    format->style.shadowY = 2;
    format->style.shadowColor = 0xFF000000u;
    format->style.shadowAlpha = 200;
    const HRESULT hr = m_Label->SetText(m_Text);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

HRESULT CSZText::SetupFrom(const SSZTextSetup* setup) {
    if (setup == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    return Setup(setup->text, setup->width, setup->height, setup->fontSize, setup->x, setup->y,
                 setup->alpha, setup->colour);
}

INT32 CSZText::SetText(const WCHAR* text) {
    if (text == nullptr) {
        return 1;
    }
    // The label is not told here; the next Draw passes the new pointer on.
    m_Text = text;
    return 0;
}

// For text that does not outlive the call: the string moves into m_Owned and m_Text points into
// it. The pointer from GetText is therefore stale after the next SetTextString.
INT32 CSZText::SetTextString(std::u16string text) {
    m_Owned = std::move(text);
    m_Text = m_Owned.c_str();
    return 0;
}

HRESULT CSZText::SetLayoutValue(INT32 value) {
    if (m_Label == nullptr) {
        return Failed(SRCLOC, E_FAIL);
    }
    return m_Label->GetField()->SetLineSpace(value);
}

// On sets bits 0x11 and keeps the others; off clears 0x13, so bit 0x02 goes as well. An align of
// 0x02 becomes 0x13 when on and 0 when off.
void CSZText::SetHighlight(bool on) {
    if (m_Label == nullptr) {
        return;
    }
    DWORD& flags = m_Label->GetFormat()->align;
    flags = on ? (flags | 0x11u) : (flags & ~0x13u);
}

// Draws the current m_Text at the given place; the position, alpha and colour kept by Setup are
// neither used nor changed.
HRESULT CSZText::Draw(INT32 x, INT32 y, INT32 alpha, DWORD colour) {
    if (m_Label == nullptr) {
        return Failed(SRCLOC, E_FAIL);
    }
    const HRESULT hr = m_Label->Draw(x, y, m_Text, alpha, colour);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZText::DrawStored() {
    return Draw(m_X, m_Y, m_Alpha, m_Colour);
}

void CSZText::Release() {
    if (m_Label != nullptr) {
        m_Label->Release();
    }
}

// ---- CSZTexture

RECT SZPartSource(const SSZPart& part) {
    // Turns a size into edges: a part with source (0, 160) and size 30 by 35 gives left 0, top
    // 160, right 30, bottom 195.
    return RECT{part.sx, part.sy, part.sx + part.width, part.sy + part.height};
}

CSZTexture::~CSZTexture() {
    if (m_Video != nullptr) {
        g_Graphics.DeleteVTexture(m_Video);
        m_Video = nullptr;
    }
}

// Decodes picture number index of the container and builds the video texture from it. The old
// video texture is deleted before the arguments are checked, so a failed call leaves nothing to
// draw.
HRESULT CSZTexture::Load(const WCHAR* archive, const WCHAR* container, DWORD index,
                         const WCHAR* debugName, CDebugHierarchy* owner) {
    if (m_Video != nullptr) {
        g_Graphics.DeleteVTexture(m_Video);
        m_Video = nullptr;
    }
    if (archive == nullptr || container == nullptr || debugName == nullptr || owner == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    m_Archive = archive;
    m_Container = container;
    m_DebugName = debugName;
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, archive, container, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(this, nullptr, file.GetNativeHandle(), index, true, 0, 0, 0,
                                       container, nullptr, 0);
    }
    // The decoded picture is in memory by now, so the file is closed on success and failure alike,
    // before the video texture is made.
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&m_Video, this, 1, false, debugName, true);
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

// Reads another picture at (placeX, placeY) and uploads it into the video texture that Load
// created, so pointers from GetVideo stay valid. Without an earlier successful Load it ends in
// E_FAIL.
HRESULT CSZTexture::Reload(const WCHAR* archive, const WCHAR* container, INT32 placeX, INT32 placeY,
                           INT32 index) {
    if (archive == nullptr || container == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    // A negative index means the first picture; it would turn into a huge number in the DWORD cast
    // below.
    index = std::max(index, 0);
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, archive, container, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(this, nullptr, file.GetNativeHandle(),
                                       static_cast<DWORD>(index), false, placeX, placeY, 0,
                                       container, nullptr, 0);
    }
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = m_Video != nullptr ? m_Video->Upload(true) : E_FAIL;
    }
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return S_OK;
}

void CSZTexture::Release() {
    if (m_Video != nullptr) {
        g_Graphics.DeleteVTexture(m_Video);
        m_Video = nullptr;
    }
    // The system copy too, or a reload leaks the earlier picture.
    CSTexture::Release();
}

// Works on the existing video texture only and does not read the container again.
HRESULT CSZTexture::Restore() {
    if (m_Video == nullptr) {
        return Failed(SRCLOC, E_FAIL);
    }
    const HRESULT hr = m_Video->TempRestore();
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZTexture::Draw(INT32 x, INT32 y, INT32 alpha, const RECT* source, DWORD blendMode) {
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, x, y, m_Video, source, 0.0f, 0.0f, 1.0f,
                                   1.0f, 0.0f, 0xFFFFFF, ClampAlpha(alpha), blendMode);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZTexture::DrawPart(const SSZPart* part, INT32 alpha, DWORD blendMode) {
    if (part == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    const RECT source = SZPartSource(*part);
    return Draw(part->x, part->y, alpha, &source, blendMode);
}

// Scales and rotates about the middle of a width by height area. Those two give only the pivot;
// the piece of the picture comes from source.
HRESULT CSZTexture::DrawEx(INT32 x, INT32 y, INT32 alpha, INT32 width, INT32 height, float scaleX,
                           float scaleY, float rotation, const RECT* source, DWORD colour,
                           DWORD blendMode) {
    // The same half goes into the position and the centre, so the rounding of odd sizes cancels
    // out: x 10 and width 35 give a half of 17, drawn at 27 with centre 17.
    const INT32 halfW = width / 2;
    const INT32 halfH = height / 2;
    const HRESULT hr = DrawTexture(&g_Graphics, nullptr, x + halfW, y + halfH, m_Video, source,
                                   static_cast<float>(halfW), static_cast<float>(halfH), scaleX,
                                   scaleY, rotation, colour, ClampAlpha(alpha), blendMode);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return hr;
}

HRESULT CSZTexture::DrawPartEx(const SSZPart* part, INT32 offsetX, INT32 offsetY, INT32 alpha,
                               float rotation, float scale, DWORD colour, DWORD blendMode) {
    if (part == nullptr) {
        return Failed(SRCLOC, E_INVALIDARG);
    }
    const RECT source = SZPartSource(*part);
    return DrawEx(part->x + offsetX, part->y + offsetY, alpha, part->width, part->height, scale,
                  scale, rotation, &source, colour, blendMode);
}

HRESULT CSZTexture::DrawPartEx(const SSZPart* part, POINT offset, INT32 alpha, float rotation,
                               float scale, DWORD colour, DWORD blendMode) {
    return DrawPartEx(part, offset.x, offset.y, alpha, rotation, scale, colour, blendMode);
}

HRESULT CSZTexture::FillRect(INT32 x, INT32 y, INT32 width, INT32 height, INT32 alpha, float scaleX,
                             float scaleY, float rotation, DWORD colour, DWORD blendMode) {
    // A shrinking animation that overshoots below zero draws nothing and still counts as success.
    // A negative rotation is likewise taken as 0 below.
    if (scaleX < 0.0f || scaleY < 0.0f) {
        return S_OK;
    }
    const RECT rect{x, y, x + width, y + height};
    const HRESULT hr = DrawFillRect(&g_Graphics, &rect, 0, 0, scaleX, scaleY,
                                    std::max(rotation, 0.0f), colour, ClampAlpha(alpha), blendMode);
    if (FAILED(hr)) {
        return Failed(SRCLOC, hr);
    }
    return hr;
}
