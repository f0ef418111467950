// Temporary motions of the scene objects: the shake swings an object from side to side for a
// number of swings, the vibrate jitters its offset, scale and rotation along random points whose
// amplitude moves from a begin range to an end range.
#pragma once

#include <array>

#include "common/advobject/AdvObject.h"
#include "common/advobject/AdvObjectModule.h"

namespace AdvObject {

constexpr BYTE kModuleTypeVibrate = 106;
constexpr BYTE kModuleTypeShake = 107;

// Option bits of both motions.
constexpr DWORD TEMPMOTION_UNIFORM_SCALE = 0x1; // vibrate only
constexpr DWORD TEMPMOTION_STOP_TASK = 0x10000000;
constexpr DWORD TEMPMOTION_REMOVE = 0x20000000;

constexpr DWORD SHAKE_TRIANGLE = 0;
constexpr DWORD SHAKE_SINE = 1;
constexpr DWORD kShakeCycleInfinite = 0xFFFFFFFF;

struct SShakeParams {
    DWORD option;
    DWORD mode;
    DWORD interval; // kept and shown only
    INT32 rangeX;
    INT32 rangeY;
    DWORD time; // ms for two swings
    DWORD cycle;
    BYTE half; // kept and shown only
};
static_assert(sizeof(SShakeParams) == 32);
constexpr DWORD kShakeSaveSize = 29;

class CModule_TempMotion_Shake : public CModule {
public:
    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return kShakeSaveSize; }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypeShake; }
    const WCHAR* GetName() override { return u"TempMotion-Shake"; }
    DWORD GetAttributes() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_NONE; }
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Step(DWORD elapsedMs) override;
    bool IsRunning() override;

    struct SShaker {
        bool active; // false until a Start accepted the record
        INT32 x;
        INT32 y;
        DWORD swings;
        DWORD t;
        DWORD mode;
        DWORD cycle;
        DWORD length;
        INT32 rangeX;
        INT32 rangeY;
        DWORD halves;
    };
    const SShaker& GetShaker() const { return m_Shaker; }

private:
    void Advance(DWORD elapsedMs);

    SShakeParams m_Params{};
    SShaker m_Shaker{};
};

struct SVibrateRange {
    INT32 x;
    INT32 y;
    INT32 scaleX; // percent amplitude
    INT32 scaleY;
    INT32 angle; // tenths of a degree
};

struct SVibrateParams {
    DWORD option;
    DWORD time;
    DWORD interval;
    DWORD speed;
    SVibrateRange begin;
    SVibrateRange end;
};
static_assert(sizeof(SVibrateParams) == 56);

constexpr DWORD kVibrateNoiseSize = 262144;

// Signed noise bytes: the low bytes of a C-library generator's results from its initial state,
// made on first use so that neither start-up order nor the game's own generator matter.
class CVibrateNoise {
public:
    signed char operator[](UINT64 index);

private:
    std::array<signed char, kVibrateNoiseSize> m_Table{};
    bool m_Filled = false;
};
extern CVibrateNoise g_VibrateNoise;

class CModule_TempMotion_Vibrate : public CModule {
public:
    static CModule* Create(CModule* module);

    DWORD GetSaveSize() override { return sizeof(SVibrateParams); }
    HRESULT Load(const BYTE** cursor, DWORD* remaining, WORD* crc) override;
    HRESULT Save(BYTE** cursor, DWORD* room, WORD* crc) override;
    HRESULT Start() override;
    bool GetDescription(WCHAR* text, DWORD length) override;
    BYTE GetType() override { return kModuleTypeVibrate; }
    const WCHAR* GetName() override { return u"TempMotion-Vibrate"; }
    DWORD GetAttributes() override { return 0; }
    DWORD GetDirtyRect(RECT*) override { return MODULEDIRTY_NONE; }
    bool SetParameters(const void* record, DWORD size) override;
    bool GetParameters(void* record, DWORD size) override;
    bool Step(DWORD elapsedMs) override;
    bool IsRunning() override;

    static constexpr int kPoints = 9;
    struct SVibrator {
        bool active;
        DWORD time;
        DWORD interval;
        DWORD speed;
        INT32 beginX, beginY;
        float beginScaleX, beginScaleY, beginAngle;
        INT32 endX, endY;
        float endScaleX, endScaleY, endAngle;
        DWORD elapsed;
        DWORD stepTimer;
        DWORD phase; // 16.16 fraction
        DWORD segment;
        INT32 rangeX, rangeY; // 16.16 pixels
        float rangeScaleX, rangeScaleY, rangeAngle;
        INT32 x[kPoints], y[kPoints]; // 16.16
        float scaleX[kPoints], scaleY[kPoints], angle[kPoints];
    };
    const SVibrator& GetVibrator() const { return m_Vibrator; }

private:
    void DrawPoints(bool continuing);
    void Advance(DWORD elapsedMs, SIntPair* offset, SFloatPair* scale, float* rotation);

    SVibrateParams m_Params{};
    SVibrator m_Vibrator{};
};

} // namespace AdvObject
