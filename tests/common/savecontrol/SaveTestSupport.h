// The save tests' world: a save folder of their own, a game that writes its private data as
// file 122, the game's local save data with a private data set, and a PNG stand-in for the
// thumbnail block that records what it was given.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/main.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFile.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tests/common/directgraphics/GraphicsTestUtil.h"
#include "tests/lib/app/LogTestSupport.h"

namespace savetest {

// A PNG as far as the block's reader looks: signature, IHDR with its size, then a marker.
inline std::string FakePng(DWORD width, DWORD height, const std::string& marker = "pixels") {
    // Built with explicit lengths here and in the next step. The second literal starts with NUL
    // bytes, so a string made from it without a length would come out empty.
    std::string png("\x89PNG\r\n\x1a\n", 8);
    png += std::string("\0\0\0\x0dIHDR", 8);
    for (DWORD v : {width, height}) {
        // PNG stores numbers with the high byte first, so 100 is appended as 00 00 00 64; the cast
        // keeps the low byte of each shifted value.
        for (int shift = 24; shift >= 0; shift -= 8) {
            png.push_back(static_cast<char>(v >> shift));
        }
    }
    // The marker follows the height directly, at offset 24 (8 signature, 8 length and tag, 8
    // size). With the default marker the whole block is 30 bytes, and a different marker tells two
    // pictures apart.
    return png + marker;
}

// The thumbnail's PNG coding: writes FakePng(100, 75) and remembers the surfaces it was given;
// reads record the byte count and the first bytes.
struct SFakeCodec {
    // Static because the codec table holds plain function pointers without an object. The lists
    // are therefore shared by all tests of the process, and Install empties them for the next one.
    // The surfaces are remembered, not owned.
    static inline std::vector<CSSurface*> written;
    static inline std::vector<std::string> read;
    // Set one of these to a failure to make the coding fail from then on; it stays in force until
    // it is changed or Install runs again.
    static inline HRESULT writeResult = S_OK;
    static inline HRESULT readResult = S_OK;

    static HRESULT Write(HANDLE file, CSSurface* surface, const RECT* area) {
        // Recorded before the failure is looked at, so an attempt that is told to fail still shows
        // up in the list.
        written.push_back(surface);
        if (FAILED(writeResult)) {
            return writeResult;
        }
        // The right and bottom edges serve as width and height, which holds for an area that
        // starts at 0,0.
        const std::string png = FakePng(DWORD(area->right), DWORD(area->bottom));
        return WriteSaveBytes(file, png.data(), DWORD(png.size()), nullptr);
    }
    static HRESULT Read(CSSurface*, HANDLE file, DWORD byteCount) {
        std::string bytes(byteCount, '\0');
        const HRESULT hr = ReadSaveBytes(file, bytes.data(), byteCount, nullptr);
        // Kept whatever the read gave, with the full requested length. A real read error takes
        // precedence over the planned readResult.
        read.push_back(bytes);
        return FAILED(hr) ? hr : readResult;
    }
    static void Install() {
        written.clear();
        read.clear();
        writeResult = S_OK;
        readResult = S_OK;
        // Static, so that the address handed over stays valid after Install has returned.
        static const SThumbnailPngCodec codec = {&Write, &Read};
        SetThumbnailPngCodec(&codec);
    }
};

// The game object: file 122 holds payload122, written and read as the game does.
class CFakeGame : public CGame {
public:
    HRESULT OnAppInit() override { return S_OK; }
    HRESULT CreateDeviceResources() override { return S_OK; }
    HRESULT LoadOnWorkerThread(IThreadJobHandlerInterface*) override { return S_OK; }
    void ReleaseDeviceResources() override {}
    HRESULT InitSaveData() override { return S_OK; }
    void ReleaseSaveData() override {}
    // Reads no file: it notes which slot was asked for and answers with the planned result.
    HRESULT LoadLocalSave(DWORD slot) override {
        loads.push_back(slot);
        return loadResult;
    }
    // The call is noted first, so a write that is told to fail still counts. On that path no file
    // is touched, which lets a test separate a refusal before the game is asked from a failure
    // inside it.
    HRESULT WriteLocalSave(DWORD slot) override {
        writes.push_back(slot);
        if (FAILED(writeResult)) {
            return writeResult;
        }
        WCHAR path[MAX_PATH];
        if (!MakeLocalSaveFileName(path, slot)) {
            return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
        }
        // The payload is read when the callback runs, so a test may change payload122 between two
        // saves and find the new bytes in the file.
        return WriteSaveFile(path, [this](HANDLE file) {
            return WriteSaveBytes(file, payload122.data(), DWORD(payload122.size()), nullptr);
        });
    }
    HRESULT ResetForNewGame() override { return S_OK; }
    HRESULT PrepareClearSave(CTaskInfo*) override { return S_OK; }
    HRESULT OnSaveDataLoaded(DWORD) override { return S_OK; }
    HRESULT OnEnterAdventure() override { return S_OK; }
    HRESULT ResetPartyInfo() override { return S_OK; }
    HRESULT Reserved14() override { return S_OK; }

    std::string payload122 = "LSP1 live state";
    HRESULT writeResult = S_OK;
    HRESULT loadResult = S_OK;
    std::vector<DWORD> writes;
    std::vector<DWORD> loads;
};

// A private data set whose operations succeed without doing anything; the one thing it remembers
// is which thumbnail surfaces it was handed.
class CFakePrivateDataSet : public ILocalSavePrivateDataSet {
public:
    void Release() override {}
    HRESULT Create() override { return S_OK; }
    HRESULT CopyFrom(ILocalSavePrivateDataSet*) override { return S_OK; }
    HRESULT Reset() override { return S_OK; }
    HRESULT Read(IRFile*) override { return S_OK; }
    HRESULT Write(IRWFile*) override { return S_OK; }
    HRESULT SetThumbnail(CSSurface* thumbnail) override {
        // Noted before the result is returned, so a planned failure leaves its entry too. The
        // pointer is kept without ownership.
        thumbnailsGiven.push_back(thumbnail);
        return setThumbnailResult;
    }

    std::vector<CSSurface*> thumbnailsGiven;
    HRESULT setThumbnailResult = S_OK;
};

// Local save data whose two private data getters hand out the same set, so thumbnails given
// through either end up in one list.
class CFakeLocalSaveData : public ILocalSaveData {
public:
    // The set points into this very object, so a copy would still refer to the surface of the
    // first one; keep it in place as a fixture member.
    CFakeLocalSaveData() { set.thumbnailSurface = &ownThumbnail; }
    HRESULT Create() override { return S_OK; }
    HRESULT Release() override { return S_OK; }
    ILocalSavePrivateDataSet* GetPrivateDataSet() override { return &set; }
    ILocalSavePrivateDataSet* GetPrivateDataSet2() override { return &set; }
    HRESULT Reserved5() override { return S_OK; }
    HRESULT Reserved6() override { return S_OK; }
    HRESULT SetSaveInfo(const SLocalSaveHeader* header) override {
        // Stores a copy of the header, so later changes to the caller's header do not alter what
        // was recorded.
        infos.push_back(*header);
        return S_OK;
    }
    HRESULT Reset() override { return S_OK; }
    HRESULT CopyFrom(ILocalSaveData*) override { return S_OK; }
    HRESULT Read(IRFile*) override { return S_OK; }
    HRESULT Write(IRWFile*) override { return S_OK; }
    HRESULT OnRegistered() override { return S_OK; }
    HRESULT SetupNewGame() override { return S_OK; }

    CSSurface ownThumbnail; // never created: the fake coding does not look at it
    CFakePrivateDataSet set;
    std::vector<SLocalSaveHeader> infos;
};

// The graphics object's device on a window of its own, in X8R8G8B8: thumbnail surfaces are
// made in its format.
class CSaveDevice {
public:
    void Create() {
        m_window = gfxtest::CreateTestWindow();
        ASSERT_NE(m_window, nullptr);
        m_d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(m_d3d, nullptr);
        const DWORD windowStyles[2] = {0x02CB0000, 0};
        g_Graphics.SetWindowStyles(0, windowStyles);
        D3DPRESENT_PARAMETERS params = gfxtest::BootParams(m_window);
        ASSERT_EQ(g_Graphics.CreateDevice(m_d3d, 0, D3DDEVTYPE_HAL, m_window, 0x24, &params,
                                          D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 0, 0,
                                          D3DMULTISAMPLE_NONE),
                  S_OK);
    }
    void Release() {
        // Taken down in the reverse order of Create: the device, then the Direct3D object, then
        // the window the device was made on. The null tests cover a Create that stopped halfway,
        // and clearing the pointers keeps a second call from releasing them twice.
        g_Graphics.ReleaseDevice();
        if (m_d3d != nullptr) {
            m_d3d->Release();
            m_d3d = nullptr;
        }
        if (m_window != nullptr) {
            DestroyWindow(m_window);
            m_window = nullptr;
        }
    }
    HWND Window() const { return m_window; }

private:
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
};

inline std::string SlotName(DWORD slot) {
    // The longest name, with a ten-digit slot, takes 28 characters and the terminator, so 32 is
    // enough. %03u is a minimum width: 7 gives 007, while 1000 keeps its four digits.
    char name[32];
    std::snprintf(name, sizeof name, "MirabuOverture%03u.bin", slot);
    return name;
}

// A save folder with the fakes registered; the three recovery points exist.
class CSaveFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The trailing slash is needed because the slot's file name is put straight behind this
        // string.
        mirabu::WStrCopy(g_SaveFolder, MAX_PATH, m_folder.Wide("") + u"/");
        m_previousGame = g_pGame;
        g_pGame = &game;
        g_pLocalSaveData = &localData;
        g_SessionHeader = SLocalSaveHeader();
        SFakeCodec::Install();
        for (DWORD slot = 123; slot <= 125; ++slot) {
            // The text and the length both depend on the slot: 41, 42 and 43 bytes for 123, 124
            // and 125. A test that compares contents therefore notices when two of them were
            // swapped.
            Put(slot, "recovery point " + std::to_string(slot) + std::string(slot - 100, 'r'));
        }
    }
    void TearDown() override {
        // A fault that was armed but not reached must not hit the files of the next test.
        mirabu::FileFaults::Reset();
        SetThumbnailPngCodec(nullptr);
        // These globals point at members of the fixture, so they are reset before the fixture goes
        // away.
        g_pLocalSaveData = nullptr;
        g_pGame = m_previousGame;
        g_SessionHeader = SLocalSaveHeader();
        g_SaveFolder[0] = 0;
    }

    std::string Native(DWORD slot) const { return m_folder.Native(SlotName(slot)); }
    std::string Read(DWORD slot) const { return ReadNative(Native(slot)); }
    static std::string ReadNative(const std::string& path) {
        std::string bytes;
        mirabu::ReadWholeFile(mirabu::Utf8ToUtf16(path), &bytes);
        return bytes;
    }
    void Put(DWORD slot, const std::string& bytes) const {
        ASSERT_TRUE(mirabu::WriteWholeFileAtomic(mirabu::Utf8ToUtf16(Native(slot)), bytes));
    }
    bool Exists(DWORD slot) const { return std::filesystem::exists(Native(slot)); }
    // Nothing but the expected files: no temporary left anywhere.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
            names.push_back(entry.path().filename().string());
        }
        // The directory iterator promises no order; sorting lets a test compare the list with a
        // fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Also the new and old files and the journal of a slot load.
    bool AnyTemporary() const {
        for (const std::string& name : Files()) {
            if (name.ends_with(".tmp") || name.ends_with(".new") || name.ends_with(".old") ||
                name.ends_with(".jnl")) {
                return true;
            }
        }
        return false;
    }

    testsupport::CTempFolder m_folder;
    CFakeGame game;
    CFakeLocalSaveData localData;

private:
    CGame* m_previousGame = nullptr;
};

} // namespace savetest
