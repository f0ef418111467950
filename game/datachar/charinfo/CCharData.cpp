/*
 * Keeps one character's state: level, experience, stats, weapon, skills, running effects and the
 * tables they come from. LoadTables fills the tables from an archive, SetLevel picks the growth
 * record, and RecalcStats rebuilds m_Level from growth, bonuses, weapon and effects and copies it
 * to m_Current, which also carries the running HP and experience. A change to one of those inputs
 * shows in the stats after RecalcStats has run. The growth and weapon pointers point into the
 * character's own tables and must be dropped or moved along with them. Save writes the choices
 * made for the character, and Load replays them in the order the calculation needs.
 */
#include "game/datachar/charinfo/CCharData.h"

#include <algorithm>

#include "game/datachar/SaveRecordIo.h"
#include "lib/app/ByteOrder.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"

namespace {

// Both ends are inclusive: {4, 6, 0, 9999} holds positions 4, 5 and 6 between 0 and 9999.
struct SStatRange {
    DWORD first;
    DWORD last;
    INT32 low;
    INT32 high;
};

// Positions 0 to 2 and 26 to 28 are in no range, so level, experience, poison and total experience
// pass through ClampCharStats unchanged.
constexpr SStatRange kStatRanges[] = {
    {3, 3, 0, 999999999}, {4, 6, 0, 9999}, {7, 10, 0, 300}, {11, 14, -100, 300}, {15, 25, 0, 5},
};

// The record at the place of record in from, inside to (identifiers may repeat, so the place
// is what identifies it).
template <class T>
const T* SameRecordIn(const TLsBinary2<T>& from, const TLsBinary2<T>& to, const T* record) {
    if (record == nullptr || from.GetCount() == 0) {
        return nullptr;
    }
    const T* first = from.GetRecords();
    // A pointer that is not into from's records has no place to carry over and gives null.
    if (record < first || record >= first + from.GetCount()) {
        return nullptr;
    }
    // The distance from the first record is the place: a pointer to first + 4 becomes record 4 of
    // to.
    return to.GetRecord(static_cast<DWORD>(record - first));
}

} // namespace

void ClampCharStats(INT32* stats) {
    for (const SStatRange& range : kStatRanges) {
        for (DWORD i = range.first; i <= range.last; ++i) {
            stats[i] = std::clamp(stats[i], range.low, range.high);
        }
    }
}

CCharData::~CCharData() {
    Clear();
}

const WCHAR* CCharData::GetDefineName() const {
    return m_pDefine != nullptr ? m_pDefine->name : u"";
}

// Growth records hold the total experience at which their level starts, so the rest is a plain
// difference. Without a next record, as at the highest level, it is 0.
INT32 CCharData::GetExpToNextLevel() const {
    if (m_pNextGrowth == nullptr) {
        return 0;
    }
    return m_pNextGrowth->values[CharStatTotalExperience] - GetExperience();
}

// Progress within the current level: with records at 100 and 300 and an experience of 150, (150 -
// 100) * 100 / 200 gives 25. A missing next record counts as 0, which makes the span zero or
// negative and the answer 0 instead of a division by zero.
INT32 CCharData::GetExpPercent() const {
    const INT32 from = m_pCurGrowth != nullptr ? m_pCurGrowth->values[CharStatTotalExperience] : 0;
    const INT32 to = m_pNextGrowth != nullptr ? m_pNextGrowth->values[CharStatTotalExperience] : 0;
    const INT64 span = INT64(to) - from;
    if (span <= 0) {
        return 0;
    }
    return static_cast<INT32>((INT64(GetExperience()) - from) * 100 / span);
}

// The percentage is cut to a whole number before the comparison: 299 of 1000 HP gives 29 and the
// low-HP colour, 300 gives 30 and the normal one. The check for a maximum of 0 keeps the division
// valid.
DWORD CCharData::GetHpColour() const {
    if (GetMaxHp() == 0) {
        return 0xFFFFFFFFu;
    }
    return INT64(GetHp()) * 100 / GetMaxHp() < 30 ? 0xFFFF0000u : 0xFFFFFFFFu;
}

// The poison stat is a percentage of maximum HP, rounded towards zero: 450 HP at 10 gives 45, and
// 9 HP at 10 gives 0.
INT32 CCharData::GetPoisonDamage() const {
    return static_cast<INT32>(INT64(GetMaxHp()) * m_Current[CharStatPoison] / 100);
}

// std::clamp needs its low bound to be no greater than its high one, so a negative maximum is
// treated as 0.
void CCharData::LimitHp() {
    m_Current[CharStatHp] = std::clamp(m_Current[CharStatHp], 0, std::max(0, GetMaxHp()));
}

void CCharData::SetHp(INT32 value) {
    m_Current[CharStatHp] = value;
    LimitHp();
}

// A negative n takes HP away. The sum is made in 64 bits because HP plus a large n could overflow
// before LimitHp gets to cut it.
void CCharData::AddHp(INT32 n) {
    m_Current[CharStatHp] =
        static_cast<INT32>(std::clamp<INT64>(INT64(GetHp()) + n, INT32_MIN, INT32_MAX));
    LimitHp();
}

// Adds a share of the maximum to the present HP, so 100 fills it from any value. The product needs
// 64 bits: 999999999 * 100 does not fit in 32.
void CCharData::HealPercent(INT32 percent) {
    AddHp(static_cast<INT32>(INT64(GetMaxHp()) * percent / 100));
}

// Copies the bare record over the running stats but leaves the experience, which is the
// character's own count. HP becomes the record's value too, and bonuses, weapon and effects are
// missing until RecalcStats runs.
void CCharData::TakeGrowth(const SCharGrowth* growth) {
    m_pCurGrowth = growth;
    for (DWORD i = 0; i < kCharStatCount; ++i) {
        if (i != CharStatExperience) {
            m_Current[i] = growth->values[i];
        }
    }
}

// A level without a growth record fails before anything is changed. With takeExperience the
// experience jumps to the total at which the level starts; without it the old count stays. HP ends
// full either way.
HRESULT CCharData::SetLevel(INT32 level, bool takeExperience) {
    const SCharGrowth* growth = m_Growth.FindLevel(level);
    if (growth == nullptr) {
        return E_FAIL;
    }
    TakeGrowth(growth);
    if (takeExperience) {
        m_Current[CharStatExperience] = growth->values[CharStatTotalExperience];
    }
    // Null at the highest level, which is what stops AddExp from going further.
    m_pNextGrowth = m_Growth.FindLevel(level + 1);
    return RecalcStats(true);
}

// One call can pass several levels: at 90 experience with records at 100 and 250, adding 200 gives
// 290 and two levels. levelled is set to TRUE on a gain and otherwise left alone, so the caller
// must start it at FALSE. Each level gained refills HP.
HRESULT CCharData::AddExp(INT32 amount, BOOL* levelled) {
    m_Current[CharStatExperience] += amount;
    while (m_pNextGrowth != nullptr &&
           m_pNextGrowth->values[CharStatTotalExperience] <= GetExperience()) {
        const INT32 level = GetLevel() + 1;
        if (levelled != nullptr) {
            *levelled = TRUE;
        }
        TakeGrowth(m_pNextGrowth);
        m_Current[CharStatLevel] = level;
        m_pNextGrowth = m_Growth.FindLevel(level + 1);
        const HRESULT hr = RecalcStats(true);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT CCharData::SetAttackSkill(CSkillData* skill, int index) {
    return m_Equipped.SetAttackSkill(skill, index);
}

HRESULT CCharData::SetSpecialSkill(CSkillData* skill, int index) {
    return m_Equipped.SetSpecialSkill(skill, index);
}

HRESULT CCharData::SetSupportSkill(CSkillData* skill, int index) {
    return m_Equipped.SetSupportSkill(skill, index);
}

bool CCharData::HasUsableSkill() const {
    for (DWORD i = 0; i < 3; ++i) {
        if (const CSkillData* skill = m_Equipped.GetSlot(i);
            skill != nullptr && skill->HasUsesLeft()) {
            return true;
        }
    }
    return false;
}

// Tries the attack, special and support tables in that order and stops at the first that yields a
// skill, so an identifier present in two of them resolves to the earlier kind. If none yields one,
// *out is null and the result is S_FALSE, which SUCCEEDED still accepts.
HRESULT CCharData::MakeSkillUsable(const WCHAR* identifier, CSkillData** out) {
    if (identifier == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSkillData* skill = nullptr;
    HRESULT(CSkillCtrl::*const makers[3])
    (const WCHAR*, CSkillData**) = {&CSkillCtrl::MakeAttackUsable, &CSkillCtrl::MakeSpecialUsable,
                                    &CSkillCtrl::MakeSupportUsable};
    for (auto make : makers) {
        const HRESULT hr = (m_Skills.*make)(identifier, &skill);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (skill != nullptr) {
            break;
        }
    }
    if (out != nullptr) {
        *out = skill;
    }
    return skill != nullptr ? S_OK : S_FALSE;
}

void CCharData::RefillSkillUses() {
    m_Skills.RefillAll();
    for (DWORD i = 0; i < 3; ++i) {
        if (CSkillData* skill = m_Equipped.GetSlot(i)) {
            skill->Refill();
        }
    }
}

HRESULT CCharData::AddSkillEffect(int turns, CCharData* caster, CSkillData* skill) {
    if (skill == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // May be null for a skill without a definition, hence the check before its flags are read.
    const SSkillDefine* define = skill->GetDefine();
    if (skill->GetKind() == SkillKindSupport && define != nullptr &&
        (define->effectFlags & 0x8) != 0) {
        // A covering support skill protects the target for the turns; no effect is put on.
        if (caster != nullptr) {
            // The cover is kept on the caster, so one caster covers one target at a time and a new
            // cover replaces the old.
            caster->m_pCovered = this;
            caster->m_CoverTurns = turns;
        }
        return S_OK;
    }
    HRESULT hr = m_Effects.Add(this, turns, caster, define, skill->GetKind() == SkillKindSLEffect);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Keeps the present HP: gaining an effect must not heal.
    hr = RecalcStats(false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The cover ends on the call that brings its count to 0, so a cover of 2 ends on the second call.
// Without a cover the count goes from 0 to -1 and is put back to 0. The stats are rebuilt so that
// expired effects drop out.
HRESULT CCharData::UpdateSkillEffects(int turns) {
    m_Effects.CountDown(turns);
    if (--m_CoverTurns <= 0) {
        m_CoverTurns = 0;
        m_pCovered = nullptr;
    }
    return RecalcStats(false);
}

// Puts on the weapon, replaces the usable skills with those the weapon grants, equips the first of
// each kind and refills HP. A name that is not in the weapon table leaves m_pWeapon null, and
// RecalcStats then adds no weapon bonuses.
HRESULT CCharData::EquipWeapon(const WCHAR* name) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pWeapon = m_WeaponData.FindByName(name);
    const SWeaponSkillGroup* group = m_WeaponSkills.FindByName(name);
    // A weapon without a skill group changes the stats but leaves the usable and equipped skills
    // as they are.
    if (group == nullptr) {
        return RecalcStats(true);
    }
    // The uses left of the skills usable so far carry over to the weapon's skills.
    CSkillCtrl before;
    HRESULT hr = before.Assign(&m_Skills);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The slots are emptied before the usable lists they were filled from, so that no slot refers
    // to a skill that is gone.
    m_Equipped.Clear();
    m_Skills.ClearUsable();
    HRESULT(CSkillCtrl::*const makers[3])
    (const WCHAR*, CSkillData**) = {&CSkillCtrl::MakeAttackUsable, &CSkillCtrl::MakeSpecialUsable,
                                    &CSkillCtrl::MakeSupportUsable};
    const std::vector<const WCHAR*>* lists[3] = {&group->attack, &group->special, &group->support};
    for (DWORD kind = 0; kind < 3; ++kind) {
        for (const WCHAR* identifier : *lists[kind]) {
            CSkillData* skill = nullptr;
            hr = (m_Skills.*makers[kind])(identifier, &skill);
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            // A skill the character already had with 2 uses left still has 2 after the change, so
            // swapping weapons does not refill it. A skill new to the character keeps the count it
            // was made with.
            const CSkillData* old = before.FindUsableSkill(identifier);
            if (skill != nullptr && old != nullptr) {
                skill->SetUsesLeft(old->GetUsesLeft());
            }
        }
    }
    const auto first = [this](DWORD kind) {
        return static_cast<CSkillData*>(m_Skills.GetUsable(kind)->GetAt(0));
    };
    // A slot that cannot be filled is logged and does not undo the weapon change.
    if (FAILED(m_Equipped.SetAttackSkill(first(0), 0)) ||
        FAILED(m_Equipped.SetSpecialSkill(first(1), 0)) ||
        FAILED(m_Equipped.SetSupportSkill(first(2), 0))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    before.Clear();
    hr = RecalcStats(true);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Rebuilds the stats from the growth record each time instead of adjusting the old result, so
// repeated calls do not add bonuses twice. The order matters: variant factors, own bonuses,
// weapon, then effects, with a clamp after each group of additions. Without a growth record, as
// before the first SetLevel, it does nothing and succeeds.
HRESULT CCharData::RecalcStats(bool fullHp) {
    if (m_pCurGrowth == nullptr) {
        return S_OK;
    }
    // Read before m_Current is overwritten below: these are running values that the growth record
    // cannot give back.
    const INT32 hp = GetHp();
    const INT32 experience = GetExperience();

    const INT32 keptExperience = m_Level[CharStatExperience];
    std::copy(m_pCurGrowth->values, m_pCurGrowth->values + kCharStatCount, m_Level);
    m_Level[CharStatExperience] = keptExperience;
    // Applied before the bonuses, which are therefore not multiplied. A growth HP of 200 becomes
    // 600, and a 50 at position 4 becomes 90; fractions are dropped, so 33 becomes 59.
    if ((m_Flags & CharFlagVariant) != 0) {
        m_Level[3] = static_cast<INT32>(INT64(m_Level[3]) * 300 / 100);
        for (DWORD i = 4; i <= 6; ++i) {
            m_Level[i] = static_cast<INT32>(INT64(m_Level[i]) * 180 / 100);
        }
    }
    // Bonuses come from saved data: summed in 64 bits and held to the 32-bit range, then to
    // the stat's own range.
    const auto add = [](INT32 a, INT32 b) {
        return static_cast<INT32>(std::clamp<INT64>(INT64(a) + b, INT32_MIN, INT32_MAX));
    };
    // Own bonuses count for positions 3 to 6 here; the other entries of m_Bonus are stored and
    // saved but not added.
    for (DWORD i = 3; i <= 6; ++i) {
        m_Level[i] = add(m_Level[i], m_Bonus[i]);
    }
    // Clamping between the steps changes results: 9990 + 50 is cut to 9999, and a weapon's -20
    // then gives 9979, where a single clamp at the end would give 9999.
    ClampCharStats(m_Level);

    if (m_pWeapon != nullptr) {
        for (DWORD i = 0; i < 23; ++i) {
            // bonuses[0] belongs to position 3, so bonuses[22] lands on position 25, the last one
            // a weapon can change.
            m_Level[3 + i] = add(m_Level[3 + i], m_pWeapon->bonuses[i]);
        }
        ClampCharStats(m_Level);
    }

    INT32 effects[kCharStatCount];
    CCharData* source = nullptr;
    // The effects are summed against the stats with the weapon already in them.
    const HRESULT hr = m_Effects.Sum(effects, m_Level, &source);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Effects reach positions 4 to 14. Maximum HP at 3 and positions 15 to 25 keep the values they
    // had with the weapon.
    for (DWORD i = 4; i <= 14; ++i) {
        m_Level[i] = add(m_Level[i], effects[i]);
    }
    // Poison and position 28 are replaced, not added to, so they follow the running effects and
    // not the growth record.
    m_Level[CharStatPoison] = effects[CharStatPoison];
    m_Level[28] = effects[28];
    m_pEffectSource = source;
    ClampCharStats(m_Level);

    std::copy(m_Level, m_Level + kCharStatCount, m_Current);
    if (!fullHp) {
        // Not limited to a lowered maximum here; the next HP change does that.
        m_Current[CharStatHp] = hp;
    }
    m_Current[CharStatExperience] = experience;
    return S_OK;
}

// The record pointers are dropped before the tables they point into. m_Flags, name, side and
// position are kept, and Load relies on that: it sets m_Flags first, and LoadTables then calls
// this again.
void CCharData::Clear() {
    m_pDefine = nullptr;
    std::fill(std::begin(m_Current), std::end(m_Current), 0);
    std::fill(std::begin(m_Bonus), std::end(m_Bonus), 0);
    m_pCurGrowth = nullptr;
    m_pNextGrowth = nullptr;
    m_pWeapon = nullptr;
    m_Growth.Release();
    m_WeaponData.Clear();
    m_WeaponGrowth.Clear();
    m_WeaponSkills.Clear();
    m_Equipped.Clear();
    m_Skills.Clear();
    m_Effects.Clear();
    m_AI.Release();
    m_Drops.Release();
}

// Makes this character a copy with tables of its own. The first failure skips the table copies
// after it and is returned at the end, by which time part of the copy has already been made.
HRESULT CCharData::Assign(const CCharData* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Flags = other->m_Flags;
    std::copy(std::begin(other->m_Name), std::end(other->m_Name), m_Name);
    m_pDefine = other->m_pDefine;
    m_Side = other->m_Side;
    m_Position = other->m_Position;
    std::copy(std::begin(other->m_Current), std::end(other->m_Current), m_Current);
    std::copy(std::begin(other->m_Bonus), std::end(other->m_Bonus), m_Bonus);
    std::copy(std::begin(other->m_Level), std::end(other->m_Level), m_Level);

    HRESULT hr = m_Growth.Assign(&other->m_Growth);
    // The copy's records are its own: the source may go first (the battle unloads enemies
    // while their copies live on).
    m_pCurGrowth = SameRecordIn<SCharGrowth>(other->m_Growth, m_Growth, other->m_pCurGrowth);
    // The record pointers cannot be copied as they stand, since they point into the other
    // character's tables; each is moved to the same place in this one's.
    m_pNextGrowth = SameRecordIn<SCharGrowth>(other->m_Growth, m_Growth, other->m_pNextGrowth);
    if (SUCCEEDED(hr)) {
        hr = m_WeaponData.Assign(&other->m_WeaponData);
    }
    m_pWeapon = SameRecordIn<SWeaponData>(other->m_WeaponData, m_WeaponData, other->m_pWeapon);
    if (SUCCEEDED(hr)) {
        hr = m_WeaponGrowth.Assign(&other->m_WeaponGrowth);
    }
    m_Equipped.Clear();
    m_Skills.Clear();
    if (SUCCEEDED(hr)) {
        hr = m_Skills.Assign(&other->m_Skills);
    }
    if (SUCCEEDED(hr)) {
        // The equipped skills are found again in the copied lists, so a slot here refers to this
        // character's skill and uses spent by one do not touch the other. This needs m_Skills to
        // be copied first.
        const auto counterpart = [&](DWORD slot) {
            return m_Skills.FindCounterpart(&other->m_Skills, other->m_Equipped.GetSlot(slot));
        };
        m_Equipped.SetAttackSkill(counterpart(0), 0);
        m_Equipped.SetSpecialSkill(counterpart(1), 0);
        m_Equipped.SetSupportSkill(counterpart(2), 0);
        hr = m_Chains.Assign(&other->m_Chains);
    }
    if (SUCCEEDED(hr)) {
        hr = m_AI.Assign(&other->m_AI);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Drops.Assign(&other->m_Drops);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

namespace {

// "%s.bin" of a table name, or null for an empty one.
const WCHAR* MemberName(const WCHAR* table, WCHAR (&buffer)[32]) {
    // The result is the caller's buffer and holds until that buffer is used again. A table name
    // has at most 23 characters, so with \".bin\" and the terminator it takes 28 of the 32.
    if (table[0] == 0) {
        return nullptr;
    }
    mirabu::FormatW(buffer, 32, u"%s.bin", table);
    return buffer;
}

} // namespace

// An empty table name in the definition means the character has no such table, and it stays empty
// without an error. The first table that fails to load ends the call with the earlier ones in
// place. The definition is kept by pointer and must outlive the character.
HRESULT CCharData::LoadTables(bool enemy, const CSkillDefine* defines,
                              const SCharDefineData* define, const WCHAR* archive) {
    if (define == nullptr || archive == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    // Changes this one bit and leaves the others, so a variant flag set earlier still counts in
    // RecalcStats.
    m_Flags = enemy ? (m_Flags | CharFlagEnemyTables) : (m_Flags & ~DWORD(CharFlagEnemyTables));
    m_pDefine = define;
    const auto& names = define->tableNames;
    WCHAR member[32];
    // Enemies take their growth from name 7, others from name 3.
    if (const WCHAR* growth = MemberName(names[enemy ? 7 : 3], member)) {
        if (const HRESULT hr = m_Growth.Load(archive, growth); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"growth");
        }
    }
    if (const WCHAR* weapons = MemberName(names[0], member)) {
        if (const HRESULT hr = m_WeaponData.Load(archive, weapons); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"weapon data");
        }
    }
    if (const WCHAR* growth = MemberName(names[1], member)) {
        if (const HRESULT hr = m_WeaponGrowth.Load(archive, growth); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"weapon growth");
        }
    }
    if (const WCHAR* skills = MemberName(names[2], member)) {
        if (const HRESULT hr = m_WeaponSkills.Load(archive, skills); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"weapon skills");
        }
    }
    // The four names go into a single Load call, so each needs a buffer of its own; the shared
    // member buffer would leave them all with the last name.
    WCHAR skillMembers[4][32];
    // The first three differ between enemies and others (8 to 10 or 4 to 6); the fourth, 11, is
    // common to both.
    const DWORD skillTables[4] = {enemy ? 8u : 4u, enemy ? 9u : 5u, enemy ? 10u : 6u, 11u};
    const WCHAR* skillFiles[4];
    for (DWORD i = 0; i < 4; ++i) {
        skillFiles[i] = MemberName(names[skillTables[i]], skillMembers[i]);
    }
    if (const HRESULT hr = m_Skills.Load(defines, archive, skillFiles[0], skillFiles[1],
                                         skillFiles[2], skillFiles[3]);
        FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"skills");
    }
    if (const WCHAR* ai = MemberName(names[14], member)) {
        if (const HRESULT hr = m_AI.Load(archive, ai); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"AI");
        }
    }
    if (const WCHAR* drops = MemberName(names[15], member)) {
        if (const HRESULT hr = m_Drops.Load(archive, drops); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"drops");
        }
    }
    if (const WCHAR* chains = MemberName(names[16], member)) {
        if (const HRESULT hr = m_Chains.Load(archive, chains); FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"chain attacks");
        }
    }
    return S_OK;
}

// The order of the fields is the file format and must match Load field for field. Bonuses, weapon
// and skills are stored, not the stats computed from them, which Load works out again.
HRESULT CCharData::Save(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (m_pDefine == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CLsBinary2 writer;
    writer.ResetCrc();
    HRESULT hr = WriteRecordU32(&writer, file, static_cast<INT32>(m_Flags));
    // Both helpers do nothing once hr has failed, so the first error stops the writing and is the
    // one reported below.
    const auto string = [&](const WCHAR* text) {
        if (SUCCEEDED(hr)) {
            hr = writer.WriteString(file, text);
        }
    };
    const auto number = [&](INT32 value) {
        if (SUCCEEDED(hr)) {
            hr = WriteRecordU32(&writer, file, value);
        }
    };
    string(m_pDefine->name);
    string(m_Name);
    number(m_Side);
    number(m_Position);
    number(GetLevel());
    number(GetHp());
    number(GetExperience());
    for (INT32 bonus : m_Bonus) {
        number(bonus);
    }
    // \"_\" stands for no weapon or skill. Load tests just the first character, so a real key must
    // not begin with an underscore.
    string(m_pWeapon != nullptr ? m_pWeapon->keyName : u"_");
    for (DWORD i = 0; i < 3; ++i) {
        const CSkillData* skill = m_Equipped.GetSlot(i);
        string(skill != nullptr ? skill->GetIdentifier() : u"_");
        number(skill != nullptr ? skill->GetUsesLeft() : 0);
    }
    if (SUCCEEDED(hr)) {
        hr = writer.WriteCrc(file);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Clears the character, then restores it step by step: tables, level, bonuses, weapon, skills.
// Each step uses what the one before set up, so they cannot be reordered. A failure returns at
// once and leaves the character partly filled; CCharCtrl::Load destroys it then.
HRESULT CCharData::Load(HANDLE file, const CSkillDefine* defines,
                        const CCharDefineDataList* definitions) {
    if (file == INVALID_HANDLE_VALUE || definitions == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    CLsBinary2 reader;
    reader.ResetCrc();
    INT32 flags = 0;
    HRESULT hr = ReadRecordU32(&reader, file, &flags);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"flags");
    }
    m_Flags = static_cast<DWORD>(flags);
    WCHAR defineName[256] = {};
    WCHAR ownName[256] = {};
    hr = reader.ReadStringFromFile(file, defineName, sizeof(defineName));
    if (SUCCEEDED(hr)) {
        hr = reader.ReadStringFromFile(file, ownName, sizeof(ownName));
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"names");
    }
    // A definition name that is no longer in the list gives null, which LoadTables rejects.
    // Passing false selects the non-enemy tables and clears the enemy bit of the flags just read.
    hr = LoadTables(false, defines, definitions->FindByName(defineName), u"DC.arc");
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"tables of %s", defineName);
    }
    INT32 level = 0;
    INT32 hp = 0;
    INT32 experience = 0;
    hr = ReadRecordU32(&reader, file, &m_Side);
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU32(&reader, file, &m_Position);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU32(&reader, file, &level);
    }
    if (SUCCEEDED(hr)) {
        // Needs the growth table loaded above; a saved level without a record there fails the
        // whole load.
        hr = SetLevel(level, false);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU32(&reader, file, &hp);
    }
    if (SUCCEEDED(hr)) {
        hr = ReadRecordU32(&reader, file, &experience);
    }
    for (DWORD i = 0; i < kCharStatCount && SUCCEEDED(hr); ++i) {
        hr = ReadRecordU32(&reader, file, &m_Bonus[i]);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"stats");
    }
    m_Current[CharStatHp] = hp;
    // RecalcStats carries the experience through, so it can be set before the weapon goes on.
    m_Current[CharStatExperience] = experience;
    WCHAR weapon[256] = {};
    hr = reader.ReadStringFromFile(file, weapon, sizeof(weapon));
    if (SUCCEEDED(hr) && weapon[0] != u'_') {
        // Must come before the skills are looked up, because it is what makes the weapon's skills
        // usable.
        hr = EquipWeapon(weapon);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"weapon");
    }
    CSkillData* skills[3] = {};
    INT32 uses[3] = {};
    for (DWORD i = 0; i < 3; ++i) {
        WCHAR identifier[256] = {};
        hr = reader.ReadStringFromFile(file, identifier, sizeof(identifier));
        if (SUCCEEDED(hr)) {
            hr = ReadRecordU32(&reader, file, &uses[i]);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"skills");
        }
        // A saved skill that the weapon does not grant is not found and leaves null here, which is
        // not an error.
        if (identifier[0] != u'_') {
            skills[i] = m_Skills.FindUsableSkill(identifier);
        }
    }
    // The saved choice takes the place of the first skills that EquipWeapon put in the slots.
    m_Equipped.SetAttackSkill(skills[0], 0);
    m_Equipped.SetSpecialSkill(skills[1], 0);
    m_Equipped.SetSupportSkill(skills[2], 0);
    for (DWORD i = 0; i < 3; ++i) {
        if (skills[i] != nullptr) {
            // The saved count overrides the one the skill was made with.
            skills[i]->SetUsesLeft(uses[i]);
        }
    }
    // The CRC comes last in the block, so a mismatch shows up after the fields have been applied.
    hr = reader.ReadCrcFromFile(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"crc");
    }
    // A restored character starts at full HP.
    hr = RecalcStats(true);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
