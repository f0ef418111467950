// The dungeon's data tables in "DG.arc": floor data, the step-count and choice tables, the
// floors' gathering lists and map layers, and the staged-scene file list.
#pragma once

#include "game/datachar/TableLayouts.h"
#include "lib/app/File.h"

inline constexpr WCHAR kDungeonArchive[] = u"DG.arc";

// Opens a plain file of the data folder for reading: a bare file name only (no separator, no
// "." or ".."); E_INVALIDARG when it is refused or cannot be opened.
HRESULT OpenDungeonPlainFile(const WCHAR* name, CRWFile* file);
// Opens the member of the dungeon archive (a loose copy first) and gives its size.
HRESULT OpenDungeonMember(const WCHAR* name, CArchiveReader* file, DWORD* size);

// A table of the dungeon archive: the member first (a loose copy, then the archive), else the
// name as a plain file of the data folder.
template <class T> class TLsBinary2DG : public TLayoutTable<T> {
public:
    explicit TLsBinary2DG(const STableLayout& layout) : TLayoutTable<T>(layout) {}
    ~TLsBinary2DG() override = default;

    // The table read from the file's position, then checked.
    HRESULT Load(HANDLE file, DWORD maxBytes = 0xFFFFFFFF);
    HRESULT Load(const WCHAR* name);
    HRESULT LoadFile(const WCHAR* path);

protected:
    // Run after a complete read; a refusal releases the table.
    virtual HRESULT CheckLoaded() { return S_OK; }
};

class CFloorDataTable : public TLsBinary2DG<SFloorDataTable> {
public:
    CFloorDataTable() : TLsBinary2DG(kFloorDataLayout) {}
    // The first floor whose chapter is the place; a place without a floor logs and answers
    // the record count.
    HRESULT GetShouTopFloor(DWORD place, INT32* floor) const;
};

class CHosuuTable : public TLsBinary2DG<SHosuuTable> {
public:
    CHosuuTable() : TLsBinary2DG(kHosuuLayout) {}
    // A step count drawn for table 0 to 2 (-1 for another table).
    INT32 Choice(DWORD table) const;
    bool CheckChange(DWORD table, INT32 count) const;
};

class COtherChoiseTable : public TLsBinary2DG<SOtherChoiseTable> {
public:
    COtherChoiseTable() : TLsBinary2DG(kOtherChoiseLayout) {}
    DWORD ChoiceEnemy(DWORD mode) const;
    bool ChoiceGetStar(DWORD table, DWORD enemyClass) const;
    bool ChoiceUseStar(DWORD table, DWORD enemyClass) const;
    bool ChoiceSaisyuEntyou(DWORD table, DWORD count) const;
    bool ChoiceSaisyuStar(DWORD table) const;

private:
    // The percent test on one field; a record that was not read answers false.
    bool TestField(DWORD table, DWORD field, const WCHAR* caller) const;
};

constexpr DWORD kSaisyuNameChars = 32;

class CSaisyuItemList : public TLsBinary2DG<SSaisyuItemList> {
public:
    CSaisyuItemList() : TLsBinary2DG(kSaisyuItemListLayout) {}
    // Points count from 1. 0 and the kind, or 1 and nothing written.
    DWORD GetKind(INT32 point, WORD* kind) const;
    // 0 when an entry was drawn (its name in name, kSaisyuNameChars units), else 1.
    DWORD Choice(INT32 point, WCHAR* name, INT32 bonus) const;
};

class CEnsyutuFileList : public TLsBinary2DG<SEnsyutuFileList> {
public:
    CEnsyutuFileList() : TLsBinary2DG(kEnsyutuFileListLayout) {}
    // The file of a stage (0 to 3) and side (0 name A, 1 name B), or null for "なし", an empty
    // name or a record that does not exist.
    const WCHAR* GetName(DWORD id, DWORD stage, DWORD side) const;
};

// Where a name means "nothing".
bool IsNoneName(const WCHAR* name);

// ---- template members ----

template <class T> HRESULT TLsBinary2DG<T>::Load(HANDLE file, DWORD maxBytes) {
    HRESULT hr = TLsBinary2<T>::Load(file, maxBytes);
    if (SUCCEEDED(hr)) {
        hr = CheckLoaded();
        if (FAILED(hr)) {
            this->Release();
        }
    }
    return hr;
}

template <class T> HRESULT TLsBinary2DG<T>::Load(const WCHAR* name) {
    this->Release();
    CArchiveReader member;
    DWORD size = 0;
    if (SUCCEEDED(OpenDungeonMember(name, &member, &size))) {
        const HRESULT hr = Load(member.GetHandle(), size);
        member.Close();
        return hr;
    }
    return LoadFile(name);
}

template <class T> HRESULT TLsBinary2DG<T>::LoadFile(const WCHAR* path) {
    this->Release();
    CRWFile file;
    HRESULT hr = OpenDungeonPlainFile(path, &file);
    if (FAILED(hr)) {
        return hr;
    }
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (SUCCEEDED(hr)) {
        hr = Load(file.GetHandle(), size);
    }
    file.Close();
    return hr;
}
