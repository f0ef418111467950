/*
 * Shows the award of one star after a battle and adds it to the saved star counts. A start
 * function creates a task, and Setup picks the mode from the requested kind and the counts so far.
 * A blank star runs Phase1 to Phase6, where the player chooses a kind; a star of a fixed kind runs
 * Phase9 to Phase11. Both paths meet in Phase7, which books the star, and Phase8 then either holds
 * the last picture or closes. Phases only start tweens and wait for them, while the draw
 * procedures read the same tweens from the shared work object.
 */
#include "game/battlepart/StarAward.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/battlepart/BattleParam.h"
#include "game/battlepart/BattleReport.h"
#include "game/battlepart/BattleSubtask.h"
#include "game/battlepart/BattleUiLayout.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "lib/app/InputPlus.h"
#include "platform/base/Text.h"

using namespace battleui;

namespace {

constexpr const WCHAR* kTitle = u"BattleResult_GetStar";
constexpr DWORD kSoundIntro = 40;
constexpr DWORD kSoundAward = 36;
// Also the length of each row of star positions, so counts are limited to it before they serve as
// an index.
constexpr INT32 kMaxStars = 5;
constexpr POINT kPanelAt = {79, 137};
// The flying star's tweens are offsets from this point, so a target must have it subtracted before
// it is used as an end value.
constexpr POINT kStarStart = {350, 244};
constexpr POINT kChoiceCounters[2] = {{174, 224}, {477, 224}};
constexpr POINT kSingleCounter = {325, 235};
// Star icon positions in a counter: material, trial.
constexpr POINT kStarPositions[2][5] = {{{56, 21}, {85, 44}, {73, 78}, {37, 78}, {26, 44}},
                                        {{56, 21}, {26, 44}, {37, 78}, {73, 78}, {85, 44}}};
// Each point is a star position minus (4, 3). One table does for both kinds, because their
// positions are the same five points in a different order.
constexpr POINT kGlowPositions[5] = {{52, 18}, {81, 41}, {69, 75}, {33, 75}, {22, 41}};
const INT16 kStarNeighbours[3][4] = {{0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}};

// Slots of m_T. The X, Y and bounce slots are pixel offsets, the scale slots are added to 1, and
// the delay slot is never drawn: it only keeps Waiting busy.
enum : INT32 {
    T0Dim,
    T1White,
    T2Panel,
    T3StarAlpha,
    T4StarX,
    T5StarY,
    T6Bounce,
    T7ScaleX,
    T8ScaleY,
    T9Delay
};

CTaskWorkAlloc<CWork_BattleResult_GetStar> s_Alloc;

CWork_BattleResult_GetStar* WorkOf(CTaskInfo* task) {
    return BattleWorkOf<CWork_BattleResult_GetStar>(task);
}

// The phases name later ones before their definition. Phase6 and Phase9 need no line here because
// they are defined ahead of their first use.
CTaskResult Phase2(CTaskInfo* task);
CTaskResult Phase3(CTaskInfo* task);
CTaskResult Phase4(CTaskInfo* task);
CTaskResult Phase5(CTaskInfo* task);
CTaskResult Phase7(CTaskInfo* task);
CTaskResult Phase8(CTaskInfo* task);
CTaskResult Phase10(CTaskInfo* task);
CTaskResult Phase11(CTaskInfo* task);
CTaskResult Closing(CTaskInfo* task);
CTaskResult ChoiceDraw(CTaskInfo* task);
CTaskResult SingleDraw(CTaskInfo* task);

void Tween(CWork_BattleResult_GetStar* w, INT32 n, DWORD ms, float from, float to, INT32 mode = 0) {
    w->m_T[n].StartMs(ms, from, to, mode);
}

// Runs between two phases: moves all tweens on by the frame time and steps aside once none is
// running, so that the phase given to WaitThen follows.
CTaskResult Waiting(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    if (w == nullptr) {
        return CTaskResult::Continue;
    }
    // A skip ends the current wait only. The next phase still runs and starts its own tweens, so
    // skipping cannot pass over the booking in Phase7.
    if (IsSkipInput(&g_Input, false)) {
        for (CTweenValue& t : w->m_T) {
            t.Finish();
        }
        w->m_NewStarFade.Finish();
    }
    bool running = false;
    for (CTweenValue& t : w->m_T) {
        // The tween is advanced before the running test, so one that is still running does not
        // keep the others from moving.
        t.AdvanceMs(g_FrameElapsedMs);
        running = running || t.IsRunning();
    }
    w->m_NewStarFade.Advance(static_cast<INT32>(g_FrameElapsedMs));
    // The fade has to be tested as well, since Phase7 starts no tween and waits for the fade
    // alone.
    if (!running && !w->m_NewStarFade.IsRunning()) {
        task->SetMoveProc(nullptr, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult WaitThen(CTaskInfo* task, TaskProc next) {
    task->SetMoveProc(Waiting, next);
    return CTaskResult::Continue;
}

CTaskResult Phase1(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    Tween(w, T1White, 800, 0, 1);
    ShowBattleSubtask(task);
    // The draw procedure is set only now, so the choice screen starts with the white layer at 0
    // and everything else still hidden.
    task->SetDrawProc(ChoiceDraw, nullptr);
    return WaitThen(task, Phase2);
}

CTaskResult Phase2(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    PlayStaticSe(kSoundIntro);
    // Equal ends with no duration set a constant: half black behind the scene until Closing fades
    // it.
    Tween(w, T0Dim, 0, 0.5f, 0.5f);
    Tween(w, T3StarAlpha, 400, 0, 1);
    Tween(w, T4StarX, 0, 0, 0);
    Tween(w, T5StarY, 600, -400, 0, -1);
    // The bounce is added to the Y slot, so the star falls from 244 - 400 = -156 to 244 + 30 =
    // 274, overshooting its resting place by 30. Phase3 takes it back to 244.
    Tween(w, T6Bounce, 600, 0, 30, -1);
    return WaitThen(task, Phase3);
}

CTaskResult Phase3(CTaskInfo* task) {
    Tween(WorkOf(task), T6Bounce, 250, 30, 0, -1);
    return WaitThen(task, Phase4);
}

CTaskResult Phase4(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    // The white layer clears while the panel and both counters fade in; their alpha was 0 until
    // here.
    Tween(w, T1White, 800, 0.5f, 0);
    Tween(w, T2Panel, 800, 0, 1);
    return WaitThen(task, Phase5);
}

// The next free star position of a kind (0 material, 1 trial) in its counter.
POINT NextStar(const CWork_BattleResult_GetStar* w, INT32 kind) {
    // Positions fill in index order, so the count is also the index of the first free one: with 2
    // stars the next goes to index 2. A full counter gives the last position.
    const INT32 count = kind == 0 ? w->m_Material : w->m_Trial;
    return kStarPositions[kind][count < kMaxStars ? count : kMaxStars - 1];
}

CTaskResult Phase6(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    const INT32 kind = w->m_Focused == 0 ? 0 : 1;
    const POINT star = NextStar(w, kind);
    const POINT origin = kChoiceCounters[kind];
    // For the first material star this is 174 + 56 - 350 = -120 across and 224 + 21 - 244 = 1
    // down.
    const auto x = static_cast<float>(origin.x + star.x - kStarStart.x);
    const auto y = static_cast<float>(origin.y + star.y - kStarStart.y);
    Tween(w, T3StarAlpha, 400, 1, 0);
    Tween(w, T4StarX, 400, 0, x, -1);
    Tween(w, T5StarY, 400, 0, y, -1);
    // Added to 1 when drawn, so the star shrinks to 0.35 of its size on the way to the counter.
    Tween(w, T7ScaleX, 400, 0, -0.65f);
    Tween(w, T8ScaleY, 400, 0, -0.65f);
    return WaitThen(task, Phase7);
}

CTaskResult Phase5(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    // This phase stays the move procedure frame after frame until the player decides.
    const bool decided = w->m_Buttons.Update();
    const INT32 focus = w->m_Buttons.GetFocus();
    // A negative focus means no button, and the last focused kind is kept so its glow and name
    // plate do not flicker off.
    if (focus >= 0) {
        w->m_Focused = focus;
    }
    if (decided) {
        w->m_Focused = w->m_Buttons.GetDecided();
        task->SetMoveProc(Phase6, nullptr);
    }
    return CTaskResult::Continue;
}

CTaskResult Phase7(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    PlayStaticSe(kSoundAward);
    // Only a blank star follows the player's choice. On the single path the mode alone decides,
    // since m_Focused is not set there.
    const bool trial =
        w->m_Mode == StarModeTrial || (w->m_Mode == StarModeBlank && w->m_Focused == 1);
    // From here on the counter drops the focus glow and draws the new star separately.
    w->m_Chosen = trial ? 1 : 0;
    w->m_NewStarFade.Start(600, 255, 0);
    // Only the saved count goes up. m_Material and m_Trial keep their old values on purpose of
    // drawing, as DrawCounter uses the old count as the index of the new star.
    if (CGameCommonStatusSaveData* status = GetGameCommonStatus(); status != nullptr) {
        if (trial) {
            status->AddStarCountB(1);
        } else {
            status->AddStarCountA(1);
        }
    }
    return WaitThen(task, Phase8);
}

CTaskResult Phase8(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    // With hold the task stays alive and goes on drawing its last picture; m_Finished tells the
    // owner that it may move on.
    if (w->m_Hold) {
        w->m_Finished = true;
        task->SetMoveProc(IdleTaskProc, nullptr);
        return CTaskResult::Continue;
    }
    // Nothing draws this tween; it is an 800 ms pause before closing.
    Tween(w, T9Delay, 800, 1, 0);
    return WaitThen(task, Closing);
}

CTaskResult Closing(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    Tween(w, T0Dim, 400, 0.5f, 0);
    // The panel alpha also drives the counters and their stars, so they fade with it over 800 ms,
    // while the dimming is gone after 400.
    Tween(w, T2Panel, 800, 1, 0);
    return WaitThen(task, BattlePhase_End);
}

// Opening for a fixed kind: it does in one step what Phase1 and Phase2 do in two, and needs no
// buttons.
CTaskResult Phase9(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    Tween(w, T0Dim, 0, 0.5f, 0.5f);
    Tween(w, T1White, 800, 0, 1);
    ShowBattleSubtask(task);
    task->SetDrawProc(SingleDraw, nullptr);
    PlayStaticSe(kSoundIntro);
    Tween(w, T3StarAlpha, 400, 0, 1);
    Tween(w, T4StarX, 600, 0, 0);
    // The star stops above the panel at 244 - 220 = 24 rather than at its start point, and the
    // bounce is held at 0.
    Tween(w, T5StarY, 600, -400, -220, -1);
    Tween(w, T6Bounce, 600, 0, 0, -1);
    return WaitThen(task, Phase10);
}

CTaskResult Phase10(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    Tween(w, T1White, 800, 0.5f, 0);
    Tween(w, T2Panel, 800, 0, 1);
    return WaitThen(task, Phase11);
}

CTaskResult Phase11(CTaskInfo* task) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    const POINT star = NextStar(w, w->m_Mode == StarModeTrial ? 1 : 0);
    // The first star flies to 325 + 56 - 350 = 31 across and 235 + 21 - 244 = 12 down, starting
    // from the -220 where Phase9 left it.
    const auto x = static_cast<float>(kSingleCounter.x + star.x - kStarStart.x);
    const auto y = static_cast<float>(kSingleCounter.y + star.y - kStarStart.y);
    Tween(w, T3StarAlpha, 600, 1, 0);
    Tween(w, T4StarX, 600, 0, x, -1);
    Tween(w, T5StarY, 600, -220, y, -1);
    Tween(w, T7ScaleX, 600, 0, -0.65f);
    Tween(w, T8ScaleY, 600, 0, -0.65f);
    return WaitThen(task, Phase7);
}

BYTE Alpha(float v) {
    // Expects 0 to 1 and cuts the fraction: 0.5 gives 127. Values outside that range would wrap in
    // the BYTE.
    return static_cast<BYTE>(static_cast<INT32>(v * 255));
}

HRESULT DrawCounter(CWork_BattleResult_GetStar* w, CVTexture* picture, INT32 kind, POINT at,
                    BYTE panel) {
    // Kind serves as an index into the tables as well: 0 for material, 1 for trial.
    const INT32 count = std::min(kind == 0 ? w->m_Material : w->m_Trial, kMaxStars);
    std::vector<SBattleSprite> list = {
        MakeBattleSprite(at.x, at.y, kStarFrame, 0xFFFFFFu, panel),
        MakeBattleSprite(at.x + 13, at.y - 4, kStarTitles[kind], 0xFFFFFFu, panel)};
    for (INT32 i = 0; i < count; ++i) {
        const POINT p = kStarPositions[kind][i];
        list.push_back(
            MakeBattleSprite(at.x + p.x, at.y + p.y, kStarIcons[kind], 0xFFFFFFu, panel));
    }
    // The glow marks the focused counter only while a blank star is still undecided.
    if (w->m_Focused == kind && w->m_Mode == StarModeBlank && w->m_Chosen < 0) {
        for (const POINT& p : kGlowPositions) {
            list.push_back(
                MakeBattleSprite(at.x + p.x, at.y + p.y, kStarGlows[kind], 0xFFFFFFu, panel));
        }
    }
    HRESULT hr = DrawSprites(w, picture, static_cast<INT32>(list.size()), list.data(), 0, 0);
    // The new star needs a free position, so nothing extra is drawn when the old count is already
    // 5.
    if (SUCCEEDED(hr) && w->m_Chosen == kind && count < kMaxStars) {
        const POINT p = kStarPositions[kind][count];
        const INT32 fade = w->m_NewStarFade.GetValue();
        // The star appears as a bright flash that settles: at fade 255 the normal copy has alpha 0
        // and the added copy 255; at fade 0 and panel 255 the normal copy reaches 255 * 255 / 256
        // = 254 and the added copy is gone.
        SBattleSprite star = MakeBattleSprite(at.x + p.x, at.y + p.y, kStarIcons[kind], 0xFFFFFFu,
                                              static_cast<BYTE>((255 - fade) * panel / 256));
        hr = DrawSprites(w, picture, 1, &star, 0, 0);
        if (SUCCEEDED(hr)) {
            w->m_Quad.SetBlendAdd();
            star.alpha = static_cast<BYTE>(fade);
            hr = DrawSprites(w, picture, 1, &star, 0, 0);
            // Put back even when the draw failed, because the blend mode stays on the device for
            // the sprites that follow.
            w->m_Quad.SetBlendNormal();
        }
    }
    return hr;
}

// Paints from back to front: black dimming, white flash, panel, counters, flying star and message.
// The first failure stops the layers after it.
HRESULT DrawAward(CWork_BattleResult_GetStar* w, CVTexture* picture, bool choice) {
    const RECT screen = {0, 0, 800, 600};
    // With RGB left at 0 the rectangle is black and only its alpha changes; the white layer below
    // sets RGB to full.
    w->m_Quad.SetColourARGB(static_cast<DWORD>(Alpha(w->m_T[T0Dim].GetValue())) << 24);
    HRESULT hr = w->m_Quad.DrawRect(screen, nullptr, screen, 1, 1, 0);
    if (SUCCEEDED(hr)) {
        w->m_Quad.SetColourARGB(static_cast<DWORD>(Alpha(w->m_T[T1White].GetValue())) << 24 |
                                0xFFFFFFu);
        hr = w->m_Quad.DrawRect(screen, nullptr, screen, 1, 1, 0);
    }
    const BYTE panel = Alpha(w->m_T[T2Panel].GetValue());
    if (SUCCEEDED(hr)) {
        const SBattleSprite s =
            MakeBattleSprite(kPanelAt.x, kPanelAt.y, kStarPanel, 0xFFFFFFu, panel);
        hr = DrawSprites(w, picture, 1, &s, 0, 0);
    }
    if (choice) {
        for (INT32 kind = 0; kind < 2 && SUCCEEDED(hr); ++kind) {
            hr = DrawCounter(w, picture, kind, kChoiceCounters[kind], panel);
            // The name plate is left out for a kind that the mode does not allow.
            const bool left = (kind == 0 && w->m_Mode == StarModeTrial) ||
                              (kind == 1 && w->m_Mode == StarModeMaterial);
            if (SUCCEEDED(hr) && !left) {
                const POINT at = kChoiceCounters[kind];
                const SBattleSprite plate = MakeBattleSprite(
                    at.x - 40, at.y + 154, kStarNamePlates[kind][w->m_Focused == kind ? 1 : 0],
                    0xFFFFFFu, panel);
                hr = DrawSprites(w, picture, 1, &plate, 0, 0);
            }
        }
    } else if (SUCCEEDED(hr)) {
        hr = DrawCounter(w, picture, w->m_Mode == StarModeTrial ? 1 : 0, kSingleCounter, panel);
    }
    if (SUCCEEDED(hr)) {
        // Y and bounce are added before the fraction is cut, so the two tweens cause one rounding
        // step, not two.
        const SBattleSpriteEx star = {
            picture,
            kStarStart.x + static_cast<INT32>(w->m_T[T4StarX].GetValue()),
            kStarStart.y +
                static_cast<INT32>(w->m_T[T5StarY].GetValue() + w->m_T[T6Bounce].GetValue()),
            kStarFlying,
            0,
            1 + w->m_T[T7ScaleX].GetValue(),
            1 + w->m_T[T8ScaleY].GetValue(),
            0xFFFFFFu,
            Alpha(w->m_T[T3StarAlpha].GetValue())};
        hr = DrawSpritesTransformed(w, 1, &star);
    }
    if (SUCCEEDED(hr)) {
        hr = DrawBattleLabel(w, &w->m_Message, 0, choice ? 163 : 176, 255, 0xFFFFFFu);
    }
    return hr;
}

CTaskResult DrawWith(CTaskInfo* task, bool choice) {
    CWork_BattleResult_GetStar* w = WorkOf(task);
    CVTexture* picture = w != nullptr ? w->GetPicture() : nullptr;
    // Without a work object or picture the frame is skipped and not treated as an error.
    if (picture == nullptr) {
        return CTaskResult::Continue;
    }
    HRESULT hr = BeginDraw(w);
    if (SUCCEEDED(hr)) {
        hr = DrawAward(w, picture, choice);
        // EndDraw has to follow each successful BeginDraw, even when drawing failed. The drawing
        // error is the one reported if both fail.
        const HRESULT end = EndDraw(w);
        hr = FAILED(hr) ? hr : end;
    }
    return FAILED(hr) ? FailBattleStep(SRCLOC, hr, kTitle, u"Error.") : CTaskResult::Continue;
}

CTaskResult ChoiceDraw(CTaskInfo* task) {
    return DrawWith(task, true);
}

CTaskResult SingleDraw(CTaskInfo* task) {
    return DrawWith(task, false);
}

CTaskResult StarRelease(CTaskInfo* task) {
    return BattleSubtaskReleaseProc(task);
}

HRESULT Start(CTaskInfo* parent, CTaskInfo** slotRef, bool hold, DWORD priority,
              BattleParam* record, INT32 kind, CVGSKVTextureList* textures,
              const WCHAR* pictureName) {
    if (parent == nullptr || slotRef == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // An occupied slot counts as success and the new arguments are ignored, so repeated calls do
    // not start a second award.
    if (*slotRef != nullptr) {
        return S_OK;
    }
    const SBattleSubtaskDesc desc = {nullptr,       &s_Alloc, &typeid(CWork_BattleResult_GetStar),
                                     StarRelease,   priority, Phase1,
                                     priority + 10, nullptr};
    CTaskInfo* task = CreateBattleSubtask(kTitle, parent, slotRef, desc);
    if (task == nullptr) {
        return E_FAIL;
    }
    CWork_BattleResult_GetStar* w = WorkOf(task);
    w->m_Hold = hold;
    const HRESULT hr = w->Setup(record, kind, textures, pictureName);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    // The task was created with Phase1, which suits a blank star. A fixed kind switches to Phase9,
    // and with nothing to award the task goes straight to its end without being shown.
    if (w->m_Mode == StarModeTrial || w->m_Mode == StarModeMaterial) {
        task->SetMoveProc(Phase9, nullptr);
    } else if (w->m_Mode == StarModeNone) {
        task->SetMoveProc(BattlePhase_End, nullptr);
    }
    return S_OK;
}

} // namespace

CWork_BattleResult_GetStar::CWork_BattleResult_GetStar() : m_Buttons(2, kStarNeighbours) {
    // Draw procedures read slots that no phase has started yet, so each one needs a defined 0; the
    // star's scale of 1 + 0 depends on it.
    for (CTweenValue& t : m_T) {
        t.StartMs(0, 0, 0, 0);
    }
}

CWork_BattleResult_GetStar::~CWork_BattleResult_GetStar() {
    m_Message.Release();
    // Only a list that Setup created is freed here; one passed in still belongs to the caller.
    if (m_OwnsTextures && m_pTextures != nullptr) {
        m_pTextures->Clear();
        delete m_pTextures;
    }
}

CVTexture* CWork_BattleResult_GetStar::GetPicture() {
    CVGSKVTexture* t = m_pTextures != nullptr ? m_pTextures->Find(m_PictureName) : nullptr;
    return t != nullptr ? t->GetVideoTexture() : nullptr;
}

HRESULT CWork_BattleResult_GetStar::Setup(BattleParam* record, INT32 kind,
                                          CVGSKVTextureList* textures, const WCHAR* pictureName) {
    if (textures != nullptr) {
        m_pTextures = textures;
        mirabu::WStrCopy(m_PictureName, kPictureChars,
                         pictureName != nullptr ? pictureName : u"BTL_Result.png");
    } else {
        m_pTextures = new (std::nothrow) CVGSKVTextureList();
        if (m_pTextures == nullptr) {
            return E_OUTOFMEMORY;
        }
        // Set right after the allocation, so the destructor frees the list even if one of the
        // loading steps below fails.
        m_OwnsTextures = true;
        mirabu::WStrCopy(m_PictureName, kPictureChars, u"BTL_Result.png");
        const WCHAR* names[] = {m_PictureName};
        m_pTextures->SetNames(u"btg.arc", u"btg.kav");
        HRESULT hr = m_pTextures->Create(1, names, nullptr);
        if (SUCCEEDED(hr)) {
            hr = m_pTextures->LoadEachNow(u"btg.arc", u"btg.kav");
        }
        if (SUCCEEDED(hr)) {
            hr = m_pTextures->RealizeAll();
        }
        if (FAILED(hr)) {
            return hr;
        }
    }
    // A kind of -1 means that the record's callerId decides. Without a record there is nothing to
    // award.
    if (kind == -1) {
        kind = record != nullptr ? record->callerId : -1;
        if (record == nullptr) {
            m_Mode = StarModeNone;
            return S_OK;
        }
    }
    m_Mode = kind == 1 ? StarModeTrial : (kind == 2 ? StarModeMaterial : StarModeBlank);
    const CGameCommonStatusSaveData* status = GetGameCommonStatus();
    m_Material = status != nullptr ? static_cast<INT32>(status->GetStarCountA()) : 0;
    m_Trial = status != nullptr ? static_cast<INT32>(status->GetStarCountB()) : 0;
    // Fits the mode to the room left. With material at 5 and trial at 3, a blank or material star
    // becomes a trial star. With trial at 5 and material at 2, a blank star becomes material,
    // while a trial star gives StarModeNone.
    if (m_Material >= kMaxStars && m_Trial >= kMaxStars) {
        m_Mode = StarModeNone;
    } else if (m_Material < kMaxStars && m_Mode != StarModeTrial) {
        if (m_Trial >= kMaxStars || m_Mode == StarModeMaterial) {
            m_Mode = StarModeMaterial;
        }
    } else {
        m_Mode = m_Trial < kMaxStars ? StarModeTrial : StarModeNone;
    }
    const UINT sizes[] = {256, 256};
    HRESULT hr = m_Message.Create(&g_Graphics, 1, sizes);
    if (FAILED(hr)) {
        return hr;
    }
    STextFormat* format = m_Message.GetFormat();
    format->size = 20;
    format->style.effectFlags |= CHAR_EFFECT_SHADOW;
    format->style.shadowX = 1;
    format->style.shadowY = 1;
    format->style.shadowColor = 0xFF000000u;
    format->style.shadowAlpha = 128;
    format->align |= 0x11;
    static const WCHAR* const kTexts[3] = {u"ブランクスターを発見しました。",
                                           u"トライアルスターを入手しました。",
                                           u"マテリアルスターを入手しました。"};
    // The mode is the index, so the order of the texts must match the values of the modes; a
    // negative mode takes the first text.
    hr = m_Message.SetText(kTexts[m_Mode >= 0 ? m_Mode : 0]);
    if (FAILED(hr)) {
        return hr;
    }
    constexpr INT32 kButtonW = 232;
    constexpr INT32 kButtonH = 210;
    for (INT32 i = 0; i < 2; ++i) {
        const INT32 x = kPanelAt.x + (i == 0 ? 132 : 422);
        const INT32 y = kPanelAt.y + 218;
        // The source rectangle is empty, so these buttons bring no picture of their own; DrawAward
        // shows the focus from m_Focused. Button 0 stands for material and button 1 for trial.
        const SBattleSprite shown = {x, y, kButtonW, kButtonH, {0, 0, 0, 0}, 0xFFFFFFu, 255};
        SBattleSprite unseen = shown;
        unseen.alpha = 0;
        m_Buttons.SetButton(i, 0, 0, shown, shown, shown, unseen);
    }
    if (m_Mode == StarModeTrial) {
        m_Buttons.DisableButton(0);
    } else if (m_Mode == StarModeMaterial) {
        m_Buttons.DisableButton(1);
    }
    // Stays negative until Phase7, which DrawCounter reads as no decision yet.
    m_Chosen = -1;
    return S_OK;
}

// Takes the kind directly, loads its own textures and never holds, so the task closes by itself.
HRESULT StartGetStarResult(CTaskInfo* parent, CTaskInfo** slotRef, DWORD priority, INT32 kind) {
    return Start(parent, slotRef, false, priority, nullptr, kind, nullptr, nullptr);
}

HRESULT StartGetStarResultEx(CTaskInfo* parent, CTaskInfo** slotRef, bool hold, DWORD priority,
                             BattleParam* record, CVGSKVTextureList* textures,
                             const WCHAR* pictureName) {
    // The record is required because the kind is passed on as -1 and Setup then reads it from the
    // record.
    if (record == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    return Start(parent, slotRef, hold, priority, record, -1, textures, pictureName);
}

bool IsGetStarFinished(const CTaskInfo* task) {
    const auto* w = BattleWorkOf<CWork_BattleResult_GetStar>(task);
    // A missing task counts as finished, which covers awards that closed by themselves; m_Finished
    // is set only for those started with hold.
    return task == nullptr || (w != nullptr && w->m_Finished);
}

INT32 GetStarAwardMode(const CTaskInfo* task) {
    const auto* w = BattleWorkOf<CWork_BattleResult_GetStar>(task);
    return w != nullptr ? w->m_Mode : StarModeNone;
}
