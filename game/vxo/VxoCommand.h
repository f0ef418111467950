// The VXO camera all players draw through, its presets, the sound records, and the table of the
// 64 command handlers the player runs.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/d3d/D3DX9.h"

class CTest3DObject;
class CTestVXOPlay;
class COVlist;
struct VxoMotionSet;

class CTest3DCamera {
public:
    CTest3DCamera() { Reset(0); }

    void Reset(DWORD unused);
    void ResetDefault() { Reset(0); }
    void SetEye(float x, float y, float z);
    void SetTarget(float x, float y, float z);
    void SetAngles(float pitch, float yaw, float roll);
    void SetYawOffset(float yaw) { m_anglesB.y = yaw; }
    void SetDistance(float d) { m_distance = d; }
    void SetZoom(float z) { m_distance = z * 750.0f; }
    float GetZoom() const { return m_distance / 750.0f; }
    void SetManual(bool on);
    void SetTargetOffset(float x, float y, float z) { m_targetOffset = {x, y, z}; }
    void SetTrackedObject(CTest3DObject* object) { m_tracked = object; }
    CTest3DObject* GetTrackedObject() const { return m_tracked; }
    void CopyFrom(const CTest3DCamera& camera);
    // A period of 0 acts as 1; an axis of full range 0 gets offset 0.
    void SetShake(int period, int ax, int mx, int ay, int my, int az, int mz, int counter, int end);
    void ShakeStep();
    void InterpolateStep();
    void Update();
    void UpdateOrbit();
    void Fix();
    void SetBasisFromMatrix(const D3DXMATRIX& m);
    // The matrices of the last drawing.
    void SetDrawMatrices(const D3DXMATRIX& view, const D3DXMATRIX& projection);
    void GetViewMatrix(D3DXMATRIX* out) const { *out = m_view; }
    void GetProjectionMatrix(D3DXMATRIX* out) const { *out = m_projection; }

    D3DXVECTOR3 m_baseEye, m_baseTarget;
    D3DXVECTOR3 m_anglesA, m_anglesB; // pitch, yaw, roll in degrees
    D3DXVECTOR3 m_eye, m_target, m_up;
    D3DXVECTOR3 m_shakeOffset, m_targetOffset;
    float m_roll = 0.0f;
    float m_distance = 750.0f;
    float m_unitScale = 1.0f;
    int m_shakePeriod = 1, m_shakeCounter = 0, m_shakeEnd = 0;
    int m_shakeHalf[3] = {}, m_shakeFull[3] = {};
    CTest3DObject* m_tracked = nullptr;
    D3DXMATRIX m_view, m_projection, m_billboard;
    bool m_mirrored = false, m_eyeSet = false, m_targetSet = false, m_distanceSet = false,
         m_manual = false;
    struct SInterpolation {
        D3DXVECTOR3 eyeGoal, eyeStart, targetGoal, targetStart;
        float rollGoal = 0.0f, rollStart = 0.0f;
        int counter = 0, count = 0;
        bool active = false;
    } m_interpolation;
};

constexpr int VXO_CAMERA_PRESETS = 20;

CTest3DCamera& GetVxoSharedCamera();
CTest3DCamera* GetVxoCameraPresets();

// Fills the presets from the selected motion's camera commands; returns the camera count.
int BuildVxoCameraPresets(VxoMotionSet* set, CTest3DCamera* presets);

// a and b brought within 180 degrees of each other: 360 is added to the smaller.
void VxoNearAngles(float* a, float* b);

// One of the 256 shared sound records.
struct VxoSoundRecord {
    std::unique_ptr<COVlist> list;
    std::u16string name;
    VxoSoundRecord();
    ~VxoSoundRecord();
};
constexpr int VXO_SOUND_RECORDS = 256;
// Null for -1 and indices never handed out.
VxoSoundRecord* GetVxoSoundRecord(INT32 index);
void ReleaseVxoSoundRecords();

struct SSrcLocation;
// A report with the main window as owner and the game's title as caption (logged, not shown).
void ShowVxoErrorBox(const SSrcLocation* at, UINT flags, const WCHAR* format, INT32 value);

using VxoCommandHandler = void (CTestVXOPlay::*)();
constexpr DWORD VXO_COMMAND_IDS = 64;
// Handlers by command id; an empty entry runs nothing.
extern const std::array<VxoCommandHandler, VXO_COMMAND_IDS> VxoCommandTable;
