// The text of the message window (one for the speaker's name, one for the message): a text field
// on the window's glyph cache that takes the compiled lines of a scenario text with their info
// buffers, styles them from the window's skin through the window's own procedures, and reveals
// the characters one after another by time (the character feed). It also carries the
// per-character effect, the text opacity and a plain style without glyph effects.
#pragma once

#include <memory>

#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "common/windowcontrol/AdvWindowMotion.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CTextFieldCharTextureBuffer;
class CTextCharDefColorInfoBuffer;
class CTextFontInfoBuffer;
class CTextHyperlinkInfoBuffer;
class CTextIndentInfoBuffer;
class CTextRubyInfoBuffer;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// The text block of the window's skin, filled by the skin style procedure.
struct SAdvTextSkinBlock {
    DWORD faceId;
    INT16 size;
    WORD rubySize;
    WORD weight;
    INT16 charSpace;
    INT16 lineSpace;
    BYTE align; // with TEXT_ALIGN_ROW_SET its row group replaces the text's
    DWORD faceColor;
    DWORD shadowColor;
    BYTE quality;
};

// What the window keeps beside its skin for the text.
struct SAdvTextContext {
    DWORD firstWord; // only handed on
    INT16 defaultSize;
    DWORD defaultColor;
};

using AdvTextSkinStyleProc = HRESULT (*)(SAdvTextContext* context, SAdvTextSkinBlock* skin,
                                         UINT_PTR user);
using AdvTextCharStyleProc = HRESULT (*)(STextCharStyle* style, const SAdvTextContext* context,
                                         const SAdvTextSkinBlock* skin, UINT_PTR user);

class CAdvText : public virtual CDebugHierarchy, public IAdvWindowText {
public:
    // Flags.
    static constexpr DWORD FLAG_INITIALIZED = 0x1;
    static constexpr DWORD FLAG_FEED_COMPLETED = 0x2;
    static constexpr DWORD FLAG_OPTION = 0x10; // the owner's text flag; nothing here reads it
    static constexpr DWORD FLAG_PLAIN_WANTED = 0x100;
    static constexpr DWORD FLAG_PLAIN_APPLIED = 0x200;

    // Feed modes.
    static constexpr BYTE FEED_BY_ROW = 0;
    static constexpr BYTE FEED_AT_ONCE = 1;
    static constexpr BYTE FEED_ALL_ROWS = 2;

    // Feed states.
    static constexpr DWORD FEED_IDLE = 0;
    static constexpr DWORD FEED_RUNNING = 1;
    static constexpr DWORD FEED_COMPLETE = 2;

    // Characters shown in every row.
    static constexpr DWORD kAllChars = 0xFFFFFFFF;
    // Updates skipped after a text is set.
    static constexpr DWORD kStartDelay = 2;
    // The effect flags the plain style takes away.
    static constexpr DWORD kPlainEffectMask =
        CHAR_EFFECT_SHADOW | CHAR_EFFECT_EDGE | CHAR_EFFECT_EDGE_HOLLOW;

    CAdvText();
    virtual ~CAdvText();
    CAdvText(const CAdvText&) = delete;
    CAdvText& operator=(const CAdvText&) = delete;

    // A non-zero flag sets FLAG_OPTION. colorKeyProc may be null (the field's default).
    HRESULT Initialize(DWORD rowCapacity, DWORD flag, GsUIF::CControl* control,
                       GsUIF::CItem* parent, WORD id, CTextFieldCharTextureBuffer* cache,
                       AdvTextSkinStyleProc skinProc, AdvTextCharStyleProc charProc,
                       TextColorKeyProc colorKeyProc, UINT_PTR user);
    void Terminate();
    // lines: lineCount records of a u32 length and that many CP932 bytes. The text continues
    // from startLine, startByte bytes into it; null buffers are skipped.
    HRESULT SetText(DWORD callerWord, DWORD lineCount, const BYTE* lines, DWORD startLine,
                    DWORD startByte, DWORD msPerChar, const CTextFontInfoBuffer* fonts,
                    const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                    const CTextIndentInfoBuffer* indents,
                    const CTextCharDefColorInfoBuffer* defColors);
    void Clear();
    HRESULT Relayout(bool refresh);
    HRESULT Update(DWORD elapsedMs);
    HRESULT CompleteFeed();
    HRESULT Draw();
    bool IsFeeding() const { return m_FeedState == FEED_RUNNING; }
    HRESULT SetFeedMode(DWORD mode);
    HRESULT SetDefaultAlignment(DWORD align);
    HRESULT SetPosition(INT32 x, INT32 y);
    // 0..256; larger values become 256, negative ones 0.
    HRESULT SetOpacity(INT32 opacity) override;
    void SetPlainStyle(bool on);
    bool IsPlainStyleApplied() const { return (m_Flags & FLAG_PLAIN_APPLIED) != 0; }
    HRESULT SetCharEffect(DWORD kind);
    HRESULT EnableInput(bool on) override;
    HRESULT GetLastCharRect(RECT* rect);
    // The text's ink box on the screen.
    HRESULT GetTextRect(RECT* rect);

    // Kinds 1..6; null for any other kind or when out of memory.
    static std::unique_ptr<CTextFieldCharaEffect> CreateCharEffect(DWORD kind);

    DWORD GetFlags() const { return m_Flags; }
    DWORD GetOpacity() const { return m_Opacity; }
    BYTE GetFeedMode() const { return m_FeedMode; }
    DWORD GetFeedState() const { return m_FeedState; }
    DWORD GetCurrentRow() const { return m_CurrentRow; }
    DWORD GetShownChars() const { return m_ShownChars; }
    DWORD GetCarriedTime() const { return m_CarriedTime; }
    DWORD GetStartDelay() const { return m_StartDelay; }
    DWORD GetRowCount() const { return m_RowCount; }
    DWORD GetRowLength(DWORD row) const { return row < m_RowCount ? m_RowLengths[row] : 0; }
    DWORD GetAppendedCount() const { return m_AppendedCount; }
    DWORD GetDefaultAlignment() const { return m_DefaultAlign; }
    // Set to 0 by Initialize, Clear and SetText; the owner reads it.
    DWORD GetCounter() const { return m_Counter; }
    // The owner sizes the field.
    CTextField* GetTextField() { return &m_Field; }

private:
    // The skin's spaces on the field and its style on the format.
    HRESULT ApplySkinTextStyle(STextFormat* format, SAdvTextContext* context,
                               SAdvTextSkinBlock* skin);
    HRESULT CallSkinProcs(SAdvTextContext* context, SAdvTextSkinBlock* skin, STextCharStyle* style);
    // Takes the plain style's effects away when it is wanted; flag 0x200 follows.
    void ApplyPlainStyle(STextCharStyle* style);
    HRESULT ApplyInfoBuffers(WORD fromLine, WORD fromColumn, const STextFormat& format,
                             const SAdvTextContext& context, const SAdvTextSkinBlock& skin,
                             const CTextFontInfoBuffer* fonts, const CTextRubyInfoBuffer* ruby,
                             const CTextHyperlinkInfoBuffer* links,
                             const CTextIndentInfoBuffer* indents,
                             const CTextCharDefColorInfoBuffer* defColors);
    void StepFeed();

    DWORD m_Flags = 0;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    std::unique_ptr<DWORD[]> m_RowLengths;
    DWORD m_RowCapacity = 0;
    DWORD m_RowCount = 0;
    DWORD m_CurrentRow = 0;
    DWORD m_ShownChars = 0;
    DWORD m_CarriedTime = 0;
    DWORD m_MsPerChar = 0;
    DWORD m_StartDelay = 0;
    BYTE m_FeedMode = FEED_BY_ROW;
    DWORD m_DefaultAlign = TEXT_ALIGN_DEFAULT;
    DWORD m_Opacity = 256;
    DWORD m_AppendedCount = 0;
    DWORD m_Counter = 0;
    CTextField m_Field;
    CTextFieldCharTextureBuffer* m_Cache = nullptr;
    AdvTextSkinStyleProc m_SkinProc = nullptr;
    AdvTextCharStyleProc m_CharProc = nullptr;
    UINT_PTR m_User = 0;
    DWORD m_FeedState = FEED_IDLE;
};
