// The explored part of the floor as a map of 16 x 16 chips from one picture: a small window of
// 13 x 13 cells around the party or the whole 64 x 64 floor, with the party and front markers.
// Every chip is a sprite of the dungeon's local pool, made once at set-up.
#pragma once

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CMaze;
class CTWork_Dungeon;
class CVTexture;

class CMapChip {
public:
    static constexpr INT32 kSlots = 64 * 64;
    static constexpr INT32 kSmallView = 13;
    static constexpr INT32 kBigView = 64;
    static constexpr INT32 kChipSize = 16;
    // The markers' sources, at the top of the picture.
    static constexpr INT32 kPartyMarkerX = 32;
    static constexpr INT32 kFrontMarkerX = 0;

    enum : INT32 {
        ChipNone = 0,
        ChipClosed = 16, // walled on all four sides
        ChipGather = 17,
        ChipLadderUp = 18,
        ChipLadderDown = 19,
        ChipBoss = 20,
        ChipMapObject = 22,
    };

    void Reset();
    HRESULT Init(CTWork_Dungeon* dungeon);
    void SetOrigin(INT32 x0, INT32 y0);
    void SetScale(float sx, float sy);
    void SetVisible(bool on) { m_Visible = on; }
    bool IsVisible() const { return m_Visible; }
    void Refresh(INT32 cx, INT32 cy, INT32 facing, const CMaze* grid);
    void SetViewSize(INT32 n, INT32 cx, INT32 cy, INT32 facing, const CMaze* grid);
    // The wall byte of the cell in front of the party.
    INT32 SetPartyMarker(INT32 facing, const CMaze* grid, bool big, INT32 x, INT32 y);
    void SetPartyMarkerRotation(float degrees);
    void SetFade(bool on);
    void UpdateFrontMarkerBlink(DWORD ms);
    void UpdateFrontMarkerBlink();
    HRESULT Draw();

    // 0 outside or on a wall, else 1 + the blocked sides (north 1, east 2, south 4, west 8).
    static INT32 GetChipShape(const CMaze* grid, INT32 x, INT32 y);
    // Top-left texel of a chip's 16 x 16 source; false for a chip without one.
    static constexpr bool GetChipSource(INT32 chip, INT32* x, INT32* y) {
        if (chip >= 1 && chip <= ChipClosed) {
            *x = 64 + kChipSize * ((chip - 1) % 4);
            *y = kChipSize * ((chip - 1) / 4);
            return true;
        }
        constexpr INT32 sources[][3] = {{ChipNone, 16, 0},     {ChipGather, 0, 48},
                                        {ChipLadderUp, 0, 32}, {ChipLadderDown, 16, 32},
                                        {ChipBoss, 48, 32},    {ChipMapObject, 16, 48}};
        for (const auto& s : sources) {
            if (s[0] == chip) {
                *x = s[1];
                *y = s[2];
                return true;
            }
        }
        return false;
    }

    INT32 GetViewSize() const { return m_ViewSize; }
    INT32 GetFloorChip(INT32 slot) const { return m_FloorChips[slot]; }
    INT32 GetIconChip(INT32 slot) const { return m_IconChips[slot]; }
    INT32 GetPartyMarker() const { return m_PartyMarker; }
    INT32 GetFrontMarker() const { return m_FrontMarker; }
    // The chip number a slot shows (ChipNone when hidden).
    INT32 GetShownFloor(INT32 row, INT32 column) const;
    INT32 GetShownIcon(INT32 row, INT32 column) const;

private:
    void SetChip(INT32 object, INT32 chip, bool shown);
    void PlaceAtSlot(INT32 object, INT32 column, INT32 row);

    INT32 m_OriginX = 0;
    INT32 m_OriginY = 0;
    float m_ScaleX = 1;
    float m_ScaleY = 1;
    INT32 m_CentreX = 0;
    INT32 m_CentreY = 0;
    INT32 m_ViewSize = kSmallView;
    CTWork_Dungeon* m_pOwner = nullptr;
    INT32 m_Texture = -1;
    CVTexture* m_pTexture = nullptr;
    INT32 m_FloorChips[kSlots] = {};
    INT32 m_IconChips[kSlots] = {};
    INT32 m_FloorShape[kSlots] = {};
    INT32 m_IconShape[kSlots] = {};
    INT32 m_PartyMarker = -1;
    INT32 m_FrontMarker = -1;
    float m_BaseAlpha = 0.8f;
    bool m_Visible = false;
    DWORD m_BlinkTime = 0;
};
