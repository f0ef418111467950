// A character's timed skill effects by definition name, each with the turns it has left.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableRecords.h"

class CCharData;

struct SSkillEffect {
    CCharData* source;
    INT32 turns;
    const SSkillDefine* define;
};

class CSkillEffectStack : public CNameMap {
public:
    CSkillEffectStack() = default;
    ~CSkillEffectStack() override { Clear(); }

    // target is the character this stack belongs to (its resistances decide the roll).
    HRESULT Add(CCharData* target, int turns, CCharData* source, const SSkillDefine* define,
                bool alwaysNew);
    HRESULT CountDown(int turns);
    // Writes positions 4 to 14, 26 and 28 of the summed effects into output (cleared first);
    // base holds the stats the percentages apply to.
    HRESULT Sum(INT32* output, const INT32* base, CCharData** source);
    void Clear();
};
