/*
 * Holds helpers shared across the game. Graphics, scenario variables and saving are reached
 * through a replaceable service object, and the bloom textures and the affection reader go through
 * it, so SetGameServices redirects them as well. The cursor animation is a small state machine
 * whose current mode is a member function pointer called on each update. The script command table
 * is put together on the first request from the registrations of the command files, while the
 * random byte table is filled during static initialisation.
 */
#include "game/GameUtil.h"

#include "common/directgraphics/DirectGraphics.h"
#include "common/directgraphics/Texture.h"
#include "common/scenariocontrol/AdvObjectCommands.h"
#include "common/scenariocontrol/MathCommands.h"
#include "common/scenariocontrol/ScenarioVariable.h"
#include "common/scenariocontrol/StdCommands.h"
#include "game/AdvPart/ScriptHandlers/APS_Animation.h"
#include "game/AdvPart/ScriptHandlers/APS_Bg.h"
#include "game/AdvPart/ScriptHandlers/APS_Bustup.h"
#include "game/AdvPart/ScriptHandlers/APS_Sound.h"
#include "game/AdvPart/ScriptHandlers/APS_Theater.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/savecontrol/LocalSaveSlot.h"
#include "game/AdvPart/ScriptHandlers/APS_Character.h"
#include "game/AdvPart/ScriptHandlers/APS_GameMenu.h"
#include "game/AdvPart/ScriptHandlers/APS_Generic.h"
#include "game/AdvPart/ScriptHandlers/APS_SaveData.h"
#include "common/savecontrol/SaveSlots.h"
#include "common/tasksystem/TaskControler.h"
#include "game/AdvPart/ScriptHandlers/APS_ScreenEffect.h"
#include "game/AdvPart/ScriptHandlers/APS_Transition.h"
#include "game/AdvPart/ScriptHandlers/APS_Face.h"
#include "game/AdvPart/ScriptHandlers/APS_Selection.h"
#include "game/AdvPart/ScriptHandlers/APS_HandOver.h"
#include "game/AdvPart/ScriptHandlers/APS_Object3D.h"
#include "game/AdvPart/ScriptHandlers/APS_Text.h"
#include "game/SaveData/PrivateSaveData.h"
#include "game/dungeon/DungeonScript.h"
#include "game/fieldmap/scripthandlers/FMS_FieldMap.h"
#include "lib/app/DataFileUtil.h"
#include "lib/app/Logger.h"
#include "platform/base/Random.h"

namespace {

// The program's own services: the device object, the scenario variables, the task controller
// and the save system.
class CStandInGameServices final : public IGameServices {
public:
    HRESULT CreateRenderTargetVTexture(UINT size, CVTexture** out) override {
        *out = nullptr;
        // Having no device counts as success with a null texture, so callers must be ready for
        // null after S_OK.
        if (!g_Graphics.HasDevice()) {
            return S_OK;
        }
        return g_Graphics.CreateVTexture(out, size, 1, -1, true, u"");
    }
    void DeleteVTexture(CVTexture* texture) override {
        if (texture != nullptr) {
            g_Graphics.DeleteVTexture(texture);
        }
    }
    IDirect3DTexture9* GetD3DTexture(CVTexture* texture) override {
        return texture != nullptr ? texture->GetTexture() : nullptr;
    }
    DWORD* GetScenarioVariablePtr(const WCHAR* name) override {
        // The leading :: is needed here and in the save functions below: without it the name would
        // find this member and the call would recurse.
        return reinterpret_cast<DWORD*>(::GetScenarioVariablePtr(name));
    }
    HRESULT RegisterBustUpPictureBanks() override { return S_OK; }
    HRESULT NotifySavePrepare() override {
        // Without a task controller there is nobody to notify, and the caller gets an error rather
        // than a silent success.
        return g_pTaskController != nullptr ? g_pTaskController->NotifySavePrepare()
                                            : HR_MISSING_OBJECT;
    }
    HRESULT RegisterLocalSaveData() override { return ::RegisterLocalSaveData(&g_LiveSaveData); }
    bool MakeLocalSaveFileName(WCHAR* buffer, DWORD slot) override {
        return ::MakeLocalSaveFileName(buffer, slot);
    }
};

CStandInGameServices s_StandInGameServices;
// Never null: it starts at the built-in object, and SetGameServices puts that object back when
// given null.
IGameServices* s_GameServices = &s_StandInGameServices;

// LoadPreset takes the index modulo 2, so a change in the number of presets must be made there
// too.
constexpr CCursorAnimation::SPreset kCursorPresets[2] = {
    {255, 600, 255, 400, 200, 500},
    {100, 800, 100, 400, 200, 500},
};

// The low bytes of the runtime generator's results from its unseeded start; computed apart so
// that the shared generator's sequence is left as it is.
struct SRandomByteTableFiller {
    SRandomByteTableFiller() {
        mirabu::CCrtRandom generator;
        for (DWORD i = 0; i < kRandomByteTableSize; ++i) {
            // The byte is stored as signed: 0x7F stays 127, while 0xFF becomes -1.
            g_RandomByteTable[i] = static_cast<std::int8_t>(generator.Next() & 0xFF);
        }
    }
};

} // namespace

// Null brings the built-in services back, and null is returned if they were the ones in use.
// Passing the result to a second call therefore restores the earlier state. The object is not
// owned here and has to outlive its use.
IGameServices* SetGameServices(IGameServices* services) {
    IGameServices* previous = s_GameServices;
    s_GameServices = services != nullptr ? services : &s_StandInGameServices;
    return previous == &s_StandInGameServices ? nullptr : previous;
}

IGameServices& GetGameServices() {
    return *s_GameServices;
}

// ---- bloom textures ----

CBloomTexture g_BloomTexture1;
CBloomTexture g_BloomTexture2;

// For the two global textures this runs at program end, and a texture still held is deleted
// through the services set at that moment.
CBloomTexture::~CBloomTexture() {
    ReleaseTexture();
}

// The Direct3D texture is asked for on each call and not kept, so callers get what the services
// hold now. The result is null while nothing has been created.
IDirect3DTexture9* CBloomTexture::GetTexture() {
    return m_texture != nullptr ? GetGameServices().GetD3DTexture(m_texture) : nullptr;
}

HRESULT CBloomTexture::CreateTexture() {
    // Releasing first means that a repeated call does not leak the old texture, and that after a
    // failure the object holds none.
    ReleaseTexture();
    CVTexture* texture = nullptr;
    const HRESULT hr = GetGameServices().CreateRenderTargetVTexture(256, &texture);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        return hr;
    }
    m_texture = texture;
    return S_OK;
}

void CBloomTexture::ReleaseTexture() {
    if (m_texture != nullptr) {
        GetGameServices().DeleteVTexture(m_texture);
        // Cleared so that a second release, for instance from the destructor, does nothing.
        m_texture = nullptr;
    }
}

// ---- cursor animation ----

CCursorAnimation::CCursorAnimation()
    : m_preset(kCursorPresets[0]), m_update(&CCursorAnimation::UpdateStopped) {}

// Only the numbers change; mode and elapsed time stay. A running blink goes on with the new period
// from where it was, and a hold takes its new value at the next update.
void CCursorAnimation::SetPreset(DWORD index) {
    LoadPreset(index, &m_preset);
}

// No index is out of range, because it wraps: 0 and 2 give the first preset, 1 and 3 the second.
HRESULT CCursorAnimation::LoadPreset(DWORD index, SPreset* out) {
    if (out == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    *out = kCursorPresets[index % 2];
    return S_OK;
}

HRESULT CCursorAnimation::SetMode(DWORD mode) {
    if (mode >= ModeCount) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return E_INVALIDARG;
    }
    // Setting the current mode again does not restart it, so a caller may do so every frame
    // without freezing the blink at its start.
    if (mode == m_mode) {
        return S_OK;
    }
    switch (mode) {
        case ModeStopped:
            m_update = &CCursorAnimation::UpdateStopped;
            m_value = 0;
            break;
        case ModeBlink:
            m_update = &CCursorAnimation::UpdateBlink;
            m_value = 0;
            break;
        case ModeHold:
            m_update = &CCursorAnimation::UpdateHold;
            m_value = static_cast<WORD>(m_preset.hold);
            break;
        // Every remaining valid mode runs the fade.
        default:
            m_update = &CCursorAnimation::UpdateFade;
            m_value = 0;
            break;
    }
    m_elapsed = 0;
    m_phase = 0.0f;
    m_wave = 0.0f;
    m_fadeEnded = false;
    m_mode = mode;
    // An update with no time passed works out the first value at once: a fade with a non-zero time
    // then shows its start value and not the 0 set above. The counters have to be reset before
    // this call, which reads them. A failure is logged, but the mode stays set.
    const HRESULT hr = (this->*m_update)(0);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return S_OK;
}

HRESULT CCursorAnimation::Update(DWORD elapsedMs) {
    const HRESULT hr = (this->*m_update)(elapsedMs);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
    }
    return hr;
}

// Also called by UpdateFade once its fade is over, in which case the update function is exchanged
// while the old one is still running; the new one takes effect from the next update.
void CCursorAnimation::Stop() {
    m_value = 0;
    m_phase = 0.0f;
    m_wave = 0.0f;
    m_elapsed = 0;
    m_update = &CCursorAnimation::UpdateStopped;
    m_mode = ModeStopped;
    m_fadeEnded = false;
    (this->*m_update)(0);
}

// Leaves the value alone; the 0 of the stopped state was written by whoever switched to it.
HRESULT CCursorAnimation::UpdateStopped(DWORD) {
    return S_OK;
}

// The elapsed time becomes a phase from 0 up to 1, moved on by a quarter period and wrapped. With
// a period of 600, an elapsed 500 plus a frame of 250 gives 750, wrapped to 150: phase 0.25, wave
// 0.5.
HRESULT CCursorAnimation::UpdateBlink(DWORD elapsedMs) {
    // A period of 0 would divide by zero in the remainder and in the phase, so it counts as 1.
    const DWORD period = m_preset.period != 0 ? m_preset.period : 1;
    m_elapsed += elapsedMs;
    // Several periods at once (a long frame) still land inside the period.
    m_elapsed %= period;
    m_phase = static_cast<float>(m_elapsed) / static_cast<float>(period);
    float wave = m_phase + 0.25f;
    // Keeps the fraction only: a phase of 0.8 gives 1.05 and then 0.05.
    wave -= std::floor(wave);
    m_wave = wave;
    const double level = static_cast<double>(m_preset.amplitude) * (1.0 - EaseCosine(m_wave));
    // The fraction is cut off, not rounded: 254.9 becomes 254.
    m_value = static_cast<WORD>(static_cast<int>(level));
    return S_OK;
}

HRESULT CCursorAnimation::UpdateHold(DWORD) {
    // Read anew on each update, so that a preset changed during the hold shows.
    m_value = static_cast<WORD>(m_preset.hold);
    return S_OK;
}

// A straight fall from the fade start value to 0 over the fade time; the update after the end
// stops the animation.
HRESULT CCursorAnimation::UpdateFade(DWORD elapsedMs) {
    // The update that reaches 0 only sets the flag, and the next one stops. The mode therefore
    // still reads as the fade for one update after the value has reached 0.
    if (m_fadeEnded) {
        Stop();
        return S_OK;
    }
    const DWORD fadeTime = m_preset.fadeTime;
    m_elapsed = (m_elapsed + elapsedMs > fadeTime) ? fadeTime : m_elapsed + elapsedMs;
    // A fade time of 0 ends the fade in the update that SetMode makes, and the division below
    // never sees 0.
    if (fadeTime == 0 || m_elapsed >= fadeTime) {
        m_value = 0;
        m_fadeEnded = true;
        return S_OK;
    }
    const DWORD remaining = fadeTime - m_elapsed;
    // With a start of 200 and a time of 500, an elapsed 125 leaves 375, and 200 * 375 / 500 is
    // 150. The multiplication must come first, since 375 / 500 alone is 0 in whole numbers.
    m_value = static_cast<WORD>(m_preset.fadeStart * remaining / fadeTime);
    return S_OK;
}

// ---- heroine affection ----

void GetHeroineAffection(int* heroine1, int* heroine2, int* heroine3, int* heroine4) {
    struct SRead {
        int* out;
        const WCHAR* name;
    };
    // The variable numbers run one ahead of the heroine numbers: heroine 1 reads 002 and heroine 4
    // reads 005.
    const SRead reads[] = {{heroine1, u"nLove_CH002"},
                           {heroine2, u"nLove_CH003"},
                           {heroine3, u"nLove_CH004"},
                           {heroine4, u"nLove_CH005"}};
    for (const SRead& read : reads) {
        // A caller passes null for a heroine it does not need. Any other output is written, with 0
        // if the variable is missing.
        if (read.out == nullptr) {
            continue;
        }
        const DWORD* value = GetGameServices().GetScenarioVariablePtr(read.name);
        if (value == nullptr) {
            LogPrintf(SRCLOC, LogLevelError, u"error");
            *read.out = 0;
        } else {
            *read.out = static_cast<int>(*value);
        }
    }
}

// ---- script command table ----

namespace {

// Both ends belong to the range, so {0, 0} stands for one id.
struct SCommandIdRange {
    DWORD first;
    DWORD last;
};

// Ids no command uses: their records are passed over.
constexpr SCommandIdRange kUnusedCommandIds[] = {
    {0, 0},     {176, 258}, {260, 268}, {273, 286}, {288, 293}, {297, 306}, {308, 313}, {315, 317},
    {319, 331}, {343, 343}, {359, 360}, {367, 397}, {400, 401}, {403, 403}, {405, 410}, {412, 414},
    {424, 424}, {428, 428}, {432, 432}, {436, 440}, {444, 469}, {473, 484}, {497, 499},
};

// Ids without a handler: a script that reaches one gets the machine's "not available" report.
constexpr DWORD kEmptyCommandIds[] = {147, 470, 471, 472};

// Fills the table in layers in which the later write wins: first the default for every id, then
// the unused ranges, then the real commands, last the ids that must be empty. A fill moved below
// the registrations would wipe out their handlers.
ScriptCommandHandler* BuildScriptCommandTable() {
    static ScriptCommandHandler table[kScriptCommandCount];
    // The commands of the parts not built yet say so and go on with the next command.
    std::fill(std::begin(table), std::end(table), ScriptUnimplemented);
    for (const SCommandIdRange& range : kUnusedCommandIds) {
        // std::fill stops before its end pointer, hence the + 1: {176, 258} sets 83 entries.
        std::fill(table + range.first, table + range.last + 1, ScriptSkipCommand);
    }
    // One registration per command file.
    AddStandardScriptCommands(table, kScriptCommandCount);
    AddMathScriptCommands(table, kScriptCommandCount);
    AddAdvObjectScriptCommands(table, kScriptCommandCount);
    AddGenericScriptCommands(table, kScriptCommandCount);
    AddSaveDataScriptCommands(table, kScriptCommandCount);
    AddGameMenuScriptCommands(table, kScriptCommandCount);
    AddCharacterScriptCommands(table, kScriptCommandCount);
    AddSoundScriptCommands(table, kScriptCommandCount);
    AddBgScriptCommands(table, kScriptCommandCount);
    AddAnimationScriptCommands(table, kScriptCommandCount);
    AddBustupScriptCommands(table, kScriptCommandCount);
    AddScreenEffectScriptCommands(table, kScriptCommandCount);
    AddTransitionScriptCommands(table, kScriptCommandCount);
    AddTextScriptCommands(table, kScriptCommandCount);
    AddFaceScriptCommands(table, kScriptCommandCount);
    AddTheaterScriptCommands(table, kScriptCommandCount);
    AddSelectionScriptCommands(table, kScriptCommandCount);
    AddObject3DScriptCommands(table, kScriptCommandCount);
    AddHandOverScriptCommands(table, kScriptCommandCount);
    AddFieldMapScriptCommands(table, kScriptCommandCount);
    AddDungeonScriptCommands(table, kScriptCommandCount);
    // Done last, so that these ids end up null whatever was placed there before.
    for (DWORD id : kEmptyCommandIds) {
        table[id] = nullptr;
    }
    return table;
}

} // namespace

// The table is built by the first call; later calls return the same array, so a change made
// through the pointer is seen by every user.
ScriptCommandHandler* GetScriptCommandTable() {
    static ScriptCommandHandler* const table = BuildScriptCommandTable();
    return table;
}

DWORD GetScriptCommandCount() {
    return kScriptCommandCount;
}

// ---- random bytes ----

std::int8_t g_RandomByteTable[kRandomByteTableSize];

namespace {
// Exists for its constructor, which fills the table while this file's static objects are set up.
// Static initialisers of other files may run earlier and would still read zeros.
const SRandomByteTableFiller s_RandomByteTableFiller;
} // namespace
