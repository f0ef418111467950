/*
 * Takes the CP932 lines of a scenario text, converts and appends them to a text field, and reveals
 * the characters by time. SetText does the loading: it fetches the style through the owner's skin
 * and character procedures, appends the lines, applies the info buffers, and copies the field's
 * row lengths, which the feed then counts against. Update turns elapsed time into steps of
 * StepFeed until CompleteFeed ends the feed, and Draw shows what the current row and shown
 * character count allow. Initialize must succeed before SetText. Position and plain style are only
 * recorded by their setters and reach the field at the next SetText or Relayout.
 */
#include "common/textcontrol/AdvText.h"

#include <algorithm>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/textcontrol/TextInfoBuffer.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/Logger.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "lib/user/kav/KavLoader.h"
#include "platform/dialog/WinDialog.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

constexpr WCHAR kRangeLineMessage[] = u"追加オフセットが範囲外です。\n:line=%u, offset=%u\n";
constexpr WCHAR kRangeCharMessage[] = u"追加オフセットが範囲外です。\n:char=%u, offset=%u\n";

// One line converted: at most 1024 characters, a line feed and the terminator.
constexpr size_t kLineUnits = 2049;
// Ruby gets this weight whatever weight the skin gives the main text.
constexpr WORD kRubyWeight = 600;

// The pump flag selects which effect class is built. A vibration reads only the amplitude and a
// pump only the scale, so the other value is left at zero in the table.
struct SCharEffectParams {
    bool pump;
    INT32 amplitude;
    float scale;
};
// Kinds 1..6.
constexpr SCharEffectParams kCharEffects[6] = {
    {false, 1, 0.0f}, {false, 2, 0.0f}, {false, 3, 0.0f},
    {true, 0, 1.3f},  {true, 0, 1.6f},  {true, 0, 2.0f},
};
constexpr DWORD kVibrationPeriodMs = 30;
constexpr DWORD kPumpDurationMs = 100;

} // namespace

CAdvText::CAdvText() = default;

CAdvText::~CAdvText() {
    Terminate();
}

// The arguments are checked before Terminate, so a call refused with E_INVALIDARG leaves an
// earlier setup intact. A later failure leaves the object without FLAG_INITIALIZED, and SetText
// then refuses to run.
HRESULT CAdvText::Initialize(DWORD rowCapacity, DWORD flag, GsUIF::CControl* control,
                             GsUIF::CItem* parent, WORD id, CTextFieldCharTextureBuffer* cache,
                             AdvTextSkinStyleProc skinProc, AdvTextCharStyleProc charProc,
                             TextColorKeyProc colorKeyProc, UINT_PTR user) {
    if (rowCapacity == 0 || skinProc == nullptr || charProc == nullptr || cache == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    Terminate();
    HRESULT hr = m_Field.Initialize(&g_Graphics, control, parent, id);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = cache->Attach(&m_Field);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The cache is remembered only once the field is attached, so Terminate detaches exactly what
    // was attached, also when a later step here fails. The cache belongs to the caller and must
    // outlive this attachment.
    m_Cache = cache;
    // The position survives Terminate, so a SetPosition made before Initialize takes effect here.
    hr = m_Field.SetPosition(m_X, m_Y);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (rowCapacity != m_RowCapacity) {
        m_RowLengths.reset(new (std::nothrow) DWORD[rowCapacity]());
        if (m_RowLengths == nullptr) {
            m_RowCapacity = 0;
            LOG_ERROR();
            return E_OUTOFMEMORY;
        }
        m_RowCapacity = rowCapacity;
    }
    // This drops the plain style wish along with the other flags, so SetPlainStyle has to be
    // called after Initialize to count.
    m_Flags = 0;
    m_StartDelay = 0;
    m_AppendedCount = 0;
    m_Field.Clear();
    m_SkinProc = skinProc;
    m_CharProc = charProc;
    m_User = user;
    m_Field.SetColorKeyProc(colorKeyProc, user);
    m_Flags |= FLAG_INITIALIZED | (flag != 0 ? FLAG_OPTION : 0);
    m_Counter = 0;
    return S_OK;
}

// Can be called repeatedly and before any Initialize, as the cache pointer is cleared after the
// detach. The field is detached from the cache before it is uninitialized.
void CAdvText::Terminate() {
    if (m_Cache != nullptr) {
        m_Cache->Detach(&m_Field);
        m_Cache = nullptr;
    }
    m_Field.Uninitialize();
    m_RowLengths.reset();
    m_RowCapacity = 0;
    m_RowCount = 0;
    m_Flags &= ~FLAG_INITIALIZED;
}

// The order matters: the skin procedure fills the context and the skin block, and the character
// procedure then reads both to produce the style. SetText runs the same two procedures in the same
// order, the second one through ApplySkinTextStyle.
HRESULT CAdvText::CallSkinProcs(SAdvTextContext* context, SAdvTextSkinBlock* skin,
                                STextCharStyle* style) {
    if (m_SkinProc == nullptr || m_CharProc == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    HRESULT hr = m_SkinProc(context, skin, m_User);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = m_CharProc(style, context, skin, m_User);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvText::ApplySkinTextStyle(STextFormat* format, SAdvTextContext* context,
                                     SAdvTextSkinBlock* skin) {
    m_Field.SetLineSpace(skin->lineSpace);
    m_Field.SetCharSpace(skin->charSpace);
    m_Field.SetLayoutFlags(0);
    // The default alignment is added to what the format already holds. The skin's row group then
    // replaces the row bits only when TEXT_ALIGN_ROW_SET marks it as given; otherwise the
    // default's row bits stay.
    format->align |= m_DefaultAlign & 0x3F;
    if ((skin->align & TEXT_ALIGN_ROW_SET) != 0) {
        format->align =
            (format->align & ~TEXT_ALIGN_ROW_MASK) | (skin->align & TEXT_ALIGN_ROW_MASK);
    }
    if (m_CharProc == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    const HRESULT hr = m_CharProc(&format->style, context, skin, m_User);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    format->faceId = skin->faceId;
    format->size = static_cast<WORD>(skin->size);
    format->weight = skin->weight;
    return S_OK;
}

// The applied flag tells how the last style was built, not what is wanted now. After SetPlainStyle
// the two can differ until SetText or a Relayout with rows present builds a style again. It must
// run after the character procedure, which would otherwise bring the removed effects back.
void CAdvText::ApplyPlainStyle(STextCharStyle* style) {
    if ((m_Flags & FLAG_PLAIN_WANTED) != 0) {
        style->effectFlags &= ~kPlainEffectMask;
        style->quality = 0;
        m_Flags |= FLAG_PLAIN_APPLIED;
    } else {
        m_Flags &= ~FLAG_PLAIN_APPLIED;
    }
}

// Appends to whatever the field holds; Clear is what starts an empty text. The caller passes the
// complete line records every time and uses startLine and startByte to say how much of them was
// appended earlier. The first parameter is ignored.
HRESULT CAdvText::SetText(DWORD, DWORD lineCount, const BYTE* lines, DWORD startLine,
                          DWORD startByte, DWORD msPerChar, const CTextFontInfoBuffer* fonts,
                          const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                          const CTextIndentInfoBuffer* indents,
                          const CTextCharDefColorInfoBuffer* defColors) {
    if (lines == nullptr || lineCount == 0) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    if ((m_Flags & FLAG_INITIALIZED) == 0) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    m_Counter = 0;
    m_Field.SetPosition(m_X, m_Y);
    SAdvTextContext context{};
    SAdvTextSkinBlock skin{};
    if (m_SkinProc == nullptr) {
        LOG_ERROR();
        return HR_MISSING_OBJECT;
    }
    HRESULT hr = m_SkinProc(&context, &skin, m_User);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // A startLine equal to lineCount is accepted: no text is appended, but the info buffers are
    // applied, the row lengths are read again and the feed is started.
    if (startLine > lineCount) {
        LOG_ERROR();
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"", kRangeLineMessage, lineCount,
                      startLine);
        return E_INVALIDARG;
    }
    // The appended count runs on over several calls while a feed is unfinished and starts from
    // zero with the first text after a completed one.
    if ((m_Flags & FLAG_FEED_COMPLETED) != 0) {
        m_Flags &= ~FLAG_FEED_COMPLETED;
        m_AppendedCount = 0;
    }

    STextFormat format{};
    hr = ApplySkinTextStyle(&format, &context, &skin);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ApplyPlainStyle(&format.style);

    // The lines before the start line are already in the field.
    const BYTE* line = lines;
    for (DWORD i = 0; i < startLine; ++i) {
        line += 4 + size_t(le::Load32(line));
    }
    WCHAR buffer[kLineUnits];
    DWORD startChar = 0;
    DWORD skip = 0;
    if (startLine < lineCount) {
        const DWORD length = le::Load32(line);
        // Also keeps length - skip below from wrapping around. A startByte equal to the length is
        // valid and means that the whole line was appended earlier.
        if (length < startByte) {
            LOG_ERROR();
            LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"", kRangeCharMessage, length,
                          startByte);
            return E_FAIL;
        }
        // The info buffers count the characters of the converted text, where a control
        // sequence is as many characters as its bytes convert to (ZbtsCountChars counts it as
        // one): the column of the first appended character is the converted skipped part's length.
        startChar = static_cast<DWORD>(
            Cp932ToWide1024(buffer, reinterpret_cast<const char*>(line + 4), INT32(startByte)));
        // The skip applies to the first line only and is zeroed at the end of its pass. startByte
        // must fall on a character boundary, because the parts before and after it are converted
        // separately and a split double-byte character would be read wrongly in both.
        skip = startByte;
    }
    for (DWORD i = startLine; i < lineCount; ++i) {
        const DWORD length = le::Load32(line);
        const char* text = reinterpret_cast<const char*>(line + 4 + skip);
        size_t n =
            static_cast<size_t>(Cp932ToWide1024(buffer, text, static_cast<INT32>(length - skip)));
        // The last line gets no line feed, so a later call can continue it. If that call starts at
        // the very end of the line, no bytes are left to convert and the line feed added here is
        // what separates it from the next line. The size test leaves room for the terminator: n
        // may be 2047 at most, the line feed goes to index 2047 and the zero to 2048, the last
        // unit of the buffer.
        if (i + 1 < lineCount && n + 1 < kLineUnits) {
            buffer[n++] = u'\n';
        }
        buffer[n] = 0;
        format.text = buffer;
        // A font or glyph failure would leave the text missing: it fails the call.
        hr = m_Field.AppendText(&format);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        // Line feeds are counted as characters here.
        m_AppendedCount += static_cast<DWORD>(n);
        line += 4 + size_t(length);
        skip = 0;
    }

    // The info buffers address characters by line and column in the field, so the text has to be
    // appended first. The start position restricts them to this call's part of the text.
    hr = ApplyInfoBuffers(static_cast<WORD>(startLine), static_cast<WORD>(startChar), format,
                          context, skin, fonts, ruby, links, indents, defColors);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    hr = m_Field.Refresh(false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }

    // Rows are known only after the refresh has laid the text out; wrapping can make them more
    // than the lines passed in. If they exceed the capacity, the call fails with the text already
    // in the field, the old row count kept and no feed started.
    const DWORD rows = static_cast<DWORD>(m_Field.GetRowCount());
    if (rows > m_RowCapacity) {
        LOG_ERROR();
        return E_FAIL;
    }
    // The feed and GetRowLength work on this copy, so a layout change that alters the rows needs
    // the lengths to be read again.
    for (DWORD r = 0; r < rows; ++r) {
        m_RowLengths[r] = m_Field.GetRows()[r].count;
    }
    m_RowCount = rows;

    // The feed goes on from where it stopped: text appended to a shown text follows it.
    m_MsPerChar = msPerChar;
    m_FeedState = FEED_RUNNING;
    if (msPerChar == 0) {
        m_CurrentRow = m_RowCount;
        m_ShownChars = m_RowCount != 0 ? m_RowLengths[m_RowCount - 1] : 0;
        m_Flags |= FLAG_FEED_COMPLETED;
        m_FeedState = FEED_COMPLETE;
    }
    m_StartDelay = kStartDelay;
    // Input stays off while characters appear; CompleteFeed turns it on again.
    m_Field.EnableInput(false);
    return S_OK;
}

// Applies the buffers in a fixed order and stops at the first failure, with the earlier ones
// already applied. The error is returned without a log entry because SetText logs it.
HRESULT CAdvText::ApplyInfoBuffers(WORD fromLine, WORD fromColumn, const STextFormat& format,
                                   const SAdvTextContext& context, const SAdvTextSkinBlock& skin,
                                   const CTextFontInfoBuffer* fonts,
                                   const CTextRubyInfoBuffer* ruby,
                                   const CTextHyperlinkInfoBuffer* links,
                                   const CTextIndentInfoBuffer* indents,
                                   const CTextCharDefColorInfoBuffer* defColors) {
    HRESULT hr = S_OK;
    if (fonts != nullptr) {
        hr = fonts->ApplyToField(&m_Field, fromLine, fromColumn, skin.faceId, context.firstWord, 0,
                                 skin.quality, static_cast<WORD>(skin.size),
                                 static_cast<WORD>(context.defaultSize), skin.faceColor,
                                 context.defaultColor, skin.shadowColor, context.defaultColor);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (ruby != nullptr) {
        // Ruby starts from the main text's style, including the plain style's changes, and differs
        // in its fixed height. The copy keeps format unchanged.
        STextCharStyle style = format.style;
        style.fixedHeight = skin.rubySize;
        hr = ruby->ApplyToField(&m_Field, fromLine, fromColumn, skin.faceId, skin.rubySize,
                                kRubyWeight, &style);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (links != nullptr) {
        hr = links->ApplyToField(&m_Field, fromLine, fromColumn);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (indents != nullptr) {
        hr = indents->ApplyToField(&m_Field, fromLine, fromColumn);
        if (FAILED(hr)) {
            return hr;
        }
    }
    if (defColors != nullptr) {
        hr = defColors->ApplyToField(&m_Field, fromLine, fromColumn);
    }
    return hr;
}

// Empties the field and puts the feed position back to the start, including the time carried over.
// The row count and the feed state stay as they are until the next SetText or CompleteFeed.
void CAdvText::Clear() {
    m_Field.Clear();
    m_Counter = 0;
    m_CurrentRow = 0;
    m_ShownChars = 0;
    m_CarriedTime = 0;
    m_AppendedCount = 0;
}

// Brings a changed position, skin style or plain style wish to text that is already shown, without
// appending it again. With no rows only the position is applied.
HRESULT CAdvText::Relayout(bool refresh) {
    m_Field.SetPosition(m_X, m_Y);
    if (m_RowCount == 0) {
        return S_OK;
    }
    SAdvTextContext context{};
    SAdvTextSkinBlock skin{};
    STextStyleRange range{};
    HRESULT hr = CallSkinProcs(&context, &skin, &range.style);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ApplyPlainStyle(&range.style);
    range.line = 0;
    range.column = 0;
    // The largest count makes the range reach from the first character to the end of the text. The
    // mask limits the change to effects and quality, so colours set by the info buffers are not
    // touched.
    range.count = 0xFFFFFFFF;
    range.mask = TEXT_STYLE_EFFECT | TEXT_STYLE_QUALITY;
    hr = m_Field.ApplyStyle(&range);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (refresh) {
        hr = m_Field.Refresh(true);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Character effects advance on every call, also when no feed is running.
HRESULT CAdvText::Update(DWORD elapsedMs) {
    HRESULT hr = m_Field.UpdateCharEffects(elapsedMs);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (m_FeedState != FEED_RUNNING) {
        return S_OK;
    }
    // The zero test is needed for more than speed: with zero milliseconds per character the loop
    // below would not use up any time.
    if (m_FeedMode == FEED_AT_ONCE || m_MsPerChar == 0) {
        return CompleteFeed();
    }
    // The delay counts calls, not milliseconds, and the time that passes in them is not added to
    // the feed.
    if (m_StartDelay > 0) {
        --m_StartDelay;
        return S_OK;
    }
    // Time short of a full character is carried to the next call. At 30 ms per character, a call
    // with 50 ms shows one character and carries 20; another 50 makes 70, which shows two and
    // carries 10.
    DWORD t = elapsedMs + m_CarriedTime;
    while (t >= m_MsPerChar && m_FeedState == FEED_RUNNING) {
        StepFeed();
        t -= m_MsPerChar;
    }
    m_CarriedTime = t;
    return S_OK;
}

// Shows one character more. In row order, rows of 3 and 2 characters give counts 1, 2, 3 in row 0,
// then 4 exceeds the length and row 1 starts at 1; after its second character the next step passes
// the last row and completes the feed. An empty row still takes one step.
void CAdvText::StepFeed() {
    ++m_ShownChars;
    if (m_FeedMode == FEED_ALL_ROWS) {
        // All rows grow together, so the longest one decides the end: with lengths 3 and 5 the
        // feed completes when the count reaches 6. With no rows it completes at the first step.
        bool beyondAll = true;
        for (DWORD r = 0; r < m_RowCount; ++r) {
            beyondAll = beyondAll && m_RowLengths[r] < m_ShownChars;
        }
        if (beyondAll) {
            CompleteFeed();
        }
        return;
    }
    if (m_ShownChars > GetRowLength(m_CurrentRow)) {
        ++m_CurrentRow;
        m_ShownChars = 1;
        if (m_CurrentRow >= m_RowCount) {
            CompleteFeed();
        }
    }
}

// Ends the feed at once, whether time has run out or the owner asks for it. Input is enabled and
// effects are stopped even if no feed was running, in which case S_FALSE is returned and the feed
// position stays unchanged.
HRESULT CAdvText::CompleteFeed() {
    HRESULT hr = m_Field.EnableInput(true);
    // A failure to enable input is only logged, so it can't keep the feed from completing. A
    // failure to stop the effects does return, with the state still running.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    hr = m_Field.StopCharEffects();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (m_FeedState != FEED_RUNNING) {
        return S_FALSE;
    }
    if (m_RowCount != 0) {
        m_CurrentRow = m_RowCount - 1;
        m_ShownChars = m_FeedMode == FEED_ALL_ROWS ? kAllChars : m_RowLengths[m_CurrentRow];
    } else {
        m_CurrentRow = 0;
        m_ShownChars = 0;
    }
    m_Flags |= FLAG_FEED_COMPLETED;
    m_FeedState = FEED_COMPLETE;
    return S_OK;
}

// In row order the rows before the current one are drawn in full and the current one up to the
// shown count: with row 1 current and one character shown, row 0 is complete and row 1 shows its
// first character. In all-rows mode the same count limits every row. Drawing stops at the first
// row that fails.
HRESULT CAdvText::Draw() {
    if (m_CurrentRow > m_RowCount) {
        LOG_ERROR();
        return E_FAIL;
    }
    HRESULT hr = S_OK;
    if (m_FeedMode == FEED_ALL_ROWS) {
        for (DWORD r = 0; m_ShownChars != 0 && r < m_RowCount && SUCCEEDED(hr); ++r) {
            hr = m_Field.DrawRow(static_cast<INT32>(r), m_ShownChars, m_Opacity);
        }
    } else {
        for (DWORD r = 0; r < m_CurrentRow && SUCCEEDED(hr); ++r) {
            hr = m_Field.DrawRow(static_cast<INT32>(r), kAllChars, m_Opacity);
        }
        if (SUCCEEDED(hr) && m_ShownChars != 0) {
            hr = m_Field.DrawRow(static_cast<INT32>(m_CurrentRow), m_ShownChars, m_Opacity);
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvText::SetFeedMode(DWORD mode) {
    if (mode > FEED_ALL_ROWS) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_FeedMode = static_cast<BYTE>(mode);
    return S_OK;
}

HRESULT CAdvText::SetDefaultAlignment(DWORD align) {
    // Only six bits are accepted, the same ones ApplySkinTextStyle takes over.
    if (align >= 64) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_DefaultAlign = align;
    return S_OK;
}

// Only stores the values. Initialize, SetText and Relayout pass them to the field.
HRESULT CAdvText::SetPosition(INT32 x, INT32 y) {
    m_X = x;
    m_Y = y;
    return S_OK;
}

HRESULT CAdvText::SetOpacity(INT32 opacity) {
    m_Opacity = static_cast<DWORD>(std::clamp(opacity, 0, 256));
    return S_OK;
}

void CAdvText::SetPlainStyle(bool on) {
    if (on) {
        m_Flags |= FLAG_PLAIN_WANTED;
    } else {
        m_Flags &= ~FLAG_PLAIN_WANTED;
    }
}

// Kinds 1 to 3 give vibrations of amplitude 1 to 3, and kinds 4 to 6 pumps of scale 1.3, 1.6 and
// 2.0. Kind 5, for example, reads table entry 4. The caller owns the result.
std::unique_ptr<CTextFieldCharaEffect> CAdvText::CreateCharEffect(DWORD kind) {
    if (kind < 1 || kind > 6) {
        return nullptr;
    }
    const SCharEffectParams& p = kCharEffects[kind - 1];
    if (p.pump) {
        std::unique_ptr<CTextFieldCharaEffect_Pump> pump(new (std::nothrow)
                                                             CTextFieldCharaEffect_Pump);
        if (pump != nullptr) {
            pump->SetParams(p.scale, p.scale, kPumpDurationMs);
        }
        return pump;
    }
    std::unique_ptr<CTextFieldCharaEffect_Vibration> vibration(new (std::nothrow)
                                                                   CTextFieldCharaEffect_Vibration);
    if (vibration != nullptr) {
        vibration->SetParams(p.amplitude, p.amplitude, kVibrationPeriodMs);
    }
    return vibration;
}

HRESULT CAdvText::SetCharEffect(DWORD kind) {
    if (kind == 0) {
        return m_Field.SetCharEffect(nullptr);
    }
    if (kind >= 7) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    std::unique_ptr<CTextFieldCharaEffect> factory = CreateCharEffect(kind);
    // The kind is already known to be 1 to 6, so null can only mean that memory ran out.
    if (factory == nullptr) {
        LOG_ERROR();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = m_Field.SetCharEffect(std::move(factory));
    if (FAILED(hr)) {
        // If the field refuses the effect, it is left with none rather than with a half-installed
        // one.
        m_Field.SetCharEffect(nullptr);
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CAdvText::EnableInput(bool on) {
    m_Field.EnableInput(on);
    return S_OK;
}

HRESULT CAdvText::GetLastCharRect(RECT* rect) {
    const HRESULT hr = m_Field.GetLastCharRect(rect);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The field reports the rectangle relative to itself. Its own position is added, not m_X and
    // m_Y, which may hold a position that has not been applied yet.
    rect->left += m_Field.GetX();
    rect->right += m_Field.GetX();
    rect->top += m_Field.GetY();
    rect->bottom += m_Field.GetY();
    return S_OK;
}

HRESULT CAdvText::GetTextRect(RECT* rect) {
    const HRESULT hr = m_Field.GetTextRect(rect, true);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
