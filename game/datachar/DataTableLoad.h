// The common way a table class loads itself from a member of a data archive.
#pragma once

#include "game/datachar/CDataCharFile.h"
#include "lib/app/Logger.h"

// Releases the table, opens the member and reads the table from it. Every failure leaves the
// table empty and is logged at the caller's location. The caller empties its own index first
// and builds it afterwards.
template <class Table>
HRESULT LoadTableFromArchive(Table* table, const SSrcLocation* at, const WCHAR* archive,
                             const WCHAR* member) {
    if (archive == nullptr || member == nullptr) {
        return LogPrintfHr(E_INVALIDARG, at, LogLevelError, u"error");
    }
    table->Release();
    CDataCharFile file;
    HRESULT hr = file.Open(archive, member, nullptr);
    DWORD size = 0;
    if (SUCCEEDED(hr)) {
        hr = file.GetSize32(&size);
    }
    if (FAILED(hr)) {
        table->Release();
        return LogPrintfHr(hr, at, LogLevelError, u"error");
    }
    hr = table->Load(file.GetFileHandle(), size);
    if (FAILED(hr)) {
        table->Release();
        return LogPrintfHr(hr, at, LogLevelError, u"%s Load Error. (%s - %s)", u"", archive,
                           member);
    }
    file.Close();
    return S_OK;
}

// Adds every record of table under the name key(record) gives, keeping only the first record
// of a name. Answers the first failing add.
template <class Table, class Map, class Key>
HRESULT IndexTableByName(Table* table, Map* index, Key key) {
    for (DWORD i = 0; i < table->GetCount(); ++i) {
        auto* record = table->GetRecord(i);
        if (index->Find(key(*record)) != nullptr) {
            continue;
        }
        const HRESULT hr = index->Add(key(*record), record);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}
