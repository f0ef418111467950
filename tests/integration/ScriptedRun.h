// What the whole-program runs share: the input script's frame count and named frames, a run of
// the installed program with its script (its exit code and standard error), and the log's check.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "tests/lib/app/LogTestSupport.h"
#include "tests/support/InstallFolder.h"
#include "tools/logdump/LogDump.h"

namespace scriptedrun {

// The line that quick-loads in an input script: the demo's frames named after it are compared
// with the frames at the saves they load.
constexpr const char* kQuickLoadKey = "key press F9";

struct SPlayScript {
    int frames = 0;
    std::vector<std::string> dumps;
    // The named frames before the first quick load.
    size_t goldenDumps = 0;
};

// The frame count ("# frames: N") and the dump names of an input script.
inline SPlayScript ReadPlayScript(const std::filesystem::path& path) {
    SPlayScript script;
    std::ifstream in(path);
    std::string line;
    bool loaded = false;
    while (std::getline(in, line)) {
        if (line.rfind("# frames:", 0) == 0) {
            script.frames = std::atoi(line.c_str() + 9);
        }
        loaded = loaded || line.find(kQuickLoadKey) != std::string::npos;
        const size_t dump = line.find("dump ");
        if (dump != std::string::npos && line[0] != '#') {
            script.dumps.push_back(line.substr(dump + 5));
            script.goldenDumps += loaded ? 0 : 1;
        }
    }
    return script;
}

// Plays the input script with the program installed in the folder (headless unless the
// environment words say otherwise), its named frames written into `frames`; the exit code.
inline int PlayScript(const testsupport::CTempFolder& folder, const SPlayScript& script,
                      const std::filesystem::path& input, const std::filesystem::path& frames,
                      const std::string& environment = "MIRABU_HEADLESS=1") {
    std::filesystem::remove_all(frames);
    std::filesystem::create_directories(frames);
    const std::string command =
        "cd '" + folder.Path().string() + "' && env " + environment +
        " MIRABU_FRAMES=" + std::to_string(script.frames) + " MIRABU_INPUT='" + input.string() +
        "' MIRABU_DUMP='" + frames.string() +
        "' MIRABU_DUMP_EVERY=4294967295 MIRABU_AUDIO_CAPTURE='" + folder.Native("capture.wav") +
        "' timeout 900 ./MirabuOverture >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return status == -1 ? -1 : (status >> 8) & 0xFF;
}

struct SRunResult {
    int exitCode = -1; // -1: the run did not end by itself (a signal, or the shell failed)
    std::string errors; // its standard error
};

// Plays `script` (written to input.txt) headless with the program installed in the folder for
// `frames` frames, with the further environment words (`NAME=VALUE ...`) and a time limit; the
// log goes only to the log file, standard error is kept in stderr.txt and returned.
inline SRunResult PlayInputInFolder(const testsupport::CTempFolder& folder, const std::string& script,
                                    unsigned frames, const std::string& environment = "",
                                    unsigned timeoutSeconds = 300) {
    std::ofstream(folder.Path() / "input.txt") << script;
    const std::string command = "cd '" + folder.Path().string() +
                                "' && env MIRABU_HEADLESS=1 MIRABU_LOG_STDERR=0 MIRABU_FRAMES=" +
                                std::to_string(frames) + " MIRABU_INPUT=input.txt " + environment +
                                " timeout " + std::to_string(timeoutSeconds) +
                                " ./MirabuOverture >/dev/null 2>stderr.txt";
    SRunResult run;
    const int status = std::system(command.c_str());
    if (status != -1 && (status & 0x7F) == 0) {
        run.exitCode = (status >> 8) & 0xFF;
    }
    std::ifstream in(folder.Path() / "stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    run.errors = text.str();
    return run;
}

// Every line of the run's log is above the error level.
inline void ExpectNoErrorLine(const testsupport::CTempFolder& folder) {
    logdump::SLogContents log;
    ASSERT_TRUE(logdump::ReadLogFile(folder.Native("MirabuOverture.log"), &log)) << log.error;
    for (const auto& record : log.records) {
        EXPECT_NE(record.level, 0u) << mirabu::Utf16ToUtf8(record.MessageText());
    }
}

} // namespace scriptedrun
