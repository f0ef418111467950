// One CSmooth::DrawScreen of 3 passes (two screen copies and twelve blended, shifted full-screen
// quads) on the software device, against one full-screen blended textured quad. The target: at
// most 14 times the blended quad. Each iteration first lays the bench picture as an opaque quad
// (about 75 us), so that the blur has a frame to copy.
//
// Measured (Release, taskset -c 1, three runs of five-repetition medians; a busy shared machine):
// blended quad 276-378 us, DrawScreen with its opaque quad 3.6-4.6 ms: 10.9x, 13.6x and 13.0x the
// blended quad, within the target but close to it (two full screen copies and twelve blended
// full-screen quads).
#include "bench/ScreenBench.h"
#include "common/effectcontrol/screeneffect/Smooth.h"
#include "common/savecontrol/SystemInf.h"

namespace {

void BM_BlendedQuad(benchmark::State& state) {
    Run(state, true, [] {
        g_Graphics.BeginScene();
        g_Graphics.RestoreDefaultStates();
        DrawScreenPicture(Device().old, 128, BLEND_NORMAL);
        g_Graphics.EndScene();
    });
}

void BM_SmoothDrawScreen(benchmark::State& state) {
    CSmooth smooth;
    if (FAILED(smooth.Initialize(3))) {
        state.SkipWithError("set-up");
        return;
    }
    g_SystemInf.SetHeavyEffectFlags(1);
    Run(state, false, [&smooth] {
        g_Graphics.BeginScene();
        g_Graphics.RestoreDefaultStates();
        DrawScreenPicture(Device().old, 255, BLEND_NORMAL);
        smooth.DrawScreen(3, 255);
        g_Graphics.EndScene();
    });
}

} // namespace

// The blended quad, run after the opaque one, is this program's baseline ("vs_quad").
BENCHMARK(BM_FullScreenQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendedQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmoothDrawScreen)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return ScreenBenchMain(argc, argv);
}
