// The process entry point: hands the first argument to the game's command-line handling.
#include <cstdio>
#include <string>

#include "game/GameMain.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/d3d/RasterThreads.h"
#include "platform/sound/AudioSystem.h"
#include "platform/window/FrameDump.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

namespace {
// A run control of the environment that cannot be used (the README's table).
constexpr int kExitBadEnvironment = 2;
} // namespace

int main(int argc, char** argv) {
    // Refused before anything starts: a mistyped frame limit would make a test run endless.
    // The clock is chosen before anything reads the time.
    std::string error;
    if (!mirabu::CheckRunSettings(&error) || !mirabu::SetUpRunClock(&error) ||
        !mirabu::audio::SetUpAudioBackend(&error) || !mirabu::SetUpRasterThreads(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitBadEnvironment;
    }
    std::u16string commandLine;
    if (argc > 1 && argv[1] != nullptr) {
        commandLine = mirabu::Utf8ToUtf16(argv[1]);
    }
    const int code =
        wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
    // A run whose dumped frames went missing did not give what it was run for.
    return code == 0 && mirabu::FrameDumpsLost() ? mirabu::kExitFramesLost : code;
}
