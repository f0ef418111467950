// What every file the program saves for the player shares: the container header that marks it
// as ours ("QUON", the product signature, a kind and two version words), the exact reads and
// writes with a running CRC that its readers and writers use, and the one writer of such files,
// which never leaves a file half written in place of the previous one.
#pragma once

#include <functional>
#include <string>

#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

// Save data of a version this program does not read.
constexpr HRESULT HR_SAVE_VERSION = MakeHr(0x8004020Au);
// The program's codes for a save file that could not be written because it is in use or the
// access right is missing; a fatal report then says writing failed, not reading.
constexpr HRESULT HR_WRITE_IN_USE = MakeHr(0x80040207u);
constexpr HRESULT HR_WRITE_DENIED = MakeHr(0x80040209u);
// A failed write's result in those codes where they apply; other results as they are.
HRESULT AsWriteFailure(HRESULT hr);

inline constexpr char SAVE_MAGIC[4] = {'Q', 'U', 'O', 'N'};
inline constexpr char SAVE_SIGNATURE[14] = {'M', 'i', 'r', 'a', 'b', 'u', 'O',
                                            'v', 'e', 'r', 't', 'u', 'r', 'e'};
inline constexpr char SAVE_KIND_GLOBAL[4] = {'g', 'L', 'B', 'L'};
inline constexpr char SAVE_KIND_LOCAL[4] = {'L', 'o', 'C', 'L'};
inline constexpr char SAVE_KIND_SETTINGS[4] = {'S', 'Y', 'S', 'M'};

// The version words a writer stores; a slot's first word may also be the later one.
constexpr DWORD SAVE_VERSION = 0x00010000;
constexpr DWORD SAVE_VERSION_LOCAL_LATER = 0x00010100;

constexpr DWORD SAVE_START_SIZE = 18;       // magic and signature, under no CRC
constexpr DWORD GLOBAL_CONTAINER_SIZE = 32; // kind, two version words, CRC
constexpr DWORD LOCAL_CONTAINER_SIZE = 36;  // and the size of the slot's head before the CRC

// S_OK for the two first version words a slot may carry; else "error" and HR_SAVE_VERSION.
HRESULT CheckLocalSaveVersion(DWORD version);

// Exact reads and writes at the file's position, run through crc when it is given. A read that
// meets the end of the file fails with 0x80070026, a short write with 0x8007001D, anything else
// with the system's error; every failure is logged.
HRESULT ReadSaveBytes(HANDLE file, void* buffer, DWORD size, WORD* crc);
HRESULT WriteSaveBytes(HANDLE file, const void* buffer, DWORD size, WORD* crc);
// The two CRC bytes, high byte first.
HRESULT WriteSaveCrc(HANDLE file, WORD crc);
// Reads the two stored bytes through crc; 0x8007049C ("error") unless the record comes back to 0.
HRESULT CheckSaveCrc(HANDLE file, WORD* crc);
HRESULT GetSavePosition(HANDLE file, LONGLONG* position);
HRESULT SetSavePosition(HANDLE file, LONGLONG position);

// Where a slot's container size is patched once the slot's head is written: the file position
// of the size field and the running CRC before it.
struct SContainerSizeField {
    LONGLONG position = 0;
    WORD crc = 0;
};

// The container header of a global save (sizeField null) or a slot save (sizeField receives the
// place of the size, written as 0 for now), at the file's position.
HRESULT WriteContainerHeader(HANDLE file, const char (&kind)[4], SContainerSizeField* sizeField);
// Stores the low 32 bits of the file's current position as the slot's container size with the
// header CRC that covers it, and leaves the position where it was.
HRESULT PatchContainerSize(HANDLE file, const SContainerSizeField& sizeField);

struct SContainerHeader {
    DWORD firstVersion = 0;
    DWORD secondVersion = 0;
    DWORD size = 0; // slot saves only
};
// Checks the header of the kind at the file's position, in the order magic, signature, kind,
// CRC, versions: 0x8007049C for a foreign or damaged header, HR_SAVE_VERSION for a slot of
// another first version; nothing after the header is read.
HRESULT ReadContainerHeader(HANDLE file, const char (&kind)[4], SContainerHeader* header);

// The one writer of the player's files. The body goes into a temporary file in the target's
// folder, named after the target with ".tmp" behind it (so no reader of save files ever takes
// it), through its handle; the temporary is flushed, closed and renamed over the target with
// write-through. A failure at any point deletes only the temporary: the target keeps its
// previous contents. A temporary left behind by a run that was killed is simply written over.
class CSaveFileWriter {
public:
    CSaveFileWriter() = default;
    // An unfinished or uncommitted temporary is deleted.
    ~CSaveFileWriter();
    CSaveFileWriter(const CSaveFileWriter&) = delete;
    CSaveFileWriter& operator=(const CSaveFileWriter&) = delete;

    // Creates the temporary for path (read and write access, shared with nobody); a path that
    // leaves no room for the temporary's name is refused with ERROR_FILENAME_EXCED_RANGE.
    HRESULT Create(const WCHAR* path);
    HANDLE GetHandle() const { return m_hFile; }
    // Flushes and closes the temporary; the target is not touched yet.
    HRESULT Finish();
    // Finishes when needed, then renames the temporary over the target.
    HRESULT Commit();
    // Closes and deletes the temporary.
    void Discard();

private:
    std::u16string m_Target;
    std::u16string m_Temporary;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    bool m_Pending = false; // a temporary exists that is not yet renamed
};

// Writes a whole file through the writer: body writes at the temporary's handle.
using SaveFileBody = std::function<HRESULT(HANDLE file)>;
HRESULT WriteSaveFile(const WCHAR* path, const SaveFileBody& body);
