// The text history: the scenario texts the player has seen, line by line, with their voices,
// font face, ruby and which lines make one text. Written into every slot save as the "TREC"
// chunk with one "TLIN" chunk per line.
#pragma once

#include <deque>

#include "common/textcontrol/TextInfoBuffer.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kTextLineMaxVoices = 12;
// A line's text is shorter than this.
constexpr DWORD kTextLineMaxBytes = 1024;

constexpr WORD TEXTLINE_KIND_NEXT = 0;
constexpr WORD TEXTLINE_KIND_FIRST = 1;
constexpr WORD TEXTLINE_KIND_SEPARATOR = 2;

// The capacity and piece limit the slot-save private data gives its history.
constexpr DWORD kTextHistoryCapacity = 500;
constexpr DWORD kTextHistoryPieceLimit = 72;

class CTextLine {
public:
    CTextLine() = default;
    virtual ~CTextLine() = default;
    CTextLine(const CTextLine&) = delete;
    CTextLine& operator=(const CTextLine&) = delete;

    // piece: a ZBTS record (u32 length, bytes). rubyLine may be -1 (no entry matches).
    HRESULT Set(const BYTE* piece, DWORD voiceCount, const DWORD* voiceIds, WORD textNumber,
                DWORD fontFace, WORD kind, const CTextRubyInfoBuffer* ruby, DWORD firstLine,
                DWORD firstColumn, INT32 rubyLine);
    const char* GetText() const { return m_Text.GetText(); }
    DWORD GetTextLength() const { return m_Text.GetLength(); }
    // The reserved word is not copied.
    HRESULT CopyFrom(const CTextLine* other);
    HRESULT Write(HANDLE file) const;
    HRESULT Read(HANDLE file);

    DWORD m_VoiceCount = 0;
    DWORD m_VoiceIds[kTextLineMaxVoices] = {};
    DWORD m_Reserved = 0xFFFFFFFF;
    WORD m_Kind = TEXTLINE_KIND_NEXT;
    WORD m_TextNumber = 0;
    CZuiString m_Text; // code page 932
    CTextRubyInfoBuffer m_Ruby;
    DWORD m_FontFace = 0;

private:
    HRESULT AssignText(const char* bytes, DWORD length);
};

class CTextRecord {
public:
    CTextRecord() = default;
    virtual ~CTextRecord();
    CTextRecord(const CTextRecord&) = delete;
    CTextRecord& operator=(const CTextRecord&) = delete;

    void Clear();
    CTextLine* GetLine(DWORD index) const;
    DWORD GetLineCount() const { return static_cast<DWORD>(m_Lines.size()); }
    HRESULT SetCapacity(DWORD count);
    HRESULT SetLimit(DWORD bytes);
    DWORD GetCapacity() const { return m_Capacity; }
    DWORD GetLimit() const { return m_Limit; }
    // records: recordCount ZBTS records one after another. A face of -1 becomes 2.
    HRESULT AddText(const BYTE* records, DWORD recordCount, DWORD voiceCount, const DWORD* voiceIds,
                    DWORD textFace, DWORD nameFace, bool nameFirst, const CTextRubyInfoBuffer* ruby,
                    DWORD firstLine, DWORD firstColumn);
    HRESULT AddSeparator(DWORD count);
    void DropUntilMarked();
    void CommitPosition();
    HRESULT Write(HANDLE file) const;
    // The live history changes only when the whole chunk reads well.
    HRESULT Read(HANDLE file);
    HRESULT CopyFrom(const CTextRecord* other);

    WORD GetTextNumber() const { return m_TextNumber; }
    DWORD GetLastRecordCount() const { return m_LastRecordCount; }
    DWORD GetPendingCount() const { return m_PendingCount; }
    WORD GetSavedTextNumber() const { return m_SavedTextNumber; }
    DWORD GetSavedRecordCount() const { return m_SavedRecordCount; }

private:
    // Appends; at the capacity the oldest line goes.
    void Push(CTextLine* line);
    void Swap(CTextRecord* other);

    std::deque<CTextLine*> m_Lines;
    DWORD m_Capacity = 4;
    DWORD m_Limit = 0xFFFFFFFF;
    WORD m_TextNumber = 1;
    DWORD m_LastRecordCount = 0;
    DWORD m_PendingCount = 0;
    WORD m_SavedTextNumber = 1;
    DWORD m_SavedRecordCount = 0;
};

// Where a piece of a record should end: the last character boundary at or below start + limit,
// walking characters from the record's start (at least one character per piece).
DWORD NextPieceEnd(const BYTE* bytes, DWORD length, DWORD start, DWORD limit);
