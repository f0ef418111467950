// The save/load screen's items, navigation, pictures and drawing.
#include "common/savecontrol/savedatawindow/SaveDataWindow.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/GsCopy.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr WCHAR kAtlasArchive[] = u"wnd.arc";
constexpr WCHAR kAtlasName[] = u"SaveDataWindow.kav";
constexpr WORD kRootId = 1100;
constexpr DWORD kButtonFlags = 5;
constexpr DWORD kSeFocus = 0;
constexpr DWORD kMoveLeft = 0x200;
constexpr DWORD kMoveRight = 0x300;

GsUIF::CControl& Control() {
    return GetDialogControl();
}

bool IsSlot(DWORD id) {
    return id >= SDB_SLOT && id < SDB_PAGE_TAB;
}
bool IsTab(DWORD id) {
    return id >= SDB_PAGE_TAB && id < SDB_QUIT;
}

// Button rectangles: x, y, width, height.
RECT ButtonRect(DWORD id) {
    // The right and bottom members carry width and height here, not edges; CreateItems copies them
    // as sizes.
    if (id < SDB_SLOT) {
        return RECT{64, 535 + 34 * static_cast<LONG>(id), 94, 27};
    }
    if (IsSlot(id)) {
        const LONG i = static_cast<LONG>(id - SDB_SLOT);
        // Slots fill the left column first. Id 9 gives i = 7, so column 1 and row 2: x = 17 + 383
        // = 400, y = 40 + 194 = 234. Rows are 97 apart but 98 high, so neighbouring frames share
        // one pixel line.
        return RECT{17 + 383 * (i / 5), 40 + 97 * (i % 5), 383, 98};
    }
    if (id < SDB_AUTO_TAB) {
        // The ten numbered tabs are 37 apart, so id 14 starts at x = 173 + 74 = 247.
        return RECT{173 + 37 * static_cast<LONG>(id - SDB_PAGE_TAB), 537, 27, 21};
    }
    // Kept in id order from SDB_AUTO_TAB: auto tab, quick tab, quit, title, close, previous page,
    // next page. Id 24 reads entry 2, at x = 590.
    static const RECT kOthers[] = {
        {543, 537, 65, 21},  {618, 537, 87, 21}, {590, 567, 148, 31}, {440, 567, 148, 31},
        {290, 567, 148, 31}, {7, 537, 48, 49},   {743, 537, 48, 49},
    };
    return kOthers[id - SDB_AUTO_TAB];
}

constexpr SaveDataPicture Pic(INT32 x, INT32 y, INT32 w, INT32 h, DWORD blend = 0) {
    return SaveDataPicture{0, 0, x, y, w, h, blend};
}
// Like Pic, but with a drawing offset from the button's corner, for pictures larger than or
// shifted against the button.
constexpr SaveDataPicture PicAt(INT32 ox, INT32 oy, INT32 x, INT32 y, INT32 w, INT32 h) {
    return SaveDataPicture{ox, oy, x, y, w, h, 0};
}

// Normal, focused (also pressed) and, as background, the normal picture again.
struct SPlainSet {
    SaveDataPicture normal;
    SaveDataPicture focused;
    // The set holds addresses inside this object, so the object must outlive every button that
    // uses the set. The constant arrays below meet that.
    SaveDataPictureSet Set() const {
        return {&normal, &focused, &focused, &normal, &normal, nullptr};
    }
};

// Indexed by mode: save, load, delete.
const SPlainSet kModeSets[3] = {
    {Pic(197, 223, 94, 27), Pic(197, 251, 94, 27)},
    {Pic(292, 223, 94, 27), Pic(292, 251, 94, 27)},
    {Pic(387, 223, 94, 27), Pic(387, 251, 94, 27)},
};
// Indexed by id less SDB_QUIT, so the order must follow the ids: quit, title, close, previous
// page, next page. The focused arrows use additive blending.
const SPlainSet kCommandSets[5] = {
    {Pic(683, 124, 148, 31), Pic(683, 156, 148, 31)},
    {Pic(534, 124, 148, 31), Pic(534, 156, 148, 31)},
    {Pic(385, 124, 148, 31), Pic(385, 156, 148, 31)},
    {Pic(1, 223, 48, 49), Pic(50, 223, 48, 49, BLEND_ADD)},
    {Pic(99, 223, 48, 49), Pic(148, 223, 48, 49, BLEND_ADD)},
};

struct STabPictures {
    SaveDataPicture normal;
    SaveDataPicture focusBackground;
    SaveDataPicture mark;
};

// The table is filled on the first call and stays in static storage, because TabSet keeps pointers
// into it.
const STabPictures& TabPictures(DWORD tab) {
    static const STabPictures* const kTabs = [] {
        static STabPictures tabs[kSaveDataPages];
        for (INT32 i = 0; i < 10; ++i) {
            // Source columns are 28 apart, so tab 3 starts at x = 385 + 84 = 469.
            tabs[i] = {Pic(385 + 28 * i, 188, 27, 21), PicAt(-6, -9, 482, 210, 41, 39),
                       PicAt(-6, -9, 524, 210, 40, 40)};
        }
        // The two named tabs are wider, so their offsets move right to keep the same glow near the
        // middle: 13 plus half of 41 is about 33 of 65 pixels.
        tabs[10] = {Pic(665, 188, 65, 21), PicAt(13, -9, 482, 210, 41, 39),
                    PicAt(13, -9, 524, 210, 40, 40)};
        tabs[11] = {Pic(731, 188, 87, 21), PicAt(25, -9, 482, 210, 41, 39),
                    PicAt(25, -9, 524, 210, 40, 40)};
        return tabs;
    }();
    return kTabs[tab];
}

const SaveDataPictureSet& TabSet(DWORD tab) {
    static const SaveDataPictureSet* const kSets = [] {
        static SaveDataPictureSet sets[kSaveDataPages];
        for (DWORD i = 0; i < kSaveDataPages; ++i) {
            const STabPictures& p = TabPictures(i);
            // The face stays the same whether normal, focused or pressed. Focus shows through the
            // separate background picture, and the last entry marks the current page.
            sets[i] = {&p.normal, &p.normal, &p.normal, nullptr, &p.focusBackground, &p.mark};
        }
        return sets;
    }();
    return kSets[tab];
}

// Valid for modes 0 to 2 only; SAVEWIN_MODE_RETURN_TO_TITLE has no pictures and would index past
// the table.
const SaveDataPictureSet& ModeSet(DWORD mode) {
    static const SaveDataPictureSet kSets[3] = {kModeSets[0].Set(), kModeSets[1].Set(),
                                                kModeSets[2].Set()};
    return kSets[mode];
}

// Valid for ids SDB_QUIT to SDB_NEXT_PAGE only.
const SaveDataPictureSet& CommandSet(DWORD id) {
    static const SaveDataPictureSet kSets[5] = {kCommandSets[0].Set(), kCommandSets[1].Set(),
                                                kCommandSets[2].Set(), kCommandSets[3].Set(),
                                                kCommandSets[4].Set()};
    return kSets[id - SDB_QUIT];
}

// The frame of every slot: a stretched panel behind and as highlight, two empty pictures in
// front. The numbered, auto and quick pages share it.
const SaveDataFrameDesc& SlotFrameDesc() {
    // One picture covers the whole 383 by 98 slot: every part is skipped except the top-left one,
    // which is stretched both ways. The descriptors are static because they point at one another
    // and are handed out by reference.
    static const SaveDataFrameWindow kPanel = [] {
        SaveDataFrameWindow frame{0, 0, 383, 98, 0, {}};
        const INT32 sizes[POLY_FRAME_COUNT] = {383, 0, 98, 0, 0, 0};
        std::copy(std::begin(sizes), std::end(sizes), frame.desc.frame);
        for (SPolyWindowPart& part : frame.desc.parts) {
            part.sizing = POLY_PART_SKIP;
        }
        frame.desc.parts[POLY_PART_TOPLEFT] = {
            1, 124, POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT)};
        return frame;
    }();
    static const SaveDataPicture kEmpty[2] = {};
    static const SaveDataFrameElement kFrame[1] = {{SAVEDATA_ELEMENT_FRAME, &kPanel}};
    static const SaveDataFrameElement kFront[2] = {{SAVEDATA_ELEMENT_PICTURE, &kEmpty[0]},
                                                   {SAVEDATA_ELEMENT_PICTURE, &kEmpty[1]}};
    static const SaveDataFrameDesc kDesc = {kFront, 2, kFrame, 1, kFrame, 1};
    return kDesc;
}

} // namespace

// Must succeed before CreateItems and SetupFrames, which both copy m_pAtlasVideo. Each step runs
// only if the previous one worked, so the file is closed on every path and a failure is logged
// once at the end.
HRESULT CTWork_SaveDataWindow::LoadResources() {
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kAtlasArchive, kAtlasName, nullptr);
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Atlas.LoadFromFile(&file, kAtlasName, nullptr, nullptr);
    }
    file.Close();
    // A load can succeed and still give no first texture; that counts as a failure because
    // everything on the screen is drawn from it.
    if (SUCCEEDED(hr) && m_Atlas.GetAt(0) == nullptr) {
        hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&m_pAtlasVideo, m_Atlas.GetAt(0), 1, false,
                                                 kAtlasName, true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The buttons are children of the root, so destroying the root ends them too. Their pointers are
// cleared afterwards, since Draw and FocusButton take a null item as "no button". Calling it again
// does nothing harmful.
void CTWork_SaveDataWindow::ReleaseItems() {
    if (m_pRoot != nullptr) {
        Control().DestroyItem(m_pRoot);
        m_pRoot = nullptr;
    }
    for (SaveDataButtonEntry& entry : m_Buttons) {
        entry.item = nullptr;
    }
}

// Builds the root and all buttons, replacing any earlier set. The links given here are plain rings
// or links to self; SetupNavigation then joins the groups. After a failure the items already made
// stay under m_pRoot until ReleaseItems.
HRESULT CTWork_SaveDataWindow::CreateItems() {
    GsUIF::CControl& control = Control();
    ReleaseItems();
    control.SetFocus(nullptr, false);
    m_FocusId = SDB_NONE;
    GsUIF::SItemDesc root{};
    root.id = kRootId;
    // The root is only a container over the whole 800 by 600 screen, so it is disabled and its own
    // links stay put.
    root.flags = GsUIF::ITEM_DISABLED;
    root.width = 800;
    root.height = 600;
    root.navUp = root.navDown = root.navLeft = root.navRight = GsUIF::NAV_STAY;
    root.user1 = reinterpret_cast<UINT_PTR>(this);
    HRESULT hr = control.CreateItem(&m_pRoot, nullptr, GsUIF::FORMCLASS_ITEM, &root,
                                    reinterpret_cast<void*>(1));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // ItemProc is static and finds the screen through the user data, so both are set before any
    // button exists that could send a notification.
    m_pRoot->SetProcedure(ItemProc);
    m_pRoot->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_pRoot->SetInputLevel(0xFFFFFFFF);
    const DWORD n = m_SwitchModeCount;
    // Creates one button under the root and resets its entry, so focus, disabled state and alpha
    // from an earlier set do not carry over. The entry is reset only when the item was created.
    auto create = [&](DWORD id, DWORD up, DWORD down, DWORD left, DWORD right) {
        const RECT r = ButtonRect(id);
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(id);
        desc.flags = kButtonFlags;
        desc.x = r.left;
        desc.y = r.top;
        desc.width = r.right;
        desc.height = r.bottom;
        desc.navUp = up;
        desc.navDown = down;
        desc.navLeft = left;
        desc.navRight = right;
        desc.user1 = reinterpret_cast<UINT_PTR>(&m_Buttons[id]);
        desc.user2 = reinterpret_cast<UINT_PTR>(this);
        SaveDataButtonEntry& entry = m_Buttons[id];
        const HRESULT created =
            control.CreateItem(&entry.item, m_pRoot, GsUIF::FORMCLASS_BUTTON, &desc, nullptr);
        if (SUCCEEDED(created)) {
            entry.item->SetInputLevel(control.GetInputLevel(false));
            entry.focusMode = 0;
            entry.disabled = 0;
            entry.alpha = 255;
            entry.face.m_pAtlas = m_pAtlasVideo;
        }
        return created;
    };
    // The switches form a vertical ring: with two of them, id 0 leads to id 1 both up and down.
    // With none the loop does not run, so there is no division by zero. The plain index serves as
    // id because SDB_MODE_SWITCH is 0.
    for (DWORD i = 0; i < n && SUCCEEDED(hr); ++i) {
        hr = create(SDB_MODE_SWITCH + i, (i + n - 1) % n, (i + 1) % n, GsUIF::NAV_STAY,
                    GsUIF::NAV_STAY);
    }
    // The tabs form a horizontal ring of twelve: left of tab 0 is SDB_PAGE_TAB + 11, the quick
    // tab, and right of that is tab 0 again.
    for (DWORD i = 0; i < kSaveDataPages && SUCCEEDED(hr); ++i) {
        hr = create(SDB_PAGE_TAB + i, GsUIF::NAV_STAY, GsUIF::NAV_STAY,
                    SDB_PAGE_TAB + (i + 11) % 12, SDB_PAGE_TAB + (i + 1) % 12);
        m_Buttons[SDB_PAGE_TAB + i].face.m_pSet = &TabSet(i);
    }
    for (DWORD i = 0; i < kSaveDataSlotsPerPage && SUCCEEDED(hr); ++i) {
        const DWORD column = i / 5;
        const DWORD row = i % 5;
        // The same row in the other column. Slot 7 (id 9) is in column 1, row 2, so across is id
        // 4, up is id 8 and down is id 10.
        const DWORD across = SDB_SLOT + (1 - column) * 5 + row;
        hr = create(SDB_SLOT + i, SDB_SLOT + column * 5 + (row + 4) % 5,
                    SDB_SLOT + column * 5 + (row + 1) % 5, across, across);
    }
    for (DWORD id = SDB_QUIT; id < SDB_COUNT && SUCCEEDED(hr); ++id) {
        // Each command button links to itself until SetupNavigation gives it neighbours.
        hr = create(id, id, id, id, id);
        m_Buttons[id].face.m_pSet = &CommandSet(id);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    SetModeButtonPictures();
    // Auto and quick saves can be opened only in load mode, matching the twelve pages PageCount
    // gives there. A disabled button can still hold the focus; OnButtonNotify just drops its
    // decision.
    const bool ringTabs = m_Mode == SAVEWIN_MODE_LOAD;
    m_Buttons[SDB_AUTO_TAB].disabled = ringTabs ? 0 : 1;
    m_Buttons[SDB_QUICK_TAB].disabled = ringTabs ? 0 : 1;
    m_Buttons[SDB_TITLE].disabled = (m_pRequest->flags & SAVEWIN_NO_TITLE) != 0 ? 1 : 0;
    m_Buttons[SDB_QUIT].disabled = (m_pRequest->flags & SAVEWIN_NO_QUIT) != 0 ? 1 : 0;
    return S_OK;
}

// Reads m_SwitchModes, so it has to run again whenever that list changes. The sets are static and
// the stored pointers stay valid.
void CTWork_SaveDataWindow::SetModeButtonPictures() {
    for (DWORD i = 0; i < m_SwitchModeCount; ++i) {
        m_Buttons[SDB_MODE_SWITCH + i].face.m_pSet = &ModeSet(m_SwitchModes[i]);
    }
}

// Joins the separate rings into one map of the screen. It uses the items without a null test, so
// CreateItems must have succeeded, and it names the current page's tab, so the links depend on
// m_Page.
void CTWork_SaveDataWindow::SetupNavigation() {
    const DWORD n = m_SwitchModeCount;
    const DWORD pageTab = SDB_PAGE_TAB + m_Page;
    auto item = [this](DWORD id) { return m_Buttons[id].item; };
    // Without mode switches the links that would name one keep what creation set.
    const bool modes = n > 0;
    const DWORD last = modes ? SDB_MODE_SWITCH + n - 1 : SDB_NONE;
    // All switches get the tab links first; the last one's left and right are then overwritten
    // below, so this order matters.
    for (DWORD i = 0; i < n; ++i) {
        item(SDB_MODE_SWITCH + i)->SetNavigationLeft(SDB_QUICK_TAB);
        item(SDB_MODE_SWITCH + i)->SetNavigationRight(SDB_PAGE_TAB);
    }
    if (modes) {
        // Only the outer ends are changed. With two switches, up from id 0 goes to the bottom-left
        // slot and down from id 1 to the top-left slot, while the links between them stay from
        // creation.
        item(SDB_MODE_SWITCH)->SetNavigationUp(SDB_SLOT + 4);
        item(last)->SetNavigationDown(SDB_SLOT);
        item(last)->SetNavigationLeft(SDB_QUIT);
        item(last)->SetNavigationRight(SDB_CLOSE);
    }
    for (DWORD i = 0; i < kSaveDataPages; ++i) {
        item(SDB_PAGE_TAB + i)->SetNavigationUp(SDB_SLOT + 9);
        item(SDB_PAGE_TAB + i)->SetNavigationDown(SDB_TITLE);
    }
    // Opens the tab ring so that it passes through the first mode switch. Without switches the
    // ring closes on itself as created.
    if (modes) {
        item(SDB_PAGE_TAB)->SetNavigationLeft(SDB_MODE_SWITCH);
        item(SDB_QUICK_TAB)->SetNavigationRight(SDB_MODE_SWITCH);
    }
    item(SDB_SLOT)->SetNavigationUp(SDB_TITLE);
    item(SDB_SLOT + 5)->SetNavigationUp(SDB_TITLE);
    if (modes) {
        // Without mode switches this slot keeps its created link, down to the top of its own
        // column.
        item(SDB_SLOT + 4)->SetNavigationDown(SDB_MODE_SWITCH);
    }
    // Leads to the tab of the page shown: on page 3 that is id 15.
    item(SDB_SLOT + 9)->SetNavigationDown(pageTab);
    // Each row holds a button, its left neighbour and its right neighbour. On screen the order is
    // close, title, quit from left to right, and the last mode switch closes the ring at both
    // ends.
    const DWORD commands[3][3] = {{SDB_QUIT, SDB_TITLE, last},
                                  {SDB_TITLE, SDB_CLOSE, SDB_QUIT},
                                  {SDB_CLOSE, last, SDB_TITLE}};
    for (const auto& c : commands) {
        item(c[0])->SetNavigationUp(pageTab);
        item(c[0])->SetNavigationDown(SDB_SLOT + 5);
        // SDB_NONE stands for the absent mode switch; the button then keeps its link to itself in
        // that direction.
        if (c[1] != SDB_NONE) {
            item(c[0])->SetNavigationLeft(c[1]);
        }
        if (c[2] != SDB_NONE) {
            item(c[0])->SetNavigationRight(c[2]);
        }
    }
    for (const DWORD arrow : {SDB_PREVIOUS_PAGE, SDB_NEXT_PAGE}) {
        // From an arrow, every direction leads to the middle slot of the nearer column: id 4 for
        // the previous-page arrow, id 9 for the next-page arrow.
        const DWORD target = arrow == SDB_PREVIOUS_PAGE ? SDB_SLOT + 2 : SDB_SLOT + 7;
        item(arrow)->SetNavigationUp(target);
        item(arrow)->SetNavigationDown(target);
        item(arrow)->SetNavigationLeft(target);
        item(arrow)->SetNavigationRight(target);
    }
}

// Sets up the backdrop as a single unstretched 800 by 600 part of the atlas, with all other parts
// skipped. It copies m_pAtlasVideo, so LoadResources must have run.
HRESULT CTWork_SaveDataWindow::SetupFrames() {
    SPolyWindowDesc desc;
    const INT32 sizes[POLY_FRAME_COUNT] = {800, 0, 600, 0, 0, 0};
    std::copy(std::begin(sizes), std::end(sizes), desc.frame);
    for (SPolyWindowPart& part : desc.parts) {
        part.sizing = POLY_PART_SKIP;
    }
    desc.parts[POLY_PART_TOPLEFT] = {1, 423, POLY_SIZING_FIXED};
    desc.minWidth = 1;
    desc.minHeight = 1;
    desc.texture = m_pAtlasVideo;
    HRESULT hr = m_Background.Setup(&desc);
    if (SUCCEEDED(hr)) {
        m_Background.SetPosition(0, 0);
        hr = m_Background.SetSize(800, 600);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

bool CTWork_SaveDataWindow::FocusButton(DWORD id) {
    // The range test also turns away SDB_NONE, so callers can pass a remembered id that was never
    // set.
    if (id >= SDB_COUNT || m_Buttons[id].item == nullptr || !m_Buttons[id].item->IsFocusTarget()) {
        return false;
    }
    // OnButtonNotify reads this flag when the focus notification arrives during SetFocus, so it is
    // raised just around that call. Left set, it would silence the player's own cursor moves.
    m_NoFocusSound = 1;
    Control().SetFocus(m_Buttons[id].item, false);
    m_NoFocusSound = 0;
    return true;
}

HRESULT CTWork_SaveDataWindow::PrepareSlotContent(DWORD position) {
    CSaveDataInfo2& info = InfoAt(position);
    CSaveDataContent& content = m_Contents[position];
    const RECT area = {0, 0, static_cast<LONG>(THUMBNAIL_WIDTH),
                       static_cast<LONG>(THUMBNAIL_HEIGHT)};
    HRESULT hr = S_OK;
    // The picture is copied only when both sides exist. A slot without a thumbnail still gets its
    // texts and frame.
    if (info.thumbnail.GetSurface() != nullptr && content.m_Thumbnail.GetTexture() != nullptr) {
        hr = CopySurfaceToTextureRect(content.m_Thumbnail.GetTexture(), 0, 0,
                                      info.thumbnail.GetSurface(), &area);
        if (SUCCEEDED(hr)) {
            hr = content.Upload();
        }
    }
    const bool numbered = m_Page < kSaveDataAutoPage;
    const WCHAR* prefix = numbered ? u"no" : m_Page == kSaveDataAutoPage ? u"auto" : u"quick";
    // Numbered slots count on across pages, the other two pages start again at 1: position 6 is
    // number 37 on page 3 but number 7 on the auto page.
    const DWORD number = numbered ? m_Page * kSaveDataSlotsPerPage + position + 1 : position + 1;
    if (SUCCEEDED(hr)) {
        hr = FormatSlotTexts(&info, content.m_Fields, prefix, number, !numbered);
    }
    if (SUCCEEDED(hr) && m_pAtlasVideo != nullptr) {
        hr = m_Buttons[SDB_SLOT + position].frame.Setup(&SlotFrameDesc(), m_pAtlasVideo);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Turns item notifications into the focus state that Draw reads, and passes on decisions. The id
// indexes m_Buttons directly, so the caller must have checked its range.
void CTWork_SaveDataWindow::OnButtonNotify(DWORD code, DWORD id) {
    SaveDataButtonEntry& entry = m_Buttons[id];
    // Keeps the current focus and, separately, the last slot and last tab. Clearing the focus with
    // SDB_NONE leaves those two as they were.
    auto record = [&](DWORD focused) {
        m_FocusId = focused;
        if (focused != SDB_NONE && IsSlot(focused)) {
            m_LastSlotId = focused;
        } else if (focused != SDB_NONE && IsTab(focused)) {
            m_LastTabId = focused;
        }
    };
    switch (code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            entry.focusMode = 1;
            m_RestoreId = SDB_NONE;
            record(id);
            // Restarts the blink at a fixed phase, so a newly focused button does not take over
            // wherever the last one's blink stood.
            m_CursorBlink.SetPhase(0.5f);
            if (m_NoFocusSound == 0) {
                PlayStaticSe(kSeFocus);
            }
            break;
        case GsUIF::NOTIFY_PRESS:
            entry.focusMode = 2;
            m_RestoreId = SDB_NONE;
            record(id);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            entry.focusMode = 0;
            record(id);
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            entry.focusMode = 0;
            // A pending restore survives only if it names the very button that is losing the
            // focus.
            if (m_RestoreId != id) {
                m_RestoreId = SDB_NONE;
            }
            // The loss clears the focus only if this button still holds it. If another button has
            // already reported its focus, that newer id stays.
            record(m_FocusId == id ? SDB_NONE : m_FocusId);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            entry.focusMode = 1;
            // Set before the decision is handled, so that OnButtonDecided already sees whether the
            // mouse or a key made it.
            m_MouseMode = code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            record(id);
            if (entry.disabled == 0) {
                OnButtonDecided(id);
            }
            break;
        default:
            break;
    }
}

DWORD CTWork_SaveDataWindow::ItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                      UINT_PTR userData) {
    auto* work = reinterpret_cast<CTWork_SaveDataWindow*>(userData);
    switch (message) {
        case GsUIF::FM_NOTIFY: {
            const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
            // The root has id 1100, so the range test keeps its own notifications from indexing
            // past the 29 buttons.
            if (notify->item != nullptr && notify->item->GetId() < SDB_COUNT) {
                work->OnButtonNotify(notify->code, notify->item->GetId());
            }
            return 0;
        }
        case GsUIF::FM_NAVIGATE: {
            auto* nav = static_cast<GsUIF::SNavigateRecord*>(parameter);
            // Navigation that asks the root for a target is sent to the first slot.
            nav->target = work->m_Buttons[SDB_SLOT].item;
            return 0;
        }
        case GsUIF::FM_MOVEREQUEST: {
            const auto* move = static_cast<const GsUIF::SMoveRequest*>(parameter);
            const DWORD id = move->item != nullptr ? move->item->GetId() : SDB_NONE;
            const DWORD pages = work->PageCount();
            // Moving left out of the left column turns the page back, and moving right out of the
            // right column turns it on. Only the input state accepts this, so a switch already
            // under way is not started again.
            if (work->m_State == SDWS_INPUT && move->direction == kMoveLeft && id >= SDB_SLOT &&
                id < SDB_SLOT + 5) {
                // Adding pages before subtracting keeps the unsigned value from wrapping below
                // zero: from page 0 this gives page 9 of ten, or page 11 of twelve in load mode.
                // The state machine does the actual change.
                work->m_NewPage = (work->m_Page + pages - 1) % pages;
                work->Next(SDWS_PAGE_SWITCH);
            } else if (work->m_State == SDWS_INPUT && move->direction == kMoveRight &&
                       id >= SDB_SLOT + 5 && id < SDB_PAGE_TAB) {
                work->m_NewPage = (work->m_Page + 1) % pages;
                work->Next(SDWS_PAGE_SWITCH);
            }
            return 0;
        }
        default:
            return GsUIF::DefaultItemProc(item, message, parameter, userData);
    }
}

HRESULT CTWork_SaveDataWindow::DrawSlotContent(const CSaveDataInfo2& info,
                                               CSaveDataContent& content, INT32 x, INT32 y,
                                               WORD alpha) {
    if (m_Mode == SAVEWIN_MODE_LOAD && info.allowed == 0) {
        // A slot that may not be loaded is dimmed to a third, so 255 becomes 85. This covers its
        // texts, thumbnail and marks.
        alpha = static_cast<WORD>(alpha / 3);
    }
    content.m_Fields[0].SetPosition(x + 132, y + 11);
    content.m_Fields[1].SetPosition(x + 132, y + 11);
    content.m_Fields[2].SetPosition(x + 133, y + 74);
    // The glyphs are brought up to date before the fields are drawn. After a failure the remaining
    // fields and pictures are skipped, but the filter calls still run.
    HRESULT hr = content.m_Glyphs.Update();
    for (CTextField& field : content.m_Fields) {
        if (SUCCEEDED(hr)) {
            hr = field.Draw(alpha);
        }
    }
    g_Graphics.ApplyTextureFilter(0);
    // The thumbnail and marks need a file that exists and has been read; otherwise only the texts
    // appear.
    if (SUCCEEDED(hr) && info.exists != 0 && info.loaded != 0) {
        const RECT source = {0, 0, static_cast<LONG>(THUMBNAIL_WIDTH),
                             static_cast<LONG>(THUMBNAIL_HEIGHT)};
        hr = DrawTexture(&g_Graphics, nullptr, x + 5, y + 4, content.m_pThumbnailVideo, &source, 0,
                         0, 1.2f, 1.2f, 0, 0xFFFFFF, alpha, BLEND_NORMAL);
        // The last saved slot is kept as its index less one.
        if (SUCCEEDED(hr) && static_cast<INT32>(info.index) - 1 == g_SystemInf.GetLastSaveSlot()) {
            const SaveDataPicture* mark = GetSaveDataWindowPicture(0, 0);
            // The blink is scaled by the slot's alpha so that the mark fades and dims with it: a
            // blink of 128 on a dimmed slot of 85 gives 42.
            hr = DrawSaveDataPicture(mark, m_pAtlasVideo, x + 3, y + 3, 0xFFFFFF,
                                     static_cast<WORD>(m_ScreenBlink.GetAlpha() * alpha / 255));
        }
        if (SUCCEEDED(hr) && (info.header.headerFlags & 0x2) != 0) {
            hr = DrawSaveDataPicture(GetSaveDataWindowPicture(0, 1), m_pAtlasVideo, x, y, 0xFFFFFF,
                                     alpha);
        }
    }
    g_Graphics.SetPointFilter(0);
    return hr;
}

// Draws from back to front: backdrop, slots, the current tab's mark, button faces, header band.
// The first slot whose contents fail to draw ends the frame there with its error.
HRESULT CTWork_SaveDataWindow::Draw() {
    const WORD alpha = m_Alpha;
    for (int pass = 0; pass < 2; ++pass) {
        m_Background.SetOpacity(static_cast<BYTE>(alpha));
        m_Background.Draw(&g_Graphics, nullptr);
    }
    // The highlight pulses at a quarter of the cursor blink, at most 63 for a blink of 255. A
    // pressed slot gets the steady 63 instead.
    const WORD glow = static_cast<WORD>(m_CursorBlink.GetAlpha() / 4);
    for (DWORD j = 0; j < kSaveDataSlotsPerPage; ++j) {
        SaveDataButtonEntry& entry = m_Buttons[SDB_SLOT + j];
        if (entry.item == nullptr) {
            continue;
        }
        const INT32 x = entry.item->GetAbsX();
        const INT32 y = entry.item->GetAbsY();
        entry.frame.Draw(entry.focusMode, entry.disabled != 0, x, y, entry.alpha,
                         entry.focusMode == 2 ? 255 / 4 : glow);
        const CSaveDataInfo2& info = InfoAt(j);
        // While a numbered slot's job is still posted only its frame is drawn, because its
        // contents may not match the slot yet. The auto and quick pages are drawn without this
        // test.
        if (m_Page >= kSaveDataAutoPage || info.jobPosted == 0) {
            const HRESULT hr = DrawSlotContent(info, m_Contents[j], x, y, entry.alpha);
            if (FAILED(hr)) {
                return hr;
            }
        }
    }
    // Drawn before the faces, so the tab's own picture lies on top of its mark.
    const SaveDataButtonEntry& tab = m_Buttons[SDB_PAGE_TAB + m_Page];
    if (tab.item != nullptr && tab.face.m_pSet != nullptr &&
        tab.face.m_pSet->currentMark != nullptr) {
        DrawSaveDataPicture(tab.face.m_pSet->currentMark, m_pAtlasVideo, tab.item->GetAbsX(),
                            tab.item->GetAbsY(), 0xFFFFFF, alpha);
    }
    auto drawFace = [&](DWORD id) {
        SaveDataButtonEntry& entry = m_Buttons[id];
        if (entry.item != nullptr) {
            entry.face.Draw(entry.focusMode, entry.disabled != 0, entry.item->GetAbsX(),
                            entry.item->GetAbsY(), entry.item->GetWidth(), entry.item->GetHeight(),
                            alpha, m_CursorBlink.GetAlpha());
        }
    };
    // Only the switches in use are drawn. The slots, ids 2 to 11, were drawn above, so the next
    // loop starts at the tabs.
    for (DWORD i = 0; i < m_SwitchModeCount; ++i) {
        drawFace(SDB_MODE_SWITCH + i);
    }
    for (DWORD id = SDB_PAGE_TAB; id < SDB_COUNT; ++id) {
        drawFace(id);
    }
    g_Graphics.SetPointFilter(0);
    // The header band of the mode; a band narrower than the screen stretches its last ten
    // columns over the rest.
    static const RECT kBands[3] = {{1, 1, 801, 41}, {1, 42, 801, 82}, {1, 83, 801, 123}};
    // A mode beyond delete, such as return to title (5), has no band of its own and shows the
    // first one.
    const RECT& band = kBands[m_Mode <= SAVEWIN_MODE_DELETE ? m_Mode : 0];
    const INT32 width = band.right - band.left;
    m_HeaderSprite.SetTexture(m_pAtlasVideo);
    m_HeaderSprite.SetBlendMode(BLEND_NORMAL);
    if (width >= 800) {
        m_HeaderSprite.AddSpriteSimple(0, 0, &band, alpha);
    } else {
        const RECT head = {band.left, band.top, band.right - 10, band.bottom};
        const RECT tail = {band.right - 10, band.top, band.right, band.bottom};
        m_HeaderSprite.AddSpriteSimple(0, 0, &head, alpha);
        m_HeaderSprite.AddSpriteStretched(width - 10, 0, 800 - (width - 10), band.bottom - band.top,
                                          &tail, 0xFFFFFF, alpha);
    }
    m_HeaderSprite.Draw(&g_Graphics, nullptr);
    // The control guide is given the screen's alpha so that both fade together.
    g_UserControlGuide.SetOpacity(alpha);
    return S_OK;
}
