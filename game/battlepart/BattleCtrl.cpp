/*
 * Holds the state of one battle: fighters, turn order, script, effect players and the party's
 * formations. Init clears everything and makes the players, SetupParty and SetupChar fill in the
 * formations and fighters, BuildTurnOrder links the living fighters of the acting side, and
 * AdvanceActor walks that chain. Fighters live in m_Chars, while m_pSlots tells who stands where
 * and m_pOrder who acts in what order. Both arrays of places use side * 6 + position, but
 * ChangeFormation moves just the pointers, so afterwards an index into m_Chars need not match a
 * position.
 */
#include "game/battlepart/BattleCtrl.h"

#include <algorithm>
#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleScriptCommands.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/vxo/VxoCommand.h"
#include "game/vxo/Test3DObject.h"
#include "game/vxo/VxoPlay.h"
#include "platform/base/Text.h"

CBattleCtrl g_BattleCtrl;

namespace {

constexpr const WCHAR* kTitle = u"CBattleCtrl";
constexpr const WCHAR* kDefaultScript = u"BtlCom";

} // namespace

CBattleCtrl::~CBattleCtrl() {
    Reset();
}

// Can be called again for a new battle, since Reset first frees the players of the last one. If an
// allocation fails, the players made so far stay until the next Reset.
HRESULT CBattleCtrl::Init() {
    Reset();
    for (CTestVXOPlay*& player : m_pEffectPlayers) {
        if (player != nullptr) {
            continue;
        }
        player = new (std::nothrow) CTestVXOPlay;
        if (player == nullptr) {
            BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
            return E_INVALIDARG;
        }
        player->InitShared(false);
    }
    for (DWORD i = 0; i < kEffectPlayerCount; ++i) {
        CTest3DCamera& camera = GetVxoSharedCamera();
        camera.Reset(1);
        camera.SetTargetOffset(0, 0, 0);
        camera.Update();
    }
    ClearFormationList();
    for (auto& side : m_pOrder) {
        std::fill(std::begin(side), std::end(side), nullptr);
    }
    return S_OK;
}

// SetupParty adds to the count and sets flags without clearing them, so this must run first, as it
// does in Init. Reset releases the formation labels but leaves the count, the selection and the
// flags alone.
void CBattleCtrl::ClearFormationList() {
    m_FormationCount = 0;
    m_SelectedFormation = 0;
    std::fill(std::begin(m_FormationFlags), std::end(m_FormationFlags), 0u);
}

void CBattleCtrl::Reset() {
    m_ScriptName[0] = 0;
    m_Script.Reset();
    for (CBattleChar& c : m_Chars) {
        c.Reset();
    }
    std::fill(std::begin(m_pSlots), std::end(m_pSlots), nullptr);
    for (auto& side : m_pOrder) {
        std::fill(std::begin(side), std::end(side), nullptr);
    }
    m_Flags = 0;
    m_pActor = m_pSavedActor = m_pInterruptActor = nullptr;
    m_pTarget = m_pSavedTarget = nullptr;
    m_ActingSide = m_SecondSide = -1;
    m_Text1[0] = m_Text2[0] = 0;
    // Remembers whether this controller had players, so that a Reset without any, such as the one
    // at the start of a first Init, leaves the shared VXO data alone.
    bool hadPlayers = false;
    for (CTestVXOPlay*& player : m_pEffectPlayers) {
        if (player == nullptr) {
            continue;
        }
        // Unload is called only while the shared data is ready. That data is released further
        // down, after the last player has been deleted.
        if (CTestVXOPlay::IsSharedReady()) {
            player->Unload();
        }
        delete player;
        player = nullptr;
        hadPlayers = true;
    }
    if (hadPlayers) {
        CTestVXOPlay::ReleaseAllShared();
    }
    // The last drawn view stays in the billboard basis: the next battle's first frames would
    // turn its fighters by this battle's camera.
    D3DXMatrixIdentity(GetVxoBillboardBasis());
    for (CTextLabel& label : m_FormationLabels) {
        label.Release();
    }
}

// Sets up the command table and the scenario variables, then loads the named script, or the
// default for a null or empty name. The stored name is cleared first and written only after a
// successful load, so the messages of RunScriptLabel name the script that is really loaded.
HRESULT CBattleCtrl::InitScript(CWork_Battle* /*work*/, const WCHAR* name) {
    m_ScriptName[0] = 0;
    m_Script.Reset();
    HRESULT hr =
        m_Script.InitWithScenarioVariables(BattleScriptCommandTable, kBattleScriptCommandCount);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Initialize Error");
        return hr;
    }
    const WCHAR* script = name != nullptr && name[0] != 0 ? name : kDefaultScript;
    hr = m_Script.Load(script);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Failed Load Common Script. [%s]", script);
        return hr;
    }
    mirabu::WStrCopy(m_ScriptName, kScriptNameChars, script);
    return S_OK;
}

// Runs the loaded script, from the label if one is given; with a null label it runs without a
// jump. A label the script doesn't have is no error: the call logs it, runs nothing and answers 0,
// so optional scenes can simply be left out of a script.
HRESULT CBattleCtrl::RunScriptLabel(CTaskInfo* task, CWork_Battle* work, const WCHAR* label) {
    if (task == nullptr || work == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    if (label != nullptr) {
        if (FAILED(m_Script.JumpToLabel(label, nullptr, true))) {
            LogPrintf(SRCLOC, LogLevelInfo, u"Jump Scene Is Skip. [%s@%s]", label, m_ScriptName);
            return 0;
        }
    }
    const HRESULT hr = m_Script.Run(task, work);
    if (FAILED(hr)) {
        LogPrintfHr(hr, SRCLOC, LogLevelError, u"Script Process Error. [%s@%s]",
                    label != nullptr ? label : u"", m_ScriptName);
    }
    return hr;
}

// Prepares a fighter from its character data. The side and slot arguments are only checked for
// range; the character's own side and position choose the place.
HRESULT CBattleCtrl::SetupChar(CWork_Battle* /*work*/, DWORD side, DWORD slot, CCharData* character,
                               DWORD flags) {
    if (side >= kSideCount || slot >= kSlotCount || character == nullptr ||
        character->GetSide() < 0 || character->GetSide() >= 2 || character->GetPosition() < 0 ||
        character->GetPosition() >= 6) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Side 1, position 2 gives index 8: places 0 to 5 belong to side 0 and 6 to 11 to side 1.
    const DWORD index = static_cast<DWORD>(character->GetSide() * 6 + character->GetPosition());
    CBattleChar& c = m_Chars[index];
    c.Reset();
    HRESULT hr = c.Init();
    if (SUCCEEDED(hr)) {
        hr = c.Setup(character, flags);
    }
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Battle Char Setup Error. [%d][%d]",
                     character->GetSide(), character->GetPosition());
        return hr;
    }
    m_pSlots[index] = &c;
    CBattleChar** order = m_pOrder[character->GetSide()];
    // The turn order follows the order of these calls, not the positions: each fighter takes the
    // first free entry of its side. If there is none, the fighter still has its slot but gets no
    // turn.
    CBattleChar** free = std::find(order, order + kSlotCount, nullptr);
    if (free != order + kSlotCount) {
        *free = &c;
    }
    return S_OK;
}

CBattleChar* CBattleCtrl::GetChar(DWORD side, DWORD slot) {
    if (side >= kSideCount || slot >= kSlotCount) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return nullptr;
    }
    return m_pSlots[side * 6 + slot];
}

// As GetChar but without a report, and with a signed side, so callers can pass the -1 that stands
// for no side.
CBattleChar* CBattleCtrl::GetCharQuiet(INT32 side, DWORD slot) {
    if (side < 0 || side >= static_cast<INT32>(kSideCount) || slot >= kSlotCount) {
        return nullptr;
    }
    return m_pSlots[side * 6 + slot];
}

// Answers the fighter object itself, set up or not, where GetChar answers null for an empty place.
// After a formation change the two can give different fighters for the same numbers.
CBattleChar* CBattleCtrl::GetCharStorage(DWORD side, DWORD slot) {
    if (side >= kSideCount || slot >= kSlotCount) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return nullptr;
    }
    return &m_Chars[side * 6 + slot];
}

// Looks at the stored fighters and not at the slots, so one who lost the place in a formation
// change still counts. A fighter at 0 HP counts too if BattleCharActsKnockedOut is set.
bool CBattleCtrl::HasFighters(DWORD side) const {
    if (side >= kSideCount) {
        return false;
    }
    for (DWORD slot = 0; slot < kSlotCount; ++slot) {
        const CBattleChar& c = m_Chars[side * 6 + slot];
        if (c.IsSetUp() && (c.GetHp() > 0 || (c.GetFlags() & BattleCharActsKnockedOut) != 0)) {
            return true;
        }
    }
    return false;
}

CBattleChar* CBattleCtrl::GetNextActor() const {
    return m_pActor != nullptr ? m_pActor->GetNext() : nullptr;
}

// With a reaction granted, the present actor is shown as the next one too. A chain grant alone
// makes no difference here, although AdvanceActor gives another go for it as well.
CBattleChar* CBattleCtrl::GetShownNextActor() const {
    if (m_pActor == nullptr) {
        return nullptr;
    }
    return (m_pActor->GetFlags() & BattleCharReactionGranted) != 0 ? m_pActor : m_pActor->GetNext();
}

// Moves on to the next fighter, or lets the present one act again if a chain or reaction was
// granted. Answers false once nobody is left, and m_pActor is then null.
bool CBattleCtrl::AdvanceActor() {
    CBattleChar* actor = m_pActor;
    if (actor == nullptr) {
        return false;
    }
    // One grant buys one extra go. The first call after the grant sets BattleCharGrantTaken and
    // keeps the actor; the next one finds that flag, clears it with both grants and moves on. A
    // grant given during the extra go is therefore cleared as well.
    if ((actor->GetFlags() & BattleCharGrantTaken) != 0) {
        actor->ClearFlags(BattleCharGrantTaken | BattleCharChainGranted |
                          BattleCharReactionGranted);
    }
    actor->ClearFlags(BattleCharSubCoordinates);
    if ((actor->GetFlags() & (BattleCharChainGranted | BattleCharReactionGranted)) == 0) {
        actor->AddFlags(BattleCharActed);
        m_pActor = actor->GetNext();
        return m_pActor != nullptr;
    }
    actor->AddFlags(BattleCharGrantTaken);
    return true;
}

// Rebuilds the chain of actors for the acting side. If that side is out of range, as the -1 after
// Reset is, nothing changes, not even the old links. With unlinkOnly the chain is just taken apart
// and no actor remains.
void CBattleCtrl::BuildTurnOrder(bool unlinkOnly) {
    if (m_ActingSide < 0 || m_ActingSide >= static_cast<INT32>(kSideCount)) {
        return;
    }
    // Covers both sides, so links from the other side's turn are gone before new ones are made.
    for (CBattleChar& c : m_Chars) {
        if (c.IsSetUp()) {
            c.ClearFlags(BattleCharActed);
            c.UnlinkNode();
        }
    }
    m_pActor = nullptr;
    if (unlinkOnly) {
        return;
    }
    CBattleChar* last = nullptr;
    INT32 turn = 0;
    for (CBattleChar* c : m_pOrder[m_ActingSide]) {
        if (c == nullptr || !c->IsSetUp() || c->GetHp() <= 0) {
            continue;
        }
        // Turn numbers have no gaps: with A, a fallen B and C in the order, A gets 0 and C gets 1.
        // The first living fighter becomes the actor; if there is none, m_pActor stays null.
        c->SetTurnIndex(turn++);
        if (last == nullptr) {
            m_pActor = c;
        } else {
            last->InsertAfter(c);
        }
        last = c;
    }
}

HRESULT CBattleCtrl::CalcDamage(CBattleChar* target, CBattleChar* attacker, CSkillData* skill) {
    if (target == nullptr || attacker == nullptr || skill == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    const HRESULT hr = m_Damage.Calc(this, target, attacker, skill);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
    }
    return hr;
}

// The label is created on first use and then reused until Reset releases it. Failures are returned
// without a report.
HRESULT CBattleCtrl::SetFormationLabel(DWORD formation, const WCHAR* name) {
    if (formation >= kFormationCount) {
        return E_INVALIDARG;
    }
    CTextLabel& label = m_FormationLabels[formation];
    if (!label.IsCreated()) {
        const UINT sizes[] = {128, 128};
        const HRESULT hr = label.Create(&g_Graphics, 1, sizes);
        if (FAILED(hr)) {
            return hr;
        }
    }
    STextFormat* format = label.GetFormat();
    format->style.effectFlags |= CHAR_EFFECT_SHADOW;
    format->size = 16;
    format->style.shadowX = 1;
    format->style.shadowY = 1;
    format->style.shadowColor = 0xFF000000u;
    format->style.shadowAlpha = 224;
    return label.SetText(name);
}

// Notes which formations can be chosen; one counts only with four members. If formations 0 and 3
// qualify, the count goes up by 2 and flags 0 and 3 are set. The selection is taken from the party
// as it is, without a look at the flags. No party at all is fine and leaves the list as it was.
HRESULT CBattleCtrl::SetupParty(BattleParam* param) {
    if (param == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    CStdPartyInfo* party = param->party;
    if (party == nullptr) {
        return S_OK;
    }
    m_SelectedFormation = static_cast<INT32>(party->GetCurrentFormationIndex());
    for (DWORD f = 0; f < kFormationCount; ++f) {
        CFormation* formation = party->GetFormation(f);
        if (formation == nullptr || !formation->HasFourMembers()) {
            continue;
        }
        ++m_FormationCount;
        m_FormationFlags[f] = 1;
        // A label that cannot be made only loses its name.
        SetFormationLabel(f, formation->GetName());
    }
    return S_OK;
}

// Looks for the nearest selectable formation in the given direction, round the ring of six. Step 6
// lands on the present one, so that is the answer when no other can be chosen, and -1 means none
// can. With peek the selection stays unchanged.
INT32 CBattleCtrl::StepFormation(INT32 direction, bool peek) {
    for (INT32 i = 1; i <= static_cast<INT32>(kFormationCount); ++i) {
        // The second modulo keeps the result positive: from 0 one step back is -1, which becomes
        // 5.
        const INT32 f = ((m_SelectedFormation + direction * i) % 6 + 6) % 6;
        if (m_FormationFlags[f] != 0) {
            if (!peek) {
                m_SelectedFormation = f;
            }
            return f;
        }
    }
    return -1;
}

INT32 CBattleCtrl::SelectNextFormation(bool peek) {
    return StepFormation(1, peek);
}

INT32 CBattleCtrl::SelectPrevFormation(bool peek) {
    return StepFormation(-1, peek);
}

CTextLabel* CBattleCtrl::GetSelectedFormationLabel() {
    return m_SelectedFormation >= 0 && m_SelectedFormation < 6
               ? &m_FormationLabels[m_SelectedFormation]
               : nullptr;
}

// Reseats the party's fighters for another formation, using only those who hold a slot of side 0
// now. A member who isn't among them leaves the place empty, and a fighter missing from the new
// formation loses both slot and turn. The links between actors are not touched, so the new order
// takes effect with the next BuildTurnOrder, and m_SelectedFormation is left to the stepping
// methods.
HRESULT CBattleCtrl::ChangeFormation(BattleParam* param, DWORD index) {
    CStdPartyInfo* party = param != nullptr ? param->party : nullptr;
    CFormation* formation = party != nullptr ? party->GetFormation(index) : nullptr;
    if (formation == nullptr) {
        return 0;
    }
    CCharData* noted[kSlotCount] = {};
    CBattleChar* kept[kSlotCount] = {};
    for (DWORD p = 0; p < kSlotCount; ++p) {
        CFormation::SSlot* slot = formation->FindSlotByPosition(p);
        noted[p] = slot != nullptr ? slot->member : nullptr;
        // A copy is needed because the last loop overwrites m_pSlots while keptFor still searches
        // for the old fighters.
        kept[p] = m_pSlots[p];
    }
    // Matches by the source data a fighter was set up from, since the formation knows its members
    // and not the battle's fighters.
    const auto keptFor = [&](const CCharData* source) -> CBattleChar* {
        for (CBattleChar* c : kept) {
            if (c != nullptr && source != nullptr && c->GetSource() == source) {
                return c;
            }
        }
        return nullptr;
    };
    std::fill(std::begin(m_pOrder[0]), std::end(m_pOrder[0]), nullptr);
    DWORD ordered = 0;
    // Turn order follows the formation's slot numbers, while the places below follow positions.
    // The member in slot 0 who stands at position 4 acts first and goes to m_pSlots[4].
    for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
        CFormation::SSlot* slot = formation->GetSlot(i);
        CBattleChar* c = slot != nullptr ? keptFor(slot->member) : nullptr;
        if (c == nullptr) {
            continue;
        }
        m_pOrder[0][ordered++] = c;
        CCharData* own = c->GetChar();
        // With bit 1 the copy owns its own skill objects: the slot's skills are found by
        // identifier and take over their remaining uses.
        const bool byIdentifier = (own->GetFlags() & CharFlagEnemyTables) != 0;
        CSkillData* chosen[3] = {};
        for (DWORD k = 0; k < 3; ++k) {
            CSkillData* skill = slot->skills.GetSlot(k);
            if (byIdentifier && skill != nullptr) {
                CSkillData* found = nullptr;
                // The first of the three kinds that holds the identifier wins.
                for (DWORD kind = 0; kind < 3 && found == nullptr; ++kind) {
                    found = static_cast<CSkillData*>(
                        NameMapFind(own->GetSkillCtrl()->GetOwned(kind), skill->GetIdentifier()));
                }
                if (found != nullptr) {
                    found->SetUsesLeft(skill->GetUsesLeft());
                }
                // If the fighter owns no such skill, it keeps the one it has equipped in this
                // place, with its uses unchanged. An empty skill place skips this block and stays
                // empty.
                skill = found != nullptr ? found : own->GetEquippedSkills()->GetSlot(k);
            }
            chosen[k] = skill;
        }
        own->SetAttackSkill(chosen[0], 0);
        own->SetSpecialSkill(chosen[1], 0);
        own->SetSupportSkill(chosen[2], 0);
    }
    for (DWORD p = 0; p < kSlotCount; ++p) {
        CBattleChar* c = noted[p] != nullptr ? keptFor(noted[p]) : nullptr;
        m_pSlots[p] = c;
        if (c != nullptr) {
            c->SetPosition(static_cast<INT32>(p));
        }
    }
    // The party is told last, so a failure here is returned with the fighters already reseated.
    // Success codes other than 0 are turned into 0.
    const HRESULT hr = party->SelectFormation(index);
    return hr < 0 ? hr : 0;
}
