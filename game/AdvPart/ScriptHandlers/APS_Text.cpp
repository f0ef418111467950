#include "game/AdvPart/ScriptHandlers/APS_Text.h"

#include <new>
#include <string>

#include "common/ErrorReport.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/utilitys/Utility.h"
#include "game/AdvPart/AdvAdventure.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

// An inline ruby record: line, column, base count, kind, the scrambled text length.
constexpr DWORD kRubyRecordHead = 12;
// Ruby kinds past the named ones share the last style.
constexpr WORD kRubyKindOther = 3;
constexpr INT32 kRangeLimit = 30000;
constexpr DWORD kCharEffectKinds = 7;
constexpr DWORD kFontFaceMessage = 2;
constexpr DWORD kBaseFontPercent = 100;
constexpr DWORD kBaseFontColor = 0xFFFFFF;
constexpr DWORD kBaseFontSubColor = 0x99373E;

WORD RubyKind(DWORD kind) {
    return kind <= 2 ? static_cast<WORD>(kind) : kRubyKindOther;
}

// Script errors: logged at level 0 and answered OK.
template <typename... Args>
void ScriptReport(const SSrcLocation* at, const WCHAR* format, Args... args) {
    DebugMsgBox(at, g_hMainWnd, ERROR_ICON_ERROR, u"", format, args...);
}

const WCHAR kNoCurrentWindow[] = u"現在のウインドウが設定されていません。";
const WCHAR kNoMoreVoices[] = u"これ以上音声を追加することはできません。";

HRESULT FetchAdventure(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** out) {
    SAdvScriptAccess access;
    const HRESULT hr = GetAdventureWork(machineTask, &access);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *out = access.adventure;
    return S_OK;
}

HRESULT SetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count) {
    const HRESULT hr = ScriptSetupParams(params, thread, count);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The page of the thread; null after logging "error".
CAdvTextInfoPack* ThreadPage(CScenarioThread* thread) {
    CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
    if (pack == nullptr) {
        LOG_ERROR();
    }
    return pack;
}

// A range given 1-based by the script, made 0-based and relative to where the page's text ends.
void PagePosition(const CAdvTextInfoPack* pack, INT32 line, INT32 column, WORD* outLine,
                  WORD* outColumn) {
    *outLine = static_cast<WORD>(pack->m_TextEnd.line + line - 1);
    *outColumn = line <= 1 ? static_cast<WORD>(pack->m_TextEnd.chars + column - 1)
                           : static_cast<WORD>(column - 1);
}

// One inline ruby record of the text command: its parameter must point into the data block.
HRESULT ReadTextRubyRecord(const SParamStackFactor* params, DWORD index, CTextRubyInfoBuffer* out) {
    DWORD size = 0;
    const BYTE* bytes = GetParamType(index, params) == ParamTypeData
                            ? GetParamBytes(index, params, &size)
                            : nullptr;
    if (bytes == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    if (size < kRubyRecordHead) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const WORD line = le::Load16(bytes);
    const WORD column = le::Load16(bytes + 2);
    const WORD count = le::Load16(bytes + 4);
    const WORD kind = le::Load16(bytes + 6);
    const DWORD length = le::Load32(bytes + 8) ^ scenario::kScrambleWord;
    if (line == 0 || column == 0 || count == 0 || length == 0 || length > kTextInfoMaxData ||
        length > size - kRubyRecordHead) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    std::string text(reinterpret_cast<const char*>(bytes + kRubyRecordHead), length);
    for (char& c : text) {
        c = static_cast<char>(c ^ scenario::kScrambleKey);
    }
    STextRubyInfo info{};
    info.groupId = 0;
    info.line = static_cast<WORD>(line - 1);
    info.column = static_cast<WORD>(column - 1);
    info.count = count;
    info.flags = RubyKind(kind);
    info.textLength = length;
    info.text = text.data();
    return out->Add(&info);
}

} // namespace

void CZuiWork_Text::Clear() {
    paramCount = 0;
    flags = 0;
    voiceId = 0;
    textNumber = 0;
    noticeCopy = 0;
    forcedSkipVeto = 0;
    text.Clear();
    ruby.Clear();
}

HRESULT ReadTextCommand(CParamAccess3* access, CZuiWork_Text* work) {
    if (access == nullptr || work == nullptr || access->GetFile() == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    work->Clear();
    CCdReader31& code = access->GetCode();
    const DWORD n = code.GetAux();
    const DWORD strings = code.GetValue() & 0xFFFF;
    const DWORD rubies = code.GetValue() >> 16;
    const DWORD at = code.GetCodeOffset();
    const CCdReader3Factor* file = access->GetFile();
    if (n < 1 + strings + rubies || at + 2 * scenario::kRecordSize > file->GetCodeSize()) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error : %u < 1 + %u + %u", n,
                           strings, rubies);
    }
    // The data record's aux word says whether a name comes first.
    const WORD nameWord = le::Load16(file->GetCodeStart() + at + scenario::kRecordSize + 2);
    work->paramCount = n;

    std::unique_ptr<SParamStackFactor> params;
    HRESULT hr = access->ParamSetup(&params, n);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    DWORD size = 0;
    const BYTE* data = GetParamType(0, params.get()) == ParamTypeData
                           ? GetParamBytes(0, params.get(), &size)
                           : nullptr;
    if (data == nullptr || size < 8) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    work->textNumber = le::Load32(data);
    work->voiceId = le::Load32(data + 4);
    if (nameWord != 0) {
        work->flags |= kTextFlagHasName;
    }
    for (DWORD i = 1; i <= strings; ++i) {
        const char* text = GetParamString(i, params.get());
        if (text == nullptr) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error : string %u", i);
        }
        if (i > 1) {
            hr = work->text.NewRecord();
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            work->text.SetMark();
        }
        hr = work->text.AppendText(text);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        work->text.SetMark();
    }
    for (DWORD i = 0; i < rubies; ++i) {
        hr = ReadTextRubyRecord(params.get(), 1 + strings + i, &work->ruby);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    work->flags |= kTextFlagsReadComplete;
    return S_OK;
}

// ---- format commands

namespace {

MIRABU_SCRIPT_HANDLER(APS_AddRuby) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = SetupParams(&params, thread, 6);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    const INT32 line = params.GetInt(0);
    const INT32 column = params.GetInt(1);
    const INT32 count = params.GetInt(2);
    const auto outside = [](INT32 v) { return v < 1 || v > kRangeLimit; };
    if (outside(line)) {
        ScriptReport(SRCLOC, u"開始行の範囲は 1 ～ 30000 の間にしてください。");
    } else if (outside(column)) {
        ScriptReport(SRCLOC, u"開始列の範囲は 1 ～ 30000 の間にしてください。");
    } else if (outside(count)) {
        ScriptReport(SRCLOC, u"ベース文字数は 1 ～ 30000 の間にしてください。");
    }
    if (outside(line) || outside(column) || outside(count)) {
        return ScriptNextAndKeep(thread, keepRunning);
    }
    const char* text = params.GetString(4);
    CZbtsStream stream;
    hr = stream.AppendText(text != nullptr ? text : "");
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const BYTE* record = stream.GetRecord(0);
    STextRubyInfo info{};
    info.groupId = static_cast<DWORD>(params.GetInt(5));
    PagePosition(pack, line, column, &info.line, &info.column);
    info.count = static_cast<WORD>(count);
    info.flags = RubyKind(static_cast<DWORD>(params.GetInt(3)));
    info.textLength = record != nullptr ? le::Load32(record) : 0;
    info.text = record != nullptr ? reinterpret_cast<const char*>(record + 4) : "";
    hr = pack->m_Ruby[0].Add(&info);
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"", u"ルビ追加に失敗しました。");
        return hr;
    }
    hr = pack->m_Ruby[0].CloseAll();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_DeleteRuby) {
    (void)machineTask;
    (void)machine;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = SetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    const DWORD id = static_cast<DWORD>(params.GetInt(0));
    CTextRubyInfoBuffer& list = pack->m_Ruby[0];
    if (id == 0) {
        list.Clear();
    } else {
        list.RemoveById(id);
    }
    // The removal stays in the list so that a text redisplayed later drops the same ranges.
    STextRubyInfo removal{};
    removal.groupId = id;
    hr = list.Add(&removal);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        ScriptReport(SRCLOC, u"削除情報の追加に失敗しました。");
    }
    hr = list.CloseAll();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_SetBaseFont) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = SetupParams(&params, thread, 3);
    if (FAILED(hr)) {
        return hr;
    }
    CLocalSceneParam* record = thread->GetRecord();
    if (record == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    DWORD size = 0;
    const bool sizeOk = ResolveFontSizeValue(&size, kBaseFontPercent, kBaseFontPercent,
                                             static_cast<WORD>(params.GetInt(0)));
    if (sizeOk && size > 0) {
        record->SetFontSize(size); // the record logs a size outside its range
    }
    DWORD color = 0;
    const bool colorOk = ResolveFontColorValue(&color, kBaseFontColor, kBaseFontColor,
                                               static_cast<DWORD>(params.GetInt(1)));
    if (colorOk && color != 0xFFFFFFFF) {
        record->SetFontColour(color);
    }
    DWORD subColor = 0;
    const bool subOk = ResolveFontColorValue(&subColor, kBaseFontSubColor, kBaseFontSubColor,
                                             static_cast<DWORD>(params.GetInt(2)));
    if (subOk && subColor != 0xFFFFFFFF) {
        record->SetFontSubColour(subColor);
    }
    if (!sizeOk) {
        ScriptReport(SRCLOC, u"サイズの指定が不正です。");
    }
    if (!colorOk) {
        ScriptReport(SRCLOC, u"フォントカラーの指定が不正です。");
    }
    if (!subOk) {
        ScriptReport(SRCLOC, u"フォントサブカラーの指定が不正です。");
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_SetFontFace) {
    (void)machineTask;
    (void)machine;
    CParamCtrl3 params(thread->GetParamAccess());
    const HRESULT hr = SetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    if (params.GetInt(0) == 0) {
        pack->m_SkinValue = kFontFaceMessage;
    } else {
        ScriptReport(SRCLOC, u"フォントフェイスＩＤが不正です。");
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_AddFontRange) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = SetupParams(&params, thread, 6);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    STextFontInfo info{};
    info.faceId = kFontFaceUnchanged;
    PagePosition(pack, params.GetInt(0), params.GetInt(1), &info.line, &info.column);
    info.count = static_cast<WORD>(params.GetInt(2));
    info.sizeCode = static_cast<WORD>(params.GetInt(3));
    info.colorCode = static_cast<DWORD>(params.GetInt(4));
    info.shadowColorCode = static_cast<DWORD>(params.GetInt(5));
    hr = pack->m_Fonts[0].Add(&info);
    if (FAILED(hr)) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"ZuiFont",
                      u"フォント設定追加に失敗しました。");
        return hr;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// The window refuses an unknown effect only when the next text is shown, which would end the
// game far from the command; the command keeps the old kind instead.
MIRABU_SCRIPT_HANDLER(APS_SetCharEffect) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
    const DWORD kind = static_cast<DWORD>(params.GetInt(0));
    if (pack == nullptr) {
        ScriptReport(SRCLOC, kNoCurrentWindow);
    } else if (kind >= kCharEffectKinds) {
        ScriptReport(SRCLOC, u"%u は無効な文字エフェクト番号です。", kind);
    } else {
        pack->m_CharEffect = kind;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

// ---- page, speaker and voice commands

// The commands that change nothing still read their parameters.
template <DWORD ParamCount> MIRABU_SCRIPT_HANDLER(APS_TextIgnored) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, ParamCount);
    if (FAILED(hr)) {
        return hr;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextNop) {
    (void)machineTask;
    (void)machine;
    return ScriptNextAndKeep(thread, keepRunning);
}

// The line and break commands of the manual line-break mode, which this game never enters.
HRESULT PassLineBreak(CScenarioThread* thread, bool* keepRunning, const WCHAR* captionWord) {
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    // Bit 5 of the text mode word: the automatic line breaks.
    if (pack->ShouldSkipVoice()) {
        WCHAR caption[32];
        mirabu::FormatW(caption, 32, u"script %s", captionWord);
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONWARNING, caption,
                      u"自動改行が有効になっているので何もせず通過します。\n※自動改行が有効になって"
                      u"いる時は使用しないようにしてください。");
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextNewLine) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = FetchAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    if (ThreadPage(thread) == nullptr) {
        return E_FAIL;
    }
    if (GetTextHistory() == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    return PassLineBreak(thread, keepRunning, u"n");
}

// 80, 81 and 82: window and text number.
MIRABU_SCRIPT_HANDLER(APS_TextBreak) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    SetForcedSkip(false);
    return PassLineBreak(thread, keepRunning, u"");
}

MIRABU_SCRIPT_HANDLER(APS_SetTextSpeaker) {
    (void)machine;
    CheckScenarioSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = FetchAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    const INT32 speaker = params.GetInt(0);
    pack->m_ColorKey = speaker < 0 ? -1 : speaker;
    return ScriptNextAndKeep(thread, keepRunning);
}

// The voice id is the command record's own operand.
MIRABU_SCRIPT_HANDLER(APS_AddTextVoice) {
    (void)machineTask;
    (void)machine;
    const DWORD voiceId = thread->GetParamAccess()->GetCode().GetValue();
    CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
    if (pack == nullptr) {
        ScriptReport(SRCLOC, kNoCurrentWindow);
    } else if (voiceId >= 1 && FAILED(pack->AddVoice(voiceId))) {
        ScriptReport(SRCLOC, kNoMoreVoices);
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

} // namespace

void AddTextScriptCommands(ScriptCommandHandler* table, DWORD count) {
    const SScriptCommandEntry entries[] = {
        {67, APS_AddRuby},        {68, APS_DeleteRuby},     {69, APS_SetBaseFont},
        {70, APS_SetFontFace},    {71, APS_AddFontRange},   {339, APS_SetCharEffect},
        {74, APS_TextIgnored<2>}, {75, APS_TextIgnored<1>}, {76, APS_TextNop},
        {79, APS_TextNewLine},    {80, APS_TextBreak},      {81, APS_TextBreak},
        {82, APS_TextBreak},      {84, APS_SetTextSpeaker}, {340, APS_AddTextVoice},
    };
    SetScriptCommands(table, count, entries);
}
