/*
 * Opens or covers the screen with eight horizontal bands that move alternately left and right, a
 * picture piece riding on the edge of each. Setup loads the picture and sets m_Running, Update
 * pushes m_Position on by a fixed step, and Draw derives the place of each band and piece from
 * that one number.
 */
#include "game/dungeon/opencombat/OpenCombat.h"

#include <algorithm>

#include "game/logo/FlowPart.h"
#include "game/training/SideScreenUtil.h"

namespace {

constexpr DWORD kMovePriority = 1;
constexpr DWORD kDrawPriority = 100010;
constexpr INT32 kBandHeight = 75;
constexpr INT32 kRowPitch = 150;
constexpr INT32 kRowShift = 50;
constexpr INT32 kPieceRise = 12;

constexpr SSZPart kPieces[4] = {
    {0, 0, 0, 0, 105, 100},
    {0, 0, 0, 100, 105, 100},
    {0, 0, 125, 0, 105, 100},
    {0, 0, 125, 100, 105, 100},
};

CTaskResult OpenCombatMoveProc(CTaskInfo* task) {
    return FlowScreenMove<CWork_OpenCombat>(task);
}

CTaskResult OpenCombatDrawProc(CTaskInfo* task) {
    return FlowScreenDraw<CWork_OpenCombat, &CWork_OpenCombat::Draw>(task);
}

CTaskResult OpenCombatReleaseProc(CTaskInfo* task) {
    return SideScreenRelease<CWork_OpenCombat>(task);
}

HRESULT Band(INT32 x, INT32 y, INT32 width, INT32 alpha) {
    // The shrinking widths in Draw fall below zero once a band is gone, so those are skipped.
    if (width <= 0) {
        return S_OK;
    }
    return CSZTexture::FillRect(x, y, width, kBandHeight, alpha, 1.0f, 1.0f, 0.0f, 0, 0);
}

} // namespace

HRESULT StartOpenCombat(CTaskInfo* parent, CTaskInfo** slot, bool mirrored) {
    return StartSideScreen<CWork_OpenCombat>(
        parent, slot, kMovePriority, kDrawPriority, OpenCombatReleaseProc, OpenCombatMoveProc,
        OpenCombatDrawProc, [mirrored](CWork_OpenCombat* work, CTaskInfo* task) {
            return work->Setup(task, mirrored);
        });
}

bool IsOpenCombatActive(CTaskInfo* task) {
    if (task == nullptr) {
        return false;
    }
    CWork_OpenCombat* work = nullptr;
    if (FAILED(GetTaskWork(task, &work))) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return work->m_Active != 0;
}

HRESULT CWork_OpenCombat::Setup(CTaskInfo* task, bool mirrored) {
    m_pTask = task;
    m_Mirrored = mirrored ? 1 : 0;
    m_Active = 1;
    m_Position = 0;
    const HRESULT hr = m_Picture.Load(u"gd.arc", u"OpenCombat.kav", 0, u"image", this);
    if (FAILED(hr)) {
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    // The bands stay opaque: the tween is set but never advanced.
    m_BandAlpha.StartMs(300, 255.0f, 0.0f, 0);
    m_Running = 1;
    return S_OK;
}

// Steps by calls, not by time. At 30 a call, call 41 reaches 1230, passes the end of 1205 and
// clears m_Active; the last piece has left an 800-pixel screen by 1055.
HRESULT CWork_OpenCombat::Update(DWORD) {
    if (m_Running != 0) {
        m_Position += kStep;
        if (m_Position > kEnd) {
            m_Active = 0;
        }
    }
    return S_OK;
}

HRESULT CWork_OpenCombat::Draw() {
    const INT32 p = m_Position;
    const INT32 alpha = static_cast<INT32>(m_BandAlpha.GetValue());
    HRESULT hr = S_OK;
    for (INT32 k = 0; k < 4 && SUCCEEDED(hr); ++k) {
        const INT32 top = kRowPitch * k;
        if (m_Mirrored == 0) {
            // Unmirrored, the bands start across the full width and draw back to opposite sides.
            // Row 0 is 852 wide at first and gone at p = 852, row 3 at 1002.
            hr = Band(0, top, 852 + kRowShift * k - p, alpha);
            if (SUCCEEDED(hr)) {
                hr = Band(std::max(0, p - kRowShift * k - 52), top + kBandHeight, 800, alpha);
            }
        } else {
            // Mirrored, the bands start with no width and grow in from both sides until they cover
            // the screen.
            hr = Band(852 + kRowShift * k - p, top, p, alpha);
            if (SUCCEEDED(hr)) {
                hr = Band(-52 - kRowShift * k, top + kBandHeight, p, alpha);
            }
        }
    }
    for (INT32 k = 0; k < 4 && SUCCEEDED(hr); ++k) {
        const INT32 top = kRowPitch * k - kPieceRise;
        // Pieces go on after the bands and hide their edges. At k = 0 the edge is at 852 - p and
        // the 105-wide piece runs from 800 - p to 905 - p, so the edge sits at its middle.
        hr = m_Picture.DrawPartEx(&kPieces[k], 800 + kRowShift * k - p, top, 255, 0.0f, 1.0f,
                                  0xFFFFFF, 0);
        if (SUCCEEDED(hr)) {
            hr = m_Picture.DrawPartEx(&kPieces[3 - k], p - kRowShift * k - 105, top + kBandHeight,
                                      255, 0.0f, 1.0f, 0xFFFFFF, 0);
        }
    }
    return hr;
}

void CWork_OpenCombat::Release() {
    m_Picture.Release();
}
