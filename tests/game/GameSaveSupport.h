// Save records of the game written into and read from the bytes of a file of a test folder.
#pragma once

#include <functional>
#include <string>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "platform/base/File.h"
#include "tests/lib/app/LogTestSupport.h"

namespace gamesave {

class CRecordFiles {
public:
    // The bytes the writer leaves in a fresh file; *hr gets its result.
    std::string Write(const std::function<HRESULT(IRWFile*)>& write, HRESULT* hr = nullptr) {
        const std::u16string path = m_folder.Wide("record.bin");
        std::filesystem::remove(m_folder.Native("record.bin"));
        CRWFile file;
        HRESULT result = file.Open(path.c_str(), true, true, true);
        if (SUCCEEDED(result)) {
            result = write(&file);
        }
        file.Close();
        if (hr != nullptr) {
            *hr = result;
        } else {
            EXPECT_EQ(S_OK, result);
        }
        std::string bytes;
        mirabu::ReadWholeFile(path, &bytes);
        return bytes;
    }
    // The reader's result over the bytes; *left gets the bytes it did not read.
    HRESULT Read(const std::string& bytes, const std::function<HRESULT(IRFile*)>& read,
                 UINT64* left = nullptr) {
        const std::u16string path = m_folder.Wide("record.bin");
        EXPECT_TRUE(mirabu::WriteWholeFileAtomic(path, bytes));
        CRWFile file;
        HRESULT result = file.Open(path.c_str(), true, false, false);
        if (SUCCEEDED(result)) {
            result = read(&file);
        }
        if (left != nullptr) {
            UINT64 position = 0;
            file.GetPosition64(&position);
            *left = bytes.size() - position;
        }
        file.Close();
        return result;
    }
    const testsupport::CTempFolder& Folder() const { return m_folder; }

private:
    testsupport::CTempFolder m_folder;
};

inline DWORD Load32(const std::string& bytes, size_t at) {
    return static_cast<DWORD>(static_cast<BYTE>(bytes[at])) |
           (static_cast<DWORD>(static_cast<BYTE>(bytes[at + 1])) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(bytes[at + 2])) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(bytes[at + 3])) << 24);
}

// A save chunk header with a CRC that checks.
inline std::string ChunkHeader(DWORD tag, DWORD version, DWORD size) {
    BYTE header[14];
    le::Store32(header, tag);
    le::Store32(header + 4, version);
    le::Store32(header + 8, size);
    WORD crc = GetCrc16Init();
    CalcCrc16(header, 12, &crc);
    header[12] = crc16::StoredHigh(crc);
    header[13] = crc16::StoredLow(crc);
    return std::string(reinterpret_cast<const char*>(header), sizeof(header));
}

} // namespace gamesave
