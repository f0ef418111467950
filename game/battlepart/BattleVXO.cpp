/*
 * Plays battle animations as a chain of steps, each with a main player and an optional sub player.
 * CBattleVXO wraps one player and guards it with flags: after its start, its textures have to be
 * queued and polled until they are ready before it can run. CBattleVXOCash owns the players in a
 * cache searched by file and motion, so several steps may point to the same player and share its
 * flags and position. A caller adds steps, polls the loads, starts the chain and then advances it
 * each frame; the end of the main player stops the pair and moves on, unless the step is marked to
 * hold. Position, scale and alpha are also kept in the chain, so that steps added later begin with
 * them.
 */
#include "game/battlepart/BattleVXO.h"

#include <algorithm>
#include <new>
#include <string_view>

#include "game/battlepart/BattleReport.h"
#include "platform/base/Text.h"

namespace {

constexpr const WCHAR* kTitle = u"CBattleVXO";
constexpr float kDegreesToRadians = 0.017453288659453392f;

// Ignores a null object, so callers can pass a root or shadow layer that does not exist yet.
void SetObjectAlpha(CTest3DObject* object, float alpha) {
    if (object != nullptr) {
        object->SetAlpha(alpha);
    }
}

} // namespace

// CBattleVXO

void CBattleVXO::Reset(bool releaseImages) {
    // Keeps only the two texture bits, so a load that is running or done survives a reset.
    // Started, loop, mirror, hold, hung and the other bits are dropped.
    m_Flags &= BattleVxoLoading | BattleVxoReady;
    m_Player.Unload();
    // With the images gone, the texture bits and the job number must go too; otherwise
    // PollTextures would report ready and PreloadTextures would skip this player. A job of -1
    // means none is pending.
    if (releaseImages) {
        m_Player.ReleaseTextures();
        m_Flags &= ~DWORD{BattleVxoLoading | BattleVxoReady};
        m_TextureJob = -1;
    }
    m_Player.InitShared(false);
    CTestVXOPlay::SetPackNames(u"besg.arc", u"besp");
    SetObjectAlpha(m_Player.GetRootObject(), 1.0f);
    m_Player.SetBranch(0, 0);
    m_Player.SetPosition(0, 0, 0);
    m_ShadowX = 0;
}

// Copies both names into the work's own buffers and starts the player from those copies. The
// started bit is set only on success, so after a failure the player stays idle. Images from an
// earlier load are kept.
HRESULT CBattleVXO::Start(DWORD startId, const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                          const WCHAR* listB) {
    if (file == nullptr || motion == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    Reset(false);
    m_StartId = startId;
    mirabu::WStrCopy(m_File, kNameChars, file);
    mirabu::WStrCopy(m_Motion, kNameChars, motion);
    if (FAILED(m_Player.Start(m_File, m_Motion, listA, listB))) {
        BattleReport(SRCLOC, LogLevelError, E_FAIL, kTitle, u"Error.");
        return E_FAIL;
    }
    m_Flags |= BattleVxoStarted;
    return S_OK;
}

// Only queues the load: success means that a job exists, not that the textures are there.
// PollTextures turns the loading bit into the ready bit later.
HRESULT CBattleVXO::LoadTextures() {
    DWORD job = 0;
    const HRESULT hr = m_Player.LoadTextures(CTestVXOPlay::GetImageArchive(), 0, true, &job);
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        return hr;
    }
    m_TextureJob = static_cast<INT32>(job);
    m_Flags |= BattleVxoLoading;
    return S_OK;
}

// Returns 1 when there is nothing left to wait for, which includes a failed job, and 0 while the
// job runs or when none was queued. hr is written only on failure, so the caller must set it to
// S_OK beforehand and check it after a 1.
int CBattleVXO::PollTextures(HRESULT* hr) {
    if (hr == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return 0;
    }
    if (m_TextureJob == -1 && (m_Flags & BattleVxoReady) != 0) {
        return 1;
    }
    if ((m_Flags & BattleVxoStarted) == 0 || m_TextureJob == -1) {
        return 0;
    }
    const auto result =
        static_cast<INT32>(m_Player.PollTextureJob(static_cast<DWORD>(m_TextureJob)));
    if (result < 0) {
        *hr = result;
        return 1;
    }
    // Zero means the job is done, a negative value is an error code, and a positive one means it
    // is still running.
    if (result == 0) {
        m_Flags = (m_Flags & ~DWORD{BattleVxoLoading}) | BattleVxoReady;
        m_TextureJob = -1;
        return 1;
    }
    return 0;
}

// Returns 1 once the player reports its end. A player that is not ready gives 0, so the chain
// waits on a step that is still loading instead of skipping it.
int CBattleVXO::Update(DWORD ms) {
    if (!IsStartedAndReady()) {
        return 0;
    }
    // The flags are handed to the player each frame, which is why SetFlag alone is enough to
    // change loop, mirror or draw order from the next update on.
    m_Player.SetLoop((m_Flags & BattleVxoLoop) != 0);
    m_Player.SetMirror((m_Flags & BattleVxoMirrored) != 0);
    m_Player.SetDrawFront((m_Flags & BattleVxoDrawFront) != 0);
    m_Player.SetSubObjectX(m_ShadowX);
    if (m_Player.Update(ms, false, false)) {
        return 1;
    }
    // The camera is shared by the players, so a player with this bit set leaves it as it is.
    if ((m_Flags & BattleVxoCameraLeft) == 0) {
        GetVxoSharedCamera().Update();
    }
    if ((m_Flags & BattleVxoShadowHidden) != 0) {
        m_Player.HideSubObject();
    } else {
        m_Player.ShowSubObject();
    }
    return 0;
}

// Converts the colour's alpha byte to 0..1, so 51 gives 0.2. Without a root object the result is
// 1, fully opaque.
float CBattleVXO::RootAlpha() const {
    const CTest3DObject* root = m_Player.GetRootObject();
    return root != nullptr ? static_cast<float>(root->m_color.a) / 255.0f : 1.0f;
}

void CBattleVXO::ApplyAlpha(float alpha) {
    SetObjectAlpha(m_Player.GetRootObject(), alpha);
    SetObjectAlpha(m_Player.m_shadowLayer, alpha);
}

// The alpha is read before the restart and set again after it, so a fade in progress is not lost.
// The shadow layer takes the root's alpha as well.
void CBattleVXO::Restart(bool updateNow) {
    if (!IsStartedAndReady()) {
        return;
    }
    const float alpha = RootAlpha();
    m_Player.Restart(true);
    m_Flags &= ~DWORD{BattleVxoHung};
    ApplyAlpha(alpha);
    if (updateNow) {
        // An update of 0 ms hands the current flags to the player without moving time forward.
        Update(0);
    }
}

// Keeps the alpha across the stop as Restart does, and clears the hung mark.
void CBattleVXO::Stop() {
    if (!IsStartedAndReady()) {
        return;
    }
    const float alpha = RootAlpha();
    m_Player.StopKeepHold();
    m_Flags &= ~DWORD{BattleVxoHung};
    ApplyAlpha(alpha);
}

void CBattleVXO::LinkToWorld() {
    if (!IsStartedAndReady()) {
        return;
    }
    m_Player.LinkToWorld(true);
    m_Flags &= ~DWORD{BattleVxoHung};
}

void CBattleVXO::SetPosition(INT32 x, INT32 y, INT32 z) {
    m_Player.SetPosition(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}

// The player takes all three scale axes at once, so the other two are read back and passed on
// unchanged.
void CBattleVXO::SetScaleX(float f) {
    const D3DXVECTOR3 s = m_Player.GetScale();
    m_Player.SetScale(f, s.y, s.z);
}

void CBattleVXO::SetScaleY(float f) {
    const D3DXVECTOR3 s = m_Player.GetScale();
    m_Player.SetScale(s.x, f, s.z);
}

void CBattleVXO::SetScaleXY(float x, float y) {
    const D3DXVECTOR3 s = m_Player.GetScale();
    m_Player.SetScale(x, y, s.z);
}

void CBattleVXO::SetAlpha(float f) {
    ApplyAlpha(f);
}

void CBattleVXO::SetSubObjectX(float f) {
    // Kept as well as passed on, because Update sends m_ShadowX to the player each frame and would
    // overwrite a value set only there.
    m_ShadowX = f;
    m_Player.SetSubObjectX(f);
}

HRESULT CBattleVXO::SetRotation(const D3DXMATRIX* m) {
    if (m == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // Without a level root the rotation is dropped and not remembered, yet the call still
    // succeeds.
    if (m_Player.m_levelRoot != nullptr) {
        m_Player.SetLevelRootBasis(*m);
    }
    return S_OK;
}

void CBattleVXO::SetSubHidden(bool on) {
    SetFlag(BattleVxoShadowHidden, on);
}

// Leaves x and y untouched when there is no root object, so the caller should give them a value
// first.
void CBattleVXO::GetRootScreenPosition(INT32* x, INT32* y) const {
    if (x == nullptr || y == nullptr || m_Player.GetRootObject() == nullptr) {
        return;
    }
    const POINT p = m_Player.GetRootScreenPosition();
    *x = p.x;
    *y = p.y;
}

void CBattleVXO::GetMarkerScreenPosition(INT32* x, INT32* y) const {
    // A negative index means that no object has been shown; x and y then keep their old values.
    if (x == nullptr || y == nullptr || m_Player.GetLastShownObject() < 0) {
        return;
    }
    const POINT p = ProjectVxoObjectToScreen(m_Player.GetLastShownObject());
    *x = p.x;
    *y = p.y;
}

// CBattleVXOCash

CBattleVXOCash::~CBattleVXOCash() {
    // Clear() already deletes the players and the steps, so the ReleaseCache call below finds an
    // empty cache.
    Clear();
    m_Head.next = m_Head.prev = nullptr;
    ReleaseCache(false);
    m_Flags = 0;
}

void CBattleVXOCash::Clear() {
    m_ScaleX = m_ScaleY = 1;
    m_Alpha = 1;
    std::fill(std::begin(m_Position), std::end(m_Position), 0);
    m_Yaw = m_Pitch = m_Roll = 0;
    m_PreloadDepth = 2;
    // MakePlayer only tests the side against 1, so -1 counts as the other side.
    m_Side = -1;
    ReleaseCache(true);
    FreeSteps();
}

// m_Head is not a step: its next is the first step and its prev the last, both null in an empty
// chain. The walk goes from last to first and reads prev before the node is deleted. Players are
// not deleted here, since they belong to the cache.
void CBattleVXOCash::FreeSteps() {
    for (SStep* s = m_Head.prev; s != nullptr;) {
        SStep* prev = s->prev;
        delete s;
        s = prev;
    }
    m_Head.next = m_Head.prev = nullptr;
    m_pCurrent = nullptr;
}

// Each cached player is deleted once, however many steps point to it. The steps' pointers are
// stale afterwards, so Clear frees the steps straight after.
void CBattleVXOCash::ReleaseCache(bool releaseImages) {
    for (DWORD i = 0; i < m_Cache.GetCount(); ++i) {
        auto* player = static_cast<CBattleVXO*>(m_Cache.GetAt(i));
        if (player != nullptr) {
            player->Reset(releaseImages);
            delete player;
        }
    }
    m_Cache.RemoveAll();
}

// Returns a cached player with the same file and motion, or starts a new one. On a hit startId and
// the lists are not looked at. *out must be null on entry, which catches a step that already has a
// player.
HRESULT CBattleVXOCash::FindOrCreate(CBattleVXO** out, DWORD startId, const WCHAR* file,
                                     const WCHAR* motion, const WCHAR* listA, const WCHAR* listB) {
    if (out == nullptr || *out != nullptr || file == nullptr || motion == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    // The cache is searched by file only and one file can have several motions, so the loop goes
    // through the matches and compares the motion.
    for (void* v = m_Cache.FindFirst(file); v != nullptr; v = m_Cache.FindNext()) {
        auto* player = static_cast<CBattleVXO*>(v);
        if (std::u16string_view(player->GetMotion()) == motion) {
            *out = player;
            return S_OK;
        }
    }
    auto* player = new (std::nothrow) CBattleVXO;
    if (player == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_OUTOFMEMORY, kTitle, u"Error.");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = player->Start(startId, file, motion, listA, listB);
    if (SUCCEEDED(hr)) {
        // The key is taken from the player itself, so it does not depend on how long the caller's
        // string lives.
        hr = m_Cache.Add(player->GetFile(), player);
    }
    // Reached when either the start or the insertion failed. The cache does not hold the player
    // then, so it has to be deleted here.
    if (FAILED(hr)) {
        BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
        player->Reset(true);
        delete player;
        return hr;
    }
    *out = player;
    return S_OK;
}

HRESULT CBattleVXOCash::MakePlayer(CBattleVXO** out, const SBattleVXODesc* desc) {
    if (FAILED(
            FindOrCreate(out, desc->startId, desc->file, desc->motion, desc->listA, desc->listB))) {
        BattleReport(SRCLOC, LogLevelError, E_FAIL, kTitle, u"Error.");
        return E_FAIL;
    }
    CBattleVXO* p = *out;
    const bool orientation = desc->orientation != 0;
    const bool toggle = desc->orientationToggle != 0;
    // On side 1 without the toggle the mirror flag equals the orientation; on another side it is
    // the opposite. The toggle swaps the two cases: side -1, toggle on and orientation 1 gives
    // mirrored.
    p->SetFlag(BattleVxoMirrored, (m_Side == 1) != toggle ? orientation : !orientation);
    p->SetFlag(BattleVxoFacing, orientation != toggle);
    p->SetFlag(BattleVxoCameraLeft, desc->cameraFlag != 0);
    p->SetFlag(BattleVxoLoop, desc->loop != 0);
    p->SetFlag(BattleVxoHold, desc->stop != 0);
    // A player found in the cache gets these settings again, so the step added last decides them
    // for the earlier steps that share it. A sub player also starts from the main position and
    // scale.
    p->SetPosition(m_Position[0], m_Position[2], m_Position[4]);
    p->SetScaleXY(m_ScaleX, m_ScaleY);
    p->SetAlpha(m_Alpha);
    p->SetSubObjectX(static_cast<float>(desc->shadowX));
    p->SetFlag(BattleVxoShadowHidden, (m_Flags & BattleVxoShadowHidden) != 0);
    return S_OK;
}

// Makes the players first and links the step only when they succeeded, so a failure leaves the
// chain as it was. A main player made before the sub failed stays in the cache and is freed with
// it.
HRESULT CBattleVXOCash::AddStep(const SBattleVXODesc* mainDesc, const SBattleVXODesc* subDesc) {
    if (mainDesc == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_INVALIDARG, kTitle, u"Invalid Argument.");
        return E_INVALIDARG;
    }
    auto* step = new (std::nothrow) SStep;
    if (step == nullptr) {
        BattleReport(SRCLOC, LogLevelError, E_OUTOFMEMORY, kTitle, u"Error.");
        return E_OUTOFMEMORY;
    }
    HRESULT hr = MakePlayer(&step->main, mainDesc);
    if (SUCCEEDED(hr) && subDesc != nullptr) {
        hr = MakePlayer(&step->sub, subDesc);
    }
    if (FAILED(hr)) {
        delete step;
        return hr;
    }
    step->prev = m_Head.prev;
    if (m_Head.prev != nullptr) {
        m_Head.prev->next = step;
    } else {
        m_Head.next = step;
    }
    m_Head.prev = step;
    // Also true after the chain has run out: the new step then becomes the current one, but it is
    // not restarted here.
    if (m_pCurrent == nullptr) {
        m_pCurrent = step;
    }
    return S_OK;
}

void CBattleVXOCash::SetPreloadDepth(DWORD n) {
    // Values are forced into 2..10, so 0 becomes 2 and 50 becomes 10.
    m_PreloadDepth = std::clamp<DWORD>(n, 2, 10);
}

// Queues loads from the front of the chain until m_PreloadDepth main players have been started by
// this call. Players already loading or ready do not count: with depth 2 and five steps with their
// own players, the first call queues steps 1 and 2 and the next one 3 and 4. Sub players load
// along with their step and are not counted.
HRESULT CBattleVXOCash::PreloadTextures() {
    auto idle = [](const CBattleVXO* p) {
        return p != nullptr && (p->GetFlags() & (BattleVxoLoading | BattleVxoReady)) == 0;
    };
    DWORD started = 0;
    for (SStep* s = m_Head.next; s != nullptr && started < m_PreloadDepth; s = s->next) {
        if (idle(s->main)) {
            const HRESULT hr = s->main->LoadTextures();
            if (FAILED(hr)) {
                BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
                return hr;
            }
            ++started;
        }
        if (idle(s->sub)) {
            const HRESULT hr = s->sub->LoadTextures();
            if (FAILED(hr)) {
                BattleReport(SRCLOC, LogLevelError, hr, kTitle, u"Error.");
                return hr;
            }
        }
    }
    return S_OK;
}

// Returns 1 only when the players of all steps are ready, which includes an empty chain. A 0 means
// either still loading or failed; hr tells them apart and is written only on failure.
int CBattleVXOCash::PollLoads(HRESULT* hr, bool pendingOnly) {
    int ready = 1;
    bool mainNotReady = false;
    for (SStep* s = m_Head.next; s != nullptr; s = s->next) {
        for (CBattleVXO* p : {s->main, s->sub}) {
            if (p == nullptr) {
                continue;
            }
            if ((p->GetFlags() & BattleVxoLoading) != 0) {
                HRESULT result = S_OK;
                const int done = p->PollTextures(&result);
                if (FAILED(result)) {
                    if (hr != nullptr) {
                        *hr = result;
                    }
                    BattleReport(SRCLOC, LogLevelError, result, kTitle, u"Error.");
                    return 0;
                }
                if (done == 0) {
                    ready = 0;
                }
            } else if ((p->GetFlags() & BattleVxoReady) == 0) {
                ready = 0;
            }
        }
        if (s->main != nullptr && !s->main->IsStartedAndReady()) {
            mainNotReady = true;
        }
    }
    // Each poll can queue another batch while some main player is not ready. With pendingOnly the
    // call just watches the loads already queued.
    if (mainNotReady && !pendingOnly) {
        const HRESULT result = PreloadTextures();
        if (FAILED(result)) {
            if (hr != nullptr) {
                *hr = result;
            }
            BattleReport(SRCLOC, LogLevelError, result, kTitle, u"Error.");
            return 0;
        }
    }
    return ready;
}

// Stops the current main player, goes back to the first step and restarts its main player; sub
// players are not touched. A player whose textures are not ready ignores the restart, but its step
// still becomes the current one.
HRESULT CBattleVXOCash::Start(bool updateNow) {
    if (m_pCurrent != nullptr && m_pCurrent->main != nullptr) {
        m_pCurrent->main->Stop();
    }
    m_pCurrent = m_Head.next;
    if (m_pCurrent != nullptr && m_pCurrent->main != nullptr) {
        m_pCurrent->main->Restart(updateNow);
    }
    return S_OK;
}

void CBattleVXOCash::RestartStep(SStep* step) {
    for (CBattleVXO* p : {step->sub, step->main}) {
        if (p != nullptr) {
            p->Restart(true);
        }
    }
}

// Runs the current step for one frame and moves on when it ends. After the last step m_pCurrent is
// null and further calls do nothing.
HRESULT CBattleVXOCash::Advance(DWORD ms) {
    SStep* step = m_pCurrent;
    if (step == nullptr) {
        return S_OK;
    }
    // Sets the bit on both players before they update, since a step that has just become current
    // may not carry it. The main player must have it because its flags replace the chain's below.
    if ((m_Flags & BattleVxoShadowHidden) != 0) {
        for (CBattleVXO* p : {step->main, step->sub}) {
            if (p != nullptr) {
                p->SetFlag(BattleVxoShadowHidden, true);
            }
        }
    }
    // Starts at 1 so that a step without a main player ends at once. The end of the sub player is
    // ignored.
    int ended = 1;
    if (step->main != nullptr) {
        ended = step->main->Update(ms);
    }
    if (step->sub != nullptr) {
        step->sub->Update(ms);
    }
    if (step->main != nullptr) {
        // The chain's flags become a copy of the main player's, so a bit set only on the chain
        // does not outlast this line.
        m_Flags = step->main->GetFlags();
    }
    if (ended == 0) {
        return S_OK;
    }
    for (CBattleVXO* p : {step->sub, step->main}) {
        if (p != nullptr) {
            p->Stop();
        }
    }
    const CBattleVXO* lead = step->main != nullptr ? step->main : step->sub;
    // A hold step stays current after its end, until LeaveHoldStep or a rewind moves the chain.
    if (lead != nullptr && (lead->GetFlags() & BattleVxoHold) != 0) {
        return S_OK;
    }
    m_pCurrent = step->next;
    if (m_pCurrent != nullptr) {
        RestartStep(m_pCurrent);
    }
    // Each change of step queues more loads, which keeps textures coming in ahead of the play.
    return PreloadTextures();
}

HRESULT CBattleVXOCash::StopAndRewind() {
    if (m_pCurrent != nullptr) {
        for (CBattleVXO* p : {m_pCurrent->sub, m_pCurrent->main}) {
            if (p != nullptr) {
                p->Stop();
            }
        }
    }
    m_pCurrent = m_Head.next;
    return S_OK;
}

// Goes back to the step right after the nearest earlier hold step and restarts it. With steps A
// (hold), B and C and C current, B is stopped and becomes current, A ends the walk, and B
// restarts. Without an earlier hold step, or after the chain has run out, the first step is used.
HRESULT CBattleVXOCash::RewindToHoldStep() {
    if (m_pCurrent == nullptr) {
        m_pCurrent = m_Head.next;
    } else {
        SStep* s = m_pCurrent->prev;
        for (; s != nullptr; s = s->prev) {
            if (s->main != nullptr && (s->main->GetFlags() & BattleVxoHold) != 0) {
                break;
            }
            if (s->main != nullptr) {
                s->main->Stop();
            }
            m_pCurrent = s;
        }
        if (s == nullptr) {
            m_pCurrent = m_Head.next;
        }
    }
    if (m_pCurrent != nullptr) {
        RestartStep(m_pCurrent);
    }
    return S_OK;
}

// Looks from the current step onward for the first one that holds or loops, stops it and starts
// the step after it. Plain steps in between are skipped without being played. If none is found,
// the chain is over.
HRESULT CBattleVXOCash::LeaveHoldStep() {
    SStep* s = m_pCurrent;
    while (s != nullptr &&
           (s->main == nullptr || (s->main->GetFlags() & (BattleVxoHold | BattleVxoLoop)) == 0)) {
        s = s->next;
    }
    if (s == nullptr) {
        m_pCurrent = nullptr;
        return S_OK;
    }
    s->main->Stop();
    m_pCurrent = s->next;
    if (m_pCurrent != nullptr) {
        RestartStep(m_pCurrent);
    }
    return S_OK;
}

HRESULT CBattleVXOCash::LinkCurrentToWorld() {
    if (m_pCurrent == nullptr) {
        return S_OK;
    }
    // A hung sub player is left alone, because linking it to the world would take it off the main
    // player's object.
    if (m_pCurrent->sub != nullptr && (m_pCurrent->sub->GetFlags() & BattleVxoHung) == 0) {
        m_pCurrent->sub->LinkToWorld();
    }
    if (m_pCurrent->main != nullptr) {
        m_pCurrent->main->LinkToWorld();
    }
    return S_OK;
}

// Attaches the current sub player to state object n of the main player, so that it follows that
// object. Returns 1 only when that state object does not exist; having no step, no sub or no
// tracked position gives 0.
int CBattleVXOCash::HangOwnSub(DWORD n) {
    if (m_pCurrent == nullptr || m_pCurrent->main == nullptr) {
        return 0;
    }
    CTestVXOPlay* mainPlayer = m_pCurrent->main->GetPlayer();
    CTest3DObject* state = GetVxoPoolObject(mainPlayer->GetStateObject(n));
    if (state == nullptr) {
        return 1;
    }
    CBattleVXO* sub = m_pCurrent->sub;
    if (sub == nullptr) {
        return 0;
    }
    // The sub's place now comes from the object it hangs on, so its own offset has to be zero.
    sub->SetPosition(0, 0, 0);
    CTest3DObject* subRoot = sub->GetPlayer()->GetRootObject();
    const INT32 height = sub->GetPlayer()->GetCanvasSize().cy;
    CTest3DObject* tracked = nullptr;
    // Canvases of these two heights hang directly on the state object. Others go through the
    // tracked position object, which shifts them by half the height above 256: a height of 400
    // gives (400 - 256) / 2 = 72.
    if (height == 256 || height == 600) {
        if (subRoot != nullptr) {
            subRoot->SetBaseObject(state, 0, true);
        }
    } else {
        tracked = mainPlayer->m_trackedPosition;
        if (tracked == nullptr) {
            return 0;
        }
        tracked->m_matrix.SetPosition(0, static_cast<float>((height - 256) / 2), 0);
        tracked->SetBaseObject(state, 0, true);
        if (subRoot != nullptr) {
            subRoot->SetBaseObject(tracked, 0, true);
        }
    }
    // This mark makes LinkCurrentToWorld skip the sub until a restart or stop clears it.
    sub->SetFlag(BattleVxoHung, true);
    state->SetAlpha(1.0f);
    state->m_shown = false;
    if (tracked != nullptr) {
        tracked->SetAlpha(1.0f);
        tracked->m_shown = false;
    }
    if (subRoot != nullptr) {
        subRoot->m_shown = false;
    }
    mainPlayer->m_stateObjectFlag = false;
    const DWORD mf = m_pCurrent->main->GetFlags();
    const DWORD sf = sub->GetFlags();
    const bool a = ((mf & BattleVxoFacing) != 0) != ((mf & BattleVxoMirrored) != 0);
    const bool b = ((sf & BattleVxoFacing) != 0) != ((sf & BattleVxoMirrored) != 0);
    const bool m = (mf & BattleVxoMirrored) != 0;
    // Flips the sub when main and sub agree on facing against mirroring and the main is mirrored,
    // or when they differ and it is not. If both are facing and mirrored, a and b are false and m
    // is true, so x is scaled by -1; with neither mirrored there is no flip.
    if (subRoot != nullptr && ((a == b && m) || (a != b && !m))) {
        subRoot->m_matrix.SetScale(-1, 1, 1);
    }
    return 0;
}

void CBattleVXOCash::SetPosition(INT32 x, INT32 y, INT32 z, bool sub) {
    if ((m_Flags & BattleVxoFixedOnScreen) != 0) {
        return;
    }
    // m_Position interleaves the two players: entries 0, 2 and 4 are the main x, y and z, and 1, 3
    // and 5 the sub's.
    const int k = sub ? 1 : 0;
    m_Position[0 + k] = x;
    m_Position[2 + k] = y;
    m_Position[4 + k] = z;
    for (SStep* s = m_Head.next; s != nullptr; s = s->next) {
        if (CBattleVXO* p = sub ? s->sub : s->main; p != nullptr) {
            p->SetPosition(x, y, z);
        }
    }
}

void CBattleVXOCash::GetPosition(INT32* x, INT32* y, INT32* z, bool sub) const {
    // Reads the values kept by the chain, not a player's, and needs three valid pointers.
    const int k = sub ? 1 : 0;
    *x = m_Position[0 + k];
    *y = m_Position[2 + k];
    *z = m_Position[4 + k];
}

void CBattleVXOCash::SetScaleX(float f) {
    m_ScaleX = f;
    // Only main players are rescaled. The stored value is what MakePlayer gives to players added
    // later.
    ForEachPlayer([f](CBattleVXO* p, bool sub) {
        if (!sub) {
            p->SetScaleX(f);
        }
    });
}

void CBattleVXOCash::SetScaleY(float f) {
    m_ScaleY = f;
    ForEachPlayer([f](CBattleVXO* p, bool sub) {
        if (!sub) {
            p->SetScaleY(f);
        }
    });
}

void CBattleVXOCash::SetScale(float x, float y) {
    m_ScaleX = x;
    m_ScaleY = y;
    ForEachPlayer([x, y](CBattleVXO* p, bool sub) {
        if (!sub) {
            p->SetScaleXY(x, y);
        }
    });
}

// Rebuilds the whole matrix from the three stored angles, in degrees, because a player's basis is
// replaced and not added to. The D3DX call applies roll first, then pitch, then yaw. Steps added
// later get the rotation only at the next call.
void CBattleVXOCash::ApplyRotation() {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, static_cast<float>(m_Yaw) * kDegreesToRadians,
                                   static_cast<float>(m_Pitch) * kDegreesToRadians,
                                   static_cast<float>(m_Roll) * kDegreesToRadians);
    ForEachPlayer([&m](CBattleVXO* p, bool sub) {
        if (!sub) {
            p->SetRotation(&m);
        }
    });
}

void CBattleVXOCash::SetYaw(INT32 deg) {
    m_Yaw = deg;
    ApplyRotation();
}

void CBattleVXOCash::SetPitch(INT32 deg) {
    m_Pitch = deg;
    ApplyRotation();
}

void CBattleVXOCash::SetRoll(INT32 deg) {
    m_Roll = deg;
    ApplyRotation();
}

void CBattleVXOCash::SetAlpha(float f) {
    m_Alpha = f;
    ForEachPlayer([f](CBattleVXO* p, bool) { p->SetAlpha(f); });
}

void CBattleVXOCash::SetCameraFlagAll(bool on) {
    // Switching this on stops the players from updating the shared camera, starting with their
    // next update.
    ForEachPlayer([on](CBattleVXO* p, bool) { p->SetFlag(BattleVxoCameraLeft, on); });
}

void CBattleVXOCash::SetRootSwitchAll(bool on) {
    ForEachPlayer([on](CBattleVXO* p, bool) { p->SetFlag(BattleVxoDrawFront, on); });
}

// Hides only the shadow, not the animation. The current players get the bit at once, and the bit
// kept on the chain passes it to later steps through Advance and MakePlayer.
void CBattleVXOCash::Hide() {
    if (m_pCurrent != nullptr) {
        for (CBattleVXO* p : {m_pCurrent->main, m_pCurrent->sub}) {
            if (p != nullptr) {
                p->SetSubHidden(true);
            }
        }
    }
    m_Flags |= BattleVxoShadowHidden;
}

void CBattleVXOCash::Show() {
    if (m_pCurrent != nullptr) {
        for (CBattleVXO* p : {m_pCurrent->main, m_pCurrent->sub}) {
            if (p != nullptr) {
                p->SetSubHidden(false);
            }
        }
    }
    m_Flags &= ~DWORD{BattleVxoShadowHidden};
}

// Limits the current main player to a band 800 wide and 192 high, from y 204 to 396. The vertical
// scale 3.125 is 600 / 192 and makes up for the lower height. Other steps' players are not changed
// unless they share this one.
void CBattleVXOCash::SetCutinViewport() {
    if (m_pCurrent == nullptr || m_pCurrent->main == nullptr) {
        return;
    }
    CTestVXOPlay* player = m_pCurrent->main->GetPlayer();
    SVxoViewport* vp = player->GetViewport();
    vp->set = 1;
    vp->x = 0;
    vp->y = 204;
    vp->width = 800;
    vp->height = 192;
    vp->minZ = 0.0f;
    vp->maxZ = 1.0f;
    player->SetScale(1.0f, 3.125f, 1.0f);
    if (CTest3DObject* root = player->GetRootObject(); root != nullptr) {
        root->SetViewport(0, 204, 800, 192, 0, 1);
    }
}

bool CBattleVXOCash::IsHoldStep() const {
    return m_pCurrent != nullptr && m_pCurrent->main != nullptr &&
           (m_pCurrent->main->GetFlags() & BattleVxoHold) != 0;
}

// Returns 1 when the chain will not move on by itself: there is no current step or player, or the
// step holds and has finished or loops. A step without hold gives 0 because Advance will still
// leave it.
int CBattleVXOCash::IsSettled() const {
    if (m_pCurrent == nullptr) {
        return 1;
    }
    const CBattleVXO* lead = m_pCurrent->main != nullptr ? m_pCurrent->main : m_pCurrent->sub;
    if (lead == nullptr) {
        return 1;
    }
    if ((lead->GetFlags() & BattleVxoHold) == 0) {
        return 0;
    }
    if (m_pCurrent->main != nullptr && m_pCurrent->main->GetPlayer()->IsFinished()) {
        return 1;
    }
    // A looping hold step counts as settled at once, without waiting for the player to finish.
    // When only a sub player leads, this is the sole test.
    return (lead->GetFlags() & BattleVxoLoop) != 0 ? 1 : 0;
}
