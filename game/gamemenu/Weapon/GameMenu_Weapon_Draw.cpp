// What the weapon page draws: arrows with the neighbours' faces, the preview button, the tree
// view, the material panel, the detail panel comparing stats before and after, the preview.
#include <algorithm>

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/gamemenu/Common/GameMenu_CharaInfoPanel.h"
#include "game/gamemenu/Weapon/GameMenu_Weapon_Work.h"
#include "lib/app/Logger.h"

namespace {

constexpr DWORD kWhite = 0xFFFFFF;
// Screen area of the tree view, 410 by 310 pixels, the same size as kTreeFrame on the icon sheet.
// The tree layers and node marks are clipped to it so that zooming and scrolling cannot paint over
// the other panels.
constexpr RECT kTreeClip = {378, 51, 788, 361};
constexpr RECT kTreeFrame = {1, 507, 411, 817};
// This layer and kTreeHighlight are both 364 by 770, so drawing them at the same origin and scale
// makes them line up exactly.
constexpr RECT kTreeLayer = {1, 1, 365, 771};
constexpr RECT kTreeHighlight = {367, 1, 731, 771};
constexpr RECT kEquippedMark = {847, 1, 891, 48};
constexpr RECT kTargetMark = {930, 1, 975, 33};
constexpr RECT kMaterialPanel = {1, 818, 415, 1003};
constexpr RECT kDescriptionPanel = {423, 806, 802, 976};
constexpr RECT kMaterialRow = {428, 585, 773, 612};
constexpr RECT kDetailPanel = {1, 1, 427, 506};
constexpr RECT kArrowPiece = {892, 34, 914, 45};
// Offsets from the detail panel's corner at (373, 56), not screen positions: the first entry lands
// at (645, 160).
constexpr POINT kArrowAt[18] = {{272, 104}, {149, 183}, {149, 203}, {149, 226}, {149, 247},
                                {344, 183}, {344, 204}, {344, 225}, {130, 311}, {130, 332},
                                {130, 352}, {130, 373}, {347, 311}, {347, 333}, {347, 352},
                                {347, 373}, {347, 394}, {347, 415}};
// Icon sheet corners of the marks for ranks 0 to 5, each cut out as 37 by 20. The last two sit in
// a second column, so the position cannot be computed from the rank alone.
constexpr POINT kRankMarkAt[6] = {{716, 182}, {716, 203}, {716, 224},
                                  {716, 245}, {754, 182}, {754, 203}};

// One compared stat. The same field index is read from both stat arrays, and flags also decides
// which pass of DrawColumns handles the row.
struct SStatColumn {
    DWORD field;
    INT32 y;
    INT32 beforeX;
    INT32 afterX;
    DWORD flags; // digits: layout flags; 0: rank mark
};
// Positions here are absolute screen coordinates, so moving the detail panel means changing them
// too. The highest field is 25, so both stat arrays need at least 26 entries.
constexpr SStatColumn kStats[] = {
    {3, 234, 522, 583, 1},   {4, 254, 522, 583, 1},   {5, 277, 522, 583, 1},
    {6, 298, 522, 583, 1},   {11, 362, 501, 568, 17}, {12, 383, 501, 568, 17},
    {13, 403, 501, 568, 17}, {14, 424, 501, 568, 17}, {23, 234, 681, 744, 0},
    {24, 255, 681, 744, 0},  {25, 276, 681, 744, 0},  {19, 362, 686, 749, 0},
    {20, 383, 686, 749, 0},  {21, 403, 686, 749, 0},  {22, 424, 686, 749, 0},
    {18, 444, 686, 749, 0},  {17, 465, 686, 749, 0},
};

RECT Source(INT32 left, INT32 top, INT32 width, INT32 height) {
    return RECT{left, top, left + width, top + height};
}

HRESULT DrawScaled(CVTexture* texture, INT32 x, INT32 y, const RECT& source, float scale, DWORD rgb,
                   INT32 alpha, DWORD mode, const RECT* clip) {
    // The clamp comes before the narrowing: without it an alpha of -1 would turn into 65535 as a
    // WORD.
    return DrawTexture(&g_Graphics, clip, x, y, texture, &source, 0.0f, 0.0f, scale, scale, 0.0f,
                       rgb, static_cast<WORD>(std::clamp(alpha, 0, 255)), mode);
}

} // namespace

// Paints back to front, so the order of the blocks decides what covers what. Once hr holds a
// failure the remaining drawing steps are skipped, and the error is logged once at the end.
HRESULT CTWork_GmWeapon::Draw() {
    if (m_pResources == nullptr || m_Alpha == 0) {
        return S_OK;
    }
    const INT32 alpha = m_Alpha;
    CVTexture* icons = m_Icons.GetVideo();
    CVTexture* common = m_pResources->GetCommonTexture(0);
    HRESULT hr = S_OK;

    // Arrows with the faces of the members they lead to.
    static constexpr POINT kFaceAt[2] = {{325, 293}, {4, 293}};
    for (DWORD k = 0; k < 2 && SUCCEEDED(hr); ++k) {
        hr = m_Arrows[k].Draw(alpha, m_Arrows[k].GetSelectMode() != 0, false);
        const SGameMenuPiece& face = m_Faces[k];
        // A face width of 0 means there is no face to show beside this arrow.
        if (SUCCEEDED(hr) && face.width > 0 && common != nullptr) {
            hr = DrawScaled(common, kFaceAt[k].x + face.x, kFaceAt[k].y + face.y,
                            Source(face.sx, face.sy, face.width, face.height), 1.0f, kWhite, alpha,
                            face.blend, nullptr);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_PreviewButton.Draw(alpha, m_PreviewButton.GetSelectMode() != 0, false);
    }

    // The tree view.
    const float scale = m_Geometry.GetScale();
    // The scroll offset moves the picture's origin, while the frame below is drawn at the fixed
    // view corner and stays put.
    const INT32 treeX = kWeaponTreeViewLeft + m_Geometry.GetOffsetX();
    const INT32 treeY = kWeaponTreeViewTop + m_Geometry.GetOffsetY();
    if (SUCCEEDED(hr)) {
        hr = m_Icons.Draw(kWeaponTreeViewLeft, kWeaponTreeViewTop, alpha, &kTreeFrame, 0);
    }
    g_Graphics.SetPointFilter(0);
    if (SUCCEEDED(hr) && m_TreePicture.GetVideo() != nullptr) {
        hr = DrawScaled(m_TreePicture.GetVideo(), treeX, treeY, kTreeLayer, scale, kWhite, alpha, 0,
                        &kTreeClip);
        // The highlight is added on top of the base layer while a node is hovered. Its strength is
        // the blink scaled by the page alpha: blink 128 on a page at 128 gives 64.
        if (SUCCEEDED(hr) && m_Hover != kNoNode) {
            hr = DrawScaled(m_TreePicture.GetVideo(), treeX, treeY, kTreeHighlight, scale, kWhite,
                            m_EdgeBlink.GetAlpha() * alpha / 255, BLEND_ADD, &kTreeClip);
        }
    }
    // Turns the animation's alpha into a vertical shift of up to 10 pixels: 255 gives 10, and 128
    // gives about 5.
    const float bob = static_cast<float>(m_MarkBob.GetAlpha()) / 255.0f * 10.0f;
    for (DWORD n = 0; n < kWeaponNodeCount && SUCCEEDED(hr); ++n) {
        const SWeaponNodeState& node = m_Tree.GetNode(n);
        GsUIF::CItem* item = m_TreeButtons[n].GetItem();
        // Nodes without weapon info or without a control are left out, which also protects the
        // position reads below.
        if (node.info == nullptr || item == nullptr) {
            continue;
        }
        hr = m_TreeButtons[n].Draw(alpha, m_TreeButtons[n].GetSelectMode() != 0, false);
        const INT32 x = item->GetAbsX();
        const INT32 y = item->GetAbsY();
        if (SUCCEEDED(hr) && node.equipped) {
            // This mark shrinks and grows with the tree, while the target mark below keeps its
            // full size at every zoom.
            hr = DrawScaled(icons, x, y, kEquippedMark, scale, kWhite, alpha, 0, &kTreeClip);
        }
        if (SUCCEEDED(hr) && node.target) {
            const INT32 height = INT32(float(kWeaponIconHeight) * scale);
            const INT32 width = INT32(float(kWeaponIconWidth) * scale);
            // The mark starts at the icon's scaled right edge and bobs around its middle. For an
            // icon at y 100 with a scaled height of 48, its top moves from 94 down to 104.
            hr = DrawScaled(icons, x + width, y + height / 2 - 30 + INT32(bob), kTargetMark, 1.0f,
                            kWhite, alpha, 0, &kTreeClip);
        }
    }
    // Runs even after a failed draw, because the point filter was changed regardless of hr and
    // must not leak into later drawing.
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();

    // The material panel.
    const SWeaponNodeState& node = m_Tree.GetNode(m_Highlight);
    if (SUCCEEDED(hr)) {
        hr = m_Icons.Draw(376, 369, alpha, &kMaterialPanel, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Icons.Draw(0, 385, alpha, &kDescriptionPanel, 0);
    }
    const WORD a = static_cast<WORD>(std::clamp(alpha, 0, 255));
    if (SUCCEEDED(hr) && node.recipe != nullptr && node.known) {
        for (DWORD i = 0; i < 5 && SUCCEEDED(hr); ++i) {
            const SWeaponMaterial& material = node.recipe->materials[i];
            // Unused material slots are skipped without closing the gap, since y depends on i:
            // slot 2 is at 461 whatever comes before it. A weapon already made shows no rows but
            // keeps its description.
            if (material.count < 1 || node.made) {
                continue;
            }
            const INT32 y = 407 + 27 * INT32(i);
            hr = m_Icons.Draw(407, y - 5, alpha, &kMaterialRow, 0);
            if (SUCCEEDED(hr)) {
                hr = m_Sprite.SetTexture(common);
            }
            if (SUCCEEDED(hr)) {
                // The colour follows m_Sufficient rather than a comparison made here, so that
                // array must be kept in step with m_Owned.
                hr = CGsSprite::AddNumber(&m_Sprite, 685, y, m_Sufficient[i] != 0 ? kWhite : 0xFF,
                                          a, kGameMenuDigits, 1, m_Owned[i], 0);
            }
            if (SUCCEEDED(hr)) {
                hr = CGsSprite::AddNumber(&m_Sprite, 728, y, kWhite, a, kGameMenuDigits, 1,
                                          material.count, 0);
            }
            if (SUCCEEDED(hr)) {
                hr = m_Sprite.Draw(&g_Graphics, nullptr);
            }
            if (SUCCEEDED(hr)) {
                hr = m_Materials[i].Draw(413, y - 2, alpha, kWhite);
            }
        }
        if (SUCCEEDED(hr)) {
            hr = m_Description.Draw(49, 466, alpha, kWhite);
        }
    }
    // Needs only a recipe, so a weapon that is not yet known shows its name but neither materials
    // nor description.
    if (SUCCEEDED(hr) && node.recipe != nullptr) {
        hr = m_Name.Draw(89, 400, alpha, kWhite);
    }

    // The detail panel.
    const INT32 d = m_DetailAlpha * alpha / 255;
    // May be null; then the panel background, name and buttons still appear, but everything that
    // compares stats is left out.
    CCharData* member = GetShownCharacter();
    if (SUCCEEDED(hr) && d > 0) {
        hr = m_Icons.Draw(373, 56, d, &kDetailPanel, 0);
        for (DWORD i = 0; member != nullptr && i < 18 && SUCCEEDED(hr); ++i) {
            hr = m_Icons.Draw(373 + kArrowAt[i].x, 56 + kArrowAt[i].y, d, &kArrowPiece, 0);
        }
        // One star per rank, set edge to edge because the step equals the 37 pixel width: rank 3
        // gives x 581, 618 and 655.
        for (DWORD i = 0; member != nullptr && i < node.rank && SUCCEEDED(hr); ++i) {
            const RECT rank = Source(892, 1, 37, 32);
            hr = m_Icons.Draw(581 + 37 * INT32(i), 195, d, &rank, 0);
        }
        if (SUCCEEDED(hr) && member != nullptr) {
            // The left column shows the member's present stats, the right one those of m_Preview.
            hr = DrawColumns(member->GetLevelStats(), m_Preview.GetLevelStats(), d);
        }
        if (SUCCEEDED(hr) && member != nullptr) {
            hr = DrawConditionMarker(544, 154, static_cast<WORD>(d), member, true, &m_Sprite,
                                     common);
        }
        if (SUCCEEDED(hr) && member != nullptr) {
            hr = DrawConditionMarker(667, 154, static_cast<WORD>(d), &m_Preview, true, &m_Sprite,
                                     common);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Name.Draw(473, 119, d, kWhite);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Action.Draw(d, m_Action.GetSelectMode() != 0, false);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Close.Draw(d, m_Close.GetSelectMode() != 0, false);
        }
    }

    // The preview overlay.
    if (SUCCEEDED(hr) && m_PreviewAlpha > 0) {
        // The backdrop reaches at most 200 of 255 when the preview is fully faded in, while the
        // picture over it uses the whole alpha. Neither is scaled by the page alpha.
        hr = CSZTexture::FillRect(0, 40, 800, 531, m_PreviewAlpha * 200 / 255, 1.0f, 1.0f, 0.0f, 0,
                                  0);
        if (SUCCEEDED(hr) && m_PreviewPicture.GetVideo() != nullptr) {
            hr = m_PreviewPicture.Draw(0, 0, m_PreviewAlpha, nullptr, 0);
        }
    }
    if (SUCCEEDED(hr)) {
        // Drawn last so that the help image lies over the panels and the preview.
        hr = m_pResources->GetHelpImage()->Draw();
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : hr=0x%08x", DWORD(hr));
    }
    return S_OK;
}

// Two passes, because the digits go through m_Sprite with the common texture while the rank marks
// are cut straight from the icon sheet. Both arrays are indexed by SStatColumn::field.
HRESULT CTWork_GmWeapon::DrawColumns(const INT32* before, const INT32* after, INT32 alpha) {
    const WORD a = static_cast<WORD>(std::clamp(alpha, 0, 255));
    HRESULT hr = m_Sprite.SetTexture(m_pResources->GetCommonTexture(0));
    // Digits first (common texture), then the rank marks (icon sheet).
    for (const SStatColumn& c : kStats) {
        if (c.flags == 0 || FAILED(hr)) {
            continue;
        }
        const INT32 b = before[c.field];
        const INT32 v = after[c.field];
        hr = CGsSprite::AddNumber(&m_Sprite, c.beforeX, c.y, kWhite, a, kGameMenuDigits, c.flags, b,
                                  0);
        if (SUCCEEDED(hr)) {
            hr = CGsSprite::AddNumber(&m_Sprite, c.afterX, c.y, GetWeaponStatColour(b, v), a,
                                      kGameMenuDigits, c.flags, v, 0);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sprite.Draw(&g_Graphics, nullptr);
    }
    for (const SStatColumn& c : kStats) {
        if (c.flags != 0 || FAILED(hr)) {
            continue;
        }
        // The clamp keeps the index inside the six marks, so a value of 7 shows mark 5. The colour
        // below is taken from the unclamped values, so a change from 5 to 7 is still compared as a
        // change although both marks look alike.
        const INT32 b = std::clamp(before[c.field], 0, 5);
        const INT32 v = std::clamp(after[c.field], 0, 5);
        hr = DrawScaled(m_Icons.GetVideo(), c.beforeX, c.y,
                        Source(kRankMarkAt[b].x, kRankMarkAt[b].y, 37, 20), 1.0f, kWhite, alpha, 0,
                        nullptr);
        if (SUCCEEDED(hr)) {
            hr =
                DrawScaled(m_Icons.GetVideo(), c.afterX, c.y,
                           Source(kRankMarkAt[v].x, kRankMarkAt[v].y, 37, 20), 1.0f,
                           GetWeaponStatColour(before[c.field], after[c.field]), alpha, 0, nullptr);
        }
    }
    return hr;
}
