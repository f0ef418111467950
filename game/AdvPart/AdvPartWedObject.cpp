/*
 * Saves and restores the 3D object's settings record as a tagged block, creates the object's task,
 * and carries out the script's calls on it. A call that needs the object first gets the work from
 * the task through FetchWork, then hands the job to a method of that work. The camera setters
 * share EditSettings, which copies the record, changes the copy and puts it back.
 * CreateAdvWedObjectTask has to succeed first, since it attaches the work that the other calls
 * look for.
 */
#include "game/AdvPart/AdvPartWedObject.h"

#include <cstring>
#include <typeinfo>

#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "common/scenariocontrol/StdCommands.h"
#include "common/tasksystem/TaskInfo.h"
#include "game/AdvPart/AdvPartWedObjectWork.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr char kWedObjectTag[4] = {'A', 'd', 'W', 'O'};

} // namespace

// The bytes go out in a fixed order that ReadAdvWedObjectState repeats: 4 for the tag, 17 * 4 for
// the words and 1 for the alpha make 73, and the CRC-16 brings the block to 75.
HRESULT WriteAdvWedObjectState(IRWFile* file, const SAdvWedObjectSettings* settings) {
    if (file == nullptr || settings == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD words[ADV_WED_OBJECT_WORDS];
    std::memcpy(words, settings, sizeof(words));
    CSaveBlockWriter writer(file);
    writer.Bytes(kWedObjectTag, 4);
    // The bound i + 1 stops at word 16, because word 17, the fade alpha, is stored as one byte.
    for (DWORD i = 0; i + 1 < ADV_WED_OBJECT_WORDS; ++i) {
        writer.U32(words[i]);
    }
    // A value above 255 loses its upper bits here: 0x1FF is saved as 0xFF.
    const BYTE alpha = static_cast<BYTE>(words[ADV_WED_OBJECT_WORDS - 1]);
    writer.Bytes(&alpha, 1);
    return writer.Finish(SRCLOC);
}

HRESULT ReadAdvWedObjectState(IRFile* file, SAdvWedObjectSettings* settings) {
    if (file == nullptr || settings == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // Everything is read into local words first, so a wrong tag or a failed Finish leaves the
    // caller's record as it was.
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kWedObjectTag);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD words[ADV_WED_OBJECT_WORDS] = {};
    // Results of the single reads are not looked at; Finish judges the block as a whole before the
    // copy below.
    for (DWORD i = 0; i + 1 < ADV_WED_OBJECT_WORDS; ++i) {
        reader.U32(&words[i]);
    }
    BYTE alpha = 0;
    reader.Bytes(&alpha, 1);
    // Widening the byte gives word 17 a value from 0 to 255, with its upper 24 bits zero.
    words[ADV_WED_OBJECT_WORDS - 1] = alpha;
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    std::memcpy(settings, words, sizeof(words));
    return S_OK;
}

namespace {

CTaskWorkAlloc<CTWork_AdvWedObject> s_WedObjectAlloc;

// The work of the object's task; a failure is logged at the caller's place as well.
HRESULT FetchWork(const SSrcLocation* at, CTaskInfo* task, CTWork_AdvWedObject** out) {
    const HRESULT hr = GetAdvWedObjectWork(task, out);
    if (FAILED(hr)) {
        LogHResultError(at, hr);
    }
    return hr;
}

} // namespace

HRESULT GetAdvWedObjectWork(CTaskInfo* task, CTWork_AdvWedObject** out) {
    return GetTaskWork(task, out);
}

// Builds the task with idle procedures, links it under the parent and lets Init install the real
// ones. A null start gives E_INVALIDARG, a missing task or work gives E_FAIL, and a failed Init
// passes its own code on.
HRESULT CreateAdvWedObjectTask(CTaskInfo** slot, CTaskInfo* parent,
                               const SAdvWedObjectStart* start) {
    if (start == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    // A null task skips the attachment, so both failures end in the one null test below.
    auto* work = task != nullptr ? static_cast<CTWork_AdvWedObject*>(
                                       AttachTaskWork(task, DeleteTaskWorkProc, &s_WedObjectAlloc,
                                                      &typeid(CTWork_AdvWedObject)))
                                 : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        if (task != nullptr) {
            // The task has no parent yet at this point and is deleted directly; after AddTask the
            // failure path uses Stop instead.
            DeleteTask(task, __FILE__, __LINE__);
        }
        return E_FAIL;
    }
    // Idle procedures keep the task valid to run even if Init returns before it sets its own.
    task->SetMoveProc(IdleTaskProc, nullptr);
    task->SetDrawProc(IdleTaskProc, nullptr);
    task->MvPrio() = start->movePriority;
    task->DrPrio() = start->drawPriority;
    AddTask(parent, task, 0);
    const HRESULT hr = work->Init(task, start);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        task->Stop();
        return hr;
    }
    return S_OK;
}

HRESULT AdvWedObjectIsLoading(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    // The work itself is not looked at; the result is that of the fetch alone.
    return ScriptLogFailure(SRCLOC, FetchWork(SRCLOC, task, &work));
}

HRESULT AdvWedObjectFinishLoading(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    // A failed fetch is logged, yet the script still gets S_OK and goes on.
    FetchWork(SRCLOC, task, &work);
    return S_OK;
}

HRESULT AdvWedObjectSetVisible(CTaskInfo* task, bool visible) {
    CTWork_AdvWedObject* work = nullptr;
    if (FAILED(FetchWork(SRCLOC, task, &work))) {
        // Without the work the task's visibility is left alone, and the failure is only logged.
        return S_OK;
    }
    visible ? task->Show() : task->Hide();
    return S_OK;
}

HRESULT AdvWedObjectReleaseTextures(CTaskInfo*) {
    return S_OK;
}

HRESULT AdvWedObjectRestoreTextures(CTaskInfo*) {
    return S_OK;
}

// Loading leaves the playing flag as it is; AdvWedObjectPlaySubAnimation is what sets it.
HRESULT AdvWedObjectLoadSubAnimation(CTaskInfo* task, const WCHAR* name, bool looping) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(SRCLOC, task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->LoadSubAnimation(name, looping);
    }
    return ScriptLogFailure(SRCLOC, hr);
}

HRESULT AdvWedObjectPlaySubAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(SRCLOC, task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Play();
    }
    return ScriptLogFailure(SRCLOC, hr);
}

bool AdvWedObjectIsPlaying(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    // A failed fetch reads as not playing. The flag also drops by itself when a non-looping
    // animation reaches its end.
    return SUCCEEDED(FetchWork(SRCLOC, task, &work)) && work->playing;
}

bool AdvWedObjectIsLooping(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    return SUCCEEDED(FetchWork(SRCLOC, task, &work)) && work->subAnimation.IsLooping();
}

HRESULT AdvWedObjectStopSubAnimationAtEnd(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(SRCLOC, task, &work);
    if (SUCCEEDED(hr)) {
        // Stop comes first so that the next Step does not advance the animation away from the end
        // set below.
        hr = work->Stop();
    }
    if (SUCCEEDED(hr)) {
        // With a length of 3000 this evaluates the record at time 3000. An empty animation has
        // length 0, and then both calls succeed without changing the record.
        hr = work->Seek(static_cast<INT32>(work->subAnimation.GetLength()));
    }
    return ScriptLogFailure(SRCLOC, hr);
}

HRESULT AdvWedObjectResetSubAnimation(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(SRCLOC, task, &work);
    if (SUCCEEDED(hr)) {
        // Values the animation has already written stay in the settings record; only the key data
        // goes.
        work->ResetSubAnimation();
    }
    return hr;
}

HRESULT AdvWedObjectGetSettings(CTaskInfo* task, SAdvWedObjectSettings* out) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = FetchWork(SRCLOC, task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->GetSettings(out);
    }
    return ScriptLogFailure(SRCLOC, hr);
}

namespace {

// Reads the record, lets change edit it and writes it back.
template <typename Change>
HRESULT EditSettings(const SSrcLocation* at, CTaskInfo* task, Change change) {
    CTWork_AdvWedObject* work = nullptr;
    // Working on a full copy keeps the fields that change does not touch, since SetSettings
    // replaces the whole record.
    SAdvWedObjectSettings record;
    HRESULT hr = FetchWork(at, task, &work);
    if (SUCCEEDED(hr)) {
        hr = work->GetSettings(&record);
    }
    if (SUCCEEDED(hr)) {
        change(&record);
        hr = work->SetSettings(&record);
    }
    return ScriptLogFailure(at, hr);
}

} // namespace

// The position holds until the sub-animation is next evaluated with keys for the position track,
// which then overwrites it.
HRESULT AdvWedObjectSetCamPosition(CTaskInfo* task, float x, float y, float z) {
    return EditSettings(SRCLOC, task, [&](SAdvWedObjectSettings* record) {
        record->camPosition[0] = x;
        record->camPosition[1] = y;
        record->camPosition[2] = z;
    });
}

HRESULT AdvWedObjectSetCamLookAt(CTaskInfo* task, float x, float y, float z) {
    return EditSettings(SRCLOC, task, [&](SAdvWedObjectSettings* record) {
        record->camLookAt[0] = x;
        record->camLookAt[1] = y;
        record->camLookAt[2] = z;
    });
}

HRESULT AdvWedObjectSetCamFov(CTaskInfo* task, float fov) {
    return EditSettings(SRCLOC, task, [&](SAdvWedObjectSettings* record) { record->camFov = fov; });
}
