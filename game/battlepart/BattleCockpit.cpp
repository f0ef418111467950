/*
 * Runs the battle panel as a subtask: a start function makes it, a move step advances two tweens
 * and a draw step paints the picture, texts, HP, skill and formation dial. SetActor builds the
 * text labels once, while Draw reads HP, skill uses and the dial angle afresh from the actor and
 * the tweens. The selected formation and the flags for selectable ones come from g_BattleCtrl, so
 * that controller must be filled before the dial is reset. TurnDial starts both tweens, and
 * IsCockpitDialTurning tells when they have run out.
 */
#include "game/battlepart/BattleCockpit.h"

#include <vector>

#include "game/battlepart/BattleCtrl.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"
#include "platform/base/Text.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kTitle = u"BattleCocpit";
// Angle of the dial for formations 0 to 5. Each formation lies 60 degrees below the one before,
// modulo 360, and Draw relies on that spacing when it places the covers, so the two must change
// together.
constexpr INT32 kDialAngles[6] = {60, 0, 300, 240, 180, 120};
constexpr INT32 kSkillKindAttack = 1;
constexpr INT32 kSkillKindNoLimit = 4;

CTaskWorkAlloc<CWork_BattleCocpit> s_Alloc;

// Frees the three labels while the work object can still be reached, then hands over to the common
// release step.
CTaskResult CockpitRelease(CTaskInfo* task) {
    if (auto* w = BattleWorkOf<CWork_BattleCocpit>(task); w != nullptr) {
        w->m_NameLabel.Release();
        w->m_SkillLabel.Release();
        w->m_KindLabel.Release();
    }
    return BattleSubtaskReleaseProc(task);
}

// Both tweens get the same elapsed time. TurnDial gives both 200 ms, so the sweep and the flash
// end together.
CTaskResult CockpitMove(CTaskInfo* task) {
    if (auto* w = BattleWorkOf<CWork_BattleCocpit>(task); w != nullptr) {
        const auto dt = GetBattleElapsed();
        w->m_DialAngle.AdvanceMs(dt);
        w->m_FlashAlpha.AdvanceMs(dt);
    }
    return CTaskResult::Continue;
}

CTaskResult CockpitDraw(CTaskInfo* task) {
    auto* w = BattleWorkOf<CWork_BattleCocpit>(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        hr = w->Draw(0, 406);
        // EndDraw runs even when Draw failed, so a successful BeginDraw is matched in both cases.
        // The next line keeps the earlier error in preference to one from EndDraw.
        const HRESULT end = EndDraw(w);
        hr = FAILED(hr) ? hr : end;
    }
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

// The attack kind of an attack skill from its flag word: 0 aerial, 1 launcher, 2 blow,
// 3 bound, -1 none.
INT32 AttackKind(const CSkillData* skill) {
    // The first matching flag wins, so the order of the tests matters: a skill with both flag 1
    // and flag 8 answers 0. The result also indexes kKinds in SetActor and kAttackKindIcons in
    // Draw, so a new kind needs an entry in both. Callers must check for -1 before indexing.
    if (skill == nullptr || skill->GetKind() != kSkillKindAttack) {
        return -1;
    }
    if (skill->TestAttackFlag1()) {
        return 0;
    }
    if (skill->TestAttackFlag8()) {
        return 1;
    }
    if (skill->TestAttackFlag2()) {
        return 2;
    }
    return skill->TestAttackFlag4() ? 3 : -1;
}

} // namespace

// An index outside 0 to 5 falls back to entry 0, which gives 60 degrees.
INT32 GetCockpitDialAngle(INT32 index) {
    return kDialAngles[index >= 0 && index < 6 ? index : 0];
}

CWork_BattleCocpit::CWork_BattleCocpit() {
    m_DialAngle.StartMs(0, 60, 60, 0);
    m_FlashAlpha.StartMs(0, 0, 0, 0);
}

HRESULT CWork_BattleCocpit::SetLabelText(CTextLabel* label, const WCHAR* text) {
    if (label == nullptr || text == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const HRESULT hr = SetBattleLabelText(label, text, 15, 1, 1, 0x800000u, 224, false);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

// Releases the old texts first, so a null actor or a failing step can't leave the former fighter's
// name on the panel. The actor is stored before the labels are made and stays set when one of them
// fails. The skill and kind texts are fixed here, while Draw asks the actor for its current skill
// each time, so after a change of skill this must be called again to keep them in step.
HRESULT CWork_BattleCocpit::SetActor(CBattleChar* actor) {
    m_NameLabel.Release();
    m_SkillLabel.Release();
    m_KindLabel.Release();
    m_pActor = actor;
    if (actor == nullptr) {
        return S_OK;
    }
    HRESULT hr = SetLabelText(&m_NameLabel, actor->GetChar()->GetDisplayName());
    const CSkillData* skill = actor->GetCurrentSkill();
    if (SUCCEEDED(hr) && skill != nullptr) {
        hr = SetLabelText(&m_SkillLabel, skill->GetData().name);
        // For other skill kinds the kind label stays released from the top of the method.
        if (SUCCEEDED(hr) && skill->GetKind() == kSkillKindAttack) {
            static const WCHAR* const kKinds[4] = {u"エリアル", u"ランチャー", u"ブロウ",
                                                   u"バウンド"};
            const INT32 kind = AttackKind(skill);
            hr = SetLabelText(&m_KindLabel, kind >= 0 ? kKinds[kind] : u"");
        }
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

// Puts the dial at the controller's selected formation at once: start and end angle are equal and
// the flash is 0. m_DialIndex keeps the raw selection, even when it is out of range, and Draw then
// shows the symbol for no formation.
void CWork_BattleCocpit::ResetDial() {
    m_DialIndex = g_BattleCtrl.GetSelectedFormation();
    // With no selectable formation the dial stands as for formation 0.
    m_DialTarget = GetCockpitDialAngle(m_DialIndex);
    const auto angle = static_cast<float>(m_DialTarget);
    m_DialAngle.StartMs(0, angle, angle, 0);
    m_FlashAlpha.StartMs(0, 0, 0, 0);
}

// Turns the dial the short way round. The last turn may have ended outside 0 to 359, so the
// current angle is first brought back into one turn. The target is then shifted by 360 if the way
// is longer than half a turn. From formation 1 (0 degrees) to 2 (300), the difference 300 exceeds
// 180, the target becomes -60 and the dial sweeps 60 degrees back. The next turn then starts from
// -60 + 360 = 300.
void CWork_BattleCocpit::TurnDial(INT32 index) {
    float current = m_DialAngle.GetValue();
    auto target = static_cast<float>(GetCockpitDialAngle(index));
    if (current >= 360) {
        current -= 360;
    } else if (current < 0) {
        current += 360;
    }
    if (target - current > 180) {
        target -= 360;
    } else if (target - current < -180) {
        target += 360;
    }
    m_DialAngle.StartMs(200, current, target, -1);
    m_FlashAlpha.StartMs(200, 255, 0, 0);
    // The index changes as the turn starts, so Draw shows the new formation's symbol under the
    // flash while the dial is still moving.
    m_DialIndex = index;
    m_DialTarget = static_cast<INT32>(target);
}

// Paints from back to front and stops at the first failure: base plates and formation name, dial
// with covers, actor part, skill part, then the formation symbol. Without the interface texture it
// draws nothing and reports success, so the draw task goes on.
HRESULT CWork_BattleCocpit::Draw(INT32 ox, INT32 oy) {
    CVTexture* ui = GetUiTexture(PictureInterface);
    if (ui == nullptr) {
        return S_OK;
    }
    CBattleChar* actor = m_pActor;
    // Null whenever there is no actor, so the skill part below needs no check of its own for the
    // actor.
    const CSkillData* skill = actor != nullptr ? actor->GetCurrentSkill() : nullptr;
    const INT32 angle = static_cast<INT32>(m_DialAngle.GetValue());
    const auto flash = static_cast<BYTE>(static_cast<INT32>(m_FlashAlpha.GetValue()));
    INT32 digitTable[80];
    MakeDigitRow(digitTable, kCockpitDigitX, kCockpitDigitY, kCockpitDigitW, kCockpitDigitH,
                 kCockpitDigitW, kCockpitDigitAdvance);
    CNumberSprite digits;
    digits.Load(digitTable, nullptr);
    // Positions below are relative to the panel's origin (0, 406) on the screen.
    const auto at = [ox, oy](INT32 x, INT32 y) { return POINT{x + ox, y + oy - 406}; };
    const auto sprite = [&](INT32 x, INT32 y, const RECT& source) {
        const POINT p = at(x, y);
        return MakeBattleSprite(p.x, p.y, source);
    };
    std::vector<SBattleSprite> list = {sprite(0, 406, kCockpitBase)};
    if (actor != nullptr) {
        list.push_back(sprite(239, 511, kCockpitHpFrame));
    }
    list.push_back(sprite(146, 459, kCockpitPlateBack));
    list.push_back(sprite(146, 462, kCockpitPlateFront));
    HRESULT hr = DrawSprites(this, ui, static_cast<INT32>(list.size()), list.data(), 0, 0);
    if (SUCCEEDED(hr)) {
        const POINT p = at(203, 481);
        hr = DrawBattleLabel(this, g_BattleCtrl.GetSelectedFormationLabel(), p.x, p.y, 255,
                             0xFFFFFFu);
    }
    if (FAILED(hr)) {
        return hr;
    }
    SetTextureFilter(true);
    {
        const POINT lower = at(77, 530);
        const POINT upper = at(71, 527);
        const SBattleSpriteEx dial[2] = {
            {ui, lower.x, lower.y, kDialLower, angle, 1, 1, 0xFFFFFFu, 255},
            {ui, upper.x, upper.y, kDialUpper, angle, 1, 1, 0xFFFFFFu, 255}};
        hr = DrawSpritesTransformed(this, 2, dial);
        for (DWORD i = 0; i < 6 && SUCCEEDED(hr); ++i) {
            // A selectable formation leaves its place on the dial open; the others get a grey
            // cover.
            if (g_BattleCtrl.IsFormationSelectable(i)) {
                continue;
            }
            // Places the cover on a circle of radius 89 round the dial's centre, turning with the
            // dial. When formation i is selected, the dial angle is 60 - 60 * i, so a is 240 for
            // any i, or the same direction modulo 360. That gives dx = 77 and dy = -44, up and to
            // the right of the centre. The sine of a + 90 stands in for the cosine.
            const INT32 a = angle + 180 + 60 * static_cast<INT32>(i);
            const auto dx = static_cast<INT32>(-89.0 * SinDegrees(a));
            const auto dy = static_cast<INT32>(89.0 * SinDegrees(a + 90));
            const SBattleSpriteEx cover = {ui, upper.x + dx, upper.y + dy, kDialCovers[i], a, 1,
                                           1,  0x808080u,    255};
            hr = DrawSpritesTransformed(this, 1, &cover);
        }
    }
    // Switched off before the result is checked, so a failed dial draw doesn't leave the filter on
    // for what follows.
    SetTextureFilter(false);
    if (FAILED(hr)) {
        return hr;
    }
    if (actor != nullptr) {
        const POINT plate = at(212, 523);
        const SBattleSprite nameplate = MakeBattleSprite(plate.x, plate.y, kCockpitNamePlate);
        hr = DrawSprites(this, ui, 1, &nameplate, 0, 0);
        if (SUCCEEDED(hr)) {
            const POINT p = at(221, 524);
            hr = DrawBattleLabel(this, &m_NameLabel, p.x, p.y, 255, 0xFFFFFFu);
        }
        if (SUCCEEDED(hr)) {
            CVTexture* picture = actor->GetPicture()->GetVideoTexture();
            const POINT p = at(-4, 452);
            // Until the actor's picture has a texture, the placeholder from the interface texture
            // is drawn, so the texture passed below must switch along with the source rectangle.
            const SBattleSprite s = picture != nullptr
                                        ? MakeBattleSprite(p.x, p.y, RECT{0, 0, 256, 256})
                                        : MakeBattleSprite(p.x, p.y, kPicturePlaceholder);
            hr = DrawSprites(this, picture != nullptr ? picture : ui, 1, &s, 0, 0);
        }
        const CCharData* c = actor->GetChar();
        const INT32 maxHp = c->GetMaxHp();
        // Also guards the division below: with a maximum of 0 neither gauge nor numbers are drawn.
        if (SUCCEEDED(hr) && maxHp > 0) {
            // Whole percent, rounded down. 45 of 200 HP gives 22, which picks the low gauge and a
            // width of 132 * 22 / 100 = 29. 1 of 200 gives 0, so the gauge is left out although
            // the number 1 is still drawn.
            const INT32 percent = c->GetHp() * 100 / maxHp;
            const RECT& gauge = percent < 30 ? kCockpitGaugeLow : kCockpitGauge;
            const INT32 width = 132 * percent / 100;
            const POINT g = at(384, 530);
            SBattleSprite s = MakeBattleSprite(g.x, g.y, gauge);
            s.width = width;
            // The source is cut to the same width as the target, so the gauge is cropped at its
            // right end and not squeezed.
            s.source.right = s.source.left + width;
            if (width > 0) {
                hr = DrawSprites(this, ui, 1, &s, 0, 0);
            }
            const POINT mx = at(460, 511);
            const POINT hx = at(442, 511);
            if (SUCCEEDED(hr)) {
                hr = digits.Draw(&m_Quad, ui, mx.x, mx.y, maxHp, 255, 0);
            }
            if (SUCCEEDED(hr)) {
                m_Quad.SetColour(c->GetHpColour() & 0xFFFFFFu);
                hr = digits.Draw(&m_Quad, ui, hx.x, hx.y, c->GetHp(), 255, 1);
                // m_Quad is shared with later draws, so its colour goes back to white whether or
                // not the digits were drawn.
                m_Quad.SetColour(0xFFFFFFu);
            }
        }
    } else {
        const POINT p = at(-4, 452);
        const SBattleSprite s = MakeBattleSprite(p.x, p.y, kPicturePlaceholder);
        hr = DrawSprites(this, ui, 1, &s, 0, 0);
    }
    if (SUCCEEDED(hr) && skill != nullptr) {
        const bool noLimit = skill->GetKind() == kSkillKindNoLimit;
        const INT32 left = noLimit ? 99 : skill->GetUsesLeft();
        const INT32 most = noLimit ? 99 : skill->GetMaxUses();
        const POINT label = at(270, 542);
        hr = DrawBattleLabel(this, &m_SkillLabel, label.x, label.y, 255, 0xFFFFFFu);
        const POINT maxAt = at(423, 562);
        const POINT leftAt = at(406, 562);
        // A skill without a limit shows two marks in place of the remaining and maximum uses.
        if (SUCCEEDED(hr) && noLimit) {
            const SBattleSprite marks[2] = {
                MakeBattleSprite(maxAt.x, maxAt.y, kNoLimitMark),
                MakeBattleSprite(at(384, 562).x, maxAt.y, kNoLimitMark)};
            hr = DrawSprites(this, ui, 2, marks, 0, 0);
        } else if (SUCCEEDED(hr)) {
            hr = digits.Draw(&m_Quad, ui, maxAt.x, maxAt.y, most, 255, 0);
            if (SUCCEEDED(hr)) {
                m_Quad.SetColour(skill->GetUsesColourArgb() & 0xFFFFFFu);
                hr = digits.Draw(&m_Quad, ui, leftAt.x, leftAt.y, left, 255, 1);
                m_Quad.SetColour(0xFFFFFFu);
            }
        }
        if (SUCCEEDED(hr)) {
            const POINT p = at(270, 561);
            hr = DrawBattleLabel(this, &m_KindLabel, p.x, p.y, 255, 0xFFFFFFu);
        }
        const INT32 kind = AttackKind(skill);
        if (SUCCEEDED(hr) && kind >= 0) {
            const POINT p = at(221, 546);
            const SBattleSprite icon = MakeBattleSprite(p.x, p.y, kAttackKindIcons[kind]);
            hr = DrawSprites(this, ui, 1, &icon, 0, 0);
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    const POINT symbolAt = at(151, 482);
    const POINT frameAt = at(166, 482);
    const SBattleSprite frame = MakeBattleSprite(frameAt.x, frameAt.y, kFormationFrame);
    hr = DrawSpritesCentred(this, ui, 1, &frame, 0, 0);
    if (SUCCEEDED(hr) && m_DialIndex >= 0 && m_DialIndex < 6) {
        const SBattleSprite symbol =
            MakeBattleSprite(symbolAt.x, symbolAt.y, kFormationSymbols[m_DialIndex]);
        hr = DrawSpritesCentred(this, ui, 1, &symbol, 0, 0);
        if (SUCCEEDED(hr)) {
            m_Quad.SetBlendAdd();
            const SBattleSprite glow =
                MakeBattleSprite(symbolAt.x, symbolAt.y, kFormationFlash, 0xFFFFFFu, flash);
            hr = DrawSpritesCentred(this, ui, 1, &glow, 0, 0);
            // Normal blending comes back even if the glow failed; otherwise later draws through
            // m_Quad would be added to the screen.
            m_Quad.SetBlendNormal();
        }
    } else if (SUCCEEDED(hr)) {
        const SBattleSprite symbol = MakeBattleSprite(symbolAt.x, symbolAt.y, kFormationNoIndex);
        hr = DrawSpritesCentred(this, ui, 1, &symbol, 0, 0);
    }
    return hr;
}

// Creates the panel if the slot is empty, and otherwise keeps the running one. In both cases the
// dial jumps to the selected formation, so a second call also cuts off a turn in progress.
HRESULT StartBattleCockpit(CTaskInfo* parent, CTaskInfo** slotRef) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (*slotRef == nullptr) {
        const SBattleSubtaskDesc desc = {nullptr,        &s_Alloc,   &typeid(CWork_BattleCocpit),
                                         CockpitRelease, 5048,       CockpitMove,
                                         5058,           CockpitDraw};
        CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
        if (task == nullptr) {
            return E_FAIL;
        }
        ShowBattleSubtask(task);
    }
    if (auto* w = BattleWorkOf<CWork_BattleCocpit>(*slotRef); w != nullptr) {
        w->ResetDial();
    }
    return S_OK;
}

// A fighter of side 1 counts as no actor, which clears the texts and brings up the placeholder
// picture. A missing panel is not an error.
HRESULT SetCockpitActor(CTaskInfo* task, CBattleChar* actor) {
    auto* w = BattleWorkOf<CWork_BattleCocpit>(task);
    if (w == nullptr) {
        return S_OK;
    }
    return w->SetActor(actor != nullptr && actor->GetSide() == 1 ? nullptr : actor);
}

// A negative index means the controller's selected formation; if that is negative too, the dial
// stays put.
HRESULT TurnCockpitDial(CTaskInfo* task, INT32 index) {
    auto* w = BattleWorkOf<CWork_BattleCocpit>(task);
    if (w == nullptr) {
        return 0;
    }
    if (index < 0) {
        index = g_BattleCtrl.GetSelectedFormation();
        if (index < 0) {
            return 0;
        }
    }
    w->TurnDial(index);
    return 0;
}

// A missing panel answers false, so waiting for the dial can't hang on a panel that was never
// started.
bool IsCockpitDialTurning(const CTaskInfo* task) {
    const auto* w = BattleWorkOf<CWork_BattleCocpit>(task);
    return w != nullptr && (w->m_DialAngle.IsRunning() || w->m_FlashAlpha.IsRunning());
}
