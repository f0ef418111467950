/*
 * Runs the map screen as a task: it loads scene and pictures, shows each place that has events as
 * a marker, and hands the chosen event to the parent task. Update calls one handler per step from
 * kStates, and handlers move on through SetState: 1 to 8 load and fade in, 13 and 14 wait for a
 * choice, 19 to 21 leave, 22 to 28 cover system functions, menu and short cut. Marker input
 * arrives through FieldMapRootItemProc and OnMarkerNotify, outside the handlers, and changes the
 * same state. The event lists point into the save data, which must not gain or lose events until
 * StateHandBack clears both.
 */
#include "game/fieldmap/FieldMapTask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/transition/Fade.h"
#include "common/savecontrol/AutoSave.h"
#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/SystemInf.h"
#include "common/savecontrol/Thumbnail.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasks/SystemCommonFunctions.h"
#include "common/tasksystem/TaskControler.h"
#include "common/textcontrol/TextFieldUtility.h"
#include "common/userinterface/WidgetRoot.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/UserControlGuide.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/fieldmap/DgShortCut/DgShortCut.h"
#include "game/logo/FlowPart.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"

namespace {

constexpr WCHAR kArchive[] = u"fm.arc";
constexpr WCHAR kCommonPictures[] = u"MapCommon.kav";
constexpr WCHAR kBgPictures[] = u"MapBg.kav";
constexpr WCHAR kTitlePictures[] = u"MapTitle.kav";
constexpr DWORD kBgPictureCount = 6;
// Capacity handed to the formatter and to the save title; Init's buffer is one unit longer.
constexpr DWORD kDateLineChars = 36;
constexpr DWORD kMovePriority = 100;
constexpr INT32 kMarkerWidth = 265;
constexpr INT32 kMarkerHeight = 81;
constexpr DWORD kFadeMs = 500;
constexpr WORD kMenuItemId = 2000;
constexpr WORD kShortCutItemId = 114;
// First id for the event entries of the place panels; BuildMarkers counts on from it across all
// panels.
constexpr DWORD kFirstPanelEntryId = 32;
constexpr DWORD kPressedLabelColour = 0xDCFFFF;

// Atlas rectangles (left, top, right, bottom).
constexpr RECT kFrameRect = {1, 1, 801, 601};
// An 800 by 40 strip; left and top must match the position at which LoadCommonResources loads the
// title picture into the atlas.
constexpr RECT kTitleRect = {1, 983, 801, 1023};
constexpr RECT kMarkerRect = {277, 603, 277 + kMarkerWidth, 603 + kMarkerHeight};
constexpr RECT kDayRect = {1, 685, 286, 771};

// Input actions.
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionMenu = 0x200;
constexpr DWORD kActionDecide = 0x80;
constexpr DWORD kActionBacklog = 0x8000;
constexpr DWORD kActionSettings = 0x80000;
constexpr DWORD kActionSave = 0x100000;
constexpr DWORD kActionLoad = 0x200000;
constexpr DWORD kActionQuickSave = 0x400000;
constexpr DWORD kActionQuickLoad = 0x800000;

// The help line for a place is found by its exact name, so two spellings of one activity need a
// row each.
struct SPlaceHelp {
    const WCHAR* place;
    const WCHAR* text;
};
constexpr SPlaceHelp kPlaceHelp[] = {
    {u"訓練", u"１行動使用して、訓練を行います。"},
    {u"探索", u"１行動使用して、攻略済みのダンジョンを再探索します。"},
    {u"再探索", u"１行動使用して、攻略済みのダンジョンを再探索します。"},
    {u"武器作成", u"集めた素材を使用して武器を作成します。"},
    {u"武器製造", u"集めた素材を使用して武器を作成します。"},
};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// A picture of a container in the archive into the texture at (x, y).
HRESULT LoadPicture(CSTexture* texture, const WCHAR* container, DWORD index, bool create, INT32 x,
                    INT32 y) {
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, kArchive, container, nullptr);
    if (SUCCEEDED(hr)) {
        hr = LoadKavPictureForSTexture(texture, nullptr, file.GetNativeHandle(), index, create, x,
                                       y, 0, container, nullptr, 0);
    }
    // Runs after a failed open or load as well, so both outcomes leave through the same path.
    file.Close();
    return hr;
}

STextFormat WhiteText(const WCHAR* text, WORD size, DWORD align) {
    STextFormat format;
    InitTextFormat(&format, 0);
    format.text = text;
    format.size = size;
    format.style.faceColor = 0xFFFFFF;
    format.style.quality = static_cast<BYTE>(g_SystemInf.GetTextAntialiasMode());
    format.align = align;
    return format;
}

} // namespace

// ---- place panels

void CFieldMapPlaceInfoDraw::Setup(const WCHAR* name, INT32 x, INT32 y, CTextField* label) {
    m_Name = name != nullptr ? name : u"";
    m_X = x;
    m_Y = y;
    m_Label = label;
    m_Entries.clear();
}

void CFieldMapPlaceInfoDraw::AddEntry(DWORD id, INT32 iconX, INT32 iconY) {
    m_Entries.push_back({id, iconX, iconY});
}

void CFieldMapPlaceInfoDraw::Clear() {
    m_Name.clear();
    m_Label = nullptr;
    m_Entries.clear();
    m_Layout = Collapsed;
    m_Progress = 1.0f;
}

// A change of layout restarts the transition at 0, or jumps to its end when immediate is set.
// Asking for the present layout again does not restart a running transition, which lets
// CollapsePanels be called for all panels on each focus change.
void CFieldMapPlaceInfoDraw::SetLayout(DWORD layout, bool immediate) {
    if (layout != m_Layout) {
        m_Layout = layout;
        m_Progress = immediate ? 1.0f : 0.0f;
    } else if (immediate) {
        m_Progress = 1.0f;
    }
}

void CFieldMapPlaceInfoDraw::Update(DWORD elapsedMs) {
    // A transition lasts 100 ms: a 16 ms step adds 0.16, so the seventh such step reaches the
    // limit of 1.0.
    m_Progress = std::min(1.0f, m_Progress + static_cast<float>(elapsedMs) / 100.0f);
}

// ---- free functions

void FormatFieldMapDateLine(WCHAR* buffer, DWORD capacity, DWORD mode, INT32 day, INT32 timeOfDay,
                            const WCHAR* name) {
    if (buffer == nullptr || capacity == 0) {
        return;
    }
    const WCHAR* text = name != nullptr ? name : u"";
    const bool daytime = timeOfDay == 0;
    // A time of day other than 0 or 1 leaves the word empty. Mode 1 with day 3 and time 1 gives
    // the name followed by 3日目 夕方; a mode outside 1 to 3 prints the name alone.
    const bool known = timeOfDay == 0 || timeOfDay == 1;
    const WCHAR* word = u"";
    switch (mode) {
        case 1:
            word = known ? (daytime ? u"昼" : u"夕方") : u"";
            mirabu::FormatW(buffer, capacity, u"%s %u日目 %s", text, static_cast<DWORD>(day), word);
            break;
        case 2:
            word = known ? (daytime ? u"午前" : u"午後") : u"";
            mirabu::FormatW(buffer, capacity, u"%s 残り%u宇宙日 %s", text, static_cast<DWORD>(day),
                            word);
            break;
        case 3:
            word = known ? (daytime ? u"昼" : u"夕方") : u"";
            mirabu::FormatW(buffer, capacity, u"%s 残り%u日 %s", text, static_cast<DWORD>(day),
                            word);
            break;
        default:
            mirabu::FormatW(buffer, capacity, u"%s", text);
            break;
    }
}

// The remainder of a negative number is negative in C++, so 4 is added before the second modulo:
// -1 becomes 3, and 5 becomes 1.
INT32 NormalizeFieldMapRoute(INT32 route) {
    return ((route % 4) + 4) % 4;
}

// Chapters 0 to 5 have one picture each at the same index; 6 and 7 have one per route, at 6 to 9
// and 10 to 13. The chapter wraps at 8, so chapter 14 with route 1 counts as chapter 6 and gives
// picture 7.
DWORD GetFieldMapTitlePicture(INT32 chapter, INT32 route) {
    const INT32 c = ((chapter % 8) + 8) % 8;
    const INT32 r = NormalizeFieldMapRoute(route);
    if (c == 6) {
        return static_cast<DWORD>(6 + r);
    }
    if (c == 7) {
        return static_cast<DWORD>(10 + r);
    }
    return static_cast<DWORD>(c);
}

// A loaderOption of 0 puts the picture into the existing texture at (x, y), as the atlas needs;
// any other value asks the loader to create the texture.
HRESULT LoadFieldMapTitlePicture(CSTexture* texture, INT32 x, INT32 y, INT32 chapter, INT32 route,
                                 DWORD loaderOption) {
    if (texture == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    const HRESULT hr = LoadPicture(texture, kTitlePictures, GetFieldMapTitlePicture(chapter, route),
                                   loaderOption != 0, x, y);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT LoadFieldMapTitleForCurrentChapter(CSTexture* texture, INT32 x, INT32 y,
                                           DWORD loaderOption) {
    return LoadFieldMapTitlePicture(texture, x, y, GetScenarioVariableValue(u"nChapter", 0),
                                    GetScenarioVariableValue(u"nMapRoute", 0), loaderOption);
}

// Null and names without a row give the default text, so the result is never null and callers can
// pass it on unchecked.
const WCHAR* GetFieldMapPlaceHelp(const WCHAR* place) {
    if (place != nullptr) {
        for (const SPlaceHelp& help : kPlaceHelp) {
            if (mirabu::WStrCompare(help.place, place) == 0) {
                return help.text;
            }
        }
    }
    return kFieldMapDefaultHelp;
}

// ---- the work

CTWrok_FieldMap::~CTWrok_FieldMap() {
    if (m_AtlasTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_AtlasTexture);
        m_AtlasTexture = nullptr;
    }
    if (m_BgTexture != nullptr) {
        g_Graphics.DeleteVTexture(m_BgTexture);
        m_BgTexture = nullptr;
    }
    ReleaseMarkers();
    m_HelpLine.Uninitialize();
    for (CFieldMapPlaceInfoDraw& panel : m_Panels) {
        panel.Clear();
    }
    if (m_Control != nullptr && m_RootItem != nullptr) {
        m_Control->DestroyItem(m_RootItem);
        m_RootItem = nullptr;
    }
    // The child tasks hold pointers to members of this object, such as m_MouseFlag and
    // m_ChosenDungeonPlace, so those still running are ended before the object goes.
    for (CTaskInfo* slot : {m_BlackCoverSlot, m_FadeSlot, m_SystemFunctionSlot, m_ShortCutSlot}) {
        if (slot != nullptr) {
            KillTask(slot);
        }
    }
    m_Scene.Release();
}

// Prepares everything that does not need the 3D scene and ends in state 1, from which Update
// carries on. The order matters: the save data is fetched before the date line and AssignEvents
// use it, and the text cache exists before the help line attaches to it. After a failure the
// object is left half set up, and StartFieldMap deletes the task.
HRESULT CTWrok_FieldMap::Init(CTaskInfo* task, BYTE* starterFlag, DWORD options,
                              GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD rootItemId) {
    m_Task = task;
    m_Definition = &g_FieldMapDefData;
    m_Options = options;
    m_StarterFlag = starterFlag;
    // The handlers work on their own copy of the flag; StateDisableMarkers writes it back to the
    // caller's when the map is left.
    m_MouseFlag = starterFlag != nullptr ? *starterFlag : 0;
    task->SetMoveProc(FieldMap_Move, nullptr);
    task->SetDrawProc(FieldMap_Draw, nullptr);
    task->SetMessageProc(FieldMap_OnMessage);
    m_MarkersShown = 0;
    m_MarkersEnabled = 0;
    m_ThumbnailReady = 0;
    m_MarkersBuilt = 0;
    m_Choosing = 0;
    m_SaveData = GetCurrentFieldMapSaveData();

    // Route and chapter are read before LoadCommonResources, which picks the title picture by
    // them.
    m_Route = NormalizeFieldMapRoute(GetScenarioVariableValue(u"nMapRoute", 0));
    m_Chapter = GetScenarioVariableValue(u"nChapter", 0);

    HRESULT hr = LoadCommonResources();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    WCHAR dateLine[kDateLineChars + 1] = {};
    FormatFieldMapDateLine(dateLine, kDateLineChars, m_SaveData->dateMode, m_SaveData->day,
                           m_SaveData->timeOfDay, m_SaveData->dateLineName);
    // The date line also becomes the title of saves made while the map is up.
    hr = GetLivePrivateData()->sceneParams.SetSaveTitle(dateLine, kDateLineChars);
    if (SUCCEEDED(hr)) {
        hr = AssignEvents();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Initialize(CGsSprite::kMaxCapacity);
    }
    if (SUCCEEDED(hr)) {
        const UINT cacheSize = 256;
        hr = m_TextCache.Create(&g_Graphics, 1, &cacheSize);
    }
    if (SUCCEEDED(hr)) {
        hr = m_HelpLine.Initialize(&g_Graphics, nullptr, nullptr, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_TextCache.Attach(&m_HelpLine);
    }
    if (SUCCEEDED(hr)) {
        m_HelpLine.SetSize(800, 30);
        m_HelpLine.SetPosition(20, 572);
        hr = CreateRootItem(control, parentItem, rootItemId);
    }
    if (SUCCEEDED(hr)) {
        g_UserControlGuide.SetOpacity(255);
        hr = g_UserControlGuide.SetAlign(1);
    }
    if (SUCCEEDED(hr)) {
        g_UserControlGuide.SetPosition(770, 595);
        g_UserControlGuide.ClearItems();
        hr = SetHelpText(kFieldMapDefaultHelp);
    }
    if (SUCCEEDED(hr)) {
        m_Cursor.SetPreset(1);
        hr = SetState(1);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Builds the atlas in steps: the common picture first, then a background and the chapter's title
// loaded into fixed places of it. The source picture stays in m_AtlasPictures, since later loads
// write into it and the control guide takes its icons from it.
HRESULT CTWrok_FieldMap::LoadCommonResources() {
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, kArchive, kCommonPictures, nullptr);
    if (SUCCEEDED(hr)) {
        hr = m_AtlasPictures.LoadFromFile(&file, kCommonPictures, nullptr, nullptr);
    }
    file.Close();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (m_AtlasPictures.GetCount() < 1) {
        return Fail(SRCLOC, HR_RECORD_CHECK);
    }
    CSTexture* atlas = m_AtlasPictures.GetAt(0);
    hr = g_Graphics.CreateVTextureFromSource(&m_AtlasTexture, atlas, 1, false, kCommonPictures,
                                             true);
    if (SUCCEEDED(hr)) {
        // Picks one of the six backgrounds at random. The cast to DWORD comes before the modulo,
        // so the index lies in 0 to 5. The picture lands at (1, 1), where kFrameRect reads it.
        hr = LoadPicture(atlas, kBgPictures,
                         static_cast<DWORD>(mirabu::CrtRand()) % kBgPictureCount, false, 1, 1);
    }
    if (SUCCEEDED(hr)) {
        // LoadPicture changes only the source picture, so each load is followed by an upload that
        // brings it into m_AtlasTexture.
        hr = m_AtlasTexture->Upload(true);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadFieldMapTitlePicture(atlas, 1, 983, m_Chapter, m_Route, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_AtlasTexture->Upload(true);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Sorts the registered events under the places of the map definition. Events whose place the map
// does not know are logged and skipped, so a wrong name does not stop the map. Normal events go
// first; a fallback event is appended only where no event names the place itself. As ChoosePlace
// takes the first event of a place, a normal event wins over a fallback one.
HRESULT CTWrok_FieldMap::AssignEvents() {
    m_EventList.clear();
    for (auto& events : m_PlaceEvents) {
        events.clear();
    }
    std::fill(std::begin(m_DirectEventCounts), std::end(m_DirectEventCounts), 0);
    const WCHAR* mapName = m_SaveData->GetMapName();
    DWORD shown = 0;
    for (DWORD i = 0; i < m_SaveData->GetEventCount(); ++i) {
        FieldMapEventRecord* event = m_SaveData->GetEvent(i);
        const SFieldMapPlace* place = m_Definition->FindPlace(event->place, true);
        if (place == nullptr) {
            LogPrintf(
                SRCLOC, LogLevelError,
                u"イベント \"%s\" で指定されている場所 \"%s\" はマップ \"%s\" に存在していません。",
                event->heading, event->place, mapName);
            continue;
        }
        auto& events = m_PlaceEvents[place->index];
        // Events beyond the limit of one place are dropped without a log line and do not use up
        // one of the icons.
        if (events.size() >= kFieldMapMaxEventsPerPlace) {
            continue;
        }
        // The icons hold twenty events; later ones are left out rather than failing the map.
        if (shown >= kFieldMapMaxShownEvents) {
            LogPrintf(SRCLOC, LogLevelError, u"error : event \"%s\" past the %u shown",
                      event->heading, kFieldMapMaxShownEvents);
            continue;
        }
        // The first five events get icons 105 pixels apart, at x 1, 106, 211, 316 and 421; all
        // later ones share the fifth.
        const INT32 iconX = 1 + 105 * static_cast<INT32>(std::min<DWORD>(shown, 4));
        m_EventList.push_back({event, iconX, 690});
        // Keeps the address of the element just added, so m_EventList must be a container whose
        // elements stay where they are while it grows.
        events.push_back(&m_EventList.back());
        ++shown;
        // Counts only events that give the place's own name. One that reached the place by another
        // name leaves the count alone, so the fallback event is still added behind it.
        if (mirabu::WStrCompare(event->place, place->name) == 0) {
            ++m_DirectEventCounts[place->index];
        }
    }
    for (DWORD i = 0; i < m_SaveData->GetFallbackEventCount(); ++i) {
        FieldMapEventRecord* event = m_SaveData->GetFallbackEvent(i);
        const SFieldMapPlace* place = m_Definition->FindPlace(event->place, true);
        if (place == nullptr) {
            LogPrintf(
                SRCLOC, LogLevelError,
                u"イベント \"%s\" で指定されている場所 \"%s\" はマップ \"%s\" に存在していません。",
                event->heading, event->place, mapName);
            continue;
        }
        auto& events = m_PlaceEvents[place->index];
        if (m_DirectEventCounts[place->index] == 0 && events.size() < kFieldMapMaxEventsPerPlace) {
            m_EventList.push_back({event, 0, 0});
            events.push_back(&m_EventList.back());
        }
    }
    return S_OK;
}

// The root item is the parent of the markers, the menu and the short cut, and switching it
// switches the input of the whole map. It starts disabled, because m_MarkersShown and
// m_MarkersEnabled are both 0 at this point.
HRESULT CTWrok_FieldMap::CreateRootItem(GsUIF::CControl* control, GsUIF::CItem* parentItem,
                                        WORD id) {
    m_Control = control;
    if (control == nullptr) {
        return Fail(SRCLOC, E_UNEXPECTED);
    }
    GsUIF::SItemDesc desc{};
    desc.id = id;
    desc.width = GsUIF::ROOT_WIDTH;
    desc.height = GsUIF::ROOT_HEIGHT;
    desc.navUp = GsUIF::NAV_PREVIOUS;
    desc.navDown = GsUIF::NAV_NEXT;
    desc.navLeft = GsUIF::NAV_PREVIOUS;
    desc.navRight = GsUIF::NAV_NEXT;
    HRESULT hr = control->CreateItem(&m_RootItem,
                                     parentItem != nullptr ? parentItem : control->GetRootItem(),
                                     GsUIF::FORMCLASS_ITEM, &desc, nullptr);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_RootItem->SetProcedure(FieldMapRootItemProc);
    // FieldMapRootItemProc gets the work back from this value, so the object must stay at its
    // address for as long as the item lives.
    m_RootItem->SetUserData(reinterpret_cast<UINT_PTR>(this));
    m_RootItem->SetInputLevel(0xFFFFFFFF);
    UpdateRootItemState();
    return S_OK;
}

// Returns to the state before BuildMarkers and can be called when nothing was built. The markers
// are reset first, as they point at the labels, and each label leaves the text cache before it is
// destroyed.
void CTWrok_FieldMap::ReleaseMarkers() {
    for (FieldMapMarker& marker : m_Markers) {
        if (marker.item != nullptr && m_Control != nullptr) {
            m_Control->DestroyItem(marker.item);
        }
        marker = FieldMapMarker{};
    }
    for (auto* labels : {&m_LargeLabels, &m_SmallLabels}) {
        for (auto& label : *labels) {
            m_TextCache.Detach(label.get());
            label->Uninitialize();
        }
        labels->clear();
    }
    // Keeps Draw away from the markers until a build has run to its end.
    m_MarkersBuilt = 0;
}

// Makes a marker, two labels and a panel for each place that is switched on and has events.
// Marker, panel, event list and item id all use the place's index i, which lets OnMarkerNotify go
// from an item id straight to the panel and the events. An early error leaves m_MarkersBuilt at 0,
// so nothing half built is drawn.
HRESULT CTWrok_FieldMap::BuildMarkers() {
    // StateShow can follow a build that already ran, so the old markers are taken down first.
    ReleaseMarkers();
    if (m_Control == nullptr) {
        return Fail(SRCLOC, E_UNEXPECTED);
    }
    DWORD entryId = kFirstPanelEntryId;
    std::vector<GsUIF::CItem*> built;
    for (DWORD i = 0; i < m_Definition->GetPlaceCount(); ++i) {
        const SFieldMapPlace* place = m_Definition->GetPlace(i);
        if (m_SaveData->IsPlaceShown(place->name) == 0 || m_PlaceEvents[i].empty()) {
            continue;
        }
        auto large = std::make_unique<CTextField>();
        auto small = std::make_unique<CTextField>();
        HRESULT hr = large->Initialize(&g_Graphics, nullptr, nullptr, 0);
        if (SUCCEEDED(hr)) {
            hr = small->Initialize(&g_Graphics, nullptr, nullptr, 0);
        }
        if (SUCCEEDED(hr)) {
            large->SetSize(189, 81);
            small->SetSize(265, 81);
            // The large label is drawn on the marker; the small one goes to the place's panel.
            const STextFormat largeText = WhiteText(place->name, 24, TEXT_ALIGN_ROW_CENTER);
            const STextFormat smallText = WhiteText(place->name, 18, TEXT_ALIGN_DEFAULT);
            hr = large->SetText(&largeText);
            if (SUCCEEDED(hr)) {
                hr = small->SetText(&smallText);
            }
        }
        if (SUCCEEDED(hr)) {
            hr = m_TextCache.Attach(large.get());
        }
        if (SUCCEEDED(hr)) {
            hr = m_TextCache.Attach(small.get());
        }
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        CFieldMapPlaceInfoDraw& panel = m_Panels[i];
        panel.Setup(place->name, place->x, place->y, small.get());
        for (const SFieldMapShownEvent* event : m_PlaceEvents[i]) {
            // The id runs on over all panels: if the first place has two events they get 32 and
            // 33, and the next place starts at 34.
            panel.AddEntry(entryId++, event->iconX, event->iconY);
        }
        FieldMapMarker& marker = m_Markers[i];
        GsUIF::SItemDesc desc{};
        desc.id = static_cast<WORD>(i);
        desc.flags = GsUIF::ITEM_FOCUSABLE;
        desc.x = place->x;
        desc.y = place->y;
        desc.width = kMarkerWidth;
        desc.height = kMarkerHeight;
        desc.navLeft = GsUIF::NAV_PREVIOUS;
        desc.navRight = GsUIF::NAV_NEXT;
        // The notification code reads this pointer back to reach the marker, so the elements of
        // m_Markers must not move while items exist.
        desc.user1 = reinterpret_cast<UINT_PTR>(&marker);
        hr = m_Control->CreateItem(&marker.item, m_RootItem, GsUIF::FORMCLASS_BUTTON, &desc,
                                   nullptr);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        marker.item->SetInputLevel(m_Control->GetInputLevel(false));
        marker.x = place->x;
        marker.y = place->y;
        marker.highlight = 0;
        marker.largeLabel = large.get();
        marker.smallLabel = small.get();
        // Ownership passes to the lists here, while marker and panel keep plain pointers. A moved
        // unique_ptr leaves its object in place, so those pointers stay good.
        m_LargeLabels.push_back(std::move(large));
        m_SmallLabels.push_back(std::move(small));
        built.push_back(marker.item);
    }
    // Up and down run through the markers in build order and wrap around.
    for (size_t k = 0; k < built.size(); ++k) {
        // Adding the size before subtracting 1 keeps the unsigned value from dropping below 0: of
        // three markers the first gets (0 + 3 - 1) % 3 = 2 as its previous one. A single marker
        // leads to itself, and with none the loop body and its modulo are not reached.
        const size_t previous = (k + built.size() - 1) % built.size();
        const size_t next = (k + 1) % built.size();
        built[k]->SetNavigationUp(built[previous]->GetId());
        built[k]->SetNavigationDown(built[next]->GetId());
    }
    m_MarkersBuilt = 1;
    // The markers start disabled; StateStartChoosing enables them once the fade and the thumbnail
    // are done.
    HRESULT hr = EnableMarkers(false);
    if (SUCCEEDED(hr)) {
        m_TextCache.Invalidate();
        hr = m_TextCache.Update();
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Switching items can move the focus. m_Choosing is held at 1 meanwhile, so OnMarkerNotify leaves
// the panels and m_RememberedFocus as they are and the focus can be restored later. The old value
// is put back, not 0, so the call may be nested.
HRESULT CTWrok_FieldMap::EnableMarkers(bool enable) {
    const BYTE guard = m_Choosing;
    m_Choosing = 1;
    m_MarkersEnabled = enable ? 1 : 0;
    for (FieldMapMarker& marker : m_Markers) {
        if (marker.item != nullptr) {
            marker.item->Enable(enable);
        }
    }
    UpdateRootItemState();
    m_Choosing = guard;
    return S_OK;
}

void CTWrok_FieldMap::UpdateRootItemState() {
    if (m_RootItem != nullptr) {
        // Two independent conditions must hold: the caller has shown the map through ShowFieldMap,
        // and the present state allows a choice.
        m_RootItem->Enable(m_MarkersShown != 0 && m_MarkersEnabled != 0);
    }
}

HRESULT CTWrok_FieldMap::SetMarkersShown(bool shown) {
    m_MarkersShown = shown ? 1 : 0;
    UpdateRootItemState();
    return S_OK;
}

HRESULT CTWrok_FieldMap::SetHelpText(const WCHAR* text) {
    m_HelpText = text != nullptr ? text : kFieldMapDefaultHelp;
    const STextFormat format = WhiteText(m_HelpText.c_str(), 24, TEXT_ALIGN_DEFAULT);
    HRESULT hr = m_HelpLine.SetText(&format);
    // Init sets the first text through this method too; the redraw itself happens in Draw, which
    // updates an invalid cache before drawing.
    if (SUCCEEDED(hr) && m_TextCache.IsCreated()) {
        m_TextCache.Invalidate();
    }
    return hr;
}

// Empties the guide and, with fill set, lists the four actions of the map. Clearing first means
// repeated calls do not pile up items. The save entry is left out when the caller's options forbid
// saving.
HRESULT CTWrok_FieldMap::ResetControlGuide(bool fill) {
    g_UserControlGuide.ClearItems();
    if (!fill) {
        return S_OK;
    }
    struct SGuide {
        DWORD action;
        INT32 y;
        INT32 width;
    };
    const SGuide guides[] = {{kActionSave, 263, 42},
                             {kActionLoad, 283, 36},
                             {kActionMenu, 243, 48},
                             {kActionDecide, 203, 31}};
    for (const SGuide& guide : guides) {
        if (guide.action == kActionSave && (m_Options & FIELDMAP_OPTION_NO_SAVE) != 0) {
            continue;
        }
        SUserControlGuideItem item;
        item.action = guide.action;
        item.advance = guide.width;
        // The guide icons stand in one column of the atlas source picture; only the row and the
        // width differ.
        item.sourceX = 332;
        item.sourceY = guide.y;
        item.width = guide.width;
        item.height = 17;
        item.texture = m_AtlasPictures.GetAt(0);
        const HRESULT hr = g_UserControlGuide.AddItem(&item);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    return S_OK;
}

void CTWrok_FieldMap::CollapsePanels(bool immediate) {
    for (CFieldMapPlaceInfoDraw& panel : m_Panels) {
        panel.SetLayout(CFieldMapPlaceInfoDraw::Collapsed, immediate);
    }
}

// The colour is part of the text format, so the label's text is set again to change it. Pressed
// markers, highlight 2, get their own colour and all others white. The item's id is the place
// index and leads to the name.
void CTWrok_FieldMap::RecolourLabel(FieldMapMarker* marker) {
    if (marker == nullptr || marker->largeLabel == nullptr || marker->item == nullptr) {
        return;
    }
    const SFieldMapPlace* place = m_Definition->GetPlace(marker->item->GetId());
    if (place == nullptr) {
        return;
    }
    STextFormat format = WhiteText(place->name, 24, TEXT_ALIGN_ROW_CENTER);
    format.style.faceColor = marker->highlight == 2 ? kPressedLabelColour : 0xFFFFFF;
    if (SUCCEEDED(marker->largeLabel->SetText(&format))) {
        m_TextCache.Invalidate();
    }
}

// Not a plain query: it ends the fade when skip input is active or interface animation is turned
// off. Callers use it as their wait condition and call it on each step.
bool CTWrok_FieldMap::IsFadeWaiting() {
    if (m_FadeSlot != nullptr && CanSkipFade()) {
        KillTask(m_FadeSlot);
    }
    return m_FadeSlot != nullptr && IsFadeRunning(m_FadeSlot);
}

bool CTWrok_FieldMap::CanSkipFade() const {
    return IsSkipInputActive() || !g_SystemInf.IsInterfaceAnimation();
}

// Only records the number. The new handler runs at the next Update, so a handler may still work on
// after calling this.
HRESULT CTWrok_FieldMap::SetState(DWORD state) {
    if (state >= kFieldMapStateCount) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    m_State = state;
    return S_OK;
}

// Runs one handler, then moves the panels, the scene and the cursor along. The animations
// therefore go on in idle states too, such as 22 while a system function is open.
HRESULT CTWrok_FieldMap::Update(DWORD elapsedMs) {
    const StateProc handler = kStates[m_State < kFieldMapStateCount ? m_State : 0];
    HRESULT hr = (this->*handler)(elapsedMs);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    for (CFieldMapPlaceInfoDraw& panel : m_Panels) {
        panel.Update(elapsedMs);
    }
    // The scene may be touched only after StateBindScene has set this flag; until then its
    // textures are still on the way.
    if (m_SceneReady != 0) {
        hr = m_Scene.Animate(elapsedMs);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    hr = m_Cursor.Update(elapsedMs);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// ---- states

HRESULT CTWrok_FieldMap::StateNothing(DWORD) {
    return S_OK;
}

// Loads scene and meshes, then applies the selections from the save data. Those calls need the
// loaded scene, so they come after the error check. The textures are not ready yet when this
// returns: states 2 and 3 wait for them and bind them.
HRESULT CTWrok_FieldMap::LoadScene() {
    m_Scene.Release();
    g_Graphics.RestoreDefaultStates();
    DWORD mag = 0, min = 0, anisotropy = 0;
    g_Graphics.GetTextureFilter(&mag, &min, &anisotropy);
    m_Scene.SetTextureFilter(mag, min);
    HRESULT hr = m_Scene.Load(kArchive, m_Definition->GetSceneFile().c_str(), true, false);
    if (SUCCEEDED(hr)) {
        hr = m_Scene.PrepareMeshes();
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_Scene.SelectCamera(m_SaveData->cameraIndex);
    // Eye and target come from the map definition and replace those in the scene file. If the
    // saved index names no camera, nothing is replaced.
    if (CVGSCamera* camera = m_Scene.GetCamera(m_SaveData->cameraIndex)) {
        const SFieldMapCamera& c = m_Definition->GetCamera();
        camera->SetEye(c.eye[0], c.eye[1], c.eye[2]);
        camera->SetTarget(c.target[0], c.target[1], c.target[2]);
    }
    m_Scene.SetupBloom(&g_BloomTexture1, &g_BloomTexture2);
    m_Scene.SelectBloom(FALSE, m_SaveData->bloomIndex);
    m_Scene.SelectLight(m_SaveData->lightIndex);
    m_Scene.SelectFog(m_SaveData->fogIndex);
    return S_OK;
}

HRESULT CTWrok_FieldMap::StateLoadScene(DWORD) {
    // A map without a scene file skips states 2 and 3, so m_SceneReady stays 0 and the drawing and
    // animation of a scene are passed over.
    if (m_Definition->GetSceneFile().empty()) {
        return SetState(4);
    }
    const HRESULT hr = LoadScene();
    return FAILED(hr) ? hr : SetState(2);
}

HRESULT CTWrok_FieldMap::StatePollScene(DWORD) {
    HRESULT result = S_OK;
    // A 0 means either still loading or failed, and result tells which. While it holds no error
    // the state stays at 2 and asks again on the next step.
    if (m_Scene.PollTextures(&result) == 0) {
        return FAILED(result) ? Fail(SRCLOC, result) : S_OK;
    }
    return SetState(3);
}

HRESULT CTWrok_FieldMap::StateBindScene(DWORD) {
    const HRESULT hr = m_Scene.BindTextures(nullptr);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_SceneReady = 1;
    // With menuFlag set the menu opens before background and markers are built; StateAfterMenu
    // clears the flag and goes to state 4 to build them.
    return SetState(m_SaveData->menuFlag != 0 ? 23 : 4);
}

HRESULT CTWrok_FieldMap::StateCheckBackground(DWORD) {
    return SetState(m_Definition->GetBgFile().empty() ? 6 : 5);
}

HRESULT CTWrok_FieldMap::StateLoadBackground(DWORD) {
    HRESULT hr = LoadPicture(&m_BgSource, m_Definition->GetBgFile().c_str(), 0, true, 0, 0);
    // An existing background texture is kept, so passing through this state again does not create
    // a second one.
    if (SUCCEEDED(hr) && m_BgTexture == nullptr) {
        hr = g_Graphics.CreateVTextureFromSource(&m_BgTexture, &m_BgSource, 1, false,
                                                 m_Definition->GetBgFile().c_str(), true);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : SetState(6);
}

// Makes the task visible and builds the markers under the starting fade. StartFieldMap took the
// draw flag away, so this is where drawing begins, after scene and background are in place. The
// task itself, its children and its parent are told of the change.
HRESULT CTWrok_FieldMap::StateShow(DWORD) {
    m_Task->SetFlags(m_Task->GetFlags() | TASKFLAG_MOVE | TASKFLAG_DRAW);
    m_Task->SendMessage(TASKMSG_DRAW_STATE, 1);
    m_Task->SendMessageToChildren(TASKMSG_PARENT_STATE, 1);
    m_Task->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(m_Task));
    HRESULT hr = BuildMarkers();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    CollapsePanels(true);
    // No place is chosen yet, so StateStartChoosing falls back to the first marker that can take
    // the focus.
    m_CurrentPlace = -1;
    hr = StartFade(&m_FadeSlot, m_Task, kFadeMs, 0, 1, 0, 0, m_Task->DrPrio() + 1);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    SkipFrameTime();
    return SetState(7);
}

HRESULT CTWrok_FieldMap::StateFadeIn(DWORD) {
    if (IsFadeWaiting()) {
        return S_OK;
    }
    // The fade is taken away before the screen is captured, so it does not appear in the
    // thumbnail.
    if (m_FadeSlot != nullptr) {
        KillTask(m_FadeSlot);
    }
    HRESULT hr = CreateThumbnailSurface(&m_Thumbnail);
    if (SUCCEEDED(hr)) {
        hr = CaptureScreenForThumbnail();
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : SetState(8);
}

// Uses the picture captured by the state before. The thumbnail exists before choosing begins, so
// the automatic save in StateHandBack can use it.
HRESULT CTWrok_FieldMap::StateThumbnail(DWORD) {
    const HRESULT hr = MakeThumbnail(&m_Thumbnail);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_ThumbnailReady = 1;
    return SetState(13);
}

// Looks through the places from the first or, going backward, from the last, and takes the first
// marker that can be focused and receives input. The answer is null when none qualifies, for
// instance while the markers are disabled.
GsUIF::CItem* CTWrok_FieldMap::FindEntryMarker(bool backward) const {
    GsUIF::CItem* found = nullptr;
    for (DWORD i = 0; i < kFieldMapMaxPlaces; ++i) {
        GsUIF::CItem* item = m_Markers[backward ? kFieldMapMaxPlaces - 1 - i : i].item;
        if (item != nullptr && item->IsFocusTarget() && item->IsInputActive()) {
            found = item;
            break;
        }
    }
    return found;
}

// Entered after the fade-in and again after the menu, the short cut or a system function, so it
// has to find a sensible focus each time. Without the mouse the remembered marker comes first,
// then the place chosen last, then the first usable one. With the mouse a hit test decides.
HRESULT CTWrok_FieldMap::StateStartChoosing(DWORD) {
    HRESULT hr = ResetControlGuide(true);
    if (SUCCEEDED(hr)) {
        // Must come before the search for a target, because FindEntryMarker passes over disabled
        // markers.
        hr = EnableMarkers(true);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (m_MouseFlag == 0) {
        GsUIF::CItem* target = nullptr;
        if (m_RememberedFocus >= 0) {
            GsUIF::CItem* item = m_Markers[m_RememberedFocus].item;
            target = item != nullptr && item->IsFocusTarget() ? item : nullptr;
        } else {
            GsUIF::CItem* current = m_CurrentPlace >= 0 ? m_Markers[m_CurrentPlace].item : nullptr;
            target =
                current != nullptr && current->IsFocusTarget() ? current : FindEntryMarker(false);
        }
        m_Control->SetFocus(target, false);
    } else {
        m_Control->RequestHitTest();
    }
    // Used once: the next entry looks at m_CurrentPlace unless a new focus has been remembered by
    // then.
    m_RememberedFocus = -1;
    return SetState(14);
}

HRESULT CTWrok_FieldMap::StartSystemFunction(DWORD kind) {
    // The option against saving adds bit 0 to the flags, giving 5 in place of 4.
    const DWORD flags = (m_Options & FIELDMAP_OPTION_NO_SAVE) != 0 ? 5 : 4;
    const HRESULT hr = StartSystemCommonFunction(&m_SystemFunctionSlot, m_Task, kind, flags, 0,
                                                 m_Task->DrPrio() + 1, &m_MouseFlag, m_Control);
    // State 22 does nothing by itself; the child's answer to OnChildResult leads out of it.
    return FAILED(hr) ? Fail(SRCLOC, hr) : SetState(22);
}

// Reads the keys that do not belong to a marker; choosing a place comes in through OnMarkerNotify.
// The tests run in a fixed order and the first match wins, so with several actions at once the
// menu goes before quick save and quick load, and those before the rest.
HRESULT CTWrok_FieldMap::StateChoosing(DWORD) {
    // A map that is not shown, or that has the quit question over it, must not react to keys,
    // though its state stays at 14.
    if (IsQuitQueryActive() || m_MarkersShown == 0) {
        return S_OK;
    }
    const DWORD pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    if ((pressed & (kActionRightClick | kActionMenu)) != 0) {
        // The flag records whether the mouse was used, so the next screen knows how to place the
        // focus. A right click sets 1 even if the menu key came in the same step.
        m_MouseFlag = (pressed & kActionRightClick) != 0 ? 1 : 0;
        PlayStaticSe(1);
        EnableMarkers(false);
        return SetState(23);
    }
    if ((pressed & kActionQuickSave) != 0 && (m_Options & FIELDMAP_OPTION_NO_QUICK_SAVE) == 0) {
        m_MouseFlag = 0;
        PlayStaticSe(1);
        return StartSystemFunction(SystemFunctionQuickSave);
    }
    if ((pressed & kActionQuickLoad) != 0 && g_QuickSaveSlots.GetUsedCount() != 0) {
        m_MouseFlag = 0;
        PlayStaticSe(1);
        return StartSystemFunction(SystemFunctionQuickLoad);
    }
    DWORD kind = 0xFFFFFFFF;
    // When saving is not allowed the save key is passed over and the other keys are still tested.
    if ((m_Options & FIELDMAP_OPTION_NO_SAVE) == 0 && g_Input.IsActionInSet1(kActionSave, 0)) {
        kind = SystemFunctionSave;
    } else if (g_Input.IsActionInSet1(kActionLoad, 0)) {
        kind = SystemFunctionLoad;
    } else if (g_Input.IsActionInSet1(kActionBacklog, 0)) {
        kind = SystemFunctionBackLog;
    } else if (g_WheelNotches > 0 && g_SystemInf.IsWheelOpensBacklog()) {
        // The wheel belongs to the mouse, so this branch sets the flag to 1 and starts the
        // function itself; the keys below share the code that sets it to 0.
        m_MouseFlag = 1;
        PlayStaticSe(1);
        return StartSystemFunction(SystemFunctionBackLog);
    } else if (g_Input.IsActionInSet1(kActionSettings, 0)) {
        kind = SystemFunctionConfig;
    }
    if (kind == 0xFFFFFFFF) {
        return S_OK;
    }
    m_MouseFlag = 0;
    PlayStaticSe(1);
    return StartSystemFunction(kind);
}

// First step of leaving: no further choice is possible, and the caller learns which device was
// used last.
HRESULT CTWrok_FieldMap::StateDisableMarkers(DWORD) {
    EnableMarkers(false);
    if (m_StarterFlag != nullptr) {
        *m_StarterFlag = m_MouseFlag;
    }
    return SetState(20);
}

HRESULT CTWrok_FieldMap::StateFadeOut(DWORD) {
    const HRESULT hr = StartFade(&m_FadeSlot, m_Task, kFadeMs, 0, 0, 0, 0, m_Task->DrPrio() + 1);
    return FAILED(hr) ? Fail(SRCLOC, hr) : SetState(21);
}

// Sends a request to the parent, with an event's texts if one is given. Only pointers into the
// event record are passed, and the result itself lies on this stack, so the parent must take what
// it needs before the call returns. A negative answer counts as an error.
HRESULT CTWrok_FieldMap::SendResult(DWORD code, DWORD value, const FieldMapEventRecord* event) {
    TaskChildTextResult result{{m_Task, code, value}};
    if (event != nullptr) {
        result.text = event->heading;
        result.reply = event->scenarioFile;
        result.extra = event->scenarioLabel;
    }
    const INT32 answer =
        m_Task->SendMessageToParent(TASKMSG_CHILD_RESULT, reinterpret_cast<TaskMsgParam>(&result));
    return answer < 0 ? Fail(SRCLOC, E_FAIL) : S_OK;
}

// Last step of the map: wait for the fade, save if the place wants it, report the event, drop the
// events and stop the task. The automatic save comes before the report and the clearing, while the
// events are still registered.
HRESULT CTWrok_FieldMap::StateHandBack(DWORD) {
    if (IsFadeWaiting()) {
        return S_OK;
    }
    if (m_CurrentPlace < 0 ||
        m_Definition->GetPlace(static_cast<DWORD>(m_CurrentPlace)) == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    const SFieldMapPlace* place = m_Definition->GetPlace(static_cast<DWORD>(m_CurrentPlace));
    // A place without an entry in the save data counts as switched on, so the automatic save
    // happens unless the scenario turned it off or the options forbid saving.
    if ((m_Options & FIELDMAP_OPTION_NO_SAVE) == 0 &&
        m_SaveData->IsPlaceAutoSave(place->name) != 0) {
        HRESULT hr = AutoSaveWithMessage(&m_Thumbnail);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
        AdvPart::CTWork_Adventure* adventure = nullptr;
        CTaskInfo* parent = m_Task->GetParent();
        // The parent can be another kind of task, so its type is tested before the work is
        // fetched; the system tray is touched only for an adventure.
        if (parent != nullptr &&
            dynamic_cast<AdvPart::CTWork_Adventure*>(parent->GetWork()) != nullptr &&
            SUCCEEDED(GetTaskWork(parent, &adventure))) {
            adventure->ShowSystemTray();
        }
    }
    const auto& events = m_PlaceEvents[m_CurrentPlace];
    // Covers a place whose list is empty as well, since index 0 is then already past the end.
    if (m_CurrentEvent >= events.size()) {
        return Fail(SRCLOC, E_FAIL);
    }
    HRESULT hr = SendResult(FieldMapRequestContinue, 0, events[m_CurrentEvent]->event);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Comes after SendResult, whose pointers lead into these records. m_EventList and
    // m_PlaceEvents point at them too and have to be emptied along with them.
    m_SaveData->ClearEvents();
    m_SaveData->ClearFallbackEvents();
    m_EventList.clear();
    for (auto& list : m_PlaceEvents) {
        list.clear();
    }
    hr = SetState(0);
    m_Task->Stop();
    return hr;
}

HRESULT CTWrok_FieldMap::StateSystemFunction(DWORD) {
    return S_OK;
}

HRESULT CTWrok_FieldMap::StatePaceBeforeMenu(DWORD) {
    SkipFrameTime();
    return SetState(24);
}

// Gives up the graphics memory of the map while the menu is open. RestoreTexturesAfterMenu takes
// the same things in the same order, so an addition here needs its counterpart there. The first
// error stops the rest.
HRESULT CTWrok_FieldMap::ReleaseTexturesForMenu() {
    HRESULT hr = S_OK;
    for (CVTexture* texture : {m_AtlasTexture, m_BgTexture}) {
        if (texture != nullptr && SUCCEEDED(hr)) {
            hr = texture->RequestTempRelease();
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_TextCache.RequestTempRelease();
    }
    if (SUCCEEDED(hr) && m_SceneReady != 0) {
        m_Scene.RequestTextureRestore();
    }
    return hr;
}

HRESULT CTWrok_FieldMap::RestoreTexturesAfterMenu() {
    HRESULT hr = S_OK;
    for (CVTexture* texture : {m_AtlasTexture, m_BgTexture}) {
        if (texture != nullptr && SUCCEEDED(hr)) {
            hr = texture->TempRestore();
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_TextCache.TempRestore();
    }
    if (SUCCEEDED(hr) && m_SceneReady != 0) {
        // Counterpart of RequestTextureRestore in ReleaseTexturesForMenu: the scene's textures are
        // bound again before the next drawing.
        hr = m_Scene.BindTextures(nullptr);
    }
    return hr;
}

HRESULT CTWrok_FieldMap::StateOpenMenu(DWORD) {
    SkipFrameTime();
    // Starts from a fresh result so that StateAfterMenu cannot act on the answer of an earlier
    // menu.
    m_MenuResult = GameMenuResult();
    GameMenuOpenParam param;
    // Flag and result are members because the menu writes to them after this function has returned
    // and param is gone.
    param.mouseFlag = &m_MouseFlag;
    param.result = &m_MenuResult;
    param.control = m_Control;
    param.parentItem = m_RootItem;
    param.itemId = kMenuItemId;
    param.menuValue = 0;
    // The option against saving leaves only bit 0 of the three function bits in 0x103.
    param.functions = (m_Options & FIELDMAP_OPTION_NO_SAVE) == 0 ? 0x103 : 0x1;
    param.mode = 1;
    param.party = &g_StdPartyInfo;
    // Set before the menu opens, so the next step of this task continues behind the menu.
    // StateAfterMenu reads the result without waiting, which relies on this task not being updated
    // while the menu is up.
    HRESULT hr = SetState(25);
    if (SUCCEEDED(hr)) {
        hr = OpenGameMenu(nullptr, m_Task, &param);
    }
    if (SUCCEEDED(hr)) {
        hr = ReleaseTexturesForMenu();
    }
    if (SUCCEEDED(hr)) {
        hr = SendResult(FieldMapRequestReleaseTextures, 0);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// Undoes StateOpenMenu in reverse: there the map released its textures before telling the parent,
// here the parent restores before the map does. Then the menu's result decides where to go.
HRESULT CTWrok_FieldMap::StateAfterMenu(DWORD) {
    HRESULT hr = SendResult(FieldMapRequestRestoreTextures, 0);
    if (SUCCEEDED(hr)) {
        hr = RestoreTexturesAfterMenu();
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    const DWORD code = m_MenuResult.code;
    if (code == GAMEMENU_LOAD_SLOT || code == GAMEMENU_END || code == GAMEMENU_TITLE) {
        // Covers the screen at once, so the map does not show again while the parent acts on the
        // request.
        hr = StartFadeBlackInstant(&m_BlackCoverSlot, m_Task);
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    if (code == GAMEMENU_LOAD_SLOT) {
        hr = SendResult(FieldMapRequestLoadSlot, static_cast<DWORD>(m_MenuResult.value));
        // State 0 keeps the map idle; what happens next is up to the parent.
        return FAILED(hr) ? hr : SetState(0);
    }
    if (code == GAMEMENU_TITLE) {
        hr = SendResult(FieldMapRequestEnd, 0);
        return FAILED(hr) ? hr : SetState(0);
    }
    g_UserControlGuide.ClearItems();
    // The menu was opened from StateBindScene, before any marker existed, so the build continues
    // at state 4. Clearing the flag keeps the menu from opening again by itself.
    if (m_SaveData->menuFlag != 0) {
        m_SaveData->menuFlag = 0;
        return SetState(4);
    }
    return SetState(13);
}

HRESULT CTWrok_FieldMap::StatePaceBeforeShortCut(DWORD) {
    SkipFrameTime();
    return SetState(27);
}

HRESULT CTWrok_FieldMap::StateStartShortCut(DWORD) {
    SkipFrameTime();
    // 0 means that nothing was chosen, so it is set before each start; the short cut writes its
    // answer through the pointer passed below.
    m_ChosenDungeonPlace = 0;
    const HRESULT hr = StartDgShortCut(&m_ShortCutSlot, m_Task, &m_MouseFlag, m_Control, m_RootItem,
                                       kShortCutItemId, static_cast<DWORD>(m_Route),
                                       static_cast<DWORD>(m_Chapter), &m_ChosenDungeonPlace);
    return FAILED(hr) ? Fail(SRCLOC, hr) : SetState(28);
}

// Waits for the short cut to end, then either returns to choosing or leaves the map with the
// chosen dungeon.
HRESULT CTWrok_FieldMap::StateShortCut(DWORD) {
    if (IsDgShortCutRunning(m_ShortCutSlot)) {
        return S_OK;
    }
    if (m_ShortCutSlot != nullptr) {
        KillTask(m_ShortCutSlot);
    }
    SkipFrameTime();
    if (m_ChosenDungeonPlace == 0) {
        HRESULT hr = SetState(13);
        if (m_RootItem != nullptr) {
            // ChoosePlace disabled the root item before the short cut started, so leaving without
            // a choice must enable it again.
            m_RootItem->Enable(true);
        }
        if (SUCCEEDED(hr)) {
            hr = SetHelpText(kFieldMapDefaultHelp);
        }
        return hr;
    }
    // The map stops drawing at once, and the parent is told so. The way out still runs through
    // state 19 and the following ones, which hand the event back.
    m_Task->SetFlags(m_Task->GetFlags() & ~TASKFLAG_DRAW);
    m_Task->SendMessage(TASKMSG_DRAW_STATE, 0);
    m_Task->SendMessageToParent(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(m_Task));
    if (INT32* place = GetScenarioVariablePtr(u"nDungeonPlace")) {
        *place = static_cast<INT32>(m_ChosenDungeonPlace);
    }
    const HRESULT hr = SetState(19);
    const BYTE guard = m_Choosing;
    // The same guard as in EnableMarkers: a focus change caused by disabling the item must not
    // change panels or remembered focus.
    m_Choosing = 1;
    m_MarkersEnabled = 0;
    if (m_RootItem != nullptr) {
        m_RootItem->Enable(false);
    }
    m_Choosing = guard;
    return hr;
}

// The position in this table is the number passed to SetState, so entries may be added at the end
// but not moved. Numbers without work of their own hold StateNothing, which keeps every index up
// to kFieldMapStateCount callable.
const CTWrok_FieldMap::StateProc CTWrok_FieldMap::kStates[kFieldMapStateCount] = {
    &CTWrok_FieldMap::StateNothing,            // 0
    &CTWrok_FieldMap::StateLoadScene,          // 1
    &CTWrok_FieldMap::StatePollScene,          // 2
    &CTWrok_FieldMap::StateBindScene,          // 3
    &CTWrok_FieldMap::StateCheckBackground,    // 4
    &CTWrok_FieldMap::StateLoadBackground,     // 5
    &CTWrok_FieldMap::StateShow,               // 6
    &CTWrok_FieldMap::StateFadeIn,             // 7
    &CTWrok_FieldMap::StateThumbnail,          // 8
    &CTWrok_FieldMap::StateNothing,            // 9
    &CTWrok_FieldMap::StateNothing,            // 10
    &CTWrok_FieldMap::StateNothing,            // 11
    &CTWrok_FieldMap::StateNothing,            // 12
    &CTWrok_FieldMap::StateStartChoosing,      // 13
    &CTWrok_FieldMap::StateChoosing,           // 14
    &CTWrok_FieldMap::StateNothing,            // 15
    &CTWrok_FieldMap::StateNothing,            // 16
    &CTWrok_FieldMap::StateNothing,            // 17
    &CTWrok_FieldMap::StateNothing,            // 18
    &CTWrok_FieldMap::StateDisableMarkers,     // 19
    &CTWrok_FieldMap::StateFadeOut,            // 20
    &CTWrok_FieldMap::StateHandBack,           // 21
    &CTWrok_FieldMap::StateSystemFunction,     // 22
    &CTWrok_FieldMap::StatePaceBeforeMenu,     // 23
    &CTWrok_FieldMap::StateOpenMenu,           // 24
    &CTWrok_FieldMap::StateAfterMenu,          // 25
    &CTWrok_FieldMap::StatePaceBeforeShortCut, // 26
    &CTWrok_FieldMap::StateStartShortCut,      // 27
    &CTWrok_FieldMap::StateShortCut,           // 28
};

// ---- input from the markers

void CTWrok_FieldMap::OnMarkerNotify(const GsUIF::SNotify* notify) {
    auto* marker = reinterpret_cast<FieldMapMarker*>(notify->item->GetDesc().user1);
    const WORD id = notify->item->GetId();
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            m_MouseFlag = 0;
            marker->highlight = 1;
            m_Cursor.SetMode(CCursorAnimation::ModeBlink);
            RecolourLabel(marker);
            // Only a focus change made by the player opens the panel and is remembered; those
            // caused by the program come with m_Choosing set.
            if (m_Choosing == 0) {
                CollapsePanels(false);
                m_Panels[id].SetLayout(CFieldMapPlaceInfoDraw::Expanded, false);
                SetHelpText(GetFieldMapPlaceHelp(m_Panels[id].GetName().c_str()));
                m_RememberedFocus = id;
            }
            PlayStaticSe(0);
            break;
        case GsUIF::NOTIFY_PRESS:
            marker->highlight = 2;
            m_Cursor.SetMode(CCursorAnimation::ModeHold);
            RecolourLabel(marker);
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
            marker->highlight = 0;
            m_Cursor.SetMode(CCursorAnimation::ModeStopped);
            RecolourLabel(marker);
            break;
        case GsUIF::NOTIFY_FOCUS_LOST:
            marker->highlight = 0;
            m_Cursor.SetMode(CCursorAnimation::ModeStopped);
            RecolourLabel(marker);
            if (m_Choosing == 0) {
                CollapsePanels(false);
                m_RememberedFocus = -1;
            }
            SetHelpText(kFieldMapDefaultHelp);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // A click came from the mouse and a decide from another device; the flag later tells
            // StateStartChoosing whether to set a focus.
            m_MouseFlag = notify->code == GsUIF::NOTIFY_CLICK ? 1 : 0;
            marker->highlight = 1;
            m_Cursor.SetMode(CCursorAnimation::ModeBlink);
            RecolourLabel(marker);
            ChoosePlace(id);
            break;
        default:
            break;
    }
}

// Records the chosen place and its first event and picks the way on: state 26 if that event
// belongs to the re-exploration place, otherwise 19. The comparison uses the name written in the
// event, not the one in the map definition.
HRESULT CTWrok_FieldMap::ChoosePlace(DWORD index) {
    if (index >= kFieldMapMaxPlaces) {
        return S_OK;
    }
    const BYTE guard = m_Choosing;
    m_Choosing = 1;
    PlayStaticSe(1);
    m_CurrentPlace = static_cast<INT32>(index);
    m_CurrentEvent = 0;
    HRESULT hr = S_OK;
    const auto& events = m_PlaceEvents[index];
    if (!events.empty() &&
        mirabu::WStrCompare(events.front()->event->place, kFieldMapReexplorePlace) == 0) {
        // Blocks a second choice while the short cut is being started; StateShortCut enables the
        // item again if the player backs out.
        m_RootItem->Enable(false);
        hr = SetState(26);
    } else {
        hr = SetState(19);
    }
    m_Choosing = guard;
    return hr;
}

// Takes answers from two children and ignores all others: help texts from the short cut, and the
// end of a system function, which leads out of state 22. A negative return reports failure to the
// sender.
INT32 CTWrok_FieldMap::OnChildResult(const TaskChildResult* result) {
    if (result == nullptr) {
        return 0;
    }
    if (result->child != nullptr && result->child == m_ShortCutSlot && result->code == 0) {
        // The cast is valid only because code 0 from the short cut comes with the longer text
        // record; null text brings back the default help.
        SetHelpText(static_cast<const TaskChildTextResult*>(result)->text);
        return 0;
    }
    if (result->child == nullptr || result->child != m_SystemFunctionSlot) {
        return 0;
    }
    HRESULT hr = S_OK;
    switch (result->code) {
        case SystemFunctionDone:
            // Goes through StateStartChoosing, which enables the markers and places the focus
            // again.
            hr = SetState(13);
            if (SUCCEEDED(hr)) {
                hr = ResetControlGuide(true);
            }
            break;
        case SystemFunctionLoadSlot:
            hr = SendResult(FieldMapRequestLoadSlot, result->value);
            // The map goes idle only if the parent accepted the request.
            if (SUCCEEDED(hr)) {
                hr = SetState(0);
            }
            break;
        case SystemFunctionBackToTitleResult:
            hr = SendResult(FieldMapRequestEnd, 0);
            if (SUCCEEDED(hr)) {
                hr = SetState(0);
            }
            break;
        default:
            break;
    }
    return FAILED(hr) ? -1 : 0;
}

// ---- drawing

HRESULT CTWrok_FieldMap::DrawScene() {
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    if (device != nullptr) {
        device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    }
    // The camera is selected from the save data on every frame, so a camera picked elsewhere lasts
    // only if its index is stored there too.
    m_Scene.SelectCamera(m_SaveData->cameraIndex);
    const HRESULT hr = m_Scene.Draw(FALSE, nullptr);
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
    return hr;
}

HRESULT CTWrok_FieldMap::DrawMarkers() {
    for (FieldMapMarker& marker : m_Markers) {
        if (marker.item == nullptr) {
            continue;
        }
        const INT32 x = marker.item->GetAbsX();
        const INT32 y = marker.item->GetAbsY();
        HRESULT hr = DrawTexture(&g_Graphics, nullptr, x, y, m_AtlasTexture, &kMarkerRect, 0, 0,
                                 1.0f, 1.0f, 0, 0xFFFFFF, 255, BLEND_NORMAL);
        if (SUCCEEDED(hr) && marker.highlight != 0) {
            // One cursor value drives both the size and the opacity of the glow: at 0 the scale is
            // 1.0 and nothing is visible, at 128 it is about 1.05, at 255 it is 1.1 at full
            // strength.
            const float phase = static_cast<float>(m_Cursor.GetValue()) / 255.0f;
            const float scale = 1.0f + 0.1f * phase;
            // Scaled about the marker's centre: (x, y) places the centre point.
            hr =
                DrawTexture(&g_Graphics, nullptr, x + kMarkerWidth / 2, y + kMarkerHeight / 2,
                            m_AtlasTexture, &kMarkerRect, kMarkerWidth / 2.0f, kMarkerHeight / 2.0f,
                            scale, scale, 0, 0xFFFFFF, m_Cursor.GetValue(), BLEND_ADD);
        }
        if (SUCCEEDED(hr) && marker.largeLabel != nullptr) {
            marker.largeLabel->SetPosition(marker.x + 65, marker.y + 32);
            hr = marker.largeLabel->Draw(255);
        }
        if (FAILED(hr)) {
            return Fail(SRCLOC, hr);
        }
    }
    return S_OK;
}

// Paints from back to front: background picture, 3D scene, frame, title strip, markers, day
// display, help line. Each step runs only if those before it succeeded. Before the markers are
// built only the first four can appear.
HRESULT CTWrok_FieldMap::Draw() {
    HRESULT hr = S_OK;
    if (!m_Definition->GetBgFile().empty() && m_BgTexture != nullptr) {
        const RECT source = {0, 0, 800, 600};
        hr = DrawTexture(&g_Graphics, nullptr, 0, 0, m_BgTexture, &source, 0, 0, 1.0f, 1.0f, 0,
                         0xFFFFFF, 255, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr) && m_SceneReady != 0) {
        hr = DrawScene();
    }
    if (SUCCEEDED(hr) && m_AtlasTexture != nullptr) {
        hr = DrawTexture(&g_Graphics, nullptr, 0, 0, m_AtlasTexture, &kFrameRect, 0, 0, 1.0f, 1.0f,
                         0, 0xFFFFFF, 255, BLEND_NORMAL);
        if (SUCCEEDED(hr)) {
            hr = DrawTexture(&g_Graphics, nullptr, 0, 0, m_AtlasTexture, &kTitleRect, 0, 0, 1.0f,
                             1.0f, 0, 0xFFFFFF, 255, BLEND_NORMAL);
        }
    }
    if (SUCCEEDED(hr) && m_MarkersBuilt != 0 && m_AtlasTexture != nullptr) {
        // Label and help texts are changed by input between frames and only marked as invalid
        // there; the cache must be brought up to date before the labels are drawn from it.
        if (m_TextCache.IsInvalid()) {
            hr = m_TextCache.Update();
        }
        if (SUCCEEDED(hr)) {
            hr = DrawMarkers();
        }
        // A negative day hides the day picture and its number together.
        if (SUCCEEDED(hr) && m_SaveData->day >= 0) {
            hr = DrawTexture(&g_Graphics, nullptr, 0, 482, m_AtlasTexture, &kDayRect, 0, 0, 1.0f,
                             1.0f, 0, 0xFFFFFF, 255, BLEND_NORMAL);
            SSpritePart digits[10];
            for (INT32 d = 0; d < 10; ++d) {
                // The digits stand side by side in the atlas, each 38 wide with a gap of one
                // pixel: 0 begins at x 1, 1 at 40 and 9 at 352.
                digits[d] = {0, 0, 1 + 39 * d, 772, 38, 55, 38};
            }
            if (SUCCEEDED(hr)) {
                hr = m_Sprite.SetTexture(m_AtlasTexture);
            }
            if (SUCCEEDED(hr)) {
                hr = CGsSprite::AddNumber(&m_Sprite, 128, 497, 0xFFFFFF, 255, digits, 0,
                                          m_SaveData->day, 1);
            }
            if (SUCCEEDED(hr)) {
                hr = m_Sprite.Draw(&g_Graphics, nullptr);
            }
        }
        if (SUCCEEDED(hr)) {
            hr = m_HelpLine.Draw(255);
        }
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// ---- entry points

HRESULT StartFieldMap(CTaskInfo** slot, CTaskInfo* parent, BYTE* starterFlag, DWORD options) {
    static CTaskWorkAlloc<CTWrok_FieldMap> s_Alloc;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<CTWrok_FieldMap*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_Alloc, &typeid(CTWrok_FieldMap)))
                     : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // The controller's widget root, which takes the frame's input (the global control).
    GsUIF::CControl* control =
        g_pTaskController != nullptr && g_pTaskController->GetRouter() != nullptr
            ? g_pTaskController->GetRouter()
            : &GsUIF::g_UIControl;
    HRESULT hr = work->Init(task, starterFlag, options, control, nullptr, kFieldMapRootItemId);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // Taken away until StateShow; the message below and the one to the parent report the same
    // change, so that they agree with the flag.
    task->SetFlags(task->GetFlags() & ~TASKFLAG_DRAW);
    task->MvPrio() = kMovePriority;
    task->DrPrio() = 0;
    task->SendMessage(TASKMSG_DRAW_STATE, 0);
    if (parent != nullptr) {
        parent->SendMessage(TASKMSG_CHILD_DRAW_STATE, reinterpret_cast<TaskMsgParam>(task));
    }
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT GetFieldMapWork(CTaskInfo* task, CTWrok_FieldMap** out) {
    return GetTaskWork(task, out);
}

// A task without a map work gives false and a log line, not an error code; true comes only after
// state 8 has run.
bool IsFieldMapThumbnailReady(CTaskInfo* task) {
    CTWrok_FieldMap* work = nullptr;
    if (FAILED(GetFieldMapWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return work->IsThumbnailReady();
}

// Switches input, not drawing: Draw does not look at m_MarkersShown. The flag starts at 0, so the
// map accepts no choice until this has been called with TRUE.
HRESULT ShowFieldMap(CTaskInfo* task, BOOL show) {
    CTWrok_FieldMap* work = nullptr;
    const HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    return work->SetMarkersShown(show != FALSE);
}

namespace {

// Shared by the four selectors below; get tests whether the element exists and apply selects it. A
// scene that is not ready gives 1, which passes SUCCEEDED but differs from S_OK, so callers can
// tell that nothing was applied. The save data is not changed here.
template <class Element>
HRESULT SelectElement(CTaskInfo* task, INT32 index, Element* (CVGScene::*get)(int),
                      HRESULT (*apply)(CVGScene* scene, INT32 index)) {
    CTWrok_FieldMap* work = nullptr;
    const HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (!work->IsSceneReady()) {
        return 1;
    }
    CVGScene* scene = work->GetScene();
    // A negative index skips the test and goes straight to apply, as -1 is the value the save data
    // holds when nothing is selected.
    if (index >= 0 && (scene->*get)(index) == nullptr) {
        return Fail(SRCLOC, HR_NOT_FOUND);
    }
    const HRESULT applied = apply(scene, index);
    return FAILED(applied) ? Fail(SRCLOC, applied) : S_OK;
}

} // namespace

HRESULT FieldMap_SelectCamera(CTaskInfo* task, INT32 index) {
    return SelectElement(task, index, &CVGScene::GetCamera,
                         [](CVGScene* s, INT32 n) { return s->SelectCamera(n); });
}

HRESULT FieldMap_SelectLight(CTaskInfo* task, INT32 index) {
    return SelectElement(task, index, &CVGScene::GetLight,
                         [](CVGScene* s, INT32 n) { return s->SelectLight(n); });
}

HRESULT FieldMap_SelectFog(CTaskInfo* task, INT32 index) {
    return SelectElement(task, index, &CVGScene::GetFog,
                         [](CVGScene* s, INT32 n) { return s->SelectFog(n); });
}

HRESULT FieldMap_SelectBloom(CTaskInfo* task, INT32 index) {
    return SelectElement(task, index, &CVGScene::GetBloom,
                         [](CVGScene* s, INT32 n) { return s->SelectBloom(TRUE, n); });
}

CTaskResult FieldMap_Move(CTaskInfo* task) {
    return FlowScreenMove<CTWrok_FieldMap>(task);
}

CTaskResult FieldMap_Draw(CTaskInfo* task) {
    CTWrok_FieldMap* work = nullptr;
    HRESULT hr = GetFieldMapWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // When the scene cannot begin, this frame is left out and the task goes on; an error in the
    // map's own drawing ends it.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    hr = work->Draw();
    // Called before the result is looked at, so that each successful BeginScene has its end.
    g_Graphics.EndScene();
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// Only results of child tasks are handled here. The parameter is taken for a TaskChildResult, so a
// sender of this message must pass one.
INT32 FieldMap_OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param) {
    if (message != TASKMSG_CHILD_RESULT) {
        return DefaultTaskMessageProc(task, message, param);
    }
    CTWrok_FieldMap* work = nullptr;
    if (FAILED(GetFieldMapWork(task, &work))) {
        return -1;
    }
    return work->OnChildResult(reinterpret_cast<const TaskChildResult*>(param));
}

// Procedure of the root item, which hears from every item below it. Marker ids are place indices,
// so the id test keeps out notices from other children such as the menu and the short cut.
DWORD FieldMapRootItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    auto* work = reinterpret_cast<CTWrok_FieldMap*>(userData);
    if (message == GsUIF::FM_NOTIFY) {
        const auto* notify = static_cast<const GsUIF::SNotify*>(parameter);
        if (work != nullptr && notify->item != nullptr &&
            notify->item->GetId() < kFieldMapMaxPlaces) {
            work->OnMarkerNotify(notify);
        }
        return 0;
    }
    if (message == GsUIF::FM_NAVIGATE && work != nullptr) {
        auto* navigate = static_cast<GsUIF::SNavigateRecord*>(parameter);
        // Called when navigation needs a marker to enter at: the first usable one, or the last
        // when moving backward. Null is a possible target.
        navigate->target = work->FindEntryMarker(navigate->backward != 0);
        return 0;
    }
    return GsUIF::DefaultItemProc(item, message, parameter, userData);
}
