/*
 * Carries out the command records of a VXO motion: a table at the end maps a command id to a
 * CTestVXOPlay handler, which works on the current command, object and frame span (m_command,
 * m_object, m_s to m_e). Handlers read start and end values through Lerp and write positions,
 * rotations, textures and visibility into pool objects. Camera handlers write to the preset of
 * their camera object, and also to the shared camera while it tracks that object;
 * CTest3DCamera::Update then turns those inputs into eye, target and up vector. Sounds live in one
 * process-wide table, and handlers hold only indexes into it. An object must be set up by
 * ObjectSet before other handlers touch it, since they rely on the size, parent and 2D flags it
 * stores.
 */
#include "game/vxo/VxoCommand.h"

#include <array>
#include <cmath>
#include <new>

#include "common/main.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/Utility.h"
#include "game/vxo/VxoPlay.h"
#include "game/vxo/VxoTexture.h"
#include "game/vxo/VxoTextureManage.h"
#include "lib/app/File.h"
#include "lib/app/Logger.h"
#include "lib/dx/DS2.h"
#include "lib/dx/OVStatic.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;
constexpr double kRadians = 3.14159265358979323846 / 180.0;

float Deg(double radians) {
    return static_cast<float>(radians * kDegrees);
}
float Sin(float degrees) {
    return static_cast<float>(std::sin(degrees * kRadians));
}
float Cos(float degrees) {
    return static_cast<float>(std::cos(degrees * kRadians));
}
// Yaw turns from +x towards +z and pitch lifts towards +y, both in degrees. Orbit(750, 0, -90)
// gives (0, 0, -750), the default eye position set by Reset.
D3DXVECTOR3 Orbit(float r, float pitch, float yaw) {
    return {r * Cos(yaw) * Cos(pitch), r * Sin(pitch), r * Sin(yaw) * Cos(pitch)};
}
D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The live camera. SelectCamera copies a preset into it, and camera commands write to both while
// it tracks their object.
CTest3DCamera g_sharedCamera;
CTest3DCamera g_presets[VXO_CAMERA_PRESETS];

// Allocated once at full size on the first load, so indexes and record addresses hold until
// ReleaseVxoSoundRecords runs.
VxoSoundRecord* g_sounds = nullptr;
DWORD g_soundCount = 0;

constexpr WCHAR kSoundArchive[] = u"BtlSe.arc";

// The curve of a path buffer: control points and one parameter per frame.
struct SVxoPath {
    D3DXVECTOR3 points[4];
    // Indexed from 0 to frames inclusive, which is why frames may not exceed 299.
    float params[300];
    INT32 frames;
};
// CurvePoint builds this struct inside an object's raw path buffer, so growing it past the buffer
// size would write over foreign memory.
static_assert(sizeof(SVxoPath) <= VXO_PATH_BUFFER_BYTES);

// Cubic curve: t = 0 gives p[0] and t = 1 gives p[3], while p[1] and p[2] only pull the curve
// towards them.
D3DXVECTOR3 Bezier(const D3DXVECTOR3* p, float t) {
    const float u = 1.0f - t;
    return p[0] * (u * u * u) + p[1] * (3 * u * u * t) + p[2] * (3 * u * t * t) +
           p[3] * (t * t * t);
}

} // namespace

// Camera.

void CTest3DCamera::Reset(DWORD) {
    // The eye is 750 units from the target, equal to the default m_distance, so Update leaves the
    // orbit radius unscaled.
    m_baseEye = {0, 0, -750};
    m_baseTarget = {0, 0, 0};
    m_up = {0, 1, 0};
    m_anglesA = m_anglesB = m_shakeOffset = m_targetOffset = {0, 0, 0};
    m_eye = m_baseEye;
    m_target = m_baseTarget;
    m_roll = 0.0f;
    m_distance = 750.0f;
    m_unitScale = 1.0f;
    m_shakePeriod = 1;
    m_shakeCounter = m_shakeEnd = 0;
    for (int i = 0; i < 3; ++i)
        m_shakeHalf[i] = m_shakeFull[i] = 0;
    m_tracked = nullptr;
    m_mirrored = m_eyeSet = m_targetSet = m_distanceSet = m_manual = false;
    m_view = m_projection = m_billboard = Identity();
    m_interpolation = SInterpolation{};
}

// The scale is applied on entry, so a later change of m_unitScale does not affect a point already
// stored.
void CTest3DCamera::SetEye(float x, float y, float z) {
    m_baseEye = D3DXVECTOR3(x, y, z) * m_unitScale;
    m_eyeSet = true;
}

void CTest3DCamera::SetTarget(float x, float y, float z) {
    m_baseTarget = D3DXVECTOR3(x, y, z) * m_unitScale;
    m_targetSet = true;
}

void CTest3DCamera::SetAngles(float pitch, float yaw, float roll) {
    m_anglesA = {pitch, yaw, roll};
}

// Switching on clears both angle sets and makes Update ignore the tracked object's parent.
// Switching off leaves the angles as they are.
void CTest3DCamera::SetManual(bool on) {
    m_manual = on;
    if (on)
        m_anglesA = m_anglesB = {0, 0, 0};
}

// Copies the inputs of Update, not its results, so m_eye and m_target stay old until Update runs.
// The tracked object, mirror flag, target offset, shake counters and interpolation of the receiver
// are kept; SelectCamera therefore sets the tracked object itself.
void CTest3DCamera::CopyFrom(const CTest3DCamera& c) {
    m_baseEye = c.m_baseEye;
    m_baseTarget = c.m_baseTarget;
    m_up = c.m_up;
    m_anglesA = c.m_anglesA;
    m_anglesB = c.m_anglesB;
    m_shakeOffset = c.m_shakeOffset;
    m_distance = c.m_distance;
    m_unitScale = c.m_unitScale;
}

void CTest3DCamera::SetShake(int period, int ax, int mx, int ay, int my, int az, int mz,
                             int counter, int end) {
    // ShakeStep takes the counter modulo this value, so a period of zero would divide by zero.
    m_shakePeriod = period > 0 ? period : 1;
    const int half[3] = {ax, ay, az}, full[3] = {mx, my, mz};
    for (int i = 0; i < 3; ++i) {
        m_shakeHalf[i] = half[i];
        m_shakeFull[i] = full[i];
    }
    m_shakeCounter = counter;
    m_shakeEnd = end;
}

void CTest3DCamera::ShakeStep() {
    if (m_shakeCounter >= m_shakeEnd)
        return;
    // A new random offset is drawn once per period and held in between. With a half value of 5 and
    // a full value of 10, rand % 10 - 5 lies between -5 and 4; a zero in either value switches
    // that axis off and also avoids a modulo by zero.
    if (m_shakeCounter % m_shakePeriod == 0) {
        float* axes[3] = {&m_shakeOffset.x, &m_shakeOffset.y, &m_shakeOffset.z};
        for (int i = 0; i < 3; ++i) {
            const int a = m_shakeHalf[i], m = m_shakeFull[i];
            *axes[i] = (a == 0 || m == 0) ? 0.0f : static_cast<float>(mirabu::CrtRand() % m - a);
        }
    }
    // Clear the offset on the last step, or the camera would stay displaced after the shake.
    if (++m_shakeCounter == m_shakeEnd)
        m_shakeOffset = {0, 0, 0};
}

void CTest3DCamera::InterpolateStep() {
    SInterpolation& ip = m_interpolation;
    if (!ip.active)
        return;
    // Counting first means the first step already moves: with a count of 4, t runs 0.25, 0.5,
    // 0.75, 1. A count of zero or less jumps to the goal in one step and ends the interpolation.
    ++ip.counter;
    const float t = ip.count > 0 ? static_cast<float>(ip.counter) / ip.count : 1.0f;
    m_baseEye = ip.eyeStart + (ip.eyeGoal - ip.eyeStart) * t;
    m_baseTarget = ip.targetStart + (ip.targetGoal - ip.targetStart) * t;
    m_anglesA.z = ip.rollStart + (ip.rollGoal - ip.rollStart) * t;
    if (ip.counter >= ip.count)
        ip.active = false;
}

// Works in two stages. The eye is placed on an orbit around the shifted target, then the target is
// placed again on an orbit around that eye with m_anglesA and m_anglesB added. Those angles
// therefore turn the view without moving the eye, unlike in UpdateOrbit.
void CTest3DCamera::Update() {
    D3DXVECTOR3 offset(0, 0, 0);
    float pitchAdjust = 0.0f, yawAdjust = 0.0f, rollAdjust = 0.0f;
    if (m_tracked && !m_manual) {
        if (const CTest3DObject* parent = m_tracked->Parent()) {
            const CTest3DMatrix& m = parent->m_matrix;
            // Shifts the camera with the parent of the tracked object. A parent with half sizes
            // 400 and 300, and with position and pivot at zero, gives no shift.
            offset = {m.m_position.x - m.m_pivot.x - parent->m_halfWidth + 400.0f,
                      m.m_position.y - (m.m_pivot.y - parent->m_halfHeight + 300.0f),
                      m.m_position.z};
            pitchAdjust = m.m_rotation.x;
            yawAdjust = m.m_rotation.y;
            rollAdjust = -m.m_rotation.z;
        }
    }
    // Shake and offsets go into the target only. The eye is built from this target below, so both
    // move together and the viewing direction does not change.
    const D3DXVECTOR3 target = m_baseTarget + offset + m_shakeOffset + m_targetOffset;
    const D3DXVECTOR3 d = m_baseEye - m_baseTarget;
    const float length = D3DXVec3Length(&d);
    float pitch = pitchAdjust, yaw = -yawAdjust;
    // With eye and target at the same point there is no direction to derive, and the division
    // would fail; only the parent's angles remain.
    if (length > 0.0f) {
        pitch += Deg(std::asin(d.y / length));
        yaw += Deg(std::atan2(d.z, d.x));
    }
    // A larger m_distance brings the eye closer: with a length of 750 and a distance of 1500 the
    // radius is 375, so an eye at (0, 0, -750) moves to (0, 0, -375). Zero means no scaling.
    const float r = m_distance != 0.0f ? length * 750.0f / m_distance : length;
    m_eye = target + Orbit(r, pitch, yaw);
    float pitch2 = m_anglesB.x + m_anglesA.x, yaw2 = m_anglesB.y + m_anglesA.y;
    if (r > 0.0f) {
        const D3DXVECTOR3 back = target - m_eye;
        // Rounding can push the ratio slightly beyond 1, where asin returns NaN, so it is clamped
        // first.
        pitch2 += Deg(std::asin(std::fmax(-1.0f, std::fmin(1.0f, back.y / r))));
        yaw2 += Deg(std::atan2(back.z, back.x));
    }
    m_roll = rollAdjust + m_anglesB.z + m_anglesA.z;
    m_target = m_eye + Orbit(r, pitch2, yaw2);
    m_eyeSet = m_targetSet = m_distanceSet = false;
    // Mirroring comes after the geometry and before m_up, because the up vector has to use the
    // negated roll.
    if (m_mirrored) {
        m_eye.x = -m_eye.x;
        m_target.x = -m_target.x;
        m_roll = -m_roll;
    }
    m_up = {Sin(m_roll), Cos(m_roll), 0.0f};
}

// Here the angles carry the eye around the fixed base target. Distance, shake, mirroring and the
// tracked object play no part. At a yaw of -90 the up vector becomes (sin roll, cos roll, 0), the
// same form as in Update.
void CTest3DCamera::UpdateOrbit() {
    const D3DXVECTOR3 d = m_baseEye - m_baseTarget + m_targetOffset;
    const float length = D3DXVec3Length(&d);
    float pitch = m_anglesB.x + m_anglesA.x, yaw = m_anglesB.y + m_anglesA.y;
    if (length > 0.0f) {
        pitch += Deg(std::asin(d.y / length));
        yaw += Deg(std::atan2(d.z, d.x));
    }
    const float roll = m_anglesB.z + m_anglesA.z;
    m_eye = m_baseTarget + Orbit(length, pitch, yaw);
    m_target = m_baseTarget;
    m_up = {-Sin(yaw) * Sin(roll), Cos(roll), Cos(yaw) * Sin(roll)};
}

// Bakes the computed pose into the base values. The angles are then zeroed because the new target
// already contains them, and the distance returns to 750 so that the next Update does not scale
// the radius a second time.
void CTest3DCamera::Fix() {
    Update();
    m_baseEye = m_eye;
    m_baseTarget = m_target;
    m_anglesA = m_anglesB = {0, 0, 0};
    m_distance = 750.0f;
    m_unitScale = 1.0f;
}

// The inverse of the view matrix without its translation is the camera's own orientation, which
// turns a quad towards the viewer. A matrix that cannot be inverted falls back to identity.
void CTest3DCamera::SetBasisFromMatrix(const D3DXMATRIX& m) {
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m))
        inverse = Identity();
    inverse._41 = inverse._42 = inverse._43 = 0.0f;
    m_billboard = inverse;
}

// Also publishes the basis through GetVxoBillboardBasis, so the camera passed here last decides
// how billboards face.
void CTest3DCamera::SetDrawMatrices(const D3DXMATRIX& view, const D3DXMATRIX& projection) {
    m_view = view;
    m_projection = projection;
    SetBasisFromMatrix(view);
    *GetVxoBillboardBasis() = m_billboard;
}

CTest3DCamera& GetVxoSharedCamera() {
    return g_sharedCamera;
}

CTest3DCamera* GetVxoCameraPresets() {
    return g_presets;
}

// Adds one turn to the smaller angle when the two are more than 180 apart, so blending takes the
// short way: 350 and 10 become 350 and 370. Just one turn is added, so angles several turns apart
// stay far apart.
void VxoNearAngles(float* a, float* b) {
    if (std::fabs(*a - *b) > 180.0f)
        (*a < *b ? *a : *b) += 360.0f;
}

// Scans the selected motion's records without playing them. An object record of kind 4 ties its
// layer to a preset, and later camera records on that layer write their start values there, a
// later record replacing an earlier one. Fields that no record sets keep what the caller's array
// held. The mark counts and pose flag of the set are cleared even when no motion is selected, and
// the result counts camera records, including those with a bad number.
int BuildVxoCameraPresets(VxoMotionSet* set, CTest3DCamera* presets) {
    set->markCountA = set->markCountB = 0;
    set->pose = false;
    const VxoMotion* motion = set->selected;
    if (!motion)
        return 0;
    INT32 layerPreset[256];
    for (INT32& p : layerPreset)
        p = -1;
    int cameras = 0;
    for (DWORD i = 0; i < motion->commandsRead; ++i) {
        const VxoCommandRecord& c = motion->commands[i];
        if (c.id == 1 && c.p[7] == 4) {
            // A number of -1 stands for preset 0, as in CurrentPreset and ObjectSet.
            const INT32 n = c.I(10) == -1 ? 0 : c.I(10);
            if (c.layer >= 0 && c.layer < 256 && n >= 0 && n < VXO_CAMERA_PRESETS)
                layerPreset[c.layer] = n;
            else
                LogPrintf(SRCLOC, LogLevelError, u"error");
            ++cameras;
            continue;
        }
        // Ids 12 and 14 are passed over here, although the command table sends them to the same
        // handlers as 11 and 13.
        const bool cameraCommand = c.id == 11 || c.id == 13 || (c.id >= 15 && c.id <= 19);
        if (!cameraCommand)
            continue;
        // Still -1 if no camera record came earlier on this layer, so record order matters.
        const INT32 n = c.layer >= 0 && c.layer < 256 ? layerPreset[c.layer] : -1;
        if (n < 0) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            continue;
        }
        CTest3DCamera& p = presets[n];
        switch (c.id) {
            case 11:
                // Converts canvas coordinates, with the origin at the top left and y down, to a
                // centred system with y up: (400, 300) becomes (0, 0) and (500, 200) becomes (100,
                // 100).
                p.m_baseTarget = {c.F(0) - 400.0f, 300.0f - c.F(1), c.F(2)};
                break;
            case 13:
                p.m_baseEye = {c.F(0) - 400.0f, 300.0f - c.F(1), c.F(2)};
                break;
            case 15:
                p.m_anglesB.z = c.F(0);
                break;
            case 16:
                p.m_anglesB.x = c.F(0);
                break;
            case 17:
                // Yaw is negated here and in CmdCameraYaw; the two signs have to stay alike or the
                // presets would differ from playback.
                p.m_anglesB.y = -c.F(0);
                break;
            case 18:
                p.m_anglesA = {c.F(0), -c.F(1), c.F(2)};
                break;
            case 19:
                p.m_distance = c.F(0);
                break;
            default:
                break;
        }
    }
    return cameras;
}

// The format must take exactly one integer, as the %d in AudioPlay does.
void ShowVxoErrorBox(const SSrcLocation* at, UINT flags, const WCHAR* format, INT32 value) {
    LogMessageBox(at, g_hMainWnd, flags, g_GameTitle, format, value);
}

// Sounds.

VxoSoundRecord::VxoSoundRecord() = default;
VxoSoundRecord::~VxoSoundRecord() {
    if (list)
        list->Release();
}

// The pointer holds until ReleaseVxoSoundRecords deletes the table; loading further sounds does
// not move the records.
VxoSoundRecord* GetVxoSoundRecord(INT32 index) {
    if (index < 0 || static_cast<DWORD>(index) >= g_soundCount || !g_sounds)
        return nullptr;
    return &g_sounds[index];
}

// Indexes kept in sound slots are not reset here. They find no record until sounds are loaded
// again, and may then refer to a different sound.
void ReleaseVxoSoundRecords() {
    delete[] g_sounds;
    g_sounds = nullptr;
    g_soundCount = 0;
}

bool CTestVXOPlay::CreateSoundStatics(COVlist* list, int n) {
    return list && list->Create(n);
}

// Decodes into the first sound of the list and then duplicates its buffer to the others, so
// CreateSoundStatics must have succeeded on the list beforehand.
bool CTestVXOPlay::LoadArchiveSound(COVlist* list, const WCHAR* archive, const WCHAR* name) {
    WCHAR entry[MAX_PATH];
    mirabu::FormatW(entry, MAX_PATH, u"%s.ogg", name);
    COVStatic* sound = list->GetSound(0);
    if (!sound)
        return false;
    bool loaded = false;
    CPartialFile file;
    bool fromArchive = false;
    // The loose file is tried only if opening the entry fails. An entry that opens but does not
    // decode counts as a failed load.
    if (SUCCEEDED(OpenDataFile(&file, archive, entry, &fromArchive))) {
        LARGE_INTEGER zero = {}, size = {};
        if (SUCCEEDED(file.GetSize(&size)) && SUCCEEDED(file.Seek(&zero, FILE_BEGIN)))
            loaded = sound->OpenHandle(file.GetNativeHandle(), static_cast<DWORD>(size.QuadPart),
                                       true) == 0;
        file.Close();
    } else {
        WCHAR path[MAX_PATH];
        // The loose copy never leaves the sound folder.
        if (SUCCEEDED(BuildLooseDataPath(path, MAX_PATH, archive, entry)))
            loaded = sound->OpenFile(path) == 0;
    }
    return loaded && list->DuplicateBuffers();
}

// Returns the index of an already loaded name, or loads it into the next free record. The result
// is -1 without DirectSound, without a name, when the table cannot be allocated or when it is
// full. A failed load still returns its index, so the name is not tried again and its message box
// appears once.
INT32 CTestVXOPlay::AudioLoad(const WCHAR* name) {
    if (!g_DirectSound.directSound || !name)
        return -1;
    for (DWORD i = 0; i < g_soundCount; ++i) {
        if (g_sounds[i].name == name)
            return static_cast<INT32>(i);
    }
    if (!g_sounds) {
        // The whole table is allocated at once so that it never has to grow, which would move
        // records in use.
        g_sounds = new (std::nothrow) VxoSoundRecord[VXO_SOUND_RECORDS];
        if (!g_sounds)
            return -1;
    }
    if (g_soundCount >= VXO_SOUND_RECORDS) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    // The index is taken before loading, so a record whose load fails keeps its place and
    // AudioPlay can report it.
    const INT32 index = static_cast<INT32>(g_soundCount++);
    VxoSoundRecord& record = g_sounds[index];
    record.name = name;
    record.list.reset(new (std::nothrow) COVlist);
    if (!record.list || !CreateSoundStatics(record.list.get(), 3))
        return index;
    if (!LoadArchiveSound(record.list.get(), kSoundArchive, name)) {
        LogPrintf(SRCLOC, LogLevelError, u"SE load failed : %s", name);
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::AudioLoad",
                      u"効果音読み込み失敗\n ファイル名 = %s\n 代わりのＳＥをロードします", name);
        // The failed sounds are released and created anew before the substitute is loaded into the
        // same record.
        record.list->Release();
        if (CreateSoundStatics(record.list.get(), 3))
            LoadArchiveSound(record.list.get(), kSoundArchive, u"se0000");
    }
    return index;
}

void CTestVXOPlay::AudioPlay(INT32 index) {
    if (m_silent || index < 0)
        return;
    VxoSoundRecord* record = GetVxoSoundRecord(index);
    if (!record)
        return;
    // Checked before the channel setting, so an empty record is reported even while sound effects
    // are switched off.
    if (!record->list || record->list->GetCount() == 0) {
        ShowVxoErrorBox(SRCLOC, MB_ICONWARNING,
                        u"CTestVXOPlay::AudioPlay 関数\nlpSound == NULL, nSoundIndex = %d です。",
                        index);
        return;
    }
    if (!g_SystemInf.IsChannelEnabled(1) || !g_DirectSound.directSound)
        return;
    // The user's setting is cut to 70 percent: 100 becomes 70 and 50 becomes 35.
    const INT32 volume = static_cast<INT32>(g_SystemInf.GetVolume(1) * 70 / 100);
    if (!record->list->Play(VolumeToDecibel(volume), false))
        LogPrintf(SRCLOC, LogLevelError, u"error");
}

// The table is shared by the whole process, so this also stops sounds started by another player
// object.
void CTestVXOPlay::StopAllSounds() {
    for (DWORD i = 0; i < g_soundCount; ++i) {
        if (g_sounds[i].list)
            g_sounds[i].list->StopAll();
    }
}

void CTestVXOPlay::CmdSoundLoad() {
    if (m_command->id != 25)
        return;
    // A failed load stores -1 in the slot, which CmdSoundPlay takes as nothing to play.
    const INT32 index = AudioLoad(m_command->text);
    m_soundSlots.Set(m_slot, index);
}

void CTestVXOPlay::CmdSoundPlay() {
    const INT32 index = m_soundSlots.Get(m_slot);
    if (!m_object || !m_object->m_audible || m_skipping || index < 0)
        return;
    // Sounds of an object marked for random choice are not played here. Their indexes are
    // collected in m_playList, up to VXO_PLAY_LIST of them.
    if (!m_object->m_randomSound) {
        AudioPlay(index);
        return;
    }
    if (m_playCount >= VXO_PLAY_LIST) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    m_playList[m_playCount++] = index;
}

// Camera commands.

CTest3DCamera* CTestVXOPlay::CurrentPreset() {
    if (!m_object)
        return nullptr;
    const INT32 n = m_object->m_camera == -1 ? 0 : m_object->m_camera;
    if (n < 0 || n >= VXO_CAMERA_PRESETS) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return nullptr;
    }
    if (m_mirrored)
        g_sharedCamera.m_mirrored = true;
    return &g_presets[n];
}

// Commands of a camera object that the shared camera is not tracking change their preset alone.
// Otherwise the same value goes to the live camera, and manual control ends unless the caller
// keeps it. Single numbers travel in the x component, which lets one function type serve the
// different fields.
void CTestVXOPlay::CameraShared(void (*apply)(CTest3DCamera&, const D3DXVECTOR3&),
                                const D3DXVECTOR3& v, bool keepManual) {
    if (!m_object || g_sharedCamera.m_tracked != m_object)
        return;
    if (!keepManual)
        g_sharedCamera.SetManual(false);
    apply(g_sharedCamera, v);
}

void CTestVXOPlay::CmdCameraTarget() {
    CTest3DCamera* p = CurrentPreset();
    if (!p)
        return;
    const D3DXVECTOR3 v(Lerp(0, 8) - m_hw, m_hh - Lerp(1, 9), Lerp(2, 10));
    p->m_baseTarget = v;
    // Id 11 leaves manual control on, while id 12 ends it.
    CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_baseTarget = x; }, v,
                 m_command->id == 11);
}

void CTestVXOPlay::CmdCameraEye() {
    CTest3DCamera* p = CurrentPreset();
    if (!p)
        return;
    const D3DXVECTOR3 v(Lerp(0, 8) - m_hw, m_hh - Lerp(1, 9), Lerp(2, 10));
    p->m_baseEye = v;
    CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_baseEye = x; }, v, false);
}

namespace {

// Blends along the shorter arc: from 350 to 10 at t = 0.5 gives 360, where a plain blend would
// swing round to 180.
float NearLerp(float a, float b, float t) {
    VxoNearAngles(&a, &b);
    return a * (1.0f - t) + b * t;
}

} // namespace

void CTestVXOPlay::CmdCameraRoll() {
    if (CTest3DCamera* p = CurrentPreset()) {
        // Plain interpolation on purpose of the range: a record going from 0 to 720 makes two full
        // turns, which NearLerp would not preserve in general.
        p->m_anglesB.z = Lerp(0, 6);
        CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_anglesB.z = x.x; },
                     {p->m_anglesB.z, 0, 0}, false);
    }
}

void CTestVXOPlay::CmdCameraPitch() {
    if (CTest3DCamera* p = CurrentPreset()) {
        p->m_anglesB.x = Lerp(0, 6);
        CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_anglesB.x = x.x; },
                     {p->m_anglesB.x, 0, 0}, false);
    }
}

void CTestVXOPlay::CmdCameraYaw() {
    if (CTest3DCamera* p = CurrentPreset()) {
        p->m_anglesB.y = -Lerp(0, 6);
        CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_anglesB.y = x.x; },
                     {p->m_anglesB.y, 0, 0}, false);
    }
}

void CTestVXOPlay::CmdCameraAngles() {
    CTest3DCamera* p = CurrentPreset();
    if (!p)
        return;
    // Negative word numbers make Lerp return the bare blend factor, which NearLerp then applies to
    // each angle.
    const float t = Lerp(-1, -1);
    const VxoCommandRecord& c = *m_command;
    const D3DXVECTOR3 v(NearLerp(c.F(0), c.F(8), t), -NearLerp(c.F(1), c.F(9), t),
                        NearLerp(c.F(2), c.F(10), t));
    p->m_anglesA = v;
    CameraShared([](CTest3DCamera& cam, const D3DXVECTOR3& x) { cam.m_anglesA = x; }, v, false);
}

void CTestVXOPlay::CmdCameraDistance() {
    if (CTest3DCamera* p = CurrentPreset()) {
        p->m_distance = Lerp(0, 6);
        CameraShared([](CTest3DCamera& c, const D3DXVECTOR3& x) { c.m_distance = x.x; },
                     {p->m_distance, 0, 0}, false);
    }
}

// Starts the shake once, on the first frame of the span, and ShakeStep runs it from there. The end
// time is converted to frames and made relative to the current one: at 60 frames per second, a
// time of 2.0 and a start at frame 30 give 120 - 30 + 1 = 91 steps. The full range is twice the
// half value, which centres the offsets around zero.
void CTestVXOPlay::CmdCameraShake() {
    if (m_currentFrame != m_s)
        return;
    const VxoCommandRecord& c = *m_command;
    const int end = static_cast<int>(Fps() * c.F(1)) - m_currentFrame + 1;
    g_sharedCamera.SetShake(c.I(2), c.I(3), 2 * c.I(3), c.I(4), 2 * c.I(4), c.I(5), 2 * c.I(5), 0,
                            end);
}

// Object commands.

float CTestVXOPlay::Lerp(int fromWord, int toWord) const {
    const float t = m_e == m_s
                        ? 0.0f
                        : static_cast<float>(m_currentFrame - m_s) / static_cast<float>(m_e - m_s);
    if (fromWord < 0)
        return t;
    return m_command->F(fromWord) * (1.0f - t) + m_command->F(toWord) * t;
}

// Flag 0x20 is a requirement: bit 0 of m_branchMode must be set. Flags 0x200, 0x100 and 0x400 are
// alternatives matched against condition bits 1, 2 and 4, and one match is enough. For example,
// 0x120 with branch mode 1 and condition bits 1 fails, because 0x100 looks for bit 2.
bool CTestVXOPlay::ConditionPasses(DWORD flags) const {
    if ((flags & (0x20 | 0x100 | 0x200 | 0x400)) == 0)
        return true;
    if ((flags & 0x20) && (m_branchMode & 1) == 0)
        return false;
    if (((flags & 0x200) && (m_conditionBits & 1)) || ((flags & 0x100) && (m_conditionBits & 2)) ||
        ((flags & 0x400) && (m_conditionBits & 4)))
        return true;
    return (flags & (0x100 | 0x200 | 0x400)) == 0;
}

namespace {

// The order of the tests decides when several bits are set: 0x103 gives 2, since 0x1 is tested
// first.
DWORD BlendFrom(DWORD selector) {
    if (selector & 0x1)
        return 2;
    if (selector & 0x2)
        return 1;
    if (selector & 0x100)
        return 3;
    if (selector & 0x80)
        return 4;
    return 0;
}

// Clamps before the cast, because converting an out-of-range float to a byte is undefined. The
// fraction is dropped, so 0.5 becomes 127.
BYTE ColourByte(float v) {
    const float b = v * 255.0f;
    return static_cast<BYTE>(b < 0.0f ? 0.0f : (b > 255.0f ? 255.0f : b));
}

} // namespace

// Prepares the current object according to its kind in word 7 and the flags in word 49. Inside a
// sub-motion it hangs the object under the instance's object and inherits its drawing state;
// otherwise it reads that state from the record and attaches the object to its parent or the level
// root. Later handlers depend on the flags and size left here.
void CTestVXOPlay::ObjectSet() {
    CTest3DObject* o = m_object;
    if (!o)
        return;
    const VxoCommandRecord& c = *m_command;
    const DWORD flags = c.p[49];
    const DWORD kind = c.p[7];
    // With m_looped[0] set the object is not built again; only the shadow request and the 0x100000
    // event still take effect.
    if (m_looped[0]) {
        if (flags & 0x1)
            o->m_wantsShadow = true;
        if (flags & 0x100000) {
            m_eventFlags[2] = true;
            if (m_stopAtMarks)
                m_paused = true;
        }
        return;
    }
    // Kind 3 needs no drawing state, just the two flags that CmdSoundPlay reads.
    if (kind == 3) {
        o->m_randomSound = (flags & (0x4000000 | 0x8000000)) != 0;
        o->m_audible = ConditionPasses(flags);
        return;
    }
    o->m_nestLevel = 0;
    CTest3DObject* parent = nullptr;
    if (c.I(9) != -1) {
        // The parent number counts from m_blockBase, so it refers to a slot of the current block.
        // PlaceObject later uses m_hasParent to drop the canvas centring.
        parent = c.I(9) >= 0 ? SlotObject(m_blockBase + c.I(9)) : nullptr;
        if (parent) {
            o->m_hasParent = true;
            o->m_noColorInheritance = true;
        }
    }
    bool linkedPath = false;
    if (m_inSubMotion && m_instance && m_instance->object) {
        CTest3DObject* inst = m_instance->object;
        CTest3DObject* base = parent ? parent : inst;
        o->SetBaseObject(base, base->m_poolIndex, false);
        if (!parent && !inst->m_ground)
            inst->m_ground = o;
        o->m_blendMode = inst->m_blendMode;
        o->m_drawLink.SetBaseObject(&inst->m_drawLink, false);
        if (inst->m_is2D)
            o->m_is2D = true;
        if (inst->m_firstPass)
            o->m_firstPass = true;
        if (inst->m_depthFunc == 4)
            o->m_depthFunc = 4;
    } else {
        o->m_blendMode = BlendFrom(c.p[44]);
        o->m_visible = true;
        if (flags & 0x1)
            o->m_wantsShadow = true;
        if (flags & 0x800)
            m_pose = true;
        const DWORD events[3] = {0x4000, 0x8000, 0x10000};
        for (int i = 0; i < 3; ++i) {
            if (flags & events[i]) {
                // With several event flags the last one becomes the object's event, while
                // m_eventBits gathers them: 0xC000 leaves event 2 and sets bits 1 and 2.
                o->m_event = i + 1;
                m_eventBits |= 1u << (i + 1);
            }
        }
        if (flags & 0x20000)
            m_positionObject = o;
        const DWORD eventFlags[5] = {0x40000, 0x80000, 0x100000, 0x400000, 0x800000};
        for (int i = 0; i < 5; ++i) {
            if (flags & eventFlags[i])
                m_eventFlags[i] = true;
        }
        if ((flags & 0x100000) && m_stopAtMarks)
            m_paused = true;
        o->m_depthFunc = (flags & 0x200000) ? 4 : 8;
        if (flags & (0x4 | 0x1000000 | 0x2000000)) {
            // One slot is chosen even if several of these flags are set: 0x1000000 comes before
            // 0x2000000, and 0x4 counts only without both.
            const int slot = (flags & 0x1000000) ? 1 : (flags & 0x2000000) ? 2 : 0;
            m_stateObjects[slot] = o->m_poolIndex;
            if (slot == 0) {
                o->m_stateKind = 1;
                o->m_cameraTarget = true;
                m_cameraTarget = o;
                m_stateObjectFlag = true;
                // The helper objects are created on first need and then reused, so setting the
                // camera target again does not use up more of the pool.
                if (!m_trackedPosition) {
                    const INT32 index = GetNewObject();
                    m_trackedPosition = GetVxoPoolObject(index);
                }
                for (CTest3DObject*& follower : m_followers) {
                    if (follower)
                        continue;
                    follower = GetVxoPoolObject(GetNewObject());
                    if (follower && m_levelRoot) {
                        follower->SetBaseObject(m_levelRoot, m_levelRoot->m_poolIndex, false);
                        follower->m_drawLink.SetBaseObject(&m_levelRoot->m_drawLink, false);
                    }
                }
                o->SetSize(c.I(5), c.I(6));
                if (CTest3DObject* world = GetVxoPoolObject(0))
                    world->UpdateTree(false);
            }
        }
        if (kind == 1) {
            // SetColor receives words 46, 48, 47 and 45 in that order, which is not the order in
            // the record.
            o->SetColor(ColourByte(c.F(46)), ColourByte(c.F(48)), ColourByte(c.F(47)),
                        ColourByte(c.F(45)));
            o->m_textureRecord = -1;
            const float w = static_cast<float>(c.I(5)), h = static_cast<float>(c.I(6));
            // Without 0x4 the plane spans the size around its centre, so 100 by 60 runs from -50
            // to 50 and from 30 to -30. With 0x4 the full size is used on both sides of the
            // origin.
            if ((c.p[44] & 0x4) == 0) {
                o->m_quad.SetPlane(-w / 2, h / 2, w / 2, -h / 2);
                o->m_quad.CopyTemplate();
                o->m_is2D = true;
            } else {
                o->m_quad.SetPlane(-w, -h, w, h);
            }
            o->m_matrix.SetPosition(0, 0, 0);
            o->m_drawType = 2;
            if (flags & 0x80)
                o->m_firstPass = true;
        } else if (kind == 4) {
            const INT32 n = c.I(10) == -1 ? 0 : c.I(10);
            if (n < -1)
                LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"VXO Play Object Set",
                              u"VXO Play Object Set：カメラのインデックスが不正です Index = %d", n);
            o->m_camera = n;
            o->m_cameraWeight = c.p[11];
            if (n >= 0 && n < VXO_CAMERAS) {
                // The first camera object met becomes the current one and is tracked at once, so
                // camera commands reach the shared camera before a mark selects another.
                if (m_firstCamera < 0) {
                    m_firstCamera = n;
                    m_currentCamera = n;
                    m_currentCameraObject = o;
                    GetVxoSharedCamera().SetTrackedObject(o);
                }
                m_cameras[n] = o;
                ++m_cameraCount;
            } else if (n >= VXO_CAMERAS) {
                LogPrintf(SRCLOC, LogLevelError, u"error");
            }
        }
        o->SetSize(c.I(5), c.I(6));
        if (flags & 0x1040)
            o->m_is2D = true;
        if (flags & (0x1000 | 0x80))
            o->m_firstPass = true;
        // An object whose conditions fail keeps its settings but is not linked under the level
        // root or its parent.
        if (ConditionPasses(flags) && m_levelRoot) {
            CTest3DObject* base = parent ? parent : m_levelRoot;
            o->SetBaseObject(base, base->m_poolIndex, false);
            o->m_drawLink.SetBaseObject(&m_levelRoot->m_drawLink, false);
        }
        linkedPath = true;
    }
    // Kind 7 stands for a whole other motion. An instance records when that motion runs, with
    // times converted to frames: 1.5 at 60 frames per second is frame 90. The object takes the
    // motion's canvas size and is hidden, even if the instance could not be registered.
    if (kind == 7) {
        o->m_blendMode = BlendFrom(c.p[44]);
        const INT32 motion = c.I(8);
        if (m_instanceCount >= VXO_MAX_INSTANCES || motion < 0 ||
            static_cast<DWORD>(motion) >= m_motions.motionCount) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
        } else {
            SVxoInstance& inst = m_instances[m_instanceCount];
            inst.number = static_cast<INT32>(m_instanceCount++);
            inst.startFrame = static_cast<INT32>(c.F(2) * Fps());
            inst.endFrame = static_cast<INT32>(c.F(3) * Fps());
            // A negative start time is raised to frame 0.
            const INT32 own = static_cast<INT32>(c.F(0) * Fps());
            inst.ownStartFrame = own > 0 ? own : 0;
            inst.object = o;
            inst.motion = motion;
            inst.localFrame = 0;
            const VxoMotion& m = m_motions.motions[motion];
            o->SetSize(m.CanvasWidth(), m.CanvasHeight());
        }
        o->m_subMotion = true;
        o->m_visible = false;
        o->m_shown = false;
    }
    o->m_billboard = (flags & 0x2) && (linkedPath || kind == 7);
}

// Finds or loads the image, fits the quad to it and attaches a shadow if ObjectSet asked for one.
// In a sub-motion the texture belongs to the instance's object, and the layer merely borrows it.
void CTestVXOPlay::CmdTexture() {
    CTest3DObject* o = m_object;
    if (!o || m_looped[0] || m_command->id != 2)
        return;
    WCHAR name[MAX_PATH];
    mirabu::FormatW(name, MAX_PATH, u"%s.png", m_command->text);
    // Loaded with the motion's images, or now, as this player's use.
    INT32 index = GetVxoTextureManage().Find(name);
    if (index < 0)
        index = GetTextureRecord(name, this, nullptr, nullptr);
    const VxoTextureRecord* record = GetVxoTextureRecord(index);
    if (!record)
        return;
    CTest3DObject* owner = o;
    if (m_inSubMotion && m_instance && m_instance->object) {
        owner = m_instance->object;
        owner->m_textureRecord = index;
        // The instance's texture is filled here only if it has none yet; CmdShow and CmdAlpha
        // upload the image of the layer that is to be seen.
        if (!owner->m_vtexture)
            UploadTexture(index, owner);
        // The layer's own texture has to go before the pointer is replaced, and m_sharedTexture
        // marks the new pointer as borrowed.
        o->ReleaseVTexture();
        o->m_vtexture = owner->m_vtexture;
        o->m_sharedTexture = true;
    } else {
        UploadTexture(index, o);
    }
    const float size = static_cast<float>(record->textureSize);
    o->m_quad.SetSize(static_cast<float>(record->width), static_cast<float>(record->height), size,
                      size, false);
    if (o->m_is2D)
        o->m_quad.CopyTemplate();
    o->m_textureRecord = index;
    o->m_drawType = 3;
    o->SetSize(record->textureSize, record->textureSize);
    // The shadow waits until now because its size follows the owner's width. Clearing the request
    // keeps a later texture command from asking again.
    if (owner->m_wantsShadow) {
        owner->m_wantsShadow = false;
        AttachShadow(owner, owner->m_width, owner->m_height);
    }
}

// Gives an object at most one shadow, drawn under m_shadowLayer with the common shadow texture. It
// starts with m_visible off, and CmdShow later copies the owner's visibility through
// m_shadowIndex.
void CTestVXOPlay::AttachShadow(CTest3DObject* object, INT32 width, INT32 height) {
    (void)height;
    if (!object || object->m_shadowIndex != -1 || !m_shadowLayer)
        return;
    if (width < 0 || width > 65535) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    CTest3DObject* shadow = GetVxoPoolObject(GetNewObject());
    if (!shadow)
        return;
    // Picks a shadow size from the width: 192 gives 128, 193 gives 256, and anything above 768
    // gives 1024.
    const INT32 size = width <= 192 ? 128 : width <= 384 ? 256 : width <= 768 ? 512 : 1024;
    shadow->m_drawType = 3;
    shadow->SetColor(255, 255, 255, 255);
    shadow->SetSize(size, size);
    if (const VxoTextureRecord* record = GetVxoTextureRecord(g_VxoShadowRecord)) {
        const float t = static_cast<float>(record->textureSize);
        shadow->m_quad.SetSize(static_cast<float>(size), static_cast<float>(size), t, t, false);
        shadow->m_vtexture = g_VxoShadowTexture;
        shadow->m_sharedTexture = true;
        shadow->m_textureRecord = g_VxoShadowRecord;
    } else {
        const float s = static_cast<float>(size);
        shadow->m_quad.SetSize(s, s, s, s, false);
    }
    shadow->SetBaseObject(m_shadowLayer, m_shadowLayer->m_poolIndex, false);
    shadow->m_drawLink.SetBaseObject(&m_shadowLayer->m_drawLink, false);
    shadow->m_shown = object->m_shown;
    shadow->m_visible = false;
    shadow->m_firstPass = true;
    shadow->m_matrixFrozen = true;
    object->m_shadowIndex = shadow->m_poolIndex;
}

// Converts a canvas point to the object's space. With half sizes 400 and 300, the point (500, 200,
// 0) becomes (100, -100, 1) in 2D and (100, 100, 0) in 3D.
void CTestVXOPlay::PlaceObject(const D3DXVECTOR3& p) {
    CTest3DObject* o = m_object;
    D3DXVECTOR3 pos = o->m_is2D ? D3DXVECTOR3(p.x - m_hw, p.y - m_hh, 1.0f)
                                : D3DXVECTOR3(p.x - m_hw, m_hh - p.y, p.z);
    // A child's point is relative to its parent, so the centring is undone: the same point becomes
    // (500, -200, 0) in 3D.
    if (o->m_hasParent) {
        pos.x += m_hw;
        pos.y += o->m_is2D ? m_hh : -m_hh;
    }
    o->m_matrix.SetPosition(pos.x, pos.y, pos.z);
    // Moving the camera target also moves the first child of each follower that has one, which
    // keeps them at the same place.
    if (o == m_cameraTarget) {
        m_targetPosition = pos;
        for (CTest3DObject* follower : m_followers) {
            if (follower && follower->m_firstChild)
                follower->m_firstChild->m_owner->m_matrix.SetPosition(pos.x, pos.y, pos.z);
        }
    }
}

// Makes the pivot relative to the object's centre, so the size must be set first. In a 200 by 100
// object, the point (150, 20) gives (50, -30) in 2D and (50, 30) in 3D, where y points up.
void CTestVXOPlay::SetPivotFromPoint(const D3DXVECTOR3& p) {
    CTest3DObject* o = m_object;
    const float w = static_cast<float>(o->m_width), h = static_cast<float>(o->m_height);
    if (o->m_is2D)
        o->m_matrix.SetPivot(p.x - w / 2, p.y - h / 2, 0.0f);
    else
        o->m_matrix.SetPivot(p.x - w / 2, h / 2 - p.y, p.z);
}

// Builds the curve on the first frame of the span and looks points up afterwards. The buffer
// belongs to the object, one for movement and one for the pivot. If the first frame were skipped,
// the lookup would read whatever the buffer held before.
D3DXVECTOR3 CTestVXOPlay::CurvePoint(int which, bool) {
    CTest3DObject* o = m_object;
    if (which == 0)
        o->AllocPathBuffer();
    else
        o->AllocSecondPathBuffer();
    BYTE* buffer = o->m_path[which];
    if (!buffer)
        return {0, 0, 0};
    SVxoPath* path = reinterpret_cast<SVxoPath*>(buffer);
    const VxoCommandRecord& c = *m_command;
    if (m_currentFrame == m_s) {
        path = new (buffer) SVxoPath;
        const D3DXVECTOR3 p0(c.F(0), c.F(1), c.F(2)), p3(c.F(8), c.F(9), c.F(10));
        path->points[0] = p0;
        // The inner control points are stored as offsets from the nearer end point, so they move
        // along with it.
        path->points[1] = p0 + D3DXVECTOR3(c.F(18), c.F(19), c.F(20));
        path->points[2] = p3 + D3DXVECTOR3(c.F(21), c.F(22), c.F(23));
        path->points[3] = p3;
        INT32 n = m_e - m_s;
        // params has 300 entries. A longer curve is cut to 299 frames, and the clamp on k below
        // then keeps the object at the end point for the rest of the span.
        if (n > 299) {
            LogPrintf(SRCLOC, LogLevelError, u"VXO curve of %d frames cut to 299", n);
            n = 299;
        }
        path->frames = n;
        float lengths[101];
        lengths[0] = 0.0f;
        D3DXVECTOR3 previous = path->points[0];
        for (int i = 1; i <= 100; ++i) {
            const D3DXVECTOR3 q = Bezier(path->points, static_cast<float>(i) * 0.01f);
            // Length is measured in x and y only, so a change in depth does not affect the pacing.
            const D3DXVECTOR2 d(q.x - previous.x, q.y - previous.y);
            lengths[i] = lengths[i - 1] + D3DXVec2Length(&d);
            previous = q;
        }
        path->params[0] = 0.0f;
        // Frames are spread evenly by length rather than by parameter, which keeps the speed
        // nearly constant. With a length of 200 over 50 frames, frame 25 aims for 100 and takes
        // the first of the 100 samples that reaches it.
        for (INT32 k = 1; k < n; ++k) {
            const float goal = static_cast<float>(k) * lengths[100] / static_cast<float>(n);
            int i = 1;
            while (i < 100 && lengths[i] < goal)
                ++i;
            path->params[k] = static_cast<float>(i) * 0.01f;
        }
        // The last frame lands exactly on the end point. A span of one frame keeps params[0] = 0
        // and so stays at the start.
        if (n > 0)
            path->params[n] = 1.0f;
    }
    INT32 k = m_currentFrame - m_s;
    if (k < 0)
        k = 0;
    if (k > path->frames)
        k = path->frames;
    return Bezier(path->points, path->params[k]);
}

void CTestVXOPlay::CmdMoveLinear() {
    if (m_object)
        PlaceObject({Lerp(0, 8), Lerp(1, 9), Lerp(2, 10)});
}

void CTestVXOPlay::CmdMoveCurve() {
    if (m_object && m_s >= 0)
        PlaceObject(CurvePoint(0, false));
}

void CTestVXOPlay::CmdScale() {
    // The record holds percentages: 150 becomes a scale of 1.5.
    if (m_object)
        m_object->m_matrix.SetScale(Lerp(0, 8) / 100, Lerp(1, 9) / 100, Lerp(2, 10) / 100);
}

namespace {

// Reads the rotation back and changes one axis, so that separate X, Y and Z commands on one object
// add up instead of erasing each other.
void SetRotationComponent(CTest3DObject* o, int axis, float value) {
    D3DXVECTOR3 r;
    o->m_matrix.GetRotation(&r);
    (axis == 0 ? r.x : axis == 1 ? r.y : r.z) = value;
    o->m_matrix.SetRotation(r.x, r.y, r.z);
}

} // namespace

void CTestVXOPlay::CmdRotateZ() {
    if (m_object)
        SetRotationComponent(m_object, 2, -Lerp(0, 6));
}

// For the camera target the tilt goes to the first child under m_trackedPosition instead of the
// object itself. Without such a child nothing is turned.
void CTestVXOPlay::CmdRotateX() {
    CTest3DObject* o = m_object;
    if (o && o == m_cameraTarget)
        o = m_trackedPosition && m_trackedPosition->m_firstChild
                ? m_trackedPosition->m_firstChild->m_owner
                : nullptr;
    if (o)
        SetRotationComponent(o, 0, -Lerp(0, 6));
}

void CTestVXOPlay::CmdRotateY() {
    CTest3DObject* o = m_object;
    if (o && o == m_cameraTarget)
        o = m_trackedPosition && m_trackedPosition->m_firstChild
                ? m_trackedPosition->m_firstChild->m_owner
                : nullptr;
    if (o)
        SetRotationComponent(o, 1, Lerp(0, 6));
}

// Writes the base rotation, apart from the rotation set by the single-axis commands. X and Z are
// negated as in those commands, and each angle takes the shorter way.
void CTestVXOPlay::CmdBaseRotation() {
    if (!m_object)
        return;
    const float t = Lerp(-1, -1);
    const VxoCommandRecord& c = *m_command;
    const float x = NearLerp(c.F(0), c.F(8), t), y = NearLerp(c.F(1), c.F(9), t),
                z = NearLerp(c.F(2), c.F(10), t);
    m_object->m_matrix.SetBaseRotation(-x, y, -z);
}

void CTestVXOPlay::CmdPivotLinear() {
    if (m_object && !m_pivotLocked)
        SetPivotFromPoint({Lerp(0, 8), Lerp(1, 9), Lerp(2, 10)});
}

void CTestVXOPlay::CmdPivotCurve() {
    if (m_object && !m_pivotLocked && m_s >= 0)
        SetPivotFromPoint(CurvePoint(1, true));
}

void CTestVXOPlay::CmdAlpha() {
    CTest3DObject* o = m_object;
    if (!o || (o->m_stateKind == 1 && m_looped[0]))
        return;
    const float value = Lerp(0, 6);
    o->SetAlpha(value / 100.0f);
    // A layer that reaches full opacity inside a sub-motion hands its image to the instance's
    // object, which is the one standing for the whole sub-motion.
    if (m_inSubMotion && m_instance && m_instance->object && o->m_shown && value >= 100.0f) {
        CTest3DObject* inst = m_instance->object;
        if (o->m_textureRecord >= 0)
            UploadTexture(o->m_textureRecord, inst);
        if (CTest3DObject* shadow = GetVxoPoolObject(inst->m_shadowIndex))
            shadow->m_shown = o->m_shown;
        if (o->m_shown)
            m_lastShown = inst->m_poolIndex;
    }
}

void CTestVXOPlay::CmdShow() {
    CTest3DObject* o = m_object;
    if (!o || (o->m_stateKind == 1 && m_looped[0]))
        return;
    const bool shown = m_command->p[1] != 0;
    // The object standing for a sub-motion is not shown itself, though its shadow still follows
    // the command.
    o->m_shown = shown && !o->m_subMotion;
    if (CTest3DObject* shadow = GetVxoPoolObject(o->m_shadowIndex)) {
        shadow->m_shown = shown;
        if (!o->m_subMotion)
            shadow->m_visible = o->m_visible;
    }
    if (shown)
        m_lastShown = o->m_poolIndex;
    if (!m_inSubMotion || !m_instance || !m_instance->object)
        return;
    const INT32 since = m_currentFrame - m_s;
    // Several layers may be shown in an instance's first frame, and the one whose span began most
    // recently wins: after an age of 12 frames, an age of 3 replaces it, but not the reverse. On a
    // tie the earlier command keeps its place.
    if (m_instanceFirstFrame) {
        if (since >= m_smallestShow)
            return;
        m_smallestShow = since;
    }
    if (!o->m_shown)
        return;
    CTest3DObject* inst = m_instance->object;
    if (o->m_textureRecord >= 0) {
        inst->m_ground = o;
        const VxoTextureRecord* record = GetVxoTextureRecord(o->m_textureRecord);
        // A size mismatch is only logged; the upload below still goes ahead.
        if (record && inst->m_vtexture &&
            static_cast<INT32>(inst->m_vtexture->GetSize()) != record->textureSize)
            LogPrintf(SRCLOC, LogLevelWarning,
                      u"異なるサイズのテクスチャをリンクしようとしています src = %d dest = %d "
                      u"File = %s",
                      record->textureSize, inst->m_vtexture->GetSize(), u"");
        UploadTexture(o->m_textureRecord, inst);
    }
    if (CTest3DObject* shadow = GetVxoPoolObject(inst->m_shadowIndex))
        shadow->m_shown = shown;
    if (shown)
        m_lastShown = inst->m_poolIndex;
}

// Acts once, on the first frame of its span. A mark on the first camera's object triggers the
// camera choice, a mark on another ordinary object raises its event bit, and a mark on the camera
// target reports the branch point unless the branch mode is 2.
void CTestVXOPlay::CmdMark() {
    CTest3DObject* o = m_object;
    if (!o || m_currentFrame != m_s)
        return;
    if (o->m_stateKind == 0) {
        if (m_firstCamera >= 0 && m_firstCamera < VXO_CAMERAS && m_cameras[m_firstCamera] == o)
            RandomCameraChoice();
        else if (o->m_event > 0)
            m_eventBits |= 1u << o->m_event;
    } else if (o->m_stateKind == 1 && m_branchMode != 2) {
        m_branchReached = true;
    }
}

void CTestVXOPlay::CmdPoint() {
    if (m_currentFrame != m_s)
        return;
    const VxoCommandRecord& c = *m_command;
    // Points are numbered from 1 to 4 in the record; any other number falls back to the first.
    const INT32 n = c.I(4) - 1;
    m_points[n >= 0 && n <= 3 ? n : 0] = {static_cast<float>(c.I(2)), static_cast<float>(c.I(3)),
                                          0.0f};
}

// A number that is out of range or has no object leaves the current camera as it is. With a first
// camera of 1 and a count of 2, numbers 1 and 2 can pass.
void CTestVXOPlay::SelectCamera(INT32 number) {
    if (number < 0 || number >= VXO_CAMERAS || number >= m_cameraCount + m_firstCamera ||
        !m_cameras[number])
        return;
    m_currentCamera = number;
    m_currentCameraObject = m_cameras[number];
    g_sharedCamera.CopyFrom(g_presets[number]);
    g_sharedCamera.SetTrackedObject(m_cameras[number]);
}

// Alternates between choosing and returning: the call after a choice goes back to the first
// camera. Weights are percentages added up along the cameras. With 30 for camera 1 and 20 for
// camera 2, a draw of 0 to 29 picks camera 1, 30 to 49 picks camera 2, and the rest keeps the
// first camera.
void CTestVXOPlay::RandomCameraChoice() {
    if (m_cameraChoiceMade) {
        SelectCamera(m_firstCamera);
        m_cameraChoiceMade = false;
        return;
    }
    const INT32 n = m_cameraCount + m_firstCamera;
    const int r = mirabu::CrtRand() % 100;
    DWORD sum = 0;
    for (INT32 k = 1; k < n && k < VXO_CAMERAS; ++k) {
        sum += m_cameras[k] ? m_cameras[k]->m_cameraWeight : 0;
        if (static_cast<DWORD>(r) < sum) {
            SelectCamera(k);
            m_cameraChoiceMade = true;
            return;
        }
    }
    SelectCamera(m_firstCamera);
    m_cameraChoiceMade = true;
}

// Computes the view on a local array, so presets in use are not disturbed, but building them still
// clears the mark counts and pose flag of m_motions. Each output may be null, and on a bad number
// the outputs stay untouched.
void CTestVXOPlay::GetCameraPresetView(INT32 number, D3DXVECTOR3* eye, D3DXVECTOR3* target,
                                       float* zoom) {
    CTest3DCamera presets[VXO_CAMERA_PRESETS];
    const int count = BuildVxoCameraPresets(&m_motions, presets);
    if (number < 0 || number >= count || number >= VXO_CAMERA_PRESETS) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    presets[number].Update();
    if (eye)
        *eye = presets[number].m_eye;
    if (target)
        *target = presets[number].m_target;
    if (zoom)
        *zoom = presets[number].GetZoom();
}

namespace {

// Ids without an entry, such as 27 or 40, stay null, so a caller has to test the pointer before
// calling. Ids mapped to CmdNothing are known commands that need no work here.
constexpr std::array<VxoCommandHandler, VXO_COMMAND_IDS> BuildCommandTable() {
    std::array<VxoCommandHandler, VXO_COMMAND_IDS> t{};
    t[1] = &CTestVXOPlay::ObjectSet;
    t[2] = &CTestVXOPlay::CmdTexture;
    t[3] = &CTestVXOPlay::CmdMoveLinear;
    t[4] = &CTestVXOPlay::CmdMoveCurve;
    t[5] = &CTestVXOPlay::CmdScale;
    t[6] = &CTestVXOPlay::CmdRotateZ;
    t[7] = &CTestVXOPlay::CmdAlpha;
    t[8] = &CTestVXOPlay::CmdRotateX;
    t[9] = &CTestVXOPlay::CmdRotateY;
    t[10] = &CTestVXOPlay::CmdBaseRotation;
    t[11] = t[12] = &CTestVXOPlay::CmdCameraTarget;
    t[13] = t[14] = &CTestVXOPlay::CmdCameraEye;
    t[15] = &CTestVXOPlay::CmdCameraRoll;
    t[16] = &CTestVXOPlay::CmdCameraPitch;
    t[17] = &CTestVXOPlay::CmdCameraYaw;
    t[18] = &CTestVXOPlay::CmdCameraAngles;
    t[19] = &CTestVXOPlay::CmdCameraDistance;
    for (const DWORD id : {20, 21, 24, 26, 30, 31, 34, 35, 38, 39})
        t[id] = &CTestVXOPlay::CmdNothing;
    t[22] = &CTestVXOPlay::CmdSoundPlay;
    t[23] = &CTestVXOPlay::CmdSoundStop;
    t[25] = &CTestVXOPlay::CmdSoundLoad;
    t[57] = &CTestVXOPlay::CmdShow;
    t[58] = &CTestVXOPlay::CmdPivotLinear;
    t[59] = &CTestVXOPlay::CmdPivotCurve;
    t[60] = &CTestVXOPlay::CmdMark;
    t[61] = &CTestVXOPlay::CmdCameraShake;
    t[62] = &CTestVXOPlay::CmdPoint;
    return t;
}

} // namespace

// Indexed directly by command id, so an id has to be below VXO_COMMAND_IDS before it is looked up.
const std::array<VxoCommandHandler, VXO_COMMAND_IDS> VxoCommandTable = BuildCommandTable();
