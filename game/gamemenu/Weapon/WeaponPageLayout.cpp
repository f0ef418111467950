/*
 * Works out where the weapon tree and its buttons lie on the page, which icon a node shows and
 * what the player can do with it. CWeaponTreeGeometry keeps one offset and one scale; Reset must
 * run first, since zooming and scrolling use the sizes and limits it stores, and PlaceButton then
 * turns tree positions into page positions. The free functions keep no state and choose from the
 * node flags that CWeaponTreeState::Evaluate sets.
 */
#include "game/gamemenu/Weapon/WeaponPageLayout.h"

#include <algorithm>

namespace {

constexpr INT32 kZoomedOutTop = 10;

} // namespace

// Centres the tree across the view and derives the scroll limits. If the view were 500 high, a
// tree of 700 would get the limits 0 and 500, and a tree of 300 would get 100 and 400, which
// centres it and leaves no room to scroll.
void CWeaponTreeGeometry::Reset(INT32 width, INT32 height) {
    m_Width = width;
    m_Height = height;
    m_InitialX = (kWeaponTreeViewWidth - width) / 2;
    m_TopLimit = std::max((kWeaponTreeViewHeight - height) / 2, 0);
    m_BottomLimit = std::min((kWeaponTreeViewHeight - height) / 2 + height, kWeaponTreeViewHeight);
    m_ZoomedOut = false;
    SetZoomedOut(false);
}

// Either direction discards the scroll position: zooming in again starts at the top limit, not
// where the player had scrolled to.
void CWeaponTreeGeometry::SetZoomedOut(bool zoomedOut) {
    m_ZoomedOut = zoomedOut;
    if (zoomedOut) {
        m_Scale = kWeaponTreeZoomOut;
        m_OffsetX = INT32((float(kWeaponTreeViewWidth) - float(m_Width) * m_Scale) / 2);
        m_OffsetY = kZoomedOutTop;
    } else {
        m_Scale = 1.0f;
        m_OffsetX = m_InitialX;
        m_OffsetY = m_TopLimit;
    }
}

bool CWeaponTreeGeometry::ScrollBy(INT32 dy) {
    // The tree's top never comes below the top limit, its bottom never above the bottom limit.
    INT32 offset = m_OffsetY + dy;
    // The limits use the unscaled height, so they fit scale 1. With a bottom limit of 500 and a
    // height of 700 the lowest offset is -200: from -150 a step of -100 ends at -200 and reports a
    // move, and the next such step reports none.
    offset = std::max(offset, m_BottomLimit - m_Height);
    offset = std::min(offset, m_TopLimit);
    const bool moved = offset != m_OffsetY;
    m_OffsetY = offset;
    return moved;
}

SWeaponRect CWeaponTreeGeometry::PlaceButton(INT32 x, INT32 y) const {
    const INT32 left = INT32(float(x) * m_Scale) + m_OffsetX + kWeaponTreeViewLeft;
    const INT32 top = INT32(float(y) * m_Scale) + m_OffsetY + kWeaponTreeViewTop;
    // The size is scaled separately from the position, so rounding never makes one button larger
    // than another.
    return {left, top, left + INT32(float(kWeaponIconWidth) * m_Scale),
            top + INT32(float(kWeaponIconHeight) * m_Scale)};
}

SWeaponRect GetWeaponIconRect(DWORD node, const SWeaponNodeState& state) {
    if (!state.known || node >= kWeaponNodeCount) {
        return {803, 1, 803 + kWeaponIconWidth, 1 + kWeaponIconHeight};
    }
    const INT32 column = INT32(std::min<DWORD>(node / 5, 4));
    const INT32 row = INT32(node % 5);
    INT32 shift;
    if (state.made) {
        shift = state.equipped ? 705 : 0;
    } else {
        // The sheet stacks four blocks of the same grid, and the shift picks one: made, craftable,
        // short of materials, equipped. Node 7 made but not equipped takes column 1, row 2 of the
        // first block.
        shift = state.sufficient ? 235 : 470;
    }
    const INT32 left = 803 + kWeaponIconWidth * column;
    const INT32 top = 49 + kWeaponIconHeight * row + shift;
    return {left, top, left + kWeaponIconWidth, top + kWeaponIconHeight};
}

// Equipping is offered in either mode, crafting only in crafting mode. A weapon that is already
// equipped, or unmade and short of materials, offers nothing.
DWORD ChooseWeaponDetailAction(const SWeaponNodeState& state, bool craftingMode) {
    if (state.made && !state.equipped) {
        return WeaponDetailEquip;
    }
    if (!state.made && state.sufficient && craftingMode) {
        return WeaponDetailCraft;
    }
    return WeaponDetailNone;
}

const WCHAR* GetWeaponNodeHelpText(const SWeaponNodeState& state, bool craftingMode) {
    // Tested first, so an unknown blueprint gives no hint about its materials.
    if (!state.known) {
        return craftingMode ? u"？？？" : u"この武器はまだ設計図がありません。";
    }
    if (state.made) {
        return state.equipped ? u"装備中です。" : u"クリックして装備を変更します。";
    }
    if (!craftingMode) {
        return u"この武器はまだ作成していません。";
    }
    return state.sufficient ? u"クリックして武器を作成します。"
                            : u"この武器を作るための素材が不足しています。";
}

DWORD GetWeaponStatColour(INT32 before, INT32 after) {
    if (after > before) {
        return 0x80FF80;
    }
    return after < before ? 0x8080FF : 0xFFFFFF;
}

// Adding 5 keeps the sum from dropping below zero when step is -1: from member 0 the order is 4,
// 3, 2, 1. This holds for steps of 1 or -1. The current member is never tested and is returned
// when no other place is occupied.
DWORD FindWeaponPageMember(const bool occupied[5], DWORD current, int step) {
    for (DWORD n = 1; n < 5; ++n) {
        const DWORD index = (current + 5 + DWORD(step) * n) % 5;
        if (occupied[index]) {
            return index;
        }
    }
    return current;
}
