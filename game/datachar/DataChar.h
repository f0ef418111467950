// The entry to the game's data: the global tables that live for the whole run, the trial
// results, and their start-up load from the data archive.
#pragma once

#include "game/datachar/TableLayouts.h"

class CCharCtrl;
class CItemStock;
class CSkillDefine;
class CSLEffectSetting;

class CTrialResultList : public TLayoutTable<STrialResult> {
public:
    CTrialResultList() : TLayoutTable(kTrialResultLayout) {}
    HRESULT ReadRecordFields(HANDLE file, ByteReader readBytes, StringReader readString,
                             STrialResult* record) override;
    using TLsBinary2::Load;
    HRESULT Load(const WCHAR* archive, const WCHAR* member);
};

// The data archive of the tables and the members of the global tables.
inline constexpr const WCHAR* kDataCharArchive = u"DC.arc";
inline constexpr const WCHAR* kCharDefineMember = u"CharDefine.bin";
inline constexpr const WCHAR* kSkillDefineMember = u"SkillDefine.bin";
inline constexpr const WCHAR* kSLEffectMember = u"SLEffect.bin";
inline constexpr const WCHAR* kTrialResultMember = u"TrialResult.bin";

CCharCtrl* GetCharCtrl();
CItemStock* GetItemStock();
CSkillDefine* GetSkillDefine();
CSLEffectSetting* GetSLEffectSetting();
CTrialResultList* GetTrialResultList();

// The first trial result of that id in file order, or null.
const STrialResult* FindTrialResult(INT32 id);

// Loads the global tables out of the archive, definitions first. A missing or damaged table
// logs its line and stays empty; the rest still load. Each loaded table logs its record count.
void LoadGlobalTables(const WCHAR* archive);
// Empties every global table (a new run in tests).
void ReleaseGlobalTables();
