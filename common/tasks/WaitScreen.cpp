/*
 * Fades a randomly chosen, animated picture in and out over a plain background. InitWaitScreen
 * makes one global task, which is shown only once LoadWaitScreenPicture has loaded a picture;
 * HideWaitScreen then asks it to leave. Each move step after a load advances the animation tracks
 * and runs one phase: 1 and 2 fade in, 3 holds, 4 and 5 fade out, 0 idles. Loading and hiding work
 * only through the active task in g_WaitScreenTask, so InitWaitScreen has to come first.
 */
#include "common/tasks/WaitScreen.h"

#include <iterator>

#include "common/ErrorReport.h"
#include "common/FrameStep.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/DrawSprite.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/PngUtility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

CTaskInfo* g_WaitScreenTask = nullptr;

namespace {

CTaskWorkAlloc<CTaskWork_WaitScreen> s_WaitScreenWorkAlloc;

constexpr WCHAR kWaitScreenArchive[] = u"gd.arc";
constexpr DWORD kWaitScreenMvPrio = 10;
constexpr DWORD kWaitScreenDrPrio = 0xFE00C350;
constexpr DWORD kShownTimeMs = 1000;
constexpr float kFadeSeconds = 0.2f;

// Two 256-texel cells, 600 ms each.
constexpr WaitScreenFrame kTrackA[] = {
    {600, 308, 338, 0, 256, 256, 256, BLEND_NORMAL},
    {600, 308, 338, 256, 256, 256, 256, BLEND_NORMAL},
    {kWaitScreenTrackEnd, 0, 0, 0, 0, 0, 0, 0},
};
// Four 256x64 strips, 400 ms each.
constexpr WaitScreenFrame kTrackB[] = {
    {400, 537, 529, 0, 0, 256, 64, BLEND_NORMAL},   {400, 537, 529, 0, 64, 256, 64, BLEND_NORMAL},
    {400, 537, 529, 0, 128, 256, 64, BLEND_NORMAL}, {400, 537, 529, 0, 192, 256, 64, BLEND_NORMAL},
    {kWaitScreenTrackEnd, 0, 0, 0, 0, 0, 0, 0},
};

bool IsRunning(const CTaskInfo* task) {
    return task != nullptr && task->IsActive();
}

// The running task's work; 0x80040203 (not logged) without a running task.
HRESULT RunningWork(CTaskWork_WaitScreen** out) {
    if (!IsRunning(g_WaitScreenTask)) {
        return HR_MISSING_OBJECT;
    }
    const HRESULT hr = GetTaskWork(g_WaitScreenTask, out);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

using PhaseProc = void (*)(CTaskWork_WaitScreen* work, DWORD elapsed);

void PhaseIdle(CTaskWork_WaitScreen*, DWORD) {}

void PhaseStartFadeIn(CTaskWork_WaitScreen* work, DWORD) {
    work->m_Alpha = 0.0f;
    work->m_Phase = 2;
}

void PhaseFadeIn(CTaskWork_WaitScreen* work, DWORD elapsed) {
    // Fades by time, not by frame: 50 ms adds 0.05 / 0.2 = 0.25, so about four such steps reach 1.
    // The clamp keeps the alpha that Draw computes within 255.
    work->m_Alpha += static_cast<float>(elapsed) * 0.001f / kFadeSeconds;
    if (work->m_Alpha >= 1.0f) {
        work->m_Alpha = 1.0f;
        work->m_Phase = 3;
    }
}

void PhaseShown(CTaskWork_WaitScreen* work, DWORD elapsed) {
    // Counts only the time at full alpha, not the fade in. A hide asked for after 300 ms here
    // waits another 700; one asked for during the fade in is remembered in m_HideRequested and
    // waits the full second.
    work->m_ShownTime += elapsed;
    if (work->m_ShownTime >= kShownTimeMs) {
        // Holding the counter at the limit keeps it from growing until it wraps, which would make
        // a late hide wait again.
        work->m_ShownTime = kShownTimeMs;
        if (work->m_HideRequested != 0) {
            work->m_Phase = 4;
        }
    }
}

void PhaseStartFadeOut(CTaskWork_WaitScreen* work, DWORD) {
    work->m_Phase = 5;
}

void PhaseFadeOut(CTaskWork_WaitScreen* work, DWORD elapsed) {
    work->m_Alpha -= static_cast<float>(elapsed) * 0.001f / kFadeSeconds;
    if (work->m_Alpha <= 0.0f) {
        work->m_Alpha = 0.0f;
        StopTask(work->m_pTask);
        work->m_Phase = 0;
    }
}

constexpr PhaseProc kPhases[] = {PhaseIdle,  PhaseStartFadeIn,  PhaseFadeIn,
                                 PhaseShown, PhaseStartFadeOut, PhaseFadeOut};

} // namespace

// Each row names a file in the archive and its tracks. Update and Draw pass over a null track, and
// a track needs its end entry because that alone sends the animation back to frame 0.
const WaitScreenPicture g_WaitScreenPictures[kWaitScreenPictures] = {
    {u"WaitScreen01.png", {kTrackA, kTrackB, nullptr, nullptr}},
    {u"WaitScreen02.png", {kTrackA, kTrackB, nullptr, nullptr}},
    {u"WaitScreen03.png", {kTrackA, kTrackB, nullptr, nullptr}},
    {u"WaitScreen04.png", {kTrackA, kTrackB, nullptr, nullptr}},
    {u"WaitScreen05.png", {kTrackA, kTrackB, nullptr, nullptr}},
};

CTaskWork_WaitScreen::~CTaskWork_WaitScreen() {
    // The texture has m_Picture attached as its source, so it is deleted before the picture is
    // released.
    if (m_pVideo != nullptr) {
        g_Graphics.DeleteVTexture(m_pVideo);
        m_pVideo = nullptr;
    }
    m_Picture.Release();
}

HRESULT CTaskWork_WaitScreen::Initialize(CTaskInfo* task) {
    if (task == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    HRESULT hr = m_Picture.Create(&g_Graphics, kWaitScreenSide, 0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = g_Graphics.CreateVTexture(&m_pVideo, kWaitScreenSide, 1, 0, false, u"");
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    hr = m_pVideo->AttachSource(&m_Picture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Alpha = 0.0f;
    m_pTask = task;
    m_Loaded = 0;
    m_Phase = 0;
    return S_OK;
}

void CTaskWork_WaitScreen::LoadRandomPicture() {
    m_Loaded = 1;
    // A hide request left from the last picture would make the new one fade out after its first
    // second.
    m_HideRequested = 0;
    m_ShownTime = 0;
    // The cast makes the value unsigned before the remainder, so the index cannot be negative. The
    // row is static data, so its address can be kept in m_pPicture below.
    const WaitScreenPicture& row =
        g_WaitScreenPictures[static_cast<DWORD>(mirabu::CrtRand()) % kWaitScreenPictures];
    CPartialFile file;
    HRESULT hr = OpenDataFile(&file, kWaitScreenArchive, row.fileName, nullptr);
    // This failure and the one below leave m_pPicture null and return before ShowTask: phase and
    // visibility stay as they were, and a task already shown draws only its fill.
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"hr=0x%08x : ファイル \"%s\" が存在していません。", hr,
                  row.fileName);
        m_pPicture = nullptr;
        return;
    }
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (SUCCEEDED(hr)) {
        hr = LoadPngForSTexture(&m_Picture, nullptr, file.GetNativeHandle(), size, row.fileName, 0,
                                false, nullptr, nullptr);
    }
    file.Close();
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"hr=0x%08x : ファイル \"%s\" のロードに失敗。", hr,
                  row.fileName);
        m_pPicture = nullptr;
        return;
    }
    hr = m_pVideo->Upload(true);
    // A failed upload is only logged; the fade in starts all the same.
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    m_pPicture = &row;
    // A frame index kept from the last picture could lie past the end of a shorter track.
    for (STrack& track : m_Tracks) {
        track = STrack{};
    }
    ShowTask(m_pTask);
    // Phase 1 sets this again in the next step; set here too, a draw that comes first shows
    // nothing but the fill.
    m_Alpha = 0.0f;
    m_Phase = 1;
}

void CTaskWork_WaitScreen::Update(DWORD elapsed) {
    if (m_Loaded == 0) {
        return;
    }
    if (m_pPicture != nullptr) {
        for (DWORD i = 0; i < kWaitScreenTracks; ++i) {
            const WaitScreenFrame* frames = m_pPicture->tracks[i];
            if (frames == nullptr || frames[0].duration >= kWaitScreenTrackEnd) {
                continue;
            }
            STrack& track = m_Tracks[i];
            track.time += elapsed;
            // The remainder carries over, so a long frame loses no time: track A at frame 0 with
            // 590 ms plus 700 ms has 1290; two subtractions of 600 pass frame 1, hit the end entry
            // and give frame 0 with 90 ms. A track whose frames all last 0 ms would never leave
            // this loop.
            while (track.time >= frames[track.frame].duration) {
                track.time -= frames[track.frame].duration;
                ++track.frame;
                if (frames[track.frame].duration >= kWaitScreenTrackEnd) {
                    track.frame = 0;
                }
            }
        }
    }
    if (m_Phase < std::size(kPhases)) {
        kPhases[m_Phase](this, elapsed);
    }
}

void CTaskWork_WaitScreen::RequestHide(bool immediately) {
    // Skips both the one-second minimum and the fade out; with m_Loaded cleared, Update does
    // nothing until the next load.
    if (immediately) {
        StopTask(m_pTask);
        m_Loaded = 0;
        m_Phase = 0;
    }
    m_HideRequested = 1;
}

void CTaskWork_WaitScreen::Draw() {
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    const D3DPRESENT_PARAMETERS& params = g_Graphics.GetPresentParameters();
    const RECT screen{0, 0, static_cast<LONG>(params.BackBufferWidth),
                      static_cast<LONG>(params.BackBufferHeight)};
    // Filled at full alpha whatever m_Alpha is: only the track frames fade, while the background
    // appears and goes at once.
    FillRectByBlendMode(g_Graphics.GetDevice(), &screen, 0, 0, 1.0f, 1.0f, 0.0f, 0, 255,
                        BLEND_NORMAL);
    g_Graphics.ApplyTextureFilter(0);
    if (m_pPicture == nullptr) {
        return;
    }
    const auto alpha = static_cast<WORD>(m_Alpha * 255.0f);
    for (DWORD i = 0; i < kWaitScreenTracks; ++i) {
        const WaitScreenFrame* frames = m_pPicture->tracks[i];
        if (frames == nullptr || frames[0].duration >= kWaitScreenTrackEnd) {
            continue;
        }
        const WaitScreenFrame& f = frames[m_Tracks[i].frame];
        // The table holds left, top, width and height, the rectangle needs edges: the third strip
        // of track B, top 128 and height 64, becomes 0, 128, 256, 192.
        const RECT source{static_cast<LONG>(f.srcLeft), static_cast<LONG>(f.srcTop),
                          static_cast<LONG>(f.srcLeft + f.width),
                          static_cast<LONG>(f.srcTop + f.height)};
        DrawTexture(&g_Graphics, nullptr, static_cast<INT32>(f.x), static_cast<INT32>(f.y),
                    m_pVideo, &source, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0xFFFFFF, alpha, f.blendMode);
    }
}

HRESULT InitWaitScreen() {
    const HRESULT hr =
        CreateWaitScreenTask(nullptr, &g_WaitScreenTask, 0, kWaitScreenMvPrio, kWaitScreenDrPrio);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

HRESULT CreateWaitScreenTask(CTaskInfo* parent, CTaskInfo** slot, DWORD reserved, DWORD mvPrio,
                             DWORD drPrio) {
    if (reserved != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SRCLOC, slot, u"");
    auto* work =
        task != nullptr
            ? static_cast<CTaskWork_WaitScreen*>(AttachTaskWork(
                  task, DeleteTaskWorkProc, &s_WaitScreenWorkAlloc, &typeid(CTaskWork_WaitScreen)))
            : nullptr;
    if (work == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    const HRESULT hr = work->Initialize(task);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    task->SetMoveProc(WaitScreenMoveProc, nullptr);
    task->SetDrawProc(WaitScreenDrawProc, nullptr);
    task->MvPrio() = mvPrio;
    task->DrPrio() = drPrio;
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT LoadWaitScreenPicture(DWORD reserved) {
    if (reserved != 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    CTaskWork_WaitScreen* work = nullptr;
    const HRESULT hr = RunningWork(&work);
    if (FAILED(hr)) {
        return hr;
    }
    work->LoadRandomPicture();
    return S_OK;
}

HRESULT HideWaitScreen(bool immediately) {
    CTaskWork_WaitScreen* work = nullptr;
    const HRESULT hr = RunningWork(&work);
    if (FAILED(hr)) {
        return hr;
    }
    work->RequestHide(immediately);
    if (immediately) {
        HideTask(g_WaitScreenTask);
    }
    return S_OK;
}

bool IsWaitScreenShown() {
    // Tells whether the task is being drawn, not how visible the picture is: it also holds during
    // the fades.
    return IsRunning(g_WaitScreenTask) && g_WaitScreenTask->HasFlag(TASKFLAG_DRAW);
}

CTaskResult WaitScreenMoveProc(CTaskInfo* task) {
    CTaskWork_WaitScreen* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    work->Update(g_FrameElapsedMs);
    return CTaskResult::Continue;
}

CTaskResult WaitScreenDrawProc(CTaskInfo* task) {
    CTaskWork_WaitScreen* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // EndScene is called only after a BeginScene that succeeded; otherwise the frame is left out
    // and the task goes on.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    work->Draw();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
