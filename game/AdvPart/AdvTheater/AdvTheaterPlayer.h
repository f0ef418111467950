// The theater's stage: VXO objects by script id, an optional 3D background scene, the shared
// VXO camera and the theater script that drives them. Positions as the theater reads and writes
// them stand 128 above the VXO root's (y + 128).
#pragma once

#include <map>

#include "common/scenariocontrol/ScenarioVariable.h"
#include "game/AdvPart/AdvTheater/AdvTheaterMotion.h"
#include "game/AdvPart/AdvTheater/AdvTheaterScript.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "game/vxo/VxoPlay.h"

constexpr DWORD kTheaterNoWait = 0xFFFFFFFFu;
constexpr float kTheaterYOffset = 128.0f;

// One stage object: its VXO playback and at most one motion. Copying is deleted because it holds
// its motion by raw pointer, and the player's map and the script's wait works refer to the object
// by address.
class CAdvTheaterVxo {
public:
    CAdvTheaterVxo() = default;
    virtual ~CAdvTheaterVxo();
    CAdvTheaterVxo(const CAdvTheaterVxo&) = delete;
    CAdvTheaterVxo& operator=(const CAdvTheaterVxo&) = delete;

    void Init(DWORD newId);
    // From the pack the theater set; picture (may be empty) goes onto the second object.
    HRESULT Load(const WCHAR* file, const WCHAR* motionName, const WCHAR* picture);
    HRESULT Update(DWORD ms);
    void Play();
    // Clears the flag without touching vxo, so stopping does not by itself make IsEnded true. A
    // script already waiting in ATS_WaitVxo keeps waiting until the VXO reports its end or skip is
    // on.
    void Stop() { playing = false; }
    // ATS_WaitVxoContinue calls this under skip and tests IsEnded right after. If the VXO did not
    // count as finished by then, the script would wait at least one more frame.
    void ForceEnd();
    bool IsPlaying() const { return playing; }
    // Animation waits refuse an object for which this is true, since a loop has no end to wait
    // for.
    bool IsLoop() const { return loop; }
    bool IsEnded() const { return vxo.IsFinished(); }
    bool IsMessageRaised() const { return messageRaised; }

    HRESULT SetVisible(bool on);
    HRESULT SetPosition(const float value[3]);
    HRESULT GetPosition(float out[3]) const;
    HRESULT SetScale(const float value[3]);
    HRESULT GetScale(float out[3]) const;
    // Degrees.
    HRESULT SetRotation(const float value[3]);
    HRESULT GetRotation(float out[3]) const;
    HRESULT GetOpacity(float* out) const;
    HRESULT SetOpacity(float value0to255);
    HRESULT SetOpacityRatio(float ratio);

    // Valid camera indexes run from 0 to this count minus 1. With two cameras,
    // ATS_MoveCameraToPreset accepts 0 and 1 and turns 2 away.
    DWORD GetCameraCount();
    DWORD GetCameraIndex() const;
    HRESULT SelectCamera(DWORD index);
    HRESULT GetCameraState(float eye[3], float target[3], float* zoom);
    void SetCamera(const float eye[3], const float target[3], const float* zoom);

    // Finishes and drops the current motion first; takes the new one (may be null).
    HRESULT SetMotion(IAdvTheaterVxoMotion* next);
    HRESULT ReleaseMotion();
    // Polled each frame by ATS_MotionWaitContinue, under skip directly after ReleaseMotion. An
    // object left without a motion therefore has to count as done.
    bool IsMotionDone();
    IAdvTheaterVxoMotion* GetMotion() const { return motion; }
    void HideSubObject() { vxo.HideSubObject(); }

    DWORD id = 0;
    CTestVXOPlay vxo;
    bool visible = false;
    bool playing = false;
    bool updated = false;
    // Null while the object has no motion. One slot serves all kinds of motion, so a swing and a
    // move cannot run side by side: the later one replaces the earlier.
    IAdvTheaterVxoMotion* motion = nullptr;
    bool messageRaised = false;
    bool flagA = false;
    bool loop = false;
    bool flagB = false;

private:
    CTest3DObject* Root() const;
};

// What the host sees of the theater. Host and script meet through the wait id: SetWait names an
// anchor, the script clears the wait when it passes that anchor, and IsWaiting turns false.
class IAdvTheater {
public:
    virtual ~IAdvTheater() = default;
    virtual HRESULT Initialize() = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT Start(const WCHAR* scriptName) = 0;
    virtual HRESULT Reset() = 0;
    virtual bool IsEnded() = 0;
    virtual HRESULT NotImplemented6() = 0;
    virtual HRESULT NotImplemented7(DWORD a, DWORD b) = 0;
    virtual DWORD GetWaitId() = 0;
    virtual bool IsWaiting() = 0;
    virtual bool IsWaitFor(DWORD anchorId) = 0;
    virtual void ClearWait() = 0;
    virtual void SetWait(DWORD waitId) = 0;
    virtual void SetSkip(bool on) = 0;
    virtual bool IsSkip() = 0;
    virtual HRESULT Update(DWORD elapsedMs) = 0;
    virtual HRESULT Draw() = 0;
    virtual HRESULT OnDeviceLost() = 0;
    virtual HRESULT OnDeviceReset() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Resume() = 0;
    virtual HRESULT PauseForRestore() = 0;
    virtual bool GetExtraFlag() = 0;
    virtual void SetExtraFlag(bool on) = 0;
    virtual void ResetViewRecord() = 0;
    virtual void Reserved25() = 0;
};

// Owns the stage and the script. The script's handlers receive a pointer to this player and act on
// the stage through FindVxo, CreateVxo, the background methods and ScriptNext.
class CAdvTheaterPlayer : public IAdvTheater {
public:
    CAdvTheaterPlayer();
    ~CAdvTheaterPlayer() override;
    CAdvTheaterPlayer(const CAdvTheaterPlayer&) = delete;
    CAdvTheaterPlayer& operator=(const CAdvTheaterPlayer&) = delete;

    HRESULT Initialize() override;
    HRESULT Stop() override;
    HRESULT Start(const WCHAR* scriptName) override;
    HRESULT Reset() override;
    bool IsEnded() override { return scriptEnded; }
    // E_NOTIMPL is a failure code, so a caller testing with FAILED sees an error.
    HRESULT NotImplemented6() override { return E_NOTIMPL; }
    HRESULT NotImplemented7(DWORD, DWORD) override { return E_NOTIMPL; }
    DWORD GetWaitId() override { return waitId; }
    bool IsWaiting() override { return waitId != kTheaterNoWait; }
    // Wait id 0 matches whichever anchor the script reaches first, while 5 matches anchor 5 alone.
    // IsWaiting is tested first so that an anchor numbered 0xFFFFFFFF cannot match the idle value.
    bool IsWaitFor(DWORD anchorId) override {
        return IsWaiting() && (waitId == 0 || waitId == anchorId);
    }
    void ClearWait() override { waitId = kTheaterNoWait; }
    void SetWait(DWORD id) override { waitId = id; }
    void SetSkip(bool on) override { skip = on; }
    bool IsSkip() override { return skip; }
    HRESULT Update(DWORD elapsedMs) override;
    HRESULT Draw() override;
    HRESULT OnDeviceLost() override { return S_OK; }
    HRESULT OnDeviceReset() override { return S_OK; }
    HRESULT Pause() override;
    HRESULT Resume() override;
    HRESULT PauseForRestore() override;
    bool GetExtraFlag() override { return extraFlag; }
    void SetExtraFlag(bool on) override { extraFlag = on; }
    void ResetViewRecord() override;
    void Reserved25() override {}

    // Flags a and b are kept and read by nothing.
    HRESULT CreateVxo(DWORD id, const WCHAR* file, const WCHAR* motionName, const WCHAR* picture,
                      bool a, bool loopOn, bool b);
    HRESULT DeleteVxo(DWORD id);
    // May return null, which callers must check; FindOrReport in the handlers also reports it. The
    // pointer is not owned by the caller.
    CAdvTheaterVxo* FindVxo(DWORD id);
    void DeleteAllVxo();
    // The scene "<name>.vgs" of the battle-field archive, hidden, its textures as jobs.
    HRESULT LoadBackground(const WCHAR* name, bool visibleFlag);
    // 0 ready, 1 textures still loading, a failure.
    HRESULT PollBackground();
    void ReleaseBackground();
    // Only while a background is loaded.
    void ShowBackground(bool on);
    HRESULT ScriptNext();
    HRESULT GetCameraEye(float out[3]);

    bool IsStarted() const { return started; }
    bool IsBackgroundVisible() const { return bgVisible; }
    bool IsBackgroundLoaded() const { return bgLoaded; }
    CAdvTheaterScript& GetScript() { return script; }
    // The map is read-only here, but the objects it points to can still be changed.
    const std::map<DWORD, CAdvTheaterVxo*>& GetObjects() const { return objects; }

private:
    // Keyed by the script's id, so one id names at most one object. ATS_CreateVxo deletes the old
    // holder of an id before it creates the new one.
    std::map<DWORD, CAdvTheaterVxo*> objects;
    CVGSKVScene background;
    // Declared before script, so they are destroyed after it. A script machine set up on them
    // keeps using their value arrays through its parameter access, so keep this order.
    CScenarioVariable globalVars, localVars;
    CAdvTheaterScript script;
    bool started = false;
    bool scriptEnded = false;
    bool bgLoaded = false;
    bool bgVisible = false;
    bool bgBound = false;
    bool paused = false;
    DWORD waitId = kTheaterNoWait;
    bool skip = false;
    CTestVXOPlay master;
    float viewRecord[10] = {6.0f, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    bool extraFlag = false;
};

HRESULT CreateAdvTheaterPlayer(IAdvTheater** out);
// Lets go of the textures the object with that id loaded.
void ReleaseVxoTexturesById(CAdvTheaterPlayer* player, DWORD id);
