/*
 * Keeps an ordered list of face commands and turns it into a checksummed block and back. Save
 * writes the tag and count with one CRC, then the fixed-size records with a second; Load reads the
 * same layout, checks each part as it goes and refills the list through AddCommand. Two commands
 * make 10 + 48 + 2 = 60 bytes, an empty list 12.
 */
#include "common/windowcontrol/face/AdvFaceWindowSaveData.h"

#include <cstring>

#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")
#define LOG_HR(hr) LogPrintfHr(hr, SRCLOC, LogLevelError, u"error")

namespace AdvFaceWindow {

namespace {

constexpr BYTE kTag[4] = {'F', 'A', 'M', 's'};

// Field n takes bytes 4n to 4n + 3, so slot lies at 4 to 7. LoadCommand mirrors this layout and
// must change with it.
void StoreCommand(BYTE* out, const SFaceCommand& c) {
    const DWORD words[6] = {c.kind, c.slot, c.a, c.b, c.c, c.d};
    for (DWORD i = 0; i < 6; ++i) {
        le::Store32(out + 4 * i, words[i]);
    }
}

// The braces fill the fields in declared order, so reordering SFaceCommand would shift the values.
SFaceCommand LoadCommand(const BYTE* in) {
    return {le::Load32(in),      le::Load32(in + 4),  le::Load32(in + 8),
            le::Load32(in + 12), le::Load32(in + 16), le::Load32(in + 20)};
}

// High byte first: Load runs its CRC over these two bytes as well and expects it to end at 0.
HRESULT WriteStoredCrc(CRWFile* file, WORD crc) {
    const BYTE bytes[2] = {crc16::StoredHigh(crc), crc16::StoredLow(crc)};
    return file->Write(bytes, 2);
}

} // namespace

HRESULT CFaceSaveData::AddCommand(const SFaceCommand* command) {
    if (command == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    m_Commands.push_back(*command);
    return S_OK;
}

HRESULT CFaceSaveData::CopyFrom(const CFaceSaveData* other) {
    if (other == nullptr) {
        LOG_ERROR();
        return E_INVALIDARG;
    }
    // Clear would otherwise empty the very list about to be copied.
    if (other == this) {
        return S_OK;
    }
    Clear();
    for (const SFaceCommand& c : other->m_Commands) {
        const HRESULT hr = AddCommand(&c);
        if (FAILED(hr)) {
            return LOG_HR(hr);
        }
    }
    return S_OK;
}

HRESULT CFaceSaveData::Save(HANDLE handle) const {
    CRWFile file;
    HRESULT hr = file.AttachHandle(handle);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    BYTE header[8];
    std::memcpy(header, kTag, 4);
    le::Store32(header + 4, static_cast<DWORD>(m_Commands.size()));
    WORD crc = 0;
    hr = file.WriteCrc(header, 8, &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteStoredCrc(&file, crc);
    }
    // The records' CRC starts afresh, so that Load can check the header before it reads them.
    crc = 0;
    for (size_t i = 0; i < m_Commands.size() && SUCCEEDED(hr); ++i) {
        BYTE record[kFaceCommandSize];
        StoreCommand(record, m_Commands[i]);
        hr = file.WriteCrc(record, kFaceCommandSize, &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteStoredCrc(&file, crc);
    }
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    return S_OK;
}

HRESULT CFaceSaveData::Load(HANDLE handle) {
    Clear();
    CRWFile file;
    HRESULT hr = file.AttachHandle(handle);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    BYTE header[kFaceSaveHeaderSize];
    WORD crc = 0;
    hr = file.ReadCrc(header, 4, &crc);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // Tested before the other six header bytes are read, so a block of another kind fails here.
    if (std::memcmp(header, kTag, 4) != 0) {
        return LOG_HR(HR_RECORD_CHECK);
    }
    hr = file.ReadCrc(header + 4, 6, &crc);
    if (FAILED(hr)) {
        return LOG_HR(hr);
    }
    // Those six bytes were the count and the stored CRC, so a matching header leaves 0. The count
    // is used only after this.
    if (crc != 0) {
        return LOG_HR(HR_RECORD_CHECK);
    }
    // Record by record: a count larger than the file ends in a failed read.
    const DWORD count = le::Load32(header + 4);
    crc = 0;
    for (DWORD i = 0; i < count; ++i) {
        BYTE record[kFaceCommandSize];
        hr = file.ReadCrc(record, kFaceCommandSize, &crc);
        if (SUCCEEDED(hr)) {
            const SFaceCommand command = LoadCommand(record);
            hr = AddCommand(&command);
        }
        if (FAILED(hr)) {
            // Records read before the failure are dropped, so no partial list remains.
            Clear();
            return LOG_HR(hr);
        }
    }
    BYTE stored[2];
    hr = file.ReadCrc(stored, 2, &crc);
    if (FAILED(hr)) {
        Clear();
        return LOG_HR(hr);
    }
    // The records are in the list before their CRC can be checked, so a mismatch has to empty it
    // again.
    if (crc != 0) {
        Clear();
        return LOG_HR(HR_RECORD_CHECK);
    }
    return S_OK;
}

} // namespace AdvFaceWindow
