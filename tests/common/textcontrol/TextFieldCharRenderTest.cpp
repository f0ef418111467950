/*
 * Checks how glyph blocks are packed into textures and drawn from there as quads. The cache tests
 * follow a block from its coverage layers through Allocate into a system texture, and on through
 * Update, which has the attached fields place their glyphs again and then fills the video
 * textures. The renderer tests build on the same fixture but pass a fixed block position, so their
 * vertices do not depend on packing; a recorder on the device lets them compare the calls Flush
 * makes. Teardown runs in reverse: recorder, caches, then the graphics fixture.
 */
#include "common/textcontrol/TextFieldCharRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/common/textcontrol/GlyphTestSupport.h"

using namespace glyphtest;
using gfxtest::LogLines;
using mirabu::ED3DCall;

namespace {

// A one-layer record of width x height texels of one coverage value.
struct SBlock {
    CAlphaSurface surface;
    SGlyphDrawRecord record = {};
    SBlock(DWORD width, DWORD height, BYTE value = 0x80) {
        surface.Create(width, height, 4, false);
        surface.Fill(value);
        record.blockWidth = width;
        record.blockHeight = height;
        // The record points into this same object, so an SBlock must stay where it was built; a
        // copy would still refer to the surface of the original.
        record.surfaces[0] = &surface;
        record.surfaceCount = 1;
    }
};

class GlyphCache : public gfxtest::GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
    }
    void TearDown() override {
        // The caches go before the graphics object, because their video textures are entered in
        // its restore list.
        cache.Release();
        other.Release();
        GraphicsFixture::TearDown();
    }
    void Make(std::initializer_list<UINT> sizes) {
        const std::vector<UINT> list(sizes);
        ASSERT_EQ(cache.Create(&gfx, static_cast<DWORD>(list.size()), list.data()), S_OK);
    }
    // Allocates a w x h block; the texture and position as "t:x,y", or the failure.
    std::string Put(DWORD w, DWORD h) {
        SBlock block(w, h);
        // Start values that no valid placement uses, so a success that left the outputs unwritten
        // would show in the returned string.
        DWORD index = 99;
        POINT at = {-1, -1};
        const HRESULT hr = cache.Allocate(&block.record, &index, &at);
        if (FAILED(hr)) {
            return "hr" + std::to_string(static_cast<DWORD>(hr));
        }
        return std::to_string(index) + ":" + std::to_string(at.x) + "," + std::to_string(at.y);
    }
    // The texels of a system texture (32-bit formats).
    static DWORD Texel32(CSTexture* texture, LONG x, LONG y) {
        // Locks just the one texel and copies four bytes, which is why 16-bit textures need their
        // own reading code. A failed lock yields 0xDEADBEEF, which matches none of the expected
        // white texels.
        const RECT r = {x, y, x + 1, y + 1};
        void* bits = nullptr;
        INT32 pitch = 0;
        if (FAILED(texture->LockRect(0, &r, 0, &bits, &pitch))) {
            return 0xDEADBEEF;
        }
        DWORD value;
        std::memcpy(&value, bits, 4);
        texture->UnlockRect(0);
        return value;
    }

    CTextFieldCharTextureBuffer cache;
    CTextFieldCharTextureBuffer other;
};

// Built the same way as the failure string of Put, with the code in decimal, so the two compare as
// plain text.
const std::string kNoRoom = "hr" + std::to_string(static_cast<DWORD>(HR_NO_MORE_ITEMS));

TEST_F(GlyphCache, ShelfPacking) {
    Make({64});
    struct SStep {
        DWORD w, h;
        const char* at;
    } const steps[] = {
        {40, 10, "0:0,0"},  // first shelf
        {24, 12, "0:40,0"}, // exactly the room left stays on the shelf
        {1, 5, "0:0,12"},   // no room left: a new shelf at the tallest block's bottom
        {63, 3, "0:1,12"},  {1, 1, "0:0,17"},
        {64, 47, nullptr},                   // the next shelf starts at 18: 46 rows remain
        {64, 46, "0:0,18"}, {1, 1, nullptr}, // full
    };
    LogLines log;
    for (const SStep& s : steps) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        // A refused block leaves the shelves as they were: 64x47 would end at row 18 + 47 = 65,
        // and 64x46 still lands at 18 and ends exactly at 64. The shelf at 12 is closed by its
        // tallest block, 12 + 5 = 17, not by the later one of height 3.
        EXPECT_EQ(Put(s.w, s.h), s.at != nullptr ? std::string(s.at) : kNoRoom);
    }

    // One texel wider than the room left opens a shelf at the next shelf y.
    Make({64});
    log.Clear();
    // Creating the cache again discards the earlier packing, so the first block is back in the
    // corner.
    EXPECT_EQ(Put(40, 10), "0:0,0");
    EXPECT_EQ(Put(25, 3), "0:0,10");
    // 25 + 39 = 64, so the block just fits on the second shelf.
    EXPECT_EQ(Put(39, 2), "0:25,10");
    // Larger than every texture.
    EXPECT_EQ(Put(65, 1), kNoRoom);
    EXPECT_EQ(Put(1, 65), kNoRoom);
    // Each of the two refusals since the Clear logs its result once.
    EXPECT_EQ(log.Count(u"0x80070103"), 2u);
}

TEST_F(GlyphCache, TheFillCursorNeverGoesBack) {
    Make({32, 64});
    EXPECT_EQ(Put(8, 8), "0:0,0");
    // Leaves the shelf's cursor at x 28 and the next shelf at y 30. The 10x10 block that follows
    // needs 28 + 10 = 38 columns here or 30 + 10 = 40 rows below, both over 32, so the cursor
    // moves on to texture 1.
    EXPECT_EQ(Put(20, 30), "0:8,0");
    EXPECT_EQ(Put(10, 10), "1:0,0"); // would need a shelf at 30 in texture 0
    EXPECT_EQ(Put(2, 2), "1:10,0");  // fits texture 0, but it is behind the cursor
    EXPECT_EQ(cache.GetFillCursor(), 1u);
    EXPECT_EQ(Put(40, 8), "1:12,0");
    LogLines log;
    // 65 rows exceed even the larger texture, whatever the fill state.
    EXPECT_EQ(Put(33, 65), kNoRoom);
}

// A record of three layers lies side by side; texels are white with the coverage as alpha.
TEST_F(GlyphCache, LayersAreWrittenSideBySideAsAlpha) {
    Make({64});
    CAlphaSurface face, edge, hollow;
    face.Create(3, 2, 4, false);
    edge.Create(5, 4, 4, true); // bottom-up: read from its top row
    hollow.Create(5, 4, 4, false);
    face.Fill(0x11);
    edge.Fill(0x22);
    hollow.Fill(0x33);
    edge.GetBits()[0] = 0xF0;                  // row 0, column 0
    // Rows are stepped by pitch and not by the width of 5, since a stored row can be longer than
    // its texels.
    edge.GetBits()[3 * edge.pitch + 4] = 0x0F; // row 3, column 4
    SGlyphDrawRecord record = {};
    // The widths of the layers add up, 3 + 5 + 5 = 13, while the height is that of the tallest
    // layer.
    record.blockWidth = 13;
    record.blockHeight = 4;
    record.surfaces[0] = &face;
    record.surfaces[1] = &edge;
    record.surfaces[2] = &hollow;
    record.surfaceCount = 3;
    // Takes columns 0 and 1 first, so the layers are checked at an origin other than zero: face in
    // columns 2 to 4, edge in 5 to 9, hollow in 10 to 14.
    ASSERT_EQ(Put(2, 2), "0:0,0");
    DWORD index = 0;
    POINT at = {};
    ASSERT_EQ(cache.Allocate(&record, &index, &at), S_OK);
    EXPECT_EQ(at.x, 2);
    EXPECT_EQ(at.y, 0);
    CSTexture* texels = cache.GetCharTexture(0)->GetSTexture();
    EXPECT_EQ(Texel32(texels, 2, 0), 0x11FFFFFFu);
    EXPECT_EQ(Texel32(texels, 4, 1), 0x11FFFFFFu);
    EXPECT_EQ(Texel32(texels, 5, 0), 0xF0FFFFFFu);
    EXPECT_EQ(Texel32(texels, 6, 0), 0x22FFFFFFu);
    EXPECT_EQ(Texel32(texels, 9, 3), 0x0FFFFFFFu);
    EXPECT_EQ(Texel32(texels, 10, 0), 0x33FFFFFFu);
    EXPECT_EQ(Texel32(texels, 14, 3), 0x33FFFFFFu);
    // The cursor advances by the whole block, 2 + 13 = 15, and the next shelf lies below the
    // taller of the two blocks, at 4.
    EXPECT_EQ(cache.GetCharTexture(0)->GetCursorX(), 15u);
    EXPECT_EQ(cache.GetCharTexture(0)->GetNextShelfY(), 4u);
}

TEST(CoverageTexels, EveryListedFormat) {
    CAlphaSurface layer;
    layer.Create(2, 1, 4, false);
    layer.GetBits()[0] = 0x9A;
    layer.GetBits()[1] = 0x00;
    struct SCase {
        D3DFORMAT format;
        DWORD texel;
        DWORD clear;
    } const cases[] = {
        {D3DFMT_A8R8G8B8, 0x9AFFFFFF, 0x00FFFFFF},
        {D3DFMT_X8R8G8B8, 0x00FFFFFF, 0x00FFFFFF},
        {D3DFMT_A4R4G4B4, 0x9FFF, 0x0FFF},
        {D3DFMT_X4R4G4B4, 0x0FFF, 0x0FFF},
        {D3DFMT_R5G6B5, 0xFFFF, 0xFFFF},
        {D3DFMT_X1R5G5B5, 0x7FFF, 0x7FFF},
        {D3DFMT_D16, 0, 0},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.format);
        SPixelFormatInfo info;
        ASSERT_TRUE(GetPixelFormatInfo(c.format, &info));
        BYTE out[16];
        // The filler shows where writing stops: the byte behind the second texel must still be
        // 0xEE.
        std::memset(out, 0xEE, sizeof out);
        // Coverage reaches only the alpha bits, cut to their width: 0x9A becomes 0x9 in a four-bit
        // alpha. Colour formats without alpha get plain white with unused bits zero, and the depth
        // format gets zeros.
        WriteCoverageAsPixels(out, 8, info, layer);
        // Zeroed first because a 16-bit format fills only the low two bytes of each DWORD.
        DWORD first = 0, second = 0;
        std::memcpy(&first, out, info.bytesPerPixel);
        std::memcpy(&second, out + info.bytesPerPixel, info.bytesPerPixel);
        EXPECT_EQ(first, c.texel);
        EXPECT_EQ(second, c.clear);
        EXPECT_EQ(out[2 * info.bytesPerPixel], 0xEE);
    }
}

TEST_F(GlyphCache, FourBitAlphaTextures) {
    // The texture format is handed over at device creation, so the fixture's device has to be
    // given up and a new one made before the cache is created.
    gfx.ReleaseDevice();
    params = gfxtest::BootParams(window);
    ASSERT_EQ(gfx.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &params, D3DFMT_X8R8G8B8,
                               D3DFMT_A4R4G4B4, 0, 0, D3DMULTISAMPLE_NONE),
              S_OK);
    Make({255}); // not a power of two
    ASSERT_EQ(cache.GetCharTexture(0)->GetSTexture()->GetFormat(), D3DFMT_A4R4G4B4);
    EXPECT_EQ(cache.GetCharTexture(0)->GetSize(), 255u);
    // Only the high nibble of 0xC7 survives in four bits of alpha, so each texel checked below is
    // 0xC followed by white, 0xCFFF.
    SBlock block(3, 1, 0xC7);
    DWORD index = 0;
    POINT at = {};
    ASSERT_EQ(cache.Allocate(&block.record, &index, &at), S_OK);
    CSTexture* texels = cache.GetCharTexture(0)->GetSTexture();
    const RECT r = {0, 0, 3, 1};
    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(texels->LockRect(0, &r, 0, &bits, &pitch), S_OK);
    WORD texel[3];
    std::memcpy(texel, bits, sizeof texel);
    texels->UnlockRect(0);
    EXPECT_EQ(texel[0], 0xCFFF);
    EXPECT_EQ(texel[2], 0xCFFF);
}

// ---------------------------------------------------------------------------------------------
// Creation, binding and rebuilding.

TEST_F(GlyphCache, CreateAndRelease) {
    LogLines log;
    const UINT sizes[] = {64, 128};
    EXPECT_EQ(cache.Create(nullptr, 2, sizes), E_INVALIDARG);
    EXPECT_EQ(cache.Create(&gfx, 0, sizes), E_INVALIDARG);
    EXPECT_EQ(cache.Create(&gfx, 2, nullptr), E_INVALIDARG);
    // The refused Create calls must leave the cache uncreated; the release and restore calls then
    // have nothing to work on and say so.
    EXPECT_EQ(cache.TempRelease(), HR_MISSING_OBJECT);
    EXPECT_EQ(cache.TempRestore(), HR_MISSING_OBJECT);
    EXPECT_EQ(cache.RequestTempRelease(), HR_MISSING_OBJECT);

    ASSERT_EQ(cache.Create(&gfx, 2, sizes), S_OK);
    EXPECT_TRUE(cache.IsCreated());
    // Nothing has been packed yet, so a new cache starts out invalid and its first Update does a
    // full rebuild.
    EXPECT_TRUE(cache.IsInvalid());
    ASSERT_NE(cache.GetTexture(1), nullptr);
    EXPECT_EQ(cache.GetTexture(1)->GetSize(), 128u);
    // Each slot pairs a system texture, which Allocate writes, with a video texture that names it
    // as its source.
    EXPECT_EQ(cache.GetTexture(1)->GetSource(), cache.GetCharTexture(1)->GetSTexture());
    EXPECT_TRUE(gfx.IsInRestoreList(cache.GetTexture(0)));
    log.Clear();
    EXPECT_EQ(cache.GetTexture(2), nullptr);
    EXPECT_EQ(log.Errors(), 1u);

    ASSERT_EQ(cache.TempRelease(), S_OK);
    EXPECT_TRUE(cache.GetTexture(0)->IsTempReleased());
    ASSERT_EQ(cache.TempRestore(), S_OK);
    EXPECT_FALSE(cache.GetTexture(0)->IsTempReleased());

    CGlyphRow field;
    ASSERT_EQ(cache.Attach(&field), S_OK);
    // Fetched before Release, since the cache has no textures to return afterwards; the pointer
    // then serves only to look up the restore list.
    CVTexture* video = cache.GetTexture(0);
    cache.Release();
    EXPECT_EQ(field.GetCharTextureBuffer(), nullptr);
    EXPECT_TRUE(cache.GetFields().empty());
    EXPECT_EQ(cache.GetTextureCount(), 0u);
    EXPECT_FALSE(cache.IsCreated());
    EXPECT_FALSE(gfx.IsInRestoreList(video));
}

TEST_F(GlyphCache, Binding) {
    Make({64});
    const UINT sizes[] = {64};
    ASSERT_EQ(other.Create(&gfx, 1, sizes), S_OK);
    CGlyphRow a, b;
    LogLines log;
    EXPECT_EQ(cache.Attach(nullptr), E_INVALIDARG);
    ASSERT_EQ(cache.Attach(&a), S_OK);
    EXPECT_EQ(a.GetCharTextureBuffer(), &cache);
    // Clears the invalid state left by Create and Attach, so that the later checks would notice a
    // new invalidation.
    ASSERT_EQ(cache.Update(), S_OK);
    EXPECT_FALSE(cache.IsInvalid());

    // Twice: S_FALSE and no new invalidation.
    EXPECT_EQ(cache.Attach(&a), S_FALSE);
    EXPECT_FALSE(cache.IsInvalid());
    // A field of another cache: refused, both bindings stay.
    ASSERT_EQ(other.Attach(&b), S_OK);
    EXPECT_EQ(cache.Attach(&b), E_FAIL);
    EXPECT_EQ(b.GetCharTextureBuffer(), &other);
    EXPECT_EQ(cache.GetFields(), std::vector<ICharTextureClient*>{&a});
    EXPECT_EQ(other.GetFields(), std::vector<ICharTextureClient*>{&b});
    EXPECT_FALSE(cache.IsInvalid());

    EXPECT_EQ(cache.Detach(nullptr), S_OK);
    CGlyphRow unbound;
    EXPECT_EQ(cache.Detach(&unbound), S_OK);
    // Null and a field bound nowhere count as already detached, but a field bound to another cache
    // is refused and keeps that binding.
    EXPECT_EQ(cache.Detach(&b), E_INVALIDARG);
    EXPECT_EQ(b.GetCharTextureBuffer(), &other);
    EXPECT_FALSE(cache.IsInvalid());
    ASSERT_EQ(cache.Detach(&a), S_OK);
    EXPECT_EQ(a.GetCharTextureBuffer(), nullptr);
    EXPECT_TRUE(cache.GetFields().empty());
    // Removing a field invalidates the cache, so the next Update packs without its glyphs.
    EXPECT_TRUE(cache.IsInvalid());
}

TEST_F(GlyphCache, RebuildRunsEveryFieldInOrderAndUploads) {
    mirabu::CScopedSyntheticGlyphs synthetic;
    auto font = SyntheticFont();
    Make({64});
    CGlyphRow first, second;
    std::vector<int> order;
    // The comma expression records the call and then returns S_OK, which lets the rebuild go on to
    // the next field.
    first.onRefresh = [&] { return order.push_back(1), S_OK; };
    second.onRefresh = [&] { return order.push_back(2), S_OK; };
    ASSERT_TRUE(first.Add(font->Get(), u"A", DefaultStyle()));
    ASSERT_TRUE(second.Add(font->Get(), u"B", DefaultStyle()));
    ASSERT_EQ(cache.Attach(&first), S_OK);
    ASSERT_EQ(cache.Attach(&second), S_OK);
    ASSERT_EQ(cache.Update(), S_OK);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(first.lastForce);
    EXPECT_EQ(first.chars[0].position.x, 0);
    // Both fields pack into one shared shelf, so the second glyph begins exactly where the block
    // of the first ends.
    EXPECT_EQ(second.chars[0].position.x, static_cast<LONG>(first.chars[0].record.blockWidth));

    // The video texture holds what was packed.
    std::vector<uint32_t> video = Pixels(cache.GetTexture(0)->GetTexture());
    ASSERT_EQ(video.size(), 64u * 64u);
    CSTexture* system = cache.GetCharTexture(0)->GetSTexture();
    for (LONG x : {0L, 5L, 20L, 40L}) {
        // Row 5 of a 64-wide image starts at index 320; comparing the system texel with the video
        // texel shows that the upload took place after packing.
        EXPECT_EQ(video[x + 64 * 5], Texel32(system, x, 5)) << x;
    }
    EXPECT_EQ(video[1 + 64 * 5] >> 24, 255u); // the face of 'A' at (1, 5) of its block

    // Valid: nothing to do. Invalidated: packed again from the start.
    EXPECT_EQ(cache.Update(), S_FALSE);
    EXPECT_EQ(order.size(), 2u);
    cache.Invalidate();
    ASSERT_EQ(cache.Update(), S_OK);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 1, 2}));
    // Position 0 again means that the rebuild reset the shelves; otherwise 'A' would be placed
    // behind the earlier blocks.
    EXPECT_EQ(first.chars[0].position.x, 0);
}

TEST_F(GlyphCache, ReentryAndFailedRebuilds) {
    Make({64});
    CGlyphRow field;
    ASSERT_EQ(cache.Attach(&field), S_OK);
    // Starts as an error, so the S_OK checked below proves that the inner Update was reached. The
    // single refresh proves that it returned without starting a second rebuild.
    HRESULT nested = E_UNEXPECTED;
    field.onRefresh = [&] {
        nested = cache.Update();
        return S_OK;
    };
    ASSERT_EQ(cache.Update(), S_OK);
    EXPECT_EQ(nested, S_OK);
    EXPECT_EQ(field.refreshes, 1);

    LogLines log;
    cache.Invalidate();
    field.onRefresh = [] { return E_FAIL; };
    EXPECT_EQ(cache.Update(), E_FAIL);
    EXPECT_TRUE(cache.IsInvalid());
    // The updating mark has to be cleared on failure too. If it stayed set, the next Update would
    // be taken for a nested call and return S_OK without packing.
    EXPECT_FALSE(cache.IsUpdating());
    field.onRefresh = nullptr;
    EXPECT_EQ(cache.Update(), S_OK);
    // One refresh from the first rebuild, one from the failed one and one from the retry.
    EXPECT_EQ(field.refreshes, 3);
    EXPECT_FALSE(cache.IsInvalid());

    // A glyph larger than every texture fails the rebuild.
    auto font = GothicFont(80);
    ASSERT_TRUE(field.Add(font->Get(), u"永", DefaultStyle()));
    // The ink width depends on the font, so the test first makes sure that the glyph really
    // exceeds the 64 texels of the texture.
    ASSERT_GT(field.chars[0].image->GetInkWidth(), 64);
    cache.Invalidate();
    // The refusal from packing travels through the field's refresh and comes out of Update
    // unchanged.
    EXPECT_EQ(cache.Update(), HR_NO_MORE_ITEMS);
    EXPECT_TRUE(cache.IsInvalid());
}

// ---------------------------------------------------------------------------------------------
// The renderer on the recording device.

class CharRender : public GlyphCache {
protected:
    void SetUp() override {
        GlyphCache::SetUp();
        // Two textures of equal size allow a change of texture without a change of texture
        // coordinates.
        Make({64, 64});
        image.SetCode(u'あ');
        style.shadowColor = 0x0000FF;
        style.shadowAlpha = 200;
        ASSERT_TRUE(image.Render(font->Get(), nullptr, &style));
        ASSERT_TRUE(image.BuildDrawRecord(&record));
        // Attached last, so the calls made while setting up are not recorded.
        mirabu::AttachRecorder(gfx.GetDevice(), &rec, false);
    }
    void TearDown() override {
        mirabu::AttachRecorder(gfx.GetDevice(), nullptr);
        GlyphCache::TearDown();
    }
    HRESULT Draw(CTextFieldCharRender* r, float x, float y, CVTexture* texture,
                 DWORD opacity = 255) {
        // Pivot (12, 12), scale 1, no rotation, and the block at (10, 20) of the texture. The
        // glyph itself is never packed; the quads follow from these numbers and the record.
        return r->DrawChar(x, y, 12, 12, 1, 1, 0, &image, &record, texture, 10, 20, opacity);
    }
    HRESULT Flush(CTextFieldCharRender* r, const RECT* viewport = nullptr) {
        EXPECT_EQ(gfx.BeginScene(), S_OK);
        // The result is kept until after EndScene, so a failed flush does not leave the scene
        // open.
        const HRESULT hr = r->Flush(&gfx, viewport);
        gfx.EndScene();
        return hr;
    }

    // Members are initialised in order of declaration: the synthetic glyphs must be in force
    // before SyntheticFont runs, and they outlast the font.
    mirabu::CScopedSyntheticGlyphs synthetic;
    std::unique_ptr<CFont> font = SyntheticFont();
    STextCharStyle style = DefaultStyle();
    CTextCharaImage image;
    SGlyphDrawRecord record = {};
    mirabu::CD3DRecorder rec;
};

TEST_F(CharRender, Capacities) {
    CTextFieldCharRender r;
    LogLines log;
    EXPECT_EQ(r.Initialize(0, 1), E_INVALIDARG);
    EXPECT_EQ(r.Initialize(2048, 1), E_INVALIDARG);
    EXPECT_EQ(r.Initialize(10, 0), E_INVALIDARG);
    // The character capacity runs from 1 to 2047, as this call and the refused 0 and 2048 show.
    ASSERT_EQ(r.Initialize(2047, 1), S_OK);
    ASSERT_EQ(r.Initialize(4, 30), S_OK);
    // A batch holds at least one character, so the 30 batches asked for are cut to the 4
    // characters.
    EXPECT_EQ(r.GetBatchCapacity(), 4u);
    EXPECT_EQ(Draw(&r, 0, 0, nullptr), E_INVALIDARG);
    EXPECT_EQ(r.DrawChar(0, 0, 0, 0, 1, 1, 0, nullptr, &record, cache.GetTexture(0), 0, 0, 255),
              E_INVALIDARG);
    r.Reset();
    EXPECT_EQ(r.GetCharCapacity(), 0u);
    EXPECT_EQ(Draw(&r, 0, 0, cache.GetTexture(0)), E_FAIL);
}

// Default style with a red shadow of alpha 200; face 22 x 22 at (1, 1), edge and shadow
// 24 x 24 from column 22 of the block, the block at (10, 20) of a 64 texture.
TEST_F(CharRender, QuadsOfOneCharacter) {
    CTextFieldCharRender r;
    ASSERT_EQ(r.Initialize(8, 4), S_OK);
    r.Begin();
    // Opacity scales the alpha of each layer: 200 * 128 / 255 gives 100, or 0x64, for the shadow,
    // and 255 becomes 0x80 for edge and face.
    ASSERT_EQ(Draw(&r, 100, 50, cache.GetTexture(0), 128), S_OK);
    ASSERT_EQ(r.GetVertexCount(), 18u);
    const SSpriteVertex* v = r.Vertices();
    struct SQuad {
        const char* layer;
        float x0, y0, x1, y1;
        float u0, v0, u1, v1;
        D3DCOLOR color;
    } const quads[] = {
        {"shadow", 100.5f, 50.5f, 124.5f, 74.5f, 32 / 64.0f, 20 / 64.0f, 56 / 64.0f, 44 / 64.0f,
         0x64FF0000},
        {"edge", 99.5f, 49.5f, 123.5f, 73.5f, 32 / 64.0f, 20 / 64.0f, 56 / 64.0f, 44 / 64.0f,
         0x803E3799},
        {"face", 100.5f, 50.5f, 122.5f, 72.5f, 10 / 64.0f, 20 / 64.0f, 32 / 64.0f, 42 / 64.0f,
         0x80FFFFFF},
    };
    for (int q = 0; q < 3; ++q) {
        // Quads come in painting order, shadow, edge, face, so the later ones cover the earlier.
        // Shadow and edge use the same texels and differ only in colour and in a shift of one
        // pixel.
        SCOPED_TRACE(quads[q].layer);
        const SSpriteVertex* c = v + q * 6;
        const SQuad& e = quads[q];
        // (top-left, top-right, bottom-left), (top-right, bottom-right, bottom-left)
        const float xs[6] = {e.x0, e.x1, e.x0, e.x1, e.x1, e.x0};
        const float ys[6] = {e.y0, e.y0, e.y1, e.y0, e.y1, e.y1};
        const float us[6] = {e.u0, e.u1, e.u0, e.u1, e.u1, e.u0};
        const float vs[6] = {e.v0, e.v0, e.v1, e.v0, e.v1, e.v1};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(c[i].x, xs[i]) << i;
            EXPECT_FLOAT_EQ(c[i].y, ys[i]) << i;
            EXPECT_FLOAT_EQ(c[i].u, us[i]) << i;
            EXPECT_FLOAT_EQ(c[i].v, vs[i]) << i;
            EXPECT_EQ(c[i].z, 0.0f);
            EXPECT_EQ(c[i].rhw, 1.0f);
            EXPECT_EQ(c[i].diffuse, e.color) << i;
        }
    }

    // Scaled by 2 about the pivot (12, 12) from the position, less the half pixel.
    r.Begin();
    ASSERT_EQ(
        r.DrawChar(100, 50, 12, 12, 2, 2, 0, &image, &record, cache.GetTexture(0), 10, 20, 255),
        S_OK);
    // Vertex 12 is the first corner of the third quad, the face, and vertex 16 its bottom-right
    // corner. The results are 111.5 - 22 = 89.5 and 61.5 + 22 = 83.5.
    EXPECT_FLOAT_EQ(r.Vertices()[12].x, 111.5f + 2 * (100.5f - 111.5f));
    EXPECT_FLOAT_EQ(r.Vertices()[16].y, 61.5f + 2 * (72.5f - 61.5f));
    // A quarter turn takes the face's top-left corner to the right of the pivot.
    r.Begin();
    ASSERT_EQ(r.DrawChar(100, 50, 12, 12, 1, 1, static_cast<float>(M_PI / 2), &image, &record,
                         cache.GetTexture(0), 10, 20, 255),
              S_OK);
    // The corner lies at (-11, -11) from the pivot and turns to (11, -11), clockwise on a screen
    // whose y grows downwards. The tolerance absorbs the rounding of the sine and cosine.
    EXPECT_NEAR(r.Vertices()[12].x, 111.5f + 11.0f, 1e-4);
    EXPECT_NEAR(r.Vertices()[12].y, 61.5f - 11.0f, 1e-4);
}

TEST_F(CharRender, FlushDrawsOneBatchPerRunOfATexture) {
    CTextFieldCharRender r;
    ASSERT_EQ(r.Initialize(8, 4), S_OK);
    CVTexture* a = cache.GetTexture(0);
    CVTexture* b = cache.GetTexture(1);
    // The last character returns to the first texture but gets its own batch. Merging it with the
    // first two would change the painting order.
    for (CVTexture* t : {a, a, b, a}) {
        ASSERT_EQ(Draw(&r, 0, 0, t), S_OK);
    }
    EXPECT_EQ(r.GetBatchCount(), 3u);
    rec.Clear();
    ASSERT_EQ(Flush(&r), S_OK);
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 3u);
    const UINT triangles[3] = {12, 6, 6};
    const CVTexture* textures[3] = {a, b, a};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(draws[i]->primitive, D3DPT_TRIANGLELIST);
        EXPECT_EQ(draws[i]->primitiveCount, triangles[i]);
        // Four position floats, a colour and two texture coordinates: 16 + 4 + 8 = 28 bytes.
        EXPECT_EQ(draws[i]->stride, 28u);
        EXPECT_EQ(draws[i]->states->textures[0], textures[i]->GetTexture());
    }
    const mirabu::SDrawStates& s = *draws[0]->states;
    // 0x144 combines transformed position (0x004), diffuse colour (0x040) and one set of texture
    // coordinates (0x100).
    EXPECT_EQ(s.fvf, 0x144u);
    const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAREF, 1},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_LIGHTING, FALSE},
        {D3DRS_ZENABLE, D3DZB_FALSE},
        {D3DRS_ZWRITEENABLE, FALSE},
        {D3DRS_CULLMODE, D3DCULL_NONE},
        {D3DRS_WRAP0, 0},
    };
    for (const auto& [state, value] : states) {
        EXPECT_EQ(s.renderStates[state], value) << state;
    }
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLOROP], static_cast<DWORD>(D3DTOP_MODULATE));
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG1], D3DTA_TEXTURE);
    EXPECT_EQ(s.stageStates[0][D3DTSS_COLORARG2], D3DTA_DIFFUSE);
    EXPECT_EQ(s.stageStates[0][D3DTSS_ALPHAOP], static_cast<DWORD>(D3DTOP_MODULATE));
    // No vertex shader, and the texture is let go after each batch.
    const auto shaders = rec.Find(ED3DCall::SetVertexShader);
    ASSERT_FALSE(shaders.empty());
    EXPECT_EQ(shaders[0]->object, nullptr);
    ASSERT_FALSE(rec.calls.empty());
    const auto textureCalls = rec.Find(ED3DCall::SetTexture);
    // Three batches, each setting its texture and then clearing it.
    ASSERT_EQ(textureCalls.size(), 6u);
    EXPECT_EQ(textureCalls.back()->object, nullptr);
    EXPECT_EQ(rec.Count(ED3DCall::SetViewport), 0u);

    const RECT viewport = {10, 20, 110, 220};
    rec.Clear();
    // Flush keeps the collected characters, so it can run again without a new Begin. The
    // rectangle's edges become a size: 110 - 10 = 100 by 220 - 20 = 200.
    ASSERT_EQ(Flush(&r, &viewport), S_OK);
    const auto set = rec.Find(ED3DCall::SetViewport);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0]->viewport.X, 10u);
    EXPECT_EQ(set[0]->viewport.Y, 20u);
    EXPECT_EQ(set[0]->viewport.Width, 100u);
    EXPECT_EQ(set[0]->viewport.Height, 200u);
    EXPECT_EQ(set[0]->viewport.MaxZ, 1.0f);

    LogLines log;
    EXPECT_EQ(r.Flush(nullptr, nullptr), E_INVALIDARG);
    CGraphics empty;
    EXPECT_EQ(r.Flush(&empty, nullptr), E_FAIL);
}

TEST_F(CharRender, CharacterAndBatchLimits) {
    CTextFieldCharRender r;
    ASSERT_EQ(r.Initialize(1024, 30), S_OK);
    LogLines log;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(Draw(&r, static_cast<float>(i % 30) * 25, 0, cache.GetTexture(0)), S_OK);
    }
    // The character over the limit is refused with one logged error, and those already collected
    // stay drawable, as the flush below shows.
    EXPECT_EQ(Draw(&r, 0, 0, cache.GetTexture(0)), E_FAIL);
    EXPECT_EQ(log.Errors(), 1u);
    rec.Clear();
    ASSERT_EQ(Flush(&r), S_OK);
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    // Three layers of two triangles make 6 per character, all in one draw since the texture never
    // changes.
    EXPECT_EQ(draws[0]->primitiveCount, 1024u * 6u);

    ASSERT_EQ(r.Initialize(8, 2), S_OK);
    EXPECT_EQ(Draw(&r, 0, 0, cache.GetTexture(0)), S_OK);
    EXPECT_EQ(Draw(&r, 0, 0, cache.GetTexture(1)), S_OK);
    // Six character slots are still free, but returning to the first texture would need a third
    // batch. The refusal leaves the two existing batches as they are.
    EXPECT_EQ(Draw(&r, 0, 0, cache.GetTexture(0)), E_FAIL);
    EXPECT_EQ(r.GetBatchCount(), 2u);

    // Layers without texels add no quads; their batch draws nothing.
    CTextCharaImage space;
    space.SetCode(' ');
    ASSERT_TRUE(space.Render(font->Get(), nullptr, &style));
    SGlyphDrawRecord blank;
    ASSERT_TRUE(space.BuildDrawRecord(&blank));
    r.Begin();
    ASSERT_EQ(r.DrawChar(0, 0, 0, 0, 1, 1, 0, &space, &blank, cache.GetTexture(0), 0, 0, 255),
              S_OK);
    EXPECT_EQ(r.GetVertexCount(), 0u);
    rec.Clear();
    // Flush succeeds on a batch without vertices and skips its draw call, so the device never gets
    // a primitive count of zero.
    ASSERT_EQ(Flush(&r), S_OK);
    EXPECT_EQ(rec.Count(ED3DCall::Draw), 0u);
}

} // namespace
