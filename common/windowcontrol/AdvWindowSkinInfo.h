// Skin records: how the message window, its name plate, its face window and its click-wait
// icons look. Filled by the skin file once at start-up, read only afterwards.
#pragma once

#include <memory>
#include <vector>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// A position on a span: kind 0 Begin, 1 Center, 2 End, then the offset added.
struct SSkinAnchor {
    DWORD kind = 0;
    INT32 offset = 0;
};

enum : DWORD {
    SkinAnchorBegin = 0,
    SkinAnchorCenter = 1,
    SkinAnchorEnd = 2,
};

INT32 ResolveAnchor(INT32 start, INT32 end, const SSkinAnchor& anchor);

// The text block of one skin window.
struct SSkinTextStyle {
    INT32 areaMargin[4] = {}; // left, top, right, bottom
    DWORD fontFace = 0;       // 0 Gothic, 2 Mincho
    WORD textFontSize = 1;
    WORD textFontWeight = 0;
    WORD rubyFontSize = 1;
    WORD rubyFontWeight = 0;
    INT16 lineSpace = 0;
    INT16 lineHeight = 0; // -1 Default
    INT16 charSpace = 0;
    WORD charAline = 0;             // 56 Start, 57 Center, 58 End, 59 Distribute
    INT16 charFeedTime = -1;        // -1: the user's text speed
    INT16 pageFeedTimeBase = -1;    // -1: the user's auto-mode base wait
    INT16 pageFeedTimePerChar = -1; // -1: the user's auto-mode wait per character
};

// Sizing of a part: horizontal mode OR vertical mode.
enum : DWORD {
    SkinSizingHFixed = 0,
    SkinSizingHStretch = 1,
    SkinSizingHWrap = 2,
    SkinSizingVFixed = 0,
    SkinSizingVStretch = 0x10,
    SkinSizingVWrap = 0x20,
};

struct SSkinPolyPart {
    INT32 x = 0;
    INT32 y = 0;
    DWORD sizing = 0;
};

enum : DWORD {
    SkinLayerVariable = 0,
    SkinLayerFixed = 1,
};

// Opacity of a layer or icon: Base (the user's window opacity), Frame, or 2 + a fixed value.
enum : DWORD {
    SkinOpacityBase = 0,
    SkinOpacityFrame = 1,
    SkinOpacityFixed = 2,
};

constexpr DWORD kSkinStatusCount = 8; // Ready .. CheckedDisable
constexpr DWORD kSkinPartCount = 9;   // TopLeft, TopRight, BottomLeft, BottomRight, Top,
                                      // Bottom, Left, Right, Center
constexpr DWORD kSkinFrameCount = 6;  // Left, Right, Top, Bottom, HCenter, VCenter

// The head both layer records share: the type tells them apart.
struct SSkinLayer {
    DWORD type = SkinLayerVariable;
};

// A nine-part frame layer that follows the window's size.
struct SSkinVariableLayer : SSkinLayer {
    SSkinAnchor areaMargin[4]; // left, top, right, bottom edges
    INT32 maxSize[2] = {-1, -1};
    INT32 minSize[2] = {-1, -1};
    DWORD opacity = 0;
    DWORD blend = 0;
    DWORD image = 0;
    POINT statusOffset[kSkinStatusCount] = {};
    INT32 frame[kSkinFrameCount] = {};
    SSkinPolyPart parts[kSkinPartCount];
};

// One rectangle of the image, unscaled.
struct SSkinFixedLayer : SSkinLayer {
    SSkinFixedLayer() { type = SkinLayerFixed; }
    SSkinAnchor areaMargin[2]; // left, top
    DWORD opacity = 0;
    DWORD blend = 0;
    POINT statusOffset[kSkinStatusCount] = {};
    DWORD image = 0;
    INT32 srcX = 0;
    INT32 srcY = 0;
    INT32 srcW = 0;
    INT32 srcH = 0;
};

// Wait-icon kinds.
enum : DWORD {
    WaitIconPush = 0,
    WaitIconBreak = 1,
    WaitIconPageEnd = 2,
    WaitIconAuto = 3,
    WaitIconSkip = 4,
    WaitIconFast = 5,
    WaitIconVoice = 6,
};
constexpr DWORD kWaitIconKinds = 7;

struct SWaitIconSkin {
    DWORD option =
        0; // base (0 Screen, 1 Window, 2 TextEnd) | H (0, 0x100, 0x200) | V (0, 0x10, 0x20)
    SSkinAnchor areaMargin[2];
    DWORD opacity = 0;
    DWORD blend = 0;
    DWORD image = 0;
    INT32 srcX = 0;
    INT32 srcY = 0;
    INT32 srcW = 0;
    INT32 srcH = 0;
    WORD frame = 0;
    WORD interval = 0;
    INT32 nextCell[2] = {};
};

// Skin option flags.
enum : DWORD {
    SkinOptionNameExist = 1,
    SkinOptionFaceExist = 2,
};

// Characters of a skin or image-set name, the terminator excluded.
constexpr DWORD kSkinNameMaxChars = 260;

namespace AdvWindow {

// The parameters of one skin window.
class CWindowSkinInfo {
public:
    CWindowSkinInfo() = default;
    virtual ~CWindowSkinInfo() = default;
    CWindowSkinInfo(const CWindowSkinInfo&) = delete;
    CWindowSkinInfo& operator=(const CWindowSkinInfo&) = delete;

    // Null stores -1, -1.
    HRESULT SetMaxSize(const SIZE* size);
    HRESULT SetMinSize(const SIZE* size);
    // Null stores 100 x 100; a negative value is refused.
    HRESULT SetDefaultSize(const SIZE* size);
    HRESULT GetDefaultSize(SIZE* out) const;
    SIZE GetMaxSize() const { return m_MaxSize; }
    SIZE GetMinSize() const { return m_MinSize; }

    HRESULT SetTextStyle(const SSkinTextStyle* style);
    HRESULT GetTextStyle(SSkinTextStyle* out) const;
    const SSkinTextStyle& TextStyle() const { return m_TextStyle; }

    // A heap copy, taken as the record its type names.
    HRESULT AddLayer(const SSkinLayer* record);
    void ClearLayers() { m_Layers.clear(); }
    DWORD GetLayerCount() const { return static_cast<DWORD>(m_Layers.size()); }
    const SSkinLayer* GetLayer(DWORD index) const {
        return index < m_Layers.size() ? m_Layers[index].get() : nullptr;
    }

    // Sizes (the default size excepted), text style and layers.
    HRESULT CopyFrom(const CWindowSkinInfo& other);

    // The auto-mode wait of a page of count characters.
    DWORD CalcTextTime(DWORD count) const;

private:
    SIZE m_MaxSize = {0, 0};
    SIZE m_MinSize = {0, 0};
    SIZE m_DefaultSize = {0, 0};
    // Deletes a layer copy as the record its type names.
    struct SLayerDelete {
        void operator()(SSkinLayer* layer) const;
    };
    std::vector<std::unique_ptr<SSkinLayer, SLayerDelete>> m_Layers;
    SSkinTextStyle m_TextStyle;
};

} // namespace AdvWindow

struct SMessageWindowSkin {
    AdvWindow::CWindowSkinInfo* info = nullptr;
};

struct SNameWindowSkin {
    AdvWindow::CWindowSkinInfo* info = nullptr;
    SSkinAnchor position[2]; // on the message window's spans
    INT32 leftMargin = 0;
    INT32 rightMargin = 0;
    INT32 widthMin = 0;
    INT32 widthMax = 0;
    INT32 height = 0;
};

struct SFaceWindowSkin {
    AdvWindow::CWindowSkinInfo* info = nullptr;
    SSkinAnchor position[2]; // on the message window's spans
    SSkinAnchor origin[2];   // on the face picture's width and height
};

namespace AdvWindow {

// One skin.
class CSkinInfo {
public:
    CSkinInfo();
    virtual ~CSkinInfo() = default;
    // Copying may fail: use CopyFrom.
    CSkinInfo(const CSkinInfo&) = delete;
    CSkinInfo& operator=(const CSkinInfo&) = delete;

    void Reset();
    HRESULT CopyFrom(const CSkinInfo& other);

    HRESULT SetImageSetName(const WCHAR* name);
    const WCHAR* GetImageSetName() const { return m_ImageSetName; }
    void SetDefaultPosition(INT32 x, INT32 y) { m_DefaultPosition = {x, y}; }
    POINT GetDefaultPosition() const { return m_DefaultPosition; }
    void SetOption(DWORD flags) { m_Option = flags; }
    DWORD GetOption() const { return m_Option; }

    // Either anchor may be null, not both; kinds 3 and above are refused.
    HRESULT SetNameWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y);
    HRESULT SetFaceWindowPosition(const SSkinAnchor* x, const SSkinAnchor* y);
    HRESULT SetFaceOrigin(const SSkinAnchor* x, const SSkinAnchor* y);
    void SetNameLeftMargin(INT32 value) { m_NameWindow.leftMargin = value; }
    void SetNameRightMargin(INT32 value) { m_NameWindow.rightMargin = value; }
    void SetNameMinWidth(INT32 value) { m_NameWindow.widthMin = value; }
    void SetNameMaxWidth(INT32 value) { m_NameWindow.widthMax = value; }
    void SetNameHeight(INT32 value) { m_NameWindow.height = value; }

    HRESULT SetWaitIcon(bool plain, DWORD kind, const SWaitIconSkin* record);
    HRESULT GetWaitIcon(bool plain, DWORD kind, SWaitIconSkin* out) const;
    const SWaitIconSkin* GetWaitIconTable(bool plain) const {
        return plain ? m_WaitIcons : m_HiddenWaitIcons;
    }

    CWindowSkinInfo& MessageWindow() { return m_Windows[0]; }
    CWindowSkinInfo& NameWindow() { return m_Windows[1]; }
    CWindowSkinInfo& FaceWindow() { return m_Windows[2]; }
    const CWindowSkinInfo& MessageWindow() const { return m_Windows[0]; }
    const CWindowSkinInfo& NameWindow() const { return m_Windows[1]; }
    const CWindowSkinInfo& FaceWindow() const { return m_Windows[2]; }
    const SMessageWindowSkin* GetMessageWindowSkin() const { return &m_MessageWindow; }
    const SNameWindowSkin* GetNameWindowSkin() const { return &m_NameWindow; }
    const SFaceWindowSkin* GetFaceWindowSkin() const { return &m_FaceWindow; }

private:
    void PointWindows();

    WCHAR m_ImageSetName[kSkinNameMaxChars + 1] = {};
    POINT m_DefaultPosition = {0, 0};
    CWindowSkinInfo m_Windows[3];
    SMessageWindowSkin m_MessageWindow;
    SNameWindowSkin m_NameWindow;
    SFaceWindowSkin m_FaceWindow;
    SWaitIconSkin m_WaitIcons[kWaitIconKinds];
    SWaitIconSkin m_HiddenWaitIcons[kWaitIconKinds];
    DWORD m_Option = 0;
};

} // namespace AdvWindow
