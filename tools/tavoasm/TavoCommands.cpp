#include "tools/tavoasm/TavoCommands.h"

#include <cstring>

namespace tavoasm {

namespace {

// Branch and call commands carry their mode in the value: 1 jumps, 2 calls.
constexpr DWORD kJump = 1;
constexpr DWORD kCall = 2;

// The commands every command table has: flow, calls, waits and threads.
const SCommandDef kStandardCommands[] = {
    {"skip", 0, 0, "?*"},
    {"ret", 10, 0, ""},
    {"call_args", 12, 0, "s?*"},
    {"jump", 13, 0, "s?"},
    {"if_rv", 14, kJump, "is?"},
    {"call_if_rv", 14, kCall, "is?s"},
    {"if_eq", 15, kJump, "iis?"},
    {"call_if_eq", 15, kCall, "iis?s"},
    {"if_ne", 16, kJump, "iis?"},
    {"call_if_ne", 16, kCall, "iis?s"},
    {"if_lt", 17, kJump, "iis?"},
    {"call_if_lt", 17, kCall, "iis?s"},
    {"if_gt", 18, kJump, "iis?"},
    {"call_if_gt", 18, kCall, "iis?s"},
    {"if_le", 19, kJump, "iis?"},
    {"call_if_le", 19, kCall, "iis?s"},
    {"if_ge", 20, kJump, "iis?"},
    {"call_if_ge", 20, kCall, "iis?s"},
    {"unimplemented", 21, 0, "?*"},
    {"switch", 22, kJump, "is??*"},
    {"call_switch", 22, kCall, "is??*"},
    {"call", 23, kCall, "ss?"},
    {"nop_int_text", 54, 0, "is"},
    {"wait", 102, 0, "ii"},
    {"yield", 103, 0, ""},
    {"nop_param", 344, 0, "?"},
    {"thread_start", 500, 0, "issi"},
    {"thread_kill", 501, 0, "i"},
    {"thread_kill_all", 502, 0, ""},
    {"thread_wait", 503, 0, "ii"},
    {"thread_exit", 504, 0, ""},
};

bool Fits(char letter, OperandClass operand) {
    switch (letter) {
        case '?':
            return true;
        case 'i':
            return operand == OperandClass::Integer || operand == OperandClass::Variable ||
                   operand == OperandClass::Argument;
        case 's':
            return operand == OperandClass::String || operand == OperandClass::Argument;
        default:
            return false;
    }
}

} // namespace

const std::vector<SCommandGroup>& GetCommandGroups() {
    static const std::vector<SCommandGroup> groups = {
        {kStandardCommands, sizeof(kStandardCommands) / sizeof(kStandardCommands[0])},
    };
    return groups;
}

const SCommandDef* FindCommand(std::string_view mnemonic) {
    for (const SCommandGroup& group : GetCommandGroups()) {
        for (size_t i = 0; i < group.count; ++i) {
            if (mnemonic == group.commands[i].mnemonic) {
                return &group.commands[i];
            }
        }
    }
    return nullptr;
}

const SCommandDef* FindCommandById(WORD id, DWORD value) {
    const SCommandDef* byId = nullptr;
    for (const SCommandGroup& group : GetCommandGroups()) {
        for (size_t i = 0; i < group.count; ++i) {
            const SCommandDef& def = group.commands[i];
            if (def.id != id) {
                continue;
            }
            if (def.value == value) {
                return &def;
            }
            if (byId == nullptr) {
                byId = &def;
            }
        }
    }
    return byId;
}

bool OperandsFit(const SCommandDef& def, const std::vector<OperandClass>& operands) {
    const char* shape = def.operands;
    const size_t length = std::strlen(shape);
    const bool repeats = length >= 2 && shape[length - 1] == '*';
    const size_t fixed = repeats ? length - 2 : length;
    if (operands.size() < fixed || (!repeats && operands.size() != fixed)) {
        return false;
    }
    for (size_t i = 0; i < operands.size(); ++i) {
        const char letter = i < fixed ? shape[i] : shape[length - 2];
        if (!Fits(letter, operands[i])) {
            return false;
        }
    }
    return true;
}

} // namespace tavoasm
