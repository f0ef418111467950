/*
 * Runs a weapon page as a state machine: each call of Run executes the handler that kStates holds
 * for m_State, then advances fades, buttons and blinking. Input comes in by two paths, TreeInput
 * polling mouse, wheel and keys, and ItemProc passing widget notifications to OnNotify; both
 * mostly just set m_State, and the next Run does the work. m_Tree holds the node states of the
 * shown member, and LoadTree rebuilds them, the pictures and the button layout at the start and
 * after a switch, an equip or a craft. Initialize has to succeed first, since the handlers use its
 * task, control, resources and items unchecked.
 */
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/GameMenu.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kFadeMs = 300;
constexpr DWORD kPreviewFadeMs = 150;
constexpr DWORD kEdgeBlinkMs = 1600;
constexpr DWORD kDialogMovePriority = 10;
constexpr DWORD kDialogDrawPriority = 0xFE00C738;
constexpr DWORD kBlueprintSound = 45;
// Scroll distance for one wheel notch; two notches over the tree give ScrollBy(60), two the other
// way ScrollBy(-60).
constexpr INT32 kWheelStep = 30;
// An index into the array that Preview fills, not a value to compare with, so it has to stay below
// that array's size of 4.
constexpr DWORD kRestrictSpArmor = 3;

// Bits of the action masks g_Input returns. They are combined with | where several inputs mean the
// same thing, as right click and cancel do for closing.
constexpr DWORD kActionLeftClick = 0x1;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionDecide = 0x80;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kActionMenu = 0x200;
constexpr DWORD kActionPreviousPage = 0x400;
constexpr DWORD kActionNextPage = 0x800;

// The tree view: tree buttons take hits only inside it.
constexpr RECT kTreeView = {378, 53, 787, 357};

const WCHAR kHelpCrafting[] =
    u"作成する武器のアイコンを選んでください。　　何もない所をクリックすると、ツリーがズームし"
    u"ます。　　何もない所をドラッグすると、ツリーがスクロールします。";
const WCHAR kHelpEquipment[] =
    u"変更したい装備を選んでください。　　何もない所をクリックすると、ツリーがズームします。　"
    u"　何もない所をドラッグすると、ツリーがスクロールします。";
const WCHAR kHelpMember[] = u"キャラクターを切り替えます。";
const WCHAR kHelpPreview[] = u"キャラクターと武器の全体を表示します。";
const WCHAR kHelpEquip[] = u"武器を装備します。";
const WCHAR kHelpCraft[] = u"武器を作成します。";
const WCHAR kHelpClose[] = u"ウィンドウを閉じます。";
const WCHAR kHelpWholeBody[] = u"全身像です。";
// Indexed by m_DetailAction: entry 0 is for no action, 1 for equipping, 2 for crafting. The order
// has to match the values ChooseWeaponDetailAction returns, as it does for kActionPieces.
const WCHAR* const kDetailHelp[3] = {
    u"武器の詳細です。",
    u"装備を変更するには「装備」をクリックしてください。",
    u"武器を作成するには「作成」をクリックしてください。",
};

// Fills just the source position and size; the other fields stay zero. It is constexpr so that the
// tables below can be compile-time constants.
constexpr SGameMenuPiece Piece(INT32 sx, INT32 sy, INT32 width, INT32 height) {
    return {0, 0, sx, sy, width, height, 0};
}

// Normal and hover pieces of the icon sheet's buttons; the action's by detail action.
constexpr SGameMenuPiece kPreviewPieces[2] = {Piece(423, 666, 148, 34), Piece(423, 701, 148, 34)};
// Row 0 keeps the index aligned with m_DetailAction; no button is created for it, because
// CreateDetailButtons skips the action button when there is no action.
constexpr SGameMenuPiece kActionPieces[3][2] = {
    {Piece(572, 666, 148, 34), Piece(572, 701, 148, 34)},
    {Piece(572, 666, 148, 34), Piece(572, 701, 148, 34)},
    {Piece(423, 736, 148, 34), Piece(423, 771, 148, 34)},
};
constexpr SGameMenuPiece kClosePieces[2] = {Piece(572, 736, 148, 34), Piece(572, 771, 148, 34)};

// Left and top edges count as inside, right and bottom as outside: x = 378 is in the view, x = 787
// is not.
bool InTreeView(INT32 x, INT32 y) {
    return x >= kTreeView.left && x < kTreeView.right && y >= kTreeView.top && y < kTreeView.bottom;
}

// Load keeps the system copy of an earlier picture: it is released first.
HRESULT Reload(CSZTexture* out, const WCHAR* container, DWORD index, const WCHAR* name,
               CDebugHierarchy* owner) {
    out->Release();
    return out->Load(u"gd.arc", container, index, name, owner);
}

// A picture of a container found by its name.
HRESULT LoadNamedPicture(CSZTexture* out, const WCHAR* container, const WCHAR* name,
                         CDebugHierarchy* owner) {
    // The container is opened here just to turn the name into an index; Reload then loads by
    // container name and index. The old picture is released inside Reload, so when the container
    // can't be opened or the name isn't found, *out keeps what it had.
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, u"gd.arc", container, nullptr);
    DWORD index = 0;
    if (SUCCEEDED(hr)) {
        hr =
            FindKavPictureIndex(&index, file.GetNativeHandle(), container, name, false, nullptr, 0);
    }
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = Reload(out, container, index, name, owner);
    }
    return hr;
}

} // namespace

// m_State is the index into this table. The handlers below also set states by plain number, such
// as 10 or 14, so inserting or moving an entry means changing those numbers and the State
// constants together.
const CTWork_GmWeapon::StateProc CTWork_GmWeapon::kStates[kStateCount] = {
    &CTWork_GmWeapon::Nothing,          // 0 stopped
    &CTWork_GmWeapon::Open,             // 1
    &CTWork_GmWeapon::FadeIn,           // 2
    &CTWork_GmWeapon::Leave,            // 3
    &CTWork_GmWeapon::FadeOut,          // 4
    &CTWork_GmWeapon::TreeInput,        // 5
    &CTWork_GmWeapon::OpenDetail,       // 6
    &CTWork_GmWeapon::Detail,           // 7
    &CTWork_GmWeapon::CloseDetail,      // 8
    &CTWork_GmWeapon::AskEquip,         // 9
    &CTWork_GmWeapon::Equip,            // 10
    &CTWork_GmWeapon::AskCraft,         // 11
    &CTWork_GmWeapon::Craft,            // 12
    &CTWork_GmWeapon::EquipAfterCraft,  // 13
    &CTWork_GmWeapon::BlueprintMessage, // 14
    &CTWork_GmWeapon::BlueprintWait,    // 15
    &CTWork_GmWeapon::Help,             // 16
    &CTWork_GmWeapon::HelpWait,         // 17
    &CTWork_GmWeapon::HelpClose,        // 18
    &CTWork_GmWeapon::Preview,          // 19
    &CTWork_GmWeapon::PreviewShown,     // 20
    &CTWork_GmWeapon::PreviewClose,     // 21
    &CTWork_GmWeapon::LeaveRefused,     // 22
    &CTWork_GmWeapon::LeaveRefusedWait, // 23
};

CTWork_GmWeapon::~CTWork_GmWeapon() {
    Reset();
}

// Takes the page back to its state before Initialize, which also calls this so that a page can be
// set up again. It still needs the old m_pControl to destroy the old items.
void CTWork_GmWeapon::Reset() {
    // The dialog goes first: it was started with the addresses of m_Answer and m_Pointer and must
    // not outlive them.
    KillTask(m_pDialog);
    m_pDialog = nullptr;
    // The detail buttons are children of m_pItem, so they are destroyed while their parent still
    // exists.
    DestroyDetailButtons();
    if (m_pItem != nullptr && m_pControl != nullptr) {
        m_pControl->DestroyItem(m_pItem);
    }
    m_pItem = nullptr;
    for (CGsMenuButton& button : m_TreeButtons) {
        button.Reset();
    }
    for (CGsMenuButton& button : m_Arrows) {
        button.Reset();
    }
    m_PreviewButton.Reset();
    m_Icons.Release();
    m_TreePicture.Release();
    m_PreviewPicture.Release();
    m_Name.Release();
    m_Description.Release();
    for (CSZText& text : m_Materials) {
        text.Release();
    }
    m_Sprite.Release();
    m_Tree = CWeaponTreeState();
    m_Geometry = CWeaponTreeGeometry();
    m_NewBlueprints.clear();
    m_Answer = 0;
    m_Highlight = 0;
    m_Hover = kNoNode;
    m_State = 0;
}

HRESULT CTWork_GmWeapon::Initialize(CTaskInfo* task, DWORD flags, GsUIF::CControl* control,
                                    GsUIF::CItem* parentItem, WORD itemId,
                                    CGameMenuResources* resources, CStdPartyInfo* party,
                                    DWORD member, const WCHAR* const* targets) {
    // The party has five slots, so member runs from 0 to 4. A null party is accepted:
    // GetShownCharacter then returns null and LoadTree has nothing to do.
    if (task == nullptr || control == nullptr || resources == nullptr || member > 4) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Has to come before m_pControl is overwritten, or the items of an earlier setup would be
    // looked for in the new control.
    Reset();
    m_pTask = task;
    m_Flags = flags;
    m_pControl = control;
    m_pResources = resources;
    m_pParty = party;
    m_Member = member;
    std::vector<std::u16string> ids;
    // A null array means no targets, and null entries are skipped, so the list passed on has no
    // gaps.
    for (DWORD i = 0; targets != nullptr && i < kWeaponTargetCount; ++i) {
        if (targets[i] != nullptr) {
            ids.emplace_back(targets[i]);
        }
    }
    m_Tree.SetTargets(ids);
    m_Tree.DropMadeTargets();
    // A target no present member can ever make would hold the page for ever.
    std::vector<CCharData*> members;
    for (DWORD i = 0; party != nullptr && i < 5; ++i) {
        if (CCharData* m = party->GetMember(i)) {
            members.push_back(m);
        }
    }
    m_Tree.DropUnreachableTargets(members);
    m_EdgeBlink.SetPeriod(kEdgeBlinkMs);

    // These first two pictures give the buttons a texture before a character's own sheets are
    // known. They stay in use if the character id is below 1; otherwise LoadTree replaces them.
    HRESULT hr = Reload(&m_Icons, u"GameMenu_Weapon.kav", 0, u"icons", resources);
    if (SUCCEEDED(hr)) {
        hr = Reload(&m_TreePicture, u"GameMenu_Weapon.kav", 1, u"tree", resources);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Name.Setup(u"", 800, 600, 22, 0, 0, 255, 0xFFFFFF);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Description.Setup(u"", 800, 600, 16, 49, 466, 255, 0xFFFFFF);
    }
    for (DWORD i = 0; i < 5 && SUCCEEDED(hr); ++i) {
        hr = m_Materials[i].Setup(u"", 256, 32, 16, 0, 0, 255, 0xFFFFFF);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Initialize(256);
    }
    if (SUCCEEDED(hr)) {
        // The object's address travels as an integer, and the static ItemProc casts it back to
        // reach this page. The object therefore must not move or die while the item exists.
        const auto self = reinterpret_cast<UINT_PTR>(this);
        hr = GsUIF::CreatePlainItem(&m_pItem, control, parentItem, itemId, self, self, ItemProc,
                                    self, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateItems();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The widgets take no input during the opening fade; Activate enables them when it is called
    // in the tree state.
    m_pItem->Enable(false);
    // Gives TreeInput a starting point for its drag distance; otherwise the first difference would
    // be measured from a stale position.
    m_PreviousMouseY = g_Input.GetMouseY();
    // A failure here is logged and the page opens all the same, unlike the failures above, which
    // end the setup.
    hr = LoadTree();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    if (CCharData* shown = GetShownCharacter()) {
        resources->ShowCharaStatusPicture(shown, -400, false);
    }
    DefaultHelp();
    m_State = StateOpen;
    return S_OK;
}

// Creates a focusable child of m_pItem and binds it to the button object. The id is what OnNotify
// later hands to GetButton, so it has to be one GetButton maps to this same object.
HRESULT CTWork_GmWeapon::CreateButton(CGsMenuButton* button, WORD id, INT32 x, INT32 y, INT32 width,
                                      INT32 height, const SGameMenuPiece& normal,
                                      const SGameMenuPiece& hover, CTexture* texture) {
    GsUIF::SItemDesc desc{};
    desc.id = id;
    desc.flags = GsUIF::ITEM_FOCUSABLE;
    desc.x = x;
    desc.y = y;
    desc.width = width;
    desc.height = height;
    // Up and left both go to the previous item, down and right both to the next, so the arrow keys
    // walk the buttons as one chain.
    desc.navUp = desc.navLeft = GsUIF::NAV_PREVIOUS;
    desc.navDown = desc.navRight = GsUIF::NAV_NEXT;
    desc.user1 = reinterpret_cast<UINT_PTR>(this);
    GsUIF::CItem* item = nullptr;
    HRESULT hr = m_pControl->CreateItem(&item, m_pItem, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
    if (SUCCEEDED(hr)) {
        item->SetInputLevel(m_pControl->GetInputLevel(false));
        hr = button->Setup(item, &normal, &hover, texture, id);
    }
    return hr;
}

// Creates the buttons that live as long as the page. The detail buttons are made separately,
// because they come and go with the detail window.
HRESULT CTWork_GmWeapon::CreateItems() {
    HRESULT hr = S_OK;
    const SGameMenuPiece empty = Piece(803, 1, kWeaponIconWidth, kWeaponIconHeight);
    // Node n gets item id n, which lets Click and OnNotify use an id below kWeaponNodeCount
    // directly as a node index. The buttons start in the view's corner with a blank piece until
    // PlaceButtons lays them out.
    for (DWORD n = 0; n < kWeaponNodeCount && SUCCEEDED(hr); ++n) {
        hr = CreateButton(&m_TreeButtons[n], static_cast<WORD>(n), kWeaponTreeViewLeft,
                          kWeaponTreeViewTop, kWeaponIconWidth, kWeaponIconHeight, empty, empty,
                          m_Icons.GetVideo());
        if (SUCCEEDED(hr)) {
            // Without this test a button scrolled above or below the view would still take clicks
            // meant for whatever is drawn there.
            m_TreeButtons[n].GetItem()->SetHitTestProc(TreeHitTest);
        }
    }
    // The arrows are cut from the shared menu texture, not from the icon sheet, which is why
    // RefreshSheetButtons leaves them alone.
    CVTexture* common = m_pResources->GetCommonTexture(0);
    if (SUCCEEDED(hr)) {
        hr = CreateButton(&m_Arrows[0], IdNext, 337, 262, 26, 36, Piece(686, 331, 26, 36),
                          Piece(686, 331, 26, 36), common);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateButton(&m_Arrows[1], IdPrevious, 7, 262, 26, 36, Piece(659, 331, 26, 36),
                          Piece(659, 331, 26, 36), common);
    }
    if (SUCCEEDED(hr)) {
        hr = CreateButton(&m_PreviewButton, IdPreview, 225, 348, 148, 34, kPreviewPieces[0],
                          kPreviewPieces[1], m_Icons.GetVideo());
    }
    return hr;
}

HRESULT CTWork_GmWeapon::CreateDetailButtons() {
    // Removes a previous pair first, so a second call doesn't leave items behind in the control.
    DestroyDetailButtons();
    HRESULT hr = S_OK;
    const SGameMenuPiece* action = kActionPieces[m_DetailAction];
    // With no action the window gets just its close button, and m_Action keeps a null item. Other
    // methods test for that before touching it.
    if (m_DetailAction != WeaponDetailNone) {
        hr = CreateButton(&m_Action, IdAction, 430, 501, 148, 34, action[0], action[1],
                          m_Icons.GetVideo());
    }
    if (SUCCEEDED(hr)) {
        hr = CreateButton(&m_Close, IdClose, 609, 501, 148, 34, kClosePieces[0], kClosePieces[1],
                          m_Icons.GetVideo());
    }
    return hr;
}

// The sheet's buttons follow a reloaded icon sheet.
void CTWork_GmWeapon::RefreshSheetButtons() {
    // The texture is fetched again because LoadTree may have reloaded the sheet. The action and
    // close buttons are checked first: they exist just while the detail window is open, and
    // equipping or crafting reloads the sheet during that time.
    CVTexture* sheet = m_Icons.GetVideo();
    m_PreviewButton.SetPieces(&kPreviewPieces[0], &kPreviewPieces[1], sheet);
    if (m_Action.GetItem() != nullptr) {
        m_Action.SetPieces(&kActionPieces[m_DetailAction][0], &kActionPieces[m_DetailAction][1],
                           sheet);
    }
    if (m_Close.GetItem() != nullptr) {
        m_Close.SetPieces(&kClosePieces[0], &kClosePieces[1], sheet);
    }
}

void CTWork_GmWeapon::DestroyDetailButtons() {
    // The item is destroyed before the button drops its pointer to it. A button without an item is
    // merely reset, so calling this twice in a row does no harm.
    for (CGsMenuButton* button : {&m_Action, &m_Close}) {
        if (button->GetItem() != nullptr && m_pControl != nullptr) {
            m_pControl->DestroyItem(button->GetItem());
        }
        button->Reset();
    }
}

// Maps an item id to its button object, or to null for an id that has none. Run relies on the null
// to skip gaps between the node ids and the named ids.
CGsMenuButton* CTWork_GmWeapon::GetButton(WORD id) {
    if (id < kWeaponNodeCount) {
        return &m_TreeButtons[id];
    }
    switch (id) {
        case IdNext:
            return &m_Arrows[0];
        case IdPrevious:
            return &m_Arrows[1];
        case IdPreview:
            return &m_PreviewButton;
        case IdAction:
            return &m_Action;
        case IdClose:
            return &m_Close;
        case IdHelp:
            return &m_HelpButton;
        default:
            return nullptr;
    }
}

CCharData* CTWork_GmWeapon::GetShownCharacter() const {
    return m_pParty != nullptr ? m_pParty->GetMember(m_Member) : nullptr;
}

// ---- the tree

HRESULT CTWork_GmWeapon::LoadTree() {
    CCharData* member = GetShownCharacter();
    if (member == nullptr) {
        return S_OK;
    }
    // Run after each craft, this takes a finished weapon off the target list, which is what
    // finally lets a crafting page close.
    m_Tree.DropMadeTargets();
    bool occupied[5] = {};
    for (DWORD i = 0; i < 5; ++i) {
        occupied[i] = m_pParty->GetMember(i) != nullptr;
    }
    // Index 0 is the neighbour in the forward direction and 1 the one backward; SwitchMember and
    // the face pictures use the same order.
    m_Neighbours[0] = FindWeaponPageMember(occupied, m_Member, 1);
    m_Neighbours[1] = FindWeaponPageMember(occupied, m_Member, -1);
    for (DWORD k = 0; k < 2; ++k) {
        GetCharaPiece(&m_Faces[k], m_pParty->GetMember(m_Neighbours[k]));
    }
    const INT32 id = GetWeaponCharacterId(member);
    HRESULT hr = S_OK;
    if (id >= 1) {
        // Character ids start at 1 and picture indices at 0, so id 3 loads picture 2 of both
        // containers.
        hr = Reload(&m_Icons, u"GameMenu_WeaponIcon.kav", DWORD(id - 1), u"icons", m_pResources);
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
        hr = Reload(&m_TreePicture, u"GameMenu_WeaponTree.kav", DWORD(id - 1), u"tree",
                    m_pResources);
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
    }
    if (FAILED(m_Tree.Evaluate(member))) {
        LogPrintf(SRCLOC, LogLevelWarning, u"no weapon tree : %d", id);
    }
    SWeaponTreeInfo info{};
    if (GetWeaponTreeInfo(id, &info)) {
        m_Geometry.Reset(info.width, info.height);
    } else {
        m_Geometry.Reset(0, 0);
    }
    // The highlight falls back to node 0, moves to the equipped node if there is one, and finally
    // to the node whose button has the focus. With node 3 equipped and node 7 focused the result
    // is 7, so the information matches what the player is pointing at.
    m_Highlight = 0;
    for (DWORD n = 0; n < kWeaponNodeCount; ++n) {
        if (m_Tree.GetNode(n).equipped) {
            m_Highlight = n;
        }
    }
    for (DWORD n = 0; n < kWeaponNodeCount; ++n) {
        GsUIF::CItem* item = m_TreeButtons[n].GetItem();
        if (item != nullptr && item->HasFocus()) {
            m_Highlight = n;
        }
    }
    hr = m_Preview.Assign(member);
    if (SUCCEEDED(hr)) {
        hr = m_Preview.RecalcStats(true);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Has to follow both the evaluation and the choice of highlight, as it reads the node state of
    // m_Highlight.
    FillInformation();
    ApplyZoom();
    return S_OK;
}

// Fills name, description, materials and the preview character from the highlighted node. It has
// to be called again whenever m_Highlight or the tree changes.
void CTWork_GmWeapon::FillInformation() {
    // The rows are cleared before the early return below, so an unknown node doesn't show the
    // materials of the node highlighted before it.
    for (DWORD i = 0; i < 5; ++i) {
        m_Materials[i].SetTextString(u"");
        m_Owned[i] = 0;
        m_Sufficient[i] = 0;
    }
    const SWeaponNodeState& node = m_Tree.GetNode(m_Highlight);
    m_PreviewButton.SetDisabled(node.weapon == nullptr || !node.known);
    // An unknown or empty node reveals nothing: its name becomes question marks, and the preview
    // button is disabled.
    if (node.weapon == nullptr || !node.known) {
        m_Name.SetTextString(u"？？？");
        m_Description.SetTextString(u"");
        return;
    }
    m_Name.SetTextString(node.weapon->displayName);
    m_Description.SetTextString(node.weapon->text);
    for (DWORD i = 0; node.recipe != nullptr && i < 5; ++i) {
        const SWeaponMaterial& material = node.recipe->materials[i];
        const CItemData* owned = GetItemStock()->FindItem(material.itemName);
        // An item absent from the stock counts as 0 owned. The flag is then 1 from the exact
        // amount on: for a count of 5, owning 4 gives 0 and owning 5 gives 1.
        m_Owned[i] = owned != nullptr ? owned->GetCount() : 0;
        m_Sufficient[i] = m_Owned[i] >= material.count ? 1 : 0;
        if (const SItemData* define = GetItemDefineList()->FindItem(material.itemName)) {
            m_Materials[i].SetTextString(define->name);
        }
    }
    CCharData* member = GetShownCharacter();
    // The member is assigned afresh each time, so the trial weapon of the node highlighted before
    // does not carry over. Without a member, E_FAIL skips the remaining steps and is logged.
    HRESULT hr = member != nullptr ? m_Preview.Assign(member) : E_FAIL;
    if (SUCCEEDED(hr)) {
        hr = m_Preview.RecalcStats(true);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Preview.EquipWeapon(node.weapon->keyName);
    }
    if (SUCCEEDED(hr)) {
        // The second recalculation brings the weapon just equipped into the figures; the first one
        // covered the member as assigned.
        hr = m_Preview.RecalcStats(true);
    }
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
}

void CTWork_GmWeapon::ApplyZoom() {
    m_Geometry.SetZoomedOut(m_Geometry.IsZoomedOut());
    PlaceButtons();
}

// Brings the buttons in line with the node states, the icon sheet and the geometry. It has to run
// after a change to any of these, which is why zooming, scrolling and LoadTree all end here.
void CTWork_GmWeapon::PlaceButtons() {
    RefreshSheetButtons();
    for (DWORD n = 0; n < kWeaponNodeCount; ++n) {
        const SWeaponNodeState& node = m_Tree.GetNode(n);
        CGsMenuButton& button = m_TreeButtons[n];
        const SWeaponRect icon = GetWeaponIconRect(n, node);
        // The icon rectangle holds edges while a piece holds a size: left 40 and right 90 become a
        // width of 50.
        const SGameMenuPiece piece =
            Piece(icon.left, icon.top, icon.right - icon.left, icon.bottom - icon.top);
        button.SetPieces(&piece, &piece, m_Icons.GetVideo());
        // A disabled button still gets focus and click notifications; OnNotify answers its click
        // with a sound and doesn't open the detail window.
        button.SetDisabled(!node.known);
        button.SetScale(m_Geometry.GetScale());
        // A node without layout data has no place in the tree, so its button keeps its earlier
        // position and size.
        if (node.info == nullptr) {
            continue;
        }
        const SWeaponRect place = m_Geometry.PlaceButton(node.info->x, node.info->y);
        button.SetPosition(place.left, place.top);
        button.SetSize(place.right - place.left, place.bottom - place.top);
    }
}

// Just the sign of step matters: above zero takes the forward neighbour, otherwise the backward
// one.
void CTWork_GmWeapon::SwitchMember(int step) {
    const DWORD next = m_Neighbours[step > 0 ? 0 : 1];
    // A neighbour equal to the current member means there is nobody to switch to, so the costly
    // reload is skipped.
    if (next == m_Member) {
        return;
    }
    m_Member = next;
    const HRESULT hr = LoadTree();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    const SWeaponNodeState& node = m_Tree.GetNode(m_Highlight);
    if (node.weapon != nullptr) {
        m_pResources->ShowStatusPictureByName(node.weapon, -400, !node.known);
    } else {
        m_pResources->ShowCharaStatusPicture(GetShownCharacter(), -400, false);
    }
    // The buttons may have moved under a pointer that stands still, so the hit test is requested
    // without waiting for mouse movement.
    m_pControl->RequestHitTest();
}

// Swaps the tree picture for the one named after the node's weapon key. If no such picture is
// found, LoadNamedPicture leaves the current one in place; LoadTree brings back the member's plain
// tree.
void CTWork_GmWeapon::LoadEdgePicture(DWORD node) {
    const SWeaponNodeState& state = m_Tree.GetNode(node);
    if (state.weapon == nullptr) {
        return;
    }
    WCHAR name[64] = {};
    mirabu::FormatW(name, 64, u"%s.png", state.weapon->keyName);
    const HRESULT hr =
        LoadNamedPicture(&m_TreePicture, u"GameMenu_WeaponTreeEdge.kav", name, m_pResources);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : \"%s\" hr=0x%08x", name, DWORD(hr));
    }
}

// ---- help text and focus

void CTWork_GmWeapon::SetHelp(const WCHAR* text) {
    // The text is kept in m_Help so that Preview can save it and PreviewClose restore it. Null
    // becomes an empty string, because std::u16string can't be assigned from a null pointer.
    m_Help = text != nullptr ? text : u"";
    m_pResources->SetFooterText(m_Help.c_str());
}

void CTWork_GmWeapon::DefaultHelp() {
    SetHelp(IsCrafting() ? kHelpCrafting : kHelpEquipment);
}

// After mouse input the pointer position decides the focus. After key input there is no such
// position, so the focus goes back to the node whose detail window was open.
void CTWork_GmWeapon::ReturnFocusToTree() {
    m_pItem->Enable(true);
    if (m_Pointer != 0) {
        m_pControl->RequestHitTest();
    } else {
        m_TreeButtons[m_DetailNode].SetFocus(true);
    }
}

void CTWork_GmWeapon::ReturnFocusToDetail() {
    m_pItem->Enable(true);
    if (m_Pointer != 0) {
        // With key input and no action button, no focus is set here.
        m_pControl->RequestHitTest();
    } else if (m_Action.GetItem() != nullptr) {
        m_Action.SetFocus(true);
    }
}

HRESULT CTWork_GmWeapon::Activate() {
    // The flag is set in each state, but the widgets are enabled just in the tree state, so a call
    // during a dialog or a fade doesn't open them to input.
    m_Activated = 1;
    if (m_State == StateTree && m_pItem != nullptr) {
        m_pItem->Enable(true);
        if (m_Pointer != 0) {
            m_pControl->RequestHitTest();
        }
    }
    return S_OK;
}

// Used to go back to m_SavedState. A value beyond the table is logged and refused, and the current
// state stays.
void CTWork_GmWeapon::SetState(DWORD state) {
    if (state >= kStateCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error : state %u", state);
        return;
    }
    m_State = state;
}

// ---- dialogs

bool CTWork_GmWeapon::IsDialogRunning() {
    // The waiting states poll this once per frame. When the task has ended the pointer is dropped
    // as well, so Reset won't kill a task that is already gone.
    if (m_pDialog != nullptr && IsTaskActive(m_pDialog)) {
        return true;
    }
    m_pDialog = nullptr;
    return false;
}

HRESULT CTWork_GmWeapon::StartQuery(const WCHAR* message, const WCHAR* yes, const WCHAR* no) {
    SQueryRecord record;
    record.message = message;
    record.captions[0] = yes;
    record.captions[1] = no;
    // Cleared before the start so an answer from an earlier query can't be taken for this one. The
    // dialog writes its result through the address passed below, and the handlers take 1 as a yes.
    m_Answer = 0;
    const HRESULT hr =
        GetWeaponPageServices().startQuery(&m_pDialog, m_pTask, kDialogMovePriority,
                                           kDialogDrawPriority, &m_Answer, &m_Pointer, record);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // The success code 1 is passed on unchanged: it means the query is switched off and no dialog
    // will answer, so the caller has to set m_Answer itself.
    return hr;
}

HRESULT CTWork_GmWeapon::StartMessage(const WCHAR* message) {
    const HRESULT hr = GetWeaponPageServices().startMessage(
        &m_pDialog, m_pTask, kDialogMovePriority, kDialogDrawPriority, &m_Pointer, message,
        CONFIRM_ALWAYS, 0, 0);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Success codes are folded into S_OK, since a message has no answer a caller would have to
    // supply.
    return S_OK;
}

// ---- states

HRESULT CTWork_GmWeapon::Run(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (m_State < kStateCount) {
        const StateProc proc = kStates[m_State];
        hr = (this->*proc)(elapsedMs);
    }
    if (FAILED(hr)) {
        return hr;
    }
    m_Fade.AdvanceMs(elapsedMs);
    m_PreviewFade.AdvanceMs(elapsedMs);
    // IdHelp is the upper bound, so it has to stay the largest button id; a button with a higher
    // id would not be updated.
    for (WORD id = 0; id <= IdHelp; ++id) {
        if (CGsMenuButton* button = GetButton(id)) {
            button->Update(elapsedMs);
        }
    }
    m_EdgeBlink.Update(elapsedMs);
    m_MarkBob.Update(elapsedMs);
    // Stored after the handler has run, because TreeInput needs the position of the frame before
    // to work out how far the mouse was dragged.
    m_PreviousMouseY = g_Input.GetMouseY();
    return S_OK;
}

// Starts the fade-in and, on a crafting page, a message at the same time; FadeIn waits for both to
// end.
HRESULT CTWork_GmWeapon::Open(DWORD) {
    m_pTask->Show();
    m_Alpha = 0;
    m_PreviewAlpha = 0;
    m_Fade.StartMs(kFadeMs, 0, 255, 0);
    if (IsCrafting()) {
        const HRESULT hr = StartMessage(u"５人の「!」マークの付いている武器を作成してください。");
        if (FAILED(hr)) {
            return hr;
        }
    }
    m_State = 2;
    return S_OK;
}

HRESULT CTWork_GmWeapon::FadeIn(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    // The dialog is looked at once the fade has finished, so closing the message early doesn't cut
    // the fade short.
    if (m_Fade.IsRunning() || IsDialogRunning()) {
        return S_OK;
    }
    m_Alpha = 255;
    m_State = StateTree;
    return S_OK;
}

HRESULT CTWork_GmWeapon::Leave(DWORD) {
    // The menu gets the page result as the fade-out begins, not when it ends.
    SendGameMenuPageResult(m_pTask, 0, 0, 0);
    m_Fade.StartMs(kFadeMs, 255, 0, 0);
    m_State = 4;
    return S_OK;
}

HRESULT CTWork_GmWeapon::FadeOut(DWORD) {
    m_Alpha = static_cast<WORD>(m_Fade.GetValue());
    if (m_Fade.IsRunning()) {
        return S_OK;
    }
    m_Alpha = 0;
    m_State = StateStopped;
    // The task is stopped once the page is fully transparent; the stopped state set just before
    // makes a further Run do nothing.
    StopTask(m_pTask);
    return S_OK;
}

// Handles at most one kind of command per frame, in a fixed order: leaving, switching member,
// zooming. The first that applies returns, and scrolling is reached if none did.
HRESULT CTWork_GmWeapon::TreeInput(DWORD) {
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    const UINT64 pressed = g_Input.GetPressedActions();
    const UINT64 held = g_Input.GetHeldActions();
    const UINT64 released = g_Input.GetReleasedActions();
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        // Remembers whether the mouse or a key was used last; the focus methods and the dialogs
        // depend on it.
        m_Pointer = (pressed & kActionRightClick) != 0 ? 1 : 0;
        m_pResources->SetPointerInput(m_Pointer != 0);
        // A crafting page can't be left while targets remain. The widgets stay enabled on this
        // path, so LeaveRefusedWait can go straight back to the tree state.
        if (IsCrafting() && !m_Tree.GetTargets().empty()) {
            m_State = StateLeaveRefused;
        } else {
            m_pItem->Enable(false);
            PlayStaticSe(4);
            m_State = StateLeave;
        }
        return S_OK;
    }
    const INT32 x = g_Input.GetMouseX();
    const INT32 y = g_Input.GetMouseY();
    const bool overTree = InTreeView(x, y);
    const INT32 notches = g_WheelNotches;
    // The wheel has two meanings: over the tree it scrolls, elsewhere it switches the member,
    // where a positive notch count means the previous one.
    const bool wheelSwitch = notches != 0 && !overTree;
    if ((pressed & kActionPreviousPage) != 0 || (wheelSwitch && notches > 0)) {
        PlayStaticSe(1);
        m_Pointer = wheelSwitch ? 1 : 0;
        SwitchMember(-1);
        return S_OK;
    }
    if ((pressed & kActionNextPage) != 0 || (wheelSwitch && notches < 0)) {
        PlayStaticSe(1);
        m_Pointer = wheelSwitch ? 1 : 0;
        SwitchMember(1);
        return S_OK;
    }
    // While a widget holds the mouse, the press belongs to that widget, so neither a zoom nor a
    // drag may start from it.
    const bool captured = m_pControl->IsCaptured();
    if ((pressed & kActionLeftClick) != 0 && !captured) {
        // A left press on empty space arms the zoom, and the release carries it out. In between,
        // vertical movement or a button gaining focus disarms it, which is how a click is told
        // from a drag.
        m_PendingZoom = 1;
    }
    const bool menu = (pressed & kActionMenu) != 0;
    const bool leftHeld = (held & kActionLeftClick) != 0;
    const INT32 dy = y - m_PreviousMouseY;
    // Pressing at y = 200 and releasing at 200 toggles the zoom; moving to 203 gives dy = 3, which
    // cancels it and scrolls by 3 instead. Sideways movement alone doesn't cancel it.
    if (leftHeld && !captured && dy != 0) {
        m_PendingZoom = 0;
    }
    // The menu key toggles the zoom at once and needs no armed click.
    if (((m_PendingZoom != 0 && (released & kActionLeftClick) != 0) || menu) && !captured) {
        PlayStaticSe(1);
        m_Pointer = menu ? 0 : 1;
        m_PendingZoom = 0;
        m_Geometry.SetZoomedOut(!m_Geometry.IsZoomedOut());
        PlaceButtons();
        return S_OK;
    }
    if (leftHeld && !captured && !m_Geometry.IsZoomedOut() && dy != 0) {
        // ScrollBy tells whether the view moved; at the end of the range the layout is left as it
        // is.
        if (m_Geometry.ScrollBy(dy)) {
            PlaceButtons();
        }
        m_pControl->RequestHitTest();
    }
    if (notches != 0 && overTree) {
        if (m_Geometry.ScrollBy(kWheelStep * notches)) {
            PlaceButtons();
            PlayStaticSe(0);
        }
        m_pControl->RequestHitTest();
    }
    return S_OK;
}

HRESULT CTWork_GmWeapon::OpenDetail(DWORD) {
    m_DetailAlpha = 255;
    // Has to be decided before the buttons are created: the action picks the picture, decides
    // whether an action button exists at all, and indexes the help text.
    m_DetailAction = ChooseWeaponDetailAction(m_Tree.GetNode(m_DetailNode), IsCrafting());
    const HRESULT hr = CreateDetailButtons();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    // Click disabled the widgets so that nothing else could be chosen; they are enabled again now
    // that the new buttons exist.
    m_pItem->Enable(true);
    m_pControl->RequestHitTest();
    SetHelp(kDetailHelp[m_DetailAction]);
    m_State = StateDetail;
    return S_OK;
}

// Watches just for cancelling; the action and close buttons arrive through OnNotify and Click.
HRESULT CTWork_GmWeapon::Detail(DWORD) {
    if ((g_Input.GetPressedActions() & (kActionRightClick | kActionCancel)) != 0) {
        PlayStaticSe(4);
        m_pItem->Enable(false);
        m_State = StateCloseDetail;
    }
    return S_OK;
}

HRESULT CTWork_GmWeapon::CloseDetail(DWORD) {
    // The buttons go before the focus is returned, so the hit test can't land on a button of the
    // closed window.
    DestroyDetailButtons();
    DefaultHelp();
    ReturnFocusToTree();
    m_DetailAlpha = 0;
    m_State = StateTree;
    return S_OK;
}

HRESULT CTWork_GmWeapon::AskEquip(DWORD) {
    const HRESULT hr = StartQuery(
        u"装備を変更すると、使用できるスキルが変化します。\n装備を変更してもよろしいですか？",
        u"はい", u"キャンセル");
    if (FAILED(hr)) {
        return hr;
    }
    // With the query switched off, equipping counts as agreed: Equip finds no dialog running and
    // reads a yes on the next frame.
    if (hr == 1) {
        m_Answer = 1;
    }
    m_State = 10;
    return S_OK;
}

HRESULT CTWork_GmWeapon::Equip(DWORD) {
    if (IsDialogRunning()) {
        return S_OK;
    }
    // Whatever is not 1 counts as a refusal, including the 0 left by a dialog that ended without
    // an answer. The detail window is still there, so it just gets its focus back.
    if (m_Answer != 1) {
        ReturnFocusToDetail();
        m_State = StateDetail;
        return S_OK;
    }
    m_Tree.Equip(GetShownCharacter(), m_DetailNode);
    // The equipped weapon has changed, so node states, highlight and preview are rebuilt before
    // the detail window closes.
    const HRESULT hr = LoadTree();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    m_State = StateCloseDetail;
    return S_OK;
}

HRESULT CTWork_GmWeapon::AskCraft(DWORD) {
    const SWeaponData* weapon = m_Tree.GetNode(m_DetailNode).weapon;
    WCHAR message[256] = {};
    mirabu::FormatW(message, 256, u"%s を作成します。\nよろしいですか？",
                    weapon != nullptr ? weapon->displayName : u"");
    const HRESULT hr = StartQuery(message, u"はい", u"キャンセル");
    if (FAILED(hr)) {
        return hr;
    }
    if (hr == 1) {
        m_Answer = 1;
    }
    m_State = 12;
    return S_OK;
}

HRESULT CTWork_GmWeapon::Craft(DWORD) {
    if (IsDialogRunning()) {
        return S_OK;
    }
    if (m_Answer != 1) {
        ReturnFocusToDetail();
        m_State = StateDetail;
        return S_OK;
    }
    CCharData* member = GetShownCharacter();
    // The weapon is read before crafting, because LoadTree rebuilds the node states and the
    // message below still needs the name.
    const SWeaponData* weapon = m_Tree.GetNode(m_DetailNode).weapon;
    // Blueprints completed by this craft are collected in m_NewBlueprints and announced one at a
    // time by the blueprint states, after the equip question.
    m_Tree.Craft(member, m_DetailNode, &m_NewBlueprints);
    HRESULT hr = LoadTree();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    WCHAR message[256] = {};
    mirabu::FormatW(message, 256,
                    u"「%s」を装備しますか？\n装備を変更すると、使用できるスキルが変化します。",
                    weapon != nullptr ? weapon->displayName : u"");
    hr = StartQuery(message, u"はい", u"いいえ");
    if (FAILED(hr)) {
        return hr;
    }
    // Switched off, the crafted weapon stays unequipped.
    if (hr == 1) {
        m_Answer = 2;
    }
    m_State = 13;
    return S_OK;
}

HRESULT CTWork_GmWeapon::EquipAfterCraft(DWORD) {
    if (IsDialogRunning()) {
        return S_OK;
    }
    // A refusal skips just the equipping; both answers go on to the blueprint messages.
    if (m_Answer == 1) {
        m_Tree.Equip(GetShownCharacter(), m_DetailNode);
        const HRESULT hr = LoadTree();
        if (FAILED(hr)) {
            LogPrintf(SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
        }
    }
    m_State = 14;
    return S_OK;
}

// Together with BlueprintWait this forms a loop that ends when the list is empty. Two new
// blueprints run through states 14, 15, 14, 15, 14 and then close the detail window.
HRESULT CTWork_GmWeapon::BlueprintMessage(DWORD) {
    if (m_NewBlueprints.empty()) {
        m_State = StateCloseDetail;
        return S_OK;
    }
    PlayStaticSe(kBlueprintSound);
    CCharData* member = GetShownCharacter();
    const SCharDefineData* define = member != nullptr ? member->GetDefine() : nullptr;
    WCHAR message[256] = {};
    mirabu::FormatW(message, 256, u"「%s」の武器\n「%s」の設計図が完成した！",
                    define != nullptr ? define->displayName : u"", m_NewBlueprints.front().c_str());
    const HRESULT hr = StartMessage(message);
    if (FAILED(hr)) {
        return hr;
    }
    m_State = 15;
    return S_OK;
}

HRESULT CTWork_GmWeapon::BlueprintWait(DWORD) {
    if (IsDialogRunning()) {
        return S_OK;
    }
    // The first entry is removed after its message has closed. The list can't be empty here,
    // because BlueprintMessage enters this state just when it has shown an entry.
    m_NewBlueprints.erase(m_NewBlueprints.begin());
    m_State = 14;
    return S_OK;
}

HRESULT CTWork_GmWeapon::Help(DWORD) {
    m_pItem->Enable(false);
    m_pResources->GetHelpImage()->Show(IsCrafting() ? 7 : 0);
    m_State = 17;
    return S_OK;
}

HRESULT CTWork_GmWeapon::HelpWait(DWORD) {
    if ((g_Input.GetPressedActions() & (kActionRightClick | kActionCancel)) != 0) {
        PlayStaticSe(4);
        m_pResources->GetHelpImage()->Hide();
        m_State = 18;
    }
    return S_OK;
}

HRESULT CTWork_GmWeapon::HelpClose(DWORD) {
    m_pItem->Enable(true);
    m_pControl->RequestHitTest();
    // Goes back to the state that Click saved, so the page resumes where the help was opened.
    SetState(m_SavedState);
    return S_OK;
}

HRESULT CTWork_GmWeapon::Preview(DWORD) {
    m_pItem->Enable(false);
    // Has to be saved before the next line overwrites it; PreviewClose puts it back.
    m_SavedHelp = m_Help;
    SetHelp(kHelpWholeBody);
    SkipFrameTime();
    // The picture belongs to the highlighted node, not to m_DetailNode, and its file name is the
    // weapon's key with .png added.
    const SWeaponData* weapon = m_Tree.GetNode(m_Highlight).weapon;
    if (weapon == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no weapon");
    }
    BYTE restrictions[4] = {};
    GetGameMenuRestrictions(restrictions);
    const WCHAR* container = restrictions[kRestrictSpArmor] != 0 ? u"WeaponPreviewPicture2.kav"
                                                                 : u"WeaponPreviewPicture.kav";
    WCHAR name[64] = {};
    mirabu::FormatW(name, 64, u"%s.png", weapon->keyName);
    const HRESULT hr = LoadNamedPicture(&m_PreviewPicture, container, name, m_pResources);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : \"%s\" hr=0x%08x", name, DWORD(hr));
    }
    // The fade starts after the picture has loaded, so a failed load never begins one.
    m_PreviewFade.StartMs(kPreviewFadeMs, 0, 255, 0);
    m_State = 20;
    return S_OK;
}

HRESULT CTWork_GmWeapon::PreviewShown(DWORD) {
    m_PreviewAlpha = static_cast<WORD>(m_PreviewFade.GetValue());
    // Input is ignored until the picture is fully shown, so the click that opened it can't close
    // it at once.
    if (m_PreviewFade.IsRunning()) {
        return S_OK;
    }
    const UINT64 closing = kActionLeftClick | kActionRightClick | kActionDecide | kActionCancel;
    if ((g_Input.GetPressedActions() & closing) != 0) {
        PlayStaticSe(4);
        m_PreviewFade.StartMs(kPreviewFadeMs, 255, 0, 0);
        m_State = 21;
    }
    return S_OK;
}

HRESULT CTWork_GmWeapon::PreviewClose(DWORD) {
    m_PreviewAlpha = static_cast<WORD>(m_PreviewFade.GetValue());
    if (m_PreviewFade.IsRunning()) {
        return S_OK;
    }
    // Set explicitly so that no trace of the picture remains, whatever value the fade ended on.
    m_PreviewAlpha = 0;
    m_pItem->Enable(true);
    m_pControl->RequestHitTest();
    SetHelp(m_SavedHelp.c_str());
    SetState(m_SavedState);
    return S_OK;
}

HRESULT CTWork_GmWeapon::LeaveRefused(DWORD) {
    const HRESULT hr = StartMessage(u"まだ作成されていない武器があります。");
    if (FAILED(hr)) {
        return hr;
    }
    m_State = 23;
    return S_OK;
}

HRESULT CTWork_GmWeapon::LeaveRefusedWait(DWORD) {
    if (!IsDialogRunning()) {
        m_State = StateTree;
    }
    return S_OK;
}

// ---- widget notifications

void CTWork_GmWeapon::Click(WORD id) {
    PlayStaticSe(1);
    if (id < kWeaponNodeCount) {
        // Kept apart from m_Highlight, which follows the focus; equipping and crafting use the
        // node that was clicked.
        m_DetailNode = id;
        // Blocks further clicks until the next handler has run, so a second one can't replace the
        // chosen state.
        m_pItem->Enable(false);
        m_State = StateOpenDetail;
        return;
    }
    switch (id) {
        case IdNext:
            SwitchMember(1);
            break;
        case IdPrevious:
            SwitchMember(-1);
            break;
        case IdPreview:
            // Saved before m_State is overwritten, so that PreviewClose can return to it.
            m_SavedState = m_State;
            m_pItem->Enable(false);
            m_State = StatePreview;
            break;
        case IdAction:
            // The action button exists only for an action.
            m_pItem->Enable(false);
            m_State = m_DetailAction == WeaponDetailEquip ? StateAskEquip : StateAskCraft;
            break;
        case IdClose:
            m_pItem->Enable(false);
            m_State = StateCloseDetail;
            break;
        case IdHelp:
            m_SavedState = m_State;
            m_pItem->Enable(false);
            m_State = StateHelp;
            break;
        default:
            break;
    }
}

void CTWork_GmWeapon::OnNotify(const GsUIF::SNotify* notify) {
    const WORD id = notify->item->GetId();
    CGsMenuButton* button = GetButton(id);
    if (button == nullptr) {
        return;
    }
    const bool tree = id < kWeaponNodeCount;
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY: {
            button->SetSelectMode(1);
            // The pointer or the focus has reached a button, so a click begun on empty space must
            // no longer toggle the zoom.
            m_PendingZoom = 0;
            if (tree) {
                // Compared before m_Highlight is overwritten. Focus coming back to the same node
                // then doesn't load its status picture again.
                const bool changed = m_Highlight != id;
                m_Highlight = id;
                m_Hover = id;
                FillInformation();
                const SWeaponNodeState& node = m_Tree.GetNode(id);
                if (node.weapon != nullptr) {
                    LoadEdgePicture(id);
                }
                m_EdgeBlink.SetPhase(0.5f);
                if (changed && node.weapon != nullptr) {
                    m_pResources->ShowStatusPictureByName(node.weapon, -400, !node.known);
                }
                SetHelp(GetWeaponNodeHelpText(node, IsCrafting()));
            } else if (id == IdNext || id == IdPrevious) {
                SetHelp(kHelpMember);
            } else if (id == IdPreview) {
                SetHelp(kHelpPreview);
            } else if (id == IdAction) {
                SetHelp(m_DetailAction == WeaponDetailEquip ? kHelpEquip : kHelpCraft);
            } else if (id == IdClose) {
                SetHelp(kHelpClose);
            }
            PlayStaticSe(0);
            break;
        }
        case GsUIF::NOTIFY_PRESS:
            button->SetSelectMode(2);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            button->SetSelectMode(0);
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->SetSelectMode(0);
            if (tree) {
                // Just the hover mark is cleared; m_Highlight stays, so the information of the
                // last node remains on display.
                m_Hover = kNoNode;
            }
            // Falls back to the text of the current view: the detail window's own line while it is
            // open, the page's general help otherwise.
            if (m_State == StateDetail) {
                SetHelp(kDetailHelp[m_DetailAction]);
            } else {
                DefaultHelp();
            }
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // A click notification comes from the mouse, a decide notification from a key. This is
            // stored before Click runs, so that later focus handling and dialogs know which one
            // was used.
            m_Pointer = notify->code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            m_pResources->SetPointerInput(m_Pointer != 0);
            button->SetSelectMode(1);
            if (button->IsDisabled()) {
                PlayStaticSe(0);
            } else {
                Click(id);
            }
            break;
        default:
            break;
    }
}

DWORD CTWork_GmWeapon::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user) {
    // Messages other than notifications, and calls without a parameter or an owner, go to the
    // default procedure.
    if (message != GsUIF::FM_NOTIFY || parameter == nullptr || user == 0) {
        return GsUIF::DefaultItemProc(item, message, parameter, user);
    }
    auto* work = reinterpret_cast<CTWork_GmWeapon*>(user);
    const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
    // Accepts notifications from direct children of the page's item; others are dropped, yet still
    // reported as handled with 0.
    if (notify->item != nullptr && notify->item->GetParent() == work->m_pItem) {
        work->OnNotify(notify);
    }
    return 0;
}

// Called by the item's rectangle test once the point is inside the rectangle: a button scrolled
// out of the tree view is not hit.
bool CTWork_GmWeapon::TreeHitTest(GsUIF::CItem*, INT32 x, INT32 y) {
    return InTreeView(x, y);
}
