// What the weapon page computes from a tree's state without drawing: the tree view's geometry
// (scroll, zoom and the tree buttons' places), the icon of a node, the detail view's action, the
// help text of a hovered node and the colour of a compared stat.
#pragma once

#include "game/gamemenu/Weapon/WeaponMakeRules.h"

// The tree view: its left and top on the screen and the height the tree scrolls in.
inline constexpr INT32 kWeaponTreeViewLeft = 378;
inline constexpr INT32 kWeaponTreeViewTop = 51;
inline constexpr INT32 kWeaponTreeViewWidth = 410;
inline constexpr INT32 kWeaponTreeViewHeight = 310;
inline constexpr float kWeaponTreeZoomOut = 0.4f;
inline constexpr INT32 kWeaponIconWidth = 44;
inline constexpr INT32 kWeaponIconHeight = 47;

struct SWeaponRect {
    INT32 left;
    INT32 top;
    INT32 right;
    INT32 bottom;
    bool operator==(const SWeaponRect&) const = default;
};

class CWeaponTreeGeometry {
public:
    // A tree canvas of width by height at scale 1, zoomed in, its top at the top limit.
    void Reset(INT32 width, INT32 height);
    void SetZoomedOut(bool zoomedOut);
    // Moves the tree by dy within the limits; false when it did not move.
    bool ScrollBy(INT32 dy);
    // The screen rectangle of a tree button whose icon sits at (x, y) on the canvas.
    SWeaponRect PlaceButton(INT32 x, INT32 y) const;

    bool IsZoomedOut() const { return m_ZoomedOut; }
    float GetScale() const { return m_Scale; }
    INT32 GetOffsetX() const { return m_OffsetX; }
    INT32 GetOffsetY() const { return m_OffsetY; }
    INT32 GetInitialX() const { return m_InitialX; }
    INT32 GetTopLimit() const { return m_TopLimit; }
    INT32 GetBottomLimit() const { return m_BottomLimit; }

private:
    INT32 m_Width = 0;
    INT32 m_Height = 0;
    INT32 m_InitialX = 0;
    INT32 m_TopLimit = 0;
    INT32 m_BottomLimit = 0;
    INT32 m_OffsetX = 0;
    INT32 m_OffsetY = 0;
    float m_Scale = 1.0f;
    bool m_ZoomedOut = false;
};

// The icon sheet's rectangle for tree button `node` in its state.
SWeaponRect GetWeaponIconRect(DWORD node, const SWeaponNodeState& state);

enum : DWORD { WeaponDetailNone = 0, WeaponDetailEquip = 1, WeaponDetailCraft = 2 };
DWORD ChooseWeaponDetailAction(const SWeaponNodeState& state, bool craftingMode);

// The footer text of a hovered tree button.
const WCHAR* GetWeaponNodeHelpText(const SWeaponNodeState& state, bool craftingMode);

// The colour of an "after" stat against its "before" value.
DWORD GetWeaponStatColour(INT32 before, INT32 after);

// The next (step 1) or previous (step -1) occupied formation slot from current, or current.
DWORD FindWeaponPageMember(const bool occupied[5], DWORD current, int step);
