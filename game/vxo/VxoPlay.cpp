/*
 * Plays VXO motions, which are lists of timed commands acting on objects in a Direct3D scene.
 * Start reads a file and hangs the player's root under a world root shared by the players. Update
 * turns elapsed milliseconds into whole steps, and each step runs the commands due on that frame,
 * first for the main motion, then for its sub-motions; Draw walks the shared tree. Objects come
 * from one fixed pool and carry the player that took them, so InitShared has to run first.
 * Textures are counted by name in a shared cache.
 */
#include "game/vxo/VxoPlay.h"

#include <algorithm>
#include <cstring>
#include <vector>
#include <new>

#include "common/Folders.h"
#include "common/directgraphics/DirectGraphics.h"
#include "common/utilitys/PngUtility.h"
#include "game/vxo/VxoTexture.h"
#include "game/vxo/VxoTextureManage.h"
#include "common/utilitys/ThreadJob.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Random.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

namespace {

// Before a pack is chosen: the dungeon's.
constexpr WCHAR kDefaultImageArchive[] = u"dgsg.arc";
constexpr WCHAR kDefaultPack[] = u"dgcp";
WCHAR g_imageArchive[MAX_PATH] = u"dgsg.arc";
WCHAR g_packName[MAX_PATH] = u"dgcp";

// The pool array, owned here. Index 0 is the world root, which is why walks that release a
// player's objects start at 1.
CTest3DObject* g_objects = nullptr;
bool g_sharedReady = false;
// Objects are taken lowest index first; none at or past this index was ever taken, so walks
// over the objects in use stop here instead of crossing the whole pool.
DWORD g_objectsTaken = 0;

constexpr WCHAR kShadowImage[] = u"丸影.png";
// A command with id 1 keeps its own times only if its p[49] has at least one of these bits; see
// ExecuteFrame.
constexpr DWORD kCreationTimedFlags = 0x4 | 0x8 | 0x10 | 0xddc800;

CTest3DObject* WorldRoot() {
    return g_objects ? &g_objects[0] : nullptr;
}

} // namespace

// Adds a millisecond before truncating, so a time stored slightly short still reaches its frame:
// 0.0333 s at 30 fps gives 1.029 and frame 1, where the bare product 0.999 would give 0.
int VxoSecondsToFrame(float seconds, float fps) {
    return static_cast<int>((seconds + 0.001f) * fps);
}

int VxoMotionEndStep(float lengthSeconds) {
    return static_cast<int>(lengthSeconds * VXO_STEPS_PER_SECOND + 0.01f);
}

// Returns the steps due at 30 per second and keeps the rest. With 1 stored, 16 ms makes 17 and no
// step; another 17 ms makes 34, one step, and 34 - 33 leaves 1. A jump of 99 ms from 1 makes 100:
// three steps, again with 1 left.
DWORD VxoAccumulateSteps(DWORD* accumulator, DWORD elapsed) {
    // Zero marks a fresh start: one step is due at once, whatever the elapsed time.
    if (*accumulator == 0) {
        *accumulator = 1;
        return 1;
    }
    // Unsigned on purpose: -1 takes one off.
    *accumulator += elapsed;
    if (*accumulator > 33) {
        const DWORD steps = static_cast<DWORD>(static_cast<double>(*accumulator) * 30.0 / 1000.0);
        *accumulator -= 33 * steps;
        return steps;
    }
    // Below the step threshold, -1 still forces one step, so a caller can advance without waiting
    // for time to add up.
    return elapsed == static_cast<DWORD>(-1) ? 1 : 0;
}

// Answers -1 for a slot outside the table, in a block not yet allocated, or never set. Reading
// does not allocate.
INT32 CVxoSlotTable::Get(INT32 slot) const {
    if (slot < 0 || static_cast<DWORD>(slot) >= VXO_SLOT_COUNT)
        return -1;
    const INT32* block = m_blocks[slot / VXO_SLOT_BLOCK];
    return block ? block[slot % VXO_SLOT_BLOCK] : -1;
}

// A block is allocated on the first write into it. Block 0 serves the main motion and block i + 1
// serves sub-motion instance i. False means the value was not stored.
bool CVxoSlotTable::Set(INT32 slot, INT32 value) {
    if (slot < 0 || static_cast<DWORD>(slot) >= VXO_SLOT_COUNT) {
        if (!m_loggedRange) {
            m_loggedRange = true;
            LogPrintf(SRCLOC, LogLevelError, u"VXO slot %d is outside the slot table", slot);
        }
        return false;
    }
    INT32*& block = m_blocks[slot / VXO_SLOT_BLOCK];
    if (!block) {
        block = new (std::nothrow) INT32[VXO_SLOT_BLOCK];
        if (!block)
            return false;
        // The empty mark is -1 because 0 is a real pool index, that of the world root.
        std::fill(block, block + VXO_SLOT_BLOCK, -1);
    }
    block[slot % VXO_SLOT_BLOCK] = value;
    return true;
}

void CVxoSlotTable::Clear() {
    for (INT32*& block : m_blocks) {
        delete[] block;
        block = nullptr;
    }
}

// A null argument leaves that name as it is. The result points to the shared buffer, so its text
// changes with the next pack set.
const WCHAR* CTestVXOPlay::SetPackNames(const WCHAR* imageArchive, const WCHAR* pack) {
    if (imageArchive)
        mirabu::WStrCopy(g_imageArchive, MAX_PATH, imageArchive);
    if (pack)
        mirabu::WStrCopy(g_packName, MAX_PATH, pack);
    return g_packName;
}

const WCHAR* CTestVXOPlay::GetImageArchive() {
    return g_imageArchive;
}
const WCHAR* CTestVXOPlay::GetPackName() {
    return g_packName;
}

// Shared pools.

CTestVXOPlay::CTestVXOPlay() {
    ResetState();
}

CTestVXOPlay::~CTestVXOPlay() {
    // The objects go back to the pool: a destroyed player must not leave them in use.
    if (g_sharedReady) {
        // The walk goes by owner, not by slot, so it also finds objects that no slot refers to,
        // such as the root and the shadow layer.
        for (DWORD i = 1; i < g_objectsTaken; ++i) {
            if (g_objects[i].m_inUse && g_objects[i].m_player == this)
                UnUseObject(&g_objects[i]);
        }
        if (GetVxoSharedCamera().m_tracked && !GetVxoSharedCamera().m_tracked->m_inUse)
            GetVxoSharedCamera().m_tracked = nullptr;
    }
    Unload();
}

// Sets starting values without returning pool objects, so it suits a new player; one already in
// use goes through ReleaseObjects.
void CTestVXOPlay::ResetState() {
    m_started = m_loaded = m_paused = m_singleStep = m_mirrored = m_skipping = false;
    m_skipEnded = m_finished = m_motionEnded = m_loopedThisUpdate = m_hold = false;
    m_stopAtMarks = m_silent = m_pivotLocked = m_drawFront = false;
    for (DWORD i = 0; i < VXO_MAX_LEVELS; ++i)
        m_loop[i] = m_looped[i] = m_levelEnded[i] = m_executed[i] = false;
    m_stepCounter = 0;
    m_currentFrame = 0;
    m_objectSlots.Clear();
    m_soundSlots.Clear();
    m_instanceCount = 0;
    m_levelRoot = m_shadowLayer = m_root = nullptr;
    m_rootIndex = -1;
    m_position = {0, 0, 0};
    m_scale = {1, 1, 1};
    for (INT32& s : m_stateObjects)
        s = -1;
    m_cameraTarget = m_trackedPosition = m_positionObject = nullptr;
    for (CTest3DObject*& f : m_followers)
        f = nullptr;
    for (D3DXVECTOR3& p : m_points)
        p = {0, 0, 0};
    m_lastShown = -1;
    m_eventBits = 0;
    for (bool& e : m_eventFlags)
        e = false;
    m_branchReached = m_pose = false;
    m_branchMode = m_conditionBits = 0;
    for (CTest3DObject*& c : m_cameras)
        c = nullptr;
    m_cameraCount = 0;
    m_firstCamera = m_currentCamera = -1;
    m_currentCameraObject = nullptr;
    m_cameraChoiceMade = false;
    for (INT32& r : m_records)
        r = -1;
    m_recordCount = 0;
    m_playCount = 0;
    m_accumulator = 0;
}

bool CTestVXOPlay::IsSharedReady() {
    return g_sharedReady;
}

DWORD CTestVXOPlay::ObjectsEverTaken() {
    return g_objectsTaken;
}

// Builds the pool if there is none and, unless keepState is set, puts this player back to the
// origin and unit scale with fresh objects. If the pool cannot be allocated, it returns before
// doing either, and a later call tries again.
void CTestVXOPlay::InitShared(bool keepState) {
    if (!g_sharedReady) {
        g_objects = new (std::nothrow) CTest3DObject[VXO_OBJECT_POOL_SIZE];
        if (!g_objects)
            return;
        for (DWORD i = 0; i < VXO_OBJECT_POOL_SIZE; ++i) {
            g_objects[i].m_poolIndex = static_cast<INT32>(i);
            g_objects[i].m_matrix.m_poolIndex = static_cast<INT32>(i);
        }
        SetVxoObjectPool(g_objects, VXO_OBJECT_POOL_SIZE);
        // Has to be set before GetNewObject, which gives -1 without it; index 0 would then go to a
        // player instead of the world.
        g_sharedReady = true;
        // The first object taken is the world root; it belongs to no player.
        GetNewObject();
        g_objects[0].m_player = nullptr;
    }
    if (!keepState) {
        // Reset ahead of ReleaseObjects, which copies both values onto the new root it takes.
        m_position = {0, 0, 0};
        m_scale = {1, 1, 1};
        ReleaseObjects();
        m_finished = false;
    }
}

// Undoes InitShared for the whole process. The camera and the pool lookup let go of the objects
// before the array is deleted. Afterwards g_sharedReady is what tells a remaining player that its
// object pointers are no longer valid.
void CTestVXOPlay::ReleaseAllShared() {
    GetVxoSharedCamera().SetTrackedObject(nullptr);
    SetVxoObjectPool(nullptr, 0);
    delete[] g_objects;
    g_objects = nullptr;
    ReleaseTextureCache();
    g_Graphics.DeleteVTexture(g_VxoShadowTexture);
    g_VxoShadowTexture = nullptr;
    g_VxoShadowRecord = -1;
    ReleaseVxoTexturePool();
    ReleaseVxoSoundRecords();
    g_sharedReady = false;
    g_objectsTaken = 0;
    mirabu::WStrCopy(g_imageArchive, MAX_PATH, kDefaultImageArchive);
    mirabu::WStrCopy(g_packName, MAX_PATH, kDefaultPack);
}

// Hands out the lowest free index, owned by this player, or -1 when the pool is absent or full.
// Reusing low indices keeps g_objectsTaken small, and with it the walks over the pool.
INT32 CTestVXOPlay::GetNewObject() {
    if (!g_sharedReady)
        return -1;
    for (DWORD i = 0; i < VXO_OBJECT_POOL_SIZE; ++i) {
        CTest3DObject& o = g_objects[i];
        if (o.m_inUse)
            continue;
        if (o.m_vtexture || o.m_sharedTexture)
            LogPrintf(SRCLOC, LogLevelError, u"error");
        o.m_inUse = true;
        o.m_player = this;
        g_objectsTaken = std::max(g_objectsTaken, i + 1);
        return static_cast<INT32>(i);
    }
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::GetNewObject",
                  u"オブジェクト確保できません。最大を超えました。");
    return -1;
}

// Returns an object and then its shadow to the pool, first dropping the object as the camera's
// target. The shadow is looked up before Release, so this does not depend on what Release leaves
// in m_shadowIndex.
void CTestVXOPlay::UnUseObject(CTest3DObject* object) {
    if (!object) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::UnUseObject",
                      u"開放オブジェクトがＮＵＬＬです。");
        return;
    }
    if (GetVxoSharedCamera().m_tracked == object)
        GetVxoSharedCamera().SetTrackedObject(nullptr);
    CTest3DObject* shadow = GetVxoPoolObject(object->m_shadowIndex);
    object->Release();
    if (shadow && shadow->m_inUse)
        UnUseObject(shadow);
}

// Takes an object from the pool when the slot is empty, so merely asking can use one up;
// GetLayerObject looks without taking. Null means a slot outside the table, a full pool, or no
// memory for the slot block.
CTest3DObject* CTestVXOPlay::SlotObject(INT32 slot) {
    const INT32 index = m_objectSlots.Get(slot);
    if (index >= 0)
        return GetVxoPoolObject(index);
    if (slot < 0 || static_cast<DWORD>(slot) >= VXO_SLOT_COUNT) {
        m_objectSlots.Set(slot, -1); // logs the refusal once
        return nullptr;
    }
    const INT32 taken = GetNewObject();
    if (taken < 0)
        return nullptr;
    // Without a slot entry the object could not be found by layer again, so it goes straight back.
    if (!m_objectSlots.Set(slot, taken)) {
        g_objects[taken].Release();
        return nullptr;
    }
    return &g_objects[taken];
}

CTest3DObject* CTestVXOPlay::GetLayerObject(INT32 layer) const {
    return GetVxoPoolObject(m_objectSlots.Get(layer));
}

void CTestVXOPlay::ApplyRootTransform() {
    if (!m_root)
        return;
    m_root->m_matrix.SetPosition(m_position.x, m_position.y, m_position.z);
    m_root->m_matrix.SetScale(m_scale.x, m_scale.y, m_scale.z);
}

// Empties the player and equips it for another run: once the old objects are back, a new root is
// taken, which stays outside the world tree until LinkToWorld. Position, scale, viewport and the
// motions read from the file survive.
void CTestVXOPlay::ReleaseObjects() {
    CTest3DCamera& camera = GetVxoSharedCamera();
    // Has to come before the walk: UnUseObject would drop the tracked object too, but without the
    // call to Fix.
    if (camera.m_tracked && camera.m_tracked->m_player == this && camera.m_tracked->Parent()) {
        camera.Fix();
        camera.SetTrackedObject(nullptr);
    }
    // Every object the player took goes back: its layers, sub-motion objects, shadows, level
    // objects, followers and root.
    if (g_sharedReady) {
        for (DWORD i = 1; i < g_objectsTaken; ++i) {
            if (g_objects[i].m_inUse && g_objects[i].m_player == this)
                UnUseObject(&g_objects[i]);
        }
    }
    m_objectSlots.Clear();
    m_soundSlots.Clear();
    for (DWORD i = 0; i < VXO_MAX_LEVELS; ++i)
        m_loop[i] = m_looped[i] = m_levelEnded[i] = m_executed[i] = false;
    m_instanceCount = 0;
    m_levelRoot = m_shadowLayer = nullptr;
    m_cameraTarget = m_trackedPosition = m_positionObject = nullptr;
    for (CTest3DObject*& f : m_followers)
        f = nullptr;
    for (INT32& s : m_stateObjects)
        s = -1;
    m_stateObjectFlag = false;
    m_branchMode = m_conditionBits = 0;
    // With the counter and the accumulator at zero, the next Advance runs frame 0 at once.
    m_stepCounter = 0;
    m_accumulator = 0;
    m_silent = m_pivotLocked = false;
    m_motionEnded = m_hold = m_paused = m_stopAtMarks = false;
    m_skipping = m_skipEnded = m_singleStep = false;
    m_eventBits = 0;
    for (bool& e : m_eventFlags)
        e = false;
    m_branchReached = m_pose = m_loopedThisUpdate = false;
    for (D3DXVECTOR3& p : m_points)
        p = {0, 0, 0};

    m_root = GetVxoPoolObject(m_rootIndex = GetNewObject());
    if (m_root) {
        m_root->SetAlpha(1.0f);
        ApplyRootTransform();
        // Without a viewport of its own, the player gets the 800 by 600 area and depths 0 to 1.
        const bool own = m_viewport.set != 0;
        const float minZ = own ? m_viewport.minZ : 0.0f, maxZ = own ? m_viewport.maxZ : 1.0f;
        DWORD minBits, maxBits;
        std::memcpy(&minBits, &minZ, 4);
        std::memcpy(&maxBits, &maxZ, 4);
        m_root->SetViewport(own ? m_viewport.x : 0, own ? m_viewport.y : 0,
                            own ? m_viewport.width : 800, own ? m_viewport.height : 600, minBits,
                            maxBits);
    }
    m_lastShown = m_rootIndex;
    m_currentFrame = 0;
    for (CTest3DObject*& c : m_cameras)
        c = nullptr;
    m_cameraCount = 0;
    m_firstCamera = m_currentCamera = -1;
    m_currentCameraObject = nullptr;
    m_cameraChoiceMade = false;
    m_drawFront = false;
}

// The old objects are gone whatever the outcome. On failure the new root is left unlinked, so the
// world's tree does not include it.
HRESULT CTestVXOPlay::Start(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                            const WCHAR* listB) {
    ReleaseObjects();
    m_started = true;
    if (FAILED(FileRead(file, motion, listA, listB)))
        return E_FAIL;
    LinkToWorld(true);
    m_loaded = true;
    m_finished = false;
    return S_OK;
}

// Both names come from the current pack: with pack dgcp, file a becomes dgcp\a below the data
// folder, and the archive is dgcp.arc. The lists are stored before Open because it receives
// m_motions, and only when both are given.
HRESULT CTestVXOPlay::FileRead(const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                               const WCHAR* listB) {
    WCHAR path[MAX_PATH * 2];
    WCHAR archive[MAX_PATH];
    mirabu::FormatW(path, MAX_PATH * 2, u"%s%s\\%s", g_DataFolder, g_packName, file ? file : u"");
    mirabu::FormatW(archive, MAX_PATH, u"%s.arc", g_packName);
    if (listA && listB) {
        mirabu::WStrCopy(m_motions.listA, 256, listA);
        mirabu::WStrCopy(m_motions.listB, 256, listB);
    }
    VxoFileReader reader;
    // A file name that would leave the pack is never opened.
    const bool plain = file && file[0] && !mirabu::WStrChr(file, u'/') &&
                       !mirabu::WStrChr(file, u'\\') && mirabu::WStrCompare(file, u"..") != 0;
    // A refused name, null and empty included, ends like a file that fails to open: a message box
    // and E_FAIL.
    const int rc = plain ? reader.Open(path, motion, &m_motions, archive) : VXO_ERR_READ;
    if (rc != VXO_OK) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::FileRead",
                      u"ＶＸＯファイルが存在しません。\n FileName = %s Comp = %s \n", path,
                      motion ? motion : u"");
        return E_FAIL;
    }
    m_loaded = true;
    m_started = true;
    return S_OK;
}

void CTestVXOPlay::Unload() {
    if (m_loaded)
        m_motions.Free();
    // The order of the tests matters: once the pool is deleted m_root must not be read, so
    // g_sharedReady comes first. The other two cover a root that has already been returned, as
    // happens in the destructor.
    if (m_root && g_sharedReady && m_root->m_inUse && m_root->m_player == this)
        UnUseObject(m_root);
    m_root = nullptr;
    m_rootIndex = -1;
    m_loaded = false;
    m_started = false;
}

// The flag is set after ReleaseObjects because that clears it; the next Update then reports the
// player as finished.
void CTestVXOPlay::Stop() {
    ReleaseObjects();
    m_motionEnded = true;
}

// Plays the motion already in memory again, without reading the file. If none is selected,
// m_loaded becomes false and Step does nothing.
void CTestVXOPlay::Restart(bool asFirstChild) {
    ReleaseObjects();
    LinkToWorld(asFirstChild);
    ApplyRootTransform();
    m_finished = false;
    m_hold = false;
    m_loaded = m_motions.selected != nullptr;
}

// The root is linked twice, as an object and through its draw link. Both links take the same
// parent and the same first flag, so the two trees stay in step.
void CTestVXOPlay::LinkToWorld(bool first) {
    CTest3DObject* world = WorldRoot();
    if (!m_root || !world)
        return;
    m_root->SetBaseObject(world, 0, first);
    m_root->m_drawLink.SetBaseObject(&world->m_drawLink, first);
}

// Advancing.

float CTestVXOPlay::Fps() {
    // A rate of zero falls back to 30, since it would map every time to frame 0.
    if (m_fps == 0)
        m_fps = 30;
    return static_cast<float>(m_fps);
}

// Returns true once the motion has ended, and goes on doing so until Start, Restart or InitShared
// without keepState clears m_finished. The tree hangs from the shared world root, so one call that
// updates it also covers other players linked there; the rest can pass skipTreeUpdate.
bool CTestVXOPlay::Update(DWORD elapsedMs, bool silent, bool skipTreeUpdate) {
    Advance(elapsedMs, silent);
    if (!skipTreeUpdate) {
        if (CTest3DObject* world = WorldRoot())
            world->UpdateTree(false);
        GetVxoSharedCamera().ShakeStep();
    }
    if (m_motionEnded)
        m_finished = true;
    return m_finished;
}

void CTestVXOPlay::Advance(DWORD elapsedMs, bool silent) {
    if (silent && !m_silent)
        StopAllSounds();
    m_silent = silent;
    // Events are cleared once per call, not per step, so those raised by several steps of one call
    // add up.
    m_eventBits = 0;
    for (bool& e : m_eventFlags)
        e = false;
    m_branchReached = m_pose = m_loopedThisUpdate = false;
    // Called even while skipping, which keeps the accumulator current; the skip loop ignores the
    // count.
    const DWORD steps = VxoAccumulateSteps(&m_accumulator, elapsedMs);
    if (!m_skipping) {
        for (DWORD i = 0; i < steps; ++i)
            Step();
        return;
    }
    // Skipping runs until a stop mark or the end; a player that cannot step stops skipping.
    while (m_skipping) {
        // A paused player gets at most one pass, since Step uses up m_singleStep and this test
        // then ends the skip.
        if (!m_loaded || (m_paused && !m_singleStep)) {
            m_skipping = false;
            break;
        }
        Step();
        // A loop back to the start counts as the end too. A stop mark leaves m_skipEnded alone,
        // which is how TakeSkipEnded tells the two apart.
        if (m_motionEnded || m_loopedThisUpdate) {
            m_skipping = false;
            m_skipEnded = true;
        } else if (m_eventFlags[2]) {
            m_skipping = false;
        }
    }
}

// Only arms the skip; the steps run inside the next call of Advance.
void CTestVXOPlay::SkipToMark() {
    StopAllSounds();
    m_skipping = true;
}

bool CTestVXOPlay::TakeSkipEnded() {
    const bool ended = m_skipEnded;
    m_skipEnded = false;
    return ended;
}

// Covers slot block 0, the main motion's layers, along with their shadows, which are separate
// objects with flags of their own. Get is used so that empty slots take no object.
void CTestVXOPlay::HideLevelObjects() {
    for (INT32 layer = 0; layer < static_cast<INT32>(VXO_SLOT_BLOCK); ++layer) {
        CTest3DObject* o = GetVxoPoolObject(m_objectSlots.Get(layer));
        if (!o)
            continue;
        o->m_shown = false;
        if (CTest3DObject* shadow = GetVxoPoolObject(o->m_shadowIndex))
            shadow->m_shown = false;
    }
}

// Runs one frame: takes the level objects if needed, executes the commands, then chooses between
// loop, hold and hide. A pause blocks it unless a single step was asked for.
void CTestVXOPlay::Step() {
    if (m_paused && !m_singleStep)
        return;
    if (!m_loaded || !m_motions.selected)
        return;
    for (bool& e : m_executed)
        e = false;
    // Taken on the first step, not in ReleaseObjects, so a player that has not stepped yet holds
    // no more than its root.
    if (m_currentFrame == 0 && !m_levelRoot && m_root) {
        m_levelRoot = GetVxoPoolObject(GetNewObject());
        m_shadowLayer = GetVxoPoolObject(GetNewObject());
        if (m_levelRoot) {
            m_levelRoot->SetBaseObject(m_root, m_rootIndex, false);
            m_levelRoot->m_drawLink.SetBaseObject(&m_root->m_drawLink, false);
            if (m_root->m_billboard && m_root->m_matrix.m_scale.x > 1.1f)
                m_levelRoot->m_matrix.SetPivot(0, -64, 0);
        }
        // The shadow layer hangs from the world, not from the player's root, so it does not
        // inherit that root's position or scale. SetVisible therefore has to switch it separately.
        if (m_shadowLayer) {
            CTest3DObject* world = WorldRoot();
            m_shadowLayer->SetBaseObject(world, 0, false);
            m_shadowLayer->m_drawLink.SetBaseObject(&world->m_drawLink, false);
            m_shadowLayer->m_matrix.SetPosition(0, 0, 0);
            m_shadowLayer->m_matrix.SetRotation(0, 0, 0);
            m_shadowLayer->SetAlpha(0.7f);
        }
    }
    if (!m_motionEnded) {
        ExecuteFrame(static_cast<INT32>(m_stepCounter));
        if (!m_motionEnded)
            ++m_stepCounter;
    }
    // On a loop the ended flags are cleared and the counter is back at 0, so the next step runs
    // frame 0 and Update reports no end. With hold the last picture stays; otherwise the layers
    // are hidden.
    if (m_motionEnded) {
        m_stepCounter = 0;
        if (m_loop[0]) {
            m_looped[0] = true;
            m_motionEnded = false;
            m_levelEnded[0] = false;
            m_loopedThisUpdate = true;
        } else if (!m_hold) {
            HideLevelObjects();
        }
    }
    ++m_currentFrame;
    if (m_paused)
        m_singleStep = false;
}

// Runs the main motion's commands for frame f, then the sub-motions active on it. The handlers
// take no arguments: m_command, m_slot, m_object, m_s and m_e are their input and have to be set
// before each call.
void CTestVXOPlay::ExecuteFrame(INT32 f) {
    VxoMotion* motion = m_motions.selected;
    m_blockBase = 0;
    m_inSubMotion = false;
    m_instance = nullptr;
    if (f == 0) {
        if (m_levelRoot) {
            m_levelRoot->m_matrix.SetPosition(0, 0, 0);
            if (m_mirrored)
                m_levelRoot->m_matrix.SetScale(-1, 1, 1);
        }
        m_cameraChoiceMade = false;
        if (m_looped[0])
            HideLevelObjects();
    }
    m_hw = static_cast<float>(motion->CanvasWidth()) * 0.5f;
    m_hh = static_cast<float>(motion->CanvasHeight()) * 0.5f;
    m_currentFrame = f;
    // The end frame runs no commands: a 2 s motion at 30 fps executes frames 0 to 59 and ends on
    // 60. Testing for equality is enough because m_stepCounter rises by one per executed frame.
    if (f == static_cast<INT32>(motion->Length() * Fps() + 0.01f)) {
        m_levelEnded[0] = true;
        if (m_started)
            m_motionEnded = true;
        return;
    }
    m_executed[0] = true;
    m_playCount = 0;
    for (DWORD i = 0; i < motion->commandsRead; ++i) {
        VxoCommandRecord& c = motion->commands[i];
        const DWORD id = c.id;
        // Writes the zero times into the loaded record itself, which limits the command to frame
        // 0, on later passes too.
        if (id == 1 && (c.p[49] & kCreationTimedFlags) == 0)
            c.t0 = c.t1 = 0.0f;
        m_s = VxoSecondsToFrame(c.t0, Fps());
        m_e = VxoSecondsToFrame(c.t1, Fps());
        // Both ends are included: 0.5 s to 1.0 s at 30 fps covers frames 15 to 30. For the listed
        // ids, a start before zero also counts on frame 0, even if the window has already closed.
        const bool run = (m_s <= f && f <= m_e) ||
                         (f == 0 && m_s < 0 && (id == 1 || id == 3 || id == 57 || id == 58));
        if (!run || id >= VXO_COMMAND_IDS || !VxoCommandTable[id])
            continue;
        m_command = &c;
        m_slot = m_blockBase + c.layer;
        // Ids 22 to 25 get an object only if the slot already has one; id 61 and negative layers
        // get none. Other commands take one from the pool when the slot is empty.
        if (id >= 22 && id <= 25)
            m_object = c.layer >= 0 ? GetVxoPoolObject(m_objectSlots.Get(m_slot)) : nullptr;
        else if (id == 61 || c.layer < 0)
            m_object = nullptr;
        else
            m_object = SlotObject(m_slot);
        (this->*VxoCommandTable[id])();
    }
    // One entry is picked at random. The count was zeroed before the command loop, so entries from
    // earlier frames do not compete.
    if (m_playCount > 0)
        AudioPlay(m_playList[mirabu::CrtRand() % static_cast<int>(m_playCount)]);
    if (f == 0 && m_firstCamera == 1)
        RandomCameraChoice();
    for (DWORD i = 0; i < m_instanceCount; ++i) {
        SVxoInstance& inst = m_instances[i];
        // Runs through one frame past endFrame. With 10 and 40, frames 10 to 41 give local frames
        // 0 to 31, and local 30 is the one RunSubMotion treats as last.
        if (inst.startFrame <= f && f <= inst.endFrame + 1) {
            inst.localFrame = f - inst.startFrame;
            RunSubMotion(i);
        }
    }
    m_inSubMotion = false;
    m_instance = nullptr;
    // RunSubMotion leaves an instance's local frame in m_currentFrame, so the main motion's number
    // is put back.
    m_currentFrame = f + 1;
}

// Runs one local frame of a motion played inside another, with its own canvas size and slot block.
// It changes the members the handlers read, and ExecuteFrame resets the instance members
// afterwards.
void CTestVXOPlay::RunSubMotion(DWORD i) {
    SVxoInstance& inst = m_instances[i];
    if (inst.motion < 0 || static_cast<DWORD>(inst.motion) >= m_motions.motionCount)
        return;
    VxoMotion& motion = m_motions.motions[inst.motion];
    m_instance = &inst;
    m_inSubMotion = true;
    m_hw = static_cast<float>(motion.CanvasWidth()) * 0.5f;
    m_hh = static_cast<float>(motion.CanvasHeight()) * 0.5f;
    const INT32 local = inst.localFrame;
    m_currentFrame = local;
    m_blockBase = static_cast<INT32>(VXO_SLOT_BLOCK * (i + 1));
    const bool first = local == inst.ownStartFrame - inst.startFrame;
    const bool last = local == inst.endFrame - inst.startFrame;
    // Commands due before the first frame have to be made up for once. With startFrame -5 and
    // ownStartFrame 0, main frame 0 gives local 5: local 0 never comes, but first is true there,
    // so the catching up happens then.
    const bool catchUp = local == 0 || (first && inst.startFrame < 0);
    m_instanceFirstFrame = first;
    m_smallestShow = 0x7FFFFFFF;
    for (DWORD k = 0; k < motion.commandsRead; ++k) {
        VxoCommandRecord& c = motion.commands[k];
        const DWORD id = c.id;
        m_s = VxoSecondsToFrame(c.t0, Fps());
        m_e = VxoSecondsToFrame(c.t1, Fps());
        m_slot = m_blockBase + c.layer;
        m_object = c.layer >= 0 && id != 61 ? SlotObject(m_slot) : nullptr;
        m_command = &c;
        // The last frame only hides objects; skipping the handlers keeps them from changing an
        // object that is going away.
        if (last) {
            if (m_object)
                m_object->m_visible = false;
            continue;
        }
        bool run = m_s <= local && local <= m_e;
        // Ids 1 and 2 run here whatever their times. The ids in the next test need their start to
        // have been reached, though their end may have passed.
        if (catchUp && (id == 1 || id == 2))
            run = true;
        if (catchUp && (id == 57 || id == 58 || id == 3 || id == 5) && m_s <= local)
            run = true;
        if (run && id < VXO_COMMAND_IDS && VxoCommandTable[id])
            (this->*VxoCommandTable[id])();
        if (first && m_object)
            m_object->m_visible = true;
    }
    if (!inst.object) {
        LogPrintf(SRCLOC, LogLevelError,
                  u"CompObject error：オブジェクトのインデックスが不正です Index = -1");
        return;
    }
    // The shadow is switched along with the sub-motion. If first and last fall on the same frame,
    // the second test wins and it ends up hidden.
    if (CTest3DObject* shadow = GetVxoPoolObject(inst.object->m_shadowIndex)) {
        if (first)
            shadow->m_visible = true;
        if (last)
            shadow->m_visible = false;
    }
}

// Drawing.

void CTestVXOPlay::SetRenderStates(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    // SELECTARG1 passes the texture through unmixed, so the diffuse arguments count only once
    // another operation is selected.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With reference 0 and GREATER, fully transparent pixels are dropped before they reach the
    // colour or depth buffer.
    d->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ALPHAREF, 0);
    d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    d->SetRenderState(D3DRS_LASTPIXEL, TRUE);
}

// Draws the whole tree under the shared world root, so other players linked there are drawn by the
// same call.
void CTestVXOPlay::Draw() {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    CTest3DObject* world = WorldRoot();
    if (!device || !world)
        return;
    SetRenderStates(device);
    D3DVIEWPORT9 vp = {0, 0, 800, 600, 0.0f, 1.0f};
    if (m_viewport.set) {
        vp = {static_cast<DWORD>(m_viewport.x),
              static_cast<DWORD>(m_viewport.y),
              static_cast<DWORD>(m_viewport.width),
              static_cast<DWORD>(m_viewport.height),
              m_viewport.minZ,
              m_viewport.maxZ};
    }
    device->SetViewport(&vp);
    CTest3DCamera& camera = GetVxoSharedCamera();
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtLH(&view, &camera.m_eye, &camera.m_target, &camera.m_up);
    // About 43.5 degrees of vertical view at 4:3, which fits 800 by 600. The ratio does not follow
    // a viewport of the player's own.
    D3DXMatrixPerspectiveFovLH(&projection, 0.7597368f, 1.3333334f, 10.0f, 40000.0f);
    device->SetTransform(D3DTS_VIEW, &view);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    camera.SetDrawMatrices(view, projection);
    // ALWAYS lets pixels pass whatever the stored depth, so unless an object changes the state,
    // later drawing covers earlier and tree order decides.
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    // The pass record is shared. It carries the device, the matrices and which of the two walks is
    // running, and its device is cleared once both are done.
    SVxoDrawPass& pass = GetVxoDrawPass();
    pass.device = device;
    pass.view = view;
    pass.projection = projection;
    pass.transforms2D = false;
    pass.firstPass = true;
    world->DrawTree();
    pass.firstPass = false;
    world->DrawTree();
    pass.device = nullptr;
}

// Control and queries.

void CTestVXOPlay::SetVisible(bool on) {
    if (m_root)
        m_root->m_hidden = !on;
    if (m_shadowLayer)
        m_shadowLayer->m_hidden = !on;
}

// This and the next three calls act on the shadow layer, which is taken on the first step; earlier
// calls are ignored and not remembered.
void CTestVXOPlay::HideSubObject() {
    if (m_shadowLayer)
        m_shadowLayer->m_hidden = true;
}

void CTestVXOPlay::ShowSubObject() {
    if (m_shadowLayer)
        m_shadowLayer->m_hidden = false;
}

void CTestVXOPlay::SetSubObjectPosition(float x, float y, float z) {
    if (m_shadowLayer)
        m_shadowLayer->m_matrix.SetPosition(x, y, z);
}

void CTestVXOPlay::SetSubObjectX(float x) {
    if (m_shadowLayer) {
        const D3DXVECTOR3& p = m_shadowLayer->m_matrix.m_position;
        m_shadowLayer->m_matrix.SetPosition(x, p.y, p.z);
    }
}

void CTestVXOPlay::SetPosition(float x, float y, float z) {
    m_position = {x, y, z};
    ApplyRootTransform();
}

void CTestVXOPlay::SetScale(float x, float y, float z) {
    m_scale = {x, y, z};
    ApplyRootTransform();
}

// ReleaseObjects clears this setting and replaces the root, so it belongs after Start or Restart.
// Step reads m_billboard when it picks the level root's pivot, so the first step should come later
// still.
void CTestVXOPlay::SetDrawFront(bool on) {
    m_drawFront = on;
    if (m_root) {
        m_root->m_billboard = on;
        m_root->m_frontPass = on;
    }
}

void CTestVXOPlay::SetLevelRootBasis(const D3DXMATRIX& basis) {
    if (m_levelRoot)
        m_levelRoot->SetBasis(basis);
}

void CTestVXOPlay::SetBranch(DWORD mode, DWORD conditionBits) {
    m_branchMode = mode;
    m_conditionBits = conditionBits;
}

// Mode 2 selects the B count; other values, including the 0 left by ReleaseObjects, select A.
DWORD CTestVXOPlay::GetMarkCount() const {
    return m_branchMode == 2 ? m_motions.markCountB : m_motions.markCountA;
}

// Accepts 0 to 3. Mirroring changes only the returned copy: a stored x of 40 comes back as -40.
D3DXVECTOR3 CTestVXOPlay::GetMotionPoint(DWORD n) const {
    if (n > 3) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return {0, 0, 0};
    }
    D3DXVECTOR3 p = m_points[n];
    if (m_mirrored)
        p.x = -p.x;
    return p;
}

INT32 CTestVXOPlay::GetPositionObjectX() const {
    if (!m_positionObject)
        return 0;
    const INT32 x = static_cast<INT32>(m_positionObject->m_matrix.m_position.x);
    return m_mirrored ? -x : x;
}

SIZE CTestVXOPlay::GetCanvasSize() const {
    const VxoMotion* m = m_motions.selected;
    return m ? SIZE{m->CanvasWidth(), m->CanvasHeight()} : SIZE{0, 0};
}

// A bad index is logged and gives 0, 0, which a caller cannot tell from an object really projected
// there.
POINT ProjectVxoObjectToScreen(INT32 poolIndex) {
    CTest3DObject* o = GetVxoPoolObject(poolIndex);
    if (!o) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return {0, 0};
    }
    const CTest3DCamera& camera = GetVxoSharedCamera();
    POINT p = {0, 0};
    o->m_matrix.ProjectToScreen(&p, &camera.m_view, &camera.m_projection);
    return p;
}

POINT CTestVXOPlay::GetRootScreenPosition() const {
    return ProjectVxoObjectToScreen(m_rootIndex);
}

// The theater's layer operations.

HRESULT CTestVXOPlay::SetLayerTexture(const WCHAR* imageName, INT32 layer) {
    CTest3DObject* o = GetLayerObject(layer);
    if (!o || !imageName)
        return E_FAIL;
    if (VxoTextureRecord* old = GetVxoTextureRecord(o->m_textureRecord)) {
        if (o->m_vtexture)
            old->image.RemoveTarget(o->m_vtexture);
    }
    const INT32 index = GetTextureRecord(imageName, nullptr, nullptr, nullptr);
    VxoTextureRecord* record = GetVxoTextureRecord(index);
    if (!record)
        return E_FAIL;
    // A texture of the layer's own is refilled in place. A borrowed one is also shown by the
    // object it belongs to, so UploadTexture makes a new one instead.
    if (o->m_vtexture && !o->m_sharedTexture) {
        o->m_vtexture->AttachSource(&record->image);
        o->m_vtexture->Upload(true);
    } else {
        UploadTexture(index, o);
    }
    o->m_textureRecord = index;
    const float size = o->m_vtexture ? static_cast<float>(o->m_vtexture->GetSize())
                                     : static_cast<float>(record->textureSize);
    const float w = static_cast<float>(record->width), h = static_cast<float>(record->height);
    o->m_quad.SetSourceRect(0, 0, w, h, size, size, false);
    if (CTest3DObject* shadow = GetVxoPoolObject(o->m_shadowIndex))
        shadow->m_quad.SetSourceRect(0, 0, w, h, size, size, false);
    return S_OK;
}

// x shifts the corners, while only y and z go into the pivot. A 100 by 60 image with x = 30 spans
// -30 to 70 across and 30 to -30 down.
void CTestVXOPlay::SetLayerQuad(float x, float y, float z, INT32 layer) {
    m_pivotLocked = true;
    CTest3DObject* o = GetLayerObject(layer);
    if (!o)
        return;
    o->m_matrix.SetPivot(0, y, z);
    const VxoTextureRecord* record = GetVxoTextureRecord(o->m_textureRecord);
    if (!record)
        return;
    const float w = static_cast<float>(record->width), h = static_cast<float>(record->height);
    const float t = static_cast<float>(record->textureSize);
    o->m_quad.SetCorners(-x, h / 2, w - x, -h / 2, 0, 0, w, h, t, t, false);
    if (CTest3DObject* shadow = GetVxoPoolObject(o->m_shadowIndex))
        shadow->m_quad.SetCorners(-x, h / 2, w - x, -h / 2, 0, 0, w, h, t, t, false);
}

SIZE CTestVXOPlay::GetLayerTextureSize(INT32 layer) const {
    const CTest3DObject* o = GetLayerObject(layer);
    const VxoTextureRecord* record = o ? GetVxoTextureRecord(o->m_textureRecord) : nullptr;
    return record ? SIZE{record->width, record->height} : SIZE{0, 0};
}

void CTestVXOPlay::SetLayerValueA(float value, INT32 layer) {
    if (CTest3DObject* o = GetLayerObject(layer))
        o->m_matrix.m_valueA = value;
}

void CTestVXOPlay::SetLayerValueB(float value, INT32 layer) {
    if (CTest3DObject* o = GetLayerObject(layer))
        o->m_matrix.m_valueB = value;
}

// Textures.

INT32 CTestVXOPlay::GetTextureRecord(const WCHAR* name, CTestVXOPlay* player, bool* isNew,
                                     bool* loaded) {
    // A valid name takes one cache reference. With a player given it also enters that player's
    // list, from which ReleaseTextures gives the reference back; without one, that list does not
    // cover it. The result is -1 for an empty name or a failed load.
    if (!name || !name[0]) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return -1;
    }
    if (player)
        player->m_nameList.Add(name);
    INT32 index = -1;
    const int cached = GetVxoTextureManage().Acquire(name, &index);
    if (isNew)
        *isNew = cached == 0;
    if (loaded)
        *loaded = cached == 1;
    if (cached == 1 || index < 0)
        return index;
    VxoTextureRecord* record = GetVxoTextureRecord(index);
    record->name = name;
    record->inUse = true;
    // A caller that asks for isNew loads the image itself, as the async branch of LoadTextures
    // does, so the record may come back without its image.
    if (isNew)
        return index;
    if (FAILED(LoadVxoTextureRecord(index, name))) {
        // Gives back the reference Acquire took, so a name that failed to load is not held.
        GetVxoTextureManage().Release(name);
        return -1;
    }
    if (loaded)
        *loaded = true;
    return index;
}

namespace {

// The objects of a sub-motion draw with its object's own texture: when that texture goes, they
// follow its replacement (or lose it).
void RepointSharedTexture(const CTest3DObject* owner, CVTexture* replacement) {
    const CVTexture* old = owner->m_sharedTexture ? nullptr : owner->m_vtexture;
    for (DWORD i = 0; old && g_sharedReady && i < g_objectsTaken; ++i) {
        CTest3DObject& o = g_objects[i];
        if (o.m_vtexture == old && o.m_sharedTexture) {
            o.m_vtexture = replacement;
            o.m_sharedTexture = replacement != nullptr;
        }
    }
}

} // namespace

// Gives the object a texture of its own with the record's image. The present one is kept if it is
// the object's own and has the right size. Otherwise the new one is created before the old is
// released, so a failed creation leaves the object as it was.
HRESULT CTestVXOPlay::UploadTexture(INT32 index, CTest3DObject* object) {
    VxoTextureRecord* record = GetVxoTextureRecord(index);
    if (!record || !object || record->textureSize <= 0)
        return E_FAIL;
    const UINT size = static_cast<UINT>(record->textureSize);
    if (!object->m_vtexture || object->m_sharedTexture || object->m_vtexture->GetSize() != size) {
        CVTexture* texture = nullptr;
        const HRESULT hr = g_Graphics.CreateVTexture(&texture, size, 1, 0, false, u"");
        if (FAILED(hr))
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        // Has to come before the release: borrowers are found by comparing their pointer with the
        // owner's old texture.
        RepointSharedTexture(object, texture);
        object->ReleaseVTexture();
        object->m_vtexture = texture;
    }
    HRESULT hr = object->m_vtexture->AttachSource(&record->image);
    if (SUCCEEDED(hr))
        hr = object->m_vtexture->Upload(true);
    if (FAILED(hr)) {
        RepointSharedTexture(object, nullptr);
        object->ReleaseVTexture();
        return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
    }
    record->deviceCreated = true;
    return S_OK;
}

namespace {

// "%s.png" of every texture command of the motion and of the motions its sub-motion objects
// play (each motion once).
template <typename F> void ForEachImageName(const VxoMotionSet& set, F&& visit) {
    if (!set.selected)
        return;
    std::vector<bool> seen(set.motionCount, false);
    std::vector<const VxoMotion*> motions{set.selected};
    // Indexed because push_back inside the loop can move the vector's storage. A name can be
    // visited more than once, so the callers filter with m_nameList.
    for (size_t m = 0; m < motions.size(); ++m) {
        const VxoMotion* motion = motions[m];
        for (DWORD i = 0; i < motion->commandsRead; ++i) {
            const VxoCommandRecord& c = motion->commands[i];
            if (c.id == 2) {
                WCHAR name[MAX_PATH];
                mirabu::FormatW(name, MAX_PATH, u"%s.png", c.text);
                visit(name);
            } else if (c.id == 1 && c.p[7] == 7 && c.p[8] < set.motionCount && !seen[c.p[8]]) {
                seen[c.p[8]] = true;
                motions.push_back(&set.motions[c.p[8]]);
            }
        }
    }
}

void LoadShadowImage() {
    if (g_VxoShadowRecord >= 0)
        return;
    g_VxoShadowRecord = CTestVXOPlay::GetTextureRecord(kShadowImage, nullptr, nullptr, nullptr);
    if (g_VxoShadowRecord < 0)
        return;
    // UploadTexture needs an object to fill, so a temporary one serves. Its pointer is cleared
    // afterwards because the texture now belongs to g_VxoShadowTexture, which ReleaseAllShared
    // deletes.
    CTest3DObject holder;
    if (SUCCEEDED(CTestVXOPlay::UploadTexture(g_VxoShadowRecord, &holder))) {
        g_VxoShadowTexture = holder.m_vtexture;
        holder.m_vtexture = nullptr;
    }
}

} // namespace

// Takes a reference to each image named by the selected motion and its sub-motions. Without async
// they are loaded before it returns and the job id is 0; with async a job reads the new ones, and
// its id goes to PollTextureJob. The shadow image is loaded directly either way.
HRESULT CTestVXOPlay::LoadTextures(const WCHAR* imageArchive, DWORD, bool async, DWORD* jobId) {
    if (imageArchive)
        mirabu::WStrCopy(g_imageArchive, MAX_PATH, imageArchive);
    LoadShadowImage();
    if (!async) {
        ForEachImageName(m_motions, [&](const WCHAR* name) {
            if (m_nameList.Find(name) != 0)
                return;
            const INT32 index = GetTextureRecord(name, this, nullptr, nullptr);
            if (index >= 0 && m_recordCount < VXO_TEXTURE_RECORDS)
                m_records[m_recordCount++] = index;
        });
        if (jobId)
            *jobId = 0;
        return S_OK;
    }
    auto* job = new (std::nothrow) CThreadJob_LoadPngSetForSTexture;
    if (!job)
        return E_OUTOFMEMORY;
    ForEachImageName(m_motions, [&](const WCHAR* name) {
        // A name the player already holds is skipped, so repeated commands do not add references.
        if (m_nameList.Find(name) != 0)
            return;
        bool isNew = false;
        const INT32 index = GetTextureRecord(name, this, &isNew, nullptr);
        VxoTextureRecord* record = GetVxoTextureRecord(index);
        if (!record) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            return;
        }
        // Only images new to the cache are queued. The job gets pointers into the record, which
        // has to stay in place until the job is done.
        if (isNew) {
            if (FAILED(
                    job->AddFile(g_imageArchive, name, &record->image, &record->loadedSize, true)))
                LogPrintf(SRCLOC, LogLevelError, u"error");
        }
        if (m_recordCount < VXO_TEXTURE_RECORDS)
            m_records[m_recordCount++] = index;
    });
    DWORD id = 0;
    const HRESULT hr = PostThreadJob(&id, job, kThreadJobPriority);
    if (jobId)
        *jobId = id;
    return hr;
}

void CTestVXOPlay::LoadTexturesNow() {
    LoadTextures(nullptr, 0, false, nullptr);
}

// Returns 1 while the job is pending, 0 when it is done, or its failure code. The loaded sizes
// reach the records here, and UploadTexture refuses a record without a textureSize, so poll to 0
// before uploading.
DWORD CTestVXOPlay::PollTextureJob(DWORD jobId) {
    const HRESULT hr = GetThreadJobResult(jobId);
    if (hr == S_FALSE)
        return 1;
    if (FAILED(hr))
        return static_cast<DWORD>(hr);
    for (DWORD i = 0; i < m_recordCount; ++i) {
        VxoTextureRecord* record = GetVxoTextureRecord(m_records[i]);
        if (!record)
            continue;
        if (record->loadedSize.cx > 0) {
            record->width = record->loadedSize.cx;
            record->height = record->loadedSize.cy;
        }
        record->textureSize = VxoTextureSizeFor(record->width, record->height);
    }
    return 0;
}

// Releases each name as many times as the list counted it, to balance the references taken in
// GetTextureRecord.
void CTestVXOPlay::ReleaseTextures() {
    std::u16string name;
    DWORD count = 0;
    for (bool more = m_nameList.First(&name, &count); more; more = m_nameList.Next(&name, &count)) {
        for (DWORD i = 0; i < count; ++i)
            GetVxoTextureManage().Release(name.c_str());
    }
    m_nameList.Clear();
    m_recordCount = 0;
}

// Works for the whole process: the cache is emptied whatever names the players' lists still hold.
void CTestVXOPlay::ReleaseTextureCache() {
    GetVxoTextureManage().Clear();
    ResetAllVxoTextureRecords();
}

// Pairs with RestoreAllObjectTextures. Both cover the objects in use of all players, the world
// root included, and do nothing while there is no pool.
void CTestVXOPlay::SurrenderAllObjectTextures() {
    for (DWORD i = 0; g_sharedReady && i < g_objectsTaken; ++i) {
        if (g_objects[i].m_inUse)
            g_objects[i].SurrenderTexture();
    }
}

void CTestVXOPlay::RestoreAllObjectTextures() {
    for (DWORD i = 0; g_sharedReady && i < g_objectsTaken; ++i) {
        if (g_objects[i].m_inUse)
            g_objects[i].RestoreTexture();
    }
}
