/*
 * Decodes the parameters of script commands from code records and turns them into integers,
 * writable cells, strings or byte ranges. ParamSetup reads the records after a command into an
 * array, and the getters later resolve each record, following argument references outwards through
 * a stack of call frames whose front is the current call. Getters that return plain values report
 * trouble through a per-thread fault, which TakeScriptParamFault collects. Variables live in two
 * arrays handed over by Init, which has to run before Attach because it switches the debug reader
 * off. The frame stack can also be copied, or saved and loaded in a scrambled form with a
 * checksum.
 */
#include "common/scenariocontrol/ParamCtrl.h"

#include <new>

#include "common/scenariocontrol/ScenarioFormat.h"
#include "lib/app/ByteOrder.h"
#include "lib/app/CRC.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/CodePage.h"

namespace {

// The first fault raised on this thread since the last TakeScriptParamFault. It exists because a
// getter such as GetInt returns 0 for a bad parameter, which looks the same as a real 0.
thread_local HRESULT t_ParamFault = S_OK;

// Strings of a saved stack are bounded by what a string record can carry.
constexpr DWORD kMaxSavedString = 0xFFFF;

// Write and Read both ask this whether a number follows the type, so a change here changes the
// saved form and makes older data unreadable.
bool HasPayloadValue(DWORD type) {
    return type == ParamTypeInteger || type == ParamTypeVariable || type == ParamTypeArgument ||
           type == ParamTypeCell;
}

bool IsKnownType(DWORD type) {
    return type >= ParamTypeInline && type <= ParamTypeCell;
}

// The common bounds check of the getters: a missing array or an index past its end raises a fault
// and gives null.
const SParamRecord* RecordAt(DWORD i, const SParamStackFactor* array) {
    if (array == nullptr || i >= array->GetCount()) {
        RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    return &array->records[i];
}

// The saved form: every byte but the CRC combined with the scenario key.
class CScrambledWriter {
public:
    // Numbers are laid down in little-endian order before scrambling, so the saved form does not
    // depend on the machine.
    void U32(DWORD v) {
        BYTE b[4];
        le::Store32(b, v);
        Bytes(b, 4);
    }
    void Bytes(const void* data, size_t n) {
        const BYTE* p = static_cast<const BYTE*>(data);
        for (size_t i = 0; i < n; ++i) {
            m_Out.push_back(p[i] ^ scenario::kScrambleKey);
        }
    }
    std::vector<BYTE>& Out() { return m_Out; }

private:
    std::vector<BYTE> m_Out;
};

// Undoes CScrambledWriter and keeps two running values: the checksum of the bytes as they stand in
// the file, and the number of bytes left, against which Read tests counts before it allocates.
class CScrambledReader {
public:
    explicit CScrambledReader(HANDLE file) : m_File(file) {
        LARGE_INTEGER size = {}, position = {};
        // When size or position cannot be had, m_Left stays 0 and Fits refuses every count but
        // zero.
        if (SUCCEEDED(GetFileSizeOfHandle(file, &size)) &&
            SUCCEEDED(GetFilePosition(file, &position)) && size.QuadPart >= position.QuadPart) {
            m_Left = static_cast<UINT64>(size.QuadPart - position.QuadPart);
        }
    }
    HRESULT Bytes(void* out, DWORD n) {
        // The checksum is taken over the scrambled bytes, before the loop below restores them.
        // Write computes it over the same scrambled form.
        if (!ReadFileCrc(m_File, out, n, &m_Crc)) {
            return HResultFromLastError();
        }
        BYTE* p = static_cast<BYTE*>(out);
        for (DWORD i = 0; i < n; ++i) {
            p[i] ^= scenario::kScrambleKey;
        }
        m_Left -= n;
        return S_OK;
    }
    HRESULT U32(DWORD* v) {
        BYTE b[4];
        const HRESULT hr = Bytes(b, 4);
        *v = le::Load32(b);
        return hr;
    }
    // Counts read from the file must fit in the bytes that are left.
    bool Fits(UINT64 count, UINT64 unit) const { return count <= m_Left / unit; }
    // Reads the two checksum bytes, which are stored unscrambled, through the same running CRC. A
    // CRC continued over its own value, high byte first, ends at 0 when the data is intact.
    HRESULT Finish() {
        BYTE stored[2];
        if (!ReadFileCrc(m_File, stored, 2, &m_Crc)) {
            return HResultFromLastError();
        }
        return m_Crc == 0 ? S_OK : HR_RECORD_CHECK;
    }

private:
    HANDLE m_File;
    WORD m_Crc = 0;
    UINT64 m_Left = 0;
};

} // namespace

// Each fault is logged, but only the first is kept, since later ones are often its consequences.
void RaiseScriptParamFault(const SSrcLocation* at, HRESULT hr) {
    LogPrintfHr(hr, at, LogLevelError, u"error");
    if (SUCCEEDED(t_ParamFault)) {
        t_ParamFault = hr;
    }
}

// Reading the fault also resets it, so a caller must keep the result. A fault that nobody takes
// would be charged to a later command on this thread.
HRESULT TakeScriptParamFault() {
    const HRESULT hr = t_ParamFault;
    t_ParamFault = S_OK;
    return hr;
}

// The arrays are borrowed, not copied, and must outlive their use here. A null array gets a count
// of 0, so VariableCell refuses its indexes without a separate null test.
void CParamAccess3::Init(INT32* globals, DWORD globalCount, DWORD base, INT32* locals,
                         DWORD localCount) {
    m_Stack.clear();
    m_HasDebug = false;
    m_Globals = globals;
    m_GlobalCount = globals != nullptr ? globalCount : 0;
    m_LocalBase = base;
    m_Locals = locals;
    m_LocalCount = locals != nullptr ? localCount : 0;
}

// The debug reader is optional and is moved along with the code reader by Seek, the label seeks
// and Next. A new way to move m_Code has to move m_Debug as well.
void CParamAccess3::Attach(const CCdReader3Factor* file, const CCdReader3Factor* debug) {
    m_Code.Attach(file);
    m_HasDebug = debug != nullptr;
    if (m_HasDebug) {
        m_Debug.Attach(debug);
    }
}

void CParamAccess3::Seek(DWORD offset) {
    m_Code.SeekOffset(offset);
    if (m_HasDebug) {
        m_Debug.SeekOffset(offset);
    }
}

bool CParamAccess3::SeekLabel(const WCHAR* name) {
    if (!m_Code.SeekLabel1(name)) {
        return false;
    }
    if (m_HasDebug) {
        // The code reader has already found its place, so the debug reader is set to the resulting
        // offset and does no lookup of its own. A label that is not found returns earlier and
        // leaves the debug reader where it was.
        m_Debug.SeekOffset(m_Code.GetCodeOffset());
    }
    return true;
}

bool CParamAccess3::SeekLabel2(const WCHAR* name) {
    const CCdReader3Factor* file = m_Code.GetFile();
    if (file == nullptr) {
        return false;
    }
    DWORD count = 0;
    const BYTE* const* table = file->GetTable(1, &count);
    const INT32 value = CCdReader3Factor::LookupName(table, count, name);
    // A negative value means the name is not in the table; other values are code offsets.
    if (value < 0) {
        return false;
    }
    Seek(static_cast<DWORD>(value));
    return true;
}

bool CParamAccess3::SeekLabel3(const WCHAR* name) {
    if (!m_Code.SeekLabel3(name)) {
        return false;
    }
    if (m_HasDebug) {
        m_Debug.SeekOffset(m_Code.GetCodeOffset());
    }
    return true;
}

// Returns true when the code reader could not step to another record, not when it succeeded.
// ParamSetup relies on this sense and treats true as an error.
bool CParamAccess3::Next() {
    if (m_HasDebug) {
        m_Debug.Next();
    }
    return m_Code.Next() != 0;
}

// Turns the code reader's current record into out. Integers and references are stored as they are
// and resolved only when a getter asks, while strings are copied and byte ranges point into the
// file's own block, with its pin kept in the record.
HRESULT CParamAccess3::DecodeRecord(SParamRecord* out) {
    const CCdReader3Factor* file = m_Code.GetFile();
    const WORD kind = m_Code.GetKind();
    const WORD aux = m_Code.GetAux();
    const DWORD value = m_Code.GetValue();
    switch (kind) {
        case ScenarioParamInline:
            out->type = ParamTypeInline;
            // The payload starts behind the 2-byte kind and fills the rest of the record, hence
            // the matching - 2 in the size.
            out->bytes = file->GetCodeStart() + m_Code.GetCodeOffset() + 2;
            out->size = scenario::kRecordSize - 2;
            out->pin = file->PinBlock();
            return S_OK;
        case ScenarioParamData: {
            // All ones: the bytes at the data cursor.
            const DWORD offset =
                value == scenario::kStringAtCursor ? m_Code.GetDataOffset() : value;
            // Has to succeed before the size is computed below, because the subtraction is
            // unsigned and would wrap for an offset past the data.
            if (!m_Code.SetDataOffset(offset)) {
                return HR_RECORD_CHECK;
            }
            out->type = ParamTypeData;
            out->bytes = file->GetDataStart() + offset;
            // The record names no length, so the range runs to the end of the data: offset 900 of
            // 1000 bytes gives 100. It is an upper limit for the consumer and not the length of
            // the item.
            out->size = file->GetDataSize() - offset;
            out->pin = file->PinBlock();
            return S_OK;
        }
        case ScenarioParamInteger:
            out->type = ParamTypeInteger;
            out->value = static_cast<INT32>(value);
            return S_OK;
        case ScenarioParamString: {
            // An explicit offset moves the data cursor first; the all-ones value reads on from
            // where the cursor stands.
            if (value != scenario::kStringAtCursor && !m_Code.SetDataOffset(value)) {
                return HR_RECORD_CHECK;
            }
            // aux is the length without a terminator, so one byte more is provided. The text is
            // then assigned by length, which makes an empty string valid and keeps zero bytes
            // inside the text.
            std::vector<char> text(size_t(aux) + 1);
            const HRESULT hr = m_Code.ReadString(text.data(), aux);
            if (FAILED(hr)) {
                return hr;
            }
            out->type = ParamTypeString;
            out->text.assign(text.data(), aux);
            return S_OK;
        }
        case ScenarioParamVariable:
            out->type = ParamTypeVariable;
            // The index of a variable is taken from aux, a 16-bit field, unlike the other
            // reference kinds, which use the 32-bit value.
            out->value = aux;
            return S_OK;
        case ScenarioParamArgument:
            out->type = ParamTypeArgument;
            out->value = static_cast<INT32>(value);
            return S_OK;
        case ScenarioParamArgCopy: {
            // Copies the caller's record at decoding time, where ParamTypeArgument stays a
            // reference. A cell copied this way is a separate cell: later writes to the frame's
            // cell do not reach it.
            const SParamStackFactor* frame = GetFrontFrame();
            if (frame == nullptr || value >= frame->GetCount()) {
                return E_INVALIDARG;
            }
            *out = frame->records[value];
            return S_OK;
        }
        case ScenarioParamCell:
            out->type = ParamTypeCell;
            out->value = static_cast<INT32>(value);
            return S_OK;
        default:
            return HR_RECORD_CHECK;
    }
}

// Reads the n records after the current command and leaves the code reader on the last one. The
// array reaches out only when all of them decode, so after a failure out is empty although the
// reader has moved. With n = 0 the result is an empty array, not null.
HRESULT CParamAccess3::ParamSetup(std::unique_ptr<SParamStackFactor>* out, DWORD n) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    out->reset();
    if (m_Code.GetFile() == nullptr) {
        return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
    }
    auto array = std::unique_ptr<SParamStackFactor>(new (std::nothrow) SParamStackFactor);
    if (array == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    // A command's parameters are the records after it: room is made for those the code still
    // holds, never for more than that whatever the command claims (up to 65535). A claim past
    // the code's end fails below at its first missing record.
    const DWORD codeSize = m_Code.GetFile()->GetCodeSize();
    const DWORD at = m_Code.GetCodeOffset();
    // The - 1 leaves out the command's own record: with 4 records from the command to the end of
    // the code, (4 * size - 1) / size gives 3. The comparison guards the unsigned subtraction.
    const DWORD following = codeSize > at ? (codeSize - at - 1) / scenario::kRecordSize : 0;
    try {
        array->records.resize(n < following ? n : following);
    } catch (const std::bad_alloc&) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError,
                           u"第 %d 引数 : CParamAccess3::ParamSetup", 1);
    }
    for (DWORD i = 0; i < n; ++i) {
        // Parameters never run past the end of the code.
        HRESULT hr = Next() || i >= array->GetCount() ? HR_RECORD_CHECK : S_OK;
        if (SUCCEEDED(hr)) {
            try {
                hr = DecodeRecord(&array->records[i]);
            } catch (const std::bad_alloc&) {
                LogPrintf(SRCLOC, LogLevelError, u"第 %d 引数 : CParamAccess3::ParamSetup", i + 1);
                hr = E_OUTOFMEMORY;
            }
        }
        if (FAILED(hr)) {
            // The failure is raised as a fault as well as returned, so it still shows when a
            // caller drops the result.
            RaiseScriptParamFault(SRCLOC, hr);
            LogPrintf(SRCLOC, LogLevelError, u"第 %d 引数 : kind %u at 0x%08x", i + 1,
                      static_cast<DWORD>(m_Code.GetKind()), m_Code.GetCodeOffset());
            return hr;
        }
    }
    *out = std::move(array);
    return S_OK;
}

// Global and local variables share one index space split at m_LocalBase. With a base of 1000,
// index 1003 is local 3. An index below the base but past the globals lies in a gap and is
// refused, never taken for a local.
INT32* CParamAccess3::VariableCell(DWORD index) {
    if (index < m_LocalBase) {
        if (index < m_GlobalCount) {
            return &m_Globals[index];
        }
    } else if (index - m_LocalBase < m_LocalCount) {
        return &m_Locals[index - m_LocalBase];
    }
    LogPrintf(SRCLOC, LogLevelError,
              u"シナリオ変数 ix=%u は存在していません。（インデックスが範囲外です）", index);
    RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
    return nullptr;
}

// Follows argument references to the record that holds the real parameter. framePosition is the
// frame in which the next reference is looked up, 0 being the current call. If a command names
// argument 1, that record names argument 0, and the caller's record 0 is the integer 7, the walk
// visits frames 0 and 1 and returns the record with 7.
SParamRecord* CParamAccess3::ResolveArgument(DWORD framePosition, SParamRecord* record) {
    // Each step moves one frame further out, so the walk ends.
    while (record->type == ParamTypeArgument) {
        if (framePosition >= m_Stack.size()) {
            LogPrintf(SRCLOC, LogLevelError, u"argument %d : no argument frame", record->value);
            RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
            return nullptr;
        }
        SParamStackFactor* frame = m_Stack[framePosition].get();
        // The cast makes a negative argument number huge, so the bounds test below refuses it too.
        const DWORD index = static_cast<DWORD>(record->value);
        if (index >= frame->GetCount()) {
            LogPrintf(SRCLOC, LogLevelError, u"argument %u : the frame holds %u", index,
                      frame->GetCount());
            RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
            return nullptr;
        }
        record = &frame->records[index];
        ++framePosition;
    }
    return record;
}

// Finds the storage a command may write to. A constant, string or byte range has none and gives
// null without a fault, so the caller has to test for null and report it.
INT32* CParamAccess3::GetRef(DWORD framePosition, SParamRecord* record) {
    if (record == nullptr) {
        return nullptr;
    }
    record = ResolveArgument(framePosition, record);
    if (record == nullptr) {
        return nullptr;
    }
    switch (record->type) {
        case ParamTypeVariable:
            return VariableCell(static_cast<DWORD>(record->value));
        case ParamTypeCell:
            // The cell is the record itself. The pointer lasts only as long as the array or frame
            // holding the record, and a write through an argument reference changes the caller's
            // frame.
            return &record->value;
        default:
            return nullptr;
    }
}

INT32* CParamAccess3::GetRef(DWORD i, SParamStackFactor* array) {
    const SParamRecord* record = RecordAt(i, array);
    return record != nullptr ? GetRef(0, const_cast<SParamRecord*>(record)) : nullptr;
}

// Reads the current value, so a variable changed after ParamSetup gives its new value. Each
// failure returns 0 and raises a fault, which is the only way to tell it from a stored 0.
INT32 CParamAccess3::GetInt(DWORD i, const SParamStackFactor* array) {
    const SParamRecord* record = RecordAt(i, array);
    if (record == nullptr) {
        return 0;
    }
    const SParamRecord* target = ResolveArgument(0, const_cast<SParamRecord*>(record));
    if (target == nullptr) {
        return 0;
    }
    switch (target->type) {
        case ParamTypeInteger:
        case ParamTypeCell:
            return target->value;
        case ParamTypeVariable: {
            const INT32* cell = VariableCell(static_cast<DWORD>(target->value));
            return cell != nullptr ? *cell : 0;
        }
        default:
            LogPrintf(SRCLOC, LogLevelError, u"parameter %u : type %u has no value", i + 1,
                      target->type);
            RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
            return 0;
    }
}

HRESULT CParamAccess3::PushArguments() {
    std::unique_ptr<SParamStackFactor> frame;
    // The frame is decoded before it is pushed. Argument copies in it therefore read the caller's
    // frame, still at the front, and argument references find that frame one position further out
    // once this one is pushed.
    const HRESULT hr = ParamSetup(&frame, m_Code.GetAux());
    if (FAILED(hr)) {
        return hr;
    }
    m_Stack.push_front(std::move(frame));
    return S_OK;
}

void CParamAccess3::PopArguments() {
    if (!m_Stack.empty()) {
        m_Stack.pop_front();
    }
}

// Saves the frames from front to back: a frame count, then for each frame its record count and its
// records. The whole image is built in memory, so the checksum covers it and it goes out in a
// single write.
HRESULT CParamAccess3::Write(HANDLE file, const ParamStack* stack) {
    if (stack == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CScrambledWriter out;
    out.U32(static_cast<DWORD>(stack->size()));
    for (const auto& frame : *stack) {
        out.U32(frame->GetCount());
        for (const SParamRecord& record : frame->records) {
            out.U32(record.type);
            // Inline and data records save their type alone, because their bytes are pointers into
            // the loaded file.
            if (HasPayloadValue(record.type)) {
                out.U32(static_cast<DWORD>(record.value));
            } else if (record.type == ParamTypeString) {
                out.U32(static_cast<DWORD>(record.text.size()));
                out.Bytes(record.text.data(), record.text.size());
            }
        }
    }
    std::vector<BYTE>& bytes = out.Out();
    // Computed over the scrambled bytes and appended unscrambled, high byte first. Finish depends
    // on that order to reach 0.
    const WORD crc = crc16::Update(0, bytes.data(), bytes.size());
    bytes.push_back(crc16::StoredHigh(crc));
    bytes.push_back(crc16::StoredLow(crc));
    if (!WriteFileCrc(file, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr)) {
        return LogPrintfHr(HResultFromLastError(), SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

// Loads what Write saved and appends it to stack, which is not cleared first. Frames are collected
// in a local stack and handed over only after the checksum matches, so damaged data does not reach
// the caller.
HRESULT CParamAccess3::Read(HANDLE file, ParamStack* stack) {
    if (stack == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CScrambledReader in(file);
    ParamStack frames;
    DWORD frameCount = 0;
    HRESULT hr = in.U32(&frameCount);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Each frame takes at least the 4 bytes of its record count, so a frame count above a quarter
    // of the remaining bytes cannot be right.
    if (!in.Fits(frameCount, 4)) {
        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
    }
    // The record being read, counted from 1, kept outside the loops for the out-of-memory message.
    DWORD number = 0;
    try {
        for (DWORD f = 0; f < frameCount; ++f) {
            DWORD count = 0;
            if (FAILED(hr = in.U32(&count))) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
            }
            // Each record takes at least its 4-byte type. Testing this before the resize keeps a
            // damaged count from asking for a huge allocation.
            if (!in.Fits(count, 4)) {
                return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
            }
            auto frame = std::make_unique<SParamStackFactor>();
            frame->records.resize(count);
            for (DWORD r = 0; r < count; ++r) {
                number = r + 1;
                SParamRecord& record = frame->records[r];
                if (FAILED(hr = in.U32(&record.type))) {
                    return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                }
                if (!IsKnownType(record.type)) {
                    return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
                }
                if (HasPayloadValue(record.type)) {
                    DWORD value = 0;
                    if (FAILED(hr = in.U32(&value))) {
                        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                    }
                    record.value = static_cast<INT32>(value);
                } else if (record.type == ParamTypeString) {
                    DWORD length = 0;
                    if (FAILED(hr = in.U32(&length))) {
                        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                    }
                    // Both limits apply before the text is allocated: the length a string record's
                    // 16-bit field can express, and the bytes that remain.
                    if (length > kMaxSavedString || !in.Fits(length, 1)) {
                        return LogPrintfHr(HR_RECORD_CHECK, SRCLOC, LogLevelError, u"error");
                    }
                    record.text.resize(length);
                    if (length != 0 && FAILED(hr = in.Bytes(record.text.data(), length))) {
                        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
                    }
                }
            }
            frames.push_back(std::move(frame));
        }
    } catch (const std::bad_alloc&) {
        LogPrintf(SRCLOC, LogLevelError, u"第 %d 引数 : CParamAccess3::Read", number);
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr = in.Finish())) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Appending at the back keeps the saved order, so in an empty stack the first saved frame is
    // again the front one, that of the current call.
    for (auto& frame : frames) {
        stack->push_back(std::move(frame));
    }
    return S_OK;
}

void CParamAccess3::CopyParamStack(ParamStack* destination, const ParamStack* source) {
    // Copying a stack onto itself is refused because appending while walking the same container
    // would invalidate the walk.
    if (destination == nullptr || source == nullptr || destination == source) {
        return;
    }
    for (const auto& frame : *source) {
        // Each frame is duplicated, so the two stacks own separate frames. They are added behind
        // those the destination already holds.
        destination->push_back(std::make_unique<SParamStackFactor>(*frame));
    }
}

// Turns running out of memory into a result code for callers that cannot let an exception pass.
// The same stack given twice is no error here: nothing is copied and S_OK returned.
HRESULT CParamAccess3::CopyParamStackChecked(ParamStack* destination, const ParamStack* source) {
    if (destination == nullptr || source == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    try {
        CopyParamStack(destination, source);
    } catch (const std::bad_alloc&) {
        LogPrintf(SRCLOC, LogLevelError, u"第 %d 引数 : CParamAccess3::CopyParamStack", 1);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Asks for a type without raising a fault, so a command can probe for an optional parameter. The
// type is the record's own: an argument reference is reported as such and not followed.
DWORD GetParamType(DWORD i, const SParamStackFactor* array) {
    return array != nullptr && i < array->GetCount() ? array->records[i].type : ParamTypeNone;
}

// Accepts only a record that is itself a string; argument references are not resolved. The pointer
// belongs to the record and ends with its array.
const char* GetParamString(DWORD i, const SParamStackFactor* array) {
    const SParamRecord* record = RecordAt(i, array);
    if (record == nullptr) {
        return nullptr;
    }
    if (record->type != ParamTypeString) {
        LogPrintf(SRCLOC, LogLevelError, u"parameter %u : type %u is no string", i + 1,
                  record->type);
        RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    return record->text.c_str();
}

const BYTE* GetParamBytes(DWORD i, const SParamStackFactor* array, DWORD* size) {
    // Cleared first, so every failing path below leaves a size of 0 beside the null pointer.
    if (size != nullptr) {
        *size = 0;
    }
    const SParamRecord* record = RecordAt(i, array);
    if (record == nullptr) {
        return nullptr;
    }
    // The null test matters for records loaded by Read, which restores the type of inline and data
    // records but not their bytes.
    if ((record->type != ParamTypeInline && record->type != ParamTypeData) ||
        record->bytes == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"parameter %u : type %u holds no bytes", i + 1,
                  record->type);
        RaiseScriptParamFault(SRCLOC, E_INVALIDARG);
        return nullptr;
    }
    if (size != nullptr) {
        *size = record->size;
    }
    return record->bytes;
}

// Unlike GetParamString, a parameter that is missing or no string only gives false and an empty
// text, with no fault raised. GetParamType has already checked the array and the index, so the
// direct access below is in range.
bool GetParamWideString(DWORD i, const SParamStackFactor* array, std::u16string* out) {
    out->clear();
    if (GetParamType(i, array) != ParamTypeString) {
        return false;
    }
    *out = mirabu::Cp932ToUtf16(array->records[i].text);
    return true;
}

void ClearParamStack(ParamStack* stack) {
    if (stack != nullptr) {
        stack->clear();
    }
}

void FreeParamArray(std::unique_ptr<SParamStackFactor>* array) {
    if (array != nullptr) {
        array->reset();
    }
}

HRESULT CParamCtrl3::Setup(DWORD n) {
    // The previous array is freed first, even if the setup then fails. Strings and cell references
    // obtained from it must not be used after a second Setup.
    m_Array.reset();
    if (m_Access == nullptr) {
        return LogPrintfHr(E_POINTER, SRCLOC, LogLevelError, u"error");
    }
    return m_Access->ParamSetup(&m_Array, n);
}
