/*
 * Creates, finds, saves and restores the characters held in the name table, which owns them until
 * they are removed. A new character takes its definition from m_Definitions, loads its tables and
 * joins the table before it is given a level, so the definitions must be loaded before
 * AddCharacter or Load is called. Save and Load mirror each other: a count, one self-contained
 * block per character, then a CRC. The walks use the map's own cursor through GetAt(0) and
 * GetNext, so a nested walk of the same map would disturb them.
 */
#include "game/datachar/charinfo/CCharCtrl.h"

#include <new>

#include "lib/app/ByteOrder.h"

HRESULT CCharCtrl::AddCharacter(bool enemy, const CSkillDefine* defines, const WCHAR* name,
                                CCharData** out) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (out != nullptr) {
        *out = nullptr;
    }
    const SCharDefineData* define = m_Definitions.FindByName(name);
    if (define == nullptr) {
        return S_FALSE;
    }
    auto* character = new (std::nothrow) CCharData;
    if (character == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = character->LoadTables(enemy, defines, define, u"DC.arc");
    if (SUCCEEDED(hr)) {
        hr = m_Characters.Add(define->name, character);
    }
    // The table has not taken the character at this point, so it is destroyed here. After a
    // successful Add it belongs to the table, and the later error return must not delete it.
    if (FAILED(hr)) {
        delete character;
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Level 1 without its experience, so the experience stays 0.
    hr = character->SetLevel(1, false);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    character->HealPercent(100);
    if (out != nullptr) {
        *out = character;
    }
    return S_OK;
}

CCharData* CCharCtrl::FindChar(const WCHAR* name) {
    return name != nullptr ? static_cast<CCharData*>(m_Characters.Find(name)) : nullptr;
}

void CCharCtrl::RemoveCharacter(CCharData* character) {
    if (character == nullptr) {
        return;
    }
    for (void* value = m_Characters.GetAt(0); value != nullptr; value = m_Characters.GetNext()) {
        // Compares pointers, not names: two characters may share a definition name, and a lookup
        // by name would find the first of them.
        if (value == character) {
            m_Characters.RemoveCurrent();
            character->Clear();
            delete character;
            // Rewinds the map's cursor, which stood on the removed entry.
            m_Characters.GetAt(0);
            return;
        }
    }
}

void CCharCtrl::RemoveAll() {
    for (void* value = m_Characters.GetAt(0); value != nullptr; value = m_Characters.GetNext()) {
        auto* character = static_cast<CCharData*>(value);
        character->Clear();
        delete character;
    }
    m_Characters.RemoveAll();
}

HRESULT CCharCtrl::Save(HANDLE file) {
    if (file == INVALID_HANDLE_VALUE) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CLsBinary2 writer;
    writer.ResetCrc();
    BYTE count[4];
    le::Store32(count, m_Characters.GetCount());
    HRESULT hr = writer.WriteBytes(file, count, 4);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (void* value = m_Characters.GetAt(0); value != nullptr; value = m_Characters.GetNext()) {
        hr = static_cast<const CCharData*>(value)->Save(file);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Each character writes through a writer of its own, so this CRC covers the count alone and
    // the blocks carry their own.
    hr = writer.WriteCrc(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CCharCtrl::Load(HANDLE file, const CSkillDefine* defines) {
    if (file == INVALID_HANDLE_VALUE || defines == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    RemoveAll();
    CLsBinary2 reader;
    reader.ResetCrc();
    BYTE countBytes[4];
    HRESULT hr = reader.ReadBytesFromFile(file, countBytes, 4);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = le::Load32(countBytes);
    for (DWORD i = 0; i < count; ++i) {
        auto* character = new (std::nothrow) CCharData;
        if (character == nullptr) {
            return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
        }
        hr = character->Load(file, defines, &m_Definitions);
        if (SUCCEEDED(hr)) {
            // The key is the definition's name, which the character has once its Load has
            // succeeded.
            hr = m_Characters.Add(character->GetDefineName(), character);
        }
        if (FAILED(hr)) {
            delete character;
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    hr = reader.ReadCrcFromFile(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}
