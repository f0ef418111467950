// The valid save payloads of the private data target, written by the game's own writers: the
// private data ("LSP1") with a thread, local values, a shake and a revive stock, and the local
// save data ("LSD_" and "LSPS") around it with a thumbnail block of no bytes. The target makes
// them once per process and edits them for each input; the seed writer makes them for its seeds.
// Both expect the local variable names "lFirst" (0) and "lLast" (499).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>

#include "common/savecontrol/SaveDataChunk.h"
#include "fuzz/support/FuzzSupport.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/DataChar.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/dungeon/DungeonSaveData.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"

namespace fuzzprivate {

struct SValidFiles {
    std::string privateData;  // "LSP1", whole
    std::string commonPart;   // "LSP1" ending after the common status (no party part)
    std::string localSave;    // "LSD_" and "LSPS" around privateData
    std::string advRecord[2]; // "ADVC" of both versions
    std::string commonStatus; // "GCMD"
    // Where the dungeon's state block begins in privateData and in localSave; its stored CRC
    // follows it.
    size_t privateBlock = 0;
    size_t localBlock = 0;
};

// What write leaves in a file of the scratch folder, read back; the file is removed after.
inline bool WrittenBy(const std::function<HRESULT(IRWFile*)>& write, std::string* bytes) {
    const std::filesystem::path where = fuzzsupport::CScratchFolder::Get().Path() / "record.bin";
    const std::u16string path = mirabu::Utf8ToUtf16(where.string());
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, true, true);
    if (SUCCEEDED(hr)) {
        hr = write(&file);
    }
    file.Close();
    const bool read = SUCCEEDED(hr) && mirabu::ReadWholeFile(path, bytes);
    std::error_code ec;
    std::filesystem::remove(where, ec);
    return read;
}

// A chunk header as CSaveDataChunk writes it: tag, version 0, size, and the header's CRC.
inline std::string ChunkHeader(const char* tag, size_t size) {
    std::string h(tag, 4);
    for (const DWORD v : {DWORD(0), DWORD(size)}) {
        for (int b = 0; b < 4; ++b) {
            h.push_back(char(BYTE(v >> (8 * b))));
        }
    }
    h.resize(SAVE_CHUNK_HEADER_SIZE);
    fuzzsupport::StampCrc(&h, 0, SAVE_CHUNK_HEADER_SIZE - 2, SAVE_CHUNK_HEADER_SIZE - 2);
    return h;
}

// The CRC the dungeon block at `block` of bytes needs stored after it, high byte first.
inline WORD DungeonBlockCrc(const std::string& bytes, size_t block) {
    WORD crc = GetCrc16Init();
    CalcCrc16(bytes.data() + block, kDungeonStateBlockSize, &crc);
    return crc;
}

inline bool MakeValidFiles(SValidFiles* files) {
    CLocalSavePrivateData data;
    if (FAILED(data.Create())) {
        return false;
    }
    const WORD path[] = {0, 1};
    CLocalSceneParam* thread = nullptr;
    data.sceneParams.Add(path, 2, &thread);
    *data.localVariables.GetPtr(499) = 12345;
    data.advRecord.shakeActive = 1;
    data.advRecord.wedObjectActive = 1;
    data.commonStatus.SetReviveStock(3);
    std::string& lsp1 = files->privateData;
    if (!WrittenBy([&](IRWFile* f) { return data.Write(f); }, &lsp1)) {
        return false;
    }
    // The party part closes the chunk: characters and items, the party, the dungeon (its block
    // first), the weapon making.
    size_t sizes[4] = {};
    size_t n = 0;
    for (const auto& write : std::initializer_list<std::function<HRESULT(IRWFile*)>>{
             [](IRWFile* f) { return SaveCharactersAndItems(f); },
             [](IRWFile* f) { return g_StdPartyInfo.Save(f); },
             [&](IRWFile* f) { return data.dungeon.Save(f); },
             [&](IRWFile* f) { return data.weaponMaking.Save(f); }}) {
        std::string part;
        if (!WrittenBy(write, &part)) {
            return false;
        }
        sizes[n++] = part.size();
    }
    const size_t partyPart = sizes[0] + sizes[1] + sizes[2] + sizes[3];
    if (partyPart + SAVE_CHUNK_HEADER_SIZE > lsp1.size()) {
        return false;
    }
    files->privateBlock = lsp1.size() - sizes[2] - sizes[3];
    const size_t commonSize = lsp1.size() - partyPart - SAVE_CHUNK_HEADER_SIZE;
    files->commonPart = ChunkHeader(lsp1.data(), commonSize) +
                        lsp1.substr(SAVE_CHUNK_HEADER_SIZE, commonSize);
    const std::string set = lsp1 + std::string(4, '\0');
    const std::string lsps = ChunkHeader("LSPS", set.size()) + set;
    files->localSave = ChunkHeader("LSD_", lsps.size()) + lsps;
    files->localBlock = files->privateBlock + 2 * SAVE_CHUNK_HEADER_SIZE;
    for (DWORD version : {0u, 1u}) {
        if (!WrittenBy([&](IRWFile* f) { return data.advRecord.Write(f, version); },
                       &files->advRecord[version])) {
            return false;
        }
    }
    if (!WrittenBy([&](IRWFile* f) { return data.commonStatus.Write(f); },
                   &files->commonStatus)) {
        return false;
    }
    // The block's offsets are checked against the CRC the writer stored after it.
    for (const auto& [bytes, block] :
         {std::pair{&lsp1, files->privateBlock}, std::pair{&files->localSave, files->localBlock}}) {
        const WORD crc = DungeonBlockCrc(*bytes, block);
        if (BYTE((*bytes)[block + kDungeonStateBlockSize]) != crc16::StoredHigh(crc) ||
            BYTE((*bytes)[block + kDungeonStateBlockSize + 1]) != crc16::StoredLow(crc)) {
            return false;
        }
    }
    return true;
}

} // namespace fuzzprivate
