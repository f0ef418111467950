/*
 * Loads key-framed scene values (background, camera, fog, bloom and fade) from a definition and
 * plays them back. The statement handlers gather the keys of each track while parsing, Prepare
 * stretches every used track over the whole length, and BuildSequences hands the keys to one
 * sequencer per track. Advance and Seek then move all sequencers together, and Evaluate writes the
 * interpolated values into a flat word array. The sequences are built from pointers into m_Keys,
 * so the key vectors must not change between BuildSequences and the next Reset.
 */
#include "game/AdvPart/AdvPartObject3DSubAnimation.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lib/app/DataFileUtil.h"
#include "lib/app/Logger.h"
#include "lib/user/DefFileFormA.h"
#include "platform/base/Text.h"

namespace AdvPart {

namespace {

// The single code with which the statement handlers reject malformed input.
constexpr HRESULT kBadFormat = static_cast<HRESULT>(0x8007049C);
constexpr DWORD kAdvanceMax = 0x10000000;
// The sequencer's flags: absolute key times, and the restart at the end when looping.
constexpr DWORD kSequenceFlags = KEYFRAME_ABSOLUTE_TIMES;
constexpr DWORD kLoopingSequenceFlags = KEYFRAME_ABSOLUTE_TIMES | KEYFRAME_RESTART;

// Logs at the caller's location and passes hr through, so that a failure can be logged and
// returned in one statement.
HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    LogPrintf(at, LogLevelError, u"error");
    return hr;
}

// The statements of a key block are those of kKeyFrameStatements, in track order.
struct STrackInfo {
    DWORD components;
    bool bytes; // integer components 0..255
    // First word of the track in SSubAnimationValues. The interpolation kind sits right after the
    // components: CamRange has its values in words 15 and 16 and its kind in 17, so FogColor
    // starts at 18.
    DWORD slot;
    // Applied to tracks without byte components only: a CamFov of 4500 in the definition is stored
    // as about 45.
    float scale;
    bool ordered; // the first component must not exceed the second
};

// The row number is the track number, so the rows must keep the order of the statement table.
// Changing a component count shifts the slots of all later rows, since each track takes its
// components plus one word.
constexpr STrackInfo kTracks[SubAnimTrackCount] = {
    {4, true, 0, 1.0f, false},    // BgColor
    {3, false, 5, 1.0f, false},   // CamPosition
    {3, false, 9, 1.0f, false},   // CamLookAt
    {1, false, 13, 0.01f, false}, // CamFov
    {2, false, 15, 1.0f, true},   // CamRange
    {4, true, 18, 1.0f, false},   // FogColor
    {2, false, 23, 1.0f, true},   // FogRange
    {1, false, 26, 1.0f, false},  // BloomBlur
    {1, false, 28, 1.0f, false},  // BloomPower
    {1, false, 30, 1.0f, false},  // BloomShade
    {4, true, 32, 1.0f, false},   // FadeColor
};

// The position in this list becomes the key's interpolation kind, so it must agree with the
// SubAnimInterpolate values the interpolator switches on.
constexpr const WCHAR* kInterpolationNames[] = {u"none", u"linear", u"spline"};

bool SameText(const WCHAR* a, const WCHAR* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

// The token's text as a decimal floating-point number.
bool ReadFloat(const WCHAR* text, float* out) {
    std::string narrow;
    for (const WCHAR* p = text; *p != 0; ++p) {
        // Narrowing would cut other characters down to a wrong one: U+0131 would turn into the
        // digit 1.
        if (*p > 0x7F) {
            return false;
        }
        narrow.push_back(static_cast<char>(*p));
    }
    const char* first = narrow.data();
    const char* last = first + narrow.size();
    // std::from_chars does not accept a leading plus sign, so it is skipped here.
    if (first != last && *first == '+') {
        ++first;
    }
    const auto result = std::from_chars(first, last, *out);
    // The number must use up the whole token: "1.5x" fails, and so does an empty text.
    return result.ec == std::errc() && result.ptr == last;
}

// Interpolates the components of the key before the point towards the next one.
template <DWORD Components>
bool InterpolateKeys(void* out, const SKeyFrame frames[4], DWORD positionLow, DWORD positionHigh,
                     DWORD /*valueSize*/) {
    if (out == nullptr || frames[1].value == nullptr || frames[2].value == nullptr) {
        return false;
    }
    // The current segment runs from frames[1] to frames[2]; the outer two frames only shape the
    // spline and may be missing at the ends of the track.
    const auto* prev = static_cast<const SSubAnimationKey*>(frames[0].value);
    const auto* a = static_cast<const SSubAnimationKey*>(frames[1].value);
    const auto* b = static_cast<const SSubAnimationKey*>(frames[2].value);
    const auto* next = static_cast<const SSubAnimationKey*>(frames[3].value);
    // A missing neighbour is replaced by the segment's own end key, which gives the spline four
    // points even in the first and last segment.
    if (prev == nullptr) {
        prev = a;
    }
    if (next == nullptr) {
        next = b;
    }
    auto* result = static_cast<SSubAnimationKey*>(out);
    // Past the end of a non-looping animation the sequencer holds the last key as both ends of
    // the segment, with the time still running through it: there is no segment left, and the
    // animation stands at that key (its time and values) however long it is stepped.
    if (frames[1].sequence == frames[2].sequence && frames[1].index == frames[2].index) {
        *result = *a;
        return true;
    }
    const UINT64 position = (UINT64(positionHigh) << 32) | positionLow;
    // The position is a fraction in units of 1/65536. In a segment of length 60 that starts at
    // time 100, a position of 32768 gives t = 0.5 and a time of 130.
    const float t = static_cast<float>(position) * (1.0f / 65536.0f);
    result->time = a->time + static_cast<DWORD>(static_cast<float>(frames[2].length) * t);
    switch (a->interpolation) {
        // Holds the key unchanged up to the next one. The copy includes the time, so the result
        // carries the key's own time and not the running one computed above.
        case SubAnimInterpolateNone:
            *result = *a;
            break;
        case SubAnimInterpolateLinear:
            result->interpolation = a->interpolation;
            for (DWORD i = 0; i < Components; ++i) {
                result->values[i] = a->values[i] + (b->values[i] - a->values[i]) * t;
            }
            break;
        case SubAnimInterpolateSpline:
            result->interpolation = a->interpolation;
            for (DWORD i = 0; i < Components; ++i) {
                // The lengths of the previous, current and next segment go in as well, so that
                // unevenly spaced keys are weighted by their distance.
                InterpolateTCB(&result->values[i], static_cast<float>(frames[1].length),
                               static_cast<float>(frames[2].length),
                               static_cast<float>(frames[3].length), prev->values[i], a->values[i],
                               b->values[i], next->values[i], nullptr, nullptr, t);
            }
            break;
        default:
            break;
    }
    return true;
}

// The callback is not told which track it serves, so the component count is fixed in the template
// argument. The counts in kTracks run from 1 to 4, and the default case serves 1.
KeyFrameValueCallback InterpolatorFor(DWORD components) {
    switch (components) {
        case 4:
            return &InterpolateKeys<4>;
        case 3:
            return &InterpolateKeys<3>;
        case 2:
            return &InterpolateKeys<2>;
        default:
            return &InterpolateKeys<1>;
    }
}

} // namespace

// State shared by the handlers during one parse. keys points to the array of one vector per track,
// mask has a bit for each track named in the current block, and pending holds those tracks' keys
// until the block ends. After the parse, time is that of the last block and becomes the
// animation's length.
struct CObject3DSubAnimation::SParseContext {
    std::vector<SSubAnimationKey>* keys;
    bool firstBlock = true;
    DWORD time = 0;
    DWORD mask = 0;
    SSubAnimationKey pending[SubAnimTrackCount];
};

namespace {

using SParseContext = CObject3DSubAnimation::SParseContext;

HRESULT OnKeyFrame(const CDefTokenVector* tokens, DWORD /*mode*/, void* context) {
    auto* parse = static_cast<SParseContext*>(context);
    const INT32 time = DefFileDecimalValue(tokens->At(1).text);
    // Block times must strictly increase: after blocks at 0 and 30, another at 30 is refused. The
    // first block may have any time from 0 up, hence the separate flag.
    if (time < 0 || (!parse->firstBlock && static_cast<DWORD>(time) <= parse->time)) {
        return Fail(SRCLOC, kBadFormat);
    }
    parse->time = static_cast<DWORD>(time);
    // Pending keys of the previous block stay in the array, but with the mask cleared they no
    // longer count.
    parse->mask = 0;
    parse->firstBlock = false;
    return S_OK;
}

// Declared ahead because OnTrack searches this table while the table itself refers to OnTrack.
extern const SDefStatement kKeyFrameStatements[];

HRESULT OnTrack(const CDefTokenVector* tokens, DWORD /*mode*/, void* context) {
    auto* parse = static_cast<SParseContext*>(context);
    DWORD track = 0;
    // The position of the statement in the table is the track number, which also selects the row
    // of kTracks and the bit in the mask.
    while (track < SubAnimTrackCount &&
           !SameText(kKeyFrameStatements[track].name, tokens->At(0).text)) {
        ++track;
    }
    if (track == SubAnimTrackCount) {
        return Fail(SRCLOC, kBadFormat);
    }
    const STrackInfo& info = kTracks[track];
    // FogColor names no alpha: it is always opaque.
    const DWORD given = track == SubAnimTrackFogColor ? 3 : info.components;
    SSubAnimationKey key;
    for (DWORD i = 0; i < given; ++i) {
        const WCHAR* text = tokens->At(1 + i).text;
        if (info.bytes) {
            const INT32 value = DefFileDecimalValue(text);
            if (value < 0 || value > 255) {
                return Fail(SRCLOC, kBadFormat);
            }
            key.values[i] = static_cast<float>(value);
        } else {
            float value = 0.0f;
            if (!ReadFloat(text, &value)) {
                return Fail(SRCLOC, kBadFormat);
            }
            key.values[i] = value * info.scale;
        }
    }
    if (track == SubAnimTrackFogColor) {
        key.values[3] = 255.0f;
    }
    // Compares the stored values of a near/far style pair; equal ends are allowed.
    if (info.ordered && key.values[0] > key.values[1]) {
        return Fail(SRCLOC, kBadFormat);
    }
    // The interpolation name follows the given values: token 3 for CamRange, token 4 for FogColor,
    // whose fourth component is not read from the statement.
    const WCHAR* name = tokens->At(1 + given).text;
    DWORD kind = 0;
    while (kind < std::size(kInterpolationNames) && !SameText(kInterpolationNames[kind], name)) {
        ++kind;
    }
    if (kind == std::size(kInterpolationNames)) {
        return Fail(SRCLOC, kBadFormat);
    }
    key.interpolation = kind;
    // A track named twice in one block keeps the later statement, as both write the same pending
    // entry.
    parse->pending[track] = key;
    parse->mask |= 1u << track;
    return S_OK;
}

HRESULT OnBlockEnd(const CDefTokenVector* /*tokens*/, DWORD /*mode*/, void* context) {
    auto* parse = static_cast<SParseContext*>(context);
    // A block that names no track is an error, so a key frame cannot be used merely to lengthen
    // the animation.
    if (parse->mask == 0) {
        return Fail(SRCLOC, kBadFormat);
    }
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        if ((parse->mask & (1u << track)) != 0) {
            SSubAnimationKey key = parse->pending[track];
            // The time is stamped here for all tracks of the block. Since block times increase,
            // each track's vector ends up sorted without further work.
            key.time = parse->time;
            parse->keys[track].push_back(key);
        }
    }
    return S_OK;
}

// The track rows must come first and in the order of kTracks, because OnTrack searches only the
// first SubAnimTrackCount rows. The block-end row therefore has to stay behind them.
const SDefStatement kKeyFrameStatements[] = {
    {u"BgColor", u"nnnni", &OnTrack, nullptr},   {u"CamPosition", u"nnni", &OnTrack, nullptr},
    {u"CamLookAt", u"nnni", &OnTrack, nullptr},  {u"CamFov", u"ni", &OnTrack, nullptr},
    {u"CamRange", u"nni", &OnTrack, nullptr},    {u"FogColor", u"nnni", &OnTrack, nullptr},
    {u"FogRange", u"nni", &OnTrack, nullptr},    {u"BloomBlur", u"ni", &OnTrack, nullptr},
    {u"BloomPower", u"ni", &OnTrack, nullptr},   {u"BloomShade", u"ni", &OnTrack, nullptr},
    {u"FadeColor", u"nnnni", &OnTrack, nullptr}, {kDefEndBlockName, nullptr, &OnBlockEnd, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

constexpr SDefStatement kRootStatements[] = {
    {u"KeyFrame", u"n", &OnKeyFrame, kKeyFrameStatements},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

float SSubAnimationValues::Float(DWORD word) const {
    float value = 0.0f;
    // The words hold the raw bits of floats, which must be copied and not converted. Use this only
    // for component words; an interpolation kind is stored as an integer.
    std::memcpy(&value, &words[word], sizeof(value));
    return value;
}

DWORD GetSubAnimationTrackSlot(DWORD track) {
    // An unknown track gives 0, which is also the slot of BgColor; the component count of 0 is
    // what tells the two apart.
    return track < SubAnimTrackCount ? kTracks[track].slot : 0;
}

DWORD GetSubAnimationTrackComponents(DWORD track) {
    return track < SubAnimTrackCount ? kTracks[track].components : 0;
}

CObject3DSubAnimation::~CObject3DSubAnimation() {
    Reset();
}

void CObject3DSubAnimation::Reset() {
    m_Length = 0;
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        // Taken down from the user to the used: sequencers first, then the sequences they play,
        // then the keys the sequences were built from.
        m_Sequencers[track].Clear();
        m_Sequences[track].Clear();
        m_Keys[track].clear();
    }
}

// Shared by both loaders, which differ only in the parse call. Old content is dropped first and a
// failure resets again, so the object ends up either fully loaded or empty. The looping setting is
// not touched and applies to the new content.
template <typename Parse> HRESULT CObject3DSubAnimation::LoadWith(Parse parse) {
    Reset();
    SParseContext context;
    context.keys = m_Keys;
    HRESULT hr = parse(&context);
    if (FAILED(hr)) {
        Reset();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // With blocks at 0, 30 and 90 the length is 90, even for tracks that have no key in the last
    // block.
    m_Length = context.time;
    hr = Prepare();
    if (FAILED(hr)) {
        Reset();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Load(HANDLE file, DWORD size, bool compiled) {
    return LoadWith([&](SParseContext* context) {
        return DefFileParse(file, size, compiled, kRootStatements, nullptr, context);
    });
}

HRESULT CObject3DSubAnimation::LoadMemory(const void* data, DWORD size, bool compiled) {
    return LoadWith([&](SParseContext* context) {
        return DefFileParseMemory(data, size, compiled, kRootStatements, nullptr, context);
    });
}

// With a length of 90, a track with keys at 30 and 60 ends up with keys at 0, 30, 60 and 90. The
// insertions must be finished before BuildSequences takes the addresses of the keys, since growing
// a vector can move them.
HRESULT CObject3DSubAnimation::Prepare() {
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        std::vector<SSubAnimationKey>& keys = m_Keys[track];
        if (keys.empty()) {
            continue;
        }
        // Every track covers the whole length: its first key also holds from 0, its last one
        // until the end.
        if (keys.front().time > 0) {
            SSubAnimationKey first = keys.front();
            first.time = 0;
            keys.insert(keys.begin(), first);
        }
        if (keys.back().time < m_Length) {
            SSubAnimationKey last = keys.back();
            last.time = m_Length;
            keys.push_back(last);
        }
        if (!m_Sequencers[track].Init(1, sizeof(SSubAnimationKey))) {
            return Fail(SRCLOC, E_FAIL);
        }
        m_Sequencers[track].SetValueCallback(InterpolatorFor(kTracks[track].components));
    }
    return BuildSequences();
}

// Runs after loading and again when looping changes, because the restart flag is given when a
// sequence is set. It leaves every used track at time 0.
HRESULT CObject3DSubAnimation::BuildSequences() {
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        const std::vector<SSubAnimationKey>& keys = m_Keys[track];
        if (keys.empty()) {
            continue;
        }
        CKeyFrameSequencer& sequencer = m_Sequencers[track];
        // Detached first, so that the sequencer does not hold on to a sequence while it is cleared
        // and refilled.
        sequencer.SetSequence(0, nullptr);
        m_Sequences[track].Clear();
        std::unique_ptr<SKeyFrameInput[]> frames(new (std::nothrow) SKeyFrameInput[keys.size()]);
        if (frames == nullptr) {
            return Fail(SRCLOC, E_OUTOFMEMORY);
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            frames[i] = {static_cast<INT64>(keys[i].time), 0, &keys[i]};
        }
        // The first entry's time is read as a length and must be positive.
        frames[0].time = 1;
        if (!m_Sequences[track].Set(static_cast<DWORD>(keys.size()), frames.get(),
                                    m_Looping ? kLoopingSequenceFlags : kSequenceFlags)) {
            return Fail(SRCLOC, E_FAIL);
        }
        if (!sequencer.SetSequence(0, &m_Sequences[track]) || !sequencer.StartAt(0, 0)) {
            return Fail(SRCLOC, E_FAIL);
        }
    }
    return S_OK;
}

// On a loaded animation with a length, playback goes back to the start whether or not the setting
// changes.
HRESULT CObject3DSubAnimation::SetLooping(bool looping) {
    if (looping == m_Looping) {
        return Seek(0);
    }
    m_Looping = looping;
    if (m_Length == 0) {
        return S_OK;
    }
    const HRESULT hr = BuildSequences();
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Seek(INT32 time) {
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        if (!m_Keys[track].empty()) {
            m_Sequencers[track].StartAt(0, static_cast<INT64>(time));
        }
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Advance(DWORD elapsed) {
    // Limits a single step, so a huge elapsed time moves the tracks by kAdvanceMax at most.
    const INT64 step = elapsed < kAdvanceMax ? elapsed : kAdvanceMax;
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        if (!m_Keys[track].empty() && !m_Sequencers[track].Advance(step)) {
            return Fail(SRCLOC, E_FAIL);
        }
    }
    return S_OK;
}

// Writes only the words of tracks that have keys, so the caller has to fill in defaults for the
// rest beforehand. The time comes from the last such track and stays untouched if there is none.
HRESULT CObject3DSubAnimation::Evaluate(SSubAnimationValues* values, DWORD* time) const {
    if (values == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        if (m_Keys[track].empty()) {
            continue;
        }
        SSubAnimationKey key;
        if (!m_Sequencers[track].GetValue(&key, nullptr, nullptr)) {
            return Fail(SRCLOC, E_FAIL);
        }
        const STrackInfo& info = kTracks[track];
        std::memcpy(&values->words[info.slot], key.values, info.components * sizeof(float));
        // Stored as an integer in the word behind the components, for example word 8 for
        // CamPosition, whose values fill 5 to 7.
        values->words[info.slot + info.components] = key.interpolation;
        if (time != nullptr) {
            *time = key.time;
        }
    }
    return S_OK;
}

bool CObject3DSubAnimation::HasTrack(DWORD track) const {
    if (track >= SubAnimTrackCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return !m_Keys[track].empty();
}

bool CObject3DSubAnimation::IsFinished() const {
    // Without a length there is nothing to play, so this counts as finished even when looping.
    if (m_Length == 0) {
        return true;
    }
    if (m_Looping) {
        return false;
    }
    for (DWORD track = 0; track < SubAnimTrackCount; ++track) {
        // Prepare made every used track end at the same time, so the first one that has ended
        // speaks for all.
        if (!m_Keys[track].empty() && m_Sequencers[track].HasEnded()) {
            return true;
        }
    }
    return false;
}

} // namespace AdvPart
