/*
 * Runs a script of face commands and compares the records they append to the page's face list with
 * a table, in script order and field by field. The refused command must leave a report and no
 * record.
 */
#include <bit>

#include <gtest/gtest.h>

#include "tests/game/AdvPart/ScriptHandlers/AdvScriptTest.h"
#include "tests/lib/app/LogTestSupport.h"

namespace {

using FaceCommandTest = advscripttest::AdvScriptTest;

// Float parameters sit in integer fields of the record, so they are compared by bit pattern,
// without tolerance.
DWORD Bits(float value) {
    return std::bit_cast<DWORD>(value);
}

TEST_F(FaceCommandTest, EachCommandAppendsItsRecordToThePage) {
    Start(R"(
start:
    window_open
    face_picture 12
    face_set 2, 1, 7
    face_set 2, 2, 7
    face_wait 1, 300
    face_move 1, -40, 25, 100
    face_wait_move 1
    face_scale 1, 150, 50, 200
    face_wait_scale 1
    face_rotate 1, 90, 300
    face_wait_rotate 1
    face_fade 1, 70000, 400
    face_wait_fade 1
    face_vibrate 1, 4, 5, 6, 500
    face_wait_vibrate 1
loop:
    yield
    jump "loop", ""
)");
    testsupport::CCapturedLog log;
    Idle(20); // the window's fade in first
    using C = AdvFaceWindow::SFaceCommand;
    // Times land in a; a wait of kind 2 holds there the kind it waits for, such as 3 for the move.
    // Scale 150 becomes 1.5, 90 degrees become radians, and the fade's 70000 keeps its low 16
    // bits: 70000 - 65536 = 4464.
    const C expected[] = {
        {0, 0, 0, 12, 0, 0},
        {0, 2, 1, 7, 0, 0},
        // the picture kind 2 is reported and appends nothing
        {1, 1, 300, 0, 0, 0},
        {3, 1, 100, Bits(-40.0f), Bits(25.0f), 0},
        {2, 1, 3, 0, 0, 0},
        {4, 1, 200, Bits(1.5f), Bits(0.5f), 0},
        {2, 1, 4, 0, 0, 0},
        {5, 1, 300, Bits(1.5707964f), 0, 0},
        {2, 1, 5, 0, 0, 0},
        {6, 1, 400, 4464, 0, 0},
        {2, 1, 6, 0, 0, 0},
        {7, 1, 500, 4, 5, 6},
        {2, 1, 7, 0, 0, 0},
    };
    const AdvFaceWindow::CFaceSaveData& list = Page().m_Face;
    ASSERT_EQ(list.GetCount(), std::size(expected));
    for (DWORD i = 0; i < list.GetCount(); ++i) {
        const C& got = *list.GetCommand(i);
        const C& want = expected[i];
        EXPECT_EQ(std::tie(got.kind, got.slot, got.a, got.b, got.c, got.d),
                  std::tie(want.kind, want.slot, want.a, want.b, want.c, want.d))
            << i;
    }
    EXPECT_TRUE(log.Contains(u"2 は無効なフェイス画像の種類です。"));
    EXPECT_FALSE(HasExitError());
}

} // namespace
