// The definition-file parser on arbitrary bytes, in both forms, against a grammar with nested
// blocks and every format letter (an invalid one included), and against the file-list table.
// Each input is read as text; when dtfac compiles it, the compiled form must give the same
// handler calls and result, and its listing must compile back to the same bytes. Each input
// is also read as a compiled file, as it stands and once more with its CRCs stamped to match,
// so that mutated records get past the checks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support/FuzzSupport.h"
#include "lib/app/ByteOrder.h"
#include "lib/user/DefFileFormA.h"
#include "lib/user/DefFileFormat.h"
#include "platform/base/Text.h"
#include "tools/dtfac/DefCompiler.h"

namespace {

constexpr size_t kMaxCalls = 512;

struct SCalls {
    std::vector<std::u16string> calls;
};

HRESULT Record(const CDefTokenVector* tokens, DWORD mode, void* context) {
    auto* log = static_cast<SCalls*>(context);
    if (log->calls.size() >= kMaxCalls) {
        return S_OK;
    }
    std::u16string call(1, char16_t(u'0' + mode));
    for (DWORD i = 0; i <= tokens->GetCount(); ++i) { // one past the end on purpose
        const SDefToken& token = tokens->At(i);
        call += u' ';
        call += char16_t(u'0' + (token.type & 7));
        call += token.text;
        (void)DefFileParseNumber(token.text);
    }
    log->calls.push_back(call);
    return S_OK;
}

// A handler that refuses the number 13, so that failures travel out of nested blocks.
HRESULT RefuseThirteen(const CDefTokenVector* tokens, DWORD mode, void* context) {
    if (DefFileParseNumber(tokens->At(1).text) == 13) {
        return E_ABORT;
    }
    return Record(tokens, mode, context);
}

void Ignore(const SSrcLocation*, const WCHAR*, void*) {}

const SDefStatement kInner[] = {
    {u"s", u"s", Record, nullptr},
    {u"n", u"n", RefuseThirteen, nullptr},
    {u"i", u"i", Record, nullptr},
    {u"any", u"?", Record, nullptr},
    {u"rest", u"*", Record, nullptr},
    {u"mix", u"sn?i*", Record, kInner},
    {u"bad", u"nx", Record, nullptr},
    {u"none", nullptr, nullptr, nullptr},
    {kDefEndBlockName, u"*", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
const SDefStatement kRoot[] = {
    {u"block", u"?*", Record, kInner},    {u"mix", u"sni?*", RefuseThirteen, kInner},
    {u"leaf", u"", Record, nullptr},      {u"num", u"n*", Record, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

HRESULT Parse(std::string_view bytes, bool compiled, SCalls* calls) {
    return DefFileParseMemory(bytes.data(), DWORD(bytes.size()), compiled, kRoot, &Ignore, calls);
}

void ParseFileList(std::string_view bytes, bool compiled) {
    CDefFileList list;
    DefFileParseMemory(bytes.data(), DWORD(bytes.size()), compiled, g_DefFileListStatements,
                       &Ignore, &list);
}

// Stamps the CRCs of the header, statement, token and text records as the reader checks
// them; false when nothing could be stamped.
bool StampCrcs(std::string* bytes) {
    using namespace deffile;
    if (bytes->size() < kHeaderSize) {
        return false;
    }
    fuzzsupport::StampCrc(bytes, 0, kHeaderSize - kCrcSize, kHeaderSize - kCrcSize);
    size_t at = kHeaderSize;
    while (bytes->size() - at >= kStatementSize) {
        fuzzsupport::StampCrc(bytes, at, kStatementSize - kCrcSize, at + kStatementSize - kCrcSize);
        const BYTE* record = reinterpret_cast<const BYTE*>(bytes->data()) + at;
        const DWORD kind = le::Load32(record + kOffStatementKind);
        const WORD count = le::Load16(record + kOffTokenCount);
        at += kStatementSize;
        for (WORD i = 0; i < count && bytes->size() - at >= kTokenSize; ++i) {
            fuzzsupport::StampCrc(bytes, at, kTokenSize - kCrcSize, at + kTokenSize - kCrcSize);
            const DWORD length =
                le::Load16(reinterpret_cast<const BYTE*>(bytes->data()) + at + kOffTextLength);
            at += kTokenSize;
            if (length > kMaxTokenBytes || bytes->size() - at < length + kCrcSize) {
                return true;
            }
            fuzzsupport::StampCrc(bytes, at, length, at + length);
            at += length + kCrcSize;
        }
        if (kind == DefStatementEof) {
            break;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // The text form, then the same statements compiled.
    SCalls text;
    const HRESULT textResult = Parse(input, false, &text);
    ParseFileList(input, false);
    std::string binary;
    std::string errors;
    if (dtfac::Compile(input, "fuzz", &binary, &errors)) {
        SCalls compiled;
        if (Parse(binary, true, &compiled) != textResult || compiled.calls != text.calls) {
            std::abort(); // the two forms disagree
        }
        std::string listing;
        bool exact = false;
        if (!dtfac::List(binary, false, &listing, &exact, &errors) || !exact) {
            std::abort(); // what dtfac writes, it lists back exactly
        }
    }

    // The input as a compiled file.
    SCalls compiled;
    Parse(input, true, &compiled);
    ParseFileList(input, true);
    std::string stamped(input);
    if (StampCrcs(&stamped) && stamped != input) {
        SCalls again;
        Parse(stamped, true, &again);
        ParseFileList(stamped, true);
    }
    return 0;
}
