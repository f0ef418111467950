// The text area every screen shows text through: characters appended from text records, each
// with its own font, size, style, colours and alignment; ruby over runs of base characters;
// wrap indents; colour keys; per-character effects. The field lays its characters out in rows
// (or columns), keeps their glyphs in a shared glyph texture cache and draws them from it.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/textcontrol/TextFieldCharEffect.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CGraphics;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// Answers the colour (0x00BBGGRR) of a colour key, or -1: the character keeps its own.
using TextColorKeyProc = DWORD (*)(DWORD colorKey, UINT_PTR user);
using TextLinkProc = bool (*)(UINT_PTR user);

struct STextLinkRecord {
    WORD line;
    WORD column;
    WORD count;
    TextLinkProc procedure;
    UINT_PTR user;
};

class CTextField : public virtual CDebugHierarchy, public ICharTextureClient {
public:
    class CChar;
    class CRubyChar;

    // Dirty bits.
    static constexpr DWORD DIRTY_LAYOUT = 1;
    static constexpr DWORD DIRTY_LINKS = 2;
    static constexpr DWORD DIRTY_COLOR_KEYS = 4;
    static constexpr DWORD DIRTY_UPLOAD = 8;
    static constexpr DWORD DIRTY_CHANGED = 16;
    static constexpr DWORD DIRTY_BOUNDS = 32;

    struct SRow {
        size_t first;
        DWORD count;
        INT32 width;
        INT32 height;
    };

    CTextField();
    virtual ~CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    // control null: no widget item.
    HRESULT Initialize(CGraphics* graphics, GsUIF::CControl* control, GsUIF::CItem* parent,
                       WORD id);
    void Uninitialize();

    HRESULT SetText(const STextFormat* format);
    HRESULT AppendText(const STextFormat* format);
    void Clear();
    HRESULT ApplyStyle(const STextStyleRange* range);
    HRESULT AddRuby(const STextRubyRecord* record);
    HRESULT SetIndent(const STextIndentRecord* record);
    HRESULT SetDefColor(const STextDefColorRecord* record);
    // The field holds no links.
    HRESULT AddLink(const STextLinkRecord* record);
    // Null installs the procedure that answers -1.
    void SetColorKeyProc(TextColorKeyProc procedure, UINT_PTR user);
    HRESULT SetSize(INT32 width, INT32 height);
    HRESULT SetPosition(INT32 x, INT32 y);
    // These store only: callers set them before the text or force a refresh.
    HRESULT SetLayoutFlags(DWORD flags);
    HRESULT SetLineSpace(INT32 space);
    HRESULT SetCharSpace(INT32 space);
    HRESULT EnableInput(bool enable);

    // The field owns the factory; null removes the effect. Characters appended later get no
    // unit.
    HRESULT SetCharEffect(std::unique_ptr<CTextFieldCharaEffect> factory);
    HRESULT UpdateCharEffects(DWORD elapsedMs);
    HRESULT StopCharEffects();

    // Rebuilds the bound cache when it is invalid (every stage when forced).
    HRESULT Refresh(bool force);
    HRESULT Draw(DWORD opacity);
    // The first count characters of one row and their ruby.
    HRESULT DrawRow(INT32 row, DWORD count, DWORD opacity);
    HRESULT GetTextRect(RECT* rect, bool addPosition);
    HRESULT GetLayoutRect(RECT* rect, bool addPosition);
    HRESULT GetLastCharRect(RECT* rect);
    INT32 GetRowCount() const { return static_cast<INT32>(m_rows.size()); }
    // -1 for a row out of range.
    INT32 GetRowCharCount(INT32 row) const;

    // ICharTextureClient: the refresh stages, each when its dirty bit is set.
    HRESULT RefreshAll(bool force) override;
    CTextFieldCharTextureBuffer* GetCharTextureBuffer() const override { return m_cache; }
    void SetCharTextureBuffer(CTextFieldCharTextureBuffer* cache) override { m_cache = cache; }

    // The refresh stages.
    void Layout();
    HRESULT ApplyDefColors();
    void CalcBounds();
    HRESULT UploadCharGlyph(CChar* c);
    HRESULT UploadRubyGlyph(CRubyChar* c);

    // Resolves a colour key: the procedure's answer, or own when it answers -1.
    DWORD ResolveColorKey(DWORD colorKey, DWORD own) const;
    DWORD CallColorKeyProc(DWORD colorKey) const {
        return m_colorKeyProc(colorKey, m_colorKeyUser);
    }

    DWORD GetDirty() const { return m_dirty; }
    DWORD GetLayoutFlags() const { return m_layoutFlags; }
    INT32 GetWidth() const { return m_width; }
    INT32 GetHeight() const { return m_height; }
    INT32 GetX() const { return m_x; }
    INT32 GetY() const { return m_y; }
    size_t GetCharCount() const { return m_chars.size(); }
    CChar* GetChar(size_t index) const;
    size_t GetRubyCharCount() const { return m_rubyChars.size(); }
    CRubyChar* GetRubyChar(size_t index) const;
    // Source lines: {first character, count}.
    size_t GetLineCount() const { return m_lines.size(); }
    DWORD GetLineCharCount(size_t line) const;
    const std::vector<SRow>& GetRows() const { return m_rows; }
    GsUIF::CItem* GetItem() const { return m_item; }
    const CTextFieldCharRender& GetRender() const { return m_render; }
    CTextFieldCharaEffect* GetCharEffect() const { return m_effect.get(); }

private:
    struct SLine {
        size_t first;
        DWORD count;
    };
    // One AddRuby: the record (without its text), its ruby characters and their span.
    struct SRubyGroup {
        STextRubyRecord record;
        size_t firstRuby;
        DWORD rubyCount;
        INT32 spanWidth;
        INT32 spanHeight;
    };
    // A row as breaking finds it.
    struct SBreakRow {
        size_t first;
        DWORD count;
        INT32 length;
        INT32 thickness;
        DWORD align;
        INT32 start;
    };

    void InvalidateCache();
    // The index of the character at (line, column), or none.
    bool FindPosition(WORD line, WORD column, size_t* index) const;
    void BreakRows(std::vector<SBreakRow>* rows);
    void BreakColumns(std::vector<SBreakRow>* rows);
    void PlaceAlong(const SBreakRow& row, bool vertical);
    void PlaceBlock(const std::vector<SBreakRow>& rows, bool vertical);
    void PlaceRuby(const SRubyGroup& group, bool vertical);
    HRESULT DrawChars(const std::vector<size_t>* only, DWORD opacity);
    HRESULT GetRect(const RECT& source, RECT* rect, bool addPosition);

    CGraphics* m_graphics = nullptr;
    GsUIF::CControl* m_control = nullptr;
    GsUIF::CItem* m_parent = nullptr;
    WORD m_itemId = 0;
    GsUIF::CItem* m_item = nullptr;
    std::vector<std::unique_ptr<CChar>> m_chars;
    std::vector<std::unique_ptr<CRubyChar>> m_rubyChars;
    std::vector<SRubyGroup> m_rubyGroups;
    std::vector<SLine> m_lines;
    std::vector<SRow> m_rows;
    std::map<WORD, WORD> m_indents;
    std::map<std::pair<WORD, WORD>, DWORD> m_defColors;
    DWORD m_dirty = 0;
    DWORD m_layoutFlags = 0;
    INT32 m_lineSpace = 0;
    INT32 m_charSpace = 0;
    INT32 m_width = 1;
    INT32 m_height = 1;
    INT32 m_x = 0;
    INT32 m_y = 0;
    DWORD m_defaultAlign = TEXT_ALIGN_DEFAULT;
    RECT m_inkRect = {};
    RECT m_layoutRect = {};
    TextColorKeyProc m_colorKeyProc;
    UINT_PTR m_colorKeyUser = 0;
    CTextFieldCharTextureBuffer* m_cache = nullptr;
    CTextFieldCharRender m_render;
    std::unique_ptr<CTextFieldCharaEffect> m_effect;
};
