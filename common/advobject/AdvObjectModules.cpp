/*
 * Moves, fills or forwards: a key-frame motion drives its owner's values, a colour filter paints
 * the owner's slot, and a preset module borrows the effect of a shared preset. A motion gets its
 * keys from SetParameters or Load, and Start must then build the sequence before Step can play it.
 * At each step the sequencer calls InterpolateKeys, and ApplyFrame hands the result to the owner.
 * The preset module stores an id and looks the preset up again as it runs, so presets may come and
 * go.
 */
#include "common/advobject/AdvObjectModules.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/advobject/AdvObjectManager.h"
#include "common/directgraphics/GsCopy.h"
#include "common/directgraphics/Texture.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/Utility.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Returned when a motion has no keys, and also by the preset module when it has no owner or
// manager.
constexpr HRESULT HR_NO_KEYS = MakeHr(0x80040203u);
// The effect kind whose setting decides in Step whether a motion plays or jumps to its end.
constexpr DWORD kEffectKindAnimation = 2;

// The sequence mode of the option's repeat bits (3 holds like 0).
DWORD SequenceFlags(DWORD option) {
    // The two repeat bits pass through as they are, except that 3 is turned into 0. Key times are
    // given as absolute.
    const DWORD repeat = option & KFM_REPEAT_MASK;
    return KEYFRAME_ABSOLUTE_TIMES | (repeat == 3 ? 0 : repeat);
}

const SKeyFrameMotionKey& KeyOf(const SKeyFrame& frame) {
    return *static_cast<const SKeyFrameMotionKey*>(frame.value);
}

// One integer channel value between k1 and k2.
INT32 InterpolateInt(BYTE kind, const INT32 v[4], const float spans[3], const float* tcb1,
                     const float* tcb2, DWORD t) {
    // The segment runs from v[1] to v[2]; v[0] and v[3] are the neighbours the spline needs. t
    // goes from 0 to 0x10000, the whole segment.
    switch (kind) {
        case KFM_HOLD:
            return v[1];
        case KFM_NEAREST:
            return t < 0x8000 ? v[1] : v[2];
        case KFM_LINEAR:
            // From 100 to 200 at t = 0x4000 the step is 100 * 16384 >> 16 = 25, giving 125. The
            // product needs 64 bits: a difference of 40000 times 65536 no longer fits into 32.
            return v[1] + static_cast<INT32>(
                              (static_cast<INT64>(v[2]) - v[1]) * static_cast<INT64>(t) >> 16);
        case KFM_SPLINE: {
            float out = 0.0f;
            InterpolateTCB(&out, spans[0], spans[1], spans[2], static_cast<float>(v[0]),
                           static_cast<float>(v[1]), static_cast<float>(v[2]),
                           static_cast<float>(v[3]), tcb1, tcb2, static_cast<float>(t) / 65536.0f);
            // The spline is computed in floats and the fraction is cut off towards zero.
            return static_cast<INT32>(out);
        }
        default:
            // A kind outside the four gives 0, not the value of the nearer key.
            return 0;
    }
}

float InterpolateFloat(BYTE kind, const float v[4], const float spans[3], const float* tcb1,
                       const float* tcb2, DWORD t) {
    // Turns the 16-bit fraction into 0 to 1: 0x8000 becomes 0.5, where the nearest kind already
    // takes the later key, as in the integer version.
    const float f = static_cast<float>(t) / 65536.0f;
    switch (kind) {
        case KFM_HOLD:
            return v[1];
        case KFM_NEAREST:
            return f < 0.5f ? v[1] : v[2];
        case KFM_LINEAR:
            return v[1] + (v[2] - v[1]) * f;
        case KFM_SPLINE: {
            float out = 0.0f;
            InterpolateTCB(&out, spans[0], spans[1], spans[2], v[0], v[1], v[2], v[3], tcb1, tcb2,
                           f);
            return out;
        }
        default:
            return 0.0f;
    }
}

// The sequencer's callback: the key record at the point between k1 and k2.
bool InterpolateKeys(void* out, const SKeyFrame frames[4], DWORD positionLow, DWORD, DWORD) {
    SKeyFrameMotionKey* result = static_cast<SKeyFrameMotionKey*>(out);
    // k[1] and k[2] enclose the current point; k[0] and k[3] are their outer neighbours.
    const SKeyFrameMotionKey* k[4] = {&KeyOf(frames[0]), &KeyOf(frames[1]), &KeyOf(frames[2]),
                                      &KeyOf(frames[3])};
    const float spans[3] = {static_cast<float>(frames[1].length),
                            static_cast<float>(frames[2].length),
                            static_cast<float>(frames[3].length)};
    // A position past the segment's end is held at the end, so the linear kinds can't run beyond
    // k[2].
    const DWORD t = positionLow > 0x10000 ? 0x10000 : positionLow;
    auto ints = [&](int channel, auto field) {
        const INT32 v[4] = {k[0]->*field, k[1]->*field, k[2]->*field, k[3]->*field};
        // The kind is read from the key the segment leads to, so a key decides how it is reached.
        // The spline parameters come from both ends.
        return InterpolateInt(k[2]->kind[channel], v, spans, k[1]->tcb[channel], k[2]->tcb[channel],
                              t);
    };
    auto floats = [&](int channel, auto field) {
        const float v[4] = {k[0]->*field, k[1]->*field, k[2]->*field, k[3]->*field};
        return InterpolateFloat(k[2]->kind[channel], v, spans, k[1]->tcb[channel],
                                k[2]->tcb[channel], t);
    };
    result->offsetX = ints(KFMCH_OFFSET, &SKeyFrameMotionKey::offsetX);
    result->offsetY = ints(KFMCH_OFFSET, &SKeyFrameMotionKey::offsetY);
    result->x = ints(KFMCH_POSITION, &SKeyFrameMotionKey::x);
    result->y = ints(KFMCH_POSITION, &SKeyFrameMotionKey::y);
    result->scaleX = floats(KFMCH_SCALE, &SKeyFrameMotionKey::scaleX);
    result->scaleY = floats(KFMCH_SCALE, &SKeyFrameMotionKey::scaleY);
    result->rotation = floats(KFMCH_ROTATION, &SKeyFrameMotionKey::rotation);
    const INT32 opacities[4] = {k[0]->opacity, k[1]->opacity, k[2]->opacity, k[3]->opacity};
    // A spline may swing past the values of its keys; ApplyFrame brings the opacity back into its
    // range.
    result->opacity =
        static_cast<INT16>(InterpolateInt(k[2]->kind[KFMCH_OPACITY], opacities, spans,
                                          k[1]->tcb[KFMCH_OPACITY], k[2]->tcb[KFMCH_OPACITY], t));
    // A frame shows the variant of the key its segment starts from (the last key's at the end).
    result->variant = k[1]->variant;
    return true;
}

} // namespace

// ---- key-frame motion

CModule* CModule_Animation_KeyFrameMotion::Create(CModule* module) {
    return CreateModuleOf<CModule_Animation_KeyFrameMotion>(module);
}

CModule_Animation_KeyFrameMotion::~CModule_Animation_KeyFrameMotion() {
    // Finish comes first because it still needs the sequence and the keys to put a running
    // motion's end state on the owner. The sequencer then goes before the sequence it refers to,
    // and the keys go last.
    Finish();
    m_Sequencer.Clear();
    m_Sequence.Clear();
    FreeKeys();
}

void CModule_Animation_KeyFrameMotion::FreeKeys() {
    // The key count is left as it was, so callers must set it together with the new keys.
    delete[] m_Params.keys;
    m_Params.keys = nullptr;
}

DWORD CModule_Animation_KeyFrameMotion::KeyFields(DWORD i, SBufferField* fields) const {
    // Load and Save both use this list, so its order is the stored format and the two can't drift
    // apart. The pointers lead into the key itself, which is how Load fills it.
    SKeyFrameMotionKey& key = m_Params.keys[i];
    const DWORD option = m_Params.option;
    DWORD n = 0;
    auto add = [&](void* data, DWORD size) { fields[n++] = {data, size}; };
    auto tcb = [&](int channel) {
        // Three floats for each channel, listed as separate fields.
        for (float& value : key.tcb[channel]) {
            add(&value, sizeof(value));
        }
    };
    add(&key.time, sizeof(key.time));
    add(&key.flags, sizeof(key.flags));
    if ((option & KFM_VARIANT) != 0) {
        add(&key.variant, sizeof(key.variant));
    }
    if ((option & KFM_OFFSET) != 0) {
        add(&key.offsetX, 4);
        add(&key.offsetY, 4);
        add(&key.kind[KFMCH_OFFSET], 1);
        tcb(KFMCH_OFFSET);
    }
    if ((option & KFM_POSITION) != 0) {
        add(&key.x, 4);
        add(&key.y, 4);
        add(&key.kind[KFMCH_POSITION], 1);
        tcb(KFMCH_POSITION);
    }
    if ((option & KFM_SCALE) != 0) {
        add(&key.scaleX, 4);
        add(&key.scaleY, 4);
        add(&key.kind[KFMCH_SCALE], 1);
        tcb(KFMCH_SCALE);
    }
    if ((option & KFM_ROTATION) != 0) {
        add(&key.rotation, 4);
        add(&key.kind[KFMCH_ROTATION], 1);
        tcb(KFMCH_ROTATION);
    }
    if ((option & KFM_OPACITY) != 0) {
        add(&key.opacity, 2);
        add(&key.kind[KFMCH_OPACITY], 1);
        tcb(KFMCH_OPACITY);
    }
    return n;
}

namespace {

// Per-key bytes of the fields the option selects.
DWORD KeySaveSize(DWORD option) {
    // Must match the fields KeyFields lists. Time and flags take 5 bytes; a motion with position
    // and opacity needs 5 + 21 + 15 = 41 bytes for each key.
    DWORD size = 5;
    if ((option & KFM_VARIANT) != 0) {
        size += 1;
    }
    for (DWORD bit : {KFM_OFFSET, KFM_POSITION, KFM_SCALE}) {
        if ((option & bit) != 0) {
            // Two 4-byte values, the kind and three floats.
            size += 8 + 1 + 12;
        }
    }
    if ((option & KFM_ROTATION) != 0) {
        size += 4 + 1 + 12;
    }
    if ((option & KFM_OPACITY) != 0) {
        size += 2 + 1 + 12;
    }
    return size;
}

// The largest number of fields for one key, 31: time and flags, the variant, six for each of the
// three paired channels, five each for rotation and opacity. KeyFields doesn't check the bound, so
// a new field there must be counted here.
constexpr DWORD kKeyFieldsMax = 2 + 1 + 3 * 6 + 5 + 5;

SBufferField StartFields(SKeyFrameMotionStart& s, DWORD i) {
    // The order of the start values in the record; seven take 4 bytes and the opacity takes 2.
    const SBufferField fields[8] = {{&s.offsetX, 4},  {&s.offsetY, 4}, {&s.x, 4},
                                    {&s.y, 4},        {&s.scaleX, 4},  {&s.scaleY, 4},
                                    {&s.rotation, 4}, {&s.opacity, 2}};
    return fields[i];
}

} // namespace

DWORD CModule_Animation_KeyFrameMotion::GetSaveSize() {
    // The 6 bytes are the option and the key count at the front of the record.
    return m_Params.keyCount * KeySaveSize(m_Params.option) + 6 + kKeyFrameMotionStartSize;
}

HRESULT CModule_Animation_KeyFrameMotion::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    DWORD option = 0;
    WORD count = 0;
    const SBufferField head[2] = {{&option, 4}, {&count, 2}};
    if (!ReadFieldsFromBuffer(head, 2, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Checked before anything is freed, so a bad count leaves the present keys in place.
    if (count == 0 || count > kKeyFrameMotionKeysMax) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A damaged count must not allocate more than the record can hold.
    if (remaining != nullptr &&
        static_cast<UINT64>(count) * KeySaveSize(option) > static_cast<UINT64>(*remaining)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    FreeKeys();
    // The parentheses zero the keys, so channels the option leaves out of the record hold 0.
    m_Params.keys = new (std::nothrow) SKeyFrameMotionKey[count]();
    if (m_Params.keys == nullptr) {
        m_Params.keyCount = 0;
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_Params.option = option;
    m_Params.keyCount = count;
    SBufferField fields[kKeyFieldsMax];
    for (DWORD i = 0; i < count; ++i) {
        // The option must already be in m_Params here, since KeyFields chooses the fields by it.
        const DWORD n = KeyFields(i, fields);
        if (!ReadFieldsFromBuffer(fields, n, cursor, remaining, crc)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
    }
    if ((option & KFM_STARTED) != 0) {
        for (DWORD i = 0; i < 8; ++i) {
            const SBufferField field = StartFields(m_Params.start, i);
            if (!ReadFieldsFromBuffer(&field, 1, cursor, remaining, crc)) {
                return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
            }
        }
    }
    return S_OK;
}

HRESULT CModule_Animation_KeyFrameMotion::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    const SBufferField head[2] = {{&m_Params.option, 4}, {&m_Params.keyCount, 2}};
    if (!WriteFieldsToBuffer(head, 2, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    SBufferField fields[kKeyFieldsMax];
    for (DWORD i = 0; i < m_Params.keyCount; ++i) {
        const DWORD n = KeyFields(i, fields);
        if (!WriteFieldsToBuffer(fields, n, cursor, room, crc)) {
            return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
        }
    }
    SBufferField start[8];
    for (DWORD i = 0; i < 8; ++i) {
        start[i] = StartFields(m_Params.start, i);
    }
    if (!WriteFieldsToBuffer(start, 8, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_Animation_KeyFrameMotion::Start() {
    if (m_Params.keys == nullptr || m_Params.keyCount == 0) {
        return LogPrintfHr(HR_NO_KEYS, SRCLOC, LogLevelError, u"error");
    }
    // This preparation runs once. The mark is part of the option and is saved with it, so a
    // restored motion keeps its prepared keys and start values instead of taking them from the
    // object in mid-motion.
    if ((m_Params.option & KFM_STARTED) == 0) {
        SKeyFrameMotionKey& first = m_Params.keys[0];
        // The first key's own time is overwritten, whatever the parameters said.
        first.time = 1000;
        for (int channel : {KFMCH_POSITION, KFMCH_SCALE, KFMCH_ROTATION, KFMCH_OPACITY}) {
            // A key's kind governs the segment leading to it, so with hold these channels are not
            // interpolated towards the first key.
            first.kind[channel] = KFM_HOLD;
        }
        const bool relative = (m_Params.option & KFM_RELATIVE) != 0;
        // Without an owner the values stay zero.
        SKeyFrameMotionStart now{};
        if (m_Owner != nullptr) {
            const SIntPair offset = m_Owner->GetOffset();
            const SIntPair position = m_Owner->GetPosition();
            const SFloatPair scale = m_Owner->GetScale();
            now = {offset.x,
                   offset.y,
                   position.x,
                   position.y,
                   scale.x,
                   scale.y,
                   m_Owner->GetRotation(),
                   m_Owner->GetAlpha()};
        }
        // ApplyFrame adds these values to every frame of a relative motion.
        if (relative) {
            m_Params.start = now;
        }
        for (DWORD i = 0; i < m_Params.keyCount; ++i) {
            SKeyFrameMotionKey& key = m_Params.keys[i];
            if ((key.flags & KFMKEY_TAKE_OBJECT) == 0) {
                continue;
            }
            // A key marked this way stands for the object as it is now. With the object at x =
            // 120, an absolute key gets 120; a relative one gets 0, and ApplyFrame adds the 120
            // back.
            const SKeyFrameMotionStart values = relative ? SKeyFrameMotionStart{} : now;
            key.offsetX = values.offsetX;
            key.offsetY = values.offsetY;
            key.x = values.x;
            key.y = values.y;
            key.scaleX = values.scaleX;
            key.scaleY = values.scaleY;
            key.rotation = values.rotation;
            key.opacity = values.opacity;
        }
        m_Params.option |= KFM_STARTED;
    }
    // A motion given new keys in its slot runs again, even when the old one had finished.
    m_Flags &= ~MODULEFLAG_FINISHED;
    // The old sequencer lets go of the sequence before that is cleared and rebuilt.
    m_Sequencer.Clear();
    m_Sequence.Clear();
    SKeyFrameInput* inputs = new (std::nothrow) SKeyFrameInput[m_Params.keyCount];
    if (inputs == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < m_Params.keyCount; ++i) {
        // The input points at the module's own key, and these pointers are what KeyOf reads back
        // in the callback.
        inputs[i] = {static_cast<INT64>(m_Params.keys[i].time), 0, &m_Params.keys[i]};
    }
    const bool set = m_Sequence.Set(m_Params.keyCount, inputs, SequenceFlags(m_Params.option));
    // The array is needed for the call of Set alone, so it is freed before the result is looked
    // at.
    delete[] inputs;
    if (!set) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (!m_Sequencer.Init(1, sizeof(SKeyFrameMotionKey)) ||
        !m_Sequencer.SetSequence(0, &m_Sequence)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    // Ties the sequencer to the key layout: the callback writes a whole SKeyFrameMotionKey, the
    // value size given to Init.
    m_Sequencer.SetValueCallback(InterpolateKeys);
    // The playing position is not part of the saved record, so a restored motion plays from its
    // beginning.
    if (!m_Sequencer.StartAt(0, 0)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CModule_Animation_KeyFrameMotion::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    mirabu::FormatW(text, length, u"Option=0x%08x, KeyFrames=%u", m_Params.option,
                    static_cast<DWORD>(m_Params.keyCount));
    return true;
}

DWORD CModule_Animation_KeyFrameMotion::GetDirtyRect(RECT*) {
    // The motion paints nothing itself; its changes reach the screen through the owner's setters.
    return MODULEDIRTY_NONE;
}

bool CModule_Animation_KeyFrameMotion::SetParameters(const void* record, DWORD size) {
    if (size != sizeof(SKeyFrameMotionParams)) {
        LOG_ERROR();
        return false;
    }
    const SKeyFrameMotionParams* params = static_cast<const SKeyFrameMotionParams*>(record);
    // The size was tested first, but the record pointer itself may still be null.
    if (params == nullptr || params->keys == nullptr || params->keyCount == 0 ||
        params->keyCount > kKeyFrameMotionKeysMax) {
        LOG_ERROR();
        return false;
    }
    FreeKeys();
    // Copies the caller's key pointer for a moment; the next line replaces it with an array of the
    // module's own, so the caller keeps its keys. Start has to follow, as the running sequence was
    // built from the keys just freed.
    m_Params = *params;
    m_Params.keys = new (std::nothrow) SKeyFrameMotionKey[params->keyCount];
    if (m_Params.keys == nullptr) {
        // Keeps the count in step with the missing keys, so that Start refuses to run.
        m_Params.keyCount = 0;
        LOG_ERROR();
        return false;
    }
    std::memcpy(m_Params.keys, params->keys, sizeof(SKeyFrameMotionKey) * params->keyCount);
    return true;
}

bool CModule_Animation_KeyFrameMotion::GetParameters(void* record, DWORD size) {
    if (size != sizeof(SKeyFrameMotionParams) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    SKeyFrameMotionParams* out = static_cast<SKeyFrameMotionParams*>(record);
    // The key pointer is input here: the caller's buffer, or null. It is saved across the copy
    // below, which would otherwise hand out the module's own array.
    SKeyFrameMotionKey* keys = out->keys;
    *out = m_Params;
    out->keys = keys;
    // The buffer must hold keyCount keys. A caller that doesn't know the number can ask with a
    // null pointer first and read keyCount from the result.
    if (keys != nullptr && m_Params.keys != nullptr) {
        std::memcpy(keys, m_Params.keys, sizeof(SKeyFrameMotionKey) * m_Params.keyCount);
    }
    return true;
}

bool CModule_Animation_KeyFrameMotion::ApplyFrame() {
    SKeyFrameMotionKey frame{};
    // GetValue runs InterpolateKeys for the current position.
    if (!m_Sequencer.GetValue(&frame, nullptr, nullptr)) {
        return false;
    }
    if (m_Owner == nullptr) {
        return true;
    }
    const DWORD option = m_Params.option;
    const bool relative = (option & KFM_RELATIVE) != 0;
    const SKeyFrameMotionStart& s = m_Params.start;
    // A channel the option doesn't select is left alone, so other code can set it while the motion
    // runs.
    if ((option & KFM_OFFSET) != 0) {
        const SIntPair offset{frame.offsetX + (relative ? s.offsetX : 0),
                              frame.offsetY + (relative ? s.offsetY : 0)};
        m_Owner->SetOffset(&offset);
    }
    if ((option & KFM_POSITION) != 0) {
        const SIntPair position{frame.x + (relative ? s.x : 0), frame.y + (relative ? s.y : 0)};
        m_Owner->SetPosition(&position);
    }
    if ((option & KFM_SCALE) != 0) {
        const SFloatPair scale{frame.scaleX + (relative ? s.scaleX : 0.0f),
                               frame.scaleY + (relative ? s.scaleY : 0.0f)};
        m_Owner->SetScale(&scale);
    }
    if ((option & KFM_ROTATION) != 0) {
        // The remainder keeps the sign: 3700 becomes 100 and -3700 becomes -100.
        m_Owner->SetRotation(std::fmod(frame.rotation + (relative ? s.rotation : 0.0f), 3600.0f));
    }
    if ((option & KFM_OPACITY) != 0) {
        INT16 opacity = static_cast<INT16>(frame.opacity + (relative ? s.opacity : 0));
        // Held within 0 to 256: a start of 200 plus a frame value of 100 gives 300, which becomes
        // 256.
        opacity = opacity < 0 ? 0 : (opacity > 256 ? 256 : opacity);
        m_Owner->SetAlpha(opacity);
    }
    if ((option & KFM_VARIANT) != 0) {
        m_Owner->SetImageVariant(frame.variant);
    }
    // Tells the owner that its values were set, even when they equal those of the frame before.
    m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    return true;
}

bool CModule_Animation_KeyFrameMotion::Step(DWORD elapsedMs) {
    if (IsFinished()) {
        return true;
    }
    if (g_SystemInf.IsEffectKindEnabled(kEffectKindAnimation, false)) {
        // The time moves on before the frame is applied, so the first step already shows the
        // motion elapsedMs in.
        m_Sequencer.Advance(elapsedMs);
        if (!ApplyFrame()) {
            LOG_ERROR();
            return false;
        }
        // Tested after ApplyFrame, so the end values have reached the owner before the motion
        // stops stepping.
        if (m_Sequencer.HasEnded()) {
            m_Flags |= MODULEFLAG_FINISHED;
        }
        return true;
    }
    // With animations switched off, a motion that ends jumps straight to its end state. A
    // repeating one has no end to jump to and leaves the object as it is.
    if (!m_Sequencer.HasRepeatingSequence()) {
        Finish();
        // Set whatever Finish did, so the jump is not tried again at the next step.
        m_Flags |= MODULEFLAG_FINISHED;
    }
    return true;
}

bool CModule_Animation_KeyFrameMotion::IsRunning() {
    return m_Sequencer.IsPlaying() && !m_Sequencer.HasEnded();
}

bool CModule_Animation_KeyFrameMotion::Finish() {
    // A motion that was not started or has already ended has nothing left to apply; the destructor
    // depends on this too.
    if (!IsRunning()) {
        return true;
    }
    if (m_Owner == nullptr && IsFinished()) {
        return true;
    }
    // Adding the whole length passes the end from any position, unless the motion repeats.
    m_Sequencer.Advance(m_Sequence.GetTotal());
    if (!ApplyFrame()) {
        LOG_ERROR();
        return false;
    }
    if (m_Sequencer.HasEnded()) {
        m_Flags |= MODULEFLAG_FINISHED;
    }
    return true;
}

// ---- colour filter

CModule* CModule_Filter_Color::Create(CModule* module) {
    return CreateModuleOf<CModule_Filter_Color>(module);
}

HRESULT CModule_Filter_Color::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // Seven bytes in this order; Save lists the same fields and both must change together.
    const SBufferField fields[3] = {{&m_Opacity, 2}, {&m_BlendMode, 1}, {&m_Colour, 4}};
    if (!ReadFieldsFromBuffer(fields, 3, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_Filter_Color::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    const SBufferField fields[3] = {{&m_Opacity, 2}, {&m_BlendMode, 1}, {&m_Colour, 4}};
    if (!WriteFieldsToBuffer(fields, 3, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CModule_Filter_Color::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    // Red is the lowest byte of the colour: 0x00FF8040 prints as R=64, G=128, B=255.
    mirabu::FormatW(text, length, u"Opacity=%u, Blend=%s, R=%u, G=%u, B=%u",
                    static_cast<DWORD>(m_Opacity), GetBlendModeName(m_BlendMode), m_Colour & 0xFF,
                    (m_Colour >> 8) & 0xFF, (m_Colour >> 16) & 0xFF);
    return true;
}

bool CModule_Filter_Color::SetParameters(const void* record, DWORD size) {
    if (size != sizeof(SColorFilterParams) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    const SColorFilterParams* p = static_cast<const SColorFilterParams*>(record);
    m_Opacity = p->opacity;
    m_BlendMode = p->blendMode;
    m_Colour = p->colour;
    return true;
}

bool CModule_Filter_Color::GetParameters(void* record, DWORD size) {
    if (size != sizeof(SColorFilterParams) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    SColorFilterParams* p = static_cast<SColorFilterParams*>(record);
    *p = {m_Opacity, m_BlendMode, m_Colour, 0};
    return true;
}

bool CModule_Filter_Color::Apply(CVTexture* page, void*, const RECT* slot, const SDirtyRectList*) {
    if (page == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The page's system-memory source is what is uploaded after the modules ran. One colour
    // everywhere: the whole slot is always right, whatever part changed.
    CSTexture* source = page->GetSource();
    // A page without such a source is filled directly. The colour's top byte is masked off, so
    // 0x80102030 fills as 0x102030.
    const HRESULT hr = FillTextureRect(source != nullptr ? static_cast<CTexture*>(source) : page,
                                       m_Colour & 0xFFFFFF, 255, slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return false;
    }
    return true;
}

// ---- null

CModule* CModule_Null::Create(CModule* module) {
    return CreateModuleOf<CModule_Null>(module);
}

// ---- preset

CModule* CModule_Preset::Create(CModule* module) {
    return CreateModuleOf<CModule_Preset>(module);
}

bool CModule_Preset::InsidePreset() const {
    // A preset module that sits in a preset itself is not followed, which keeps a preset that
    // names itself from calling itself without end. A null owner gives false.
    return dynamic_cast<CPresetModuleSet*>(m_Owner) != nullptr;
}

CPresetModuleSet* CModule_Preset::LookUp() const {
    // Null stands for a missing owner, a missing manager or an unknown id alike.
    CManager* manager = m_Owner != nullptr ? m_Owner->GetManager() : nullptr;
    return manager != nullptr ? manager->FindPreset(m_PresetId) : nullptr;
}

HRESULT CModule_Preset::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // The record holds just the id; the preset is found in Start or later.
    if (!ReadFromBuffer(cursor, remaining, &m_PresetId, sizeof(m_PresetId), crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_Preset::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    if (!WriteToBuffer(cursor, room, &m_PresetId, sizeof(m_PresetId), crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CModule_Preset::Start() {
    if (m_Owner == nullptr || m_Owner->GetManager() == nullptr) {
        return LogPrintfHr(HR_NO_KEYS, SRCLOC, LogLevelError, u"error");
    }
    // An unknown preset is not an error: the module stays attached and takes effect once Apply or
    // Step finds the preset.
    m_Preset = InsidePreset() ? nullptr : LookUp();
    m_Owner->AddDirtyRect(nullptr);
    return S_OK;
}

bool CModule_Preset::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    mirabu::FormatW(text, length, u"Preset=%u(%s)", m_PresetId,
                    m_Preset != nullptr ? u"exist" : u"not found");
    return true;
}

DWORD CModule_Preset::GetAttributes() {
    // Begins with the promise to leave the pixels alone, and a single module of the preset that
    // makes no such promise cancels it. The animation attribute is taken over if one module has
    // it.
    DWORD attributes = MODULEATTR_NO_PIXELS;
    // Looked up afresh and not taken from m_Preset, so the answer is right before Start as well.
    CPresetModuleSet* preset = InsidePreset() ? nullptr : LookUp();
    if (preset == nullptr) {
        return attributes;
    }
    const CObject::ModuleList& modules = preset->GetModulesByKey();
    for (const auto* n = modules.Head()->next; n != modules.Head(); n = n->next) {
        const DWORD a = n->value->GetAttributes();
        if ((a & MODULEATTR_NO_PIXELS) == 0) {
            attributes &= ~MODULEATTR_NO_PIXELS;
        }
        if ((a & MODULEATTR_ANIMATION) != 0) {
            attributes |= MODULEATTR_ANIMATION;
        }
    }
    return attributes;
}

DWORD CModule_Preset::GetDirtyRect(RECT*) {
    // What the preset's modules change is not known in detail here, so the whole picture counts as
    // changed.
    return m_Preset != nullptr ? MODULEDIRTY_WHOLE : MODULEDIRTY_NONE;
}

bool CModule_Preset::SetParameters(const void* record, DWORD size) {
    if (size != sizeof(m_PresetId) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The record is the bare id. m_Preset still refers to the former preset until Start, Apply or
    // Step looks it up again.
    std::memcpy(&m_PresetId, record, sizeof(m_PresetId));
    return true;
}

bool CModule_Preset::GetParameters(void* record, DWORD size) {
    if (size != sizeof(m_PresetId) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    std::memcpy(record, &m_PresetId, sizeof(m_PresetId));
    return true;
}

bool CModule_Preset::Apply(CVTexture* page, void* reserved, const RECT* slot,
                           const SDirtyRectList* dirty) {
    if (m_Owner == nullptr) {
        LOG_ERROR();
        return false;
    }
    if (InsidePreset()) {
        return true;
    }
    m_Preset = LookUp();
    // A missing preset counts as success and leaves the picture unchanged.
    return m_Preset == nullptr || m_Preset->ApplyFirstModule(page, reserved, slot, dirty);
}

bool CModule_Preset::Step(DWORD) {
    if (m_Owner == nullptr) {
        LOG_ERROR();
        return false;
    }
    if (InsidePreset()) {
        return true;
    }
    // Remembered before the new lookup, so that a preset deleted since the last step is noticed.
    const bool known = m_Preset != nullptr;
    m_Preset = LookUp();
    // The owner is redrawn when the preset's image changed, and once when the preset vanished,
    // since its effect is still in the picture. After that known is false and the redrawing stops.
    if ((m_Preset != nullptr && m_Preset->IsImageDirty()) || (m_Preset == nullptr && known)) {
        m_Owner->AddDirtyRect(nullptr);
    }
    return true;
}

} // namespace AdvObject
