/*
 * Keeps the skill effects at work on a character and turns them into stat changes. Add screens a
 * definition, lets a removing one strip entries, tests the rest against resistance and chance, and
 * then reuses an entry of the same kind or makes a new one. CountDown shortens the entries and
 * drops those that run out, while Sum adds up what is left. The map holds plain pointers, so this
 * class deletes the entries itself. Entries point at their definitions and are filed under the
 * definitions' names, so the definition table must outlive them.
 */
#include "game/datachar/charinfo/skillinfo/CSkillEffectStack.h"

#include <cstdlib>
#include <new>

#include "game/datachar/charinfo/CCharData.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

constexpr INT32 kFlagRemovable = 0x1;
constexpr INT32 kFlagRemoves = 0x20;

// The resistance rank of the target that the effect is tested against, or -1.
INT32 ResistancePosition(const SSkillDefine& d) {
    // The kinds are the numbers DeriveSkillEffectKind gives. Stat kinds are resisted only as
    // reductions: kind 1 with stat4Bonus -10 gives position 19, with +10 it gives -1 and goes
    // straight to the chance roll. Kinds 12 and 13 have no sign to test.
    switch (d.effectKind) {
        case 1:
            return d.stat4Bonus < 0 ? 19 : -1;
        case 2:
            return d.stat5Bonus < 0 ? 20 : -1;
        case 4:
        case 5:
        case 6:
        case 7:
            for (INT32 i = 0; i < 4; ++i) {
                if (d.statBonus[i] < 0) {
                    return 21;
                }
            }
            return -1;
        case 8:
        case 9:
        case 10:
        case 11:
            return d.statBonus[4] < 0 ? 22 : -1;
        case 12:
            return 18;
        case 13:
            return 17;
        default:
            return -1;
    }
}

bool TakesHold(const CCharData* target, const SSkillDefine& d) {
    const INT32 position = ResistancePosition(d);
    // Without a target there are no ranks to read, so the chance alone decides.
    if (position >= 0 && target != nullptr) {
        const INT32 resistance = target->GetLevelStats()[position];
        // A rank of 0 blocks nothing. Rank 3 stops levels up to 3 without a roll, and level 4 goes
        // on to the roll.
        if (resistance >= 1 && d.level <= resistance) {
            return false;
        }
    }
    return mirabu::CrtRand() % 100 <= d.chance;
}

// A same-kind effect gives way only to a weaker one.
bool Replaces(const SSkillDefine& old, const SSkillDefine& now) {
    const INT32 kind = now.effectKind;
    if (kind >= 1 && kind <= 3) {
        const INT32 oldPair[3][2] = {{old.stat4Bonus, old.stat4Percent},
                                     {old.stat5Bonus, old.stat5Percent},
                                     {old.stat6Bonus, old.stat6Percent}};
        const INT32 newPair[3][2] = {{now.stat4Bonus, now.stat4Percent},
                                     {now.stat5Bonus, now.stat5Percent},
                                     {now.stat6Bonus, now.stat6Percent}};
        return std::abs(oldPair[kind - 1][0]) > std::abs(newPair[kind - 1][0]) &&
               std::abs(oldPair[kind - 1][1]) > std::abs(newPair[kind - 1][1]);
    }
    if (kind >= 4 && kind <= 12) {
        // Kinds 4 to 11 stand for statBonus[0] to statBonus[7]. Kind 12 has to be picked out
        // first, because 12 - 4 = 8 would index past those eight values.
        const INT32 oldValue = kind == 12 ? old.poison : old.statBonus[kind - 4];
        const INT32 newValue = kind == 12 ? now.poison : now.statBonus[kind - 4];
        return std::abs(oldValue) > std::abs(newValue);
    }
    // Flag kinds carry no amount to compare, so the new one takes over. Kind 0 ends up false here
    // and the old entry stays.
    return kind >= 13 && kind <= 18;
}

// percent of value, truncated toward zero after the multiplication.
INT32 Percent(INT32 percent, INT32 value) {
    // The product is formed in 64 bits: 150 percent of 20,000,000 passes through 3,000,000,000,
    // too large for INT32, before it becomes 30,000,000. A negative share loses its fraction: -15
    // percent of 33 is -495 / 100 = -4.
    return static_cast<INT32>(INT64(percent) * value / 100);
}

} // namespace

HRESULT CSkillEffectStack::Add(CCharData* target, int turns, CCharData* source,
                               const SSkillDefine* define, bool alwaysNew) {
    // Kind -1 means the definition has no effect at all. These cases return S_OK, as do a resisted
    // effect and one that is not allowed to replace, so the result does not tell a caller whether
    // anything was added.
    if (turns < 0 || define == nullptr || define->effectKind == -1) {
        return S_OK;
    }
    SSkillEffect* same = nullptr;
    if (!alwaysNew) {
        for (void* value = GetAt(0); value != nullptr; value = GetNext()) {
            auto* entry = static_cast<SSkillEffect*>(value);
            if (entry->define->effectKind == define->effectKind) {
                same = entry;
                break;
            }
        }
    }
    // A removing definition acts at once, with no resistance or chance test, and is never stored
    // itself. The loop may delete the entry that same points at, so this branch has to return
    // before same is used again.
    if ((define->effectFlags & kFlagRemoves) != 0) {
        for (void* value = GetAt(0); value != nullptr;) {
            auto* entry = static_cast<SSkillEffect*>(value);
            if (entry->define->poison >= 1 || (entry->define->effectFlags & kFlagRemovable) != 0) {
                // RemoveCurrent unlinks the entry and hands back the next one, so GetNext must not
                // be called as well or an entry would be skipped.
                value = RemoveCurrent();
                delete entry;
            } else {
                value = GetNext();
            }
        }
        return S_OK;
    }
    if (!TakesHold(target, *define)) {
        return S_OK;
    }
    if (same != nullptr) {
        if (!Replaces(*same->define, *define)) {
            return S_OK;
        }
        // RemoveCurrent works on the walk's current position, so the walk is repeated until it
        // stands on same. The entry must leave the map before its definition changes, because it
        // is filed under the old definition's name.
        for (void* value = GetAt(0); value != nullptr; value = GetNext()) {
            if (value == same) {
                RemoveCurrent();
                break;
            }
        }
        same->turns = turns;
        same->define = define;
        if (FAILED(CNameMap::Add(define->name, same))) {
            // The entry is in no map at this point, so nothing else would free it.
            delete same;
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        return S_OK;
    }
    // One entry a name: test before making one, so nothing is made to be dropped.
    if (Find(define->name) != nullptr) {
        return S_OK;
    }
    auto* entry = new (std::nothrow) SSkillEffect{source, turns, define};
    if (entry == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    if (FAILED(CNameMap::Add(define->name, entry))) {
        delete entry;
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// An entry added with 3 turns and counted down by 1 holds 2, then 1, and is deleted by the third
// call, when it reaches 0.
HRESULT CSkillEffectStack::CountDown(int turns) {
    for (void* value = GetAt(0); value != nullptr;) {
        auto* entry = static_cast<SSkillEffect*>(value);
        entry->turns -= turns;
        if (entry->turns < 1) {
            value = RemoveCurrent();
            delete entry;
        } else {
            value = GetNext();
        }
    }
    return S_OK;
}

// The percentages are taken from base and not from the running total, so the order of the entries
// does not change them: with base[4] = 200, two effects of 10 percent add 20 + 20 = 40. output
// must not be the same array as base, since it is zeroed before base is read.
HRESULT CSkillEffectStack::Sum(INT32* output, const INT32* base, CCharData** source) {
    if (output == nullptr || base == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < kCharStatCount; ++i) {
        output[i] = 0;
    }
    for (void* value = GetAt(0); value != nullptr; value = GetNext()) {
        const auto* entry = static_cast<const SSkillEffect*>(value);
        const SSkillDefine& d = *entry->define;
        output[4] += d.stat4Bonus + Percent(d.stat4Percent, base[4]);
        output[5] += d.stat5Bonus + Percent(d.stat5Percent, base[5]);
        output[6] += d.stat6Bonus + Percent(d.stat6Percent, base[6]);
        for (DWORD i = 0; i < 8; ++i) {
            output[7 + i] += d.statBonus[i];
        }
        output[CharStatPoison] = d.poison;
        output[28] |= d.effectFlags;
        // The caller's pointer is left untouched when no entry has this flag, so it needs a value
        // before the call.
        if ((d.effectFlags & 0x4) != 0 && source != nullptr) {
            *source = entry->source;
        }
    }
    return S_OK;
}

void CSkillEffectStack::Clear() {
    // The entries are deleted while the map can still list them. Until RemoveAll runs, the map
    // holds pointers to freed memory, so nothing may look into it between the two steps.
    for (void* value = GetAt(0); value != nullptr; value = GetNext()) {
        delete static_cast<SSkillEffect*>(value);
    }
    RemoveAll();
}
