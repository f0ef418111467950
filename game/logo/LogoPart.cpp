/*
 * Shows the logo between game start-up and the title, with a part on the root task and a screen
 * task below it. The part starts the screen, waits until that task is no longer active and then
 * hands over to the title. The screen steps through a table of state handlers that share elapsed
 * time and alpha, while its draw proc paints the picture at the current alpha. Its voice stream is
 * picked in Setup but played only when the fade-in is complete.
 */
#include "game/logo/LogoPart.h"

#include <typeinfo>

#include "common/AppFolders.h"
#include "common/ErrorReport.h"
#include "common/Initial.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/main.h"
#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/tasks/WaitScreen.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/PngUtility.h"
#include "game/logo/FlowPart.h"
#include "game/title/TitlePart.h"
#include "lib/app/File.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kLogoFile[] = u"logo.png";
constexpr WCHAR kBrandVoiceFile[] = u"BrandVoice0000.bin";
constexpr DWORD kSystemSoundChannel = 3;
constexpr UINT64 kSkipPressed = 0x1 | 0x2 | 0x80 | 0x100;
constexpr UINT64 kSkipHeld = 0x1000;

// Each group lists the streams one start may pick from.
constexpr DWORD kBrandVoiceStreams[LOGO_BRAND_VOICE_GROUPS][1] = {{0}, {1}, {2}, {3}, {4}};

CTaskWorkAlloc<CTWork_LogoPart> s_LogoPartAlloc;

using StateHandler = HRESULT (*)(CTWrok_Logo* w, DWORD ms);

HRESULT StateEnded(CTWrok_Logo*, DWORD) {
    return S_OK;
}

HRESULT StateHide(CTWrok_Logo* w, DWORD) {
    HideWaitScreen(false);
    w->elapsed = 0;
    w->alpha = 0;
    w->task->Hide();
    w->state = 2;
    return S_OK;
}

// Holds the logo back until the wait screen is gone. Skipping is allowed only from here on, so a
// key pressed earlier doesn't end the logo unseen.
HRESULT StateWaitScreen(CTWrok_Logo* w, DWORD) {
    if (IsWaitScreenShown()) {
        return S_OK;
    }
    w->skippable = true;
    w->task->Show();
    w->state = 3;
    return S_OK;
}

// Moves the elapsed time on, clamped to the phase's length; true in the step that reaches it.
bool PhaseEnds(CTWrok_Logo* w, DWORD ms, DWORD length) {
    w->elapsed += ms;
    if (w->elapsed < length) {
        return false;
    }
    // The clamp keeps alpha within 0 to 255 when a long frame overshoots: at the full length the
    // fade-in gives exactly 255 and the fade-out 255 - 255 = 0.
    w->elapsed = length;
    return true;
}

HRESULT StateFadeIn(CTWrok_Logo* w, DWORD ms) {
    if (PhaseEnds(w, ms, LOGO_FADE_IN_MS)) {
        w->state = 4;
        // PhaseEnds is true in a single step of this state, so the voice starts once, at the
        // volume set at that moment.
        if (g_SoundEnabled) {
            w->voice.SetVolume(
                VolumeToDecibel(static_cast<INT32>(g_SystemInf.GetVolume(kSystemSoundChannel))));
            w->voice.Play(false);
        }
    }
    w->alpha = w->elapsed * 255 / LOGO_FADE_IN_MS;
    return S_OK;
}

// A step of its own that resets the elapsed time; otherwise the hold would begin with the whole
// fade-in already counted.
HRESULT StateFull(CTWrok_Logo* w, DWORD) {
    w->elapsed = 0;
    w->alpha = 255;
    w->state = 5;
    return S_OK;
}

HRESULT StateHold(CTWrok_Logo* w, DWORD ms) {
    if (PhaseEnds(w, ms, LOGO_HOLD_MS)) {
        w->state = 6;
    }
    return S_OK;
}

HRESULT StateFadeOutStart(CTWrok_Logo* w, DWORD) {
    w->elapsed = 0;
    w->state = 7;
    return S_OK;
}

HRESULT StateFadeOut(CTWrok_Logo* w, DWORD ms) {
    if (PhaseEnds(w, ms, LOGO_FADE_OUT_MS)) {
        w->task->Stop();
        w->state = 0;
    }
    w->alpha = 255 - w->elapsed * 255 / LOGO_FADE_OUT_MS;
    return S_OK;
}

// The state number is the index, so the order here must match the numbers the handlers assign.
// Setup enters at 1, and 0 is the end.
constexpr StateHandler kStates[8] = {StateEnded, StateHide, StateWaitScreen,   StateFadeIn,
                                     StateFull,  StateHold, StateFadeOutStart, StateFadeOut};

} // namespace

// ---- part

CTWork_LogoPart::~CTWork_LogoPart() {
    // The screen task may still exist when the part's work goes, so it is stopped here along with
    // its owner.
    StopTaskAndClearSlot(child);
}

CTaskResult StartLogoPart(CTaskInfo* task) {
    SetTaskSystemMode(0);
    if (RefuseAttachedWork(task)) {
        return CTaskResult::Error;
    }
    auto* work = static_cast<CTWork_LogoPart*>(
        AttachTaskWork(task, DeleteTaskWorkProc, &s_LogoPartAlloc, &typeid(CTWork_LogoPart)));
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return CTaskResult::Error;
    }
    const HRESULT hr = StartLogoScreen(&work->child, task, 100, 1000);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // Replaces this start proc on the same task, so the next step waits instead of starting a
    // second logo.
    task->SetMoveProc(CTWork_LogoPart::Wait, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_LogoPart::Wait(CTaskInfo* task) {
    CTWork_LogoPart* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // An empty slot counts as finished just like an inactive task, so both the normal end and a
    // skip lead on to the title.
    if (work->child != nullptr && work->child->IsActive()) {
        return CTaskResult::Continue;
    }
    work->nextStart = StartTitlePart;
    task->SetMoveProc(End, nullptr);
    return CTaskResult::Continue;
}

CTaskResult CTWork_LogoPart::End(CTaskInfo* task) {
    CTWork_LogoPart* work = nullptr;
    if (const HRESULT hr = GetTaskWork(task, &work); FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    // The next start proc is passed by value, so it outlasts the work it was stored in.
    return EndFlowPart(task, work->nextStart);
}

// ---- screen

HRESULT StartLogoScreen(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                        DWORD drawPriority) {
    return StartFlowScreen<CTWrok_Logo>(slot, parent, movePriority, drawPriority);
}

CTWrok_Logo::~CTWrok_Logo() {
    if (texture != nullptr) {
        g_Graphics.DeleteVTexture(texture);
        texture = nullptr;
    }
}

HRESULT CTWrok_Logo::Setup(CTaskInfo* owner) {
    task = owner;
    task->SetMoveProc(LogoScreen_Move, nullptr);
    task->SetDrawProc(LogoScreen_Draw, nullptr);
    // Frees the texture of an earlier Setup, so calling it again doesn't leak one.
    if (texture != nullptr) {
        g_Graphics.DeleteVTexture(texture);
        texture = nullptr;
    }
    CArchiveReader file;
    HRESULT hr = OpenDataFile(&file, kArchive, kLogoFile, nullptr);
    DWORD size = 0;
    if (SUCCEEDED(hr)) {
        hr = file.GetSize32(&size);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadPngForSTexture(&picture, nullptr, file.GetNativeHandle(), size, kLogoFile, 0, true,
                                nullptr, nullptr);
    }
    // Closed before the result is looked at, so the file is let go on failure too.
    file.Close();
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateVTextureFromSource(&texture, &picture, 1, false, kLogoFile, true);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    if (g_SoundEnabled) {
        const DWORD v = PickBrandVoice();
        // A missing voice is reported in a message box but doesn't fail the set-up; the logo then
        // runs on without it.
        if (FAILED(OpenBrandVoice(&voice, v))) {
            DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"",
                        u"ブランドコール音声を再生できませんでした。v=%d", v);
        }
    }
    alpha = 0;
    skippable = false;
    state = 1;
    return S_OK;
}

HRESULT CTWrok_Logo::Update(DWORD ms) {
    // A state outside the table falls back to entry 0, which does nothing.
    const HRESULT hr = kStates[state < 8 ? state : 0](this, ms);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The first mask needs a fresh press, while the second also counts a key that stays down.
    // Stopping the task cuts the logo off without its fade-out.
    if (skippable && ((g_Input.GetPressedActions() & kSkipPressed) != 0 ||
                      (g_Input.GetHeldActions() & kSkipHeld) != 0)) {
        task->Stop();
    }
    return S_OK;
}

HRESULT CTWrok_Logo::Render() {
    const RECT source{0, 0, 800, 600};
    return DrawTexture(&g_Graphics, nullptr, 0, 0, texture, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                       0xFFFFFF, static_cast<WORD>(alpha), 0);
}

CTaskResult LogoScreen_Move(CTaskInfo* task) {
    return FlowScreenMove<CTWrok_Logo>(task);
}

CTaskResult LogoScreen_Draw(CTaskInfo* task) {
    return FlowScreenDraw<CTWrok_Logo, &CTWrok_Logo::Render>(task);
}

// The groups take turns: the low 32 bits of the stored value hold the last group, and each call
// moves on by one. A stored 3 gives group 4, and after the last group the remainder wraps to 0.
DWORD PickBrandVoice() {
    UINT64 value = 0;
    GetGlobalTimeValue(&value);
    const DWORD group = (static_cast<DWORD>(value) + 1) % LOGO_BRAND_VOICE_GROUPS;
    // Only the low half is replaced; the upper 32 bits go back as they were read.
    value = (value & 0xFFFFFFFF00000000ull) | group;
    SetGlobalTimeValue(&value);
    // Taken from the table row, so the random index stays inside it. With one stream per group the
    // remainder is 0 and the random number has no effect yet.
    const DWORD count = static_cast<DWORD>(std::size(kBrandVoiceStreams[group]));
    return kBrandVoiceStreams[group][static_cast<DWORD>(mirabu::CrtRand()) % count];
}

// Finds the stream's window inside the bank and opens the player on it. The player is touched only
// in the last step, so an earlier failure leaves it as it was.
HRESULT OpenBrandVoice(CPavaneAudioPlayer* player, DWORD stream) {
    CArchiveReader bank;
    HRESULT hr = OpenDataFile(&bank, kArchive, kBrandVoiceFile, nullptr);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    CPartialFile window;
    hr = OpenPavaneStreamInBank(&window, &bank, stream);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = player->Open(&window, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}
