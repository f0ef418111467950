/*
 * Opens a member of a data archive, refusing null names before the file is touched and logging a
 * failed open with both names, so the log shows which table is concerned.
 */
#include "game/datachar/CDataCharFile.h"

#include "common/utilitys/DataFile.h"
#include "lib/app/Logger.h"

HRESULT CDataCharFile::Open(const WCHAR* archive, const WCHAR* member, bool* fromArchive) {
    if (archive == nullptr || member == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = OpenDataFile(&m_File, archive, member, fromArchive);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"DataChar File Open Error. (%s - %s)",
                           archive, member);
    }
    return S_OK;
}
