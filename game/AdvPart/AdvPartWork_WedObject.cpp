// The adventure's side of its 3D object: starting and stopping it, its sub-animation, and the
// object of a restored scene.
#include <string_view>

#include "common/tasksystem/TaskInfo.h"
#include "game/AdvPart/AdvAdventure.h"
#include "game/AdvPart/AdvPartWedObject.h"
#include "lib/app/Logger.h"
#include "platform/base/Text.h"

namespace AdvPart {

namespace {

constexpr HRESULT kNameTooLong = HR_INSUFFICIENT_BUFFER;

// Copies name into a record field; false when it does not fit.
bool StoreName(WCHAR (&field)[ADV_NAME_CHARS], const WCHAR* name) {
    const std::u16string_view text(name);
    // The limit is ADV_WED_OBJECT_NAME_CHARS, not the size of the array. An overlong name is
    // refused whole, so the field keeps its old text instead of a cut-off name.
    if (text.size() > ADV_WED_OBJECT_NAME_CHARS) {
        return false;
    }
    mirabu::WStrCopy(field, ADV_NAME_CHARS, text);
    return true;
}

} // namespace

HRESULT CTWork_Adventure::StartWedObject(DWORD value, const WCHAR* name) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // The request goes into saveData first and the task is built from that record. A failure
    // further down therefore returns with the value, and possibly the name, already replaced.
    saveData.wedObjectValue = value;
    if (!StoreName(saveData.wedObjectName, name)) {
        return LogPrintfHr(kNameTooLong, SRCLOC, LogLevelError, u"error");
    }
    SAdvWedObjectStart start;
    start.name = saveData.wedObjectName;
    start.drawPriority = value;
    const HRESULT hr = CreateAdvWedObjectTask(&wedObjectTask, adventureTask, &start);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The flags change only once the task exists, because a set active flag makes RestartWedObject
    // rebuild the object and CAdvSaveData::Write store its state block.
    saveData.wedObjectVisible = 0;
    saveData.wedObjectActive = 1;
    return S_OK;
}

void CTWork_Adventure::StopWedObject() {
    StopTaskAndClearSlot(wedObjectTask);
    wedObjectTask = nullptr;
    saveData.wedObjectActive = 0;
    saveData.wedObjectVisible = 0;
}

HRESULT CTWork_Adventure::StartWedSubAnimation(const WCHAR* name, bool looping) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!StoreName(saveData.wedSubAnimName, name)) {
        // A refused or failed load also empties the recorded name, so a save does not name a
        // sub-animation that never started.
        ClearWedSubAnimation();
        return LogPrintfHr(kNameTooLong, SRCLOC, LogLevelError, u"error");
    }
    saveData.wedSubAnimValue = looping ? 1 : 0;
    const HRESULT hr = AdvWedObjectLoadSubAnimation(wedObjectTask, name, looping);
    if (FAILED(hr)) {
        ClearWedSubAnimation();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

void CTWork_Adventure::ClearWedSubAnimation() {
    // Without an active task the reset is skipped and only the record is emptied. wedSubAnimValue
    // keeps its last value.
    if (IsTaskActive(wedObjectTask)) {
        AdvWedObjectResetSubAnimation(wedObjectTask);
    }
    saveData.wedSubAnimName[0] = 0;
}

HRESULT CTWork_Adventure::RestartWedObject() {
    if (saveData.wedObjectActive == 0) {
        return S_OK;
    }
    // Like StartWedObject, but with the saved settings and without touching the record. Calling
    // StartWedObject here would zero wedObjectVisible before it could be applied below.
    SAdvWedObjectStart start;
    start.name = saveData.wedObjectName;
    start.drawPriority = saveData.wedObjectValue;
    start.savedSettings = &saveData.wedObjectState;
    HRESULT hr = CreateAdvWedObjectTask(&wedObjectTask, adventureTask, &start);
    if (SUCCEEDED(hr)) {
        hr = AdvWedObjectSetVisible(wedObjectTask, saveData.wedObjectVisible != 0);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

} // namespace AdvPart
