// The cockpit's slide-in menus: a button set with hover, press and a pulsing highlight, and the
// menu around it with its entries, its slide and its decision states.
#pragma once

#include <memory>
#include <vector>

#include "game/GameUtil.h"
#include "game/battlepart/TweenValue.h"
#include "game/dungeon/CockpitInput.h"
#include "game/statusunit/StatusUnitParts.h"

// Keeps the state of a cockpit menu in two layers. The button set takes a frame's input and holds
// the hover, the press and the decision that come from it. The menu owns one such set by value and
// adds the slide, the entry switches and its own decision state. A frame passes time and input to
// Update, after which the getters give the outcome, and the menu's Draw goes straight to the
// button set. Copying is deleted for the button set, so the menu can't be copied either.
class CDungeonCockpitButton {
public:
    CDungeonCockpitButton() = default;
    ~CDungeonCockpitButton() = default;
    CDungeonCockpitButton(const CDungeonCockpitButton&) = delete;
    CDungeonCockpitButton& operator=(const CDungeonCockpitButton&) = delete;

    HRESULT Create(CVTexture* texture, CGsSprite* sprite, const SSimpleButtonRecord* buttons,
                   INT32 buttonCount, const SGraphicPartRecord* parts, INT32 partCount);
    void Update(DWORD ms, const SCockpitInput& input);
    // Takes this frame's decision (the decided index, -1 for cancel).
    bool TakeDecision();
    INT32 GetDecided() const { return m_Decided; }
    INT32 GetHover() const { return m_Hover; }
    bool IsPressed() const { return m_Pressed; }
    void RequestRefresh() { m_Refresh = true; }
    void SetOffset(INT32 x, INT32 y);
    HRESULT Draw();
    void Release();

    INT32 GetButtonCount() const { return m_ButtonCount; }
    // The index is not checked: it must lie from 0 to GetButtonCount() - 1. The array pointer is
    // null in a new object, so there is no valid index before the buttons exist.
    CSimpleButton* GetButton(INT32 i) { return &m_Buttons[size_t(i)]; }
    INT32 GetPartCount() const { return m_PartCount; }
    CGraphicParts* GetPart(INT32 i) { return &m_Parts[size_t(i)]; }
    const CCursorAnimation& GetCursor() const { return m_Cursor; }

private:
    void ReadInput(const SCockpitInput& input);
    void UpdateLooks();

    std::unique_ptr<CSimpleButton[]> m_Buttons;
    INT32 m_ButtonCount = 0;
    std::unique_ptr<CGraphicParts[]> m_Parts;
    INT32 m_PartCount = 0;
    std::unique_ptr<POINT[]> m_PartBases;
    bool m_Clicked = false;
    bool m_Pressed = false;
    bool m_ClickedByMouse = false;
    bool m_Refresh = false;
    // -1 also stands for cancel, so the value alone can't tell a cancel from the starting state;
    // TakeDecision's return is needed for that.
    INT32 m_Decided = -1;
    INT32 m_Hover = -1;
    DWORD m_Timer = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    CCursorAnimation m_Cursor;
};

class CDungeonCockpitMenu {
public:
    static constexpr INT32 kEntries = 12;
    static constexpr DWORD kSlideMs = 250;

    enum : DWORD {
        StateClosed = 0,
        StateOpening = 1,
        StateOpen = 2,
        StateDecided = 3,
        StateClosing = 4,
        StateKeptOpen = 5,
    };

    HRESULT Setup(CGraphicParts* const* parts, INT32 count, INT32 shownX, INT32 shownY,
                  INT32 hiddenX, INT32 hiddenY);
    // Points into the menu itself, so the pointer must not outlive the menu.
    CDungeonCockpitButton* GetButtons() { return &m_Buttons; }
    void SetOffset(float x, float y);
    // Mode 1 counts A as 0, mode 2 counts B as 0.
    void SetEntryCounts(INT32 countA, INT32 countB, DWORD mode);
    void EnableAll();
    void EnableEntry(INT32 i, bool on);
    void Open(bool animate);
    void Close(bool force, bool animate);
    void Resume();
    void Update(DWORD ms, const SCockpitInput& input);
    // Reads the current input itself; a caller that already holds the frame's input passes it to
    // the other overload.
    void Update(DWORD ms) { Update(ms, CurrentCockpitInput()); }
    HRESULT Draw() { return m_Buttons.Draw(); }
    void Release();

    bool IsFinished() const { return m_Finished; }
    // The hovered entry, -1 for none.
    INT32 GetDecision() const { return m_Buttons.GetHover(); }
    INT32 GetDecided() const { return m_Decided; }
    DWORD GetState() const { return m_State; }
    void RequestRefresh() { m_Buttons.RequestRefresh(); }
    // Unchecked as well: i must be from 0 to kEntries - 1, thus at most 11.
    bool IsEntryEnabled(INT32 i) const { return m_Enabled[i]; }
    float GetOffsetX() const { return m_OffsetX; }
    float GetOffsetY() const { return m_OffsetY; }

private:
    void ApplySlides();

    // Plain pointers: destroying the vector does not delete the parts, which must stay alive while
    // the menu uses them.
    std::vector<CGraphicParts*> m_Parts;
    CDungeonCockpitButton m_Buttons;
    float m_OffsetX = 0;
    float m_OffsetY = 0;
    DWORD m_State = StateClosed;
    INT32 m_Decided = -1;
    bool m_Finished = false;
    INT32 m_Counts[2] = {};
    // Starts as false throughout, so an entry counts as disabled until it is switched on.
    bool m_Enabled[kEntries] = {};
    bool m_Closes[kEntries] = {};
    POINT m_Shown = {};
    POINT m_Hidden = {};
    DWORD m_DecidedDelay = 0;
    DWORD m_Time = 0;
    CTweenValue m_SlideX;
    CTweenValue m_SlideY;
    bool m_AnimateOpen = false;
    bool m_AnimateClose = false;
};
