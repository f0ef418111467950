// Focus lines: speed lines that shoot from outside the screen edges toward a focus point, spawned
// at random angles at a fixed rhythm, each growing, fading and dying within its lifetime; with an
// optional radial blur of the screen around the focus point that may flicker. The parameter
// record is saved as the "FCSL" block.
#pragma once

#include <list>

#include "common/directgraphics/DrawSprite.h"
#include "common/tasksystem/TaskUtility.h"
#include "platform/base/WinTypes.h"

class IRFile;
class IRWFile;

constexpr DWORD FOCUSLINE_FLAG_BLUR = 0x1;
constexpr DWORD FOCUSLINE_FLAG_FLICKER = 0x2; // only with a blur strength
constexpr DWORD FOCUSLINE_PRESET_COUNT = 12;
constexpr DWORD FOCUSLINE_MAX_CAPACITY = 4000;
constexpr DWORD FOCUSLINE_TASK_CAPACITY = 1000;
constexpr DWORD FOCUSLINE_BLOCK_SIZE = 52;
constexpr DWORD FOCUSLINE_FLICKER_MS = 30;

// Thirteen 4-byte slots.
struct FocusLineParam {
    DWORD flags = 0;
    INT32 focusX = 0;
    INT32 focusY = 0;
    DWORD spawnInterval = 0;     // ms, 1..1000
    DWORD linesPerSpawn = 0;     // 1..100
    DWORD lineLifetime = 0;      // ms, 1..1000
    float shortestLength = 0.0f; // fractions of the way to the focus point
    float longestLength = 0.0f;
    INT32 narrowestWidth = 0;
    INT32 widestWidth = 0;
    DWORD opacity = 0;      // low byte
    DWORD colour = 0;       // 0x00BBGGRR
    DWORD blurStrength = 0; // low byte
};

extern const FocusLineParam FocusLinePresetTable[FOCUSLINE_PRESET_COUNT];

struct FocusLineRecord {
    float length = 0.0f;
    float width = 0.0f;
    float angle = 0.0f;
    float outerX = 0.0f, outerY = 0.0f;
    float lengthX = 0.0f, lengthY = 0.0f;
    float halfWidthX = 0.0f, halfWidthY = 0.0f;
    float negHalfWidthX = 0.0f, negHalfWidthY = 0.0f;
    DWORD age = 0;
    BYTE red = 0, green = 0, blue = 0;
    float progress = 0.0f;
    BYTE ended = 0;
};

class CFocusLine {
public:
    CFocusLine() = default;
    virtual ~CFocusLine();
    CFocusLine(const CFocusLine&) = delete;
    CFocusLine& operator=(const CFocusLine&) = delete;

    HRESULT SetCapacity(DWORD n);
    HRESULT SetLinesPerSpawn(DWORD n);
    HRESULT SetSpawnInterval(DWORD ms);
    HRESULT SetCenter(const float* point);
    HRESULT SetLineLifetime(DWORD ms);
    HRESULT SetLengthRange(float minimum, float maximum);
    void SetSpawning(BYTE on);
    HRESULT Update(DWORD ms);
    HRESULT Draw();
    // S_FALSE when the generator is full.
    HRESULT SpawnLine();
    void ComputeLineGeometry(FocusLineRecord* line) const;
    void BuildLineVertices(const FocusLineRecord& line, SFillVertex* vertices, BYTE opacity) const;
    HRESULT DrawBackgroundBlur();
    // The blur sprite opacities of strength s: k = 1..3, shrunk then grown.
    static void BlurOpacities(DWORD strength, WORD (&out)[6]);

    DWORD m_Flags = 0;
    float m_Left = 0.0f, m_Top = 0.0f, m_Right = 800.0f, m_Bottom = 600.0f;
    float m_FocusX = 0.0f, m_FocusY = 0.0f;
    DWORD m_SpawnInterval = 0;
    DWORD m_LinesPerSpawn = 0;
    DWORD m_Capacity = 0;
    BYTE m_Opacity = 255;
    BYTE m_Red = 255, m_Green = 255, m_Blue = 255;
    INT32 m_ShortestLength = 0; // x 1000
    INT32 m_LengthRange = 0;    // x 1000
    INT32 m_NarrowestWidth = 0;
    INT32 m_WidthRange = 0;
    DWORD m_LineLifetime = 0;
    DWORD m_BlurStrength = 0;
    float m_Intensity = 1.0f;
    DWORD m_FlickerTimer = 0;
    BYTE m_FlickerPhase = 0;
    std::list<FocusLineRecord> m_Lines;
    DWORD m_LineCount = 0;
    BYTE m_Recompute = 1;
    BYTE m_Spawning = 1;
    SFillVertex* m_Vertices = nullptr; // 6 per line of capacity
    CGsSprite m_BlurSprites;
    DWORD m_SpawnTimer = 0;
};

class CTWork_FocusLine : public ITaskWork {
public:
    HRESULT Setup(CTaskInfo* task, const FocusLineParam* param);

    CTaskInfo* m_pTask = nullptr;
    CFocusLine m_Line;
    DWORD m_StopCountdown = 0;
    BYTE m_StopPending = 0;
    BYTE m_ObeySetting = 0;
};

HRESULT MakeFocusLinePreset(FocusLineParam* out, DWORD preset, const INT32* focus, DWORD colour,
                            BYTE blur, BYTE flicker);
HRESULT StartFocusLine(CTaskInfo** slot, CTaskInfo* parent, DWORD autoStop,
                       const FocusLineParam* param, DWORD mvPrio, DWORD drPrio, BYTE obeySetting);
HRESULT StopFocusLine(CTaskInfo* task);
HRESULT SaveFocusLineState(IRWFile* file, const FocusLineParam* param);
// The record is written only from a block whose tag and CRC are sound.
HRESULT LoadFocusLineState(IRFile* file, FocusLineParam* param);
CTaskResult FocusLineMoveProc(CTaskInfo* task);
CTaskResult FocusLineDrawProc(CTaskInfo* task);
