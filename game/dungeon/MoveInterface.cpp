/*
 * Turns mouse and keys into one dungeon command per frame and keeps the cockpit's arrows, glows
 * and gauges in step with it. After Create has loaded the pictures and built the control,
 * UpdateInput finds the hovered button, chooses the command, sets the arrow looks and advances the
 * animations; RenderBack and Render then draw the two halves. The turn timer and last key live in
 * a block shared by all instances, so they outlast any one interface until
 * ResetMoveInterfaceShared. While the interface is not shown, input gives no command and both
 * draws are skipped.
 */
#include "game/dungeon/MoveInterface.h"

#include <algorithm>

#include "common/FrameStep.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/dungeon/CockpitLayout.h"
#include "game/dungeon/DungeonPicture.h"
#include "lib/app/Logger.h"

namespace {

using namespace cockpit;

constexpr DWORD kSeHover = 0;
constexpr DWORD kSpriteQuads = 100;
constexpr DWORD kBlinkFullMs = 5000;
constexpr DWORD kBlinkActiveMs = 500;
constexpr INT32 kArrows = 6;
// The hover offset is added to a zero-based index, the pressed offset to the command itself.
// Command 1 therefore uses part 0 + 8 = 8 when hovered and 1 + 13 = 14 when pressed.
constexpr INT32 kHoverLookOffset = 8;
constexpr INT32 kPressedLookOffset = 13;

// On-screen buttons of the commands 8 and 10 (the others are the arrows or have none).
constexpr RECT kStarMenuButton = {293, 553, 293 + 215, 553 + 46};
constexpr RECT kReturnButton = {89, 237, 89 + 40, 237 + 40};

bool Inside(const RECT& r, INT32 x, INT32 y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Arrow rectangles are stored as x, y, width and height and become edges here. rect is written
// only when the result is true.
bool HasButton(INT32 id, RECT* rect) {
    if (id >= DungeonCommandForward && id <= DungeonCommandTurnLeft) {
        const auto& a = kArrowRects[id - 1];
        *rect = RECT{a[0], a[1], a[0] + a[2], a[1] + a[3]};
        return true;
    }
    if (id == DungeonCommandStarMenu || id == DungeonCommandReturn) {
        *rect = id == DungeonCommandStarMenu ? kStarMenuButton : kReturnButton;
        return true;
    }
    return false;
}

SMoveInterfaceShared s_Shared;

} // namespace

SMoveInterfaceShared& GetMoveInterfaceShared() {
    return s_Shared;
}

void ResetMoveInterfaceShared() {
    s_Shared = SMoveInterfaceShared{};
}

CDungeonMoveInterface::CDungeonMoveInterface() = default;

CDungeonMoveInterface::~CDungeonMoveInterface() {
    Release();
}

// The control is given the textures and the sprite, so both come first. A failure returns at once
// and leaves what was already made to Release; m_Shown is set only after every step that can fail.
HRESULT CDungeonMoveInterface::Create(CDungeonLocalObject* pool, CCharData* const* party) {
    m_pPool = pool;
    for (DWORD i = 0; i < kPictures; ++i) {
        const HRESULT hr = LoadDungeonPicture(pool, kContainer, kPictureNames[i],
                                              &m_TextureSlots[i], &m_Textures[i]);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : %s", kPictureNames[i]);
        }
    }
    HRESULT hr = m_Sprite.Initialize(kSpriteQuads);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : sprite");
    }
    hr = m_Control.Create(m_Textures, &m_Sprite, party);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : cockpit");
    }
    m_ArrowsShown = true;
    RefreshArrows();
    m_Cursor.SetMode(CCursorAnimation::ModeStopped);
    Part(PartStarTitleGlow)->SetDrawMode(BLEND_ADD);
    Part(PartStarTitleGlow)->SetAlpha(0);
    m_Shown = true;
    m_GaugeBlink[0] = m_GaugeBlink[1] = 0;
    m_GaugeBlinks[0].Reset();
    m_GaugeBlinks[1].Reset();
    return S_OK;
}

// The control goes before the sprite, whose address it was given in Create. The textures are not
// released here.
void CDungeonMoveInterface::Release() {
    m_Control.Release();
    m_Sprite.Release();
    m_Shown = false;
}

// Stops at the first failure, so the textures and texts after it are not reached. TempRestore
// walks the same set in the same order.
HRESULT CDungeonMoveInterface::TempRelease() {
    for (CVTexture* texture : m_Textures) {
        if (texture != nullptr) {
            const HRESULT hr = texture->TempRelease();
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
        }
    }
    for (INT32 n = 0; n < m_Control.GetBase()->GetTextCount(); ++n) {
        const HRESULT hr = m_Control.GetBase()->GetText(n)->TempRelease();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT CDungeonMoveInterface::TempRestore() {
    for (CVTexture* texture : m_Textures) {
        if (texture != nullptr) {
            const HRESULT hr = texture->TempRestore();
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
        }
    }
    for (INT32 n = 0; n < m_Control.GetBase()->GetTextCount(); ++n) {
        const HRESULT hr = m_Control.GetBase()->GetText(n)->TempRestore();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Ids are tried in rising order, so the lowest wins where buttons overlap. While
// nDungeonMainSearch is nonzero the loop ends before the return button, which then cannot be hit.
INT32 CDungeonMoveInterface::FindHovered(const SCockpitInput& in) const {
    const INT32 last = GetScenarioVariableValue(u"nDungeonMainSearch", 0) != 0
                           ? DungeonCommandBigMap
                           : DungeonCommandReturn;
    for (INT32 id = DungeonCommandForward; id <= last; ++id) {
        if (id == DungeonCommandBigMap || (id == DungeonCommandStarMenu && !m_BattleDisplay)) {
            continue;
        }
        RECT r;
        if (HasButton(id, &r) && Inside(r, in.mouseX, in.mouseY)) {
            return id;
        }
    }
    return 0;
}

void CDungeonMoveInterface::UpdateInput() {
    UpdateInput(g_FrameElapsedMs, CurrentCockpitInput());
}

// A later source replaces an earlier one: menu key, left button, right click, map key. Movement
// keys are read only if these gave no command. The results are cleared before the shown test, so a
// hidden interface does not repeat an old command.
void CDungeonMoveInterface::UpdateInput(DWORD ms, const SCockpitInput& in) {
    m_Command = DungeonCommandNone;
    m_Hovered = 0;
    m_HoverFlag = false;
    if (!m_Shown) {
        return;
    }
    SMoveInterfaceShared& shared = s_Shared;
    m_Hovered = FindHovered(in);
    m_HoverFlag = m_Hovered != 0;

    if (in.Pressed(CockpitActionMenu) && m_BattleDisplay) {
        m_Command = DungeonCommandStarMenu;
    }
    const bool leftHeld = in.Held(CockpitActionLeftClick);
    m_Holding = false;
    if (leftHeld) {
        switch (m_Hovered) {
            case DungeonCommandGameMenu:
            case DungeonCommandStarMenu:
            case DungeonCommandReturn:
                m_Cursor.SetMode(CCursorAnimation::ModeHold);
                m_Holding = true;
                break;
            case DungeonCommandBigMap:
                break;
            case DungeonCommandTurnRight:
            case DungeonCommandTurnLeft:
                // The counter has to reach the limit before the next turn. If the limit were 100
                // and frames took 30 ms, it would read 30, 60, 90 and 120 after a turn, and the
                // fifth frame would turn again.
                if (shared.turnRepeatMs < kTurnRepeatMs) {
                    shared.turnRepeatMs += ms;
                } else {
                    m_Command = m_LastCommand = m_Hovered;
                    shared.turnRepeatMs = 0;
                }
                break;
            default: // the steps, or nothing hovered
                m_Command = m_LastCommand = m_Hovered;
                shared.turnRepeatMs = kTurnRepeatMs;
                break;
        }
    }
    // These buttons act on release, so moving the pointer off before letting go cancels the click.
    if (in.Released(CockpitActionLeftClick) &&
        (m_Hovered == DungeonCommandGameMenu || m_Hovered == DungeonCommandBigMap ||
         m_Hovered == DungeonCommandReturn ||
         (m_Hovered == DungeonCommandStarMenu && m_BattleDisplay))) {
        m_Command = m_LastCommand = m_Hovered;
    }
    if (in.Pressed(CockpitActionRightClick)) {
        m_Command = DungeonCommandGameMenu;
    }
    if (in.Pressed(CockpitActionMapToggle)) {
        m_Command = DungeonCommandBigMap;
    }
    // The change comes after the repeat wait, so a turn arrow held with strafe steps at the pace
    // of turns, while a side key with strafe steps every frame.
    if (in.Held(CockpitActionStrafe)) {
        if (m_Command == DungeonCommandTurnRight) {
            m_Command = DungeonCommandStepRight;
        } else if (m_Command == DungeonCommandTurnLeft) {
            m_Command = DungeonCommandStepLeft;
        }
    }

    if (m_Command == DungeonCommandNone) {
        const bool strafe = in.Held(CockpitActionStrafe);
        // Strafe steps at once, the same turn as before waits for the counter, and a different
        // turn fires at once and starts a new wait. Changing from right to left therefore has no
        // delay.
        const auto side = [&](INT32 step, INT32 turn) {
            if (strafe) {
                m_Command = step;
                shared.turnRepeatMs = kTurnRepeatMs;
            } else if (shared.turnRepeatMs < kTurnRepeatMs && shared.lastKeyCommand == turn) {
                shared.turnRepeatMs += ms;
            } else {
                m_Command = turn;
                shared.lastKeyCommand = turn;
                shared.turnRepeatMs = 0;
            }
        };
        const auto straight = [&](INT32 command) {
            m_Command = command;
            shared.lastKeyCommand = command;
            shared.turnRepeatMs = kTurnRepeatMs;
        };
        if (in.Held(CockpitActionRight)) {
            side(DungeonCommandStepRight, DungeonCommandTurnRight);
        } else if (in.Held(CockpitActionLeft)) {
            side(DungeonCommandStepLeft, DungeonCommandTurnLeft);
        } else if (in.Held(CockpitActionUp)) {
            straight(DungeonCommandForward);
        } else if (in.Held(CockpitActionDown)) {
            straight(DungeonCommandBack);
        } else if (!leftHeld) {
            // An idle frame fills the counter so that the next turn fires at once. With the left
            // button held this must not happen, or a held turn arrow would lose its wait and turn
            // on every second frame.
            shared.turnRepeatMs = kTurnRepeatMs;
        }
    }

    // Hides the hover and pressed looks of the last frame, so it has to run before this frame's
    // look is shown.
    RefreshArrows();
    if (m_Command >= DungeonCommandForward && m_Command <= DungeonCommandTurnLeft) {
        Part(m_Command + kPressedLookOffset)->SetVisible(true);
    } else if (m_Command >= DungeonCommandGameMenu && m_Command <= DungeonCommandBigMap) {
        if (m_BattleDisplay) {
            m_Cursor.SetMode(CCursorAnimation::ModeStopped);
        }
    } else if (m_Hovered != 0) {
        // m_LastSounded stops the sound from repeating each frame. It returns to -1 when there is
        // neither a command nor a hover, so coming back to the button sounds again.
        if (!m_Holding && m_Hovered >= DungeonCommandStarMenu && m_Hovered != m_LastSounded) {
            PlayStaticSe(kSeHover);
            m_LastSounded = m_Hovered;
        }
        ShowHover(m_Hovered - 1);
    } else {
        m_LastSounded = -1;
        m_Cursor.SetMode(CCursorAnimation::ModeStopped);
    }

    m_Control.Tick(ms);
    m_Cursor.Update(ms);
    Part(PartStarTitleGlow)->SetAlpha(m_Cursor.GetValue());
    UpdateGaugePulses(ms);
}

// The timer advances only while the gauge's flag is nonzero. Glows are touched only over lit
// parts; flag 0 hides those.
void CDungeonMoveInterface::UpdateGaugePulses(DWORD ms) {
    for (INT32 g = 0; g < 2; ++g) {
        const INT32 base = g == 0 ? PartGaugeA : PartGaugeB;
        if (m_GaugeBlink[g] != 0) {
            m_GaugeBlinks[g].Update(ms);
        }
        for (INT32 i = 0; i < 5; ++i) {
            if (!Part(base + PartGaugeLitOffset + i)->IsVisible()) {
                continue;
            }
            CGraphicParts* glow = Part(base + PartGaugeGlowOffset + i);
            glow->SetVisible(m_GaugeBlink[g] != 0);
            glow->SetAlpha(m_GaugeBlinks[g].GetAlpha());
        }
    }
}

void CDungeonMoveInterface::UpdateStarMenu() {
    m_Control.Update(g_FrameElapsedMs);
}

// 1 is a success code, so FAILED is false for a hidden interface; a caller that must know whether
// anything was drawn has to compare with S_OK.
HRESULT CDungeonMoveInterface::RenderBack() {
    if (!m_Shown) {
        return 1;
    }
    const HRESULT hr = m_Control.DrawBack();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"CDungeonMoveInterface::Render CockpitControl 描画に失敗しました");
    }
    return hr;
}

HRESULT CDungeonMoveInterface::Render() {
    if (!m_Shown) {
        return 1;
    }
    const HRESULT hr = m_Control.DrawFront();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"CDungeonMoveInterface::Render CockpitControl 描画に失敗しました");
    }
    return hr;
}

// members must point to five entries, as all five are read.
void CDungeonMoveInterface::SetParty(CCharData* const* members) {
    for (INT32 slot = 0; slot < 5; ++slot) {
        m_Control.SetMember(slot, members[slot]);
    }
}

void CDungeonMoveInterface::SetStarGauges(INT32 countA, INT32 countB) {
    m_Control.SetStarGauge(0, countA);
    m_Control.SetStarGauge(1, countB);
}

// Flag 1 pulses over 5000 ms and flag 2 over 500 ms. Each call with either resets the pulse, so
// call it on a change and not every frame.
HRESULT CDungeonMoveInterface::SetGaugeBlink(INT32 gauge, INT32 flag) {
    if (gauge < 0 || gauge > 1) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : gauge %d", gauge);
    }
    m_GaugeBlink[gauge] = flag;
    if (flag == 1 || flag == 2) {
        m_GaugeBlinks[gauge].SetPeriod(flag == 1 ? kBlinkFullMs : kBlinkActiveMs);
        m_GaugeBlinks[gauge].Reset();
    }
    return S_OK;
}

// With the display off, the star menu button cannot be hovered and the menu key gives no command.
void CDungeonMoveInterface::SetBattleDisplay(bool on) {
    m_BattleDisplay = on;
    m_Control.SetStarDisplay(on);
}

void CDungeonMoveInterface::ShowMap(bool on) {
    for (INT32 n : {INT32(PartMapFrame), INT32(PartMapOverlay), INT32(PartMapBackground)}) {
        Part(n)->SetVisible(on);
    }
}

// Three groups of six parts start at PartArrowFirst. The first, the plain looks, follows
// m_ArrowsShown; the twelve hover and pressed looks are hidden either way.
void CDungeonMoveInterface::RefreshArrows() {
    for (INT32 n = PartArrowFirst; n < PartArrowFirst + 3 * kArrows; ++n) {
        Part(n)->SetVisible(m_ArrowsShown && n < PartArrowFirst + kArrows);
    }
    if (m_ArrowsShown) {
        Part(PartArrowSpare)->SetVisible(false);
    }
}

// Takes the command less one: 0 to 5 are arrows and only change their look, while higher ones
// blink the cursor glow and need the battle display.
void CDungeonMoveInterface::ShowHover(INT32 index) {
    if (index < kArrows) {
        Part(index + kHoverLookOffset)->SetVisible(true);
        return;
    }
    if (!m_BattleDisplay) {
        return;
    }
    if (index != s_Shared.lastSoundedIndex) {
        PlayStaticSe(kSeHover);
        s_Shared.lastSoundedIndex = index;
    }
    m_Cursor.SetMode(CCursorAnimation::ModeBlink);
}

// walls must hold four bytes. They are copied, so the caller's array need not outlive the call.
void CDungeonMoveInterface::SetMoveState(const BYTE* walls) {
    std::copy_n(walls, 4, m_SideWalls);
}
