/*
 * Drives an adventure text window through free functions that take its task. Create builds the
 * task and attaches a CTWork_AdvWindow to it; the other window functions look that work object up,
 * check their arguments, forward the call and log failures. Text, skin, visibility and faces live
 * in the work object, while its info pack supplies the stored text, voices and face commands that
 * can be played again. Face motions are created by type, set up, and then handed to the face in a
 * slot, which must exist by then. The voice control procedure is the one piece of state shared by
 * all windows.
 */
#include "common/windowcontrol/AdvWindow.h"

#include <bit>
#include <typeinfo>

#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "common/textcontrol/AdvTextInfoPack.h"
#include "common/windowcontrol/AdvWindowMotion.h"
#include "common/windowcontrol/AdvWindowSkinData.h"
#include "common/windowcontrol/AdvWindowSkinDatabase.h"
#include "lib/app/Logger.h"

// Macros rather than functions, so that SRCLOC is expanded where the failure is noticed.
#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_HR(hr) LogPrintfHr(hr, SRCLOC, LogLevelError, u"error")

namespace AdvWindow {

namespace {

constexpr DWORD kShowHideMs = 200;
constexpr DWORD kVoiceStopFadeMs = 400;
constexpr DWORD kVoiceNumberBase = 100000;

// The sound side's voice control.
HRESULT ControlSceneVoice(DWORD op, DWORD channel, DWORD sound, DWORD loop, DWORD fadeMs) {
    // Adapts the DWORD arguments of VoiceControlProc to the signed channel and bool loop that the
    // sound side takes.
    return ::ControlVoice(op, static_cast<INT32>(channel), sound, loop != 0, fadeMs);
}

// Never null: SetVoiceControl puts the default back when given null, so StopTextVoices calls it
// without a check.
VoiceControlProc s_VoiceControl = &ControlSceneVoice;

// Tests bit 0x1 of the task flags and accepts null. Functions that begin with this test treat a
// null task or a clear bit as nothing to do and return S_OK without logging.
bool IsRunning(const CTaskInfo* task) {
    return task != nullptr && (task->GetFlags() & 0x1) != 0;
}

// The work, or the failure logged.
HRESULT Lookup(CTaskInfo* task, CTWork_AdvWindow** work) {
    // Callers may use *work only after success. A failure is logged here, so many callers return
    // it without logging again.
    const HRESULT hr = GetAdvWindowWork(task, work);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

// Creates a motion of the given type, passes args to its Setup and adds it to the face in slot.
// Failing to create or cast the motion is returned to the caller; a failing Setup or AddFaceMotion
// is only logged and answered with S_OK. T must be the class that CreateFaceMotion makes for type.
template <typename T, typename... Args>
HRESULT AddTypedMotion(CTaskInfo* task, DWORD slot, DWORD type, Args... args) {
    AdvFaceWindow::IFaceObjectMotion* motion = nullptr;
    HRESULT hr = AdvFaceWindow::CreateFaceMotion(type, &motion);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    T* typed = nullptr;
    hr = AdvFaceWindow::CastFaceMotion(motion, &typed);
    // A success code other than S_OK also counts as a failed cast; it is turned into E_FAIL so
    // that the caller sees a failure.
    if (hr != S_OK) {
        delete motion;
        return LOG_HR(FAILED(hr) ? hr : E_FAIL);
    }
    hr = typed->Setup(args...);
    if (FAILED(hr)) {
        // Until AddFaceMotion is called the motion belongs to this function, so each earlier exit
        // has to delete it.
        delete motion;
        LOG_HR(hr);
        return S_OK;
    }
    // Ownership passes here whatever the result: AddFaceMotion deletes the motion when it cannot
    // add it, so it must not be touched or deleted afterwards.
    hr = AddFaceMotion(task, slot, motion);
    if (FAILED(hr)) {
        // The script goes on without the motion.
        LOG_HR(hr);
    }
    return S_OK;
}

float FloatOf(DWORD bits) {
    // Reinterprets the bits instead of converting the number: 0x3F800000 gives 1.0f, not
    // 1065353216.0f.
    return std::bit_cast<float>(bits);
}

} // namespace

void SetVoiceControl(VoiceControlProc proc) {
    s_VoiceControl = proc != nullptr ? proc : &ControlSceneVoice;
}

HRESULT GetAdvWindowWork(CTaskInfo* task, CTWork_AdvWindow** out) {
    return GetTaskWork(task, out);
}

HRESULT Create(CTaskInfo** slot, CTaskInfo* parent, const SAdvWindowCreateInfo* info) {
    // A skin needs at least one texture and its side list, and the text has to have an info pack;
    // this is checked before a task is created, so a refusal leaves nothing to undo.
    if (info == nullptr || info->skinTextureCount == 0 || info->skinTextureSides == nullptr ||
        info->infoPack == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Static because its address is handed to the task along with DeleteTaskWorkProc and must
    // outlive this call; all the windows share it.
    static CTaskWorkAlloc<CTWork_AdvWindow> s_Factory;
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work = task != nullptr
                     ? static_cast<CTWork_AdvWindow*>(AttachTaskWork(
                           task, DeleteTaskWorkProc, &s_Factory, &typeid(CTWork_AdvWindow)))
                     : nullptr;
    // Covers both a task that was not created and a work object that could not be attached.
    if (work == nullptr) {
        LOG_ERROR();
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // A task that is already running is left as it is: info is ignored, and neither the procedures
    // nor the work object are set up again.
    if (IsRunning(task)) {
        return S_OK;
    }
    // Procedures and priorities are in place before AddTask puts the task under its parent.
    // Initialize runs after that, so its failure is undone with StopTask rather than with
    // DeleteTask as above.
    task->SetMoveProc(AdvWindowTaskUpdate, nullptr);
    task->SetDrawProc(AdvWindowTaskDraw, nullptr);
    task->MvPrio() = info->moveProcPriority;
    task->DrPrio() = info->drawProcPriority;
    task->Show();
    AddTask(parent, task, 0);
    const HRESULT hr = work->Initialize(task, info);
    if (FAILED(hr)) {
        StopTask(task);
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT ApplySkin(CTaskInfo* task, INT32 index, const SAdvWindowSkinState* skin) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (skin == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    hr = work->ApplySkin(index, skin);
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT SetSkinByName(CTaskInfo* task, const WCHAR* name) {
    if (name == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Two lookups are chained: the name finds the skin, and the skin's image set name finds the
    // images. If either is missing the call fails before the window is touched, so the current
    // skin stays.
    const CSkinDatabase::CSkinData* skin = FindSkinData(name);
    const CSkinImageList* images =
        skin != nullptr ? FindSkinImageSet(skin->GetImageSetName()) : nullptr;
    if (images == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    SAdvWindowSkinState state;
    state.message = skin->GetMessageWindowSkin();
    state.name = skin->GetNameWindowSkin();
    state.face = skin->GetFaceWindowSkin();
    // The flag picks one of the skin's two wait icon tables: true for the normal one, false for
    // the hidden one.
    state.waitIcons = skin->GetWaitIconTable(true);
    state.hiddenWaitIcons = skin->GetWaitIconTable(false);
    state.images = images;
    return ApplySkin(task, 0, &state);
}

const SAdvWindowSkinState* GetSkinState(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    return SUCCEEDED(Lookup(task, &work)) ? work->GetSkinState() : nullptr;
}

namespace {

// Reads the font face from the name skin when name is true, otherwise from the message skin.
HRESULT GetFontFace(CTaskInfo* task, DWORD* value, bool name) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (value == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    const SAdvWindowSkinState* skin = work->GetSkinState();
    const CWindowSkinInfo* info = name ? (skin->name != nullptr ? skin->name->info : nullptr)
                                       : (skin->message != nullptr ? skin->message->info : nullptr);
    // A negative skin index, a missing skin or a skin without info gives E_FAIL, and *value keeps
    // its old content.
    if (work->GetSkinIndex() < 0 || info == nullptr) {
        return LOG_HR(E_FAIL);
    }
    *value = info->TextStyle().fontFace;
    return S_OK;
}

} // namespace

HRESULT GetMessageSkinValue(CTaskInfo* task, DWORD* value) {
    return GetFontFace(task, value, false);
}

HRESULT GetNameSkinValue(CTaskInfo* task, DWORD* value) {
    return GetFontFace(task, value, true);
}

// Changes only the parts that are given; with both null it succeeds without effect. The position
// is set first, so when SetSize fails the new position remains.
HRESULT SetRectOptional(CTaskInfo* task, const POINT* position, const SIZE* size) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (position != nullptr) {
        hr = work->SetPosition(position);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    if (size != nullptr) {
        hr = work->SetSize(size);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT SetRect(CTaskInfo* task, const POINT* position, const SIZE* size) {
    // Stricter than SetRectOptional: asking for no change at all is an error here.
    if (task == nullptr || (position == nullptr && size == nullptr)) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    return SetRectOptional(task, position, size);
}

HRESULT GetRect(CTaskInfo* task, POINT* position, SIZE* size) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Both outputs are required, and neither is written unless both are given.
    if (position == nullptr || size == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    *position = work->GetPosition();
    *size = work->GetSize();
    return S_OK;
}

bool IsShown(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    // The null test comes before Lookup so that asking about a window that does not exist logs no
    // error.
    return task != nullptr && SUCCEEDED(Lookup(task, &work)) && work->IsShown();
}

HRESULT Show(CTaskInfo* task, bool animate) {
    if (task == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // A window already shown is left alone, so repeated calls do not restart the fade.
    if (work->IsShown()) {
        return S_OK;
    }
    // The fade needs both the caller's wish and the system setting; otherwise the window appears
    // at once. The motion's argument is passed by address, here the 200 ms duration.
    if (animate && g_SystemInf.IsInterfaceAnimation()) {
        hr = work->StartMotion(CTWork_AdvWindow::MotionFadeIn, &kShowHideMs);
    } else {
        hr = work->ShowNow();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT Hide(CTaskInfo* task, bool animate) {
    // Hiding a window that does not exist is harmless and gives S_FALSE, whereas Show refuses a
    // null task with E_INVALIDARG.
    if (task == nullptr) {
        return S_FALSE;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (!work->IsShown()) {
        return S_OK;
    }
    if (animate && g_SystemInf.IsInterfaceAnimation()) {
        hr = work->StartMotion(CTWork_AdvWindow::MotionFadeOut, &kShowHideMs);
    } else {
        hr = work->HideNow();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

bool IsMotionPlaying(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    return task != nullptr && SUCCEEDED(Lookup(task, &work)) && work->IsMotionPlaying();
}

HRESULT FinishMotion(CTaskInfo* task) {
    if (task == nullptr) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    hr = work->FinishMotion();
    // Unlike most functions here, this passes the work object's own success code on instead of
    // flattening it to S_OK.
    return FAILED(hr) ? LOG_HR(hr) : hr;
}

HRESULT RequestTempRelease(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->RequestTempRelease();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT TempRestore(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->TempRestore();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT SetText(CTaskInfo* task, DWORD voiceId, DWORD scriptIndex, DWORD scriptCursor, bool hasName,
                DWORD stringCount, const BYTE* strings, const CTextFontInfoBuffer* fonts,
                const CTextRubyInfoBuffer* ruby, const CTextHyperlinkInfoBuffer* links,
                const CTextIndentInfoBuffer* indents, const CTextCharDefColorInfoBuffer* defColors,
                DWORD feedMode) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Gathers the arguments in one record for the work object. The buffers are handed over by
    // pointer, so the caller must keep them valid at least until this call returns.
    SAdvWindowText text;
    text.voiceId = voiceId;
    text.scriptIndex = scriptIndex;
    text.scriptCursor = scriptCursor;
    text.hasName = hasName;
    text.stringCount = stringCount;
    text.strings = strings;
    text.fonts = fonts;
    text.ruby = ruby;
    text.links = links;
    text.indents = indents;
    text.defColors = defColors;
    text.feedMode = feedMode;
    hr = work->SetText(text);
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT SetNewPage(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        work->SetNewPage();
    }
    return hr;
}

HRESULT ClearText(CTaskInfo* task) {
    // Clearing a window that is not running succeeds silently; SetNewPage has no such test and
    // reports the failed lookup.
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        work->ClearText();
    }
    return hr;
}

HRESULT RelayoutText(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->RelayoutText();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

bool IsTextComplete(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    // False can mean text still being fed, a null task or a failed lookup, so a caller that waits
    // for true has to make sure the window exists.
    return task != nullptr && SUCCEEDED(Lookup(task, &work)) && !work->MessageText().IsFeeding();
}

HRESULT CompleteTextFeed(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->MessageText().CompleteFeed();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT SetCharEffect(CTaskInfo* task, DWORD kind) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Valid kinds are 0 to 6.
    if (kind >= 7) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    hr = work->MessageText().SetCharEffect(kind);
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT SetPlainTextStyle(CTaskInfo* task, bool on) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->SetPlainTextStyle(on, true);
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT GetTextRect(CTaskInfo* task, RECT* rect) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->MessageText().GetTextRect(rect);
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT GetTextCounter(CTaskInfo* task, DWORD* value) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    if (value == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    *value = work->MessageText().GetCounter();
    return S_OK;
}

HRESULT NotImplemented(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    // A valid window gets E_NOTIMPL; a bad task still gets the lookup's own error, so the two
    // cases can be told apart.
    return FAILED(hr) ? hr : E_NOTIMPL;
}

HRESULT GetWaitIconSkin(CTaskInfo* task, const SWaitIconSkin** record, CSkinVTextureList** textures,
                        DWORD select, DWORD kind) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        // The argument order differs from this function's: the work object takes select and kind
        // first and the outputs last.
        hr = work->GetWaitIconSkin(select, kind, record, textures);
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

CAdvTextInfoPack* GetTextInfoPack(CTaskInfo* task) {
    CTWork_AdvWindow* work = nullptr;
    return SUCCEEDED(Lookup(task, &work)) ? work->GetInfoPack() : nullptr;
}

HRESULT RedisplayText(CTaskInfo* task) {
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // The pack given at creation is the source of the text; without one there is nothing to show
    // again, which counts as a failure here, while StopTextVoices answers S_FALSE.
    const CAdvTextInfoPack* pack = work->GetInfoPack();
    if (pack == nullptr) {
        LOG_ERROR();
        return E_FAIL;
    }
    // The whole stored text again, from its first line.
    hr = SetText(task, pack->m_VoiceId, 0, 0, (pack->m_TextFlags & 1) != 0,
                 pack->m_Text.GetRecordCount(), pack->m_Text.GetRecords(), &pack->m_Fonts[0],
                 &pack->m_Ruby[0], &pack->m_Links[0], &pack->m_Indents, &pack->m_DefColors,
                 pack->GetFeedMode());
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // The flag is read after SetText, so any change that call makes to it counts in deciding
    // whether the task is hidden.
    if (!task->HasFlag(0x2)) {
        HideTask(task);
    }
    return S_OK;
}

HRESULT StopTextVoices(CTaskInfo* task) {
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    const CAdvTextInfoPack* pack = work->GetInfoPack();
    if (pack == nullptr) {
        return S_FALSE;
    }
    // The stored count is capped, so the loop never goes past kTextInfoMaxVoices entries.
    const DWORD count =
        pack->m_VoiceCount < kTextInfoMaxVoices ? pack->m_VoiceCount : kTextInfoMaxVoices;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD id = pack->m_VoiceIds[i];
        if (id != 0) {
            // The channel is the id's last five decimal digits: id 1234567 gives channel 34567.
            // The result is ignored, so one failing voice does not keep the others from being
            // handled.
            s_VoiceControl(0, id % kVoiceNumberBase, 0, 0, kVoiceStopFadeMs);
        }
    }
    return S_OK;
}

HRESULT SetFace(CTaskInfo* task, DWORD slot, DWORD kind, DWORD id, bool showNow) {
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    hr = work->Faces().SetFace(slot, kind, id);
    if (SUCCEEDED(hr) && showNow) {
        // Reloads the faces of all slots, not just this one. With showNow false the new face is
        // only recorded, and a later call has to bring it up.
        hr = work->Faces().ReloadAll();
    }
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

HRESULT ClearFace(CTaskInfo* task) {
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (SUCCEEDED(hr)) {
        work->Faces().Clear();
        // FlagFace is dropped together with the faces so that the flag does not outlive them.
        work->SetFlags(work->GetFlags() & ~CTWork_AdvWindow::FlagFace);
    }
    return hr;
}

HRESULT UpdateFaceVisibility(CTaskInfo* task) {
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // The flag is recomputed from whether any face is set, and stored before StartAll runs;
    // StartAll is called even when there are no faces.
    DWORD flags = work->GetFlags() & ~CTWork_AdvWindow::FlagFace;
    if (!work->Faces().IsEmpty()) {
        flags |= CTWork_AdvWindow::FlagFace;
    }
    work->SetFlags(flags);
    hr = work->Faces().StartAll();
    return FAILED(hr) ? LOG_HR(hr) : S_OK;
}

// Takes ownership of motion in every case: it goes to the face on success and is deleted on
// failure, also when the task is not running.
HRESULT AddFaceMotion(CTaskInfo* task, DWORD slot, AdvFaceWindow::IFaceObjectMotion* motion) {
    if (!IsRunning(task)) {
        delete motion;
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    const HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        delete motion;
        return hr;
    }
    if (motion == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // The slot needs a face before it can take a motion, so SetFace has to come first.
    AdvFaceWindow::CFaceObject* face = work->Faces().FindFace(slot);
    if (face == nullptr) {
        delete motion;
        return LOG_HR(E_FAIL);
    }
    face->AddMotion(motion);
    return S_OK;
}

HRESULT AddFaceWaitMotion(CTaskInfo* task, DWORD slot, DWORD duration) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Wait>(task, slot,
                                                           AdvFaceWindow::FaceMotionWait, duration);
}

HRESULT AddFaceTypeWaitMotion(CTaskInfo* task, DWORD slot, DWORD type) {
    // The last argument is a type that goes straight to the motion's Setup, not a duration as in
    // AddFaceWaitMotion.
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_TypeWait>(
        task, slot, AdvFaceWindow::FaceMotionTypeWait, type);
}

// Duration comes before the coordinates here but last in Setup, and the scale, angle, opacity and
// vibration functions swap it in the same way; keep this in mind when adding a motion.
HRESULT AddFacePositionMotion(CTaskInfo* task, DWORD slot, DWORD duration, float x, float y) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Position>(
        task, slot, AdvFaceWindow::FaceMotionPosition, x, y, duration);
}

HRESULT AddFaceScaleMotion(CTaskInfo* task, DWORD slot, DWORD duration, float x, float y) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Scale>(
        task, slot, AdvFaceWindow::FaceMotionScale, x, y, duration);
}

HRESULT AddFaceAngleMotion(CTaskInfo* task, DWORD slot, DWORD duration, float angle) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Angle>(
        task, slot, AdvFaceWindow::FaceMotionAngle, angle, duration);
}

HRESULT AddFaceOpacityMotion(CTaskInfo* task, DWORD slot, DWORD duration, WORD opacity) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Opacity>(
        task, slot, AdvFaceWindow::FaceMotionOpacity, opacity, duration);
}

HRESULT AddFaceVibrationMotion(CTaskInfo* task, DWORD slot, DWORD duration, DWORD p1, DWORD p2,
                               DWORD p3) {
    return AddTypedMotion<AdvFaceWindow::CFaceMotion_Vibration>(
        task, slot, AdvFaceWindow::FaceMotionVibration, p1, p2, p3, duration);
}

// Rebuilds the faces by running recorded commands in order through the same functions that scripts
// call. The order counts, since a motion needs the face set by an earlier kind 0 command.
HRESULT ReplayFaceCommands(CTaskInfo* task, const AdvFaceWindow::CFaceSaveData* saveData) {
    if (!IsRunning(task)) {
        return S_OK;
    }
    CTWork_AdvWindow* work = nullptr;
    HRESULT hr = Lookup(task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    // Null means the face commands kept in the window's own info pack.
    if (saveData == nullptr) {
        if (work->GetInfoPack() == nullptr) {
            LOG_ERROR();
            return E_INVALIDARG;
        }
        saveData = &work->GetInfoPack()->m_Face;
    }
    // Starts from empty faces so that nothing is added on top of old ones. This also drops
    // FlagFace, which UpdateFaceVisibility sets again.
    ClearFace(task);
    for (DWORD i = 0; i < saveData->GetCount(); ++i) {
        const AdvFaceWindow::SFaceCommand& c = *saveData->GetCommand(i);
        switch (c.kind) {
            case 0:
                // For kind 0, a is the face kind and b its id. In the motion commands a is the
                // duration, except for the type wait, where it is the type.
                hr = SetFace(task, c.slot, c.a, c.b, true);
                break;
            case AdvFaceWindow::FaceMotionWait:
                hr = AddFaceWaitMotion(task, c.slot, c.a);
                break;
            case AdvFaceWindow::FaceMotionTypeWait:
                hr = AddFaceTypeWaitMotion(task, c.slot, c.a);
                break;
            case AdvFaceWindow::FaceMotionPosition:
                // Coordinates are stored as raw float bits in DWORD fields: b = 0x42C80000 is read
                // as 100.0f.
                hr = AddFacePositionMotion(task, c.slot, c.a, FloatOf(c.b), FloatOf(c.c));
                break;
            case AdvFaceWindow::FaceMotionScale:
                hr = AddFaceScaleMotion(task, c.slot, c.a, FloatOf(c.b), FloatOf(c.c));
                break;
            case AdvFaceWindow::FaceMotionAngle:
                hr = AddFaceAngleMotion(task, c.slot, c.a, FloatOf(c.b));
                break;
            case AdvFaceWindow::FaceMotionOpacity:
                // Only the low 16 bits are kept: 0x000100FF becomes 0x00FF.
                hr = AddFaceOpacityMotion(task, c.slot, c.a, static_cast<WORD>(c.b));
                break;
            case AdvFaceWindow::FaceMotionVibration:
                hr = AddFaceVibrationMotion(task, c.slot, c.a, c.b, c.c, c.d);
                break;
            default:
                // An unknown kind is skipped, and hr still holds the success of the step before.
                break;
        }
        // Stops at the first failure and leaves the faces replayed so far in place. Motions whose
        // Setup or adding fails do not end up here, because AddTypedMotion reports S_OK for them.
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

} // namespace AdvWindow
