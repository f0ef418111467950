// Glyph sources: font files through FreeType (vertical alternates through HarfBuzz), and the
// synthetic box glyphs.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H

#include <hb.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiInternal.h"

namespace mirabu::gdi {

// Supplies scaled glyph outlines and pixel metrics through IGlyphSource, either from font files or
// as computed boxes. MakeFreeTypeSource opens a shared CFaceFile and wraps it in a source with its
// own FT_Size; MakeSyntheticSource needs no font file, only the library for its outlines. Sources
// of different heights may share one FT_Face, so each FreeType load first activates its own size.
// Nothing below locks the library, the faces or the vertical glyph cache, so callers must hold
// this mutex; being recursive, it can be taken again by the thread that has it.
std::recursive_mutex& FontLock() {
    // Never destroyed: fonts may be released by other objects' destructors at exit.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Initialised once, on first use. A failure is remembered as null for the rest of the process,
// which is why the users that allocate or open something test for it.
FT_Library Library() {
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0) {
            return static_cast<FT_Library>(nullptr);
        }
        return lib;
    }();
    return library;
}

COutline::~COutline() {
    if (m_valid) {
        FT_Outline_Done(Library(), &m_outline);
    }
}

// Frees the previous outline first, so one object can serve glyph after glyph. After a failure it
// holds nothing.
bool COutline::Allocate(int points, int contours) {
    if (m_valid) {
        FT_Outline_Done(Library(), &m_outline);
        // Cleared before the new allocation, so that if it fails the destructor does not free the
        // old outline a second time.
        m_valid = false;
    }
    if (Library() == nullptr ||
        FT_Outline_New(Library(), static_cast<FT_UInt>(points), contours, &m_outline) != 0) {
        return false;
    }
    m_valid = true;
    return true;
}

// A glyph slot's outline belongs to FreeType and is overwritten by the next load, hence a deep
// copy. FT_Outline_Copy needs a target with the same point and contour counts, which Allocate
// provides.
bool COutline::CopyFrom(const FT_Outline& src) {
    if (!Allocate(src.n_points, src.n_contours)) {
        return false;
    }
    return FT_Outline_Copy(&src, &m_outline) == 0;
}

// ---------------------------------------------------------------------------------------------

CFaceFile::CFaceFile(std::string path, long index) : m_path(std::move(path)), m_index(index) {}

// The HarfBuzz objects go in the reverse order of their creation. They were built from their own
// blob, not from the FreeType face.
CFaceFile::~CFaceFile() {
    if (m_hbFont != nullptr) {
        hb_font_destroy(m_hbFont);
    }
    if (m_hbFace != nullptr) {
        hb_face_destroy(m_hbFace);
    }
    if (m_blob != nullptr) {
        hb_blob_destroy(m_blob);
    }
    if (m_face != nullptr) {
        FT_Done_Face(m_face);
    }
}

// May be called repeatedly; an open face is kept. Face() is useful only after this has returned
// true.
bool CFaceFile::Open() {
    if (m_face != nullptr) {
        return true;
    }
    if (Library() == nullptr || FT_New_Face(Library(), m_path.c_str(), m_index, &m_face) != 0) {
        m_face = nullptr;
        return false;
    }
    // Bitmap-only fonts have no outlines to load, and a zero em size would later be a divisor in
    // CFreeTypeSource::Init.
    if (!FT_IS_SCALABLE(m_face) || m_face->units_per_EM == 0) {
        FT_Done_Face(m_face);
        m_face = nullptr;
        return false;
    }
    return true;
}

// Returns the glyph for vertical text, or the ordinary one when the font has no substitute.
// Answers are cached per character, including 0 for a missing one. The face must already be open,
// as FT_Get_Char_Index uses it directly.
FT_UInt CFaceFile::VerticalGlyph(UINT code) {
    auto it = m_vertical.find(code);
    if (it != m_vertical.end()) {
        return it->second;
    }
    FT_UInt glyph = FT_Get_Char_Index(m_face, code);
    // HarfBuzz is set up on the first vertical request only. The flag also records a failed
    // attempt, so the file is not read again for every new character.
    if (!m_hbTried) {
        m_hbTried = true;
        m_blob = hb_blob_create_from_file_or_fail(m_path.c_str());
        if (m_blob != nullptr) {
            m_hbFace = hb_face_create(m_blob, static_cast<unsigned>(m_index));
            m_hbFont = hb_font_create(m_hbFace);
        }
    }
    if (m_hbFont != nullptr && glyph != 0) {
        // Shaping one character top to bottom applies the font's vertical substitutions.
        hb_buffer_t* buf = hb_buffer_create();
        const std::uint32_t cp = code;
        hb_buffer_add_utf32(buf, &cp, 1, 0, 1);
        // The guess fills in the script from the character; direction and language are then set
        // explicitly and replace whatever was guessed for them.
        hb_buffer_guess_segment_properties(buf);
        hb_buffer_set_direction(buf, HB_DIRECTION_TTB);
        hb_buffer_set_language(buf, hb_language_from_string("ja", -1));
        hb_shape(m_hbFont, buf, nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
        // After shaping, the codepoint field holds a glyph index. Only a one-to-one result can
        // replace the glyph; several glyphs, or index 0, leave the ordinary one.
        if (count == 1 && info[0].codepoint != 0) {
            glyph = info[0].codepoint;
        }
        hb_buffer_destroy(buf);
    }
    m_vertical.emplace(code, glyph);
    return glyph;
}

// ---------------------------------------------------------------------------------------------

namespace {

// The sign is handled separately because C++ division truncates toward zero: -7 / 2 becomes -((7 +
// 1) / 2) = -4, whereas (-7 + 1) / 2 would give -3.
int RoundDiv(long long num, long long den) {
    // Rounds half away from zero; den > 0.
    return static_cast<int>(num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
}

class CFreeTypeSource final : public IGlyphSource {
public:
    explicit CFreeTypeSource(std::shared_ptr<CFaceFile> file) : m_file(std::move(file)) {}
    ~CFreeTypeSource() override {
        // Runs before the m_file member is released. FT_Done_Face also frees the sizes of its
        // face, so the size has to go first.
        if (m_size != nullptr) {
            FT_Done_Size(m_size);
        }
    }

    bool Init(LONG lfHeight);
    const SSourceMetrics& Metrics() const override { return m_metrics; }
    bool LoadGlyph(UINT code, bool glyphIndex, bool verticalForm, SSourceGlyph* out) override;
    std::string FilePath() const override { return m_file->Path(); }

private:
    std::shared_ptr<CFaceFile> m_file;
    FT_Size m_size = nullptr;
    SSourceMetrics m_metrics;
};

// Computes the pixel metrics for a height and creates this source's size object. The face must be
// open. It returns false when FreeType refuses the size, and the source must then not be used.
bool CFreeTypeSource::Init(LONG lfHeight) {
    FT_Face face = m_file->Face();
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    const long long upem = face->units_per_EM;

    // GDI sizes TrueType fonts by the Windows ascent and descent: the cell.
    long long winAscent = face->ascender;
    long long winDescent = -face->descender;
    // FreeType marks a missing OS/2 table with version 0xFFFF. In that case, or when both Windows
    // values are zero, the face's own ascender and descender stay in use.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    const long long cell = std::max<long long>(1, winAscent + winDescent);

    SSourceMetrics& m = m_metrics;
    if (lfHeight == 0) {
        lfHeight = 16;
    }
    // A positive height is the whole cell, a negative one the em alone. With 1000 units per em,
    // ascent 900 and descent 300, a height of 24 gives em 20, ascent 18 and descent 6; a height of
    // -20 gives the same metrics from the other side.
    if (lfHeight > 0) {
        m.height = lfHeight;
        m.em = std::max(1, RoundDiv(static_cast<long long>(lfHeight) * upem, cell));
        m.ascent = RoundDiv(winAscent * lfHeight, cell);
        // Taken as the remainder, not rounded on its own, so ascent and descent add up exactly to
        // the requested height.
        m.descent = m.height - m.ascent;
    } else {
        // Widened before negation, because the smallest LONG has no positive counterpart in its
        // own type; the result is capped at 32767.
        m.em = static_cast<int>(std::min<long long>(-static_cast<long long>(lfHeight), 0x7FFF));
        m.ascent = RoundDiv(winAscent * m.em, upem);
        m.descent = RoundDiv(winDescent * m.em, upem);
        m.height = m.ascent + m.descent;
    }
    m.internalLeading = m.height - m.em;
    if (hhea != nullptr) {
        // The line gap counts only as far as the Windows cell has not already used it up. With gap
        // 300, Ascender 880, Descender -120 and cell 1200, 100 units remain, or 2 pixels at em 20
        // with 1000 units per em.
        const long long gap = hhea->Line_Gap + (hhea->Ascender - hhea->Descender) - cell;
        m.externalLeading = std::max(0, RoundDiv(gap * m.em, upem));
        m.maxCharWidth = RoundDiv(static_cast<long long>(hhea->advance_Width_Max) * m.em, upem);
    } else {
        m.maxCharWidth = m.em;
    }
    m.emTop = RoundDiv(static_cast<long long>(face->ascender) * m.em, upem);

    bool fixed = FT_IS_FIXED_WIDTH(face);
    BYTE family = FF_DONTCARE;
    if (os2 != nullptr && os2->version != 0xFFFF) {
        m.aveCharWidth = RoundDiv(static_cast<long long>(os2->xAvgCharWidth) * m.em, upem);
        m.weight = os2->usWeightClass != 0 ? os2->usWeightClass : FW_NORMAL;
        m.firstChar = os2->usFirstCharIndex;
        m.lastChar = os2->usLastCharIndex;
        // Replaces the value from the face's ascender when an OS/2 table exists.
        m.emTop = RoundDiv(static_cast<long long>(os2->sTypoAscender) * m.em, upem);
        fixed = fixed || os2->panose[3] == 9; // monospaced proportion
        // The class sits in the high byte. PANOSE is consulted only when none of the classes
        // tested here matches.
        const int familyClass = os2->sFamilyClass >> 8;
        if (familyClass >= 1 && familyClass <= 7) {
            family = FF_ROMAN;
        } else if (familyClass == 8) {
            family = FF_SWISS;
        } else if (familyClass == 10) {
            family = FF_SCRIPT;
        } else if (familyClass == 12) {
            family = FF_DECORATIVE;
        } else if (os2->panose[0] == 2) {
            family = (os2->panose[1] >= 11 && os2->panose[1] <= 13) ? FF_SWISS : FF_ROMAN;
        }
        // Bit 17 stands for Japanese code page 932 and bit 0 for Latin 1. Fonts that declare no
        // code page at all are judged by whether they contain U+3042, a hiragana letter.
        if (os2->ulCodePageRange1 != 0 || os2->ulCodePageRange2 != 0) {
            m.shiftJis = (os2->ulCodePageRange1 & (1u << 17)) != 0;
            m.ansi = (os2->ulCodePageRange1 & 1u) != 0;
        } else {
            m.shiftJis = FT_Get_Char_Index(face, 0x3042) != 0;
        }
    } else {
        m.aveCharWidth = m.em / 2;
        m.weight = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 ? FW_BOLD : FW_NORMAL;
        m.shiftJis = FT_Get_Char_Index(face, 0x3042) != 0;
    }
    if (fixed && family == FF_SWISS) {
        family = FF_MODERN;
    }
    // TMPF_FIXED_PITCH has the reverse of its name's sense in GDI: when set, it means variable
    // pitch. That is why it is left out for fixed fonts.
    m.pitchAndFamily =
        static_cast<BYTE>(TMPF_VECTOR | TMPF_TRUETYPE | (fixed ? 0 : TMPF_FIXED_PITCH) | family);
    m.hasBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0 || m.weight >= FW_SEMIBOLD;
    m.hasItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;

    if (FT_New_Size(face, &m_size) != 0) {
        m_size = nullptr;
        return false;
    }
    // FT_Set_Char_Size changes the face's active size, so the new one must be activated first or
    // another source's size would be altered.
    FT_Activate_Size(m_size);
    // Sizes are in 1/64 point, and at 72 dpi a point is one pixel, so em 20 is passed as 1280.
    return FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(m.em) * 64, 72, 72) == 0;
}

// Loads one glyph as an outline with whole-pixel advances. A character the font lacks maps to
// glyph 0 and still loads the font's missing-glyph shape, while a glyph index out of range fails.
bool CFreeTypeSource::LoadGlyph(UINT code, bool glyphIndex, bool verticalForm, SSourceGlyph* out) {
    FT_Face face = m_file->Face();
    FT_Activate_Size(m_size);
    FT_UInt glyph = glyphIndex ? code : FT_Get_Char_Index(face, code);
    if (glyphIndex && glyph >= static_cast<FT_UInt>(face->num_glyphs)) {
        return false;
    }
    // A glyph index is taken literally; only characters are swapped for their vertical forms.
    if (verticalForm && !glyphIndex) {
        if (const FT_UInt v = m_file->VerticalGlyph(code); v != 0) {
            glyph = v;
        }
    }
    // Embedded bitmaps are turned off because only outline glyphs are accepted below.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0) {
        return false;
    }
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE || !out->outline.CopyFrom(slot->outline)) {
        return false;
    }
    // GDI advances are whole pixels.
    out->advance = static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16);
    // Linear advances are 16.16 fixed point, so adding 0x8000 rounds to the nearest pixel: 10.5 is
    // 0xA8000, which becomes 0xB0000 and then 11.
    out->vertAdvance = static_cast<int>((slot->linearVertAdvance + 0x8000) >> 16);
    if (out->vertAdvance <= 0) {
        out->vertAdvance = m_metrics.em;
    }
    return true;
}

class CSyntheticSource final : public IGlyphSource {
public:
    // Derives all metrics from the em size by integer division, with ascent as the remainder: for
    // a height of 18, descent is 4, ascent 14 and the narrow advance 9.
    CSyntheticSource(LONG lfHeight, LONG weight) {
        long long e = lfHeight < 0 ? -static_cast<long long>(lfHeight) : lfHeight;
        if (e == 0) {
            e = 16;
        }
        m_e = static_cast<int>(std::min<long long>(e, 0x7FFF));
        SSourceMetrics& m = m_metrics;
        m.height = m_e;
        m.descent = m_e / 4;
        m.ascent = m_e - m.descent;
        m.em = m_e;
        m.emTop = m.ascent;
        m.aveCharWidth = std::max(1, m_e / 2);
        m.maxCharWidth = m_e;
        m.weight = weight != 0 ? weight : FW_NORMAL;
        m.firstChar = 0x20;
        m.lastChar = 0xFFFF;
        m.pitchAndFamily = TMPF_VECTOR | TMPF_TRUETYPE | FF_MODERN;
        m.hasBold = true; // weight is only reported
        m.hasItalic = true;
    }

    const SSourceMetrics& Metrics() const override { return m_metrics; }
    std::string FilePath() const override { return {}; }

    // Treats the code as a character even when the caller passes a glyph index, and draws the same
    // upright box for vertical text.
    bool LoadGlyph(UINT code, bool /*glyphIndex*/, bool /*verticalForm*/,
                   SSourceGlyph* out) override {
        const int advance = IsWideCode(code) ? m_e : m_metrics.aveCharWidth;
        out->advance = advance;
        out->vertAdvance = m_e;
        // Blank characters succeed with an empty outline, so the text position still advances
        // without ink.
        if (code < 0x20 || code == 0x20 || code == 0x3000) {
            return out->outline.Allocate(0, 0);
        }
        if (!out->outline.Allocate(4, 1)) {
            return false;
        }
        // Coordinates are in 1/64 pixel with y rising from the baseline. For a narrow character at
        // E = 16 the box runs from x 1 to 7 and y -3 to 11, 6 by 14 pixels. The max calls keep it
        // at least 1 by 1 at tiny sizes.
        const FT_Pos x0 = 1 * 64;
        const FT_Pos x1 = std::max(2, advance - 1) * 64;
        const FT_Pos y0 = (1 - m_metrics.descent) * 64;
        const FT_Pos y1 = std::max(1 - m_metrics.descent + 1, m_metrics.ascent - 1) * 64;
        FT_Outline& o = out->outline.Get();
        const FT_Vector pts[4] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}; // clockwise
        for (int i = 0; i < 4; ++i) {
            o.points[i] = pts[i];
            o.tags[i] = FT_CURVE_TAG_ON;
        }
        // A contour entry is the index of its last point, not a count.
        o.contours[0] = 3;
        return true;
    }

private:
    int m_e = 16;
    SSourceMetrics m_metrics;
};

} // namespace

// Opens the file before Init, which reads the face directly. Returns null if the file cannot be
// opened or sized; the destructor copes with a source whose size was not created.
std::unique_ptr<IGlyphSource> MakeFreeTypeSource(std::shared_ptr<CFaceFile> file, LONG lfHeight) {
    if (file == nullptr || !file->Open()) {
        return nullptr;
    }
    auto source = std::make_unique<CFreeTypeSource>(std::move(file));
    if (!source->Init(lfHeight)) {
        return nullptr;
    }
    return source;
}

std::unique_ptr<IGlyphSource> MakeSyntheticSource(LONG lfHeight, LONG weight) {
    return std::make_unique<CSyntheticSource>(lfHeight, weight);
}

} // namespace mirabu::gdi
