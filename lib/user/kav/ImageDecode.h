// What the decoders and the writer share: the owner's procedures with their context, the record
// of one decode operation, and the checks of a target's common fields.
#pragma once

#include "lib/user/kav/ImageResult.h"
#include "lib/user/kav/PixelRow.h"
#include "platform/base/WinTypes.h"

// Logs "error" and gives GR_BAD_ARGUMENT: a null procedure handed to a decoder or writer.
DWORD RefuseImageProcedures();

// The owner's procedures: the data procedure (read or write), the second one (rewind or flush),
// their context, and two words that are kept and never used.
template <class TDataProc, class TOtherProc> struct SImageProcedures {
    TDataProc data = nullptr;
    TOtherProc other = nullptr;
    void* context = nullptr;
    DWORD word1 = 0;
    DWORD word2 = 0;

    bool IsSet() const { return data != nullptr && other != nullptr; }
    // GR_BAD_ARGUMENT (logged) when either procedure is null.
    DWORD Set(TDataProc dataProc, TOtherProc otherProc, DWORD first, DWORD second, void* owner) {
        if (dataProc == nullptr || otherProc == nullptr) {
            return RefuseImageProcedures();
        }
        data = dataProc;
        other = otherProc;
        word1 = first;
        word2 = second;
        context = owner;
        return GR_OK;
    }
};
// One operation of a decoder: reading the header, the per-pixel decode, or the decode into
// targets.
struct SImageDecodeRun {
    enum EMode { Header, Rows, To } mode;
    ImagePixelProc callback;
    SImageRowTarget* targets;
    DWORD count;
    ImageCancelProc cancel;
    void* context;

    // True (logged as "cancel") when the cancel test answers yes; never without one.
    bool Cancelled() const;
};

// The refusals before a per-pixel decode: GR_NO_SOURCE without the owner's procedures,
// GR_BAD_ARGUMENT without a callback (both logged).
DWORD CheckPixelDecode(bool hasSource, ImagePixelProc callback);

// The fields every target kind needs: its own size (else GR_RECORD_SIZE), bits and pitch, and
// 1 to 4 bytes per pixel (else GR_BAD_TARGET). Refusals are logged.
DWORD CheckTargetFields(const SImageRowTarget* target);
