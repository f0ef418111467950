/*
 * Builds and draws the dungeon cockpit: picture parts, texts, numbers, two sliding menus and the
 * frame of the big map. CCockpitBase holds the parts in one flat array, and CDungeonCockpitControl
 * addresses them by the part numbers of the layout, so the order of the layout records and these
 * numbers must agree. Create must succeed before the other methods are used. Afterwards the
 * setters change visibility, position and values, Update and Tick advance menu and time, and
 * DrawBack and DrawFront paint two layers. The menus work on parts owned by the base, which ties
 * their lifetime to it.
 */
#include "game/dungeon/CockpitControl.h"

#include <new>

#include "common/directgraphics/DirectGraphics.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/dungeon/CockpitLayout.h"
#include "lib/app/Logger.h"

namespace {

using namespace cockpit;

// Parts 0 to 92 are drawn by DrawBack and 93 to 113 by DrawFront. A part added to the layout
// shifts these limits, and CCockpitBase::Draw refuses a range that passes the last part.
constexpr DWORD kBaseFirst = 0;
constexpr DWORD kBackLast = 92;
constexpr DWORD kFrontFirst = 93;
constexpr DWORD kFrontLast = 113;
// Lies just inside the big map's frame window, which Create sets to 512 by 512 at (144, 48), so to
// x 144..656 and y 48..560. The margin is 4 or 5 pixels a side.
constexpr RECT kBigMapShade = {148, 53, 652, 556};
constexpr float kMapScale = 0.8203125f;

bool MainSearchRunning() {
    return GetScenarioVariableValue(u"nDungeonMainSearch", 0) != 0;
}

} // namespace

// Gives 0 for a missing member or definition. SetMemberInfo rejects 0, so such a member never
// moves a name plate.
INT32 GetMemberCharacterNumber(const CCharData* member) {
    const SCharDefineData* define = member != nullptr ? member->GetDefine() : nullptr;
    return define != nullptr ? define->id : 0;
}

// ---- CCockpitBase ----

HRESULT CCockpitBase::Create(CVTexture* const* textures, CGsSprite* sprite,
                             const SGraphicPartRecord* const* records, const INT32* counts,
                             INT32 groups, const POINT* textPositions, INT32 textCount,
                             const POINT* numberPositions, INT32 numberCount,
                             const SSpritePart* digits) {
    // Checked before Release, so a call with null arguments leaves the present contents alone.
    // Textures and sprite are only borrowed and must outlive the drawing, since Draw uses them
    // again.
    if (textures == nullptr || sprite == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : no textures or sprite");
    }
    Release();
    m_pTextures = textures;
    m_pSprite = sprite;
    INT32 total = 0;
    for (INT32 g = 0; g < groups; ++g) {
        total += counts[g];
    }
    m_Parts.reset(new (std::nothrow) CGraphicParts[size_t(total)]);
    m_Texts.reset(new (std::nothrow) CSimpleText[size_t(textCount)]);
    m_Numbers.reset(new (std::nothrow) CSimpleNumber[size_t(numberCount)]);
    if (!m_Parts || !m_Texts || !m_Numbers) {
        Release();
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error : out of memory");
    }
    // The counts are set once the three arrays exist, because the index checks in GetPart,
    // SetNumber and Draw rely on them.
    m_PartCount = total;
    m_TextCount = textCount;
    m_NumberCount = numberCount;
    // n runs on across the groups. With group counts 3 and 2, the first record of the second group
    // becomes part 3. Group g always takes textures[g].
    INT32 n = 0;
    for (INT32 g = 0; g < groups; ++g) {
        for (INT32 i = 0; i < counts[g]; ++i, ++n) {
            const HRESULT hr =
                m_Parts[size_t(n)].CreateFromRecord(textures[g], sprite, records[g][i]);
            if (FAILED(hr)) {
                return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : part %d", n);
            }
            m_Parts[size_t(n)].SetVisible(true);
        }
    }
    for (INT32 i = 0; i < textCount; ++i) {
        CSimpleText& text = m_Texts[size_t(i)];
        HRESULT hr = text.Create();
        if (SUCCEEDED(hr)) {
            hr = text.SetPosition(textPositions[i].x, textPositions[i].y);
        }
        if (SUCCEEDED(hr)) {
            hr = text.SetText(u" ");
        }
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : text %d", i);
        }
        text.SetVisible(true);
    }
    for (INT32 i = 0; i < numberCount; ++i) {
        CSimpleNumber& number = m_Numbers[size_t(i)];
        const HRESULT hr = number.Create(sprite, digits);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : number %d", i);
        }
        number.SetPosition(numberPositions[i].x, numberPositions[i].y);
        number.SetValue(0);
        number.SetVisible(true);
    }
    // The cockpit starts hidden, and Draw paints nothing until the owner calls SetVisible(true).
    m_Visible = false;
    m_Timer = 0;
    return S_OK;
}

void CCockpitBase::Release() {
    m_Parts.reset();
    m_Texts.reset();
    m_Numbers.reset();
    m_PartCount = m_TextCount = m_NumberCount = 0;
}

// A number out of range is logged and gives null, so code that computes part numbers has to test
// the result.
CGraphicParts* CCockpitBase::GetPart(INT32 n) {
    if (n < 0 || n >= m_PartCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error : part %d of %d", n, m_PartCount);
        return nullptr;
    }
    return &m_Parts[size_t(n)];
}

HRESULT CCockpitBase::SetNumber(INT32 n, INT32 value) {
    if (n < 0 || n >= m_NumberCount) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : number %d", n);
    }
    m_Numbers[size_t(n)].SetValue(INT64(value));
    return S_OK;
}

HRESULT CCockpitBase::Draw(INT32 first, INT32 last, bool withTexts) {
    // Both ends are inclusive, and -1 for both draws all parts. For example, -1 and 5 draw parts 0
    // to 5.
    if (first >= m_PartCount || last >= m_PartCount || first > last) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : parts %d..%d", first, last);
    }
    first = first == -1 ? 0 : first;
    last = last == -1 ? m_PartCount - 1 : last;
    if (!m_Visible) {
        // The value 1 is a success code, so callers that test with SUCCEEDED or FAILED do not take
        // a hidden cockpit for an error.
        return 1;
    }
    if (IDirect3DDevice9* device = g_Graphics.GetDevice(); device != nullptr) {
        // Scrolled source rectangles repeat the picture.
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    }
    // Parts are painted in index order, so where two overlap, the one with the higher number ends
    // up on top.
    for (INT32 n = first; n <= last; ++n) {
        const HRESULT hr = m_Parts[size_t(n)].Draw();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : part %d", n);
        }
    }
    if (!withTexts) {
        return S_OK;
    }
    // The last five lines belong to the gathering display, which draws them itself.
    for (INT32 i = 0; i + kGatherTexts < m_TextCount; ++i) {
        const HRESULT hr = m_Texts[size_t(i)].Draw();
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : text %d", i);
        }
    }
    // The numbers share one sprite and take their digits from picture 1. Texture and blend mode
    // are therefore set once before them, and the sprite's own Draw follows the last number.
    HRESULT hr = m_pSprite->SetTexture(m_pTextures[1]);
    if (SUCCEEDED(hr)) {
        hr = m_pSprite->SetBlendMode(BLEND_NORMAL);
    }
    for (INT32 i = 0; SUCCEEDED(hr) && i < m_NumberCount; ++i) {
        hr = m_Numbers[size_t(i)].Draw();
    }
    if (SUCCEEDED(hr)) {
        hr = m_pSprite->Draw(&g_Graphics, nullptr);
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : numbers") : S_OK;
}

// ---- CDungeonCockpitControl ----

void CDungeonCockpitControl::ShowParts(INT32 first, INT32 last, bool on) {
    // The range includes last. Numbers without a part are logged by GetPart and skipped.
    for (INT32 n = first; n <= last; ++n) {
        if (CGraphicParts* part = m_Base.GetPart(n); part != nullptr) {
            part->SetVisible(on);
        }
    }
}

// Hides the panel's parts, texts 0 to 2 and the numbers from 11 up. Numbers 0 to 9 hold the
// members' hit points and stay as they are.
void CDungeonCockpitControl::HideSkillPanel() {
    ShowParts(PartSkillFirst, PartSkillLast, false);
    for (INT32 i = 0; i < 3; ++i) {
        m_Base.GetText(i)->SetVisible(false);
    }
    for (INT32 i = 11; i < kNumbers; ++i) {
        m_Base.GetNumber(i)->SetVisible(false);
    }
}

HRESULT CDungeonCockpitControl::Create(CVTexture* const* textures, CGsSprite* sprite,
                                       CCharData* const* party) {
    if (textures == nullptr || sprite == nullptr || party == nullptr) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : bad arguments");
    }
    // The records lie in one table, and kGroupFirst gives the start of each picture's slice. The
    // slices are handed over in the order of the textures.
    const SGraphicPartRecord* groups[kPictures] = {&kPartRecords[kGroupFirst[0]],
                                                   &kPartRecords[kGroupFirst[1]],
                                                   &kPartRecords[kGroupFirst[2]]};
    HRESULT hr =
        m_Base.Create(textures, sprite, groups, kGroupCounts, INT32(kPictures), kTextPositions,
                      kTexts, kNumberPositions.data(), kNumbers, kDigits.data());
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : base");
    }
    // Needed because CCockpitBase::Create leaves the base hidden.
    m_Base.SetVisible(true);
    ShowParts(20, 21, false);
    ShowParts(85, 89, false);
    m_Base.GetPart(PartMapBackground)->SetScale(kMapScale, kMapScale);
    m_Base.GetPart(PartMapBackground)->SetAlpha(200);
    ShowParts(24, 24, false);
    // Replaces the texture the part got from its group; an alpha of 128 makes it about half
    // transparent.
    m_Base.GetPart(PartMapOverlay)->SetTexture(textures[1]);
    m_Base.GetPart(PartMapOverlay)->SetAlpha(128);
    ShowParts(PartArrowSpare, PartBigMapTitle, false);
    for (INT32 n = PartArrowFirst; n < PartArrowFirst + 18; ++n) {
        m_Base.GetPart(n)->CentreOrigin();
    }

    // Twelve consecutive parts from PartStarPanel plus three single ones make the 15 that Setup is
    // told about. Change the array, the loop and that count together.
    CGraphicParts* starParts[15];
    for (INT32 i = 0; i < 12; ++i) {
        starParts[i] = m_Base.GetPart(PartStarPanel + i);
    }
    starParts[12] = m_Base.GetPart(PartStarClose);
    starParts[13] = m_Base.GetPart(PartStarTitle);
    starParts[14] = m_Base.GetPart(PartStarTitleGlow);
    hr = m_StarMenu.Setup(starParts, 15, kStarShown.x, kStarShown.y, kStarHidden.x, kStarHidden.y);
    if (SUCCEEDED(hr)) {
        hr = m_StarMenu.GetButtons()->Create(textures[2], sprite, kStarButtons.data(), kStarEntries,
                                             kStarHighlights, 2);
    }
    CGraphicParts* memberPanel = m_Base.GetPart(PartMemberPanel);
    if (SUCCEEDED(hr)) {
        hr = m_MemberMenu.Setup(&memberPanel, 1, kMemberShown.x, kMemberShown.y, kMemberHidden.x,
                                kMemberHidden.y);
    }
    if (SUCCEEDED(hr)) {
        hr = m_MemberMenu.GetButtons()->Create(textures[2], sprite, kMemberButtons, kMembers,
                                               kMemberHighlights, 1);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : menus");
    }
    // Re-apply the hidden offsets now that the buttons' highlights exist.
    m_StarMenu.SetOffset(float(kStarHidden.x), float(kStarHidden.y));
    m_MemberMenu.SetOffset(float(kMemberHidden.x), float(kMemberHidden.y));
    HideSkillPanel();

    // The frame is cut from a grid of three by three square cells that starts at (kFrameX,
    // kFrameY). x0, x1, x2 and y0, y1, y2 are the left and top edges of its columns and rows.
    // Corners keep their size, while the sides stretch to fit the window.
    SPolyWindowDesc frame;
    for (INT32& side : frame.frame) {
        side = kFrameCell;
    }
    // Horizontal sizing sits in the low bits and vertical sizing above it, so this asks for
    // stretching both ways.
    constexpr DWORD stretch = POLY_SIZING_STRETCH | (POLY_SIZING_STRETCH << POLY_SIZING_V_SHIFT);
    const INT32 x0 = kFrameX;
    const INT32 x1 = kFrameX + kFrameCell;
    const INT32 x2 = kFrameX + 2 * kFrameCell;
    const INT32 y0 = kFrameY;
    const INT32 y1 = kFrameY + kFrameCell;
    const INT32 y2 = kFrameY + 2 * kFrameCell;
    frame.parts[POLY_PART_TOPLEFT] = {x0, y0, POLY_SIZING_FIXED};
    frame.parts[POLY_PART_TOPRIGHT] = {x2, y0, POLY_SIZING_FIXED};
    frame.parts[POLY_PART_BOTTOMLEFT] = {x0, y2, POLY_SIZING_FIXED};
    frame.parts[POLY_PART_BOTTOMRIGHT] = {x2, y2, POLY_SIZING_FIXED};
    frame.parts[POLY_PART_TOP] = {x1, y0, stretch};
    frame.parts[POLY_PART_BOTTOM] = {x1, y2, stretch};
    frame.parts[POLY_PART_LEFT] = {x0, y1, stretch};
    frame.parts[POLY_PART_RIGHT] = {x2, y1, stretch};
    // The centre is left out, so the frame does not cover the shade that DrawBack paints first.
    frame.parts[POLY_PART_CENTER] = {x1, y1, POLY_PART_SKIP};
    frame.texture = textures[1];
    hr = m_Frame.Setup(&frame);
    if (SUCCEEDED(hr)) {
        hr = m_Frame.SetColor(0xFFFFFF);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Frame.SetSize(512, 512);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Frame.SetOpacity(255);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Frame.SetPosition(144, 48);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : frame window");
    }
    m_BigMap = false;
    // Called before the counts and deltas are cleared below. On a second Create a gauge that stood
    // at 3 gets a delta of -3 here, which the reset then removes.
    SetStarGauge(0, 0);
    SetStarGauge(1, 0);
    // Comes after HideSkillPanel, which hides a whole range of numbers.
    m_Base.GetNumber(kReviveNumber)->SetVisible(true);
    m_StarCounts[0] = m_StarCounts[1] = 0;
    m_StarDeltas[0] = m_StarDeltas[1] = 0;
    m_StarMenuResult = -1;
    m_Active = true;
    return S_OK;
}

// The menus go first because they were set up with pointers to parts that m_Base is about to free.
void CDungeonCockpitControl::Release() {
    m_StarMenu.Release();
    m_MemberMenu.Release();
    m_Base.Release();
    m_Active = false;
}

// Lights the first count of five stars, with count from 0 to 5. The glow parts show only at a full
// 5 and are drawn additively. Going from 2 to 5 lights all five and leaves a delta of 3.
HRESULT CDungeonCockpitControl::SetStarGauge(INT32 gauge, INT32 count) {
    if (gauge < 0 || gauge > 1 || count < 0 || count > 5) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : gauge %d count %d", gauge,
                           count);
    }
    const INT32 base = gauge == 0 ? PartGaugeA : PartGaugeB;
    // Must be taken before m_StarCounts is overwritten. Setting the same count again makes the
    // delta 0.
    m_StarDeltas[gauge] = count - m_StarCounts[gauge];
    for (INT32 i = 0; i < 5; ++i) {
        m_Base.GetPart(base + PartGaugeLitOffset + i)->SetVisible(i < count);
        CGraphicParts* glow = m_Base.GetPart(base + PartGaugeGlowOffset + i);
        glow->SetVisible(count == 5);
        glow->SetDrawMode(BLEND_ADD);
    }
    m_StarCounts[gauge] = count;
    return S_OK;
}

// A null member leaves the slot showing what it showed before.
void CDungeonCockpitControl::SetMember(INT32 slot, const CCharData* member) {
    if (member == nullptr) {
        return;
    }
    SetMemberInfo(slot, GetMemberCharacterNumber(member), member->GetHp(), member->GetMaxHp());
}

HRESULT CDungeonCockpitControl::SetMemberInfo(INT32 slot, INT32 character, INT32 hp, INT32 maxHp) {
    // A character outside 1..5 has no plate: it would name another part.
    if (slot < 0 || slot > 4 || character < 1 || character > 5) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error : slot %d character %d", slot,
                           character);
    }
    // The plates are stored in reverse: character 1 has PartNamePlateLast and character 5 the part
    // four before it. There is one plate per character, and it is moved to the slot, so a
    // character set in two slots shows only at the later one.
    CGraphicParts* plate = m_Base.GetPart(PartNamePlateLast + 1 - character);
    if (plate == nullptr) {
        return E_FAIL;
    }
    // Slots are 52 pixels apart, so slot 2 puts its plate at y = 120.
    plate->SetPosition(669.0f, float(16 + 52 * slot));
    // Each slot owns a pair of numbers, current then maximum. Slot 4 uses 8 and 9, so the five
    // slots fill 0 to 9, the range SetBigMapMode switches.
    m_Base.SetNumber(2 * slot, hp);
    m_Base.SetNumber(2 * slot + 1, maxHp);
    return S_OK;
}

// Swaps the normal display for the big map: the parts from 22 to the last name plate and the
// members' numbers vanish while the map's title appears, and the reverse when switched off. Part
// 24 is left out and keeps the hidden state Create gave it.
void CDungeonCockpitControl::SetBigMapMode(bool on) {
    for (INT32 n = 22; n <= PartNamePlateLast; ++n) {
        if (n != 24) {
            ShowParts(n, n, !on);
        }
    }
    ShowParts(PartBigMapTitle, PartBigMapTitle, on);
    for (INT32 i = 0; i < 10; ++i) {
        m_Base.GetNumber(i)->SetVisible(!on);
    }
    // While the main search runs, the return button keeps whatever visibility it has.
    if (!MainSearchRunning()) {
        ShowParts(PartReturnButton, PartReturnButton, !on);
    }
    // DrawBack reads this to decide whether to paint the shade and the frame.
    m_BigMap = on;
}

// The first range runs from the start of gauge A to the last part of gauge B, so it relies on the
// two gauges lying next to each other in the layout.
void CDungeonCockpitControl::SetStarDisplay(bool on) {
    ShowParts(PartGaugeA, PartGaugeB + PartGaugeSize - 1, on);
    ShowParts(PartStarPanel, PartStarClose, on);
}

// Moves both edges by the same amount, so the visible size stays: left 0 and right 256 with dx 10
// become 10 and 266. Going past the picture's edge is allowed, because CCockpitBase::Draw sets the
// wrap mode.
void CDungeonCockpitControl::ScrollMap(INT32 dx, INT32 dy) {
    CGraphicParts* map = m_Base.GetPart(PartMapBackground);
    if (map == nullptr) {
        return;
    }
    const RECT r = *map->GetSourceRect();
    map->SetSourceRect(r.left + dx, r.top + dy, r.right + dx, r.bottom + dy);
}

void CDungeonCockpitControl::OpenStarMenu(INT32 countA, INT32 countB, DWORD mode) {
    m_StarMenu.SetEntryCounts(countA, countB, mode);
    m_StarMenu.Open(true);
}

// The result is worked out anew on each call: -1 until the star menu has finished, then its
// decision.
void CDungeonCockpitControl::Update(DWORD ms, const SCockpitInput& input) {
    m_StarMenu.Update(ms, input);
    m_StarMenuResult = m_StarMenu.IsFinished() ? m_StarMenu.GetDecision() : -1;
}

// Without live save data the revive number keeps its last value, but the time still advances.
void CDungeonCockpitControl::Tick(DWORD ms) {
    if (CLocalSavePrivateData* data = GetLivePrivateData(); data != nullptr) {
        m_Base.SetNumber(kReviveNumber, INT32(data->commonStatus.GetReviveStock()));
    }
    m_Base.AddElapsed(ms);
}

// In big map mode a half transparent black shade comes first, then the frame, then the back parts
// on top of both. Texts and numbers are left to DrawFront. A hidden base makes this return 1, not
// S_OK.
HRESULT CDungeonCockpitControl::DrawBack() {
    HRESULT hr = S_OK;
    if (m_BigMap) {
        hr = DrawFillRect(&g_Graphics, &kBigMapShade, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000, 128,
                          BLEND_NORMAL);
        if (SUCCEEDED(hr)) {
            hr = m_Frame.Draw(&g_Graphics, nullptr);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Base.Draw(kBaseFirst, kBackLast, false);
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : back layer") : hr;
}

// Call this after DrawBack. It paints the front parts with the texts and numbers, and the two
// menus last so that they cover the rest.
HRESULT CDungeonCockpitControl::DrawFront() {
    HRESULT hr = m_Base.Draw(kFrontFirst, kFrontLast, true);
    if (SUCCEEDED(hr)) {
        hr = m_StarMenu.Draw();
    }
    if (SUCCEEDED(hr)) {
        hr = m_MemberMenu.Draw();
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error : front layer") : hr;
}
