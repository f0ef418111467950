/*
 * Holds the named skins and the image-set names, and fills both from one definition file.
 * LoadWindowSkin builds the path, opens the file and hands the handle to Load, which runs the
 * parser over the skin grammar with the database itself as context. The statement handlers call
 * back into AddSkin and AddImageSetName while the parse state exists. Other code then finds skins
 * by name through FindSkinData or FindSkinIndex. A new Load empties both lists first, so skin
 * pointers from before it must not be kept.
 */
#include "common/windowcontrol/AdvWindowSkinDatabase.h"

#include <algorithm>
#include <new>

#include "common/Folders.h"
#include "common/utilitys/DataFile.h"
#include "common/windowcontrol/AdvWindowSkinGrammar.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/user/DefFileFormA.h"
#include "platform/base/File.h"
#include "platform/base/Format.h"
#include "platform/base/LastError.h"
#include "platform/base/NameCompare.h"
#include "platform/base/Text.h"

AdvWindow::CSkinDatabase g_SkinDatabase;

namespace {

constexpr WCHAR kSkinBaseName[] = u"skin";

void LogError(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
}

} // namespace

namespace AdvWindow {

// The length test comes before the copy because m_Name has room for kSkinNameMaxChars characters
// plus the terminator, which length + 1 carries along.
HRESULT CSkinDatabase::CSkinData::SetName(const WCHAR* name) {
    if (name == nullptr || mirabu::WStrLen(name) > kSkinNameMaxChars) {
        LogError(SRCLOC);
        return E_INVALIDARG;
    }
    const size_t length = mirabu::WStrLen(name);
    std::copy(name, name + length + 1, m_Name);
    return S_OK;
}

HRESULT CSkinDatabase::Load(HANDLE file, DWORD size, bool compiled) {
    Clear();
    m_ParseState.reset(new (std::nothrow) SSkinParseState());
    if (m_ParseState == nullptr) {
        LogError(SRCLOC);
        return E_OUTOFMEMORY;
    }
    // On failure the parse state and the skins read so far stay in place until the next Clear or
    // Load.
    const HRESULT hr = DefFileParse(file, size, compiled, GetSkinRootTable(), nullptr, this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_ParseState.reset();
    return S_OK;
}

void CSkinDatabase::Clear() {
    m_ParseState.reset();
    m_Skins.clear();
    m_ImageSetNames.clear();
}

CSkinDatabase::CSkinData* CSkinDatabase::AddSkin(const WCHAR* name, HRESULT* result) {
    HRESULT hr = E_FAIL;
    CSkinData* skin = nullptr;
    if (name == nullptr || mirabu::WStrLen(name) > kSkinNameMaxChars ||
        FindSkin(name, nullptr) >= 0) {
        LogError(SRCLOC);
    } else {
        // A list keeps the address of its elements, so the returned pointer survives later
        // additions. The name was checked before this point, while the blank entry was not yet in
        // the list.
        CSkinData& added = m_Skins.emplace_back();
        hr = added.CopyFrom(m_DefaultSkin);
        if (SUCCEEDED(hr)) {
            hr = added.SetName(name);
        }
        if (SUCCEEDED(hr)) {
            skin = &added;
        } else {
            LogPrintfHr(hr, SRCLOC, LogLevelError, u"copy faild");
            m_Skins.pop_back();
        }
    }
    if (result != nullptr) {
        *result = hr;
    }
    return skin;
}

// The index counts skins in the order they were added. On a miss, out is left as it was.
INT32 CSkinDatabase::FindSkin(const WCHAR* name, CSkinData** out) const {
    if (name == nullptr) {
        LogError(SRCLOC);
        return -1;
    }
    const std::u16string_view wanted(name);
    INT32 index = 0;
    for (const CSkinData& skin : m_Skins) {
        if (wanted == skin.GetName()) {
            if (out != nullptr) {
                *out = const_cast<CSkinData*>(&skin);
            }
            return index;
        }
        ++index;
    }
    return -1;
}

INT32 CSkinDatabase::AddImageSetName(const WCHAR* name) {
    if (name == nullptr) {
        LogError(SRCLOC);
        return -1;
    }
    const INT32 found = FindImageSetIndex(name);
    if (found >= 0) {
        return found;
    }
    // New names go to the end, so indexes given out earlier keep their meaning until Clear.
    m_ImageSetNames.emplace_back(name);
    return static_cast<INT32>(m_ImageSetNames.size() - 1);
}

INT32 CSkinDatabase::FindImageSetIndex(const WCHAR* name) const {
    if (name == nullptr) {
        LogError(SRCLOC);
        return -1;
    }
    for (size_t i = 0; i < m_ImageSetNames.size(); ++i) {
        if (mirabu::CompareNamesNoCase(m_ImageSetNames[i], name) == 0) {
            return static_cast<INT32>(i);
        }
    }
    return -1;
}

// The pointer leads into the stored string; adding another name may move the strings and end its
// validity.
const WCHAR* CSkinDatabase::GetImageSetNameAt(DWORD index) const {
    if (index >= m_ImageSetNames.size()) {
        LogError(SRCLOC);
        return nullptr;
    }
    return m_ImageSetNames[index].c_str();
}

} // namespace AdvWindow

HRESULT LoadWindowSkin() {
    WCHAR base[MAX_PATH];
    // With MAX_PATH at 260, a result of 258 passes and 259 is refused.
    if (mirabu::FormatW(base, MAX_PATH, u"%s%s", g_DataFolder, kSkinBaseName) >=
        static_cast<int>(MAX_PATH) - 1) {
        LogError(SRCLOC);
        return E_FAIL;
    }
    WCHAR path[MAX_PATH];
    bool compiled = false;
    HRESULT hr = FindDefFile(path, base, &compiled);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        hr = HResultFromLastError();
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    DWORD high = 0;
    const DWORD size = GetFileSize(file, &high);
    // INVALID_FILE_SIZE can also be the low half of a real size, so the last error decides whether
    // the call failed.
    if (size == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        hr = HResultFromLastError();
        LogHResultError(SRCLOC, hr);
        CloseHandle(file);
        return hr;
    }
    hr = g_SkinDatabase.Load(file, size, compiled);
    CloseHandle(file);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

AdvWindow::CSkinDatabase::CSkinData* FindSkinData(const WCHAR* name) {
    AdvWindow::CSkinDatabase::CSkinData* skin = nullptr;
    if (g_SkinDatabase.FindSkin(name, &skin) < 0) {
        LogError(SRCLOC);
        return nullptr;
    }
    return skin;
}

INT32 FindSkinIndex(const WCHAR* name) {
    const INT32 index = g_SkinDatabase.FindSkin(name, nullptr);
    if (index < 0) {
        LogError(SRCLOC);
    }
    return index;
}
