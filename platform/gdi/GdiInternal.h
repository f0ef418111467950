// Internals of the GDI stand-in: glyph sources, the face catalog and realised fonts.
// Everything here is used with FontLock() held.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi/WinGdi.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace mirabu::gdi {

std::recursive_mutex& FontLock();
FT_Library Library(); // null when FreeType cannot start

// An outline owned through the library (26.6 pixels, y up, origin on the baseline).
class COutline {
public:
    COutline() = default;
    ~COutline();
    COutline(const COutline&) = delete;
    COutline& operator=(const COutline&) = delete;
    bool CopyFrom(const FT_Outline& src);
    bool Allocate(int points, int contours);
    FT_Outline& Get() { return m_outline; }
    bool Empty() const { return !m_valid || m_outline.n_points == 0; }

private:
    FT_Outline m_outline{};
    bool m_valid = false;
};

// One horizontal glyph as a source gives it.
struct SSourceGlyph {
    COutline outline;
    int advance = 0;     // whole pixels
    int vertAdvance = 0; // whole pixels, the advance down a column when upright
};

// Metrics of a realised source, before the font's own style is applied.
struct SSourceMetrics {
    int height = 0, ascent = 0, descent = 0, internalLeading = 0, externalLeading = 0;
    int aveCharWidth = 0, maxCharWidth = 0;
    int em = 0;    // pixels per em
    int emTop = 0; // top of the em box above the baseline (vertical placement)
    int weight = FW_NORMAL;
    WCHAR firstChar = 0x20, lastChar = 0xFFFF;
    BYTE pitchAndFamily = 0; // TMPF_* | FF_*
    bool shiftJis = true;    // the font covers the Japanese character set
    bool ansi = true;
    bool hasBold = false;   // the face is bold itself: no emboldening
    bool hasItalic = false; // the face is italic itself: no slant
};

// Full-width in the sense of vertical writing and of the synthetic glyphs: U+1100 and above,
// except the half-width forms.
constexpr bool IsWideCode(UINT c) {
    return c >= 0x1100 && !(c >= 0xFF61 && c <= 0xFFDF) && !(c >= 0xFFE8 && c <= 0xFFEE);
}

// The code point at text[i], advancing i past it (a surrogate pair is one code point).
inline UINT NextCodePoint(const WCHAR* text, size_t count, size_t& i) {
    UINT c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < count && text[i] >= 0xDC00 && text[i] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00u);
    }
    return c;
}

class IGlyphSource {
public:
    virtual ~IGlyphSource() = default;
    virtual const SSourceMetrics& Metrics() const = 0;
    // verticalForm: the upright glyph of a vertical font (with its vertical alternate).
    virtual bool LoadGlyph(UINT code, bool glyphIndex, bool verticalForm, SSourceGlyph* out) = 0;
    virtual std::string FilePath() const = 0;
};

// A font file face opened once and shared by every size of it.
class CFaceFile {
public:
    CFaceFile(std::string path, long index);
    ~CFaceFile();
    CFaceFile(const CFaceFile&) = delete;
    CFaceFile& operator=(const CFaceFile&) = delete;

    bool Open(); // false when the file cannot be read as a font
    FT_Face Face() const { return m_face; }
    const std::string& Path() const { return m_path; }
    long Index() const { return m_index; }
    // The glyph of `code` in vertical writing (the font's vertical alternates), 0 when absent.
    FT_UInt VerticalGlyph(UINT code);

private:
    std::string m_path;
    long m_index;
    FT_Face m_face = nullptr;
    hb_blob_t* m_blob = nullptr;
    hb_face_t* m_hbFace = nullptr;
    hb_font_t* m_hbFont = nullptr;
    bool m_hbTried = false;
    std::unordered_map<UINT, FT_UInt> m_vertical;
};

// Font heights are limited to this many pixels either way.
constexpr LONG kMaxFontHeight = 0x3FFF;
// Glyph bitmaps larger than this are refused rather than allocated.
constexpr unsigned long long kMaxBitmapBytes = 64ull << 20;

// A size of a face file. lfHeight as in LOGFONTW.
std::unique_ptr<IGlyphSource> MakeFreeTypeSource(std::shared_ptr<CFaceFile> file, LONG lfHeight);
std::unique_ptr<IGlyphSource> MakeSyntheticSource(LONG lfHeight, LONG weight);

// The face catalog: the system faces and the private fonts.
struct SResolvedFace {
    std::shared_ptr<CFaceFile> file; // null: synthetic glyphs
    std::u16string faceName;         // as GetTextFaceW reports it (without "@")
};
SResolvedFace ResolveFace(const LOGFONTW& lf, std::u16string_view name);
std::uint64_t CatalogGeneration();
bool SyntheticMode();

// A font object and its realisation.
struct SRealizedFont {
    std::unique_ptr<IGlyphSource> source;
    std::u16string faceName; // with "@" for a vertical font
    bool vertical = false;
    int boldStrength = 0; // pixels added by emboldening (0: none)
    bool slant = false;
    TEXTMETRICW tm{};
};

class CGdiFont {
public:
    explicit CGdiFont(const LOGFONTW& lf) : m_lf(lf) {}
    const LOGFONTW& Log() const { return m_lf; }
    // Realises on first use and again after the catalog or the synthetic switch changed.
    SRealizedFont* Realize();

private:
    LOGFONTW m_lf;
    std::unique_ptr<SRealizedFont> m_realized;
    std::uint64_t m_generation = 0;
    bool m_synthetic = false;
};

// Handle lookups (null for stale or foreign handles).
std::shared_ptr<CGdiFont> FontFromHandle(HGDIOBJ obj);
std::shared_ptr<CGdiFont> FontOfDC(HDC dc);

// A glyph after the font's style, the vertical form and the transform are applied.
struct SGlyphImage {
    GLYPHMETRICS gm{};
    bool empty = true;
    int width = 0, height = 0; // black box
    COutline outline;          // moved so the black box starts at (0, 0)
};
// mat null: identity.
bool BuildGlyph(SRealizedFont& font, UINT code, bool glyphIndex, const MAT2* mat, SGlyphImage* out);
// 8-bit coverage (0..255), rows of `pitch` bytes; the buffer must hold height * pitch.
bool RenderGray(SGlyphImage& glyph, BYTE* buffer, int pitch);
bool RenderMono(SGlyphImage& glyph, BYTE* buffer, int pitch);

} // namespace mirabu::gdi
