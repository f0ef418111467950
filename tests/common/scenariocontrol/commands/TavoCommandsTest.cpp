/*
 * Checks the assembler's command table and its listing of assembled scripts. One test looks
 * commands up by id and mode and expects a definition carrying the same values back. The other
 * assembles a script, lists the resulting file as text, assembles that text again and compares the
 * two binaries, so the lister and the assembler are tested against each other. Only a handful of
 * command names are looked for in the listing itself.
 */
#include <fstream>
#include <iterator>

#include "CommandsTestSupport.h"
#include "common/scenariocontrol/StdCommands.h"
#include "platform/base/Text.h"
#include "tools/tavoasm/TavoAssembler.h"
#include "tools/tavoasm/TavoCommands.h"

namespace cmdtest {
namespace {

// The assembler names every standard and math command, branches in both modes.
TEST(TavoCommandsTest, EveryCommandHasAName) {
    std::vector<DWORD> ids = {0, kScriptNopIntTextId, kScriptWaitTimeId, kScriptYieldId,
                              kScriptNopOneParamId};
    for (DWORD id = kScriptReturnId; id <= 53; ++id) {
        ids.push_back(id);
    }
    for (DWORD id = kScriptStartThreadId; id <= kScriptExitThreadId; ++id) {
        ids.push_back(id);
    }
    for (DWORD id : ids) {
        SCOPED_TRACE(id);
        const tavoasm::SCommandDef* def = tavoasm::FindCommandById(static_cast<WORD>(id), 0);
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->id, id);
    }
    // For these ids the mode is part of the lookup: a jump entry returned for a call has the right
    // id but fails the check of def->value.
    const DWORD branches[] = {14, 15, 16, 17, 18, 19, 20, 22, 24, 25, 26, 27, 28, 29, 30, 32};
    for (DWORD id : branches) {
        for (DWORD mode : {kScriptModeJump, kScriptModeCall}) {
            SCOPED_TRACE(testing::Message() << id << " mode " << mode);
            const tavoasm::SCommandDef* def = tavoasm::FindCommandById(static_cast<WORD>(id), mode);
            ASSERT_NE(def, nullptr);
            EXPECT_EQ(def->value, mode);
        }
    }
}

class TavoListingTest : public CommandsTest {};

// A listing of the commands assembles to the same bytes again.
TEST_F(TavoListingTest, ListingRoundTrips) {
    const std::string source = R"(
start:
    set $a, 1
    div_by_rv $a, 2, 3
    bit_test_any[aux=2] 1, 5, $a, 3, 4
    bit_clear[aux=1] 1, $a, 0
    random 6
.return back
    call_switch_b 3, "start", "", 3, "start", "", "back"
    call_if_ge_b 1, 2, "start", "", "back"
    thread_wait 1, 1
    advance
)";
    WriteScript("listed", source);
    std::string listing;
    ASSERT_EQ(tavoasm::ListFile(ScriptPath("listed"), &listing), S_OK);
    for (const char* name : {"div_by_rv", "bit_test_any[aux=2]", "call_switch_b", "call_if_ge_b",
                             "thread_wait", "advance"}) {
        EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
    }
    // Binary mode matters here, since a text-mode read may translate line ends on some platforms
    // and the comparison is byte for byte.
    std::ifstream in(mirabu::Utf16ToUtf8(ScriptPath("listed")), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    std::string again, errors;
    ASSERT_TRUE(tavoasm::Assemble(listing, "listing", &again, &errors)) << errors;
    EXPECT_EQ(again, original);
}

} // namespace
} // namespace cmdtest
