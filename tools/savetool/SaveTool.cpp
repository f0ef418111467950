/*
 * Reads, checks, builds and deliberately damages the game's save files from a command line.
 * RunSaveTool tries the writing commands, then the game-data command, then dump and verify, which
 * pick a reader by the file's first bytes. The builders put an image together in memory, seal each
 * part with its CRC and, for a slot, an MD5 over everything before it, and then apply the
 * requested faults. Order matters there: a CRC has to be stored before the digest that covers it,
 * and a flip or a cut comes last so that nothing seals it again.
 */
#include "tools/savetool/SaveTool.h"

#include "tools/savetool/GameDataList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string_view>
#include <vector>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "common/savecontrol/SystemFile.h"
#include "common/savecontrol/SystemInf.h"
#include "common/systemoption/KeyAssignInfo.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/app/MD5.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"
#include "tools/savetool/PrivateData.h"
#include "tools/savetool/SceneList.h"

namespace savetool {

namespace {

// Checksums of the container start here, so the magic and the signature before it are not covered.
// With 4 bytes of magic and 14 of signature, the kind is at 18 and the two versions are at 22 and
// 26.
constexpr size_t kKindOffset = SAVE_START_SIZE;
constexpr size_t kVersionOffset = kKindOffset + 4;
// At 30 a slot has its size word, with the CRC following at 34. A global file has no such word, so
// its CRC is at 30 itself, which is why ApplySaveFaults works out the CRC's place from the kind.
constexpr size_t kSizeOffset = kVersionOffset + 8; // slot saves
constexpr size_t kSettingsLimit = 1u << 20;        // far more than a settings file holds

// ---- building

void Append32(std::string* out, DWORD v) {
    BYTE b[4];
    le::Store32(b, v);
    out->append(reinterpret_cast<const char*>(b), sizeof(b));
}

// Seals everything from the given offset to the present end, so it has to be called right after
// the last covered byte is appended and before anything else is.
void AppendCrc(std::string* out, size_t from) {
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(out->data()) + from, out->size() - from);
    // High byte first, unlike the little-endian numbers around it. Stored this way, a CRC run over
    // the data and its two CRC bytes together comes to 0, which is the test DumpContainer makes.
    out->push_back(static_cast<char>(crc16::StoredHigh(crc)));
    out->push_back(static_cast<char>(crc16::StoredLow(crc)));
}

// Renews a CRC that already has its place: the bytes from one offset up to the other are covered
// and the two bytes after them are overwritten. The image keeps its length, and it must reach at
// least two bytes past the covered range, as nothing is checked here.
void StoreCrc(std::string* image, size_t from, size_t to) {
    const WORD crc =
        crc16::Update(0, reinterpret_cast<const BYTE*>(image->data()) + from, to - from);
    (*image)[to] = static_cast<char>(crc16::StoredHigh(crc));
    (*image)[to + 1] = static_cast<char>(crc16::StoredLow(crc));
}

// Overwrites four bytes in place, low byte first. The caller makes sure that they lie inside the
// image, and renews any CRC or digest that covers them.
void StoreAt(std::string* image, size_t at, DWORD v) {
    le::Store32(reinterpret_cast<BYTE*>(image->data()) + at, v);
}

// Gives the start, the kind, two version words, for a slot the size word, and the CRC: 32 bytes
// for a global file and 36 for a slot. The slot's CRC is computed here over a zero size word, so
// whoever patches that word has to renew the CRC too, as BuildSlotImage does.
std::string ContainerHeader(const char (&kind)[4], bool local) {
    std::string out(SAVE_MAGIC, sizeof(SAVE_MAGIC));
    out.append(SAVE_SIGNATURE, sizeof(SAVE_SIGNATURE));
    out.append(kind, sizeof(kind));
    Append32(&out, SAVE_VERSION);
    Append32(&out, SAVE_VERSION);
    if (local) {
        Append32(&out, 0); // patched once the table's place is known
    }
    AppendCrc(&out, kKindOffset);
    return out;
}

// Looks at the four kind bytes and nothing else. A wrong magic or signature still gets the file
// its kind, and it is then the reader for that kind that refuses it. An image too short to hold
// the kind matches none.
bool IsKind(std::string_view image, const char (&kind)[4]) {
    return image.size() >= kVersionOffset &&
           std::memcmp(image.data() + kKindOffset, kind, sizeof(kind)) == 0;
}

// The digest fills the last SLOT_DIGEST_SIZE bytes and covers all bytes before them. The image
// must already have that room at its end, since a shorter one would make the length wrap round,
// and every CRC must be final by now.
void StoreDigest(std::string* image) {
    CMD5 md5;
    md5.Init();
    BYTE digest[16];
    md5.Update(image->data(), static_cast<DWORD>(image->size() - SLOT_DIGEST_SIZE));
    md5.Final(digest);
    std::memcpy(image->data() + image->size() - SLOT_DIGEST_SIZE, digest, sizeof(digest));
}

// ---- dumping

} // namespace

// Eight digits with leading zeros, so 10 becomes 0x0000000A. It stands outside the unnamed
// namespace, as Quoted and Failure do, so other sources of the tool can link to it.
std::string Hex32(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Quotes and line breaks inside the text are not escaped, so the result is for reading and not for
// parsing back. The text has to end in a zero.
std::string Quoted(const WCHAR* text) {
    return "\"" + mirabu::Utf16ToUtf8(text) + "\"";
}

namespace {

// The time is shown as stored, in UTC, with no conversion to local time.
std::string TimeText(const FILETIME& time) {
    SYSTEMTIME st{};
    // A time with its top bit set cannot be converted. The dump then goes on with a fixed text, so
    // a strange time does not hide the other fields.
    if (!FileTimeToSystemTime(&time, &st)) {
        return "(no time)";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
    return text;
}

} // namespace

std::string Failure(HRESULT hr) {
    return "damaged: hr=" + Hex32(static_cast<DWORD>(hr)) + " " + GetHResultName(hr);
}

namespace {

// The container's fields as stored, whatever the checks will say.
void DumpContainer(std::string_view head, bool local, std::ostream& out) {
    const BYTE* b = reinterpret_cast<const BYTE*>(head.data());
    const size_t need = local ? LOCAL_CONTAINER_SIZE : GLOBAL_CONTAINER_SIZE;
    // The head is shorter than the container only when the file is, because OpenSaveFile reads up
    // to the larger of the two container sizes. For a global file the head may run a few bytes
    // past the container, and those are left alone.
    if (head.size() < need) {
        out << "container: cut short (" << head.size() << " of " << need << " bytes)\n";
        return;
    }
    out << "container: magic \"" << head.substr(0, 4) << "\", signature \"" << head.substr(4, 14)
        << "\", kind \"" << head.substr(kKindOffset, 4) << "\", versions "
        << Hex32(le::Load32(b + kVersionOffset)) << " "
        << Hex32(le::Load32(b + kVersionOffset + 4));
    if (local) {
        out << ", size " << le::Load32(b + kSizeOffset);
    }
    // The range takes in the stored CRC bytes as well, so an intact container leaves 0. A wrong
    // CRC is only reported here, and the reader that runs next decides whether the file is
    // refused.
    const bool crcOk = crc16::Update(0, b + kKindOffset, need - kKindOffset) == 0;
    out << ", CRC " << (crcOk ? "ok" : "wrong") << "\n";
}

void DumpSlotHeader(const SLocalSaveHeader& h, std::ostream& out) {
    // The casts to unsigned make byte-sized values print as numbers, where a stream would
    // otherwise write them as characters.
    out << "HDR_ at " << SLOT_HEADER_CHUNK_OFFSET << ": saved " << TimeText(h.saveTime)
        << ", play time " << h.playTimeMs << " ms, scenario value " << unsigned(h.scenarioValue)
        << ", value16 " << h.value16 << ", flag bits " << Hex32(h.flagBits) << ", value8 "
        << unsigned(h.value8) << ", header flags " << unsigned(h.headerFlags) << "\n";
    out << "  title " << Quoted(h.sceneTitle) << "\n  comment " << Quoted(h.comment) << "\n";
}

// Runs the full check first and prints the layout only if that passes. This is why the later lines
// can say that the table's CRC is ok and the MD5 matches without computing either again. A refused
// file gives just the failure line.
bool DumpSlot(CRWFile* file, std::ostream& out) {
    SLocalSaveLayout layout;
    const HRESULT hr = CheckLocalSaveFile(file, &layout);
    if (FAILED(hr)) {
        out << Failure(hr) << "\n";
        return false;
    }
    DumpSlotHeader(layout.header, out);
    out << "thumbnail at " << SLOT_THUMBNAIL_OFFSET << ": " << layout.thumbnailBytes << " bytes";
    BYTE png[24];
    // A PNG starts with an 8-byte signature, then the length and the name of its first chunk, 4
    // bytes each, then width and height at 16 and 20: 24 bytes in all. The seek skips the length
    // word in front of the picture. The first signature byte is not a letter, so the comparison
    // starts at the second. Any other thumbnail is listed by its size alone.
    if (layout.thumbnailBytes >= sizeof(png) &&
        SUCCEEDED(file->Seek64(SLOT_THUMBNAIL_OFFSET + 4, FILE_BEGIN)) &&
        SUCCEEDED(file->Read(png, sizeof(png))) && std::memcmp(png + 1, "PNG", 3) == 0) {
        // PNG numbers are stored high byte first, so the little-endian loader does not fit here.
        // The bytes 00 00 01 40 give 320.
        const auto big32 = [](const BYTE* p) {
            return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | DWORD(p[3]);
        };
        out << " (PNG " << big32(png + 16) << "x" << big32(png + 20) << ")";
    }
    out << "\ntable at " << layout.containerSize << ", CRC ok\n";
    for (DWORD i = 0; i < PRIVATE_DATA_FILE_COUNT; ++i) {
        out << "  " << PRIVATE_DATA_FIRST_SLOT + i << ": offset " << layout.offsets[i] << ", size "
            << layout.sizes[i] << "\n";
    }
    // The digest is read again from the end of the file merely to be shown. If that fails, the
    // function returns false in the middle of the listing, without a failure line.
    BYTE digest[16];
    if (FAILED(file->Seek64(-LONGLONG(SLOT_DIGEST_SIZE), FILE_END)) ||
        FAILED(file->Read(digest, sizeof(digest)))) {
        return false;
    }
    out << "MD5 at " << layout.length - SLOT_DIGEST_SIZE << ": ";
    for (BYTE b : digest) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", b);
        out << two;
    }
    out << ", matches\n";
    return true;
}

// Lists the numbers of the set bits, or "none". The caller guarantees that the array holds at
// least count bits.
void DumpFlags(const char* what, size_t at, const BYTE* bits, DWORD count, std::ostream& out) {
    out << what << " at " << at << ":";
    DWORD set = 0;
    for (DWORD n = 0; n < count; ++n) {
        // Flags are packed from the lowest bit of each byte upwards: flag 10 is bit 2 of byte 1,
        // since 10 / 8 is 1 and 10 % 8 is 2.
        if (bits[n / 8] >> (n % 8) & 1) {
            out << " " << n;
            ++set;
        }
    }
    out << (set == 0 ? " none" : "") << "\n";
}

bool DumpGlobal(const std::u16string& path, CRWFile* file, std::ostream& out) {
    GlobalSaveRecord record;
    // The reader works on the handle of the open file and so moves that file's position. The code
    // below takes the position it leaves as the end of the common part, so nothing may read or
    // seek on the file before GetPosition64 has been called.
    const HRESULT hr = ReadGlobalSaveFile(file->GetHandle(), &record, nullptr, nullptr);
    if (FAILED(hr)) {
        out << Failure(hr) << "\n";
        return false;
    }
    DumpFlags("CG", GLOBAL_CONTAINER_SIZE, record.cgFlags, GLOBAL_CG_COUNT, out);
    // A flag chunk takes 70 bytes, which are 10 bytes of tag, size and CRC around its data, so the
    // second set starts 70 bytes on and the single words start 140 bytes on.
    DumpFlags("CG", GLOBAL_CONTAINER_SIZE + 70, record.cgFlagsB, GLOBAL_CG_COUNT, out);
    // The order is that of the chunks in the file, because the offsets printed below are counted
    // up and not read. BuildGlobalImage writes the same five in the same order.
    const std::pair<const char*, DWORD> words[] = {
        {"RMSN", record.sceneFlags}, {"RMSN", record.sceneFlagsB},    {"SONG", record.songFlags},
        {"SONG", record.songFlagsB}, {"RMSN", record.characterFlags},
    };
    size_t at = GLOBAL_CONTAINER_SIZE + 140;
    for (const auto& [tag, value] : words) {
        out << tag << " at " << at << ": " << Hex32(value) << "\n";
        // Tag, size, value and CRC make 4 + 4 + 4 + 2 bytes. After the five words the offset is
        // 210 bytes past the container, where the parts of varying length begin.
        at += 14;
    }
    UINT64 end = 0;
    UINT64 length = 0;
    if (FAILED(file->GetPosition64(&end)) || FAILED(file->GetSize64(&length))) {
        return false;
    }
    out << "read-text sets, variables and OTHR at " << at << ".." << end << ": names "
        << Quoted(record.name1) << " " << Quoted(record.name2) << ", extra flags "
        << Hex32(record.extraFlags) << ", three flags " << record.threeFlags << ", title cycle "
        << record.titleCycle << "\n";
    out << "game part at " << end << ": " << length - end << " bytes";
    char tag[4];
    // Fewer than four bytes left means there is no tag, and the game part is then reported by its
    // length alone. An empty game part is no failure.
    const bool tagged = length - end >= sizeof(tag) && SUCCEEDED(file->Read(tag, sizeof(tag)));
    if (tagged) {
        out << " (\"" << std::string_view(tag, sizeof(tag)) << "\")";
    }
    out << "\n";
    if (tagged && std::string_view(tag, sizeof(tag)) == "PSGD") {
        // The block is decoded by path and by its offset from the start of the file, so the tag
        // that was just read from this handle does not have to be put back.
        return DumpGameBlock(path, "PSGD", static_cast<size_t>(end), out);
    }
    return true;
}

// The first bytes of the file and its length; false when it cannot be opened.
bool OpenSaveFile(const std::u16string& path, CRWFile* file, std::string* head, UINT64* length) {
    if (FAILED(file->Open(path.c_str(), true, false, false)) || FAILED(file->GetSize64(length))) {
        return false;
    }
    // A file shorter than a slot container gives a shorter head and an empty file gives an empty
    // one. Both count as opened, and KindOf then calls them unknown if the kind bytes are not
    // there.
    head->assign(static_cast<size_t>(std::min<UINT64>(*length, LOCAL_CONTAINER_SIZE)), '\0');
    // The position goes back to the start because the same open file is handed on to the slot and
    // global readers.
    return SUCCEEDED(file->Read(head->data(), static_cast<DWORD>(head->size()))) &&
           SUCCEEDED(file->Seek64(0, FILE_BEGIN));
}

std::string KindOf(std::string_view head) {
    return IsKind(head, SAVE_KIND_LOCAL)      ? "slot"
           : IsKind(head, SAVE_KIND_GLOBAL)   ? "global"
           : IsKind(head, SAVE_KIND_SETTINGS) ? "settings"
                                              : "unknown";
}

// The settings record's fields in file order, as the dump and the builder name them.
constexpr const char* kSettingsFieldNames[] = {"AdapterID",
                                               "DeviceType",
                                               "ScreenFormat",
                                               "TextureFormat",
                                               "TextureFilter",
                                               "AntiAliasing",
                                               "HardwareTnL",
                                               "VSync",
                                               "PixelShader",
                                               "VertexShader",
                                               "MipMap",
                                               "WindowX",
                                               "WindowY",
                                               "CursorType",
                                               "Windowed",
                                               "FrameRateIndex",
                                               "WindowOpacity",
                                               "ScreenEffectFlags",
                                               "HeavyEffectFlags",
                                               "AnimationKinds",
                                               "ConfirmationKinds",
                                               "OptionBits196",
                                               "OptionBits197",
                                               "SoundSwitches",
                                               "Volumes",
                                               "CharacterVoiceSwitches",
                                               "CharacterVoiceVolumes",
                                               "VoiceFadeTime",
                                               "WaitForFade",
                                               "SoundFlag121",
                                               "TextRenderingMode",
                                               "TextDecoration",
                                               "CharacterTextColours",
                                               "SimpleTextWhenFast",
                                               "TextSpeed",
                                               "AutoWaitBase",
                                               "AutoWaitPerChar",
                                               "ChoiceEndsSkip",
                                               "ChoiceEndsAuto",
                                               "ClickEndsSkip",
                                               "ClickEndsAuto",
                                               "SkipUnread",
                                               "CharacterColours",
                                               "LastSettingsPage",
                                               "SaveScreenPage",
                                               "SaveScreenValue208",
                                               "LastSaveSlot",
                                               "SaveCommentInput",
                                               "SpareByte232",
                                               "OthersChoice218",
                                               "SpareByte234",
                                               "SpareWord235",
                                               "SpareByte239",
                                               "WheelOpensBacklog",
                                               "WheelClosesBacklog",
                                               "WheelAdvancesText",
                                               "CursorToDefaultButton",
                                               "CancelAutoMoveOnMouse",
                                               "CursorMoveTime",
                                               "CursorHide",
                                               "RightClickAction",
                                               "MiddleClickAction",
                                               "StopWhenInactive",
                                               "AutoSelectDefault",
                                               "SpareByte255",
                                               "KeepDisplayOn",
                                               "DenySuspend",
                                               "OptionFlag243",
                                               "PadType",
                                               "VibrateOnFocus",
                                               "AcceptSlider",
                                               "DiVibrationDevice",
                                               "HighFreqEffect",
                                               "HighFreqStrength",
                                               "LowFreqEffect",
                                               "LowFreqStrength",
                                               "XiVibration",
                                               "XiStrength",
                                               "ShowBootDialog",
                                               "SoundFlag255",
                                               "OthersFlag256",
                                               "VoiceStopMode",
                                               "OthersChoice258",
                                               "OthersFlag259",
                                               "OthersFlag260",
                                               "SystemTrayFlag",
                                               "OptionFlag262",
                                               "OptionFlag263",
                                               "OptionFlag264",
                                               "OptionFlag265",
                                               "OptionFlag266",
                                               "OptionFlag267",
                                               "OptionFlag268",
                                               "OptionFlag269",
                                               "OptionFlag270",
                                               "OptionFlag271",
                                               "OptionFlag272",
                                               "OptionFlag273",
                                               "OptionValue274"};
// This catches a missing or an extra name, but not two names in the wrong order. Names and fields
// are matched by index alone, so a new field needs its name at the same place as in GetFileFields.
static_assert(std::size(kSettingsFieldNames) == CSystemInf::kFileFieldCount);

struct SSettingsField {
    const char* name;
    size_t offset; // in the file
    DWORD size;
    // Equal to size for a single value and smaller for an array, whose elements are walked in
    // steps of this size. It can be at most 4, as elements pass through a DWORD both when dumped
    // and when built.
    DWORD elementSize;
};

// Derives each field's place in the file from the sizes the record reports. The fields follow the
// header without gaps, so a 4-byte field at offset N puts the next one at N + 4. The record is
// needed just for those sizes; its values are not used. DumpSettings and BuildSettingsFile share
// this table, so a name means the same bytes in both.
std::vector<SSettingsField> SettingsFields() {
    CSystemInf record;
    CSystemInf::SField fields[CSystemInf::kFileFieldCount];
    record.GetFileFields(fields);
    std::vector<SSettingsField> out;
    size_t offset = SYSTEM_FILE_HEADER_SIZE;
    for (DWORD i = 0; i < CSystemInf::kFileFieldCount; ++i) {
        out.push_back({kSettingsFieldNames[i], offset, fields[i].size, fields[i].elementSize});
        offset += fields[i].size;
    }
    return out;
}

// Reads a little-endian number of 1 to 4 bytes: 34 12 with size 2 gives 0x1234. A size of 0 gives
// 0, and one above 4 would shift past the width of a DWORD. The caller checks that the bytes are
// there.
DWORD LoadLe(const BYTE* p, DWORD size) {
    DWORD v = 0;
    for (DWORD b = 0; b < size; ++b) {
        v |= static_cast<DWORD>(p[b]) << (8 * b);
    }
    return v;
}

// Runs the game's own reader into objects that are thrown away, since just the result is wanted.
// The dump's verdict and the verify command both come from here.
HRESULT CheckSettings(const std::u16string& path) {
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    return ReadSystemFileFromPath(path.c_str(), &record, &keys, &analog, nullptr);
}

// The stored bytes field by field, then the blocks as far as their headers go.
void DumpSettings(std::string_view image, std::ostream& out) {
    const BYTE* b = reinterpret_cast<const BYTE*>(image.data());
    if (image.size() < SYSTEM_FILE_HEADER_SIZE) {
        out << "header cut short\n";
        return;
    }
    // The stored header CRC is shown as it is, high byte first, and is not compared with anything.
    // DumpSaveFile adds the verdict of CheckSettings afterwards, so a damaged file can still be
    // looked at field by field.
    out << "word " << LoadLe(b + 22, 4) << " header crc "
        << Hex32(static_cast<DWORD>(b[26]) << 8 | b[27]) << "\n";
    for (const SSettingsField& f : SettingsFields()) {
        // The offsets of later fields are higher still, so the first field that does not fit ends
        // the dump.
        if (f.offset + f.size > image.size()) {
            out << f.name << " cut short\n";
            return;
        }
        out << "  " << f.offset << " " << f.name << " =";
        for (DWORD e = 0; e < f.size; e += f.elementSize) {
            // Elements are shown unsigned: a single byte that was set to -1 reads as 255 here, and
            // a 4-byte one as 4294967295.
            out << (e == 0 ? " " : ",") << LoadLe(b + f.offset + e, f.elementSize);
        }
        out << "\n";
    }
    if (image.size() < SYSTEM_FILE_FIELDS_END) {
        out << "field crc cut short\n";
        return;
    }
    out << "field crc " << Hex32(static_cast<DWORD>(b[290]) << 8 | b[291]) << "\n";
    // The blocks: "KyAI" with its 21-byte records, then versioned chunks.
    size_t at = SYSTEM_FILE_FIELDS_END;
    while (at < image.size()) {
        // Near the end of the file this can give fewer than four characters. The branches below
        // each make sure that their whole header fits before they read numbers from it.
        const std::string tag(image.substr(at, 4));
        if (tag == "KyAI" && at + 10 <= image.size()) {
            const DWORD count = LoadLe(b + at + 4, 4);
            out << "  " << at << " block KyAI, " << count << " keys\n";
            at += 10;
            // The count comes from the file and may be too large, so the loop also stops when no
            // whole 21-byte record is left. What remains then goes through the outer loop as
            // another block or as stray bytes.
            for (DWORD i = 0; i < count && at + 21 <= image.size(); ++i, at += 21) {
                KeyCode key;
                // The code word at 12 and the single bytes for ctrl, shift and alt at 16 to 18
                // rebuild the key, so that the game's own function can name it.
                key.SetCodeWord(LoadLe(b + at + 12, 4));
                key.ctrl = b[at + 16];
                key.shift = b[at + 17];
                key.alt = b[at + 18];
                WCHAR name[KEYCODE_NAME_LENGTH];
                GetKeyCodeName(name, &key);
                out << "    " << at << " action " << Hex32(LoadLe(b + at + 8, 4)) << ":"
                    << Hex32(LoadLe(b + at + 4, 4)) << " device " << DWORD(key.device) << " "
                    << mirabu::Utf16ToUtf8(name) << "\n";
            }
        } else if (tag == "AKSt" && at + SAVE_CHUNK_HEADER_SIZE + 64 <= image.size()) {
            // All 16 values are present here, as the branch asks for 64 bytes after the header
            // whatever size the chunk states. A shorter chunk falls through to the general listing
            // below.
            out << "  " << at << " chunk AKSt version " << LoadLe(b + at + 4, 4) << ", "
                << LoadLe(b + at + 8, 4) << " bytes:";
            for (DWORD i = 0; i < 16; ++i) {
                out << (i == 0 ? " " : ",") << LoadLe(b + at + SAVE_CHUNK_HEADER_SIZE + 4 * i, 4);
            }
            out << "\n";
            // The step uses the size stated in the chunk and not the 64 bytes shown, so the next
            // block is looked for where the file itself puts it.
            at += SAVE_CHUNK_HEADER_SIZE + LoadLe(b + at + 8, 4);
        } else if (at + SAVE_CHUNK_HEADER_SIZE <= image.size()) {
            const DWORD size = LoadLe(b + at + 8, 4);
            // A tag with bytes outside printable ASCII is shown as a number, which keeps control
            // characters out of the output: the bytes 01 00 00 00 appear as 0x00000001.
            const bool printable =
                std::all_of(tag.begin(), tag.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
            out << "  " << at << " chunk " << (printable ? tag : Hex32(LoadLe(b + at, 4)))
                << " version " << LoadLe(b + at + 4, 4) << ", " << size << " bytes\n";
            at += SAVE_CHUNK_HEADER_SIZE + size;
        } else {
            out << "  " << at << " " << image.size() - at << " stray bytes\n";
            break;
        }
    }
}

} // namespace

// Changes a finished image so that a chosen check fails. Versions and the table offset are sealed
// again, so that the CRC and digest still match and the changed value itself is what a reader
// meets. The flip and the cut come after the sealing and leave the checksums as they were. On
// E_INVALIDARG the image may already hold the faults that were applied before the impossible one.
HRESULT ApplySaveFaults(std::string* image, const SSaveFaults& faults) {
    const bool local = IsKind(*image, SAVE_KIND_LOCAL);
    const size_t crcAt = local ? kSizeOffset + 4 : kSizeOffset;
    if (faults.firstVersion || faults.secondVersion) {
        // The image must hold the whole container including its two CRC bytes, since StoreCrc
        // writes there without a check of its own.
        if (image->size() < crcAt + 2) {
            return E_INVALIDARG;
        }
        if (faults.firstVersion) {
            StoreAt(image, kVersionOffset, *faults.firstVersion);
        }
        if (faults.secondVersion) {
            StoreAt(image, kVersionOffset + 4, *faults.secondVersion);
        }
        StoreCrc(image, kKindOffset, crcAt);
    }
    if (faults.tableOffset) {
        // The table's place is taken from the size word of the image. Zero stands for no table,
        // which covers other kinds as well as a slot too short to have that word.
        const size_t table =
            local && image->size() >= LOCAL_CONTAINER_SIZE
                ? le::Load32(reinterpret_cast<const BYTE*>(image->data()) + kSizeOffset)
                : 0;
        if (!local || table == 0 || image->size() < table + SLOT_TABLE_SIZE) {
            return E_INVALIDARG;
        }
        // The first word of the table is the offset of the first private-data file, so that is the
        // entry replaced. The table's CRC is in its last two bytes and is renewed over all that
        // precedes them.
        StoreAt(image, table, *faults.tableOffset);
        StoreCrc(image, table, table + SLOT_TABLE_SIZE - 2);
    }
    // Once is enough for all three changes, but it has to be after the last of them, because the
    // MD5 covers both the container and the table.
    if (local && (faults.firstVersion || faults.secondVersion || faults.tableOffset)) {
        StoreDigest(image);
    }
    if (faults.flipAt) {
        if (*faults.flipAt >= image->size()) {
            return E_INVALIDARG;
        }
        (*image)[*faults.flipAt] = static_cast<char>(~(*image)[*faults.flipAt]);
    }
    // The length may equal the image's size, which changes nothing, or be 0, which empties it. As
    // the cut comes after the flip, the flip's offset is checked against the uncut image.
    if (faults.cutAt) {
        if (*faults.cutAt > image->size()) {
            return E_INVALIDARG;
        }
        image->resize(*faults.cutAt);
    }
    return S_OK;
}

// Works out where each part of a slot will begin before a byte is written, because the container
// needs the table's place and the table needs the places of the files behind it. The parts follow
// each other without gaps, so these offsets hold only while BuildSlotImage appends in the same
// order.
SSlotSections GetSlotSections(const SSlotParts& parts) {
    SSlotSections s;
    s.headerChunk = LOCAL_CONTAINER_SIZE;
    s.thumbnail = SLOT_THUMBNAIL_OFFSET;
    // Four bytes for the picture's length come before the picture: with a PNG of 1000 bytes the
    // table begins 1004 bytes after the thumbnail's offset. Without a picture it is still 4 bytes
    // on.
    s.table = s.thumbnail + 4 + parts.thumbnailPng.size();
    s.data = s.table + SLOT_TABLE_SIZE;
    s.digest = s.data;
    for (const std::string& file : parts.privateData) {
        s.digest += file.size();
    }
    s.end = s.digest + SLOT_DIGEST_SIZE;
    return s;
}

// Appends the parts in the order GetSlotSections assumes: container, header chunk, thumbnail,
// table, private data, digest.
std::string BuildSlotImage(const SSlotParts& parts, const SSaveFaults& faults) {
    const SSlotSections sections = GetSlotSections(parts);
    std::string image = ContainerHeader(SAVE_KIND_LOCAL, true);
    // The size word lies inside the range of the container's CRC, so the CRC that ContainerHeader
    // stored over the zero has to be replaced at once.
    StoreAt(&image, kSizeOffset, static_cast<DWORD>(sections.table));
    StoreCrc(&image, kKindOffset, kSizeOffset + 4);
    BYTE chunk[SLOT_HEADER_CHUNK_SIZE];
    EncodeSlotHeaderChunk(parts.header, chunk);
    image.append(reinterpret_cast<const char*>(chunk), sizeof(chunk));
    Append32(&image, static_cast<DWORD>(parts.thumbnailPng.size()));
    image += parts.thumbnailPng;
    size_t offset = sections.data;
    for (const std::string& file : parts.privateData) {
        // Offsets in the table count from the start of the file. With the data at 1000 and files
        // of 10 and 20 bytes, the entries are 1000 and 10, then 1010 and 20, and a third file
        // would start at 1030. An empty file has the same offset as the one after it.
        Append32(&image, static_cast<DWORD>(offset));
        Append32(&image, static_cast<DWORD>(file.size()));
        offset += file.size();
    }
    // The table's start comes from the computed sections, so the CRC is right only if the bytes
    // appended so far end exactly where the table was expected.
    AppendCrc(&image, sections.table);
    for (const std::string& file : parts.privateData) {
        image += file;
    }
    // Makes room for the digest, which StoreDigest then writes over the added zeros. The room has
    // to exist first because the digest is placed by counting back from the end.
    image.resize(image.size() + SLOT_DIGEST_SIZE);
    StoreDigest(&image);
    ApplySaveFaults(&image, faults);
    return image;
}

// Writes the common part chunk by chunk in the fixed order that DumpGlobal's offsets count on,
// then the game part as it was given. There is no digest: each chunk carries a CRC of its own, so
// a change in one leaves the others valid.
std::string BuildGlobalImage(const SGlobalParts& parts, const SSaveFaults& faults) {
    const GlobalSaveRecord& r = parts.record;
    std::string image = ContainerHeader(SAVE_KIND_GLOBAL, false);
    // Tag, size and data are covered by one CRC that starts at the tag. Four tag bytes are taken
    // whatever the length of the view, so a tag shorter than that needs its zeros spelled out, as
    // "CG" has. Each chunk is 10 bytes longer than its data.
    const auto chunk = [&image](std::string_view tag, const void* data, DWORD size) {
        const size_t start = image.size();
        image.append(tag.data(), 4);
        Append32(&image, size);
        image.append(static_cast<const char*>(data), size);
        AppendCrc(&image, start);
    };
    const auto word = [&chunk](std::string_view tag, DWORD value) {
        BYTE b[4];
        le::Store32(b, value);
        chunk(tag, b, sizeof(b));
    };
    chunk(std::string_view("CG\0\0", 4), r.cgFlags, GLOBAL_CG_BYTES);
    chunk(std::string_view("CG\0\0", 4), r.cgFlagsB, GLOBAL_CG_BYTES);
    word("RMSN", r.sceneFlags);
    word("RMSN", r.sceneFlagsB);
    word("SONG", r.songFlags);
    word("SONG", r.songFlagsB);
    word("RMSN", r.characterFlags);
    // Two empty sets: each is a tag, a count of 0 and a CRC that covers both, 10 bytes in all.
    for (int set = 0; set < 2; ++set) {
        const size_t start = image.size();
        image += "SWTC";
        Append32(&image, 0);
        AppendCrc(&image, start);
    }
    image += "SVAR";
    Append32(&image, 0);
    // This CRC covers the entries alone and not the tag and count before them. Over no bytes it
    // stays at its start value 0, hence two zero bytes.
    image.append(2, '\0'); // the CRC of no entries
    const size_t other = image.size();
    image += "OTHR";
    // Both names are written at their full fixed length, low byte first, including whatever
    // follows the terminating zero. The block has no size word, so its length must not depend on
    // the text.
    for (const WCHAR* name : {r.name1, r.name2}) {
        for (DWORD i = 0; i < GLOBAL_NAME_CHARS; ++i) {
            image.push_back(static_cast<char>(name[i]));
            image.push_back(static_cast<char>(name[i] >> 8));
        }
    }
    Append32(&image, r.extraFlags);
    Append32(&image, r.threeFlags);
    // The 64-bit value goes out as two words, low half first, which equals one little-endian
    // 8-byte number.
    Append32(&image, static_cast<DWORD>(r.titleCycle));
    Append32(&image, static_cast<DWORD>(r.titleCycle >> 32));
    AppendCrc(&image, other);
    image += parts.gamePart;
    ApplySaveFaults(&image, faults);
    return image;
}

// Tells the kind from the first bytes without any check, so a damaged slot is still a "slot". A
// file that cannot be opened is "unknown", the same as one of another kind.
std::string DescribeSaveKind(const std::u16string& path) {
    CRWFile file;
    std::string head;
    UINT64 length = 0;
    if (!OpenSaveFile(path, &file, &head, &length)) {
        return "unknown";
    }
    return KindOf(head);
}

// Scene lists and the game's own records are asked for first, as they have their own dumps; the
// rest is sorted by container kind. VerifySaveFile makes the same choices in the same order, and
// the two have to stay in step so that both commands judge a file by the same reader.
bool DumpSaveFile(const std::u16string& path, std::ostream& out) {
    if (IsSceneListFile(path)) {
        return DumpSceneList(path, out);
    }
    if (IsGameRecordFile(path)) {
        return DumpGameRecord(path, out);
    }
    CRWFile file;
    std::string head;
    UINT64 length = 0;
    if (!OpenSaveFile(path, &file, &head, &length)) {
        out << "cannot be opened\n";
        return false;
    }
    const std::string kind = KindOf(head);
    out << kind << " file, " << length << " bytes\n";
    if (kind == "slot" || kind == "global") {
        DumpContainer(head, kind == "slot", out);
        return kind == "slot" ? DumpSlot(&file, out) : DumpGlobal(path, &file, out);
    }
    if (kind == "settings") {
        std::string image;
        // If the file cannot be read whole or is over the limit, the field listing is left out,
        // but the reader's verdict below is still given and decides the result.
        if (mirabu::ReadWholeFile(path, &image, kSettingsLimit)) {
            DumpSettings(image, out);
        }
        const HRESULT hr = CheckSettings(path);
        out << (SUCCEEDED(hr) ? "settings record ok" : Failure(hr)) << "\n";
        return SUCCEEDED(hr);
    }
    // An unknown kind has no reader to ask, so it gets the result for a failed record check, as in
    // VerifySaveFile.
    out << Failure(HR_RECORD_CHECK) << "\n";
    return false;
}

HRESULT VerifySaveFile(const std::u16string& path) {
    if (IsSceneListFile(path)) {
        return VerifySceneList(path);
    }
    if (IsGameRecordFile(path)) {
        return VerifyGameRecord(path);
    }
    CRWFile file;
    std::string head;
    UINT64 length = 0;
    if (!OpenSaveFile(path, &file, &head, &length)) {
        // This also stands for a file whose size or first bytes cannot be read. From the command
        // line a missing file normally does not get here, because RunSaveTool tries to open it
        // first.
        return HR_FILE_NOT_FOUND;
    }
    const std::string kind = KindOf(head);
    if (kind == "slot") {
        SLocalSaveLayout layout;
        return CheckLocalSaveFile(&file, &layout);
    }
    if (kind == "global") {
        GlobalSaveRecord record;
        return ReadGlobalSaveFile(file.GetHandle(), &record, nullptr, nullptr);
    }
    return kind == "settings" ? CheckSettings(path) : HR_RECORD_CHECK;
}

namespace {

// Comma-separated numbers (decimal or 0x hex); false for anything else or a wrong count.
bool ParseList(std::string_view text, size_t least, size_t most, std::vector<UINT64>* out) {
    out->clear();
    // The second condition lets an empty text in once, so that it is refused as an empty item.
    // "3,0x10" goes round twice and gives 3 and 16.
    while (!text.empty() || out->empty()) {
        const size_t comma = text.find(',');
        const std::string item(text.substr(0, comma));
        char* end = nullptr;
        // Base 0 takes the base from the prefix. The end pointer has to reach the end of the item,
        // so "12x" is refused, and so is the empty item in "1,,2".
        const unsigned long long v = std::strtoull(item.c_str(), &end, 0);
        if (item.empty() || *end != '\0') {
            return false;
        }
        out->push_back(v);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    return out->size() >= least && out->size() <= most;
}

// The assignments that reach the two blocks: NoKeys=1 empties the key set, Key=action,device,
// code[,shift,ctrl,alt] adds a key (code word 0xFFFFFFFF given as device 255 and code 255 with
// the high bytes: Key=action,placeholder), Analog=pad,axis,positive,value sets a threshold (pad
// 16 is the XInput-class pads). Everything else is kept for the fields.
bool ApplyBlockAssignment(const std::string& assignment, CKeyAssignInfo* keys,
                          CAnalogKeySettingPack* analog, std::vector<std::string>* rest,
                          std::ostream& err) {
    // Without an equals sign the name is the whole text and the value is empty. If it is none of
    // the three names below it is passed on, and BuildSettingsFile refuses it there.
    const size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq);
    const std::string_view value =
        eq == std::string::npos ? std::string_view() : std::string_view(assignment).substr(eq + 1);
    std::vector<UINT64> n;
    if (name == "NoKeys") {
        // Clears what is in the set at this moment, the defaults as well as keys added by earlier
        // assignments, so it has to come before the Key assignments that should remain. The value
        // after the equals sign is not looked at.
        keys->Clear();
        return true;
    }
    if (name == "Key") {
        KeyCode key;
        bool parsed = false;
        // 12 is the length of ",placeholder" with its comma, and the value must be longer so that
        // an action is left in front of it: "5,placeholder" leaves "5".
        if (value.size() > 12 && value.substr(value.size() - 12) == ",placeholder") {
            key = KeyCode::Placeholder();
            parsed = ParseList(value.substr(0, value.size() - 12), 1, 1, &n);
        } else if (ParseList(value, 3, 6, &n)) {
            // Modifiers that were left out become 0, which means not held. After this all six
            // places can be read.
            n.resize(6, 0);
            key = KeyCode::Make(BYTE(n[1]), BYTE(n[2]), n[3] != 0, n[4] != 0, n[5] != 0);
            parsed = true;
        }
        // The order of the tests matters, because the list may be empty when parsing failed and is
        // then not indexed. The action is a 64-bit number handed over as its low half and then its
        // high half: 0x100000002 becomes 2 and 1.
        if (!parsed || keys->AddEntry(DWORD(n[0]), DWORD(n[0] >> 32), &key) == nullptr) {
            err << "savetool: bad key " << value << "\n";
            return false;
        }
        return true;
    }
    if (name == "Analog") {
        CAnalogKeySetting* setting = nullptr;
        if (ParseList(value, 4, 4, &n)) {
            setting = n[0] == ANALOG_DIRECTINPUT_PADS ? analog->GetXInput()
                                                      : analog->GetDirectInput(DWORD(n[0]));
        }
        // The setting stays null when the list is malformed, and the null test comes first, so the
        // numbers are not read in that case. The same test refuses a pad number for which there is
        // no setting.
        if (setting == nullptr || n[1] >= ANALOG_AXIS_COUNT ||
            FAILED(setting->SetThreshold(DWORD(n[1]), n[2] != 0, DWORD(n[3])))) {
            err << "savetool: bad analog setting " << value << "\n";
            return false;
        }
        return true;
    }
    rest->push_back(assignment);
    return true;
}

} // namespace

// Works in two passes. Key and analog assignments go into objects that the game's writer stores
// with default fields; the file is then read back and the remaining assignments are patched into
// its bytes. Patching lets a test store values directly, whatever the record holds. A bad field
// assignment returns false after the first pass, so the file with default fields is then left on
// disk.
bool BuildSettingsFile(const std::u16string& path, const std::vector<std::string>& assignments,
                       std::ostream& err) {
    CSystemInf record;
    CKeyAssignInfo keys;
    CAnalogKeySettingPack analog;
    // The defaults come before the assignments, so a Key is added to the default set unless NoKeys
    // has emptied it.
    SetDefaultKeyAssign(&keys);
    std::vector<std::string> fieldAssignments;
    for (const std::string& assignment : assignments) {
        if (!ApplyBlockAssignment(assignment, &keys, &analog, &fieldAssignments, err)) {
            return false;
        }
    }
    // The image must reach the end of the fields, since the patches below write at offsets up to
    // there without further checks.
    std::string image;
    if (FAILED(WriteSystemFileToPath(path.c_str(), &record, &keys, &analog, nullptr)) ||
        !mirabu::ReadWholeFile(path, &image, kSettingsLimit) ||
        image.size() < SYSTEM_FILE_FIELDS_END) {
        err << "savetool: the settings file cannot be written\n";
        return false;
    }
    const std::vector<SSettingsField> fields = SettingsFields();
    for (const std::string& assignment : fieldAssignments) {
        const size_t eq = assignment.find('=');
        const std::string name = assignment.substr(0, eq);
        const auto field =
            std::find_if(fields.begin(), fields.end(),
                         [&name](const SSettingsField& f) { return name == f.name; });
        // The missing equals sign has to be caught before the value is cut out below, because that
        // place is computed from its position.
        if (eq == std::string::npos || field == fields.end()) {
            err << "savetool: no field " << name << "\n";
            return false;
        }
        // Decimal, 0x hex or negative values; an array takes its elements comma-separated.
        std::string_view rest = std::string_view(assignment).substr(eq + 1);
        // An array needs a value for each of its elements: with three elements and "1,2", the
        // third round finds an empty text and fails.
        for (DWORD e = 0; e < field->size; e += field->elementSize) {
            const size_t comma = rest.find(',');
            const std::string text(rest.substr(0, comma));
            char* end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 0);
            if (text.empty() || *end != '\0') {
                err << "savetool: bad value for " << name << "\n";
                return false;
            }
            BYTE bytes[4];
            // The number is stored low byte first and just the element's own bytes are used. For a
            // one-byte element -1 gives FF and 300 gives 2C, which is 44. The replacement is as
            // long as what it replaces, so later offsets stay valid.
            le::Store32(bytes, static_cast<DWORD>(value));
            image.replace(field->offset + e, field->elementSize,
                          reinterpret_cast<const char*>(bytes), field->elementSize);
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    // The patches touch nothing but the fields, so this one CRC is enough; the header and the
    // blocks behind the fields keep theirs.
    StoreCrc(&image, SYSTEM_FILE_HEADER_SIZE, SYSTEM_FILE_FIELDS_END - 2);
    if (!mirabu::WriteWholeFileAtomic(path, image)) {
        err << "savetool: the settings file cannot be written\n";
        return false;
    }
    return true;
}

// Changes the raw bytes of any file and renews no checksum on its own, unlike ApplySaveFaults. A
// changed field can be sealed again by a later Crc16 over its range. A request that does not fit
// returns false before anything is written, so the file stays as it was.
bool MutateFile(const std::u16string& path, EMutation how, DWORD offset, DWORD value) {
    std::string image;
    if (!mirabu::ReadWholeFile(path, &image)) {
        return false;
    }
    switch (how) {
        case EMutation::Flip:
            if (offset >= image.size()) {
                return false;
            }
            image[offset] = static_cast<char>(~image[offset]);
            break;
        case EMutation::Cut:
            if (offset > image.size()) {
                return false;
            }
            image.resize(offset);
            break;
        case EMutation::Set32:
            // The size is tested first because the subtraction would wrap for a file under four
            // bytes. The last offset allowed is the size minus 4, so the word never makes the file
            // longer.
            if (image.size() < 4 || offset > image.size() - 4) {
                return false;
            }
            StoreAt(&image, offset, value);
            break;
        case EMutation::Crc16: {
            // Here value is the length of the covered range, and two more bytes must follow it for
            // the CRC. The sum is made in 64 bits, since 0xFFFFFFFF + 2 would come to 1 in 32 bits
            // and pass.
            if (offset > image.size() || image.size() - offset < UINT64(value) + 2) {
                return false;
            }
            StoreCrc(&image, offset, size_t(offset) + value);
            break;
        }
    }
    return mirabu::WriteWholeFileAtomic(path, image);
}

namespace {

bool ParseNumber(const char* text, DWORD* value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 0);
    // An empty text, trailing characters and numbers over 32 bits are refused, and *value is then
    // left alone. "-1" is refused too, as strtoull turns it into its largest value.
    if (*text == '\0' || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<DWORD>(v);
    return true;
}

// settings, flip, cut and set32; -1 for another command.
int RunWriter(int argc, const char* const* argv, std::ostream& err) {
    // With fewer than three arguments the command is empty and matches nothing, so argv[2] and the
    // ranges from argv + 3 are used only when they exist.
    const std::string command = argc >= 3 ? argv[1] : "";
    const std::u16string path = argc >= 3 ? mirabu::Utf8ToUtf16(argv[2]) : std::u16string();
    if (command == "settings") {
        return BuildSettingsFile(path, std::vector<std::string>(argv + 3, argv + argc), err) ? 0
                                                                                             : 2;
    }
    if (command == "scenes") {
        return BuildSceneListFile(path, std::vector<std::string>(argv + 3, argv + argc), err) ? 0
                                                                                              : 2;
    }
    if (command == "advc") {
        return BuildAdvcFile(path, std::vector<std::string>(argv + 3, argv + argc), err) ? 0 : 2;
    }
    // Any other word ends up as Set32 here, so this value means something only after the test of
    // the names below.
    const EMutation how = command == "flip"    ? EMutation::Flip
                          : command == "cut"   ? EMutation::Cut
                          : command == "crc16" ? EMutation::Crc16
                                               : EMutation::Set32;
    if (command != "flip" && command != "cut" && command != "set32" && command != "crc16") {
        return -1;
    }
    const bool twoValues = how == EMutation::Set32 || how == EMutation::Crc16;
    DWORD offset = 0;
    DWORD value = 0;
    // A wrong number of arguments or a bad number also gives -1, so that the caller goes on and
    // ends with the usage text unless another command takes the arguments.
    if (argc != (twoValues ? 5 : 4) || !ParseNumber(argv[3], &offset) ||
        (twoValues && !ParseNumber(argv[4], &value))) {
        return -1;
    }
    if (!MutateFile(path, how, offset, value)) {
        err << "savetool: " << argv[2] << " cannot be changed so\n";
        return 2;
    }
    return 0;
}

} // namespace

// Each group of commands answers with its exit code or with a negative number for "not mine", and
// the first real answer ends the run. The codes are 0 for success, 1 for a file that was read and
// refused, and 2 for wrong usage or a file or output that cannot be used.
int RunSaveTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const int written = RunWriter(argc, argv, err);
    if (written >= 0) {
        return written;
    }
    const int listed = RunGameDataCommand(argc, argv, out, err);
    if (listed >= 0) {
        return listed;
    }
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "dump" && command != "verify") {
        err << "usage: savetool dump FILE | savetool verify FILE |"
               " savetool settings OUT [FIELD=VALUE ...] | savetool flip FILE OFFSET |"
               " savetool cut FILE LENGTH | savetool set32 FILE OFFSET VALUE |"
               " savetool crc16 FILE OFFSET LENGTH | savetool scenes OUT [ITEM ...] |"
               " savetool advc OUT [ITEM ...] |"
               " savetool gamedata DATA_FOLDER FILE [OFFSET [WPMD_OFFSET]]\n";
        return 2;
    }
    const std::u16string path = mirabu::Utf8ToUtf16(argv[2]);
    // Opening the file once beforehand separates a missing file, code 2, from a damaged one, code
    // 1, which the result of DumpSaveFile alone would not tell apart. It is closed again because
    // the readers open the path themselves.
    CRWFile probe;
    if (FAILED(probe.Open(path.c_str(), true, false, false))) {
        err << "savetool: " << argv[2] << " cannot be opened\n";
        return 2;
    }
    probe.Close();
    bool good = false;
    if (command == "dump") {
        good = DumpSaveFile(path, out);
    } else {
        const HRESULT hr = VerifySaveFile(path);
        good = SUCCEEDED(hr);
        out << (good ? std::string("ok") : Failure(hr)) << "\n";
    }
    // Output may still be in the buffer, and a full disk would show up only when it is written.
    // The flush comes before the exit code is chosen, so a lost listing is not reported as
    // success.
    if (!out.flush()) {
        err << "savetool: the output cannot be written\n";
        return 2;
    }
    return good ? 0 : 1;
}

} // namespace savetool
