/*
 * Gives modules defaults that do nothing and succeed, and hands each destruction to the creator
 * stored in the module.
 */
#include "common/advobject/AdvObjectModule.h"

namespace AdvObject {

bool CModule::Apply(CVTexture*, void*, const RECT*, const SDirtyRectList*) {
    return true;
}

bool CModule::Step(DWORD) {
    return true;
}

bool CModule::IsRunning() {
    return false;
}

bool CModule::Finish() {
    return true;
}

void DestroyModule(CModule* module) {
    if (module == nullptr || module->m_Release == nullptr) {
        return;
    }
    // Copied out first because the creator deletes the module.
    const ModuleCreator release = module->m_Release;
    module->m_Release = nullptr;
    release(module);
}

} // namespace AdvObject
