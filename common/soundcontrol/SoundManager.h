// The sound manager: the scene's sound objects, the registered sound kinds (their channel
// volume and switch), the banks that turn a sound number into a stream and the creators of the
// sound modules. A live manager owns playing objects under the task controller; a snapshot only
// keeps a serialised state. The sound stack keeps ten snapshots over the live manager.
#pragma once

#include <vector>

#include "common/soundcontrol/SoundObject.h"
#include "lib/app/LinkList.h"

class CTaskController;

namespace AdvSound {

// Opens sound `number` of the bank into the player and writes a display name (at most 260
// characters) when displayName is not null.
using SndBankOpenProc = HRESULT (*)(DWORD number, CPavaneAudioPlayer* player, WCHAR* displayName);
// op SNDKIND_VOLUME: the channel volume 0..255 for arg (the object's voice parameter);
// SNDKIND_IS_OFF: non-zero when the kind is switched off; SNDKIND_SWITCH: off when arg is
// non-zero, on when it is 0.
using SndKindStateProc = DWORD (*)(DWORD op, DWORD arg);
constexpr DWORD SNDKIND_VOLUME = 0;
constexpr DWORD SNDKIND_IS_OFF = 1;
constexpr DWORD SNDKIND_SWITCH = 2;

class CSndManager;
// While a state is merged: for each loaded object (objects 1) or preset (objects 0) with the
// live one of its id or null, and for each live one the state lacks (loaded null). Returns the
// one to keep: live, loaded or null for neither.
using SndMergeProc = CSndObject* (*)(CSndManager* manager, DWORD objects, CSndObject* live,
                                     CSndObject* loaded, void* context);

constexpr DWORD SND_KIND_LIMIT = 256;
// Kind and bank names are shorter than this.
constexpr DWORD SND_KIND_NAME_CHARS = 16;
// CreateObject: an existing object of the id is taken over.
constexpr DWORD SNDOBJ_CREATE_REUSE = 0x200;
constexpr DWORD SND_STATE_HEADER_SIZE = 10;
constexpr DWORD SND_EMPTY_STATE_SIZE = 2 * SND_STATE_HEADER_SIZE;

struct SImageBankInfo {
    WCHAR name[SND_KIND_NAME_CHARS];
    SndBankOpenProc open;
};

struct SSysStateInterfaceInfo {
    WCHAR name[SND_KIND_NAME_CHARS];
    SndKindStateProc state;
};

class CSndManager {
public:
    CSndManager() = default;
    virtual ~CSndManager();
    CSndManager(const CSndManager&) = delete;
    CSndManager& operator=(const CSndManager&) = delete;

    // Live: the controller is required and the module creators are registered.
    HRESULT Init(CTaskController* controller, bool live);
    bool IsLive() const { return m_Controller != nullptr; }

    bool RegisterModuleCreator(DWORD type, SndModuleCreateProc creator);
    bool RegisterBank(DWORD kind, const WCHAR* name, SndBankOpenProc open);
    bool RegisterType(DWORD kind, const WCHAR* name, SndKindStateProc state);
    // "not registered" for an unknown kind.
    const WCHAR* GetBankName(DWORD kind);
    const WCHAR* GetTypeName(DWORD kind);
    DWORD GetKindVolume(DWORD kind, DWORD arg);
    bool IsKindDisabled(DWORD kind);
    bool SetKindDisabled(DWORD kind, bool off);
    HRESULT OpenSound(DWORD soundId, CPavaneAudioPlayer* player, WCHAR* displayName);
    CSndModule* CreateModule(DWORD type);

    // Objects.
    CSndObject* CreateObject(DWORD objectId, DWORD flags, const WCHAR* name);
    HRESULT AddObject(CSndObject* object);
    CSndObject* FindObject(DWORD objectId);
    CSndObject* GetFirstObject();
    CSndObject* GetNextObject();
    bool RemoveObject(CSndObject* object);
    void DeleteAllObjects();
    void DeleteAllPresets();
    bool UpdateAllVolumes();
    bool ReplayPlaying();
    HRESULT RestoreAll();
    void Clear();
    void Release();

    HRESULT AddPreset(CPresetModuleSet* preset);
    CPresetModuleSet* FindPreset(DWORD objectId);
    bool DeletePreset(DWORD objectId);

    // State.
    HRESULT SaveState(std::vector<BYTE>* out);
    HRESULT LoadState(const std::vector<BYTE>* in, SndMergeProc merge, void* context);
    HRESULT ClearSnapshot();
    HRESULT CopyStateFrom(CSndManager* source, SndMergeProc merge, void* context);
    const std::vector<BYTE>& GetSnapshot() const { return m_Snapshot; }

    // The state framed as an "AdvM" block of the save file.
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file, SndMergeProc merge, void* context);

private:
    using CreatorList = CLinkList<DWORD, SndModuleCreateProc>;
    using BankList = CLinkList<DWORD, SImageBankInfo>;
    using KindList = CLinkList<DWORD, SSysStateInterfaceInfo>;
    using ObjectList = CLinkList<DWORD, CSndObject*>;

    SSysStateInterfaceInfo* FindType(DWORD kind);
    SImageBankInfo* FindBank(DWORD kind);
    void DestroyObject(CSndObject* object);
    static CSndObject* FirstIn(ObjectList& list);
    static CSndObject* NextIn(ObjectList& list, CSndObject* object);
    static void InsertInto(ObjectList& list, CSndObject* object);
    // One part of a state (presets or objects), from the cursor.
    HRESULT LoadStatePart(bool presets, const BYTE** cursor, DWORD* remaining, SndMergeProc merge,
                          void* context);
    static void PauseTask(CSndObject* object);

    CTaskController* m_Controller = nullptr;
    ObjectList m_Objects;
    CreatorList m_Creators;
    BankList m_Banks;
    KindList m_Kinds;
    std::vector<BYTE> m_Snapshot;
    ObjectList m_Presets;
    CSndObject* m_Cursor = nullptr;
};

// The empty state: both parts without records.
std::vector<BYTE> MakeEmptySoundState();

constexpr DWORD SOUND_STACK_DEPTH = 10;

class CSoundStack {
public:
    CSoundStack() = default;
    virtual ~CSoundStack() = default;
    CSoundStack(const CSoundStack&) = delete;
    CSoundStack& operator=(const CSoundStack&) = delete;

    HRESULT Init(CSndManager* live);
    HRESULT Push();
    // flags and fadeMs: how the popped sounds are merged back (PopSoundMerge).
    HRESULT Pop(DWORD flags, DWORD fadeMs);
    void Clear();
    void Reset();
    void Release();
    HRESULT CopyFrom(CSoundStack* other);
    // The "ASSk" block: the depth, then each snapshot as an "AdvM" block.
    HRESULT Save(HANDLE file);
    HRESULT Load(HANDLE file);

    DWORD GetDepth() const { return m_Depth; }
    CSndManager* GetSnapshot(DWORD index) {
        return index < SOUND_STACK_DEPTH ? &m_Snapshots[index] : nullptr;
    }

private:
    CSndManager m_Snapshots[SOUND_STACK_DEPTH];
    DWORD m_Depth = 0;
    CSndManager* m_Live = nullptr;
};

} // namespace AdvSound

extern AdvSound::CSndManager g_SoundManager;
extern AdvSound::CSoundStack g_SoundStack;
