/*
 * Routes each module's deletion through the creator stored in it, with a plain delete when none is
 * set.
 */
#include "common/soundcontrol/SoundModule.h"

#include "lib/app/Logger.h"

namespace AdvSound {

void DeleteSndModule(CSndModule* module) {
    if (module == nullptr) {
        return;
    }
    if (module->m_Creator != nullptr) {
        module->m_Creator(module);
    } else {
        delete module;
    }
}

bool CSndModule_Null::GetDescription(WCHAR*) {
    return true;
}

} // namespace AdvSound
