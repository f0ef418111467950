// The assembler's command table: mnemonic -> command id, command value and operand shape.
// Each group of commands keeps its own array; new groups are added to the list in
// TavoCommands.cpp.
#pragma once

#include <string_view>
#include <vector>

#include "platform/base/WinTypes.h"

namespace tavoasm {

// What an operand is, for the shape check.
enum class OperandClass {
    Integer,  // 123, cell(5)
    String,   // "text"
    Variable, // $name, $12
    Argument, // %1, argcopy(1): decided at run time, so they fit any shape
    Other,    // inline, data, raw
};

// One command. `operands` holds one letter per operand:
//   i  integer or variable     s  string     ?  anything
// and a final '*' repeats the letter before it any number of times (also none).
// The shape of the text command, which has its own syntax (see tools/README.md).
constexpr std::string_view kTextShape = "text";

struct SCommandDef {
    const char* mnemonic;
    WORD id;
    DWORD value; // the command record's value (the mode of branches and calls)
    const char* operands;
};

struct SCommandGroup {
    const SCommandDef* commands;
    size_t count;
};

// The command table a script is written for: the scenario's, the battle script's (ids 0-55,
// the value holding the mode in its low half and the flag word in its high half) or the
// theater script's (ids 10-45).
enum class ECommandSet { Scenario, Battle, Theater };

// Every group of the set, in lookup order.
const std::vector<SCommandGroup>& GetCommandGroups(ECommandSet set = ECommandSet::Scenario);
const SCommandDef* FindCommand(std::string_view mnemonic, ECommandSet set = ECommandSet::Scenario);
// The first command with that id and value, else the first with that id, else null.
const SCommandDef* FindCommandById(WORD id, DWORD value, ECommandSet set = ECommandSet::Scenario);
bool OperandsFit(const SCommandDef& def, const std::vector<OperandClass>& operands);

} // namespace tavoasm
