// The battle's VXO motions: one player with the file and motion it plays (CBattleVXO) and a
// motion slot (CBattleVXOCash), an ordered list of steps of a main and an optional sub player,
// with a cache that loads each file and motion of the slot once.
#pragma once

#include "game/datachar/NameMap.h"
#include "game/vxo/VxoPlay.h"

// CBattleVXO flags.
enum : DWORD {
    BattleVxoStarted = 0x1,
    BattleVxoLoading = 0x2,
    BattleVxoReady = 0x4,
    BattleVxoHold = 0x8,
    BattleVxoFacing = 0x10,
    BattleVxoHung = 0x40,
    BattleVxoFixedOnScreen = 0x80, // the slot's own bit
    BattleVxoLoop = 0x100,
    BattleVxoMirrored = 0x200,
    BattleVxoShadowHidden = 0x1000,
    BattleVxoCameraLeft = 0x2000,
    BattleVxoDrawFront = 0x4000,
};

// One step as the battle script describes it.
struct SBattleVXODesc {
    DWORD startId = 0;
    const WCHAR* file = nullptr;
    const WCHAR* motion = nullptr;
    const WCHAR* listA = nullptr;
    const WCHAR* listB = nullptr;
    DWORD loop = 0;
    DWORD stop = 0;
    DWORD orientation = 0;
    DWORD orientationToggle = 0;
    INT32 shadowX = 0;
    DWORD cameraFlag = 0;
};

class CBattleVXO {
public:
    static constexpr DWORD kNameChars = 256;

    CBattleVXO() { Reset(true); }
    ~CBattleVXO() { m_Flags = 0; }
    CBattleVXO(const CBattleVXO&) = delete;
    CBattleVXO& operator=(const CBattleVXO&) = delete;

    void Reset(bool releaseImages);
    HRESULT Start(DWORD startId, const WCHAR* file, const WCHAR* motion, const WCHAR* listA,
                  const WCHAR* listB);
    HRESULT LoadTextures();
    // 1 when the images are ready or their loading failed (hr then holds the code).
    int PollTextures(HRESULT* hr);
    // 1 when the motion has ended.
    int Update(DWORD ms);
    void Restart(bool updateNow);
    void Stop();
    void LinkToWorld();

    void SetPosition(INT32 x, INT32 y, INT32 z);
    void SetScaleX(float f);
    void SetScaleY(float f);
    void SetScaleXY(float x, float y);
    void SetAlpha(float f);
    void SetSubObjectX(float f);
    HRESULT SetRotation(const D3DXMATRIX* m);
    void SetSubHidden(bool on);
    void GetRootScreenPosition(INT32* x, INT32* y) const;
    void GetMarkerScreenPosition(INT32* x, INT32* y) const;

    bool IsStartedAndReady() const {
        return (m_Flags & (BattleVxoStarted | BattleVxoReady)) ==
               (BattleVxoStarted | BattleVxoReady);
    }
    DWORD GetFlags() const { return m_Flags; }
    void SetFlag(DWORD bit, bool on) { m_Flags = on ? (m_Flags | bit) : (m_Flags & ~bit); }
    const WCHAR* GetFile() const { return m_File; }
    const WCHAR* GetMotion() const { return m_Motion; }
    DWORD GetStartId() const { return m_StartId; }
    CTestVXOPlay* GetPlayer() { return &m_Player; }
    const CTestVXOPlay* GetPlayer() const { return &m_Player; }

private:
    // The alpha of the root object (1 without one).
    float RootAlpha() const;
    void ApplyAlpha(float alpha);

    DWORD m_Flags = 0;
    DWORD m_StartId = 0;
    WCHAR m_File[kNameChars] = {};
    WCHAR m_Motion[kNameChars] = {};
    INT32 m_TextureJob = -1;
    CTestVXOPlay m_Player;
    float m_ShadowX = 0;
};

class CBattleVXOCash {
public:
    struct SStep {
        CBattleVXO* main = nullptr;
        CBattleVXO* sub = nullptr;
        SStep* next = nullptr;
        SStep* prev = nullptr;
    };

    CBattleVXOCash() { Clear(); }
    ~CBattleVXOCash();
    CBattleVXOCash(const CBattleVXOCash&) = delete;
    CBattleVXOCash& operator=(const CBattleVXOCash&) = delete;

    void Clear();
    void FreeSteps();
    void ReleaseCache(bool releaseImages);
    HRESULT FindOrCreate(CBattleVXO** out, DWORD startId, const WCHAR* file, const WCHAR* motion,
                         const WCHAR* listA, const WCHAR* listB);
    HRESULT AddStep(const SBattleVXODesc* mainDesc, const SBattleVXODesc* subDesc);
    void SetPreloadDepth(DWORD n);
    DWORD GetPreloadDepth() const { return m_PreloadDepth; }
    HRESULT PreloadTextures();
    // 1 when every player of every step is ready; unless only pending jobs are to be collected,
    // the loads of the steps ahead are requested as well.
    int PollLoads(HRESULT* hr, bool pendingOnly = false);
    HRESULT Start(bool updateNow);
    HRESULT Advance(DWORD ms);
    HRESULT StopAndRewind();
    HRESULT RewindToHoldStep();
    HRESULT LeaveHoldStep();
    HRESULT LinkCurrentToWorld();
    // 1 when the main player has no such state object.
    int HangOwnSub(DWORD n);

    void SetPosition(INT32 x, INT32 y, INT32 z, bool sub);
    void GetPosition(INT32* x, INT32* y, INT32* z, bool sub) const;
    void SetScaleX(float f);
    void SetScaleY(float f);
    void SetScale(float x, float y);
    float GetScaleX() const { return m_ScaleX; }
    float GetScaleY() const { return m_ScaleY; }
    void SetYaw(INT32 deg);
    void SetPitch(INT32 deg);
    void SetRoll(INT32 deg);
    void SetAlpha(float f);
    float GetAlpha() const { return m_Alpha; }
    void SetCameraFlagAll(bool on);
    void SetRootSwitchAll(bool on);
    void Hide();
    void Show();
    void SetCutinViewport();

    SStep* GetCurrentStep() const { return m_pCurrent; }
    SStep* GetFirstStep() const { return m_Head.next; }
    bool IsHoldStep() const;
    int IsSettled() const;
    DWORD GetFlags() const { return m_Flags; }
    void SetFlag(DWORD bit, bool on) { m_Flags = on ? (m_Flags | bit) : (m_Flags & ~bit); }
    INT32 GetSide() const { return m_Side; }
    void SetSide(INT32 side) { m_Side = side; }
    DWORD GetCacheCount() const { return m_Cache.GetCount(); }

private:
    HRESULT MakePlayer(CBattleVXO** out, const SBattleVXODesc* desc);
    void ApplyRotation();
    // Restarts a step (sub, then main) and updates it by 0 ms.
    void RestartStep(SStep* step);
    template <class F> void ForEachPlayer(F f) {
        for (SStep* s = m_Head.next; s != nullptr; s = s->next) {
            if (s->main != nullptr) {
                f(s->main, false);
            }
            if (s->sub != nullptr) {
                f(s->sub, true);
            }
        }
    }

    DWORD m_Flags = 0;
    DWORD m_PreloadDepth = 2;
    CNameMap m_Cache;
    SStep m_Head;
    SStep* m_pCurrent = nullptr;
    INT32 m_Side = -1;
    INT32 m_Position[6] = {}; // x main, x sub, y main, y sub, z main, z sub
    float m_ScaleX = 1, m_ScaleY = 1;
    INT32 m_Yaw = 0, m_Pitch = 0, m_Roll = 0;
    float m_Alpha = 1;
};
