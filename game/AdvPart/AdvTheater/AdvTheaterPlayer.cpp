/*
 * Runs a scripted 3D stage: a script creates objects by id, moves them, picks camera presets and
 * puts a background scene behind them. The player's update polls the background's textures, runs
 * the script, then advances background, objects and the shared camera; drawing puts the background
 * down first and the objects over it. A stage object wraps one model and owns at most one timed
 * motion, which writes back through the object's setters or the shared camera. Start must succeed
 * before updates do anything, and a background is drawn only once it is loaded, bound and shown.
 */
#include "game/AdvPart/AdvTheater/AdvTheaterPlayer.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include <vector>

#include "common/directgraphics/DirectGraphics.h"
#include "common/utilitys/DataFile.h"
#include "common/utilitys/KavUtility.h"
#include "game/AdvPart/AdvTheater/AdvTheaterScriptHandlers.h"
#include "game/GameUtil.h"
#include "lib/app/File.h"
#include "common/scenariocontrol/StdCommands.h"
#include "lib/app/Logger.h"

namespace {

// The archive of the background scenes.
constexpr const WCHAR* kBackgroundArchive = u"btf.arc";

// Takes the caller's source location, so the log names the method that found no root object and
// not this helper.
HRESULT NoRoot(const SSrcLocation* at) {
    return LogPrintfHr(HR_NO_MORE_ITEMS, at, LogLevelError, u"error");
}

void Copy3(float out[3], const D3DXVECTOR3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

} // namespace

// ---- stage object

CAdvTheaterVxo::~CAdvTheaterVxo() {
    // The motion goes without Finish, so its end state isn't applied to an object that is about to
    // vanish. ReleaseMotion is the path that does apply it.
    delete motion;
    motion = nullptr;
    vxo.ReleaseObjects();
    vxo.Unload();
}

CTest3DObject* CAdvTheaterVxo::Root() const {
    return vxo.GetRootObject();
}

void CAdvTheaterVxo::Init(DWORD newId) {
    // Must come before the model is released, because Finish may still write the end state into
    // the object.
    ReleaseMotion();
    vxo.ReleaseObjects();
    vxo.Unload();
    updated = playing = messageRaised = false;
    vxo.InitShared(false);
    id = newId;
}

HRESULT CAdvTheaterVxo::Load(const WCHAR* file, const WCHAR* motionName, const WCHAR* picture) {
    HRESULT hr = vxo.Start(file, motionName, nullptr, nullptr);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    // Goes straight to the model and not through this class's Update, so `updated` stays false and
    // the camera queries keep reading the loaded presets until Play or a playing update.
    vxo.Update(0, false, false);
    if (picture != nullptr && picture[0] != 0) {
        vxo.SetLayerTexture(picture, 1);
        CArchiveReader source;
        hr = OpenDataFile(&source, CTestVXOPlay::GetImageArchive(), picture, nullptr);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
        POINT origin{};
        hr = ReadKavOriginFromFile(&origin, &source);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
        // The picture is shifted by its stored origin: x as it is, y halved and negated. An origin
        // of (40, 100) gives x = 40 and y = -50.
        vxo.SetLayerQuad(static_cast<float>(origin.x), -(static_cast<float>(origin.y) * 0.5f), 0.0f,
                         1);
        vxo.SetSubObjectPosition(0.0f, -124.0f, 128.0f);
    }
    vxo.SetPosition(0.0f, 0.0f, 0.0f);
    vxo.SetScale(1.0f, 1.0f, 1.0f);
    // A loaded object starts hidden with alpha 0; it shows after SetVisible or an opacity change.
    // Only SetVisible keeps the `visible` flag in step with the alpha.
    visible = false;
    if (CTest3DObject* root = Root()) {
        root->SetAlpha(0.0f);
    }
    vxo.SetLoop(loop);
    messageRaised = false;
    return S_OK;
}

HRESULT CAdvTheaterVxo::Update(DWORD ms) {
    // The message flag lasts for one update: it is cleared here and raised again only if this
    // advance meets the event.
    messageRaised = false;
    if (playing) {
        vxo.Update(ms, false, false);
        updated = true;
        if (vxo.IsEventBit3()) {
            LogPrintf(SRCLOC, LogLevelInfo, u"台詞 : Vxo=%u", id);
            messageRaised = true;
        }
    }
    // Motions advance whether or not the model is playing, so an object can be moved or faded
    // while its animation stands still. Once finished, the motion is released, which runs Finish
    // and so lands exactly on the end state even if the last step overshot the duration.
    if (motion != nullptr) {
        const HRESULT hr = motion->Update(ms);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
        if (motion->IsFinished()) {
            return ReleaseMotion();
        }
    }
    return S_OK;
}

void CAdvTheaterVxo::Play() {
    playing = true;
    // An advance by 0 ms applies the first state at once and sets `updated`, after which camera
    // queries use the shared camera. It can already raise the message flag.
    Update(0);
}

// Stops the animation and marks the model as finished. A motion held by the object isn't touched
// and goes on in Update.
void CAdvTheaterVxo::ForceEnd() {
    playing = false;
    vxo.m_finished = true;
}

HRESULT CAdvTheaterVxo::SetVisible(bool on) {
    CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    visible = on;
    root->SetAlpha(on ? 1.0f : 0.0f);
    return S_OK;
}

HRESULT CAdvTheaterVxo::SetPosition(const float value[3]) {
    if (value == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (Root() == nullptr) {
        return NoRoot(SRCLOC);
    }
    // Callers work in stage coordinates, while the model is stored lower by kTheaterYOffset. A
    // given y equal to kTheaterYOffset is stored as 0, and GetPosition adds the offset back, so
    // the pair round-trips. Changing one side alone would make relative moves drift.
    vxo.SetPosition(value[0], value[1] - kTheaterYOffset, value[2]);
    return S_OK;
}

HRESULT CAdvTheaterVxo::GetPosition(float out[3]) const {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    Copy3(out, root->m_matrix.m_position);
    out[1] += kTheaterYOffset;
    return S_OK;
}

HRESULT CAdvTheaterVxo::SetScale(const float value[3]) {
    if (value == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (Root() == nullptr) {
        return NoRoot(SRCLOC);
    }
    vxo.SetScale(value[0], value[1], value[2]);
    return S_OK;
}

HRESULT CAdvTheaterVxo::GetScale(float out[3]) const {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    Copy3(out, root->m_matrix.m_scale);
    return S_OK;
}

HRESULT CAdvTheaterVxo::SetRotation(const float value[3]) {
    if (value == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    root->m_matrix.SetRotation(value[0], value[1], value[2]);
    // The second object (the picture) turns with the root about y and z.
    if (CTest3DObject* second = vxo.GetLayerObject(1)) {
        D3DXVECTOR3 angles;
        // The picture's own x angle is read first and written back, so a tilt of the root about x
        // doesn't tilt the picture.
        second->m_matrix.GetRotation(&angles);
        second->m_matrix.SetRotation(angles.x, value[1], value[2]);
    }
    return S_OK;
}

HRESULT CAdvTheaterVxo::GetRotation(float out[3]) const {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    D3DXVECTOR3 angles;
    root->m_matrix.GetRotation(&angles);
    Copy3(out, angles);
    return S_OK;
}

HRESULT CAdvTheaterVxo::GetOpacity(float* out) const {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    const CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    *out = static_cast<float>(root->m_color.a);
    return S_OK;
}

HRESULT CAdvTheaterVxo::SetOpacity(float value0to255) {
    // Turns the 0 to 255 scale into a ratio: 51 becomes 0.2 and 255 becomes 1.0. Values outside
    // the range aren't clamped here.
    return SetOpacityRatio(value0to255 / 255.0f);
}

HRESULT CAdvTheaterVxo::SetOpacityRatio(float ratio) {
    CTest3DObject* root = Root();
    if (root == nullptr) {
        return NoRoot(SRCLOC);
    }
    root->SetAlpha(ratio);
    if (CTest3DObject* second = vxo.GetLayerObject(1)) {
        second->SetAlpha(ratio);
    }
    return S_OK;
}

DWORD CAdvTheaterVxo::GetCameraCount() {
    if (updated) {
        return static_cast<DWORD>(std::max(vxo.GetCameraCount(), 0));
    }
    // Before the first advance the presets come from the loaded motion itself.
    CTest3DCamera presets[VXO_CAMERA_PRESETS];
    // The count is held between 0 and the array size, so a negative result reads as no presets and
    // the cast to DWORD can't turn it into a huge number.
    return static_cast<DWORD>(
        std::clamp(BuildVxoCameraPresets(&vxo.GetMotionSet(), presets), 0, VXO_CAMERA_PRESETS));
}

DWORD CAdvTheaterVxo::GetCameraIndex() const {
    return static_cast<DWORD>(vxo.GetCameraNumber());
}

HRESULT CAdvTheaterVxo::SelectCamera(DWORD index) {
    const DWORD cameras = GetCameraCount();
    if (cameras == 0) {
        return LogPrintfHr(HR_NO_MORE_ITEMS, SRCLOC, LogLevelError, u"error");
    }
    // Valid indexes run from 0 to the count minus one: with three presets, 2 is accepted and 3
    // gives HR_NOT_FOUND. An object with no presets has already left with HR_NO_MORE_ITEMS.
    if (index >= cameras) {
        return LogPrintfHr(HR_NOT_FOUND, SRCLOC, LogLevelError, u"error");
    }
    vxo.SelectCamera(static_cast<INT32>(index));
    return S_OK;
}

// Before the first advance the values come from this object's current preset; afterwards they come
// from the camera shared by the stage. A null output pointer just skips that value.
HRESULT CAdvTheaterVxo::GetCameraState(float eye[3], float target[3], float* zoom) {
    D3DXVECTOR3 e(0.0f, 0.0f, 0.0f), t(0.0f, 0.0f, 0.0f);
    float z = 0.0f;
    if (updated) {
        // The view as the next drawing computes it: a preset just selected shows at once.
        CTest3DCamera& camera = GetVxoSharedCamera();
        camera.Update();
        e = camera.m_eye;
        t = camera.m_target;
        z = camera.GetZoom();
    } else {
        vxo.GetCameraPresetView(vxo.GetCameraNumber(), &e, &t, &z);
    }
    if (eye != nullptr) {
        Copy3(eye, e);
    }
    if (target != nullptr) {
        Copy3(target, t);
    }
    if (zoom != nullptr) {
        *zoom = z;
    }
    return S_OK;
}

// A null argument leaves that part of the camera as it is. Giving an eye or a target switches the
// shared camera to manual; giving only a zoom doesn't.
void CAdvTheaterVxo::SetCamera(const float eye[3], const float target[3], const float* zoom) {
    CTest3DCamera& camera = GetVxoSharedCamera();
    if (eye != nullptr) {
        camera.SetManual(true);
        camera.SetEye(eye[0], eye[1], eye[2]);
    }
    if (target != nullptr) {
        camera.SetManual(true);
        camera.SetTarget(target[0], target[1], target[2]);
    }
    if (zoom != nullptr) {
        camera.SetZoom(*zoom);
    }
}

// Takes ownership of `next`, and null simply ends the current motion. The old motion is finished
// and deleted first, so `next` must not be the motion already held. A failed Finish is returned,
// yet the new motion is installed all the same.
HRESULT CAdvTheaterVxo::SetMotion(IAdvTheaterVxoMotion* next) {
    const HRESULT hr = ReleaseMotion();
    motion = next;
    if (motion != nullptr) {
        motion->object = this;
    }
    return hr;
}

HRESULT CAdvTheaterVxo::ReleaseMotion() {
    if (motion == nullptr) {
        return S_OK;
    }
    // Finish needs the object pointer to write the end state, so it runs before the pointer is
    // cleared. A failure is logged and returned, but the motion is deleted anyway.
    HRESULT hr = motion->Finish();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    motion->object = nullptr;
    delete motion;
    motion = nullptr;
    return hr;
}

bool CAdvTheaterVxo::IsMotionDone() {
    // Swings report that they run forever, so an object with one isn't done until the motion is
    // replaced or released.
    return motion == nullptr || !motion->IsRunning();
}

// ---- player

CAdvTheaterPlayer::CAdvTheaterPlayer() = default;

CAdvTheaterPlayer::~CAdvTheaterPlayer() {
    // Stage objects and background go before the master object and the texture cache they may draw
    // on.
    Reset();
    if (CTestVXOPlay::IsSharedReady()) {
        master.ReleaseObjects();
    }
    CTestVXOPlay::ReleaseTextureCache();
}

HRESULT CAdvTheaterPlayer::Initialize() {
    HRESULT hr = Stop();
    if (FAILED(hr)) {
        return hr;
    }
    master.InitShared(false);
    GetVxoSharedCamera().Reset(0);
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Stop() {
    HRESULT hr = Reset();
    if (CTestVXOPlay::IsSharedReady()) {
        master.ReleaseObjects();
        master.Unload();
    }
    CTestVXOPlay::ReleaseTextureCache();
    paused = false;
    return hr;
}

HRESULT CAdvTheaterPlayer::Start(const WCHAR* scriptName) {
    if (scriptName == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = Reset();
    if (SUCCEEDED(hr)) {
        hr = globalVars.Create(1, nullptr);
    }
    if (SUCCEEDED(hr)) {
        hr = localVars.Create(1, nullptr);
    }
    if (SUCCEEDED(hr)) {
        // The script receives pointers to both variable stores and to this player, so they must
        // outlive it; Reset clears the script before releasing the stores.
        hr = script.Setup(&globalVars, &localVars, 1, GetAdvTheaterCommandTable(),
                          kAdvTheaterCommandCount, this);
    }
    if (SUCCEEDED(hr)) {
        hr = script.Load(scriptName);
    }
    // Reset has already cleared `started`, so after a failure here Update does nothing until a
    // later Start succeeds.
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    started = true;
    scriptEnded = false;
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Reset() {
    script.Clear();
    globalVars.Release();
    localVars.Release();
    DeleteAllVxo();
    ReleaseBackground();
    started = scriptEnded = false;
    waitId = kTheaterNoWait;
    skip = false;
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Update(DWORD elapsedMs) {
    if (!started) {
        return S_OK;
    }
    HRESULT hr = S_OK;
    if (bgLoaded && !bgBound) {
        // While textures are still loading this gives 1, which isn't a failure code, so the script
        // and the objects carry on meanwhile.
        hr = PollBackground();
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    // The script runs before the objects advance, so the motions it starts get this frame's time,
    // and a message raised by an object's advance is seen by the script in the next frame.
    if (!scriptEnded) {
        hr = script.Run();
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    if (bgLoaded) {
        background.Animate(elapsedMs);
    }
    for (auto& [id, object] : objects) {
        object->Update(elapsedMs);
    }
    CTest3DCamera& camera = GetVxoSharedCamera();
    camera.InterpolateStep();
    camera.ShakeStep();
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Draw() {
    CTest3DCamera& camera = GetVxoSharedCamera();
    camera.Update();
    auto resetDevice = [] {
        g_Graphics.ResetViewport();
        g_Graphics.ResetTransforms();
        g_Graphics.RestoreDefaultStates();
    };
    // ShowBackground may be called while textures are still loading; the scene then appears once
    // they are bound.
    if (bgVisible && bgBound) {
        resetDevice();
        g_Graphics.SetMultiSampleAntiAlias(TRUE);
        if (CVGSCamera* view = background.GetCamera(-1)) {
            view->SetEye(&camera.m_eye);
            view->SetTarget(&camera.m_target);
            view->SetRoll(camera.m_roll);
            view->SetOffset(0.0f, kTheaterYOffset, 0.0f);
            view->Apply(g_Graphics.GetDevice());
        }
        const HRESULT hr = background.Draw(TRUE, nullptr);
        // Resets the device before the result is checked, so a failed background draw doesn't
        // leave its states behind.
        resetDevice();
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    resetDevice();
    g_Graphics.SetMultiSampleAntiAlias(TRUE);
    // The farthest object is linked first as first child, so the world's children run from the
    // nearest object to the farthest.
    const D3DXVECTOR3 eye = camera.m_eye;
    std::vector<std::pair<CAdvTheaterVxo*, float>> order;
    order.reserve(objects.size());
    for (auto& [id, object] : objects) {
        float p[3] = {};
        object->GetPosition(p);
        const float dx = p[0] - eye.x, dy = p[1] - eye.y, dz = p[2] - eye.z;
        order.emplace_back(object, std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    // Distances 10, 30 and 20 are linked as 30, 20, 10; each goes in front of the last, so the
    // children read 10, 20, 30. The stable sort keeps objects at equal distance in a fixed order,
    // so they don't swap between frames.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (auto& [object, distance] : order) {
        object->vxo.LinkToWorld(true);
    }
    master.Draw();
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Pause() {
    if (bgBound) {
        background.SurrenderTextures();
    }
    CTestVXOPlay::SurrenderAllObjectTextures();
    paused = true;
    return S_OK;
}

HRESULT CAdvTheaterPlayer::Resume() {
    if (bgBound) {
        // If binding fails, `paused` stays true and the objects' textures aren't restored yet.
        const HRESULT hr = background.BindTextures(nullptr);
        if (FAILED(hr)) {
            return ScriptLogFailure(SRCLOC, hr);
        }
    }
    CTestVXOPlay::RestoreAllObjectTextures();
    paused = false;
    return S_OK;
}

HRESULT CAdvTheaterPlayer::PauseForRestore() {
    if (bgBound) {
        background.RequestTextureRestore();
    }
    CTestVXOPlay::SurrenderAllObjectTextures();
    paused = true;
    return S_OK;
}

void CAdvTheaterPlayer::ResetViewRecord() {
    for (int i = 1; i < 7; ++i) {
        viewRecord[i] = 0.0f;
    }
    viewRecord[6] = 1.0f;
}

HRESULT CAdvTheaterPlayer::CreateVxo(DWORD id, const WCHAR* file, const WCHAR* motionName,
                                     const WCHAR* picture, bool a, bool loopOn, bool b) {
    if (file == nullptr || motionName == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    if (objects.count(id) != 0) {
        return LogPrintfHr(HR_OBJECT_EXISTS, SRCLOC, LogLevelError, u"error");
    }
    auto* object = new (std::nothrow) CAdvTheaterVxo;
    if (object == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    object->flagA = a;
    object->loop = loopOn;
    object->flagB = b;
    // The map owns the object before Load runs, so DeleteVxo or DeleteAllVxo frees it even when
    // loading fails.
    objects[id] = object;
    object->Init(id);
    return object->Load(file, motionName, picture);
}

HRESULT CAdvTheaterPlayer::DeleteVxo(DWORD id) {
    const auto it = objects.find(id);
    if (it == objects.end()) {
        return HR_NOT_FOUND;
    }
    delete it->second;
    objects.erase(it);
    return S_OK;
}

CAdvTheaterVxo* CAdvTheaterPlayer::FindVxo(DWORD id) {
    const auto it = objects.find(id);
    return it != objects.end() ? it->second : nullptr;
}

void CAdvTheaterPlayer::DeleteAllVxo() {
    for (auto& [id, object] : objects) {
        delete object;
    }
    objects.clear();
}

HRESULT CAdvTheaterPlayer::LoadBackground(const WCHAR* name, bool) {
    if (name == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    ReleaseBackground();
    g_Graphics.RestoreDefaultStates();
    g_Graphics.ResetViewport();
    g_Graphics.SetMultiSampleAntiAlias(TRUE);
    std::u16string file = name;
    file += u".vgs";
    // The comparison counts the extension and keeps one unit for the terminator: with a limit of
    // 32, a name of 27 units plus ".vgs" makes 31 and fits.
    if (file.size() >= CVGSKVScene::kNameUnits) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    HRESULT hr = background.Load(kBackgroundArchive, file.c_str(),
                                 g_Graphics.IsHardwareVertexProcessing(), false);
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    DWORD mag = 0, min = 0, anisotropy = 0;
    g_Graphics.GetTextureFilter(&mag, &min, &anisotropy);
    background.SetTextureFilter(mag, min);
    if (CVGSCamera* view = background.GetCamera(-1)) {
        view->SetEye(0.0f, 100.0f, -100.0f);
        view->SetTarget(0.0f, 0.0f, 0.0f);
    }
    // A scene with a bloom element glows through the game's shared work textures.
    background.SetupBloom(&g_BloomTexture1, &g_BloomTexture2);
    background.SelectLight(-1);
    background.SelectFog(-1);
    bgLoaded = true;
    return S_OK;
}

// Returns 0 once the textures are bound, 1 while they are still loading, or a failure code. Meshes
// are prepared only after binding, and later calls return at once.
HRESULT CAdvTheaterPlayer::PollBackground() {
    if (bgBound) {
        return 0;
    }
    HRESULT result = S_OK;
    if (background.PollTextures(&result) == 0) {
        return FAILED(result) ? result : 1;
    }
    if (FAILED(result)) {
        return result;
    }
    bgBound = true;
    HRESULT hr = background.BindTextures(nullptr);
    if (SUCCEEDED(hr)) {
        hr = background.PrepareMeshes();
    }
    if (FAILED(hr)) {
        return ScriptLogFailure(SRCLOC, hr);
    }
    background.SetRepeat(2, 1, 1);
    return 0;
}

void CAdvTheaterPlayer::ReleaseBackground() {
    background.Release();
    bgLoaded = bgVisible = bgBound = false;
}

void CAdvTheaterPlayer::ShowBackground(bool on) {
    if (bgLoaded) {
        bgVisible = on;
    }
}

HRESULT CAdvTheaterPlayer::ScriptNext() {
    bool reachedEnd = false;
    const HRESULT hr = script.Next(&reachedEnd, 0);
    // The end is recorded whatever the result code says. Update then stops running the script,
    // while objects, background and camera go on.
    if (reachedEnd) {
        scriptEnded = true;
    }
    return hr;
}

HRESULT CAdvTheaterPlayer::GetCameraEye(float out[3]) {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    Copy3(out, GetVxoSharedCamera().m_eye);
    return S_OK;
}

HRESULT CreateAdvTheaterPlayer(IAdvTheater** out) {
    if (out == nullptr) {
        return LogPrintfHr(E_INVALIDARG, SRCLOC, LogLevelError, u"error");
    }
    auto* player = new (std::nothrow) CAdvTheaterPlayer;
    if (player == nullptr) {
        return LogPrintfHr(E_OUTOFMEMORY, SRCLOC, LogLevelError, u"error");
    }
    const HRESULT hr = player->Initialize();
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        delete player;
        return hr;
    }
    *out = player;
    return S_OK;
}

void ReleaseVxoTexturesById(CAdvTheaterPlayer* player, DWORD id) {
    if (CAdvTheaterVxo* object = player != nullptr ? player->FindVxo(id) : nullptr) {
        object->vxo.ReleaseTextures();
    }
}
