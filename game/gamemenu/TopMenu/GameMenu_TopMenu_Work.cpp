/*
 * Runs the menu's first page as a state machine: Run calls the handler that m_State selects and
 * then advances the animations, and Draw paints from the same fields. Input comes in two ways, as
 * widget notifications that pass through ItemProc and OnNotify to OnCommand, and as cancel or
 * right click polled in Input. A command either leaves for another page through the fade, starts a
 * child task and waits, or edits the formation in place and rebuilds the panels. The parent item
 * m_pItem is disabled before leaving or waiting and enabled again on the way back to input.
 * Initialize has to succeed before Run does anything.
 */
#include "game/gamemenu/TopMenu/GameMenu_TopMenu_Work.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/gameres/SystemVoice.h"
#include "common/main.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/tasksystem/TaskControler.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/windowcontrol/QueryDialog.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/gamemenu/TopMenu/GameMenu_TopMenu.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/window/WinUser.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kMenuFlagSave = 0x1;
constexpr DWORD kMenuFlagLoad = 0x2;
constexpr DWORD kContextDungeon = 0x2;
constexpr DWORD kBreakVoiceSet = 2;
constexpr INT32 kBarX = 5;
constexpr INT32 kBarY = 501;
constexpr POINT kPanelAt = {439, 115};
constexpr POINT kStripAt = {420, 42};
constexpr INT32 kPlateX = 22;
constexpr INT32 kPlateY = 52;
constexpr INT32 kPlateStep = 90;

enum : DWORD { RestrictFormation = 0, RestrictWeapon = 2 };

const WCHAR kDefaultFooter[] = u"操作する項目を選んでください。";
const WCHAR kFooterEmptyOrder[] = u"この行動順番にキャラクターはいません。";
const WCHAR kFooterPickOrder[] = u"クリックすると行動順番の入れ替え元を選択します。";
const WCHAR kFooterSwapOrder[] = u"クリックすると行動順番を入れ替えます。";
const WCHAR kFooterStatus[] = u"クリックするとキャラクターのステータスを表示します。";
const WCHAR kFooterPickPlacement[] = u"クリックすると配置の入れ替え元を選択します。";
const WCHAR kFooterSkillSet[] = u"クリックするとスキルセットを行います。";
const WCHAR kFooterSwapPlacement[] = u"クリックすると配置を入れ替えます。";
const WCHAR kSelectorHelp[] = u"戦闘開始時のフォーメーションを設定します。";

// x and y are relative to the command bar, so CreateItems adds kBarX and kBarY: command 0 at 41, 2
// lands at 46, 503. The last four fields are widget ids for key movement, not table indexes, and
// they are listed left, right, up, down, while CreateButton takes up and down first.
struct SCommand {
    WORD id;
    INT32 x, y, width, height;
    SGameMenuPiece normal, highlight;
    const WCHAR* help;
    WORD left, right, up, down;
};

// The presents command sits above the bar's right end, after button 9 in the key ring.
const SCommand kCommands[CTWork_GmTopMenu::kCommandCount] = {
    {0,
     41,
     2,
     148,
     34,
     {0, 0, 1, 701, 148, 34, 0},
     {0, 0, 1, 736, 148, 34, 0},
     u"所持アイテムの一覧を表示します。",
     3,
     1,
     4,
     4},
    {1,
     228,
     2,
     148,
     34,
     {0, 0, 150, 701, 148, 34, 0},
     {0, 0, 150, 736, 148, 34, 0},
     u"装備している武器を変更します。",
     0,
     2,
     6,
     6},
    {2,
     414,
     2,
     148,
     34,
     {0, 0, 299, 701, 148, 34, 0},
     {0, 0, 299, 736, 148, 34, 0},
     u"キャラクターの情報を表示します。",
     1,
     3,
     7,
     7},
    {3,
     601,
     2,
     148,
     34,
     {0, 0, 448, 701, 148, 34, 0},
     {0, 0, 448, 736, 148, 34, 0},
     u"フォーメーションの一覧を表示します。",
     2,
     0,
     9,
     9},
    {4,
     41,
     38,
     94,
     27,
     {0, 0, 1, 771, 94, 27, 0},
     {0, 0, 1, 799, 94, 27, 0},
     u"タイトル画面に戻ります。",
     CTWork_GmTopMenu::IdPresents,
     5,
     0,
     0},
    {5,
     164,
     38,
     94,
     27,
     {0, 0, 96, 771, 94, 27, 0},
     {0, 0, 96, 799, 94, 27, 0},
     u"ゲームの設定を変更します。",
     4,
     6,
     1,
     1},
    {6,
     287,
     38,
     94,
     27,
     {0, 0, 191, 771, 94, 27, 0},
     {0, 0, 191, 799, 94, 27, 0},
     u"ゲーム画面をウィンドウ表示に変更します。",
     5,
     7,
     1,
     1},
    {7,
     410,
     38,
     94,
     27,
     {0, 0, 381, 771, 94, 27, 0},
     {0, 0, 381, 799, 94, 27, 0},
     u"セーブデータを読み込みます。",
     6,
     8,
     2,
     2},
    {8,
     533,
     38,
     94,
     27,
     {0, 0, 476, 771, 94, 27, 0},
     {0, 0, 476, 799, 94, 27, 0},
     u"セーブデータを保存します。",
     7,
     9,
     3,
     3},
    {9,
     656,
     38,
     94,
     27,
     {0, 0, 571, 771, 94, 27, 0},
     {0, 0, 571, 799, 94, 27, 0},
     u"ゲームを終了します。",
     8,
     CTWork_GmTopMenu::IdPresents,
     3,
     3},
    {CTWork_GmTopMenu::IdPresents,
     656,
     -34,
     94,
     27,
     {0, 0, 666, 771, 94, 27, 0},
     {0, 0, 666, 799, 94, 27, 0},
     u"獲得したプレゼントを表示します。",
     9,
     4,
     3,
     3},
};

// Index 0 is the normal look and 1 the highlighted one. kCommands holds the full screen version of
// button 6, and SetWindowModeButton swaps this one in while the game is windowed.
const SGameMenuPiece kWindowedButton[2] = {{0, 0, 286, 771, 94, 27, 0},
                                           {0, 0, 286, 799, 94, 27, 0}};
const WCHAR kWindowedHelp[] = u"ゲーム画面を全画面表示に変更します。";
const SGameMenuPiece kSuspendButton[2] = {{0, 0, 597, 701, 94, 27, 0}, {0, 0, 597, 729, 94, 27, 0}};
const WCHAR kSuspendHelp[] = u"セーブデータを中断データに保存し、タイトル画面に戻ります。";

constexpr SGameMenuPiece kCommandBar = {0, 0, 1, 633, 791, 67, 2};
constexpr SGameMenuPiece kSelectorStrip = {0, 0, 1, 827, 360, 80, 0};
constexpr SGameMenuPiece kOrderMarker = {0, 0, 559, 253, 91, 27, 0};

bool IsWindowed() {
    return g_Graphics.GetPresentParameters().Windowed != FALSE;
}

// Ids 0 to 9 are their own index, and IdPresents takes the last entry. Any other id comes back
// unchanged, so callers must have checked the range before they index with the result.
DWORD CommandIndex(WORD id) {
    return id == CTWork_GmTopMenu::IdPresents ? CTWork_GmTopMenu::kCommandCount - 1 : id;
}

} // namespace

// m_State is the index here, and several handlers set it by bare number, so moving an entry breaks
// them. Opening runs 1, 2, 5; leaving for another page 3, 4, 0; suspending 6, 7, 8, 14; the help
// picture 9, 10, 11, 5. State 13 ends only through OnChildResult.
const CTWork_GmTopMenu::StateProc CTWork_GmTopMenu::kStates[kStateCount] = {
    &CTWork_GmTopMenu::Nothing,       // 0 stopped
    &CTWork_GmTopMenu::Appear,        // 1
    &CTWork_GmTopMenu::Appearing,     // 2
    &CTWork_GmTopMenu::Leave,         // 3
    &CTWork_GmTopMenu::Leaving,       // 4
    &CTWork_GmTopMenu::Input,         // 5
    &CTWork_GmTopMenu::SuspendQuery,  // 6
    &CTWork_GmTopMenu::SuspendAnswer, // 7
    &CTWork_GmTopMenu::SuspendFade,   // 8
    &CTWork_GmTopMenu::HelpShow,      // 9
    &CTWork_GmTopMenu::HelpWait,      // 10
    &CTWork_GmTopMenu::HelpEnd,       // 11
    &CTWork_GmTopMenu::QuitQuery,     // 12
    &CTWork_GmTopMenu::Nothing,       // 13 a system function runs
    &CTWork_GmTopMenu::Nothing,       // 14 a final result was sent
};

CTWork_GmTopMenu::~CTWork_GmTopMenu() {
    Reset();
}

void CTWork_GmTopMenu::Reset() {
    // The children go first because they were given addresses inside this object: the question
    // writes to m_QueryAnswer and m_Pointer, and the system function has m_Pointer. None of them
    // may outlive it.
    KillTask(m_pSystemFunction);
    KillTask(m_pQuery);
    KillTask(m_pFade);
    m_pSystemFunction = m_pQuery = m_pFade = nullptr;
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    for (CGsMenuButton& button : m_Commands) {
        button.Reset();
    }
    for (CGsMenuButton& button : m_Selectors) {
        button.Reset();
    }
    for (CGsMenuButton& button : m_Placements) {
        button.Reset();
    }
    for (CGmCharaInfoPanel& plate : m_Plates) {
        plate.Release();
    }
    m_Page.Release();
    m_Sprite.Release();
    m_Panel.Release();
    m_OrderSource = m_OrderHover = m_PlacementSource = m_PlacementHover = -1;
    m_State = 0;
}

// Builds the page in order of need: the picture, then the panel that uses it, then the plates, the
// parent item and its buttons. Each step is skipped once one has failed. After a failure m_State
// is still 0 from Reset, so Run calls no working state; what was already built stays until the
// next Reset. A null argument is refused before Reset, leaving the object as it was.
HRESULT CTWork_GmTopMenu::Initialize(CTaskInfo* task, DWORD flags, DWORD context,
                                     GsUIF::CControl* control, GsUIF::CItem* parentItem,
                                     WORD itemId, CGameMenuResources* resources,
                                     CStdPartyInfo* party) {
    if (task == nullptr || control == nullptr || resources == nullptr || party == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Reset();
    m_pTask = task;
    m_Flags = flags;
    m_Context = context;
    m_pControl = control;
    m_pResources = resources;
    m_pParty = party;
    GetGameMenuRestrictions(m_Restrictions);
    // One member in the five slots is enough. Without any, the plates, selectors and placements
    // are neither built nor drawn and commands 0 to 3 are hidden.
    for (DWORD i = 0; i < 5; ++i) {
        if (party->GetMember(i) != nullptr) {
            m_HasMembers = 1;
        }
    }
    HRESULT hr = m_Page.Load(u"gd.arc", u"GameMenu_TopMenu.kav", 0, u"Image[0]", resources);
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Initialize(256);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Panel.Load(m_Page.GetVideo());
    }
    if (SUCCEEDED(hr) && m_HasMembers != 0) {
        hr = RefreshPanels(false);
    }
    if (SUCCEEDED(hr)) {
        const auto self = reinterpret_cast<UINT_PTR>(this);
        // The object's own address goes in as the user value that ItemProc casts back, so the
        // object must stay where it is as long as the item lives.
        hr = GsUIF::CreatePlainItem(&m_pItem, control, parentItem, itemId, self, self, ItemProc,
                                    self, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_PlacementCursor.SetPreset(1);
    // The widgets stay off during the fade in; Activate turns them on once the page is running.
    m_pItem->Enable(false);
    DefaultFooter();
    m_State = 1;
    return S_OK;
}

// Creates one focusable button under m_pItem. The four directions are either widget ids or NAV_
// constants for the neighbour in creation order terms of the control. The new item takes the
// control's current input level, and out is to be used only on success.
HRESULT CTWork_GmTopMenu::CreateButton(GsUIF::CItem** out, WORD id, INT32 x, INT32 y, INT32 width,
                                       INT32 height, DWORD up, DWORD down, DWORD left,
                                       DWORD right) {
    GsUIF::SItemDesc desc{};
    desc.id = id;
    desc.flags = GsUIF::ITEM_FOCUSABLE;
    desc.x = x;
    desc.y = y;
    desc.width = width;
    desc.height = height;
    desc.navUp = up;
    desc.navDown = down;
    desc.navLeft = left;
    desc.navRight = right;
    desc.user1 = reinterpret_cast<UINT_PTR>(this);
    const HRESULT hr =
        m_pControl->CreateItem(out, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
    if (SUCCEEDED(hr)) {
        (*out)->SetInputLevel(m_pControl->GetInputLevel(false));
    }
    return hr;
}

HRESULT CTWork_GmTopMenu::CreateItems() {
    const bool noFormation = m_Restrictions[RestrictFormation] != 0;
    HRESULT hr = S_OK;
    for (DWORD i = 0; i < kCommandCount && SUCCEEDED(hr); ++i) {
        const SCommand& c = kCommands[i];
        GsUIF::CItem* item = nullptr;
        hr = CreateButton(&item, c.id, c.x + kBarX, c.y + kBarY, c.width, c.height, c.up, c.down,
                          c.left, c.right);
        if (SUCCEEDED(hr)) {
            hr = m_Commands[i].Setup(item, &c.normal, &c.highlight, m_Page.GetVideo(), c.id);
        }
        if (SUCCEEDED(hr)) {
            m_Commands[i].SetName(c.help);
        }
        // Commands 0 to 3 need a party, 3 also needs formations to be allowed and 1 weapon
        // changes. The result is kept in m_RealDisabled because Draw overwrites the button's own
        // flag on each pass and needs the true value to restore it.
        const bool hidden = (c.id <= 3 && m_HasMembers == 0) || (c.id == 3 && noFormation) ||
                            (c.id == 1 && m_Restrictions[RestrictWeapon] != 0);
        if (SUCCEEDED(hr) && hidden) {
            m_Commands[i].SetDisabled(true);
            m_Commands[i].SetHidden(true);
            m_RealDisabled[i] = 1;
            item->Enable(false);
        }
    }
    // In a dungeon button 8 suspends instead of saving. OnCommand tests the same context bit, so
    // the picture, the help text and the action have to change together.
    if (SUCCEEDED(hr) && (m_Context & kContextDungeon) != 0) {
        hr = m_Commands[8].SetPieces(&kSuspendButton[0], &kSuspendButton[1], m_Page.GetVideo());
        m_Commands[8].SetName(kSuspendHelp);
    }
    // Without a party only the commands exist, but button 6 must still be matched to the window
    // mode before returning.
    if (m_HasMembers == 0) {
        if (SUCCEEDED(hr)) {
            SetWindowModeButton();
        }
        return hr;
    }
    // The six selectors show the formation index modulo 6, so index 7 belongs to selector 1. Up
    // and down from a selector and left and right from a plate lead to that one. RefreshPanels
    // sets these targets again when the formation changes.
    const WORD current =
        static_cast<WORD>(IdFirstSelector + m_pParty->GetCurrentFormationIndex() % 6);
    for (DWORD i = 0; i < 6 && SUCCEEDED(hr); ++i) {
        GsUIF::CItem* item = nullptr;
        const WORD id = static_cast<WORD>(IdFirstSelector + i);
        // Selectors are 56 pixels apart on screen but 45 apart in the picture. Selector 2 stands
        // at 420 + 18 + 112 = 550, and its pieces start at 115 + 90 = 205, with the normal look at
        // row 119 and the highlight at row 74.
        hr = CreateButton(&item, id, kStripAt.x + 18 + 56 * INT32(i), kStripAt.y + 18, 44, 44,
                          current, current, GsUIF::NAV_PREVIOUS, GsUIF::NAV_NEXT);
        const SGameMenuPiece normal = {0, 0, 115 + 45 * INT32(i), 119, 44, 44, 0};
        const SGameMenuPiece highlight = {0, 0, 115 + 45 * INT32(i), 74, 44, 44, 0};
        if (SUCCEEDED(hr)) {
            hr = m_Selectors[i].Setup(item, &normal, &highlight, m_Page.GetVideo(), id);
        }
        if (SUCCEEDED(hr) && noFormation) {
            m_Selectors[i].SetDisabled(true);
            m_Selectors[i].SetHidden(true);
            item->Enable(false);
        }
    }
    for (DWORD i = 0; i < 5 && SUCCEEDED(hr); ++i) {
        // The step between plates equals their height of 90, so the widgets touch without a gap:
        // plate 0 covers 52 to 142 and plate 1 starts at 142. Draw uses the same origin and step.
        hr = CreateButton(&m_pPlateItems[i], static_cast<WORD>(IdFirstPlate + i), kPlateX,
                          kPlateY + kPlateStep * INT32(i), 379, 90, GsUIF::NAV_PREVIOUS,
                          GsUIF::NAV_NEXT, current, current);
    }
    for (DWORD i = 0; i < 6 && SUCCEEDED(hr); ++i) {
        POINT at{};
        SIZE size{};
        GetFormationSlotRect(i, &at, &size);
        GsUIF::CItem* item = nullptr;
        const WORD id = static_cast<WORD>(IdFirstPlacement + i);
        hr = CreateButton(&item, id, kPanelAt.x + at.x, kPanelAt.y + at.y, size.cx, size.cy,
                          GsUIF::NAV_PREVIOUS, GsUIF::NAV_NEXT, GsUIF::NAV_PREVIOUS,
                          GsUIF::NAV_NEXT);
        // The empty pieces give these buttons no picture. They only carry focus, presses and
        // clicks; Draw leaves them out and has m_Panel paint the positions under them.
        const SGameMenuPiece none = {0, 0, 0, 0, 0, 0, 0};
        if (SUCCEEDED(hr)) {
            hr = m_Placements[i].Setup(item, &none, &none, m_Page.GetVideo(), id);
        }
    }
    if (SUCCEEDED(hr)) {
        SetWindowModeButton();
    }
    return hr;
}

void CTWork_GmTopMenu::SetWindowModeButton() {
    const SCommand& c = kCommands[6];
    // The device reset handler can call this while the page has no buttons, so a missing item just
    // ends the call.
    if (m_Commands[6].GetItem() == nullptr) {
        return;
    }
    if (IsWindowed()) {
        m_Commands[6].SetPieces(&kWindowedButton[0], &kWindowedButton[1], m_Page.GetVideo());
        m_Commands[6].SetName(kWindowedHelp);
    } else {
        m_Commands[6].SetPieces(&c.normal, &c.highlight, m_Page.GetVideo());
        m_Commands[6].SetName(c.help);
    }
}

// Rebuilds the plates, the formation panel and the combo lines from the party. Pass true after
// swapping slots or positions, so that the edited formation is applied before the members are
// read, and false when nothing in it was edited. An error part of the way leaves the earlier
// plates already renewed.
HRESULT CTWork_GmTopMenu::RefreshPanels(bool apply) {
    if (apply) {
        const HRESULT hr = m_pParty->ApplyCurrentFormation();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
    }
    // The plates take their pieces from the menu's common picture: the page's own picture holds
    // the formation panel and the commands in the same places.
    CVTexture* common = m_pResources->GetCommonTexture(0);
    for (DWORD i = 0; i < 5; ++i) {
        CCharData* member = m_pParty->GetMember(i);
        const HRESULT hr = m_Plates[i].Setup(member, i + 1, common, CGmCharaInfoPanel::ModeFull);
        if (FAILED(hr)) {
            return hr;
        }
        m_Combos.members[i] = member;
    }
    const DWORD index = m_pParty->GetCurrentFormationIndex();
    CFormation* formation = m_pParty->GetFormation(index);
    const WCHAR* name = m_pParty->GetFormationName(index);
    HRESULT hr = m_Panel.Setup(formation, index, name != nullptr ? name : u"");
    if (FAILED(hr)) {
        return hr;
    }
    // Initialize calls this before the items exist, and CreateItems then sets the first targets
    // itself. On later calls the key targets must follow the chosen formation, or the arrows would
    // lead to the selector of the old one.
    if (m_pItem != nullptr) {
        const WORD current = static_cast<WORD>(IdFirstSelector + index % 6);
        for (GsUIF::CItem* plate : m_pPlateItems) {
            if (plate != nullptr) {
                plate->SetNavigationLeft(current);
                plate->SetNavigationRight(current);
            }
        }
        for (CGsMenuButton& selector : m_Selectors) {
            if (selector.GetItem() != nullptr) {
                selector.GetItem()->SetNavigationUp(current);
                selector.GetItem()->SetNavigationDown(current);
            }
        }
    }
    // This needs the five members stored above and fills in the flags the loop below reads. The
    // lines are hidden first, so a link that no longer holds does not stay on screen.
    CGmFormationPanel::ComputeCombos(&m_Combos);
    for (CGmActComboLine& line : m_Lines) {
        line.Hide();
    }
    DWORD chains = 0;
    for (DWORD i = 1; i < 5; ++i) {
        if (m_Combos.flags[i] == 0) {
            continue;
        }
        // The line runs between the middles of the two plates, roughly: for i = 1 from y 95 to
        // 185, while plates 0 and 1 have their middles at 97 and 187.
        const POINT from = {371, 90 * INT32(i) + 5};
        const POINT to = {371, 90 * INT32(i) + 95};
        hr = m_Lines[i].Setup(m_Page.GetVideo(), chains % 2, 0, &from, &to, 22);
        if (FAILED(hr)) {
            return hr;
        }
        if (i + 1 >= 5 || m_Combos.flags[i + 1] == 0) {
            ++chains;
        }
    }
    return S_OK;
}

// Turns the widgets on only if the page is already running. An earlier call just sets the flag,
// and Appearing does not enable the item afterwards, so the call has to come after the fade in.
// With the pointer in use a hit test is requested, so that the item under it is found without a
// movement.
HRESULT CTWork_GmTopMenu::Activate() {
    m_Activated = 1;
    if (m_State == StateRunning && m_pItem != nullptr) {
        m_pItem->Enable(true);
        if (m_Pointer != 0) {
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// ---- states

HRESULT CTWork_GmTopMenu::Appear(DWORD) {
    m_pTask->Show();
    m_Alpha = 0;
    // Run advances the fade after the state handler, so the time of this very call already counts
    // towards the 300 ms.
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    m_State = 2;
    return S_OK;
}

HRESULT CTWork_GmTopMenu::Appearing(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        // The end value is set by hand, so the page stands at exactly full alpha whatever the fade
        // last returned.
        m_Alpha = 255;
        m_State = StateRunning;
    }
    return S_OK;
}

HRESULT CTWork_GmTopMenu::Leave(DWORD) {
    // The result goes out when the fade begins, not when it ends, so the receiver can act while
    // this page is still fading. Whoever sets state 3 must have filled in the page and its
    // argument before.
    Send(1, m_PendingPage, m_PendingArgument);
    m_Alpha = 255;
    m_Fade.StartMs(kFadeMs, 255, 0, 0);
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GmTopMenu::Leaving(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (!m_Fade.IsRunning()) {
        m_Alpha = 0;
        // State 0 comes with the stop request, so a further Run would not go through the leaving
        // step again.
        m_State = 0;
        StopTask(m_pTask);
    }
    return S_OK;
}

HRESULT CTWork_GmTopMenu::Input(DWORD) {
    // Cancel is ignored until Activate was called and while the quit question is open, since that
    // question does not change this page's state.
    if (IsQuitQueryActive() || m_Activated == 0) {
        return S_OK;
    }
    const UINT64 pressed = g_Input.GetPressedActions();
    if ((pressed & (kActionCancel | kActionRightClick)) == 0) {
        return S_OK;
    }
    // If both actions are pressed together, the right click decides and the pointer counts as the
    // input device.
    m_Pointer = (pressed & kActionRightClick) != 0 ? 1 : 0;
    m_pResources->SetPointerInput(m_Pointer != 0);
    // Cancel works in two steps. While a slot or position is picked for swapping it only drops
    // that choice, and the page is left by a cancel with nothing picked.
    if (m_OrderSource < 0 && m_PlacementSource < 0) {
        m_PendingPage = GAMEMENU_PAGE_END;
        m_PendingArgument = 0;
        m_pItem->Enable(false);
        m_State = 3;
        PlayStaticSe(4);
    } else {
        SetOrderSource(-1);
        SetPlacementSource(-1);
        PlayStaticSe(2);
    }
    return S_OK;
}

HRESULT CTWork_GmTopMenu::SuspendQuery(DWORD) {
    SQueryRecord record;
    record.message = u"ゲームを中断保存してタイトル画面に戻ります。\nよろしいですか？";
    record.captions[0] = u"はい";
    record.captions[1] = u"キャンセル";
    m_QueryAnswer = 0;
    // The question is drawn one priority above the page. It gets the addresses of the answer and
    // of the input device, which SuspendAnswer and ReturnToInput read later, so both have to be
    // members and not locals.
    const HRESULT hr = GetTopMenuServices().startQuery(&m_pQuery, m_pTask, 0, m_pTask->DrPrio() + 1,
                                                       &m_QueryAnswer, &m_Pointer, record);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // A return of 1 is a success code and passes the check above. It is recorded as answer 1,
    // which SuspendAnswer takes as consent.
    if (hr == 1) {
        m_QueryAnswer = 1;
    }
    m_State = 7;
    return S_OK;
}

void CTWork_GmTopMenu::ReturnToInput(bool focusSave) {
    m_pItem->Enable(true);
    // Focus goes back to the save button only for key users; with the pointer in use, focus is
    // left alone.
    if (focusSave && m_Pointer == 0 && m_Commands[8].GetItem() != nullptr) {
        m_Commands[8].GetItem()->SetFocus(false);
    }
    m_State = StateRunning;
}

HRESULT CTWork_GmTopMenu::SuspendAnswer(DWORD) {
    // The task is polled on each Run, and the answer is read only once the question is no longer
    // active.
    if (m_pQuery != nullptr && IsTaskActive(m_pQuery)) {
        return S_OK;
    }
    m_pQuery = nullptr;
    if (m_QueryAnswer == 2) {
        ReturnToInput(true);
        return S_OK;
    }
    PlayStaticSe(15);
    g_SystemVoice.Prepare(kBreakVoiceSet);
    g_SystemVoice.Play();
    const HRESULT hr = GetTopMenuServices().save(u"", u"", kSuspendSlot);
    // The test is against S_OK and not FAILED, so a success code with another value also counts as
    // not saved. The player then gets the page back, and the fade to the title starts only after a
    // plain S_OK.
    if (hr != S_OK) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        ReturnToInput(true);
        return S_OK;
    }
    StartFadeBlackInstant(&m_pFade, m_pTask);
    m_State = 8;
    return S_OK;
}

HRESULT CTWork_GmTopMenu::SuspendFade(DWORD) {
    if (m_pFade != nullptr && IsTaskActive(m_pFade) && IsFadeRunning(m_pFade)) {
        return S_OK;
    }
    // The final state is set before sending, and its handler does nothing, so the result cannot go
    // out twice. Code 4 is the same one that OnChildResult sends for a return to the title.
    m_State = StateFinal;
    Send(4, 0, 0);
    return S_OK;
}

HRESULT CTWork_GmTopMenu::HelpShow(DWORD) {
    m_pResources->GetHelpImage()->Show(6);
    m_State = 10;
    return S_OK;
}

HRESULT CTWork_GmTopMenu::HelpWait(DWORD) {
    if ((g_Input.GetPressedActions() & (kActionCancel | kActionRightClick)) != 0) {
        PlayStaticSe(4);
        m_pResources->GetHelpImage()->Hide();
        // Input tests the same two actions. Going through state 11 puts one more Run between the
        // press that closes the help and that test.
        m_State = 11;
    }
    return S_OK;
}

HRESULT CTWork_GmTopMenu::HelpEnd(DWORD) {
    m_pItem->Enable(true);
    m_pControl->RequestHitTest();
    m_State = StateRunning;
    return S_OK;
}

HRESULT CTWork_GmTopMenu::QuitQuery(DWORD) {
    // The question belongs to the task controller, so the page does not wait for it and goes
    // straight back to running. Input then holds cancel back for as long as the question is
    // active.
    if (g_pTaskController != nullptr) {
        g_pTaskController->RequestQuitQuery();
    }
    m_pItem->Enable(true);
    m_State = StateRunning;
    return S_OK;
}

// ---- commands

void CTWork_GmTopMenu::Send(DWORD code, DWORD value, DWORD argument) {
    SendGameMenuPageResult(m_pTask, code, value, argument);
}

HRESULT CTWork_GmTopMenu::StartSystemFunction(DWORD kind) {
    // The child is told what is absent, with the bits the other way round from m_Flags: no flag
    // gives 3, save alone (1) gives 1, load alone (2) gives 2, and both (3) give 0.
    const DWORD flags =
        ((m_Flags & kMenuFlagSave) == 0 ? 2 : 0) + ((m_Flags & kMenuFlagLoad) == 0 ? 1 : 0);
    // One above this page, whose parent it becomes, so its questions and screens cover the page.
    const DWORD drPrio = m_pTask->DrPrio() + 1;
    m_pItem->Enable(false);
    m_State = StateIdle;
    const HRESULT hr = StartSystemCommonFunction(&m_pSystemFunction, m_pTask, kind, flags, 0,
                                                 drPrio, &m_Pointer, m_pControl);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

bool CTWork_GmTopMenu::IsPlateEmpty(DWORD slot) {
    // Slots from 5 up count as empty, and the range test comes first so the party is not asked for
    // them.
    return slot >= 5 || m_pParty->GetMember(slot) == nullptr;
}

// Picks the plate to swap from, or drops the choice with -1. The old plate stops blinking before
// the new one starts, so at most one plate blinks through this method.
void CTWork_GmTopMenu::SetOrderSource(INT32 slot) {
    if (m_OrderSource >= 0) {
        m_Plates[m_OrderSource].SetBlink(false);
    }
    m_OrderSource = slot;
    if (slot >= 0) {
        m_Plates[slot].SetBlink(true);
    }
}

void CTWork_GmTopMenu::SetPlacementSource(INT32 slot) {
    m_PlacementSource = slot;
    m_PlacementCursor.SetMode(slot >= 0 ? CCursorAnimation::ModeBlink
                                        : CCursorAnimation::ModeStopped);
}

HRESULT CTWork_GmTopMenu::OnCommand(WORD id) {
    m_LastButton = id;
    PlayStaticSe(1);
    // This can be null, so the branches below that swap or search test it before use.
    CFormation* formation = m_pParty->GetFormation(m_pParty->GetCurrentFormationIndex());
    switch (id) {
        case 0:
        case 1:
        case 2:
        case 3:
        case IdPresents: {
            static constexpr DWORD kPages[4] = {GAMEMENU_PAGE_ITEM, GAMEMENU_PAGE_WEAPON,
                                                GAMEMENU_PAGE_STATUS, GAMEMENU_PAGE_FORMATION_LIST};
            // Ids 0 to 3 index the page table directly, so its order must match the command ids:
            // id 2 opens the status page.
            m_PendingPage = id == IdPresents ? GAMEMENU_PAGE_PRESENTS : kPages[id];
            m_PendingArgument = 0;
            m_State = 3;
            m_pItem->Enable(false);
            return S_OK;
        }
        case 4:
            return StartSystemFunction(SystemFunctionBackToTitle);
        case 5:
            return StartSystemFunction(SystemFunctionConfig);
        case 6:
            // The message is posted, so this call returns before the main window handles it. The
            // button keeps its look until SetWindowModeButton runs again after a device reset.
            PostMessageW(g_hMainWnd, WM_APP, 0, 0);
            return S_OK;
        case 7:
            return StartSystemFunction(SystemFunctionLoad);
        case 8:
            if ((m_Context & kContextDungeon) == 0) {
                return StartSystemFunction(SystemFunctionSave);
            }
            m_State = StateSuspendQuery;
            m_pItem->Enable(false);
            return S_OK;
        case 9:
            m_State = 12;
            m_pItem->Enable(false);
            return S_OK;
        case IdHelp:
            m_State = 9;
            m_pItem->Enable(false);
            return S_OK;
        default:
            break;
    }
    if (id >= IdFirstPlate && id < IdFirstPlate + 5) {
        const INT32 k = id - IdFirstPlate;
        if (IsPlateEmpty(static_cast<DWORD>(k))) {
            return S_OK;
        }
        // The first choice picks a plate, the same plate again opens its status page, and a
        // different one swaps the two. Picking 1 and then 3 exchanges slots 1 and 3, clears the
        // choice and applies the formation. Empty plates were turned away above, so neither end of
        // a swap is empty when it is chosen.
        if (m_OrderSource < 0) {
            SetOrderSource(k);
            Footer(kFooterStatus);
        } else if (m_OrderSource == k) {
            m_PendingPage = GAMEMENU_PAGE_STATUS;
            m_PendingArgument = static_cast<DWORD>(k);
            m_State = 3;
            m_pItem->Enable(false);
        } else if (formation != nullptr) {
            formation->SwapSlots(static_cast<DWORD>(m_OrderSource), static_cast<DWORD>(k));
            SetOrderSource(-1);
            const HRESULT hr = RefreshPanels(true);
            Footer(kFooterPickOrder);
            return hr;
        }
        return S_OK;
    }
    if (id >= IdFirstSelector && id < IdFirstSelector + 6) {
        m_Selectors[id - IdFirstSelector].SetSelectMode(1);
        const HRESULT hr = m_pParty->SelectFormation(id - IdFirstSelector);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
        return RefreshPanels(false);
    }
    if (id >= IdFirstPlacement && id < IdFirstPlacement + 6) {
        const INT32 p = id - IdFirstPlacement;
        const bool occupied = m_Panel.IsPositionOccupied(p);
        // The same scheme as for the plates, except that an empty position may also be picked,
        // which lets a member be moved to a free place. Choosing an empty position twice just
        // drops it, as there is nobody whose skills could be set.
        if (m_PlacementSource < 0) {
            SetPlacementSource(p);
            Footer(occupied ? kFooterSkillSet : kFooterSwapPlacement);
        } else if (m_PlacementSource == p) {
            if (!occupied || formation == nullptr) {
                SetPlacementSource(-1);
                return S_OK;
            }
            // The skill page is given the slot index, not the position. If the member in slot 3
            // stands at position 1, choosing position 1 twice passes 3.
            for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
                const CFormation::SSlot* slot = formation->GetSlot(i);
                if (slot != nullptr && slot->member != nullptr && slot->position == p) {
                    m_PendingArgument = i;
                }
            }
            m_PendingPage = GAMEMENU_PAGE_SKILL_SET;
            m_State = 3;
            m_pItem->Enable(false);
        } else if (formation != nullptr) {
            formation->SwapPositions(static_cast<DWORD>(p), static_cast<DWORD>(m_PlacementSource));
            SetPlacementSource(-1);
            const HRESULT hr = RefreshPanels(true);
            Footer(kFooterPickPlacement);
            return hr;
        }
    }
    return S_OK;
}

// Translates the system function's results into codes for this page's parent: a chosen load slot
// becomes 2 with the slot as value, a return to the title 4, and code 6 becomes 3. These three are
// final, and only SystemFunctionDone gives the page back to the player.
void CTWork_GmTopMenu::OnChildResult(const TaskChildResult* result) {
    switch (result->code) {
        case 2:
            // The page keeps its state here; Draw just covers everything with black from now on.
            m_CoverAlpha = 255;
            break;
        case SystemFunctionDone:
            m_pItem->Enable(true);
            if (m_Pointer != 0) {
                m_pControl->RequestHitTest();
            }
            m_State = StateRunning;
            break;
        case SystemFunctionLoadSlot:
            m_State = StateFinal;
            Send(2, static_cast<DWORD>(result->value), 0);
            break;
        case SystemFunctionBackToTitleResult:
            m_State = StateFinal;
            Send(4, 0, 0);
            break;
        case 6:
            m_State = StateFinal;
            Send(3, 0, 0);
            break;
        default:
            break;
    }
}

// ---- widget notifications

CGsMenuButton* CTWork_GmTopMenu::ButtonOf(WORD id) {
    // Returns null for ids that have no menu button. Plates are among them, being drawn by their
    // own panels, so OnNotify deals with them before it asks here.
    if (id < 10 || id == IdPresents) {
        return &m_Commands[CommandIndex(id)];
    }
    if (id >= IdFirstSelector && id < IdFirstSelector + 6) {
        return &m_Selectors[id - IdFirstSelector];
    }
    if (id >= IdFirstPlacement && id < IdFirstPlacement + 6) {
        return &m_Placements[id - IdFirstPlacement];
    }
    return nullptr;
}

CGsMenuButton* CTWork_GmTopMenu::GetCommand(WORD id) {
    return id < 10 || id == IdPresents ? &m_Commands[CommandIndex(id)] : nullptr;
}

const WCHAR* CTWork_GmTopMenu::HelpOf(WORD id) const {
    // Takes a selector or command id only. OnNotify calls it after ButtonOf has found a button and
    // placements have been set apart; another id would index outside m_Commands.
    if (id >= IdFirstSelector && id < IdFirstSelector + 6) {
        return kSelectorHelp;
    }
    return m_Commands[CommandIndex(id)].GetName().c_str();
}

void CTWork_GmTopMenu::Footer(const WCHAR* text) {
    m_pResources->SetFooterText(text);
}

void CTWork_GmTopMenu::DefaultFooter() {
    Footer(kDefaultFooter);
}

void CTWork_GmTopMenu::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    const DWORD code = notify->code;
    const bool focus = code == GsUIF::NOTIFY_FOCUS_BY_MOUSE || code == GsUIF::NOTIFY_FOCUS_BY_KEY;
    const bool decide = code == GsUIF::NOTIFY_CLICK || code == GsUIF::NOTIFY_DECIDE;
    // Remembers whether the pointer or a key made the decision. Later steps use this to choose
    // between a hit test and setting focus when the widgets come back.
    if (decide) {
        m_Pointer = code == GsUIF::NOTIFY_CLICK ? 1 : 0;
        m_pResources->SetPointerInput(m_Pointer != 0);
    }
    if (id >= IdFirstPlate && id < IdFirstPlate + 5) {
        const INT32 k = id - IdFirstPlate;
        CGmCharaInfoPanel& plate = m_Plates[k];
        if (focus) {
            plate.SetSelect(1);
            PlayStaticSe(0);
            m_OrderHover = k;
            if (IsPlateEmpty(static_cast<DWORD>(k))) {
                Footer(kFooterEmptyOrder);
            } else if (m_OrderSource < 0) {
                Footer(kFooterPickOrder);
            } else {
                Footer(m_OrderSource == k ? kFooterStatus : kFooterSwapOrder);
            }
        } else if (code == GsUIF::NOTIFY_PRESS) {
            plate.SetSelect(2);
            // Only one kind of swap may be under way. Pressing a plate drops a picked position,
            // and pressing a position drops a picked plate.
            SetPlacementSource(-1);
        } else if (code == GsUIF::NOTIFY_PRESS_LEFT) {
            plate.SetSelect(0);
        } else if (code == GsUIF::NOTIFY_FOCUS_LOST) {
            plate.SetSelect(0);
            m_OrderHover = -1;
            DefaultFooter();
        } else if (decide) {
            plate.SetSelect(1);
            OnCommand(id);
            // This clears the position again for a decision that came with no press before it.
            SetPlacementSource(-1);
        }
        return;
    }
    if (id == IdHelp) {
        // The page has no help button of its own: any item of the page with this id asks.
        if (decide) {
            OnCommand(id);
        }
        return;
    }
    CGsMenuButton* button = ButtonOf(id);
    if (button == nullptr) {
        return;
    }
    const bool placement = id >= IdFirstPlacement && id < IdFirstPlacement + 6;
    if (focus) {
        button->SetSelectMode(1);
        PlayStaticSe(0);
        if (placement) {
            const INT32 p = id - IdFirstPlacement;
            m_PlacementHover = p;
            if (m_PlacementSource < 0) {
                Footer(kFooterPickPlacement);
            } else if (m_PlacementSource == p && m_Panel.IsPositionOccupied(p)) {
                // The skill hint is shown only over the picked position itself and only if someone
                // stands there, which matches what a second decision does in OnCommand.
                Footer(kFooterSkillSet);
            } else {
                Footer(kFooterSwapPlacement);
            }
        } else {
            Footer(HelpOf(id));
        }
    } else if (code == GsUIF::NOTIFY_PRESS) {
        button->SetSelectMode(2);
        if (placement) {
            SetOrderSource(-1);
        }
    } else if (code == GsUIF::NOTIFY_PRESS_LEFT || code == GsUIF::NOTIFY_FOCUS_LOST) {
        button->SetSelectMode(0);
        if (code == GsUIF::NOTIFY_FOCUS_LOST) {
            if (placement) {
                m_PlacementHover = -1;
            }
            DefaultFooter();
        }
    } else if (decide) {
        button->SetSelectMode(1);
        // This sees the lasting disabled state, not the greyed look during a swap, because Draw
        // puts the flag back after painting. A disabled button still gives a sound but runs no
        // command.
        if (button->IsDisabled()) {
            PlayStaticSe(0);
            return;
        }
        OnCommand(id);
        if (placement) {
            SetOrderSource(-1);
        }
    }
}

DWORD CTWork_GmTopMenu::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                 UINT_PTR user) {
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_GmTopMenu*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // Only direct children of m_pItem are handled. OnNotify tells widgets apart by id alone, so an
    // item elsewhere with the same id must not get through.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}

// ---- frame

HRESULT CTWork_GmTopMenu::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    // A state beyond the table is skipped and the animations still advance, while a failing
    // handler ends the call before any of them move.
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    if (FAILED(hr)) {
        return hr;
    }
    for (CGsMenuButton& button : m_Commands) {
        button.Update(elapsedMs);
    }
    for (CGsMenuButton& button : m_Selectors) {
        button.Update(elapsedMs);
    }
    for (CGmCharaInfoPanel& plate : m_Plates) {
        plate.Update(elapsedMs);
    }
    for (CGmActComboLine& line : m_Lines) {
        line.Update(elapsedMs);
    }
    m_Panel.Update(elapsedMs);
    for (CGsMenuButton& button : m_Placements) {
        button.Update(elapsedMs);
    }
    m_PlacementCursor.Update(elapsedMs);
    m_Fade.AdvanceMs(elapsedMs);
    return S_OK;
}

HRESULT CTWork_GmTopMenu::Draw() {
    CVTexture* texture = m_Page.GetVideo();
    // Without the page picture, as after Reset, there is nothing to paint, and that is not an
    // error.
    if (texture == nullptr) {
        return S_OK;
    }
    const WORD alpha = m_Alpha;
    const bool swapping = m_OrderSource >= 0 || m_PlacementSource >= 0;
    HRESULT hr = S_OK;
    if (m_HasMembers != 0) {
        for (DWORD i = 0; i < 5 && SUCCEEDED(hr); ++i) {
            const INT32 y = kPlateY + kPlateStep * INT32(i);
            // While a position is being swapped the plates are drawn as disabled, and the panel
            // gets the matching flag below while a plate is picked.
            m_Plates[i].SetDisabled(m_PlacementSource >= 0);
            hr = m_Plates[i].Draw(kPlateX, y, alpha);
            if (SUCCEEDED(hr) && m_OrderSource == INT32(i)) {
                const RECT source = {kOrderMarker.sx, kOrderMarker.sy,
                                     kOrderMarker.sx + kOrderMarker.width,
                                     kOrderMarker.sy + kOrderMarker.height};
                hr = DrawTexture(&g_Graphics, nullptr, 312, y, texture, &source, 0, 0, 1, 1, 0,
                                 0xFFFFFF, alpha, 0);
                if (SUCCEEDED(hr)) {
                    // The marker is drawn a second time with a strength that follows the cursor
                    // animation, capped at 255 and halved. At alpha 255 and cursor value 200 this
                    // gives 255 * 200 / 255 / 2 = 100, and it fades along with the page.
                    const WORD lit = static_cast<WORD>(
                        alpha * std::min<DWORD>(m_PlacementCursor.GetValue(), 255) / 255 / 2);
                    hr = DrawTexture(&g_Graphics, nullptr, 312, y, texture, &source, 0, 0, 1, 1, 0,
                                     0xFFFFFF, lit, 1);
                }
            }
        }
        for (CGmActComboLine& line : m_Lines) {
            if (SUCCEEDED(hr)) {
                hr = line.Draw(0, 0, alpha);
            }
        }
        if (SUCCEEDED(hr)) {
            const RECT strip = {kSelectorStrip.sx, kSelectorStrip.sy,
                                kSelectorStrip.sx + kSelectorStrip.width,
                                kSelectorStrip.sy + kSelectorStrip.height};
            // With formations restricted the selectors are hidden, so the strip behind them is
            // left out as well.
            if (m_Restrictions[RestrictFormation] == 0) {
                hr = DrawTexture(&g_Graphics, nullptr, kStripAt.x, kStripAt.y, texture, &strip, 0,
                                 0, 1, 1, 0, 0xFFFFFF, alpha, 0);
            }
        }
        const DWORD current = m_pParty->GetCurrentFormationIndex() % 6;
        for (DWORD i = 0; i < 6 && SUCCEEDED(hr); ++i) {
            hr = m_Selectors[i].Draw(alpha, false, i == current);
        }
        if (SUCCEEDED(hr)) {
            const WORD glow = static_cast<WORD>(std::min<DWORD>(m_PlacementCursor.GetValue(), 255));
            const INT32 hovered = m_PlacementHover >= 0 ? m_PlacementHover : -1;
            hr = m_Panel.Draw(kPanelAt.x, kPanelAt.y, alpha, m_PlacementSource, glow, hovered,
                              m_OrderSource >= 0);
        }
    }
    if (SUCCEEDED(hr)) {
        const RECT bar = {kCommandBar.sx, kCommandBar.sy, kCommandBar.sx + kCommandBar.width,
                          kCommandBar.sy + kCommandBar.height};
        hr = DrawTexture(&g_Graphics, nullptr, kBarX, kBarY, texture, &bar, 0, 0, 1, 1, 0, 0xFFFFFF,
                         alpha, kCommandBar.blend);
    }
    for (DWORD i = 0; i < kCommandCount && SUCCEEDED(hr); ++i) {
        // During a swap the commands are only painted as disabled. The flag is restored straight
        // after, since OnNotify reads it and would otherwise refuse the decision.
        m_Commands[i].SetDisabled(m_RealDisabled[i] != 0 || swapping);
        hr = m_Commands[i].Draw(alpha, false, false);
        m_Commands[i].SetDisabled(m_RealDisabled[i] != 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_pResources->GetHelpImage()->Draw();
    }
    // The cover comes last so that it also hides the commands and the help picture.
    if (SUCCEEDED(hr) && m_CoverAlpha != 0) {
        hr = CSZTexture::FillRect(0, 0, 800, 600, m_CoverAlpha, 1, 1, 0, 0x000000, 0);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}
