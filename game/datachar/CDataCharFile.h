// An open member of a data archive (a loose file in the data folder first, then the entry).
#pragma once

#include "lib/app/File.h"

class CDataCharFile {
public:
    CDataCharFile() = default;
    virtual ~CDataCharFile() = default;
    CDataCharFile(const CDataCharFile&) = delete;
    CDataCharFile& operator=(const CDataCharFile&) = delete;

    virtual HANDLE GetHandle() { return m_File.GetHandle(); }
    virtual HANDLE GetFileHandle() { return GetHandle(); }

    // fromArchive (may be null) tells whether the member came from the archive.
    HRESULT Open(const WCHAR* archive, const WCHAR* member, bool* fromArchive);
    void Close() { m_File.Close(); }
    // The member's size in bytes.
    HRESULT GetSize32(DWORD* size) { return m_File.GetSize32(size); }

private:
    CArchiveReader m_File;
};
