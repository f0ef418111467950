/*
 * Loads the skill definitions, the SL effect settings and the four skill tables, and makes
 * definitions and skills findable by name. The name indexes hold pointers to the tables' own
 * records, so an index is emptied before its records go and rebuilt after they change.
 * CSkillLoader::Load also turns the definition name in a skill record into a pointer. For that the
 * definitions must be loaded first, and they must stay loaded as long as the skills are used.
 */
#include "game/datachar/charinfo/skillinfo/SkillTables.h"

#include "game/datachar/DataTableLoad.h"

// The order of the tests decides when several fields are set: stat4Bonus 5 with poison 3 gives 1,
// not 12. CSkillEffectStack picks its resistance and replacement rules by these numbers, so a
// change of order or value here has to be matched there.
INT32 DeriveSkillEffectKind(const SSkillDefine& d) {
    if (d.recovery != 0) {
        return 0;
    }
    if (d.stat4Bonus != 0 || d.stat4Percent != 0) {
        return 1;
    }
    if (d.stat5Bonus != 0 || d.stat5Percent != 0) {
        return 2;
    }
    if (d.stat6Bonus != 0 || d.stat6Percent != 0) {
        return 3;
    }
    for (INT32 i = 0; i < 8; ++i) {
        // The eight bonuses take kinds 4 to 11, so statBonus[2] alone gives 6.
        if (d.statBonus[i] != 0) {
            return 4 + i;
        }
    }
    if (d.poison != 0) {
        return 12;
    }
    for (INT32 bit = 0; bit < 6; ++bit) {
        // The lowest set bit wins: flags 0x20 give 13 + 5 = 18, while 0x21 give 13. Bits above the
        // sixth are not looked at, so a definition with nothing else set ends as -1 and the effect
        // stack ignores it.
        if ((d.effectFlags >> bit) & 1) {
            return 13 + bit;
        }
    }
    return -1;
}

HRESULT CSkillDefine::ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader readString,
                                       SSkillDefine* record) {
    *record = SSkillDefine{};
    const HRESULT hr =
        ReadTableFields(this, file, readBytes, readString, kSkillDefineLayout, record);
    // The kind is worked out from the fields just filled, so this has to follow the read. A failed
    // read is still reported through hr.
    record->effectKind = DeriveSkillEffectKind(*record);
    return hr;
}

HRESULT CSkillDefine::Load(const WCHAR* archive, const WCHAR* member) {
    // The load replaces the records that the index points at, so the old pointers are dropped
    // first. If the load then fails, lookups find nothing instead of stale records.
    m_Index.RemoveAll();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, member);
    if (FAILED(hr)) {
        return hr;
    }
    hr = IndexTableByName(this, &m_Index, [](SSkillDefine& r) { return r.name; });
    if (FAILED(hr)) {
        // A table that is only partly indexed would hide some of its definitions, so the records
        // are given up as well.
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"", archive,
                           member);
    }
    return S_OK;
}

void CSkillDefine::Clear() {
    m_Index.RemoveAll();
    Release();
}

const SSkillDefine* CSkillDefine::FindByName(const WCHAR* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    return static_cast<const SSkillDefine*>(m_Index.Find(name));
}

HRESULT CSLEffectSetting::Load(const WCHAR* archive, const WCHAR* member) {
    return LoadTableFromArchive(this, SRCLOC, archive, member);
}

// All four tables read into the same SSkillData type. What sets them apart is the layout bound
// here and the kind that ReadRecordFields stamps on the record.
template <> TSkillTable<SkillKindAttack>::TSkillTable() : TLayoutTable(kSkillAtackLayout) {}
template <> TSkillTable<SkillKindSpecial>::TSkillTable() : TLayoutTable(kSkillSpecialLayout) {}
template <> TSkillTable<SkillKindSupport>::TSkillTable() : TLayoutTable(kSkillSuportLayout) {}
template <> TSkillTable<SkillKindSLEffect>::TSkillTable() : TLayoutTable(kSkillSLEffectLayout) {}

TLsBinary2<SSkillData>* CSkillLoader::GetTable(DWORD i) {
    // This order must match the one in IndexOf and the files array in Load, because one number
    // selects table, index and file. Swapping two entries in one place alone would file skills
    // under the wrong index.
    TLsBinary2<SSkillData>* tables[kTableCount] = {&m_Atack, &m_Special, &m_Suport, &m_SLEffect};
    return i < kTableCount ? tables[i] : nullptr;
}

const TLsBinary2<SSkillData>* CSkillLoader::GetTable(DWORD i) const {
    // The cast only lets both overloads share one table list. The pointer becomes const again on
    // return.
    return const_cast<CSkillLoader*>(this)->GetTable(i);
}

namespace {

CNameMap* IndexOf(CNameMap* atack, CNameMap* special, CNameMap* suport, CNameMap* slEffect,
                  DWORD i) {
    CNameMap* indexes[CSkillLoader::kTableCount] = {atack, special, suport, slEffect};
    // There is no range check here: Find tests i beforehand, and the other callers pass loop
    // counters below kTableCount.
    return indexes[i];
}

} // namespace

const SSkillData* CSkillLoader::Find(DWORD i, const WCHAR* identifier) {
    if (i >= kTableCount || identifier == nullptr) {
        return nullptr;
    }
    CNameMap* index = IndexOf(&m_AtackIndex, &m_SpecialIndex, &m_SuportIndex, &m_SLEffectIndex, i);
    return static_cast<const SSkillData*>(index->Find(identifier));
}

HRESULT CSkillLoader::BuildIndex(DWORD i) {
    CNameMap* index = IndexOf(&m_AtackIndex, &m_SpecialIndex, &m_SuportIndex, &m_SLEffectIndex, i);
    return IndexTableByName(GetTable(i), index, [](SSkillData& r) { return r.identifier; });
}

void CSkillLoader::Clear() {
    for (DWORD i = 0; i < kTableCount; ++i) {
        IndexOf(&m_AtackIndex, &m_SpecialIndex, &m_SuportIndex, &m_SLEffectIndex, i)->RemoveAll();
        GetTable(i)->Release();
    }
}

HRESULT CSkillLoader::Load(const CSkillDefine* defines, const WCHAR* archive,
                           const WCHAR* attackFile, const WCHAR* specialFile,
                           const WCHAR* supportFile, const WCHAR* slEffectFile) {
    if (archive == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Emptying everything first means that a table whose file name is null ends up empty and does
    // not keep earlier skills.
    Clear();
    const WCHAR* files[kTableCount] = {attackFile, specialFile, supportFile, slEffectFile};
    for (DWORD i = 0; i < kTableCount; ++i) {
        if (files[i] == nullptr) {
            continue;
        }
        TLsBinary2<SSkillData>* table = GetTable(i);
        CDataCharFile file;
        HRESULT hr = file.Open(archive, files[i], nullptr);
        DWORD size = 0;
        if (SUCCEEDED(hr)) {
            hr = file.GetSize32(&size);
        }
        if (FAILED(hr)) {
            // Tables already loaded in earlier rounds are dropped too, so a caller never gets
            // attack skills without the special ones that failed.
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        hr = table->Load(file.GetFileHandle(), size);
        if (FAILED(hr)) {
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s Load Error. (%s - %s)", u"", archive,
                               files[i]);
        }
        file.Close();
        hr = BuildIndex(i);
        if (FAILED(hr)) {
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"",
                               archive, files[i]);
        }
        // Without definitions the records are still loaded and indexed, but their names are not
        // resolved.
        if (defines == nullptr) {
            continue;
        }
        for (DWORD r = 0; r < table->GetCount(); ++r) {
            SSkillData* skill = table->GetRecord(r);
            // The kind stamped during the read tells whether the name and the pointer sit in the
            // sl part or the skill part of the record. A record with an empty name is left as it
            // was read.
            const WCHAR* name = GetSkillRecordDefineName(*skill);
            if (name[0] != 0) {
                (skill->kind == SkillKindSLEffect ? skill->sl.define : skill->skill.define) =
                    defines->FindByName(name);
            }
        }
    }
    return S_OK;
}

HRESULT CSkillLoader::Assign(const CSkillLoader* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The old content goes before other is read, so other must be a different loader.
    Clear();
    for (DWORD i = 0; i < kTableCount; ++i) {
        const HRESULT hr = GetTable(i)->Assign(other->GetTable(i));
        if (FAILED(hr)) {
            // A loader with skills missing is never kept.
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    for (DWORD i = 0; i < kTableCount; ++i) {
        // Indexes are rebuilt and not copied, because they have to point at this loader's records
        // and not at those of other. Definition names are not resolved again here.
        const HRESULT hr = BuildIndex(i);
        if (FAILED(hr)) {
            Clear();
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"%s AddMap Error. (%s - %s)", u"",
                               u"copy", u"");
        }
    }
    return S_OK;
}
