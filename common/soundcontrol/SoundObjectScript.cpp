/*
 * Plays, stops, fades and queries sounds addressed by kind and number, which SndMakeId packs into
 * one object id. ControlBgm, ControlSe and ControlVoice end in ControlSound, which works on the
 * live g_SoundManager and hands over to the object functions that take a manager. A fade is a
 * module attached to the sound under the one key SOUND_FADE_KEY, so a new fade replaces the old
 * one, and the queries look up that key to tell a playing sound from one on its way out.
 * PopSoundMerge uses the same fades to blend a popped sound state into what is playing.
 */
#include "common/soundcontrol/SoundObjectScript.h"

#include <vector>

#include "common/soundcontrol/VoicePlaybackFade.h"
#include "common/soundcontrol/module/Asm_FX_Fade.h"
#include "common/systemoption/SettingListPropProc.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

using AdvSound::CSndManager;
using AdvSound::CSndObject;

namespace {

// Highest BGM number that StopBgmExcept reaches; a BGM numbered 20 or more plays on through that
// call.
constexpr INT32 kLastStoppableBgm = 19;

CSndObject* FindSound(INT32 number, DWORD kind) {
    return g_SoundManager.FindObject(AdvSound::SndMakeId(kind, number));
}

// A pop brings a sound back or fades one out that the popped state lacks.
CSndObject* MergePoppedSound(CSndManager* manager, CSndObject* live, CSndObject* popped,
                             DWORD fadeMs, bool keep) {
    // The live object wins: when both exist it is returned as it is, and the popped one neither
    // fades nor replaces it.
    if (live != nullptr) {
        if (popped == nullptr && !keep) {
            StartSoundFade(manager, live, fadeMs, 0, true);
        }
        return live;
    }
    // Nothing live holds this id, so the popped object is returned and rises from its own volume
    // to full.
    if (popped != nullptr) {
        StartSoundFade(manager, popped, fadeMs, AdvSound::SNDOBJ_VOLUME_FULL, false);
    }
    return popped;
}

// Stops at once, or fades out to a stop.
HRESULT StopOrFadeOut(CSndManager* manager, CSndObject* object, DWORD fadeMs) {
    // StartSoundFade refuses a length of 0, so an immediate stop has to take the other path.
    if (fadeMs > 0) {
        return StartSoundFade(manager, object, fadeMs, 0, true);
    }
    object->Stop(false);
    return S_OK;
}

} // namespace

// ---- queries

DWORD QuerySound(INT32 number, DWORD kind, bool countFading) {
    if (number < 0) {
        return SOUND_QUERY_NONE;
    }
    CSndManager* manager = &g_SoundManager;
    if (number > 0) {
        CSndObject* object = FindSound(number, kind);
        if (object == nullptr) {
            return SOUND_QUERY_NONE;
        }
        // The fade is looked at before the playing flag. With countFading, any fade counts, even a
        // fade in or a mere volume change, and the answer is SOUND_QUERY_FADING. Without it, a
        // fade that ends in a stop already reads as stopped, while other fades fall through to the
        // playing flag.
        if (HasSoundFade(manager, object)) {
            if (countFading) {
                return SOUND_QUERY_FADING;
            }
            if (IsSoundFadingToStop(manager, object)) {
                return SOUND_QUERY_STOPPED;
            }
        }
        return object->IsPlaying() ? SOUND_QUERY_PLAYING : SOUND_QUERY_STOPPED;
    }
    // Number 0 asks about the whole kind. The answer is only playing or stopped: a fading sound is
    // reported as playing, and a kind with no objects gives SOUND_QUERY_STOPPED, not
    // SOUND_QUERY_NONE.
    for (CSndObject* o = manager->GetFirstObject(); o != nullptr; o = manager->GetNextObject()) {
        if (o->GetKind() == kind && o->IsPlaying() &&
            (countFading || !IsSoundFadingToStop(manager, o))) {
            return SOUND_QUERY_PLAYING;
        }
    }
    return SOUND_QUERY_STOPPED;
}

bool IsBgmPlaying(INT32 number) {
    // Relies on the order of the query values: SOUND_QUERY_FADING (3) lies above
    // SOUND_QUERY_PLAYING (2), so a fading BGM still counts as playing.
    return QuerySound(number, SOUND_KIND_BGM, true) >= SOUND_QUERY_PLAYING;
}

bool IsSePlaying(INT32 number) {
    return QuerySound(number, SOUND_KIND_SE, true) >= SOUND_QUERY_PLAYING;
}

bool IsVoicePlaying(INT32 number, bool countFading) {
    return QuerySound(number, SOUND_KIND_VOICE, countFading) >= SOUND_QUERY_PLAYING;
}

// ---- control

HRESULT ControlSound(DWORD op, INT32 number, DWORD voiceParam, bool loop, DWORD fadeMs,
                     INT32 volume, DWORD kind) {
    const DWORD id = AdvSound::SndMakeId(kind, number);
    HRESULT hr = S_OK;
    switch (op) {
        case SOUND_OP_STOP:
            // Only the stop accepts a number of 0 or less, and then it covers every object of the
            // kind; play and volume need one definite sound.
            hr = number > 0 ? StopSoundObject(&g_SoundManager, id, fadeMs)
                            : StopSoundKind(&g_SoundManager, kind, fadeMs);
            break;
        case SOUND_OP_PLAY:
            if (number <= 0) {
                return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
            }
            // The id serves as both object id and sound id, so each numbered sound has one object
            // of its own. As restart is false, a sound that keeps its loop flag is not stopped
            // before it is played again.
            hr = PlaySoundObject(&g_SoundManager, id, id, voiceParam, fadeMs, volume, loop, false);
            break;
        case SOUND_OP_VOLUME: {
            if (number <= 0) {
                return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
            }
            CSndObject* object = g_SoundManager.FindObject(id);
            if (object == nullptr) {
                return S_FALSE;
            }
            if (fadeMs > 0) {
                // The fade does not stop the sound at its end, so fading to volume 0 here leaves
                // it playing silently; SOUND_OP_STOP is the way to end it.
                hr = StartSoundFade(&g_SoundManager, object, fadeMs, volume, false);
            } else if (!object->SetVolume(volume)) {
                hr = E_FAIL;
            }
            break;
        }
        default:
            return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return hr;
}

HRESULT ControlBgm(DWORD op, INT32 number, bool loop, DWORD fadeMs, INT32 volume) {
    return ControlSound(op, number, 0, loop, fadeMs, volume, SOUND_KIND_BGM);
}

HRESULT ControlSe(DWORD op, INT32 number, bool loop, DWORD fadeMs, INT32 volume) {
    return ControlSound(op, number, 0, loop, fadeMs, volume, SOUND_KIND_SE);
}

HRESULT ControlVoice(DWORD op, INT32 number, DWORD character, bool loop, DWORD fadeMs) {
    return ControlSound(op, number, character, loop, fadeMs, AdvSound::SNDOBJ_VOLUME_FULL,
                        SOUND_KIND_VOICE);
}

// A keep outside 1 to 19, such as 0, spares none of these numbers. Numbers without an object give
// S_FALSE, which FAILED lets pass, but a real failure ends the loop and leaves the higher numbers
// as they were.
bool StopBgmExcept(INT32 keep, DWORD fadeMs) {
    for (INT32 number = 1; number <= kLastStoppableBgm; ++number) {
        if (number == keep) {
            continue;
        }
        const HRESULT hr =
            StopSoundObject(&g_SoundManager, AdvSound::SndMakeId(SOUND_KIND_BGM, number), fadeMs);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    return true;
}

bool StopVoicesExcept(INT32 keep, DWORD fadeMs) {
    // The numbers are gathered first because GetNextObject takes no position: the manager holds
    // the place of the walk, and the stops with their lookups run only after it is over.
    std::vector<INT32> numbers;
    for (CSndObject* o = g_SoundManager.GetFirstObject(); o != nullptr;
         o = g_SoundManager.GetNextObject()) {
        // Undoes SndMakeId, which stores the number less one in the low 24 bits: voice 5 has id
        // 0x02000004, and 4 + 1 gives 5 again.
        const INT32 number = static_cast<INT32>((o->GetId() & 0xFFFFFFu) + 1);
        if (o->GetKind() == SOUND_KIND_VOICE && number != keep) {
            numbers.push_back(number);
        }
    }
    for (INT32 number : numbers) {
        const HRESULT hr = ControlSound(SOUND_OP_STOP, number, 0, false, fadeMs,
                                        AdvSound::SNDOBJ_VOLUME_FULL, SOUND_KIND_VOICE);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    return true;
}

// ---- objects

HRESULT PlaySoundObject(CSndManager* manager, DWORD objectId, DWORD soundId, DWORD voiceParam,
                        DWORD fadeMs, INT32 volume, bool loop, bool restart) {
    if (manager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return S_OK;
    }
    // A volume outside 0 to 256 means full, not the nearest limit: -1 becomes 256.
    if (volume < 0 || volume > static_cast<INT32>(AdvSound::SNDOBJ_VOLUME_FULL)) {
        volume = AdvSound::SNDOBJ_VOLUME_FULL;
    }
    CSndObject* object = manager->FindObject(objectId);
    if (object != nullptr) {
        if (object->GetSoundId() != soundId) {
            object->SetSoundId(soundId);
        }
        if (object->GetVoiceParam() != voiceParam) {
            object->SetVoiceParam(voiceParam);
        }
        if (object->IsLooping() != loop) {
            // The replayed sound takes the requested loop flag.
            object->SetLoop(loop);
        } else if (restart) {
            object->Stop(true);
        }
    } else {
        // The name carries the stored, zero-based number, so the object of sound 5 ends in "-4".
        const std::u16string name = mirabu::FormatToString(
            u"%s-%u", manager->GetBankName(AdvSound::SndKindOf(objectId)), objectId & 0xFFFFFFu);
        object = manager->CreateObject(objectId, 0, name.c_str());
        if (object == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return S_OK;
        }
        object->SetSoundId(soundId);
        object->SetVoiceParam(voiceParam);
        object->SetLoop(loop);
        // A new object starts silent, so that a fade in, which begins at the object's current
        // volume, rises from 0.
        object->SetVolume(0);
        object->SetPan(0);
        const HRESULT hr = object->Restore();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    if (fadeMs > 0) {
        const HRESULT hr = StartSoundFade(manager, object, fadeMs, volume, false);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    } else {
        // An earlier fade has to go before the volume is set, or it would go on changing the
        // volume and could still stop the replayed sound.
        object->DeleteModule(SOUND_FADE_KEY);
        object->SetVolume(volume);
    }
    // Playing comes last, once volume or fade is in place, so the sound does not begin at a stale
    // level. S_FALSE from here means the kind was muted.
    return object->Play();
}

// Gives S_FALSE both when no object has the id and after a successful stop, so callers must test
// with FAILED and not compare with S_OK.
HRESULT StopSoundObject(CSndManager* manager, DWORD objectId, DWORD fadeMs) {
    if (manager == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return S_OK;
    }
    CSndObject* object = manager->FindObject(objectId);
    if (object == nullptr) {
        return S_FALSE;
    }
    const HRESULT hr = StopOrFadeOut(manager, object, fadeMs);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_FALSE;
}

// Stops or fades the objects during the walk itself; the first failure ends it, leaving the
// remaining objects of the kind untouched.
HRESULT StopSoundKind(CSndManager* manager, DWORD kind, DWORD fadeMs) {
    if (manager == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    for (CSndObject* o = manager->GetFirstObject(); o != nullptr; o = manager->GetNextObject()) {
        if (o->GetKind() != kind) {
            continue;
        }
        const HRESULT hr = StopOrFadeOut(manager, o, fadeMs);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    return S_OK;
}

HRESULT StartSoundFade(CSndManager* manager, CSndObject* object, DWORD fadeMs, INT32 target,
                       bool stopAtEnd) {
    if (manager == nullptr || object == nullptr || fadeMs == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // One key means one fade per object. The old fade is dropped first, and the new one starts
    // from the volume it had reached, so a reversed fade does not jump.
    object->DeleteModule(SOUND_FADE_KEY);
    AdvSound::CSndModule* module = manager->CreateModule(AdvSound::SNDMODULE_TYPE_FX_FADE);
    if (module == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (object->AttachModule(SOUND_FADE_KEY, module) == nullptr) {
        // The module has not passed to the object when attaching fails, so it must be deleted
        // here.
        AdvSound::DeleteSndModule(module);
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // The fade is set up through Load, as if read from saved data: start volume, target, length
    // and flags, in that order. Stopping a sound at volume 256 over 1000 ms gives 256, 0, 1000 and
    // SNDFADE_STOP_AT_END. The order must match what the fade module's Load reads.
    const DWORD data[4] = {object->GetVolume(), static_cast<DWORD>(target), fadeMs,
                           stopAtEnd ? AdvSound::SNDFADE_STOP_AT_END : 0u};
    const BYTE* cursor = reinterpret_cast<const BYTE*>(data);
    DWORD remaining = sizeof(data);
    WORD crc = 0;
    HRESULT hr = module->Load(&cursor, &remaining, &crc);
    if (SUCCEEDED(hr)) {
        hr = module->Start();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool HasSoundFade(CSndManager* manager, CSndObject* object) {
    if (manager == nullptr || object == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return object->GetModule(SOUND_FADE_KEY) != nullptr;
}

bool IsSoundFadingToStop(CSndManager* manager, CSndObject* object) {
    if (manager == nullptr || object == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    AdvSound::CSndModule* fade = object->GetModule(SOUND_FADE_KEY);
    // Asks the module through its option bits, so no cast to the fade type is needed; a fade to 0
    // that does not stop the sound gives false.
    return fade != nullptr && (fade->GetOption() & AdvSound::SNDMODULE_OPTION_STOPS_SOUND) != 0;
}

// ---- stack merge

CSndObject* PopSoundMerge(CSndManager* manager, DWORD objects, CSndObject* live, CSndObject* popped,
                          void* context) {
    if (live == nullptr && popped == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (objects == 0 || context == nullptr) {
        return nullptr; // presets are not brought back
    }
    const auto* pop = static_cast<const SSoundPopContext*>(context);
    // At least one of the two is present, as checked above.
    const DWORD kind = (live != nullptr ? live : popped)->GetKind();
    // The keep flags count only once the kind itself is being popped. With flags 0x01, a live BGM
    // that the popped state lacks fades out; with 0x11 it plays on; with 0x10 alone this branch is
    // skipped and the result is null.
    if (kind == SOUND_KIND_BGM && (pop->flags & (SOUND_POP_BGM | SOUND_POP_ALL)) != 0) {
        return MergePoppedSound(manager, live, popped, pop->fadeMs,
                                (pop->flags & (SOUND_POP_KEEP_BGM | SOUND_POP_KEEP_ALL)) != 0);
    }
    if (kind == SOUND_KIND_SE && (pop->flags & (SOUND_POP_SE | SOUND_POP_ALL)) != 0) {
        return MergePoppedSound(manager, live, popped, pop->fadeMs,
                                (pop->flags & (SOUND_POP_KEEP_SE | SOUND_POP_KEEP_ALL)) != 0);
    }
    // Voices of both kinds take no part in a merge: the result is null, and asking for
    // SOUND_POP_ALL while one turns up is logged as an error.
    if ((kind == SOUND_KIND_VOICE || kind == SOUND_KIND_CGVOICE) &&
        (pop->flags & SOUND_POP_ALL) != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
    }
    return nullptr;
}

// ---- settings

namespace {

// Lets the settings reach the sound layer through ISettingsSound alone; it holds no state and
// passes each call on.
class CSoundSettingsLink final : public ISettingsSound {
public:
    void UpdateAllVolumes() override { g_SoundManager.UpdateAllVolumes(); }
    void ReplayPlaying() override { g_SoundManager.ReplayPlaying(); }
    void RefreshVoiceFadeTime() override { ReloadVoiceFadeTime(); }
};

CSoundSettingsLink s_SoundSettingsLink;

} // namespace

// The link has static storage, so callers must not delete it.
ISettingsSound* GetSoundSettingsLink() {
    return &s_SoundSettingsLink;
}
