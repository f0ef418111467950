/*
 * Turns a picture list into a Kav container, or opens one through CGaf004Loader and prints what it
 * holds. ParsePictureList fills an SContainer, BuildContainer lays out its bytes in memory, and
 * RunCommand puts the offset padding in front and writes the file. Two keys are in play: the name
 * key, made from the file's path, sets the filler lengths and masks the offset table, while the
 * picture key, made from the owner tag, scrambles the chunks. CWriter takes the key position from
 * the length of the output string, so bytes must be appended in file order; table and header CRC
 * are patched in afterwards.
 */
#include "tools/kavpack/KavPack.h"

#include <charconv>
#include <cstring>

#include "common/utilitys/Gaf004Utility.h"
#include "common/utilitys/Utility.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/user/kav/KavFormat.h"
#include "lib/user/kav/KavLoader.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/Sync.h"
#include "platform/base/Text.h"
#include "tools/mozpack/MozPack.h"

namespace kavpack {

namespace {

// Builds the bytes of one container; every position is container-relative.
class CWriter {
public:
    CWriter(std::string* out, const BYTE* key, DWORD keyLength)
        : m_out(out), m_key(key), m_keyLength(keyLength) {}

    // The string's length is the position the scrambling works with, so the container must start
    // at byte 0 of the string. Leading bytes would shift the key.
    DWORD Position() const { return DWORD(m_out->size()); }

    void Append(const void* data, size_t size) {
        m_out->append(static_cast<const char*>(data), size);
    }
    // Bytes scrambled with the picture key at their positions.
    void AppendScrambled(const void* data, size_t size) {
        // The position is taken before the append, since the scrambling depends on it. Bytes() is
        // asked for after the append, because growing the string may move its buffer.
        const DWORD at = Position();
        Append(data, size);
        kavformat::ScrambleBytes(Bytes() + at, DWORD(size), at, m_key, m_keyLength);
    }
    // The CRC of the stored bytes from `from` on, high byte first.
    void AppendCrcOf(DWORD from) {
        // The bytes are scrambled by now, so the CRC covers their scrambled form. Its own two
        // bytes are stored plain.
        const WORD crc = crc16::Update(0, Bytes() + from, Position() - from);
        const BYTE stored[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
        Append(stored, 2);
    }
    // Writes a chunk header of 10 bytes: tag and value scrambled as one run of 8, then their CRC.
    // The value is a payload size, except for DSET, where it is a number of chunks.
    void Record(DWORD tag, DWORD value) {
        const DWORD at = Position();
        BYTE fields[8];
        le::Store32(fields, tag);
        le::Store32(fields + 4, value);
        AppendScrambled(fields, 8);
        AppendCrcOf(at);
    }
    void Stream(DWORD tag, std::string_view stream, const SPicture* origin, bool badOrigin) {
        const DWORD size = DWORD(kavformat::kStreamHeadSize + stream.size() +
                                 (origin != nullptr ? kavformat::kOriginSize : 0));
        Record(tag, size);
        const DWORD at = Position();
        BYTE word[4];
        // The codec number goes in the upper 16 bits: 0 for PNG, 0x00010000 for JPEG. The CRC
        // after it covers this word alone; the stream bytes get none.
        le::Store32(word, DWORD(StreamCodec(stream)) << 16);
        AppendScrambled(word, 4);
        AppendCrcOf(at);
        AppendScrambled(stream.data(), stream.size());
        if (origin != nullptr) {
            BYTE trailer[kavformat::kOriginSize];
            le::Store32(trailer, kavformat::kTagOrgn);
            le::Store32(trailer + 4, DWORD(origin->originX));
            le::Store32(trailer + 8, DWORD(origin->originY));
            // Unlike AppendCrcOf, this takes the CRC over the 12 plain bytes and scrambles it
            // along with them. badOrigin flips the lowest bit of the second CRC byte.
            const WORD crc = crc16::Update(0, trailer, 12);
            trailer[12] = crc16::StoredHigh(crc);
            trailer[13] = BYTE(crc16::StoredLow(crc) ^ (badOrigin ? 1 : 0));
            AppendScrambled(trailer, sizeof trailer);
        }
    }
    void Text(DWORD tag, std::string_view text) {
        // The stated size includes the 2 CRC bytes behind the text: a 5-byte tag is recorded as 7,
        // an empty one as 2.
        Record(tag, DWORD(text.size() + 2));
        const DWORD at = Position();
        AppendScrambled(text.data(), text.size());
        AppendCrcOf(at);
    }
    BYTE* Bytes() { return reinterpret_cast<BYTE*>(m_out->data()); }

private:
    std::string* m_out;
    const BYTE* m_key;
    DWORD m_keyLength;
};

// Turns one word of the list into CP932 text. The exact sequence %20 is the one escape it knows:
// "a%20b" gives "a b", while "50%" and "%41" stay as written.
std::string Decode(std::string_view token) {
    std::string text;
    for (size_t i = 0; i < token.size(); ++i) {
        if (token.substr(i, 3) == "%20") {
            text += ' ';
            i += 2;
        } else {
            text += token[i];
        }
    }
    return mirabu::Utf16ToCp932(mirabu::Utf8ToUtf16(text));
}

// Succeeds when the whole text is one decimal number that fits INT32. "-3" passes; "", "+3" and
// "12x" fail. After "12x" *out still holds 12, so callers must go by the result.
bool ParseInt(std::string_view text, INT32* out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
    return ec == std::errc() && end == text.data() + text.size();
}

} // namespace

int StreamCodec(std::string_view stream) {
    if (stream.size() >= 4 && stream.substr(0, 4) == "\x89PNG") {
        return int(kavformat::kCodecPng);
    }
    if (stream.size() >= 2 && stream.substr(0, 2) == "\xFF\xD8") {
        return int(kavformat::kCodecJpeg);
    }
    return -1;
}

// Checks the input, appends the parts in file order with the table left as zeros, then fills in
// the table and the header CRC. The checks come before anything is cleared, so refused input
// leaves *out and *layout as they were.
bool BuildContainer(const SContainer& container, const BYTE* nameKey, DWORD nameKeyLength,
                    const SFaults& faults, std::string* out, SLayout* layout, std::string* error) {
    if (nameKey == nullptr || nameKeyLength < 2) {
        *error = "the name key is missing";
        return false;
    }
    // The tag must leave room for a closing zero byte in its 64-byte field; the zeroed header
    // supplies that byte.
    if (container.ownerTag.size() >= kavformat::kInfoSize) {
        *error = "the owner tag is longer than 63 bytes";
        return false;
    }
    for (size_t i = 0; i < container.pictures.size(); ++i) {
        const SPicture& p = container.pictures[i];
        if (StreamCodec(p.stream) < 0 || (!p.alpha.empty() && StreamCodec(p.alpha) < 0)) {
            *error = "picture " + std::to_string(i) + ": a stream is neither PNG nor JPEG";
            return false;
        }
    }
    BYTE pictureKey[kavformat::kMaxKeyLength];
    // The owner tag this key is made from stands unscrambled in the header, so ListContainer can
    // read it there and make the same key.
    const DWORD pictureKeyLength = MakeKavKey(container.ownerTag.c_str(), pictureKey);
    const DWORD count = DWORD(container.pictures.size());
    SLayout local;
    SLayout& lay = layout != nullptr ? *layout : local;
    lay = SLayout{};
    // Both filler lengths follow from the name key, so where the table and the first picture lie
    // depends on the file's name.
    lay.fillerA = kavformat::FillerA(nameKey);
    lay.fillerB = kavformat::FillerB(nameKey);

    out->clear();
    CWriter w(out, pictureKey, pictureKeyLength);
    // Magic at 0, version at 4, owner tag at 6, picture count at 70. The header is appended plain
    // because the picture key comes from the tag inside it.
    BYTE fixed[kavformat::kFixedHeaderSize] = {};
    std::memcpy(fixed, kavformat::kMagic, 4);
    le::Store16(fixed + 4, faults.version);
    std::memcpy(fixed + 6, container.ownerTag.data(), container.ownerTag.size());
    le::Store32(fixed + 70, count);
    w.Append(fixed, sizeof fixed);
    // Filler contents are never read; they only move the table.
    kavformat::SKeyStream filler(count + 1);
    for (DWORD i = 0; i < lay.fillerA; ++i) {
        const BYTE b = filler.Next();
        w.Append(&b, 1);
    }
    const DWORD tableAt = w.Position();
    out->append(size_t(count) * 4, '\0');
    for (DWORD i = 0; i < lay.fillerB; ++i) {
        const BYTE b = filler.Next();
        w.Append(&b, 1);
    }
    // Holds the place of the header CRC. This value covers the zeroed table and is replaced once
    // the table is filled.
    w.AppendCrcOf(0);
    const DWORD crcAt = w.Position() - 2;

    std::vector<BYTE> fileKey(size_t(count) * 4 + 1);
    kavformat::MakeFileKey(nameKey, nameKeyLength, count * 4, fileKey.data());
    for (DWORD i = 0; i < count; ++i) {
        const SPicture& p = container.pictures[i];
        const DWORD at = w.Position();
        lay.pictureOffsets.push_back(at);
        // The number of chunks that follow DSET for this picture: with an alpha, two tags and a
        // comment, 1 + 1 + 2 + 1 = 5. The ORGN trailer lies inside the PICT payload and does not
        // count. A new chunk kind must be added here as well as below.
        const DWORD chunks = 1 + (p.alpha.empty() ? 0 : 1) + DWORD(p.extraPicts.size()) +
                             (p.hasMosaic ? 1 : 0) + DWORD(p.tags.size()) + (p.hasComment ? 1 : 0);
        w.Record(kavformat::kTagDset, chunks);
        w.Stream(kavformat::kTagPict, p.stream, p.hasOrigin ? &p : nullptr, faults.originCrc);
        if (!p.alpha.empty()) {
            w.Stream(kavformat::kTagExal, p.alpha, nullptr, false);
        }
        for (const std::string& extra : p.extraPicts) {
            w.Stream(kavformat::kTagPict, extra, nullptr, false);
        }
        if (p.hasMosaic) {
            // The mosaic data has no CRC behind it, so the stated size is exactly the data size.
            w.Record(kavformat::kTagMoz, DWORD(p.mosaic.size()));
            w.AppendScrambled(p.mosaic.data(), p.mosaic.size());
        }
        for (const std::string& tag : p.tags) {
            w.Text(kavformat::kTagFtag, tag);
        }
        if (p.hasComment) {
            w.Text(kavformat::kTagCmnt, p.comment);
        }
        if (faults.oversizedLastChunk) {
            // Rewrite the last chunk header so its payload runs far past the file's end.
            w.Record(kavformat::MakeTag('P', 'A', 'D', '_'), 0x40000000);
            // The PAD_ header is one chunk more than DSET states, so the count is raised by one.
            // DSET is rebuilt from plain values, scrambled for the same position and given a new
            // CRC over the scrambled bytes.
            const DWORD dsetAt = at;
            BYTE fields[8];
            le::Store32(fields, kavformat::kTagDset);
            le::Store32(fields + 4, chunks + 1);
            kavformat::ScrambleBytes(fields, 8, dsetAt, pictureKey, pictureKeyLength);
            std::memcpy(w.Bytes() + dsetAt, fields, 8);
            const WORD crc = crc16::Update(0, fields, 8);
            w.Bytes()[dsetAt + 8] = crc16::StoredHigh(crc);
            w.Bytes()[dsetAt + 9] = crc16::StoredLow(crc);
        }
        BYTE entry[4];
        le::Store32(entry, at);
        for (DWORD b = 0; b < 4; ++b) {
            // Entry i is the container-relative offset, low byte first, XORed with bytes 4i to
            // 4i+3 of the file key. The picture key plays no part here.
            w.Bytes()[tableAt + 4 * i + b] = BYTE(entry[b] ^ fileKey[4 * i + b]);
        }
    }
    // The header CRC covers the table, so it is stamped once the offsets are known.
    const WORD crc = crc16::Update(0, w.Bytes(), crcAt);
    w.Bytes()[crcAt] = crc16::StoredHigh(crc);
    w.Bytes()[crcAt + 1] = crc16::StoredLow(crc);

    // These flips come after the CRC is stamped. Done earlier, the CRC would be computed over the
    // damage and match it.
    if (faults.fillerByte) {
        w.Bytes()[kavformat::kFixedHeaderSize] ^= 0x01;
    }
    if (faults.headerCrc) {
        w.Bytes()[crcAt + 1] ^= 0x01;
    }
    // Steps over the DSET header and flips a bit in the first byte of the PICT header behind it,
    // so that header's CRC no longer fits. A picture number past the end is ignored.
    if (faults.chunkHeaderOf >= 0 && DWORD(faults.chunkHeaderOf) < count) {
        w.Bytes()[lay.pictureOffsets[faults.chunkHeaderOf] + kavformat::kRecordHeaderSize] ^= 0x01;
    }
    return true;
}

// ListContainer makes its key from the path it opens, so a container has to keep the name it was
// built for. Under another name, fillers and table would be worked out with that name's key.
bool BuildContainerForName(const SContainer& container, std::u16string_view fileName,
                           const SFaults& faults, std::string* out, std::string* error) {
    const std::u16string name(fileName);
    BYTE key[kavformat::kMaxKeyLength];
    const DWORD length = MakeKavKeyFromPath(name.c_str(), key);
    return BuildContainer(container, key, length, faults, out, nullptr, error);
}

// Builds one SPicture for each picture line, reading the named files on the way. It stops at the
// first bad line, and *out then holds just the pictures before it.
bool ParsePictureList(std::string_view text, std::u16string_view baseDir, SContainer* out,
                      std::string* error) {
    *out = SContainer{};
    DWORD lineNumber = 0;
    auto readFile = [&](std::string_view name, std::string* data) {
        std::u16string path(baseDir);
        if (!path.empty()) {
            path += u'/';
        }
        path += mirabu::Utf8ToUtf16(name);
        if (!mirabu::ReadWholeFile(path, data)) {
            *error =
                "line " + std::to_string(lineNumber) + ": " + std::string(name) + " cannot be read";
            return false;
        }
        return true;
    };
    while (!text.empty()) {
        ++lineNumber;
        const size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        std::vector<std::string_view> words;
        // Carriage returns separate words too, so lists with CRLF line ends work. The test j > i
        // keeps trailing blanks from adding an empty word.
        for (size_t i = 0; i < line.size();) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
                ++i;
            }
            size_t j = i;
            while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') {
                ++j;
            }
            if (j > i) {
                words.push_back(line.substr(i, j - i));
            }
            i = j;
        }
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        // An owner line with two text words falls through to the error below, so a space must be
        // written as %20. A later owner line replaces an earlier one.
        if (words[0] == "owner" && words.size() == 2) {
            out->ownerTag = Decode(words[1]);
            continue;
        }
        if (words[0] != "picture" || words.size() < 2) {
            *error = where + "expected \"picture FILE ...\" or \"owner TEXT\"";
            return false;
        }
        SPicture p;
        if (!readFile(words[1], &p.stream)) {
            return false;
        }
        for (size_t i = 2; i < words.size(); ++i) {
            // Splits at the first '=', so "tag=a=b" has the value "a=b". Without '=' the whole
            // word is the key and the value is empty; a bare "comment" thus makes a CMNT chunk
            // with empty text.
            const size_t eq = words[i].find('=');
            const std::string_view key = words[i].substr(0, eq);
            const std::string_view value =
                eq == std::string_view::npos ? std::string_view() : words[i].substr(eq + 1);
            if (key == "alpha") {
                if (!readFile(value, &p.alpha)) {
                    return false;
                }
            } else if (key == "pict") {
                p.extraPicts.emplace_back();
                if (!readFile(value, &p.extraPicts.back())) {
                    return false;
                }
            } else if (key == "tag") {
                p.tags.push_back(Decode(value));
            } else if (key == "comment") {
                p.hasComment = true;
                p.comment = Decode(value);
            } else if (key == "mosaic") {
                std::string shapesText;
                std::vector<mozpack::SShape> shapes;
                std::string shapeError;
                if (!readFile(value, &shapesText)) {
                    return false;
                }
                if (!mozpack::ParseShapeList(shapesText, &shapes, &shapeError)) {
                    *error = where + std::string(value) + ": " + shapeError;
                    return false;
                }
                p.hasMosaic = true;
                p.mosaic = mozpack::BuildMoz0(shapes);
            } else if (key == "origin") {
                // "origin=-3,12" gives X -3 and Y 12. "1,2,3" fails, because "2,3" is not one
                // whole number.
                const size_t comma = value.find(',');
                if (comma == std::string_view::npos ||
                    !ParseInt(value.substr(0, comma), &p.originX) ||
                    !ParseInt(value.substr(comma + 1), &p.originY)) {
                    *error = where + "origin wants X,Y";
                    return false;
                }
                p.hasOrigin = true;
            } else {
                *error = where + "unknown option " + std::string(words[i]);
                return false;
            }
        }
        out->pictures.push_back(std::move(p));
    }
    return true;
}

// The name key opens the container; the owner tag from its header then gives the picture key for
// the chunks. A damaged picture gets a line of its own and the listing goes on, still ending in
// true.
bool ListContainer(std::u16string_view path, DWORD offset, std::string* out, std::string* error) {
    const std::u16string file(path);
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = mirabu::Utf16ToUtf8(path) + ": cannot be opened";
        return false;
    }
    LARGE_INTEGER to{};
    to.QuadPart = offset;
    SetFilePointerEx(handle, to, nullptr, FILE_BEGIN);
    CGaf004Loader loader;
    BYTE nameKey[kavformat::kMaxKeyLength];
    const DWORD nameKeyLength = MakeKavKeyFromPath(file.c_str(), nameKey);
    // The way out for errors once the file is open. The loader is closed before the handle it was
    // opened on.
    auto failed = [&](const char* what, DWORD code) {
        char hr[16];
        std::snprintf(hr, sizeof hr, "0x%08X", unsigned(KavResultToHResult(code)));
        *error = std::string(what) + ": gr=" + std::to_string(code) + " hr=" + hr;
        loader.Close();
        CloseHandle(handle);
        return false;
    };
    if (const DWORD r = loader.Open(handle, nameKey, nameKeyLength); r != GR_OK) {
        return failed("not a readable container", r);
    }
    SGaf004FileInfo info{};
    info.size = sizeof info;
    loader.GetFileInfo(&info);
    // One zeroed byte more than the field, so a tag that fills the field is still terminated.
    char owner[kavformat::kInfoSize + 1] = {};
    std::memcpy(owner, info.info, kavformat::kInfoSize);
    if (!CheckKavOwnerTag(owner)) {
        return failed("foreign owner tag", GR_OK);
    }
    BYTE key[kavformat::kMaxKeyLength];
    // The picture key must be set before GetPictureInfo, because the chunk headers are scrambled
    // with it.
    loader.SetKey(key, MakeKavKey(owner, key));
    *out = "owner " + mirabu::Utf16ToUtf8(mirabu::Cp932ToUtf16(owner)) + ", " +
           std::to_string(info.pictureCount) + " pictures\n";
    for (DWORD i = 0; i < info.pictureCount; ++i) {
        SGaf004PictureInfo p{};
        p.size = sizeof p;
        if (const DWORD r = loader.GetPictureInfo(i, &p); r != GR_OK) {
            *out += std::to_string(i) + " damaged gr=" + std::to_string(r) + "\n";
            continue;
        }
        *out += std::to_string(i) + " " + (kavformat::CodecOf(p.pictFormat) == 0 ? "png" : "jpeg") +
                " " + std::to_string(p.pict.width) + "x" + std::to_string(p.pict.height);
        if (p.exalPos != 0) {
            *out += " alpha " + std::to_string(p.exal.width) + "x" + std::to_string(p.exal.height);
        }
        if (p.mozPos != 0) {
            *out += " mosaic " + std::to_string(p.mozSize);
        }
        for (DWORD k = 0; k < p.ftagCount; ++k) {
            WCHAR text[1025] = {};
            if (loader.GetTagText(i, k, text, 1025) == GR_OK) {
                *out += " tag \"" + mirabu::Utf16ToUtf8(text) + "\"";
            }
        }
        *out += "\n";
    }
    loader.Close();
    CloseHandle(handle);
    return true;
}

// Options may stand anywhere; the other words collect in plain and are counted at the end. Several
// --fault options add up, and with --list they have no effect.
int RunCommand(int argc, const char* const* argv, std::string* output, std::string* message) {
    const char* usage = "usage: kavpack LIST.txt OUT.kav [--offset N] [--fault filler|header-crc|"
                        "version=HEX|chunk-header=K|oversize|origin-crc]\n"
                        "       kavpack --list FILE.kav [--offset N]\n";
    std::vector<std::string_view> args(argv + 1, argv + argc);
    DWORD offset = 0;
    SFaults faults;
    std::vector<std::string_view> plain;
    bool list = false;
    for (size_t i = 0; i < args.size(); ++i) {
        INT32 value = 0;
        if (args[i] == "--list") {
            list = true;
        } else if (args[i] == "--offset" && i + 1 < args.size() && ParseInt(args[i + 1], &value) &&
                   value >= 0) {
            // A missing or bad number does not get here: the word falls to the "--" branch below
            // and ends in the usage text.
            offset = DWORD(value);
            ++i;
        } else if (args[i] == "--fault" && i + 1 < args.size()) {
            const std::string_view f = args[++i];
            unsigned version = 0;
            if (f == "filler") {
                faults.fillerByte = true;
            } else if (f == "header-crc") {
                faults.headerCrc = true;
            } else if (f == "origin-crc") {
                faults.originCrc = true;
            } else if (f == "oversize") {
                faults.oversizedLastChunk = true;
            } else if (f.starts_with("version=") &&
                       std::from_chars(f.data() + 8, f.data() + f.size(), version, 16).ec ==
                           std::errc() &&
                       version <= 0xFFFF) {
                // Read as hexadecimal without a prefix: "version=300" gives 0x0300. Larger values
                // than 0xFFFF do not fit the 16-bit field and are refused.
                faults.version = WORD(version);
            } else if (f.starts_with("chunk-header=") && ParseInt(f.substr(13), &value) &&
                       value >= 0) {
                faults.chunkHeaderOf = value;
            } else {
                *message = usage;
                return 2;
            }
        } else if (args[i].starts_with("--")) {
            *message = usage;
            return 2;
        } else {
            plain.push_back(args[i]);
        }
    }
    if (list) {
        if (plain.size() != 1) {
            *message = usage;
            return 2;
        }
        return ListContainer(mirabu::Utf8ToUtf16(plain[0]), offset, output, message) ? 0 : 1;
    }
    if (plain.size() != 2) {
        *message = usage;
        return 2;
    }
    const std::u16string listPath = mirabu::Utf8ToUtf16(plain[0]);
    const std::u16string outPath = mirabu::Utf8ToUtf16(plain[1]);
    std::string text;
    if (!mirabu::ReadWholeFile(listPath, &text)) {
        *message = std::string(plain[0]) + ": cannot be read";
        return 1;
    }
    const size_t slash = listPath.find_last_of(u"/\\");
    const std::u16string baseDir =
        slash == std::u16string::npos ? std::u16string(u".") : listPath.substr(0, slash);
    SContainer container;
    if (!ParsePictureList(text, baseDir, &container, message)) {
        *message = std::string(plain[0]) + ": " + *message;
        return 1;
    }
    std::string bytes;
    if (!BuildContainerForName(container, outPath, faults, &bytes, message)) {
        return 1;
    }
    // Table offsets and scramble positions count from the container's start, so padding can go in
    // front of the finished bytes without changing them.
    bytes.insert(0, offset, '\0');
    if (!mirabu::WriteWholeFileAtomic(outPath, bytes)) {
        *message = std::string(plain[1]) + ": cannot be written";
        return 1;
    }
    return 0;
}

} // namespace kavpack
