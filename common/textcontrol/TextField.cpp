/*
 * Holds a text as a flat list of separately rendered characters, with lines as index ranges over
 * it and ruby characters in groups beside it. The setters change this data and mark dirty bits;
 * RefreshAll works the bits off in a fixed order, from layout through colours and bounds to the
 * upload of glyphs into the cache. Draw, DrawRow and the rectangle getters call Refresh first,
 * which fails without a cache. Initialize detaches the cache and clears the text, so both have to
 * be supplied after it.
 */
#include "common/textcontrol/TextField.h"

#include <algorithm>
#include <new>
#include <unordered_map>

#include "common/directgraphics/DirectGraphics.h"
#include "common/textcontrol/DrawText.h"
#include "common/textcontrol/FontTable.h"
#include "common/textcontrol/TextFieldChar.h"
#include "common/userinterface/WidgetRoot.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr WCHAR kLineFeed = 10;
constexpr DWORD kRenderChars = 1024;
constexpr DWORD kRenderBatches = 30;

// 0xFFFFFFFF means no answer, so with this procedure ResolveColorKey leaves the character its own
// colour.
DWORD DefaultColorKeyProc(DWORD, UINT_PTR) {
    return 0xFFFFFFFF;
}

// The focus moves freely and the field makes no child items.
DWORD FieldItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    switch (message) {
        case GsUIF::FM_KILLFOCUS:
        case GsUIF::FM_SETFOCUS:
        case GsUIF::FM_NOTIFY:
            return 0;
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
}

} // namespace

// A font made for one call, deleted at its end.
class CPrivateFont {
public:
    CPrivateFont() = default;
    ~CPrivateFont() { Reset(); }
    CPrivateFont(const CPrivateFont&) = delete;
    CPrivateFont& operator=(const CPrivateFont&) = delete;

    // Any font held before is deleted first. The key is recorded even when creation fails; Is then
    // still answers false because it tests the handle.
    bool Create(DWORD faceId, WORD size, bool vertical, WORD weight) {
        Reset();
        m_font = g_FontTable.CreateFont(faceId, size, vertical, weight);
        m_faceId = faceId;
        m_size = size;
        m_weight = weight;
        return m_font != nullptr;
    }
    // The orientation is not compared, so one object has to be used for a single orientation, as
    // ApplyStyle does by reading the vertical flag once.
    bool Is(DWORD faceId, WORD size, WORD weight) const {
        return m_font != nullptr && m_faceId == faceId && m_size == size && m_weight == weight;
    }
    // The font must not be selected into a device context at this point; CTextCharaImage::Render
    // puts the previous font back before it returns.
    void Reset() {
        if (m_font != nullptr) {
            DeleteObject(m_font);
            m_font = nullptr;
        }
    }
    HFONT Get() const { return m_font; }

private:
    HFONT m_font = nullptr;
    DWORD m_faceId = 0;
    WORD m_size = 0;
    WORD m_weight = 0;
};

// The procedure pointer starts at the default and SetColorKeyProc replaces null with it, so it is
// not null in between.
CTextField::CTextField() : m_colorKeyProc(&DefaultColorKeyProc) {}

CTextField::~CTextField() {
    Uninitialize();
}

HRESULT CTextField::Initialize(CGraphics* graphics, GsUIF::CControl* control, GsUIF::CItem* parent,
                               WORD id) {
    if (graphics == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Makes a second Initialize start from an empty field. Position, size and layout settings are
    // not reset and carry over into the new item.
    Uninitialize();
    m_control = control;
    m_parent = parent;
    m_itemId = id;
    // Without a control the field has no item and can still draw; that is why the other methods
    // test m_item before using it.
    if (control != nullptr) {
        GsUIF::SItemDesc desc{};
        desc.id = id;
        desc.x = m_x;
        desc.y = m_y;
        desc.width = m_width;
        desc.height = m_height;
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navRight = GsUIF::NAV_NEXT;
        desc.user1 = reinterpret_cast<UINT_PTR>(this);
        // Cast to the base class before it becomes an integer, because the base part may lie at
        // another address than the object. Whoever reads user2 has to turn it back into a
        // CDebugHierarchy pointer.
        desc.user2 = reinterpret_cast<UINT_PTR>(static_cast<CDebugHierarchy*>(this));
        const HRESULT hr =
            control->CreateItem(&m_item, parent, GsUIF::FORMCLASS_ITEM, &desc, nullptr);
        if (FAILED(hr)) {
            // Cleared so that Uninitialize does not try to destroy an item that was not created.
            m_item = nullptr;
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        m_item->SetProcedure(&FieldItemProc);
        m_item->SetInputLevel(0);
    }
    // If this fails, the item made above stays until the next Uninitialize, which the destructor
    // also calls.
    const HRESULT hr = m_render.Initialize(kRenderChars, kRenderBatches);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_graphics = graphics;
    return S_OK;
}

// The order matters: the effect units go while their characters exist, the cache is detached
// before Clear so that it is not invalidated for a field that is leaving, and the item is
// destroyed after Clear has deleted its children. Each step tests for null, so a second call finds
// nothing to do.
void CTextField::Uninitialize() {
    SetCharEffect(nullptr);
    if (m_cache != nullptr) {
        m_cache->Detach(this);
        m_cache = nullptr;
    }
    Clear();
    m_render.Reset();
    if (m_item != nullptr && m_control != nullptr) {
        m_control->DestroyItem(m_item);
    }
    m_item = nullptr;
    m_control = nullptr;
    m_parent = nullptr;
    m_graphics = nullptr;
}

void CTextField::InvalidateCache() {
    if (m_cache != nullptr) {
        m_cache->Invalidate();
    }
}

// The index counts line feeds too, since they have their own entry in m_chars; an index past the
// end gives null.
CTextField::CChar* CTextField::GetChar(size_t index) const {
    return index < m_chars.size() ? m_chars[index].get() : nullptr;
}

CTextField::CRubyChar* CTextField::GetRubyChar(size_t index) const {
    return index < m_rubyChars.size() ? m_rubyChars[index].get() : nullptr;
}

// The line feed that ends a line is not counted. A line that does not exist gives 0, like an empty
// one.
DWORD CTextField::GetLineCharCount(size_t line) const {
    return line < m_lines.size() ? m_lines[line].count : 0;
}

// Here -1 tells a missing row from an empty one. The negative test has to come first, as the cast
// would turn -1 into a huge index.
INT32 CTextField::GetRowCharCount(INT32 row) const {
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) {
        return -1;
    }
    return static_cast<INT32>(m_rows[static_cast<size_t>(row)].count);
}

// ---- text

HRESULT CTextField::SetText(const STextFormat* format) {
    // Clear also drops ruby, indents and colour keys, so those have to be set again after each
    // SetText. If the append fails, the field stays empty.
    Clear();
    return AppendText(format);
}

// Renders each character at once and continues the last line. "ab", a line feed and "cd" give the
// lines {0, 2} and {3, 2}: the line feed takes index 2 but belongs to neither count. Appending "e"
// then turns the last line into {3, 3}.
HRESULT CTextField::AppendText(const STextFormat* format) {
    if (format == nullptr || format->text == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // One font serves the whole call and can go at its end, because the characters keep rendered
    // surfaces and not the font.
    CPrivateFont font;
    if (!font.Create(format->faceId, format->size, (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0,
                     format->weight)) {
        LOG_ERROR();
        return E_FAIL;
    }
    TEXTMETRICW metrics;
    HRESULT hr = GetFontTextMetrics(&metrics, font.Get());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A failed call leaves the field as it was, so later (line, column) addresses still hold.
    const size_t charsBefore = m_chars.size();
    // A full copy, because the last line is taken out below and new ones are added before a later
    // character can fail.
    const std::vector<SLine> linesBefore = m_lines;
    auto fail = [&](HRESULT result) {
        m_chars.resize(charsBefore);
        m_lines = linesBefore;
        return LogPrintfHr(result, SRCLOC, LogLevelError, u"error");
    };

    SLine current{0, 0};
    if (!m_lines.empty()) {
        current = m_lines.back();
        m_lines.pop_back();
    }
    for (const WCHAR* p = format->text; *p != 0; ++p) {
        std::unique_ptr<CChar> c(new (std::nothrow) CChar(this));
        if (c == nullptr) {
            return fail(E_OUTOFMEMORY);
        }
        // Taken before the move, which leaves c null.
        CChar* added = c.get();
        m_chars.push_back(std::move(c));
        const size_t index = m_chars.size() - 1;
        if (current.count == 0) {
            current.first = index;
        }
        // Kept apart from the style, so that the character's own colour is still known after a
        // colour key has replaced the drawn one.
        added->baseColor = format->style.faceColor;
        if (*p == kLineFeed) {
            // A line feed has no glyph to render; it gets the font size and is not counted in the
            // line.
            added->MakeLineFeed(format->size);
            m_lines.push_back(current);
            current = SLine{index + 1, 0};
        } else {
            added->SetCode(*p);
            if (!added->Render(font.Get(), &metrics, &format->style)) {
                return fail(E_FAIL);
            }
            ++current.count;
        }
        added->align = format->align;
        added->faceId = format->faceId;
        added->size = format->size;
        added->weight = format->weight;
        added->colorKey = 0xFFFFFFFF;
    }
    // The line being built is kept even when empty: the next text continues it.
    m_lines.push_back(current);
    m_dirty |= DIRTY_LAYOUT;
    InvalidateCache();
    return S_OK;
}

void CTextField::Clear() {
    m_chars.clear();
    m_rubyChars.clear();
    m_rubyGroups.clear();
    m_lines.clear();
    m_indents.clear();
    m_defColors.clear();
    if (m_item != nullptr) {
        m_item->DeleteChildren();
    }
    m_dirty |= DIRTY_LAYOUT | DIRTY_LINKS;
    InvalidateCache();
}

// Turns (line, column) into an index in m_chars: with the lines {0, 2} and {3, 2}, position (1, 1)
// is index 4. The column equal to the count, where the line feed stands, is not a valid position.
bool CTextField::FindPosition(WORD line, WORD column, size_t* index) const {
    if (line >= m_lines.size() || column >= m_lines[line].count) {
        return false;
    }
    *index = m_lines[line].first + column;
    return true;
}

// Restyles up to count characters from the start position, running on into the following lines;
// line feeds are skipped and not counted. On "ab", line feed, "cd", a range at (0, 1) with count 2
// changes b and c. A start outside the text changes nothing and succeeds. After a failure the
// characters already done keep their new style.
HRESULT CTextField::ApplyStyle(const STextStyleRange* range) {
    if (range == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    size_t index = 0;
    if (!FindPosition(range->line, range->column, &index)) {
        return S_OK;
    }
    const DWORD mask = range->mask;
    const bool vertical = (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0;
    // Font and metrics are kept across the loop and replaced together, so a run of characters with
    // the same face, size and weight shares one font.
    CPrivateFont font;
    TEXTMETRICW metrics = {};
    bool glyphChanged = false;
    HRESULT result = S_OK;
    DWORD done = 0;
    for (; index < m_chars.size() && done < range->count; ++index) {
        CChar* c = m_chars[index].get();
        if (c->IsLineFeed()) {
            continue;
        }
        ++done;
        STextCharStyle style;
        c->GetStyle(&style);
        const STextCharStyle& want = range->style;
        bool restyle = false;
        // Copies a field only when its mask bit is set and the value differs, so a character that
        // already has the wanted style is not restyled.
        auto take = [&](DWORD bit, auto& field, const auto& value) {
            if ((mask & bit) != 0 && field != value) {
                field = value;
                restyle = true;
            }
        };
        take(TEXT_STYLE_FACE_COLOR, style.faceColor, want.faceColor);
        take(TEXT_STYLE_SHADOW_COLOR, style.shadowColor, want.shadowColor);
        take(TEXT_STYLE_EDGE_COLOR, style.edgeColor, want.edgeColor);
        take(TEXT_STYLE_SHADOW_ALPHA, style.shadowAlpha, want.shadowAlpha);
        take(TEXT_STYLE_EDGE_ALPHA, style.edgeAlpha, want.edgeAlpha);
        if ((mask & TEXT_STYLE_SHADOW_OFFSET) != 0 &&
            (style.shadowX != want.shadowX || style.shadowY != want.shadowY)) {
            style.shadowX = want.shadowX;
            style.shadowY = want.shadowY;
            restyle = true;
        }
        if ((mask & TEXT_STYLE_EDGE_SIZE) != 0 &&
            (style.edgeX != want.edgeX || style.edgeY != want.edgeY)) {
            style.edgeX = want.edgeX;
            style.edgeY = want.edgeY;
            restyle = true;
        }
        take(TEXT_STYLE_EFFECT, style.effectFlags, want.effectFlags);

        DWORD faceId = c->faceId;
        WORD size = c->size;
        WORD weight = c->weight;
        // Face, size, weight and quality change the rasterised shape, so unlike colours and
        // offsets they need a new rendering.
        bool refont = false;
        auto takeFont = [&](DWORD bit, auto& field, const auto& value) {
            if ((mask & bit) != 0 && field != value) {
                field = value;
                refont = true;
            }
        };
        takeFont(TEXT_STYLE_FACE, faceId, range->faceId);
        takeFont(TEXT_STYLE_SIZE, size, range->size);
        takeFont(TEXT_STYLE_WEIGHT, weight, range->weight);
        takeFont(TEXT_STYLE_QUALITY, style.quality, want.quality);

        bool rendered = false;
        if (refont) {
            // The fixed height follows the size bit and is taken only on this path, since Restyle
            // does not change the height of a rendered glyph.
            if ((mask & TEXT_STYLE_SIZE) != 0) {
                style.fixedHeight = want.fixedHeight;
            }
            bool haveFont = font.Is(faceId, size, weight);
            if (!haveFont) {
                haveFont = font.Create(faceId, size, vertical, weight);
                if (haveFont) {
                    const HRESULT hr = GetFontTextMetrics(&metrics, font.Get());
                    if (FAILED(hr)) {
                        result = LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                        break;
                    }
                } else {
                    LOG_ERROR(); // the character keeps its glyph
                }
            }
            if (haveFont) {
                // The new colour belongs to the character, not only to this rendering.
                c->baseColor = style.faceColor;
                if (!c->Render(font.Get(), &metrics, &style)) {
                    result = E_FAIL;
                    LOG_ERROR();
                    // Leaves the loop instead of the method, so that the characters changed before
                    // this one still get a new layout and a fresh cache below.
                    break;
                }
                rendered = true;
                glyphChanged = true;
            }
        }
        // Render already took the whole style. This path serves changes without a new font, and
        // also the case where the font could not be made.
        if (!rendered && restyle) {
            bool rebuilt = false;
            if (!c->Restyle(&style, &rebuilt)) {
                result = E_FAIL;
                LOG_ERROR();
                break;
            }
            glyphChanged = glyphChanged || rebuilt;
        }
        c->faceId = faceId;
        c->size = size;
        c->weight = weight;
    }
    m_dirty |= DIRTY_LAYOUT;
    // The cache packs copies of the layers, which are out of date once a layer was rebuilt. Pure
    // colour changes leave the coverage as it was and skip this.
    if (glyphChanged) {
        InvalidateCache();
    }
    return result;
}

// Adds one group and its rendered ruby characters. Unlike AppendText, a failure does not take back
// what was added; the group and its characters so far stay until Clear.
HRESULT CTextField::AddRuby(const STextRubyRecord* record) {
    if (record == nullptr || record->text == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    SRubyGroup group{};
    group.record = *record;
    // The stored copy outlives the call and the caller's string may not, so the pointer is not
    // kept.
    group.record.text = nullptr;
    group.firstRuby = m_rubyChars.size();
    m_rubyGroups.push_back(group);
    const size_t groupIndex = m_rubyGroups.size() - 1;
    CPrivateFont font;
    if (!font.Create(record->faceId, record->size, (m_layoutFlags & TEXT_LAYOUT_VERTICAL) != 0,
                     record->weight)) {
        LOG_ERROR();
        return E_FAIL;
    }
    TEXTMETRICW metrics;
    const HRESULT hr = GetFontTextMetrics(&metrics, font.Get());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The reference holds because no group is added until the method returns. The characters refer
    // to their group by index, which also survives the vector growing later.
    SRubyGroup& g = m_rubyGroups[groupIndex];
    CRubyChar* last = nullptr;
    for (const WCHAR* p = record->text; *p != 0; ++p) {
        std::unique_ptr<CRubyChar> r(new (std::nothrow) CRubyChar);
        if (r == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        r->group = groupIndex;
        r->SetCode(*p);
        CRubyChar* added = r.get();
        m_rubyChars.push_back(std::move(r));
        // Counted before rendering, so the count matches the entries in m_rubyChars even when the
        // rendering fails.
        ++g.rubyCount;
        if (!added->Render(font.Get(), &metrics, &record->style)) {
            LOG_ERROR();
            return E_FAIL;
        }
        // The span adds the increment of each character but the last, which counts with its full
        // cell: increments of 8 and 8 and a last cell of 10 make 26. An empty text has a span of
        // 0.
        if (last != nullptr) {
            g.spanWidth += last->GetCellIncX();
            g.spanHeight += last->GetCellIncY();
        }
        last = added;
    }
    if (last != nullptr) {
        g.spanWidth += last->GetCellWidth();
        g.spanHeight += last->GetCellHeight();
    }
    m_dirty |= DIRTY_LAYOUT;
    InvalidateCache();
    return S_OK;
}

HRESULT CTextField::SetIndent(const STextIndentRecord* record) {
    if (record == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // One indent per line: a later record for the same line replaces the earlier. The line need
    // not exist yet.
    m_indents[record->line] = record->indent;
    m_dirty |= DIRTY_LAYOUT;
    return S_OK;
}

HRESULT CTextField::SetDefColor(const STextDefColorRecord* record) {
    if (record == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The key holds from this position up to the next record, not for one character; see
    // ApplyDefColors. A second record at the same position replaces the first.
    m_defColors[{record->line, record->column}] = record->colorKey;
    m_dirty |= DIRTY_COLOR_KEYS;
    return S_OK;
}

HRESULT CTextField::AddLink(const STextLinkRecord*) {
    return S_OK;
}

void CTextField::SetColorKeyProc(TextColorKeyProc procedure, UINT_PTR user) {
    m_colorKeyProc = procedure != nullptr ? procedure : &DefaultColorKeyProc;
    m_colorKeyUser = user;
}

// Since 0xFFFFFFFF stands for no answer, a procedure cannot choose that value as a colour.
DWORD CTextField::ResolveColorKey(DWORD colorKey, DWORD own) const {
    const DWORD answer = CallColorKeyProc(colorKey);
    return answer == 0xFFFFFFFF ? own : answer;
}

HRESULT CTextField::SetSize(INT32 width, INT32 height) {
    if (width <= 0 || height <= 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_width = width;
    m_height = height;
    if (m_item != nullptr) {
        m_item->SetSize(width, height);
    }
    m_dirty |= DIRTY_LAYOUT;
    return S_OK;
}

HRESULT CTextField::SetPosition(INT32 x, INT32 y) {
    // The item moves first, so when it refuses, the field keeps the coordinates that still match
    // it. No layout is needed, because the position is added only when drawing or when a rectangle
    // is asked for.
    if (m_item != nullptr && !m_item->SetPosition(x, y)) {
        LOG_ERROR();
        return E_FAIL;
    }
    m_x = x;
    m_y = y;
    return S_OK;
}

HRESULT CTextField::SetLayoutFlags(DWORD flags) {
    // Set the vertical flag before adding text: AppendText and AddRuby pick the font's orientation
    // from it, and characters already rendered are not rendered again here.
    m_layoutFlags = flags;
    return S_OK;
}

HRESULT CTextField::SetLineSpace(INT32 space) {
    m_lineSpace = space;
    return S_OK;
}

HRESULT CTextField::SetCharSpace(INT32 space) {
    m_charSpace = space;
    return S_OK;
}

HRESULT CTextField::EnableInput(bool enable) {
    if (m_item != nullptr) {
        m_item->Enable(enable);
    }
    return S_OK;
}

// ---- effects

HRESULT CTextField::SetCharEffect(std::unique_ptr<CTextFieldCharaEffect> factory) {
    // The units are released before their factory is replaced, so none outlives the factory that
    // made it.
    for (auto& c : m_chars) {
        c->effect.reset();
    }
    m_effect = std::move(factory);
    if (m_effect == nullptr) {
        return S_OK;
    }
    for (auto& c : m_chars) {
        c->effect = m_effect->CreateUnit();
        // The characters after this one stay without a unit; updating, stopping and drawing all
        // skip a null effect.
        if (c->effect == nullptr) {
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
    }
    return S_OK;
}

HRESULT CTextField::UpdateCharEffects(DWORD elapsedMs) {
    for (auto& c : m_chars) {
        if (c->effect != nullptr) {
            c->effect->Update(elapsedMs);
        }
    }
    return S_OK;
}

HRESULT CTextField::StopCharEffects() {
    for (auto& c : m_chars) {
        if (c->effect != nullptr) {
            c->effect->Stop();
        }
    }
    return S_OK;
}

// ---- refresh

HRESULT CTextField::Refresh(bool force) {
    if (m_cache == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (force) {
        // Marks each stage of RefreshAll, so everything is computed again and not just what
        // changed since the last refresh.
        m_dirty |= DIRTY_LAYOUT | DIRTY_LINKS | DIRTY_COLOR_KEYS | DIRTY_UPLOAD | DIRTY_CHANGED |
                   DIRTY_BOUNDS;
        m_cache->Invalidate();
    }
    const HRESULT hr = m_cache->Update();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The stages run in this order because earlier ones feed later ones: bounds need the positions,
// and new colours force an upload. A failing colour or upload stage returns before its bit is
// cleared, so the next refresh tries it again. S_OK means something changed and S_FALSE that
// nothing did; both count as success.
HRESULT CTextField::RefreshAll(bool force) {
    if (force) {
        m_dirty |= DIRTY_UPLOAD | DIRTY_CHANGED;
    }
    if ((m_dirty & DIRTY_LAYOUT) != 0) {
        Layout();
    }
    if ((m_dirty & DIRTY_COLOR_KEYS) != 0) {
        if (!m_defColors.empty()) {
            const HRESULT hr = ApplyDefColors();
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            InvalidateCache();
        }
        // The draw records are built in the upload stage, so it has to follow any restyling.
        m_dirty = (m_dirty & ~DIRTY_COLOR_KEYS) | DIRTY_UPLOAD;
    }
    if ((m_dirty & DIRTY_LINKS) != 0) {
        if (m_item != nullptr) {
            m_item->DeleteChildren();
        }
        m_dirty &= ~DIRTY_LINKS;
    }
    if ((m_dirty & DIRTY_BOUNDS) != 0) {
        CalcBounds();
        m_dirty &= ~DIRTY_BOUNDS;
    }
    if ((m_dirty & DIRTY_UPLOAD) != 0) {
        if (m_cache == nullptr) {
            LOG_ERROR();
            return HR_MISSING_OBJECT;
        }
        for (auto& c : m_chars) {
            const HRESULT hr = UploadCharGlyph(c.get());
            if (FAILED(hr)) {
                return hr;
            }
        }
        for (auto& r : m_rubyChars) {
            // Ruby without an anchor is not drawn by DrawChars, so it takes no room in the cache
            // either.
            if (r->anchor != nullptr) {
                const HRESULT hr = UploadRubyGlyph(r.get());
                if (FAILED(hr)) {
                    return hr;
                }
            }
        }
        m_dirty = (m_dirty & ~DIRTY_UPLOAD) | DIRTY_CHANGED;
    }
    if ((m_dirty & DIRTY_CHANGED) != 0) {
        m_dirty &= ~DIRTY_CHANGED;
        return S_OK;
    }
    return S_FALSE;
}

// Walks characters and records side by side in text order. With key 5 at (0, 1) and key 7 at (1,
// 0), the text "ab", line feed, "cd" gives a no key, b key 5, and c and d key 7.
HRESULT CTextField::ApplyDefColors() {
    std::unordered_map<const CChar*, DWORD> colors;
    auto cursor = m_defColors.begin();
    DWORD key = 0xFFFFFFFF;
    for (size_t line = 0; line < m_lines.size(); ++line) {
        for (DWORD column = 0; column < m_lines[line].count; ++column) {
            const std::pair<WORD, WORD> at{static_cast<WORD>(line), static_cast<WORD>(column)};
            // A loop, because several records can lie between two characters: one at (0, 9) on a
            // two-character line is passed at (1, 0) and applies from there unless a later record
            // replaces it.
            while (cursor != m_defColors.end() && cursor->first <= at) {
                key = cursor->second;
                ++cursor;
            }
            CChar* c = m_chars[m_lines[line].first + column].get();
            c->colorKey = key;
            if (!c->Restyle(nullptr, nullptr)) {
                LOG_ERROR();
                return E_FAIL;
            }
            // Remembered so that ruby can take the resolved colour of its anchor below.
            colors[c] = ResolveColorKey(key, c->baseColor);
        }
    }
    for (auto& r : m_rubyChars) {
        const auto it = r->anchor != nullptr ? colors.find(r->anchor) : colors.end();
        if (it == colors.end()) {
            continue;
        }
        STextCharStyle style = r->GetStyle();
        style.faceColor = it->second;
        if (!r->Restyle(&style, nullptr)) {
            LOG_ERROR();
            return E_FAIL;
        }
    }
    return S_OK;
}

namespace {

// Leaves out the control codes 0 to 31 and 127, so a line feed does not widen the bounds. A space
// passes.
bool IsPrintable(DWORD code) {
    return code >= 128 || (code >= 0x20 && code != 0x7F);
}

void Join(RECT* into, const RECT& box, INT32 x, INT32 y, bool* first) {
    const RECT moved = {box.left + x, box.top + y, box.right + x, box.bottom + y};
    // The first box replaces the empty rectangle; joining with it would pull the bounds to the
    // origin, making 0 to 20 out of a box at 10 to 20.
    if (*first) {
        *into = moved;
        *first = false;
        return;
    }
    into->left = std::min(into->left, moved.left);
    into->top = std::min(into->top, moved.top);
    into->right = std::max(into->right, moved.right);
    into->bottom = std::max(into->bottom, moved.bottom);
}

} // namespace

// Both rectangles are relative to the field, and GetRect adds the position on request. Without
// printable characters they stay zero.
void CTextField::CalcBounds() {
    m_inkRect = {};
    m_layoutRect = {};
    bool firstInk = true;
    bool firstLayout = true;
    auto visit = [&](const CTextCharaImage& image, INT32 x, INT32 y) {
        RECT box;
        if (image.GetInkBox(&box)) {
            Join(&m_inkRect, box, x, y, &firstInk);
        }
        if (image.GetLayoutBox(&box)) {
            Join(&m_layoutRect, box, x, y, &firstLayout);
        }
    };
    for (const auto& c : m_chars) {
        if (IsPrintable(c->GetCode())) {
            visit(*c, c->x, c->y);
        }
    }
    for (const auto& r : m_rubyChars) {
        if (r->anchor != nullptr && IsPrintable(r->GetCode())) {
            visit(*r, r->x, r->y);
        }
    }
}

// The record is kept in the character because DrawChars reads it in later frames. It points to the
// character's own surfaces, so it has to be built again after their layers change.
HRESULT CTextField::UploadCharGlyph(CChar* c) {
    if (m_cache == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (!c->BuildDrawRecord(&c->record)) {
        LOG_ERROR();
        return E_FAIL;
    }
    const HRESULT hr = m_cache->Allocate(&c->record, &c->textureIndex, &c->texturePosition);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTextField::UploadRubyGlyph(CRubyChar* r) {
    if (m_cache == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    if (!r->BuildDrawRecord(&r->record)) {
        LOG_ERROR();
        return E_FAIL;
    }
    const HRESULT hr = m_cache->Allocate(&r->record, &r->textureIndex, &r->texturePosition);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// ---- drawing

HRESULT CTextField::DrawChars(const std::vector<size_t>* only, DWORD opacity) {
    const DWORD alpha = std::min<DWORD>(opacity, 255);
    m_render.Begin();
    auto drawOne = [&](CChar* c) {
        // The identity transform, used as it is without an effect. Effects move the character for
        // this drawing and leave its layout position alone.
        STextCharTransform t = {0, 0, 1.0f, 1.0f, 0.0f};
        if (c->effect != nullptr) {
            c->effect->ApplyTransform(&t);
        }
        m_render.DrawChar(static_cast<float>(c->x + t.dx + m_x),
                          static_cast<float>(c->y + t.dy + m_y),
                          static_cast<float>(c->GetCellWidth()) / 2.0f,
                          static_cast<float>(c->GetCellHeight()) / 2.0f, t.scaleX, t.scaleY,
                          t.rotation, c, &c->record, m_cache->GetTexture(c->textureIndex),
                          c->texturePosition.x, c->texturePosition.y, alpha);
    };
    if (only == nullptr) {
        for (auto& c : m_chars) {
            drawOne(c.get());
        }
    } else {
        for (size_t index : *only) {
            drawOne(m_chars[index].get());
        }
    }
    // With a list given, ruby follows its anchor's scratch mark, so the caller has to mark the
    // same characters it lists. Ruby takes no effect transform.
    for (auto& r : m_rubyChars) {
        if (r->anchor == nullptr || (only != nullptr && r->anchor->scratch == 0)) {
            continue;
        }
        m_render.DrawChar(static_cast<float>(r->x + m_x), static_cast<float>(r->y + m_y), 0.0f,
                          0.0f, 1.0f, 1.0f, 0.0f, r.get(), &r->record,
                          m_cache->GetTexture(r->textureIndex), r->texturePosition.x,
                          r->texturePosition.y, alpha);
    }
    const HRESULT hr = m_render.Flush(m_graphics, nullptr);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTextField::Draw(DWORD opacity) {
    const HRESULT hr = Refresh(false);
    if (FAILED(hr)) {
        return hr;
    }
    return DrawChars(nullptr, opacity);
}

// Draws the first count characters of a row with their ruby. For a row {3, 2} a count of 5 is cut
// to the indexes 3 and 4; a row that does not exist draws nothing and succeeds.
HRESULT CTextField::DrawRow(INT32 row, DWORD count, DWORD opacity) {
    const HRESULT hr = Refresh(false);
    if (FAILED(hr)) {
        return hr;
    }
    if (row < 0 || static_cast<size_t>(row) >= m_rows.size()) {
        return S_OK;
    }
    // Marks from an earlier call are still set, and would bring back ruby of another row.
    for (auto& c : m_chars) {
        c->scratch = 0;
    }
    const SRow& r = m_rows[static_cast<size_t>(row)];
    std::vector<size_t> drawn;
    for (DWORD i = 0; i < std::min(count, r.count); ++i) {
        drawn.push_back(r.first + i);
        m_chars[r.first + i]->scratch = 1;
    }
    // With count 0 the list is empty but not null, so no character is drawn; null would draw the
    // whole text.
    return DrawChars(&drawn, opacity);
}

// The source is a reference to a member on purpose: Refresh may recompute the rectangle, and the
// copy below has to see the new values.
HRESULT CTextField::GetRect(const RECT& source, RECT* rect, bool addPosition) {
    if (rect == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr = Refresh(false);
    if (FAILED(hr)) {
        return hr;
    }
    *rect = source;
    if (addPosition) {
        rect->left += m_x;
        rect->right += m_x;
        rect->top += m_y;
        rect->bottom += m_y;
    }
    return S_OK;
}

HRESULT CTextField::GetTextRect(RECT* rect, bool addPosition) {
    return GetRect(m_inkRect, rect, addPosition);
}

HRESULT CTextField::GetLayoutRect(RECT* rect, bool addPosition) {
    return GetRect(m_layoutRect, rect, addPosition);
}

// The rectangle is relative to the field, as the position is not added. A character at x = 40 with
// no rotation offset, advance 10 and height 24 gives 40 to 50 across and 24 down. An empty last
// row gives zeros.
HRESULT CTextField::GetLastCharRect(RECT* rect) {
    if (rect == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const HRESULT hr = Refresh(false);
    if (FAILED(hr)) {
        return hr;
    }
    *rect = {};
    if (m_rows.empty() || m_rows.back().count == 0) {
        return S_OK;
    }
    const CChar* c = m_chars[m_rows.back().first + m_rows.back().count - 1].get();
    rect->left = c->x + c->GetRotationOffsetX();
    rect->top = c->y + c->GetRotationOffsetY();
    rect->right = rect->left + c->GetGlyphAdvance();
    rect->bottom = rect->top + c->GetGlyphHeight();
    return S_OK;
}
