// One short text on the screen: a text field with its record and, normally, a glyph cache of
// its own sized for the label.
#pragma once

#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldUtility.h"

class CGraphics;
class CTextFieldCharTextureBuffer;

class CTextLabel {
public:
    static constexpr DWORD kTextChars = 512;

    CTextLabel();
    ~CTextLabel();
    CTextLabel(const CTextLabel&) = delete;
    CTextLabel& operator=(const CTextLabel&) = delete;

    // count 0 or no sizes: the glyphs go into externalCache. sizes: width and height of the
    // label's own glyph texture.
    HRESULT CreateEx(CGraphics* graphics, CTextFieldCharTextureBuffer* externalCache, DWORD count,
                     const UINT* sizes);
    HRESULT Create(CGraphics* graphics, DWORD count, const UINT* sizes);
    void Release();
    void ResetFormat();
    // A null text or colour keeps what is set.
    HRESULT SetTextEx(const WCHAR* text, const DWORD* colour);
    HRESULT SetText(const WCHAR* text);
    HRESULT Draw(INT32 x, INT32 y, const WCHAR* text, INT32 alpha, DWORD colour);

    bool IsCreated() const { return m_Graphics != nullptr; }
    STextFormat* GetFormat() { return &m_Record; }
    const WCHAR* GetText() const { return m_Text; }
    CTextField* GetField() { return &m_Field; }
    CTextFieldCharTextureBuffer* GetCache() const { return m_Cache; }

private:
    // How many characters (with the terminator) the glyph texture holds at the font size.
    DWORD GetCapacity() const;

    CGraphics* m_Graphics = nullptr;
    bool m_ExternalCache = false;
    CTextFieldCharTextureBuffer* m_Cache = nullptr;
    CTextField m_Field;
    INT32 m_CacheWidth = 0;
    INT32 m_CacheHeight = 0;
    WCHAR m_Text[kTextChars] = {};
    STextFormat m_Record{};
};
