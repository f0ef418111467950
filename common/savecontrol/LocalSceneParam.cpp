/*
 * Keeps the script position, titles and text settings of the main script thread and of the further
 * threads, and moves them to and from a save file. A CLocalSceneParam holds one record and a call
 * stack; CLocalSceneParamList owns the main one and the others, sorted by thread path so that a
 * parent comes before its children. Init gives the main record its path before threads are added.
 * Write puts out the thread count, the main record and then the threads in sorted order, and Read
 * relies on that order because Add refuses a thread whose parent is not there yet.
 */
#include "common/savecontrol/LocalSceneParam.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/savecontrol/SaveDataChunk.h"
#include "common/savecontrol/SaveFile.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"

namespace {

constexpr const WCHAR* kDefaultScenario = u"main";
constexpr DWORD kDefaultFontSize = 100;
constexpr DWORD kDefaultFontColour = 0xFFFFFF;
constexpr DWORD kDefaultFontSubColour = 0x99373E;
constexpr DWORD kMinFontSize = 10;
constexpr DWORD kMaxFontSize = 1000;
// The last element of a title array is kept for the terminator.
constexpr DWORD kTitleMaxChars = kSaveTitleChars - 1;

// Tags are stored low byte first: 0x504E534C goes into the file as 4C 53 4E 50, the letters LSNP.
constexpr DWORD kRecordTag = 0x504E534C; // "LSNP"
constexpr DWORD kRecordVersion = 1;
constexpr DWORD kCallStackTag = 0x54534C43; // "CLST"
constexpr DWORD kListTag = 0x684C534C;      // "LSLh"
// Sizes in the file, without a terminator: the 64 characters of a name take 128 bytes, the 18 of a
// title 36.
constexpr DWORD kStoredNameBytes = kSceneNameStoredChars * 2;
constexpr DWORD kStoredTitleBytes = kSaveTitleStoredChars * 2;
// Tag and version, then the fields up to the CRC.
constexpr DWORD kRecordHeadSize = 8;
// The fields VisitRecordFields lists must add up to exactly this many bytes, or the codecs stop
// short of the record buffer's end or run past it.
constexpr DWORD kRecordFieldsSize = LSNP_RECORD_SIZE - kRecordHeadSize - 2;
// The least a thread record takes in a file: "LSNP" and an empty "CLST".
constexpr UINT64 kThreadRecordMinSize = LSNP_RECORD_SIZE + CLST_HEADER_SIZE;

// Stops at limit without looking at text[limit], so an array with no terminator gives limit.
size_t TextLength(const WCHAR* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != 0) {
        ++n;
    }
    return n;
}

// A name the records keep whole: at most 64 characters.
bool FitsStoredName(const WCHAR* text) {
    // Looking one character past the limit is enough: 64 characters give 64 and pass, 65 or more
    // give 65 and fail without the rest being read.
    return TextLength(text, kSceneNameStoredChars + 1) <= kSceneNameStoredChars;
}

// Cuts src to capacity - 1 characters and zeroes the rest of dest, so nothing of an older, longer
// text stays behind it. capacity must be at least 1, or capacity - 1 wraps.
void CopyText(WCHAR* dest, size_t capacity, const WCHAR* src) {
    const size_t n = TextLength(src, capacity - 1);
    std::copy(src, src + n, dest);
    std::fill(dest + n, dest + capacity, WCHAR(0));
}

// A name too long for the file is refused, not cut, and dest stays as it was. at carries the
// setter's source location, so a null name is logged under the setter and not under this helper.
HRESULT SetName(WCHAR (&dest)[kSceneNameChars], const WCHAR* src, const SSrcLocation* at) {
    if (src == nullptr) {
        return LogPrintfHr(E_INVALIDARG, at, LogLevelError, u"error");
    }
    if (!FitsStoredName(src)) {
        return HR_INSUFFICIENT_BUFFER; // the caller logs it
    }
    CopyText(dest, kSceneNameChars, src);
    return S_OK;
}

// Writes chars units even when the text ends sooner, so text must be an array of at least that
// size. A name that fills all 64 has no terminator in the file.
void StoreText(BYTE* p, const WCHAR* text, DWORD chars) {
    for (DWORD i = 0; i < chars; ++i) {
        le::Store16(p + 2 * i, text[i]);
    }
}

// Adds no terminator; the target needs a zero element of its own after the chars it receives.
void LoadText(const BYTE* p, WCHAR* text, DWORD chars) {
    for (DWORD i = 0; i < chars; ++i) {
        text[i] = le::Load16(p + 2 * i);
    }
}

// The fields of "LSNP" after tag and version, in file order.
template <typename Fn> void VisitRecordFields(Fn&& fn, SLocalSceneRecord& r) {
    // Writing and reading both walk this one list, so the file order is set in a single place.
    // Moving, adding or resizing an entry changes the format, and records already saved under the
    // same kRecordVersion would be misread.
    fn(r.threadPath, sizeof(r.threadPath));
    fn(&r.threadPathLength, 4);
    // Only 18 characters of the current title reach the file, while titleStack below is stored
    // whole. A longer title therefore survives on the stack but comes back cut as saveTitle.
    fn(r.saveTitle, kStoredTitleBytes);
    fn(r.scenarioName, kStoredNameBytes);
    fn(&r.codeOffset, 4);
    fn(&r.argumentFlag, 4);
    fn(r.scriptId, sizeof(r.scriptId));
    fn(r.restoreLabel, kStoredNameBytes);
    fn(r.reservedName1, kStoredNameBytes);
    fn(r.reservedName2, kStoredNameBytes);
    fn(r.reservedName3, kStoredNameBytes);
    fn(r.reservedName4, kStoredNameBytes);
    for (DWORD* value : {&r.reservedValue1, &r.scriptValue, &r.reservedValue2, &r.reservedValue3,
                         &r.fontSize, &r.fontColour, &r.fontSubColour, &r.fontSubColour2,
                         &r.reservedValue4, &r.textOutput, &r.bustupAlignment}) {
        fn(value, 4);
    }
    fn(&r.reservedByte, 1);
    fn(r.titleStack, sizeof(r.titleStack));
    fn(&r.titleStackDepth, 4);
}

// Each field is a run of u8, u16 or u32 values, told by the field's type.
struct SFieldCodec {
    // The next byte to write. Each call moves it on by the bytes stored, so one codec object has
    // to take all the fields in turn.
    BYTE* p;
    void operator()(WORD* v, size_t bytes) {
        for (size_t i = 0; i < bytes / 2; ++i, p += 2) {
            le::Store16(p, v[i]);
        }
    }
    void operator()(WCHAR* v, size_t bytes) {
        StoreText(p, v, static_cast<DWORD>(bytes / 2));
        p += bytes;
    }
    // The rows of the title stack lie next to one another in memory, so they go out as one run of
    // characters.
    void operator()(WCHAR (*v)[kSaveTitleChars], size_t bytes) { operator()(&v[0][0], bytes); }
    // The byte count is ignored: DWORD fields are visited one at a time and take 4 bytes.
    void operator()(DWORD* v, size_t) {
        le::Store32(p, *v);
        p += 4;
    }
    void operator()(BYTE* v, size_t bytes) {
        std::memcpy(p, v, bytes);
        p += bytes;
    }
};

// The reverse of SFieldCodec. Its overloads must move p by the same amount for each field type, or
// the fields after it are read from the wrong place.
struct SFieldDecoder {
    const BYTE* p;
    void operator()(WORD* v, size_t bytes) {
        for (size_t i = 0; i < bytes / 2; ++i, p += 2) {
            v[i] = le::Load16(p);
        }
    }
    void operator()(WCHAR* v, size_t bytes) {
        LoadText(p, v, static_cast<DWORD>(bytes / 2));
        p += bytes;
    }
    void operator()(WCHAR (*v)[kSaveTitleChars], size_t bytes) { operator()(&v[0][0], bytes); }
    void operator()(DWORD* v, size_t) {
        *v = le::Load32(p);
        p += 4;
    }
    void operator()(BYTE* v, size_t bytes) {
        std::memcpy(v, p, bytes);
        p += bytes;
    }
};

// Two names of 128 bytes each put the flag at offset 256 and the reserved byte at 260. That makes
// 261 bytes, which the caller follows with a CRC.
void EncodeFrame(const SCallFrame& frame, BYTE* p) {
    StoreText(p, frame.scenarioName, kSceneNameStoredChars);
    StoreText(p + kStoredNameBytes, frame.returnLabel, kSceneNameStoredChars);
    le::Store32(p + 2 * kStoredNameBytes, frame.argumentFlag);
    p[2 * kStoredNameBytes + 4] = frame.reserved;
}

// Uses the offsets of EncodeFrame; the caller has checked the frame's CRC by then.
void DecodeFrame(const BYTE* p, SCallFrame* frame) {
    LoadText(p, frame->scenarioName, kSceneNameStoredChars);
    LoadText(p + kStoredNameBytes, frame->returnLabel, kSceneNameStoredChars);
    frame->argumentFlag = le::Load32(p + 2 * kStoredNameBytes);
    frame->reserved = p[2 * kStoredNameBytes + 4];
}

// Win32 calls report a missing handle either as INVALID_HANDLE_VALUE or as null, so both are
// refused.
bool IsValidHandle(HANDLE file) {
    return file != INVALID_HANDLE_VALUE && file != nullptr;
}

// The bytes from the file's position to its end.
HRESULT BytesLeft(HANDLE file, UINT64* left) {
    // The readers weigh a stored count against this before they loop on it. At position 400 of
    // 1000 bytes the result is 600; past the end it is 0, not a negative difference turned into a
    // huge UINT64.
    LONGLONG position = 0;
    HRESULT hr = GetSavePosition(file, &position);
    LARGE_INTEGER size{};
    if (SUCCEEDED(hr)) {
        hr = GetFileSizeOfHandle(file, &size);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    *left = size.QuadPart > position ? UINT64(size.QuadPart - position) : 0;
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CLocalSceneParam

void CLocalSceneParam::Reset() {
    // The list finds and sorts a record by its thread path, so the path outlives the reset while
    // the other fields go back to their defaults.
    const SLocalSceneRecord kept = m_Record;
    m_Record = SLocalSceneRecord();
    std::copy(std::begin(kept.threadPath), std::end(kept.threadPath), m_Record.threadPath);
    m_Record.threadPathLength = kept.threadPathLength;
    m_CallStack.clear();
    CopyText(m_Record.scenarioName, kSceneNameChars, kDefaultScenario);
    CopyText(m_Record.reservedName1, kSceneNameChars, kDefaultScenario);
    CopyText(m_Record.reservedName3, kSceneNameChars, kDefaultScenario);
    m_Record.fontSize = kDefaultFontSize;
    m_Record.fontColour = kDefaultFontColour;
    m_Record.fontSubColour = kDefaultFontSubColour;
    m_Record.fontSubColour2 = kDefaultFontSubColour;
}

// Resets the whole record, so it has to come before the other setters. path must not point into
// this record's own array, which is zeroed before the copy.
HRESULT CLocalSceneParam::SetThreadPath(const WORD* path, DWORD length) {
    if (path == nullptr || length == 0 || length > kThreadPathMax) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Reset();
    std::fill(std::begin(m_Record.threadPath), std::end(m_Record.threadPath), WORD(0));
    std::copy(path, path + length, m_Record.threadPath);
    m_Record.threadPathLength = length;
    return S_OK;
}

// The id is the last element of the path: {0, 3, 7} gives 7. A record without a path gives 0, the
// same as the root that Init makes.
WORD CLocalSceneParam::GetThreadId() const {
    const DWORD length = m_Record.threadPathLength;
    return length == 0 || length > kThreadPathMax ? 0 : m_Record.threadPath[length - 1];
}

HRESULT CLocalSceneParam::SetScenarioName(const WCHAR* name) {
    return SetName(m_Record.scenarioName, name, SRCLOC);
}

HRESULT CLocalSceneParam::SetRestoreLabel(const WCHAR* label) {
    return SetName(m_Record.restoreLabel, label, SRCLOC);
}

// id must point to as many bytes as scriptId holds; null clears the stored id.
void CLocalSceneParam::SetScriptId(const BYTE* id) {
    if (id == nullptr) {
        std::memset(m_Record.scriptId, 0, sizeof(m_Record.scriptId));
    } else {
        std::memcpy(m_Record.scriptId, id, sizeof(m_Record.scriptId));
    }
}

// Sizes from 10 to 1000 pass, both ends included. Another value is refused and the old size stays;
// it is not clamped.
HRESULT CLocalSceneParam::SetFontSize(DWORD size) {
    if (size < kMinFontSize || size > kMaxFontSize) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Record.fontSize = size;
    return S_OK;
}

// Sets both sub colours to one value, as Reset does, though the file stores them as two fields.
void CLocalSceneParam::SetFontSubColour(DWORD colour) {
    m_Record.fontSubColour = colour;
    m_Record.fontSubColour2 = colour;
}

// 0 is the one index that passes; another is refused and textOutput keeps its value.
HRESULT CLocalSceneParam::SetTextOutput(DWORD index) {
    if (index != 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    m_Record.textOutput = index;
    return S_OK;
}

// length is an upper bound, and the title ends sooner at a terminator or at kTitleMaxChars: "abc"
// with length 10 stores 3 characters. Length 0 empties the title; a negative one leaves it alone
// and still returns S_OK.
HRESULT CLocalSceneParam::SetSaveTitle(const WCHAR* text, INT32 length) {
    if (text == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (length < 0) {
        return S_OK;
    }
    const size_t n = TextLength(text, std::min<DWORD>(DWORD(length), kTitleMaxChars));
    std::copy(text, text + n, m_Record.saveTitle);
    m_Record.saveTitle[n] = 0;
    return S_OK;
}

// Stores a copy and leaves the current title as it is. A full stack refuses the push, which keeps
// the depth within kTitleStackMax, the bound ReadRecord checks as well.
HRESULT CLocalSceneParam::PushSaveTitle() {
    if (m_Record.titleStackDepth >= kTitleStackMax) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    std::copy(std::begin(m_Record.saveTitle), std::end(m_Record.saveTitle),
              m_Record.titleStack[m_Record.titleStackDepth]);
    ++m_Record.titleStackDepth;
    return S_OK;
}

HRESULT CLocalSceneParam::PopSaveTitle() {
    if (m_Record.titleStackDepth == 0) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    // The depth is the index of the next free entry, so it is lowered first: at depth 2 the title
    // comes from entry 1.
    --m_Record.titleStackDepth;
    WCHAR(&entry)[kSaveTitleChars] = m_Record.titleStack[m_Record.titleStackDepth];
    std::copy(std::begin(entry), std::end(entry), m_Record.saveTitle);
    // Zeroed because the file stores the whole stack, entries above the depth included.
    std::fill(std::begin(entry), std::end(entry), WCHAR(0));
    return S_OK;
}

// A name over 64 characters is refused here because EncodeFrame stores no more than that, and the
// frame would come back from the file with a different name.
HRESULT CLocalSceneParam::PushCallFrame(const SCallFrame* frame) {
    if (frame == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (!FitsStoredName(frame->scenarioName) || !FitsStoredName(frame->returnLabel)) {
        return LogPrintfHr(HR_INSUFFICIENT_BUFFER, SRCLOC, LogLevelError, u"error");
    }
    m_CallStack.push_back(*frame);
    return S_OK;
}

// Takes the newest frame off the stack; with a null frame it is dropped unseen.
HRESULT CLocalSceneParam::PopCallFrame(SCallFrame* frame) {
    if (m_CallStack.empty()) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    if (frame != nullptr) {
        *frame = m_CallStack.back();
    }
    m_CallStack.pop_back();
    return S_OK;
}

// Takes over the thread path too. Inside a list the source must therefore have the same path, or
// the sort order and Find no longer hold.
void CLocalSceneParam::CopyFrom(const CLocalSceneParam& other) {
    if (&other != this) {
        m_Record = other.m_Record;
        m_CallStack = other.m_CallStack;
    }
}

// Puts out the "LSNP" record, the "CLST" header with the frame count, and the frames, each
// followed by its own CRC that starts again from 0. After a failed write the later writes are
// skipped and the first error is returned.
HRESULT CLocalSceneParam::Write(HANDLE file) const {
    if (!IsValidHandle(file)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    BYTE record[LSNP_RECORD_SIZE - 2];
    le::Store32(record, kRecordTag);
    le::Store32(record + 4, kRecordVersion);
    // A copy, because VisitRecordFields takes a changeable record for the decoder's sake and Write
    // is const.
    SLocalSceneRecord fields = m_Record;
    VisitRecordFields(SFieldCodec{record + kRecordHeadSize}, fields);
    WORD crc = 0;
    HRESULT hr = WriteSaveBytes(file, record, sizeof(record), &crc);
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    BYTE head[CLST_HEADER_SIZE - 2];
    le::Store32(head, kCallStackTag);
    le::Store32(head + 4, 0);
    le::Store32(head + 8, static_cast<DWORD>(m_CallStack.size()));
    crc = 0;
    if (SUCCEEDED(hr)) {
        hr = WriteSaveBytes(file, head, sizeof(head), &crc);
    }
    if (SUCCEEDED(hr)) {
        hr = WriteSaveCrc(file, crc);
    }
    for (const SCallFrame& frame : m_CallStack) {
        if (FAILED(hr)) {
            break;
        }
        BYTE bytes[CLST_FRAME_SIZE - 2];
        EncodeFrame(frame, bytes);
        crc = 0;
        hr = WriteSaveBytes(file, bytes, sizeof(bytes), &crc);
        if (SUCCEEDED(hr)) {
            hr = WriteSaveCrc(file, crc);
        }
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Expects the file's position at the record's tag. The record is replaced before the call stack is
// read, so after a failure the object can hold the new record with an incomplete stack.
HRESULT CLocalSceneParam::Read(HANDLE file) {
    if (!IsValidHandle(file)) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = ReadRecord(file);
    if (SUCCEEDED(hr)) {
        hr = ReadCallStack(file);
    }
    return hr;
}

// One CRC runs on through three reads, so that tag and version are checked before the rest is
// fetched. The last read takes in the stored CRC as well, which brings the running value to 0 when
// the record is undamaged.
HRESULT CLocalSceneParam::ReadRecord(HANDLE file) {
    BYTE record[LSNP_RECORD_SIZE];
    WORD crc = 0;
    HRESULT hr = ReadSaveBytes(file, record, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (le::Load32(record) != kRecordTag) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    hr = ReadSaveBytes(file, record + 4, 4, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (const DWORD version = le::Load32(record + 4); version != kRecordVersion) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"invalid format version : %u",
                           version);
    }
    hr = ReadSaveBytes(file, record + kRecordHeadSize, kRecordFieldsSize + 2, &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (crc != 0) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    // Decoded into a copy, so a refused record leaves m_Record as it was. Because the copy starts
    // from m_Record, array elements the file does not store keep their present values.
    SLocalSceneRecord fields = m_Record;
    // Cleared whole, so that the 18 stored characters come back terminated.
    std::fill(std::begin(fields.saveTitle), std::end(fields.saveTitle), WCHAR(0));
    VisitRecordFields(SFieldDecoder{record + kRecordHeadSize}, fields);
    // A matching CRC does not limit the values. GetThreadId and the title stack use these two as
    // array indexes, so they are bounded before they are kept.
    if (fields.threadPathLength > kThreadPathMax || fields.titleStackDepth > kTitleStackMax) {
        return LogPrintfHr(HR_CHUNK_CRC, SRCLOC, LogLevelError, u"error");
    }
    // The titles on the stack are copied back whole: keep each terminated.
    fields.saveTitle[kTitleMaxChars] = 0;
    for (auto& entry : fields.titleStack) {
        entry[kTitleMaxChars] = 0;
    }
    m_Record = fields;
    return S_OK;
}

HRESULT CLocalSceneParam::ReadCallStack(HANDLE file) {
    m_CallStack.clear();
    BYTE head[CLST_HEADER_SIZE];
    WORD crc = 0;
    HRESULT hr = ReadSaveBytes(file, head, sizeof(head), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    // The version is not compared: every version so far has the same frames.
    if (le::Load32(head) != kCallStackTag || crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const DWORD count = le::Load32(head + 8);
    UINT64 left = 0;
    hr = BytesLeft(file, &left);
    if (FAILED(hr)) {
        return hr;
    }
    // Multiplied in 64 bits, as a large count could wrap in 32 bits and pass. More bytes than
    // needed are fine, since further records may follow this one.
    if (UINT64(count) * CLST_FRAME_SIZE > left) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < count; ++i) {
        BYTE bytes[CLST_FRAME_SIZE];
        crc = 0;
        hr = ReadSaveBytes(file, bytes, sizeof(bytes), &crc);
        if (FAILED(hr)) {
            return hr;
        }
        if (crc != 0) {
            return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
        }
        SCallFrame frame;
        DecodeFrame(bytes, &frame);
        m_CallStack.push_back(frame);
    }
    return S_OK;
}

// Compares element by element, and a path that is the start of a longer one comes first: {0} < {0,
// 1} < {0, 1, 5} < {0, 2}. This is what sorts a parent ahead of its children.
int CompareThreadPaths(const WORD* a, DWORD aLength, const WORD* b, DWORD bLength) {
    const DWORD n = std::min(aLength, bLength);
    for (DWORD i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return a[i] < b[i] ? -1 : 1;
        }
    }
    return aLength < bLength ? -1 : (aLength > bLength ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// CLocalSceneParamList

void CLocalSceneParamList::Init() {
    // The main record becomes the root with path {0}. A later Reset keeps that path, so it need
    // not be set again.
    m_Threads.clear();
    const WORD root[1] = {0};
    m_Main.SetThreadPath(root, 1);
}

void CLocalSceneParamList::Reset() {
    m_Threads.clear();
    m_Main.Reset();
}

void CLocalSceneParamList::ClearThreads() {
    m_Threads.clear();
}

// Null without a log line means not found. The pointer stays good while other threads are added or
// removed, since each record has its own allocation; it ends with its own record.
CLocalSceneParam* CLocalSceneParamList::Find(const WORD* path, DWORD length) {
    if (path == nullptr || length == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    // The main record is not in m_Threads, so it is compared here on its own, by its single id.
    if (length == 1 && path[0] == m_Main.GetThreadId()) {
        return &m_Main;
    }
    for (const auto& record : m_Threads) {
        if (CompareThreadPaths(path, length, record->GetThreadPath(),
                               record->GetThreadPathLength()) == 0) {
            return record.get();
        }
    }
    return nullptr;
}

// The new record has default values apart from its path. out, when given, receives a pointer to
// the record, which the list goes on owning.
HRESULT CLocalSceneParamList::Add(const WORD* path, DWORD length, CLocalSceneParam** out) {
    if (path == nullptr || length == 0) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (Find(path, length) != nullptr) {
        return LogPrintfHr(HR_OBJECT_EXISTS, SRCLOC, LogLevelError, u"error");
    }
    // {0, 2, 5} needs {0, 2} in the list first. A path of one element has no parent and skips the
    // test.
    if (length >= 2 && Find(path, length - 1) == nullptr) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    std::unique_ptr<CLocalSceneParam> record(new (std::nothrow) CLocalSceneParam);
    if (record == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = record->SetThreadPath(path, length);
    if (FAILED(hr)) {
        return hr;
    }
    // The first record that sorts after the new path marks the place: {0, 1, 5} goes between {0,
    // 1} and {0, 2}.
    auto at = std::find_if(m_Threads.begin(), m_Threads.end(), [&](const auto& other) {
        return CompareThreadPaths(path, length, other->GetThreadPath(),
                                  other->GetThreadPathLength()) < 0;
    });
    // insert may move the vector's storage, so at is taken afresh from its result.
    at = m_Threads.insert(at, std::move(record));
    if (out != nullptr) {
        *out = at->get();
    }
    return S_OK;
}

// Null and the main record give S_FALSE and change nothing. Otherwise the record is destroyed, so
// pointers to it end here; records below its path stay in the list.
HRESULT CLocalSceneParamList::Remove(CLocalSceneParam* record) {
    if (record == nullptr || record == &m_Main) {
        return S_FALSE;
    }
    const auto it = std::find_if(m_Threads.begin(), m_Threads.end(),
                                 [&](const auto& own) { return own.get() == record; });
    if (it == m_Threads.end()) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    m_Threads.erase(it);
    return S_OK;
}

// Compares addresses and does not read through record, so a pointer can be tested after its record
// has been removed.
bool CLocalSceneParamList::Contains(const CLocalSceneParam* record) const {
    if (record == nullptr) {
        return false;
    }
    if (record == &m_Main) {
        return true;
    }
    return std::any_of(m_Threads.begin(), m_Threads.end(),
                       [&](const auto& own) { return own.get() == record; });
}

// i counts the threads in path order, without the main record.
CLocalSceneParam* CLocalSceneParamList::GetThread(DWORD i) {
    if (i >= m_Threads.size()) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    return m_Threads[i].get();
}

const CLocalSceneParam* CLocalSceneParamList::GetThread(DWORD i) const {
    return const_cast<CLocalSceneParamList*>(this)->GetThread(i);
}

// Gives the main record's title, whatever the threads have. buffer must have room for
// kSaveTitleChars characters, as CopyText zeroes it up to the end.
HRESULT CLocalSceneParamList::GetSaveTitle(WCHAR* buffer) const {
    if (buffer == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CopyText(buffer, kSaveTitleChars, m_Main.GetSaveTitle());
    return S_OK;
}

HRESULT CLocalSceneParamList::CopyFrom(const CLocalSceneParamList& other) {
    if (&other == this) {
        return S_OK;
    }
    m_Main.CopyFrom(other.m_Main);
    // Add makes a record with the path and the copy then fills in the rest. The sorted order of
    // other brings each parent before its children, as Add demands.
    for (const auto& record : other.m_Threads) {
        CLocalSceneParam* copy = nullptr;
        const HRESULT hr = Add(record->GetThreadPath(), record->GetThreadPathLength(), &copy);
        if (FAILED(hr)) {
            return hr;
        }
        copy->CopyFrom(*record);
    }
    return S_OK;
}

HRESULT CLocalSceneParamList::Write(IRWFile* file) const {
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CSaveDataChunk chunk;
    HRESULT hr = chunk.Begin(file, kListTag, 0);
    if (SUCCEEDED(hr)) {
        BYTE count[4];
        // The count leaves out the main record, which is written in any case. The chunk is closed
        // after the count's CRC, and the records follow behind it.
        le::Store32(count, GetThreadCount());
        WORD crc = 0;
        hr = WriteSaveBytes(file->GetNativeHandle(), count, sizeof(count), &crc);
        if (SUCCEEDED(hr)) {
            hr = WriteSaveCrc(file->GetNativeHandle(), crc);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = chunk.End();
    }
    if (SUCCEEDED(hr)) {
        hr = m_Main.Write(file->GetNativeHandle());
    }
    for (const auto& record : m_Threads) {
        if (FAILED(hr)) {
            break;
        }
        hr = record->Write(file->GetNativeHandle());
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CLocalSceneParamList::Read(IRFile* file) {
    // Done first, so that a refused file leaves no old threads behind. A failure further on keeps
    // the threads added up to that point.
    Reset();
    if (file == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    DWORD tag = 0;
    DWORD version = 0;
    DWORD size = 0;
    HRESULT hr = ReadSaveDataChunkHeader(file, &tag, &version, &size);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    if (tag != kListTag) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    const HANDLE handle = file->GetNativeHandle();
    BYTE bytes[6];
    WORD crc = 0;
    hr = ReadSaveBytes(handle, bytes, sizeof(bytes), &crc);
    if (FAILED(hr)) {
        return hr;
    }
    if (crc != 0) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // Widened to 64 bits below before the 1 is added, for 0xFFFFFFFF + 1 would be 0 in 32 bits. A
    // count of 2 asks for room for three records of the least size.
    const DWORD count = le::Load32(bytes);
    UINT64 left = 0;
    hr = BytesLeft(handle, &left);
    if (FAILED(hr)) {
        return hr;
    }
    // The main record and every thread record must be there before any is made.
    if ((UINT64(count) + 1) * kThreadRecordMinSize > left) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    hr = m_Main.Read(handle);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    for (DWORD i = 0; i < count; ++i) {
        // The path is known only once the record has been read, and Add needs it to find the
        // place, so each thread passes through a temporary.
        CLocalSceneParam temporary;
        hr = temporary.Read(handle);
        CLocalSceneParam* record = nullptr;
        if (SUCCEEDED(hr)) {
            hr = Add(temporary.GetThreadPath(), temporary.GetThreadPathLength(), &record);
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
        record->CopyFrom(temporary);
    }
    return S_OK;
}
