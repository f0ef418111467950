// The backlog screen: fourteen history lines at a time over the blurred frozen game, one button
// per text with a speaker icon where the text has voices, and a scroll bar.
#pragma once

#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/userinterface/ScrollBarForm.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/PolyWindow.h"

// Declares the work object of a task that shows a CTextRecord through a window of kBackLogRows
// lines, starting at m_TopLine. The field, glyph, row and line number arrays have one slot per
// visible row, so a slot is a place on the screen and not a line of the history. Input comes in
// through the static item procedures and the notify methods, time through RunState, and painting
// goes through Draw.
class CTextLine;
class CTextRecord;
class CTWork_Record;
class CVTexture;

constexpr DWORD kBackLogRows = 14;
// Equal to kBackLogRows, so it is the first number after the row indices 0 to 13. It is a literal
// of its own and does not follow when the row count changes.
constexpr WORD kBackLogScrollBarId = 14;
constexpr WORD kBackLogRootId = 1100;

struct SRecordRow {
    GsUIF::CItem* item = nullptr;
    DWORD state = 0; // 0 normal, 1 focused, 2 pressed
    // Way back to the screen for code that holds only the row, since RowProc is static and has no
    // this.
    CTWork_Record* work = nullptr;
    // Signed because 0 is a valid history index; -1 stands for no line.
    INT32 firstLine = -1;
    GsUIF::ItemProc ownProc = nullptr;
    UINT_PTR ownData = 0;
};

struct SIconAnimation {
    DWORD cell = 0;
    DWORD timer = 0;
};

class CTWork_Record : public ITaskWork {
public:
    enum EState : DWORD {
        Idle = 0,
        Show = 1,
        FadeIn = 2,
        Shown = 3,
        Ready = 4,
        Close = 5,
        FadeOut = 6,
        Faded = 7,
        End = 8,
        Main = 9,
    };

    CTWork_Record() = default;
    ~CTWork_Record() override;

    HRESULT Initialize(CTaskInfo* task, CTextRecord* history, BYTE option);
    HRESULT RunState(DWORD elapsed);
    HRESULT Draw();
    void BeginClose();
    HRESULT Scroll(INT32 delta, bool byPointer);
    HRESULT MoveUp(DWORD row);
    HRESULT MoveDown(DWORD row);
    HRESULT LayoutRowButtons();
    HRESULT RefreshRowTexts();
    GsUIF::CItem* GetFirstUsableRow() const;
    GsUIF::CItem* GetLastUsableRow() const;
    DWORD OnRowNotify(DWORD code, SRecordRow* row);
    DWORD OnScrollBarNotify(DWORD code, UINT_PTR value);
    void SetHighlightText(INT32 textNumber, DWORD voiceCount, const DWORD* voiceIds);
    DWORD LineCount() const;
    // min(top line + 14, line count).
    DWORD VisibleEnd() const;

    static DWORD RootProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
    static DWORD RowProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);

    CTaskInfo* m_pTask = nullptr;
    CTextRecord* m_pHistory = nullptr;
    // History index of the first visible line, 0 being the oldest. With 20 lines and a top line of
    // 10, VisibleEnd gives min(24, 20) = 20, one past the last index.
    DWORD m_TopLine = 0;
    BYTE m_RenderMode = 6;
    CTextField m_Fields[kBackLogRows];
    CTextFieldCharTextureBuffer m_Glyphs[kBackLogRows];
    SRecordRow m_Rows[kBackLogRows];
    INT32 m_FieldLines[kBackLogRows] = {};
    CTextFieldCharTextureBuffer m_HelpGlyphs;
    CTextField m_Help;
    GsUIF::CItem* m_pScrollBar = nullptr;
    INT32 m_Range[4] = {0, 0, 1, static_cast<INT32>(kBackLogRows)};
    DWORD m_ScrollBarState = 0;
    INT32 m_FocusedLine = -1;
    // Text numbers are stored as WORD in the history, so -1 can match none of them.
    INT32 m_HighlightText = -1;
    DWORD m_HighlightVoiceCount = 0;
    // Has the same size as kTextLineMaxVoices, written as a plain number here, so the two have to
    // change together.
    DWORD m_HighlightVoices[12] = {};
    INT32 m_ReplayText = -1;
    DWORD m_TopLineAtOpening = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    // Points at a line that the history owns. CTextRecord deletes lines when it is cleared or
    // drops its oldest ones, so the pointer is good only while that line is still held.
    const CTextLine* m_pPendingReplay = nullptr;
    BYTE m_Closing = 0;
    BYTE m_Option = 0;
    GsUIF::CItem* m_pRoot = nullptr;
    CVTexture* m_pPicture = nullptr;
    CPolyWindow m_Frame;
    CPolyWindow m_Panel;
    CPolyWindow m_Thumb;
    SIconAnimation m_VoiceIcon;
    SIconAnimation m_VoiceOffIcon;
    SIconAnimation m_PlayingIcon;
    INT32 m_HoveredPart = -1;
    DWORD m_Fade = 0;
    DWORD m_State = Idle;
    DWORD m_FadeTimer = 0;
    CSmooth m_Smooth;

private:
    HRESULT CreateItems();
    HRESULT SetupFrames();
    HRESULT SetHelpText(const WCHAR* text);
    HRESULT MainStep(DWORD elapsed);
    // True when the fade is over.
    bool AdvanceFade(DWORD elapsed);
    bool IsRowUsable(const GsUIF::CItem* item) const;
    void FocusRow(GsUIF::CItem* item, bool byMouse);
    void SetScrollBarValue();
    // Takes a text number and not a line index: the pieces of one text share a number, so one text
    // can cover several rows.
    void RecolourText(INT32 textNumber);
    HRESULT DrawScrollBar(WORD alpha);
    void DrawSpeakerIcon(INT32 textNumber, INT32 x, INT32 y, bool highlighted, WORD alpha);
    HRESULT DrawRows(WORD alpha);
};

HRESULT CreateRecordTask(CTaskInfo** slot, CTaskInfo* parent, BYTE option);
CTaskResult RecordTaskMoveProc(CTaskInfo* task);
CTaskResult RecordTaskDrawProc(CTaskInfo* task);
