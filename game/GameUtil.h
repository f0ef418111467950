// Helpers the game's screens share: the two bloom render textures, the pulsing alpha of menu
// cursors, the heroines' affection variables, the game's script command table and a table of
// random bytes. Also the services of the subsystems these helpers and the game object reach.
#pragma once

#include <cstdint>

#include "common/scenariocontrol/ScenarioThread.h"
#include "game/vgssceneutil/VGSKVScene.h"
#include "platform/base/WinError.h"
#include "platform/base/WinTypes.h"

class CVTexture;
class CTaskInfo;
class CTWork_Scenario;
class CScenarioThread;
struct IDirect3DTexture9;

// What the game object and its helpers need of the device object, the scenario engine, the
// task controller and the save system. The program's own set calls them; tests install fakes.
class IGameServices {
public:
    virtual ~IGameServices() = default;

    // Device object: a square video texture with one level in the back buffer's format, as a
    // render target; *out stays null while there is no device.
    virtual HRESULT CreateRenderTargetVTexture(UINT size, CVTexture** out) = 0;
    virtual void DeleteVTexture(CVTexture* texture) = 0;
    virtual IDirect3DTexture9* GetD3DTexture(CVTexture* texture) = 0;

    // Scenario engine.
    virtual DWORD* GetScenarioVariablePtr(const WCHAR* name) = 0;
    virtual HRESULT RegisterBustUpPictureBanks() = 0;

    // Task controller: task message 7 to every task.
    virtual HRESULT NotifySavePrepare() = 0;

    // Save system: the game's live save data registered with it, and the slot file names.
    virtual HRESULT RegisterLocalSaveData() = 0;
    // The slot's file "MirabuOverture%03u.bin" in the save folder (MAX_PATH characters).
    virtual bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) = 0;
};

// nullptr installs the program's own; returns the previous fake (or null).
IGameServices* SetGameServices(IGameServices* services);
IGameServices& GetGameServices();

// A render texture the 3D scenes draw their glow into; a video texture the device object
// restores after a loss.
class CBloomTexture : public CVGSTexture {
public:
    CBloomTexture() = default;
    IDirect3DTexture9* GetTexture() override;
    virtual ~CBloomTexture();
    CBloomTexture(const CBloomTexture&) = delete;
    CBloomTexture& operator=(const CBloomTexture&) = delete;

    // 256 x 256, replacing the texture it had.
    HRESULT CreateTexture();
    void ReleaseTexture();
    CVTexture* GetVTexture() const { return m_texture; }

private:
    CVTexture* m_texture = nullptr;
};

extern CBloomTexture g_BloomTexture1;
extern CBloomTexture g_BloomTexture2;

// The alpha pulse of a menu cursor.
class CCursorAnimation {
public:
    enum : DWORD { ModeStopped = 0, ModeBlink = 1, ModeHold = 2, ModeFade = 3, ModeCount = 4 };

    // amplitude, blink period ms, hold value, (unused), fade start value, fade time ms
    struct SPreset {
        DWORD amplitude;
        DWORD period;
        DWORD hold;
        DWORD unused;
        DWORD fadeStart;
        DWORD fadeTime;
    };

    CCursorAnimation();
    virtual ~CCursorAnimation() = default;

    void SetPreset(DWORD index);
    HRESULT LoadPreset(DWORD index, SPreset* out);
    HRESULT SetMode(DWORD mode);
    HRESULT Update(DWORD elapsedMs);
    void Stop();

    DWORD GetMode() const { return m_mode; }
    WORD GetValue() const { return m_value; }
    float GetPhase() const { return m_phase; }

private:
    using UpdateProc = HRESULT (CCursorAnimation::*)(DWORD elapsedMs);
    HRESULT UpdateStopped(DWORD elapsedMs);
    HRESULT UpdateBlink(DWORD elapsedMs);
    HRESULT UpdateHold(DWORD elapsedMs);
    HRESULT UpdateFade(DWORD elapsedMs);

    DWORD m_mode = ModeStopped;
    SPreset m_preset;
    DWORD m_elapsed = 0;
    WORD m_value = 0;
    float m_phase = 0.0f;
    float m_wave = 0.0f;
    UpdateProc m_update;
    bool m_fadeEnded = false;
};

// The four heroines' affection ("nLove_CH002" .. "nLove_CH005"); null outputs are skipped and a
// missing variable gives 0.
void GetHeroineAffection(int* heroine1, int* heroine2, int* heroine3, int* heroine4);

// The game's table of script command handlers, indexed by command id.
constexpr DWORD kScriptCommandCount = 538;
ScriptCommandHandler* GetScriptCommandTable();
DWORD GetScriptCommandCount();

// Random jitter bytes, filled before anything seeds the runtime generator.
constexpr DWORD kRandomByteTableSize = 0x40000;
extern std::int8_t g_RandomByteTable[kRandomByteTableSize];
