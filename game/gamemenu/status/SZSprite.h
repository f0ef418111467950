// Small sprite helpers of the game's own screens: numbers from a digit table, one-line text
// labels, pictures of image containers, and the interpolation helpers their animations share.
#pragma once

#include <string>

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "game/gamemenu/status/SZPart.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTextLabel;
class CDebugHierarchy;

// A digit table: 15 pieces of 7 words (digits 0-9, plus, minus, prefix, separator, spare).
constexpr DWORD SZ_DIGIT_TABLE_WORDS = 105;
// 105 / 7 = 15 pieces.
constexpr DWORD SZ_DIGIT_TABLE_PIECES = SZ_DIGIT_TABLE_WORDS / 7;

// Draws whole numbers with the digit pictures of one texture. Create has to succeed before Draw,
// and the texture's owner must keep it alive in between.
class CSZDigit {
public:
    HRESULT Create(DWORD quadCount, CVTexture* texture, const INT32* table);
    HRESULT Draw(INT32 x, INT32 y, INT32 alpha, INT32 value, DWORD flags, DWORD colour,
                 DWORD blendMode);

    CGsSprite m_Sprite;
    CVTexture* m_Texture = nullptr; // not owned
    // A copy of the caller's table, public so that a page can pass it to its own sprites as well.
    SSpritePart m_Table[SZ_DIGIT_TABLE_PIECES] = {};
};

// {text, area width, area height, font size, x, y, alpha, colour}.
struct SSZTextSetup {
    // Borrowed: Setup keeps this pointer, so it should refer to a literal or to other text that
    // outlives the label.
    const WCHAR* text;
    INT32 width;
    INT32 height;
    INT32 fontSize;
    INT32 x;
    INT32 y;
    INT32 alpha;
    DWORD colour;
};

// Owns one text label and remembers what to draw with it. Setup creates the label, after which the
// text can be swapped without another Setup. Copying is deleted because the destructor deletes
// m_Label.
class CSZText {
public:
    CSZText();
    ~CSZText();
    CSZText(const CSZText&) = delete;
    CSZText& operator=(const CSZText&) = delete;

    HRESULT Setup(const WCHAR* text, INT32 width, INT32 height, INT32 fontSize, INT32 x, INT32 y,
                  INT32 alpha, DWORD colour);
    HRESULT SetupFrom(const SSZTextSetup* setup);
    // 1 and no change for null; the text is borrowed, not copied.
    INT32 SetText(const WCHAR* text);
    INT32 SetTextString(std::u16string text);
    // Sets the line spacing of the label's text field.
    HRESULT SetLayoutValue(INT32 value);
    void SetHighlight(bool on);
    HRESULT Draw(INT32 x, INT32 y, INT32 alpha, DWORD colour);
    HRESULT DrawStored();
    void Release();

    CTextLabel* GetLabel() const { return m_Label; }
    const WCHAR* GetText() const { return m_Text; }

    // Owned; null if the allocation in the constructor failed, which the methods check before they
    // use it.
    CTextLabel* m_Label = nullptr;
    // Points either at the caller's text or into m_Owned.
    const WCHAR* m_Text = u"NULL";
    INT32 m_Width = 128;
    INT32 m_Height = 128;
    INT32 m_FontSize = 32;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    INT32 m_Alpha = 255;
    DWORD m_Colour = 0xFFFFFF;
    std::u16string m_Owned;
};

RECT SZPartSource(const SSZPart& part);

// A picture with two copies: the system copy in the CSTexture base and the video texture owned
// here. Load makes both, Reload changes their contents, and Release drops both.
class CSZTexture : public CSTexture {
public:
    CSZTexture() = default;
    ~CSZTexture() override;
    CSZTexture(const CSZTexture&) = delete;
    CSZTexture& operator=(const CSZTexture&) = delete;

    HRESULT Load(const WCHAR* archive, const WCHAR* container, DWORD index, const WCHAR* debugName,
                 CDebugHierarchy* owner);
    HRESULT Reload(const WCHAR* archive, const WCHAR* container, INT32 placeX, INT32 placeY,
                   INT32 index);
    void Release() override;
    HRESULT Restore();
    HRESULT Draw(INT32 x, INT32 y, INT32 alpha, const RECT* source, DWORD blendMode);
    HRESULT DrawPart(const SSZPart* part, INT32 alpha, DWORD blendMode);
    HRESULT DrawEx(INT32 x, INT32 y, INT32 alpha, INT32 width, INT32 height, float scaleX,
                   float scaleY, float rotation, const RECT* source, DWORD colour, DWORD blendMode);
    HRESULT DrawPartEx(const SSZPart* part, INT32 offsetX, INT32 offsetY, INT32 alpha,
                       float rotation, float scale, DWORD colour, DWORD blendMode);
    HRESULT DrawPartEx(const SSZPart* part, POINT offset, INT32 alpha, float rotation, float scale,
                       DWORD colour, DWORD blendMode);
    static HRESULT FillRect(INT32 x, INT32 y, INT32 width, INT32 height, INT32 alpha, float scaleX,
                            float scaleY, float rotation, DWORD colour, DWORD blendMode);

    CVTexture* GetVideo() const { return m_Video; }

    // Owned and freed through g_Graphics; null before a successful Load and after Release.
    CVTexture* m_Video = nullptr;
    std::u16string m_Archive;
    std::u16string m_Container;
    std::u16string m_DebugName;
};

// The factor is pi / 180, so 180 degrees give about 3.14159.
inline float CSZ_DegToRad(float degrees) {
    return degrees * 0.017453293f;
}
// Values of t outside 0 to 1 stop at the ends, so an animation that runs over its time rests on b.
inline float CSZ_LerpClamped(float a, float b, float t) {
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return t * b + (1.0f - t) * a;
}
// The cast drops the fraction: from 0 to 255 at t 0.5 gives 127.5 and returns 127.
inline INT32 CSZ_LerpInt(INT32 a, INT32 b, float t) {
    return static_cast<INT32>(CSZ_LerpClamped(static_cast<float>(a), static_cast<float>(b), t));
}
inline POINT CSZ_LerpPoint(POINT a, POINT b, float t) {
    return POINT{CSZ_LerpInt(a.x, b.x, t), CSZ_LerpInt(a.y, b.y, t)};
}
