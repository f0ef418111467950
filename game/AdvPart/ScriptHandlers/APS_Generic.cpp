/*
 * Holds the general script commands and helpers that other command handlers share. Commands that
 * finish at once go through RunSimple or call AdvEndCommand themselves. Longer ones (click wait,
 * dialogs, movie, save screen, scene refresh) start something and install a continuation with
 * ScenarioSetHandler, which finishes the command. Dialogs, movies and the click wait keep their
 * state in a work object made with LeaveWork and fetched with TakeWork; the save screen uses the
 * one static s_SaveRequest. A handler that returns without AdvEndCommand or a new handler leaves
 * the script on the same command.
 */
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioEngine.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasks/Movie.h"
#include "common/tasksystem/TaskInfo.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "common/windowcontrol/MessageDialog.h"
#include "common/windowcontrol/QueryDialog.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPart.h"
#include "game/SaveData/PrivateSaveData.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr DWORD kDialogDrawPriority = 0xFE00C738;
constexpr DWORD kQueryStyle = 0x10000000;
constexpr DWORD kQueryStyleAutoSelect = 0x10;
// Serves two purposes: the setting APS_GetSetting reads and the kind APS_QueryConfirm passes, so a
// script can ask for the same switch the query obeys.
constexpr DWORD kConfirmQuery = 15;
constexpr UINT64 kFastForward = scenarioaction::kFastForward;

// Shared by the save commands and their continuations over several runs, so only one save request
// can be under way at a time.
SAdvSaveRequest s_SaveRequest;

// The decoded-parameter skeleton of the commands that end at once.
template <typename Body>
HRESULT RunSimple(CScenarioThread* thread, bool* keepRunning, DWORD count, bool skipCheck,
                  Body body) {
    // Commands that pass false, such as APS_SetGlobalFlag3, leave the skip state alone.
    if (skipCheck) {
        CheckScenarioSkip();
    }
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = AdvSetupParams(&params, thread, count);
    if (FAILED(hr)) {
        return hr;
    }
    // A failed body returns before AdvEndCommand, so the script stays on the command. Bodies that
    // merely report a bad value return S_OK to let it go on.
    hr = body(params);
    if (FAILED(hr)) {
        return hr;
    }
    return AdvEndCommand(thread, keepRunning);
}

bool TaskRuns(const CTaskInfo* task) {
    // Null counts as finished, which covers both a task that never started and a cleared slot.
    return task != nullptr && task->IsActive();
}

// A script string in a text buffer of the dialog commands (cut to fit).
std::u16string DialogText(CParamCtrl3* params, DWORD i) {
    std::u16string text = ScriptParamOptionalText(params, i);
    // One place is kept for the terminator: a text of exactly kAdvDialogTextChars characters
    // already loses its last one.
    if (text.size() >= kAdvDialogTextChars) {
        text.resize(kAdvDialogTextChars - 1);
    }
    return text;
}

// The text unescaped into a zeroed dialog buffer; a failure is logged and what was written
// stays.
void UnescapeInto(WCHAR (&buffer)[kAdvDialogTextChars], const std::u16string& text) {
    // The zeros end the string: UnescapeScriptText writes a terminator only when it runs out of
    // room.
    std::fill(std::begin(buffer), std::end(buffer), WCHAR{0});
    const HRESULT hr = UnescapeScriptText(buffer, kAdvDialogTextChars, text.c_str());
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

void UpdateClickWaitIcon(AdvPart::CTWork_Adventure* adventure) {
    const HRESULT hr = adventure->UpdateWaitIcon(g_AutoMode != 0, g_SkipMode != 0,
                                                 g_Input.IsActionDown(kFastForward, 0));
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr); // the icon only shows the wait
    }
}

DWORD QueryStyle() {
    // Read for each query, so a changed setting counts from the next dialog on.
    return kQueryStyle | (g_SystemInf.IsAutoSelectDefault() ? kQueryStyleAutoSelect : 0);
}

// The dialog's task is stored in the thread's work, where APS_MessageBoxContinue polls it and the
// work's destructor stops it. work must therefore be the object LeaveWork gave, not a local.
HRESULT StartMessageBox(CTaskInfo* machineTask, CScenarioThread* thread,
                        AdvPart::CTWork_Adventure* adventure, CZuiWork_Dialog* work,
                        const WCHAR* message, DWORD kind) {
    const HRESULT hr =
        StartMessageDialogVx(&work->dialogTask, machineTask, 0, kDialogDrawPriority,
                             &adventure->openedByMouse, message, CONFIRM_ALWAYS, kind, 0);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ScenarioSetHandler(thread, APS_MessageBoxContinue, nullptr);
}

// Common start of both queries; confirmKind decides whether a setting can suppress the dialog.
// Parameter 0 is the message, 1 and 2 are the captions. The dialog gets a pointer to work->answer,
// so the answer lives in the thread's work until APS_QueryContinue reads it.
HRESULT StartQuery(CTaskInfo* machineTask, CScenarioThread* thread, DWORD confirmKind) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    AdvModesOff();
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 3);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Dialog* work = nullptr;
    hr = LeaveWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    WCHAR message[kAdvDialogTextChars];
    UnescapeInto(message, DialogText(&params, 0));
    // record keeps pointers into these strings and into message, so they must stay alive until
    // StartQueryDialogVx returns.
    std::u16string captions[2];
    SQueryRecord record;
    record.message = message;
    for (DWORD i = 0; i < 2; ++i) {
        // A missing caption gives the dialog's own.
        if (params.GetWideString(1 + i, &captions[i])) {
            record.captions[i] = captions[i].c_str();
        }
    }
    record.style = QueryStyle();
    record.kind = confirmKind;
    hr = StartQueryDialogVx(&work->dialogTask, machineTask, 0, kDialogDrawPriority, &work->answer,
                            &access.adventure->openedByMouse, record);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // A switched-off confirmation shows nothing; this query then answers no.
    if (hr == 1 && confirmKind == kConfirmQuery) {
        // 2 reads as no in APS_QueryContinue, which takes only 1 for yes. The result 1 tested
        // above is S_FALSE, a success code, so the FAILED test let it through.
        work->answer = 2;
    }
    return ScenarioSetHandler(thread, APS_QueryContinue, nullptr);
}

// Moves the save screen's request into place and opens it.
HRESULT OpenSaveScreen() {
    SAdvSaveRequest& save = s_SaveRequest;
    // Starts from a fresh request each time, so flags of an earlier save, such as
    // SAVEWIN_CLEAR_SAVE, do not carry over.
    save.request = SaveDataWindowRequest{};
    save.mouseMode = 0;
    save.request.mode = SAVEWIN_MODE_SAVE;
    save.request.flags = SAVEWIN_CAPTURE | SAVEWIN_NO_LOAD;
    if (save.clearSave != 0) {
        save.request.flags |= SAVEWIN_CLEAR_SAVE;
    }
    // Points into the static request, so the address stays valid after this function returns.
    save.request.mouseFlag = &save.mouseMode;
    const HRESULT hr = OpenSaveDataWindow(&save.request);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return S_OK;
}

// The clear-data save is a new game only for the saves of its own save screen.
void PutStartKindBack(AdvPart::CTWork_Adventure* adventure) {
    if (s_SaveRequest.clearSave != 0) {
        // clearSave is reset along with it, so a second call changes nothing, and an ordinary
        // save, with clearSave 0, leaves startKind alone.
        adventure->saveData.startKind = s_SaveRequest.savedStartKind;
        s_SaveRequest.clearSave = 0;
    }
}

// ---- the checked formatter

struct SConversion {
    std::u16string spec; // '%' .. conversion letter, as the formatter takes it
    bool integer = false;
};

// Parses the conversion at format[*at] (after '%'); false for one that is refused.
bool ParseConversion(const WCHAR* format, size_t* at, SConversion* out) {
    // Works on a copy of the position and moves *at only once a character stands where the
    // conversion letter belongs. If that letter is then refused, *at is already behind it; for a
    // refused width it is still just after '%'. "%5d" gives the spec "%5d" and leaves *at behind
    // the d.
    size_t i = *at;
    std::u16string spec = u"%";
    while (format[i] == u'-' || format[i] == u'+' || format[i] == u'0' || format[i] == u' ' ||
           format[i] == u'#') {
        spec += format[i++];
    }
    const auto digits = [&] {
        size_t n = 0;
        // Takes at most four digits and fails if a fifth follows: 9999 passes, 12345 stops after
        // 1234. No digits at all is fine, so "%d" and "%.d" go through.
        while (format[i] >= u'0' && format[i] <= u'9' && n < 4) {
            spec += format[i++];
            ++n;
        }
        return !(format[i] >= u'0' && format[i] <= u'9');
    };
    if (!digits()) {
        return false; // a width past 9999 is no message's
    }
    if (format[i] == u'.') {
        spec += format[i++];
        if (!digits()) {
            return false;
        }
    }
    bool wide = false;
    if (format[i] == u'l' || format[i] == u'w') {
        // The l or w is held back, not copied: integers get an l, texts get nothing. So "%wd"
        // becomes "%ld" and "%ls" becomes "%s". Only one prefix letter is taken, so in "%lld" the
        // second l is refused as a conversion.
        wide = true;
        ++i;
    } else if (format[i] == u'h') {
        spec += format[i++];
    }
    const WCHAR c = format[i];
    if (c == 0) {
        return false;
    }
    *at = i + 1;
    switch (c) {
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
        case u'o':
        case u'c':
            if (wide) {
                spec += u'l';
            }
            spec += c;
            out->integer = true;
            break;
        case u's':
            // Flags, digits and the point cannot end in h, so an h here can only be the length
            // prefix.
            if (spec.back() == u'h') {
                return false; // narrow text: the arguments are wide
            }
            spec += u's';
            out->integer = false;
            break;
        default:
            return false; // %n, %p, %S, floating point, '*' and the rest
    }
    out->spec = std::move(spec);
    return true;
}

// ---- handler pieces

HRESULT StartSaveContinuation(CScenarioThread* thread) {
    return ScenarioSetHandler(thread, APS_SaveContinue, nullptr);
}

} // namespace

// The parking handler: it neither moves the thread on nor sets keepRunning, so a thread given it
// waits until another handler is installed.
APS_HANDLER(ReturnZero) {
    return S_OK;
}

void AdvModesOff() {
    SetForcedSkip(false);
    ClearAutoAndSkipModes();
}

// Writes the script's "rv" variable. Callers choose what a missing one means: APS_QueryContinue
// fails, APS_GetSetting goes on.
HRESULT SetRv(INT32 value) {
    INT32* rv = GetScriptRv();
    if (rv == nullptr) {
        return E_FAIL;
    }
    *rv = value;
    return S_OK;
}

// at is the caller's SRCLOC, so the log names the place of the failure and not this helper. hr
// comes back unchanged, which allows "return AdvFail(...)".
HRESULT AdvFail(const SSrcLocation* at, HRESULT hr) {
    LogHResultError(at, hr);
    return hr;
}

// Ends a command by moving the thread to the next one, so a second call for the same command would
// skip one. keepRunning is set only after that worked. With null the flag stays as it was, and the
// next command is left for the next frame.
HRESULT AdvEndCommand(CScenarioThread* thread, bool* keepRunning) {
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    if (keepRunning != nullptr) {
        *keepRunning = true;
    }
    return S_OK;
}

// Logs a failure itself, so callers just return hr. Use the adventure pointer in access only after
// a success.
HRESULT AdvAccess(CTaskInfo* machineTask, SAdvScriptAccess* access) {
    const HRESULT hr = GetAdventureWork(machineTask, access);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT AdvSetupParams(CParamCtrl3* params, CScenarioThread* thread, DWORD count) {
    const HRESULT hr = ScriptSetupParams(params, thread, count);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Hands out the shared request itself, not a copy, so a change made through the pointer is seen by
// the save continuations.
SAdvSaveRequest* GetAdvSaveRequest() {
    return &s_SaveRequest;
}

// A dialog does not outlive its work: it may hold a pointer to the work's answer field, so its
// task is stopped before the memory goes.
CZuiWork_Dialog::~CZuiWork_Dialog() {
    StopTaskAndClearSlot(dialogTask);
    dialogTask = nullptr;
}

CZuiWork_Movie::~CZuiWork_Movie() {
    StopTaskAndClearSlot(movieTask);
    movieTask = nullptr;
}

HRESULT UnescapeScriptText(WCHAR* destination, size_t capacity, const WCHAR* source) {
    if (destination == nullptr || source == nullptr || destination == source || capacity == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    size_t out = 0;
    for (const WCHAR* p = source; *p != 0; ++p) {
        // With capacity 4, three characters are stored; a fourth ends in a cut, terminated text
        // and E_FAIL.
        if (out + 1 >= capacity) {
            destination[out] = 0;
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_FAIL;
        }
        WCHAR c = *p;
        if (c == u'\\') {
            const WCHAR escaped = *++p;
            if (escaped == 0) {
                break; // a backslash at the end
            }
            if (escaped == u'\\') {
                c = u'\\';
            } else if (escaped == u'n') {
                c = u'\n';
            } else if (escaped == u'q') {
                c = u'"';
            } else {
                continue;
            }
        }
        destination[out++] = c;
    }
    return S_OK;
}

// Formats a script text with arguments whose types are known only at run time. Each conversion is
// parsed, matched with the next argument and formatted alone, so a mismatch is refused with
// E_INVALIDARG before the formatter sees it. A refusal leaves out empty, since the text is copied
// only at the end. Surplus arguments are ignored.
HRESULT FormatScriptMessage(WCHAR* out, size_t capacity, const WCHAR* format,
                            const SScriptFormatArg* args, DWORD count) {
    if (out == nullptr || capacity == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    out[0] = 0;
    if (format == nullptr) {
        return S_OK;
    }
    std::u16string text;
    DWORD next = 0;
    WCHAR piece[kAdvDialogTextChars];
    for (size_t i = 0; format[i] != 0;) {
        if (format[i] != u'%') {
            text += format[i++];
            continue;
        }
        if (format[i + 1] == u'%') {
            text += u'%';
            i += 2;
            continue;
        }
        // Steps past '%', where ParseConversion expects to start; on success it leaves i behind
        // the conversion letter.
        ++i;
        SConversion conversion;
        if (!ParseConversion(format, &i, &conversion)) {
            ADV_REPORT(u"書式の変換指定が不正です。: pos=%u", static_cast<DWORD>(i));
            return E_INVALIDARG;
        }
        if (next >= count || args == nullptr) {
            ADV_REPORT(u"書式の引数が足りません。: arg=%u", next + 1);
            return E_INVALIDARG;
        }
        const SScriptFormatArg& arg = args[next];
        // The formatter is given a text pointer for %s and a number for the rest; this test keeps
        // the two from being mixed.
        if (arg.isInteger != conversion.integer) {
            ADV_REPORT(u"書式の引数の型が一致しません。: arg=%u", next + 1);
            return E_INVALIDARG;
        }
        ++next;
        if (conversion.integer) {
            mirabu::FormatW(piece, kAdvDialogTextChars, conversion.spec.c_str(), arg.integer);
        } else {
            mirabu::FormatW(piece, kAdvDialogTextChars, conversion.spec.c_str(),
                            arg.text != nullptr ? arg.text : u"");
        }
        text += piece;
    }
    HRESULT hr = S_OK;
    // With capacity 10 a text of 12 characters keeps 9, followed by the terminator. S_FALSE tells
    // the caller of the cut but still counts as success.
    if (text.size() >= capacity) {
        LogPrintf(SRCLOC, LogLevelError, u"error : message cut at %u characters",
                  static_cast<DWORD>(capacity - 1));
        text.resize(capacity - 1);
        hr = S_FALSE;
    }
    std::copy(text.begin(), text.end(), out);
    out[text.size()] = 0;
    return hr;
}

// ---- global flags, values, settings

APS_HANDLER(APS_SetSceneFlag) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        const DWORD scene = static_cast<DWORD>(p.GetInt(0));
        // A negative number becomes a large DWORD and is refused too. A bad scene is only
        // reported; the script goes on.
        if (scene < 20) {
            SetGlobalFlagSetA(scene);
        } else {
            ADV_REPORT(u"シーン番号が不正です。");
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetGlobalFlag) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        // The number wraps at 32: 33 & 31 is 1, so 33 sets the same flag as 1. Without the mask a
        // shift of 32 or more would be undefined.
        OrGlobalFlags(1u << (static_cast<DWORD>(p.GetInt(0)) & 31));
        return S_OK;
    });
}

APS_HANDLER(APS_SetGlobalFlagB) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        const INT32 bit = p.GetInt(0);
        // 0 is refused here, unlike in APS_SetGlobalFlag, where it is the first bit.
        if (bit >= 1) {
            SetGlobalFlagSetB(static_cast<DWORD>(bit));
        } else {
            ADV_REPORT(u"０以下の値は指定できません。");
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetGlobalFlag3) {
    return RunSimple(thread, keepRunning, 1, false, [](CParamCtrl3& p) {
        SetGlobalFlag3(static_cast<DWORD>(p.GetInt(0)));
        return S_OK;
    });
}

APS_HANDLER(APS_GetGlobalFlag3) {
    return RunSimple(thread, keepRunning, 2, false, [](CParamCtrl3& p) {
        // Parameter 0 is the variable written to and 1 the flag number; with no variable the
        // result is dropped.
        INT32* out = p.GetRef(0);
        const INT32 value = IsGlobalFlag3(static_cast<DWORD>(p.GetInt(1))) ? 1 : 0;
        if (out != nullptr) {
            *out = value;
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetSessionValue) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        SetSessionValue(static_cast<DWORD>(p.GetInt(0)));
        return S_OK;
    });
}

APS_HANDLER(APS_GetSessionValue) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        if (INT32* out = p.GetRef(0); out != nullptr) {
            *out = static_cast<INT32>(GetSessionValue());
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetSaveHeaderFlag) {
    return RunSimple(thread, keepRunning, 1, false, [](CParamCtrl3& p) {
        // Changes the session's header first, then hands it to the live save data. If that fails,
        // the bit stays set in the header and the script stays on the command.
        g_SessionHeader.flagBits |= 1u << (static_cast<DWORD>(p.GetInt(0)) & 31);
        const HRESULT hr = g_LiveSaveData.SetSaveInfo(&g_SessionHeader);
        return FAILED(hr) ? AdvFail(SRCLOC, hr) : S_OK;
    });
}

APS_HANDLER(APS_SetSceneParamValue) {
    return RunSimple(thread, keepRunning, 1, true, [thread](CParamCtrl3& p) {
        if (CLocalSceneParam* record = thread->GetRecord(); record != nullptr) {
            record->SetScriptValue(static_cast<DWORD>(p.GetInt(0)));
        }
        return S_OK;
    });
}

// Answers with 0 or 1 in "rv": setting 0 asks whether a screen effect flag is on, setting 1
// whether the confirmation of APS_QueryConfirm is. An unknown number is reported and gives 0.
APS_HANDLER(APS_GetSetting) {
    return RunSimple(thread, keepRunning, 1, true, [](CParamCtrl3& p) {
        const DWORD setting = static_cast<DWORD>(p.GetInt(0));
        INT32 value = 0;
        if (setting == 0) {
            value = g_SystemInf.GetScreenEffectFlags(false) != 0 ? 1 : 0;
        } else if (setting == 1) {
            value = g_SystemInf.IsConfirmationEnabled(kConfirmQuery) ? 1 : 0;
        } else {
            ADV_REPORT(u"設定番号が不正です。: val=%u", setting);
        }
        SetRv(value); // without "rv" the command logs and goes on
        return S_OK;
    });
}

APS_HANDLER(APS_PadVibration) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    return RunSimple(thread, keepRunning, 3, true, [&](CParamCtrl3& p) {
        const DWORD type = static_cast<DWORD>(p.GetInt(0));
        const DWORD speed = static_cast<DWORD>(p.GetInt(1));
        const DWORD duration = static_cast<DWORD>(p.GetInt(2));
        // Both checks are made before either report, so a command with two bad values reports
        // both.
        const bool typeOk = type < 2;
        const bool speedOk = speed <= 10;
        if (!typeOk) {
            ADV_REPORT(u"第１引数：振動タイプの値は 0 ～ %u の範囲で指定してください。", 1u);
        }
        if (!speedOk) {
            ADV_REPORT(u"第２引数：速度は 0 ～ 10 の範囲で指定してください。");
        }
        if (typeOk && speedOk) {
            // Speed 0 to 10 is spread over 65535 in elevenths: 1 gives 5957, 10 gives 59577.
            // Multiplying before dividing keeps the precision, and the range check keeps the
            // product from overflowing. A failure is only logged, so vibration does not hold up
            // the script.
            const HRESULT set =
                access.adventure->SetPadVibration(type, type, duration, speed * 65535 / 11);
            if (FAILED(set)) {
                LogHResultError(SRCLOC, set);
            }
        }
        return S_OK;
    });
}

APS_HANDLER(APS_SetTrayButton) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    return RunSimple(thread, keepRunning, 2, true, [&](CParamCtrl3& p) {
        const DWORD button = static_cast<DWORD>(p.GetInt(0));
        if (button >= 4) {
            ADV_REPORT(u"第１引数：設定項目の値は 0 ～ %u の範囲で指定してください。", 3u);
        } else {
            // A failure here, unlike a bad button number, leaves the script on the command.
            const HRESULT set = access.adventure->SetTrayButtonEnabled(button, p.GetInt(1) != 0);
            if (FAILED(set)) {
                return AdvFail(SRCLOC, set);
            }
        }
        return S_OK;
    });
}

APS_HANDLER(APS_AllowDungeonSave) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    access.adventure->saveData.dungeonSaveAllowed = 1;
    return AdvEndCommand(thread, keepRunning);
}

// ---- child adventure, end, halt

APS_HANDLER(APS_ReturnFromChildAdventure) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    // Only mode 3 ends a child adventure. In the other modes the script simply carries on behind
    // this command, so it can also be played on its own.
    if (access.adventure->advMode == 3) {
        // The adventure puts the parent scenario back; this thread does not move on.
        return ScriptLogFailure(SRCLOC, access.adventure->EndChildAdventure());
    }
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_IsChildAdventure) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    // Any mode but 0 counts, a wider test than the mode 3 of APS_ReturnFromChildAdventure.
    SetRv(access.adventure->advMode != 0 ? 1 : 0); // without "rv" the command logs and goes on
    return AdvEndCommand(thread, keepRunning);
}

APS_HANDLER(APS_EndAdventure) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    // The thread stays on the command while the adventure ends.
    access.adventure->RequestEnd();
    return S_OK;
}

APS_HANDLER(APS_HaltScript) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // Stops the script without ending the adventure: the thread is parked on ReturnZero and no end
    // is requested, in contrast to APS_EndAdventure.
    access.adventure->scriptHalted = true;
    access.adventure->autoAdvanceBlocked = false;
    return ScenarioSetHandler(thread, ReturnZero, nullptr);
}

// ---- scene refresh

APS_HANDLER(APS_RefreshScene) {
    // First half of the refresh: sounds, effects, message window and system tray go before the
    // scene textures are released. APS_RefreshSceneContinue restores the textures and ends the
    // command.
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    SetForcedSkip(false);
    DeleteAllSoundObjects();
    access.adventure->StopEffects();
    hr = access.adventure->HideMessageWindow(false);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    SetTaskVisible(access.adventure->systemTrayTask, false);
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    hr = access.adventure->ReleaseSceneTextures(true);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ScenarioSetHandler(thread, APS_RefreshSceneContinue, nullptr);
}

APS_HANDLER(APS_RefreshSceneContinue) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    hr = access.adventure->RestoreSceneTextures(true);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return AdvEndCommand(thread, nullptr);
}

// ---- save screen

APS_HANDLER(APS_SaveClearData) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    // Read before PrepareClearSave, so that the kind put back later is the one from before the
    // call.
    const BYTE previous = access.adventure->saveData.startKind;
    hr = g_pGame != nullptr ? g_pGame->PrepareClearSave(machineTask) : HR_MISSING_OBJECT;
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // Filled only after the preparation succeeded, so a failure above does not mark a clear save
    // as pending for PutStartKindBack.
    s_SaveRequest.savedStartKind = previous;
    s_SaveRequest.mouseMode = 0;
    s_SaveRequest.clearSave = 1;
    if (CLocalSceneParam* record = thread->GetRecord(); record != nullptr) {
        // 6 is the length of the title in characters; it has to change with the text.
        record->SetSaveTitle(u"クリアデータ", 6);
    }
    // 1 means yes for APS_SaveContinue, so an answer left untouched opens the save screen.
    s_SaveRequest.answer = 1;
    StartQueryDialogInter(nullptr, &s_SaveRequest.answer, nullptr,
                          u"クリアデータをセーブしますか？", u"はい", u"いいえ", nullptr, nullptr,
                          QueryStyle(), CONFIRM_ALWAYS);
    return StartSaveContinuation(thread);
}

APS_HANDLER(APS_OpenSaveScreen) {
    AdvModesOff();
    // No question is asked here, so the answer is preset to yes and APS_SaveContinue goes straight
    // to the save screen.
    s_SaveRequest.answer = 1;
    s_SaveRequest.mouseMode = 0;
    s_SaveRequest.clearSave = 0;
    return StartSaveContinuation(thread);
}

APS_HANDLER(APS_SaveContinue) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    if (s_SaveRequest.answer != 1) {
        // startKind goes back on each way out: here after a no, below if the screen fails to open,
        // and otherwise in APS_SaveScreenClosed. A new exit needs the same call.
        PutStartKindBack(access.adventure);
        return AdvEndCommand(thread, nullptr);
    }
    hr = OpenSaveScreen();
    if (FAILED(hr)) {
        PutStartKindBack(access.adventure);
        return hr;
    }
    // The save screen is an interrupt root: this runs again once it has closed.
    return ScenarioSetHandler(thread, APS_SaveScreenClosed, nullptr);
}

APS_HANDLER(APS_SaveScreenClosed) {
    SAdvScriptAccess access;
    const HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    // Must wait until the screen has closed: put back earlier, the old start kind would be in
    // place while the clear save is written.
    PutStartKindBack(access.adventure);
    return AdvEndCommand(thread, keepRunning);
}

// ---- click wait

APS_HANDLER(APS_WaitClick) {
    // Sets the wait up once: the work keeps the parameter, the icon is shown, and
    // APS_WaitClickContinue then polls until the player moves on.
    SAdvScriptAccess access;
    HRESULT hr = GetAdventureWork(machineTask, &access);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    CZuiWork_Button* work = nullptr;
    hr = LeaveWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    CheckScenarioSkip();
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    work->allowFastForward = params.GetInt(0) != 0 ? 1 : 0;
    // Without fast-forward, auto and skip modes end as well, since APS_WaitClickContinue takes
    // either of them as a click. This has to come before the g_AutoMode test below.
    if (work->allowFastForward == 0) {
        ClearAutoAndSkipModes();
    }
    SetForcedSkip(false);
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    if (g_AutoMode != 0) {
        adventure->UpdateTrayAutoWait();
    }
    SetTaskVisible(adventure->waitIconTask, true);
    adventure->SetTextWaitState(true);
    adventure->SetWaitIconMode(0);
    UpdateClickWaitIcon(adventure);
    return ScenarioSetHandler(thread, APS_WaitClickContinue, nullptr);
}

// The way back from the menu, as given to CheckMenuRequest. It returns to the polling and not to
// APS_WaitClick, so the parameter is not read again and the work keeps its allowFastForward.
APS_HANDLER(APS_WaitClickResume) {
    return ScenarioSetHandler(thread, APS_WaitClickContinue, nullptr);
}

APS_HANDLER(APS_WaitClickContinue) {
    SAdvScriptAccess access;
    HRESULT hr = GetAdventureWork(machineTask, &access);
    CZuiWork_Button* work = nullptr;
    if (SUCCEEDED(hr)) {
        hr = TakeWork(thread, &work);
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return hr;
    }
    AdvPart::CTWork_Adventure* adventure = access.adventure;
    // Set again on each run, so a wait taken up after the menu needs no setup of its own.
    adventure->SetWaitIconMode(0);
    adventure->SetTrayClientFunctions(TrayFunctionSave | TrayFunctionLoad);
    adventure->SetTextWaitState(true);
    adventure->SetWaitIconMode(0);
    UpdateClickWaitIcon(adventure);
    HRESULT menuResult = S_OK;
    // Asked before the click is looked at, so an input that opens the menu does not also end the
    // wait.
    if (access.adventure->CheckMenuRequest(&menuResult, thread, 0, APS_WaitClickResume, nullptr)) {
        return menuResult;
    }
    bool passes = IsAdvanceRequested(nullptr) || g_AutoMode != 0 || g_SkipMode != 0;
    // With allowFastForward 0, a key that is down but not newly pressed cancels all three reasons
    // to pass, so a player who has held it through earlier commands still stops here.
    if (work->allowFastForward == 0 && g_Input.IsActionDown(kFastForward, 0) &&
        !g_Input.IsActionInSet1(kFastForward, 0)) {
        passes = false; // held from before: only a new press passes
    }
    if (!passes) {
        return S_OK;
    }
    // Cleared only once the wait is over; the early returns above leave the wait state on.
    adventure->SetTextWaitState(false);
    hr = AdvEndCommand(thread, nullptr);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
    }
    return hr;
}

// ---- queries and message boxes

APS_HANDLER(APS_QueryYesNo) {
    return StartQuery(machineTask, thread, CONFIRM_ALWAYS);
}

APS_HANDLER(APS_QueryConfirm) {
    // This query obeys the confirmation setting; with it switched off, the script gets 0 in "rv"
    // and no dialog appears.
    return StartQuery(machineTask, thread, kConfirmQuery);
}

// Polls: the handler stays installed while the dialog task is active, and S_OK without
// AdvEndCommand keeps the script waiting.
APS_HANDLER(APS_QueryContinue) {
    CZuiWork_Dialog* work = nullptr;
    HRESULT hr = TakeWork(thread, &work);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    if (TaskRuns(work->dialogTask)) {
        return S_OK;
    }
    // An answer of 1 gives 1, any other value 0. Without "rv" the command fails, because the
    // script could not learn the answer.
    hr = SetRv(work->answer == 1 ? 1 : 0);
    if (FAILED(hr)) {
        return hr;
    }
    return AdvEndCommand(thread, nullptr);
}

APS_HANDLER(APS_MessageBox) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    AdvModesOff();
    CParamCtrl3 params(thread->GetParamAccess());
    hr = AdvSetupParams(&params, thread, 1);
    if (FAILED(hr)) {
        return hr;
    }
    CZuiWork_Dialog* work = nullptr;
    hr = LeaveWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    WCHAR message[kAdvDialogTextChars];
    UnescapeInto(message, DialogText(&params, 0));
    return StartMessageBox(machineTask, thread, access.adventure, work, message, 0);
}

APS_HANDLER(APS_MessageBoxFormat) {
    SAdvScriptAccess access;
    HRESULT hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    AdvModesOff();
    // Carries the argument types: bit 0 belongs to the first format argument, which is parameter
    // 2. A mask of 5 with three arguments means number, text, number.
    const DWORD mask = thread->GetParamAccess()->GetCode().GetValue();
    CParamCtrl3 params(thread->GetParamAccess());
    DWORD n = 0;
    hr = ScriptSetupAllParams(&params, thread, 0, &n);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    CZuiWork_Dialog* work = nullptr;
    hr = LeaveWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    WCHAR message[kAdvDialogTextChars] = {};
    DWORD kind = 0;
    // n counts the kind and the format too, so 2 is the least. With fewer the box still opens,
    // empty, and the script goes on after it.
    if (n < 2) {
        ADV_REPORT(u"引数が足りません。");
    } else {
        kind = static_cast<DWORD>(params.GetInt(0));
        if (kind >= 5) {
            ADV_REPORT(u"第１引数の値が不正です。");
            kind = 0;
        }
        DWORD count = n - 2;
        // Further arguments are dropped, and a format that uses them is then refused by
        // FormatScriptMessage. The cap must stay at 32 or below, because each argument takes one
        // bit of the mask.
        if (count > kAdvFormatArgMax) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            count = kAdvFormatArgMax;
        }
        // Sized in advance: args holds pointers into these strings, and a vector that grew could
        // move them.
        std::vector<std::u16string> texts(count);
        std::vector<SScriptFormatArg> args(count);
        for (DWORD i = 0; i < count; ++i) {
            args[i].isInteger = (mask >> i & 1) != 0;
            if (args[i].isInteger) {
                args[i].integer = params.GetInt(i + 2);
            } else {
                texts[i] = DialogText(&params, i + 2);
                args[i].text = texts[i].c_str();
            }
        }
        WCHAR format[kAdvDialogTextChars];
        UnescapeInto(format, DialogText(&params, 1));
        // The result is not tested: a refused format shows an empty box, a cut one the text that
        // fits.
        FormatScriptMessage(message, kAdvDialogTextChars, format, args.data(), count);
    }
    return StartMessageBox(machineTask, thread, access.adventure, work, message, kind);
}

APS_HANDLER(APS_MessageBoxContinue) {
    CZuiWork_Dialog* work = nullptr;
    const HRESULT hr = TakeWork(thread, &work);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    // Unlike a query, the box gives the script nothing back: once its task has ended, "rv" is left
    // as it was.
    if (TaskRuns(work->dialogTask)) {
        return S_OK;
    }
    return AdvEndCommand(thread, nullptr);
}

// ---- movie

APS_HANDLER(APS_PlayMovie) {
    // The parameters are set up before the modes change, so a command that fails here leaves auto
    // and skip as they were.
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = AdvSetupParams(&params, thread, 2);
    if (FAILED(hr)) {
        return hr;
    }
    AdvModesOff();
    SAdvScriptAccess access;
    hr = AdvAccess(machineTask, &access);
    if (FAILED(hr)) {
        return hr;
    }
    hr = access.adventure->HideMessageWindow(false);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    CZuiWork_Movie* work = nullptr;
    hr = LeaveWork(thread, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // The second parameter is brought to 0 or 1, so any non-zero value counts as 1. The task goes
    // into the thread's work, whose destructor stops a movie still running.
    hr = StartMovie(&work->movieTask, machineTask, static_cast<DWORD>(params.GetInt(0)),
                    params.GetInt(1) != 0 ? 1 : 0);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    return ScenarioSetHandler(thread, APS_PlayMovieContinue, nullptr);
}

APS_HANDLER(APS_PlayMovieContinue) {
    CZuiWork_Movie* work = nullptr;
    const HRESULT hr = TakeWork(thread, &work);
    if (FAILED(hr)) {
        return AdvFail(SRCLOC, hr);
    }
    if (TaskRuns(work->movieTask)) {
        return S_OK;
    }
    return AdvEndCommand(thread, nullptr);
}

void AddGenericScriptCommands(ScriptCommandHandler* table, DWORD count) {
    // One row for each command a script can start. The continuations are left out, since other
    // handlers install them.
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kAdvSetSceneParamValueId, APS_SetSceneParamValue},
        {kAdvWaitClickId, APS_WaitClick},
        {kAdvGetSettingId, APS_GetSetting},
        {kAdvRefreshSceneId, APS_RefreshScene},
        {kAdvSaveClearDataId, APS_SaveClearData},
        {kAdvSetSceneFlagId, APS_SetSceneFlag},
        {kAdvReturnFromChildId, APS_ReturnFromChildAdventure},
        {kAdvIsChildAdventureId, APS_IsChildAdventure},
        {kAdvEndAdventureId, APS_EndAdventure},
        {kAdvPlayMovieId, APS_PlayMovie},
        {kAdvSetSessionValueId, APS_SetSessionValue},
        {kAdvGetSessionValueId, APS_GetSessionValue},
        {kAdvOpenSaveScreenId, APS_OpenSaveScreen},
        {kAdvQueryYesNoId, APS_QueryYesNo},
        {kAdvMessageBoxId, APS_MessageBox},
        {kAdvMessageBoxFormatId, APS_MessageBoxFormat},
        {kAdvSetGlobalFlagId, APS_SetGlobalFlag},
        {kAdvQueryConfirmId, APS_QueryConfirm},
        {kAdvPadVibrationId, APS_PadVibration},
        {kAdvHaltScriptId, APS_HaltScript},
        {kAdvSetTrayButtonId, APS_SetTrayButton},
        {kAdvSetGlobalFlagBId, APS_SetGlobalFlagB},
        {kAdvSetGlobalFlag3Id, APS_SetGlobalFlag3},
        {kAdvGetGlobalFlag3Id, APS_GetGlobalFlag3},
        {kAdvSetSaveHeaderFlagId, APS_SetSaveHeaderFlag},
        {kAdvAllowDungeonSaveId, APS_AllowDungeonSave},
    };
    for (const auto& entry : entries) {
        // count is the table's length, so a smaller table just lacks the higher ids.
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
