// A sound of the scene: music, an effect or a voice, played through its own Pavane player with
// its own volume, pan and loop flag, changed over time by its modules. Each object runs as a
// resident task that steps its modules and ends the object once its sound is over. It is its
// own node in its manager's object list.
#pragma once

#include <string>

#include "common/soundcontrol/SoundModule.h"
#include "common/tasksystem/TaskUtility.h"
#include "lib/app/LinkList.h"
#include "lib/user/pavaneaudio/PavaneAudio.h"

namespace AdvSound {

class CSndManager;

// Object flags.
constexpr DWORD SNDOBJ_LOOP = 0x1;
constexpr DWORD SNDOBJ_PLAYING = 0x4;
// The merge mark of a loaded state.
constexpr DWORD SNDOBJ_MERGE_MARK = 0x1;

constexpr DWORD SNDOBJ_NO_SOUND = 0xFFFFFFFFu;
constexpr DWORD SNDOBJ_VOLUME_FULL = 256;
// Characters of the name that are saved.
constexpr DWORD SNDOBJ_SAVED_NAME_CHARS = 32;
// The OBJC record: tag, 88 bytes of fields, module count, CRC.
constexpr DWORD SNDOBJ_RECORD_FIELDS = 88;
constexpr DWORD SNDOBJ_RECORD_SIZE = 98;
// A module's OMod and Modl records beyond its own data.
constexpr DWORD SNDOBJ_MODULE_OVERHEAD = 25;
// Room of a display name (260 characters).
constexpr DWORD SND_DISPLAY_NAME_CHARS = 261;
// Room of a formatted report.
constexpr DWORD SNDOBJ_REPORT_CHARS = 2048;

// Kind and number of an object id.
constexpr DWORD SndKindOf(DWORD id) {
    return id >> 24;
}
constexpr DWORD SndMakeId(DWORD kind, INT32 number) {
    return kind << 24 | (static_cast<DWORD>(number - 1) & 0xFFFFFFu);
}

// Receives what an object has to tell (log and debug window by default).
using SndErrorReporter = HRESULT (*)(const WCHAR* text, UINT_PTR context);

using SndObjectListNode = CLinkListNode<DWORD, class CSndObject*>;
using SndModuleList = CLinkList<DWORD, CSndModule*>;

class CSndObject : public SndObjectListNode, public ITaskWork {
public:
    CSndObject();
    CSndObject(DWORD id, const WCHAR* name);
    ~CSndObject() override;
    CSndObject(const CSndObject&) = delete;
    CSndObject& operator=(const CSndObject&) = delete;

    // S_FALSE when the kind was muted because the sound could not be opened or played.
    HRESULT Play();
    void Stop(bool wait);
    // Taken into 0..256; false without a manager.
    bool SetVolume(INT32 volume);
    void SetPan(INT32 pan);
    void SetLoop(bool loop);
    void SetSoundId(DWORD soundId);
    void SetVoiceParam(DWORD voiceParam);
    void Reset();
    // The channel volume of the kind applied to the object's volume, as attenuation.
    bool ApplyVolume();

    DWORD GetId() const { return m_Id; }
    DWORD GetKind() const { return SndKindOf(m_Id); }
    DWORD GetSoundId() const { return m_SoundId; }
    DWORD GetVoiceParam() const { return m_VoiceParam; }
    DWORD GetVolume() const { return m_Volume; }
    INT32 GetPan() const { return m_Pan; }
    DWORD GetFlags() const { return m_Flags; }
    bool IsLooping() const { return (m_Flags & SNDOBJ_LOOP) != 0; }
    bool IsPlaying() const { return (m_Flags & SNDOBJ_PLAYING) != 0; }
    bool IsPlayerPlaying();
    bool IsFlaggedAtPlayPosition();
    INT32 GetDsVolume() const { return m_DsVolume; }
    const std::u16string& GetName() const { return m_Name; }
    const std::u16string& GetFileName() const { return m_FileName; }
    CPavaneAudioPlayer* GetPlayer() { return &m_Player; }

    CSndManager* GetManager() const { return m_Manager; }
    void SetManager(CSndManager* manager) { m_Manager = manager; }
    CTaskInfo* GetTask() const { return m_Task; }
    DWORD GetMergeMark() const { return m_MergeMark; }
    void SetMergeMark(DWORD mark) { m_MergeMark = mark; }

    // Modules.
    SndModuleList::Node* AttachModule(DWORD key, CSndModule* module);
    CSndModule* GetModule(DWORD key);
    bool DeleteModule(DWORD key);
    bool DetachModule(CSndModule* module);
    void DeleteAllModules();
    DWORD GetModuleCount();
    // The modules in key order (for tests and saving).
    SndModuleList* GetModulesByKey() { return &m_ModulesByKey; }

    // After a load: the modules start, a looping sound that was playing plays again.
    HRESULT Restore();

    // Saved form.
    DWORD GetSaveSize();
    HRESULT WriteRecord(BYTE** cursor, DWORD* room);
    HRESULT WriteModules(BYTE** cursor, DWORD* room);
    HRESULT ReadRecord(const BYTE** cursor, DWORD* remaining, DWORD* moduleCount);
    HRESULT ReadModules(const BYTE** cursor, DWORD* remaining, DWORD count);
    // Looping and not fading out to a stop.
    bool ShouldSave();

    void Report(const WCHAR* format, ...);
    void SetErrorReporter(SndErrorReporter reporter, UINT_PTR context);

    // The task: created or renamed; ended once the sound is over.
    HRESULT CreateTask(const WCHAR* name);
    void EndTask();
    void Update(DWORD elapsedMs);

private:
    void GetRecord(BYTE* fields);
    void SetRecord(const BYTE* fields);
    // The stream of the sound id through the manager's bank.
    HRESULT Open();
    void DeleteAllModulesOfOrder();

    std::u16string m_Name;
    std::u16string m_FileName;
    CSndManager* m_Manager = nullptr;
    SndModuleList m_ModulesByKey;
    SndModuleList m_ModulesByOrder;
    DWORD m_MergeMark = 0;
    CTaskInfo* m_Task = nullptr;
    DWORD m_Id = 0;
    DWORD m_Flags = 0;
    DWORD m_SoundId = SNDOBJ_NO_SOUND;
    DWORD m_VoiceParam = 0;
    DWORD m_Volume = 0;
    INT32 m_Pan = 0;
    CPavaneAudioPlayer m_Player;
    INT32 m_DsVolume = 0;
    SndErrorReporter m_Reporter;
    UINT_PTR m_ReporterContext = 0;
};

// A saved set of modules under an object id; kept and written back, never played.
class CPresetModuleSet : public CSndObject {
public:
    CPresetModuleSet() = default;
};

// The object's task procedures.
CTaskResult SndObjectMoveProc(CTaskInfo* task);
CTaskResult SndObjectReleaseWork(CTaskInfo* task);

} // namespace AdvSound
