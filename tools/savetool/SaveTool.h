// The player's save files: slot saves and the global save dumped and checked through the game's
// own readers, and images of both built from their parts, damaged on request, for tests.
#pragma once

#include <array>
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "common/savecontrol/GlobalSave.h"
#include "common/savecontrol/LocalSave.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

namespace savetool {

// Damage done to a finished image. The version words and the table offset are stored under
// CRCs (and, for a slot, a digest) that match them, so that the reader's later checks meet
// them; the byte flip and the cut come last and leave every CRC and the digest as they were.
struct SSaveFaults {
    std::optional<DWORD> firstVersion;  // in place of the container's first version word
    std::optional<DWORD> secondVersion; // in place of the second
    std::optional<DWORD> tableOffset;   // slot: the first private-data file's offset
    std::optional<size_t> flipAt;       // this byte's bits inverted
    std::optional<size_t> cutAt;        // only the bytes before it kept

    static SSaveFaults FirstVersion(DWORD v) {
        SSaveFaults f;
        f.firstVersion = v;
        return f;
    }
    static SSaveFaults SecondVersion(DWORD v) {
        SSaveFaults f;
        f.secondVersion = v;
        return f;
    }
    static SSaveFaults TableOffset(DWORD v) {
        SSaveFaults f;
        f.tableOffset = v;
        return f;
    }
    static SSaveFaults Flip(size_t at) {
        SSaveFaults f;
        f.flipAt = at;
        return f;
    }
    static SSaveFaults Cut(size_t at) {
        SSaveFaults f;
        f.cutAt = at;
        return f;
    }
};

// Applies the faults to a slot or global save image (told by its kind); E_INVALIDARG when the
// image is too short for what is asked.
HRESULT ApplySaveFaults(std::string* image, const SSaveFaults& faults);

struct SSlotParts {
    SLocalSaveHeader header;
    std::string thumbnailPng; // the thumbnail block's bytes after its length
    std::array<std::string, PRIVATE_DATA_FILE_COUNT> privateData;
};
std::string BuildSlotImage(const SSlotParts& parts, const SSaveFaults& faults = {});

// Where the sections of a slot image begin: container, "HDR_", thumbnail block, table, the
// private-data files, the digest; and its length.
struct SSlotSections {
    size_t container = 0;
    size_t headerChunk = 0;
    size_t thumbnail = 0;
    size_t table = 0;
    size_t data = 0;
    size_t digest = 0;
    size_t end = 0;
};
SSlotSections GetSlotSections(const SSlotParts& parts);

struct SGlobalParts {
    GlobalSaveRecord record;
    std::string gamePart; // the game's record after the common part, as it writes it
};
// The read-text sets and the global variables are written empty.
std::string BuildGlobalImage(const SGlobalParts& parts, const SSaveFaults& faults = {});

// The file's container, chunks, table and digest as text lines, read through the game's
// readers; false (with what failed as the last line) when they refuse it.
bool DumpSaveFile(const std::u16string& path, std::ostream& out);
// The checks a load makes: S_OK or the reader's HRESULT.
HRESULT VerifySaveFile(const std::u16string& path);
// "Slot", "global", "settings" or "unknown", from the container's kind.
std::string DescribeSaveKind(const std::u16string& path);

// A settings file written from the defaults with the named fields changed ("WindowX=-5",
// "Volumes=1,2,3,4,5"; names as the dump prints them); false, with the reason on err, for an
// unknown field or a value that is not a number. The key and analog blocks start from the
// defaults: "NoKeys=1" empties the key set, "Key=ACTION,DEVICE,CODE[,SHIFT,CTRL,ALT]" or
// "Key=ACTION,placeholder" adds an entry (refused as the key set refuses it), and
// "Analog=PAD,AXIS,POSITIVE,VALUE" sets a threshold (pad 0..15 DirectInput, 16 XInput).
bool BuildSettingsFile(const std::u16string& path, const std::vector<std::string>& assignments,
                       std::ostream& err);

// Damage done to a file in place, for tests: a byte's bits inverted, the file cut to a length,
// a u32 stored at an offset, or the CRC-16 of value bytes from offset stored behind them (high
// byte first), so that a changed field passes its record's check. False when the file is too
// short for it.
enum class EMutation { Flip, Cut, Set32, Crc16 };
bool MutateFile(const std::u16string& path, EMutation how, DWORD offset, DWORD value = 0);

// "0x0000ABCD", a string in quotes, and the line of a refused file: "damaged: hr=... NAME".
std::string Hex32(DWORD v);
std::string Quoted(const WCHAR* text);
std::string Failure(HRESULT hr);

// The command line:
//   savetool dump FILE      the file's parts as text
//   savetool verify FILE    "ok", or the HRESULT of the check that failed
//   savetool settings OUT [FIELD=VALUE ...]   a settings file from the defaults
//   savetool flip FILE OFFSET | cut FILE LENGTH | set32 FILE OFFSET VALUE
//   savetool crc16 FILE OFFSET LENGTH    the CRC of LENGTH bytes stored behind them
//   savetool scenes OUT [ITEM ...]       a scene parameter list (see SceneList.h)
//   savetool gamedata DATA_FOLDER FILE [OFFSET [WPMD_OFFSET]]   data blocks (GameDataList.h)
//   savetool advc OUT [ITEM ...]         an adventure record (see PrivateData.h)
// dump and verify also take the game's own records: private-data files, "ADVC", "GCMD",
// "AdWO" and "PSGD".
// Exit code 0 for a sound file, 1 for a damaged or foreign one, 2 for a usage error or a file
// that cannot be opened.
int RunSaveTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

} // namespace savetool
