// winmm's mixer calls over the mixers a test installed; without any, there is no mixer.
#include "platform/sound/MixerApi.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace mirabu::audio {
namespace {

// Answers the mixer calls from one process-wide table of in-memory mixers. A caller opens a device
// by index, then passes the handle to read lines, the controls of a line and at last the values of
// a control. Line and control ids are computed from positions in the mixer tree and decoded again
// on the way back, so only the handles are stored between calls. Each public call takes the
// state's mutex once; the helpers that are given a state or a mixer rely on it being held already.
struct SMixerState {
    std::mutex mutex;
    std::vector<SMemoryMixer> mixers;
    std::map<UINT_PTR, UINT> handles; // handle -> device
    // Counts up and is not reset by an install, so a handle from before a close or an install
    // stays invalid and cannot name a newer device.
    UINT_PTR nextHandle = 0x4D00;
    UINT opens = 0;
};

SMixerState& State() {
    static SMixerState* state = new SMixerState; // lives to the very end
    return *state;
}

constexpr DWORD kControlIdsPerLine = 0x100;

// Line ids: destination d is d; source s of it is (s + 1) << 16 | d.
DWORD LineId(DWORD destination, DWORD source, bool isSource) {
    // The + 1 keeps source 0 apart from its destination: source 0 of destination 1 is 0x10001,
    // while the destination itself is 1.
    return isSource ? ((source + 1) << 16) | destination : destination;
}

// Undoes LineId. The pointer leads into the mixer's own vectors, so it holds only under the lock
// and until the next install.
SMemoryMixerLine* FindLine(SMemoryMixer& mixer, DWORD lineId) {
    const DWORD d = lineId & 0xFFFF;
    const DWORD s = lineId >> 16;
    if (d >= mixer.destinations.size()) {
        return nullptr;
    }
    SMemoryMixerLine& destination = mixer.destinations[d];
    if (s == 0) {
        return &destination;
    }
    return s - 1 < destination.sources.size() ? &destination.sources[s - 1] : nullptr;
}

// Control ids: the line id times 0x100 plus the control's index, plus 1 so that none is 0.
SMemoryMixerControl* FindControl(SMemoryMixer& mixer, DWORD controlId) {
    // Without this, 0 - 1 would wrap to 0xFFFFFFFF and be decoded as a real position.
    if (controlId == 0) {
        return nullptr;
    }
    SMemoryMixerLine* line = FindLine(mixer, (controlId - 1) / kControlIdsPerLine);
    const DWORD index = (controlId - 1) % kControlIdsPerLine;
    return line != nullptr && index < line->controls.size() ? &line->controls[index] : nullptr;
}

// A name that is too long is cut to N - 1 units, so a 16-unit field keeps 15 and its terminator.
template <size_t N> void CopyName(WCHAR (&out)[N], const std::u16string& name) {
    const size_t n = std::min(name.size(), N - 1);
    std::copy_n(name.begin(), n, out);
    out[n] = 0;
}

// The device of an open handle, under the lock.
SMemoryMixer* MixerOf(SMixerState& state, HMIXEROBJ handle) {
    // The handle is only a key and is never dereferenced; null, closed or made-up handles are
    // simply not found.
    const auto it = state.handles.find(reinterpret_cast<UINT_PTR>(handle));
    return it != state.handles.end() && it->second < state.mixers.size() ? &state.mixers[it->second]
                                                                         : nullptr;
}

// Leaves cbStruct and dwUser as the caller set them.
void FillLine(MIXERLINEW* out, const SMemoryMixerLine& line, DWORD destination, DWORD source,
              bool isSource) {
    out->dwDestination = destination;
    out->dwSource = source;
    out->dwLineID = LineId(destination, source, isSource);
    out->fdwLine = 1; // active
    out->dwComponentType = line.componentType;
    out->cChannels = line.channels;
    // Only destinations report connections; sources nested below a source are not counted.
    out->cConnections = isSource ? 0 : static_cast<DWORD>(line.sources.size());
    out->cControls = static_cast<DWORD>(line.controls.size());
    CopyName(out->szShortName, line.name);
    CopyName(out->szName, line.name);
}

// Reads or writes control values. All checks come before the first copy, so a refused call changes
// neither side.
MMRESULT Details(HMIXEROBJ handle, MIXERCONTROLDETAILS* details, bool write) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    SMemoryMixer* mixer = MixerOf(state, handle);
    if (mixer == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    // cbDetails is the size of one element, not of the whole array.
    if (details == nullptr || details->paDetails == nullptr ||
        details->cbDetails != sizeof(MIXERCONTROLDETAILS_UNSIGNED)) {
        return MMSYSERR_INVALPARAM;
    }
    SMemoryMixerControl* control = FindControl(*mixer, details->dwControlID);
    if (control == nullptr) {
        return MIXERR_INVALCONTROL;
    }
    // Fewer channels than stored are accepted: with cChannels 1 on a stereo volume only the first
    // value is read or set, and the second stays as it is.
    if (details->cChannels == 0 || details->cChannels > control->values.size()) {
        return MMSYSERR_INVALPARAM;
    }
    auto* values = static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(details->paDetails);
    for (DWORD c = 0; c < details->cChannels; ++c) {
        if (write) {
            // Out-of-range values are no error: 70000 against a maximum of 65535 is stored as
            // 65535. std::clamp needs minimum <= maximum.
            control->values[c] = std::clamp(values[c].dwValue, control->minimum, control->maximum);
        } else {
            values[c].dwValue = control->values[c];
        }
    }
    return MMSYSERR_NOERROR;
}

} // namespace

void InstallMemoryMixers(std::vector<SMemoryMixer> mixers) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.mixers = std::move(mixers);
    // Handles store indexes into the old list, which mean nothing in the new one.
    state.handles.clear();
    state.opens = 0;
}

std::vector<SMemoryMixer> GetMemoryMixers() {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // The copy is made before the lock is released, so the caller can look at it freely.
    return state.mixers;
}

UINT GetOpenMixerHandles() {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<UINT>(state.handles.size());
}

UINT GetMixerOpenCount() {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.opens;
}

} // namespace mirabu::audio

using namespace mirabu::audio;

UINT mixerGetNumDevs() {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    return static_cast<UINT>(state.mixers.size());
}

MMRESULT mixerGetDevCapsW(UINT_PTR device, MIXERCAPSW* caps, UINT size) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (device >= state.mixers.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    // A larger size passes, but the whole structure is written, so a smaller one is refused.
    if (caps == nullptr || size < sizeof(MIXERCAPSW)) {
        return MMSYSERR_INVALPARAM;
    }
    *caps = MIXERCAPSW{};
    CopyName(caps->szPname, state.mixers[device].name);
    caps->cDestinations = static_cast<DWORD>(state.mixers[device].destinations.size());
    return MMSYSERR_NOERROR;
}

// The callback, instance and flags are ignored, so no change is ever notified. One device can be
// opened many times, each time with its own handle.
MMRESULT mixerOpen(HMIXER* mixer, UINT device, DWORD_PTR, DWORD_PTR, DWORD) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (device >= state.mixers.size()) {
        return MMSYSERR_BADDEVICEID;
    }
    if (mixer == nullptr) {
        return MMSYSERR_INVALPARAM;
    }
    const UINT_PTR handle = state.nextHandle++;
    state.handles[handle] = device;
    // Counted only once the checks have passed, and not lowered by mixerClose.
    ++state.opens;
    *mixer = reinterpret_cast<HMIXER>(handle);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER mixer) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    // erase returns how many entries it removed, so closing a handle twice fails the second time.
    return state.handles.erase(reinterpret_cast<UINT_PTR>(mixer)) != 0 ? MMSYSERR_NOERROR
                                                                       : MMSYSERR_INVALHANDLE;
}

MMRESULT mixerGetLineInfoW(HMIXEROBJ handle, MIXERLINEW* line, DWORD flags) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    SMemoryMixer* mixer = MixerOf(state, handle);
    if (mixer == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if (line == nullptr || line->cbStruct < sizeof(MIXERLINEW)) {
        return MMSYSERR_INVALPARAM;
    }
    // The object-type bit is dropped because the handle is looked up the same way with or without
    // it.
    const DWORD query = flags & ~MIXER_OBJECTF_HMIXER;
    if (query != MIXER_GETLINEINFOF_DESTINATION && query != MIXER_GETLINEINFOF_SOURCE) {
        return MMSYSERR_INVALFLAG;
    }
    // The structure is input as well as output: take the indexes from it before FillLine
    // overwrites them.
    const DWORD d = line->dwDestination;
    if (d >= mixer->destinations.size()) {
        return MIXERR_INVALLINE;
    }
    if (query == MIXER_GETLINEINFOF_DESTINATION) {
        FillLine(line, mixer->destinations[d], d, 0, false);
        return MMSYSERR_NOERROR;
    }
    const DWORD s = line->dwSource;
    if (s >= mixer->destinations[d].sources.size()) {
        return MIXERR_INVALLINE;
    }
    FillLine(line, mixer->destinations[d].sources[s], d, s, true);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsW(HMIXEROBJ handle, MIXERLINECONTROLSW* controls, DWORD flags) {
    SMixerState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    SMemoryMixer* mixer = MixerOf(state, handle);
    if (mixer == nullptr) {
        return MMSYSERR_INVALHANDLE;
    }
    if ((flags & ~MIXER_OBJECTF_HMIXER) != MIXER_GETLINECONTROLSF_ALL) {
        return MMSYSERR_INVALFLAG;
    }
    if (controls == nullptr || controls->pamxctrl == nullptr ||
        controls->cbmxctrl < sizeof(MIXERCONTROLW)) {
        return MMSYSERR_INVALPARAM;
    }
    const SMemoryMixerLine* line = FindLine(*mixer, controls->dwLineID);
    if (line == nullptr) {
        return MIXERR_INVALLINE;
    }
    // The count must match exactly what mixerGetLineInfoW reported in cControls; the loop below
    // writes that many entries to the caller's array.
    if (controls->cControls != line->controls.size()) {
        return MMSYSERR_INVALPARAM;
    }
    for (size_t i = 0; i < line->controls.size(); ++i) {
        const SMemoryMixerControl& c = line->controls[i];
        MIXERCONTROLW& out = controls->pamxctrl[i];
        // Clears the fields not set below, so fdwControl and cMultipleItems come back as 0.
        out = MIXERCONTROLW{};
        out.cbStruct = sizeof(MIXERCONTROLW);
        out.dwControlID = static_cast<DWORD>(controls->dwLineID * kControlIdsPerLine + i + 1);
        out.dwControlType = c.type;
        CopyName(out.szShortName, c.name);
        CopyName(out.szName, c.name);
        out.Bounds.dwMinimum = c.minimum;
        out.Bounds.dwMaximum = c.maximum;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsW(HMIXEROBJ handle, MIXERCONTROLDETAILS* details, DWORD) {
    return Details(handle, details, false);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ handle, MIXERCONTROLDETAILS* details, DWORD) {
    return Details(handle, details, true);
}
