/*
 * Lets the player pick one of four training partners or go back, and writes the choice to the
 * caller's result: 1 to 4 for a partner, 0 for back or cancel. Update drives m_State from 2
 * (fading in) to 1 (taking input), 3 (leaving) and 0 (finished), when the task is stopped. Item
 * notifications reach OnNotify, which mostly sets flags, poses and the pointed button; Interact
 * turns the flags into motion once a frame, and Draw shows the outcome. One numbering, 1 to 4 for
 * the partners and then the back button, indexes the tables, labels and pictures.
 */
#include "game/training/TrainingCharSelect.h"

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/userinterface/WidgetRoot.h"
#include "game/logo/FlowPart.h"
#include "lib/app/InputPlus.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

constexpr WCHAR kArchive[] = u"gd.arc";
constexpr WCHAR kPictureFile[] = u"TrainingCharSelect.kav";
constexpr WCHAR kVoiceBank[] = u"TrainingSelectVoice0000.bin";
constexpr DWORD kActionRightClick = 0x2;
constexpr DWORD kActionCancel = 0x100;
// The slide and the glow move by these steps per frame, not by elapsed time, unlike the fades.
constexpr INT32 kSlideStep = 15;
constexpr INT32 kSlideStart = 100;
constexpr INT32 kGlowStep = 15;

constexpr SSZPart kTopStrip{0, 0, 0, 0, 800, 40};
constexpr SSZPart kBottomStrip{0, 570, 0, 50, 800, 30};
constexpr SSZPart kCentre{225, 230, 0, 740, 150, 150};
constexpr SSZPart kBackButton{600, 500, 0, 940, 150, 30};
// Same screen place and size as kBackButton, so the glow covers the button exactly when drawn over
// it.
constexpr SSZPart kBackGlow{600, 500, 0, 900, 150, 30};
// Partners 1 to 4: screen place and the row of their six faces (170 pixels apart).
constexpr SSZPart kPartnerFaces[4] = {{225, 60, 0, 100, 150, 150},
                                      {55, 230, 0, 260, 150, 150},
                                      {395, 230, 0, 420, 150, 150},
                                      {225, 400, 0, 580, 150, 150}};
constexpr INT32 kFaceColumnStep = 170;

struct SPortrait {
    INT32 x;
    INT32 width;
};
// The x where each partner's portrait comes to rest and the width taken from her picture, in
// partner order.
constexpr SPortrait kPortraits[4] = {{400, 450}, {400, 450}, {400, 650}, {200, 650}};

// The text here is only an initial one: Setup replaces it in each label with the entry of
// kLabelTexts.
constexpr SSZTextSetup kLabelSetup{
    u"話をしたい女の子を選んでください。", 256, 30, 24, 200, 578, 255, 0xFFFFFF};
// Indexed by the pointed button: entry 0 is the general prompt, 1 to 4 describe the partners and 5
// is for the back button. Reordering the entries would put the wrong text beside a button.
constexpr const WCHAR* kLabelTexts[kTrainingSelectLabels] = {
    u"一緒に訓練する相手を選んでください。",
    u"Ameluneと訓練をすると霊光力が大きく上がります。",
    u"Zuiと訓練をすると攻撃力が大きく上がります。",
    u"Pelisaと訓練をすると防御力が大きく上がります。",
    u"Ossaneと訓練をすると生命力が大きく上がります。",
    u"マップ画面に戻ります。",
};

HRESULT Fail(const SSrcLocation* at, HRESULT hr) {
    return LogPrintfHr(hr, at, LogLevelError, u"error");
}

// Guards the tables that are read with id - 1: it rejects 0, when nothing has been pointed at yet,
// and the back button.
bool IsPartner(DWORD id) {
    return id >= 1 && id <= 4;
}

// Negative values become 0 first, because converting a negative float to an unsigned type is
// undefined. There is no upper limit here; Draw caps the label's alpha at 255 itself.
WORD Truncated(const CTweenValue& tween) {
    const float v = tween.GetValue();
    return static_cast<WORD>(v < 0.0f ? 0.0f : v);
}

} // namespace

CTWork_TrainingCharSelect::~CTWork_TrainingCharSelect() {
    Release();
}

// Runs from the task's release procedure and again from the destructor, so every pointer is
// cleared for the second pass. The root goes first, since its item procedure holds this object as
// user data.
void CTWork_TrainingCharSelect::Release() {
    if (m_Control != nullptr && m_Root != nullptr) {
        m_Control->DestroyItem(m_Root);
    }
    m_Root = nullptr;
    for (SSideScreenButton& button : m_Buttons) {
        // The records hold pointers to items under the destroyed root, so they are reset with it.
        button = SSideScreenButton{};
    }
    for (CSZText& label : m_Labels) {
        label.Release();
    }
    m_Sheet.Release();
    m_Portrait.Release();
    m_Voice.Close();
    m_Control = nullptr;
    m_Task = nullptr;
    m_Result = nullptr;
}

// Each row has six faces: columns 0 to 2 for the low affection level and 3 to 5 for the high one,
// within which the pose (0 idle, 1 pointed at, 2 chosen) selects. Level 3 with pose 1 gives column
// 4, which Draw turns into a shift of 680 pixels.
DWORD CTWork_TrainingCharSelect::GetFaceColumn(DWORD partner) const {
    return IsPartner(partner) ? static_cast<DWORD>(m_Affection[partner]) + m_Pose[partner] : 0;
}

// Each partner has a block of eight entries, and the affection level moves the start of the four
// random choices by 3. For partner 2 at level 3 with random 5, this is 1 + 16 + 3 - 7 = 13. At
// level 0 the same partner uses entries 9 to 12.
DWORD CTWork_TrainingCharSelect::GetVoiceEntry(DWORD partner, int random) const {
    return static_cast<DWORD>(random % 4 + 8 * static_cast<INT32>(partner) +
                              m_Affection[partner % kTrainingSelectButtons] - 7);
}

// The result pointer is kept and written when the player chooses, so it must stay valid until the
// task ends. On failure the resources made so far remain, and Release frees what it tracks.
HRESULT CTWork_TrainingCharSelect::Setup(CTaskInfo* task, GsUIF::CControl* control,
                                         GsUIF::CItem* parentItem, WORD itemId, DWORD* result) {
    if (task == nullptr || result == nullptr || control == nullptr) {
        return Fail(SRCLOC, E_INVALIDARG);
    }
    m_Task = task;
    m_Result = result;
    m_ScreenTween.StartMs(300, 0.0f, 255.0f, 0);
    m_DescriptionTween.StartMs(150, 0.0f, 255.0f, 0);
    m_State = 2;
    m_Pulse.SetPreset(1);
    m_Pulse.SetMode(CCursorAnimation::ModeBlink);
    m_ScreenAlpha = m_DescriptionAlpha = m_Glow = 0;
    for (DWORD& pose : m_Pose) {
        pose = 0;
    }
    // Written from index 1 so that a partner's number indexes the array directly.
    GetHeroineAffectionLevels(&m_Affection[1]);
    HRESULT hr = m_Sheet.Load(kArchive, kPictureFile, 0, u"sheet", this);
    // All four portraits are decoded in advance, so pointing at a partner needs only a copy and an
    // upload, with no reading from the archive.
    for (DWORD n = 1; n < kTrainingSelectButtons && SUCCEEDED(hr); ++n) {
        hr = LoadSideScreenPicture(&m_Pictures[n], kPictureFile, n);
    }
    if (SUCCEEDED(hr)) {
        // Gives the portrait a texture that RebuildFromPicture can overwrite; its first content is
        // replaced before a partner is first shown.
        hr = m_Portrait.Load(kArchive, kPictureFile, 2, u"portrait", this);
    }
    for (DWORD k = 0; k < kTrainingSelectLabels && SUCCEEDED(hr); ++k) {
        hr = m_Labels[k].SetupFrom(&kLabelSetup);
        if (SUCCEEDED(hr)) {
            m_Labels[k].SetText(kLabelTexts[k]);
            m_Labels[k].SetHighlight(true);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = CreateButtons(control, parentItem, itemId);
    }
    if (SUCCEEDED(hr)) {
        m_Voice.SetBank(kArchive, kVoiceBank, 0);
        // Must follow SetBank, which sets a volume of its own and would otherwise replace the one
        // from the settings.
        m_Voice.UseVoiceVolume();
        hr = m_Voice.Load(0);
    }
    if (FAILED(hr)) {
        return Fail(SRCLOC, hr);
    }
    return S_OK;
}

HRESULT CTWork_TrainingCharSelect::CreateButtons(GsUIF::CControl* control, GsUIF::CItem* parentItem,
                                                 WORD itemId) {
    // Stored before the items are made, so that Release can destroy the root even when one of the
    // buttons fails.
    m_Control = control;
    // The order fixes the numbering: OnNotify derives a button's number from its index, so
    // partners must come first, in the order of kPartnerFaces, and the back button last.
    const SSZPart places[kTrainingSelectButtons] = {
        kPartnerFaces[0], kPartnerFaces[1], kPartnerFaces[2], kPartnerFaces[3], kBackButton};
    return CreateSideScreenButtons(control, parentItem, itemId, TrainingCharSelectItemProc,
                                   reinterpret_cast<UINT_PTR>(this), places, kTrainingSelectButtons,
                                   1, &m_Root, m_Buttons);
}

// Fades advance before the state is handled, so the state code sees this frame's alpha values.
// State 0 falls to the default case and does nothing more.
HRESULT CTWork_TrainingCharSelect::Update(DWORD elapsedMs) {
    if (m_ScreenTween.IsRunning()) {
        m_ScreenTween.AdvanceMs(elapsedMs);
        m_ScreenAlpha = Truncated(m_ScreenTween);
    }
    if (m_DescriptionTween.IsRunning()) {
        m_DescriptionTween.AdvanceMs(elapsedMs);
        m_DescriptionAlpha = Truncated(m_DescriptionTween);
    }
    m_Pulse.Update(elapsedMs);
    switch (m_State) {
        case 2:
            if (!m_ScreenTween.IsRunning()) {
                m_ScreenAlpha = 255;
                // The root was created disabled, so the buttons take no input until the screen has
                // fully faded in.
                m_Root->Enable(true);
                m_Root->RequestHitTest();
                m_State = 1;
            }
            return S_OK;
        case 1:
            return Interact();
        case 3:
            // The chosen partner's line is heard to its end before the screen starts to fade out.
            if (m_Voice.IsPlaying()) {
                return S_OK;
            }
            // Restarted every frame: each frame takes its share of 300 ms of what is left.
            m_ScreenTween.StartMs(300, m_ScreenAlpha, 0.0f, 0);
            m_DescriptionTween.StartMs(300, m_DescriptionAlpha, 0.0f, 0);
            if (!m_ScreenTween.IsRunning() && !m_DescriptionTween.IsRunning()) {
                m_State = 0;
                m_Task->Stop();
            }
            return S_OK;
        default:
            return S_OK;
    }
}

HRESULT CTWork_TrainingCharSelect::Interact() {
    // The portrait starts 100 pixels left of its resting x and moves 15 per frame. For partner 1
    // it goes from 300 to 390 in six frames, and the seventh would give 405, which is held at 400.
    if (m_SlidePending && IsPartner(m_Pointed)) {
        m_PortraitX += kSlideStep;
        const INT32 target = kPortraits[m_Pointed - 1].x;
        if (m_PortraitX >= target) {
            m_PortraitX = target;
            m_DescriptionAlpha = 255;
            m_SlidePending = false;
        }
    }
    // Notifications only raise these flags, and the fade starts here, so several focus changes
    // within one frame start a single fade. Fading out begins at the current alpha, so leaving a
    // button early causes no jump in brightness.
    if (m_FadeInPending) {
        m_DescriptionTween.StartMs(150, 0.0f, 255.0f, 0);
        m_FadeInPending = false;
    } else if (m_FadeOutPending) {
        m_DescriptionTween.StartMs(150, m_DescriptionAlpha, 0.0f, 0);
        m_FadeOutPending = false;
    }
    // While the back button is highlighted, its glow rises and falls between 0 and 255. From 0 it
    // takes 17 frames of 15 to reach 255, where the direction turns. In any other look, held
    // included, the glow drops to 0 at once.
    if (m_Buttons[kTrainingSelectBack - 1].state == 1) {
        INT32 glow = static_cast<INT32>(m_Glow) + m_GlowDirection * kGlowStep;
        if (glow >= 255) {
            glow = 255;
            m_GlowDirection = -1;
        } else if (glow <= 0) {
            glow = 0;
            m_GlowDirection = 1;
        }
        m_Glow = static_cast<WORD>(glow);
    } else {
        m_Glow = 0;
    }
    const DWORD pressed = static_cast<DWORD>(g_Input.GetPressedActions());
    // Right click and cancel work wherever the focus is and give the same answer as the back
    // button.
    if ((pressed & (kActionRightClick | kActionCancel)) != 0) {
        PlayStaticSe(4);
        *m_Result = 0;
        m_Root->Enable(false);
        m_State = 3;
    }
    return S_OK;
}

void CTWork_TrainingCharSelect::OnNotify(const GsUIF::SNotify* notify) {
    // CreateSideScreenButtons stored the record's address in user1, and its distance from the
    // start of m_Buttons gives the number: the first record is 1.
    auto* button = reinterpret_cast<SSideScreenButton*>(notify->item->GetDesc().user1);
    if (button == nullptr) {
        return;
    }
    const DWORD id = static_cast<DWORD>(button - m_Buttons) + 1;
    switch (notify->code) {
        case GsUIF::NOTIFY_FOCUS_BY_MOUSE:
        case GsUIF::NOTIFY_FOCUS_BY_KEY:
            PointButton(id);
            // PointButton ignores the focus outside state 1, and the highlight follows the same
            // rule.
            if (m_State == 1) {
                button->state = 1;
            }
            break;
        case GsUIF::NOTIFY_PRESS:
            button->state = 2;
            break;
        case GsUIF::NOTIFY_PRESS_LEFT:
        case GsUIF::NOTIFY_FOCUS_LOST:
            button->state = 0;
            LeaveButton(id);
            break;
        case GsUIF::NOTIFY_CLICK:
        case GsUIF::NOTIFY_DECIDE:
            ChooseButton(id);
            break;
        default:
            break;
    }
}

void CTWork_TrainingCharSelect::PointButton(DWORD id) {
    if (m_State != 1) {
        return;
    }
    if (IsPartner(id)) {
        PlayStaticSe(0);
        // Pose 2 marks the chosen partner and must survive later focus changes; LeaveButton makes
        // the same exception.
        if (m_Pose[id] != 2) {
            m_Pose[id] = 1;
        }
        m_Pointed = id;
        m_PortraitX = kPortraits[id - 1].x - kSlideStart;
        // Drops any fade still in progress, so that its values don't overwrite the alpha set to 0
        // for the new partner.
        m_DescriptionTween = CTweenValue{};
        m_DescriptionAlpha = 0;
        m_SlidePending = true;
        // The latest of a leave and a point in one frame decides the description's fade.
        m_FadeInPending = true;
        m_FadeOutPending = false;
        // A failed copy is only logged, and the screen stays usable.
        const HRESULT hr = RebuildFromPicture(&m_Portrait, &m_Pictures[id]);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    } else if (id == kTrainingSelectBack) {
        if (m_Pointed != kTrainingSelectBack) {
            PlayStaticSe(0);
        }
        m_Pointed = kTrainingSelectBack;
        m_FadeInPending = true;
        m_FadeOutPending = false;
        m_GlowDirection = 1;
    }
}

// m_Pointed is left as it is, because Draw still needs it for the portrait and label that are
// fading out.
void CTWork_TrainingCharSelect::LeaveButton(DWORD id) {
    if (IsPartner(id)) {
        if (m_Pose[id] != 2) {
            m_Pose[id] = 0;
        }
        m_FadeInPending = false;
        m_FadeOutPending = true;
    } else if (id == kTrainingSelectBack) {
        m_GlowDirection = -1;
        m_FadeInPending = false;
        m_FadeOutPending = true;
    }
}

void CTWork_TrainingCharSelect::ChooseButton(DWORD id) {
    // Once a choice is made the state is 3, so a second click can't change the result.
    if (m_State != 1) {
        return;
    }
    if (IsPartner(id)) {
        PlayStaticSe(1);
        m_Pose[id] = 2;
        *m_Result = id;
        // Loaded at the moment of choice, since the entry depends on the partner, her affection
        // level and chance. A voice that fails to load or play is logged and doesn't keep the
        // player from going on.
        HRESULT hr = m_Voice.Load(GetVoiceEntry(id, mirabu::CrtRand()));
        if (SUCCEEDED(hr)) {
            hr = m_Voice.Play();
        }
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        m_Root->Enable(false);
        m_State = 3;
    } else if (id == kTrainingSelectBack) {
        PlayStaticSe(4);
        *m_Result = 0;
        m_State = 3;
    }
}

// Draws from back to front: top strip, portrait, faces, the remaining sheet parts, the glow and
// finally the label. The first failure skips everything after it.
HRESULT CTWork_TrainingCharSelect::Draw() {
    const INT32 alpha = m_ScreenAlpha;
    HRESULT hr = m_Sheet.DrawPart(&kTopStrip, alpha, BLEND_NORMAL);
    if (SUCCEEDED(hr) && IsPartner(m_Pointed)) {
        const INT32 d = m_DescriptionAlpha;
        // The portrait follows the description's fade with both ends cut: 29 draws at 0, 100 at
        // 100 and 221 already at 255.
        const INT32 portraitAlpha = d >= 221 ? 255 : (d < 30 ? 0 : d);
        const RECT source{0, 0, kPortraits[m_Pointed - 1].width, 600};
        hr = m_Portrait.Draw(m_PortraitX, 0, portraitAlpha, &source, BLEND_NORMAL);
    }
    for (DWORD id = 1; id <= 4 && SUCCEEDED(hr); ++id) {
        SSZPart face = kPartnerFaces[id - 1];
        face.sx += kFaceColumnStep * static_cast<INT32>(GetFaceColumn(id));
        // An enlarged additive copy is drawn before the face itself, so that it shows as a pulsing
        // light around it. The scale is 1.0 at phase 0 and 1.2 at phase 1.
        if (m_State == 1 && m_Buttons[id - 1].state == 1) {
            hr = m_Sheet.DrawPartEx(&face, 0, 0, m_Pulse.GetValue(), 0.0f,
                                    1.0f + 0.2f * m_Pulse.GetPhase(), 0xFFFFFF, BLEND_ADD);
        }
        if (SUCCEEDED(hr)) {
            hr = m_Sheet.DrawPart(&face, alpha, BLEND_NORMAL);
        }
    }
    for (const SSZPart* part : {&kBottomStrip, &kCentre, &kBackButton}) {
        if (SUCCEEDED(hr)) {
            hr = m_Sheet.DrawPart(part, alpha, BLEND_NORMAL);
        }
    }
    if (SUCCEEDED(hr)) {
        hr = m_Sheet.DrawPart(&kBackGlow, m_Glow, BLEND_NORMAL);
    }
    if (SUCCEEDED(hr)) {
        const INT32 d = m_DescriptionAlpha > 255 ? 255 : m_DescriptionAlpha;
        // Below 30 the pointed button's label gives way to the general prompt at full strength,
        // but only while input is taken, so the prompt doesn't appear during the screen's fades.
        if (d < 30) {
            if (m_State == 1) {
                hr = m_Labels[0].Draw(0, 570, 255, 0xFFFFFF);
            }
        } else {
            hr = m_Labels[m_Pointed % kTrainingSelectLabels].Draw(0, 570, d, 0xFFFFFF);
        }
    }
    return FAILED(hr) ? Fail(SRCLOC, hr) : S_OK;
}

// The last parameter is ignored. Setup runs inside StartSideScreen once the task has been added
// and shown, and its error is returned from here.
HRESULT StartTrainingCharSelect(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                                DWORD drawPriority, GsUIF::CControl* control,
                                GsUIF::CItem* parentItem, WORD itemId, DWORD* result, DWORD) {
    return StartSideScreen<CTWork_TrainingCharSelect>(
        parent, slot, movePriority, drawPriority, TrainingCharSelectReleaseProc,
        TrainingCharSelectMoveProc, TrainingCharSelectDrawProc,
        [&](CTWork_TrainingCharSelect* work, CTaskInfo* task) {
            return work->Setup(task, control, parentItem, itemId, result);
        });
}

CTaskResult TrainingCharSelectMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CTWork_TrainingCharSelect>(task);
}

CTaskResult TrainingCharSelectDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CTWork_TrainingCharSelect, &CTWork_TrainingCharSelect::Draw>(task);
}

CTaskResult TrainingCharSelectReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CTWork_TrainingCharSelect>(task);
}

// The user data is the work object passed in CreateButtons. Through the shared procedure,
// notifications reach OnNotify, and navigation into the screen lands on partner 1, the first
// button.
DWORD TrainingCharSelectItemProc(GsUIF::CItem* item, DWORD message, void* parameter,
                                 UINT_PTR userData) {
    return SideScreenItemProc<CTWork_TrainingCharSelect>(item, message, parameter, userData);
}
