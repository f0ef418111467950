/*
 * Runs the menu for choosing where to resume exploring: a map slides in with buttons on its
 * places, and the choice goes into the caller's result. StartDgShortCut builds the task, and Setup
 * loads the pictures and buttons. From there Update runs one handler per call, picked by m_State:
 * 1, 2 and 8 while opening and choosing, then 3, 4, 5 after a decision or 6, 7 after a cancel, and
 * 0 at the end. Button events arrive through DgShortCut_ItemProc and OnNotify, which set the looks
 * that Render draws and start the closing states on a decision.
 */
#include "game/fieldmap/DgShortCut/DgShortCut.h"

#include <iterator>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/logo/FlowPart.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kPictureFile[] = u"DgShortCut.kav";
constexpr WCHAR kChapterPictureFile[] = u"DgShortCutDiff.kav";
constexpr WORD kRootId = 1200;
constexpr DWORD kMovePriority = 100;
constexpr DWORD kDrawPriority = 4096;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;

// Indexed by the place number a slot carries. Thumbnail and frame rectangles are cut from the
// shared texture, and the negative offsets let the 200 by 221 frame reach past the thumbnail's
// upper left.
constexpr SDgShortCutPlace kPlaces[kDgShortCutPlaces] = {
    {0, 0, 872, 19, 151, 165, 0, -18, -22, 1, 580, 200, 221, 0, u"洞窟から再探索を始めます。"},
    {0, 0, 872, 185, 151, 165, 0, -24, -25, 202, 580, 200, 221, 0,
     u"ジャングルから再探索を始めます。"},
    {0, 0, 872, 351, 151, 165, 0, -24, -25, 403, 580, 200, 221, 0,
     u"ジャングル・奥地から再探索を始めます。"},
    {0, 0, 872, 517, 151, 165, 0, -30, -25, 604, 580, 200, 221, 0, u"大本営から再探索を始めます。"},
    {0, 0, 872, 683, 151, 165, 0, -25, -29, 1, 802, 200, 221, 0, u"結晶洞窟から再探索を始めます。"},
    {0, 0, 872, 849, 151, 174, 0, -27, -23, 202, 802, 200, 221, 0,
     u"結晶洞窟・奥地から再探索を始めます。"},
    {0, 0, 720, 858, 151, 165, 0, -21, -26, 403, 802, 200, 221, 0, u"方舟から再探索を始めます。"},
};

// Label positions stand on their own and aren't offsets from the button. The button size repeats
// the thumbnail size in kPlaces, so a change to one needs the other: place 5 is 174 high in both.
constexpr SDgShortCutSlot kSlots1[] = {
    {0, 326, 218, 151, 165, 477, 380, 1, 458, 103, 50, 0},
};
constexpr SDgShortCutSlot kSlots2[] = {
    {0, 214, 227, 151, 165, 83, 257, 1, 458, 127, 55, 0},
    {1, 425, 234, 151, 165, 573, 395, 129, 458, 157, 44, 0},
};
constexpr SDgShortCutSlot kSlots3[] = {
    {0, 107, 222, 151, 165, 218, 151, 1, 458, 114, 63, 0},
    {1, 324, 227, 151, 165, 468, 395, 116, 458, 155, 40, 0},
    {2, 545, 223, 151, 165, 551, 121, 272, 458, 120, 105, 0},
};
constexpr SDgShortCutSlot kSlots4[] = {
    {0, 96, 136, 151, 165, 274, 139, 1, 458, 106, 55, 0},
    {1, 255, 302, 151, 165, 95, 399, 108, 458, 152, 44, 0},
    {2, 410, 123, 151, 165, 557, 202, 261, 458, 120, 57, 0},
    {3, 566, 302, 151, 165, 415, 386, 382, 458, 151, 107, 0},
};
constexpr SDgShortCutSlot kSlots5[] = {
    {0, 84, 128, 151, 165, 105, 299, 1, 458, 78, 89, 0},
    {1, 195, 303, 151, 165, 73, 387, 80, 458, 131, 98, 0},
    {2, 332, 129, 151, 165, 299, 175, 212, 458, 51, 111, 0},
    {3, 442, 304, 151, 165, 348, 386, 264, 458, 98, 87, 0},
    {4, 574, 124, 151, 165, 602, 334, 363, 458, 138, 54, 0},
};
constexpr SDgShortCutSlot kSlots6[] = {
    {0, 76, 172, 151, 165, 108, 340, 1, 458, 75, 81, 0},
    {1, 243, 131, 151, 165, 91, 109, 77, 458, 162, 45, 0},
    {2, 419, 118, 151, 165, 563, 111, 240, 458, 178, 43, 0},
    {3, 225, 314, 151, 165, 76, 363, 419, 458, 148, 53, 0},
    {4, 404, 313, 151, 165, 556, 380, 568, 458, 88, 108, 0},
    {5, 570, 201, 151, 174, 564, 103, 657, 458, 163, 94, 0},
};
constexpr SDgShortCutSlot kSlots7[] = {
    {0, 85, 119, 151, 165, 220, 267, 1, 458, 121, 56, 0},
    {1, 256, 119, 151, 165, 123, 267, 123, 458, 148, 56, 0},
    {2, 420, 119, 151, 165, 576, 100, 272, 458, 57, 92, 0},
    {3, 588, 210, 151, 165, 457, 268, 330, 458, 134, 48, 0},
    {4, 427, 304, 151, 165, 246, 270, 465, 458, 181, 48, 0},
    {5, 266, 297, 151, 174, 409, 268, 647, 458, 187, 48, 0},
    {6, 95, 310, 151, 165, 232, 272, 1, 515, 151, 52, 0},
};

// A slot count must match the length of its array, since CreateItems walks the pointer by that
// count. From entry 1 on, entry n shows n places with picture n - 1; entry 0 repeats entry 1.
constexpr SDgShortCutChapter kChapters[8] = {
    {kSlots1, 1, 0}, {kSlots1, 1, 0}, {kSlots2, 2, 1}, {kSlots3, 3, 2},
    {kSlots4, 4, 3}, {kSlots5, 5, 4}, {kSlots6, 6, 5}, {kSlots7, 7, 6},
};

// Routes differ in the last place alone, which becomes 7, 9, 11 or 13. Results start at 1, which
// keeps 0 free to mean a cancel.
constexpr DWORD kRouteTable[kDgShortCutRoutes][kDgShortCutPlaces] = {
    {1, 2, 3, 4, 5, 6, 7},
    {1, 2, 3, 4, 5, 6, 9},
    {1, 2, 3, 4, 5, 6, 11},
    {1, 2, 3, 4, 5, 6, 13},
};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

RECT Rect(INT32 x, INT32 y, INT32 w, INT32 h) {
    return RECT{x, y, x + w, y + h};
}

HRESULT LoadPicture(CSTexture* texture, const WCHAR* container, DWORD index, bool create) {
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, kArchive, container, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(texture, nullptr, file.GetNativeHandle(), index, create, 0,
                                       0, 0, container, nullptr, 0);
    }
    file.Close();
    return hr;
}

} // namespace

const SDgShortCutPlace& GetDgShortCutPlace(DWORD place) {
    return kPlaces[place % kDgShortCutPlaces];
}

// The mask keeps the index within the eight entries, so chapter 9 reads entry 1. A table of
// another length would need a different limit.
const SDgShortCutChapter& GetDgShortCutChapter(DWORD chapter) {
    return kChapters[chapter & 7];
}

// Both indexes wrap instead of failing. Route 1 with place 6 gives 9.
DWORD GetDgShortCutDungeonPlace(DWORD route, DWORD place) {
    return kRouteTable[route % kDgShortCutRoutes][place % kDgShortCutPlaces];
}

CTWork_DgShortCut::~CTWork_DgShortCut() {
    Release();
}

// Runs from the destructor and at the start of Setup, so it has to stand repeated calls; the root
// and the texture are tested first and cleared afterwards. The buttons aren't destroyed one by
// one, as they were created under m_Root.
void CTWork_DgShortCut::Release() {
    if (m_Control != nullptr && m_Root != nullptr) {
        m_Control->DestroyItem(m_Root);
    }
    m_Root = nullptr;
    for (SEntry& entry : m_Entries) {
        entry = SEntry{};
    }
    m_EntryCount = 0;
    m_Picture.Release();
    if (m_Texture != nullptr) {
        g_Graphics.DeleteVTexture(m_Texture);
        m_Texture = nullptr;
    }
    m_Task = nullptr;
    m_Control = nullptr;
    m_Route = 0;
    m_Chapter = 0;
    m_Result = nullptr;
    m_State = 0;
    m_DecidedPlace = -1;
}

HRESULT CTWork_DgShortCut::Setup(CTaskInfo* task, BYTE* mouseFlag, GsUIF::CControl* control,
                                 GsUIF::CItem* rootItem, WORD itemId, DWORD route, DWORD chapter,
                                 DWORD* result) {
    (void)mouseFlag;
    (void)rootItem;
    (void)itemId;
    // Arguments are checked before Release, so a bad call leaves an earlier setup as it was. The
    // result pointer is kept and written later, so its target must outlive the menu.
    if (task == nullptr || control == nullptr || result == nullptr || route >= kDgShortCutRoutes) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    Release();
    m_Task = task;
    m_Control = control;
    m_Route = route;
    m_Result = result;
    m_Chapter = chapter & 7;
    m_ChapterEntry = &kChapters[m_Chapter];
    task->SetMoveProc(DgShortCut_Move, nullptr);
    task->SetDrawProc(DgShortCut_Draw, nullptr);
    HRESULT hr = LoadPicture(&m_Picture, kPictureFile, 0, true);
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&m_Texture, &m_Picture, 1, false, u"Image[i]",
                                                 true);
    }
    if (SUCCEEDED(hr)) {
        hr = ApplyChapterPicture();
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems(control);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_State = 1;
    return S_OK;
}

// Loads the chapter's picture into the m_Picture that the first load created, hence create is
// false here, and uploads again because m_Texture was made from that picture. Both must exist
// before this runs.
HRESULT CTWork_DgShortCut::ApplyChapterPicture() {
    HRESULT hr = LoadPicture(&m_Picture, kChapterPictureFile, m_ChapterEntry->picture, false);
    if (SUCCEEDED(hr)) {
        hr = m_Texture->Upload(true);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CTWork_DgShortCut::CreateItems(GsUIF::CControl* control) {
    const UINT_PTR self = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = GsUIF::CreatePlainItem(&m_Root, control, nullptr, kRootId, self, self,
                                        DgShortCut_ItemProc, self, GsUIF::ITEM_OWN_STATE);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_EntryCount = m_ChapterEntry->slotCount;
    for (DWORD k = 0; k < m_EntryCount; ++k) {
        const SDgShortCutSlot& slot = m_ChapterEntry->slots[k];
        SEntry& entry = m_Entries[k];
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(k);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = slot.buttonX;
        desc.y = slot.buttonY;
        desc.width = slot.buttonW;
        desc.height = slot.buttonH;
        // Up and left step back, down and right step on, so the keys follow slot order and not the
        // layout on the map.
        desc.navUp = GsUIF::NAV_PREVIOUS;
        desc.navDown = GsUIF::NAV_NEXT;
        desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navRight = GsUIF::NAV_NEXT;
        // OnNotify gets its entry back from user1, so m_Entries mustn't move while the buttons
        // exist.
        desc.user1 = reinterpret_cast<UINT_PTR>(&entry);
        desc.user2 = self;
        hr = control->CreateItem(&entry.button, m_Root, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        entry.button->SetInputLevel(control->GetInputLevel(false));
        entry.look = 0;
        entry.slot = slot;
        entry.place = kPlaces[slot.place];
    }
    m_Root->Enable(false);
    return S_OK;
}

// The message points at a local, so the parent has to finish with it during the call. Null text
// brings back the default help, and a negative reply is logged without stopping the menu.
void CTWork_DgShortCut::SendHelpText(const WCHAR* text) {
    if (m_Task == nullptr) {
        return;
    }
    TaskChildTextResult help{{m_Task, 0, 0}, text != nullptr ? text : kDgShortCutDefaultHelp};
    if (m_Task->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&help)) <
        0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
}

// The handler runs before the tweens and the blink timer advance, so it sees the values left by
// the previous call, and a tween it starts receives this call's time at once. A state number past
// the table falls back to StateNothing.
HRESULT CTWork_DgShortCut::Update(DWORD elapsedMs) {
    const StateProc handler = kStates[m_State < kDgShortCutStates ? m_State : 0];
    const HRESULT hr = (this->*handler)(elapsedMs);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_Cursor.Update(elapsedMs);
    if (m_BlinkActive) {
        const DWORD step = BlinkTimerStep(&m_Blink, elapsedMs);
        if ((step & BLINKTIMER_DONE) != 0) {
            m_BlinkActive = false;
        }
        m_BlinkLit = (step & BLINKTIMER_SECOND_PHASE) != 0;
    }
    m_AlphaTween.AdvanceMs(elapsedMs);
    m_SlideTween.AdvanceMs(elapsedMs);
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateNothing(DWORD) {
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateShow(DWORD) {
    m_Task->SetFlags(m_Task->GetFlags() | TASKFLAG_MOVE | TASKFLAG_DRAW);
    m_Task->SendMessage(TASKMSG_DRAW_STATE, 1);
    m_Task->SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    m_Task->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(m_Task));
    // The tweens are first read in the next call, so their starting values are written by hand;
    // otherwise a draw in between would use old ones.
    m_SlideX = 800;
    m_SlideY = 0;
    m_FadeAlpha = 0;
    m_DimAlpha = 0;
    m_AlphaTween.StartMs(300, 0, 100, 0);
    m_SlideTween.StartMs(300, 800, 0, -1);
    m_State = 2;
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateSlideIn(DWORD) {
    m_SlideX = static_cast<INT32>(m_SlideTween.GetValue());
    m_DimAlpha = static_cast<WORD>(m_AlphaTween.GetValue());
    // The end values are written out so that the map rests at exactly 0 whatever the last tween
    // step left. The buttons take input from here on, and a hit test is requested because they
    // were disabled until now.
    if (!m_AlphaTween.IsRunning() && !m_SlideTween.IsRunning()) {
        m_SlideX = 0;
        m_SlideY = 0;
        m_DimAlpha = 100;
        SendHelpText(nullptr);
        m_Root->Enable(true);
        m_Control->RequestHitTest();
        m_State = 8;
    }
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateDecided(DWORD) {
    m_Root->Enable(false);
    BlinkTimerSet(&m_Blink, 60, 60, 6);
    m_BlinkActive = true;
    m_BlinkLit = false;
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateBlink(DWORD) {
    if (!m_BlinkActive) {
        // The tween that dimmed the background now drives the black fade. m_DimAlpha keeps its 100
        // meanwhile, since neither this state nor the next writes it.
        m_AlphaTween.StartMs(500, 0, 255, 0);
        m_BlinkLit = true;
        m_FadeAlpha = 0;
        m_State = 5;
    }
    return S_OK;
}

// m_FadeAlpha stays at 255 after the state drops to 0, so further draws stay black until the task
// goes away.
HRESULT CTWork_DgShortCut::StateFade(DWORD) {
    m_FadeAlpha = static_cast<WORD>(m_AlphaTween.GetValue());
    if (!m_AlphaTween.IsRunning()) {
        m_FadeAlpha = 255;
        m_State = 0;
    }
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateCancelled(DWORD) {
    m_Root->Enable(false);
    m_SlideX = 0;
    m_SlideY = 0;
    m_DimAlpha = 100;
    m_AlphaTween.StartMs(300, 100, 0, 0);
    m_SlideTween.StartMs(300, 0, 800, 1);
    m_State = 7;
    return S_OK;
}

HRESULT CTWork_DgShortCut::StateSlideOut(DWORD) {
    m_SlideX = static_cast<INT32>(m_SlideTween.GetValue());
    m_DimAlpha = static_cast<WORD>(m_AlphaTween.GetValue());
    if (!m_AlphaTween.IsRunning() && !m_SlideTween.IsRunning()) {
        m_SlideX = 800;
        m_DimAlpha = 0;
        m_State = 0;
    }
    return S_OK;
}

// Handles cancelling; a decision comes through OnNotify instead. While the quit query is active
// the cancel actions are ignored, so a press meant for it doesn't close the menu too.
HRESULT CTWork_DgShortCut::StateChoosing(DWORD) {
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const DWORD pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        PlayStaticSe(4);
        *m_Result = 0;
        m_State = 6;
    }
    return S_OK;
}

// The position in this table is the state number, so the order has to agree with the numbers
// written to m_State: StateChoosing is 8 although it follows 2 in time.
const CTWork_DgShortCut::StateProc CTWork_DgShortCut::kStates[kDgShortCutStates] = {
    &CTWork_DgShortCut::StateNothing,   &CTWork_DgShortCut::StateShow,
    &CTWork_DgShortCut::StateSlideIn,   &CTWork_DgShortCut::StateDecided,
    &CTWork_DgShortCut::StateBlink,     &CTWork_DgShortCut::StateFade,
    &CTWork_DgShortCut::StateCancelled, &CTWork_DgShortCut::StateSlideOut,
    &CTWork_DgShortCut::StateChoosing,
};

// A look of 0 means at rest, 1 focused and 2 pressed. Render tests for nonzero, so 1 and 2 are
// drawn alike.
void CTWork_DgShortCut::OnNotify(const GsUIF::SNotify* notify) {
    auto* entry = reinterpret_cast<SEntry*>(notify->item->GetDesc().user1);
    if (entry == nullptr) {
        return;
    }
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            entry->look = 1;
            PlayStaticSe(0);
            m_Cursor.SetMode(CCursorAnimation::ModeBlink);
            SendHelpText(entry->place.help);
            break;
        case GsUIF::NOTIFY_PRESS:
            entry->look = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            entry->look = 0;
            SendHelpText(nullptr);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            entry->look = 1;
            OnDecide(entry);
            break;
        default:
            break;
    }
}

// The buttons are disabled at once, so a second click can't change the result. The place number
// marks the entry for Render, while the result gets the table value: route 2 with place 6 stores
// 11.
void CTWork_DgShortCut::OnDecide(SEntry* entry) {
    m_Root->Enable(false);
    PlayStaticSe(1);
    m_DecidedPlace = entry->slot.place;
    *m_Result = GetDgShortCutDungeonPlace(m_Route, static_cast<DWORD>(entry->slot.place));
    m_State = 3;
}

// Paints back to front: dimming, map, buttons, fade. m_SlideX is added to the map, thumbnails,
// frames and labels but not to the two fills, so the darkening stays in place while the rest
// slides.
HRESULT CTWork_DgShortCut::Render() {
    const RECT dim = Rect(0, 40, 800, 531);
    HRESULT hr = DrawFillRect(&g_Graphics, &dim, 0, 0, 1.0f, 1.0f, 0, 0, m_DimAlpha, BLEND_NORMAL);
    const RECT map = Rect(1, 1, 800, 456);
    if (SUCCEEDED(hr)) {
        hr = DrawTexture(&g_Graphics, nullptr, m_SlideX, m_SlideY + 75, m_Texture, &map, 0, 0, 1.0f,
                         1.0f, 0, 0xFFFFFF, 255, BLEND_NORMAL);
    }
    for (DWORD k = 0; k < m_EntryCount && SUCCEEDED(hr); ++k) {
        const SEntry& e = m_Entries[k];
        const INT32 bx = e.button->GetAbsX();
        const INT32 by = e.button->GetAbsY();
        const SDgShortCutPlace& p = e.place;
        const RECT thumb = Rect(p.thumbX, p.thumbY, p.thumbW, p.thumbH);
        const INT32 tx = m_SlideX + p.thumbDx + bx;
        const INT32 ty = m_SlideY + p.thumbDy + by;
        hr = DrawTexture(&g_Graphics, nullptr, tx, ty, m_Texture, &thumb, 0, 0, 1.0f, 1.0f, 0,
                         0xFFFFFF, 255, static_cast<DWORD>(p.thumbBlend));
        const bool decided = e.slot.place == m_DecidedPlace;
        // The highlight follows the look or, for the decided place, also the lit phase of the
        // blink. The label further down ignores that phase, so it stays steady.
        if (SUCCEEDED(hr) && (e.look != 0 || (decided && m_BlinkLit))) {
            hr = DrawTexture(&g_Graphics, nullptr, tx, ty, m_Texture, &thumb, 0, 0, 1.0f, 1.0f, 0,
                             0xFFFFFF, static_cast<WORD>(m_Cursor.GetValue() / 2), BLEND_ADD);
            const RECT frame = Rect(p.frameX, p.frameY, p.frameW, p.frameH);
            if (SUCCEEDED(hr)) {
                hr = DrawTexture(&g_Graphics, nullptr, m_SlideX + p.frameDx + bx,
                                 m_SlideY + p.frameDy + by, m_Texture, &frame, 0, 0, 1.0f, 1.0f, 0,
                                 0xFFFFFF, 255, static_cast<DWORD>(p.frameBlend));
            }
        }
        if (SUCCEEDED(hr) && (e.look != 0 || decided)) {
            const SDgShortCutSlot& s = e.slot;
            const RECT label = Rect(s.labelSrcX, s.labelSrcY, s.labelW, s.labelH);
            hr = DrawTexture(&g_Graphics, nullptr, m_SlideX + s.labelX, m_SlideY + s.labelY,
                             m_Texture, &label, 0, 0, 1.0f, 1.0f, 0, 0xFFFFFF, 255,
                             static_cast<DWORD>(s.labelBlend));
        }
    }
    const RECT screen = Rect(0, 0, 800, 600);
    if (SUCCEEDED(hr)) {
        hr = DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0, 0, m_FadeAlpha, BLEND_NORMAL);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT StartDgShortCut(CTaskInfo** slot, CTaskInfo* parent, BYTE* mouseFlag,
                        GsUIF::CControl* control, GsUIF::CItem* rootItem, WORD itemId, DWORD route,
                        DWORD chapter, DWORD* result) {
    static CTaskWorkAlloc<CTWork_DgShortCut> s_Alloc;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<CTWork_DgShortCut*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_Alloc, &typeid(CTWork_DgShortCut)))
                     : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    const HRESULT hr =
        work->Setup(task, mouseFlag, control, rootItem, itemId, route, chapter, result);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // Drawing is off until StateShow turns it on. The task goes under the parent after Setup has
    // succeeded; a failed one is deleted without being added.
    task->SetFlags(task->GetFlags() & ~TASKFLAG_DRAW);
    task->MvPrio() = kMovePriority;
    task->DrPrio() = kDrawPriority;
    task->SendMessage(TASKMSG_DRAW_STATE, 0);
    AddTask(parent, task, 0);
    return S_OK;
}

// Turns false when state 0 is reached, by which time the result has been written and the closing
// fade or slide has ended.
bool IsDgShortCutRunning(CTaskInfo* task) {
    if (task == nullptr || !task->IsActive()) {
        return false;
    }
    CTWork_DgShortCut* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return work->GetState() != 0;
}

CTaskResult DgShortCut_Move(CTaskInfo* task) {
    return FlowScreenMove<CTWork_DgShortCut>(task);
}

CTaskResult DgShortCut_Draw(CTaskInfo* task) {
    CTWork_DgShortCut* work = nullptr;
    HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetTransforms();
    g_Graphics.ResetViewport();
    // A scene that can't begin skips this frame and isn't treated as an error. Further down,
    // EndScene comes before the check of hr, so a failed Render still closes the scene.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    hr = work->Render();
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

DWORD DgShortCut_ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* work = reinterpret_cast<CTWork_DgShortCut*>(userData);
    switch (message) {
        case GsUIF::FM_NOTIFY:
            if (work != nullptr) {
                work->OnNotify(static_cast<const GsUIF::SNotify*>(parameter));
            }
            return 0;
        case GsUIF::FM_NAVIGATE:
            // Navigation that arrives here goes to the first button, provided one exists.
            if (work != nullptr && work->GetEntryCount() != 0) {
                static_cast<GsUIF::SNavigateRecord*>(parameter)->target = work->GetEntry(0).button;
            }
            return 0;
        case GsUIF::FM_MOVEREQUEST:
            return 0;
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
}
