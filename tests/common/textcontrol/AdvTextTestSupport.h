// A message-window text on the program's device object (g_Graphics) with its own glyph cache,
// styled by skin and character style procedures that read a test skin through the user word.
// Face 0 is the synthetic box font (em 24: wide characters 24 x 24, narrow 12 x 24) unless a
// test registers another.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/directgraphics/DirectGraphics.h"
#include "common/textcontrol/AdvText.h"
#include "common/textcontrol/FontTable.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "lib/app/ByteOrder.h"
#include "platform/d3d/SoftD3D.h"
#include "platform/gdi/FontContext.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"

namespace advtexttest {

// What the window would give the text: its skin block, its context and the character style.
struct STestSkin {
    SAdvTextSkinBlock block = {0, 24, 12, 400, 0, 4, 0, 0xFFFFFF, 0x302020, 0};
    SAdvTextContext context = {7, 24, 0xE0E0E0};
    STextCharStyle style = {};
    HRESULT skinResult = S_OK;
    int skinCalls = 0;
    int charCalls = 0;

    // The style is filled first and the quality set afterwards, so this value stands whatever
    // InitCharStyle chose.
    STestSkin() {
        InitCharStyle(&style, 0);
        style.quality = 0;
    }
    // The user word is the address of the STestSkin itself. The call is counted and both blocks
    // are copied out before skinResult is returned, so a test that sets a failure still sees the
    // count rise.
    static HRESULT SkinProc(SAdvTextContext* context, SAdvTextSkinBlock* skin, UINT_PTR user) {
        auto* self = reinterpret_cast<STestSkin*>(user);
        ++self->skinCalls;
        *context = self->context;
        *skin = self->block;
        return self->skinResult;
    }
    static HRESULT CharProc(STextCharStyle* style, const SAdvTextContext*,
                            const SAdvTextSkinBlock* skin, UINT_PTR user) {
        auto* self = reinterpret_cast<STestSkin*>(user);
        ++self->charCalls;
        *style = self->style;
        // The colour comes from the skin block passed in, so a test changes it through block and
        // not through style.
        style->faceColor = skin->faceColor;
        return S_OK;
    }
};

// Length-prefixed CP932 records one after another, as the compiled text holds them.
inline std::string Lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        // The prefix counts bytes, not characters: "A" becomes 01 00 00 00 41, a two-byte
        // character has the length 2, and an empty line is four zero bytes.
        BYTE length[4];
        le::Store32(length, static_cast<DWORD>(line.size()));
        out.append(reinterpret_cast<const char*>(length), 4);
        out += line;
    }
    return out;
}

// The pointer is borrowed from the string and holds only while that string lives unchanged.
inline const BYTE* Bytes(const std::string& s) {
    return reinterpret_cast<const BYTE*>(s.data());
}

class AdvTextFixture : public ::testing::Test {
protected:
    void SetUp() override {
        mirabu::ClearD3DFaults();
        window = gfxtest::CreateTestWindow();
        ASSERT_NE(window, nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        params = gfxtest::BootParams(window);
        ASSERT_EQ(g_Graphics.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
        // The font table is global, so it is emptied first to keep records from elsewhere out of
        // this test.
        g_FontTable.RemoveAll();
        SFontRecord box{0, {}, u"", SHIFTJIS_CHARSET, FIXED_PITCH};
        // copy writes no terminator; stopping one short leaves a zero from the initializer behind
        // the name.
        std::u16string(mirabu::kSyntheticFaceName).copy(box.face, kFontFaceChars - 1);
        ASSERT_EQ(g_FontTable.Register(&box, nullptr), S_OK);
        const UINT sizes[] = {512};
        ASSERT_EQ(cache.Create(&g_Graphics, 1, sizes), S_OK);
    }
    // Runs even when an assertion in SetUp failed, hence the null check. The text goes before the
    // cache it was given, the cache before the device it was created on, and the device before the
    // Direct3D object.
    void TearDown() override {
        text.Terminate();
        cache.Release();
        g_FontTable.RemoveAll();
        g_Graphics.ReleaseDevice();
        if (d3d != nullptr) {
            d3d->Release();
        }
        DestroyWindow(window);
        mirabu::ClearD3DFaults();
        mirabu::ResetSoftAdapters();
    }

    // The address of skin is handed over as the user word, so a test sets up skin before calling
    // this. The field is sized only once initialization has succeeded.
    HRESULT Init(DWORD rows = 8) {
        const HRESULT hr =
            text.Initialize(rows, 0, nullptr, nullptr, 1, &cache, &STestSkin::SkinProc,
                            &STestSkin::CharProc, nullptr, reinterpret_cast<UINT_PTR>(&skin));
        if (SUCCEEDED(hr)) {
            text.GetTextField()->SetSize(600, 200);
        }
        return hr;
    }
    // The count is passed apart from the records, so it has to be kept in step with what Lines was
    // given.
    HRESULT Set(const std::string& lines, DWORD count, DWORD msPerChar, DWORD startLine = 0,
                DWORD startByte = 0) {
        return text.SetText(0, count, Bytes(lines), startLine, startByte, msPerChar, nullptr,
                            nullptr, nullptr, nullptr, nullptr);
    }

    // Members are destroyed in reverse order, so text goes before the skin and cache whose
    // addresses it received.
    HWND window = nullptr;
    IDirect3D9* d3d = nullptr;
    D3DPRESENT_PARAMETERS params = {};
    CTextFieldCharTextureBuffer cache;
    STestSkin skin;
    mirabu::CScopedSyntheticGlyphs synthetic;
    CAdvText text;
};

} // namespace advtexttest
