// Everything needed to show one scenario text again: the compiled lines, their ruby, hyperlink,
// font, indent and default-colour buffers, the voices, the speaker, the face-window commands and
// a few display settings. The text commands fill it, the message window shows it, and the save
// data keeps it as the "ATxI" record inside a data chunk.
#pragma once

#include "common/textcontrol/TextInfoBuffer.h"
#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"
#include "lib/user/ZuiBinaryTextScript.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

constexpr DWORD kTextInfoMaxVoices = 12;
// Characters of the names, without their terminator.
constexpr DWORD kTextInfoVoiceNameChars = 128;
constexpr DWORD kTextInfoSpeakerChars = 64;
// The longest speaker name text searched for its terminator.
constexpr DWORD kTextInfoSpeakerScan = 1024;
// Lines of the compiled text are at most this long.
constexpr DWORD kTextInfoRecordLimit = 1024;
// The header part of the record before its voice ids.
constexpr DWORD kTextInfoHeaderSize = 441;

// Where continued text is appended.
struct STextInfoEnd {
    WORD line;
    WORD chars;
    DWORD bytes;
};

class CAdvTextInfoPack {
public:
    CAdvTextInfoPack();
    virtual ~CAdvTextInfoPack() = default;
    CAdvTextInfoPack(const CAdvTextInfoPack&) = delete;
    CAdvTextInfoPack& operator=(const CAdvTextInfoPack&) = delete;

    HRESULT Reset();
    HRESULT CopyFrom(const CAdvTextInfoPack* other);
    HRESULT Load(HANDLE file);
    HRESULT Save(HANDLE file) const;
    HRESULT AddVoice(DWORD voiceId);
    // A longer name is cut to 128 characters and answers 0x8007007A.
    HRESULT SetVoice(DWORD voiceId, const WCHAR* name);
    HRESULT SetSpeakerName(const WCHAR* name);
    DWORD GetVoiceId(DWORD index) const;
    BYTE GetFeedMode() const { return m_FeedMode; }
    bool ShouldSkipVoice() const;
    bool TestModeBit6() const;
    HRESULT UpdateTextEnd();
    // End of a text command: marks the compiled text and closes the open ranges.
    HRESULT CloseRanges();

    DWORD m_FirstWord = 0;
    DWORD m_TextFlags = 0;
    DWORD m_VoiceIds[kTextInfoMaxVoices] = {};
    DWORD m_VoiceCount = 0;
    DWORD m_VoiceId = 0;
    WCHAR m_VoiceName[kTextInfoVoiceNameChars + 1] = {};
    DWORD m_VoiceMode = 0; // low 4 bits 0..2; bits 5 and 6 options of mode 2
    BYTE m_FeedMode = 0;
    INT32 m_ColorKey = -1;
    INT32 m_SkinValue = -1;
    WCHAR m_SpeakerName[kTextInfoSpeakerChars + 1] = {};
    DWORD m_Stored[4] = {31, 480, 0xFFFFFFFF, 0xFFFFFFFF};
    STextInfoEnd m_TextEnd = {};
    CZbtsStream m_Text{kTextInfoRecordLimit};
    CTextRubyInfoBuffer m_Ruby[2];
    CTextHyperlinkInfoBuffer m_Links[2];
    CTextFontInfoBuffer m_Fonts[2];
    CTextIndentInfoBuffer m_Indents;
    CTextCharDefColorInfoBuffer m_DefColors;
    DWORD m_LastStored = 0;
    DWORD m_CharEffect = 0; // 0..6
    AdvFaceWindow::CFaceSaveData m_Face;
};
