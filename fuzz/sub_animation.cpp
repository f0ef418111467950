// The 3D object's sub-animation reader on arbitrary definition files, as text and as compiled
// files. A file that loads is played: seeks, steps (looping and not) and evaluations must stay
// within the animation, and a failed load must leave nothing behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/support/FuzzSupport.h"
#include "game/AdvPart/AdvPartObject3DSubAnimation.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

void Play(AdvPart::CObject3DSubAnimation* animation) {
    AdvPart::SSubAnimationValues values;
    DWORD time = 0;
    const DWORD length = animation->GetLength();
    for (INT32 at : {INT32(-1), INT32(0), INT32(length / 2), INT32(length), INT32(length + 1)}) {
        animation->Seek(at);
        animation->Evaluate(&values, &time);
    }
    for (bool looping : {false, true}) {
        animation->SetLooping(looping);
        // A looping animation walks every loop of a step (a step of 2^32 ms over a 1 ms loop
        // would take hours): there the longest step is a few loops, which still wraps round.
        const DWORD longest = looping ? 4 * (length % 0x10000000) + 3 : DWORD(0xFFFFFFFF);
        for (DWORD step : {DWORD(1), DWORD(17), length / 3 + 1, longest}) {
            animation->Advance(step);
            animation->Evaluate(&values, &time);
            if (!looping && animation->IsFinished() && time > length) {
                std::abort(); // a finished animation stands at its end
            }
            if (looping && length != 0 && animation->IsFinished()) {
                std::abort(); // a looping one never finishes, unless it holds nothing to play
            }
        }
    }
    for (DWORD track = 0; track <= AdvPart::SubAnimTrackCount; ++track) {
        (void)animation->HasTrack(track);
    }
}

void Load(std::string_view bytes, bool compiled) {
    AdvPart::CObject3DSubAnimation animation;
    if (FAILED(animation.LoadMemory(bytes.data(), DWORD(bytes.size()), compiled))) {
        if (animation.GetLength() != 0 || !animation.IsFinished()) {
            std::abort(); // a failed load keeps nothing
        }
        return;
    }
    Play(&animation);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Load(input, false);
    Load(input, true);
    std::string binary;
    std::string errors;
    if (dtfac::Compile(input, "fuzz", &binary, &errors)) {
        Load(binary, true);
    }
    return 0;
}
