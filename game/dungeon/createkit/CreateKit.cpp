/*
 * Plays an overlay in which one or two icons fly from the lower corners to the middle, flash, and
 * shrink into a slot at the upper left, where a kit icon swells and fades. StartCreateKit hands
 * its mode to Setup, which picks the icons and starts the timeline. Update then walks through the
 * states by counting its own calls, and Draw paints the positions, scales and alphas Update left
 * behind. The length doesn't depend on the mode: 20, 25, 20 and 50 updates, then one more that
 * clears m_Active.
 */
#include "game/dungeon/createkit/CreateKit.h"

#include "common/directgraphics/DrawSprite.h"
#include "game/logo/FlowPart.h"
#include "game/training/SideScreenUtil.h"

namespace {

constexpr DWORD kMovePriority = 1;
constexpr DWORD kDrawPriority = 100010;

constexpr POINT kLeftStart{65, 550};
constexpr POINT kRightStart{735, 550};
constexpr POINT kMeet{400, 270};
constexpr POINT kKitSlot{13, 232};

constexpr SSZPart kRightIcon{0, 0, 0, 0, 62, 60};
constexpr SSZPart kLeftIcon{0, 0, 68, 0, 62, 60};
constexpr SSZPart kKit{0, 0, 0, 75, 50, 45};
constexpr SSZPart kGlow{0, 0, 70, 70, 50, 50};

constexpr DWORD kWhite = 0xFFFFFF;

// The cast comes before the division, as whole-number division would give 0 until the last frame.
// The result isn't held to 1: Ratio(25, 15) is about 1.67.
float Ratio(INT32 frame, INT32 frames) {
    return static_cast<float>(frame) / static_cast<float>(frames);
}

CTaskResult CreateKitMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CWork_CreateKit>(task);
}

CTaskResult CreateKitDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CWork_CreateKit, &CWork_CreateKit::Draw>(task);
}

CTaskResult CreateKitReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CWork_CreateKit>(task);
}

} // namespace

HRESULT StartCreateKit(CTaskInfo* parent, CTaskInfo** slot, DWORD mode) {
    return StartSideScreen<CWork_CreateKit>(
        parent, slot, kMovePriority, kDrawPriority, CreateKitReleaseProc, CreateKitMoveProc,
        CreateKitDrawProc,
        [mode](CWork_CreateKit* work, CTaskInfo* task) { return work->Setup(task, mode); });
}

bool IsCreateKitActive(CTaskInfo* task) {
    if (task == nullptr) {
        return false;
    }
    CWork_CreateKit* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return work->m_Active != 0;
}

// m_State is set last, once the picture and the first sound have loaded. With its initial 0,
// Update does nothing but count and Draw paints nothing.
HRESULT CWork_CreateKit::Setup(CTaskInfo* task, DWORD mode) {
    m_pTask = task;
    m_IconScale = 0;
    m_GlowScale = 0;
    m_LeftAlpha = m_RightAlpha = m_GlowAlpha = 0;
    m_Active = 1;
    // Copies 1 and 2 of each flight get their points in the first Update; until then the alphas
    // are 0, so an earlier draw shows no icon.
    m_P[0] = kLeftStart;
    m_Q[0] = kRightStart;
    // The flags steer Draw alone. Any other mode still runs the whole timeline and ends with the
    // kit.
    m_Left = mode == 0 || mode == 2 ? 1 : 0;
    m_Right = mode == 1 || mode == 2 ? 1 : 0;
    m_Frame = 0;
    HRESULT hr = m_Picture.Load(u"DG.arc", u"CreateKit.kav", 0, u"CreateKit", this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    m_Sound.SetBank(u"DG.arc", u"CreateKitSE0000.bin", 0);
    m_Sound.UseSeVolume();
    hr = PlayEntry(0);
    if (FAILED(hr)) {
        return hr;
    }
    m_State = StateGather;
    return S_OK;
}

HRESULT CWork_CreateKit::PlayEntry(DWORD entry) {
    HRESULT hr = m_Sound.Load(entry);
    if (SUCCEEDED(hr)) {
        hr = m_Sound.Play();
    }
    return FAILED(hr) ? LogPrintfHr(hr, SRCLOC, LogLevelError, u"error") : S_OK;
}

// The elapsed milliseconds are ignored, so a slower frame rate stretches the overlay. f counts
// inside the current state; a branch that changes state sets m_Frame to 0, so the next one begins
// at f = 1.
HRESULT CWork_CreateKit::Update(DWORD) {
    const INT32 f = ++m_Frame;
    switch (m_State) {
        case StateGather:
            // The corner glow grows while it fades: at frame 5 it has scale 10, or 500 pixels from
            // a 50-pixel part, and alpha 170.
            m_GlowScale = CSZ_LerpClamped(0.0f, 30.0f, Ratio(f, 15));
            m_GlowAlpha = CSZ_LerpInt(255, 0, Ratio(f, 15));
            for (INT32 i = 0; i < 3; ++i) {
                // The three copies take 20, 25 and 30 frames for the same path, so two trail
                // behind the first. At frame 10 they are a half, two fifths and a third of the
                // way.
                m_P[i] = CSZ_LerpPoint(kLeftStart, kMeet, Ratio(f, 20 + 5 * i));
                m_Q[i] = CSZ_LerpPoint(kRightStart, kMeet, Ratio(f, 20 + 5 * i));
            }
            m_IconScale = CSZ_LerpClamped(0.5f, 2.0f, Ratio(f, 15));
            m_LeftAlpha = m_RightAlpha = CSZ_LerpInt(0, 255, Ratio(f, 30));
            // True at frame 20, when the first pair lands on kMeet. The alpha ramp is at 170 of
            // 255 by then, so it is raised by hand. The trailing copies stop short, which doesn't
            // show because StateFlash draws copy 0 alone.
            if (m_P[0].x == m_Q[0].x) {
                m_Frame = 0;
                m_GlowAlpha = 0;
                m_GlowScale = 0;
                m_LeftAlpha = m_RightAlpha = 255;
                m_State = StateFlash;
            }
            break;
        case StateFlash:
            m_IconScale = CSZ_LerpClamped(2.0f, 4.0f, Ratio(f, 15));
            m_LeftAlpha = m_RightAlpha = CSZ_LerpInt(192, 0, Ratio(f, 15));
            if (f >= 25) {
                m_Frame = 0;
                // The burst has grown to 4.0, but the shrink into the slot starts at 2.0, and the
                // next draw already belongs to that state.
                m_IconScale = 2.0f;
                m_State = StateToSlot;
            }
            break;
        case StateToSlot:
            for (INT32 i = 0; i < 3; ++i) {
                m_P[i] = m_Q[i] = CSZ_LerpPoint(kMeet, kKitSlot, Ratio(f, 10 + 5 * i));
            }
            m_IconScale = CSZ_LerpClamped(2.0f, 0.5f, Ratio(f, 10));
            m_LeftAlpha = m_RightAlpha = CSZ_LerpInt(255, 0, Ratio(f, 10));
            // The first copy arrives at frame 10 and the third at frame 20, so the test passes at
            // 20. It needs CSZ_LerpPoint to hold its end point past a ratio of 1, or copy 0 would
            // have moved on by then.
            if (m_P[0].x == kKitSlot.x && m_P[2].y == kKitSlot.y) {
                m_Frame = 0;
                m_LeftAlpha = m_RightAlpha = 0;
                m_State = StateKit;
                return PlayEntry(2);
            }
            break;
        case StateKit:
            // m_GlowAlpha, used for the corner glows in StateGather, now fades the kit: at frame
            // 25 the scale is 1.25 and the alpha 96.
            m_IconScale = CSZ_LerpClamped(1.0f, 1.5f, Ratio(f, 50));
            m_GlowAlpha = CSZ_LerpInt(192, 0, Ratio(f, 50));
            if (f >= 50) {
                m_Frame = 0;
                m_IconScale = 1.0f;
                m_State = StateDone;
            }
            break;
        case StateDone:
            m_Active = 0;
            break;
        default:
            break;
    }
    return S_OK;
}

// The kit is tested first because it appears whichever icons flew in. StateDone reaches the flag
// tests, but the icon methods paint nothing for it.
HRESULT CWork_CreateKit::Draw() {
    if (m_State == StateKit) {
        return DrawKit();
    }
    if (m_Left != 0 && m_Right != 0) {
        return DrawBoth();
    }
    if (m_Left != 0) {
        return DrawLeft();
    }
    if (m_Right != 0) {
        return DrawRight();
    }
    return S_OK;
}

namespace {

// One icon draw of a presentation step.
struct SKitDraw {
    const SSZPart* part;
    POINT at;
    INT32 alpha;
    float scale;
    DWORD blend;
};

// Draws in list order, so later entries cover earlier ones, and stops at the first failure.
HRESULT DrawList(CSZTexture* picture, std::initializer_list<SKitDraw> draws) {
    for (const SKitDraw& d : draws) {
        const HRESULT hr =
            picture->DrawPartEx(d.part, d.at, d.alpha, 0.0f, d.scale, kWhite, d.blend);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

} // namespace

// Trailing copies are painted before the leading one, at a quarter and a half of its alpha: for
// 170 that is 42, 85 and 170.
HRESULT CWork_CreateKit::DrawBoth() {
    const float s = m_IconScale;
    const INT32 l = m_LeftAlpha;
    const INT32 r = m_RightAlpha;
    switch (m_State) {
        case StateGather:
            return DrawList(&m_Picture,
                            {{&kLeftIcon, m_P[2], l / 4, s, BLEND_NORMAL},
                             {&kRightIcon, m_Q[2], r / 4, s, BLEND_NORMAL},
                             {&kLeftIcon, m_P[1], l / 2, s, BLEND_NORMAL},
                             {&kRightIcon, m_Q[1], r / 2, s, BLEND_NORMAL},
                             {&kLeftIcon, m_P[0], l, s, BLEND_NORMAL},
                             {&kRightIcon, m_Q[0], r, s, BLEND_NORMAL},
                             {&kGlow, kLeftStart, m_GlowAlpha, m_GlowScale, BLEND_NORMAL},
                             {&kGlow, kRightStart, m_GlowAlpha, m_GlowScale, BLEND_NORMAL}});
        // Both icons sit on kMeet and their additive light sums. The growing pair fades over a
        // steady pair at alpha 128 each, where DrawLeft and DrawRight give their single steady
        // icon 255.
        case StateFlash:
            return DrawList(&m_Picture, {{&kLeftIcon, m_P[0], r, s, BLEND_ADD},
                                         {&kRightIcon, m_Q[0], r, s, BLEND_ADD},
                                         {&kLeftIcon, m_P[0], 128, 2.0f, BLEND_ADD},
                                         {&kRightIcon, m_Q[0], 128, 2.0f, BLEND_ADD}});
        case StateToSlot:
            return DrawList(&m_Picture, {{&kLeftIcon, m_P[2], l / 4, s, BLEND_NORMAL},
                                         {&kRightIcon, m_Q[2], r / 4, s, BLEND_NORMAL},
                                         {&kLeftIcon, m_P[1], l / 2, s, BLEND_NORMAL},
                                         {&kLeftIcon, m_P[1], r / 2, s, BLEND_NORMAL},
                                         {&kLeftIcon, m_P[0], l, s, BLEND_ADD},
                                         {&kLeftIcon, m_P[0], r, s, BLEND_ADD},
                                         {&kRightIcon, m_Q[0], r, s, BLEND_NORMAL},
                                         {&kRightIcon, m_P[0], r, s, BLEND_NORMAL}});
        default:
            return S_OK;
    }
}

HRESULT CWork_CreateKit::DrawLeft() {
    const float s = m_IconScale;
    const INT32 l = m_LeftAlpha;
    switch (m_State) {
        case StateGather:
            return DrawList(&m_Picture,
                            {{&kLeftIcon, m_P[2], l / 4, s, BLEND_NORMAL},
                             {&kLeftIcon, m_P[1], l / 2, s, BLEND_NORMAL},
                             {&kLeftIcon, m_P[0], l, s, BLEND_NORMAL},
                             {&kGlow, kLeftStart, m_GlowAlpha, m_GlowScale, BLEND_NORMAL}});
        case StateFlash:
            return DrawList(&m_Picture, {{&kLeftIcon, m_P[0], l, s, BLEND_ADD},
                                         {&kLeftIcon, m_P[0], 255, 2.0f, BLEND_ADD}});
        case StateToSlot:
            return DrawList(&m_Picture, {{&kLeftIcon, m_P[2], l / 4, s, BLEND_NORMAL},
                                         {&kLeftIcon, m_P[1], l / 2, s, BLEND_NORMAL},
                                         {&kLeftIcon, m_P[0], l, s, BLEND_ADD}});
        default:
            return S_OK;
    }
}

HRESULT CWork_CreateKit::DrawRight() {
    const float s = m_IconScale;
    const INT32 r = m_RightAlpha;
    switch (m_State) {
        case StateGather:
            return DrawList(&m_Picture,
                            {{&kRightIcon, m_Q[2], r / 4, s, BLEND_NORMAL},
                             {&kRightIcon, m_Q[1], r / 2, s, BLEND_NORMAL},
                             {&kRightIcon, m_Q[0], r, s, BLEND_NORMAL},
                             {&kGlow, kRightStart, m_GlowAlpha, m_GlowScale, BLEND_NORMAL}});
        case StateFlash:
            return DrawList(&m_Picture, {{&kRightIcon, m_Q[0], r, s, BLEND_ADD},
                                         {&kRightIcon, m_Q[0], 255, 2.0f, BLEND_NORMAL}});
        case StateToSlot:
            return DrawList(&m_Picture, {{&kRightIcon, m_Q[2], r / 4, s, BLEND_NORMAL},
                                         {&kRightIcon, m_Q[1], r / 2, s, BLEND_NORMAL},
                                         {&kRightIcon, m_P[0], r, s, BLEND_NORMAL}});
        default:
            return S_OK;
    }
}

// Two additive copies, stretched 1.5 times along one axis and then the other, form a cross of
// light under the normal icon. All three share m_GlowAlpha and so fade together, but m_IconScale
// swells the last one alone.
HRESULT CWork_CreateKit::DrawKit() {
    const RECT source = SZPartSource(kKit);
    HRESULT hr = m_Picture.DrawEx(kKitSlot.x, kKitSlot.y, m_GlowAlpha, kKit.width, kKit.height,
                                  1.5f, 1.0f, 0.0f, &source, kWhite, BLEND_ADD);
    if (SUCCEEDED(hr)) {
        hr = m_Picture.DrawEx(kKitSlot.x, kKitSlot.y, m_GlowAlpha, kKit.width, kKit.height, 1.0f,
                              1.5f, 0.0f, &source, kWhite, BLEND_ADD);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Picture.DrawPartEx(&kKit, kKitSlot, m_GlowAlpha, 0.0f, m_IconScale, kWhite,
                                  BLEND_NORMAL);
    }
    return hr;
}

void CWork_CreateKit::Release() {
    m_Picture.Release();
    m_Sound.Close();
}
