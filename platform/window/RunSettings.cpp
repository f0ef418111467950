// The run controls read from the environment: MIRABU_FRAMES, MIRABU_DUMP, MIRABU_DUMP_EVERY and
// MIRABU_INPUT. A value that cannot be used is refused whole: a test run with a mistyped limit
// would otherwise never end, and a missing script or dump folder would go unnoticed.
#include "platform/window/WindowCore.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mirabu::wnd {

namespace {

// Decimal digits only, 1 to 4294967295: no sign, no spaces, no overflow.
bool ParseFrameCount(std::string_view text, std::uint32_t* out) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    std::uint64_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v == 0 || v > 0xFFFFFFFFull) {
        return false;
    }
    *out = static_cast<std::uint32_t>(v);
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
    return CountVariable("MIRABU_FRAMES", &out->frames, error) &&
           CountVariable("MIRABU_DUMP_EVERY", &out->dumpEvery, error) &&
           DumpFolder(&out->dumpDir, error) &&
           InputScript(&out->inputScript, !out->dumpDir.empty(), error);
}

} // namespace mirabu::wnd

namespace mirabu {

bool CheckRunSettings(std::string* error) {
    wnd::SRunSettings settings;
    std::string ignored;
    return wnd::ReadRunSettings(&settings, error != nullptr ? error : &ignored);
}

} // namespace mirabu
