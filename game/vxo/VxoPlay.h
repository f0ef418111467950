// The VXO player: reads a motion through the pack names all players share and advances it 30
// steps per second from the elapsed milliseconds it is given.
#pragma once

#include "common/effectcontrol/screeneffect/VxoPlayer.h"
#include "game/vxo/Test3DObject.h"
#include "game/vxo/VxoCommand.h"
#include "game/vxo/VxoFileRead.h"
#include "game/vxo/VxoTextureNameList.h"
#include "platform/base/WinError.h"

constexpr float VXO_STEPS_PER_SECOND = 30.0f;

// trunc((seconds + 0.001) x fps).
int VxoSecondsToFrame(float seconds, float fps = VXO_STEPS_PER_SECOND);
// The step on which a motion of that length ends: trunc(length x 30 + 0.01).
int VxoMotionEndStep(float lengthSeconds);
// The steps an update runs. A zero accumulator runs one step whatever the elapsed value; an
// elapsed value of -1 forces one step.
DWORD VxoAccumulateSteps(DWORD* accumulator, DWORD elapsed);

constexpr DWORD VXO_SLOT_COUNT = 142180;
constexpr DWORD VXO_SLOT_BLOCK = 256;

// A slot table of the player: slot -> index, -1 for empty. Blocks of 256 slots are made on
// their first write, so a battle's hundreds of players stay small; slots past the table are
// refused (logged once).
class CVxoSlotTable {
public:
    CVxoSlotTable() = default;
    ~CVxoSlotTable() { Clear(); }
    CVxoSlotTable(const CVxoSlotTable&) = delete;
    CVxoSlotTable& operator=(const CVxoSlotTable&) = delete;

    INT32 Get(INT32 slot) const;
    // False for a slot outside the table or when memory runs out.
    bool Set(INT32 slot, INT32 value);
    // Every slot empty again.
    void Clear();

private:
    static constexpr DWORD kBlocks = (VXO_SLOT_COUNT + VXO_SLOT_BLOCK - 1) / VXO_SLOT_BLOCK;
    INT32* m_blocks[kBlocks] = {};
    bool m_loggedRange = false;
};

constexpr DWORD VXO_MAX_LEVELS = 100;
constexpr DWORD VXO_MAX_INSTANCES = 110;
constexpr DWORD VXO_TEXTURE_RECORDS = 2048;
constexpr DWORD VXO_PLAY_LIST = 10;
constexpr INT32 VXO_CAMERAS = 20;

// A sub-motion playing inside the motion: frames of the motion, its object and its motion.
struct SVxoInstance {
    INT32 localFrame = 0, startFrame = 0, endFrame = 0, ownStartFrame = 0;
    CTest3DObject* object = nullptr;
    INT32 motion = -1;
    INT32 number = 0;
};

class CTestVXOPlay {
public:
    CTestVXOPlay();
    ~CTestVXOPlay();
    CTestVXOPlay(const CTestVXOPlay&) = delete;
    CTestVXOPlay& operator=(const CTestVXOPlay&) = delete;

    // The image archive and the VXO pack of the following reads, shared by all players.
    static const WCHAR* SetPackNames(const WCHAR* imageArchive, const WCHAR* pack);
    static const WCHAR* GetImageArchive();
    static const WCHAR* GetPackName();

    // Life cycle.
    void ResetState();
    void InitShared(bool keepState);
    static void ReleaseAllShared();
    static bool IsSharedReady();
    // Pool objects are taken lowest index first; none at or past this count was ever taken.
    static DWORD ObjectsEverTaken();
    HRESULT Start(const WCHAR* file, const WCHAR* motion, const WCHAR* listA, const WCHAR* listB);
    HRESULT FileRead(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                     const WCHAR* listB);
    bool Update(DWORD elapsedMs, bool silent, bool skipTreeUpdate);
    void Draw();
    void Stop();
    void StopKeepHold() { Stop(); }
    void Restart(bool asFirstChild);
    void Unload();
    void ReleaseObjects();

    // Textures.
    static INT32 GetTextureRecord(const WCHAR* name, CTestVXOPlay* player, bool* isNew,
                                  bool* loaded);
    HRESULT LoadTextures(const WCHAR* imageArchive, DWORD unused, bool async, DWORD* jobId);
    void LoadTexturesNow();
    DWORD PollTextureJob(DWORD jobId);
    void ReleaseTextures();
    static void ReleaseTextureCache();
    static void SurrenderAllObjectTextures();
    static void RestoreAllObjectTextures();
    // A device texture of the record's size in the object, holding the record's image.
    static HRESULT UploadTexture(INT32 record, CTest3DObject* object);

    // Sounds.
    static INT32 AudioLoad(const WCHAR* name);
    void AudioPlay(INT32 index);
    static void StopAllSounds();
    static bool CreateSoundStatics(COVlist* list, int n);
    // Decodes "name.ogg" of an archive (or its loose copy) into the list's first sound and
    // duplicates it into the others.
    static bool LoadArchiveSound(COVlist* list, const WCHAR* archive, const WCHAR* name);

    // Control.
    void SetLoop(bool on) { m_loop[0] = on; }
    void SetHold() { m_hold = true; }
    void SetPaused(bool on) { m_paused = on; }
    void TogglePause() { m_paused = !m_paused; }
    void RequestSingleStep() { m_singleStep = true; }
    void SetStopAtMarks(bool on) { m_stopAtMarks = on; }
    void SkipToMark();
    bool TakeSkipEnded();
    void SetMirror(bool on) { m_mirrored = on; }
    void SetVisible(bool on);
    void HideSubObject();
    void ShowSubObject();
    void SetSubObjectPosition(float x, float y, float z);
    void SetSubObjectX(float x);
    void SetPosition(float x, float y, float z);
    void SetScale(float x, float y, float z);
    D3DXVECTOR3 GetScale() const { return m_scale; }
    void SetDrawFront(bool on);
    void LinkToWorld(bool first);
    void SelectCamera(INT32 number);
    void SetLevelRootBasis(const D3DXMATRIX& basis);
    void SetBranch(DWORD mode, DWORD conditionBits);
    SVxoViewport* GetViewport() { return &m_viewport; }
    CTest3DObject* GetRootObject() const { return m_root; }

    // Queries about the last update.
    bool IsEventA() const { return m_eventFlags[0]; }
    bool IsEventB() const { return m_eventFlags[1]; }
    bool IsMarkReached() const { return m_eventFlags[2]; }
    bool IsEventD() const { return m_eventFlags[3]; }
    bool IsEventE() const { return m_eventFlags[4]; }
    bool IsEventBit1() const { return (m_eventBits & 2) != 0; }
    bool IsEventBit2() const { return (m_eventBits & 4) != 0; }
    bool IsEventBit3() const { return (m_eventBits & 8) != 0; }
    DWORD GetEventBits() const { return m_eventBits; }
    bool IsBranchReached() const { return m_branchReached; }
    bool IsPoseFlag() const { return m_pose; }
    bool IsFinished() const { return m_finished; }
    bool IsLoopedThisUpdate() const { return m_loopedThisUpdate; }
    DWORD GetMarkCount() const;
    D3DXVECTOR3 GetMotionPoint(DWORD n) const;
    bool HasPositionObject() const { return m_positionObject != nullptr; }
    INT32 GetPositionObjectX() const;
    INT32 GetStateObject(DWORD n) const { return n < 4 ? m_stateObjects[n] : -1; }
    SIZE GetCanvasSize() const;
    POINT GetRootScreenPosition() const;
    INT32 GetCameraCount() const { return m_cameraCount; }
    INT32 GetCameraNumber() const { return m_currentCamera; }
    INT32 GetLastShownObject() const { return m_lastShown; }
    DWORD GetStepCounter() const { return m_stepCounter; }
    DWORD GetAccumulator() const { return m_accumulator; }
    // The object of a slot of the motion's own block, or null.
    CTest3DObject* GetLayerObject(INT32 layer) const;
    INT32 GetLayerSound(INT32 layer) const { return m_soundSlots.Get(layer); }

    // The theater's operations on the object of a layer.
    void GetCameraPresetView(INT32 number, D3DXVECTOR3* eye, D3DXVECTOR3* target, float* zoom);
    HRESULT SetLayerTexture(const WCHAR* imageName, INT32 layer);
    void SetLayerQuad(float x, float y, float z, INT32 layer);
    SIZE GetLayerTextureSize(INT32 layer) const;
    void SetLayerValueA(float value, INT32 layer);
    void SetLayerValueB(float value, INT32 layer);

    VxoMotionSet& GetMotionSet() { return m_motions; }
    bool IsLoaded() const { return m_loaded; }
    bool IsStarted() const { return m_started; }

    // The command handlers (the command table holds them).
    void ObjectSet();
    void CmdTexture();
    void CmdMoveLinear();
    void CmdMoveCurve();
    void CmdScale();
    void CmdRotateZ();
    void CmdAlpha();
    void CmdRotateX();
    void CmdRotateY();
    void CmdBaseRotation();
    void CmdCameraTarget();
    void CmdCameraEye();
    void CmdCameraRoll();
    void CmdCameraPitch();
    void CmdCameraYaw();
    void CmdCameraAngles();
    void CmdCameraDistance();
    void CmdNothing() {}
    void CmdSoundPlay();
    void CmdSoundStop() { StopAllSounds(); }
    void CmdSoundLoad();
    void CmdShow();
    void CmdPivotLinear();
    void CmdPivotCurve();
    void CmdMark();
    void CmdCameraShake();
    void CmdPoint();

    // Tween of the running command: t = (f - s) / (e - s), 0 when e = s.
    float Lerp(int fromWord, int toWord) const;
    bool ConditionPasses(DWORD flags) const;
    void AttachShadow(CTest3DObject* object, INT32 width, INT32 height);
    void RandomCameraChoice();

private:
    INT32 GetNewObject();
    void UnUseObject(CTest3DObject* object);
    CTest3DObject* SlotObject(INT32 slot);
    void Advance(DWORD elapsedMs, bool silent);
    void Step();
    void ExecuteFrame(INT32 f);
    void RunSubMotion(DWORD i);
    void HideLevelObjects();
    void SetRenderStates(IDirect3DDevice9* device);
    void ApplyRootTransform();
    void PlaceObject(const D3DXVECTOR3& point);
    void SetPivotFromPoint(const D3DXVECTOR3& point);
    D3DXVECTOR3 CurvePoint(int path, bool pivot);
    void CameraShared(void (*apply)(CTest3DCamera&, const D3DXVECTOR3&), const D3DXVECTOR3& v,
                      bool keepManual);
    CTest3DCamera* CurrentPreset();
    float Fps();

public:
    CVXOTextureNameList m_nameList;
    SVxoViewport m_viewport;
    VxoMotionSet m_motions;
    DWORD m_fps = 0;

    bool m_started = false, m_loaded = false, m_paused = false, m_singleStep = false,
         m_mirrored = false, m_skipping = false, m_skipEnded = false, m_finished = false,
         m_motionEnded = false, m_loopedThisUpdate = false, m_hold = false, m_stopAtMarks = false,
         m_silent = false, m_pivotLocked = false, m_drawFront = false;
    bool m_loop[VXO_MAX_LEVELS] = {}, m_looped[VXO_MAX_LEVELS] = {},
         m_levelEnded[VXO_MAX_LEVELS] = {}, m_executed[VXO_MAX_LEVELS] = {};
    DWORD m_stepCounter = 0;
    INT32 m_currentFrame = 0;
    CVxoSlotTable m_objectSlots, m_soundSlots;

    // The running command.
    CTest3DObject* m_object = nullptr;
    INT32 m_slot = -1, m_blockBase = 0;
    VxoCommandRecord* m_command = nullptr;
    INT32 m_s = 0, m_e = 0;
    float m_hw = 0.0f, m_hh = 0.0f;
    bool m_inSubMotion = false;
    SVxoInstance* m_instance = nullptr;
    INT32 m_smallestShow = 0;
    bool m_instanceFirstFrame = false;

    DWORD m_instanceCount = 0;
    SVxoInstance m_instances[VXO_MAX_INSTANCES];
    CTest3DObject* m_levelRoot = nullptr;
    CTest3DObject* m_shadowLayer = nullptr;
    INT32 m_rootIndex = -1;
    CTest3DObject* m_root = nullptr;
    D3DXVECTOR3 m_position{0, 0, 0}, m_scale{1, 1, 1};

    INT32 m_stateObjects[4] = {-1, -1, -1, -1};
    bool m_stateObjectFlag = false;
    CTest3DObject* m_cameraTarget = nullptr;
    CTest3DObject* m_followers[5] = {};
    CTest3DObject* m_trackedPosition = nullptr;
    CTest3DObject* m_positionObject = nullptr;
    D3DXVECTOR3 m_targetPosition{0, 0, 0};
    D3DXVECTOR3 m_points[4] = {};
    INT32 m_lastShown = -1;

    DWORD m_eventBits = 0;
    bool m_eventFlags[5] = {};
    bool m_branchReached = false, m_pose = false;
    DWORD m_branchMode = 0, m_conditionBits = 0;

    CTest3DObject* m_cameras[VXO_CAMERAS] = {};
    INT32 m_cameraCount = 0, m_firstCamera = -1, m_currentCamera = -1;
    CTest3DObject* m_currentCameraObject = nullptr;
    bool m_cameraChoiceMade = false;

    INT32 m_records[VXO_TEXTURE_RECORDS];
    DWORD m_recordCount = 0;
    INT32 m_playList[VXO_PLAY_LIST] = {};
    DWORD m_playCount = 0;
    DWORD m_accumulator = 0;
};

// The screen position of a pool object through the shared camera; (0, 0) for -1.
POINT ProjectVxoObjectToScreen(INT32 poolIndex);
