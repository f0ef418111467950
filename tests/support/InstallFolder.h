// A fresh installation folder for runs of the program itself: the program, and the data the
// start cannot go without (the user-defined characters, the tables, the script variables, the
// system sounds, the window skin, the tray and the control guide's picture, and a new game's
// scenario with its face bank, made from the demo's sources, and its scene's pictures, music and
// voices).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/base/Text.h"
#include "platform/base/File.h"
#include "tools/dtfac/DefCompiler.h"
#include "tools/imgsynth/ImgSynth.h"
#include "tools/kavpack/KavPack.h"
#include "tools/kestpack/KestPack.h"
#include "tools/pavanepack/PavanePack.h"
#include "tools/tablec/TableCompiler.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/varwriter/VarWriter.h"
#include "tools/wndkit/WndKit.h"

namespace testsupport {

// The data files that the start-up needs, as the demo data holds them.
inline const char* const kInstalledEudd = "Data/eudd.bin";
inline const char* const kInstalledTables = "Data/DC.arc";
inline const char* const kInstalledVariables = "Data/zui/Kanuwel.var";

// One demo sound source made into a Pavane stream; empty (with the failure added) when it fails.
inline std::vector<BYTE> BuildDemoStream(const std::filesystem::path& source) {
    std::string text;
    pavanepack::SStreamSpec spec;
    std::string error;
    std::vector<BYTE> out;
    if (!mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(source.string()), &text) ||
        !pavanepack::ParseStreamText(text, &spec, &error) ||
        !pavanepack::BuildStream(spec, &out, &error)) {
        ADD_FAILURE() << source << ": " << error;
        out.clear();
    }
    return out;
}

// A demo sound bank: the streams of the folder's sources in name order.
inline std::vector<BYTE> BuildDemoBank(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        sources.push_back(entry.path());
    }
    std::sort(sources.begin(), sources.end());
    std::vector<std::vector<BYTE>> streams;
    for (const auto& source : sources) {
        streams.push_back(BuildDemoStream(source));
    }
    return pavanepack::BuildBank(streams);
}

// "silent.bin", the fifty system sounds of "se0000.bin" and the voices of bank "v0000" (in the
// voice folder beside Data), as the demo data holds them.
inline bool WriteDemoSounds(const std::filesystem::path& dataFolder) {
    const std::filesystem::path demo = std::filesystem::path(MIRABU_SOURCE_DIR) / "demo" / "sound";
    const std::vector<BYTE> silent = BuildDemoStream(demo / "silent.txt");
    const std::vector<BYTE> bank = BuildDemoBank(demo / "se");
    const std::vector<BYTE> voices = BuildDemoBank(demo / "voice" / "v0000");
    const std::filesystem::path voiceFolder = dataFolder.parent_path() / "Voice";
    std::error_code ec;
    std::filesystem::create_directories(voiceFolder, ec);
    for (const auto& [path, bytes] :
         {std::pair{dataFolder / "silent.bin", &silent},
          std::pair{dataFolder / "se0000.bin", &bank}, std::pair{voiceFolder / "v0000", &voices}}) {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
        if (!out) {
            ADD_FAILURE() << path;
            return false;
        }
    }
    return !silent.empty();
}

// The demo's window skin: "skin.dtax" and its image set "msgwnd.kav" in "wnd.arc", with the
// dialogs' picture "dialog.kav", the backlog's "Log.kav" and the tray's "SystemTray.kav".
inline bool WriteDemoWindowSkin(const std::filesystem::path& dataFolder) {
    const wndkit::SSkinFile skin = wndkit::DemoSkin();
    std::string text;
    std::string error;
    kestpack::SPackEntry set;
    set.name = u"msgwnd.kav";
    kestpack::SPackEntry dialog;
    dialog.name = u"dialog.kav";
    kestpack::SPackEntry log;
    log.name = u"Log.kav";
    kestpack::SPackEntry tray;
    tray.name = u"SystemTray.kav";
    if (!wndkit::WriteSkinBytes(skin, &text, &error) ||
        !wndkit::BuildImageSet(skin, set.name, 1024, &set.data, &error) ||
        !wndkit::BuildDialogSet(&dialog.data, &error) || !wndkit::BuildLogSet(&log.data, &error) ||
        !wndkit::BuildSystemTraySet(&tray.data, &error)) {
        ADD_FAILURE() << error;
        return false;
    }
    if (!mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((dataFolder / "skin.dtax").string()),
                                      text) ||
        FAILED(kestpack::WriteArchive(mirabu::Utf8ToUtf16((dataFolder / "wnd.arc").string()),
                                      {set, dialog, log, tray}))) {
        ADD_FAILURE() << dataFolder << ": the window skin";
        return false;
    }
    return true;
}

// The wait screen's pictures, loose in "gd" as the demo data holds them.
inline bool WriteDemoWaitScreens(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder / "gd", ec);
    for (DWORD n = 1; n <= wndkit::kWaitScreenArtCount; ++n) {
        std::string png;
        std::string error;
        const std::filesystem::path path =
            dataFolder / "gd" / ("WaitScreen0" + std::to_string(n) + ".png");
        if (!wndkit::BuildWaitScreenPng(n, &png, &error) ||
            !mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(path.string()), png)) {
            ADD_FAILURE() << path << ": " << error;
            return false;
        }
    }
    return true;
}

// The logo, its brand voices and the title's, the result popup's and the presents screen's
// pictures, loose in "gd" as the demo data holds them.
inline bool WriteDemoFlowScreens(const std::filesystem::path& dataFolder) {
    std::error_code ec;
    std::filesystem::create_directories(dataFolder / "gd", ec);
    imgsynth::SPngSpec logo;
    logo.width = 800;
    logo.height = 600;
    logo.colourType = 2;
    logo.pattern = imgsynth::EPattern::Checker;
    // Built once a run: the containers take a while to paint and pack.
    static std::vector<std::pair<std::string, std::string>> files;
    if (files.empty()) {
        const std::vector<BYTE> voices = BuildDemoBank(std::filesystem::path(MIRABU_SOURCE_DIR) /
                                                       "demo" / "sound" / "gd" / "BrandVoice0000");
        files = {{"logo.png", imgsynth::MakePng(logo)},
                 {"BrandVoice0000.bin", std::string(voices.begin(), voices.end())}};
        const struct {
            const char* name;
            bool (*build)(std::string*, std::string*);
        } sets[] = {{"TitleTrial.kav", wndkit::BuildTitleSet},
                    {"GameResults.kav", wndkit::BuildGameResultsSet},
                    {"GRPresents.kav", wndkit::BuildPresentsSet},
                    {"GRPresentsMosaic.kav", wndkit::BuildPresentsMosaicSet}};
        std::string error;
        for (const auto& set : sets) {
            files.emplace_back(set.name, std::string());
            if (!set.build(&files.back().second, &error)) {
                ADD_FAILURE() << set.name << ": " << error;
                files.clear();
                return false;
            }
        }
    }
    for (const auto& [name, bytes] : files) {
        if (bytes.empty() || !mirabu::WriteWholeFileAtomic(
                                 mirabu::Utf8ToUtf16((dataFolder / "gd" / name).string()), bytes)) {
            ADD_FAILURE() << dataFolder << ": " << name;
            return false;
        }
    }
    // The title stands on the game menu's room, from the build's demo data.
    for (const char* room : {"イメージBG01.vgs", "イメージBG01.kav"}) {
        std::filesystem::copy_file(std::filesystem::path(MIRABU_BUILD_DIR) / "Data" / "gd" / room,
                                   dataFolder / "gd" / room,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            ADD_FAILURE() << room << ": " << ec.message();
            return false;
        }
    }
    return true;
}

// The pictures, music, voices and effect that the demo scenario's scene takes, from the build's
// demo data.
inline bool CopyDemoSceneData(const std::filesystem::path& folder) {
    const std::filesystem::path built(MIRABU_BUILD_DIR);
    std::error_code ec;
    for (const char* bank : {"bg0000.kav", "bu0000.kav", "bgm0000.bin", "ef.arc", "BtlSe.arc"}) {
        std::filesystem::copy_file(built / "Data" / bank, folder / "Data" / bank,
                                   std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            ADD_FAILURE() << bank << ": " << ec.message();
            return false;
        }
    }
    std::filesystem::copy(built / "Voice", folder / "Voice",
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing,
                          ec);
    if (ec) {
        ADD_FAILURE() << "Voice: " << ec.message();
        return false;
    }
    return true;
}

// The demo's face bank "fa0000.kav" from its list, with the list's picture drawn as the demo's
// build draws it (the first line of the new game shows face 1).
inline bool WriteDemoFaces(const std::filesystem::path& dataFolder) {
    imgsynth::SPngSpec spec;
    spec.width = 160;
    spec.height = 160;
    spec.colourType = 6;
    spec.pattern = imgsynth::EPattern::Checker;
    const std::filesystem::path stage = dataFolder / "kav";
    std::error_code ec;
    std::filesystem::create_directories(stage, ec);
    std::string list;
    std::string bank;
    std::string error;
    kavpack::SContainer container;
    if (ec ||
        !mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((stage / "fa0000.png").string()),
                                      imgsynth::MakePng(spec)) ||
        !mirabu::ReadWholeFile(
            mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/kav/fa0000.txt"), &list) ||
        !kavpack::ParsePictureList(list, mirabu::Utf8ToUtf16(stage.string()), &container, &error) ||
        !kavpack::BuildContainerForName(container, u"fa0000.kav", {}, &bank, &error) ||
        !mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16((dataFolder / "fa0000.kav").string()),
                                      bank)) {
        ADD_FAILURE() << dataFolder << ": the face bank " << error;
        return false;
    }
    std::filesystem::remove_all(stage, ec);
    return true;
}

// False (with the failure added to the test) when something could not be put there.
inline bool PrepareInstallFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::copy_file(MIRABU_EXE_PATH, folder / "MirabuOverture", ec);
    std::filesystem::create_directories(folder / "Data", ec);
    if (ec) {
        ADD_FAILURE() << folder << ": " << ec.message();
        return false;
    }
    std::string errors;
    const HRESULT hr = dtfac::CompileFile(
        mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/system/eudd.dtax"),
        mirabu::Utf8ToUtf16((folder / kInstalledEudd).string()), true, &errors);
    if (FAILED(hr)) {
        ADD_FAILURE() << errors;
        return false;
    }
    if (!tablec::CompileArchive(mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/DC"),
                                mirabu::Utf8ToUtf16((folder / kInstalledTables).string()),
                                &errors)) {
        ADD_FAILURE() << errors;
        return false;
    }
    std::string guide;
    std::filesystem::create_directories(folder / "Data" / "gd", ec);
    if (!wndkit::BuildControlGuidePng(&guide, &errors) ||
        !mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "Data" / "gd" / "ControlGuide.png").string()), guide)) {
        ADD_FAILURE() << folder << ": the control guide " << errors;
        return false;
    }
    std::filesystem::create_directories(folder / "Data" / "zui", ec);
    if (ec || FAILED(varwriter::WriteVarFileFromList(
                  mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/zui/Kanuwel.txt"),
                  mirabu::Utf8ToUtf16((folder / kInstalledVariables).string()), &errors))) {
        ADD_FAILURE() << folder << ": the script variables " << errors;
        return false;
    }
    // A new game's scenario.
    std::string source;
    std::string script;
    if (!mirabu::ReadWholeFile(
            mirabu::Utf8ToUtf16(std::string(MIRABU_SOURCE_DIR) + "/demo/zui/main2.txt"), &source) ||
        !tavoasm::Assemble(source, "main2", &script, &errors) ||
        !mirabu::WriteWholeFileAtomic(
            mirabu::Utf8ToUtf16((folder / "Data" / "zui" / "main2.bin").string()), script)) {
        ADD_FAILURE() << folder << ": the scenario " << errors;
        return false;
    }
    return WriteDemoSounds(folder / "Data") && WriteDemoWindowSkin(folder / "Data") &&
           WriteDemoWaitScreens(folder / "Data") && WriteDemoFaces(folder / "Data") &&
           WriteDemoFlowScreens(folder / "Data") && CopyDemoSceneData(folder);
}

// The whole demo data set of the build (Data and Voice) over the folder: the demo scenario's
// pictures, music, voices and effects beside what the start needs.
inline bool CopyBuiltDemoData(const std::filesystem::path& folder) {
    std::error_code ec;
    for (const char* part : {"Data", "Voice"}) {
        std::filesystem::copy(std::filesystem::path(MIRABU_BUILD_DIR) / part, folder / part,
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing,
                              ec);
        if (ec) {
            ADD_FAILURE() << part << ": " << ec.message();
            return false;
        }
    }
    return true;
}

} // namespace testsupport
