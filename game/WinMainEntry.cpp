// The process entry point: hands the first argument to the game's command-line handling.
#include <string>

#include "game/GameMain.h"
#include "platform/base/Path.h"
#include "platform/base/Text.h"
#include "platform/window/WinUser.h"
#include "platform/window/WindowSystem.h"

int main(int argc, char** argv) {
    if (!mirabu::SetUpRunClock()) {
        return 2;
    }
    std::u16string commandLine;
    if (argc > 1 && argv[1] != nullptr) {
        commandLine = mirabu::Utf8ToUtf16(argv[1]);
    }
    return wWinMain(GetModuleHandleW(nullptr), nullptr, commandLine.data(), SW_SHOWNORMAL);
}
