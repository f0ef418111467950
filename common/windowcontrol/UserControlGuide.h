// The control guide: one global row of up to six input hints for the screen in front, each a
// small picture of the guide's own picture "ControlGuide.png" (or copied into it from another
// texture), drawn above everything by a resident task at the guide's position, alignment and
// opacity.
#pragma once

#include "common/directgraphics/DrawSprite.h"
#include "common/directgraphics/Texture.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// One hint, as the screens fill it.
struct SUserControlGuideItem {
    DWORD action = 0;   // the input action the hint stands for
    DWORD reserved = 0; // 0
    INT32 offsetX = 0;  // of the picture from the hint's left edge
    INT32 offsetY = 0;  // of the picture from the row's baseline
    INT32 advance = 0;  // the hint's width in the row
    INT32 sourceX = 0;
    INT32 sourceY = 0;
    INT32 width = 0;
    INT32 height = 0;
    CSTexture* texture = nullptr; // null: the guide's own picture
};

// Alignment modes: the row runs leftward from x below y, leftward on y, or rightward on y.
enum : DWORD {
    ControlGuideLeftBelow = 0,
    ControlGuideLeftAbove = 1,
    ControlGuideRight = 2,
    ControlGuideAlignCount = 3,
};

class CUserControlGuide : public virtual CDebugHierarchy {
public:
    static constexpr DWORD kMaxItems = 6;
    static constexpr DWORD kSpriteQuads = 18;
    // Where the pictures of the guide's own hints are measured from, and where copies stack.
    static constexpr INT32 kPictureX = 248;
    static constexpr INT32 kPictureY = 334;
    // The baseline of mode 0 lies this far below y.
    static constexpr INT32 kHangingBaseline = 16;

    CUserControlGuide() = default;
    virtual ~CUserControlGuide();
    CUserControlGuide(const CUserControlGuide&) = delete;
    CUserControlGuide& operator=(const CUserControlGuide&) = delete;

    HRESULT Load();
    void Release();
    // 1 when nothing changed, else 0.
    INT32 SetPosition(INT32 x, INT32 y);
    INT32 SetOpacity(WORD value);
    HRESULT SetAlign(DWORD mode);
    void ClearItems();
    HRESULT AddItem(const SUserControlGuideItem* item);
    // items ends with a null; with a source texture every item's picture comes from it.
    HRESULT SetItems(const SUserControlGuideItem* const* items, CSTexture* source);

    // The row as it stands, into the sprite batch, and the batch drawn (in an open scene).
    HRESULT Draw();

    INT32 GetX() const { return m_X; }
    INT32 GetY() const { return m_Y; }
    WORD GetOpacity() const { return m_Opacity; }
    DWORD GetAlign() const { return m_Align; }
    DWORD GetItemCount() const { return m_ItemCount; }
    const SUserControlGuideItem& GetItem(DWORD index) const { return m_Items[index]; }
    bool IsChanged() const { return m_Changed != 0; }
    DWORD GetCopiedHeight() const { return m_CopiedHeight; }
    CSTexture* GetSTexture() { return &m_STexture; }
    CVTexture* GetVTexture() const { return m_pVTexture; }

private:
    CGsSprite m_Sprite;
    INT32 m_X = 0;
    INT32 m_Y = 0;
    WORD m_Opacity = 255;
    DWORD m_Align = ControlGuideLeftBelow;
    SUserControlGuideItem m_Items[kMaxItems];
    DWORD m_ItemCount = 0;
    BYTE m_Changed = 0;
    DWORD m_CopiedHeight = 0;
    CSTexture m_STexture;
    CVTexture* m_pVTexture = nullptr;
};

extern CUserControlGuide g_UserControlGuide;

// The start-up's load: the guide's picture and its resident drawing task.
HRESULT LoadControlGuide();
// The resident task that draws the guide while it has items and is not transparent.
HRESULT StartControlGuideTask(CTaskInfo** slot);
CTaskResult ControlGuideDrawProc(CTaskInfo* task);
