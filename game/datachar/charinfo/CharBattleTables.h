// The per-character tables the battle rolls on: chain attacks, AI rules and drops.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

class CCharData;

class CCAtackElementLoader : public TLayoutTable<SSkillCAtackElement> {
public:
    CCAtackElementLoader() : TLayoutTable(kCAtackElementLayout) {}
    ~CCAtackElementLoader() override { Clear(); }

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    // Copies the table; nothing is selected afterwards.
    HRESULT Assign(const CCAtackElementLoader* other);
    void Clear();
    // Step 0 and the list that this skill starts, or null.
    const SSkillCAtackElement* SelectList(const WCHAR* identifier);
    // The follow-up element, or null when the chain ends (the list is then deselected).
    const SSkillRate* RollNextChain();
    INT32 GetStep() const { return m_Step; }
    const SSkillCAtackElement* GetCurrentList() const { return m_pCurrent; }

private:
    mutable CNameMap m_Index;
    INT32 m_Step = 0;
    const SSkillCAtackElement* m_pCurrent = nullptr;
};

class CCharAILoader : public TLayoutTable<SCharAI> {
public:
    static constexpr DWORD kSides = 2;
    static constexpr DWORD kSlots = 6;
    static constexpr DWORD kConditionCount = 55;
    static constexpr INT32 kMaxTargetAttempts = 21;

    CCharAILoader() : TLayoutTable(kCharAILayout) {}
    ~CCharAILoader() override = default;

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    HRESULT Assign(const CCharAILoader* other);
    // The choice of the first rule that holds (null when it has none for the draw, or when no
    // rule holds); the chosen side and slot stay in the loader.
    const SSkillRate* ChooseAction(const CCharData* character, bool dying);

    // The battle's characters by side and slot.
    void SetMember(DWORD side, DWORD slot, CCharData* member);
    CCharData* GetMember(INT32 side, INT32 slot) const;
    INT32 GetChosenSide() const { return m_ChosenSide; }
    INT32 GetChosenSlot() const { return m_ChosenSlot; }
    INT32 GetCandidateCount() const { return m_CandidateCount; }

private:
    bool TestCondition(const CCharData* character, INT32 condition);
    const SSkillRate* ChooseSkill(const CCharData* character, const SCharAI& rule);
    void ChooseTarget(const CCharData* character, const SCharAI& rule, bool otherSide);
    void AddCandidate(CCharData* member);

    CCharData* m_pMembers[kSides][kSlots] = {};
    INT32 m_CandidateCount = 0;
    CCharData* m_pCandidates[kSides * kSlots] = {};
    INT32 m_ChosenSide = -1;
    INT32 m_ChosenSlot = -1;
};

class CCharDorpListLoader : public TLayoutTable<SCharDropList> {
public:
    CCharDorpListLoader() : TLayoutTable(kCharDropListLayout) {}
    ~CCharDorpListLoader() override = default;

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* file);
    HRESULT Assign(const CCharDorpListLoader* other);
    // Rolls every record of the level's range; at most capacity dropped records go to out, in
    // table order. Answers how many were written.
    int RollDrops(int level, bool variant, const SCharDropList** out, DWORD capacity);
};
