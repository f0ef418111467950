// The weapon page's work: a table of 24 states over one member's tree (scroll, zoom, drag,
// wheel), the detail view, the equip and craft queries, the blueprint messages and the preview.
#pragma once

#include <string>
#include <vector>

#include "common/animationcontrol/KeyFrame.h"
#include "game/battlepart/TweenValue.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/gamemenu/Common/GameMenu_CommonResource.h"
#include "game/gamemenu/Common/GameMenu_Page.h"
#include "game/gamemenu/Weapon/WeaponPageLayout.h"
#include "game/gamemenu/status/SZSprite.h"

// Pointers are the sole use of these two forward-declared types here, so their names suffice and
// the header needs neither definition.
class CStdPartyInfo;
namespace GsUIF {
struct SNotify;
}

class CTWork_GmWeapon : public IGameMenuPage {
public:
    static constexpr DWORD kStateCount = 24;
    // The values missing here are states as well: the list names 12 of the 24 rows, and the
    // numbers between them are steps such as the fade that follows an opening. A number is a
    // position in kStates, so inserting a state shifts every later value.
    enum : DWORD {
        StateStopped = 0,
        StateOpen = 1,
        StateLeave = 3,
        StateTree = 5,
        StateOpenDetail = 6,
        StateDetail = 7,
        StateCloseDetail = 8,
        StateAskEquip = 9,
        StateAskCraft = 11,
        StateHelp = 16,
        StatePreview = 19,
        StateLeaveRefused = 22,
    };
    // The ids start at 21, the number of tree nodes, so they don't overlap the node indices 0..20.
    // More nodes in the tree would make the two ranges collide.
    enum : WORD {
        IdNext = 21,
        IdPrevious = 22,
        IdPreview = 23,
        IdAction = 24,
        IdClose = 25,
        IdHelp = 26,
    };
    // One past the last node index. It has the same value as IdNext, so a node index and an item
    // id must not be mixed in one comparison.
    static constexpr DWORD kNoNode = kWeaponNodeCount;

    CTWork_GmWeapon() = default;
    ~CTWork_GmWeapon() override;
    // The page embeds its buttons and holds raw pointers to its task, control and item; a copy
    // would refer to the same ones, so copying is ruled out.
    CTWork_GmWeapon(const CTWork_GmWeapon&) = delete;
    CTWork_GmWeapon& operator=(const CTWork_GmWeapon&) = delete;

    HRESULT Initialize(CTaskInfo* task, DWORD flags, GsUIF::CControl* control,
                       GsUIF::CItem* parentItem, WORD itemId, CGameMenuResources* resources,
                       CStdPartyInfo* party, DWORD member, const WCHAR* const* targets);
    HRESULT Run(DWORD elapsedMs);
    HRESULT Draw();
    void Reset();

    // True in more than the opening: every state but stopped and tree counts, so the detail view,
    // the questions, the help and the leaving states all report true. For example state 7 gives
    // true and state 5 gives false.
    bool IsOpening() const override { return IsBusy(); }
    bool IsBusy() const { return m_State != StateStopped && m_State != StateTree; }
    HRESULT Activate() override;

    static DWORD ItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR user);
    static bool TreeHitTest(GsUIF::CItem* item, INT32 x, INT32 y);

    // One bit of the flags decides whether the page may craft. Without it the page can still show
    // the tree and offer made weapons for equipping, as ChooseWeaponDetailAction does.
    bool IsCrafting() const { return (m_Flags & 0x4) != 0; }
    DWORD GetState() const { return m_State; }
    DWORD GetMember() const { return m_Member; }
    DWORD GetHighlight() const { return m_Highlight; }
    DWORD GetDetailAction() const { return m_DetailAction; }
    WORD GetAlpha() const { return m_Alpha; }
    WORD GetPreviewAlpha() const { return m_PreviewAlpha; }
    bool GetPointerFlag() const { return m_Pointer != 0; }
    const std::u16string& GetHelpText() const { return m_Help; }
    const CWeaponTreeState& GetTree() const { return m_Tree; }
    const CWeaponTreeGeometry& GetGeometry() const { return m_Geometry; }
    const CCharData& GetPreviewCharacter() const { return m_Preview; }
    GsUIF::CItem* GetItem() const { return m_pItem; }
    CGsMenuButton* GetButton(WORD id);
    CCharData* GetShownCharacter() const;

private:
    using StateProc = HRESULT (CTWork_GmWeapon::*)(DWORD elapsedMs);
    // The row number is the state number, so the order of this table has to follow the enum. The
    // handlers below are declared in that same order: Nothing is 0, TreeInput is 5 and
    // LeaveRefusedWait is 23.
    static const StateProc kStates[kStateCount];

    HRESULT Nothing(DWORD) { return S_OK; }
    HRESULT Open(DWORD);
    HRESULT FadeIn(DWORD);
    HRESULT Leave(DWORD);
    HRESULT FadeOut(DWORD);
    HRESULT TreeInput(DWORD);
    HRESULT OpenDetail(DWORD);
    HRESULT Detail(DWORD);
    HRESULT CloseDetail(DWORD);
    HRESULT AskEquip(DWORD);
    HRESULT Equip(DWORD);
    HRESULT AskCraft(DWORD);
    HRESULT Craft(DWORD);
    HRESULT EquipAfterCraft(DWORD);
    HRESULT BlueprintMessage(DWORD);
    HRESULT BlueprintWait(DWORD);
    HRESULT Help(DWORD);
    HRESULT HelpWait(DWORD);
    HRESULT HelpClose(DWORD);
    HRESULT Preview(DWORD);
    HRESULT PreviewShown(DWORD);
    HRESULT PreviewClose(DWORD);
    HRESULT LeaveRefused(DWORD);
    HRESULT LeaveRefusedWait(DWORD);

    void SetState(DWORD state);
    HRESULT CreateItems();
    HRESULT CreateButton(CGsMenuButton* button, WORD id, INT32 x, INT32 y, INT32 width,
                         INT32 height, const SGameMenuPiece& normal, const SGameMenuPiece& hover,
                         CTexture* texture);
    HRESULT CreateDetailButtons();
    void DestroyDetailButtons();
    void RefreshSheetButtons();
    HRESULT LoadTree();
    void FillInformation();
    void PlaceButtons();
    void ApplyZoom();
    void SwitchMember(int step);
    void Click(WORD id);
    void OnNotify(const GsUIF::SNotify* notify);
    void SetHelp(const WCHAR* text);
    void DefaultHelp();
    void ReturnFocusToTree();
    void ReturnFocusToDetail();
    bool IsDialogRunning();
    HRESULT StartQuery(const WCHAR* message, const WCHAR* yes, const WCHAR* no);
    HRESULT StartMessage(const WCHAR* message);
    void LoadEdgePicture(DWORD node);
    HRESULT DrawColumns(const INT32* before, const INT32* after, INT32 alpha);

    CTaskInfo* m_pTask = nullptr;
    DWORD m_Flags = 0;
    CGameMenuResources* m_pResources = nullptr;
    CStdPartyInfo* m_pParty = nullptr;
    // Starts at 0, which is StateStopped, so a newly built page is not busy.
    DWORD m_State = 0;
    DWORD m_SavedState = 0;
    GsUIF::CControl* m_pControl = nullptr;
    GsUIF::CItem* m_pItem = nullptr;
    CTweenValue m_Fade;
    CTweenValue m_PreviewFade;
    WORD m_Alpha = 0;
    WORD m_PreviewAlpha = 0;
    WORD m_DetailAlpha = 0;
    BYTE m_Pointer = 0;
    BYTE m_Activated = 0;
    CSZTexture m_Icons;
    CSZTexture m_TreePicture;
    CSZTexture m_PreviewPicture;
    SGameMenuPiece m_Faces[2] = {};
    DWORD m_Neighbours[2] = {};
    // One button for each node index 0..20, held by value, so they live exactly as long as the
    // page.
    CGsMenuButton m_TreeButtons[kWeaponNodeCount];
    CGsMenuButton m_Arrows[2];
    CGsMenuButton m_PreviewButton;
    CGsMenuButton m_Action;
    CGsMenuButton m_Close;
    CGsMenuButton m_HelpButton;
    // Its nodes point into the tables of the character last evaluated, so it must be evaluated
    // again when the shown member changes.
    CWeaponTreeState m_Tree;
    // Holds no usable limits until Reset has been given the size of the member's tree picture.
    CWeaponTreeGeometry m_Geometry;
    DWORD m_Highlight = 0;
    // Starts as kNoNode rather than 0, because 0 is a real node and would count as hovered.
    DWORD m_Hover = kNoNode;
    DWORD m_DetailNode = 0;
    DWORD m_Member = 0;
    CTaskInfo* m_pDialog = nullptr;
    DWORD m_Answer = 0;
    std::vector<std::u16string> m_NewBlueprints;
    CSZText m_Name;
    CSZText m_Description;
    // This array and the two after it have five slots each and run in parallel: one index stands
    // for the same material row in all three.
    CSZText m_Materials[5];
    INT32 m_Owned[5] = {};
    BYTE m_Sufficient[5] = {};
    CGsSprite m_Sprite;
    // A character object of the page's own and not a pointer to a party member, so the preview has
    // something to set up apart from the member on show.
    CCharData m_Preview;
    CCursorBlinkMotion m_EdgeBlink;
    CCircularBlinkMotion m_MarkBob{1000};
    INT32 m_PreviousMouseY = 0;
    BYTE m_PendingZoom = 0;
    DWORD m_DetailAction = 0;
    std::u16string m_Help;
    std::u16string m_SavedHelp;
};
