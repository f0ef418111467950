/*
 * Plays the sub-animation of the adventure scene's 3D object, turns its values into the settings
 * record and draws the fade fill from that record. The move procedure calls Step, which advances
 * the animation and has Evaluate copy the tracks that have keys; the draw procedure then calls
 * Draw, which reads the result. Init must run first: it installs these procedures and sets phase
 * 1, which the next Step turns into ready, and until then Draw does nothing. Scripts and saves
 * reach the same record through GetSettings and SetSettings.
 */
#include "game/AdvPart/AdvPartWedObjectWork.h"

#include <algorithm>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/DataFile.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace {

constexpr WCHAR kObjectArchive[] = u"o3d.arc";
constexpr WCHAR kAnimationFolder[] = u"anim\\";
constexpr WCHAR kModelExtension[] = u".wed";
constexpr RECT kScreenRect = {0, 0, 800, 600};

using PhaseStep = HRESULT (*)(CTWork_AdvWedObject* work, DWORD elapsedMs);

HRESULT PhaseNothing(CTWork_AdvWedObject*, DWORD) {
    return S_OK;
}

// Runs once after a successful Init: moving on to phase 2 selects a step that does nothing.
HRESULT PhaseReady(CTWork_AdvWedObject* work, DWORD) {
    work->ready = true;
    work->phase = 2;
    return S_OK;
}

// Indexed by the work's phase. Entry 1 is the only one with an effect, and entry 0 also serves
// phases beyond the table.
constexpr PhaseStep kPhaseSteps[] = {PhaseNothing, PhaseReady, PhaseNothing, PhaseNothing,
                                     PhaseNothing};

// A colour component of the value set, 0..255.
DWORD ColourByte(float value) {
    // Clamping comes before the conversion because a negative or too large float has no defined
    // DWORD value. The fraction is dropped: -5 gives 0, 127.9 gives 127 and 300 gives 255.
    return static_cast<DWORD>(std::clamp(value, 0.0f, 255.0f));
}

// Packs consecutive components as 0xAARRGGBB: 255, 128, 0, 64 become 0x40FF8000 with alpha and
// 0x00FF8000 without, in which case the fourth component is not read.
DWORD ColourWord(const AdvPart::SSubAnimationValues& values, DWORD slot, bool withAlpha) {
    const DWORD rgb = (ColourByte(values.Float(slot)) << 16) |
                      (ColourByte(values.Float(slot + 1)) << 8) |
                      ColourByte(values.Float(slot + 2));
    return withAlpha ? rgb | (ColourByte(values.Float(slot + 3)) << 24) : rgb;
}

CTaskResult WedObjectMoveProc(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = GetAdvWedObjectWork(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Step(g_FrameElapsedMs);
    }
    if (FAILED(hr)) {
        // The error is recorded for the program's exit as well as returned to the task system.
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

CTaskResult WedObjectDrawProc(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = GetAdvWedObjectWork(task, &work);
    // A BeginScene that fails is not treated as an error: hr keeps its success value and this
    // frame is simply not drawn.
    if (SUCCEEDED(hr) && SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.RestoreDefaultStates();
        g_Graphics.ResetViewport();
        hr = work->Draw();
        // Closes the scene whether or not Draw succeeded, so each successful BeginScene has its
        // partner.
        g_Graphics.EndScene();
    }
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    return CTaskResult::Continue;
}

// Serves both device loss and reset. Nothing is released or rebuilt; the answer only tells whether
// the work could be fetched.
bool WedObjectDeviceProc(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    return SUCCEEDED(GetAdvWedObjectWork(task, &work));
}

} // namespace

CTWork_AdvWedObject::~CTWork_AdvWedObject() {
    ready = false;
    playing = false;
}

HRESULT CTWork_AdvWedObject::Init(CTaskInfo* task, const SAdvWedObjectStart* start) {
    if (task == nullptr || start == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    ready = false;
    playing = false;
    // These replace the idle procedures that the creator gave the task.
    task->SetMoveProc(WedObjectMoveProc, nullptr);
    task->SetDrawProc(WedObjectDrawProc, nullptr);
    task->SetDeviceLostProc(WedObjectDeviceProc);
    task->SetDeviceResetProc(WedObjectDeviceProc);
    startWord = start->word;
    savedSettings = start->savedSettings;
    // The saved values are copied at once, so later changes to the caller's record do not reach
    // this one. Without a saved record the settings keep their present values.
    if (savedSettings != nullptr) {
        settings = *savedSettings;
    }
    // Only the model's name is formed: no model file is read.
    WCHAR model[ADV_WED_OBJECT_NAME_CHARS + 1];
    const int length = mirabu::FormatW(model, std::size(model), u"%s%s",
                                       start->name != nullptr ? start->name : u"", kModelExtension);
    // The limit counts the extension: at most 259 characters pass, which leaves 255 for the name
    // before ".wed".
    if (length < 0 || length >= static_cast<int>(ADV_WED_OBJECT_NAME_CHARS)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    playing = false;
    // Set last, so an Init that fails on a new work leaves phase 0 and the object never becomes
    // ready.
    phase = 1;
    return S_OK;
}

// Looks for the compiled form first and the text form second, then loads the one found. A failure
// in the search or the opening leaves the animation loaded before untouched.
HRESULT CTWork_AdvWedObject::LoadSubAnimation(const WCHAR* name, bool looping) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    static constexpr struct {
        const WCHAR* format;
        bool compiled;
    } kForms[] = {{u"%s%s.dta", true}, {u"%s%s.def", false}};
    WCHAR entry[ADV_WED_OBJECT_NAME_CHARS + 1] = {};
    HRESULT hr = HR_NOT_FOUND;
    for (const auto& form : kForms) {
        // The loop ends at the first form found, so this flag and entry describe the same file
        // when Load uses them.
        compiledAnimation = form.compiled;
        const int length =
            mirabu::FormatW(entry, std::size(entry), form.format, kAnimationFolder, name);
        if (length < 0 || length >= static_cast<int>(ADV_WED_OBJECT_NAME_CHARS)) {
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
        }
        hr = FindDataFile(kObjectArchive, entry, nullptr);
        // Only a missing entry leads to the next form. Another failure ends the search and is
        // reported, not covered up by trying the text form.
        if (hr != HR_NOT_FOUND) {
            break;
        }
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    CPartialFile file;
    hr = OpenDataFile(&file, kObjectArchive, entry, nullptr);
    DWORD size = 0;
    if (SUCCEEDED(hr)) {
        LARGE_INTEGER zero = {};
        // Load reads from the handle's current position, so the file has to stand at its start.
        hr = file.Seek(&zero, FILE_BEGIN);
    }
    if (SUCCEEDED(hr)) {
        hr = file.GetSize32(&size);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    const HANDLE handle = file.GetNativeHandle();
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    hr = subAnimation.SetLooping(looping);
    if (SUCCEEDED(hr)) {
        hr = subAnimation.Load(handle, size, compiledAnimation);
    }
    // Closed after success and failure alike, and only once Load has finished with the handle
    // taken from this object.
    file.Close();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTWork_AdvWedObject::Evaluate() {
    // An empty animation is no error; the record keeps what a save or SetSettings put there.
    if (subAnimation.GetLength() == 0) {
        return S_OK;
    }
    AdvPart::SSubAnimationValues values;
    HRESULT hr = subAnimation.Evaluate(&values, &evaluatedTime);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    using namespace AdvPart;
    auto has = [this](DWORD track) { return subAnimation.HasTrack(track); };
    // The destination needs room for as many floats as the track has components, which is why
    // single floats such as camFov can be passed by address.
    auto copy = [&values](float* out, DWORD track) {
        const DWORD slot = GetSubAnimationTrackSlot(track);
        for (DWORD i = 0; i < GetSubAnimationTrackComponents(track); ++i) {
            out[i] = values.Float(slot + i);
        }
    };
    if (has(SubAnimTrackBgColor)) {
        settings.bgColor = ColourWord(values, GetSubAnimationTrackSlot(SubAnimTrackBgColor), true);
    }
    if (has(SubAnimTrackCamPosition)) {
        copy(settings.camPosition, SubAnimTrackCamPosition);
    }
    if (has(SubAnimTrackCamLookAt)) {
        copy(settings.camLookAt, SubAnimTrackCamLookAt);
    }
    if (has(SubAnimTrackCamFov)) {
        copy(&settings.camFov, SubAnimTrackCamFov);
    }
    if (has(SubAnimTrackCamRange)) {
        copy(settings.camRange, SubAnimTrackCamRange);
    }
    if (has(SubAnimTrackFogColor)) {
        settings.fogColor =
            ColourWord(values, GetSubAnimationTrackSlot(SubAnimTrackFogColor), true);
    }
    if (has(SubAnimTrackFogRange)) {
        copy(settings.fogRange, SubAnimTrackFogRange);
    }
    if (has(SubAnimTrackBloomBlur)) {
        copy(&settings.bloomBlur, SubAnimTrackBloomBlur);
    }
    if (has(SubAnimTrackBloomPower)) {
        copy(&settings.bloomPower, SubAnimTrackBloomPower);
    }
    if (has(SubAnimTrackBloomShade)) {
        copy(&settings.bloomShade, SubAnimTrackBloomShade);
    }
    if (has(SubAnimTrackFadeColor)) {
        // The fade splits its colour from its alpha because Draw passes them separately: 255, 0,
        // 0, 128 give 0xFF0000 and 128.
        const DWORD slot = GetSubAnimationTrackSlot(SubAnimTrackFadeColor);
        settings.fadeColor = ColourWord(values, slot, false);
        settings.fadeAlpha = ColourByte(values.Float(slot + 3));
    }
    return S_OK;
}

// Continues from the current time without rewinding, and evaluates at once so the record is right
// before the next Step. An empty animation gives E_ABORT.
HRESULT CTWork_AdvWedObject::Play() {
    if (subAnimation.GetLength() == 0) {
        return LogPrintfHr(E_ABORT, SRCLOC, LogLevelError, u"error");
    }
    playing = true;
    return Evaluate();
}

HRESULT CTWork_AdvWedObject::Stop() {
    playing = false;
    return Evaluate();
}

// The playing flag is not changed, so a running animation goes on from the new time.
HRESULT CTWork_AdvWedObject::Seek(INT32 time) {
    if (subAnimation.GetLength() == 0) {
        return S_OK;
    }
    subAnimation.Seek(time);
    return Evaluate();
}

HRESULT CTWork_AdvWedObject::Step(DWORD elapsedMs) {
    HRESULT hr = S_OK;
    if (playing) {
        hr = subAnimation.Advance(elapsedMs);
        if (SUCCEEDED(hr) && !subAnimation.IsLooping() && subAnimation.IsFinished()) {
            // It stays at its last frame.
            playing = false;
            // Whatever the size of the last step, the record is then evaluated exactly at the end:
            // 16 ms taken at 990 of 1000 still yields the values at 1000.
            subAnimation.Seek(static_cast<INT32>(subAnimation.GetLength()));
        }
        if (SUCCEEDED(hr)) {
            hr = Evaluate();
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // The range test keeps the index inside the table, and the phase step runs whether or not an
    // animation is playing.
    hr = kPhaseSteps[phase < std::size(kPhaseSteps) ? phase : 0](this, elapsedMs);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTWork_AdvWedObject::Draw() {
    // Fade values set by a save or a script draw nothing on their own: the loaded animation must
    // have a fade track.
    if (!ready || !subAnimation.HasTrack(AdvPart::SubAnimTrackFadeColor)) {
        return S_OK;
    }
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    g_Graphics.RestoreDefaultStates();
    // The record keeps 0xRRGGBB; the fill takes red in the low byte.
    const DWORD rgb = settings.fadeColor;
    // Swaps red and blue and leaves green in place: 0x112233 becomes 0x332211.
    const DWORD fill = ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
    const HRESULT hr = DrawFillRect(&g_Graphics, &kScreenRect, 0, 0, 1.0f, 1.0f, 0.0f, fill,
                                    static_cast<WORD>(settings.fadeAlpha & 0xFF), BLEND_NORMAL);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CTWork_AdvWedObject::GetSettings(SAdvWedObjectSettings* out) const {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    *out = settings;
    return S_OK;
}

HRESULT CTWork_AdvWedObject::SetSettings(const SAdvWedObjectSettings* record) {
    if (record == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Replaces every field, but tracks with keys overwrite theirs at the next evaluation.
    settings = *record;
    return S_OK;
}
