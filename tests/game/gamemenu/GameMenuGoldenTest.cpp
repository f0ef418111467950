// The menu drawn over the caller's captured frame: the room, the header with the top page's
// title, the footer's help line and a character's status picture (golden picture).
#include "common/directgraphics/DrawSprite.h"
#include "tests/game/gamemenu/GameMenuTestSupport.h"
#include "tests/game/vgssceneutil/VgsTestSupport.h"

namespace {

using menutest::GameMenuTest;

// The caller's scene: bands of colour that the menu keeps as its backdrop.
CTaskResult CallerDraw(CTaskInfo*) {
    g_Graphics.BeginScene();
    for (INT32 band = 0; band < 6; ++band) {
        const RECT rect = {0, band * 100, 800, band * 100 + 100};
        DrawFillRect(&g_Graphics, &rect, 0, 0, 1, 1, 0, 0x204060 + DWORD(band) * 0x181008, 255, 0);
    }
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}

TEST_F(GameMenuTest, MenuOverTheCallersFrame) {
    m_caller->SetDrawProc(CallerDraw, nullptr);
    Frame();
    ASSERT_EQ(Open(Param(0x103)), S_OK);
    ASSERT_TRUE(RunUntilState(8));
    CGameMenuResources* resources = Menu()->GetResources();
    ASSERT_EQ(resources->SetFooterText(u"メニューの説明がここに流れます。"), S_OK);
    ASSERT_EQ(resources->ShowStatusPicture(u"Sora", 0, false), S_OK);
    Frames(60);
    ASSERT_TRUE(resources->GetStatusPicture()->IsShown());
    const std::vector<std::uint32_t> px = gfxtest::BackBufferRgb();
    vgstest::ExpectGolden(px, 800, 600, "golden_menu.png", 6, 400, "tests/game/gamemenu",
                          "game_menu");
}

} // namespace
