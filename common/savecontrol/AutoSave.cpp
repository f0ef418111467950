/*
 * Writes automatic and quick saves into their two rings of slots. Both kinds share one writer and
 * differ only in an SSaveKind record with the ring and the texts. The plain functions return the
 * error to the caller, while the WithMessage ones show it to the player.
 */
#include "common/savecontrol/AutoSave.h"

#include "common/ErrorReport.h"
#include "common/main.h"
#include "common/directgraphics/Surface.h"
#include "common/savecontrol/LocalSave.h"
#include "common/savecontrol/LocalSaveSlot.h"
#include "common/savecontrol/SaveDataInterface.h"
#include "common/savecontrol/SaveFolder.h"
#include "common/savecontrol/SaveSlots.h"
#include "lib/app/Logger.h"
#include "platform/base/Format.h"
#include "platform/dialog/WinDialog.h"
#include "platform/window/WinUser.h"

namespace {

// failedLine is formatted with the slot number and message with the HRESULT, so their placeholders
// must stay %u and a 32-bit hex.
struct SSaveKind {
    CLocalSaveDeque* ring;
    const WCHAR* failedLine;
    const WCHAR* message;
};

const SSaveKind kAutoSave = {&g_AutoSaveSlots, u"AutoSave : Save failed! : FileIndex=%u",
                             u"オートセーブできませんでした。[0x%08x]"};
const SSaveKind kQuickSave = {&g_QuickSaveSlots, u"QuickSave : Save failed! : FileIndex=%u",
                              u"クイックセーブできませんでした。[0x%08x]"};

HRESULT WriteRingSave(const SSaveKind& kind, CSSurface* thumbnail) {
    UpdateSessionTitle();
    if (thumbnail != nullptr) {
        // The picture goes into the save data before the ring writes it; a failure here ends the
        // save with no slot written. With a null thumbnail the data set is left as it is.
        ILocalSavePrivateDataSet* set =
            g_pLocalSaveData != nullptr ? g_pLocalSaveData->GetPrivateDataSet2() : nullptr;
        if (set == nullptr) {
            return LogPrintfHr(HR_MISSING_OBJECT, SRCLOC, LogLevelError, u"error");
        }
        const HRESULT hr = set->SetThumbnail(thumbnail);
        if (FAILED(hr)) {
            return LogPrintfHr(hr, SRCLOC, LogLevelError, u"error");
        }
    }
    // Starts at 0 because the failure line below prints it even if WriteNext fails before choosing
    // a slot.
    DWORD slot = 0;
    const HRESULT hr = kind.ring->WriteNext(&slot);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        LogPrintf(SRCLOC, LogLevelError, kind.failedLine, slot);
        return hr;
    }
    return S_OK;
}

// Returns S_OK even when the save failed: the error ends here, in the log and the message box. A
// null thumbnail is replaced by the default one.
HRESULT RingSaveWithMessage(const SSaveKind& kind, CSSurface* thumbnail) {
    const HRESULT hr = WriteRingSave(kind, thumbnail != nullptr ? thumbnail : &g_DefaultThumbnail);
    if (FAILED(hr)) {
        LogHResultError(SRCLOC, hr);
        // The reason, when there is one, on the line after the message.
        const std::u16string message = mirabu::FormatToString(kind.message, hr);
        const WCHAR* reason = SaveWriteErrorReason(hr);
        // With an empty reason the format has a single %s, which leaves the last argument unused
        // and avoids a blank second line.
        MsgBox(g_hMainWnd, MB_ICONERROR, g_GameTitle, reason[0] != 0 ? u"%s\n%s" : u"%s",
               message.c_str(), reason);
    }
    return S_OK;
}

} // namespace

HRESULT WriteAutoSave(CSSurface* thumbnail) {
    return WriteRingSave(kAutoSave, thumbnail);
}

HRESULT WriteQuickSave(CSSurface* thumbnail) {
    return WriteRingSave(kQuickSave, thumbnail);
}

HRESULT AutoSaveWithMessage(CSSurface* thumbnail) {
    return RingSaveWithMessage(kAutoSave, thumbnail);
}

HRESULT QuickSaveWithMessage(CSSurface* thumbnail) {
    return RingSaveWithMessage(kQuickSave, thumbnail);
}

// Gives 0 both for an empty ring and for a missing entry; only the latter is logged.
DWORD GetLatestQuickSaveSlot() {
    if (g_QuickSaveSlots.GetUsedCount() == 0) {
        return 0;
    }
    const CLocalSaveInfo* newest = g_QuickSaveSlots.GetUsed(0);
    if (newest == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return 0;
    }
    return newest->slot;
}
