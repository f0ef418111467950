// Fonts by name, sizes and metrics, device contexts, private fonts, synthetic glyphs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "platform/base/WinError.h"
#include "tests/platform/gdi/GdiTestUtil.h"

using namespace gditest;
namespace fs = std::filesystem;

namespace {

// One request for a font and what it should resolve to. The pitch and family matter when the name
// is not known.
struct SFaceCase {
    const WCHAR* request;
    BYTE pitchAndFamily;
    const char* file;  // base name of the font file chosen
    const WCHAR* face; // what GetTextFaceW reports
};

// The file and the reported face are checked apart, because one font file answers to several
// names. A leading @ picks the same file and stays in the reported name.
TEST(GdiFont, FaceNamesMapToTheIpaFonts) {
    const SFaceCase cases[] = {
        {u"ＭＳ ゴシック", FIXED_PITCH, "ipag.ttf", u"IPAゴシック"},
        {u"ＭＳ Ｐゴシック", VARIABLE_PITCH, "ipagp.ttf", u"IPA Pゴシック"},
        {u"ＭＳ 明朝", FIXED_PITCH, "ipam.ttf", u"IPA明朝"},
        {u"ＭＳ Ｐ明朝", VARIABLE_PITCH, "ipamp.ttf", u"IPA P明朝"},
        {u"MS Gothic", 0, "ipag.ttf", u"IPAゴシック"},
        {u"ms ui gothic", 0, "ipagp.ttf", u"IPA Pゴシック"},
        {u"@ＭＳ 明朝", FIXED_PITCH, "ipam.ttf", u"@IPA明朝"},
        // Real family names, in any language and case, are reported as the font spells them.
        {u"ipagothic", 0, "ipag.ttf", u"IPAGothic"},
        {u"IPA P明朝", 0, "ipamp.ttf", u"IPA P明朝"},
        // Unknown faces by pitch and family.
        {u"Times New Roman", VARIABLE_PITCH | FF_ROMAN, "ipamp.ttf", u"IPA P明朝"},
        {u"Courier", FIXED_PITCH | FF_MODERN, "ipag.ttf", u"IPAゴシック"},
        {u"", 0, "ipagp.ttf", u"IPA Pゴシック"},
    };
    for (const SFaceCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.request));
        CFontDC f(c.request, 16, 0, c.pitchAndFamily);
        EXPECT_EQ(BaseName(f.File()), c.file);
        EXPECT_EQ(f.Face(), c.face);
    }
}

// The sign of the height chooses what it measures. For 24 the whole cell, ascent plus descent, is
// 24 pixels and the em is smaller; for -24 the em is 24 and the cell is larger, by the internal
// leading.
TEST(GdiFont, PositiveHeightIsTheCellNegativeTheEm) {
    const WCHAR* faces[] = {u"ＭＳ ゴシック", u"ＭＳ Ｐゴシック", u"ＭＳ 明朝", u"ＭＳ Ｐ明朝"};
    for (const WCHAR* face : faces) {
        for (int h : {10, 12, 16, 24, 33, 48}) {
            SCOPED_TRACE(mirabu::Utf16ToUtf8(face) + " " + std::to_string(h));
            // Metrics returns a copy, so the temporary DC and font may go at the end of the
            // statement.
            const TEXTMETRICW cell = CFontDC(face, h).Metrics();
            EXPECT_EQ(cell.tmHeight, h);
            EXPECT_EQ(cell.tmAscent + cell.tmDescent, h);
            // The IPA cell is taller than the em: some internal leading, never more than 1/4.
            EXPECT_GT(cell.tmInternalLeading, 0);
            // Multiplied out to avoid the rounding of a division: at height 10 a leading of 2
            // passes (8) and 3 does not (12).
            EXPECT_LE(cell.tmInternalLeading * 4, h);

            const TEXTMETRICW em = CFontDC(face, -h).Metrics();
            EXPECT_EQ(em.tmHeight - em.tmInternalLeading, h);
            EXPECT_EQ(em.tmAscent + em.tmDescent, em.tmHeight);
            EXPECT_GT(em.tmHeight, h);
        }
    }
}

TEST(GdiFont, MetricsDescribeTheFace) {
    struct SCase {
        const WCHAR* face;
        bool variablePitch;
        BYTE family;
    };
    const SCase cases[] = {
        {u"ＭＳ ゴシック", false, FF_MODERN},
        {u"ＭＳ Ｐゴシック", true, FF_SWISS},
        {u"ＭＳ 明朝", false, FF_ROMAN},
        {u"ＭＳ Ｐ明朝", true, FF_ROMAN},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.face));
        // The request leaves pitch and family at 0 and the charset at its default, so the values
        // checked below come from the font that was found and do not echo the request.
        const TEXTMETRICW tm = CFontDC(c.face, 24, 0, 0, DEFAULT_CHARSET).Metrics();
        // TMPF_FIXED_PITCH reads backwards: the bit is set for a font of variable pitch.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0, c.variablePitch);
        // The high four bits hold the family, the low four the pitch flags.
        EXPECT_EQ(tm.tmPitchAndFamily & 0xF0, c.family);
        EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
        EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        EXPECT_EQ(tm.tmWeight, FW_NORMAL);
        EXPECT_GT(tm.tmAveCharWidth, 0);
        // The height less the internal leading is the em, and a full-width character is as wide as
        // that.
        EXPECT_GE(tm.tmMaxCharWidth, tm.tmHeight - tm.tmInternalLeading);
    }
}

TEST(GdiFont, StyleIsRecordedAndBoldIsSynthesised) {
    LOGFONTW lf{};
    lf.lfHeight = 24;
    lf.lfWeight = FW_BOLD;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    mirabu::WStrCopy(lf.lfFaceName, LF_FACESIZE, u"ＭＳ ゴシック");
    HFONT bold = CreateFontIndirectW(&lf);
    ASSERT_NE(bold, nullptr);
    LOGFONTW back{};
    EXPECT_EQ(GetObjectW(bold, sizeof(back), &back), static_cast<int>(sizeof(LOGFONTW)));
    // The font object keeps the name it was asked for; the IPA name shows only through
    // GetTextFaceW on a DC.
    EXPECT_EQ(std::u16string(back.lfFaceName), u"ＭＳ ゴシック");

    CFontDC normal(u"ＭＳ ゴシック", 24);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bold);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmItalic, 1);
    EXPECT_EQ(tm.tmUnderlined, 1);
    EXPECT_EQ(tm.tmStruckOut, 0);
    // The synthetic bold adds width but leaves the cell height as requested.
    EXPECT_EQ(tm.tmHeight, 24);

    // Emboldening widens every advance and the ink of a glyph.
    SIZE boldSize{}, normalSize{};
    ASSERT_TRUE(GetTextExtentPoint32W(dc, u"あA", 2, &boldSize));
    ASSERT_TRUE(GetTextExtentPoint32W(normal.dc(), u"あA", 2, &normalSize));
    // One pixel more for each of the two characters.
    EXPECT_EQ(boldSize.cx, normalSize.cx + 2);
    ABC boldAbc{}, normalAbc{};
    ASSERT_TRUE(GetCharABCWidthsW(dc, u'あ', u'あ', &boldAbc));
    ASSERT_TRUE(GetCharABCWidthsW(normal.dc(), u'あ', u'あ', &normalAbc));
    // abcB is the width of the ink alone, so this shows that the strokes grew and not just the
    // spacing.
    EXPECT_GT(boldAbc.abcB, normalAbc.abcB);

    // The bold font leaves the DC before it is deleted, since a DC keeps using its selected font.
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bold));
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(GdiFont, DeviceContextsAndHandles) {
    HDC dc = GetDC(nullptr);
    ASSERT_NE(dc, nullptr);
    // A fresh DC has the system font selected.
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 16);

    // The two heights differ so that tmHeight tells which font is in the DC.
    HFONT a = CreateFontW(20, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, u"ＭＳ 明朝");
    HFONT b = CreateFontW(30, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, u"ＭＳ 明朝");
    // SelectObject returns the font it replaces: first the system font, then a, and further down
    // b. The system font is kept for putting back at the end.
    HGDIOBJ system = SelectObject(dc, a);
    EXPECT_EQ(system, GetStockObject(SYSTEM_FONT));
    EXPECT_EQ(SelectObject(dc, b), a);
    // A font deleted while selected stays usable in that DC.
    EXPECT_TRUE(DeleteObject(b));
    ASSERT_TRUE(GetTextMetricsW(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 30);
    // The handle died with the first delete, even though the DC still draws with the font.
    EXPECT_FALSE(DeleteObject(b));
    // The dead handle is still reported as the previous font. From here on nothing has it
    // selected, and selecting it again fails.
    EXPECT_EQ(SelectObject(dc, a), b);

    // Stale and foreign handles are refused.
    EXPECT_EQ(SelectObject(dc, b), nullptr);
    // A font handle passed off as a DC is turned down by its kind, though the handle itself is
    // live.
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(a), a), nullptr);
    EXPECT_FALSE(GetTextMetricsW(reinterpret_cast<HDC>(a), &tm));
    WCHAR face[LF_FACESIZE];
    EXPECT_EQ(GetTextFaceW(nullptr, LF_FACESIZE, face), 0);

    // Stock objects survive DeleteObject.
    HGDIOBJ gui = GetStockObject(DEFAULT_GUI_FONT);
    // The call reports success without deleting anything, which the selection on the next line
    // proves.
    EXPECT_TRUE(DeleteObject(gui));
    EXPECT_NE(SelectObject(dc, gui), nullptr);
    EXPECT_EQ(GetStockObject(12345), nullptr);

    // GetTextFaceW: size query, truncation.
    SelectObject(dc, a);
    EXPECT_EQ(GetTextFaceW(dc, 0, nullptr), 6); // "IPA明朝" + terminator
    WCHAR small[4];
    // Room for 4 characters holds 3 and the terminator. The result here leaves the terminator out,
    // whereas the size query above counts it.
    EXPECT_EQ(GetTextFaceW(dc, 4, small), 3);
    EXPECT_EQ(std::u16string(small), u"IPA");

    // Takes a out of the DC, so that it can be deleted and the DC goes back with the font it came
    // with.
    SelectObject(dc, system);
    EXPECT_TRUE(DeleteObject(a));
    EXPECT_EQ(ReleaseDC(nullptr, dc), 1);
    // ReleaseDC has already ended this DC, so its handle is no longer valid.
    EXPECT_FALSE(DeleteDC(dc));
}

// Gives each test a directory of its own for font files and removes it afterwards.
class GdiPrivateFont : public ::testing::Test {
protected:
    void SetUp() override {
        // The seed and the fixture's address go into the name to keep directories of different
        // tests apart.
        m_dir = fs::temp_directory_path() /
                ("mirabu-gdi-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                 "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup does not fail the
        // test.
        fs::remove_all(m_dir, ec);
    }
    // The font calls take UTF-16 paths, while the directory is kept as a filesystem path.
    std::u16string Path(const char* name) const {
        return mirabu::Utf8ToUtf16((m_dir / name).string());
    }
    fs::path m_dir;
};

TEST_F(GdiPrivateFont, RegisteredFileIsSelectableByItsJapaneseName) {
    const char* ipa = "/usr/share/fonts/opentype/ipafont-gothic/ipagp.ttf";
    ASSERT_TRUE(fs::exists(ipa)) << "fonts-ipafont-gothic is needed";
    // The copy carries the same face names as the installed font. Only the path of the chosen file
    // can show that the registered one wins.
    fs::copy_file(ipa, m_dir / "private.ttf");
    const std::u16string path = Path("private.ttf");

    // The result is the number of fonts added, not a plain success flag.
    EXPECT_EQ(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr), 1);
    {
        CFontDC f(u"IPA Pゴシック", 24, 0, VARIABLE_PITCH);
        EXPECT_EQ(f.Face(), u"IPA Pゴシック");
        EXPECT_EQ(f.File(), (m_dir / "private.ttf").string());
        EXPECT_EQ(f.Metrics().tmHeight, 24);
        // Also by its English name, without regard to case.
        EXPECT_EQ(CFontDC(u"ipapgothic", 24).File(), (m_dir / "private.ttf").string());
    }
    // Added twice: it stays until removed twice.
    EXPECT_EQ(AddFontResourceW(path.c_str()), 1);
    // Registrations are counted: two adds make 2, this removal leaves 1 and the file is still
    // chosen. The next removal leaves 0, and the name falls back to the installed ipagp.ttf. A
    // third one has nothing to remove and fails. Both forms of the calls work on the same count.
    EXPECT_TRUE(RemoveFontResourceW(path.c_str()));
    EXPECT_EQ(CFontDC(u"IPA Pゴシック", 24).File(), (m_dir / "private.ttf").string());
    EXPECT_TRUE(RemoveFontResourceExW(path.c_str(), FR_PRIVATE, nullptr));
    EXPECT_EQ(BaseName(CFontDC(u"IPA Pゴシック", 24).File()), "ipagp.ttf");
    EXPECT_NE(CFontDC(u"IPA Pゴシック", 24).File(), (m_dir / "private.ttf").string());
    EXPECT_FALSE(RemoveFontResourceW(path.c_str()));
}

TEST_F(GdiPrivateFont, RefusesWhatIsNotAFont) {
    // The stream is a temporary, so the file is written and closed before the font code opens it.
    std::ofstream(m_dir / "junk.ttf") << "this is not a font file";
    struct SCase {
        std::u16string path;
        DWORD flags;
        DWORD error;
    };
    // junk.ttf appears twice to fix the order of the checks: with valid flags its content is
    // refused, with unknown flags the call fails on the flags first.
    const SCase cases[] = {
        {Path("missing.ttf"), FR_PRIVATE, ERROR_FILE_NOT_FOUND},
        {Path("junk.ttf"), FR_PRIVATE, ERROR_INVALID_DATA},
        {Path("junk.ttf"), 0x1234, ERROR_INVALID_PARAMETER},
        {u"", FR_PRIVATE, ERROR_INVALID_PARAMETER},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(mirabu::Utf16ToUtf8(c.path));
        // Cleared for each case, so an error left by the one before cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(AddFontResourceExW(c.path.c_str(), c.flags, nullptr), 0);
        EXPECT_EQ(GetLastError(), c.error);
    }
    EXPECT_EQ(AddFontResourceExW(nullptr, FR_PRIVATE, nullptr), 0);
}

TEST(GdiSynthetic, BoxGlyphsHaveTheDocumentedMetrics) {
    struct SCase {
        int height;
        int em;
    };
    // The sign makes no difference here, because without internal leading the cell and the em are
    // equal. Height 0 falls back to 16.
    const SCase cases[] = {{-16, 16}, {16, 16}, {0, 16}, {-10, 10}, {25, 25}, {3, 3}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.height);
        CFontDC f(mirabu::kSyntheticFaceName, c.height);
        EXPECT_EQ(f.Face(), u"MirabuTestBox");
        EXPECT_EQ(f.File(), "");
        const TEXTMETRICW tm = f.Metrics();
        // The divisions round down: an em of 25 gives a narrow width of 12, a descent of 6 and an
        // ascent of 19. An em of 3 gives a width of 1 and no descent.
        const int e = c.em, narrow = std::max(1, e / 2);
        EXPECT_EQ(tm.tmHeight, e);
        EXPECT_EQ(tm.tmDescent, e / 4);
        EXPECT_EQ(tm.tmAscent, e - e / 4);
        EXPECT_EQ(tm.tmInternalLeading, 0);
        EXPECT_EQ(tm.tmExternalLeading, 0);
        EXPECT_EQ(tm.tmAveCharWidth, narrow);
        EXPECT_EQ(tm.tmMaxCharWidth, e);

        const struct {
            UINT ch;
            int advance;
            bool ink;
        } glyphs[] = {{u'A', narrow, true},
                      {u'あ', e, true},
                      {u' ', narrow, false},
                      {0x3000, e, false},
                      {0xFF71, narrow, true}};
        // The two spaces take up room without ink, and the half-width katakana 0xFF71 is narrow
        // although it lies far outside ASCII.
        for (const auto& g : glyphs) {
            ABC abc{};
            ASSERT_TRUE(GetCharABCWidthsW(f.dc(), g.ch, g.ch, &abc));
            // The three widths add up to the advance. abcB is unsigned and is cast so that the sum
            // stays signed like the other two.
            EXPECT_EQ(abc.abcA + static_cast<int>(abc.abcB) + abc.abcC, g.advance);
            GLYPHMETRICS gm{};
            std::vector<BYTE> bits;
            const DWORD size = f.Glyph(g.ch, GGO_GRAY8_BITMAP, Identity(), &gm, &bits);
            EXPECT_EQ(gm.gmCellIncX, g.advance);
            // A blank glyph has no bitmap, so the size is 0, yet its advance has been filled in
            // above.
            if (!g.ink) {
                EXPECT_EQ(size, 0u);
                continue;
            }
            // The box stays one pixel inside the cell on each side. For an A at em 16 the advance
            // is 8, so the box is 6 wide and 14 high, with its top at 12 - 1 = 11 above the
            // baseline. The floor of 1 matters at em 3, where 1 - 2 would be negative.
            EXPECT_EQ(gm.gmBlackBoxX, static_cast<UINT>(std::max(1, g.advance - 2)));
            EXPECT_EQ(gm.gmBlackBoxY, static_cast<UINT>(std::max(1, e - 2)));
            EXPECT_EQ(gm.gmptGlyphOrigin.x, 1);
            EXPECT_EQ(gm.gmptGlyphOrigin.y, tm.tmAscent - 1);
            // Bitmap rows are padded to 4 bytes: a width of 6 takes 8 bytes, a width of 14 takes
            // 16.
            const UINT pitch = (gm.gmBlackBoxX + 3) & ~3u;
            for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
                for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
                    // GGO_GRAY8_BITMAP runs from 0 to 64, so 64 is full coverage. ASSERT stops at
                    // the first wrong pixel instead of reporting them all.
                    ASSERT_EQ(bits[y * pitch + x], 64) << x << "," << y;
                }
            }
        }
    }
}

// f is created and selected before the switch and still changes with it, there and back. The
// switch therefore has to act when a DC is asked, not only when a font is made.
TEST(GdiSynthetic, SwitchAppliesToEveryFontAndBack) {
    CFontDC f(u"ＭＳ 明朝", 24);
    EXPECT_EQ(BaseName(f.File()), "ipam.ttf");
    {
        // Lasts until the end of the block, where its destructor brings the real fonts back.
        mirabu::CScopedSyntheticGlyphs synthetic;
        EXPECT_EQ(f.Face(), u"MirabuTestBox");
        EXPECT_EQ(f.Metrics().tmInternalLeading, 0);
        EXPECT_EQ(CFontDC(u"@ＭＳ 明朝", 24).Face(), u"@MirabuTestBox");
    }
    EXPECT_EQ(BaseName(f.File()), "ipam.ttf");
    EXPECT_EQ(f.Face(), u"IPA明朝");
}

TEST(GdiFont, WorksFromSeveralThreadsAtOnce) {
    // Each thread makes its own fonts and renders the same glyphs; the results must agree.
    auto render = [](std::vector<BYTE>* out) {
        CFontDC f(u"ＭＳ Ｐ明朝", 20);
        for (int round = 0; round < 5; ++round) {
            for (WCHAR ch : std::u16string(u"漢字かなカナABC")) {
                GLYPHMETRICS gm{};
                std::vector<BYTE> bits;
                f.Glyph(ch, GGO_GRAY8_BITMAP, Rotation(), &gm, &bits);
                // Only the first round is kept for comparison; the other four just keep the
                // threads rendering side by side.
                if (round == 0) {
                    out->insert(out->end(), bits.begin(), bits.end());
                }
            }
        }
    };
    std::vector<BYTE> reference, a, b;
    // Rendered before the threads start, so the reference comes from a run without competition.
    render(&reference);
    std::thread ta(render, &a), tb(render, &b);
    // Both threads must be done before a and b are read; until then each thread writes to its own
    // vector without a lock.
    ta.join();
    tb.join();
    // Without this, three empty results would agree and the test would pass with nothing rendered.
    EXPECT_FALSE(reference.empty());
    EXPECT_EQ(a, reference);
    EXPECT_EQ(b, reference);
}

} // namespace
