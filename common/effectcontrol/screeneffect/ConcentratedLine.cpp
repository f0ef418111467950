/*
 * Runs the focus line effect as a task: StartFocusLine creates it, Setup copies a parameter record
 * into the line generator, and the move and draw procedures then drive that generator each frame.
 * Update ages, removes and spawns lines; Draw turns the survivors into triangles in one vertex
 * array, over an optional blur made from scaled copies of the screen. SetCapacity has to succeed
 * first, since without the array nothing spawns or draws. Stopping only ends the spawning, and the
 * task goes when its last line has died. Parameter records can come from the preset table or from
 * a saved block.
 */
#include "common/effectcontrol/screeneffect/ConcentratedLine.h"

#include <cmath>
#include <cstring>
#include <new>

#include "common/FrameStep.h"
#include "common/Initial.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/effectcontrol/EffectTask.h"
#include "common/effectcontrol/screeneffect/SaveBlock.h"
#include "common/effectcontrol/transition/Transition.h"
#include "platform/base/Random.h"
#include "platform/d3d/D3DX9.h"

namespace {

constexpr char kFocusLineTag[4] = {'F', 'C', 'S', 'L'};
// A task without a generator to draw.
constexpr HRESULT HR_NO_OBJECT = static_cast<HRESULT>(0x80040203);
constexpr double kPi = 3.14159265358979323846;

// Every preset spawns each 2 ms and lets a line live 200 ms. Six lines per burst thus keep about
// 600 alive, below the task's capacity of 1000. Flags, focus and colour stay 0 here and are filled
// in by MakeFocusLinePreset.
constexpr FocusLineParam Preset(DWORD lines, float shortest, float longest, INT32 narrowest,
                                INT32 widest, DWORD opacity, DWORD blur) {
    return FocusLineParam{0,       0,         0,      2,       lines, 200, shortest,
                          longest, narrowest, widest, opacity, 0,     blur};
}

HRESULT LogInvalid(const SSrcLocation* at) {
    LogPrintf(at, LogLevelError, u"error");
    return E_INVALIDARG;
}

} // namespace

// Groups of three by width: 4 to 10, 8 to 20, 16 to 40, then 4 to 40 with six lines per burst.
// Blur strength runs 128, 200, 255 within each group and matters only once the blur flag is set.
const FocusLineParam FocusLinePresetTable[FOCUSLINE_PRESET_COUNT] = {
    Preset(2, 0.3f, 0.6f, 4, 10, 128, 128),  Preset(3, 0.5f, 0.7f, 4, 10, 148, 200),
    Preset(4, 0.7f, 0.9f, 4, 10, 158, 255),  Preset(2, 0.3f, 0.6f, 8, 20, 128, 128),
    Preset(4, 0.7f, 0.9f, 8, 20, 158, 200),  Preset(3, 0.5f, 0.7f, 8, 20, 148, 255),
    Preset(2, 0.3f, 0.6f, 16, 40, 128, 128), Preset(3, 0.5f, 0.7f, 16, 40, 148, 200),
    Preset(4, 0.7f, 0.9f, 16, 40, 158, 255), Preset(6, 0.2f, 0.5f, 4, 40, 128, 128),
    Preset(6, 0.2f, 0.7f, 4, 40, 148, 200),  Preset(6, 0.2f, 1.0f, 4, 40, 158, 255),
};

CFocusLine::~CFocusLine() {
    delete[] m_Vertices;
}

// Sizes the vertex array at six vertices per line. The first successful call also prepares the
// blur sprites; later calls with the same n change nothing.
HRESULT CFocusLine::SetCapacity(DWORD n) {
    if (n == 0 || n > FOCUSLINE_MAX_CAPACITY) {
        return LogInvalid(SRCLOC);
    }
    if (m_BlurSprites.GetCapacity() == 0) {
        const HRESULT hr = m_BlurSprites.Initialize(10);
        if (FAILED(hr)) {
            LogHResultError(SRCLOC, hr);
            return hr;
        }
    }
    if (n != m_Capacity) {
        delete[] m_Vertices;
        m_Vertices = new (std::nothrow) SFillVertex[static_cast<size_t>(n) * 6];
        if (m_Vertices == nullptr) {
            // Capacity 0 makes SpawnLine answer S_FALSE and Draw return an error, so neither
            // touches the null array.
            m_Capacity = 0;
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return E_OUTOFMEMORY;
        }
        // BuildLineVertices writes only position and colour, so the 0.5 and 1.0 set here must last
        // as long as the array.
        for (DWORD i = 0; i < n * 6; ++i) {
            m_Vertices[i] = {0.0f, 0.0f, 0.5f, 1.0f, 0};
        }
        for (FocusLineRecord& line : m_Lines) {
            ComputeLineGeometry(&line);
        }
    }
    m_Capacity = n;
    return S_OK;
}

HRESULT CFocusLine::SetLinesPerSpawn(DWORD n) {
    if (n < 1 || n > 100) {
        return LogInvalid(SRCLOC);
    }
    m_LinesPerSpawn = n;
    return S_OK;
}

HRESULT CFocusLine::SetSpawnInterval(DWORD ms) {
    if (ms < 1 || ms > 1000) {
        return LogInvalid(SRCLOC);
    }
    m_SpawnInterval = ms;
    return S_OK;
}

HRESULT CFocusLine::SetLineLifetime(DWORD ms) {
    if (ms < 1 || ms > 1000) {
        return LogInvalid(SRCLOC);
    }
    m_LineLifetime = ms;
    return S_OK;
}

HRESULT CFocusLine::SetCenter(const float* point) {
    if (point == nullptr) {
        return LogInvalid(SRCLOC);
    }
    // Living lines are recomputed only when the focus enters another whole pixel: moving from
    // 400.2 to 400.9 leaves them as they are, moving on to 401.0 does not. The exact point is
    // stored either way and used by lines spawned later.
    if (static_cast<INT32>(point[0]) != static_cast<INT32>(m_FocusX) ||
        static_cast<INT32>(point[1]) != static_cast<INT32>(m_FocusY)) {
        m_Recompute = 1;
    }
    m_FocusX = point[0];
    m_FocusY = point[1];
    return S_OK;
}

HRESULT CFocusLine::SetLengthRange(float minimum, float maximum) {
    m_ShortestLength = static_cast<INT32>(minimum * 1000.0f);
    m_LengthRange = static_cast<INT32>((maximum - minimum) * 1000.0f);
    return S_OK;
}

void CFocusLine::SetSpawning(BYTE on) {
    // The timer restarts only on a real change, so the move procedure can switch spawning off
    // again every frame while the last lines die.
    if (on != m_Spawning) {
        m_SpawnTimer = 0;
    }
    m_Spawning = on;
}

HRESULT CFocusLine::SpawnLine() {
    if (m_LineCount >= m_Capacity) {
        // S_FALSE is not a failure to Update, which simply goes on with fewer lines until old ones
        // die.
        return S_FALSE;
    }
    FocusLineRecord line;
    INT32 length = m_ShortestLength;
    // An equal minimum and maximum give a range of 0, which must not reach the modulo; the width
    // below is handled the same way.
    if (m_LengthRange != 0) {
        length += mirabu::CrtRand() % m_LengthRange;
    }
    line.length = static_cast<float>(length) * 0.001f;
    INT32 width = m_NarrowestWidth;
    if (m_WidthRange != 0) {
        width += mirabu::CrtRand() % m_WidthRange;
    }
    line.width = static_cast<float>(width);
    line.angle =
        static_cast<float>(mirabu::CrtRand() % 3600) * static_cast<float>(2.0 * kPi) / 3600.0f;
    // Each line keeps the colour it was born with, so a later colour change shows only in new
    // lines.
    line.red = m_Red;
    line.green = m_Green;
    line.blue = m_Blue;
    ComputeLineGeometry(&line);
    m_Lines.push_back(line);
    ++m_LineCount;
    return S_OK;
}

// Derives everything BuildLineVertices needs from length, width, angle and focus. On an 800 by 600
// area, width 10 gives a radius of about 514, where the corners lie at 500; angle 0 puts the outer
// end at (400, 814), below the screen. With the focus at (400, 300) and length 0.5, the line
// vector is (0, -257) and the half-width vector (5, 0).
void CFocusLine::ComputeLineGeometry(FocusLineRecord* line) const {
    // A circle just outside the screen's corners, widened by the line; centred on the screen
    // whatever the area.
    const float hx = (m_Right - m_Left) / 2.0f + line->width;
    const float hy = (m_Bottom - m_Top) / 2.0f + line->width;
    const float r = std::sqrt(hx * hx + hy * hy);
    line->outerX = 400.0f + std::sin(line->angle) * r;
    line->outerY = 300.0f + std::cos(line->angle) * r;
    line->lengthX = line->length * (m_FocusX - line->outerX);
    line->lengthY = line->length * (m_FocusY - line->outerY);
    const D3DXVECTOR2 along(line->lengthX, line->lengthY);
    D3DXVECTOR2 unit;
    D3DXVec2Normalize(&unit, &along);
    D3DXMATRIX quarter;
    // A quarter turn of the unit direction gives the perpendicular along which the width is laid
    // out.
    D3DXMatrixRotationZ(&quarter, static_cast<float>(kPi / 2.0));
    D3DXVECTOR2 across;
    D3DXVec2TransformCoord(&across, &unit, &quarter);
    line->halfWidthX = line->width * across.x * 0.5f;
    line->halfWidthY = line->width * across.y * 0.5f;
    line->negHalfWidthX = -line->halfWidthX;
    line->negHalfWidthY = -line->halfWidthY;
}

// Ageing comes before spawning: dead lines free their places first, and new lines are first drawn
// at age 0. The recompute request is cleared only after the living lines have been through the
// loop.
HRESULT CFocusLine::Update(DWORD ms) {
    for (auto it = m_Lines.begin(); it != m_Lines.end();) {
        if (m_Recompute != 0) {
            ComputeLineGeometry(&*it);
        }
        it->age += ms;
        if (it->age < m_LineLifetime) {
            it->progress = static_cast<float>(it->age) / static_cast<float>(m_LineLifetime);
            ++it;
        } else {
            it->age = m_LineLifetime;
            it->ended = 1;
            // erase returns the next line, so the iterator is advanced only in the other branch.
            // m_LineCount mirrors the list size and must change with it.
            it = m_Lines.erase(it);
            --m_LineCount;
        }
    }
    // An interval of 0 would keep the loop below from ever ending.
    if (m_Spawning != 0 && m_SpawnInterval != 0) {
        m_SpawnTimer += ms;
        // Catches up on long frames: 16 ms at an interval of 2 ms makes eight bursts, and any
        // remainder stays in the timer for the next frame.
        while (m_SpawnTimer >= m_SpawnInterval) {
            for (DWORD i = 0; i < m_LinesPerSpawn; ++i) {
                const HRESULT hr = SpawnLine();
                if (FAILED(hr)) {
                    LogHResultError(SRCLOC, hr);
                    return hr;
                }
            }
            m_SpawnTimer -= m_SpawnInterval;
        }
    }
    if ((m_Flags & FOCUSLINE_FLAG_FLICKER) != 0 && m_BlurStrength != 0) {
        m_FlickerTimer += ms;
        if (m_FlickerTimer >= FOCUSLINE_FLICKER_MS) {
            // The excess is dropped, not carried over, so with 16 ms frames the phase flips every
            // second frame, after 32 ms.
            m_FlickerTimer = 0;
            m_FlickerPhase ^= 1;
            m_Intensity = m_FlickerPhase != 0 ? 1.0f : 0.8f;
        }
    } else {
        m_Intensity = 1.0f;
    }
    m_Recompute = 0;
    return S_OK;
}

// A line grows at full opacity during the first half of its life, then fades at full size. At
// progress 0.25 it has half its size; at 0.75 its opacity is 127, which with a line opacity
// setting of 128 becomes 127 * 128 / 255 = 63.
void CFocusLine::BuildLineVertices(const FocusLineRecord& line, SFillVertex* v,
                                   BYTE opacity) const {
    const float p = line.progress;
    DWORD lineOpacity = 255;
    float s = 1.0f;
    if (p < 0.5f) {
        s = 2.0f * p;
    } else if (p < 1.0f) {
        lineOpacity = static_cast<DWORD>(2.0f * (1.0f - p) * 255.0f);
    } else {
        lineOpacity = 0;
    }
    const DWORD a = lineOpacity * opacity / 255;
    const DWORD rgb =
        (static_cast<DWORD>(line.red) << 16) | (static_cast<DWORD>(line.green) << 8) | line.blue;
    // Same colour with alpha 0, so the edges fade out without a shift in hue. Only the outer end
    // on the centre line is solid; the tip and both sides are clear. Two triangles share that
    // centre line, and their vertex order gives both the same winding.
    const D3DCOLOR clear = rgb;
    const D3DCOLOR solid = (a << 24) | rgb;
    const auto set = [](SFillVertex* out, float x, float y, D3DCOLOR colour) {
        out->x = x;
        out->y = y;
        out->diffuse = colour;
    };
    set(&v[0], line.outerX + s * line.lengthX, line.outerY + s * line.lengthY, clear);
    set(&v[1], line.outerX, line.outerY, solid);
    set(&v[2], line.outerX + s * line.halfWidthX, line.outerY + s * line.halfWidthY, clear);
    set(&v[3], v[0].x, v[0].y, clear);
    set(&v[4], line.outerX + s * line.negHalfWidthX, line.outerY + s * line.negHalfWidthY, clear);
    set(&v[5], v[1].x, v[1].y, solid);
}

HRESULT CFocusLine::Draw() {
    if (m_Capacity == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return HR_NO_OBJECT;
    }
    g_Graphics.ResetViewport();
    g_Graphics.ResetTransforms();
    // The blur covers the whole screen, so it goes before the lines, and it is drawn even when no
    // line is alive. Its result is not checked: lines still appear if the capture fails.
    if ((m_Flags & FOCUSLINE_FLAG_BLUR) != 0) {
        DrawBackgroundBlur();
    }
    if (m_LineCount == 0) {
        return S_OK;
    }
    // SpawnLine refuses lines beyond m_Capacity, which is what keeps this loop within the array.
    DWORD n = 0;
    for (const FocusLineRecord& line : m_Lines) {
        BuildLineVertices(line, m_Vertices + static_cast<size_t>(n) * 6, m_Opacity);
        ++n;
    }
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    SetNormalPrimitiveStates(device, FVF_FILL, nullptr);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, n * 2, m_Vertices, sizeof(SFillVertex));
    return S_OK;
}

// Opacity falls from copy to copy, steeply at first because of the exponent 0.38. Strength 128
// gives 70, 53, 40, 30, 21, 14. Dividing by 8 while k stops at 3 keeps the fraction below 1, so
// the last copy still has some weight.
void CFocusLine::BlurOpacities(DWORD strength, WORD (&out)[6]) {
    for (int k = 1; k <= 3; ++k) {
        const double shrunk = std::pow((2.0 * k - 1.0) / 8.0, 0.38);
        const double grown = std::pow(2.0 * k / 8.0, 0.38);
        out[(k - 1) * 2] = static_cast<WORD>(strength - static_cast<DWORD>(strength * shrunk));
        out[(k - 1) * 2 + 1] = static_cast<WORD>(strength - static_cast<DWORD>(strength * grown));
    }
}

HRESULT CFocusLine::DrawBackgroundBlur() {
    g_Graphics.ResetViewport();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ApplyTextureFilter(0);
    // The capture must come before any sprite is drawn, as the copies go back onto the same screen
    // they were taken from.
    HRESULT hr = g_Graphics.CaptureBackBufferToTexture(g_ScreenTexture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_BlurSprites.SetBlendMode(BLEND_NORMAL);
    m_BlurSprites.SetTexture(g_ScreenTexture);
    WORD opacities[6];
    BlurOpacities(m_BlurStrength, opacities);
    const RECT screen = BackBufferRect();
    for (int k = 1; k <= 3; ++k) {
        // The intensity changes the spread of the copies, not their opacity: for k = 3 the scales
        // are 0.97 and 1.03 at full intensity, 0.976 and 1.024 at 0.8.
        const float shrunk = (100.0f - static_cast<float>(k) * m_Intensity) / 100.0f;
        const float grown = (100.0f + static_cast<float>(k) * m_Intensity) / 100.0f;
        m_BlurSprites.AddSprite(static_cast<INT32>(m_FocusX), static_cast<INT32>(m_FocusY), &screen,
                                m_FocusX, m_FocusY, shrunk, shrunk, 0.0f, 0xFFFFFF,
                                opacities[(k - 1) * 2]);
        m_BlurSprites.AddSprite(static_cast<INT32>(m_FocusX), static_cast<INT32>(m_FocusY), &screen,
                                m_FocusX, m_FocusY, grown, grown, 0.0f, 0xFFFFFF,
                                opacities[(k - 1) * 2 + 1]);
    }
    hr = m_BlurSprites.Draw(&g_Graphics, nullptr);
    // The screen texture is shared, so the sprites let go of it after use; hr still holds the
    // result of the drawing.
    m_BlurSprites.SetTexture(nullptr);
    return hr;
}

// The setters run as a chain in which the first failure skips the rest. They reject out-of-range
// timing values, so a default record with an interval of 0 fails here. The task gets its
// procedures only after all of them have succeeded.
HRESULT CTWork_FocusLine::Setup(CTaskInfo* task, const FocusLineParam* param) {
    if (task == nullptr || param == nullptr) {
        return LogInvalid(SRCLOC);
    }
    m_pTask = task;
    HRESULT hr = m_Line.SetCapacity(FOCUSLINE_TASK_CAPACITY);
    if (SUCCEEDED(hr)) {
        hr = m_Line.SetLinesPerSpawn(param->linesPerSpawn);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Line.SetSpawnInterval(param->spawnInterval);
    }
    if (SUCCEEDED(hr)) {
        const RECT screen = BackBufferRect();
        m_Line.m_Left = 0.0f;
        m_Line.m_Top = 0.0f;
        m_Line.m_Right = static_cast<float>(screen.right);
        m_Line.m_Bottom = static_cast<float>(screen.bottom);
        m_Line.m_Recompute = 1;
        const float focus[2] = {static_cast<float>(param->focusX),
                                static_cast<float>(param->focusY)};
        hr = m_Line.SetCenter(focus);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Line.SetLineLifetime(param->lineLifetime);
    }
    if (SUCCEEDED(hr)) {
        hr = m_Line.SetLengthRange(param->shortestLength, param->longestLength);
    }
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_Line.m_NarrowestWidth = param->narrowestWidth;
    m_Line.m_WidthRange = param->widestWidth - param->narrowestWidth;
    m_Line.m_Opacity = static_cast<BYTE>(param->opacity);
    // The record holds red in the low byte, while the vertices need it in the third: 0x000080FF is
    // red 255, green 128, blue 0 and is drawn as 0xFF8000.
    m_Line.m_Red = static_cast<BYTE>(param->colour);
    m_Line.m_Green = static_cast<BYTE>(param->colour >> 8);
    m_Line.m_Blue = static_cast<BYTE>(param->colour >> 16);
    m_Line.m_BlurStrength = param->blurStrength & 0xFF;
    m_Line.m_Flags = param->flags;
    m_StopPending = 0;
    task->SetMoveProc(FocusLineMoveProc, nullptr);
    task->SetDrawProc(FocusLineDrawProc, nullptr);
    return S_OK;
}

HRESULT MakeFocusLinePreset(FocusLineParam* out, DWORD preset, const INT32* focus, DWORD colour,
                            BYTE blur, BYTE flicker) {
    if (out == nullptr || preset >= FOCUSLINE_PRESET_COUNT) {
        return LogInvalid(SRCLOC);
    }
    const FocusLineParam& p = FocusLinePresetTable[preset];
    *out = p;
    // Flicker only modulates the blur, so without blur the request is ignored.
    if (blur != 0) {
        out->flags |= FOCUSLINE_FLAG_BLUR;
        if (flicker != 0) {
            out->flags |= FOCUSLINE_FLAG_FLICKER;
        }
    }
    if (focus != nullptr) {
        out->focusX = focus[0];
        out->focusY = focus[1];
    } else {
        // Without a focus point the lines aim at the middle of the back buffer.
        const RECT screen = BackBufferRect();
        out->focusX = screen.right / 2;
        out->focusY = screen.bottom / 2;
    }
    out->colour = colour;
    return S_OK;
}

HRESULT StartFocusLine(CTaskInfo** slot, CTaskInfo* parent, DWORD autoStop,
                       const FocusLineParam* param, DWORD mvPrio, DWORD drPrio, BYTE obeySetting) {
    if (param == nullptr) {
        return LogInvalid(SRCLOC);
    }
    CTaskInfo* task = nullptr;
    CTWork_FocusLine* work = nullptr;
    HRESULT hr = CreateEffectTask(SRCLOC, slot, &task, &work);
    if (FAILED(hr)) {
        return hr;
    }
    hr = work->Setup(task, param);
    if (FAILED(hr)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        DeleteTask(task, __FILE__, __LINE__);
        return hr;
    }
    // Set after Setup, which clears m_StopPending. autoStop is in milliseconds; 0 lets the effect
    // run until StopFocusLine.
    work->m_StopPending = autoStop != 0 ? 1 : 0;
    work->m_StopCountdown = autoStop;
    work->m_ObeySetting = obeySetting;
    task->DrPrio() = drPrio;
    task->MvPrio() = mvPrio;
    task->Show();
    // The task joins the parent last, once its priorities and stop settings are complete.
    AddTask(parent, task, 0);
    return S_OK;
}

HRESULT StopFocusLine(CTaskInfo* task) {
    CTWork_FocusLine* work = nullptr;
    const HRESULT hr = GetTaskWork(task, &work);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    // The task is not removed here. A countdown of 0 counts as expired in the next move step,
    // which then waits for the living lines to die, up to one line lifetime.
    work->m_StopPending = 1;
    work->m_StopCountdown = 0;
    if (work->m_Line.m_Spawning != 0) {
        work->m_Line.m_SpawnTimer = 0;
    }
    work->m_Line.m_Spawning = 0;
    return S_OK;
}

// Writes 50 bytes including the tag before Finish. LoadFocusLineState must read the same fields in
// the same order and sizes. Of opacity and blur strength only the low byte survives.
HRESULT SaveFocusLineState(IRWFile* file, const FocusLineParam* param) {
    if (file == nullptr || param == nullptr) {
        return LogInvalid(SRCLOC);
    }
    CSaveBlockWriter writer(file);
    writer.Bytes(kFocusLineTag, 4);
    writer.U32(param->flags);
    writer.U32(static_cast<DWORD>(param->focusX));
    writer.U32(static_cast<DWORD>(param->focusY));
    writer.U32(param->spawnInterval);
    writer.U32(param->linesPerSpawn);
    writer.U32(param->lineLifetime);
    DWORD bits = 0;
    // Copies the bit pattern, not the value: 1.0f is stored as 0x3F800000.
    std::memcpy(&bits, &param->shortestLength, 4);
    writer.U32(bits);
    std::memcpy(&bits, &param->longestLength, 4);
    writer.U32(bits);
    writer.U32(static_cast<DWORD>(param->narrowestWidth));
    writer.U32(static_cast<DWORD>(param->widestWidth));
    const auto opacity = static_cast<BYTE>(param->opacity);
    writer.Bytes(&opacity, 1);
    writer.U32(param->colour);
    const auto blur = static_cast<BYTE>(param->blurStrength);
    writer.Bytes(&blur, 1);
    return writer.Finish(SRCLOC);
}

HRESULT LoadFocusLineState(IRFile* file, FocusLineParam* param) {
    if (file == nullptr || param == nullptr) {
        return LogInvalid(SRCLOC);
    }
    CSaveBlockReader reader(file);
    HRESULT hr = reader.Tag(SRCLOC, kFocusLineTag);
    if (FAILED(hr)) {
        return hr;
    }
    // Single reads are not checked; Finish gives the verdict for all of them, and the local record
    // keeps half-read values away from the caller. Timing ranges are checked later, when Setup
    // passes them to the setters.
    FocusLineParam read;
    reader.U32(&read.flags);
    reader.I32(&read.focusX);
    reader.I32(&read.focusY);
    reader.U32(&read.spawnInterval);
    reader.U32(&read.linesPerSpawn);
    reader.U32(&read.lineLifetime);
    DWORD bits = 0;
    reader.U32(&bits);
    std::memcpy(&read.shortestLength, &bits, 4);
    reader.U32(&bits);
    std::memcpy(&read.longestLength, &bits, 4);
    reader.I32(&read.narrowestWidth);
    reader.I32(&read.widestWidth);
    BYTE opacity = 0;
    reader.Bytes(&opacity, 1);
    read.opacity = opacity;
    reader.U32(&read.colour);
    BYTE blur = 0;
    reader.Bytes(&blur, 1);
    read.blurStrength = blur;
    hr = reader.Finish(SRCLOC);
    if (FAILED(hr)) {
        return hr;
    }
    *param = read;
    return S_OK;
}

CTaskResult FocusLineMoveProc(CTaskInfo* task) {
    CTWork_FocusLine* work = FetchEffectWork<CTWork_FocusLine>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    const HRESULT hr = work->m_Line.Update(g_FrameElapsedMs);
    if (FAILED(hr)) {
        SetExitErrorHr(SRCLOC, hr);
        return CTaskResult::Error;
    }
    if (work->m_StopPending != 0) {
        // The test also keeps the unsigned subtraction below from wrapping. With 16 ms frames, a
        // countdown of 40 goes to 24, then 8, and the third frame ends the spawning. From then on
        // this branch runs every frame until the line count is 0.
        if (work->m_StopCountdown <= g_FrameElapsedMs) {
            work->m_StopCountdown = 0;
            work->m_Line.SetSpawning(0);
            if (work->m_Line.m_LineCount == 0) {
                StopTask(task);
            }
        } else {
            work->m_StopCountdown -= g_FrameElapsedMs;
        }
    }
    return CTaskResult::Continue;
}

CTaskResult FocusLineDrawProc(CTaskInfo* task) {
    CTWork_FocusLine* work = FetchEffectWork<CTWork_FocusLine>(SRCLOC, task);
    if (work == nullptr) {
        return CTaskResult::Error;
    }
    // The lines still live and die while the setting hides them.
    if (work->m_ObeySetting != 0 && !ScreenEffectsEnabled()) {
        return CTaskResult::Continue;
    }
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    // A scene that cannot begin costs one frame's drawing and does not end the task.
    if (FAILED(g_Graphics.BeginScene())) {
        return CTaskResult::Continue;
    }
    // The result is not used, so EndScene follows even when nothing could be drawn.
    work->m_Line.Draw();
    g_Graphics.EndScene();
    return CTaskResult::Continue;
}
