/*
 * Plays a timed scene as a state machine. Setup loads pictures, sounds and gains, notes the
 * formation's figures in cards, and sets state 1 last. Update then moves through fade-in (1),
 * opening voice (2), start banner (4), pose steps (5), result banner (6), closing voices (7 and 9)
 * and fade-out (10), and finally stops the task. Waits are counted in updates through m_Counter,
 * while fades run in milliseconds. Draw changes nothing and shows the alphas, pose step and cards
 * the others left. State 6 ends by adding the gains to the members; the cards keep the earlier
 * figures.
 */
#include "game/training/TrainingScene.h"

#include <optional>
#include <string>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/datachar/CDataCharFile.h"
#include "game/datachar/charinfo/CCharData.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/logo/FlowPart.h"
#include "game/training/SideScreenUtil.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Clock.h"
#include "platform/base/Random.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kPanelFile[] = u"TrainingPanal.kav";
constexpr WCHAR kEffectBank[] = u"TrainingSE0000.bin";
constexpr WCHAR kVoiceBank[] = u"TrainingVoice0000.bin";
constexpr WCHAR kTableArchive[] = u"dc.arc";
constexpr WCHAR kTableFile[] = u"Training.bin";
// Indexed by partner number - 1, as are the table records. The card slot is the partner number
// itself, because slot 0 belongs to the hero: partner 1 takes file 0, record 0 and card 1.
constexpr const WCHAR* kPartnerFiles[4] = {u"TrainingAmelune.kav", u"TrainingZui.kav",
                                           u"TrainingPelisa.kav", u"TrainingOssane.kav"};

constexpr DWORD kActionLeftClick = 0x1;
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionDecide = 0x80;
constexpr DWORD kActionCancel = 0x100;
constexpr DWORD kFastForward = static_cast<DWORD>(kActionFastForward);

constexpr INT32 kFrameWidth = 720;
constexpr INT32 kFrameHeight = 275;
constexpr INT32 kFrameStride = 280;

constexpr RECT kCardBackground{0, 0, 250, 130};
constexpr RECT kStartBanner{0, 140, 450, 270};
constexpr RECT kResultBanner{0, 270, 450, 400};

// The digit pieces: 0 to 9, then the two signs.
constexpr INT32 D(INT32 d) {
    // Five digits to a row, 16 pixels apart: 7 sits in column 2, so its x is 410 + 32 = 442. The
    // row is given by the y in the table, 441 for 0 to 4 and 461 for 5 to 9.
    return 410 + 16 * (d % 5);
}
constexpr INT32 kDigitTable[SZ_DIGIT_TABLE_WORDS] = {
    0, 0, D(0), 441, 11, 19, 10, 0, 0, D(1), 441, 11, 19, 10, 0, 0, D(2), 441, 11, 19, 10,
    0, 0, D(3), 441, 11, 19, 10, 0, 0, D(4), 441, 11, 19, 10, 0, 0, D(5), 461, 11, 19, 10,
    0, 0, D(6), 461, 11, 19, 10, 0, 0, D(7), 461, 11, 19, 10, 0, 0, D(8), 461, 11, 19, 10,
    0, 0, D(9), 461, 11, 19, 10, 0, 0, 490,  442, 11, 18, 10, 0, 0, 490,  460, 11, 18, 10,
};

// Cards: the hero at the top right, the partner at the top left, the others along the bottom.
constexpr POINT kHeroCard{535, 20};
constexpr POINT kPartnerCard{20, 20};
constexpr POINT kOtherCards[3] = {{20, 450}, {278, 450}, {535, 450}};
// Rows 1 to 4 also carry the four gains, so gain g is drawn beside value g + 1.
constexpr INT32 kValueRows[kTrainingCardValues] = {10, 31, 53, 75, 97};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// The slot of a member's character (its number - 1), or -1.
INT32 SlotOf(CCharData* member) {
    if (member == nullptr || member->GetDefine() == nullptr) {
        return -1;
    }
    const INT32 number = member->GetDefine()->id;
    return number >= 1 && number <= static_cast<INT32>(kTrainingSlots) ? number - 1 : -1;
}

// The clamp comes before the cast because converting a negative float to an unsigned type is
// undefined.
WORD Truncated(const CTweenValue& tween) {
    const float v = tween.GetValue();
    return static_cast<WORD>(v < 0.0f ? 0.0f : v);
}

// Failures are logged here, and Update ignores the result, so a sound that can't be loaded does
// not hold up the scene.
HRESULT OpenAndPlay(CSZSound* sound, DWORD entry) {
    HRESULT hr = sound->Load(entry);
    if (SUCCEEDED(hr)) {
        hr = sound->Play();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

} // namespace

CTWork_TrainingScene::~CTWork_TrainingScene() {
    Release();
}

// The task is not owned: only the pointer to it is dropped.
void CTWork_TrainingScene::Release() {
    m_Panel.Release();
    m_Portrait.Release();
    m_Effect.Close();
    m_Voice.Close();
    m_Task = nullptr;
}

// Partner 0 is refused, while other numbers outside 1 to 4 pass and give a scene without portrait
// or gains. On any failure m_State stays 0, in which Update goes no further than its counters and
// Draw shows no banner.
HRESULT CTWork_TrainingScene::Setup(CTaskInfo* task, INT32 partner) {
    if (task == nullptr || partner == 0) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    m_Task = task;
    // A run seeded on purpose keeps its seed, so that it repeats.
    std::optional<std::uint32_t> seed;
    std::string error;
    // Seeding has to come before the first CrtRand below, which picks the opening voice. A
    // variable that is unreadable or not set falls back to the clock.
    if (!mirabu::ReadSeedVariable(&seed, &error) || !seed.has_value()) {
        mirabu::CrtSrand(static_cast<unsigned>(timeGetTime()));
    }
    HRESULT hr = m_Panel.Load(kArchive, kPanelFile, 0, u"panel", this);
    if (SUCCEEDED(hr)) {
        hr = m_Digits.Create(100, m_Panel.GetVideo(), kDigitTable);
    }
    m_Partner = partner;
    if (SUCCEEDED(hr)) {
        hr = LoadPartner();
    }
    if (SUCCEEDED(hr)) {
        hr = LoadTable();
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_ScreenTween.StartMs(300, 0.0f, 255.0f, 0);
    // The figures are taken before any gain is applied, so the cards can show the old value with
    // the gain next to it. Characters outside the formation keep cards of zeros.
    for (DWORD place = 0; place < CStdPartyInfo::kPartySlots; ++place) {
        RecordMember(g_StdPartyInfo.GetMember(place));
    }
    m_Effect.SetBank(kArchive, kEffectBank, 0);
    m_Effect.UseSeVolume();
    m_Voice.SetBank(kArchive, kVoiceBank, 0);
    m_Voice.UseVoiceVolume();
    hr = m_Effect.Load(0);
    if (SUCCEEDED(hr)) {
        // Opening voices are entries 18 to 20. It is only loaded here; state 1 plays it once the
        // fade-in is over.
        hr = m_Voice.Load(static_cast<DWORD>(mirabu::CrtRand() % 3 + 18));
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    m_State = 1;
    return S_OK;
}

HRESULT CTWork_TrainingScene::LoadPartner() {
    if (m_Partner < 1 || m_Partner > 4) {
        return S_OK;
    }
    const WCHAR* file = kPartnerFiles[m_Partner - 1];
    HRESULT hr = S_OK;
    // All three pictures are loaded ahead, so that a pose change during the scene only rebuilds
    // the portrait from one already in memory.
    for (DWORD n = 0; n < 3 && SUCCEEDED(hr); ++n) {
        hr = LoadSideScreenPicture(&m_Pictures[n], file, n);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Portrait.Load(kArchive, file, 0, u"portrait", this);
    }
    return hr;
}

HRESULT CTWork_TrainingScene::LoadTable() {
    CDataCharFile file;
    HRESULT hr = file.Open(kTableArchive, kTableFile, nullptr);
    DWORD size = 0;
    if (SUCCEEDED(hr)) {
        hr = file.GetSize32(&size);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Loader.Load(file.GetFileHandle(), size);
    }
    // Closed on success and failure alike, before the result is looked at. The records are copied
    // from the loader after this point.
    file.Close();
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    if (m_Loader.GetCount() != kTrainingRecords) {
        // A table of the wrong size trains nothing.
        LogPrintf(SRCLOC, LogLevelError, u"error : %u training records", m_Loader.GetCount());
        return S_OK;
    }
    for (DWORD k = 0; k < kTrainingRecords; ++k) {
        m_Records[k] = *m_Loader.GetRecord(k);
    }
    // Every card gets the same four gains, those of the partner's record, because the whole
    // formation trains with her. A partner without a record gives zeros.
    for (SCard& card : m_Cards) {
        for (DWORD g = 0; g < kTrainingGains; ++g) {
            card.gains[g] = m_Partner >= 1 && m_Partner <= static_cast<INT32>(kTrainingRecords)
                                ? m_Records[m_Partner - 1].gains[g]
                                : 0;
        }
    }
    return S_OK;
}

void CTWork_TrainingScene::RecordMember(CCharData* member) {
    const INT32 slot = SlotOf(member);
    if (slot < 0) {
        return;
    }
    SCard& card = m_Cards[slot];
    const SCharGrowth* growth = member->GetCurrentGrowth();
    // The values come from three sources: value 0 from the growth entry, which may be absent,
    // value 1 from current stat 3, and values 2 to 4 from level stats 4 to 6.
    card.values[0] = growth != nullptr ? growth->values[0] : 0;
    card.values[1] = member->GetCurrentStats()[3];
    for (DWORD field = 4; field <= 6; ++field) {
        card.values[field - 2] = member->GetLevelStats()[field];
    }
}

HRESULT CTWork_TrainingScene::ApplyGains(CCharData* member) {
    const INT32 slot = SlotOf(member);
    if (slot < 0) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    // Bonus 3 + g belongs to the figure RecordMember put in card value 1 + g, so gains 0 to 3 go
    // to bonuses 3 to 6. They are added in place: a second call would add them again.
    INT32* bonus = member->GetBonuses();
    for (DWORD g = 0; g < kTrainingGains; ++g) {
        bonus[3 + g] += m_Cards[slot].gains[g];
    }
    // The bonuses alone have changed so far; the member's stats have to be worked out anew from
    // them.
    const HRESULT hr = member->RecalcStats(true);
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

void CTWork_TrainingScene::ApplyGainsToFormation() {
    for (DWORD place = 0; place < CStdPartyInfo::kPartySlots; ++place) {
        CCharData* member = g_StdPartyInfo.GetMember(place);
        // Empty places and characters without a card are passed over here, since ApplyGains would
        // log them as errors.
        if (SlotOf(member) >= 0) {
            ApplyGains(member);
        }
    }
}

// A left click does not count here, though it does close the scene in state 7. Fast-forward counts
// while held as well as when pressed, so holding it runs through both.
bool CTWork_TrainingScene::SkipRequested() const {
    const DWORD pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    const DWORD held = static_cast<DWORD>(g_Input.GetHeldActions());
    return (pressed & (kActionRightClick | kActionDecide | kActionCancel | kFastForward)) != 0 ||
           (held & kFastForward) != 0;
}

void CTWork_TrainingScene::Skip() {
    OpenAndPlay(&m_Effect, 6);
    m_State = 7;
}

void CTWork_TrainingScene::ShowPose() {
    if (m_Portrait.GetVideo() == nullptr) {
        return;
    }
    // The picture changes only at steps 3 and 6, where Draw is back at frame 0. Steps 0 to 2 thus
    // run through the first picture, 3 to 5 through the second, and 6 and 7 through the third.
    if (m_PoseStep == 3 || m_PoseStep == 6) {
        RebuildFromPicture(&m_Portrait, &m_Pictures[m_PoseStep == 3 ? 1 : 2]);
    }
}

HRESULT CTWork_TrainingScene::Update(DWORD elapsedMs) {
    ++m_Counter;
    m_ScreenTween.AdvanceMs(elapsedMs);
    // The arrow window moves one pixel on every even count and runs from 0 to 60 before starting
    // over.
    if ((m_Counter & 1) == 0 && ++m_ArrowOffset > 60) {
        m_ArrowOffset = 0;
    }
    switch (m_State) {
        case 1:
            if (m_ScreenTween.IsRunning()) {
                m_ScreenAlpha = Truncated(m_ScreenTween);
            } else {
                m_Voice.Play();
                m_Counter = 0;
                m_State = 2;
            }
            break;
        case 2:
            // Both conditions must hold: a long voice is heard to its end, and a short or failed
            // one still leaves the scene standing for 181 updates.
            if (!m_Voice.IsPlaying() && m_Counter >= 181) {
                m_Counter = 0;
                m_Effect.Play();
                m_BannerAlpha = 255;
                m_State = 4;
            }
            break;
        case 4:
            if (m_Counter >= 30) {
                // The start effect and the partner's effect share one player, so the next entry, 1
                // to 4 by partner, is loaded only when the first has ended.
                if (!m_Effect.IsPlaying()) {
                    m_Counter = 0;
                    m_Effect.Load(static_cast<DWORD>(m_Partner));
                    m_State = 5;
                } else {
                    // The banner tween was never started: the banner goes out.
                    m_BannerAlpha = Truncated(m_BannerTween);
                }
            }
            break;
        case 5:
            // Each pose step lasts 31 updates, so the seven steps take 217. The effect starts on
            // odd steps and stops on even ones.
            if (m_Counter >= 31) {
                m_Counter = 0;
                ++m_PoseStep;
                ShowPose();
                m_EffectOn = (m_PoseStep & 1) != 0;
                if (m_EffectOn) {
                    m_Effect.Play();
                } else {
                    m_Effect.Stop();
                }
                if (m_PoseStep >= 7) {
                    m_PoseStep = 7;
                    // Started here but not advanced until state 6 has counted 90 updates, so the
                    // result banner stands at full strength before its 400 ms fade.
                    m_BannerTween.StartMs(400, 255.0f, 0.0f, 0);
                    m_BannerAlpha = 255;
                    OpenAndPlay(&m_Effect, 5);
                    m_State = 6;
                }
            }
            break;
        case 6:
            if (m_Counter >= 90) {
                if (m_BannerTween.IsRunning()) {
                    m_BannerTween.AdvanceMs(elapsedMs);
                    m_BannerAlpha = Truncated(m_BannerTween);
                } else {
                    m_Counter = 0;
                    ApplyGainsToFormation();
                    OpenAndPlay(&m_Effect, 6);
                    // Entries 21 to 23 are the voices for a finished training.
                    OpenAndPlay(&m_Voice, static_cast<DWORD>(mirabu::CrtRand() % 3 + 21));
                    m_State = 7;
                    return S_OK;
                }
            }
            break;
        case 7: {
            if (m_Portrait.GetVideo() != nullptr) {
                // A skip can arrive before step 6, so the last picture and step 7 are set here to
                // show the same closing pose either way.
                RebuildFromPicture(&m_Portrait, &m_Pictures[2]);
            }
            m_PoseStep = 7;
            const DWORD pressed = static_cast<DWORD>(g_Input.GetPressedActions());
            const DWORD held = static_cast<DWORD>(g_Input.GetHeldActions());
            if ((pressed & (kActionLeftClick | kActionDecide | kFastForward)) != 0 ||
                (held & kFastForward) != 0) {
                PlayStaticSe(1);
                m_Counter = 0;
                m_ScreenTween.StartMs(400, 255.0f, 0.0f, 0);
                m_ScreenAlpha = 255;
                m_State = 10;
            } else if (!m_Voice.IsPlaying()) {
                const int r = mirabu::CrtRand();
                // One time in two the line is the partner's own, three entries each: partner 1 has
                // 6 to 8, partner 4 has 15 to 17. Otherwise it is one of the shared entries 0 to
                // 5.
                const DWORD entry =
                    (r & 1) == 0 ? static_cast<DWORD>(mirabu::CrtRand() % 3 + 3 * (m_Partner + 1))
                                 : static_cast<DWORD>(mirabu::CrtRand() % 6);
                OpenAndPlay(&m_Voice, entry);
                m_State = 9;
            }
            return S_OK;
        }
        case 9:
            if (!m_Voice.IsPlaying()) {
                m_State = 10;
            }
            return S_OK;
        case 10:
            if (m_Counter >= 31) {
                if (m_ScreenTween.IsRunning()) {
                    m_ScreenTween.AdvanceMs(elapsedMs);
                    m_ScreenAlpha = Truncated(m_ScreenTween);
                } else {
                    // State 0 falls to the default branch, so a further Update does not stop the
                    // task again.
                    m_State = 0;
                    m_Task->Stop();
                }
            }
            return S_OK;
        default:
            return S_OK;
    }
    if (m_State >= 1 && m_State <= 6 && SkipRequested()) {
        Skip();
    }
    return S_OK;
}

HRESULT CTWork_TrainingScene::Draw() {
    HRESULT hr = S_OK;
    if (m_Portrait.GetVideo() != nullptr) {
        // Steps 1, 4 and 7 show frame 1, steps 2 and 5 frame 2, the others frame 0.
        static constexpr INT32 kFrames[8] = {0, 1, 2, 0, 1, 2, 0, 1};
        // Step 5 shows frame 2: top is 560 and bottom 835, which leaves out the 5 spare rows
        // between frames.
        const INT32 top = kFrameStride * kFrames[m_PoseStep & 7];
        const RECT source{0, top, kFrameWidth, top + kFrameHeight};
        hr = m_Portrait.Draw(40, 160, m_ScreenAlpha > 220 ? 255 : m_ScreenAlpha, &source,
                             BLEND_NORMAL);
    }
    const INT32 alpha = m_ScreenAlpha > 255 ? 255 : m_ScreenAlpha;
    if (SUCCEEDED(hr)) {
        hr = DrawCard(kHeroCard.x, kHeroCard.y, alpha, 0);
    }
    // A negative partner turns into a huge unsigned number and fails the range test with the rest.
    const DWORD partnerSlot = static_cast<DWORD>(m_Partner);
    if (SUCCEEDED(hr) && partnerSlot >= 1 && partnerSlot < kTrainingSlots) {
        hr = DrawCard(kPartnerCard.x, kPartnerCard.y, alpha, partnerSlot);
    }
    DWORD other = 0;
    // The remaining characters fill the bottom row in slot order: with partner 2, slots 1, 3 and 4
    // stand at x 20, 278 and 535.
    for (DWORD slot = 1; slot < kTrainingSlots && SUCCEEDED(hr); ++slot) {
        if (slot != partnerSlot && other < 3) {
            hr = DrawCard(kOtherCards[other].x, kOtherCards[other].y, alpha, slot);
            ++other;
        }
    }
    if (SUCCEEDED(hr) && (m_State == 4 || m_State == 6)) {
        hr = m_Panel.Draw(200, 250, m_BannerAlpha, m_State == 4 ? &kStartBanner : &kResultBanner,
                          BLEND_NORMAL);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CTWork_TrainingScene::DrawCard(INT32 x, INT32 y, INT32 alpha, DWORD slot) {
    const SCard& card = m_Cards[slot % kTrainingSlots];
    HRESULT hr = m_Panel.Draw(x, y, alpha, &kCardBackground, BLEND_NORMAL);
    for (DWORD v = 0; v < kTrainingCardValues && SUCCEEDED(hr); ++v) {
        // Value 0 is set further right, at x + 220, than the four trained values, whose gains
        // start at x + 185.
        hr = m_Digits.Draw(x + (v == 0 ? 220 : 153), y + kValueRows[v], alpha, card.values[v], 1,
                           0xFFFFFF, BLEND_NORMAL);
    }
    const INT32 s = static_cast<INT32>(slot);
    // Name plates lie side by side and faces one below the other: slot 3 takes the plate from x
    // 288 to 384 and the face from y 319 to 360.
    const RECT plate{96 * s, 488, 96 * s + 96, 511};
    const RECT face{460, 169 + 50 * s, 501, 210 + 50 * s};
    if (SUCCEEDED(hr)) {
        hr = m_Panel.Draw(x + 47, y + 2, alpha, &plate, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Panel.Draw(x - 7, y - 13, alpha, &face, BLEND_NORMAL);
    }
    // From the result banner on, each trained value gets its gain. The arrow seems to move because
    // its 25-pixel window slides down the sheet with m_ArrowOffset.
    if (m_State >= 6) {
        const RECT arrow{0, 370 + m_ArrowOffset, 25, 395 + m_ArrowOffset};
        for (DWORD g = 0; g < kTrainingGains && SUCCEEDED(hr); ++g) {
            hr = m_Panel.Draw(x + 160, y + kValueRows[g + 1], alpha, &arrow, BLEND_NORMAL);
            if (SUCCEEDED(hr)) {
                hr = m_Digits.Draw(x + 185, y + kValueRows[g + 1], alpha, card.gains[g], 16,
                                   0xFFFFFF, BLEND_NORMAL);
            }
        }
    }
    return hr;
}

HRESULT StartTrainingScene(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                           DWORD drawPriority, GsUIF::CControl*, GsUIF::CItem*, WORD,
                           INT32 partner) {
    // The task handling is the shared side-screen code; the lambda is there to hand the partner to
    // Setup.
    return StartSideScreen<CTWork_TrainingScene>(
        parent, slot, movePriority, drawPriority, TrainingSceneReleaseProc, TrainingSceneMoveProc,
        TrainingSceneDrawProc,
        [&](CTWork_TrainingScene* work, CTaskInfo* task) { return work->Setup(task, partner); });
}

CTaskResult TrainingSceneMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CTWork_TrainingScene>(task);
}

CTaskResult TrainingSceneDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CTWork_TrainingScene, &CTWork_TrainingScene::Draw>(task);
}

CTaskResult TrainingSceneReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CTWork_TrainingScene>(task);
}
