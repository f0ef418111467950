/*
 * Turns a scene parameter list file into text and builds one from command-line items, with the
 * byte layout left to CLocalSceneParamList. A dump takes the file in twice: the list's reader
 * checks and parses it, while the raw bytes supply the file size and the version words. One
 * running offset ties the two together, so records have to be printed in file order, the main
 * record first. A build starts from an initialised list and applies the items in order to a
 * current record, and the file is written only once every item has been accepted.
 */
#include "tools/savetool/SceneList.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "common/savecontrol/LocalSceneParam.h"
#include "common/savecontrol/SaveFile.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/File.h"
#include "platform/base/Text.h"

namespace savetool {

namespace {

constexpr size_t kListHeadSize = 20; // the chunk header, the count and its CRC
constexpr size_t kLimit = 64u << 20;

std::string Hex(DWORD v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

std::string Quoted(const WCHAR* text) {
    return "\"" + mirabu::Utf16ToUtf8(text) + "\"";
}

// The ids are joined with commas, so path 1, 2 prints as "[1,2]" and an empty path as "[]". The
// "thread" item takes the same path with dots, "1.2".
std::string PathText(const CLocalSceneParam& record) {
    std::string text = "[";
    for (DWORD i = 0; i < record.GetThreadPathLength(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(record.GetThreadPath()[i]);
    }
    return text + "]";
}

// Reads a little-endian word from the raw image. An offset with fewer than four bytes left gives
// 0, which the caller cannot tell from a stored 0.
DWORD StoredWord(const std::string& image, size_t at) {
    return at + 4 <= image.size() ? le::Load32(reinterpret_cast<const BYTE*>(image.data() + at))
                                  : 0;
}

// On entry *at must be the offset of this record's LSNP block. It moves on by the fixed block
// sizes and ends behind the last call frame, where the next record begins. It also locates the
// version words, so a skipped or reordered step would spoil each later offset and version.
void DumpRecord(const CLocalSceneParam& r, const std::string& image, size_t* at,
                std::ostream& out) {
    const SLocalSceneRecord& b = r.GetRecordBlock();
    std::string id;
    for (BYTE v : b.scriptId) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", v);
        id += hex;
    }
    out << "LSNP at " << *at << ": version " << StoredWord(image, *at + 4) << ", path "
        << PathText(r) << ", scenario " << Quoted(b.scenarioName) << ", offset "
        << Hex(b.codeOffset) << ", argument " << b.argumentFlag << ", title " << Quoted(b.saveTitle)
        << ", label " << Quoted(b.restoreLabel) << ", script id " << id << ", value "
        << b.scriptValue << ", font " << b.fontSize << " " << Hex(b.fontColour) << " "
        << Hex(b.fontSubColour) << " " << Hex(b.fontSubColour2) << ", output " << b.textOutput
        << ", bust-up " << b.bustupAlignment << ", titles " << b.titleStackDepth << "\n";
    *at += LSNP_RECORD_SIZE;
    out << "CLST at " << *at << ": version " << StoredWord(image, *at + 4) << ", "
        << r.GetCallDepth() << " frames\n";
    *at += CLST_HEADER_SIZE;
    for (DWORD i = 0; i < r.GetCallDepth(); ++i) {
        const SCallFrame* f = r.GetCallFrame(i);
        out << "  frame " << i << " at " << *at << ": " << Quoted(f->scenarioName) << " return "
            << Quoted(f->returnLabel) << " argument " << f->argumentFlag << "\n";
        *at += CLST_FRAME_SIZE;
    }
}

// Base 0 lets the prefix choose the radix: "16", "0x10" and "020" all give 16. The whole text must
// be used up, and "-1" wraps to a huge value that the range check refuses. On failure *value is
// left alone.
bool ParseNumber(const std::string& text, DWORD* value) {
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || v > 0xFFFFFFFFull) {
        return false;
    }
    *value = static_cast<DWORD>(v);
    return true;
}

bool ParsePath(const std::string& text, std::vector<WORD>* path) {
    size_t start = 0;
    // With "3.12" the first pass takes "3" and moves start to 2; the second finds no dot and takes
    // the rest, "12". The test is <= so that a trailing dot, as in "3.", still yields an empty
    // last piece, which ParseNumber refuses.
    while (start <= text.size()) {
        const size_t dot = text.find('.', start);
        DWORD id = 0;
        if (!ParseNumber(text.substr(start, dot - start), &id) || id > 0xFFFF) {
            return false;
        }
        path->push_back(static_cast<WORD>(id));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return true;
}

// One item on the record; S_OK, the list's refusal, or E_INVALIDARG for an unknown item.
HRESULT ApplyItem(CLocalSceneParamList* list, CLocalSceneParam** record, const std::string& item) {
    // Only the first '=' splits, so a value may contain more of them. Without one the whole item
    // is the key and the value is empty, which is how "push-title" is given.
    const size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    const std::u16string wide = mirabu::Utf8ToUtf16(value);
    DWORD number = 0;
    if (key == "thread") {
        std::vector<WORD> path;
        if (!ParsePath(value, &path)) {
            return E_INVALIDARG;
        }
        // The caller's record pointer is handed on, so that the items after this one go to the new
        // thread's record. No item leads back to the main record; its own items must come first.
        return list->Add(path.data(), static_cast<DWORD>(path.size()), record);
    }
    if (key == "scenario") {
        return (*record)->SetScenarioName(wide.c_str());
    }
    if (key == "label") {
        return (*record)->SetRestoreLabel(wide.c_str());
    }
    if (key == "title") {
        return (*record)->SetSaveTitle(wide.c_str(), static_cast<INT32>(wide.size()));
    }
    if (key == "push-title") {
        return (*record)->PushSaveTitle();
    }
    if (key == "call") {
        const size_t c1 = value.find(',');
        // Without a first comma the second search is skipped, since npos + 1 would wrap to 0. For
        // "scene,label,1" c1 is 5 and c2 is 11, giving "scene", five characters from 6, and the
        // number from 12. A further comma ends up in the number and is refused.
        const size_t c2 = c1 == std::string::npos ? c1 : value.find(',', c1 + 1);
        if (c2 == std::string::npos || !ParseNumber(value.substr(c2 + 1), &number)) {
            return E_INVALIDARG;
        }
        SCallFrame frame;
        mirabu::WStrCopy(frame.scenarioName, kSceneNameChars,
                         mirabu::Utf8ToUtf16(value.substr(0, c1)));
        mirabu::WStrCopy(frame.returnLabel, kSceneNameChars,
                         mirabu::Utf8ToUtf16(value.substr(c1 + 1, c2 - c1 - 1)));
        frame.argumentFlag = number;
        return (*record)->PushCallFrame(&frame);
    }
    // Keys below this point take a number; those with text values or none must be handled above
    // it.
    if (!ParseNumber(value, &number)) {
        return E_INVALIDARG;
    }
    if (key == "offset") {
        (*record)->SetCodeOffset(number);
        return S_OK;
    }
    if (key == "value") {
        (*record)->SetScriptValue(number);
        return S_OK;
    }
    if (key == "font") {
        return (*record)->SetFontSize(number);
    }
    return E_INVALIDARG;
}

} // namespace

HRESULT WriteSceneListFile(const std::u16string& path, const CLocalSceneParamList& list) {
    return WriteSaveFile(path.c_str(), [&list](HANDLE handle) {
        CRWFile file;
        HRESULT hr = file.AttachHandle(handle);
        if (SUCCEEDED(hr)) {
            hr = list.Write(&file);
        }
        return hr;
    });
}

// A file that cannot be read gives false too, the same answer as for a foreign one.
bool IsSceneListFile(const std::u16string& path) {
    std::string head;
    return mirabu::ReadWholeFile(path, &head, kLimit) && head.size() >= 4 &&
           head.compare(0, 4, "LSLh") == 0;
}

HRESULT VerifySceneList(const std::u16string& path) {
    CRWFile file;
    HRESULT hr = file.Open(path.c_str(), true, false, false);
    if (SUCCEEDED(hr)) {
        CLocalSceneParamList list;
        hr = list.Read(&file);
    }
    return hr;
}

bool DumpSceneList(const std::u16string& path, std::ostream& out) {
    std::string image;
    CRWFile file;
    if (!mirabu::ReadWholeFile(path, &image, kLimit) ||
        FAILED(file.Open(path.c_str(), true, false, false))) {
        out << "cannot be opened\n";
        return false;
    }
    CLocalSceneParamList list;
    const HRESULT hr = list.Read(&file);
    // The list is printed only after a successful read, so a refused file yields this single line.
    if (FAILED(hr)) {
        out << "damaged: hr=" << Hex(static_cast<DWORD>(hr)) << " " << GetHResultName(hr) << "\n";
        return false;
    }
    out << "scene list, " << image.size() << " bytes\n";
    out << "LSLh at 0: version " << StoredWord(image, 4) << ", " << list.GetThreadCount()
        << " thread records\n";
    size_t at = kListHeadSize;
    DumpRecord(*list.GetMainRecord(), image, &at, out);
    for (DWORD i = 0; i < list.GetThreadCount(); ++i) {
        DumpRecord(*list.GetThread(i), image, &at, out);
    }
    return true;
}

bool BuildSceneListFile(const std::u16string& path, const std::vector<std::string>& items,
                        std::ostream& err) {
    CLocalSceneParamList list;
    list.Init();
    // Items before the first "thread" change the main record.
    CLocalSceneParam* record = list.GetMainRecord();
    for (const std::string& item : items) {
        const HRESULT hr = ApplyItem(&list, &record, item);
        if (FAILED(hr)) {
            err << "savetool: \"" << item << "\" is refused: hr=" << Hex(static_cast<DWORD>(hr))
                << "\n";
            return false;
        }
    }
    const HRESULT hr = WriteSceneListFile(path, list);
    if (FAILED(hr)) {
        err << "savetool: the list cannot be written: hr=" << Hex(static_cast<DWORD>(hr)) << "\n";
        return false;
    }
    return true;
}

} // namespace savetool
