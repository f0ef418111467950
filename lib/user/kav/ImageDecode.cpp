/*
 * Holds the checks that refuse a decode before it starts and the cancel test polled while one
 * runs. A refusal is logged where it is found and comes back as a result code, so callers only
 * pass it on.
 */
#include "lib/user/kav/ImageDecode.h"

#include "lib/app/Logger.h"

#define LOG_ERROR() LogPrintf(SRCLOC, LogLevelError, u"error")

DWORD RefuseImageProcedures() {
    LOG_ERROR();
    return GR_BAD_ARGUMENT;
}

bool SImageDecodeRun::Cancelled() const {
    if (cancel != nullptr && cancel(context) != 0) {
        LogPrintf(SRCLOC, LogLevelCancel, u"cancel");
        return true;
    }
    return false;
}

DWORD CheckPixelDecode(bool hasSource, ImagePixelProc callback) {
    if (!hasSource) {
        LOG_ERROR();
        return GR_NO_SOURCE;
    }
    if (callback == nullptr) {
        LOG_ERROR();
        return GR_BAD_ARGUMENT;
    }
    return GR_OK;
}

DWORD CheckTargetFields(const SImageRowTarget* target) {
    // The size is compared before the other fields are read, so a record of another layout is
    // refused first.
    if (target->size != sizeof(SImageRowTarget)) {
        LOG_ERROR();
        return GR_RECORD_SIZE;
    }
    if (target->bits == nullptr || target->pitch == 0 || target->bytesPerPixel < 1 ||
        target->bytesPerPixel > 4) {
        LOG_ERROR();
        return GR_BAD_TARGET;
    }
    return GR_OK;
}
