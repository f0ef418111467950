// The key-frame animation of a 3D object's scene settings: one key list per setting (a track),
// read from a definition file of time-stamped key blocks and played through the key-frame
// sequencer.
#pragma once

#include <vector>

#include "common/animationcontrol/KeyFrame.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace AdvPart {

enum : DWORD {
    SubAnimTrackBgColor = 0,
    SubAnimTrackCamPosition = 1,
    SubAnimTrackCamLookAt = 2,
    SubAnimTrackCamFov = 3,
    SubAnimTrackCamRange = 4,
    SubAnimTrackFogColor = 5,
    SubAnimTrackFogRange = 6,
    SubAnimTrackBloomBlur = 7,
    SubAnimTrackBloomPower = 8,
    SubAnimTrackBloomShade = 9,
    SubAnimTrackFadeColor = 10,
    SubAnimTrackCount = 11,
};

enum : DWORD {
    SubAnimInterpolateNone = 0,
    SubAnimInterpolateLinear = 1,
    SubAnimInterpolateSpline = 2,
};

// One key as the sequencer moves it (24 bytes): components past the track's count stay 0.
struct SSubAnimationKey {
    DWORD time = 0;
    float values[4] = {};
    DWORD interpolation = SubAnimInterpolateNone;
};
static_assert(sizeof(SSubAnimationKey) == 24);

// Every track's slot: its components as floats, then the key's interpolation word.
constexpr DWORD SUB_ANIMATION_VALUE_WORDS = 37;
struct SSubAnimationValues {
    DWORD words[SUB_ANIMATION_VALUE_WORDS] = {};
    float Float(DWORD word) const;
};

// The first value-set word and the component count of a track.
DWORD GetSubAnimationTrackSlot(DWORD track);
DWORD GetSubAnimationTrackComponents(DWORD track);

class CObject3DSubAnimation {
public:
    CObject3DSubAnimation() = default;
    virtual ~CObject3DSubAnimation();
    CObject3DSubAnimation(const CObject3DSubAnimation&) = delete;
    CObject3DSubAnimation& operator=(const CObject3DSubAnimation&) = delete;

    // size bytes at the handle's position; on failure nothing stays loaded.
    HRESULT Load(HANDLE file, DWORD size, bool compiled);
    // The same on bytes in memory.
    HRESULT LoadMemory(const void* data, DWORD size, bool compiled);
    void Reset();
    HRESULT SetLooping(bool looping);
    HRESULT Seek(INT32 time);
    HRESULT Advance(DWORD elapsed);
    // Copies each track with keys into its slot; time (when given) gets the last track's time.
    HRESULT Evaluate(SSubAnimationValues* values, DWORD* time) const;
    bool HasTrack(DWORD track) const;
    bool IsFinished() const;
    DWORD GetLength() const { return m_Length; }
    bool IsLooping() const { return m_Looping; }

    // Used by the parser.
    struct SParseContext;

private:
    template <typename Parse> HRESULT LoadWith(Parse parse);
    HRESULT Prepare();
    HRESULT BuildSequences();

    std::vector<SSubAnimationKey> m_Keys[SubAnimTrackCount];
    DWORD m_Length = 0;
    bool m_Looping = false;
    CKeyFrameSequence m_Sequences[SubAnimTrackCount];
    CKeyFrameSequencer m_Sequencers[SubAnimTrackCount];
};

} // namespace AdvPart
