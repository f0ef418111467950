/*
 * Loads the dungeon's sound effects into numbered slots and plays them at the user's effects
 * volume. Loading comes first; Play accepts only a slot whose list holds at least one sound.
 */
#include "game/dungeon/DungeonSound.h"

#include "common/ErrorReport.h"
#include "common/savecontrol/SystemInf.h"
#include "common/soundcontrol/SoundControl.h"
#include "common/utilitys/DataFile.h"
#include "game/vxo/VxoPlay.h"
#include "lib/app/Logger.h"
#include "lib/dx/DS2.h"
#include "lib/dx/OVStatic.h"
#include "platform/dialog/WinDialog.h"

namespace {

constexpr WCHAR kDungeonSeArchive[] = u"dgse.arc";
constexpr WCHAR kSubstituteArchive[] = u"BtlSe.arc";
constexpr DWORD kEffectsChannel = 1;

bool SoundEnabled() {
    return g_DirectSound.directSound != nullptr;
}

} // namespace

// Defined here, as the destructor is, because the header only declares COVlist and the slots'
// unique_ptr needs the full type to delete it.
CDungeonSound::CDungeonSound() = default;

CDungeonSound::~CDungeonSound() {
    Release();
}

void CDungeonSound::Release() {
    for (SSlot& slot : m_Slots) {
        slot.list.reset();
        slot.name.clear();
    }
}

void CDungeonSound::LoadAll() {
    for (DWORD n = 0; n < kSlots; ++n) {
        WCHAR name[kFormatStringChars];
        // Slot 0 becomes SE101 and slot 16 becomes SE117.
        FormatStringW(name, u"SE%03u", 101 + n);
        Load(n, name);
    }
}

void CDungeonSound::Load(DWORD index, const WCHAR* name) {
    if (!SoundEnabled() || index >= kSlots || name == nullptr) {
        return;
    }
    SSlot& slot = m_Slots[index];
    // Set before loading, so GetName gives the requested name even when the substitute is what
    // plays.
    slot.name = name;
    slot.list.reset(new (std::nothrow) COVlist);
    if (!slot.list || !slot.list->Create(int(kPlayers))) {
        // An empty slot makes HasSound false.
        slot.list.reset();
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return;
    }
    if (CTestVXOPlay::LoadArchiveSound(slot.list.get(), kDungeonSeArchive, name)) {
        return;
    }
    LogPrintf(SRCLOC, LogLevelError, u"SE load failed : %s", name);
    LogMessageBox(SRCLOC, nullptr, MB_ICONERROR, u"CTestVXOPlay::AudioLoad",
                  u"効果音読み込み失敗\n ファイル名 = %s\n 代わりのＳＥをロードします", name);
    // The list is emptied and created anew, so nothing of the failed load mixes with the
    // substitute.
    slot.list->Release();
    if (slot.list->Create(int(kPlayers))) {
        CTestVXOPlay::LoadArchiveSound(slot.list.get(), kSubstituteArchive, u"se0000");
    }
}

bool CDungeonSound::HasSound(DWORD index) const {
    return index < kSlots && m_Slots[index].list != nullptr && m_Slots[index].list->GetCount() > 0;
}

bool CDungeonSound::Play(INT32 index) {
    // The sign test comes before the cast to DWORD. A missing sound brings up a message box,
    // whereas a disabled effects channel below is a quiet false.
    if (index < 0 || !HasSound(DWORD(index))) {
        LogMessageBox(SRCLOC, nullptr, MB_ICONWARNING, u"CDungeonSound::Play",
                      u"CDungeonSound::Play 関数\nlpSound == NULL, nSoundIndex = %d です。", index);
        return false;
    }
    if (!g_SystemInf.IsChannelEnabled(kEffectsChannel) || !SoundEnabled()) {
        return false;
    }
    const INT32 volume = INT32(g_SystemInf.GetVolume(kEffectsChannel));
    if (!m_Slots[index].list->Play(VolumeToDecibel(volume), false)) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}
