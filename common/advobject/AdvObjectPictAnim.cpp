/*
 * Plays a run of numbered JPEG pictures from an archive as the animation of a scene object. Start
 * checks the parameters, builds one array entry per frame and begins loading, either the full run
 * or, when streaming, just the current frame and the one after it. Step then collects finished
 * background jobs, adds up the elapsed time and moves to the next frame once that one is ready,
 * while Apply copies the current frame into the object's page. The position, the time within the
 * frame and the playing and finished flags live in the parameter record, so a save carries the
 * playback state along with the settings. Load and SetParameters replace only that record; the
 * frames follow it at the next Start.
 */
#include "common/advobject/AdvObjectPictAnim.h"

#include <cstring>
#include <new>

#include "common/directgraphics/GsCopy.h"
#include "common/savecontrol/SystemInf.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/PngUtility.h"
#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"

namespace AdvObject {

namespace {

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

// Start fails with this on a zero interval, with which the time test in Step would hold on every
// call.
constexpr HRESULT HR_NO_INTERVAL = MakeHr(0x80040203u);
constexpr DWORD kEffectKindAnimation = 2;
constexpr DWORD kFrameFileChars = 229;
constexpr WCHAR kEffectArchive[] = u"ef.arc";

// The saved fields: flags, the first 64 units of the name, the numbers and the position.
void SavedFields(SPictAnimParams& p, SBufferField (&fields)[7]) {
    fields[0] = {&p.flags, 4};
    // Name units past the saved ones are not written, so after Load they are zero from the cleared
    // record.
    fields[1] = {p.name, kPictAnimSavedNameChars * sizeof(WCHAR)};
    fields[2] = {&p.first, 4};
    fields[3] = {&p.last, 4};
    fields[4] = {&p.interval, 4};
    fields[5] = {&p.current, 4};
    fields[6] = {&p.elapsed, 4};
}

} // namespace

CModule* CModule_Animation_PictAnim::Create(CModule* module) {
    return CreateModuleOf<CModule_Animation_PictAnim>(module);
}

CModule_Animation_PictAnim::~CModule_Animation_PictAnim() {
    // Finish can still wait for or load the last frame, so it has to run while the array exists.
    Finish();
    ReleaseFrames();
}

// Drops all frames and can be called again, since it leaves an empty array behind. Background jobs
// were given pointers to the pictures and sizes inside the array, so they are cancelled before it
// is deleted.
void CModule_Animation_PictAnim::ReleaseFrames() {
    for (DWORD i = 0; i < m_FrameCount; ++i) {
        if (m_Frames[i].m_JobId != kNoFrameJob) {
            CancelThreadJob(m_Frames[i].m_JobId);
            m_Frames[i].m_JobId = kNoFrameJob;
        }
    }
    delete[] m_Frames;
    m_Frames = nullptr;
    m_FrameCount = 0;
}

HRESULT CModule_Animation_PictAnim::Load(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // Reading into a local record leaves the current parameters untouched when the buffer is too
    // short or damaged.
    SPictAnimParams params{};
    SBufferField fields[7];
    SavedFields(params, fields);
    if (!ReadFieldsFromBuffer(fields, 7, cursor, remaining, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    m_Params = params;
    return S_OK;
}

HRESULT CModule_Animation_PictAnim::Save(BYTE** cursor, DWORD* room, WORD* crc) {
    SPictAnimParams params = m_Params;
    SBufferField fields[7];
    SavedFields(params, fields);
    if (!WriteFieldsToBuffer(fields, 7, cursor, room, crc)) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    return S_OK;
}

bool CModule_Animation_PictAnim::GetDescription(WCHAR* text, DWORD length) {
    if (text == nullptr || length == 0) {
        return false;
    }
    mirabu::FormatW(text, length, u"Option=0x%08x", m_Params.flags);
    return true;
}

bool CModule_Animation_PictAnim::SetParameters(const void* record, DWORD size) {
    const auto* params = static_cast<const SPictAnimParams*>(record);
    // The size must match the record exactly, and a zero interval is refused here as it is in
    // Start.
    if (size != sizeof(SPictAnimParams) || params == nullptr || params->interval == 0) {
        LOG_ERROR();
        return false;
    }
    m_Params = *params;
    return true;
}

bool CModule_Animation_PictAnim::GetParameters(void* record, DWORD size) {
    if (size != sizeof(SPictAnimParams) || record == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The copy includes the live position, elapsed time and flags, not just what SetParameters was
    // given.
    std::memcpy(record, &m_Params, sizeof(m_Params));
    return true;
}

void CModule_Animation_PictAnim::MarkPictureChanged() {
    if (m_Owner != nullptr) {
        m_Owner->AddDirtyRect(nullptr);
    }
}

// Loads frame i, counted from 0 within the run, either at once or through a posted job whose id
// marks the frame as pending. With background false the picture is there on success, unless a job
// was already pending: that also returns S_OK, without waiting for it.
HRESULT CModule_Animation_PictAnim::LoadFrame(DWORD i, bool background) {
    if (i >= m_FrameCount) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CMaPictAnimImage& frame = m_Frames[i];
    // A frame that is pending or already has its picture is left alone, so callers may ask for the
    // same frame repeatedly.
    if (frame.m_JobId != kNoFrameJob || frame.m_Picture.GetTexture() != nullptr) {
        return S_OK;
    }
    // The stem may lack its end; the formatting stops at the field's size.
    WCHAR stem[kPictAnimNameChars + 1] = {};
    std::memcpy(stem, m_Params.name, sizeof(m_Params.name));
    WCHAR name[kFrameFileChars];
    // The number is padded to three digits: with first 5 and i 2 the name ends in 007.jpg. Numbers
    // from 1000 up simply take more digits.
    if (mirabu::FormatW(name, kFrameFileChars, u"%s%03u.%s", stem, m_Params.first + i, u"jpg") <
        0) {
        return LogPrintfHr(E_FAIL, SRCLOC, LogLevelError, u"error");
    }
    if (!background) {
        CPartialFile file;
        HRESULT hr = OpenDataFile(&file, kEffectArchive, name, nullptr);
        DWORD bytes = 0;
        if (SUCCEEDED(hr)) {
            hr = file.GetSize32(&bytes);
        }
        if (SUCCEEDED(hr)) {
            hr = LoadJpegForSTexture(&frame.m_Picture, &frame.m_Size, file.GetNativeHandle(), bytes,
                                     name, 0, true, nullptr, nullptr);
        }
        file.Close();
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
        return hr;
    }
    auto* job = new (std::nothrow) CThreadJob_LoadJpegSetForSTexture();
    if (job == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = job->AddFile(kEffectArchive, name, &frame.m_Picture, &frame.m_Size, true);
    if (FAILED(hr)) {
        delete job;
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    DWORD id = kNoFrameJob;
    hr = PostThreadJob(&id, job, kThreadJobPriority);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The id is stored only once posting has succeeded, so a failed post leaves the frame free to
    // be requested again.
    frame.m_JobId = id;
    return S_OK;
}

HRESULT CModule_Animation_PictAnim::Start() {
    if (m_Params.interval == 0) {
        return LogPrintfHr(HR_NO_INTERVAL, SRCLOC, LogLevelError, u"error");
    }
    // A last number below first - 1 would wrap the count into a huge allocation (also from a
    // damaged save); it is refused like an empty sequence.
    const INT64 count = static_cast<INT64>(m_Params.last) - m_Params.first + 1;
    // Both ends count: first 3 and last 7 give 5 frames. A refused range still returns S_OK,
    // leaving no frames, and Step and Apply then have nothing to show.
    if (count <= 0 || count > kPictAnimFramesMax) {
        ReleaseFrames();
        LOG_ERROR();
        return S_OK;
    }
    ReleaseFrames();
    m_Frames = new (std::nothrow) CMaPictAnimImage[count];
    if (m_Frames == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    m_FrameCount = static_cast<DWORD>(count);
    // A saved position can lie outside a run that has since become shorter; playback then restarts
    // at its first frame.
    if (m_Params.current >= m_FrameCount) {
        m_Params.current = 0;
    }
    if ((m_Params.flags & PICTANIM_STREAM) == 0) {
        // A run that is already playing is loaded before Start returns; one that is not playing
        // yet loads in the background.
        const bool background = (m_Params.flags & PICTANIM_PLAYING) == 0;
        for (DWORD i = 0; i < m_FrameCount; ++i) {
            const HRESULT hr = LoadFrame(i, background);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return hr;
            }
        }
    } else {
        HRESULT hr = LoadFrame(m_Params.current, false);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
        // In a run of one frame this wraps to the frame just loaded, and LoadFrame does nothing. A
        // failure here is only logged, as the current frame can already be shown.
        hr = LoadFrame((m_Params.current + 1) % m_FrameCount, true);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
        }
    }
    MarkPictureChanged();
    return S_OK;
}

// Ids are cleared when Step or Finish collects a job or the frames are released, so this can stay
// true for a while after the loading itself has ended.
bool CModule_Animation_PictAnim::HasPendingFrameLoad() const {
    for (DWORD i = 0; i < m_FrameCount; ++i) {
        if (m_Frames[i].m_JobId != kNoFrameJob) {
            return true;
        }
    }
    return false;
}

// Only the flag changes: the position and elapsed time are kept, so playback resumes where it
// stopped.
void CModule_Animation_PictAnim::SetPlaying(bool playing) {
    if (playing) {
        m_Params.flags |= PICTANIM_PLAYING;
    } else {
        m_Params.flags &= ~PICTANIM_PLAYING;
    }
}

bool CModule_Animation_PictAnim::Step(DWORD elapsedMs) {
    // Jobs are collected before any early return below, so frames become ready even while the
    // animation is paused or finished.
    for (DWORD i = 0; i < m_FrameCount; ++i) {
        CMaPictAnimImage& frame = m_Frames[i];
        if (frame.m_JobId == kNoFrameJob) {
            continue;
        }
        const HRESULT hr = GetThreadJobResult(frame.m_JobId);
        // S_FALSE means the job is still running; its id stays for the next Step.
        if (hr == S_FALSE) {
            continue;
        }
        frame.m_JobId = kNoFrameJob;
        if (FAILED(hr) && hr != HR_CANCELLED) {
            LogHResultError(SRCLOC, hr);
            return false;
        }
    }
    if (IsFinished()) {
        return true;
    }
    // With animation effects switched off, a playing run that does not loop jumps to its last
    // frame, while a looping one stays on its current frame.
    if (!g_SystemInf.IsEffectKindEnabled(kEffectKindAnimation, false)) {
        if ((m_Params.flags & PICTANIM_LOOP) == 0) {
            Finish();
        }
        return true;
    }
    if (m_FrameCount == 0) {
        return true;
    }
    if ((m_Params.flags & PICTANIM_PLAYING) != 0) {
        m_Params.elapsed += elapsedMs;
    }
    if (m_Params.elapsed >= m_Params.interval) {
        DWORD next = m_Params.current + 1;
        if (next >= m_FrameCount) {
            if ((m_Params.flags & PICTANIM_LOOP) == 0) {
                // The flag goes in before Finish, which uses it to leave early when there is no
                // owner.
                m_Params.flags |= PICTANIM_FINISHED;
                Finish();
                if (m_Owner != nullptr) {
                    m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
                }
                return true;
            }
            next %= m_FrameCount;
        }
        if (m_Frames[next].IsReady()) {
            m_Params.current = next;
            // At most one frame is advanced per call and the surplus time is dropped: at interval
            // 100, elapsed 90 plus a step of 30 shows the next frame and restarts at 0, not 20.
            m_Params.elapsed = 0;
            MarkPictureChanged();
            // Requests the frame after the new one ahead of time. Frames that have their picture
            // keep it, so a later loop does not load them again.
            const HRESULT hr = LoadFrame((next + 1) % m_FrameCount, true);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return false;
            }
        } else {
            // The next frame is still loading: wait on the boundary.
            m_Params.elapsed = m_Params.interval;
        }
        if (m_Owner != nullptr) {
            m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
        }
    }
    return true;
}

// Jumps a playing, non-looping run to its last frame and marks it finished; in other cases it
// changes nothing and returns true. It may block while that frame loads. On failure the position
// and flags stay as they were.
bool CModule_Animation_PictAnim::Finish() {
    if ((m_Params.flags & PICTANIM_PLAYING) == 0) {
        return true;
    }
    if (m_Owner == nullptr && (m_Params.flags & PICTANIM_FINISHED) != 0) {
        return true;
    }
    if ((m_Params.flags & PICTANIM_LOOP) != 0 || m_FrameCount == 0) {
        return true;
    }
    const DWORD last = m_FrameCount - 1;
    if (m_Params.current != last) {
        CMaPictAnimImage& frame = m_Frames[last];
        if (frame.m_JobId != kNoFrameJob) {
            const HRESULT hr = WaitThreadJob(frame.m_JobId);
            // Cleared whatever the result, as the job has now been collected and must not be asked
            // about again.
            frame.m_JobId = kNoFrameJob;
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return false;
            }
        } else if (frame.m_Picture.GetTexture() == nullptr) {
            const HRESULT hr = LoadFrame(last, false);
            if (FAILED(hr)) {
                LogHResultError(SRCLOC, hr);
                return false;
            }
        }
        MarkPictureChanged();
    }
    m_Params.current = last;
    m_Params.elapsed = m_Params.interval;
    m_Params.flags = (m_Params.flags & ~PICTANIM_PLAYING) | PICTANIM_FINISHED;
    if (m_Owner != nullptr) {
        m_Owner->SetStateBits(OBJSTATE_INPUTS_CHANGED);
    }
    return true;
}

bool CModule_Animation_PictAnim::Apply(CVTexture* page, void*, const RECT* slot,
                                       const SDirtyRectList* dirty) {
    if (page == nullptr || slot == nullptr) {
        LOG_ERROR();
        return false;
    }
    // The index test also covers a run without frames. A frame that is not ready leaves the page
    // as it is and is no error.
    if (m_Params.current >= m_FrameCount || !m_Frames[m_Params.current].IsReady()) {
        return true;
    }
    CMaPictAnimImage& frame = m_Frames[m_Params.current];
    CSTexture* source = page->GetSource();
    // The copy goes to the texture of the page's source when it has one, otherwise to the page's
    // own.
    IDirect3DTexture9* target =
        (source != nullptr ? static_cast<CTexture*>(source) : page)->GetTexture();
    if (dirty == nullptr) {
        const RECT whole{0, 0, frame.m_Size.cx, frame.m_Size.cy};
        CopyTextureRect(target, slot->left, slot->top, frame.m_Picture.GetTexture(), &whole);
        return true;
    }
    for (DWORD i = 0; i < dirty->count; ++i) {
        const RECT& part = dirty->rects[i];
        // Dirty rectangles are relative to the picture, so each serves unchanged as the source
        // area and is shifted by the slot for the target: slot left 512 and part left 10 write at
        // 522.
        CopyTextureRect(target, slot->left + part.left, slot->top + part.top,
                        frame.m_Picture.GetTexture(), &part);
    }
    return true;
}

} // namespace AdvObject
