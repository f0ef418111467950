// The widget root's input levels and per-frame input entry, as the task
// controller drives them: the level rises while an interrupt screen is the
// root, so that items made before stop taking input.
#pragma once

#include "lib/app/DebugHierarchy.h"
#include "platform/base/WinTypes.h"

class CInputPlus;

namespace GsUIF {

class CControl : public virtual CDebugHierarchy {
public:
    CControl() = default;
    virtual ~CControl() = default;
    CControl(const CControl&) = delete;
    CControl& operator=(const CControl&) = delete;

    // One frame of mouse, character and action input; false (logged) without
    // input state or wheel steps.
    bool Update(const CInputPlus* input, const INT32* wheelSteps, DWORD frameMs, bool skipMouse);

    // With the modal token the modal level moves, else the normal level.
    bool PushInputLevel(void* token);
    bool PopInputLevel(void* token);
    DWORD GetInputLevel(bool modal) const { return modal ? m_ModalLevel : m_NormalLevel; }

private:
    DWORD m_NormalLevel = 0;
    DWORD m_ModalLevel = 0;
    void* m_pModalToken = nullptr;
};

} // namespace GsUIF
