// The message window of the adventure part: one task that owns the speaker-name text and the
// message text, the three skinned renders (message window, name plate, face window), the faces
// and the motion that shows or hides the window. Scenario commands reach it only through the
// AdvWindow functions.
#pragma once

#include "common/tasksystem/TaskUtility.h"
#include "common/textcontrol/AdvText.h"
#include "common/textcontrol/TextFieldCharRender.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinInfo.h"
#include "common/windowcontrol/PolyWindowSet.h"
#include "common/windowcontrol/face/AdvFaceWindow.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CAdvTextInfoPack;
class CSTexture;
class CVTexture;
class IAdvWindowMotionBase;
namespace GsUIF {
class CControl;
class CItem;
} // namespace GsUIF

// The scene's text settings, owned by the adventure part and set by its text-style command.
struct SSceneTextSettings {
    // Scales the message only. 100 keeps the skin's font size, and 50 turns a size of 24 into 12.
    DWORD sizePercent = 100;
    DWORD colour = 0xFFFFFF;
    DWORD edgeColour = 0x99373E;
};
// Null is accepted by all three and gives the defaults above.
DWORD GetSceneTextSizePercent(const SSceneTextSettings* settings);
DWORD GetSceneTextColour(const SSceneTextSettings* settings);
DWORD GetSceneTextEdgeColour(const SSceneTextSettings* settings);

// Initialize rejects a zero or null in the fields marked required. The window keeps the control,
// info pack and text settings pointers without owning them, so these objects have to outlive its
// use of them.
struct SAdvWindowCreateInfo {
    // Initialize reads neither of the two priorities.
    DWORD moveProcPriority = 0;
    DWORD drawProcPriority = 0;
    DWORD skinTextureCount = 0;              // required
    const DWORD* skinTextureSides = nullptr; // required
    GsUIF::CControl* control = nullptr;      // null: no UI item
    GsUIF::CItem* parentItem = nullptr;
    DWORD itemWord = 0;                         // low half the item id; bits 16..23 the texts' flag
    DWORD messageEntries = 0;                   // required
    CAdvTextInfoPack* infoPack = nullptr;       // required
    SSceneTextSettings* textSettings = nullptr; // required
    // Any other value makes Initialize create a source texture and a video texture of this size
    // and attach one to the other.
    DWORD spareTextureSize = 0;                 // 0 none
};

// The applied skin: its three windows, its two wait-icon tables and its pictures.
struct SAdvWindowSkinState {
    // None of these pointers is owned. ApplySkin insists on all six, so a null message is enough
    // to tell that no skin is applied.
    const SMessageWindowSkin* message = nullptr;
    const SNameWindowSkin* name = nullptr;
    const SFaceWindowSkin* face = nullptr;
    // Both icon tables are indexed by a kind below kWaitIconKinds.
    const SWaitIconSkin* waitIcons = nullptr;
    const SWaitIconSkin* hiddenWaitIcons = nullptr;
    const AdvWindow::CSkinImageList* images = nullptr;
};

// Everything SetText takes of one scenario line.
struct SAdvWindowText {
    DWORD voiceId = 0;
    DWORD scriptIndex = 0;
    DWORD scriptCursor = 0;
    bool hasName = false;
    // Counts the name record too: a name with two message strings makes 3.
    DWORD stringCount = 0;
    const BYTE* strings = nullptr; // length-prefixed records, the name first with hasName
    const CTextFontInfoBuffer* fonts = nullptr;
    const CTextRubyInfoBuffer* ruby = nullptr;
    const CTextHyperlinkInfoBuffer* links = nullptr;
    const CTextIndentInfoBuffer* indents = nullptr;
    const CTextCharDefColorInfoBuffer* defColors = nullptr;
    // Takes effect even when the line has no message string.
    DWORD feedMode = 0;
};

// The texts and the UI item hold this object's address from Initialize on, so it must not be moved
// or copied to another place while they exist.
class CTWork_AdvWindow : public ITaskWork {
public:
    enum : DWORD {
        // The low three bits choose which windows Draw paints, and FlagShown gates them all.
        // FlagNewPage is a request that the next SetText carries out and clears.
        FlagMessage = 0x1,
        FlagName = 0x2,
        FlagFace = 0x4,
        FlagShown = 0x10,
        FlagNewPage = 0x100,
    };
    enum : DWORD {
        // A fade passes through StateStarted and StateMotion and ends in StateIdle. The values
        // index s_StateSteps, so a new state needs its row at the same place in that table.
        StateCreated = 0,
        StateIdle = 1,
        StateNone = 2,
        StateStarted = 3,
        StateStartedHide = 4,
        StateMotion = 5,
        StateCount = 6,
    };
    enum : DWORD {
        MotionFadeIn = 0,
        MotionShow = 1,
        MotionFadeOut = 2,
        MotionHide = 3,
        MotionKinds = 4,
    };

    CTWork_AdvWindow() = default;
    ~CTWork_AdvWindow() override;

    HRESULT Initialize(CTaskInfo* task, const SAdvWindowCreateInfo* info);
    void Terminate();
    HRESULT ApplySkin(INT32 index, const SAdvWindowSkinState* skin);
    HRESULT Layout();
    HRESULT SetPosition(const POINT* position);
    // Null, or a negative width or height, takes the skin's default size.
    HRESULT SetSize(const SIZE* size);
    POINT GetPosition() const { return m_Position; }
    SIZE GetSize() const { return m_Size; }

    HRESULT StartMotion(DWORD kind, const DWORD* duration);
    HRESULT FinishMotion();
    HRESULT ShowNow();
    HRESULT HideNow();
    bool IsShown() const { return (m_Flags & FlagShown) != 0; }
    bool IsMotionPlaying() const;

    HRESULT SetText(const SAdvWindowText& text);
    void ClearText();
    void SetNewPage() { m_Flags |= FlagNewPage; }
    HRESULT RelayoutText();
    HRESULT SetPlainTextStyle(bool on, bool relayout);
    HRESULT GetWaitIconSkin(DWORD select, DWORD kind, const SWaitIconSkin** record,
                            AdvWindow::CSkinVTextureList** textures);
    HRESULT RequestTempRelease();
    HRESULT TempRestore();
    HRESULT Update(DWORD elapsedMs);
    HRESULT Draw();

    DWORD GetFlags() const { return m_Flags; }
    // Replaces the whole word, FlagShown and FlagNewPage included. To change one bit, start from
    // GetFlags, or a pending new page is lost.
    void SetFlags(DWORD flags) { m_Flags = flags; }
    DWORD GetState() const { return m_State; }
    CTaskInfo* GetTask() const { return m_Task; }
    CAdvText& MessageText() { return m_MessageText; }
    CAdvText& NameText() { return m_NameText; }
    CAdvTextInfoPack* GetInfoPack() const { return m_InfoPack; }
    const SSceneTextSettings* GetTextSettings() const { return m_TextSettings; }
    INT32 GetSkinIndex() const { return m_SkinIndex; }
    // Never null, even without a skin; test its message pointer instead.
    const SAdvWindowSkinState* GetSkinState() const { return &m_Skin; }
    AdvWindow::CWindowRender& MessageRender() { return m_Renders[0]; }
    AdvWindow::CWindowRender& NameRender() { return m_Renders[1]; }
    AdvWindow::CWindowRender& FaceRender() { return m_Renders[2]; }
    AdvFaceWindow::CFaceManager& Faces() { return m_Faces; }
    // Null when there is no motion. The window deletes the motion once it ends, so the pointer
    // should not be kept across an update.
    IAdvWindowMotionBase* GetMotion() const { return m_Motion; }
    POINT GetNamePosition() const { return m_NamePosition; }
    POINT GetFacePosition() const { return m_FacePosition; }
    // Null when the window was created with a spareTextureSize of 0.
    CVTexture* GetSpareTexture() const { return m_SpareVideo; }
    GsUIF::CItem* GetItem() const { return m_Item; }

private:
    using StateStep = HRESULT (*)(CTWork_AdvWindow& window, DWORD elapsedMs);
    using MotionStarter = HRESULT (*)(CTWork_AdvWindow& window, DWORD duration);
    static const StateStep s_StateSteps[StateCount];
    static const MotionStarter s_MotionStarters[MotionKinds];

    HRESULT StepNothing(DWORD elapsedMs);
    HRESULT StepStarted(DWORD elapsedMs);
    HRESULT StepMotion(DWORD elapsedMs);
    HRESULT StartFadeIn(DWORD duration);
    HRESULT StartShow(DWORD duration);
    HRESULT StartFadeOut(DWORD duration);
    HRESULT StartHide(DWORD duration);
    HRESULT StartFade(bool fadeIn, DWORD duration);
    void SetAllOpacity(INT32 renders, INT32 texts);
    void EnableTextInput(bool on);

    DWORD m_Flags = 0;
    // Not owned, and null until Initialize has succeeded completely.
    CTaskInfo* m_Task = nullptr;
    CAdvText m_NameText;
    CAdvText m_MessageText;
    CTextFieldCharTextureBuffer m_GlyphCache;
    CAdvTextInfoPack* m_InfoPack = nullptr;
    SSceneTextSettings* m_TextSettings = nullptr;
    AdvWindow::CSkinVTextureList m_SkinTextures;
    CSTexture* m_SpareSource = nullptr;
    CVTexture* m_SpareVideo = nullptr;
    // -1 while no skin is applied. The class only stores the number and hands it out; the skin
    // itself is in m_Skin.
    INT32 m_SkinIndex = -1;
    SAdvWindowSkinState m_Skin;
    // 0 is the message window, 1 the name plate and 2 the face window. ApplySkin, Layout,
    // StartFade and Draw all rely on this order.
    AdvWindow::CWindowRender m_Renders[3];
    // Position and size describe the message window; the places of the other two windows follow
    // from them.
    POINT m_Position = {0, 0};
    SIZE m_Size = {0, 0};
    DWORD m_State = StateCreated;
    // Owned, and at most one exists at a time, since StartMotion finishes the old one first.
    IAdvWindowMotionBase* m_Motion = nullptr;
    // Borrowed from the creator and never destroyed here, unlike the item below, which was created
    // through it.
    GsUIF::CControl* m_Control = nullptr;
    GsUIF::CItem* m_Item = nullptr;
    AdvFaceWindow::CFaceManager m_Faces;
    // Both points are worked out anew by each Layout with a skin, so a value written elsewhere
    // would be lost.
    POINT m_NamePosition = {0, 0};
    POINT m_FacePosition = {0, 0};
};

// Both functions expect a task whose work object is a CTWork_AdvWindow, and return Error if they
// cannot get it.
CTaskResult AdvWindowTaskUpdate(CTaskInfo* task);
CTaskResult AdvWindowTaskDraw(CTaskInfo* task);
