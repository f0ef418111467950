// The pieces the dungeon's panels are built from: textured parts cut out of a picture, push
// buttons with a blinking highlight, numbers drawn from a digit strip and single text lines.
// Owners keep them by value in arrays.
#pragma once

#include "common/directgraphics/DrawSprite.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "game/statusunit/StatusUnitRecords.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"
#include "platform/d3d/D3D9.h"

// Declares the pieces with defaults for their fields, so owners can hold arrays of them before
// anything is loaded. Parts, numbers and texts start hidden and buttons disabled. Create connects
// or fills a piece, setters change its fields between frames, and Draw or the button's getters
// read them. Textures and sprites are held by pointer and not released here, while a text owns its
// field and its glyph cache.
class CVTexture;
class CGsSprite;

// The destructor leaves both pointers alone, so the texture and the sprite have to outlive the
// piece.
class CScreenBase {
public:
    CScreenBase() = default;
    virtual ~CScreenBase() = default;

    CVTexture* GetTexture() const { return m_pTexture; }
    CGsSprite* GetSprite() const { return m_pSprite; }
    bool IsVisible() const { return m_Visible; }
    void SetVisible(bool on) { m_Visible = on; }

protected:
    CVTexture* m_pTexture = nullptr;
    CGsSprite* m_pSprite = nullptr;
    bool m_Visible = false;
};

class CGraphicParts : public CScreenBase {
public:
    CGraphicParts() = default;
    ~CGraphicParts() override = default;

    HRESULT Create(CVTexture* texture, CGsSprite* sprite, INT32 x, INT32 y, INT32 sourceX,
                   INT32 sourceY, INT32 width, INT32 height);
    HRESULT CreateFromRecord(CVTexture* texture, CGsSprite* sprite, const SGraphicPartRecord& r) {
        return Create(texture, sprite, r.x, r.y, r.sourceX, r.sourceY, r.width, r.height);
    }
    HRESULT Bind(CVTexture* texture, CGsSprite* sprite);
    HRESULT SetTexture(CVTexture* texture);

    // Values above 255 are cut to 255; a negative number arrives as a huge unsigned one and ends
    // up fully opaque too.
    void SetAlpha(DWORD alpha) { m_Alpha = WORD(alpha > 255 ? 255 : alpha); }
    WORD GetAlpha() const { return m_Alpha; }
    void SetColour(DWORD rgb) { m_Colour = rgb; }
    DWORD GetColour() const { return m_Colour; }
    void SetDrawMode(DWORD blend) { m_Blend = blend; }
    DWORD GetDrawMode() const { return m_Blend; }
    void SetScale(float x, float y) {
        m_ScaleX = x;
        m_ScaleY = y;
    }
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }
    void SetRotation(float r) { m_Rotation = r; }
    void SetSourceRect(INT32 left, INT32 top, INT32 right, INT32 bottom);
    // Owners may move the rectangle in place; SetSourceRect keeps the float copy in step.
    RECT* GetSourceRect() { return &m_Source; }
    void SetPosition(float x, float y) {
        m_X = x;
        m_Y = y;
    }
    float GetX() const { return m_X; }
    float GetY() const { return m_Y; }
    // Shifts the part without losing its position; Draw multiplies the offset by the scale.
    void SetOffset(float x, float y) {
        m_OffsetX = x;
        m_OffsetY = y;
    }
    float GetOffsetX() const { return m_OffsetX; }
    float GetOffsetY() const { return m_OffsetY; }
    float GetCentreX() const { return m_CentreX; }
    float GetCentreY() const { return m_CentreY; }
    // Scales and rotates about the middle without moving on the screen.
    void CentreOrigin();

    // 1 while invisible.
    HRESULT Draw();

private:
    RECT m_Source = {};
    float m_SourceF[4] = {};
    float m_X = 0;
    float m_Y = 0;
    float m_OffsetX = 0;
    float m_OffsetY = 0;
    // Zero, the top left corner, until CentreOrigin sets it to half the source size.
    float m_CentreX = 0;
    float m_CentreY = 0;
    float m_ScaleX = 1;
    float m_ScaleY = 1;
    float m_Rotation = 0;
    DWORD m_Colour = 0xFFFFFF;
    WORD m_Alpha = 255;
    DWORD m_Blend = BLEND_NORMAL;
};

// Keeps the hit rectangle, the state and the blink level; the owner learns from GetPart which part
// shows the highlight.
class CSimpleButton {
public:
    enum : DWORD { StateNormal = 0, StateFocused = 1, StatePressed = 2, StateCount = 3 };

    HRESULT Create(const SSimpleButtonRecord* record);
    bool HitTest(INT32 x, INT32 y) const;
    HRESULT SetState(DWORD state);
    DWORD GetState() const { return m_State; }
    void Enable(bool on) { m_Enabled = on; }
    bool IsEnabled() const { return m_Enabled; }
    DWORD GetPart() const { return m_Part; }
    const RECT& GetHitRect() const { return m_Hit; }
    // 1 while disabled.
    HRESULT UpdateBlink(DWORD ms);
    WORD GetBlinkAlpha() const { return m_BlinkAlpha; }

private:
    DWORD m_State = StateNormal;
    bool m_Enabled = false;
    DWORD m_Part = 0;
    RECT m_Hit = {};
    // Highlight strength from 0 to 255: a constant 255 in the normal state, a one-second triangle
    // in the others.
    WORD m_BlinkAlpha = 0;
    DWORD m_BlinkTime = 0;
};

class CSimpleNumber {
public:
    // Ten digits, pieces 0 to 9, followed by five for signs and separators; piece 0 also gives the
    // centre.
    static constexpr DWORD kPieces = 15;

    CSimpleNumber();
    virtual ~CSimpleNumber() = default;

    // layout: 15 pieces, or null for the built-in 30 x 55 digits of row 601.
    HRESULT Create(CGsSprite* sprite, const SSpritePart* layout);
    void SetPosition(INT32 x, INT32 y) {
        m_X = x;
        m_Y = y;
    }
    void SetOffset(INT32 x, INT32 y) {
        m_OffsetX = x;
        m_OffsetY = y;
    }
    // Stored unsigned and cast back on reading: -5 is kept as 2^64 - 5 and comes out as -5 again.
    void SetValue(INT64 value) { m_Value = UINT64(value); }
    INT64 GetValue() const { return INT64(m_Value); }
    void SetColour(DWORD rgb) { m_Colour = rgb; }
    void SetAlpha(DWORD alpha) { m_Alpha = WORD(alpha > 255 ? 255 : alpha); }
    void SetExtraFlags(DWORD flags) { m_ExtraFlags = flags; }
    void SetVisible(bool on) { m_Visible = on; }
    bool IsVisible() const { return m_Visible; }
    const SSpritePart* GetLayout() const { return m_Layout; }

    // Queues the number into the batch; 1 while invisible.
    HRESULT Draw();

private:
    CGsSprite* m_pSprite = nullptr;
    UINT64 m_Value = 0;
    bool m_Visible = false;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    float m_ScaleX = 1;
    float m_ScaleY = 1;
    INT32 m_CentreX = 0;
    INT32 m_CentreY = 0;
    SSpritePart m_Layout[kPieces] = {};
    // Draw joins this with m_ExtraFlags by a bitwise or, so extra flags add to the right alignment
    // and can't remove it.
    DWORD m_BaseFlags = NUMBER_ALIGN_RIGHT;
    DWORD m_ExtraFlags = 0;
    WORD m_Alpha = 255;
    DWORD m_Colour = 0xFFFFFF;
};

// One line of text with a glyph cache of its own. Create must succeed before SetPosition, SetText
// or Draw; Release may be called at any time, also twice.
class CSimpleText {
public:
    CSimpleText() = default;
    ~CSimpleText();
    // The text pointer in a copy's m_Format would still lead into the m_Text of the first object.
    CSimpleText(const CSimpleText&) = delete;
    CSimpleText& operator=(const CSimpleText&) = delete;

    HRESULT Create();
    void Release();
    // Give the glyph cache's device textures up for now and make them again.
    HRESULT TempRelease();
    HRESULT TempRestore();
    HRESULT SetPosition(INT32 x, INT32 y);
    HRESULT SetText(const WCHAR* text);
    void SetVisible(bool on) { m_Visible = on; }
    bool IsVisible() const { return m_Visible; }
    void SetAlpha(DWORD alpha) { m_Alpha = WORD(alpha > 255 ? 255 : alpha); }
    INT32 GetX() const { return m_X; }
    INT32 GetY() const { return m_Y; }
    CTextField* GetField() { return &m_Field; }
    // 1 while invisible.
    HRESULT Draw();

private:
    CTextField m_Field;
    CTextFieldCharTextureBuffer m_Glyphs;
    // True once the glyph cache exists, even if a later step of Create failed; Release does its
    // work only then.
    bool m_Created = false;
    bool m_Visible = false;
    WORD m_Alpha = 255;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    D3DVIEWPORT9 m_Viewport = {0, 0, 800, 600, 0.0f, 1.0f};
    // The characters the format points at: at most 127 and a terminator.
    WCHAR m_Text[128] = {};
    STextFormat m_Format = {};
};
