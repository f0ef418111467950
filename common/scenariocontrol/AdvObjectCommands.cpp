/*
 * Script commands that create, delete, change, load and animate adv objects, and waits for their
 * image loads and motions. A handler reads its parameters through CParamCtrl3, acts on objects
 * held by g_AdvObjectManager, and then advances the scenario thread through Next. Plain setters
 * share RunSetter and ForEachTarget, so local id 0 reaches a whole type block; motions go through
 * RunMotion, which turns the parameters into key frames. The two waits store a work object on the
 * thread and swap its handler for a Continue function, which runs until the wait is over.
 * AddAdvObjectScriptCommands puts the handlers into the dispatch table by command id.
 */
#include "common/scenariocontrol/AdvObjectCommands.h"

#include <cmath>
#include <functional>
#include <new>

#include "common/ErrorReport.h"
#include "common/advobject/AdvObjectManager.h"
#include "common/advobject/AdvObjectUtility.h"
#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/scenariocontrol/ScenarioSkip.h"
#include "common/tasksystem/TaskUtility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"

using namespace AdvObject;

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

using ObjectChange = std::function<HRESULT(CObject*)>;

// Keeps only the low 8 bits, so 256 reads as 0 and -1 as 255. Range checks in the handlers see the
// value after this cut.
BYTE U8(CParamCtrl3& p, DWORD i) {
    return static_cast<BYTE>(p.GetInt(i));
}
// A negative parameter wraps around: -1 reads as 0xFFFFFFFF.
DWORD U32(CParamCtrl3& p, DWORD i) {
    return static_cast<DWORD>(p.GetInt(i));
}
// Keeps the low 16 bits as a signed value, so negative coordinates and opacity deltas survive.
INT16 I16(CParamCtrl3& p, DWORD i) {
    return static_cast<INT16>(p.GetInt(i));
}

// Moves the thread to its next command. keepRunning is set only on success; after a failure it
// keeps the value the caller gave it and the error goes up to the handler's caller.
HRESULT Next(CScenarioThread* thread, bool* keepRunning) {
    const HRESULT hr = ScenarioNext(thread, nullptr, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    *keepRunning = true;
    return S_OK;
}

// Applies change to the object, or to every object of the type's block for local id 0; a
// missing single object is reported and skipped. The first failing change ends the walk.
HRESULT ForEachTarget(BYTE type, DWORD localId, const ObjectChange& change) {
    CManager* manager = &g_AdvObjectManager;
    if (localId == 0) {
        // The block is half open: first belongs to it, end does not.
        DWORD first = 0;
        DWORD end = 0;
        if (!GetAdvObjectIdRange(type, &first, &end)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        for (CObject* object = FindFirstObjectInIdRange(manager, first, end); object != nullptr;) {
            // The successor is fetched before the change runs, because ObjectDelete removes the
            // current object inside it and the walk could not continue from there.
            CObject* next = manager->NextObject(object);
            // An object outside the block is passed over rather than ending the loop, so the walk
            // does not depend on the objects being ordered by id.
            if (object->GetId() >= first && object->GetId() < end) {
                const HRESULT hr = change(object);
                if (FAILED(hr)) {
                    return hr;
                }
            }
            object = next;
        }
        return S_OK;
    }
    const DWORD id = MakeAdvObjectId(type, localId);
    CObject* object = manager->FindObject(id);
    if (object == nullptr) {
        ReportMissingAdvObject(u"", id, type, localId);
        // S_OK lets RunSetter go on to the next command, so a script that names a missing object
        // is not stopped here.
        return S_OK;
    }
    return change(object);
}

// The setter skeleton: parameters, the change on every target, then the next command.
HRESULT RunSetter(CScenarioThread* thread, bool* keepRunning, DWORD paramCount,
                  const std::function<HRESULT(CParamCtrl3&)>& body) {
    // paramCount must cover the highest index that body reads. A failing body returns before Next,
    // so the thread does not advance; a body that only wants to ignore a bad value has to return
    // S_OK.
    CParamCtrl3 params(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&params, thread, paramCount);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = body(params);
    if (FAILED(hr)) {
        return hr;
    }
    return Next(thread, keepRunning);
}

// Every change asks for the object to be drawn again.
HRESULT Changed(CObject* object) {
    // Setters call this last, after the new value is stored. ObjectShow and ObjectDelete do
    // without it.
    object->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    return S_OK;
}

// A pair setter of ObjectOffset and ObjectPosition.
HRESULT SetPair(CScenarioThread* thread, bool* keepRunning, bool position) {
    // The five parameters are type, local id, relative flag, x and y. Capturing by reference works
    // because RunSetter calls the body before it returns.
    return RunSetter(thread, keepRunning, 5, [&](CParamCtrl3& p) {
        const bool relative = p.GetInt(2) != 0;
        const INT32 x = p.GetInt(3);
        const INT32 y = p.GetInt(4);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            // A relative change starts from each object's own value, so a block keeps its layout:
            // (10, 20) with a delta of (5, -5) becomes (15, 15), while an absolute change puts all
            // targets on the same pair.
            SIntPair value = position ? object->GetPosition() : object->GetOffset();
            value = relative ? SIntPair{value.x + x, value.y + y} : SIntPair{x, y};
            if (position) {
                object->SetPosition(&value);
            } else {
                object->SetOffset(&value);
            }
            return Changed(object);
        });
    });
}

// ---- motions

enum class MotionChannel { Position, Scale, Rotation, Opacity };

// Shortest time at which the four spline keys still have rising times: 0, 1, 2 and 3.
// BuildMotionKeys places them at 0, 1, time - 1 and time.
constexpr DWORD kZeroTimeMs = 3;

// Writes the target into the fields of one channel and leaves the others as they were. Rotation
// and opacity have a single value, so b is ignored for them.
void SetChannel(SKeyFrameMotionKey* key, MotionChannel channel, INT32 a, INT32 b) {
    switch (channel) {
        case MotionChannel::Position:
            key->x = a;
            key->y = b;
            break;
        case MotionChannel::Scale:
            key->scaleX = static_cast<float>(a);
            key->scaleY = static_cast<float>(b);
            break;
        case MotionChannel::Rotation:
            key->rotation = static_cast<float>(a);
            break;
        case MotionChannel::Opacity:
            key->opacity = static_cast<INT16>(a);
            break;
    }
}

// Gives the array index into a key's kind and tcb. ChannelBit gives the matching mask bit for the
// motion option; a new channel needs an entry in both and in SetChannel.
int ChannelIndex(MotionChannel channel) {
    switch (channel) {
        case MotionChannel::Position:
            return KFMCH_POSITION;
        case MotionChannel::Scale:
            return KFMCH_SCALE;
        case MotionChannel::Rotation:
            return KFMCH_ROTATION;
        case MotionChannel::Opacity:
            return KFMCH_OPACITY;
    }
    // Reached only with a value outside the enum.
    return KFMCH_POSITION;
}

DWORD ChannelBit(MotionChannel channel) {
    switch (channel) {
        case MotionChannel::Position:
            return KFM_POSITION;
        case MotionChannel::Scale:
            return KFM_SCALE;
        case MotionChannel::Rotation:
            return KFM_ROTATION;
        case MotionChannel::Opacity:
            return KFM_OPACITY;
    }
    return 0;
}

// The keys of a motion command: a linear pair, or four spline keys when an ease is given.
WORD BuildMotionKeys(SKeyFrameMotionKey keys[4], MotionChannel channel, DWORD time, INT32 a,
                     INT32 b, INT32 startEase, INT32 endEase) {
    const int ch = ChannelIndex(channel);
    for (int i = 0; i < 4; ++i) {
        keys[i] = SKeyFrameMotionKey{};
    }
    // The first key carries no value from the command, only the flag that refers it to the object.
    keys[0].flags = KFMKEY_TAKE_OBJECT;
    // Without any ease two keys are enough, and the cleared third and fourth are not counted.
    if (startEase == 0 && endEase == 0) {
        keys[1].time = time;
        keys[1].kind[ch] = KFM_LINEAR;
        SetChannel(&keys[1], channel, a, b);
        return 2;
    }
    for (int i = 0; i < 4; ++i) {
        keys[i].kind[ch] = KFM_SPLINE;
    }
    // A second key 1 ms after the start also refers to the object, and it carries the start ease.
    keys[1].time = 1;
    keys[1].flags = KFMKEY_TAKE_OBJECT;
    for (float& v : keys[1].tcb[ch]) {
        // Eases arrive as whole hundredths, so 50 becomes 0.5. The same number goes into each tcb
        // value of the channel.
        v = static_cast<float>(startEase) / 100.0f;
    }
    keys[2].time = time - 1;
    SetChannel(&keys[2], channel, a, b);
    for (float& v : keys[2].tcb[ch]) {
        v = static_cast<float>(endEase) / 100.0f;
    }
    // The last key repeats the target and end ease, so the motion has reached its value 1 ms
    // before the end and holds it there.
    keys[3] = keys[2];
    keys[3].time = time;
    return 4;
}

// ObjectMove, ObjectFade, ObjectZoom, ObjectSpin: type, local id, motion id, time, rel, then
// the channel's values and (except for fades) the two eases.
HRESULT RunMotion(CScenarioThread* thread, bool* keepRunning, DWORD paramCount,
                  MotionChannel channel) {
    CheckScenarioSkip();
    CParamCtrl3 p(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&p, thread, paramCount);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const BYTE type = U8(p, 0);
    const DWORD localId = U32(p, 1);
    const DWORD motionId = U32(p, 2);
    DWORD time = U32(p, 3);
    const bool relative = U8(p, 4) != 0;
    INT32 a = 0;
    INT32 b = 0;
    INT32 startEase = 0;
    INT32 endEase = 0;
    // The eases follow the channel's values, so their index depends on how many values there are:
    // 7 and 8 after a pair, 6 and 7 after a single angle. Opacity has none and leaves both at 0.
    switch (channel) {
        case MotionChannel::Position:
        case MotionChannel::Scale:
            a = p.GetInt(5);
            b = p.GetInt(6);
            startEase = p.GetInt(7);
            endEase = p.GetInt(8);
            break;
        case MotionChannel::Rotation:
            a = p.GetInt(5);
            startEase = p.GetInt(6);
            endEase = p.GetInt(7);
            break;
        case MotionChannel::Opacity:
            // A negative opacity passes through as a large number and is restored by the INT16
            // cast in SetChannel: -64 becomes 65472 here and -64 again in the key.
            a = static_cast<WORD>(p.GetInt(5));
            break;
    }
    // No time runs the shortest motion; so does an eased time too short for its four keys to
    // follow each other (1 and 2 ms).
    const bool eased = startEase != 0 || endEase != 0;
    // A linear motion of 1 or 2 ms keeps its time, since its two keys still follow each other; an
    // eased one of 2 ms is raised to 3.
    if (time == 0 || (eased && time < kZeroTimeMs)) {
        time = kZeroTimeMs;
    }
    DWORD objectId = 0;
    DWORD slot = 0;
    hr = ResolveMotionTarget(u"", type, localId, motionId, &objectId, &slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // An unresolved target is logged and the command skipped, so the script carries on without
        // the motion.
        return Next(thread, keepRunning);
    }
    CObject* object = g_AdvObjectManager.FindObject(objectId);
    if (object == nullptr) {
        const int answer = DebugMsgBox(SRCLOC, nullptr, ERROR_ICON_ERROR, u"",
                                       u"id=%u (type=%u, local-id=%u) の AdvObject "
                                       u"は存在していません。\nスクリプトを無視します。\n",
                                       objectId, static_cast<DWORD>(type), localId);
        // Only the abort answer ends the script with an error; any other answer drops this motion
        // and continues.
        if (answer == IDABORT) {
            return LogPrintfHr(E_ABORT, SRCLOC, LogLevelError, u"error");
        }
        return Next(thread, keepRunning);
    }
    SKeyFrameMotionKey keys[4];
    const WORD count = BuildMotionKeys(keys, channel, time, a, b, startEase, endEase);
    // The option names the one channel this motion drives, plus whether its target is relative.
    const DWORD option = ChannelBit(channel) | (relative ? KFM_RELATIVE : 0);
    hr = AddKeyFrameMotion(&g_AdvObjectManager, object, motionId, option, count, keys);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogMessageBox(SRCLOC, nullptr, MB_ICONINFORMATION, u"",
                      u"モーション追加/停止失敗。: id=%u (type=%u, local-id=%u)\n", objectId,
                      static_cast<DWORD>(type), localId);
        // Unlike a missing object, a failure to add the motion is returned, and the thread does
        // not advance.
        return hr;
    }
    return Next(thread, keepRunning);
}

} // namespace

// ---- setters

MIRABU_SCRIPT_HANDLER(ObjectCreate) {
    (void)machineTask;
    (void)machine;
    CParamCtrl3 p(thread->GetParamAccess());
    // All twelve parameters are read into locals before any object is touched, so a setup failure
    // changes nothing.
    HRESULT hr = ScriptSetupParams(&p, thread, 12);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const BYTE type = U8(p, 0);
    const DWORD localId = U32(p, 1);
    const BYTE layer = U8(p, 2);
    const DWORD priority = U32(p, 3);
    const INT16 x = I16(p, 4);
    const INT16 y = I16(p, 5);
    const WORD width = static_cast<WORD>(p.GetInt(6));
    const WORD height = static_cast<WORD>(p.GetInt(7));
    const BYTE blend = U8(p, 8);
    const INT16 opacity = I16(p, 9);
    const DWORD colour = U32(p, 10);
    const bool visible = U8(p, 11) != 0;
    if (localId == 0xFFFFFFFF) {
        LogMessageBox(SRCLOC, g_hMainWnd, 0, u"",
                      u"id=0 を指定してオブジェクトを作成することはできません。\n");
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    const DWORD id = MakeAdvObjectId(type, localId);
    WCHAR name[64];
    // The name joins the type name and the local id, so local id 7 gives a name ending in "-7".
    mirabu::FormatW(name, 64, u"%s-%u", GetAdvObjectTypeName(type), localId);
    // Layer 0 means the default and is replaced by layer 2.
    const DWORD flags = GetAdvObjectLayerFlags(layer == 0 ? 2 : layer) | OBJFLAG_REUSE;
    CObject* object = g_AdvObjectManager.CreateObject(id, priority, flags, name);
    if (object == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Modules and image are cleared before the new values go in, so nothing the object may still
    // hold from earlier use stays. The picture itself is set later by ObjectImage.
    object->DeleteAllModules();
    object->SetImageId(-1, false);
    object->SetSize(width, height);
    object->SetPosition(x, y);
    object->SetBlendMode(blend);
    object->SetAlpha(opacity);
    object->SetColor(colour);
    object->SetVisible(visible);
    hr = object->RequestImageLoad();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    return Next(thread, keepRunning);
}

// A failed deletion shows a message but still returns S_OK, so the rest of a block is tried and
// the script continues. Deleting a single object that does not exist is silently accepted.
MIRABU_SCRIPT_HANDLER(ObjectDelete) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 2, [&](CParamCtrl3& p) {
        const BYTE type = U8(p, 0);
        const DWORD localId = U32(p, 1);
        auto failed = [&](DWORD id, DWORD shownId) {
            LOG_ERROR();
            LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"script ObjectDelete",
                          u"オブジェクト %u( %u, %u ) の削除に失敗しました。", id,
                          static_cast<DWORD>(type), shownId);
        };
        // Handled here rather than through ForEachTarget, which would report a missing object.
        if (localId != 0) {
            const DWORD id = MakeAdvObjectId(type, localId);
            if (g_AdvObjectManager.FindObject(id) != nullptr &&
                !g_AdvObjectManager.DeleteObjectById(id)) {
                failed(id, localId);
            }
            return S_OK;
        }
        // ForEachTarget looks up the same range itself; it is needed here for first, from which
        // the message derives the number it shows. With first at 1000, object 1003 is shown as 3.
        DWORD first = 0;
        DWORD end = 0;
        if (!GetAdvObjectIdRange(type, &first, &end)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        return ForEachTarget(type, 0, [&](CObject* object) {
            // Read before the deletion, so the message needs nothing from the object afterwards.
            const DWORD id = object->GetId();
            if (!g_AdvObjectManager.DeleteObjectById(id)) {
                failed(id, id - first);
            }
            return S_OK;
        });
    });
}

// Completes any image load before changing visibility, when hiding as well as when showing, so an
// object does not become visible with its load outstanding. A load failure ends the command and
// leaves the remaining objects of a block unchanged.
MIRABU_SCRIPT_HANDLER(ObjectShow) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const bool visible = U8(p, 2) != 0;
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            const HRESULT hr = object->CompleteImageLoad(true);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            object->SetVisible(visible);
            // An object may have no task; where it has one, the task's visibility must follow the
            // object's.
            if (object->GetTask() != nullptr) {
                SetTaskVisible(object->GetTask(), visible);
            }
            return S_OK;
        });
    });
}

MIRABU_SCRIPT_HANDLER(ObjectAlign) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 4, [&](CParamCtrl3& p) {
        const BYTE horizontal = U8(p, 2);
        const BYTE vertical = U8(p, 3);
        // Each direction accepts 0 to 2. Anything else stops the command before any object is
        // changed.
        if (horizontal >= 3 || vertical >= 3) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
        const DWORD bits = GetHorizontalAlignFlag(horizontal) | GetVerticalAlignFlag(vertical);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            object->SetAlignment(bits);
            return Changed(object);
        });
    });
}

MIRABU_SCRIPT_HANDLER(ObjectOffset) {
    (void)machineTask;
    (void)machine;
    return SetPair(thread, keepRunning, false);
}

MIRABU_SCRIPT_HANDLER(ObjectPosition) {
    (void)machineTask;
    (void)machine;
    return SetPair(thread, keepRunning, true);
}

// Parameters are whole numbers converted without scaling. A relative change adds rather than
// multiplies: 100 with a delta of 50 gives 150.
MIRABU_SCRIPT_HANDLER(ObjectScale) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 5, [&](CParamCtrl3& p) {
        const bool relative = p.GetInt(2) != 0;
        const float x = static_cast<float>(p.GetInt(3));
        const float y = static_cast<float>(p.GetInt(4));
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            const SFloatPair now = object->GetScale();
            const SFloatPair value = relative ? SFloatPair{now.x + x, now.y + y} : SFloatPair{x, y};
            object->SetScale(&value);
            return Changed(object);
        });
    });
}

MIRABU_SCRIPT_HANDLER(ObjectRotation) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 4, [&](CParamCtrl3& p) {
        const bool relative = p.GetInt(2) != 0;
        const INT32 angle = p.GetInt(3);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            const float value =
                (relative ? object->GetRotation() : 0.0f) + static_cast<float>(angle);
            // Keeps repeated relative turns from growing without limit. fmod keeps the sign, so
            // 3500 + 200 gives 100 and an absolute -3700 gives -100.
            object->SetRotation(std::fmod(value, 3600.0f));
            return Changed(object);
        });
    });
}

// Mode 0 sets the opacity and mode 1 adds to it. Bad values bring up a message but do not stop the
// script: an unknown mode skips the command, and a value out of range is pulled to the nearest
// limit.
MIRABU_SCRIPT_HANDLER(ObjectOpacity) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 4, [&](CParamCtrl3& p) {
        const BYTE mode = U8(p, 2);
        INT16 value = I16(p, 3);
        if (mode > 1) {
            LogMessageBox(SRCLOC, nullptr, 0, u"script ObjectOpacity", u"値の指定方法が不正です。");
            return S_OK;
        }
        // A negative value is an error only when setting; in mode 1 it is a normal decrease.
        if (mode == 0 && value < 0) {
            LogMessageBox(SRCLOC, nullptr, 0, u"script ObjectOpacity",
                          u"不透明度の指定が不正です。");
            value = 0;
        }
        if (value > 256) {
            LogMessageBox(SRCLOC, nullptr, 0, u"script ObjectOpacity",
                          u"不透明度の指定が不正です。");
            value = 256;
        }
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            if (mode == 0) {
                object->SetAlpha(value);
            } else {
                // The sum is held between 0 and 255: 200 + 100 gives 255, and 200 - 250 gives 0. A
                // value set directly may go up to 256.
                INT16 sum = static_cast<INT16>(object->GetAlpha() + value);
                sum = sum < 0 ? 0 : (sum > 255 ? 255 : sum);
                object->SetAlpha(sum);
            }
            return Changed(object);
        });
    });
}

MIRABU_SCRIPT_HANDLER(ObjectColor) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const DWORD colour = U32(p, 2);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            object->SetColor(colour);
            return Changed(object);
        });
    });
}

// A mode that SetBlendMode refuses fails the whole command, so the thread does not advance.
// Objects already visited in a block keep the new mode.
MIRABU_SCRIPT_HANDLER(ObjectBlend) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const BYTE mode = U8(p, 2);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            if (!object->SetBlendMode(mode)) {
                return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            }
            return Changed(object);
        });
    });
}

MIRABU_SCRIPT_HANDLER(ObjectImage) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 5, [&](CParamCtrl3& p) {
        const BYTE bank = U8(p, 2);
        DWORD number = U32(p, 3);
        const BYTE variant = U8(p, 4);
        // Scripts count images in these two banks from 1 while image ids count from 0, so 1
        // becomes 0. Number 0 has to be refused first, since the unsigned decrement would wrap;
        // the command is then skipped with a message.
        if (bank == kImageKindBackground || bank == kImageKindBustup) {
            if (number == 0) {
                LogMessageBox(SRCLOC, g_hMainWnd, MB_ICONERROR, u"script ObjectImage",
                              u"画像バンク「bg」と「bustup」は画像インデックスに 0 "
                              u"を指定することはできません。");
                return S_OK;
            }
            --number;
        }
        const INT32 imageId = MakeImageId(bank, static_cast<INT32>(number));
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            // The order matters: the outstanding load belongs to the old image id, so it is
            // cancelled before the id changes, and the new load is requested once both id and
            // variant are set.
            object->CancelImageLoad();
            object->SetImageId(imageId, false);
            object->SetImageVariant(variant);
            // This only asks for the load. ObjectImageLoadWait or ObjectShow completes it later.
            const HRESULT hr = object->RequestImageLoad();
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
            return Changed(object);
        });
    });
}

// Changes the variant alone: the image id stays and no new load is requested.
MIRABU_SCRIPT_HANDLER(ObjectImageVariant) {
    (void)machineTask;
    (void)machine;
    return RunSetter(thread, keepRunning, 3, [&](CParamCtrl3& p) {
        const BYTE variant = U8(p, 2);
        return ForEachTarget(U8(p, 0), U32(p, 1), [&](CObject* object) {
            object->SetImageVariant(variant);
            return Changed(object);
        });
    });
}

// ---- waits

MIRABU_SCRIPT_HANDLER(ObjectImageLoadWait) {
    CParamCtrl3 p(thread->GetParamAccess());
    const HRESULT hr = ScriptSetupParams(&p, thread, 3);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The parameters are copied into a work object because the continuation runs as a separate
    // handler call and does not read them again.
    auto* work = new (std::nothrow) CZuiWork_ObjectImageLoadWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    work->type = U8(p, 0);
    work->localId = U32(p, 1);
    work->block = U8(p, 2);
    // A missing object is reported once here. The continuation stays quiet about it and treats it
    // as nothing to wait for.
    if (work->localId != 0) {
        const DWORD id = MakeAdvObjectId(work->type, work->localId);
        if (g_AdvObjectManager.FindObject(id) == nullptr) {
            ReportMissingAdvObject(u"", id, work->type, work->localId);
        }
    }
    // Work must be in place before the handler is swapped, as the continuation fails without it.
    // From here on this handler does not touch the pointer again.
    thread->SetWork(work);
    thread->SetHandler(ObjectImageLoadWaitContinue, nullptr);
    *keepRunning = true;
    (void)machineTask;
    (void)machine;
    return S_OK;
}

// Runs again until no target has a load pending. While waiting it clears keepRunning and leaves
// the handler in place; once done, Next moves on.
MIRABU_SCRIPT_HANDLER(ObjectImageLoadWaitContinue) {
    (void)machineTask;
    (void)machine;
    if (thread->GetWork() == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    // Work that exists but is of another kind gets its own error code, apart from the missing work
    // above.
    auto* work = thread->GetWorkAs<CZuiWork_ObjectImageLoadWait>();
    if (work == nullptr) {
        return LogPrintfHr(MakeHr(0x80040204u), SRCLOC, LogLevelError, u"error");
    }
    // With the block parameter set, or during a forced skip, the loads are completed within this
    // call instead of being polled.
    const bool wait = work->block != 0 || GetForcedSkip();
    bool pending = false;
    auto complete = [&](CObject* object) {
        const HRESULT hr = object->CompleteImageLoad(wait);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // Collects over all targets: one object still loading is enough to keep the thread
        // waiting.
        pending = pending || object->IsLoadPending();
        return S_OK;
    };
    HRESULT hr = S_OK;
    if (work->localId == 0) {
        hr = ForEachTarget(work->type, 0, complete);
    } else if (CObject* object =
                   g_AdvObjectManager.FindObject(MakeAdvObjectId(work->type, work->localId));
               object != nullptr) {
        hr = complete(object);
    }
    if (FAILED(hr)) {
        return hr;
    }
    if (pending) {
        *keepRunning = false;
        return S_OK;
    }
    return Next(thread, keepRunning);
}

// Waits for the motion that a motion id names on an object. With no such target or module there is
// nothing to wait for, and the script goes straight on.
MIRABU_SCRIPT_HANDLER(ObjectMoveWait) {
    (void)machineTask;
    (void)machine;
    CheckScenarioSkip();
    CParamCtrl3 p(thread->GetParamAccess());
    HRESULT hr = ScriptSetupParams(&p, thread, 4);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    const BYTE type = U8(p, 0);
    const DWORD localId = U32(p, 1);
    DWORD objectId = 0;
    DWORD slot = 0;
    // A failure is only logged at this point; it is acted on below, where it leads to Next instead
    // of an error.
    const HRESULT checked = ResolveMotionTarget(u"", type, localId, U32(p, 2), &objectId, &slot);
    if (FAILED(checked)) {
        LogHResultError(SRCLOC, checked);
    }
    CObject* object = g_AdvObjectManager.FindObject(objectId);
    CModule* module = object != nullptr ? object->FindModule(slot) : nullptr;
    auto* work = new (std::nothrow) CZuiWork_ObjectMoveWait;
    if (work == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // Stores id and slot rather than pointers, since object and module may be gone by the time the
    // continuation runs.
    work->objectId = objectId;
    work->slot = slot;
    work->skippable = U8(p, 3) != 0 ? 1 : 0;
    thread->SetWork(work);
    if (FAILED(checked) || module == nullptr) {
        return Next(thread, keepRunning);
    }
    // When skipping, or with bit 0 of the screen effect flags clear, the thread keeps running so
    // that the continuation can end the motion without a pause. Otherwise it yields first.
    thread->SetHandler(ObjectMoveWaitContinue, nullptr);
    *keepRunning = IsScenarioSkipping() || (g_SystemInf.GetScreenEffectFlags(false) & 1) == 0;
    return S_OK;
}

// Polls the motion until it stops by itself, is cut short, or its object or module has
// disappeared.
MIRABU_SCRIPT_HANDLER(ObjectMoveWaitContinue) {
    (void)machineTask;
    (void)machine;
    auto* work = thread->GetWorkAs<CZuiWork_ObjectMoveWait>();
    if (work == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    CObject* object = g_AdvObjectManager.FindObject(work->objectId);
    CModule* module = object != nullptr ? object->FindModule(work->slot) : nullptr;
    // These two conditions end the wait even when the script marked it as not skippable.
    bool finish = GetForcedSkip() || (g_SystemInf.GetScreenEffectFlags(false) & 1) == 0;
    if (!finish && work->skippable != 0) {
        if (IsSkipInputActive()) {
            // Skip input does more than end this wait: the forced skip it sets is also read by
            // later waits, including the image load wait.
            SetForcedSkip(true);
            finish = true;
        } else if (IsScenarioSkipping()) {
            finish = true;
        }
    }
    if (module != nullptr && module->IsRunning() && !finish) {
        *keepRunning = false;
        return S_OK;
    }
    if (module != nullptr) {
        // Called both for a motion that has stopped and for one cut short, so either way the
        // module is finished before the next command runs.
        module->Finish();
    }
    return Next(thread, keepRunning);
}

// ---- motions

MIRABU_SCRIPT_HANDLER(ObjectMove) {
    (void)machineTask;
    (void)machine;
    // Nine parameters: the five common ones, x, y and two eases.
    return RunMotion(thread, keepRunning, 9, MotionChannel::Position);
}

// Takes the five common parameters and the opacity. Having no eases, a fade is built as a linear
// pair of keys.
MIRABU_SCRIPT_HANDLER(ObjectFade) {
    (void)machineTask;
    (void)machine;
    return RunMotion(thread, keepRunning, 6, MotionChannel::Opacity);
}

MIRABU_SCRIPT_HANDLER(ObjectZoom) {
    (void)machineTask;
    (void)machine;
    return RunMotion(thread, keepRunning, 9, MotionChannel::Scale);
}

// A single angle in place of a pair makes this one parameter shorter than a move or zoom.
MIRABU_SCRIPT_HANDLER(ObjectSpin) {
    (void)machineTask;
    (void)machine;
    return RunMotion(thread, keepRunning, 8, MotionChannel::Rotation);
}

// Fills in the entries for these commands and leaves the other slots of the table alone. The two
// Continue handlers are not listed, because they are installed on a thread only by their wait
// commands.
void AddAdvObjectScriptCommands(ScriptCommandHandler* table, DWORD count) {
    if (table == nullptr) {
        return;
    }
    const struct {
        DWORD id;
        ScriptCommandHandler handler;
    } entries[] = {
        {kScriptObjectCreateId, ObjectCreate},
        {kScriptObjectDeleteId, ObjectDelete},
        {kScriptObjectShowId, ObjectShow},
        {kScriptObjectAlignId, ObjectAlign},
        {kScriptObjectOffsetId, ObjectOffset},
        {kScriptObjectPositionId, ObjectPosition},
        {kScriptObjectScaleId, ObjectScale},
        {kScriptObjectRotationId, ObjectRotation},
        {kScriptObjectOpacityId, ObjectOpacity},
        {kScriptObjectColorId, ObjectColor},
        {kScriptObjectBlendId, ObjectBlend},
        {kScriptObjectImageId, ObjectImage},
        {kScriptObjectImageVariantId, ObjectImageVariant},
        {kScriptObjectImageLoadWaitId, ObjectImageLoadWait},
        {kScriptObjectMoveId, ObjectMove},
        {kScriptObjectFadeId, ObjectFade},
        {kScriptObjectMoveWaitId, ObjectMoveWait},
        {kScriptObjectZoomId, ObjectZoom},
        {kScriptObjectSpinId, ObjectSpin},
    };
    for (const auto& entry : entries) {
        // count is the table's length, so an id equal to it is already out of bounds and is
        // skipped without notice.
        if (entry.id < count) {
            table[entry.id] = entry.handler;
        }
    }
}
