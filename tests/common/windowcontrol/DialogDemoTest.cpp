// Pictures of the dialogs over a running scene: the return-to-title query, answered by a scripted
// click, then a message dialog with its do-not-show-again box over the captured scene, written as
// <build>/dialogs/*.png and compared with their golden pictures.
#include "tests/common/windowcontrol/DialogTestSupport.h"
#include "tests/common/windowcontrol/GoldenPicture.h"

namespace {

using namespace dialogtest;
using transtest::EScene;
using transtest::Scene;
using transtest::WorkOf;

// Per channel, and the share of pixels allowed beyond it (glyph edges may move by rounding).
constexpr int kDialogTolerance = 4;
constexpr double kDialogMaxOffShare = 0.005;

class DialogDemoTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        g_SystemInf.SetWindowOpacity(200);
    }

    void CheckGolden(const char* name) {
        const std::vector<std::uint32_t> frame = BackBuffer();
        const std::filesystem::path out = OutputFolder("dialogs") / (std::string(name) + ".png");
        ASSERT_TRUE(WritePicture(out, frame));
        goldentest::ExpectGolden(
            frame, out, std::filesystem::path(MIRABU_SOURCE_DIR) / "tests/common/windowcontrol",
            name, kDialogTolerance, kDialogMaxOffShare);
    }

    // The scene shows through frame 0: two body pixels over bands of different colours differ,
    // and neither is the scene's own colour.
    void CheckBackdrop(INT32 x, INT32 y1, INT32 y2) {
        EXPECT_NE(Pixel(x, y1), Pixel(x, y2));
        EXPECT_NE(Pixel(x, y1), transtest::SceneColour(EScene::Bands, x, y1));
    }
};

TEST_F(DialogDemoTest, QueryThenMessageOverARunningScene) {
    Scene().scene = EScene::Bands;
    CTaskInfo*& query = NewSlot();
    DWORD answer = 0xEE;
    SQueryRecord record;
    record.message = g_ReturnToTitleQuery.message;
    record.captions[0] = g_ReturnToTitleQuery.captions[0];
    record.captions[1] = g_ReturnToTitleQuery.captions[1];
    record.style = 0x10000021;
    record.kind = CONFIRM_TITLE;
    ASSERT_EQ(StartQueryDialogVx(&query, nullptr, 0, 50, &answer, nullptr, record), S_OK);
    Idle(20);
    CTWork_QueryDialog* dialog = WorkOf<CTWork_QueryDialog>(DialogOf(query));
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->m_State, 4u);
    const size_t moves = Scene().elapsed.size();
    CheckGolden("query_dialog");
    const INT32 top = dialog->m_AnchorY + dialog->m_OffsetY;
    CheckBackdrop(60, top + 20, top + dialog->m_Height - 20);

    // The scripted answer: a click on "はい".
    const GsUIF::CItem* yes = dialog->m_Buttons[0].item;
    const INT32 x = yes->GetAbsX() + yes->GetWidth() / 2;
    const INT32 y = yes->GetAbsY() + yes->GetHeight() / 2;
    Step(MouseHeld(0, x, y));
    Step(MouseDown(kLeftClick, x, y));
    Step(MouseUp(kLeftClick, x, y));
    Idle(12);
    EXPECT_EQ(answer, 1u);
    EXPECT_EQ(query, nullptr);
    EXPECT_GT(Scene().elapsed.size(), moves); // the scene ran all along

    CTaskInfo*& message = NewSlot();
    BYTE byMouse = 0;
    ASSERT_EQ(StartMessageDialogInter(&message, &byMouse, u"セーブデータを上書きしました。",
                                      CONFIRM_SAVE, 0),
              S_OK);
    Idle(20);
    auto* owner = WorkOf<CTWork_MessageDialogInter>(message);
    ASSERT_NE(owner, nullptr);
    CTWork_MessageDialog* shown = WorkOf<CTWork_MessageDialog>(owner->m_pDialog);
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->m_State, 4u);
    ASSERT_NE(shown->m_pBoxTarget, nullptr);
    CheckGolden("message_dialog");
    const INT32 messageTop = shown->m_AnchorY + shown->m_OffsetY;
    CheckBackdrop(60, messageTop + 15, messageTop + shown->m_Height - 15);

    Step(Key(kDecide));
    Idle(15);
    EXPECT_EQ(message, nullptr);
    EXPECT_EQ(byMouse, 0);
    EXPECT_EQ(controller.GetSuspendedCount(), 0u);
}

} // namespace
