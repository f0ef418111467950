/*
 * Keeps the party's formations, in which a slot ties a character to a battle position and a set of
 * skills, and saves and restores them. Slot index and position are independent: the first is the
 * member's order in the party, the second its place on the line. Editing a formation does not
 * equip anything; ApplyCurrentFormation carries positions and skills over to the characters.
 * CStdPartyInfo::AddMember counts on occupied slots being packed at the front, which RemoveMember
 * restores after a removal. Saves refer to characters by definition name, so the characters must
 * exist before the party is loaded.
 */
#include "game/datachar/charinfo/CStdPartyInfo.h"

#include <algorithm>
#include <utility>

#include "common/savecontrol/SaveDataChunk.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CCharData.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/LsBinary2.h"

CStdPartyInfo g_StdPartyInfo;

namespace {

// Takes the caller's location so the log entry points at the failing call, and returns a result so
// that logging and returning fit in one statement.
HRESULT Error(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// Exchanges everything a slot holds, so a member keeps its position and skills when it changes
// slot. The skills go through a temporary because a's set is overwritten before b receives it.
void SwapSlotContents(CFormation::SSlot& a, CFormation::SSlot& b) {
    std::swap(a.position, b.position);
    std::swap(a.member, b.member);
    CSkillUnit skills;
    skills.Assign(&a.skills);
    a.skills.Assign(&b.skills);
    b.skills.Assign(&skills);
}

// Reset gives entry i to formation i, so the order here is the order of the formations.
constexpr const WCHAR* kDefaultFormationNames[CStdPartyInfo::kFormationCount] = {
    u"フォーメーション１", u"フォーメーション２", u"フォーメーション３",
    u"フォーメーション４", u"フォーメーション５", u"フォーメーション６"};

} // namespace

void CFormation::Reset() {
    m_Name[0] = 0;
    for (SSlot& slot : m_Slots) {
        slot.position = -1;
        slot.member = nullptr;
        slot.skills.Clear();
    }
}

// Unlike Reset, keeps the formation's name and touches only occupied slots.
void CFormation::Clear() {
    for (SSlot& slot : m_Slots) {
        if (slot.member != nullptr) {
            slot.position = -1;
            slot.member = nullptr;
            slot.skills.Clear();
        }
    }
}

void CFormation::SetName(const WCHAR* name) {
    DWORD n = 0;
    // The bound keeps one unit free for the terminator: a name of 200 units fills indexes 0 to 126
    // and the zero goes to 127. A null name gives an empty one.
    for (; name != nullptr && name[n] != 0 && n + 1 < kNameLength; ++n) {
        m_Name[n] = name[n];
    }
    m_Name[n] = 0;
}

// Null means either an index out of range or an empty slot, so callers can loop over indexes and
// skip nulls.
CFormation::SSlot* CFormation::GetSlot(DWORD i) {
    return i < kSlotCount && m_Slots[i].member != nullptr ? &m_Slots[i] : nullptr;
}

// Emptied slots hold -1, which can never match because only 0 to 5 get past the range check.
CFormation::SSlot* CFormation::FindSlotByPosition(DWORD position) {
    if (position >= kSlotCount) {
        return nullptr;
    }
    for (SSlot& slot : m_Slots) {
        if (slot.position == static_cast<INT32>(position)) {
            return &slot;
        }
    }
    return nullptr;
}

// True for five or six members as well.
bool CFormation::HasFourMembers() const {
    return std::count_if(std::begin(m_Slots), std::end(m_Slots),
                         [](const SSlot& slot) { return slot.member != nullptr; }) >= 4;
}

HRESULT CFormation::AddMember(DWORD position, CCharData* character) {
    if (position >= kSlotCount) {
        return E_INVALIDARG;
    }
    for (DWORD i = 0; i < kSlotCount; ++i) {
        if (m_Slots[i].member == nullptr) {
            return SetMember(position, i, character);
        }
    }
    return S_OK;
}

// Overwrites whatever the slot held. The position is not compared with those of other slots, so
// the caller has to pick a free one, as CStdPartyInfo::AddMember does.
HRESULT CFormation::SetMember(DWORD position, DWORD slot, CCharData* character) {
    if (position >= kSlotCount || slot >= kSlotCount) {
        return E_INVALIDARG;
    }
    SSlot& target = m_Slots[slot];
    target.position = static_cast<INT32>(position);
    target.member = character;
    if (character != nullptr) {
        return target.skills.Assign(character->GetEquippedSkills());
    }
    return S_OK;
}

void CFormation::SwapPositions(DWORD a, DWORD b) {
    if (a >= kSlotCount || b >= kSlotCount) {
        return;
    }
    // Both slots are looked up before either is changed. If the member at 1 were moved to 4 first,
    // a search for 4 could find that same member again. When only one position is taken, its
    // member simply moves to the other.
    SSlot* atA = FindSlotByPosition(a);
    SSlot* atB = FindSlotByPosition(b);
    if (atA != nullptr) {
        atA->position = static_cast<INT32>(b);
    }
    if (atB != nullptr) {
        atB->position = static_cast<INT32>(a);
    }
}

// Changes the order of the members only; each one's position travels with it, so the battle line
// stays the same.
void CFormation::SwapSlots(DWORD i, DWORD j) {
    if (i >= kSlotCount || j >= kSlotCount) {
        Error(SRCLOC, E_INVALIDARG);
        return;
    }
    SwapSlotContents(m_Slots[i], m_Slots[j]);
}

void CFormation::RemoveMember(const CCharData* character) {
    if (character == nullptr) {
        return;
    }
    for (SSlot& slot : m_Slots) {
        if (slot.member == character) {
            slot.position = -1;
            slot.member = nullptr;
            slot.skills.Clear();
        }
    }
    // Closes the gap by pulling the next occupied slot forward, which keeps the members' order.
    // With A, B, C in slots 0 to 2, removing B moves C to slot 1 with its own position and skills,
    // and slot 2 ends up empty.
    for (DWORD i = 0; i + 1 < kSlotCount; ++i) {
        if (m_Slots[i].member != nullptr) {
            continue;
        }
        for (DWORD j = i + 1; j < kSlotCount; ++j) {
            if (m_Slots[j].member != nullptr) {
                SwapSlotContents(m_Slots[i], m_Slots[j]);
                break;
            }
        }
    }
}

HRESULT CFormation::CopyFrom(const CFormation* other) {
    if (other == nullptr) {
        return E_INVALIDARG;
    }
    SetName(other->m_Name);
    for (DWORD i = 0; i < kSlotCount; ++i) {
        m_Slots[i].position = other->m_Slots[i].position;
        m_Slots[i].member = other->m_Slots[i].member;
        const HRESULT hr = m_Slots[i].skills.Assign(&other->m_Slots[i].skills);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

// Writes the slot count, the slots and a checksum. An empty slot is just the position -1; a used
// one is followed by the definition name and the skills. The formation's name is not written. Load
// reads the same sequence, so the two must change together.
HRESULT CFormation::Save(HANDLE file) const {
    if (file == INVALID_HANDLE_VALUE) {
        return E_INVALIDARG;
    }
    CLsBinary2 writer;
    writer.ResetCrc();
    BYTE word[4];
    le::Store32(word, kSlotCount);
    HRESULT hr = writer.WriteBytes(file, word, 4);
    for (DWORD i = 0; i < kSlotCount && SUCCEEDED(hr); ++i) {
        const SSlot& slot = m_Slots[i];
        const bool used = slot.member != nullptr;
        le::Store32(word, static_cast<DWORD>(used ? slot.position : -1));
        hr = writer.WriteBytes(file, word, 4);
        if (SUCCEEDED(hr) && used) {
            hr = writer.WriteString(file, slot.member->GetDefineName());
        }
        if (SUCCEEDED(hr) && used) {
            hr = slot.skills.Save(file);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = writer.WriteCrc(file);
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

HRESULT CFormation::Load(HANDLE file, CCharCtrl* characters) {
    if (file == INVALID_HANDLE_VALUE || characters == nullptr) {
        return E_INVALIDARG;
    }
    CLsBinary2 reader;
    reader.ResetCrc();
    BYTE word[4];
    HRESULT hr = reader.ReadBytesFromFile(file, word, 4);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    // The count comes from the file and may exceed kSlotCount; extra entries are still read, to
    // reach the checksum, but not stored.
    const DWORD count = le::Load32(word);
    for (DWORD i = 0; i < count; ++i) {
        hr = reader.ReadBytesFromFile(file, word, 4);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
        const auto position = static_cast<INT32>(le::Load32(word));
        // An empty slot has no name or skills after it, so the next entry starts right here.
        if (position < 0) {
            continue;
        }
        WCHAR name[256] = {};
        hr = reader.ReadStringFromFile(file, name, sizeof(name));
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
        CCharData* character = characters->FindChar(name);
        CSkillUnit skills;
        // The skills are read even when the character is unknown, since skipping them would leave
        // the file position in the middle of the entry.
        hr = skills.Load(file, character != nullptr ? character->GetSkillCtrl() : nullptr);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
        // Only fills slots and never empties one, so old members would remain unless the caller
        // resets the formation first, as CStdPartyInfo::Load does.
        if (position < static_cast<INT32>(kSlotCount) && character != nullptr && i < kSlotCount) {
            m_Slots[i].position = position;
            m_Slots[i].member = character;
            m_Slots[i].skills.Assign(&skills);
        }
    }
    // The checksum follows the entries, so a mismatch is reported after the slots have been
    // filled.
    hr = reader.ReadCrcFromFile(file);
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

CFormation* CStdPartyInfo::GetFormation(DWORD i) {
    if (i >= kFormationCount) {
        Error(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    return &m_Formations[i];
}

const WCHAR* CStdPartyInfo::GetFormationName(DWORD i) const {
    return i < kFormationCount ? m_Formations[i].GetName() : u"";
}

// The index is a slot of the formation in use, not a battle position. An empty slot gives null
// without a log entry, an index of 5 or more gives null with one.
CCharData* CStdPartyInfo::GetMember(DWORD i) {
    if (i >= kPartySlots) {
        Error(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    const CFormation::SSlot* slot = m_Formations[m_Current].GetSlot(i);
    return slot != nullptr ? slot->member : nullptr;
}

HRESULT CStdPartyInfo::SelectFormation(DWORD i) {
    if (i >= kFormationCount) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    // Stays selected even if applying it then fails.
    m_Current = i;
    return ApplyCurrentFormation();
}

// Characters outside this formation are not touched and keep the position they had. The first
// skill set that fails to equip stops the loop, with the earlier members already updated.
HRESULT CStdPartyInfo::ApplyCurrentFormation() {
    CFormation& formation = m_Formations[m_Current];
    for (DWORD i = 0; i < CFormation::kSlotCount; ++i) {
        CFormation::SSlot* slot = formation.GetSlot(i);
        if (slot == nullptr) {
            continue;
        }
        slot->member->SetPosition(slot->position);
        const HRESULT hr = EquipSkillUnit(slot->member, &slot->skills);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
    }
    return S_OK;
}

HRESULT CStdPartyInfo::AddMember(CCharData* character) {
    if (character == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    // First decide for every formation, so that a full one leaves all of them unchanged.
    struct SPlace {
        DWORD slot;
        DWORD position;
    };
    SPlace places[kFormationCount] = {};
    // The number of leading formations to write, all six unless the character is found in one. If
    // it is already in formation 0, this becomes 0, nothing is written and the call succeeds.
    DWORD changing = kFormationCount;
    for (DWORD f = 0; f < kFormationCount && changing == kFormationCount; ++f) {
        CFormation& formation = m_Formations[f];
        DWORD slot = 0;
        bool present = false;
        // Stops at the first empty slot, so the index it ends on is the free one; reaching 5 means
        // the party is full. A member behind a gap would not be seen.
        for (; slot < kPartySlots && formation.GetSlot(slot) != nullptr; ++slot) {
            present = present || formation.GetSlot(slot)->member == character;
        }
        if (present) {
            changing = f;
            break;
        }
        if (slot == kPartySlots) {
            return Error(SRCLOC, HR_NO_MORE_ITEMS);
        }
        DWORD position = 0;
        // Finds the lowest position no slot holds: with 0, 1 and 3 taken it stops at 2.
        while (position < CFormation::kSlotCount && formation.FindSlotByPosition(position)) {
            ++position;
        }
        if (position == CFormation::kSlotCount) {
            return Error(SRCLOC, HR_NO_MORE_ITEMS);
        }
        places[f] = {slot, position};
    }
    for (DWORD f = 0; f < changing; ++f) {
        const HRESULT hr = m_Formations[f].SetMember(places[f].position, places[f].slot, character);
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
        // A character has one position of its own, and it follows the formation in use; the others
        // keep theirs in their slots.
        if (f == m_Current) {
            character->SetPosition(static_cast<INT32>(places[f].position));
        }
    }
    return S_OK;
}

// The character itself is not changed, so its GetPosition still returns the last value set.
void CStdPartyInfo::RemoveMember(const CCharData* character) {
    for (CFormation& formation : m_Formations) {
        formation.RemoveMember(character);
    }
}

// Clears the formations without touching the characters that were in them.
void CStdPartyInfo::Reset() {
    for (DWORD i = 0; i < kFormationCount; ++i) {
        m_Formations[i].Reset();
        m_Formations[i].SetName(kDefaultFormationNames[i]);
    }
    m_Current = 0;
}

HRESULT CStdPartyInfo::Save(IRWFile* file) const {
    if (file == nullptr) {
        return Error(SRCLOC, E_INVALIDARG);
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kPartyChunkTag, kPartyChunkVersion);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    BYTE index[4];
    le::Store32(index, m_Current);
    hr = file->Write(index, 4);
    for (DWORD f = 0; f < kFormationCount && SUCCEEDED(hr); ++f) {
        hr = m_Formations[f].Save(file->GetHandle());
    }
    // The chunk is ended even after a failed write, because Begin has succeeded by then. The
    // earlier error takes precedence over the one from End.
    const HRESULT ended = chunk.End();
    if (SUCCEEDED(hr)) {
        hr = ended;
    }
    return FAILED(hr) ? Error(SRCLOC, hr) : S_OK;
}

HRESULT CStdPartyInfo::Load(IRFile* file) {
    if (file == nullptr) {
        return E_INVALIDARG;
    }
    DWORD tag = 0;
    DWORD version = 0;
    DWORD size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &size);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    if (tag != kPartyChunkTag) {
        return Error(SRCLOC, HR_RECORD_CHECK);
    }
    // Older or equal versions pass; a chunk from a newer format is refused before anything is
    // changed.
    if (version > kPartyChunkVersion) {
        return Error(SRCLOC, MakeHr(0x8004020Au));
    }
    // Comes after the header checks, so a wrong chunk leaves the party as it was. It also restores
    // the default names, which the save does not carry.
    Reset();
    BYTE index[4];
    hr = file->Read(index, 4);
    if (FAILED(hr)) {
        return Error(SRCLOC, hr);
    }
    const DWORD current = le::Load32(index);
    // GetMember and ApplyCurrentFormation index m_Formations with m_Current unchecked, so a value
    // of 6 or more must not get in here.
    if (current >= kFormationCount) {
        return Error(SRCLOC, HR_RECORD_CHECK);
    }
    m_Current = current;
    for (CFormation& formation : m_Formations) {
        hr = formation.Load(file->GetHandle(), GetCharCtrl());
        if (FAILED(hr)) {
            return Error(SRCLOC, hr);
        }
    }
    return S_OK;
}
