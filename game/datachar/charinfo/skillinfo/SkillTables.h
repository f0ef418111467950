// The four skill tables of a character, their loader, the global skill definitions and the
// SL effect settings.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/datachar/TableLayouts.h"

// The effect kind of a definition: the first of its fields that is set (-1: none).
INT32 DeriveSkillEffectKind(const SSkillDefine& define);

class CSkillDefine : public TLsBinary2<SSkillDefine> {
public:
    CSkillDefine() = default;
    ~CSkillDefine() override { Clear(); }

    DWORD GetRecordSize() override { return sizeof(SSkillDefine); }
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader readString,
                             SSkillDefine* record) override;

    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
    void Clear();
    const SSkillDefine* FindByName(const WCHAR* name) const;

protected:
    DWORD GetMinStoredRecordSize() override { return ::GetMinStoredRecordSize(kSkillDefineLayout); }

private:
    mutable CNameMap m_Index;
};

class CSLEffectSetting : public TLayoutTable<SSLEffectSetting> {
public:
    CSLEffectSetting() : TLayoutTable(kSLEffectSettingLayout) {}
    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
};

// A skill table: reads its layout and marks every record with its kind.
template <INT32 Kind> class TSkillTable : public TLayoutTable<SSkillData> {
public:
    TSkillTable();
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader readString,
                             SSkillData* record) override {
        const HRESULT hr = TLayoutTable::ReadRecordFields(file, readBytes, readString, record);
        record->kind = Kind;
        return hr;
    }
};

using CSkillLoaderAtack = TSkillTable<SkillKindAttack>;
using CSkillLoaderSpecial = TSkillTable<SkillKindSpecial>;
using CSkillLoaderSuport = TSkillTable<SkillKindSupport>;
using CSkillLoaderSLEffect = TSkillTable<SkillKindSLEffect>;

// The definition a skill record resolved at load time (kind 1-3 or the SL place).
inline const SSkillDefine* GetSkillRecordDefine(const SSkillData& skill) {
    return skill.kind == SkillKindSLEffect ? skill.sl.define : skill.skill.define;
}
inline const WCHAR* GetSkillRecordDefineName(const SSkillData& skill) {
    return skill.kind == SkillKindSLEffect ? skill.sl.defineName : skill.skill.defineName;
}

class CSkillLoader {
public:
    static constexpr DWORD kTableCount = 4;

    CSkillLoader() = default;
    virtual ~CSkillLoader() { Clear(); }
    CSkillLoader(const CSkillLoader&) = delete;
    CSkillLoader& operator=(const CSkillLoader&) = delete;

    // A null file name skips that table; a failure leaves the loader empty.
    HRESULT Load(const CSkillDefine* defines, const WCHAR* archive, const WCHAR* attackFile,
                 const WCHAR* specialFile, const WCHAR* supportFile, const WCHAR* slEffectFile);
    // An independent copy of other; a failure leaves this loader empty.
    HRESULT Assign(const CSkillLoader* other);
    void Clear();

    // Table i: 0 attack, 1 special, 2 support, 3 SL effect.
    TLsBinary2<SSkillData>* GetTable(DWORD i);
    const TLsBinary2<SSkillData>* GetTable(DWORD i) const;
    // The record of that identifier in table i, or null.
    const SSkillData* Find(DWORD i, const WCHAR* identifier);

private:
    HRESULT BuildIndex(DWORD i);

    CNameMap m_AtackIndex;
    CSkillLoaderAtack m_Atack;
    CNameMap m_SpecialIndex;
    CSkillLoaderSpecial m_Special;
    CNameMap m_SuportIndex;
    CSkillLoaderSuport m_Suport;
    CNameMap m_SLEffectIndex;
    CSkillLoaderSLEffect m_SLEffect;
};
