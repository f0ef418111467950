#include "common/userinterface/WidgetRoot.h"

#include "lib/app/Logger.h"

namespace GsUIF {

bool CControl::Update(const CInputPlus* input, const INT32* wheelSteps, DWORD, bool) {
    if (input == nullptr || wheelSteps == nullptr) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    return true;
}

bool CControl::PushInputLevel(void* token) {
    if (token != nullptr && token != m_pModalToken) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    DWORD& level = token != nullptr ? m_ModalLevel : m_NormalLevel;
    if (level == 0xFFFFFFFF) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    ++level;
    return true;
}

bool CControl::PopInputLevel(void* token) {
    if (token != nullptr && token != m_pModalToken) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    DWORD& level = token != nullptr ? m_ModalLevel : m_NormalLevel;
    if (level == 0) {
        LogPrintf(SRCLOC, LogLevelError, u"error");
        return false;
    }
    --level;
    return true;
}

} // namespace GsUIF
