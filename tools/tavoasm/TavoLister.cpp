// Lists a compiled scenario in the assembler's syntax. Data placements follow the same
// layout rules as the assembler (CDataLayout), so the listing assembles to the same bytes;
// bytes no operand accounts for are given as .data lines at the end.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/scenariocontrol/ScenarioFile.h"
#include "common/scenariocontrol/ScenarioFormat.h"
#include "lib/app/ByteOrder.h"
#include "platform/base/CodePage.h"
#include "platform/base/File.h"
#include "platform/base/LastError.h"
#include "platform/base/Text.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/tavoasm/TavoCommands.h"

namespace tavoasm {

namespace {

// One eight-byte code record, used both for commands and for parameters. For a command, aux
// normally equals the number of parameters that follow; for a parameter, the kind decides which of
// aux and value carries the content.
struct SRecord {
    WORD kind;
    WORD aux;
    DWORD value;
};

// Decodes the fields as little-endian whatever the host's byte order. The caller must have eight
// readable bytes at p; Run steps through the code from offset 0 in units of 8.
SRecord RecordAt(const BYTE* p) {
    return {le::Load16(p), le::Load16(p + 2), le::Load32(p + 4)};
}

std::string Hex2(BYTE b) {
    char text[8];
    std::snprintf(text, sizeof(text), "%02X", b);
    return text;
}

// One code-page-932 character at p (1 or 2 bytes) as UTF-8 when it converts both ways to
// exactly these bytes.
bool CharToUtf8(const BYTE* p, size_t n, std::string* out) {
    // Room for two units, so that a byte pair decoding to two separate characters is seen as such
    // and rejected below. MB_ERR_INVALID_CHARS makes undefined bytes fail instead of turning into
    // a substitute character.
    WCHAR wide[2];
    const int units =
        MultiByteToWideChar(CP_932, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(p),
                            static_cast<int>(n), wide, 2);
    if (units != 1) {
        return false;
    }
    // Code page 932 holds some characters under more than one byte code. Only the code that the
    // conversion back picks may be shown as a character; any other would change bytes when
    // assembled again, so the caller escapes it.
    char back[4];
    BOOL usedDefault = FALSE;
    const int length =
        WideCharToMultiByte(CP_932, 0, wide, 1, back, sizeof(back), nullptr, &usedDefault);
    if (usedDefault || length != static_cast<int>(n) || std::memcmp(back, p, n) != 0) {
        return false;
    }
    *out += mirabu::Utf16ToUtf8(std::u16string_view(wide, 1));
    return true;
}

// The quoted form of code-page-932 bytes; what does not convert exactly is escaped.
std::string Quote(const BYTE* p, size_t n) {
    std::string out = "\"";
    for (size_t i = 0; i < n;) {
        const BYTE b = p[i];
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    if (b >= 0x20 && b < 0x7F) {
                        out.push_back(static_cast<char>(b));
                    } else {
                        out += "\\x" + Hex2(b);
                    }
            }
            ++i;
            continue;
        }
        // Taking both bytes of a pair together matters because the second one can have an ASCII
        // value: in 95 5C the 5C belongs to the character and must not be escaped as a backslash.
        // A lead byte at the very end is tried alone.
        const size_t width = mirabu::IsCp932LeadByte(b) && i + 1 < n ? 2 : 1;
        if (CharToUtf8(p + i, width, &out)) {
            i += width;
        } else {
            // Only the first byte is escaped; the next one is then examined afresh, so after a
            // failed pair it may still print as plain ASCII.
            out += "\\x" + Hex2(b);
            ++i;
        }
    }
    return out + "\"";
}

// A label name: bare when it is plain ASCII the parser reads back as one word.
std::string LabelName(const BYTE* p, size_t n) {
    // An empty name is quoted too, since a bare one would leave nothing after the directive.
    // Spaces, control characters, quotes and semicolons also force the quoted form.
    bool bare = n != 0;
    for (size_t i = 0; i < n && bare; ++i) {
        bare = p[i] > 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != ';';
    }
    return bare ? std::string(reinterpret_cast<const char*>(p), n) : Quote(p, n);
}

// One pass over one file, which must outlive the object because only a reference is kept. m_Data
// replays the data placement while operands are printed, so every operand has to be rendered
// exactly once and in record order. Run is meant to be called once per object, as the labels and
// the layout keep their state.
class CLister {
public:
    CLister(const CCdReader3Factor& file, ECommandSet set) : m_File(file), m_Set(set) {}

    std::string Run() {
        // Indexed by table number, so the words must stay in the order of the file's tables and a
        // further table needs a further word.
        static constexpr const char* kTableWords[] = {".label", ".function", ".return"};
        for (DWORD t = 0; t < scenario::kTableCount; ++t) {
            DWORD count = 0;
            const BYTE* const* entries = m_File.GetTable(t, &count);
            for (DWORD i = 0; i < count; ++i) {
                const BYTE* entry = entries[i];
                m_Labels[CCdReader3Factor::GetEntryValue(entry)].push_back(
                    std::string(kTableWords[t]) + " " +
                    LabelName(CCdReader3Factor::GetEntryName(entry),
                              CCdReader3Factor::GetEntryNameLength(entry)));
            }
        }
        m_Out = "; compiled scenario: " + std::to_string(m_File.GetCodeSize() / 8) + " records, " +
                std::to_string(m_File.GetDataSize()) + " data bytes\n";
        const BYTE* code = m_File.GetCodeStart();
        const DWORD size = m_File.GetCodeSize();
        for (DWORD at = 0; at < size;) {
            LabelsAt(at);
            const SRecord head = RecordAt(code + at);
            const bool isCommand = !IsScenarioParamKind(head.kind);
            // A parameter record can also start a group, after a label or at the start of the
            // code. Then next begins at the record itself, which the loop below takes
            // unconditionally, so the outer loop always moves on.
            DWORD next = isCommand ? at + 8 : at;
            std::vector<SRecord> params;
            // A label inside a parameter run ends the group, since it must be printed at its own
            // offset. With a command at 0, parameters at 8 and 16 and a label at 16, the command
            // gets one operand, then come the label and a .params line for the record at 16. The
            // command's aux of 2 no longer matches and is printed as aux=2.
            while (next < size && IsScenarioParamKind(RecordAt(code + next).kind) &&
                   (next == at || m_Labels.count(next) == 0)) {
                params.push_back(RecordAt(code + next));
                next += 8;
            }
            if (isCommand) {
                Command(head, params);
            } else {
                m_Out += ".params " + Operands(params, nullptr) + "\n";
            }
            at = next;
        }
        // Has to come after the last record, when m_Data knows all the bytes that operands account
        // for.
        TrailingData();
        return m_Out;
    }

private:
    void LabelsAt(DWORD offset) {
        const auto it = m_Labels.find(offset);
        if (it == m_Labels.end()) {
            return;
        }
        for (const std::string& line : it->second) {
            m_Out += line + "\n";
        }
    }

    // Operands are rendered before the command is looked up, because their classes decide whether
    // the mnemonic can be used. A command without a fitting definition is written by number: kind
    // 12, aux 2, value 3 and the single integer 5 give "#12[aux=2, value=3] 5".
    void Command(const SRecord& head, const std::vector<SRecord>& params) {
        std::vector<OperandClass> classes;
        const std::string operands = Operands(params, &classes);
        const SCommandDef* def = FindCommandById(head.kind, head.value, m_Set);
        // The lookup goes by id and value alone. A mnemonic whose shape rejects these operands
        // would not assemble, so the numeric form replaces it.
        if (def != nullptr && !OperandsFit(*def, classes)) {
            def = nullptr;
        }
        std::string line = def != nullptr ? std::string("    ") + def->mnemonic
                                          : "    #" + std::to_string(head.kind);
        // A value is printed only where it differs from what the chosen form implies: the
        // definition's own value for a mnemonic, 0 for a number. This also covers a lookup that
        // matched on the id only.
        const DWORD defaultValue = def != nullptr ? def->value : 0;
        std::string mods;
        if (head.aux != params.size()) {
            mods += "aux=" + std::to_string(head.aux);
        }
        if (head.value != defaultValue) {
            mods += (mods.empty() ? "" : ", ") + std::string("value=") + std::to_string(head.value);
        }
        if (!mods.empty()) {
            line += "[" + mods + "]";
        }
        if (!operands.empty()) {
            line += " " + operands;
        }
        m_Out += line + "\n";
    }

    // Renders from left to right, which is required because string and data operands move the
    // layout cursor that later ones depend on. A null classes is allowed, for .params lines that
    // have no shape to check.
    std::string Operands(const std::vector<SRecord>& params, std::vector<OperandClass>* classes) {
        std::string out;
        for (const SRecord& r : params) {
            OperandClass cls = OperandClass::Other;
            if (!out.empty()) {
                out += ", ";
            }
            out += Operand(r, &cls);
            if (classes != nullptr) {
                classes->push_back(cls);
            }
        }
        return out;
    }

    // Fallback that spells out all three fields, so a record that no short form can express loses
    // nothing.
    static std::string Raw(const SRecord& r) {
        return "raw(" + std::to_string(r.kind) + ", " + std::to_string(r.aux) + ", " +
               std::to_string(r.value) + ")";
    }

    std::string Operand(const SRecord& r, OperandClass* cls) {
        // Integers and cell numbers are shown signed: a stored 0xFFFFFFFF prints as -1.
        const std::string asSigned = std::to_string(static_cast<INT32>(r.value));
        switch (r.kind) {
            case ScenarioParamInline:
                return "inline(" + std::to_string(r.aux) + ", " + std::to_string(r.value) + ")";
            case ScenarioParamInteger:
                // The short forms have no place for the field they leave out. If it is not zero,
                // the case breaks out to Raw and the class stays Other.
                if (r.aux != 0) {
                    break;
                }
                *cls = OperandClass::Integer;
                return asSigned;
            case ScenarioParamCell:
                if (r.aux != 0) {
                    break;
                }
                *cls = OperandClass::Integer;
                return "cell(" + asSigned + ")";
            case ScenarioParamVariable:
                // Here the number sits in aux and value is the field that must be zero, the
                // reverse of the neighbouring kinds.
                if (r.value != 0) {
                    break;
                }
                *cls = OperandClass::Variable;
                return "$" + std::to_string(r.aux);
            case ScenarioParamArgument:
                if (r.aux != 0) {
                    break;
                }
                *cls = OperandClass::Argument;
                return "%" + std::to_string(r.value);
            case ScenarioParamArgCopy:
                if (r.aux != 0) {
                    break;
                }
                *cls = OperandClass::Argument;
                return "argcopy(" + std::to_string(r.value) + ")";
            case ScenarioParamData:
                if (r.aux != 0 || !m_File.IsDataRange(r.value, 0)) {
                    break;
                }
                // Without an offset, "data" means the end of what has been placed so far. Either
                // form only moves the cursor and places no bytes, so bytes there that no string
                // covers turn up later as .data lines.
                if (r.value == m_Data.Size()) {
                    m_Data.SetCursor(r.value);
                    return "data";
                }
                m_Data.SetCursor(r.value);
                return "data@" + std::to_string(r.value);
            case ScenarioParamString: {
                // The marker value stands for the current cursor instead of an offset. After a
                // string of 4 bytes at offset 10 the cursor is 14, and a string with the marker is
                // read from there.
                const bool atCursor = r.value == scenario::kStringAtCursor;
                const DWORD offset = atCursor ? m_Data.Cursor() : r.value;
                if (!m_File.IsDataRange(offset, r.aux)) {
                    break;
                }
                *cls = OperandClass::String;
                const BYTE* stored = m_File.GetDataStart() + offset;
                // Quote needs readable text, so a copy is unscrambled; the XOR is its own inverse.
                // The layout below is given the stored bytes.
                std::vector<BYTE> plain(stored, stored + r.aux);
                for (BYTE& b : plain) {
                    b ^= scenario::kScrambleKey;
                }
                std::string text = Quote(plain.data(), plain.size());
                // The suffix records how the offset was given. With 20 bytes laid out, a string at
                // 20 needs none and one at 8 gets "@8". The marker keeps "@next" even when the
                // cursor happens to be at the end, because the record's value differs.
                if (atCursor) {
                    text += "@next";
                } else if (offset != m_Data.Size()) {
                    text += "@" + std::to_string(offset);
                }
                m_Data.Place(offset, stored, r.aux);
                m_Data.SetCursor(offset + r.aux);
                return text;
            }
            default:
                break;
        }
        return Raw(r);
    }

    // Bytes no operand placed, including those past the last placed one.
    void TrailingData() {
        const DWORD size = m_File.GetDataSize();
        const BYTE* data = m_File.GetDataStart();
        // Gaps between placed bytes come from the layout; the stretch after its end is added here.
        std::vector<std::pair<DWORD, DWORD>> ranges = m_Data.Unplaced();
        if (m_Data.Size() < size) {
            ranges.emplace_back(m_Data.Size(), size);
        }
        for (const auto& [first, last] : ranges) {
            // Each line carries its own offset and at most 16 bytes: the range 40 to 60 gives one
            // line at 40 with 16 bytes and one at 56 with 4. The bytes are shown as stored, not
            // unscrambled.
            for (DWORD at = first; at < last; at += 16) {
                std::string line = ".data @" + std::to_string(at);
                for (DWORD i = at; i < last && i < at + 16; ++i) {
                    line += " " + Hex2(data[i]);
                }
                m_Out += line + "\n";
            }
        }
    }

    const CCdReader3Factor& m_File;
    ECommandSet m_Set;
    // Directive lines by code offset. Several names may share an offset; they print in table
    // order, then entry order.
    std::map<DWORD, std::vector<std::string>> m_Labels;
    CDataLayout m_Data;
    std::string m_Out;
};

} // namespace

std::string ListScenario(const CCdReader3Factor& file, ECommandSet set) {
    return CLister(file, set).Run();
}

// On failure *text is left as it was, since it is assigned only after the whole file has loaded.
HRESULT ListFile(const std::u16string& path, std::string* text, ECommandSet set) {
    if (text == nullptr) {
        return E_INVALIDARG;
    }
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return HRESULT_FROM_WIN32(GetLastError());
    }
    LARGE_INTEGER size{};
    // Load takes a 32-bit size, so a larger file is refused here before the cast could cut its
    // length.
    if (!GetFileSizeEx(handle, &size) || size.QuadPart > 0xFFFFFFFFll) {
        CloseHandle(handle);
        return HR_RECORD_CHECK;
    }
    CCdReader3Factor reader;
    const HRESULT hr = reader.Load(handle, static_cast<DWORD>(size.QuadPart));
    if (FAILED(hr)) {
        CloseHandle(handle);
        return hr;
    }
    *text = ListScenario(reader, set);
    return S_OK;
}

} // namespace tavoasm
