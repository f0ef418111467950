#include "game/vxo/VxoPlay.h"

#include <algorithm>
#include <new>

#include "common/Folders.h"
#include "common/utilitys/Utility.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/base/Text.h"
#include "platform/dialog/WinDialog.h"

namespace {

// Before a pack is chosen: the dungeon's.
WCHAR g_imageArchive[MAX_PATH] = u"dgsg.arc";
WCHAR g_packName[MAX_PATH] = u"dgcp";

} // namespace

int VxoSecondsToFrame(float seconds, float fps) {
    return static_cast<int>((seconds + 0.001f) * fps);
}

int VxoMotionEndStep(float lengthSeconds) {
    return static_cast<int>(lengthSeconds * VXO_STEPS_PER_SECOND + 0.01f);
}

DWORD VxoAccumulateSteps(DWORD* accumulator, DWORD elapsed) {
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
    return elapsed == static_cast<DWORD>(-1) ? 1 : 0;
}

INT32 CVxoSlotTable::Get(INT32 slot) const {
    if (slot < 0 || static_cast<DWORD>(slot) >= VXO_SLOT_COUNT)
        return -1;
    const INT32* block = m_blocks[slot / VXO_SLOT_BLOCK];
    return block ? block[slot % VXO_SLOT_BLOCK] : -1;
}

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

void CTestVXOPlay::SetPackNames(const WCHAR* imageArchive, const WCHAR* pack) {
    if (imageArchive)
        mirabu::WStrCopy(g_imageArchive, MAX_PATH, imageArchive);
    if (pack)
        mirabu::WStrCopy(g_packName, MAX_PATH, pack);
}

const WCHAR* CTestVXOPlay::GetImageArchive() {
    return g_imageArchive;
}
const WCHAR* CTestVXOPlay::GetPackName() {
    return g_packName;
}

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
    m_motions.Free();
    m_loaded = false;
    m_started = false;
}
