/*
 * Turns the loaded talk rows into SDTalk runs and finds them by talk id. Load empties the table,
 * reads the rows, then has BuildTalks group neighbours with equal ids. A talk's line pointers and
 * the index entries refer to memory this object holds, so what Find returned is invalid after
 * Clear or another Load.
 */
#include "game/datachar/dungeondata/CDTalkTable.h"

#include <new>

#include "game/datachar/DataTableLoad.h"

HRESULT CDTalkTable::Load(const WCHAR* archive, const WCHAR* file) {
    if (archive == nullptr || file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Clear();
    HRESULT hr = LoadTableFromArchive(this, SRCLOC, archive, file);
    if (FAILED(hr)) {
        return hr;
    }
    hr = BuildTalks();
    if (FAILED(hr)) {
        Clear();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CDTalkTable::BuildTalks() {
    const DWORD count = GetCount();
    if (count == 0) {
        return S_OK;
    }
    // At most one talk a line; the runs are counted as they are built.
    m_pTalks = new (std::nothrow) SDTalk[count]{};
    if (m_pTalks == nullptr) {
        return E_OUTOFMEMORY;
    }
    DWORD first = 0;
    // The loop goes one step past the last row to close the final run. Ids 7, 7, 9 close a run of
    // two at i = 2 and a run of one at i = 3.
    for (DWORD i = 1; i <= count; ++i) {
        if (i < count && GetRecord(i)->talkId == GetRecord(first)->talkId) {
            continue;
        }
        SDTalk& talk = m_pTalks[m_TalkCount];
        talk.talkId = GetRecord(first)->talkId;
        talk.lineCount = static_cast<INT32>(i - first);
        talk.lines = new (std::nothrow) const SDTalkTableElement*[i - first];
        if (talk.lines == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Counted only once the line array exists, because Clear frees the lines of the first
        // m_TalkCount talks.
        ++m_TalkCount;
        for (DWORD line = first; line < i; ++line) {
            talk.lines[line - first] = GetRecord(line);
        }
        // A later run of an id already indexed stays unreachable by id.
        if (m_Index.Find(talk.talkId) == nullptr) {
            const HRESULT hr = m_Index.Add(talk.talkId, &talk);
            if (FAILED(hr)) {
                return hr;
            }
        }
        first = i;
    }
    return S_OK;
}

const SDTalk* CDTalkTable::Find(INT32 talkId) {
    return static_cast<const SDTalk*>(m_Index.Find(talkId));
}

void CDTalkTable::Clear() {
    m_Index.RemoveAll();
    for (DWORD i = 0; i < m_TalkCount; ++i) {
        delete[] m_pTalks[i].lines;
    }
    delete[] m_pTalks;
    m_pTalks = nullptr;
    m_TalkCount = 0;
    Release();
}
