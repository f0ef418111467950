/*
 * Turns mouse and key input over the battle positions into a chosen character and draws the frame
 * around the one in focus. BattleTargetSelect_Move advances the tweens and calls the work's
 * Update, which rebuilds the buttons from the current characters, runs the input and, when the
 * focus changes, sets the actor's skill, the text and the highlights. Button i and m_pChars[i]
 * stand for the same position, so an index from GetFocus or GetDecided serves for both.
 * StartTargetSelect has to come first, as it gives the place the result is written to.
 */
#include "game/battlepart/BattleTargetSelect.h"

#include <algorithm>
#include <span>

#include "common/soundcontrol/SoundControl.h"
#include "game/battlepart/BattleCharVXO.h"
#include "game/battlepart/BattleDisplays.h"
#include "game/battlepart/BattlePhaseUtil.h"
#include "game/battlepart/BattleScreenTasks.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Format.h"

namespace {

constexpr const WCHAR* kTitle = u"BattleTargetSelect";
constexpr DWORD kDecide = 0x80;
constexpr DWORD kDirections[4] = {0x8, 0x10, 0x20, 0x40};
constexpr DWORD kSeMove = 0;
constexpr DWORD kSeDecide = 1;
constexpr DWORD kSeRefuse = 5;
// State bits that outlive a mouse pass; hover, pressed and clicked are not among them and have to
// be earned again.
constexpr DWORD kKept = kBtlButtonRefusing | kBtlButtonDisabled | kBtlButtonHidden | 0x40000000u;
constexpr INT32 kButtonSize = 160;

CTaskWorkAlloc<CWork_BattleTargetSelect> s_Alloc;

// Null for a missing task and also for a task whose work is of another type, so one test covers
// both.
CWork_BattleTargetSelect* WorkOf(const CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<CWork_BattleTargetSelect*>(task->GetWork()) : nullptr;
}

// A refusing button is still usable here: the keys may focus it, and only deciding it is turned
// down.
bool Unusable(DWORD state) {
    return (state & (kBtlButtonDisabled | kBtlButtonHidden)) != 0;
}

// Buttons 0-5 are the enemies' slots, 6-11 the party's.
INT32 SideOf(INT32 i) {
    return i < 6 ? 1 : 0;
}

} // namespace

// Columns follow the enum Up, Down, Left, Right, and the row is the focus plus one. With button 0
// in focus, row 1 {2, 1, 3, 6} leads up to 2, down to 1, left to 3 and right to 6. Without a
// focus, row 0 leads to button 0 whatever the direction.
const INT16 kTargetNeighbours[CBtlButtonSelect::kCount + 1][4] = {
    {0, 0, 0, 0},   {2, 1, 3, 6},  {0, 2, 4, 7}, {1, 0, 5, 8},  {5, 4, 9, 0},
    {3, 5, 10, 1},  {4, 3, 11, 2}, {8, 7, 0, 9}, {6, 8, 1, 10}, {7, 6, 2, 11},
    {11, 10, 6, 3}, {9, 11, 7, 4}, {10, 9, 8, 5}};

CBtlButtonSelect::CBtlButtonSelect() : CBtlButtonSelect(kCount, kTargetNeighbours) {}

// The clamp keeps every loop over m_Count inside m_Buttons. The table needs one row more than the
// count, since SetNeighbours reads the row for no focus too.
CBtlButtonSelect::CBtlButtonSelect(INT32 count, const INT16 (*neighbours)[4])
    : m_Count(std::clamp(count, 0, kCapacity)) {
    SetNeighbours(neighbours);
}

HRESULT CBtlButtonSelect::SetButton(INT32 i, INT32 offsetX, INT32 offsetY,
                                    const SBattleSprite& normal, const SBattleSprite& hover,
                                    const SBattleSprite& pressed, const SBattleSprite& disabled) {
    if (i < 0 || i >= m_Count) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    CBtlButton& b = m_Buttons[i];
    b.SetOffset(offsetX, offsetY);
    b.SetNormal(&normal);
    b.SetHover(&hover);
    b.SetPressed(&pressed);
    b.SetDisabled(&disabled);
    return S_OK;
}

// Gives a button that is seen only in focus: alpha 0 in the normal and disabled records, 255 in
// the hover and pressed ones. The index is not checked here, unlike in the other overload.
void CBtlButtonSelect::SetButton(INT32 i, const SBattleSprite& rect) {
    CBtlButton& b = m_Buttons[i];
    SBattleSprite shown = rect;
    shown.alpha = 255;
    SBattleSprite unseen = rect;
    unseen.alpha = 0;
    b.SetNormal(&unseen);
    b.SetHover(&shown);
    b.SetPressed(&shown);
    b.SetDisabled(&unseen);
    // Only the two blocking bits go. SetupButtons comes through here on each Update, so clearing
    // hover as well would lose the focus every time.
    b.SetState(b.GetState() & ~(kBtlButtonDisabled | kBtlButtonHidden));
}

// Hover, pressed and clicked are dropped along with the rest, so a position that loses its
// character also loses the focus.
void CBtlButtonSelect::DisableButton(INT32 i) {
    CBtlButton& b = m_Buttons[i];
    b.SetState((b.GetState() & (kBtlButtonRefusing | 0x40000000u)) | kBtlButtonDisabled |
               kBtlButtonHidden);
}

// Copies m_Count + 1 rows of four: 13 rows, or 52 values, for the twelve positions.
void CBtlButtonSelect::SetNeighbours(const INT16 (*table)[4]) {
    std::copy(&table[0][0], &table[0][0] + (m_Count + 1) * 4, &m_Neighbours[0][0]);
}

// The lowest index with the hover bit wins; -1 means no focus, which callers turn into table row 0
// by adding one.
INT32 CBtlButtonSelect::GetFocus() const {
    for (INT32 i = 0; i < m_Count; ++i) {
        if ((m_Buttons[i].GetState() & kBtlButtonHover) != 0) {
            return i;
        }
    }
    return -1;
}

INT32 CBtlButtonSelect::GetDecided() const {
    for (INT32 i = 0; i < m_Count; ++i) {
        if ((m_Buttons[i].GetState() & kBtlButtonClicked) != 0) {
            return i;
        }
    }
    return -1;
}

// Handles one step of key control: chooses between mouse and keys, moves the focus through the
// neighbour table, then applies the decide key to the button reached. In mouse mode it returns
// early and leaves the button states to UpdateMouse.
void CBtlButtonSelect::UpdateKeys() {
    const INT32 focused = GetFocus();
    const UINT64 keys = g_Input.GetRepeatActions() | g_Input.GetPressedActions();
    const bool decide = g_Input.IsActionInSet1(kDecide, 0);
    INT32 direction = -1;
    // The first direction found wins, so up together with right counts as up. The index d must
    // match both the enum and kDirections.
    for (INT32 d = Up; d <= Right && direction < 0; ++d) {
        if ((keys & kDirections[d]) != 0) {
            direction = d;
        }
    }
    if (decide || direction >= 0) {
        m_MouseMode = false;
    }
    // The mouse takes over only when no key acted in the same pass, so keys win if both are used
    // at once.
    if (g_Input.GetMouseIdleTime() == 0 && !decide && direction < 0) {
        m_MouseMode = true;
    }
    if (m_MouseMode) {
        return;
    }
    // UpdateMouse does not run in key mode, so the click has to be cleared here; otherwise one
    // decision would be reported again on the next pass.
    for (CBtlButton& b : std::span(m_Buttons, static_cast<size_t>(m_Count))) {
        b.SetState(b.GetState() & ~kBtlButtonClicked);
    }
    m_KeyMoved = direction >= 0;
    INT32 target = focused;
    if (m_KeyMoved) {
        target = m_Neighbours[focused + 1][direction];
        // Disabled positions are skipped, each visited at most once.
        bool visited[kCapacity] = {};
        // Follows the same direction past unusable buttons. Up from button 0 with 2 disabled goes
        // on to 1 by row 3; with 1 disabled too, row 2 leads back to 0, which is the old focus,
        // and the search ends. The visited marks end loops that never pass the old focus.
        while (target >= 0 && target < m_Count && Unusable(m_Buttons[target].GetState()) &&
               target != focused && !visited[target]) {
            visited[target] = true;
            target = m_Neighbours[target + 1][direction];
        }
    }
    m_KeyIndex = target;
    // Without a focus and without a direction the target is -1 and the decide key has nothing to
    // act on. A table entry outside the buttons takes the focus away.
    if (target < 0 || target >= m_Count) {
        if (m_KeyMoved) {
            for (CBtlButton& b : std::span(m_Buttons, static_cast<size_t>(m_Count))) {
                b.SetState(b.GetState() & ~kBtlButtonHover);
            }
        }
        return;
    }
    // Hover is cleared everywhere before it is set, so the keys leave exactly one button in focus.
    if (m_KeyMoved) {
        for (CBtlButton& b : std::span(m_Buttons, static_cast<size_t>(m_Count))) {
            b.SetState(b.GetState() & ~(kBtlButtonHover | kBtlButtonPressed));
        }
        m_Buttons[target].SetState(m_Buttons[target].GetState() | kBtlButtonHover);
        PlayStaticSe(kSeMove);
    }
    // Works on the target after the move, so a direction and decide in one pass decide the new
    // button. A blocked button only gives the refusing sound and never gets the clicked bit.
    if (decide) {
        CBtlButton& b = m_Buttons[target];
        if ((b.GetState() & (kBtlButtonRefusing | kBtlButtonDisabled | kBtlButtonHidden)) != 0) {
            PlayStaticSe(kSeRefuse);
        } else {
            PlayStaticSe(kSeDecide);
            b.SetState(b.GetState() | kBtlButtonClicked);
        }
    }
}

void CBtlButtonSelect::UpdateMouse() {
    // While a button is captured it alone gets updates, so dragging over others does not move the
    // focus. The capture ends once the button actions are no longer down.
    if (m_Captured >= 0) {
        CBtlButton& b = m_Buttons[m_Captured];
        const bool was = (b.GetState() & kBtlButtonHover) != 0;
        b.Update(&g_Input, was, nullptr);
        if (!g_Input.IsActionDown(kBtlButtonActionMask, 0)) {
            m_Captured = -1;
        }
        return;
    }
    for (INT32 i = 0; i < m_Count; ++i) {
        CBtlButton& b = m_Buttons[i];
        // Has to be read before the next statement strips the hover bit, because Update is told
        // whether the button was hovered before.
        const bool was = (b.GetState() & kBtlButtonHover) != 0;
        b.SetState(b.GetState() & kKept);
        DWORD state = 0;
        b.Update(&g_Input, was, &state);
        // A press that is not yet a click starts the capture and is followed until it is released.
        if ((state & kBtlButtonPressed) != 0 && (state & kBtlButtonClicked) == 0) {
            m_Captured = i;
        }
        // Where buttons overlap, the lowest index takes the mouse. The loop stops here, so the
        // later buttons must have their old hover removed by hand.
        if ((state & (kBtlButtonHover | kBtlButtonPressed)) != 0) {
            // The rest lose their focus with this pass.
            for (INT32 j = i + 1; j < m_Count; ++j) {
                m_Buttons[j].SetState(m_Buttons[j].GetState() & kKept);
            }
            break;
        }
    }
}

// The keys go first because UpdateKeys settles m_MouseMode, which decides whether the mouse pass
// runs at all.
bool CBtlButtonSelect::Update() {
    UpdateKeys();
    if (m_MouseMode) {
        UpdateMouse();
    }
    return GetDecided() >= 0;
}

CWork_BattleTargetSelect::CWork_BattleTargetSelect() {
    m_Fade.StartMs(0, 0.0f, 0.0f, 0);
    m_Blink.StartMs(800, 0.0f, 0.5f, -1);
}

// Rebuilds the characters and buttons from the battle's present state. A null result keeps the
// place given earlier, which is how Update calls it.
void CWork_BattleTargetSelect::SetupButtons(CBattleChar** result) {
    if (result != nullptr) {
        m_pResult = result;
    }
    for (INT32 i = 0; i < CBtlButtonSelect::kCount; ++i) {
        // Index 8, for example, is side 0, slot 2.
        CBattleChar* c = g_BattleCtrl.GetCharQuiet(SideOf(i), static_cast<DWORD>(i % 6));
        // A character that is not set up counts as an empty position, and its button is disabled
        // with it.
        m_pChars[i] = c != nullptr && c->IsSetUp() ? c : nullptr;
        if (m_pChars[i] == nullptr) {
            m_Buttons.DisableButton(i);
            continue;
        }
        const auto x = static_cast<INT32>(c->GetScreenX());
        const auto y = static_cast<INT32>(c->GetScreenY());
        // The button is centred on the character: a screen x of 400 gives a left edge of 320 and a
        // right edge of 480.
        const SBattleSprite rect = {x - kButtonSize / 2,
                                    y - kButtonSize / 2,
                                    kButtonSize,
                                    kButtonSize,
                                    {0, 0, kButtonSize, kButtonSize},
                                    0xFFFFFFu,
                                    255};
        m_Buttons.SetButton(i, rect);
    }
    m_Buttons.SetNeighbours(kTargetNeighbours);
}

// The test for the actor itself must come before the side test, as the actor is on its own side
// and would otherwise get the support skill.
CSkillData* GetSkillForTarget(const CBattleChar* actor, const CBattleChar* target) {
    if (actor == nullptr || target == nullptr) {
        return nullptr;
    }
    const CCharData* c = actor->GetChar();
    if (target == actor) {
        return c->GetSpecialSkill(0);
    }
    return target->GetSide() == actor->GetSide() ? c->GetSupportSkill(0) : c->GetAttackSkill(0);
}

// Input and result come first, then the highlights, which are refreshed on each call. What follows
// the comparison of target and previous runs only when the focused character changes, so text,
// fade and motions are not restarted each time.
HRESULT CWork_BattleTargetSelect::Update(CTaskInfo* task, bool* decided) {
    SetupButtons(nullptr);
    *decided = m_Buttons.Update();
    const INT32 decidedIndex = m_Buttons.GetDecided();
    // Written as soon as a button is decided; BattleTargetSelect_Move looks at the uses left only
    // afterwards.
    if (*decided && m_pResult != nullptr && decidedIndex >= 0) {
        *m_pResult = m_pChars[decidedIndex];
    }
    const INT32 focus = m_Buttons.GetFocus();
    CBattleChar* target = focus >= 0 ? m_pChars[focus] : nullptr;
    CBattleChar* previous = m_PrevFocus >= 0 ? m_pChars[m_PrevFocus] : nullptr;
    CBattleChar* actor = g_BattleCtrl.GetActor();
    if (previous != nullptr && previous != target && previous->GetSide() == 0 &&
        previous != actor) {
        DimBattleChar(previous, false);
    }
    for (DWORD slot = 0; slot < 6; ++slot) {
        CBattleChar* enemy = g_BattleCtrl.GetCharQuiet(1, slot);
        if (enemy == nullptr || !enemy->IsSetUp()) {
            continue;
        }
        // Passes true for every enemy while none is targeted, and otherwise only for the targeted
        // one: with the enemy in slot 2 in focus, the others get false.
        DimBattleChar(enemy, target == nullptr || target->GetSide() == 0 || enemy == target);
    }
    if (target == previous) {
        m_PrevFocus = focus;
        return S_OK;
    }
    // Losing the focus resets the fade and clears the parameter display with -1, and the last text
    // is left alone.
    if (target == nullptr) {
        m_PrevFocus = -1;
        m_Fade.StartMs(0, 0.0f, 0.0f, 0);
        SetCharParamsFocus(GetBattleSlotTask(BattleSlotCharParams), -1, -1);
        return S_OK;
    }
    WCHAR text[CBattleCtrl::kTextChars] = {};
    if (actor != nullptr) {
        CSkillData* skill = GetSkillForTarget(actor, target);
        // BattleTargetSelect_Move reads this skill back from the actor when a button is decided,
        // so it has to follow the focus.
        actor->SetCurrentSkill(skill);
        const WCHAR* name = skill != nullptr ? skill->GetData().name : u"";
        const SSkillDefine* define = skill != nullptr ? skill->GetDefine() : nullptr;
        const WCHAR* effect = define != nullptr ? define->name : u"";
        const WCHAR* targetName = target->GetChar()->GetDisplayName();
        if (target->GetSide() != actor->GetSide()) {
            if (target->GetCurrentSlotIndex() == 0) {
                SetBattleCharCommandWait(target);
            }
            mirabu::FormatW(text, CBattleCtrl::kTextChars, u"%s で\n%s を攻撃します。", name,
                            targetName);
        } else if (target != actor) {
            if (target->GetCurrentSlotIndex() == 0) {
                SetBattleCharCommandWait(target);
            }
            // The effect line is added only for a skill of the support kind whose definition has a
            // name; other cases get the short text.
            if (skill != nullptr && skill->GetKind() == SkillKindSupport && effect[0] != 0) {
                mirabu::FormatW(text, CBattleCtrl::kTextChars,
                                u"%s で\n%s を援護します。\n\n効果：%s", name, targetName, effect);
            } else {
                mirabu::FormatW(text, CBattleCtrl::kTextChars, u"%s で\n%s を援護します。", name,
                                targetName);
            }
        } else if (skill != nullptr) {
            if (skill->GetKind() == SkillKindSpecial && effect[0] != 0) {
                mirabu::FormatW(text, CBattleCtrl::kTextChars, u"%s を使用します。\n\n効果：%s",
                                name, effect);
            } else {
                mirabu::FormatW(text, CBattleCtrl::kTextChars, u"%s を使用します。", name);
            }
        }
    }
    // The text stays empty without an actor, or when the actor targets itself and has no special
    // skill; nothing new is shown then.
    if (text[0] != 0) {
        const HRESULT hr = ShowBattleText(task->GetParent(), text, true);
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Restarts the approach of the frame pieces, which BattleTargetSelect_Draw reads from this
    // value.
    m_Fade.StartMs(100, 1.0f, 0.0f, 0);
    SetCockpitActor(GetBattleSlotTask(BattleSlotCockpit), actor);
    if (target->GetSide() == 0 && target != actor) {
        DimBattleChar(target, true);
    }
    SetCharParamsFocus(GetBattleSlotTask(BattleSlotCharParams), target->GetSide(),
                       target->GetPosition());
    m_PrevFocus = focus;
    // Characters other than the target and the actor that are at slot index 1 go back to the
    // waiting motion.
    for (CBattleChar* c : m_pChars) {
        if (c != nullptr && c != target && c != actor && c->GetCurrentSlotIndex() == 1) {
            c->SetMotion(BattleMotionWait, true);
        }
    }
    return S_OK;
}

// Runs the tweens and the selection, and hands over to BattlePhase_End once a usable skill is
// decided. Its time comes from GetBattleElapsed, so fast-forward speeds up the tweens as well.
CTaskResult BattleTargetSelect_Move(CTaskInfo* task) {
    CWork_BattleTargetSelect* w = WorkOf(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    const DWORD ms = GetBattleElapsed();
    w->m_Fade.AdvanceMs(ms);
    w->m_Blink.AdvanceMs(ms);
    if (!w->m_Blink.IsRunning()) {
        w->m_Blink.StartMs(800, 0.0f, 0.5f, -1);
    }
    bool decided = false;
    const HRESULT hr = w->Update(task, &decided);
    if (FAILED(hr)) {
        return FailBattleStep(SRCLOC, hr, kTitle, u"Error.");
    }
    if (decided) {
        const CBattleChar* actor = g_BattleCtrl.GetActor();
        const CSkillData* skill = actor != nullptr ? actor->GetCurrentSkill() : nullptr;
        // With no skill or no uses left the task keeps this move proc, so the player can go on
        // choosing.
        if (skill != nullptr && skill->GetUsesLeft() > 0) {
            task->SetMoveProc(BattlePhase_End, nullptr);
        } else {
            PlayStaticSe(kSeRefuse);
        }
    }
    return CTaskResult::Continue;
}

// Draws four corner pieces around the focused character, once normally and once more with additive
// blending for the blink, then the chain mark and the skill's effect icon. The early returns come
// before BeginDraw, so no scene is left open by them.
CTaskResult BattleTargetSelect_Draw(CTaskInfo* task) {
    CWork_BattleTargetSelect* w = WorkOf(task);
    CVTexture* ui = GetUiTexture(1);
    const INT32 focus = w != nullptr ? w->m_Buttons.GetFocus() : -1;
    if (w == nullptr || ui == nullptr || focus < 0 || w->m_pChars[focus] == nullptr) {
        return CTaskResult::Continue;
    }
    const CBattleChar* target = w->m_pChars[focus];
    const CBattleChar* actor = g_BattleCtrl.GetActor();
    const SBattleSprite* rect = w->m_Buttons.GetButton(focus).GetCurrentRecord();
    if (rect == nullptr) {
        return CTaskResult::Continue;
    }
    // Three variants lie side by side in the texture, 128 apart: 556 for the other side, 684 for
    // the own side, 812 for the actor itself.
    INT32 left = 556;
    const CSkillData* skill = GetSkillForTarget(actor, target);
    if (actor != nullptr && target == actor) {
        left = 812;
    } else if (actor != nullptr && target->GetSide() == actor->GetSide()) {
        left = 684;
    }
    // The layout below is made for a 256 square. A button of 160 gives a scale of 0.625.
    const float sx = static_cast<float>(rect->width) / 256.0f;
    const float sy = static_cast<float>(rect->height) / 256.0f;
    const float f = w->m_Fade.GetValue();
    const SCharDefineData* define = target->GetChar()->GetDefine();
    const INT32 id = define != nullptr ? define->id : -1;
    static const INT32 kOffsets[5] = {0, 10, 15, 10, 15};
    const auto cy =
        static_cast<INT32>(static_cast<float>(define != nullptr ? define->verticalOffset : 0) * sy);
    // Only ids 1 to 5 have a sideways correction; id 3 at scale 0.625 gives 15 * 0.625, cut to 9.
    const INT32 cx =
        id >= 1 && id <= 5 ? static_cast<INT32>(static_cast<float>(kOffsets[id - 1]) * sx) : 0;
    static const POINT kTemplate[4] = {{0, 0}, {128, 0}, {0, 128}, {128, 128}};
    static const POINT kApproach[4] = {{-10, -10}, {10, -10}, {-10, 10}, {10, 10}};
    // One corner image serves for all four corners by turning it.
    static const INT32 kAngles[4] = {0, 90, 270, 180};
    const DWORD colour = skill != nullptr && skill->GetUsesLeft() < 0 ? 0xFF808080u : 0xFFFFFFFFu;
    SBattleSpriteEx pieces[4];
    for (INT32 k = 0; k < 4; ++k) {
        // With a 160 button, f = 0 and no corrections, the x values are rect->x + 40 and + 120,
        // and the y values rect->y + 60 and + 140. At f = 1 each piece is 10 pixels further out on
        // both axes with alpha 0; as f falls it moves in and reaches alpha 128.
        pieces[k] = {ui,
                     rect->x + static_cast<INT32>(static_cast<float>(kTemplate[k].x) * sx) +
                         static_cast<INT32>(64.0f * sx) +
                         static_cast<INT32>(static_cast<float>(kApproach[k].x) * f) + cx,
                     rect->y + static_cast<INT32>(static_cast<float>(kTemplate[k].y) * sy) +
                         static_cast<INT32>(96.0f * sy) +
                         static_cast<INT32>(static_cast<float>(kApproach[k].y) * f) + cy,
                     {left, 0, left + 128, 128},
                     kAngles[k],
                     std::min(1.0f, sx),
                     std::min(1.0f, sy),
                     colour,
                     static_cast<BYTE>(128.0f * (1.0f - f))};
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        hr = DrawSpritesTransformed(w, 4, pieces);
    }
    if (SUCCEEDED(hr)) {
        // The second pass reuses the same places and changes only the alpha: a blink value of 0.5
        // gives 64.
        for (SBattleSpriteEx& p : pieces) {
            p.alpha = static_cast<BYTE>(128.0f * w->m_Blink.GetValue());
        }
        w->m_Quad.SetBlendAdd();
        hr = DrawSpritesTransformed(w, 4, pieces);
        // Put back even when the drawing failed, since the mark and the icon need normal blending.
        w->m_Quad.SetBlendNormal();
    }
    const DWORD flags = target->GetFlags();
    // One mark at most is drawn; the order of the tests settles it when several flags are set.
    INT32 markTop = -1;
    if ((flags & BattleCharChainAfter2) != 0) {
        markTop = 128;
    } else if ((flags & BattleCharChainAfter3) != 0) {
        markTop = 160;
    } else if ((flags & BattleCharChainOpened) != 0) {
        markTop = 192;
    }
    if (SUCCEEDED(hr) && markTop >= 0) {
        // 66 is half the mark's width of 132, so on a 160 button it starts 14 pixels from the left
        // edge.
        const SBattleSprite mark = {rect->x + rect->width / 2 - 66,    rect->y + 20, 132, 32,
                                    {556, markTop, 688, markTop + 32}, 0xFFFFFFu,    255};
        hr = DrawSprites(w, ui, 1, &mark, 0, 0);
    }
    const SSkillDefine* sd = skill != nullptr ? skill->GetDefine() : nullptr;
    // The range check guards the index into kIcons, whose entry 0 only fills the place below the
    // first kind.
    if (SUCCEEDED(hr) && sd != nullptr && sd->effectKind >= 1 && sd->effectKind <= 13) {
        static const POINT kIcons[14] = {{0, 0},     {800, 184}, {688, 212}, {744, 212}, {800, 128},
                                         {828, 128}, {688, 156}, {716, 156}, {800, 156}, {828, 156},
                                         {688, 184}, {716, 184}, {772, 156}, {744, 156}};
        POINT icon = kIcons[sd->effectKind];
        const INT32 kindValue = sd->effectKind == 1   ? sd->stat4Bonus
                                : sd->effectKind == 2 ? sd->stat5Bonus
                                                      : sd->stat6Bonus;
        // For kinds 1 to 3 a bonus below 1 takes the icon 28 pixels to the right: kind 2 moves
        // from 688 to 716.
        if (sd->effectKind <= 3 && kindValue < 1) {
            icon.x += 28;
        }
        // Placed from the first piece, so the icon moves in together with the frame.
        const SBattleSprite iconSprite = {
            pieces[0].x, pieces[0].y, 28, 28, {icon.x, icon.y, icon.x + 28, icon.y + 28},
            0xFFFFFFu,   255};
        hr = DrawSprites(w, ui, 1, &iconSprite, 0, 0);
    }
    EndDraw(w);
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

// Opens the selection, or takes over the one already in the slot and points it at the new result
// place.
HRESULT StartTargetSelect(CTaskInfo* parent, CTaskInfo** slotRef, CBattleChar** result) {
    if (parent == nullptr || slotRef == nullptr || result == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const SBattleSubtaskDesc desc = {nullptr,
                                     &s_Alloc,
                                     &typeid(CWork_BattleTargetSelect),
                                     nullptr,
                                     5005,
                                     BattleTargetSelect_Move,
                                     5056,
                                     BattleTargetSelect_Draw};
    // The slot may already hold a task, so its work type is checked before use; another type ends
    // in E_FAIL.
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    CWork_BattleTargetSelect* w = WorkOf(task);
    if (w == nullptr) {
        return E_FAIL;
    }
    // Needed because CreateBattleSubtask hides a new task.
    task->Show();
    w->SetupButtons(result);
    return S_OK;
}
