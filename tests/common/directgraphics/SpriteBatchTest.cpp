/*
 * Checks a sprite batch that queues quads as six vertices each and sends them to Direct3D in one
 * draw call. The fixture makes a device and a 256-texel sheet; a batch is then initialised with a
 * capacity, given a texture, filled, and either drawn under a recorder or inspected through its
 * vertices. Number layout is also tested apart from the queue, by turning the laid-out pieces back
 * into text. Positions are expected half a pixel up and left of the coordinates passed in, the
 * Direct3D 9 rule for matching texels to pixels. A half-size screen capture is covered last.
 */
#include "GraphicsTestUtil.h"

#include "common/directgraphics/DrawSprite.h"

using namespace gfxtest;
using mirabu::ED3DCall;

namespace {

class Batch : public GraphicsFixture {
protected:
    void SetUp() override {
        GraphicsFixture::SetUp();
        ASSERT_EQ(Create(), S_OK);
        dev = gfx.GetDevice();
        ASSERT_EQ(gfx.CreateVTexture(&sheet, 256, 1, 0, false, u"sheet"), S_OK);
    }
    // The recorder is detached first, while the device still exists: rec belongs to the fixture,
    // and the device must not keep a pointer to it through the base teardown.
    void TearDown() override {
        mirabu::AttachRecorder(dev, nullptr);
        GraphicsFixture::TearDown();
    }
    IDirect3DDevice9* dev = nullptr;
    CVTexture* sheet = nullptr;
    mirabu::CD3DRecorder rec;
};

// A capacity of 1000 is accepted; 0 and 1001 are refused and leave the earlier capacity in force.
// A full batch answers differently by entry point: AddSprite returns HR_NO_MORE_ITEMS and
// AddSpriteStretched E_FAIL, in both cases without a log line, so callers can run into the limit
// quietly.
TEST_F(Batch, CapacityLimits) {
    CGsSprite batch;
    const RECT src = {0, 0, 8, 8};
    LogLines log;
    EXPECT_EQ(batch.AddSprite(0, 0, &src, 0, 0, 1, 1, 0, 0, 255), HR_MISSING_OBJECT);
    EXPECT_EQ(batch.GetCapacity(), 0u);
    ASSERT_EQ(batch.Initialize(1000), S_OK);
    EXPECT_EQ(batch.Initialize(1001), E_INVALIDARG);
    EXPECT_EQ(batch.Initialize(0), E_INVALIDARG);
    EXPECT_EQ(batch.GetCapacity(), 1000u);

    ASSERT_EQ(batch.Initialize(2), S_OK);
    batch.SetTexture(sheet);
    EXPECT_EQ(batch.AddSprite(0, 0, &src, 0, 0, 1, 1, 0, 0, 255), S_OK);
    EXPECT_EQ(batch.AddSpriteStretched(0, 0, 4, 4, &src, 0, 255), S_OK);
    log.Clear();
    EXPECT_EQ(batch.AddSprite(0, 0, &src, 0, 0, 1, 1, 0, 0, 255), HR_NO_MORE_ITEMS);
    EXPECT_EQ(batch.AddSpriteStretched(0, 0, 4, 4, &src, 0, 255), E_FAIL);
    EXPECT_EQ(log.Lines().size(), 0u);
    EXPECT_EQ(batch.GetCount(), 2u);

    EXPECT_EQ(batch.SetBlendMode(4), E_NOTIMPL);
    EXPECT_EQ(batch.SetBlendMode(9), E_INVALIDARG);
    EXPECT_EQ(batch.GetBlendMode(), 0u);
    EXPECT_EQ(batch.SetBlendMode(6), S_OK);
}

TEST_F(Batch, OneDrawCallThatEmptiesTheBatch) {
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(10), S_OK);
    ASSERT_EQ(batch.SetBlendMode(1), S_OK);
    batch.SetTexture(sheet);
    const RECT a = {0, 0, 32, 32};
    const RECT b = {32, 0, 64, 16};
    ASSERT_EQ(batch.AddSprite(10, 20, &a, 0, 0, 1, 1, 0, 0x0000FF, 200), S_OK);
    ASSERT_EQ(batch.AddSprite(50, 20, &b, 0, 0, 1, 1, 0, 0xFFFFFF, 255), S_OK);
    // A zero scale yields S_FALSE, which is a success code, so SUCCEEDED alone does not tell that
    // a quad was queued; the count below stays at 2.
    ASSERT_EQ(batch.AddSprite(90, 20, &b, 0, 0, 0, 1, 0, 0xFFFFFF, 255), S_FALSE);
    EXPECT_EQ(batch.GetCount(), 2u);
    rec.Clear();
    mirabu::AttachRecorder(dev, &rec, false);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(batch.Draw(&gfx, nullptr), S_OK);
    gfx.EndScene();
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->primitiveCount, 4u);
    EXPECT_EQ(draws[0]->states->fvf, 0x144u);
    EXPECT_EQ(draws[0]->states->renderStates[D3DRS_DESTBLEND], static_cast<DWORD>(D3DBLEND_ONE));
    EXPECT_EQ(draws[0]->states->renderStates[D3DRS_ALPHAREF], 1u);
    EXPECT_EQ(draws[0]->states->textures[0], static_cast<const void*>(sheet->GetTexture()));
    const auto v = draws[0]->Vertices();
    ASSERT_EQ(v.size(), 12u);
    // The left edge is 10 - 0.5 and the right edge 10 + 32 - 0.5; vertex 4 of a quad lies on its
    // right and bottom edges.
    EXPECT_FLOAT_EQ(v[0].x, 9.5f);
    EXPECT_FLOAT_EQ(v[4].x, 41.5f);
    // Colours come in with red in the low byte, so 0x0000FF with alpha 200 (0xC8) turns into the
    // ARGB value 0xC8FF0000.
    EXPECT_EQ(v[0].diffuse, 0xC8FF0000u);
    EXPECT_FLOAT_EQ(v[6].tex[0][0], 32.0f / 256.0f);
    EXPECT_FLOAT_EQ(v[10].tex[0][1], 16.0f / 256.0f);
    EXPECT_EQ(batch.GetCount(), 0u);
    EXPECT_EQ(batch.GetTexture(), nullptr);

    // The texture went with the draw: a whole-texture quad cannot be queued any more.
    LogLines log;
    EXPECT_EQ(batch.AddSprite(0, 0, nullptr, 0, 0, 1, 1, 0, 0, 255), E_INVALIDARG);
    // An empty batch draws nothing and still answers success.
    rec.Clear();
    batch.SetTexture(sheet);
    EXPECT_EQ(batch.Draw(&gfx, nullptr), S_OK);
    EXPECT_EQ(batch.DrawOnDevice(dev, nullptr), S_FALSE);
    EXPECT_EQ(rec.Count(ED3DCall::Draw), 0u);
    EXPECT_EQ(batch.GetTexture(), nullptr);
}

TEST_F(Batch, WithoutATextureQuadsDrawAsSolidColour) {
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(4), S_OK);
    const RECT r = {0, 0, 20, 10};
    ASSERT_EQ(batch.AddSprite(5, 5, &r, 0, 0, 1, 1, 0, 0x00FF00, 255), S_OK);
    mirabu::AttachRecorder(dev, &rec, false);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    ASSERT_EQ(batch.DrawOnDevice(dev, nullptr), S_OK);
    gfx.EndScene();
    const auto draws = rec.Find(ED3DCall::Draw);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->states->textures[0], nullptr);
    EXPECT_EQ(draws[0]->states->stageStates[0][D3DTSS_COLOROP],
              static_cast<DWORD>(D3DTOP_SELECTARG1));
    EXPECT_EQ(draws[0]->states->stageStates[0][D3DTSS_COLORARG1], D3DTA_DIFFUSE);
}

// Drawing is refused while the sheet is given up for a time. Unlike a successful draw, the refusal
// keeps the queued quad, so the caller need not build the batch again.
TEST_F(Batch, ATemporarilyReleasedTextureKeepsTheQuads) {
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(4), S_OK);
    batch.SetTexture(sheet);
    ASSERT_EQ(batch.AddSprite(0, 0, nullptr, 0, 0, 1, 1, 0, 0xFFFFFF, 255), S_OK);
    ASSERT_EQ(sheet->TempRelease(), S_OK);
    LogLines log;
    EXPECT_EQ(batch.DrawOnDevice(dev, nullptr), HR_WRONG_THREAD);
    EXPECT_EQ(log.Count(u"は一時開放中です。"), 1u);
    EXPECT_EQ(batch.GetCount(), 1u);
}

// The ends keep their width of 40 and the middle takes the rest: 200 - 40 - 40 = 120 pixels, from
// 49.5 to 169.5. Neighbouring pieces share an edge value, so no gap opens between them. The height
// of 110 comes from the parts.
TEST_F(Batch, ThreeSliceBarGeometry) {
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(8), S_OK);
    batch.SetTexture(sheet);
    const SSpritePart parts[3] = {
        {0, 0, 0, 0, 40, 110, 40}, {0, 0, 40, 0, 100, 110, 100}, {0, 0, 140, 0, 40, 110, 40}};
    ASSERT_EQ(batch.AddThreeSliceBar(10, 20, 200, 0xFFFFFF, 255, parts), S_OK);
    ASSERT_EQ(batch.GetCount(), 3u);
    const SSpriteVertex* v = batch.Vertices();
    const float lefts[3] = {9.5f, 49.5f, 169.5f};
    const float rights[3] = {49.5f, 169.5f, 209.5f};
    for (int q = 0; q < 3; ++q) {
        EXPECT_FLOAT_EQ(v[q * 6].x, lefts[q]) << q;
        EXPECT_FLOAT_EQ(v[q * 6 + 4].x, rights[q]) << q;
        EXPECT_FLOAT_EQ(v[q * 6].y, 19.5f) << q;
        EXPECT_FLOAT_EQ(v[q * 6 + 4].y, 129.5f) << q;
    }
    // The middle keeps its own texels, stretched.
    EXPECT_FLOAT_EQ(v[6].u, 40.0f / 256.0f);
    EXPECT_FLOAT_EQ(v[10].u, 140.0f / 256.0f);
}

TEST_F(Batch, PiecesOfASpriteSheet) {
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(8), S_OK);
    batch.SetTexture(sheet);
    const SSpritePart icon = {4, 6, 16, 32, 8, 8, 8};
    ASSERT_EQ(batch.AddSpritePart(&icon, 255), S_OK);
    ASSERT_EQ(batch.AddSpritePartAt(100, 200, &icon, 255), S_OK);
    // Here a zero scale answers S_OK, not the S_FALSE of AddSprite, and still queues nothing.
    ASSERT_EQ(batch.AddSpritePartEx(100, 200, &icon, 4, 4, 0, 1, 0, 0, 255), S_OK); // zero scale
    LogLines log;
    EXPECT_EQ(batch.AddSpritePart(nullptr, 255), E_INVALIDARG);
    ASSERT_EQ(batch.GetCount(), 2u);
    const SSpriteVertex* v = batch.Vertices();
    EXPECT_FLOAT_EQ(v[0].x, 3.5f);
    EXPECT_FLOAT_EQ(v[0].y, 5.5f);
    EXPECT_FLOAT_EQ(v[6].x, 103.5f);
    EXPECT_FLOAT_EQ(v[6].y, 205.5f);
    EXPECT_FLOAT_EQ(v[0].u, 16.0f / 256.0f);
    EXPECT_EQ(v[0].diffuse, 0xFFFFFFFFu);
}

// ---------------------------------------------------------------------------------------------
// Numbers: digits advance 10, the separator 4, signs 8, the suffix 12.

struct SDigits {
    SSpritePart table[DIGIT_TABLE_SIZE];
    SDigits() {
        for (INT32 d = 0; d < 10; ++d) {
            table[d] = {0, 0, d * 10, 0, 10, 16, 10};
        }
        // Layout tells the extra pieces apart by these source columns, so they must change
        // together with its comparisons.
        table[DIGIT_PLUS] = {0, 0, 100, 0, 8, 16, 8};
        table[DIGIT_MINUS] = {0, 0, 108, 0, 8, 16, 8};
        table[DIGIT_SUFFIX] = {0, 0, 116, 0, 12, 16, 12};
        table[DIGIT_SEPARATOR] = {0, 0, 128, 0, 4, 16, 4};
    }
};

// The pieces from left to right as text: digits, "+", "-", "%" (suffix), "," (separator).
std::string Layout(INT64 value, DWORD flags, DWORD minDigits, INT32* xOffset = nullptr,
                   INT32* total = nullptr) {
    static const SDigits digits;
    CGsSprite batch;
    SNumberPiece entries[kMaxNumberPieces];
    DWORD count = 0;
    DWORD digitCount = 0;
    INT32 x = 0, y = 0, width = 0;
    // The value travels as two halves. Converting to unsigned first keeps the shift well defined
    // for negative numbers: -5 becomes low half 0xFFFFFFFB and high half -1.
    const UINT64 bits = static_cast<UINT64>(value);
    EXPECT_EQ(LayoutNumberPieces(&batch, digits.table, flags, static_cast<DWORD>(bits),
                                 static_cast<INT32>(bits >> 32), minDigits, entries, &count,
                                 &digitCount, &x, &y, &width),
              S_OK);
    std::string text;
    float expectedX = 0;
    // The pieces are stored from right to left, so the walk starts at the end. Each x must equal
    // the sum of the advances before it, which proves that the run has no gaps or overlaps.
    for (DWORD i = count; i > 0; --i) {
        const SNumberPiece& e = entries[i - 1];
        EXPECT_EQ(e.x, expectedX);
        expectedX += static_cast<float>(e.piece.advance);
        if (e.id >= 0) {
            text += static_cast<char>('0' + e.id);
        } else {
            const INT32 src = e.piece.sx;
            text += src == 100 ? '+' : src == 108 ? '-' : src == 116 ? '%' : ',';
        }
    }
    if (xOffset != nullptr) {
        *xOffset = x;
    }
    if (total != nullptr) {
        *total = width;
    }
    return text;
}

TEST(Numbers, Layouts) {
    struct SCase {
        INT64 value;
        DWORD flags;
        DWORD minDigits;
        const char* text;
    };
    // Minimum digits are padded with zeros and capped at 20, counted without separators, so a
    // request for 25 with grouping yields 20 digits and 6 commas. A sign is not counted either: -5
    // with three digits is -005. Flag 0x20 drops the plus sign that 0x10 would put before zero.
    // INT64_MIN has no positive counterpart in INT64, so its magnitude only fits an unsigned
    // value.
    const SCase cases[] = {
        {1234567, 0x400, 0, "1,234,567"},
        {123, 0x400, 0, "123"},
        {123, 0x400, 6, "000,123"},
        {-5, 0, 3, "-005"},
        {0, 0x10 | 0x20, 0, "0"},
        {0, 0x10, 0, "+0"},
        {42, 0x11, 0, "+42"},
        {7, 0x100, 0, "7%"},
        {INT64_MIN, 0, 0, "-9223372036854775808"},
        {1, 0, 25, "00000000000000000001"},
        {1, 0x400, 25, "00,000,000,000,000,000,001"},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(Layout(c.value, c.flags, c.minDigits), c.text) << c.value;
    }
    INT32 total = 0;
    Layout(1234567, 0x400, 0, nullptr, &total);
    EXPECT_EQ(total, 78);
}

// Offsets are measured from the given position. Right alignment puts the last pixel column on it,
// hence 1 - 30 = -29; centring moves back by half the width, 38 / 2 = 19.
TEST(Numbers, Alignment) {
    INT32 x = 0, total = 0;
    Layout(123, 1, 0, &x, &total); // right
    EXPECT_EQ(total, 30);
    EXPECT_EQ(x, -29);
    Layout(123, 0x10 | 2, 0, &x, &total); // centre of 38
    EXPECT_EQ(x, -19);
    Layout(12, 0x10 | 3, 0, &x, &total);
    EXPECT_EQ(x, 0);
    // The overhanging suffix follows the digits but does not move the run.
    Layout(123, 0x100 | 0x200 | 1, 0, &x, &total);
    EXPECT_EQ(total, 30);
    EXPECT_EQ(x, -29);
    EXPECT_EQ(Layout(123, 0x100 | 0x200 | 1, 0), "123%");
    Layout(123, 0x100 | 1, 0, &x, &total);
    EXPECT_EQ(total, 42);
}

// Two whole-sheet quads leave room for three of the five digits. The call reports HR_NO_MORE_ITEMS
// but keeps 1, 2 and 3 in the batch, at the places they have in the full number; nothing is rolled
// back.
TEST_F(Batch, NumbersAreQueuedFromTheLeftAndCutWhenTheBatchIsFull) {
    static const SDigits digits;
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(5), S_OK);
    batch.SetTexture(sheet);
    ASSERT_EQ(batch.AddSprite(0, 0, nullptr, 0, 0, 1, 1, 0, 0, 255), S_OK);
    ASSERT_EQ(batch.AddSprite(0, 0, nullptr, 0, 0, 1, 1, 0, 0, 255), S_OK);
    LogLines log;
    EXPECT_EQ(CGsSprite::AddNumber(&batch, 300, 40, 0xFFFFFF, 255, digits.table, 1, 12345, 0),
              HR_NO_MORE_ITEMS);
    ASSERT_EQ(batch.GetCount(), 5u);
    EXPECT_GE(log.Count(u"error : hr=0x80070103"), 1u);
    // Right-aligned at 300: the run is 50 wide and starts at 300 + 1 - 50.
    const SSpriteVertex* v = batch.Vertices();
    const float expectedLeft[3] = {250.5f, 260.5f, 270.5f};
    const float expectedU[3] = {10.0f, 20.0f, 30.0f}; // digits 1, 2, 3
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(v[(2 + i) * 6].x, expectedLeft[i]) << i;
        EXPECT_FLOAT_EQ(v[(2 + i) * 6].y, 39.5f) << i;
        EXPECT_FLOAT_EQ(v[(2 + i) * 6].u, expectedU[i] / 256.0f) << i;
    }
    EXPECT_EQ(CGsSprite::AddNumber(nullptr, 0, 0, 0, 255, digits.table, 0, 1, 0), E_INVALIDARG);
    EXPECT_EQ(CGsSprite::AddNumber(&batch, 0, 0, 0, 255, nullptr, 0, 1, 0), E_INVALIDARG);
}

TEST_F(Batch, NumbersScaleAroundOnePivot) {
    static const SDigits digits;
    CGsSprite batch;
    ASSERT_EQ(batch.Initialize(8), S_OK);
    batch.SetTexture(sheet);
    ASSERT_EQ(CGsSprite::AddNumberF(&batch, 100.0f, 100.0f, 0, 0, 2, 2, 0, 0xFFFFFF, 255,
                                    digits.table, 0, 45, 0),
              S_OK);
    ASSERT_EQ(batch.GetCount(), 2u);
    const SSpriteVertex* v = batch.Vertices();
    // Each piece is scaled around (100, 100): the second starts 20 pixels on.
    EXPECT_FLOAT_EQ(v[0].x, 99.5f);
    EXPECT_FLOAT_EQ(v[6].x - v[0].x, 20.0f);
    EXPECT_FLOAT_EQ(v[4].x - v[0].x, 20.0f);
}

TEST_F(Batch, HalfSizeCaptureOfAnOddBackBuffer) {
    // The fixture's device is replaced by one with an odd-sized back buffer. dev must be fetched
    // again afterwards, because the old pointer belongs to the released device and TearDown still
    // uses dev.
    gfx.ReleaseDevice();
    params = BootParams(window);
    params.BackBufferWidth = 801;
    params.BackBufferHeight = 601;
    ASSERT_EQ(gfx.CreateDevice(d3d, 0, D3DDEVTYPE_HAL, window, 0x24, &params, D3DFMT_X8R8G8B8,
                               D3DFMT_A8R8G8B8, 0, 0, D3DMULTISAMPLE_NONE),
              S_OK);
    dev = gfx.GetDevice();
    CVTexture* screen = nullptr;
    ASSERT_EQ(gfx.CreateVTexture(&screen, 1024, 1, -1, true, u"screen"), S_OK);
    ASSERT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0), S_OK);
    ASSERT_EQ(gfx.BeginScene(), S_OK);
    RECT half = {-1, -1, -1, -1};
    ASSERT_EQ(CaptureScreenHalfSize(screen, &half), S_OK);
    EXPECT_EQ(half.left, 0);
    EXPECT_EQ(half.top, 0);
    // Halving drops the remainder: 801 / 2 = 400 and 601 / 2 = 300. The rectangle starts out as -1
    // so that the zeros must have been written by the call.
    EXPECT_EQ(half.right, 400);
    EXPECT_EQ(half.bottom, 300);
    EXPECT_EQ(CaptureScreenHalfSize(screen, nullptr), S_OK);
    gfx.EndScene();
    const auto px = Pixels(screen->GetTexture());
    EXPECT_EQ(px[150 * 1024 + 200] & 0xFFFFFF, 0x204060u);
    // The right edge is exclusive: column 400 is the first one outside the capture and stays
    // black.
    EXPECT_EQ(px[150 * 1024 + 400] & 0xFFFFFF, 0u);
}

} // namespace
