/*
 * Keeps working copies of skill records and tracks which of them a character owns, may use and has
 * equipped. CSkillCtrl loads the tables, creates a CSkillData per record and owns these objects
 * through its owned and finish maps. The usable maps and the slots of CSkillUnit merely point at
 * the same objects, so a use spent through one is seen through the others. Skills must be made
 * usable before a saved CSkillUnit is loaded, because it finds them again by identifier among the
 * usable ones.
 */
#include "game/datachar/charinfo/skillinfo/CSkillCtrl.h"

#include <new>

#include "lib/app/ByteOrder.h"
#include "platform/base/Format.h"

namespace {

// A range test, so it relies on the kinds with a use counter being numbered without a gap. Other
// kinds keep their define in data.sl and have no counter.
bool IsUsesKind(INT32 kind) {
    return kind >= SkillKindAttack && kind <= SkillKindSupport;
}

// The uses field: the last one of an attack skill, the one after the effect turns otherwise.
INT32* UsesField(SSkillData& data) {
    return data.kind == SkillKindAttack ? &data.skill.uses : &data.skill.flagsOrUses;
}

} // namespace

// Keeps the pointer besides the copy, because Refill and GetMaxUses read the maximum from the
// record. The record must therefore outlive this skill.
HRESULT CSkillData::SetRecord(const SSkillData* record) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pRecord = record;
    m_Data = *record;
    return S_OK;
}

bool CSkillData::HasUses() const {
    return IsUsesKind(m_Data.kind);
}

// Restores the counter alone and leaves the rest of the working copy as it is. The const_cast
// serves UsesField's signature; the record is only read.
void CSkillData::Refill() {
    if (HasUses() && m_pRecord != nullptr) {
        SetUsesLeft(*UsesField(const_cast<SSkillData&>(*m_pRecord)));
    }
}

// The counter stops at 0 and the result is S_OK even then, so a caller who needs to know must ask
// HasUsesLeft beforehand.
HRESULT CSkillData::ConsumeUse() {
    if (HasUses()) {
        INT32* uses = UsesField(m_Data);
        if (*uses > 0) {
            --*uses;
        }
    }
    return S_OK;
}

bool CSkillData::HasUsesLeft() const {
    return GetUsesLeft() > 0;
}

INT32 CSkillData::GetUsesLeft() const {
    return HasUses() ? *UsesField(const_cast<SSkillData&>(m_Data)) : 0;
}

void CSkillData::SetUsesLeft(INT32 uses) {
    if (HasUses()) {
        *UsesField(m_Data) = uses;
    }
}

// Works on a local copy of the record so that its kind can be set to the working copy's without
// touching the table. That way the maximum comes from the same field as GetUsesLeft.
INT32 CSkillData::GetMaxUses() const {
    if (!HasUses() || m_pRecord == nullptr) {
        return 0;
    }
    SSkillData record = *m_pRecord;
    record.kind = m_Data.kind;
    return *UsesField(record);
}

// Low means under 30 percent, rounded down: of 20 uses, 5 left give 25 and are low, 6 left give 30
// and are not. The check for a maximum of at least 1 comes first and prevents a division by zero.
bool CSkillData::IsUsesLow() const {
    const INT32 max = GetMaxUses();
    return max >= 1 && GetUsesLeft() * 100 / max < 30;
}

DWORD CSkillData::GetUsesColourArgb() const {
    return IsUsesLow() ? 0xFFFF0000u : 0xFFFFFFFFu;
}

// The same choice without an alpha byte. The low colour has its full byte at the bottom here but
// in bits 16 to 23 in the ARGB form, so the two results are not interchangeable.
DWORD CSkillData::GetUsesColour() const {
    return IsUsesLow() ? 0x0000FFu : 0xFFFFFFu;
}

const SSkillDefine* CSkillData::GetDefine() const {
    return HasUses() ? m_Data.skill.define : m_Data.sl.define;
}

INT32 CSkillData::GetPower() const {
    return HasUses() ? m_Data.skill.power : 0;
}

// The field counts in steps of ten percent: a stored 3 gives 30.
INT32 CSkillData::GetReactionRate() const {
    return m_Data.kind == SkillKindAttack ? m_Data.skill.value4 * 10 : 0;
}

INT32 CSkillData::GetConnectRate() const {
    return m_Data.kind == SkillKindAttack ? m_Data.skill.value5 * 10 : 0;
}

INT32 CSkillData::GetEffectTurns() const {
    return HasUses() ? m_Data.skill.effectTurns : 0;
}

// The kind must be tested first, since for special and support skills the same field is the use
// counter and its bits would read as flags.
bool CSkillData::TestAttackFlag(INT32 bit) const {
    return m_Data.kind == SkillKindAttack && (m_Data.skill.flagsOrUses & bit) != 0;
}

void* NameMapFind(CNameMap* map, const WCHAR* key) {
    return map != nullptr ? map->Find(key) : nullptr;
}

// Whatever code the map fails with, the caller gets E_INVALIDARG. The map receives the pointer,
// not a copy of the skill.
HRESULT AddSkillToMap(CNameMap* map, CSkillData* skill) {
    if (map == nullptr || skill == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = map->Add(skill->GetIdentifier(), skill);
    if (FAILED(hr)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

namespace {

// GetAt(0) sets the map's cursor to the start and GetNext moves it on until null. The walk depends
// on that cursor, so no other lookup may be made on the same map meanwhile. RemoveAll follows
// because the entries now point at deleted objects.
void DeleteSkills(CNameMap* map) {
    for (void* value = map->GetAt(0); value != nullptr; value = map->GetNext()) {
        delete static_cast<CSkillData*>(value);
    }
    map->RemoveAll();
}

// A new skill of the record, added to map.
HRESULT AddNewSkill(CNameMap* map, const SSkillData* record, CSkillData** out) {
    auto* skill = new (std::nothrow) CSkillData;
    if (skill == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // On success the map's controller owns the skill and Clear deletes it. On failure it is
    // deleted here, and out is left unset.
    HRESULT hr = skill->SetRecord(record);
    if (SUCCEEDED(hr)) {
        hr = AddSkillToMap(map, skill);
    }
    if (FAILED(hr)) {
        delete skill;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (out != nullptr) {
        *out = skill;
    }
    return S_OK;
}

} // namespace

// These maps borrow their skills from the owned maps, so the entries are dropped without deleting
// anything.
void CSkillCtrl::ClearUsable() {
    for (CNameMap& usable : m_Usable) {
        usable.RemoveAll();
    }
}

// The order follows the pointers: usable entries refer to owned skills, and skills refer to the
// loader's records, so the loader goes last. Slots of a CSkillUnit that point at these skills are
// not reset and must be cleared or filled again.
void CSkillCtrl::Clear() {
    ClearUsable();
    for (CNameMap& owned : m_Owned) {
        DeleteSkills(&owned);
    }
    DeleteSkills(&m_Finish);
    m_Loader.Clear();
}

// A null archive is refused before anything is cleared, so the old contents survive it. Later
// failures leave the controller empty or partly filled. Nothing is usable after loading.
HRESULT CSkillCtrl::Load(const CSkillDefine* defines, const WCHAR* archive, const WCHAR* attackFile,
                         const WCHAR* specialFile, const WCHAR* supportFile,
                         const WCHAR* slEffectFile) {
    if (archive == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    HRESULT hr =
        m_Loader.Load(defines, archive, attackFile, specialFile, supportFile, slEffectFile);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD t = 0; t < CSkillLoader::kTableCount; ++t) {
        const TLsBinary2<SSkillData>* table = m_Loader.GetTable(t);
        // Tables 0 to 2 are the attack, special and support skills; what follows them goes to the
        // finish map.
        CNameMap* map = t < 3 ? &m_Owned[t] : &m_Finish;
        for (DWORD r = 0; r < table->GetCount(); ++r) {
            hr = AddNewSkill(map, table->GetRecord(r), nullptr);
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
        }
    }
    return S_OK;
}

// Compares addresses, not contents. If the record is not found in other's table, the given pointer
// comes back unchanged, and a skill built on it still depends on the source's tables.
const SSkillData* CSkillCtrl::RecordLike(const CSkillCtrl* other, DWORD table,
                                         const SSkillData* record) const {
    const TLsBinary2<SSkillData>* theirs = other->m_Loader.GetTable(table);
    const TLsBinary2<SSkillData>* ours = m_Loader.GetTable(table);
    // Identifiers may repeat, so the record is found again by its place in the table.
    for (DWORD i = 0; i < theirs->GetCount(); ++i) {
        if (theirs->GetRecord(i) == record && ours->GetRecord(i) != nullptr) {
            return ours->GetRecord(i);
        }
    }
    return record;
}

HRESULT CSkillCtrl::Assign(const CSkillCtrl* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The tables must be copied before the skills, because RecordLike looks up the new skills'
    // records in them.
    HRESULT hr = m_Loader.Assign(&other->m_Loader);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD kind = 0; kind < 3; ++kind) {
        CNameMap& theirs = other->m_Owned[kind];
        for (void* value = theirs.GetAt(0); value != nullptr; value = theirs.GetNext()) {
            const auto* source = static_cast<const CSkillData*>(value);
            CSkillData* skill = nullptr;
            hr = AddNewSkill(&m_Owned[kind], RecordLike(other, kind, source->GetRecord()), &skill);
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            // AddNewSkill starts with full uses, so the count the source has left is carried over
            // separately.
            skill->SetUsesLeft(source->GetUsesLeft());
        }
        CNameMap& usable = other->m_Usable[kind];
        for (void* value = usable.GetAt(0); value != nullptr; value = usable.GetNext()) {
            // The usable set must point at our own copies, so the skill is looked up by identifier
            // in our owned map. One that cannot be added is logged and left out, and the copy goes
            // on.
            auto* found = static_cast<CSkillData*>(
                m_Owned[kind].Find(static_cast<const CSkillData*>(value)->GetIdentifier()));
            if (found != nullptr && FAILED(AddSkillToMap(&m_Usable[kind], found))) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
            }
        }
    }
    CNameMap& finish = other->m_Finish;
    for (void* value = finish.GetAt(0); value != nullptr; value = finish.GetNext()) {
        const auto* source = static_cast<const CSkillData*>(value);
        hr = AddNewSkill(&m_Finish, RecordLike(other, 3, source->GetRecord()), nullptr);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Turns a pointer to one of other's owned skills into the matching one of ours, for instance after
// CSkillUnit::Assign copied the source's pointers. The walk counts places in n: a skill found
// third there has n at 2 and is answered by GetAt(2) here. Finish skills are not searched.
CSkillData* CSkillCtrl::FindCounterpart(const CSkillCtrl* other, const CSkillData* skill) const {
    if (other == nullptr || skill == nullptr) {
        return nullptr;
    }
    // Both owned maps were filled in the same order, so places match even for repeated names.
    for (DWORD kind = 0; kind < 3; ++kind) {
        CNameMap& theirs = other->m_Owned[kind];
        DWORD n = 0;
        for (void* value = theirs.GetAt(0); value != nullptr; value = theirs.GetNext(), ++n) {
            if (value == skill) {
                return static_cast<CSkillData*>(m_Owned[kind].GetAt(n));
            }
        }
    }
    return nullptr;
}

// An identifier that is not owned is no error: the result is S_OK and out receives null, so
// callers must look at out. The kind is used as an index unchecked; the callers here pass 0 to 2.
HRESULT CSkillCtrl::MakeUsable(DWORD kind, const WCHAR* identifier, CSkillData** out) {
    if (identifier == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    auto* skill = static_cast<CSkillData*>(m_Owned[kind].Find(identifier));
    if (skill != nullptr) {
        const HRESULT hr = AddSkillToMap(&m_Usable[kind], skill);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (out != nullptr) {
        *out = skill;
    }
    return S_OK;
}

HRESULT CSkillCtrl::MakeAttackUsable(const WCHAR* identifier, CSkillData** out) {
    return MakeUsable(0, identifier, out);
}

HRESULT CSkillCtrl::MakeSpecialUsable(const WCHAR* identifier, CSkillData** out) {
    return MakeUsable(1, identifier, out);
}

HRESULT CSkillCtrl::MakeSupportUsable(const WCHAR* identifier, CSkillData** out) {
    return MakeUsable(2, identifier, out);
}

// The skill has to enter the owned map first, since MakeUsable searches there by identifier. The
// first failure stops the loop and keeps what was added before it.
HRESULT CSkillCtrl::LearnAll(DWORD kind) {
    const TLsBinary2<SSkillData>* table = m_Loader.GetTable(kind);
    for (DWORD r = 0; r < table->GetCount(); ++r) {
        CSkillData* skill = nullptr;
        HRESULT hr = AddNewSkill(&m_Owned[kind], table->GetRecord(r), &skill);
        if (SUCCEEDED(hr)) {
            hr = MakeUsable(kind, skill->GetIdentifier(), nullptr);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

// Going through the owned maps also refills the usable and equipped skills, which are the same
// objects. Finish skills are not touched.
void CSkillCtrl::RefillAll() {
    for (CNameMap& owned : m_Owned) {
        for (void* value = owned.GetAt(0); value != nullptr; value = owned.GetNext()) {
            static_cast<CSkillData*>(value)->Refill();
        }
    }
}

CSkillData* CSkillCtrl::GetFinishSkill(int character) {
    WCHAR identifier[32];
    // The number is not padded: 1 gives CH001_Finish and 12 gives CH0012_Finish. Any int fits in
    // the 32 characters.
    mirabu::FormatW(identifier, 32, u"CH00%d_Finish", character);
    return static_cast<CSkillData*>(m_Finish.Find(identifier));
}

CSkillData* CSkillCtrl::FindUsableSkill(const WCHAR* identifier) const {
    if (identifier == nullptr) {
        return nullptr;
    }
    for (CNameMap& usable : m_Usable) {
        if (void* found = usable.Find(identifier)) {
            return static_cast<CSkillData*>(found);
        }
    }
    return nullptr;
}

// The slots do not own their skills, so resetting the pointers is enough.
void CSkillUnit::Clear() {
    m_pSlots[0] = m_pSlots[1] = m_pSlots[2] = nullptr;
}

// There is one place per kind, so 0 is the sole index accepted. A null skill empties the slot.
HRESULT CSkillUnit::SetSlot(DWORD slot, CSkillData* skill, int index) {
    if (index != 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_pSlots[slot] = skill;
    return S_OK;
}

// Copies pointers, so both units then share the skills and their counters. For a unit that belongs
// to another controller, FindCounterpart gives the matching objects.
HRESULT CSkillUnit::Assign(const CSkillUnit* other) {
    if (other == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < 3; ++i) {
        m_pSlots[i] = other->m_pSlots[i];
    }
    return S_OK;
}

// Writes three entries in slot order, each a count of 1 and an identifier, followed by the
// checksum. An empty slot writes its entry too, because Load tells the slots apart by their order
// alone.
HRESULT CSkillUnit::Save(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLsBinary2 writer;
    writer.ResetCrc();
    for (const CSkillData* skill : m_pSlots) {
        BYTE count[4];
        le::Store32(count, 1);
        HRESULT hr = writer.WriteBytes(file, count, 4);
        if (SUCCEEDED(hr)) {
            hr = writer.WriteString(file, skill != nullptr ? skill->GetIdentifier() : u"");
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    const HRESULT hr = writer.WriteCrc(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Slots are replaced while reading and the checksum comes last, so a failed call can leave some of
// them already changed. An identifier that is not usable in skills sets its slot to null.
HRESULT CSkillUnit::Load(HANDLE file, const CSkillCtrl* skills) {
    if (file == INVALID_HANDLE_VALUE || skills == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLsBinary2 reader;
    reader.ResetCrc();
    for (CSkillData*& slot : m_pSlots) {
        BYTE countBytes[4];
        HRESULT hr = reader.ReadBytesFromFile(file, countBytes, 4);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        const DWORD count = le::Load32(countBytes);
        // Strings after the first are read and ignored, which keeps the file position right for
        // the next slot. A count of 0 leaves the slot as it was.
        for (DWORD i = 0; i < count; ++i) {
            WCHAR identifier[256] = {};
            hr = reader.ReadStringFromFile(file, identifier, sizeof(identifier));
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            if (i == 0) {
                slot = skills->FindUsableSkill(identifier);
            }
        }
    }
    const HRESULT hr = reader.ReadCrcFromFile(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
