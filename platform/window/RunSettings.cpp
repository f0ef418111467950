// The run controls read from the environment: MIRABU_FRAMES, MIRABU_DUMP, MIRABU_DUMP_EVERY,
// MIRABU_INPUT and MIRABU_SEED. A value that cannot be used is refused whole: a test run with a
// mistyped limit would otherwise never end, and a missing script or dump folder would go unnoticed.
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "platform/window/WindowCore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace mirabu::wnd {

namespace {

// 1 to 4294967295.
bool ParseFrameCount(std::string_view text, std::uint32_t* out) {
    std::uint32_t v = 0;
    if (!mirabu::ParseDecimalU32(text, &v) || v == 0) {
        return false;
    }
    *out = v;
    return true;
}

// The variable's value; unset and empty both count as not given.
const char* Given(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != 0 ? v : nullptr;
}

bool CountVariable(const char* name, std::uint32_t* out, std::string* error) {
    const char* text = Given(name);
    if (text == nullptr) {
        return true;
    }
    if (!ParseFrameCount(text, out)) {
        *error = std::string(name) + ": expected a whole number from 1 to 4294967295, got \"" +
                 text + "\"";
        return false;
    }
    return true;
}

bool DumpFolder(std::string* dir, std::string* error) {
    const char* path = Given("MIRABU_DUMP");
    if (path == nullptr) {
        return true;
    }
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (!std::filesystem::is_directory(path, ec)) {
        *error = std::string("MIRABU_DUMP: ") + path + " is not a folder that can be made";
        return false;
    }
    if (::access(path, W_OK | X_OK) != 0) {
        *error = std::string("MIRABU_DUMP: ") + path + " cannot be written";
        return false;
    }
    *dir = path;
    return true;
}

// dumping: MIRABU_DUMP is given (a script naming frames to dump needs it).
bool InputScript(std::string* text, bool dumping, std::string* error) {
    const char* path = Given("MIRABU_INPUT");
    if (path == nullptr) {
        return true;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        *error = std::string("MIRABU_INPUT: ") + path + " is not a file";
        return false;
    }
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    if (!f) {
        *error = std::string("MIRABU_INPUT: cannot read ") + path;
        return false;
    }
    std::vector<mirabu::SInputEvent> events;
    std::vector<std::u16string> answers;
    std::string parseError;
    if (!mirabu::ParseInputScript(ss.str(), &events, &answers, &parseError)) {
        *error = std::string("MIRABU_INPUT: ") + path + ": " + parseError;
        return false;
    }
    for (const mirabu::SInputEvent& event : events) {
        if (event.kind == mirabu::EInputKind::DumpFrame && !dumping) {
            *error = std::string("MIRABU_INPUT: ") + path + ": dump lines need MIRABU_DUMP";
            return false;
        }
    }
    *text = ss.str();
    return true;
}

} // namespace

bool ReadRunSettings(SRunSettings* out, std::string* error) {
    *out = SRunSettings();
    std::optional<std::uint32_t> seed; // read again by the start-up
    return CountVariable("MIRABU_FRAMES", &out->frames, error) &&
           CountVariable("MIRABU_DUMP_EVERY", &out->dumpEvery, error) &&
           DumpFolder(&out->dumpDir, error) &&
           InputScript(&out->inputScript, !out->dumpDir.empty(), error) &&
           mirabu::ReadSeedVariable(&seed, error);
}

} // namespace mirabu::wnd

namespace mirabu {

bool CheckRunSettings(std::string* error) {
    wnd::SRunSettings settings;
    std::string ignored;
    return wnd::ReadRunSettings(&settings, error != nullptr ? error : &ignored);
}

} // namespace mirabu
