// A text field on the software device with synthetic box glyphs (em 24: wide characters 24 x 24
// cells, narrow 12 x 24) from face 0 of the font table.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/textcontrol/FontTable.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldChar.h"
#include "platform/gdi/FontContext.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace fieldtest {

// Real glyphs: face 0 of the font table as the system's Gothic, which maps to IPA Gothic.
inline void UseIpaGothicAsFace0() {
    mirabu::UseSyntheticGlyphs(false);
    g_FontTable.RemoveAll();
    const SFontRecord gothic{0, u"ＭＳ ゴシック", u"", SHIFTJIS_CHARSET, FIXED_PITCH};
    ASSERT_EQ(g_FontTable.Register(&gothic, nullptr), S_OK);
}

class FieldFixture : public gfxtest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
        g_FontTable.RemoveAll();
        SFontRecord box{0, {}, u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        std::u16string(mirabu::kSyntheticFaceName).copy(box.face, kFontFaceChars - 1);
        ASSERT_EQ(g_FontTable.Register(&box, nullptr), S_OK);
        ASSERT_EQ(field.Initialize(&gfx, nullptr, nullptr, 1), S_OK);
        ASSERT_EQ(field.SetSize(100, 100), S_OK);
    }
    void TearDown() override {
        field.Uninitialize();
        cache.Release();
        g_FontTable.RemoveAll();
        GraphicsFixture::TearDown();
    }
    void Bind(UINT size = 512) {
        const UINT sizes[] = {size};
        ASSERT_EQ(cache.Create(&gfx, 1, sizes), S_OK);
        ASSERT_EQ(cache.Attach(&field), S_OK);
    }
    static STextFormat Format(const WCHAR* text, WORD size = 24, DWORD align = TEXT_ALIGN_DEFAULT) {
        STextFormat f{};
        f.text = text;
        f.align = align;
        InitTextFormat(&f, 0);
        f.size = size;
        return f;
    }
    HRESULT Append(const WCHAR* text, WORD size = 24, DWORD align = TEXT_ALIGN_DEFAULT) {
        const STextFormat f = Format(text, size, align);
        return field.AppendText(&f);
    }
    CTextField::CChar& Char(size_t i) { return *field.GetChar(i); }
    CTextField::CRubyChar& Ruby(size_t i) { return *field.GetRubyChar(i); }
    // Lays the field out as the first refresh stage does.
    void Layout() { field.Layout(); }

    CTextField field;
    CTextFieldCharTextureBuffer cache;
    mirabu::CScopedSyntheticGlyphs synthetic;
};

} // namespace fieldtest
