// Writer of Kav image containers (the game's picture banks) and their listing through the
// game's own reader. The key rules are those of lib/user/kav/KavFormat.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace kavpack {

struct SPicture {
    std::string stream; // PNG or JPEG file bytes (the codec from its magic)
    std::string alpha;  // empty: no "EXAL" chunk
    std::vector<std::string>
        extraPicts;                // further "PICT" chunks after the first (readers skip them)
    std::vector<std::string> tags; // CP932 texts, all written (readers use three)
    bool hasComment = false;
    std::string comment; // CP932
    bool hasMosaic = false;
    std::vector<BYTE> mosaic; // "MOZ0" data (mozpack)
    bool hasOrigin = false;   // an "ORGN" trailer at the end of the "PICT" payload
    INT32 originX = 0;
    INT32 originY = 0;
};

struct SContainer {
    std::string ownerTag = "MIRABU"; // CP932, at most 63 bytes
    std::vector<SPicture> pictures;
};

// Damage for tests of the reader.
struct SFaults {
    WORD version = 0x0300;
    bool fillerByte = false;         // flips the first byte of the first filler
    bool headerCrc = false;          // flips the header's stored CRC
    INT32 chunkHeaderOf = -1;        // picture whose first chunk header gets a flipped byte
    bool oversizedLastChunk = false; // the last chunk of each picture claims 1 GiB
    bool originCrc = false;          // every "ORGN" trailer with a flipped CRC byte
};

// Where the parts of a built container lie (container-relative), for tests that damage it.
struct SLayout {
    DWORD fillerA = 0;
    DWORD fillerB = 0;
    std::vector<DWORD> pictureOffsets;
};

// The codec number of a stream (0 PNG, 1 JPEG), or -1 when it is neither.
int StreamCodec(std::string_view stream);

// The container bytes for a file of that name key; false with a message in *error.
bool BuildContainer(const SContainer& container, const BYTE* nameKey, DWORD nameKeyLength,
                    const SFaults& faults, std::string* out, SLayout* layout, std::string* error);
// The same with the key made from the output file's name as the game makes it.
bool BuildContainerForName(const SContainer& container, std::u16string_view fileName,
                           const SFaults& faults, std::string* out, std::string* error);

// The picture list: one line a picture, "picture FILE [alpha=FILE] [tag=TEXT]... [comment=TEXT]
// [mosaic=SHAPES.txt] [origin=X,Y] [pict=FILE]..."; an "owner TEXT" line sets the owner tag.
// Texts are UTF-8 (no spaces; "%20" stands for one) and stored in CP932; files are relative to
// baseDir. '#' starts a comment line.
bool ParsePictureList(std::string_view text, std::u16string_view baseDir, SContainer* out,
                      std::string* error);

// The command line; 0 done, 1 failed, 2 wrong arguments. Output text (the listing) goes to
// *output, messages to *message.
int RunCommand(int argc, const char* const* argv, std::string* output, std::string* message);

// The listing of a container through the game's reader, one line a picture.
bool ListContainer(std::u16string_view path, DWORD offset, std::string* out, std::string* error);

} // namespace kavpack
