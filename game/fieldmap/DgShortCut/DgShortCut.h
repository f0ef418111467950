// The dungeon short-cut screen: the player picks the dungeon place where a new exploration
// starts, among the places the story has opened (by chapter). It ends with the dungeon place
// number in the caller's result word, or 0 when cancelled, and keeps the caller's help line up
// to date on the way.
#pragma once

#include "common/animationcontrol/KeyFrame.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "game/GameUtil.h"
#include "game/battlepart/TweenValue.h"

namespace GsUIF {
class CControl;
class CItem;
struct SNotify;
} // namespace GsUIF

// Capacity of m_Entries, so the screen has room for at most seven buttons at once.
constexpr DWORD kDgShortCutPlaces = 7;
constexpr DWORD kDgShortCutRoutes = 4;
// Size of kStates. The nine State methods declared below match it, so adding a state means
// changing this number, the table and the declarations together.
constexpr DWORD kDgShortCutStates = 9;
constexpr WCHAR kDgShortCutDefaultHelp[] = u"再探索を開始する場所を選んだくさい。";


// Thumb and frame each carry the same seven numbers, so one can be placed and blended without
// touching the other. The help text is a bare pointer: copying the struct copies the pointer, and
// the text has to outlive the copies.
struct SDgShortCutPlace {
    INT32 thumbDx, thumbDy;
    INT32 thumbX, thumbY, thumbW, thumbH;
    INT32 thumbBlend;
    INT32 frameDx, frameDy;
    INT32 frameX, frameY, frameW, frameH;
    INT32 frameBlend;
    const WCHAR* help;
};

// The place is given by number, so two chapters can put the same place at different button and
// label positions while its pictures and help text stay in one SDgShortCutPlace.
struct SDgShortCutSlot {
    INT32 place;
    INT32 buttonX, buttonY, buttonW, buttonH;
    INT32 labelX, labelY;
    INT32 labelSrcX, labelSrcY, labelW, labelH;
    INT32 labelBlend;
};

struct SDgShortCutChapter {
    // Points at slotCount slots in a row. Nothing here marks the end of the array, so the count
    // must be kept in step with it.
    const SDgShortCutSlot* slots;
    DWORD slotCount;
    DWORD picture;
};

// The tables of the screen.
const SDgShortCutPlace& GetDgShortCutPlace(DWORD place);
const SDgShortCutChapter& GetDgShortCutChapter(DWORD chapter);
// The dungeon place a choice leads to.
DWORD GetDgShortCutDungeonPlace(DWORD route, DWORD place);

class CTWork_DgShortCut : public ITaskWork {
public:
    // One button with its own copies of the slot and place data, so changing an entry leaves the
    // shared tables as they are.
    struct SEntry {
        GsUIF::CItem* button = nullptr;
        DWORD look = 0; // 0 normal, 1 focused, 2 pressed
        SDgShortCutSlot slot{};
        SDgShortCutPlace place{};
    };

    CTWork_DgShortCut() = default;
    ~CTWork_DgShortCut() override;
    // The object holds raw pointers to items, the task and the caller's result word. A copy would
    // share them all, so copying is ruled out.
    CTWork_DgShortCut(const CTWork_DgShortCut&) = delete;
    CTWork_DgShortCut& operator=(const CTWork_DgShortCut&) = delete;

    HRESULT Setup(CTaskInfo* task, BYTE* mouseFlag, GsUIF::CControl* control,
                  GsUIF::CItem* rootItem, WORD itemId, DWORD route, DWORD chapter, DWORD* result);
    HRESULT ApplyChapterPicture();
    HRESULT CreateItems(GsUIF::CControl* control);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Render();
    void OnNotify(const GsUIF::SNotify* notify);
    void OnDecide(SEntry* entry);
    void SendHelpText(const WCHAR* text);
    void Release();

    DWORD GetState() const { return m_State; }
    DWORD GetEntryCount() const { return m_EntryCount; }
    // The index is not checked; callers must stay below GetEntryCount().
    const SEntry& GetEntry(DWORD i) const { return m_Entries[i]; }
    GsUIF::CItem* GetRootItem() const { return m_Root; }
    INT32 GetSlideX() const { return m_SlideX; }
    WORD GetFadeAlpha() const { return m_FadeAlpha; }
    WORD GetDimAlpha() const { return m_DimAlpha; }
    bool IsBlinkLit() const { return m_BlinkLit; }
    INT32 GetDecidedPlace() const { return m_DecidedPlace; }
    DWORD GetChapter() const { return m_Chapter; }

private:
    using StateProc = HRESULT (CTWork_DgShortCut::*)(DWORD ms);
    // The state methods share one signature so that a single table can hold them. A state number
    // used as an index here must be below kDgShortCutStates.
    static const StateProc kStates[kDgShortCutStates];
    HRESULT StateNothing(DWORD ms);
    HRESULT StateShow(DWORD ms);
    HRESULT StateSlideIn(DWORD ms);
    HRESULT StateDecided(DWORD ms);
    HRESULT StateBlink(DWORD ms);
    HRESULT StateFade(DWORD ms);
    HRESULT StateCancelled(DWORD ms);
    HRESULT StateSlideOut(DWORD ms);
    HRESULT StateChoosing(DWORD ms);

    CTaskInfo* m_Task = nullptr;
    GsUIF::CControl* m_Control = nullptr;
    GsUIF::CItem* m_Root = nullptr;
    DWORD m_Route = 0;
    DWORD m_Chapter = 0;
    const SDgShortCutChapter* m_ChapterEntry = nullptr;
    // The caller's own word, kept by address, so it has to stay alive for as long as this object
    // may write to it.
    DWORD* m_Result = nullptr;
    DWORD m_State = 0;
    SEntry m_Entries[kDgShortCutPlaces];
    DWORD m_EntryCount = 0;
    INT32 m_SlideX = 0;
    INT32 m_SlideY = 0;
    CSTexture m_Picture;
    CVTexture* m_Texture = nullptr;
    CCursorAnimation m_Cursor;
    SBlinkTimer m_Blink{};
    bool m_BlinkActive = false;
    bool m_BlinkLit = false;
    WORD m_FadeAlpha = 0;
    WORD m_DimAlpha = 0;
    CTweenValue m_AlphaTween;
    CTweenValue m_SlideTween;
    // Signed so that -1, which is outside the range of place numbers, can stand for no decision
    // yet.
    INT32 m_DecidedPlace = -1;
};

HRESULT StartDgShortCut(CTaskInfo** slot, CTaskInfo* parent, BYTE* mouseFlag,
                        GsUIF::CControl* control, GsUIF::CItem* rootItem, WORD itemId, DWORD route,
                        DWORD chapter, DWORD* result);
bool IsDgShortCutRunning(CTaskInfo* task);

CTaskResult DgShortCut_Move(CTaskInfo* task);
CTaskResult DgShortCut_Draw(CTaskInfo* task);
DWORD DgShortCut_ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
