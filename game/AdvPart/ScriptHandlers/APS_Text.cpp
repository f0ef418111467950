/*
 * Runs the script's text commands: it shows texts with names, ruby and voices, and sets the fonts,
 * ruby and message window they appear with. The format commands mostly write into the thread's
 * page (CAdvTextInfoPack), and the window receives those settings when the next text is shown. A
 * text passes through a chain of handlers, APS_ShowText, TextStartWait, TextDisplay, TextFeedWait
 * and TextPageWait, which share one CZuiWork_Text kept by the thread. Skip mode, auto mode,
 * fast-forward and the forced skip shorten the waits along that chain. Mistakes in a script are
 * mostly reported in a box and passed over, while a failing engine call returns its error and
 * leaves the command where it is.
 */
#include "game/AdvPart/ScriptHandlers/APS_Text.h"

#include <new>
#include <string>

#include "common/ErrorReport.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/backlogcontrol/TextHistory.h"
#include "common/main.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/gameres/GameTables.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/windowcontrol/AdvWindow.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/SystemTray.h"
#include "lib/app/DataFileUtil.h"
#include "lib/user/SkipText.h"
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

// A macro rather than a function so that SRCLOC is taken at the line that uses it.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

namespace {

// An inline ruby record: line, column, base count, kind, the scrambled text length.
constexpr DWORD kRubyRecordHead = 12;
// Ruby kinds past the named ones share the last style.
constexpr WORD kRubyKindOther = 3;
// Upper bound for the line, column and count of APS_AddRuby. It keeps these values within a WORD,
// to which they are narrowed later.
constexpr INT32 kRangeLimit = 30000;
// Valid effect numbers are 0 to 6.
constexpr DWORD kCharEffectKinds = 7;
// What the page stores for the script's face number 0; see APS_SetFontFace.
constexpr DWORD kFontFaceMessage = 2;
// These three values are what APS_SetBaseFont resolves the script's size and colour codes against.
constexpr DWORD kBaseFontPercent = 100;
constexpr DWORD kBaseFontColor = 0xFFFFFF;
constexpr DWORD kBaseFontSubColor = 0x99373E;

// Kinds 0, 1 and 2 pass unchanged; 3, 9 or a negative number cast to DWORD all become 3.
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

HRESULT SetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count) {
    const HRESULT hr = ScriptSetupParams(params, thread, count);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// The start most commands share: the skip check and the adventure, then the parameters.
HRESULT BeginCommand(CTaskInfo* machineTask, AdvPart::CTWork_Adventure** adventure) {
    CheckScenarioSkip();
    return GetScriptAdventure(machineTask, adventure);
}

HRESULT BeginCommand(CTaskInfo* machineTask, CScenarioThread* thread, DWORD paramCount,
                     AdvPart::CTWork_Adventure** adventure, CParamCtrl3* params) {
    // The adventure is fetched before the parameters, so when this step fails params has not been
    // set up and must not be read.
    const HRESULT hr = BeginCommand(machineTask, adventure);
    if (FAILED(hr)) {
        return hr;
    }
    return SetupParams(params, thread, paramCount);
}

// A command that ends at once: the common start, then body(adventure, parameters), then the
// next command in the same frame.
template <typename Body>
HRESULT RunCommand(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning,
                   DWORD paramCount, Body body) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginCommand(machineTask, thread, paramCount, &adventure, &params);
    if (SUCCEEDED(hr)) {
        // A failure from body leaves the thread on this command. A script mistake that the
        // scenario should survive must therefore be reported inside body and answered with S_OK.
        hr = body(adventure, params);
    }
    return FAILED(hr) ? hr : ScriptNextAndKeep(thread, keepRunning);
}

// The page of the thread; null after logging "error".
CAdvTextInfoPack* ThreadPage(CScenarioThread* thread) {
    // Callers that want to name the missing window to the script's writer call GetScenarioTextInfo
    // themselves and use kNoCurrentWindow instead.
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
    // The record holds four 16-bit words at bytes 0, 2, 4 and 6, the scrambled 32-bit text length
    // at byte 8 and the scrambled text from byte 12 on.
    DWORD size = 0;
    const BYTE* bytes = GetParamType(index, params) == ParamTypeData
                            ? GetParamBytes(index, params, &size)
                            : nullptr;
    if (bytes == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    // Must come before the loads below. It also keeps size - kRubyRecordHead in the length check
    // from wrapping around to a huge value.
    if (size < kRubyRecordHead) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const WORD line = le::Load16(bytes);
    const WORD column = le::Load16(bytes + 2);
    const WORD count = le::Load16(bytes + 4);
    const WORD kind = le::Load16(bytes + 6);
    const DWORD length = le::Load32(bytes + 8) ^ scenario::kScrambleWord;
    // Line and column count from 1, so a 0 would turn into 65535 when 1 is taken off below. The
    // length must fit into what follows the head: a record of 20 bytes can hold at most 8 bytes of
    // text.
    if (line == 0 || column == 0 || count == 0 || length == 0 || length > kTextInfoMaxData ||
        length > size - kRubyRecordHead) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // The text is unscrambled in a copy, because the bytes belong to the parameter and are const.
    std::string text(reinterpret_cast<const char*>(bytes + kRubyRecordHead), length);
    for (char& c : text) {
        c = static_cast<char>(c ^ scenario::kScrambleKey);
    }
    STextRubyInfo info{};
    // Inline ruby carries group 0. APS_DeleteRuby takes 0 as the whole list, so a script has no
    // number that means the inline ruby alone.
    info.groupId = 0;
    info.line = static_cast<WORD>(line - 1);
    info.column = static_cast<WORD>(column - 1);
    info.count = count;
    info.flags = RubyKind(kind);
    info.textLength = length;
    // Points into the local string, so the pointer is good only until this function returns.
    info.text = text.data();
    return out->Add(&info);
}

} // namespace

// Returns the work to the state before any reading. ReadTextCommand calls it first, so whatever a
// caller sets in noticeCopy or forcedSkipVeto beforehand is lost; APS_ShowText sets noticeCopy
// after the reading for this reason.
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

// Unpacks a text command into work. The parameters come in a fixed order: a data block with the
// text number and voice id, then the strings, then the ruby records. A failure can leave work
// partly filled, but then without kTextFlagsReadComplete.
HRESULT ReadTextCommand(CParamAccess3* access, CZuiWork_Text* work) {
    if (access == nullptr || work == nullptr || access->GetFile() == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    work->Clear();
    CCdReader31& code = access->GetCode();
    const DWORD n = code.GetAux();
    // The operand packs two counts: the strings in the low half, the ruby records in the high
    // half. For example 0x00010002 means 2 strings and 1 ruby record, and the command then needs
    // at least 4 parameters.
    const DWORD strings = code.GetValue() & 0xFFFF;
    const DWORD rubies = code.GetValue() >> 16;
    const DWORD at = code.GetCodeOffset();
    const CCdReader3Factor* file = access->GetFile();
    // Two records must fit from here on, the command's own and the data record after it, because
    // the name word is read from that second record just below.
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
    // Eight bytes are the text number and the voice id, 4 bytes for each.
    if (data == nullptr || size < 8) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    work->textNumber = le::Load32(data);
    work->voiceId = le::Load32(data + 4);
    // With this flag the first string is the speaker's name, and GetTextSpeakerIndex reads it from
    // record 0 of the text.
    if (nameWord != 0) {
        work->flags |= kTextFlagHasName;
    }
    for (DWORD i = 1; i <= strings; ++i) {
        const char* text = GetParamString(i, params.get());
        if (text == nullptr) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error : string %u", i);
        }
        // Each string gets a record of its own. The cleared buffer takes the first string as it
        // is, so two strings call NewRecord once.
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
        // The ruby records follow the data block and the strings: with 2 strings the first one is
        // parameter 3.
        hr = ReadTextRubyRecord(params.get(), 1 + strings + i, &work->ruby);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Set last, so the flag stands only on a command whose strings and ruby records were all read.
    work->flags |= kTextFlagsReadComplete;
    return S_OK;
}

// ---- format commands

namespace AdvTextCommands {

// Adds ruby to a range of the current page. The parameters are line, column, base character count,
// kind, ruby text and group id; the id is what APS_DeleteRuby takes later.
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
    // Only the first value out of range is reported, even when several are wrong.
    if (outside(line)) {
        ScriptReport(SRCLOC, u"開始行の範囲は 1 ～ 30000 の間にしてください。");
    } else if (outside(column)) {
        ScriptReport(SRCLOC, u"開始列の範囲は 1 ～ 30000 の間にしてください。");
    } else if (outside(count)) {
        ScriptReport(SRCLOC, u"ベース文字数は 1 ～ 30000 の間にしてください。");
    }
    // A bad range adds nothing but does not stop the scenario, unlike the failures below.
    if (outside(line) || outside(column) || outside(count)) {
        return ScriptNextAndKeep(thread, keepRunning);
    }
    const char* text = params.GetString(4);
    // The stream turns the string into the record form that is read back below: a 32-bit length
    // followed by the bytes. A missing string is treated as an empty one.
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

// Removes ruby from the page by group id; 0 empties the list.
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
    // The removal entry has nothing but the id filled in; its position, count and text stay zero.
    removal.groupId = id;
    hr = list.Add(&removal);
    // A failed entry is reported, and the command goes on: what CloseAll returns decides how it
    // ends.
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

// Changes the base font kept in the scene record. Size, colour and subcolour are resolved one by
// one, so a bad code is reported while the good ones still take effect.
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
    // The fixed base is passed for both reference values, not the record's present size, so
    // repeated commands do not build on one another.
    const bool sizeOk = ResolveFontSizeValue(&size, kBaseFontPercent, kBaseFontPercent,
                                             static_cast<WORD>(params.GetInt(0)));
    // A code that resolves to size 0 leaves the size as it is, without a report.
    if (sizeOk && size > 0) {
        record->SetFontSize(size); // the record logs a size outside its range
    }
    DWORD color = 0;
    const bool colorOk = ResolveFontColorValue(&color, kBaseFontColor, kBaseFontColor,
                                               static_cast<DWORD>(params.GetInt(1)));
    // A resolved colour of 0xFFFFFFFF means no change; the subcolour below follows the same rule.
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
    // Face 0 is the one number accepted, and it is stored as kFontFaceMessage. TextDisplay prefers
    // this value to the window's own face for the history, and TextPageWait sets it back to -1, so
    // the choice lasts until the page is turned.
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
    // The range changes size and colours, not the face.
    info.faceId = kFontFaceUnchanged;
    PagePosition(pack, params.GetInt(0), params.GetInt(1), &info.line, &info.column);
    info.count = static_cast<WORD>(params.GetInt(2));
    // The size and colour codes go into the range as the script gave them, where APS_SetBaseFont
    // resolves its codes at once.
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
    return RunCommand(machineTask, thread, keepRunning, 1,
                      [&](AdvPart::CTWork_Adventure*, CParamCtrl3& params) -> HRESULT {
                          CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
                          // The cast turns a negative number into a huge one, which the check
                          // against kCharEffectKinds refuses as well. A valid kind stays in the
                          // page until TextDisplay passes it to the window.
                          const DWORD kind = static_cast<DWORD>(params.GetInt(0));
                          if (pack == nullptr) {
                              ScriptReport(SRCLOC, kNoCurrentWindow);
                          } else if (kind >= kCharEffectKinds) {
                              ScriptReport(SRCLOC, u"%u は無効な文字エフェクト番号です。", kind);
                          } else {
                              pack->m_CharEffect = kind;
                          }
                          return S_OK;
                      });
}

// ---- page, speaker and voice commands

// The commands that change nothing still read their parameters.
template <DWORD ParamCount> MIRABU_SCRIPT_HANDLER(PassIgnoredParams) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginCommand(machineTask, thread, ParamCount, &adventure, &params);
    if (FAILED(hr)) {
        return hr;
    }
    return ScriptNextAndKeep(thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextIgnored2) {
    return PassIgnoredParams<2>(machineTask, machine, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextIgnored1) {
    return PassIgnoredParams<1>(machineTask, machine, thread, keepRunning);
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
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = BeginCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    // The page and the history must both exist even though the command writes to neither, so a
    // missing one ends it with an error before the warning.
    if (ThreadPage(thread) == nullptr) {
        return E_FAIL;
    }
    if (GetTextHistory() == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    return PassLineBreak(thread, keepRunning, u"n");
}

// The break waits (window and text number) of the manual mode: the plain one, its twin and the
// page break all pass through.
HRESULT PassBreakWait(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginCommand(machineTask, thread, 2, &adventure, &params);
    if (FAILED(hr)) {
        return hr;
    }
    // The forced skip is dropped as at the start of a text, though nothing waits here. The two
    // parameters are read but not used.
    SetForcedSkip(false);
    return PassLineBreak(thread, keepRunning, u"");
}

MIRABU_SCRIPT_HANDLER(APS_TextBreak) {
    (void)machine;
    return PassBreakWait(machineTask, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextBreakAlt) {
    (void)machine;
    return PassBreakWait(machineTask, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_TextPageBreak) {
    (void)machine;
    return PassBreakWait(machineTask, thread, keepRunning);
}

MIRABU_SCRIPT_HANDLER(APS_SetTextSpeaker) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginCommand(machineTask, thread, 1, &adventure, &params);
    if (FAILED(hr)) {
        return hr;
    }
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack == nullptr) {
        return E_FAIL;
    }
    const INT32 speaker = params.GetInt(0);
    // Any negative number becomes -1, which means no speaker set: TextDisplay then looks for one
    // by name or voice. The setting holds until TextPageWait resets it at the end of the page.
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

// ---- the text and its waits

constexpr DWORD kVoiceFadeOutMs = 400;
// Tray functions: bit 1 is the skip button.
constexpr DWORD kTrayTextFunctions = 1;
// Kept apart from the other bits so that it can be added or taken away according to whether the
// text counts as read.
constexpr DWORD kTraySkipFunction = 2;
// Bits 0 to 8. The fast set below keeps bits 0 and 1 of these and adds bit 9.
constexpr DWORD kTrayPageFunctions = 0x1FF;
constexpr DWORD kTrayPageFastFunctions = 0x203;
// Wait-icon modes of the feed and the page wait.
constexpr DWORD kWaitIconOff = 0;
constexpr DWORD kWaitIconFeed = 2;
constexpr DWORD kWaitIconPage = 4;
// A bit of m_FirstWord: TextDisplay sets it, TextFeedWait waits only while it is set, and
// TextPageWait clears it. kPageHasName has the same value but belongs to m_TextFlags, so the two
// must not be swapped.
constexpr DWORD kPageInProgress = 0x1;
constexpr DWORD kPageHasName = 0x1;
// Limit on the bytes of a name that are copied for the speaker search.
constexpr DWORD kMaxNameBytes = 1024;

// Where the answer of the unread-text notice's mouse close goes; nothing reads it.
BYTE s_NoticeMouseClose = 0;

// Declared ahead because the handlers install one another before the later ones are defined.
MIRABU_SCRIPT_HANDLER(TextStartWait);
MIRABU_SCRIPT_HANDLER(TextFeedWait);
MIRABU_SCRIPT_HANDLER(TextPageWaitEnter);
MIRABU_SCRIPT_HANDLER(TextPageWait);

// The ways of hurrying that let the text handlers go straight on: most of them copy this answer
// into keepRunning, so the next step does not wait for another pass.
bool SkipOrFast() {
    return GetForcedSkip() || g_SkipMode != 0 || IsFastForwardHeld();
}

// Gets the thread's work as the type the handler expects. A missing work and one of another type
// give different error codes, so the log shows whether the command forgot SetWork or installed the
// wrong handler.
template <typename TWork> HRESULT FetchWork(CScenarioThread* thread, TWork** out) {
    IScriptCommandWork* work = thread->GetWork();
    if (work == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    *out = dynamic_cast<TWork*>(work);
    if (*out == nullptr) {
        return LogPrintfHr(HR_BAD_WORK_TYPE, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// The current message window, created with the wait icon when there is none yet.
CTaskInfo* EnsureMessageWindow(AdvPart::CTWork_Adventure* adventure) {
    // Failures are logged and not returned, so a caller has to test the result for null before
    // using the window.
    if (adventure->GetCurrentWindowTask() == nullptr) {
        HRESULT hr = adventure->CreateWaitIcon();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        hr = adventure->CreateMessageWindow();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    return adventure->GetCurrentWindowTask();
}

bool IsTextRead(CScenarioThread* thread, const CZuiWork_Text* work) {
    // Texts are told apart by script name and number. TextPageWait sets the entry when the page is
    // left.
    return g_ReadTextSwitch.IsSet(thread->GetScriptName(), work->textNumber);
}

// Read, or unread texts may be skipped: the tray's skip function is offered.
bool CountsAsRead(CScenarioThread* thread, const CZuiWork_Text* work) {
    return IsTextRead(thread, work) || g_SystemInf.IsSkipUnreadText();
}

void UpdateWaitIcon(AdvPart::CTWork_Adventure* adventure, bool clickWait, DWORD mode) {
    // State and mode go in first because the update below works out the icon from them. A failed
    // update is logged and does not stop the text.
    adventure->SetTextWaitState(clickWait);
    adventure->SetWaitIconMode(mode);
    const HRESULT hr =
        adventure->UpdateWaitIcon(g_AutoMode != 0, g_SkipMode != 0, IsFastForwardHeld());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

bool PageHoldsText(const CAdvTextInfoPack* pack) {
    // True when an earlier text is still on the page. TextDisplay has to ask before it appends the
    // new one, or the answer would always be yes.
    return pack->m_Text.GetRecordCount() != 0;
}

// The speaker: the name's entry in the speaker table, else the voice's character, else none.
INT32 GetTextSpeakerIndex(const CZuiWork_Text* work, bool hasName) {
    if (hasName) {
        const BYTE* record = work->text.GetRecord(0);
        if (record != nullptr) {
            DWORD length = le::Load32(record);
            // The length is cut before the copy: a name of 1500 bytes is logged and searched by
            // its first 1024.
            if (length > kMaxNameBytes) {
                LogPrintf(SRCLOC, LogLevelError, u"error : name of %u bytes", length);
                length = kMaxNameBytes;
            }
            const std::string name(reinterpret_cast<const char*>(record + 4), length);
            WCHAR wide[kWide932Chars];
            const INT32 index = FindSpeakerByName(MultiByteToWide932(wide, name.c_str()));
            // A name missing from the table is no error; the voice then decides.
            if (index >= 0) {
                return index;
            }
        }
    }
    return work->voiceId != 0 ? static_cast<INT32>(GetVoiceCharacter(work->voiceId)) : -1;
}

// Starts a text: reads it, deals with voices still playing and offers the tray's functions.
// Nothing is displayed yet; TextStartWait does that once the old voices and the music fade allow
// it.
MIRABU_SCRIPT_HANDLER(APS_ShowText) {
    (void)machine;
    auto* work = new (std::nothrow) CZuiWork_Text;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The later handlers find this object through FetchWork, so it goes to the thread before
    // anything that can fail.
    thread->SetWork(work);
    CheckScenarioSkip();
    SetForcedSkip(false);
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    if (EnsureMessageWindow(adventure) == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (ThreadPage(thread) == nullptr) {
        return E_FAIL;
    }
    hr = ReadTextCommand(thread->GetParamAccess(), work);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const bool read = IsTextRead(thread, work);
    // Set after ReadTextCommand, which clears it. The copy makes TextStartWait and TextDisplay
    // decide by the same value even if the adventure's flag changes in between.
    work->noticeCopy = adventure->autoAdvanceBlocked ? 1 : 0;
    const bool forced = GetForcedSkip();
    // A text without a voice leaves the earlier voices playing. With one, they fade over 400 ms,
    // and TextStartWait holds the text back meanwhile.
    if (work->voiceId != 0) {
        if (IsAnyVoicePlaying()) {
            StopVoicesExcept(0, kVoiceFadeOutMs);
        }
        // The fade is registered before the voice plays, so TextStartWait can wait for the music
        // to move. TextDisplay later marks it started, or releases it if the voice is left out.
        if (!forced && g_SkipMode == 0 && !IsFastForwardHeld() && work->noticeCopy == 0) {
            RegisterVoiceFade(work->voiceId);
        }
    }
    thread->SetHandler(TextStartWait, nullptr);
    adventure->SetTrayClientFunctions(read || g_SystemInf.IsSkipUnreadText()
                                          ? kTrayTextFunctions | kTraySkipFunction
                                          : kTrayTextFunctions);
    // While hurrying, the plain style is switched on and TextStartWait runs without waiting for
    // another pass.
    const bool fast = SkipOrFast();
    adventure->SetPlainTextStyle(fast);
    *keepRunning = fast;
    return S_OK;
}

// Declared ahead because TextStartWait calls it from above its definition.
HRESULT TextDisplay(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning);

// Holds the text back until it may appear. Each early S_OK leaves this handler installed, so the
// conditions are tested again on the next pass.
MIRABU_SCRIPT_HANDLER(TextStartWait) {
    (void)machine;
    CZuiWork_Text* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    // A forced skip counts only while the work's veto is 0.
    const bool forced = GetForcedSkip() && work->forcedSkipVeto == 0;
    if (work->voiceId != 0 && IsVoicePlaying(0, false)) {
        // The old voices are waited for even in skip mode. A forced skip or a blocked auto advance
        // cuts them off at once instead, with a fade of 0 ms.
        if (!forced && work->noticeCopy == 0) {
            return S_OK;
        }
        StopVoicesExcept(0, 0);
    }
    // Waits until the music has finished moving to its level under the voice. Both settings must
    // be on, and any kind of hurrying ends the wait.
    if (g_SystemInf.IsBgmFadeOnVoice() && g_SystemInf.IsWaitVoiceUntilFadeEnds() &&
        GetBgmDuckState() == VOICEFADE_MOVING && !forced && g_SkipMode == 0 &&
        !IsFastForwardHeld() && work->noticeCopy == 0) {
        return S_OK;
    }
    // The text does not appear behind an open quit question.
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    hr = TextDisplay(machineTask, thread, keepRunning);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Hands the text to the page, the window and the history, and starts its voices.
HRESULT TextDisplay(CTaskInfo* machineTask, CScenarioThread* thread, bool* keepRunning) {
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Text* work = nullptr;
    hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (GetTextHistory() == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    // -1 means no window is chosen. This is tested before EnsureMessageWindow, which would
    // otherwise create one.
    if (adventure->GetCurrentWindow() == -1) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* window = EnsureMessageWindow(adventure);
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (window == nullptr || pack == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The tray is made on demand. If that fails the text is shown without it.
    if (!IsTaskActive(adventure->systemTrayTask)) {
        hr = adventure->CreateSystemTray();
        if (SUCCEEDED(hr)) {
            hr = EnableSystemTray(adventure->systemTrayTask, true);
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    // Here read also covers unread texts that the settings allow to be skipped, so skip mode runs
    // through them.
    const bool read = CountsAsRead(thread, work);
    // From here on voice says whether the page's voices will be played at the end; several
    // branches below turn it off.
    bool voice = work->voiceId != 0;
    // With auto advance blocked, the whole hand-over is left out: page, window and history stay
    // untouched, and the command moves on silently to its waits.
    if (work->noticeCopy == 0) {
        const WCHAR* file = thread->GetScriptName();
        const bool holdsText = PageHoldsText(pack);
        WORD baseLine = pack->m_TextEnd.line;
        if (holdsText && (pack->m_TextFlags & kPageHasName) != 0) {
            baseLine = static_cast<WORD>(baseLine - 1);
        }
        const WORD column = pack->m_TextEnd.chars;
        bool hasName = (work->flags & kTextFlagHasName) != 0;
        if (hasName) {
            const DWORD line =
                thread->GetRecord() != nullptr ? thread->GetRecord()->GetArgumentFlag() : 0;
            // A name is shown only in a text mode with bit 6 and only on an empty page. Otherwise
            // it is reported and the local flag dropped; the text itself is still shown.
            if (!pack->TestModeBit6()) {
                ScriptReport(SRCLOC,
                             u"現在のテキストモードではネームの表示はできません。\nネームを強制解除"
                             u"します。\nfile=%s, line=%u",
                             file, line);
                hasName = false;
            } else if (holdsText) {
                ScriptReport(SRCLOC,
                             u"テキストクリア直後でなければネームを表示することはできません。\nネー"
                             u"ムを強制解除します。\nfile=%s, line=%u",
                             file, line);
                hasName = false;
            }
        }
        // A speaker set by APS_SetTextSpeaker wins over the name and the voice. If none of them
        // gives one, the value is -1.
        const INT32 speaker =
            pack->m_ColorKey != -1 ? pack->m_ColorKey : GetTextSpeakerIndex(work, hasName);
        const STextCharDefColorInfo color{baseLine, column, static_cast<DWORD>(speaker)};
        hr = pack->m_DefColors.Add(&color);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        if (speaker != -1 && voice) {
            // The id that comes back replaces the old one, so this must precede AddVoice and the
            // fade and character calls below, which use work->voiceId.
            work->voiceId = SetVoiceCharacter(work->voiceId, static_cast<DWORD>(speaker));
        }
        if (voice) {
            if (FAILED(pack->AddVoice(work->voiceId))) {
                ScriptReport(SRCLOC, kNoMoreVoices);
            }
        } else if (pack->m_VoiceCount != 0) {
            ScriptReport(SRCLOC, u"音声の指定が無いので MultiSpeak で設定した音声を破棄します。");
        }
        pack->SetVoice(work->textNumber, file);
        pack->m_FirstWord |= kPageInProgress;
        // The shift is done on a copy, so the work keeps positions relative to its own text. The
        // shifted copy serves both the page and the history.
        CTextRubyInfoBuffer ruby;
        hr = ruby.CopyFrom(&work->ruby);
        if (SUCCEEDED(hr)) {
            hr = ruby.ShiftPositions(baseLine, column);
        }
        if (SUCCEEDED(hr)) {
            // The copy has already been shifted by the base line and column, so the offsets are 0
            // here; passing them again would shift the ruby twice.
            hr = pack->m_Ruby[0].AppendShifted(&ruby, 0, 0);
        }
        if (SUCCEEDED(hr)) {
            hr = pack->m_Ruby[0].CloseAll();
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }

        DWORD textFace = 0;
        // A face chosen by APS_SetFontFace comes first; -1 means none was chosen, and the window's
        // skin decides.
        if (pack->m_SkinValue != -1) {
            textFace = static_cast<DWORD>(pack->m_SkinValue);
        } else {
            AdvWindow::GetMessageSkinValue(window, &textFace);
        }
        DWORD nameFace = 0;
        AdvWindow::GetNameSkinValue(window, &nameFace);
        // The history receives only the records of this text, not the whole page.
        hr =
            AddTextHistory(work->text.GetRecords(), work->text.GetRecordCount(), pack->m_VoiceCount,
                           pack->m_VoiceIds, textFace, nameFace, hasName, &ruby, baseLine, column);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        SetCharacterFlag(voice ? GetVoiceCharacter(work->voiceId) : 0);

        // Skip mode can end in two ways here: by the player's input, if the settings let a click
        // cancel it, or by a text that does not count as read. The second shows a notice if that
        // confirmation is on, and returns the text to its normal style.
        if (g_SkipMode != 0) {
            if (IsSkipInputActive() && g_SystemInf.IsClickCancelsSkip()) {
                g_SkipMode = 0;
            } else if (!read) {
                if (g_SystemInf.IsConfirmationEnabled(CONFIRM_SKIP_UNREAD)) {
                    StartMessageDialogInter(nullptr, &s_NoticeMouseClose,
                                            u"未読テキストをスキップすることはできません。",
                                            CONFIRM_SKIP_UNREAD, 0);
                }
                g_SkipMode = 0;
                adventure->SetPlainTextStyle(false);
            }
        }
        // Tested after the block above because that block may have ended skip mode: an unread text
        // that stops the skipping is heard again, unless fast-forward or a scenario skip is still
        // on.
        if ((g_SkipMode != 0 && read) || IsFastForwardHeld() || IsScenarioSkipping()) {
            voice = false;
        }

        // The first text on the page decides whether it has a name; later ones leave the flag
        // alone.
        if (!holdsText) {
            pack->m_TextFlags = (pack->m_TextFlags & ~kPageHasName) | (hasName ? kPageHasName : 0);
        }
        hr = pack->m_Text.RollbackAndAppend(work->text.GetRecordCount(), work->text.GetRecords());
        if (SUCCEEDED(hr)) {
            // The window gets the records of the whole page, together with the position where the
            // earlier text ended, so it can tell the old part from the new.
            hr = AdvWindow::SetText(window, work->textNumber, pack->m_TextEnd.line,
                                    pack->m_TextEnd.chars, (pack->m_TextFlags & kPageHasName) != 0,
                                    pack->m_Text.GetRecordCount(), pack->m_Text.GetRecords(),
                                    &pack->m_Fonts[0], &pack->m_Ruby[0], &pack->m_Links[0],
                                    &pack->m_Indents, &pack->m_DefColors, pack->m_FeedMode);
        }
        // The page's mark stays at the start of this text until the command ends, so a page
        // saved meanwhile loads without it and the command shows it again whole.
        if (SUCCEEDED(hr)) {
            // Must follow SetText, which needs the end of the earlier text; moved up, the new text
            // would begin at its own end.
            hr = pack->UpdateTextEnd();
        }
        if (SUCCEEDED(hr)) {
            // Faces and character effect are set before Show, so that the window comes up
            // complete. A failing step skips the ones after it.
            hr = AdvWindow::ReplayFaceCommands(window, &pack->m_Face);
        }
        if (SUCCEEDED(hr)) {
            hr = AdvWindow::UpdateFaceVisibility(window);
        }
        if (SUCCEEDED(hr)) {
            hr = AdvWindow::SetCharEffect(window, pack->m_CharEffect);
        }
        if (SUCCEEDED(hr)) {
            hr = AdvWindow::Show(window, true);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        adventure->RequestTrayShown();
        if (adventure->systemTrayTask != nullptr) {
            SetTaskVisible(adventure->systemTrayTask, true);
        }
    } else {
        voice = false;
    }

    // Two handlers are given: TextFeedWait runs now, and TextPageWaitEnter is the one it passes on
    // to through ResumeNextHandler.
    thread->SetHandler(TextFeedWait, TextPageWaitEnter);
    *keepRunning = SkipOrFast();
    UpdateWaitIcon(adventure, false, kWaitIconFeed);
    if (adventure->systemTrayTask != nullptr) {
        EnableSystemTraySkip(adventure->systemTrayTask, read);
    }
    if (voice) {
        // Plays the voices gathered by APS_AddTextVoice as well as the text's own. The fade
        // follows the text's own voice.
        for (DWORD i = 0; i < pack->m_VoiceCount && i < kTextInfoMaxVoices; ++i) {
            PlayCharacterVoice(pack->m_VoiceIds[i]);
        }
        SetVoiceFadeState(work->voiceId, VPFVS_STARTED);
    } else {
        // Gives back the fade that APS_ShowText may have registered for a voice that is now left
        // out.
        ReleaseVoiceFade(0);
    }
    return S_OK;
}

// Waits while the window moves and then while the characters appear. Input can complete both
// early; when they are done the page wait follows.
MIRABU_SCRIPT_HANDLER(TextFeedWait) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CTaskInfo* window = adventure->GetCurrentWindowTask();
    const bool blocked = adventure->autoAdvanceBlocked;
    // A moving window comes first: the input that cuts its motion short may then complete the text
    // in the same pass.
    if (AdvWindow::IsMotionPlaying(window)) {
        if (!IsScenarioSkipping() && !IsSkipInputActive() && !blocked) {
            return S_OK;
        }
        AdvWindow::FinishMotion(window);
    }
    // A press that the tray has taken must not also cancel a mode or complete the text, hence the
    // tests of trayTook below.
    bool trayTook = false;
    hr = adventure->PollTrayPressed(&trayTook);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    const bool skipInput = IsSkipInputActive();
    if (g_SkipMode != 0) {
        // The click that ends skip mode still counts as skip input below, so it completes the text
        // as well.
        if (skipInput && g_SystemInf.IsClickCancelsSkip() && !trayTook) {
            g_SkipMode = 0;
        }
    } else if (g_AutoMode != 0 && skipInput && g_SystemInf.IsClickCancelsAuto() && !trayTook) {
        g_AutoMode = 0;
    }
    // A text speed of 0 completes the text at once, as do a blocked auto advance, skip mode and
    // input that the tray did not take.
    if (blocked || g_SystemInf.GetTextSpeed() == 0 || (skipInput && !trayTook) || g_SkipMode != 0 ||
        (!trayTook && IsAdvanceRequested(nullptr))) {
        AdvWindow::CompleteTextFeed(window);
    }
    CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
    const bool inProgress = pack != nullptr && (pack->m_FirstWord & kPageInProgress) != 0;
    // The wait ends when the text is complete, when no page is in progress, or in display mode 1,
    // which does not wait for the characters.
    if (inProgress && !AdvWindow::IsTextComplete(window) && adventure->GetTextDisplayMode() != 1) {
        UpdateWaitIcon(adventure, false, kWaitIconFeed);
        return S_OK;
    }
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    if (g_AutoMode != 0) {
        adventure->UpdateTrayAutoWait();
    }
    // Goes on to TextPageWaitEnter, which TextDisplay left as the next handler.
    hr = thread->ResumeNextHandler();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *keepRunning = SkipOrFast() || blocked;
    return S_OK;
}

// A step of its own because it is also the way back from a menu: CheckMenuRequest gets it below,
// and the page wait then starts afresh.
MIRABU_SCRIPT_HANDLER(TextPageWaitEnter) {
    (void)machineTask;
    (void)machine;
    (void)keepRunning;
    thread->SetHandler(TextPageWait, nullptr);
    return S_OK;
}

// Waits for the player to move on, then closes the page: it marks the text as read, settles the
// history, clears page and window, and goes past the command's parameters.
MIRABU_SCRIPT_HANDLER(TextPageWait) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Text* work = nullptr;
    hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CTextRecord* history = GetTextHistory();
    if (history == nullptr) {
        return LogPrintfHr(E_PENDING, SRCLOC, LogLevelError, u"error");
    }
    SetForcedSkip(false);
    const bool fast = g_SkipMode != 0 || IsFastForwardHeld() || adventure->autoAdvanceBlocked;
    UpdateWaitIcon(adventure, true, kWaitIconPage);
    DWORD functions = fast ? kTrayPageFastFunctions : kTrayPageFunctions;
    // A text that does not count as read loses the skip bit: 0x1FF becomes 0x1FD, and 0x203
    // becomes 0x201.
    if (!CountsAsRead(thread, work)) {
        functions &= ~kTraySkipFunction;
    }
    adventure->SetTrayClientFunctions(functions);
    HRESULT menuResult = S_OK;
    // Menu requests are served before input, so the press that opens a menu does not turn the page
    // too.
    if (adventure->CheckMenuRequest(&menuResult, thread, 0, TextPageWaitEnter, nullptr)) {
        adventure->SetPlainTextStyle(false);
        return menuResult;
    }
    BYTE byKey = 0;
    // Auto mode, hurrying, a blocked auto advance and display mode 1 turn the page without a
    // press.
    const bool advance = IsAdvanceRequested(&byKey) || g_AutoMode != 0 || fast ||
                         adventure->GetTextDisplayMode() == 1;
    if (!advance) {
        adventure->SetPlainTextStyle(false);
        return S_OK;
    }
    if (IsQuitQueryActive()) {
        return S_OK;
    }
    // From here the page is being left: the click wait ends and the tray goes back to the
    // functions it has while a text is shown.
    UpdateWaitIcon(adventure, false, kWaitIconOff);
    adventure->SetTrayClientFunctions(
        CountsAsRead(thread, work) ? kTrayTextFunctions | kTraySkipFunction : kTrayTextFunctions);
    CAdvTextInfoPack* pack = ThreadPage(thread);
    if (pack != nullptr) {
        // The speaker and the face chosen by the script hold for this page only.
        pack->m_ColorKey = -1;
        pack->m_SkinValue = -1;
    }
    // Stop mode 0 fades the voices when the page is turned; with another mode they play on into
    // the next text.
    if (IsAnyVoicePlaying() && g_SystemInf.GetVoiceStopMode() == 0) {
        StopVoicesExcept(0, kVoiceFadeOutMs);
    }
    // Marked here and not when the text is shown, so a page that was never left stays unread. A
    // failure is logged and the page still turns.
    hr = g_ReadTextSwitch.Set(thread->GetScriptName(), work->textNumber);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    history->CommitPosition();
    if (pack != nullptr) {
        // Done before the text information is cleared below, while the page still holds this
        // text's ranges.
        pack->m_FirstWord &= ~kPageInProgress;
        hr = pack->CloseRanges();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    ClearScenarioTextInfo(adventure->GetCurrentWindow());
    AdvWindow::SetNewPage(adventure->GetCurrentWindowTask());
    // The count comes from ReadTextCommand, which sets up the parameters itself; the window
    // commands below pass 0 here.
    hr = ScenarioNext(thread, nullptr, work->paramCount);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *keepRunning = fast;
    return S_OK;
}

// ---- message window commands

const WCHAR kWindowsTogether[] =
    u"現状では個別に操作することはできません。\n強制的に全てのウインドウを対象とします。";

void WarnOtherWindow(INT32 window) {
    // Windows cannot be addressed one by one: a number other than 0 brings a warning, and the
    // command acts on them together.
    if (window != 0) {
        LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONWARNING, u"", kWindowsTogether);
    }
}

// The wait icon and the click state after the window was hidden.
void ResetWaitIcon(AdvPart::CTWork_Adventure* adventure) {
    UpdateWaitIcon(adventure, false, kWaitIconOff);
}

// Waits while window 0 fades (a skippable fade ends at once while skipping), then ends the
// command without keep-running.
HRESULT EndAfterWindowMotion(AdvPart::CTWork_Adventure* adventure, CScenarioThread* thread,
                             bool skippable) {
    // Called once per pass by the wait handlers. Returning S_OK keeps the wait going; after
    // FinishWindowMotion the command ends in the same pass.
    if (adventure->IsWindowMotionPlaying()) {
        if (!skippable || !IsScenarioSkipping()) {
            return S_OK;
        }
        adventure->FinishWindowMotion();
    }
    return ScenarioNext(thread, nullptr, 0);
}

MIRABU_SCRIPT_HANDLER(WindowMotionWait) {
    (void)machine;
    CheckScenarioSkip();
    UpdateForcedSkip();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    const HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    (void)keepRunning;
    return EndAfterWindowMotion(adventure, thread, true);
}

MIRABU_SCRIPT_HANDLER(APS_OpenMessageWindow) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    UpdateForcedSkip();
    // The old text is cleared from page and window before the window is shown, so it does not
    // reappear during the fade.
    ClearScenarioTextInfo(-1);
    adventure->ClearWindowText(-1);
    hr = adventure->ShowMessageWindow(true);
    if (FAILED(hr)) {
        return hr;
    }
    adventure->SetTrayClientFunctions(kTrayTextFunctions | kTraySkipFunction);
    if (adventure->waitIconTask != nullptr) {
        SetTaskVisible(adventure->waitIconTask, true);
    }
    thread->SetHandler(WindowMotionWait, nullptr);
    *keepRunning = true;
    return S_OK;
}

// Hides the window and waits for its fade. Unlike the opening command, it leaves the text on the
// page alone.
MIRABU_SCRIPT_HANDLER(APS_CloseMessageWindow) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    UpdateForcedSkip();
    hr = adventure->HideMessageWindow(true);
    if (FAILED(hr)) {
        return hr;
    }
    ResetWaitIcon(adventure);
    thread->SetHandler(WindowMotionWait, nullptr);
    *keepRunning = true;
    return S_OK;
}

// Shows or hides the window without waiting. The parameters are window, show and animate. The next
// command starts while the motion is still running; APS_WaitMessageWindowMotion is there to wait
// for it.
MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowVisible) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 3,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          HRESULT hr = S_OK;
                          WarnOtherWindow(params.GetInt(0));
                          const bool show = params.GetInt(1) != 0;
                          const bool animate = params.GetInt(2) != 0;
                          hr = show ? adventure->ShowMessageWindow(animate)
                                    : adventure->HideMessageWindow(animate);
                          if (FAILED(hr)) {
                              return hr;
                          }
                          if (!show) {
                              ResetWaitIcon(adventure);
                          }
                          return S_OK;
                      });
}

// Carries the skippable parameter from APS_WaitMessageWindowMotion to its wait handler, which
// reads it on each pass.
class CZuiWork_TextWndAnimWait : public IScriptCommandWork {
public:
    DWORD targetWindow = 0;
    BYTE skippable = 0;
};

MIRABU_SCRIPT_HANDLER(WindowMotionWaitSkippable) {
    (void)machine;
    CheckScenarioSkip();
    CZuiWork_TextWndAnimWait* work = nullptr;
    HRESULT hr = FetchWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    AdvPart::CTWork_Adventure* adventure = nullptr;
    hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    (void)keepRunning;
    // Same ending as WindowMotionWait, except that the script decides whether skipping may cut the
    // motion short.
    return EndAfterWindowMotion(adventure, thread, work->skippable != 0);
}

MIRABU_SCRIPT_HANDLER(APS_WaitMessageWindowMotion) {
    (void)machine;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = BeginCommand(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    auto* work = new (std::nothrow) CZuiWork_TextWndAnimWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // The work must be in place before the handler is installed: without it FetchWork fails and
    // the wait cannot run.
    thread->SetWork(work);
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    WarnOtherWindow(params.GetInt(0));
    work->skippable = params.GetInt(1) != 0 ? 1 : 0;
    thread->SetHandler(WindowMotionWaitSkippable, nullptr);
    *keepRunning = true;
    return S_OK;
}

MIRABU_SCRIPT_HANDLER(APS_FinishMessageWindowMotion) {
    (void)machine;
    (void)keepRunning;
    AdvPart::CTWork_Adventure* adventure = nullptr;
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = BeginCommand(machineTask, thread, 1, &adventure, &params);
    if (FAILED(hr)) {
        return hr;
    }
    WarnOtherWindow(params.GetInt(0));
    // Jumps to the end of a running motion. keepRunning is left untouched here, unlike in the
    // commands built on RunCommand.
    adventure->FinishWindowMotion();
    return ScenarioNext(thread, nullptr, 0);
}

MIRABU_SCRIPT_HANDLER(APS_EnableSystemTray) {
    (void)machine;
    (void)keepRunning;
    CheckScenarioSkip();
    // Auto and skip mode end whichever way the tray is switched, and even if the parameter cannot
    // be read afterwards.
    ClearAutoAndSkipModes();
    AdvPart::CTWork_Adventure* adventure = nullptr;
    HRESULT hr = GetScriptAdventure(machineTask, &adventure);
    if (FAILED(hr)) {
        return hr;
    }
    CParamCtrl3 params(thread->GetParamAccess());
    hr = SetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    if (params.GetInt(0) == 0) {
        adventure->HideTray();
    } else {
        adventure->RequestTrayShown();
    }
    return ScenarioNext(thread, nullptr, 0);
}

// Changes the window's skin by name. The page keeps the name in m_SpeakerName, which holds the
// skin and not a speaker. An unknown skin or a missing page is reported; a name equal to the
// stored one does nothing.
MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowSkin) {
    (void)machine;
    return RunCommand(
        machineTask, thread, keepRunning, 1,
        [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
            HRESULT hr = S_OK;
            const char* text = params.GetString(0);
            WCHAR name[kWide932Chars];
            MultiByteToWide932(name, text != nullptr ? text : "");
            CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
            if (FindSkinIndex(name) < 0) {
                ScriptReport(
                    SRCLOC, u"スキン \"%s\" は未定義のスキンです。\nスキン設定を確認してください。",
                    name);
            } else if (pack == nullptr) {
                ScriptReport(SRCLOC, kNoCurrentWindow);
            } else if (std::u16string_view(name) != pack->m_SpeakerName) {
                // The length is tested before the name is stored; too long a name is an error that
                // stops the command, not a report.
                if (std::char_traits<WCHAR>::length(name) > kTextInfoSpeakerChars) {
                    return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
                }
                hr = pack->SetSpeakerName(name);
                if (FAILED(hr)) {
                    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                }
                CTaskInfo* window = adventure->GetCurrentWindowTask();
                // Without an active window the skin is only remembered in the page.
                if (IsTaskActive(window)) {
                    hr = AdvWindow::SetSkinByName(window, name);
                    if (FAILED(hr)) {
                        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                    }
                }
            }
            return S_OK;
        });
}

MIRABU_SCRIPT_HANDLER(APS_SetMessageWindowPosition) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 2,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          HRESULT hr = S_OK;
                          CAdvTextInfoPack* pack = GetScenarioTextInfo(thread->GetRecord());
                          if (pack == nullptr) {
                              ScriptReport(SRCLOC, kNoCurrentWindow);
                              return S_OK;
                          }
                          const POINT position{params.GetInt(0), params.GetInt(1)};
                          // The position is kept in the page even when no window is active.
                          // Negative coordinates are stored by their bit pattern: -10 becomes
                          // 0xFFFFFFF6.
                          pack->m_Stored[0] = static_cast<DWORD>(position.x);
                          pack->m_Stored[1] = static_cast<DWORD>(position.y);
                          CTaskInfo* window = adventure->GetCurrentWindowTask();
                          if (IsTaskActive(window)) {
                              hr = AdvWindow::SetRectOptional(window, &position, nullptr);
                              if (FAILED(hr)) {
                                  return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                              }
                          }
                          return S_OK;
                      });
}

MIRABU_SCRIPT_HANDLER(APS_ClearText) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 1,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          HRESULT hr = S_OK;
                          // Number 0 clears the texts of all windows but redraws window 0; other
                          // numbers count from 1, so 1 means window 0.
                          const INT32 index = params.GetInt(0);
                          CTaskInfo* window = nullptr;
                          if (index == 0) {
                              ClearScenarioTextInfo(-1);
                              window = adventure->GetMessageWindow(0);
                          } else {
                              window = adventure->GetMessageWindow(index - 1);
                              ClearScenarioTextInfo(index - 1);
                          }
                          if (window != nullptr) {
                              // The window is redrawn at once, so the old text disappears now and
                              // not only when the next one is shown.
                              AdvWindow::SetNewPage(window);
                              hr = AdvWindow::RedisplayText(window);
                              if (FAILED(hr)) {
                                  return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                              }
                          }
                          return S_OK;
                      });
}

MIRABU_SCRIPT_HANDLER(APS_SetTextDisplayMode) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 1,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          const DWORD mode = static_cast<DWORD>(params.GetInt(0));
                          // Modes 0 and 1 are valid, and the cast makes a negative number fail the
                          // test too. In mode 1 TextFeedWait does not wait for the characters, nor
                          // TextPageWait for a press.
                          if (mode < 2) {
                              return adventure->SetTextDisplayMode(mode);
                          }
                          ScriptReport(SRCLOC, u"%u は無効なテキスト送りモード番号です。", mode);
                          return S_OK;
                      });
}

MIRABU_SCRIPT_HANDLER(APS_SetTextOutput) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 1,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          HRESULT hr = S_OK;
                          // Output 1 is the one target accepted. It counts from 1 for the script
                          // and becomes index 0 in both the scene record and the adventure, which
                          // have to agree.
                          if (params.GetInt(0) == 1) {
                              hr = thread->GetRecord() != nullptr
                                       ? thread->GetRecord()->SetTextOutput(0)
                                       : E_FAIL;
                              if (SUCCEEDED(hr)) {
                                  hr = adventure->SetCurrentWindow(0);
                              }
                              if (FAILED(hr)) {
                                  return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                              }
                          } else {
                              ScriptReport(SRCLOC, u"出力先指定が不正です。");
                          }
                          return S_OK;
                      });
}

MIRABU_SCRIPT_HANDLER(APS_SetTextMode) {
    (void)machine;
    return RunCommand(machineTask, thread, keepRunning, 1,
                      [&](AdvPart::CTWork_Adventure* adventure, CParamCtrl3& params) -> HRESULT {
                          HRESULT hr = S_OK;
                          CTaskInfo* window = adventure->GetCurrentWindowTask();
                          // The low four bits hold the mode, and 0 to 2 are accepted: 0x12 passes,
                          // while 0x13 is reported.
                          if ((params.GetInt(0) & 0xF) >= 3) {
                              ScriptReport(SRCLOC, u"モード指定が不正です。");
                          } else if (window == nullptr) {
                              ScriptReport(SRCLOC, u"現在のウインドウがありません。");
                          } else {
                              // The window has no manual line-break mode.
                              hr = AdvWindow::NotImplemented(window);
                              if (FAILED(hr)) {
                                  return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                              }
                          }
                          return S_OK;
                      });
}

} // namespace AdvTextCommands

// Enters the text commands into the table. Ids 1 and 60 both show a text. The highest id is 345,
// so a table needs at least 346 entries to hold the whole set.
void AddTextScriptCommands(ScriptCommandHandler* table, DWORD count) {
    using namespace AdvTextCommands;
    const SScriptCommandEntry entries[] = {
        {1, APS_ShowText},
        {60, APS_ShowText},
        {61, APS_OpenMessageWindow},
        {62, APS_CloseMessageWindow},
        {63, APS_SetMessageWindowVisible},
        {64, APS_WaitMessageWindowMotion},
        {65, APS_FinishMessageWindowMotion},
        {66, APS_EnableSystemTray},
        {67, APS_AddRuby},
        {68, APS_DeleteRuby},
        {69, APS_SetBaseFont},
        {70, APS_SetFontFace},
        {71, APS_AddFontRange},
        {72, APS_SetTextOutput},
        {73, APS_SetTextMode},
        {74, APS_TextIgnored2},
        {75, APS_TextIgnored1},
        {76, APS_TextNop},
        {77, APS_SetMessageWindowSkin},
        {78, APS_SetMessageWindowPosition},
        {79, APS_TextNewLine},
        {80, APS_TextBreak},
        {81, APS_TextBreakAlt},
        {82, APS_TextPageBreak},
        {83, APS_ClearText},
        {84, APS_SetTextSpeaker},
        {339, APS_SetCharEffect},
        {340, APS_AddTextVoice},
        {345, APS_SetTextDisplayMode},
    };
    PlaceScriptCommands(table, count, entries);
}
