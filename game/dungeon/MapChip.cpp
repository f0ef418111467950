/*
 * Shows the explored dungeon map as two layers of 64 x 64 sprites, floor chips under icons, plus
 * two markers. Init takes the sprites from the dungeon's pool once; after that Refresh only
 * changes source rectangles and draw flags, from the maze's walls, seen levels and event codes. A
 * slot is row * 64 + column whatever the view size, so it keeps its place on screen until
 * SetOrigin moves it. SetPartyMarker has to follow Refresh, which turns both markers on.
 */
#include "game/dungeon/MapChip.h"

#include <algorithm>
#include <cmath>

#include "common/FrameStep.h"
#include "game/dungeon/DungeonPicture.h"
#include "game/dungeon/DungeonWork.h"
#include "lib/app/Logger.h"

namespace {

constexpr WCHAR kContainer[] = u"mapchip.kav";
constexpr WCHAR kPicture[] = u"MapChip.png";
constexpr float kChipCentre = 8.0f;
constexpr float kFloorAlpha = 0.75f;
constexpr DWORD kBlinkPeriodMs = 2000;
constexpr DWORD kBlinkHalfMs = 1000;

// Blocked-side bits of a floor chip.
constexpr INT32 kSides[4][3] = {{0, -1, 1}, {1, 0, 2}, {0, 1, 4}, {-1, 0, 8}};
// Facing 1..4 (north, east, south, west) as a cell step.
constexpr INT32 kFacingSteps[5][2] = {{0, 0}, {0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// Tests against the 64 x 64 map, not the maze's own size. In a smaller maze the cells past its
// edge get through, and GetWall and GetSeen answer -1 for them.
bool InGrid(INT32 x, INT32 y) {
    return x >= 0 && y >= 0 && x < kDungeonMapSize && y < kDungeonMapSize;
}

// A neighbour outside the grid counts as seen.
bool NeighbourSeen(const CMaze* grid, INT32 x, INT32 y) {
    for (const auto& side : kSides) {
        const INT32 nx = x + side[0];
        const INT32 ny = y + side[1];
        if (!InGrid(nx, ny) || grid->GetSeen(nx, ny) != 0) {
            return true;
        }
    }
    return false;
}

// The gather range is 11 codes with both ends included, and each ladder range is 100 codes:
// DungeonEventLadderUp + 99 is still a ladder up, + 100 no longer. Gather points have an icon only
// while the star mode is 0.
INT32 IconOf(WORD code, DWORD starMode) {
    if (code >= DungeonEventGather && code <= DungeonEventGather + 10) {
        return starMode == 0 ? CMapChip::ChipGather : CMapChip::ChipNone;
    }
    if (code >= DungeonEventLadderUp && code < DungeonEventLadderUp + 100) {
        return CMapChip::ChipLadderUp;
    }
    if (code >= DungeonEventLadderDown && code < DungeonEventLadderDown + 100) {
        return CMapChip::ChipLadderDown;
    }
    return code == DungeonEventMainSearch ? CMapChip::ChipBoss : CMapChip::ChipNone;
}

} // namespace

void CMapChip::Reset() {
    m_OriginX = 0;
    m_OriginY = 0;
}

void CMapChip::SetChip(INT32 object, INT32 chip, bool shown) {
    SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(object);
    INT32 x = 0;
    INT32 y = 0;
    // ChipNone has a source of its own, so hiding a chip goes through here too. A number without a
    // source, such as 21, leaves the sprite as it was, draw flag included.
    if (sprite == nullptr || !GetChipSource(chip, &x, &y)) {
        return;
    }
    sprite->SetSourceRect(x, y, kChipSize, kChipSize);
    sprite->shown = shown ? 1 : 0;
}

HRESULT CMapChip::Init(CTWork_Dungeon* dungeon) {
    if (dungeon == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no dungeon");
    }
    m_pOwner = dungeon;
    m_BaseAlpha = 0.8f;
    HRESULT hr =
        LoadDungeonPicture(&dungeon->m_LocalObjects, kContainer, kPicture, &m_Texture, &m_pTexture);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", kPicture);
    }
    m_ViewSize = kSmallView;
    const auto make = [this](INT32 chip, bool hidden) {
        const INT32 object = m_pOwner->LocalGetNewObject();
        SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(object);
        if (sprite != nullptr) {
            sprite->SetTexture(m_pTexture);
            sprite->SetAlpha(m_BaseAlpha);
            sprite->SetCenter(kChipCentre, kChipCentre);
            SetChip(object, chip, !hidden);
        }
        // The index is returned even when no sprite was found for it, so later users look the
        // pointer up again and test it.
        return object;
    };
    for (INT32& chip : m_FloorChips) {
        chip = make(ChipNone, true);
    }
    for (INT32& chip : m_IconChips) {
        chip = make(ChipNone, true);
    }
    // Can run before the markers exist because it places only floor and icon chips; the markers
    // get their place from SetPartyMarker.
    SetOrigin(24, 24);
    m_PartyMarker = make(ChipNone, true);
    m_FrontMarker = make(ChipNone, true);
    // make gave both markers the ChipNone source, so their own rectangles replace it here. They
    // stay hidden until the first Refresh.
    for (const auto& [object, x] :
         {std::pair{m_PartyMarker, kPartyMarkerX}, std::pair{m_FrontMarker, kFrontMarkerX}}) {
        if (SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(object)) {
            sprite->SetSourceRect(x, 0, kChipSize, kChipSize);
        }
    }
    SetScale(1.0f, 1.0f);
    std::fill(std::begin(m_FloorShape), std::end(m_FloorShape), ChipNone);
    std::fill(std::begin(m_IconShape), std::end(m_IconShape), ChipNone);
    return m_PartyMarker >= 0 && m_FrontMarker >= 0 ? S_OK : E_FAIL;
}

// The scale stretches the spacing but not the origin: with origin 24 and scale 0.5, column 3 lands
// at 24 + 48 * 0.5 = 48.
void CMapChip::PlaceAtSlot(INT32 object, INT32 column, INT32 row) {
    if (SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(object)) {
        // Whole pixels, truncated toward zero.
        sprite->SetPosition(INT32(float(m_OriginX) + float(column * kChipSize) * m_ScaleX),
                            INT32(float(m_OriginY) + float(row * kChipSize) * m_ScaleY));
    }
}

// Places both layers with the scale in force at this moment. The markers keep their old place
// until the next SetPartyMarker.
void CMapChip::SetOrigin(INT32 x0, INT32 y0) {
    m_OriginX = x0;
    m_OriginY = y0;
    if (m_pOwner == nullptr) {
        return;
    }
    for (INT32 slot = 0; slot < kSlots; ++slot) {
        PlaceAtSlot(m_FloorChips[slot], slot % 64, slot / 64);
        PlaceAtSlot(m_IconChips[slot], slot % 64, slot / 64);
    }
}

// Changes only the size of the sprites. Their spacing follows when they are next placed, so a new
// scale needs SetOrigin after it, and SetPartyMarker for the markers.
void CMapChip::SetScale(float sx, float sy) {
    m_ScaleX = sx;
    m_ScaleY = sy;
    if (m_pOwner == nullptr) {
        return;
    }
    const auto scale = [this, sx, sy](INT32 object) {
        if (SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(object)) {
            sprite->SetScale(sx, sy);
        }
    };
    for (INT32 slot = 0; slot < kSlots; ++slot) {
        scale(m_FloorChips[slot]);
        scale(m_IconChips[slot]);
    }
    scale(m_PartyMarker);
    scale(m_FrontMarker);
}

void CMapChip::Refresh(INT32 cx, INT32 cy, INT32, const CMaze* grid) {
    if (m_pOwner == nullptr || grid == nullptr) {
        return;
    }
    m_CentreX = cx;
    m_CentreY = cy;
    // All slots are cleared, not just the window: going from 64 cells to 13 would otherwise leave
    // old chips around the smaller window.
    for (INT32 slot = 0; slot < kSlots; ++slot) {
        m_pOwner->SetDrawFlag(m_FloorChips[slot], false);
        m_pOwner->SetDrawFlag(m_IconChips[slot], false);
        m_FloorShape[slot] = ChipNone;
        m_IconShape[slot] = ChipNone;
    }
    const INT32 n = m_ViewSize;
    // The centre cell lands in row and column n / 2. With 13 cells h is 6, so c = 6 shows cx; with
    // 64 cells h is 32, and a centre of (32, 32) makes each column equal to its x.
    const INT32 h = n / 2;
    const DWORD starMode = m_pOwner->m_StarMode;
    for (INT32 r = 0; r < n; ++r) {
        for (INT32 c = 0; c < n; ++c) {
            const INT32 slot = r * 64 + c;
            const INT32 x = cx - h + c;
            const INT32 y = cy - h + r;
            const bool inside = InGrid(x, y);
            // The -1 of a cell outside a smaller maze passes this test as well. Its wall is also
            // -1, so the shape is ChipNone, and its event code has the top bits set, so nothing
            // shows.
            if (inside && grid->GetSeen(x, y) != 0) {
                const INT32 shape = GetChipShape(grid, x, y);
                SetChip(m_FloorChips[slot], shape, shape != ChipNone);
                m_FloorShape[slot] = shape;
                const WORD code = grid->GetEventCode(x, y);
                if (code != 0 && (code & 0xF000) == 0) {
                    const INT32 icon = IconOf(code, starMode);
                    SetChip(m_IconChips[slot], icon, icon != ChipNone);
                    m_IconShape[slot] = icon;
                }
                continue;
            }
            SetChip(m_FloorChips[slot], ChipNone, false);
            // An unseen cell can still show a map object once one of its four neighbours is seen.
            // MarkSeen refuses wall cells, so an object inside a wall would never appear without
            // this.
            if (inside && (grid->GetEventCode(x, y) & 0xF000) == DungeonEventMapObject &&
                NeighbourSeen(grid, x, y)) {
                SetChip(m_IconChips[slot], ChipMapObject, true);
                m_IconShape[slot] = ChipMapObject;
            }
        }
    }
    m_pOwner->SetDrawFlag(m_PartyMarker, true);
    m_pOwner->SetDrawFlag(m_FrontMarker, true);
}

void CMapChip::SetViewSize(INT32 n, INT32 cx, INT32 cy, INT32 facing, const CMaze* grid) {
    // More than 64 columns would run into the slots of the next row.
    m_ViewSize = std::clamp(n, 1, kBigView);
    Refresh(cx, cy, facing, grid);
}

// Puts the party at the window's centre, or at its own cell in the big view, and the front marker
// one step ahead: facing 2 in the 13-cell view gives (6, 6) and (7, 6). The big view's chips agree
// with this only when Refresh was centred on (32, 32).
INT32 CMapChip::SetPartyMarker(INT32 facing, const CMaze* grid, bool big, INT32 x, INT32 y) {
    const INT32 h = m_ViewSize / 2;
    const INT32 sx = big ? x : h;
    const INT32 sy = big ? y : h;
    PlaceAtSlot(m_PartyMarker, sx, sy);
    // Any other facing means no step: the front marker lies on the party, and the wall returned is
    // that of the party's own cell.
    const INT32 f = facing >= 1 && facing <= 4 ? facing : 0;
    const INT32 dx = kFacingSteps[f][0];
    const INT32 dy = kFacingSteps[f][1];
    PlaceAtSlot(m_FrontMarker, sx + dx, sy + dy);
    const INT32 wall = grid != nullptr ? grid->GetWall(x + dx, y + dy) : 1;
    if (m_pOwner != nullptr) {
        m_pOwner->SetDrawFlag(m_FrontMarker, wall != 1);
    }
    return wall;
}

void CMapChip::SetPartyMarkerRotation(float degrees) {
    if (m_pOwner == nullptr) {
        return;
    }
    if (SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(m_PartyMarker)) {
        sprite->SetRotation(degrees);
    }
}

// Sets the floor alpha by distance from the window's centre; icons keep theirs. With the fade on,
// a distance below 5 gives 0.75, 5 gives 0.75 * 0.75 = 0.5625, 7 gives 0.75 * 0.25 = 0.1875, and
// from 12 on it is 0. Only the current window is touched, so a new view size needs another call.
void CMapChip::SetFade(bool on) {
    if (m_pOwner == nullptr) {
        return;
    }
    const INT32 h = m_ViewSize / 2;
    for (INT32 r = 0; r < m_ViewSize; ++r) {
        for (INT32 c = 0; c < m_ViewSize; ++c) {
            const float dx = float(c - h);
            const float dy = float(r - h);
            const float d = std::sqrt(dx * dx + dy * dy);
            float alpha = kFloorAlpha;
            if (on && d >= 7.0f) {
                alpha = kFloorAlpha * std::max(0.0f, 0.25f - (d - 7.0f) * 0.05f);
            } else if (on && d >= 5.0f) {
                alpha = kFloorAlpha * (0.5f - (d - 6.0f) * 0.25f);
            }
            if (SDungeonLocalSprite* sprite =
                    m_pOwner->LocalGetObjectPointer(m_FloorChips[r * 64 + c])) {
                sprite->SetAlpha(alpha);
            }
        }
    }
}

void CMapChip::UpdateFrontMarkerBlink() {
    UpdateFrontMarkerBlink(g_FrameElapsedMs);
}

void CMapChip::UpdateFrontMarkerBlink(DWORD ms) {
    // The time wraps at 2000 ms, and t climbs to 1000 and back down. At 1500 ms t is 500, which
    // with a base alpha of 0.8 gives 0.8 * (0.3 + 0.35) = 0.52; the ends are 0.24 and 0.8.
    m_BlinkTime = (m_BlinkTime + ms) % kBlinkPeriodMs;
    const DWORD t = m_BlinkTime <= kBlinkHalfMs ? m_BlinkTime : kBlinkPeriodMs - m_BlinkTime;
    if (m_pOwner == nullptr) {
        return;
    }
    if (SDungeonLocalSprite* sprite = m_pOwner->LocalGetObjectPointer(m_FrontMarker)) {
        sprite->SetAlpha(m_BaseAlpha * (0.3f + 0.7f * float(t) / float(kBlinkHalfMs)));
    }
}

HRESULT CMapChip::Draw() {
    if (!m_Visible || m_pOwner == nullptr) {
        return S_OK;
    }
    // The order is the depth: every floor chip, then the icons over them, then the markers on top.
    // The first failed draw ends the whole call.
    for (const INT32* chips : {m_FloorChips, m_IconChips}) {
        for (INT32 slot = 0; slot < kSlots; ++slot) {
            const HRESULT hr = m_pOwner->Draw(chips[slot]);
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : chip %d", slot);
            }
        }
    }
    for (INT32 marker : {m_PartyMarker, m_FrontMarker}) {
        const HRESULT hr = m_pOwner->Draw(marker);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : marker");
        }
    }
    return S_OK;
}

// A side that is a wall or off the map adds its bit. Walls to the north and west give 1 + 1 + 8 =
// 10, whose source is x = 64 + 16 * 1 = 80, y = 16 * 2 = 32. All four sides give 16, ChipClosed.
INT32 CMapChip::GetChipShape(const CMaze* grid, INT32 x, INT32 y) {
    if (!InGrid(x, y) || grid->GetWall(x, y) != 0) {
        return ChipNone;
    }
    INT32 blocked = 0;
    for (const auto& side : kSides) {
        const INT32 nx = x + side[0];
        const INT32 ny = y + side[1];
        if (!InGrid(nx, ny) || grid->GetWall(nx, ny) != 0) {
            blocked |= side[2];
        }
    }
    return 1 + blocked;
}

// Row and column must be 0 to 63; column 64 would read the first slot of the next row.
INT32 CMapChip::GetShownFloor(INT32 row, INT32 column) const {
    return m_FloorShape[row * 64 + column];
}

INT32 CMapChip::GetShownIcon(INT32 row, INT32 column) const {
    return m_IconShape[row * 64 + column];
}
