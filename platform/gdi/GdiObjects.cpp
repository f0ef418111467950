// Font objects, device contexts and their handles; font realisation and text metrics.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "platform/base/WinError.h"
#include "platform/gdi/FontContext.h"
#include "platform/gdi/GdiInternal.h"

namespace mirabu::gdi {

namespace {

// A DC owns a share of its selected font, so the font outlives its table entry for as long as the
// DC keeps it selected. The pen starts at (0, 0), MoveToEx and LineTo move it, and LineTo adds to
// the recorded segments.
struct SDeviceContext {
    std::shared_ptr<CGdiFont> font;
    POINT pen{0, 0};
    std::vector<std::pair<POINT, POINT>> lines; // in drawing order
};

// Handles are the objects' addresses, valid while they are in these tables.
struct SHandles {
    std::unordered_map<const void*, std::shared_ptr<CGdiFont>> fonts;
    // DeleteObject looks here first, so a stock font is never taken out of the fonts table.
    std::unordered_set<const void*> stock;
    std::unordered_map<const void*, std::unique_ptr<SDeviceContext>> dcs;
    // Caches the handle by index, so asking twice for the same stock font gives the same handle.
    std::unordered_map<int, HGDIOBJ> stockByIndex;
    // Each colour has its own heap cell because the cell's address serves as the brush handle. Two
    // brushes of one colour therefore still have different handles.
    std::unordered_map<const void*, std::unique_ptr<COLORREF>> brushes;
};

// The tables have no lock of their own. Callers must hold FontLock for as long as they use the
// reference or any iterator taken from it.
SHandles& Handles() {
    static auto* handles = new SHandles; // never destroyed, see FontLock
    return *handles;
}

LOGFONTW MakeLogFont(int height, LONG weight, BYTE charSet, BYTE pitchAndFamily,
                     const WCHAR* face) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = charSet;
    lf.lfPitchAndFamily = pitchAndFamily;
    WStrCopy(lf.lfFaceName, LF_FACESIZE, face);
    return lf;
}

// The address is read before the move, since the moved-from pointer would be null. The table
// becomes an owner of the font, and the handle resolves until DeleteObject erases the entry.
HGDIOBJ RegisterFont(std::shared_ptr<CGdiFont> font) {
    const void* key = font.get();
    Handles().fonts.emplace(key, std::move(font));
    return const_cast<void*>(key);
}

// Creates a stock font on first request and registers it in three places: the fonts table for
// lookups, the stock set against deletion, and the index map for reuse. An unknown index returns
// null and registers nothing.
HGDIOBJ StockFont(int index) {
    SHandles& h = Handles();
    if (auto it = h.stockByIndex.find(index); it != h.stockByIndex.end()) {
        return it->second;
    }
    LOGFONTW lf;
    switch (index) {
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
            lf = MakeLogFont(16, FW_NORMAL, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS, u"System");
            break;
        case DEFAULT_GUI_FONT:
            // A negative height asks for the em size and a positive one for the cell height, as in
            // LOGFONTW, so this is a 12-pixel em while the 16s around it are cell heights.
            lf = MakeLogFont(-12, FW_NORMAL, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS,
                             u"MS UI Gothic");
            break;
        case ANSI_VAR_FONT:
            lf = MakeLogFont(16, FW_NORMAL, SHIFTJIS_CHARSET, VARIABLE_PITCH | FF_SWISS,
                             u"ＭＳ Ｐゴシック");
            break;
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT:
            lf = MakeLogFont(16, FW_NORMAL, SHIFTJIS_CHARSET, FIXED_PITCH | FF_MODERN,
                             u"ＭＳ ゴシック");
            break;
        default:
            return nullptr;
    }
    HGDIOBJ obj = RegisterFont(std::make_shared<CGdiFont>(lf));
    h.stock.insert(obj);
    h.stockByIndex.emplace(index, obj);
    return obj;
}

} // namespace

// Returns a shared copy, so the font stays alive in the caller's hands even if its table entry
// goes away. A miss returns null without setting the last error; the exported functions do that
// themselves.
std::shared_ptr<CGdiFont> FontFromHandle(HGDIOBJ obj) {
    SHandles& h = Handles();
    auto it = h.fonts.find(obj);
    return it != h.fonts.end() ? it->second : nullptr;
}

std::shared_ptr<CGdiFont> FontOfDC(HDC dc) {
    SHandles& h = Handles();
    auto it = h.dcs.find(dc);
    return it != h.dcs.end() ? it->second->font : nullptr;
}

// Turns the requested LOGFONTW into a glyph source, style flags and text metrics, and caches the
// result. The returned pointer belongs to the font and dies at the next rebuild, so callers keep
// the font's shared_ptr and the lock while using it, and must not store it.
SRealizedFont* CGdiFont::Realize() {
    const bool synthetic = SyntheticMode();
    // Both values are read before the face is resolved and stored only at the end. A catalog
    // change during the work thus leaves an older generation in the cache, and the next call
    // realises again.
    const std::uint64_t generation = CatalogGeneration();
    if (m_realized != nullptr && m_generation == generation && m_synthetic == synthetic) {
        return m_realized.get();
    }
    // The search stops at LF_FACESIZE, so the name stays inside the array even without a
    // terminator.
    std::u16string_view name(m_lf.lfFaceName,
                             std::find(m_lf.lfFaceName, m_lf.lfFaceName + LF_FACESIZE, u'\0') -
                                 m_lf.lfFaceName);
    auto r = std::make_unique<SRealizedFont>();
    // A leading "@" asks for the vertical variant. It is cut off before the lookup, because the
    // catalog works with plain names, and put back when the reported face name is built.
    r->vertical = !name.empty() && name.front() == u'@';
    if (r->vertical) {
        name.remove_prefix(1);
    }
    SResolvedFace face = ResolveFace(m_lf, name);
    // Heights beyond what glyph metrics (16-bit cell increments) can carry are cut.
    const LONG height = std::clamp<LONG>(m_lf.lfHeight, -kMaxFontHeight, kMaxFontHeight);
    if (face.file != nullptr) {
        r->source = MakeFreeTypeSource(face.file, height);
    }
    // This covers both a face without a file and a file that gave no source at this size. The face
    // name is replaced too, so GetTextFaceW reports what is really drawn.
    if (r->source == nullptr) {
        r->source = MakeSyntheticSource(height, m_lf.lfWeight);
        face.faceName = kSyntheticFaceName;
    }
    r->faceName = (r->vertical ? u"@" : u"") + face.faceName;

    const SSourceMetrics& m = r->source->Metrics();
    // Emboldening is only for faces that are not bold already. The strength is about a
    // twenty-fourth of the em, rounded, and at least one pixel: an em of 16 gives 28 / 24 = 1, an
    // em of 36 gives 48 / 24 = 2, and an em of 8 gives 0, raised to 1.
    if (m_lf.lfWeight >= FW_SEMIBOLD && !m.hasBold) {
        r->boldStrength = std::max(1, (m.em + 12) / 24);
    }
    r->slant = m_lf.lfItalic != 0 && !m.hasItalic;

    TEXTMETRICW& tm = r->tm;
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmExternalLeading = m.externalLeading;
    // BuildGlyph adds the same strength to a glyph's horizontal advance, so the reported widths
    // must include it or layouts based on them would come out too narrow.
    tm.tmAveCharWidth = m.aveCharWidth + r->boldStrength;
    tm.tmMaxCharWidth = m.maxCharWidth + r->boldStrength;
    // A weight of 0 means the caller did not care, so the face's own weight is reported. Any other
    // request is echoed, even when the weight is synthesised.
    tm.tmWeight = m_lf.lfWeight != 0 ? m_lf.lfWeight : m.weight;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = m.firstChar;
    tm.tmLastChar = m.lastChar;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmItalic = m_lf.lfItalic != 0 ? 1 : 0;
    tm.tmUnderlined = m_lf.lfUnderline != 0 ? 1 : 0;
    tm.tmStruckOut = m_lf.lfStrikeOut != 0 ? 1 : 0;
    tm.tmPitchAndFamily = m.pitchAndFamily;
    // The requested character set is echoed only when the source covers it. Otherwise the native
    // one is reported: a DEFAULT_CHARSET request on a Japanese face reads back as
    // SHIFTJIS_CHARSET, and a SHIFTJIS_CHARSET request on a face without Japanese as ANSI_CHARSET.
    const BYTE native = m.shiftJis ? SHIFTJIS_CHARSET : ANSI_CHARSET;
    const BYTE asked = m_lf.lfCharSet;
    tm.tmCharSet = ((asked == SHIFTJIS_CHARSET && m.shiftJis) || (asked == ANSI_CHARSET && m.ansi))
                       ? asked
                       : native;

    // The old realisation is freed here, after the new one is complete, so pointers from earlier
    // calls end at this line.
    m_realized = std::move(r);
    m_generation = generation;
    m_synthetic = synthetic;
    return m_realized.get();
}

} // namespace mirabu::gdi

using namespace mirabu::gdi;

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
    if (lf == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    LOGFONTW copy = *lf;
    // Ends the copied name at 31 characters at most; the caller's structure is left untouched.
    copy.lfFaceName[LF_FACESIZE - 1] = 0;
    std::lock_guard lock(FontLock());
    return static_cast<HFONT>(RegisterFont(std::make_shared<CGdiFont>(copy)));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, const WCHAR* faceName) {
    // Starts from zeros, so a null face name leaves an empty name for ResolveFace to deal with.
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfWeight = weight;
    lf.lfItalic = static_cast<BYTE>(italic);
    lf.lfUnderline = static_cast<BYTE>(underline);
    lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
    lf.lfCharSet = static_cast<BYTE>(charSet);
    lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
    lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
    lf.lfQuality = static_cast<BYTE>(quality);
    lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
    if (faceName != nullptr) {
        mirabu::WStrCopy(lf.lfFaceName, LF_FACESIZE, faceName);
    }
    return CreateFontIndirectW(&lf);
}

// Answers for fonts only; a brush handle fails as invalid. A null buffer asks for the size needed,
// and a buffer larger than LOGFONTW is accepted with just the structure's bytes written.
int GetObjectW(HGDIOBJ obj, int size, void* buffer) {
    std::lock_guard lock(FontLock());
    auto font = FontFromHandle(obj);
    if (font == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (buffer == nullptr) {
        return static_cast<int>(sizeof(LOGFONTW));
    }
    if (size < static_cast<int>(sizeof(LOGFONTW))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    *static_cast<LOGFONTW*>(buffer) = font->Log();
    return static_cast<int>(sizeof(LOGFONTW));
}

HGDIOBJ GetStockObject(int index) {
    std::lock_guard lock(FontLock());
    return StockFont(index);
}

BOOL DeleteObject(HGDIOBJ obj) {
    std::lock_guard lock(FontLock());
    SHandles& h = Handles();
    // Deleting a stock object reports success but removes nothing, so its handle stays usable.
    if (h.stock.count(obj) != 0) {
        return TRUE;
    }
    if (h.brushes.erase(obj) != 0) {
        return TRUE;
    }
    // A DC that still has the font selected keeps it alive.
    return h.fonts.erase(obj) != 0 ? TRUE : FALSE;
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    std::lock_guard lock(FontLock());
    // The top byte is dropped, so 0xFF112233 is kept as 0x00112233.
    auto brush = std::make_unique<COLORREF>(colour & 0x00FFFFFFu);
    const void* key = brush.get();
    Handles().brushes.emplace(key, std::move(brush));
    return reinterpret_cast<HBRUSH>(const_cast<void*>(key));
}

namespace mirabu::gdi {

// On false, *colour is left as it was, so the caller must test the result before reading it.
bool GetBrushColour(HBRUSH brush, COLORREF* colour) {
    std::lock_guard lock(FontLock());
    const auto& brushes = Handles().brushes;
    auto it = brushes.find(brush);
    if (it == brushes.end()) {
        return false;
    }
    *colour = *it->second;
    return true;
}

} // namespace mirabu::gdi

HDC CreateCompatibleDC(HDC /*dc*/) {
    std::lock_guard lock(FontLock());
    auto dc = std::make_unique<SDeviceContext>();
    // SYSTEM_FONT is an index StockFont knows, so a new DC always starts with a font selected.
    dc->font = FontFromHandle(StockFont(SYSTEM_FONT));
    const void* key = dc.get();
    Handles().dcs.emplace(key, std::move(dc));
    return static_cast<HDC>(const_cast<void*>(key));
}

BOOL DeleteDC(HDC dc) {
    std::lock_guard lock(FontLock());
    return Handles().dcs.erase(dc) != 0 ? TRUE : FALSE;
}

// Every call makes a fresh DC with its own pen and line list, and ReleaseDC destroys it. Recorded
// lines must be read before the release.
HDC GetDC(HWND /*wnd*/) {
    return CreateCompatibleDC(nullptr);
}

int ReleaseDC(HWND /*wnd*/, HDC dc) {
    return DeleteDC(dc) ? 1 : 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
    std::lock_guard lock(FontLock());
    SHandles& h = Handles();
    auto it = h.dcs.find(dc);
    // Both handles are resolved before anything changes, so a failed call leaves the DC's
    // selection intact. Only the fonts table is searched, so selecting a brush fails.
    auto font = FontFromHandle(obj);
    if (it == h.dcs.end() || font == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<CGdiFont> old = std::move(it->second->font);
    it->second->font = std::move(font);
    // The previous font's handle; a deleted one still answers with its old address.
    return old.get();
}

int GetTextFaceW(HDC dc, int count, WCHAR* faceName) {
    std::lock_guard lock(FontLock());
    auto font = FontOfDC(dc);
    SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // Tested before count, so a size query works with a count of 0. The result includes the
    // terminator: "System" gives 7.
    if (faceName == nullptr) {
        return static_cast<int>(r->faceName.size()) + 1;
    }
    if (count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return static_cast<int>(mirabu::WStrCopy(faceName, static_cast<size_t>(count), r->faceName));
}

BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
    if (tm == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(FontLock());
    auto font = FontOfDC(dc);
    SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    if (r == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *tm = r->tm;
    return TRUE;
}

namespace {

// Looks up a DC and sets the last error on a miss, so callers just return. The pointer is valid
// while the caller holds FontLock and the DC is not deleted.
SDeviceContext* FindDc(HDC dc) {
    SHandles& h = Handles();
    auto it = h.dcs.find(dc);
    if (it == h.dcs.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return it->second.get();
}

} // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    std::lock_guard lock(FontLock());
    SDeviceContext* context = FindDc(dc);
    if (context == nullptr) {
        return FALSE;
    }
    if (previous != nullptr) {
        *previous = context->pen;
    }
    context->pen = {x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    std::lock_guard lock(FontLock());
    SDeviceContext* context = FindDc(dc);
    if (context == nullptr) {
        return FALSE;
    }
    const POINT to{x, y};
    // The segment is stored before the pen moves, since it starts at the old position. From (0,
    // 0), lines to (10, 0) and then (10, 5) record (0, 0)-(10, 0) and (10, 0)-(10, 5).
    context->lines.emplace_back(context->pen, to);
    context->pen = to;
    return TRUE;
}

namespace mirabu {

// Returns a copy and leaves the record in place, so a later call returns the same lines again plus
// newer ones.
std::vector<std::pair<POINT, POINT>> GetDrawnLines(HDC dc) {
    std::lock_guard lock(gdi::FontLock());
    SDeviceContext* context = FindDc(dc);
    return context != nullptr ? context->lines : std::vector<std::pair<POINT, POINT>>();
}

// Realises the font first, because the file is known only once the face is resolved. An unknown DC
// gives an empty string.
std::string GetSelectedFontFile(HDC dc) {
    std::lock_guard lock(gdi::FontLock());
    auto font = gdi::FontOfDC(dc);
    gdi::SRealizedFont* r = font != nullptr ? font->Realize() : nullptr;
    return r != nullptr ? r->source->FilePath() : std::string();
}

} // namespace mirabu
