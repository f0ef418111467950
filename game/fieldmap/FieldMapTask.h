// The field map: a 3D scene of the area with a marker at every place that offers an event.
// The scenario prepares the map in the current field-map save data; the adventure starts the
// task, and the task hands the chosen event's scenario file and label back to it (or opens the
// game menu, the dungeon short-cut or the system functions on the way).
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Surface.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/TextField.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/utilitys/KavUtility.h"
#include "game/AdvPart/AdvHandOverParts.h"
#include "game/GameUtil.h"
#include "game/fieldmap/FieldMapDefData.h"
#include "game/fieldmap/FieldMapSaveData.h"
#include "game/gamemenu/GameMenu.h"
#include "game/vgssceneutil/VGSKVScene.h"

namespace GsUIF {
class CControl;
class CItem;
struct SNotify;
} // namespace GsUIF

// Options of StartFieldMap.
constexpr DWORD FIELDMAP_OPTION_NO_SAVE = 0x1;
constexpr DWORD FIELDMAP_OPTION_NO_QUICK_SAVE = 0x2;

// The field map tells its parent, the adventure, through the adventure's field-map request
// codes; a chosen event comes as a TaskChildTextResult {heading, scenario file, label}, texts
// in the current field-map save data, whose events are cleared right after the message returns.

constexpr DWORD kFieldMapStateCount = 29;
constexpr DWORD kFieldMapMaxEventsPerPlace = 9;
constexpr DWORD kFieldMapMaxShownEvents = 20;
constexpr WORD kFieldMapRootItemId = 2100;
constexpr WCHAR kFieldMapDefaultHelp[] = u"行動内容を選択してください。";
// The place whose first event opens the dungeon short-cut.
constexpr WCHAR kFieldMapReexplorePlace[] = u"再探索";

struct FieldMapMarker {
    GsUIF::CItem* item = nullptr;
    DWORD highlight = 0; // 0 normal, 1 focused, 2 pressed
    INT32 x = 0;
    INT32 y = 0;
    CTextField* largeLabel = nullptr;
    CTextField* smallLabel = nullptr;
};

// A place's information panel. The map never draws it; only its name is used, as the key of
// the help text.
class CFieldMapPlaceInfoDraw : public virtual CDebugHierarchy {
public:
    enum : DWORD { Collapsed = 0, Expanded = 1, Centred = 2, Hidden = 3 };

    void Setup(const WCHAR* name, INT32 x, INT32 y, CTextField* label);
    void AddEntry(DWORD id, INT32 iconX, INT32 iconY);
    void Clear();
    // immediate skips the 100 ms interpolation.
    void SetLayout(DWORD layout, bool immediate);
    void Update(DWORD elapsedMs);

    const std::u16string& GetName() const { return m_Name; }
    DWORD GetLayout() const { return m_Layout; }
    float GetProgress() const { return m_Progress; }

private:
    struct SEntry {
        DWORD id;
        INT32 iconX;
        INT32 iconY;
    };
    std::u16string m_Name;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    CTextField* m_Label = nullptr;
    std::vector<SEntry> m_Entries;
    DWORD m_Layout = Collapsed;
    float m_Progress = 1.0f;
};

// The event the map shows, with its icon in the atlas.
struct SFieldMapShownEvent {
    FieldMapEventRecord* event;
    INT32 iconX;
    INT32 iconY;
};

class CTWrok_FieldMap : public ITaskWork {
public:
    CTWrok_FieldMap() = default;
    ~CTWrok_FieldMap() override;
    CTWrok_FieldMap(const CTWrok_FieldMap&) = delete;
    CTWrok_FieldMap& operator=(const CTWrok_FieldMap&) = delete;

    HRESULT Init(CTaskInfo* task, BYTE* starterFlag, DWORD options, GsUIF::CControl* control,
                 GsUIF::CItem* parentItem, WORD rootItemId);
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();
    HRESULT SetState(DWORD state);
    // The events of the save data spread over the places of the definition.
    HRESULT AssignEvents();
    HRESULT BuildMarkers();
    void OnMarkerNotify(const GsUIF::SNotify* notify);
    HRESULT ChoosePlace(DWORD index);
    INT32 OnChildResult(const TaskChildResult* result);
    // Focus entering the marker group: the first (or last) marker that can take it.
    GsUIF::CItem* FindEntryMarker(bool backward) const;

    DWORD GetState() const { return m_State; }
    bool IsSceneReady() const { return m_SceneReady != 0; }
    bool IsThumbnailReady() const { return m_ThumbnailReady != 0; }
    bool AreMarkersBuilt() const { return m_MarkersBuilt != 0; }
    CVGSKVScene* GetScene() { return &m_Scene; }
    const std::list<SFieldMapShownEvent>& GetShownEvents() const { return m_EventList; }
    const std::vector<SFieldMapShownEvent*>& GetPlaceEvents(DWORD place) const {
        return m_PlaceEvents[place];
    }
    const FieldMapMarker& GetMarker(DWORD place) const { return m_Markers[place]; }
    GsUIF::CItem* GetRootItem() const { return m_RootItem; }
    const std::u16string& GetHelpText() const { return m_HelpText; }
    INT32 GetRoute() const { return m_Route; }
    INT32 GetChapter() const { return m_Chapter; }
    BYTE GetMouseFlag() const { return m_MouseFlag; }
    CSSurface* GetThumbnail() { return &m_Thumbnail; }

    HRESULT SetMarkersShown(bool shown);

private:
    using StateProc = HRESULT (CTWrok_FieldMap::*)(DWORD elapsedMs);
    static const StateProc kStates[kFieldMapStateCount];

    HRESULT StateNothing(DWORD ms);
    HRESULT StateLoadScene(DWORD ms);
    HRESULT StatePollScene(DWORD ms);
    HRESULT StateBindScene(DWORD ms);
    HRESULT StateCheckBackground(DWORD ms);
    HRESULT StateLoadBackground(DWORD ms);
    HRESULT StateShow(DWORD ms);
    HRESULT StateFadeIn(DWORD ms);
    HRESULT StateThumbnail(DWORD ms);
    HRESULT StateStartChoosing(DWORD ms);
    HRESULT StateChoosing(DWORD ms);
    HRESULT StateDisableMarkers(DWORD ms);
    HRESULT StateFadeOut(DWORD ms);
    HRESULT StateHandBack(DWORD ms);
    HRESULT StateSystemFunction(DWORD ms);
    HRESULT StatePaceBeforeMenu(DWORD ms);
    HRESULT StateOpenMenu(DWORD ms);
    HRESULT StateAfterMenu(DWORD ms);
    HRESULT StatePaceBeforeShortCut(DWORD ms);
    HRESULT StateStartShortCut(DWORD ms);
    HRESULT StateShortCut(DWORD ms);

    HRESULT LoadCommonResources();
    HRESULT LoadScene();
    HRESULT CreateRootItem(GsUIF::CControl* control, GsUIF::CItem* parentItem, WORD id);
    void ReleaseMarkers();
    HRESULT EnableMarkers(bool enable);
    void UpdateRootItemState();
    HRESULT SetHelpText(const WCHAR* text);
    HRESULT ResetControlGuide(bool fill);
    HRESULT StartSystemFunction(DWORD kind);
    HRESULT SendResult(DWORD code, DWORD value, const FieldMapEventRecord* event = nullptr);
    HRESULT ReleaseTexturesForMenu();
    HRESULT RestoreTexturesAfterMenu();
    void RecolourLabel(FieldMapMarker* marker);
    void CollapsePanels(bool immediate);
    bool CanSkipFade() const;
    // Cuts a skippable fade short; true while the fade still runs.
    bool IsFadeWaiting();
    HRESULT DrawMarkers();
    HRESULT DrawScene();

    CTaskInfo* m_Task = nullptr;
    CTaskInfo* m_BlackCoverSlot = nullptr;
    CTaskInfo* m_FadeSlot = nullptr;
    CTaskInfo* m_SystemFunctionSlot = nullptr;
    CTaskInfo* m_ShortCutSlot = nullptr;
    CFieldMapDefData* m_Definition = nullptr;
    DWORD m_Options = 0;
    CFieldMapSaveData* m_SaveData = nullptr;
    std::list<SFieldMapShownEvent> m_EventList;
    std::vector<SFieldMapShownEvent*> m_PlaceEvents[kFieldMapMaxPlaces];
    DWORD m_DirectEventCounts[kFieldMapMaxPlaces] = {};
    CVGSKVScene m_Scene;
    CSTexture m_BgSource;
    CVTexture* m_BgTexture = nullptr;
    CSTextureArray m_AtlasPictures;
    CVTexture* m_AtlasTexture = nullptr;
    GsUIF::CControl* m_Control = nullptr;
    GsUIF::CItem* m_RootItem = nullptr;
    FieldMapMarker m_Markers[kFieldMapMaxPlaces];
    INT32 m_RememberedFocus = -1;
    CFieldMapPlaceInfoDraw m_Panels[kFieldMapMaxPlaces];
    DWORD m_State = 0;
    BYTE m_MouseFlag = 0;
    BYTE* m_StarterFlag = nullptr;
    BYTE m_SceneReady = 0;
    BYTE m_ThumbnailReady = 0;
    BYTE m_MarkersShown = 0;
    BYTE m_MarkersEnabled = 0;
    INT32 m_CurrentPlace = -1;
    DWORD m_CurrentEvent = 0;
    DWORD m_ChosenDungeonPlace = 0;
    CSSurface m_Thumbnail;
    CGsSprite m_Sprite;
    std::list<std::unique_ptr<CTextField>> m_LargeLabels;
    std::list<std::unique_ptr<CTextField>> m_SmallLabels;
    CTextField m_HelpLine;
    std::u16string m_HelpText;
    CTextFieldCharTextureBuffer m_TextCache;
    BYTE m_MarkersBuilt = 0;
    BYTE m_Choosing = 0;
    GameMenuResult m_MenuResult;
    CCursorAnimation m_Cursor;
    INT32 m_Route = 0;
    INT32 m_Chapter = 0;
};

HRESULT StartFieldMap(CTaskInfo** slot, CTaskInfo* parent, BYTE* starterFlag, DWORD options);
HRESULT GetFieldMapWork(CTaskInfo* task, CTWrok_FieldMap** out);
bool IsFieldMapThumbnailReady(CTaskInfo* task);
HRESULT ShowFieldMap(CTaskInfo* task, BOOL show);
// On a ready scene: -1 re-applies the current element, 0 or more selects it (0x80070490 when
// the scene lacks it). 1 while the scene is not ready.
HRESULT FieldMap_SelectCamera(CTaskInfo* task, INT32 index);
HRESULT FieldMap_SelectLight(CTaskInfo* task, INT32 index);
HRESULT FieldMap_SelectFog(CTaskInfo* task, INT32 index);
HRESULT FieldMap_SelectBloom(CTaskInfo* task, INT32 index);

// The date line of the save title and the map.
void FormatFieldMapDateLine(WCHAR* buffer, DWORD capacity, DWORD mode, INT32 day, INT32 timeOfDay,
                            const WCHAR* name);
// "nMapRoute" brought into 0..3 (a negative route wraps too).
INT32 NormalizeFieldMapRoute(INT32 route);
// The picture of "MapTitle.kav" for a chapter and a route of 0..3.
DWORD GetFieldMapTitlePicture(INT32 chapter, INT32 route);
HRESULT LoadFieldMapTitlePicture(CSTexture* texture, INT32 x, INT32 y, INT32 chapter, INT32 route,
                                 DWORD loaderOption);
HRESULT LoadFieldMapTitleForCurrentChapter(CSTexture* texture, INT32 x, INT32 y,
                                           DWORD loaderOption);
// The help text shown while a place's marker has the focus.
const WCHAR* GetFieldMapPlaceHelp(const WCHAR* place);

CTaskResult FieldMap_Move(CTaskInfo* task);
CTaskResult FieldMap_Draw(CTaskInfo* task);
INT32 FieldMap_OnMessage(CTaskInfo* task, DWORD message, TaskMsgParam param);
DWORD FieldMapRootItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData);
