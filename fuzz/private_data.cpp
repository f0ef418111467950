// The game's save payload read from arbitrary bytes. The first byte picks the reader (its low
// seven bits modulo 6): the private data ("LSP1" with every nested block, whole or common part
// only), the adventure record ("ADVC"), the common status ("GCMD"), the game's global record
// ("PSGD") or the local save data ("LSD_" with "LSPS").
//
// For the common part and the three records the rest of the input is the file. The whole private
// data and the local save data carry the dungeon's 438 KB state block, so for these two the rest
// of the input is edits of a valid file that the harness writes once per process with the game's
// own writers (fuzz/support/PrivateDataFiles.h): inputs of a few bytes instead of 451 KB, which
// libFuzzer copies for every run and whose pages ASan maps anew each time.
//   bytes 1-3  the file's length, little-endian: the valid file cut there, or followed by zero
//              bytes up to it (at most kGrowth past the valid file's end); an input shorter than
//              four bytes reads the valid file whole
//   then       edits, each a 3-byte offset (little-endian), a count byte and up to that many
//              bytes written there; what passes the file's end is dropped
// Where the edits touched the dungeon block or its stored CRC, the CRC is computed again, unless
// bit 7 of the first byte is set: then it stays as the edits leave it, so that both the CRC's
// refusal and the readers past it are reached.
// A refused read may leave members partly filled, but every reader stays inside the bytes, and
// names read stay inside their arrays.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "fuzz/support/PrivateDataFiles.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CCharCtrl.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/datachar/charinfo/weaponinfo/WeaponMake.h"
#include "game/datachar/iteminfo/ItemStock.h"
#include "lib/app/File.h"

namespace {

// How far past the valid file's end an input may lengthen it.
constexpr size_t kGrowth = 4096;

// Written once, in LLVMFuzzerInitialize.
fuzzprivate::SValidFiles g_ValidFiles;

// The CRC-16 register of the save files (MSB first, no final XOR) after `bytes` more zero
// bytes: the register times x^(8 * bytes), modulo the CRC's polynomial. The register is linear
// in the message, so the CRC of a block with a few bytes changed is the old CRC plus (XOR) the
// CRC of the changes, each carried to the block's end this way.
WORD TimesX(WORD value) {
    return WORD((value << 1) ^ ((value & 0x8000) != 0 ? crc16::kPolynomial : 0));
}
WORD Times(WORD a, WORD b) {
    WORD product = 0;
    for (int bit = 15; bit >= 0; --bit) {
        product = TimesX(product);
        if (((b >> bit) & 1) != 0) {
            product ^= a;
        }
    }
    return product;
}
WORD AfterZeroBytes(WORD crc, size_t bytes) {
    WORD power = 0x0100; // x^8: one zero byte
    for (; bytes != 0; bytes >>= 1) {
        if ((bytes & 1) != 0) {
            crc = Times(crc, power);
        }
        power = Times(power, power);
    }
    return crc;
}

// The valid file as an input's length and edits leave it. The file is kept between inputs and
// only what the last input changed is put back, so that neither its room nor a whole copy of
// the valid file is made for every input.
class CEditedFile {
public:
    const std::string& Make(const std::string& valid, size_t block, const uint8_t* data,
                            size_t size) {
        Restore(valid);
        size_t length = valid.size();
        size_t at = 1;
        if (size >= 4) {
            const size_t wanted = size_t(data[1]) | size_t(data[2]) << 8 | size_t(data[3]) << 16;
            length = std::min(wanted, valid.size() + kGrowth);
            at = 4;
        }
        const size_t had = m_File.size();
        m_File.resize(length, '\0');
        if (length > had && had < valid.size()) {
            std::memcpy(m_File.data() + had, valid.data() + had, std::min(length, valid.size()) - had);
        }
        // The block's CRC follows the edits: each adds the CRC of what it changed inside the
        // block, carried to the block's end.
        const size_t crcAt = block + kDungeonStateBlockSize;
        WORD change = 0;
        bool touched = false;
        while (size - at >= 4) {
            const size_t offset =
                size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16;
            const size_t count = std::min<size_t>(data[at + 3], size - at - 4);
            at += 4;
            if (offset < length && count != 0) {
                const size_t n = std::min(count, length - offset);
                const size_t from = std::max(offset, block);
                const size_t to = std::min(offset + n, crcAt);
                if (from < to) {
                    m_Delta.resize(to - from);
                    for (size_t i = from; i < to; ++i) {
                        m_Delta[i - from] = char(m_File[i] ^ data[at + (i - offset)]);
                    }
                    WORD crc = GetCrc16Init();
                    CalcCrc16(m_Delta.data(), DWORD(m_Delta.size()), &crc);
                    change ^= AfterZeroBytes(crc, crcAt - to);
                }
                touched = touched || (offset < crcAt + 2 && offset + n > block);
                std::memcpy(m_File.data() + offset, data + at, n);
                m_Changed.emplace_back(offset, offset + n);
            }
            at += count;
        }
        if ((data[0] & 0x80) == 0 && crcAt + 2 <= length && touched) {
            const WORD crc = WORD(BYTE(valid[crcAt]) << 8 | BYTE(valid[crcAt + 1])) ^ change;
            m_File[crcAt] = char(crc16::StoredHigh(crc));
            m_File[crcAt + 1] = char(crc16::StoredLow(crc));
            m_Changed.emplace_back(crcAt, crcAt + 2);
        }
        return m_File;
    }

private:
    // Puts back the bytes the last input changed; another valid file is copied whole.
    void Restore(const std::string& valid) {
        if (m_Valid != &valid) {
            m_File.assign(valid);
            m_Valid = &valid;
        } else {
            for (const auto& [from, to] : m_Changed) {
                const size_t end = std::min(to, m_File.size());
                const size_t copied = std::min(end, valid.size());
                if (from < copied) {
                    std::memcpy(m_File.data() + from, valid.data() + from, copied - from);
                }
                const size_t zeroed = std::max(from, valid.size());
                if (zeroed < end) {
                    std::memset(m_File.data() + zeroed, 0, end - zeroed);
                }
            }
        }
        m_Changed.clear();
    }

    const std::string* m_Valid = nullptr;
    std::string m_File;
    std::string m_Delta;
    std::vector<std::pair<size_t, size_t>> m_Changed; // [from, to) of the last input's changes
};

CEditedFile g_Edited;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    g_LocalVariableNames.Clear();
    g_LocalVariableNames.Add(u"lFirst", 0);
    g_LocalVariableNames.Add(u"lLast", 499);
    if (!fuzzprivate::MakeValidFiles(&g_ValidFiles)) {
        std::abort(); // the harness itself failed, not a reader
    }
    // The file each input edits: with two overlapping edits and one far from them in the
    // dungeon block, the CRC made from the changes alone is the CRC of the whole edited block;
    // cut inside the block, it is the valid file's start; then whole again, the valid file.
    const std::string& valid = g_ValidFiles.privateData;
    const size_t block = g_ValidFiles.privateBlock;
    const auto length = [](size_t n) {
        return std::string{char(0), char(n), char(n >> 8), char(n >> 16)};
    };
    std::string edits = length(valid.size());
    for (const size_t offset : {block + 10, block + 13, block + 300000}) {
        edits += {char(offset), char(offset >> 8), char(offset >> 16), char(5), 'a', 'b', 'c',
                  'd', 'e'};
    }
    const size_t cut = block + 100;
    for (const std::string& input : {edits, length(cut), std::string(1, char(0))}) {
        const std::string& file = g_Edited.Make(
            valid, block, reinterpret_cast<const uint8_t*>(input.data()), input.size());
        bool right = false;
        if (input == edits) {
            const WORD crc = fuzzprivate::DungeonBlockCrc(file, block);
            right = BYTE(file[block + kDungeonStateBlockSize]) == crc16::StoredHigh(crc) &&
                    BYTE(file[block + kDungeonStateBlockSize + 1]) == crc16::StoredLow(crc);
        } else {
            right = file == valid.substr(0, input.size() == 1 ? valid.size() : cut);
        }
        if (!right) {
            std::abort();
        }
    }
    // Writing left the party part's globals as a reader's input leaves them: reset as after
    // every input.
    g_StdPartyInfo.Reset();
    GetCharCtrl()->RemoveAll();
    GetItemStock()->Reset();
    GetWeaponMakeDataList()->Clear();
    return 0;
}

namespace {

int TestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const int reader = (data[0] & 0x7F) % 6;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (reader == 0) {
        bytes = g_Edited.Make(g_ValidFiles.privateData, g_ValidFiles.privateBlock, data, size);
    } else if (reader == 5) {
        bytes = g_Edited.Make(g_ValidFiles.localSave, g_ValidFiles.localBlock, data, size);
    }
    const std::u16string path = fuzzsupport::PutMemoryFile(u"private.bin", bytes);
    CRWFile file;
    if (FAILED(file.Open(path.c_str(), true, false, false))) {
        return 0;
    }
    switch (reader) {
        case 0:
        case 1: {
            CLocalSavePrivateData privateData;
            if (SUCCEEDED(privateData.Create())) {
                privateData.Read(&file, reader == 1);
            }
            break;
        }
        case 2: {
            CAdvSaveData record;
            record.Read(&file);
            for (const WCHAR* text :
                 {record.wedObjectName, record.dungeonScenario, record.fieldMapLabel}) {
                if (std::char_traits<char16_t>::length(text) >= ADV_PATH_CHARS) {
                    std::abort();
                }
            }
            break;
        }
        case 3: {
            CGameCommonStatusSaveData status;
            status.Read(&file);
            break;
        }
        case 4: {
            CGlobalSaveData global;
            global.Read(&file);
            break;
        }
        default: {
            CLocalSaveData local;
            if (SUCCEEDED(local.GetPrivateData().Create())) {
                local.Read(&file);
            }
            break;
        }
    }
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int result = TestOneInput(data, size);
    // The party part reads into the game's characters, items, party and weapon making; they go
    // back to empty before the input ends, since what one input allocates and the next frees
    // makes libFuzzer look for a leak after every input.
    g_StdPartyInfo.Reset();
    GetCharCtrl()->RemoveAll();
    GetItemStock()->Reset();
    GetWeaponMakeDataList()->Clear();
    return result;
}
