// The menu's shared parts stepped with a fixed frame time: header, footer line, help image,
// status picture, the room, the picture button and the menu restrictions.
#include <gtest/gtest.h>

#include "common/directgraphics/DrawSprite.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/TableRecords.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "platform/d3d/SoftD3D.h"
#include "tests/game/gamemenu/GameMenuTestSupport.h"
#include "tools/imgsynth/Canvas.h"

namespace {

using menutest::GameMenuTest;
using mirabu::CD3DRecorder;
using mirabu::ED3DCall;
using mirabu::SD3DCall;

// Loads a set of menu resources of its own, without opening a menu. The tests call Update and Draw
// themselves, which is what makes the frame time fixed.
class GameMenuPartsTest : public GameMenuTest {
protected:
    void SetUp() override {
        GameMenuTest::SetUp();
        // A failed ASSERT in SetUp keeps the test body from running, so the tests can use the
        // resources and m_common without checking them again.
        ASSERT_EQ(m_resources.Load(), S_OK);
        m_common = m_resources.GetCommonTexture(0);
        ASSERT_NE(m_common, nullptr);
    }
    void TearDown() override {
        // Released while the base fixture is still up, in the reverse order of SetUp.
        m_resources.Release();
        GameMenuTest::TearDown();
    }
    // The frame drawn by `draw` over black.
    template <typename F> std::vector<std::uint32_t> DrawFrame(F draw) {
        IDirect3DDevice9* device = g_Graphics.GetDevice();
        // Clears to black first, so a pixel that is not 0 in the returned frame was drawn by the
        // callback.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        draw();
        device->EndScene();
        return gfxtest::BackBufferRgb();
    }

    CGameMenuResources m_resources;
    CVTexture* m_common = nullptr;
};

// ---- header, footer, help image

TEST_F(GameMenuPartsTest, HeaderFadesSwitchesAndHides) {
    CGameMenu_Header* header = m_resources.GetHeader();
    enum Action { Update, SetMode1, SetMode2, Hide };
    const struct {
        Action action;
        DWORD state;
        WORD bar, title, prev;
    } steps[] = {
        {SetMode1, 1, 0, 0, 0},
        {Update, 2, 0, 0, 0},
        {Update, 2, 85, 85, 0},
        // Switching while still fading in starts from a whole bar.
        {SetMode2, 3, 255, 0, 255},
        {Update, 4, 255, 0, 255},
        {Update, 4, 255, 170, 85},
        {Update, 0, 255, 255, 0},
        {Hide, 5, 255, 255, 0},
        {Update, 6, 255, 255, 0},
        {Update, 6, 170, 170, 0},
        {Update, 6, 85, 85, 0},
        {Update, 0, 0, 0, 0},
    };
    int n = 0;
    // A request only sets the odd state, and the first Update enters the next one without moving
    // the alphas. After that the bar gains 255 * 100 / 300 = 85 for each 100 ms. The change of
    // title takes half as long: 255 * 100 / 150 = 170 for the new one, with 85 left of the old.
    for (const auto& s : steps) {
        switch (s.action) {
            case Update:
                header->Update(100);
                break;
            case SetMode1:
                header->SetMode(1);
                break;
            case SetMode2:
                header->SetMode(2);
                break;
            case Hide:
                header->Hide();
                break;
        }
        EXPECT_EQ(header->GetState(), s.state) << n;
        // Alphas are the tweens' values truncated: a thirds' step may land one below.
        EXPECT_NEAR(header->GetBarAlpha(), s.bar, 1) << n;
        EXPECT_NEAR(header->GetTitleAlpha(), s.title, 1) << n;
        EXPECT_NEAR(header->GetPrevAlpha(), s.prev, 1) << n;
        // Numbers the steps for the failure messages, since several of them expect the same
        // values.
        ++n;
    }
    EXPECT_FALSE(header->IsShown());
    EXPECT_EQ(header->GetPrevMode(), 1u);
}

TEST_F(GameMenuPartsTest, FooterLineStandsThenScrollsAndWrapsOverAtLeast800) {
    CGameMenu_Footer* footer = m_resources.GetFooter();
    ASSERT_EQ(m_resources.SetFooterText(u"help"), S_OK);
    EXPECT_EQ(footer->GetScrollLength(), 800);
    const struct {
        DWORD elapsed;
        float offset;
    } steps[] = {{100, 0}, {100, 0}, {100, 0}, {100, 0}, {100, 0}, {1000, 100}, {7000, 0}, {50, 5}};
    // Five steps of 100 use up the 500 ms during which the line stands. Then it moves 0.1 per ms:
    // 1000 ms give 100, and 7000 more reach 800, the whole scroll length, which wraps to 0.
    for (const auto& s : steps) {
        footer->Update(s.elapsed);
        EXPECT_NEAR(footer->GetScrollOffset(), s.offset, 0.01f) << s.elapsed;
    }
    // A long line scrolls over its width and 200 more.
    std::u16string line(80, u'あ');
    // New text starts over: the offset of 5 left by the steps above is gone and the full delay of
    // 500 applies again.
    ASSERT_EQ(m_resources.SetFooterText(line.c_str()), S_OK);
    EXPECT_GT(footer->GetScrollLength(), 1000);
    EXPECT_EQ(footer->GetStartDelay(), 500);
    EXPECT_FLOAT_EQ(footer->GetScrollOffset(), 0);
}

TEST_F(GameMenuPartsTest, FooterDrawsItsLineInsideTheStrip) {
    CGameMenu_Footer* footer = m_resources.GetFooter();
    ASSERT_EQ(m_resources.SetFooterText(u"help line"), S_OK);
    footer->Show();
    // 30 * 16 = 480 ms, just under the 500 ms delay, so the line has not begun to scroll when it
    // is drawn.
    for (int i = 0; i < 30; ++i) {
        footer->Update(16);
    }
    CD3DRecorder recorder;
    mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
    DrawFrame([&] { ASSERT_EQ(footer->Draw(), S_OK); });
    // The recorder is local and the device outlives it, so it has to be detached before the test
    // ends.
    mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
    const auto draws = recorder.Find(ED3DCall::Draw);
    ASSERT_GE(draws.size(), 3u);
    // The bar over the whole screen, then the line twice inside x 40-800, y 571-600.
    EXPECT_EQ(draws.front()->states->viewport.Width, 800u);
    size_t inside = 0;
    for (const SD3DCall* draw : draws) {
        const D3DVIEWPORT9& v = draw->states->viewport;
        // The strip written as origin and size: 40 + 760 = 800 and 571 + 29 = 600.
        if (v.X == 40 && v.Y == 571 && v.Width == 760 && v.Height == 29) {
            ++inside;
        }
    }
    // The bar is the one draw allowed outside the strip. Any other would be text spilling over the
    // rest of the screen.
    EXPECT_EQ(inside + 1, draws.size());
    const auto viewports = recorder.Find(ED3DCall::SetViewport);
    ASSERT_FALSE(viewports.empty());
    // Draw has to put the full viewport back, or whatever is drawn after the footer would be cut
    // to its strip.
    EXPECT_EQ(viewports.back()->viewport.Width, 800u);
    EXPECT_EQ(viewports.back()->viewport.Height, 600u);
}

TEST_F(GameMenuPartsTest, HelpImageZoomsInWhileFadingAndRefusesPictureEight) {
    CGameMenu_HelpImage* help = m_resources.GetHelpImage();
    // A refused picture must leave the help image as it was: idle, not shown and without a
    // texture.
    EXPECT_EQ(help->Show(8), E_INVALIDARG);
    EXPECT_EQ(help->GetState(), 0u);
    EXPECT_FALSE(help->IsShown());
    EXPECT_EQ(help->GetTexture(), nullptr);
    ASSERT_EQ(help->Show(3), S_OK);
    ASSERT_NE(help->GetTexture(), nullptr);
    const struct {
        DWORD state;
        WORD alpha;
        float zoom;
    } steps[] = {{2, 0, 1.5f}, {2, 127, 1.25f}, {0, 255, 1.0f}};
    // The first Update only starts the fade. The next 75 ms are half of it, so alpha is 127 and
    // the zoom is halfway from 1.5 to 1, at 1.25; another 75 ms finish both.
    for (const auto& s : steps) {
        help->Update(75);
        EXPECT_EQ(help->GetState(), s.state);
        EXPECT_NEAR(help->GetAlpha(), s.alpha, 1);
        EXPECT_NEAR(help->GetZoom(), s.zoom, 0.002f);
    }
    help->Hide();
    for (int i = 0; i < 4; ++i) {
        help->Update(75);
    }
    EXPECT_FALSE(help->IsShown());
    EXPECT_EQ(help->GetAlpha(), 0);
}

// ---- status picture

// The demo's status picture of a member stands a painted figure in the member's colour 420 right
// of the picture's left and 10 below its top; this is its texel at the chest, (560, 250) in the
// picture.
std::uint32_t FigureChest(std::uint32_t colour) {
    // Paints the figure alone and reads it at the picture's point less the figure's offset: (560 -
    // 420, 250 - 10) = (140, 240).
    imgsynth::CCanvas figure(280, 580);
    imgsynth::PaintFigure(&figure, colour, "");
    return figure.At(560 - 420, 250 - 10);
}
constexpr std::uint32_t kReinColour = 0xFFD04848;
constexpr std::uint32_t kMiraColour = 0xFF48A0D0;

TEST_F(GameMenuPartsTest, OnlyTheLatestStatusPictureReachesTheTexture) {
    CGameMenu_StatusPicture* picture = m_resources.GetStatusPicture();
    // With the worker held, the first load cannot finish before the second request arrives.
    // Without the pause the outcome would depend on timing.
    ASSERT_EQ(g_Worker.Pause(), 0u);
    ASSERT_EQ(m_resources.ShowStatusPicture(u"Rein", 0, false), S_OK);
    const DWORD first = picture->GetJobId();
    ASSERT_EQ(m_resources.ShowStatusPicture(u"Mira", 40, false), S_OK);
    EXPECT_NE(picture->GetJobId(), first);
    EXPECT_EQ(picture->GetState(), CGameMenu_StatusPicture::StateLoading);
    ASSERT_EQ(g_Worker.Resume(), 0u);
    g_Worker.WaitUntilIdle();
    // The worker's result is taken up in Update, and the fade runs there as well. Twelve steps of
    // 16 ms are 192 ms, enough for both.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(picture->Update(16), S_OK);
    }
    EXPECT_TRUE(picture->IsShown());
    EXPECT_EQ(picture->GetAlpha(), 255);
    EXPECT_EQ(picture->GetX(), 40);
    // Mira's figure colour at the figure's chest, in the area at (1, 423).
    CSTexture* common = m_common->GetSource();
    void* bits = nullptr;
    INT32 pitch = 0;
    ASSERT_EQ(common->LockRect(0, nullptr, D3DLOCK_READONLY, &bits, &pitch), S_OK);
    DWORD texel = 0;
    // Row 423 + 250 = 673 is stepped over by the pitch, and column 1 + 560 = 561 by 4 bytes a
    // texel.
    std::memcpy(&texel, static_cast<BYTE*>(bits) + (423 + 250) * pitch + (1 + 560) * 4, 4);
    common->UnlockRect(0);
    // Guards the comparison below: if both figures had the same colour here, it could not tell
    // which picture arrived.
    ASSERT_NE(FigureChest(kMiraColour), FigureChest(kReinColour));
    EXPECT_EQ(texel, FigureChest(kMiraColour));
}

TEST_F(GameMenuPartsTest, HidingWhileLoadingShowsNothingAndUnknownNamesAreOnlyLogged) {
    CGameMenu_StatusPicture* picture = m_resources.GetStatusPicture();
    ASSERT_EQ(g_Worker.Pause(), 0u);
    ASSERT_EQ(m_resources.ShowStatusPicture(u"Rein", 0, false), S_OK);
    // The load is still held back at this point. When it finishes later, its picture must not
    // appear in any of the updates that follow.
    m_resources.HideStatusPicture();
    ASSERT_EQ(g_Worker.Resume(), 0u);
    g_Worker.WaitUntilIdle();
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(picture->Update(16), S_OK);
        EXPECT_FALSE(picture->IsShown());
    }
    EXPECT_EQ(picture->GetState(), CGameMenu_StatusPicture::StateIdle);

    // Emptied so that the name found below comes from this request. A name without a picture still
    // returns S_OK and leaves the part idle; a null name is an error.
    m_log.Clear();
    EXPECT_EQ(m_resources.ShowStatusPicture(u"Nobody", 0, false), S_OK);
    EXPECT_EQ(picture->GetState(), CGameMenu_StatusPicture::StateIdle);
    EXPECT_TRUE(m_log.Contains(u"Nobody"));
    EXPECT_EQ(m_resources.ShowStatusPicture(nullptr, 0, false), E_INVALIDARG);
    // Made on its own and never set up by the resources, so it has nothing to load into and
    // answers E_PENDING.
    CGameMenu_StatusPicture unset;
    EXPECT_EQ(unset.Show(u"Rein", 0, false), E_PENDING);
}

TEST_F(GameMenuPartsTest, TheDimFlagDrawsABlackSilhouetteAtHalfAlpha) {
    CGameMenu_StatusPicture* picture = m_resources.GetStatusPicture();
    const struct {
        bool dim;
        std::uint32_t pixel;
    } cases[] = {{false, FigureChest(kMiraColour) & 0xFFFFFF}, {true, 0x404040}};
    // The background is grey 0x80. Black at half alpha leaves half of it, 0x40 in each channel,
    // while the undimmed picture covers it with the figure's own colour.
    for (const auto& c : cases) {
        ASSERT_EQ(m_resources.ShowStatusPicture(u"Mira", 0, c.dim), S_OK);
        g_Worker.WaitUntilIdle();
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(picture->Update(16), S_OK);
        }
        const auto frame = DrawFrame([&] {
            const RECT all = {0, 0, 800, 600};
            DrawFillRect(&g_Graphics, &all, 0, 0, 1, 1, 0, 0x808080, 255, 0);
            ASSERT_EQ(picture->Draw(), S_OK);
        });
        EXPECT_NEAR(int(frame[250 * 800 + 560] & 0xFF), int(c.pixel & 0xFF), 2) << c.dim;
        EXPECT_NEAR(int(frame[250 * 800 + 560] >> 16), int(c.pixel >> 16), 2) << c.dim;
        // Outside the figure the picture is transparent.
        EXPECT_EQ(frame[300 * 800 + 100], 0x808080u) << c.dim;
    }
}

TEST_F(GameMenuPartsTest, WeaponPicturesAreNamedAfterTheRecord) {
    CGameMenu_StatusPicture* picture = m_resources.GetStatusPicture();
    SWeaponData weapon = {};
    mirabu::WStrCopy(weapon.displayName, 32, u"カイの剣");
    ASSERT_EQ(m_resources.ShowStatusPictureByName(&weapon, 0, true), S_OK);
    EXPECT_EQ(picture->GetState(), CGameMenu_StatusPicture::StateLoading);
    EXPECT_TRUE(picture->IsDim());
    mirabu::WStrCopy(weapon.displayName, 32, u"KaiSword");
    // The log line checked below shows that the display name with .png added is the file looked
    // for. There is none for this name.
    ASSERT_EQ(m_resources.ShowStatusPictureByName(&weapon, 0, false), S_OK);
    // The earlier load is cancelled and nothing new starts.
    EXPECT_EQ(picture->GetJobId(), 0xFFFFFFFFu);
    EXPECT_TRUE(m_log.Contains(u"KaiSword.png"));
    EXPECT_EQ(m_resources.ShowCharaStatusPicture(nullptr, 0, true), E_INVALIDARG);
    EXPECT_EQ(m_resources.GetCommonTexture(1), nullptr);
    EXPECT_EQ(m_resources.GetCommonTexture(0), m_common);
}

// Every weapon of a member's tree has a status picture of its own: the member's figure in the
// colour of its spear, the first node's.
TEST_F(GameMenuPartsTest, TreeWeaponsPastTheFirstShowTheirPictures) {
    CGameMenu_StatusPicture* picture = m_resources.GetStatusPicture();
    const struct {
        const char16_t* weapon;
        std::uint32_t colour;
    } cases[] = {{u"ソラの武器3-1", 0xFF50A050},
                 {u"レインの武器1-4", 0xFFB05050},
                 {u"ノアの武器5-1", 0xFF8050B0}};
    for (const auto& c : cases) {
        SWeaponData weapon = {};
        mirabu::WStrCopy(weapon.displayName, 32, c.weapon);
        m_log.Clear();
        ASSERT_EQ(m_resources.ShowStatusPictureByName(&weapon, 0, false), S_OK);
        g_Worker.WaitUntilIdle();
        for (int i = 0; i < 12; ++i) {
            ASSERT_EQ(picture->Update(16), S_OK);
        }
        const std::string name = mirabu::Utf16ToUtf8(c.weapon);
        // Names without a picture are logged, as the tests above show, so a log without this name
        // means that the picture was found.
        EXPECT_FALSE(m_log.Contains(c.weapon)) << name;
        ASSERT_TRUE(picture->IsShown()) << name;
        const auto frame = DrawFrame([&] { ASSERT_EQ(picture->Draw(), S_OK); });
        const std::uint32_t want = FigureChest(c.colour);
        // Compared one channel at a time, so the tolerance of 2 applies to each and a small
        // difference in one cannot count as a large one in the whole number.
        for (int shift : {0, 8, 16}) {
            EXPECT_NEAR(int(frame[250 * 800 + 560] >> shift & 0xFF), int(want >> shift & 0xFF), 2)
                << name;
        }
    }
}

// ---- the room

TEST_F(GameMenuPartsTest, TheRoomDrawsNothingUntilItsOwnerShowsIt) {
    CGameMenu_Bg* bg = m_resources.GetBg();
    EXPECT_TRUE(bg->IsLoadStarted());
    HRESULT poll = 1;
    // PollLoad returns 1 while there is more to do and 0 when the room is ready. Each round lets
    // the worker finish before it asks again, and the limit of 20 turns a load that never ends
    // into a failure.
    for (int i = 0; i < 20 && poll == 1; ++i) {
        g_Worker.WaitUntilIdle();
        poll = bg->PollLoad();
    }
    ASSERT_EQ(poll, 0);
    ASSERT_TRUE(bg->IsLoaded());
    ASSERT_EQ(bg->Animate(16), S_OK);
    // Drawn once while loaded but not yet shown. Draw still returns S_OK, and the frame has to
    // stay black.
    const auto hidden = DrawFrame([&] { ASSERT_EQ(bg->Draw(), S_OK); });
    EXPECT_TRUE(std::all_of(hidden.begin(), hidden.end(), [](auto p) { return p == 0; }));
    bg->SetShown(true);
    const auto shown = DrawFrame([&] { ASSERT_EQ(bg->Draw(), S_OK); });
    // The screen has 800 * 600 = 480000 pixels, so the room has to cover more than five sixths of
    // it.
    EXPECT_GT(std::count_if(shown.begin(), shown.end(), [](auto p) { return p != 0; }), 400000);
}

// ---- button

TEST_F(GameMenuPartsTest, ButtonDrawsGreyWhenDisabledNothingWhenHiddenAndHoldsItsHighlight) {
    GsUIF::CItem* item = nullptr;
    ASSERT_EQ(GsUIF::CreatePlainItem(&item, &m_router, m_router.GetRootItem(), 5, 0, 0,
                                     GsUIF::DefaultItemProc, 0, 0),
              S_OK);
    item->SetPosition(100, 100);
    // The header bar as the normal piece, the footer bar as the highlight.
    const SGameMenuPiece normal = {0, 0, 1, 1, 100, 20, 0};
    const SGameMenuPiece highlight = {0, 30, 1, 43, 100, 20, 0};
    CGsMenuButton button;
    EXPECT_EQ(button.Setup(nullptr, &normal, &highlight, m_common, 0), E_INVALIDARG);
    ASSERT_EQ(button.Setup(item, &normal, &highlight, m_common, 7), S_OK);
    CD3DRecorder recorder;
    // Draws the button once and returns the colour of the first vertex of each draw call, so the
    // length of the list tells how many pieces were drawn.
    auto colours = [&](DWORD alpha) {
        recorder.Clear();
        mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
        DrawFrame([&] { ASSERT_EQ(button.Draw(alpha, false, false), S_OK); });
        mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
        std::vector<D3DCOLOR> out;
        for (const SD3DCall* draw : recorder.Find(ED3DCall::Draw)) {
            out.push_back(draw->Vertices().front().diffuse);
        }
        return out;
    };
    // An alpha of 300 is cut to 255 instead of running over into the colour. There is a single
    // entry because no highlight is drawn yet.
    EXPECT_EQ(colours(300), (std::vector<D3DCOLOR>{0xFFFFFFFF}));
    button.SetDisabled(true);
    EXPECT_EQ(colours(255), (std::vector<D3DCOLOR>{0xFF808080}));
    button.SetDisabled(false);
    // While the highlight is held, a second piece follows the normal one. Its alpha has to match
    // the animation's value after every Update and must not fall to 0.
    button.SetSelectMode(CCursorAnimation::ModeHold);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(button.Update(16), S_OK);
        const auto held = colours(255);
        ASSERT_EQ(held.size(), 2u);
        EXPECT_EQ(held[1] >> 24, button.GetAnimation()->GetValue());
        EXPECT_NE(held[1] >> 24, 0u);
    }
    button.SetHidden(true);
    EXPECT_TRUE(colours(255).empty());
    EXPECT_EQ(button.GetItem(), item);
    EXPECT_EQ(button.GetUser(), 7u);
}

// ---- restrictions

TEST_F(GameMenuPartsTest, RestrictionsReadTheFourVariables) {
    // Filled with 9 so that the zeros are known to have been written. No variable is registered
    // yet, and a missing one reads as no restriction.
    BYTE out[4] = {9, 9, 9, 9};
    GetGameMenuRestrictions(out);
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{0, 0, 0, 0}));
    const WCHAR* names[4] = {u"bFormationDisable", u"bSkillSetDisable", u"bWeaponDisable",
                             u"bSpArmor"};
    ASSERT_EQ(CreateGlobalScenarioVariables(4), S_OK);
    for (DWORD i = 0; i < 4; ++i) {
        ASSERT_EQ(RegisterGlobalScenarioVariable(names[i], i), S_OK);
    }
    *FindGlobalScenarioVariable(u"bSkillSetDisable") = 5;
    *FindGlobalScenarioVariable(u"bSpArmor") = -1;
    // Any value other than zero counts as set: 5 and -1 both come out as 1, and the two variables
    // left alone stay 0.
    GetGameMenuRestrictions(out);
    EXPECT_EQ(std::vector<BYTE>(out, out + 4), (std::vector<BYTE>{0, 1, 0, 1}));
    // Null is allowed here. There is no result to check, only that the call returns.
    GetGameMenuRestrictions(nullptr);
}

// ---- member plates

TEST_F(GameMenuPartsTest, APlateWithoutPiecesStillDrawsItsNumbers) {
    CCharData nobody; // no definition record: no row of the piece table
    CGmCharaInfoPanel panel;
    // Setup succeeds although the character has no pieces; the face and the name plate are simply
    // left null, and Draw has to cope with that.
    ASSERT_EQ(panel.Setup(&nobody, 0, m_common, CGmCharaInfoPanel::ModeFull), S_OK);
    EXPECT_EQ(panel.GetFacePiece(), nullptr);
    EXPECT_EQ(panel.GetNamePlatePiece(), nullptr);
    CD3DRecorder recorder;
    mirabu::AttachRecorder(g_Graphics.GetDevice(), &recorder);
    DrawFrame([&] { ASSERT_EQ(panel.Draw(22, 52, 255), S_OK); });
    mirabu::AttachRecorder(g_Graphics.GetDevice(), nullptr);
    // Source rows of the quads: the digits' row, and the faces' row that must stay unused.
    size_t digits = 0, faces = 0, quads = 0;
    for (const SD3DCall* draw : recorder.Find(ED3DCall::Draw)) {
        const auto vertices = draw->Vertices();
        // A quad is two triangles, so six vertices are taken at a time, and the smallest texture v
        // among them is its upper edge.
        for (size_t q = 0; q + 6 <= vertices.size(); q += 6, ++quads) {
            float top = 1.0f;
            for (size_t v = q; v < q + 6; ++v) {
                top = std::min(top, vertices[v].tex[0][1]);
            }
            // Turns v back into a texel row of a texture 1024 high. The 0.5 rounds to the nearest
            // row, since the division may land just below the whole number.
            const int row = int(top * 1024.0f + 0.5f);
            digits += row == 282 ? 1 : 0;
            faces += row == 203 ? 1 : 0;
        }
    }
    EXPECT_EQ(digits, 4u); // HP, maximum HP, experience to next level, level
    // Without a face piece nothing may be drawn from the faces' row, not even some other
    // character's face.
    EXPECT_EQ(faces, 0u);
    EXPECT_EQ(quads, 9u); // the plate and four labels besides
}

} // namespace
