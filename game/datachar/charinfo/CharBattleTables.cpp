/*
 * Makes battle choices from loaded tables with CrtRand draws: the follow-ups of an attack chain,
 * the skill and target of a character driven by AI rules, and the records that drop. A chain is
 * selected by the identifier of its first element and advanced one roll at a time, with the step
 * kept in the loader. For the AI, SetMember must first register the characters; ChooseAction then
 * finds the first rule that holds, TestCondition collects candidates on the way, and ChooseSkill
 * and ChooseTarget leave a side and slot in the loader. Drop rolls keep no state between calls.
 */
#include "game/datachar/charinfo/CharBattleTables.h"

#include "game/datachar/DataTableLoad.h"
#include "game/datachar/charinfo/CCharData.h"
#include "platform/base/Random.h"

namespace {

auto ChainKey = [](SSkillCAtackElement& r) { return r.elements[0].identifier; };

} // namespace

// The old index and rows go before new ones are read. If indexing fails, the new rows are dropped
// too, so they are not left without an index.
HRESULT CCAtackElementLoader::Load(const WCHAR* archive, const WCHAR* file) {
    Clear();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, file);
    if (FAILED(hr)) {
        return hr;
    }
    hr = IndexTableByName(this, &m_Index, ChainKey);
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s Load Error. (%s - %s)", u"", archive,
                           file);
    }
    return S_OK;
}

// The index is rebuilt rather than copied, because its values must point at this loader's rows and
// not at those of other.
HRESULT CCAtackElementLoader::Assign(const CCAtackElementLoader* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    HRESULT hr = TLsBinary2::Assign(other);
    if (SUCCEEDED(hr)) {
        hr = IndexTableByName(this, &m_Index, ChainKey);
    }
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The index and the selected list both refer to rows of the table, so neither may outlast Release.
void CCAtackElementLoader::Clear() {
    m_Index.RemoveAll();
    Release();
    m_Step = 0;
    m_pCurrent = nullptr;
}

const SSkillCAtackElement* CCAtackElementLoader::SelectList(const WCHAR* identifier) {
    m_Step = 0;
    m_pCurrent = identifier != nullptr
                     ? static_cast<const SSkillCAtackElement*>(m_Index.Find(identifier))
                     : nullptr;
    return m_pCurrent;
}

const SSkillRate* CCAtackElementLoader::RollNextChain() {
    if (m_pCurrent == nullptr || m_Step >= 2) {
        return nullptr;
    }
    const UINT32 draw = static_cast<UINT32>(mirabu::CrtRand() % 100);
    if (draw < m_pCurrent->elements[m_Step].rate) {
        ++m_Step;
        return &m_pCurrent->elements[m_Step];
    }
    m_pCurrent = nullptr;
    m_Step = 0;
    return nullptr;
}

namespace {

// One entry of the condition table. The test picks the comparison in TestCondition; the threshold
// is an HP percentage for tests 0 to 3 and a number of living members for tests 4 and 5.
struct SAICondition {
    INT32 test;
    INT32 threshold;
};

// A rule's condition number is the index here, so the order must match the table data. Index 17 is
// {1, 50}: someone on the own side has at most 50 percent HP. The last entry, {5, 0}, holds at any
// count.
constexpr SAICondition kAIConditions[CCharAILoader::kConditionCount] = {
    {0, 0},  {0, 100}, {0, 90},  {0, 80},  {0, 70}, {0, 60}, {0, 50}, {0, 40}, {0, 30}, {0, 20},
    {0, 10}, {0, 0},   {1, 100}, {1, 90},  {1, 80}, {1, 70}, {1, 60}, {1, 50}, {1, 40}, {1, 30},
    {1, 20}, {1, 10},  {1, 0},   {2, 100}, {2, 90}, {2, 80}, {2, 70}, {2, 60}, {2, 50}, {2, 40},
    {2, 30}, {2, 20},  {2, 10},  {3, 100}, {3, 90}, {3, 80}, {3, 70}, {3, 60}, {3, 50}, {3, 40},
    {3, 30}, {3, 20},  {3, 10},  {4, 6},   {4, 5},  {4, 4},  {4, 3},  {4, 2},  {4, 1},  {5, 6},
    {5, 5},  {5, 4},   {5, 3},   {5, 2},   {5, 0},
};

// Rounds down, but keeps a living character above 0: 1 HP of 300 gives 0 by division and is raised
// to 1. The product is taken in 64 bits so that a large HP value cannot overflow. A maximum of 0
// would divide by zero and is answered first.
INT32 HpPercent(const CCharData* c) {
    const INT32 hp = c->GetHp();
    const INT32 max = c->GetMaxHp();
    if (max == 0) {
        return hp > 0 ? 1 : 0;
    }
    const INT32 percent = static_cast<INT32>(INT64(hp) * 100 / max);
    return percent == 0 && hp > 0 ? 1 : percent;
}

bool IsAlive(const CCharData* c) {
    return c != nullptr && c->GetHp() >= 1;
}

} // namespace

HRESULT CCharAILoader::Load(const WCHAR* archive, const WCHAR* file) {
    return LoadTableFromArchive(this, SRCLOC, archive, file);
}

HRESULT CCharAILoader::Assign(const CCharAILoader* other) {
    return TLsBinary2::Assign(other);
}

// The loader keeps the plain pointer and does not own the character, so it must be replaced or set
// to null before the character goes away. An index out of range is ignored.
void CCharAILoader::SetMember(DWORD side, DWORD slot, CCharData* member) {
    if (side < kSides && slot < kSlots) {
        m_pMembers[side][slot] = member;
    }
}

// The indices are signed so that the -1 of "no target" gives null instead of reading outside the
// array.
CCharData* CCharAILoader::GetMember(INT32 side, INT32 slot) const {
    if (side < 0 || side >= INT32(kSides) || slot < 0 || slot >= INT32(kSlots)) {
        return nullptr;
    }
    return m_pMembers[side][slot];
}

void CCharAILoader::AddCandidate(CCharData* member) {
    if (m_CandidateCount < INT32(kSides * kSlots)) {
        m_pCandidates[m_CandidateCount++] = member;
    }
}

// Tests 1 to 3 hold exactly when they add at least one candidate. A failed rule therefore leaves
// none behind, and the list belongs to the rule that passed. Tests 0, 4 and 5 add nobody. The
// character must not be null, which ChooseAction has checked.
bool CCharAILoader::TestCondition(const CCharData* character, INT32 condition) {
    if (condition < 0 || condition >= INT32(kConditionCount)) {
        return false;
    }
    const SAICondition& c = kAIConditions[condition];
    const INT32 own = character->GetSide();
    const INT32 other = 1 - own;
    bool holds = false;
    INT32 living = 0;
    for (INT32 slot = 0; slot < INT32(kSlots); ++slot) {
        CCharData* mine = GetMember(own, slot);
        CCharData* theirs = GetMember(other, slot);
        switch (c.test) {
            case 1:
                // Fallen members have 0 percent and match here, as they do in test 3; ChooseTarget
                // is what turns down a dead target.
                if (mine != nullptr && HpPercent(mine) <= c.threshold) {
                    AddCandidate(mine);
                    holds = true;
                }
                break;
            case 2:
                if (theirs != nullptr && HpPercent(theirs) >= c.threshold) {
                    AddCandidate(theirs);
                    holds = true;
                }
                break;
            case 3:
                if (theirs != nullptr && HpPercent(theirs) < c.threshold) {
                    AddCandidate(theirs);
                    holds = true;
                }
                break;
            case 4:
                living += IsAlive(mine) ? 1 : 0;
                break;
            case 5:
                living += IsAlive(theirs) ? 1 : 0;
                break;
            default:
                break;
        }
    }
    switch (c.test) {
        case 0:
            return HpPercent(character) <= c.threshold;
        case 4:
        case 5:
            return living >= c.threshold;
        default:
            return holds;
    }
}

// Rules are tried in table order and the first that holds decides, even if its skill draw then
// yields null. The chosen side and slot are not reset here, so they belong to this call only when
// a skill is returned, and may then still be -1.
const SSkillRate* CCharAILoader::ChooseAction(const CCharData* character, bool dying) {
    m_CandidateCount = 0;
    if (character == nullptr) {
        return nullptr;
    }
    const INT32 pattern = character->GetDefine() != nullptr ? character->GetDefine()->aiPattern : 0;
    const INT32 position = character->GetPosition();
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SCharAI& rule = *GetRecord(i);
        if (rule.aiPattern != pattern) {
            continue;
        }
        // Row 0 stands for positions 0 to 2, row 1 for positions 3 to 5, and row 2 fits any
        // position.
        const bool rowMatches = (rule.row == 0 && position >= 0 && position <= 2) ||
                                (rule.row == 1 && position >= 3 && position <= 5) || rule.row == 2;
        // Condition 0 is reserved for the dying call: with dying set only those rules are looked
        // at, otherwise they are passed over.
        if (!rowMatches || dying != (rule.condition == 0)) {
            continue;
        }
        if (TestCondition(character, rule.condition)) {
            return ChooseSkill(character, rule);
        }
    }
    return nullptr;
}

// A single draw serves all three groups, so later groups see only draws the attacks left over.
// Attack rates add up: with 30 and 20, draws 0 to 29 take the first and 30 to 49 the second. A
// self rate of 70 then wins for draws 50 to 69, which is 20 percent.
const SSkillRate* CCharAILoader::ChooseSkill(const CCharData* character, const SCharAI& rule) {
    const UINT32 r = static_cast<UINT32>(mirabu::CrtRand() % 100);
    UINT32 sum = 0;
    for (const SSkillRate& choice : rule.attackChoices) {
        sum += choice.rate;
        if (r < sum) {
            ChooseTarget(character, rule, true);
            return &choice;
        }
    }
    // Self and own-side rates are each compared by themselves, not summed.
    for (const SSkillRate& choice : rule.selfChoices) {
        if (choice.rate > r) {
            m_ChosenSide = character->GetSide();
            m_ChosenSlot = character->GetPosition();
            return &choice;
        }
    }
    for (const SSkillRate& choice : rule.ownSideChoices) {
        if (choice.rate > r) {
            ChooseTarget(character, rule, false);
            return &choice;
        }
    }
    return nullptr;
}

// Methods 0 and 1 draw at random and may hit an empty or fallen slot, so the choice is repeated up
// to kMaxTargetAttempts times. If no attempt finds a living member, side and slot end as -1. The
// otherSide flag matters to method 1 alone.
void CCharAILoader::ChooseTarget(const CCharData* character, const SCharAI& rule, bool otherSide) {
    const INT32 own = character->GetSide();
    const INT32 other = 1 - own;
    for (INT32 attempt = 0; attempt < kMaxTargetAttempts; ++attempt) {
        m_ChosenSide = -1;
        m_ChosenSlot = -1;
        // The extremes among the other side's living members; the earliest slot wins ties.
        INT32 best[6] = {-1, -1, -1, -1, -1, -1};
        for (INT32 slot = 0; slot < INT32(kSlots); ++slot) {
            const CCharData* m = GetMember(other, slot);
            if (!IsAlive(m)) {
                continue;
            }
            // Each value fills a pair in best, highest then lowest: 0 and 1 for stat 4, 2 and 3
            // for stat 5, 4 and 5 for HP.
            const INT32 values[3] = {m->GetLevelStats()[4], m->GetLevelStats()[5], m->GetHp()};
            for (INT32 v = 0; v < 3; ++v) {
                INT32& high = best[v * 2];
                INT32& low = best[v * 2 + 1];
                const auto valueAt = [&](INT32 s) {
                    const CCharData* b = GetMember(other, s);
                    return v == 2 ? b->GetHp() : b->GetLevelStats()[4 + v];
                };
                if (high < 0 || values[v] > valueAt(high)) {
                    high = slot;
                }
                if (low < 0 || values[v] < valueAt(low)) {
                    low = slot;
                }
            }
        }
        switch (rule.targetMethod) {
            case 0:
                if (m_CandidateCount > 0) {
                    const CCharData* c = m_pCandidates[mirabu::CrtRand() % m_CandidateCount];
                    m_ChosenSide = c->GetSide();
                    m_ChosenSlot = c->GetPosition();
                }
                break;
            case 1: {
                // The slot rates add up like the attack rates. If they total less than 100, a draw
                // beyond the total picks no slot and the attempt is spent.
                const INT32 draw = mirabu::CrtRand() % 100;
                INT32 sum = 0;
                for (INT32 slot = 0; slot < INT32(kSlots); ++slot) {
                    sum += rule.slotRates[slot];
                    if (draw < sum) {
                        m_ChosenSide = otherSide ? other : own;
                        m_ChosenSlot = slot;
                        break;
                    }
                }
                break;
            }
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
                // Methods 2 to 7 map onto best[0] to best[5], so method 7 takes the living
                // opponent with the lowest HP. The entry is -1 if nobody there is alive.
                if (best[rule.targetMethod - 2] >= 0) {
                    m_ChosenSide = other;
                    m_ChosenSlot = best[rule.targetMethod - 2];
                }
                break;
            default:
                break;
        }
        // The target is looked up again by side and slot, so a candidate's own side and position
        // must agree with where SetMember put it.
        if (IsAlive(GetMember(m_ChosenSide, m_ChosenSlot))) {
            return;
        }
    }
    m_ChosenSide = -1;
    m_ChosenSlot = -1;
}

HRESULT CCharDorpListLoader::Load(const WCHAR* archive, const WCHAR* file) {
    return LoadTableFromArchive(this, SRCLOC, archive, file);
}

HRESULT CCharDorpListLoader::Assign(const CCharDorpListLoader* other) {
    return TLsBinary2::Assign(other);
}

// Both level bounds are inclusive, and each matching record is rolled by itself, so one call can
// drop several. A rate of 5 succeeds for draws 0 to 4. The pointers written to out refer to rows
// of this table.
int CCharDorpListLoader::RollDrops(int level, bool variant, const SCharDropList** out,
                                   DWORD capacity) {
    if (out == nullptr || GetCount() == 0) {
        return 0;
    }
    DWORD dropped = 0;
    for (DWORD i = 0; i < GetCount(); ++i) {
        const SCharDropList* record = GetRecord(i);
        if (record->lowestLevel > level || record->highestLevel < level) {
            continue;
        }
        const INT32 rate = variant ? record->variantDrop.rate : record->normalDrop.rate;
        // Every record in range draws, also once the caller's array is full.
        if (mirabu::CrtRand() % 100 < rate && dropped < capacity) {
            out[dropped++] = record;
        }
    }
    return static_cast<int>(dropped);
}
