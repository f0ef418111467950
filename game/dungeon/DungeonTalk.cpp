/*
 * Plays a dungeon talk with one talk task and up to two balloon tasks, one for each side of the
 * screen. The talk task switches between TalkLineProc, which hands the next line to a balloon, and
 * TalkWaitProc, which holds until the balloons report their lines heard through m_Done; when the
 * lines run out, TalkCloseProc ends them. A new balloon runs through open, slide, frame and voice
 * procs, while a balloon already on screen goes straight back to the voice proc with its new line.
 * StartDungeonTalk must fill the talk's work before its first move, since NextLine reads the talk
 * from there.
 */
#include "game/dungeon/DungeonTalk.h"

#include <string_view>

#include "common/FrameStep.h"
#include "common/backlogcontrol/BackLog.h"
#include "common/soundcontrol/SoundObjectScript.h"
#include "game/battlepart/BattleTask.h"
#include "game/logo/FlowPart.h"
#include "game/training/SideScreenUtil.h"
#include "lib/app/Logger.h"

namespace {

// Length of each balloon tween. A new balloon slides for 200 ms and then opens its frame for 200
// ms, so its text appears after about 400 ms.
constexpr DWORD kTweenMs = 200;
constexpr DWORD kVoiceFadeMs = 300;
constexpr DWORD kBalloonDrawAbove = 10;
constexpr DWORD kFirstBalloonPriority = 9000;
constexpr UINT kGlyphBufferSide = 256;
constexpr WORD kFontSize = 13;
constexpr DWORD kGreyed = 0xFF808080;

// A speaker's face. The name must equal the line's speaker exactly, and source is the cut from the
// balloon picture: 514 to 590 by 3 to 79 gives 76 by 76 pixels.
struct SFace {
    const WCHAR* name;
    RECT source;
};
constexpr SFace kFaces[] = {
    {u"Haldor", {514, 3, 590, 79}},    {u"Amelune", {514, 83, 590, 159}},
    {u"Zui", {514, 163, 590, 239}},    {u"Pelisa", {514, 243, 590, 319}},
    {u"Ossane", {514, 323, 590, 399}}, {u"Grevane", {601, 334, 677, 410}},
};

// Resting layout of one side's balloon. frame is a cut from the picture, the three points are
// positions before the tween offsets, and slideStart is the x offset at the start of the slide: on
// side 0 the face starts at 3 - 250 = -247 and comes to rest at 3.
struct SSideLayout {
    RECT frame;
    POINT face;
    POINT framePos;
    POINT text;
    float slideStart;
};
constexpr SSideLayout kSides[2] = {
    {{592, 210, 812, 327}, {3, 389}, {0, 295}, {3, 303}, -250.0f},
    {{2, 248, 222, 365}, {720, 389}, {580, 295}, {583, 303}, 250.0f},
};

CTaskResult TalkLineProc(CTaskInfo* task);
CTaskResult TalkWaitProc(CTaskInfo* task);
CTaskResult TalkCloseProc(CTaskInfo* task);
CTaskResult BalloonOpenProc(CTaskInfo* task);
CTaskResult BalloonSlideProc(CTaskInfo* task);
CTaskResult BalloonFrameProc(CTaskInfo* task);
CTaskResult BalloonVoiceProc(CTaskInfo* task);

CTaskResult TalkReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CWork_DungeonTalk>(task);
}

CTaskResult BalloonReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CWork_DungeonTalkElm>(task);
}

CTaskResult BalloonDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CWork_DungeonTalkElm, &CWork_DungeonTalkElm::Draw>(task);
}

// Fetches the task's work and passes it to body, whose result becomes the proc's result. A task
// without a usable work ends in Error and body is not run.
template <class Work, class F> CTaskResult WithTalkWork(CTaskInfo* task, F&& body) {
    Work* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        return CTaskResult::Error;
    }
    return body(work);
}

// ---- the talk task

CTaskResult TalkLineProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalk>(task, [task](CWork_DungeonTalk* work) {
        const HRESULT hr = work->NextLine();
        if (FAILED(hr)) {
            return CTaskResult::Error;
        }
        // S_FALSE passes the FAILED test above, so the end of the talk has to be told apart from a
        // started line here.
        task->SetMoveProc(hr == S_FALSE ? TalkCloseProc : TalkWaitProc, nullptr);
        return CTaskResult::Continue;
    });
}

// A missing balloon, or one whose work cannot be read, counts as heard. Otherwise the talk would
// wait forever on a side that has not spoken yet.
bool BalloonHeard(CTaskInfo* balloon) {
    CWork_DungeonTalkElm* work = nullptr;
    return balloon == nullptr || FAILED(GetTaskWork(balloon, &work)) || work->m_Done != 0;
}

// Both sides must be heard before the next line starts. After the first line only slot 0 is
// filled, so the null slot 1 passes and the wait hangs on side 0 alone.
CTaskResult TalkWaitProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalk>(task, [task](CWork_DungeonTalk* work) {
        if (work->m_pBalloons[0] != nullptr && !BalloonHeard(work->m_pBalloons[0])) {
            return CTaskResult::Continue;
        }
        if (BalloonHeard(work->m_pBalloons[1])) {
            task->SetMoveProc(TalkLineProc, nullptr);
        }
        return CTaskResult::Continue;
    });
}

CTaskResult TalkCloseProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalk>(task, [task](CWork_DungeonTalk* work) {
        work->CloseBalloons();
        task->SetMoveProc(BattlePhase_End, nullptr);
        return CTaskResult::Continue;
    });
}

// ---- a balloon

CTaskResult BalloonOpenProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalkElm>(task, [task](CWork_DungeonTalkElm* work) {
        ShowTask(task);
        // The task was started with an idle draw proc; drawing begins here, in the same call that
        // starts the slide.
        task->SetDrawProc(BalloonDrawProc, nullptr);
        work->m_Slide.StartMs(kTweenMs, kSides[work->m_Side].slideStart, 0.0f, 0);
        // Runs from 0 to 0, so the balloon does not move vertically, yet it still takes part in
        // AnyTweenRunning.
        work->m_Lift.StartMs(kTweenMs, 0.0f, 0.0f, 0);
        task->SetMoveProc(BalloonSlideProc, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult BalloonSlideProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalkElm>(task, [task](CWork_DungeonTalkElm* work) {
        work->AdvanceTweens(g_FrameElapsedMs);
        if (work->AnyTweenRunning()) {
            return CTaskResult::Continue;
        }
        // The voice starts together with the frame's opening; the text follows once the frame is
        // fully open.
        work->StartFrameTweens();
        work->PlayLine();
        task->SetMoveProc(BalloonFrameProc, nullptr);
        return CTaskResult::Continue;
    });
}

CTaskResult BalloonFrameProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalkElm>(task, [task](CWork_DungeonTalkElm* work) {
        work->AdvanceTweens(g_FrameElapsedMs);
        if (work->AnyTweenRunning()) {
            return CTaskResult::Continue;
        }
        work->m_Shown = 1;
        task->SetMoveProc(BalloonVoiceProc, nullptr);
        return CTaskResult::Continue;
    });
}

// A line counts as heard when its voice has stopped and kHeardMs has passed. The timer also runs
// during the voice: a 400 ms voice holds the balloon until 1000 ms, a 3000 ms voice until its own
// end. The frame's opening time is not counted.
CTaskResult BalloonVoiceProc(CTaskInfo* task) {
    return WithTalkWork<CWork_DungeonTalkElm>(task, [task](CWork_DungeonTalkElm* work) {
        work->m_Done = 0;
        work->m_Timer += g_FrameElapsedMs;
        if (IsVoicePlaying(0, true)) {
            return CTaskResult::Continue;
        }
        if (work->m_Timer >= CWork_DungeonTalkElm::kHeardMs) {
            work->m_Done = 1;
            // The balloon stays on screen, greyed by m_Done, until it gets another line or the
            // talk closes.
            task->SetMoveProc(IdleTaskProc, nullptr);
        }
        return CTaskResult::Continue;
    });
}

} // namespace

// ---- starting and closing

HRESULT StartDungeonTalk(CTaskInfo* parent, CTaskInfo** slot, DWORD movePriority,
                         DWORD drawPriority, CSZTexture* picture, CDTalkTable* table,
                         INT32 talkId) {
    if (parent == nullptr || slot == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    // A filled slot keeps its task, proc and balloons; only Init runs again, so the new talk's
    // lines go into the balloons already there.
    if (*slot == nullptr) {
        const HRESULT hr = StartSideScreen<CWork_DungeonTalk>(
            parent, slot, movePriority, drawPriority, TalkReleaseProc, TalkLineProc, IdleTaskProc,
            [](CWork_DungeonTalk* work, CTaskInfo* task) {
                // NextLine passes this task as the parent of the balloons.
                work->m_pTask = task;
                return S_OK;
            });
        if (FAILED(hr)) {
            return hr;
        }
    }
    CWork_DungeonTalk* work = nullptr;
    const HRESULT hr = GetTaskWork(*slot, &work);
    if (FAILED(hr)) {
        return hr;
    }
    work->Init(picture, table, talkId);
    return S_OK;
}

void CloseDungeonTalk(CTaskInfo* task) {
    if (task != nullptr) {
        task->SetMoveProc(TalkCloseProc, nullptr);
    }
}

// Gives the line to the side's balloon, creating the task when the slot is empty. side indexes
// kSides and must be 0 or 1.
HRESULT StartTalkBalloon(DWORD movePriority, CSZTexture* picture, const SDTalkTableElement* line,
                         DWORD side, CTaskInfo* parent, CTaskInfo** slot) {
    if (parent == nullptr || slot == nullptr || line == nullptr || side > 1) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (*slot != nullptr) {
        // The balloon on screen takes the next line without opening again.
        (*slot)->SetMoveProc(BalloonVoiceProc, nullptr);
    } else {
        const HRESULT hr = StartSideScreen<CWork_DungeonTalkElm>(
            parent, slot, movePriority, parent->DrPrio() + kBalloonDrawAbove, BalloonReleaseProc,
            BalloonOpenProc, IdleTaskProc, [](CWork_DungeonTalkElm*, CTaskInfo*) { return S_OK; });
        if (FAILED(hr)) {
            return hr;
        }
    }
    CWork_DungeonTalkElm* work = nullptr;
    HRESULT hr = GetTaskWork(*slot, &work);
    if (SUCCEEDED(hr)) {
        hr = work->Setup(picture, line, side);
    }
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // Only a reused balloon speaks at once. A new one is still in BalloonOpenProc and gets its
    // voice at the end of the slide.
    if ((*slot)->GetMoveProc() == BalloonVoiceProc) {
        work->PlayLine();
    }
    // Cleared here and not left to BalloonVoiceProc: TalkWaitProc could otherwise read the 1 of
    // the previous line and start the next one too early.
    work->m_Done = 0;
    return S_OK;
}

// ---- the talk's work

void CWork_DungeonTalk::Init(CSZTexture* picture, CDTalkTable* table, INT32 talkId) {
    m_pPicture = picture;
    m_pTable = table;
    m_TalkId = talkId;
    m_Side = 0;
    m_NextLine = 0;
    // With a null table there is no talk, so the first NextLine returns S_FALSE and the talk
    // closes without a balloon.
    m_pTalk = table != nullptr ? table->Find(talkId) : nullptr;
}

HRESULT CWork_DungeonTalk::NextLine() {
    if (m_pTalk == nullptr || m_NextLine >= m_pTalk->lineCount) {
        return S_FALSE;
    }
    const HRESULT hr =
        StartTalkBalloon(kFirstBalloonPriority + m_Side, m_pPicture, m_pTalk->lines[m_NextLine],
                         m_Side, m_pTask, &m_pBalloons[m_Side]);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    ++m_NextLine;
    m_Side = 1 - m_Side;
    return S_OK;
}

void CWork_DungeonTalk::CloseBalloons() {
    for (CTaskInfo* balloon : m_pBalloons) {
        if (balloon != nullptr) {
            balloon->SetMoveProc(BattlePhase_End, nullptr);
        }
    }
    ControlVoice(SOUND_OP_STOP, 0, 0, false, kVoiceFadeMs);
}

// Closes the balloons here as well, since the work can be released without TalkCloseProc having
// run.
void CWork_DungeonTalk::Release() {
    CloseBalloons();
    for (CTaskInfo*& balloon : m_pBalloons) {
        if (balloon != nullptr) {
            balloon->SetOwnerSlot(nullptr, 0);
            balloon = nullptr;
        }
    }
}

// ---- a balloon's work

HRESULT CWork_DungeonTalkElm::Setup(CSZTexture* picture, const SDTalkTableElement* line,
                                    DWORD side) {
    m_pPicture = picture;
    m_pLine = line;
    m_Side = side;
    const HRESULT hr = SetupLabel(line->text);
    if (FAILED(hr)) {
        return hr;
    }
    // A speaker without a face keeps the face shown before.
    const std::u16string_view name(line->name);
    for (const SFace& face : kFaces) {
        if (name == face.name) {
            // The whole sprite is reset, so no offset, scale or rotation carries over from the
            // previous face.
            m_Face = STalkSprite{};
            m_Face.source = face.source;
        }
    }
    return S_OK;
}

HRESULT CWork_DungeonTalkElm::SetupLabel(const WCHAR* text) {
    // The label is created once and kept for later lines; only its format and text are set again.
    if (!m_Label.IsCreated()) {
        const UINT sizes[] = {kGlyphBufferSide, kGlyphBufferSide};
        const HRESULT hr = m_Label.Create(&g_Graphics, 1, sizes);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    m_Label.ResetFormat();
    STextFormat* format = m_Label.GetFormat();
    format->style.effectFlags |= CHAR_EFFECT_SHADOW;
    format->size = kFontSize;
    format->style.shadowX = 2;
    format->style.shadowY = 2;
    format->style.shadowColor = 0xFF59229Fu;
    format->style.shadowAlpha = 128;
    return m_Label.SetText(text);
}

// The width stays at full scale while the height grows from 0 to 1, so the frame unfolds
// vertically.
void CWork_DungeonTalkElm::StartFrameTweens() {
    m_FrameScaleX.StartMs(kTweenMs, 1.0f, 1.0f, 0);
    m_FrameScaleY.StartMs(kTweenMs, 0.0f, 1.0f, 0);
}

void CWork_DungeonTalkElm::PlayLine() {
    if (m_pLine != nullptr && m_pLine->value > 0) {
        PlayCharacterVoice(DWORD(m_pLine->value));
    }
    m_Timer = 0;
}

bool CWork_DungeonTalkElm::AnyTweenRunning() const {
    return m_Slide.IsRunning() || m_Lift.IsRunning() || m_FrameScaleX.IsRunning() ||
           m_FrameScaleY.IsRunning();
}

void CWork_DungeonTalkElm::AdvanceTweens(DWORD ms) {
    for (CTweenValue* tween : {&m_Slide, &m_Lift, &m_FrameScaleX, &m_FrameScaleY}) {
        tween->AdvanceMs(ms);
    }
}

// Draws face, frame and text in that order, all shifted by the same tween offsets; a failed draw
// skips the rest. A heard line is greyed in all three parts.
HRESULT CWork_DungeonTalkElm::Draw() {
    if (m_pPicture == nullptr || m_pPicture->GetVideo() == nullptr) {
        return S_OK;
    }
    const SSideLayout& layout = kSides[m_Side];
    const INT32 dx = static_cast<INT32>(m_Slide.GetValue());
    const INT32 dy = static_cast<INT32>(m_Lift.GetValue());
    const DWORD colour = m_Done != 0 ? kGreyed : 0xFFFFFFFFu;
    const auto draw = [&](const STalkSprite& sprite, POINT at, float scaleX, float scaleY) {
        const RECT& s = sprite.source;
        // An empty cut draws nothing and succeeds. That is the case for m_Face until a speaker
        // with a known face has had a line.
        if (s.right <= s.left || s.bottom <= s.top) {
            return S_OK;
        }
        return m_pPicture->DrawEx(sprite.x + at.x + dx, sprite.y + at.y + dy, sprite.alpha,
                                  s.right - s.left, s.bottom - s.top, scaleX, scaleY,
                                  sprite.rotation, &s, colour, 0);
    };
    HRESULT hr = draw(m_Face, layout.face, m_Face.scaleX, m_Face.scaleY);
    if (SUCCEEDED(hr)) {
        STalkSprite frame;
        frame.source = layout.frame;
        hr = draw(frame, layout.framePos, m_FrameScaleX.GetValue(), m_FrameScaleY.GetValue());
    }
    if (SUCCEEDED(hr) && m_Shown != 0) {
        hr = m_Label.Draw(layout.text.x + dx, layout.text.y + dy, nullptr, 255,
                          m_Done != 0 ? 0x808080u : 0xFFFFFFu);
    }
    return hr;
}
