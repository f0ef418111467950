/*
 * Runs the choice screen as one task work: Setup loads the sheets, background, question and voice,
 * and Update then drives a small state machine. Item notices reach OnNotify, which swaps poses and
 * backgrounds while the player points and starts the ending on a decision. The two sheets are
 * shared by two heroines each, and every picture, place and voice number depends on the affection
 * levels read in Setup. One fade alpha governs the drawing, with a black cover as its complement.
 */
#include "game/heroineselect/HeroineSelect.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/GsCopy.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/datachar/charinfo/CStdPartyInfo.h"
#include "game/fieldmap/FieldMapTask.h"
#include "game/logo/FlowPart.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kSheetFile[] = u"CharArrangement.kav";
constexpr WCHAR kPoseFile[] = u"HeroineSelect.kav";
constexpr WCHAR kBgFile[] = u"HeroineSelectBG.kav";
constexpr WCHAR kVoiceBank[] = u"HeroineSelectVoice.bin";
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionMenu = 0x200;
constexpr DWORD kMovePriority = 1;
constexpr DWORD kDrawPriority = 1010;
constexpr WORD kMenuItemId = 2000;

constexpr const WCHAR* kQuestions[kSideScreenHeroines] = {
    u"Ameluneと休日を過ごしますか？",
    u"Zuiと休日を過ごしますか？",
    u"Pelisaと休日を過ごしますか？",
    u"Ossaneと休日を過ごしますか？",
};

// [heroine][0 for affection level 0, 1 for level 3].
constexpr SSZPart kPlaces[kSideScreenHeroines][2] = {
    {{0, 70, 0, 0, 250, 600}, {0, 70, 0, 0, 250, 600}},
    {{150, 50, 500, 0, 250, 600}, {200, 50, 500, 0, 250, 600}},
    {{350, 90, 0, 0, 300, 600}, {350, 90, 0, 0, 300, 600}},
    {{550, 65, 500, 0, 300, 600}, {500, 65, 500, 0, 300, 600}},
};

// Setup writes the chapter's field map title into sheet A at y 750, the row this strip reads, so
// the two numbers must stay equal.
constexpr SSZPart kDayStrip{0, 0, 0, 750, 800, 40};
constexpr SSZPart kQuestionStrip{0, 570, 0, 800, 800, 30};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

HRESULT SetupQuestion(CSZText* label, DWORD heroine) {
    const SSZTextSetup setup{
        kQuestions[heroine % kSideScreenHeroines], 800, 30, 24, 200, 570, 255, 0xFFFFFF};
    return label->SetupFrom(&setup);
}

} // namespace

CWork_HeroineSelect::~CWork_HeroineSelect() {
    Release();
}

// The loader goes first because it keeps a bare pointer to the video texture of m_Test, which is
// released further down. The root item needs m_Control for its destruction, so that pointer is
// cleared only afterwards.
void CWork_HeroineSelect::Release() {
    m_Loader.Release();
    if (m_Control != nullptr && m_Root != nullptr) {
        m_Control->DestroyItem(m_Root);
    }
    m_Root = nullptr;
    for (SSideScreenButton& button : m_Buttons) {
        button = SSideScreenButton{};
    }
    m_SheetA.Release();
    m_SheetB.Release();
    m_Bg.Release();
    m_Test.Release();
    m_Question.Release();
    m_Voice.Close();
    m_Control = nullptr;
    m_Task = nullptr;
    m_Result = nullptr;
}

// Each heroine has six pictures in a row: three poses for affection 0, then three for affection 3.
// Heroine 2 at level 3 in pose 1 gives 6 x 2 + 3 + 1 = 16. The level is added as it is, so other
// values would land on a wrong picture.
DWORD CWork_HeroineSelect::GetPicture(DWORD heroine, DWORD pose) const {
    return 6 * heroine + static_cast<DWORD>(m_Affection[heroine % kSideScreenHeroines]) + pose;
}

const SSZPart& CWork_HeroineSelect::GetPlace(DWORD heroine) const {
    const DWORD h = heroine % kSideScreenHeroines;
    return kPlaces[h][m_Affection[h] != 0 ? 1 : 0];
}

// Voice entries are numbered like the pictures, with one of three lines in place of the pose:
// heroine 1 at level 3 with random 5 gives 6 + 3 + 2 = 11. The remainder keeps its sign, so random
// must not be negative.
DWORD CWork_HeroineSelect::GetVoiceEntry(DWORD heroine, int random) const {
    return GetPicture(heroine, 0) + static_cast<DWORD>(random % 3);
}

// Overwrites only her own area of the shared sheet, at the source corner of her place record, so
// the pose changes without touching her neighbour. Heroines 0 and 1 live in sheet A, 2 and 3 in
// sheet B, and Draw splits them the same way.
HRESULT CWork_HeroineSelect::ShowPose(DWORD heroine, DWORD pose) {
    const SSZPart& place = GetPlace(heroine);
    CSZTexture& sheet = heroine < 2 ? m_SheetA : m_SheetB;
    return sheet.Reload(kArchive, kPoseFile, place.sx, place.sy,
                        static_cast<INT32>(GetPicture(heroine, pose)));
}

// Runs the loading steps as a chain in which the first failure skips the rest. The result pointer
// is kept and written much later, so it must stay valid as long as the screen lives.
HRESULT CWork_HeroineSelect::Setup(CTaskInfo* task, GsUIF::CControl* control,
                                   GsUIF::CItem* parentItem, WORD itemId, DWORD* result) {
    if (task == nullptr || result == nullptr || control == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    m_Task = task;
    m_Result = result;
    m_FadeAlpha = 0;
    m_FadeTween.StartMs(300, 0.0f, 255.0f, 0);
    m_Chosen = 0;
    m_Pointed = 0;
    HRESULT hr = m_SheetA.Load(kArchive, kSheetFile, 0, u"ame&zui", this);
    if (SUCCEEDED(hr)) {
        hr = m_SheetB.Load(kArchive, kSheetFile, 1, u"peli&ossa", this);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Bg.Load(kArchive, kBgFile, 0, u"BG", this);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Test.Load(kArchive, kBgFile, 0, u"test", this);
    }
    if (SUCCEEDED(hr)) {
        // The target has to be set before the first load, since the loader refuses to load without
        // one.
        hr = m_Loader.SetTarget(m_Test.GetVideo());
    }
    if (SUCCEEDED(hr)) {
        hr = m_Loader.Load(kArchive, kBgFile, 0, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = LoadFieldMapTitleForCurrentChapter(&m_SheetA, 0, 750, 0);
    }
    if (SUCCEEDED(hr)) {
        hr = m_SheetA.GetVideo()->Upload(true);
    }
    if (SUCCEEDED(hr)) {
        hr = SetupQuestion(&m_Question, 0);
    }
    if (SUCCEEDED(hr)) {
        // The levels must be known before the first ShowPose, because both the picture number and
        // the place depend on them.
        GetHeroineAffectionLevels(m_Affection);
        for (DWORD h = 0; h < kSideScreenHeroines && SUCCEEDED(hr); ++h) {
            hr = ShowPose(h, 0);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = CreateButtons(control, parentItem, itemId);
    }
    if (SUCCEEDED(hr)) {
        m_Voice.SetBank(kArchive, kVoiceBank, 0);
        m_Voice.UseVoiceVolume();
        hr = m_Voice.Load(0);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    // Starts in the fade-in state; the buttons are enabled only when that fade is over.
    m_State = 3;
    return S_OK;
}

HRESULT CWork_HeroineSelect::CreateButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem,
                                           WORD itemId) {
    m_Control = control;
    // The hit areas are four equal columns of 200 pixels, not the drawn rectangles, which overlap:
    // heroine 0 covers x 0 to 250 and heroine 1 begins at 150 or 200.
    constexpr SSZPart kButtons[kSideScreenHeroines] = {{0, 50, 0, 0, 200, 550},
                                                       {200, 50, 0, 0, 200, 550},
                                                       {400, 50, 0, 0, 200, 550},
                                                       {600, 50, 0, 0, 200, 550}};
    return CreateSideScreenButtons(control, parentItem, itemId, HeroineSelectItemProc,
                                   reinterpret_cast<UINT_PTR>(this), kButtons, kSideScreenHeroines,
                                   0, &m_Root, m_Buttons);
}

// State 1 accepts the menu keys, 2 deals with the menu's result on the next Update that runs, 3
// waits for the fade-in, and 4 lets the voice finish before fading out and stopping the task.
// State 0 does nothing. The fade and the background loader advance in every state.
HRESULT CWork_HeroineSelect::Update(DWORD elapsedMs) {
    if (m_FadeTween.IsRunning()) {
        m_FadeTween.AdvanceMs(elapsedMs);
        const float v = m_FadeTween.GetValue();
        // The value is held at 0 or above because converting a negative float to an unsigned WORD
        // is undefined.
        m_FadeAlpha = static_cast<WORD>(v < 0.0f ? 0.0f : v);
    }
    HRESULT hr = m_Loader.Update(elapsedMs);
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    switch (m_State) {
        case 1:
            if ((static_cast<DWORD>(g_Input.GetPressedActions()) &
                 (kActionRightClick | kActionMenu)) != 0) {
                PlayStaticSe(1);
                m_State = 2;
                hr = OpenMenu();
            }
            return hr;
        case 2:
            return AfterMenu();
        case 3:
            if (!m_FadeTween.IsRunning()) {
                m_FadeAlpha = 255;
                m_Root->Enable(true);
                // Asked for once the root is enabled, so that a pointer already resting on a
                // column can be noticed without moving.
                m_Root->RequestHitTest();
                m_State = 1;
            }
            return S_OK;
        case 4:
            if (m_Voice.IsPlaying()) {
                return S_OK;
            }
            // Restarted every frame: each frame takes its share of 300 ms of what is left.
            m_FadeTween.StartMs(300, m_FadeAlpha, 0.0f, 0);
            if (!m_FadeTween.IsRunning()) {
                m_State = 0;
                m_Task->Stop();
            }
            return S_OK;
        default:
            return S_OK;
    }
}

void CWork_HeroineSelect::OnNotify(const GsUIF::SNotify* notify) {
    auto* button = reinterpret_cast<SSideScreenButton*>(notify->item->GetDesc().user1);
    if (button == nullptr) {
        return;
    }
    // The index comes from pointer subtraction, so user1 must hold either null or the address of
    // an element of m_Buttons.
    const DWORD id = static_cast<DWORD>(button - m_Buttons);
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            button->state = 1;
            PointHeroine(id);
            break;
        case GsUIF::NOTIFY_PRESS:
            button->state = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->state = 0;
            // After a choice the poses are left alone; otherwise losing the focus would turn the
            // chosen pose back to idle.
            if (m_Chosen == 0) {
                for (DWORD h = 0; h < kSideScreenHeroines; ++h) {
                    ShowPose(h, 0);
                }
            }
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            // The choice is taken from m_Pointed, not from this button's index, so it relies on
            // the focus notice having come first.
            ChooseHeroine();
            break;
        default:
            break;
    }
}

void CWork_HeroineSelect::PointHeroine(DWORD id) {
    PlayStaticSe(0);
    m_Pointed = id % kSideScreenHeroines;
    HRESULT hr = ShowPose(m_Pointed, 1);
    if (SUCCEEDED(hr)) {
        // The background last loaded into m_Test moves down into m_Bg before the next one is
        // requested. m_Test is then free to receive the new picture, which fades in over the copy
        // instead of over an older background.
        hr = CopyTextureRect(m_Bg.GetTexture(), 0, 0, m_Test.GetTexture(), nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Bg.GetVideo()->Upload(true);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Loader.Load(kArchive, kBgFile, m_Pointed, 0);
    }
    // Set even when a picture step failed, so the question still names the heroine that m_Pointed
    // would choose.
    m_Question.SetText(kQuestions[m_Pointed]);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
}

void CWork_HeroineSelect::ChooseHeroine() {
    PlayStaticSe(0);
    ShowPose(m_Pointed, 2);
    *m_Result = m_Pointed + 1;
    // The state changes before the voice is tried: a line that fails to load or play is only
    // logged, and the screen still goes on to its end.
    m_State = 4;
    HRESULT hr = m_Voice.Load(GetVoiceEntry(m_Pointed, mirabu::CrtRand()));
    if (SUCCEEDED(hr)) {
        hr = m_Voice.Play();
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    // Set before the root is disabled, so that a focus loss caused by disabling it finds the
    // choice already made and keeps the pose.
    m_Chosen = 1;
    m_Root->Enable(false);
}

HRESULT CWork_HeroineSelect::OpenMenu() {
    SkipFrameTime();
    // Cleared first, so AfterMenu can't act on the code of an earlier visit to the menu.
    m_MenuResult = GameMenuResult();
    GameMenuOpenParam param;
    param.mouseFlag = &m_Chosen;
    param.result = &m_MenuResult;
    param.control = m_Control;
    param.parentItem = m_Root;
    param.itemId = kMenuItemId;
    param.menuValue = 0;
    param.functions = 0x103;
    param.mode = 1;
    param.party = &g_StdPartyInfo;
    HRESULT hr = S_OK;
    // These textures are given up while the menu is open. RestoreTextures must name the same
    // three, or one would stay released afterwards.
    for (CSZTexture* texture : {&m_Bg, &m_SheetA, &m_SheetB}) {
        if (SUCCEEDED(hr) && texture->GetVideo() != nullptr) {
            hr = texture->GetVideo()->RequestTempRelease();
        }
    }
    if (SUCCEEDED(hr)) {
        hr = OpenGameMenu(&m_MenuTask, m_Task, &param);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT CWork_HeroineSelect::RestoreTextures() {
    HRESULT hr = S_OK;
    for (CSZTexture* texture : {&m_Bg, &m_SheetA, &m_SheetB}) {
        if (SUCCEEDED(hr)) {
            hr = texture->Restore();
        }
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// A load or a return to the title is reported to the parent and leaves this screen in state 0.
// Other codes go back to state 1 and the choice continues.
HRESULT CWork_HeroineSelect::AfterMenu() {
    SkipFrameTime();
    const DWORD code = m_MenuResult.code;
    if (code >= GAMEMENU_LOAD_SLOT && code <= GAMEMENU_CHILD_ADVENTURE) {
        // With alpha 0, Draw covers the whole picture in black.
        m_FadeAlpha = 0;
    }
    if (code == GAMEMENU_LOAD_SLOT || code == GAMEMENU_TITLE) {
        if (code == GAMEMENU_TITLE) {
            // The move proc goes idle before the parent is told, so Update no longer runs on this
            // task.
            m_Task->SetMoveProc(IdleTaskProc, nullptr);
        }
        // The message carries the address of this local, so the parent has to take what it needs
        // before the call returns. Kind 1 is a load with its slot number, kind 2 the title with 0.
        TaskChildResult request{m_Task, code == GAMEMENU_LOAD_SLOT ? 1u : 2u,
                                code == GAMEMENU_LOAD_SLOT ? static_cast<DWORD>(m_MenuResult.value)
                                                           : 0u};
        HRESULT hr = S_OK;
        if (m_Task->SendMessageToParent(TASKMSG_CHILD_RESULT,
                                        reinterpret_cast<TaskMsgParam>(&request)) < 0) {
            hr = Fail(SRCLOC, E_FAIL);
        }
        // The textures come back even when the parent refused the message, and a failure here
        // takes precedence over that error.
        const HRESULT restored = RestoreTextures();
        m_State = 0;
        return FAILED(restored) ? restored : hr;
    }
    m_State = 1;
    return RestoreTextures();
}

HRESULT CWork_HeroineSelect::Draw() {
    const INT32 alpha = m_FadeAlpha;
    constexpr RECT kScreen{0, 0, 800, 600};
    HRESULT hr = m_Bg.Draw(0, 0, alpha, &kScreen, BLEND_NORMAL);
    if (SUCCEEDED(hr)) {
        hr = m_Loader.Draw();
    }
    // One pass more than there are heroines: the last draws the pointed one again, so she stands
    // in front of her overlapping neighbours. With m_Pointed 1 the order is 0, 1, 2, 3, 1.
    for (DWORD h = 0; h <= kSideScreenHeroines && SUCCEEDED(hr); ++h) {
        const DWORD heroine = h < kSideScreenHeroines ? h : m_Pointed;
        hr = (heroine < 2 ? m_SheetA : m_SheetB).DrawPart(&GetPlace(heroine), alpha, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr)) {
        hr = m_SheetA.DrawPart(&kDayStrip, alpha, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr)) {
        hr = m_SheetA.DrawPart(&kQuestionStrip, alpha, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Question.Draw(250, 570, alpha, 0xFFFFFF);
    }
    if (SUCCEEDED(hr)) {
        // The cover is the complement of the fade: alpha 100 puts black on at 155, and alpha 255
        // leaves nothing of it.
        hr = CSZTexture::FillRect(0, 0, 800, 600, 255 - alpha, 1.0f, 1.0f, 0.0f, 0x000000,
                                  BLEND_NORMAL);
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

HRESULT StartHeroineSelect(CTaskInfo* parent, CTaskInfo** slot, GsUIF::CControl* control,
                           GsUIF::CItem* parentItem, WORD itemId, DWORD* result) {
    // The lambda carries the extra Setup arguments by reference, and hands Setup the new work and
    // its task.
    return StartSideScreen<CWork_HeroineSelect>(
        parent, slot, kMovePriority, kDrawPriority, HeroineSelectReleaseProc, HeroineSelectMoveProc,
        HeroineSelectDrawProc, [&](CWork_HeroineSelect* work, CTaskInfo* task) {
            return work->Setup(task, control, parentItem, itemId, result);
        });
}

CTaskResult HeroineSelectMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CWork_HeroineSelect>(task);
}

CTaskResult HeroineSelectDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CWork_HeroineSelect, &CWork_HeroineSelect::Draw>(task);
}

CTaskResult HeroineSelectReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CWork_HeroineSelect>(task);
}

// userData is the work pointer that CreateButtons registered with the items, which is how a notice
// finds its way to this screen.
DWORD HeroineSelectItemProc(GsUIF::CItem* item, DWORD message, void* parameter, UINT_PTR userData) {
    return SideScreenItemProc<CWork_HeroineSelect>(item, message, parameter, userData);
}
